// Decoding a long command line with the driver's class mask.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "options/opts-common.h"

namespace {

// A command line of `words` words in the mix a large build sends to the
// driver: inputs, -I and -D with separate and joined arguments, warnings
// and their negative forms, machine options, linker pass-throughs, long
// options with abbreviations and a few unknown words, with options that
// later ones cancel.
std::vector<std::string> long_command_line(std::size_t words) {
  // Order matters here: "-I", "-o", "-include", "-MF", "--param" and "-x" are each followed by
  // their argument as a separate word.
  static const char *const pattern[] = {"-c",
                                        "-O2",
                                        "-g",
                                        "-Wall",
                                        "-Wno-unused",
                                        "-fPIC",
                                        "-fpic",
                                        "-I",
                                        "include/dir",
                                        "-Dmacro=1",
                                        "-mcpu=power7",
                                        "-m64",
                                        "-m32",
                                        "-Wl,--as-needed",
                                        "-o",
                                        "out.o",
                                        "--sysroot=/sys",
                                        "--verb",
                                        "-std=c99",
                                        "-fno-strict-aliasing",
                                        "src/file.c",
                                        "-include",
                                        "config.h",
                                        "-MD",
                                        "-MF",
                                        "dep.d",
                                        "-pipe",
                                        "-fbogus-option",
                                        "--param",
                                        "max-inline-insns-auto=30",
                                        "-x",
                                        "c",
                                        "-lm",
                                        "-shared",
                                        "-pie"};
  // The program name takes the first place, as in a real argv, and counts towards the requested
  // number of words.
  std::vector<std::string> out = {"zor"};
  // Whole copies of the 35-word pattern are added until the line is long enough, then the excess
  // is cut. For 100 words the size goes 1, 36, 71, 106 and is cut to 100, so the last copy stops
  // at "--param".
  while (out.size() < words)
    for (const char *w : pattern)
      out.push_back(w);
  out.resize(words);
  return out;
}

void BM_DecodeLongCommandLine(benchmark::State &state) {
  std::vector<std::string> words =
      long_command_line(static_cast<std::size_t>(state.range(0)));
  // These pointers borrow the text of the strings in words, which must stay alive and unchanged
  // while argv is in use. No null pointer ends the array; the decoder is given its length.
  std::vector<const char *> argv;
  for (const std::string &w : words)
    argv.push_back(w.c_str());
  for (auto _ : state) {
    opt_decoded *decoded;
    unsigned count;
    opt_decode_argv(argv.size(), argv.data(), OPT_CLASS_DRIVER, &decoded,
                    &count);
    benchmark::DoNotOptimize(decoded);
    // Each pass gets its own decoded array and releases it here, so memory doesn't pile up over
    // the iterations and the release is part of the time.
    std::free(decoded);
  }
  // One item is one word, so the rates of different lengths compare directly: linear decoding
  // keeps them about level.
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(argv.size()));
}
BENCHMARK(BM_DecodeLongCommandLine)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000);

void BM_FindByName(benchmark::State &state) {
  // The names lack the first dash of their command-line form: "mcpu=power7" here is "-mcpu=power7"
  // in the pattern above.
  static const char *const names[] = {
      "fdump-tree-all", "Wall",     "lang-asm", "-he", "o",
      "mcpu=power7",    "fno-such", "std=c99"};
  for (auto _ : state)
    for (const char *n : names)
      benchmark::DoNotOptimize(opt_find_by_name(n, OPT_CLASS_DRIVER));
  // The 8 is the number of entries in names and must change with that table, or the lookup rate
  // will be wrong.
  state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_FindByName);

} // namespace

BENCHMARK_MAIN();
