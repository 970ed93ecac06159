// libFuzzer target for the regular-expression engine: compiles a pattern
// under fuzzed syntax bits or compile flags and runs it against a short
// subject through every entry point, checking the reported spans.
//
// Input: 3 bytes of syntax bits, 1 byte of flags, then the pattern, a NUL
// byte and the subject.  Backtracking takes exponential time on some
// patterns by design, so inputs are kept to sizes where every run ends
// quickly: a short subject, few repetition and alternation operators, and
// single-digit interval bounds.
#include "support/regex-compile.h"
#include "support/regex-exec.h"
#include "support/regex.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool small_enough(const std::string &pattern, const std::string &subject) {
  if (pattern.size() > 40 || subject.size() > 10)
    return false;
  int repeats = 0, alternations = 0, digits = 0;
  for (char c : pattern) {
    if (c == '*' || c == '+' || c == '?' || c == '{')
      repeats++;
    if (c == '|' || c == '\n')
      alternations++;
    digits = c >= '0' && c <= '9' ? digits + 1 : 0;
    if (digits > 1)
      return false;
  }
  return repeats <= 4 && alternations <= 4;
}

void check_registers(const rgx_registers &registers, int size) {
  if (registers.count == 0)
    return;
  if (registers.start[0] < 0 || registers.end[0] < registers.start[0] ||
      registers.end[0] > size)
    std::abort();
  for (std::uint32_t i = 1; i < registers.count; i++) {
    int start = registers.start[i], end = registers.end[i];
    if ((start < 0) != (end < 0) || start > size || end > size)
      std::abort();
  }
}

void run_syntax_bits(const std::string &pattern, const std::string &subject,
                     std::uint64_t syntax, int flags) {
  static unsigned char lower[256];
  for (int i = 0; i < 256; i++)
    lower[i] = static_cast<unsigned char>(i >= 'A' && i <= 'Z' ? i + 32 : i);
  rgx_pattern compiled{};
  char fastmap[256];
  compiled.fastmap = (flags & 0x10) ? fastmap : nullptr;
  compiled.translate = (flags & 0x20) ? lower : nullptr;
  compiled.newline_anchors = (flags & 0x40) != 0;
  if (rgx_compile_core(pattern.data(), pattern.size(), syntax, &compiled) == 0) {
    int size = static_cast<int>(subject.size());
    rgx_registers registers{};
    int found = rgx_search_core(&compiled, nullptr, 0, subject.data(), size, 0,
                                size, &registers, size);
    if (found >= 0)
      check_registers(registers, size);
    if (found > size || found < -2)
      std::abort();
    // Backwards, and as two strings split in the middle with a stop.
    rgx_search_core(&compiled, nullptr, 0, subject.data(), size, size, -size,
                    &registers, size);
    int half = size / 2;
    rgx_search_core(&compiled, subject.data(), half, subject.data() + half,
                    size - half, 0, size, &registers, size - (flags & 1));
    for (int start = 0; start <= size; start++) {
      int length = rgx_match_core(&compiled, subject.data(), half,
                                  subject.data() + half, size - half, start,
                                  nullptr, size);
      if (length > size - start)
        std::abort();
    }
    std::free(registers.start);
    std::free(registers.end);
  }
  std::free(compiled.program);
}

void run_posix(const std::string &pattern, const std::string &subject,
               int flags) {
  rgx_pattern compiled{};
  if (rgx_compile_posix(&compiled, pattern.c_str(), flags & 0xf) == 0) {
    rgx_span spans[12];
    int size = static_cast<int>(std::strlen(subject.c_str()));
    if (rgx_execute_posix(&compiled, subject.c_str(), 12, spans,
                          (flags >> 4) & 3) == 0 &&
        !compiled.no_group_report) {
      if (spans[0].start < 0 || spans[0].end < spans[0].start ||
          spans[0].end > size)
        std::abort();
    }
  }
  rgx_release(&compiled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size < 4)
    return 0;
  std::uint64_t syntax = data[0] | (data[1] << 8) | ((data[2] & 0x3f) << 16);
  int flags = data[3];
  const char *text = reinterpret_cast<const char *>(data + 4);
  std::size_t rest = size - 4;
  const char *nul = static_cast<const char *>(std::memchr(text, 0, rest));
  std::string pattern(text, nul ? nul - text : rest);
  std::string subject = nul ? std::string(nul + 1, text + rest) : "";
  if (!small_enough(pattern, subject))
    return 0;
  run_syntax_bits(pattern, subject, syntax, flags);
  run_posix(pattern, subject, flags);
  return 0;
}
