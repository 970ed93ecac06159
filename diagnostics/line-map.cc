// Line maps: encoding and decoding source positions as loc_id values.
#include "diagnostics/line-map.h"

#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "support/alloc.h"
#include "support/filenames.h"
#include "support/hashtab.h"

locmap_table *locmap_current_table = nullptr;
std::uint32_t prep_expansion_count = 0;
std::uint32_t prep_expanded_token_count = 0;

static_assert(sizeof(locmap_entry) == LOCMAP_ENTRY_SIZE,
              "a map is 40 bytes in the size computations");

// A block of the table's packed store of macro-map locations; the bytes
// follow the header.
struct locmap_packed_block {
  locmap_packed_block *next;
};

namespace {

constexpr loc_id FIRST_LOCATION = 2; // after the reserved 0 and 1
constexpr std::uint32_t ADHOC_INDEX_MASK = 0x7FFFFFFFu;

// Growth of the table's arrays through its reallocator.
void *table_realloc(const locmap_table *table, void *block, std::size_t size) {
  if (!table->reallocator)
    return realloc_or_exit(block, size);
  void *grown = table->reallocator(block, size);
  if (!grown && size != 0)
    alloc_failed(size);
  return grown;
}

// A map array of a table without a reallocator is a mapping of its own
// from this size on.
constexpr std::size_t MAPPED_ARRAY_SIZE = std::size_t{1} << 20;

std::size_t page_rounded(std::size_t bytes) {
  static const std::size_t page =
      static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  if (bytes > SIZE_MAX - page)
    alloc_failed(bytes);
  return (bytes + page - 1) / page * page;
}

// BLOCK of OLD_BYTES (from malloc below MAPPED_ARRAY_SIZE, a mapping from
// there on) grown to BYTES in a mapping; its new part reads as zeros.
void *grow_mapped_array(void *block, std::size_t old_bytes, std::size_t bytes) {
  void *grown;
  if (old_bytes >= MAPPED_ARRAY_SIZE) {
    grown = mremap(block, page_rounded(old_bytes), page_rounded(bytes),
                   MREMAP_MAYMOVE);
  } else {
    grown = mmap(nullptr, page_rounded(bytes), PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (grown != MAP_FAILED) {
      if (old_bytes)
        std::memcpy(grown, block, old_bytes);
      std::free(block);
    }
  }
  if (grown == MAP_FAILED)
    alloc_failed(bytes);
  return grown;
}

// Frees the maps of a table without a reallocator.
void free_map_array(const locmap_array &a) {
  const std::size_t bytes = a.allocated * LOCMAP_ENTRY_SIZE;
  if (bytes >= MAPPED_ARRAY_SIZE)
    munmap(a.maps, page_rounded(bytes));
  else
    std::free(a.maps);
}

bool has_ordinary_maps(const locmap_table *table) {
  return table && table->ordinary.used > 0;
}

const locmap_entry *ordinary_at(const locmap_table *table,
                                std::uint32_t index) {
  return &table->ordinary.maps[index];
}

const locmap_entry *last_ordinary(const locmap_table *table) {
  return has_ordinary_maps(table) ? ordinary_at(table, table->ordinary.used - 1)
                                  : nullptr;
}

std::uint32_t column_mask(unsigned bits) {
  return bits >= 32 ? ~0u : (std::uint32_t{1} << bits) - 1;
}

// The ad-hoc entry of an ad-hoc location, or none for an index the table
// never handed out.
const locmap_adhoc_entry *adhoc_entry_of(const locmap_table *table,
                                         loc_id location) {
  if (!table)
    return nullptr;
  std::uint32_t index = location & ADHOC_INDEX_MASK;
  if (index >= table->adhoc_used)
    return nullptr;
  return &table->adhoc[index];
}

// An ad-hoc location replaced by its locus; others unchanged.
loc_id strip_adhoc(const locmap_table *table, loc_id location) {
  if (!loc_is_adhoc(location))
    return location;
  const locmap_adhoc_entry *entry = adhoc_entry_of(table, location);
  return entry ? entry->locus : LOC_UNKNOWN;
}

bool in_macro_range(const locmap_table *table, loc_id location) {
  return table && location > table->highest_location;
}

// Index of token LOCATION in macro map MAP.
std::uint32_t token_index(const locmap_entry *map, loc_id location) {
  return location - map->start_location;
}

// ---- Packed token locations ----------------------------------------------
//
// A macro map's pairs (spelling, definition) are packed into one operation
// per token, or per run of tokens without locations.  Decoding keeps three
// running values: the last location of a token that stands where it was
// spelled (a token of the definition itself, spelling = definition), the
// last spelling of one that does not (an argument's token; the first is
// predicted by the expansion point, near which arguments are spelled), and
// the definition location of the latter (the parameter's).  They are reset
// every PACK_STRIDE tokens, where a map of more tokens records the byte
// offset at which decoding may start, so that no lookup decodes more than
// PACK_STRIDE tokens.
//
// Layout: for a map of N > PACK_STRIDE tokens, (N - 1) / PACK_STRIDE u32
// offsets (of tokens PACK_STRIDE, 2 x PACK_STRIDE, ..., from the start of
// the operations), then the operations.  An operation byte holds its kind
// in the top two bits and in the low six a zigzag-coded difference from the
// predicted value, or 63 when the difference follows as a base-128 number:
//   PACK_EQUAL     spelling = definition = last equal + difference
//   PACK_ARGUMENT  spelling = last argument + difference; the definition
//                  is the last one
//   PACK_NEW_DEFINITION  as PACK_ARGUMENT, then the definition, as a
//                  base-128 zigzag difference from the last equal location
//   PACK_CLEAR     the low six bits + 1 tokens with both locations 0
constexpr std::uint32_t PACK_STRIDE = 128;
enum : unsigned {
  PACK_EQUAL = 0,
  PACK_ARGUMENT = 1,
  PACK_NEW_DEFINITION = 2,
  PACK_CLEAR = 3,
};
constexpr unsigned PACK_ESCAPE = 63;
// At most one operation byte and two base-128 numbers of five bytes.
constexpr std::size_t PACK_MAX_TOKEN_BYTES = 11;
// Macro maps, of tables without a reallocator, whose token locations are
// an array of their own (a map of hundreds of millions of tokens, or one
// written again after it was packed), in all tables.
std::size_t owned_location_arrays = 0;
// Blocks of the packed store, growing from the first size to the largest;
// a map that needs more than an eighth of the largest gets a block of its
// own.
constexpr std::size_t PACK_BLOCK_SIZE = std::size_t{1} << 20;
constexpr std::size_t PACK_FIRST_BLOCK_SIZE = std::size_t{1} << 14;
// A scratch array or packing buffer above this many bytes is not kept for
// the next map.
constexpr std::size_t PACK_KEEP_LIMIT = std::size_t{1} << 19;

std::uint32_t zigzag(loc_id value, loc_id predicted) {
  const auto difference = static_cast<std::int32_t>(value - predicted);
  return (static_cast<std::uint32_t>(difference) << 1) ^
         static_cast<std::uint32_t>(difference >> 31);
}

loc_id unzigzag(std::uint32_t coded) {
  return (coded >> 1) ^ (0u - (coded & 1));
}

void put_base128(unsigned char *&out, std::uint32_t value) {
  while (value >= 128) {
    *out++ = static_cast<unsigned char>((value & 127) | 128);
    value >>= 7;
  }
  *out++ = static_cast<unsigned char>(value);
}

std::uint32_t get_base128(const unsigned char *&in) {
  std::uint32_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const unsigned byte = *in++;
    value |= static_cast<std::uint32_t>(byte & 127) << shift;
    if (byte < 128)
      return value;
  }
}

void put_operation(unsigned char *&out, unsigned kind, loc_id value,
                   loc_id predicted) {
  const std::uint32_t coded = zigzag(value, predicted);
  if (coded < PACK_ESCAPE) {
    *out++ = static_cast<unsigned char>(kind << 6 | coded);
  } else {
    *out++ = static_cast<unsigned char>(kind << 6 | PACK_ESCAPE);
    put_base128(out, coded);
  }
}

std::uint32_t checkpoint_count(std::uint32_t token_count) {
  return token_count > PACK_STRIDE ? (token_count - 1) / PACK_STRIDE : 0;
}

// Reads the pairs of a packed map one after another from a token whose
// index is a multiple of PACK_STRIDE.
class packed_reader {
public:
  packed_reader(const locmap_entry *map, std::uint32_t first)
      : map_(map), index_(first) {
    const unsigned char *base = map->macro.packed;
    const std::uint32_t checkpoints = checkpoint_count(map->macro.token_count);
    in_ = base + 4 * std::size_t{checkpoints};
    if (first >= PACK_STRIDE) {
      std::uint32_t offset;
      std::memcpy(&offset, base + 4 * std::size_t{first / PACK_STRIDE - 1},
                  sizeof offset);
      in_ += offset;
    }
  }

  void next(loc_id *spelling, loc_id *definition) {
    if (index_++ % PACK_STRIDE == 0) {
      equal_ = 0;
      argument_ = map_->macro.expansion;
      definition_ = 0;
      clear_left_ = 0;
    }
    if (clear_left_) {
      clear_left_--;
      *spelling = *definition = 0;
      return;
    }
    const unsigned byte = *in_++;
    const unsigned kind = byte >> 6;
    std::uint32_t coded = byte & 63;
    if (kind == PACK_CLEAR) {
      clear_left_ = coded;
      *spelling = *definition = 0;
      return;
    }
    if (coded == PACK_ESCAPE)
      coded = get_base128(in_);
    if (kind == PACK_EQUAL) {
      equal_ += unzigzag(coded);
      *spelling = *definition = equal_;
      return;
    }
    argument_ += unzigzag(coded);
    if (kind == PACK_NEW_DEFINITION)
      definition_ = equal_ + unzigzag(get_base128(in_));
    *spelling = argument_;
    *definition = definition_;
  }

private:
  const locmap_entry *map_;
  const unsigned char *in_;
  std::uint32_t index_;
  loc_id equal_ = 0;
  loc_id argument_ = 0;
  loc_id definition_ = 0;
  std::uint32_t clear_left_ = 0;
};

// Packs the N pairs of RAW (for a map expanded at EXPANSION) into OUT, which
// has room for packed_bound(N) bytes; the bytes written.
std::size_t pack_pairs(const loc_id *raw, std::uint32_t n, loc_id expansion,
                       unsigned char *out) {
  unsigned char *const checkpoints = out;
  unsigned char *const operations = out + 4 * std::size_t{checkpoint_count(n)};
  unsigned char *p = operations;
  loc_id equal = 0, argument = 0, definition = 0;
  for (std::uint32_t t = 0; t < n;) {
    if (t % PACK_STRIDE == 0) {
      if (t != 0) {
        const auto offset = static_cast<std::uint32_t>(p - operations);
        std::memcpy(checkpoints + 4 * std::size_t{t / PACK_STRIDE - 1}, &offset,
                    sizeof offset);
      }
      equal = 0;
      argument = expansion;
      definition = 0;
    }
    const loc_id spelling = raw[2 * std::size_t{t}];
    const loc_id in_definition = raw[2 * std::size_t{t} + 1];
    if (spelling == 0 && in_definition == 0) {
      // A run of cleared slots, within this stride.
      const std::uint32_t end = t - t % PACK_STRIDE + PACK_STRIDE;
      std::uint32_t run = 1;
      while (run < 64 && t + run < n && t + run < end &&
             raw[2 * std::size_t{t + run}] == 0 &&
             raw[2 * std::size_t{t + run} + 1] == 0)
        run++;
      *p++ = static_cast<unsigned char>(PACK_CLEAR << 6 | (run - 1));
      t += run;
      continue;
    }
    if (spelling == in_definition) {
      put_operation(p, PACK_EQUAL, spelling, equal);
      equal = spelling;
    } else if (in_definition == definition) {
      put_operation(p, PACK_ARGUMENT, spelling, argument);
      argument = spelling;
    } else {
      put_operation(p, PACK_NEW_DEFINITION, spelling, argument);
      put_base128(p, zigzag(in_definition, equal));
      argument = spelling;
      definition = in_definition;
    }
    t++;
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t packed_bound(std::uint32_t n) {
  return 4 * std::size_t{checkpoint_count(n)} + PACK_MAX_TOKEN_BYTES * n;
}

// The pair of token INDEX of MAP.
void token_pair(const locmap_entry *map, std::uint32_t index, loc_id *spelling,
                loc_id *definition) {
  if (map->macro.storage != LOCMAP_LOCATIONS_PACKED) {
    *spelling = map->macro.locations[2 * std::size_t{index}];
    *definition = map->macro.locations[2 * std::size_t{index} + 1];
    return;
  }
  // From the start of its stride up to the token.
  packed_reader reader(map, index - index % PACK_STRIDE);
  for (std::uint32_t left = index % PACK_STRIDE;; left--) {
    reader.next(spelling, definition);
    if (left == 0)
      return;
  }
}

// How many tokens of MAP have equal spelling and definition locations.
std::uint32_t duplicated_pairs(const locmap_entry *map) {
  const std::uint32_t n = map->macro.token_count;
  std::uint32_t count = 0;
  if (map->macro.storage == LOCMAP_LOCATIONS_PACKED) {
    packed_reader reader(map, 0);
    for (std::uint32_t t = 0; t < n; t++) {
      loc_id spelling, definition;
      reader.next(&spelling, &definition);
      count += spelling == definition;
    }
  } else {
    for (std::uint32_t t = 0; t < n; t++)
      count += map->macro.locations[2 * std::size_t{t}] ==
               map->macro.locations[2 * std::size_t{t} + 1];
  }
  return count;
}

// SIZE bytes of the table's packed store.
unsigned char *packed_alloc(locmap_table *table, std::size_t size) {
  if (size > PACK_BLOCK_SIZE / 8) {
    // A block of its own, behind the current one.
    auto *block = static_cast<locmap_packed_block *>(
        malloc_or_exit(sizeof(locmap_packed_block) + size));
    if (table->packed_blocks) {
      block->next = table->packed_blocks->next;
      table->packed_blocks->next = block;
    } else {
      block->next = nullptr;
      table->packed_blocks = block;
    }
    return reinterpret_cast<unsigned char *>(block + 1);
  }
  if (static_cast<std::size_t>(table->packed_limit - table->packed_next) <
      size) {
    // Blocks grow from PACK_FIRST_BLOCK_SIZE to PACK_BLOCK_SIZE, so that a
    // table that expands little keeps little.
    std::size_t block_size = PACK_FIRST_BLOCK_SIZE;
    if (table->packed_current)
      block_size =
          2 * static_cast<std::size_t>(
                  table->packed_limit -
                  reinterpret_cast<unsigned char *>(table->packed_current + 1));
    if (block_size > PACK_BLOCK_SIZE)
      block_size = PACK_BLOCK_SIZE;
    while (block_size < size)
      block_size *= 2;
    auto *block = static_cast<locmap_packed_block *>(
        malloc_or_exit(sizeof(locmap_packed_block) + block_size));
    block->next = table->packed_blocks;
    table->packed_blocks = block;
    table->packed_current = block;
    table->packed_next = reinterpret_cast<unsigned char *>(block + 1);
    table->packed_limit = table->packed_next + block_size;
  }
  unsigned char *result = table->packed_next;
  table->packed_next += size;
  return result;
}

// Packs the newest macro map when it is still in the scratch array.
void pack_newest_map(locmap_table *table) {
  if (table->macro.used == 0)
    return;
  locmap_entry *map = &table->macro.maps[table->macro.used - 1];
  if (map->macro.storage != LOCMAP_LOCATIONS_OPEN)
    return;
  const std::uint32_t n = map->macro.token_count;
  const std::size_t bound = packed_bound(n);
  if (bound > UINT32_MAX) {
    // The offsets where reading starts are 32-bit: a map this large (of
    // hundreds of millions of tokens) keeps the scratch array as its own.
    map->macro.storage = LOCMAP_LOCATIONS_ARRAY;
    owned_location_arrays++;
    table->macro_scratch = nullptr;
    table->macro_scratch_pairs = 0;
    return;
  }
  if (table->pack_buffer_size < bound) {
    std::free(table->pack_buffer);
    table->pack_buffer = static_cast<unsigned char *>(malloc_or_exit(bound));
    table->pack_buffer_size = bound;
  }
  const std::size_t size = pack_pairs(map->macro.locations, n,
                                      map->macro.expansion, table->pack_buffer);
  unsigned char *packed = packed_alloc(table, size);
  if (size)
    std::memcpy(packed, table->pack_buffer, size);
  map->macro.packed = packed;
  map->macro.storage = LOCMAP_LOCATIONS_PACKED;
  // What one large map needed is not kept for the small ones after it.
  if (table->pack_buffer_size > PACK_KEEP_LIMIT) {
    std::free(table->pack_buffer);
    table->pack_buffer = nullptr;
    table->pack_buffer_size = 0;
  }
  if (table->macro_scratch_pairs * 2 * sizeof(loc_id) > PACK_KEEP_LIMIT) {
    std::free(table->macro_scratch);
    table->macro_scratch = nullptr;
    table->macro_scratch_pairs = 0;
  }
}

// The cleared scratch array for a new map of N tokens.
loc_id *scratch_for(locmap_table *table, std::uint32_t n) {
  if (!table->macro_scratch || n > table->macro_scratch_pairs) {
    std::free(table->macro_scratch);
    const std::size_t pairs = n < 256 ? 256 : n;
    // calloc leaves the pages of a large array to the system until they
    // are written.
    table->macro_scratch =
        static_cast<loc_id *>(calloc_or_exit(2 * pairs, sizeof(loc_id)));
    table->macro_scratch_pairs = pairs;
  } else {
    std::memset(table->macro_scratch, 0, 2 * std::size_t{n} * sizeof(loc_id));
  }
  return table->macro_scratch;
}

// The locations a macro map records for a token, and its expansion point.
// They may be ad-hoc; the walks over maps go on with their loci.
loc_id spelling_of(const locmap_table *table, const locmap_entry *map,
                   loc_id location) {
  loc_id spelling, definition;
  token_pair(map, token_index(map, location), &spelling, &definition);
  return strip_adhoc(table, spelling);
}

loc_id definition_of(const locmap_table *table, const locmap_entry *map,
                     loc_id location) {
  loc_id spelling, definition;
  token_pair(map, token_index(map, location), &spelling, &definition);
  return strip_adhoc(table, definition);
}

loc_id expansion_of(const locmap_table *table, const locmap_entry *map) {
  return strip_adhoc(table, map->macro.expansion);
}

bool is_macro_map(const locmap_entry *map) {
  return map && map->reason == LC_ENTER_MACRO;
}

// The last ordinary map in [low, high) whose start is at or below
// LOCATION, given that the map at LOW starts at or below it.
const locmap_entry *bisect_ordinary(const locmap_table *table, loc_id location,
                                    std::uint32_t low, std::uint32_t high) {
  const locmap_array &a = table->ordinary;
  while (high - low > 1) {
    std::uint32_t mid = low + (high - low) / 2;
    if (a.maps[mid].start_location <= location)
      low = mid;
    else
      high = mid;
  }
  a.cache = low;
  return &a.maps[low];
}

const locmap_entry *find_ordinary(const locmap_table *table, loc_id location) {
  const locmap_array &a = table->ordinary;
  if (a.used == 0 || location < a.maps[0].start_location)
    return nullptr;
  std::uint32_t cache = a.cache < a.used ? a.cache : a.used - 1;
  const locmap_entry *cached = &a.maps[cache];
  if (location >= cached->start_location) {
    if (cache + 1 == a.used || location < a.maps[cache + 1].start_location)
      return cached;
    return bisect_ordinary(table, location, cache, a.used);
  }
  return bisect_ordinary(table, location, 0, cache);
}

// Macro maps start lower the later they were made: the answer is the first
// index whose start is at or below the location.
const locmap_entry *find_macro(const locmap_table *table, loc_id location) {
  const locmap_array &a = table->macro;
  if (a.used == 0)
    return nullptr;
  std::uint32_t cache = a.cache < a.used ? a.cache : a.used - 1;
  const locmap_entry *cached = &a.maps[cache];
  if (location >= cached->start_location &&
      (cache == 0 || location < a.maps[cache - 1].start_location))
    return location - cached->start_location < cached->macro.token_count
               ? cached
               : nullptr;
  // The map wanted is most often near the cached one (the expansion that
  // holds a token's expansion point was made shortly before it): the range
  // to bisect is found by steps doubling away from the cache.
  std::uint32_t low, high;
  if (location >= cached->start_location) {
    // At or below the cache, whose start is at or below the location.
    low = 0;
    high = cache;
    for (std::uint64_t step = 1; step <= high; step *= 2) {
      const auto probe = static_cast<std::uint32_t>(high - step);
      if (a.maps[probe].start_location > location) {
        low = probe + 1;
        break;
      }
      high = probe;
    }
  } else {
    // Above the cache, whose start is above the location (a.used: none).
    low = cache + 1;
    high = a.used;
    for (std::uint64_t step = 1; cache + step < a.used; step *= 2) {
      const auto probe = static_cast<std::uint32_t>(cache + step);
      if (a.maps[probe].start_location <= location) {
        high = probe;
        break;
      }
      low = probe + 1;
    }
  }
  while (low < high) {
    std::uint32_t mid = low + (high - low) / 2;
    if (a.maps[mid].start_location <= location)
      high = mid;
    else
      low = mid + 1;
  }
  if (low == a.used)
    return nullptr; // below every macro map
  const locmap_entry *map = &a.maps[low];
  // Past the end of the map's tokens (above the first map's last token).
  if (location - map->start_location >= map->macro.token_count)
    return nullptr;
  a.cache = low;
  return map;
}

// The ad-hoc hash table holds index + 2 of each pair (0 and 1 mark empty
// and deleted slots).  Its functions reach the pairs through the table
// whose hash table is in use; there is one thread and no nesting.
const locmap_table *adhoc_owner = nullptr;

void *encode_adhoc_index(std::uint32_t index) {
  return reinterpret_cast<void *>(std::uintptr_t{index} + 2);
}

std::uint32_t decode_adhoc_index(const void *stored) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(stored) -
                                    2);
}

std::uint32_t adhoc_hash_stored(const void *stored) {
  return locmap_adhoc_hash(&adhoc_owner->adhoc[decode_adhoc_index(stored)]);
}

// STORED is a stored index, KEY a pair.
int adhoc_equal_stored(const void *stored, const void *key) {
  return locmap_adhoc_equal(&adhoc_owner->adhoc[decode_adhoc_index(stored)],
                            key);
}

open_hash_table *new_adhoc_hash() {
  return oht_create(100, adhoc_hash_stored, adhoc_equal_stored, nullptr);
}

// Where a line starts in a map with these column bits.
loc_id line_start_in(const locmap_entry *map, std::uint32_t line) {
  return map->start_location +
         ((line - map->ordinary.line) << map->ordinary.column_bits);
}

const char *const reason_names[] = {"LC_ENTER", "LC_LEAVE", "LC_RENAME",
                                    "LC_RENAME_VERBATIM", "LC_ENTER_MACRO"};

} // namespace

// Building.

void locmap_table_init(locmap_table *table) {
  *table = locmap_table{};
  table->highest_location = 1;
  table->highest_line = 1;
  table->adhoc_hash = new_adhoc_hash();
}

void locmap_table_release(locmap_table *table) {
  locmap_adhoc_release(table);
  if (!table->reallocator) {
    // Maps of such a table seldom have arrays of their own: the walk over
    // them all (tens of megabytes after heavy use) is made only when some
    // have.
    for (std::uint32_t i = 0; i < table->macro.used && owned_location_arrays;
         i++)
      if (table->macro.maps[i].macro.storage == LOCMAP_LOCATIONS_ARRAY) {
        std::free(table->macro.maps[i].macro.locations);
        owned_location_arrays--;
      }
    free_map_array(table->macro);
    free_map_array(table->ordinary);
    std::free(table->adhoc);
  }
  std::free(table->macro_scratch);
  std::free(table->pack_buffer);
  for (locmap_packed_block *block = table->packed_blocks; block;) {
    locmap_packed_block *next = block->next;
    std::free(block);
    block = next;
  }
  *table = locmap_table{};
}

locmap_entry *locmap_new_entry(locmap_table *table, int reason) {
  locmap_array &a = reason == LC_ENTER_MACRO ? table->macro : table->ordinary;
  if (a.used == a.allocated) {
    std::size_t wanted =
        (2 * std::size_t{a.allocated} + 256) * LOCMAP_ENTRY_SIZE;
    if (table->round_alloc_size)
      wanted = table->round_alloc_size(wanted);
    std::size_t count = wanted / LOCMAP_ENTRY_SIZE;
    if (count > UINT32_MAX)
      count = UINT32_MAX;
    if (count <= a.used)
      alloc_failed(wanted);
    const std::size_t old_bytes = a.allocated * LOCMAP_ENTRY_SIZE;
    const std::size_t bytes = count * LOCMAP_ENTRY_SIZE;
    if (!table->reallocator && bytes >= MAPPED_ARRAY_SIZE) {
      // The new maps are cleared by the system, page by page as they are
      // written: the half of the array that is not used yet takes no
      // memory.
      a.maps = static_cast<locmap_entry *>(
          grow_mapped_array(a.maps, old_bytes, bytes));
    } else {
      a.maps = static_cast<locmap_entry *>(table_realloc(table, a.maps, bytes));
      std::memset(static_cast<void *>(a.maps + a.used), 0,
                  (count - std::size_t{a.used}) * LOCMAP_ENTRY_SIZE);
    }
    a.allocated = static_cast<std::uint32_t>(count);
  }
  locmap_entry *map = &a.maps[a.used++];
  map->reason = static_cast<std::uint8_t>(reason);
  return map;
}

const locmap_entry *locmap_add_entry(locmap_table *table, int reason,
                                     unsigned sysp, const char *file,
                                     std::uint32_t line) {
  // Macro maps are opened with locmap_open_macro_entry, never here.
  if (reason < LC_ENTER || reason > LC_RENAME_VERBATIM)
    std::abort();
  loc_id start = table->highest_location + 1;
  const bool had_maps = table->ordinary.used > 0;

  // Leaving the main file: the end of the input.
  if (reason == LC_LEAVE && !file &&
      (!had_maps || last_ordinary(table)->ordinary.included_from < 0)) {
    if (table->depth > 0)
      table->depth--;
    return nullptr;
  }

  // Out of locations: the new map would reach the macro locations (or wrap).
  if (start >= locmap_lowest_macro_location(table) || start == 0)
    return nullptr;

  if (file && *file == '\0' && reason != LC_RENAME_VERBATIM)
    file = "<stdin>";
  if (reason == LC_RENAME_VERBATIM)
    reason = LC_RENAME;

  // Leaving a file with no map before it: there is nothing to return to.
  if (reason == LC_LEAVE && !had_maps) {
    std::fprintf(stderr, "line-map: file \"%s\" left but not entered\n", file);
    reason = LC_RENAME;
  }

  locmap_new_entry(table, reason);
  // Indexes, not pointers: the array may just have moved.
  const std::uint32_t index = table->ordinary.used - 1;
  const std::int64_t previous = static_cast<std::int64_t>(index) - 1;
  locmap_entry *maps = table->ordinary.maps;

  if (reason == LC_LEAVE) {
    bool error;
    std::uint32_t from;
    if (maps[previous].ordinary.included_from < 0) {
      error = true;
      reason = LC_RENAME;
      from = static_cast<std::uint32_t>(previous);
    } else {
      from = static_cast<std::uint32_t>(maps[previous].ordinary.included_from);
      error = file && path_name_compare(maps[from].ordinary.file, file) != 0;
    }
    if (error)
      std::fprintf(stderr, "line-map: file \"%s\" left but not entered\n",
                   file);
    if (error || !file) {
      // The natural values: back in the includer, on the line after the
      // one that entered the file just left.  The map after the includer is
      // the new map itself when the includer is the previous map.
      loc_id next_start =
          from + 1 == index ? start : maps[from + 1].start_location;
      file = maps[from].ordinary.file;
      line = locmap_entry_line(&maps[from], next_start);
      sysp = maps[from].ordinary.sysp;
    }
    maps[index].reason = reason;
  }

  locmap_entry &map = maps[index];
  map.ordinary.sysp = static_cast<std::uint8_t>(sysp);
  map.start_location = start;
  map.ordinary.file = file;
  map.ordinary.line = line;
  map.ordinary.column_bits = 0;
  table->ordinary.cache = index;
  table->highest_location = start;
  table->highest_line = start;
  table->max_column_hint = 0;

  if (reason == LC_ENTER) {
    map.ordinary.included_from =
        table->depth == 0 ? -1 : static_cast<std::int32_t>(previous);
    table->depth++;
    if (table->trace_includes) {
      for (std::uint32_t i = 1; i < table->depth; i++)
        std::fputc('.', stderr);
      std::fprintf(stderr, " %s\n", file);
    }
  } else if (reason == LC_RENAME) {
    map.ordinary.included_from =
        previous >= 0 ? maps[previous].ordinary.included_from : -1;
  } else if (reason == LC_LEAVE) {
    if (table->depth > 0)
      table->depth--;
    std::int32_t includer = maps[previous].ordinary.included_from;
    map.ordinary.included_from = maps[includer].ordinary.included_from;
  }
  return &map;
}

loc_id locmap_start_line(locmap_table *table, std::uint32_t line,
                         std::uint32_t hint) {
  const locmap_entry *m = last_ordinary(table);
  // Before any file is open (the preprocessor's standard macros): built-in.
  if (!m)
    return LOC_BUILTIN;
  const loc_id highest = table->highest_location;
  const unsigned m_bits = m->ordinary.column_bits;
  const std::uint32_t last = locmap_entry_line(m, table->highest_line);
  const std::int64_t delta = std::int64_t{line} - last;
  std::uint64_t r;
  if (delta < 0 || (delta > 10 && delta * m_bits > 1000) ||
      std::uint64_t{hint} >= (std::uint64_t{1} << m_bits) ||
      (hint <= 80 && m_bits >= 10) ||
      (highest > 0x60000000 &&
       (table->max_column_hint != 0 || highest > 0x70000000))) {
    // A new encoding.
    unsigned bits;
    if (hint > 100000 || highest > 0x60000000) {
      // Locations are running out (or the lines are very long): no columns.
      hint = 0;
      if (highest > 0x70000000)
        return LOC_UNKNOWN;
      bits = 0;
    } else {
      bits = 7;
      while (hint >= (std::uint32_t{1} << bits))
        bits++;
      hint = std::uint32_t{1} << bits;
    }
    const bool new_map = delta < 0 || last != m->ordinary.line ||
                         ((highest - m->start_location) &
                          column_mask(m_bits)) >= (std::uint32_t{1} << bits);
    // The line's start is checked before anything changes: a refused line
    // must leave the map's encoding as the locations handed out need it.
    r = new_map ? std::uint64_t{highest} + 1
                : m->start_location +
                      (std::uint64_t{line - m->ordinary.line} << bits);
    if (r >= locmap_lowest_macro_location(table))
      return LOC_UNKNOWN;
    const locmap_entry *map =
        new_map ? locmap_add_entry(table, LC_RENAME, m->ordinary.sysp,
                                   m->ordinary.file, line)
                : m;
    locmap_entry *writable = &table->ordinary.maps[map - table->ordinary.maps];
    writable->ordinary.column_bits = static_cast<std::uint8_t>(bits);
  } else {
    // The encoding stays, and so does the width it was chosen for.
    hint = table->max_column_hint;
    r = highest - ((highest - m->start_location) & column_mask(m_bits)) +
        (static_cast<std::uint64_t>(delta) << m_bits);
  }
  // Computed without wrapping: a far line must not come back low.
  if (r >= locmap_lowest_macro_location(table))
    return LOC_UNKNOWN;
  table->highest_line = static_cast<loc_id>(r);
  if (r > table->highest_location)
    table->highest_location = static_cast<loc_id>(r);
  table->max_column_hint = hint;
  return static_cast<loc_id>(r);
}

loc_id locmap_column_position(locmap_table *table, std::uint32_t column) {
  const locmap_entry *m = last_ordinary(table);
  if (!m)
    return LOC_BUILTIN;
  loc_id r = table->highest_line;
  if (column >= table->max_column_hint) {
    // Running low on locations, or a line too long: no columns.
    if (r > 0xBFFFFFF || column > 100000)
      return r;
    r = locmap_start_line(table, locmap_entry_line(m, r), column + 50);
    // No line start could be had: neither can a column on it.
    if (r == LOC_UNKNOWN)
      return LOC_UNKNOWN;
    // The new encoding gave up columns (a hint above 100000, or locations
    // running low): the line's start stands for the column.
    if (column >= table->max_column_hint)
      return r;
  }
  loc_id result = r + column;
  // A column that would reach the macro locations is dropped.
  if (result >= locmap_lowest_macro_location(table))
    return r;
  if (result > table->highest_location)
    table->highest_location = result;
  return result;
}

const locmap_entry *locmap_open_macro_entry(locmap_table *table,
                                            const void *macro_node,
                                            loc_id expansion,
                                            std::uint32_t token_count) {
  const loc_id lowest = locmap_lowest_macro_location(table);
  const loc_id start = lowest - token_count;
  // The macro locations must stay above every ordinary location handed out
  // (columns included), and the subtraction must not wrap.
  if (start <= table->highest_line || start <= table->highest_location ||
      start > lowest)
    return nullptr;
  // The previous map is complete: the preprocessor fills each map as soon
  // as it opens it.
  if (!table->reallocator)
    pack_newest_map(table);
  locmap_entry *map = locmap_new_entry(table, LC_ENTER_MACRO);
  map->start_location = start;
  map->macro.macro_node = macro_node;
  map->macro.token_count = token_count;
  // The slots start cleared.
  if (table->reallocator) {
    const std::size_t bytes = 2 * std::size_t{token_count} * sizeof(loc_id);
    map->macro.storage = LOCMAP_LOCATIONS_ARRAY;
    map->macro.locations =
        static_cast<loc_id *>(table_realloc(table, nullptr, bytes));
    if (bytes)
      std::memset(map->macro.locations, 0, bytes);
  } else {
    map->macro.storage = LOCMAP_LOCATIONS_OPEN;
    map->macro.locations = scratch_for(table, token_count);
  }
  map->macro.expansion = expansion;
  table->macro.cache = table->macro.used - 1;
  return map;
}

loc_id locmap_record_macro_token(const locmap_entry *map,
                                 std::uint32_t token_index, loc_id spelling,
                                 loc_id definition) {
  if (token_index >= map->macro.token_count)
    std::abort();
  if (map->macro.storage == LOCMAP_LOCATIONS_PACKED) {
    // An older map written again: it gets an array of its own.
    const std::uint32_t n = map->macro.token_count;
    auto *array = static_cast<loc_id *>(
        calloc_or_exit(2 * std::size_t{n}, sizeof(loc_id)));
    packed_reader reader(map, 0);
    for (std::uint32_t t = 0; t < n; t++)
      reader.next(&array[2 * std::size_t{t}], &array[2 * std::size_t{t} + 1]);
    auto *writable = const_cast<locmap_entry *>(map);
    writable->macro.locations = array;
    writable->macro.storage = LOCMAP_LOCATIONS_ARRAY;
    owned_location_arrays++;
  }
  map->macro.locations[2 * std::size_t{token_index}] = spelling;
  map->macro.locations[2 * std::size_t{token_index} + 1] = definition;
  return map->start_location + token_index;
}

loc_id locmap_line_column_position(const locmap_entry *map, std::uint32_t line,
                                   std::uint32_t column) {
  return line_start_in(map, line) +
         (column & column_mask(map->ordinary.column_bits));
}

// Decoding.

const locmap_entry *locmap_find_entry(const locmap_table *table,
                                      loc_id location) {
  location = strip_adhoc(table, location);
  if (!table || location < FIRST_LOCATION)
    return nullptr;
  if (location > table->highest_location)
    return find_macro(table, location);
  return find_ordinary(table, location);
}

void locmap_to_expansion_point(const locmap_table *table, loc_id *location,
                               const locmap_entry **map) {
  const locmap_entry *m = locmap_find_entry(table, *location);
  *location = strip_adhoc(table, *location);
  while (is_macro_map(m)) {
    *location = expansion_of(table, m);
    m = locmap_find_entry(table, *location);
  }
  if (map)
    *map = m;
}

loc_id locmap_resolve(const locmap_table *table, loc_id location, int mode,
                      const locmap_entry **map) {
  if (mode < LOCMAP_EXPANSION_POINT || mode > LOCMAP_DEFINITION_POINT)
    std::abort();
  location = strip_adhoc(table, location);
  if (location < FIRST_LOCATION) {
    if (map)
      *map = nullptr;
    return location;
  }
  if (mode == LOCMAP_EXPANSION_POINT) {
    locmap_to_expansion_point(table, &location, map);
    return location;
  }
  const locmap_entry *m = locmap_find_entry(table, location);
  while (is_macro_map(m)) {
    location = mode == LOCMAP_SPELLING_POINT
                   ? spelling_of(table, m, location)
                   : definition_of(table, m, location);
    m = locmap_find_entry(table, location);
  }
  if (map)
    *map = m;
  return location;
}

bool locmap_in_system_header(const locmap_table *table, loc_id location) {
  location = strip_adhoc(table, location);
  for (;;) {
    if (location < FIRST_LOCATION)
      return false;
    const locmap_entry *map = locmap_find_entry(table, location);
    if (!map)
      return false;
    if (!is_macro_map(map))
      return map->ordinary.sysp != 0;
    // A token of a macro expansion: where it was spelled, or for a built-in
    // macro's token, where the macro was expanded.
    loc_id spelling = spelling_of(table, map, location);
    location = spelling < FIRST_LOCATION ? expansion_of(table, map) : spelling;
  }
}

namespace {

// The macro map both locations reach first on their ways to their common
// expansion point, with the locations there; none when there is none.
const locmap_entry *first_map_in_common(const locmap_table *table, loc_id *pre,
                                        loc_id *post) {
  loc_id l0 = *pre, l1 = *post;
  const locmap_entry *m0 = locmap_find_entry(table, l0);
  const locmap_entry *m1 = locmap_find_entry(table, l1);
  while (is_macro_map(m0) && is_macro_map(m1) && m0 != m1) {
    if (m0->start_location < m1->start_location) {
      l0 = expansion_of(table, m0);
      m0 = locmap_find_entry(table, l0);
    } else {
      l1 = expansion_of(table, m1);
      m1 = locmap_find_entry(table, l1);
    }
  }
  if (!m0 || m0 != m1)
    return nullptr;
  *pre = l0;
  *post = l1;
  return m0;
}

} // namespace

int locmap_compare(const locmap_table *table, loc_id pre, loc_id post) {
  pre = strip_adhoc(table, pre);
  post = strip_adhoc(table, post);
  if (pre == post)
    return 0;
  loc_id l0 = pre, l1 = post;
  const bool pre_macro = locmap_is_macro_location(table, pre);
  const bool post_macro = locmap_is_macro_location(table, post);
  if (pre_macro)
    l0 = locmap_resolve(table, pre, LOCMAP_EXPANSION_POINT, nullptr);
  if (post_macro)
    l1 = locmap_resolve(table, post, LOCMAP_EXPANSION_POINT, nullptr);
  if (l0 == l1 && pre_macro && post_macro) {
    // Two tokens of one expansion: their order in it.
    const locmap_entry *map = first_map_in_common(table, &pre, &post);
    if (!map)
      std::abort();
    return static_cast<int>(std::int64_t{token_index(map, post)} -
                            std::int64_t{token_index(map, pre)});
  }
  return static_cast<int>(std::int64_t{l1} - std::int64_t{l0});
}

loc_id locmap_unwind_one_level(const locmap_table *table, loc_id location,
                               const locmap_entry **map) {
  location = strip_adhoc(table, location);
  const locmap_entry *m = *map;
  // Only a token of the given macro map can be unwound.
  if (!is_macro_map(m) || location < m->start_location ||
      location - m->start_location >= m->macro.token_count)
    return location;
  loc_id resolved = spelling_of(table, m, location);
  const locmap_entry *resolved_map = locmap_find_entry(table, resolved);
  if (!is_macro_map(resolved_map)) {
    resolved = expansion_of(table, m);
    resolved_map = locmap_find_entry(table, resolved);
  }
  *map = resolved_map;
  return resolved;
}

loc_id locmap_unwind_to_user_code(const locmap_table *table, loc_id location,
                                  const locmap_entry **map) {
  location = strip_adhoc(table, location);
  const locmap_entry *m0 = locmap_find_entry(table, location);
  if (map)
    *map = m0;
  if (!is_macro_map(m0))
    return location;
  const locmap_entry *m1 = nullptr;
  loc_id resolved = locmap_resolve(table, location, LOCMAP_SPELLING_POINT, &m1);
  auto in_user_code = [&] {
    return resolved >= FIRST_LOCATION && !(m1 && m1->ordinary.sysp);
  };
  if (in_user_code())
    return location;
  while (is_macro_map(m0) && !in_user_code()) {
    location = locmap_unwind_one_level(table, location, &m0);
    resolved = locmap_resolve(table, location, LOCMAP_SPELLING_POINT, &m1);
  }
  if (map)
    *map = m0;
  return location;
}

locmap_expanded locmap_expand(const locmap_table *table,
                              const locmap_entry *map, loc_id location) {
  locmap_expanded expanded{};
  if (loc_is_adhoc(location)) {
    const locmap_adhoc_entry *entry = adhoc_entry_of(table, location);
    location = entry ? entry->locus : LOC_UNKNOWN;
    expanded.data = entry ? entry->data : nullptr;
  }
  if (location < FIRST_LOCATION)
    return expanded;
  // Without any ordinary map no location has been handed out: answer as for
  // the unknown location.
  if (!has_ordinary_maps(table))
    return expanded;
  if (!map || is_macro_map(map) || locmap_is_macro_location(table, location))
    std::abort();
  expanded.file = map->ordinary.file;
  expanded.line = static_cast<int>(locmap_entry_line(map, location));
  expanded.column = static_cast<int>(locmap_entry_column(map, location));
  expanded.sysp = map->ordinary.sysp != 0;
  return expanded;
}

std::uint32_t locmap_source_line(const locmap_table *table, loc_id location) {
  const locmap_entry *map = nullptr;
  location = locmap_resolve(table, location, LOCMAP_EXPANSION_POINT, &map);
  return map ? locmap_entry_line(map, location) : 0;
}

const char *locmap_source_file(const locmap_table *table, loc_id location) {
  const locmap_entry *map = nullptr;
  locmap_resolve(table, location, LOCMAP_EXPANSION_POINT, &map);
  return map ? map->ordinary.file : nullptr;
}

bool locmap_entry_is_macro(const locmap_entry *map) {
  return is_macro_map(map);
}

bool locmap_is_macro_location(const locmap_table *table, loc_id location) {
  return in_macro_range(table, strip_adhoc(table, location));
}

const char *locmap_macro_name_of_entry(const locmap_entry *map) {
  if (!is_macro_map(map) || !map->macro.macro_node)
    return nullptr;
  return *static_cast<const char *const *>(map->macro.macro_node);
}

bool locmap_has_macro_maps(const locmap_table *table) {
  return table && table->macro.maps != nullptr;
}

const locmap_entry *locmap_last_ordinary_entry(const locmap_table *table) {
  return last_ordinary(table);
}

loc_id locmap_lowest_macro_location(const locmap_table *table) {
  if (!table || table->macro.used == 0)
    return LOCMAP_MAX_MACRO_LOCATION;
  return table->macro.maps[table->macro.used - 1].start_location;
}

std::uint32_t locmap_entry_line(const locmap_entry *map, loc_id location) {
  return ((location - map->start_location) >> map->ordinary.column_bits) +
         map->ordinary.line;
}

std::uint32_t locmap_entry_column(const locmap_entry *map, loc_id location) {
  return (location - map->start_location) &
         column_mask(map->ordinary.column_bits);
}

locmap_entry_view locmap_view(const locmap_entry *map) {
  if (!map || is_macro_map(map))
    return {nullptr, -1};
  return {map->ordinary.file, map->ordinary.included_from};
}

const locmap_entry *locmap_includer(const locmap_table *table,
                                    const locmap_entry *map) {
  if (!table || !map || is_macro_map(map))
    return nullptr;
  std::int32_t index = map->ordinary.included_from;
  if (index < 0 || static_cast<std::uint32_t>(index) >= table->ordinary.used)
    return nullptr;
  return ordinary_at(table, static_cast<std::uint32_t>(index));
}

loc_id locmap_last_location(const locmap_table *table,
                            const locmap_entry *map) {
  if (!has_ordinary_maps(table) || !map || is_macro_map(map))
    return 0;
  std::size_t index = static_cast<std::size_t>(map - table->ordinary.maps);
  loc_id end = index + 1 < table->ordinary.used
                   ? table->ordinary.maps[index + 1].start_location - 1
                   : table->highest_location;
  if (end < map->start_location)
    end = map->start_location;
  return map->start_location + ((end - map->start_location) &
                                ~column_mask(map->ordinary.column_bits));
}

// Ad-hoc locations.

loc_id locmap_combine_adhoc(locmap_table *table, loc_id locus, void *data) {
  locus = strip_adhoc(table, locus);
  if (locus == LOC_UNKNOWN && !data)
    return LOC_UNKNOWN;
  if (!table->adhoc_hash)
    table->adhoc_hash = new_adhoc_hash();
  locmap_adhoc_entry key{locus, data};
  adhoc_owner = table;
  void **slot = oht_slot_hashed(table->adhoc_hash, &key,
                                locmap_adhoc_hash(&key), OHT_INSERT);
  if (*slot == OHT_EMPTY_ENTRY) {
    if (table->adhoc_used == table->adhoc_allocated) {
      std::uint32_t count =
          table->adhoc_allocated == 0 ? 128 : table->adhoc_allocated * 2;
      // Ad-hoc indexes have 31 bits.
      if (table->adhoc_allocated > ADHOC_INDEX_MASK / 2)
        alloc_failed(std::size_t{table->adhoc_allocated} * 2 *
                     sizeof(locmap_adhoc_entry));
      table->adhoc = static_cast<locmap_adhoc_entry *>(
          table_realloc(table, table->adhoc,
                        std::size_t{count} * sizeof(locmap_adhoc_entry)));
      table->adhoc_allocated = count;
    }
    std::uint32_t index = table->adhoc_used++;
    table->adhoc[index] = key;
    *slot = encode_adhoc_index(index);
  }
  loc_id result = decode_adhoc_index(*slot) | LOC_ADHOC_BIT;
  adhoc_owner = nullptr;
  return result;
}

void *locmap_adhoc_data(const locmap_table *table, loc_id location) {
  const locmap_adhoc_entry *entry = adhoc_entry_of(table, location);
  return entry ? entry->data : nullptr;
}

loc_id locmap_adhoc_locus(const locmap_table *table, loc_id location) {
  const locmap_adhoc_entry *entry = adhoc_entry_of(table, location);
  return entry ? entry->locus : LOC_UNKNOWN;
}

std::uint32_t locmap_adhoc_hash(const void *entry) {
  auto *e = static_cast<const locmap_adhoc_entry *>(entry);
  return e->locus +
         static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(e->data));
}

int locmap_adhoc_equal(const void *a, const void *b) {
  auto *x = static_cast<const locmap_adhoc_entry *>(a);
  auto *y = static_cast<const locmap_adhoc_entry *>(b);
  return x->locus == y->locus && x->data == y->data;
}

int locmap_adhoc_relocate(void **slot, void *displacement) {
  auto bytes = *static_cast<const long long *>(displacement);
  *slot = reinterpret_cast<void *>(reinterpret_cast<std::uintptr_t>(*slot) +
                                   static_cast<std::uintptr_t>(bytes));
  return 1;
}

void locmap_adhoc_rebuild(locmap_table *table) {
  oht_destroy(table->adhoc_hash);
  table->adhoc_hash = new_adhoc_hash();
  adhoc_owner = table;
  for (std::uint32_t i = 0; i < table->adhoc_used; i++) {
    void **slot =
        oht_slot_hashed(table->adhoc_hash, &table->adhoc[i],
                        locmap_adhoc_hash(&table->adhoc[i]), OHT_INSERT);
    // A pair entered twice keeps its first index.
    if (*slot == OHT_EMPTY_ENTRY)
      *slot = encode_adhoc_index(i);
  }
  adhoc_owner = nullptr;
}

void locmap_adhoc_release(locmap_table *table) {
  oht_destroy(table->adhoc_hash);
  table->adhoc_hash = nullptr;
}

// Reports.

void locmap_report_unclosed_files(const locmap_table *table) {
  for (const locmap_entry *map = last_ordinary(table);
       map && map->ordinary.included_from >= 0;
       map = locmap_includer(table, map))
    std::fprintf(stderr, "line-map: file \"%s\" entered but not left\n",
                 map->ordinary.file);
}

void locmap_dump_entry(std::FILE *stream, const locmap_table *table,
                       std::uint32_t index, bool is_macro) {
  if (!stream)
    stream = stderr;
  if (!table)
    return;
  const locmap_array &a = is_macro ? table->macro : table->ordinary;
  if (index >= a.used)
    return;
  const locmap_entry *map = &a.maps[index];
  const char *reason =
      map->reason <= LC_ENTER_MACRO ? reason_names[map->reason] : "???";
  std::fprintf(stream, "Map #%u [%p] - LOC: %u - REASON: %s - SYSP: %s\n",
               index, static_cast<const void *>(map), map->start_location,
               reason, !is_macro && map->ordinary.sysp ? "yes" : "no");
  if (!is_macro) {
    std::fprintf(stream, "File: %s:%d\n", map->ordinary.file,
                 static_cast<int>(map->ordinary.line));
    const locmap_entry *includer = locmap_includer(table, map);
    std::fprintf(stream, "Included from: [%d] %s\n",
                 map->ordinary.included_from,
                 includer ? includer->ordinary.file : "None");
  } else {
    const char *name = locmap_macro_name_of_entry(map);
    std::fprintf(stream, "Macro: %s (%u tokens)\n", name ? name : "",
                 map->macro.token_count);
  }
  std::fprintf(stream, "\n");
}

void locmap_dump_location(const locmap_table *table, loc_id location,
                          std::FILE *stream) {
  location = strip_adhoc(table, location);
  if (location == LOC_UNKNOWN)
    return;
  const locmap_entry *map = nullptr;
  loc_id resolved =
      locmap_resolve(table, location, LOCMAP_DEFINITION_POINT, &map);
  const char *path = "";
  const char *from = "";
  int line = -1, column = -1, sysp = -1, differs = -1;
  if (map) {
    path = map->ordinary.file;
    line = static_cast<int>(locmap_entry_line(map, resolved));
    column = static_cast<int>(locmap_entry_column(map, resolved));
    sysp = map->ordinary.sysp != 0;
    differs = resolved != location;
    if (differs) {
      from = "N/A";
    } else {
      const locmap_entry *includer = locmap_includer(table, map);
      from = includer ? includer->ordinary.file : "<NULL>";
    }
  }
  std::fprintf(stream, "{P:%s;F:%s;L:%d;C:%d;S:%d;M:%p;E:%d,LOC:%d,R:%d}", path,
               from, line, column, sysp, static_cast<const void *>(map),
               differs, static_cast<int>(location), static_cast<int>(resolved));
}

void locmap_dump_table(std::FILE *stream, const locmap_table *table,
                       std::uint32_t ordinary_count,
                       std::uint32_t macro_count) {
  if (!table)
    return;
  if (!stream)
    stream = stderr;
  std::fprintf(stream, "# of ordinary maps:  %d\n",
               static_cast<int>(table->ordinary.used));
  std::fprintf(stream, "# of macro maps:     %d\n",
               static_cast<int>(table->macro.used));
  std::fprintf(stream, "Include stack depth: %d\n",
               static_cast<int>(table->depth));
  std::fprintf(stream, "Highest location:    %u\n", table->highest_location);
  if (ordinary_count) {
    std::fprintf(stream, "\nOrdinary line maps\n");
    for (std::uint32_t i = 0; i < ordinary_count && i < table->ordinary.used;
         i++)
      locmap_dump_entry(stream, table, i, false);
    std::fprintf(stream, "\n");
  }
  if (macro_count) {
    std::fprintf(stream, "\nMacro line maps\n");
    for (std::uint32_t i = 0; i < macro_count && i < table->macro.used; i++)
      locmap_dump_entry(stream, table, i, true);
    std::fprintf(stream, "\n");
  }
}

void locmap_fill_statistics(const locmap_table *table, locmap_stats *stats) {
  locmap_stats s{};
  s.expanded_macros = prep_expansion_count;
  s.macro_tokens = prep_expanded_token_count;
  if (table) {
    const std::int64_t size = LOCMAP_ENTRY_SIZE;
    s.ordinary_maps_allocated = table->ordinary.allocated;
    s.ordinary_maps_used = table->ordinary.used;
    s.ordinary_allocated_size = table->ordinary.allocated * size;
    s.ordinary_used_size = table->ordinary.used * size;
    s.macro_maps_used = table->macro.used;
    s.macro_allocated_size = table->macro.allocated * size;
    s.macro_used_size = table->macro.used * size;
    for (std::uint32_t i = 0; i < table->macro.used; i++) {
      const locmap_entry &map = table->macro.maps[i];
      s.macro_locations_size +=
          std::int64_t{map.macro.token_count} * 2 * sizeof(loc_id);
      s.duplicated_macro_locations_size +=
          std::int64_t{duplicated_pairs(&map)} * sizeof(loc_id);
    }
  }
  *stats = s;
}

// ---- The current table, for the diagnostics ------------------------------

locmap_expanded loc_expand(loc_id location, bool expansion_point) {
  const locmap_table *table = locmap_current_table;
  void *data = nullptr;
  if (loc_is_adhoc(location)) {
    data = locmap_adhoc_data(table, location);
    location = locmap_adhoc_locus(table, location);
  }
  locmap_expanded expanded{};
  if (location >= 2) {
    const locmap_entry *map = nullptr;
    if (expansion_point) {
      location = locmap_resolve(table, location, LOCMAP_EXPANSION_POINT, &map);
    } else {
      location = locmap_unwind_to_user_code(table, location, &map);
      location = locmap_resolve(table, location, LOCMAP_SPELLING_POINT, &map);
    }
    expanded = locmap_expand(table, map, location);
  }
  expanded.data = data;
  if (location == LOC_UNKNOWN)
    expanded.file = nullptr;
  if (location == LOC_BUILTIN)
    expanded.file = "<built-in>";
  return expanded;
}

locmap_expanded loc_expand_expansion_point(loc_id location) {
  return loc_expand(location, true);
}

locmap_expanded loc_expand_spelling_point(loc_id location) {
  return loc_expand(location, false);
}

bool loc_in_system_header(loc_id location) {
  return locmap_in_system_header(locmap_current_table, location);
}

loc_id loc_expansion_point_if_system_header(loc_id location) {
  if (!locmap_in_system_header(locmap_current_table, location))
    return location;
  return locmap_resolve(locmap_current_table, location, LOCMAP_EXPANSION_POINT,
                        nullptr);
}

namespace {

// Scales a statistics value for printing: unchanged below 10 KiB, then in
// kibibytes below 10 MiB, else in mebibytes.
long scaled(std::int64_t value) {
  if (value < 10240)
    return static_cast<long>(value);
  if (value < 10485760)
    return static_cast<long>(value / 1024);
  return static_cast<long>(value / 1048576);
}

char unit(std::int64_t value) {
  if (value < 10240)
    return ' ';
  if (value < 10485760)
    return 'k';
  return 'M';
}

} // namespace

void loc_dump_statistics() {
  locmap_stats stats;
  locmap_fill_statistics(locmap_current_table, &stats);
  loc_print_statistics(&stats);
}

void loc_print_statistics(const locmap_stats *stats) {
  const locmap_stats &s = *stats;
  std::fprintf(stderr, "Number of expanded macros:                     %5ld\n",
               static_cast<long>(s.expanded_macros));
  if (s.expanded_macros != 0)
    std::fprintf(stderr,
                 "Average number of tokens per macro expansion:  %5ld\n",
                 static_cast<long>(s.macro_tokens / s.expanded_macros));
  std::fprintf(stderr,
               "\nLine Table allocations during the compilation process\n");
  const struct {
    const char *label;
    std::int64_t value;
  } rows[] = {
      {"Number of ordinary maps used:        ", s.ordinary_maps_used},
      {"Ordinary map used size:              ", s.ordinary_used_size},
      {"Number of ordinary maps allocated:   ", s.ordinary_maps_allocated},
      {"Ordinary maps allocated size:        ", s.ordinary_allocated_size},
      {"Number of macro maps used:           ", s.macro_maps_used},
      {"Macro maps used size:                ", s.macro_used_size},
      {"Macro maps locations size:           ", s.macro_locations_size},
      {"Macro maps size:                     ",
       s.macro_used_size + s.macro_locations_size},
      {"Duplicated maps locations size:      ",
       s.duplicated_macro_locations_size},
      {"Total allocated maps size:           ", s.ordinary_allocated_size +
                                                    s.macro_allocated_size +
                                                    s.macro_locations_size},
      {"Total used maps size:                ",
       s.ordinary_used_size + s.macro_used_size + s.macro_locations_size},
  };
  for (const auto &row : rows)
    std::fprintf(stderr, "%s%5ld%c\n", row.label, scaled(row.value),
                 unit(row.value));
  std::fprintf(stderr, "\n");
}
