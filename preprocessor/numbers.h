// Numbers: the classification of a pp-number token (integer or floating,
// its radix, width and suffix), the value of an integer constant in the
// #if precision, and the conversions between ordinary and user-defined
// literal token kinds.  The host calls the classification and the value for
// every number it parses.
#ifndef ZOR_PREPROCESSOR_NUMBERS_H
#define ZOR_PREPROCESSOR_NUMBERS_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/location.h"
#include "preprocessor/values.h"

struct prep_instance;
struct prep_lexeme;

// Classification flags.
inline constexpr std::uint32_t PREP_N_CATEGORY = 0x000f;
inline constexpr std::uint32_t PREP_N_INVALID = 0x0000;
inline constexpr std::uint32_t PREP_N_INTEGER = 0x0001;
inline constexpr std::uint32_t PREP_N_FLOATING = 0x0002;

inline constexpr std::uint32_t PREP_N_WIDTH = 0x00f0;
// Small: int, float, short fixed-point; medium: long, double, fixed-point;
// large: long long, long double, long fixed-point.
inline constexpr std::uint32_t PREP_N_SMALL = 0x0010;
inline constexpr std::uint32_t PREP_N_MEDIUM = 0x0020;
inline constexpr std::uint32_t PREP_N_LARGE = 0x0040;

inline constexpr std::uint32_t PREP_N_RADIX = 0x0f00;
inline constexpr std::uint32_t PREP_N_DECIMAL = 0x0100;
inline constexpr std::uint32_t PREP_N_HEX = 0x0200;
inline constexpr std::uint32_t PREP_N_OCTAL = 0x0400;
inline constexpr std::uint32_t PREP_N_BINARY = 0x0800;

inline constexpr std::uint32_t PREP_N_UNSIGNED = 0x1000;
inline constexpr std::uint32_t PREP_N_IMAGINARY = 0x2000;
inline constexpr std::uint32_t PREP_N_DFLOAT = 0x4000;
inline constexpr std::uint32_t PREP_N_DEFAULT = 0x8000;

inline constexpr std::uint32_t PREP_N_WIDTH_MD = 0xf0000;
inline constexpr std::uint32_t PREP_N_MD_W = 0x10000;
inline constexpr std::uint32_t PREP_N_MD_Q = 0x20000;

inline constexpr std::uint32_t PREP_N_FRACT = 0x100000;
inline constexpr std::uint32_t PREP_N_ACCUM = 0x200000;
inline constexpr std::uint32_t PREP_N_USERDEF = 0x1000000;

// Classifies the NUMBER token; 0 after an error reported at LOCATION.
// *SUFFIX (when given) is set to the start of a user-defined suffix, else
// none.
std::uint32_t prep_number_kind(prep_instance *reader, const prep_lexeme *token,
                               const unsigned char **suffix, loc_id location);
// The value of an integer NUMBER token classified as FLAGS.
prep_value prep_integer_value(prep_instance *reader, const prep_lexeme *token,
                              std::uint32_t flags);

// Suffix classifications; 0 for an invalid suffix.
std::uint32_t prep_float_suffix_flags(const prep_instance *reader,
                                      const unsigned char *text,
                                      std::size_t length);
std::uint32_t prep_int_suffix_flags(const prep_instance *reader,
                                    const unsigned char *text,
                                    std::size_t length);

// User-defined literal kinds and their ordinary counterparts.
unsigned prep_userdef_string_base(unsigned kind);
unsigned prep_userdef_string_kind(unsigned kind);
unsigned prep_userdef_char_base(unsigned kind);
unsigned prep_userdef_char_kind(unsigned kind);
bool prep_is_userdef_string(unsigned kind);
bool prep_is_userdef_char(unsigned kind);
// The suffix of a user-defined string or character literal: the text after
// the last occurrence of its delimiter (the first quote character of the
// spelling decides which).
const unsigned char *prep_userdef_suffix(const prep_lexeme *token);

// The #if precision of READER in bits, within 1..128.
unsigned prep_if_precision(const prep_instance *reader);

#endif
