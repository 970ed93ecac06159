// The harness itself: stand-in behaviours, its log, and the runner.
#include "tests/harness/harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/resource.h>

namespace {

using zor_test::install_tree;
using zor_test::run_options;
using zor_test::standin_behaviour;

class Harness : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.ok());
    ASSERT_FALSE(zor_test::built_program("zor-standin").empty());
  }
  install_tree tree_;
};

TEST_F(Harness, StandinLogsArgumentsAndChosenVariables) {
  std::string tool = tree_.add_standin("some/dir/tool");
  run_options o;
  // The name in argv[0] differs from the path executed, so the log must keep the two apart. The
  // newline, backslash and empty argument check that escaping is undone exactly and no entry is
  // lost.
  o.argv = {"tool-name", "a b", "line\nbreak", "back\\slash", ""};
  o.env["ZOR_STANDIN_ENV"] = "ZOR_H_SET,ZOR_H_UNSET";
  o.env["ZOR_H_SET"] = "v=1";
  o.env["ZOR_H_UNSET"] = std::nullopt;
  auto r = tree_.run(tool, o);
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  auto log = tree_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].exe, tool);
  EXPECT_EQ(log[0].argv, o.argv);
  EXPECT_EQ(log[0].env.at("ZOR_H_SET"), "v=1");
  EXPECT_EQ(log[0].unset, std::vector<std::string>{"ZOR_H_UNSET"});
}

struct behaviour_case {
  standin_behaviour b;
  std::string input;
  int exit_code; // -1: killed by signal
  int signal;
  std::string out;
  std::string err;
};

TEST_F(Harness, StandinBehaviours) {
  const behaviour_case cases[] = {
      {standin_behaviour::exiting(3), "", 3, 0, "", ""},
      {standin_behaviour::dying_of(SIGTERM), "", -1, SIGTERM, "", ""},
      {standin_behaviour().copying_input(), "piped\ntext", 0, 0, "piped\ntext",
       ""},
      {standin_behaviour::exiting(1).printing("o").complaining("e"), "", 1, 0,
       "o\n", "e\n"},
  };
  for (const behaviour_case &c : cases) {
    std::string tool = tree_.add_standin("tool", c.b);
    run_options o;
    o.argv = {tool};
    o.input = c.input;
    auto r = tree_.run(tool, o);
    EXPECT_EQ(r.exit_code(), c.exit_code);
    EXPECT_EQ(r.term_signal(), c.signal);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST_F(Harness, StandinWritesOutputFile) {
  std::string tool =
      tree_.add_standin("cc1", standin_behaviour().writing_output("asm"));
  run_options o;
  o.argv = {"cc1", "x.c", "-o", "out/x.s"};
  tree_.add_dir("out");
  auto r = tree_.run(tool, o);
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_EQ(zor_test::read_file(tree_.path("out/x.s")), "asm\n");
}

// RUSAGE_CHILDREN counts only children that have ended and been waited for, and adds them all
// together, so a caller must take the difference around one completed run.
double children_cpu_seconds() {
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) /
             1e6;
}

// A sleeping stand-in is still running when the test signals it through
// its pid, and dies of that signal; a burning one uses the CPU time asked.
TEST_F(Harness, StandinSleepsUntilSignalledAndBurnsTime) {
  std::string tool =
      tree_.add_standin("tool", standin_behaviour().sleeping(20000));
  run_options o;
  o.argv = {tool};
  auto started = std::chrono::steady_clock::now();
  auto c = tree_.start(tool, o);
  ASSERT_TRUE(c->started());
  ASSERT_TRUE(tree_.wait_for_runs(1));
  ASSERT_EQ(kill(c->pid(), SIGTERM), 0);
  auto r = c->wait();
  EXPECT_EQ(r.term_signal(), SIGTERM);
  // The sleep is 20 seconds, so finishing within 15 shows that the signal cut it short.
  EXPECT_LT(std::chrono::steady_clock::now() - started,
            std::chrono::seconds(15));

  tool = tree_.add_standin("burner", standin_behaviour::exiting(5).burning(60));
  o.argv = {tool};
  double before = children_cpu_seconds();
  r = tree_.run(tool, o);
  EXPECT_EQ(r.exit_code(), 5);
  EXPECT_GE(children_cpu_seconds() - before, 0.06);
}

// A file named inside an option (the last one) gets the exact text;
// conditions on the arguments make two runs of one stand-in write and end
// differently.
TEST_F(Harness, StandinWritesNamedFilesUnderConditions) {
  std::string tool = tree_.add_standin(
      "cc1", standin_behaviour()
                 .with_directive("argfile -fdump= first\\nline\\\\")
                 .with_directive("if -second argfile -fdump= ")
                 .with_directive("unless -fdump=a argfile -fdump= unnamed")
                 .with_directive("if -second if -fail exit 3")
                 .with_directive("if -absent argfile -fother= never"));
  struct run_case {
    std::vector<std::string> args;
    int exit_code;
    std::string a, b; // the files' contents, "<none>" when absent
  };
  // In the first row the last -fdump= argument names a, so only a is written. In the fourth,
  // -fdump=a is absent, so the unless directive overwrites b with "unnamed". With -second, a is
  // truncated to empty, and status 3 needs -fail as well.
  const run_case cases[] = {
      {{"-fother=b", "-fdump=b", "-fdump=a"}, 0, "first\nline\\", "<none>"},
      {{"-fdump=a", "-fdump=b", "-fdump=a"}, 0, "first\nline\\", "<none>"},
      {{"-fdump=a", "-fdump=b"}, 0, "<none>", "first\nline\\"},
      {{"-fother=a", "-fdump=b"}, 0, "<none>", "unnamed"},
      {{"-fdump=a", "-second"}, 0, "", "<none>"},
      {{"-fail", "-fdump=a"}, 0, "first\nline\\", "<none>"},
      {{"-fdump=a", "-second", "-fail"}, 3, "", "<none>"},
  };
  for (const run_case &c : cases) {
    for (const char *name : {"a", "b"})
      std::filesystem::remove(tree_.path(name));
    run_options o;
    o.argv = {"cc1"};
    o.argv.insert(o.argv.end(), c.args.begin(), c.args.end());
    auto r = tree_.run(tool, o);
    EXPECT_EQ(r.exit_code(), c.exit_code) << r.err;
    // The failure message reads args[1], so every row needs at least two arguments.
    EXPECT_EQ(zor_test::read_file_if(tree_.path("a")).value_or("<none>"), c.a)
        << c.args[1];
    EXPECT_EQ(zor_test::read_file_if(tree_.path("b")).value_or("<none>"), c.b)
        << c.args[1];
  }
}

TEST_F(Harness, RunnerEnvironmentDirectoryAndTimeout) {
  run_options o;
  // The shell prints "unset" for HOME only when the variable is absent, which shows that nothing
  // was inherited; pwd shows that the run starts in the tree's root.
  o.argv = {"sh", "-c", "pwd; echo \"[$ZOR_H_X][${HOME-unset}]\""};
  o.inherit_env = false;
  o.env["ZOR_H_X"] = "x";
  auto r = tree_.run("/bin/sh", o);
  EXPECT_EQ(r.out, tree_.root() + "\n[x][unset]\n");

  run_options slow;
  slow.argv = {"sleep", "30"};
  // The limit is far below the 30-second sleep, so the runner has to end the child itself, with
  // SIGKILL.
  slow.timeout_seconds = 1;
  auto t = tree_.run("/bin/sleep", slow);
  EXPECT_TRUE(t.timed_out);
  EXPECT_EQ(t.term_signal(), SIGKILL);
}

TEST_F(Harness, TreeLayout) {
  for (const std::string &dir :
       {install_tree::bin_dir(), install_tree::lib_dir(),
        install_tree::tool_dir()})
    EXPECT_TRUE(std::filesystem::is_directory(tree_.path(dir))) << dir;
  // Declared outside the block so that the path outlives the tree, whose destructor must remove
  // even a nested file.
  std::string root;
  {
    install_tree other;
    root = other.root();
    other.add_file("x/y", "z");
  }
  EXPECT_FALSE(std::filesystem::exists(root));
}

} // namespace
