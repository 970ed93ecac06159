// Whole-process time and peak resident size of the test front
// (prep-front -E) and of clang-cpp-14, side by side in one run, over
// generated inputs:
// - one logical line of 10, 50 and 100 MB, "int x = 1+1+...+1;", which
//   must not be held token by token until the line ends;
// - macro-heavy files of 1, 2 and 4 MB: many definitions (constants,
//   accessors, checks with "#", names built with "##", variadic logging)
//   and functions that invoke them on every line.
// Each side runs as its own process with the same options and its output
// going to /dev/null; the time is the wall time of the process, the peak is
// its maximum resident size as wait4 reports it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"

extern char **environ;

namespace {

zor_test::scratch_dir &scratch() {
  static zor_test::scratch_dir dir{"zor-bench-prep-memory"};
  return dir;
}

// Writes "int x = 1+1+...+1;" and its newline, MEGABYTES * 10^6 bytes in
// all, to PATH a piece at a time: the benchmark's own resident size stays
// small, and each child starts from it (ru_maxrss is kept across exec).
bool write_long_line(const std::string &path, std::size_t megabytes) {
  std::FILE *out = std::fopen(path.c_str(), "w");
  if (!out) {
    return false;
  }
  const std::size_t size = megabytes * 1000000;
  std::string piece;
  for (int i = 0; i < 4096; ++i) {
    piece += "+1";
  }
  std::fputs("int x = 1", out);
  std::size_t written = 9;
  while (written + 2 < size - 1) {
    const std::size_t n = std::min(piece.size(), (size - 2 - written) / 2 * 2);
    std::fwrite(piece.data(), 1, n, out);
    written += n;
  }
  std::fputs(";\n", out);
  return std::fclose(out) == 0;
}

// A header-like file of about MEGABYTES * 10^6 bytes: a few general macros,
// then blocks of four definitions and a function that uses them all.
std::string macro_heavy(std::size_t megabytes) {
  const std::size_t size = megabytes * 1000000;
  std::string text =
      "#define STR_(x) #x\n"
      "#define STR(x) STR_(x)\n"
      "#define CAT_(a, b) a ## b\n"
      "#define CAT(a, b) CAT_(a, b)\n"
      "#define CHECK(cond) do { if (!(cond)) report_failure(STR(cond), "
      "__FILE__, __LINE__); } while (0)\n"
      "#define LOG(level, ...) log_message(level, __FILE__, __LINE__, "
      "__VA_ARGS__)\n"
      "#define MIN(a, b) ((a) < (b) ? (a) : (b))\n"
      "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n"
      "#define CLAMP(x, lo, hi) MIN(MAX(x, lo), hi)\n";
  for (unsigned i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    const std::string next = std::to_string(i + 1);
    text += "#define LIMIT_" + n + " " + std::to_string(i * 7 + 3) + "\n";
    text += "#define FIELD_" + n + "(p) ((p)->member_" +
            std::to_string(i % 50) + ")\n";
    text += "#define SET_" + n + "(p, v) (FIELD_" + n +
            "(p) = CLAMP(v, 0, LIMIT_" + n + "))\n";
    text += "#define NAME_" + n + " CAT(handler_, " + n + ")\n";
    text += "static int NAME_" + n + "(struct state *s, int v) {\n";
    text += "  CHECK(FIELD_" + n + "(s) <= LIMIT_" + n + ");\n";
    text += "  SET_" + n + "(s, v + FIELD_" + next + "(s));\n";
    text += "  LOG(2, \"value %d of %s\", FIELD_" + n + "(s), STR(NAME_" + n +
            "));\n";
    text += "  return MAX(FIELD_" + n + "(s), LIMIT_" + n + ");\n}\n";
  }
  return text;
}

// The input of NAME, written on first use.
const std::string &input(const std::string &name) {
  static std::map<std::string, std::string> paths;
  auto found = paths.find(name);
  if (found != paths.end()) {
    return found->second;
  }
  const std::size_t megabytes = std::stoul(name.substr(name.find('-') + 1));
  if (name[0] == 'l') {
    const std::string path = scratch().path(name + ".c");
    write_long_line(path, megabytes);
    return paths[name] = path;
  }
  return paths[name] = scratch().write(name + ".c", macro_heavy(megabytes));
}

struct process_result {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
};

// Runs COMMAND with its output to /dev/null and waits for it with wait4.
process_result run(std::vector<std::string> command) {
  std::vector<char *> argv;
  for (std::string &a : command) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  process_result result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return result;
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) {
    return result;
  }
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  result.peak_kib = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// One process per iteration over the input NAME; OURS picks prep-front,
// otherwise clang-cpp-14.
void run_side(benchmark::State &state, const std::string &name, bool ours) {
  const std::string program = ours ? ZOR_PREP_FRONT : zor_test::clang_cpp();
  if (program.empty()) {
    state.SkipWithError("clang-cpp-14 is not installed");
    return;
  }
  const std::string &path = input(name);
  long peak = 0;
  for (auto _ : state) {
    std::vector<std::string> command = {program, "-undef", "-nostdinc",
                                        "-std=gnu99", path};
    if (ours) {
      command.insert(command.begin() + 1, "-E"); // clang-cpp-14 implies it
    }
    process_result r = run(command);
    if (!r.ok) {
      state.SkipWithError("the preprocessor failed");
      return;
    }
    state.SetIterationTime(r.seconds);
    peak = std::max(peak, r.peak_kib);
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["input_MB"] =
      static_cast<double>(std::stoul(name.substr(name.find('-') + 1)));
}

void register_all() {
  for (const char *name :
       {"line-10", "line-50", "line-100", "macro-1", "macro-2", "macro-4"}) {
    const std::string n = name;
    for (bool ours : {true, false}) {
      benchmark::RegisterBenchmark(
          ((ours ? "prep-front/" : "clang-cpp-14/") + n).c_str(),
          [n, ours](benchmark::State &state) { run_side(state, n, ours); })
          ->UseManualTime()
          ->Iterations(n == "line-100" ? 1 : 2)
          ->Unit(benchmark::kMillisecond);
    }
  }
}

} // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
