// The preprocessor front (prep-front) as a user runs it: files on a real
// command line, its text on standard output or in a file, dependencies in a
// file, error messages and exit statuses, with an empty environment; and
// its output over the corpus against clang-cpp-14's (at the end).
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "preprocessor/tests/cpp-diff.h"
#include "tests/support/files.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

namespace {

std::string front() {
  return zor_test::binary_dir() + "/preprocessor/prep-front";
}

// Runs the front in DIR with an empty environment (no PATH to any tool).
zor_test::run_result run_in(const zor_test::scratch_dir &dir,
                            const std::vector<std::string> &args,
                            const std::string &input = "") {
  zor_test::run_options o;
  o.cwd = dir.dir();
  o.inherit_env = false;
  o.env["PATH"] = "/nonexistent";
  o.input = input;
  return zor_test::run_program(front(), args, o);
}

// The names in DIR (not recursive), sorted.
std::vector<std::string> names_in(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") {
        names.push_back(n);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A main file including a quoted header (found through -iquote) and an
// angle-bracket one (through -isystem).
struct include_tree {
  zor_test::scratch_dir dir{"zor-prep-front"};
  include_tree() {
    dir.write("q/q.h", "in_q\n");
    dir.write("s/s.h", "in_s\n");
    dir.write("m.c", "#include \"q.h\"\n#include <s.h>\nmain_line\n");
  }
};

TEST(PrepFront, WritesLineMarkersWithEnterLeaveAndSystemFlags) {
  include_tree t;
  zor_test::run_result r =
      run_in(t.dir, {"-iquote", "q", "-isystem", "s", "m.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "# 1 \"m.c\"\n"
                   "# 1 \"q/q.h\" 1\n"
                   "in_q\n"
                   "# 2 \"m.c\" 2\n"
                   "# 1 \"s/s.h\" 1 3\n"
                   "in_s\n"
                   "# 3 \"m.c\" 2\n"
                   "main_line\n");
  EXPECT_EQ(r.err, "");
  // -P: the same text without markers; -I finds both headers.
  r = run_in(t.dir, {"-P", "-Iq", "-Is", "m.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "in_q\nin_s\nmain_line\n");
}

TEST(PrepFront, KeepsLinesWithNewlinesOrAMarker) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("g.c", "a\n\n\nb\n" + std::string(12, '\n') +
                       "  c d\n#define f(x) x\nf(1\n)\nlast\n");
  zor_test::run_result r = run_in(dir, {"g.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "# 1 \"g.c\"\na\n\n\nb\n# 17 \"g.c\"\n  c d\n\n1\n\nlast\n");
}

TEST(PrepFront, DefinitionsAndIncludesInCommandLineOrder) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("first.h", "first A\n#define FROM_FIRST 1\n");
  dir.write("second.h", "second FROM_FIRST\n");
  dir.write("d.c", "A B C f(2) D\n");
  zor_test::run_result r = run_in(
      dir, {"-P", "-DA", "-D", "B=two", "-UA", "-DA=3", "-Df(x)=x+1", "-DC",
            "-UC", "-include", "first.h", "-include", "second.h", "d.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "first 3\nsecond 1\n3 two C 2 +1 D\n");
}

TEST(PrepFront, AssertionsFromTheCommandLine) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("a.c",
            "#if #cpu(ppc) && !#cpu(x86) && #os\nyes\n#else\nno\n#endif\n"
            "#if #machine(big)\nmachine\n#endif\n");
  zor_test::run_result r =
      run_in(dir, {"-P", "-A", "cpu=ppc", "-Acpu=x86", "-A", "-cpu=x86",
                   "-Aos=kemo", "-Amachine=big", "-A-machine", "a.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "yes\n");
}

TEST(PrepFront, DependenciesGoToTheNamedFile) {
  include_tree t;
  zor_test::run_result r = run_in(
      t.dir, {"-M", "-MF", "m.d", "-iquote", "q", "-isystem", "s", "m.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(t.dir.read("m.d"), "m.o: m.c q/q.h s/s.h\n");
  // Nothing else is left behind.
  EXPECT_EQ(names_in(t.dir.dir()),
            (std::vector<std::string>{"m.c", "m.d", "q", "s"}));

  r = run_in(t.dir, {"-MM", "-MP", "-MT", "obj/$(x).o", "-MQ", "$y.o",
                     "-iquote", "q", "-isystem", "s", "m.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "obj/$(x).o $$y.o: m.c q/q.h\n\nq/q.h:\n");
}

TEST(PrepFront, MissingHeaderIsFatalUnlessMG) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("n.c", "before\n#include \"absent.h\"\nafter\n");
  zor_test::run_result r = run_in(dir, {"-P", "n.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err,
            "n.c:2:20: fatal error: absent.h: No such file or directory\n");
  EXPECT_EQ(r.out, "before\n");
  // A failed run writes no dependency file.
  r = run_in(dir, {"-M", "-MF", "n.d", "n.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_FALSE(dir.exists("n.d"));
  r = run_in(dir, {"-M", "-MG", "-MF", "n.d", "n.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(dir.read("n.d"), "n.o: n.c absent.h\n");
}

// Writes FILES into a new scratch directory and runs the front there on
// ARGS and main.c.
zor_test::run_result
run_on_files(const std::vector<std::pair<std::string, std::string>> &files,
             std::vector<std::string> args) {
  zor_test::scratch_dir dir("zor-prep-front");
  for (const auto &[name, text] : files) {
    dir.write(name, text);
  }
  args.push_back("main.c");
  return run_in(dir, args);
}

// One fatal error ends the run: no directive runs after it, nothing more is
// reported, and the files left open are not blamed for their groups.
struct fatal_case {
  const char *name;
  std::vector<std::pair<std::string, std::string>> files; // main.c first
  std::vector<std::string> args;
  const char *err;
};

const fatal_case fatal_cases[] = {
    {"guarded_headers_with_two_missing",
     {{"main.c", "#include \"a.h\"\nint m;\n"},
      {"a.h", "#ifndef A_H\n#define A_H\n#include \"b.h\"\n#endif\n"},
      {"b.h", "#ifndef B_H\n#define B_H\n#include \"missing1.h\"\n"
              "#include \"missing2.h\"\n#endif\n"}},
     {},
     "In file included from a.h:3,\n"
     "                 from main.c:1:\n"
     "b.h:3:22: fatal error: missing1.h: No such file or directory\n"},
    {"text_after_the_missing_header",
     {{"main.c", "#include \"a.h\"\nint m;\n"},
      {"a.h", "#if 1\n#include \"missing1.h\"\nint b;\n#error never\n"
              "#include \"missing2.h\"\n#endif\n"}},
     {},
     "In file included from main.c:1:\n"
     "a.h:2:22: fatal error: missing1.h: No such file or directory\n"},
    {"inside_macro_arguments",
     {{"main.c", "#define f(x) x\n#if 1\nf(1,\n#include \"missing.h\"\n2)\n"
                 "#endif\n"}},
     {},
     "main.c:4:21: fatal error: missing.h: No such file or directory\n"},
    {"traditional",
     {{"main.c", "#if 1\n#include \"missing.h\"\n#include \"missing2.h\"\n"}},
     {"-traditional-cpp"},
     "main.c:2: fatal error: missing.h: No such file or directory\n"},
};

class PrepFrontFatal : public ::testing::TestWithParam<fatal_case> {};

TEST_P(PrepFrontFatal, OneFatalErrorEndsTheRun) {
  const fatal_case &c = GetParam();
  zor_test::run_result r = run_on_files(c.files, c.args);
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrepFrontFatal,
                         ::testing::ValuesIn(fatal_cases), zor_test::case_name);

// Diagnostics name the place of the fault: a use rather than a definition,
// the line as the unsigned number it is, no column where the location has
// none, and the includers of a header.
struct located_case {
  const char *name;
  std::vector<std::pair<std::string, std::string>> files; // main.c first
  const char *err;
};

const located_case located_cases[] = {
    {"argument_count_inside_an_expansion",
     {{"main.c", "#define str(x) #x\n#define e3(...) str(__VA_ARGS__)\n"
                 "e3( a , b )\nstr(a,\nb)\n"}},
     "main.c:3:1: error: macro \"str\" passed 2 arguments, but takes just 1\n"
     "main.c:5:2: error: macro \"str\" passed 2 arguments, but takes just 1\n"},
    {"line_beyond_int",
     {{"main.c", "#line 4294967295\n#warning high\n"}},
     "main.c:4294967295:2: warning: #warning high\n"},
    {"location_without_a_column",
     {{"main.c", "x\n#if 1\n"}},
     "main.c:2: error: unterminated #if\n"},
    {"include_chain",
     {{"main.c", "#include \"a.h\"\n#include \"b.h\"\n#warning in main\n"},
      {"a.h", "\n#include \"b.h\"\n"},
      {"b.h", "#warning in b\n"}},
     "In file included from a.h:2,\n"
     "                 from main.c:1:\n"
     "b.h:1:2: warning: #warning in b\n"
     "In file included from main.c:2:\n"
     "b.h:1:2: warning: #warning in b\n"
     "main.c:3:2: warning: #warning in main\n"},
};

class PrepFrontLocation : public ::testing::TestWithParam<located_case> {};

TEST_P(PrepFrontLocation, ReportsWhereTheFaultIs) {
  const located_case &c = GetParam();
  zor_test::run_result r = run_on_files(c.files, {"-P"});
  EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrepFrontLocation,
                         ::testing::ValuesIn(located_cases),
                         zor_test::case_name);

// Warnings and pedantic warnings whose place is inside a system header
// (one found through -isystem) are not shown, even as errors under
// -pedantic-errors; those of the kind that is also given inside system
// headers (#warning) are, and so is everything in a header found through
// -I, and notes that point into a system header.
struct system_header_case {
  const char *name;
  std::vector<std::string> args; // before main.c
  int code;
  const char *err;
};

const char system_header_main[] = "#define assert(x) x\n"
                                  "#include <assert.h>\n"
                                  "#include <p.h>\n"
                                  "#define LIMIT 2\n";
const char system_header_kept[] =
    "In file included from main.c:3:\n"
    "s/p.h:4:2: warning: #warning kept\n"
    "main.c:4: LEVEL: \"LIMIT\" redefined\n"
    "In file included from main.c:3:\n"
    "s/p.h:5: note: this is the location of the previous definition\n";
const char user_header_all[] =
    "In file included from main.c:2:\n"
    "s/assert.h:1: LEVEL: \"assert\" redefined\n"
    "main.c:1: note: this is the location of the previous definition\n"
    "In file included from main.c:3:\n"
    "s/p.h:2:8: LEVEL: extra tokens at end of #endif directive\n"
    "s/p.h:3:6: warning: \"/*\" within comment\n"
    "s/p.h:4:2: LEVEL: #warning is a ZOR extension\n"
    "s/p.h:4:2: warning: #warning kept\n"
    "main.c:4: LEVEL: \"LIMIT\" redefined\n"
    "In file included from main.c:3:\n"
    "s/p.h:5: note: this is the location of the previous definition\n";

std::string with_level(const char *text, const char *level) {
  std::string out = text;
  for (std::size_t at; (at = out.find("LEVEL")) != std::string::npos;) {
    out.replace(at, 5, level);
  }
  return out;
}

const system_header_case system_header_cases[] = {
    {"isystem", {"-pedantic", "-Wall", "-isystem", "s"}, 0, system_header_kept},
    {"isystem_pedantic_errors",
     {"-pedantic-errors", "-Wall", "-isystem", "s"},
     1,
     system_header_kept},
    {"user_header", {"-pedantic", "-Wall", "-Is"}, 0, user_header_all},
    {"user_header_pedantic_errors",
     {"-pedantic-errors", "-Wall", "-Is"},
     1,
     user_header_all},
};

class PrepFrontSystemHeader
    : public ::testing::TestWithParam<system_header_case> {};

TEST_P(PrepFrontSystemHeader, WarnsOnlyWhereACompilerWould) {
  const system_header_case &c = GetParam();
  zor_test::run_result r = run_on_files(
      {{"main.c", system_header_main},
       {"s/assert.h", "#define assert(x) ((void)0)\n"},
       {"s/p.h", "#if 1\n#endif junk\n/* a /* b */\n#warning kept\n"
                 "#define LIMIT 1\n"}},
      c.args);
  bool errors = std::string(c.name).find("errors") != std::string::npos;
  EXPECT_EQ(r.err, with_level(c.err, errors ? "error" : "warning"));
  EXPECT_EQ(r.code(), c.code);
}

INSTANTIATE_TEST_SUITE_P(Cases, PrepFrontSystemHeader,
                         ::testing::ValuesIn(system_header_cases),
                         zor_test::case_name);

// The host's own <assert.h>, read through -isystem after a definition of
// assert of the user's: nothing to report.
TEST(PrepFront, QuietInTheHostsAssertHeader) {
#if defined(__x86_64__)
  const std::string multiarch = "/usr/include/x86_64-linux-gnu";
#else
  const std::string multiarch;
#endif
  if (multiarch.empty() || access("/usr/include/assert.h", R_OK) != 0 ||
      access((multiarch + "/sys/cdefs.h").c_str(), R_OK) != 0) {
    GTEST_SKIP() << "no C library headers of the host";
  }
  zor_test::run_result r = run_on_files(
      {{"main.c", "#define assert(x) x\n#include <assert.h>\nassert(1);\n"}},
      {"-P", "-D__x86_64__", "-isystem", "/usr/include", "-isystem",
       multiarch});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("__assert_fail"), std::string::npos) << r.out;
}

TEST(PrepFront, ExitsWithOneAfterAnError) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("e.c", "#warning careful\nx\n#error stop here\ny\n");
  zor_test::run_result r = run_in(dir, {"-P", "e.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, "e.c:1:2: warning: #warning careful\n"
                   "e.c:3:2: error: #error stop here\n");
  // The text is written all the same.
  EXPECT_EQ(r.out, "x\ny\n");
  // Warnings alone keep status 0; -w silences them.
  dir.write("w.c", "#warning careful\n");
  r = run_in(dir, {"w.c"});
  EXPECT_EQ(r.code(), 0);
  r = run_in(dir, {"-w", "w.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err, "");
}

struct bad_command_line {
  const char *name;
  std::vector<std::string> args;
  const char *message;
};

const bad_command_line bad_command_lines[] = {
    {"unknown_option",
     {"-frobnicate", "x.c"},
     "prep-front: error: unrecognized command line option '-frobnicate'\n"},
    {"unknown_standard",
     {"-std=c77", "x.c"},
     "prep-front: error: unrecognized command line option '-std=c77'\n"},
    {"missing_argument",
     {"x.c", "-I"},
     "prep-front: error: missing argument to '-I'\n"},
    {"mg_without_m",
     {"-MG", "x.c"},
     "prep-front: error: -MG may only be used with -M or -MM\n"},
    {"no_input", {"-P"}, "prep-front: fatal error: no input files\n"},
    {"three_files",
     {"x.c", "y.i", "z.i"},
     "prep-front: error: too many filenames given\n"},
    {"unknown_language",
     {"-x", "fortran", "x.c"},
     "prep-front: error: language fortran not recognized\n"},
    {"missing_input",
     {"absent.c"},
     "prep-front: fatal error: absent.c: No such file or directory\n"},
    {"unwritable_output",
     {"x.c", "-o", "no/such/dir/out.i"},
     "prep-front: fatal error: no/such/dir/out.i: No such file or directory\n"},
};

class PrepFrontCommandLine : public ::testing::TestWithParam<bad_command_line> {
};

TEST_P(PrepFrontCommandLine, FailsWithAMessage) {
  const bad_command_line &c = GetParam();
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("x.c", "x\n");
  zor_test::run_result r = run_in(dir, c.args);
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, c.message);
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, PrepFrontCommandLine,
                         ::testing::ValuesIn(bad_command_lines),
                         zor_test::case_name);

TEST(PrepFront, OutputFileStandardInputAndLanguages) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("c.c", "__STDC_VERSION__ x\n");
  zor_test::run_result r = run_in(dir, {"-P", "-std=c11", "c.c", "-o", "c.i"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.read("c.i"), "201112L x\n");
  // A second operand names the output too.
  r = run_in(dir, {"-P", "c.c", "c2.i"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(dir.read("c2.i"), "__STDC_VERSION__ x\n");
  // "-" is standard input; -std= chooses C++ for it, -x for any file.
  r = run_in(dir, {"-P", "-std=c++11", "-"}, "__cplusplus R\"(a b)\"\n");
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "201103L R\"(a b)\"\n");
  r = run_in(dir, {"-P", "-x", "c++", "c.c"});
  EXPECT_EQ(r.out, "__STDC_VERSION__ x\n");
  dir.write("k.cc", "__cplusplus\n");
  r = run_in(dir, {"-P", "k.cc"});
  EXPECT_EQ(r.out, "199711L\n");
}

TEST(PrepFront, CommentsAndPreprocessedInput) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("c.c", "#define M 1\nM /* one\n two */ M // end\nM\n");
  zor_test::run_result r = run_in(dir, {"-P", "-C", "c.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "1 /* one\n two */ 1 // end\n1\n");
  // Preprocessed input: macros are not expanded, line markers are read.
  dir.write("p.i", "# 5 \"orig.c\"\n#define M 1\nM __LINE__\n");
  r = run_in(dir, {"-fpreprocessed", "p.i"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "# 1 \"p.i\"\n# 5 \"orig.c\"\n\nM __LINE__\n");
}

TEST(PrepFront, ExpandedTokensNeverPaste) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("s.c", "#define E\n#define P +\n#define h #\n#define id(x) x\n"
                   "+P -E- P+ id(+)+ x E y id(.)id(5)\nh define X\n");
  zor_test::run_result r = run_in(dir, {"-P", "s.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "+ + - - + + + + x y . 5\n # define X\n");
}

// Tokens side by side in the source stay so, however they would look to a
// paste check; a space is added only between tokens that were apart.
TEST(PrepFront, SpacesOnlyWhereTheSourceHadThem) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("a.S", ".macro p reg\npush \\reg\n.endm\n");
  zor_test::run_result r = run_in(dir, {"-P", "a.S"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, ".macro p reg\npush \\reg\n.endm\n");
  dir.write("s.c", "#define m(x) x\n#define cat(a,b) a##b\n#define P +\n"
                   "1+1 a+++b x-- -1 m(1+1) m(-)- cat(1,e)+ <:x:> +P\n");
  r = run_in(dir, {"-P", "s.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "1+1 a+++b x-- -1 1+1 - - 1e + <:x:> + +\n");
}

// Tokens side by side on a line too long for its line map's columns, or on
// a line that needed a new map for its columns, stay side by side.
TEST(PrepFront, SpacesOnlyWhereTheSourceHadThemOnLongLines) {
  zor_test::scratch_dir dir("zor-prep-front");
  std::string sums;
  for (int i = 0; i < 70000; ++i) {
    sums += "1+";
  }
  sums += "1";
  dir.write("s.c", "#define E\nint a" + std::string(100010, ' ') +
                       "= 1+1 1 E+1 -E- x-1 +1/**/+1;\nint x = " + sums +
                       ";\n");
  zor_test::run_result r = run_in(dir, {"-P", "s.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  const std::string expected =
      "int a = 1+1 1 +1 - - x-1 +1 +1;\nint x = " + sums + ";\n";
  const std::size_t at = std::mismatch(expected.begin(), expected.end(),
                                       r.out.begin(), r.out.end())
                             .first -
                         expected.begin();
  EXPECT_EQ(at, expected.size())
      << "output differs at byte " << at << ": \""
      << r.out.substr(at < 20 ? 0 : at - 20, 40) << "\"";
  EXPECT_EQ(r.out.size(), expected.size());
}

// The text reaches the output whole and in order: tokens longer than the
// front's output buffer, lines of many short tokens that fill it several
// times, and spellings the library makes (digraphs, named operators,
// identifiers with UCNs or UTF-8).
TEST(PrepFront, WritesLongAndManyTokensWhole) {
  zor_test::scratch_dir dir("zor-prep-front");
  const std::string literal = "\"" + std::string(100000, 's') + "\"";
  const std::string name(70000, 'n');
  std::string many;
  for (int i = 0; i < 20000; ++i) {
    many += "a+1,";
  }
  const std::string text = "x " + literal + " y\n" + name + "=" + literal +
                           ";\n" + many + "\n" + name + "\n";
  dir.write("l.c", text);
  zor_test::run_result r = run_in(dir, {"-P", "l.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_TRUE(r.out == text) << "the text differs";
  r = run_in(dir, {"l.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_TRUE(r.out == "# 1 \"l.c\"\n" + text) << "the text differs";
  dir.write("d.cc", "#define D <: %: :> <% %>\n"
                    "D a and b \\u00c1x c\xc3\x81 x\n");
  r = run_in(dir, {"-P", "d.cc"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "<: %: :> <% %> a and b \\u00c1x c\xc3\x81 x\n");
}

// A large expansion repeated line after line reuses the memory of the one
// before it instead of handing it back to the system and faulting fresh
// pages in again: over the whole run the pages the front touches for the
// first time (its minor page faults) stay below one per 400 tokens of
// output, where the largest replacement of a line alone takes twelve bytes
// a token.
struct repeated_expansion_case {
  const char *name;
  unsigned depth; // X10 invocations nested in one another
  unsigned lines;
};

const repeated_expansion_case repeated_expansion_cases[] = {
    {"four_levels", 4, 100},
    {"five_levels", 5, 30},
};

class PrepFrontMemory
    : public ::testing::TestWithParam<repeated_expansion_case> {};

TEST_P(PrepFrontMemory, RepeatedLargeExpansionsReuseTheirMemory) {
  if (zor_test::built_with_address_sanitizer) {
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
  }
  const repeated_expansion_case &c = GetParam();
  zor_test::scratch_dir dir("zor-prep-front");
  std::string text = "#define X10(x) x x x x x x x x x x\n";
  std::size_t tokens = 2;
  for (unsigned d = 0; d < c.depth; ++d) {
    tokens *= 10;
  }
  tokens *= c.lines;
  for (unsigned n = 0; n < c.lines; ++n) {
    std::string line = "a" + std::to_string(n) + " b" + std::to_string(n);
    for (unsigned d = 0; d < c.depth; ++d) {
      line = "X10(" + line + ")";
    }
    text += line + "\n";
  }
  const std::string input = dir.write("x.c", text);
  // Run directly, to read the child's resource use.
  std::string program = front();
  std::vector<std::string> args = {program, "-P", input, "-o", "/dev/null"};
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  char path[] = "PATH=/nonexistent";
  char *envp[] = {path, nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  ASSERT_EQ(spawned, 0);
  int status = 0;
  struct rusage usage {};
  ASSERT_EQ(wait4(pid, &status, 0, &usage), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_LT(static_cast<std::size_t>(usage.ru_minflt) * 400, tokens)
      << usage.ru_minflt << " minor faults for " << tokens << " tokens";
}

INSTANTIATE_TEST_SUITE_P(Shapes, PrepFrontMemory,
                         ::testing::ValuesIn(repeated_expansion_cases),
                         zor_test::case_name);

// Output that cannot be written is an error, whether it fails while the
// text is being printed or only when it is flushed at the end.
TEST(PrepFront, UnwritableOutputIsAnError) {
  if (access("/dev/full", W_OK) != 0) {
    GTEST_SKIP() << "no /dev/full";
  }
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("small.c", "x\n");
  dir.write("large.c", std::string(300000, 'x') + "\n");
  for (const char *input : {"small.c", "large.c"}) {
    zor_test::run_result r = run_in(dir, {input, "-o", "/dev/full"});
    EXPECT_EQ(r.code(), 1) << input;
    EXPECT_EQ(r.err, "prep-front: error: error writing the output: No space "
                     "left on device\n")
        << input;
  }
}

// With -P the pragmas the library runs leave no line behind, not even one
// of spaces.
TEST(PrepFront, HandledPragmasLeaveNoLine) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("h.h", "  #pragma once\nin_h\n");
  dir.write(
      "p.c",
      "#include \"h.h\"\n#include \"h.h\"\na\n  #pragma push_macro(\"N\")\n"
      "   #pragma ZOR poison zz\n\t#pragma pop_macro(\"N\")\n"
      "  _Pragma(\"once\") b\n");
  zor_test::run_result r = run_in(dir, {"-P", "p.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  // What follows a _Pragma keeps its column.
  EXPECT_EQ(r.out, "in_h\na\n" + std::string(18, ' ') + "b\n");
}

// -traditional-cpp: text substitution, parameters inside strings, comments
// dropped, an indented "#" kept as text, lines kept in step with the source.
TEST(PrepFront, TraditionalCpp) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("t.c",
            "#define str(x) \"x\"\n#define f(a,b) a+b\nstr(hi) /* gone */\n"
            "f(1,\n2)\n  #not a directive\nlast\n");
  zor_test::run_result r = run_in(dir, {"-traditional-cpp", "t.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out,
            "# 1 \"t.c\"\n\n\n\"hi\" \n1+ 2\n\n  #not a directive\nlast\n");
  EXPECT_EQ(r.err, "");
  // An unterminated invocation is an error; its text stays.
  dir.write("u.c", "#define f(a) a\nf(1,\n");
  r = run_in(dir, {"-traditional-cpp", "-P", "u.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.out, "f(1,\n");
  EXPECT_NE(r.err.find("unterminated argument list invoking macro \"f\""),
            std::string::npos)
      << r.err;
}

// The library leaves traditional mode for preprocessed input: with
// -fpreprocessed, -traditional-cpp changes nothing.
TEST(PrepFront, PreprocessedInputIsNeverTraditional) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("p.c", "A\n#define A 1\nA\n#foo x\nlast\n");
  zor_test::run_result plain = run_in(dir, {"-fpreprocessed", "p.c"});
  zor_test::run_result trad =
      run_in(dir, {"-traditional-cpp", "-fpreprocessed", "p.c"});
  EXPECT_EQ(trad.code(), plain.code());
  EXPECT_EQ(trad.out, plain.out);
  EXPECT_EQ(trad.err, plain.err);
  EXPECT_NE(plain.out.find("last"), std::string::npos) << plain.out;
}

// Preprocessed input under -traditional-cpp and an -include, a bad
// directive line ending the file: it is read as preprocessed input (never
// by the traditional scanner), so the bad line is an error and the run
// ends cleanly.
TEST(PrepFront, TraditionalPreprocessedBadDirectiveEndsCleanly) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write("pre.h", "#define PRE(x) pre x\n");
  dir.write("m.c", std::string("#I\0"
                               "1\"\"",
                               6));
  zor_test::run_result r = run_in(
      dir, {"-traditional-cpp", "-fpreprocessed", "-include", "pre.h", "m.c"});
  EXPECT_EQ(r.code(), 1) << r.err;
  EXPECT_NE(r.err.find("invalid preprocessing directive"), std::string::npos)
      << r.err;
}

// -fopenmp passes the "omp" pragmas on as deferred pragmas, their operands
// expanded; any other pragma is written back as it was read, and the
// library's own pragmas are not written at all.
TEST(PrepFront, OpenmpPragmasAreExpandedOthersPassedOn) {
  zor_test::scratch_dir dir("zor-prep-front");
  dir.write(
      "p.c",
      "a\n#pragma omp parallel for if(N)\nb\nx _Pragma(\"omp barrier\") y\n"
      "#pragma weird N\n#pragma push_macro(\"N\")\n#undef N\nN\n"
      "#pragma pop_macro(\"N\")\nN\n");
  zor_test::run_result r = run_in(dir, {"-P", "-DN=1", "-fopenmp", "p.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out,
            "a\n#pragma omp parallel for if(1)\nb\nx\n#pragma omp barrier\n" +
                std::string(25, ' ') + "y\n#pragma weird N\nN\n1\n");
  EXPECT_EQ(r.err, "");
  // Without it the omp pragmas are unknown ones, left unexpanded.
  r = run_in(dir, {"-DN=1", "p.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_NE(r.out.find("\n#pragma omp parallel for if(N)\n"), std::string::npos)
      << r.out;
}

} // namespace

// The preprocessor front against clang-cpp-14: every fixture of the corpus
// whose name starts with "cpp-" is preprocessed by both (-undef -nostdinc
// -P, the same -std), and the two outputs, lexed by our own lexer without
// running directives, must be the same token lists; both must agree on
// whether an error was reported.  A fixture's first line may give further
// options to both as "// args: -DX=1 ...".
//
// Inputs on which the two differ by design are listed in known_differences
// below, each with its reason; there both outputs are pinned.
//
// The same fixtures preprocessed with line markers (no -P) must also put
// every token on the same line of the same file: each token is compared
// with the file and line that the markers and newlines give it.
namespace {

using prep_test::run_side;
using prep_test::side;
using prep_test::token_list;

std::string corpus_dir() {
  return zor_test::source_dir() + "/preprocessor/tests/corpus";
}

bool is_cxx_name(const std::string &name) {
  return name.size() > 3 && name.compare(name.size() - 3, 3, ".cc") == 0;
}

// The options a fixture's first line asks for.
std::vector<std::string> fixture_args(const std::string &text) {
  std::vector<std::string> args;
  const std::string mark = "// args:";
  if (text.compare(0, mark.size(), mark) != 0) {
    return args;
  }
  std::istringstream words(
      text.substr(mark.size(), text.find('\n') - mark.size()));
  for (std::string w; words >> w;) {
    args.push_back(w);
  }
  return args;
}

// The -std= both sides use unless the fixture names one.
std::vector<std::string> with_standard(std::vector<std::string> args,
                                       bool cxx) {
  bool has_std =
      std::any_of(args.begin(), args.end(), [](const std::string &a) {
        return a.compare(0, 5, "-std=") == 0;
      });
  if (!has_std) {
    args.insert(args.begin(), cxx ? "-std=gnu++11" : "-std=gnu99");
  }
  return args;
}

unsigned lexing_language(const std::vector<std::string> &args, bool cxx) {
  for (const std::string &a : args) {
    if (a == "-std=c++11" || a == "-std=gnu++11") {
      return PREP_LANG_GNUCXX11;
    }
    if (a == "-std=c++98" || a == "-std=gnu++98") {
      return PREP_LANG_GNUCXX;
    }
  }
  return cxx ? PREP_LANG_GNUCXX11 : PREP_LANG_GNUC11;
}

std::vector<std::string> corpus_fixtures() {
  std::vector<std::string> names;
  if (DIR *d = opendir(corpus_dir().c_str())) {
    while (dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.compare(0, 4, "cpp-") == 0 &&
          (name.size() > 2 && (name.compare(name.size() - 2, 2, ".c") == 0 ||
                               is_cxx_name(name)))) {
        names.push_back(name);
      }
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Our side and clang's over the corpus fixture NAME, with the options its
// first line asks for.
std::pair<side, side> run_fixture(const std::string &name, bool markers) {
  std::string text = zor_test::read_file(corpus_dir() + "/" + name);
  bool cxx = is_cxx_name(name);
  std::vector<std::string> args = with_standard(fixture_args(text), cxx);
  unsigned lang = lexing_language(args, cxx);
  return {
      run_side(front(), args, name, lang, corpus_dir(), markers),
      run_side(zor_test::clang_cpp(), args, name, lang, corpus_dir(), markers)};
}

// Runs both sides over fixture NAME and compares their tokens (with their
// lines when MARKERS) and whether each failed.
void expect_same_as_clang(const std::string &name, bool markers) {
  auto [ours, theirs] = run_fixture(name, markers);
  ASSERT_TRUE(ours.ran) << ours.err;
  ASSERT_TRUE(theirs.ran) << theirs.err;
  EXPECT_EQ(ours.tokens, theirs.tokens);
  EXPECT_EQ(ours.failed, theirs.failed) << "ours:\n"
                                        << ours.err << "clang:\n"
                                        << theirs.err;
  EXPECT_FALSE(ours.tokens.empty());
}

class CppDiff : public ::testing::TestWithParam<std::string> {};

TEST_P(CppDiff, SameTokensAsClang) {
  if (zor_test::clang_cpp().empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  expect_same_as_clang(GetParam(), false);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CppDiff,
                         ::testing::ValuesIn(corpus_fixtures()),
                         zor_test::value_name);

// Fixtures whose lines differ from clang's by design, with the reason.
struct line_exception {
  const char *name;
  const char *reason;
};
const line_exception line_exceptions[] = {
    {"cpp-include.c",
     "a header found through the including file's directory is named by "
     "joining that directory's name as written (\"cpp-inc/plain.h\"); "
     "clang names it \"./cpp-inc/plain.h\""},
};

std::vector<std::string> line_fixtures() {
  std::vector<std::string> names;
  for (const std::string &name : corpus_fixtures()) {
    if (std::none_of(std::begin(line_exceptions), std::end(line_exceptions),
                     [&](const line_exception &e) { return name == e.name; })) {
      names.push_back(name);
    }
  }
  return names;
}

class CppLineDiff : public ::testing::TestWithParam<std::string> {};

TEST_P(CppLineDiff, SameLinesAsClang) {
  if (zor_test::clang_cpp().empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  expect_same_as_clang(GetParam(), true);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CppLineDiff,
                         ::testing::ValuesIn(line_fixtures()),
                         zor_test::value_name);

// Inputs where our output and clang's differ by design.
struct known_difference {
  const char *name;
  const char *source;
  const char *ours;  // our output, compared as tokens
  const char *clang; // clang's output, compared as tokens
  const char *reason;
  bool cxx = false; // C++11 (else C99)
};

const known_difference known_differences[] = {
    {"unterminated_argument_list", "#define f(x) x\nf(a b\n", "f", "",
     "after \"unterminated argument list invoking macro\" we keep the macro "
     "name (the arguments read are dropped); clang drops the name too"},
    {"line_in_an_argument_spanning_lines",
     "#define g(x) x\ng(__LINE__\n__LINE__)\n", "3 3", "2 3",
     "__LINE__ is the line of the last token the lexer read, and arguments "
     "are expanded once the closing parenthesis is read; clang gives each "
     "__LINE__ of an argument its own line"},
    {"paste_forming_unterminated_raw_string",
     "#define cat(a,b) a ## b\ncat(R, \"x(\")\nafter\n", "R \"x(\" after",
     "R\"x(\"\nafter",
     "the text of a paste is lexed alone, so an unterminated raw string is "
     "the paste error and both operands stay; clang keeps R\"x(\" as one "
     "token without an error",
     true},
    {"pragma_operator_in_argument", "#define f(x) [x]\nf(_Pragma(\"foo\") a)\n",
     "#pragma foo\n[ a]", "[\n#pragma foo\n a]",
     "a _Pragma in a macro argument runs when the argument is pre-expanded, "
     "before the expansion is read; clang runs it where the argument's "
     "tokens come out of the expansion"},
    {"pragma_directive_in_arguments",
     "#define f(x) [x]\nf(a\n#pragma foo\nb)\n", "#pragma foo\n[a b]", "[a b]",
     "a #pragma line inside macro arguments runs as the arguments are read; "
     "clang rejects it (\"embedding a #pragma directive within macro "
     "arguments is not supported\") and drops it"},
};

class CppKnownDifference : public ::testing::TestWithParam<known_difference> {};

TEST_P(CppKnownDifference, BothOutputsPinned) {
  const known_difference &c = GetParam();
  zor_test::scratch_dir dir("zor-front-diff");
  std::string file = c.cxx ? "t.cc" : "t.c";
  dir.write(file, c.source);
  std::vector<std::string> args = {c.cxx ? "-std=c++11" : "-std=gnu99"};
  unsigned lang = c.cxx ? PREP_LANG_GNUCXX11 : PREP_LANG_GNUC11;
  side ours = run_side(front(), args, file, lang, dir.dir());
  ASSERT_TRUE(ours.ran) << ours.err;
  EXPECT_EQ(ours.tokens, token_list(c.ours, lang)) << c.reason;
  if (zor_test::clang_cpp().empty()) {
    GTEST_SKIP() << "clang-cpp-14 not installed";
  }
  side theirs = run_side(zor_test::clang_cpp(), args, file, lang, dir.dir());
  ASSERT_TRUE(theirs.ran) << theirs.err;
  // Raw lexing of clang's unterminated raw string may swallow the rest of
  // the text: compare clang's output with the pinned text lexed the same
  // way.
  EXPECT_EQ(theirs.tokens, token_list(c.clang, lang)) << c.reason;
  EXPECT_NE(ours.tokens, theirs.tokens)
      << "no longer a difference: " << c.reason;
}

INSTANTIATE_TEST_SUITE_P(Cases, CppKnownDifference,
                         ::testing::ValuesIn(known_differences),
                         zor_test::case_name);

} // namespace
