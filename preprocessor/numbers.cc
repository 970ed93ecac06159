// Numbers: classifying pp-numbers and the values of integer constants.
#include "preprocessor/numbers.h"
#include "preprocessor/instance.h"

#include "preprocessor/macro.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/report.h"

namespace {

// Turns the spelling of a number token first into a word of flags, then, for integers, into a
// double-word value. prep_number_kind reads the prefix and digits, passes what is left to one of
// the two suffix functions, whose 0 means "rejected", and adds the integer or floating bit and the
// radix. prep_integer_value has to be given those flags: it skips the prefix by the radix bits and
// reports no malformed digits itself. The reader supplies the language settings and is passed
// along with each diagnostic. The functions at the end translate between plain and user-defined
// literal kinds and find where a literal's suffix starts.
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// C must already have passed is_hex_digit, since nothing is checked here. Setting 0x20 folds upper
// case onto lower, so 'F' becomes 'f' and gives 5 + 10 = 15.
unsigned hex_value(unsigned char c) {
  if (is_digit(c)) {
    return c - '0';
  }
  return (c | 0x20) - 'a' + 10;
}

// The result is an int because the "%.*s" conversions in the messages take their precision as an
// int.
int suffix_length(const unsigned char *start, const unsigned char *limit) {
  return static_cast<int>(limit - start);
}

// The width of a fixed-point suffix: "", "h", "l", "ll" or "LL".
std::uint32_t fixed_point_width(const unsigned char *p, std::size_t n,
                                bool *valid) {
  *valid = true;
  if (n == 0) {
    return 0;
  }
  if (n == 1 && (p[0] == 'h' || p[0] == 'H')) {
    return PREP_N_SMALL;
  }
  if (n == 1 && (p[0] == 'l' || p[0] == 'L')) {
    return PREP_N_MEDIUM;
  }
  // Both letters must have the same case, so "lL" is refused. A refusal also returns 0, the same
  // as the empty suffix, which is why VALID is needed to tell them apart.
  if (n == 2 && (p[0] == 'l' || p[0] == 'L') && p[1] == p[0]) {
    return PREP_N_LARGE;
  }
  *valid = false;
  return 0;
}

} // namespace

// An unset precision means 64 bits. The cap of 128 matches prep_value, whose two 64-bit words can
// hold no more.
unsigned prep_if_precision(const prep_instance *reader) {
  std::uint64_t p = reader->settings.if_precision;
  if (p == 0) {
    return 64;
  }
  return p > 128 ? 128 : static_cast<unsigned>(p);
}

// Tries decimal-float suffixes, then fixed-point ones, then counts letters for the ordinary ones.
// 0 means the suffix is not a floating one; an empty suffix is accepted and yields PREP_N_DEFAULT.
std::uint32_t prep_float_suffix_flags(const prep_instance *reader,
                                      const unsigned char *s,
                                      std::size_t length) {
  bool ext = reader->settings.numeric_literal_ext != 0;
  if (length == 2 && (s[0] == 'd' || s[0] == 'D')) {
    unsigned char c = s[1];
    bool lower = s[0] == 'd';
    std::uint32_t width = 0;
    switch (c | 0x20) {
    case 'f':
      width = PREP_N_SMALL;
      break;
    case 'd':
      width = PREP_N_MEDIUM;
      break;
    case 'l':
      width = PREP_N_LARGE;
      break;
    default:
      break;
    }
    // Both letters must agree in case: "DF" is accepted and "Df" gives 0. A pair with any other
    // second letter, such as "di", leaves WIDTH at 0 and is judged by the later checks.
    if (width) {
      bool second_lower = (c & 0x20) != 0;
      return lower == second_lower ? PREP_N_DFLOAT | width : 0;
    }
  }
  // A fixed-point suffix is read from its last letter inwards: k or r gives the kind, an optional
  // leading u the sign, and what lies between the width. "ulk" is thus an unsigned accum of medium
  // width. A bad middle part rejects the whole suffix.
  if (ext && length > 0) {
    unsigned char last = s[length - 1];
    std::uint32_t kind = 0;
    if (last == 'k' || last == 'K') {
      kind = PREP_N_ACCUM;
    } else if (last == 'r' || last == 'R') {
      kind = PREP_N_FRACT;
    }
    if (kind) {
      const unsigned char *p = s;
      std::size_t n = length - 1;
      if (n > 0 && (p[0] == 'u' || p[0] == 'U')) {
        kind |= PREP_N_UNSIGNED;
        ++p;
        --n;
      }
      bool valid;
      std::uint32_t width = fixed_point_width(p, n, &valid);
      return valid ? kind | width : 0;
    }
  }
  unsigned f = 0, d = 0, l = 0, w = 0, q = 0, i = 0;
  // Letters in either case (OR-ing 0x20 lower-cases exactly the letters).
  for (std::size_t k = 0; k < length; ++k) {
    switch (s[k] | 0x20) {
    case 'f':
      ++f;
      break;
    case 'd':
      ++d;
      break;
    case 'l':
      ++l;
      break;
    case 'w':
      ++w;
      break;
    case 'q':
      ++q;
      break;
    case 'i':
    case 'j':
      ++i;
      break;
    default:
      return 0;
    }
  }
  // At most one type letter and one imaginary letter may appear, in either order: "fi" and "if"
  // pass, while "ff" and "ll" fail.
  if (f + d + l + w + q > 1 || i > 1) {
    return 0;
  }
  if ((i || w || q) && !ext) {
    return 0;
  }
  std::uint32_t flags = i ? PREP_N_IMAGINARY : 0;
  if (f) {
    flags |= PREP_N_SMALL;
  } else if (d) {
    flags |= PREP_N_MEDIUM;
  } else if (l) {
    flags |= PREP_N_LARGE;
  } else if (w) {
    flags |= PREP_N_MD_W;
  } else if (q) {
    flags |= PREP_N_MD_Q;
  } else {
    flags |= PREP_N_DEFAULT;
  }
  return flags;
}

// Accepts u, l or ll, and i or j in any order and case, and returns 0 for anything else. An empty
// suffix is valid and gives PREP_N_SMALL.
std::uint32_t prep_int_suffix_flags(const prep_instance *reader,
                                    const unsigned char *s,
                                    std::size_t length) {
  unsigned u = 0, l = 0, i = 0;
  std::size_t first_l = 0;
  for (std::size_t k = 0; k < length; ++k) {
    unsigned char c = s[k] | 0x20;
    if (c == 'u') {
      ++u;
    } else if (c == 'l') {
      first_l = l++ == 0 ? k : first_l;
    } else if (c == 'i' || c == 'j') {
      ++i;
    } else {
      return 0;
    }
  }
  // Two l's must be adjacent and of the same case, which rejects "lL" and also "lul", where the
  // letter after the first l is a u. Reading one past FIRST_L stays in range because a second l
  // follows somewhere.
  if (l == 2 && s[first_l + 1] != s[first_l]) {
    return 0;
  }
  if (l > 2 || u > 1 || i > 1) {
    return 0;
  }
  if (i && !reader->settings.numeric_literal_ext) {
    return 0;
  }
  std::uint32_t flags = (i ? PREP_N_IMAGINARY : 0) | (u ? PREP_N_UNSIGNED : 0);
  return flags | (l == 0   ? PREP_N_SMALL
                  : l == 1 ? PREP_N_MEDIUM
                           : PREP_N_LARGE);
}

// Returns the flags of a number, or PREP_N_INVALID after reporting an error. SUFFIX may be null;
// otherwise it is set to none, or to the start of a user-defined suffix inside the token's own
// text.
std::uint32_t prep_number_kind(prep_instance *reader, const prep_lexeme *token,
                               const unsigned char **suffix, loc_id location) {
  const prep_settings &s = reader->settings;
  const unsigned char *str = token->value.str.text;
  const unsigned char *limit = str + token->value.str.length;
  if (suffix) {
    *suffix = nullptr;
  }
  // A pp-number of one character can only be a digit, so no scan is needed. This also makes a lone
  // "0" decimal, whereas "00" goes on to be octal.
  if (token->value.str.length == 1) {
    return PREP_N_INTEGER | PREP_N_SMALL | PREP_N_DECIMAL;
  }

  enum { NOT_FLOAT, AFTER_POINT, AFTER_EXPONENT } float_flag = NOT_FLOAT;
  unsigned radix = 10;
  unsigned max_digit = 0;
  bool seen_digit = false;
  std::uint32_t result = 0;
  // A leading 0 means octal until shown otherwise. A prefix counts only if a suitable character
  // follows it: "0x" alone and "0b2" stay octal, and the letter then begins a suffix that is
  // judged below.
  if (*str == '0') {
    radix = 8;
    ++str;
    if (str + 1 < limit && (*str == 'x' || *str == 'X') &&
        (str[1] == '.' || is_hex_digit(str[1]))) {
      radix = 16;
      ++str;
    } else if (str + 1 < limit && (*str == 'b' || *str == 'B') &&
               (str[1] == '0' || str[1] == '1')) {
      radix = 2;
      ++str;
    }
  }

  while (str < limit) {
    unsigned char c = *str++;
    // Decimal digits are accepted in every radix and only the largest is remembered. An 8 after a
    // leading 0 cannot be refused yet, because a later point or exponent makes the number decimal.
    if (is_digit(c) || (radix == 16 && is_hex_digit(c))) {
      seen_digit = true;
      unsigned v = hex_value(c);
      if (v > max_digit) {
        max_digit = v;
      }
    } else if (c == '.') {
      if (float_flag != NOT_FLOAT) {
        prep_report_at(reader, PREP_DL_ERROR, location, 0,
                       "too many decimal points in number");
        return PREP_N_INVALID;
      }
      float_flag = AFTER_POINT;
    } else if ((radix <= 10 && (c == 'e' || c == 'E')) ||
               (radix == 16 && (c == 'p' || c == 'P'))) {
      // Replaces AFTER_POINT in a number like "1.5e3", so the later checks see that an exponent is
      // present. Under radix 16 the letter e is a digit, and only p starts an exponent.
      float_flag = AFTER_EXPONENT;
      break;
    } else {
      // Steps back so that STR points at the first character of the suffix.
      --str;
      break;
    }
  }

  std::size_t rest = static_cast<std::size_t>(limit - str);
  // Catches fixed-point constants written without a point or exponent, such as "3k", which the
  // integer suffix check would reject. Hexadecimal is left out here.
  if (float_flag == NOT_FLOAT && radix != 16 &&
      (prep_float_suffix_flags(reader, str, rest) &
       (PREP_N_FRACT | PREP_N_ACCUM))) {
    result = PREP_N_FLOATING | prep_float_suffix_flags(reader, str, rest);
    if (radix == 8) {
      radix = 10;
    }
    if (s.pedantic_mode) {
      prep_pedwarn_at(reader, PREP_DR_NONE, location, 0,
                      "fixed-point constants are a ZOR extension");
    }
  } else {
    // Must come before the digit check: "09.5" becomes decimal and passes, while "09" stays octal
    // and is reported for its 9.
    if (float_flag != NOT_FLOAT && radix == 8) {
      radix = 10;
    }
    if (max_digit >= radix) {
      if (radix == 2) {
        prep_report_at(reader, PREP_DL_ERROR, location, 0,
                       "invalid digit \"%c\" in binary constant",
                       '0' + max_digit);
      } else {
        prep_report_at(reader, PREP_DL_ERROR, location, 0,
                       "invalid digit \"%c\" in octal constant",
                       '0' + max_digit);
      }
      return PREP_N_INVALID;
    }

    if (float_flag != NOT_FLOAT) {
      if (radix == 2) {
        prep_report_at(reader, PREP_DL_ERROR, location, 0,
                       "invalid prefix \"0b\" for floating constant");
        return PREP_N_INVALID;
      }
      // The prefix test lets a point follow "0x", so "0x.p1" gets this far without a single digit.
      if (radix == 16 && !seen_digit) {
        prep_report_at(reader, PREP_DL_ERROR, location, 0,
                       "no digits in hexadecimal floating constant");
        return PREP_N_INVALID;
      }
      if (radix == 16 && s.pedantic_mode && !s.is_c99) {
        prep_pedwarn_at(reader, PREP_DR_NONE, location, 0,
                        "use of C99 hexadecimal floating constant");
      }
      if (float_flag == AFTER_EXPONENT) {
        if (str < limit && (*str == '+' || *str == '-')) {
          ++str;
        }
        if (str >= limit || !is_digit(*str)) {
          prep_report_at(reader, PREP_DL_ERROR, location, 0,
                         "exponent has no digits");
          return PREP_N_INVALID;
        }
        // The exponent is written in decimal digits even in a hexadecimal constant. Skipping them
        // leaves STR at the suffix.
        while (str < limit && is_digit(*str)) {
          ++str;
        }
      } else if (radix == 16) {
        prep_report_at(reader, PREP_DL_ERROR, location, 0,
                       "hexadecimal floating constants require an exponent");
        return PREP_N_INVALID;
      }
      rest = static_cast<std::size_t>(limit - str);
      result = prep_float_suffix_flags(reader, str, rest);
      if (result == 0) {
        if (!s.ud_literals) {
          prep_report_at(reader, PREP_DL_ERROR, location, 0,
                         "invalid suffix \"%.*s\" on floating constant",
                         suffix_length(str, limit), str);
          return PREP_N_INVALID;
        }
        // With user-defined literals enabled, an unknown suffix is taken as one of those and the
        // number gets the widest type.
        result = PREP_N_LARGE | PREP_N_USERDEF;
        if (suffix) {
          *suffix = str;
        }
      }
      if (rest > 0 && s.warn_trad_differences &&
          !prep_in_system_macro(reader)) {
        prep_warn_at(reader, PREP_DR_TRADITIONAL, location, 0,
                     "traditional C rejects the \"%.*s\" suffix",
                     suffix_length(str, limit), str);
      }
      // An exact comparison, so it has to run before PREP_N_FLOATING is added below. It matches
      // "1.0d" but not "1.0di", which also carries the imaginary flag.
      if (result == PREP_N_MEDIUM && s.pedantic_mode) {
        prep_pedwarn_at(reader, PREP_DR_NONE, location, 0,
                        "suffix for double constant is a ZOR extension");
      }
      // Only radix 16 can still differ from 10 here: octal was turned into decimal and binary was
      // refused above.
      if ((result & PREP_N_DFLOAT) && radix != 10) {
        prep_report_at(reader, PREP_DL_ERROR, location, 0,
                       "invalid suffix \"%.*s\" with hexadecimal floating "
                       "constant",
                       suffix_length(str, limit), str);
        return PREP_N_INVALID;
      }
      if ((result & (PREP_N_FRACT | PREP_N_ACCUM)) && s.pedantic_mode) {
        prep_pedwarn_at(reader, PREP_DR_NONE, location, 0,
                        "fixed-point constants are a ZOR extension");
      }
      if ((result & PREP_N_DFLOAT) && s.pedantic_mode) {
        prep_pedwarn_at(reader, PREP_DR_NONE, location, 0,
                        "decimal float constants are a ZOR extension");
      }
      result |= PREP_N_FLOATING;
    } else {
      result = prep_int_suffix_flags(reader, str, rest);
      if (result == 0) {
        if (!s.ud_literals) {
          prep_report_at(reader, PREP_DL_ERROR, location, 0,
                         "invalid suffix \"%.*s\" on integer constant",
                         suffix_length(str, limit), str);
          return PREP_N_INVALID;
        }
        result = PREP_N_UNSIGNED | PREP_N_LARGE | PREP_N_USERDEF;
        if (suffix) {
          *suffix = str;
        }
      }
      bool user_defined = (result & PREP_N_USERDEF) != 0;
      // User-defined literals are given the large width above without having an ll suffix, so they
      // are kept out of the long long diagnostics.
      bool long_long = !user_defined &&
                       (result & PREP_N_WIDTH) == PREP_N_LARGE &&
                       s.warn_longlong_const;
      if (s.warn_trad_differences && !user_defined &&
          !prep_in_system_macro(reader)) {
        bool u_or_i = (result & (PREP_N_UNSIGNED | PREP_N_IMAGINARY)) != 0;
        if (u_or_i || long_long) {
          prep_warn_at(reader,
                       long_long ? PREP_DR_LONG_LONG : PREP_DR_TRADITIONAL,
                       location, 0, "traditional C rejects the \"%.*s\" suffix",
                       suffix_length(str, limit), str);
        }
      }
      if (long_long) {
        const char *message = s.is_cxx
                                  ? "use of C++0x long long integer constant"
                                  : "use of C99 long long integer constant";
        if (s.is_c99) {
          prep_warn_at(reader, PREP_DR_LONG_LONG, location, 0, "%s", message);
        } else {
          prep_pedwarn_at(reader, PREP_DR_LONG_LONG, location, 0, "%s",
                          message);
        }
      }
      result |= PREP_N_INTEGER;
    }
  }

  if ((result & PREP_N_IMAGINARY) && s.pedantic_mode) {
    prep_pedwarn_at(reader, PREP_DR_NONE, location, 0,
                    "imaginary constants are a ZOR extension");
  }
  if (radix == 2 && s.pedantic_mode) {
    prep_pedwarn_at(reader, PREP_DR_NONE, location, 0,
                    "binary constants are a ZOR extension");
  }
  switch (radix) {
  case 2:
    result |= PREP_N_BINARY;
    break;
  case 8:
    result |= PREP_N_OCTAL;
    break;
  case 16:
    result |= PREP_N_HEX;
    break;
  default:
    result |= PREP_N_DECIMAL;
    break;
  }
  return result;
}

// FLAGS must come from prep_number_kind for this same token. The value is built digit by digit up
// to the suffix and kept within the #if precision; OVERFLOWED records whether anything was lost.
prep_value prep_integer_value(prep_instance *reader, const prep_lexeme *token,
                              std::uint32_t flags) {
  unsigned precision = prep_if_precision(reader);
  const unsigned char *p = token->value.str.text;
  const unsigned char *limit = p + token->value.str.length;
  prep_value result{};
  result.is_unsigned = (flags & PREP_N_UNSIGNED) != 0;
  if (token->value.str.length == 1) {
    result.lo_word = static_cast<std::uint64_t>(*p - '0');
    return prep_value_truncate(result, precision);
  }
  unsigned base = 10;
  switch (flags & PREP_N_RADIX) {
  case PREP_N_OCTAL:
    base = 8;
    ++p;
    break;
  case PREP_N_HEX:
    base = 16;
    p += 2;
    break;
  case PREP_N_BINARY:
    base = 2;
    p += 2;
    break;
  default:
    break;
  }
  // While the value stays below the threshold one more digit fits in the
  // low word; from there on digits are appended in double-word arithmetic.
  unsigned low_bits = precision < 64 ? precision : 64;
  std::uint64_t largest =
      low_bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << low_bits) - 1;
  // A precision narrower than one digit of the base (largest + 1 < base)
  // has no fast path at all.
  std::uint64_t threshold =
      largest >= base - 1 ? (largest - base + 1) / base + 1 : 0;
  bool overflow = false;
  // Base 10 also shifts by 3, as the first part of x * 8 + x * 2; the other bases need only their
  // shift.
  unsigned shift = base == 2 ? 1 : base == 8 ? 3 : base == 16 ? 4 : 3;
  for (; p < limit; ++p) {
    unsigned char c = *p;
    unsigned digit;
    if (is_digit(c) || (base == 16 && is_hex_digit(c))) {
      digit = hex_value(c);
    } else {
      break;
    }
    if (digit >= base) {
      break;
    }
    if (result.lo_word < threshold) {
      result.lo_word = result.lo_word * base + digit;
      continue;
    }
    // Closes the fast path for good. Once the high word is in use the low word may be small again
    // (2^64 has a low word of 0), and the fast path would multiply it without carrying into the
    // high word.
    threshold = 0;
    std::uint64_t hi = result.hi_word;
    std::uint64_t lo = result.lo_word;
    // The top SHIFT bits of the high word are about to be shifted out, so any that are set are
    // lost.
    if (hi >> (64 - shift)) {
      overflow = true;
    }
    std::uint64_t new_hi = (hi << shift) | (lo >> (64 - shift));
    std::uint64_t new_lo = lo << shift;
    if (base == 10) {
      // x * 10 = x * 8 + x * 2.
      if (hi >> 63) {
        overflow = true;
      }
      std::uint64_t twice_hi = (hi << 1) | (lo >> 63);
      std::uint64_t twice_lo = lo << 1;
      std::uint64_t sum_lo = new_lo + twice_lo;
      // An unsigned sum smaller than one of its operands has wrapped around, which is the carry
      // into the high word.
      std::uint64_t carry = sum_lo < new_lo ? 1 : 0;
      std::uint64_t sum_hi = new_hi + twice_hi;
      if (sum_hi < new_hi) {
        overflow = true;
      }
      // The carry is tested separately, since the sum of the high words may fit and still wrap
      // when 1 is added.
      if (sum_hi + carry < sum_hi) {
        overflow = true;
      }
      new_hi = sum_hi + carry;
      new_lo = sum_lo;
    }
    std::uint64_t add_lo = new_lo + digit;
    if (add_lo < new_lo) {
      if (new_hi + 1 == 0) {
        overflow = true;
      }
      ++new_hi;
    }
    prep_value full{new_hi, add_lo, result.is_unsigned, 0};
    result = prep_value_truncate(full, precision);
    // Finds values that fit in the two words but not in the precision: if truncating changes the
    // number, digits were lost.
    if (!prep_value_equal(result, full)) {
      overflow = true;
    }
  }
  // An overflowing constant gets only this message and keeps its signedness. For user-defined
  // literals the overflow is left unreported here but is still recorded in the result.
  if (overflow && !(flags & PREP_N_USERDEF)) {
    prep_pedwarn(reader, PREP_DR_NONE,
                 "integer constant is too large for its type");
  } else if (!result.is_unsigned &&
             !prep_value_top_positive(result, precision) &&
             !(reader->settings.traditional_mode &&
               reader->input.lexing_directive)) {
    // Only decimal constants are diagnosed for this; octal, hexadecimal and binary ones become
    // unsigned silently.
    if (base == 10) {
      if (reader->settings.is_c99) {
        prep_pedwarn(reader, PREP_DR_NONE,
                     "integer constant is so large that it is unsigned");
      } else {
        prep_warn(reader, PREP_DR_NONE,
                  "integer constant is so large that it is unsigned");
      }
    }
    result.is_unsigned = 1;
  }
  result.overflowed = overflow;
  return result;
}

// The subtraction relies on the plain and user-defined string kinds being numbered in the same
// order, so a kind added to one range needs its counterpart at the same place in the other. Kinds
// outside the range come back unchanged.
unsigned prep_userdef_string_base(unsigned kind) {
  if (kind >= TK_STRING_USERDEF && kind <= TK_UTF8STRING_USERDEF) {
    return kind - TK_STRING_USERDEF + TK_STRING;
  }
  return kind;
}

unsigned prep_userdef_string_kind(unsigned kind) {
  if (kind >= TK_STRING && kind <= TK_UTF8STRING) {
    return kind - TK_STRING + TK_STRING_USERDEF;
  }
  return kind;
}

unsigned prep_userdef_char_base(unsigned kind) {
  if (kind >= TK_CHAR_USERDEF && kind <= TK_CHAR32_USERDEF) {
    return kind - TK_CHAR_USERDEF + TK_CHAR;
  }
  return kind;
}

// The inverse of prep_userdef_char_base, with the same need for two character ranges in matching
// order. A kind that is already user-defined is returned as it is.
unsigned prep_userdef_char_kind(unsigned kind) {
  if (kind >= TK_CHAR && kind <= TK_CHAR32) {
    return kind - TK_CHAR + TK_CHAR_USERDEF;
  }
  return kind;
}

bool prep_is_userdef_string(unsigned kind) {
  return kind >= TK_STRING_USERDEF && kind <= TK_UTF8STRING_USERDEF;
}

bool prep_is_userdef_char(unsigned kind) {
  return kind >= TK_CHAR_USERDEF && kind <= TK_CHAR32_USERDEF;
}

// Returns a pointer into the token's text, not a copy; it equals the end of the text when there is
// no suffix or no quote at all. For u8"ab"_x it points at _x.
const unsigned char *prep_userdef_suffix(const prep_lexeme *token) {
  const unsigned char *text = token->value.str.text;
  const unsigned char *end = text + token->value.str.length;
  const unsigned char *quote = text;
  while (quote < end && *quote != '\'' && *quote != '"') {
    ++quote;
  }
  if (quote == end) {
    return end;
  }
  const unsigned char *last = end;
  // Searching backwards for the opening quote's character passes over any quotes inside the
  // literal, as in "a\"b"_x. The opening quote itself stops the loop at the latest.
  while (last > quote && last[-1] != *quote) {
    --last;
  }
  return last;
}
