// Demangling speed: our test tool against llvm-cxxfilt on the same corpus
// (the C++ symbols of the machine's LLVM library), each as a process reading
// the corpus from standard input, and our demangler in process.
#include "support/demangle.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const char *const kLibrary = "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1";

struct corpus {
  std::string path;
  std::vector<std::string> names;
};

const corpus &get_corpus() {
  static corpus c = [] {
    corpus made;
    if (access(kLibrary, R_OK) != 0) return made;
    std::string command =
        std::string("nm -D --defined-only ") + kLibrary + " 2>/dev/null";
    FILE *p = popen(command.c_str(), "r");
    if (!p) return made;
    char line[65536];
    while (std::fgets(line, sizeof line, p)) {
      std::string s = line;
      std::size_t space = s.rfind(' ');
      if (space != std::string::npos) s.erase(0, space + 1);
      std::size_t end = s.find_first_of("@\n");
      if (end != std::string::npos) s.erase(end);
      if (s.compare(0, 2, "_Z") == 0) made.names.push_back(s);
    }
    pclose(p);
    char path[] = "/tmp/zor-demangle-bench-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return made;
    FILE *out = fdopen(fd, "w");
    for (const std::string &n : made.names)
      std::fprintf(out, "%s\n", n.c_str());
    std::fclose(out);
    made.path = path;
    std::atexit([] { unlink(get_corpus().path.c_str()); });
    return made;
  }();
  return c;
}

void run_tool(benchmark::State &state, const std::string &tool) {
  const corpus &c = get_corpus();
  if (c.path.empty()) {
    state.SkipWithError("no corpus library");
    return;
  }
  std::string command = tool + " < " + c.path + " > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError(("cannot run " + tool).c_str());
      return;
    }
  }
  state.counters["names"] = double(c.names.size());
}

void BM_OurTool(benchmark::State &state) { run_tool(state, ZOR_DEMANGLE_TOOL); }
void BM_LlvmCxxfilt(benchmark::State &state) {
  run_tool(state, "llvm-cxxfilt");
}

void BM_InProcess(benchmark::State &state) {
  const corpus &c = get_corpus();
  if (c.names.empty()) {
    state.SkipWithError("no corpus library");
    return;
  }
  for (auto _ : state) {
    for (const std::string &n : c.names) {
      char *text = dmg_demangle(n.c_str(), DMG_WITH_PARAMS | DMG_QUALIFIERS);
      benchmark::DoNotOptimize(text);
      std::free(text);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) *
                          int64_t(c.names.size()));
}

BENCHMARK(BM_OurTool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LlvmCxxfilt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcess)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
