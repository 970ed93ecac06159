// Multilib selection from the live switches and the -print-multi-lib
// listing, with the built-in texts and with texts that spec files give.
#include "driver/multilib.h"

#include <string>
#include <vector>

#include "driver/tests/driver-fixture.h"
#include "options/options.h"

namespace {

// One row of the table: the switches given and the directories expected from them. The two
// directories are separate results, since a row can have an os directory without a multilib
// directory, as "default" does with null and ../lib64.
struct select_case {
  const char *label;
  std::vector<const char *> switches;
  const char *exclusions; // null: built-in
  const char *dir;        // expected results, null for none
  const char *os;
};

// Googletest finds this by argument-dependent lookup, so a failing row is reported by its label
// and not as a dump of the struct's bytes.
void PrintTo(const select_case &c, std::ostream *os) { *os << c.label; }

class MultilibSelect : public DriverFixture,
                       public testing::WithParamInterface<select_case> {};

// Gives both sides of a comparison a printable text, so a failure message shows an absent
// directory as a word.
const char *or_none(const char *text) { return text ? text : "(none)"; }

TEST_P(MultilibSelect, ChoosesDirectories) {
  const select_case &c = GetParam();
  multilib_texts_init();
  // Applied after multilib_texts_init, so that the row's text is the one in place when the
  // selection runs.
  if (c.exclusions)
    session().specs.texts.spec_text_multilib_exclusions = c.exclusions;
  for (const char *s : c.switches)
    switch_list_append(s, 0, nullptr, false, true);
  multilib_select();
  EXPECT_STREQ(or_none(session().search.multilib_dir), or_none(c.dir));
  EXPECT_STREQ(or_none(session().search.multilib_os_dir), or_none(c.os));
  // No row yields a multiarch directory; that takes a third part in an entry's path, as in
  // OsDirectoryAndMultiarchFromThePath.
  EXPECT_EQ(session().search.multiarch_dir, nullptr);
}

// With -m32 alone the os directory is ../lib, but with -m32 and -m64 both appended it is the
// multilib directory 32 itself. An exclusion that holds leaves both results null: "m32;" holds
// when -m32 is given, "!m32;" when it is not. An exclusion that does not hold changes nothing, so
// that row matches the default one.
INSTANTIATE_TEST_SUITE_P(
    Cases, MultilibSelect,
    testing::Values(
        select_case{"default", {}, nullptr, nullptr, "../lib64"},
        select_case{"m64", {"-m64"}, nullptr, nullptr, "../lib64"},
        select_case{"m32", {"-m32"}, nullptr, "32", "../lib"},
        select_case{"m32_and_m64", {"-m32", "-m64"}, nullptr, "32", "32"},
        select_case{"other_switches",
                    {"-O2", "-mcpu=power7"},
                    nullptr,
                    nullptr,
                    "../lib64"},
        select_case{"excluded_m32", {"-m32"}, "m32;", nullptr, nullptr},
        select_case{"exclusion_not_met", {}, "m32;", nullptr, "../lib64"},
        select_case{"negated_exclusion", {}, "!m32;", nullptr, nullptr}),
    [](const testing::TestParamInfo<select_case> &info) {
      // The label becomes part of the test name, so it must be unique in the table and use only
      // letters, digits and underscores.
      return std::string(info.param.label);
    });

using Multilib = DriverFixture;

// The switch stays in the list and is only flagged, yet the result equals that of an empty command
// line: the selection looks at the flags and not just at the texts.
TEST_F(Multilib, IgnoredSwitchDoesNotCount) {
  multilib_texts_init();
  switch_list_append("-m32", 0, nullptr, false, true);
  session().work.switches[0].flags = SWITCH_IGNORE;
  multilib_select();
  EXPECT_EQ(session().search.multilib_dir, nullptr);
  EXPECT_STREQ(session().search.multilib_os_dir, "../lib64");
}

// Both functions take a word without its dash plus a length, and the whole word has to match: "m6"
// and "m3" are prefixes of known words and give 0.
TEST_F(Multilib, UsedAndDefaultWords) {
  multilib_texts_init();
  switch_list_append("-m32", 0, nullptr, false, true);
  EXPECT_EQ(multilib_is_default_option("m64", 3), 1);
  EXPECT_EQ(multilib_is_default_option("m6", 2), 0);
  EXPECT_EQ(multilib_option_used("m32", 3), 1);
  EXPECT_EQ(multilib_option_used("m64", 3), 0); // the group's m32 is used
  EXPECT_EQ(multilib_option_used("m3", 2), 0);
}

// An entry's path has the form directory:os-directory:multiarch, followed by its conditions. With
// no switches, the default word m64 lets the second entry supply ../lib64 and powerpc64-linux,
// while its first part, 64, is not taken as the multilib directory.
TEST_F(Multilib, OsDirectoryAndMultiarchFromThePath) {
  multilib_texts_init();
  session().specs.texts.spec_text_multilib =
      ". !m64 !m32;64:../lib64:powerpc64-linux m64 !m32;32:../lib !m64 m32;";
  multilib_select();
  EXPECT_EQ(session().search.multilib_dir, nullptr);
  EXPECT_STREQ(session().search.multilib_os_dir, "../lib64");
  EXPECT_STREQ(session().search.multiarch_dir, "powerpc64-linux");
}

// "64:" has the colon but no os directory after it. The os result is then null, not an empty
// string or ".". The newline between the two entries is accepted as well.
TEST_F(Multilib, EmptyOsPartMeansDotAndIsDroppedForTheDefault) {
  multilib_texts_init();
  session().specs.texts.spec_text_multilib =
      ". !m64 !m32;64: m64 !m32;\n32:../lib !m64 m32;";
  multilib_select();
  EXPECT_EQ(session().search.multilib_dir, nullptr);
  EXPECT_EQ(session().search.multilib_os_dir, nullptr);
}

TEST_F(Multilib, ReuseEntriesAreSelectedToo) {
  multilib_texts_init();
  // The main text holds only the default entry, so the directory 32 can come from nowhere but the
  // reuse text.
  session().specs.texts.spec_text_multilib = ". !m64 !m32;";
  session().specs.texts.spec_text_multilib_reuse = "32:../lib m32;";
  switch_list_append("-m32", 0, nullptr, false, true);
  multilib_select();
  EXPECT_STREQ(session().search.multilib_dir, "32");
  EXPECT_STREQ(session().search.multilib_os_dir, "../lib");
}

// Prints from the texts as they are at the time of the call; no selection has to run first.
std::string listing() {
  return capture_stream([](std::FILE *out) { multilib_print_list(out); });
}

TEST_F(Multilib, ListingOfTheBuiltinTexts) {
  multilib_texts_init();
  EXPECT_EQ(listing(), ".;\n32;@m32\n");
}

// The extra words follow an entry's own options on each line, even on the default line, which has
// no options of its own.
TEST_F(Multilib, ListingWithExtraWords) {
  multilib_texts_init();
  session().specs.texts.spec_text_multilib_extra = "mfoo mbar";
  EXPECT_EQ(listing(), ".;@mfoo@mbar\n32;@m32@mfoo@mbar\n");
}

TEST_F(Multilib, ListingRules) {
  multilib_texts_init();
  session().specs.texts.spec_text_multilib =
      ".:../lib64 !m32;" // '.' with an os directory: not printed
      "a x !y;"          // printed
      "a x z;"           // same PATH as the previous one
      "b q;"             // excluded below
      "c m64 r;"         // a plain default word
      "d !m64 w;";       // printed
  session().specs.texts.spec_text_multilib_exclusions = "q;";
  // Negated words are not printed, so "a x !y" gives a;@x. A plain default word drops the whole
  // entry, as with c, but a negated one does not: "d !m64 w" still gives d;@w.
  EXPECT_EQ(listing(), "a;@x\nd;@w\n");
}

// A null text keeps the built-in one, so each row spoils a single text. The message is a regular
// expression searched for in the child's stderr, and selection and listing word their errors
// differently, as in "exclusions" against "exclusion".
struct fatal_case {
  const char *label;
  const char *multilib;
  const char *matches;
  const char *exclusions;
  bool listing;
  const char *message;
};

void PrintTo(const fatal_case &c, std::ostream *os) { *os << c.label; }

class MultilibMalformed : public DriverFixture,
                          public testing::WithParamInterface<fatal_case> {};

TEST_P(MultilibMalformed, IsFatal) {
  const fatal_case &c = GetParam();
  multilib_texts_init();
  if (c.multilib)
    session().specs.texts.spec_text_multilib = c.multilib;
  if (c.matches)
    session().specs.texts.spec_text_multilib_matches = c.matches;
  if (c.exclusions)
    session().specs.texts.spec_text_multilib_exclusions = c.exclusions;
  switch_list_append("-m32", 0, nullptr, false, true);
  // The statement runs in a child process. Its closing exit(0) turns a call that returns normally
  // into the wrong exit status, so a text accepted by mistake fails the test.
  EXPECT_EXIT(
      {
        if (c.listing)
          multilib_print_list(stdout);
        else
          multilib_select();
        std::exit(0);
      },
      testing::ExitedWithCode(1), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MultilibMalformed,
    testing::Values(
        fatal_case{"matches_without_blank", nullptr, "m64", nullptr, false,
                   "multilib spec 'm64' is invalid"},
        fatal_case{"matches_blank_in_replacement", nullptr, "m32 a b;", nullptr,
                   false, "multilib spec 'm32 a b;' is invalid"},
        fatal_case{"exclusions_unterminated", nullptr, nullptr, "m32", false,
                   "multilib exclusions 'm32' is invalid"},
        fatal_case{"select_without_blank", "32;", nullptr, nullptr, false,
                   "multilib select '32;' '' is invalid"},
        fatal_case{"select_unterminated", "32 m32", nullptr, nullptr, false,
                   "multilib select '32 m32' '' is invalid"},
        fatal_case{"listing_unterminated", "32 m32", nullptr, nullptr, true,
                   "multilib select '32 m32' is invalid"},
        fatal_case{"listing_bad_exclusion", nullptr, nullptr, "m32", true,
                   "multilib exclusion 'm32' is invalid"}),
    [](const testing::TestParamInfo<fatal_case> &info) {
      return std::string(info.param.label);
    });

} // namespace

namespace {

// -m32 -m64 on one command line: decoding drops the earlier of the pair, so
// only m64 reaches the switches and the default multilib is chosen.
TEST_F(Multilib, DecodedNegationPairKeepsTheLaterOption) {
  // The m32_and_m64 row above appends both switches directly and gets 32; here they pass through
  // the decoder first, and the outcome is the default.
  multilib_texts_init();
  const char *argv[] = {"zor", "-m32", "-m64", nullptr};
  opt_decoded *decoded = nullptr;
  unsigned count = 0;
  opt_decode_argv(3, argv, OPT_CLASS_DRIVER, &decoded, &count);
  // Entry 0 is the program name, so the loop starts at 1. Entries with an index of opt_count or
  // more stand for no option in the table and are not handed on.
  for (unsigned i = 1; i < count; ++i)
    if (decoded[i].index < opt_count)
      driver_wrong_language_callback(&decoded[i], 0);
  // An assertion, because the next line reads switches[0], which needs at least one switch.
  ASSERT_EQ(session().work.switch_count, 1);
  EXPECT_STREQ(session().work.switches[0].text, "m64");
  multilib_select();
  EXPECT_EQ(session().search.multilib_dir, nullptr);
  EXPECT_STREQ(session().search.multilib_os_dir, "../lib64");
  std::free(decoded);
}

} // namespace
