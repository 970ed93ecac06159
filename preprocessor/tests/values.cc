// Double-word #if arithmetic: every operator at 64 bits checked against
// 128-bit reference arithmetic over random operands (value, signedness and
// overflow), and tables of edge cases at 32 and 128 bits.
#include "preprocessor/values.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "preprocessor/preprocessor.h"
#include "tests/support/names.h"

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// Both limits are signed 64-bit, so they sign-extend when compared with an i128.
constexpr std::int64_t MIN64 = INT64_MIN;
constexpr std::int64_t MAX64 = INT64_MAX;

// The bits hold the two's complement pattern at 64 bits, so a signed -1 is all ones. The reference
// functions fill the fields by position; their order matters.
struct expected_value {
  std::uint64_t bits;
  bool is_unsigned;
  bool overflowed;
};

// Takes the exact result, not a wrapped one: MAX64 + 1 arrives as 2^63 and is out of range.
bool out_of_range(i128 r) { return r < MIN64 || r > MAX64; }

// The cast keeps the low 64 bits, which is the wrapped value expected beside the overflow flag.
// MAX64 + 1 gives bits 0x8000000000000000 with overflow set.
expected_value signed_result(i128 r) {
  return {static_cast<std::uint64_t>(r), false, out_of_range(r)};
}

// Comparisons and logical not yield a signed 0 or 1 whatever the signedness of their operands.
expected_value boolean(bool b) { return {b ? 1u : 0u, false, false}; }

// The reference: C's rules for 64-bit integers, computed in 128 bits so
// that the exact result (and so its overflow) is known.
expected_value reference_binary(unsigned op, std::uint64_t a, bool ua,
                                std::uint64_t b, bool ub) {
  // One unsigned operand makes the operation unsigned. The same bits are kept in both readings:
  // with a = -1 signed and b = 0 unsigned, a < b is false, as a then counts as 2^64 - 1.
  bool u = ua || ub;
  auto sa = static_cast<std::int64_t>(a);
  auto sb = static_cast<std::int64_t>(b);
  switch (op) {
  case TK_PLUS:
    // Unsigned results wrap modulo 2^64 and never count as overflow.
    return u ? expected_value{a + b, true, false}
             : signed_result(i128{sa} + sb);
  case TK_MINUS:
    return u ? expected_value{a - b, true, false}
             : signed_result(i128{sa} - sb);
  case TK_MULT:
    // The magnitude of a signed product is at most 2^126, so it is exact in 128 bits.
    return u ? expected_value{a * b, true, false}
             : signed_result(i128{sa} * sb);
  case TK_DIV:
    // MIN64 / -1 is 2^63 here, an ordinary 128-bit value that is then found out of range; in 64
    // bits the division itself would be undefined. The caller must keep b nonzero for division and
    // modulo.
    return u ? expected_value{a / b, true, false}
             : signed_result(i128{sa} / sb);
  case TK_MOD:
    // Widening serves MIN64 % -1, which is 0 without overflow. The remainder takes the sign of the
    // left operand: -7 % 2 is -1.
    return u ? expected_value{a % b, true, false}
             : expected_value{static_cast<std::uint64_t>(i128{sa} % sb), false,
                              false};
  case TK_LESS:
    return boolean(u ? a < b : sa < sb);
  case TK_GREATER:
    return boolean(u ? a > b : sa > sb);
  case TK_LESS_EQ:
    return boolean(u ? a <= b : sa <= sb);
  case TK_GREATER_EQ:
    return boolean(u ? a >= b : sa >= sb);
  case TK_EQ_EQ:
    return boolean(a == b);
  case TK_NOT_EQ:
    return boolean(a != b);
  case TK_AND:
    return {a & b, u, false};
  case TK_OR:
    return {a | b, u, false};
  case TK_XOR:
    return {a ^ b, u, false};
  case TK_COMMA:
    // The comma result is the right operand with its own signedness, not the common one in u.
    return {b, ub, false};
  // A shift has the signedness of its left operand alone; ub only decides how the count is read.
  // Every operator without a case above lands here and is taken as a right shift unless it is
  // TK_LSHIFT.
  default: { // TK_LSHIFT, TK_RSHIFT
    bool left = op == TK_LSHIFT;
    // In 128 bits an unsigned count up to 2^64 - 1 stays positive, and a count of MIN64 can be
    // negated.
    i128 count = ub ? i128{b} : i128{sb};
    // A negative count shifts the other way by its magnitude: 8 << -2 is 8 >> 2, which is 2.
    if (count < 0) {
      count = -count;
      left = !left;
    }
    bool negative = !ua && sa < 0;
    if (left) {
      // C++ leaves a shift by the full width undefined, so it is answered apart. All bits are
      // gone, and for a signed operand that is an overflow unless it was 0.
      if (count >= 64) {
        return {0, ua, !ua && a != 0};
      }
      std::uint64_t bits = a << static_cast<unsigned>(count);
      // Multiplying by 2^count gives the exact result, at most 2^126 in magnitude. 1 << 63 is 2^63
      // and overflows, while -1 << 63 is MIN64 and does not.
      bool overflow = !ua && out_of_range(i128{sa} * (i128{1} << count));
      return {bits, ua, overflow};
    }
    // Only copies of the sign remain: a signed -8 >> 64 is all ones, a value that is not negative
    // gives 0.
    if (count >= 64) {
      return {negative ? ~std::uint64_t{0} : 0, ua, false};
    }
    auto n = static_cast<unsigned>(count);
    // A negative value is shifted through its signed copy so that sign bits move in from the top;
    // the others are filled with zeros.
    std::uint64_t bits =
        negative ? static_cast<std::uint64_t>(sa >> n) : a >> n;
    return {bits, ua, false};
  }
  }
}

expected_value reference_unary(unsigned op, std::uint64_t a, bool ua) {
  auto sa = static_cast<std::int64_t>(a);
  switch (op) {
  case PREP_OP_UNARY_PLUS:
    return {a, ua, false};
  case PREP_OP_UNARY_MINUS:
    // Negating in 128 bits turns MIN64 into 2^63, which signed_result reports as overflow. The
    // unsigned form wraps, so 1 becomes all ones.
    return ua ? expected_value{0 - a, true, false} : signed_result(-i128{sa});
  case TK_COMPL:
    return {~a, ua, false};
  default: // TK_NOT
    return boolean(a == 0);
  }
}

// Each operand prints as at most 18 characters plus a "u", so both with the separator stay well
// within the 96 bytes.
std::string describe(std::uint64_t a, bool ua, std::uint64_t b, bool ub) {
  char text[96];
  std::snprintf(text, sizeof text, "%#" PRIx64 "%s, %#" PRIx64 "%s", a,
                ua ? "u" : "", b, ub ? "u" : "");
  return text;
}

// Operands that find the edges often, and random ones otherwise.
std::uint64_t operand(std::mt19937_64 &random) {
  // Mostly values next to a boundary: shift counts around 64, both ends of the signed range, and
  // the 32-bit limits where a carry between half words would show.
  static const std::uint64_t special[] = {0,
                                          1,
                                          2,
                                          3,
                                          10,
                                          63,
                                          64,
                                          65,
                                          127,
                                          static_cast<std::uint64_t>(-1),
                                          static_cast<std::uint64_t>(-2),
                                          static_cast<std::uint64_t>(-64),
                                          static_cast<std::uint64_t>(-65),
                                          static_cast<std::uint64_t>(MIN64),
                                          static_cast<std::uint64_t>(MAX64),
                                          static_cast<std::uint64_t>(MIN64) + 1,
                                          0xffffffffu,
                                          0x100000000u,
                                          0x80000000u,
                                          0x7fffffffu};
  switch (random() % 4) {
  case 0:
    return special[random() % (sizeof special / sizeof special[0])];
  case 1:
    // The subtraction wraps in unsigned arithmetic, giving the patterns of -100 to 99.
    return random() % 200 - 100; // small, either sign
  case 2:
    // Shifting by 0 to 63 spreads the operands over all bit lengths; plain random words are nearly
    // always huge.
    return random() >> (random() % 64);
  default:
    return random();
  }
}

struct operator_name {
  unsigned op;
  const char *name;
};

// GoogleTest finds this by argument-dependent lookup, so a failing parameter is printed by name
// and not as raw bytes.
void PrintTo(const operator_name &o, std::ostream *os) { *os << o.name; }

// An operator added here needs its own case in reference_binary, whose default would treat it as a
// shift.
const operator_name binary_operators[] = {
    {TK_PLUS, "plus"},
    {TK_MINUS, "minus"},
    {TK_MULT, "times"},
    {TK_DIV, "divide"},
    {TK_MOD, "modulo"},
    {TK_LESS, "less"},
    {TK_GREATER, "greater"},
    {TK_LESS_EQ, "less_equal"},
    {TK_GREATER_EQ, "greater_equal"},
    {TK_EQ_EQ, "equal"},
    {TK_NOT_EQ, "not_equal"},
    {TK_AND, "and"},
    {TK_OR, "or"},
    {TK_XOR, "xor"},
    {TK_LSHIFT, "shift_left"},
    {TK_RSHIFT, "shift_right"},
    {TK_COMMA, "comma"},
};

class Binary64 : public ::testing::TestWithParam<operator_name> {};

TEST_P(Binary64, AgreesWithReference) {
  unsigned op = GetParam().op;
  // The fixed seed, varied by operator, makes a failure repeat on the next run.
  std::mt19937_64 random(0x5eed0000u + op);
  int failures = 0;
  // Stops after five mismatches, so that a broken operator does not flood the log.
  for (int i = 0; i < 20000 && failures < 5; ++i) {
    std::uint64_t a = operand(random);
    std::uint64_t b = operand(random);
    // A third of the operands are unsigned, which leaves both signed in 4 of 9 pairs, where
    // overflow can occur.
    bool ua = random() % 3 == 0;
    bool ub = random() % 3 == 0;
    // The reference would itself divide by zero; that case has its own test below.
    if ((op == TK_DIV || op == TK_MOD) && b == 0) {
      continue;
    }
    bool division_by_zero = false;
    // The high word is 0 even for negative operands: at 64 bits, -1 is 0:ffffffffffffffff. Results
    // are expected in the same form, hence the check that hi_word is 0.
    prep_value got = prep_value_binary(op, prep_value_from_words(0, a, ua, 64),
                                       prep_value_from_words(0, b, ub, 64), 64,
                                       &division_by_zero);
    expected_value want = reference_binary(op, a, ua, b, ub);
    bool same = got.hi_word == 0 && got.lo_word == want.bits &&
                got.is_unsigned == want.is_unsigned &&
                got.overflowed == want.overflowed && !division_by_zero;
    if (!same) {
      ++failures;
      // Records the failure without leaving the test, so several operand pairs can be seen
      // together.
      ADD_FAILURE() << GetParam().name << " " << describe(a, ua, b, ub)
                    << ": got " << std::hex << got.hi_word << ":" << got.lo_word
                    << " u" << int{got.is_unsigned} << " o"
                    << int{got.overflowed} << ", want " << want.bits << " u"
                    << want.is_unsigned << " o" << want.overflowed;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Operators, Binary64,
                         ::testing::ValuesIn(binary_operators),
                         zor_test::case_name);

// Unary plus and minus have codes of their own, apart from the TK_PLUS and TK_MINUS used for the
// binary forms.
const operator_name unary_operators[] = {
    {PREP_OP_UNARY_PLUS, "unary_plus"},
    {PREP_OP_UNARY_MINUS, "unary_minus"},
    {TK_COMPL, "complement"},
    {TK_NOT, "not"},
};

class Unary64 : public ::testing::TestWithParam<operator_name> {};

TEST_P(Unary64, AgreesWithReference) {
  unsigned op = GetParam().op;
  std::mt19937_64 random(0xabcd00u + op);
  for (int i = 0; i < 5000; ++i) {
    std::uint64_t a = operand(random);
    bool ua = random() % 3 == 0;
    prep_value got =
        prep_value_unary(op, prep_value_from_words(0, a, ua, 64), 64);
    expected_value want = reference_unary(op, a, ua);
    // The assertions end the test at the first bad operand. The second operand given to describe
    // is only a filler.
    ASSERT_EQ(got.hi_word, 0u) << describe(a, ua, 0, false);
    ASSERT_EQ(got.lo_word, want.bits) << describe(a, ua, 0, false);
    ASSERT_EQ(got.is_unsigned, want.is_unsigned) << describe(a, ua, 0, false);
    ASSERT_EQ(got.overflowed, want.overflowed) << describe(a, ua, 0, false);
  }
}

INSTANTIATE_TEST_SUITE_P(Operators, Unary64,
                         ::testing::ValuesIn(unary_operators),
                         zor_test::case_name);

// Pins what is left when the divisor is 0: the flag is set, and both 7 and -7 give a low word of
// 7, the magnitude without its sign, with no overflow.
TEST(Values, DivisionByZeroLeavesTheUnsignedLeftOperand) {
  for (std::int64_t left : {7, -7}) {
    bool division_by_zero = false;
    prep_value got =
        prep_value_binary(TK_DIV, prep_value_from_signed(left, 64),
                          prep_value_from_signed(0, 64), 64, &division_by_zero);
    EXPECT_TRUE(division_by_zero);
    EXPECT_EQ(got.lo_word, 7u);
    EXPECT_FALSE(got.overflowed);
  }
}

TEST(Values, WordMultiplyIsTheFullProduct) {
  std::mt19937_64 random(99);
  for (int i = 0; i < 10000; ++i) {
    std::uint64_t a = operand(random);
    std::uint64_t b = operand(random);
    // Widening one factor first makes the multiplication 128 bits wide. For two all-ones words the
    // product is 2^128 - 2^65 + 1, so the high word is 2^64 - 2 and the low word 1.
    u128 want = u128{a} * b;
    prep_value got = prep_word_multiply(a, b);
    ASSERT_EQ(got.hi_word, static_cast<std::uint64_t>(want >> 64));
    ASSERT_EQ(got.lo_word, static_cast<std::uint64_t>(want));
  }
}

// Edge cases at other precisions.  Operands and results are given as two
// words; "u" marks unsigned operands.
struct wide_case {
  const char *name;
  // Used for both operands and for the operation, so the sign bit is bit precision - 1.
  unsigned precision;
  unsigned op;
  // Bits above the precision are given as 0: at 32 bits, -7 is 0:fffffff9.
  std::uint64_t a_hi, a_lo;
  bool ua;
  std::uint64_t b_hi, b_lo;
  bool ub;
  // Compared word for word, so a negative 32-bit result is written without sign extension:
  // 0:80000000, not ones above it.
  std::uint64_t r_hi, r_lo;
  bool r_unsigned;
  bool r_overflow;
};

// At 128 bits ONES:ONES is -1, TOP:0 the most negative value and ONES >> 1:ONES the largest.
constexpr std::uint64_t ONES = ~std::uint64_t{0};
constexpr std::uint64_t TOP = std::uint64_t{1} << 63;

// Some rows worked out: 100000 * 30000 is 3000000000, above 2^31 - 1, and so 0xb2d05e00 with
// overflow. 1:1 times 0:ONES is (2^64 + 1)(2^64 - 1) = 2^128 - 1, all ones. 2^127 - 1 leaves 7
// modulo 10. At one bit the pattern 1 is -1, and -1 / -1 = 1 cannot be represented. At 65 bits
// 2^64 is already the sign bit, so p65_carry overflows.
const wide_case wide_cases[] = {
    // 32 bits.
    {"p32_max_plus_one", 32, TK_PLUS, 0, 0x7fffffff, false, 0, 1, false, 0,
     0x80000000, false, true},
    {"p32_unsigned_wraps", 32, TK_PLUS, 0, 0xffffffff, true, 0, 1, false, 0, 0,
     true, false},
    {"p32_min_over_minus_one", 32, TK_DIV, 0, 0x80000000, false, 0, 0xffffffff,
     false, 0, 0x80000000, false, true},
    {"p32_min_mod_minus_one", 32, TK_MOD, 0, 0x80000000, false, 0, 0xffffffff,
     false, 0, 0, false, false},
    {"p32_product_overflows", 32, TK_MULT, 0, 100000, false, 0, 30000, false, 0,
     0xb2d05e00, false, true},
    {"p32_product_unsigned", 32, TK_MULT, 0, 0x10000, true, 0, 0x10000, false,
     0, 0, true, false},
    {"p32_negative_quotient", 32, TK_DIV, 0, 0xfffffff9, false, 0, 2, false, 0,
     0xfffffffd, false, false},
    {"p32_negative_remainder", 32, TK_MOD, 0, 0xfffffff9, false, 0, 2, false, 0,
     0xffffffff, false, false},
    {"p32_shift_into_sign", 32, TK_LSHIFT, 0, 1, false, 0, 31, false, 0,
     0x80000000, false, true},
    {"p32_shift_out", 32, TK_LSHIFT, 0, 1, false, 0, 32, false, 0, 0, false,
     true},
    {"p32_arithmetic_shift", 32, TK_RSHIFT, 0, 0x80000000, false, 0, 31, false,
     0, 0xffffffff, false, false},
    {"p32_logical_shift", 32, TK_RSHIFT, 0, 0x80000000, true, 0, 31, false, 0,
     1, true, false},
    {"p32_minus_min", 32, TK_MINUS, 0, 0, false, 0, 0x80000000, false, 0,
     0x80000000, false, true},
    {"p32_signed_less", 32, TK_LESS, 0, 0xffffffff, false, 0, 0, false, 0, 1,
     false, false},
    {"p32_unsigned_less", 32, TK_LESS, 0, 0xffffffff, false, 0, 0, true, 0, 0,
     false, false},
    // 128 bits.
    {"p128_max_plus_one", 128, TK_PLUS, ONES >> 1, ONES, false, 0, 1, false,
     TOP, 0, false, true},
    {"p128_carry_between_words", 128, TK_PLUS, 0, ONES, false, 0, 1, false, 1,
     0, false, false},
    {"p128_borrow_between_words", 128, TK_MINUS, 1, 0, false, 0, 1, false, 0,
     ONES, false, false},
    {"p128_min_over_minus_one", 128, TK_DIV, TOP, 0, false, ONES, ONES, false,
     TOP, 0, false, true},
    {"p128_min_times_minus_one", 128, TK_MULT, TOP, 0, false, ONES, ONES, false,
     TOP, 0, false, true},
    {"p128_minus_min", 128, TK_MINUS, 0, 5, false, TOP, 0, false, TOP, 5, false,
     true},
    {"p128_product_to_sign", 128, TK_MULT, 1, 0, false, 0, TOP, false, TOP, 0,
     false, true},
    {"p128_product_high_words", 128, TK_MULT, 1, 0, true, 1, 0, false, 0, 0,
     true, false},
    {"p128_product_all_ones", 128, TK_MULT, 1, 1, true, 0, ONES, false, ONES,
     ONES, true, false},
    {"p128_product_all_ones_signed", 128, TK_MULT, 1, 1, false, 0, ONES, false,
     ONES, ONES, false, true},
    {"p128_quotient", 128, TK_DIV, ONES, ONES, true, 0, ONES, false, 1, 1, true,
     false},
    {"p128_remainder", 128, TK_MOD, ONES >> 1, ONES, false, 0, 10, false, 0, 7,
     false, false},
    {"p128_negative_quotient", 128, TK_DIV, ONES, ONES - 4, false, 0, 2, false,
     ONES, ONES - 1, false, false},
    {"p128_shift_into_sign", 128, TK_LSHIFT, 0, 1, false, 0, 127, false, TOP, 0,
     false, true},
    {"p128_unsigned_shift", 128, TK_LSHIFT, 0, 1, true, 0, 127, false, TOP, 0,
     true, false},
    {"p128_shift_across_words", 128, TK_LSHIFT, 0, 0xff, false, 0, 60, false,
     0xf, 0xf000000000000000, false, false},
    {"p128_arithmetic_shift", 128, TK_RSHIFT, TOP, 0, false, 0, 127, false,
     ONES, ONES, false, false},
    {"p128_huge_shift_count", 128, TK_RSHIFT, TOP, 0, false, 1, 0, false, ONES,
     ONES, false, false},
    {"p128_signed_compare", 128, TK_GREATER, TOP, 0, false, 0, 1, false, 0, 0,
     false, false},
    {"p128_unsigned_compare", 128, TK_GREATER, TOP, 0, false, 0, 1, true, 0, 1,
     false, false},
    // Odd precisions.
    {"p1_minus_one_is_most_negative", 1, TK_DIV, 0, 1, false, 0, 1, false, 0, 1,
     false, true},
    {"p65_carry", 65, TK_PLUS, 0, ONES, false, 0, 1, false, 1, 0, false, true},
    {"p100_shift", 100, TK_LSHIFT, 0, 1, true, 0, 99, false, 1ull << 35, 0,
     true, false},
};

void PrintTo(const wide_case &c, std::ostream *os) { *os << c.name; }

class WidePrecision : public ::testing::TestWithParam<wide_case> {};

TEST_P(WidePrecision, Result) {
  const wide_case &c = GetParam();
  bool division_by_zero = false;
  prep_value got = prep_value_binary(
      c.op, prep_value_from_words(c.a_hi, c.a_lo, c.ua, c.precision),
      prep_value_from_words(c.b_hi, c.b_lo, c.ub, c.precision), c.precision,
      &division_by_zero);
  // Expectations rather than assertions, so one run shows every field of a row that differs.
  EXPECT_EQ(got.hi_word, c.r_hi);
  EXPECT_EQ(got.lo_word, c.r_lo);
  EXPECT_EQ(got.is_unsigned, c.r_unsigned);
  EXPECT_EQ(got.overflowed, c.r_overflow);
  // No row divides by zero, so the flag must stay as it was set.
  EXPECT_FALSE(division_by_zero);
}

INSTANTIATE_TEST_SUITE_P(Cases, WidePrecision, ::testing::ValuesIn(wide_cases),
                         zor_test::case_name);

TEST(Values, NegationOverflowsOnlyForTheMostNegativeValue) {
  for (unsigned p : {1u, 8u, 32u, 64u, 65u, 127u, 128u}) {
    // Builds the top bit as an unsigned value, 1 shifted left by p - 1; clearing is_unsigned then
    // makes the same bits read as -2^(p-1). The precisions include both sides of the word
    // boundary.
    prep_value min =
        prep_value_shift_left(prep_value_from_words(0, 1, true, p), p - 1, p);
    min.is_unsigned = 0;
    prep_value negated = prep_value_negate(min, p);
    // The exact negation is one more than the largest value and wraps onto itself: at 8 bits
    // -(-128) is 128, again the pattern 0x80.
    EXPECT_TRUE(negated.overflowed) << p;
    EXPECT_TRUE(prep_value_equal(negated, min)) << p;
    // At one bit the pattern 1 is itself the most negative value, so it has no place in the check
    // that follows.
    if (p > 1) {
      EXPECT_FALSE(
          prep_value_negate(prep_value_from_signed(1, p), p).overflowed)
          << p;
    }
    // The same bits read as unsigned: negation wraps and must not be flagged.
    min.is_unsigned = 1;
    EXPECT_FALSE(prep_value_negate(min, p).overflowed) << p;
  }
}

TEST(Values, WidenSignedCopiesTheSignBit) {
  prep_value v =
      prep_widen_signed(prep_value_from_words(0, 0x80000000, false, 32), 32);
  // Bit 31 is the sign at 32 bits, so ones fill everything above it in both words.
  EXPECT_EQ(v.hi_word, ONES);
  EXPECT_EQ(v.lo_word, 0xffffffff80000000u);
  // An unsigned value has no sign to copy: the same bits leave the high word 0.
  v = prep_widen_signed(prep_value_from_words(0, 0x80000000, true, 32), 32);
  EXPECT_EQ(v.hi_word, 0u);
  // At 65 bits the sign is bit 0 of the high word, so only that word is filled and the low one
  // stays 0.
  v = prep_widen_signed(prep_value_from_words(1, 0, false, 65), 65);
  EXPECT_EQ(v.hi_word, ONES);
  EXPECT_EQ(v.lo_word, 0u);
  // 0x7f has the 8-bit sign clear and comes back unchanged.
  v = prep_widen_signed(prep_value_from_words(0, 0x7f, false, 8), 8);
  EXPECT_EQ(v.lo_word, 0x7fu);
}

} // namespace
