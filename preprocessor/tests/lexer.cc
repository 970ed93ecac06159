// Tests of the lexer: its tokens, diagnostics and token runs, and the
// tokens and positions of whole files against clang-14's token dumps (at
// the end).
#include "preprocessor/lexer.h"

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "preprocessor/chunks.h"
#include "preprocessor/macro.h"
#include "preprocessor/reader.h"
#include "preprocessor/tests/prep-fixture.h"

namespace {

using prep_test::reader_fixture;

struct scan_case {
  const char *name;
  unsigned lang;
  const char *input;
  const char *expected; // KIND:spelling joined by spaces
};

void PrintTo(const scan_case &c, std::ostream *os) { *os << c.name; }

class PrepScan : public testing::TestWithParam<scan_case> {};

TEST_P(PrepScan, TokensAndSpellings) {
  const scan_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open(c.input, c.lang), nullptr);
  EXPECT_EQ(f.summary(), c.expected) << "input: " << c.input;
}

const scan_case scan_cases[] = {
    {"GreedyPlus", 0, "a+++b\n", "NAME:a ++:++ +:+ NAME:b"},
    {"Operators", 0, "!= >>= <<= ... -> ## %= ^= |= || && -- ~ ? , ; @\n",
     "!=:!= >>=:>>= <<=:<<= ...:... ->:-> ##:## %=:%= ^=:^= |=:|= ||:|| &&:&& "
     "--:-- ~:~ ?:? ,:, ;:; @:@"},
    {"CxxOnlyOperators", 7, "a::b ->* .* x\n",
     "NAME:a ::::: NAME:b ->*:->* .*:.* NAME:x"},
    {"CxxOperatorsInC", 0, "a::b ->* .*\n",
     "NAME:a ::: ::: NAME:b ->:-> *:* .:. *:*"},
    {"DigraphPaste", 0, "%:%:\n", "##:%:%:"},
    {"DigraphsOffInIsoC90", 3, "%:%:\n", "%:% ::: %:% :::"},
    {"AllDigraphs", 1, "<: :> <% %> %:\n", "[:<: ]::> {:<% }:%> #:%:"},
    {"Cxx11LessScope", 10, "<::x\n", "<:< ::::: NAME:x"},
    {"Cxx11LessScopeColon", 10, "<:::\n", "[:<: :::::"},
    {"Cxx11LessScopeGreater", 10, "<::>\n", "[:<: ]::>"},
    {"Cxx98LessScope", 8, "<::x\n", "[:<: ::: NAME:x"},
    {"Numbers", 1, "1.5e+3 0x1p-2 .5 1.2.3 08ab\n",
     "NUMBER:1.5e+3 NUMBER:0x1p-2 NUMBER:.5 NUMBER:1.2.3 NUMBER:08ab"},
    {"HexExponentSignNeedsExtNumbers", 3, "0x1p-2\n",
     "NUMBER:0x1p -:- NUMBER:2"},
    {"DotNotNumber", 0, "a.b\n", "NAME:a .:. NAME:b"},
    {"DollarIdentifier", 0, "x$y $z\n", "NAME:x$y NAME:$z"},
    {"StringsOfEveryPrefix", 9,
     "\"a\" L\"b\" u\"c\" U\"d\" u8\"e\" 'f' L'g' u'h' U'i'\n",
     "STRING:\"a\" WSTRING:L\"b\" STRING16:u\"c\" STRING32:U\"d\" "
     "UTF8STRING:u8\"e\" CHAR:'f' WCHAR:L'g' CHAR16:u'h' CHAR32:U'i'"},
    {"PrefixesAreNamesInC90", 0, "u\"c\" U'd' u8\"e\" L\"f\"\n",
     "NAME:u STRING:\"c\" NAME:U CHAR:'d' NAME:u8 STRING:\"e\" WSTRING:L\"f\""},
    {"EscapedQuote", 0, "\"a\\\"b\" '\\''\n", "STRING:\"a\\\"b\" CHAR:'\\''"},
    {"UnterminatedChar", 0, "'abc\nx\n", "OTHER:'abc NAME:x"},
    {"RawString", 9, "R\"x(abc)x\"\n", "STRING:R\"x(abc)x\""},
    {"RawStringPrefixes", 9, "LR\"(a)\" u8R\"(b)\" uR\"(c)\" UR\"(d)\"\n",
     "WSTRING:LR\"(a)\" UTF8STRING:u8R\"(b)\" STRING16:uR\"(c)\" "
     "STRING32:UR\"(d)\""},
    {"RawStringFalseClose", 9, "R\"ab()a)b)ab\"\n", "STRING:R\"ab()a)b)ab\""},
    {"RawStringIsANameInC", 1, "R\"x(a)x\"\n", "NAME:R STRING:\"x(a)x\""},
    {"RawDelimiterTooLong", 9, "R\"12345678901234567(a)12345678901234567\"\n",
     "OTHER:R STRING:\"12345678901234567(a)12345678901234567\""},
    {"RawDelimiterBadChar", 9, "R\"a b(x)a b\"\n",
     "OTHER:R STRING:\"a b(x)a b\""},
    {"UserDefinedSuffixes", 9, "\"a\"_x 'b's \"c\"sv\n",
     "STRING_USERDEF:\"a\"_x CHAR_USERDEF:'b's STRING_USERDEF:\"c\"sv"},
    {"LetterSuffixIsNotConsumed", 9, "\"a\"x\n", "STRING:\"a\" NAME:x"},
    {"SuffixesOffInCxx98", 7, "\"a\"_x\n", "STRING:\"a\" NAME:_x"},
    {"OtherBytes", 0, "`\x01\x7f\xc3\n",
     "OTHER:` OTHER:\x01 OTHER:\x7f OTHER:\xc3"},
    {"BackslashIsOther", 0, "\\ x\n", "OTHER:\\ NAME:x"},
    {"Comments", 0, "a/*x*/b//c\nd\n", "NAME:a NAME:b NAME:d"},
    {"CommentOpenerSlash", 0, "a/*/ still */b\n", "NAME:a NAME:b"},
    {"SlashCommentOffInIsoC90", 3, "a//b\n", "NAME:a /:/ /:/ NAME:b"},
    {"DivideAssign", 0, "a/=b/c\n", "NAME:a /=:/= NAME:b /:/ NAME:c"},
    {"AssemblerQuote", 11, "'abc\n", "OTHER:'abc"},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrepScan, testing::ValuesIn(scan_cases),
                         zor_test::case_name);

TEST(PrepScanDetails, NulInWhiteSpaceIsReportedOnce) {
  reader_fixture f;
  ASSERT_NE(f.open(std::string("a \0\0 b\n", 7)), nullptr);
  EXPECT_EQ(f.summary(), "NAME:a NAME:b");
  EXPECT_EQ(f.messages(), "null character(s) ignored");
}

TEST(PrepScanDetails, NulInLiteralIsPreservedWithAWarning) {
  reader_fixture f;
  ASSERT_NE(f.open(std::string("\"a\0b\"\n", 6)), nullptr);
  auto tokens = f.lex_all();
  ASSERT_EQ(tokens[0].kind, "STRING");
  EXPECT_EQ(tokens[0].spelling, std::string("\"a\0b\"", 5));
  EXPECT_EQ(f.messages(), "null character(s) preserved in literal");
}

TEST(PrepScanDetails, UnterminatedQuoteWarnsExceptInAssembler) {
  reader_fixture c;
  ASSERT_NE(c.open("'abc\n"), nullptr);
  c.lex_all();
  ASSERT_EQ(c.diagnostics.size(), 1u);
  EXPECT_EQ(c.diagnostics[0].message, "missing terminating ' character");
  EXPECT_EQ(c.diagnostics[0].level, PREP_DL_PEDWARN);
  reader_fixture a;
  ASSERT_NE(a.open("'abc\n", PREP_LANG_ASM), nullptr);
  a.lex_all();
  EXPECT_TRUE(a.diagnostics.empty());
}

TEST(PrepScanDetails, DollarWarningIsGivenOncePerReader) {
  reader_fixture f;
  ASSERT_NE(f.open("x$y a$b\n"), nullptr);
  f.lex_all();
  EXPECT_EQ(f.messages(), "'$' in identifier or number");
  reader_fixture off;
  ASSERT_NE(off.open("x$y\n", 0, [](prep_settings &s) { s.dollar_idents = 0; }),
            nullptr);
  EXPECT_EQ(off.summary(), "NAME:x OTHER:$ NAME:y");
}

TEST(PrepScanDetails, RawDelimiterErrors) {
  reader_fixture f;
  ASSERT_NE(f.open("R\"a b(x)a b\" R\"12345678901234567(", 9), nullptr);
  f.lex_all();
  ASSERT_GE(f.diagnostics.size(), 2u);
  EXPECT_EQ(f.diagnostics[0].message,
            "invalid character ' ' in raw string delimiter");
  EXPECT_EQ(f.diagnostics[0].column, 4u);
  EXPECT_EQ(f.diagnostics[1].message,
            "raw string delimiter longer than 16 characters");
}

TEST(PrepScanDetails, RawStringKeepsSplicesAndTrigraphsAsWritten) {
  reader_fixture f;
  const char *text = "R\"x(a\\\nb?\?/\nc?\?)d\\ \ne)x\" z\n";
  ASSERT_NE(f.open(text, 10, [](prep_settings &s) { s.replace_trigraphs = 1; }),
            nullptr);
  auto tokens = f.lex_all();
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0].kind, "STRING");
  EXPECT_EQ(tokens[0].spelling, "R\"x(a\\\nb?\?/\nc?\?)d\\ \ne)x\"");
  EXPECT_EQ(tokens[1].spelling, "z");
  EXPECT_EQ(tokens[1].line, 4);
  EXPECT_EQ(tokens[1].column, 6);
  // Trigraphs inside the raw string are not reported.
  for (const auto &d : f.diagnostics)
    EXPECT_EQ(std::string(d.message).find("trigraph"), std::string::npos);
}

TEST(PrepScanDetails, RawStringAcrossPhysicalLines) {
  reader_fixture f;
  ASSERT_NE(f.open("a R\"(one\ntwo)\" b\nc\n", 9), nullptr);
  auto tokens = f.lex_all();
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[1].spelling, "R\"(one\ntwo)\"");
  EXPECT_EQ(tokens[1].line, 1);
  EXPECT_EQ(tokens[1].column, 3);
  EXPECT_EQ(tokens[2].spelling, "b");
  EXPECT_EQ(tokens[2].line, 2);
  EXPECT_EQ(tokens[2].column, 7);
  EXPECT_EQ(tokens[3].line, 3);
}

TEST(PrepScanDetails, RawStringClosedByARestoredTrigraph) {
  reader_fixture f;
  ASSERT_NE(f.open("R\"(a?\?)\" b\n", 9,
                   [](prep_settings &s) { s.replace_trigraphs = 1; }),
            nullptr);
  EXPECT_EQ(f.summary(), "STRING:R\"(a?\?)\" NAME:b");
}

TEST(PrepScanDetails, UnterminatedRawStringAtEndOfFile) {
  reader_fixture f;
  ASSERT_NE(f.open("x R\"(abc\ndef\n", 9), nullptr);
  auto tokens = f.lex_all();
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[1].kind, "EOF");
  EXPECT_TRUE(tokens[1].flags & TF_LINE_START);
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].message, "unterminated raw string");
  int line, column;
  f.position(f.diagnostics[0].location, &line, &column);
  EXPECT_EQ(line, 1);
  EXPECT_EQ(column, 3);
}

TEST(PrepScanDetails, UnterminatedRawStringInADirective) {
  reader_fixture f;
  ASSERT_NE(f.open("x R\"(abc\nx\n", 9), nullptr);
  prep_scan_token(f.reader());
  f.reader()->input.lexing_directive = 1;
  const prep_lexeme *t = prep_scan_token(f.reader());
  EXPECT_EQ(t->kind, TK_OTHER);
  EXPECT_EQ(f.describe(t).spelling, "R\"(abc");
  EXPECT_EQ(f.messages(), "unterminated raw string");
  EXPECT_EQ(prep_scan_token(f.reader())->kind, TK_EOF);
}

TEST(PrepScanDetails, LiteralSuffixWarning) {
  reader_fixture f;
  ASSERT_NE(f.open("\"a\"x\n", 9), nullptr);
  f.lex_all();
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].reason, PREP_DR_LITERAL_SUFFIX);
  EXPECT_EQ(f.diagnostics[0].message,
            "invalid suffix on literal; C++11 requires a space between "
            "literal and identifier");
  reader_fixture quiet;
  ASSERT_NE(quiet.open("\"a\"x\n", 9,
                       [](prep_settings &s) { s.warn_suffix_spacing = 0; }),
            nullptr);
  quiet.lex_all();
  EXPECT_TRUE(quiet.diagnostics.empty());
}

TEST(PrepScanDetails, HeaderNames) {
  reader_fixture f;
  ASSERT_NE(f.open("<a\\b.h> <unterminated\n"), nullptr);
  f.reader()->input.expect_angle_header = 1;
  EXPECT_EQ(f.summary(), "HEADER_NAME:<a\\b.h> <:< NAME:unterminated");
}

TEST(PrepScanDetails, NamedOperatorsInCxx) {
  reader_fixture f;
  ASSERT_NE(f.open("a and b not_eq c compl d\n", PREP_LANG_GNUCXX), nullptr);
  auto tokens = f.lex_all();
  ASSERT_EQ(tokens.size(), 8u);
  EXPECT_EQ(tokens[1].kind, "&&");
  EXPECT_EQ(tokens[1].spelling, "and");
  EXPECT_TRUE(tokens[1].flags & TF_NAMED_OP);
  EXPECT_EQ(tokens[3].kind, "!=");
  EXPECT_EQ(tokens[5].kind, "~");
  EXPECT_TRUE(f.diagnostics.empty());
}

TEST(PrepScanDetails, NamedOperatorsAreNamesInCAndWarnWhenAsked) {
  reader_fixture c;
  ASSERT_NE(c.open("a and b\n", PREP_LANG_GNUC99), nullptr);
  EXPECT_EQ(c.summary(), "NAME:a NAME:and NAME:b");
  reader_fixture w;
  ASSERT_NE(w.open("a and b\n", PREP_LANG_GNUC99,
                   [](prep_settings &s) { s.warn_operator_names = 1; }),
            nullptr);
  EXPECT_EQ(w.summary(), "NAME:a NAME:and NAME:b");
  ASSERT_EQ(w.diagnostics.size(), 1u);
  EXPECT_EQ(w.diagnostics[0].reason, PREP_DR_CXX_OPERATOR_NAMES);
  EXPECT_EQ(w.diagnostics[0].message,
            "identifier \"and\" is a special operator name in C++");
}

TEST(PrepScanDetails, VaArgsOutsideAVariadicMacro) {
  reader_fixture f;
  ASSERT_NE(f.open("__VA_ARGS__\n", PREP_LANG_GNUC99), nullptr);
  f.lex_all();
  EXPECT_EQ(f.messages(),
            "__VA_ARGS__ can only appear in the expansion of a C99 variadic "
            "macro");
  reader_fixture allowed;
  ASSERT_NE(allowed.open("__VA_ARGS__\n", PREP_LANG_GNUC99), nullptr);
  allowed.reader()->input.va_args_allowed = 1;
  allowed.lex_all();
  EXPECT_TRUE(allowed.diagnostics.empty());
}

TEST(PrepScanDetails, PoisonedIdentifier) {
  reader_fixture f;
  ASSERT_NE(f.open("bad\n"), nullptr);
  prep_ident *node = prep_intern(f.reader(), "bad", 3);
  prep_node_add(node, PREP_NF_POISONED | PREP_NF_DIAGNOSTIC);
  f.lex_all();
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_ERROR);
  EXPECT_EQ(f.diagnostics[0].message, "attempt to use poisoned \"bad\"");
}

TEST(PrepScanDetails, IdentifierHashMatchesThePool) {
  reader_fixture f;
  ASSERT_NE(f.open("some_identifier_42 x$y\n"), nullptr);
  const prep_lexeme *t = prep_fetch_token(f.reader());
  EXPECT_EQ(t->value.node->hash, prep_hash_text(t->value.node->text, 18));
  t = prep_fetch_token(f.reader());
  EXPECT_EQ(t->value.node->hash, prep_hash_text(t->value.node->text, 3));
  // "x" was not interned on the way to "x$y".
  EXPECT_EQ(prep_pool_find(f.reader()->pool,
                           reinterpret_cast<const unsigned char *>("x"), 1,
                           false),
            nullptr);
}

TEST(PrepScanDetails, FlagsAndPositions) {
  reader_fixture f;
  ASSERT_NE(f.open("a  b\n\tc /* x */ d\n"), nullptr);
  auto t = f.lex_all();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[0].flags, unsigned{TF_LINE_START});
  EXPECT_EQ(t[1].flags, unsigned{TF_SPACE_BEFORE});
  EXPECT_EQ(t[1].column, 4);
  EXPECT_EQ(t[2].flags, unsigned{TF_LINE_START | TF_SPACE_BEFORE});
  EXPECT_EQ(t[2].line, 2);
  EXPECT_EQ(t[2].column, 2);
  EXPECT_EQ(t[3].flags, unsigned{TF_SPACE_BEFORE});
  EXPECT_EQ(t[3].column, 12);
  EXPECT_EQ(t[4].kind, "EOF");
  EXPECT_EQ(t[4].flags, unsigned{TF_LINE_START});
}

TEST(PrepScanDetails, CommentTokensWhenKept) {
  reader_fixture f;
  ASSERT_NE(f.open("a /* b */ // c\n", 0,
                   [](prep_settings &s) { s.drop_comments = 0; }),
            nullptr);
  EXPECT_TRUE(f.reader()->input.keep_comment_tokens);
  auto t = f.lex_all();
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[1].kind, "COMMENT");
  EXPECT_EQ(t[1].spelling, "/* b */");
  EXPECT_EQ(t[2].spelling, "// c");
  prep_saved_comments saved = prep_saved_comments_of(f.reader());
  ASSERT_EQ(saved.count, 2u);
  EXPECT_EQ(saved.capacity, 256u);
  EXPECT_STREQ(saved.comments[1].text, "// c");
}

TEST(PrepScanDetails, LineCommentInADirectiveBecomesABlockComment) {
  reader_fixture f;
  ASSERT_NE(f.open("x // a*/b/*c\n", 0,
                   [](prep_settings &s) { s.drop_comments = 0; }),
            nullptr);
  prep_scan_token(f.reader());
  f.reader()->input.lexing_directive = 1;
  const prep_lexeme *c = prep_scan_token(f.reader());
  ASSERT_EQ(c->kind, TK_COMMENT);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(c->value.str.text),
                        c->value.str.length),
            "/* a*|b|*c*/");
}

TEST(PrepScanDetails, KeepCommentTokensFollowsAppliedSettings) {
  reader_fixture f;
  prep_instance *reader = f.create(0);
  EXPECT_FALSE(reader->input.keep_comment_tokens);
  prep_settings_of(reader)->drop_comments = 0;
  prep_apply_settings(reader);
  EXPECT_TRUE(reader->input.keep_comment_tokens);
  prep_settings_of(reader)->drop_comments = 1;
  prep_apply_settings(reader);
  EXPECT_FALSE(reader->input.keep_comment_tokens);
}

// Token runs, backing up, peeking and temporary tokens.

TEST(PrepRuns, TokensOfEarlierLinesAreReusedUnlessHeld) {
  reader_fixture f;
  ASSERT_NE(f.open("a b\nc\n"), nullptr);
  prep_lexeme *a = prep_fetch_token(f.reader());
  prep_fetch_token(f.reader());
  prep_lexeme *c = prep_fetch_token(f.reader());
  EXPECT_EQ(c, a); // the run was rewound for the new line

  reader_fixture held;
  ASSERT_NE(held.open("a b\nc\n"), nullptr);
  held.reader()->input.token_hold = 1;
  prep_lexeme *ha = prep_fetch_token(held.reader());
  prep_fetch_token(held.reader());
  prep_lexeme *hc = prep_fetch_token(held.reader());
  EXPECT_EQ(hc, ha + 2);
  EXPECT_TRUE(prep_token_is_name(ha, "a"));
}

TEST(PrepRuns, LongLinesSpillIntoFurtherRunsAndBackUpAcrossThem) {
  std::string line;
  for (int i = 0; i < 600; ++i)
    line += "t" + std::to_string(i) + " ";
  reader_fixture f;
  ASSERT_NE(f.open(line + "\n"), nullptr);
  // Held, as by an invocation or a look-ahead: without a hold only the last
  // run can be backed up into (see LongLineReusesItsRuns).
  f.reader()->input.token_hold = 1;
  std::vector<prep_lexeme *> seen;
  for (int i = 0; i < 600; ++i)
    seen.push_back(prep_fetch_token(f.reader()));
  f.reader()->input.token_hold = 0;
  EXPECT_NE(f.reader()->input.current_run, &f.reader()->input.first_run);
  // Tokens never move.
  EXPECT_TRUE(prep_token_is_name(seen[0], "t0"));
  EXPECT_TRUE(prep_token_is_name(seen[260], "t260"));
  prep_backup_tokens(f.reader(), 400);
  EXPECT_EQ(f.reader()->input.pending_tokens, 400u);
  for (int i = 200; i < 600; ++i) {
    prep_lexeme *t = prep_fetch_token(f.reader());
    ASSERT_EQ(t, seen[i]) << i;
  }
  EXPECT_EQ(prep_fetch_token(f.reader())->kind, TK_EOF);
}

TEST(PrepRuns, PeekLooksAheadWithoutConsuming) {
  reader_fixture f;
  ASSERT_NE(f.open("a b\nc\n"), nullptr);
  EXPECT_TRUE(prep_token_is_name(prep_peek_token(f.reader(), 2), "c"));
  EXPECT_TRUE(prep_token_is_name(prep_peek_token(f.reader(), 0), "a"));
  EXPECT_EQ(f.summary(), "NAME:a NAME:b NAME:c");
}

TEST(PrepRuns, PeekPastEndOfFileLeavesTheStreamUnchanged) {
  reader_fixture f;
  ASSERT_NE(f.open("a b\n"), nullptr);
  prep_fetch_token(f.reader());
  const prep_lexeme *p = prep_peek_token(f.reader(), 5);
  EXPECT_EQ(p->kind, TK_EOF);
  EXPECT_EQ(f.reader()->input.token_hold, 0);
  EXPECT_EQ(f.summary(), "NAME:b");
}

// A directive line inside the look-ahead is not run by the peek: the peek
// stops at its "#", and the directive runs once it is really read, so every
// token comes back once, in order, and #if groups still skip.
TEST(PrepRuns, PeekStopsAtADirectiveLine) {
  struct peek_case {
    const char *name;
    const char *text;
    int index;
    const char *peeked;
    const char *rest;
  };
  const peek_case cases[] = {
      {"define", "a\n#define X 1\nb\n", 3, "#", "NAME:a NAME:b"},
      {"skipped_group", "a\n#if 0\nc\n#endif\nb\n", 4, "#", "NAME:a NAME:b"},
      {"at_end", "a\n#if 1\n", 2, "#", "NAME:a"},
      {"before_directive", "a b\n#define X\n", 1, "b", "NAME:a NAME:b"},
  };
  for (const peek_case &c : cases) {
    reader_fixture f;
    ASSERT_NE(f.open(c.text), nullptr) << c.name;
    const prep_lexeme *p = prep_peek_token(f.reader(), c.index);
    unsigned char spelling[16] = {};
    *prep_token_spelling(f.reader(), p, spelling, false) = 0;
    EXPECT_STREQ(reinterpret_cast<char *>(spelling), c.peeked) << c.name;
    EXPECT_EQ(f.reader()->input.token_hold, 0) << c.name;
    EXPECT_EQ(f.summary(), c.rest) << c.name;
  }
}

TEST(PrepRuns, PeekReadsExpansionFramesFirst) {
  reader_fixture f;
  ASSERT_NE(f.open("z\n"), nullptr);
  prep_lexeme frame_tokens[2] = {};
  frame_tokens[0].kind = TK_PLUS;
  frame_tokens[1].kind = TK_MINUS;
  prep_push_token_frame(f.reader(), nullptr, frame_tokens, 2);
  EXPECT_EQ(prep_peek_token(f.reader(), 1), &frame_tokens[1]);
  EXPECT_TRUE(prep_token_is_name(prep_peek_token(f.reader(), 2), "z"));
  EXPECT_EQ(prep_next_token(f.reader())->kind, TK_PLUS);
  EXPECT_EQ(prep_next_token(f.reader())->kind, TK_MINUS);
  // The end of the frame hands out a PADDING token (the tokens around it
  // come from different places).
  EXPECT_EQ(prep_next_token(f.reader())->kind, TK_PADDING);
  EXPECT_TRUE(prep_token_is_name(prep_next_token(f.reader()), "z"));
}

TEST(PrepRuns, TemporaryTokenKeepsBackedUpTokens) {
  reader_fixture f;
  ASSERT_NE(f.open("a b c\n"), nullptr);
  prep_fetch_token(f.reader());
  prep_fetch_token(f.reader());
  prep_fetch_token(f.reader());
  prep_backup_tokens(f.reader(), 2);
  prep_lexeme *temp = prep_temp_token(f.reader());
  temp->kind = TK_COMMA;
  EXPECT_EQ(f.summary(), "NAME:b NAME:c");
  // The temporary token took the location of the token before it ("a").
  int line, column;
  f.position(temp->location, &line, &column);
  EXPECT_EQ(column, 1);
}

TEST(PrepRuns, TemporaryTokenShiftsPendingTokensAcrossARunBoundary) {
  std::string line;
  for (int i = 0; i < 250; ++i)
    line += "t" + std::to_string(i) + " ";
  reader_fixture f;
  ASSERT_NE(f.open(line + "\n"), nullptr);
  for (int i = 0; i < 250; ++i)
    prep_fetch_token(f.reader());
  prep_backup_tokens(f.reader(), 3);
  prep_temp_token(f.reader());
  EXPECT_EQ(f.summary(), "NAME:t247 NAME:t248 NAME:t249");
}

// Spelling, writing and comparing.

TEST(PrepSpelling, KindSpellings) {
  EXPECT_STREQ(prep_kind_spelling(TK_PASTE, TF_DIGRAPH), "%:%:");
  EXPECT_STREQ(prep_kind_spelling(TK_OPEN_BRACE, 0), "{");
  EXPECT_STREQ(prep_kind_spelling(TK_AND_AND, TF_NAMED_OP), "and");
  EXPECT_STREQ(prep_kind_spelling(TK_EOF, 0), "EOF");
  EXPECT_EQ(prep_token_kinds[TK_PADDING].category, 3u);
  EXPECT_STREQ(prep_token_kinds[TK_UTF8STRING_USERDEF].spelling,
               "UTF8STRING_USERDEF");
}

TEST(PrepSpelling, NonAsciiIdentifierIsEscapedUnlessForAString) {
  reader_fixture f;
  f.create(0);
  prep_lexeme t{};
  t.kind = TK_NAME;
  t.value.node = prep_intern(f.reader(), "a\xc3\xa9z", 4);
  unsigned char buffer[64];
  unsigned char *end = prep_token_spelling(f.reader(), &t, buffer, false);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), end - buffer),
            "a\\U000000e9z");
  end = prep_token_spelling(f.reader(), &t, buffer, true);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), end - buffer),
            "a\xc3\xa9z");
  EXPECT_STREQ(
      reinterpret_cast<const char *>(prep_token_as_string(f.reader(), &t)),
      "a\\U000000e9z");
}

TEST(PrepSpelling, UnspellableTokenIsAnInternalError) {
  reader_fixture f;
  f.create(0);
  prep_lexeme t{};
  t.kind = TK_PADDING;
  unsigned char buffer[8];
  EXPECT_EQ(prep_token_spelling(f.reader(), &t, buffer, false), buffer);
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_ICE);
  EXPECT_EQ(f.diagnostics[0].message, "unspellable token PADDING");
}

TEST(PrepSpelling, WriteLineAndLineAsText) {
  reader_fixture f;
  ASSERT_NE(f.open("  a+b  <: \"s\"\n"), nullptr);
  char *text = prep_line_as_text(f.reader(), "error");
  EXPECT_STREQ(text, "#error a+b <: \"s\"");
  free(text);

  reader_fixture w;
  ASSERT_NE(w.open("x  y(z)\n"), nullptr);
  char *out = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&out, &size);
  prep_write_line(w.reader(), stream);
  fclose(stream);
  EXPECT_STREQ(out, "x y(z)\n");
  free(out);
}

TEST(PrepSpelling, LineAsTextGrowsItsBuffer) {
  std::string line;
  for (int i = 0; i < 100; ++i)
    line += "identifier" + std::to_string(i) + " ";
  reader_fixture f;
  ASSERT_NE(f.open(line + "\n"), nullptr);
  char *text = prep_line_as_text(f.reader(), nullptr);
  line.pop_back();
  EXPECT_EQ(std::string(text), line);
  free(text);
}

TEST(PrepSpelling, SameToken) {
  reader_fixture f;
  ASSERT_NE(f.open("a a b \"s\" \"s\" \"t\" + + += <: [\n"), nullptr);
  f.reader()->input.token_hold = 1;
  std::vector<const prep_lexeme *> t;
  for (int i = 0; i < 11; ++i)
    t.push_back(prep_fetch_token(f.reader()));
  EXPECT_FALSE(prep_same_token(t[0], t[1])); // flags differ (line start)
  EXPECT_TRUE(prep_same_token(t[1], t[1]));
  EXPECT_FALSE(prep_same_token(t[1], t[2]));
  EXPECT_TRUE(prep_same_token(t[3], t[4]));
  EXPECT_FALSE(prep_same_token(t[4], t[5]));
  EXPECT_TRUE(prep_same_token(t[6], t[7]));
  EXPECT_FALSE(prep_same_token(t[7], t[8]));
  EXPECT_FALSE(prep_same_token(t[9], t[10])); // digraph flag
}

struct space_case {
  const char *name;
  unsigned lang;
  const char *pair; // two tokens separated by one space
  bool needs_space;
};

void PrintTo(const space_case &c, std::ostream *os) { *os << c.name; }

class PrepNeedsSpace : public testing::TestWithParam<space_case> {};

TEST_P(PrepNeedsSpace, BetweenTwoTokens) {
  const space_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open(std::string(c.pair) + "\n", c.lang), nullptr);
  f.reader()->input.token_hold = 1;
  const prep_lexeme *a = prep_fetch_token(f.reader());
  const prep_lexeme *b = prep_fetch_token(f.reader());
  ASSERT_EQ(prep_fetch_token(f.reader())->kind, TK_EOF) << c.pair;
  EXPECT_EQ(prep_needs_space_between(f.reader(), a, b), c.needs_space)
      << c.pair;
}

const space_case space_cases[] = {
    {"PlusPlus", 0, "+ +", true},
    {"PlusMinus", 0, "+ -", false},
    {"NameNumber", 0, "x 1", true},
    {"NameDecimalNumber", 0, "x 1.5", true},
    {"NameDotNumber", 0, "x .5", false},
    {"DotNumber", 0, ". 5", true},
    {"NameName", 0, "a b", true},
    {"NameString", 0, "L \"s\"", true},
    {"NamePrefixedString", 1, "x u8\"s\"", true},
    {"NamePrefixedChar", 0, "x L'c'", true},
    {"NameParen", 0, "f (", false},
    {"LessEq", 0, "< =", true},
    {"LessColon", 0, "< :", true},
    {"ModGreater", 0, "% >", true},
    {"ColonGreater", 0, ": >", true},
    {"DivStar", 0, "/ *", true},
    {"HashHash", PREP_LANG_ASM, "# #", true}, // no directive there
    {"DerefStar", 7, "-> *", true},
    {"NumberPlus", 0, "1 +", true},
    {"NumberName", 0, "1 x", true},
    {"NumberParen", 0, "1 )", false},
    {"NamedOperatorThenName", 7, "and x", true},
    {"MinusGreater", 0, "- >", true},
    {"GreaterGreater", 0, "> >", true},
    {"AmpAmp", 0, "& &", true},
    {"BarBar", 0, "| |", true},
    {"BackslashName", 0, "\\ x", true},
    {"CommaComma", 0, ", ,", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, PrepNeedsSpace, testing::ValuesIn(space_cases),
                         zor_test::case_name);

TEST(PrepSpelling, ValueSlots) {
  prep_lexeme t{};
  t.kind = TK_NAME;
  EXPECT_EQ(prep_token_value_slot(&t), 0u);
  t.kind = TK_PADDING;
  EXPECT_EQ(prep_token_value_slot(&t), 1u);
  t.kind = TK_STRING;
  EXPECT_EQ(prep_token_value_slot(&t), 2u);
  t.kind = TK_MACRO_ARG;
  EXPECT_EQ(prep_token_value_slot(&t), 3u);
  t.kind = TK_PASTE;
  EXPECT_EQ(prep_token_value_slot(&t), 4u);
  t.kind = TK_PRAGMA;
  EXPECT_EQ(prep_token_value_slot(&t), 5u);
  t.kind = TK_PLUS;
  EXPECT_EQ(prep_token_value_slot(&t), 6u);
  t.kind = TK_EOF;
  EXPECT_EQ(prep_token_value_slot(&t), 6u);
}

TEST(PrepSpelling, PinnedLocations) {
  reader_fixture f;
  ASSERT_NE(f.open("a b\n"), nullptr);
  const loc_id pinned = 1;
  prep_pin_token_locations(f.reader(), &pinned);
  EXPECT_EQ(prep_fetch_token(f.reader())->location, 1u);
  prep_unpin_token_locations(f.reader());
  EXPECT_NE(prep_fetch_token(f.reader())->location, 1u);
}

} // namespace

namespace {

TEST(PrepScanMore, UniversalCharacterNamesInIdentifiers) {
  reader_fixture f;
  ASSERT_NE(f.open("caf\\u00e9 \\U0001F600x \\u0041 \\u12\n", PREP_LANG_STDC99,
                   [](prep_settings &s) { s.ext_idents = 1; }),
            nullptr);
  auto t = f.lex_all();
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[0].kind, "NAME");
  EXPECT_EQ(t[0].spelling, "caf\xc3\xa9");
  // A UCN an identifier may not hold is reported and still read as part
  // of the identifier.
  EXPECT_EQ(t[1].spelling, "\xf0\x9f\x98\x80x");
  EXPECT_EQ(t[2].spelling, "A");
  // Too few digits: not a UCN, the backslash is a token of its own.
  EXPECT_EQ(t[3].kind, "OTHER");
  EXPECT_EQ(t[4].spelling, "u12");
  EXPECT_EQ(f.messages(),
            "universal character \\U0001F600 is not valid in an identifier|"
            "\\u0041 is not a valid universal character");
  reader_fixture off;
  ASSERT_NE(off.open("caf\\u00e9\n"), nullptr);
  EXPECT_EQ(off.summary(), "NAME:caf OTHER:\\ NAME:u00e9");
}

TEST(PrepScanMore, SkippedGroupHandsOutNothingButEndOfFile) {
  reader_fixture f;
  const char text[] = "a \0 b$c \"x\0\"\nd\n";
  ASSERT_NE(f.open(std::string(text, sizeof text - 1)), nullptr);
  f.reader()->input.in_skipped_group = 1;
  const prep_lexeme *t = prep_fetch_token(f.reader());
  EXPECT_EQ(t->kind, TK_EOF);
  // No NUL or "$" diagnostics while skipping, and the "$" warning is still
  // to come.
  EXPECT_TRUE(f.diagnostics.empty()) << f.messages();
  EXPECT_EQ(prep_settings_of(f.reader())->warn_dollar_once, 1);
}

TEST(PrepScanMore, LineChangeHookSeesEachLinesFirstToken) {
  static std::vector<std::string> seen;
  seen.clear();
  reader_fixture f;
  ASSERT_NE(f.open("a b\nc\n\nd e\n"), nullptr);
  prep_hooks_of(f.reader())->on_line_change =
      [](prep_instance *, const prep_lexeme *token, int parsing_args) {
        EXPECT_EQ(parsing_args, 0);
        seen.push_back(token->kind == TK_NAME
                           ? std::string(reinterpret_cast<const char *>(
                                 token->value.node->text))
                           : prep_token_kinds[token->kind].spelling);
      };
  f.lex_all();
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c", "d", "EOF"}));
}

TEST(PrepScanMore, PragmaEndOfLine) {
  reader_fixture f;
  ASSERT_NE(f.open("x y\nz\n"), nullptr);
  prep_fetch_token(f.reader());
  f.reader()->pragmas.pragma_tokens_open = 1;
  f.reader()->expander.expansion_off = 1;
  EXPECT_EQ(prep_scan_token(f.reader())->kind, TK_NAME);
  EXPECT_EQ(prep_scan_token(f.reader())->kind, TK_PRAGMA_EOL);
  EXPECT_EQ(f.reader()->pragmas.pragma_tokens_open, 0);
  EXPECT_EQ(f.reader()->expander.expansion_off, 0);
  EXPECT_TRUE(prep_token_is_name(prep_scan_token(f.reader()), "z"));
}

TEST(PrepScanMore, DirectiveLineEndsInEndOfFile) {
  reader_fixture f;
  ASSERT_NE(f.open("# a\nb\n"), nullptr);
  prep_scan_token(f.reader());
  f.reader()->input.lexing_directive = 1;
  EXPECT_TRUE(prep_token_is_name(prep_scan_token(f.reader()), "a"));
  EXPECT_EQ(prep_scan_token(f.reader())->kind, TK_EOF);
  EXPECT_FALSE(prep_fresh_line_outside_directive(f.reader()));
  f.reader()->input.lexing_directive = 0;
  EXPECT_TRUE(prep_fresh_line_outside_directive(f.reader()));
  EXPECT_TRUE(prep_token_is_name(prep_scan_token(f.reader()), "b"));
}

TEST(PrepScanMore, IdentifierTextOutsideTheBuffer) {
  reader_fixture f;
  f.create(PREP_LANG_GNUC99);
  prep_ident *node = prep_lex_identifier_text(
      f.reader(), reinterpret_cast<const unsigned char *>("__VA_ARGS__"));
  EXPECT_EQ(node, f.reader()->node_va_args);
  EXPECT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(prep_lex_identifier_text(
                f.reader(), reinterpret_cast<const unsigned char *>("plain")),
            prep_intern(f.reader(), "plain", 5));
}

TEST(PrepScanMore, WriteTokenSpellsNamedOperatorsAndEscapesNames) {
  reader_fixture f;
  ASSERT_NE(f.open("a and <: \"s\"\n", PREP_LANG_GNUCXX), nullptr);
  char *out = nullptr;
  size_t size = 0;
  FILE *stream = open_memstream(&out, &size);
  for (;;) {
    const prep_lexeme *t = prep_fetch_token(f.reader());
    if (t->kind == TK_EOF)
      break;
    prep_write_token(t, stream);
    std::fputc('|', stream);
  }
  prep_lexeme padding{};
  padding.kind = TK_PADDING;
  prep_write_token(&padding, stream);
  prep_lexeme name{};
  name.kind = TK_NAME;
  name.value.node = prep_intern(f.reader(), "\xc3\xa9", 2);
  prep_write_token(&name, stream);
  fclose(stream);
  EXPECT_STREQ(out, "a|and|<:|\"s\"|\\U000000e9");
  free(out);
}

} // namespace

namespace {

TEST(PrepRunsMore, MemoryStaysInTheFirstRunLineByLine) {
  // Ten thousand short lines: every line rewinds to the first run, so no
  // further run is ever made.
  std::string text;
  for (int i = 0; i < 10000; ++i)
    text += "a b c d e f g h (i) j;\n";
  reader_fixture f;
  ASSERT_NE(f.open(text), nullptr);
  std::size_t tokens = 0;
  while (prep_fetch_token(f.reader())->kind != TK_EOF)
    ++tokens;
  EXPECT_EQ(tokens, 130000u);
  EXPECT_EQ(f.reader()->input.first_run.next, nullptr);
}

TEST(PrepRunsMore, CleanLinesStayInPlace) {
  // Tokens of a line without splices point into the file's own text: the
  // line was not copied.  A spliced line is copied down within the buffer.
  reader_fixture f;
  ASSERT_NE(f.open("abc def\n"), nullptr);
  const unsigned char *text = f.reader()->input.buffer->text_start;
  prep_fetch_token(f.reader());
  EXPECT_EQ(f.reader()->input.buffer->pos, text + 3);
  EXPECT_EQ(f.reader()->input.buffer->line_start, text);
  EXPECT_EQ(f.reader()->input.buffer->next_line_start, text + 8);
}

} // namespace

namespace {

TEST(PrepTables, TokenKindsRowForRow) {
  std::string spellings, categories;
  for (unsigned k = 0; k < TK_KIND_COUNT; ++k) {
    if (k)
      spellings += ' ';
    spellings += prep_token_kinds[k].spelling;
    categories += static_cast<char>('0' + prep_token_kinds[k].category);
  }
  EXPECT_EQ(spellings,
            "= ! > < + - * / % & | ^ >> << ~ && || ? : , ( ) EOF "
            "== != >= <= += -= *= /= %= &= |= ^= >>= <<= # ## [ ] { } ; ... "
            "++ -- -> . :: ->* .* @ NAME AT_NAME NUMBER CHAR WCHAR CHAR16 "
            "CHAR32 OTHER STRING WSTRING STRING16 STRING32 UTF8STRING "
            "OBJC_STRING HEADER_NAME CHAR_USERDEF WCHAR_USERDEF CHAR16_USERDEF "
            "CHAR32_USERDEF STRING_USERDEF WSTRING_USERDEF STRING16_USERDEF "
            "STRING32_USERDEF UTF8STRING_USERDEF COMMENT MACRO_ARG PRAGMA "
            "PRAGMA_EOL PADDING");
  EXPECT_EQ(categories, std::string(22, '0') + "3" + std::string(30, '0') +
                            "11" + std::string(23, '2') + "3333");
  const char *digraphs[] = {"%:", "%:%:", "<:", ":>", "<%", "%>"};
  const unsigned kinds[] = {TK_HASH,         TK_PASTE,      TK_OPEN_SQUARE,
                            TK_CLOSE_SQUARE, TK_OPEN_BRACE, TK_CLOSE_BRACE};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(prep_digraph_spellings[i], digraphs[i]);
    EXPECT_STREQ(prep_kind_spelling(kinds[i], TF_DIGRAPH), digraphs[i]);
  }
}

TEST(PrepTables, OperatorAndBuiltinRows) {
  reader_fixture f;
  f.create(0); // the first reader of the process fills the trigraph map
  std::string ops;
  for (const prep_operator_row &row : prep_operator_table) {
    ops += std::string(row.name) + ":" + std::to_string(row.kind) + " ";
    EXPECT_EQ(row.length, std::strlen(row.name));
  }
  EXPECT_EQ(ops, "and:15 and_eq:32 bitand:9 bitor:10 compl:14 not:1 not_eq:24 "
                 "or:16 or_eq:33 xor:11 xor_eq:34 ");
  std::string builtins;
  for (const prep_builtin_row &row : prep_builtin_table) {
    builtins += std::string(row.name) + ":" + std::to_string(row.kind) + ":" +
                std::to_string(row.always_warn) + " ";
    EXPECT_EQ(row.length, std::strlen(row.name));
  }
  EXPECT_EQ(builtins,
            "__TIMESTAMP__:8:0 __TIME__:5:0 __DATE__:1:0 __FILE__:2:0 "
            "__BASE_FILE__:3:0 __LINE__:0:1 __INCLUDE_LEVEL__:4:1 "
            "__COUNTER__:9:1 _Pragma:7:1 __STDC__:6:1 ");
  std::string trigraphs;
  for (int c = 0; c < 256; ++c)
    if (prep_trigraph_map[c]) {
      trigraphs += static_cast<char>(c);
      trigraphs += static_cast<char>(prep_trigraph_map[c]);
    }
  EXPECT_EQ(trigraphs, "!|'^([)]-~/\\<{=#>}");
}

} // namespace

namespace {

TEST(PrepRunsMore, DirectScanningMovesOnToTheNextRun) {
  std::string line;
  for (int i = 0; i < 600; ++i)
    line += "t" + std::to_string(i) + " ";
  reader_fixture f;
  ASSERT_NE(f.open(line + "\n"), nullptr);
  const prep_lexeme *last = nullptr;
  for (int i = 0; i < 600; ++i)
    last = prep_scan_token(f.reader());
  EXPECT_TRUE(prep_token_is_name(last, "t599"));
  EXPECT_NE(f.reader()->input.current_run, &f.reader()->input.first_run);
  EXPECT_EQ(prep_scan_token(f.reader())->kind, TK_EOF);
}

// The bytes of token slots and spelling text the reader holds.
std::size_t token_memory(const prep_instance *reader) {
  std::size_t bytes = 0;
  for (const prep_token_run *run = &reader->input.first_run; run;
       run = run->next) {
    bytes +=
        static_cast<std::size_t>(run->limit - run->base) * sizeof(prep_lexeme);
    for (const prep_chunk *c = run->text; c; c = c->next)
      bytes += prep_chunk_size(c);
  }
  for (const prep_chunk *c = reader->text_chunks; c; c = c->next) {
    bytes += prep_chunk_size(c);
  }
  return bytes;
}

TEST(PrepRunsMore, LongLineHoldsBoundedMemory) {
  // One line of 40,000 tokens, numbers among them, read as a host reads
  // (expanded): what the reader holds after the first thousand tokens is
  // all it ever holds.
  std::string line = "int x = 1";
  for (int i = 0; i < 20000; ++i)
    line += i % 2 ? "+1" : "+12345";
  reader_fixture f;
  ASSERT_NE(f.open(line + ";\n"), nullptr);
  std::size_t tokens = 0;
  std::size_t early = 0;
  const prep_lexeme *t;
  while ((t = prep_next_token(f.reader()))->kind != TK_EOF) {
    if (++tokens == 1000)
      early = token_memory(f.reader());
  }
  EXPECT_EQ(tokens, 40005u);
  EXPECT_EQ(token_memory(f.reader()), early);
  EXPECT_LE(prep_token_runs_held(f.reader()), 2u);
}

TEST(PrepRunsMore, LongLineReusesItsRunsAndBacksUpIntoTheLastOne) {
  std::string line;
  for (int i = 0; i < 2000; ++i)
    line += "t" + std::to_string(i) + " " + std::to_string(i) + " ";
  reader_fixture f;
  ASSERT_NE(f.open(line + "\n"), nullptr);
  prep_instance *r = f.reader();
  std::vector<prep_lexeme *> seen;
  int checked = 0;
  for (int i = 0; i < 4000; ++i) {
    prep_lexeme *t = prep_fetch_token(r);
    seen.push_back(t);
    if (i > 500 && t == r->input.current_run->base) {
      // The run was just changed: the three tokens before this one lie in
      // the run filled last, and come back as they were.
      prep_backup_tokens(r, 4);
      for (int k = i - 3; k <= i; ++k)
        ASSERT_EQ(prep_fetch_token(r), seen[k]) << k;
      ++checked;
    }
    ASSERT_EQ(f.describe(t).spelling,
              i % 2 ? std::to_string(i / 2) : "t" + std::to_string(i / 2))
        << i;
  }
  EXPECT_GT(checked, 10);
  EXPECT_EQ(prep_fetch_token(r)->kind, TK_EOF);
  EXPECT_LE(prep_token_runs_held(r), 2u);
}

TEST(PrepRunsMore, LongLinePeeksAndInvocationsHoldTheirTokens) {
  // An invocation whose arguments fill many runs, then a long tail on the
  // same line: the arguments stay whole while they are gathered, and the
  // tail reuses the runs again.
  std::string args;
  for (int i = 0; i < 1500; ++i)
    args += (i ? ", a" : "a") + std::to_string(i);
  std::string tail;
  for (int i = 0; i < 1500; ++i)
    tail += " + " + std::to_string(i);
  reader_fixture f;
  ASSERT_NE(f.open("#define LAST(...) PICK(__VA_ARGS__)\n"
                   "#define PICK(...) __VA_ARGS__\n"
                   "LAST(" +
                   args + ")" + tail + "\n"),
            nullptr);
  std::string out;
  const prep_lexeme *t;
  std::size_t count = 0;
  while ((t = prep_next_real_token(f.reader()))->kind != TK_EOF) {
    ++count;
    if (count == 2999)
      out = f.describe(t).spelling;
  }
  EXPECT_EQ(out, "a1499");
  EXPECT_EQ(count, 2999u + 3000u);
}

} // namespace

// The lexer against clang-14's token dumps, read through the token-dump
// host: token boundaries (kind and spelling) and line and column numbers
// over the small fixtures in corpus/ and over random texts.
//
// Kind mapping (clang name -> ours):
//   raw_identifier, identifier, kw_*          -> NAME
//   numeric_constant                          -> NUMBER
//   char_constant, wide_/utf16_/utf32_char_constant
//                                             -> CHAR, WCHAR, CHAR16, CHAR32
//   string_literal, wide_/utf8_/utf16_/utf32_string_literal
//                                             -> STRING, WSTRING, UTF8STRING,
//                                                STRING16, STRING32
//   unknown (not white space)                 -> OTHER
//   comment                                   -> COMMENT (dropped: we drop
//                                                comments)
//   every punctuator name                     -> an operator; compared by
//                                                spelling ("<:" and "%:%:"
//                                                spell the same on both sides)
// On our side the *_USERDEF kinds compare as their plain kinds (clang puts
// the suffix into the literal's spelling the same way), "@" compares as
// OTHER (clang has no "@" token in C), and in the raw dump a named operator
// compares as the NAME clang reports.
//
// Expected differences, each shown by a test below rather than hidden:
//   - an invalid raw-string delimiter: clang makes one unknown token of the
//     whole literal, we make OTHER of the prefix and lex on at the quote;
//   - a literal directly followed by "s": a user-defined literal for us in
//     C++11, for clang only from C++14 (the fixture runs clang in C++14);
//   - columns after a replaced trigraph count the trigraph as one byte (we
//     count in the cleaned line; clang counts physical bytes);
//   - a token that starts with a backslash-newline: clang places it at the
//     backslash, we at its first character (on the next line);
//   - "$" continues a number for us (as it continues an identifier); clang
//     ends the number before it (the random texts have no "$");
//   - "p+" and "p-" exponents: we take them in every language with
//     extended numbers (extended C90 included), clang only from C99 (the
//     random texts run in C11);
//   - an empty character constant: an error token for clang, a CHAR for
//     us (its emptiness is diagnosed where its value is taken);
//   - an unterminated literal whose line ends in a backslash-newline: clang's
//     spelling differs from ours in its last byte (it takes the final
//     newline, or at the end of the file its terminating NUL, or leaves out
//     a backslash that we keep because it stands before the line end);
//   - a backslash followed by LF then CR: clang takes the pair as one line
//     end of the splice, we take the CR as the end of an empty line (the
//     random texts have no lone CR; the splices fixture has lone CRs
//     elsewhere);
//   - CR LF in a raw string's body: clang keeps the CR, we have the one
//     LF that line cleaning made of the pair;
//   - a raw string still open at the end of the file: clang an unknown
//     token with its text, we the end of the file and the error;
//   - an unterminated block comment: clang returns its text as an unknown
//     token, we report "unterminated comment" and drop it;
//   - backslash-newlines inside a token: clang's spelling keeps them, ours
//     is the cleaned text; both sides are compared with splices removed,
//     except in raw strings, which keep them on both sides.
namespace {

struct lexed {
  std::string kind;
  std::string spelling;
  std::string unclean; // clang's spelling as written, when it differs
  int line;
  int column;
};

// clang-14 writes its token dumps to standard error.
std::string clang_dump(const std::vector<std::string> &args) {
  return zor_test::run_program(zor_test::find_in_path("clang-14"), args).err;
}

bool have_clang() {
  static const bool found = !zor_test::find_in_path("clang-14").empty();
  return found;
}

std::string host() {
  return zor_test::binary_dir() + "/preprocessor/prep-token-dump";
}

std::vector<std::string> words(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string w;
  while (in >> w)
    out.push_back(w);
  return out;
}

// Removes backslash-newlines (with optional blanks between) from a spelling.
std::string without_splices(const std::string &s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\') {
      std::size_t j = i + 1;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t'))
        ++j;
      if (j < s.size() && s[j] == '\r' && j + 1 < s.size() && s[j + 1] == '\n')
        ++j;
      if (j < s.size() && (s[j] == '\n' || s[j] == '\r')) {
        i = j;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Whether a token's text as written begins with a backslash-newline.
bool starts_with_splice(const std::string &s) {
  if (s.empty() || s[0] != '\\')
    return false;
  std::size_t j = 1;
  while (j < s.size() && (s[j] == ' ' || s[j] == '\t'))
    ++j;
  return j < s.size() && (s[j] == '\n' || s[j] == '\r');
}

bool is_raw_string(const std::string &s) {
  std::size_t q = s.find('"');
  return q != std::string::npos && q > 0 && s[q - 1] == 'R';
}

std::string clang_kind(const std::string &k) {
  static const std::vector<std::pair<std::string, std::string>> map = {
      {"raw_identifier", "NAME"},
      {"identifier", "NAME"},
      {"numeric_constant", "NUMBER"},
      {"char_constant", "CHAR"},
      {"wide_char_constant", "WCHAR"},
      {"utf16_char_constant", "CHAR16"},
      {"utf32_char_constant", "CHAR32"},
      {"string_literal", "STRING"},
      {"wide_string_literal", "WSTRING"},
      {"utf8_string_literal", "UTF8STRING"},
      {"utf16_string_literal", "STRING16"},
      {"utf32_string_literal", "STRING32"},
      {"unknown", "OTHER"},
      {"comment", "COMMENT"}};
  for (const auto &m : map)
    if (m.first == k)
      return m.second;
  if (k.rfind("kw_", 0) == 0)
    return "NAME";
  return "OP";
}

std::vector<lexed> parse_clang(const std::string &out) {
  std::vector<lexed> tokens;
  std::size_t at = 0;
  for (;;) {
    std::size_t loc = out.find("Loc=<", at);
    if (loc == std::string::npos)
      break;
    std::size_t close = out.find(">\n", loc);
    if (close == std::string::npos)
      close = out.size();
    std::string head = out.substr(at, loc - at);
    std::string where = out.substr(loc + 5, close - loc - 5);
    at = close + 2;
    std::size_t space = head.find(' ');
    // "kind 'spelling'\t\t" without flags, "kind 'spelling'\t [flag]...\t"
    // with them; spellings may hold quotes and tabs, and the UnClean flag
    // holds a quoted text of its own.
    std::size_t first = head.find('\'');
    std::size_t last = std::string::npos;
    if (head.size() >= 3 && head.compare(head.size() - 3, 3, "'\t\t") == 0) {
      last = head.size() - 3;
    } else if (first != std::string::npos) {
      last = head.find("'\t [", first + 1);
    }
    lexed t;
    std::string kind = head.substr(0, space);
    t.spelling = head.substr(first + 1, last - first - 1);
    std::size_t c2 = where.rfind(':');
    std::size_t c1 = where.rfind(':', c2 - 1);
    t.line = std::stoi(where.substr(c1 + 1, c2 - c1 - 1));
    t.column = std::stoi(where.substr(c2 + 1));
    std::size_t unclean = head.find("[UnClean='", last);
    if (unclean != std::string::npos) {
      std::size_t end = head.rfind("']");
      if (end != std::string::npos && end > unclean + 10)
        t.unclean = head.substr(unclean + 10, end - unclean - 10);
    }
    if (kind == "eof")
      continue;
    if (kind == "unknown" &&
        t.spelling.find_first_not_of(" \t\n\r\f\v") == std::string::npos)
      continue; // white space
    t.kind = clang_kind(kind);
    if (t.kind == "COMMENT")
      continue;
    tokens.push_back(t);
  }
  return tokens;
}

std::string unescape(const std::string &s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

bool is_operator_kind(const std::string &k) {
  if (k.empty())
    return false;
  for (char c : k)
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      return false;
  return true;
}

std::vector<lexed> parse_ours(const std::string &out, bool raw) {
  std::vector<lexed> tokens;
  std::istringstream in(out);
  std::string row;
  while (std::getline(in, row)) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) {
      std::size_t tab = row.find('\t', at);
      f.push_back(row.substr(at, tab - at));
      at = tab + 1;
    }
    f.push_back(row.substr(at));
    if (f[0] == "EOF")
      break;
    lexed t;
    t.kind = f[0];
    t.spelling = unescape(f[1]);
    unsigned flags = std::stoul(f[2], nullptr, 16);
    std::size_t colon = f[3].find(':');
    t.line = std::stoi(f[3].substr(0, colon));
    t.column = std::stoi(f[3].substr(colon + 1));
    std::size_t userdef = t.kind.find("_USERDEF");
    if (userdef != std::string::npos)
      t.kind.erase(userdef);
    if (t.kind == "@")
      t.kind = "OTHER";
    else if (is_operator_kind(t.kind))
      t.kind = (raw && (flags & 0x10)) ? "NAME" : "OP";
    tokens.push_back(t);
  }
  return tokens;
}

struct diff_case {
  const char *name;
  const char *file;
  const char *our_options;
  const char *clang_options;
  bool compare_columns;
};

void PrintTo(const diff_case &c, std::ostream *os) { *os << c.name; }

std::string describe(const lexed &t) {
  return t.kind + " '" + t.spelling + "' " + std::to_string(t.line) + ":" +
         std::to_string(t.column);
}

// The first token where the two streams differ, after the listed
// expected differences are allowed for; empty when they agree.
std::string first_difference(std::vector<lexed> theirs,
                             const std::vector<lexed> &ours,
                             bool compare_columns) {
  // An unterminated block comment: clang returns its text as one unknown
  // token, we report it and drop it.
  if (!theirs.empty() && theirs.back().kind == "OTHER" &&
      theirs.back().spelling.rfind("/*", 0) == 0) {
    theirs.pop_back();
  }
  // A raw string still open at the end of the file: clang returns its text
  // as one unknown token, we end the file there (an EOF token) and report
  // "unterminated raw string".
  if (!theirs.empty() && theirs.back().kind == "OTHER" &&
      is_raw_string(theirs.back().spelling) &&
      theirs.size() == ours.size() + 1) {
    theirs.pop_back();
  }
  std::size_t n = std::min(theirs.size(), ours.size());
  for (std::size_t i = 0; i < n; ++i) {
    lexed a = theirs[i], b = ours[i];
    if (starts_with_splice(a.unclean)) {
      // Starts with a backslash-newline: clang places the token at the
      // backslash, we at its first character.
      a.line = b.line;
      a.column = b.column;
    }
    if (!is_raw_string(a.spelling)) {
      a.spelling = without_splices(a.spelling);
      b.spelling = without_splices(b.spelling);
    } else {
      // Line ends in a raw string's body: CR LF is one LF for us.
      std::string lf;
      for (std::size_t k = 0; k < a.spelling.size(); ++k) {
        if (a.spelling[k] == '\r' && k + 1 < a.spelling.size() &&
            a.spelling[k + 1] == '\n')
          continue;
        lf += a.spelling[k];
      }
      a.spelling = lf;
    }
    if (!compare_columns) {
      a.column = b.column = 0;
    }
    if (a.kind == "OTHER" && b.kind.find("CHAR") != std::string::npos &&
        a.spelling.size() >= 2 &&
        a.spelling.compare(a.spelling.size() - 2, 2, "''") == 0) {
      a.kind = b.kind; // an empty character constant
    }
    if (a.kind == "OTHER" && b.kind == "OTHER" &&
        starts_with_splice(a.unclean.substr(
            std::min(a.unclean.size(), a.unclean.find_last_of('\\'))))) {
      // An unterminated literal whose line ends in a backslash-newline:
      // clang's spelling differs at its very end by one byte.
      const std::string &longer =
          a.spelling.size() > b.spelling.size() ? a.spelling : b.spelling;
      const std::string &shorter =
          a.spelling.size() > b.spelling.size() ? b.spelling : a.spelling;
      if (longer.size() == shorter.size() + 1 &&
          longer.compare(0, shorter.size(), shorter) == 0 &&
          (longer.back() == '\n' || longer.back() == '\0' ||
           longer.back() == '\\')) {
        a.spelling = b.spelling;
      }
    }
    if (describe(a) != describe(b)) {
      return "token " + std::to_string(i) + ": clang " + describe(a) +
             ", ours " + describe(b);
    }
  }
  if (theirs.size() != ours.size()) {
    return "clang has " + std::to_string(theirs.size()) + " tokens, we have " +
           std::to_string(ours.size());
  }
  return "";
}

class PrepClangDiff : public testing::TestWithParam<diff_case> {};

TEST_P(PrepClangDiff, SameTokensAndPositions) {
  if (!have_clang())
    GTEST_SKIP() << "clang-14 not available";
  const diff_case &c = GetParam();
  const std::string fixture =
      zor_test::source_dir() + "/preprocessor/tests/corpus/" + c.file;
  const bool raw = std::string(c.clang_options).find("-dump-raw-tokens") !=
                   std::string::npos;
  std::vector<std::string> clang_args =
      words(std::string("-cc1 ") + c.clang_options);
  clang_args.push_back(fixture);
  std::vector<lexed> theirs = parse_clang(clang_dump(clang_args));
  std::vector<std::string> our_args = words(c.our_options);
  our_args.push_back(fixture);
  std::vector<lexed> ours =
      parse_ours(zor_test::run_program(host(), our_args).out, raw);
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(first_difference(theirs, ours, c.compare_columns), "") << c.file;
}

const diff_case diff_cases[] = {
    {"Operators", "operators.c", "-lang 0", "-dump-raw-tokens -std=gnu89",
     true},
    {"Literals", "literals.c", "-lang 2", "-dump-raw-tokens -std=gnu11", true},
    {"Comments", "comments.c", "-lang 0", "-dump-raw-tokens -std=gnu89", true},
    {"Splices", "splices.c", "-lang 0", "-dump-raw-tokens -std=gnu89", true},
    {"Identifiers", "identifiers.c", "-lang 0", "-dump-raw-tokens -std=gnu89",
     true},
    {"Unterminated", "unterminated.c", "-lang 0", "-dump-raw-tokens -std=gnu89",
     true},
    // C++14 for clang: it takes the suffix "s" (no underscore) into a
    // literal from C++14 on, as we do in C++11.
    {"Cxx11", "cxx11.cc", "-lang 9", "-dump-raw-tokens -x c++ -std=gnu++14",
     true},
    {"Cxx98", "cxx11.cc", "-lang 7", "-dump-raw-tokens -x c++ -std=gnu++98",
     true},
    {"NamedOperators", "named-ops.cc", "-lang 7",
     "-dump-tokens -x c++ -std=gnu++98", true},
    {"NamedOperatorsRaw", "named-ops.cc", "-lang 7",
     "-dump-raw-tokens -x c++ -std=gnu++98", true},
    // Columns after a replaced trigraph differ (see above): kinds and lines.
    {"Trigraphs", "trigraphs.c", "-lang 0 -trigraphs",
     "-dump-raw-tokens -std=gnu89 -ftrigraphs", false},
    {"TrigraphsOff", "trigraphs.c", "-lang 0", "-dump-raw-tokens -std=gnu89",
     true},
};

INSTANTIATE_TEST_SUITE_P(Corpus, PrepClangDiff, testing::ValuesIn(diff_cases),
                         zor_test::case_name);

// The listed difference for invalid raw-string delimiters, pinned down.
TEST(PrepClangDiffExpected, InvalidRawDelimiterSplitsDifferently) {
  if (!have_clang())
    GTEST_SKIP() << "clang-14 not available";
  zor_test::scratch_dir scratch("zor-prep-raw");
  const std::string path =
      scratch.write("raw.cc", "R\"12345678901234567(a)12345678901234567\"\n");
  std::vector<lexed> theirs = parse_clang(clang_dump(
      {"-cc1", "-dump-raw-tokens", "-x", "c++", "-std=c++11", path}));
  std::vector<lexed> ours = parse_ours(
      zor_test::run_program(host(), {"-lang", "10", path}).out, true);
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_EQ(theirs[0].kind, "OTHER");
  ASSERT_EQ(ours.size(), 2u);
  EXPECT_EQ(describe(ours[0]), "OTHER 'R' 1:1");
  EXPECT_EQ(ours[1].kind, "STRING");
  EXPECT_EQ(ours[1].column, 2);
}

} // namespace

namespace {

// Lexes ROUNDS random texts made of PIECES with us (language LANG) and with
// clang (CLANG_OPTIONS) and compares them token by token.  clang lexes all
// the texts in one run (its start-up costs far more than a text), and its
// dump is cut where the tokens of the next file begin.
void random_texts_agree(const std::vector<std::string> &pieces,
                        const std::string &lang,
                        const std::vector<std::string> &clang_options,
                        int rounds, std::uint32_t seed) {
  zor_test::scratch_dir dir("zor-prep-random");
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 8) & 0xffff;
  };
  std::vector<std::string> texts, paths;
  std::vector<std::string> args = {"-cc1", "-dump-raw-tokens"};
  args.insert(args.end(), clang_options.begin(), clang_options.end());
  for (int round = 0; round < rounds; ++round) {
    std::string text;
    const int count = 5 + next() % 40;
    for (int i = 0; i < count; ++i)
      text += pieces[next() % pieces.size()];
    text += "\n";
    texts.push_back(text);
    paths.push_back(dir.write("r" + std::to_string(round) + ".c", text));
    args.push_back(paths.back());
  }
  const std::string dump = clang_dump(args);
  std::size_t from = 0;
  for (int round = 0; round < rounds; ++round) {
    // Every text ends in a line end, so each file has a token of its own.
    const std::string mark = "Loc=<" + paths[round] + ":";
    std::size_t last = dump.rfind(mark);
    ASSERT_NE(last, std::string::npos)
        << "clang dumped nothing for round " << round << ":\n"
        << dump.substr(from);
    std::size_t to = dump.find(">\n", last);
    to = to == std::string::npos ? dump.size() : to + 2;
    std::vector<lexed> theirs = parse_clang(dump.substr(from, to - from));
    from = to;
    std::vector<lexed> ours = parse_ours(
        zor_test::run_program(host(), {"-lang", lang, paths[round]}).out, true);
    std::string shown;
    for (char ch : texts[round]) {
      if (ch == '\n')
        shown += "\\n";
      else if (ch == '\r')
        shown += "\\r";
      else if (ch == '\t')
        shown += "\\t";
      else if (ch == '\f')
        shown += "\\f";
      else if (ch == '\v')
        shown += "\\v";
      else
        shown += ch;
    }
    ASSERT_EQ(first_difference(theirs, ours, true), "") << "text: " << shown;
  }
}

// Pieces where we and clang agree by construction (no trigraphs, no "$"):
// every token boundary, line and column must match.
TEST(PrepClangDiffRandom, RandomTextsAgree) {
  if (!have_clang())
    GTEST_SKIP() << "clang-14 not available";
  random_texts_agree(
      {"a",   "b1", "_x", "12",       "1.5e+3", "0x1p-2", ".",    "..",
       "...", "+",  "++", "-",        "->",     ">",      ">>=",  "<",
       "<:",  "<%", "%",  "%:",       "%>",     ":",      ":>",   "#",
       "##",  "/",  "*",  "/*",       "*/",     "//",     "\\\n", "\\ \n",
       " ",   "  ", "\t", "\n",       "\r\n",   "\"s\"",  "'c'",  "\"",
       "'",   "@",  "&",  "|",        "=",      "!",      "^",    "~",
       "?",   "L",  "u8", "\"\\\"\"", "\\",     "\f",     "\v",   "`"},
      "2", {"-std=gnu11"}, 80, 20261217);
}

// C++11 raw strings, with splices and line ends in their bodies.
TEST(PrepClangDiffRandom, RandomRawStringsAgree) {
  if (!have_clang())
    GTEST_SKIP() << "clang-14 not available";
  random_texts_agree({"R\"(", ")\"", "R\"x(", ")x\"", "u8R\"(", "LR\"d(",
                      ")d\"", ")",   "(",     "\"",   "x",      "a1",
                      "::",   "<::", " ",     "\n",   "\\\n",   "\\ \n",
                      "\r\n", "\\",  "/*",    "*/",   "//",     "12",
                      "'c'",  "_u"},
                     "9", {"-x", "c++", "-std=gnu++11"}, 80, 4242);
}

} // namespace
