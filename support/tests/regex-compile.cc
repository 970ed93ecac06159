// The regular-expression compiler: program encodings, syntax bits, bracket
// ranges and the fastmap.
#include "support/regex-compile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks the compiler by comparing its raw output with expected bytes, so these tests pin the
// program layout as well as which patterns are accepted. Most cases sit in tables of syntax bits,
// pattern and expected result, and the compile helper turns each pattern into a vector of ints or
// an error code. Literal run limits, group numbers above 255, bracket ranges and translation have
// tests of their own. The fastmap tests call the compiler directly, because the fastmap is built
// from a finished program that must still be allocated.
constexpr std::uint64_t kBasic = RGX_SYNTAX_POSIX_BASIC;
constexpr std::uint64_t kExtended = RGX_SYNTAX_POSIX_EXTENDED;

// Compiles with the given syntax bits; the program as a byte vector, or
// empty with *code set on failure.
std::vector<int> compile(const std::string &text, std::uint64_t syntax,
                         int *code = nullptr,
                         const unsigned char *translate = nullptr) {
  // Zero-initialised so that the compiler starts with no program buffer and no fastmap.
  rgx_pattern pattern{};
  // The field is not const, hence the cast. A null table leaves bytes unfolded.
  pattern.translate = const_cast<unsigned char *>(translate);
  int result = rgx_compile_core(text.data(), text.size(), syntax, &pattern);
  if (code)
    *code = result;
  std::vector<int> program;
  // The program is copied only on success and before the buffer is freed. An empty pattern also
  // yields an empty vector, so only the code tells it apart from a failure.
  if (result == 0)
    program.assign(pattern.program, pattern.program + pattern.used);
  std::free(pattern.program);
  return program;
}

// One pattern and its complete program, operands included. Bytes are written as unsigned values,
// so a negative jump appears as two bytes such as 0xf7, 0xff.
struct encoding_case {
  std::uint64_t syntax;
  const char *pattern;
  std::vector<int> program;
};

// Literal bytes stand in the program as themselves; these names keep the letters apart from
// opcodes and counts in the rows below.
const int a = 'a', b = 'b', c = 'c';

// Jump operands are 16 bits, low byte first, counted from the end of the operand. In "a*" the 15
// at offset 0 carries 6 and leads to 3 + 6 = 9, the end; the 18 at offset 6 carries 0xfff7, or -9,
// and leads to 9 - 9 = 0. A list holds a length and a bitmap without its trailing zero bytes: 'a'
// is 97, byte 12 bit 1, so [a-c] needs 13 bytes and ends in 0x0e. In "a{2,3}" each 23 stores a
// starting count into a later instruction: 3 + 18 = 21 is the count field of the 22 at offset 18.
const encoding_case encoding_cases[] = {
    {kExtended, "", {}},
    {kExtended, "a*", {15, 6, 0, 2, 1, a, 18, 0xf7, 0xff}},
    {kExtended, "a+", {19, 3, 0, 15, 6, 0, 2, 1, a, 18, 0xf7, 0xff}},
    {kExtended, "a?", {15, 3, 0, 2, 1, a}},
    {kExtended, "a**", {15, 6, 0, 2, 1, a, 18, 0xf7, 0xff}},
    {kExtended, "a+?", {15, 6, 0, 2, 1, a, 18, 0xf7, 0xff}},
    {kExtended, "ab*", {2, 1, a, 15, 6, 0, 2, 1, b, 18, 0xf7, 0xff}},
    {kExtended, "abc", {2, 3, a, b, c}},
    {kExtended, "ab|c", {15, 7, 0, 2, 2, a, b, 14, 3, 0, 2, 1, c}},
    {kExtended, "a|b|c", {15, 6, 0, 2, 1,  a, 14, 6, 0, 15, 6,
                          0,  2, 1, b, 14, 3, 0,  2, 1, c}},
    {kExtended, "(a)", {6, 1, 0, 2, 1, a, 7, 1, 0}},
    {kExtended, "((a))", {6, 1, 1, 6, 2, 0, 2, 1, a, 7, 2, 0, 7, 1, 1}},
    {kExtended,
     "(a|b)",
     {6, 1, 0, 15, 6, 0, 2, 1, a, 14, 3, 0, 2, 1, b, 20, 7, 1, 0}},
    {kExtended, "(a)\\1", {6, 1, 0, 2, 1, a, 7, 1, 0, 8, 1}},
    {kExtended, "^a$", {9, 2, 1, a, 10}},
    {kExtended, "a^b$c", {2, 1, a, 9, 2, 1, b, 10, 2, 1, c}},
    {kBasic, "a^b$c", {2, 5, a, '^', b, '$', c}},
    {kBasic, "^*", {9, 2, 1, '*'}},
    {kBasic, "\\(^a$\\)", {6, 1, 0, 9, 2, 1, a, 10, 7, 1, 0}},
    {kExtended, ".", {3}},
    {kExtended, "\\w\\W\\<\\>\\b\\B\\`\\'", {24, 25, 26, 27, 28, 29, 11, 12}},
    {kExtended | RGX_SYN_NO_WORD_OPS, "\\w\\b", {2, 2, 'w', b}},
    {kExtended, "a{0}", {13, 3, 0, 2, 1, a}},
    {kExtended, "a{1}", {23, 5, 0, 1, 0, 21, 5, 0, 1, 0, 2, 1, a}},
    {kExtended, "a{2,3}", {23, 18, 0, 2, 0, 23, 5,  0,    2,    0, 21, 10,
                           0,  2,  0, 2, 1, a,  22, 0xf5, 0xff, 2, 0}},
    {kExtended, "a{1,}", {23, 18, 0,  0xfe, 0x7f, 23,   5,   0,
                          1,  0,  21, 10,   0,    1,    0,   2,
                          1,  a,  22, 0xf5, 0xff, 0xfe, 0x7f}},
    {kBasic, "a{2}", {2, 4, a, '{', '2', '}'}},
    {kBasic, "a\\{1\\}", {23, 5, 0, 1, 0, 21, 5, 0, 1, 0, 2, 1, a}},
    {kBasic, "a+?", {2, 3, a, '+', '?'}},
    {kBasic, "a\\+", {19, 3, 0, 15, 6, 0, 2, 1, a, 18, 0xf7, 0xff}},
    // ".*" before a newline: a plain jump back and a keep-string point.
    {kExtended & ~std::uint64_t(RGX_SYN_DOT_NEWLINE),
     ".*\n",
     {16, 4, 0, 3, 13, 0xfc, 0xff, 2, 1, '\n'}},
    {kExtended, ".*\n", {15, 4, 0, 3, 18, 0xf9, 0xff, 2, 1, '\n'}},
    {kExtended, "[a-c]", {4, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0e}},
    {kExtended, "[^a]", {5, 13, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}},
    {kExtended | RGX_SYN_NOT_LIST_NO_NEWLINE,
     "[^a]",
     {5, 13, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02}},
    {kExtended, "[]]", {4, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}},
    {kExtended | RGX_SYN_BACKSLASH_IN_LISTS,
     "[\\]]",
     {4, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20}},
    {kExtended | RGX_SYN_FIRST_MATCH, "a", {2, 1, a, 1}},
    // With nothing to repeat, operators are dropped under 0x10 alone.
    {RGX_SYN_OPS_ANYWHERE, "*a", {2, 1, a}},
    // "+" and "?" are ordinary but still end the run before them.
    {RGX_SYN_LIMITED_OPS, "a+|b?", {2, 3, a, '+', '|', 2, 2, b, '?'}},
    {RGX_SYN_NEWLINE_ALT, "a\nb", {15, 6, 0, 2, 1, a, 14, 3, 0, 2, 1, b}},
    {kBasic | RGX_SYN_NO_BACKREFS,
     "\\(a\\)\\1",
     {6, 1, 0, 2, 1, a, 7, 1, 0, 2, 1, '1'}},
    // A reference to a group that is still open is the digit.
    {kBasic, "\\(a\\1\\)", {6, 1, 0, 2, 2, a, '1', 7, 1, 0}},
    {kExtended | RGX_SYN_BAD_INTERVAL_LITERAL, "a{x", {2, 3, a, '{', 'x'}},
    {kExtended | RGX_SYN_BAD_INTERVAL_LITERAL, "a{", {2, 2, a, '{'}},
};

TEST(RegexCompile, ProgramEncodings) {
  for (const encoding_case &e : encoding_cases) {
    // Starts at -1 so that a result that was never stored cannot pass for success.
    int code = -1;
    EXPECT_EQ(compile(e.pattern, e.syntax, &code), e.program)
        << "pattern '" << e.pattern << "' syntax " << std::hex << e.syntax;
    EXPECT_EQ(code, 0) << e.pattern;
  }
}

TEST(RegexCompile, LiteralRunsHoldAtMost255Bytes) {
  std::string text(300, 'q');
  std::vector<int> program = compile(text, kExtended);
  // The split gives 2 + 255 + 2 + 45 = 304 bytes, which puts the second run's opcode at 257 and
  // its length at 258. The size is asserted first because the lines below index into the vector.
  ASSERT_EQ(program.size(), 304u);
  EXPECT_EQ(program[0], RGX_OP_EXACT);
  EXPECT_EQ(program[1], 255);
  EXPECT_EQ(program[257], RGX_OP_EXACT);
  EXPECT_EQ(program[258], 45);
}

// Only the result code is compared here; 0 means that the pattern is accepted.
struct syntax_error_case {
  std::uint64_t syntax;
  const char *pattern;
  int code;
};

// Neighbouring rows often differ in one syntax bit, which shows that this bit decides the outcome.
// The bit is widened to 64 bits before it is inverted, so the mask keeps all the higher syntax
// bits.
const syntax_error_case syntax_error_cases[] = {
    {kExtended, "a)", 0},
    {kExtended & ~std::uint64_t(RGX_SYN_LONE_RPAREN_ORDINARY), "a)",
     RGX_ERR_RPAREN},
    {kBasic, "a\\)", RGX_ERR_RPAREN},
    {kBasic | RGX_SYN_LONE_RPAREN_ORDINARY, "a\\)", 0},
    {kExtended, "a{1", RGX_ERR_BRACE},
    {kExtended | RGX_SYN_BAD_INTERVAL_LITERAL, "a{1", 0},
    {kExtended | RGX_SYN_BAD_INTERVAL_LITERAL, "{1}", 0},
    {kExtended, "{1}", RGX_ERR_REPEAT},
    {kExtended & ~std::uint64_t(RGX_SYN_LEADING_OP_ERROR), "{1}", 0},
    {kBasic, "[z-a]", RGX_ERR_RANGE},
    {kBasic & ~std::uint64_t(RGX_SYN_NO_EMPTY_RANGES), "[z-a]", 0},
    {kBasic & ~std::uint64_t(RGX_SYN_CHAR_CLASSES), "[[:foo:]]", 0},
    {kBasic | RGX_SYN_BACKSLASH_IN_LISTS, "[\\", RGX_ERR_ESCAPE},
    {kBasic | RGX_SYN_BACKSLASH_PLUS_QM, "a\\", RGX_ERR_ESCAPE},
    {kExtended, "[[:alpha:]", RGX_ERR_BRACKET},
    {kExtended, "[[=", RGX_ERR_BRACKET},
};

TEST(RegexCompile, ErrorsFollowTheSyntaxBits) {
  for (const syntax_error_case &e : syntax_error_cases) {
    int code = -1;
    compile(e.pattern, e.syntax, &code);
    EXPECT_EQ(code, e.code)
        << "pattern '" << e.pattern << "' syntax " << std::hex << e.syntax;
  }
}

TEST(RegexCompile, InnerGroupCountStaysWithinRecordedGroups) {
  std::string text = "(";
  // With the outer group as number 1, these become groups 2 to 301. A plain count of 300 would not
  // fit the one-byte field and would wrap to 44.
  for (int i = 0; i < 300; i++)
    text += "()";
  text += ")";
  std::vector<int> program = compile(text, kExtended);
  ASSERT_GE(program.size(), 3u);
  EXPECT_EQ(program[0], RGX_OP_GROUP_START);
  EXPECT_EQ(program[1], 1);
  EXPECT_EQ(program[2], 254); // groups 2..255 are the recorded inner ones
  // The last byte is the inner count of the closing instruction, which has to agree with the
  // opening one.
  EXPECT_EQ(program[program.size() - 1], 254);
}

TEST(RegexCompile, GroupsAbove255DoNotSplitLiteralRuns) {
  // Group 256 emits nothing; its "y" must not join the run "x", or the
  // star would be put in the middle of that instruction.
  std::string text;
  // These use up numbers 1 to 255, so "(y)" is group 256.
  for (int i = 0; i < 255; i++)
    text += "()";
  text += "x(y)*";
  std::vector<int> program = compile(text, kExtended);
  // Guards the iterator arithmetic below, which is undefined for a shorter vector.
  ASSERT_GE(program.size(), 12u);
  std::vector<int> tail(program.end() - 12, program.end());
  EXPECT_EQ(tail,
            (std::vector<int>{2, 1, 'x', 15, 6, 0, 2, 1, 'y', 18, 0xf7, 0xff}));
}

// The range's end is read from text through a cursor, as it would be in the middle of a pattern,
// so empty text is an error even where empty ranges are allowed. A reversed range adds nothing, or
// fails under RGX_SYN_NO_EMPTY_RANGES. The row from 0x80 to 0xff shows that bytes are compared as
// unsigned.
TEST(RegexRangeToSet, Ranges) {
  struct {
    int start;
    const char *end_text;
    std::uint64_t syntax;
    int code;
    int first, last; // bytes added, or -1
  } cases[] = {
      {'a', "c", 0, 0, 'a', 'c'},
      {'c', "a", 0, 0, -1, -1},
      {'c', "a", RGX_SYN_NO_EMPTY_RANGES, RGX_ERR_RANGE, -1, -1},
      {-1, "z", RGX_SYN_NO_EMPTY_RANGES, RGX_ERR_RANGE, -1, -1},
      {0x80, "\xff", RGX_SYN_NO_EMPTY_RANGES, 0, 0x80, 0xff},
      {'a', "", 0, RGX_ERR_RANGE, -1, -1},
  };
  for (const auto &c : cases) {
    unsigned char bitmap[32] = {};
    const unsigned char *cursor =
        reinterpret_cast<const unsigned char *>(c.end_text);
    const unsigned char *end = cursor + std::strlen(c.end_text);
    EXPECT_EQ(
        rgx_range_to_set(c.start, &cursor, end, nullptr, c.syntax, bitmap),
        c.code);
    // Byte n is bit n % 8 of bitmap[n / 8]: 'c' is 99, so bit 3 of element 12. All 256 are checked
    // so that a stray bit outside the range fails too.
    for (int byte = 0; byte < 256; byte++) {
      bool in = (bitmap[byte / 8] >> (byte % 8)) & 1;
      EXPECT_EQ(in, c.first >= 0 && byte >= c.first && byte <= c.last)
          << c.start << " byte " << byte;
    }
  }
}

TEST(RegexCompile, TranslateFoldsPatternAndRanges) {
  // The table has an entry for each possible byte, since it is indexed by the byte itself;
  // whatever is not a capital maps to itself.
  unsigned char lower[256];
  for (int i = 0; i < 256; i++)
    lower[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  int code = -1;
  EXPECT_EQ(compile("AB", kExtended, &code, lower),
            (std::vector<int>{2, 2, a, b}));
  // A-C becomes a-c.
  std::vector<int> set = compile("[A-C]", kExtended, &code, lower);
  // Opcode, length and 13 bitmap bytes make 15, so index 14 is the byte that holds a, b and c.
  ASSERT_EQ(set.size(), 15u);
  EXPECT_EQ(set[14], 0x0e);
  // The letter after a backslash is translated when it stays ordinary.
  EXPECT_EQ(compile("\\Q", kExtended, &code, lower),
            (std::vector<int>{2, 1, 'q'}));
}

// Fastmap: which first bytes a compiled pattern admits.
struct fastmap_case {
  std::uint64_t syntax;
  const char *pattern;
  const char *members; // bytes that must be set; all others clear
  bool may_match_empty;
};

// A part that can be skipped lets the next one begin a match: "x{0,2}y" admits x and y, but
// "x{2}y" only x. Anchors and word boundaries read nothing, so the byte after them counts.
const fastmap_case fastmap_cases[] = {
    {kExtended, "abc|xyz", "ax", false},
    {kExtended, "(a|b)*c", "abc", false},
    {kExtended, "a*", "a", true},
    {kExtended, "a+b", "a", false},
    {kExtended, "a?b", "ab", false},
    {kExtended, "x{0,2}y", "xy", false},
    {kExtended, "x{2}y", "x", false},
    {kExtended, "^(ab|[cd])", "acd", false},
    {kExtended, "", "", true},
    {kExtended, "\\bq", "q", false},
};

TEST(RegexFastmap, FirstBytes) {
  for (const fastmap_case &f : fastmap_cases) {
    rgx_pattern pattern{};
    // Left uninitialised, so the build has to write the clear entries as well as the set ones. The
    // array belongs to the test; only the program is freed.
    char fastmap[256];
    pattern.fastmap = fastmap;
    ASSERT_EQ(
        rgx_compile_core(f.pattern, std::strlen(f.pattern), f.syntax, &pattern),
        0);
    ASSERT_EQ(rgx_build_fastmap(&pattern), 0);
    EXPECT_EQ(pattern.fastmap_valid, 1u);
    EXPECT_EQ(pattern.may_match_empty != 0, f.may_match_empty) << f.pattern;
    // When an empty match is possible the map cannot rule out a start position, so the members
    // listed in such rows are not compared.
    if (!f.may_match_empty) {
      for (int byte = 0; byte < 256; byte++)
        EXPECT_EQ(fastmap[byte] != 0,
                  byte != 0 && std::strchr(f.members, byte) != nullptr)
            << f.pattern << " byte " << byte;
    }
    std::free(pattern.program);
  }
}

TEST(RegexFastmap, ListsDotsAndWords) {
  // One pattern is compiled four times and freed once, so the test relies on each compile reusing
  // or replacing the earlier program and keeping the fastmap pointer. The map is rebuilt after
  // each compile because it describes the program it was built from.
  rgx_pattern pattern{};
  char fastmap[256];
  pattern.fastmap = fastmap;
  ASSERT_EQ(rgx_compile_core("[^a]", 4, kExtended, &pattern), 0);
  ASSERT_EQ(rgx_build_fastmap(&pattern), 0);
  EXPECT_FALSE(fastmap[std::uint8_t{'a'}]);
  EXPECT_TRUE(fastmap[std::uint8_t{'b'}]);
  EXPECT_TRUE(fastmap[0xff]);
  // Without 0x40 a dot does not admit a newline.
  ASSERT_EQ(
      rgx_compile_core(".", 1, kExtended & ~std::uint64_t(0x40), &pattern), 0);
  ASSERT_EQ(rgx_build_fastmap(&pattern), 0);
  EXPECT_FALSE(fastmap[std::uint8_t{'\n'}]);
  EXPECT_TRUE(fastmap[std::uint8_t{'x'}]);
  ASSERT_EQ(rgx_compile_core("\\w", 2, kExtended, &pattern), 0);
  ASSERT_EQ(rgx_build_fastmap(&pattern), 0);
  EXPECT_TRUE(fastmap[std::uint8_t{'_'}]);
  EXPECT_TRUE(fastmap[std::uint8_t{'Z'}]);
  EXPECT_FALSE(fastmap[std::uint8_t{'-'}]);
  // A back-reference may repeat an empty group: anything goes.
  ASSERT_EQ(rgx_compile_core("()\\1x", 5, kExtended, &pattern), 0);
  ASSERT_EQ(rgx_build_fastmap(&pattern), 0);
  EXPECT_TRUE(pattern.may_match_empty);
  std::free(pattern.program);
}

TEST(RegexFastmap, ManyEmptyBranchesGiveUpInsteadOfHanging) {
  std::string text;
  // Each group can be passed in two ways, so following every combination would mean 2 to the power
  // 200 paths.
  for (int i = 0; i < 200; i++)
    text += "(^|)";
  text += "x";
  rgx_pattern pattern{};
  char fastmap[256];
  pattern.fastmap = fastmap;
  ASSERT_EQ(rgx_compile_core(text.data(), text.size(), kExtended, &pattern), 0);
  // Giving up is still a success. The pattern needs an "x" and cannot really match empty, but
  // claiming that it may is the cautious answer: it costs speed, while a half-filled map could
  // hide matches.
  EXPECT_EQ(rgx_build_fastmap(&pattern), 0);
  EXPECT_TRUE(pattern.may_match_empty); // the fastmap will not be used
  std::free(pattern.program);
}

} // namespace
