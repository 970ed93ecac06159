// The driver's executor: runs the command that the spec interpreter built
// (stages separated by "|" arguments) as one pipeline of child processes,
// finds each program along the exec prefixes (else through PATH), echoes the
// command under -v and -###, and turns the children's wait statuses into the
// command's result, the greatest exit status and the SIGPIPE count, with
// optional timing records.
#ifndef ZOR_DRIVER_EXECUTE_H
#define ZOR_DRIVER_EXECUTE_H

#include "driver/execute-seam.h"

// The executor that runs real pipelines; execute_install() makes it the
// current one.
extern spec_executor pipeline_executor;
void execute_install();

// The body of the pipeline executor over the argument buffer.
int execute_pipeline();

// Puts the comma-separated words of WRAPPER in front of the argument buffer.
void insert_wrapper(const char *wrapper);

// -time=FILE: closes a previous report stream and opens FILE for appending.
// A file that cannot be opened is a warning naming it; no records are
// written then.
void time_report_open(const char *file);
// Closes the report stream, if any.  Records that did not arrive (a full
// disk) are the same warning naming the file.
void time_report_close();

#endif
