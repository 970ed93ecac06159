// The line-map interface the diagnostics decode locations through.  The
// line maps themselves are not built yet: this is the seam they plug into.
// Without a table (the case in every program) the reserved locations 0 and
// 1 are answered directly and no other location has a map.
#ifndef ZOR_DIAGNOSTICS_LINE_MAP_H
#define ZOR_DIAGNOSTICS_LINE_MAP_H

#include <cstdint>

#include "diagnostics/location.h"

struct locmap_table;
struct locmap_entry;

// The table the diagnostics decode against; null in every program.
extern locmap_table *locmap_current_table;

enum locmap_resolve_mode : int {
  LOCMAP_EXPANSION_POINT = 0,
  LOCMAP_SPELLING_POINT = 1,
  LOCMAP_DEFINITION_POINT = 2,
};

// The parts of an ordinary map that the include-chain report reads.
struct locmap_entry_view {
  const char *file;
  int included_from;  // index of the includer's map, -1 for the main file
};

const locmap_entry *locmap_find_entry(const locmap_table *table,
                                      loc_id location);
loc_id locmap_resolve(const locmap_table *table, loc_id location, int mode,
                      const locmap_entry **map);
bool locmap_in_system_header(const locmap_table *table, loc_id location);
int locmap_compare(const locmap_table *table, loc_id pre, loc_id post);
loc_id locmap_unwind_to_user_code(const locmap_table *table, loc_id location,
                                  const locmap_entry **map);
locmap_expanded locmap_expand(const locmap_table *table,
                              const locmap_entry *map, loc_id location);
void *locmap_adhoc_data(const locmap_table *table, loc_id location);
loc_id locmap_adhoc_locus(const locmap_table *table, loc_id location);

// Include-chain access: the view of a map, the includer's map (null for the
// main file) and the last location that the includer map covers.
locmap_entry_view locmap_view(const locmap_entry *map);
const locmap_entry *locmap_includer(const locmap_table *table,
                                    const locmap_entry *map);
loc_id locmap_last_location(const locmap_table *table,
                            const locmap_entry *map);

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

#endif
