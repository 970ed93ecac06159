// The generated option code as the handlers meet it: implied warnings of
// the common class (through the common handler), the per-language implied
// handlers, and the enumerated setters and getters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options/opts.h"
#include "options/tests/options-fixture.h"

namespace {

// Tests reach the generated code by two routes, apply() through the common handler and lang()
// straight into one language's handler. Both work on the same pair of records, so effects build up
// within a test. An implied setting shows as on() == 1 with set() == 0, an explicit one also has
// its mark set.
class Implied : public OptionsFixture {
protected:
  // Fits int-sized variables only; a one-byte variable has to go through its enumeration's getter.
  int on(std::size_t index) { return opt_int(&values, index); }
  int set(std::size_t index) { return opt_int(&marks, index); }
  // Runs one language's implied handler for an option given with `value`.
  void lang(std::uint32_t lang_bit, std::size_t index, int value) {
    // Turns the mask bit into the handler's position, for example 0x10 into 4. Exactly one bit
    // must be set: for zero the builtin's result is undefined.
    int bit = __builtin_ctz(lang_bit);
    // The option itself is not stored first, so what a test sees afterwards is the work of the
    // handler and of the options it implies.
    opt_lang_auto_handlers[bit](&values, &marks, index, nullptr, value,
                                ALL_MASK, DIAG_UNSPECIFIED, 0,
                                &front_end_handlers, diag_global);
  }
};

const std::size_t extra_always[] = {OPT_Wclobbered,
                                    OPT_Wempty_body,
                                    OPT_Wignored_qualifiers,
                                    OPT_Wmissing_field_initializers,
                                    OPT_Wmissing_parameter_type,
                                    OPT_Wold_style_declaration,
                                    OPT_Woverride_init,
                                    OPT_Wsign_compare,
                                    OPT_Wtype_limits,
                                    OPT_Wuninitialized,
                                    OPT_Wmaybe_uninitialized};

// The two unused-parameter warnings need -Wunused as well, so they are missing from the list and
// must stay 0 here.
TEST_F(Implied, ExtraWithoutUnusedLeavesTheUnusedPair) {
  EXPECT_EQ(apply({"-Wextra"}, ALL_MASK), "");
  for (std::size_t i : extra_always) {
    EXPECT_EQ(on(i), 1) << opt_table[i].text;
    EXPECT_EQ(set(i), 0) << opt_table[i].text;
  }
  EXPECT_EQ(on(OPT_Wunused_but_set_parameter), 0);
  EXPECT_EQ(on(OPT_Wunused_parameter), 0);
}

TEST_F(Implied, UnusedAndExtraTogetherImplyTheUnusedPair) {
  apply({"-Wunused", "-Wextra"}, ALL_MASK);
  EXPECT_EQ(on(OPT_Wunused_but_set_parameter), 1);
  EXPECT_EQ(on(OPT_Wunused_parameter), 1);
  for (std::size_t i :
       {OPT_Wunused_but_set_variable, OPT_Wunused_function, OPT_Wunused_label,
        OPT_Wunused_local_typedefs, OPT_Wunused_value, OPT_Wunused_variable})
    EXPECT_EQ(on(i), 1) << opt_table[i].text;
}

// The second apply() works on the records the first one left. -Wsign-compare keeps its value
// because the user's own setting marked it; the others were implied without a mark and can be
// withdrawn.
TEST_F(Implied, NegativeExtraUndoesAllButExplicitSettings) {
  apply({"-Wextra", "-Wsign-compare"}, ALL_MASK);
  apply({"-Wno-extra"}, ALL_MASK);
  EXPECT_EQ(on(OPT_Wsign_compare), 1);
  EXPECT_EQ(on(OPT_Wclobbered), 0);
  EXPECT_EQ(on(OPT_Wuninitialized), 0);
  EXPECT_EQ(on(OPT_Wmaybe_uninitialized), 0);
}

TEST_F(Implied, MaybeUninitializedFollowsUninitialized) {
  apply({"-Wuninitialized"}, ALL_MASK);
  EXPECT_EQ(on(OPT_Wmaybe_uninitialized), 1);
  EXPECT_EQ(set(OPT_Wmaybe_uninitialized), 0);
  // The earlier call left the value at 1. The explicit negative form sets it to 0 and marks it, so
  // the -Wuninitialized that follows can't turn it back on.
  apply({"-Wno-maybe-uninitialized", "-Wuninitialized"}, ALL_MASK);
  EXPECT_EQ(on(OPT_Wmaybe_uninitialized), 0);
}

// Not every implied value is a plain 1: -Wmain gets 2 and -Wstrict-aliasing= gets level 3. The
// explicit option must be applied before the handler runs, since its mark is what holds the
// handler back.
TEST_F(Implied, CAllSetsItsListUnlessExplicit) {
  apply({"-Wno-parentheses"}, ALL_MASK);
  lang(OPT_LANG_C, OPT_Wall, 1);
  EXPECT_EQ(on(OPT_Waddress), 1);
  EXPECT_EQ(on(OPT_Wmain), 2);
  EXPECT_EQ(on(OPT_Wformat_), 1);
  EXPECT_EQ(on(OPT_Wstrict_aliasing_), 3);
  EXPECT_EQ(on(OPT_Wimplicit), 1);
  EXPECT_EQ(on(OPT_Wparentheses), 0);     // explicitly off
  EXPECT_EQ(on(OPT_Wreorder), 0);         // C++ only
  EXPECT_EQ(on(OPT_Wunused_variable), 1); // through -Wunused
}

TEST_F(Implied, CxxAllDiffersFromC) {
  lang(OPT_LANG_CXX, OPT_Wall, 1);
  EXPECT_EQ(on(OPT_Wreorder), 1);
  EXPECT_EQ(on(OPT_Wnarrowing), 1);
  EXPECT_EQ(on(OPT_Wsign_compare), 1);
  EXPECT_EQ(on(OPT_Wimplicit), 0);
  // Turning -Wall off works on the same records because the first call left no marks on what it
  // implied.
  lang(OPT_LANG_CXX, OPT_Wall, 0);
  EXPECT_EQ(on(OPT_Wstrict_aliasing_), 0);
  EXPECT_EQ(on(OPT_Wmain), -1); // C++ -Wall leaves -Wmain alone
}

TEST_F(Implied, FormatLevelComesFromTheGlobalRecord) {
  // The handler takes the level from the process-wide record, not from the fixture's pair, so the
  // test changes it there through a reference. It is put back at the end for later tests, and
  // since EXPECT checks do not leave the function, a failed one does not skip that.
  int &level = opt_int(&opt_global_values, OPT_Wformat_);
  const int saved = level;
  level = 1;
  lang(OPT_LANG_C, OPT_Wformat_, 1);
  EXPECT_EQ(on(OPT_Wformat_extra_args), 1);
  EXPECT_EQ(on(OPT_Wformat_nonliteral), 0);
  level = 2;
  lang(OPT_LANG_OBJC, OPT_Wformat_, 2);
  EXPECT_EQ(on(OPT_Wformat_nonliteral), 1);
  EXPECT_EQ(on(OPT_Wformat_security), 1);
  level = saved;
}

TEST_F(Implied, ObjCFollowsCAndOtherLanguagesDoNothing) {
  lang(OPT_LANG_OBJC, OPT_Wpedantic, 1);
  EXPECT_EQ(on(OPT_Wpointer_sign), 1);
  EXPECT_EQ(on(OPT_Wmain), 2);
  // Without fresh records the -Wpointer-sign set for Objective-C would still read 1 and hide what
  // the next handler does.
  options_test_init_records(&values, &marks);
  lang(OPT_LANG_OBJCXX, OPT_Wpedantic, 1);
  EXPECT_EQ(on(OPT_Wpointer_sign), 0);
  EXPECT_EQ(on(OPT_Woverlength_strings), 1);
  options_test_init_records(&values, &marks);
  // All five run on one pair of records, so a single check afterwards catches any of them that
  // sets -Waddress.
  for (std::uint32_t bit : {OPT_LANG_ADA, OPT_LANG_FORTRAN, OPT_LANG_GO,
                            OPT_LANG_JAVA, OPT_LANG_LTO})
    lang(bit, OPT_Wall, 1);
  EXPECT_EQ(on(OPT_Waddress), 0);
}

TEST(EnumAccessors, OneByteVariablesKeepTheLowByteAndReadUnsigned) {
  const opt_enum_desc &gprs = opt_enum_table[10];
  EXPECT_EQ(gprs.var_size, 1u);
  // The second byte is a guard: a setter that wrote a whole int would overwrite 0x5a.
  unsigned char byte[2] = {0, 0x5a};
  gprs.setter(byte, 2);
  EXPECT_EQ(gprs.getter(byte), 2);
  // 0x1ff doesn't fit, so its low byte 0xff is stored. It reads back as 255 and not -1, whereas
  // the four-byte variable below does give back -1.
  gprs.setter(byte, 0x1ff);
  EXPECT_EQ(byte[0], 0xff);
  EXPECT_EQ(gprs.getter(byte), 255);
  EXPECT_EQ(byte[1], 0x5a); // the neighbour is untouched
  const opt_enum_desc &cpu = opt_enum_table[9];
  EXPECT_EQ(cpu.var_size, 4u);
  int word = 0;
  cpu.setter(&word, -1);
  EXPECT_EQ(cpu.getter(&word), -1);
}

TEST_F(Implied, FloatGprsDoubleStoresTwoInOneByte) {
  apply({"-mfloat-gprs=double"});
  const opt_enum_desc &gprs =
      opt_enum_table[opt_table[OPT_mfloat_gprs_].enum_index];
  EXPECT_EQ(gprs.getter(opt_field_address(&values, OPT_mfloat_gprs_)), 2);
  // The mark has the same one-byte width as the variable, so reading it as an int would take in
  // neighbouring fields.
  EXPECT_EQ(*reinterpret_cast<unsigned char *>(
                opt_field_address(&marks, OPT_mfloat_gprs_)),
            1);
}

} // namespace
