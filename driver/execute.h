// The driver's executor: runs the command that the spec interpreter built
// (stages separated by "|" arguments) as one pipeline of child processes,
// finds each program along the exec prefixes (else through PATH), echoes the
// command under -v and -###, and turns the children's wait statuses into the
// command's result, the greatest exit status and the SIGPIPE count, with
// optional timing records.
#ifndef ZOR_DRIVER_EXECUTE_H
#define ZOR_DRIVER_EXECUTE_H

#include <cstdio>

#include "driver/execute-seam.h"

// Settings from the command line.
// How many -### options were given: commands are echoed, quoted, never run.
extern int verbose_only_count;
// --help was given: a blank line goes before each echoed command.
extern bool print_help_given;
// The stream of -time=FILE records, or none.
extern std::FILE *time_report_stream;

// What execution accumulates over the run.
// Commands executed or, under -###, echoed.
extern int execute_count;
// The greatest exit status of a failing child; 1 at start.
extern int greatest_exit_status;
// Children that died of SIGPIPE.
extern int child_signal_count;

// The executor that runs real pipelines; execute_install() makes it the
// current one.
extern spec_executor pipeline_executor;
void execute_install();

// The body of the pipeline executor over the argument buffer.
int execute_pipeline();

// Puts the comma-separated words of WRAPPER in front of the argument buffer.
void insert_wrapper(const char *wrapper);

// -time=FILE: closes a previous report stream and opens FILE for appending.
// A file that cannot be opened is a counted error naming it; no records are
// written then.
void time_report_open(const char *file);

// Back to the state at start (tests).
void execute_reset();

#endif
