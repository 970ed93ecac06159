// Applying decoded options: the messages and their order (through the
// decoding tool, as the driver meets them), and the stores, handlers and
// implied options called directly.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "options/opts-common.h"
#include "options/tests/options-fixture.h"
#include "options/tests/tool.h"

namespace {

// One run of the decoding tool and what it must produce. The first word labels failures, so words
// must not be empty.
struct message_case {
  std::vector<std::string> options; // tool options besides -a
  std::vector<std::string> words;
  // The complete error output, newlines included. Comparing it whole is what checks the order of
  // the messages and that nothing else is printed.
  std::string want_err;
  // 1 in the cases that report an error; warnings and callback lines alone leave it at 0.
  int want_status;
};

TEST(ReadCmdlineOption, MessagesInTheirOrder) {
  // Without -m the tool runs under the driver mask, 0x80000 in the callback lines. There
  // "-lang-asm" is refused as a row of its own, since it has the reject_driver bit, and is read as
  // the shorter joined "-l" with the argument "ang-asm".
  const message_case cases[] = {
      {{"-u"},
       {"-bogus"},
       "unknown option callback: -bogus\n"
       "zor: error: unrecognized command line option '-bogus'\n",
       1},
      // An unknown option the callback keeps is accepted silently.
      {{}, {"-bogus"}, "unknown option callback: -bogus\n", 0},
      {{"-u"},
       {"-fno-compare-debug-second"},
       "unknown option callback: -fno-compare-debug-second\n"
       "zor: error: unrecognized command line option "
       "'-fno-compare-debug-second'\n",
       1},
      // A missing argument comes before the language check.
      {{}, {"-include"}, "zor: error: missing filename after '-include'\n", 1},
      {{}, {"-Wformat="}, "zor: error: missing argument to '-Wformat='\n", 1},
      {{}, {"-o"}, "zor: error: missing filename after '-o'\n", 1},
      {{},
       {"-fkeep-inline-dllexport"},
       "zor: error: command line option '-fkeep-inline-dllexport' is not "
       "supported by this "
       "configuration\n",
       1},
      {{},
       {"-ftemplate-depth=abc"},
       "zor: error: argument to '-ftemplate-depth=' should be a non-negative "
       "integer\n",
       1},
      {{},
       {"-fvisibility=bad"},
       "zor: error: unrecognized visibility value 'bad'\n"
       "zor: note: valid arguments to '-fvisibility=' are: default hidden "
       "internal protected\n",
       1},
      {{},
       {"-mcpu=bad"},
       "zor: error: unrecognized argument in option '-mcpu=bad'\n"
       "zor: note: valid arguments to '-mcpu=' are: 401 403 405 405fp 440 "
       "440fp 464 464fp 476 "
       "476fp 505 601 602 603 603e 604 604e 620 630 740 7400 7450 750 801 821 "
       "823 8540 8548 860 "
       "970 G3 G4 G5 a2 cell e300c2 e300c3 e500mc e500mc64 e5500 e6500 ec603e "
       "native power3 "
       "power4 power5 power5+ power6 power6x power7 power8 powerpc powerpc64 "
       "powerpc64le rs64 "
       "titan\n",
       1},
      // Ignored rows: the warning, then nothing, even under the driver mask.
      {{},
       {"-fall-virtual", "-Wimport"},
       "zor: warning: switch '-fall-virtual' is no longer supported\n",
       0},
      // The warning of an alias comes first; the target reaches the
      // wrong-language callback.
      {{},
       {"-fhandle-exceptions"},
       "zor: warning: -fhandle-exceptions has been renamed -fexceptions (and "
       "is now on by "
       "default)\n"
       "wrong language callback: -fexceptions [-fhandle-exceptions] (mask "
       "0x80000)\n",
       0},
      {{},
       {"-mfused-madd"},
       "zor: warning: '-mfused-madd' is deprecated; use '-ffp-contract=' "
       "instead\n"
       "wrong language callback: -ffp-contract= [-mfused-madd] (mask "
       "0x80000)\n",
       0},
      // Handlers run in order for the classes of the row.
      {{},
       {"-o", "x", "-v", "-lang-asm"},
       "driver handler: -o arg=[x] value=1\n"
       "common handler: -o arg=[x] value=1\n"
       "driver handler: -v arg=- value=1\n"
       "common handler: -v arg=- value=1\n"
       "driver handler: -l arg=[ang-asm] value=1\n",
       0},
      {{"-m", "target"},
       {"-mcpu=power7"},
       "target handler: -mcpu= arg=[power7] value=49\n",
       0},
      // Rows the common handler has cases for are of the common class.
      {{"-m", "C,common"},
       {"-fwrapv", "-funsafe-math-optimizations", "-flto",
        "-ftree-vectorizer-verbose=2", "-fuse-ld=zilt", "-fuse-linker-plugin"},
       "common handler: -fwrapv arg=- value=1\n"
       "common handler: -funsafe-math-optimizations arg=- value=1\n"
       "common handler: -flto arg=- value=1\n"
       "common handler: -ftree-vectorizer-verbose= arg=[2] value=2\n"
       "common handler: -fuse-ld=zilt arg=- value=1\n"
       "common handler: -fuse-linker-plugin arg=- value=1\n",
       0},
  };
  for (const message_case &c : cases) {
    // The tool's own options go before "--"; after it come the program name, which prefixes the
    // messages as "zor:", and the words to decode.
    std::vector<std::string> args = {"-a"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back("--");
    args.push_back("zor");
    args.insert(args.end(), c.words.begin(), c.words.end());
    // Runs in a process of its own, so no diagnostic counts or option values carry over from one
    // case to the next.
    zor_test::run_result r = zor_test::run_program(decoder_path(), args);
    EXPECT_EQ(r.err, c.want_err) << c.words[0];
    EXPECT_EQ(r.code(), c.want_status) << c.words[0];
  }
}

// ---- Direct calls -----------------------------------------------------------

class Apply : public ::testing::Test {
protected:
  void SetUp() override {
    // The context is shared by the whole process and is set up again for each test, with room for
    // one entry per option.
    diag_context_init(diag_global, static_cast<int>(opt_count));
    values = opt_values_template;
    // All zero means that no option has been given explicitly, so implied options may change
    // anything.
    std::memset(&marks, 0, sizeof marks);
    // The format handlers read their level from this record. Resetting it here lets a test change
    // the level without restoring it.
    opt_global_values = opt_values_template;
  }
  // The handler sets used here allocate only deferred-option vectors.
  void TearDown() override { options_test_free_deferred(&values); }

  // Applies an option as typed (explicit) with the given handler set.
  bool apply(std::size_t index, const char *arg, int value,
             const opt_handler_set *set,
             std::uint32_t mask = OPT_CLASS_COMMON | OPT_CLASS_TARGET |
                                  OPT_LANG_C) {
    // Builds the decoded form from the index, with no text to parse, so an enumerated option needs
    // its number as value and not just its word.
    opt_decoded d;
    generate_option(index, arg, value, mask, &d);
    // The false says the option is not a generated one, so its mark is set along with its value.
    return opt_apply(&values, &marks, &d, mask, DIAG_UNSPECIFIED, 0, set, false,
                     diag_global);
  }

  // Returns a reference so tests can also set up a value. Meant for int variables; the ISA word,
  // strings and one-byte fields are read through their members instead.
  int &field(std::size_t index) {
    return *static_cast<int *>(opt_var_address(index, &values));
  }
  // The marks record is laid out like the values record, so the row's offset finds the mark as
  // well. The option must have a variable, or the offset is just the no-variable marker.
  int &mark(std::size_t index) {
    return *reinterpret_cast<int *>(reinterpret_cast<char *>(&marks) +
                                    opt_table[index].var_offset);
  }

  opt_values values;
  opt_explicit marks;
};

// The two callbacks fill their slots in the handler sets below; options here are built from an
// index, so there is no unknown text to report.
bool no_unknown(const opt_decoded *) { return false; }
void no_wrong_language(const opt_decoded *, std::uint32_t) {}

// A common handler that only runs the implied options, as the common
// handler does after its own cases.
bool implied_only(opt_values *v, opt_explicit *e, const opt_decoded *d,
                  std::uint32_t mask, diag_kind kind, loc_id loc,
                  const opt_handler_set *set, diag_context *dc) {
  // Passes the same handler set on, so an implied option goes through the handlers in turn and can
  // imply more, as -Wextra reaches -Wmaybe-uninitialized by way of -Wuninitialized.
  return common_handle_option_auto(v, e, d, mask, kind, loc, set, dc);
}

// Returning false rejects the option, which read_cmdline_option then reports as unrecognized.
bool refuse(opt_values *, opt_explicit *, const opt_decoded *, std::uint32_t,
            diag_kind, loc_id, const opt_handler_set *, diag_context *) {
  return false;
}

// With no handlers in the set, applying an option does its own store and mark and nothing is
// implied.
const opt_handler_set no_handlers = {no_unknown, no_wrong_language, 0, {}};
// The class beside the handler limits it to rows of that class.
const opt_handler_set common_set = {
    no_unknown, no_wrong_language, 1, {{implied_only, OPT_CLASS_COMMON}}};

// Takes one or two options of the different variable kinds through the same call and checks both
// the value and the mark. The steps build on one another: the ISA word gathers changes from three
// options in a row.
TEST_F(Apply, StoresByVariableKind) {
  // Boolean: the value; the mark 1.
  apply(OPT_Wall, nullptr, 1, &no_handlers);
  EXPECT_EQ(field(OPT_Wall), 1);
  EXPECT_EQ(mark(OPT_Wall), 1);
  // Equal: the row's value, or its negation for the negative form.
  apply(OPT_fPIC, nullptr, 1, &no_handlers);
  // Read through -fpic although -fPIC was applied: the two share one variable, which holds 1 for
  // -fpic and 2 for -fPIC.
  EXPECT_EQ(field(OPT_fpic), 2);
  apply(OPT_fpic, nullptr, 0, &no_handlers);
  EXPECT_EQ(field(OPT_fpic), 0); // !1
  apply(OPT_gno_split_dwarf, nullptr, 1, &no_handlers);
  // This row's own value is 0, so giving it in its positive form stores 0 in the variable it
  // shares with -gsplit-dwarf, and marks that variable as explicit.
  EXPECT_EQ(field(OPT_gsplit_dwarf), 0);
  EXPECT_EQ(mark(OPT_gsplit_dwarf), 1);
  // Bit set and bit clear on the 64-bit ISA word; the marks gather bits.
  apply(OPT_mvsx_timode, nullptr, 1, &no_handlers);
  EXPECT_EQ(values.isa_flags, 0x7002001 | 0x2000000000LL);
  apply(OPT_m32, nullptr, 1, &no_handlers);
  EXPECT_EQ(values.isa_flags & 1, 0);
  // Two reversals: the row clears its bit when on, so value 0 sets it.
  apply(OPT_mhard_float, nullptr, 0,
        &no_handlers); // -mno-hard-float sets 0x400
  EXPECT_EQ(values.isa_flags & 0x400, 0x400);
  // The mark collects the mask of each option given, whichever way the bit went: bit 0 is marked
  // although -m32 cleared it.
  EXPECT_EQ(marks.isa_flags, 0x2000000000LL | 1 | 0x400);
  // String: the last argument; the mark the empty text.
  apply(OPT_o, "a", 1, &no_handlers);
  apply(OPT_o, "b", 1, &no_handlers);
  EXPECT_STREQ(values.x_o, "b");
  // The mark of a string field is itself a pointer, so a non-null empty text stands for "given".
  EXPECT_STREQ(marks.x_o, "");
  // Enumerated through the setter; a one-byte field.
  apply(OPT_mfloat_gprs_, "double", 2, &no_handlers);
  EXPECT_EQ(values.x_mfloat_gprs_, 2);
  EXPECT_EQ(marks.x_mfloat_gprs_, 1);
  // -1 means the question does not apply: an enumerated value is neither on nor off.
  EXPECT_EQ(opt_is_enabled(OPT_mfloat_gprs_, &values), -1);
}

// Options of the deferred kind append to one common vector instead of overwriting a field, so
// repeats are kept and -fdump- and -fplugin= stay in the order they were given.
TEST_F(Apply, DeferredOptionsKeepCommandLineOrder) {
  apply(OPT_fdump_, "tree-all", 1, &no_handlers);
  apply(OPT_fplugin_, "p.so", 1, &no_handlers);
  apply(OPT_fdump_, "rtl", 1, &no_handlers);
  ASSERT_NE(values.deferred_options, nullptr);
  // Value and mark hold the same pointer, so the vector must be freed through one of them;
  // TearDown uses the values record.
  EXPECT_EQ(marks.deferred_options, values.deferred_options);
  vec_header *v = *values.deferred_options;
  ASSERT_EQ(v->used, 3u);
  // Room for four at first, so the ten additions below, 3 + 10 = 13 in all, force it to grow.
  EXPECT_EQ(v->allocated, 4u);
  auto *e = static_cast<opt_deferred *>(vec_elements(v));
  EXPECT_EQ(e[0].index, OPT_fdump_);
  EXPECT_STREQ(e[0].arg, "tree-all");
  EXPECT_EQ(e[1].index, OPT_fplugin_);
  EXPECT_STREQ(e[2].arg, "rtl");
  for (int i = 0; i < 10; ++i)
    apply(OPT_fdump_, "x", 1, &no_handlers);
  // Reads the header afresh through the record, because growing may have moved it and left v
  // pointing at the old place.
  EXPECT_EQ((*values.deferred_options)->used, 13u);
}

// A generated option stores its value but is not counted as the user's choice, so a later implied
// setting may still change it.
TEST_F(Apply, GeneratedOptionsLeaveNoMark) {
  opt_apply_generated(&values, &marks, OPT_Wshadow, nullptr, 1,
                      OPT_CLASS_COMMON, DIAG_UNSPECIFIED, 0, &no_handlers,
                      diag_global);
  EXPECT_EQ(field(OPT_Wshadow), 1);
  EXPECT_EQ(mark(OPT_Wshadow), 0);
}

TEST_F(Apply, RefusingHandlerKeepsTheValueAndReportsTheOption) {
  const opt_handler_set set = {
      no_unknown, no_wrong_language, 1, {{refuse, OPT_CLASS_COMMON}}};
  opt_decoded d;
  generate_option(OPT_Wshadow, nullptr, 1, OPT_CLASS_COMMON, &d);
  // Taken beforehand so that the check is for one more error, whatever the count was.
  int errors = diag_global->counts[DIAG_ERROR];
  testing::internal::CaptureStderr();
  // The value is stored before the handler is asked, so a refusal is reported but does not undo
  // the store.
  read_cmdline_option(&values, &marks, &d, 0, OPT_CLASS_COMMON, &set,
                      diag_global);
  // Ends the capture before the checks, so their own output is not swallowed.
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(field(OPT_Wshadow), 1);
  EXPECT_EQ(diag_global->counts[DIAG_ERROR], errors + 1);
  EXPECT_NE(err.find("unrecognized command line option '-Wshadow'"),
            std::string::npos)
      << err;
}

TEST_F(Apply, IsEnabledAndState) {
  EXPECT_EQ(opt_is_enabled(OPT_x, &values), -1); // no variable
  // The template has bit 0 set, which makes -m64 on and -m32 off for the same bit.
  EXPECT_EQ(opt_is_enabled(OPT_m64, &values), 1);
  EXPECT_EQ(opt_is_enabled(OPT_m32, &values),
            0); // bit clear: on when the bit is clear
  EXPECT_EQ(opt_is_enabled(OPT_fPIC, &values), 0);
  // Both rows look at one variable and are on when it equals their own value: 2 turns -fPIC on and
  // leaves -fpic, whose value is 1, off.
  field(OPT_fPIC) = 2;
  EXPECT_EQ(opt_is_enabled(OPT_fPIC, &values), 1);
  EXPECT_EQ(opt_is_enabled(OPT_fpic, &values), 0);

  opt_state s;
  // No variable means no state to save, and the call returns false; a deferred option, checked
  // last, gives the same answer.
  EXPECT_FALSE(opt_get_state(&values, OPT_x, &s));
  ASSERT_TRUE(opt_get_state(&values, OPT_m64, &s));
  EXPECT_EQ(s.size, 1u);
  // A bit option is reduced to one byte, 1 for on, and not to the whole ISA word.
  EXPECT_EQ(*static_cast<const unsigned char *>(s.data), 1);
  ASSERT_TRUE(opt_get_state(&values, OPT_o, &s));
  EXPECT_STREQ(static_cast<const char *>(s.data), "");
  // An unset string is given as the empty text, and the size of 1 counts its terminating null.
  EXPECT_EQ(s.size, 1u);
  ASSERT_TRUE(opt_get_state(&values, OPT_malign_, &s));
  EXPECT_EQ(s.size, 1u);
  EXPECT_FALSE(opt_get_state(&values, OPT_fdump_, &s));
}

// Checks after each step: -Wextra alone leaves the unused-parameter pair off, and adding -Wunused
// afterwards turns it on, so the condition is looked at again when either option is applied.
TEST_F(Apply, ExtraImpliesUnusedParametersOnlyWithUnused) {
  apply(OPT_Wextra, nullptr, 1, &common_set);
  EXPECT_EQ(field(OPT_Wsign_compare), 1);
  EXPECT_EQ(field(OPT_Wuninitialized), 1);
  EXPECT_EQ(field(OPT_Wmaybe_uninitialized), 1); // through -Wuninitialized
  EXPECT_EQ(field(OPT_Wunused_parameter), 0);
  EXPECT_EQ(mark(OPT_Wsign_compare), 0);

  apply(OPT_Wunused, nullptr, 1, &common_set);
  EXPECT_EQ(field(OPT_Wunused_parameter), 1);
  EXPECT_EQ(field(OPT_Wunused_but_set_parameter), 1);
  EXPECT_EQ(field(OPT_Wunused_variable), 1);
}

TEST_F(Apply, NegativeExtraUndoesAllButExplicitSettings) {
  apply(OPT_Wextra, nullptr, 1, &common_set);
  // The value is already 1 from -Wextra; what this adds is the mark, and that is what keeps the
  // warning on when -Wextra is withdrawn.
  apply(OPT_Wsign_compare, nullptr, 1, &common_set); // explicit
  apply(OPT_Wextra, nullptr, 0, &common_set);
  EXPECT_EQ(field(OPT_Wempty_body), 0);
  EXPECT_EQ(field(OPT_Wuninitialized), 0);
  EXPECT_EQ(field(OPT_Wsign_compare), 1);
}

TEST_F(Apply, MaybeUninitializedFollowsExplicitUninitialized) {
  apply(OPT_Wuninitialized, nullptr, 1, &common_set);
  EXPECT_EQ(field(OPT_Wmaybe_uninitialized), 1);
  apply(OPT_Wmaybe_uninitialized, nullptr, 0, &common_set);
  // Would switch the warning on again if the line before had not left a mark.
  apply(OPT_Wuninitialized, nullptr, 1, &common_set);
  EXPECT_EQ(field(OPT_Wmaybe_uninitialized), 0); // set explicitly, left alone
}

TEST_F(Apply, LanguageHandlersOfCAndCxx) {
  // Positions in opt_lang_names, which the handler table shares.
  const std::size_t c = 3, cxx = 4, objc = 9;
  opt_lang_auto_handlers[c](&values, &marks, OPT_Wall, nullptr, 1, OPT_LANG_C,
                            DIAG_UNSPECIFIED, 0, &no_handlers, diag_global);
  EXPECT_EQ(field(OPT_Wmain), 2);
  EXPECT_EQ(field(OPT_Wstrict_aliasing_), 3);
  EXPECT_EQ(field(OPT_Wformat_), 1);
  EXPECT_EQ(field(OPT_Wimplicit), 1);
  EXPECT_EQ(field(OPT_Wnarrowing), -1); // a C++ warning: untouched by C

  // The format level is read from the process-wide record.
  opt_global_values.x_Wformat_ = 2;
  // The value passed is 1 while the global level is 2. -Wformat-security coming on shows that the
  // level decides.
  opt_lang_auto_handlers[objc](&values, &marks, OPT_Wformat_, nullptr, 1,
                               OPT_LANG_OBJC, DIAG_UNSPECIFIED, 0, &no_handlers,
                               diag_global);
  EXPECT_EQ(field(OPT_Wformat_security), 1);
  opt_global_values.x_Wformat_ = 1;
  // Clears what the ObjC call left behind; otherwise the C++ call at level 1 would seem to have
  // set it.
  field(OPT_Wformat_security) = 0;
  opt_lang_auto_handlers[cxx](&values, &marks, OPT_Wformat_, nullptr, 1,
                              OPT_LANG_CXX, DIAG_UNSPECIFIED, 0, &no_handlers,
                              diag_global);
  EXPECT_EQ(field(OPT_Wformat_security), 0);
  EXPECT_EQ(field(OPT_Wformat_extra_args), 1);

  opt_lang_auto_handlers[cxx](&values, &marks, OPT_Wall, nullptr, 1,
                              OPT_LANG_CXX, DIAG_UNSPECIFIED, 0, &no_handlers,
                              diag_global);
  EXPECT_EQ(field(OPT_Wnarrowing), 1);
  EXPECT_EQ(field(OPT_Wreorder), 1);
  // Ada and the others do nothing.
  opt_values before = values;
  // Value 0 after -Wall has turned many warnings on: a handler that did anything would switch some
  // of them off, and the comparison of the whole record would show it.
  opt_lang_auto_handlers[0](&values, &marks, OPT_Wall, nullptr, 0, 1,
                            DIAG_UNSPECIFIED, 0, &no_handlers, diag_global);
  EXPECT_EQ(std::memcmp(&before, &values, sizeof values), 0);
}

// Covers asking for a warning to be treated as an error, which has to enable it too. No mark is
// left, so the warning still counts as implied.
TEST_F(Apply, SetWarningKind) {
  // An error request for a warning turns it on without marking it.
  opt_set_warning_kind(OPT_Wshadow, DIAG_ERROR, true, 0, OPT_CLASS_COMMON,
                       &no_handlers, &values, &marks, diag_global);
  EXPECT_EQ(field(OPT_Wshadow), 1);
  EXPECT_EQ(mark(OPT_Wshadow), 0);
  // An alias works on its target; an ignored row does nothing.
  opt_set_warning_kind(OPT_Wcomments, DIAG_ERROR, true, 0, OPT_CLASS_COMMON,
                       &no_handlers, &values, &marks, diag_global);
  // The request named -Wcomments, but the field to look at belongs to its alias target -Wcomment.
  EXPECT_EQ(field(OPT_Wcomment), 1);
  // Copied after the two calls above, so the comparison shows just what the ignored option does.
  opt_values before = values;
  opt_set_warning_kind(OPT_Wimport, DIAG_ERROR, true, 0, OPT_CLASS_COMMON,
                       &no_handlers, &values, &marks, diag_global);
  EXPECT_EQ(std::memcmp(&before, &values, sizeof values), 0);
}

} // namespace
