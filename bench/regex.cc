// This engine against the C library's regcomp/regexec on the same texts
// and the same patterns, each benchmark reporting both times and their
// ratio (ours / the C library's; below 1 is faster).
//
// BM_Regex: one search over 10 MB of text built from words that none of
// the patterns match; every pattern's first match is in the last line, so
// each search scans the whole text (but for "version_anchored", which can
// only match at the first byte).  Both engines run the same fixed number
// of searches: were the count left to the benchmark library, it would
// follow our engine's time alone, and a search that ours ends at once
// while the C library's still measures the 10 MB text would be repeated
// millions of times.
//
// BM_RegexCalls: the way callers use an engine, one compiled pattern and
// many calls over a 5 MB log-like text of about 100,000 lines: one call
// per line (a NUL-terminated line through the POSIX-style fronts), or one
// call per match over the whole text (counted text from the end of the
// previous match: rgx_search, and regexec with REG_STARTEND).  Each job
// runs both engines the same fixed number of times and reports the fastest
// run of each; after the runs the table of these jobs and the geometric
// mean of their ratios are printed.
#include "support/regex.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex.h>
#include <string>
#include <utility>
#include <vector>

namespace {

struct bench_pattern {
  const char *name;
  const char *text;
  int flags; // RGX_* and REG_* flags have the same values
};

const bench_pattern patterns[] = {
    {"literal", "Sherlock Holmes", 0},
    {"literal_icase", "sherlock holmes", 3},
    {"class_star_suffix", "[a-z]*ule", 1},
    {"class_plus_suffix", "[a-z]+ing", 1},
    {"alternation_50",
     "abandon|ability|absence|academy|account|achieve|acquire|address|"
     "advance|adviser|balance|banking|battery|bedroom|benefit|cabinet|"
     "caliber|capable|capital|captain|damage|dealer|decade|defeat|defend|"
     "editor|effort|eleven|emerge|empire|fabric|facing|factor|failed|fairly|"
     "gallery|garbage|general|genuine|gesture|habitat|halfway|handful|"
     "harmful|heading|ideal|ignore|illegal|imagine|impact",
     1},
    {"alternation_icase", "ERROR|WARNING|NOTE", 3},
    {"groups_interval", "(foo|bar|baz)[0-9]{2,4}", 1},
    {"classes", "[[:upper:]][[:lower:]]+ [[:digit:]]+", 1},
    {"dot_star_newline", "x.*y$", 5},
    {"number", "[0-9]+\\.[0-9]+", 1},
    {"basic_groups", "\\(sh\\|th\\)e\\{2\\}", 0},
    {"version_anchored", "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", 9},
};

// Words that no pattern above matches.
const char *const words[] = {
    "the",     "of",        "and",      "to",       "a",        "in",
    "is",      "it",        "that",     "was",      "he",       "for",
    "on",      "are",       "as",       "with",     "his",      "they",
    "at",      "be",        "this",     "from",     "have",     "or",
    "by",      "one",       "had",      "not",      "but",      "what",
    "all",     "were",      "when",     "we",       "there",    "can",
    "an",      "your",      "which",    "their",    "said",     "if",
    "do",      "will",      "each",     "about",    "how",      "up",
    "out",     "them",      "then",     "she",      "many",     "some",
    "so",      "these",     "would",    "other",    "has",      "more",
    "her",     "two",       "like",     "him",      "see",      "time",
    "could",   "no",        "make",     "than",     "first",    "been",
    "its",     "who",       "now",      "people",   "my",       "made",
    "over",    "did",       "down",     "only",     "way",      "find",
    "use",     "may",       "water",    "long",     "little",   "very",
    "after",   "words",     "called",   "just",     "where",    "most",
    "know",    "get",       "through",  "back",     "much",     "before",
    "go",      "good",      "new",      "write",    "our",      "used",
    "me",      "man",       "too",      "any",      "day",      "same",
    "right",   "look",      "think",    "also",     "around",   "another",
    "came",    "come",      "work",     "three",    "word",     "must",
    "because", "does",      "part",     "even",     "place",    "well",
    "such",    "here",      "take",     "why",      "help",     "put",
    "years",   "different", "away",     "again",    "off",      "went",
    "old",     "tell",      "men",      "say",      "small",    "every",
    "found",   "still",     "between",  "name",     "should",   "home",
    "big",     "give",      "air",      "line",     "set",      "own",
    "under",   "read",      "last",     "never",    "us",       "left",
    "end",     "along",     "while",    "might",    "sound",    "below",
    "saw",     "thought",   "both",     "few",      "those",    "always",
    "looked",  "show",      "large",    "often",    "together", "asked",
    "house",   "world",     "want",     "school",   "until",    "form",
    "food",    "keep",      "children", "feet",     "land",     "side",
    "without", "boy",       "once",     "animals",  "life",     "enough",
    "took",    "sometimes", "four",     "head",     "above",    "kind",
    "began",   "almost",    "live",     "page",     "got",      "earth",
    "need",    "far",       "hand",     "high",     "year",     "mother",
    "light",   "parts",     "country",  "father",   "let",      "night",
    "picture", "study",     "second",   "eyes",     "soon",     "times",
    "story",   "boys",      "since",    "white",    "days",     "ever",
    "paper",   "hard",      "near",     "sentence", "better",   "best",
    "across",  "today",     "others",   "however",  "sure",     "means",
    "knew",    "try",       "told",     "young",    "miles",    "sun",
    "ways",    "whole",     "hear",     "heard",    "several",  "change",
    "answer",  "room",      "sea",      "against",  "top",      "turned",
    "learn",   "point",     "city",     "play",     "toward",   "five",
    "himself", "usually",
};

// About 10 MB of sentences in lines of about 70 bytes, then the line that
// holds every pattern's first match.
const std::string &subject() {
  static const std::string text = [] {
    std::string s;
    s.reserve(10u << 20);
    std::uint32_t seed = 12345;
    std::size_t line = 0;
    bool capital = true;
    while (s.size() < (10u << 20)) {
      seed = seed * 1103515245u + 12345u;
      std::string word = words[(seed >> 8) % (sizeof words / sizeof *words)];
      if (capital)
        word[0] = static_cast<char>(word[0] - 'a' + 'A');
      capital = (seed >> 4) % 9 == 0;
      s += word;
      line += word.size() + 1;
      if (capital) {
        s += '.';
        line++;
      }
      if (line > 70) {
        s += '\n';
        line = 0;
      } else {
        s += ' ';
      }
    }
    s += "\nSherlock Holmes capsule singing foobar123 Hello 42 abandon "
         "warning 4.25 thee\n4.8.5 x then y";
    return s;
  }();
  return text;
}

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// Compiles the pattern with both engines, or says why not.
bool compile_both(benchmark::State &state, const char *text, int flags,
                  rgx_pattern *ours, regex_t *theirs) {
  if (rgx_compile_posix(ours, text, flags) == 0 &&
      regcomp(theirs, text, flags) == 0)
    return true;
  state.SkipWithError("the pattern does not compile");
  rgx_release(ours);
  return false;
}

void BM_Regex(benchmark::State &state) {
  const bench_pattern &p = patterns[state.range(0)];
  const char *text = subject().c_str();
  rgx_pattern ours{};
  regex_t theirs;
  if (!compile_both(state, p.text, p.flags, &ours, &theirs))
    return;
  double ours_total = 0, theirs_total = 0;
  bool same = true;
  for (auto _ : state) {
    rgx_span our_spans[4];
    regmatch_t their_spans[4];
    clock_type::time_point start = clock_type::now();
    int our_result = rgx_execute_posix(&ours, text, 4, our_spans, 0);
    double ours_time = seconds_since(start);
    start = clock_type::now();
    int their_result = regexec(&theirs, text, 4, their_spans, 0);
    theirs_total += seconds_since(start);
    ours_total += ours_time;
    state.SetIterationTime(ours_time);
    if (our_result != their_result ||
        (our_result == 0 && !(p.flags & RGX_NOSUB) &&
         (our_spans[0].start != their_spans[0].rm_so ||
          our_spans[0].end != their_spans[0].rm_eo)))
      same = false;
  }
  rgx_release(&ours);
  regfree(&theirs);
  if (!same) {
    state.SkipWithError("the two engines disagree");
    return;
  }
  double n = static_cast<double>(state.iterations());
  state.counters["zor_ms"] = 1000 * ours_total / n;
  state.counters["libc_ms"] = 1000 * theirs_total / n;
  state.counters["ratio"] = ours_total / theirs_total;
  state.SetLabel(p.name);
}

void all_patterns(benchmark::internal::Benchmark *b) {
  for (std::size_t i = 0; i < sizeof patterns / sizeof *patterns; i++)
    b->Arg(static_cast<long>(i));
}
// Searches per pattern and engine: about a second and a half for the
// slowest pattern (the C library's, at some 150 ms a search), a few
// seconds for all of them.
constexpr benchmark::IterationCount searches_per_pattern = 10;
BENCHMARK(BM_Regex)
    ->Apply(all_patterns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(searches_per_pattern);

// Many calls with one compiled pattern.
enum call_shape { per_line, every_match };

struct call_job {
  const char *name;
  const char *text;
  int flags;
  call_shape shape;
};

#define WORDS_50                                                               \
  "abandon|ability|absence|academy|account|achieve|acquire|address|"           \
  "advance|adviser|balance|banking|battery|bedroom|benefit|cabinet|"           \
  "caliber|capable|capital|captain|damage|dealer|decade|defeat|defend|"        \
  "editor|effort|eleven|emerge|empire|fabric|facing|factor|failed|fairly|"     \
  "gallery|garbage|general|genuine|gesture|habitat|halfway|handful|"           \
  "harmful|heading|ideal|ignore|illegal|imagine|impact"

const call_job call_jobs[] = {
    {"number_per_line", "^[0-9]+\\.[0-9]+(\\.[0-9]+)?$", 1, per_line},
    {"version_per_line", "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$", 9, per_line},
    {"kernel_every_match", "kernel", 0, every_match},
    {"number_every_match", "[0-9]+\\.[0-9]+", 1, every_match},
    {"greek_per_line", "(alpha|beta)[a-z ]*(gamma|delta)", 1, per_line},
    {"words_51_every_match", WORDS_50 "|kernel", 1, every_match},
    {"kernel_per_line", "kernel", 0, per_line},
    {"icase_alternation_per_line", "error|warning", 3, per_line},
    {"capitalised_every_match", "[[:upper:]][[:lower:]]+", 1, every_match},
};

const char *const log_words[] = {
    "the",     "module",  "loaded",  "device", "request", "queue",
    "timeout", "retry",   "buffer",  "alpha",  "beta",    "gamma",
    "delta",   "error",   "Warning", "note",   "kernel",  "driver",
    "socket",  "user",    "session", "opened", "closed",  "for",
    "with",    "from",    "pid",     "port",   "Started", "Stopped",
    "account", "address", "general", "impact", "balance", "Ignore",
};

// About 5 MB of log lines (about 100,000 of them, 50 bytes on average):
// words, numbers such as 12 or 3.14, and now and then a line that is only
// a version number, valid or not.
const std::string &log_text() {
  static const std::string text = [] {
    std::string s;
    s.reserve(5u << 20);
    std::uint32_t seed = 2024;
    auto next = [&seed](std::uint32_t below) {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) % below;
    };
    static const char *const versions[] = {"4.8.5", "10.0.1", "0",      "4.",
                                           "01.2",  "2.95",   "1.2.3.4"};
    while (s.size() < (5u << 20)) {
      if (next(10) == 0) {
        s += versions[next(sizeof versions / sizeof *versions)];
        s += '\n';
        continue;
      }
      std::size_t length = 20 + next(70);
      std::size_t line_start = s.size();
      while (s.size() - line_start < length) {
        if (s.size() > line_start)
          s += ' ';
        if (next(8) == 0) {
          s += std::to_string(next(1000));
          if (next(2))
            s += "." + std::to_string(next(100));
        } else {
          s += log_words[next(sizeof log_words / sizeof *log_words)];
        }
      }
      s += '\n';
    }
    return s;
  }();
  return text;
}

// The log text as NUL-terminated lines, and where each begins.
struct split_lines {
  std::string storage;
  std::vector<const char *> lines;
};

const split_lines &log_lines() {
  static const split_lines split = [] {
    split_lines r;
    r.storage = log_text();
    std::vector<std::size_t> begins{0};
    for (std::size_t i = 0; i < r.storage.size(); i++)
      if (r.storage[i] == '\n') {
        r.storage[i] = '\0';
        begins.push_back(i + 1);
      }
    begins.pop_back();
    for (std::size_t begin : begins)
      r.lines.push_back(r.storage.data() + begin);
    return r;
  }();
  return split;
}

// What a job found: matching lines, or the spans of every match.
using findings = std::vector<std::pair<long, long>>;

findings ours_per_line(const rgx_pattern &pattern) {
  findings found;
  const split_lines &split = log_lines();
  for (std::size_t i = 0; i < split.lines.size(); i++)
    if (rgx_execute_posix(&pattern, split.lines[i], 0, nullptr, 0) == 0)
      found.emplace_back(static_cast<long>(i), 0);
  return found;
}

findings theirs_per_line(const regex_t &pattern) {
  findings found;
  const split_lines &split = log_lines();
  for (std::size_t i = 0; i < split.lines.size(); i++)
    if (regexec(&pattern, split.lines[i], 0, nullptr, 0) == 0)
      found.emplace_back(static_cast<long>(i), 0);
  return found;
}

findings ours_every_match(rgx_pattern &pattern) {
  findings found;
  const std::string &text = log_text();
  const int size = static_cast<int>(text.size());
  rgx_registers registers{};
  int at = 0;
  while (at <= size) {
    int start =
        rgx_search(&pattern, text.data(), size, at, size - at, &registers);
    if (start < 0)
      break;
    int end = registers.end[0];
    found.emplace_back(start, end);
    at = end > start ? end : end + 1;
  }
  std::free(registers.start);
  std::free(registers.end);
  return found;
}

findings theirs_every_match(const regex_t &pattern) {
  findings found;
  const std::string &text = log_text();
  const long size = static_cast<long>(text.size());
  long at = 0;
  while (at <= size) {
    regmatch_t span[1];
    span[0].rm_so = at;
    span[0].rm_eo = size;
    if (regexec(&pattern, text.data(), 1, span,
                REG_STARTEND | (at > 0 ? REG_NOTBOL : 0)) != 0)
      break;
    found.emplace_back(span[0].rm_so, span[0].rm_eo);
    at = span[0].rm_eo > span[0].rm_so ? span[0].rm_eo : span[0].rm_eo + 1;
  }
  return found;
}

struct job_result {
  double ours_ms, theirs_ms;
  std::size_t found;
};
std::map<int, job_result> job_results;

void BM_RegexCalls(benchmark::State &state) {
  const int index = static_cast<int>(state.range(0));
  const call_job &job = call_jobs[index];
  log_lines();
  rgx_pattern ours{};
  regex_t theirs;
  if (!compile_both(state, job.text, job.flags, &ours, &theirs))
    return;
  // The fastest run of each engine: the machine may be busy with other
  // work, which only ever adds time.
  double ours_best = 1e30, theirs_best = 1e30;
  bool same = true;
  std::size_t found = 0;
  for (auto _ : state) {
    clock_type::time_point start = clock_type::now();
    findings our_findings =
        job.shape == per_line ? ours_per_line(ours) : ours_every_match(ours);
    double ours_time = seconds_since(start);
    start = clock_type::now();
    findings their_findings = job.shape == per_line
                                  ? theirs_per_line(theirs)
                                  : theirs_every_match(theirs);
    double theirs_time = seconds_since(start);
    ours_best = ours_time < ours_best ? ours_time : ours_best;
    theirs_best = theirs_time < theirs_best ? theirs_time : theirs_best;
    state.SetIterationTime(ours_time);
    same = same && our_findings == their_findings;
    found = our_findings.size();
  }
  rgx_release(&ours);
  regfree(&theirs);
  if (!same) {
    state.SkipWithError("the two engines disagree");
    return;
  }
  state.counters["zor_ms"] = 1000 * ours_best;
  state.counters["libc_ms"] = 1000 * theirs_best;
  state.counters["ratio"] = ours_best / theirs_best;
  state.counters["found"] = static_cast<double>(found);
  state.SetLabel(job.name);
  job_results[index] = {1000 * ours_best, 1000 * theirs_best, found};
}

void all_call_jobs(benchmark::internal::Benchmark *b) {
  for (std::size_t i = 0; i < sizeof call_jobs / sizeof *call_jobs; i++)
    b->Arg(static_cast<long>(i));
}
// Runs per job and engine: under two seconds for the slowest job.
constexpr benchmark::IterationCount runs_per_job = 20;
BENCHMARK(BM_RegexCalls)
    ->Apply(all_call_jobs)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(runs_per_job);

// The table of the many-calls jobs that ran, with the geometric mean of
// their ratios.
void print_call_table() {
  if (job_results.empty())
    return;
  std::printf("\n%-28s %10s %10s %8s %8s\n", "many calls (fastest run)",
              "ours ms", "libc ms", "ratio", "found");
  double log_sum = 0;
  for (const auto &[index, r] : job_results) {
    double ratio = r.ours_ms / r.theirs_ms;
    log_sum += std::log(ratio);
    std::printf("%-28s %10.2f %10.2f %8.3f %8zu\n", call_jobs[index].name,
                r.ours_ms, r.theirs_ms, ratio, r.found);
  }
  std::printf("geometric mean of %zu jobs: %.3f\n", job_results.size(),
              std::exp(log_sum / static_cast<double>(job_results.size())));
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_call_table();
  return 0;
}
