// The driver's main program: sets the process up, processes the command
// line, loads the specs, validates the switches, chooses the multilib
// directory, answers the queries, compiles every input through its
// compilers-table row, runs the link command, removes temporary files and
// maps what happened to the exit status.  The three driver programs differ
// only in the language hook they install before calling it.
#ifndef ZOR_DRIVER_DRIVER_MAIN_H
#define ZOR_DRIVER_DRIVER_MAIN_H

// Runs the driver over ARGC/ARGV and returns its exit status.
int driver_main(int argc, char **argv);

// Answers the -print-* queries, --help, --version and -v.  Returns -1 when
// the run goes on, else the status the run ends with.
int driver_answer_queries(int input_total);

#endif
