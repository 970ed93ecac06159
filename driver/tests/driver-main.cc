// The three driver programs as users meet them: installed into a throw-away
// tree beside stand-in compilers proper, assembler and linker, run under an
// environment with no host toolchain on PATH.  Checks exit statuses,
// messages, the commands run and that the temporary directory is left
// empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/install-tree.h"
#include "tests/support/names.h"

namespace {

using zor_test::install_tree;
using zor_test::run_options;
using zor_test::run_result;
using zor_test::standin_behaviour;

struct build_case {
  std::string name;
  std::string program;   // installed name
  std::string source;    // an input its compiler proper takes
  std::string compiler;  // that compiler proper
  std::string c_compiler;  // the compiler proper this build runs for a .c input
};

const std::vector<build_case> kCompilingBuilds = {
    {"CxxDriver", "powerpc64-kemo-linux-c++-4.8", "x.cc", "keshx", "keshx"},
    {"CDriver", "powerpc64-kemo-linux-zor-4.8", "x.c", "kesh", "kesh"},
};

class DriverTree : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.ok());
    for (const char *name : {"powerpc64-kemo-linux-c++-4.8", "powerpc64-kemo-linux-cpp-4.8",
                             "powerpc64-kemo-linux-zor-4.8"})
      ASSERT_FALSE(tree_.install_program(name).empty()) << name;
    tmp_ = tree_.add_dir("tmp");
    tree_.add_file(install_tree::lib_dir() + "/libilk_plugin.so");
    tree_.add_file("x.c", "int x;\n");
    tree_.add_file("x.cc", "int x;\n");
    tree_.add_file("y.c", "int y;\n");
    tree_.add_file("a.s", "\t.long 0\n");
    tree_.add_file("z.o", "object\n");
  }

  // Installs the compilers proper, assembler and linker; each writes its -o
  // file.  BEHAVIOUR overrides the compilers proper.
  void add_tools(const standin_behaviour &compiler = standin_behaviour{}.writing_output("asm")) {
    for (const char *name : {"kesh", "keshx"})
      tree_.add_standin(install_tree::lib_dir() + "/" + name, compiler);
    tree_.add_standin(install_tree::tool_dir() + "/as",
                      standin_behaviour{}.writing_output("object"));
    tree_.add_standin(install_tree::tool_dir() + "/ld",
                      standin_behaviour{}.writing_output("program"));
  }

  run_result run(const std::string &program, const std::vector<std::string> &args) {
    run_options o;
    o.argv = {tree_.path("bin/" + program)};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.inherit_env = false;
    o.env["PATH"] = "/nonexistent-zor";
    o.env["TMPDIR"] = tmp_;
    return tree_.run(o.argv[0], o);
  }

  std::vector<std::string> programs_run() const {
    std::vector<std::string> names;
    for (const auto &r : tree_.log())
      names.push_back(std::filesystem::path(r.exe).filename().string());
    return names;
  }

  bool tmp_empty() const { return std::filesystem::is_empty(tmp_); }

  install_tree tree_;
  std::string tmp_;
};

class DriverBuilds : public DriverTree, public ::testing::WithParamInterface<build_case> {};

std::vector<std::string> lines_starting(const std::string &text, const std::string &start) {
  std::vector<std::string> out;
  for (const std::string &line : zor_test::lines_of(text))
    if (line.rfind(start, 0) == 0) out.push_back(line);
  return out;
}

TEST_P(DriverBuilds, EchoesCompileAndLinkWithoutRunningAnything) {
  const build_case &c = GetParam();
  add_tools();
  std::string lib = tree_.root() + "/bin/../lib64/zor/powerpc64-kemo-linux/4.8/";
  std::string tools = lib + "../../../../powerpc64-kemo-linux/bin/";
  run_result r = run(c.program, {"-###", c.source, "-o", "prog"});
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.out, "");
  std::vector<std::string> commands = lines_starting(r.err, " ");
  ASSERT_EQ(commands.size(), 3u) << r.err;
  EXPECT_EQ(commands[0].rfind(" " + lib + c.compiler + " -quiet ", 0), 0u) << commands[0];
  EXPECT_EQ(commands[1].rfind(" " + tools + "as -a64 ", 0), 0u) << commands[1];
  EXPECT_EQ(commands[2].rfind(" " + tools + "ld ", 0), 0u) << commands[2];
  EXPECT_NE(commands[2].find(" -o prog "), std::string::npos) << commands[2];
  std::vector<std::string> version = lines_starting(r.err, "zor version ");
  EXPECT_EQ(version, std::vector<std::string>{"zor version 4.8.5 (KEMO Linux) "});
  EXPECT_EQ(lines_starting(r.err, "Target: "), std::vector<std::string>{"Target: powerpc64-kemo-linux"});
  EXPECT_TRUE(programs_run().empty());
  EXPECT_FALSE(tree_.path("prog").empty() || std::filesystem::exists(tree_.path("prog")));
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
  std::vector<std::string> expected = {c.compiler, "as", c.c_compiler, "as", "ld"};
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
  EXPECT_EQ(r.err, c.program + ": error: missing.c: No such file or directory\n");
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
  EXPECT_NE(r.err.find("internal compiler error: Segmentation fault (program " + c.compiler + ")"),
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
  EXPECT_EQ(r.err, c.program + ": warning: z.o: linker input file unused because linking not done\n");
  EXPECT_TRUE(tmp_empty());
}

TEST_P(DriverBuilds, TwoInputsWithCompileOnlyAndOutputIsFatal) {
  const build_case &c = GetParam();
  add_tools();
  run_result r = run(c.program, {"-c", c.source, "y.c", "-o", "out.o"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, c.program + ": fatal error: cannot specify -o with -c, -S or -E with multiple "
                               "files\ncompilation terminated.\n");
  EXPECT_TRUE(programs_run().empty());
}

TEST_P(DriverBuilds, NoInputFiles) {
  const build_case &c = GetParam();
  run_result r = run(c.program, {});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, c.program + ": fatal error: no input files\ncompilation terminated.\n");
}

INSTANTIATE_TEST_SUITE_P(Builds, DriverBuilds, ::testing::ValuesIn(kCompilingBuilds),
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
  EXPECT_EQ(r.err, cpp + ": fatal error: '-c' is not a valid option to the preprocessor\n"
                         "compilation terminated.\n");
}

struct run_case {
  std::string name;
  std::vector<std::string> args;      // to the C driver
  std::vector<std::string> programs;  // the stand-ins run, in order
  std::vector<std::string> files;     // files left in the tree's root
  // The stages of a pipeline run at the same time, so the stand-ins may log
  // in either order.
  bool concurrent = false;
};

class DriverRuns : public DriverTree, public ::testing::WithParamInterface<run_case> {};

TEST_P(DriverRuns, RunsTheStepsAndLeavesOnlyTheirOutputs) {
  const run_case &c = GetParam();
  add_tools(standin_behaviour{}.writing_output("asm").copying_input());
  run_result r = run("powerpc64-kemo-linux-zor-4.8", c.args);
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::vector<std::string> ran = programs_run(), expected = c.programs;
  if (c.concurrent) {
    std::sort(ran.begin(), ran.end());
    std::sort(expected.begin(), expected.end());
  }
  EXPECT_EQ(ran, expected);
  for (const std::string &file : c.files)
    EXPECT_TRUE(std::filesystem::exists(tree_.path(file))) << file;
  EXPECT_TRUE(tmp_empty());
}

const std::vector<run_case> kRuns = {
    {"CompileToAssembly", {"-S", "x.c"}, {"kesh"}, {"x.s"}},
    {"Pipe", {"-pipe", "-c", "x.c"}, {"kesh", "as"}, {"x.o"}, true},
    {"SaveTemps", {"-save-temps", "-c", "x.c"}, {"kesh", "kesh", "as"}, {"x.i", "x.s", "x.o"}},
    {"ThirtyTwoBit", {"-m32", "-c", "x.c"}, {"kesh", "as"}, {"x.o"}},
    {"AssembleOnly", {"-c", "a.s"}, {"as"}, {"a.o"}},
    {"LinkObjectsOnly", {"z.o", "-o", "prog"}, {"ld"}, {"prog"}},
};

INSTANTIATE_TEST_SUITE_P(Runs, DriverRuns, ::testing::ValuesIn(kRuns), zor_test::case_name);

TEST_F(DriverTree, UninstalledFrontEndFailsItsInputAndTheLink) {
  add_tools();
  tree_.add_file("x.f", "      end\n");
  const std::string program = "powerpc64-kemo-linux-zor-4.8";
  run_result r = run(program, {"x.f", "x.c", "-o", "prog"});
  EXPECT_EQ(r.code(), 1);
  EXPECT_EQ(r.err, program + ": error: x.f: Fortran compiler not installed on this system\n");
  EXPECT_EQ(programs_run(), (std::vector<std::string>{"kesh", "as"}));
  EXPECT_FALSE(std::filesystem::exists(tree_.path("prog")));
  EXPECT_TRUE(tmp_empty());
}

struct query_case {
  std::string name;
  std::vector<std::string> args;
  std::string out;  // "@ROOT" stands for the tree's root
};

class DriverQueries : public DriverTree, public ::testing::WithParamInterface<query_case> {};

TEST_P(DriverQueries, AnswersOnStandardOutput) {
  const query_case &q = GetParam();
  add_tools();
  std::string expected = q.out;
  for (std::size_t at; (at = expected.find("@ROOT")) != std::string::npos;)
    expected.replace(at, 5, tree_.root());
  for (const char *program : {"powerpc64-kemo-linux-c++-4.8", "powerpc64-kemo-linux-zor-4.8"}) {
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
    {"ProgNameFound", {"-print-prog-name=as"},
     "@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as\n"},
    {"ProgNameNotFound", {"-print-prog-name=nothing-here"}, "nothing-here\n"},
    {"FileNameFound", {"-print-file-name=libilk_plugin.so"},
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
  EXPECT_EQ(lines_starting(r.err, "Thread model: "), std::vector<std::string>{"Thread model: posix"});
  EXPECT_EQ(lines_starting(r.err, "zor version "),
            std::vector<std::string>{"zor version 4.8.5 (KEMO Linux) "});

  r = run(program, {"--help"});
  ASSERT_EQ(r.code(), 0) << r.err;
  std::vector<std::string> lines = zor_test::lines_of(r.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Usage: " + program + " [options] file...");
  EXPECT_EQ(lines[lines.size() - 2], "For bug reporting instructions, please see:");
  EXPECT_NE(r.out.find("  (Use '-v --help' to display command line options of sub-processes)\n"),
            std::string::npos);
  EXPECT_TRUE(programs_run().empty());
}

}  // namespace
