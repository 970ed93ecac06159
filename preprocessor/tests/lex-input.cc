// Tests of the lexer input: line cleaning, line notes and comments.
#include "preprocessor/lex-input.h"

#include <gtest/gtest.h>

#include "tests/support/names.h"

#include <string>

#include "preprocessor/directives.h"
#include "preprocessor/tests/prep-fixture.h"

namespace {

using prep_test::reader_fixture;

// Tests how raw source text becomes lines and tokens. Each test opens a text in a reader_fixture,
// adjusting prep_settings through a callback where needed, then drains it with lex_all() or
// summary(). The diagnostics that this leaves in the fixture are checked afterwards, so lexing has
// to come before those checks. Two tables drive the parameterised suites for token positions and
// trigraph warnings, and the single tests cover other notes, comments, and buffers with special
// handling.
struct clean_case {
  const char *name;
  const char *input;
  bool trigraphs;
  // Tokens as "spelling@line:column" joined by spaces.
  const char *expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// clean_case. Without it a failure would print the raw bytes of the struct.
void PrintTo(const clean_case &c, std::ostream *os) { *os << c.name; }

class PrepClean : public testing::TestWithParam<clean_case> {};

TEST_P(PrepClean, TokensAndPositions) {
  const clean_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(
      f.open(c.input, 0,
             [&](prep_settings &s) { s.replace_trigraphs = c.trigraphs; }),
      nullptr);
  std::string got;
  for (const auto &t : f.lex_all()) {
    // The end token is left out, so the expected strings list only tokens that come from the text.
    if (t.kind == "EOF")
      break;
    if (!got.empty())
      got += ' ';
    got += t.spelling + "@" + std::to_string(t.line) + ":" +
           std::to_string(t.column);
  }
  EXPECT_EQ(got, c.expected);
}

const clean_case clean_cases[] = {
    {"LineFeed", "a\nb\n", false, "a@1:1 b@2:1"},
    {"CarriageReturnLineFeed", "a\r\nb\r\nc", false, "a@1:1 b@2:1 c@3:1"},
    {"LoneCarriageReturn", "a\rb\rc\r", false, "a@1:1 b@2:1 c@3:1"},
    {"MixedLineEnds", "a\r\n\rb\n\r\nc", false, "a@1:1 b@3:1 c@5:1"},
    {"NoFinalNewline", "a b", false, "a@1:1 b@1:3"},
    {"Splice", "ab\\\ncd e\n", false, "abcd@1:1 e@2:4"},
    {"SpliceCrLf", "ab\\\r\ncd e\r\n", false, "abcd@1:1 e@2:4"},
    {"SpliceWithSpaces", "ab\\  \t\ncd\n", false, "abcd@1:1"},
    {"TwoSplices", "a\\\nb\\\nc d\n", false, "abc@1:1 d@3:3"},
    {"SpliceInString", "\"a\\\nb\" x\n", false, "\"ab\"@1:1 x@2:4"},
    // Columns count in the cleaned line: each replaced trigraph is one byte
    // there.
    {"TrigraphsReplaced", "a ?\?=x ?\?( ?\?) ?\?< ?\?> ?\?' ?\?! ?\?-\n", true,
     "a@1:1 #@1:3 x@1:4 [@1:6 ]@1:8 {@1:10 }@1:12 ^@1:14 |@1:16 ~@1:18"},
    {"TrigraphsKept", "?\?=x\n", false, "?@1:1 ?@1:2 =@1:3 x@1:4"},
    {"TrigraphBackslashSplices", "a?\?/\nb c\n", true, "ab@1:1 c@2:3"},
    {"QuestionMarksAlone", "a ? b ?? c ??\?= d\n", true,
     "a@1:1 ?@1:3 b@1:5 ?@1:7 ?@1:8 c@1:10 ?@1:12 #@1:13 d@1:15"},
    {"BackslashNotAtEnd", "a \\ b\n", false, "a@1:1 \\@1:3 b@1:5"},
    {"BlockCommentAcrossLines", "a /* x\ny\n*/ b\nc\n", false,
     "a@1:1 b@3:4 c@4:1"},
    {"LineCommentSpliced", "a // x\\\ny\nb\n", false, "a@1:1 b@3:1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrepClean, testing::ValuesIn(clean_cases),
                         zor_test::case_name);

TEST(PrepNotes, BackslashSpaceNewlineWarnsOutsideComments) {
  reader_fixture f;
  // The same backslash, space and newline occurs twice, first in code and then inside a block
  // comment. Only the first may be reported.
  ASSERT_NE(f.open("ab\\ \ncd\n/* x\\ \ny */\n"), nullptr);
  f.lex_all();
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].message,
            "backslash and newline separated by space");
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_WARNING);
  // Column 3 is the backslash itself, just after "ab".
  EXPECT_EQ(f.diagnostics[0].column, 3u);
}

TEST(PrepNotes, BackslashNewlineAtEndOfFile) {
  reader_fixture f;
  ASSERT_NE(f.open("a\\\n"), nullptr);
  auto tokens = f.lex_all();
  // The two tokens are the name and the end of file; the dangling splice yields no token.
  EXPECT_EQ(tokens.size(), 2u);
  EXPECT_EQ(f.messages(), "backslash-newline at end of file");
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_PEDWARN);
}

struct trigraph_warning_case {
  const char *name;
  const char *input;
  bool replace;
  const char *expected;
};

void PrintTo(const trigraph_warning_case &c, std::ostream *os) {
  *os << c.name;
}

class PrepTrigraphWarnings
    : public testing::TestWithParam<trigraph_warning_case> {};

TEST_P(PrepTrigraphWarnings, Messages) {
  const trigraph_warning_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open(c.input, 0,
                   [&](prep_settings &s) {
                     s.replace_trigraphs = c.replace;
                     // Set explicitly because the default depends on the language, as
                     // TrigraphWarningSettingDefaultsByReplacement shows.
                     s.warn_trigraph_use = 1;
                   }),
            nullptr);
  f.lex_all();
  EXPECT_EQ(f.messages(), c.expected);
  // The loop has nothing to check in the rows that expect no message.
  for (const auto &d : f.diagnostics)
    EXPECT_EQ(d.reason, PREP_DR_TRIGRAPHS);
}

const trigraph_warning_case trigraph_warning_cases[] = {
    {"Ignored", "?\?=\n", false,
     "trigraph ?\?= ignored, use -trigraphs to enable"},
    {"Converted", "?\?=\n", true, "trigraph ?\?= converted to #"},
    {"IgnoredInComment", "/* ?\?= */\n", false, ""},
    {"ConvertedInComment", "/* ?\?= */\n", true, ""},
    {"SpliceInCommentConverted", "// a ?\?/\nb\n", true,
     "trigraph ?\?/ converted to \\"},
    {"SpliceInCommentIgnored", "// a ?\?/ \nb\n", false,
     "trigraph ?\?/ ignored, use -trigraphs to enable"},
    {"BackslashNotAtLineEndInComment", "/* ?\?/ x */\n", true, ""},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrepTrigraphWarnings,
                         testing::ValuesIn(trigraph_warning_cases),
                         zor_test::case_name);

TEST(PrepNotes, TrigraphWarningSettingDefaultsByReplacement) {
  reader_fixture on;
  on.create(PREP_LANG_STDC99); // strict: trigraphs replaced
  // Creating the reader is enough to settle the default; no text is opened.
  EXPECT_EQ(prep_settings_of(on.reader())->warn_trigraph_use, 0);
  reader_fixture off;
  off.create(PREP_LANG_GNUC99);
  EXPECT_EQ(prep_settings_of(off.reader())->warn_trigraph_use, 1);
}

TEST(PrepComments, UnterminatedComment) {
  reader_fixture f;
  ASSERT_NE(f.open("a /* open\nstill\n"), nullptr);
  auto tokens = f.lex_all();
  // The open comment runs over both lines to the end of the file and gives no token, leaving the
  // name and EOF.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(f.messages(), "unterminated comment");
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_ERROR);
}

TEST(PrepComments, NestedOpenerWarnsOnlyWhenAsked) {
  reader_fixture quiet;
  ASSERT_NE(quiet.open("/* a /* b */ c\n"), nullptr);
  quiet.lex_all();
  EXPECT_TRUE(quiet.diagnostics.empty());
  reader_fixture f;
  ASSERT_NE(f.open("/* a /* b */ c /*/ */\n", 0,
                   [](prep_settings &s) { s.warn_nested_comments = 1; }),
            nullptr);
  f.lex_all();
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].message, "\"/*\" within comment");
  EXPECT_EQ(f.diagnostics[0].reason, PREP_DR_COMMENTS);
  EXPECT_EQ(f.diagnostics[0].column, 6u);
}

TEST(PrepComments, MultiLineLineComment) {
  reader_fixture f;
  ASSERT_NE(f.open("// a\\\nb\nc\n", 0,
                   [](prep_settings &s) { s.warn_nested_comments = 1; }),
            nullptr);
  // The splice pulls b into the comment, so only c is left. The setting that reports nested
  // openers also enables this warning.
  EXPECT_EQ(f.summary(), "NAME:c");
  EXPECT_EQ(f.messages(), "multi-line comment");
}

TEST(PrepComments, SlashCommentInPedanticC90IsReportedOncePerFile) {
  reader_fixture f;
  ASSERT_NE(f.open("a // x\nb // y\n", PREP_LANG_GNUC89,
                   [](prep_settings &s) { s.pedantic_mode = 1; }),
            nullptr);
  // Both comments are skipped as usual, but only the first is reported; the second message is the
  // follow-up to that one report.
  EXPECT_EQ(f.summary(), "NAME:a NAME:b");
  EXPECT_EQ(f.messages(),
            "C++ style comments are not allowed in ISO C90|(this will be "
            "reported only once per input file)");
}

TEST(PrepComments, SlashCommentInASystemHeaderOfIsoC90) {
  reader_fixture f;
  ASSERT_NE(f.open("a // x\n", PREP_LANG_STDC89), nullptr);
  // This must be set after open(), when the buffer exists, and before the first token is read,
  // since it affects how "//" is treated in strict C90.
  f.reader()->input.buffer->system_level = 1;
  EXPECT_EQ(f.summary(), "NAME:a");
}

TEST(PrepComments, SavedCommentArrayDoubles) {
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "/* c" + std::to_string(i) + " */\n";
  reader_fixture f;
  // Comments are saved here because they are not dropped.
  ASSERT_NE(f.open(text, 0, [](prep_settings &s) { s.drop_comments = 0; }),
            nullptr);
  f.lex_all();
  prep_saved_comments saved = prep_saved_comments_of(f.reader());
  EXPECT_EQ(saved.count, 300u);
  // The array holds 256 entries at first, as CommentTokensWhenKept shows, so 300 comments force
  // one doubling to 512. The last entry is then read to check that storing continued after the
  // growth.
  EXPECT_EQ(saved.capacity, 512u);
  EXPECT_STREQ(saved.comments[299].text, "/* c299 */");
}

TEST(PrepBuffers, PreprocessedTextIsNotCleaned) {
  reader_fixture f;
  ASSERT_NE(f.open("a\\\nb ?\?= c\r\nd\n", 0,
                   [](prep_settings &s) {
                     // Trigraph replacement is switched on as well, to show that preprocessed
                     // input overrides it. The backslash and both question marks come out as
                     // tokens, yet CR LF still ends a line.
                     s.input_preprocessed = 1;
                     s.replace_trigraphs = 1;
                   }),
            nullptr);
  EXPECT_EQ(f.summary(), "NAME:a OTHER:\\ NAME:b ?:? ?:? =:= NAME:c NAME:d");
  // Macro expansion is off too, because preprocessed text has already been expanded.
  EXPECT_EQ(f.reader()->expander.expansion_off, 1);
}

TEST(PrepBuffers, FreshLineStopsAtAStopAtEndBuffer) {
  reader_fixture f;
  ASSERT_NE(f.open("outer\n"), nullptr);
  static unsigned char text[] = "inner\n";
  // The length 5 covers "inner" without its line feed. The new buffer goes on top of the outer
  // one, so it is read first.
  prep_input_buffer *b = prep_stack_buffer(f.reader(), text, 5, true);
  b->flags |= PREP_BUF_STOP_AT_END;
  // The flag makes the end of the stacked text end the first summary() instead of letting it run
  // on into the outer buffer. The second call then resumes there.
  EXPECT_EQ(f.summary(), "NAME:inner");
  EXPECT_EQ(f.summary(), "NAME:outer");
}
} // namespace
