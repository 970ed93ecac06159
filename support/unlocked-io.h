// Standard I/O streams switched to caller-managed locking.  The programs are
// single-threaded, so their streams need no internal lock; a switched stream
// must never be shared between threads.
#ifndef ZOR_SUPPORT_UNLOCKED_IO_H
#define ZOR_SUPPORT_UNLOCKED_IO_H

#include <cstdio>

// Switches standard input, output and error, each when it exists.
void std_streams_set_unlocked();
// Switches STREAM; null is ignored.
void stream_set_unlocked(std::FILE *stream);

// fopen, fdopen and freopen whose stream comes back already switched.  Null
// on failure, with errno as the C library left it.
std::FILE *open_stream_unlocked(const char *path, const char *mode);
std::FILE *fd_stream_unlocked(int descriptor, const char *mode);
std::FILE *reopen_stream_unlocked(const char *path, const char *mode,
                                  std::FILE *stream);

#endif
