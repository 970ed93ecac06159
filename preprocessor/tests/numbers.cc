// Numbers: classification of pp-numbers with every suffix form and
// diagnostic, integer values at several precisions, and the user-defined
// literal kinds.
#include "preprocessor/numbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

// Drives the number routines directly with hand-built tokens instead of lexing source text. Two
// tables feed parameterized tests: one compares the flag word, the collected messages and the
// suffix, the other passes the flag word on to prep_integer_value and compares the result. That
// order matters, since the value routine takes the flags that classification returned for the same
// token and reader. Each test builds its own reader, so messages do not carry over between cases.
// The option bits here are distinct powers of two, so a table row can combine them with |. Plain
// tests at the end cover the suffix parsers alone and the mapping between plain and user-defined
// literal kinds.
enum : unsigned {
  PEDANTIC = 1,
  NO_EXTENSIONS = 2,
  USER_DEFINED = 4,
  TRADITIONAL_WARNINGS = 8,
  LONG_LONG = 16,
  C90 = 32,
  CXX = 64,
};

// Starts from GNU C99 settings and overrides them inside the create callback. The plain switches
// are assigned either way, so an option that is not given is turned off whatever the language
// chose, while is_c99 and is_cxx change only when asked for. The reader is created through the
// fixture, which also collects the messages the tests read.
prep_instance *make_reader(reader_fixture &f, unsigned options,
                           unsigned precision = 64) {
  return f.create(PREP_LANG_GNUC99, [&](prep_settings &s) {
    s.pedantic_mode = (options & PEDANTIC) != 0;
    // The sense is inverted: options of 0 leave the literal extensions on, so rows for suffixes
    // such as "i", "w" or "k" need no option, and NO_EXTENSIONS makes the same spellings invalid.
    s.numeric_literal_ext = (options & NO_EXTENSIONS) == 0;
    s.ud_literals = (options & USER_DEFINED) != 0;
    s.warn_trad_differences = (options & TRADITIONAL_WARNINGS) != 0;
    s.warn_longlong_const = (options & LONG_LONG) != 0;
    // Only this one flag is cleared; the rest of the GNU C99 setup stays. Combined with PEDANTIC
    // it makes "0x1p3" draw the C99 message while its flags stay 0x8202.
    if (options & C90) {
      s.is_c99 = 0;
    }
    if (options & CXX) {
      s.is_cxx = 1;
    }
    s.if_precision = precision;
  });
}

// The token borrows the text rather than copying it, so the string must outlive the token; the
// callers pass string literals or table entries that are literals. The length leaves out the
// terminating NUL.
prep_lexeme number_token(const char *text) {
  prep_lexeme token{};
  token.kind = TK_NUMBER;
  token.value.str.text = reinterpret_cast<const unsigned char *>(text);
  token.value.str.length = static_cast<std::uint32_t>(std::strlen(text));
  return token;
}

// One spelling and what classification must give for it. Flags of 0 mean the number was rejected,
// and every such row also expects a message. A message can come with nonzero flags too, when the
// number is accepted but diagnosed. An empty messages string demands silence, because the whole
// collected text is compared.
struct kind_case {
  const char *name;
  const char *number;
  std::uint32_t flags;
  const char *messages;
  unsigned options = 0;
  const char *suffix = nullptr; // the user-defined suffix found
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the same namespace
// as the struct. Without it a failing case would be shown as a dump of raw bytes.
void PrintTo(const kind_case &c, std::ostream *os) { *os << c.name; }

class NumberKinds : public ::testing::TestWithParam<kind_case> {};

TEST_P(NumberKinds, FlagsAndMessages) {
  const kind_case &c = GetParam();
  reader_fixture f;
  prep_instance *r = make_reader(f, c.options);
  prep_lexeme token = number_token(c.number);
  // Starts as null so that a row without a suffix can check that classification reported none.
  const unsigned char *suffix = nullptr;
  std::uint32_t flags = prep_number_kind(r, &token, &suffix, 0);
  // The value is streamed again in hexadecimal because the failure report prints integers in
  // decimal, which is hard to match against the table.
  EXPECT_EQ(flags, c.flags) << std::hex << flags;
  EXPECT_EQ(f.messages(), c.messages);
  if (c.suffix) {
    ASSERT_NE(suffix, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(suffix), c.suffix);
  } else {
    EXPECT_EQ(suffix, nullptr);
  }
}

// The flag word is a sum of independent bits. "0x1fUL" gives 0x1221: 0x1 integer, 0x20 for one l,
// 0x200 hexadecimal, 0x1000 unsigned. A lone "0" counts as decimal (0x111), yet "0u" is octal
// (0x1411). A leading zero is not final: "08" fails as octal, but the point in "08.5" makes it
// decimal. An x with no hexadecimal digit after it is no prefix, so "0xg" is 0 with the suffix
// "xg". With user-defined literals on, a suffix that would be invalid, such as "Df", is accepted
// and reported back.
const kind_case kind_cases[] = {
    {"single_digit", "7", 0x111, ""},
    {"decimal", "123", 0x111, ""},
    {"octal", "017", 0x411, ""},
    {"zero", "0", 0x111, ""},
    {"zero_with_suffix", "0u", 0x1411, ""},
    {"hexadecimal", "0x1fUL", 0x1221, ""},
    {"binary", "0b101", 0x811, ""},
    {"binary_pedantic", "0b101", 0x811, "binary constants are a ZOR extension",
     PEDANTIC},
    {"long_long", "1ll", 0x141, ""},
    {"unsigned_long_long", "1uLL", 0x1141, ""},
    {"long_long_split", "1lul", 0,
     "invalid suffix \"lul\" on integer constant"},
    {"long_long_mixed_case", "1lL", 0,
     "invalid suffix \"lL\" on integer constant"},
    {"three_ls", "1lll", 0, "invalid suffix \"lll\" on integer constant"},
    {"two_us", "1uu", 0, "invalid suffix \"uu\" on integer constant"},
    {"imaginary_integer", "1i", 0x2111, ""},
    {"imaginary_integer_pedantic", "1j", 0x2111,
     "imaginary constants are a ZOR extension", PEDANTIC},
    {"imaginary_without_extensions", "1i", 0,
     "invalid suffix \"i\" on integer constant", NO_EXTENSIONS},
    {"long_long_c99_warning", "1ll", 0x141,
     "use of C99 long long integer constant", LONG_LONG},
    {"long_long_c90_pedantic", "1ll", 0x141,
     "use of C99 long long integer constant", LONG_LONG | C90},
    {"long_long_cxx", "1LL", 0x141, "use of C++0x long long integer constant",
     LONG_LONG | CXX},
    {"traditional_unsigned", "1u", 0x1111,
     "traditional C rejects the \"u\" suffix", TRADITIONAL_WARNINGS},
    {"traditional_long_is_fine", "1l", 0x121, "", TRADITIONAL_WARNINGS},
    {"invalid_octal", "08", 0, "invalid digit \"8\" in octal constant"},
    {"octal_float_is_decimal", "08.5", 0x8102, ""},
    {"invalid_binary", "0b102", 0, "invalid digit \"2\" in binary constant"},
    {"hex_prefix_without_digit", "0xg", 0,
     "invalid suffix \"xg\" on integer constant"},
    {"user_defined_integer", "12_km", 0x1001141, "", USER_DEFINED, "_km"},
    // Floating.
    {"float_plain", "1.5", 0x8102, ""},
    {"float_f", "1.5f", 0x112, ""},
    {"float_l", "1e10L", 0x142, ""},
    {"float_d", "1.5d", 0x122, ""},
    {"float_d_pedantic", "1.5d", 0x122,
     "suffix for double constant is a ZOR extension", PEDANTIC},
    {"float_two_widths", "1.5fl", 0,
     "invalid suffix \"fl\" on floating constant"},
    {"float_w", "1.5w", 0x10102, ""},
    {"float_q", "1.5q", 0x20102, ""},
    {"float_w_without_extensions", "1.5w", 0,
     "invalid suffix \"w\" on floating constant", NO_EXTENSIONS},
    {"float_imaginary", "1.5fi", 0x2112, ""},
    {"decimal_float_df", "1.5df", 0x4112, ""},
    {"decimal_float_DD", "1.5DD", 0x4122, ""},
    {"decimal_float_dl", "1.5dl", 0x4142, ""},
    {"decimal_float_mixed_case", "1.5Df", 0,
     "invalid suffix \"Df\" on floating constant"},
    {"decimal_float_mixed_case_user_defined", "1.5Df", 0x1000142, "",
     USER_DEFINED, "Df"},
    {"decimal_float_pedantic", "1.5df", 0x4112,
     "decimal float constants are a ZOR extension", PEDANTIC},
    {"decimal_float_hex", "0x1p2df", 0,
     "invalid suffix \"df\" with hexadecimal floating constant"},
    {"too_many_points", "1.2.3", 0, "too many decimal points in number"},
    {"exponent_no_digits", "1e", 0, "exponent has no digits"},
    {"exponent_sign_no_digits", "1e+", 0, "exponent has no digits"},
    {"exponent_signed", "1e-5", 0x8102, ""},
    {"binary_float", "0b1e2", 0, "invalid prefix \"0b\" for floating constant"},
    {"hex_float", "0x1.8p3", 0x8202, ""},
    {"hex_float_no_exponent", "0x1.8", 0,
     "hexadecimal floating constants require an exponent"},
    {"hex_float_no_digits", "0x.p1", 0,
     "no digits in hexadecimal floating constant"},
    {"hex_float_c90_pedantic", "0x1p3", 0x8202,
     "use of C99 hexadecimal floating constant", PEDANTIC | C90},
    {"traditional_float_suffix", "1.5f", 0x112,
     "traditional C rejects the \"f\" suffix", TRADITIONAL_WARNINGS},
    // Fixed-point.
    {"fixed_fract", "0.5r", 0x100102, ""},
    {"fixed_unsigned_long_accum", "1.5ulk", 0x201122, ""},
    {"fixed_short_fract", "0.5hr", 0x100112, ""},
    {"fixed_long_long_accum", "2.0LLK", 0x200142, ""},
    {"fixed_mixed_case_ll", "2.0lLk", 0,
     "invalid suffix \"lLk\" on floating constant"},
    {"fixed_integer_form", "1k", 0x200102, ""},
    {"fixed_octal_integer_form", "01k", 0x200102, ""},
    {"fixed_integer_form_pedantic", "1k", 0x200102,
     "fixed-point constants are a ZOR extension", PEDANTIC},
    {"fixed_without_extensions", "1k", 0,
     "invalid suffix \"k\" on integer constant", NO_EXTENSIONS},
};

// GoogleTest needs the generated test names to be unique and made of letters, digits and
// underscores, so keep to that when adding rows.
INSTANTIATE_TEST_SUITE_P(Cases, NumberKinds, ::testing::ValuesIn(kind_cases),
                         zor_test::case_name);

// The expected value is split into two 64-bit words, high word first. The words and the sign are
// compared even in rows that expect an overflow message, so the truncated result is pinned down as
// well.
struct value_case {
  const char *name;
  const char *number;
  unsigned precision;
  std::uint64_t hi, lo;
  bool is_unsigned;
  const char *messages;
};

void PrintTo(const value_case &c, std::ostream *os) { *os << c.name; }

class IntegerValues : public ::testing::TestWithParam<value_case> {};

TEST_P(IntegerValues, ValueAndMessages) {
  const value_case &c = GetParam();
  reader_fixture f;
  // Options of 0 keep extensions on and the optional warnings off, so the messages expected here
  // come from the value itself and not from its spelling.
  prep_instance *r = make_reader(f, 0, c.precision);
  prep_lexeme token = number_token(c.number);
  std::uint32_t flags = prep_number_kind(r, &token, nullptr, 0);
  // Stops the case at once if the number was not classified as an integer, since the flags are
  // handed to the value routine next.
  ASSERT_EQ(flags & PREP_N_CATEGORY, PREP_N_INTEGER);
  prep_value v = prep_integer_value(r, &token, flags);
  EXPECT_EQ(v.hi_word, c.hi);
  EXPECT_EQ(v.lo_word, c.lo);
  EXPECT_EQ(v.is_unsigned, c.is_unsigned);
  EXPECT_EQ(f.messages(), c.messages);
}

// All 64 bits set, which is 18446744073709551615, the largest value one word can hold.
constexpr std::uint64_t ONES = ~std::uint64_t{0};

// Setting the top bit of the precision makes a value unsigned, with a message for decimal but
// silently for hexadecimal, octal and binary. A value that does not fit keeps its low bits and is
// reported as signed: at precision 3, "10" is binary 1010, whose low three bits give 2. At
// precision 1, "1" stays signed because a single digit skips this check, while "01" takes the full
// path and becomes unsigned. At precision 128, 18446744073709551616 is 2 to the power 64, so the
// high word is 1 and the low word 0.
const value_case value_cases[] = {
    {"digit", "9", 64, 0, 9, false, ""},
    {"decimal", "1234567890123", 64, 0, 1234567890123u, false, ""},
    {"octal", "0777", 64, 0, 0777, false, ""},
    {"hex", "0xDeadBeef", 64, 0, 0xdeadbeef, false, ""},
    {"binary", "0b1101", 64, 0, 13, false, ""},
    {"unsigned_suffix", "5u", 64, 0, 5, true, ""},
    {"max_signed", "9223372036854775807", 64, 0, 0x7fffffffffffffff, false, ""},
    {"decimal_becomes_unsigned", "18446744073709551615", 64, 0, ONES, true,
     "integer constant is so large that it is unsigned"},
    {"hex_becomes_unsigned_quietly", "0x8000000000000000", 64, 0,
     0x8000000000000000, true, ""},
    {"too_large", "18446744073709551616", 64, 0, 0, false,
     "integer constant is too large for its type"},
    {"hex_too_large", "0x10000000000000000", 64, 0, 0, false,
     "integer constant is too large for its type"},
    {"p32_max", "2147483647", 32, 0, 0x7fffffff, false, ""},
    {"p32_unsigned", "4294967295", 32, 0, 0xffffffff, true,
     "integer constant is so large that it is unsigned"},
    {"p32_too_large", "4294967296", 32, 0, 0, false,
     "integer constant is too large for its type"},
    {"p128_two_words", "18446744073709551616", 128, 1, 0, false, ""},
    {"p128_max_unsigned", "340282366920938463463374607431768211455", 128, ONES,
     ONES, true, "integer constant is so large that it is unsigned"},
    {"p128_too_large", "340282366920938463463374607431768211456", 128, 0, 0,
     false, "integer constant is too large for its type"},
    {"p128_hex", "0x123456789abcdef0123456789abcdef", 128, 0x0123456789abcdef,
     0x0123456789abcdef, false, ""},
    {"p128_binary_top_bit",
     "0b1000000000000000000000000000000000000000000000000000000000000000"
     "0000000000000000000000000000000000000000000000000000000000000000",
     128, 0x8000000000000000, 0, true, ""},
    // A one-digit number is its digit as it stands.
    {"p1_one", "1", 1, 0, 1, false, ""},
    {"p1_octal_one", "01", 1, 0, 1, true, ""},
    {"p1_ten_too_large", "10", 1, 0, 0, false,
     "integer constant is too large for its type"},
    {"p3_seven", "07", 3, 0, 7, true, ""},
    {"p3_ten_too_large", "10", 3, 0, 2, false,
     "integer constant is too large for its type"},
};

INSTANTIATE_TEST_SUITE_P(Cases, IntegerValues, ::testing::ValuesIn(value_cases),
                         zor_test::case_name);

// The digits come to about 1e23, beyond 64 bits, and the same size without a suffix would be
// diagnosed at that precision. Only the silence is checked; the returned value is dropped.
TEST(Numbers, UserDefinedValueKeepsQuiet) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_CXX11);
  prep_lexeme token = number_token("99999999999999999999999_big");
  std::uint32_t flags = prep_number_kind(r, &token, nullptr, 0);
  EXPECT_EQ(flags, 0x1001141u);
  prep_integer_value(r, &token, flags);
  EXPECT_EQ(f.messages(), "");
}

// Calls the suffix parsers without any digits in front, so the results lack the category and radix
// bits: an empty integer suffix gives 0x10 here, while the full number "7" gives 0x111.
TEST(Numbers, SuffixFlagsAlone) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  auto float_flags = [&](const char *s) {
    return prep_float_suffix_flags(
        r, reinterpret_cast<const unsigned char *>(s), std::strlen(s));
  };
  auto int_flags = [&](const char *s) {
    return prep_int_suffix_flags(r, reinterpret_cast<const unsigned char *>(s),
                                 std::strlen(s));
  };
  // An empty suffix is valid and still yields a nonzero flag, which leaves 0 free to mean that the
  // suffix was rejected.
  EXPECT_EQ(float_flags(""), 0x8000u);
  EXPECT_EQ(float_flags("dd"), 0x4020u);
  EXPECT_EQ(float_flags("dF"), 0u);
  EXPECT_EQ(float_flags("di"), 0x2020u); // not a decimal-float pair
  EXPECT_EQ(float_flags("k"), 0x200000u);
  EXPECT_EQ(float_flags("uk"), 0x201000u);
  // The bits add up letter by letter: 0x100000 for r, 0x1000 for u and 0x10 for h.
  EXPECT_EQ(float_flags("uhr"), 0x101010u);
  EXPECT_EQ(float_flags("ur2"), 0u);
  EXPECT_EQ(int_flags(""), 0x10u);
  EXPECT_EQ(int_flags("LLu"), 0x1040u);
  EXPECT_EQ(int_flags("uj"), 0x3010u);
  EXPECT_EQ(int_flags("x"), 0u);
}

TEST(Numbers, UserDefinedLiteralKinds) {
  // Each row pairs a plain kind with its user-defined kind. The loop checks the mapping both ways
  // and that the predicate accepts only the second column, so swapping the columns would break
  // every check.
  const unsigned strings[][2] = {{TK_STRING, TK_STRING_USERDEF},
                                 {TK_WSTRING, TK_WSTRING_USERDEF},
                                 {TK_STRING16, TK_STRING16_USERDEF},
                                 {TK_STRING32, TK_STRING32_USERDEF},
                                 {TK_UTF8STRING, TK_UTF8STRING_USERDEF}};
  for (const auto &pair : strings) {
    EXPECT_EQ(prep_userdef_string_kind(pair[0]), pair[1]);
    EXPECT_EQ(prep_userdef_string_base(pair[1]), pair[0]);
    EXPECT_TRUE(prep_is_userdef_string(pair[1]));
    EXPECT_FALSE(prep_is_userdef_string(pair[0]));
  }
  const unsigned chars[][2] = {{TK_CHAR, TK_CHAR_USERDEF},
                               {TK_WCHAR, TK_WCHAR_USERDEF},
                               {TK_CHAR16, TK_CHAR16_USERDEF},
                               {TK_CHAR32, TK_CHAR32_USERDEF}};
  for (const auto &pair : chars) {
    EXPECT_EQ(prep_userdef_char_kind(pair[0]), pair[1]);
    EXPECT_EQ(prep_userdef_char_base(pair[1]), pair[0]);
    EXPECT_TRUE(prep_is_userdef_char(pair[1]));
    EXPECT_FALSE(prep_is_userdef_char(pair[0]));
  }
  // Kinds outside a mapping come back unchanged: a name has no user-defined character kind, and a
  // character kind passed to the string mapping stays as it is.
  EXPECT_EQ(prep_userdef_char_kind(TK_NAME), unsigned{TK_NAME});
  EXPECT_EQ(prep_userdef_string_base(TK_CHAR_USERDEF),
            unsigned{TK_CHAR_USERDEF});
  EXPECT_FALSE(prep_is_userdef_char(TK_STRING_USERDEF));

  // The suffix is what follows the closing quote, even when the body holds another quote
  // character, as in the raw string and the '"' character. A spelling without quotes gives an
  // empty string rather than null.
  struct {
    const char *spelling;
    const char *suffix;
  } suffixes[] = {{"\"abc\"_s", "_s"},
                  {"u8\"a'b\"_x", "_x"},
                  {"'\"'_c", "_c"},
                  {"R\"(a\")\"_r", "_r"},
                  {"no_quotes", ""}};
  for (const auto &s : suffixes) {
    // The helper marks these tokens as TK_NUMBER although they spell strings and characters; the
    // expected suffixes follow from the spelling alone.
    prep_lexeme token = number_token(s.spelling);
    EXPECT_STREQ(reinterpret_cast<const char *>(prep_userdef_suffix(&token)),
                 s.suffix)
        << s.spelling;
  }
}

} // namespace
