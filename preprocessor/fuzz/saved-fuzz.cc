// The readers of saved preprocessor state on arbitrary bytes: the saved
// dependency list, restored with and without an own name, and the saved
// file-entry table.  A read either
// succeeds or answers -1; nothing may crash, allocate far beyond the input
// or hang.  What a successful read appended is written out again.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "preprocessor/deps.h"
#include "preprocessor/pch.h"

namespace {

void restore_deps(const std::uint8_t *data, std::size_t size,
                  const char *own_name) {
  std::FILE *stream = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
  if (!stream) {
    return;
  }
  prep_dep_lists *lists = prep_deps_new();
  if (prep_deps_read_binary(lists, stream, own_name) == 0) {
    std::FILE *sink = std::fopen("/dev/null", "wb");
    if (sink) {
      prep_deps_write_rule(lists, sink, 72);
      prep_deps_write_phony(lists, sink);
      std::fclose(sink);
    }
  }
  prep_deps_release(lists);
  std::fclose(stream);
}

void load_file_entries(const std::uint8_t *data, std::size_t size) {
  std::FILE *stream = fmemopen(const_cast<std::uint8_t *>(data), size, "rb");
  if (!stream) {
    return;
  }
  if (prep_load_file_entries(nullptr, stream)) {
    const prep_saved_table *table = prep_loaded_file_entries();
    // Every entry the header counts must be there.
    volatile std::uint8_t sink = 0;
    for (std::uint64_t i = 0; i < table->header.count; ++i) {
      sink = sink ^ table->entries[i].once_only;
    }
  }
  prep_forget_file_entries();
  std::fclose(stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0) {
    return 0;
  }
  restore_deps(data, size, "own.c");
  restore_deps(data, size, nullptr);
  load_file_entries(data, size);
  return 0;
}
