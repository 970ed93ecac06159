// Driver start-up costs: the built-in spec list with the target specs and
// its two rewrites, the compilers table, and walks of search lists laid out
// as a driver run has them (a missing file visits every candidate).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "driver/compilers.h"
#include "driver/multilib.h"
#include "driver/prefix.h"
#include "driver/spec-tables.h"
#include "driver/specs.h"
#include "zor-config.h"

namespace {

void BM_SpecListAndCompilers(benchmark::State &state) {
  for (auto _ : state) {
    spec_list_reset();
    std::free(compilers);
    compilers = nullptr;
    multilib_texts_init();
    spec_list_init_builtin();
    compilers_init();
    benchmark::DoNotOptimize(spec_list_head);
  }
}
BENCHMARK(BM_SpecListAndCompilers);

// The lists of a driver installed in a prefix that has no installation
// directories (every candidate is a failed stat or access).
void set_up_lists(const std::string &root) {
  prefix_lists_reset();
  std::string lib = root + "/lib64/zor/";
  std::string tools = root + "/" ZOR_TARGET_LIBEXEC_SUBDIR
                             "/" ZOR_TARGET_LIBEXEC_TO_PREFIX ZOR_TARGET "/";
  prefix_list_add(&exec_prefixes, "/tmp/b1/", nullptr, 0, 0, 0);
  prefix_list_add(&exec_prefixes, lib.c_str(), "ZOR", 1, 0, 0);
  prefix_list_add(&exec_prefixes, "/usr/lib64/zor/", "ZOR", 1, 1, 0);
  prefix_list_add(&exec_prefixes, "/usr/lib64/zor/", "VELTAR", 1, 2, 0);
  prefix_list_add(&exec_prefixes, (tools + "bin/").c_str(), "VELTAR", 1, 0, 0);
  prefix_list_add(&startfile_prefixes, "/tmp/b1/", nullptr, 0, 0, 0);
  prefix_list_add(&startfile_prefixes, lib.c_str(), "ZOR", 1, 0, 0);
  prefix_list_add(&startfile_prefixes, (tools + "lib/").c_str(), "VELTAR", 1, 0,
                  1);
  prefix_list_add_sysrooted("/lib/", "VELTAR");
  prefix_list_add_sysrooted("/usr/lib/", "VELTAR");
}

void BM_PrefixWalkMissingProgram(benchmark::State &state) {
  set_up_lists("/zor-bench-none");
  for (auto _ : state) {
    char *found = prefix_list_find_file(&exec_prefixes, "zor-no-such-program",
                                        X_OK, false);
    benchmark::DoNotOptimize(found);
  }
  prefix_lists_reset();
}
BENCHMARK(BM_PrefixWalkMissingProgram);

void BM_PrefixWalkMissingLibraryMultilib32(benchmark::State &state) {
  set_up_lists("/zor-bench-none");
  multilib_dir = "32";
  multilib_os_dir = "../lib";
  for (auto _ : state) {
    char *found =
        prefix_list_find_file(&startfile_prefixes, "libzor-none.a", R_OK, true);
    benchmark::DoNotOptimize(found);
  }
  multilib_dir = multilib_os_dir = nullptr;
  prefix_lists_reset();
}
BENCHMARK(BM_PrefixWalkMissingLibraryMultilib32);

void BM_PrefixJoinLibraryPath(benchmark::State &state) {
  set_up_lists("/zor-bench-none");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        prefix_list_join(&startfile_prefixes, "LIBRARY_PATH", true, true));
  prefix_lists_reset();
}
BENCHMARK(BM_PrefixJoinLibraryPath);

} // namespace

BENCHMARK_MAIN();
