// The POSIX-style and syntax-bits fronts of the regular-expression engine.
// Most match answers are checked against the C library's own regcomp and
// regexec; the cases where this engine reports groups differently (the
// last round of a repeated group that matched empty) have their own table.
#include "support/regex.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <regex.h>
#include <string>
#include <vector>

namespace {

constexpr int kSpans = 6;

// "nomatch", or the spans as "s-e s-e ...".
std::string our_answer(const rgx_pattern &pattern, const char *subject,
                       int flags = 0) {
  rgx_span spans[kSpans];
  if (rgx_execute_posix(&pattern, subject, kSpans, spans, flags) != 0)
    return "nomatch";
  std::string text;
  for (const rgx_span &span : spans)
    text += std::to_string(span.start) + "-" + std::to_string(span.end) + " ";
  return text;
}

std::string library_answer(const regex_t &pattern, const char *subject) {
  regmatch_t spans[kSpans];
  if (regexec(&pattern, subject, kSpans, spans, 0) != 0)
    return "nomatch";
  std::string text;
  for (const regmatch_t &span : spans)
    text += std::to_string(span.rm_so) + "-" + std::to_string(span.rm_eo) + " ";
  return text;
}

struct oracle_case {
  int flags;
  const char *pattern;
  std::vector<const char *> subjects;
};

// Flags: 0 basic, 1 extended, 2 icase, 4 newline.
const oracle_case oracle_cases[] = {
 // extended
 {1, "abc", {"abc", "xabcy", "ab", ""}},
 {1, "a|b|c", {"xyzc", "b", "d"}},
 {1, "ab|cd|ef", {"xxefcd", "abcd", "ace"}},
 {1, "a|ab|abc", {"abcd", "ab"}},
 {1, "(a)(b)(c)", {"abc", "xabcx"}},
 {1, "((a)(b))c", {"abc"}},
 {1, "(a|b)+", {"abba", "c", "cab"}},
 {1, "(a|b)?c", {"c", "ac", "bbc"}},
 {1, "a+b+", {"aabbb", "ab", "b", "aaa"}},
 {1, "a?b?c?", {"", "abc", "bc", "xbc"}},
 {1, "(ab)*c", {"ababc", "c", "abac"}},
 {1, "(ab)+", {"abab", "aabb"}},
 {1, "[abc]+", {"xxbcax", "d"}},
 {1, "[^abc]+", {"abcxyzabc", "abc"}},
 {1, "[a-z]+[0-9]*", {"--abc123--", "123"}},
 {1, "[]a]+", {"]a]b"}},
 {1, "[^]a]+", {"]a]bcd"}},
 {1, "[a-]+", {"a-a-b"}},
 {1, "[[:digit:]]+", {"ab123cd"}},
 {1, "[[:space:]]+", {"a \t\nb"}},
 {1, "[[:upper:][:digit:]]+", {"abC9Dx"}},
 {1, "[[:punct:]]", {"ab,c"}},
 {1, "[[:xdigit:]]+", {"xyzDEADbeefq"}},
 {1, "[[.a.]-c]+", {"xabcd"}},
 {1, "[[=a=]b]+", {"xabad"}},
 {1, "a.c", {"abc", "a\nc", "ac"}},
 {1, "a.*c", {"abcbc", "ac", "ab"}},
 {1, ".*", {"", "abc"}},
 {1, "^abc$", {"abc", "abcd", "xabc"}},
 {1, "^$", {"", "a"}},
 {1, "a^b", {"a^b", "ab"}},
 {1, "a$b", {"a$b", "ab"}},
 {1, "(^a|b$)", {"ab", "ba", "cab"}},
 {1, "x{3}", {"xxxx", "xx"}},
 {1, "x{2,}", {"x", "xxxxx"}},
 {1, "x{0,2}y", {"xxxy", "y"}},
 {1, "x{1,3}", {"xxxxx"}},
 {1, "(ab){2}", {"ababab", "abab", "ab"}},
 {1, "(a|b){2,3}c", {"abababc", "abc", "ac"}},
 {1, "(a{2})*b", {"aaaab", "aaab", "b"}},
 {1, "a{0}b", {"ab", "b"}},
 {1, "(a)|b", {"b", "a"}},
 {1, "(a)|(b)", {"b", "a"}},
 {1, "(a(b)?)+", {"aba", "ab"}},
 {1, "((a)|b)+", {"ab", "ba"}},
 {1, "(a+)(b+)", {"aaabbb"}},
 {1, "(a*)(b*)", {"aabb", "", "bb"}},
 {1, "(a*)b\\1", {"aabaa", "aaba", "ba"}},
 {1, "(a|bc)\\1", {"bcbc", "aa", "abc"}},
 {1, "([ab]+)\\1", {"xababy", "abba"}},
 {1, "\\(a\\)", {"(a)"}},
 {1, "a\\.b", {"a.b", "axb"}},
 {1, "a\\*", {"a*", "aa"}},
 {1, "\\w+", {"--foo_bar9--"}},
 {1, "\\W+", {"abc--+de"}},
 {1, "\\bab", {"cab ab"}},
 {1, "ab\\B", {"ab abc"}},
 {1, "\\>", {"abc def"}},
 {1, "\\`a", {"aa", "ba"}},
 {1, "a\\'", {"aa", "ab"}},
 {1, "(foo|foobar)(bar)?", {"foobar"}},
 {1, "(a|ab)(bc|c)?", {"abc"}},
 {1, "x(a|ab)(c|bcd)y", {"xabcdy", "xabcy"}},
 {1, "(.*)(.*)", {"abc"}},
 {1, "(.)*", {"abc"}},
 {1, "([a-z]+)@([a-z]+)\\.com", {"mail joe@example.com now"}},
 {1, "(wee|week)(knights|night)", {"weeknights"}},
 {1, "(a|b)*c|(a|ab)*c", {"abc", "xc"}},
 {1, "[0-9]+\\.[0-9]+", {"v1.25x", "1."}},
 {1, "a[bc]d", {"abd", "acd", "aed"}},
 {1, "(.)\\1", {"abccd", "abcd"}},
 {1, "a{1}{2}", {"aaa"}},
 {1, "()", {"x"}},
 {1, "a(b|c)*d", {"abcbd", "ad", "abx"}},
 {1, "[a-c-]", {"-"}},
 // basic
 {0, "abc", {"xabcy"}},
 {0, "a*b", {"aaab", "b"}},
 {0, "*a", {"*a", "a"}},
 {0, "\\(ab\\)*c", {"ababc"}},
 {0, "\\(a\\|b\\)*c", {"abbc"}},
 {0, "a\\{2,3\\}", {"aaaa", "a"}},
 {0, "a{2}", {"a{2}", "aa"}},
 {0, "a+", {"a+", "aa"}},
 {0, "a?", {"a?"}},
 {0, "\\(a\\)\\(b\\)\\2\\1", {"abba", "abab"}},
 {0, "\\(a*\\)\\1", {"aaaa", "aaa"}},
 {0, "^*", {"*a", "a"}},
 {0, "a^", {"a^"}},
 {0, "$a", {"$a"}},
 {0, "\\(^a\\)", {"ab", "ba"}},
 {0, "a\\|b", {"b"}},
 {0, "[.]", {"a.b"}},
 {0, "a\\{1,\\}b", {"aaab"}},
 {0, "x\\{0,1\\}y", {"xxy"}},
 {0, "\\(.*\\)-\\(.*\\)", {"a-b-c"}},
 {0, "\\.", {"a.b"}},
 {0, ".\\{3\\}", {"abcd"}},
 // icase
 {3, "abc", {"xABCx", "AbC"}},
 {3, "[a-c]+", {"xCBAd"}},
 {3, "[[:upper:]]+", {"abCD1"}},
 {3, "(A)\\1", {"aA", "ab"}},
 {2, "Hello", {"HELLO world"}},
 {3, "[^a]+", {"AAbbA"}},
 // newline
 {5, "^b", {"a\nb"}},
 {5, "a$", {"a\nb", "ba"}},
 {5, "a.b", {"a\nb"}},
 {5, "[^x]+", {"ab\ncd"}},
 {5, "x*$", {"a\nb"}},
 {5, "^.*$", {"one\ntwo"}},
 {4, "a$", {"a\nb"}},
 {1, "[^x]+", {"ab\ncd"}},
 {1, "a\nb", {"a\nb"}},
};

TEST(RegexPosix, MatchesAndGroupsAgreeWithTheCLibrary) {
  for (const oracle_case &c : oracle_cases) {
    rgx_pattern ours{};
    regex_t theirs;
    ASSERT_EQ(rgx_compile_posix(&ours, c.pattern, c.flags), 0) << c.pattern;
    ASSERT_EQ(regcomp(&theirs, c.pattern, c.flags), 0) << c.pattern;
    for (const char *subject : c.subjects)
      EXPECT_EQ(our_answer(ours, subject), library_answer(theirs, subject))
          << "flags " << c.flags << " pattern '" << c.pattern
          << "' subject '" << subject << "'";
    rgx_release(&ours);
    regfree(&theirs);
  }
}

struct expected_case {
  int flags;
  const char *pattern;
  const char *subject;
  const char *answer;
};

// Answers worked out from the engine's own rules.  A repeated group's last
// round that matched nothing ends the loop by force; the group then keeps
// the empty span of that round, where the C library reports the previous
// round instead.  The version-number pattern is the driver's.
const expected_case expected_cases[] = {
    {1, "(a*)*", "ab", "0-1 1-1 -1--1 -1--1 -1--1 -1--1 "},
    {1, "(a*)+", "aab", "0-2 2-2 -1--1 -1--1 -1--1 -1--1 "},
    {1, "(a|)+b", "aab", "0-3 2-2 -1--1 -1--1 -1--1 -1--1 "},
    {1, "(()|a)+", "aa", "0-2 1-2 2-2 -1--1 -1--1 -1--1 "},
    {1, "a|ab", "abc", "0-2 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {1, "(a|ab)(c|bcd)", "abcd", "0-4 0-1 1-4 -1--1 -1--1 -1--1 "},
    {1, "a*", "baaa", "0-0 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {5, "x*$", "a\nb", "1-1 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {0, "\\(a\\)\\1", "aa", "0-2 0-1 -1--1 -1--1 -1--1 -1--1 "},
    {0, "\\(a\\)\\1", "ab", "nomatch"},
    // Interval counters are restored when the matcher backs up.
    {1, "x(a|ab){2}", "xab", "nomatch"},
    {1, "(a|ab){2}c", "abac", "0-4 2-3 -1--1 -1--1 -1--1 -1--1 "},
    {1, "x(a|ab){2}y", "xabay", "0-5 3-4 -1--1 -1--1 -1--1 -1--1 "},
    {1, "(a|ab){1,2}(b)c", "abbc", "0-4 0-2 2-3 -1--1 -1--1 -1--1 "},
    // Loops whose body can match nothing still end.
    {1, "a{0}*", "b", "0-0 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {1, "x{0,1}*", "xxb", "0-2 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {1, "(a{0,1})*c", "aac", "0-3 2-2 -1--1 -1--1 -1--1 -1--1 "},
    // Extended: a lone ")" is ordinary.
    {1, "a)", "xa)", "1-3 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {3, "ABC", "abc", "0-3 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {5, "^b", "a\nb", "2-3 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {5, "a.b", "a\nb", "nomatch"},
    {5, "a[^x]b", "a\nb", "nomatch"},
    {1, "a.b", "a\nb", "0-3 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    // Unclosed class names leave every byte of the list a member.
    {1, "[[:abcdefgh]+", "x[:hgfedcba]", "1-11 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {1, "[[:ab]+", "x:[ba]", "1-5 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {1, "[[=ab]+", "x=[ba]", "1-5 -1--1 -1--1 -1--1 -1--1 -1--1 "},
};

TEST(RegexPosix, AnswersFromTheEngineRules) {
  for (const expected_case &c : expected_cases) {
    rgx_pattern pattern{};
    ASSERT_EQ(rgx_compile_posix(&pattern, c.pattern, c.flags), 0) << c.pattern;
    EXPECT_EQ(our_answer(pattern, c.subject), c.answer)
        << "pattern '" << c.pattern << "' subject '" << c.subject << "'";
    rgx_release(&pattern);
  }
}

TEST(RegexPosix, VersionNumberPattern) {
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_posix(&pattern,
                              "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$",
                              RGX_EXTENDED | RGX_NOSUB),
            0);
  for (const char *good : {"0", "4.8.5", "10.0.1", "4.8"})
    EXPECT_EQ(rgx_execute_posix(&pattern, good, 0, nullptr, 0), 0) << good;
  for (const char *bad : {"", "01", "4.", ".4", "4..8", "4.8a"})
    EXPECT_EQ(rgx_execute_posix(&pattern, bad, 0, nullptr, 0), 1) << bad;
  rgx_release(&pattern);
}

struct error_case {
  int flags;
  const char *pattern;
  int code;
};

const error_case error_cases[] = {
    {1, "[[.ab.]]", RGX_ERR_COLLATE},
    {1, "[[=ab=]]", RGX_ERR_COLLATE},
    {1, "[[:foo:]]", RGX_ERR_CLASS},
    {1, "[[:alphabet:]]", RGX_ERR_CLASS},
    {1, "a\\", RGX_ERR_ESCAPE},
    {0, "a*\\", RGX_ERR_ESCAPE},
    {1, "\\2(a)", RGX_ERR_BACKREF},
    {1, "(a)\\2", RGX_ERR_BACKREF},
    {0, "\\(a\\)\\2", RGX_ERR_BACKREF},
    {1, "[a", RGX_ERR_BRACKET},
    {1, "[", RGX_ERR_BRACKET},
    {1, "[[:alpha:]", RGX_ERR_BRACKET},
    {1, "(", RGX_ERR_PAREN},
    {1, "(a", RGX_ERR_PAREN},
    {1, "((a)", RGX_ERR_PAREN},
    {0, "\\(a", RGX_ERR_PAREN},
    {0, "a\\)", RGX_ERR_PAREN},  // unmatched close, reported as 8
    {1, "a{2,1}", RGX_ERR_BRACE},
    {1, "a{,3}", RGX_ERR_BRACE},
    {1, "a{2", RGX_ERR_BRACE},
    {1, "a{", RGX_ERR_BRACE},
    {0, "a\\{1", RGX_ERR_BRACE},
    {1, "a{2,1}b", RGX_ERR_INTERVAL},
    {1, "a{,3}b", RGX_ERR_INTERVAL},
    {1, "a{1,32768}", RGX_ERR_INTERVAL},
    {1, "a{99999999}", RGX_ERR_INTERVAL},
    {1, "a{1x}b", RGX_ERR_INTERVAL},
    {0, "a\\{1\\}\\{70000\\}", RGX_ERR_INTERVAL},
    {1, "[b-a]", RGX_ERR_RANGE},
    {1, "[[:alpha:]-z]", RGX_ERR_RANGE},
    {1, "[[=a=]-z]", RGX_ERR_RANGE},
    {1, "[a-c-e]", RGX_ERR_RANGE},
    {1, "[a-", RGX_ERR_RANGE},
    {1, "*a", RGX_ERR_REPEAT},
    {1, "a|*b", RGX_ERR_REPEAT},
    {1, "(*a)", RGX_ERR_REPEAT},
    {1, "+", RGX_ERR_REPEAT},
    {1, "{1}a", RGX_ERR_REPEAT},
    {1, "[[:alpha:", RGX_ERR_EARLY_END},
    {1, "[[.a.", RGX_ERR_EARLY_END},
};

TEST(RegexPosix, EveryCompileErrorCode) {
  for (const error_case &c : error_cases) {
    rgx_pattern pattern{};
    EXPECT_EQ(rgx_compile_posix(&pattern, c.pattern, c.flags), c.code)
        << "flags " << c.flags << " pattern '" << c.pattern << "'";
    rgx_release(&pattern);
  }
}

TEST(RegexPosix, PatternsThatAreTooBig) {
  rgx_pattern pattern{};
  // A program beyond 65,536 bytes.
  std::string long_text(70000, 'x');
  EXPECT_EQ(rgx_compile_posix(&pattern, long_text.c_str(), RGX_EXTENDED),
            RGX_ERR_TOO_BIG);
  rgx_release(&pattern);
  // The program fits, but the first alternative's jump would not fit its
  // 16-bit offset.
  std::string wide_jump(40000, 'x');
  wide_jump += "|b";
  EXPECT_EQ(rgx_compile_posix(&pattern, wide_jump.c_str(), RGX_EXTENDED),
            RGX_ERR_TOO_BIG);
  rgx_release(&pattern);
  std::string fits(30000, 'x');
  fits += "|b";
  ASSERT_EQ(rgx_compile_posix(&pattern, fits.c_str(), RGX_EXTENDED), 0);
  rgx_span span;
  EXPECT_EQ(rgx_execute_posix(&pattern, "zzb", 1, &span, 0), 0);
  EXPECT_EQ(span.start, 2);
  EXPECT_EQ(rgx_execute_posix(&pattern, "xxxx", 1, &span, 0), 1);
  EXPECT_EQ(rgx_execute_posix(&pattern, fits.c_str(), 1, &span, 0), 0);
  EXPECT_EQ(span.end, 30000);
  rgx_release(&pattern);
}

TEST(RegexPosix, GroupsAbove255AreCountedButNotRecorded) {
  std::string text;
  for (int i = 0; i < 255; i++)
    text += "()";
  text += "(x)(y)";
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_posix(&pattern, text.c_str(), RGX_EXTENDED), 0);
  EXPECT_EQ(pattern.group_count, 257u);
  std::vector<rgx_span> spans(260);
  ASSERT_EQ(rgx_execute_posix(&pattern, "-xy", spans.size(), spans.data(), 0),
            0);
  EXPECT_EQ(spans[0].start, 1);
  EXPECT_EQ(spans[0].end, 3);
  EXPECT_EQ(spans[255].start, 1);
  EXPECT_EQ(spans[255].end, 1);
  EXPECT_EQ(spans[256].start, -1);
  EXPECT_EQ(spans[257].start, -1);
  EXPECT_EQ(spans[259].end, -1);
  rgx_release(&pattern);

  // An empty group above 255 repeated at the end of the pattern.
  text.clear();
  for (int i = 0; i < 255; i++)
    text += "()";
  text += "()*";
  ASSERT_EQ(rgx_compile_posix(&pattern, text.c_str(), RGX_EXTENDED), 0);
  EXPECT_EQ(rgx_execute_posix(&pattern, "b", 0, nullptr, 0), 0);
  rgx_release(&pattern);
}

TEST(RegexPosix, SpanArrays) {
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_posix(&pattern, "(a)(b)?", RGX_EXTENDED | RGX_NOSUB),
            0);
  rgx_span spans[3] = {{7, 7}, {7, 7}, {7, 7}};
  EXPECT_EQ(rgx_execute_posix(&pattern, "xa", 3, spans, 0), 0);
  for (const rgx_span &span : spans)
    EXPECT_EQ(span.start, 7);  // untouched
  rgx_release(&pattern);

  ASSERT_EQ(rgx_compile_posix(&pattern, "(a)(b)?", RGX_EXTENDED), 0);
  rgx_span more[5];
  EXPECT_EQ(rgx_execute_posix(&pattern, "xa", 5, more, 0), 0);
  EXPECT_EQ(more[0].start, 1);
  EXPECT_EQ(more[1].end, 2);
  EXPECT_EQ(more[2].start, -1);  // took no part
  EXPECT_EQ(more[3].start, -1);  // beyond the group count
  EXPECT_EQ(more[4].end, -1);
  // No match leaves the array as it was.
  more[0].start = 42;
  EXPECT_EQ(rgx_execute_posix(&pattern, "xyz", 5, more, 0), 1);
  EXPECT_EQ(more[0].start, 42);
  rgx_release(&pattern);
}

TEST(RegexPosix, LineFlags) {
  struct {
    const char *pattern;
    int compile_flags, execute_flags;
    const char *subject;
    const char *answer;
  } cases[] = {
      {"^a", 1, RGX_NOTBOL, "a", "nomatch"},
      {"^b", 1 | RGX_NEWLINE, RGX_NOTBOL, "a\nb", "2-3 "},
      {"a$", 1, RGX_NOTEOL, "a", "nomatch"},
      {"a$", 1 | RGX_NEWLINE, RGX_NOTEOL, "a\nb", "0-1 "},
      {"^$", 1, RGX_NOTBOL | RGX_NOTEOL, "", "nomatch"},
      {"x*", 1, RGX_NOTBOL | RGX_NOTEOL, "", "0-0 "},
  };
  for (const auto &c : cases) {
    rgx_pattern pattern{};
    ASSERT_EQ(rgx_compile_posix(&pattern, c.pattern, c.compile_flags), 0);
    std::string answer = our_answer(pattern, c.subject, c.execute_flags);
    EXPECT_EQ(answer.substr(0, std::strlen(c.answer)), c.answer) << c.pattern;
    rgx_release(&pattern);
  }
}

TEST(RegexPosix, ExhaustedFailureStackIsNoMatch) {
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_posix(&pattern, "(a|b)*c", RGX_EXTENDED), 0);
  std::string subject(50000, 'a');
  EXPECT_EQ(rgx_execute_posix(&pattern, subject.c_str(), 0, nullptr, 0), 1);
  subject.replace(49990, 1, "c");
  EXPECT_EQ(rgx_execute_posix(&pattern, "ababc", 0, nullptr, 0), 0);
  rgx_release(&pattern);
}

TEST(RegexPosix, ReleaseAndRecompile) {
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_posix(&pattern, "ab", RGX_ICASE), 0);
  EXPECT_NE(pattern.translate, nullptr);
  rgx_release(&pattern);
  EXPECT_EQ(pattern.program, nullptr);
  EXPECT_EQ(pattern.allocated, 0u);
  EXPECT_EQ(pattern.fastmap, nullptr);
  EXPECT_EQ(pattern.translate, nullptr);
  EXPECT_EQ(pattern.fastmap_valid, 0u);
  ASSERT_EQ(rgx_compile_posix(&pattern, "c", 0), 0);
  EXPECT_EQ(rgx_execute_posix(&pattern, "AB", 0, nullptr, 0), 1);
  EXPECT_EQ(rgx_execute_posix(&pattern, "abc", 0, nullptr, 0), 0);
  rgx_release(&pattern);
  // A failed compile leaves its storage for release to free.
  EXPECT_EQ(rgx_compile_posix(&pattern, "(", RGX_EXTENDED), RGX_ERR_PAREN);
  rgx_release(&pattern);
}

TEST(RegexErrorText, CopiesAndTruncates) {
  char buffer[64];
  EXPECT_EQ(rgx_error_text(RGX_ERR_NO_MATCH, nullptr, buffer, 5), 9u);
  EXPECT_STREQ(buffer, "No m");
  EXPECT_EQ(rgx_error_text(RGX_ERR_PAREN, nullptr, buffer, sizeof buffer),
            18u);
  EXPECT_STREQ(buffer, "Unmatched ( or \\(");
  EXPECT_EQ(rgx_error_text(RGX_ERR_INTERVAL, nullptr, buffer, sizeof buffer),
            24u);
  EXPECT_STREQ(buffer, "Invalid content of \\{\\}");
  buffer[0] = 'z';
  EXPECT_EQ(rgx_error_text(RGX_OK, nullptr, buffer, 0), 8u);
  EXPECT_EQ(buffer[0], 'z');
  EXPECT_EQ(rgx_error_text(RGX_ERR_RPAREN, nullptr, buffer, 1), 18u);
  EXPECT_STREQ(buffer, "");
}

TEST(RegexErrorTextDeathTest, CodesOutsideTheTableAbort) {
  char buffer[8];
  EXPECT_DEATH(rgx_error_text(17, nullptr, buffer, sizeof buffer), "");
  EXPECT_DEATH(rgx_error_text(-1, nullptr, buffer, sizeof buffer), "");
}

// The syntax-bits front.

TEST(RegexSyntaxBits, SetSyntaxReturnsThePreviousBits) {
  EXPECT_EQ(rgx_set_syntax(RGX_SYNTAX_POSIX_EXTENDED), 0u);
  EXPECT_EQ(rgx_set_syntax(0), RGX_SYNTAX_POSIX_EXTENDED);
}

TEST(RegexSyntaxBits, CompileReportsMessages) {
  rgx_set_syntax(RGX_SYNTAX_POSIX_EXTENDED & ~std::uint64_t(
                                                 RGX_SYN_LONE_RPAREN_ORDINARY));
  rgx_pattern pattern{};
  EXPECT_STREQ(rgx_compile_with_syntax("a)", 2, &pattern),
               "Unmatched ) or \\)");
  EXPECT_STREQ(rgx_compile_with_syntax("[", 1, &pattern), "Unmatched [ or [^");
  // A counted text may hold NUL bytes and need not end in one.
  EXPECT_EQ(rgx_compile_with_syntax("a\0b|zz", 3, &pattern), nullptr);
  EXPECT_EQ(rgx_match(&pattern, "a\0b", 3, 0, nullptr), 3);
  EXPECT_EQ(pattern.register_mode, 0u);
  EXPECT_EQ(pattern.newline_anchors, 1u);
  rgx_release(&pattern);
}

TEST(RegexSyntaxBits, SearchAndMatch) {
  rgx_set_syntax(RGX_SYNTAX_POSIX_EXTENDED);
  rgx_pattern pattern{};
  char fastmap[256];
  pattern.fastmap = fastmap;
  ASSERT_EQ(rgx_compile_with_syntax("ab", 2, &pattern), nullptr);
  EXPECT_EQ(pattern.fastmap_valid, 0u);
  EXPECT_EQ(rgx_search(&pattern, "xxabab", 6, 0, 6, nullptr), 2);
  EXPECT_EQ(pattern.fastmap_valid, 1u);  // computed by the first search
  EXPECT_EQ(rgx_fastmap(&pattern), 0);
  EXPECT_TRUE(fastmap['a']);
  EXPECT_FALSE(fastmap['b']);
  EXPECT_EQ(rgx_search(&pattern, "xxabab", 6, 3, 3, nullptr), 4);
  EXPECT_EQ(rgx_search(&pattern, "xxabab", 6, 5, -5, nullptr), 4);
  EXPECT_EQ(rgx_search(&pattern, "xxabab", 6, 3, -3, nullptr), 2);
  EXPECT_EQ(rgx_search(&pattern, "xxabab", 6, 1, 100, nullptr), 2);
  EXPECT_EQ(rgx_search(&pattern, "xxabab", 6, 7, 1, nullptr), -1);
  EXPECT_EQ(rgx_search(&pattern, "xxabab", 6, -1, 3, nullptr), -1);
  EXPECT_EQ(rgx_search(&pattern, "xxabax", 6, 3, 3, nullptr), -1);
  EXPECT_EQ(rgx_match(&pattern, "xxabab", 6, 2, nullptr), 2);
  EXPECT_EQ(rgx_match(&pattern, "xxabab", 6, 1, nullptr), -1);
  // Two strings treated as one, with a stop.
  EXPECT_EQ(rgx_search_two(&pattern, "xxa", 3, "bab", 3, 0, 6, nullptr, 6), 2);
  EXPECT_EQ(rgx_match_two(&pattern, "xxa", 3, "bab", 3, 2, nullptr, 6), 2);
  EXPECT_EQ(rgx_match_two(&pattern, "xxa", 3, "bab", 3, 2, nullptr, 3), -1);
  pattern.fastmap = nullptr;
  rgx_release(&pattern);
}

TEST(RegexSyntaxBits, RegisterModes) {
  rgx_set_syntax(RGX_SYNTAX_POSIX_EXTENDED);
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_with_syntax("(a)(b)", 6, &pattern), nullptr);
  rgx_registers registers{};
  // Mode 0: the matcher allocates at least 30 entries.
  EXPECT_EQ(rgx_search(&pattern, "xab", 3, 0, 3, &registers), 1);
  ASSERT_EQ(registers.count, 30u);
  EXPECT_EQ(pattern.register_mode, 1u);
  EXPECT_EQ(registers.start[0], 1);
  EXPECT_EQ(registers.end[0], 3);
  EXPECT_EQ(registers.start[2], 2);
  for (int i = 3; i < 30; i++)
    EXPECT_EQ(registers.start[i], -1) << i;
  std::free(registers.start);
  std::free(registers.end);

  // Mode 1 with arrays too small: they are enlarged to group count + 2.
  auto *starts = static_cast<std::int32_t *>(std::malloc(sizeof(std::int32_t)));
  auto *ends = static_cast<std::int32_t *>(std::malloc(sizeof(std::int32_t)));
  rgx_set_registers(&pattern, &registers, 1, starts, ends);
  EXPECT_EQ(pattern.register_mode, 1u);
  EXPECT_EQ(rgx_match(&pattern, "ab", 2, 0, &registers), 2);
  ASSERT_EQ(registers.count, 4u);
  EXPECT_EQ(registers.start[1], 0);
  EXPECT_EQ(registers.end[2], 2);
  EXPECT_EQ(registers.start[3], -1);
  std::free(registers.start);
  std::free(registers.end);

  rgx_set_registers(&pattern, &registers, 0, nullptr, nullptr);
  EXPECT_EQ(pattern.register_mode, 0u);
  EXPECT_EQ(registers.count, 0u);
  rgx_release(&pattern);
}

TEST(RegexSyntaxBits, ExhaustionIsReportedApart) {
  rgx_set_syntax(RGX_SYNTAX_POSIX_EXTENDED);
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_with_syntax("(a|b)*c", 7, &pattern), nullptr);
  std::string subject(50000, 'a');
  EXPECT_EQ(rgx_search(&pattern, subject.data(), 50000, 0, 50000, nullptr), -2);
  EXPECT_EQ(rgx_match(&pattern, subject.data(), 50000, 0, nullptr), -2);
  EXPECT_EQ(rgx_search(&pattern, "abc", 3, 0, 3, nullptr), 0);
  rgx_release(&pattern);
}

TEST(RegexSyntaxBits, CompileOnce) {
  rgx_set_syntax(0);
  EXPECT_STREQ(rgx_compile_once(nullptr), "No previous regular expression");
  EXPECT_EQ(rgx_execute_once("anything"), 0);
  EXPECT_EQ(rgx_compile_once("x*"), nullptr);
  EXPECT_EQ(rgx_compile_once(nullptr), nullptr);
  EXPECT_EQ(rgx_execute_once(""), 1);
  // Syntax 0: groups are written with backslashes, "+" is an operator.
  EXPECT_EQ(rgx_compile_once("\\(ab\\)+c"), nullptr);
  EXPECT_EQ(rgx_execute_once("xababc"), 1);
  EXPECT_EQ(rgx_execute_once("xac"), 0);
  // A failed compile leaves no pattern that would match everything.
  EXPECT_STREQ(rgx_compile_once("\\(ab"), "Unmatched ( or \\(");
  EXPECT_EQ(rgx_execute_once("ab"), 0);
  EXPECT_STREQ(rgx_compile_once(nullptr), "No previous regular expression");
  EXPECT_EQ(rgx_compile_once("b"), nullptr);
  EXPECT_EQ(rgx_execute_once("ab"), 1);
}

}  // namespace
