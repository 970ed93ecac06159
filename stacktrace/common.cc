// Opening and closing files for the stack-trace library's readers.
#include "stacktrace/common.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// ENOENT goes unreported only when the caller passed not_found; with null it is reported like any
// other failure.
int stackwalk_open_file(const char *path, stackwalk_error_cb error_cb,
                        void *data, int *not_found) {
  // Cleared before the open, so that a 1 left by an earlier call cannot pass for a missing file.
  if (not_found != nullptr)
    *not_found = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (not_found != nullptr && errno == ENOENT) {
      *not_found = 1;
      return -1;
    }
    error_cb(data, path, errno);
    return -1;
  }
  (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

int stackwalk_close_file(int descriptor, stackwalk_error_cb error_cb,
                         void *data) {
  if (close(descriptor) < 0) {
    error_cb(data, "close", errno);
    return 0;
  }
  return 1;
}
