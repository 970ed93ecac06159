// The macro expander: object-like and function-like expansion, rescanning
// and disabled macros, stringification, pasting with placemarkers, the
// variable arguments and the builtins.  Results are compared as token lists
// (both sides lexed by our own lexer), and against clang-cpp-14.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/macro.h"
#include "preprocessor/reader.h"
#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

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
    if (t->kind == TK_PADDING) {
      continue;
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
  const char *expected; // text, compared as tokens
  const char *messages; // joined by '|'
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
     "fputs(\"strncmp(\\\"abc\\\\0d\\\", \\\"abc\\\", '\\\\4') == 0\" \": "
     "@\\n\", s);\n"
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
     "#define in_between(a) mkstr(a)\n#define join(c, d) in_between(c "
     "hash_hash d)\n"
     "char p[] = join(x, y);\n",
     "char p[] = \"x ## y\";\n", ""},
    // Rescanning and disabled macros.
    {"self_reference_is_painted", "#define foo foo + 1\nfoo\n", "foo + 1", ""},
    {"mutual_reference", "#define a b\n#define b a\na b\n", "a b", ""},
    {"function_name_without_parenthesis", "#define f(x) [x]\nf + f (1)\n",
     "f + [1]", ""},
    {"name_before_end_of_argument",
     "#define f(x) x g\n#define g(y) <y>\nf(1)(2)\n", "1 <2>", ""},
    {"nested_invocation", "#define f(x) (x+1)\nf(f(f(0)))\n", "(((0+1)+1)+1)",
     ""},
    {"argument_not_pasted_is_expanded",
     "#define ONE 1\n#define cat(a,b) a ## b\n#define x(a) a "
     "cat(a,2)\nx(ONE)\n",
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
    {"paste_invalid", "#define cat(a,b) a ## b\ncat(+,-)\n", "+ -",
     "pasting \"+\" and \"-\" does not give a valid preprocessing token",
     nullptr},
    {"paste_with_backslash", "#define cat(a,b) a ## b\ncat(x, \\)\ncat(\\,y)\n",
     "x \\ \\ y",
     "pasting \"x\" and \"\\\" does not give a valid preprocessing token|"
     "pasting \"\\\" and \"y\" does not give a valid preprocessing token",
     "clang writes the failed pastes joined (x\\ then \\y), which lex "
     "differently"},
    {"paste_unterminated_raw_string",
     "#define cat(a,b) a ## b\ncat(R, \"x(\")\nafter\n", "R \"x(\" after",
     "pasting \"R\" and \"\"x(\"\" does not give a valid preprocessing token",
     "clang keeps the unterminated raw string R\"x(\" as one token and reports "
     "no paste error",
     PREP_LANG_CXX11},
    {"paste_forms_raw_string", "#define cat(a,b) a ## b\ncat(R, \"x(a)x\")\n",
     "R\"x(a)x\"", "", nullptr, PREP_LANG_CXX11},
    {"stringify_user_defined_literals", "#define s(x) #x\ns(\"a\"_w '\\n'_c)\n",
     "\"\\\"a\\\"_w '\\\\n'_c\"", "", nullptr, PREP_LANG_CXX11},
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
     "unterminated argument list invoking macro \"f\"",
     "clang drops the name and the tokens read after it"},
    {"directive_inside_arguments",
     "#define f(a) [a]\n#define X 1\nf(X\n#undef X\n#define X 2\nX)\n", "[2 2]",
     ""},
    {"arguments_over_lines", "#define s(a) #a\ns(a\nb\n)\n", "\"a b\"", ""},
    {"directive_before_parenthesis", "#define f(a) <a>\nf\n#define Y 3\n(Y)\n",
     "f (3)", ""},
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
    {"line_builtin_of_closing_parenthesis", "#define f(x) __LINE__ x\nf(a\n)\n",
     "3 a", ""},
    {"paste_keeps_digraph_spelling", "#define h(x) x %:%: x\nh(%:)\n",
     "%:%:", "", nullptr, PREP_LANG_GNUC99},
    // "/" pasted to "/" must not start a comment.
    {"paste_slashes_is_invalid", "#define cat(a,b) a##b\ncat(/,/) cat(/,=)\n",
     "/ / /=",
     "pasting \"/\" and \"/\" does not give a valid preprocessing token"},
    // A function-like name at the end of the file: the end is not read
    // twice.
    {"function_name_at_end_of_file", "#define f(x) x\na f\n", "a f", ""},
    {"function_name_then_newline", "#define f(x) x\nf\n+ 1\n", "f + 1", ""},
    // In assembler a "#" line that is no directive ends the argument.
    {"hash_line_ends_argument_in_assembler",
     "#define f(a,b) [a|b]\nf(1\n# 2\n)\n", "[1|2]", "",
     "clang keeps the \"#\" line as output", PREP_LANG_ASM},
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
  const std::string clang = zor_test::clang_cpp();
  if (clang.empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  std::vector<std::string> args = {"-undef", "-nostdinc", "-P"};
  if (c.lang == PREP_LANG_CXX11) {
    args.insert(args.end(), {"-x", "c++", "-std=c++11"});
  } else {
    args.push_back("-std=gnu99");
  }
  args.push_back(f.path());
  zor_test::run_result r = zor_test::run_program(clang, args);
  // clang exits with 1 after an error; its tokens are compared all the same.
  if (!r.exited() || r.exit_code() > 1) {
    GTEST_SKIP() << "clang-cpp-14 not usable";
  }
  const std::string &output = r.out;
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
  // A's expansion pushes its 2 tokens.  twice's replacement holds, for each
  // use of x, a PADDING before it (not for the first token), the
  // pre-expanded tokens (1 and 2 between the PADDING tokens that open and
  // close A's expansion) and a PADDING after it: 5 + 6 + 6.
  EXPECT_EQ(prep_expanded_token_count - tokens, 19u);
}

} // namespace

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
      {1500, "( f )", refused.c_str()},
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

// Each nesting level holds a copy of the rest of its argument, so the
// tokens held by all levels at once are bounded as well as the depth; a
// single argument is held to the same bound.
TEST(ExpansionNesting, TokensHeldByArgumentsAreBounded) {
  struct held_case {
    const char *text;
    std::size_t bound;
    const char *expected;
    const char *messages;
  };
  const char nested[] = "#define f(x) x\n(f(f(f(1 2 3 4 5 6 7 8))))\n";
  const char single[] = "#define f(x) x\n(f(1 2 3 4 5 6 7 8 9 10))\n";
  const held_case cases[] = {
      // The three levels hold about 14 + 11 + 8 tokens at once: 20 is too
      // few, 1000 plenty.
      {nested, 20, "( f )",
       "macro \"f\" invoked with arguments of more than 20 tokens, counting "
       "those it is nested in"},
      {nested, 1000, "( 1 2 3 4 5 6 7 8 )", ""},
      // One argument of ten tokens, nested in nothing.
      {single, 9, "( f )",
       "macro \"f\" invoked with arguments of more than 9 tokens, counting "
       "those it is nested in"},
      {single, 10, "( 1 2 3 4 5 6 7 8 9 10 )", ""},
  };
  for (const held_case &c : cases) {
    reader_fixture f;
    ASSERT_NE(f.open(c.text, PREP_LANG_GNUC99), nullptr);
    f.reader()->expander.max_arg_tokens_held = c.bound;
    EXPECT_EQ(expanded_tokens(f), c.expected) << c.text << c.bound;
    EXPECT_EQ(f.messages(), c.messages) << c.text << c.bound;
  }
}

} // namespace

namespace {

// One expanded token and where its location leads through the line maps.
struct located_token {
  std::string spelling;
  std::uint32_t expansion_line; // resolved to the expansion point
  std::uint32_t spelling_line;  // resolved to where it was spelled
  std::string macro;            // the macro map holding it, or ""
};

std::vector<located_token> located_tokens(reader_fixture &f) {
  std::vector<located_token> out;
  for (int guard = 0; guard < 1000; ++guard) {
    loc_id where = 0;
    const prep_lexeme *t = prep_next_token_located(f.reader(), &where);
    if (t->kind == TK_EOF) {
      break;
    }
    if (t->kind == TK_PADDING) {
      continue;
    }
    const locmap_entry *map = nullptr;
    loc_id expansion =
        locmap_resolve(f.table(), where, LOCMAP_EXPANSION_POINT, &map);
    loc_id spelled =
        locmap_resolve(f.table(), where, LOCMAP_SPELLING_POINT, &map);
    const locmap_entry *holder = locmap_find_entry(f.table(), where);
    std::string macro;
    if (holder && locmap_entry_is_macro(holder)) {
      macro = locmap_macro_name_of_entry(holder);
    }
    out.push_back({f.describe(t).spelling,
                   locmap_source_line(f.table(), expansion),
                   locmap_source_line(f.table(), spelled), macro});
  }
  return out;
}

std::string show(const std::vector<located_token> &tokens) {
  std::string s;
  for (const located_token &t : tokens) {
    s += t.spelling + "@" + std::to_string(t.expansion_line) + "/" +
         std::to_string(t.spelling_line) +
         (t.macro.empty() ? "" : ":" + t.macro) + " ";
  }
  return s;
}

struct location_case {
  const char *name;
  unsigned level;
  const char *expected; // spelling@expansion line/spelling line[:macro map]
};

const location_case location_cases[] = {
    // Level 0: every token of an expansion is at the outermost name.
    {"level_0", 0, "x@4/4 1@4/4 +@4/4 2@4/4 y@4/4 "},
    // Level 1: one location per argument; an argument's tokens are spelled
    // where the argument was written, the body's tokens in the definition.
    {"level_1", 1, "x@4/4 1@4/1:ADD +@4/2:ADD 2@4/4:ADD y@4/4 "},
    // Level 2: one location per token.
    {"level_2", 2, "x@4/4 1@4/1:ADD +@4/2:ADD 2@4/4:ADD y@4/4 "},
};

class VirtualLocations : public ::testing::TestWithParam<location_case> {};

TEST_P(VirtualLocations, ResolveThroughTheLineMaps) {
  const location_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open("#define ONE 1\n#define ADD(a,b) a + b\n\nx ADD(ONE, 2) y\n",
                   PREP_LANG_GNUC99,
                   [&](prep_settings &s) {
                     s.virtual_loc_level = static_cast<std::uint8_t>(c.level);
                   }),
            nullptr);
  EXPECT_EQ(show(located_tokens(f)), c.expected);
  EXPECT_EQ(locmap_has_macro_maps(f.table()), c.level != 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, VirtualLocations,
                         ::testing::ValuesIn(location_cases),
                         zor_test::case_name);

// At level 2 each token of an argument has its own location, and a nested
// expansion unwinds one level at a time to the macro that produced it.
TEST(VirtualLocations, NestedExpansionsUnwindOneLevelAtATime) {
  reader_fixture f;
  ASSERT_NE(f.open("#define ONE 1\n#define ADD(a,b) a + b\nADD(ONE, 2 3)\n",
                   PREP_LANG_GNUC99),
            nullptr);
  std::vector<loc_id> locations;
  for (;;) {
    loc_id where = 0;
    const prep_lexeme *t = prep_next_token_located(f.reader(), &where);
    if (t->kind == TK_EOF) {
      break;
    }
    if (t->kind != TK_PADDING) {
      locations.push_back(where);
    }
  }
  ASSERT_EQ(locations.size(), 4u); // 1 + 2 3
  // "2" and "3" are distinct locations of ADD's map.
  EXPECT_NE(locations[2], locations[3]);
  const locmap_entry *map = locmap_find_entry(f.table(), locations[0]);
  ASSERT_NE(map, nullptr);
  EXPECT_STREQ(locmap_macro_name_of_entry(map), "ADD");
  loc_id one = locmap_unwind_one_level(f.table(), locations[0], &map);
  ASSERT_NE(map, nullptr);
  EXPECT_STREQ(locmap_macro_name_of_entry(map), "ONE");
  EXPECT_TRUE(locmap_is_macro_location(f.table(), one));
  EXPECT_EQ(locmap_source_line(f.table(),
                               locmap_resolve(f.table(), locations[3],
                                              LOCMAP_DEFINITION_POINT, &map)),
            2u);
}

// The used-macro hooks: on_used_define once per macro at its first use,
// on_macro_used at every expansion (inner ones first when they are part of
// an argument), lazy_builtin deciding for builtins.
struct hook_log {
  std::string calls;
  bool lazy = false;
};
hook_log *current_log = nullptr;

TEST(ExpansionHooks, CalledWithTheMacroNodes) {
  for (bool lazy : {false, true}) {
    reader_fixture f;
    hook_log log;
    log.lazy = lazy;
    current_log = &log;
    prep_instance *r = f.create(PREP_LANG_GNUC99);
    prep_hooks *hooks = prep_hooks_of(r);
    hooks->on_used_define = [](prep_instance *, loc_id, prep_ident *node) {
      current_log->calls += std::string("define:") +
                            reinterpret_cast<const char *>(node->text) + " ";
    };
    hooks->on_macro_used = [](prep_instance *, loc_id, prep_ident *node) {
      current_log->calls += std::string("used:") +
                            reinterpret_cast<const char *>(node->text) + " ";
    };
    hooks->lazy_builtin = [](prep_instance *, prep_ident *node) {
      current_log->calls += std::string("lazy:") +
                            reinterpret_cast<const char *>(node->text) + " ";
      return current_log->lazy;
    };
    std::string path = f.write_file("#define ONE 1\n#define ADD(a,b) a + b\n"
                                    "ADD(ONE, 2) ONE __LINE__ __LINE__ ADD\n");
    ASSERT_NE(prep_open_main_file(r, path.c_str()), nullptr);
    prep_install_builtins(r);
    EXPECT_EQ(expanded_tokens(f), "1 + 2 1 3 3 ADD");
    EXPECT_EQ(log.calls,
              std::string("define:ONE used:ONE define:ADD used:ADD used:ONE "
                          "lazy:__LINE__ ") +
                  (lazy ? "" : "define:__LINE__ "))
        << lazy;
    current_log = nullptr;
  }
}

// White space as a printer sees it through the PADDING tokens: the spacing
// of the token each PADDING stands for, and a space where two tokens would
// otherwise paste.
std::string printed(reader_fixture &f) {
  std::string out;
  const prep_lexeme *previous = nullptr;
  const prep_lexeme *source = nullptr;
  bool avoid_paste = false;
  for (int guard = 0; guard < 10000; ++guard) {
    const prep_lexeme *t = prep_next_token(f.reader());
    if (t->kind == TK_PADDING) {
      if (!source || (!(source->flags & TF_SPACE_BEFORE) && !t->value.source)) {
        source = t->value.source;
      }
      avoid_paste = true;
      continue;
    }
    if (t->kind == TK_EOF) {
      break;
    }
    bool space = (t->flags & TF_SPACE_BEFORE) != 0;
    if (avoid_paste) {
      const prep_lexeme *spacing = source ? source : t;
      space = (spacing->flags & TF_SPACE_BEFORE) ||
              (previous && prep_needs_space_between(f.reader(), previous, t));
    }
    if (space && !out.empty()) {
      out += ' ';
    }
    out += f.describe(t).spelling;
    previous = t;
    source = nullptr;
    avoid_paste = false;
  }
  return out;
}

struct spacing_case {
  const char *name;
  const char *source;
  const char *printed;
};

const spacing_case spacing_cases[] = {
    {"empty_macro_between_minuses", "#define E\n-E-\n", "- -"},
    {"argument_next_to_plus", "#define f(x) x\nf(+)+\n", "+ +"},
    {"brackets_hug_argument", "#define g(x) [x]\ng( y )\n", "[y]"},
    {"spaced_body_keeps_spaces", "#define h(x) [ x ]\nh(y)\n", "[ y ]"},
    {"name_spacing_kept", "#define A a\nx A y\n", "x a y"},
    {"paste_result_spacing", "#define cat(a,b) a##b\nx cat(1,2)y\n", "x 12 y"},
    {"object_like_without_space", "#define A -\n-A\n", "- -"},
};

class Spacing : public ::testing::TestWithParam<spacing_case> {};

TEST_P(Spacing, PaddingKeepsTokensApart) {
  const spacing_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open(c.source, PREP_LANG_GNUC99), nullptr);
  EXPECT_EQ(printed(f), c.printed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Spacing, ::testing::ValuesIn(spacing_cases),
                         zor_test::case_name);

// Warnings that depend on the settings.
struct warning_case {
  const char *name;
  unsigned lang;
  bool pedantic;
  bool traditional_warnings;
  const char *source;
  const char *messages;
};

const warning_case warning_cases[] = {
    {"empty_argument_in_c90", PREP_LANG_STDC89, true, false,
     "#define f(x) [x]\nf()\n",
     "invoking macro f argument 1: empty macro arguments are undefined in ISO "
     "C90 "
     "and ISO C++98"},
    {"empty_argument_in_c99", PREP_LANG_STDC99, true, false,
     "#define f(x) [x]\nf()\n", ""},
    {"rest_arguments_left_out", PREP_LANG_STDC99, true, false,
     "#define e(x, ...) x\ne(1)\n",
     "ISO C99 requires rest arguments to be used"},
    {"rest_arguments_not_pedantic", PREP_LANG_STDC99, false, false,
     "#define e(x, ...) x\ne(1)\n", ""},
    {"function_like_without_arguments", PREP_LANG_GNUC99, false, true,
     "#define f(x) x\nf;\n",
     "function-like macro \"f\" must be used with arguments in traditional C"},
};

class ExpansionWarnings : public ::testing::TestWithParam<warning_case> {};

TEST_P(ExpansionWarnings, GivenWhereTheSettingsAskForThem) {
  const warning_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open(c.source, c.lang,
                   [&](prep_settings &s) {
                     s.pedantic_mode = c.pedantic;
                     s.warn_trad_differences = c.traditional_warnings;
                   }),
            nullptr);
  expanded_tokens(f);
  EXPECT_EQ(f.messages(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExpansionWarnings,
                         ::testing::ValuesIn(warning_cases),
                         zor_test::case_name);

} // namespace
