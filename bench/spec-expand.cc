// Expanding the compilers row of one C input and the link command through
// the recording executor, with 0 and 1,000 switches (-D definitions, one
// in ten with an -f or -W option between them).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/compilers.h"
#include "driver/driver-state.h"
#include "driver/execute-seam.h"
#include "driver/spec-expand.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "driver/temp-list.h"

namespace {

void BM_CompileAndLinkSpecs(benchmark::State &state) {
  diag_program_name = "zor";
  diag_context_init(diag_global, 0);
  switch_and_input_lists_clear();
  spec_list_reset();
  spec_list_init_builtin();
  compilers_init();

  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> texts;
  texts.reserve(count);
  for (int i = 0; i < count; i++) {
    if (i % 10 == 9)
      texts.push_back((i % 20 == 19 ? "-Wno-warn" : "-fflag") +
                      std::to_string(i));
    else
      texts.push_back("MACRO_" + std::to_string(i) + "=1");
  }
  for (int i = 0; i < count; i++) {
    const char *arg = texts[i].c_str();
    if (texts[i][0] == '-')
      switch_list_append(arg, 0, nullptr, true, true);
    else
      switch_list_append("-D", 1, &arg, true, true);
  }
  input_list_append("src/x.c", nullptr);
  outfiles_reset(1);

  spec_recording_executor recorder;
  spec_executor_current = &recorder;
  std::size_t words = 0;
  for (auto _ : state) {
    input_index = 0;
    input_set_current("src/x.c");
    inputs[0].row = compiler_for_input("src/x.c", 7, nullptr);
    current_compiler_row = inputs[0].row;
    spec_run(inputs[0].row->spec);
    input_index = 1;
    spec_run(link_command_text);

    state.PauseTiming();
    for (const auto &e : recorder.events)
      words += e.words.size();
    recorder.events.clear();
    for (int i = 0; i < switch_count; i++)
      switches[i].flags = 0;
    tempfile_purge_all();
    tempfile_purge_failure_list();
    tempfile_clear_failure_list();
    spec_interpreter_reset();
    state.ResumeTiming();
  }
  state.counters["words"] = benchmark::Counter(
      static_cast<double>(words), benchmark::Counter::kAvgIterations);
  spec_executor_current = nullptr;
  switch_and_input_lists_clear();
  spec_list_reset();
}
BENCHMARK(BM_CompileAndLinkSpecs)
    ->Arg(0)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
