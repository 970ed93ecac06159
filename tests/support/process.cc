// The runner of child programs shared by every test.
#include "tests/support/process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Finds programs in the build tree or in PATH and runs them with memory files as their standard
// streams. The child constructor prepares arguments, environment and files and then forks; wait()
// polls until the program ends or its time is up, kills what is left of the process group and
// reads the output back. run(), run_program() and oracle_output() build on that pair. A positive
// pid_ marks a child still to be reaped, so wait() resets it and the destructor then leaves the
// process alone.
extern char **environ;

namespace zor_test {

std::string binary_dir() {
  // A variable that is set but empty counts as unset.
  if (const char *dir = std::getenv("ZOR_TEST_BINARY_DIR"); dir && *dir)
    return dir;
  return ZOR_BINARY_DIR;
}

std::string source_dir() { return ZOR_SOURCE_DIR; }

std::string built_program(const std::string &name) {
  for (const char *sub : {"/programs/", "/tests/", "/"}) {
    std::string candidate = binary_dir() + sub + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

std::string find_in_path(const std::string &name) {
  // A name with a slash is taken as a path and not searched for, as a shell does.
  if (name.find('/') != std::string::npos)
    return access(name.c_str(), X_OK) == 0 ? name : "";
  const char *path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The "<=" lets a trailing colon yield one last empty element, which like any empty one means
  // the current directory: for "/a:" start becomes 3, the size, and "./" is tried.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos)
      end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return "";
}

std::string clang_cpp() {
  std::string found = find_in_path("clang-cpp-14");
  const char *llvm_own = "/usr/lib/llvm-14/bin/clang-cpp";
  if (found.empty() && access(llvm_own, X_OK) == 0)
    found = llvm_own;
  return found;
}

// The -1 of a program that never ran is ruled out before the macros decode the status.
bool run_result::exited() const { return status >= 0 && WIFEXITED(status); }
int run_result::exit_code() const {
  return exited() ? WEXITSTATUS(status) : -1;
}
bool run_result::signaled() const { return status >= 0 && WIFSIGNALED(status); }
int run_result::term_signal() const {
  return signaled() ? WTERMSIG(status) : 0;
}
bool run_result::core_dumped() const { return signaled() && WCOREDUMP(status); }
int run_result::code() const {
  if (exited())
    return exit_code();
  // A program killed by SIGKILL (9) gives 137.
  return signaled() ? 128 + term_signal() : -1;
}

namespace {

int memory_file(const char *name, const std::string &contents) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd >= 0 && !contents.empty()) {
    if (write(fd, contents.data(), contents.size()) !=
        static_cast<ssize_t>(contents.size())) {
      close(fd);
      return -1;
    }
    // The child shares this file offset, so without the rewind it would start reading at the end
    // of its input.
    lseek(fd, 0, SEEK_SET);
  }
  return fd;
}

std::string read_back(int fd) {
  std::string text;
  if (fd < 0)
    return text;
  // The program's writes moved the shared offset to the end of the output.
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

void close_fd(int &fd) {
  if (fd >= 0)
    close(fd);
  // Marks the descriptor closed, so that the destructor can follow wait() without closing a number
  // that may since belong to another file.
  fd = -1;
}

} // namespace

child::child(const std::string &program, const run_options &o)
    : timeout_seconds_(o.timeout_seconds) {
  std::map<std::string, std::string> env;
  if (o.inherit_env)
    for (char **e = environ; *e; ++e) {
      std::string entry = *e;
      std::size_t eq = entry.find('=');
      if (eq != std::string::npos)
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  for (const auto &[name, value] : o.env) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  std::vector<std::string> env_texts;
  for (const auto &[name, value] : env)
    env_texts.push_back(name + "=" + value);
  // The pointers are taken only once env_texts is complete, since a growing vector may move its
  // strings. All this is done before the fork, and both vectors must live until execve().
  std::vector<char *> envp;
  for (std::string &t : env_texts)
    envp.push_back(t.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_texts = o.argv;
  std::vector<char *> argv;
  for (std::string &t : arg_texts)
    argv.push_back(t.data());
  argv.push_back(nullptr);

  in_ = memory_file("stdin", o.input);
  out_ = memory_file("stdout", "");
  err_ = memory_file("stderr", "");
  if (in_ < 0 || out_ < 0 || err_ < 0) {
    // pid_ stays -1 here, so wait() returns status -1 with this text in err.
    failure_ = "test support: memfd_create failed\n";
    return;
  }

  pid_t pid = fork();
  if (pid == 0) {
    // Both child and parent make this call, so the group exists whichever of them runs first and a
    // kill of -pid_ finds it.
    setpgid(0, 0);
    // The duplicates lose the close-on-exec flag, so the program gets descriptors 0 to 2 while the
    // originals close at the exec.
    dup2(in_, 0);
    dup2(out_, 1);
    dup2(err_, 2);
    // A failed chdir shows only as exit code 127, without a message.
    if (!o.cwd.empty() && chdir(o.cwd.c_str()) != 0)
      _exit(127);
    if (o.allow_core) {
      struct rlimit limit;
      if (getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_CORE, &limit);
      }
    }
    // Signals ignored or blocked by the test runner are not inherited.
    for (int sig = 1; sig < NSIG; ++sig)
      signal(sig, SIG_DFL);
    for (int sig : o.ignored_signals)
      signal(sig, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Returns only on failure; the message then goes to the captured standard error.
    execve(program.c_str(), argv.data(), envp.data());
    std::string msg = "test support: cannot execute " + program + ": " +
                      std::strerror(errno) + "\n";
    (void)!write(2, msg.data(), msg.size());
    _exit(127);
  }
  if (pid < 0) {
    failure_ = "test support: fork failed\n";
    return;
  }
  setpgid(pid, pid);
  pid_ = pid;
}

child::~child() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
}

run_result child::wait() {
  run_result result;
  if (pid_ > 0) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      pid_t w = waitpid(pid_, &result.status, WNOHANG);
      // 0 means still running, and an interrupted call is tried again; after another error the
      // status remains -1.
      if (w == pid_ || (w < 0 && errno != EINTR))
        break;
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      // Compares whole clock seconds, so the limit is only that exact.
      if (now.tv_sec - start.tv_sec >= timeout_seconds_) {
        result.timed_out = true;
        // The negative id reaches the whole group; the blocking waitpid() after it then collects
        // the killed program's status.
        kill(-pid_, SIGKILL);
        waitpid(pid_, &result.status, 0);
        break;
      }
      struct timespec pause = {0, 2000000};
      nanosleep(&pause, nullptr);
    }
    // Nothing the program started may outlive the test.
    kill(-pid_, SIGKILL);
    pid_ = -1;
  }
  close_fd(in_);
  result.out = read_back(out_);
  result.err = failure_ + read_back(err_);
  close_fd(out_);
  close_fd(err_);
  return result;
}

run_result run(const std::string &program, const run_options &o) {
  child c(program, o);
  return c.wait();
}

run_result run_program(const std::string &program,
                       const std::vector<std::string> &args, run_options o) {
  // Replaces whatever argv the options held.
  o.argv = {program};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  return run(program, o);
}

std::optional<std::string> oracle_output(const std::vector<std::string> &argv,
                                         const std::string &input) {
  if (argv.empty())
    return std::nullopt;
  std::string tool = find_in_path(argv[0]);
  if (tool.empty())
    return std::nullopt;
  run_options o;
  // argv[0] stays the name as given, although the file run is the one found in PATH.
  o.argv = argv;
  o.input = input;
  o.timeout_seconds = 300;
  run_result r = run(tool, o);
  // A tool killed at the time limit has code 137, so it too gives nullopt.
  if (r.code() != 0)
    return std::nullopt;
  return r.out;
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

} // namespace zor_test
