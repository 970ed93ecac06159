// Fuzz target for the line maps: the input is a program of table operations
// (entering, leaving and renaming files, line starts, columns, macro
// expansions, ad-hoc locations) mixed with queries at locations handed out
// before and at arbitrary values.  Every line and column handed out must
// decode back to its file and line; the two ranges of locations must never
// meet; no query may read outside the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "diagnostics/line-map.h"

namespace {

struct reader {
  const std::uint8_t *p;
  std::size_t left;
  std::uint32_t byte() {
    if (left == 0)
      return 0;
    left--;
    return *p++;
  }
  std::uint32_t word() {
    return byte() | byte() << 8 | byte() << 16 | byte() << 24;
  }
};

const char *const file_names[] = {"main.c", "a.h", "b.h", "", "a.h"};

struct handed_out {
  loc_id location;
  const char *file;
  std::uint32_t line;
};

void check(bool ok) {
  if (!ok)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  reader in{data, size};
  locmap_table t;
  locmap_table_init(&t);
  std::vector<handed_out> ordinary; // with the line they must decode to
  std::vector<loc_id> any;          // every location handed out
  std::vector<loc_id> expansions;   // where macro maps were expanded
  std::uint32_t line = 1;
  int data_tag[8];

  while (in.left > 0) {
    std::uint32_t op = in.byte() % 9;
    switch (op) {
    case 0: { // enter
      std::uint32_t which = in.byte(), given = 1 + in.byte();
      // None once the locations have run out: the place stays.
      if (locmap_add_entry(&t, LC_ENTER, which >> 7, file_names[which % 5],
                           given))
        line = given;
      break;
    }
    case 1: { // leave, naturally or by name
      std::uint32_t which = in.byte();
      const char *name = which & 1 ? file_names[(which >> 1) % 5] : nullptr;
      std::uint32_t given = 1 + in.byte();
      // None when the main file is left: the place stays as it was.
      if (const locmap_entry *m =
              locmap_add_entry(&t, LC_LEAVE, 0, name, given))
        line = m->ordinary.line;
      break;
    }
    case 2: { // rename
      std::uint32_t which = in.byte(), given = 1 + in.byte();
      if (locmap_add_entry(&t, which & 1 ? LC_RENAME_VERBATIM : LC_RENAME, 0,
                           file_names[(which >> 1) % 5], given))
        line = given;
      break;
    }
    case 3: { // line start: near, far back or very far
      std::uint32_t kind = in.byte();
      std::uint32_t next = kind < 200   ? line + kind % 20
                           : kind < 240 ? (line > 50 ? line - 50 : 1)
                                        : in.word();
      std::uint32_t hint = in.byte() < 200 ? in.byte() : in.word() % 200000;
      loc_id r = locmap_start_line(&t, next, hint);
      if (r >= 2) {
        line = next;
        const locmap_entry *m = locmap_last_ordinary_entry(&t);
        ordinary.push_back({r, m->ordinary.file, line});
        any.push_back(r);
      }
      break;
    }
    case 4: { // column
      std::uint32_t column = in.byte() < 240 ? in.byte() : in.word() % 200000;
      loc_id r = locmap_column_position(&t, column);
      if (r >= 2 && t.ordinary.used > 0) {
        const locmap_entry *m = locmap_last_ordinary_entry(&t);
        ordinary.push_back({r, m->ordinary.file, line});
        any.push_back(r);
      }
      break;
    }
    case 5: { // a macro expansion at, and spelled at, earlier locations
      if (any.empty())
        break;
      std::uint32_t n = in.byte() % 17;
      loc_id expansion = any[in.byte() % any.size()];
      // As in a preprocessor, a token starts at most one expansion, so
      // two tokens of expansions at one place always have a map in
      // common (comparing them relies on it).
      if (loc_is_adhoc(expansion) ||
          std::find(expansions.begin(), expansions.end(), expansion) !=
              expansions.end())
        break;
      expansions.push_back(expansion);
      const locmap_entry *m =
          locmap_open_macro_entry(&t, nullptr, expansion, n);
      if (!m)
        break;
      std::vector<loc_id> tokens;
      for (std::uint32_t i = 0; i < n; i++) {
        std::uint32_t s = in.byte(), d = in.byte();
        loc_id spelling = s < 8 ? s % 2 : any[s % any.size()];
        loc_id definition = d < 8 ? d % 2 : any[d % any.size()];
        tokens.push_back(locmap_record_macro_token(m, i, spelling, definition));
      }
      any.insert(any.end(), tokens.begin(), tokens.end());
      break;
    }
    case 6: { // ad-hoc
      if (any.empty())
        break;
      loc_id locus = any[in.byte() % any.size()];
      loc_id r = locmap_combine_adhoc(&t, locus, &data_tag[in.byte() % 8]);
      check(locmap_adhoc_locus(&t, r) == locmap_adhoc_locus(&t, locus | 0) ||
            !loc_is_adhoc(locus));
      any.push_back(r);
      break;
    }
    default: { // queries
      std::uint32_t pick = in.byte();
      loc_id a =
          pick < 230 && !any.empty() ? any[in.byte() % any.size()] : in.word();
      loc_id b = any.empty() ? in.word() : any[in.byte() % any.size()];
      for (int mode = 0; mode < 3; mode++) {
        const locmap_entry *map = nullptr;
        loc_id r = locmap_resolve(&t, a, mode, &map);
        if (map && r >= 2) {
          check(!locmap_entry_is_macro(map));
          locmap_expanded x = locmap_expand(&t, map, r);
          (void)x;
        }
      }
      const locmap_entry *map = nullptr;
      loc_id user = locmap_unwind_to_user_code(&t, a, &map);
      (void)user;
      (void)locmap_in_system_header(&t, a);
      (void)locmap_compare(&t, a, b);
      (void)locmap_source_line(&t, a);
      (void)locmap_source_file(&t, a);
      (void)locmap_adhoc_data(&t, a);
      (void)locmap_find_entry(&t, a);
      break;
    }
    }
    check(t.highest_location < locmap_lowest_macro_location(&t));
  }

  // Every line handed out decodes back to its file and line.
  for (const handed_out &h : ordinary) {
    const locmap_entry *map = locmap_find_entry(&t, h.location);
    check(map != nullptr && !locmap_entry_is_macro(map));
    locmap_expanded x = locmap_expand(&t, map, h.location);
    check(x.file == h.file);
    check(static_cast<std::uint32_t>(x.line) == h.line);
  }
  locmap_table_release(&t);
  return 0;
}
