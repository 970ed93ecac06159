// Symbolises every fourth byte of every function of a large generated
// program in one process, and runs llvm-symbolizer over the same addresses
// for comparison.  After the Google Benchmark runs, one timed run of each
// prints the ratio.
#include "stacktrace/elf.h"
#include "stacktrace/state.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char subject[] = ZOR_BENCH_SUBJECT;

void ignore_error(void *, const char *, int) {}

int count_frame(void *data, std::uintptr_t, const char *, int, const char *) {
  ++*static_cast<long *>(data);
  return 0;
}

// The subject's function addresses, read through the library's own symbol
// table (file addresses: the subject is not the running program).
const std::vector<std::uintptr_t> &addresses() {
  static std::vector<std::uintptr_t> list;
  if (!list.empty())
    return list;
  stackwalk_state *state = stackwalk_new_state(subject, 0, ignore_error, nullptr);
  long frames = 0;
  stackwalk_pc_to_lines(state, 0, count_frame, ignore_error, &frames);
  for (const stackwalk_symbol_table *t = state->symbol_data; t != nullptr;
       t = t->next) {
    if (t != state->symbol_data)
      break; // the subject's table comes first
    for (std::uint64_t i = 0; i < t->count; ++i)
      for (std::uint64_t a = 0; a < t->symbols[i].size; a += 4)
        list.push_back(t->symbols[i].address + a);
  }
  return list;
}

long symbolise_all() {
  stackwalk_state *state = stackwalk_new_state(subject, 0, ignore_error, nullptr);
  long frames = 0;
  for (std::uintptr_t a : addresses())
    stackwalk_pc_to_lines(state, a, count_frame, ignore_error, &frames);
  return frames;
}

std::string symbolizer() {
  for (const char *p : {"/usr/bin/llvm-symbolizer", "/usr/lib/llvm-14/bin/llvm-symbolizer"})
    if (access(p, X_OK) == 0)
      return p;
  return "";
}

std::string address_file() {
  static std::string path;
  if (!path.empty())
    return path;
  char name[] = "/tmp/zor-bench-stacktraceXXXXXX";
  int fd = mkstemp(name);
  std::string text;
  for (std::uintptr_t a : addresses())
    text += "0x" + [&] {
      char b[24];
      std::snprintf(b, sizeof b, "%lx", static_cast<unsigned long>(a));
      return std::string(b);
    }() + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    std::fprintf(stderr, "could not write %s\n", name);
  close(fd);
  path = name;
  return path;
}

long run_symbolizer(const std::string &tool) {
  std::string command = tool + " --obj=" + subject + " < " + address_file();
  FILE *pipe = popen(command.c_str(), "r");
  long lines = 0;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
    ++lines;
  pclose(pipe);
  return lines;
}

void BM_StackwalkSymbolise(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(symbolise_all());
  state.counters["addresses"] = static_cast<double>(addresses().size());
}
BENCHMARK(BM_StackwalkSymbolise)->Unit(benchmark::kMillisecond);

void BM_LlvmSymbolizer(benchmark::State &state) {
  std::string tool = symbolizer();
  if (tool.empty()) {
    state.SkipWithError("llvm-symbolizer is not installed");
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(run_symbolizer(tool));
  state.counters["addresses"] = static_cast<double>(addresses().size());
}
BENCHMARK(BM_LlvmSymbolizer)->Unit(benchmark::kMillisecond);

double seconds(long (*fn)()) {
  auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::string tool = symbolizer();
  if (!tool.empty()) {
    static std::string t = tool;
    double ours = seconds(symbolise_all);
    double theirs = seconds([] { return run_symbolizer(t); });
    std::printf("%zu addresses: stack-trace library %.3f s, llvm-symbolizer "
                "%.3f s, llvm-symbolizer / library = %.2f\n",
                addresses().size(), ours, theirs, theirs / ours);
  }
  unlink(address_file().c_str());
  benchmark::Shutdown();
  return 0;
}
