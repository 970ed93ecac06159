// Growable vectors and their one growth rule.
#include "support/vec.h"

#include <cstdint>

#include "support/alloc.h"
#include "support/assert.h"
#include "support/hashtab.h"

// Sizes and reallocates vector blocks, and separately keeps memory statistics by allocation site.
// Growth runs from vec_reserve_block through calculate_allocation to a realloc, after which the
// counts are written back into the header. The statistics use two hash tables made on first
// registration; a live vector's entry points at its site, so a release needs only the vector's
// address. Site entries outlive their vectors, which keeps peaks readable.
std::uint32_t calculate_allocation(const vec_header *header,
                                   std::uint32_t reserve, bool exact) {
  if (!header && reserve == 0)
    return 0;
  std::uint32_t allocated = header ? header->allocated : 0;
  std::uint32_t used = header ? header->used : 0;
  // The rule is only asked when the free room is too small.
  zor_assert(reserve > allocated - used);
  // A need beyond 32 bits can never be allocated: it is exhaustion, not a
  // wrapped (too small) capacity.
  std::uint64_t need = std::uint64_t{used} + reserve;
  if (need > UINT32_MAX)
    alloc_failed(SIZE_MAX);
  if (exact)
    return static_cast<std::uint32_t>(need);
  // Held in 64 bits because tripling a large 32-bit count would wrap. Capacity 0 grows to 4, 8 to
  // 16, and 16 to 24.
  std::uint64_t grown;
  if (allocated == 0)
    grown = 4;
  else if (allocated < 16)
    grown = std::uint64_t{allocated} * 2;
  else
    grown = std::uint64_t{allocated} * 3 / 2;
  if (grown > UINT32_MAX)
    grown = UINT32_MAX;
  // A large request beats the growth step: with 4 allocated, 4 used and 10 reserved, grown is 8
  // but need is 14, so 14 is returned.
  return static_cast<std::uint32_t>(grown > need ? grown : need);
}

vec_header *vec_reserve_block(vec_header *header, std::uint32_t reserve,
                              bool exact, std::size_t element_size) {
  std::uint32_t capacity = calculate_allocation(header, reserve, exact);
  if (capacity == 0) {
    std::free(header);
    return nullptr;
  }
  // Saved before the realloc because a null header has no count to keep and a fresh block's header
  // must be filled in.
  std::uint32_t used = header ? header->used : 0;
  // Dividing the limit keeps this test itself from overflowing; the element_size test guards the
  // division.
  if (element_size && capacity > (SIZE_MAX - sizeof(vec_header)) / element_size)
    alloc_failed(SIZE_MAX);
  std::size_t bytes = sizeof(vec_header) + capacity * element_size;
  header = static_cast<vec_header *>(realloc_or_exit(header, bytes));
  header->allocated = capacity;
  header->used = used;
  return header;
}

// Memory statistics.  Sites are keyed by the file and function texts (as
// pointers, the way __FILE__ and __func__ hand them out) and the line; live
// vectors by their address.

namespace {

struct live_vector {
  const void *vector;
  vec_site_stats *site;
  std::size_t size;
};

open_hash_table *site_table = nullptr;
open_hash_table *live_table = nullptr;

std::uint32_t site_hash(const void *entry) {
  const auto *site = static_cast<const vec_site_stats *>(entry);
  // The function text is left out of the hash and compared only in site_equal; equal sites still
  // hash alike.
  return oht_pointer_hash(site->file) + static_cast<std::uint32_t>(site->line);
}

int site_equal(const void *entry, const void *key) {
  const auto *a = static_cast<const vec_site_stats *>(entry);
  const auto *b = static_cast<const vec_site_stats *>(key);
  // Texts are compared by address, so equal text at two addresses makes two sites.
  return a->file == b->file && a->line == b->line && a->function == b->function;
}

std::uint32_t live_hash(const void *entry) {
  return oht_pointer_hash(static_cast<const live_vector *>(entry)->vector);
}

int live_equal(const void *entry, const void *key) {
  return static_cast<const live_vector *>(entry)->vector ==
         static_cast<const live_vector *>(key)->vector;
}

void create_tables() {
  if (!site_table)
    site_table = oht_create(10, site_hash, site_equal, nullptr);
  if (!live_table)
    live_table = oht_create(10, live_hash, live_equal, nullptr);
}

} // namespace

void register_overhead(const void *vector, std::size_t size, const char *file,
                       int line, const char *function) {
  create_tables();
  vec_site_stats key{file, line, function, 0, 0, 0};
  void **slot = oht_slot(site_table, &key, OHT_INSERT);
  if (!*slot) {
    auto *site = static_cast<vec_site_stats *>(
        calloc_or_exit(1, sizeof(vec_site_stats)));
    *site = key;
    *slot = site;
  }
  auto *site = static_cast<vec_site_stats *>(*slot);

  live_vector live_key{vector, nullptr, 0};
  void **live_slot = oht_slot(live_table, &live_key, OHT_INSERT);
  zor_assert(!*live_slot);
  auto *live = static_cast<live_vector *>(malloc_or_exit(sizeof(live_vector)));
  *live = {vector, site, size};
  *live_slot = live;

  site->allocations++;
  site->bytes += size;
  // Registering 100 and 50 bytes, releasing the 100 and registering 30 leaves 80 in use and a peak
  // of 150.
  if (site->bytes > site->peak_bytes)
    site->peak_bytes = site->bytes;
}

void release_overhead(const void *vector) {
  live_vector key{vector, nullptr, 0};
  void **slot =
      live_table ? oht_slot(live_table, &key, OHT_NO_INSERT) : nullptr;
  zor_assert(slot != nullptr);
  auto *live = static_cast<live_vector *>(*slot);
  // The size saved at registration is subtracted, and the site is reached through the entry, so
  // this must precede the free.
  live->site->bytes -= live->size;
  oht_clear_slot(live_table, slot);
  std::free(live);
}

const vec_site_stats *vec_overhead_site(const char *file, int line,
                                        const char *function) {
  if (!site_table)
    return nullptr;
  vec_site_stats key{file, line, function, 0, 0, 0};
  return static_cast<const vec_site_stats *>(oht_find(site_table, &key));
}
