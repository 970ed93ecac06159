// Black-box test harness: throw-away installation trees, stand-in sibling
// programs and a runner that captures a program's output and status.
//
// Build side (tests/harness/blackbox.cmake, included by a fragment in tests/):
//   zor_blackbox_test(NAME SOURCES src.cc... PROGRAMS target...)
//   makes the GoogleTest executable tests_NAME_test, which depends on the
//   listed program targets and on zor-standin, and finds them at run time
//   through ZOR_TEST_BINARY_DIR (set by ctest) or ZOR_BINARY_DIR (compiled
//   in).
//
// Test side:
//   zor_test::install_tree tree;                // a fresh tree in /tmp
//   std::string ar = tree.install_program("powerpc64-kemo-linux-zor-ar-4.8");
//   tree.add_file(tree.lib_dir() + "/libilk_plugin.so");
//   tree.add_standin(tree.tool_dir() + "/ar", standin_behaviour::exiting(2));
//   zor_test::run_options o;
//   o.argv = {ar, "rcs", "lib.a"};
//   zor_test::run_result r = tree.run(ar, o);   // cwd and log set up
//   r.exit_code(), r.out, r.err; tree.log() lists the stand-ins' runs.
//
// The tree's layout follows an installation prefix: bin/ (our programs),
// lib64/zor/powerpc64-kemo-linux/4.8/ (lib_dir) and the target's tool
// directory powerpc64-kemo-linux/bin/ (tool_dir).  Programs are hard-linked
// or copied, never symlinked, so that they relocate to the tree.  Stand-ins
// are copies of zor-standin (see standin.cc) with their behaviour in a file
// beside them; every stand-in run appends a record to the tree's log.
#ifndef ZOR_TESTS_HARNESS_HARNESS_H
#define ZOR_TESTS_HARNESS_HARNESS_H

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace zor_test {

// The build tree: ZOR_TEST_BINARY_DIR when set, else the compiled-in
// ZOR_BINARY_DIR.
inline std::string binary_dir() {
  if (const char *dir = std::getenv("ZOR_TEST_BINARY_DIR"))
    return dir;
#ifdef ZOR_BINARY_DIR
  return ZOR_BINARY_DIR;
#else
  return ".";
#endif
}

// The path of a program built in the build tree (programs/, tests/ or the
// top), or "" when there is none.
inline std::string built_program(const std::string &name) {
  for (const char *sub : {"/programs/", "/tests/", "/"}) {
    std::string candidate = binary_dir() + sub + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a stand-in does after logging its run.
struct standin_behaviour {
  int exit_code = 0;
  int signal = 0;     // die of this signal instead of exiting
  bool cat = false;   // copy standard input to standard output
  std::string out;    // a line for standard output (without newline)
  std::string err;    // a line for standard error
  std::string output; // a line for the file named after "-o", if any

  static standin_behaviour exiting(int code) {
    standin_behaviour b;
    b.exit_code = code;
    return b;
  }
  static standin_behaviour dying_of(int sig) {
    standin_behaviour b;
    b.signal = sig;
    return b;
  }
  standin_behaviour copying_input() const {
    standin_behaviour b = *this;
    b.cat = true;
    return b;
  }
  standin_behaviour printing(const std::string &line) const {
    standin_behaviour b = *this;
    b.out = line;
    return b;
  }
  standin_behaviour complaining(const std::string &line) const {
    standin_behaviour b = *this;
    b.err = line;
    return b;
  }
  standin_behaviour writing_output(const std::string &line) const {
    standin_behaviour b = *this;
    b.output = line;
    return b;
  }
};

// One logged run of a stand-in.
struct standin_run {
  std::string exe;                         // the file executed
  std::vector<std::string> argv;           // argv[0] first
  std::map<std::string, std::string> env;  // logged variables that were set
  std::vector<std::string> unset;          // logged variables that were not
};

inline std::string unescape(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// The records of a stand-in log, oldest first.
inline std::vector<standin_run> read_standin_log(const std::string &path) {
  std::vector<standin_run> runs;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line == "run") {
      runs.emplace_back();
    } else if (runs.empty() || line == "end") {
      continue;
    } else if (line.rfind("exe ", 0) == 0) {
      runs.back().exe = unescape(line.substr(4));
    } else if (line.rfind("arg ", 0) == 0) {
      runs.back().argv.push_back(unescape(line.substr(4)));
    } else if (line.rfind("env ", 0) == 0) {
      std::string entry = line.substr(4);
      std::size_t eq = entry.find('=');
      runs.back().env[unescape(entry.substr(0, eq))] =
          unescape(entry.substr(eq + 1));
    } else if (line.rfind("unset ", 0) == 0) {
      runs.back().unset.push_back(unescape(line.substr(6)));
    }
  }
  return runs;
}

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
};

struct run_result {
  int status = -1; // wait status
  std::string out;
  std::string err;
  bool timed_out = false;
  bool exited() const { return WIFEXITED(status); }
  int exit_code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
  bool signaled() const { return WIFSIGNALED(status); }
  int term_signal() const { return WIFSIGNALED(status) ? WTERMSIG(status) : 0; }
  bool core_dumped() const { return WIFSIGNALED(status) && WCOREDUMP(status); }
};

namespace detail {
inline int memory_file(const char *name, const std::string &contents) {
  int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd >= 0 && !contents.empty()) {
    if (write(fd, contents.data(), contents.size()) !=
        static_cast<ssize_t>(contents.size())) {
      close(fd);
      return -1;
    }
    lseek(fd, 0, SEEK_SET);
  }
  return fd;
}
inline std::string read_back(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buffer[65536];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}
} // namespace detail

// Runs program (a path) with the options in a process group of its own and
// waits for it.  Standard input, output and error are memory files, so a
// program that writes much and reads little cannot dead-lock with us.
inline run_result run(const std::string &program, const run_options &o) {
  run_result result;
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
  std::vector<char *> envp;
  for (std::string &t : env_texts)
    envp.push_back(t.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_texts = o.argv;
  std::vector<char *> argv;
  for (std::string &t : arg_texts)
    argv.push_back(t.data());
  argv.push_back(nullptr);

  int in = detail::memory_file("stdin", o.input);
  int out = detail::memory_file("stdout", "");
  int err = detail::memory_file("stderr", "");
  if (in < 0 || out < 0 || err < 0) {
    result.err = "harness: memfd_create failed";
    return result;
  }

  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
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
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    std::string msg = "harness: cannot execute " + program + ": " +
                      std::strerror(errno) + "\n";
    (void)!write(2, msg.data(), msg.size());
    _exit(127);
  }
  if (pid > 0) {
    setpgid(pid, pid);
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
      pid_t w = waitpid(pid, &result.status, WNOHANG);
      if (w == pid || (w < 0 && errno != EINTR))
        break;
      struct timespec now;
      clock_gettime(CLOCK_MONOTONIC, &now);
      if (now.tv_sec - start.tv_sec >= o.timeout_seconds) {
        result.timed_out = true;
        kill(-pid, SIGKILL);
        waitpid(pid, &result.status, 0);
        break;
      }
      struct timespec pause = {0, 2000000};
      nanosleep(&pause, nullptr);
    }
    // Nothing the program started may outlive the test.
    kill(-pid, SIGKILL);
  }
  close(in);
  result.out = detail::read_back(out);
  result.err = detail::read_back(err);
  return result;
}

// A throw-away installation tree in the temporary directory, removed with
// everything in it when the object goes.
class install_tree {
public:
  install_tree() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") +
                          "/zor-tree-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) != nullptr) {
      // The resolved name, so that paths computed by relocation compare
      // equal to ours.
      root_ = std::filesystem::canonical(buffer.data()).string();
      add_dir(bin_dir());
      add_dir(lib_dir());
      add_dir(tool_dir());
    }
  }
  ~install_tree() {
    std::error_code ignored;
    if (!root_.empty())
      std::filesystem::remove_all(root_, ignored);
  }
  install_tree(const install_tree &) = delete;
  install_tree &operator=(const install_tree &) = delete;

  bool ok() const { return !root_.empty(); }
  const std::string &root() const { return root_; }
  // Relative parts of the layout.
  static std::string bin_dir() { return "bin"; }
  static std::string lib_dir() { return "lib64/zor/powerpc64-kemo-linux/4.8"; }
  static std::string tool_dir() { return "powerpc64-kemo-linux/bin"; }
  // The absolute path of a name relative to the root.
  std::string path(const std::string &rel) const { return root_ + "/" + rel; }
  std::string log_path() const { return path("standin.log"); }

  std::string add_dir(const std::string &rel) {
    std::filesystem::create_directories(path(rel));
    return path(rel);
  }
  std::string add_file(const std::string &rel, const std::string &contents = "",
                       mode_t mode = 0644) {
    std::string p = path(rel);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    {
      std::ofstream f(p, std::ios::binary | std::ios::trunc);
      f << contents;
    }
    chmod(p.c_str(), mode);
    return p;
  }
  // Places a built program (by its build-tree name) at rel, hard-linked or
  // copied; "" when it was not built.
  std::string place_program(const std::string &name, const std::string &rel) {
    std::string from = built_program(name);
    if (from.empty())
      return "";
    std::string to = path(rel);
    std::filesystem::create_directories(std::filesystem::path(to).parent_path());
    std::error_code ec;
    std::filesystem::remove(to, ec);
    if (link(from.c_str(), to.c_str()) != 0)
      std::filesystem::copy_file(from, to, ec);
    return access(to.c_str(), X_OK) == 0 ? to : "";
  }
  // One of our programs into bin/ under its own name.
  std::string install_program(const std::string &name) {
    return place_program(name, bin_dir() + "/" + name);
  }
  // A stand-in at rel with the given behaviour.
  std::string add_standin(const std::string &rel,
                          const standin_behaviour &b = {}) {
    std::string p = place_program("zor-standin", rel);
    std::string config;
    if (!b.out.empty())
      config += "stdout " + b.out + "\n";
    if (!b.err.empty())
      config += "stderr " + b.err + "\n";
    if (b.cat)
      config += "cat\n";
    if (!b.output.empty())
      config += "output " + b.output + "\n";
    config += "exit " + std::to_string(b.exit_code) + "\n";
    if (b.signal != 0)
      config += "signal " + std::to_string(b.signal) + "\n";
    add_file(rel + ".standin", config);
    return p;
  }
  // Runs program with the tree's log as ZOR_STANDIN_LOG and, unless the
  // options name one, the tree's root as working directory.
  run_result run(const std::string &program, run_options o) const {
    if (!o.env.count("ZOR_STANDIN_LOG"))
      o.env["ZOR_STANDIN_LOG"] = log_path();
    if (o.cwd.empty())
      o.cwd = root_;
    return zor_test::run(program, o);
  }
  std::vector<standin_run> log() const { return read_standin_log(log_path()); }

private:
  std::string root_;
};

// Whether a process that dies of SIGSEGV here can leave a core file: the
// kernel's core pattern must not pipe cores to a helper, and the hard limit
// must allow them.
inline bool cores_can_be_written() {
  std::string pattern = read_file("/proc/sys/kernel/core_pattern");
  if (pattern.empty() || pattern[0] == '|')
    return false;
  struct rlimit limit;
  return getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_max != 0;
}

} // namespace zor_test

#endif
