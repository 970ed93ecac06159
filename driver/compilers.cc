// The compilers table.
#include "driver/compilers.h"

#include <cstring>

#include "driver/spec-tables.h"
#include "support/alloc.h"

compiler_row *compilers = nullptr;
int compiler_count = 0;

namespace {
// Rows allocated, the end row included; grows by doubling so that a spec
// file with very many rows costs linear time.
std::size_t compiler_capacity = 0;
} // namespace

void compilers_init() {
  std::size_t bytes = sizeof(compiler_row) * (BUILTIN_COMPILER_COUNT + 1);
  compilers = static_cast<compiler_row *>(malloc_or_exit(bytes));
  std::memcpy(compilers, builtin_compiler_rows, bytes);
  compiler_count = BUILTIN_COMPILER_COUNT;
  compiler_capacity = BUILTIN_COMPILER_COUNT + 1;
}

void compilers_append(const char *suffix, const char *spec) {
  if (!compilers)
    compilers_init();
  std::size_t needed = static_cast<std::size_t>(compiler_count) + 2;
  if (needed > compiler_capacity) {
    if (compiler_capacity > (static_cast<std::size_t>(1) << 28))
      alloc_failed(static_cast<std::size_t>(-1));
    compiler_capacity *= 2;
    compilers = static_cast<compiler_row *>(
        realloc_or_exit(compilers, sizeof(compiler_row) * compiler_capacity));
  }
  compilers[compiler_count] = compiler_row{suffix, spec, nullptr, 0, 0};
  ++compiler_count;
  compilers[compiler_count] = compiler_row{nullptr, nullptr, nullptr, 0, 0};
}
