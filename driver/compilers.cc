// The compilers table.
#include "driver/compilers.h"

#include <cstring>

#include "driver/session.h"
#include "driver/spec-tables.h"
#include "support/alloc.h"

void compilers_init() {
  // The extra row is the all-null end row, which is copied with the others. It is left out of
  // compiler_count but included in compiler_capacity.
  std::size_t bytes = sizeof(compiler_row) * (BUILTIN_COMPILER_COUNT + 1);
  session().work.compilers = static_cast<compiler_row *>(malloc_or_exit(bytes));
  std::memcpy(session().work.compilers, builtin_compiler_rows, bytes);
  session().work.compiler_count = BUILTIN_COMPILER_COUNT;
  session().work.compiler_capacity = BUILTIN_COMPILER_COUNT + 1;
}

void compilers_append(const char *suffix, const char *spec) {
  if (!session().work.compilers)
    compilers_init();
  // Room is needed for the new row and the end row after it. With 5 rows and a capacity of 6,
  // needed is 7, so the capacity doubles to 12.
  std::size_t needed =
      static_cast<std::size_t>(session().work.compiler_count) + 2;
  if (needed > session().work.compiler_capacity) {
    // The capacity is checked before it is doubled, which bounds the byte count computed from it.
    if (session().work.compiler_capacity > (static_cast<std::size_t>(1) << 28))
      alloc_failed(static_cast<std::size_t>(-1));
    session().work.compiler_capacity *= 2;
    session().work.compilers = static_cast<compiler_row *>(realloc_or_exit(
        session().work.compilers,
        sizeof(compiler_row) * session().work.compiler_capacity));
  }
  // The new row overwrites the old end row, so a new one has to be written behind it once the
  // count has moved on.
  session().work.compilers[session().work.compiler_count] =
      compiler_row{suffix, spec, nullptr, 0, 0};
  ++session().work.compiler_count;
  session().work.compilers[session().work.compiler_count] =
      compiler_row{nullptr, nullptr, nullptr, 0, 0};
}
