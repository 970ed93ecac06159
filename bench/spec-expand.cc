// Expanding the compilers row of one C input and the link command through
// the recording executor, with 0 and 1,000 switches (-D definitions, one
// in ten with an -f or -W option between them).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/compilers.h"
#include "driver/execute-seam.h"
#include "driver/session.h"
#include "driver/spec-expand.h"
#include "driver/specs.h"
#include "driver/switches.h"

namespace {

// A fresh session with the built-in specs, the switches of TEXTS and
// one input.
void set_up(const std::vector<std::string> &texts) {
  driver_session_fresh();
  spec_list_init_builtin();
  compilers_init();
  for (const std::string &text : texts) {
    const char *arg = text.c_str();
    if (text[0] == '-')
      switch_list_append(arg, 0, nullptr, true, true);
    else
      switch_list_append("-D", 1, &arg, true, true);
  }
  input_list_append("src/x.c", nullptr);
  outfiles_reset(1);
}

void BM_CompileAndLinkSpecs(benchmark::State &state) {
  diag_program_name = "zor";
  diag_context_init(diag_global, 0);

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
  set_up(texts);

  spec_recording_executor recorder;
  spec_executor_current = &recorder;
  std::size_t words = 0;
  for (auto _ : state) {
    session().work.input_index = 0;
    input_set_current("src/x.c");
    session().work.inputs[0].row = compiler_for_input("src/x.c", 7, nullptr);
    session().work.current_compiler_row = session().work.inputs[0].row;
    spec_run(session().work.inputs[0].row->spec);
    session().work.input_index = 1;
    spec_run(session().specs.link_command_text);

    state.PauseTiming();
    for (const auto &e : recorder.events)
      words += e.words.size();
    recorder.events.clear();
    set_up(texts);
    state.ResumeTiming();
  }
  state.counters["words"] = benchmark::Counter(
      static_cast<double>(words), benchmark::Counter::kAvgIterations);
  spec_executor_current = nullptr;
  driver_session_fresh();
}
BENCHMARK(BM_CompileAndLinkSpecs)
    ->Arg(0)
    ->Arg(1000)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
