// Checks that what a program wrote to its standard streams arrived.
#include "support/output-check.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "support/alloc.h"

namespace {

// The error number of the first failed flush of standard output; 0 while
// none failed.
int stdout_error = 0;

} // namespace

bool std_descriptors_hold_closed(bool input_read) {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
      continue;
    // open gives the lowest free descriptor: fd, unless a standard input
    // that could not be held was left closed below it.
    int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (held == fd)
      continue;
    if (held >= 0) {
      close(held);
      errno = EBADF;
    }
    if (fd != 0 || input_read)
      return false;
  }
  return true;
}

bool stream_flush_checked(std::FILE *stream) {
  if (std::fflush(stream) != 0) {
    if (stream == stdout && stdout_error == 0)
      stdout_error = errno;
    return false;
  }
  return !std::ferror(stream);
}

bool std_output_written(const char *program) {
  if (stream_flush_checked(stdout))
    return true;
  // A stream whose failed write was reported by an earlier flush (or an
  // overflowing write) keeps only its error flag.
  int err = stdout_error != 0 ? stdout_error : EIO;
  std::fprintf(stderr, "%s: error writing to standard output: %s\n", program,
               error_text(err));
  return false;
}

bool std_streams_written(const char *program) {
  bool written = std_output_written(program);
  return stream_flush_checked(stderr) && written;
}
