// Whole-file reading and writing and scratch directories for tests.
#include "tests/support/files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

namespace zor_test {

// An empty file gives an engaged optional holding "", which keeps it distinct from one that cannot
// be opened.
std::optional<std::string> read_file_if(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string read_file(const std::string &path) {
  return read_file_if(path).value_or("");
}

bool make_dirs(const std::string &path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // The error code decides, not the result of create_directories, which is false when the
  // directory already exists.
  return !ec && std::filesystem::is_directory(path, ec);
}

bool write_file(const std::string &path, const std::string &contents,
                mode_t mode) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // A bare file name has an empty parent and needs no directory made.
  if (!parent.empty() && !make_dirs(parent.string()))
    return false;
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
      return false;
    f << contents;
    // Flushing here brings out a failed write, such as on a full disk, which the stream's
    // destructor would swallow.
    if (!f.flush())
      return false;
  }
  // Set after the stream has closed, so the mode is exact whatever the umask, and a replaced file
  // gets it too.
  return chmod(path.c_str(), mode) == 0;
}

bool file_exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

void make_old(const std::string &path) {
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  utimes(path.c_str(), times);
}

scratch_dir::scratch_dir(const std::string &tag) {
  const char *tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/" + tag + "-XXXXXX";
  // mkdtemp overwrites the X's in place, so it needs a writable buffer ending in NUL. If it fails,
  // dir_ stays empty and ok() is false.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    return;
  // The resolved name, so that paths the programs compute compare equal.
  std::error_code ec;
  dir_ = std::filesystem::canonical(buffer.data(), ec).string();
  if (ec)
    dir_ = buffer.data();
}

scratch_dir::~scratch_dir() {
  std::error_code ignored;
  // An empty dir_ means nothing was made; the error_code overload reports a failed removal without
  // throwing from the destructor.
  if (!dir_.empty())
    std::filesystem::remove_all(dir_, ignored);
}

std::string scratch_dir::write(const std::string &rel,
                               const std::string &contents, mode_t mode) const {
  std::string p = path(rel);
  write_file(p, contents, mode);
  return p;
}

std::string scratch_dir::read(const std::string &rel) const {
  return read_file(path(rel));
}

bool scratch_dir::exists(const std::string &rel) const {
  return file_exists(path(rel));
}

std::string scratch_dir::make_dir(const std::string &rel) const {
  std::string p = path(rel);
  make_dirs(p);
  return p;
}

// The old directory is saved before the change, and ok_ is set only if both steps succeed.
current_dir::current_dir(const std::string &dir) {
  std::error_code ec;
  saved_ = std::filesystem::current_path(ec).string();
  ok_ = !ec && chdir(dir.c_str()) == 0;
}

current_dir::~current_dir() {
  // Goes back only if the constructor moved. A destructor cannot return a failure, and carrying on
  // would resolve later relative paths in the wrong directory.
  if (ok_ && chdir(saved_.c_str()) != 0)
    std::abort();
}

} // namespace zor_test
