// Integer values of #if expressions: two 64-bit words holding a number of
// any precision from 1 to 128 bits, with its signedness and an overflow
// mark, and the arithmetic of every #if operator on them.  Values are kept
// truncated to the precision (bits above it zero); a value that is not
// unsigned is negative when its bit precision - 1 is set.
#ifndef ZOR_PREPROCESSOR_VALUES_H
#define ZOR_PREPROCESSOR_VALUES_H

#include <cstdint>

struct prep_value {
  std::uint64_t hi_word;
  std::uint64_t lo_word;
  std::uint8_t is_unsigned;
  std::uint8_t overflowed;
};

// Operator numbers of the evaluator: token kinds, plus these two for the
// unary forms of "+" and "-" (they reuse the kinds of "+=" and "-=").
enum : unsigned {
  PREP_OP_UNARY_PLUS = 27,
  PREP_OP_UNARY_MINUS = 28,
};

// A signed value of PRECISION bits made from a signed 64-bit number, and an
// unsigned one from two words; both truncated to the precision.
prep_value prep_value_from_signed(std::int64_t n, unsigned precision);
prep_value prep_value_from_words(std::uint64_t hi, std::uint64_t lo,
                                 bool is_unsigned, unsigned precision);

bool prep_value_is_zero(const prep_value &v);
// Whether the sign bit (bit PRECISION - 1) is clear.
bool prep_value_top_positive(const prep_value &v, unsigned precision);
// Whether V is signed and its sign bit is set.
bool prep_value_is_negative(const prep_value &v, unsigned precision);
bool prep_value_equal(const prep_value &a, const prep_value &b);

// Clears the bits above PRECISION.
prep_value prep_value_truncate(prep_value v, unsigned precision);
// For a value that is not unsigned, copies the sign bit into every bit
// above it (both words).
prep_value prep_widen_signed(prep_value v, unsigned precision);
// Two's-complement negation, truncated; overflow when a signed non-zero
// value equals its negation (the most negative value).
prep_value prep_value_negate(prep_value v, unsigned precision);
// The full 128-bit product of two words.
prep_value prep_word_multiply(std::uint64_t a, std::uint64_t b);
// Shifts by N bits (N of any size); the signedness of V is kept.
prep_value prep_value_shift_left(prep_value v, std::uint64_t n,
                                 unsigned precision);
prep_value prep_value_shift_right(prep_value v, std::uint64_t n,
                                  unsigned precision);
// "+", "-", "<<" and ">>" (OP a token kind) on two values.
prep_value prep_value_add_or_shift(unsigned op, prep_value left,
                                   prep_value right, unsigned precision);
// Whether LEFT >= RIGHT: unsigned when either is unsigned, else signed.
bool prep_value_at_least(const prep_value &left, const prep_value &right,
                         unsigned precision);

// The unary operators "!", "~", unary plus and unary minus.
prep_value prep_value_unary(unsigned op, prep_value v, unsigned precision);
// Every binary operator of the evaluator except "&&", "||", "?" and ":".
// *DIVISION_BY_ZERO is set when "/" or "%" met a zero divisor; the result
// is then the left operand after its sign was taken off.
prep_value prep_value_binary(unsigned op, prep_value left, prep_value right,
                             unsigned precision, bool *division_by_zero);

#endif
