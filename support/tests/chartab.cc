// Tests of the character classification table.
#include "support/chartab.h"

#include <cctype>
#include <clocale>
#include <gtest/gtest.h>

namespace {

// The C library in the C locale is an independent oracle for the standard
// classes.
TEST(CharTab, StandardClassesMatchTheCLocale) {
  // The <cctype> functions follow LC_CTYPE, so the comparison means nothing unless the locale is
  // really "C"; the ASSERT stops the test if it can't be set.
  ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
  struct {
    std::uint16_t bit;
    int (*oracle)(int);
    const char *name;
  } const classes[] = {
      {CC_BLANK, isblank, "blank"},    {CC_CONTROL, iscntrl, "cntrl"},
      {CC_DIGIT, isdigit, "digit"},    {CC_LOWER, islower, "lower"},
      {CC_PRINT, isprint, "print"},    {CC_PUNCT, ispunct, "punct"},
      {CC_SPACE, isspace, "space"},    {CC_UPPER, isupper, "upper"},
      {CC_XDIGIT, isxdigit, "xdigit"}, {CC_ALPHA, isalpha, "alpha"},
      {CC_ALNUM, isalnum, "alnum"},    {CC_GRAPH, isgraph, "graph"},
  };
  // Each class is checked over all 256 bytes, so a bit set on a wrong byte shows up as well as a
  // missing one. The oracle result is compared with 0 because the is... functions promise only
  // some nonzero value for a match.
  for (const auto &k : classes)
    for (int c = 0; c < 256; ++c)
      EXPECT_EQ(char_has_class(c, k.bit), k.oracle(c) != 0)
          << k.name << " byte " << c;
  // Bytes that aren't letters have to map to themselves, as tolower and toupper return them
  // unchanged.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(char_lower_table[c], tolower(c)) << c;
    EXPECT_EQ(char_upper_table[c], toupper(c)) << c;
  }
}

TEST(CharTab, PublishedValues) {
  // Whole entries are compared here, not single bits, so a stray extra bit fails too. A to F and G
  // to Z are separate rows because their values differ, 0x390 against 0x290.
  struct {
    int first, last;
    std::uint16_t value;
  } const ranges[] = {
      {0x00, 0x00, 0x802}, {0x01, 0x08, 0x002}, {0x09, 0x09, 0x843},
      {0x0a, 0x0a, 0x442}, {0x0b, 0x0c, 0x842}, {0x0d, 0x0d, 0x442},
      {0x0e, 0x1f, 0x002}, {0x20, 0x20, 0x851}, {0x21, 0x2f, 0x030},
      {0x30, 0x39, 0x114}, {0x3a, 0x40, 0x030}, {0x41, 0x46, 0x390},
      {0x47, 0x5a, 0x290}, {0x5b, 0x5e, 0x030}, {0x5f, 0x5f, 0x230},
      {0x60, 0x60, 0x030}, {0x61, 0x66, 0x318}, {0x67, 0x7a, 0x218},
      {0x7b, 0x7e, 0x030}, {0x7f, 0x7f, 0x002}, {0x80, 0xff, 0x000},
  };
  // The next byte that no row has covered yet. Each row must start exactly there, so a gap or an
  // overlap stops the test: after 0x01-0x08 the next row has to begin at 0x09. Ending at 256
  // proves that the rows reach 0xff.
  int next = 0;
  for (const auto &r : ranges) {
    ASSERT_EQ(r.first, next);
    for (int c = r.first; c <= r.last; ++c)
      EXPECT_EQ(char_class_table[c], r.value) << "byte " << c;
    next = r.last + 1;
  }
  EXPECT_EQ(next, 256);
}

TEST(CharTab, EdgeBytes) {
  struct {
    // Unsigned, so that 0x80 and 0xff stay 128 and 255 and don't turn into negative indexes.
    unsigned char byte;
    std::uint16_t mask;
    bool passes;
  } const cases[] = {
      {0, CC_ANY_SPACE, true},      {0, CC_CONTROL, true},
      {0, CC_SPACE, false},         {'\v', CC_SPACE, true},
      {'\v', CC_OTHER_SPACE, true}, {'\v', CC_VSPACE, false},
      {'\f', CC_OTHER_SPACE, true}, {'\f', CC_VSPACE, false},
      {'\n', CC_VSPACE, true},      {'\r', CC_OTHER_SPACE, false},
      {'_', CC_IDENT_START, true},  {'_', CC_PUNCT, true},
      {'7', CC_IDENT, true},        {'7', CC_IDENT_START, false},
      {' ', CC_PRINT, true},        {' ', CC_GRAPH, false},
      {0x80, 0xffff, false},        {0xff, 0xffff, false},
  };
  // The rows with mask 0xffff show that bytes 0x80 and 0xff have no bit at all, while NUL passes
  // CC_ANY_SPACE without being in CC_SPACE.
  for (const auto &k : cases)
    EXPECT_EQ(char_has_class(k.byte, k.mask), k.passes)
        << "byte " << int(k.byte) << " mask " << k.mask;
}

TEST(CharTab, HexDigitValues) {
  hex_table_init();
  for (int c = 0; c < 256; ++c) {
    // Expected value for bytes outside the three digit ranges. Both letter cases give the same
    // number: 'b' and 'B' are 1 + 10 = 11.
    int want = HEX_NOT_DIGIT;
    if (c >= '0' && c <= '9')
      want = c - '0';
    else if (c >= 'a' && c <= 'f')
      want = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      want = c - 'A' + 10;
    EXPECT_EQ(hex_digit_values[c], want) << "byte " << c;
  }
  // Pins the marker to 99 itself, since the loop would pass with whatever value HEX_NOT_DIGIT had.
  EXPECT_EQ(hex_digit_values[0xff], 99);
}

} // namespace
