// Regular-expression compiler: pattern text to byte program, bracket
// ranges, and the fastmap of bytes with which a match can begin.
#ifndef ZOR_SUPPORT_REGEX_COMPILE_H
#define ZOR_SUPPORT_REGEX_COMPILE_H

#include "support/regex-pattern.h"

#include <cstddef>
#include <cstdint>

// Program opcodes.  Offsets and counts are 16-bit little-endian operands;
// offsets are signed and count from the byte after the offset field.
enum : unsigned char {
  RGX_OP_NOP = 0,
  RGX_OP_SUCCEED = 1,
  RGX_OP_EXACT = 2,
  RGX_OP_ANY_CHAR = 3,
  RGX_OP_SET = 4,
  RGX_OP_SET_NOT = 5,
  RGX_OP_GROUP_START = 6,
  RGX_OP_GROUP_END = 7,
  RGX_OP_BACKREF = 8,
  RGX_OP_LINE_START = 9,
  RGX_OP_LINE_END = 10,
  RGX_OP_BUF_START = 11,
  RGX_OP_BUF_END = 12,
  RGX_OP_JUMP = 13,
  RGX_OP_JUMP_PAST_ALT = 14,
  RGX_OP_ON_FAIL_JUMP = 15,
  RGX_OP_ON_FAIL_KEEP_STRING_JUMP = 16,
  RGX_OP_POP_FAIL_JUMP = 17,
  RGX_OP_MAYBE_POP_JUMP = 18,
  RGX_OP_DUMMY_FAIL_JUMP = 19,
  RGX_OP_PUSH_DUMMY_FAIL = 20,
  RGX_OP_SUCCEED_N = 21,
  RGX_OP_JUMP_N = 22,
  RGX_OP_SET_NUMBER_AT = 23,
  RGX_OP_WORD_CHAR = 24,
  RGX_OP_NOT_WORD_CHAR = 25,
  RGX_OP_WORD_START = 26,
  RGX_OP_WORD_END = 27,
  RGX_OP_WORD_BOUNDARY = 28,
  RGX_OP_NOT_WORD_BOUNDARY = 29,
};

// Bound on the fastmap computation's stack of pending branches, in units
// of 19 entries.
constexpr std::size_t rgx_max_failures = 4000;
// Largest program; offsets must also fit their signed 16-bit fields.
constexpr std::size_t rgx_max_program = 65536;
// Largest interval bound.
constexpr int rgx_dup_max = 32767;

// Word bytes (letters, digits in the C library's classes, and "_"); filled
// at the first compile of the process.
extern bool rgx_word_table[256];
void rgx_fill_word_table();

// Reads and writes of the 16-bit operands.
inline int rgx_get16(const unsigned char *at) {
  return static_cast<std::int16_t>(at[0] | (at[1] << 8));
}
inline void rgx_put16(unsigned char *at, int value) {
  at[0] = static_cast<unsigned char>(value & 0xff);
  at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

// Length of an instruction that neither reads the text nor branches (no-ops,
// assertions, group marks, counter resets), or 0 for any other.  The
// analyses of which bytes can begin a match step over these.
inline std::size_t rgx_step_over_size(unsigned char op) {
  switch (op) {
  case RGX_OP_NOP:
  case RGX_OP_LINE_START:
  case RGX_OP_LINE_END:
  case RGX_OP_BUF_START:
  case RGX_OP_BUF_END:
  case RGX_OP_PUSH_DUMMY_FAIL:
  case RGX_OP_WORD_START:
  case RGX_OP_WORD_END:
  case RGX_OP_WORD_BOUNDARY:
  case RGX_OP_NOT_WORD_BOUNDARY:
    return 1;
  case RGX_OP_GROUP_START:
  case RGX_OP_GROUP_END:
    return 3;
  case RGX_OP_SET_NUMBER_AT:
    return 5;
  default:
    return 0;
  }
}

// Compiles into the record's program.  The record has no analysis: a
// caller that recompiles drops the old program's first
// (rgx_drop_analysis in support/regex-exec.h, which builds on this
// compiler).
int rgx_compile_core(const char *text, std::size_t length, std::uint64_t syntax,
                     rgx_pattern *pattern);

// One bracket range from range_start (-1: none, which lies above every end)
// to the byte at *cursor, which is consumed.  Adds the bytes to bitmap and
// returns 0, or RGX_ERR_RANGE.
int rgx_range_to_set(int range_start, const unsigned char **cursor,
                     const unsigned char *end, const unsigned char *translate,
                     std::uint64_t syntax, unsigned char *bitmap);

// Computes the fastmap of a record that has one; 0, or -2 when the branch
// stack would grow too large.
int rgx_build_fastmap(rgx_pattern *pattern);

#endif
