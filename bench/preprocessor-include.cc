// Include files: the search over a generated tree of 2,000 headers in 40
// include directories (cold lookups, repeated lookups served by the cache,
// and the number of open/stat calls per lookup round), reading a whole
// include tree of guarded, once-only and include-next headers against
// clang-cpp-14 on the same tree, and transcoding ISO-8859-1 input of 10 MB
// and 20 MB, in memory and as a file the reader reads (the rate must stay
// the same when the input doubles).
//
// This benchmark times internal units, the include-file search and reading
// (files.h) and the input transcoder (charset.h), and so reaches inside the
// library as a unit test does: it looks headers up with prep_find_file,
// counts the file-system calls through the prep_file_system hook, and reads
// and transcodes with prep_read_file and prep_transcode_input.  The whole
// include tree is read through the public entry points only.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/charset.h"
#include "preprocessor/files.h"
#include "preprocessor/preprocessor.h"

extern char **environ;

namespace {

constexpr int dir_count = 40;
constexpr int headers_per_dir = 50;
constexpr int header_count = dir_count * headers_per_dir;

// Diagnostics are not printed; errors are counted (a run must have none).
std::size_t error_count = 0;

bool quiet(prep_instance *, int level, int, loc_id, std::uint32_t, const char *,
           va_list *) {
  if (level == PREP_DL_ERROR || level == PREP_DL_ICE ||
      level == PREP_DL_FATAL) {
    ++error_count;
  }
  return true;
}

int remove_entry(const char *path, const struct stat *, int, FTW *) {
  return remove(path);
}

void write_text(const std::string &path, const std::string &text) {
  std::FILE *f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A scratch directory with DIRS include directories d0..d39, removed at
// exit.
struct scratch_tree {
  std::string root;
  std::vector<std::string> dirs;
  std::vector<prep_search_dir> chain;

  explicit scratch_tree(const char *tag) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/" + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    root = pattern;
    for (int d = 0; d < dir_count; ++d) {
      dirs.push_back(root + "/d" + std::to_string(d));
      mkdir(dirs.back().c_str(), 0700);
    }
    chain.resize(dir_count);
  }
  ~scratch_tree() {
    nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  }

  // The chain of the 40 directories, reset for a new reader.
  prep_search_dir *fresh_chain() {
    for (int d = 0; d < dir_count; ++d) {
      chain[d] = {d + 1 < dir_count ? &chain[d + 1] : nullptr,
                  dirs[d].c_str(),
                  0,
                  0,
                  nullptr,
                  nullptr};
    }
    return chain.data();
  }
};

// Header I lives in directory I % 40, so a lookup from the start of the
// chain tries I % 40 + 1 candidates.
std::string header_name(int i) {
  std::string name = "h";
  name += std::to_string(i);
  name += ".h";
  return name;
}

scratch_tree &search_tree() {
  static scratch_tree tree = [] {
    scratch_tree t("zor-bench-search");
    for (int i = 0; i < header_count; ++i) {
      write_text(t.dirs[i % dir_count] + "/" + header_name(i), "int x;\n");
    }
    return t;
  }();
  return tree;
}

// Counted file-system calls of the include search.
struct call_counts {
  std::size_t opens = 0;
  std::size_t stats = 0;
  std::set<std::string> paths;
  std::size_t repeats = 0; // calls for a path tried before in this round
};
call_counts *counts = nullptr;

struct counting_calls {
  prep_file_calls saved = prep_file_system;
  counting_calls() {
    prep_file_system.open = [](const char *path, int flags, mode_t mode) {
      if (counts) {
        ++counts->opens;
        counts->repeats += !counts->paths.insert(path).second;
      }
      return open(path, flags, mode);
    };
    prep_file_system.stat = [](const char *path, struct stat *status) {
      if (counts) {
        ++counts->stats;
      }
      return stat(path, status);
    };
  }
  ~counting_calls() { prep_file_system = saved; }
};

struct bench_reader {
  locmap_table table;
  prep_instance *reader;
  explicit bench_reader(std::uint8_t location_level = 2) {
    locmap_table_init(&table);
    reader = prep_instance_create(PREP_LANG_GNUC99, nullptr, &table);
    prep_hooks_of(reader)->on_diagnostic = quiet;
    prep_settings_of(reader)->virtual_loc_level = location_level;
    prep_apply_settings(reader);
  }
  ~bench_reader() {
    prep_instance_destroy(reader);
    locmap_table_release(&table);
  }
};

// Looks every header up from the start of CHAIN, the reader's bracket
// chain; descriptors of found files are closed (the reader would read and
// close them).
std::size_t look_up_all(prep_instance *reader, prep_search_dir *chain) {
  std::size_t found = 0;
  for (int i = 0; i < header_count; ++i) {
    std::string name = header_name(i);
    prep_file_entry *file =
        prep_find_file(reader, name.c_str(), chain, false, true, false);
    if (file && !file->open_errno) {
      ++found;
      if (file->fd >= 0) {
        close(file->fd);
        file->fd = -1;
      }
    }
  }
  return found;
}

// Every lookup on a fresh reader: the search itself.
void BM_IncludeSearchCold(benchmark::State &state) {
  scratch_tree &tree = search_tree();
  counting_calls counting;
  call_counts round;
  std::size_t found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto *b = new bench_reader;
    prep_search_dir *chain = tree.fresh_chain();
    prep_set_include_chains(b->reader, chain, chain, false);
    round = call_counts{};
    counts = &round;
    state.ResumeTiming();
    found = look_up_all(b->reader, chain);
    state.PauseTiming();
    counts = nullptr;
    delete b;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          header_count);
  state.counters["found"] = static_cast<double>(found);
  state.counters["opens"] = static_cast<double>(round.opens);
  state.counters["stats"] = static_cast<double>(round.stats);
  state.counters["repeats"] = static_cast<double>(round.repeats);
}

// The same lookups again on one reader: every one is a cache hit and
// touches no file.
void BM_IncludeSearchCached(benchmark::State &state) {
  scratch_tree &tree = search_tree();
  counting_calls counting;
  bench_reader b;
  prep_search_dir *chain = tree.fresh_chain();
  prep_set_include_chains(b.reader, chain, chain, false);
  look_up_all(b.reader, chain);
  call_counts round;
  counts = &round;
  std::size_t found = 0;
  for (auto _ : state) {
    found = look_up_all(b.reader, chain);
  }
  counts = nullptr;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          header_count);
  state.counters["found"] = static_cast<double>(found);
  state.counters["opens"] = static_cast<double>(round.opens);
}

// The include tree: 2,000 headers in 40 directories.  Every header is
// guarded (every seventh by #pragma once) and includes three others; every
// fifth is imported by the main file; every tenth has a twin in a later
// directory that it reaches with #include_next.
scratch_tree &include_tree() {
  static scratch_tree tree = [] {
    scratch_tree t("zor-bench-tree");
    std::string main;
    for (int i = 0; i < header_count; ++i) {
      const std::string n = std::to_string(i);
      // Every seventh header is once-only through #pragma once, the others
      // have an include guard.
      const bool pragma_once = i % 7 == 3;
      std::string text;
      if (pragma_once) {
        text += "#pragma once\n";
      } else {
        text += "#ifndef G";
        text += n;
        text += "\n#define G";
        text += n;
        text += "\n";
      }
      // A binary tree (so nesting stays shallow) whose nodes also include
      // their parent, which is still open and already guarded.
      for (int child : {2 * i + 1, 2 * i + 2, (i - 1) / 2}) {
        if (child < header_count && child != i) {
          text += "#include <";
          text += header_name(child);
          text += ">\n";
        }
      }
      if (i % 10 == 0) {
        text += "#include_next <";
        text += header_name(i);
        text += ">\n";
        std::string twin;
        twin += "#ifndef NG";
        twin += n;
        twin += "\n#define NG";
        twin += n;
        twin += "\nint next";
        twin += n;
        twin += ";\n#endif\n";
        // I % 40 is 0, 10, 20 or 30 here: the twin's directory exists.
        write_text(t.dirs[i % dir_count + 1] + "/" + header_name(i), twin);
      }
      text += "struct s";
      text += n;
      text += " { int a, b; char c[";
      text += std::to_string(i % 17 + 1);
      text += "]; };\n";
      if (!pragma_once) {
        text += "#endif\n";
      }
      write_text(t.dirs[i % dir_count] + "/" + header_name(i), text);
      main += i % 5 == 0 ? "#import <" : "#include <";
      main += header_name(i);
      main += ">\n";
    }
    write_text(t.root + "/main.c", main + "int end;\n");
    return t;
  }();
  return tree;
}

// Our reader over the whole tree, every token fetched with expansion, at
// location levels 0 and 2 (the argument).
void BM_IncludeTreeOurs(benchmark::State &state) {
  scratch_tree &tree = include_tree();
  const std::string main = tree.root + "/main.c";
  std::size_t tokens = 0;
  double heap_mb = 0;
  error_count = 0;
  for (auto _ : state) {
    const std::size_t heap_before = mallinfo2().uordblks;
    bench_reader b(static_cast<std::uint8_t>(state.range(0)));
    prep_search_dir *chain = tree.fresh_chain();
    prep_set_include_chains(b.reader, chain, chain, false);
    if (!prep_open_main_file(b.reader, main.c_str())) {
      state.SkipWithError("main file not opened");
      break;
    }
    tokens = 0;
    while (prep_next_token(b.reader)->kind != TK_EOF) {
      ++tokens;
    }
    // What the reader holds at the end of the unit: its tables and
    // records (the texts of the files went with their buffers).
    heap_mb =
        static_cast<double>(mallinfo2().uordblks - heap_before) / (1 << 20);
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["heap_end_MB"] = heap_mb;
  state.counters["errors"] = static_cast<double>(error_count);
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens),
                         benchmark::Counter::kIsIterationInvariantRate);
}

// Runs ARGS with its output sent to /dev/null and its errors to the file
// ERRORS: the exit status, or -1 when it could not run.
int run_quietly(const std::vector<std::string> &args,
                const std::string &errors) {
  std::vector<char *> argv;
  for (const std::string &a : args) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return -1;
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

std::vector<std::string> clang_command(const std::string &main) {
  std::vector<std::string> args = {"clang-cpp-14", "-undef", "-nostdinc", "-P"};
  for (const std::string &d : include_tree().dirs) {
    args.push_back("-I");
    args.push_back(d);
  }
  args.push_back(main);
  args.push_back("-o");
  args.push_back("/dev/null");
  return args;
}

// Runs COMMAND once per iteration; a failure skips the benchmark with the
// first line clang wrote to ERRORS.
void time_clang(benchmark::State &state,
                const std::vector<std::string> &command,
                const std::string &errors) {
  for (auto _ : state) {
    if (run_quietly(command, errors) != 0) {
      std::string first = "clang-cpp-14 failed or is not installed: ";
      if (std::FILE *f = std::fopen(errors.c_str(), "r")) {
        char line[512] = "";
        if (std::fgets(line, sizeof line, f)) {
          first += line;
        }
        std::fclose(f);
      }
      state.SkipWithError(first.c_str());
      break;
    }
  }
}

// clang-cpp-14 over the same tree, as a whole process.
void BM_IncludeTreeClang(benchmark::State &state) {
  scratch_tree &tree = include_tree();
  std::vector<std::string> command = clang_command(tree.root + "/main.c");
  const std::string errors = tree.root + "/clang-errors";
  time_clang(state, command, errors);
}

// clang-cpp-14 on an empty file: its start-up cost, to set against the
// whole-process figure above.
void BM_IncludeTreeClangStartup(benchmark::State &state) {
  scratch_tree &tree = include_tree();
  const std::string empty = tree.root + "/empty.c";
  write_text(empty, "");
  std::vector<std::string> command = clang_command(empty);
  const std::string errors = tree.root + "/clang-errors";
  time_clang(state, command, errors);
}

// ISO-8859-1 text of N bytes (every byte value but NUL, in lines).
const std::string &latin_text(std::size_t n) {
  static std::string text;
  if (text.size() < n) {
    text.clear();
    text.reserve(n);
    unsigned c = 0;
    while (text.size() < n) {
      text +=
          (text.size() % 80 == 79) ? '\n' : static_cast<char>(32 + c++ % 224);
    }
  }
  return text;
}

void BM_TranscodeLatin1(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) << 20;
  const std::string &text = latin_text(n);
  bench_reader b;
  std::size_t out_length = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto *buffer = static_cast<unsigned char *>(std::malloc(n + 16));
    std::memcpy(buffer, text.data(), n);
    state.ResumeTiming();
    unsigned char *to_free = nullptr;
    prep_transcode_input(b.reader, "ISO-8859-1", buffer, n + 16, n, &to_free,
                         &out_length);
    state.PauseTiming();
    std::free(to_free);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
  state.counters["out_MB"] = static_cast<double>(out_length) / (1 << 20);
  state.SetComplexityN(static_cast<std::int64_t>(n));
}

// The same text as a file read by the reader (open, read, transcode), with
// source_charset "ISO-8859-1".
void BM_ReadLatin1File(benchmark::State &state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)) << 20;
  static scratch_tree tree("zor-bench-latin");
  const std::string name = "latin" + std::to_string(state.range(0)) + ".c";
  write_text(tree.root + "/" + name, latin_text(n).substr(0, n));
  std::size_t out_length = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto *b = new bench_reader;
    prep_settings_of(b->reader)->source_charset = "ISO-8859-1";
    prep_search_dir *dir = prep_dir_record(b->reader, tree.root.c_str(), 0);
    state.ResumeTiming();
    prep_file_entry *file =
        prep_find_file(b->reader, name.c_str(), dir, false, false, false);
    if (!file || !prep_read_file(b->reader, file)) {
      state.SkipWithError("file not read");
      delete b;
      break;
    }
    out_length = static_cast<std::size_t>(file->status.st_size);
    state.PauseTiming();
    delete b;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(n));
  state.counters["out_MB"] = static_cast<double>(out_length) / (1 << 20);
  state.SetComplexityN(static_cast<std::int64_t>(n));
}

} // namespace

BENCHMARK(BM_IncludeSearchCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncludeSearchCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IncludeTreeOurs)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncludeTreeClang)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncludeTreeClangStartup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TranscodeLatin1)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ReadLatin1File)
    ->Arg(10)
    ->Arg(20)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

BENCHMARK_MAIN();
