// A scratch directory for tests: made under /tmp with its canonical name,
// removed with everything in it when the object goes.
#ifndef ZOR_SUPPORT_TESTS_SCRATCH_DIR_H
#define ZOR_SUPPORT_TESTS_SCRATCH_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>

struct scratch_dir {
  std::string path;
  scratch_dir() {
    char pattern[] = "/tmp/zor-test-XXXXXX";
    if (mkdtemp(pattern) != nullptr)
      path = std::filesystem::canonical(pattern).string();
  }
  ~scratch_dir() {
    std::error_code ignored;
    if (!path.empty())
      std::filesystem::remove_all(path, ignored);
  }
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;
};

#endif
