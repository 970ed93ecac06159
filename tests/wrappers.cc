// The three tool wrappers run from a throw-away installation tree, with
// stand-ins for the target tools.
#include "tests/harness/harness.h"
#include "zor-config.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using zor_test::install_tree;
using zor_test::run_options;
using zor_test::run_result;
using zor_test::standin_behaviour;

const char *const target = ZOR_TARGET;

std::string wrapper_name(const std::string &tool) {
  return ZOR_PROGRAM_PREFIX "zor-" + tool + ZOR_PROGRAM_SUFFIX;
}

class Wrapper : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.ok());
    for (const char *tool : {"ar", "nm", "ranlib"})
      ASSERT_FALSE(tree_.install_program(wrapper_name(tool)).empty()) << tool;
    plugin_ = tree_.add_file(install_tree::lib_dir() + "/libilk_plugin.so");
  }

  std::string wrapper(const std::string &tool) const {
    return tree_.path("bin/" + wrapper_name(tool));
  }
  // The library directory as the wrapper computes it from bin/.
  std::string lib() const { return tree_.root() + "/bin/../lib64/zor/"; }
  std::string relocated_plugin() const {
    return lib() + target + "/4.8/libilk_plugin.so";
  }
  std::string relocated_tool(const std::string &tool) const {
    return lib() + target + "/4.8/../../../../" + target + "/bin/" + tool;
  }

  // Runs a wrapper invoked by its full path with the given arguments.
  run_result run(const std::string &tool, std::vector<std::string> args,
                 run_options o = {}) {
    o.argv = {wrapper(tool)};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    if (!o.env.count("PATH"))
      o.env["PATH"] = "/nonexistent-zor";
    return tree_.run(wrapper(tool), o);
  }

  install_tree tree_;
  std::string plugin_;
};

TEST_F(Wrapper, RunsToolFromOwnInstallation) {
  tree_.add_standin(install_tree::tool_dir() + "/nm");
  run_options o;
  o.env["ZOR_STANDIN_ENV"] = "ZOR_W_PASSED";
  o.env["ZOR_W_PASSED"] = "yes";
  run_result r = run("nm", {"-C", "x.o"}, o);
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto log = tree_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].exe, tree_.path(install_tree::tool_dir() + "/nm"));
  EXPECT_EQ(log[0].argv,
            (std::vector<std::string>{relocated_tool("nm"), "--plugin",
                                      relocated_plugin(), "-C", "x.o"}));
  EXPECT_EQ(log[0].env.at("ZOR_W_PASSED"), "yes");
}

// Started by bare name along PATH, or through a symbolic link from
// elsewhere, the wrapper still finds its own tree.
TEST_F(Wrapper, RelocatesFromPathAndThroughLinks) {
  tree_.add_standin(install_tree::tool_dir() + "/ranlib");
  run_options o;
  o.argv = {wrapper_name("ranlib"), "lib.a"};
  o.env["PATH"] = "/nonexistent-zor:" + tree_.path("bin");
  run_result r = tree_.run(wrapper("ranlib"), o);
  ASSERT_EQ(r.exit_code(), 0) << r.err;

  tree_.add_dir("elsewhere");
  std::string link = tree_.path("elsewhere/my-ranlib");
  ASSERT_EQ(symlink(wrapper("ranlib").c_str(), link.c_str()), 0);
  o.argv = {link, "lib.a"};
  r = tree_.run(link, o);
  ASSERT_EQ(r.exit_code(), 0) << r.err;

  auto log = tree_.log();
  ASSERT_EQ(log.size(), 2u);
  for (const auto &run : log)
    EXPECT_EQ(run.argv,
              (std::vector<std::string>{relocated_tool("ranlib"), "--plugin",
                                        relocated_plugin(), "lib.a"}));
}

TEST_F(Wrapper, ToolInVersionDirectoryWhenToolDirectoryLacksIt) {
  // A directory of the tool's name is no tool: the search goes on.
  tree_.add_dir(install_tree::tool_dir() + "/ar");
  std::string tool = tree_.add_standin(install_tree::lib_dir() + "/ar");
  run_result r = run("ar", {"t", "lib.a"});
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  auto log = tree_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].exe, tool);
  EXPECT_EQ(log[0].argv[0], lib() + target + "/4.8/ar");
}

TEST_F(Wrapper, ExecPrefixNamesTheInstallation) {
  tree_.add_standin(install_tree::tool_dir() + "/ar");
  // A copy of the wrapper outside any tree, pointed at ours.
  std::string loose = tree_.add_dir("loose") + "/wrapper";
  std::filesystem::copy_file(wrapper("ar"), loose);
  run_options o;
  o.argv = {loose, "t"};
  o.env["ZOR_EXEC_PREFIX"] = tree_.path("bin/");
  run_result r = tree_.run(loose, o);
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  auto log = tree_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].argv,
            (std::vector<std::string>{relocated_tool("ar"), "--plugin",
                                      relocated_plugin(), "-t"}));

  // The configured bin directory relocates nothing: the plug-in is then
  // looked for under /usr/lib64/zor/ only.
  o.env["ZOR_EXEC_PREFIX"] = "/usr/bin/";
  o.argv = {wrapper("ar"), "t"};
  r = tree_.run(wrapper("ar"), o);
  if (access("/usr/lib64/zor/powerpc64-kemo-linux/4.8/libilk_plugin.so",
             F_OK) == 0)
    GTEST_SKIP() << "a real installation is present";
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.err, wrapper("ar") + ": Cannot find plugin 'libilk_plugin.so'\n");
}

TEST_F(Wrapper, PathFallbackUsesTargetPrefixedName) {
  std::string found = tree_.add_standin("pathdir/powerpc64-kemo-linux-nm");
  tree_.add_standin("pathdir/nm"); // the plain name is not looked for on PATH
  run_options o;
  o.env["PATH"] = tree_.path("empty") + ":" + tree_.path("pathdir");
  run_result r = run("nm", {"x.o"}, o);
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  auto log = tree_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].argv, (std::vector<std::string>{found, "--plugin",
                                                   relocated_plugin(), "x.o"}));

  // An empty element searches the current directory.
  tree_.add_standin("powerpc64-kemo-linux-ranlib");
  o.env["PATH"] = "/nonexistent-zor::";
  r = run("ranlib", {}, o);
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  log = tree_.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].argv[0], "./powerpc64-kemo-linux-ranlib");
}

// A PATH of 100,000 entries is read and searched in well under a second
// (reading it once took half a minute).
TEST_F(Wrapper, PathWithManyEntries) {
  std::string found = tree_.add_standin("pathdir/powerpc64-kemo-linux-ar");
  run_options o;
  o.env["PATH"] = std::string(99999, ':') + tree_.path("pathdir");
  auto started = std::chrono::steady_clock::now();
  run_result r = run("ar", {"t"}, o);
  auto spent = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  EXPECT_LT(spent, std::chrono::seconds(3));
  auto log = tree_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].argv, (std::vector<std::string>{found, "--plugin",
                                                   relocated_plugin(), "-t"}));
}

// Started with no arguments at all, the wrapper cannot know where it lies:
// it names itself by its installed name and searches the configured
// directories only.
TEST_F(Wrapper, NoArgumentVector) {
  tree_.add_standin(install_tree::tool_dir() + "/ar");
  if (access("/usr/lib64/zor/powerpc64-kemo-linux/4.8/libilk_plugin.so",
             F_OK) == 0)
    GTEST_SKIP() << "a real installation is present";
  run_options o;
  o.argv = {};
  run_result r = tree_.run(wrapper("ar"), o);
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.err,
            wrapper_name("ar") + ": Cannot find plugin 'libilk_plugin.so'\n");

  // Through ZOR_EXEC_PREFIX it finds its tree and runs the tool.
  o.env["ZOR_EXEC_PREFIX"] = tree_.path("bin/");
  r = tree_.run(wrapper("ar"), o);
  ASSERT_EQ(r.exit_code(), 0) << r.err;
  auto log = tree_.log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].argv,
            (std::vector<std::string>{relocated_tool("ar"), "--plugin",
                                      relocated_plugin()}));
}

struct missing_case {
  bool plugin;
  bool tool;
  std::optional<std::string> path;
  const char *message; // after "ARGV0: "
};

TEST_F(Wrapper, MissingPluginOrTool) {
  const missing_case cases[] = {
      {false, true, std::nullopt, "Cannot find plugin 'libilk_plugin.so'"},
      // The plug-in is looked for first.
      {false, false, std::nullopt, "Cannot find plugin 'libilk_plugin.so'"},
      {true, false, std::nullopt,
       "Cannot find binary 'powerpc64-kemo-linux-nm'"},
      {true, false, "", "Cannot find binary 'powerpc64-kemo-linux-nm'"},
  };
  for (const missing_case &c : cases) {
    std::filesystem::remove(plugin_);
    std::filesystem::remove(tree_.path(install_tree::tool_dir() + "/nm"));
    if (c.plugin)
      tree_.add_file(install_tree::lib_dir() + "/libilk_plugin.so");
    if (c.tool)
      tree_.add_standin(install_tree::tool_dir() + "/nm");
    run_options o;
    o.env["PATH"] = c.path;
    run_result r = run("nm", {"x.o"}, o);
    EXPECT_EQ(r.exit_code(), 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, wrapper("nm") + ": " + c.message + "\n");
  }
  EXPECT_TRUE(tree_.log().empty());
}

TEST_F(Wrapper, ToolThatCannotBeRun) {
  // Not executable, or a directory: passed over, and nothing else is found.
  tree_.add_file(install_tree::tool_dir() + "/ar", "", 0644);
  tree_.add_dir(install_tree::lib_dir() + "/ar");
  run_result r = run("ar", {"t"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.err,
            wrapper("ar") + ": Cannot find binary 'powerpc64-kemo-linux-ar'\n");

  // Executable but impossible to exec: the pipeline's child reports and
  // exits with 255, which the wrapper passes on.
  std::string tool = tree_.add_file(install_tree::tool_dir() + "/ar",
                                    "#!/nonexistent-zor/interpreter\n", 0755);
  r = run("ar", {"t"});
  EXPECT_EQ(r.exit_code(), 255);
  std::string shown = relocated_tool("ar");
  EXPECT_EQ(r.err, "zor-" + shown + ": error trying to exec '" + shown +
                       "': execvp: No such file or directory\n");
}

TEST_F(Wrapper, ExitStatusPassesThrough) {
  std::string ranlib = install_tree::tool_dir() + "/ranlib";
  for (int code : {0, 1, 2, 77, 254}) {
    tree_.add_standin(ranlib, standin_behaviour::exiting(code));
    run_result r = run("ranlib", {"lib.a"});
    EXPECT_EQ(r.exit_code(), code);
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(Wrapper, ToolKilledBySignal) {
  tree_.add_standin(install_tree::tool_dir() + "/nm",
                    standin_behaviour::dying_of(SIGTERM));
  run_result r = run("nm", {"x.o"});
  EXPECT_EQ(r.exit_code(), 1);
  EXPECT_EQ(r.err, relocated_tool("nm") + " terminated with signal 15 [" +
                       strsignal(SIGTERM) + "]\n");
}

TEST_F(Wrapper, ToolDumpingCore) {
  tree_.add_standin(install_tree::tool_dir() + "/nm",
                    standin_behaviour::dying_of(SIGSEGV));
  run_options o;
  o.allow_core = true;
  // A sanitized wrapper would otherwise forbid cores for its children.
  const char *asan = std::getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") +
                          (asan && *asan ? ":" : "") + "disable_coredump=0";
  run_result r = run("nm", {"x.o"}, o);
  EXPECT_EQ(r.exit_code(), 1);
  std::string line = relocated_tool("nm") + " terminated with signal 11 [" +
                     strsignal(SIGSEGV) + "]";
  ASSERT_EQ(r.err.substr(0, line.size()), line) << r.err;
  if (!zor_test::cores_can_be_written())
    GTEST_SKIP() << "cores are piped away or forbidden here";
  EXPECT_EQ(r.err, line + ", core dumped\n");
}

TEST_F(Wrapper, StandardStreamsPassThrough) {
  tree_.add_standin(
      install_tree::tool_dir() + "/ar",
      standin_behaviour().copying_input().complaining("tool says"));
  run_options o;
  o.input = "archive\nmember data\n";
  run_result r = run("ar", {"p", "lib.a"}, o);
  ASSERT_EQ(r.exit_code(), 0);
  EXPECT_EQ(r.out, "archive\nmember data\n");
  EXPECT_EQ(r.err, "tool says\n");
}

struct argument_case {
  const char *tool;
  std::vector<std::string> args;
  std::vector<std::string> passed;
};

TEST_F(Wrapper, FirstArgumentRule) {
  const argument_case cases[] = {
      {"ar", {}, {}},
      {"ar", {"t"}, {"-t"}},
      {"ar", {"-t"}, {"-t"}},
      {"ar", {"--version"}, {"--version"}},
      {"ar", {"rcs", "lib.a", "x"}, {"-rcs", "lib.a", "x"}},
      // An @file first argument gets the dash too.
      {"ar", {"@args"}, {"-@args"}},
      {"nm", {"t", "u"}, {"t", "u"}},
      {"ranlib", {"t"}, {"t"}},
  };
  for (const argument_case &c : cases) {
    std::filesystem::remove(tree_.log_path());
    tree_.add_standin(install_tree::tool_dir() + "/" + c.tool);
    run_result r = run(c.tool, c.args);
    ASSERT_EQ(r.exit_code(), 0) << r.err;
    auto log = tree_.log();
    ASSERT_EQ(log.size(), 1u);
    std::vector<std::string> expect = {relocated_tool(c.tool), "--plugin",
                                       relocated_plugin()};
    expect.insert(expect.end(), c.passed.begin(), c.passed.end());
    EXPECT_EQ(log[0].argv, expect) << c.tool;
  }
}

} // namespace
