// Traditional mode: logical lines scanned as text, macros replaced by text
// (parameters inside string literals too), comments dropped or kept, "#"
// lines run as directives only in column 1, invocations gathered across
// lines, the recursion limit, and the comparison of text definitions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "preprocessor/directives.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/macro.h"
#include "preprocessor/reader.h"
#include "preprocessor/tests/prep-fixture.h"
#include "preprocessor/traditional.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

std::string current_line(prep_instance *reader) {
  const prep_trad_output &o = reader->trad.trad_out;
  return std::string(reinterpret_cast<const char *>(o.start),
                     static_cast<std::size_t>(o.pos - o.start));
}

// Every logical line the reader hands out, each followed by "\n".
std::string all_lines(prep_instance *reader) {
  std::string out;
  for (int guard = 0; guard < 100000 && prep_trad_next_line(reader); ++guard) {
    out += current_line(reader);
    out += '\n';
  }
  return out;
}

enum : unsigned {
  KEEP_COMMENTS = 1,       // drop_comments clear
  KEEP_MACRO_COMMENTS = 2, // drop_macro_comments clear
  BUILTINS = 4,            // builtin macros entered
};

struct trad_case {
  const char *name;
  const char *source;
  const char *expected; // the lines, each ended by "\n"
  const char *messages; // the diagnostics joined by "|"
  unsigned lang = PREP_LANG_GNUC89;
  unsigned options = 0;
};

const trad_case trad_cases[] = {
    // Plain text and object-like macros.
    {"object_like", "#define X 1\nX + X\n", "1 + 1\n", ""},
    {"text_is_copied_exactly", "a  =\tb ;  \n", "a  =\tb ;  \n", ""},
    {"names_inside_quotes_stay", "#define X 1\n\"X\" 'X' X\n", "\"X\" 'X' 1\n",
     ""},
    {"escaped_quote_keeps_quote_open", "#define X 1\n\"a\\\"X\" X\n",
     "\"a\\\"X\" 1\n", ""},
    {"digits_before_a_name", "#define x 7\n0x x1\n", "07 x1\n", ""},
    {"macro_chain", "#define A B\n#define B 2\nA\n", "2\n", ""},
    {"splice_joins_lines", "a \\\nb\n", "a b\n", ""},
    {"definition_across_splice", "#define L a \\\n b\nL\n", "a  b\n", ""},
    // Parameters are replaced inside the definition's string literals.
    {"parameter_in_string", "#define str(x) \"x\"\nstr(hello)\n", "\"hello\"\n",
     ""},
    // A string argument has its quotes escaped; a backslash inside it is
    // doubled, also when the argument starts with its quote.
    {"string_argument_escaped", "#define str(x) \"x\"\nstr(\"a\\n\")\n",
     "\"\\\"a\\\\n\\\"\"\n", ""},
    {"string_argument_after_space", "#define str(x) \"x\"\nstr( \"a\\n\")\n",
     "\" \\\"a\\\\n\\\"\"\n", ""},
    {"escaped_quote_in_string_argument",
     "#define str(x) \"x\"\nstr(\"a\\\"b\")\n", "\"\\\"a\\\\\\\"b\\\"\"\n", ""},
    {"arguments_literal", "#define f(x,y) x-y\nf((a,b), c )\n", "(a,b)- c \n",
     ""},
    {"nested_invocations", "#define f(x) (x)\n#define g(y) f(y)+f(y)\ng(1)\n",
     "(1)+(1)\n", ""},
    {"invocation_across_frame_end",
     "#define f(x,y) x+y\n#define g f(1,\ng 2)\n", "1+ 2\n", ""},
    {"function_name_alone_stays", "#define f(x) x\nf + 1\n", "f + 1\n", ""},
    {"empty_parentheses_no_parameters", "#define g() G\ng()\n", "G\n", ""},
    // Macros across lines.
    {"name_then_paren_on_next_line", "#define f(x) [x]\nf\n(1)\n", "[1]\n", ""},
    {"newline_in_arguments_is_space", "#define f(x,y) <x|y>\nf(1,\n2)\n",
     "<1| 2>\n", ""},
    {"name_alone_at_line_end", "#define f(x) x\nf\ny\n", "f\ny\n", ""},
    // A failed invocation keeps its name, "(" and arguments.
    {"too_few_arguments_kept", "#define f(x,y) x\nf(1)\n", "f(1)\n",
     "macro \"f\" requires 2 arguments, but only 1 given"},
    {"too_many_arguments_kept", "#define f(x,y) x\nf(1,2,3)\n", "f(1,2,3)\n",
     "macro \"f\" passed 3 arguments, but takes just 2"},
    {"blank_argument_to_no_parameters", "#define g() G\ng( )\n", "g( )\n",
     "macro \"g\" passed 1 arguments, but takes just 0"},
    {"unterminated_argument_list", "#define f(x) x\nf(1,\n", "f(1,\n",
     "unterminated argument list invoking macro \"f\""},
    // Directives.
    {"indented_hash_is_text", "  #define X 1\nX\n", "  #define X 1\nX\n", ""},
    {"directive_from_expansion_not_run", "#define D #define Y 2\nD\nY\n",
     "#define Y 2\nY\n", ""},
    {"null_directive", "#\n# /* c */\nx\n", "x\n", ""},
    {"bad_macro_name_line_dropped", "#define 3 x\nrest\n", "rest\n",
     "macro names must be identifiers"},
    {"skipped_group",
     "#define Y 5\n#if 0\nX\n#define Z 1\n#else\nY\n#endif\nZ\n", "5\nZ\n", ""},
    {"if_expands_its_line", "#define Z 1\n#if Z\nyes\n#endif\n", "yes\n", ""},
    {"directive_inside_arguments_is_text",
     "#define f(x) [x]\nf(1\n#define Q 2\n)\nQ\n", "[1 #define Q 2 ]\nQ\n", ""},
    {"directive_ends_wait_for_paren", "#define f(x) [x]\nf\n#define Q 2\n(Q)\n",
     "f\n(2)\n", ""},
    {"asm_unknown_hash_line_is_text",
     "# not a directive\n#define A 1\nA\n# 12 x\n",
     "# not a directive\n1\n# 12 x\n", "", PREP_LANG_ASM},
    // Comments.
    {"comment_dropped_joins", "a/**/b\n", "ab\n", ""},
    {"comment_kept", "a/* c */b\n", "a/* c */b\n", "", PREP_LANG_GNUC89,
     KEEP_COMMENTS},
    {"multiline_comment_dropped", "x /* 1\n2 */ y\nz\n", "x  y\nz\n", ""},
    {"multiline_comment_kept", "x /* 1\n2 */ y\nz\n", "x /* 1\n2 */ y\nz\n", "",
     PREP_LANG_GNUC89, KEEP_COMMENTS},
    {"unterminated_comment_closed", "x /* abc\n", "x /* abc*/\n",
     "unterminated comment", PREP_LANG_GNUC89, KEEP_COMMENTS},
    {"comment_in_definition_dropped", "#define C a/**/b\nC\n", "ab\n", ""},
    {"comment_in_definition_kept", "#define C a/**/b\nC\n", "a/**/b\n", "",
     PREP_LANG_GNUC89, KEEP_COMMENTS | KEEP_MACRO_COMMENTS},
    // The definition keeps it; the rescanned expansion is ordinary text.
    {"comment_in_definition_dropped_on_output", "#define C a/**/b\nC\n", "ab\n",
     "", PREP_LANG_GNUC89, KEEP_MACRO_COMMENTS},
    {"comment_in_directive_is_space", "#define Z 1\n#if/**/Z\nyes\n#endif\n",
     "yes\n", ""},
    {"comment_between_name_and_paren", "#define f(x) [x]\nf /* c */ (2)\n",
     "[2]\n", ""},
    // Recursion.
    {"object_recursion_reported_once", "#define X X\nX\n", "X\n",
     "detected recursion whilst expanding macro \"X\""},
    {"mutual_recursion", "#define A B\n#define B A\nA\n", "A\n",
     "detected recursion whilst expanding macro \"A\""},
    // Parameter lists.
    {"parameter_list_trailing_comma", "#define f(x,) y\nf\n", "f\n",
     "syntax error in macro parameter list"},
    {"parameter_list_missing_comma", "#define f(x y) y\nf\n", "f\n",
     "syntax error in macro parameter list"},
    {"parameter_list_duplicate", "#define f(x,x) y\nf\n", "f\n",
     "duplicate macro parameter \"x\"|syntax error in macro parameter list"},
    {"parameter_list_empty", "#define f( ) E\nf()\n", "E\n", ""},
    // Builtins.
    {"line_builtin", "a __LINE__\n\nb __LINE__\n", "a 1\n\nb 3\n", "",
     PREP_LANG_GNUC89, BUILTINS},
    // Redefinitions.
    {"redefinition_white_space_only", "#define A a  b\n#define A a\t b\nA\n",
     "a\t b\n", ""},
    {"redefinition_parameters_white_space",
     "#define F(x) x  +1\n#define F(x) x +1\nF(2)\n", "2 +1\n", ""},
    {"redefinition_inside_string", "#define S \"a  b\"\n#define S \"a b\"\n",
     "", "\"S\" redefined|this is the location of the previous definition"},
    {"redefinition_parameter_renamed", "#define F(x) x\n#define F(y) y\n", "",
     "\"F\" redefined|this is the location of the previous definition"},
    {"redefinition_parameter_moved", "#define F(x,y) x y\n#define F(x,y) y x\n",
     "", "\"F\" redefined|this is the location of the previous definition"},
};

class Traditional : public ::testing::TestWithParam<trad_case> {};

TEST_P(Traditional, Lines) {
  const trad_case &c = GetParam();
  reader_fixture f;
  prep_instance *reader = f.open(c.source, c.lang, [&](prep_settings &s) {
    s.traditional_mode = 1;
    s.drop_comments = (c.options & KEEP_COMMENTS) == 0;
    s.drop_macro_comments = (c.options & KEEP_MACRO_COMMENTS) == 0;
  });
  ASSERT_NE(reader, nullptr);
  if (c.options & BUILTINS) {
    prep_install_builtins(reader);
  }
  EXPECT_EQ(all_lines(reader), c.expected);
  EXPECT_EQ(f.messages(), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Cases, Traditional, ::testing::ValuesIn(trad_cases),
                         zor_test::case_name);

// The scanner states of an #if line: "defined NAME", "defined(NAME)" and
// "#predicate(answer)" keep their names from expansion; others expand.
TEST(TraditionalScan, IfExpressionStates) {
  reader_fixture f;
  prep_instance *reader =
      f.open("#define Z 0\n#define p 1\ndefined Z Z defined( Z ) #p(Z) Z # p\n",
             0, [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(all_lines(reader), "defined 0 0 defined( 0 ) #1(0) 0 # 1\n");
  reader_fixture g;
  reader =
      g.open("#define Z 0\n#define p 1\ndefined Z Z defined( Z ) #p(Z) Z # p\n",
             0, [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(prep_fresh_line(reader));
    prep_trad_scan_line(reader);
  }
  ASSERT_TRUE(prep_fresh_line(reader));
  reader->directives.parsing_if_expr = 1;
  reader->input.lexing_directive = 1;
  prep_trad_scan_line(reader);
  reader->directives.parsing_if_expr = 0;
  reader->input.lexing_directive = 0;
  EXPECT_EQ(current_line(reader), "defined Z 0 defined( Z ) #p(Z) 0 # p");
  EXPECT_EQ(g.messages(), "");
}

// A function-like macro that invokes itself is expanded to the depth limit,
// then reported once and left as text.
TEST(TraditionalScan, RecursionDepthLimit) {
  reader_fixture f;
  prep_instance *reader =
      f.open("#define f(x) x f(x)\nf(a)\n", 0,
             [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  std::string expected;
  for (std::uint32_t i = 0; i <= PREP_TRAD_RECURSION_DEPTH; ++i) {
    expected += "a ";
  }
  expected += "f(a)\n";
  EXPECT_EQ(all_lines(reader), expected);
  EXPECT_EQ(f.messages(), "detected recursion whilst expanding macro \"f\"");
}

// A macro that invokes itself twice would double its expansion at every
// level up to the depth limit; the per-line budget of re-entries stops it
// early, with errors and a bounded output.
TEST(TraditionalScan, BranchingRecursionIsBounded) {
  reader_fixture f;
  prep_instance *reader =
      f.open("#define f(x) f(x) f(x) f(x)\nf(1)\nend\n", 0,
             [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(prep_trad_next_line(reader));
  std::string line = current_line(reader);
  ASSERT_TRUE(prep_trad_next_line(reader));
  EXPECT_EQ(current_line(reader), "end");
  auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
  EXPECT_LT(seconds.count(), 5.0);
  EXPECT_LT(line.size(), 1000000u);
  EXPECT_NE(line.find("f(1)"), std::string::npos);
  ASSERT_FALSE(f.diagnostics.empty());
  EXPECT_LT(f.diagnostics.size(), 100000u);
  EXPECT_EQ(f.diagnostics[0].message,
            "detected recursion whilst expanding macro \"f\"");
}

// Arguments that double at every level of recursion would reach gigabytes
// within the depth limit; the line's expansion limit stops them.
TEST(TraditionalScan, GrowingArgumentsAreBounded) {
  reader_fixture f;
  prep_instance *reader =
      f.open("#define f(x) f((x)x x)\nf(a)\nend\n", 0,
             [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(prep_trad_next_line(reader));
  EXPECT_LT(current_line(reader).size(), 2 * PREP_TRAD_LINE_EXPANSION_LIMIT);
  ASSERT_TRUE(prep_trad_next_line(reader));
  EXPECT_EQ(current_line(reader), "end");
  EXPECT_EQ(f.messages(),
            "expanding macro \"f\" would make the line longer than " +
                std::to_string(PREP_TRAD_LINE_EXPANSION_LIMIT) + " bytes");
}

// A directive reads the scanned line from an overlay: what the scan left
// unchanged there (a comment inside a header name) must not bring the
// file's line notes into play.
TEST(TraditionalScan, OverlayWithCommentInHeaderName) {
  reader_fixture f;
  prep_instance *reader =
      f.open("#include <x /* y\nnext\n", 0,
             [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(all_lines(reader), "next\n");
  EXPECT_FALSE(f.diagnostics.empty());
}

// A long line of expansions grows the output buffer as it goes.
TEST(TraditionalScan, LongLineGrowsOutput) {
  std::string source = "#define X abcdefghij\n";
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    source += "X ";
    expected += "abcdefghij ";
  }
  source += "\n";
  reader_fixture f;
  prep_instance *reader =
      f.open(source, 0, [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(all_lines(reader), expected + "\n");
}

// An included file is read line by line; its definitions hold afterwards.
TEST(TraditionalScan, IncludedFile) {
  reader_fixture f;
  std::string header = f.write_file("#define I 5\ninside I\n");
  prep_instance *reader =
      f.open("#include \"" + header + "\"\nI\n", 0,
             [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(all_lines(reader), "inside 5\n5\n");
  EXPECT_EQ(f.messages(), "");
}

// Directives given as text (predefined macros, the directive API) run in
// this mode too, with their own buffer.
TEST(TraditionalScan, DirectivesFromText) {
  reader_fixture f;
  prep_instance *reader =
      f.open("#define X x\n__STDC_HOSTED__ __STDC__ X\nX\n", 0,
             [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  prep_define_standard_macros(reader, true);
  ASSERT_TRUE(prep_trad_next_line(reader));
  EXPECT_EQ(current_line(reader), "1 __STDC__ x");
  prep_run_directive_text(reader, PREP_DIRECTIVE_UNDEF, "X", 1);
  ASSERT_TRUE(prep_trad_next_line(reader));
  EXPECT_EQ(current_line(reader), "X");
  EXPECT_FALSE(prep_trad_next_line(reader));
  EXPECT_EQ(f.messages(), "");
}

// Reading a file silently runs its directives line by line.
TEST(TraditionalScan, SilentScanRunsDirectives) {
  reader_fixture f;
  prep_instance *reader =
      f.open("a\n#define X 1\n#if X\n#define Y 2\n#endif\nb\n", 0,
             [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  prep_scan_silently(reader);
  EXPECT_TRUE(prep_is_defined(reader, "X", 1));
  EXPECT_TRUE(prep_is_defined(reader, "Y", 1));
  EXPECT_FALSE(prep_trad_next_line(reader));
  EXPECT_EQ(f.messages(), "");
}

// Definitions spelled back: parameters by name, text as written.
TEST(TraditionalScan, DefinitionSpelling) {
  reader_fixture f;
  prep_instance *reader =
      f.open("#define F(a,b) a + \"b\" - a\n#define O  x  y \n#define E(a) \n",
             0, [](prep_settings &s) { s.traditional_mode = 1; });
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(all_lines(reader), "");
  auto spelled = [&](const char *name) {
    prep_ident *node = prep_intern(reader, name, std::strlen(name));
    const unsigned char *text = cpp_macro_definition(reader, node);
    return text ? std::string(reinterpret_cast<const char *>(text)) : "<none>";
  };
  EXPECT_EQ(spelled("F"), "F(a,b) a + \"b\" - a");
  EXPECT_EQ(spelled("O"), "O x  y");
  EXPECT_EQ(spelled("E"), "E(a) ");
}

} // namespace
