// Tests of temporary files.
#include "support/tempfile.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/files.h"

namespace {

// Each test starts with no directory chosen and its own TMPDIR, TMP, TEMP.
class TempFile : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    reset();
    unsetenv("TMPDIR");
    unsetenv("TMP");
    unsetenv("TEMP");
  }
  void TearDown() override { reset(); }
  static void reset() {
    std::free(temp_dir_cached);
    temp_dir_cached = nullptr;
  }
  zor_test::scratch_dir scratch_;
  const std::string &dir_ = scratch_.dir();
};

struct pick_case {
  const char *tmpdir; // relative to the test directory, or "" unset
  const char *tmp;
  const char *expect; // relative to the test directory
};

TEST_F(TempFile, DirectoryChoiceSkipsUnusableCandidates) {
  ASSERT_EQ(mkdir((dir_ + "/a").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir_ + "/b").c_str(), 0700), 0);
  const pick_case cases[] = {
      {"a", "b", "a/"},
      {"missing", "b", "b/"}, // a directory that does not exist is skipped
      {"", "b", "b/"},        // unset TMPDIR: TMP is next
      {"a/", "b", "a//"},     // a trailing '/' still gets its own '/'
  };
  for (const pick_case &c : cases) {
    reset();
    if (*c.tmpdir)
      setenv("TMPDIR", (dir_ + "/" + c.tmpdir).c_str(), 1);
    else
      unsetenv("TMPDIR");
    setenv("TMP", (dir_ + "/" + c.tmp).c_str(), 1);
    EXPECT_EQ(std::string(temp_dir_pick()), dir_ + "/" + c.expect)
        << "TMPDIR=" << c.tmpdir;
  }
}

TEST_F(TempFile, TempWhenTmpdirAndTmpUnusable) {
  setenv("TMPDIR", "/nonexistent-zor", 1);
  setenv("TMP", "/nonexistent-zor", 1);
  setenv("TEMP", dir_.c_str(), 1);
  EXPECT_EQ(std::string(temp_dir_pick()), dir_ + "/");
}

TEST_F(TempFile, DefaultIsTmp) { EXPECT_STREQ(temp_dir_pick(), "/tmp/"); }

TEST_F(TempFile, DirectoryIsChosenOnce) {
  setenv("TMPDIR", dir_.c_str(), 1);
  char *first = temp_file_create(nullptr);
  setenv("TMPDIR", "/tmp", 1);
  char *second = temp_file_create(nullptr);
  EXPECT_EQ(std::string(second).substr(0, dir_.size() + 1), dir_ + "/");
  std::remove(first);
  std::remove(second);
  std::free(first);
  std::free(second);
}

TEST_F(TempFile, NameShapeAndFile) {
  setenv("TMPDIR", dir_.c_str(), 1);
  const char *suffixes[] = {".o", nullptr, "", ".long.suffix"};
  for (const char *suffix : suffixes) {
    char *name = temp_file_create(suffix);
    std::string s = name;
    std::string sfx = suffix ? suffix : "";
    std::string prefix = dir_ + "/cc";
    ASSERT_EQ(s.size(), prefix.size() + 6 + sfx.size()) << s;
    EXPECT_EQ(s.substr(0, prefix.size()), prefix);
    EXPECT_EQ(s.substr(s.size() - sfx.size()), sfx);
    EXPECT_NE(s.substr(prefix.size(), 6), "XXXXXX") << s;
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::remove(name);
    std::free(name);
  }
}

TEST_F(TempFile, NamesAreUnique) {
  setenv("TMPDIR", dir_.c_str(), 1);
  char *a = temp_file_create(".s");
  char *b = temp_file_create(".s");
  EXPECT_STRNE(a, b);
  std::remove(a);
  std::remove(b);
  std::free(a);
  std::free(b);
}

void note_exit() { std::fputs("exit handlers ran\n", stderr); }

// A directory that vanished after it was chosen: the message, then status 1
// through the normal exit path, so that handlers registered at exit run.
TEST_F(TempFile, UncreatableFileExitsOneAfterMessage) {
  std::string gone = dir_ + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  setenv("TMPDIR", gone.c_str(), 1);
  temp_dir_pick();
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_EXIT(
      {
        std::atexit(note_exit);
        temp_file_create(".o");
      },
      ::testing::ExitedWithCode(1),
      "^Cannot create temporary file in " + gone +
          "/: No such file or directory\nexit handlers ran\n$");
}

} // namespace
