// Driver start-up as build systems meet it: the C driver, installed into a
// throw-away prefix, run many times with "-### -c x.c" (one compile
// echoed) and "-### x.o" (one link echoed), against clang -### for the
// same shapes of command (when clang is on PATH).  Each run is one
// posix_spawn + wait4; reports the mean and median wall time per run, the
// ratio to clang and the peak resident size of the children (ru_maxrss),
// with /bin/true as the floor of starting any process.  Linux keeps the
// resident high-water mark across exec, so ru_maxrss is never below this
// program's own size at the spawn: the /bin/true row shows that floor too.
//
//   bench_driver_startup [RUNS]      (default 300 runs per command)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zor-config.h"

extern char **environ;

namespace {

struct figures {
  double mean_ms = 0;
  double median_ms = 0;
  long max_rss_kib = 0;
  bool ok = false;
};

// Runs ARGV RUNS times with output to /dev/null; the environment is ENV.
figures time_runs(const std::vector<std::string> &argv,
                  const std::vector<std::string> &env, int runs) {
  std::vector<char *> args, envp;
  for (const std::string &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string &e : env)
    envp.push_back(const_cast<char *>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  figures f;
  std::vector<double> times;
  for (int i = 0; i < runs; i++) {
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(),
                    envp.data()) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      return f;
    }
    int status = 0;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "%s exited abnormally (status %#x)\n", args[0],
                   status);
      posix_spawn_file_actions_destroy(&actions);
      return f;
    }
    times.push_back(std::chrono::duration<double, std::milli>(
                        std::chrono::steady_clock::now() - start)
                        .count());
    f.max_rss_kib = std::max(f.max_rss_kib, usage.ru_maxrss);
  }
  posix_spawn_file_actions_destroy(&actions);
  double total = 0;
  for (double t : times)
    total += t;
  f.mean_ms = total / static_cast<double>(runs);
  std::sort(times.begin(), times.end());
  f.median_ms = times[times.size() / 2];
  f.ok = true;
  return f;
}

std::string find_in_path(const char *name) {
  const char *path = std::getenv("PATH");
  if (!path)
    return "";
  std::string list = path;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t colon = list.find(':', start);
    if (colon == std::string::npos)
      colon = list.size();
    std::string candidate = list.substr(start, colon - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = colon + 1;
  }
  return "";
}

void report(const char *what, const figures &zor, const figures &clang) {
  if (!zor.ok) {
    std::printf("%-16s driver failed\n", what);
    return;
  }
  std::printf("%-16s zor  mean %7.3f ms  median %7.3f ms  peak RSS %6.2f MiB\n",
              what, zor.mean_ms, zor.median_ms,
              static_cast<double>(zor.max_rss_kib) / 1024.0);
  if (!clang.ok) {
    std::printf("%-16s clang not available\n", "");
    return;
  }
  std::printf(
      "%-16s clang mean %7.3f ms  median %7.3f ms  peak RSS %6.2f MiB\n", "",
      clang.mean_ms, clang.median_ms,
      static_cast<double>(clang.max_rss_kib) / 1024.0);
  std::printf("%-16s ratio zor/clang: time %.2f (median %.2f), RSS %.2f\n", "",
              zor.mean_ms / clang.mean_ms, zor.median_ms / clang.median_ms,
              static_cast<double>(zor.max_rss_kib) /
                  static_cast<double>(clang.max_rss_kib));
}

} // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 300;
  if (runs <= 0)
    runs = 300;

  // A throw-away installation prefix with the driver in bin/ (so that it
  // relocates there) and the inputs beside it.
  char templ[] = "/tmp/zor-bench-driver-XXXXXX";
  if (!mkdtemp(templ)) {
    std::perror("mkdtemp");
    return 1;
  }
  std::filesystem::path root = templ;
  std::filesystem::create_directories(root / "bin");
  std::filesystem::create_directories(root / ZOR_TARGET_LIBEXEC_SUBDIR);
  std::filesystem::create_directories(root / "tmp");
  std::string driver =
      (root / "bin" / ZOR_PROGRAM_PREFIX "zor" ZOR_PROGRAM_SUFFIX).string();
  std::filesystem::copy_file(ZOR_BENCH_DRIVER, driver);
  std::FILE *f = std::fopen((root / "x.c").c_str(), "w");
  if (f) {
    std::fputs("int x;\n", f);
    std::fclose(f);
  }
  // The link step needs the linker plug-in to exist.
  for (const char *empty :
       {"x.o", ZOR_TARGET_LIBEXEC_SUBDIR "/libilk_plugin.so"}) {
    f = std::fopen((root / empty).c_str(), "w");
    if (f)
      std::fclose(f);
  }
  std::filesystem::current_path(root);

  std::vector<std::string> env = {"PATH=/nonexistent-zor",
                                  "TMPDIR=" + (root / "tmp").string()};
  std::string clang = find_in_path("clang");
  std::vector<std::string> clang_env = env;
  std::printf("%d runs per command; driver %s\n", runs, ZOR_BENCH_DRIVER);
  if (!clang.empty())
    std::printf("clang: %s --target=powerpc64-linux-gnu\n", clang.c_str());

  // The floor: starting and reaping a program that does nothing.
  figures floor = time_runs({"/bin/true"}, env, runs);
  if (floor.ok)
    std::printf(
        "%-16s      mean %7.3f ms  median %7.3f ms  peak RSS %6.2f MiB\n",
        "/bin/true", floor.mean_ms, floor.median_ms,
        static_cast<double>(floor.max_rss_kib) / 1024.0);

  struct shape {
    const char *name;
    std::vector<std::string> args;
  };
  for (const shape &s : {shape{"-### -c x.c", {"-###", "-c", "x.c"}},
                         shape{"-### x.o", {"-###", "x.o"}}}) {
    std::vector<std::string> zor_argv = {driver};
    zor_argv.insert(zor_argv.end(), s.args.begin(), s.args.end());
    figures z = time_runs(zor_argv, env, runs);
    figures c;
    if (!clang.empty()) {
      std::vector<std::string> clang_argv = {clang,
                                             "--target=powerpc64-linux-gnu"};
      clang_argv.insert(clang_argv.end(), s.args.begin(), s.args.end());
      c = time_runs(clang_argv, clang_env, runs);
    }
    report(s.name, z, c);
  }
  std::filesystem::remove_all(root);
  return 0;
}
