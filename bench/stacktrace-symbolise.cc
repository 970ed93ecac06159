// A command-line symboliser on the stack-trace library, for the benchmark:
// reads hexadecimal addresses of the named executable (file addresses), one
// per line on standard input, and writes for each its frames, innermost
// first, as a function line and a file:line line, then an empty line (the
// layout of llvm-symbolizer's default output).
#include "stacktrace/state.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void report_error(void *, const char *message, int errnum) {
  if (errnum >= 0)
    std::fprintf(stderr, "stacktrace: %s\n", message);
}

int print_frame(void *data, std::uintptr_t, const char *file, int line,
                const char *function) {
  auto *out = static_cast<std::string *>(data);
  *out += function != nullptr ? function : "??";
  *out += '\n';
  *out += file != nullptr ? file : "??";
  *out += ':';
  *out += std::to_string(line);
  *out += '\n';
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s EXECUTABLE < ADDRESSES\n", argv[0]);
    return 2;
  }
  stackwalk_state *state =
      stackwalk_new_state(argv[1], 0, report_error, nullptr);
  if (state == nullptr)
    return 1;
  std::string out;
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    char *end;
    unsigned long long pc = std::strtoull(line, &end, 16);
    if (end == line)
      continue;
    stackwalk_pc_to_lines(state, pc, print_frame, report_error, &out);
    out += '\n';
    if (out.size() > (1u << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
