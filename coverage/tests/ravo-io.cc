// The notes and data file reader: tag nesting, and damaged and hostile
// files, each of which ends with a notice and status 0, never a crash, a
// hang or a huge allocation.
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

#include "coverage/ravo-io.h"
#include "coverage/tests/fixture.h"
#include "tests/support/coverage-files.h"

namespace {

// Runs the program on notes and data files that are damaged, cut short or contradictory, and
// checks its notices and that it ends with status 0. The fixture turns functions such as simple()
// into arrays of words; tests overwrite words, append raw records or cut the bytes, and run_in or
// run_on writes the result to a scratch directory and runs the program there. expect_clean_end
// looks for traces of a crash, while the notices are left to the test, which knows what damage it
// did.
TEST(Tags, nesting) {
  // The first byte is the parent's and the second the child's: 0x0141 lies under 0x01 but 0x0241
  // does not, and a third byte makes a grandchild, which does not count.
  EXPECT_TRUE(ravo_is_sub_tag(0x01000000, 0x01410000));
  EXPECT_TRUE(ravo_is_sub_tag(0x01000000, 0x01A10000));
  EXPECT_TRUE(ravo_is_sub_tag(0x01000000, 0x01B10000));
  EXPECT_FALSE(ravo_is_sub_tag(0x01000000, 0x05000000));
  EXPECT_FALSE(ravo_is_sub_tag(0x01000000, 0x01410100)); // two levels down
  EXPECT_FALSE(ravo_is_sub_tag(0x01000000, 0x02410000));
}

using fx::fake;
using fx::fall;
using fx::tree;

fx::function simple(uint32_t ident = 1, const char *name = "f") {
  return {
      ident,
      name,
      "s.c",
      1,
      4,
      {{0, {{2, tree, 3}}}, {2, {{3, 0, 2}, {1, 0, 1}}}, {3, {{1, tree, 2}}}},
      {{2, {{2}}}, {3, {{3}}}}};
}

// Runs the program on the given notes and data bytes (none: no file).
fx::result run_in(const fx::scratch &s, const std::string &notes,
                  const std::string *data,
                  std::vector<std::string> options = {}) {
  s.write("s.c", "a\nb\nc\n");
  // A source newer than its notes file brings a notice of its own, which would spoil exact
  // comparisons of standard error.
  fx::make_old(s.path("s.c"));
  s.write("s.rvno", notes);
  // One scratch may serve many runs, so a data file left by an earlier run has to go when none is
  // wanted.
  if (data != nullptr)
    s.write("s.rvda", *data);
  else
    unlink(s.path("s.rvda").c_str());
  options.push_back("s.c");
  return fx::run(s, options);
}

fx::result run_on(const std::string &notes, const std::string *data,
                  std::vector<std::string> options = {}) {
  fx::scratch s;
  return run_in(s, notes, data, options);
}

// The run ended as the program ends after damaged input: status 0 and no
// trace of a crash, a sanitizer report or an internal error.
void expect_clean_end(const fx::result &r) {
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err.find("internal compiler error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("out of memory"), std::string::npos) << r.err;
}

std::string good_data() { return fx::data({simple()}).bytes(false); }

// Word positions in the fixture's notes file of simple(): header (3),
// function record tag at 3, its length at 4, ident 5, checksums 6-7,
// name count 8, name 9, source count 10, source 11, first line 12,
// blocks tag 13, length 14.
constexpr size_t fn_length = 4, name_count = 8, name_word = 9, first_line = 12,
                 blocks_tag = 13, blocks_length = 14;

struct word_case {
  const char *name;
  size_t position;
  uint32_t value;
  const char *err; // exact stderr, or null for "any notice"
};

const word_case notes_cases[] = {
    {"bad magic", 0, 0x12345678, "s.rvno:not a ravo notes file\n"},
    {"bad version", 1, 0x3430382B, "s.rvno:version '408+', prefer '408*'\n"},
    {"function length absurd", fn_length, 0xFFFFFFFF,
     "s.rvno:no functions found\n"},
    {"name count absurd", name_count, 0x40000000,
     "s.rvno:corrupted\ns.rvno:no functions found\n"},
    {"name absent", name_count, 0,
     "s.rvno:corrupted\ns.rvno:no functions found\n"},
    {"name without its NUL", name_word, 0x41414141,
     "s.rvno:corrupted\ns.rvno:no functions found\n"},
    {"first line near 2^32", first_line, 0xFFFFFFFE,
     "s.rvno:corrupted\ns.rvno:no functions found\n"},
    {"blocks length beyond the file", blocks_length, 0xFFFFFFF0, nullptr},
    // The function kept without blocks cannot take the data file's counters.
    {"blocks length 0", blocks_length, 0,
     "s.rvno:corrupted\ns.rvda:profile mismatch for 'f'\n"},
    {"unknown tag drops the function", blocks_tag, 0x05000000, nullptr},
};

class NotesWord : public ::testing::TestWithParam<word_case> {};

TEST_P(NotesWord, ends_with_notice) {
  const word_case &c = GetParam();
  fx::words w = fx::notes({simple()});
  // The positions hold for simple() only: a function or source name of more than three characters
  // would need a second word and move all that follows.
  w[c.position] = c.value;
  std::string data = good_data();
  fx::result r = run_on(w.bytes(false), &data);
  expect_clean_end(r);
  if (c.err != nullptr)
    EXPECT_EQ(r.err, c.err);
  else
    EXPECT_NE(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(DamagedWords, NotesWord,
                         ::testing::ValuesIn(notes_cases), fx::case_name);

// Builds a notes file from raw records after one good function.
std::string notes_with(const std::vector<std::vector<uint32_t>> &records) {
  fx::words w = fx::notes({simple()});
  // The last word of the notes is the end mark, 0, and gives way to the first added tag. For
  // {tag_lines, 2, 1, 5} the file then ends in the tag, 2, 1, 5 and a new 0.
  w[w.size() - 1] = records.empty() ? 0 : records[0][0];
  bool first = true;
  for (const auto &rec : records) {
    for (size_t i = first ? 1 : 0; i < rec.size(); i++)
      w.word(rec[i]);
    first = false;
  }
  if (!records.empty())
    w.word(0);
  return w.bytes(false);
}

TEST(Damaged, records_of_length_zero_or_malformed) {
  struct {
    const char *name;
    // Tag, length in words, contents. The blocks of simple() are 0 to 3, so arcs from 4 or to 9
    // are out of range, and block 2 already has its arcs. A lines record begins with its block; a
    // 0 in it announces a file name, or the end when another 0 follows.
    std::vector<std::vector<uint32_t>> records;
    const char *err;
  } cases[] = {
      {"arcs of length 0", {{fx::tag_arcs, 0}}, "s.rvno:corrupted\n"},
      {"lines of length 0", {{fx::tag_lines, 0}}, "s.rvno:corrupted\n"},
      {"arcs from a block beyond the count",
       {{fx::tag_arcs, 3, 4, 1, 0}},
       "s.rvno:corrupted\n"},
      {"arcs to a block beyond the count",
       {{fx::tag_arcs, 3, 1, 9, 0}},
       "s.rvno:corrupted\n"},
      {"second arcs record for one block",
       {{fx::tag_arcs, 3, 2, 1, 0}},
       "s.rvno:corrupted\n"},
      {"lines without their end mark",
       {{fx::tag_lines, 2, 1, 5}},
       "s.rvno:corrupted\n"},
      {"lines naming a file without its NUL",
       {{fx::tag_lines, 5, 1, 0, 1, 0x41414141, 0}},
       "s.rvno:corrupted\n"},
      {"line number near 2^32",
       {{fx::tag_lines, 4, 1, 0xFFFFFFFF, 0, 0}},
       "s.rvno:corrupted\n"},
      {"second blocks record",
       {{fx::tag_blocks, 1, 0}},
       "s.rvno:already seen blocks for 'f'\n"},
      {"sub-tag keeps the function",
       {{0x01B10000, 1, 0}, {fx::tag_blocks, 1, 0}},
       "s.rvno:already seen blocks for 'f'\n"},
      {"record beyond the end of the file",
       {{fx::tag_lines, 0x7FFFFFFF, 1}},
       ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = good_data();
    fx::result r = run_on(notes_with(c.records), &data);
    expect_clean_end(r);
    // An unknown tag one level below the function's keeps f current, so the blocks record after
    // 0x01B10000 is still charged to f. A record said to run past the end of the file brings no
    // notice.
    EXPECT_EQ(r.err, c.err);
    // The function read before the damage is still reported.
    EXPECT_NE(r.out.find("File 's.c'\nLines executed:100.00% of 2\n"),
              std::string::npos)
        << r.out;
  }
}

TEST(Damaged, every_truncation_of_both_files) {
  std::vector<fx::function> fns = {simple(1, "f"), simple(2, "g")};
  std::string notes = fx::notes(fns).bytes(true);
  std::string data = fx::data(fns).bytes(true);
  fx::scratch s;
  for (size_t cut = 0; cut <= notes.size(); cut += 4)
    expect_clean_end(run_in(s, notes.substr(0, cut), &data));
  for (size_t cut = 0; cut <= data.size(); cut += 4) {
    std::string part = data.substr(0, cut);
    expect_clean_end(run_in(s, notes, &part));
  }
  // A cut inside a word is no harder.
  std::string odd = notes.substr(0, notes.size() - 3);
  expect_clean_end(run_on(odd, &data));
}

TEST(Damaged, random_words_never_crash) {
  std::vector<fx::function> fns = {simple(1, "f"), simple(2, "g")};
  fx::words notes = fx::notes(fns);
  fx::words data = fx::data(fns);
  std::mt19937 random(12345);
  // Small numbers, the ends of the signed and unsigned ranges, and numbers shaped like tags are
  // more likely than random ones to pass as a length, count or tag.
  const uint32_t values[] = {0,          1,          2,          3,
                             0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x01000000,
                             0x01430000, 0x01450000, 0x01A10000};
  fx::scratch s;
  for (int round = 0; round < 40; round++) {
    fx::words n = notes, d = data;
    for (int k = 0; k < 3; k++) {
      fx::words &target = (random() & 1) ? n : d;
      // Magic, version and stamp stay as they are: a change there would have the file turned down
      // and its records never tried.
      size_t at = 3 + random() % (target.size() - 3);
      target[at] = (random() & 1) ? values[random() % std::size(values)]
                                  : static_cast<uint32_t>(random());
    }
    std::string db = d.bytes(false);
    expect_clean_end(run_in(s, n.bytes(false), &db, {"-a", "-b", "-f"}));
  }
}

TEST(Damaged, fifo_or_directory_in_place_of_a_file) {
  fx::scratch s;
  s.write("s.c", "a\n");
  // Opening a FIFO for reading waits for a writer unless O_NONBLOCK is given, so a plain open
  // would hang here.
  ASSERT_EQ(mkfifo(s.path("s.rvno").c_str(), 0600), 0);
  fx::result r = fx::run(s, {"s.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "s.rvno:cannot open notes file\n");

  s.write("t.rvno", fx::notes({simple()}).bytes(false));
  ASSERT_EQ(mkfifo(s.path("t.rvda").c_str(), 0600), 0);
  r = fx::run(s, {"t.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "t.rvda:cannot open data file, assuming not executed\n");

  // On Linux a directory can be opened for reading and fails only at the read, yet the notice must
  // be that of a file that cannot be opened.
  mkdir(s.path("u.rvno").c_str(), 0700);
  r = fx::run(s, {"u.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "u.rvno:cannot open notes file\n");
}

TEST(DataFile, damaged_and_mismatched) {
  struct {
    const char *name;
    size_t position; // word to change in the data file
    uint32_t value;
    const char *err;
  } cases[] = {
      {"bad magic", 0, 0x61646160, "s.rvda:not a ravo data file\n"},
      {"bad version", 1, 0x3430382B,
       "s.rvda:version '408+', prefer version '408*'\n"},
      {"stamp mismatch", 2, 8, "s.rvda:stamp mismatch with notes file\n"},
      // The summary's bitmap lies at words 14-21; word 21 bit 28 flags
      // bucket 252, beyond the table.
      {"histogram bucket beyond the table", 21, 1u << 28, "s.rvda:corrupted\n"},
      // The function record follows the summary: tag 27, length, ident.
      {"unknown function", 29, 99, "s.rvda:unknown function '99'\n"},
      {"checksum mismatch", 30, 5, "s.rvda:profile mismatch for 'f'\n"},
      {"counter length mismatch", 33, 2, "s.rvda:profile mismatch for 'f'\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    fx::words d = fx::data({simple()});
    // In the histogram case, bit 28 of word 21 is bucket (21 - 14) * 32 + 28 = 252. Word 33 is the
    // length of f's counters: two of 64 bits make 4 words, so 2 disagrees with the notes.
    d[c.position] = c.value;
    std::string db = d.bytes(false);
    fx::result r = run_on(fx::notes({simple()}).bytes(false), &db);
    expect_clean_end(r);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(DataFile, repeated_counters_add_and_long_function_records_are_skipped) {
  fx::words d = fx::data({simple()});
  // This tag replaces the end mark. A function record normally has 3 words, ident and two
  // checksums; the one of length 5 is passed over, and f stays the function the next counters
  // belong to.
  d[d.size() - 1] = fx::tag_function; // a function record of length 5
  d.word(5);
  for (int i = 0; i < 5; i++)
    d.word(0);
  size_t r = d.begin(fx::tag_counters); // still for f: adds 2 and 1 again
  d.u64(2);
  d.u64(1);
  d.end(r);
  d.word(0);
  fx::scratch s;
  s.write("s.c", "a\nb\nc\n");
  fx::make_old(s.path("s.c"));
  s.write("s.rvno", fx::notes({simple()}).bytes(false));
  s.write("s.rvda", d.bytes(false));
  fx::result res = fx::run(s, {"s.c"});
  EXPECT_EQ(res.err, "");
  EXPECT_NE(s.read("s.c.ravo").find("        6:    2:b\n        4:    3:c\n"),
            std::string::npos)
      << s.read("s.c.ravo");
}

TEST(DataFile, counters_beyond_signed_range_wrap_without_fault) {
  fx::function f = simple();
  // Both counters leave block 2, so its count is their sum, 2 * (2^63 - 1) = 2^64 - 2, which wraps
  // to -2 as a signed 64-bit number. A sanitizer build would report signed overflow as "runtime
  // error", which expect_clean_end looks for; the printed counts are not checked.
  f.arcs[1].arcs[0].count = 0x7FFFFFFFFFFFFFFFull;
  f.arcs[1].arcs[1].count = 0x7FFFFFFFFFFFFFFFull;
  std::string data = fx::data({f}).bytes(false);
  fx::result r =
      run_on(fx::notes({f}).bytes(false), &data, {"-a", "-b", "-f", "-u"});
  expect_clean_end(r);
  EXPECT_EQ(r.err, "");
}

TEST(Graphs, shape_and_solving_notices) {
  struct {
    const char *name;
    // With one block there is no exit block 1. An arc marked tree has no counter, so when it is
    // the only arc nothing gives its count. In the last case 2->0 enters the entry and 1->2 leaves
    // the exit, yet no notice calls the graph unsolvable.
    fx::function fn;
    const char *err;
  } cases[] = {
      {"single block",
       {1, "f", "s.c", 1, 1, {}, {}},
       "s.rvno:'f' lacks entry and/or exit blocks\n"},
      {"tree arc only",
       {1, "f", "s.c", 1, 2, {{0, {{1, tree, 0}}}}, {}},
       "s.rvno:graph is unsolvable for 'f'\ns.rvno:no lines for 'f'\n"},
      {"arcs to entry and from exit",
       {1,
        "f",
        "s.c",
        1,
        3,
        {{0, {{2, 0, 1}}}, {2, {{0, 0, 0}, {1, 0, 1}}}, {1, {{2, 0, 0}}}},
        {{2, {{2}}}}},
       "s.rvno:'f' has arcs to entry block\n"
       "s.rvno:'f' has arcs from exit block\n"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = fx::data({c.fn}).bytes(false);
    fx::result r = run_on(fx::notes({c.fn}).bytes(false), &data, {"-a", "-b"});
    expect_clean_end(r);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Graphs, unsolvable_function_still_listed_with_zero_counts) {
  fx::function f = {1, "f", "s.c", 1, 2, {{0, {{1, tree, 0}}}}, {{0, {{2}}}}};
  std::string data = fx::data({f}).bytes(false);
  fx::result r = run_on(fx::notes({f}).bytes(false), &data, {"-b"});
  EXPECT_EQ(r.out, "File 's.c'\nLines executed:0.00% of 1\nNo branches\n"
                   "No calls\nCreating 's.c.ravo'\n\n");
}

} // namespace
