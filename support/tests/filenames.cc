// Tests of file-name comparison, base names and canonical paths.
#include "support/filenames.h"
#include "tests/support/files.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

// Checks path handling under two conventions, one where only a slash separates and one where
// backslashes and drive letters count too. Names are compared exactly, while the hash folds case
// and separators, so equal names share a hash but equal hashes do not prove equal names. Base
// names point into their argument, whereas resolved paths are heap copies that the test frees.
TEST(FileNames, BaseNames) {
  struct {
    const char *path, *posix, *dos;
  } const cases[] = {
      {"zor", "zor", "zor"},
      {"/usr/bin/", "", ""},
      {"/", "", ""},
      {"", "", ""},
      {"/usr/bin/zor", "zor", "zor"},
      {"c:zor", "c:zor", "zor"},
      {"C:\\dir\\zor", "C:\\dir\\zor", "zor"},
      {"a\\b/c", "c", "c"},
      {"1:zor", "1:zor", "1:zor"},
      {"dir\\", "dir\\", ""},
  };
  for (const auto &k : cases) {
    const char *b = base_name_of(k.path);
    EXPECT_STREQ(b, k.posix) << k.path;
    // The result points into the argument; nothing is copied.
    EXPECT_EQ(b, k.path + std::strlen(k.path) - std::strlen(k.posix));
    EXPECT_EQ(base_name_posix(k.path), b);
    EXPECT_STREQ(base_name_dos(k.path), k.dos) << k.path;
  }
}

TEST(FileNames, CompareIsBytewiseAndCaseSensitive) {
  EXPECT_EQ(path_name_compare("a/b", "a/b"), 0);
  EXPECT_LT(path_name_compare("A", "a"), 0);
  EXPECT_GT(path_name_compare("a/b", "a/a"), 0);
  EXPECT_LT(path_name_compare("a", "a/"), 0);
  // Bytes above 0x7f order after ASCII, as unsigned.
  EXPECT_GT(path_name_compare("\xe9", "z"), 0);
  EXPECT_EQ(path_name_ncompare("abcX", "abcY", 3), 0);
  EXPECT_NE(path_name_ncompare("abcX", "abcY", 4), 0);
  EXPECT_EQ(path_name_equal("x/y", "x/y"), 1);
  EXPECT_EQ(path_name_equal("x/y", "x\\y"), 0);
}

TEST(FileNames, HashFoldsCaseAndBackslash) {
  EXPECT_EQ(path_name_hash(""), 0u);
  EXPECT_EQ(path_name_hash("A\\B"), path_name_hash("a/b"));
  // 'a' is 97: 0 * 67 + 97 - 113 wraps to 2^32 - 16.
  EXPECT_EQ(path_name_hash("a"), 4294967280u);
  // Each step is hash * 67 + byte - 113 in 32-bit unsigned arithmetic, continuing from the value
  // for "a".
  EXPECT_EQ(path_name_hash("ab"), 4294967280u * 67u + 98u - 113u);
  EXPECT_NE(path_name_hash("a/b"), path_name_hash("a/c"));
}

TEST(FileNames, RealPathResolvesOrCopies) {
  zor_test::scratch_dir scratch("zor-fn");
  ASSERT_TRUE(scratch.ok());
  const char *tmpl = scratch.dir().c_str();
  char canonical[PATH_MAX];
  // The expected path is resolved too, as the scratch directory may itself lie behind a symbolic
  // link.
  ASSERT_NE(realpath(tmpl, canonical), nullptr);
  std::string dir = tmpl;
  std::string link = dir + "/link";
  ASSERT_EQ(symlink(".", link.c_str()), 0);

  // The link leads to its own directory, so ".." after it means the parent, and the base name
  // leads back. Cancelling "link/.." as text would look for the directory inside itself and fail.
  char *r = real_path_copy((link + "/./../" + base_name_of(tmpl)).c_str());
  EXPECT_STREQ(r, canonical);
  free(r);

  const char *missing = "/no/such/dir/zor";
  char *m = real_path_copy(missing);
  EXPECT_STREQ(m, missing);
  EXPECT_NE(m, missing);
  free(m);

  // A name too long for realpath's buffer is copied unchanged as well.
  std::string longname = "/" + std::string(PATH_MAX + 10, 'x');
  char *l = real_path_copy(longname.c_str());
  EXPECT_EQ(l, longname);
  free(l);
}

} // namespace
