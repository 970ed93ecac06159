// Line maps: every source position the preprocessor hands out is one 32-bit
// loc_id, decoded back here into file, line and column, into the place a
// macro was expanded, or into the place a token was spelled.
//
// A table holds two arrays of maps.  Ordinary maps each cover a run of lines
// of one file; their locations grow upwards from 2.  Macro maps, one per
// macro expansion, hold one location per token of the expansion; their
// locations grow downwards from 0x7FFFFFFF.  An ad-hoc location (top bit
// set) is an index into the table's array of (location, data) pairs.
//
// Every query accepts a missing table, a table without maps and the reserved
// locations 0 and 1, and answers as for location 0: no map, line 0, no file.
#ifndef ZOR_DIAGNOSTICS_LINE_MAP_H
#define ZOR_DIAGNOSTICS_LINE_MAP_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diagnostics/location.h"

struct open_hash_table;

// Why a map begins.  LC_RENAME_VERBATIM is stored as LC_RENAME.
enum locmap_reason : std::uint8_t {
  LC_ENTER = 0,
  LC_LEAVE = 1,
  LC_RENAME = 2,
  LC_RENAME_VERBATIM = 3,
  LC_ENTER_MACRO = 4,
};

enum locmap_resolve_mode : int {
  LOCMAP_EXPANSION_POINT = 0,
  LOCMAP_SPELLING_POINT = 1,
  LOCMAP_DEFINITION_POINT = 2,
};

// The locations 0x7FFFFFFF and below that macro maps count down from.
constexpr loc_id LOCMAP_MAX_MACRO_LOCATION = 0x7FFFFFFFu;

// A run of lines of one file.  A location in it is
//   start_location + ((line - this line) << column_bits) + column.
struct locmap_ordinary_part {
  const char *file;
  std::uint32_t line;         // the line of start_location
  std::int32_t included_from; // index of the includer's map, -1 for main
  std::uint8_t sysp;          // non-zero in a system header
  std::uint8_t column_bits;
};

// How a macro map holds the locations of its tokens.
enum locmap_location_storage : std::uint8_t {
  // `locations`: 2 x token_count, [2i] where token i was spelled, [2i+1]
  // where it stands in the macro's definition.  Freed with the table, or
  // by the table's owner when the table has a reallocator.
  LOCMAP_LOCATIONS_ARRAY = 0,
  // `locations` as above, in the table's scratch array: the newest map of
  // a table without a reallocator, still being filled.
  LOCMAP_LOCATIONS_OPEN = 1,
  // `packed`: the same pairs packed into a few bytes a token (see
  // line-map.cc), in the table's own store.  A table without a
  // reallocator packs each map once the next one is opened.
  LOCMAP_LOCATIONS_PACKED = 2,
};

// One macro expansion: token i is start_location + i.  The macro node is the
// preprocessor's macro record; its first member must be a pointer to the
// macro's NUL-terminated name.
struct locmap_macro_part {
  const void *macro_node;
  std::uint32_t token_count;
  std::uint8_t storage; // a locmap_location_storage
  union {
    loc_id *locations;
    const unsigned char *packed;
  };
  loc_id expansion; // where the macro was expanded
};

// One map; 40 bytes on the machines we build for.
struct locmap_entry {
  loc_id start_location;
  std::uint8_t reason; // a locmap_reason
  union {
    locmap_ordinary_part ordinary;
    locmap_macro_part macro;
  };
};

// One array of maps.  Macro maps are kept in order of creation, so their
// start locations decrease with the index.
struct locmap_array {
  locmap_entry *maps;
  std::uint32_t allocated;
  std::uint32_t used;
  mutable std::uint32_t cache; // index of the last map found
};

struct locmap_adhoc_entry {
  loc_id locus;
  void *data;
};

// (block, size) -> block, like realloc; none means realloc_or_exit.
typedef void *(*locmap_realloc_fn)(void *block, std::size_t size);
// A requested size -> the size the allocator really gives.
typedef std::size_t (*locmap_round_size_fn)(std::size_t size);

struct locmap_table {
  locmap_array ordinary;
  locmap_array macro;
  std::uint32_t depth;         // include depth
  std::uint8_t trace_includes; // print each entered file (-H)
  loc_id highest_location;
  loc_id highest_line; // location of the start of that line
  std::uint32_t max_column_hint;
  locmap_realloc_fn reallocator;         // or none
  locmap_round_size_fn round_alloc_size; // or none
  // Ad-hoc pairs, found again through the hash table, which holds indexes
  // into `adhoc` (never pointers into it: the array moves as it grows).
  open_hash_table *adhoc_hash;
  std::uint32_t adhoc_used;
  std::uint32_t adhoc_allocated;
  locmap_adhoc_entry *adhoc;
  // Without a reallocator the table keeps the token locations of its macro
  // maps itself: the newest map's pairs in a scratch array (reused for the
  // next map), the older maps' packed into blocks that live as long as the
  // table.
  loc_id *macro_scratch;
  std::size_t macro_scratch_pairs;
  struct locmap_packed_block *packed_blocks;
  struct locmap_packed_block *packed_current; // the block being filled
  unsigned char *packed_next;
  unsigned char *packed_limit;
  // Where maps are packed before being copied to the blocks.
  unsigned char *pack_buffer;
  std::size_t pack_buffer_size;
};

// Bytes per map in the size computations of the arrays and the statistics.
constexpr std::size_t LOCMAP_ENTRY_SIZE = 40;

// The table the diagnostics decode against; none in every program.
extern locmap_table *locmap_current_table;

// Written by the preprocessor library: macro expansions finished and tokens
// pushed by expansions.  The statistics read them.
extern std::uint32_t prep_expansion_count;
extern std::uint32_t prep_expanded_token_count;

// Building.

// Zeroes the table; highest_location and highest_line become 1.
void locmap_table_init(locmap_table *table);
// Frees what the table owns (when no reallocator is installed the arrays
// came from the C heap and are freed; otherwise they belong to the
// reallocator's owner) and the ad-hoc hash table.  Leaves a zeroed table.
void locmap_table_release(locmap_table *table);

locmap_entry *locmap_new_entry(locmap_table *table, int reason);
// Records a change of file: entering (LC_ENTER), leaving (LC_LEAVE, FILE
// none for the natural return) or renaming (LC_RENAME, LC_RENAME_VERBATIM).
// None when the main file is left, and when the locations have run out (the
// new map would reach the macro locations); the table is then unchanged.
const locmap_entry *locmap_add_entry(locmap_table *table, int reason,
                                     unsigned sysp, const char *file,
                                     std::uint32_t line);
// The location of column 0 of LINE, choosing column bits for HINT columns;
// 0 when the locations run out, 1 (built-in) before any file is entered.
loc_id locmap_start_line(locmap_table *table, std::uint32_t line,
                         std::uint32_t column_hint);
// The location of COLUMN on the current line; 1 (built-in) before any file
// is entered.
loc_id locmap_column_position(locmap_table *table, std::uint32_t column);
// A macro map for TOKEN_COUNT tokens of an expansion at EXPANSION, or none
// when the macro locations would meet the ordinary ones.
const locmap_entry *locmap_open_macro_entry(locmap_table *table,
                                            const void *macro_node,
                                            loc_id expansion,
                                            std::uint32_t token_count);
loc_id locmap_record_macro_token(const locmap_entry *map,
                                 std::uint32_t token_index, loc_id spelling,
                                 loc_id definition);
loc_id locmap_line_column_position(const locmap_entry *map, std::uint32_t line,
                                   std::uint32_t column);

// Decoding.

// The map holding LOCATION (an ad-hoc one decoded first), or none.  Moves
// the array's cache, so the table is not const.
const locmap_entry *locmap_find_entry(const locmap_table *table,
                                      loc_id location);
void locmap_to_expansion_point(const locmap_table *table, loc_id *location,
                               const locmap_entry **map);
loc_id locmap_resolve(const locmap_table *table, loc_id location, int mode,
                      const locmap_entry **map);
bool locmap_in_system_header(const locmap_table *table, loc_id location);
// Positive or 0 when PRE is at or before POST.
int locmap_compare(const locmap_table *table, loc_id pre, loc_id post);
loc_id locmap_unwind_one_level(const locmap_table *table, loc_id location,
                               const locmap_entry **map);
loc_id locmap_unwind_to_user_code(const locmap_table *table, loc_id location,
                                  const locmap_entry **map);
locmap_expanded locmap_expand(const locmap_table *table,
                              const locmap_entry *map, loc_id location);
std::uint32_t locmap_source_line(const locmap_table *table, loc_id location);
const char *locmap_source_file(const locmap_table *table, loc_id location);
bool locmap_entry_is_macro(const locmap_entry *map);
bool locmap_is_macro_location(const locmap_table *table, loc_id location);
const char *locmap_macro_name_of_entry(const locmap_entry *map);
bool locmap_has_macro_maps(const locmap_table *table);

// Small helpers over the ordinary maps.
// The last ordinary map, or none.
const locmap_entry *locmap_last_ordinary_entry(const locmap_table *table);
// The lowest macro location: the last macro map's start, or 0x7FFFFFFF.
loc_id locmap_lowest_macro_location(const locmap_table *table);
// Line and column of LOCATION by the ordinary encoding of MAP.
std::uint32_t locmap_entry_line(const locmap_entry *map, loc_id location);
std::uint32_t locmap_entry_column(const locmap_entry *map, loc_id location);

// Include-chain access for the diagnostics: the view of an ordinary map,
// the includer's map (none for the main file) and the last location that
// MAP covers (the column bits cleared: the start of its last line).
struct locmap_entry_view {
  const char *file;
  int included_from; // index of the includer's map, -1 for the main file
};
locmap_entry_view locmap_view(const locmap_entry *map);
const locmap_entry *locmap_includer(const locmap_table *table,
                                    const locmap_entry *map);
loc_id locmap_last_location(const locmap_table *table, const locmap_entry *map);

// Ad-hoc locations.

loc_id locmap_combine_adhoc(locmap_table *table, loc_id locus, void *data);
void *locmap_adhoc_data(const locmap_table *table, loc_id location);
loc_id locmap_adhoc_locus(const locmap_table *table, loc_id location);
std::uint32_t locmap_adhoc_hash(const void *entry);
int locmap_adhoc_equal(const void *a, const void *b);
// A hash-table walk callback: adds *(long long *)DISPLACEMENT bytes to the
// pointer in SLOT; 1 to go on.
int locmap_adhoc_relocate(void **slot, void *displacement);
void locmap_adhoc_rebuild(locmap_table *table);
void locmap_adhoc_release(locmap_table *table);

// Reports.

void locmap_report_unclosed_files(const locmap_table *table);
void locmap_dump_entry(std::FILE *stream, const locmap_table *table,
                       std::uint32_t index, bool is_macro);
void locmap_dump_location(const locmap_table *table, loc_id location,
                          std::FILE *stream);
void locmap_dump_table(std::FILE *stream, const locmap_table *table,
                       std::uint32_t ordinary_count, std::uint32_t macro_count);

// Eleven counters filled by locmap_fill_statistics, in this order.
struct locmap_stats {
  std::int64_t ordinary_maps_allocated;
  std::int64_t ordinary_maps_used;
  std::int64_t ordinary_allocated_size;
  std::int64_t ordinary_used_size;
  std::int64_t expanded_macros;
  std::int64_t macro_tokens;
  std::int64_t macro_maps_used;
  std::int64_t macro_allocated_size;
  std::int64_t macro_used_size;
  std::int64_t macro_locations_size;
  std::int64_t duplicated_macro_locations_size;
};

void locmap_fill_statistics(const locmap_table *table, locmap_stats *stats);

// ---- The current table, for the diagnostics -----------------------------
//
// These read locmap_current_table; without one every location expands as
// location 0 (or "<built-in>" for location 1) and none is in a system
// header.

// LOCATION (an ad-hoc one decoded first, its data kept) expanded at the
// point its macro was expanded, or where its token was spelled in user
// code.
locmap_expanded loc_expand(loc_id location, bool expansion_point);
locmap_expanded loc_expand_expansion_point(loc_id location);
locmap_expanded loc_expand_spelling_point(loc_id location);

// Whether the location lies in a system header (false without a table).
bool loc_in_system_header(loc_id location);

loc_id loc_expansion_point_if_system_header(loc_id location);

// Line-table statistics on standard error: those of the current table, or
// the given ones.
void loc_dump_statistics();
void loc_print_statistics(const locmap_stats *stats);

#endif
