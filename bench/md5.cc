// MD5 throughput: md5_of_stream against md5sum on the same 200 MB file, in
// the same run.  Both read the file from the page cache; md5sum's figure
// includes starting the process, which is small beside the file.
#include "support/md5.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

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
  for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
  return text;
}

std::string digest_zor() {
  std::FILE *f = std::fopen(bench_file().c_str(), "rb");
  unsigned char digest[16];
  if (!f || md5_of_stream(f, digest) != 0) std::abort();
  std::fclose(f);
  return hex(digest);
}

std::string digest_md5sum() {
  std::string command = "md5sum " + bench_file();
  std::FILE *p = popen(command.c_str(), "r");
  if (!p) std::abort();
  char line[256] = "";
  if (!std::fgets(line, sizeof line, p)) line[0] = '\0';
  pclose(p);
  return std::string(line).substr(0, 32);
}

void BM_Md5Zor(benchmark::State &state) {
  static remove_at_exit cleanup;
  const std::string want = digest_md5sum();
  for (auto _ : state) {
    std::string got = digest_zor();
    if (got != want) state.SkipWithError("digest differs from md5sum's");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          file_size);
}
BENCHMARK(BM_Md5Zor)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

void BM_Md5Sum(benchmark::State &state) {
  static remove_at_exit cleanup;
  for (auto _ : state) benchmark::DoNotOptimize(digest_md5sum());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          file_size);
}
BENCHMARK(BM_Md5Sum)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
