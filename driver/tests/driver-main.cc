// The three driver programs as users meet them: installed into a throw-away
// tree beside stand-in compilers proper, assembler and linker, run under an
// environment with no host toolchain on PATH.  Checks exit statuses,
// messages, the commands run and that the temporary directory is left
// empty; and whole -### and -v transcripts and -time reports (at the end).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "driver/tests/driver-tree.h"
#include "tests/support/files.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

namespace {

using namespace driver_tree;

struct build_case {
  std::string name;
  std::string program;    // installed name
  std::string source;     // an input its compiler proper takes
  std::string compiler;   // that compiler proper
  std::string c_compiler; // the compiler proper this build runs for a .c input
};

const std::vector<build_case> kCompilingBuilds = {
    {"CxxDriver", "powerpc64-kemo-linux-c++-4.8", "x.cc", "keshx", "keshx"},
    {"CDriver", "powerpc64-kemo-linux-zor-4.8", "x.c", "kesh", "kesh"},
};

class DriverBuilds : public DriverTree,
                     public ::testing::WithParamInterface<build_case> {};

TEST_P(DriverBuilds, EchoesCompileAndLinkWithoutRunningAnything) {
  const build_case &c = GetParam();
  add_tools();
  std::string lib =
      tree_.root() + "/bin/../lib64/zor/powerpc64-kemo-linux/4.8/";
  std::string tools = lib + "../../../../powerpc64-kemo-linux/bin/";
  run_result r = run(c.program, {"-###", c.source, "-o", "prog"});
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::vector<std::string> commands = lines_starting(r.err, " ");
  ASSERT_EQ(commands.size(), 3u) << r.err;
  EXPECT_EQ(commands[0].rfind(" " + lib + c.compiler + " -quiet ", 0), 0u)
      << commands[0];
  EXPECT_EQ(commands[1].rfind(" " + tools + "as -a64 ", 0), 0u) << commands[1];
  EXPECT_EQ(commands[2].rfind(" " + tools + "ld ", 0), 0u) << commands[2];
  EXPECT_NE(commands[2].find(" -o prog "), std::string::npos) << commands[2];
  std::vector<std::string> version = lines_starting(r.err, "zor version ");
  EXPECT_EQ(version,
            std::vector<std::string>{"zor version 4.8.5 (KEMO Linux) "});
  EXPECT_EQ(lines_starting(r.err, "Target: "),
            std::vector<std::string>{"Target: powerpc64-kemo-linux"});
  EXPECT_TRUE(programs_run().empty());
  EXPECT_FALSE(tree_.path("prog").empty() ||
               std::filesystem::exists(tree_.path("prog")));
  EXPECT_TRUE(tmp_empty());
}

TEST_P(DriverBuilds, CompilesOnlyWithoutLinking) {
  const build_case &c = GetParam();
  add_tools();
  run_result r = run(c.program, {"-c", c.source});
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(programs_run(), (std::vector<std::string>{c.compiler, "as"}));
  EXPECT_EQ(zor_test::read_file(tree_.path("x.o")), "object\n");
  EXPECT_TRUE(tmp_empty());
}

TEST_P(DriverBuilds, CompilesAndLinksTwoInputs) {
  const build_case &c = GetParam();
  add_tools();
  run_result r = run(c.program, {c.source, "y.c", "-o", "prog"});
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> expected = {c.compiler, "as", c.c_compiler, "as",
                                       "ld"};
  EXPECT_EQ(programs_run(), expected);
  EXPECT_EQ(zor_test::read_file(tree_.path("prog")), "program\n");
  EXPECT_FALSE(std::filesystem::exists(tree_.path("x.o")));
  EXPECT_TRUE(tmp_empty());
}

TEST_P(DriverBuilds, UnknownOptionStopsBeforeCompiling) {
  const build_case &c = GetParam();
  add_tools();
  run_result r = run(c.program, {"-c", c.source, "-fno-such-thing-at-all"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, c.program + ": error: unrecognized command line option "
                               "'-fno-such-thing-at-all'\n");
  EXPECT_TRUE(programs_run().empty());
  EXPECT_TRUE(tmp_empty());
}

TEST_P(DriverBuilds, MissingInputStopsBeforeCompiling) {
  const build_case &c = GetParam();
  add_tools();
  run_result r = run(c.program, {"-c", "x.c", "missing.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err,
            c.program + ": error: missing.c: No such file or directory\n");
  EXPECT_TRUE(programs_run().empty());
  EXPECT_TRUE(tmp_empty());
}

TEST_P(DriverBuilds, FailingCompilerStopsThatInputAndTheLink) {
  const build_case &c = GetParam();
  add_tools(standin_behaviour::exiting(3));
  run_result r = run(c.program, {c.source, "-o", "prog"});
  EXPECT_EQ(r.code(), 1) << r.err;
  EXPECT_EQ(programs_run(), std::vector<std::string>{c.compiler});
  EXPECT_FALSE(std::filesystem::exists(tree_.path("prog")));
  EXPECT_TRUE(tmp_empty());

  r = run(c.program, {"-pass-exit-codes", "-c", c.source});
  EXPECT_EQ(r.code(), 3) << r.err;
  EXPECT_TRUE(tmp_empty());
}

TEST_P(DriverBuilds, ChildKilledBySignalIsAnInternalError) {
  const build_case &c = GetParam();
  add_tools(standin_behaviour::dying_of(SIGSEGV));
  run_result r = run(c.program, {"-c", c.source});
  EXPECT_EQ(r.code(), 4) << r.err;
  EXPECT_NE(r.err.find("internal compiler error: Segmentation fault (program " +
                       c.compiler + ")"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(tree_.path("x.o")));
  EXPECT_TRUE(tmp_empty());
}

TEST_P(DriverBuilds, ObjectInputUnusedWithoutLinking) {
  const build_case &c = GetParam();
  add_tools();
  run_result r = run(c.program, {"-c", c.source, "z.o", "-lm"});
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, c.program + ": warning: z.o: linker input file unused "
                               "because linking not done\n");
  EXPECT_TRUE(tmp_empty());
}

TEST_P(DriverBuilds, TwoInputsWithCompileOnlyAndOutputIsFatal) {
  const build_case &c = GetParam();
  add_tools();
  run_result r = run(c.program, {"-c", c.source, "y.c", "-o", "out.o"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(
      r.err,
      c.program +
          ": fatal error: cannot specify -o with -c, -S or -E with multiple "
          "files\ncompilation terminated.\n");
  EXPECT_TRUE(programs_run().empty());
}

TEST_P(DriverBuilds, NoInputFiles) {
  const build_case &c = GetParam();
  run_result r = run(c.program, {});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err,
            c.program +
                ": fatal error: no input files\ncompilation terminated.\n");
}

INSTANTIATE_TEST_SUITE_P(Builds, DriverBuilds,
                         ::testing::ValuesIn(kCompilingBuilds),
                         zor_test::case_name);

TEST_F(DriverTree, PreprocessorBuildPreprocessesOnly) {
  add_tools();
  const std::string cpp = "powerpc64-kemo-linux-cpp-4.8";
  run_result r = run(cpp, {"x.c", "out.i"});
  ASSERT_EQ(r.code(), 0) << r.err;
  auto log = tree_.log();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_GE(log[0].argv.size(), 2u);
  EXPECT_EQ(log[0].argv[1], "-E");
  EXPECT_EQ(zor_test::read_file(tree_.path("out.i")), "asm\n");
  EXPECT_TRUE(tmp_empty());

  r = run(cpp, {"-c", "x.c"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(
      r.err,
      cpp + ": fatal error: '-c' is not a valid option to the preprocessor\n"
            "compilation terminated.\n");
}

struct run_case {
  std::string name;
  std::string program; // the build
  std::vector<std::string> args;
  std::vector<std::string> programs; // the stand-ins run, in order
  std::vector<std::string> files;    // files left in the tree's root
  std::string out = "";              // the driver's standard output
  // The stages of a pipeline run at the same time, so the stand-ins may log
  // in either order.
  bool concurrent = false;
};

void PrintTo(const run_case &c, std::ostream *os) { *os << c.name; }
void PrintTo(const build_case &c, std::ostream *os) { *os << c.name; }

class DriverRuns : public DriverTree,
                   public ::testing::WithParamInterface<run_case> {};

// The compilers proper and the assembler copy their standard input to their
// output (so the assembler reads the whole pipe) and write "asm" or "object"
// into their -o file.
TEST_P(DriverRuns, RunsTheStepsAndLeavesOnlyTheirOutputs) {
  const run_case &c = GetParam();
  add_tools(standin_behaviour{}.writing_output("asm").copying_input(),
            standin_behaviour{}.writing_output("object").copying_input());
  tree_.add_file("p.ii", "int p;\n");
  tree_.add_file("b.txt", "int b;\n");
  auto before = std::filesystem::directory_iterator(tree_.root());
  std::vector<std::string> old_files;
  for (const auto &e : before)
    old_files.push_back(e.path().filename().string());
  run_result r = run(c.program, c.args);
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, c.out);
  std::vector<std::string> ran = programs_run(), expected = c.programs;
  if (c.concurrent) {
    std::sort(ran.begin(), ran.end());
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(ran, expected);
  // Exactly the expected outputs are new in the tree's root.
  std::vector<std::string> made;
  for (const auto &e : std::filesystem::directory_iterator(tree_.root())) {
    std::string name = e.path().filename().string();
    if (name != "standin.log" &&
        std::find(old_files.begin(), old_files.end(), name) == old_files.end())
      made.push_back(name);
  }
  std::vector<std::string> files = c.files;
  std::sort(made.begin(), made.end());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(made, files);
  EXPECT_TRUE(tmp_empty());
}

const std::vector<run_case> kRuns = {
    {"CompileToAssembly", kCDriver, {"-S", "x.c"}, {"kesh"}, {"x.s"}},
    {"Pipe",
     kCDriver,
     {"-pipe", "-c", "x.c"},
     {"kesh", "as"},
     {"x.o"},
     "asm\n",
     true},
    {"SaveTemps",
     kCDriver,
     {"-save-temps", "-c", "x.c"},
     {"kesh", "kesh", "as"},
     {"x.i", "x.s", "x.o"}},
    {"ThirtyTwoBit", kCDriver, {"-m32", "-c", "x.c"}, {"kesh", "as"}, {"x.o"}},
    {"AssembleOnly", kCDriver, {"-c", "a.s"}, {"as"}, {"a.o"}},
    {"LinkObjectsOnly", kCDriver, {"z.o", "-o", "prog"}, {"ld"}, {"prog"}},
    {"CompileAndLink", kCDriver, {"x.c"}, {"kesh", "as", "ld"}, {}},
    {"PipeAndLink",
     kCDriver,
     {"-pipe", "x.c", "z.o"},
     {"kesh", "as", "ld"},
     {},
     "asm\n",
     true},
    {"SeveralInputsCompileOnly",
     kCDriver,
     {"-c", "x.c", "y.c", "a.s"},
     {"kesh", "as", "kesh", "as", "as"},
     {"x.o", "y.o", "a.o"}},
    {"SaveTempsObjAndLink",
     kCDriver,
     {"-save-temps=obj", "x.c", "-o", "prog"},
     {"kesh", "kesh", "as", "ld"},
     {"prog", "prog.i", "prog.s", "prog.o"}},
    {"CxxCompileToAssembly", kCxxDriver, {"-S", "x.cc"}, {"keshx"}, {"x.s"}},
    {"CxxCompileOnly", kCxxDriver, {"-c", "x.cc"}, {"keshx", "as"}, {"x.o"}},
    {"CxxCInputAsCxx", kCxxDriver, {"-c", "y.c"}, {"keshx", "as"}, {"y.o"}},
    {"CxxPipe",
     kCxxDriver,
     {"-pipe", "-c", "x.cc"},
     {"keshx", "as"},
     {"x.o"},
     "asm\n",
     true},
    {"CxxSaveTemps",
     kCxxDriver,
     {"-save-temps", "-c", "x.cc"},
     {"keshx", "keshx", "as"},
     {"x.ii", "x.s", "x.o"}},
    {"CxxThirtyTwoBit",
     kCxxDriver,
     {"-m32", "-c", "x.cc"},
     {"keshx", "as"},
     {"x.o"}},
    {"CxxAssembleOnly", kCxxDriver, {"-c", "a.s"}, {"as"}, {"a.o"}},
    {"CxxLinkObjectsOnly", kCxxDriver, {"z.o", "-o", "prog"}, {"ld"}, {"prog"}},
    {"CxxCompileAndLink",
     kCxxDriver,
     {"x.cc", "y.c", "-o", "prog"},
     {"keshx", "as", "keshx", "as", "ld"},
     {"prog"}},
    {"CxxPreprocessedInput",
     kCxxDriver,
     {"-c", "p.ii"},
     {"keshx", "as"},
     {"p.o"}},
    {"CppToStandardOutput", kCppDriver, {"x.c"}, {"kesh"}, {}},
    {"CppSecondOperandIsOutput",
     kCppDriver,
     {"x.c", "out.i"},
     {"kesh"},
     {"out.i"}},
    {"CppOutputOption",
     kCppDriver,
     {"-o", "out.i", "x.c"},
     {"kesh"},
     {"out.i"}},
    {"CppUnknownSuffixAsC", kCppDriver, {"b.txt", "b.i"}, {"kesh"}, {"b.i"}},
    {"CppAssemblerWithCpp", kCppDriver, {"a.s", "a.i"}, {"kesh"}, {"a.i"}},
    {"CppCxxInput", kCppDriver, {"x.cc", "x.i"}, {"keshx"}, {"x.i"}},
    {"CppStandardInput", kCppDriver, {}, {"kesh"}, {}},
    {"CppPipeIgnored",
     kCppDriver,
     {"-pipe", "x.c", "out.i"},
     {"kesh"},
     {"out.i"}},
    {"CppSaveTemps",
     kCppDriver,
     {"-save-temps", "x.c", "out.i"},
     {"kesh"},
     {"out.i"}},
    {"CppThirtyTwoBit",
     kCppDriver,
     {"-m32", "x.c", "out.i"},
     {"kesh"},
     {"out.i"}},
};

INSTANTIATE_TEST_SUITE_P(Runs, DriverRuns, ::testing::ValuesIn(kRuns),
                         zor_test::case_name);

TEST_F(DriverTree, UninstalledFrontEndFailsItsInputAndTheLink) {
  add_tools();
  tree_.add_file("x.f", "      end\n");
  const std::string program = "powerpc64-kemo-linux-zor-4.8";
  run_result r = run(program, {"x.f", "x.c", "-o", "prog"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(
      r.err,
      program +
          ": error: x.f: Fortran compiler not installed on this system\n");
  EXPECT_EQ(programs_run(), (std::vector<std::string>{"kesh", "as"}));
  EXPECT_FALSE(std::filesystem::exists(tree_.path("prog")));
  EXPECT_TRUE(tmp_empty());
}

struct failure_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  standin_behaviour compiler; // the compilers proper
  standin_behaviour assembler;
  int code;        // the driver's status (128 + signal when killed)
  std::string err; // its whole standard error ("@" is the program)
  std::vector<std::string> programs; // the stand-ins run, in order
  std::vector<std::string> absent;   // files that must not survive
  bool err_is_prefix = false;        // an internal error's backtrace follows
};

void PrintTo(const failure_case &c, std::ostream *os) { *os << c.name; }

class DriverFailures : public DriverTree,
                       public ::testing::WithParamInterface<failure_case> {};

// Failing runs of each build: exit status, the whole message, which stand-ins
// ran, that the outputs of a failed command are removed and TMPDIR is empty.
TEST_P(DriverFailures, ReportAndCleanUp) {
  const failure_case &c = GetParam();
  add_tools(c.compiler, c.assembler);
  run_result r = run(c.program, c.args);
  EXPECT_EQ(r.code(), c.code) << r.err;
  std::string expected = c.err;
  for (std::size_t at; (at = expected.find('@')) != std::string::npos;)
    expected.replace(at, 1, c.program);
  if (c.err_is_prefix)
    EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
  else
    EXPECT_EQ(r.err, expected);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(programs_run(), c.programs);
  for (const std::string &file : c.absent)
    EXPECT_FALSE(exists(file)) << file;
  EXPECT_TRUE(tmp_empty());
}

const standin_behaviour kWrites = standin_behaviour{}.writing_output("asm");
const standin_behaviour kAssembles =
    standin_behaviour{}.writing_output("object");

const std::vector<failure_case> kFailures = {
    // The preprocessor build.
    {"CppTooManyInputs",
     kCppDriver,
     {"x.c", "y.c", "z.i"},
     kWrites,
     kAssembles,
     1,
     "@: fatal error: too many input files\ncompilation terminated.\n",
     {},
     {"z.i"}},
    {"CppRefusesCompileToAssembly",
     kCppDriver,
     {"-S", "x.c"},
     kWrites,
     kAssembles,
     1,
     "@: fatal error: '-S' is not a valid option to the "
     "preprocessor\ncompilation terminated.\n",
     {},
     {}},
    {"CppUnknownOption",
     kCppDriver,
     {"-fno-such-thing-at-all", "x.c", "out.i"},
     kWrites,
     kAssembles,
     1,
     "@: error: unrecognized command line option '-fno-such-thing-at-all'\n",
     {},
     {"out.i"}},
    {"CppMissingInput",
     kCppDriver,
     {"missing.c", "out.i"},
     kWrites,
     kAssembles,
     1,
     "@: error: missing.c: No such file or directory\n"
     "@: fatal error: no input files\ncompilation terminated.\n",
     {},
     {"out.i"}},
    {"CppFailingPreprocessorLeavesNoOutput",
     kCppDriver,
     {"x.c", "out.i"},
     standin_behaviour::exiting(3).writing_output("partial"),
     kAssembles,
     1,
     "",
     {"kesh"},
     {"out.i"}},
    {"CppFailingPreprocessorPassesItsCode",
     kCppDriver,
     {"-pass-exit-codes", "x.c", "out.i"},
     standin_behaviour::exiting(3).writing_output("partial"),
     kAssembles,
     3,
     "",
     {"kesh"},
     {"out.i"}},
    {"CppSignalledPreprocessor",
     kCppDriver,
     {"x.c", "out.i"},
     standin_behaviour::dying_of(SIGSEGV).writing_output("partial"),
     kAssembles,
     4,
     "@: internal compiler error: Segmentation fault (program kesh)\n",
     {"kesh"},
     {"out.i"},
     true},
    {"CppPreprocessorDiesOfSigpipe",
     kCppDriver,
     {"x.c", "out.i"},
     standin_behaviour::dying_of(SIGPIPE),
     kAssembles,
     2,
     "",
     {"kesh"},
     {"out.i"}},
    // Outputs of a failed command in the compiling builds.
    {"FailingAssemblerLeavesNoObject",
     kCDriver,
     {"-c", "x.c", "-o", "x.o"},
     kWrites,
     standin_behaviour::exiting(1).writing_output("partial"),
     1,
     "",
     {"kesh", "as"},
     {"x.o"}},
    {"FailingAssemblerStopsTheLink",
     kCDriver,
     {"x.c", "y.c", "-o", "prog"},
     kWrites,
     standin_behaviour::exiting(1).writing_output("partial"),
     1,
     "",
     {"kesh", "as", "kesh", "as"},
     {"prog"}},
    {"SignalledAssemblerLeavesNoObject",
     kCDriver,
     {"-c", "x.c"},
     kWrites,
     standin_behaviour::dying_of(SIGABRT).writing_output("partial"),
     4,
     "@: internal compiler error: Aborted (program as)\n",
     {"kesh", "as"},
     {"x.o"},
     true},
    {"CxxFailingCompilerLeavesNoAssembly",
     kCxxDriver,
     {"-S", "x.cc", "-o", "x.s"},
     standin_behaviour::exiting(1).writing_output("partial"),
     kAssembles,
     1,
     "",
     {"keshx"},
     {"x.s"}},
    {"CxxFailingAssemblerLeavesNoObject",
     kCxxDriver,
     {"-c", "x.cc"},
     kWrites,
     standin_behaviour::exiting(2).writing_output("partial"),
     1,
     "",
     {"keshx", "as"},
     {"x.o"}},
    {"CxxAssemblerDiesOfSigpipe",
     kCxxDriver,
     {"-c", "x.cc"},
     kWrites,
     standin_behaviour::dying_of(SIGPIPE),
     2,
     "",
     {"keshx", "as"},
     {"x.o"}},
};

INSTANTIATE_TEST_SUITE_P(Failures, DriverFailures,
                         ::testing::ValuesIn(kFailures), zor_test::case_name);

struct query_case {
  std::string name;
  std::vector<std::string> args;
  std::string out; // "@ROOT" stands for the tree's root
};

void PrintTo(const query_case &c, std::ostream *os) { *os << c.name; }

class DriverQueries : public DriverTree,
                      public ::testing::WithParamInterface<query_case> {};

TEST_P(DriverQueries, AnswersOnStandardOutput) {
  const query_case &q = GetParam();
  add_tools();
  std::string expected = q.out;
  for (std::size_t at; (at = expected.find("@ROOT")) != std::string::npos;)
    expected.replace(at, 5, tree_.root());
  for (const char *program :
       {"powerpc64-kemo-linux-c++-4.8", "powerpc64-kemo-linux-zor-4.8"}) {
    run_result r = run(program, q.args);
    EXPECT_EQ(r.code(), 0) << program << r.err;
    EXPECT_EQ(r.out, expected) << program;
    EXPECT_EQ(r.err, "") << program;
    EXPECT_TRUE(programs_run().empty());
  }
}

const std::vector<query_case> kQueries = {
    {"DumpMachine", {"-dumpmachine"}, "powerpc64-kemo-linux\n"},
    {"DumpVersion", {"-dumpversion"}, "4.8\n"},
    {"ProgNameFound",
     {"-print-prog-name=as"},
     "@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../"
     "powerpc64-kemo-linux/bin/as\n"},
    {"ProgNameNotFound", {"-print-prog-name=nothing-here"}, "nothing-here\n"},
    {"FileNameFound",
     {"-print-file-name=libilk_plugin.so"},
     "@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/libilk_plugin.so\n"},
    {"FileNameNotFound", {"-print-file-name=libnothing.a"}, "libnothing.a\n"},
    {"LibzorFileName", {"-print-libzor-file-name"}, "libzor.a\n"},
    {"MultiDirectory", {"-print-multi-directory"}, ".\n"},
    {"MultiDirectory32", {"-m32", "-print-multi-directory"}, "32\n"},
    {"MultiOsDirectory", {"-print-multi-os-directory"}, "../lib64\n"},
    {"MultiOsDirectory32", {"-m32", "-print-multi-os-directory"}, "../lib\n"},
    {"Multiarch", {"-print-multiarch"}, "\n"},
    {"AnswerWinsOverInput", {"-print-multi-directory", "x.c"}, ".\n"},
};

INSTANTIATE_TEST_SUITE_P(Queries, DriverQueries, ::testing::ValuesIn(kQueries),
                         zor_test::case_name);

TEST_F(DriverTree, VersionAndVerboseTexts) {
  const std::string program = "powerpc64-kemo-linux-zor-4.8";
  run_result r = run(program, {"--version"});
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(zor_test::lines_of(r.out).at(0), program + " (KEMO Linux) 4.8.5");
  EXPECT_EQ(r.err, "");

  r = run(program, {"-v"});
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines_starting(r.err, "Thread model: "),
            std::vector<std::string>{"Thread model: posix"});
  EXPECT_EQ(lines_starting(r.err, "zor version "),
            std::vector<std::string>{"zor version 4.8.5 (KEMO Linux) "});

  r = run(program, {"--help"});
  ASSERT_EQ(r.code(), 0) << r.err;
  std::vector<std::string> lines = zor_test::lines_of(r.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Usage: " + program + " [options] file...");
  EXPECT_EQ(lines[lines.size() - 2],
            "For bug reporting instructions, please see:");
  EXPECT_NE(r.out.find("  (Use '-v --help' to display command line options of "
                       "sub-processes)\n"),
            std::string::npos);
  EXPECT_TRUE(programs_run().empty());
}

// Answers and texts that the driver writes itself must arrive: on a full
// disk or a closed standard output the run says so and ends with status 1.
struct lost_output_case {
  std::string name;
  std::vector<std::string> args;
};

void PrintTo(const lost_output_case &c, std::ostream *os) { *os << c.name; }

class DriverLostOutput
    : public DriverTree,
      public ::testing::WithParamInterface<lost_output_case> {};

TEST_P(DriverLostOutput, StandardOutputFullOrClosedFailsTheRun) {
  const lost_output_case &c = GetParam();
  add_tools();
  for (const char *program : {kCxxDriver, kCppDriver, kCDriver}) {
    for (const auto &[redirect, err] : std::vector<std::pair<std::string, int>>{
             {">/dev/full", ENOSPC}, {">&-", EBADF}}) {
      SCOPED_TRACE(std::string(program) + " " + redirect);
      run_result r = run_redirected(program, c.args, redirect);
      EXPECT_EQ(r.code(), 1) << r.err;
      EXPECT_EQ(r.err, std::string(program) +
                           ": error writing to standard output: " +
                           std::strerror(err) + "\n");
      EXPECT_TRUE(tmp_empty());
    }
  }
}

const std::vector<lost_output_case> kLostOutputs = {
    {"Version", {"--version"}},
    {"Help", {"--help"}},
    {"TargetHelp", {"--target-help"}},
    {"DumpSpecs", {"-dumpspecs"}},
    {"DumpMachine", {"-dumpmachine"}},
    {"DumpVersion", {"-dumpversion"}},
    {"SearchDirs", {"-print-search-dirs"}},
    {"FileName", {"-print-file-name=libc.so"}},
    {"LibzorFileName", {"-print-libzor-file-name"}},
    {"ProgName", {"-print-prog-name=as"}},
    {"MultiLib", {"-print-multi-lib"}},
    {"MultiDirectory", {"-print-multi-directory"}},
    {"MultiOsDirectory", {"-print-multi-os-directory"}},
    {"Multiarch", {"-print-multiarch"}},
    {"Sysroot", {"-print-sysroot"}},
};

INSTANTIATE_TEST_SUITE_P(Queries, DriverLostOutput,
                         ::testing::ValuesIn(kLostOutputs),
                         zor_test::case_name);

// -v and -### write to standard error, which cannot carry a report of its
// own failure: the status alone tells.
TEST_F(DriverTree, VerboseTextOnAFailingStandardErrorFailsTheRun) {
  add_tools();
  for (const char *program : {kCxxDriver, kCDriver}) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"-v"},
                                               {"-###"},
                                               {"-v", "-###"},
                                               {"-###", "-c", "x.c"},
                                               {"-v", "-c", "x.c"}}) {
      for (const char *redirect : {"2>/dev/full", "2>&-"}) {
        SCOPED_TRACE(std::string(program) + " " + args.back() + " " + redirect);
        run_result r = run_redirected(program, args, redirect);
        EXPECT_EQ(r.code(), 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(tmp_empty());
      }
    }
  }
  // Without text of its own, a closed standard output costs nothing.
  run_result r = run_redirected(kCDriver, {"-c", "x.c"}, ">&- 2>&-");
  EXPECT_EQ(r.code(), 0);
  EXPECT_TRUE(written("x.o"));
  // A file the driver opens does not take the closed stream's place.
  add_tools(standin_behaviour{}.writing_output("asm").burning(20));
  r = run_redirected(kCDriver, {"-v", "-time=times.txt", "-c", "x.c"}, "2>&-");
  EXPECT_EQ(r.code(), 1);
  std::string times = zor_test::read_file(tree_.path("times.txt"));
  EXPECT_EQ(times.find("Target:"), std::string::npos) << times;
  EXPECT_TRUE(tmp_empty());
}

// A query answered after an error (an unrecognized option, a missing
// input) still ends the run with status 0: scripts rely on the answer of
// `$CC $CFLAGS -print-file-name=...`.  So do the lines of -v and -### when
// no input was named.  An input keeps the run going, and the error fails
// it: a named input that is missing, and the standard input that the
// preprocessor driver reads when none is named.  An answer that cannot be
// written fails the run whatever came before.
struct error_then_answer_case {
  std::string name;
  std::vector<std::string> args;
  std::string error; // the first message, after "PROGRAM: error: "
  std::string out;   // standard output; "*" for any non-empty text
  int code;
  // The preprocessor driver's status; -1 when it is CODE.
  int cpp_code = -1;
  // Lines that standard error holds after the error, in this order; a case
  // that has them answers on standard error.
  std::vector<std::string> err_lines = {};
};

void PrintTo(const error_then_answer_case &c, std::ostream *os) {
  *os << c.name;
}

class DriverErrorThenAnswer
    : public DriverTree,
      public ::testing::WithParamInterface<error_then_answer_case> {};

// Whether LINES appear in TEXT in this order, each as a whole line.
bool has_lines_in_order(const std::string &text,
                        const std::vector<std::string> &lines) {
  std::size_t next = 0;
  for (const std::string &line : zor_test::lines_of(text))
    if (next < lines.size() && line == lines[next])
      next++;
  return next == lines.size();
}

TEST_P(DriverErrorThenAnswer, StatusFollowsTheAnswer) {
  const error_then_answer_case &c = GetParam();
  add_tools();
  for (const char *program : {kCxxDriver, kCppDriver, kCDriver}) {
    SCOPED_TRACE(program);
    const int code =
        program == kCppDriver && c.cpp_code >= 0 ? c.cpp_code : c.code;
    run_result r = run(program, c.args);
    EXPECT_EQ(r.code(), code) << r.err;
    // The driver's first message of its own is the error; only the -v lines
    // ("Using built-in specs." and the like) may come before it.
    const std::string error = std::string(program) + ": error: " + c.error;
    std::vector<std::string> own = lines_starting(r.err, program);
    EXPECT_TRUE(!own.empty() && own.front() == error) << r.err;
    std::vector<std::string> expected_lines = {error};
    expected_lines.insert(expected_lines.end(), c.err_lines.begin(),
                          c.err_lines.end());
    EXPECT_TRUE(has_lines_in_order(r.err, expected_lines)) << r.err;
    if (c.out == "*") {
      EXPECT_NE(r.out, "");
    } else {
      EXPECT_EQ(r.out, c.out);
    }
    EXPECT_TRUE(programs_run().empty());
    EXPECT_TRUE(tmp_empty());
    if (code != 0)
      continue;
    if (!c.err_lines.empty()) {
      // Standard error cannot carry a report of its own failure: the
      // status alone tells.
      for (const char *redirect : {"2>/dev/full", "2>&-"}) {
        r = run_redirected(program, c.args, redirect);
        EXPECT_EQ(r.code(), 1) << redirect;
        EXPECT_EQ(r.out, c.out) << redirect;
        EXPECT_TRUE(tmp_empty());
      }
      continue;
    }
    for (const auto &[redirect, err] : std::vector<std::pair<std::string, int>>{
             {">/dev/full", ENOSPC}, {">&-", EBADF}}) {
      r = run_redirected(program, c.args, redirect);
      EXPECT_EQ(r.code(), 1) << redirect << r.err;
      EXPECT_NE(r.err.find(std::string(program) +
                           ": error writing to standard output: " +
                           std::strerror(err) + "\n"),
                std::string::npos)
          << redirect << r.err;
      EXPECT_TRUE(tmp_empty());
    }
  }
}

const std::string kUnknown = "unrecognized command line option '-qwerty'";
const std::string kMissing = "nosuch.c: No such file or directory";
// What -v and -### print when no command runs.
const std::vector<std::string> kVerboseLines = {
    "Target: powerpc64-kemo-linux", "Thread model: posix",
    "zor version 4.8.5 (KEMO Linux) "};

const std::vector<error_then_answer_case> kErrorsThenAnswers = {
    {"UnknownThenMultiDirectory",
     {"-qwerty", "-print-multi-directory"},
     kUnknown,
     ".\n",
     0},
    {"MissingThenMultiDirectory",
     {"nosuch.c", "-print-multi-directory"},
     kMissing,
     ".\n",
     0},
    {"MissingThenMultiOsDirectory",
     {"nosuch.c", "-print-multi-os-directory"},
     kMissing,
     "../lib64\n",
     0},
    {"MissingThenMultiarch",
     {"nosuch.c", "-print-multiarch"},
     kMissing,
     "\n",
     0},
    {"MissingThenMultiLib", {"nosuch.c", "-print-multi-lib"}, kMissing, "*", 0},
    {"UnknownThenFileName",
     {"-qwerty", "-print-file-name=libnothing.a"},
     kUnknown,
     "libnothing.a\n",
     0},
    {"MissingThenLibzorFileName",
     {"nosuch.c", "-print-libzor-file-name"},
     kMissing,
     "libzor.a\n",
     0},
    {"UnknownThenProgName",
     {"-qwerty", "-print-prog-name=nothing-here"},
     kUnknown,
     "nothing-here\n",
     0},
    {"MissingThenSearchDirs",
     {"nosuch.c", "-print-search-dirs"},
     kMissing,
     "*",
     0},
    {"MissingThenSysroot", {"nosuch.c", "-print-sysroot"}, kMissing, "*", 0},
    {"MissingThenDumpVersion",
     {"nosuch.c", "-dumpversion"},
     kMissing,
     "4.8\n",
     0},
    {"MissingThenDumpMachine",
     {"nosuch.c", "-dumpmachine"},
     kMissing,
     "powerpc64-kemo-linux\n",
     0},
    {"MissingThenDumpSpecs", {"nosuch.c", "-dumpspecs"}, kMissing, "*", 0},
    {"UnknownThenVersion", {"-qwerty", "--version"}, kUnknown, "*", 0},
    {"MissingThenVersion", {"nosuch.c", "--version"}, kMissing, "*", 0},
    {"HelpThenMissing", {"--help", "nosuch.c"}, kMissing, "*", 0},
    {"UnknownThenHelp", {"-qwerty", "--help"}, kUnknown, "*", 0},
    {"UnknownThenVerbose",
     {"-qwerty", "-v"},
     kUnknown,
     "",
     0,
     1,
     kVerboseLines},
    {"UnknownThenEcho", {"-qwerty", "-###"}, kUnknown, "", 0, 1, kVerboseLines},
    {"UnknownThenVerboseEcho",
     {"-qwerty", "-v", "-###"},
     kUnknown,
     "",
     0,
     1,
     kVerboseLines},
    {"VerboseThenUnknown",
     {"-v", "-qwerty"},
     kUnknown,
     "",
     0,
     1,
     kVerboseLines},
    {"VerboseMissing", {"-v", "nosuch.c"}, kMissing, "", 1, -1, kVerboseLines},
    {"EchoMissing", {"-###", "nosuch.c"}, kMissing, "", 1, -1, kVerboseLines},
    {"UnknownThenVerboseMissing",
     {"-qwerty", "-v", "nosuch.c"},
     kMissing,
     "",
     1,
     -1,
     kVerboseLines},
    {"UnknownThenEchoMissing",
     {"-qwerty", "-###", "nosuch.c"},
     kMissing,
     "",
     1,
     -1,
     kVerboseLines},
};

INSTANTIATE_TEST_SUITE_P(Queries, DriverErrorThenAnswer,
                         ::testing::ValuesIn(kErrorsThenAnswers),
                         zor_test::case_name);

// -v and -### without an input print their lines and end with status 0.
// The preprocessor driver reads standard input then: -### shows the
// preprocessor's command on "-", -v runs it.
TEST_F(DriverTree, VerboseAndEchoWithoutInput) {
  add_tools();
  const std::string lib =
      tree_.root() + "/bin/../lib64/zor/powerpc64-kemo-linux/4.8/";
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{
           {"-v"}, {"-###"}, {"-v", "-###"}}) {
    for (const char *program : {kCxxDriver, kCppDriver, kCDriver}) {
      SCOPED_TRACE(std::string(program) + " " + args.front() + " " +
                   args.back());
      run_result r = run(program, args);
      EXPECT_EQ(r.code(), 0) << r.err;
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(has_lines_in_order(r.err, kVerboseLines)) << r.err;
      EXPECT_EQ(lines_starting(r.err, program), std::vector<std::string>{})
          << r.err;
      std::vector<std::string> commands = lines_starting(r.err, " ");
      if (program != kCppDriver) {
        EXPECT_EQ(commands, std::vector<std::string>{}) << r.err;
        EXPECT_TRUE(programs_run().empty());
      } else {
        ASSERT_EQ(commands.size(), 1u) << r.err;
        EXPECT_EQ(commands[0].rfind(" " + lib + "kesh -E ", 0), 0u)
            << commands[0];
        EXPECT_NE(commands[0].find(" - "), std::string::npos) << commands[0];
        EXPECT_EQ(programs_run(), args.back() == "-###"
                                      ? std::vector<std::string>{}
                                      : std::vector<std::string>{"kesh"});
      }
      EXPECT_TRUE(tmp_empty());
      std::filesystem::remove(tree_.log_path());
    }
  }
}

// -save-temps names the preprocessed file after the input; when that name
// is the input itself (-x c x.i, or the same file through another path) a
// temporary file takes its place, with a warning, so the source is never
// overwritten.
struct own_input_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string input;                // the input as the command line names it
  std::string source;               // the input, as the tree holds it
  std::string compiler;             // the compiler proper
  std::vector<std::string> outputs; // files the run leaves
};

void PrintTo(const own_input_case &c, std::ostream *os) { *os << c.name; }

class DriverSaveTempsOwnInput
    : public DriverTree,
      public ::testing::WithParamInterface<own_input_case> {};

TEST_P(DriverSaveTempsOwnInput, KeepsTheSource) {
  const own_input_case &c = GetParam();
  add_tools();
  tree_.add_file(c.source, "int source;\n");
  std::filesystem::create_directory_symlink(".", tree_.path("here"));
  run_result r = run(c.program, c.args);
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, c.program + ": warning: " + c.input +
                       ": intermediate file '" + c.source +
                       "' would overwrite an input file; using a temporary "
                       "file instead\n");
  EXPECT_EQ(zor_test::read_file(tree_.path(c.source)), "int source;\n");
  auto log = tree_.log();
  ASSERT_EQ(programs_run(),
            (std::vector<std::string>{c.compiler, c.compiler, "as"}));
  // The preprocessor writes a temporary file and the compiler reads it.
  const std::vector<std::string> &cpp = log[0].argv, &cc1 = log[1].argv;
  auto o = std::find(cpp.begin(), cpp.end(), "-o");
  ASSERT_NE(o, cpp.end());
  ASSERT_NE(o + 1, cpp.end());
  EXPECT_EQ((o + 1)->rfind(tmp_ + "/", 0), 0u) << *(o + 1);
  EXPECT_NE(std::find(cc1.begin(), cc1.end(), *(o + 1)), cc1.end());
  for (const std::string &file : c.outputs)
    EXPECT_TRUE(written(file)) << file;
  EXPECT_TRUE(tmp_empty());
}

const std::vector<own_input_case> kOwnInputs = {
    {"C",
     kCDriver,
     {"-save-temps", "-x", "c", "-c", "x.i"},
     "x.i",
     "x.i",
     "kesh",
     {"x.s", "x.o"}},
    {"Cxx",
     kCxxDriver,
     {"-save-temps", "-x", "c++", "-c", "p.ii"},
     "p.ii",
     "p.ii",
     "keshx",
     {"p.s", "p.o"}},
    {"SameFileThroughALink",
     kCDriver,
     {"-save-temps", "-x", "c", "-c", "here/x.i"},
     "here/x.i",
     "x.i",
     "kesh",
     {"x.s", "x.o"}},
    {"ObjectDirectory",
     kCDriver,
     {"-save-temps=obj", "-x", "c", "-c", "x.i", "-o", "x.o"},
     "x.i",
     "x.i",
     "kesh",
     {"x.s", "x.o"}},
};

INSTANTIATE_TEST_SUITE_P(Inputs, DriverSaveTempsOwnInput,
                         ::testing::ValuesIn(kOwnInputs), zor_test::case_name);

// An output asked for (-o, or the default output of the last step) that is
// one of the inputs, by name or as the same file under another name, stops
// the run before anything runs: the input keeps its contents.
struct output_is_input_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string input; // the input named by the error
};

void PrintTo(const output_is_input_case &c, std::ostream *os) { *os << c.name; }

class DriverOutputIsInput
    : public DriverTree,
      public ::testing::WithParamInterface<output_is_input_case> {
protected:
  // Inputs beside those of the tree: q.s and q.o hold C, a.out is an
  // object, h.c is a hard link to x.c, l.c a symbolic link to it and here/
  // the working directory.
  void add_inputs() {
    tree_.add_file("q.s", "int q;\n");
    tree_.add_file("q.o", "int q;\n");
    tree_.add_file("a.out", "object\n");
    std::filesystem::create_hard_link(tree_.path("x.c"), tree_.path("h.c"));
    std::filesystem::create_symlink("x.c", tree_.path("l.c"));
    std::filesystem::create_directory_symlink(".", tree_.path("here"));
  }
  // The contents of every input the cases name.
  std::map<std::string, std::string> contents() const {
    std::map<std::string, std::string> out;
    for (const char *name :
         {"x.c", "x.cc", "y.c", "z.o", "q.s", "q.o", "a.out", "h.c"})
      out[name] = zor_test::read_file(tree_.path(name));
    return out;
  }
};

TEST_P(DriverOutputIsInput, StopsBeforeRunningAnything) {
  const output_is_input_case &c = GetParam();
  // An assembler that writes its output and fails, so that the failure
  // clean-up would run after a write over the input.
  add_tools(standin_behaviour{}.writing_output("asm"),
            standin_behaviour::exiting(1).writing_output("object"));
  add_inputs();
  std::map<std::string, std::string> before = contents();
  run_result r = run(c.program, c.args);
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, c.program + ": error: input file '" + c.input +
                       "' is the same as output file\n");
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(programs_run().empty());
  EXPECT_EQ(contents(), before);
  EXPECT_TRUE(tmp_empty());
}

const std::vector<output_is_input_case> kOutputIsInput = {
    {"SaveTempsAssemblyIsTheSource",
     kCDriver,
     {"-S", "-save-temps", "-x", "c", "q.s"},
     "q.s"},
    {"AssemblyIsTheSource", kCDriver, {"-S", "-x", "c", "q.s"}, "q.s"},
    {"ObjectIsTheSource", kCDriver, {"-c", "x.c", "-o", "x.c"}, "x.c"},
    {"DefaultObjectIsTheSource", kCDriver, {"-c", "-x", "c", "q.o"}, "q.o"},
    {"ProgramIsTheSource", kCDriver, {"x.c", "-o", "x.c"}, "x.c"},
    {"ProgramIsAnObject", kCDriver, {"x.c", "z.o", "-o", "z.o"}, "z.o"},
    {"DefaultProgramIsAnInput", kCDriver, {"x.c", "a.out"}, "a.out"},
    {"PreprocessedIsTheSource", kCDriver, {"-E", "x.c", "-o", "x.c"}, "x.c"},
    {"OutputIsAHardLink", kCDriver, {"-c", "x.c", "-o", "h.c"}, "x.c"},
    {"OutputThroughASymlink", kCDriver, {"-c", "x.c", "-o", "here/x.c"}, "x.c"},
    {"OutputAnotherSpelling", kCDriver, {"-c", "x.c", "-o", "./x.c"}, "x.c"},
    {"InputThroughAFileSymlink", kCDriver, {"-c", "l.c", "-o", "x.c"}, "l.c"},
    {"PreprocessedThroughAFileSymlink",
     kCDriver,
     {"-E", "x.c", "-o", "l.c"},
     "x.c"},
    {"SaveTempsObjOutputIsTheSource",
     kCDriver,
     {"-save-temps=obj", "-c", "x.c", "-o", "x.c"},
     "x.c"},
    {"CxxObjectIsTheSource", kCxxDriver, {"-c", "x.cc", "-o", "x.cc"}, "x.cc"},
    {"CxxAssemblyIsTheSource", kCxxDriver, {"-S", "-x", "c++", "q.s"}, "q.s"},
    {"CppSecondOperandIsTheFirst", kCppDriver, {"x.c", "x.c"}, "x.c"},
    {"CppSecondOperandIsAHardLink", kCppDriver, {"x.c", "h.c"}, "x.c"},
    {"CppOutputOptionIsTheInput", kCppDriver, {"-o", "x.c", "x.c"}, "x.c"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, DriverOutputIsInput,
                         ::testing::ValuesIn(kOutputIsInput),
                         zor_test::case_name);

// Only regular files are ever the same file as an output: a device, by any
// name or as standard input and output on one terminal, is none.  Build systems
// run these commands to learn whether the compiler accepts a flag, so each must
// run its programs and end with their status.
enum class probe_streams { inherited, output_to_null, terminal };

struct device_probe_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> programs; // the stand-ins the probe runs
  probe_streams streams = probe_streams::inherited;
};

void PrintTo(const device_probe_case &c, std::ostream *os) { *os << c.name; }

class DriverDeviceProbe
    : public DriverTree,
      public ::testing::WithParamInterface<device_probe_case> {
protected:
  void TearDown() override {
    if (terminal_ >= 0)
      close(terminal_);
  }

  // Runs the case's command with its standard streams; the result of a
  // terminal case is skipped when there is no pseudo-terminal.
  run_result run_probe(const device_probe_case &c) {
    switch (c.streams) {
    case probe_streams::inherited:
      return run(c.program, c.args);
    case probe_streams::output_to_null:
      return run_redirected(c.program, c.args, ">/dev/null");
    case probe_streams::terminal:
      break;
    }
    if (terminal_ < 0) {
      terminal_ = posix_openpt(O_RDWR | O_NOCTTY);
      if (terminal_ < 0 || grantpt(terminal_) != 0 ||
          unlockpt(terminal_) != 0 || !ptsname(terminal_))
        return run_result{};
    }
    std::string slave = ptsname(terminal_);
    return run_redirected(c.program, c.args,
                          "<'" + slave + "' >'" + slave + "'");
  }

  int terminal_ = -1;
};

TEST_P(DriverDeviceProbe, RunsItsProgramsAndEndsWithTheirStatus) {
  const device_probe_case &c = GetParam();
  add_tools();
  run_result r = run_probe(c);
  if (c.streams == probe_streams::terminal && r.status == -1)
    GTEST_SKIP() << "no pseudo-terminal";
  EXPECT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(programs_run(), c.programs);
  EXPECT_TRUE(tmp_empty());

  // A failing compiler proper or assembler ends the probe with a failure.
  std::size_t before = tree_.log().size();
  add_tools(standin_behaviour::exiting(1), standin_behaviour::exiting(1));
  r = run_probe(c);
  EXPECT_EQ(r.code(), 1) << r.err;
  EXPECT_EQ(r.err.find("same as output"), std::string::npos) << r.err;
  std::vector<std::string> ran = programs_run();
  ASSERT_EQ(ran.size(), before + 1);
  EXPECT_EQ(ran.back(), c.programs.front());
  EXPECT_TRUE(tmp_empty());
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

const std::vector<device_probe_case> kDeviceProbes = {
    {"Object",
     kCDriver,
     {"-x", "c", "-c", "/dev/null", "-o", "/dev/null"},
     {"kesh", "as"}},
    {"Preprocessed",
     kCDriver,
     {"-E", "-x", "c", "/dev/null", "-o", "/dev/null"},
     {"kesh"}},
    {"Assembly",
     kCDriver,
     {"-S", "-o", "/dev/null", "-xc", "/dev/null"},
     {"kesh"}},
    {"SyntaxOnly",
     kCDriver,
     {"-fsyntax-only", "-x", "c", "/dev/null", "-o", "/dev/null"},
     {"kesh"}},
    {"AssemblerInput",
     kCDriver,
     {"-x", "assembler", "-c", "/dev/null", "-o", "/dev/null"},
     {"as"}},
    {"Program",
     kCDriver,
     {"-x", "c", "/dev/null", "-o", "/dev/null"},
     {"kesh", "as", "ld"}},
    {"CxxObject",
     kCxxDriver,
     {"-x", "c++", "-c", "/dev/null", "-o", "/dev/null"},
     {"keshx", "as"}},
    {"CppOperands", kCppDriver, {"/dev/null", "/dev/null"}, {"kesh"}},
    {"OtherDevice",
     kCDriver,
     {"-x", "c", "-c", "/dev/zero", "-o", "/dev/zero"},
     {"kesh", "as"}},
    {"StandardOutputIsTheInputDevice",
     kCDriver,
     {"-E", "-x", "c", "/dev/null", "-o", "/dev/stdout"},
     {"kesh"},
     probe_streams::output_to_null},
    {"StandardInputAndOutputOnOneTerminal",
     kCDriver,
     {"-E", "-x", "c", "/dev/stdin", "-o", "/dev/stdout"},
     {"kesh"},
     probe_streams::terminal},
};

INSTANTIATE_TEST_SUITE_P(Probes, DriverDeviceProbe,
                         ::testing::ValuesIn(kDeviceProbes),
                         zor_test::case_name);

// Steps that write no file of their own are no reason to stop: under -S an
// assembly input is not compiled, whatever its name.
TEST_F(DriverTree, AssemblyInputUnderSWritesNothingAndIsNotRefused) {
  add_tools();
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{
           {"-S", "a.s"},
           {"-S", "-x", "assembler", "a.s"},
       }) {
    SCOPED_TRACE(args.back() + " " + args[1]);
    run_result r = run(kCDriver, args);
    EXPECT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(programs_run().empty());
    EXPECT_EQ(zor_test::read_file(tree_.path("a.s")), "\t.long 0\n");
    EXPECT_TRUE(tmp_empty());
  }
}

// A spec that marks an input as an output to remove on failure removes
// nothing when the compiler fails: the failure clean-up spares the inputs.
TEST_F(DriverTree, FailureCleanUpSparesTheInputs) {
  add_tools(standin_behaviour::exiting(1));
  tree_.add_file("mark.spec",
                 "%rename kesh_options old_kesh_options\n\n"
                 "*kesh_options:\n%(old_kesh_options) %W{c:%i} %w%i "
                 "%{c:%dz.o}\n\n");
  run_result r = run(kCDriver, {"-specs=mark.spec", "-c", "x.c", "z.o"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(programs_run(), std::vector<std::string>{"kesh"});
  EXPECT_EQ(zor_test::read_file(tree_.path("x.c")), "int x;\n");
  EXPECT_EQ(zor_test::read_file(tree_.path("z.o")), "object\n");
  EXPECT_TRUE(tmp_empty());
}

// -save-temps keeps each intermediate file under its usual name unless
// that name is an input of the run, an -o file, or a file another input
// kept: then that file is a temporary one, with a warning.  No file is
// written twice, except the outputs asked for (the objects of -c, the .d
// of -MD and the .dwo of -gsplit-dwarf, named as without -save-temps), and
// the link gets each input's own object.
struct save_temps_clash_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> warnings; // after "PROGRAM: warning: "
  std::vector<std::string> kept;     // saved files the run leaves
  std::size_t objects;               // objects the link gets; 0 no link
  std::vector<std::string> twice;    // outputs asked for, written twice
};

void PrintTo(const save_temps_clash_case &c, std::ostream *os) {
  *os << c.name;
}

class DriverSaveTempsClash
    : public DriverTree,
      public ::testing::WithParamInterface<save_temps_clash_case> {};

// The file that the program run with ARGV writes at argument I, or null:
// the argument after -o, after -MD or -MMD (the dependency file), and the
// second one after objcopy's --extract-dwo (the split debug information).
const std::string *file_written_at(const std::vector<std::string> &argv,
                                   std::size_t i) {
  if (i + 1 < argv.size() &&
      (argv[i] == "-o" || argv[i] == "-MD" || argv[i] == "-MMD"))
    return &argv[i + 1];
  if (i + 2 < argv.size() && argv[i] == "--extract-dwo")
    return &argv[i + 2];
  return nullptr;
}

TEST_P(DriverSaveTempsClash, WritesEachFileOnceAndNoInput) {
  const save_temps_clash_case &c = GetParam();
  add_tools();
  tree_.add_standin(in_dir(install_tree::tool_dir(), "objcopy"),
                    standin_behaviour{});
  tree_.add_file("a/x.c", "int a;\n");
  tree_.add_file("b/x.c", "int b;\n");
  tree_.add_file("a/x.cc", "int a;\n");
  tree_.add_file("b/x.cc", "int b;\n");
  tree_.add_file("x.S", "\t.long 1\n");
  tree_.add_file("x.i", "int i;\n");
  tree_.add_file("x.o", "user object\n");
  tree_.add_dir("od");
  // The inputs: the files named on the command line, but for the output.
  std::vector<std::string> inputs;
  std::map<std::string, std::string> before;
  for (std::size_t i = 0; i < c.args.size(); i++)
    if (c.args[i][0] != '-' && (i == 0 || c.args[i - 1] != "-o") &&
        std::filesystem::exists(tree_.path(c.args[i]))) {
      inputs.push_back(c.args[i]);
      before[c.args[i]] = zor_test::read_file(tree_.path(c.args[i]));
    }

  run_result r = run(c.program, c.args);
  ASSERT_EQ(r.code(), 0) << r.err;
  std::string warnings;
  for (const std::string &w : c.warnings)
    warnings += c.program + ": warning: " + w + "\n";
  EXPECT_EQ(r.err, warnings);
  for (const auto &[input, text] : before)
    EXPECT_EQ(zor_test::read_file(tree_.path(input)), text) << input;
  for (const std::string &file : c.kept)
    EXPECT_TRUE(written(file)) << file;

  // Every file a program wrote (after -o), and the objects of the link.
  std::map<std::string, int> written_files;
  std::vector<std::string> assembled, linked;
  for (const auto &run : tree_.log()) {
    std::string program = std::filesystem::path(run.exe).filename().string();
    for (std::size_t i = 1; i < run.argv.size(); i++)
      if (const std::string *written = file_written_at(run.argv, i)) {
        const std::string &file = *written;
        written_files[file]++;
        EXPECT_EQ(std::count(inputs.begin(), inputs.end(), file), 0) << file;
        if (program == "as")
          assembled.push_back(file);
      }
    if (program == "ld")
      for (std::size_t i = 1; i < run.argv.size(); i++)
        if (std::count(assembled.begin(), assembled.end(), run.argv[i]) ||
            std::count(inputs.begin(), inputs.end(), run.argv[i]))
          linked.push_back(run.argv[i]);
  }
  for (const auto &[file, times] : written_files)
    if (std::count(c.twice.begin(), c.twice.end(), file))
      EXPECT_EQ(times, 2) << file;
    else
      EXPECT_EQ(times, 1) << file;
  if (c.objects) {
    std::vector<std::string> distinct = linked;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()),
                   distinct.end());
    EXPECT_EQ(linked.size(), c.objects);
    EXPECT_EQ(distinct.size(), c.objects);
  }
  EXPECT_TRUE(tmp_empty());
}

// The warnings for INPUT's FILES, each of which OTHER kept.
std::vector<std::string> kept_for(const std::string &input,
                                  const std::vector<std::string> &files,
                                  const std::string &other) {
  std::vector<std::string> out;
  for (const std::string &file : files)
    out.push_back(input + ": intermediate file '" + file +
                  "' would overwrite the one kept for '" + other +
                  "'; using a temporary file instead");
  return out;
}

const std::vector<save_temps_clash_case> kSaveTempsClashes = {
    {"OneBaseNameTwice",
     kCDriver,
     {"-save-temps", "a/x.c", "b/x.c", "-o", "prog"},
     kept_for("b/x.c", {"x.i", "x.s", "x.o"}, "a/x.c"),
     {"x.i", "x.s", "x.o", "prog"},
     2,
     {}},
    {"OneBaseNameTwiceInTheObjectDirectory",
     kCDriver,
     {"-save-temps=obj", "a/x.c", "b/x.c", "-o", "od/prog"},
     kept_for("b/x.c", {"od/x.i", "od/x.s", "od/x.o"}, "a/x.c"),
     {"od/x.i", "od/x.s", "od/x.o", "od/prog"},
     2,
     {}},
    {"CxxOneBaseNameTwice",
     kCxxDriver,
     {"-save-temps", "a/x.cc", "b/x.cc", "-o", "prog"},
     kept_for("b/x.cc", {"x.ii", "x.s", "x.o"}, "a/x.cc"),
     {"x.ii", "x.s", "x.o", "prog"},
     2,
     {}},
    {"CAndAssemblyWithCpp",
     kCDriver,
     {"-save-temps", "x.c", "x.S", "-o", "prog"},
     kept_for("x.S", {"x.s", "x.o"}, "x.c"),
     {"x.i", "x.s", "x.o", "prog"},
     2,
     {}},
    {"PreprocessedIsAnotherInput",
     kCDriver,
     {"-save-temps", "-c", "x.c", "x.i"},
     {"x.c: intermediate file 'x.i' would overwrite an input file; using a "
      "temporary file instead",
      kept_for("x.i", {"x.s"}, "x.c")[0]},
     {"x.s", "x.o"},
     0,
     {"x.o"}},
    {"ObjectIsAnotherInput",
     kCDriver,
     {"-save-temps", "x.c", "x.o", "-o", "prog"},
     {"x.c: intermediate file 'x.o' would overwrite an input file; using a "
      "temporary file instead"},
     {"x.i", "x.s", "prog"},
     2,
     {}},
    {"ObjectIsTheOutput",
     kCDriver,
     {"-save-temps", "x.c", "-o", "x.o"},
     {"x.c: intermediate file 'x.o' would overwrite the output file; using a "
      "temporary file instead"},
     {"x.i", "x.s", "x.o"},
     1,
     {}},
    {"DependenciesOfOneBaseNameTwice",
     kCDriver,
     {"-save-temps", "-MD", "-c", "a/x.c", "b/x.c"},
     kept_for("b/x.c", {"x.i", "x.s"}, "a/x.c"),
     {"x.i", "x.s", "x.o"},
     0,
     {"x.o", "x.d"}},
    {"CxxDependenciesOfOneBaseNameTwice",
     kCxxDriver,
     {"-save-temps", "-MMD", "-c", "a/x.cc", "b/x.cc"},
     kept_for("b/x.cc", {"x.ii", "x.s"}, "a/x.cc"),
     {"x.ii", "x.s", "x.o"},
     0,
     {"x.o", "x.d"}},
    {"SplitDebugInformationOfOneBaseNameTwice",
     kCDriver,
     {"-save-temps", "-gsplit-dwarf", "-c", "a/x.c", "b/x.c"},
     kept_for("b/x.c", {"x.i", "x.s"}, "a/x.c"),
     {"x.i", "x.s", "x.o"},
     0,
     {"x.o", "x.dwo"}},
    {"SplitDebugInformationOfALink",
     kCDriver,
     {"-save-temps", "-gsplit-dwarf", "a/x.c", "b/x.c", "-o", "prog"},
     kept_for("b/x.c", {"x.i", "x.s", "x.o"}, "a/x.c"),
     {"x.i", "x.s", "x.o", "prog"},
     2,
     {"x.dwo"}},
};

INSTANTIATE_TEST_SUITE_P(SaveTemps, DriverSaveTempsClash,
                         ::testing::ValuesIn(kSaveTempsClashes),
                         zor_test::case_name);

// -save-temps=obj with several inputs: each input's saved files are named
// from the output's directory and its own base name, so none replaces
// another's and the link gets every object once.
TEST_F(DriverTree, SaveTempsObjKeepsEachInputsFiles) {
  add_tools();
  tree_.add_dir("od");
  run_result r =
      run(kCDriver, {"-save-temps=obj", "x.c", "y.c", "-o", "od/prog"});
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char *file :
       {"od/x.i", "od/x.s", "od/x.o", "od/y.i", "od/y.s", "od/y.o", "od/prog"})
    EXPECT_TRUE(written(file)) << file;
  EXPECT_FALSE(exists("od/prog.i"));
  EXPECT_FALSE(exists("od/prog.o"));
  auto log = tree_.log();
  ASSERT_EQ(programs_run(),
            (std::vector<std::string>{"kesh", "kesh", "as", "kesh", "kesh",
                                      "as", "ld"}));
  const std::vector<std::string> &ld = log.back().argv;
  EXPECT_EQ(std::count(ld.begin(), ld.end(), "od/x.o"), 1);
  EXPECT_EQ(std::count(ld.begin(), ld.end(), "od/y.o"), 1);
  EXPECT_TRUE(tmp_empty());

  // One input keeps the names taken from the output.
  r = run(kCDriver, {"-save-temps=obj", "x.c", "-o", "od/one"});
  ASSERT_EQ(r.code(), 0) << r.err;
  for (const char *file : {"od/one.i", "od/one.s", "od/one.o", "od/one"})
    EXPECT_TRUE(written(file)) << file;
  EXPECT_TRUE(tmp_empty());
}

// A temporary file whose suffix stops at a '/' (%gd/y.s makes ccXXXXXXd) is
// removed like any other.
TEST_F(DriverTree, TemporaryFileBeforeASlashIsRemoved) {
  add_tools();
  tree_.add_file("slash.spec",
                 "%rename kesh_options old_kesh_options\n\n"
                 "*kesh_options:\n%(old_kesh_options) -fextra=%gd/y.s\n\n");
  for (const char *extra : {"", "-###"}) {
    std::vector<std::string> args = {"-specs=slash.spec", "-c", "x.c"};
    if (*extra)
      args.insert(args.begin(), extra);
    run_result r = run(kCDriver, args);
    ASSERT_EQ(r.code(), 0) << r.err;
    std::string seen = r.err;
    for (const auto &run : tree_.log())
      for (const std::string &arg : run.argv)
        seen += " " + arg;
    EXPECT_NE(seen.find("d/y.s"), std::string::npos) << seen;
    EXPECT_TRUE(tmp_empty()) << extra;
  }
}

} // namespace

// Whole -### and -v transcripts of the three builds, byte for byte, and the
// -time and -time=FILE reports.  Temporary names are random: each distinct
// one is replaced by TEMP1, TEMP2, ... in order of first appearance (so a
// name used twice must read the same twice), and the tree's root by @ROOT.
namespace {

using namespace driver_tree;

// TEXT with the tree's root written as @ROOT and every temporary file
// TMP/ccXXXXXX as @TMP/TEMPn (its suffix kept).
std::string normalise(std::string text, const std::string &root,
                      const std::string &tmp) {
  std::map<std::string, std::string> names;
  std::string out;
  const std::string temp_start = tmp + "/cc";
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, temp_start.size(), temp_start) == 0 &&
        i + temp_start.size() + 6 <= text.size()) {
      std::string random = text.substr(i + temp_start.size(), 6);
      auto [it, added] =
          names.emplace(random, "TEMP" + std::to_string(names.size() + 1));
      out += "@TMP/" + it->second;
      i += temp_start.size() + 6;
    } else if (text.compare(i, root.size(), root) == 0) {
      out += "@ROOT";
      i += root.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

struct transcript_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string err; // the whole standard error, normalised
  std::string out; // the whole standard output; "*" leaves it unchecked
};

void PrintTo(const transcript_case &c, std::ostream *os) { *os << c.name; }

class DriverTranscripts
    : public DriverTree,
      public ::testing::WithParamInterface<transcript_case> {};

TEST_P(DriverTranscripts, MatchByteForByte) {
  const transcript_case &c = GetParam();
  add_tools();
  run_result r = run(c.program, c.args);
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(normalise(r.err, tree_.root(), tmp_), c.err);
  // -### runs nothing; a -v run runs exactly the commands it shows.
  std::size_t shown = 0;
  for (const std::string &line : zor_test::lines_of(r.err))
    shown += line.rfind(" ", 0) == 0;
  bool echo_only =
      std::find(c.args.begin(), c.args.end(), "-###") != c.args.end();
  EXPECT_EQ(programs_run().size(), echo_only ? 0 : shown);
  if (c.out != "*") {
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_TRUE(tmp_empty());
}

// Lines every -v run starts with (after the program's own BROVIK_ZOR).
const std::string kConfig =
    "Target: powerpc64-kemo-linux\n"
    "Configured with: ../configure --target=powerpc64-kemo-linux --prefix=/usr "
    "--enable-languages=c,c++ --enable-threads=posix\n"
    "Thread model: posix\n"
    "zor version 4.8.5 (KEMO Linux) \n";
std::string header(const std::string &program) {
  return "Using built-in specs.\nBROVIK_ZOR=@ROOT/bin/" + program + "\n" +
         kConfig;
}

const std::vector<transcript_case> kTranscripts = {
    {"CCompileQuoting",
     kCDriver,
     {"-###", "-c", "x.c", "-o", "out.o", "-DQ=\"a\\b$c\" d", "-Wa,-al,,x"},
     header(kCDriver) +
         R"(BROVIK_ZOR_OPTIONS='-c' '-o' 'out.o' '-D' 'Q="a\b$c" d' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" -D "Q=\"a\\b\$c\" d" x.c -msecure-plt -quiet -dumpbase x.c "-mcpu=power4" -auxbase-strip out.o -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-c' '-o' 'out.o' '-D' 'Q="a\b$c" d' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -a64 -mpower4 -many -mbig -al "" x -o out.o @TMP/TEMP1.s
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-c' '-o' 'out.o' '-D' 'Q="a\b$c" d' '-mcpu=power4'
)",
     ""},
    {"CPipeAndLink",
     kCDriver,
     {"-###", "-pipe", "x.c", "-o", "prog"},
     header(kCDriver) + R"(BROVIK_ZOR_OPTIONS='-pipe' '-o' 'prog' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" x.c -msecure-plt -quiet -dumpbase x.c "-mcpu=power4" -auxbase x -o - |
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -a64 -mpower4 -many -mbig -o @TMP/TEMP1.o
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-pipe' '-o' 'prog' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/ld "--sysroot=@ROOT/bin/../powerpc64-kemo-linux" --build-id --eh-frame-hdr -m elf64ppc -dynamic-linker /lib64/ld64.so.1 -o prog crt1.o crti.o crtbegin.o -L@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8 -L@ROOT/bin/../lib64/zor @TMP/TEMP1.o -lzor --as-needed -lzor_s --no-as-needed -lc -lzor --as-needed -lzor_s --no-as-needed crtend.o crtn.o
)",
     ""},
    {"CVerboseRun",
     kCDriver,
     {"-v", "-c", "x.c", "-DX=a b", "-DY=it's"},
     header(kCDriver) +
         R"(BROVIK_ZOR_OPTIONS='-v' '-c' '-D' 'X=a b' '-D' 'Y=it'\''s' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -quiet -v -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix -D X=a b -D Y=it's x.c -msecure-plt -quiet -dumpbase x.c -mcpu=power4 -auxbase x -version -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-v' '-c' '-D' 'X=a b' '-D' 'Y=it'\''s' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -v -a64 -mpower4 -many -mbig -o x.o @TMP/TEMP1.s
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-v' '-c' '-D' 'X=a b' '-D' 'Y=it'\''s' '-mcpu=power4'
)",
     ""},
    {"CxxLink",
     kCxxDriver,
     {"-###", "x.cc", "y.c"},
     header(kCxxDriver) + R"(BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/keshx -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D_ZEB_SOURCE -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" x.cc -msecure-plt -quiet -dumpbase x.cc "-mcpu=power4" -auxbase x -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -a64 -mpower4 -many -mbig -o @TMP/TEMP2.o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/keshx -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D_ZEB_SOURCE -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" y.c -msecure-plt -quiet -dumpbase y.c "-mcpu=power4" -auxbase y -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -a64 -mpower4 -many -mbig -o @TMP/TEMP3.o @TMP/TEMP1.s
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/ld "--sysroot=@ROOT/bin/../powerpc64-kemo-linux" --build-id --eh-frame-hdr -m elf64ppc -dynamic-linker /lib64/ld64.so.1 crt1.o crti.o crtbegin.o -L@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8 -L@ROOT/bin/../lib64/zor @TMP/TEMP2.o @TMP/TEMP3.o "-lvyr++" -lm -lzor_s -lzor -lc -lzor_s -lzor crtend.o crtn.o
)",
     ""},
    {"CxxVerboseHelp",
     kCxxDriver,
     {"-###", "-v", "--help"},
     header(kCxxDriver) +
         R"(BROVIK_ZOR_OPTIONS='-v' '--help' '-shared-libzor' '-mcpu=power4'

 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -quiet -v -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" help-dummy -msecure-plt -quiet -dumpbase help-dummy "-mcpu=power4" -auxbase help-dummy -version --help -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-v' '--help' '-shared-libzor' '-mcpu=power4'

 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -v -a64 -mpower4 -many -mbig --help -o @TMP/TEMP2.o @TMP/TEMP1.s
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-v' '--help' '-shared-libzor' '-mcpu=power4'

 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/ld "--sysroot=@ROOT/bin/../powerpc64-kemo-linux" --build-id --eh-frame-hdr -V -m elf64ppc -dynamic-linker /lib64/ld64.so.1 --help crt1.o crti.o crtbegin.o -L@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8 -L@ROOT/bin/../lib64/zor @TMP/TEMP2.o -lzor_s -lzor -lc -lzor_s -lzor crtend.o crtn.o
)",
     "*"},
    {"CppTwoOperands",
     kCppDriver,
     {"-###", "x.c", "out.i"},
     header(kCppDriver) + R"(BROVIK_ZOR_OPTIONS='-E' '-o' 'out.i' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -E -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" x.c -o out.i -msecure-plt "-mcpu=power4"
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-E' '-o' 'out.i' '-mcpu=power4'
)",
     ""},
    {"CppStandardInput",
     kCppDriver,
     {"-###"},
     header(kCppDriver) + R"(BROVIK_ZOR_OPTIONS='-E' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -E -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" - -msecure-plt "-mcpu=power4"
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-E' '-mcpu=power4'
)",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Transcripts, DriverTranscripts,
                         ::testing::ValuesIn(kTranscripts),
                         zor_test::case_name);

// -time: one line per stage, "# PROGRAM USER SYSTEM" with two decimals; the
// stand-ins burn 40 ms of CPU each, so every stage has measurable time.
TEST_F(DriverTree, TimeReportsEveryStage) {
  standin_behaviour burns = standin_behaviour{}.burning(40);
  add_tools(burns.writing_output("asm").copying_input(),
            burns.writing_output("object").copying_input());
  struct time_case {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> names; // the stages, in order
    std::string out;
  };
  for (const time_case &c : std::vector<time_case>{
           {kCDriver, {"-time", "-c", "x.c"}, {"kesh", "as"}, ""},
           {kCxxDriver,
            {"-time", "-pipe", "-c", "x.cc"},
            {"keshx", "as"},
            "asm\n"},
       }) {
    const std::vector<std::string> &names = c.names;
    run_result r = run(c.program, c.args);
    ASSERT_EQ(r.code(), 0) << r.err;
    std::vector<std::string> lines = zor_test::lines_of(r.err);
    ASSERT_EQ(lines.size(), names.size()) << r.err;
    for (std::size_t i = 0; i < lines.size(); i++) {
      char name[64];
      double user = -1, system = -1;
      ASSERT_EQ(
          std::sscanf(lines[i].c_str(), "# %63s %lf %lf", name, &user, &system),
          3)
          << lines[i];
      EXPECT_EQ(name, names[i]);
      // Two decimals each: "# NAME U.UU S.SS".
      EXPECT_TRUE(std::regex_match(
          lines[i], std::regex("# [a-z]+ [0-9]+\\.[0-9]{2} [0-9]+\\.[0-9]{2}")))
          << lines[i];
      EXPECT_GE(user + system, 0.03) << lines[i];
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(tmp_empty());
  }
}

// -time=FILE appends one record per stage: "%g %g", the program as the
// spec string names it and its arguments, quoted when they hold a blank,
// quote, backslash or dollar sign.
TEST_F(DriverTree, TimeFileAppendsRecords) {
  standin_behaviour burns = standin_behaviour{}.burning(40);
  add_tools(burns.writing_output("asm"), burns.writing_output("object"));
  for (int round = 0; round < 2; round++) {
    run_result r =
        run(kCDriver, {"-time=times.txt", "-c", "x.c", "-DX=a \"b\"$"});
    ASSERT_EQ(r.code(), 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
  std::vector<std::string> records =
      zor_test::lines_of(zor_test::read_file(tree_.path("times.txt")));
  auto log = tree_.log();
  ASSERT_EQ(records.size(), 4u);
  ASSERT_EQ(log.size(), 4u);
  for (std::size_t i = 0; i < records.size(); i++) {
    double user = -1, system = -1;
    int end = 0;
    ASSERT_EQ(
        std::sscanf(records[i].c_str(), "%lf %lf%n", &user, &system, &end), 2)
        << records[i];
    EXPECT_GE(user + system, 0.03) << records[i];
    std::string words = i % 2 == 0 ? " kesh" : " as";
    for (std::size_t a = 1; a < log[i].argv.size(); a++) {
      const std::string &arg = log[i].argv[a];
      if (arg.find_first_of(" \t\"\\$") == std::string::npos) {
        words += " " + arg;
        continue;
      }
      words += " \"";
      for (char ch : arg) {
        if (ch == '"' || ch == '\\' || ch == '$')
          words += '\\';
        words += ch;
      }
      words += '"';
    }
    EXPECT_EQ(records[i].substr(static_cast<std::size_t>(end)), words);
  }
  EXPECT_NE(records[0].find(" -D \"X=a \\\"b\\\"\\$\" x.c "), std::string::npos)
      << records[0];
  EXPECT_TRUE(tmp_empty());
}

// Spec files nested far deeper than any sane spec, a -time= report that
// cannot be written, and standard streams that are closed when no
// /dev/null can be opened to hold their place: each run ends with a message
// and a status, never a crash, and leaves nothing in TMPDIR.
constexpr int kDeep = 1000000;

// LEVEL (one condition opened, to be closed by '}') a million times around
// INNER.
std::string nested(const std::string &level, const std::string &inner) {
  std::string text;
  text.reserve(kDeep * (level.size() + 1) + inner.size());
  for (int i = 0; i < kDeep; i++)
    text += level;
  text += inner;
  text.append(kDeep, '}');
  return text;
}

struct deep_spec_case {
  std::string name;
  std::string spec_name; // the spec the -specs= file defines
  std::string level;     // one level of the nest, around "%{fzork:-DZ}"
  int code;
  std::vector<std::string> programs; // the stand-ins run
  // The spec text that the nesting limit names, or "" when the run works.
  std::string too_deep;
};

// The option -fzork is known only to the innermost condition of the user's
// spec file, so a run that accepts it has walked all million levels.
const std::vector<deep_spec_case> kDeepSpecs = {
    {"UnusedSpecIsValidated", "foo", "%{!a:", 0, {"kesh", "as"}, ""},
    {"UnusedOutputConditionIsValidated",
     "foo",
     "%W{!a:%<b ",
     0,
     {"kesh", "as"},
     ""},
    {"UnusedChoiceIsValidated", "foo", "%{a:x;.c|!b:", 0, {"kesh", "as"}, ""},
    {"SelfSpecStopsAtTheNestingLimit", "self_spec", "%{!a:", 1, {}, "%{!a:"},
    {"AssemblerSpecStopsAtTheNestingLimit",
     "asm",
     "%{!a:",
     1,
     {"kesh"},
     "%{!a:"},
};

void PrintTo(const deep_spec_case &c, std::ostream *os) { *os << c.name; }

class DriverDeepSpecs : public DriverTree,
                        public ::testing::WithParamInterface<deep_spec_case> {};

TEST_P(DriverDeepSpecs, EndWithAStatusNeverACrash) {
  const deep_spec_case &c = GetParam();
  add_tools();
  tree_.add_file("deep.spec", "*" + c.spec_name + ":\n" +
                                  nested(c.level, "%{fzork:-DZ}") + "\n\n");
  run_result r = run(kCDriver, {"-specs=deep.spec", "-fzork", "-c", "x.c"});
  EXPECT_FALSE(r.signaled()) << r.term_signal();
  EXPECT_EQ(r.code(), c.code);
  if (c.too_deep.empty()) {
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(written("x.o"));
  } else {
    // The text at the limit begins 200 levels in; the message shows its
    // first 60 characters.
    std::string shown;
    while (shown.size() < 60)
      shown += c.too_deep;
    EXPECT_EQ(r.err, std::string(kCDriver) + ": fatal error: spec '" +
                         shown.substr(0, 60) +
                         "...' is nested too deeply\ncompilation "
                         "terminated.\n");
    EXPECT_FALSE(exists("x.o"));
  }
  EXPECT_EQ(programs_run(), c.programs);
  EXPECT_EQ(zor_test::read_file(tree_.path("x.c")), "int x;\n");
  EXPECT_TRUE(tmp_empty());
}

INSTANTIATE_TEST_SUITE_P(Specs, DriverDeepSpecs,
                         ::testing::ValuesIn(kDeepSpecs), zor_test::case_name);

// A -time= report whose records do not arrive (a full disk) is the same
// warning as a report file that cannot be opened; the build itself goes on
// and succeeds.
struct time_report_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string output; // written by the run
};

const std::vector<time_report_case> kFullTimeReports = {
    {"CCompile", kCDriver, {"-time=/dev/full", "-c", "x.c"}, "x.o"},
    {"CxxLink", kCxxDriver, {"-time=/dev/full", "x.cc", "-o", "prog"}, "prog"},
    {"Cpp", kCppDriver, {"-time=/dev/full", "x.c", "out.i"}, "out.i"},
    {"LaterReportReplacesEarlier",
     kCDriver,
     {"-time=times.txt", "-time=/dev/full", "-c", "x.c"},
     "x.o"},
};

void PrintTo(const time_report_case &c, std::ostream *os) { *os << c.name; }

class DriverFullTimeReport
    : public DriverTree,
      public ::testing::WithParamInterface<time_report_case> {};

TEST_P(DriverFullTimeReport, IsAWarning) {
  const time_report_case &c = GetParam();
  standin_behaviour burns = standin_behaviour{}.burning(20);
  add_tools(burns.writing_output("asm"), burns.writing_output("object"));
  run_result r = run(c.program, c.args);
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err,
            c.program + ": warning: /dev/full: No space left on device\n");
  EXPECT_TRUE(written(c.output));
  EXPECT_TRUE(tmp_empty());
}

INSTANTIATE_TEST_SUITE_P(Time, DriverFullTimeReport,
                         ::testing::ValuesIn(kFullTimeReports),
                         zor_test::case_name);

// A closed standard stream is held on /dev/null so that no file the driver
// opens takes its number.  When /dev/null cannot be opened, the run ends at
// once with status 1: nothing is run and no file is opened.  Here standard
// input and output are closed under a limit of one descriptor: the program
// loader and the hold of standard input get descriptor 0, and nothing is
// left for standard output.
TEST_F(DriverTree, ClosedStreamThatCannotBeHeldEndsTheRun) {
  if (zor_test::built_with_address_sanitizer)
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own "
                    "before the program starts";
  add_tools();
  for (const char *program : {kCDriver, kCxxDriver, kCppDriver}) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--version", "-time=times.txt"},
                                               {"-c", "x.c"}}) {
      SCOPED_TRACE(std::string(program) + " " + args[0]);
      run_options o = options(program, args);
      std::vector<std::string> argv = {
          "/bin/sh", "-c", "exec <&- >&-; ulimit -n 1; exec \"$0\" \"$@\""};
      argv.insert(argv.end(), o.argv.begin(), o.argv.end());
      o.argv = argv;
      run_result r = tree_.run("/bin/sh", o);
      EXPECT_EQ(r.code(), 1);
      EXPECT_EQ(r.err, std::string(program) +
                           ": fatal error: cannot hold a closed standard "
                           "stream open on /dev/null: Too many open "
                           "files\ncompilation terminated.\n");
      EXPECT_EQ(programs_run(), std::vector<std::string>{});
      EXPECT_FALSE(exists("times.txt"));
      EXPECT_FALSE(exists("x.o"));
      EXPECT_TRUE(tmp_empty());
    }
  }
}

// A timing log must never cost a build: without its file the run goes on,
// unreported, after one warning.
TEST_F(DriverTree, TimeFileThatCannotBeOpenedIsAWarning) {
  add_tools(standin_behaviour{}.writing_output("asm").burning(20));
  run_result r = run(kCDriver, {"-time=no-such-dir/times.txt", "-c", "x.c"});
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(
      r.err,
      std::string(kCDriver) +
          ": warning: no-such-dir/times.txt: No such file or directory\n");
  EXPECT_EQ(programs_run(), (std::vector<std::string>{"kesh", "as"}));
  EXPECT_TRUE(written("x.o"));
  EXPECT_FALSE(exists("no-such-dir"));
  EXPECT_TRUE(tmp_empty());
}

} // namespace
