// Compiler parameters: the registry, the target's default change, setting
// by name within bounds with the exact errors, and the ordering rules.
#include "options/params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "options/tests/options-fixture.h"
#include "tests/support/names.h"

namespace {

// Checks the parameter registry against known rows and drives the setters through two parallel
// arrays, where element i of the values and of the marks belongs to row i of param_table. Tests
// turn a name into an index with index_of, set it through set, which hands back the diagnostics as
// a string, and then compare value, mark and error count. The fixture supplies a registry that is
// already frozen, so calls that break the ordering rules run in a child process that is expected
// to exit.
class Params : public OptionsFixture {
protected:
  // Sets by name through the record's arrays; returns standard error.
  std::string set(const char *name, int value) {
    testing::internal::CaptureStderr();
    set_param_value(name, value, values.param_values, marks.param_values);
    return testing::internal::GetCapturedStderr();
  }
  static std::size_t index_of(const char *name) {
    for (std::size_t i = 0; i < param_count; i++)
      if (std::strcmp(param_table[i].name, name) == 0)
        return i;
    // ADD_FAILURE does not leave the function, so a misspelt name fails the test but goes on with
    // row 0.
    ADD_FAILURE() << name;
    return 0;
  }
};

TEST_F(Params, RegistryHoldsTheBuiltInRowsInOrder) {
  // Fatal, because the reads of rows 154 and 155 below are in range only with this count.
  ASSERT_EQ(params_count(), 155u);
  ASSERT_EQ(PARAM_BUILTIN_COUNT, 155u);
  EXPECT_STREQ(param_table[0].name, "predictable-branch-outcome");
  EXPECT_STREQ(param_table[154].name, "uninit-control-dep-attempts");
  // The row after the last built-in one has a null name and ends the table.
  EXPECT_EQ(param_builtin_table[155].name, nullptr);
  for (std::size_t i = 0; i < param_count; i++) {
    EXPECT_NE(param_table[i].help, nullptr) << i;
    // With j below i, each pair of names is compared once.
    for (std::size_t j = 0; j < i; j++)
      EXPECT_STRNE(param_table[i].name, param_table[j].name);
  }
}

// A sample of rows across the table: every column checked.
struct row_case {
  const char *name;
  int def, min, max;
};
TEST_F(Params, SampleRowsCarryTheirBounds) {
  const row_case rows[] = {
      {"predictable-branch-outcome", 2, 0, 50},
      {"min-vect-loop-bound", 1, 1, 0},
      {"max-gcse-memory", 52428800, 0, 0},
      {"sms-min-sc", 2, 1, 1},
      {"hot-bb-count-ws-permille", 999, 0, 1000},
      {"omega-eliminate-redundant-constraints", 0, 0, 1},
      {"max-sched-insn-conflict-delay", 3, 1, 10},
      {"integer-share-limit", 251, 2, 2},
      {"sccvn-max-scc-size", 10000, 10, 0},
      {"max-vartrack-size", 50000000, 0, 0},
      {"min-nondebug-insn-uid", 0, 1, 0},
      {"sched-pressure-algorithm", 1, 1, 2},
      {"max-slsr-cand-scan", 50, 1, 999999},
  };
  // A default need not lie within its own bounds: min-nondebug-insn-uid has minimum 1, yet both
  // the registry and the fresh values array must give 0.
  for (const row_case &c : rows) {
    const param_row &r = param_table[index_of(c.name)];
    EXPECT_EQ(r.min_value, c.min) << c.name;
    EXPECT_EQ(r.max_value, c.max) << c.name;
    EXPECT_EQ(param_get_default(index_of(c.name)), c.def) << c.name;
    EXPECT_EQ(values.param_values[index_of(c.name)], c.def) << c.name;
  }
}

TEST_F(Params, TargetRaisesTheCopyBlockDefaultBeforeFreezing) {
  // The target's change goes to the registry's default and leaves the built-in table at 8.
  EXPECT_EQ(param_builtin_table[PARAM_MAX_GROW_COPY_BB_INSNS].default_value, 8);
  EXPECT_EQ(param_get_default(PARAM_MAX_GROW_COPY_BB_INSNS), 16);
  EXPECT_EQ(values.param_values[PARAM_MAX_GROW_COPY_BB_INSNS], 16);
}

struct set_case {
  const char *name;
  int value;
  const char *err; // "" when accepted
};

class ParamsSet : public Params,
                  public testing::WithParamInterface<set_case> {};

TEST_P(ParamsSet, ChecksBoundsAndReports) {
  const set_case &c = GetParam();
  std::size_t i = index_of(c.name);
  int before = values.param_values[i];
  EXPECT_EQ(set(c.name, c.value), c.err);
  // A refused value must leave the old value and a clear mark, so a later default can still apply;
  // an accepted one sets the mark to 1.
  if (*c.err) {
    EXPECT_EQ(values.param_values[i], before);
    EXPECT_EQ(marks.param_values[i], 0);
    EXPECT_EQ(errors(), 1);
  } else {
    EXPECT_EQ(values.param_values[i], c.value);
    EXPECT_EQ(marks.param_values[i], 1);
    EXPECT_EQ(errors(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, ParamsSet,
    testing::Values(
        set_case{"max-unrolled-insns", 0, ""},
        set_case{"predictable-branch-outcome", 50, ""},
        set_case{"predictable-branch-outcome", 51,
                 "zor: error: maximum value of parameter "
                 "'predictable-branch-outcome' is 50\n"},
        set_case{
            "lto-partitions", 0,
            "zor: error: minimum value of parameter 'lto-partitions' is 1\n"},
        set_case{"lto-partitions", 100000, ""},
        // Maximum equal to the minimum: no upper bound.
        set_case{"integer-share-limit", 1000000, ""},
        set_case{"integer-share-limit", 1,
                 "zor: error: minimum value of parameter 'integer-share-limit' "
                 "is 2\n"},
        set_case{"max-slsr-cand-scan", 1000000,
                 "zor: error: maximum value of parameter 'max-slsr-cand-scan' "
                 "is 999999\n"}),
    [](const testing::TestParamInfo<set_case> &info) {
      // The value keeps cases of one parameter apart, such as 50 and 51 for
      // predictable-branch-outcome. A negative value would put a '-' in the name, which GoogleTest
      // does not accept.
      return zor_test::test_name(info.param.name) + "_" +
             std::to_string(info.param.value);
    });

TEST_F(Params, UnknownNamesAreInvalidAndCaseMatters) {
  EXPECT_EQ(set("no-such-param", 1),
            "zor: error: invalid parameter 'no-such-param'\n");
  EXPECT_EQ(set("Max-Unrolled-Insns", 1),
            "zor: error: invalid parameter 'Max-Unrolled-Insns'\n");
  EXPECT_EQ(errors(), 2);
}

TEST_F(Params, SetIfUnsetLeavesExplicitValuesAndMarks) {
  const std::size_t i = PARAM_MAX_STORES_TO_SINK;
  // Writes because the mark is 0, and leaves the mark at 0; after the explicit 7 sets it, the same
  // call changes nothing.
  param_set_if_unset(i, 0, values.param_values, marks.param_values);
  EXPECT_EQ(values.param_values[i], 0);
  EXPECT_EQ(marks.param_values[i], 0);
  set("max-stores-to-sink", 7);
  param_set_if_unset(i, 0, values.param_values, marks.param_values);
  EXPECT_EQ(values.param_values[i], 7);
}

TEST_F(Params, InitFillsDefaults) {
  // The -5 fill makes a skipped element visible, as long as its default is not -5 itself.
  std::vector<int> fresh(param_count, -5);
  init_param_values(fresh.data());
  for (std::size_t i = 0; i < param_count; i++)
    EXPECT_EQ(fresh[i], param_table[i].default_value);
}

// The ordering rules are internal errors (status 4) naming our source.
using ParamsDeath = Params;
TEST_F(ParamsDeath, RegistrationAfterFreezingIsAnInternalError) {
  EXPECT_EXIT(add_params(param_builtin_table, 1), testing::ExitedWithCode(4),
              "in add_params, at options/params.cc");
  EXPECT_EXIT(set_default_param_value(0, 1), testing::ExitedWithCode(4),
              "in set_default_param_value, at options/params.cc");
}

TEST_F(ParamsDeath, MinusOneNeverReachesTheSetter) {
  // A value of 0 for this parameter is a user error with a message about the minimum, while -1
  // stops the program with status 4.
  EXPECT_EXIT(set_param_value("lto-partitions", -1, values.param_values,
                              marks.param_values),
              testing::ExitedWithCode(4),
              "in set_param_value, at options/params.cc");
}

// A plain TEST, since the fixture would freeze the registry first. Clearing param_frozen happens
// in the child and does not reach the parent. One int is enough for v because the child exits
// before any default is written.
TEST(ParamsUnfrozen, InitAndSetNeedAFrozenRegistry) {
  // A child that has not frozen the registry yet.
  EXPECT_EXIT(
      {
        param_frozen = 0;
        int v[1];
        init_param_values(v);
      },
      testing::ExitedWithCode(4), "in init_param_values, at options/params.cc");
}

} // namespace
