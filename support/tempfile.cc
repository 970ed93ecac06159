// Temporary file names and the per-process temporary directory.
#include "support/tempfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "support/alloc.h"
#include "support/concat.h"

char *temp_dir_cached = nullptr;

namespace {

// A directory qualifies when we may list, create and enter in it.
bool temp_dir_usable(const char *dir) {
  return dir != nullptr && access(dir, R_OK | W_OK | X_OK) == 0;
}

} // namespace

const char *temp_dir_pick() {
  if (temp_dir_cached != nullptr)
    return temp_dir_cached;

  const char *candidates[] = {
      std::getenv("TMPDIR"),
      std::getenv("TMP"),
      std::getenv("TEMP"),
      "/tmp",
      "/var/tmp",
      "/usr/tmp",
      "/tmp",
  };
  const char *chosen = ".";
  for (const char *dir : candidates) {
    if (temp_dir_usable(dir)) {
      chosen = dir;
      break;
    }
  }
  // Always append a '/', even when the directory already ends in one.
  temp_dir_cached = cat_alloc(chosen, "/", nullptr);
  return temp_dir_cached;
}

char *temp_file_create(const char *suffix) {
  if (suffix == nullptr)
    suffix = "";
  const char *dir = temp_dir_pick();
  char *name = cat_alloc(dir, "ccXXXXXX", suffix, nullptr);

  int fd = mkstemps(name, static_cast<int>(std::strlen(suffix)));
  if (fd < 0) {
    int error = errno;
    std::free(name);
    std::fprintf(stderr, "Cannot create temporary file in %s: %s\n", dir,
                 error_text(error));
    exit_with_hook(1);
  }
  if (close(fd) < 0)
    std::abort();
  return name;
}
