// Line maps: encoding and decoding source positions as loc_id values.
#include "diagnostics/line-map.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"
#include "support/filenames.h"
#include "support/hashtab.h"

locmap_table *locmap_current_table = nullptr;
std::uint32_t prep_expansion_count = 0;
std::uint32_t prep_expanded_token_count = 0;

static_assert(sizeof(locmap_entry) == LOCMAP_ENTRY_SIZE,
              "a map is 40 bytes in the size computations");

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

// The locations a macro map records for a token, and its expansion point.
// They may be ad-hoc; the walks over maps go on with their loci.
loc_id spelling_of(const locmap_table *table, const locmap_entry *map,
                   loc_id location) {
  return strip_adhoc(
      table, map->macro.locations[2 * std::size_t{token_index(map, location)}]);
}

loc_id definition_of(const locmap_table *table, const locmap_entry *map,
                     loc_id location) {
  return strip_adhoc(
      table,
      map->macro.locations[2 * std::size_t{token_index(map, location)} + 1]);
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
  std::uint32_t low, high;
  if (location >= cached->start_location) {
    low = 0;
    high = cache;
  } else {
    low = cache + 1;
    high = a.used;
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
    for (std::uint32_t i = 0; i < table->macro.used; i++)
      std::free(table->macro.maps[i].macro.locations);
    std::free(table->macro.maps);
    std::free(table->ordinary.maps);
    std::free(table->adhoc);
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
    a.maps = static_cast<locmap_entry *>(
        table_realloc(table, a.maps, count * LOCMAP_ENTRY_SIZE));
    a.allocated = static_cast<std::uint32_t>(count);
    std::memset(static_cast<void *>(a.maps + a.used), 0,
                (a.allocated - std::size_t{a.used}) * LOCMAP_ENTRY_SIZE);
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
  locmap_entry *map = locmap_new_entry(table, LC_ENTER_MACRO);
  map->start_location = start;
  map->macro.macro_node = macro_node;
  map->macro.token_count = token_count;
  const std::size_t bytes = 2 * std::size_t{token_count} * sizeof(loc_id);
  // The slots start cleared.  Without a reallocator of the table's owner,
  // calloc clears them, which for a large map leaves untouched pages to
  // the system rather than writing every one of them.
  if (table->reallocator) {
    map->macro.locations =
        static_cast<loc_id *>(table_realloc(table, nullptr, bytes));
    if (bytes)
      std::memset(map->macro.locations, 0, bytes);
  } else {
    map->macro.locations = static_cast<loc_id *>(
        calloc_or_exit(2 * std::size_t{token_count}, sizeof(loc_id)));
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
      for (std::uint32_t t = 0; t < map.macro.token_count; t++)
        if (map.macro.locations[2 * std::size_t{t}] ==
            map.macro.locations[2 * std::size_t{t} + 1])
          s.duplicated_macro_locations_size += sizeof(loc_id);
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
