// Checks that what a program wrote to its standard streams arrived.
#include "support/output-check.h"

#include <cerrno>

#include "support/alloc.h"

namespace {

// The error number of the first failed flush of standard output; 0 while
// none failed.
int stdout_error = 0;

}  // namespace

bool stream_flush_checked(std::FILE *stream) {
  if (std::fflush(stream) != 0) {
    if (stream == stdout && stdout_error == 0) stdout_error = errno;
    return false;
  }
  return !std::ferror(stream);
}

bool std_streams_written(const char *program) {
  bool written = true;
  if (!stream_flush_checked(stdout)) {
    // A stream whose failed write was reported by an earlier flush (or an
    // overflowing write) keeps only its error flag.
    int err = stdout_error != 0 ? stdout_error : EIO;
    std::fprintf(stderr, "%s: error writing to standard output: %s\n", program,
                 error_text(err));
    written = false;
  }
  if (!stream_flush_checked(stderr)) written = false;
  return written;
}
