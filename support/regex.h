// Regular expressions: the POSIX-style front (compile a NUL-terminated
// pattern under four flags, execute it, error texts, release) and the
// syntax-bits front (process-wide syntax bits, search and match in one or
// two counted strings, a built-in pattern for compile-then-execute use).
//
// The engine is a backtracking matcher over a byte program; the compiler
// and the matcher live in support/regex-compile.h and support/regex-exec.h,
// and the records all three share in support/regex-pattern.h.
#ifndef ZOR_SUPPORT_REGEX_H
#define ZOR_SUPPORT_REGEX_H

#include "support/regex-pattern.h"

#include <cstddef>
#include <cstdint>

// Compile flags of rgx_compile_posix.
enum : int {
  RGX_EXTENDED = 1,
  RGX_ICASE = 2,
  RGX_NEWLINE = 4,
  RGX_NOSUB = 8,
};

// Execution flags of rgx_execute_posix.
enum : int {
  RGX_NOTBOL = 1,
  RGX_NOTEOL = 2,
};

extern const char *const rgx_error_texts[17];

// One sub-match: byte offsets, end exclusive; -1, -1 when the group took
// no part in the match.
struct rgx_span {
  std::int32_t start;
  std::int32_t end;
};

// POSIX-style front.
int rgx_compile_posix(rgx_pattern *pattern, const char *text, int flags);
// Returns 0 for a match, RGX_ERR_NO_MATCH, or RGX_ERR_MEMORY when memory
// for the search ran out (which says nothing about whether it matches).
int rgx_execute_posix(const rgx_pattern *pattern, const char *text,
                      std::size_t span_count, rgx_span *spans, int flags);
std::size_t rgx_error_text(int code, const rgx_pattern *pattern, char *buffer,
                           std::size_t size);
void rgx_release(rgx_pattern *pattern);

// Syntax-bits front.
extern std::uint64_t rgx_syntax_bits;

std::uint64_t rgx_set_syntax(std::uint64_t syntax);
const char *rgx_compile_with_syntax(const char *text, std::size_t length,
                                    rgx_pattern *pattern);
int rgx_fastmap(rgx_pattern *pattern);
void rgx_set_registers(rgx_pattern *pattern, rgx_registers *registers,
                       std::uint32_t count, std::int32_t *starts,
                       std::int32_t *ends);
int rgx_search(rgx_pattern *pattern, const char *text, int size, int start,
               int range, rgx_registers *registers);
int rgx_search_two(rgx_pattern *pattern, const char *string1, int size1,
                   const char *string2, int size2, int start, int range,
                   rgx_registers *registers, int stop);
int rgx_match(rgx_pattern *pattern, const char *text, int size, int start,
              rgx_registers *registers);
int rgx_match_two(rgx_pattern *pattern, const char *string1, int size1,
                  const char *string2, int size2, int start,
                  rgx_registers *registers, int stop);
const char *rgx_compile_once(const char *text);
int rgx_execute_once(const char *text);

#endif
