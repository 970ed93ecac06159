// Macro expansion over generated inputs: 200k lines expanding a chain of
// five object-like macros, an X-macro table of 10k entries through
// function-like macros with "#", "##" and __VA_ARGS__, invocations nested
// 500 deep, and one argument of 1M tokens.  Each runs with locations level
// 0 (no macro maps) and level 2 (one virtual location per token) and
// reports tokens per second and the process's peak resident size; the same
// inputs run through clang-cpp-14 as a whole process for comparison.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/preprocessor.h"
#include "tests/support/files.h"

extern char **environ;

namespace {

std::size_t error_count = 0;

bool quiet(prep_instance *, int level, int, loc_id, std::uint32_t, const char *,
           va_list *) {
  if (level == PREP_DL_ERROR || level == PREP_DL_ICE ||
      level == PREP_DL_FATAL) {
    ++error_count;
  }
  return true;
}

// The generated inputs, written once into a scratch directory that is
// removed at exit.
struct inputs {
  zor_test::scratch_dir dir{"zor-bench-macro"};
  std::string chain = dir.write("chain.c", chain_text());
  std::string xmacro = dir.write("xmacro.c", xmacro_text());
  std::string nested = dir.write("nested.c", nested_text());
  std::string huge = dir.write("huge.c", huge_text());

  // 200k lines, each expanding M4 -> M3 -> ... -> M0.
  static std::string chain_text() {
    std::string text =
        "#define M0 (x + 1)\n#define M1 M0 * 2\n#define M2 (M1 - 3)\n"
        "#define M3 M2 / M2\n#define M4 { M3 , M1 }\n";
    for (int i = 0; i < 200000; ++i) {
      text += "v";
      text += std::to_string(i);
      text += " = M4;\n";
    }
    return text;
  }

  // A table of 10k entries expanded twice, as an enumeration and as rows.
  static std::string xmacro_text() {
    std::string text =
        "#define ROW(name, ...) { #name, name ## _id, __VA_ARGS__ },\n"
        "#define ENUM(name, ...) name ## _id = __VA_ARGS__,\n"
        "#define SPLIT(first, ...) first\n"
        "#define EXPAND(X, name, ...) X(name, SPLIT(__VA_ARGS__), "
        "__VA_ARGS__)\n";
    std::string table;
    for (int i = 0; i < 10000; ++i) {
      table += "EXPAND(X, entry";
      table += std::to_string(i);
      table += ", ";
      table += std::to_string(i);
      table += ", 0x";
      table += std::to_string(i % 97);
      table += ", \"e\")\n";
    }
    text += "#define X ENUM\nenum {\n" + table + "};\n#undef X\n";
    text += "#define X ROW\nstruct row rows[] = {\n" + table + "};\n";
    return text;
  }

  // f(f(...f(1)...)) 500 deep, 20 times.
  static std::string nested_text() {
    std::string text = "#define f(x) (x + 1)\n";
    for (int n = 0; n < 20; ++n) {
      for (int i = 0; i < 500; ++i) {
        text += "f(";
      }
      text += "0";
      text.append(500, ')');
      text += ";\n";
    }
    return text;
  }

  // One argument of 1M tokens over 62,500 lines, used twice by the body.
  static std::string huge_text() {
    std::string text = "#define twice(x) x ; x\ntwice(\n";
    for (int line = 0; line < 62500; ++line) {
      text += "a + b * c - d / e ( f ) [ g ] ;\n"; // 16 tokens
    }
    text += ")\n";
    return text;
  }
};

inputs &generated() {
  static inputs in;
  return in;
}

long peak_rss_kib() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Preprocesses PATH with locations level LEVEL; the tokens handed out.
std::size_t expand_file(const std::string &path, std::uint8_t level) {
  locmap_table table;
  locmap_table_init(&table);
  prep_instance *reader =
      prep_instance_create(PREP_LANG_GNUC99, nullptr, &table);
  prep_hooks_of(reader)->on_diagnostic = quiet;
  prep_settings_of(reader)->virtual_loc_level = level;
  prep_apply_settings(reader);
  std::size_t tokens = 0;
  if (prep_open_main_file(reader, path.c_str())) {
    for (;;) {
      loc_id where = 0;
      const prep_lexeme *token = prep_next_token_located(reader, &where);
      if (token->kind == TK_EOF) {
        break;
      }
      tokens += token->kind != TK_PADDING;
    }
  }
  prep_instance_destroy(reader);
  locmap_table_release(&table);
  return tokens;
}

void run_ours(benchmark::State &state, const std::string &path) {
  const auto level = static_cast<std::uint8_t>(state.range(0));
  error_count = 0;
  std::size_t tokens = 0;
  for (auto _ : state) {
    tokens = expand_file(path, level);
    benchmark::DoNotOptimize(tokens);
  }
  if (error_count) {
    state.SkipWithError("the input gave errors");
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens),
                         benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak_rss_KiB"] = static_cast<double>(peak_rss_kib());
}

// clang-cpp-14 over PATH as a whole process (output to /dev/null).
void run_clang(benchmark::State &state, const std::string &path) {
  std::vector<std::string> args = {"clang-cpp-14", "-undef",     "-nostdinc",
                                   "-P",           "-std=gnu99", path};
  std::vector<char *> argv;
  for (std::string &a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc =
        posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      state.SkipWithError("clang-cpp-14 failed or is not installed");
      break;
    }
  }
}

void BM_ObjectLikeChain(benchmark::State &state) {
  run_ours(state, generated().chain);
}
void BM_XMacroTable(benchmark::State &state) {
  run_ours(state, generated().xmacro);
}
void BM_NestedInvocations(benchmark::State &state) {
  run_ours(state, generated().nested);
}
void BM_HugeArgument(benchmark::State &state) {
  run_ours(state, generated().huge);
}
void BM_ObjectLikeChainClang(benchmark::State &state) {
  run_clang(state, generated().chain);
}
void BM_XMacroTableClang(benchmark::State &state) {
  run_clang(state, generated().xmacro);
}
void BM_NestedInvocationsClang(benchmark::State &state) {
  run_clang(state, generated().nested);
}
void BM_HugeArgumentClang(benchmark::State &state) {
  run_clang(state, generated().huge);
}

} // namespace

BENCHMARK(BM_ObjectLikeChain)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectLikeChainClang)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMacroTable)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XMacroTableClang)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedInvocations)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedInvocationsClang)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeArgument)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeArgumentClang)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
