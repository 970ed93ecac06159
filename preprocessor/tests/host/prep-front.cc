// The preprocessor front of the tests as a program; see front.h.
#include <cstdio>

#include "preprocessor/tests/host/front.h"

int main(int argc, char **argv) {
  return prep_front_main(argc, argv, stdout, stderr);
}
