// The character tables are computed at compile time from one table of byte
// ranges, so the data cannot drift from its description.
#include "support/chartab.h"

#include <array>

namespace {

struct ByteRange {
  unsigned char first;
  unsigned char last;
  std::uint16_t bits;
};

constexpr std::uint16_t PRINT_PUNCT = CC_PRINT | CC_PUNCT;

// Every byte not covered is 0, in particular all of 0x80 to 0xff.
constexpr ByteRange class_ranges[] = {
    {0x00, 0x00, CC_CONTROL | CC_OTHER_SPACE},
    {0x01, 0x08, CC_CONTROL},
    {0x09, 0x09, CC_BLANK | CC_CONTROL | CC_SPACE | CC_OTHER_SPACE},
    {0x0a, 0x0a, CC_CONTROL | CC_SPACE | CC_VSPACE},
    {0x0b, 0x0c, CC_CONTROL | CC_SPACE | CC_OTHER_SPACE},
    {0x0d, 0x0d, CC_CONTROL | CC_SPACE | CC_VSPACE},
    {0x0e, 0x1f, CC_CONTROL},
    {0x20, 0x20, CC_BLANK | CC_PRINT | CC_SPACE | CC_OTHER_SPACE},
    {0x21, 0x2f, PRINT_PUNCT},
    {0x30, 0x39, CC_DIGIT | CC_PRINT | CC_XDIGIT},
    {0x3a, 0x40, PRINT_PUNCT},
    {0x41, 0x46, CC_PRINT | CC_UPPER | CC_XDIGIT | CC_IDENT_START},
    {0x47, 0x5a, CC_PRINT | CC_UPPER | CC_IDENT_START},
    {0x5b, 0x5e, PRINT_PUNCT},
    {0x5f, 0x5f, PRINT_PUNCT | CC_IDENT_START},
    {0x60, 0x60, PRINT_PUNCT},
    {0x61, 0x66, CC_LOWER | CC_PRINT | CC_XDIGIT | CC_IDENT_START},
    {0x67, 0x7a, CC_LOWER | CC_PRINT | CC_IDENT_START},
    {0x7b, 0x7e, PRINT_PUNCT},
    {0x7f, 0x7f, CC_CONTROL},
};

constexpr std::array<std::uint16_t, 256> make_class_table() {
  std::array<std::uint16_t, 256> table{};
  for (const ByteRange &r : class_ranges)
    for (unsigned c = r.first; c <= r.last; ++c)
      table[c] = r.bits;
  return table;
}

// Identity mapping except for the 26 letters of FROM, which map to the same
// letter at TO.
constexpr std::array<unsigned char, 256> make_case_table(unsigned char from,
                                                         unsigned char to) {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c)
    table[c] = static_cast<unsigned char>(c);
  for (unsigned i = 0; i < 26; ++i)
    table[from + i] = static_cast<unsigned char>(to + i);
  return table;
}

constexpr std::array<unsigned char, 256> make_hex_table() {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c)
    table[c] = HEX_NOT_DIGIT;
  for (unsigned i = 0; i < 10; ++i)
    table['0' + i] = static_cast<unsigned char>(i);
  for (unsigned i = 0; i < 6; ++i) {
    table['A' + i] = static_cast<unsigned char>(10 + i);
    table['a' + i] = static_cast<unsigned char>(10 + i);
  }
  return table;
}

} // namespace

constexpr std::array<std::uint16_t, 256> char_class_table = make_class_table();
constexpr std::array<unsigned char, 256> char_lower_table =
    make_case_table('A', 'a');
constexpr std::array<unsigned char, 256> char_upper_table =
    make_case_table('a', 'A');
constexpr std::array<unsigned char, 256> hex_digit_values = make_hex_table();

// The composite masks are published values; keep them tied to the bits.
static_assert(CC_ALPHA == 0x088 && CC_ALNUM == 0x08c && CC_GRAPH == 0x0ac &&
              CC_IDENT == 0x204 && CC_ANY_SPACE == 0xc00);

void hex_table_init() {}
