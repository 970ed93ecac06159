// Tests of pipelines of child processes.
#include "support/pex.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/pex-unix.h"
#include "support/tempfile.h"
#include "tests/support/files.h"
#include "tests/support/process.h"

namespace {

// A null-terminated argument vector that owns its texts.
struct args {
  std::vector<std::string> texts;
  std::vector<char *> pointers;
  args(std::initializer_list<const char *> list)
      : texts(list.begin(), list.end()) {
    for (std::string &t : texts)
      pointers.push_back(t.data());
    pointers.push_back(nullptr);
  }
  char *const *get() { return pointers.data(); }
};

args shell(const char *script) { return args{"sh", "-c", script}; }

using zor_test::read_file;

bool exists(const std::string &path) { return zor_test::file_exists(path); }

bool fd_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

class Pex : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    // Temporary files of the pipeline go into the test's directory.
    setenv("TMPDIR", dir_.c_str(), 1);
    std::free(temp_dir_cached);
    temp_dir_cached = nullptr;
    // Hangs turn into failures rather than a stuck test run.
    alarm(30);
  }
  void TearDown() override {
    alarm(0);
    std::free(temp_dir_cached);
    temp_dir_cached = nullptr;
  }
  std::string path(const char *name) const { return dir_ + "/" + name; }

  // Starts one stage and expects success.
  void start(pex_object *px, int flags, const char *program, args &argv,
             const char *out = nullptr, const char *err = nullptr) {
    int errnum = -1;
    const char *msg =
        pex_start_stage(px, flags, program, argv.get(), out, err, &errnum);
    ASSERT_EQ(msg, nullptr) << msg << ": " << std::strerror(errnum);
  }

  // Runs first | second (both along PATH) through pipes; returns the
  // output and the two statuses.
  std::string run_piped(args &first, args &second, int status[2]) {
    pex_object *px = pex_init(PEX_PIPES, "zor", nullptr);
    std::string out = path("out");
    start(px, PEX_USE_PATH, first.texts[0].c_str(), first);
    start(px, PEX_FINAL_STAGE | PEX_USE_PATH, second.texts[0].c_str(), second,
          out.c_str());
    EXPECT_EQ(pex_get_status(px, 2, status), 1);
    pex_destroy(px);
    return read_file(out);
  }

  // Starts a stage (argv[0] along PATH) that must be refused with message
  // and expect_errnum.
  void refuse(pex_object *px, int flags, args &argv, const char *out,
              const char *err, const char *message, int expect_errnum) {
    int errnum = -1;
    EXPECT_STREQ(pex_start_stage(px, flags | PEX_USE_PATH,
                                 argv.texts[0].c_str(), argv.get(), out, err,
                                 &errnum),
                 message);
    EXPECT_EQ(errnum, expect_errnum);
  }

  // Destroys the pipeline and checks that it closed none of the descriptors
  // opened just before, which reuse the numbers freed earlier: a descriptor
  // closed twice would take one of them along.
  static void destroy_sparing_new_descriptors(pex_object *px) {
    int probes[2] = {open("/dev/null", O_RDONLY), open("/dev/null", O_RDONLY)};
    pex_destroy(px);
    for (int probe : probes) {
      EXPECT_TRUE(fd_open(probe)) << probe;
      close(probe);
    }
  }
  zor_test::scratch_dir scratch_;
  const std::string &dir_ = scratch_.dir();
};

TEST_F(Pex, OneStageStatusAndOutputFile) {
  pex_object *px = pex_init(0, "zor", nullptr);
  args a = shell("echo hello; exit 3");
  std::string out = path("out");
  start(px, PEX_FINAL_STAGE, "/bin/sh", a, out.c_str());
  int status = -1;
  ASSERT_EQ(pex_get_status(px, 1, &status), 1);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(read_file(out), "hello\n");
  pex_destroy(px);
}

TEST_F(Pex, StatusBeyondChildrenIsZero) {
  pex_object *px = pex_init(0, "zor", nullptr);
  args a = shell("exit 2");
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", a);
  int status[3] = {-1, -1, -1};
  ASSERT_EQ(pex_get_status(px, 3, status), 1);
  EXPECT_EQ(status[0], 2 << 8);
  EXPECT_EQ(status[1], 0);
  EXPECT_EQ(status[2], 0);
  pex_destroy(px);
}

TEST_F(Pex, PipesJoinStages) {
  args first = shell("echo one; echo two");
  args second{"tr", "a-z", "A-Z"};
  int status[2];
  EXPECT_EQ(run_piped(first, second, status), "ONE\nTWO\n");
  EXPECT_EQ(status[0], 0);
  EXPECT_EQ(status[1], 0);
}

// The writer must not hold the read end of its own output pipe: when the
// reader is gone, an endless writer then dies of SIGPIPE instead of
// blocking for ever.
TEST_F(Pex, WriterDoesNotHoldReadEnd) {
  args first{"yes"};
  args second{"head", "-n", "1"};
  int status[2];
  EXPECT_EQ(run_piped(first, second, status), "y\n");
  ASSERT_TRUE(WIFSIGNALED(status[0]));
  EXPECT_EQ(WTERMSIG(status[0]), SIGPIPE);
}

// Without pipes the next stage starts only after the previous one ended, and
// reads its temporary file, which pex_destroy removes unless kept.
TEST_F(Pex, TemporaryFilesJoinStages) {
  for (int keep : {0, int{PEX_KEEP_TEMPS}}) {
    pex_object *px = pex_init(keep, "zor", nullptr);
    args first = shell("sleep 0.2; echo late");
    args second = shell("cat; exit 4");
    std::string out = path("out");
    start(px, PEX_USE_PATH, "sh", first);
    ASSERT_NE(px->next_stage_file, nullptr);
    std::string temp = px->next_stage_file;
    EXPECT_EQ(temp.substr(0, dir_.size() + 3), dir_ + "/cc");
    start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", second, out.c_str());
    // The first stage was reaped early; the second must be waited for now.
    int status[2] = {-1, -1};
    ASSERT_EQ(pex_get_status(px, 2, status), 1);
    EXPECT_EQ(read_file(out), "late\n");
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[1], 4 << 8);
    EXPECT_TRUE(exists(temp));
    pex_destroy(px);
    EXPECT_EQ(exists(temp), keep != 0) << temp;
    std::remove(temp.c_str());
  }
}

// A temp base names the intermediate files: with a suffix directly, without
// one through a unique pattern.
TEST_F(Pex, TempBaseNamesIntermediateFiles) {
  std::string base = path("base");
  pex_object *px = pex_init(PEX_KEEP_TEMPS, "zor", base.c_str());
  args first = shell("echo a");
  args second = shell("cat; echo b");
  args third = shell("cat; echo c");
  start(px, PEX_USE_PATH | PEX_NAME_IS_SUFFIX, "sh", first, ".i");
  start(px, PEX_USE_PATH, "sh", second);
  std::string unique = px->next_stage_file;
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH | PEX_NAME_IS_SUFFIX, "sh", third,
        ".s");
  int status[3];
  ASSERT_EQ(pex_get_status(px, 3, status), 1);
  pex_destroy(px);
  EXPECT_EQ(read_file(base + ".i"), "a\n");
  EXPECT_EQ(unique.size(), base.size() + 6);
  EXPECT_EQ(unique.substr(0, base.size()), base);
  EXPECT_EQ(read_file(unique), "a\nb\n");
  EXPECT_EQ(read_file(base + ".s"), "a\nb\nc\n");
}

TEST_F(Pex, TempNameRules) {
  std::string base = path("b");
  std::string xbase = path("bXXXXXX");
  const char *name = "given";
  EXPECT_EQ(pex_temp_name(base.c_str(), 0, name), name);

  const char *suffixed = pex_temp_name(base.c_str(), PEX_NAME_IS_SUFFIX, ".o");
  EXPECT_EQ(std::string(suffixed), base + ".o");
  EXPECT_FALSE(exists(suffixed)); // a suffixed name creates no file
  std::free(const_cast<char *>(suffixed));

  for (const std::string &b : {base, xbase}) {
    const char *made = pex_temp_name(b.c_str(), 0, nullptr);
    ASSERT_NE(made, nullptr);
    std::string m = made;
    EXPECT_EQ(m.size(), base.size() + 6);
    EXPECT_NE(m.substr(base.size()), "XXXXXX");
    EXPECT_TRUE(exists(m));
    std::free(const_cast<char *>(made));
  }
  EXPECT_EQ(pex_temp_name("/nonexistent-zor/b", 0, nullptr), nullptr);
}

TEST_F(Pex, StageAfterFinalStageFails) {
  pex_object *px = pex_init(PEX_PIPES, "zor", nullptr);
  args a{"true"};
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "true", a);
  refuse(px, PEX_FINAL_STAGE, a, nullptr, nullptr, "pipeline already complete",
         0);
  pex_destroy(px);
}

struct exec_fail_case {
  int flags;
  const char *call;
};

// A program that cannot be executed still starts: its child writes the
// report line on its standard error and exits with 255.
TEST_F(Pex, ExecFailureReportedByChild) {
  const exec_fail_case cases[] = {{0, "execv"}, {PEX_USE_PATH, "execvp"}};
  for (const exec_fail_case &c : cases) {
    pex_object *px = pex_init(0, "zor-pipe", nullptr);
    args a{"whatever"};
    std::string err = path("err");
    start(px, PEX_FINAL_STAGE | c.flags, "/nonexistent-zor/prog", a, nullptr,
          err.c_str());
    int status;
    ASSERT_EQ(pex_get_status(px, 1, &status), 1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(read_file(err),
              std::string("zor-pipe: error trying to exec '/nonexistent-zor/"
                          "prog': ") +
                  c.call + ": No such file or directory\n");
    pex_destroy(px);
  }
}

TEST_F(Pex, ErrorDestinations) {
  // Joined to the output.
  pex_object *px = pex_init(0, "zor", nullptr);
  args a = shell("echo out; echo err >&2");
  std::string out = path("out");
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH | PEX_ERR_TO_OUT, "sh", a,
        out.c_str());
  int status;
  ASSERT_EQ(pex_get_status(px, 1, &status), 1);
  EXPECT_EQ(read_file(out), "out\nerr\n");
  pex_destroy(px);

  // A separate error file.
  px = pex_init(0, "zor", nullptr);
  std::string err = path("err");
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", a, out.c_str(), err.c_str());
  ASSERT_EQ(pex_get_status(px, 1, &status), 1);
  EXPECT_EQ(read_file(out), "out\n");
  EXPECT_EQ(read_file(err), "err\n");
  pex_destroy(px);

  // A pipe that the caller reads.
  px = pex_init(0, "zor", nullptr);
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH | PEX_STDERR_TO_PIPE, "sh", a,
        out.c_str());
  FILE *errs = pex_read_stderr(px, 0);
  ASSERT_NE(errs, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, errs), nullptr);
  EXPECT_STREQ(line, "err\n");
  EXPECT_EQ(pex_read_stderr(px, 0), nullptr); // handed out once
  pex_destroy(px);
}

TEST_F(Pex, StderrPipeMisuse) {
  pex_object *px = pex_init(PEX_PIPES, "zor", nullptr);
  args a{"true"};
  std::string err = path("err");
  refuse(px, PEX_STDERR_TO_PIPE, a, nullptr, err.c_str(),
         "both ERRNAME and PEX_STDERR_TO_PIPE specified.", 0);
  pex_destroy(px);

  px = pex_init(PEX_PIPES, "zor", nullptr);
  start(px, PEX_USE_PATH | PEX_STDERR_TO_PIPE, "true", a);
  refuse(px, PEX_FINAL_STAGE, a, nullptr, nullptr,
         "PEX_STDERR_TO_PIPE used in the middle of pipeline", 0);
  pex_destroy(px);
}

struct open_fail_case {
  const char *out;
  const char *err;
  const char *message;
};

// After a failed start every descriptor is closed exactly once: a file
// opened afterwards reuses a freed number and must survive pex_destroy.
TEST_F(Pex, FailedStartClosesEachDescriptorOnce) {
  std::string ok = path("ok");
  const open_fail_case cases[] = {
      {"/nonexistent-zor/out", nullptr, "open temporary output file"},
      {ok.c_str(), "/nonexistent-zor/err", "open error file"},
  };
  for (const open_fail_case &c : cases) {
    pex_object *px = pex_init(PEX_PIPES, "zor", nullptr);
    args first = shell("echo x");
    args second{"cat"};
    start(px, PEX_USE_PATH, "sh", first);
    refuse(px, PEX_FINAL_STAGE, second, c.out, c.err, c.message, ENOENT);
    destroy_sparing_new_descriptors(px);
  }
}

// A stage whose own pipe cannot be made has already taken the previous
// stage's read end; it closes it, and pex_destroy must not close it again.
TEST_F(Pex, FailedPipeClosesInputOnce) {
  pex_object *px = pex_init(PEX_PIPES, "zor", nullptr);
  args first = shell("echo x");
  args second{"cat"};
  start(px, PEX_USE_PATH, "sh", first);

  // Room for one more descriptor only, so that pipe() fails.
  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int lowest = dup(0);
  ASSERT_GE(lowest, 0);
  close(lowest);
  struct rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest) + 1;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  int errnum = -1;
  const char *msg = pex_start_stage(px, PEX_USE_PATH, "cat", second.get(),
                                    nullptr, nullptr, &errnum);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_STREQ(msg, "pipe");
  EXPECT_EQ(errnum, EMFILE);
  destroy_sparing_new_descriptors(px);
}

std::vector<unsigned> sleeps;
unsigned record_sleep(unsigned seconds) {
  sleeps.push_back(seconds);
  return 0;
}

TEST_F(Pex, VforkRetries) {
  pex_posix_sleep = record_sleep;
  // One failure: the start succeeds after a one-second pause.
  sleeps.clear();
  pex_posix_failing_vforks = 1;
  pex_object *px = pex_init(0, "zor", nullptr);
  args a = shell("exit 5");
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", a);
  int status;
  ASSERT_EQ(pex_get_status(px, 1, &status), 1);
  EXPECT_EQ(status, 5 << 8);
  EXPECT_EQ(sleeps, std::vector<unsigned>({1}));
  pex_destroy(px);

  // Four failures: sleeps of 1, 2, 4 and 8 seconds, then "vfork"; the
  // stage's descriptors are closed once and nothing is recorded.
  sleeps.clear();
  pex_posix_failing_vforks = 4;
  px = pex_init(0, "zor", nullptr);
  std::string out = path("out");
  refuse(px, PEX_FINAL_STAGE, a, out.c_str(), nullptr, "vfork", EAGAIN);
  EXPECT_EQ(sleeps, std::vector<unsigned>({1, 2, 4, 8}));
  EXPECT_EQ(px->child_count, 0);
  destroy_sparing_new_descriptors(px);
  pex_posix_sleep = sleep;
}

TEST_F(Pex, DestroyTerminatesChildrenNeverWaitedFor) {
  pex_object *px = pex_init(PEX_PIPES, "zor", nullptr);
  args first{"sleep", "100"};
  args second{"sleep", "100"};
  start(px, PEX_USE_PATH, "sleep", first);
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sleep", second);
  pid_t ids[2] = {px->child_ids[0], px->child_ids[1]};
  auto begin = std::chrono::steady_clock::now();
  pex_destroy(px);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  // Reaped, not left as zombies.
  for (pid_t id : ids)
    EXPECT_EQ(waitpid(id, nullptr, WNOHANG), -1);
}

// A child started after the statuses were gathered is still waited for.
TEST_F(Pex, LaterChildrenAreReapedToo) {
  pex_object *px = pex_init(0, "zor", nullptr);
  args a = shell("exit 1");
  args b = shell("sleep 0.1; exit 6");
  start(px, PEX_USE_PATH, "sh", a);
  int status[2] = {-1, -1};
  ASSERT_EQ(pex_get_status(px, 2, status), 1);
  EXPECT_EQ(status[0], 1 << 8);
  EXPECT_EQ(status[1], 0);
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", b);
  ASSERT_EQ(pex_get_status(px, 2, status), 1);
  EXPECT_EQ(status[1], 6 << 8);
  pex_destroy(px);
}

TEST_F(Pex, ChildTimes) {
  pex_object *px = pex_init(0, "zor", nullptr);
  args a{"true"};
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "true", a);
  pex_child_time t;
  EXPECT_EQ(pex_child_times(px, 1, &t), 0); // not kept
  pex_destroy(px);

  px = pex_init(PEX_KEEP_TIMES, "zor", nullptr);
  args busy = shell("i=0; while [ $i -lt 200000 ]; do i=$((i+1)); done");
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", busy);
  pex_child_time times[2];
  std::memset(times, 0xff, sizeof times);
  ASSERT_EQ(pex_child_times(px, 2, times), 1);
  EXPECT_GT(times[0].user_sec * 1000000 + times[0].user_usec, 0);
  EXPECT_GE(times[0].sys_sec, 0);
  EXPECT_GE(times[0].sys_usec, 0);
  EXPECT_LT(times[0].user_usec, 1000000);
  EXPECT_EQ(times[1].user_sec, 0);
  EXPECT_EQ(times[1].user_usec, 0);
  EXPECT_EQ(times[1].sys_sec, 0);
  EXPECT_EQ(times[1].sys_usec, 0);
  pex_destroy(px);
}

TEST_F(Pex, WaitWithoutTimeSlot) {
  pex_object *px = pex_init(0, "zor", nullptr);
  args a = shell("exit 9");
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", a);
  int status = -1;
  const char *msg = nullptr;
  int errnum = 0;
  ASSERT_EQ(pex_posix_wait_child(px, px->child_ids[0], &status, nullptr, 0,
                                 &msg, &errnum),
            0);
  EXPECT_EQ(status, 9 << 8);
  // Waiting again fails with the wait's error.
  EXPECT_EQ(pex_posix_wait_child(px, px->child_ids[0], &status, nullptr, 0,
                                 &msg, &errnum),
            -1);
  EXPECT_STREQ(msg, "wait");
  EXPECT_EQ(errnum, ECHILD);
  px->waited_count = px->child_count;
  pex_destroy(px);
}

// What a signalled program does before it dies: its running children get
// the signal and are reaped; one that ignores it is killed after the grace.
TEST_F(Pex, RunningChildrenAreStoppedAndReaped) {
  pex_object *px = pex_init(PEX_PIPES, "zor", nullptr);
  args ending = shell("exec sleep 30");
  args ignoring = shell("trap '' TERM; exec sleep 30");
  start(px, PEX_USE_PATH, "sh", ending);
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", ignoring);
  ASSERT_EQ(px->child_count, 2);
  // Time for the shell to ignore the signal before it execs.
  usleep(300000);
  auto begin = std::chrono::steady_clock::now();
  pex_stop_running_children(SIGTERM, 300, nullptr);
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - begin)
                  .count();
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 10000);
  for (int i = 0; i < 2; i++) {
    errno = 0;
    EXPECT_EQ(kill(px->child_ids[i], 0), -1) << i;
    EXPECT_EQ(errno, ESRCH) << i;
  }
  // Nothing is left to stop.
  begin = std::chrono::steady_clock::now();
  pex_stop_running_children(SIGTERM, 300, nullptr);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - begin)
                .count(),
            250);
  px->waited_count = px->child_count;
  pex_destroy(px);
}

std::vector<std::string> *cut_short_outputs;
void note_cut_short(const char *output) {
  cut_short_outputs->push_back(output);
}

// What a signalled program learns of its children's outputs: a child that
// had exited with status 0 before the stop keeps its output; one that had
// failed or died of a signal, or was still running (however it ends after
// the signal, even well), was cut short, and its recorded output is handed
// on.  A child that its pipeline has reaped is the pipeline's business, and
// a stage without a recorded output (or with a name too long to open)
// hands on nothing.
TEST_F(Pex, CutShortChildrenHandOnTheirOutputs) {
  enum state { running, ended, reaped };
  struct child_case {
    std::string output; // "" records none
    std::string script;
    state before_stop;
  };
  std::string ready = path("ready");
  const std::vector<child_case> cases = {
      {"exited-well", "exit 0", ended},
      {"exited-badly", "exit 3", ended},
      {"died", "kill -KILL $$", ended},
      {"running", "exec sleep 30", running},
      {"ending-well-after",
       "trap 'kill $!; exit 0' TERM; sleep 30 >/dev/null 2>&1 & : >" + ready +
           "; wait",
       running},
      {"reaped-after-dying", "kill -KILL $$", reaped},
      {"", "exec sleep 30", running},
      {std::string(PATH_MAX, 'o'), "exec sleep 30", running},
  };
  std::vector<pex_object *> pipelines;
  for (const child_case &c : cases) {
    pex_object *px = pex_init(0, "zor", nullptr);
    pipelines.push_back(px);
    if (!c.output.empty())
      pex_set_stage_output(px, c.output.c_str());
    args a = shell(c.script.c_str());
    start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", a);
    ASSERT_EQ(px->child_count, 1);
    siginfo_t info;
    if (c.before_stop == ended)
      ASSERT_EQ(waitid(P_PID, static_cast<id_t>(px->child_ids[0]), &info,
                       WEXITED | WNOWAIT),
                0);
    int status;
    if (c.before_stop == reaped)
      ASSERT_EQ(pex_get_status(px, 1, &status), 1);
  }
  // The output recorded for a stage holds for that stage alone.
  pex_object *piped = pex_init(PEX_PIPES, "zor", nullptr);
  pipelines.push_back(piped);
  args sleeper = shell("exec sleep 30");
  pex_set_stage_output(piped, "piped-first");
  start(piped, PEX_USE_PATH, "sh", sleeper);
  start(piped, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", sleeper);
  // The child that ends well after the signal has set its trap.
  ASSERT_TRUE(zor_test::wait_until([&] { return exists(ready); }, 20000));

  std::vector<std::string> outputs;
  cut_short_outputs = &outputs;
  pex_stop_running_children(SIGTERM, 20000, note_cut_short);
  std::sort(outputs.begin(), outputs.end());
  EXPECT_EQ(outputs, (std::vector<std::string>{"died", "ending-well-after",
                                               "exited-badly", "piped-first",
                                               "running"}));
  for (pex_object *px : pipelines) {
    for (int i = 0; i < px->child_count; i++) {
      errno = 0;
      EXPECT_EQ(kill(px->child_ids[i], 0), -1);
      EXPECT_EQ(errno, ESRCH);
    }
    px->waited_count = px->child_count;
    pex_destroy(px);
  }
}

TEST_F(Pex, EnvironmentForTheChildOnly) {
  pex_object *px = pex_init(0, "zor", nullptr);
  args a = shell("echo \"[$ZOR_PEX_VALUE]\"");
  char entry[] = "ZOR_PEX_VALUE=child";
  char *env[] = {entry, nullptr};
  std::string out = path("out");
  char **before = environ;
  int errnum;
  ASSERT_EQ(pex_start_stage_env(px, PEX_FINAL_STAGE, "/bin/sh", a.get(), env,
                                out.c_str(), nullptr, &errnum),
            nullptr);
  EXPECT_EQ(environ, before);
  EXPECT_EQ(std::getenv("ZOR_PEX_VALUE"), nullptr);
  int status;
  ASSERT_EQ(pex_get_status(px, 1, &status), 1);
  EXPECT_EQ(read_file(out), "[child]\n");
  pex_destroy(px);
}

TEST_F(Pex, InputFileFeedsFirstStage) {
  std::string base = path("in");
  pex_object *px = pex_init(0, "zor", base.c_str());
  FILE *in = pex_open_input_file(px, PEX_NAME_IS_SUFFIX, ".txt");
  ASSERT_NE(in, nullptr);
  std::fputs("from caller\n", in);
  errno = 0;
  EXPECT_EQ(pex_open_input_file(px, 0, nullptr), nullptr); // input chosen
  EXPECT_EQ(errno, EINVAL);
  args a{"cat"};
  std::string out = path("out");
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "cat", a, out.c_str());
  int status;
  ASSERT_EQ(pex_get_status(px, 1, &status), 1);
  EXPECT_EQ(read_file(out), "from caller\n");
  pex_destroy(px);
}

TEST_F(Pex, InputPipeFeedsFirstStage) {
  pex_object *plain = pex_init(0, "zor", nullptr);
  errno = 0;
  EXPECT_EQ(pex_open_input_pipe(plain, 0), nullptr); // needs PEX_PIPES
  EXPECT_EQ(errno, EINVAL);
  pex_destroy(plain);

  pex_object *px = pex_init(PEX_PIPES, "zor", nullptr);
  FILE *in = pex_open_input_pipe(px, 0);
  ASSERT_NE(in, nullptr);
  args a{"cat"};
  start(px, PEX_USE_PATH, "cat", a);
  std::fputs("through pipes\n", in);
  std::fclose(in);
  FILE *out = pex_read_stdout(px, 0);
  ASSERT_NE(out, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line, "through pipes\n");
  int status;
  ASSERT_EQ(pex_get_status(px, 1, &status), 1);
  EXPECT_EQ(status, 0);
  pex_destroy(px);
}

int clean_ups = 0;
void count_clean_up(pex_object *) { ++clean_ups; }

// A pipeline runs on the operation table it was made with.
TEST_F(Pex, OwnOperationTable) {
  pex_ops ops = pex_posix_ops;
  ops.clean_up = count_clean_up;
  clean_ups = 0;
  pex_object *px = pex_new_object(0, "zor", nullptr, &ops);
  EXPECT_EQ(px->ops, &ops);
  EXPECT_EQ(px->next_stage_fd, 0);
  EXPECT_EQ(px->stderr_pipe_fd, -1);
  args a{"true"};
  start(px, PEX_FINAL_STAGE | PEX_USE_PATH, "true", a);
  pex_destroy(px);
  EXPECT_EQ(clean_ups, 1);
}

TEST_F(Pex, ReadStdoutFromTemporaryFile) {
  pex_object *px = pex_init(0, "zor", nullptr);
  args a = shell("sleep 0.1; echo done");
  start(px, PEX_USE_PATH, "sh", a);
  FILE *out = pex_read_stdout(px, 1);
  ASSERT_NE(out, nullptr);
  char line[64] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  EXPECT_STREQ(line, "done\n");
  pex_destroy(px);
}

// The descriptors open in this process (below 1024).
std::set<int> open_fds() {
  std::set<int> fds;
  for (int fd = 0; fd < 1024; ++fd)
    if (fd_open(fd))
      fds.insert(fd);
  return fds;
}

// Runs body in a process of its own, so that it may close the standard
// descriptors or install signal handlers without touching the test run.
// body returns null for success or the text of what went wrong; the result
// is that text ("" for success), or what ended the process when it did not
// end by itself within the time limit.
class PexIsolated : public Pex {
protected:
  template <typename Body>
  std::string isolated(Body body, int limit_seconds = 10) {
    std::string complaint = path("complaint");
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      alarm(0);
      const char *failure = body();
      if (failure != nullptr) {
        int fd = open(complaint.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0 && write(fd, failure, std::strlen(failure)) < 0)
          _exit(3);
        _exit(1);
      }
      _exit(0);
    }
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(limit_seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return "hung";
      }
      usleep(10000);
    }
    if (WIFSIGNALED(status))
      return std::string("killed by ") + strsignal(WTERMSIG(status));
    if (WEXITSTATUS(status) == 0)
      return "";
    return read_file(complaint);
  }
};

struct closed_std_case {
  const char *name;
  int pex_flags;
  std::vector<int> closed; // standard descriptors the caller has closed
  bool error_file;
};

const closed_std_case closed_std_cases[] = {
    {"PipesWithoutStdin", PEX_PIPES, {0}, false},
    {"PipesWithoutAnyStandardDescriptor", PEX_PIPES, {0, 1, 2}, true},
    {"FilesWithoutStdin", 0, {0}, false},
    {"FilesWithoutAnyStandardDescriptor", 0, {0, 1, 2}, true},
};

void PrintTo(const closed_std_case &c, std::ostream *os) { *os << c.name; }

class PexClosedStd : public PexIsolated,
                     public ::testing::WithParamInterface<closed_std_case> {};

// seq 100000 | head -n1 with some of the caller's standard descriptors
// closed.  The pipes, files and error file that the pipeline opens then get
// the lowest numbers; they must not be taken for the caller's descriptors:
// a pipe read end kept open in the parent leaves seq blocked on a full pipe
// for ever, and any descriptor the parent keeps is a leak.
TEST_P(PexClosedStd, PipelineRunsAndLeavesNothingOpen) {
  const closed_std_case &c = GetParam();
  std::string out = path("out");
  std::string err = path("err");
  std::string failure = isolated([&]() -> const char * {
    for (int fd : c.closed)
      close(fd);
    std::set<int> before = open_fds();
    pex_object *px = pex_init(c.pex_flags, "zor", nullptr);
    args first{"seq", "100000"};
    args second{"head", "-n1"};
    int errnum;
    if (pex_start_stage(px, PEX_USE_PATH, "seq", first.get(), nullptr, nullptr,
                        &errnum) != nullptr ||
        pex_start_stage(px, PEX_FINAL_STAGE | PEX_USE_PATH, "head",
                        second.get(), out.c_str(),
                        c.error_file ? err.c_str() : nullptr,
                        &errnum) != nullptr)
      return "a stage did not start";
    int status[2];
    if (pex_get_status(px, 2, status) != 1)
      return "statuses not gathered";
    pex_destroy(px);
    if (status[1] != 0)
      return "head failed";
    if (open_fds() != before)
      return "the pipeline left a descriptor open";
    return nullptr;
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_file(out), "1\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PexClosedStd, ::testing::ValuesIn(closed_std_cases),
    [](const ::testing::TestParamInfo<closed_std_case> &info) {
      return std::string(info.param.name);
    });

void ignore_signal_number(int) {}

// A signal caught during a wait, by a handler installed without SA_RESTART,
// interrupts the wait but not the child: the wait is made again, and the
// child is reaped, not reported as done with status 0 and left a zombie.
TEST_F(PexIsolated, InterruptedWaitsAreMadeAgain) {
  std::string failure = isolated([]() -> const char * {
    struct sigaction action = {};
    action.sa_handler = ignore_signal_number;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, nullptr);
    struct itimerval soon = {};
    soon.it_value.tv_usec = 50000;

    // Statuses gathered with times (wait4).
    pex_object *px = pex_init(PEX_KEEP_TIMES, "zor", nullptr);
    args a = shell("sleep 0.3; exit 3");
    int errnum;
    if (pex_start_stage(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", a.get(),
                        nullptr, nullptr, &errnum) != nullptr)
      return "first stage did not start";
    setitimer(ITIMER_REAL, &soon, nullptr);
    int status = -1;
    if (pex_get_status(px, 1, &status) != 1)
      return "pex_get_status failed on an interrupted wait";
    if (status != 3 << 8)
      return "wrong status after an interrupted wait";
    pex_destroy(px);

    // A child reaped by pex_destroy (waitpid), which ignores the SIGTERM
    // sent first.
    px = pex_init(0, "zor", nullptr);
    args b = shell("trap '' TERM; sleep 0.3");
    if (pex_start_stage(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", b.get(),
                        nullptr, nullptr, &errnum) != nullptr)
      return "second stage did not start";
    pid_t id = px->child_ids[0];
    setitimer(ITIMER_REAL, &soon, nullptr);
    pex_destroy(px);
    if (waitpid(id, nullptr, 0) != -1 || errno != ECHILD)
      return "pex_destroy left its child unreaped";
    return nullptr;
  });
  EXPECT_EQ(failure, "");
}

const char *complaint_file;
bool failed_output_handed_on;
void note_failed_output(const char *) { failed_output_handed_on = true; }

// Ends the process the way a signalled driver does, after the look at its
// children; the complaint file says when the output was not handed on.
void stop_and_die(int) {
  pex_stop_running_children(SIGTERM, 1000, note_failed_output);
  if (failed_output_handed_on)
    _exit(0);
  static const char complaint[] = "the failed child's output was not handed on";
  int fd = open(complaint_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0 && write(fd, complaint, sizeof complaint - 1) < 0)
    _exit(3);
  _exit(1);
}

// A signal that comes as a child ends (here the SIGCHLD of its end; a
// signal sent to a whole process group reaches a parent and its child
// together) finds the child either not reaped yet, with its failure still
// to be read, or reaped and forgotten; never reaped by the pipeline's wait
// but still listed as running, when nobody could tell its failure any more.
TEST_F(PexIsolated, SignalAtTheEndOfAChildFindsItsFailure) {
  std::string complaint = path("complaint");
  complaint_file = complaint.c_str();
  std::string failure = isolated([]() -> const char * {
    failed_output_handed_on = false;
    struct sigaction action = {};
    action.sa_handler = stop_and_die;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCHLD, &action, nullptr);
    pex_object *px = pex_init(0, "zor", nullptr);
    pex_set_stage_output(px, "failed");
    // The pause lets the pipeline start waiting before the child ends.
    args a = shell("sleep 0.2; exit 3");
    int errnum;
    if (pex_start_stage(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh", a.get(),
                        nullptr, nullptr, &errnum) != nullptr)
      return "the stage did not start";
    int status;
    pex_get_status(px, 1, &status);
    return "the signal's handler never ran";
  });
  EXPECT_EQ(failure, "");
}

// When a close in the parent fails after the child has started, the child
// is running: its id comes back with the "close" report.
TEST_F(PexIsolated, BackEndReturnsChildWhoseCloseFailed) {
  std::string report = path("report");
  std::string failure = isolated([&]() -> const char * {
    // The child's report on its standard error goes to a file.
    int saved = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(saved, 2);
    close(saved);
    int out = open("/dev/null", O_WRONLY);
    // A number that is not open: the child's dup2 and the parent's close of
    // it both fail.
    int bad = dup(out);
    close(bad);
    pex_object *px = pex_init(0, "zor", nullptr);
    args a{"true"};
    const char *msg = nullptr;
    int errnum = 0;
    pid_t pid = pex_posix_start_child(px, 0, "/bin/true", a.get(), nullptr, 0,
                                      out, bad, -1, &msg, &errnum);
    pex_destroy(px);
    if (pid <= 0)
      return "no child id after a failed close";
    if (msg == nullptr || std::strcmp(msg, "close") != 0 || errnum != EBADF)
      return "the failed close was not reported";
    int status;
    if (waitpid(pid, &status, 0) != pid)
      return "the child could not be waited for";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 255)
      return "the child did not exit with 255";
    return nullptr;
  });
  EXPECT_EQ(failure, "");
  EXPECT_EQ(read_file(report).rfind("zor: error trying to exec '/bin/true': "
                                    "dup2: ",
                                    0),
            0u)
      << read_file(report);
}

pid_t start_then_fail_close(pex_object *obj, int flags, const char *program,
                            char *const *argv, char *const *env, int in,
                            int out, int err, int to_close, const char **errmsg,
                            int *errnum) {
  pid_t pid = pex_posix_start_child(obj, flags, program, argv, env, in, out,
                                    err, to_close, errmsg, errnum);
  if (pid >= 0) {
    *errmsg = "close";
    *errnum = EIO;
  }
  return pid;
}

// The pipeline reports the failed close and keeps the child, so that
// pex_get_status and pex_destroy wait for it.
TEST_F(Pex, PipelineKeepsChildWhoseCloseFailed) {
  pex_ops ops = pex_posix_ops;
  ops.start_child = start_then_fail_close;
  pex_object *px = pex_new_object(0, "zor", nullptr, &ops);
  args a = shell("exit 7");
  int errnum = 0;
  EXPECT_STREQ(pex_start_stage(px, PEX_FINAL_STAGE | PEX_USE_PATH, "sh",
                               a.get(), nullptr, nullptr, &errnum),
               "close");
  EXPECT_EQ(errnum, EIO);
  ASSERT_EQ(px->child_count, 1);
  pid_t id = px->child_ids[0];
  int status = -1;
  ASSERT_EQ(pex_get_status(px, 1, &status), 1);
  EXPECT_EQ(status, 7 << 8);
  pex_destroy(px);
  EXPECT_EQ(waitpid(id, nullptr, WNOHANG), -1);
}

// The bit of SIG in a signal mask of /proc/PID/status.
std::uint64_t signal_bit(int sig) { return std::uint64_t{1} << (sig - 1); }

// The signal mask FIELD ("SigBlk", "SigIgn", "SigCgt") of a /proc status
// text; all bits set when the field is missing, so that no expectation of a
// clear bit holds by accident.
std::uint64_t status_mask(const std::string &status, const std::string &field) {
  std::size_t at = status.find("\n" + field + ":\t");
  if (at == std::string::npos)
    return ~std::uint64_t{0};
  return std::strtoull(status.c_str() + at + field.size() + 3, nullptr, 16);
}

// The /proc status text of a sleeping child of PARENT, "" when it has none.
std::string sleeping_child_status(pid_t parent) {
  std::error_code ec;
  std::string ppid = "\nPPid:\t" + std::to_string(parent) + "\n";
  for (const auto &entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::string status = read_file("/proc/" + name + "/status");
    if (status.find(ppid) != std::string::npos &&
        status.find("\nState:\tS") != std::string::npos)
      return status;
  }
  return "";
}

void handle_nothing(int) {}

// Until it execs, the child of vfork runs on its parent's memory, where a
// signal sent to the whole process group (a terminal's Ctrl-C) would run the
// parent's handler on the parent's data.  So in the child, up to its exec,
// no signal has the parent's handler: each handled one has its default
// action, an ignored one stays ignored (as a program run under nohup
// expects), and the parent's mask holds again.  The child is looked at here
// while it hangs writing its exec-failure report into a full pipe, with
// the state that it would have exec'd with.
TEST_F(Pex, ChildBeforeExecHasNoHandlerOfTheParent) {
  int report[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
  // Filled to the last byte, so that the child's first write blocks.
  ASSERT_EQ(fcntl(report[1], F_SETFL, O_NONBLOCK), 0);
  char block[4096] = {};
  while (write(report[1], block, sizeof block) > 0) {
  }
  while (write(report[1], block, 1) > 0) {
  }
  ASSERT_EQ(errno, EAGAIN);
  ASSERT_EQ(fcntl(report[1], F_SETFL, 0), 0);
  std::uint64_t own_mask =
      status_mask(read_file("/proc/self/status"), "SigBlk");
  const int handled[] = {SIGINT, SIGTERM, SIGUSR1, SIGCHLD};
  const int ignored[] = {SIGHUP, SIGUSR2};

  std::fflush(nullptr);
  pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    alarm(0);
    close(report[0]);
    struct sigaction action = {};
    action.sa_handler = handle_nothing;
    sigemptyset(&action.sa_mask);
    for (int sig : handled)
      sigaction(sig, &action, nullptr);
    for (int sig : ignored)
      signal(sig, SIG_IGN);
    sigset_t urgent;
    sigemptyset(&urgent);
    sigaddset(&urgent, SIGURG);
    sigprocmask(SIG_BLOCK, &urgent, nullptr);
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pex_object *px = pex_init(0, "zor", nullptr);
    args a{"zor-no-such-program"};
    const char *msg = nullptr;
    int errnum = 0;
    pid_t child = pex_posix_start_child(
        px, 0, "/zor-no-such-dir/zor-no-such-program", a.get(), nullptr, 0, out,
        report[1], -1, &msg, &errnum);
    int status = 0;
    bool failed_exec = child > 0 && waitpid(child, &status, 0) == child &&
                       WIFEXITED(status) && WEXITSTATUS(status) == 255;
    _exit(failed_exec ? 0 : 1);
  }
  close(report[1]);
  std::string child_status;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (child_status.empty() && std::chrono::steady_clock::now() < deadline) {
    child_status = sleeping_child_status(parent);
    if (child_status.empty())
      usleep(1000);
  }
  // Drained, the report goes through and the child ends.
  std::string drained;
  char buffer[4096];
  ssize_t n;
  while ((n = read(report[0], buffer, sizeof buffer)) != 0) {
    if (n > 0)
      drained.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  }
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(parent, &status, 0), parent);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(drained.find("zor: error trying to exec "
                         "'/zor-no-such-dir/zor-no-such-program': execv: "),
            std::string::npos);
  ASSERT_FALSE(child_status.empty()) << "the child never hung on its report";
  for (int sig : handled)
    EXPECT_EQ(status_mask(child_status, "SigCgt") & signal_bit(sig), 0u)
        << strsignal(sig) << " still has the parent's handler";
  for (int sig : ignored)
    EXPECT_NE(status_mask(child_status, "SigIgn") & signal_bit(sig), 0u)
        << strsignal(sig) << " is no longer ignored";
  EXPECT_EQ(status_mask(child_status, "SigBlk"), own_mask | signal_bit(SIGURG));
}

pid_t group_leader;
int foreign_handler_fd;
volatile sig_atomic_t leader_signalled;

// Records the id of a process other than the group's leader in which the
// leader's handler runs.
void note_foreign_handler(int) {
  int saved = errno;
  pid_t self = getpid();
  if (self == group_leader)
    leader_signalled = 1;
  else if (write(foreign_handler_fd, &self, sizeof self) < 0) {
  }
  errno = saved;
}

// The same fault as seen from outside: a process group whose leader starts
// child after child while signals keep coming to the whole group.  The
// leader's handler must only ever run in the leader.  Each child searches
// a long PATH of missing directories, which keeps it between vfork and exec
// for a while.
TEST_F(Pex, GroupSignalNeverRunsTheHandlerInAStartingChild) {
  int foreign[2];
  int ready[2];
  ASSERT_EQ(pipe2(foreign, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  std::fflush(nullptr);
  pid_t leader = fork();
  ASSERT_GE(leader, 0);
  if (leader == 0) {
    alarm(0);
    setpgid(0, 0);
    close(foreign[0]);
    close(ready[0]);
    group_leader = getpid();
    foreign_handler_fd = foreign[1];
    struct sigaction action = {};
    action.sa_handler = note_foreign_handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    // The children start once the signals are coming.
    sigset_t usr1;
    sigset_t unblocked;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, &unblocked);
    std::string search = "PATH=";
    for (int i = 0; i < 3000; i++)
      search += "/zor-no-such-dir/" + std::to_string(i) + ":";
    char *env[] = {search.data(), nullptr};
    args a{"zor-no-such-program"};
    if (write(ready[1], "r", 1) != 1)
      _exit(2);
    while (!leader_signalled)
      sigsuspend(&unblocked);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    for (int i = 0; i < 40; i++) {
      pex_object *px = pex_init(0, "zor", nullptr);
      int errnum;
      if (pex_start_stage_env(px, PEX_FINAL_STAGE | PEX_USE_PATH,
                              "zor-no-such-program", a.get(), env, nullptr,
                              "/dev/null", &errnum) != nullptr)
        _exit(1);
      int status;
      pex_get_status(px, 1, &status);
      pex_destroy(px);
    }
    _exit(0);
  }
  setpgid(leader, leader);
  close(foreign[1]);
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int status = 0;
  int signals = 0;
  while (waitpid(leader, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(-leader, SIGKILL);
      waitpid(leader, &status, 0);
      break;
    }
    kill(-leader, SIGUSR1);
    signals++;
    usleep(200);
  }
  std::vector<pid_t> strangers;
  pid_t pid;
  while (read(foreign[0], &pid, sizeof pid) == sizeof pid)
    strangers.push_back(pid);
  close(foreign[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(signals, 0);
  EXPECT_EQ(strangers.size(), 0u) << "the handler ran in a child";
}

} // namespace
