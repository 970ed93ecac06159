// The ground type of source locations: the 32-bit loc_id every subsystem
// passes around, its reserved values, and a location expanded into file,
// line and column.  The line maps (diagnostics/line-map.h) hand locations
// out and expand them.
#ifndef ZOR_DIAGNOSTICS_LOCATION_H
#define ZOR_DIAGNOSTICS_LOCATION_H

#include <cstdint>

// A 32-bit source location: 0 unknown, 1 built-in, top bit set ad-hoc
// (the low 31 bits index the line-map table's ad-hoc entries), anything
// else a location of the line maps.
using loc_id = std::uint32_t;

constexpr loc_id LOC_UNKNOWN = 0;
constexpr loc_id LOC_BUILTIN = 1;
constexpr loc_id LOC_ADHOC_BIT = 0x80000000u;

inline bool loc_is_adhoc(loc_id location) {
  return (location & LOC_ADHOC_BIT) != 0;
}

// A location expanded into its parts.  All zero and none for location 0.
struct locmap_expanded {
  const char *file;
  int line;
  int column;
  void *data;
  bool sysp;
};

#endif
