// Tests of relative-prefix computation.
#include "support/relpath.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/support/files.h"

namespace {

const char *const bin_dir = "/usr/bin/";
const char *const lib_dir = "/usr/lib64/zor/";

// The result as a string; "(none)" for a null result.
std::string relative(const char *program, int resolve,
                     const char *bin = bin_dir, const char *target = lib_dir) {
  char *r = relative_prefix_compute(program, bin, target, resolve);
  std::string s = r ? r : "(none)";
  std::free(r);
  return s;
}

std::vector<std::string> split(const char *path, int *count_out = nullptr) {
  int count = -1;
  char **parts = path_parts_split(path, &count);
  std::vector<std::string> v;
  for (char **p = parts; *p; ++p)
    v.push_back(*p);
  EXPECT_EQ(count, static_cast<int>(v.size()));
  if (count_out)
    *count_out = count;
  path_parts_release(parts);
  return v;
}

TEST(PathParts, Split) {
  using v = std::vector<std::string>;
  EXPECT_EQ(split("/usr//bin/zor"), (v{"/", "usr//", "bin/", "zor"}));
  EXPECT_EQ(split("/usr/bin/"), (v{"/", "usr/", "bin/"}));
  EXPECT_EQ(split(""), v{});
  EXPECT_EQ(split("zor"), v{"zor"});
  EXPECT_EQ(split("///"), v{"///"});
  EXPECT_EQ(split("a//b//"), (v{"a//", "b//"}));
  char **parts = path_parts_split("x", nullptr);
  EXPECT_NE(parts, nullptr);
  path_parts_release(parts);
  path_parts_release(nullptr);
}

struct relative_case {
  const char *program;
  const char *bin;
  const char *target;
  const char *expect;
};

TEST(RelativePrefix, Unresolved) {
  const relative_case cases[] = {
      {"/opt/tc/bin/zor", bin_dir, lib_dir, "/opt/tc/bin/../lib64/zor/"},
      {"/usr/bin/zor", bin_dir, lib_dir, "(none)"},
      {"tc/bin/zor", bin_dir, lib_dir, "tc/bin/../lib64/zor/"},
      // Doubled slashes make components differ and are kept.
      {"/usr//bin/zor", bin_dir, lib_dir, "/usr//bin/../lib64/zor/"},
      // No common first component.
      {"/opt/bin/zor", bin_dir, "lib64/zor/", "(none)"},
      {"/opt/bin/zor", "bin/", lib_dir, "(none)"},
      {"/opt/bin/zor", bin_dir, "", "(none)"},
      // Deeper bin directory: one "../" per uncommon component.
      {"/a/b/c/zor", "/usr/local/bin/", "/usr/lib/x/", "/a/b/c/../../lib/x/"},
      // A target inside the bin directory needs no "../".
      {"/a/zor", "/usr/bin/", "/usr/bin/sub/", "/a/sub/"},
  };
  for (const relative_case &c : cases)
    EXPECT_EQ(relative(c.program, 0, c.bin, c.target), c.expect)
        << c.program << " " << c.bin << " " << c.target;
}

TEST(RelativePrefix, MissingArgumentsGiveNone) {
  EXPECT_EQ(relative_prefix_resolved(nullptr, bin_dir, lib_dir), nullptr);
  EXPECT_EQ(relative_prefix_resolved("/a/zor", nullptr, lib_dir), nullptr);
  EXPECT_EQ(relative_prefix_unresolved("/a/zor", bin_dir, nullptr), nullptr);
}

// A scratch directory as the current directory, with PATH restored after.
class RelativePrefixFiles : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    const char *path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    had_path_ = path != nullptr;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    saved_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir(saved_cwd_.c_str()), 0);
    if (had_path_)
      setenv("PATH", saved_path_.c_str(), 1);
    else
      unsetenv("PATH");
  }
  void make(const std::string &rel, mode_t mode) {
    std::string p = dir_ + "/" + rel;
    ASSERT_TRUE(zor_test::make_dirs(p.substr(0, p.rfind('/'))));
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(chmod(p.c_str(), mode), 0);
  }
  zor_test::scratch_dir scratch_;
  const std::string &dir_ = scratch_.dir();
  std::string saved_path_, saved_cwd_;
  bool had_path_ = false;
};

TEST_F(RelativePrefixFiles, PathSearch) {
  make("noexec/zor", 0644);
  make("isdir/zor/file", 0755);
  make("good/zor", 0755);
  make("zor", 0755);
  struct path_case {
    std::string path;
    std::string expect;
  };
  const path_case cases[] = {
      // A non-executable file and a directory of the name are passed over.
      {dir_ + "/noexec:" + dir_ + "/isdir:" + dir_ + "/good",
       dir_ + "/good/../lib64/zor/"},
      // An element ending in '/' gets no second '/'.
      {dir_ + "/good/", dir_ + "/good/../lib64/zor/"},
      // Empty elements, a trailing ':' and an empty PATH try "./".
      {dir_ + "/noexec::" + dir_ + "/good", "./../lib64/zor/"},
      {dir_ + "/noexec:", "./../lib64/zor/"},
      {"", "./../lib64/zor/"},
      // Not found: the bare name has no directory.
      {dir_ + "/noexec", "../lib64/zor/"},
  };
  for (const path_case &c : cases) {
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(relative("zor", 0), c.expect) << "PATH=" << c.path;
  }
  unsetenv("PATH");
  EXPECT_EQ(relative("zor", 0), "../lib64/zor/");
}

TEST_F(RelativePrefixFiles, EmptyPathWithoutCandidate) {
  setenv("PATH", "", 1);
  EXPECT_EQ(relative("a-name-found-nowhere", 0), "../lib64/zor/");
}

TEST_F(RelativePrefixFiles, SymbolicLinks) {
  make("real/bin/zor", 0755);
  ASSERT_EQ(mkdir((dir_ + "/link").c_str(), 0755), 0);
  ASSERT_EQ(
      symlink((dir_ + "/real/bin/zor").c_str(), (dir_ + "/link/zor").c_str()),
      0);
  std::string program = dir_ + "/link/zor";
  EXPECT_EQ(relative(program.c_str(), 1), dir_ + "/real/bin/../lib64/zor/");
  EXPECT_EQ(relative(program.c_str(), 0), dir_ + "/link/../lib64/zor/");
  // Resolution also makes a relative name absolute.
  EXPECT_EQ(relative("real/bin/zor", 1), dir_ + "/real/bin/../lib64/zor/");
  // A name that cannot be resolved is taken as it stands.
  EXPECT_EQ(relative("missing/bin/zor", 1), "missing/bin/../lib64/zor/");
}

} // namespace
