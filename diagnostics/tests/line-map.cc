// Line maps: building ordinary and macro maps, decoding locations, ad-hoc
// locations, the reports and the statistics.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"

namespace {

// A fresh table, released after each test.
class LineMap : public testing::Test {
 protected:
  void SetUp() override { locmap_table_init(&t); }
  void TearDown() override { locmap_table_release(&t); }

  const locmap_entry *enter(const char *file, std::uint32_t line = 1,
                            unsigned sysp = 0) {
    return locmap_add_entry(&t, LC_ENTER, sysp, file, line);
  }
  // Line and column of a location by its own map.
  std::pair<int, int> decode(loc_id location) {
    const locmap_entry *map = locmap_find_entry(&t, location);
    locmap_expanded x = locmap_expand(&t, map, location);
    return {x.line, x.column};
  }
  std::uint32_t index_of(const locmap_entry *map) {
    return static_cast<std::uint32_t>(map - t.ordinary.maps);
  }

  locmap_table t;
};

// Captures what a call writes to standard error.
template <typename F>
std::string stderr_of(F &&f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

TEST_F(LineMap, InitialTable) {
  EXPECT_EQ(t.highest_location, 1u);
  EXPECT_EQ(t.highest_line, 1u);
  EXPECT_EQ(t.ordinary.used, 0u);
  EXPECT_EQ(t.macro.used, 0u);
  EXPECT_NE(t.adhoc_hash, nullptr);
  EXPECT_EQ(locmap_lowest_macro_location(&t), 0x7FFFFFFFu);
  EXPECT_FALSE(locmap_has_macro_maps(&t));
}

TEST_F(LineMap, FirstMapStartsAtTwo) {
  const locmap_entry *map = enter("main.c");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->start_location, 2u);
  EXPECT_EQ(map->reason, LC_ENTER);
  EXPECT_STREQ(map->ordinary.file, "main.c");
  EXPECT_EQ(map->ordinary.included_from, -1);
  EXPECT_EQ(t.depth, 1u);
  EXPECT_EQ(t.highest_location, 2u);
}

// The column bits that the first line start gets from its hint.
TEST_F(LineMap, FirstLineStartByHint) {
  const struct {
    std::uint32_t hint;
    unsigned bits;
    std::uint32_t max_hint;
  } cases[] = {{0, 0, 0},      {1, 7, 128},        {80, 7, 128},
               {127, 7, 128},  {128, 8, 256},      {200, 8, 256},
               {100000, 17, 131072}, {100001, 0, 0}};
  for (const auto &c : cases) {
    locmap_table_release(&t);
    locmap_table_init(&t);
    const locmap_entry *map = enter("main.c");
    EXPECT_EQ(locmap_start_line(&t, 1, c.hint), 2u) << c.hint;
    EXPECT_EQ(t.ordinary.used, 1u) << c.hint;
    EXPECT_EQ(map->ordinary.column_bits, c.bits) << c.hint;
    EXPECT_EQ(t.max_column_hint, c.max_hint) << c.hint;
  }
}

TEST_F(LineMap, OrdinaryEncodingAndDecoding) {
  enter("main.c");
  ASSERT_EQ(locmap_start_line(&t, 1, 80), 2u);
  const locmap_entry *map = locmap_last_ordinary_entry(&t);
  ASSERT_EQ(map->ordinary.column_bits, 7);
  // Line 3, column 5: 2 + (2 << 7) + 5.
  EXPECT_EQ(locmap_start_line(&t, 3, 80), 258u);
  EXPECT_EQ(locmap_column_position(&t, 5), 263u);
  EXPECT_EQ(locmap_line_column_position(map, 3, 5), 263u);
  EXPECT_EQ(decode(263), std::make_pair(3, 5));
  EXPECT_EQ(t.highest_location, 263u);
  EXPECT_EQ(t.highest_line, 258u);
  locmap_expanded x = locmap_expand(&t, map, 263);
  EXPECT_STREQ(x.file, "main.c");
  EXPECT_FALSE(x.sysp);
  EXPECT_EQ(x.data, nullptr);
  EXPECT_EQ(locmap_source_line(&t, 263), 3u);
  EXPECT_STREQ(locmap_source_file(&t, 263), "main.c");
}

// When a line start keeps the map's encoding and when it needs a new one;
// a new encoding reuses the map while nothing past its first line has been
// handed out.
TEST_F(LineMap, NewEncodingRules) {
  const struct {
    const char *name;
    std::uint32_t first_hint;  // at lines 1 to last_line
    std::uint32_t last_line;
    std::uint32_t line, hint;  // the line start under test
    unsigned bits;             // column bits of the map the line is in
    bool new_map;
  } cases[] = {
      {"same hint", 80, 2, 3, 80, 7, false},
      {"hint 200 at 7 bits", 80, 2, 3, 200, 8, true},
      {"hint 200 at 7 bits on the first line", 80, 1, 1, 200, 8, false},
      {"jump of 126 lines at 8 bits", 200, 2, 128, 200, 8, true},
      {"jump of 125 lines at 8 bits", 200, 2, 127, 200, 8, false},
      {"short lines after 10 bits", 1000, 2, 3, 50, 7, true},
      {"backwards", 80, 2, 1, 80, 7, true},
      {"long line", 80, 2, 3, 300, 9, true},
  };
  for (const auto &c : cases) {
    locmap_table_release(&t);
    locmap_table_init(&t);
    enter("main.c");
    for (std::uint32_t l = 1; l <= c.last_line; l++)
      locmap_start_line(&t, l, c.first_hint);
    std::uint32_t maps = t.ordinary.used;
    loc_id r = locmap_start_line(&t, c.line, c.hint);
    ASSERT_NE(r, 0u) << c.name;
    const locmap_entry *map = locmap_find_entry(&t, r);
    EXPECT_EQ(map->ordinary.column_bits, c.bits) << c.name;
    EXPECT_EQ(t.ordinary.used, maps + (c.new_map ? 1 : 0)) << c.name;
    EXPECT_EQ(decode(r), std::make_pair(static_cast<int>(c.line), 0))
        << c.name;
    if (c.new_map) {
      EXPECT_EQ(map->reason, LC_RENAME) << c.name;
      EXPECT_EQ(map->ordinary.line, c.line) << c.name;
    }
  }
}

// Lines and columns entered in order decode back to themselves, whatever
// encodings the table chose on the way.
TEST_F(LineMap, EveryPositionDecodesBack) {
  enter("main.c");
  std::mt19937 rng(3);
  struct pos {
    loc_id location;
    int line, column;
  };
  std::vector<pos> positions;
  std::uint32_t line = 1;
  for (int i = 0; i < 3000; i++) {
    line += rng() % 3 == 0 ? rng() % 300 : 1;
    std::uint32_t width = rng() % 8 == 0 ? rng() % 3000 : rng() % 100;
    loc_id start = locmap_start_line(&t, line, width);
    ASSERT_NE(start, 0u);
    positions.push_back({start, static_cast<int>(line), 0});
    for (std::uint32_t column = 1; column < width; column += 1 + rng() % 40) {
      loc_id at = locmap_column_position(&t, column);
      positions.push_back({at, static_cast<int>(line),
                           at == start ? 0 : static_cast<int>(column)});
    }
  }
  for (const pos &p : positions) {
    // Random order exercises the lookup cache in both directions.
    const pos &q = positions[rng() % positions.size()];
    EXPECT_EQ(decode(q.location), std::make_pair(q.line, q.column))
        << q.location;
    EXPECT_EQ(decode(p.location), std::make_pair(p.line, p.column))
        << p.location;
  }
}

// Lookups against a linear search over the maps, in random order.
TEST_F(LineMap, FindEntryAgreesWithALinearSearch) {
  enter("main.c");
  for (std::uint32_t line = 1; line < 2000; line += 7) {
    locmap_start_line(&t, line, 80);
    if (line % 3 == 0) enter("inc.h");
    if (line % 5 == 0 && t.depth > 1) locmap_add_entry(&t, LC_LEAVE, 0, nullptr, 0);
  }
  ASSERT_GT(t.ordinary.used, 100u);
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; i++) {
    loc_id location = 2 + rng() % (t.highest_location - 1);
    std::uint32_t want = 0;
    for (std::uint32_t m = 0; m < t.ordinary.used; m++)
      if (t.ordinary.maps[m].start_location <= location) want = m;
    const locmap_entry *map = locmap_find_entry(&t, location);
    ASSERT_EQ(map, &t.ordinary.maps[want]) << location;
    EXPECT_EQ(t.ordinary.cache, want);
  }
}

TEST_F(LineMap, IncludeChain) {
  const locmap_entry *main_map = enter("main.c");
  locmap_start_line(&t, 3, 80);
  const locmap_entry *a = enter("a.h");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(t.depth, 2u);
  EXPECT_EQ(a->ordinary.included_from, 0);
  main_map = &t.ordinary.maps[0];
  EXPECT_EQ(locmap_includer(&t, a), main_map);
  EXPECT_EQ(locmap_includer(&t, main_map), nullptr);
  EXPECT_EQ(locmap_view(a).included_from, 0);
  EXPECT_STREQ(locmap_view(a).file, "a.h");
  // The includer's last location is on the line of the #include.
  EXPECT_EQ(locmap_entry_line(main_map, locmap_last_location(&t, main_map)),
            3u);

  locmap_start_line(&t, 5, 80);
  const locmap_entry *b = enter("b.h", 1, 2);
  EXPECT_EQ(b->ordinary.included_from, 1);
  EXPECT_EQ(t.depth, 3u);

  // Leaving without a name: back in the includer, on the #include's line,
  // with its system-header flag.
  const locmap_entry *back = locmap_add_entry(&t, LC_LEAVE, 2, nullptr, 0);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->reason, LC_LEAVE);
  EXPECT_STREQ(back->ordinary.file, "a.h");
  EXPECT_EQ(back->ordinary.line, 5u);
  EXPECT_EQ(back->ordinary.sysp, 0);
  EXPECT_EQ(back->ordinary.included_from, 0);
  EXPECT_EQ(t.depth, 2u);

  // Leaving with the right name gives the given line.
  back = locmap_add_entry(&t, LC_LEAVE, 0, "main.c", 4);
  EXPECT_STREQ(back->ordinary.file, "main.c");
  EXPECT_EQ(back->ordinary.line, 4u);
  EXPECT_EQ(back->ordinary.included_from, -1);
  EXPECT_EQ(t.depth, 1u);

  // Leaving the main file ends the input: no map.
  std::uint32_t used = t.ordinary.used;
  EXPECT_EQ(locmap_add_entry(&t, LC_LEAVE, 0, nullptr, 0), nullptr);
  EXPECT_EQ(t.depth, 0u);
  EXPECT_EQ(t.ordinary.used, used);
}

TEST_F(LineMap, RenameKeepsTheIncluder) {
  enter("main.c");
  enter("a.h");
  const locmap_entry *r = locmap_add_entry(&t, LC_RENAME, 0, "", 7);
  EXPECT_STREQ(r->ordinary.file, "<stdin>");
  EXPECT_EQ(r->ordinary.included_from, 0);
  r = locmap_add_entry(&t, LC_RENAME_VERBATIM, 1, "", 9);
  EXPECT_STREQ(r->ordinary.file, "");
  EXPECT_EQ(r->reason, LC_RENAME);
  EXPECT_EQ(r->ordinary.included_from, 0);
  EXPECT_EQ(r->ordinary.sysp, 1);
  EXPECT_EQ(t.depth, 2u);
}

TEST_F(LineMap, LeavingWhatWasNotEntered) {
  enter("main.c");
  locmap_start_line(&t, 2, 80);
  enter("a.h");
  locmap_start_line(&t, 9, 80);
  // The includer is main.c, not other.c: the natural values are used.
  std::string err = stderr_of(
      [&] { locmap_add_entry(&t, LC_LEAVE, 1, "other.c", 40); });
  EXPECT_EQ(err, "line-map: file \"other.c\" left but not entered\n");
  const locmap_entry *m = locmap_last_ordinary_entry(&t);
  EXPECT_STREQ(m->ordinary.file, "main.c");
  EXPECT_EQ(m->ordinary.line, 2u);
  EXPECT_EQ(m->ordinary.sysp, 0);
  EXPECT_EQ(m->reason, LC_LEAVE);
  EXPECT_EQ(t.depth, 1u);

  // Leaving the main file by name: a rename of the main file at the line of
  // the new map's start in the previous map (which has no column bits, so
  // the location after its start is its next line).
  err = stderr_of([&] { locmap_add_entry(&t, LC_LEAVE, 0, "x.c", 40); });
  EXPECT_EQ(err, "line-map: file \"x.c\" left but not entered\n");
  m = locmap_last_ordinary_entry(&t);
  EXPECT_EQ(m->reason, LC_RENAME);
  EXPECT_STREQ(m->ordinary.file, "main.c");
  EXPECT_EQ(m->ordinary.line, 3u);
  EXPECT_EQ(m->ordinary.included_from, -1);
  EXPECT_EQ(t.depth, 1u);
}

TEST_F(LineMap, LeavingBeforeAnyFile) {
  EXPECT_EQ(locmap_add_entry(&t, LC_LEAVE, 0, nullptr, 0), nullptr);
  EXPECT_EQ(t.depth, 0u);
  std::string err;
  const locmap_entry *m = nullptr;
  err = stderr_of([&] { m = locmap_add_entry(&t, LC_LEAVE, 0, "a.c", 3); });
  EXPECT_EQ(err, "line-map: file \"a.c\" left but not entered\n");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->reason, LC_RENAME);
  EXPECT_STREQ(m->ordinary.file, "a.c");
  EXPECT_EQ(m->ordinary.included_from, -1);
}

TEST_F(LineMap, TraceIncludes) {
  t.trace_includes = 1;
  std::string err = stderr_of([&] {
    enter("main.c");
    enter("a.h");
    enter("b.h");
  });
  EXPECT_EQ(err, " main.c\n. a.h\n.. b.h\n");
}

TEST_F(LineMap, MapArrayGrowth) {
  // No rounding hook: 256 maps first, then 2 x 256 + 256.
  enter("main.c");
  EXPECT_EQ(t.ordinary.allocated, 256u);
  for (int i = 1; i < 257; i++) locmap_add_entry(&t, LC_RENAME, 0, "main.c", i);
  EXPECT_EQ(t.ordinary.allocated, 768u);
  // The grown part is zero-filled.
  EXPECT_EQ(t.ordinary.maps[700].start_location, 0u);
  EXPECT_EQ(t.ordinary.maps[700].ordinary.file, nullptr);
}

std::size_t round_to_4k(std::size_t size) { return (size + 4095) & ~std::size_t{4095}; }
int reallocations = 0;
void *counting_realloc(void *block, std::size_t size) {
  reallocations++;
  return std::realloc(block, size);
}

TEST_F(LineMap, AllocationHooks) {
  t.round_alloc_size = round_to_4k;
  t.reallocator = counting_realloc;
  reallocations = 0;
  enter("main.c");
  // 256 x 40 = 10240 bytes, rounded to 12288: 307 maps.
  EXPECT_EQ(t.ordinary.allocated, 307u);
  EXPECT_EQ(reallocations, 1);
  const locmap_entry *m = locmap_open_macro_entry(&t, nullptr, 2, 4);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(reallocations, 3);  // the macro array and the token locations
  for (int i = 0; i < 8; i++) EXPECT_EQ(m->macro.locations[i], 0u);
  // The table's owner frees what its reallocator gave.
  std::free(t.macro.maps[0].macro.locations);
  std::free(t.macro.maps);
  std::free(t.ordinary.maps);
  t.macro.maps = nullptr;
  t.ordinary.maps = nullptr;
  t.reallocator = nullptr;
  t.macro.used = 0;
  t.ordinary.used = 0;
}

// Queries against a missing table, an empty table and the reserved
// locations answer as for location 0 and read no map.
TEST_F(LineMap, QueriesWithoutMaps) {
  locmap_table *tables[] = {nullptr, &t};
  for (locmap_table *table : tables) {
    for (loc_id location : {0u, 1u, 2u, 100u, 0x7FFFFFF0u}) {
      SCOPED_TRACE(std::to_string(location) + (table ? " empty" : " none"));
      EXPECT_EQ(locmap_find_entry(table, location), nullptr);
      const locmap_entry *map =  // must be cleared
          reinterpret_cast<const locmap_entry *>(&t);
      EXPECT_EQ(locmap_resolve(table, location, LOCMAP_SPELLING_POINT, &map),
                location);
      EXPECT_EQ(map, nullptr);
      EXPECT_FALSE(locmap_in_system_header(table, location));
      locmap_expanded x = locmap_expand(table, nullptr, location);
      EXPECT_EQ(x.file, nullptr);
      EXPECT_EQ(x.line, 0);
      EXPECT_EQ(locmap_source_line(table, location), 0u);
      EXPECT_EQ(locmap_source_file(table, location), nullptr);
      map = reinterpret_cast<const locmap_entry *>(&t);
      EXPECT_EQ(locmap_unwind_to_user_code(table, location, &map), location);
      EXPECT_EQ(map, nullptr);
      EXPECT_EQ(locmap_adhoc_data(table, location | LOC_ADHOC_BIT), nullptr);
      EXPECT_EQ(locmap_adhoc_locus(table, location | LOC_ADHOC_BIT), 0u);
    }
    EXPECT_EQ(locmap_compare(table, 10, 30), 20);
    EXPECT_EQ(locmap_compare(table, 30, 10), -20);
    EXPECT_EQ(locmap_compare(table, 30, 30), 0);
  }
  // Before any file is open, positions are built-in.
  EXPECT_EQ(locmap_start_line(&t, 1, 80), 1u);
  EXPECT_EQ(locmap_column_position(&t, 4), 1u);
  EXPECT_EQ(t.ordinary.used, 0u);
}

TEST_F(LineMap, ResolveRejectsUnknownModes) {
  enter("main.c");
  EXPECT_DEATH(locmap_resolve(&t, 2, 3, nullptr), "");
  EXPECT_DEATH(locmap_resolve(&t, 0, -1, nullptr), "");
}

TEST_F(LineMap, ExpandWithoutItsMapAborts) {
  enter("main.c");
  EXPECT_DEATH(locmap_expand(&t, nullptr, 2), "");
}

}  // namespace
