// Every row in every form, and random words, decode and apply without an
// assertion or a memory error, and give well-formed decoded options.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "options/opts-common.h"
#include "options/tests/options-fixture.h"

namespace {

// Feeds the decoder and the option reader a large number of command lines, checking the form of
// each decoded option rather than its meaning. Both tests build words and pass them to
// decode_and_apply, which decodes, checks each entry, applies it to fresh values through handlers
// that accept everything, and frees what was allocated. Diagnostics are captured and thrown away
// by the fixture, so the outcome rests on the assertions and on the run not crashing.
bool keep_unknown(const opt_decoded *) { return true; }
void ignore_wrong_language(const opt_decoded *, std::uint32_t) {}
bool accept(opt_values *, opt_explicit *, const opt_decoded *, std::uint32_t,
            diag_kind, loc_id, const opt_handler_set *, diag_context *) {
  return true;
}

// The 3 is the number of handler entries that follow and must change with them.
const opt_handler_set accept_all = {keep_unknown,
                                    ignore_wrong_language,
                                    3,
                                    {{accept, OPT_CLASS_DRIVER},
                                     {accept, OPT_CLASS_COMMON},
                                     {accept, OPT_CLASS_TARGET}}};

// ASSERT macros need a void function and return from this one alone, so the tests look at
// HasFatalFailure afterwards.
void check_well_formed(const opt_decoded &d, unsigned argc) {
  ASSERT_TRUE(d.index < opt_count || (d.index >= OPT_SPECIAL_UNKNOWN &&
                                      d.index <= OPT_SPECIAL_INPUT_FILE));
  ASSERT_NE(d.orig_text, nullptr);
  ASSERT_GE(d.canonical_count, 1u);
  ASSERT_LE(d.canonical_count, 4u);
  // An option cannot use more words than the line has: with the program name alone, the count must
  // be 1.
  ASSERT_LE(d.canonical_count, argc);
  // Ignored entries are exempt, so their canonical pointers may be null.
  if (d.index != OPT_SPECIAL_IGNORE) {
    for (std::size_t i = 0; i < d.canonical_count; ++i)
      ASSERT_NE(d.canonical[i], nullptr);
  }
  ASSERT_EQ(d.errors & ~0x3f, 0);
}

// Decodes and applies one command line; returns the decoded count.
unsigned decode_and_apply(const std::vector<const char *> &argv,
                          std::uint32_t mask) {
  opt_decoded *d;
  unsigned n;
  opt_decode_argv(argv.size(), argv.data(), mask, &d, &n);
  // Each line starts from its own copy of the template, so no setting carries over to the next.
  opt_values values = opt_values_template;
  opt_explicit marks{};
  for (unsigned i = 0; i < n; ++i) {
    check_well_formed(d[i], argv.size());
    // The program name and the indexes above it, input files among them, are not options to apply.
    if (d[i].index < OPT_SPECIAL_PROGRAM_NAME)
      read_cmdline_option(&values, &marks, &d[i], 0, mask, &accept_all,
                          diag_global);
  }
  // The accepting handlers allocate nothing else.
  options_test_free_deferred(&values);
  std::free(d);
  return n;
}

class Robust : public ::testing::Test {
protected:
  void SetUp() override {
    diag_context_init(diag_global, static_cast<int>(opt_count));
    testing::internal::CaptureStderr();
  }
  // Ends the capture begun in SetUp; GoogleTest allows one stderr capture at a time, so the next
  // SetUp depends on it.
  void TearDown() override { testing::internal::GetCapturedStderr(); }
};

TEST_F(Robust, EveryRowInEveryForm) {
  const std::uint32_t masks[] = {OPT_CLASS_DRIVER, OPT_CLASS_COMMON |
                                                       OPT_CLASS_TARGET |
                                                       OPT_LANG_ALL_MASK};
  for (std::size_t i = 0; i < opt_count; ++i) {
    const std::string text = opt_table[i].text;
    std::vector<std::string> forms = {text, text + "1", text + "x"};
    char c = text[1];
    // For a row text of -m32 the forms are -m32, -m321, -m32x, -mno-32 and --m32. Matching a
    // letter at position 1 also proves that substr(2) is in range.
    if (c == 'W' || c == 'f' || c == 'm')
      forms.push_back(std::string("-") + c + "no-" + text.substr(2));
    forms.push_back("-" + text); // a long form through the "--" prefix
    for (std::uint32_t mask : masks)
      for (const std::string &form : forms) {
        SCOPED_TRACE(form);
        // Runs each form as the last word and again with a word after it, covering a separate
        // argument that is missing and one that is present.
        for (int with_next = 0; with_next < 2; ++with_next) {
          std::vector<const char *> argv = {"zor", form.c_str()};
          if (with_next)
            argv.push_back("next");
          decode_and_apply(argv, mask);
          if (HasFatalFailure())
            return;
        }
      }
  }
}

TEST_F(Robust, RandomWords) {
  // Words made of pieces of option texts, prefixes, separators and bytes
  // of every value.
  std::vector<std::string> pieces = {
      "-",           "--",    "=",      ",",         "no-", "machine",
      "std",         "warn-", "debug=", "optimize=", "",    "0",
      "99999999999", "\xff",  "\x01",   "native",    "c99"};
  // The fixed seed gives the same sequence on each run, so a failure can be repeated while the
  // option table stays the same.
  std::mt19937 rng(2718);
  for (std::size_t i = 0; i < opt_count; i += 7)
    pieces.push_back(opt_table[i].text);
  const std::uint32_t masks[] = {OPT_CLASS_DRIVER,
                                 OPT_CLASS_COMMON,
                                 OPT_CLASS_TARGET,
                                 OPT_LANG_C | OPT_CLASS_COMMON,
                                 0,
                                 0xffffffffu};
  for (int round = 0; round < 4000; ++round) {
    std::vector<std::string> words = {"zor"};
    // Gives 0 to 7 words; 0 leaves just the program name.
    std::size_t count = rng() % 8;
    for (std::size_t k = 0; k < count; ++k) {
      std::string w;
      std::size_t parts = 1 + rng() % 3;
      for (std::size_t p = 0; p < parts; ++p) {
        const std::string &piece = pieces[rng() % pieces.size()];
        // Three draws in four take the whole piece, the rest a prefix. For "debug=" the prefix
        // length runs from 0 to 6, so empty and full are both possible.
        w += rng() % 4 ? piece : piece.substr(0, rng() % (piece.size() + 1));
      }
      words.push_back(w);
    }
    // The pointers refer into words, which must not grow or change from here until decoding is
    // done.
    std::vector<const char *> argv;
    for (const std::string &w : words)
      argv.push_back(w.c_str());
    // The 6 is the number of masks above and must follow that array.
    decode_and_apply(argv, masks[round % 6]);
    if (HasFatalFailure())
      return;
  }
}

} // namespace
