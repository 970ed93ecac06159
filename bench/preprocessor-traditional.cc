// Traditional-mode throughput: a generated macro corpus (object-like and
// function-like definitions, nested invocations, invocations across lines,
// string parameters, comments, conditional groups) read line by line in
// traditional mode, and the same text through the standard macro expander;
// reported as input bytes per second.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/line-map.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/preprocessor.h"

namespace {

// Builds the corpus on the first call and keeps it for the life of the process, so both benchmarks
// read the same bytes.
const std::string &source() {
  static const std::string text = [] {
    std::string s;
    // The loop stops once past 8 MiB and one round adds well under 1 KiB, so 9 MiB avoids any
    // reallocation.
    s.reserve(9u << 20);
    s += "#define ZERO 0\n#define ONE 1\n#define ADD(a, b) ((a) + (b))\n"
         "#define MUL(a, b) ((a) * (b))\n#define SQ(x) MUL(x, x)\n"
         "#define STR(x) \"x\"\n#define PAIR(a, b) { a, b }\n"
         "#define CALL(f, x) f(x)\n#define NEST(x) ADD(SQ(x), MUL(ONE, x))\n";
    unsigned n = 0;
    while (s.size() < (8u << 20)) {
      ++n;
      std::string k = std::to_string(n % 1000);
      // Only multiples of 50 are defined, which gives 20 names; from n = 1050 on they are defined
      // again with the same body.
      if (n % 50 == 0) {
        s += "#define VALUE_" + k + " ADD(" + k + ", ONE)\n";
      }
      // Picks the latest VALUE_ definition: n = 1234 gives 24 * 50 = 1200, then 200. For n below
      // 50 it names VALUE_0, which stays a plain identifier until n = 1000 defines it.
      s += "int v_" + k + " = NEST(VALUE_" +
           std::to_string((n / 50) * 50 % 1000) + ") + SQ(" + k + ");\n";
      s += "const char *s_" + k + " = STR(name_" + k + ");  /* a comment */\n";
      s += "struct pair p_" + k + " = PAIR(ADD(1, 2),\n    CALL(SQ, " + k +
           "));\n";
      if (n % 8 == 0) {
        s += "#if ONE\nlong kept_" + k + " = MUL(ZERO, " + k +
             ");\n#else\n"
             "long skipped_" +
             k + ";\n#endif\n";
      }
    }
    return s;
  }();
  return text;
}

bool quiet(prep_instance *, int, int, loc_id, std::uint32_t, const char *,
           va_list *) {
  return true;
}

void run(benchmark::State &state, bool traditional) {
  const std::string &text = source();
  // The 16 extra bytes hold a newline and 15 zeros after the text; the length given to the reader
  // leaves them out.
  auto *buffer = static_cast<unsigned char *>(std::malloc(text.size() + 16));
  std::size_t units = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Line cleaning works in place: every run starts from a fresh copy.
    std::memcpy(buffer, text.data(), text.size());
    std::memset(buffer + text.size(), 0, 16);
    buffer[text.size()] = '\n';
    locmap_table table;
    locmap_table_init(&table);
    prep_instance *reader =
        prep_instance_create(PREP_LANG_GNUC99, nullptr, &table);
    prep_hooks_of(reader)->on_diagnostic = quiet;
    prep_settings_of(reader)->traditional_mode = traditional;
    prep_apply_settings(reader);
    prep_init_charsets(reader);
    prep_open_main_text(reader, "bench.c", buffer, text.size());
    state.ResumeTiming();
    // Reset on each pass, so the counter reports one pass and not the sum over iterations.
    units = 0;
    if (traditional) {
      // Units are lines here and tokens in the other branch, so only the byte rate compares the
      // two modes.
      while (prep_trad_next_line(reader))
        ++units;
    } else {
      while (prep_next_token(reader)->kind != TK_EOF)
        ++units;
    }
    state.PauseTiming();
    // The reader was given a pointer to the table, so it goes first.
    prep_instance_destroy(reader);
    locmap_table_release(&table);
    state.ResumeTiming();
  }
  std::free(buffer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters[traditional ? "lines" : "tokens"] = static_cast<double>(units);
}

void BM_Traditional(benchmark::State &state) { run(state, true); }
void BM_Standard(benchmark::State &state) { run(state, false); }

BENCHMARK(BM_Traditional)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Standard)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
