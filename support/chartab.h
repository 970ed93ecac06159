// Locale-independent byte classification, case mapping and hexadecimal digit
// values.  Every table has 256 entries and accepts any byte value as index;
// callers index with the byte taken as unsigned char.
#ifndef ZOR_SUPPORT_CHARTAB_H
#define ZOR_SUPPORT_CHARTAB_H

#include <array>
#include <cstdint>

// Class bits of char_class_table.
enum : std::uint16_t {
  CC_BLANK = 0x001,       // space, horizontal tab
  CC_CONTROL = 0x002,     // 0x00-0x1f, 0x7f
  CC_DIGIT = 0x004,       // 0-9
  CC_LOWER = 0x008,       // a-z
  CC_PRINT = 0x010,       // 0x20-0x7e, space included
  CC_PUNCT = 0x020,       // printable, not letter, digit or space
  CC_SPACE = 0x040,       // space, \t \n \v \f \r
  CC_UPPER = 0x080,       // A-Z
  CC_XDIGIT = 0x100,      // 0-9 A-F a-f
  CC_IDENT_START = 0x200, // letters and the underscore
  CC_VSPACE = 0x400,      // \n \r
  CC_OTHER_SPACE = 0x800, // space, \t \v \f and NUL
};

// Composite masks: a byte passes when any bit of the mask is set.
enum : std::uint16_t {
  CC_ALPHA = CC_LOWER | CC_UPPER,
  CC_ALNUM = CC_ALPHA | CC_DIGIT,
  CC_GRAPH = CC_ALNUM | CC_PUNCT,
  CC_IDENT = CC_IDENT_START | CC_DIGIT,
  CC_ANY_SPACE = CC_VSPACE | CC_OTHER_SPACE,
};

enum : unsigned char { HEX_NOT_DIGIT = 99 };

// Class bits for each byte value.
extern const std::array<std::uint16_t, 256> char_class_table;
// Identity except A-Z -> a-z.
extern const std::array<unsigned char, 256> char_lower_table;
// Identity except a-z -> A-Z.
extern const std::array<unsigned char, 256> char_upper_table;
// 0-15 for hexadecimal digits, HEX_NOT_DIGIT for every other byte.
extern const std::array<unsigned char, 256> hex_digit_values;

// Initialisation entry of hex_digit_values; the table is constant, so this
// does nothing.
void hex_table_init();

// True when byte C has any of the class bits in MASK.
inline bool char_has_class(unsigned char c, std::uint16_t mask) {
  return (char_class_table[c] & mask) != 0;
}

#endif
