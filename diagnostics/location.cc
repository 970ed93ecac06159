// Expanding loc_id values into file, line and column, and source line texts.
#include "diagnostics/location.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/line-map.h"
#include "support/alloc.h"

namespace {

// The buffer loc_read_source_line returns lines in.
char *source_line_buffer = nullptr;
// Zero means that no buffer has been allocated yet; read_one_line needs a non-zero capacity.
std::size_t source_line_capacity = 0;

// Allocates 200 bytes at first, then doubles: 400, 800 and so on. The text read so far is kept,
// but the buffer may move, so pointers into it are stale after a call.
void grow_source_line_buffer() {
  if (source_line_capacity == 0) {
    source_line_capacity = 200;
  } else {
    // Checked before doubling, because a wrapped size would shrink the buffer.
    if (source_line_capacity > SIZE_MAX / 2)
      alloc_failed(SIZE_MAX);
    source_line_capacity *= 2;
  }
  source_line_buffer = static_cast<char *>(
      realloc_or_exit(source_line_buffer, source_line_capacity));
}

// Reads one line into the buffer without its newline.  False at the end of
// the file with nothing read.
bool read_one_line(std::FILE *file) {
  // A long line is gathered in pieces; length counts the characters so far, and the next fgets
  // overwrites the terminating NUL at that index.
  std::size_t length = 0;
  for (;;) {
    std::size_t room = source_line_capacity - length;
    // fgets takes an int count.
    int chunk = room > 0x40000000 ? 0x40000000 : static_cast<int>(room);
    if (!std::fgets(source_line_buffer + length, chunk, file)) {
      // fgets may leave the buffer untouched at the end of the file, so the terminator is set
      // here. This is also reached with length > 0: a final line of 199 characters without a
      // newline fills the 200 bytes before the end of the file is noticed, and still counts as a
      // line.
      source_line_buffer[length] = '\0';
      return length > 0;
    }
    length += std::strlen(source_line_buffer + length);
    if (length > 0 && source_line_buffer[length - 1] == '\n') {
      source_line_buffer[length - 1] = '\0';
      return true;
    }
    // No newline and the end of the file: an unterminated last line, which is complete.
    if (std::feof(file))
      return true;
    grow_source_line_buffer();
  }
}

// Scales a statistics value for printing: unchanged below 10 KiB, then in
// kibibytes below 10 MiB, else in mebibytes.
long scaled(std::int64_t value) {
  // Division truncates: 10239 stays 10239, 10240 becomes 10 (k), 10485759 becomes 10239 (k) and
  // 10485760 becomes 10 (M).
  if (value < 10240)
    return static_cast<long>(value);
  if (value < 10485760)
    return static_cast<long>(value / 1024);
  return static_cast<long>(value / 1048576);
}

// The suffix for scaled(); both must use the same thresholds, or a number is printed with the
// wrong unit.
char unit(std::int64_t value) {
  if (value < 10240)
    return ' ';
  if (value < 10485760)
    return 'k';
  return 'M';
}

} // namespace

const char *text_plural_choice(const char *singular, const char *plural,
                               unsigned long count) {
  return count == 1 ? singular : plural;
}

// Returns one space per byte of the text in a newly allocated string, which the caller owns.
char *text_spaces_like(const char *text) {
  std::size_t n = std::strlen(text);
  char *spaces = static_cast<char *>(malloc_or_exit(n + 1));
  std::memset(spaces, ' ', n);
  spaces[n] = '\0';
  return spaces;
}

locmap_expanded loc_expand(loc_id location, bool expansion_point) {
  const locmap_table *table = locmap_current_table;
  void *data = nullptr;
  // The data must be fetched before location is replaced by the plain locus, which no longer leads
  // to it.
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
      // Unwinding comes first and may change both location and map; the spelling point is then
      // resolved from the location it yields.
      location = locmap_unwind_to_user_code(table, location, &map);
      location = locmap_resolve(table, location, LOCMAP_SPELLING_POINT, &map);
    }
    expanded = locmap_expand(table, map, location);
  }
  // Set after the expansion, since assigning expanded replaces the whole struct.
  expanded.data = data;
  // These tests see the resolved location, so one that resolves to a reserved value is treated
  // like that value.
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

// Opens the file anew and reads from its top on each call. The result points into the shared
// buffer: the next call overwrites it, and the caller must not free it. Null when the file is
// unnamed, cannot be opened or has too few lines.
const char *loc_read_source_line(const locmap_expanded &where) {
  if (!where.file)
    return nullptr;
  std::FILE *file = std::fopen(where.file, "r");
  if (!file)
    return nullptr;
  if (source_line_capacity == 0)
    grow_source_line_buffer();
  bool found = read_one_line(file);
  for (int lines = 1; found && lines < where.line; lines++)
    found = read_one_line(file);
  std::fclose(file);
  return found ? source_line_buffer : nullptr;
}

bool loc_in_system_header(loc_id location) {
  return locmap_in_system_header(locmap_current_table, location);
}

// Locations outside system headers come back unchanged, still ad-hoc if they were.
loc_id loc_expansion_point_if_system_header(loc_id location) {
  if (!locmap_in_system_header(locmap_current_table, location))
    return location;
  return locmap_resolve(locmap_current_table, location, LOCMAP_EXPANSION_POINT,
                        nullptr);
}

void loc_dump_statistics() {
  locmap_stats stats;
  locmap_fill_statistics(locmap_current_table, &stats);
  loc_print_statistics(&stats);
}

void loc_print_statistics(const locmap_stats *stats) {
  const locmap_stats &s = *stats;
  std::fprintf(stderr, "Number of expanded macros:                     %5ld\n",
               static_cast<long>(s.expanded_macros));
  // Guards the division below; the average is truncated, so 7 tokens in 2 expansions print 3.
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
  // Counts are scaled like sizes, so 20480 maps print as 20k.
  for (const auto &row : rows)
    std::fprintf(stderr, "%s%5ld%c\n", row.label, scaled(row.value),
                 unit(row.value));
  std::fprintf(stderr, "\n");
}
