#include "diagnostics/line-map.h"

#include <cstdlib>

// No program builds a line-map table, so every operation here answers for
// a missing table: the reserved locations have no map, and neither has any
// other location.  The line maps proper replace these bodies.
locmap_table *locmap_current_table = nullptr;

const locmap_entry *locmap_find_entry(const locmap_table *, loc_id) {
  return nullptr;
}

loc_id locmap_resolve(const locmap_table *, loc_id location, int mode,
                      const locmap_entry **map) {
  if (mode < LOCMAP_EXPANSION_POINT || mode > LOCMAP_DEFINITION_POINT)
    std::abort();
  if (map) *map = nullptr;
  return location;
}

bool locmap_in_system_header(const locmap_table *, loc_id) { return false; }

int locmap_compare(const locmap_table *, loc_id pre, loc_id post) {
  if (pre == post) return 0;
  return static_cast<int>(post - pre);
}

loc_id locmap_unwind_to_user_code(const locmap_table *, loc_id location,
                                  const locmap_entry **map) {
  if (map) *map = nullptr;
  return location;
}

locmap_expanded locmap_expand(const locmap_table *, const locmap_entry *map,
                              loc_id location) {
  locmap_expanded expanded{};
  if (location < 2) return expanded;
  // A location above the reserved ones must have a map.
  if (!map) std::abort();
  return expanded;
}

void *locmap_adhoc_data(const locmap_table *, loc_id) { return nullptr; }

loc_id locmap_adhoc_locus(const locmap_table *, loc_id) { return 0; }

locmap_entry_view locmap_view(const locmap_entry *) { return {nullptr, -1}; }

const locmap_entry *locmap_includer(const locmap_table *,
                                    const locmap_entry *) {
  return nullptr;
}

loc_id locmap_last_location(const locmap_table *, const locmap_entry *) {
  return 0;
}

void locmap_fill_statistics(const locmap_table *, locmap_stats *stats) {
  *stats = locmap_stats{};
}
