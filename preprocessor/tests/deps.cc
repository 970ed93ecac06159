// Dependency lists: prefix stripping, make quoting, the rule writer with its
// wrapping, phony rules, the saved form and its restore over damaged
// streams, and a comparison with clang's make rules.
#include "preprocessor/deps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/files.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

namespace {

// Owns one set of lists for a scope, so a test that leaves early through ASSERT or GTEST_SKIP
// still releases it. Use it by name and never copy it: two copies would release the same pointer.
struct lists_holder {
  prep_dep_lists *lists = prep_deps_new();
  ~lists_holder() { prep_deps_release(lists); }
};

// Runs WRITE on a memory stream and answers what it wrote.
template <class F> std::string captured(F write) {
  char *data = nullptr;
  std::size_t size = 0;
  std::FILE *stream = open_memstream(&data, &size);
  write(stream);
  // open_memstream settles data and size only when the stream is flushed or closed, so the close
  // must come before either is read. The buffer then belongs to the caller, hence the free below.
  std::fclose(stream);
  // Built from the size and not from a terminator, since the saved form holds zero bytes.
  std::string text(data, size);
  std::free(data);
  return text;
}

// The make rule as text. LIMIT is the wrap column, and 0 keeps the rule on one line.
std::string rule(const prep_dep_lists *lists, std::uint32_t limit) {
  return captured([&](std::FILE *s) { prep_deps_write_rule(lists, s, limit); });
}

// The saved form as bytes. A failed write is recorded as a test failure, but the bytes are still
// returned.
std::string saved(const prep_dep_lists *lists) {
  return captured(
      [&](std::FILE *s) { EXPECT_EQ(prep_deps_write_binary(lists, s), 0); });
}

// Restores BYTES into LISTS; the result of the read.
int restore(prep_dep_lists *lists, const std::string &bytes,
            const char *own_name) {
  // fmemopen rejects a zero size; an empty stream is an empty file.
  std::string copy = bytes.empty() ? std::string(1, '\0') : bytes;
  // The stream reads straight out of copy, which therefore has to live until the fclose.
  std::FILE *stream = fmemopen(copy.data(), copy.size(), "rb");
  // For empty input the stream holds one filler byte; reading it here leaves the reader at the end
  // of the stream from its first read.
  if (bytes.empty()) {
    std::fgetc(stream);
  }
  // OWN_NAME decides what is added: an entry equal to it is left out, and with a null name the
  // entries are read but none is added.
  int result = prep_deps_read_binary(lists, stream, own_name);
  std::fclose(stream);
  return result;
}

// Copies the entries into strings, so that comparisons go by text and not by pointer.
std::vector<std::string> deps_of(const prep_dep_lists *lists) {
  return std::vector<std::string>(lists->deps, lists->deps + lists->dep_count);
}

// PATH is pushed as a dependency; QUOTED is the form it must have in the rule.
struct quote_case {
  std::string name;
  std::string path;
  std::string quoted;
};

class Quoting : public testing::TestWithParam<quote_case> {};

// No target is pushed, so the rule begins with its bare colon, and the limit of 0 keeps wrapping
// out of the comparison.
TEST_P(Quoting, DependencyIsWrittenQuotedForMake) {
  lists_holder h;
  prep_deps_push_dependency(h.lists, GetParam().path.c_str());
  EXPECT_EQ(rule(h.lists, 0), ": " + GetParam().quoted + "\n");
}

// Backslashes are doubled only in a run that ends at a blank, and the blank then gets one of its
// own: two backslashes and a space become 2 * 2 + 1 = 5 backslashes and the space. A dollar is
// doubled and a hash gets a backslash.
const quote_case quote_cases[] = {
    {"plain", "a.h", "a.h"},
    {"space dollar hash", "a b$c#d", "a\\ b$$c\\#d"},
    {"tab", "a\tb", "a\\\tb"},
    {"backslash before space doubled", "a\\ b", "a\\\\\\ b"},
    {"two backslashes before space", "a\\\\ b", "a\\\\\\\\\\ b"},
    {"backslash elsewhere kept", "a\\b", "a\\b"},
    {"colon and percent kept", "c:%x", "c:%x"},
    {"double dollar", "$$", "$$$$"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Quoting, testing::ValuesIn(quote_cases),
                         zor_test::case_name);

// SEARCH_PATHS is a colon-separated list of prefixes; STORED is what must remain of PATH in the
// lists.
struct strip_case {
  std::string name;
  std::string search_paths;
  std::string path;
  std::string stored;
};

class Stripping : public testing::TestWithParam<strip_case> {};

// Pushes the same path as a dependency and as an unquoted target, because both have to be stripped
// alike. The prefixes go in first, since stripping happens as a path is pushed. No path here has a
// character that quoting would change.
TEST_P(Stripping, PrefixesAndDotSlashesAreDropped) {
  lists_holder h;
  prep_deps_push_search_paths(h.lists, GetParam().search_paths.c_str());
  prep_deps_push_dependency(h.lists, GetParam().path.c_str());
  prep_deps_push_target(h.lists, GetParam().path.c_str(), false);
  ASSERT_EQ(h.lists->dep_count, 1u);
  EXPECT_EQ(h.lists->deps[0], GetParam().stored);
  EXPECT_EQ(h.lists->targets[0], GetParam().stored);
}

// A prefix counts only when a slash follows it, so "inc" leaves "include/a.h" and a bare "inc"
// alone. The first match ends the search: "inc:inc/sub" turns "inc/sub/a.h" into "sub/a.h", not
// "a.h". An empty prefix matches before the leading slash of "/usr/a.h". "inc/../a.h" stays whole,
// since "../a.h" would name another place.
const strip_case strip_cases[] = {
    {"prefix stripped", "inc", "inc/a.h", "a.h"},
    {"dot dot kept", "inc", "inc/../a.h", "inc/../a.h"},
    {"longer directory kept", "inc", "include/a.h", "include/a.h"},
    {"no slash after prefix", "inc", "inc", "inc"},
    {"first matching prefix only", "inc:inc/sub", "inc/sub/a.h", "sub/a.h"},
    {"later prefix", "other:inc", "inc/a.h", "a.h"},
    {"empty prefix strips root", ":x", "/usr/a.h", "usr/a.h"},
    {"no prefixes", "", "/usr/a.h", "/usr/a.h"},
    {"dot slash", "", "./a.h", "a.h"},
    {"dot slashes repeated", "", ".//.///a.h", "a.h"},
    {"dot dot slash kept", "", "../a.h", "../a.h"},
    {"prefix then dot slash", "inc", "inc/./a.h", "a.h"},
    // A relative path never becomes absolute.
    {"relative stays relative", "inc", "inc//a.h", "a.h"},
    {"absolute keeps its root", "/usr", "/usr//a.h", "/a.h"},
    {"hidden file kept", "", ".a.h", ".a.h"},
};
INSTANTIATE_TEST_SUITE_P(Cases, Stripping, testing::ValuesIn(strip_cases),
                         zor_test::case_name);

// ELEMENTS are the prefixes expected from TEXT, in order, empty ones included.
struct search_path_case {
  std::string name;
  std::string text;
  std::vector<std::string> elements;
};

class SearchPaths : public testing::TestWithParam<search_path_case> {};

// Checks the strings and, entry by entry, the separate array of lengths, which has to stay in step
// with them.
TEST_P(SearchPaths, SplitAtColons) {
  lists_holder h;
  prep_deps_push_search_paths(h.lists, GetParam().text.c_str());
  std::vector<std::string> got(h.lists->vpaths,
                               h.lists->vpaths + h.lists->vpath_count);
  EXPECT_EQ(got, GetParam().elements);
  for (std::uint32_t i = 0; i < h.lists->vpath_count; ++i) {
    EXPECT_EQ(h.lists->vpath_lengths[i], std::strlen(h.lists->vpaths[i]));
  }
}

// An empty element is kept when a colon ends it and dropped when the text ends there: "a::b" gives
// three elements, "a:" only one, and ":" a single empty one.
const search_path_case search_path_cases[] = {
    {"empty", "", {}},
    {"one", "a", {"a"}},
    {"two", "a:bc", {"a", "bc"}},
    {"leading colon", ":a", {"", "a"}},
    {"double colon", "a::b", {"a", "", "b"}},
    {"trailing colon", "a:", {"a"}},
    {"only colon", ":", {""}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SearchPaths,
                         testing::ValuesIn(search_path_cases),
                         zor_test::case_name);

// A hundred elements, to make the strings and their lengths grow together. The last entry is
// checked for its text, its length and its use: "d99/x.h" passes over "d9", which is followed by a
// digit and not a slash, and is stripped by "d99".
TEST(SearchPaths, ManyElementsGrowBothArrays) {
  lists_holder h;
  std::string text;
  for (int i = 0; i < 100; ++i) {
    text += (i ? ":d" : "d") + std::to_string(i);
  }
  prep_deps_push_search_paths(h.lists, text.c_str());
  ASSERT_EQ(h.lists->vpath_count, 100u);
  EXPECT_STREQ(h.lists->vpaths[99], "d99");
  EXPECT_EQ(h.lists->vpath_lengths[99], 3u);
  prep_deps_push_dependency(h.lists, "d99/x.h");
  EXPECT_STREQ(h.lists->deps[0], "x.h");
}

// TARGET is the stored text, already quoted for make.
struct target_case {
  std::string name;
  std::string main_file;
  std::string target;
};

class DefaultTarget : public testing::TestWithParam<target_case> {};

// The default target is quoted as it is stored, without a flag to ask for it, so the comparison is
// with the list entry and not with a written rule.
TEST_P(DefaultTarget, NamedAfterTheMainFile) {
  lists_holder h;
  prep_deps_push_default_target(h.lists, GetParam().main_file.c_str());
  ASSERT_EQ(h.lists->target_count, 1u);
  EXPECT_EQ(h.lists->targets[0], GetParam().target);
}

// The directory goes first and the last dot is looked for only in what is left, so "d.d/x" gives
// "x.o". An empty name gives "-", but "dir/", which is empty only after its directory is dropped,
// gives ".o".
const target_case target_cases[] = {
    {"directory dropped", "dir/x.c", "x.o"},
    {"no dot", "x", "x.o"},
    {"empty name", "", "-"},
    {"last dot replaced", "a.b.c", "a.b.o"},
    {"dot in directory only", "d.d/x", "x.o"},
    {"quoted", "dir/a b$.c", "a\\ b$$.o"},
    {"trailing slash", "dir/", ".o"},
};
INSTANTIATE_TEST_SUITE_P(Cases, DefaultTarget, testing::ValuesIn(target_cases),
                         zor_test::case_name);

// The default yields to any target already there, so explicit targets must be pushed before it.
TEST(DefaultTarget, OnlyWhenNoTargetExists) {
  lists_holder h;
  prep_deps_push_target(h.lists, "mine", true);
  prep_deps_push_default_target(h.lists, "x.c");
  ASSERT_EQ(h.lists->target_count, 1u);
  EXPECT_STREQ(h.lists->targets[0], "mine");
}

// The flag belongs to each target, not to the list: the same name is written once quoted and once
// as given. Targets are parted by a space, and the colon follows the last one directly.
TEST(Targets, QuotedOnlyWhenAsked) {
  lists_holder h;
  prep_deps_push_target(h.lists, "a b$", true);
  prep_deps_push_target(h.lists, "a b$", false);
  EXPECT_EQ(rule(h.lists, 0), "a\\ b$$ a b$:\n");
}

// Even with empty lists a colon and a newline are written, so callers that want no output must not
// call the writer.
TEST(Rule, NoTargetsAndNoDependencies) {
  lists_holder h;
  EXPECT_EQ(rule(h.lists, 72), ":\n");
}

TEST(Rule, WrapsAtTheLimit) {
  lists_holder h;
  prep_deps_push_target(h.lists, "x.o", false);
  // "x.o:" is 4 columns; each dependency of 9 bytes adds 10.
  for (int i = 0; i < 9; ++i) {
    prep_deps_push_dependency(h.lists,
                              ("dep" + std::to_string(i) + "xx.h").c_str());
  }
  // After "x.o:" the names of 8 bytes bring the column to 13, 22 and 31; a fourth would end at 31
  // + 8 = 39, past 34, so the line breaks. A continuation line goes 9, 18, 27, and 27 + 8 = 35
  // breaks it again.
  EXPECT_EQ(rule(h.lists, 34), "x.o: dep0xx.h dep1xx.h dep2xx.h \\\n"
                               " dep3xx.h dep4xx.h dep5xx.h \\\n"
                               " dep6xx.h dep7xx.h dep8xx.h\n");
  // Limits below 34 count as 34; 0 never wraps.
  EXPECT_EQ(rule(h.lists, 1), rule(h.lists, 34));
  EXPECT_EQ(rule(h.lists, 33), rule(h.lists, 34));
  EXPECT_EQ(rule(h.lists, 0),
            "x.o: dep0xx.h dep1xx.h dep2xx.h dep3xx.h dep4xx.h dep5xx.h "
            "dep6xx.h dep7xx.h dep8xx.h\n");
}

// The comparison with the limit leaves out the separating space: 2 + 32 = 34 is not past 34, so
// the name stays, although the line is then 35 bytes wide before its " \". The next name no longer
// fits.
TEST(Rule, ExactlyAtTheLimitStaysOnTheLine) {
  lists_holder h;
  prep_deps_push_target(h.lists, "t", false);
  // "t:" is 2 columns; the dependency's bytes reach column 34 exactly.
  prep_deps_push_dependency(h.lists, std::string(32, 'a').c_str());
  prep_deps_push_dependency(h.lists, "b");
  EXPECT_EQ(rule(h.lists, 34), "t: " + std::string(32, 'a') + " \\\n b\n");
}

// Targets break by the same column count as dependencies, and the colon stays attached to the last
// target.
TEST(Rule, TargetsWrapToo) {
  // Columns 15, 31, then 46 breaks (the new line holds 16), then 32.
  lists_holder h;
  for (int i = 0; i < 4; ++i) {
    prep_deps_push_target(h.lists, std::string(15, char('a' + i)).c_str(),
                          false);
  }
  EXPECT_EQ(rule(h.lists, 34),
            std::string(15, 'a') + " " + std::string(15, 'b') + " \\\n " +
                std::string(15, 'c') + " " + std::string(15, 'd') + ":\n");
}

// Names of 18 and 19 bytes put three on a line: after "main.o:" the column goes 7, 26, 45, 64, and
// a fourth name would end at 82. The checks look only at the shape of the lines, not at each name.
TEST(Rule, LongListAtSeventyTwo) {
  lists_holder h;
  prep_deps_push_default_target(h.lists, "main.c");
  for (int i = 0; i < 60; ++i) {
    prep_deps_push_dependency(
        h.lists, ("include/header-" + std::to_string(i) + ".h").c_str());
  }
  std::vector<std::string> lines = zor_test::lines_of(rule(h.lists, 72));
  ASSERT_GT(lines.size(), 2u);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(lines[0].rfind("main.o: ", 0), 0u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(lines[i].rfind(" include/", 0), 0u) << lines[i];
    }
    if (i + 1 < lines.size()) {
      // Must be an ASSERT: with fewer than two bytes the size() - 2 below would wrap around.
      ASSERT_GE(lines[i].size(), 2u);
      EXPECT_EQ(lines[i].substr(lines[i].size() - 2), " \\");
      // The two extra bytes are the closing " \", which the writer does not count towards the
      // limit.
      EXPECT_LE(lines[i].size(), 72u + 2) << lines[i];
    }
  }
}

// The first dependency is taken to be the main file, whatever its name, so the order of pushing
// matters here. Each phony rule is preceded by a blank line, and an empty list writes nothing.
TEST(Phony, EveryDependencyButTheFirst) {
  lists_holder h;
  prep_deps_push_dependency(h.lists, "x.c");
  prep_deps_push_dependency(h.lists, "a.h");
  EXPECT_EQ(captured([&](std::FILE *s) { prep_deps_write_phony(h.lists, s); }),
            "\na.h:\n");
  lists_holder empty;
  EXPECT_EQ(
      captured([&](std::FILE *s) { prep_deps_write_phony(empty.lists, s); }),
      "");
}

// The saved form is a 4-byte count, then for each entry an 8-byte length and its bytes without a
// terminator. The entries are saved as stored, already quoted, and restoring must not quote them
// again.
TEST(Saved, RoundTripKeepsQuotedText) {
  lists_holder h;
  prep_deps_push_dependency(h.lists, "x.c");
  prep_deps_push_dependency(h.lists, "a b.h");
  prep_deps_push_dependency(h.lists, "$#.h");
  const std::string bytes = saved(h.lists);
  std::uint32_t count;
  std::memcpy(&count, bytes.data(), 4);
  EXPECT_EQ(count, 3u);
  // "a b.h" and "$#.h" are 6 bytes each once quoted, so the total is 4 + 24 + 3 + 6 + 6 = 43.
  EXPECT_EQ(bytes.size(), 4u + 3 * 8 + 3 + 6 + 6);

  lists_holder back;
  // The first entry equals the own name and so is not added back; the other two are.
  ASSERT_EQ(restore(back.lists, bytes, "x.c"), 0);
  EXPECT_EQ(deps_of(back.lists),
            (std::vector<std::string>{"a\\ b.h", "$$\\#.h"}));

  lists_holder none;
  // With a null name the whole stream is still read and found good, but the lists stay empty.
  ASSERT_EQ(restore(none.lists, bytes, nullptr), 0);
  EXPECT_EQ(none.lists->dep_count, 0u);
}

// One entry of 200000 bytes, so that the reader has to make room for it. The name "other" matches
// no entry, so the entry is added.
TEST(Saved, LongEntryGrowsTheBuffer) {
  lists_holder h;
  const std::string long_name(200000, 'n');
  prep_deps_push_dependency(h.lists, long_name.c_str());
  lists_holder back;
  ASSERT_EQ(restore(back.lists, saved(h.lists), "other"), 0);
  EXPECT_EQ(deps_of(back.lists), std::vector<std::string>{long_name});
}

// Cuts the 29 saved bytes at each length from 0 to 28. A cut at 15 falls exactly between the two
// entries and must fail too, because the count still promises a second one.
TEST(Saved, EveryTruncationFails) {
  lists_holder h;
  prep_deps_push_dependency(h.lists, "x.c");
  prep_deps_push_dependency(h.lists, "a b.h");
  const std::string bytes = saved(h.lists);
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    lists_holder back;
    EXPECT_EQ(restore(back.lists, bytes.substr(0, n), "own"), -1) << n;
  }
}

// The count and the first entry's length, in the same widths and native byte order as the
// writer's. The caller appends the entry's bytes.
std::string header(std::uint32_t count, std::uint64_t length) {
  std::string bytes(12, '\0');
  std::memcpy(bytes.data(), &count, 4);
  std::memcpy(bytes.data() + 4, &length, 8);
  return bytes;
}

// Only three bytes follow each header, so none of the lengths can be met. The largest ones also
// test size arithmetic: adding 128 to UINT64_MAX - 127 wraps to 0, while UINT64_MAX - 128 just
// fits. The read has to fail without adding an entry.
TEST(Saved, AbsurdCountsAndLengthsFail) {
  const std::uint64_t lengths[] = {UINT64_MAX,
                                   UINT64_MAX - 127,
                                   UINT64_MAX - 128,
                                   std::uint64_t{1} << 62,
                                   std::uint64_t{1} << 40,
                                   1000000};
  for (std::uint64_t length : lengths) {
    lists_holder back;
    EXPECT_EQ(restore(back.lists, header(1, length) + "abc", "own"), -1)
        << length;
    EXPECT_EQ(back.lists->dep_count, 0u);
  }
  lists_holder back;
  // The first entry, "a", is complete here; the failure has to come from the end of the stream
  // being reached before the promised count.
  EXPECT_EQ(restore(back.lists, header(UINT32_MAX, 1) + "a", "own"), -1);
}

// On Linux each write to /dev/full fails for lack of space; where the device cannot be opened the
// test is skipped.
TEST(Saved, FailedWriteIsReported) {
  lists_holder h;
  prep_deps_push_dependency(h.lists, "x.c");
  std::FILE *stream = std::fopen("/dev/full", "wb");
  if (!stream) {
    GTEST_SKIP() << "no /dev/full";
  }
  // Without a buffer the failure shows inside the writer's own calls. With one, so few bytes could
  // wait until fclose, after the result was returned. setvbuf has to come before any other use of
  // the stream.
  std::setvbuf(stream, nullptr, _IONBF, 0);
  EXPECT_EQ(prep_deps_write_binary(h.lists, stream), -1);
  std::fclose(stream);
}

// The rule for a main file and the headers it includes, against clang's
// -M -MQ -MP output for the same unit.  Expected differences, removed
// before the comparison: clang starts continuation lines with two spaces
// where we use one, and breaks at its own column budget; so wrapped lines
// are joined on both sides.  Everything else (quoting, target quoting,
// order, phony rules) must agree byte for byte.
std::string unwrapped(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Near the end compare looks at fewer than three characters, which then cannot match, so no
    // bounds check is needed.
    if (text.compare(i, 3, " \\\n") == 0) {
      i += 3;
      while (i < text.size() && text[i] == ' ') {
        ++i;
      }
      out += ' ';
      // The inner loop stopped on the first character after the blanks, and the outer ++i would
      // skip it. So "a", a break, two spaces and "b" become "a b".
      --i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// TARGET is given unquoted; HEADERS are created empty and included in this order.
struct clang_case {
  std::string name;
  std::string target;
  std::vector<std::string> headers;
};

class ClangRules : public testing::TestWithParam<clang_case> {};

// Builds the lists by hand, without the reader, so that only the two writers are compared. The
// target is pushed with quoting, as -MQ asks of clang, and the main file goes first, as clang
// lists it.
TEST_P(ClangRules, SameRuleAsClang) {
  const std::string clang = zor_test::clang_cpp();
  if (clang.empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  zor_test::scratch_dir dir("deps");
  ASSERT_TRUE(dir.ok());
  std::string main_text;
  lists_holder h;
  prep_deps_push_target(h.lists, GetParam().target.c_str(), true);
  prep_deps_push_dependency(h.lists, "m.c");
  // One loop creates each header, includes it and pushes it, which keeps our order the same as the
  // order clang meets them in.
  for (const std::string &name : GetParam().headers) {
    dir.write(name, "\n");
    main_text += "#include \"" + name + "\"\n";
    prep_deps_push_dependency(h.lists, name.c_str());
  }
  dir.write("m.c", main_text);
  zor_test::run_options options;
  options.cwd = dir.dir();
  zor_test::run_result r = zor_test::run_program(
      clang, {"-M", "-MQ", GetParam().target, "-MP", "m.c"}, options);
  ASSERT_EQ(r.code(), 0) << r.err;
  // The phony rules follow the main rule, as they do in clang's output under -MP.
  const std::string ours = rule(h.lists, 72) + captured([&](std::FILE *s) {
                             prep_deps_write_phony(h.lists, s);
                           });
  EXPECT_EQ(unwrapped(ours), unwrapped(r.out));
}

// Between them these cases cover quoting in targets and dependencies, and a list long enough to
// break.
const clang_case clang_cases[] = {
    {"one header", "m.o", {"a.h"}},
    {"quoted names",
     "a b$c.o",
     {"sp ace.h", "dol$lar.h", "ha#sh.h", "inc/x.h"}},
    {"many headers wrap",
     "m.o",
     {"inc/first-rather-long-header-name.h", "inc/second-rather-long-name.h",
      "third.h", "inc/sub/fourth-header-with-a-long-name.h", "fifth.h",
      "sixth-header.h"}},
    {"target with hash", "t#1.o", {"a.h"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ClangRules, testing::ValuesIn(clang_cases),
                         zor_test::case_name);

// Whole units: the reader finds, reads and lists the headers of a tree
// (quoted and angled, nested, include-next, guarded and repeated, system
// directories, missing headers) and writes its rule at the wind-up; clang
// does the same with -M/-MM, -MG and -MP from the same working directory.
struct unit_case {
  // One source tree with its search directories, from which both the clang arguments and our
  // search chain are made.
  std::string name;
  std::vector<std::pair<std::string, std::string>> files; // path, text
  std::string main;
  std::vector<std::string> quote_dirs;  // -iquote
  std::vector<std::string> user_dirs;   // -I
  std::vector<std::string> system_dirs; // -isystem
  unsigned mode;                        // 2 -M, 1 -MM
  bool missing_ok;                      // -MG
  bool phony;                           // -MP
};

class ClangUnitRules : public testing::TestWithParam<unit_case> {};

// Clang runs first over the scratch tree, then our reader runs over the same tree with equal
// settings. No expected text is written down: clang's output, unwrapped, is the expectation.
TEST_P(ClangUnitRules, SameRuleAsClang) {
  const unit_case &c = GetParam();
  const std::string clang = zor_test::clang_cpp();
  if (clang.empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  zor_test::scratch_dir dir("deps-unit");
  ASSERT_TRUE(dir.ok());
  for (const auto &[path, text] : c.files) {
    dir.write(path, text);
  }
  dir.write("m.c", c.main);
  std::vector<std::string> args = {c.mode == 2 ? "-M" : "-MM", "-nostdinc"};
  if (c.missing_ok) {
    args.push_back("-MG");
  }
  if (c.phony) {
    args.push_back("-MP");
  }
  // Our chain: quote directories, then user, then system ones; the
  // bracket chain starts at the first user or system directory.
  std::vector<std::string> names;
  std::vector<std::uint8_t> levels;
  // One pass fills the arguments and the chain's names and levels, so both sides search in the
  // same order. The level is 1 for a system directory and 0 for the others.
  for (const auto *list : {&c.quote_dirs, &c.user_dirs, &c.system_dirs}) {
    const char *flag = list == &c.quote_dirs  ? "-iquote"
                       : list == &c.user_dirs ? "-I"
                                              : "-isystem";
    for (const std::string &d : *list) {
      args.push_back(flag);
      args.push_back(d);
      names.push_back(d);
      levels.push_back(list == &c.system_dirs);
    }
  }
  args.push_back("m.c");
  zor_test::run_options options;
  options.cwd = dir.dir();
  zor_test::run_result r = zor_test::run_program(clang, args, options);
  ASSERT_EQ(r.code(), 0) << r.err;

  // Sized in full before it is filled, because the entries point at one another and into names;
  // neither vector may grow from here on.
  std::vector<prep_search_dir> chain(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    chain[i] = {i + 1 < names.size() ? &chain[i + 1] : nullptr,
                names[i].c_str(),
                0,
                levels[i],
                nullptr,
                nullptr};
  }
  // Needed before the main file is opened: "m.c" and the search directories are relative names,
  // and clang was run from this directory too.
  zor_test::current_dir in_dir(dir.dir());
  ASSERT_TRUE(in_dir.ok());
  prep_test::reader_fixture f;
  prep_instance *reader = f.create(PREP_LANG_GNUC99, [&](prep_settings &s) {
    s.dep_mode = c.mode;
    s.dep_missing_ok = c.missing_ok;
    s.dep_phony = c.phony;
  });
  prep_search_dir *first = chain.empty() ? nullptr : &chain[0];
  // The quote directories come first, so their number is the index of the first bracket directory:
  // with "q" and "inc" it is entry 1. With quote directories alone that index would lie past the
  // end, and entry 0 is used instead.
  prep_search_dir *bracket =
      chain.empty()
          ? nullptr
          : &chain[c.quote_dirs.size() < chain.size() ? c.quote_dirs.size()
                                                      : 0];
  prep_set_include_chains(reader, first, bracket, false);
  ASSERT_NE(prep_open_main_file(reader, "m.c"), nullptr);
  // Headers are found only as the tokens are read, so the whole unit has to be lexed before the
  // wind-up writes the rule.
  f.lex_all();
  EXPECT_EQ(f.messages(), "");
  const std::string ours =
      captured([&](std::FILE *s) { prep_wind_up(reader, s); });
  EXPECT_EQ(unwrapped(ours), unwrapped(r.out));
}

// "user_only_skips_system" is the densest case: in mode 1 "inc/u.h" is listed, "sys/s.h" is not,
// nor is "sys/t.h" which it includes with quotes, and the missing "local.h" is listed because
// missing headers are allowed.
const unit_case unit_cases[] = {
    {"quoted_and_nested",
     {{"a.h", "#include \"inc/b.h\"\n"},
      {"inc/b.h", "#include \"c.h\"\n"},
      {"inc/c.h", "\n"}},
     "#include \"a.h\"\n",
     {},
     {},
     {},
     2,
     false,
     true},
    {"angled_user_and_system",
     {{"inc/u.h", "#include <s.h>\n"}, {"sys/s.h", "\n"}},
     "#include <u.h>\n",
     {},
     {"inc"},
     {"sys"},
     2,
     false,
     true},
    {"user_only_skips_system",
     {{"inc/u.h", "#include <s.h>\n"},
      {"sys/s.h", "#include \"t.h\"\n"},
      {"sys/t.h", "\n"}},
     "#include <u.h>\n#include \"local.h\"\n",
     {},
     {"inc"},
     {"sys"},
     1,
     true,
     false},
    {"guarded_and_repeated_listed_once",
     {{"g.h", "#ifndef G\n#define G\n#endif\n"}, {"r.h", "\n"}},
     "#include \"g.h\"\n#include \"r.h\"\n#include \"g.h\"\n"
     "#include \"r.h\"\n",
     {},
     {},
     {},
     2,
     false,
     true},
    {"include_next_lists_both",
     {{"one/n.h", "#include_next <n.h>\n"}, {"two/n.h", "\n"}},
     "#include <n.h>\n",
     {},
     {"one", "two"},
     {},
     2,
     false,
     true},
    {"quote_directory_before_user",
     {{"q/h.h", "\n"}, {"inc/h.h", "\n"}, {"inc/k.h", "\n"}},
     "#include \"h.h\"\n#include <k.h>\n",
     {"q"},
     {"inc"},
     {},
     2,
     false,
     true},
    {"missing_headers_with_MG",
     {{"a.h", "#include \"gone1.h\"\n"}},
     "#include \"a.h\"\n#include <gone2.h>\n#include \"sub/gone3.h\"\n",
     {},
     {"inc"},
     {},
     2,
     true,
     true},
    {"names_quoted_for_make",
     {{"sp ace.h", "\n"}, {"dol$lar.h", "\n"}, {"ha#sh.h", "\n"}},
     "#include \"sp ace.h\"\n#include \"dol$lar.h\"\n#include \"ha#sh.h\"\n",
     {},
     {},
     {},
     2,
     false,
     true},
    {"long_list_wraps",
     {{"inc/first-rather-long-header-name.h", "\n"},
      {"inc/second-rather-long-header-name.h", "\n"},
      {"inc/third-rather-long-header-name.h", "\n"}},
     "#include <first-rather-long-header-name.h>\n"
     "#include <second-rather-long-header-name.h>\n"
     "#include <third-rather-long-header-name.h>\n",
     {},
     {"inc"},
     {},
     2,
     false,
     false},
};
INSTANTIATE_TEST_SUITE_P(Cases, ClangUnitRules, testing::ValuesIn(unit_cases),
                         zor_test::case_name);

// The reader adds the default target when it opens the main file and the
// main file as the first dependency when it is stacked, and writes the rule
// when it winds up.
struct reader_deps_case {
  // MAIN_LISTED says whether the main file must appear as a dependency; the target is expected in
  // each mode but 0.
  std::string name;
  std::uint32_t dep_mode;
  bool skip_main;
  bool phony;
  bool main_listed;
};

class ReaderDeps : public testing::TestWithParam<reader_deps_case> {};

// The unit has no includes, so the rule can hold at most the main file. The expected text uses its
// path as it is, which requires a scratch path without characters that make quoting changes.
TEST_P(ReaderDeps, RuleAtWindUp) {
  const reader_deps_case &c = GetParam();
  prep_test::reader_fixture f;
  ASSERT_NE(f.open("x\n", 0,
                   [&](prep_settings &s) {
                     s.dep_mode = c.dep_mode;
                     s.dep_skip_main = c.skip_main;
                     s.dep_phony = c.phony;
                   }),
            nullptr);
  f.lex_all();
  const std::string text =
      captured([&](std::FILE *s) { prep_wind_up(f.reader(), s); });
  // Without a dependency mode the reader makes no lists at all, so there is nothing to write.
  if (c.dep_mode == 0) {
    EXPECT_EQ(text, "");
    EXPECT_EQ(f.reader()->dep_lists, nullptr);
    return;
  }
  const std::string path = f.path();
  const std::string base = path.substr(path.rfind('/') + 1);
  // Works out the default target from the scratch file's name: the directory is dropped and the
  // last extension becomes ".o".
  const std::string target = base.substr(0, base.rfind('.')) + ".o";
  const std::string expected =
      c.main_listed ? target + ": " + path + "\n" : target + ":\n";
  // The scratch path is longer than the wrap column when listed.
  EXPECT_EQ(unwrapped(text), expected);
  EXPECT_TRUE(f.diagnostics.empty()) << f.messages();
}

// The case with phony rules expects none in its output, because the main file is the only
// dependency and never gets one. Skipping the main file removes it from the dependencies but
// leaves the target.
const reader_deps_case reader_deps_cases[] = {
    {"no dependency output", 0, false, false, false},
    {"user headers", 1, false, false, true},
    {"system headers too", 2, false, true, true},
    {"main skipped", 1, true, false, false},
};
INSTANTIATE_TEST_SUITE_P(Cases, ReaderDeps,
                         testing::ValuesIn(reader_deps_cases),
                         zor_test::case_name);

// The dep_search_paths setting strips its prefixes from the default target,
// the main file and the headers; a prefix that matches nothing changes
// nothing.
TEST(ReaderDeps, SearchPathsSettingStripsPrefixes) {
  prep_test::reader_fixture f;
  std::string main = f.write_file("#include \"inc/h.h\"\nx\n");
  const std::string dir = main.substr(0, main.rfind('/'));
  ASSERT_TRUE(zor_test::make_dirs(dir + "/inc"));
  ASSERT_TRUE(zor_test::write_file(dir + "/inc/h.h", "h\n"));
  // The settings below take only a pointer, so this string is kept in the test's own scope. The
  // colon parts the two prefixes, so the directory itself must not contain one.
  const std::string paths = "/nonexistent-prefix:" + dir;
  prep_instance *r = f.create(0, [&](prep_settings &s) {
    s.dep_mode = 1;
    s.dep_search_paths = paths.c_str();
  });
  ASSERT_NE(prep_open_main_file(r, main.c_str()), nullptr);
  f.lex_all();
  const std::string text = captured([&](std::FILE *s) { prep_wind_up(r, s); });
  // With the directory stripped, the main file is left as its base name and the header as
  // "inc/h.h". The text is compared without unwrapping, so the rule has to fit on one line.
  const std::string base = main.substr(main.rfind('/') + 1);
  EXPECT_EQ(text,
            base.substr(0, base.rfind('.')) + ".o: " + base + " inc/h.h\n");
  EXPECT_TRUE(f.diagnostics.empty()) << f.messages();
}

} // namespace
