// A program that hits an internal error two calls below main, reporting it
// through the real diagnostics, so that its backtrace can be checked as a
// user sees it: symbolised and demangled, or (stripped of its debug
// information) absent.
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"

#include <cstring>

namespace ice_probe {

__attribute__((noinline)) void check_depth(int depth) {
  if (depth > 0)
    internal_error("probe failure at depth %d", depth); // report: check_depth
  __asm__ volatile("" ::: "memory");
}

__attribute__((noinline)) void run_checks(int depth) {
  check_depth(depth); // call: check_depth
  __asm__ volatile("" ::: "memory");
}

} // namespace ice_probe

int main(int argc, char **argv) {
  const char *name = std::strrchr(argv[0], '/');
  name = name != nullptr ? name + 1 : argv[0];
  diag_program_name = name;
  alloc_set_program_name(name);
  diag_context_init(diag_global, 0);
  ice_probe::run_checks(argc); // call: run_checks
  return 0;
}
