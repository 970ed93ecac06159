// #if evaluation throughput: 100,000 generated #if lines, each followed by
// a one-token group and #endif, read to the end of input.  The mixed text
// uses macros and "defined" beside arithmetic of every operator; the plain
// text has numbers and operators only.  Each text is read from a file in a
// temporary directory.  Reported as #if lines per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"

namespace {

constexpr unsigned LINES = 100000;

std::string mixed_text() {
  std::string s;
  for (unsigned m = 0; m < 100; ++m) {
    s += "#define M" + std::to_string(m) + " (" + std::to_string(m * 37 + 1) +
         " + " + std::to_string(m % 7) + ")\n";
  }
  for (unsigned i = 0; i < LINES; ++i) {
    std::string n = std::to_string(i);
    switch (i % 4) {
    case 0:
      s += "#if (M" + std::to_string(i % 100) + " * 3 + " + n +
           ") % 7 == 2 && defined(M" + std::to_string(i % 150) + ")\n";
      break;
    case 1:
      s += "#if !defined N" + n + " || (1 << " + std::to_string(i % 60) +
           ") > 0x" + std::to_string(i) + "u\n";
      break;
    case 2:
      s += "#if defined M" + std::to_string(i % 120) + " ? (M" +
           std::to_string(i % 100) + " - " + n + ") / 3 >= -5 : 'a' + " + n +
           " != 0\n";
      break;
    default:
      s += "#if ((" + n + " ^ 0x55) | (" + n + " & 0xf0)) >> 2 < M" +
           std::to_string(i % 100) + " * M" + std::to_string((i + 1) % 100) +
           " && ~" + n + " < 0\n";
      break;
    }
    s += "x" + n + "\n#endif\n";
  }
  return s;
}

std::string plain_text() {
  std::string s;
  for (unsigned i = 0; i < LINES; ++i) {
    std::string n = std::to_string(i);
    s += "#if (" + n + " * 3 + 17) % 7 == 2 || (" + n + " << 3) - " + n +
         " / 5 > 100000 && -" + n + " < 0 ? 1 : 0\nx\n#endif\n";
  }
  return s;
}

bool quiet(prep_instance *, int, int, loc_id, std::uint32_t, const char *,
           va_list *) {
  return true;
}

// The text as a main file in a temporary directory, removed at exit.
struct main_file {
  std::string directory;
  std::string path;
  explicit main_file(const std::string &text) {
    char templ[] = "/tmp/zor-bench-expr-XXXXXX";
    if (!mkdtemp(templ)) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    directory = templ;
    path = directory + "/if-lines.c";
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
        std::fclose(f) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
  }
  ~main_file() {
    std::remove(path.c_str());
    rmdir(directory.c_str());
  }
};

// Reads the file to its end through the macro-expanded stream.
void read_all(benchmark::State &state, const std::string &text) {
  main_file file(text);
  std::size_t tokens = 0;
  for (auto _ : state) {
    state.PauseTiming();
    locmap_table table;
    locmap_table_init(&table);
    prep_instance *reader =
        prep_instance_create(PREP_LANG_GNUC99, nullptr, &table);
    prep_hooks_of(reader)->on_diagnostic = quiet;
    prep_apply_settings(reader);
    prep_init_charsets(reader);
    state.ResumeTiming();
    if (!prep_open_main_file(reader, file.path.c_str())) {
      state.SkipWithError("cannot open the generated file");
    }
    tokens = 0;
    while (prep_next_token(reader)->kind != TK_EOF)
      ++tokens;
    state.PauseTiming();
    prep_instance_destroy(reader);
    locmap_table_release(&table);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          LINES);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["groups_taken"] = static_cast<double>(tokens);
}

void BM_IfMixed(benchmark::State &state) {
  static const std::string text = mixed_text();
  read_all(state, text);
}

void BM_IfArithmetic(benchmark::State &state) {
  static const std::string text = plain_text();
  read_all(state, text);
}

BENCHMARK(BM_IfMixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IfArithmetic)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
