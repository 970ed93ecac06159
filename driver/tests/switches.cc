// Switch liveness, compilers-row choice for inputs and the two option
// callbacks.
#include "driver/switches.h"

#include <cstring>
#include <string>
#include <vector>

#include "driver/tests/driver-fixture.h"
#include "options/options.h"

namespace {

using Switches = DriverFixture;

// Exercises three parts of the driver that share the session's work record: the saved switches,
// the compilers rows and the two option callbacks. Liveness tests append switches, ask about them
// by index and then look at the flags and marks left in the record. Row tests must call
// compilers_init before they look up an input or append rows. The tests index from 0, so they rely
// on starting with an empty switch list. This helper saves switches without arguments, marked
// known but not yet validated, as the checks on validated need.
void save(std::initializer_list<const char *> texts) {
  for (const char *t : texts)
    switch_list_append(t, 0, nullptr, false, true);
}

// The label also becomes the googletest case name, so it must be unique and hold just letters,
// digits and underscores.
struct live_case {
  const char *label;
  std::vector<const char *> switches;
  const char *live; // one letter per switch: 1 live, 0 overridden
};

// Googletest finds this by argument-dependent lookup and prints the label in failure messages
// instead of the raw bytes of the case.
void PrintTo(const live_case &c, std::ostream *os) { *os << c.label; }

class SwitchIsLive : public DriverFixture,
                     public testing::WithParamInterface<live_case> {};

TEST_P(SwitchIsLive, LaterSwitchesOverrideEarlierOnes) {
  for (const char *t : GetParam().switches)
    switch_list_append(t, 0, nullptr, false, true);
  // One character is collected per switch, so a failure shows the whole pattern at once: -Os -O2
  // -Os must give 001, where just the last of the three is live.
  std::string got;
  for (int i = 0; i < session().work.switch_count; ++i)
    got += switch_is_live(i, -1) ? '1' : '0';
  EXPECT_EQ(got, GetParam().live);
  // The answers are cached, also after later switches change.
  for (int i = 0; i < session().work.switch_count; ++i)
    EXPECT_EQ(switch_is_live(i, -1), GetParam().live[i] == '1');
  // Overridden switches of the four letters and O count as validated.
  for (int i = 0; i < session().work.switch_count; ++i)
    EXPECT_EQ(session().work.switches[i].validated != 0,
              GetParam().live[i] == '0')
        << i;
}

// The cases mark out what counts as an override. Any later -O replaces an earlier one whatever the
// level, and a no- form and its plain form replace each other in either order. Different names
// (-Wall, -Wno-shadow), different first letters (-fshadow, -Wno-shadow) and the letter D leave
// both switches live.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchIsLive,
    testing::Values(
        live_case{"O2_O0", {"-O2", "-O0"}, "01"},
        live_case{"O0_O2", {"-O0", "-O2"}, "01"},
        live_case{"Os_O2_Os", {"-Os", "-O2", "-Os"}, "001"},
        live_case{"Wshadow_Wno_shadow", {"-Wshadow", "-Wno-shadow"}, "01"},
        live_case{"fno_builtin_fbuiltin", {"-fno-builtin", "-fbuiltin"}, "01"},
        live_case{
            "mno_foo_mfoo_mno_foo", {"-mno-foo", "-mfoo", "-mno-foo"}, "001"},
        live_case{"Wall_Wno_shadow", {"-Wall", "-Wno-shadow"}, "11"},
        live_case{"g_letters", {"-gdwarf", "-gno-dwarf"}, "01"},
        live_case{"other_letter", {"-Dfoo", "-Dno-foo"}, "11"},
        live_case{"different_letter", {"-fshadow", "-Wno-shadow"}, "11"},
        live_case{"o_not_O", {"-o", "-O"}, "11"}),
    [](const testing::TestParamInfo<live_case> &info) {
      return std::string(info.param.label);
    });

// The second argument is a prefix length counted without the dash. Lengths 0 and 1 are too short
// to tell -Wshadow from -Wno-shadow, so the overridden switch still answers 1.
TEST_F(Switches, ShortPrefixMatchNeitherConsultsNorFillsTheCache) {
  save({"-Wshadow", "-Wno-shadow"});
  EXPECT_EQ(switch_is_live(0, 1), 1);
  EXPECT_EQ(switch_is_live(0, 0), 1);
  // Flags still at 0 show that the two short queries stored no answer.
  EXPECT_EQ(session().work.switches[0].flags, 0);
  // Seven characters cover all of "Wshadow", so the override is now seen and SWITCH_FALSE is
  // stored.
  EXPECT_EQ(switch_is_live(0, 7), 0);
  EXPECT_EQ(session().work.switches[0].flags, SWITCH_FALSE);
  // Once cached, a short prefix gets the cached answer.
  EXPECT_EQ(switch_is_live(0, 1), 0);
}

TEST_F(Switches, IgnoredSwitchesAreNotLive) {
  save({"-mfoo", "-mbar"});
  // The flags are set by hand to imitate an answer cached earlier; neither switch overrides the
  // other.
  session().work.switches[0].flags = SWITCH_IGNORE | SWITCH_LIVE;
  EXPECT_EQ(switch_is_live(0, -1), 1); // ignore alone does not change the cache
  // The permanent mark wins even over a cached SWITCH_LIVE, unlike SWITCH_IGNORE above.
  session().work.switches[1].flags = SWITCH_LIVE | SWITCH_IGNORE_PERMANENTLY;
  EXPECT_EQ(switch_is_live(1, -1), 0);
}

TEST_F(Switches, UnknownOverriddenSwitchIsNotValidated) {
  // The last argument is false here, which leaves the switch unknown. Being overridden must then
  // not validate it, in contrast to the known switches of the parameterized test.
  switch_list_append("-fzap", 0, nullptr, false, false);
  save({"-fno-zap"});
  EXPECT_EQ(switch_is_live(0, -1), 0);
  EXPECT_EQ(session().work.switches[0].validated, 0);
}

TEST_F(Switches, AppendCopiesArgumentsAndGrowsByDoubling) {
  const char *args[] = {"a", "b"};
  switch_list_append("-o", 2, args, true, false);
  EXPECT_STREQ(session().work.switches[0].text, "o");
  ASSERT_NE(session().work.switches[0].args, nullptr);
  EXPECT_STREQ(session().work.switches[0].args[0], "a");
  EXPECT_STREQ(session().work.switches[0].args[1], "b");
  // The copied argument array ends with a null pointer after the two arguments given.
  EXPECT_EQ(session().work.switches[0].args[2], nullptr);
  EXPECT_NE(session().work.switches[0].args, args);
  EXPECT_EQ(session().work.switches[0].validated, 1);
  EXPECT_EQ(session().work.switches[0].known, 0);
  int first_capacity = session().work.switch_capacity;
  EXPECT_GE(first_capacity, 16);
  // With the one switch already saved, this makes one more than the capacity: for 16 that is 17
  // entries, which forces exactly one doubling to 32.
  for (int i = 1; i <= first_capacity; ++i)
    save({"-x"});
  EXPECT_EQ(session().work.switch_capacity, first_capacity * 2);
  // The first switch must keep its arguments when the list moves to a larger block.
  EXPECT_STREQ(session().work.switches[0].args[1], "b");
}

struct row_case {
  const char *label;
  const char *name;
  const char *language;
  const char *suffix; // of the chosen row, or null
  const char *error;  // expected counted error, or null
};

void PrintTo(const row_case &c, std::ostream *os) { *os << c.label; }

class CompilerForInput : public DriverFixture,
                         public testing::WithParamInterface<row_case> {};

// Standard error is captured after compilers_init, so the text compared belongs to the lookup
// alone. Where no error is expected it must be empty, which also catches a message nobody planned
// for.
TEST_P(CompilerForInput, ChoosesTheRowBySuffixOrLanguage) {
  compilers_init();
  const row_case &c = GetParam();
  testing::internal::CaptureStderr();
  compiler_row *row =
      compiler_for_input(c.name, std::strlen(c.name), c.language);
  std::string err = testing::internal::GetCapturedStderr();
  // The fatal assertion ends the test before a null row could be dereferenced.
  if (c.suffix) {
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->suffix, c.suffix);
  } else {
    EXPECT_EQ(row, nullptr);
  }
  if (c.error)
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
  else
    EXPECT_EQ(err, "");
}

// Cases with a null suffix and a null error expect silence: a bare ".c" has no name before its
// suffix, x.o matches no row, and the language "*" selects none. An unknown language also gives no
// row but must be reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompilerForInput,
    testing::Values(
        row_case{"c_file", "dir/x.c", nullptr, "@c", nullptr},
        row_case{"cc_through_alias", "x.cc", nullptr, "@c++", nullptr},
        row_case{"ii_reaches_cpp_output", "x.ii", nullptr, "@c++-cpp-output",
                 nullptr},
        row_case{"fortran_placeholder", "x.f90", nullptr, ".f90", nullptr},
        row_case{"stdin", "-", nullptr, "-", nullptr},
        row_case{"only_suffix", ".c", nullptr, nullptr, nullptr},
        row_case{"object_file", "x.o", nullptr, nullptr, nullptr},
        row_case{"language_overrides_suffix", "x.c", "c++", "@c++", nullptr},
        row_case{"stdin_with_language", "-", "c", "@c", nullptr},
        row_case{"linker_input", "-lm", "*", nullptr, nullptr},
        row_case{"unknown_language", "x.c", "cobol", nullptr,
                 "language cobol not recognized"},
        row_case{"header", "x.hpp", nullptr, "@c++-header", nullptr},
        row_case{"assembler_with_cpp", "x.S", nullptr, "@assembler-with-cpp",
                 nullptr}),
    [](const testing::TestParamInfo<row_case> &info) {
      return std::string(info.param.label);
    });

TEST_F(Switches, RowsAppendedLaterWin) {
  compilers_init();
  // The new .c row shadows the built-in one, while the .foo row holds "@c" as its spec and so
  // leads on to the row with that suffix. The lengths 3, 4 and 5 below are those of the names
  // passed.
  compilers_append(".c", "my own");
  compilers_append(".foo", "@c");
  compiler_row *row = compiler_for_input("x.c", 3, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->spec, "my own");
  row = compiler_for_input("x.cc", 4, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->cpp_spec, "-D_ZEB_SOURCE %(cpp)");
  row = compiler_for_input("y.foo", 5, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->suffix, "@c");
  EXPECT_EQ(session().work.compiler_count, BUILTIN_COMPILER_COUNT + 2);
  // The entry after the last row must keep its null suffix after appending, since that ends the
  // table.
  EXPECT_EQ(session().work.compilers[session().work.compiler_count].suffix,
            nullptr);
}

// Positions are pinned, so inserting or moving a built-in row means updating these numbers. The 71
// rows take indices 0 to 70 and the terminator sits at 71.
TEST_F(Switches, BuiltinCompilersTable) {
  compilers_init();
  ASSERT_EQ(session().work.compiler_count, 71);
  EXPECT_STREQ(session().work.compilers[0].suffix, ".m");
  EXPECT_STREQ(session().work.compilers[0].spec, "#Objective-C");
  EXPECT_STREQ(session().work.compilers[38].suffix, ".go");
  EXPECT_EQ(session().work.compilers[38].combinable, 1);
  EXPECT_STREQ(session().work.compilers[39].suffix, ".c");
  EXPECT_EQ(session().work.compilers[39].needs_preprocessing, 1);
  EXPECT_STREQ(session().work.compilers[66].suffix, "@c++-header");
  EXPECT_STREQ(session().work.compilers[66].cpp_spec, "-D_ZEB_SOURCE %(cpp)");
  EXPECT_STREQ(session().work.compilers[70].suffix, "@lto");
  EXPECT_EQ(session().work.compilers[70].combinable, 1);
  EXPECT_STREQ(session().work.compilers[41].spec,
               "%{!E:%e-E or -x required when input is from standard input}    "
               "%(trad_capable_cpp) %(cpp_options) %(cpp_debug_options)");
  EXPECT_EQ(session().work.compilers[71].suffix, nullptr);
  EXPECT_EQ(session().work.compilers[71].spec, nullptr);
}

// The decoder hands the driver unknown options and options of other
// classes; what it saves and what it reports.
TEST_F(Switches, CallbacksSaveOrReport) {
  const char *argv[] = {"zor",    "-Wno-foo-bar", "-fzap-it",
                        "-quiet", "-frtti",       nullptr};
  opt_decoded *decoded = nullptr;
  unsigned count = 0;
  opt_decode_argv(5, argv, OPT_CLASS_DRIVER, &decoded, &count);
  // This must hold before decoded[1] to decoded[4] are used; entry 0 belongs to the program name.
  ASSERT_EQ(count, 5u);
  EXPECT_FALSE(driver_unknown_option_callback(&decoded[1]));
  EXPECT_FALSE(driver_unknown_option_callback(&decoded[2]));
  testing::internal::CaptureStderr();
  driver_wrong_language_callback(&decoded[3], 0); // rejected by the driver
  driver_wrong_language_callback(&decoded[4], 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("unrecognized command line option '-quiet'"),
            std::string::npos)
      << err;
  // Two unknown options and -frtti are saved, while -quiet is reported and adds no switch. The
  // unknown -Wno- form is saved as known, the unknown -f one is not.
  ASSERT_EQ(session().work.switch_count, 3);
  EXPECT_STREQ(session().work.switches[0].text, "Wno-foo-bar");
  EXPECT_EQ(session().work.switches[0].known, 1);
  EXPECT_STREQ(session().work.switches[1].text, "fzap-it");
  EXPECT_EQ(session().work.switches[1].known, 0);
  EXPECT_STREQ(session().work.switches[2].text, "frtti");
  EXPECT_EQ(session().work.switches[2].known, 1);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(session().work.switches[i].validated, 0);
  // The decoder allocates the array and the caller has to free it.
  std::free(decoded);
}

} // namespace
