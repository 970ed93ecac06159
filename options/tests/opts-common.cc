// Option lookup and command-line decoding: table-driven cases through the
// decoding tool, and the lookup helpers called directly.
//
// Every row in every form, and random words, decode and apply without an
// assertion or a memory error, and give well-formed decoded options.
#include "options/opts-common.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "options/tests/options-fixture.h"
#include "options/tests/tool.h"

namespace {

// One row of the decoding table. The mask is handed to the tool as the value of -m and may name
// several classes joined by a comma, as in "common,C". An empty string in words is a real, empty
// command-line word, not padding.
struct decode_case {
  std::string mask;
  std::vector<std::string> words; // after the program name
  std::string want;               // tool output after the program-name line
};

// Runs the tool on "zor" followed by the words of the case, checks the line for the program name
// and returns the rest for comparison. The checks are EXPECT because a function that returns a
// value cannot use ASSERT, so a bad run still yields a string that the caller compares and
// reports.
std::string decode_lines(const decode_case &c) {
  // The words under test mostly begin with a hyphen themselves, so "--" stands between them and
  // the tool's own -m.
  std::vector<std::string> args = {"-m", c.mask, "--", "zor"};
  args.insert(args.end(), c.words.begin(), c.words.end());
  zor_test::run_result r = zor_test::run_program(decoder_path(), args);
  EXPECT_EQ(r.code(), 0) << r.err;
  std::string first =
      "PROGRAM_NAME value=1 errors=0 arg=[zor] canonical=[zor] orig=[zor]\n";
  // substr clamps its length, so output shorter than the expected first line fails this comparison
  // without throwing.
  EXPECT_EQ(r.out.substr(0, first.size()), first);
  // A start position past the end would make substr throw std::out_of_range. Output that is too
  // short is therefore returned whole, and the row fails by comparison instead of ending the test.
  return r.out.size() >= first.size() ? r.out.substr(first.size()) : r.out;
}

// Compares the complete tool output, so order and line count matter as well as the fields. A word
// taken as a separate argument has no line of its own, and a pruned option leaves none: "-m32 -m64
// -m32" is three words but one expected line.
TEST(Decode, CommandLinesDecodeAsTheRulesSay) {
  const decode_case cases[] = {
      // Inputs: a word without '-', "-" alone and the empty word.
      {"driver",
       {"a.c", "-", ""},
       "INPUT_FILE value=1 errors=0 arg=[a.c] canonical=[a.c] orig=[a.c]\n"
       "INPUT_FILE value=1 errors=0 arg=[-] canonical=[-] orig=[-]\n"
       "INPUT_FILE value=1 errors=0 arg=[] canonical=[] orig=[]\n"},
      // Two hyphens alone abbreviate many rows and the "--" prefix needs more.
      {"driver",
       {"--"},
       "UNKNOWN value=1 errors=0 arg=[--] canonical=[--] orig=[--]\n"},
      // Abbreviations: a row and its joined twin; ambiguous ones are unknown.
      {"driver",
       {"--he", "--hel"},
       "--help value=1 errors=0 arg=- canonical=[--help] orig=[--he]\n"
       "--help value=1 errors=0 arg=- canonical=[--help] orig=[--hel]\n"},
      {"driver",
       {"--ver", "--pr", "--outp"},
       "UNKNOWN value=1 errors=0 arg=[--ver] canonical=[--ver] orig=[--ver]\n"
       "UNKNOWN value=1 errors=0 arg=[--pr] canonical=[--pr] orig=[--pr]\n"
       "UNKNOWN value=1 errors=0 arg=[--outp] canonical=[--outp] "
       "orig=[--outp]\n"},
      // --sysr abbreviates --sysroot, an alias of --sysroot= with its
      // separate argument.
      {"driver",
       {"--sysr", "/sys"},
       "--sysroot= value=1 errors=0 arg=[/sys] canonical=[--sysroot=/sys] "
       "orig=[--sysr "
       "/sys]\n"},
      // Alternative prefixes.
      {"target",
       {"--machine=altivec", "--machine", "no-vsx"},
       "-maltivec value=1 errors=0 arg=- canonical=[-maltivec] "
       "orig=[--machine=altivec]\n"
       "-mvsx value=0 errors=0 arg=- canonical=[-mno-vsx] orig=[--machine "
       "no-vsx]\n"},
      // A later form of the same row, in either polarity, cancels it.
      {"target",
       {"--machine=altivec", "--machine-no-altivec"},
       "-maltivec value=0 errors=0 arg=- canonical=[-mno-altivec] "
       "orig=[--machine-no-altivec]\n"},
      // The next word joins only the bare prefix.
      {"C",
       {"--stdx", "c99"},
       "UNKNOWN value=1 errors=0 arg=[--stdx] canonical=[--stdx] "
       "orig=[--stdx]\n"
       "INPUT_FILE value=1 errors=0 arg=[c99] canonical=[c99] orig=[c99]\n"},
      {"target",
       {"--machine-bogus", "altivec"},
       "UNKNOWN value=1 errors=0 arg=[--machine-bogus] "
       "canonical=[--machine-bogus] "
       "orig=[--machine-bogus]\n"
       "INPUT_FILE value=1 errors=0 arg=[altivec] canonical=[altivec] "
       "orig=[altivec]\n"},
      {"common",
       {"--debug=2"},
       "-g value=1 errors=0 arg=[2] canonical=[-g2] orig=[--debug=2]\n"},
      {"C",
       {"--std", "c99"},
       "-std=c99 value=1 errors=0 arg=- canonical=[-std=c99] orig=[--std "
       "c99]\n"},
      // Negative forms.
      {"common",
       {"-fno-PIC"},
       "-fPIC value=0 errors=0 arg=- canonical=[-fno-PIC] orig=[-fno-PIC]\n"},
      {"driver",
       {"-fno-compare-debug-second"},
       "UNKNOWN value=0 errors=NEGATIVE arg=[-fno-compare-debug-second] "
       "canonical=[-fno-compare-debug-second] "
       "orig=[-fno-compare-debug-second]\n"},
      // Joined and separate arguments.
      {"driver",
       {"-ofile", "-o", "file"},
       "-o value=1 errors=0 arg=[file] canonical=[-o][file] orig=[-ofile]\n"
       "-o value=1 errors=0 arg=[file] canonical=[-o][file] orig=[-o file]\n"},
      {"driver",
       {"-o"},
       "-o value=1 errors=MISSING_ARG arg=- canonical=[-o] orig=[-o]\n"},
      {"driver",
       {"-x"},
       "-x value=1 errors=MISSING_ARG arg=- canonical=[-x] orig=[-x]\n"},
      {"driver",
       {"-Wl,"},
       "-Wl, value=1 errors=0 arg=[] canonical=[-Wl,] orig=[-Wl,]\n"},
      {"driver",
       {"-o", ""},
       "-o value=1 errors=0 arg=[] canonical=[-o][] orig=[-o \"\"]\n"},
      // An option of another language still takes its argument word.
      {"driver",
       {"-include", "file.h"},
       "-include value=1 errors=WRONG_LANG arg=[file.h] "
       "canonical=[-include][file.h] "
       "orig=[-include file.h]\n"},
      // The driver rule for -MD: no separate argument when decoding for the
      // driver.
      {"driver",
       {"-MD", "x.d"},
       "-MD value=1 errors=WRONG_LANG arg=- canonical=[-MD] orig=[-MD]\n"
       "INPUT_FILE value=1 errors=0 arg=[x.d] canonical=[x.d] orig=[x.d]\n"},
      {"C",
       {"-MD", "x.d"},
       "-MD value=1 errors=0 arg=[x.d] canonical=[-MD][x.d] orig=[-MD x.d]\n"},
      // The driver's preference along the back chain.
      {"driver",
       {"-lang-asm"},
       "-l value=1 errors=0 arg=[ang-asm] canonical=[-l][ang-asm] "
       "orig=[-lang-asm]\n"},
      {"common",
       {"-lang-asm"},
       "-lang-asm value=1 errors=WRONG_LANG arg=- canonical=[-lang-asm] "
       "orig=[-lang-asm]\n"},
      // Integer arguments.
      {"C++",
       {"-ftemplate-depth=abc", "-ftemplate-depth=", "-ftemplate-depth=17"},
       "-ftemplate-depth= value=-1 errors=UINT_ARG arg=[abc] "
       "canonical=[-ftemplate-depth=abc] "
       "orig=[-ftemplate-depth=abc]\n"
       "-ftemplate-depth= value=1 errors=MISSING_ARG arg=- "
       "canonical=[-ftemplate-depth=] "
       "orig=[-ftemplate-depth=]\n"
       "-ftemplate-depth= value=17 errors=0 arg=[17] "
       "canonical=[-ftemplate-depth=17] "
       "orig=[-ftemplate-depth=17]\n"},
      // A number too large for the variable is refused, not wrapped.
      {"C++",
       {"-ftemplate-depth=4294967297"},
       "-ftemplate-depth= value=-1 errors=UINT_ARG arg=[4294967297] "
       "canonical=[-ftemplate-depth=4294967297] "
       "orig=[-ftemplate-depth=4294967297]\n"},
      {"common",
       {"-ftrack-macro-expansion"},
       "-ftrack-macro-expansion value=0 errors=0 arg=[] "
       "canonical=[-ftrack-macro-expansion] "
       "orig=[-ftrack-macro-expansion]\n"},
      // Enumerated arguments; "native" only for the driver.
      {"driver",
       {"-mcpu=native"},
       "-mcpu= value=-1 errors=WRONG_LANG arg=[native] "
       "canonical=[-mcpu=native] "
       "orig=[-mcpu=native]\n"},
      {"target",
       {"-mcpu=native", "-mcpu=power7"},
       "-mcpu= value=1 errors=ENUM_ARG arg=[native] canonical=[-mcpu=native] "
       "orig=[-mcpu=native]\n"
       "-mcpu= value=49 errors=0 arg=[power7] canonical=[-mcpu=power7] "
       "orig=[-mcpu=power7]\n"},
      {"common,C",
       {"-fvisibility=hidden", "-fvisibility=bad"},
       "-fvisibility= value=2 errors=0 arg=[hidden] "
       "canonical=[-fvisibility=hidden] "
       "orig=[-fvisibility=hidden]\n"
       "-fvisibility= value=1 errors=ENUM_ARG arg=[bad] "
       "canonical=[-fvisibility=bad] "
       "orig=[-fvisibility=bad]\n"},
      // Aliases: arguments for either polarity, inverted values, warnings,
      // ignored rows and the separate-only alias -d.
      {"C",
       {"-Wformat", "-Wno-format"},
       "-Wformat= value=1 errors=0 arg=[1] canonical=[-Wformat=1] "
       "orig=[-Wformat]\n"
       "-Wformat= value=0 errors=0 arg=[0] canonical=[-Wformat=0] "
       "orig=[-Wno-format]\n"},
      {"target",
       {"-misel=no"},
       "-misel value=0 errors=0 arg=- canonical=[-mno-isel] "
       "orig=[-misel=no]\n"},
      {"driver",
       {"-fhandle-exceptions"},
       "-fexceptions value=1 errors=WRONG_LANG arg=- canonical=[-fexceptions] "
       "orig=[-fhandle-exceptions] warn=[-fhandle-exceptions has been renamed "
       "-fexceptions (and "
       "is now on by default)]\n"},
      {"driver",
       {"-fall-virtual", "-Wimport"},
       "IGNORE value=1 errors=WRONG_LANG arg=- canonical=[-] "
       "orig=[-fall-virtual] "
       "warn=[switch %qs is no longer supported]\n"
       "IGNORE value=1 errors=WRONG_LANG arg=- canonical=[-] "
       "orig=[-Wimport]\n"},
      {"common",
       {"-dA", "-d", "dir"},
       "-d value=1 errors=0 arg=[A] canonical=[-dA] orig=[-dA]\n"
       "-foutput-class-dir= value=1 errors=WRONG_LANG arg=[dir] "
       "canonical=[-foutput-class-dir=dir] orig=[-d dir]\n"},
      {"driver",
       {"--debug"},
       "-g value=1 errors=WRONG_LANG arg=[] canonical=[-g] orig=[--debug]\n"},
      {"driver",
       {"-fhelp"},
       "--help value=1 errors=0 arg=- canonical=[--help] orig=[-fhelp]\n"},
      // The disabled row.
      {"driver",
       {"-fkeep-inline-dllexport"},
       "-fkeep-inline-dllexport value=1 errors=DISABLED|WRONG_LANG arg=- "
       "canonical=[-fkeep-inline-dllexport] orig=[-fkeep-inline-dllexport]\n"},
      // Pruning.
      {"common",
       {"-fpic", "-fPIC"},
       "-fPIC value=1 errors=0 arg=- canonical=[-fPIC] orig=[-fPIC]\n"},
      {"common",
       {"-fPIC", "-fno-PIC"},
       "-fPIC value=0 errors=0 arg=- canonical=[-fno-PIC] orig=[-fno-PIC]\n"},
      {"driver",
       {"-shared", "-pie"},
       "-pie value=1 errors=0 arg=- canonical=[-pie] orig=[-pie]\n"},
      {"target",
       {"-m32", "-m64", "-m32"},
       "-m32 value=1 errors=0 arg=- canonical=[-m32] orig=[-m32]\n"},
      {"driver",
       {"-Wl,a", "-Wl,b"},
       "-Wl, value=1 errors=0 arg=[a] canonical=[-Wl,a] orig=[-Wl,a]\n"
       "-Wl, value=1 errors=0 arg=[b] canonical=[-Wl,b] orig=[-Wl,b]\n"},
      // An option with an error other than the language is never pruned.
      {"target",
       {"-mcpu=bad", "-m32", "-mcpu=bad"},
       "-mcpu= value=1 errors=ENUM_ARG arg=[bad] canonical=[-mcpu=bad] "
       "orig=[-mcpu=bad]\n"
       "-m32 value=1 errors=0 arg=- canonical=[-m32] orig=[-m32]\n"
       "-mcpu= value=1 errors=ENUM_ARG arg=[bad] canonical=[-mcpu=bad] "
       "orig=[-mcpu=bad]\n"},
  };
  for (const decode_case &c : cases) {
    // The words are quoted one by one so that an empty word stays visible: {"-o", ""} is reported
    // as '-o' ''.
    std::string joined;
    for (const std::string &w : c.words)
      joined += " '" + w + "'";
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
    EXPECT_EQ(decode_lines(c), c.want) << "mask " << c.mask << ":" << joined;
  }
}

// Calls the decoder directly for the two shortest argument vectors. The returned array belongs to
// the caller and is released with std::free after each call, because the second call overwrites d.
TEST(Decode, ProgramNameAlone) {
  // There is no null pointer after the last word, so the decoder has to rely on the count it is
  // given and not on a terminator.
  const char *argv[] = {"zor"};
  opt_decoded *d;
  unsigned n;
  opt_decode_argv(1, argv, OPT_CLASS_DRIVER, &d, &n);
  // This must stop the test on failure, since d[0] is read next and exists only if at least one
  // element was decoded.
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(d[0].index, OPT_SPECIAL_PROGRAM_NAME);
  EXPECT_STREQ(d[0].orig_text, "zor");
  std::free(d);
  // A count of zero is valid input: it yields zero elements, and d must still be something
  // std::free accepts.
  opt_decode_argv(0, argv, OPT_CLASS_DRIVER, &d, &n);
  EXPECT_EQ(n, 0u);
  std::free(d);
}

// Names are given without the leading hyphen, so "-he" stands for the word "--he", while the
// wanted text is the row's full text. A joined row matches a longer name: "fdump-tree-all" ends at
// "-fdump-", but "fdump-passes" must prefer the longer row of that exact name.
TEST(Lookup, FindByName) {
  const struct {
    const char *name;
    // The mask chooses between candidates that both match. For "lang-asm" the driver gets "-l"
    // with the rest as its argument, while the common class gets the row "-lang-asm".
    std::uint32_t mask;
    const char *want; // nullptr: unknown
  } cases[] = {
      {"fdump-tree-all", OPT_CLASS_COMMON, "-fdump-"},
      {"fdump-passes", OPT_CLASS_COMMON, "-fdump-passes"},
      {"lang-asm", OPT_CLASS_DRIVER, "-l"},
      {"lang-asm", OPT_CLASS_COMMON, "-lang-asm"},
      {"Wl,x", OPT_CLASS_DRIVER, "-Wl,"},
      {"Wall", OPT_CLASS_DRIVER, "-Wall"}, // another class is still found
      {"-he", OPT_CLASS_DRIVER, "--help"},
      {"-ver", OPT_CLASS_DRIVER, nullptr},
      {"-help=", OPT_CLASS_DRIVER, "--help="},
      {"###", OPT_CLASS_DRIVER, "-###"},
      {"z", OPT_CLASS_DRIVER, "-z"},
      {"zz", OPT_CLASS_DRIVER, "-z"},
      {"", OPT_CLASS_DRIVER, nullptr},
      {"nosuchoption", OPT_CLASS_DRIVER, nullptr},
      {"-", OPT_CLASS_DRIVER, nullptr},
  };
  for (const auto &c : cases) {
    // The result is either a row number below opt_count or a special value outside the table, so
    // the checks below compare it with opt_count before using it as an index.
    std::size_t got = opt_find_by_name(c.name, c.mask);
    if (!c.want)
      EXPECT_EQ(got, OPT_SPECIAL_UNKNOWN) << c.name;
    else
      EXPECT_TRUE(got < opt_count &&
                  std::strcmp(opt_table[got].text, c.want) == 0)
          << c.name << " gave "
          << (got < opt_count ? opt_table[got].text : "special");
  }
}

// Looks up each row by its own text under its own flags. This guards the order and linking of the
// table: a row hidden by a shorter joined row, or two rows with the same text and flags, would
// make some lookup return a different number.
TEST(Lookup, EveryRowFindsItself) {
  for (std::size_t i = 0; i < opt_count; ++i) {
    // Adding 1 skips the leading hyphen, which the lookup does not expect. The driver class is
    // added to the row's flags, so a row must also win when the driver's preferences apply.
    std::size_t got = opt_find_by_name(opt_table[i].text + 1,
                                       opt_table[i].flags | OPT_CLASS_DRIVER);
    // A joined row found through its exact text may be a longer twin only
    // when no row of the mask matches first; the row itself must win here.
    ASSERT_EQ(got, i) << opt_table[i].text;
  }
}

// The parser accepts decimal digits only and returns -1 for a refusal. Unlike strtol it rejects a
// leading space or plus sign. Empty text counts as 0, and the largest accepted number is
// 2147483647: one more already gives -1, as does a number of twenty digits.
TEST(Arguments, ParseUint) {
  const struct {
    const char *text;
    int want;
  } cases[] = {{"", 0},
               {"0", 0},
               {"42", 42},
               {"007", 7},
               {"-1", -1},
               {"1a", -1},
               {" 1", -1},
               {"2147483647", 2147483647},
               {"2147483648", -1},
               {"99999999999999999999", -1},
               {"+3", -1}};
  for (const auto &c : cases)
    EXPECT_EQ(opt_parse_uint(c.text), c.want) << '"' << c.text << '"';
}

TEST(Arguments, EnumerationLookups) {
  // The tables are picked by position, 9 here and 2 further down. Inserting an enumeration before
  // them shifts the positions and makes these checks read other values.
  const opt_enum_value *cpu = opt_enum_table[9].values;
  // An arbitrary start value that shows a failed lookup leaves the output variable untouched.
  int v = 1234;
  EXPECT_FALSE(opt_enum_find_text(cpu, "native", &v, OPT_CLASS_TARGET));
  EXPECT_EQ(v, 1234);
  // The same text is found once the mask includes the driver. Its value is -1, so success has to
  // be read from the returned bool and not from the sign of the value.
  EXPECT_TRUE(opt_enum_find_text(cpu, "native", &v, OPT_CLASS_DRIVER));
  EXPECT_EQ(v, -1);
  // A mask of 0 still finds entries that are not reserved for the driver. Matching is exact,
  // including case: "POWER7" fails although "power7" is an entry.
  EXPECT_TRUE(opt_enum_find_text(cpu, "power5+", &v, 0));
  EXPECT_EQ(v, 46);
  EXPECT_FALSE(opt_enum_find_text(cpu, "POWER7", &v, 0));

  const char *text = "x";
  // The text comes back through the pointer. The return value is false in all three of these
  // calls, whether or not a text was found, so it must not be taken as a sign of success.
  EXPECT_FALSE(opt_enum_find_value(opt_enum_table[2].values, &text, 0, 0));
  EXPECT_STREQ(text, "off"); // the first entry with the value
  // text still holds "off" from the call above, so the null check proves that an entry the mask
  // does not allow clears the pointer instead of leaving the old text.
  EXPECT_FALSE(opt_enum_find_value(cpu, &text, -1, 0));
  EXPECT_EQ(text, nullptr); // driver-only entry not allowed
  EXPECT_FALSE(opt_enum_find_value(cpu, &text, -1, OPT_CLASS_DRIVER));
  EXPECT_STREQ(text, "native");

  // This lookup starts from an option number instead of a value list, so the row itself has to
  // lead to its enumeration.
  EXPECT_TRUE(opt_enum_arg_to_value(OPT_fvisibility_, "protected", &v,
                                    OPT_CLASS_COMMON));
  EXPECT_EQ(v, 1);
}

// Builds decoded options without a command line. The same d is reused throughout, so the later
// checks also show that each call replaces the fields left by the one before it.
TEST(Generate, OptionsMadeByProgramCode) {
  opt_decoded d;
  // A separate argument takes a canonical element of its own, while orig_text joins both parts
  // with a space.
  generate_option(OPT_o, "a.out", 1, OPT_CLASS_DRIVER, &d);
  EXPECT_EQ(d.canonical_count, 2u);
  EXPECT_STREQ(d.canonical[0], "-o");
  EXPECT_STREQ(d.canonical[1], "a.out");
  EXPECT_STREQ(d.orig_text, "-o a.out");
  EXPECT_EQ(d.errors, 0);
  EXPECT_EQ(d.warn_msg, nullptr);

  // Value 0 selects the negative spelling. The row is not a driver option, so the mask given here
  // yields the language error, yet the text is still filled in.
  generate_option(OPT_fPIC, nullptr, 0, OPT_CLASS_DRIVER, &d);
  EXPECT_STREQ(d.orig_text, "-fno-PIC");
  EXPECT_EQ(d.errors, OPT_ERR_WRONG_LANG);

  // A joined argument shares the element of its option, and the comma inside it does not split it.
  // The slot after the last element is null.
  generate_option(OPT_Wl_, "x,y", 1, OPT_CLASS_DRIVER, &d);
  EXPECT_EQ(d.canonical_count, 1u);
  EXPECT_STREQ(d.orig_text, "-Wl,x,y");
  EXPECT_EQ(d.canonical[1], nullptr);

  // A row without a negative form keeps its text for value 0.
  generate_option(OPT_m32, nullptr, 0, OPT_CLASS_TARGET, &d);
  EXPECT_STREQ(d.orig_text, "-m32");

  // An input record has the bare word as its single canonical element. Its value must be 1 again,
  // although the call before it was made with 0.
  opt_make_input_record("x.c", &d);
  EXPECT_EQ(d.index, OPT_SPECIAL_INPUT_FILE);
  EXPECT_STREQ(d.arg, "x.c");
  EXPECT_STREQ(d.canonical[0], "x.c");
  EXPECT_EQ(d.canonical[1], nullptr);
  EXPECT_EQ(d.canonical_count, 1u);
  EXPECT_EQ(d.value, 1);
}

// The pruning rule applied literally: each element against every later one
// along the negation links.
std::vector<opt_decoded>
prune_by_definition(const std::vector<opt_decoded> &in) {
  // Only these options can cancel or be cancelled. A language error alone does not exclude an
  // option, any other error does. The index test has to come before the table accesses, because
  // special values such as unknown or input file lie outside opt_table. Joined rows stay out, so
  // "-Wl,a -Wl,b" keeps both.
  auto eligible = [](const opt_decoded &d) {
    return !(d.errors & ~OPT_ERR_WRONG_LANG) && d.index < opt_count &&
           opt_table[d.index].neg_index >= 0 &&
           !(opt_table[d.index].flags & OPT_JOINED);
  };
  std::vector<opt_decoded> out;
  // Each element is tested against all later ones, which is quadratic but needs no bookkeeping.
  // The later option survives, and the remaining ones keep their order.
  for (std::size_t i = 0; i < in.size(); ++i) {
    bool cancelled = false;
    if (eligible(in[i])) {
      for (std::size_t j = i + 1; j < in.size() && !cancelled; ++j) {
        if (!eligible(in[j]))
          continue;
        std::size_t at = in[j].index;
        // Walks the negation links from the later option's row until they return to it. The links
        // must form a ring of non-negative indexes through that row, otherwise the loop would not
        // end or would index outside the table. For "-shared -pie" the walk starts at "-pie",
        // reaches "-shared" and cancels it.
        for (;;) {
          at = static_cast<std::size_t>(opt_table[at].neg_index);
          // This test has to precede the end-of-ring test. When both elements have the same row,
          // as in "-fPIC -fPIC", the walk meets that row only on closing the ring, and it must
          // count as a cancellation.
          if (at == in[i].index) {
            cancelled = true;
            break;
          }
          if (at == in[j].index)
            break;
        }
      }
    }
    if (!cancelled)
      out.push_back(in[i]);
  }
  return out;
}

// Checks the decoder's pruning against prune_by_definition on random lines. The unpruned input is
// made by decoding each word on its own, so a pool word must never take the following word as its
// argument: it would then decode differently alone than in a line.
TEST(Prune, LinearPruningMatchesTheDefinition) {
  const char *pool[] = {"-fPIC",
                        "-fno-PIC",
                        "-fpic",
                        "-fno-pie",
                        "-fPIE",
                        "-fpie",
                        "-m32",
                        "-m64",
                        "-mno-32",
                        "-shared",
                        "-pie",
                        "-Qn",
                        "-Qy",
                        "-cpp",
                        "-nocpp",
                        "-cpp=x",
                        "-gcoff",
                        "-gstabs+",
                        "-gdwarf-2",
                        "-Wall",
                        "-Wno-all",
                        "-Wl,a",
                        "-Wl,b",
                        "-fcompare-debug",
                        "-fno-compare-debug",
                        "-ftemplate-depth=x",
                        "-mbionic",
                        "-muclibc",
                        "-mzeblibc",
                        "-fuse-ld=quv",
                        "-fuse-ld=zilt",
                        "-static",
                        "foo.c",
                        "-fall-virtual",
                        "-bogus",
                        "-mcpu=bad",
                        "-mvsx",
                        "-mno-vsx"};
  const std::uint32_t masks[] = {OPT_CLASS_DRIVER,
                                 OPT_CLASS_COMMON | OPT_CLASS_TARGET,
                                 OPT_LANG_C | OPT_CLASS_COMMON};
  // The fixed seed gives the same lines in each run, so the round number in a failure message is
  // enough to reproduce it.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::uint32_t mask = masks[round % 3];
    std::vector<const char *> argv = {"zor"};
    // A line has 0 to 13 words after the program name. Words are drawn with repetition, so
    // duplicates and several forms of one option occur together.
    std::size_t len = rng() % 14;
    for (std::size_t k = 0; k < len; ++k)
      argv.push_back(pool[rng() % (sizeof pool / sizeof pool[0])]);
    // Each word alone decodes to one element that pruning cannot touch.
    std::vector<opt_decoded> unpruned;
    for (const char *w : argv) {
      const char *one[] = {"zor", w};
      opt_decoded *d;
      unsigned n;
      // The comparison is by pointer and is true only for the program name, which is decoded alone
      // with a count of 1. Any other word follows "zor" with a count of 2.
      opt_decode_argv(w == argv[0] ? 1 : 2, one, mask, &d, &n);
      // The last element belongs to the word itself, the one before it to the program name. The
      // struct is copied before the array is freed, and its text is compared later, so the strings
      // it points to have to outlive the array.
      unpruned.push_back(d[n - 1]);
      std::free(d);
    }
    std::vector<opt_decoded> want = prune_by_definition(unpruned);
    opt_decoded *got;
    unsigned n;
    opt_decode_argv(argv.size(), argv.data(), mask, &got, &n);
    // The sizes must agree before the loop, which indexes both sequences by the same k.
    ASSERT_EQ(n, want.size()) << "round " << round;
    for (unsigned k = 0; k < n; ++k) {
      ASSERT_EQ(got[k].index, want[k].index)
          << "round " << round << " element " << k;
      // The original text tells apart elements that share a row, such as "-Wl,a" and "-Wl,b", so
      // keeping the wrong one of two is noticed.
      ASSERT_STREQ(got[k].orig_text, want[k].orig_text);
      ASSERT_EQ(got[k].value, want[k].value);
    }
    std::free(got);
  }
}

} // namespace

namespace {

// These three stubs ignore their arguments and never refuse, so the robustness tests exercise the
// decoder and read_cmdline_option and not the work of real handlers.
bool keep_unknown(const opt_decoded *) { return true; }
void ignore_wrong_language(const opt_decoded *, std::uint32_t) {}
bool accept(opt_values *, opt_explicit *, const opt_decoded *, std::uint32_t,
            diag_kind, loc_id, const opt_handler_set *, diag_context *) {
  return true;
}

// The 3 is the number of handler and class pairs that follow and has to change together with that
// list.
const opt_handler_set accept_all = {keep_unknown,
                                    ignore_wrong_language,
                                    3,
                                    {{accept, OPT_CLASS_DRIVER},
                                     {accept, OPT_CLASS_COMMON},
                                     {accept, OPT_CLASS_TARGET}}};

// Checks the rules that hold for a decoded element whatever the input was. A failing ASSERT leaves
// only this function, so the tests ask HasFatalFailure after each command line.
void check_well_formed(const opt_decoded &d, unsigned argc) {
  // An index is either a table row or lies in the closed range of special values, which runs from
  // unknown to input file.
  ASSERT_TRUE(d.index < opt_count || (d.index >= OPT_SPECIAL_UNKNOWN &&
                                      d.index <= OPT_SPECIAL_INPUT_FILE));
  ASSERT_NE(d.orig_text, nullptr);
  ASSERT_GE(d.canonical_count, 1u);
  ASSERT_LE(d.canonical_count, 4u);
  // argc includes the program name, so "zor -o file" allows three elements, of which -o uses two.
  // For a lone "zor" the limit is one.
  ASSERT_LE(d.canonical_count, argc);
  // An ignored option is exempt from the rule that each counted canonical element is set.
  if (d.index != OPT_SPECIAL_IGNORE) {
    for (std::size_t i = 0; i < d.canonical_count; ++i)
      ASSERT_NE(d.canonical[i], nullptr);
  }
  // Errors are a set of bits, and only the lowest six may occur.
  ASSERT_EQ(d.errors & ~0x3f, 0);
}

// Decodes and applies one command line; returns the decoded count.
unsigned decode_and_apply(const std::vector<const char *> &argv,
                          std::uint32_t mask) {
  opt_decoded *d;
  unsigned n;
  opt_decode_argv(argv.size(), argv.data(), mask, &d, &n);
  // Each line starts from a fresh copy of the default values and from empty marks, so nothing set
  // by one line carries over to the next.
  opt_values values = opt_values_template;
  opt_explicit marks{};
  for (unsigned i = 0; i < n; ++i) {
    check_well_formed(d[i], argv.size());
    // The program name and input files are not applied, as their indexes are not below this bound.
    // An unknown option has the lowest special index, so it still goes through
    // read_cmdline_option.
    if (d[i].index < OPT_SPECIAL_PROGRAM_NAME)
      read_cmdline_option(&values, &marks, &d[i], 0, mask, &accept_all,
                          diag_global);
  }
  // The accepting handlers allocate nothing else.
  options_test_free_deferred(&values);
  std::free(d);
  return n;
}

// Sets up the global diagnostic context anew for each test and captures stderr, since the odd
// words would otherwise flood the test output with messages.
class Robust : public ::testing::Test {
protected:
  void SetUp() override {
    diag_context_init(diag_global, static_cast<int>(opt_count));
    testing::internal::CaptureStderr();
  }
  // Ends the capture that SetUp began. The two must stay paired, because the framework allows one
  // stderr capture at a time. The text is dropped, so the messages themselves are not checked.
  void TearDown() override { testing::internal::GetCapturedStderr(); }
};

// Tries each row in four or five spellings, under two masks, with and without a following word.
// "-fPIC" gives "-fPIC", "-fPIC1", "-fPICx", "-fno-PIC" and "--fPIC", which makes 20 command
// lines.
TEST_F(Robust, EveryRowInEveryForm) {
  const std::uint32_t masks[] = {OPT_CLASS_DRIVER, OPT_CLASS_COMMON |
                                                       OPT_CLASS_TARGET |
                                                       OPT_LANG_ALL_MASK};
  for (std::size_t i = 0; i < opt_count; ++i) {
    const std::string text = opt_table[i].text;
    // The suffixes give a joined row a numeric and a non-numeric argument. On other rows they
    // produce a near miss that no longer equals the row's text.
    std::vector<std::string> forms = {text, text + "1", text + "x"};
    char c = text[1];
    // The negative form is tried for these three letters even if the row has none, so refused
    // negatives are covered as well.
    if (c == 'W' || c == 'f' || c == 'm')
      forms.push_back(std::string("-") + c + "no-" + text.substr(2));
    forms.push_back("-" + text); // a long form through the "--" prefix
    for (std::uint32_t mask : masks)
      for (const std::string &form : forms) {
        // The checks fail inside check_well_formed, which does not know the word, so the trace
        // adds it to the message.
        SCOPED_TRACE(form);
        // Without a following word an option that needs a separate argument finds none. With
        // "next" it can take that word, or the word stays an input file.
        for (int with_next = 0; with_next < 2; ++with_next) {
          std::vector<const char *> argv = {"zor", form.c_str()};
          if (with_next)
            argv.push_back("next");
          decode_and_apply(argv, mask);
          // A fatal failure in a helper returns only from that helper, so the test has to stop
          // itself here.
          if (HasFatalFailure())
            return;
        }
      }
  }
}

// No particular decoding is expected here. The test passes when each line is decoded and applied
// without a crash and every element is well formed.
TEST_F(Robust, RandomWords) {
  // Words made of pieces of option texts, prefixes, separators and bytes
  // of every value.
  std::vector<std::string> pieces = {
      "-",           "--",    "=",      ",",         "no-", "machine",
      "std",         "warn-", "debug=", "optimize=", "",    "0",
      "99999999999", "\xff",  "\x01",   "native",    "c99"};
  std::mt19937 rng(2718);
  // Every seventh row is enough to spread the pieces over the whole table, while the short general
  // pieces above are still drawn often.
  for (std::size_t i = 0; i < opt_count; i += 7)
    pieces.push_back(opt_table[i].text);
  // The last two masks are the extremes, no class at all and every bit set. The round below is
  // taken modulo 6, the length of this list.
  const std::uint32_t masks[] = {OPT_CLASS_DRIVER,
                                 OPT_CLASS_COMMON,
                                 OPT_CLASS_TARGET,
                                 OPT_LANG_C | OPT_CLASS_COMMON,
                                 0,
                                 0xffffffffu};
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::string> words = {"zor"};
    std::size_t count = rng() % 8;
    for (std::size_t k = 0; k < count; ++k) {
      std::string w;
      std::size_t parts = 1 + rng() % 3;
      for (std::size_t p = 0; p < parts; ++p) {
        const std::string &piece = pieces[rng() % pieces.size()];
        // Three draws in four take the whole piece, the rest a random prefix. The + 1 lets the
        // prefix reach full length, so "std" gives 0 to 3 characters, and it avoids a division by
        // zero for the empty piece.
        w += rng() % 4 ? piece : piece.substr(0, rng() % (piece.size() + 1));
      }
      words.push_back(w);
    }
    // The pointers are collected only once words is complete. Growing the vector can move its
    // strings, and with them the characters of short ones, which would leave earlier pointers
    // dangling.
    std::vector<const char *> argv;
    for (const std::string &w : words)
      argv.push_back(w.c_str());
    decode_and_apply(argv, masks[round % 6]);
    if (HasFatalFailure())
      return;
  }
}

} // namespace
