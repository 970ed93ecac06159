// Optimisation-level defaults and the help printer: the level rules for
// -O0 to -O3, -Os, -Ofast and -Og with the parameters they adjust, and
// golden help output at a fixed number of columns.
#include "options/opts-help.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/location.h"
#include "options/options.h"
#include "options/opts-common.h"
#include "options/params.h"
#include "options/tests/options-fixture.h"
#include "tests/support/names.h"

namespace {

// Fixture for the level pass. It runs a command line through the option handlers and then through
// the level defaults, so a test can look at the combined result in `values` and `marks`.
class Levels : public OptionsFixture {
protected:
  // Decodes the words, applies them (so explicit settings exist), then the
  // level defaults; returns standard error.
  std::string levels(const std::vector<const char *> &words) {
    std::string err = apply(words);
    // Slot 0 stands for the program name, so the real words start at index 1. The words are
    // decoded a second time because apply hands back just its error text, while the level pass
    // needs the decoded array itself.
    std::vector<const char *> argv{"zor"};
    argv.insert(argv.end(), words.begin(), words.end());
    opt_decoded *decoded;
    unsigned count;
    opt_decode_argv(static_cast<unsigned>(argv.size()), argv.data(), C_MASK,
                    &decoded, &count);
    // Capturing starts after the decode, so this text comes from the level pass alone and is
    // appended to what apply already returned.
    testing::internal::CaptureStderr();
    opt_values_apply_levels(&values, &marks, decoded, count, 0, C_MASK,
                            &front_end_handlers, diag_global);
    err += testing::internal::GetCapturedStderr();
    // The decoder leaves ownership of the array to the caller, who releases it with free.
    std::free(decoded);
    return err;
  }
  // Returns the stored integer and not a yes or no, so a test can tell 0, 1 and other stored
  // values apart.
  int on(std::size_t index) { return opt_int(&values, index); }
  int param(std::size_t index) { return values.param_values[index]; }
};

// A command line and the four level fields expected after it. Naming all four in each row also
// catches a flag left over from an earlier level option.
struct level_case {
  std::vector<const char *> words;
  int level, size, fast, debug;
};

class LevelSettings : public Levels,
                      public testing::WithParamInterface<level_case> {};

// The empty error text matters as much as the fields: even -O999 has to pass without a message.
TEST_P(LevelSettings, LastLevelOptionWins) {
  const level_case &c = GetParam();
  EXPECT_EQ(levels(c.words), "");
  EXPECT_EQ(values.optimize, c.level);
  EXPECT_EQ(values.optimize_size, c.size);
  EXPECT_EQ(values.optimize_fast, c.fast);
  EXPECT_EQ(values.optimize_debug, c.debug);
}

// A bare -O counts as level 1, -Os and -Ofast bring levels 2 and 3 with them, and -Og brings level
// 1. For {"-O3", "-Os"} the result is level 2 with size 1, not level 3; for {"-Os", "-O1"} the
// size flag has to fall back to 0. A number that is too large is held at 255, as -O999 shows.
INSTANTIATE_TEST_SUITE_P(Options, LevelSettings,
                         testing::Values(level_case{{}, 0, 0, 0, 0},
                                         level_case{{"-O"}, 1, 0, 0, 0},
                                         level_case{{"-O", "-O0"}, 0, 0, 0, 0},
                                         level_case{{"-O2"}, 2, 0, 0, 0},
                                         level_case{{"-O3", "-Os"}, 2, 1, 0, 0},
                                         level_case{{"-Os", "-O1"}, 1, 0, 0, 0},
                                         level_case{{"-Ofast"}, 3, 0, 1, 0},
                                         level_case{{"-Og"}, 1, 0, 0, 1},
                                         level_case{{"-O999"}, 255, 0, 0, 0}),
                         [](const testing::TestParamInfo<level_case> &info) {
                           // gtest needs a distinct name for each row, and the word lists differ
                           // from row to row.
                           return zor_test::words_name(info.param.words);
                         });

// Pins the shape of the defaults table, which ends at a row whose level_kind is 0. The counts per
// kind add up to the total: 25 + 4 + 31 + 2 + 8 + 1 + 1 = 72. Adding or moving a row therefore
// means changing both expectations together.
TEST(LevelTable, RowsByKind) {
  std::map<int, int> kinds;
  std::size_t rows = 0;
  for (const opt_level_default_row *r = opt_level_defaults; r->level_kind;
       r++, rows++) {
    // operator[] starts a new kind at 0, so a kind that is not expected shows up as an extra key
    // and fails the map comparison.
    kinds[r->level_kind]++;
    EXPECT_EQ(r->arg, nullptr);
    // With value 1 in each row, switching a row off means storing 0, which the level-zero test
    // below relies on.
    EXPECT_EQ(r->value, 1);
  }
  EXPECT_EQ(rows, 72u);
  EXPECT_EQ(kinds,
            (std::map<int, int>{
                {3, 25}, {5, 4}, {6, 31}, {7, 2}, {8, 8}, {9, 1}, {11, 1}}));
  // Index 71 is the last of the 72 rows, just before the end marker, so these two checks fix both
  // ends of the table.
  EXPECT_EQ(opt_level_defaults[0].index, OPT_fdefer_pop);
  EXPECT_EQ(opt_level_defaults[71].index, OPT_ffast_math);
}

// The bad word comes last, yet the level stays at 2 from -O2. The words pass through both apply
// and the level pass, and the error must still be counted once.
TEST_F(Levels, BadLevelIsAnErrorAndChangesNothing) {
  EXPECT_EQ(levels({"-O2", "-Ofoo"}), "zor: error: argument to '-O' should be "
                                      "a non-negative integer, 'g', 's' or "
                                      "'fast'\n");
  EXPECT_EQ(values.optimize, 2);
  EXPECT_EQ(errors(), 1);
}

// A mark means that the user chose the setting. Were the level pass to mark what it changes, its
// own defaults would look like explicit choices afterwards.
TEST_F(Levels, LevelZeroTurnsNegatableRowsOffWithoutMarkingThem) {
  EXPECT_EQ(levels({}), "");
  for (const opt_level_default_row *r = opt_level_defaults; r->level_kind;
       r++) {
    EXPECT_EQ(on(r->index), 0) << opt_table[r->index].text;
    EXPECT_EQ(opt_int(&marks, r->index), 0) << opt_table[r->index].text;
  }
  EXPECT_EQ(on(OPT_fomit_frame_pointer), 0);
  // The parameters below level 2.
  EXPECT_EQ(param(PARAM_MAX_FIELDS_FOR_FIELD_SENSITIVE), 0);
  // This parameter is 1000 here and 10000 from level 2, while the crossjump minimum is 5 at both
  // and drops for -Os, as the parameter test below shows.
  EXPECT_EQ(param(PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP), 1000);
  EXPECT_EQ(param(PARAM_MIN_CROSSJUMP_INSNS), 5);
}

// Which rows each level turns on, one option of each kind.
struct row_case {
  std::vector<const char *> words;
  std::size_t index;
  int expected;
};

class LevelRows : public Levels,
                  public testing::WithParamInterface<row_case> {};

// The text that levels returns is ignored here; the row checks one option field, and the option's
// spelling is added to a failure.
TEST_P(LevelRows, EnabledByKind) {
  const row_case &c = GetParam();
  levels(c.words);
  EXPECT_EQ(on(c.index), c.expected) << opt_table[c.index].text;
}

// The rows work in pairs that differ in one condition. -O1 and -Og are both level 1, but
// -fif-conversion is on for the first and off for the second, so the debug flag decides. -O2 and
// -Os are both level 2, and -fschedule-insns is on just for -O2. -finline-functions is on for -O3
// and for -Os, but not for -O2.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LevelRows,
    testing::Values(row_case{{"-O1"}, OPT_fdefer_pop, 1},
                    row_case{{"-Og"}, OPT_fdefer_pop, 1},
                    row_case{{"-Og"}, OPT_fif_conversion, 0},
                    row_case{{"-O1"}, OPT_fif_conversion, 1},
                    row_case{{"-O1"}, OPT_fgcse, 0},
                    row_case{{"-O2"}, OPT_fgcse, 1},
                    row_case{{"-Os"}, OPT_fgcse, 1},
                    row_case{{"-O2"}, OPT_fschedule_insns, 1},
                    row_case{{"-Os"}, OPT_fschedule_insns, 0},
                    row_case{{"-O2"}, OPT_finline_functions, 0},
                    row_case{{"-O3"}, OPT_finline_functions, 1},
                    row_case{{"-Os"}, OPT_finline_functions, 1},
                    row_case{{"-O2"}, OPT_ftree_vectorize, 0},
                    row_case{{"-O3"}, OPT_ftree_vectorize, 1},
                    row_case{{"-O3"}, OPT_ffast_math, 0},
                    row_case{{"-O1"}, OPT_fomit_frame_pointer, 1},
                    row_case{{"-Og"}, OPT_finline_functions_called_once, 0},
                    // -Ofast applies -ffast-math through the common handler.
                    row_case{{"-Ofast"}, OPT_ffast_math, 1},
                    row_case{{"-Ofast"}, OPT_fmath_errno, 0},
                    row_case{{"-Ofast"}, OPT_funsafe_math_optimizations, 1}),
    [](const testing::TestParamInfo<row_case> &info) {
      // The same words occur in several rows, so the option's text is added to keep the names
      // distinct.
      return zor_test::words_name(info.param.words) + "_" +
             zor_test::test_name(opt_table[info.param.index].text);
    });

TEST_F(Levels, ParametersFollowTheLevelUnlessSetExplicitly) {
  // Level 2 raises the first two parameters from 0 to 100 and from 1000 to 10000, and leaves the
  // third at 5.
  levels({"-O2"});
  EXPECT_EQ(param(PARAM_MAX_FIELDS_FOR_FIELD_SENSITIVE), 100);
  EXPECT_EQ(param(PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP), 10000);
  EXPECT_EQ(param(PARAM_MIN_CROSSJUMP_INSNS), 5);

  // Starts again from fresh records; otherwise the -O2 values would still be there and could hide
  // a wrong result for -Os.
  options_test_init_records(&values, &marks);
  levels({"-Os", "--param", "max-fields-for-field-sensitive=7"});
  // -Os is level 2 and would give 100, but the explicit 7 stays.
  EXPECT_EQ(param(PARAM_MAX_FIELDS_FOR_FIELD_SENSITIVE), 7);
  EXPECT_EQ(param(PARAM_MIN_CROSSJUMP_INSNS), 1);
  // The level pass changed this parameter from 5 to 1 without marking it, since the user did not
  // name it.
  EXPECT_EQ(marks.param_values[PARAM_MIN_CROSSJUMP_INSNS], 0);
}

TEST_F(Levels, ImpliedOptionsChainThroughTheHandlers) {
  // -O3 -> -fipa-cp-clone and friends are set without explicit marks, and
  // the common handler runs for each (-ffast-math is off, so math-errno is
  // back on after -Ofast is overridden).
  levels({"-Ofast", "-O3"});
  EXPECT_EQ(on(OPT_ffast_math), 0);
  EXPECT_EQ(on(OPT_fmath_errno), 1);
  EXPECT_EQ(opt_int(&marks, OPT_ffast_math), 0);
}

using LevelsDeath = Levels;

// Each case runs in a child process, so the parent's records stay as they were for the next one.
// An internal error exits with status 4 and names the function and source file, which the pattern
// looks for on standard error.
TEST_F(LevelsDeath, InconsistentSettingsAreInternalErrors) {
  // An ordinary row, so the first four cases can fail just for their level and flags, not for the
  // row.
  const opt_level_default_row row{OPT_LEVELS_ALL, OPT_fgcse, nullptr, 1};
  const opt_level_default_row end{OPT_LEVELS_NONE, OPT_fgcse, nullptr, 1};
  // Kind 12 lies above 11, the highest kind the table uses, and has to be refused in the same way
  // as the end marker.
  const opt_level_default_row beyond{12, OPT_fgcse, nullptr, 1};
  struct {
    const opt_level_default_row *row;
    int level;
    bool size, fast, debug;
  } cases[] = {
      {&row, 3, true, false, false},  // size needs level 2
      {&row, 2, false, true, false},  // fast needs level 3
      {&row, 2, false, false, true},  // debug needs level 1
      {&row, 2, true, false, true},   // size and debug together
      {&end, 1, false, false, false}, // kind 0 is no row
      {&beyond, 1, false, false, false},
  };
  for (auto &c : cases)
    EXPECT_EXIT(maybe_default_option(&values, &marks, c.row, c.level, c.size,
                                     c.fast, c.debug, C_MASK,
                                     &front_end_handlers, 0, diag_global),
                testing::ExitedWithCode(4),
                "in maybe_default_option, at options/opts-help.cc");
}

// ---- Help printer -----------------------------------------------------------

// "  ITEM" padded to the 27-column left column, a blank, the text.
std::string line(const std::string &item, const std::string &text) {
  // The left part takes 2 + 27 + 1 = 30 columns, so an output of 40 columns leaves 10 for the
  // text.
  std::string padded = item;
  // A longer item is not cut; it pushes its text to the right, as the wide item below does.
  if (padded.size() < 27)
    padded.append(27 - padded.size(), ' ');
  return "  " + padded + " " + text + "\n";
}

// Runs the wrapper with standard output captured, so its lines can be compared with those built by
// line.
std::string wrapped(const char *help, const char *item, unsigned columns) {
  testing::internal::CaptureStdout();
  opt_help_wrap_line(help, item, std::strlen(item), columns);
  return testing::internal::GetCapturedStdout();
}

TEST(HelpWrap, CutsAtBlanksAndAfterHyphensAndSlashes) {
  // The room is 40 - 30 = 10. "aaa bbb" takes 7 characters, and "ccc-" would bring it to 12, so
  // the text is cut at the blank before it. A blank at a cut is dropped.
  EXPECT_EQ(wrapped("aaa bbb ccc-ddd eee/fff", "-x", 40),
            line("-x", "aaa bbb") + line("", "ccc-ddd") + line("", "eee/fff"));
  // "xxxxxxxxx-" is exactly 10 characters and fits. The hyphen stays at the end of its line,
  // unlike a blank.
  EXPECT_EQ(wrapped("xxxxxxxxx-yyyyyyyy zz", "-x", 40),
            line("-x", "xxxxxxxxx-") + line("", "yyyyyyyy") + line("", "zz"));
  // A hyphen after a blank or before one is no cut.
  EXPECT_EQ(wrapped("aaaaaaa -bbbbbbbbbbbbb", "-x", 40),
            line("-x", "aaaaaaa") + line("", "-bbbbbbbbbbbbb"));
  // No cut at all: the whole text on one line.
  EXPECT_EQ(wrapped("abcdefghijklmnopqrstuvwxyz", "-x", 40),
            line("-x", "abcdefghijklmnopqrstuvwxyz"));
  // Short help, and empty help: one line each.
  EXPECT_EQ(wrapped("short", "-x", 80), line("-x", "short"));
  EXPECT_EQ(wrapped("", "-x", 80), line("-x", ""));
}

TEST(HelpWrap, WideItemsNarrowTheRoomAndTinyColumnsStillEnd) {
  const char *item = "-an-option-name-of-thirty-chars"; // 31 characters
  // The item is wider than 27, so the first line has room for 40 - 31 - 3 = 6 characters: "one"
  // fits, "one two" needs 7. The next line has the usual room of 10 again and takes the 9
  // characters of "two three".
  EXPECT_EQ(wrapped("one two three", item, 40),
            std::string("  ") + item + " one\n" + line("", "two three"));
  // Fewer columns than the left column: room 0, one word per line.
  EXPECT_EQ(wrapped("a b c", "-x", 10),
            line("-x", "a") + line("", "b") + line("", "c"));
}

// Fixture that fixes the output width at 60 columns, which leaves 30 for the text, so the golden
// output does not depend on the terminal.
class Help : public OptionsFixture {
protected:
  void SetUp() override {
    OptionsFixture::SetUp();
    // The last argument makes setenv replace a value that is already in the environment.
    setenv("COLUMNS", "60", 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("COLUMNS");
    OptionsFixture::TearDown();
  }
  // Prints one section from the current `values` and returns it. What is listed depends on the
  // flag masks, and the states shown depend on what the test applied before the call.
  std::string help(std::uint32_t include, std::uint32_t exclude,
                   std::uint32_t any = 0) {
    testing::internal::CaptureStdout();
    print_specific_help(include, exclude, any, &values, C_MASK);
    return testing::internal::GetCapturedStdout();
  }
};

// Compares the start and the end of the section, not the parameters between them. The last entry
// shows the limit: "Maximum number of nested" has 24 characters, and " calls" would make exactly
// 30, the whole room, so that word moves to the next line.
TEST_F(Help, ParamsSectionAtSixtyColumns) {
  std::string out = help(OPT_CLASS_PARAMS, 0);
  std::string head =
      "The --param option recognizes the following as parameters:\n" +
      line("predictable-branch-outcome", "Maximal estimated outcome of") +
      line("", "branch considered predictable") +
      line("inline-min-speedup", "The minimal estimated speedup") +
      line("", "allowing inliner to ignore") +
      line("", "inline-insns-single and") + line("", "inline-insns-auto") +
      line("max-inline-insns-single", "The maximum number of") +
      line("", "instructions in a single") +
      line("", "function eligible for inlining");
  EXPECT_EQ(out.substr(0, head.size()), head);
  // A word that ends exactly at the room is not taken: the scan stops
  // when it reaches the room with a cut already found.
  std::string tail =
      line("uninit-control-dep-attempts", "Maximum number of nested") +
      line("", "calls to search for control") +
      line("", "dependencies during") + line("", "uninitialized variable") +
      line("", "analysis") + "\n";
  // Stops the test if the output is too short; the unsigned subtraction in the next line would
  // wrap and make substr throw.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  // The printer stores the width it took from COLUMNS in the record.
  EXPECT_EQ(values.help_columns, 60);
}

TEST_F(Help, TargetJoinedSectionShowsStatesAndEnumerations) {
  std::string out = help(OPT_CLASS_TARGET | OPT_JOINED, OPT_SEPARATE);
  // Options that take an argument show their current state after two tabs in place of a help text.
  // The 30-character name -mprioritize-restricted-insns= runs past the left column and gets one
  // tab. The lists of valid arguments follow the options and are wrapped to the same 60 columns.
  const std::string expected =
      "The following options are target specific:\n" +
      line("-malign-", "\t\tpower") +
      line("-mblock-move-inline-limit=", "\t\t0") + line("-mcall-", "\t\t") +
      line("-mcmodel=", "\t\tsmall") + line("-mcpu=", "\t\t[default]") +
      line("-mdebug=", "\t\t") + line("-mfloat-gprs=", "\t\tno") +
      line("-mfpu=", "\t\tnone") + line("-minsert-sched-nops=", "\t\t") +
      line("-mlong-double-", "\t\t0") +
      line("-mprioritize-restricted-insns=", "\t0") + line("-mrecip=", "\t\t") +
      line("-msched-costly-dep=", "\t\t") + line("-msdata=", "\t\t") +
      line("-mtls-size=", "\t\t32") + line("-mtraceback=", "\t\t[default]") +
      line("-mtune=", "\t\t[default]") + line("-mveclibabi=", "\t\t") + "\n" +
      "  Valid arguments to -malign-:\n    natural power\n\n"
      "  Known code models (for use with the -mcmodel= option):\n    large "
      "medium small\n\n"
      "  Known CPUs (for use with the -mcpu= and -mtune= options):\n"
      "    401 403 405 405fp 440 440fp 464 464fp 476 476fp 505 601\n"
      "    602 603 603e 604 604e 620 630 740 7400 7450 750 801 821\n"
      "    823 8540 8548 860 970 G3 G4 G5 a2 cell e300c2 e300c3\n"
      "    e500mc e500mc64 e5500 e6500 ec603e native power3 power4\n"
      "    power5 power5+ power6 power6x power7 power8 powerpc\n"
      "    powerpc64 powerpc64le rs64 titan\n\n"
      "  Valid arguments to -mfloat-gprs=:\n    double no single yes\n\n";
  EXPECT_EQ(out, expected);
  // Listed once: a second request finds them printed.
  EXPECT_EQ(help(OPT_CLASS_TARGET | OPT_JOINED, OPT_SEPARATE),
            "The following options are target specific:\n"
            " All options with the desired characteristics have already been "
            "displayed\n\n");
}

TEST_F(Help, StatesFollowTheRecord) {
  apply({"-mcpu=power7", "-mtls-size=64", "-mrecip=div",
         "-mblock-move-inline-limit=255"});
  std::string out = help(OPT_CLASS_TARGET | OPT_JOINED, OPT_SEPARATE);
  EXPECT_NE(out.find(line("-mcpu=", "\t\tpower7")), std::string::npos) << out;
  EXPECT_NE(out.find(line("-mtls-size=", "\t\t64")), std::string::npos);
  EXPECT_NE(out.find(line("-mrecip=", "\t\tdiv")), std::string::npos);
  // The limit given as 255 is shown in hexadecimal, whereas the 64 of -mtls-size= appears as
  // typed.
  EXPECT_NE(out.find(line("-mblock-move-inline-limit=", "\t\t0xff")),
            std::string::npos);
}

TEST_F(Help, EnabledAndDisabledForOptionsWithoutArguments) {
  apply({"-mhtm", "-mno-vsx"});
  std::string out =
      help(OPT_CLASS_TARGET, OPT_JOINED | OPT_SEPARATE | OPT_UNDOCUMENTED);
  EXPECT_NE(out.find(line("-mhtm", "\t\t[enabled]")), std::string::npos) << out;
  EXPECT_NE(out.find(line("-mvsx", "\t\t[disabled]")), std::string::npos);
  // Nobody typed -m64: the state comes from the record, so defaults are shown as well. In the same
  // way -mno-vsx appears under its positive name as disabled.
  EXPECT_NE(out.find(line("-m64", "\t\t[enabled]")), std::string::npos);
  EXPECT_EQ(out.find("-mabi=d32"), std::string::npos); // undocumented, excluded
}

TEST_F(Help, QuietShowsTheHelpTexts) {
  apply({"-quiet"});
  std::string out = help(OPT_CLASS_COMMON, OPT_UNDOCUMENTED);
  EXPECT_NE(out.find(line("--help=<class>", "Display descriptions of a") +
                     line("", "specific class of options. ")),
            std::string::npos)
      << out;
  // States are introduced by tabs, so output without one shows that -quiet put the help texts in
  // their place.
  EXPECT_EQ(out.find("\t"), std::string::npos);
}

TEST_F(Help, NothingFound) {
  EXPECT_EQ(help(OPT_CLASS_TARGET | OPT_CLASS_WARNING, 0),
            "The following options are target specific:\n"
            " No options with the desired characteristics were found\n\n");
  // Excluding the other languages asks for options that belong to AdaPLIM alone. That gives the
  // "just the language" heading and the hint to use --help=AdaPLIM, instead of the plain message
  // above.
  EXPECT_EQ(help(OPT_LANG_ADAPLIM, OPT_LANG_ALL_MASK & ~OPT_LANG_ADAPLIM),
            "The following options are specific to just the language AdaPLIM:\n"
            " None found.  Use --help=AdaPLIM to show *all* the options "
            "supported by the "
            "AdaPLIM front-end\n\n");
}

TEST_F(Help, HeadingsWithoutANamedClass) {
  // The listing under each heading is not of interest here, so it is cut off at the first newline.
  auto first_line = [](const std::string &s) {
    return s.substr(0, s.find('\n'));
  };
  EXPECT_EQ(first_line(help(0, 0, OPT_LANG_GO)),
            "The following options are language-related:");
  EXPECT_EQ(first_line(help(OPT_UNDOCUMENTED, 0)),
            "The following options are not documented:");
  EXPECT_EQ(first_line(help(OPT_SEPARATE, 0)),
            "The following options take separate arguments:");
  EXPECT_EQ(first_line(help(OPT_JOINED, 0)),
            "The following options take joined arguments:");
  EXPECT_EQ(first_line(help(OPT_LANG_GO, 0)),
            "The following options are supported by the language Go:");
  // The last named bit decides: a language before common.
  EXPECT_EQ(first_line(help(OPT_LANG_C | OPT_CLASS_COMMON, 0)),
            "The following options are language-independent:");
}

// A width of zero, a negative one, text that is no number and an unset variable all fall back to
// 80.
TEST_F(Help, ColumnsFromTheEnvironment) {
  struct {
    const char *columns;
    int expected;
  } cases[] = {{"132", 132}, {"0", 80}, {"abc", 80}, {"-5", 80}, {nullptr, 80}};
  for (auto &c : cases) {
    if (c.columns)
      setenv("COLUMNS", c.columns, 1);
    else
      unsetenv("COLUMNS");
    // Clears the width stored by the previous case, so the number checked below comes from this
    // call.
    values.help_columns = 0;
    help(OPT_CLASS_TARGET | OPT_SEPARATE, 0);
    EXPECT_EQ(values.help_columns, c.expected)
        << (c.columns ? c.columns : "unset");
  }
}

using HelpDeath = Help;
// The driver class has no heading of its own, so asking for it alone is an internal error that
// reports the flag value.
TEST_F(HelpDeath, UnnamedIncludeFlagsAreAnInternalError) {
  EXPECT_EXIT(
      help(OPT_CLASS_DRIVER, 0), testing::ExitedWithCode(4),
      "unrecognized include_flags 0x80000 passed to print_specific_help");
}

} // namespace
