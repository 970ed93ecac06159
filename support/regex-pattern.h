// Regular expressions: what the compiler, the matcher and the fronts
// share: the syntax bits, the error codes, the compiled-pattern record and
// the register record.
#ifndef ZOR_SUPPORT_REGEX_PATTERN_H
#define ZOR_SUPPORT_REGEX_PATTERN_H

#include <cstdint>

// Syntax bits: which pattern characters are operators.
enum : std::uint64_t {
  RGX_SYN_BACKSLASH_IN_LISTS = 0x1,
  RGX_SYN_BACKSLASH_PLUS_QM = 0x2,
  RGX_SYN_CHAR_CLASSES = 0x4,
  RGX_SYN_ANCHORS_ANYWHERE = 0x8,
  RGX_SYN_OPS_ANYWHERE = 0x10,
  RGX_SYN_LEADING_OP_ERROR = 0x20,
  RGX_SYN_DOT_NEWLINE = 0x40,
  RGX_SYN_DOT_NOT_NUL = 0x80,
  RGX_SYN_NOT_LIST_NO_NEWLINE = 0x100,
  RGX_SYN_INTERVALS = 0x200,
  RGX_SYN_LIMITED_OPS = 0x400,
  RGX_SYN_NEWLINE_ALT = 0x800,
  RGX_SYN_PLAIN_BRACES = 0x1000,
  RGX_SYN_PLAIN_PARENS = 0x2000,
  RGX_SYN_NO_BACKREFS = 0x4000,
  RGX_SYN_PLAIN_VBAR = 0x8000,
  RGX_SYN_NO_EMPTY_RANGES = 0x10000,
  RGX_SYN_LONE_RPAREN_ORDINARY = 0x20000,
  RGX_SYN_FIRST_MATCH = 0x40000,
  RGX_SYN_NO_WORD_OPS = 0x80000,
  RGX_SYN_BAD_INTERVAL_LITERAL = 0x200000,

  RGX_SYNTAX_POSIX_BASIC = 0x102c6,
  RGX_SYNTAX_POSIX_EXTENDED = 0x3b2fc,
};

// Error codes; rgx_error_texts (support/regex.h) holds their messages.
enum : int {
  RGX_OK = 0,
  RGX_ERR_NO_MATCH = 1,
  RGX_ERR_BAD_PATTERN = 2,
  RGX_ERR_COLLATE = 3,
  RGX_ERR_CLASS = 4,
  RGX_ERR_ESCAPE = 5,
  RGX_ERR_BACKREF = 6,
  RGX_ERR_BRACKET = 7,
  RGX_ERR_PAREN = 8,
  RGX_ERR_BRACE = 9,
  RGX_ERR_INTERVAL = 10,
  RGX_ERR_RANGE = 11,
  RGX_ERR_MEMORY = 12,
  RGX_ERR_REPEAT = 13,
  RGX_ERR_EARLY_END = 14,
  RGX_ERR_TOO_BIG = 15,
  RGX_ERR_RPAREN = 16,
};

// What the matcher works out about a compiled program once and keeps for
// every later call (support/regex-exec.cc).
struct rgx_analysis;

// A compiled pattern.  The caller owns the record; the engine owns the
// storage that program, fastmap, translate and analysis point at
// (rgx_release frees it).  Execution rewrites parts of the program in
// place, so one pattern must not be matched by two threads at once.
struct rgx_pattern {
  unsigned char *program;
  std::uint64_t allocated;
  std::uint64_t used;
  std::uint64_t syntax;
  char *fastmap;            // 256 flags, or none
  unsigned char *translate; // 256 bytes, or none
  std::uint64_t group_count;
  unsigned may_match_empty : 1;
  unsigned register_mode : 2; // 0 allocate, 1 may reallocate, 2 fixed
  unsigned fastmap_valid : 1;
  unsigned no_group_report : 1;
  unsigned not_line_start : 1;
  unsigned not_line_end : 1;
  unsigned newline_anchors : 1;
  // Made by the first search or match, dropped by every compile.
  rgx_analysis *analysis = nullptr;
};

// The caller's result record of the syntax-bits interface.
struct rgx_registers {
  std::uint32_t count;
  std::int32_t *start;
  std::int32_t *end;
};

#endif
