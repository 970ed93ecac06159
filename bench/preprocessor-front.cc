// Preprocessor throughput over the machine's system headers: one file
// including every header under /usr/include that both the test front
// (prep-front) and clang-cpp-14 preprocess without error, and to the same
// tokens, is preprocessed by each, as a whole process with the same
// options, in alternating rounds; the result is the ratio of the times.
//
// Before anything is timed, the two outputs of that file are compared as
// the differential tests compare them (preprocessor/tests/cpp-diff.h,
// which lexes them with the lexer's own entry, and so reaches inside the
// library).  When either program fails or their token streams differ,
// every benchmark reports the error, no ratio is printed and the program
// exits with status 1; so it does when a timed run fails.
//
// The headers are chosen once (one clang run per header, a few at a time,
// then both programs' outputs compared for each header clang accepts; a
// header whose include ends in an error once the others were read is left
// out) and kept in the build tree in preprocessor-front.accepted: remove
// it to choose them again.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "preprocessor/tests/cpp-diff.h"
#include "tests/support/process.h"

extern char **environ;

namespace {

const char *const include_root = "/usr/include";
const std::string work_dir = ZOR_BENCH_DIR;
const std::string headers_file = work_dir + "/preprocessor-front.accepted";
const std::string main_file = work_dir + "/preprocessor-front.c";

// The options both sides get after "-undef -nostdinc -P" (which the
// comparison adds itself): no warnings, one C standard, the system
// directories given explicitly (clang's own directory first, for stddef.h
// and the like).  The outputs are lexed as that standard's C.
std::vector<std::string> options() {
  return {"-w",       "-std=gnu11",
          "-isystem", "/usr/lib/llvm-14/lib/clang/14.0.6/include",
          "-isystem", "/usr/include/x86_64-linux-gnu",
          "-isystem", include_root};
}
constexpr unsigned output_language = PREP_LANG_GNUC11;

std::vector<std::string> command_of(const std::string &program) {
  std::vector<std::string> c = {program, "-undef", "-nostdinc", "-P"};
  for (const std::string &o : options()) {
    c.push_back(o);
  }
  return c;
}

std::vector<std::string> ours() { return command_of(ZOR_PREP_FRONT); }
std::vector<std::string> theirs() { return command_of(zor_test::clang_cpp()); }

// Both programs' runs over one file, compared as the differential tests
// compare them.
struct compared {
  prep_test::side ours, theirs;
  bool ours_good() const { return ours.ran && !ours.failed; }
  bool theirs_good() const { return theirs.ran && !theirs.failed; }
  bool same() const {
    return ours_good() && theirs_good() && ours.tokens == theirs.tokens;
  }
};

compared compare_over(const std::string &file) {
  return {prep_test::run_side(ZOR_PREP_FRONT, options(), file, output_language,
                              work_dir),
          prep_test::run_side(zor_test::clang_cpp(), options(), file,
                              output_language, work_dir)};
}

struct run_result {
  double seconds = 0;
  long bytes = 0; // output size
  int status = -1;
};

// Starts COMMAND with INPUT as standard input; standard output goes to
// the descriptor given, or to /dev/null for -1; standard error to
// /dev/null.
pid_t spawn(const std::vector<std::string> &command, const char *input,
            int output_fd) {
  std::vector<char *> argv;
  for (const std::string &a : command) {
    argv.push_back(const_cast<char *>(a.c_str()));
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input, O_RDONLY, 0);
  if (output_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) !=
      0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs COMMAND over the main file, counting its output; wall time of the
// whole process.
run_result run(std::vector<std::string> command) {
  run_result r;
  command.push_back(main_file);
  int out[2];
  if (pipe(out) != 0) {
    return r;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t pid = spawn(command, "/dev/null", out[1]);
  close(out[1]);
  char buffer[65536];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
    r.bytes += n;
  }
  close(out[0]);
  int status = 0;
  if (pid > 0) {
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  r.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  return r;
}

void find_headers(const std::string &dir, const std::string &rel,
                  std::vector<std::string> *out) {
  DIR *d = opendir(dir.c_str());
  if (!d) {
    return;
  }
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") {
      continue;
    }
    std::string path = dir + "/" + name,
                sub = rel.empty() ? name : rel + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      find_headers(path, sub, out);
    } else if (S_ISREG(st.st_mode) && name.size() > 2 &&
               name.compare(name.size() - 2, 2, ".h") == 0) {
      out->push_back(sub);
    }
  }
  closedir(d);
}

// The CANDIDATES that clang-cpp-14 preprocesses without error on their
// own (three processes at a time), sorted.
std::vector<std::string>
accepted_by_clang(const std::vector<std::string> &candidates) {
  struct job {
    pid_t pid;
    std::string header, input;
  };
  std::vector<job> running;
  std::vector<std::string> good;
  auto reap_one = [&] {
    int status = 0;
    pid_t pid = wait(&status);
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (running[i].pid == pid) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
          good.push_back(running[i].header);
        }
        unlink(running[i].input.c_str());
        running.erase(running.begin() + static_cast<long>(i));
        return;
      }
    }
  };
  unsigned serial = 0;
  for (const std::string &h : candidates) {
    while (running.size() >= 3) {
      reap_one();
    }
    std::string input = work_dir + "/preprocessor-front-probe" +
                        std::to_string(serial++) + ".c";
    std::ofstream(input) << "#include <" << h << ">\n";
    std::vector<std::string> probe = theirs();
    probe.push_back(input);
    pid_t pid = spawn(probe, "/dev/null", -1);
    if (pid > 0) {
      running.push_back({pid, h, input});
    } else {
      unlink(input.c_str());
    }
  }
  while (!running.empty()) {
    reap_one();
  }
  std::sort(good.begin(), good.end());
  return good;
}

void write_main_file(const std::vector<std::string> &headers) {
  std::ofstream out(main_file);
  for (const std::string &h : headers) {
    out << "#include <" << h << ">\n";
  }
}

// The side of C that failed (clang's first), or none.
const prep_test::side *failed_side(const compared &c) {
  return !c.theirs_good() ? &c.theirs : !c.ours_good() ? &c.ours : nullptr;
}

const char *name_of(const compared &c, const prep_test::side *side) {
  return side == &c.ours ? "prep-front" : "clang-cpp-14";
}

// The line of the main file whose include led to the first error in
// ERRORS, or 0.  Both programs name it before the error, clang as "In file
// included from MAIN:LINE:" and the front as "from MAIN:LINE:" at the end
// of the include chain, or on the error itself when it is in the main file
// ("MAIN:LINE:COLUMN: error: ...").
std::size_t error_include_line(const std::string &errors) {
  std::istringstream in(errors);
  const std::string mark = main_file + ":";
  std::size_t line = 0;
  for (std::string text; std::getline(in, text);) {
    std::size_t at = text.find(mark);
    if (at != std::string::npos &&
        (at == 0 || (at >= 5 && text.compare(at - 5, 5, "from ") == 0))) {
      line = std::strtoul(text.c_str() + at + mark.size(), nullptr, 10);
    }
    if (text.find("error: ") != std::string::npos) {
      return line;
    }
  }
  return 0;
}

// The headers of the main file, from the kept list or chosen now: those
// that both programs preprocess on their own without error and to the
// same tokens, less those whose include ends in an error once the others
// were read (a header missing for that combination).  Some headers differ
// by design: this preprocessor has none of clang's __has_include_next,
// __has_attribute and the like, and it runs the pragma "system_header" of
// the namespace "ZOR", not "GCC".
std::vector<std::string> chosen_headers() {
  std::vector<std::string> chosen;
  if (std::ifstream in(headers_file); in) {
    for (std::string line; std::getline(in, line);) {
      chosen.push_back(line);
    }
    return chosen;
  }
  std::vector<std::string> all;
  find_headers(include_root, "", &all);
  std::sort(all.begin(), all.end());
  std::fprintf(stderr, "checking %zu headers with clang-cpp-14 (once)...\n",
               all.size());
  std::vector<std::string> candidates = accepted_by_clang(all);
  std::fprintf(stderr,
               "comparing prep-front's output with clang-cpp-14's for %zu "
               "of them (once)...\n",
               candidates.size());
  const std::string probe = work_dir + "/preprocessor-front-probe.c";
  for (const std::string &h : candidates) {
    std::ofstream(probe) << "#include <" << h << ">\n";
    if (compare_over(probe).same()) {
      chosen.push_back(h);
    }
  }
  unlink(probe.c_str());
  for (int round = 0; round < 100; ++round) {
    write_main_file(chosen);
    compared c = compare_over(main_file);
    const prep_test::side *bad = failed_side(c);
    std::size_t line = bad && bad->ran ? error_include_line(bad->err) : 0;
    if (line == 0 || line > chosen.size()) {
      break;
    }
    chosen.erase(chosen.begin() + static_cast<long>(line - 1));
  }
  std::ofstream out(headers_file);
  for (const std::string &h : chosen) {
    out << h << "\n";
  }
  return chosen;
}

// Where two different token lists (one token a line) first differ.
std::string first_difference(const std::string &ours_tokens,
                             const std::string &theirs_tokens) {
  std::istringstream a(ours_tokens), b(theirs_tokens);
  std::string x, y;
  for (std::size_t n = 1;; ++n) {
    bool more_a = static_cast<bool>(std::getline(a, x));
    bool more_b = static_cast<bool>(std::getline(b, y));
    if (x != y || more_a != more_b || !more_a) {
      return "token " + std::to_string(n) + ": prep-front has \"" +
             (more_a ? x : "(end)") + "\", clang-cpp-14 \"" +
             (more_b ? y : "(end)") + "\"";
    }
  }
}

// The main file once both programs have preprocessed it without error and
// to the same tokens, or why they did not.
struct prepared {
  std::size_t headers = 0;
  std::string failure;
};

// The failures met, kept for the error texts of the benchmarks that report
// them; any of them makes the exit status 1.
std::deque<std::string> failures;

void fail(benchmark::State &state, const std::string &why) {
  failures.push_back(why);
  state.SkipWithError(failures.back().c_str());
}

// Writes the main file and compares the two programs' outputs of it.
prepared make_main_file() {
  prepared p;
  if (zor_test::clang_cpp().empty()) {
    p.failure = "clang-cpp-14 is not installed";
    return p;
  }
  std::vector<std::string> headers = chosen_headers();
  if (headers.empty()) {
    p.failure = "no header under " + std::string(include_root) +
                " that both programs accept";
    return p;
  }
  write_main_file(headers);
  compared c = compare_over(main_file);
  if (const prep_test::side *bad = failed_side(c)) {
    std::fprintf(stderr, "%s", bad->err.substr(0, 4000).c_str());
    p.failure = std::string(name_of(c, bad)) + " fails on " + main_file +
                " (exit status " + std::to_string(bad->status) +
                ", its messages above)";
  } else if (!c.same()) {
    p.failure = "the outputs of prep-front and clang-cpp-14 differ at " +
                first_difference(c.ours.tokens, c.theirs.tokens);
  }
  p.headers = headers.size();
  return p;
}

const prepared &prepare() {
  static const prepared p = [] {
    prepared made = make_main_file();
    if (!made.failure.empty()) {
      std::fprintf(stderr, "bench_preprocessor_front: %s\n",
                   made.failure.c_str());
    }
    return made;
  }();
  return p;
}

void time_command(benchmark::State &state, const char *name,
                  const std::vector<std::string> &command) {
  const prepared &p = prepare();
  if (!p.failure.empty()) {
    fail(state, p.failure);
    return;
  }
  run_result r;
  for (auto _ : state) {
    r = run(command);
    state.SetIterationTime(r.seconds);
    if (r.status != 0) {
      break;
    }
  }
  if (r.status != 0) {
    fail(state,
         std::string(name) + " exited with status " + std::to_string(r.status));
    return;
  }
  state.counters["headers"] = static_cast<double>(p.headers);
  state.counters["output_bytes"] = static_cast<double>(r.bytes);
}

void BM_PrepFrontSystemHeaders(benchmark::State &state) {
  time_command(state, "prep-front", ours());
}
BENCHMARK(BM_PrepFrontSystemHeaders)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_ClangCppSystemHeaders(benchmark::State &state) {
  time_command(state, "clang-cpp-14", theirs());
}
BENCHMARK(BM_ClangCppSystemHeaders)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Alternating rounds in one run: each side's median and the ratio.
void compare(int rounds) {
  const prepared &p = prepare();
  if (!p.failure.empty()) {
    failures.push_back(p.failure);
    return;
  }
  std::vector<double> a_times, b_times, ratios;
  run_result a, b;
  for (int i = 0; i < rounds; ++i) {
    a = run(ours());
    b = run(theirs());
    if (a.status != 0 || b.status != 0) {
      failures.push_back("exit status " + std::to_string(a.status) +
                         " from prep-front, " + std::to_string(b.status) +
                         " from clang-cpp-14");
      std::fprintf(stderr, "bench_preprocessor_front: %s\n",
                   failures.back().c_str());
      return;
    }
    a_times.push_back(a.seconds);
    b_times.push_back(b.seconds);
    ratios.push_back(a.seconds / b.seconds);
  }
  std::printf("%zu system headers, %d alternating rounds, whole processes:\n",
              p.headers, rounds);
  std::printf("  prep-front    median %.3f s  output %ld bytes\n",
              median(a_times), a.bytes);
  std::printf("  clang-cpp-14  median %.3f s  output %ld bytes\n",
              median(b_times), b.bytes);
  std::printf("  prep-front / clang-cpp-14 time: median of the ratios %.2f "
              "(from %.2f to %.2f)\n",
              median(ratios), *std::min_element(ratios.begin(), ratios.end()),
              *std::max_element(ratios.begin(), ratios.end()));
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  compare(7);
  benchmark::Shutdown();
  return failures.empty() ? 0 : 1;
}
