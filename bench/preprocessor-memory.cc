// Whole-process CPU time and peak resident size of the test front
// (prep-front -E) and of clang-cpp-14, side by side in one run, over
// generated inputs:
// - one logical line of 10, 50 and 100 MB, "int x = 1+1+...+1;", which
//   must not be held token by token until the line ends;
// - macro-heavy files of 1, 2 and 4 MB: many definitions (constants,
//   accessors, checks with "#", names built with "##", variadic logging)
//   and functions that invoke them on every line;
// - expansion-heavy files of 1, 2, 4 and 8 MB: X-macro lists whose items
//   expand to nested function-like invocations (switch cases, enumerators
//   built with "##", string tables built with "#"), a chain of twenty
//   macros used directly and inside arguments; most of the output comes
//   from expansions of expansions.
// Each benchmark runs both programs on one input, taking turns (which one
// goes first alternates), so that load from elsewhere on the machine falls
// on both alike.  Each runs as its own process with the same options and
// its output going to /dev/null; the time is the CPU time (user and
// system) of the process, the peak its maximum resident size, as wait4
// reports them.  Per side the least CPU time and the greatest peak over
// the iterations are kept; a table at the end puts the two side by side
// with their ratios and, per family of inputs, how much the peak grows
// per input MB.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Stringizing and pasting through helpers, as both macro files use them.
const char helper_macros[] = "#define STR_(x) #x\n"
                             "#define STR(x) STR_(x)\n"
                             "#define CAT_(a, b) a ## b\n"
                             "#define CAT(a, b) CAT_(a, b)\n";

// A header-like file of about MEGABYTES * 10^6 bytes: a few general macros,
// then blocks of four definitions and a function that uses them all.
std::string macro_heavy(std::size_t megabytes) {
  const std::size_t size = megabytes * 1000000;
  std::string text =
      std::string(helper_macros) +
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

// About MEGABYTES * 10^6 bytes of code whose output is almost all made by
// expansions nested in expansions: X-macro lists used in switch bodies,
// enumerations and string tables, and a chain of twenty macros, used both
// directly and inside arguments.
std::string expansion_heavy(std::size_t megabytes) {
  const std::size_t size = megabytes * 1000000;
  std::string text = std::string(helper_macros) +
                     "#define ADD(a, b) ((a) + (b))\n"
                     "#define MAX(a, b) ((a) > (b) ? (a) : (b))\n"
                     "#define C0(x) (x)\n";
  for (int k = 1; k <= 20; ++k) {
    text += "#define C" + std::to_string(k) + "(x) C" + std::to_string(k - 1) +
            "(x)+" + std::to_string(k) + "\n";
  }
  text += "#define COLORS(X) X(red, 1) X(green, 2) X(blue, 3) X(cyan, 4) "
          "X(magenta, 5) X(yellow, 6) X(black, 7) X(white, 8)\n"
          "#define CASE_ITEM(n, v) case v: return MAX(ADD(v, 1), C3(v));\n"
          "#define ENUM_ITEM(n, v) CAT(E_, n) = v,\n"
          "#define NAME_ITEM(n, v) STR(n),\n";
  for (unsigned i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    text += "int color_value_" + n + "(int c) {\n";
    text += "  switch (c) {\n";
    text += "    COLORS(CASE_ITEM)\n";
    text += "  default:\n";
    text += "    return C20(c) + MAX(C20(c), ADD(C10(" + n + "), CAT(base_, " +
            n + ")));\n";
    text += "  }\n}\n";
    text += "enum colors_" + n + " { COLORS(ENUM_ITEM) CAT(E_count_, " + n +
            ") };\n";
    text += "static const char *const color_names_" + n +
            "[] = { COLORS(NAME_ITEM) STR(CAT(end_, " + n + ")) };\n";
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
  return paths[name] = scratch().write(
             name + ".c", name[0] == 'h' ? expansion_heavy(megabytes)
                                         : macro_heavy(megabytes));
}

struct process_result {
  bool ok = false;
  double cpu_seconds = 0;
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
  auto seconds = [](const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  result.peak_kib = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return result;
}

// What one side gave over the iterations: the least CPU time, the
// greatest peak.
struct side_result {
  double cpu_seconds = 0;
  double peak_mib = 0;
};

struct input_result {
  std::string name;
  side_result ours;
  side_result clang;
};

std::vector<input_result> &results() {
  static std::vector<input_result> all;
  return all;
}

std::size_t megabytes_of(const std::string &name) {
  return std::stoul(name.substr(name.find('-') + 1));
}

// Both programs over the input NAME, taking turns; one pair of processes
// per iteration.
void run_both(benchmark::State &state, const std::string &name) {
  const std::string clang = zor_test::clang_cpp();
  if (clang.empty()) {
    state.SkipWithError("clang-cpp-14 is not installed");
    return;
  }
  const std::string &path = input(name);
  side_result sides[2];
  bool first = true;
  bool ours_first = true;
  for (auto _ : state) {
    process_result r[2];
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours = (turn == 0) == ours_first;
      std::vector<std::string> command = {ours ? ZOR_PREP_FRONT : clang,
                                          "-undef", "-nostdinc", "-std=gnu99",
                                          path};
      if (ours) {
        command.insert(command.begin() + 1, "-E"); // clang-cpp-14 implies it
      }
      r[ours ? 0 : 1] = run(command);
    }
    ours_first = !ours_first;
    if (!r[0].ok || !r[1].ok) {
      state.SkipWithError("a preprocessor failed");
      return;
    }
    for (int side = 0; side < 2; ++side) {
      const double peak = static_cast<double>(r[side].peak_kib) / 1024.0;
      if (first || r[side].cpu_seconds < sides[side].cpu_seconds) {
        sides[side].cpu_seconds = r[side].cpu_seconds;
      }
      sides[side].peak_mib = std::max(sides[side].peak_mib, peak);
    }
    first = false;
    state.SetIterationTime(r[0].cpu_seconds);
  }
  state.counters["ours_cpu_s"] = sides[0].cpu_seconds;
  state.counters["clang_cpu_s"] = sides[1].cpu_seconds;
  state.counters["cpu_ratio"] = sides[0].cpu_seconds / sides[1].cpu_seconds;
  state.counters["ours_peak_MiB"] = sides[0].peak_mib;
  state.counters["clang_peak_MiB"] = sides[1].peak_mib;
  state.counters["peak_ratio"] = sides[0].peak_mib / sides[1].peak_mib;
  state.counters["input_MB"] = static_cast<double>(megabytes_of(name));
  results().push_back({name, sides[0], sides[1]});
}

// The table of both sides, and per family the growth of the peak from its
// smallest to its largest input, per input MB.
void print_summary() {
  if (results().empty()) {
    return;
  }
  std::printf("\n%-12s %10s %10s %6s %12s %12s %6s\n", "input", "ours CPU",
              "clang CPU", "ratio", "ours peak", "clang peak", "ratio");
  for (const input_result &r : results()) {
    std::printf("%-12s %9.2fs %9.2fs %6.2f %8.1f MiB %8.1f MiB %6.2f\n",
                r.name.c_str(), r.ours.cpu_seconds, r.clang.cpu_seconds,
                r.ours.cpu_seconds / r.clang.cpu_seconds, r.ours.peak_mib,
                r.clang.peak_mib, r.ours.peak_mib / r.clang.peak_mib);
  }
  std::map<std::string, std::pair<const input_result *, const input_result *>>
      families;
  for (const input_result &r : results()) {
    auto &range = families[r.name.substr(0, r.name.find('-'))];
    if (!range.first ||
        megabytes_of(r.name) < megabytes_of(range.first->name)) {
      range.first = &r;
    }
    if (!range.second ||
        megabytes_of(r.name) > megabytes_of(range.second->name)) {
      range.second = &r;
    }
  }
  std::printf("\npeak growth per input MB\n");
  for (const auto &[family, range] : families) {
    const double mb = static_cast<double>(megabytes_of(range.second->name) -
                                          megabytes_of(range.first->name));
    if (mb <= 0) {
      continue;
    }
    std::printf("%-12s ours %7.1f MiB  clang %7.1f MiB\n", family.c_str(),
                (range.second->ours.peak_mib - range.first->ours.peak_mib) / mb,
                (range.second->clang.peak_mib - range.first->clang.peak_mib) /
                    mb);
  }
}

void register_all() {
  for (const char *name :
       {"line-10", "line-50", "line-100", "macro-1", "macro-2", "macro-4",
        "heavy-1", "heavy-2", "heavy-4", "heavy-8"}) {
    const std::string n = name;
    const int iterations = n == "line-100"                    ? 1
                           : n == "line-50" || n == "heavy-8" ? 2
                                                              : 3;
    benchmark::RegisterBenchmark(
        n.c_str(), [n](benchmark::State &state) { run_both(state, n); })
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
  }
}

} // namespace

int main(int argc, char **argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
