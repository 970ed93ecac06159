// Checks that what a program wrote to its standard streams arrived.  Text
// lost to a full disk or a closed stream must not end a run with status 0,
// as if it had been printed.
#ifndef ZOR_SUPPORT_OUTPUT_CHECK_H
#define ZOR_SUPPORT_OUTPUT_CHECK_H

#include <cstdio>

// Holds each standard descriptor that is closed at start open on /dev/null
// the wrong way round (output read-only, input write-only).  Writes and
// reads still fail as on a closed descriptor, but no file the program opens
// later can take the number and receive text meant for the stream.  Call it
// before the program opens anything.  False, with errno set, when a closed
// descriptor could not be held: the program must then open nothing.
// INPUT_READ false is for a program that never reads standard input and
// starts no program that would: a closed standard input that cannot be
// held is then left closed and is no failure, since a file that takes
// descriptor 0 later is read and written through its own stream only.
bool std_descriptors_hold_closed(bool input_read);

// Flushes STREAM; false when that or an earlier write to it failed.  The
// error number of a failed flush of standard output is kept, so that
// std_streams_written can still name the reason after the stream has
// dropped its buffer.
bool stream_flush_checked(std::FILE *stream);

// Flushes standard output; true when every write to it arrived.  A
// failure is reported on standard error as "PROGRAM: error writing to
// standard output: REASON".
bool std_output_written(const char *program);

// Flushes standard output and standard error; true when every write to
// either arrived.  A failure on standard output is reported on standard
// error as "PROGRAM: error writing to standard output: REASON"; a failing
// standard error cannot carry a report, so it only makes the result false.
bool std_streams_written(const char *program);

#endif
