// Regular expressions: the POSIX-style front and the syntax-bits front over
// the compiler (support/regex-compile.cc) and the matcher
// (support/regex-exec.cc).
#include "support/regex.h"

#include "support/regex-compile.h"
#include "support/regex-exec.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

// Turns two styles of call, POSIX-like and syntax-bits, into calls on one shared compiler,
// searcher and matcher, and turns their result codes into what each style returns. A pattern
// record is filled by a compile call, can then be run many times, and ends in rgx_release. The
// POSIX-style execute works on a copy of the record, while the syntax-bits calls pass the caller's
// own record down. That second style also shares process-wide state: the current syntax bits and
// one built-in pattern. The table below is indexed directly by error code, so its order must
// follow the enum.
const char *const rgx_error_texts[17] = {
    "Success",
    "No match",
    "Invalid regular expression",
    "Invalid collation character",
    "Invalid character class name",
    "Trailing backslash",
    "Invalid back reference",
    "Unmatched [ or [^",
    "Unmatched ( or \\(",
    "Unmatched \\{",
    "Invalid content of \\{\\}",
    "Invalid range end",
    "Memory exhausted",
    "Invalid preceding regular expression",
    "Premature end of regular expression",
    "Regular expression too big",
    "Unmatched ) or \\)",
};

// Overwrites the storage pointers without freeing them, so a record that already holds a pattern
// must go through rgx_release first.
int rgx_compile_posix(rgx_pattern *pattern, const char *text, int flags) {
  pattern->program = nullptr;
  pattern->allocated = 0;
  pattern->used = 0;
  pattern->analysis = nullptr;
  // Without a fastmap the searcher simply tries every position.
  pattern->fastmap = static_cast<char *>(std::malloc(256));
  pattern->translate = nullptr;
  if (flags & RGX_ICASE) {
    pattern->translate = static_cast<unsigned char *>(std::malloc(256));
    if (!pattern->translate)
      return RGX_ERR_MEMORY;
    // Builds a folding table: 'A' (65) maps to 97, while 'a' and the digits map to themselves. The
    // result depends on the locale in force at compile time.
    for (int c = 0; c < 256; c++)
      pattern->translate[c] =
          static_cast<unsigned char>(std::isupper(c) ? std::tolower(c) : c);
  }
  std::uint64_t syntax = (flags & RGX_EXTENDED) ? RGX_SYNTAX_POSIX_EXTENDED
                                                : RGX_SYNTAX_POSIX_BASIC;
  pattern->newline_anchors = (flags & RGX_NEWLINE) != 0;
  // In newline mode neither a dot nor a negated list may match a newline. The basic syntax 0x102c6
  // loses 0x40 and gains 0x100, giving 0x10386.
  if (flags & RGX_NEWLINE)
    syntax = (syntax & ~std::uint64_t(RGX_SYN_DOT_NEWLINE)) |
             RGX_SYN_NOT_LIST_NO_NEWLINE;
  pattern->no_group_report = (flags & RGX_NOSUB) != 0;

  int code = rgx_compile_core(text, std::strlen(text), syntax, pattern);
  // This front reports both kinds of unmatched parenthesis under one code; the syntax-bits front
  // keeps them apart.
  if (code == RGX_ERR_RPAREN)
    code = RGX_ERR_PAREN;
  // The fastmap only speeds up searching, so failing to build it drops the map and the compile
  // still succeeds.
  if (code == RGX_OK && pattern->fastmap && rgx_build_fastmap(pattern) == -2) {
    std::free(pattern->fastmap);
    pattern->fastmap = nullptr;
  }
  return code;
}

int rgx_execute_posix(const rgx_pattern *pattern, const char *text,
                      std::size_t span_count, rgx_span *spans, int flags) {
  // A pattern that can match only at the start of the text, and not with
  // the text's first byte (nor in an empty text), fails at once: most lines
  // of a text never reach the matcher.
  if (pattern->fastmap && pattern->fastmap_valid && !pattern->may_match_empty &&
      pattern->used > 0 &&
      (pattern->program[0] == RGX_OP_BUF_START ||
       (pattern->program[0] == RGX_OP_LINE_START &&
        !pattern->newline_anchors))) {
    // A zero byte here means an empty text, which this pattern cannot match. Otherwise the byte is
    // folded first, because the fastmap is looked up by translated characters.
    unsigned char first = static_cast<unsigned char>(text[0]);
    if (first == 0 ||
        !pattern
             ->fastmap[pattern->translate ? pattern->translate[first] : first])
      return RGX_ERR_NO_MATCH;
  }
  // A private copy: the program storage and what the matcher works out
  // about it are shared, the flags are not.
  rgx_prepare_analysis(const_cast<rgx_pattern *>(pattern));
  // Copied after the analysis is prepared, so that the caller's record keeps it for later calls;
  // one attached only to the copy would be lost on return. The copy shares its storage with the
  // original and must not be released.
  rgx_pattern copy = *pattern;
  copy.not_line_start = (flags & RGX_NOTBOL) != 0;
  copy.not_line_end = (flags & RGX_NOTEOL) != 0;
  // Fixed mode keeps the matcher from reallocating the register arrays, which are two halves of
  // one block freed below.
  copy.register_mode = 2;

  // Offsets are 32-bit: a longer text cannot be searched.
  std::size_t length = std::strlen(text);
  if (length > INT32_MAX)
    return RGX_ERR_NO_MATCH;
  int size = static_cast<int>(length);

  // With no positions to report, the search runs without registers. A range of size covers starts
  // 0 to size inclusive, so an empty match at the very end can still be found.
  if (copy.no_group_report || span_count == 0) {
    int found =
        rgx_search_core(&copy, nullptr, 0, text, size, 0, size, nullptr, size);
    return found == -2 ? RGX_ERR_MEMORY : found < 0 ? RGX_ERR_NO_MATCH : RGX_OK;
  }
  // Keeps the count within 32 bits and the byte total from overflowing: at most 536870911 spans of
  // 8 bytes each.
  if (span_count > UINT32_MAX / (2 * sizeof(std::int32_t)))
    return RGX_ERR_MEMORY;
  std::int32_t *block = static_cast<std::int32_t *>(
      std::malloc(2 * span_count * sizeof(std::int32_t)));
  if (!block)
    return RGX_ERR_MEMORY;
  // Starts fill the first half of the block and ends the second: with 3 spans, elements 0 to 2 and
  // 3 to 5.
  rgx_registers registers = {static_cast<std::uint32_t>(span_count), block,
                             block + span_count};
  int found =
      rgx_search_core(&copy, nullptr, 0, text, size, 0, size, &registers, size);
  if (found >= 0)
    for (std::size_t i = 0; i < span_count; i++) {
      spans[i].start = registers.start[i];
      spans[i].end = registers.end[i];
    }
  std::free(block);
  // Running out of memory is not the same as finding no match.
  return found == -2 ? RGX_ERR_MEMORY : found < 0 ? RGX_ERR_NO_MATCH : RGX_OK;
}

// Returns the size the whole message needs, including its terminator, even when it was cut. "No
// match" needs 9; with a size of 5 the buffer gets "No m" and a terminator. A size of 0 leaves the
// buffer untouched.
std::size_t rgx_error_text(int code, const rgx_pattern *, char *buffer,
                           std::size_t size) {
  // Only the table's own codes have a message; a negative code must not
  // index it either.
  if (code < 0 || code > RGX_ERR_RPAREN)
    std::abort();
  const char *message = rgx_error_texts[code];
  std::size_t length = std::strlen(message) + 1;
  if (size > 0) {
    if (length <= size) {
      std::memcpy(buffer, message, length);
    } else {
      std::memcpy(buffer, message, size - 1);
      buffer[size - 1] = '\0';
    }
  }
  return length;
}

// Frees what the record points at, not the record itself. Each pointer is cleared, so a second
// call does nothing.
void rgx_release(rgx_pattern *pattern) {
  std::free(pattern->program);
  pattern->program = nullptr;
  pattern->allocated = 0;
  pattern->used = 0;
  std::free(pattern->fastmap);
  pattern->fastmap_valid = 0;
  pattern->fastmap = nullptr;
  std::free(pattern->translate);
  pattern->translate = nullptr;
  rgx_drop_analysis(pattern);
}

// Read when a syntax-bits or built-in pattern is compiled, so a change affects later compiles
// only. The POSIX-style front ignores it.
std::uint64_t rgx_syntax_bits = 0;

std::uint64_t rgx_set_syntax(std::uint64_t syntax) {
  std::uint64_t previous = rgx_syntax_bits;
  rgx_syntax_bits = syntax;
  return previous;
}

// Returns null on success, otherwise a message from the static table, which must not be freed. The
// record must be initialised beforehand, since its existing analysis is freed and its storage
// fields are passed on as they stand.
const char *rgx_compile_with_syntax(const char *text, std::size_t length,
                                    rgx_pattern *pattern) {
  pattern->register_mode = 0;
  pattern->no_group_report = 0;
  pattern->newline_anchors = 1;
  // The old analysis describes the program about to be replaced.
  rgx_drop_analysis(pattern);
  int code = rgx_compile_core(text, length, rgx_syntax_bits, pattern);
  return code ? rgx_error_texts[code] : nullptr;
}

int rgx_fastmap(rgx_pattern *pattern) { return rgx_build_fastmap(pattern); }

// With a nonzero count the matcher starts from the caller's arrays but may reallocate them, so
// read the pointers back from the record afterwards. A count of zero leaves allocation to the
// matcher.
void rgx_set_registers(rgx_pattern *pattern, rgx_registers *registers,
                       std::uint32_t count, std::int32_t *starts,
                       std::int32_t *ends) {
  if (count > 0) {
    pattern->register_mode = 1;
    registers->count = count;
    registers->start = starts;
    registers->end = ends;
  } else {
    pattern->register_mode = 0;
    registers->count = 0;
    registers->start = nullptr;
    registers->end = nullptr;
  }
}

// The text goes in as the second string after an empty first one, with its end as the stop
// position.
int rgx_search(rgx_pattern *pattern, const char *text, int size, int start,
               int range, rgx_registers *registers) {
  return rgx_search_core(pattern, nullptr, 0, text, size, start, range,
                         registers, size);
}

// Positions run across both strings: with size1 of 5, position 7 is string2[2].
int rgx_search_two(rgx_pattern *pattern, const char *string1, int size1,
                   const char *string2, int size2, int start, int range,
                   rgx_registers *registers, int stop) {
  return rgx_search_core(pattern, string1, size1, string2, size2, start, range,
                         registers, stop);
}

// Tries only the given start and returns the matched length, where rgx_search returns a position.
int rgx_match(rgx_pattern *pattern, const char *text, int size, int start,
              rgx_registers *registers) {
  return rgx_match_core(pattern, nullptr, 0, text, size, start, registers,
                        size);
}

int rgx_match_two(rgx_pattern *pattern, const char *string1, int size1,
                  const char *string2, int size2, int start,
                  rgx_registers *registers, int stop) {
  return rgx_match_core(pattern, string1, size1, string2, size2, start,
                        registers, stop);
}

// The built-in pattern of rgx_compile_once; it lives for the whole process.
static rgx_pattern once_pattern;
// Whether once_pattern holds a program from a successful compile: a failed
// compile leaves no usable program, and must not leave one that matches
// everything.
static bool once_valid;

// A null text compiles nothing and only tells whether an earlier compile left a usable pattern.
const char *rgx_compile_once(const char *text) {
  if (!text)
    return once_pattern.program && once_valid
               ? nullptr
               : "No previous regular expression";
  // The buffers are set up on first use and kept for later compiles.
  if (!once_pattern.program) {
    once_pattern.program = static_cast<unsigned char *>(std::malloc(200));
    if (!once_pattern.program)
      return rgx_error_texts[RGX_ERR_MEMORY];
    once_pattern.allocated = 200;
    once_pattern.fastmap = static_cast<char *>(std::malloc(256));
    if (!once_pattern.fastmap)
      return rgx_error_texts[RGX_ERR_MEMORY];
  }
  once_pattern.newline_anchors = 1;
  rgx_drop_analysis(&once_pattern);
  int code =
      rgx_compile_core(text, std::strlen(text), rgx_syntax_bits, &once_pattern);
  once_valid = code == RGX_OK;
  return code ? rgx_error_texts[code] : nullptr;
}

// Returns 1 for a match and 0 otherwise; running out of memory also gives 0.
int rgx_execute_once(const char *text) {
  if (!once_valid)
    return 0;
  std::size_t length = std::strlen(text);
  if (length > INT32_MAX)
    return 0;
  int size = static_cast<int>(length);
  return rgx_search_core(&once_pattern, nullptr, 0, text, size, 0, size,
                         nullptr, size) >= 0;
}
