// Searching 10 MB of text: this engine against the C library's
// regcomp/regexec on the same text and the same patterns.  The text is
// built from words that none of the patterns match; every pattern's first
// match is in the last line, so each search scans the whole text.  Each
// benchmark reports both times and their ratio (ours / the C library's;
// below 1 is faster).
#include "support/regex.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <regex.h>
#include <string>

namespace {

struct bench_pattern {
  const char *name;
  const char *text;
  int flags;  // RGX_* and REG_* flags have the same values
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
    "the", "of", "and", "to", "a", "in", "is", "it", "that", "was", "he",
    "for", "on", "are", "as", "with", "his", "they", "at", "be", "this",
    "from", "have", "or", "by", "one", "had", "not", "but", "what", "all",
    "were", "when", "we", "there", "can", "an", "your", "which", "their",
    "said", "if", "do", "will", "each", "about", "how", "up", "out", "them",
    "then", "she", "many", "some", "so", "these", "would", "other", "has",
    "more", "her", "two", "like", "him", "see", "time", "could", "no",
    "make", "than", "first", "been", "its", "who", "now", "people", "my",
    "made", "over", "did", "down", "only", "way", "find", "use", "may",
    "water", "long", "little", "very", "after", "words", "called", "just",
    "where", "most", "know", "get", "through", "back", "much", "before",
    "go", "good", "new", "write", "our", "used", "me", "man", "too", "any",
    "day", "same", "right", "look", "think", "also", "around", "another",
    "came", "come", "work", "three", "word", "must", "because", "does",
    "part", "even", "place", "well", "such", "here", "take", "why", "help",
    "put", "years", "different", "away", "again", "off", "went", "old",
    "tell", "men", "say", "small", "every", "found", "still", "between",
    "name", "should", "home", "big", "give", "air", "line", "set", "own",
    "under", "read", "last", "never", "us", "left", "end", "along", "while",
    "might", "sound", "below", "saw", "thought", "both", "few",
    "those", "always", "looked", "show", "large", "often", "together",
    "asked", "house", "world", "want", "school", "until", "form", "food",
    "keep", "children", "feet", "land", "side", "without", "boy", "once",
    "animals", "life", "enough", "took", "sometimes", "four", "head",
    "above", "kind", "began", "almost", "live", "page", "got", "earth",
    "need", "far", "hand", "high", "year", "mother", "light", "parts",
    "country", "father", "let", "night", "picture", "study", "second",
    "eyes", "soon", "times", "story", "boys", "since", "white", "days",
    "ever", "paper", "hard", "near", "sentence", "better", "best", "across",
    "today", "others", "however", "sure", "means", "knew", "try",
    "told", "young", "miles", "sun", "ways", "whole", "hear", "heard",
    "several", "change", "answer", "room", "sea", "against", "top",
    "turned", "learn", "point", "city", "play", "toward", "five", "himself",
    "usually",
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

void BM_Regex(benchmark::State &state) {
  const bench_pattern &p = patterns[state.range(0)];
  const char *text = subject().c_str();
  rgx_pattern ours{};
  regex_t theirs;
  if (rgx_compile_posix(&ours, p.text, p.flags) != 0 ||
      regcomp(&theirs, p.text, p.flags) != 0) {
    state.SkipWithError("the pattern does not compile");
    rgx_release(&ours);
    return;
  }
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
BENCHMARK(BM_Regex)->Apply(all_patterns)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->MinTime(0.3);

}  // namespace

BENCHMARK_MAIN();
