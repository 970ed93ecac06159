// A program that links the diagnostics but calls only support code, whose
// assertion must still reach the diagnostics' reporter rather than the
// support library's weak fallback.
#include "support/alloc.h"
#include "support/vec.h"

int main(int, char **argv) {
  alloc_set_program_name(argv[0]);
  vec_header header{8, 3};
  return static_cast<int>(calculate_allocation(&header, 5, false));
}
