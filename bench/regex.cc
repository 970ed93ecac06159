// Compile-and-search over a set of patterns: this engine against the C
// library's regcomp/regexec, in the same run.
#include "support/regex.h"

#include <benchmark/benchmark.h>
#include <regex.h>
#include <string>

namespace {

struct bench_pattern {
  const char *text;
  int flags;  // RGX_* and REG_* flags have the same values
};

const bench_pattern patterns[] = {
    {"^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", 1},
    {"[a-z]+@[a-z]+\\.(com|org)", 1},
    {"(foo|bar|baz)[0-9]{2,4}", 1},
    {"\\(a*\\)b\\1", 0},
    {"[[:upper:]][[:lower:]]+ [[:digit:]]+", 1},
    {"ERROR|WARNING|NOTE", 3},
    {"x.*y$", 5},
    {"needle", 0},
};

// A few kilobytes of log-like text with the interesting bits near the end.
const std::string &subject() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < 60; i++)
      s += "line " + std::to_string(i) + ": the quick brown fox aab jumps\n";
    s += "Mail joe@example.com about bar2014, Warning 42 x then y\n";
    s += "needle\n4.8.5";
    return s;
  }();
  return text;
}

void BM_RegexZor(benchmark::State &state) {
  const char *text = subject().c_str();
  for (auto _ : state) {
    int matched = 0;
    for (const bench_pattern &p : patterns) {
      rgx_pattern compiled{};
      if (rgx_compile_posix(&compiled, p.text, p.flags) == 0) {
        rgx_span spans[4];
        matched += rgx_execute_posix(&compiled, text, 4, spans, 0) == 0;
      }
      rgx_release(&compiled);
    }
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_RegexZor);

void BM_RegexLibc(benchmark::State &state) {
  const char *text = subject().c_str();
  for (auto _ : state) {
    int matched = 0;
    for (const bench_pattern &p : patterns) {
      regex_t compiled;
      if (regcomp(&compiled, p.text, p.flags) == 0) {
        regmatch_t spans[4];
        matched += regexec(&compiled, text, 4, spans, 0) == 0;
        regfree(&compiled);
      }
    }
    benchmark::DoNotOptimize(matched);
  }
}
BENCHMARK(BM_RegexLibc);

}  // namespace

BENCHMARK_MAIN();
