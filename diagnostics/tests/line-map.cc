// Line maps: building ordinary and macro maps, decoding locations, ad-hoc
// locations, the reports and the statistics.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/line-map.h"
#include "tests/support/files.h"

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
template <typename F> std::string stderr_of(F &&f) {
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
  } cases[] = {
      {0, 0, 0},     {1, 7, 128},   {80, 7, 128},         {127, 7, 128},
      {128, 8, 256}, {200, 8, 256}, {100000, 17, 131072}, {100001, 0, 0}};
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
    std::uint32_t first_hint; // at lines 1 to last_line
    std::uint32_t last_line;
    std::uint32_t line, hint; // the line start under test
    unsigned bits;            // column bits of the map the line is in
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
    EXPECT_EQ(decode(r), std::make_pair(static_cast<int>(c.line), 0)) << c.name;
    if (c.new_map) {
      EXPECT_EQ(map->reason, LC_RENAME) << c.name;
      EXPECT_EQ(map->ordinary.line, c.line) << c.name;
    }
    // The column width the encoding was chosen for.
    EXPECT_EQ(t.max_column_hint, 1u << c.bits) << c.name;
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
    if (line % 3 == 0)
      enter("inc.h");
    if (line % 5 == 0 && t.depth > 1)
      locmap_add_entry(&t, LC_LEAVE, 0, nullptr, 0);
  }
  ASSERT_GT(t.ordinary.used, 100u);
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; i++) {
    loc_id location = 2 + rng() % (t.highest_location - 1);
    std::uint32_t want = 0;
    for (std::uint32_t m = 0; m < t.ordinary.used; m++)
      if (t.ordinary.maps[m].start_location <= location)
        want = m;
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
  std::string err =
      stderr_of([&] { locmap_add_entry(&t, LC_LEAVE, 1, "other.c", 40); });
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
  for (int i = 1; i < 257; i++)
    locmap_add_entry(&t, LC_RENAME, 0, "main.c", i);
  EXPECT_EQ(t.ordinary.allocated, 768u);
  // The grown part is zero-filled.
  EXPECT_EQ(t.ordinary.maps[700].start_location, 0u);
  EXPECT_EQ(t.ordinary.maps[700].ordinary.file, nullptr);
}

std::size_t round_to_4k(std::size_t size) {
  return (size + 4095) & ~std::size_t{4095};
}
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
  EXPECT_EQ(reallocations, 3); // the macro array and the token locations
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(m->macro.locations[i], 0u);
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
      const locmap_entry *map = // must be cleared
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

TEST_F(LineMap, InconsistentUseAborts) {
  enter("main.c");
  EXPECT_DEATH(locmap_expand(&t, nullptr, 2), "");
  EXPECT_DEATH(locmap_add_entry(&t, LC_ENTER_MACRO, 0, "m", 1), "");
  EXPECT_DEATH(locmap_add_entry(&t, -1, 0, "m", 1), "");
  const locmap_entry *m = locmap_open_macro_entry(&t, nullptr, 2, 2);
  EXPECT_DEATH(locmap_record_macro_token(m, 2, 2, 2), "");
}

// A macro node as the preprocessor hands it: the name comes first.
struct fake_macro {
  const char *name;
  int other;
};

// main.c (user code) and sys.h (a system header) with macros:
//   sys.h line 2:  #define S(x) x + 1          (S defined in a system header)
//   main.c line 1: #define U(y) S(y) * y      (U defined in user code)
//   main.c line 5: U(a)                       expansion of U at column 3
// and a built-in macro B expanded at main.c line 6 column 1.
class MacroMaps : public LineMap {
protected:
  void SetUp() override {
    LineMap::SetUp();
    enter("main.c");
    locmap_start_line(&t, 1, 80);
    for (int i = 0; i < 6; i++)
      def_u[i] = locmap_column_position(&t, u_cols[i]);
    enter("sys.h", 1, 1);
    locmap_start_line(&t, 2, 80);
    for (int i = 0; i < 3; i++)
      def_s[i] = locmap_column_position(&t, s_cols[i]);
    locmap_add_entry(&t, LC_LEAVE, 0, nullptr, 0);
    locmap_start_line(&t, 5, 80);
    at_u = locmap_column_position(&t, 3);
    arg_a = locmap_column_position(&t, 5);
    locmap_start_line(&t, 6, 80);
    at_b = locmap_column_position(&t, 1);

    // U(a) -> S ( a ) * a: six tokens.
    u = locmap_open_macro_entry(&t, &u_node, at_u, 6);
    const loc_id u_spell[] = {def_u[0], def_u[1], arg_a,
                              def_u[3], def_u[4], arg_a};
    for (std::uint32_t i = 0; i < 6; i++)
      u_tok[i] = locmap_record_macro_token(u, i, u_spell[i], def_u[i]);
    // S(a) inside U's expansion -> a + 1: three tokens, expanded at U's
    // token 0.
    s_map = locmap_open_macro_entry(&t, &s_node, u_tok[0], 3);
    const loc_id s_spell[] = {u_tok[2], def_s[1], def_s[2]};
    for (std::uint32_t i = 0; i < 3; i++)
      s_tok[i] = locmap_record_macro_token(s_map, i, s_spell[i], def_s[i]);
    // The built-in B: one token without a source location.
    b = locmap_open_macro_entry(&t, &b_node, at_b, 1);
    b_tok = locmap_record_macro_token(b, 0, LOC_BUILTIN, LOC_BUILTIN);
  }

  static constexpr std::uint32_t u_cols[6] = {14, 15, 16, 17, 19, 21};
  static constexpr std::uint32_t s_cols[3] = {13, 15, 17};
  fake_macro u_node{"U", 0}, s_node{"S", 0}, b_node{"B", 0};
  loc_id def_u[6], def_s[3], at_u, arg_a, at_b;
  const locmap_entry *u, *s_map, *b;
  loc_id u_tok[6], s_tok[3], b_tok;
};

TEST_F(MacroMaps, TokenLocationsCountDown) {
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->start_location, 0x7FFFFFFFu - 6);
  EXPECT_EQ(u_tok[5], 0x7FFFFFFEu);
  EXPECT_EQ(s_map->start_location, 0x7FFFFFFFu - 9);
  EXPECT_EQ(b->start_location, 0x7FFFFFFFu - 10);
  EXPECT_EQ(locmap_lowest_macro_location(&t), b->start_location);
  EXPECT_EQ(t.macro.used, 3u);
  EXPECT_TRUE(locmap_has_macro_maps(&t));
  EXPECT_TRUE(locmap_entry_is_macro(u));
  EXPECT_FALSE(locmap_entry_is_macro(locmap_find_entry(&t, at_u)));
  EXPECT_FALSE(locmap_entry_is_macro(nullptr));
  EXPECT_TRUE(locmap_is_macro_location(&t, s_tok[0]));
  EXPECT_FALSE(locmap_is_macro_location(&t, at_u));
  EXPECT_STREQ(locmap_macro_name_of_entry(u), "U");
  EXPECT_STREQ(locmap_macro_name_of_entry(s_map), "S");

  // The first macro map of a fresh table for 3 tokens.
  locmap_table fresh;
  locmap_table_init(&fresh);
  locmap_add_entry(&fresh, LC_ENTER, 0, "x.c", 1);
  const locmap_entry *m = locmap_open_macro_entry(&fresh, nullptr, 2, 3);
  EXPECT_EQ(m->start_location, 0x7FFFFFFCu);
  EXPECT_EQ(locmap_record_macro_token(m, 2, 500, 600), 0x7FFFFFFEu);
  EXPECT_EQ(locmap_resolve(&fresh, 0x7FFFFFFE, LOCMAP_SPELLING_POINT, nullptr),
            500u);
  EXPECT_EQ(
      locmap_resolve(&fresh, 0x7FFFFFFE, LOCMAP_DEFINITION_POINT, nullptr),
      600u);
  // The location above the first map's last token has no map.
  EXPECT_EQ(locmap_find_entry(&fresh, 0x7FFFFFFF), nullptr);
  locmap_table_release(&fresh);
}

TEST_F(MacroMaps, Resolve) {
  const struct {
    const char *name;
    loc_id location;
    int mode;
    loc_id want;
    const char *file; // of the final map, none for none
  } cases[] = {
      {"U token, expansion point", u_tok[3], LOCMAP_EXPANSION_POINT, at_u,
       "main.c"},
      {"S token, expansion point", s_tok[1], LOCMAP_EXPANSION_POINT, at_u,
       "main.c"},
      {"S token, spelling", s_tok[1], LOCMAP_SPELLING_POINT, def_s[1], "sys.h"},
      {"S argument, spelling", s_tok[0], LOCMAP_SPELLING_POINT, arg_a,
       "main.c"},
      {"S argument, definition", s_tok[0], LOCMAP_DEFINITION_POINT, def_s[0],
       "sys.h"},
      {"U argument, definition", u_tok[5], LOCMAP_DEFINITION_POINT, def_u[5],
       "main.c"},
      {"built-in token, spelling", b_tok, LOCMAP_SPELLING_POINT, LOC_BUILTIN,
       nullptr},
      {"ordinary location", at_u, LOCMAP_SPELLING_POINT, at_u, "main.c"},
  };
  for (const auto &c : cases) {
    const locmap_entry *map = nullptr;
    EXPECT_EQ(locmap_resolve(&t, c.location, c.mode, &map), c.want) << c.name;
    if (c.file) {
      ASSERT_NE(map, nullptr) << c.name;
      EXPECT_STREQ(map->ordinary.file, c.file) << c.name;
    } else {
      EXPECT_EQ(map, nullptr) << c.name;
    }
  }
  loc_id location = s_tok[2];
  const locmap_entry *map = nullptr;
  locmap_to_expansion_point(&t, &location, &map);
  EXPECT_EQ(location, at_u);
  EXPECT_EQ(locmap_source_line(&t, s_tok[2]), 5u);
  EXPECT_STREQ(locmap_source_file(&t, s_tok[2]), "main.c");
  EXPECT_DEATH(locmap_expand(&t, s_map, s_tok[0]), "");
}

// A macro map may record ad-hoc locations; the walks go on with their loci.
TEST_F(MacroMaps, AdhocLocationsInMacroMaps) {
  int tag;
  loc_id adhoc_arg = locmap_combine_adhoc(&t, arg_a, &tag);
  loc_id adhoc_def = locmap_combine_adhoc(&t, def_s[0], &tag);
  loc_id adhoc_u = locmap_combine_adhoc(&t, u_tok[0], &tag);
  const locmap_entry *m = locmap_open_macro_entry(&t, nullptr, adhoc_u, 1);
  loc_id tok = locmap_record_macro_token(m, 0, adhoc_arg, adhoc_def);
  EXPECT_EQ(locmap_resolve(&t, tok, LOCMAP_SPELLING_POINT, nullptr), arg_a);
  EXPECT_EQ(locmap_resolve(&t, tok, LOCMAP_DEFINITION_POINT, nullptr),
            def_s[0]);
  EXPECT_EQ(locmap_resolve(&t, tok, LOCMAP_EXPANSION_POINT, nullptr), at_u);
  EXPECT_FALSE(locmap_in_system_header(&t, tok));
  EXPECT_EQ(locmap_compare(&t, tok, u_tok[1]), 1);
  // Unwinding needs the token's own map.
  const locmap_entry *other = u;
  EXPECT_EQ(locmap_unwind_one_level(&t, tok, &other), tok);
  EXPECT_EQ(other, u);
}

TEST_F(MacroMaps, SystemHeaderTest) {
  const struct {
    const char *name;
    loc_id location;
    bool in_system_header;
  } cases[] = {
      {"definition in sys.h", def_s[0], true},
      {"main.c", at_u, false},
      {"S token spelled in sys.h", s_tok[1], true},
      {"S token from U's argument", s_tok[0], false},
      {"U token", u_tok[3], false},
      {"built-in token expanded in main.c", b_tok, false},
      {"unknown", LOC_UNKNOWN, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(locmap_in_system_header(&t, c.location), c.in_system_header)
        << c.name;
}

TEST_F(MacroMaps, UnwindToUserCode) {
  const struct {
    const char *name;
    loc_id location;
    loc_id want;
    const locmap_entry *want_map;
  } cases[] = {
      // Spelled in sys.h: back to where S was expanded, U's token 0.
      {"S token from sys.h", s_tok[1], u_tok[0], nullptr},
      // Spelled in user code: stays.
      {"S token from U's argument", s_tok[0], s_tok[0], nullptr},
      {"U token", u_tok[4], u_tok[4], nullptr},
      // No spelling location: to the expansion point.
      {"built-in token", b_tok, at_b, nullptr},
      {"ordinary location", at_u, at_u, nullptr},
  };
  for (const auto &c : cases) {
    const locmap_entry *map = nullptr;
    EXPECT_EQ(locmap_unwind_to_user_code(&t, c.location, &map), c.want)
        << c.name;
    EXPECT_EQ(map, locmap_find_entry(&t, c.want)) << c.name;
  }
  // One level from S's sys.h token: its spelling is ordinary, so the map's
  // expansion point.
  const locmap_entry *map = s_map;
  EXPECT_EQ(locmap_unwind_one_level(&t, s_tok[1], &map), u_tok[0]);
  EXPECT_EQ(map, u);
  // One level from S's argument token: spelled at U's token 2.
  map = s_map;
  EXPECT_EQ(locmap_unwind_one_level(&t, s_tok[0], &map), u_tok[2]);
  EXPECT_EQ(map, u);
}

TEST_F(MacroMaps, Compare) {
  const struct {
    const char *name;
    loc_id pre, post;
    int want;
  } cases[] = {
      {"plain", 10, 30, 20},
      {"plain reversed", 30, 10, -20},
      {"equal", u_tok[1], u_tok[1], 0},
      {"tokens of one expansion", u_tok[1], u_tok[4], 3},
      {"tokens of one expansion, reversed", u_tok[4], u_tok[1], -3},
      // S was expanded at U's token 0: S's tokens come at index 0 of U.
      {"nested token before an outer one", s_tok[2], u_tok[3], 3},
      {"outer token after a nested one", u_tok[3], s_tok[0], -3},
  };
  for (const auto &c : cases)
    EXPECT_EQ(locmap_compare(&t, c.pre, c.post), c.want) << c.name;
  // A macro token stands at its expansion point.
  loc_id later = locmap_start_line(&t, 9, 80);
  EXPECT_EQ(locmap_compare(&t, s_tok[1], later),
            static_cast<int>(later - at_u));
  EXPECT_EQ(locmap_compare(&t, later, u_tok[0]),
            -static_cast<int>(later - at_u));
}

// Every token location a macro map records reads back exactly, however many
// maps come after it: runs of the definition's own tokens and of argument
// tokens, new parameters, slots never written (runs longer than 64 and
// runs over the 128-token points where reading can start), ad-hoc and
// built-in locations, far jumps between ordinary and macro locations, maps
// of hundreds of tokens and a token written again long after its map.
TEST_F(LineMap, MacroTokenLocationsReadBackExactly) {
  enter("main.c");
  std::vector<loc_id> ordinary;
  for (std::uint32_t line : {1u, 2u, 40u, 1000u, 200000u, 3000000u}) {
    locmap_start_line(&t, line, 80);
    for (std::uint32_t column : {1u, 5u, 9u, 60u})
      ordinary.push_back(locmap_column_position(&t, column));
  }
  int tag = 0;
  const loc_id adhoc[] = {locmap_combine_adhoc(&t, ordinary[3], &tag),
                          locmap_combine_adhoc(&t, ordinary[20], &tag)};
  struct token_pair {
    loc_id spelling, definition;
  };
  struct written_map {
    std::uint32_t index; // in the macro array
    std::vector<token_pair> pairs;
  };
  std::vector<written_map> written;
  std::vector<loc_id> macro_tokens; // of the maps written so far
  std::mt19937 rng(37);
  auto pick = [&](const std::vector<loc_id> &from) {
    return from[rng() % from.size()];
  };
  // A location: mostly near the last one, sometimes far, not a file
  // location at all or (only for an argument's spelling, as definitions
  // are never in expansions) a token of an earlier map.
  auto spelling_near = [&](loc_id last, bool in_macro) -> loc_id {
    switch (rng() % 8) {
    case 0:
      return pick(ordinary);
    case 1:
      return !in_macro || macro_tokens.empty() ? pick(ordinary)
                                               : pick(macro_tokens);
    case 2:
      return adhoc[rng() % 2];
    case 3:
      return LOC_BUILTIN;
    default:
      return last + 1 + rng() % 3;
    }
  };
  const std::uint32_t sizes[] = {0,   1,   2,   63,  64,  65,  127,
                                 128, 129, 200, 256, 257, 1000};
  for (int round = 0; round < 6; round++) {
    for (std::uint32_t n : sizes) {
      const locmap_entry *map =
          locmap_open_macro_entry(&t, nullptr, pick(ordinary), n);
      ASSERT_NE(map, nullptr);
      written.push_back({t.macro.used - 1, std::vector<token_pair>(n)});
      std::vector<token_pair> &pairs = written.back().pairs;
      loc_id equal = pick(ordinary), argument = pick(ordinary);
      loc_id parameter = equal;
      for (std::uint32_t i = 0; i < n; i++) {
        switch (rng() % 10) {
        case 0: // a run left unwritten
          i += rng() % 150;
          continue;
        case 1: // a new parameter
          parameter = rng() % 4 ? equal + rng() % 5 : pick(ordinary);
          [[fallthrough]];
        case 2:
        case 3:
          argument = spelling_near(argument, true);
          pairs[i] = {argument, parameter};
          break;
        default: // the definition's own token
          equal = rng() % 8 ? equal + rng() % 12 : spelling_near(equal, false);
          pairs[i] = {equal, equal};
          break;
        }
      }
      // Written in order in even rounds, backwards in odd ones.
      for (std::uint32_t k = 0; k < n; k++) {
        const std::uint32_t i = round % 2 ? n - 1 - k : k;
        if (pairs[i].spelling || pairs[i].definition)
          macro_tokens.push_back(locmap_record_macro_token(
              map, i, pairs[i].spelling, pairs[i].definition));
      }
    }
  }
  // Tokens of early maps written again.
  for (int k = 0; k < 40; k++) {
    written_map &w = written[rng() % (written.size() / 2)];
    if (w.pairs.empty())
      continue;
    const std::uint32_t i = rng() % w.pairs.size();
    w.pairs[i] = {pick(ordinary), pick(ordinary)};
    locmap_record_macro_token(&t.macro.maps[w.index], i, w.pairs[i].spelling,
                              w.pairs[i].definition);
  }
  auto plain = [&](loc_id location) {
    return loc_is_adhoc(location) ? locmap_adhoc_locus(&t, location) : location;
  };
  std::int64_t duplicated = 0;
  for (const written_map &w : written) {
    const locmap_entry *map = &t.macro.maps[w.index];
    for (std::uint32_t i = 0; i < w.pairs.size(); i++) {
      SCOPED_TRACE("map " + std::to_string(w.index) + " token " +
                   std::to_string(i));
      const token_pair &p = w.pairs[i];
      const loc_id token = map->start_location + i;
      duplicated += p.spelling == p.definition ? 4 : 0;
      EXPECT_EQ(locmap_resolve(&t, token, LOCMAP_DEFINITION_POINT, nullptr),
                plain(p.definition));
      if (locmap_entry_is_macro(locmap_find_entry(&t, p.spelling))) {
        const locmap_entry *at = map;
        EXPECT_EQ(locmap_unwind_one_level(&t, token, &at), p.spelling);
      } else {
        EXPECT_EQ(locmap_resolve(&t, token, LOCMAP_SPELLING_POINT, nullptr),
                  plain(p.spelling));
      }
    }
  }
  locmap_stats st;
  locmap_fill_statistics(&t, &st);
  EXPECT_EQ(st.duplicated_macro_locations_size, duplicated);
}

// The heap a table keeps for the token locations of its macro maps, per
// token, when expansions nest as in real code: each map holds tokens of its
// definition (spelled where they are defined) and an argument whose tokens
// were spelled in the map before it.
TEST_F(LineMap, MacroTokenLocationsTakeFewBytesEach) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer's allocator keeps no heap statistics";
#endif
#endif
  enter("main.c");
  locmap_start_line(&t, 1, 80);
  loc_id definition[24];
  for (std::uint32_t i = 0; i < 24; i++)
    definition[i] = locmap_column_position(&t, 10 + 3 * i);
  locmap_start_line(&t, 500, 80);
  const loc_id use = locmap_column_position(&t, 4);
  const auto heap = [] {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const std::size_t before = heap();
  constexpr std::uint32_t maps = 50000, tokens = 24;
  loc_id argument = use + 2;
  for (std::uint32_t m = 0; m < maps; m++) {
    const locmap_entry *map = locmap_open_macro_entry(&t, nullptr, use, tokens);
    ASSERT_NE(map, nullptr);
    for (std::uint32_t i = 0; i < tokens; i++) {
      // Tokens 8 to 15 are the argument, in place of parameter 7.
      const bool from_argument = i >= 8 && i < 16;
      locmap_record_macro_token(
          map, i, from_argument ? argument + (i - 8) : definition[i],
          from_argument ? definition[7] : definition[i]);
    }
    argument = map->start_location + 2;
  }
  const double per_token =
      static_cast<double>(heap() - before) / (maps * tokens);
  // As an array of pairs they would take 8 bytes each (the array of maps,
  // 40 bytes a map, adds less than 2 a token when it is on the heap).
  EXPECT_LT(per_token, 3.0);
}

// A map array grows by doubling; the part of a large one that is not used
// yet reads as zeros but takes no memory (its pages are never written).
TEST_F(LineMap, UnusedPartOfALargeMapArrayTakesNoMemory) {
  enter("main.c");
  locmap_start_line(&t, 1, 80);
  for (int i = 0; i < 65281; i++)
    ASSERT_NE(locmap_open_macro_entry(&t, nullptr, 2, 1), nullptr);
  ASSERT_EQ(t.macro.allocated, 130816u); // 5.2 MB, 2.6 MB of them used
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  // A transparent huge page may bring in the rest of its 2 MiB.
  const std::uintptr_t huge = std::uintptr_t{2} << 20;
  const auto base = reinterpret_cast<std::uintptr_t>(t.macro.maps);
  const std::uintptr_t from =
      (base + t.macro.used * LOCMAP_ENTRY_SIZE + huge - 1) / huge * huge;
  const std::uintptr_t to =
      (base + t.macro.allocated * LOCMAP_ENTRY_SIZE) / page * page;
  ASSERT_LT(from, to);
  std::vector<unsigned char> resident((to - from) / page);
  ASSERT_EQ(mincore(reinterpret_cast<void *>(from), to - from, resident.data()),
            0);
  std::size_t pages = 0;
  for (unsigned char r : resident)
    pages += r & 1;
  EXPECT_EQ(pages, 0u);
  EXPECT_EQ(t.macro.maps[t.macro.allocated - 1].start_location, 0u);
  EXPECT_EQ(t.macro.maps[t.macro.allocated - 1].macro.token_count, 0u);
}

// Macro lookups against a linear search, with the cache in every state.
TEST_F(LineMap, MacroLookupAgreesWithALinearSearch) {
  enter("main.c");
  locmap_start_line(&t, 1, 80);
  std::mt19937 rng(9);
  for (int i = 0; i < 500; i++)
    ASSERT_NE(locmap_open_macro_entry(&t, nullptr, 2, rng() % 20), nullptr);
  loc_id lowest = locmap_lowest_macro_location(&t);
  for (int i = 0; i < 20000; i++) {
    loc_id location = lowest - 50 + rng() % (0x7FFFFFFFu - lowest + 51);
    const locmap_entry *want = nullptr;
    if (location > t.highest_location)
      for (std::uint32_t m = 0; m < t.macro.used; m++) {
        const locmap_entry &map = t.macro.maps[m];
        if (location >= map.start_location &&
            location - map.start_location < map.macro.token_count) {
          want = &map;
          break;
        }
      }
    ASSERT_EQ(locmap_find_entry(&t, location), want) << location;
  }
}

TEST_F(LineMap, RunningOutOfLocations) {
  enter("main.c");
  locmap_start_line(&t, 1, 0);
  // Without column bits every line is one location.
  EXPECT_EQ(locmap_start_line(&t, 0x60000001, 0), 0x60000002u);
  // Past 0x60000000 there are no columns any more.
  EXPECT_EQ(locmap_start_line(&t, 0x60000002, 80), 0x60000003u);
  EXPECT_EQ(locmap_last_ordinary_entry(&t)->ordinary.column_bits, 0);
  EXPECT_EQ(locmap_column_position(&t, 7), 0x60000003u);
  // Past 0x70000000 no more lines.
  EXPECT_EQ(locmap_start_line(&t, 0x70000005, 0), 0x70000006u);
  EXPECT_EQ(locmap_start_line(&t, 0x70000006, 0), 0u);

  // Macro locations may not meet the ordinary ones, nor wrap.
  EXPECT_EQ(locmap_open_macro_entry(&t, nullptr, 2, 0x7FFFFFFF - 0x70000006),
            nullptr);
  EXPECT_EQ(locmap_open_macro_entry(&t, nullptr, 2, 0x90000000u), nullptr);
  EXPECT_NE(locmap_open_macro_entry(&t, nullptr, 2, 0x7FFFFFFF - 0x70000007),
            nullptr);
  EXPECT_EQ(locmap_lowest_macro_location(&t), 0x70000007u);
}

TEST_F(LineMap, LinesStopShortOfTheMacroLocations) {
  enter("main.c");
  locmap_start_line(&t, 1, 80);
  const locmap_entry *m = locmap_open_macro_entry(&t, nullptr, 2, 200);
  ASSERT_NE(m, nullptr);
  const loc_id lowest = m->start_location;
  ASSERT_EQ(lowest, 0x7FFFFF37u);
  // Line 0xFFFFFF starts at 2 + (0xFFFFFE << 7), below the macro locations.
  const loc_id start = locmap_start_line(&t, 0xFFFFFF, 80);
  ASSERT_EQ(start, 0x7FFFFF02u);
  EXPECT_EQ(decode(start), std::make_pair(0xFFFFFF, 0));
  // A column below them is given; one that reaches them is not.
  EXPECT_EQ(locmap_column_position(&t, 52), lowest - 1);
  EXPECT_EQ(locmap_column_position(&t, 53), start);
  EXPECT_EQ(t.highest_location, lowest - 1);
  // The next line would start above them; a far line would wrap.
  EXPECT_EQ(locmap_start_line(&t, 0x1000000, 80), 0u);
  EXPECT_EQ(locmap_start_line(&t, 0x3000000, 80), 0u);
  // So would a macro map.
  EXPECT_EQ(locmap_open_macro_entry(&t, nullptr, 2, 1), nullptr);
}

// A line start that is refused changes nothing: the columns of the present
// line keep decoding as before.
TEST_F(LineMap, RefusedLineStartKeepsTheEncoding) {
  enter("main.c");
  locmap_start_line(&t, 1, 200);
  ASSERT_EQ(locmap_last_ordinary_entry(&t)->ordinary.column_bits, 8);
  loc_id at = locmap_column_position(&t, 108);
  std::uint32_t maps = t.ordinary.used;
  EXPECT_EQ(locmap_start_line(&t, 0xFFFFFFFF, 28), 0u);
  EXPECT_EQ(locmap_last_ordinary_entry(&t)->ordinary.column_bits, 8);
  EXPECT_EQ(t.ordinary.used, maps);
  loc_id later = locmap_column_position(&t, 221);
  EXPECT_EQ(decode(at), std::make_pair(1, 108));
  EXPECT_EQ(decode(later), std::make_pair(1, 221));
}

TEST_F(LineMap, NoMapOnceTheLocationsRunOut) {
  enter("main.c");
  locmap_start_line(&t, 1, 0);
  ASSERT_NE(locmap_open_macro_entry(&t, nullptr, 2, 10), nullptr);
  // The macro locations start at 0x7FFFFFF5: room for one more map.
  ASSERT_EQ(locmap_start_line(&t, 0x7FFFFFF2, 0), 0x7FFFFFF3u);
  EXPECT_NE(enter("a.h"), nullptr);
  std::uint32_t maps = t.ordinary.used, depth = t.depth;
  EXPECT_EQ(enter("b.h"), nullptr);
  EXPECT_EQ(locmap_add_entry(&t, LC_RENAME, 0, "c.h", 1), nullptr);
  EXPECT_EQ(t.ordinary.used, maps);
  EXPECT_EQ(t.depth, depth);
  EXPECT_LT(t.highest_location, locmap_lowest_macro_location(&t));
}

TEST_F(LineMap, ColumnsStopAboveTheColumnLimit) {
  enter("main.c");
  locmap_start_line(&t, 1, 0);
  ASSERT_EQ(locmap_start_line(&t, 0xC000000, 0), 0xC000001u);
  // A column beyond the hint needs a new line start, which is refused so
  // high: the line's start stands for every column.
  EXPECT_EQ(locmap_column_position(&t, 5), 0xC000001u);
  locmap_table_release(&t);
  locmap_table_init(&t);
  enter("main.c");
  locmap_start_line(&t, 1, 80);
  EXPECT_EQ(locmap_column_position(&t, 100001), 2u);
  // Column 99979 needs a hint of 100029, beyond what columns are kept for:
  // the line's start, not a location on some later line.
  EXPECT_EQ(locmap_column_position(&t, 99979), 2u);
  EXPECT_EQ(decode(locmap_column_position(&t, 99979)), std::make_pair(1, 0));
  // A wide column gets a new encoding: hint column + 50.
  loc_id wide = locmap_column_position(&t, 1000);
  EXPECT_EQ(locmap_last_ordinary_entry(&t)->ordinary.column_bits, 11);
  EXPECT_EQ(decode(wide), std::make_pair(1, 1000));
}

TEST_F(LineMap, AdhocLocations) {
  enter("main.c");
  loc_id at = locmap_start_line(&t, 4, 80) + 2;
  locmap_column_position(&t, 2);
  int data[300];
  loc_id first = locmap_combine_adhoc(&t, at, &data[0]);
  EXPECT_TRUE(loc_is_adhoc(first));
  EXPECT_EQ(first, LOC_ADHOC_BIT | 0);
  EXPECT_EQ(locmap_combine_adhoc(&t, at, &data[0]), first);
  EXPECT_EQ(t.adhoc_allocated, 128u);
  EXPECT_EQ(locmap_adhoc_locus(&t, first), at);
  EXPECT_EQ(locmap_adhoc_data(&t, first), &data[0]);
  // An ad-hoc locus stands for its own locus.
  EXPECT_EQ(locmap_combine_adhoc(&t, first, &data[0]), first);
  // Nothing to combine.
  EXPECT_EQ(locmap_combine_adhoc(&t, LOC_UNKNOWN, nullptr), LOC_UNKNOWN);
  EXPECT_NE(locmap_combine_adhoc(&t, LOC_UNKNOWN, &data[1]), LOC_UNKNOWN);

  // 129 distinct pairs grow the array to 256; every pair is still found.
  std::vector<loc_id> made;
  for (int i = 0; i < 129; i++)
    made.push_back(locmap_combine_adhoc(&t, at + (i % 3), &data[i]));
  EXPECT_EQ(t.adhoc_allocated, 256u);
  for (int i = 0; i < 129; i++) {
    EXPECT_EQ(locmap_combine_adhoc(&t, at + (i % 3), &data[i]), made[i]);
    EXPECT_EQ(locmap_adhoc_data(&t, made[i]), &data[i]);
    EXPECT_EQ(locmap_adhoc_locus(&t, made[i]), at + (i % 3));
  }
  std::uint32_t used = t.adhoc_used;
  for (int i = 0; i < 300; i++)
    locmap_combine_adhoc(&t, at, &data[i]);
  EXPECT_EQ(t.adhoc_allocated, 512u);
  EXPECT_EQ(locmap_combine_adhoc(&t, at + 2, &data[128]), made[128]);
  EXPECT_GT(t.adhoc_used, used);

  // Decoding sees through them.
  EXPECT_EQ(locmap_find_entry(&t, first), locmap_find_entry(&t, at));
  locmap_expanded x = locmap_expand(&t, locmap_find_entry(&t, at), first);
  EXPECT_EQ(x.line, 4);
  EXPECT_EQ(x.column, 2);
  EXPECT_EQ(x.data, &data[0]);
  EXPECT_EQ(locmap_compare(&t, first, at), 0);
  // An index never handed out has no pair.
  EXPECT_EQ(locmap_adhoc_data(&t, LOC_ADHOC_BIT | 100000), nullptr);
  EXPECT_EQ(locmap_find_entry(&t, LOC_ADHOC_BIT | 100000), nullptr);

  // A rebuilt hash table finds the same pairs.
  locmap_adhoc_rebuild(&t);
  for (int i = 0; i < 129; i++)
    EXPECT_EQ(locmap_combine_adhoc(&t, at + (i % 3), &data[i]), made[i]);
  EXPECT_EQ(locmap_combine_adhoc(&t, at, &data[0]), first);
  locmap_adhoc_release(&t);
  EXPECT_EQ(t.adhoc_hash, nullptr);
}

TEST(LineMapAdhoc, HashEqualAndRelocate) {
  int x;
  locmap_adhoc_entry a{7, &x}, b{7, &x}, c{8, &x}, d{7, nullptr};
  auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&x));
  EXPECT_EQ(locmap_adhoc_hash(&a), 7u + low);
  EXPECT_EQ(locmap_adhoc_hash(&d), 7u);
  EXPECT_TRUE(locmap_adhoc_equal(&a, &b));
  EXPECT_FALSE(locmap_adhoc_equal(&a, &c));
  EXPECT_FALSE(locmap_adhoc_equal(&a, &d));
  void *slot = reinterpret_cast<void *>(std::uintptr_t{0x1000});
  long long displacement = -0x100;
  EXPECT_EQ(locmap_adhoc_relocate(&slot, &displacement), 1);
  EXPECT_EQ(slot, reinterpret_cast<void *>(std::uintptr_t{0xF00}));
}

// What a stream received.
template <typename F> std::string stream_of(F &&f) {
  std::FILE *file = std::tmpfile();
  f(file);
  std::string text;
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;)
    text += static_cast<char>(c);
  std::fclose(file);
  return text;
}

std::string pointer_text(const void *p) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%p", p);
  return buffer;
}

TEST_F(MacroMaps, DumpEntries) {
  const locmap_entry *sys = &t.ordinary.maps[1];
  std::string text =
      stream_of([&](std::FILE *f) { locmap_dump_entry(f, &t, 1, false); });
  EXPECT_EQ(text, "Map #1 [" + pointer_text(sys) +
                      "] - LOC: " + std::to_string(sys->start_location) +
                      " - REASON: LC_ENTER - SYSP: yes\n"
                      "File: sys.h:1\n"
                      "Included from: [0] main.c\n\n");
  text = stream_of([&](std::FILE *f) { locmap_dump_entry(f, &t, 0, false); });
  EXPECT_EQ(text, "Map #0 [" + pointer_text(&t.ordinary.maps[0]) +
                      "] - LOC: 2 - REASON: LC_ENTER - SYSP: no\n"
                      "File: main.c:1\n"
                      "Included from: [-1] None\n\n");
  text = stream_of([&](std::FILE *f) { locmap_dump_entry(f, &t, 1, true); });
  EXPECT_EQ(text, "Map #1 [" + pointer_text(s_map) +
                      "] - LOC: " + std::to_string(s_map->start_location) +
                      " - REASON: LC_ENTER_MACRO - SYSP: no\n"
                      "Macro: S (3 tokens)\n\n");
  // No stream: standard error.
  EXPECT_EQ(stderr_of([&] { locmap_dump_entry(nullptr, &t, 2, false); }),
            "Map #2 [" + pointer_text(&t.ordinary.maps[2]) + "] - LOC: " +
                std::to_string(t.ordinary.maps[2].start_location) +
                " - REASON: LC_LEAVE - SYSP: no\n"
                "File: main.c:1\n"
                "Included from: [-1] None\n\n");
  // A reason beyond the known ones.
  t.ordinary.maps[2].reason = 9;
  text = stream_of([&](std::FILE *f) { locmap_dump_entry(f, &t, 2, false); });
  EXPECT_NE(text.find("REASON: ??? -"), std::string::npos);
  t.ordinary.maps[2].reason = LC_LEAVE;
}

TEST_F(MacroMaps, DumpLocations) {
  const locmap_entry *main_map = locmap_find_entry(&t, at_u);
  const locmap_entry *sys = &t.ordinary.maps[1];
  const struct {
    const char *name;
    loc_id location;
    std::string want;
  } cases[] = {
      {"ordinary", at_u,
       "{P:main.c;F:<NULL>;L:5;C:3;S:0;M:" + pointer_text(main_map) +
           ";E:0,LOC:" + std::to_string(at_u) + ",R:" + std::to_string(at_u) +
           "}"},
      {"included", def_s[0],
       "{P:sys.h;F:main.c;L:2;C:13;S:1;M:" + pointer_text(sys) + ";E:0,LOC:" +
           std::to_string(def_s[0]) + ",R:" + std::to_string(def_s[0]) + "}"},
      {"macro token", s_tok[0],
       "{P:sys.h;F:N/A;L:2;C:13;S:1;M:" + pointer_text(sys) +
           ";E:1,LOC:" + std::to_string(static_cast<int>(s_tok[0])) +
           ",R:" + std::to_string(def_s[0]) + "}"},
      {"built-in token", b_tok,
       "{P:;F:;L:-1;C:-1;S:-1;M:" + pointer_text(nullptr) +
           ";E:-1,LOC:" + std::to_string(static_cast<int>(b_tok)) + ",R:1}"},
      {"unknown", LOC_UNKNOWN, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(stream_of([&](std::FILE *f) {
                locmap_dump_location(&t, c.location, f);
              }),
              c.want)
        << c.name;
}

TEST_F(MacroMaps, DumpTable) {
  EXPECT_EQ(
      stream_of([&](std::FILE *f) { locmap_dump_table(f, nullptr, 3, 3); }),
      "");
  std::string head = "# of ordinary maps:  " + std::to_string(t.ordinary.used) +
                     "\n# of macro maps:     3\nInclude stack depth: 1\n"
                     "Highest location:    " +
                     std::to_string(t.highest_location) + "\n";
  EXPECT_EQ(stream_of([&](std::FILE *f) { locmap_dump_table(f, &t, 0, 0); }),
            head);
  std::string maps = stream_of([&](std::FILE *f) {
    locmap_dump_entry(f, &t, 0, false);
    locmap_dump_entry(f, &t, 1, false);
  });
  std::string all_macro = stream_of([&](std::FILE *f) {
    for (std::uint32_t i = 0; i < 3; i++)
      locmap_dump_entry(f, &t, i, true);
  });
  EXPECT_EQ(stream_of([&](std::FILE *f) { locmap_dump_table(f, &t, 2, 10); }),
            head + "\nOrdinary line maps\n" + maps + "\n" +
                "\nMacro line maps\n" + all_macro + "\n");
}

TEST_F(MacroMaps, Statistics) {
  // U's tokens 0, 1, 3 and 4 and S's tokens 1 and 2 are spelled where they
  // are defined; so is B's one token.
  prep_expansion_count = 3;
  prep_expanded_token_count = 10;
  locmap_stats st;
  locmap_fill_statistics(&t, &st);
  EXPECT_EQ(st.ordinary_maps_allocated, 256);
  EXPECT_EQ(st.ordinary_maps_used, t.ordinary.used);
  EXPECT_EQ(st.ordinary_allocated_size, 256 * 40);
  EXPECT_EQ(st.ordinary_used_size, t.ordinary.used * 40);
  EXPECT_EQ(st.expanded_macros, 3);
  EXPECT_EQ(st.macro_tokens, 10);
  EXPECT_EQ(st.macro_maps_used, 3);
  EXPECT_EQ(st.macro_allocated_size, 256 * 40);
  EXPECT_EQ(st.macro_used_size, 3 * 40);
  EXPECT_EQ(st.macro_locations_size, 10 * 8);
  EXPECT_EQ(st.duplicated_macro_locations_size, 7 * 4);
  prep_expansion_count = 0;
  prep_expanded_token_count = 0;
  locmap_fill_statistics(nullptr, &st);
  EXPECT_EQ(st.ordinary_maps_used, 0);
  EXPECT_EQ(st.macro_locations_size, 0);
}

// The statistics printer of the diagnostics reads the current table.
TEST_F(MacroMaps, StatisticsOfTheCurrentTable) {
  locmap_stats st;
  locmap_fill_statistics(&t, &st);
  std::string want = stderr_of([&] { loc_print_statistics(&st); });
  locmap_current_table = &t;
  std::string got = stderr_of([] { loc_dump_statistics(); });
  locmap_current_table = nullptr;
  EXPECT_EQ(got, want);
  EXPECT_NE(got.find("Number of macro maps used:               3 \n"),
            std::string::npos);
}

TEST_F(LineMap, UnclosedFiles) {
  EXPECT_EQ(stderr_of([&] { locmap_report_unclosed_files(&t); }), "");
  enter("main.c");
  enter("a.h");
  enter("b.h");
  locmap_add_entry(&t, LC_RENAME, 0, "b2.h", 4);
  EXPECT_EQ(stderr_of([&] { locmap_report_unclosed_files(&t); }),
            "line-map: file \"b2.h\" entered but not left\n"
            "line-map: file \"a.h\" entered but not left\n");
  locmap_add_entry(&t, LC_LEAVE, 0, nullptr, 0);
  locmap_add_entry(&t, LC_LEAVE, 0, nullptr, 0);
  EXPECT_EQ(stderr_of([&] { locmap_report_unclosed_files(&t); }), "");
}

// Reports through the process-wide context with the current table pointing
// at real files, so that carets show real source lines:
//   main.c:  1 "int x;"  2 "#include <sys.h>"  3 "#include \"a.h\""
//            4 "  S(x);"   (S is defined in sys.h)
//   a.h:     1 "// a"    2 "  int y = z;"
//   sys.h (a system header): 1 "#define S(v) v + junk"
class ReportLocations : public testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.ok());
    main_c = write("main.c",
                   "int x;\n#include <sys.h>\n#include \"a.h\"\n  S(x);\n");
    a_h = write("a.h", "// a\n  int y = z;\n");
    sys_h = write("sys.h", "#define S(v) v + junk\n");

    locmap_table_init(&t);
    locmap_add_entry(&t, LC_ENTER, 0, main_c.c_str(), 1);
    locmap_start_line(&t, 1, 80);
    locmap_start_line(&t, 2, 80);
    locmap_add_entry(&t, LC_ENTER, 1, sys_h.c_str(), 1);
    locmap_start_line(&t, 1, 80);
    sys_v = locmap_column_position(&t, 14);
    sys_junk = locmap_column_position(&t, 18);
    locmap_add_entry(&t, LC_LEAVE, 0, nullptr, 0);
    locmap_start_line(&t, 3, 80);
    locmap_add_entry(&t, LC_ENTER, 0, a_h.c_str(), 1);
    locmap_start_line(&t, 2, 80);
    a_z = locmap_column_position(&t, 11);
    a_int = locmap_column_position(&t, 3);
    locmap_add_entry(&t, LC_LEAVE, 0, nullptr, 0);
    locmap_start_line(&t, 4, 80);
    main_s = locmap_column_position(&t, 3);
    main_x = locmap_column_position(&t, 5);
    // S(x) -> x + junk
    const locmap_entry *m = locmap_open_macro_entry(&t, nullptr, main_s, 3);
    tok_x = locmap_record_macro_token(m, 0, main_x, sys_v);
    locmap_record_macro_token(m, 1, sys_v + 2, sys_v + 2);
    tok_junk = locmap_record_macro_token(m, 2, sys_junk, sys_junk);

    diag_context_init(diag_global, 0);
    out = std::tmpfile();
    kept_stream = diag_global->printer->buffer->stream;
    diag_global->printer->buffer->stream = out;
    diag_global->show_caret = true;
    diag_global->show_column = true;
    locmap_current_table = &t;
  }
  void TearDown() override {
    locmap_current_table = nullptr;
    diag_global->printer->buffer->stream = kept_stream;
    diag_context_init(diag_global, 0);
    std::fclose(out);
    locmap_table_release(&t);
  }
  std::string write(const char *name, const char *text) {
    return scratch.write(name, text);
  }
  // Everything reported so far.
  std::string output() {
    std::fflush(out);
    std::string text;
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;)
      text += static_cast<char>(c);
    return text;
  }

  zor_test::scratch_dir scratch{"linemap-report"};
  std::string main_c, a_h, sys_h;
  locmap_table t;
  loc_id sys_v, sys_junk, a_z, a_int, main_s, main_x, tok_x, tok_junk;
  std::FILE *out = nullptr;
  std::FILE *kept_stream = nullptr;
};

TEST_F(ReportLocations, CaretAndIncludeChain) {
  diag_error_at(a_z, "%qs undeclared", "z");
  EXPECT_EQ(output(), "In file included from " + main_c + ":3:0:\n" + a_h +
                          ":2:11: error: 'z' undeclared\n"
                          "   int y = z;\n"
                          "           ^\n");
  // The chain is printed once per file; the caret line once per location.
  diag_warning_at(a_int, 0, "unused %qs", "y");
  diag_warning_at(a_int, 0, "again");
  EXPECT_EQ(output().substr(output().find("^\n") + 2),
            a_h +
                ":2:3: warning: unused 'y'\n"
                "   int y = z;\n"
                "   ^\n" +
                a_h + ":2:3: warning: again\n");
  // Back in the main file: no chain.
  diag_error_at(main_x, "here");
  EXPECT_NE(output().find(main_c + ":4:5: error: here\n   S(x);\n     ^\n"),
            std::string::npos);
  EXPECT_EQ(diag_global->counts[DIAG_ERROR], 2);
  EXPECT_EQ(diag_global->counts[DIAG_WARNING], 2);
}

TEST_F(ReportLocations, WithoutColumns) {
  diag_global->show_column = false;
  diag_global->show_caret = false;
  diag_error_at(a_z, "bad");
  EXPECT_EQ(output(), "In file included from " + main_c + ":3:\n" + a_h +
                          ":2: error: bad\n");
}

TEST_F(ReportLocations, NestedIncludeChain) {
  // a.h includes b.h at its line 2.
  std::string b_h = write("b.h", "\n\n\nint w;\n");
  locmap_table_release(&t);
  locmap_table_init(&t);
  locmap_add_entry(&t, LC_ENTER, 0, main_c.c_str(), 1);
  locmap_start_line(&t, 3, 80);
  locmap_add_entry(&t, LC_ENTER, 0, a_h.c_str(), 1);
  locmap_start_line(&t, 2, 80);
  locmap_add_entry(&t, LC_ENTER, 0, b_h.c_str(), 1);
  locmap_start_line(&t, 4, 80);
  loc_id w = locmap_column_position(&t, 5);
  diag_global->show_caret = false;
  diag_error_at(w, "w");
  EXPECT_EQ(output(), "In file included from " + a_h + ":2:0,\n" +
                          "                 from " + main_c + ":3:\n" + b_h +
                          ":4:5: error: w\n");
}

TEST_F(ReportLocations, SystemHeaders) {
  // Warnings in a system header are dropped, also for a macro's token
  // spelled there; errors are not.
  diag_global->show_caret = false;
  EXPECT_FALSE(diag_warning_at(sys_junk, 0, "in sys.h"));
  EXPECT_FALSE(diag_warning_at(tok_junk, 0, "from S"));
  EXPECT_EQ(output(), "");
  EXPECT_TRUE(diag_warning_at(tok_x, 0, "argument of S"));
  EXPECT_TRUE(diag_error_at(sys_junk, "error in sys.h"));
  diag_global->warn_system_headers = true;
  EXPECT_TRUE(diag_warning_at(sys_junk, 0, "shown"));
  // The prefix of a macro's argument token points at the argument; the
  // include chain is that of the file holding the token's definition
  // (sys.h), printed once for the two reports in that file.
  EXPECT_EQ(output(), "In file included from " + main_c + ":2:0:\n" + main_c +
                          ":4:5: warning: argument of S\n" + sys_h +
                          ":1:18: error: error in sys.h\n" + sys_h +
                          ":1:18: warning: shown\n");
  EXPECT_EQ(loc_expansion_point_if_system_header(tok_junk), main_s);
  EXPECT_EQ(loc_expansion_point_if_system_header(tok_x), tok_x);
}

TEST_F(ReportLocations, MacroTokenCaret) {
  diag_global->warn_system_headers = true;
  // A token spelled in a system header is shown where the user's code
  // expanded its macro.
  diag_error_at(tok_junk, "junk");
  EXPECT_EQ(output(), "In file included from " + main_c + ":2:0:\n" + main_c +
                          ":4:3: error: junk\n"
                          "   S(x);\n"
                          "   ^\n");
  locmap_expanded x = loc_expand_expansion_point(tok_x);
  EXPECT_EQ(x.line, 4);
  EXPECT_EQ(x.column, 3);
  x = loc_expand_spelling_point(tok_x);
  EXPECT_EQ(x.column, 5);
}

// The current-table helpers without a table: the reserved locations.
TEST(Location, ExpandReservedLocations) {
  for (bool expansion_point : {false, true}) {
    locmap_expanded none = loc_expand(LOC_UNKNOWN, expansion_point);
    EXPECT_EQ(none.file, nullptr);
    EXPECT_EQ(none.line, 0);
    EXPECT_EQ(none.column, 0);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_FALSE(none.sysp);
    locmap_expanded builtin = loc_expand(LOC_BUILTIN, expansion_point);
    EXPECT_STREQ(builtin.file, "<built-in>");
    EXPECT_EQ(builtin.line, 0);
  }
  EXPECT_FALSE(loc_in_system_header(LOC_UNKNOWN));
  EXPECT_EQ(loc_expansion_point_if_system_header(LOC_BUILTIN), LOC_BUILTIN);
}

TEST(Location, StatisticsScaling) {
  locmap_stats stats{};
  stats.expanded_macros = 4;
  stats.macro_tokens = 10;
  stats.ordinary_maps_used = 10240;
  stats.ordinary_used_size = 10239;
  stats.ordinary_maps_allocated = 10485760;
  stats.ordinary_allocated_size = 10485759;
  testing::internal::CaptureStderr();
  loc_print_statistics(&stats);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Number of expanded macros:                         4\n"
                 "Average number of tokens per macro expansion:      2\n"
                 "\nLine Table allocations during the compilation process\n"
                 "Number of ordinary maps used:           10k\n"
                 "Ordinary map used size:              10239 \n"
                 "Number of ordinary maps allocated:      10M\n"
                 "Ordinary maps allocated size:        10239k\n"
                 "Number of macro maps used:               0 \n"
                 "Macro maps used size:                    0 \n"
                 "Macro maps locations size:               0 \n"
                 "Macro maps size:                         0 \n"
                 "Duplicated maps locations size:          0 \n"
                 "Total allocated maps size:           10239k\n"
                 "Total used maps size:                10239 \n"
                 "\n");
  testing::internal::CaptureStderr();
  loc_dump_statistics();
  out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.substr(0, 54),
            "Number of expanded macros:                         0\n\n");
}

} // namespace
