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
//   from expansions of expansions;
// - reuse shapes, single expansions of 10^3 to 10^6 tokens built from a
//   reused pre-expanded argument, with "#define X10(x) x x x x x x x x x
//   x": X10(X10(aN bN)) on 30,000 lines, three levels on 3,000, four on
//   300 and five on 30 (each 6 million tokens of output); four levels of
//   a macro that also has an unused argument and stringifies two
//   (MIX(x, unused, s)) on 300 lines; one argument of a million tokens
//   used twice.
// Each benchmark runs the programs on one input, taking turns (which one
// goes first rotates), so that load from elsewhere on the machine falls
// on all alike.  Each runs as its own process with the same options and
// its output going to /dev/null; the time is the CPU time (user and
// system) of the process, the peak its maximum resident size, as wait4
// reports them.  Per side the least CPU time and the greatest peak over
// the iterations are kept; a table at the end puts the sides side by side
// with their ratios and, per family of inputs sized in MB, how much the
// peak grows per input MB.
//
// Each --compare=PROGRAM adds a side: another build of the test front (an
// older one, say), run with the same arguments as ours; the sides are
// named cmp1, cmp2, ... in the order given.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Lines of MACRO applied DEPTH times to "aN bN" and the text REST adds to
// each application, as in X10(X10(a0 b0)).
std::string nested_lines(const std::string &definition, const char *macro,
                         unsigned depth, unsigned lines,
                         const std::string &rest) {
  std::string text = definition;
  for (unsigned n = 0; n < lines; ++n) {
    const std::string number = std::to_string(n);
    std::string line = "a" + number + " b" + number;
    for (unsigned d = 0; d < depth; ++d) {
      line = std::string(macro) + "(" + line + rest + ")";
    }
    text += line + "\n";
  }
  return text;
}

// The reuse shape NAME ("reuse-" and the depth, "mixed" or "million").
std::string reuse_shape(const std::string &name) {
  const std::string shape = name.substr(name.find('-') + 1);
  if (shape == "mixed") {
    return nested_lines("#define MIX(x, unused, s) x x x x x #s #x x x x x x\n",
                        "MIX", 4, 300, ", u, s");
  }
  if (shape == "million") {
    std::string text = "#define TWICE(x) x x\nTWICE(";
    for (int i = 0; i < 1000000; ++i) {
      text += "a ";
    }
    return text + ")\n";
  }
  // Six million tokens of output, two times 10^depth a line.
  const unsigned depth = static_cast<unsigned>(std::stoul(shape));
  unsigned lines = 3;
  for (unsigned d = depth; d < 6; ++d) {
    lines *= 10;
  }
  return nested_lines("#define X10(x) x x x x x x x x x x\n", "X10", depth,
                      lines, "");
}

// The input of NAME, written on first use.
const std::string &input(const std::string &name) {
  static std::map<std::string, std::string> paths;
  auto found = paths.find(name);
  if (found != paths.end()) {
    return found->second;
  }
  if (name[0] == 'r') {
    return paths[name] = scratch().write(name + ".c", reuse_shape(name));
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
// The child is forked, not spawned in the benchmark's address space: its
// peak then starts from what the benchmark holds now, not from the most it
// ever held (building the larger inputs), since ru_maxrss is kept across
// exec.
process_result run(std::vector<std::string> command) {
  std::vector<char *> argv;
  for (std::string &a : command) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  process_result result;
  const int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = null_in < 0 || null_out < 0 ? -1 : fork();
  if (pid == 0) {
    dup2(null_in, 0);
    dup2(null_out, 1);
    dup2(null_out, 2);
    execve(argv[0], argv.data(), environ);
    _exit(127);
  }
  if (null_in >= 0) {
    close(null_in);
  }
  if (null_out >= 0) {
    close(null_out);
  }
  if (pid < 0) {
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

// The sides in the order of the table: ours, the programs of --compare,
// clang-cpp-14.
struct side {
  std::string label;
  std::string program;
  bool ours_options; // takes -E, which clang-cpp-14 implies
};

std::vector<side> &sides() {
  static std::vector<side> all;
  return all;
}

struct input_result {
  std::string name;
  std::vector<side_result> sides;
};

std::vector<input_result> &results() {
  static std::vector<input_result> all;
  return all;
}

// The size in MB of an input of a family sized so, else 0 (the reuse
// shapes).
std::size_t megabytes_of(const std::string &name) {
  return name.compare(0, 6, "reuse-") == 0
             ? 0
             : std::stoul(name.substr(name.find('-') + 1));
}

// The sides over the input NAME, taking turns; one process per side and
// iteration.
void run_sides(benchmark::State &state, const std::string &name) {
  if (sides().back().program.empty()) {
    state.SkipWithError("clang-cpp-14 is not installed");
    return;
  }
  const std::string &path = input(name);
  const std::size_t count = sides().size();
  std::vector<side_result> kept(count);
  bool first = true;
  std::size_t start = 0;
  for (auto _ : state) {
    std::vector<process_result> r(count);
    for (std::size_t turn = 0; turn < count; ++turn) {
      const std::size_t i = (start + turn) % count;
      std::vector<std::string> command = {sides()[i].program, "-undef",
                                          "-nostdinc", "-std=gnu99", path};
      if (sides()[i].ours_options) {
        command.insert(command.begin() + 1, "-E");
      }
      r[i] = run(command);
      if (!r[i].ok) {
        state.SkipWithError((sides()[i].label + " failed").c_str());
        return;
      }
    }
    start = (start + 1) % count;
    for (std::size_t i = 0; i < count; ++i) {
      const double peak = static_cast<double>(r[i].peak_kib) / 1024.0;
      if (first || r[i].cpu_seconds < kept[i].cpu_seconds) {
        kept[i].cpu_seconds = r[i].cpu_seconds;
      }
      kept[i].peak_mib = std::max(kept[i].peak_mib, peak);
    }
    first = false;
    state.SetIterationTime(r[0].cpu_seconds);
  }
  for (std::size_t i = 0; i < count; ++i) {
    state.counters[sides()[i].label + "_cpu_s"] = kept[i].cpu_seconds;
    state.counters[sides()[i].label + "_peak_MiB"] = kept[i].peak_mib;
  }
  state.counters["cpu_ratio"] = kept[0].cpu_seconds / kept.back().cpu_seconds;
  state.counters["peak_ratio"] = kept[0].peak_mib / kept.back().peak_mib;
  state.counters["input_MB"] = static_cast<double>(megabytes_of(name));
  results().push_back({name, kept});
}

// The table of the sides, ours against each other one, and per family
// sized in MB the growth of the peak from its smallest to its largest
// input, per input MB.
void print_summary() {
  if (results().empty()) {
    return;
  }
  const std::size_t count = sides().size();
  std::printf("\n");
  for (const side &s : sides()) {
    std::printf("%s: %s\n", s.label.c_str(), s.program.c_str());
  }
  std::printf("\n%-14s", "input");
  for (const side &s : sides()) {
    std::printf(" %9s", (s.label + " CPU").c_str());
  }
  for (std::size_t i = 1; i < count; ++i) {
    std::printf(" %9s", ("/" + sides()[i].label).c_str());
  }
  for (const side &s : sides()) {
    std::printf(" %14s", (s.label + " peak").c_str());
  }
  for (std::size_t i = 1; i < count; ++i) {
    std::printf(" %9s", ("/" + sides()[i].label).c_str());
  }
  std::printf("\n");
  for (const input_result &r : results()) {
    std::printf("%-14s", r.name.c_str());
    for (const side_result &s : r.sides) {
      std::printf(" %8.2fs", s.cpu_seconds);
    }
    for (std::size_t i = 1; i < count; ++i) {
      std::printf(" %9.2f", r.sides[0].cpu_seconds / r.sides[i].cpu_seconds);
    }
    for (const side_result &s : r.sides) {
      std::printf(" %10.1f MiB", s.peak_mib);
    }
    for (std::size_t i = 1; i < count; ++i) {
      std::printf(" %9.2f", r.sides[0].peak_mib / r.sides[i].peak_mib);
    }
    std::printf("\n");
  }
  std::map<std::string, std::pair<const input_result *, const input_result *>>
      families;
  for (const input_result &r : results()) {
    if (megabytes_of(r.name) == 0) {
      continue;
    }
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
  bool heading = false;
  for (const auto &[family, range] : families) {
    const double mb = static_cast<double>(megabytes_of(range.second->name) -
                                          megabytes_of(range.first->name));
    if (mb <= 0) {
      continue;
    }
    if (!heading) {
      std::printf("\npeak growth per input MB\n");
      heading = true;
    }
    std::printf("%-14s", family.c_str());
    for (std::size_t i = 0; i < count; ++i) {
      std::printf(
          " %s %7.1f MiB", sides()[i].label.c_str(),
          (range.second->sides[i].peak_mib - range.first->sides[i].peak_mib) /
              mb);
    }
    std::printf("\n");
  }
}

void register_all() {
  for (const char *name :
       {"line-10", "line-50", "line-100", "macro-1", "macro-2", "macro-4",
        "heavy-1", "heavy-2", "heavy-4", "heavy-8", "reuse-2", "reuse-3",
        "reuse-4", "reuse-5", "reuse-mixed", "reuse-million"}) {
    const std::string n = name;
    const int iterations = n == "line-100"                    ? 1
                           : n == "line-50" || n == "heavy-8" ? 2
                                                              : 3;
    benchmark::RegisterBenchmark(
        n.c_str(), [n](benchmark::State &state) { run_sides(state, n); })
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
  }
}

} // namespace

int main(int argc, char **argv) {
  sides().push_back({"ours", ZOR_PREP_FRONT, true});
  // --compare=PROGRAM is ours to take before the benchmark library reads
  // the rest.
  const char compare[] = "--compare=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], compare, sizeof compare - 1) == 0) {
      sides().push_back({"cmp" + std::to_string(sides().size()),
                         argv[i] + sizeof compare - 1, true});
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  sides().push_back({"clang", zor_test::clang_cpp(), false});
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_summary();
  return 0;
}
