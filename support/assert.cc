#include "support/assert.h"

#include <cstdio>

#include "support/alloc.h"

// Fallback for programs without the diagnostics subsystem.  The
// diagnostics define the real diag_abort_at, which takes precedence.
__attribute__((weak)) void diag_abort_at(const char *source_path, int line,
                                         const char *function) {
  std::fprintf(stderr, "%s%sinternal compiler error: in %s, at %s:%d\n",
               alloc_program_name, *alloc_program_name ? ": " : "", function,
               source_path, line);
  exit_with_hook(4);
}
