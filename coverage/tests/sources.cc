// Canonical source names: "." and repeated '/' dropped, "dir/.." folded only
// where dir exists and is no symbolic link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "coverage/sources.h"
#include "coverage/tests/fixture.h"

namespace {

TEST(Names, canonical_paths) {
  fx::scratch s;
  ASSERT_EQ(chdir(s.dir().c_str()), 0);
  mkdir("dir", 0700);
  mkdir("x", 0700);
  ASSERT_EQ(symlink("dir", "link"), 0);
  struct {
    const char *in, *out;
  } cases[] = {
      {"a/./b//c.c", "a/b/c.c"},
      {"dir/../inc/a.h", "inc/a.h"},
      {"x/../../y", "../y"},
      {"missing/../../y", "missing/../../y"},
      {"link/../z", "link/../z"}, // a symbolic link is not folded
      {"/tmp/../x", "/x"},
      {"//a///b/", "/a/b"},
      {"./.", ""},
      {"../a", "../a"},
  };
  for (const auto &c : cases) {
    char *got = cov_canonical_path(c.in);
    EXPECT_STREQ(got, c.out) << c.in;
    EXPECT_LE(strlen(got), strlen(c.in));
    free(got);
  }
  ASSERT_EQ(chdir("/"), 0);
}

} // namespace
