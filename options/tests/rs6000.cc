// The PowerPC target hooks: each handled option's effect on the ISA word,
// its explicit marks and the other target fields, with the exact messages.
#include "options/rs6000.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "options/tests/options-fixture.h"

namespace {

// Runs PowerPC options through the fixture and checks the state they leave behind: the ISA flag
// word, the explicit marks that record which bits were chosen, the separate option fields and the
// text on standard error. Most of the checks are rows of a table, each applied as one command line
// and then inspected by its own lambda. The remaining tests call the hooks directly or decode by
// hand, where a plain row cannot show the effect. ISA_INITIAL is the flag word expected before any
// target option has acted.
constexpr std::int64_t ISA_INITIAL = 0x7002001;

struct target_case {
  const char *name;
  std::vector<const char *> words;
  // Compared with the whole error output, so an empty string means that nothing may be printed.
  std::string err;
  // Called for each row, and an empty std::function would throw, so a row with nothing to check
  // still gives an empty lambda.
  std::function<void(opt_values *, opt_explicit *)> check;
};
// GoogleTest finds this by argument type and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const target_case &c, std::ostream *os) { *os << c.name; }

class Target : public OptionsFixture,
               public testing::WithParamInterface<target_case> {};

TEST_P(Target, EffectAndMessages) {
  const target_case &c = GetParam();
  // Not fatal, so a wrong message still lets the row's state checks run.
  EXPECT_EQ(apply(c.words), c.err);
  c.check(&values, &marks);
}

// opt_int can be assigned through; returning an int by value gives the checks a plain copy.
int field(opt_values *v, std::size_t index) { return opt_int(v, index); }

const target_case target_cases[] = {
    {"M64AfterNoGfxopt",
     {"-mno-powerpc-gfxopt", "-m64"},
     "",
     [](opt_values *v, opt_explicit *m) {
       EXPECT_TRUE(opt_isa_flags(v) & ISA_POWERPC64);
       // The explicit -mno-powerpc-gfxopt marked the bit, so -m64 leaves it clear while still
       // setting the 64-bit ones.
       EXPECT_FALSE(opt_isa_flags(v) & ISA_GFXOPT);
       // An exact comparison: one mark comes from the first word and two from -m64, and no other
       // bit may be marked.
       EXPECT_EQ(opt_isa_flags(m), ISA_GFXOPT | ISA_POWERPC64 | ISA_64BIT_ABI);
     }},
    {"M64SetsGfxoptUnlessMarked",
     {"-mno-powerpc64", "-m64"},
     "",
     [](opt_values *v, opt_explicit *) {
       // Pruning keeps both (different groups); -m64 sets both bits again.
       EXPECT_EQ(opt_isa_flags(v) & (ISA_POWERPC64 | ISA_GFXOPT),
                 ISA_POWERPC64 | ISA_GFXOPT);
     }},
    {"M32",
     {"-m32"},
     "",
     [](opt_values *v, opt_explicit *m) {
       EXPECT_EQ(opt_isa_flags(v),
                 ISA_INITIAL & ~(ISA_64BIT_ABI | ISA_POWERPC64));
       // Marks record that a bit was chosen, not its value: both bits are now clear but marked.
       EXPECT_EQ(opt_isa_flags(m), ISA_64BIT_ABI | ISA_POWERPC64);
     }},
    {"AbiAltivecClearsSpe",
     {"-mabi=spe", "-mabi=altivec"},
     "",
     [](opt_values *v, opt_explicit *) {
       // The two ABI fields exclude each other, and the later word wins in either order.
       EXPECT_EQ(field(v, OPT_mabi_spe), 0);
       EXPECT_EQ(field(v, OPT_mabi_altivec), 1);
     }},
    {"AbiSpeClearsAltivec",
     {"-mabi=altivec", "-mabi=spe"},
     "",
     [](opt_values *v, opt_explicit *) {
       EXPECT_EQ(field(v, OPT_mabi_spe), 1);
       EXPECT_EQ(field(v, OPT_mabi_altivec), 0);
     }},
    {"DebugAllButCost",
     {"-mdebug=all,!cost"},
     "",
     [](opt_values *v, opt_explicit *) { EXPECT_EQ(v->debug_mask, 111); }},
    {"DebugUnknownPart",
     {"-mdebug=stack,bogus,,reg,!nope"},
     "zor: error: unknown -mdebug-bogus switch\n"
     "zor: error: unknown -mdebug-nope switch\n",
     [](opt_values *v, opt_explicit *) { EXPECT_EQ(v->debug_mask, 5); }},
    {"DebugStartsAgain",
     {"-mdebug=all", "-mdebug=arg"},
     "",
     [](opt_values *v, opt_explicit *) {
       // Each -mdebug= starts from an empty mask; adding to the earlier one would have kept the
       // bits of "all".
       EXPECT_EQ(v->debug_mask, PPC_DEBUG_ARG);
     }},
    {"DoubleFloat",
     {"-msoft-float", "-mdouble-float"},
     "",
     [](opt_values *v, opt_explicit *m) {
       // The later word undoes -msoft-float: the bit is cleared, and its mark stays set.
       EXPECT_FALSE(opt_isa_flags(v) & ISA_SOFT_FLOAT);
       EXPECT_TRUE(opt_isa_flags(m) & ISA_SOFT_FLOAT);
       // Double precision implies single, so both fields are 1.
       EXPECT_EQ(field(v, OPT_msingle_float), 1);
       EXPECT_EQ(field(v, OPT_mdouble_float), 1);
     }},
    {"FpuSpLite",
     {"-mfpu=sp_lite"},
     "",
     [](opt_values *v, opt_explicit *m) {
       EXPECT_FALSE(opt_isa_flags(v) & ISA_SOFT_FLOAT);
       EXPECT_TRUE(opt_isa_flags(m) & ISA_SOFT_FLOAT);
       EXPECT_EQ(field(v, OPT_msingle_float), 1);
       // The lite unit sets the simple field as well; dp_full in the next row leaves it 0.
       EXPECT_EQ(field(v, OPT_msimple_fpu), 1);
       EXPECT_EQ(field(v, OPT_mxilinx_fpu), 1);
       EXPECT_EQ(field(v, OPT_mdouble_float), 0);
     }},
    {"FpuDpFull",
     {"-mfpu=dp_full"},
     "",
     [](opt_values *v, opt_explicit *) {
       EXPECT_EQ(field(v, OPT_msingle_float), 1);
       EXPECT_EQ(field(v, OPT_mdouble_float), 1);
       EXPECT_EQ(field(v, OPT_msimple_fpu), 0);
     }},
    {"FpuNone",
     {"-mhard-float", "-mfpu=none"},
     "",
     [](opt_values *v, opt_explicit *m) {
       // "none" turns soft float on and takes back the 1s that -mhard-float had put in both
       // precision fields.
       EXPECT_TRUE(opt_isa_flags(v) & ISA_SOFT_FLOAT);
       EXPECT_TRUE(opt_isa_flags(m) & ISA_SOFT_FLOAT);
       EXPECT_EQ(field(v, OPT_msingle_float), 0);
       EXPECT_EQ(field(v, OPT_mdouble_float), 0);
       EXPECT_EQ(field(v, OPT_mxilinx_fpu), 0);
     }},
    {"FullTocEndsAsMinimal",
     {"-mno-fp-in-toc", "-mno-sum-in-toc", "-mfull-toc"},
     "",
     [](opt_values *v, opt_explicit *m) {
       // -mfull-toc zeroes the two fields set by the earlier words and ends with the minimal TOC
       // bit set and marked.
       EXPECT_TRUE(opt_isa_flags(v) & ISA_MINIMAL_TOC);
       EXPECT_TRUE(opt_isa_flags(m) & ISA_MINIMAL_TOC);
       EXPECT_EQ(field(v, OPT_mno_fp_in_toc), 0);
       EXPECT_EQ(field(v, OPT_mno_sum_in_toc), 0);
     }},
    {"MinimalTocAllowsFpAndSums",
     {"-mno-fp-in-toc", "-mno-sum-in-toc", "-mminimal-toc"},
     "",
     [](opt_values *v, opt_explicit *) {
       // The same end state as -mfull-toc above, reached from the same two earlier words.
       EXPECT_TRUE(opt_isa_flags(v) & ISA_MINIMAL_TOC);
       EXPECT_EQ(field(v, OPT_mno_fp_in_toc), 0);
       EXPECT_EQ(field(v, OPT_mno_sum_in_toc), 0);
     }},
    {"HardFloat",
     {"-mhard-float"},
     "",
     [](opt_values *v, opt_explicit *) {
       EXPECT_EQ(field(v, OPT_msingle_float), 1);
       EXPECT_EQ(field(v, OPT_mdouble_float), 1);
     }},
    {"SoftFloat",
     {"-mhard-float", "-msoft-float"},
     "",
     [](opt_values *v, opt_explicit *) {
       EXPECT_TRUE(opt_isa_flags(v) & ISA_SOFT_FLOAT);
       EXPECT_EQ(field(v, OPT_msingle_float), 0);
       EXPECT_EQ(field(v, OPT_mdouble_float), 0);
     }},
    {"LongDouble128",
     {"-mlong-double-128"},
     "",
     [](opt_values *v, opt_explicit *) {
       EXPECT_EQ(field(v, OPT_mlong_double_), 128);
     }},
    {"LongDouble96",
     {"-mlong-double-96"},
     "zor: error: unknown switch -mlong-double-96\n"
     "zor: error: unrecognized command line option '-mlong-double-96'\n",
     [](opt_values *v, opt_explicit *) {
       // The refused size produces two messages and no write, so the field keeps the 128 it starts
       // with.
       EXPECT_EQ(field(v, OPT_mlong_double_), 128);
     }},
    {"Recip",
     {"-mrecip"},
     "",
     [](opt_values *v, opt_explicit *) {
       // The plain switch is stored as text in the field of the form that takes an argument:
       // "default" here, "none" for the negative.
       EXPECT_STREQ(opt_text(v, OPT_mrecip_), "default");
     }},
    {"NoRecip",
     {"-mno-recip"},
     "",
     [](opt_values *v, opt_explicit *) {
       EXPECT_STREQ(opt_text(v, OPT_mrecip_), "none");
     }},
    {"Relocatable",
     {"-mrelocatable"},
     "",
     [](opt_values *v, opt_explicit *m) {
       // Relocatable code brings the minimal TOC with it, both bit and mark, and also sets the
       // no-fp-in-toc field.
       EXPECT_TRUE(opt_isa_flags(v) & ISA_MINIMAL_TOC);
       EXPECT_TRUE(opt_isa_flags(m) & ISA_MINIMAL_TOC);
       EXPECT_TRUE(opt_isa_flags(v) & ISA_RELOCATABLE);
       EXPECT_EQ(field(v, OPT_mno_fp_in_toc), 1);
     }},
    {"RelocatableLib",
     {"-mrelocatable-lib"},
     "",
     [](opt_values *v, opt_explicit *m) {
       EXPECT_EQ(opt_isa_flags(v) & (ISA_MINIMAL_TOC | ISA_RELOCATABLE),
                 ISA_MINIMAL_TOC | ISA_RELOCATABLE);
       EXPECT_EQ(opt_isa_flags(m) & (ISA_MINIMAL_TOC | ISA_RELOCATABLE),
                 ISA_MINIMAL_TOC | ISA_RELOCATABLE);
       EXPECT_EQ(field(v, OPT_mno_fp_in_toc), 1);
     }},
    {"NoRelocatableLib",
     {"-mno-relocatable-lib"},
     "",
     [](opt_values *v, opt_explicit *m) {
       EXPECT_FALSE(opt_isa_flags(v) & ISA_RELOCATABLE);
       EXPECT_TRUE(opt_isa_flags(m) & ISA_RELOCATABLE);
       // The negative form touches the relocatable bit alone; a mark here would wrongly claim a
       // choice about the minimal TOC.
       EXPECT_FALSE(opt_isa_flags(m) & ISA_MINIMAL_TOC);
     }},
    {"SimpleFpuIgnored",
     {"-msimple-fpu"},
     "zor: warning: -msimple-fpu option ignored\n",
     [](opt_values *, opt_explicit *) {}},
    {"SingleFloat",
     {"-msoft-float", "-mdouble-float", "-msingle-float"},
     "zor: warning: -msingle-float option equivalent to -mhard-float\n",
     [](opt_values *v, opt_explicit *m) {
       EXPECT_FALSE(opt_isa_flags(v) & ISA_SOFT_FLOAT);
       EXPECT_TRUE(opt_isa_flags(m) & ISA_SOFT_FLOAT);
       // -mdouble-float had set this to 1, and -msingle-float takes it back.
       EXPECT_EQ(field(v, OPT_mdouble_float), 0);
     }},
    {"Toc",
     {"-mtoc"},
     "",
     [](opt_values *v, opt_explicit *m) {
       EXPECT_TRUE(opt_isa_flags(v) & ISA_MINIMAL_TOC);
       EXPECT_TRUE(opt_isa_flags(m) & ISA_MINIMAL_TOC);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, Target, testing::ValuesIn(target_cases),
                         [](const testing::TestParamInfo<target_case> &info) {
                           return std::string(info.param.name);
                         });

using TargetHooks = OptionsFixture;

TEST_F(TargetHooks, DebugMaskParsesACopy) {
  // A writable array, so that a parser cutting the text at its commas would show up in the last
  // check.
  char arg[] = "arg,!arg,addr";
  testing::internal::CaptureStderr();
  // Parts act from left to right: arg sets its bit, !arg clears it again, and addr leaves its own
  // as the one bit set.
  EXPECT_EQ(ppc_parse_debug_mask(arg, 0), PPC_DEBUG_ADDR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_STREQ(arg, "arg,!arg,addr");
}

TEST_F(TargetHooks, DebugMaskLeavesTheCommandLineAsTyped) {
  // The decoder is given this very array, so a change made by the target handler would be seen in
  // word.
  char word[] = "-mdebug=stack,reg";
  std::vector<const char *> argv{"zor", word};
  opt_decoded *decoded;
  unsigned count;
  opt_decode_argv(2, argv.data(), C_MASK, &decoded, &count);
  // Fatal, because decoded[1] is read next; entry 0 is the program name.
  ASSERT_EQ(count, 2u);
  read_cmdline_option(&values, &marks, &decoded[1], 0, C_MASK,
                      &front_end_handlers, diag_global);
  EXPECT_EQ(values.debug_mask, PPC_DEBUG_STACK | PPC_DEBUG_REG);
  EXPECT_STREQ(word, "-mdebug=stack,reg");
  EXPECT_STREQ(decoded[1].orig_text, "-mdebug=stack,reg");
  std::free(decoded);
}

TEST_F(TargetHooks, DriverPassesTargetOptionsOn) {
  EXPECT_EQ(apply_driver({"-mdebug=all", "-m32"}), "");
  // In the driver, target options go to the wrong-language callback in the order typed, and
  // neither the debug mask nor the ISA word changes.
  EXPECT_EQ(values.debug_mask, 0);
  EXPECT_EQ(opt_isa_flags(&values), ISA_INITIAL);
  EXPECT_EQ(fixture_wrong_language(),
            (std::vector<std::string>{"-mdebug=all", "-m32"}));
}

TEST_F(TargetHooks, InitValuesFollowsTheGlobalAbi) {
  // Zeroed first so that the 1 can only have come from the hook.
  opt_int(&values, OPT_fsection_anchors) = 0;
  ppc_init_opt_values(&values);
  EXPECT_EQ(opt_int(&values, OPT_fsection_anchors), 1);
  EXPECT_EQ(opt_int(&values, OPT_fmath_errno), 1);
  // The hook reads the ABI from the global values, not from the values passed to it: with 4 there,
  // fmath-errno goes from 1 to 0.
  opt_global_values.target_abi = 4;
  ppc_init_opt_values(&values);
  // Restored before the check so that the changed global does not reach later tests.
  opt_global_values.target_abi = 0;
  EXPECT_EQ(opt_int(&values, OPT_fmath_errno), 0);
}

TEST_F(TargetHooks, RecordAnswers) {
  const opt_target_hooks &h = ppc_target_hooks;
  EXPECT_EQ(h.unwind_info(&values), 2);
  EXPECT_FALSE(h.split_stack(true, &values));
  EXPECT_EQ(h.default_flags, 0);
  EXPECT_EQ(h.unwind_tables_default, 0);
  EXPECT_EQ(h.named_sections, 1);
  EXPECT_EQ(h.always_collapse_dotdot, 0);
  EXPECT_EQ(h.level_defaults[0].index, OPT_fomit_frame_pointer);
  EXPECT_EQ(h.level_defaults[0].level_kind, 3);
  // A row with level_kind 0 ends the list, so the target has one level default.
  EXPECT_EQ(h.level_defaults[1].level_kind, 0);
}

} // namespace
