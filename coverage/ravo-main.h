// The coverage reporter's entry point.
#ifndef ZOR_COVERAGE_RAVO_MAIN_H
#define ZOR_COVERAGE_RAVO_MAIN_H

// The program: sets up the shared services, reads the options and each
// operand's notes and data files into one session, then writes the
// summaries and listings.  Returns the exit status: 0, or 1 when a listing
// or the standard output could not be written.
int cov_main(int argc, char **argv);

#endif
