// Preprocessor throughput over the machine's system headers: one file
// including every header under /usr/include that clang-cpp-14 accepts on
// its own is preprocessed by the test front (prep-front) and by
// clang-cpp-14, each as a whole process with the same options, in
// alternating rounds; the result is the ratio of the times.
//
// Which headers clang accepts is found once (one clang run per header, a
// few at a time) and kept in the build tree in preprocessor-front.headers;
// a header whose include ends in a fatal error once the others were read
// (a header missing for that combination) is left out of the main file.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/process.h"

extern char **environ;

namespace {

const char *const include_root = "/usr/include";
const std::string work_dir = ZOR_BENCH_DIR;
const std::string headers_file = work_dir + "/preprocessor-front.headers";
const std::string main_file = work_dir + "/preprocessor-front.c";

// The options both sides get: no predefined or default directories, the
// system directories given explicitly (clang's own directory first, for
// stddef.h and the like).
std::vector<std::string> common_options() {
  return {"-undef",   "-nostdinc",
          "-P",       "-w",
          "-isystem", "/usr/lib/llvm-14/lib/clang/14.0.6/include",
          "-isystem", "/usr/include/x86_64-linux-gnu",
          "-isystem", include_root};
}

struct run_result {
  double seconds = 0;
  long bytes = 0; // output size
  int status = -1;
};

// Starts COMMAND with INPUT as standard input; standard output and error go
// to the descriptors given, or to /dev/null for -1.
pid_t spawn(const std::vector<std::string> &command, const char *input,
            int output_fd, int error_fd = -1) {
  std::vector<char *> argv;
  for (const std::string &a : command) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (error_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs COMMAND over the main file, counting its output; wall time of the
// whole process.
run_result run(std::vector<std::string> command) {
  run_result r;
  command.push_back(main_file);
  int out[2];
  if (pipe(out) != 0) {
    return r;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = spawn(command, "/dev/null", out[1]);
  close(out[1]);
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    r.bytes += n;
  }
  close(out[0]);
  int status = 0;
  if (pid > 0) {
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  return r;
}

void find_headers(const std::string &dir, const std::string &rel,
                  std::vector<std::string> *out) {
  DIR *d = opendir(dir.c_str());
  if (!d) {
    return;
  }
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    std::string path = dir + "/" + name,
                sub = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      find_headers(path, sub, out);
    } else if (S_ISREG(st.st_mode) && name.size() > 2 &&
               name.compare(name.size() - 2, 2, ".h") == 0) {
      out->push_back(sub);
    }
  }
  closedir(d);
}

// The headers clang-cpp-14 accepts on their own, from the kept list or
// found now (three clang processes at a time).
std::vector<std::string> accepted_headers() {
  std::vector<std::string> accepted;
  if (std::ifstream in(headers_file); in) {
    for (std::string line; std::getline(in, line);) {
      accepted.push_back(line);
    }
    return accepted;
  }
  std::vector<std::string> all;
  find_headers(include_root, "", &all);
  std::sort(all.begin(), all.end());
  std::fprintf(stderr, "checking %zu headers with clang-cpp-14 (once)...\n",
               all.size());
  struct job {
    pid_t pid;
    std::string header, input;
  };
  std::vector<job> running;
  std::vector<std::string> good;
  auto reap_one = [&] {
    int status = 0;
    pid_t pid = wait(&status);
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (running[i].pid == pid) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
          good.push_back(running[i].header);
        }
        unlink(running[i].input.c_str());
        running.erase(running.begin() + static_cast<long>(i));
        return;
      }
    }
  };
  unsigned serial = 0;
  for (const std::string &h : all) {
    while (running.size() >= 3) {
      reap_one();
    }
    std::string input = work_dir + "/preprocessor-front-probe" +
                        std::to_string(serial++) + ".c";
    std::ofstream(input) << "#include <" << h << ">\n";
    std::vector<std::string> command = {zor_test::clang_cpp()};
    for (const std::string &o : common_options()) {
      command.push_back(o);
    }
    command.push_back(input);
    pid_t pid = spawn(command, "/dev/null", -1);
    if (pid > 0) {
      running.push_back({pid, h, input});
    } else {
      unlink(input.c_str());
    }
  }
  while (!running.empty()) {
    reap_one();
  }
  std::sort(good.begin(), good.end());
  std::ofstream out(headers_file);
  for (const std::string &h : good) {
    out << h << "\n";
  }
  return good;
}

std::vector<std::string> command_of(const std::string &program) {
  std::vector<std::string> c = {program};
  for (const std::string &o : common_options()) {
    c.push_back(o);
  }
  return c;
}

std::vector<std::string> ours() { return command_of(ZOR_PREP_FRONT); }
std::vector<std::string> theirs() { return command_of(zor_test::clang_cpp()); }

void write_main_file(const std::vector<std::string> &headers) {
  std::ofstream out(main_file);
  for (const std::string &h : headers) {
    out << "#include <" << h << ">\n";
  }
}

// The line of the main file whose include led to clang's first fatal
// error (headers that clang accepts alone may fail together), or 0.
std::size_t fatal_include_line() {
  std::string errors = work_dir + "/preprocessor-front.errors";
  std::vector<std::string> command = command_of(zor_test::clang_cpp());
  command.push_back(main_file);
  int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    return 0;
  }
  pid_t pid = spawn(command, "/dev/null", -1, fd);
  if (pid > 0) {
    waitpid(pid, nullptr, 0);
  }
  close(fd);
  std::ifstream in(errors);
  std::size_t line = 0;
  const std::string mark = "In file included from " + main_file + ":";
  for (std::string text; std::getline(in, text);) {
    if (text.compare(0, mark.size(), mark) == 0) {
      line = std::strtoul(text.c_str() + mark.size(), nullptr, 10);
    } else if (text.compare(0, main_file.size() + 1, main_file + ":") == 0) {
      line = std::strtoul(text.c_str() + main_file.size() + 1, nullptr, 10);
    }
    if (text.find("fatal error") != std::string::npos) {
      unlink(errors.c_str());
      return line;
    }
    if (text.compare(0, 5, "In fi") != 0 &&
        text.find(": note:") == std::string::npos) {
      line = 0;
    }
  }
  unlink(errors.c_str());
  return 0;
}

// The main file: every accepted header, less those whose include ends in a
// fatal error for clang once the others were read first.
std::size_t prepare() {
  static std::size_t count = [] {
    std::vector<std::string> headers = accepted_headers();
    write_main_file(headers);
    for (int round = 0; round < 100; ++round) {
      std::size_t line = fatal_include_line();
      if (line == 0 || line > headers.size()) {
        break;
      }
      headers.erase(headers.begin() + static_cast<long>(line - 1));
      write_main_file(headers);
    }
    return headers.size();
  }();
  return count;
}

void time_command(benchmark::State &state,
                  const std::vector<std::string> &command) {
  std::size_t headers = prepare();
  run_result r;
  for (auto _ : state) {
    r = run(command);
    state.SetIterationTime(r.seconds);
  }
  state.counters["headers"] = static_cast<double>(headers);
  state.counters["output_bytes"] = static_cast<double>(r.bytes);
  state.counters["exit_status"] = r.status;
}

void BM_PrepFrontSystemHeaders(benchmark::State &state) {
  time_command(state, ours());
}
BENCHMARK(BM_PrepFrontSystemHeaders)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_ClangCppSystemHeaders(benchmark::State &state) {
  if (zor_test::clang_cpp().empty()) {
    state.SkipWithError("clang-cpp-14 is not installed");
    return;
  }
  time_command(state, theirs());
}
BENCHMARK(BM_ClangCppSystemHeaders)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Alternating rounds in one run: each side's median and the ratio.
void compare(int rounds) {
  std::size_t headers = prepare();
  std::vector<double> a_times, b_times, ratios;
  run_result a, b;
  for (int i = 0; i < rounds; ++i) {
    a = run(ours());
    b = run(theirs());
    a_times.push_back(a.seconds);
    b_times.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
  }
  std::printf("%zu system headers, %d alternating rounds, whole processes:\n",
              headers, rounds);
  std::printf("  prep-front    median %.3f s  output %ld bytes  exit %d\n",
              median(a_times), a.bytes, a.status);
  std::printf("  clang-cpp-14  median %.3f s  output %ld bytes  exit %d\n",
              median(b_times), b.bytes, b.status);
  std::printf("  prep-front / clang-cpp-14 time: median of the ratios %.2f "
              "(from %.2f to %.2f)\n",
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!zor_test::clang_cpp().empty()) {
    compare(7);
  }
  benchmark::Shutdown();
  return 0;
}
