// The option-value records and the common handler: set-up from the
// template, every handler case's effect on the records and the context,
// the exact messages, the helpers and the final pass.
//
// Every row of the table, in each form a user can type, goes through the
// common and target handlers (and the level defaults and the final pass
// afterwards) without an internal error, whatever its argument.
#include "options/opts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "options/opts-help.h"
#include "options/params.h"
#include "options/tests/options-fixture.h"
#include "tests/support/names.h"

namespace {

using Records = OptionsFixture;

// Checks the starting point on which the later tests build: values come from the template and the
// target set-up, and nothing is marked as chosen by the user.
TEST_F(Records, InitStartsFromTheTemplateAndTheTargetDefaults) {
  EXPECT_EQ(opt_isa_flags(&values), 0x7002001);
  EXPECT_EQ(opt_isa_flags(&marks), 0);
  // The three slots are one per kind of use; the StructDebug cases further down show which item of
  // the option changes which slot.
  for (int u = 0; u < 3; u++) {
    EXPECT_EQ(values.struct_debug_ordinary[u], 3);
    EXPECT_EQ(values.struct_debug_generic[u], 3);
  }
  EXPECT_EQ(values.reserved_1, 7);
  EXPECT_EQ(values.reserved_2, 1001);
  EXPECT_EQ(values.reserved_3, 1002);
  // A sample of option fields from the template.
  EXPECT_EQ(opt_int(&values, OPT_fabi_version_), 2);
  EXPECT_EQ(opt_int(&values, OPT_fconstexpr_depth_), 512);
  EXPECT_EQ(opt_int(&values, OPT_Wenum_compare), -1);
  EXPECT_EQ(opt_int(&values, OPT_gdwarf_), 4);
  EXPECT_EQ(opt_int(&values, OPT_fmath_errno), 1);
  // Set-up: plain char unsigned, short enums undecided, section anchors on.
  EXPECT_EQ(opt_int(&values, OPT_fsigned_char), 0);
  EXPECT_EQ(opt_int(&values, OPT_fshort_enums), 2);
  EXPECT_EQ(opt_int(&values, OPT_funwind_tables), 0);
  EXPECT_EQ(opt_int(&values, OPT_fsection_anchors), 1);
  EXPECT_EQ(values.target_flags, 0);
  // Parameter arrays: defaults and no marks.
  ASSERT_NE(values.param_values, nullptr);
  // Both arrays must exist before they are indexed below, so a null pointer ends the test here.
  ASSERT_NE(marks.param_values, nullptr);
  EXPECT_EQ(values.param_values[PARAM_MAX_INLINE_INSNS_SINGLE], 400);
  EXPECT_EQ(marks.param_values[PARAM_MAX_INLINE_INSNS_SINGLE], 0);
  // The explicit record is all zeros apart from its parameter array.
  opt_explicit zero{};
  // Borrows the pointer without owning it. The array's address is the one part of the marks that
  // cannot be zero, so with it copied the two records can be compared byte by byte.
  zero.param_values = marks.param_values;
  EXPECT_EQ(std::memcmp(&zero, &marks, sizeof marks), 0);
  EXPECT_EQ(opt_global_values.target_abi, 0);
}

// ---- Handler cases, table-driven ----------------------------------------

struct handler_case {
  // One command line with the exact messages it must give and an optional look at the records. The
  // driver flag decides whether the words go through apply_driver or through apply.
  const char *name;
  std::vector<const char *> words;
  bool driver;
  std::string err;
  // May be left empty when the message is the whole result. The records arrive as const, so a
  // check that needs opt_int or opt_text first uses the V and M macros below.
  std::function<void(const opt_values &, const opt_explicit &)> check;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in failures
// instead of the bytes of the struct.
void PrintTo(const handler_case &c, std::ostream *os) { *os << c.name; }

class Common : public OptionsFixture,
               public testing::WithParamInterface<handler_case> {};

TEST_P(Common, EffectAndMessages) {
  const handler_case &c = GetParam();
  // Some of the words, such as --version, print to standard output. That text is captured and
  // thrown away so it does not mix with the test log.
  testing::internal::CaptureStdout();
  std::string err = c.driver ? apply_driver(c.words) : apply(c.words);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, c.err);
  // Calling an empty std::function would throw, so cases without a check stop here.
  if (c.check)
    c.check(values, marks);
}

// These macros declare a local `v` or `m` inside a check, because the accessors take pointers to
// non-const records. The fixture's records are not const themselves, and the checks just read
// through the pointers.
#define V opt_values *v = const_cast<opt_values *>(&values)
#define M opt_explicit *m = const_cast<opt_explicit *>(&marks)

// The table is grouped by handler case. A row without a check still verifies something, since the
// error text is compared in full, and an empty text means that no message may appear.
const handler_case handler_cases[] = {
    // The driver mask: only -gsplit-dwarf does something.
    {"DriverHelpDoesNothing",
     {"--help=warnings", "--help", "--target-help", "--version"},
     true,
     "",
     [](const opt_values &values, const opt_explicit &) {
       // The driver leaves these requests alone and does not end the run, in contrast to the same
       // --version outside the driver below.
       EXPECT_EQ(values.exit_after_options, 0);
     }},
    {"DriverSplitDwarf",
     {"-gsplit-dwarf"},
     true,
     "",
     [](const opt_values &values, const opt_explicit &) {
       // The option picks the DWARF format and level 2 without a separate -g on the command line.
       EXPECT_EQ(values.debug_format, DEBUG_FORMAT_DWARF2);
       EXPECT_EQ(values.debug_info_level, 2);
       EXPECT_EQ(values.debug_extensions, 1);
     }},
    {"DriverOutputAndVerbose",
     {"-o", "out.o", "--verbose", "-fcompare-debug=-g0"},
     true,
     "",
     [](const opt_values &values, const opt_explicit &marks) {
       V;
       M;
       EXPECT_STREQ(opt_text(v, OPT_o), "out.o");
       // In the marks, a text option that was given holds an empty string and not its value. The
       // comparison also fails for a null pointer, so it shows that the mark was set.
       EXPECT_STREQ(opt_text(m, OPT_o), "");
       // --verbose is another spelling of -v and lands in the field of that option.
       EXPECT_EQ(opt_int(v, OPT_v), 1);
       EXPECT_STREQ(opt_text(v, OPT_fcompare_debug_), "-g0");
     }},
    {"VersionOutsideTheDriver",
     {"--version"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       EXPECT_EQ(values.exit_after_options, 1);
     }},

    // Debug formats and levels.
    {"DebugLevel3",
     {"-g3"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       EXPECT_EQ(values.debug_info_level, 3);
       // A bare level also selects a format, here DWARF, as no earlier word named one.
       EXPECT_EQ(values.debug_format, DEBUG_FORMAT_DWARF2);
     }},
    {"DebugLevelTooHigh",
     {"-g4"},
     false,
     "zor: error: debug output level 4 is too high\n",
     {}},
    {"DebugLevelUnrecognised",
     {"-gx"},
     false,
     "zor: error: unrecognised debug output level \"x\"\n",
     {}},
    {"DebugFormatConflict",
     {"-gcoff", "-gstabs"},
     false,
     "zor: error: debug format \"stabs\" conflicts with prior selection\n",
     [](const opt_values &values, const opt_explicit &marks) {
       // The error does not keep the first choice: the later format replaces the earlier one in
       // the values and in the marks.
       EXPECT_EQ(values.debug_format, DEBUG_FORMAT_STABS);
       EXPECT_EQ(marks.debug_format, DEBUG_FORMAT_STABS);
     }},
    {"DebugSameFormatTwice",
     {"-gxcoff+", "-gxcoff2"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       EXPECT_EQ(values.debug_format, DEBUG_FORMAT_XCOFF);
       // Naming the same format again is no conflict, and the second word decides. The extensions
       // that -gxcoff+ turned on are off again, and the level is the 2 from -gxcoff2.
       EXPECT_EQ(values.debug_extensions, 0);
       EXPECT_EQ(values.debug_info_level, 2);
     }},
    {"DebugHylExtensions",
     {"-ghyl1"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       // This format turns the extensions on without a plus sign in the word, while the digit
       // still sets the level.
       EXPECT_EQ(values.debug_extensions, 1);
       EXPECT_EQ(values.debug_info_level, 1);
     }},
    {"DwarfVersion",
     {"-gdwarf-3"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // The number after the hyphen is the DWARF version and not a debug level. The format is
       // selected along with it.
       EXPECT_EQ(opt_int(v, OPT_gdwarf_), 3);
       EXPECT_EQ(values.debug_format, DEBUG_FORMAT_DWARF2);
     }},
    {"DwarfVersionUnsupported",
     {"-gdwarf-5"},
     false,
     "zor: error: dwarf version 5 is not supported\n",
     {}},

    // --param.
    {"ParamSet",
     {"--param", "max-unrolled-insns=5"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &marks) {
       EXPECT_EQ(values.param_values[PARAM_MAX_UNROLLED_INSNS], 5);
       // The mark records an explicit choice, which later default passes must respect.
       EXPECT_EQ(marks.param_values[PARAM_MAX_UNROLLED_INSNS], 1);
     }},
    {"ParamBadValue",
     {"--param", "max-inline-insns-auto=abc"},
     false,
     "zor: error: invalid --param value 'abc'\n",
     [](const opt_values &values, const opt_explicit &) {
       // A value that is no number is reported, and the parameter keeps its default of 40.
       EXPECT_EQ(values.param_values[PARAM_MAX_INLINE_INSNS_AUTO], 40);
     }},
    {"ParamNoEquals",
     {"--param=max-unrolled-insns"},
     false,
     "zor: error: max-unrolled-insns: --param arguments should be of the form "
     "NAME=VALUE\n",
     {}},
    {"ParamUnknown",
     {"--param", "nope=1"},
     false,
     "zor: error: invalid parameter 'nope'\n",
     {}},
    {"InlineLimitHalves",
     {"-finline-limit=101"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &marks) {
       // The limit is halved by integer division, 101 / 2 = 50, and the result goes to both
       // inlining parameters.
       EXPECT_EQ(values.param_values[PARAM_MAX_INLINE_INSNS_SINGLE], 50);
       EXPECT_EQ(values.param_values[PARAM_MAX_INLINE_INSNS_AUTO], 50);
       // The option counts as an explicit setting of the parameter, although the user did not
       // write its name.
       EXPECT_EQ(marks.param_values[PARAM_MAX_INLINE_INSNS_AUTO], 1);
     }},

    // Structure packing.
    {"PackStruct16",
     {"-fpack-struct=16"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       // 16 is accepted, while the two cases below refuse 3, which is no power of two, and 32,
       // which is one but too large.
       EXPECT_EQ(values.initial_max_field_align, 16);
     }},
    {"PackStruct3",
     {"-fpack-struct=3"},
     false,
     "zor: error: structure alignment must be a small power of two, not 3\n",
     [](const opt_values &values, const opt_explicit &) {
       // A refused value leaves the field at 0.
       EXPECT_EQ(values.initial_max_field_align, 0);
     }},
    {"PackStruct32",
     {"-fpack-struct=32"},
     false,
     "zor: error: structure alignment must be a small power of two, not 32\n",
     {}},

    // Auxiliary names.
    {"AuxbaseStrip",
     {"-auxbase-strip", "dir/file.c"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // The ending is removed and the directory is kept. The result is stored in the field of
       // -auxbase, not in a field of the stripping option.
       EXPECT_STREQ(opt_text(v, OPT_auxbase), "dir/file");
     }},
    {"AuxbaseStripLongEnding",
     {"-auxbase-strip", "x.abcde"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // An ending of five letters is too long to count as one, so the name stays whole. The
       // StripDotEnding test below covers the limit.
       EXPECT_STREQ(opt_text(v, OPT_auxbase), "x.abcde");
     }},
    {"AuxInfo",
     {"-aux-info", "protos.h"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       // The file name is not checked here, just the flag that the option raises beside storing
       // it.
       EXPECT_EQ(values.gen_aux_info, 1);
     }},

    // -d letters.
    {"DumpLetters",
     {"-dAapxDIMNU"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       EXPECT_EQ(values.debug_asm, 1);
       EXPECT_EQ(values.dump_all_passed, 1);
       EXPECT_EQ(values.print_asm_name, 1);
       // One word carries several letters, and each is handled by itself without a warning. This
       // flag stays 0 because P is not among them; the next case shows P turning it on.
       EXPECT_EQ(values.dump_rtl_in_asm, 0);
       EXPECT_EQ(values.rtl_dump_and_exit, 1);
     }},
    {"DumpLetterP",
     {"-dP"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       EXPECT_EQ(values.dump_rtl_in_asm, 1);
       // P includes the effect on assembler names as well as its own.
       EXPECT_EQ(values.print_asm_name, 1);
     }},
    {"DumpLetterUnknown",
     {"-dQz"},
     false,
     "zor: warning: unrecognized zor debugging option: Q\n"
     "zor: warning: unrecognized zor debugging option: z\n",
     {}},

    // Warnings as errors.
    {"WerrorEqualsUnknown",
     {"-Werror=foo"},
     false,
     "zor: error: -Werror=foo: no option -Wfoo\n",
     {}},
    {"WerrorEqualsTurnsTheWarningOn",
     {"-Werror=unused-variable"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &marks) {
       V;
       M;
       EXPECT_EQ(opt_int(v, OPT_Wunused_variable), 1);
       // The warning is switched on as a consequence of -Werror=, not by its own name, so its mark
       // stays 0.
       EXPECT_EQ(opt_int(m, OPT_Wunused_variable), 0);
       // The change applies to this option's entry in the context, so other warnings keep their
       // kind.
       EXPECT_EQ(diag_global->option_kinds[OPT_Wunused_variable], DIAG_ERROR);
     }},
    {"WnoErrorEqualsLeavesTheWarning",
     {"-Wno-error=unused-variable"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // The negative form sets the kind back to a warning but does not switch the warning itself
       // on.
       EXPECT_EQ(opt_int(v, OPT_Wunused_variable), 0);
       EXPECT_EQ(diag_global->option_kinds[OPT_Wunused_variable], DIAG_WARNING);
     }},
    {"PedanticErrors",
     {"-pedantic-errors"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       EXPECT_TRUE(diag_global->pedantic_errors);
       EXPECT_EQ(opt_int(v, OPT_Wpedantic), 1);
       // The option has three effects: the context flag, the -Wpedantic warning itself, and the
       // error kind for messages issued under it.
       EXPECT_EQ(diag_global->option_kinds[OPT_Wpedantic], DIAG_ERROR);
     }},

    // Settings of the diagnostic context.
    {"ContextSettings",
     {"-Werror", "-Wfatal-errors", "-Wsystem-headers",
      "-fdiagnostics-show-caret", "-fno-diagnostics-show-option",
      "-fshow-column", "-fmax-errors=5",
      "-fdiagnostics-show-location=every-line", "-w"},
     false,
     "",
     [](const opt_values &, const opt_explicit &) {
       // These options act on the diagnostic context and not on the value records, so the check
       // reads the global context. Besides the switches there is one negative form,
       // -fno-diagnostics-show-option, and two options with arguments: a number and a named prefix
       // rule.
       const diag_context *dc = diag_global;
       EXPECT_TRUE(dc->werror);
       EXPECT_TRUE(dc->fatal_errors);
       EXPECT_TRUE(dc->warn_system_headers);
       EXPECT_TRUE(dc->show_caret);
       EXPECT_FALSE(dc->show_option);
       EXPECT_TRUE(dc->show_column);
       EXPECT_EQ(dc->max_errors, 5u);
       EXPECT_EQ(dc->printer->prefix_rule, PRINTER_PREFIX_EVERY_LINE);
       EXPECT_TRUE(dc->inhibit_warnings);
     }},
    {"MessageLength",
     {"-fmessage-length=60"},
     false,
     "",
     [](const opt_values &, const opt_explicit &) {
       // The length goes to the printer that belongs to the context, where it limits the line
       // width.
       EXPECT_EQ(diag_global->printer->line_cutoff, 60);
     }},

    // Size warnings.
    {"SizeWarnings",
     {"-Wframe-larger-than=100", "-Wlarger-than=10", "-Wstack-usage=5"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // The first two options each store a size and raise a flag of their own. -Wstack-usage=
       // keeps its 5 in its option field instead, and turns on the collection of stack usage
       // information.
       EXPECT_EQ(values.frame_larger_than_size, 100);
       EXPECT_EQ(values.warn_frame_larger_than, 1);
       EXPECT_EQ(values.larger_than_size, 10);
       EXPECT_EQ(values.warn_larger_than, 1);
       EXPECT_EQ(values.stack_usage_info, 1);
       EXPECT_EQ(opt_int(v, OPT_Wstack_usage_), 5);
     }},
    {"StrictAliasingAndOverflowLevels",
     {"-Wstrict-aliasing", "-Wstrict-overflow"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // The forms without a number stand for a level: 3 for aliasing and 2 for overflow. They
       // write to the field of the form that takes a number.
       EXPECT_EQ(opt_int(v, OPT_Wstrict_aliasing_), 3);
       EXPECT_EQ(opt_int(v, OPT_Wstrict_overflow_), 2);
     }},
    {"StrictAliasingOff",
     {"-Wstrict-aliasing", "-Wno-strict-aliasing", "-Wno-strict-overflow"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // The negative form sets the level to 0, so the level left by a positive word before it
       // does not survive.
       EXPECT_EQ(opt_int(v, OPT_Wstrict_aliasing_), 0);
       EXPECT_EQ(opt_int(v, OPT_Wstrict_overflow_), 0);
     }},

    // Floating-point groups.
    {"FastMath",
     {"-ffast-math"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // The option works as a group. It turns on the unsafe, associative, reciprocal, finite-only
       // and limited-range settings, and turns off trapping, signed zeros, errno, signaling NaNs
       // and rounding math.
       EXPECT_EQ(opt_int(v, OPT_funsafe_math_optimizations), 1);
       EXPECT_EQ(opt_int(v, OPT_ftrapping_math), 0);
       EXPECT_EQ(opt_int(v, OPT_fsigned_zeros), 0);
       EXPECT_EQ(opt_int(v, OPT_fassociative_math), 1);
       EXPECT_EQ(opt_int(v, OPT_freciprocal_math), 1);
       EXPECT_EQ(opt_int(v, OPT_ffinite_math_only), 1);
       EXPECT_EQ(opt_int(v, OPT_fmath_errno), 0);
       EXPECT_EQ(opt_int(v, OPT_fsignaling_nans), 0);
       EXPECT_EQ(opt_int(v, OPT_frounding_math), 0);
       EXPECT_EQ(opt_int(v, OPT_fcx_limited_range), 1);
       // The helper reads the record and reaches the same answer from the individual settings.
       EXPECT_TRUE(opt_values_fast_math_on(&values));
     }},
    {"ExcludeFileList",
     {"-finstrument-functions-exclude-file-list=a\\,b,c"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       vec_header *h = values.instrument_exclude_files;
       ASSERT_NE(h, nullptr);
       // The argument text is a\,b,c: the escaped comma belongs to the first element, so there are
       // two elements and not three. The count is asserted before the elements are indexed.
       ASSERT_EQ(h->used, 2u);
       auto *e = static_cast<const char **>(vec_elements(h));
       EXPECT_STREQ(e[0], "a,b");
       EXPECT_STREQ(e[1], "c");
       // The file list and the function list are separate vectors, and one that was not used stays
       // null.
       EXPECT_EQ(values.instrument_exclude_functions, nullptr);
     }},
    {"ExcludeFunctionListKeepsInnerEmptyElements",
     {"-finstrument-functions-exclude-function-list=f,,g,",
      "-finstrument-functions-exclude-function-list=h"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       vec_header *h = values.instrument_exclude_functions;
       ASSERT_NE(h, nullptr);
       // "f,,g," gives f, an empty element and g, while the comma at the end adds nothing. The
       // second word appends to the same vector, so the count is 3 + 1 = 4.
       ASSERT_EQ(h->used, 4u);
       auto *e = static_cast<const char **>(vec_elements(h));
       EXPECT_STREQ(e[0], "f");
       EXPECT_STREQ(e[1], "");
       EXPECT_STREQ(e[2], "g");
       EXPECT_STREQ(e[3], "h");
     }},
    {"ProfileGenerateDir",
     {"-fno-profile-arcs", "-fprofile-generate=pdir"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // The argument goes into the field of -fprofile-dir=, so both options share one place for
       // the directory.
       EXPECT_STREQ(opt_text(v, OPT_fprofile_dir_), "pdir");
       EXPECT_EQ(opt_int(v, OPT_fprofile_arcs), 0); // explicitly off
       // The remaining settings of the group are still turned on; one explicit negative does not
       // stop the others.
       EXPECT_EQ(opt_int(v, OPT_fprofile_values), 1);
       EXPECT_EQ(opt_int(v, OPT_finline_functions), 1);
     }},
    {"ProfileUseDir",
     {"-fprofile-use=udir"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       EXPECT_STREQ(opt_text(v, OPT_fprofile_dir_), "udir");
       EXPECT_EQ(opt_int(v, OPT_fprofile_use), 1);
       // None of these was named on the command line, so each has to come from the profile option.
       // A failure prints the spelling of the option concerned.
       for (std::size_t i :
            {OPT_fbranch_probabilities, OPT_fprofile_values, OPT_funroll_loops,
             OPT_fpeel_loops, OPT_ftracer, OPT_fvpt, OPT_finline_functions,
             OPT_fipa_cp, OPT_fipa_cp_clone, OPT_fpredictive_commoning,
             OPT_funswitch_loops, OPT_fgcse_after_reload, OPT_ftree_vectorize,
             OPT_fvect_cost_model, OPT_ftree_loop_distribute_patterns})
         EXPECT_EQ(opt_int(v, i), 1) << opt_table[i].text;
     }},
    {"ProfileUseWithoutIpaCp",
     {"-fno-ipa-cp", "-fprofile-use"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       EXPECT_EQ(opt_int(v, OPT_fipa_cp), 0);
       // Cloning follows the constant propagation it builds on: with -fno-ipa-cp given it stays
       // off too, while an unrelated member such as -ftracer still comes on.
       EXPECT_EQ(opt_int(v, OPT_fipa_cp_clone), 0);
       EXPECT_EQ(opt_int(v, OPT_ftracer), 1);
     }},

    // Scheduler and stack.
    {"StalledInsns",
     {"-fsched-stalled-insns=0", "-fsched-stalled-insns-dep=4"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // An argument of 0 is stored as -1, while 3 in the next case is stored unchanged. Code that
       // reads this field must expect the -1.
       EXPECT_EQ(opt_int(v, OPT_fsched_stalled_insns), -1);
       EXPECT_EQ(opt_int(v, OPT_fsched_stalled_insns_dep), 4);
     }},
    {"StalledInsnsCount",
     {"-fsched-stalled-insns=3"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       EXPECT_EQ(opt_int(v, OPT_fsched_stalled_insns), 3);
     }},
    {"StackCheckGeneric",
     {"-fstack-check=generic"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       // The argument is stored as a kind and not as text.
       EXPECT_EQ(values.stack_check_kind, STACK_CHECK_GENERIC);
     }},
    {"StackCheckAliasAndNegative",
     {"-fstack-check", "-fstack-usage"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       // The form without an argument selects the specific kind.
       EXPECT_EQ(values.stack_check_kind, STACK_CHECK_SPECIFIC);
       // -fstack-usage raises the same flag that -Wstack-usage= raises in the size warnings case.
       EXPECT_EQ(values.stack_usage_info, 1);
     }},
    {"StackCheckNo",
     {"-fstack-check", "-fno-stack-check"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       // The later negative word replaces the kind chosen by the first one.
       EXPECT_EQ(values.stack_check_kind, STACK_CHECK_NO);
     }},
    {"StackCheckUnknown",
     {"-fstack-check=bogus"},
     false,
     "zor: warning: unknown stack check parameter \"bogus\"\n",
     {}},
    {"RandomSeedPositiveIsUnrecognised",
     {"-frandom-seed", "-fno-stack-limit", "-fstack-limit"},
     false,
     "zor: error: unrecognized command line option '-frandom-seed'\n"
     "zor: error: unrecognized command line option '-fstack-limit'\n",
     {}},
    {"DeferredOptionsKeepTheirOrder",
     {"-fdump-tree-all", "-frandom-seed=7", "-ffixed-r3"},
     false,
     "",
     [](const opt_values &values, const opt_explicit &) {
       V;
       // The field holds a pointer to the place where the vector's pointer is kept, so it takes
       // two dereferences to reach the header.
       vec_header *h =
           **reinterpret_cast<vec_header ***>(opt_field_address(v, OPT_fdump_));
       ASSERT_NE(h, nullptr);
       // Three different options share one vector, which is why it can be reached through the
       // field of just one of them. The elements keep the order of the command line, with the
       // option index and the argument of each.
       ASSERT_EQ(h->used, 3u);
       auto *e = static_cast<opt_deferred *>(vec_elements(h));
       EXPECT_EQ(e[0].index, OPT_fdump_);
       EXPECT_STREQ(e[1].arg, "7");
       EXPECT_EQ(e[2].index, OPT_ffixed_);
     }},
};

// The name field becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Common, testing::ValuesIn(handler_cases),
                         [](const testing::TestParamInfo<handler_case> &info) {
                           return std::string(info.param.name);
                         });

// -fno-fast-math after -ffast-math (separate command lines, since pruning
// would drop the first) restores the group, but leaves the limited range.
TEST_F(Records, FastMathOffAgain) {
  apply({"-ffast-math"});
  apply({"-fno-fast-math"});
  EXPECT_EQ(opt_int(&values, OPT_funsafe_math_optimizations), 0);
  EXPECT_EQ(opt_int(&values, OPT_ftrapping_math), 1);
  EXPECT_EQ(opt_int(&values, OPT_fmath_errno), 1);
  EXPECT_EQ(opt_int(&values, OPT_ffinite_math_only), 0);
  EXPECT_EQ(opt_int(&values, OPT_fcx_limited_range), 1);
  // The limited range setting that stays behind does not count here: the helper says no because
  // the other settings are back to normal.
  EXPECT_FALSE(opt_values_fast_math_on(&values));
}

TEST_F(Records, FastMathLeavesFlagsAFrontEndChose) {
  // These flags say that a front end has already chosen the setting, and -ffast-math must then
  // leave it alone.
  values.frontend_set_fmath_errno = 1;
  values.frontend_set_funsafe_math_optimizations = 1;
  apply({"-ffast-math"});
  EXPECT_EQ(opt_int(&values, OPT_fmath_errno), 1);
  EXPECT_EQ(opt_int(&values, OPT_funsafe_math_optimizations), 0);
  // With unsafe math left off, its own group is not applied either, so trapping stays on.
  // Finite-only math is set by -ffast-math directly and still comes on.
  EXPECT_EQ(opt_int(&values, OPT_ftrapping_math), 1);
  EXPECT_EQ(opt_int(&values, OPT_ffinite_math_only), 1);
}

// Cases whose rows the common handler serves directly.
TEST_F(Records, UnsafeMathSetsItsGroupUnlessAFrontEndChose) {
  values.frontend_set_fsigned_zeros = 1;
  // Calls the handler for one option without a command line. The result is the error text, so an
  // empty string means that it was accepted.
  EXPECT_EQ(handle_common(OPT_funsafe_math_optimizations, nullptr, 1), "");
  EXPECT_EQ(opt_int(&values, OPT_ftrapping_math), 0);
  // The front end chose this one, so it stays on while the other three members of the group
  // change.
  EXPECT_EQ(opt_int(&values, OPT_fsigned_zeros), 1);
  EXPECT_EQ(opt_int(&values, OPT_fassociative_math), 1);
  EXPECT_EQ(opt_int(&values, OPT_freciprocal_math), 1);
  // errno handling belongs to -ffast-math and not to this smaller group.
  EXPECT_EQ(opt_int(&values, OPT_fmath_errno), 1);
}

TEST_F(Records, LtoSetsOrClearsItsJobsText) {
  handle_common(OPT_flto, nullptr, 1);
  // Without an argument, switching LTO on stores an empty text in the field of -flto=. An empty
  // string therefore means on with no jobs named, and null means off.
  EXPECT_STREQ(opt_text(&values, OPT_flto_), "");
  handle_common(OPT_flto, nullptr, 0);
  EXPECT_EQ(opt_text(&values, OPT_flto_), nullptr);
}

TEST_F(Records, TrapvAndWrapvExcludeEachOther) {
  handle_common(OPT_ftrapv, nullptr, 1);
  handle_common(OPT_fwrapv, nullptr, 1);
  EXPECT_EQ(opt_int(&values, OPT_ftrapv), 0);
  EXPECT_EQ(opt_int(&values, OPT_fwrapv), 1);
  handle_common(OPT_ftrapv, nullptr, 1);
  EXPECT_EQ(opt_int(&values, OPT_fwrapv), 0);
  // Just turning one of them on clears the other. Switching -fwrapv off here leaves -ftrapv at 1.
  handle_common(OPT_fwrapv, nullptr, 0);
  EXPECT_EQ(opt_int(&values, OPT_ftrapv), 1);
}

// Rows with a case of their own in the common handler get there from an
// ordinary command line: a recording handler of the common class placed
// before the real one sees each of them, and the case's effect shows.
std::vector<std::size_t> &common_seen() {
  // A handler is a plain function without state of its own, so the indexes are collected in one
  // static list. The test gets it by reference and clears it before each run.
  static std::vector<std::size_t> seen;
  return seen;
}
bool record_common(opt_values *, opt_explicit *, const opt_decoded *d,
                   std::uint32_t, diag_kind, loc_id, const opt_handler_set *,
                   diag_context *) {
  common_seen().push_back(d->index);
  // Returning true lets the handlers after this one see the option too, so its real effect still
  // takes place.
  return true;
}
// Handlers are tried in the order listed, so the recorder has to stand before the common handler.
// The 3 is the number of entries in the braces and must change with them.
const opt_handler_set recording_handlers = {
    fixture_unknown,
    fixture_wrong_language_cb,
    3,
    {{record_common, OPT_CLASS_COMMON},
     {common_handle_option, OPT_CLASS_COMMON},
     {target_handle_option, OPT_CLASS_TARGET}},
};

// A command line, the option that has to reach the common handler through it, and optionally the
// effect to look for.
struct reach_case {
  const char *name;
  std::vector<const char *> words; // the last one names `index`
  std::size_t index;
  std::function<void(opt_values *)> check; // the case's effect, if visible
};

class ReachesCommon : public OptionsFixture,
                      public testing::WithParamInterface<reach_case> {};

TEST_P(ReachesCommon, ThroughDecodeAndApply) {
  const reach_case &c = GetParam();
  // Each row runs under the C mask and under the LTO mask, because both front ends must pass these
  // options on to the common class.
  for (std::uint32_t mask : {C_MASK, OPT_LANG_LTO | OPT_CLASS_COMMON}) {
    SCOPED_TRACE(mask);
    // The second round must not inherit settings from the first, or an effect could appear to come
    // from a handler that did not run.
    options_test_init_records(&values, &marks);
    common_seen().clear();
    EXPECT_EQ(apply(c.words, mask, &recording_handlers), "");
    EXPECT_EQ(errors(), 0);
    // No word may end up with the callback for options of another language, which would mean that
    // the mask does not cover the option.
    EXPECT_TRUE(fixture_wrong_language().empty());
    // Calling back on an empty vector is undefined, so the test ends here if nothing was recorded.
    ASSERT_FALSE(common_seen().empty());
    // The last entry is compared because earlier words are recorded as well: the Wrapv row records
    // -ftrapv first.
    EXPECT_EQ(common_seen().back(), c.index);
    if (c.check)
      c.check(&values);
  }
}

// The linker rows have no check. For them the test shows that the option reaches the handler
// without an error under both masks.
const reach_case reach_cases[] = {
    {"Wrapv",
     {"-ftrapv", "-fwrapv"},
     OPT_fwrapv,
     [](opt_values *v) {
       EXPECT_EQ(opt_int(v, OPT_ftrapv), 0);
       EXPECT_EQ(opt_int(v, OPT_fwrapv), 1);
     }},
    {"UnsafeMath",
     {"-funsafe-math-optimizations"},
     OPT_funsafe_math_optimizations,
     [](opt_values *v) {
       EXPECT_EQ(opt_int(v, OPT_ftrapping_math), 0);
       EXPECT_EQ(opt_int(v, OPT_fsigned_zeros), 0);
       EXPECT_EQ(opt_int(v, OPT_fassociative_math), 1);
       EXPECT_EQ(opt_int(v, OPT_freciprocal_math), 1);
     }},
    {"Lto",
     {"-flto"},
     OPT_flto,
     [](opt_values *v) { EXPECT_STREQ(opt_text(v, OPT_flto_), ""); }},
    {"VectorizerVerbose",
     {"-ftree-vectorizer-verbose=2"},
     OPT_ftree_vectorizer_verbose_,
     [](opt_values *v) {
       // This option is deferred, so its argument is found as text in a vector and not as a number
       // in the record.
       vec_header *h = **reinterpret_cast<vec_header ***>(
           opt_field_address(v, OPT_ftree_vectorizer_verbose_));
       ASSERT_NE(h, nullptr);
       ASSERT_EQ(h->used, 1u);
       EXPECT_STREQ(static_cast<opt_deferred *>(vec_elements(h))[0].arg, "2");
     }},
    {"UseLdQuv", {"-fuse-ld=quv"}, OPT_fuse_ld_quv, nullptr},
    {"UseLdZilt", {"-fuse-ld=zilt"}, OPT_fuse_ld_zilt, nullptr},
    {"LinkerPlugin", {"-fuse-linker-plugin"}, OPT_fuse_linker_plugin, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Rows, ReachesCommon, testing::ValuesIn(reach_cases),
                         [](const testing::TestParamInfo<reach_case> &info) {
                           return std::string(info.param.name);
                         });

// --help= items: classes, languages, exclusions and the two warnings.
struct help_items_case {
  // The text after --help=, the warnings expected for it and the first line of the printed help.
  const char *arg;
  std::string err;
  const char *heading; // first line of standard output, or "" for none
};

class HelpItems : public OptionsFixture,
                  public testing::WithParamInterface<help_items_case> {};

TEST_P(HelpItems, ParseAndPrint) {
  const help_items_case &c = GetParam();
  // Keeps the joined word alive for as long as apply uses the pointer to its characters.
  std::string word = std::string("--help=") + c.arg;
  testing::internal::CaptureStdout();
  std::string err = apply({word.c_str()});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, c.err);
  // When nothing was printed, find returns npos and substr gives the whole empty string, which
  // matches an empty heading.
  EXPECT_EQ(out.substr(0, out.find('\n')), c.heading);
  // The run ends after a --help= request even if no item in it was recognised.
  EXPECT_EQ(values.exit_after_options, 1);
}

// Items match by their beginning and without regard to case, so TAR means the target class, while
// j fits more than one name and draws a warning. An exact name wins: Ada is not taken for AdaPLIM.
// A caret excludes, and a list with nothing but exclusions or empty items prints nothing. In
// "warnings,^joined,,zz" the empty item is skipped, zz is reported, and the section for the
// remaining items is still printed.
INSTANTIATE_TEST_SUITE_P(
    Items, HelpItems,
    testing::Values(
        help_items_case{
            "foo",
            "zor: warning: unrecognized argument to --help= option: 'foo'\n",
            ""},
        help_items_case{"j",
                        "zor: warning: --help argument 'j' is ambiguous, "
                        "please be more specific\n",
                        ""},
        help_items_case{
            "c", "", "The following options are supported by the language C:"},
        help_items_case{"TAR", "",
                        "The following options are target specific:"},
        help_items_case{
            "Ada", "",
            "The following options are supported by the language Ada:"},
        help_items_case{"^", "", ""}, help_items_case{",", "", ""},
        help_items_case{"^warnings,", "", ""},
        help_items_case{
            "warnings,^joined,,zz",
            "zor: warning: unrecognized argument to --help= option: 'zz'\n",
            "The following options control compiler warning messages:"},
        help_items_case{
            "params,", "",
            "The --param option recognizes the following as parameters:"}),
    [](const testing::TestParamInfo<help_items_case> &info) {
      // Names come from the argument alone, since that is what differs between the rows.
      return zor_test::test_name(info.param.arg);
    });

TEST_F(Records, HelpAndTargetHelpEndTheRunOutsideTheDriver) {
  testing::internal::CaptureStdout();
  apply({"--target-help"});
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 can match just at the start of the text, so this tests for a prefix
  // without searching the rest.
  EXPECT_EQ(out.rfind("The following options are target specific:\n", 0), 0u);
  EXPECT_EQ(values.exit_after_options, 1);

  // exit_after_options is still 1 from the first request, and without fresh records the check
  // after --help would prove nothing.
  options_test_init_records(&values, &marks);
  testing::internal::CaptureStdout();
  apply({"--help"});
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(values.exit_after_options, 1);
  // Each language alone, then the several-language section, then classes.
  EXPECT_EQ(
      out.rfind(
          "The following options are specific to just the language Ada:\n", 0),
      0u);
  EXPECT_NE(out.find("The following options are language-related:\n"),
            std::string::npos);
  EXPECT_NE(
      out.find("The --param option recognizes the following as parameters:\n"),
      std::string::npos);
  EXPECT_NE(out.find("The following options are language-independent:\n"),
            std::string::npos);
  // npos is the largest position, so a missing target heading also fails this comparison. The
  // check above has already made sure that the language-independent heading is there.
  EXPECT_GT(out.find("The following options are language-independent:\n"),
            out.find("The following options are target specific:\n"));
}

TEST_F(Records, DriverNeverSeesWerrorEquals) {
  // The word is handed to the callback for options of another language before the common handler
  // could complain that no -Wfoo exists. That is why there is no message and no counted error, but
  // one entry in the callback's list.
  EXPECT_EQ(apply_driver({"-Werror=foo"}), "");
  EXPECT_EQ(fixture_wrong_language(), std::vector<std::string>{"-Werror=foo"});
  EXPECT_EQ(errors(), 0);
}

// --help leaves undocumented options out unless -v or -Wextra is on.
TEST_F(Records, HelpShowsUndocumentedOptionsOnlyWhenVerbose) {
  testing::internal::CaptureStdout();
  apply({"--help"});
  std::string out = testing::internal::GetCapturedStdout();
  // The blanks on both sides make the search match the option as an entry in the left column, and
  // not as part of another word or a help text.
  EXPECT_EQ(out.find("  -mabi=d32 "), std::string::npos);
  for (const char *first : {"-v", "-Wextra"}) {
    // Each of the two words has to bring out the undocumented options by itself, so the records
    // are reset between them.
    options_test_init_records(&values, &marks);
    testing::internal::CaptureStdout();
    apply({first, "--help"});
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  -mabi=d32 "), std::string::npos) << first;
  }
}

// -dH sets up full-size core dumps; checked in a child, whose process
// state it changes.
TEST_F(Records, CoreDumpSetUpInAChild) {
  // The child first ignores SIGABRT and lowers the soft core limit to 0, so the option has
  // something to change. It then reads both back from the system: the soft limit must equal the
  // hard one and the signal must have its default action. Expectations inside a child would not
  // reach the parent's report, so the result travels as the exit status.
  EXPECT_EXIT(
      {
        std::signal(SIGABRT, SIG_IGN);
        rlimit lowered;
        getrlimit(RLIMIT_CORE, &lowered);
        lowered.rlim_cur = 0;
        setrlimit(RLIMIT_CORE, &lowered);
        apply_uncaptured({"-dH"});
        rlimit now;
        getrlimit(RLIMIT_CORE, &now);
        struct sigaction action;
        sigaction(SIGABRT, nullptr, &action);
        bool ok = diag_global->counts[DIAG_ERROR] == 0 &&
                  diag_global->abort_on_error && now.rlim_cur == now.rlim_max &&
                  action.sa_handler == SIG_DFL;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// ---- Helpers ---------------------------------------------------------------

TEST(Helpers, StripDotEnding) {
  // An ending of up to four letters is removed and one of five is kept, as x.abcd and x.abcde
  // show. Just the last ending goes, so a.b.cc becomes a.b. A name that is nothing but an ending,
  // such as .c, stays whole.
  struct {
    const char *in, *out;
  } cases[] = {{"dir/file.c", "dir/file"},
               {"x.abcd", "x"},
               {"x.abcde", "x.abcde"},
               {"a.c", "a"},
               {".c", ".c"},
               {"ab", "ab"},
               {"a.b.cc", "a.b"},
               {"noext", "noext"},
               {"", ""}};
  for (auto &c : cases) {
    // The helper shortens the text in place, so it needs a writable copy and not the literal.
    std::string s = c.in;
    opt_strip_dot_ending(s.data(), s.size());
    // Compares through c_str, because the cut ends the text inside the buffer while the size of
    // the std::string does not change.
    EXPECT_STREQ(s.c_str(), c.out) << c.in;
  }
}

TEST(Helpers, BaseStemLength) {
  const char *base;
  // The stem runs to the last dot of the file name: "file.tar" has 8 characters. The base pointer
  // is set to the part after the last slash.
  EXPECT_EQ(opt_base_stem_length("dir/sub/file.tar.gz", &base), 8u);
  EXPECT_STREQ(base, "file.tar.gz");
  EXPECT_EQ(opt_base_stem_length("plain", &base), 5u);
  EXPECT_STREQ(base, "plain");
  // The dot in "dir.d" lies in the directory part and must not end the stem, so the answer is the
  // 5 characters of "noext".
  EXPECT_EQ(opt_base_stem_length("dir.d/noext", &base), 5u);
  // A path that ends in a slash has an empty base and therefore a stem of length 0.
  EXPECT_EQ(opt_base_stem_length("dir/", &base), 0u);
}

TEST(Helpers, SplitCommaListStartsWithRoomForOne) {
  vec_header *h = nullptr;
  // Empty text still creates the vector, with space for one element and none in use, so a caller
  // can tell an empty list from a null one.
  opt_split_comma_list(&h, "");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->used, 0u);
  EXPECT_EQ(h->allocated, 1u);
  std::string text = "x\\,y";
  opt_split_comma_list(&h, text.c_str());
  // Changing the buffer after the call shows that the element does not point into it.
  text[0] = 'Q'; // the caller's text is copied
  ASSERT_EQ(h->used, 1u);
  EXPECT_STREQ(static_cast<const char **>(vec_elements(h))[0], "x,y");
  // The first element starts the copy that holds the elements.
  std::free(const_cast<char *>(static_cast<const char **>(vec_elements(h))[0]));
  // The vector is a separate block from the text of its elements, and the test owns both after the
  // calls.
  std::free(h);
}

// An item text, its exact message, and the two arrays of three levels expected after parsing.
struct struct_debug_case {
  const char *text;
  std::string err;
  int ordinary[3], generic[3];
};

class StructDebug : public OptionsFixture,
                    public testing::WithParamInterface<struct_debug_case> {};

TEST_P(StructDebug, ParsesItems) {
  const struct_debug_case &c = GetParam();
  testing::internal::CaptureStderr();
  // Calls the parser directly on fresh records, in which all six levels start at 3.
  opt_parse_struct_debug(&values, 0, c.text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  for (int u = 0; u < 3; u++) {
    EXPECT_EQ(values.struct_debug_ordinary[u], c.ordinary[u]) << u;
    EXPECT_EQ(values.struct_debug_generic[u], c.generic[u]) << u;
  }
}

// The arrays are indexed dfn, dir, ind, and the levels run from none = 0 over base = 1 and sys = 2
// to any = 3. "dir:ord:sys,ind:base" sets the ordinary dir slot to 2 and the ind slot to 1 in both
// arrays, giving {3, 2, 1} and {3, 3, 1}. An item without ord or gen changes both arrays. A word
// that is not recognised leaves the levels alone, whereas "dir:base" is stored first and then
// reported, because dir at 1 allows less than ind at 3.
INSTANTIATE_TEST_SUITE_P(
    Items, StructDebug,
    testing::Values(
        struct_debug_case{"none", "", {0, 0, 0}, {0, 0, 0}},
        struct_debug_case{"dir:ord:sys,ind:base", "", {3, 2, 1}, {3, 3, 1}},
        struct_debug_case{"gen:base", "", {3, 3, 3}, {1, 1, 1}},
        struct_debug_case{"dfn:none", "", {0, 3, 3}, {0, 3, 3}},
        struct_debug_case{"ind:bogus",
                          "zor: error: argument 'ind:bogus' to "
                          "'-femit-struct-debug-detailed' not recognized\n",
                          {3, 3, 3},
                          {3, 3, 3}},
        struct_debug_case{
            "any;",
            "zor: error: argument 'any;' to '-femit-struct-debug-detailed' "
            "unknown\n",
            {3, 3, 3},
            {3, 3, 3}},
        struct_debug_case{
            "dir:base",
            "zor: error: '-femit-struct-debug-detailed=dir:...' must allow at "
            "least as much as '-femit-struct-debug-detailed=ind:...'\n",
            {3, 1, 3},
            {3, 1, 3}}),
    [](const testing::TestParamInfo<struct_debug_case> &info) {
      return zor_test::test_name(info.param.text);
    });

// The label depends on the kind a message was issued with and the kind it has now. A warning that
// became an error through its option is labelled -Werror=, while one that was an error from the
// start keeps the plain option name. Option 0 stands for a message without an option: it gets a
// general label, or none if it is a plain error.
TEST_F(Records, DiagnosticLabels) {
  struct {
    int option;
    diag_kind issued, now;
    bool werror;
    const char *label;
  } cases[] = {
      {0, DIAG_WARNING, DIAG_WARNING, false, "enabled by default"},
      {0, DIAG_PEDWARN, DIAG_ERROR, true, "-Werror"},
      {0, DIAG_ERROR, DIAG_ERROR, false, nullptr},
      {OPT_Wunused_variable, DIAG_WARNING, DIAG_ERROR, false,
       "-Werror=unused-variable"},
      {OPT_Wunused_variable, DIAG_WARNING, DIAG_WARNING, false,
       "-Wunused-variable"},
      {OPT_Wunused_variable, DIAG_ERROR, DIAG_ERROR, false,
       "-Wunused-variable"},
  };
  for (auto &c : cases) {
    // The context is shared by the cases, so the flag is set each time and not just where it is
    // true.
    diag_global->werror = c.werror;
    char *label = opt_diagnostic_label(diag_global, c.option, c.issued, c.now);
    if (c.label)
      EXPECT_STREQ(label, c.label);
    else
      EXPECT_EQ(label, nullptr);
    // The caller owns the label. Passing null to free is allowed, so the case without a label
    // needs no branch.
    std::free(label);
  }
}

TEST(Helpers, FastMathOfASavedRecord) {
  // These values count as fast math. Changing the errno field alone is then enough to turn the
  // answer round.
  opt_saved_fast_math saved{0, 1, 1, 0, 0};
  EXPECT_TRUE(opt_values_fast_math_struct_on(&saved));
  saved.math_errno = 1;
  EXPECT_FALSE(opt_values_fast_math_struct_on(&saved));
}

// ---- The final pass --------------------------------------------------------

struct finish_case {
  // A command line, an optional change to the records before the pass, the messages of the pass
  // and a check of its result.
  const char *name;
  std::vector<const char *> words;
  // Runs after the words are applied and before the pass. It can set fields such as the level,
  // which this test does not derive from the words.
  std::function<void(opt_values *)> before; // optional record changes
  std::string err;
  std::function<void(opt_values *)> check;
};
// Prints the case by its name in failures, as for the handler cases above.
void PrintTo(const finish_case &c, std::ostream *os) { *os << c.name; }

class Finish : public OptionsFixture,
               public testing::WithParamInterface<finish_case> {};

TEST_P(Finish, Pass) {
  const finish_case &c = GetParam();
  // The words themselves must be accepted without a message, so whatever appears later comes from
  // the final pass. The mask covers all languages, because the rows mix options from several of
  // them.
  EXPECT_EQ(apply(c.words, ALL_MASK), "");
  if (c.before)
    c.before(&values);
  testing::internal::CaptureStderr();
  // The level pass is not called in this test, so the optimisation level is 0 unless a row changes
  // it in `before`.
  opt_values_finish(&values, &marks, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  if (c.check)
    c.check(&values);
}

// The rows follow one pattern: a setting that conflicts with another is an error when the user
// asked for it, and is dropped quietly when it was a default. In both situations the field ends up
// switched off, so later code does not have to check the combination again.
const finish_case finish_cases[] = {
    {"DumpbaseUnderDumpdir",
     {"-dumpbase", "a.c", "-dumpdir", "out/"},
     {},
     "",
     [](opt_values *v) { EXPECT_STREQ(opt_text(v, OPT_dumpbase), "out/a.c"); }},
    {"DumpbaseUnderAuxbaseDirectory",
     {"-dumpbase", "a.c", "-auxbase", "obj/sub/a"},
     {},
     "",
     [](opt_values *v) {
       // Without a dump directory, the directory part of the auxiliary name is used. "obj/sub/a"
       // gives "obj/sub/", which is placed before "a.c".
       EXPECT_STREQ(opt_text(v, OPT_dumpbase), "obj/sub/a.c");
     }},
    {"AbsoluteDumpbaseStays",
     {"-dumpbase", "/t/a.c", "-dumpdir", "out/"},
     {},
     "",
     [](opt_values *v) { EXPECT_STREQ(opt_text(v, OPT_dumpbase), "/t/a.c"); }},
    {"DevNullAuxbaseIgnored",
     {"-dumpbase", "a.c", "-auxbase", "/dev/null"},
     {},
     "",
     [](opt_values *v) { EXPECT_STREQ(opt_text(v, OPT_dumpbase), "a.c"); }},
    {"UnitAtATimeOffRefusesAnchors",
     {"-fno-unit-at-a-time", "-fsection-anchors", "-ftoplevel-reorder"},
     {},
     "zor: error: section anchors must be disabled when unit-at-a-time is "
     "disabled\n"
     "zor: error: toplevel reorder must be disabled when unit-at-a-time is "
     "disabled\n",
     [](opt_values *v) {
       // Both options were given explicitly, so each draws its own error, and both are cleared all
       // the same.
       EXPECT_EQ(opt_int(v, OPT_fsection_anchors), 0);
       EXPECT_EQ(opt_int(v, OPT_ftoplevel_reorder), 0);
     }},
    {"LevelZeroDropsUndecidedReorderAndAnchors",
     {},
     {},
     "",
     [](opt_values *v) {
       // Here nobody asked for reordering or anchors, so at level 0 both go to 0 without a
       // message.
       EXPECT_EQ(opt_int(v, OPT_ftoplevel_reorder), 0);
       EXPECT_EQ(opt_int(v, OPT_fsection_anchors), 0);
       EXPECT_EQ(opt_int(v, OPT_Winline), 0);
       EXPECT_EQ(opt_int(v, OPT_finline), 1);
     }},
    {"NoToplevelReorderRefusesExplicitAnchors",
     {"-fno-toplevel-reorder", "-fsection-anchors"},
     {},
     "zor: error: section anchors must be disabled when toplevel reorder is "
     "disabled\n",
     [](opt_values *v) { EXPECT_EQ(opt_int(v, OPT_fsection_anchors), 0); }},
    {"AnchorsKeptWhenOptimising",
     {},
     [](opt_values *v) { v->optimize = 2; },
     "",
     [](opt_values *v) {
       // With the level at 2 the reorder field keeps its undecided value 2, and the anchors stay
       // on from the set-up.
       EXPECT_EQ(opt_int(v, OPT_ftoplevel_reorder), 2);
       EXPECT_EQ(opt_int(v, OPT_fsection_anchors), 1);
     }},
    {"TransactionalMemoryWithNonCallExceptions",
     {"-fzeb-tm", "-fnon-call-exceptions"},
     {},
     "zor: sorry, unimplemented: transactional memory is not supported with "
     "non-call "
     "exceptions\n",
     {}},
    {"PieBecomesPic",
     {"-fpie"},
     {},
     "",
     [](opt_values *v) {
       EXPECT_EQ(opt_int(v, OPT_fPIC), 1);
       // Code for a position-independent executable needs the PIC setting but is no shared
       // library, so this flag separates -fpie from the plain -fPIC in the next case.
       EXPECT_EQ(v->shlib, 0);
       EXPECT_EQ(v->opts_finished, 1);
     }},
    {"PicMakesASharedLibrary",
     {"-fPIC"},
     {},
     "",
     [](opt_values *v) { EXPECT_EQ(v->shlib, 1); }},
    {"PartitioningTurnsOnFunctionReordering",
     {"-freorder-blocks-and-partition"},
     {},
     "",
     [](opt_values *v) {
       EXPECT_EQ(opt_int(v, OPT_freorder_blocks_and_partition), 1);
       // Partitioning brings function reordering with it, unless the user has decided about that,
       // as the following case shows.
       EXPECT_EQ(opt_int(v, OPT_freorder_functions), 1);
     }},
    {"ExplicitFunctionReorderingStays",
     {"-freorder-blocks-and-partition", "-fno-reorder-functions"},
     {},
     "",
     [](opt_values *v) { EXPECT_EQ(opt_int(v, OPT_freorder_functions), 0); }},
    {"OuterLoopsNeedPipelining",
     {"-fsel-sched-pipelining-outer-loops"},
     {},
     "",
     [](opt_values *v) {
       // Pipelining of outer loops has no meaning without pipelining itself, so it is switched off
       // without a message.
       EXPECT_EQ(opt_int(v, OPT_fsel_sched_pipelining_outer_loops), 0);
     }},
    {"ConserveStack",
     {"-fconserve-stack", "--param", "large-stack-frame=7"},
     {},
     "",
     [](opt_values *v) {
       // The explicit 7 is kept, while the growth parameter, which the user did not set, takes the
       // value 40 from -fconserve-stack.
       EXPECT_EQ(v->param_values[PARAM_LARGE_STACK_FRAME], 7);
       EXPECT_EQ(v->param_values[PARAM_LARGE_STACK_FRAME_GROWTH], 40);
     }},
    {"LtoGeneratesAndDropsWholeProgram",
     {"-fwhole-program", "-flto=4"},
     {},
     "",
     [](opt_values *v) {
       EXPECT_EQ(v->generate_lto, 1);
       // Link-time optimisation and -fwhole-program do not go together here; the second is cleared
       // quietly even though it was given.
       EXPECT_EQ(opt_int(v, OPT_fwhole_program), 0);
     }},
    {"TwoLtoPartitions",
     {"-flto-partition=max", "-flto-partition=none"},
     {},
     "zor: error: only one -flto-partition value can be specified\n",
     {}},
    {"SplitStackUndecidedIsOff",
     {},
     {},
     "",
     [](opt_values *v) { EXPECT_EQ(opt_int(v, OPT_fsplit_stack), 0); }},
    {"SplitStackUnsupported",
     {"-fsplit-stack"},
     {},
     "zor: error: '-fsplit-stack' is not supported by this compiler "
     "configuration\n",
     [](opt_values *v) { EXPECT_EQ(opt_int(v, OPT_fsplit_stack), 0); }},
    {"StoresToSinkWithoutVectorizing",
     {},
     {},
     "",
     [](opt_values *v) {
       // Without vectorizing the parameter is set to 0. The next case turns the vectorizer on and
       // finds it at 2.
       EXPECT_EQ(v->param_values[PARAM_MAX_STORES_TO_SINK], 0);
     }},
    {"StoresToSinkKeptWhenVectorizing",
     {"-ftree-vectorize"},
     {},
     "",
     [](opt_values *v) {
       EXPECT_EQ(v->param_values[PARAM_MAX_STORES_TO_SINK], 2);
     }},
    {"SplitDwarfNamesPublicly",
     {"-gsplit-dwarf"},
     {},
     "",
     [](opt_values *v) { EXPECT_EQ(opt_int(v, OPT_gpubnames), 1); }},
    {"LivePatchingStaticTurnsTheRestOff",
     {"-flive-patching=inline-only-static", "-fipa-sra", "-fipa-cp-clone"},
     {},
     "zor: error: '-fipa-cp-clone' is incompatible with "
     "'-flive-patching=inline-only-static'\n"
     "zor: error: '-fipa-sra' is incompatible with "
     "'-flive-patching=inline-only-static'\n",
     [](opt_values *v) {
       // The four passes checked here were not requested, so they go off without a message. The
       // two that the user turned on are reported in the text above, one error for each.
       EXPECT_EQ(opt_int(v, OPT_fipa_cp), 0);
       EXPECT_EQ(opt_int(v, OPT_fpartial_inlining), 0);
       EXPECT_EQ(opt_int(v, OPT_fipa_pure_const), 0);
       EXPECT_EQ(opt_int(v, OPT_fipa_stack_alignment), 0);
     }},
    {"LivePatchingCloneKeepsIpaCp",
     {"-flive-patching", "-fipa-cp", "-fipa-pta", "-fno-ipa-reference"},
     {},
     "zor: error: '-fipa-pta' is incompatible with "
     "'-flive-patching=inline-only-static|inline-clone'\n",
     [](opt_values *v) {
       // The form without an argument allows inlining and cloning, so constant propagation may
       // stay on, while -fipa-pta is still refused. -fno-ipa-reference already agrees with the
       // mode and draws no error.
       EXPECT_EQ(opt_int(v, OPT_fipa_cp), 1);
       EXPECT_EQ(opt_int(v, OPT_fipa_reference), 0);
     }},
    {"LivePatchingWithLto",
     {"-flive-patching=inline-clone", "-flto=jobserver"},
     {},
     "zor: sorry, unimplemented: live patching is not supported with LTO\n",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Finish, testing::ValuesIn(finish_cases),
                         [](const testing::TestParamInfo<finish_case> &info) {
                           return std::string(info.param.name);
                         });

using RecordsDeath = OptionsFixture;

TEST_F(RecordsDeath, TargetHandlerWantsTheGlobalContextAndNoKind) {
  opt_decoded d;
  // Builds a valid decoded option for the target handler, so the two cases can fail just for the
  // context or the kind passed with it.
  generate_option(OPT_mtoc, nullptr, 1, C_MASK, &d);
  diag_context other{};
  // A different context is refused even though the kind is unspecified, as it should be. The
  // second case has the right context but names a kind.
  EXPECT_EXIT(target_handle_option(&values, &marks, &d, C_MASK,
                                   DIAG_UNSPECIFIED, 0, &front_end_handlers,
                                   &other),
              testing::ExitedWithCode(4),
              "in target_handle_option, at options/opts.cc");
  EXPECT_EXIT(target_handle_option(&values, &marks, &d, C_MASK, DIAG_ERROR, 0,
                                   &front_end_handlers, diag_global),
              testing::ExitedWithCode(4),
              "in target_handle_option, at options/opts.cc");
}

TEST_F(RecordsDeath, CommonHandlerTakesAtMostTwoCanonicalWords) {
  opt_decoded d;
  generate_option(OPT_w, nullptr, 1, C_MASK, &d);
  // The option is valid as generated. Raising the count by hand is what takes it past the two
  // words that the handler accepts.
  d.canonical_count = 3;
  EXPECT_EXIT(common_handle_option(&values, &marks, &d, C_MASK,
                                   DIAG_UNSPECIFIED, 0, &front_end_handlers,
                                   diag_global),
              testing::ExitedWithCode(4),
              "in common_handle_option, at options/opts.cc");
}

} // namespace

namespace {

// Arguments tried for an option that takes one.
std::vector<std::string> arguments_for(const opt_record &r) {
  // The values cover different parsers: plain text, zero, a number, a list with an escaped comma
  // and empty elements, and a list with a negated and an unknown name. Options that refuse one of
  // them must report it and carry on.
  std::vector<std::string> args = {"x", "0", "17", "a,b\\,c,,", "!all,bogus"};
  if (r.bits.missing_ok)
    args.push_back("");
  // An option with an enumeration also gets each of its valid names, since the general values may
  // not match one. The list ends at an entry without text.
  if (r.var_kind == OPT_VAR_ENUM)
    for (const opt_enum_value *v = opt_enum_table[r.enum_index].values; v->text;
         v++)
      args.push_back(v->text);
  return args;
}

// The command lines that spell row `i`: plain, negative, with arguments.
std::vector<std::vector<std::string>> spellings(std::size_t i) {
  const opt_record &r = opt_table[i];
  std::vector<std::vector<std::string>> out;
  const std::string text = r.text;
  // An option that takes no argument has at most two spellings. One that does is spelled once or
  // twice for each argument, depending on whether it may be joined, separate or both.
  if (!(r.flags & (OPT_JOINED | OPT_SEPARATE))) {
    out.push_back({text});
    // Guards the index: a text of one character has no letter to look at.
    const char c = text.size() > 1 ? text[1] : 0;
    // The "no-" goes after the first two characters, so -fwrapv becomes -fno-wrapv. Options that
    // refuse a negative form, or that begin with another letter, have none.
    if (!r.bits.reject_negative && (c == 'W' || c == 'f' || c == 'm'))
      out.push_back({text.substr(0, 2) + "no-" + text.substr(2)});
    return out;
  }
  for (const std::string &a : arguments_for(r)) {
    if (r.flags & OPT_JOINED)
      out.push_back({text + a});
    if (r.flags & OPT_SEPARATE)
      out.push_back({text, a});
  }
  return out;
}

class Robust : public OptionsFixture {};

// An internal error ends the process, as the death tests show, so coming through the loop is the
// main result. Messages are expected for many of the arguments and are not compared.
TEST_F(Robust, EveryRowInEveryFormAppliesAndFinishes) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::size_t applied = 0;
  for (std::size_t i = 0; i < opt_count; i++) {
    // -dH changes the process's signal and core-dump set-up.
    for (const std::vector<std::string> &words : spellings(i)) {
      // Looks at the last word too, because the letters may be joined to -d or stand in a word of
      // their own.
      if (words[0].rfind("-d", 0) == 0 &&
          words.back().find('H') != std::string::npos)
        continue;
      // Each command line starts from fresh records; otherwise a setting from one row could cause
      // or hide a failure in another.
      options_test_init_records(&values, &marks);
      // Settings such as -fmax-errors= and -Wfatal-errors stay per line.
      diag_context_init(diag_global, static_cast<int>(opt_count));
      // The printer's line width may have been changed by an earlier -fmessage-length=, so it is
      // reset as well.
      printer_set_line_cutoff(diag_global->printer, 0);
      std::vector<const char *> argv{"zor"};
      for (const std::string &w : words)
        argv.push_back(w.c_str());
      opt_decoded *decoded;
      unsigned count;
      opt_decode_argv(static_cast<unsigned>(argv.size()), argv.data(), ALL_MASK,
                      &decoded, &count);
      // Entry 0 is the program name and not an option, so the loop starts at 1. Input files are
      // passed over because no handler serves them.
      for (unsigned k = 1; k < count; k++)
        if (decoded[k].index != OPT_SPECIAL_INPUT_FILE)
          read_cmdline_option(&values, &marks, &decoded[k], 0, ALL_MASK,
                              &front_end_handlers, diag_global);
      // The order matters: the options come first so that explicit choices are marked, then the
      // level defaults fill in what is left, and the final pass settles the combinations.
      opt_values_apply_levels(&values, &marks, decoded, count, 0, ALL_MASK,
                              &front_end_handlers, diag_global);
      opt_values_finish(&values, &marks, 0);
      // Released inside the loop, since each command line gets a decoded array of its own.
      std::free(decoded);
      applied++;
    }
  }
  // Captures have to be ended before the check below, or its message would be swallowed with the
  // rest.
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  // A lower bound that fails if the table or the spellings shrink so far that the loop tests
  // almost nothing.
  EXPECT_GT(applied, 2000u);
}

} // namespace
