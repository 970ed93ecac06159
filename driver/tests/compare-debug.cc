// Comparison of the two final-instruction dumps of -fcompare-debug, and
// -fcompare-debug runs of the installed C driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "driver/compare-debug.h"
#include "driver/tests/driver-fixture.h"
#include "driver/tests/driver-tree.h"
#include "tests/support/install-tree.h"
#include "tests/support/names.h"

namespace {

struct dump_case {
  std::string name;
  std::string first;  // contents, or "<dir>" for a directory
  std::string second; // contents, or "<none>" for a missing file
  bool equal;
  std::string error; // the expected message after "zor: error: "
};

const std::vector<dump_case> kDumps = {
    {"EmptyFilesCompareEqual", "", "", true, ""},
    {"SameBytesCompareEqual", "insns\n", "insns\n", true, ""},
    {"LastByteDiffers", "insns\n", "insns!", false,
     "x.c: -fcompare-debug failure"},
    {"LengthDiffers", "insns\n", "insns\nmore\n", false,
     "x.c: -fcompare-debug failure (length)"},
    {"SecondMissing", "insns\n", "<none>", false,
     "x.c: could not determine length of compare-debug file @2"},
    {"FirstIsDirectory", "<dir>", "insns\n", false,
     "x.c: could not determine length of compare-debug file @1"},
};

class CompareDebugDumps : public DriverFixture,
                          public ::testing::WithParamInterface<dump_case> {};

TEST_P(CompareDebugDumps, ComparesByteForByte) {
  const dump_case &c = GetParam();
  std::string first =
      c.first == "<dir>" ? make_dir("one.gkd") : write_file("one.gkd", c.first);
  std::string second = dir + "/two.gkd";
  if (c.second != "<none>")
    write_file("two.gkd", c.second);
  diag_program_name = "zor";
  testing::internal::CaptureStderr();
  bool equal = compare_debug_files("x.c", first.c_str(), second.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(equal, c.equal);
  std::string expected = c.error;
  if (std::size_t at = expected.find("@1"); at != std::string::npos)
    expected.replace(at, 2, first);
  if (std::size_t at = expected.find("@2"); at != std::string::npos)
    expected.replace(at, 2, second);
  EXPECT_EQ(err, expected.empty() ? "" : "zor: error: " + expected + "\n");
  EXPECT_EQ(diag_error_seen(), !c.equal);
}

INSTANTIATE_TEST_SUITE_P(Dumps, CompareDebugDumps, ::testing::ValuesIn(kDumps),
                         zor_test::case_name);

// A dump that cannot be opened (here: no descriptor is left) is reported
// with its name, whoever the test runs as.
class CompareDebugFiles : public DriverFixture {};

TEST_F(CompareDebugFiles, OpenFailureIsReported) {
  std::string first = write_file("one.gkd", "insns\n");
  std::string second = write_file("two.gkd", "insns\n");
  diag_program_name = "zor";
  testing::internal::CaptureStderr();
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int lowest_free = dup(0);
  ASSERT_GE(lowest_free, 0);
  close(lowest_free);
  struct rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  bool equal = compare_debug_files("x.c", first.c_str(), second.c_str());
  setrlimit(RLIMIT_NOFILE, &saved);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(equal);
  EXPECT_EQ(err, "zor: error: x.c: could not open compare-debug file " + first +
                     "\n");
}

} // namespace

// -fcompare-debug as users meet it: the C driver installed in a throw-away
// tree, with a stand-in compiler proper that writes the final-insns dump
// named by its -fdump-final-insns= option, differently in the second
// compilation (the one given -fcompare-debug-second) when a case says so.
namespace {

using zor_test::install_tree;
using zor_test::run_options;
using zor_test::run_result;
using zor_test::standin_behaviour;

const std::string kDriver = "powerpc64-kemo-linux-zor-4.8";
const std::string kDumpOption = "-fdump-final-insns=";
const std::string kSecond = "-fcompare-debug-second";

// The stand-in directive that writes TEXT into the dump file.
std::string writes_dump(const std::string &text) {
  return "argfile " + kDumpOption + " " + text;
}

class CompareDebugRuns : public driver_tree::DriverTree {
protected:
  void SetUp() override {
    DriverTree::SetUp();
    tree_.add_standin(driver_tree::in_dir(install_tree::tool_dir(), "as"),
                      standin_behaviour{}.writing_output("object"));
    tree_.add_standin(driver_tree::in_dir(install_tree::tool_dir(), "ld"),
                      standin_behaviour{}.writing_output("program"));
  }

  // The compiler proper: writes its -o file, then the directives (argfile
  // lines for the dump, conditions on -fcompare-debug-second).
  void add_compiler(const std::vector<std::string> &directives,
                    int exit_code = 0) {
    standin_behaviour b =
        standin_behaviour::exiting(exit_code).writing_output("asm");
    for (const std::string &line : directives)
      b = b.with_directive(line);
    for (const char *name : {"kesh", "keshx"})
      tree_.add_standin(install_tree::lib_dir() + "/" + name, b);
  }
  // A compiler proper whose two compilations write FIRST and SECOND as
  // their dumps ("<none>": write nothing).
  void add_compiler_dumping(const std::string &first,
                            const std::string &second) {
    std::vector<std::string> lines;
    if (first != "<none>")
      lines.push_back("unless " + kSecond + " " + writes_dump(first));
    if (second != "<none>")
      lines.push_back("if " + kSecond + " " + writes_dump(second));
    add_compiler(lines);
  }

  run_result run(const std::vector<std::string> &args,
                 const std::map<std::string, std::string> &env = {},
                 const std::string &program = kDriver) {
    return DriverTree::run(program, args, env);
  }

  // The compiler-proper runs: their arguments after argv[0].
  std::vector<std::vector<std::string>> compiles() const {
    std::vector<std::vector<std::string>> runs;
    for (const auto &r : tree_.log())
      if (std::filesystem::path(r.exe).filename() == "kesh")
        runs.emplace_back(r.argv.begin() + 1, r.argv.end());
    return runs;
  }
};

bool has(const std::vector<std::string> &args, const std::string &word) {
  return std::find(args.begin(), args.end(), word) != args.end();
}

// The value of the compilation's last option OPTION (such as
// "-frandom-seed="), or "".
std::string value_of(const std::vector<std::string> &args,
                     const std::string &option) {
  std::string value;
  for (const std::string &a : args)
    if (a.rfind(option, 0) == 0)
      value = a.substr(option.size());
  return value;
}

// The file named by the compilation's -fdump-final-insns= option, or "".
std::string dump_of(const std::vector<std::string> &args) {
  return value_of(args, kDumpOption);
}

struct dump_outcome {
  std::string name;
  std::string first;  // dump text of the first compilation, or "<none>"
  std::string second; // of the second
  std::string error;  // "" when the dumps compare equal
};

const std::vector<dump_outcome> kOutcomes = {
    {"Identical", "insns\\n(set r3)\\n", "insns\\n(set r3)\\n", ""},
    {"BothEmpty", "", "", ""},
    {"LastByteDiffers", "insns\\n(set r3)\\n", "insns\\n(set r3)!",
     "x.c: -fcompare-debug failure"},
    {"LengthDiffers", "insns\\n", "insns\\n(note)\\n",
     "x.c: -fcompare-debug failure (length)"},
    {"SecondEmpty", "insns\\n", "", "x.c: -fcompare-debug failure (length)"},
    // The dump files exist before the compiler proper runs (temporary
    // files), so writing nothing leaves the second one empty.
    {"SecondNotWritten", "insns\\n", "<none>",
     "x.c: -fcompare-debug failure (length)"},
};

class CompareDebugOutcomes
    : public CompareDebugRuns,
      public ::testing::WithParamInterface<dump_outcome> {};

TEST_P(CompareDebugOutcomes, CompilesTwiceAndComparesTheDumps) {
  const dump_outcome &c = GetParam();
  add_compiler_dumping(c.first, c.second);
  run_result r = run({"-fcompare-debug", "-c", "x.c"});
  if (c.error.empty()) {
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(zor_test::read_file(tree_.path("x.o")), "object\n");
  } else {
    EXPECT_EQ(r.code(), 1);
    EXPECT_EQ(r.err, kDriver + ": error: " + c.error + "\n");
    EXPECT_FALSE(exists("x.o")) << "the failed input's output is removed";
  }
  EXPECT_EQ(programs_run(), (std::vector<std::string>{"kesh", "as", "kesh"}));
  auto runs = compiles();
  ASSERT_EQ(runs.size(), 2u);
  // The first compilation makes the object; the second only its dump.
  EXPECT_FALSE(has(runs[0], kSecond));
  EXPECT_TRUE(has(runs[1], kSecond));
  EXPECT_TRUE(has(runs[1], "-gtoggle"));
  EXPECT_TRUE(has(runs[1], "/dev/null"));
  std::string first = dump_of(runs[0]), second = dump_of(runs[1]);
  EXPECT_EQ(first.rfind(tmp_ + "/cc", 0), 0u) << first;
  EXPECT_EQ(second.rfind(tmp_ + "/cc", 0), 0u) << second;
  EXPECT_EQ(first.substr(first.size() - 4), ".gkd");
  EXPECT_EQ(second.substr(second.size() - 7), ".gk.gkd");
  // Both compilations of an input share one random seed.
  std::string seed = value_of(runs[0], "-frandom-seed=");
  EXPECT_EQ(seed.rfind("0x", 0), 0u) << seed;
  EXPECT_EQ(value_of(runs[1], "-frandom-seed="), seed);
  EXPECT_TRUE(tmp_empty()) << "both dumps and the assembly are removed";
}

INSTANTIATE_TEST_SUITE_P(Dumps, CompareDebugOutcomes,
                         ::testing::ValuesIn(kOutcomes), zor_test::case_name);

TEST_F(CompareDebugRuns, EachOfTwoInputsIsComparedOnItsOwn) {
  // Only y.c's second compilation writes a different dump.
  add_compiler({writes_dump("same"),
                "if y.c if " + kSecond + " " + writes_dump("different")});
  run_result r = run({"-fcompare-debug", "-c", "x.c", "y.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err,
            kDriver + ": error: y.c: -fcompare-debug failure (length)\n");
  EXPECT_EQ(programs_run(), (std::vector<std::string>{"kesh", "as", "kesh",
                                                      "kesh", "as", "kesh"}));
  EXPECT_EQ(zor_test::read_file(tree_.path("x.o")), "object\n");
  EXPECT_FALSE(exists("y.o"));
  EXPECT_TRUE(tmp_empty());
  // Each input gets a seed of its own for its two compilations.
  auto runs = compiles();
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(value_of(runs[3], "-frandom-seed="),
            value_of(runs[2], "-frandom-seed="));
  EXPECT_NE(value_of(runs[2], "-frandom-seed="),
            value_of(runs[0], "-frandom-seed="));

  // Linking: the failed comparison stops the link.
  r = run({"-fcompare-debug", "x.c", "y.c", "-o", "prog"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err,
            kDriver + ": error: y.c: -fcompare-debug failure (length)\n");
  EXPECT_EQ(programs_run(), (std::vector<std::string>{
                                "kesh", "as", "kesh", "kesh", "as", "kesh",
                                "kesh", "as", "kesh", "kesh", "as", "kesh"}));
  EXPECT_FALSE(exists("prog"));
  EXPECT_TRUE(tmp_empty());
}

// The C++ build compares the same way.
TEST_F(CompareDebugRuns, CxxDriverComparesToo) {
  const std::string cxx = "powerpc64-kemo-linux-c++-4.8";
  ASSERT_FALSE(tree_.install_program(cxx).empty());
  tree_.add_file("x.cc", "int x;\n");
  add_compiler_dumping("insns", "insnt");
  run_result r = run({"-fcompare-debug", "-c", "x.cc"}, {}, cxx);
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, cxx + ": error: x.cc: -fcompare-debug failure\n");
  EXPECT_EQ(programs_run(), (std::vector<std::string>{"keshx", "as", "keshx"}));
  EXPECT_FALSE(exists("x.o"));
  EXPECT_TRUE(tmp_empty());
}

// A compilation that never asks for a dump (preprocessing only) is made once
// and nothing is compared.
TEST_F(CompareDebugRuns, PreprocessingComparesNothing) {
  add_compiler_dumping("insns", "other");
  run_result r = run({"-fcompare-debug", "-E", "x.c", "-o", "x.i"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto runs = compiles();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(has(runs[0], "-E"));
  EXPECT_EQ(dump_of(runs[0]), "");
  EXPECT_TRUE(tmp_empty());
}

TEST_F(CompareDebugRuns, FailedRecompilationFailsTheInput) {
  add_compiler({writes_dump("insns"), "if " + kSecond + " exit 1"});
  run_result r = run({"-fcompare-debug", "-c", "x.c", "y.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, kDriver + ": error: during -fcompare-debug recompilation\n" +
                       kDriver +
                       ": error: during -fcompare-debug recompilation\n");
  EXPECT_EQ(programs_run(), (std::vector<std::string>{"kesh", "as", "kesh",
                                                      "kesh", "as", "kesh"}));
  EXPECT_FALSE(exists("x.o"));
  EXPECT_FALSE(exists("y.o"));
  EXPECT_TRUE(tmp_empty());
}

TEST_F(CompareDebugRuns, FailedFirstCompilationIsNotRepeated) {
  add_compiler({writes_dump("insns")}, 1);
  run_result r = run({"-fcompare-debug", "-c", "x.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(programs_run(), std::vector<std::string>{"kesh"});
  EXPECT_TRUE(tmp_empty());
}

// Dumps the user names: kept, and a missing or unreadable one reported.
TEST_F(CompareDebugRuns, UserNamedDumps) {
  add_compiler({writes_dump("insns\\n")});
  run_result r = run({"-fcompare-debug", "-fdump-final-insns=.", "-c", "x.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(zor_test::read_file(tree_.path("x.o.gkd")), "insns\n");
  EXPECT_TRUE(exists("x.o"));
  EXPECT_TRUE(tmp_empty());

  // A compiler proper that writes no dump at all.
  add_compiler({});
  r = run({"-fcompare-debug", "-fdump-final-insns=mine.gkd", "-c", "x.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(
      r.err,
      kDriver +
          ": error: x.c: could not determine length of compare-debug file "
          "mine.gkd\n");
  EXPECT_FALSE(exists("x.o"));
  EXPECT_TRUE(tmp_empty());

  tree_.add_dir("dir.gkd");
  r = run({"-fcompare-debug", "-fdump-final-insns=dir.gkd", "-c", "x.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(
      r.err,
      kDriver +
          ": error: x.c: could not determine length of compare-debug file "
          "dir.gkd\n");
  EXPECT_TRUE(tmp_empty());
}

TEST_F(CompareDebugRuns, VerboseRunNotesBothSteps) {
  add_compiler_dumping("insns", "insns");
  run_result r = run({"-v", "-fcompare-debug", "-c", "x.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  std::vector<std::string> notes;
  for (const std::string &line : zor_test::lines_of(r.err))
    if (line.rfind(kDriver + ": note: ", 0) == 0)
      notes.push_back(line.substr(kDriver.size() + 8));
  EXPECT_EQ(notes, (std::vector<std::string>{"recompiling with -fcompare-debug",
                                             "comparing final insns dumps"}));
  EXPECT_TRUE(tmp_empty());
}

// Under -save-temps the dumps are kept beside the input, and the second
// compilation still writes no output of its own.
TEST_F(CompareDebugRuns, SaveTempsKeepsBothDumps) {
  add_compiler_dumping("insns", "insns");
  run_result r = run({"-save-temps", "-fcompare-debug", "-c", "x.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(zor_test::read_file(tree_.path("x.gkd")), "insns");
  EXPECT_EQ(zor_test::read_file(tree_.path("x.gk.gkd")), "insns");
  auto runs = compiles();
  ASSERT_EQ(runs.size(), 4u); // preprocess and compile, twice
  EXPECT_EQ(dump_of(runs[3]), "x.gk.gkd");
  EXPECT_TRUE(has(runs[3], "/dev/null"));
  EXPECT_TRUE(tmp_empty());
}

struct mode_case {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  int compiles;       // compiler-proper runs
  std::string option; // the option the second compilation gets, or ""
};

const std::vector<mode_case> kModes = {
    {"Off", {}, {}, 1, ""},
    {"Option", {"-fcompare-debug"}, {}, 2, "-gtoggle"},
    {"OptionWithText", {"-fcompare-debug=-O3"}, {}, 2, "-O3"},
    {"EmptyOptionText", {"-fcompare-debug="}, {}, 1, ""},
    {"EnvironmentSet", {}, {{"ZOR_COMPARE_DEBUG", "1"}}, 2, "-gtoggle"},
    {"EnvironmentOption", {}, {{"ZOR_COMPARE_DEBUG", "-g3"}}, 2, "-g3"},
    {"EnvironmentZero", {}, {{"ZOR_COMPARE_DEBUG", "0"}}, 1, ""},
    {"EnvironmentEmpty", {}, {{"ZOR_COMPARE_DEBUG", ""}}, 1, ""},
    {"NegatedOptionWinsOverEnvironment",
     {"-fno-compare-debug"},
     {{"ZOR_COMPARE_DEBUG", "1"}},
     1,
     ""},
};

class CompareDebugModes : public CompareDebugRuns,
                          public ::testing::WithParamInterface<mode_case> {};

TEST_P(CompareDebugModes, CompilesOnceOrTwice) {
  const mode_case &c = GetParam();
  add_compiler_dumping("insns", "insns");
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"-c", "x.c"});
  run_result r = run(args, c.env);
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto runs = compiles();
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(c.compiles));
  if (c.compiles == 2) {
    EXPECT_TRUE(has(runs[1], c.option));
    EXPECT_NE(dump_of(runs[0]), "");
  } else {
    EXPECT_EQ(dump_of(runs[0]), "");
  }
  EXPECT_EQ(zor_test::read_file(tree_.path("x.o")), "object\n");
  EXPECT_TRUE(tmp_empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, CompareDebugModes, ::testing::ValuesIn(kModes),
                         zor_test::case_name);

// -fcompare-debug-second: with -fcompare-debug, each input is compiled once
// with the second switch set and nothing is compared; alone, it only
// reaches the compiler proper.
TEST_F(CompareDebugRuns, SecondCompilationAlone) {
  add_compiler({writes_dump("insns")});
  run_result r = run({"-fcompare-debug", kSecond, "-c", "x.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto runs = compiles();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(has(runs[0], "/dev/null"));
  std::string dump = dump_of(runs[0]);
  EXPECT_EQ(dump.substr(dump.size() - 7), ".gk.gkd");
  EXPECT_EQ(programs_run(), std::vector<std::string>{"kesh"});
  EXPECT_TRUE(tmp_empty());

  r = run({kSecond, "-c", "y.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  runs = compiles();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(has(runs[1], kSecond));
  EXPECT_EQ(dump_of(runs[1]), "");
  EXPECT_EQ(zor_test::read_file(tree_.path("y.o")), "object\n");
  EXPECT_TRUE(tmp_empty());
}

// -### shows the commands of both compilations and runs nothing.
TEST_F(CompareDebugRuns, EchoShowsBothCompilations) {
  add_compiler_dumping("insns", "different");
  run_result r = run({"-###", "-fcompare-debug", "-c", "x.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_TRUE(programs_run().empty());
  std::vector<std::string> shown;
  for (const std::string &line : zor_test::lines_of(r.err))
    if (line.rfind(" ", 0) == 0 || line.find(": note: ") != std::string::npos)
      shown.push_back(line);
  ASSERT_EQ(shown.size(), 5u) << r.err;
  std::string lib =
      tree_.root() + "/bin/../lib64/zor/powerpc64-kemo-linux/4.8/";
  EXPECT_EQ(shown[0].rfind(" " + lib + "kesh ", 0), 0u) << shown[0];
  EXPECT_NE(shown[0].find(" \"" + kDumpOption + tmp_ + "/cc"),
            std::string::npos)
      << shown[0];
  EXPECT_NE(shown[0].find(" -o " + tmp_ + "/cc"), std::string::npos)
      << shown[0];
  EXPECT_NE(shown[1].find("as -a64 "), std::string::npos) << shown[1];
  EXPECT_EQ(shown[2], kDriver + ": note: recompiling with -fcompare-debug");
  EXPECT_EQ(shown[3].rfind(" " + lib + "kesh ", 0), 0u) << shown[3];
  EXPECT_NE(
      shown[3].find(
          " -gtoggle -w \"-fcompare-debug=-gtoggle\" -fcompare-debug-second "
          "-o /dev/null "),
      std::string::npos)
      << shown[3];
  EXPECT_NE(shown[3].find(".gk.gkd\""), std::string::npos) << shown[3];
  EXPECT_EQ(shown[4], kDriver + ": note: comparing final insns dumps");
  EXPECT_FALSE(exists("x.o"));
  EXPECT_TRUE(tmp_empty());

  // Nothing ran, so a dump the user named is not there to be compared: no
  // error either.
  r = run(
      {"-###", "-fcompare-debug", "-fdump-final-insns=mine.gkd", "-c", "x.c"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err.find("error"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("comparing final insns dumps"), std::string::npos)
      << r.err;
  EXPECT_TRUE(programs_run().empty());
  EXPECT_TRUE(tmp_empty());
}

} // namespace
