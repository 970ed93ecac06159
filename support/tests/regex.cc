// The POSIX-style and syntax-bits fronts of the regular-expression engine.
// Most match answers are checked against the C library's own regcomp and
// regexec; the cases where this engine reports groups differently (the
// last round of a repeated group that matched empty) have their own table.
#include "support/regex.h"

#include "support/regex-compile.h"
#include "support/regex-exec.h"
#include "tests/support/names.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <regex.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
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
    // Anchored at the start: only the first byte is tried.
    {1, "^(ab|[0-9]+)", {"ab", "9ab", "xab", "", "a"}},
    {3, "^abc", {"ABCd", "xABC", "aBc"}},
    {1, "^a*b", {"b", "aab", "cab"}},
    {1, "^a*", {"", "b"}},
    {5, "^b", {"a\nb", "b", "c"}},
    {0, "^a\\(b\\)", {"ab", "ba"}},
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
    {5, ".*", {"c\nab", "\nab", "ab\n"}},
    {4, "x.*", {"axb\nxc"}},
    {5, "a.+", {"ab\nc", "a\nb"}},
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
          << "flags " << c.flags << " pattern '" << c.pattern << "' subject '"
          << subject << "'";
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
    // A repetition after an anchor repeats the expression before the anchor
    // together with it (anchors do not end the last repeatable expression);
    // the C library rejects the pattern (13).
    {1, "a${0,1}b", "ab", "1-2 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {5, "x$*", "x", "0-1 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    // The leftmost match is the empty one at 0; the C library reports one
    // at 3.
    {1, "(.{0}|a^[ab]){2}", "aaaa", "0-0 0-0 -1--1 -1--1 -1--1 -1--1 "},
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
    {0, "a\\)", RGX_ERR_PAREN}, // unmatched close, reported as 8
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
    EXPECT_EQ(span.start, 7); // untouched
  rgx_release(&pattern);

  ASSERT_EQ(rgx_compile_posix(&pattern, "(a)(b)?", RGX_EXTENDED), 0);
  rgx_span more[5];
  EXPECT_EQ(rgx_execute_posix(&pattern, "xa", 5, more, 0), 0);
  EXPECT_EQ(more[0].start, 1);
  EXPECT_EQ(more[1].end, 2);
  EXPECT_EQ(more[2].start, -1); // took no part
  EXPECT_EQ(more[3].start, -1); // beyond the group count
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

// Answers that backtracking used to get wrong: an empty interval taken for
// the end of an inner loop, loops over an empty-matching body that ran the
// failure stack out and threw the match away, and groups left with the
// positions of an abandoned path.
struct backtracking_case {
  const char *name;
  const char *pattern;
  const char *subject;
  const char *answer;
};

const backtracking_case backtracking_cases[] = {
    {"EmptyIntervalAfterLoop", "b*b{0}b*", "bb",
     "0-2 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {"EmptyIntervalStartsAlternative", "x|a{0}b*", "bb",
     "0-2 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {"EmptyIntervalOnEmptyText", ".*a{0}.?", "",
     "0-0 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {"LargeIntervalOverEmptyBody", "(a*){0,32767}", "aaa",
     "0-3 3-3 -1--1 -1--1 -1--1 -1--1 "},
    {"OpenIntervalOverEmptyBody", "(b*){1,}", "bc",
     "0-1 1-1 -1--1 -1--1 -1--1 -1--1 "},
    {"OpenIntervalPastRequiredRounds", "(a?){2,}", "a",
     "0-1 1-1 -1--1 -1--1 -1--1 -1--1 "},
    {"GroupOfAbandonedRound", "(b+|(a?(a|ab))){3}", "aabb",
     "0-4 3-4 0-2 1-2 -1--1 -1--1 "},
    {"GroupOfAbandonedAlternative", "[a-c]*(a)aa|", "ca",
     "0-0 -1--1 -1--1 -1--1 -1--1 -1--1 "},
    {"EmptyBackReferenceLoop", "()\\1*x", "ax",
     "1-2 1-1 -1--1 -1--1 -1--1 -1--1 "},
};

void PrintTo(const backtracking_case &c, std::ostream *os) {
  *os << "'" << c.pattern << "' on '" << c.subject << "'";
}

class RegexBacktracking : public testing::TestWithParam<backtracking_case> {};

TEST_P(RegexBacktracking, Answer) {
  const backtracking_case &c = GetParam();
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_posix(&pattern, c.pattern, RGX_EXTENDED), 0);
  EXPECT_EQ(our_answer(pattern, c.subject), c.answer)
      << "pattern '" << c.pattern << "' subject '" << c.subject << "'";
  rgx_release(&pattern);
}

INSTANTIATE_TEST_SUITE_P(Faults, RegexBacktracking,
                         testing::ValuesIn(backtracking_cases),
                         zor_test::case_name);

// The driver's version pattern on a valid version of a few thousand parts.
TEST(RegexPosix, LongVersionNumbers) {
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_posix(&pattern,
                              "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$",
                              RGX_EXTENDED | RGX_NOSUB),
            0);
  std::string version = "4";
  for (int i = 0; i < 5000; i++)
    version += "." + std::to_string(i % 20);
  EXPECT_EQ(rgx_execute_posix(&pattern, version.c_str(), 0, nullptr, 0), 0);
  version += ".01";
  EXPECT_EQ(rgx_execute_posix(&pattern, version.c_str(), 0, nullptr, 0), 1);
  rgx_release(&pattern);
}

// Patterns whose backtracking grows exponentially with the subject: each
// search ends in milliseconds in an optimised build (without a bound on the
// work, tens of seconds at 30 characters, doubling every other character, so
// far longer at 40) with the same answer.  The limit leaves room for sanitizer
// builds on a loaded machine; an unbounded search is still far beyond it.
struct slow_case {
  const char *name;
  const char *pattern;
  std::string subject;
  const char *answer;
};

void PrintTo(const slow_case &c, std::ostream *os) {
  *os << "'" << c.pattern << "' on " << c.subject.size() << " bytes";
}

class RegexBoundedWork : public testing::TestWithParam<slow_case> {};

TEST_P(RegexBoundedWork, EndsQuickly) {
  const slow_case &c = GetParam();
  rgx_pattern pattern{};
  ASSERT_EQ(rgx_compile_posix(&pattern, c.pattern, RGX_EXTENDED), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(our_answer(pattern, c.subject.c_str()), c.answer);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  rgx_release(&pattern);
}

const std::string a40(40, 'a');

INSTANTIATE_TEST_SUITE_P(
    Exponential, RegexBoundedWork,
    testing::Values(
        slow_case{"StarOfStar", "(a*)*b", a40, "nomatch"},
        slow_case{"PlusOfPlus", "(a+)+b", a40, "nomatch"},
        slow_case{"SameAlternatives", "(a|a)*b", a40, "nomatch"},
        slow_case{"AnchoredPlusOfPlus", "^(a+)+$", a40 + "b", "nomatch"},
        slow_case{"NestedIntervals", "((a|a){1,9}){1,9}b", a40, "nomatch"},
        slow_case{"StarOfStarMatches", "(a*)*b", a40 + "b",
                  "0-41 40-40 -1--1 -1--1 -1--1 -1--1 "},
        slow_case{"LongLoopNoMatch", "(a|b)*c", std::string(50000, 'a'),
                  "nomatch"},
        slow_case{"LongLoopMatch", "(a|b)*c", std::string(50000, 'a') + "c",
                  "0-50001 49999-50000 -1--1 -1--1 -1--1 -1--1 "}),
    zor_test::case_name);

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
  EXPECT_EQ(rgx_error_text(RGX_ERR_PAREN, nullptr, buffer, sizeof buffer), 18u);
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
  rgx_set_syntax(RGX_SYNTAX_POSIX_EXTENDED &
                 ~std::uint64_t(RGX_SYN_LONE_RPAREN_ORDINARY));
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
  EXPECT_EQ(pattern.fastmap_valid, 1u); // computed by the first search
  EXPECT_EQ(rgx_fastmap(&pattern), 0);
  EXPECT_TRUE(fastmap[std::uint8_t{'a'}]);
  EXPECT_FALSE(fastmap[std::uint8_t{'b'}]);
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

} // namespace

// Differential run against the C library's regcomp/regexec over random
// patterns and subjects from a fixed seed.  Compile results, match or no
// match and the whole match must agree exactly; a group span that differs
// must fall into one of the deliberate differences below.  Every run also
// checks the engine against itself with the bound on backtracking set in
// from the first step, which must change no answer at all.
namespace differential {

constexpr int kGroups = 8;

struct random_source {
  std::uint64_t state;
  unsigned below(unsigned n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<unsigned>((state >> 33) % n);
  }
};

std::string random_atom(random_source &r, int depth, bool basic);

std::string random_expression(random_source &r, int depth, bool basic) {
  static const char *const extended_ops[] = {
      "*", "+", "?", "{0}", "{1}", "{0,1}", "{1,2}", "{2,}", "{0,}", "{2}"};
  static const char *const basic_ops[] = {
      "*",        "\\{0\\}", "\\{1\\}", "\\{0,1\\}", "\\{1,2\\}",
      "\\{2,\\}", "*",       "\\{2\\}", "*",         "\\{1,\\}"};
  std::string s;
  unsigned items = 1 + r.below(3);
  for (unsigned i = 0; i < items; i++) {
    s += random_atom(r, depth, basic);
    if (r.below(10) < 4)
      s += basic ? basic_ops[r.below(10)] : extended_ops[r.below(10)];
  }
  if (depth < 3 && r.below(4) == 0)
    s += (basic ? "\\|" : "|") + random_expression(r, depth + 1, basic);
  return s;
}

std::string random_atom(random_source &r, int depth, bool basic) {
  static const char *const atoms[] = {"a", "a",    "a",    "b",  "c",
                                      ".", "[ab]", "[^a]", "ab", "b"};
  unsigned k = r.below(depth < 3 ? 14 : 10);
  if (k < 10)
    return atoms[k];
  std::string inner =
      r.below(6) == 0 ? "" : random_expression(r, depth + 1, basic);
  return basic ? "\\(" + inner + "\\)" : "(" + inner + ")";
}

// Anchors go only at the ends: inside a pattern the two engines' rules for
// what "^" and "$" are differ on purpose (see the table of fixed cases).
std::string random_pattern(random_source &r, bool basic) {
  std::string s = random_expression(r, 0, basic);
  if (r.below(5) == 0)
    s = "^" + s;
  if (r.below(5) == 0)
    s += "$";
  return s;
}

std::string random_subject(random_source &r) {
  std::string s;
  unsigned length = r.below(9);
  for (unsigned i = 0; i < length; i++)
    s += "abc\n"[r.below(r.below(5) == 0 ? 4 : 3)];
  return s;
}

struct answer {
  int code = 0; // execution result
  int start[kGroups], end[kGroups];
  bool operator==(const answer &other) const {
    return code == other.code &&
           (code != 0 || (std::equal(start, start + kGroups, other.start) &&
                          std::equal(end, end + kGroups, other.end)));
  }
};

struct library_answers {
  bool finished = false; // false: the C library did not finish in time
  int compile = 0;
  std::vector<answer> answers;
};

// The C library runs in a child process under an alarm: on some patterns
// it does not finish.  One child answers question after question (a fresh
// process per question costs far more than the question), and the next
// question after one that ran out of time gets a new child.
class library_child {
public:
  ~library_child() { stop(); }

  library_answers ask(const std::string &pattern, int flags,
                      const std::vector<std::string> &subjects) {
    library_answers result;
    if (pid_ <= 0 && !start())
      return result;
    std::vector<int> request = {flags, static_cast<int>(subjects.size())};
    std::string text = pattern;
    text.push_back('\0');
    for (const std::string &subject : subjects)
      text += subject + '\0';
    request.push_back(static_cast<int>(text.size()));
    std::vector<int> in;
    int count = 0;
    if (!send_all(request.data(), request.size() * sizeof(int)) ||
        !send_all(text.data(), text.size()) ||
        !read_all(fd_, &count, sizeof count) || count <= 0 ||
        count > 1 + static_cast<int>(subjects.size()) * (1 + 2 * kGroups)) {
      stop();
      return result;
    }
    in.resize(static_cast<std::size_t>(count));
    if (!read_all(fd_, in.data(), in.size() * sizeof(int))) {
      stop();
      return result;
    }
    result.compile = in[0];
    if (result.compile != 0) {
      result.finished = true;
      return result;
    }
    if (in.size() != 1 + subjects.size() * (1 + 2 * kGroups))
      return result;
    for (std::size_t i = 0; i < subjects.size(); i++) {
      const int *at = &in[1 + i * (1 + 2 * kGroups)];
      answer a;
      a.code = at[0];
      for (int g = 0; g < kGroups; g++) {
        a.start[g] = at[1 + 2 * g];
        a.end[g] = at[2 + 2 * g];
      }
      result.answers.push_back(a);
    }
    result.finished = true;
    return result;
  }

private:
  static bool read_all(int fd, void *into, std::size_t size) {
    char *at = static_cast<char *>(into);
    while (size > 0) {
      ssize_t n = read(fd, at, size);
      if (n <= 0)
        return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  static bool write_all(int fd, const void *from, std::size_t size) {
    const char *at = static_cast<const char *>(from);
    while (size > 0) {
      ssize_t n = send(fd, at, size, MSG_NOSIGNAL);
      if (n <= 0)
        return false;
      at += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  bool send_all(const void *from, std::size_t size) {
    return write_all(fd_, from, size);
  }

  // The child's loop: a question is the flags, the number of subjects, the
  // size of the text, then the pattern and the subjects, each ended by a
  // null byte; the answer is the number of values, the compilation's result
  // and for each subject the execution's result and the spans.
  [[noreturn]] static void serve(int fd) {
    for (;;) {
      int head[3];
      if (!read_all(fd, head, sizeof head) || head[2] <= 0)
        _exit(0);
      std::string text(static_cast<std::size_t>(head[2]), '\0');
      if (!read_all(fd, text.data(), text.size()))
        _exit(0);
      alarm(5);
      const char *pattern = text.c_str();
      std::vector<int> out = {0};
      regex_t compiled;
      int code = regcomp(&compiled, pattern, head[0]);
      out.push_back(code);
      if (code == 0) {
        const char *subject = pattern + std::strlen(pattern) + 1;
        for (int i = 0; i < head[1]; i++) {
          regmatch_t spans[kGroups];
          int found = regexec(&compiled, subject, kGroups, spans, 0);
          out.push_back(found);
          for (const regmatch_t &span : spans) {
            out.push_back(found ? -1 : static_cast<int>(span.rm_so));
            out.push_back(found ? -1 : static_cast<int>(span.rm_eo));
          }
          subject += std::strlen(subject) + 1;
        }
        regfree(&compiled);
      }
      alarm(0);
      out[0] = static_cast<int>(out.size() - 1);
      if (!write_all(fd, out.data(), out.size() * sizeof(int)))
        _exit(0);
    }
  }

  bool start() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
      return false;
    pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      serve(fds[1]);
    }
    close(fds[1]);
    if (child < 0) {
      close(fds[0]);
      return false;
    }
    pid_ = child;
    fd_ = fds[0];
    return true;
  }

  // Closing the socket ends a waiting child; one still answering is killed.
  void stop() {
    if (pid_ <= 0)
      return;
    close(fd_);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    fd_ = -1;
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

library_answers ask_library(const std::string &pattern, int flags,
                            const std::vector<std::string> &subjects) {
  static library_child child;
  return child.ask(pattern, flags, subjects);
}

answer ask_engine(const rgx_pattern &pattern, const std::string &subject) {
  rgx_span spans[kGroups];
  answer a;
  a.code = rgx_execute_posix(&pattern, subject.c_str(), kGroups, spans, 0);
  for (int g = 0; g < kGroups; g++) {
    a.start[g] = a.code ? -1 : spans[g].start;
    a.end[g] = a.code ? -1 : spans[g].end;
  }
  return a;
}

// The deliberate differences in group spans, given our span and the C
// library's for one group of an otherwise equal match, with how often each
// turns up in the fixed run (a change of either engine shows there).
struct difference {
  const char *name;
  const char *reason;
  bool (*applies)(int our_start, int our_end, int their_start, int their_end);
  int expected;
};

const difference differences[] = {
    {"EmptyLastRound",
     "a repeated group's last round that matched nothing ends the loop by "
     "force and the group keeps that empty round; the C library reports the "
     "round before it",
     [](int os, int oe, int ts, int te) {
       return os == oe && os >= 0 && te == oe && ts < te;
     },
     1},
    {"EarlierRoundKept",
     "a group inside a repeated group keeps the span of the last round it "
     "took part in; the C library clears it when the enclosing group's last "
     "round did without it",
     [](int os, int oe, int ts, int te) {
       return os >= 0 && os <= oe && ts == -1 && te == -1;
     },
     0},
    {"OtherWayTaken",
     "among equally long matches the first one found by backtracking is "
     "kept, so a group in an alternative or round that the first found match "
     "did without takes no part; the C library's rules for groups chose a "
     "way through it",
     [](int os, int oe, int ts, int te) {
       return os == -1 && oe == -1 && ts >= 0 && ts <= te;
     },
     5},
    {"RoundsSplitOtherwise",
     "among equally long matches the first one found by backtracking is "
     "kept; the C library makes each group in turn as long as it can, so a "
     "repetition may be cut into rounds differently",
     [](int os, int oe, int ts, int te) {
       return os >= 0 && os <= oe && ts >= 0 && ts <= te;
     },
     4},
};

constexpr std::size_t kDifferenceCount =
    sizeof differences / sizeof *differences;

// Which difference explains a group mismatch; kDifferenceCount for none.
std::size_t classify(int os, int oe, int ts, int te) {
  for (std::size_t i = 0; i < kDifferenceCount; i++)
    if (differences[i].applies(os, oe, ts, te))
      return i;
  return kDifferenceCount;
}

} // namespace differential

TEST(RegexDifferential, AgreesWithTheCLibrary) {
  using namespace differential;
  random_source r{20261217};
  int agreed = 0, no_match = 0, compile_errors = 0, unfinished = 0;
  int counts[kDifferenceCount] = {};
  std::uint64_t saved_budget = rgx_memo_budget;
  for (int i = 0; i < 2000; i++) {
    bool basic = r.below(4) == 0;
    int flags = (basic ? 0 : RGX_EXTENDED) | (r.below(5) == 0 ? RGX_ICASE : 0) |
                (r.below(5) == 0 ? RGX_NEWLINE : 0);
    std::string pattern = random_pattern(r, basic);
    std::vector<std::string> subjects;
    for (int j = 0; j < 3; j++)
      subjects.push_back(random_subject(r));
    SCOPED_TRACE("flags " + std::to_string(flags) + " pattern '" + pattern +
                 "'");

    library_answers theirs = ask_library(pattern, flags, subjects);
    rgx_pattern ours{};
    int code = rgx_compile_posix(&ours, pattern.c_str(), flags);
    if (!theirs.finished) {
      unfinished++;
    } else if (code != 0 || theirs.compile != 0) {
      EXPECT_EQ(code, theirs.compile);
      compile_errors++;
    }
    for (std::size_t j = 0; code == 0 && j < subjects.size(); j++) {
      const std::string &subject = subjects[j];
      SCOPED_TRACE("subject '" + subject + "'");
      rgx_memo_budget = saved_budget;
      answer a = ask_engine(ours, subject);
      rgx_memo_budget = 0;
      EXPECT_TRUE(ask_engine(ours, subject) == a)
          << "the bound on backtracking changed the answer";
      rgx_memo_budget = saved_budget;
      // Every span lies inside the whole match, or the group took no part.
      if (a.code == 0) {
        int size = static_cast<int>(subject.size());
        EXPECT_TRUE(0 <= a.start[0] && a.start[0] <= a.end[0] &&
                    a.end[0] <= size);
        for (int g = 1; g < kGroups; g++)
          EXPECT_TRUE((a.start[g] == -1 && a.end[g] == -1) ||
                      (a.start[0] <= a.start[g] && a.start[g] <= a.end[g] &&
                       a.end[g] <= a.end[0]))
              << "group " << g;
      }
      if (!theirs.finished || theirs.compile != 0)
        continue;
      const answer &b = theirs.answers[j];
      ASSERT_EQ(a.code, b.code);
      if (a.code != 0) {
        no_match++;
        continue;
      }
      EXPECT_EQ(a.start[0], b.start[0]);
      EXPECT_EQ(a.end[0], b.end[0]);
      if (a == b) {
        agreed++;
        continue;
      }
      for (int g = 1; g < kGroups; g++) {
        if (a.start[g] == b.start[g] && a.end[g] == b.end[g])
          continue;
        std::size_t kind = classify(a.start[g], a.end[g], b.start[g], b.end[g]);
        EXPECT_LT(kind, kDifferenceCount)
            << "group " << g << ": ours " << a.start[g] << "-" << a.end[g]
            << ", the C library's " << b.start[g] << "-" << b.end[g];
        if (kind < kDifferenceCount)
          counts[kind]++;
      }
    }
    rgx_release(&ours);
  }
  rgx_memo_budget = saved_budget;
  // Most answers agree in every span.
  EXPECT_GT(agreed, 2500);
  std::printf("agreed %d, both no match %d, compile errors %d, C library "
              "unfinished %d\n",
              agreed, no_match, compile_errors, unfinished);
  for (std::size_t i = 0; i < kDifferenceCount; i++)
    EXPECT_EQ(counts[i], differences[i].expected)
        << differences[i].name << ": " << differences[i].reason;
}

// The searcher skips start positions by the first bytes, pairs and triples
// of bytes a match can begin with, literal runs, and what a failed leading
// loop already covered.  None of that may change which start matches:
// every search must give the first start position at which the matcher
// itself succeeds, with the same registers, over long texts made of the
// patterns' own bytes, as one string or split in two.
TEST(RegexDifferential, SearchSkipsOnlyStartsThatCannotMatch) {
  using namespace differential;
  random_source r{424242};
  static const char *const pieces[] = {"a",   "b",  "c", "ab",  "ba",
                                       "abc", "\n", " ", "cab", "bca"};
  int found = 0;
  for (int i = 0; i < 300; i++) {
    bool basic = r.below(4) == 0;
    std::uint64_t syntax =
        basic ? RGX_SYNTAX_POSIX_BASIC : RGX_SYNTAX_POSIX_EXTENDED;
    if (r.below(3) == 0)
      syntax = (syntax & ~std::uint64_t(RGX_SYN_DOT_NEWLINE)) |
               RGX_SYN_NOT_LIST_NO_NEWLINE;
    std::string pattern = random_pattern(r, basic);
    std::string subject;
    unsigned length = 250 + r.below(200);
    while (subject.size() < length)
      subject += pieces[r.below(r.below(3) == 0 ? 10 : 6)];
    SCOPED_TRACE("pattern '" + pattern + "'");
    unsigned char lower[256];
    for (int c = 0; c < 256; c++)
      lower[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    rgx_pattern compiled{};
    char fastmap[256];
    compiled.fastmap = fastmap;
    compiled.translate = r.below(5) == 0 ? lower : nullptr;
    compiled.newline_anchors = r.below(2);
    if (rgx_compile_core(pattern.data(), pattern.size(), syntax, &compiled) !=
        0) {
      std::free(compiled.program);
      continue;
    }
    int size = static_cast<int>(subject.size());
    int split = static_cast<int>(r.below(static_cast<unsigned>(size)));
    int starts[kGroups], ends[kGroups], want_starts[kGroups],
        want_ends[kGroups];
    rgx_registers registers{kGroups, starts, ends};
    rgx_registers wanted{kGroups, want_starts, want_ends};
    compiled.register_mode = 2;
    for (int two = 0; two < 2; two++) {
      const char *s1 = two ? subject.data() : nullptr;
      int size1 = two ? split : 0;
      const char *s2 = subject.data() + size1;
      int size2 = size - size1;
      int first = -1;
      for (int s = 0; s <= size && first < 0; s++) {
        int length =
            rgx_match_core(&compiled, s1, size1, s2, size2, s, &wanted, size);
        ASSERT_GE(length, -1);
        if (length >= 0)
          first = s;
      }
      int result = rgx_search_core(&compiled, s1, size1, s2, size2, 0, size,
                                   &registers, size);
      ASSERT_EQ(result, first) << (two ? "two strings" : "one string");
      if (first >= 0) {
        found++;
        for (int g = 0; g < kGroups; g++) {
          EXPECT_EQ(starts[g], want_starts[g]) << "group " << g;
          EXPECT_EQ(ends[g], want_ends[g]) << "group " << g;
        }
      }
    }
    rgx_drop_analysis(&compiled);
    std::free(compiled.program);
  }
  EXPECT_GT(found, 100);
}

// With back-references the group positions are part of what the bound on
// backtracking remembers: patterns that repeat groups before a
// back-reference give the same answers with the bound set in from the
// first step, and the classic exponential ones end quickly.
TEST(RegexDifferential, BackReferencesUnderTheBound) {
  using namespace differential;
  random_source r{777};
  std::uint64_t saved_budget = rgx_memo_budget;
  for (int i = 0; i < 400; i++) {
    std::string pattern = "(" + random_expression(r, 1, false) + ")" +
                          random_expression(r, 1, false) + "\\1" +
                          (r.below(2) ? random_expression(r, 2, false) : "");
    SCOPED_TRACE("pattern '" + pattern + "'");
    rgx_pattern compiled{};
    ASSERT_EQ(rgx_compile_posix(&compiled, pattern.c_str(), RGX_EXTENDED), 0);
    for (int j = 0; j < 3; j++) {
      std::string subject = random_subject(r) + random_subject(r);
      rgx_memo_budget = saved_budget;
      answer a = ask_engine(compiled, subject);
      rgx_memo_budget = 0;
      EXPECT_TRUE(ask_engine(compiled, subject) == a)
          << "subject '" << subject << "'";
    }
    rgx_memo_budget = saved_budget;
    rgx_release(&compiled);
  }
  rgx_memo_budget = saved_budget;
  rgx_pattern compiled{};
  ASSERT_EQ(rgx_compile_posix(&compiled, "(a*)*\\1b", RGX_EXTENDED), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ask_engine(compiled, std::string(30, 'a')).code, RGX_ERR_NO_MATCH);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  rgx_release(&compiled);
}

// Newline-sensitive patterns on subjects full of newlines: match or no
// match and the whole match must be the C library's.
TEST(RegexDifferential, NewlinesAgreeWithTheCLibrary) {
  using namespace differential;
  random_source r{9001};
  int matched = 0;
  for (int i = 0; i < 500; i++) {
    bool basic = r.below(4) == 0;
    int flags = (basic ? 0 : RGX_EXTENDED) | RGX_NEWLINE |
                (r.below(5) == 0 ? RGX_ICASE : 0);
    // Loops at the end of a pattern are the ones that keep no failure
    // points, run over a line in one step.
    static const char *const endings[] = {"", ".*", ".+", "[^a]*", "b*"};
    std::string pattern = random_pattern(r, basic) + endings[r.below(5)];
    std::vector<std::string> subjects;
    for (int j = 0; j < 3; j++) {
      std::string subject;
      unsigned length = r.below(10);
      for (unsigned k = 0; k < length; k++)
        subject += "ab\nc"[r.below(4)];
      subjects.push_back(subject);
    }
    SCOPED_TRACE("flags " + std::to_string(flags) + " pattern '" + pattern +
                 "'");
    library_answers theirs = ask_library(pattern, flags, subjects);
    rgx_pattern ours{};
    int code = rgx_compile_posix(&ours, pattern.c_str(), flags);
    if (theirs.finished && (code != 0 || theirs.compile != 0)) {
      EXPECT_EQ(code, theirs.compile);
    }
    for (std::size_t j = 0; code == 0 && theirs.finished &&
                            theirs.compile == 0 && j < subjects.size();
         j++) {
      SCOPED_TRACE("subject '" + subjects[j] + "'");
      answer a = ask_engine(ours, subjects[j]);
      const answer &b = theirs.answers[j];
      ASSERT_EQ(a.code, b.code);
      if (a.code == 0) {
        matched++;
        EXPECT_EQ(a.start[0], b.start[0]);
        EXPECT_EQ(a.end[0], b.end[0]);
      }
    }
    rgx_release(&ours);
  }
  EXPECT_GT(matched, 300);
}
