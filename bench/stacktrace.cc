// Symbolises 10,000 addresses spread evenly over the functions of a large
// generated program, whole process against whole process: our command-line
// symboliser on the stack-trace library (bench_stacktrace_symbolise) and
// llvm-symbolizer, both printing every inlined frame with its linkage name,
// file and line.  Each run starts the program, reads the executable's debug
// information, answers all addresses and ends.  After the Google Benchmark
// runs, alternating timed rounds of both print each side's spread and the
// ratio; the machine may be shared, so the figures come from several rounds.
#include "stacktrace/elf.h"
#include "stacktrace/state.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const char subject[] = ZOR_BENCH_SUBJECT;
const char our_tool[] = ZOR_BENCH_SYMBOLISE;
constexpr std::size_t address_count = 10000;

void ignore_error(void *, const char *, int) {}

int no_frame(void *, std::uintptr_t, const char *, int, const char *) {
  return 0;
}

// address_count addresses spread evenly over the bytes of the subject's
// function symbols, read through the library's symbol table (file
// addresses: the subject is not the running program).
const std::vector<std::uintptr_t> &addresses() {
  static std::vector<std::uintptr_t> list;
  if (!list.empty())
    return list;
  stackwalk_state *state =
      stackwalk_new_state(subject, 0, ignore_error, nullptr);
  stackwalk_pc_to_lines(state, 0, no_frame, ignore_error, nullptr);
  std::vector<std::uintptr_t> all;
  // The subject's own table comes first; shared objects follow.
  if (const stackwalk_symbol_table *t = state->symbol_data)
    for (std::uint64_t i = 0; i < t->count; ++i)
      for (std::uint64_t a = 0; a < t->symbols[i].size; ++a)
        all.push_back(t->symbols[i].address + a);
  std::sort(all.begin(), all.end());
  for (std::size_t i = 0; i < address_count && !all.empty(); ++i)
    list.push_back(all[i * all.size() / address_count]);
  return list;
}

std::string address_file() {
  static std::string path;
  if (!path.empty())
    return path;
  char name[] = "/tmp/zor-bench-stacktraceXXXXXX";
  int fd = mkstemp(name);
  std::string text;
  for (std::uintptr_t a : addresses()) {
    char b[32];
    std::snprintf(b, sizeof b, "0x%lx\n", static_cast<unsigned long>(a));
    text += b;
  }
  if (fd < 0 ||
      write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    std::fprintf(stderr, "could not write %s\n", name);
  close(fd);
  path = name;
  return path;
}

std::string llvm_symbolizer() {
  for (const char *p :
       {"/usr/bin/llvm-symbolizer", "/usr/lib/llvm-14/bin/llvm-symbolizer"})
    if (access(p, X_OK) == 0)
      return p;
  return "";
}

std::vector<std::string> our_command() { return {our_tool, subject}; }

std::vector<std::string> llvm_command() {
  return {llvm_symbolizer(), std::string("--obj=") + subject, "--inlines",
          "--functions=linkage", "--no-demangle"};
}

struct run_result {
  double seconds = 0;
  long lines = 0; // output lines, to check that both answered everything
  bool ok = false;
};

// Runs the command with the address file as standard input, reading its
// output to the end; the wall time covers the whole process.
run_result run(const std::vector<std::string> &command) {
  run_result r;
  std::vector<char *> argv;
  for (const std::string &a : command)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0)
    return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, address_file().c_str(),
                                   O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int spawned =
      posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0)
    r.lines += std::count(buffer, buffer + n, '\n');
  close(out[0]);
  int status = 0;
  if (spawned == 0)
    waitpid(pid, &status, 0);
  r.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  r.ok = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

void time_command(benchmark::State &state,
                  const std::vector<std::string> &command) {
  for (auto _ : state) {
    run_result r = run(command);
    if (!r.ok) {
      state.SkipWithError("the command failed");
      return;
    }
    state.SetIterationTime(r.seconds);
  }
  state.counters["addresses"] = static_cast<double>(addresses().size());
}

void BM_StackwalkSymboliseProcess(benchmark::State &state) {
  time_command(state, our_command());
}
BENCHMARK(BM_StackwalkSymboliseProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_LlvmSymbolizerProcess(benchmark::State &state) {
  if (llvm_symbolizer().empty()) {
    state.SkipWithError("llvm-symbolizer is not installed");
    return;
  }
  time_command(state, llvm_command());
}
BENCHMARK(BM_LlvmSymbolizerProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Alternating rounds of both commands; prints each side's minimum, median
// and maximum and the ratios.
void compare(int rounds) {
  std::vector<double> ours, theirs, ratios;
  long our_lines = 0, their_lines = 0;
  for (int i = 0; i < rounds; ++i) {
    run_result a = run(our_command());
    run_result b = run(llvm_command());
    if (!a.ok || !b.ok) {
      std::printf("a command failed\n");
      return;
    }
    ours.push_back(a.seconds);
    theirs.push_back(b.seconds);
    ratios.push_back(b.seconds / a.seconds);
    our_lines = a.lines;
    their_lines = b.lines;
  }
  auto spread = [](const char *who, const std::vector<double> &v) {
    std::printf("  %-16s min %.3f s  median %.3f s  max %.3f s\n", who,
                *std::min_element(v.begin(), v.end()), median(v),
                *std::max_element(v.begin(), v.end()));
  };
  std::printf("%zu addresses, %d alternating rounds, whole processes:\n",
              addresses().size(), rounds);
  spread("stack-trace", ours);
  spread("llvm-symbolizer", theirs);
  std::printf("  llvm-symbolizer / stack-trace: median of the ratios %.2f "
              "(rounds from %.2f to %.2f), ratio of the medians %.2f\n",
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()),
              median(theirs) / median(ours));
  std::printf("  output lines: stack-trace %ld, llvm-symbolizer %ld\n",
              our_lines, their_lines);
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  if (!llvm_symbolizer().empty())
    compare(11);
  unlink(address_file().c_str());
  benchmark::Shutdown();
  return 0;
}
