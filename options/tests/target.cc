// The generic option code reaches the target only through the installed
// record: a record of the test's own is the one that answers.
#include "options/target.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "options/opts.h"
#include "options/params.h"

namespace {

// Installs a small record whose hooks count their calls and write recognisable values, then checks
// that freezing the parameters and initialising the option values pick those up. The counters
// expect one call each, so a second freeze or initialisation in this process would break them.
int init_calls;
int params_calls;

void test_init_values(opt_values *values) {
  ++init_calls;
  opt_int(values, OPT_fsection_anchors) = 1;
}

void test_default_params() {
  ++params_calls;
  set_default_param_value(PARAM_MAX_GROW_COPY_BB_INSNS, 42);
}

const opt_level_default_row no_level_defaults[1] = {{0, 0, nullptr, 0}};

const opt_target_hooks test_target = {
    nullptr,
    test_init_values,
    no_level_defaults,
    test_default_params,
    0x55,
    nullptr,
    nullptr,
    1,
    1,
    0,
};

TEST(OptionTarget, NoneInstalledIsAnInternalError) {
  EXPECT_EXIT(
      {
        opt_install_target(nullptr);
        opt_target();
      },
      testing::ExitedWithCode(4), "internal compiler error: in opt_target");
}

TEST(OptionTarget, InstalledRecordAnswers) {
  opt_install_target(&test_target);
  EXPECT_EQ(&opt_target(), &test_target);

  params_register_builtin();
  // Freezing calls the record's parameter hook, so the record must be installed before this.
  params_freeze();
  EXPECT_EQ(params_calls, 1);
  EXPECT_EQ(param_get_default(PARAM_MAX_GROW_COPY_BB_INSNS), 42);

  opt_values values{};
  opt_explicit marks{};
  opt_values_init(&values, &marks);
  EXPECT_EQ(init_calls, 1);
  EXPECT_EQ(values.target_flags, 0x55);
  EXPECT_EQ(opt_int(&values, OPT_funwind_tables), 1);
  EXPECT_EQ(opt_int(&values, OPT_fsection_anchors), 1);
  EXPECT_EQ(values.param_values[PARAM_MAX_GROW_COPY_BB_INSNS], 42);
  // opt_values_init leaves both arrays for the caller to free.
  std::free(values.param_values);
  std::free(marks.param_values);
}

} // namespace
