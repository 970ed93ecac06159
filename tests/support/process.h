// Running programs from tests: the build tree's programs, oracles found in
// PATH, and one runner that captures output and status without a shell.
#ifndef ZOR_TESTS_SUPPORT_PROCESS_H
#define ZOR_TESTS_SUPPORT_PROCESS_H

#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace zor_test {

// Whether this build carries AddressSanitizer, whose run-time needs file
// descriptors of its own before a program starts (so a test that leaves a
// child none cannot run there).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool built_with_address_sanitizer = true;
#else
inline constexpr bool built_with_address_sanitizer = false;
#endif
#else
inline constexpr bool built_with_address_sanitizer = false;
#endif

// Polls CONDITION every two milliseconds until it holds or LIMIT_MS
// milliseconds have passed; whether it held.  For waiting on what another
// process does, where a fixed sleep would be too short on a loaded machine.
template <typename Condition>
bool wait_until(Condition condition, int limit_ms) {
  for (int waited = 0; !condition(); waited += 2) {
    if (waited >= limit_ms)
      return false;
    usleep(2000);
  }
  return true;
}

// The build tree: ZOR_TEST_BINARY_DIR when set (ctest sets it), else the
// build tree the test support was compiled in.
std::string binary_dir();
// The source tree the test support was compiled from.
std::string source_dir();

// The path of a program built in the build tree (programs/, tests/ or the
// top), or "" when there is none.
std::string built_program(const std::string &name);

// The first executable NAME in the directories of PATH, or "".
std::string find_in_path(const std::string &name);

// clang-cpp-14, the preprocessor the differential tests and the benchmarks
// compare with: found in PATH, else in LLVM 14's own directory; "" when it
// is not installed.
std::string clang_cpp();

struct run_options {
  // argv[0] first.  Empty means no arguments at all (Linux then passes an
  // empty argv[0]).
  std::vector<std::string> argv;
  // Changes over the inherited environment: a value sets, nullopt unsets.
  std::map<std::string, std::optional<std::string>> env;
  bool inherit_env = true;
  std::string input;        // standard input
  std::string cwd;          // working directory; "" keeps the current one
  bool allow_core = false;  // raise RLIMIT_CORE to its hard limit
  int timeout_seconds = 60; // then the process group is killed
  // Signals the program starts with ignored (as a shell starts background
  // jobs with SIGINT ignored); every other signal has its default action.
  std::vector<int> ignored_signals;
};

struct run_result {
  int status = -1; // wait status; -1 when the program could not be run
  std::string out;
  std::string err;
  bool timed_out = false;
  bool exited() const;
  int exit_code() const; // -1 unless the program exited
  bool signaled() const;
  int term_signal() const; // 0 unless a signal ended the program
  bool core_dumped() const;
  // The status as a shell reports it: the exit code, or 128 + the signal
  // that ended the program (-1 when it never ran).
  int code() const;
};

// A program started in a process group of its own.  Standard input,
// output and error are memory files, so a program that writes much and
// reads little cannot dead-lock with the test.  Destroying a child that
// was not waited for kills and reaps it.
class child {
public:
  child(const std::string &program, const run_options &o);
  ~child();
  child(const child &) = delete;
  child &operator=(const child &) = delete;
  bool started() const { return pid_ > 0; }
  // The program's process id (also its process group's), so that a test can
  // signal it while it runs; -1 when it did not start or was waited for.
  pid_t pid() const { return pid_; }
  // Waits (at most the options' timeout, then kills the group) and
  // collects the output.
  run_result wait();

private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int timeout_seconds_ = 60;
  std::string failure_;
};

// Runs PROGRAM (a path) with the options and waits for it.
run_result run(const std::string &program, const run_options &o);

// Runs PROGRAM with ARGS after argv[0] (the program's path) and the other
// settings of O.
run_result run_program(const std::string &program,
                       const std::vector<std::string> &args,
                       run_options o = {});

// An independent tool's output: ARGV[0] is looked up in PATH, run with
// INPUT on standard input; its standard output when it exits with 0,
// nullopt when it is missing or fails.
std::optional<std::string> oracle_output(const std::vector<std::string> &argv,
                                         const std::string &input = "");

// TEXT split at newlines, without them; a final line without newline counts.
std::vector<std::string> lines_of(const std::string &text);

} // namespace zor_test

#endif
