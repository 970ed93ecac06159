// The coverage reporter's command line: its options, the usage and the
// version texts.
#ifndef ZOR_COVERAGE_COMMAND_LINE_H
#define ZOR_COVERAGE_COMMAND_LINE_H

#include "coverage/records.h"

// Prints the usage text, on standard output when status is 0, else on
// standard error, and exits with status (1 when the text did not arrive).
[[noreturn]] void cov_show_usage(int status);

// Prints the version text on standard output and exits with status 0 (1
// when the text did not arrive).
[[noreturn]] void cov_print_version();

// Reads the options of argv into *opts; -h and -v end the program at the
// moment they are met, a rejected option or no operand ends it with the
// usage on standard error.  Returns the index of the first operand; the
// operands follow the options then (getopt_long moves them there).
int cov_process_args(cov_options *opts, int argc, char **argv);

#endif
