// The failed-check path: the installed reporter, or a plain internal-error
// line for programs without the diagnostics (the tool wrappers).
#include "support/assert.h"

#include <cstdio>

#include "support/alloc.h"

namespace {

assert_reporter installed_reporter;

} // namespace

void assert_set_reporter(assert_reporter reporter) {
  installed_reporter = reporter;
}

void assert_fail(const char *source_path, int line, const char *function) {
  if (installed_reporter != nullptr)
    installed_reporter(source_path, line, function);
  // Also where a reporter came back, which it must not.
  std::fprintf(stderr, "%s%sinternal compiler error: in %s, at %s:%d\n",
               alloc_program_name, *alloc_program_name ? ": " : "", function,
               source_path, line);
  exit_with_hook(4);
}
