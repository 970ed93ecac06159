// Source locations as the diagnostics see them: expansion of a loc_id into
// file, line and column, the text of a source line, the system-header test,
// the plural choice and the line-table statistics printer.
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

// The singular text when count is exactly 1, else the plural text.
const char *text_plural_choice(const char *singular, const char *plural,
                               unsigned long count);

// New heap text of as many blanks as text has bytes.
char *text_spaces_like(const char *text);

locmap_expanded loc_expand(loc_id location, bool expansion_point);
locmap_expanded loc_expand_expansion_point(loc_id location);
locmap_expanded loc_expand_spelling_point(loc_id location);

// Line `line` of `file` without its newline, or null.  The text lives in a
// buffer shared by all calls and stays valid until the next call.
const char *loc_read_source_line(const locmap_expanded &where);

// Whether the location lies in a system header (false without a table).
bool loc_in_system_header(loc_id location);

loc_id loc_expansion_point_if_system_header(loc_id location);

// Line-table statistics on standard error: those of the current table, or
// the given ones.
struct locmap_stats;
void loc_dump_statistics();
void loc_print_statistics(const locmap_stats *stats);

#endif
