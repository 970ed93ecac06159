// Comparison of the two final-instruction dumps of -fcompare-debug.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/compare-debug.h"
#include "driver/tests/driver-fixture.h"
#include "tests/support/names.h"

namespace {

struct dump_case {
  std::string name;
  std::string first;   // contents, or "<dir>" for a directory
  std::string second;  // contents, or "<none>" for a missing file
  bool equal;
  std::string error;   // the expected message after "zor: error: "
};

const std::vector<dump_case> kDumps = {
    {"EmptyFilesCompareEqual", "", "", true, ""},
    {"SameBytesCompareEqual", "insns\n", "insns\n", true, ""},
    {"LastByteDiffers", "insns\n", "insns!", false, "x.c: -fcompare-debug failure"},
    {"LengthDiffers", "insns\n", "insns\nmore\n", false, "x.c: -fcompare-debug failure (length)"},
    {"SecondMissing", "insns\n", "<none>", false,
     "x.c: could not determine length of compare-debug file @2"},
    {"FirstIsDirectory", "<dir>", "insns\n", false,
     "x.c: could not determine length of compare-debug file @1"},
};

class CompareDebugDumps : public DriverFixture, public ::testing::WithParamInterface<dump_case> {};

TEST_P(CompareDebugDumps, ComparesByteForByte) {
  const dump_case &c = GetParam();
  std::string first = c.first == "<dir>" ? make_dir("one.gkd") : write_file("one.gkd", c.first);
  std::string second = dir + "/two.gkd";
  if (c.second != "<none>") write_file("two.gkd", c.second);
  diag_program_name = "zor";
  testing::internal::CaptureStderr();
  bool equal = compare_debug_files("x.c", first.c_str(), second.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(equal, c.equal);
  std::string expected = c.error;
  if (std::size_t at = expected.find("@1"); at != std::string::npos) expected.replace(at, 2, first);
  if (std::size_t at = expected.find("@2"); at != std::string::npos) expected.replace(at, 2, second);
  EXPECT_EQ(err, expected.empty() ? "" : "zor: error: " + expected + "\n");
  EXPECT_EQ(diag_error_seen(), !c.equal);
}

INSTANTIATE_TEST_SUITE_P(Dumps, CompareDebugDumps, ::testing::ValuesIn(kDumps),
                         zor_test::case_name);

}  // namespace
