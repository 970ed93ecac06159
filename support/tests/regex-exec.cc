// The regular-expression matcher and searcher: loop rewriting, two-string
// texts with a stop, first-match programs, translation and the group
// registers.
#include "support/regex-exec.h"

#include "support/regex-compile.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <time.h>
#include <vector>

namespace {

// The CPU time this thread has used: a comparison of two timings is not
// swayed by other processes taking the processor on a busy machine.
std::chrono::nanoseconds thread_cpu_time() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) +
         std::chrono::nanoseconds(now.tv_nsec);
}

constexpr std::uint64_t kBasic = RGX_SYNTAX_POSIX_BASIC;
constexpr std::uint64_t kExtended = RGX_SYNTAX_POSIX_EXTENDED;

// ASCII case folding as a translate table.
const unsigned char *fold_table() {
  static unsigned char fold[256];
  for (int i = 0; i < 256; i++)
    fold[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  return fold;
}

// A compiled pattern that frees its storage.
struct compiled {
  rgx_pattern pattern{};
  char fastmap[256];
  compiled(const char *text, std::uint64_t syntax, bool with_fastmap = true,
           const unsigned char *translate = nullptr) {
    pattern.fastmap = with_fastmap ? fastmap : nullptr;
    pattern.translate = const_cast<unsigned char *>(translate);
    pattern.newline_anchors = 1;
    result = rgx_compile_core(text, std::strlen(text), syntax, &pattern);
  }
  ~compiled() {
    rgx_drop_analysis(&pattern);
    std::free(pattern.program);
    std::free(registers.start);
    std::free(registers.end);
  }
  int search(const char *text, int start = 0, int range = -1,
             rgx_registers *registers = nullptr) {
    int size = static_cast<int>(std::strlen(text));
    return rgx_search_core(&pattern, nullptr, 0, text, size, start,
                           range < 0 ? size : range, registers, size);
  }
  int result;
  rgx_registers registers{}; // for the tests' own calls
};

// The trace of one case of a table of patterns and subjects.
std::string case_name(const char *pattern, const char *subject) {
  return std::string("pattern '") + pattern + "' on '" + subject + "'";
}

TEST(RegexMatch, LoopEndsAreRewrittenOnce) {
  struct {
    const char *pattern;
    const char *subject;
    std::size_t at; // the loop's closing instruction
    int op;         // what it became
    int found;      // search result
  } cases[] = {
      {"a*b", "xaab", 6, RGX_OP_POP_FAIL_JUMP, 1},
      {"a*a", "xaaa", 6, RGX_OP_JUMP, 1},
      {"a*", "aaa", 6, RGX_OP_POP_FAIL_JUMP, 0},
      {"[ab]*c", "abac", 18, RGX_OP_POP_FAIL_JUMP, 0},
      {"a*[ab]", "aab", 6, RGX_OP_JUMP, 0},
      {"[^a]*a", "bba", 18, RGX_OP_POP_FAIL_JUMP, 0},
      {"[ab]*[cd]", "abd", 18, RGX_OP_POP_FAIL_JUMP, 0},
      {"[ab]*[bc]", "abc", 18, RGX_OP_JUMP, 0},
      {"(a)*b", "aab", 12, RGX_OP_JUMP, 0},
  };
  for (const auto &c : cases) {
    compiled re(c.pattern, kExtended);
    ASSERT_EQ(re.result, 0) << c.pattern;
    ASSERT_EQ(re.pattern.program[c.at], RGX_OP_MAYBE_POP_JUMP) << c.pattern;
    EXPECT_EQ(re.search(c.subject), c.found) << c.pattern;
    EXPECT_EQ(re.pattern.program[c.at], c.op) << c.pattern;
  }
}

TEST(RegexMatch, StarBeforeNewlineKeepsNoFailurePoints) {
  // ".*\n" with "." not matching newlines: one pass over the line.
  compiled re(".*\nx", kExtended & ~std::uint64_t(RGX_SYN_DOT_NEWLINE));
  ASSERT_EQ(re.result, 0);
  EXPECT_EQ(re.pattern.program[0], RGX_OP_ON_FAIL_KEEP_STRING_JUMP);
  rgx_registers registers{};
  EXPECT_EQ(re.search("ab\ncd\nx", 0, -1, &registers), 3);
  EXPECT_EQ(registers.end[0], 7);
  EXPECT_EQ(re.search("ab\ncd"), -1);
  std::free(registers.start);
  std::free(registers.end);
}

TEST(RegexMatch, TwoStringsAreOneText) {
  compiled re("\\(ab\\)\\1", kBasic);
  ASSERT_EQ(re.result, 0);
  rgx_registers registers{};
  // The group and its repetition both span the seam.
  EXPECT_EQ(
      rgx_search_core(&re.pattern, "xa", 2, "bab", 3, 0, 5, &registers, 5), 1);
  EXPECT_EQ(registers.start[1], 1);
  EXPECT_EQ(registers.end[1], 3);
  EXPECT_EQ(registers.end[0], 5);
  EXPECT_EQ(rgx_match_core(&re.pattern, "xa", 2, "bab", 3, 1, nullptr, 5), 4);
  // The stop cuts the text short.
  EXPECT_EQ(rgx_match_core(&re.pattern, "xa", 2, "bab", 3, 1, nullptr, 4), -1);
  // A single first string is used as the whole text.
  EXPECT_EQ(rgx_match_core(&re.pattern, "abab", 4, nullptr, 0, 0, nullptr, 4),
            4);
  std::free(registers.start);
  std::free(registers.end);

  // Word boundaries look across the seam.
  compiled word("\\bb", kExtended);
  EXPECT_EQ(rgx_search_core(&word.pattern, "a", 1, "b b", 3, 0, 4, nullptr, 4),
            3);
  // The end of the text is the end of string 2, whatever the stop.
  compiled buffer_end("a\\'", kExtended);
  EXPECT_EQ(
      rgx_search_core(&buffer_end.pattern, "xa", 2, "ya", 2, 0, 4, nullptr, 2),
      -1);
  EXPECT_EQ(
      rgx_search_core(&buffer_end.pattern, "xa", 2, "ya", 2, 0, 4, nullptr, 4),
      3);
  compiled buffer_start("\\`a", kExtended);
  EXPECT_EQ(
      rgx_search_core(&buffer_start.pattern, "ba", 2, "a", 1, 0, 3, nullptr, 3),
      -1);
  EXPECT_EQ(
      rgx_search_core(&buffer_start.pattern, "ab", 2, "a", 1, 0, 3, nullptr, 3),
      0);
}

TEST(RegexMatch, StopAndTextEnd) {
  compiled star("a*", kExtended);
  EXPECT_EQ(rgx_match_core(&star.pattern, nullptr, 0, "aaaa", 4, 0, nullptr, 2),
            2);
  compiled line_end("a$", kExtended);
  // "$" is the end of the text, not the stop.
  EXPECT_EQ(
      rgx_match_core(&line_end.pattern, nullptr, 0, "ab", 2, 0, nullptr, 1),
      -1);
  // Positions outside the text.
  EXPECT_EQ(rgx_match_core(&star.pattern, nullptr, 0, "aa", 2, 3, nullptr, 2),
            -1);
  EXPECT_EQ(rgx_match_core(&star.pattern, nullptr, 0, "aa", 2, -1, nullptr, 2),
            -1);
  EXPECT_EQ(rgx_match_core(&star.pattern, nullptr, 0, "aa", 2, 2, nullptr, 2),
            0);
}

TEST(RegexMatch, FirstMatchInsteadOfLongest) {
  compiled longest("a|ab", kExtended);
  compiled first("a|ab", kExtended | RGX_SYN_FIRST_MATCH);
  EXPECT_EQ(
      rgx_match_core(&longest.pattern, nullptr, 0, "ab", 2, 0, nullptr, 2), 2);
  EXPECT_EQ(rgx_match_core(&first.pattern, nullptr, 0, "ab", 2, 0, nullptr, 2),
            1);
}

TEST(RegexMatch, TranslationAppliesToTextAndBackReferences) {
  compiled re("\\(ab\\)\\1[x-z]", kBasic, true, fold_table());
  ASSERT_EQ(re.result, 0);
  EXPECT_EQ(re.search("--AbaBY"), 2);
  EXPECT_EQ(re.search("--AbaBW"), -1);
}

TEST(RegexMatch, DotAndNul) {
  const char text[] = "a\0b";
  compiled not_nul("a.b", kExtended);
  compiled any("a.b", kExtended & ~std::uint64_t(RGX_SYN_DOT_NOT_NUL));
  EXPECT_EQ(
      rgx_match_core(&not_nul.pattern, nullptr, 0, text, 3, 0, nullptr, 3), -1);
  EXPECT_EQ(rgx_match_core(&any.pattern, nullptr, 0, text, 3, 0, nullptr, 3),
            3);
}

TEST(RegexSearch, AnchoredPatternsTryOnePlace) {
  compiled re("^ab", kExtended);
  re.pattern.newline_anchors = 0;
  EXPECT_EQ(re.search("ab"), 0);
  EXPECT_EQ(re.search("xab"), -1);
  EXPECT_EQ(re.search("xab", 1, 2), -1);
  re.pattern.newline_anchors = 1;
  EXPECT_EQ(re.search("x\nab"), 2);
  compiled buffer("\\`ab", kExtended);
  EXPECT_EQ(buffer.search("ab\nab", 1, 4), -1);
}

TEST(RegexSearch, BackwardTriesEachStart) {
  for (bool with_fastmap : {true, false}) {
    compiled re("b+", kExtended, with_fastmap);
    int size = 6;
    EXPECT_EQ(rgx_search_core(&re.pattern, nullptr, 0, "abbabb", size, 5, -5,
                              nullptr, size),
              5);
    EXPECT_EQ(rgx_search_core(&re.pattern, nullptr, 0, "abbaab", size, 4, -4,
                              nullptr, size),
              2);
    EXPECT_EQ(rgx_search_core(&re.pattern, nullptr, 0, "abaaab", size, 4, -10,
                              nullptr, size),
              1);
    EXPECT_EQ(rgx_search_core(&re.pattern, nullptr, 0, "aaaaab", size, 4, -4,
                              nullptr, size),
              -1);
  }
}

TEST(RegexSearch, FastmapSkipStopsAtTheSeam) {
  compiled re("bc", kExtended);
  EXPECT_EQ(rgx_search_core(&re.pattern, "aab", 3, "c", 1, 0, 4, nullptr, 4),
            2);
  EXPECT_EQ(rgx_search_core(&re.pattern, "aaa", 3, "abc", 3, 0, 6, nullptr, 6),
            4);
}

// A match that can begin with only a few pairs of bytes is looked for
// sixteen positions at a time: pairs on either side of a block's end,
// a pair that the stop cuts, the last byte before the stop, a first byte
// whose pair does not follow, and case folding.
TEST(RegexSearch, FewBeginningPairs) {
  const std::string z15(15, 'z'), z40(40, 'z');
  struct {
    const char *pattern;
    bool fold;
    std::string text;
    int cut; // bytes of the text past the stop
    int found;
  } cases[] = {
      {"(al|be)x*", false, z15 + "al", 0, 15},
      {"(al|be)x*", false, z15 + "zbe", 0, 16},
      {"(al|be)x*", false, z15 + "zzbe" + z15, 0, 17},
      {"(al|be)x*", false, z40 + "al", 0, 40},
      {"(al|be)x*", false, z40 + "al", 1, -1},
      {"(al|be)x*", false, z40 + "alz", 2, -1},
      {"(al|be)|q", false, z40 + "q", 0, 40},
      {"(al|be)|q", false, z40 + "qz", 1, 40},
      {"ab|cd", false, z15 + "zacd" + z15, 0, 17},
      {"ab|cd", false, z40 + "ac", 0, -1},
      {"(al|be)", true, z40 + "BE" + z15, 0, 40},
      {"(al|be)", true, z15 + "Al", 0, 15},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(case_name(c.pattern, c.text.c_str()));
    compiled re(c.pattern, kExtended, true, c.fold ? fold_table() : nullptr);
    ASSERT_EQ(re.result, 0);
    int size = static_cast<int>(c.text.size());
    EXPECT_EQ(rgx_search_core(&re.pattern, nullptr, 0, c.text.data(), size, 0,
                              size, nullptr, size - c.cut),
              c.found);
  }
}

TEST(RegexMatch, SizesThatDoNotFit) {
  compiled re("a", kExtended);
  EXPECT_EQ(rgx_match_core(&re.pattern, nullptr, 0, "a", -1, 0, nullptr, 1),
            -1);
  EXPECT_EQ(
      rgx_search_core(&re.pattern, "a", 0x7fffffff, "a", 1, 0, 1, nullptr, 1),
      -1);
}

// A star over something that matches nothing but leaves failure points
// behind (an interval over the empty expression, as the fuzz target found)
// ends quickly with the answer, where it once ran until the failure stack
// ran out of room (over ten seconds each in an optimised build, then -2).
TEST(RegexMatch, RoundsThatReadNothingEnd) {
  constexpr std::uint64_t kFuzzed = 0x23b2ff; // intervals apply to nothing
  struct {
    const char *pattern, *subject;
    int match_at_0; // rgx_match_core at position 0
    int search;     // rgx_search_core over the whole text
  } cases[] = {
      {"{1,3}*abccdab\x90)cd", "", -1, -1},
      {"{1,3}*abccdab\x90)cd", "xxabccdab\x90)cd", -1, 2},
      {"{1,3}*", "", 0, 0},
      {"{1,3}*", "abc", 0, 0},
      {"{1,3}*x", "x", 1, 0},
      {"{2,5}*{1,3}*x", "ax", -1, 1},
      // Unbounded intervals count up to their largest bound: rounds past
      // the required ones that read nothing end the loop at once.
      {"{1,}*3abccdb$cd)",
       "d\xd7\x9e\xcf\xa3"
       "b\x90)cd",
       -1, -1},
      {"{1,}3x", "3333333333", -1, -1},
      {"{1,}{1,}3x", "3333333333", -1, -1},
      {"{1,}*3x", "33x3x", -1, 1},
      {"{2,}x", "33x", -1, 2},
      // A star over required rounds of nothing, whose loop end drops the
      // rounds' points: the next round would repeat this one.
      {"{2,3}*", "\x0f)cd", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(case_name(c.pattern, c.subject));
    compiled p(c.pattern, kFuzzed);
    ASSERT_EQ(p.result, 0);
    int size = static_cast<int>(std::strlen(c.subject));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rgx_match_core(&p.pattern, c.subject, size, nullptr, 0, 0,
                             nullptr, size),
              c.match_at_0);
    EXPECT_EQ(p.search(c.subject), c.search);
    // Milliseconds in an optimised build; the limit leaves room for
    // sanitizer builds on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::seconds(5));
  }
  // The same star at every start position of a text (once a tenth of a
  // second or more each).
  compiled star("{2,3}*", kFuzzed);
  ASSERT_EQ(star.result, 0);
  const std::string text(100, 'x');
  auto start = std::chrono::steady_clock::now();
  for (int at = 0; at <= 100; at++)
    EXPECT_EQ(rgx_match_core(&star.pattern, text.data(), 100, nullptr, 0, at,
                             nullptr, 100),
              0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Star loops in a row that fail at the end (no ';' in the text) backtrack
// through every split of a short text at every start position.  The
// matcher starts remembering finished states once a call has backtracked
// more than its branch points times the text it can reach, so a call costs
// about what it costs with the memo on from its first step (it once spent
// the whole budget of 20,000 backtracks first, in every call: a fuzz
// input of 63 bytes took a fifth of a second in the instrumented build).
TEST(RegexMatch, ShortTextsReachTheMemoEarly) {
  constexpr std::uint64_t kFuzzed = 0x2a0a2c; // newline separates alternatives
  const char pattern[] = "..*..*..*.*..*.;\n\xff.*.*.\n\xff";
  const std::string subject("\xff\x03))))))))))))))\xff\xff_0\xb2]\xff\xff_0"
                            "\xff\xff.**..");
  compiled p(pattern, kFuzzed, false, fold_table());
  ASSERT_EQ(p.result, 0);
  const int size = static_cast<int>(subject.size());
  const int half = size / 2;
  // Every start position, the text split in the middle; the best of three
  // rounds of twenty in this thread's CPU time, to keep a busy machine out
  // of the comparison.
  auto best_time = [&](std::vector<int> *answers) {
    auto best = std::chrono::nanoseconds::max();
    for (int round = 0; round < 3; round++) {
      answers->clear();
      auto start = thread_cpu_time();
      for (int repeat = 0; repeat < 20; repeat++)
        for (int at = 0; at <= size; at++)
          answers->push_back(rgx_match_core(&p.pattern, subject.data(), half,
                                            subject.data() + half, size - half,
                                            at, nullptr, size));
      best = std::min(best, thread_cpu_time() - start);
    }
    return best;
  };
  std::uint64_t saved_budget = rgx_memo_budget;
  rgx_memo_budget = 0;
  std::vector<int> remembering;
  auto remembering_time = best_time(&remembering);
  rgx_memo_budget = saved_budget;
  std::vector<int> answers;
  auto time = best_time(&answers);
  EXPECT_EQ(answers, remembering);
  EXPECT_EQ(answers[0], 33); // "\xff" and the rest of the text
  EXPECT_EQ(answers[1], -1);
  EXPECT_LT(time, 4 * remembering_time + std::chrono::milliseconds(5));
}

// Programs that are only an alternation of literal runs are matched by
// looking the runs up by their first byte: the longest wins, and an
// optional or empty alternative keeps the general matcher's answer.
TEST(RegexMatch, AlternationsOfLiterals) {
  struct {
    const char *pattern, *subject;
    int search, length; // position found, and length matched there
  } cases[] = {
      {"abc|de|fgh", "xxfghde", 2, 3},
      {"ab|abcd|abc", "zabcdabc", 1, 4},
      {"kernel", "the kernel", 4, 6},
      {"a?", "bab", 0, 0},
      {"ab|", "xab", 0, 0},
      {"(ab|cd)", "xcd", 1, 2},
      {"ab|cd", "xyz", -1, -1},
      {"abc|abd", "ab", -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(case_name(c.pattern, c.subject));
    compiled p(c.pattern, kExtended);
    ASSERT_EQ(p.result, 0);
    rgx_registers &registers = p.registers;
    EXPECT_EQ(p.search(c.subject, 0, -1, &registers), c.search);
    if (c.search >= 0)
      EXPECT_EQ(registers.end[0] - registers.start[0], c.length);
    int size = static_cast<int>(std::strlen(c.subject));
    if (c.search >= 0)
      EXPECT_EQ(rgx_match_core(&p.pattern, c.subject, size, nullptr, 0,
                               c.search, nullptr, size),
                c.length);
  }
  // Translated: the runs are stored folded, the text is folded as read.
  compiled folded("error|warning", kExtended, true, fold_table());
  ASSERT_EQ(folded.result, 0);
  EXPECT_EQ(folded.search("a WARNING here"), 2);
  EXPECT_EQ(folded.search("an Error"), 3);
}

// A one-byte loop that keeps a point per round resumes only after the
// rounds where the rest of the program can begin: its first byte, and its
// second where the text has one.
TEST(RegexMatch, LoopRoundsResumeWhereTheRestCanBegin) {
  struct {
    const char *pattern, *subject;
    int search, length;
  } cases[] = {
      {"(alpha|beta)[a-z ]*(gamma|delta)", "alpha dg de gamma dx", 0, 17},
      {"(alpha|beta)[a-z ]*(gamma|delta)", "beta delt gamm", -1, 0},
      {"(alpha|beta)[a-z ]*(gamma|delta)", "xbeta gd delta", 1, 13},
      {"a[a-z]*(b|cd)", "axxb", 0, 4},
      {"a[a-z]*(b|cd)", "axcxc", -1, 0},
      {"a[a-z]*(cd|c)", "axcxc", 0, 5},
      {"a[a-z]*(cd|c$)", "axcdxc", 0, 6},
      {"a[a-z]*(cd|c$)", "axcdxcx", 0, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(case_name(c.pattern, c.subject));
    compiled p(c.pattern, kExtended);
    ASSERT_EQ(p.result, 0);
    rgx_registers &registers = p.registers;
    for (int round = 0; round < 2; round++) {
      ASSERT_EQ(p.search(c.subject, 0, -1, &registers), c.search);
      if (c.search >= 0)
        EXPECT_EQ(registers.end[0] - registers.start[0], c.length);
    }
    // As two strings split before the last byte.
    int size = static_cast<int>(std::strlen(c.subject));
    int found =
        rgx_search_core(&p.pattern, c.subject, size - 1, c.subject + size - 1,
                        1, 0, size, &registers, size);
    EXPECT_EQ(found, c.search);
  }
}

// A one-byte loop before an end anchor that its bytes cannot satisfy gives
// up no rounds; where the loop takes a newline, a line end may still
// follow an earlier round.
TEST(RegexMatch, LoopsBeforeLineEnds) {
  struct {
    const char *pattern, *subject;
    bool newline_anchors;
    int search, length, group_start, group_end; // group 1, -1: none
  } cases[] = {
      {"^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", "10.0.1", false, 0, 6, 0, 2},
      {"^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", "123 x", false, -1, 0, 0, 0},
      {"^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", "01.2", false, -1, 0, 0, 0},
      {"^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", "7\n8", true, 0, 1, 0, 1},
      {"([0-9]*)$", "12a34", true, 3, 2, 3, 5},
      {"([0-9]*)$", "12\n34", true, 0, 2, 0, 2},
      {"([0-9]*)$", "12\n34", false, 3, 2, 3, 5},
      {"([0-9\n]*)$", "1\n2a", true, 0, 1, 0, 1},
      {"x([0-9]*)$", "x12x3", false, 3, 2, 4, 5},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(case_name(c.pattern, c.subject));
    compiled p(c.pattern, kExtended);
    ASSERT_EQ(p.result, 0);
    p.pattern.newline_anchors = c.newline_anchors;
    rgx_registers &registers = p.registers;
    // Twice: the first call rewrites the loop ends.
    for (int round = 0; round < 2; round++) {
      ASSERT_EQ(p.search(c.subject, 0, -1, &registers), c.search);
      if (c.search < 0)
        continue;
      EXPECT_EQ(registers.end[0] - registers.start[0], c.length);
      EXPECT_EQ(registers.start[1], c.group_start);
      EXPECT_EQ(registers.end[1], c.group_end);
    }
  }
}

} // namespace
