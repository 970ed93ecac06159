// The macro expander: object-like and function-like expansion, rescanning
// and disabled macros, stringification, pasting with placemarkers, the
// variable arguments and the builtins.  Results are compared as token lists
// (both sides lexed by our own lexer), and against clang-cpp-14.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/macro.h"
#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

// The spellings of the macro-expanded tokens, joined by single spaces.
std::string expanded_tokens(reader_fixture &f) {
  std::string s;
  for (int guard = 0; guard < 100000; ++guard) {
    const prep_lexeme *t = prep_next_token(f.reader());
    if (t->kind == TK_EOF) {
      break;
    }
    if (!s.empty()) {
      s += ' ';
    }
    s += f.describe(t).spelling;
  }
  return s;
}

// TEXT as a token list, lexed without expansion.
std::string token_list(const std::string &text, unsigned lang) {
  reader_fixture f;
  if (!f.open(text, lang)) {
    return "<unreadable>";
  }
  std::string s;
  for (const prep_test::token &t : f.lex_all()) {
    if (t.kind == "EOF") {
      break;
    }
    if (!s.empty()) {
      s += ' ';
    }
    s += t.spelling;
  }
  return s;
}

struct expansion_case {
  const char *name;
  const char *source;
  const char *expected;  // text, compared as tokens
  const char *messages;  // joined by '|'
  // Why clang-cpp-14 gives other tokens, or none when it agrees.
  const char *clang_differs = nullptr;
  unsigned lang = PREP_LANG_GNUC99;
};

const expansion_case expansion_cases[] = {
    // The C standard's examples of macro replacement.
    {"standard_example_3",
     "#define x 3\n#define f(a) f(x * (a))\n#undef x\n#define x 2\n"
     "#define g f\n#define z z[0]\n#define h g(~\n#define m(a) a(w)\n"
     "#define w 0,1\n#define t(a) a\n#define p() int\n#define q(x) x\n"
     "#define r(x,y) x ## y\n#define str(x) # x\n"
     "f(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\n"
     "g(x+(3,4)-w) | h 5) & m\n(f)^m(m);\n"
     "p() i[q()] = { q(1), r(2,3), r(4,), r(,5), r(,) };\n"
     "char c[2][6] = { str(hello), str() };\n",
     "f(2 * (y+1)) + f(2 * (f(2 * (z[0])))) % f(2 * (0)) + t(1);\n"
     "f(2 * (2+(3,4)-0,1)) | f(2 * (~ 5)) & f(2 * (0,1))^m(0,1);\n"
     "int i[] = { 1, 23, 4, 5, };\n"
     "char c[2][6] = { \"hello\", \"\" };\n",
     ""},
    {"standard_example_4",
     "#define str(s) # s\n#define xstr(s) str(s)\n"
     "#define debug(s, t) printf(\"x\" # s \"= %d, x\" # t \"= %s\", \\\n"
     " x ## s, x ## t)\n"
     "#define INCFILE(n) vers ## n\n#define glue(a, b) a ## b\n"
     "#define xglue(a, b) glue(a, b)\n#define HIGHLOW \"hello\"\n"
     "#define LOW LOW \", world\"\n"
     "debug(1, 2);\n"
     "fputs(str(strncmp(\"abc\\0d\", \"abc\", '\\4') // this goes away\n"
     " == 0) str(: @\\n), s);\n"
     "xstr(INCFILE(2).h)\nglue(HIGH, LOW);\nxglue(HIGH, LOW)\n",
     "printf(\"x\" \"1\" \"= %d, x\" \"2\" \"= %s\", x1, x2);\n"
     "fputs(\"strncmp(\\\"abc\\\\0d\\\", \\\"abc\\\", '\\\\4') == 0\" \": @\\n\", s);\n"
     "\"vers2.h\"\n\"hello\";\n\"hello\" \", world\"\n",
     ""},
    {"standard_example_5_placemarkers",
     "#define t(x,y,z) x ## y ## z\n"
     "int j[] = { t(1,2,3), t(,4,5), t(6,,7), t(8,9,),\n"
     " t(10,,), t(,11,), t(,,12), t(,,) };\n",
     "int j[] = { 123, 45, 67, 89, 10, 11, 12, };\n", ""},
    {"standard_example_7_variadic",
     "#define debug(...) fprintf(stderr, __VA_ARGS__)\n"
     "#define showlist(...) puts(#__VA_ARGS__)\n"
     "#define report(test, ...) ((test)?puts(#test):\\\n"
     " printf(__VA_ARGS__))\n"
     "debug(\"Flag\");\ndebug(\"X = %d\\n\", x);\n"
     "showlist(The first, second, and third items.);\n"
     "report(x>y, \"x is %d but y is %d\", x, y);\n",
     "fprintf(stderr, \"Flag\");\nfprintf(stderr, \"X = %d\\n\", x);\n"
     "puts(\"The first, second, and third items.\");\n"
     "((x>y)?puts(\"x>y\"): printf(\"x is %d but y is %d\", x, y));\n",
     ""},
    {"standard_example_hash_hash_object",
     "#define hash_hash # ## #\n#define mkstr(a) # a\n"
     "#define in_between(a) mkstr(a)\n#define join(c, d) in_between(c hash_hash d)\n"
     "char p[] = join(x, y);\n",
     "char p[] = \"x ## y\";\n", ""},
    // Rescanning and disabled macros.
    {"self_reference_is_painted", "#define foo foo + 1\nfoo\n", "foo + 1", ""},
    {"mutual_reference", "#define a b\n#define b a\na b\n", "a b", ""},
    {"function_name_without_parenthesis", "#define f(x) [x]\nf + f (1)\n",
     "f + [1]", ""},
    {"name_before_end_of_argument",
     "#define f(x) x g\n#define g(y) <y>\nf(1)(2)\n", "1 <2>", ""},
    {"nested_invocation", "#define f(x) (x+1)\nf(f(f(0)))\n",
     "(((0+1)+1)+1)", ""},
    {"argument_not_pasted_is_expanded",
     "#define ONE 1\n#define cat(a,b) a ## b\n#define x(a) a cat(a,2)\nx(ONE)\n",
     "1 12", ""},
    {"pasted_argument_is_not_expanded",
     "#define ONE 1\n#define cat(a,b) a ## b\ncat(ONE,2) cat(ONE,)\n", "ONE2 1",
     ""},
    {"parenthesised_arguments", "#define f(a,b) b a\nf((1,2),(3))\n",
     "(3) (1,2)", ""},
    {"empty_expansion", "#define E\n[E]\n", "[ ]", ""},
    // Pasting.
    {"paste_with_empty_left_argument", "#define g(x,y) [x ## y ## z]\ng(,)\n",
     "[z]", ""},
    {"paste_forms_operator", "#define cat(a,b) a ## b\ncat(<,<=) cat(-,>)\n",
     "<<= ->", ""},
    {"paste_invalid",
     "#define cat(a,b) a ## b\ncat(+,-)\n", "+ -",
     "pasting \"+\" and \"-\" does not give a valid preprocessing token", nullptr},
    {"paste_unterminated_raw_string",
     "#define cat(a,b) a ## b\ncat(R, \"x(\")\nafter\n", "R \"x(\" after",
     "pasting \"R\" and \"\"x(\"\" does not give a valid preprocessing token",
     "clang keeps the unterminated raw string R\"x(\" as one token and reports no paste error", PREP_LANG_CXX11},
    {"paste_forms_raw_string",
     "#define cat(a,b) a ## b\ncat(R, \"x(a)x\")\n", "R\"x(a)x\"", "", nullptr,
     PREP_LANG_CXX11},
    {"stringify_user_defined_literals",
     "#define s(x) #x\ns(\"a\"_w '\\n'_c)\n", "\"\\\"a\\\"_w '\\\\n'_c\"", "",
     nullptr, PREP_LANG_CXX11},
    // Variable arguments.
    {"comma_paste_empty_variable_argument",
     "#define e(fmt, ...) f(fmt, ## __VA_ARGS__)\ne(1) e(1,) e(1,2,3)\n",
     "f(1) f(1,) f(1,2,3)", ""},
    {"comma_paste_only_variable_parameter",
     "#define e(...) f(0, ## __VA_ARGS__)\ne() e(1)\n", "f(0) f(0,1)", ""},
    {"named_variable_parameter", "#define v(args...) <args>\nv(1, 2)\n",
     "<1, 2>", ""},
    // Argument counts.
    {"too_few_arguments", "#define f(a,b) a\nf(1) x\n", "f x",
     "macro \"f\" requires 2 arguments, but only 1 given", nullptr},
    {"too_many_arguments", "#define f(a) a\nf(1,2) x\n", "f x",
     "macro \"f\" passed 2 arguments, but takes just 1", nullptr},
    {"unterminated_arguments", "#define f(a) a\nf(1, 2\n", "f",
     "unterminated argument list invoking macro \"f\"", "clang drops the name and the tokens read after it"},
    {"directive_inside_arguments",
     "#define f(a) [a]\n#define X 1\nf(X\n#undef X\n#define X 2\nX)\n", "[2 2]",
     ""},
    {"arguments_over_lines", "#define s(a) #a\ns(a\nb\n)\n", "\"a b\"", ""},
    {"directive_before_parenthesis",
     "#define f(a) <a>\nf\n#define Y 3\n(Y)\n", "f (3)", ""},
    {"empty_call_of_parameterless_macro", "#define p() int\np() p( )\n",
     "int int", ""},
    // Stringification.
    {"stringify_escapes_literals",
     "#define s(x) #x\ns(\"a\\n\" 'b' \"\\\\\")\n",
     "\"\\\"a\\\\n\\\" 'b' \\\"\\\\\\\\\\\"\"", ""},
    {"stringify_spacing", "#define s(x) #x\ns(  a   +b  )\n", "\"a +b\"", ""},
    // Builtins.
    {"line_builtin", "a\n__LINE__\n#line 40\n__LINE__\n", "a 2 40", ""},
    // A directive that ends inside an expansion drops its frames and the
    // macro expands again afterwards.
    {"directive_drops_expansion", "#define L 5 L\n#line L\nL\n", "5 L",
     "\"L\" is not a valid filename"},
    {"line_builtin_of_closing_parenthesis",
     "#define f(x) __LINE__ x\nf(a\n)\n", "3 a", ""},
    {"paste_keeps_digraph_spelling", "#define h(x) x %:%: x\nh(%:)\n",
     "%:%:", "", nullptr, PREP_LANG_GNUC99},
    {"counter_builtin", "__COUNTER__ __COUNTER__ __COUNTER__\n", "0 1 2", ""},
    {"file_builtin_escapes", "#line 7 \"a\\\\b\\\"c\\nd\"\n__FILE__\n",
     "\"a\\\\b\\\"c\\nd\"", "", nullptr},
};

class Expansion : public ::testing::TestWithParam<expansion_case> {};

TEST_P(Expansion, TokensAndMessages) {
  const expansion_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open(c.source, c.lang), nullptr);
  prep_install_builtins(f.reader());
  // The expected list is lexed by a reader of its own, after ours is done
  // (the fixture captures diagnostics for the reader made last).
  std::string ours = expanded_tokens(f);
  std::string messages = f.messages();
  EXPECT_EQ(ours, token_list(c.expected, c.lang));
  EXPECT_EQ(messages, c.messages);
}

INSTANTIATE_TEST_SUITE_P(Cases, Expansion, ::testing::ValuesIn(expansion_cases),
                         zor_test::case_name);

// clang-cpp-14 gives the same token list.
TEST_P(Expansion, AgreesWithClang) {
  const expansion_case &c = GetParam();
  if (c.clang_differs) {
    GTEST_SKIP() << c.clang_differs;
  }
  reader_fixture f;
  ASSERT_NE(f.open(c.source, c.lang), nullptr);
  prep_install_builtins(f.reader());
  std::string ours = expanded_tokens(f);
  std::string command = "clang-cpp-14 -undef -nostdinc -P " +
                        std::string(c.lang == PREP_LANG_CXX11 ? "-x c++ -std=c++11 '"
                                                               : "-std=gnu99 '") +
                        f.path() + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
    output.append(buffer, n);
  }
  // clang exits with 1 after an error; its tokens are compared all the same.
  int status = pclose(pipe);
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
    GTEST_SKIP() << "clang-cpp-14 not usable";
  }
  EXPECT_EQ(ours, token_list(output, c.lang));
}

// Each argument is pre-expanded once, however often its parameter is used,
// and the counters see every expansion.
TEST(ExpansionCounters, CountExpansionsAndTokens) {
  reader_fixture f;
  ASSERT_NE(f.open("#define A 1 2\n#define twice(x) x x x\ntwice(A)\n",
                   PREP_LANG_GNUC99),
            nullptr);
  std::uint32_t expansions = prep_expansion_count;
  std::uint32_t tokens = prep_expanded_token_count;
  EXPECT_EQ(expanded_tokens(f), "1 2 1 2 1 2");
  EXPECT_EQ(prep_expansion_count - expansions, 2u);
  EXPECT_EQ(prep_expanded_token_count - tokens, 8u);
}

}  // namespace

namespace {

// Invocations nested in arguments far deeper than the bound are refused
// with one error instead of exhausting the C stack; nesting within the
// bound expands fully.
TEST(ExpansionNesting, DeepArgumentNestingIsBounded) {
  struct depth_case {
    std::uint32_t depth;
    const char *expected;
    const char *messages;
  };
  const std::string refused =
      "macro \"f\" invoked with arguments nested more than " +
      std::to_string(PREP_MAX_ARG_NESTING) + " deep";
  const depth_case cases[] = {
      {PREP_MAX_ARG_NESTING, "( 1 )", ""},
      {PREP_MAX_ARG_NESTING + 1, "( f )", refused.c_str()},
      {3000, "( f )", refused.c_str()},
  };
  for (const depth_case &c : cases) {
    std::string text = "#define f(x) x\n(";
    for (std::uint32_t i = 0; i < c.depth; ++i) {
      text += "f(";
    }
    text += "1";
    text.append(c.depth, ')');
    text += ")\n";
    reader_fixture f;
    ASSERT_NE(f.open(text, PREP_LANG_GNUC99), nullptr);
    EXPECT_EQ(expanded_tokens(f), c.expected) << c.depth;
    EXPECT_EQ(f.messages(), c.messages) << c.depth;
  }
}

}  // namespace
