// MD5 throughput: md5_of_stream against md5sum on the same 200 MB file, in
// the same run.  Both read the file from the page cache; md5sum's figure
// includes starting the process, which is small beside the file.  Besides
// the wall-clock rate, each reports cpu_bytes_per_second, the bytes per
// second of its own user and system time (md5sum's from wait4), which a
// machine busy with other work disturbs much less.
#include "support/md5.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr std::size_t file_size = 200u << 20;

// The file, written once with pseudo-random bytes and removed at exit.
const std::string &bench_file() {
  static const std::string path = [] {
    char name[] = "/tmp/zor-md5-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
      std::perror("mkstemp");
      std::exit(1);
    }
    std::string block(1 << 20, '\0');
    std::uint64_t x = 88172645463325252ull;
    for (std::size_t done = 0; done < file_size; done += block.size()) {
      for (char &c : block) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        c = static_cast<char>(x);
      }
      if (write(fd, block.data(), block.size()) !=
          static_cast<ssize_t>(block.size())) {
        std::perror("write");
        std::exit(1);
      }
    }
    close(fd);
    return std::string(name);
  }();
  return path;
}

struct remove_at_exit {
  ~remove_at_exit() { unlink(bench_file().c_str()); }
};

std::string hex(const unsigned char digest[16]) {
  char text[33];
  for (int i = 0; i < 16; ++i)
    std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

std::string digest_zor() {
  std::FILE *f = std::fopen(bench_file().c_str(), "rb");
  unsigned char digest[16];
  if (!f || md5_of_stream(f, digest) != 0)
    std::abort();
  std::fclose(f);
  return hex(digest);
}

double seconds(const rusage &r) {
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

// User and system time of this process so far.
double own_cpu_seconds() {
  rusage r;
  getrusage(RUSAGE_SELF, &r);
  return seconds(r);
}

// md5sum run on the file (no shell), its first 32 characters of output; its
// user and system time is added to *CPU when given.
std::string digest_md5sum(double *cpu = nullptr) {
  int fds[2];
  if (pipe(fds) != 0)
    std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  const char *argv[] = {"md5sum", bench_file().c_str(), nullptr};
  pid_t pid;
  if (posix_spawnp(&pid, "md5sum", &actions, nullptr,
                   const_cast<char *const *>(argv), environ) != 0)
    std::abort();
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid)
    std::abort();
  if (cpu)
    *cpu += seconds(usage);
  return text.substr(0, 32);
}

void BM_Md5Zor(benchmark::State &state) {
  static remove_at_exit cleanup;
  const std::string want = digest_md5sum();
  double cpu = 0;
  for (auto _ : state) {
    const double start = own_cpu_seconds();
    std::string got = digest_zor();
    cpu += own_cpu_seconds() - start;
    if (got != want)
      state.SkipWithError("digest differs from md5sum's");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          file_size);
  state.counters["cpu_bytes_per_second"] =
      static_cast<double>(state.iterations()) * file_size / cpu;
}
BENCHMARK(BM_Md5Zor)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_Md5Sum(benchmark::State &state) {
  static remove_at_exit cleanup;
  double cpu = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(digest_md5sum(&cpu));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          file_size);
  state.counters["cpu_bytes_per_second"] =
      static_cast<double>(state.iterations()) * file_size / cpu;
}
BENCHMARK(BM_Md5Sum)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
