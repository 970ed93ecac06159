// The coverage reporter program: reads notes and data files and writes
// annotated listings and summaries (coverage/ravo-main.h).
#include "coverage/ravo-main.h"

int main(int argc, char **argv) { return cov_main(argc, argv); }
