// Fuzz target for the DWARF reader: the input is five section sizes (u32,
// little-endian) followed by the .debug_info, .debug_abbrev, .debug_line,
// .debug_ranges and .debug_str bytes.  Each section gets a heap buffer of
// exactly its size so that the sanitizer sees any read past its end; the
// address map is built and the start and end of every unit range looked up,
// which reads the units' line programs and function entries.
#include "stacktrace/dwarf.h"
#include "stacktrace/lines.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void ignore_error(void *, const char *message, int) {
  volatile std::size_t n = std::strlen(message);
  (void)n;
}

int touch_frame(void *, std::uintptr_t, const char *file, int,
                const char *function) {
  volatile std::size_t n = 0;
  if (file != nullptr)
    n = n + std::strlen(file);
  if (function != nullptr)
    n = n + std::strlen(function);
  return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size < 20)
    return 0;
  std::vector<unsigned char> sections[5];
  std::size_t at = 20;
  for (int i = 0; i < 5; ++i) {
    std::uint32_t n;
    std::memcpy(&n, data + 4 * i, 4);
    std::size_t take = n < size - at ? n : size - at;
    sections[i].assign(data + at, data + at + take);
    at += take;
  }
  auto ptr = [&](int i) {
    return sections[i].empty() ? nullptr : sections[i].data();
  };

  // One state for the whole run: its free list keeps the memory of earlier
  // inputs in use, as the allocator never unmaps.
  static stackwalk_state state;
  state.lines_data = nullptr;
  stackwalk_lookup_fn fn = nullptr;
  if (!stackwalk_dwarf_add_module(
          &state, 0, ptr(0), sections[0].size(), ptr(2), sections[2].size(),
          ptr(1), sections[1].size(), ptr(3), sections[3].size(), ptr(4),
          sections[4].size(), 0, ignore_error, nullptr, &fn))
    return 0;
  const stackwalk_dwarf_module *m = state.lines_data;
  for (std::uint64_t i = 0; i < m->range_count && i < 16; ++i) {
    stackwalk_dwarf_lookup_any_module(&state, m->ranges[i].low, touch_frame,
                                      ignore_error, nullptr);
    stackwalk_dwarf_lookup_any_module(&state, m->ranges[i].high - 1,
                                      touch_frame, ignore_error, nullptr);
  }
  return 0;
}
