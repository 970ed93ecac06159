// The token-dump test host itself: its token lines, its text mode and its
// failure on a missing file.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

// Path of the built host program. The tests run it as a separate process and see only its output,
// its error output and its exit code.
std::string host() {
  return zor_test::binary_dir() + "/preprocessor/prep-token-dump";
}

TEST(PrepTokenDump, PrintsKindSpellingFlagsAndPosition) {
  zor_test::scratch_dir dir("zor-prep-host");
  std::string path = dir.write("a.c", "x\t\"s\\n\" /* c */ 1.5\n");
  zor_test::run_result r = zor_test::run_program(host(), {path});
  EXPECT_EQ(r.code(), 0);
  // The dump doubles the backslash in the string's spelling. A tab counts as one column: x is at
  // 1, the tab at 2 and the string at 3.
  EXPECT_EQ(r.out, "NAME\tx\t40\t1:1\n"
                   "STRING\t\"s\\\\n\"\t1\t1:3\n"
                   "NUMBER\t1.5\t1\t1:17\n"
                   "EOF\t\t40\t1:0\n");
  r = zor_test::run_program(host(), {"-comments", path});
  EXPECT_NE(r.out.find("COMMENT\t/* c */\t1\t1:9\n"), std::string::npos)
      << r.out;
}

TEST(PrepTokenDump, TextModeWritesLogicalLines) {
  zor_test::scratch_dir dir("zor-prep-host");
  std::string path = dir.write("a.cc", "int  x=a+++b; // c\n  y and \\\nz\n");
  zor_test::run_result r =
      zor_test::run_program(host(), {"-text", "-lang", "7", path});
  EXPECT_EQ(r.code(), 0);
  // Runs of spaces shrink to one, indentation and comments go, and the spliced line is joined to
  // "y and z".
  EXPECT_EQ(r.out, "int x=a+++b;\ny and z\n");
}

TEST(PrepTokenDump, DiagnosticsGoToStandardError) {
  zor_test::scratch_dir dir("zor-prep-host");
  std::string path = dir.write("w.c", "a ?\?= b\n");
  zor_test::run_result r = zor_test::run_program(host(), {"-wall", path});
  EXPECT_EQ(r.code(), 0);
  // The trigraph begins in column 3. A warning leaves the exit code at 0.
  EXPECT_EQ(r.err,
            "0 4 1:3: trigraph ?\?= ignored, use -trigraphs to enable\n");
}

TEST(PrepTokenDump, MissingFileFails) {
  zor_test::scratch_dir dir("zor-prep-host");
  zor_test::run_result r = zor_test::run_program(host(), {dir.path("none.c")});
  EXPECT_EQ(r.code(), 1);
  EXPECT_NE(r.err.find("none.c: No such file or directory"), std::string::npos)
      << r.err;
  // Exit code 2 means that no file was named, while 1 means that the named file could not be
  // opened.
  EXPECT_EQ(zor_test::run_program(host(), {}).code(), 2);
}

} // namespace
