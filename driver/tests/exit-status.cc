// The exit status a run ends with: a child killed by SIGPIPE before
// everything, then the errors (sorry reports count, warnings do not), with
// the greatest child status under -pass-exit-codes.
#include "driver/exit-status.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "diagnostics/diagnostic.h"
#include "driver/session.h"
#include "driver/tests/driver-fixture.h"
#include "options/options.h"
#include "options/opts-common.h"
#include "tests/support/names.h"

namespace {

struct status_case {
  std::string name;
  int child_signals;
  int errors;
  int sorries;
  int warnings;
  bool pass_exit_codes;
  int greatest_child_status;
  int status;
};

void PrintTo(const status_case &c, std::ostream *os) { *os << c.name; }

class ExitStatus : public DriverFixture,
                   public ::testing::WithParamInterface<status_case> {
protected:
  void TearDown() override {
    opt_global_values.x_pass_exit_codes = 0;
    DriverFixture::TearDown();
  }
};

TEST_P(ExitStatus, FollowsSignalsErrorsAndChildStatuses) {
  const status_case &c = GetParam();
  session().work.child_signal_count = c.child_signals;
  session().work.greatest_exit_status = c.greatest_child_status;
  diag_global->counts[DIAG_ERROR] = c.errors;
  diag_global->counts[DIAG_SORRY] = c.sorries;
  diag_global->counts[DIAG_WARNING] = c.warnings;
  opt_global_values.x_pass_exit_codes = c.pass_exit_codes;
  EXPECT_EQ(driver_error_count(), c.errors + c.sorries);
  EXPECT_EQ(driver_exit_status(), c.status);
  // The driver's own text reached its streams: the status stands.
  EXPECT_EQ(driver_output_status(driver_exit_status()), c.status);
}

const status_case kStatusCases[] = {
    {"Clean", 0, 0, 0, 0, false, 0, 0},
    {"WarningsOnly", 0, 0, 0, 2, false, 0, 0},
    {"Error", 0, 1, 0, 0, false, 0, 1},
    {"SorryIsAnError", 0, 0, 1, 0, false, 0, 1},
    {"ChildStatusWithoutPassExitCodes", 0, 1, 0, 0, false, 3, 1},
    {"PassExitCodesGivesTheGreatestChildStatus", 0, 2, 0, 0, true, 3, 3},
    {"PassExitCodesWithoutAnError", 0, 0, 0, 0, true, 3, 0},
    {"ChildKilledBySigpipe", 1, 0, 0, 0, false, 0, 2},
    {"SigpipeBeforeTheErrors", 1, 1, 0, 0, true, 3, 2},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExitStatus, ::testing::ValuesIn(kStatusCases),
                         zor_test::case_name);

} // namespace
