// The executor: commands run as pipelines of stand-in programs found along
// the exec prefixes or through PATH, the -v and -### echo, the status and
// signal mapping, -wrapper, -time=FILE, and the clean-up of temporary files
// when a child or the driver itself is killed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/execute.h"
#include "driver/temp-list.h"
#include "driver/tests/driver-fixture.h"
#include "tests/support/install-tree.h"
#include "tests/support/names.h"

namespace {

using zor_test::standin_behaviour;

class Execute : public DriverFixture {
protected:
  zor_test::install_tree tree;
  std::string tools; // an exec prefix holding stand-ins
  std::string saved_path;

  void SetUp() override {
    DriverFixture::SetUp();
    ASSERT_TRUE(tree.ok());
    execute_install();
    // The option values are globals of the process, so they are cleared here and again in
    // TearDown; a wrapper left set would be put in front of the commands of the next test.
    opt_global_values.x_wrapper = nullptr;
    opt_global_values.x_time = 0;
    // The slash is part of the prefix: a found program is spelled tools + "kesh", and the expected
    // echoes and argument lists are built the same way.
    tools = tree.add_dir("tools") + "/";
    prefix_list_add(&session().search.exec_prefixes, tools.c_str(), "BINUTILS",
                    0, 0, 0);
    // execute() starts the children from this process, so the log path is handed to them through
    // the test's own environment.
    setenv("ZOR_STANDIN_LOG", tree.log_path().c_str(), 1);
    // The old value is copied before setenv(), which may invalidate the pointer that getenv()
    // returned. PATH then names an empty directory, so that a program of the host cannot stand in
    // for one a test left out.
    const char *path = std::getenv("PATH");
    saved_path = path ? path : "";
    setenv("PATH", tree.add_dir("empty").c_str(), 1);
  }

  void TearDown() override {
    setenv("PATH", saved_path.c_str(), 1);
    unsetenv("ZOR_STANDIN_LOG");
    opt_global_values.x_wrapper = nullptr;
    opt_global_values.x_time = 0;
    spec_executor_current = nullptr;
    DriverFixture::TearDown();
  }

  std::string standin(const std::string &name,
                      const standin_behaviour &b = {}) {
    return tree.add_standin("tools/" + name, b);
  }

  // Fills the argument buffer; the texts live as long as the test.
  std::vector<std::string> words;
  // The buffer holds pointers into the strings of words. Replacing words makes the old pointers
  // stale, hence the clear and refill; words must not be changed between this call and execute().
  // A word "|" separates two stages.
  void command(std::vector<std::string> w) {
    words = std::move(w);
    session().interp.spec_args.clear();
    for (const std::string &s : words)
      session().interp.spec_args.push(s.c_str());
  }

  // Runs the buffer, returning the result and what went to stderr.
  std::pair<int, std::string> run() {
    // The capture redirects the descriptor itself, so the text includes what the children write to
    // standard error as well as the driver's echo.
    testing::internal::CaptureStderr();
    int result = execute();
    return {result, testing::internal::GetCapturedStderr()};
  }

  // The order is that of the log. Stages of one pipeline run at the same time and may log in
  // either order, so a test of several stages has to sort before it compares.
  std::vector<std::vector<std::string>> logged_argvs() {
    std::vector<std::vector<std::string>> out;
    for (const auto &r : tree.log())
      out.push_back(r.argv);
    return out;
  }
};

// -### quoting: plain words bare, empty words as "", anything else in double
// quotes with ", \ and $ escaped; nothing runs.
struct echo_case {
  const char *name;
  std::vector<std::string> words;
  // Goes into verbose_only_count: 1 echoes without running, as -### does, and 0 echoes and runs,
  // as -v does.
  int verbose_only;
  const char *echo;
};

class ExecuteEcho : public Execute,
                    public testing::WithParamInterface<echo_case> {};

TEST_P(ExecuteEcho, EchoesTheCommand) {
  const echo_case &c = GetParam();
  standin("kesh");
  opt_global_values.x_v = 1;
  session().request.verbose_only_count = c.verbose_only;
  command(c.words);
  auto [result, err] = run();
  EXPECT_EQ(result, 0);
  std::string expected = c.echo;
  // The name of the tree is known only at run time, so the table writes TOOLS/ and the six
  // characters are replaced here. A row whose program is not found has no such mark.
  std::size_t at = expected.find("TOOLS/");
  if (at != std::string::npos)
    expected.replace(at, 6, tools);
  if (c.verbose_only) {
    EXPECT_EQ(err, expected);
    EXPECT_TRUE(tree.log().empty());
  } else {
    // The command really ran, so more text may follow the echo; just the beginning is compared.
    EXPECT_EQ(err.substr(0, expected.size()), expected);
    EXPECT_EQ(tree.log().size(), 1u);
  }
  // The command counts as executed even when it was merely echoed.
  EXPECT_EQ(session().work.execute_count, 1);
}

// In quote_backslash_dollar the word is -D"a\$b" and the echo is "-D\"a\\\$b\"", with a backslash
// before each of the four special characters. The word it's gets quotes but no backslash. The last
// row shows that -v leaves blanks and $ bare, yet still prints an empty word as "".
const echo_case echo_cases[] = {
    {"plain_words",
     {"kesh", "-quiet", "x.c", "-o", "/tmp/ccX.s"},
     1,
     " TOOLS/kesh -quiet x.c -o /tmp/ccX.s\n"},
    {"blank_in_directory",
     {"kesh", "-Ia b", "x.c"},
     1,
     " TOOLS/kesh \"-Ia b\" x.c\n"},
    {"empty_word", {"kesh", "", "x.c"}, 1, " TOOLS/kesh \"\" x.c\n"},
    {"quote_backslash_dollar",
     {"kesh", "-D\"a\\$b\"", "it's"},
     1,
     " TOOLS/kesh \"-D\\\"a\\\\\\$b\\\"\" \"it's\"\n"},
    {"unknown_program_keeps_name", {"nosuch", "-x"}, 1, " nosuch -x\n"},
    {"verbose_does_not_quote",
     {"kesh", "a b", "", "$x"},
     0,
     " TOOLS/kesh a b \"\" $x\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExecuteEcho, testing::ValuesIn(echo_cases),
                         zor_test::case_name);

TEST_F(Execute, HelpPutsABlankLineBeforeTheEcho) {
  standin("kesh");
  opt_global_values.x_v = 1;
  session().request.verbose_only_count = 1;
  session().request.print_help_given = true;
  command({"kesh", "x.c"});
  EXPECT_EQ(run().second, "\n " + tools + "kesh x.c\n");
}

// The first stage prints and the second copies its input, so the pipe between them is really used.
// In the echo the "|" ends the line of the stage before it.
TEST_F(Execute, PipelineRunsEveryStageAndEchoesOneLineEach) {
  standin("kesh", standin_behaviour{}.printing("assembly"));
  standin("as", standin_behaviour{}.copying_input());
  opt_global_values.x_v = 1;
  command({"kesh", "-quiet", "x.c", "-o", "-", "|", "as", "-o", "x.o"});
  auto [result, err] = run();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(err,
            " " + tools + "kesh -quiet x.c -o - |\n " + tools + "as -o x.o\n");
  auto argvs = logged_argvs();
  ASSERT_EQ(argvs.size(), 2u);
  // Sorting removes the chance order of the two log entries: the paths differ first at "as"
  // against "kesh", so the assembler comes first.
  std::sort(argvs.begin(), argvs.end());
  EXPECT_EQ(argvs[0], (std::vector<std::string>{tools + "as", "-o", "x.o"}));
  EXPECT_EQ(argvs[1], (std::vector<std::string>{tools + "kesh", "-quiet", "x.c",
                                                "-o", "-"}));
  // One call of execute() adds one to the count, however many stages it starts.
  EXPECT_EQ(session().work.execute_count, 1);
  EXPECT_EQ(session().work.child_signal_count, 0);
}

TEST_F(Execute, EmptyStagesAreLeftOut) {
  standin("kesh", standin_behaviour{}.printing("assembly"));
  standin("as", standin_behaviour{}.copying_input());
  // A leading "|" and a doubled one each enclose no words, which leaves two stages. The lone "|"
  // below leaves none: that succeeds and the log stays at two entries.
  command({"|", "kesh", "|", "|", "as"});
  EXPECT_EQ(run().first, 0);
  EXPECT_EQ(tree.log().size(), 2u);
  command({"|"});
  EXPECT_EQ(run().first, 0);
  EXPECT_EQ(tree.log().size(), 2u);
}

TEST_F(Execute, FailingStagesRaiseTheGreatestExitStatus) {
  standin("kesh", standin_behaviour::exiting(3));
  standin("as", standin_behaviour::exiting(1));
  command({"kesh", "x.c", "|", "as"});
  EXPECT_EQ(run().first, -1);
  EXPECT_EQ(session().work.greatest_exit_status, 3);
  // The second command exits with 1, less than the 3 already recorded, so the maximum is kept
  // across calls and not just within one pipeline.
  command({"as"});
  EXPECT_EQ(run().first, -1);
  EXPECT_EQ(session().work.greatest_exit_status, 3);
  EXPECT_EQ(session().work.execute_count, 2);
}

TEST_F(Execute, ProgramOutsideTheExecPrefixesIsSearchedInPath) {
  std::string elsewhere = tree.add_dir("elsewhere");
  tree.add_standin("elsewhere/objcopy", standin_behaviour::exiting(0));
  setenv("PATH", elsewhere.c_str(), 1);
  command({"objcopy", "a.o"});
  EXPECT_EQ(run().first, 0);
  auto argvs = logged_argvs();
  ASSERT_EQ(argvs.size(), 1u);
  // A program found through PATH keeps its bare name as argv[0], whereas one found along an exec
  // prefix is given its full path.
  EXPECT_EQ(argvs[0], (std::vector<std::string>{"objcopy", "a.o"}));
}

TEST_F(Execute, MissingProgramFailsLikeAFailingCommand) {
  command({"nosuch-compiler", "x.c"});
  auto [result, err] = run();
  EXPECT_EQ(result, -1);
  // A program that cannot be started counts as a child with status 255. execute() still returns to
  // its caller, and the message names the program.
  EXPECT_EQ(session().work.greatest_exit_status, 255);
  EXPECT_NE(err.find("nosuch-compiler"), std::string::npos) << err;
}

TEST_F(Execute, StageKilledBySigpipeIsCounted) {
  standin("kesh", standin_behaviour::dying_of(SIGPIPE));
  standin("as");
  command({"kesh", "|", "as"});
  EXPECT_EQ(run().first, -1);
  // SIGPIPE is counted apart from other failures and does not end the driver. It also raises the
  // greatest exit status to 1, although the child never exited by itself.
  EXPECT_EQ(session().work.child_signal_count, 1);
  EXPECT_EQ(session().work.greatest_exit_status, 1);
}

TEST_F(Execute, StageKilledByAnotherSignalIsAnInternalErrorAfterCleanUp) {
  standin("kesh", standin_behaviour::dying_of(SIGTERM));
  std::string out = write_file("x.o", "partial");
  std::string temp = write_file("ccA.s", "temporary");
  // The second argument puts a name on the always list, the third on the failure list. Each file
  // is on one list, so the test shows that this way out clears both.
  tempfile_register(out.c_str(), false, true);
  tempfile_register(temp.c_str(), true, false);
  command({"kesh", "x.c", "-o", out});
  // The statement runs in a child process, which exits with 4. Files it removes are gone for the
  // test too, but the lists and the session here stay as they were.
  EXPECT_EXIT(execute(), testing::ExitedWithCode(4),
              "Terminated \\(program kesh\\)");
  EXPECT_FALSE(zor_test::file_exists(out));
  EXPECT_FALSE(zor_test::file_exists(temp));
}

TEST_F(Execute, WrapperRunsInFrontOfTheFoundProgram) {
  standin("kesh");
  std::string wrapper = tree.add_standin("elsewhere/valgrind");
  setenv("PATH", tree.path("elsewhere").c_str(), 1);
  opt_global_values.x_wrapper = "valgrind,--quiet";
  command({"kesh", "x.c"});
  EXPECT_EQ(run().first, 0);
  auto argvs = logged_argvs();
  ASSERT_EQ(argvs.size(), 1u);
  // The program is looked up before the wrapper goes in front, so kesh appears with its full path.
  // The wrapper is then the word to be started and is found through PATH under its bare name.
  EXPECT_EQ(argvs[0], (std::vector<std::string>{"valgrind", "--quiet",
                                                tools + "kesh", "x.c"}));
}

struct wrapper_case {
  const char *name;
  const char *wrapper;
  // The words expected ahead of the command that was already in the buffer.
  std::vector<std::string> words;
};

class InsertWrapper : public Execute,
                      public testing::WithParamInterface<wrapper_case> {};

TEST_P(InsertWrapper, SplitsAtCommas) {
  command({"prog", "arg"});
  // Called directly: the buffer is inspected and no program is started.
  insert_wrapper(GetParam().wrapper);
  std::vector<std::string> got;
  for (const char *a : session().interp.spec_args)
    got.push_back(a);
  std::vector<std::string> expected = GetParam().words;
  expected.push_back("prog");
  expected.push_back("arg");
  EXPECT_EQ(got, expected);
}

// Commas before a word are skipped as a run, so ",,a,,,b" gives a and b. A comma at the very end
// still opens a word, so "a,b," gives a, b and an empty one.
const wrapper_case wrapper_cases[] = {
    {"one_word", "gdb", {"gdb"}},
    {"two_words", "valgrind,--quiet", {"valgrind", "--quiet"}},
    {"comma_runs_and_leading_commas", ",,a,,,b", {"a", "b"}},
    {"trailing_comma_gives_empty_word", "a,b,", {"a", "b", ""}},
};

INSTANTIATE_TEST_SUITE_P(Cases, InsertWrapper, testing::ValuesIn(wrapper_cases),
                         zor_test::case_name);

TEST_F(Execute, TimeReportFileThatCannotBeOpenedIsAWarning) {
  std::string name = dir + "/no/such/dir/times";
  testing::internal::CaptureStderr();
  time_report_open(name.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(session().request.time_report_stream, nullptr);
  EXPECT_NE(err.find("warning: " + name + ": No such file or directory"),
            std::string::npos)
      << err;
  EXPECT_FALSE(diag_error_seen());
  // With no report stream open, commands still run and succeed.
  standin("kesh");
  command({"kesh", "x.c"});
  EXPECT_EQ(run().first, 0);
}

TEST_F(Execute, TimeReportRecordsQuoteWordsWithSpecialCharacters) {
  // A stage that uses measurable time: the stand-in copies a large input.
  standin("kesh", standin_behaviour{}.printing("x"));
  std::string name = dir + "/times";
  time_report_open(name.c_str());
  ASSERT_NE(session().request.time_report_stream, nullptr);
  // A record appears only when a stage used measurable time, which a short run may not, so the
  // command is repeated up to 50 times. If none appears the test is skipped rather than failed.
  for (int attempt = 0; attempt < 50 && zor_test::read_file(name).empty();
       attempt++) {
    command({"kesh", "a b", "q\"$", "plain"});
    EXPECT_EQ(run().first, 0);
  }
  std::string records = zor_test::read_file(name);
  if (records.empty())
    GTEST_SKIP() << "no stage used measurable time";
  std::string first = records.substr(0, records.find('\n'));
  // The times come first in a record, so the comparison starts at the program, which is given by
  // its bare name. The word q"$ is written as "q\"\$", and plain stays without quotes.
  std::size_t at = first.find(" kesh ");
  ASSERT_NE(at, std::string::npos) << first;
  EXPECT_EQ(first.substr(at), " kesh \"a b\" \"q\\\"\\$\" plain");
}

// The signal handler removes the files of both lists and the driver then
// dies of the signal; directories and missing names are passed over.
TEST_F(Execute, SignalHandlerRemovesTemporaryFilesAndReRaises) {
  std::string always = write_file("ccB.s", "x");
  std::string failure = write_file("out.o", "x");
  std::string directory = make_dir("adir");
  tempfile_register(always.c_str(), true, false);
  tempfile_register(failure.c_str(), false, true);
  tempfile_register(directory.c_str(), true, true);
  tempfile_register((dir + "/gone").c_str(), true, true);
  for (int sig : {SIGINT, SIGTERM}) {
    // The handlers are installed inside the statement, so the child process alone has them and
    // dies of the signal, while the test goes on to look at the files.
    EXPECT_EXIT(
        {
          driver_signal_handlers_install();
          raise(sig);
        },
        testing::KilledBySignal(sig), "");
    EXPECT_FALSE(zor_test::file_exists(always));
    EXPECT_FALSE(zor_test::file_exists(failure));
    EXPECT_TRUE(zor_test::file_exists(directory));
    // The first child removed both files; they are written again so that the next signal has
    // something to remove.
    write_file("ccB.s", "x");
    write_file("out.o", "x");
  }
}

TEST_F(Execute, FailureListHoldsEachNameOnce) {
  tempfile_register("a.o", false, true);
  // The name is already on the failure list and is not added there again, but it is new to the
  // always list, so each list ends with one entry.
  tempfile_register("a.o", true, true);
  ASSERT_NE(tempfile_failure_list, nullptr);
  EXPECT_EQ(tempfile_failure_list->next, nullptr);
  ASSERT_NE(tempfile_always_list, nullptr);
  EXPECT_EQ(tempfile_always_list->next, nullptr);
}

} // namespace
