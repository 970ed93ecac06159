// #if and #elif expressions: values, operators, "defined", assertions,
// character constants, syntax errors and the diagnostics of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "diagnostics/location.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

namespace {

using prep_test::reader_fixture;

// These bits belong to configure() below and are not interchangeable with those of the directive
// tests, where TRADITIONAL_WARNINGS, for instance, is 2 instead of 8.
enum : unsigned {
  PEDANTIC = 1,
  SIGN_CHANGE = 2,
  UNDEFINED = 4,
  TRADITIONAL_WARNINGS = 8,
  NO_DEPRECATED = 16,
  LONG_LONG = 32,
  CHAR_UNSIGNED = 64,
};

// Filled by position, so a row that changes only the precision must also write the options and the
// language before it, as precision_32 does with "0, PREP_LANG_GNUC99, 32".
struct expr_case {
  const char *name;
  const char *expression; // the text after "#if "
  // Both "no" and "" make the test expect the #else group. The empty string only tells the reader
  // of the table that the line has no value because of its error.
  const char *result;     // "yes", "no", or "" when the line is in error
  const char *messages;   // joined by '|'
  unsigned options = 0;
  unsigned lang = PREP_LANG_GNUC99;
  // Width in bits of the arithmetic. At 32, 0x7fffffff + 1 overflows to a negative number, and
  // 4294967295 is unsigned and equal to -1; at 64 neither would happen.
  unsigned precision = 64;
};

// googletest finds this overload by the argument's type and uses it when it prints a parameter.
// Without it the struct would be shown as raw bytes.
void PrintTo(const expr_case &c, std::ostream *os) { *os << c.name; }

// Translates the option bits into reader settings. The flags are written on each call, set or not,
// so a row does not depend on their defaults; the deprecation warning is the exception.
void configure(prep_settings &s, unsigned options, unsigned precision) {
  s.pedantic_mode = (options & PEDANTIC) != 0;
  s.warn_sign_change = (options & SIGN_CHANGE) != 0;
  s.warn_undefined_in_if = (options & UNDEFINED) != 0;
  s.warn_trad_differences = (options & TRADITIONAL_WARNINGS) != 0;
  s.warn_longlong_const = (options & LONG_LONG) != 0;
  // This bit can only turn the warning off. Without it the default stays in force, and the row
  // assertion_deprecated relies on that default being on.
  if (options & NO_DEPRECATED) {
    s.warn_deprecated_ext = 0;
  }
  s.if_precision = precision;
  s.char_unsigned = (options & CHAR_UNSIGNED) != 0;
}

// A reader over SOURCE with the character-set converters a host opens.
prep_instance *open(reader_fixture &f, const std::string &source, unsigned lang,
                    unsigned options, unsigned precision = 64) {
  // Settings go in at creation, the converters follow, and the file is opened last, so both are
  // ready before any character constant is evaluated.
  prep_instance *r = f.create(
      lang, [&](prep_settings &s) { configure(s, options, precision); });
  prep_init_charsets(r);
  std::string path = f.write_file(source);
  // Null tells the caller that the main file could not be opened. Later code can get the same
  // reader from f.reader().
  return prep_open_main_file(r, path.c_str()) ? r : nullptr;
}

class IfExpressions : public ::testing::TestWithParam<expr_case> {};

// "#if EXPR" chooses between two groups; a line in error is false.
TEST_P(IfExpressions, ValueAndMessages) {
  // The expression is checked through its effect: it is pasted into an #if line, and the surviving
  // group, yes or no, shows whether it was non-zero. An expression of "" leaves a bare "#if ".
  const expr_case &c = GetParam();
  std::string source =
      std::string("#if ") + c.expression + "\nyes\n#else\nno\n#endif\n";
  reader_fixture f;
  ASSERT_NE(open(f, source, c.lang, c.options, c.precision), nullptr);
  std::string expected =
      *c.result ? std::string("NAME:") + c.result : "NAME:no";
  EXPECT_EQ(f.summary(), expected);
  EXPECT_EQ(f.messages(), c.messages);
}

// Values to trace: "1 << 2 + 1" is 1 << 3, or 8, as + binds tighter. "0 ? 1 : 2 == 2" ends in (2
// == 2), so it is 1. "16 << -2" shifts right by 2 and gives 4. 0x100000000 squared is 2^64, which
// wraps to 0, hence "no" with an overflow message. 0 - (-2^63) overflows, but -1 - (-2^63) is
// exactly 2^63 - 1 and does not. A division error still leaves a value, so "1 / 0" chooses yes.
const expr_case expr_cases[] = {
    // Plain values and operators.
    {"one", "1", "yes", ""},
    {"zero", "0", "no", ""},
    {"arithmetic", "2 + 3 * 4 == 14 && 20 / 3 == 6 && 20 % 3 == 2", "yes", ""},
    {"precedence_of_shift", "1 << 2 + 1 == 8", "yes", ""},
    {"bitwise", "(6 & 3) == 2 && (6 | 3) == 7 && (6 ^ 3) == 5", "yes", ""},
    {"complement", "~0 == -1", "yes", ""},
    {"not", "!0 && !!5 == 1", "yes", ""},
    {"unary_minus", "-3 + 5 == 2", "yes", ""},
    {"unary_plus", "+3 == 3", "yes", ""},
    {"comparisons", "1 < 2 && 2 > 1 && 2 <= 2 && 3 >= 3 && 1 != 2", "yes", ""},
    {"signed_division_truncates", "-7 / 2 == -3 && -7 % 2 == -1 && 7 % -2 == 1",
     "yes", ""},
    {"conditional", "0 ? 1 : 2 == 2", "yes", ""},
    {"nested_conditional", "1 ? 0 ? 5 : 6 : 7", "yes", ""},
    {"right_assoc_conditional", "(0 ? 1 : 0 ? 2 : 3) == 3", "yes", ""},
    {"shift_by_negative_turns_around", "(16 << -2) == 4 && (1 >> -3) == 8",
     "yes", ""},
    {"shift_right_of_negative_fills", "(-16 >> 2) == -4 && (-1 >> 100) == -1",
     "yes", ""},
    {"shift_left_too_far", "(1 << 64) == 0", "yes",
     "integer overflow in preprocessor expression"},
    {"hex_octal_binary", "0x10 == 16 && 010 == 8 && 0b101 == 5", "yes", ""},
    {"unsigned_suffix", "-1 > 0u", "yes", ""},
    {"char_constants", "'a' == 97 && '\\0' == 0 && '\\377' < 0", "yes", ""},
    {"wide_char", "L'a' == 97", "yes", ""},
    {"unsigned_char", "'\\377' == 255 && '\\377' > 0", "yes", "",
     CHAR_UNSIGNED},
    {"char_at_precision_8", "'\\377' == -1", "yes", "", 0, PREP_LANG_GNUC99, 8},
    {"unsigned_char_at_precision_8", "'\\377' < 0", "no", "", CHAR_UNSIGNED,
     PREP_LANG_GNUC99, 8},
    {"undefined_name_is_zero", "FOO", "no", ""},
    {"undefined_name_warns", "FOO + 1", "yes", "\"FOO\" is not defined",
     UNDEFINED},
    {"no_warning_in_unevaluated_operand", "0 && x", "no", "", UNDEFINED},
    {"cxx_true", "true && !false", "yes", "", 0, PREP_LANG_GNUCXX},
    {"c_true_is_a_name", "true", "no", ""},
    {"named_operators", "1 and not 0 and (1 bitor 2) == 3", "yes", "", 0,
     PREP_LANG_GNUCXX},
    {"comma_in_parentheses", "(1, 0)", "no", ""},
    {"comma_pedantic", "(1, 2) == 2", "yes", "comma operator in operand of #if",
     PEDANTIC},

    // Suppressed evaluation.
    {"or_suppresses_division", "1 || (1 / 0)", "yes", ""},
    {"and_suppresses_division", "0 && (1 / 0)", "no", ""},
    {"query_suppresses_other_branch", "1 ? 2 : (1 / 0)", "yes", ""},
    {"query_suppresses_first_branch", "0 ? (1 / 0) : 3", "yes", ""},
    // A zero divisor leaves the left operand (without its sign).
    {"division_by_zero", "1 / 0", "yes", "division by zero in #if"},
    {"modulo_by_zero", "-1 % 0 == 1", "yes", "division by zero in #if"},

    // Overflow and sign.
    {"signed_overflow", "0x7fffffffffffffff + 1", "yes",
     "integer overflow in preprocessor expression"},
    {"unsigned_no_overflow", "0x7fffffffffffffffu + 1", "yes", ""},
    {"unsigned_right_no_overflow", "0x7fffffffffffffff + 1u", "yes", ""},
    {"most_negative_over_minus_one", "(-9223372036854775807 - 1) / -1", "yes",
     "integer overflow in preprocessor expression"},
    {"negating_most_negative", "-(-9223372036854775807 - 1)", "yes",
     "integer overflow in preprocessor expression"},
    {"minus_most_negative", "0 - (-9223372036854775807 - 1)", "yes",
     "integer overflow in preprocessor expression"},
    {"minus_most_negative_from_negative", "-1 - (-9223372036854775807 - 1) > 0",
     "yes", ""},
    {"multiply_overflow", "0x100000000 * 0x100000000", "no",
     "integer overflow in preprocessor expression"},
    {"left_changes_sign", "-1 > 0u", "yes",
     "the left operand of \">\" changes sign when promoted", SIGN_CHANGE},
    {"right_changes_sign", "0u < -1", "yes",
     "the right operand of \"<\" changes sign when promoted", SIGN_CHANGE},
    {"large_decimal_is_unsigned", "18446744073709551615 == -1", "yes",
     "integer constant is so large that it is unsigned"},
    {"large_decimal_too_large", "18446744073709551616", "no",
     "integer constant is too large for its type"},
    {"large_hex_is_unsigned_quietly", "0xffffffffffffffff > 0", "yes", ""},
    {"overflow_suppressed", "0 && 0x7fffffffffffffff + 1", "no", ""},

    // Precision.
    {"precision_32", "0x7fffffff + 1 < 0", "yes",
     "integer overflow in preprocessor expression", 0, PREP_LANG_GNUC99, 32},
    {"precision_32_unsigned", "4294967295 == -1", "yes",
     "integer constant is so large that it is unsigned", 0, PREP_LANG_GNUC99,
     32},
    {"precision_128", "0xffffffffffffffff + 1 == 0x10000000000000000", "yes",
     "", 0, PREP_LANG_GNUC99, 128},
    {"precision_128_shift", "(1 << 127) < 0 && (1u << 127) > 0", "yes",
     "integer overflow in preprocessor expression", 0, PREP_LANG_GNUC99, 128},

    // defined.
    {"defined_undefined", "defined FOO", "no", ""},
    {"defined_parenthesised", "defined(FOO) == 0", "yes", ""},
    {"defined_without_name", "defined", "no",
     "operator \"defined\" requires an identifier"},
    {"defined_missing_paren", "defined(FOO", "no",
     "missing ')' after \"defined\""},
    {"defined_named_operator", "defined and", "",
     "operator \"defined\" requires an identifier|(\"and\" is an alternative "
     "token for \"&&\" in C++)",
     0, PREP_LANG_GNUCXX},

    // Assertions.
    {"assertion_unknown", "#machine(ppc)", "no", "", NO_DEPRECATED},
    {"assertion_deprecated", "#machine", "no",
     "assertions are a deprecated extension"},
    {"assertion_pedantic", "#machine", "no", "assertions are a ZOR extension",
     PEDANTIC},
    {"assertion_without_predicate", "#", "no", "assertion without predicate",
     NO_DEPRECATED},

    // Syntax errors.
    {"empty", "", "", "#if with no expression"},
    {"empty_parens", "()", "", "missing expression between '(' and ')'"},
    {"no_right_operand", "1 +", "", "operator '+' has no right operand"},
    {"no_left_operand", "* 2", "", "operator '*' has no left operand"},
    {"missing_binary_operator", "1 2", "",
     "missing binary operator before token \"2\""},
    {"missing_binary_before_not", "1 !", "",
     "missing binary operator before token \"!\""},
    {"colon_without_query", "1 : 2", "", " ':' without preceding '?'"},
    {"query_without_colon", "1 ? 2", "", "'?' without following ':'"},
    {"missing_close_paren", "(1", "", "missing ')' in expression"},
    {"missing_open_paren", "1)", "", "missing '(' in expression"},
    {"string_not_valid", "\"a\"", "",
     "token \"\"a\"\" is not valid in preprocessor expressions"},
    {"assignment_not_valid", "1 = 1", "",
     "token \"=\" is not valid in preprocessor expressions"},
    {"float_constant", "1.0", "no",
     "floating constant in preprocessor expression"},
    {"imaginary_constant", "1i", "no",
     "imaginary number in preprocessor expression"},
    {"invalid_octal_digit", "08", "no",
     "invalid digit \"8\" in octal constant"},
    {"invalid_binary_digit", "0b102", "no",
     "invalid digit \"2\" in binary constant"},
    {"exponent_without_digits", "1e", "no", "exponent has no digits"},
    {"binary_float", "0b1e2", "no",
     "invalid prefix \"0b\" for floating constant"},
    {"invalid_integer_suffix", "1lul", "no",
     "invalid suffix \"lul\" on integer constant"},
    {"user_defined_literal", "12_km", "yes",
     "user-defined literal in preprocessor expression", 0, PREP_LANG_CXX11},
    {"traditional_unary_plus", "+1", "yes",
     "traditional C rejects the unary plus operator", TRADITIONAL_WARNINGS},
};

// Runs the table under the prefix Cases. The prefix may recur below because it is combined with a
// different test class each time.
INSTANTIATE_TEST_SUITE_P(Cases, IfExpressions, ::testing::ValuesIn(expr_cases),
                         zor_test::case_name);

// Opens the source as GNU C99 and returns its token summary, leaving the messages in f for the
// caller. It uses EXPECT because a fatal ASSERT can only stand in a function that returns void.
std::string run(reader_fixture &f, const std::string &source,
                unsigned options = 0) {
  EXPECT_NE(open(f, source, PREP_LANG_GNUC99, options), nullptr);
  return f.summary();
}

// Once a group has been taken, an #elif of the same conditional cannot be chosen, yet its
// expression is still evaluated and its error reported. Skipping the evaluation would lose the
// message.
TEST(IfExpression, ElifIsEvaluatedAfterATakenGroup) {
  reader_fixture f;
  EXPECT_EQ(run(f, "#if 1\na\n#elif 1/0\nb\n#endif\n"), "NAME:a");
  EXPECT_EQ(f.messages(), "division by zero in #if");
}

// The message must name the directive that lacks the expression, not always #if. The empty #elif
// counts as false, so b does not come out either.
TEST(IfExpression, EmptyElifNamesElif) {
  reader_fixture f;
  EXPECT_EQ(run(f, "#if 0\na\n#elif\nb\n#endif\n"), "");
  EXPECT_EQ(f.messages(), "#elif with no expression");
}

// The counterpart of the taken-group test: here the whole conditional lies in a skipped group, so
// 1/0 must not be evaluated. The c at the end shows that both #endif lines were still matched up.
TEST(IfExpression, ElifNotEvaluatedInsideSkippedGroup) {
  reader_fixture f;
  EXPECT_EQ(run(f, "#if 0\n#if 1\n#elif 1/0\n#endif\n#endif\nc\n"), "NAME:c");
  EXPECT_EQ(f.messages(), "");
}

// F(A) becomes (2 * 3), which equals 6, and the final A becomes 2, which is non-zero. Both
// object-like and function-like macros thus have to be expanded before evaluation.
TEST(IfExpression, MacrosAreExpanded) {
  reader_fixture f;
  EXPECT_EQ(run(f, "#define A 2\n#define F(x) (x * 3)\n#if F(A) == 6 && A\n"
                   "yes\n#endif\n"),
            "NAME:yes");
  EXPECT_EQ(f.messages(), "");
}

// D expands to defined, but the A after it must stay A. Expanding it to B would ask about a name
// that has no definition and give 0. One message is expected: defined(A), written out directly, is
// not questioned, while the one that came from D is.
TEST(IfExpression, DefinedIsNotExpandedAndFromAMacroWarnsWhenPedantic) {
  reader_fixture f;
  EXPECT_EQ(run(f,
                "#define A B\n#define D defined\n#if D A && defined(A)\n"
                "yes\n#endif\n",
                PEDANTIC),
            "NAME:yes");
  EXPECT_EQ(f.messages(), "this use of \"defined\" may not be portable");
}

// The guard candidate of "#if !defined X" and nothing else.
struct guard_case {
  const char *name;
  const char *test;
  // True means the candidate must be X, the name used throughout the table; false means it must be
  // null.
  bool guard;
};

void PrintTo(const guard_case &c, std::ostream *os) { *os << c.name; }

class IfGuards : public ::testing::TestWithParam<guard_case> {};

// The candidate is read after the whole input has been lexed, so it must still be there once
// #endif has been handled. The value of the #if is of no interest here, and run()'s result is
// dropped.
TEST_P(IfGuards, GuardFromIf) {
  const guard_case &c = GetParam();
  reader_fixture f;
  run(f, std::string("#if ") + c.test + "\n#endif\n");
  prep_instance *reader = f.reader();
  ASSERT_NE(reader, nullptr);
  if (c.guard) {
    // Asserted because the next statement reads the name through this pointer.
    ASSERT_NE(reader->files.guard_from_if, nullptr);
    EXPECT_STREQ(
        reinterpret_cast<const char *>(reader->files.guard_from_if->text), "X");
  } else {
    EXPECT_EQ(reader->files.guard_from_if, nullptr);
  }
}

// Recognition goes by form, not by meaning. "!defined X && 1" and "!(defined X)" have the same
// value as "!defined X" but give no candidate. Two ! signs cancel out, and a line in error must
// not leave behind the candidate its first part had produced.
const guard_case guard_cases[] = {
    {"not_defined", "!defined X", true},
    {"not_defined_parenthesised", "!defined(X)", true},
    {"and_more", "!defined X && 1", false},
    {"defined_without_not", "defined X", false},
    {"double_not", "!!defined X", false},
    {"not_parenthesised_defined", "!(defined X)", false},
    {"line_in_error", "!defined X 1", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, IfGuards, ::testing::ValuesIn(guard_cases),
                         zor_test::case_name);

// Follows the candidate one step further than the table above: after the #if group has closed and
// the file has been left, it must have become the guard of the file itself. The main file serves
// as the example.
TEST(IfExpression, NotDefinedGuardsAnIncludedFile) {
  reader_fixture f;
  run(f, "#if !defined(G)\n#define G\nx\n#endif\n");
  prep_instance *reader = f.reader();
  ASSERT_NE(reader, nullptr);
  const prep_ident *guard = reader->files.primary_file->guard;
  ASSERT_NE(guard, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char *>(guard->text), "G");
}

// All 200 parentheses open before the first operand, so they are pending on the stack together.
// With two of them the text would be ((1 + 1) + 1), which is 3; with 200 the sum is 1 + 200, or
// 201.
TEST(IfExpression, DeepNestingGrowsTheOperatorStack) {
  reader_fixture f;
  std::string expression(200, '(');
  expression += "1";
  for (int i = 0; i < 200; ++i) {
    expression += " + 1)";
  }
  EXPECT_EQ(run(f, "#if " + expression + " == 201\nyes\n#endif\n"), "NAME:yes");
  EXPECT_EQ(f.messages(), "");
}

TEST(IfExpression, DefinedRecordsUseWithoutMacroUsedHook) {
  // Static, so that the captureless lambdas can reach the counters. They are set to 0 again below
  // because statics keep their values if the test is repeated in one process.
  static int used_define = 0;
  static int macro_used = 0;
  used_define = macro_used = 0;
  reader_fixture f;
  ASSERT_NE(f.open("#define A\n#if defined A\n#endif\n#ifdef A\n#endif\n"),
            nullptr);
  // The hooks are attached after the file is opened but before summary() lexes it, so no directive
  // has run yet and none goes uncounted.
  prep_hooks *hooks = prep_hooks_of(f.reader());
  hooks->on_used_define = [](prep_instance *, loc_id, prep_ident *) {
    ++used_define;
  };
  hooks->on_macro_used = [](prep_instance *, loc_id, prep_ident *) {
    ++macro_used;
  };
  f.summary();
  // Both lines ask about A, but only the first use of a definition is announced, and here that is
  // the "defined A" in the #if.
  EXPECT_EQ(used_define, 1);
  EXPECT_EQ(macro_used, 1); // from #ifdef only
}

// A random expression over 64-bit literals of either signedness and every
// operator, kept inside what two conforming evaluators must agree on:
// shift counts 0..63 and non-zero divisors.
std::string random_expression(std::mt19937_64 &random, int depth) {
  // Gives a number from 0 to n - 1; n must not be 0. The bounds passed to it below have to match
  // the lengths of the arrays they index.
  auto pick = [&](std::uint64_t n) { return random() % n; };
  // Depth 0 always yields a literal, and deeper calls stop early three times in ten. Each
  // recursive call passes depth - 1, so a start of 0 or more is sure to end.
  if (depth == 0 || pick(10) < 3) {
    switch (pick(5)) {
    case 0:
      return std::to_string(pick(100));
    case 1:
      return std::to_string(random() >> 1); // below 2^63
    case 2: {
      std::ostringstream hex;
      // The random shift spreads the literals over small and large sizes. Unshifted 64-bit draws
      // would nearly all be huge and seldom reach the ordinary cases.
      hex << "0x" << std::hex << (random() >> pick(64));
      return hex.str();
    }
    case 3:
      return std::to_string(random() >> pick(64)) + "u";
    default:
      // The two sides of the sign boundary: the first is the largest signed value, while the
      // second does not fit a signed type and becomes unsigned without a suffix.
      return pick(2) ? "0x7fffffffffffffff" : "0x8000000000000000";
    }
  }
  static const char *const unary[] = {"-", "~", "!", "+"};
  // Shifts, / and % are left out because they need a restricted right operand and get cases of
  // their own below. The list has 15 entries, the number given to pick().
  static const char *const binary[] = {
      "+",  "-",  "*",  "&",  "|",  "^",  "<", ">",
      "<=", ">=", "==", "!=", "&&", "||", ","};
  std::string a = random_expression(random, depth - 1);
  switch (pick(6)) {
  case 0:
    // The parentheses keep two signs apart. If a starts with "-", putting another "-" right before
    // it would form the single token "--", which is no operator of #if.
    return std::string(unary[pick(4)]) + "(" + a + ")";
  case 1:
  case 2:
    // Two of the six choices lead here, so binary operators come up most often. The outer
    // parentheses make the text independent of precedence and keep a comma operator inside
    // parentheses.
    return "(" + a + " " + binary[pick(15)] + " " +
           random_expression(random, depth - 1) + ")";
  case 3:
    return "(" + a + (pick(2) ? " << " : " >> ") + std::to_string(pick(64)) +
           ")";
  case 4: {
    // Fixed divisors rule out zero, which a random subexpression could not. They cover both signs,
    // an unsigned value that makes the division unsigned, and values too wide for 32 bits.
    static const char *const divisors[] = {
        "1", "-1", "2", "-3", "7", "10u", "0x100000000", "-0x7fffffff"};
    return "(" + a + (pick(2) ? " / " : " % ") + divisors[pick(8)] + ")";
  }
  default:
    return "(" + a + " ? " + random_expression(random, depth - 1) + " : " +
           random_expression(random, depth - 1) + ")";
  }
}

// Each expression's 64 bits and its signedness, tested by #if lines that
// leave 1 or 0, evaluated by us and by clang-cpp-14: every bit must agree.
TEST(IfExpression, RandomExpressionsAgreeWithClang) {
  // An empty path means the program was not found. The test is then skipped rather than failed,
  // since there is nothing to compare with.
  std::string clang = zor_test::clang_cpp();
  if (clang.empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  // A fixed seed, so that a failing expression turns up again on the next run.
  std::mt19937_64 random(2026);
  std::vector<std::string> expressions;
  std::string source;
  for (int i = 0; i < 150; ++i) {
    // The depth cycles through 1 to 5, which mixes short expressions with deeply nested ones.
    std::string e = random_expression(random, 1 + static_cast<int>(i % 5));
    expressions.push_back(e);
    // Makes 65 tests per expression: bits 0 to 63 and then signedness. The index arithmetic in the
    // comparison depends on this number.
    for (int bit = 0; bit <= 64; ++bit) {
      // A bit is shifted down to position 0 and masked. For signedness, (e) * 0 - 1 is -1 and
      // below 0 if e is signed, but wraps to the largest value if e is unsigned, so the line gives
      // 1 or 0.
      std::string test =
          bit < 64 ? "((" + e + ") >> " + std::to_string(bit) + ") & 1"
                   : "(" + e + ") * 0 - 1 < 0";
      source += "#if " + test + "\n1\n#else\n0\n#endif\n";
    }
  }
  // The source goes in through standard input, which is what the "-" names. -P drops line markers,
  // so the output consists of the ones and zeros alone, and -std=gnu99 matches the language of our
  // own reader.
  zor_test::run_result theirs = zor_test::run_program(
      clang, {"-undef", "-nostdinc", "-P", "-std=gnu99", "-w", "-"}, [&] {
        zor_test::run_options o;
        o.input = source;
        return o;
      }());
  ASSERT_EQ(theirs.code(), 0) << theirs.err;
  reader_fixture f;
  ASSERT_NE(open(f, source, PREP_LANG_GNUC99, 0), nullptr);
  std::vector<std::string> ours;
  for (const prep_test::token &t : f.lex_all()) {
    // Our list ends with an EOF token that has no counterpart in clang's output; keeping it would
    // make the two sizes differ.
    if (t.kind != "EOF") {
      ours.push_back(t.spelling);
    }
  }
  std::vector<std::string> clangs;
  std::istringstream words(theirs.out);
  for (std::string w; words >> w;) {
    clangs.push_back(w);
  }
  // The results are paired by position, so the counts have to agree before any pair means
  // something.
  ASSERT_EQ(ours.size(), clangs.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    if (ours[i] != clangs[i]) {
      // Turns the position back into its origin. Result 200 is 200 / 65 = 3 with remainder 5: bit
      // 5 of expressions[3]. Remainder 64 is the signedness test.
      std::size_t bit = i % 65;
      ADD_FAILURE() << (bit == 64 ? "signedness" : "bit " + std::to_string(bit))
                    << " of " << expressions[i / 65] << ": ours " << ours[i]
                    << ", clang " << clangs[i];
      // Stops at the first difference, since one wrong value tends to differ in many bits and
      // would flood the log.
      break;
    }
  }
  // Only warnings (overflow, large literals) are allowed on our side.
  for (const prep_test::diagnostic &d : f.diagnostics) {
    // Relies on the order of the level constants: warnings and pedantic warnings have to be
    // smaller than PREP_DL_ERROR.
    EXPECT_LT(d.level, PREP_DL_ERROR) << d.message;
  }
}

// The level and reason of each kind of #if diagnostic.
struct level_case {
  const char *name;
  const char *expression;
  int level;
  int reason;
  unsigned options = 0;
  unsigned lang = PREP_LANG_GNUC99;
};

void PrintTo(const level_case &c, std::ostream *os) { *os << c.name; }

class IfDiagnosticLevels : public ::testing::TestWithParam<level_case> {};

// The test demands exactly one diagnostic, so an expression for this table must not set off a
// second one. The value of the expression is not looked at, and there is no text between #if and
// #endif.
TEST_P(IfDiagnosticLevels, LevelAndReason) {
  const level_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(open(f, std::string("#if ") + c.expression + "\n#endif\n", c.lang,
                 c.options),
            nullptr);
  f.summary();
  // Fatal on a mismatch, as entry 0 is read next. The messages are printed to show which
  // diagnostics came instead.
  ASSERT_EQ(f.diagnostics.size(), 1u) << f.messages();
  EXPECT_EQ(f.diagnostics[0].level, c.level) << f.messages();
  EXPECT_EQ(f.diagnostics[0].reason, c.reason) << f.messages();
}

// The same text can change level with the language, and not in one direction: the decimal 2^64 - 1
// is a pedantic warning in C99 and a plain one in C90, while 1LL is plain in C99 and pedantic in
// C90. With "#m", pedantic mode replaces the deprecation warning and its reason instead of adding
// a second message.
const level_case level_cases[] = {
    {"overflow_is_pedantic", "0x7fffffffffffffff + 1", PREP_DL_PEDWARN,
     PREP_DR_NONE},
    {"division_by_zero_is_an_error", "1 / 0", PREP_DL_ERROR, PREP_DR_NONE},
    {"unsigned_in_c99_is_pedantic", "18446744073709551615", PREP_DL_PEDWARN,
     PREP_DR_NONE},
    {"unsigned_in_c90_is_a_warning", "18446744073709551615", PREP_DL_WARNING,
     PREP_DR_NONE, 0, PREP_LANG_GNUC89},
    {"too_large_is_pedantic", "18446744073709551616", PREP_DL_PEDWARN,
     PREP_DR_NONE},
    {"sign_change_is_a_warning", "-1 < 0u", PREP_DL_WARNING, PREP_DR_NONE,
     SIGN_CHANGE},
    {"undefined_name", "X", PREP_DL_WARNING, PREP_DR_UNDEFINED_IN_IF,
     UNDEFINED},
    {"deprecated_assertion", "#m", PREP_DL_WARNING, PREP_DR_DEPRECATED},
    {"pedantic_assertion", "#m", PREP_DL_PEDWARN, PREP_DR_NONE, PEDANTIC},
    {"long_long_c99", "1LL", PREP_DL_WARNING, PREP_DR_LONG_LONG, LONG_LONG},
    {"long_long_c90", "1LL", PREP_DL_PEDWARN, PREP_DR_LONG_LONG, LONG_LONG,
     PREP_LANG_GNUC89},
    {"traditional_unary_plus", "+1", PREP_DL_WARNING, PREP_DR_TRADITIONAL,
     TRADITIONAL_WARNINGS},
    {"traditional_suffix", "1u", PREP_DL_WARNING, PREP_DR_TRADITIONAL,
     TRADITIONAL_WARNINGS},
    {"syntax_error", "1 +", PREP_DL_ERROR, PREP_DR_NONE},
    {"floating_constant", "1.0", PREP_DL_ERROR, PREP_DR_NONE},
};

// These rows have no result column, as the values of similar expressions are checked by
// IfExpressions.
INSTANTIATE_TEST_SUITE_P(Cases, IfDiagnosticLevels,
                         ::testing::ValuesIn(level_cases), zor_test::case_name);

} // namespace
