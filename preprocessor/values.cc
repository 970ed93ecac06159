// Integer values of #if expressions and their arithmetic.
#include "preprocessor/values.h"

#include "preprocessor/preprocessor.h"
#include "support/assert.h"

namespace {

// Each value is a two's complement bit pattern held in two 64-bit words, with bits at and above
// the precision kept zero even when the value is negative. The unary and binary entry points pick
// a helper by operator; the helper works on the raw words, cuts the result back to the precision
// and sets its overflow flag. Unsigned arithmetic wraps without raising that flag. Zero tests,
// equality and ordering look at whole words, so operands must arrive already truncated to the
// precision in use, which must lie between 1 and 128.
constexpr std::uint64_t ALL = ~std::uint64_t{0};

// Full width is a separate case because shifting a 64-bit word by 64 is undefined. A precision of
// 16 gives 0xffff.
std::uint64_t lo_mask(unsigned precision) {
  return precision >= 64 ? ALL : (std::uint64_t{1} << precision) - 1;
}

std::uint64_t hi_mask(unsigned precision) {
  if (precision <= 64) {
    return 0;
  }
  return precision >= 128 ? ALL : (std::uint64_t{1} << (precision - 64)) - 1;
}

// Raw 128-bit shifts by N below 128.
void raw_shift_left(std::uint64_t &hi, std::uint64_t &lo, unsigned n) {
  // Zero must leave early: the general case would shift the other word by 64 - 0, which is
  // undefined.
  if (n == 0) {
    return;
  }
  if (n >= 64) {
    hi = lo << (n - 64);
    lo = 0;
  } else {
    hi = (hi << n) | (lo >> (64 - n));
    lo <<= n;
  }
}

// Zeros enter from the top whatever the sign; prep_value_shift_right adds the sign bits itself.
void raw_shift_right(std::uint64_t &hi, std::uint64_t &lo, unsigned n) {
  if (n == 0) {
    return;
  }
  if (n >= 64) {
    lo = hi >> (n - 64);
    hi = 0;
  } else {
    lo = (lo >> n) | (hi << (64 - n));
    hi >>= n;
  }
}

// Compares the patterns as unsigned numbers. This also orders two signed values of equal sign,
// since two's complement patterns rise with the value within each sign.
bool words_less_equal(const prep_value &a, const prep_value &b) {
  return a.hi_word < b.hi_word ||
         (a.hi_word == b.hi_word && a.lo_word <= b.lo_word);
}

prep_value boolean(bool truth) { return {0, truth ? 1u : 0u, 0, 0}; }

// The four orderings reduce to "at least": a < b is its negation, and a <= b is the same test with
// the operands swapped. With one unsigned operand, -1 < 0u is false because -1 reads as the
// largest value.
prep_value comparison(unsigned op, const prep_value &l, const prep_value &r,
                      unsigned precision) {
  prep_value left = l;
  prep_value right = r;
  // An unsigned operand makes the comparison unsigned on both sides.
  left.is_unsigned = right.is_unsigned = l.is_unsigned || r.is_unsigned;
  switch (op) {
  case TK_GREATER_EQ:
    return boolean(prep_value_at_least(left, right, precision));
  case TK_LESS:
    return boolean(!prep_value_at_least(left, right, precision));
  case TK_LESS_EQ:
    return boolean(prep_value_at_least(right, left, precision));
  default: // TK_GREATER
    return boolean(!prep_value_at_least(right, left, precision));
  }
}

// No truncation is needed, as these operators cannot set a bit above the precision that is clear
// in both operands.
prep_value bitwise(unsigned op, const prep_value &l, const prep_value &r) {
  prep_value result{};
  result.is_unsigned = l.is_unsigned || r.is_unsigned;
  switch (op) {
  case TK_AND:
    result.hi_word = l.hi_word & r.hi_word;
    result.lo_word = l.lo_word & r.lo_word;
    break;
  case TK_OR:
    result.hi_word = l.hi_word | r.hi_word;
    result.lo_word = l.lo_word | r.lo_word;
    break;
  default: // TK_XOR
    result.hi_word = l.hi_word ^ r.hi_word;
    result.lo_word = l.lo_word ^ r.lo_word;
    break;
  }
  return result;
}

// Takes the sign off a signed negative value: its magnitude (the most
// negative value stays as it is, read as unsigned); true when it was
// negative.
bool take_sign(prep_value &v, unsigned precision) {
  if (!prep_value_is_negative(v, precision)) {
    return false;
  }
  v = prep_value_negate(v, precision);
  return true;
}

// Signed operands are multiplied as magnitudes and the sign is put back at the end. With each
// operand split as hi * 2^64 + lo, the product of the two high words lies wholly beyond 128 bits,
// so it only matters for overflow.
prep_value multiply(prep_value l, prep_value r, unsigned precision) {
  bool is_unsigned = l.is_unsigned || r.is_unsigned;
  bool negative = false;
  if (!is_unsigned) {
    negative = take_sign(l, precision) != take_sign(r, precision);
  }
  bool overflow = l.hi_word != 0 && r.hi_word != 0;
  prep_value low = prep_word_multiply(l.lo_word, r.lo_word);
  prep_value cross1 = prep_word_multiply(l.lo_word, r.hi_word);
  prep_value cross2 = prep_word_multiply(l.hi_word, r.lo_word);
  if (cross1.hi_word != 0 || cross2.hi_word != 0) {
    overflow = true;
  }
  prep_value product{low.hi_word, low.lo_word, 0, 0};
  product.hi_word += cross1.lo_word;
  // A sum that wrapped is smaller than either addend, which reveals a carry out of bit 127.
  if (product.hi_word < cross1.lo_word) {
    overflow = true;
  }
  product.hi_word += cross2.lo_word;
  if (product.hi_word < cross2.lo_word) {
    overflow = true;
  }
  prep_value truncated = prep_value_truncate(product, precision);
  if (!prep_value_equal(truncated, product)) {
    overflow = true;
  }
  prep_value result = truncated;
  if (negative) {
    result = prep_value_negate(result, precision);
  }
  result.is_unsigned = is_unsigned;
  if (is_unsigned) {
    // A magnitude can fit the precision and still not fit the sign. At 8 bits, 64 * 2 gives 0x80,
    // which reads as negative and overflows, while -64 * 2 gives the same pattern and is valid.
    // Zero is exempt because -1 * 0 has no sign to match.
    overflow = false;
  } else if (!prep_value_is_zero(result) &&
             prep_value_is_negative(result, precision) != negative) {
    overflow = true;
  }
  result.overflowed = overflow;
  return result;
}

// Division works on magnitudes and truncates toward zero; the remainder takes the left operand's
// sign, so -7 / 2 is -3 and -7 % 2 is -1.
prep_value divide(unsigned op, prep_value l, prep_value r, unsigned precision,
                  bool *division_by_zero) {
  bool is_unsigned = l.is_unsigned || r.is_unsigned;
  bool left_negative = false;
  bool negative = false;
  if (!is_unsigned) {
    left_negative = take_sign(l, precision);
    negative = left_negative != take_sign(r, precision);
  }
  // This test must precede the bit search below, since counting leading zeros of a zero word is
  // undefined.
  if (prep_value_is_zero(r)) {
    *division_by_zero = true;
    l.is_unsigned = is_unsigned;
    // Taking the sign off the most negative value may have set this flag.
    l.overflowed = 0;
    return l;
  }
  // Shift-and-subtract: the divisor's highest set bit is moved to bit
  // precision - 1 and brought down one position at a time.
  unsigned top =
      r.hi_word ? 64 + (63 - static_cast<unsigned>(__builtin_clzll(r.hi_word)))
                : 63 - static_cast<unsigned>(__builtin_clzll(r.lo_word));
  // For 7 / 2 at 8 bits, the top bit is 1 and the shift 6, so the divisor starts at 128. It first
  // fits at 4, leaving 3 and setting quotient bit 1, then at 2, leaving 1 and setting bit 0:
  // quotient 3, remainder 1.
  unsigned shift = precision - 1 - top;
  prep_value divisor = r;
  raw_shift_left(divisor.hi_word, divisor.lo_word, shift);
  prep_value remainder{l.hi_word, l.lo_word, 0, 0};
  prep_value quotient{};
  for (unsigned bit = shift + 1; bit-- > 0;) {
    if (words_less_equal(divisor, remainder)) {
      // The borrow has to be taken before the low word is changed.
      std::uint64_t borrow = remainder.lo_word < divisor.lo_word;
      remainder.lo_word -= divisor.lo_word;
      remainder.hi_word -= divisor.hi_word + borrow;
      if (bit >= 64) {
        quotient.hi_word |= std::uint64_t{1} << (bit - 64);
      } else {
        quotient.lo_word |= std::uint64_t{1} << bit;
      }
    }
    raw_shift_right(divisor.hi_word, divisor.lo_word, 1);
  }
  prep_value result;
  if (op == TK_DIV) {
    result = negative ? prep_value_negate(quotient, precision) : quotient;
    result.is_unsigned = is_unsigned;
    // Only the most negative value divided by -1 gets here with the wrong sign: its magnitude has
    // no positive counterpart. A zero quotient such as -1 / 2 is no overflow.
    result.overflowed = !is_unsigned && !prep_value_is_zero(result) &&
                        prep_value_is_negative(result, precision) != negative;
  } else {
    result =
        left_negative ? prep_value_negate(remainder, precision) : remainder;
    result.is_unsigned = is_unsigned;
    result.overflowed = 0;
  }
  return result;
}

} // namespace

prep_value prep_value_from_signed(std::int64_t n, unsigned precision) {
  // The sign is spread through the high word first, so that a negative number is also right at
  // precisions above 64.
  prep_value v{n < 0 ? ALL : 0, static_cast<std::uint64_t>(n), 0, 0};
  return prep_value_truncate(v, precision);
}

prep_value prep_value_from_words(std::uint64_t hi, std::uint64_t lo,
                                 bool is_unsigned, unsigned precision) {
  prep_value v{hi, lo, is_unsigned, 0};
  return prep_value_truncate(v, precision);
}

bool prep_value_is_zero(const prep_value &v) {
  return v.hi_word == 0 && v.lo_word == 0;
}

// Tests bit precision - 1 without regard to signedness; at precision 65 that is bit 0 of the high
// word.
bool prep_value_top_positive(const prep_value &v, unsigned precision) {
  if (precision <= 64) {
    return ((v.lo_word >> (precision - 1)) & 1) == 0;
  }
  return ((v.hi_word >> (precision - 65)) & 1) == 0;
}

bool prep_value_is_negative(const prep_value &v, unsigned precision) {
  return !v.is_unsigned && !prep_value_top_positive(v, precision);
}

// Signedness and the overflow flag take no part.
bool prep_value_equal(const prep_value &a, const prep_value &b) {
  return a.hi_word == b.hi_word && a.lo_word == b.lo_word;
}

prep_value prep_value_truncate(prep_value v, unsigned precision) {
  v.hi_word &= hi_mask(precision);
  v.lo_word &= lo_mask(precision);
  return v;
}

// Copies the sign bit into every bit above the precision. The result breaks the zero-upper-bits
// rule, so it must be truncated again before it is used here at the narrower precision.
prep_value prep_widen_signed(prep_value v, unsigned precision) {
  if (v.is_unsigned || prep_value_top_positive(v, precision)) {
    return v;
  }
  v.hi_word |= ~hi_mask(precision);
  v.lo_word |= ~lo_mask(precision);
  return v;
}

prep_value prep_value_negate(prep_value v, unsigned precision) {
  prep_value result = v;
  result.lo_word = ~v.lo_word + 1;
  // Adding one carries into the high word only when the low word wrapped to zero.
  result.hi_word = ~v.hi_word + (result.lo_word == 0 ? 1 : 0);
  result = prep_value_truncate(result, precision);
  // Apart from zero, only the most negative value is its own negation, such as 0x80 at 8 bits.
  result.overflowed =
      !v.is_unsigned && !prep_value_is_zero(v) && prep_value_equal(result, v);
  return result;
}

// Builds the full 128-bit product from four 32-bit by 32-bit products, none of which can overflow
// 64 bits. The middle sum has three terms below 2^32, so its own carry survives in its upper half.
prep_value prep_word_multiply(std::uint64_t a, std::uint64_t b) {
  std::uint64_t a_lo = a & 0xffffffffu;
  std::uint64_t a_hi = a >> 32;
  std::uint64_t b_lo = b & 0xffffffffu;
  std::uint64_t b_hi = b >> 32;
  std::uint64_t low = a_lo * b_lo;
  std::uint64_t mid1 = a_hi * b_lo;
  std::uint64_t mid2 = a_lo * b_hi;
  std::uint64_t high = a_hi * b_hi;
  // Sum of the middle products and the carry out of the low one.
  std::uint64_t middle =
      (low >> 32) + (mid1 & 0xffffffffu) + (mid2 & 0xffffffffu);
  prep_value product{};
  product.lo_word = (middle << 32) | (low & 0xffffffffu);
  product.hi_word = high + (mid1 >> 32) + (mid2 >> 32) + (middle >> 32);
  return product;
}

prep_value prep_value_shift_right(prep_value v, std::uint64_t n,
                                  unsigned precision) {
  bool fill = prep_value_is_negative(v, precision);
  prep_value result{0, 0, v.is_unsigned, 0};
  prep_value ones = prep_value_truncate({ALL, ALL, 0, 0}, precision);
  if (n >= precision) {
    if (fill) {
      result.hi_word = ones.hi_word;
      result.lo_word = ones.lo_word;
    }
    return result;
  }
  unsigned count = static_cast<unsigned>(n);
  result.hi_word = v.hi_word;
  result.lo_word = v.lo_word;
  raw_shift_right(result.hi_word, result.lo_word, count);
  // The vacated positions are those in the full mask but not in the shifted mask. At 8 bits, 0xf0
  // >> 2 first gives 0x3c; the mask 0xff shifts to 0x3f, so 0xc0 is added and the result is 0xfc,
  // or -4.
  if (fill) {
    prep_value low = ones;
    raw_shift_right(low.hi_word, low.lo_word, count);
    result.hi_word |= ones.hi_word & ~low.hi_word;
    result.lo_word |= ones.lo_word & ~low.lo_word;
  }
  return result;
}

prep_value prep_value_shift_left(prep_value v, std::uint64_t n,
                                 unsigned precision) {
  prep_value result{0, 0, v.is_unsigned, 0};
  if (n >= precision) {
    result.overflowed = !v.is_unsigned && !prep_value_is_zero(v);
    return result;
  }
  result.hi_word = v.hi_word;
  result.lo_word = v.lo_word;
  raw_shift_left(result.hi_word, result.lo_word, static_cast<unsigned>(n));
  result = prep_value_truncate(result, precision);
  if (!v.is_unsigned) {
    // Shifting back arithmetically must restore the operand. At 8 bits, 0x40 << 1 is 0x80, which
    // comes back as 0xc0 and so overflows; -1 << 1 comes back as -1 and does not.
    prep_value back = prep_value_shift_right(result, n, precision);
    result.overflowed = !prep_value_equal(back, v);
  }
  return result;
}

prep_value prep_value_add_or_shift(unsigned op, prep_value left,
                                   prep_value right, unsigned precision) {
  if (op == TK_LSHIFT || op == TK_RSHIFT) {
    bool to_left = op == TK_LSHIFT;
    // A negative count shifts the other way by its magnitude. The result's signedness follows the
    // left operand alone.
    if (prep_value_is_negative(right, precision)) {
      right = prep_value_negate(right, precision);
      to_left = !to_left;
    }
    // A count that needs the high word is replaced by the largest 64-bit number, so it still
    // exceeds every precision instead of losing its upper bits.
    std::uint64_t n = right.hi_word != 0 ? ALL : right.lo_word;
    return to_left ? prep_value_shift_left(left, n, precision)
                   : prep_value_shift_right(left, n, precision);
  }
  bool is_unsigned = left.is_unsigned || right.is_unsigned;
  prep_value addend =
      op == TK_MINUS ? prep_value_negate(right, precision) : right;
  prep_value result{};
  result.lo_word = left.lo_word + addend.lo_word;
  result.hi_word =
      left.hi_word + addend.hi_word + (result.lo_word < left.lo_word ? 1 : 0);
  result = prep_value_truncate(result, precision);
  result.is_unsigned = is_unsigned;
  if (!is_unsigned) {
    bool left_positive = prep_value_top_positive(left, precision);
    bool right_positive = prep_value_top_positive(right, precision);
    bool result_positive = prep_value_top_positive(result, precision);
    // The sum overflows when both operands have one sign and the result the
    // other; the difference when the operands' signs differ and the result
    // does not have the left one's.  Judging a difference by the negated
    // right operand would miss x - MIN, whose negation overflows.
    bool same_signs = left_positive == right_positive;
    result.overflowed = (op == TK_MINUS ? !same_signs : same_signs) &&
                        result_positive != left_positive;
  }
  return result;
}

// Operands of different sign are settled by the sign alone, as the raw pattern of a negative value
// would compare as larger. With either operand unsigned, the patterns are compared directly.
bool prep_value_at_least(const prep_value &left, const prep_value &right,
                         unsigned precision) {
  if (!left.is_unsigned && !right.is_unsigned) {
    bool left_positive = prep_value_top_positive(left, precision);
    if (left_positive != prep_value_top_positive(right, precision)) {
      return left_positive;
    }
  }
  return words_less_equal(right, left);
}

prep_value prep_value_unary(unsigned op, prep_value v, unsigned precision) {
  switch (op) {
  case PREP_OP_UNARY_PLUS:
    v.overflowed = 0;
    return v;
  case PREP_OP_UNARY_MINUS:
    return prep_value_negate(v, precision);
  case TK_COMPL: {
    prep_value result{~v.hi_word, ~v.lo_word, v.is_unsigned, 0};
    // The complement turns on all bits above the precision, so they must be cleared again.
    return prep_value_truncate(result, precision);
  }
  case TK_NOT:
    return boolean(prep_value_is_zero(v));
  default:
    zor_unreachable();
  }
}

// The division flag is only ever set to true, and only for a zero divisor, so the caller must
// initialize it. A comma passes on the right operand together with its overflow flag.
prep_value prep_value_binary(unsigned op, prep_value left, prep_value right,
                             unsigned precision, bool *division_by_zero) {
  switch (op) {
  case TK_GREATER:
  case TK_LESS:
  case TK_GREATER_EQ:
  case TK_LESS_EQ:
    return comparison(op, left, right, precision);
  case TK_EQ_EQ:
    return boolean(prep_value_equal(left, right));
  case TK_NOT_EQ:
    return boolean(!prep_value_equal(left, right));
  case TK_AND:
  case TK_OR:
  case TK_XOR:
    return bitwise(op, left, right);
  case TK_PLUS:
  case TK_MINUS:
  case TK_LSHIFT:
  case TK_RSHIFT:
    return prep_value_add_or_shift(op, left, right, precision);
  case TK_MULT:
    return multiply(left, right, precision);
  case TK_DIV:
  case TK_MOD:
    return divide(op, left, right, precision, division_by_zero);
  case TK_COMMA:
    return right;
  default:
    zor_unreachable();
  }
}
