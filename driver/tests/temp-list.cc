// The signal handler of the temporary-file lists, in the driver programs
// interrupted while a child runs: SIGINT sent to the whole process group (as
// a terminal does) or SIGTERM sent to the driver alone.  The driver must end
// by that same signal, and neither its temporary files nor the partial
// output of the interrupted command may survive; a signal ignored at the
// start stays ignored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "driver/temp-list.h"
#include "driver/tests/driver-tree.h"
#include "driver/tests/spec-fixture.h"
#include "support/tempfile.h"
#include "tests/support/files.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

namespace {

using namespace driver_tree;

struct signal_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  bool compiler_sleeps; // else the assembler sleeps
  int sig;
  bool to_group; // signal the process group, else the driver alone
  std::vector<std::string> programs; // the stand-ins started
  std::string written;   // the sleeper's output in the tree, "" when in TMPDIR
  std::size_t tmp_files; // the files in TMPDIR once the sleeper has written
  std::vector<std::string> kept = {}; // finished files that must survive
};

void PrintTo(const signal_case &c, std::ostream *os) { *os << c.name; }

// NAMES in order: the stages of a pipeline start together and may log
// their runs in either order.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

class DriverSignals : public DriverTree,
                      public ::testing::WithParamInterface<signal_case> {};

TEST_P(DriverSignals, DriverDiesOfTheSignalAndLeavesNoFile) {
  const signal_case &c = GetParam();
  // The sleeping stand-in has written its output before it sleeps, so the
  // signal arrives while a partial output exists.
  standin_behaviour writes = standin_behaviour{}.writing_output("asm");
  standin_behaviour assembles = standin_behaviour{}.writing_output("object");
  if (c.compiler_sleeps)
    writes = writes.sleeping(30000);
  else
    assembles = assembles.sleeping(30000);
  add_tools(writes, assembles);

  auto driver = start(c.program, c.args);
  ASSERT_TRUE(driver->started());
  ASSERT_TRUE(tree_.wait_for_runs(c.programs.size()))
      << "the sleeping stand-in never started";
  // The sleeper has logged its start; wait until it has written its output
  // (into TMPDIR or the tree) and is asleep.  A temporary output exists,
  // empty, before the child runs: only its contents show the child wrote
  // it (else a child signalled late could create it again after the
  // driver removed it).
  auto all_written = [&] {
    return (c.written.empty() || written(c.written)) &&
           tmp_written_count() >= c.tmp_files;
  };
  ASSERT_TRUE(zor_test::wait_until(all_written, 10000));
  ASSERT_EQ(kill(c.to_group ? -driver->pid() : driver->pid(), c.sig), 0);
  run_result r = driver->wait();

  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal(), c.sig) << r.err;
  EXPECT_EQ(r.code(), 128 + c.sig);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(sorted(programs_run()), sorted(c.programs));
  if (!c.written.empty()) {
    EXPECT_FALSE(exists(c.written)) << c.written;
  }
  EXPECT_FALSE(exists("prog"));
  for (const std::string &file : c.kept)
    EXPECT_TRUE(exists(file)) << file;
  EXPECT_TRUE(tmp_empty());
}

const std::vector<signal_case> kSignals = {
    {"CInterruptedInAssembler",
     kCDriver,
     {"-c", "x.c", "-o", "x.o"},
     false,
     SIGINT,
     true,
     {"kesh", "as"},
     "x.o",
     1},
    {"CTerminatedInAssembler",
     kCDriver,
     {"-c", "x.c"},
     false,
     SIGTERM,
     false,
     {"kesh", "as"},
     "x.o",
     1},
    {"CTerminatedInCompilerBeforeLink",
     kCDriver,
     {"x.c", "-o", "prog"},
     true,
     SIGTERM,
     false,
     {"kesh"},
     "",
     1},
    {"CHangupInAssemblerBeforeLink",
     kCDriver,
     {"x.c", "-o", "prog"},
     false,
     SIGHUP,
     false,
     {"kesh", "as"},
     "",
     2},
    {"CInterruptedInPipeline",
     kCDriver,
     {"-pipe", "x.c", "-o", "prog"},
     false,
     SIGINT,
     true,
     {"kesh", "as"},
     "",
     1},
    {"CSaveTempsKeepsFinishedFiles",
     kCDriver,
     {"-save-temps", "-c", "x.c"},
     false,
     SIGINT,
     true,
     {"kesh", "kesh", "as"},
     "x.o",
     0,
     {"x.i", "x.s"}},
    {"CxxInterruptedInCompiler",
     kCxxDriver,
     {"-S", "x.cc", "-o", "x.s"},
     true,
     SIGINT,
     true,
     {"keshx"},
     "x.s",
     0},
    {"CxxTerminatedInAssembler",
     kCxxDriver,
     {"x.cc", "-o", "prog"},
     false,
     SIGTERM,
     false,
     {"keshx", "as"},
     "",
     2},
    {"CppInterrupted",
     kCppDriver,
     {"x.c", "out.i"},
     true,
     SIGINT,
     true,
     {"kesh"},
     "out.i",
     0},
    {"CppTerminated",
     kCppDriver,
     {"x.c", "out.i"},
     true,
     SIGTERM,
     false,
     {"kesh"},
     "out.i",
     0},
};

INSTANTIATE_TEST_SUITE_P(Signals, DriverSignals, ::testing::ValuesIn(kSignals),
                         zor_test::case_name);

// The driver of process group GROUP died of SIG without a word, and no
// process of its run is left: none can write anything later.
void expect_died_of(const run_result &r, int sig, pid_t group) {
  bool group_empty = kill(-group, 0) != 0 && errno == ESRCH;
  EXPECT_TRUE(group_empty);
  if (!group_empty)
    kill(-group, SIGKILL);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.term_signal(), sig) << r.err;
  EXPECT_EQ(r.err, "");
}

// A driver signalled alone (kill PID, as timeout and build tools do), not
// its process group: its children get the same signal and are waited for
// before the driver dies of it, so none of them goes on to write a file
// once the driver has removed its temporaries.  A child that ignores the
// signal is killed after a short grace and does not keep the driver alive.
struct alone_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  bool compiler_sleeps; // else the assembler sleeps
  int sig;
  bool ignores; // the sleeper ignores the signal
  std::vector<std::string> programs;
};

void PrintTo(const alone_case &c, std::ostream *os) { *os << c.name; }

class DriverSignalledAlone : public DriverTree,
                             public ::testing::WithParamInterface<alone_case> {
};

TEST_P(DriverSignalledAlone, ChildrenEndFirstAndWriteNothingLater) {
  const alone_case &c = GetParam();
  // The sleeper writes its output only after its sleep, as a compiler
  // proper writes its assembly at the end.  One that ignores the signal
  // first writes its output once it does, and sleeps for longer than the
  // test waits.
  standin_behaviour sleeper =
      c.ignores ? standin_behaviour{}
                      .with_directive("ignore " + std::to_string(c.sig))
                      .with_directive("output started")
                      .with_directive("sleep 30000")
                : standin_behaviour{}.with_directive("sleep 1500");
  sleeper = sleeper.with_directive("output late");
  standin_behaviour writes = standin_behaviour{}.writing_output("asm");
  standin_behaviour assembles = standin_behaviour{}.writing_output("object");
  add_tools(c.compiler_sleeps ? sleeper : writes,
            c.compiler_sleeps ? assembles : sleeper);

  auto driver = start(c.program, c.args);
  ASSERT_TRUE(driver->started());
  pid_t group = driver->pid();
  ASSERT_TRUE(tree_.wait_for_runs(c.programs.size()))
      << "the sleeping stand-in never started";
  if (c.ignores) {
    // The log record comes before the directives: the signal must come
    // after the sleeper ignores it, when every stand-in has written its
    // output (all into TMPDIR here).
    ASSERT_TRUE(zor_test::wait_until(
        [&] { return tmp_written_count() >= c.programs.size(); }, 10000));
    ASSERT_EQ(tmp_written_count(), c.programs.size());
  }
  auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(kill(driver->pid(), c.sig), 0);
  run_result r = driver->wait();
  auto died = std::chrono::steady_clock::now();
  expect_died_of(r, c.sig, group);
  EXPECT_EQ(sorted(programs_run()), sorted(c.programs));
  auto waited =
      std::chrono::duration_cast<std::chrono::milliseconds>(died - signalled)
          .count();
  if (c.ignores) {
    // Killed after the grace, long before its sleep would end.
    EXPECT_GE(waited, 500);
    EXPECT_LT(waited, 15000);
  }
  // Past the sleeper's sleep nothing has appeared.
  usleep(2000000);
  for (const char *output : {"x.o", "x.s", "out.i", "prog"})
    EXPECT_FALSE(exists(output)) << output;
  EXPECT_TRUE(tmp_empty());
}

const std::vector<alone_case> kAlone = {
    {"CCompilerTerminated",
     kCDriver,
     {"-c", "x.c"},
     true,
     SIGTERM,
     false,
     {"kesh"}},
    {"CAssemblerInterrupted",
     kCDriver,
     {"-c", "x.c", "-o", "x.o"},
     false,
     SIGINT,
     false,
     {"kesh", "as"}},
    {"CPipelineHungUp",
     kCDriver,
     {"-pipe", "x.c", "-o", "prog"},
     false,
     SIGHUP,
     false,
     {"kesh", "as"}},
    {"CxxCompilerBrokenPipe",
     kCxxDriver,
     {"-S", "x.cc"},
     true,
     SIGPIPE,
     false,
     {"keshx"}},
    {"CppTerminated",
     kCppDriver,
     {"x.c", "out.i"},
     true,
     SIGTERM,
     false,
     {"kesh"}},
    {"CCompilerIgnoringTerminate",
     kCDriver,
     {"-c", "x.c"},
     true,
     SIGTERM,
     true,
     {"kesh"}},
    {"CxxAssemblerIgnoringHangup",
     kCxxDriver,
     {"x.cc", "-o", "prog"},
     false,
     SIGHUP,
     true,
     {"keshx", "as"}},
};

INSTANTIATE_TEST_SUITE_P(Alone, DriverSignalledAlone,
                         ::testing::ValuesIn(kAlone), zor_test::case_name);

// A command cut short by the signal has failed, and the file it was writing
// as its output (after its "-o") must not survive it, truncated and newer
// than its sources: a link output, an intermediate file that -save-temps
// keeps.  That holds whether the command dies of the signal sent to the
// whole group, of the one the driver passes on, of the kill after the
// grace, or ends well after the signal.  The outputs of commands that had
// ended before stay, and so does an input of the run, whatever a command
// does to it.  The slow stand-in writes part of its output and then waits
// to be stopped; the signal comes once that part is in the file.
struct cut_short_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string slow_tool; // the stand-in that is cut short
  std::string slow_when; // an argument of its slow run; "" for every run
  std::vector<std::string> first = {}; // its directives before it writes
  int sig = SIGTERM;
  bool to_group = false;    // signal the process group, else the driver alone
  std::string partial = {}; // the file it was writing, which must be gone
  std::vector<std::string> kept = {}; // files that must survive
  std::string written = {}; // the file it writes, when it must survive
};

void PrintTo(const cut_short_case &c, std::ostream *os) { *os << c.name; }

class DriverCutShort : public DriverTree,
                       public ::testing::WithParamInterface<cut_short_case> {
protected:
  // The tool's stand-in: its slow run carries out FIRST, writes "part" into
  // its -o file and waits until it is stopped; its other runs write TEXT.
  void add_slow(const cut_short_case &c, const std::string &text) {
    std::string when = c.slow_when.empty() ? "" : "if " + c.slow_when + " ";
    standin_behaviour b;
    for (const std::string &directive : c.first)
      b = b.with_directive(when + directive);
    b = b.with_directive(when + "output part")
            .with_directive(when + "sleep 60000");
    if (!c.slow_when.empty())
      b = b.with_directive("unless " + c.slow_when + " output " + text);
    std::string dir = c.slow_tool == "as" || c.slow_tool == "ld"
                          ? install_tree::tool_dir()
                          : install_tree::lib_dir();
    tree_.add_standin(in_dir(dir, c.slow_tool), b);
  }
};

TEST_P(DriverCutShort, PartialOutputIsRemoved) {
  const cut_short_case &c = GetParam();
  // Under -pipe the assembler reads what the compiler writes, so that the
  // compiler never writes into a pipe that nobody reads.
  add_tools(standin_behaviour{}.writing_output("asm"),
            standin_behaviour{}.copying_input().writing_output("object"));
  add_slow(c, c.slow_tool == "as" ? "object" : "asm");

  auto driver = start(c.program, c.args);
  ASSERT_TRUE(driver->started());
  pid_t group = driver->pid();
  const std::string &file = c.partial.empty() ? c.written : c.partial;
  auto part_written = [&] {
    return zor_test::read_file_if(tree_.path(file)) == "part\n";
  };
  ASSERT_TRUE(zor_test::wait_until(part_written, 20000)) << file;
  ASSERT_EQ(kill(c.to_group ? -group : group, c.sig), 0);
  run_result r = driver->wait();
  expect_died_of(r, c.sig, group);
  if (!c.partial.empty()) {
    EXPECT_FALSE(exists(c.partial)) << c.partial;
  }
  for (const std::string &kept : c.kept)
    EXPECT_TRUE(written(kept)) << kept;
  if (!c.written.empty()) {
    EXPECT_EQ(zor_test::read_file_if(tree_.path(c.written)), "part\n");
  }
  EXPECT_TRUE(tmp_empty());
}

const std::vector<cut_short_case> kCutShort = {
    {"CLinkTerminated",
     kCDriver,
     {"x.c", "-o", "prog"},
     "ld",
     "",
     {},
     SIGTERM,
     false,
     "prog"},
    {"CLinkInterruptedWithGroup",
     kCDriver,
     {"x.c", "-o", "prog"},
     "ld",
     "",
     {},
     SIGINT,
     true,
     "prog"},
    {"CPipeLinkHungUp",
     kCDriver,
     {"-pipe", "x.c", "-o", "prog"},
     "ld",
     "",
     {},
     SIGHUP,
     false,
     "prog"},
    {"CPipeLinkInterruptedWithGroup",
     kCDriver,
     {"-pipe", "x.c", "-o", "prog"},
     "ld",
     "",
     {},
     SIGINT,
     true,
     "prog"},
    {"CLinkEndingWellAfterTheSignal",
     kCDriver,
     {"x.c", "-o", "prog"},
     "ld",
     "",
     {"trap 15"},
     SIGTERM,
     false,
     "prog"},
    {"CLinkKilledAfterTheGrace",
     kCDriver,
     {"x.c", "-o", "prog"},
     "ld",
     "",
     {"ignore 1"},
     SIGHUP,
     false,
     "prog"},
    {"CxxLinkTerminated",
     kCxxDriver,
     {"x.cc", "-o", "prog"},
     "ld",
     "",
     {},
     SIGTERM,
     false,
     "prog"},
    {"CSaveTempsCompilerTerminated",
     kCDriver,
     {"-save-temps", "-c", "x.c"},
     "kesh",
     "-fpreprocessed",
     {},
     SIGTERM,
     false,
     "x.s",
     {"x.i"}},
    {"CSaveTempsCompilerInterruptedWithGroup",
     kCDriver,
     {"-save-temps", "-c", "x.c"},
     "kesh",
     "-fpreprocessed",
     {},
     SIGINT,
     true,
     "x.s",
     {"x.i"}},
    {"CSaveTempsPreprocessorTerminated",
     kCDriver,
     {"-save-temps", "-c", "x.c"},
     "kesh",
     "-E",
     {},
     SIGTERM,
     false,
     "x.i"},
    {"CxxSaveTempsCompilerTerminated",
     kCxxDriver,
     {"-save-temps", "-c", "x.cc"},
     "keshx",
     "-fpreprocessed",
     {},
     SIGTERM,
     false,
     "x.s",
     {"x.ii"}},
    {"CAssemblerOfSecondInputTerminated",
     kCDriver,
     {"-c", "x.c", "y.c"},
     "as",
     "y.o",
     {},
     SIGTERM,
     false,
     "y.o",
     {"x.o"}},
    {"CLinkOutputThatIsAnInputStays",
     kCDriver,
     {"x.c", "z.o", "-Xlinker", "-o", "-Xlinker", "z.o"},
     "ld",
     "",
     {},
     SIGTERM,
     false,
     "",
     {},
     "z.o"},
    {"CxxLinkOutputThatIsAnInputStaysWithGroup",
     kCxxDriver,
     {"x.cc", "z.o", "-Wl,-o,z.o"},
     "ld",
     "",
     {},
     SIGINT,
     true,
     "",
     {},
     "z.o"},
};

INSTANTIATE_TEST_SUITE_P(CutShort, DriverCutShort,
                         ::testing::ValuesIn(kCutShort), zor_test::case_name);

// A response file that cannot be written (here: a file-size limit of 0, with
// SIGXFSZ ignored so that the write fails instead of killing the driver) is
// fatal, and the half-made file goes with the driver.  Its messages pass
// through a pipe, which the limit does not touch.
TEST_F(DriverTree, UnwritableResponseFileIsRemoved) {
  add_tools();
  tree_.add_file("args", "z.o\n");
  for (const char *program : {kCDriver, kCxxDriver}) {
    SCOPED_TRACE(program);
    run_options o = options(program, {"@args", "-o", "prog"});
    std::vector<std::string> argv = {
        "/bin/sh", "-c",
        "trap '' XFSZ; { (ulimit -f 0; exec \"$0\" \"$@\" 2>&1); "
        "echo \"exit $?\"; } | /bin/cat"};
    argv.insert(argv.end(), o.argv.begin(), o.argv.end());
    o.argv = argv;
    run_result r = tree_.run("/bin/sh", o);
    std::vector<std::string> lines = zor_test::lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_EQ(lines[0].rfind(std::string(program) +
                                 ": fatal error: could not close temporary "
                                 "response file " +
                                 tmp_ + "/cc",
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "compilation terminated.");
    EXPECT_EQ(lines[2], "exit 1");
    EXPECT_EQ(programs_run(), std::vector<std::string>{});
    EXPECT_FALSE(exists("prog"));
    EXPECT_TRUE(tmp_empty());
  }
}

// A signal the driver starts with ignored (a background job of a
// non-interactive shell, nohup) keeps being ignored: the run completes.
TEST_F(DriverTree, SignalIgnoredAtStartLeavesTheRunAlone) {
  for (int sig : {SIGINT, SIGHUP}) {
    add_tools(standin_behaviour{}.writing_output("asm").sleeping(300));
    run_options o = options(kCDriver, {"-c", "x.c"});
    o.ignored_signals = {sig};
    std::filesystem::remove(tree_.log_path());
    auto driver = tree_.start(o.argv[0], o);
    ASSERT_TRUE(tree_.wait_for_runs(1));
    ASSERT_EQ(kill(-driver->pid(), sig), 0);
    run_result r = driver->wait();
    EXPECT_EQ(r.code(), 0) << strsignal(sig) << r.err;
    EXPECT_EQ(programs_run(), (std::vector<std::string>{"kesh", "as"}));
    EXPECT_TRUE(exists("x.o"));
    EXPECT_TRUE(tmp_empty());
  }
}

// A signal that comes after the driver has made a temporary file and
// before the file is on its deletion list must not leave the file behind:
// the handler runs only once the file is listed, and removes it.  The file
// is made here by a stand-in for the file maker that raises the signal as
// soon as the file exists, which every place that makes a temporary file
// must go through.
struct made_file_case {
  std::string name;
  std::string spec;
  bool response_file; // the inputs or outputs go into a response file
  int sig;
};

void PrintTo(const made_file_case &c, std::ostream *os) { *os << c.name; }

int signal_once_made;

char *make_file_then_signal(const char *suffix) {
  char *name = temp_file_create(suffix);
  raise(signal_once_made);
  return name;
}

class SignalWhileMakingTempFile
    : public SpecFixture,
      public ::testing::WithParamInterface<made_file_case> {};

TEST_P(SignalWhileMakingTempFile, DriverDiesOfItAndLeavesNoFile) {
  const made_file_case &c = GetParam();
  std::string tmp = make_dir("tmp");
  add_input("a.c");
  add_input("b.c");
  make_current(0);
  session().work.outfiles[0] = "a.o";
  session().work.outfiles[1] = "b.o";
  session().work.combine_inputs = true;
  session().request.response_file_given = c.response_file;
  std::fflush(nullptr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The driver's own start: its handlers over the default actions, and
    // temporary files in a directory of this test.
    setenv("TMPDIR", tmp.c_str(), 1);
    std::free(temp_dir_cached);
    temp_dir_cached = nullptr;
    for (int sig : {SIGINT, SIGHUP, SIGTERM, SIGPIPE})
      signal(sig, SIG_DFL);
    driver_signal_handlers_install();
    signal_once_made = c.sig;
    tempfile_create_file = make_file_then_signal;
    spec_expand_fresh(c.spec.c_str());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), c.sig);
  std::vector<std::string> left;
  for (const auto &entry : std::filesystem::directory_iterator(tmp))
    left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

const std::vector<made_file_case> kMadeFiles = {
    {"TemporaryNameInterrupted", "%g.s", false, SIGINT},
    {"UniqueNameHungUp", "%u.o", false, SIGHUP},
    {"PipeFallbackNameTerminated", "-o %|.i", false, SIGTERM},
    {"ResponseFileOfInputsBrokenPipe", "%i", true, SIGPIPE},
    {"ResponseFileOfOutputsTerminated", "%o", true, SIGTERM},
};

INSTANTIATE_TEST_SUITE_P(Made, SignalWhileMakingTempFile,
                         ::testing::ValuesIn(kMadeFiles), zor_test::case_name);

} // namespace
