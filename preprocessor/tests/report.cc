// Tests of the diagnostics front.
#include "preprocessor/report.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "preprocessor/tests/prep-fixture.h"

namespace {

using prep_test::reader_fixture;

// With nothing lexed there is no token to point at, so location and column are both 0. The message
// also shows that the arguments reach the hook and are formatted there.
TEST(PrepReport, BeforeAnyTokenTheLocationIsZero) {
  reader_fixture f;
  f.create(0);
  prep_warn(f.reader(), PREP_DR_COMMENTS, "w %d", 1);
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].location, 0u);
  EXPECT_EQ(f.diagnostics[0].column, 0u);
  EXPECT_EQ(f.diagnostics[0].message, "w 1");
}

// Two tokens are fetched and the report must point at the second, "bc", which is the one lexed
// last and not the one to come.
TEST(PrepReport, LocationIsThatOfTheLastToken) {
  reader_fixture f;
  ASSERT_NE(f.open("a bc\n"), nullptr);
  prep_fetch_token(f.reader());
  const prep_lexeme *bc = prep_fetch_token(f.reader());
  prep_report(f.reader(), PREP_DL_ERROR, "e");
  EXPECT_EQ(f.diagnostics.back().location, bc->location);
  EXPECT_EQ(f.diagnostics.back().level, PREP_DL_ERROR);
  EXPECT_EQ(f.diagnostics.back().reason, PREP_DR_NONE);
}

// Reproduces the boundary between token runs. The 250 tokens fill the first run exactly, so the
// last one lies at its end.
TEST(PrepReport, AfterMovingToANewRunTheLastTokenOfThePreviousRunCounts) {
  std::string line;
  for (int i = 0; i < 250; ++i)
    line += "t ";
  reader_fixture f;
  ASSERT_NE(f.open(line + "\n"), nullptr);
  const prep_lexeme *last = nullptr;
  for (int i = 0; i < 250; ++i)
    last = prep_fetch_token(f.reader());
  // Move to the second run without a token in it yet.
  f.reader()->input.current_run = prep_next_run(f.reader()->input.current_run);
  // The next slot is now the first of its run, with no token before it there. The report has to
  // step back to the previous run to find the last token.
  f.reader()->input.next_token_slot = f.reader()->input.current_run->base;
  prep_warn(f.reader(), 0, "x");
  EXPECT_EQ(f.diagnostics.back().location, last->location);
}

TEST(PrepReport, EntryPointsPassLevelReasonAndLocation) {
  reader_fixture f;
  f.create(0);
  prep_instance *r = f.reader();
  prep_pedwarn(r, 7, "p");
  prep_warn_in_system_header(r, 6, "s");
  prep_report_at(r, PREP_DL_NOTE, 55, 3, "n");
  prep_warn_at(r, 2, 56, 4, "w");
  prep_pedwarn_at(r, 10, 57, 5, "pw");
  prep_warn_in_system_header_at(r, 11, 58, 6, "sw");
  struct expect {
    int level, reason;
    loc_id location;
    std::uint32_t column;
  };
  // The first two entries have location 0 because they take it from the last token and none was
  // lexed; the others pass on the location and column given. A pedwarn has level 2, a plain
  // warning 0, and a system header warning 1.
  const expect want[] = {{2, 7, 0, 0},  {1, 6, 0, 0},   {5, 0, 55, 3},
                         {0, 2, 56, 4}, {2, 10, 57, 5}, {1, 11, 58, 6}};
  ASSERT_EQ(f.diagnostics.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(f.diagnostics[i].level, want[i].level) << i;
    EXPECT_EQ(f.diagnostics[i].reason, want[i].reason) << i;
    EXPECT_EQ(f.diagnostics[i].location, want[i].location) << i;
    EXPECT_EQ(f.diagnostics[i].column, want[i].column) << i;
  }
}

TEST(PrepReport, ErrnoReport) {
  reader_fixture f;
  f.create(0);
  // Set right before the call, because other library calls may change errno. An empty file name is
  // reported as "stdout".
  errno = ENOENT;
  prep_errno_report(f.reader(), PREP_DL_ERROR, "");
  errno = EACCES;
  prep_errno_report(f.reader(), PREP_DL_WARNING, "file.h");
  EXPECT_EQ(f.messages(),
            "stdout: No such file or directory|file.h: Permission denied");
  EXPECT_EQ(f.diagnostics[1].level, PREP_DL_WARNING);
}

TEST(PrepReport, TraditionalModeUsesTheDirectiveOrTheHighestLine) {
  reader_fixture f;
  ASSERT_NE(
      f.open("a\nb\n", 0, [](prep_settings &s) { s.traditional_mode = 1; }),
      nullptr);
  prep_fetch_token(f.reader());
  prep_warn(f.reader(), 0, "x");
  // Traditional mode scans text, so there is no last token to take a location from and the highest
  // line is used.
  EXPECT_EQ(f.diagnostics.back().location, f.table()->highest_line);
  // Set by hand to imitate a running directive, whose own location then takes precedence.
  f.reader()->input.lexing_directive = 1;
  f.reader()->directives.directive_loc = 1234;
  prep_warn(f.reader(), 0, "y");
  EXPECT_EQ(f.diagnostics.back().location, 1234u);
}

// The statement runs in a child process that must die, so nothing is released. The empty pattern
// accepts whatever it prints.
TEST(PrepReportDeathTest, MissingCallbackAborts) {
  EXPECT_DEATH(
      {
        locmap_table table;
        locmap_table_init(&table);
        prep_instance *reader = prep_instance_create(0, nullptr, &table);
        prep_warn(reader, 0, "nobody listens");
      },
      "");
}

} // namespace
