// Standard I/O streams switched to caller-managed locking.
#include "support/unlocked-io.h"

#include <stdio_ext.h>

// Hands each stream's locking to the caller through one helper, whose null test lets the opening
// functions pass a failed open straight through with errno untouched.
void stream_set_unlocked(std::FILE *stream) {
  if (stream != nullptr)
    __fsetlocking(stream, FSETLOCKING_BYCALLER);
}

void std_streams_set_unlocked() {
  stream_set_unlocked(stdin);
  stream_set_unlocked(stdout);
  stream_set_unlocked(stderr);
}

std::FILE *open_stream_unlocked(const char *path, const char *mode) {
  std::FILE *stream = std::fopen(path, mode);
  stream_set_unlocked(stream);
  return stream;
}

std::FILE *fd_stream_unlocked(int descriptor, const char *mode) {
  std::FILE *stream = fdopen(descriptor, mode);
  stream_set_unlocked(stream);
  return stream;
}

std::FILE *reopen_stream_unlocked(const char *path, const char *mode,
                                  std::FILE *stream) {
  // The C library closes STREAM even when reopening fails, so after a null result the caller must
  // not use it again.
  std::FILE *result = std::freopen(path, mode, stream);
  stream_set_unlocked(result);
  return result;
}
