// Test tool: reads one mangled name per line from standard input and writes
// the demangled text, or the line unchanged when it does not demangle.
// "-o BITS" sets the option bits (default: parameters and qualifiers).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/demangle.h"

namespace {

void write_piece(const char *text, std::size_t length, void *) {
  std::fwrite(text, 1, length, stdout);
}

} // namespace

int main(int argc, char **argv) {
  dmg_options options = DMG_WITH_PARAMS | DMG_QUALIFIERS;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
      options = int(std::strtol(argv[++i], nullptr, 0));
    } else {
      std::fprintf(stderr, "usage: %s [-o BITS] < names\n", argv[0]);
      return 2;
    }
  }
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  char *line = nullptr;
  std::size_t size = 0;
  ssize_t got;
  while ((got = getline(&line, &size, stdin)) > 0) {
    if (line[got - 1] == '\n')
      line[--got] = '\0';
    // Printing goes straight to the output; a failure only shows once the
    // name is done, so the text is collected first.
    dmg_heap_state hs = {nullptr, 0, 0, 0};
    if (dmg_demangle_core(line, options, dmg_heap_sink, &hs) &&
        !hs.alloc_failed && hs.buffer)
      write_piece(hs.buffer, hs.length, nullptr);
    else
      std::fwrite(line, 1, std::size_t(got), stdout);
    std::free(hs.buffer);
    std::putc('\n', stdout);
  }
  std::free(line);
  return 0;
}
