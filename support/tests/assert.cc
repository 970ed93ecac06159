// The failed-check path: the plain report without a reporter, an installed
// reporter, and the plain report again should a reporter come back.
#include "support/assert.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "support/alloc.h"

namespace {

// Ends the process with status 7, which differs from the 4 of the plain report, so the exit status
// alone tells which path a test took. std::exit keeps the [[noreturn]] promise.
[[noreturn]] void exiting_reporter(const char *path, int line,
                                   const char *function) {
  std::fprintf(stderr, "reporter: %s %s:%d\n", function, path, line);
  std::exit(7);
}

void returning_reporter(const char *, int, const char *) {
  std::fprintf(stderr, "came back\n");
}

// EXPECT_EXIT runs its block in a child process, so the program name and reporter set there don't
// reach later tests.
TEST(Assert, PlainReportWithoutReporter) {
  EXPECT_EXIT(
      {
        alloc_set_program_name("prog");
        assert_set_reporter(nullptr);
        assert_fail("support/vec.cc", 195, "calculate_allocation");
      },
      testing::ExitedWithCode(4),
      "^prog: internal compiler error: in calculate_allocation, at "
      "support/vec.cc:195\n$");
}

TEST(Assert, InstalledReporterGetsTheCheck) {
  EXPECT_EXIT(
      {
        assert_set_reporter(exiting_reporter);
        zor_assert(1 + 1 == 3);
      },
      testing::ExitedWithCode(7),
      "^reporter: TestBody support/tests/assert.cc:[0-9]+\n$");
}

TEST(Assert, ReporterThatComesBackEndsInThePlainReport) {
  EXPECT_EXIT(
      {
        alloc_set_program_name("");
        assert_set_reporter(returning_reporter);
        zor_unreachable();
      },
      testing::ExitedWithCode(4),
      "^came back\ninternal compiler error: in TestBody, at "
      "support/tests/assert.cc:[0-9]+\n$");
}

TEST(Assert, PassingCheckDoesNothing) {
  // This runs in the test process itself: if the check wrongly failed, the reporter would end the
  // whole run with status 7. The reporter is removed afterwards so that later tests don't inherit
  // it.
  assert_set_reporter(exiting_reporter);
  zor_assert(2 + 2 == 4);
  assert_set_reporter(nullptr);
}

} // namespace
