// A program that sets up the diagnostics and then fails a check of support
// code, which must reach the diagnostics' reporter rather than the support
// library's plain one.
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"
#include "support/vec.h"

int main(int, char **argv) {
  alloc_set_program_name(argv[0]);
  diag_context_init(diag_global, 0);
  vec_header header{8, 3};
  return static_cast<int>(calculate_allocation(&header, 5, false));
}
