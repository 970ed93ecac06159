// Demangling speed: our test tool against llvm-cxxfilt on the same corpus
// (the C++ symbols of the machine's LLVM library), each as a process reading
// the corpus from standard input, and our demangler in process.
#include "support/demangle.h"
#include "tests/support/process.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

const char *const kLibrary = "/usr/lib/x86_64-linux-gnu/libLLVM-14.so.1";

// Both members hold the same names in the same order: text feeds a tool's standard input, names
// feeds the in-process loop.
struct corpus {
  std::string text; // the names, one a line
  std::vector<std::string> names;
};

// Built on the first call and shared by the three benchmarks. It stays empty when the library
// can't be read or nm yields nothing, and callers must test names for that.
const corpus &get_corpus() {
  static corpus c = [] {
    corpus made;
    if (access(kLibrary, R_OK) != 0)
      return made;
    std::optional<std::string> symbols =
        zor_test::oracle_output({"nm", "-D", "--defined-only", kLibrary});
    for (std::string s : zor_test::lines_of(symbols.value_or(""))) {
      // Keeps the last field of an nm line and cuts any symbol version: "0000000000001000 T
      // _ZN1a1bEv@@V1" becomes "_ZN1a1bEv".
      std::size_t space = s.rfind(' ');
      if (space != std::string::npos)
        s.erase(0, space + 1);
      std::size_t end = s.find('@');
      if (end != std::string::npos)
        s.erase(end);
      if (s.compare(0, 2, "_Z") == 0) {
        made.names.push_back(s);
        made.text += s + "\n";
      }
    }
    return made;
  }();
  return c;
}

void run_tool(benchmark::State &state, const std::string &tool) {
  const corpus &c = get_corpus();
  if (c.names.empty()) {
    state.SkipWithError("no corpus library");
    return;
  }
  std::string path = zor_test::find_in_path(tool);
  zor_test::run_options o;
  o.argv = {path};
  o.input = c.text;
  for (auto _ : state) {
    // The empty path is tested first, so a tool that wasn't found is never started.
    if (path.empty() || zor_test::run(path, o).code() != 0) {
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
      // Freed inside the timed loop, so the figure includes releasing each result; free accepts a
      // null pointer.
      std::free(text);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) *
                          int64_t(c.names.size()));
}

// The work happens in a child process, whose CPU time isn't charged to this one, so the two tool
// benchmarks go by wall time.
BENCHMARK(BM_OurTool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LlvmCxxfilt)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_InProcess)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
