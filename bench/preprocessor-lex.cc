// Lexing throughput: a generated 20 MB C file (identifiers, numbers,
// strings, comments, some backslash-newlines) lexed to the end with each
// line searcher; reported as bytes per second.
//
// This benchmark times one internal unit, the lexer, and so reaches inside
// the library as a unit test does: it reads tokens with the lexer's own
// prep_fetch_token (lexer.h), below the macro expander, and swaps the line
// searcher through the prep_line_search_impl hook (line-search.h), which
// no host chooses.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/line-map.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/lexer.h"
#include "preprocessor/line-search.h"
#include "preprocessor/preprocessor.h"

namespace {

const std::string &source() {
  static const std::string text = [] {
    std::string s;
    s.reserve(21u << 20);
    unsigned n = 0;
    while (s.size() < (20u << 20)) {
      ++n;
      s += "static int identifier_" + std::to_string(n % 1000) +
           " = compute(value_" + std::to_string(n % 97) + ", " +
           std::to_string(n * 7919u) + ", 0x" + std::to_string(n % 4096) +
           "UL, 3.25e-2);\n";
      s += "  const char *text_" + std::to_string(n % 50) +
           " = \"a string literal with some words in it\\n\";\n";
      if (n % 4 == 0)
        s += "  /* a block comment that says what happens next */\n";
      if (n % 5 == 0)
        s += "  total += first_term // a line comment\n      + second_term;\n";
      if (n % 16 == 0)
        s += "#define LONG_MACRO(x) \\\n  ((x) * 2 + \\\n   (x))\n";
    }
    return s;
  }();
  return text;
}

bool quiet(prep_instance *, int, int, loc_id, std::uint32_t, const char *,
           va_list *) {
  return true;
}

void lex_all(benchmark::State &state, prep_line_search_fn searcher) {
  const std::string &text = source();
  auto *buffer = static_cast<unsigned char *>(std::malloc(text.size() + 16));
  std::size_t tokens = 0;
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
    prep_line_search_impl = searcher;
    prep_hooks_of(reader)->on_diagnostic = quiet;
    prep_apply_settings(reader);
    prep_open_main_text(reader, "bench.c", buffer, text.size());
    state.ResumeTiming();
    tokens = 0;
    while (prep_fetch_token(reader)->kind != TK_EOF)
      ++tokens;
    state.PauseTiming();
    prep_instance_destroy(reader);
    locmap_table_release(&table);
    state.ResumeTiming();
  }
  std::free(buffer);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
}

void BM_LexSse2(benchmark::State &state) {
  lex_all(state, prep_line_search_sse2);
}
void BM_LexPortable(benchmark::State &state) {
  lex_all(state, prep_line_search_portable);
}

BENCHMARK(BM_LexSse2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexPortable)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
