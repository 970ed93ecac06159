#include "support/vec.h"

#include <cstdint>

#include "support/alloc.h"
#include "support/assert.h"

std::uint32_t calculate_allocation(const vec_header *header,
                                   std::uint32_t reserve, bool exact) {
  if (!header && reserve == 0) return 0;
  std::uint32_t allocated = header ? header->allocated : 0;
  std::uint32_t used = header ? header->used : 0;
  // The rule is only asked when the free room is too small.
  zor_assert(reserve > allocated - used);
  // A need beyond 32 bits can never be allocated: it is exhaustion, not a
  // wrapped (too small) capacity.
  std::uint64_t need = std::uint64_t{used} + reserve;
  if (need > UINT32_MAX) alloc_failed(SIZE_MAX);
  if (exact) return static_cast<std::uint32_t>(need);
  std::uint64_t grown;
  if (allocated == 0)
    grown = 4;
  else if (allocated < 16)
    grown = std::uint64_t{allocated} * 2;
  else
    grown = std::uint64_t{allocated} * 3 / 2;
  if (grown > UINT32_MAX) grown = UINT32_MAX;
  return static_cast<std::uint32_t>(grown > need ? grown : need);
}

vec_header *vec_reserve_block(vec_header *header, std::uint32_t reserve,
                              bool exact, std::size_t element_size) {
  std::uint32_t capacity = calculate_allocation(header, reserve, exact);
  if (capacity == 0) {
    std::free(header);
    return nullptr;
  }
  std::uint32_t used = header ? header->used : 0;
  if (element_size && capacity > (SIZE_MAX - sizeof(vec_header)) / element_size)
    alloc_failed(SIZE_MAX);
  std::size_t bytes = sizeof(vec_header) + capacity * element_size;
  header = static_cast<vec_header *>(realloc_or_exit(header, bytes));
  header->allocated = capacity;
  header->used = used;
  return header;
}
