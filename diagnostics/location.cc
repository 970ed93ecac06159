#include "diagnostics/location.h"

#include <cstring>

#include "support/alloc.h"

const char *text_plural_choice(const char *singular, const char *plural,
                               unsigned long count) {
  return count == 1 ? singular : plural;
}
char *text_spaces_like(const char *text) {
  std::size_t n = std::strlen(text);
  char *spaces = static_cast<char *>(malloc_or_exit(n + 1));
  std::memset(spaces, ' ', n);
  spaces[n] = '\0';
  return spaces;
}
locmap_expanded loc_expand(loc_id location, bool) {
  locmap_expanded e{};
  if (location == LOC_BUILTIN) e.file = "<built-in>";
  return e;
}
locmap_expanded loc_expand_expansion_point(loc_id l) { return loc_expand(l, true); }
locmap_expanded loc_expand_spelling_point(loc_id l) { return loc_expand(l, false); }
const char *loc_read_source_line(const locmap_expanded &) { return nullptr; }
bool loc_in_system_header(loc_id) { return false; }
loc_id loc_expansion_point_if_system_header(loc_id location) { return location; }
void loc_dump_statistics() {}
