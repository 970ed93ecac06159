// Files for tests: reading and writing whole files and a scratch directory
// removed with everything in it when the test is done.
#ifndef ZOR_TESTS_SUPPORT_FILES_H
#define ZOR_TESTS_SUPPORT_FILES_H

#include <optional>
#include <string>
#include <sys/types.h>

namespace zor_test {

// The whole file, or "" when it cannot be read.
std::string read_file(const std::string &path);
// The whole file, or nullopt when it cannot be read.
std::optional<std::string> read_file_if(const std::string &path);
// Writes CONTENTS to PATH (replacing it), making missing parent
// directories first; the file gets MODE.  False on any failure.
bool write_file(const std::string &path, const std::string &contents,
                mode_t mode = 0644);
// Makes PATH and its missing parents; false on failure.
bool make_dirs(const std::string &path);
bool file_exists(const std::string &path);
// Sets a file's times well in the past (2001), so that it is older than any
// file the test writes after it.
void make_old(const std::string &path);

// A fresh directory in TMPDIR (else /tmp) under its canonical name, removed
// with everything in it when the object goes.  dir() is "" when it could
// not be made.
class scratch_dir {
public:
  explicit scratch_dir(const std::string &tag = "zor-test");
  ~scratch_dir();
  scratch_dir(const scratch_dir &) = delete;
  scratch_dir &operator=(const scratch_dir &) = delete;

  bool ok() const { return !dir_.empty(); }
  const std::string &dir() const { return dir_; }
  // The absolute path of a name relative to the directory.
  std::string path(const std::string &rel) const { return dir_ + "/" + rel; }
  // Writes a file (parents made as needed) and returns its path.
  std::string write(const std::string &rel, const std::string &contents,
                    mode_t mode = 0644) const;
  std::string read(const std::string &rel) const;
  bool exists(const std::string &rel) const;
  // Makes a directory (and its parents) and returns its path.
  std::string make_dir(const std::string &rel) const;

private:
  std::string dir_;
};

// Changes the working directory for the object's lifetime.
class current_dir {
public:
  explicit current_dir(const std::string &dir);
  ~current_dir();
  current_dir(const current_dir &) = delete;
  current_dir &operator=(const current_dir &) = delete;
  bool ok() const { return ok_; }

private:
  std::string saved_;
  bool ok_ = false;
};

} // namespace zor_test

#endif
