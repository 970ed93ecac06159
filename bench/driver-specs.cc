// Driver start-up costs: the built-in spec list with the target specs and
// its two rewrites, the compilers table, and walks of search lists laid out
// as a driver run has them (a missing file visits every candidate).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "driver/compilers.h"
#include "driver/multilib.h"
#include "driver/prefix.h"
#include "driver/session.h"
#include "driver/specs.h"
#include "zor-config.h"

namespace {

void BM_SpecListAndCompilers(benchmark::State &state) {
  for (auto _ : state) {
    driver_session_fresh();
    multilib_texts_init();
    spec_list_init_builtin();
    compilers_init();
    benchmark::DoNotOptimize(session().specs.spec_list_head);
  }
}
BENCHMARK(BM_SpecListAndCompilers);

// The lists of a driver installed in a prefix that has no installation
// directories (every candidate is a failed stat or access).
void set_up_lists(const std::string &root) {
  driver_session_fresh();
  std::string lib = root + "/lib64/zor/";
  std::string tools = root + "/" ZOR_TARGET_LIBEXEC_SUBDIR
                             "/" ZOR_TARGET_LIBEXEC_TO_PREFIX ZOR_TARGET "/";
  prefix_list_add(&session().search.exec_prefixes, "/tmp/b1/", nullptr, 0, 0,
                  0);
  prefix_list_add(&session().search.exec_prefixes, lib.c_str(), "ZOR", 1, 0, 0);
  prefix_list_add(&session().search.exec_prefixes, "/usr/lib64/zor/", "ZOR", 1,
                  1, 0);
  prefix_list_add(&session().search.exec_prefixes, "/usr/lib64/zor/", "VELTAR",
                  1, 2, 0);
  prefix_list_add(&session().search.exec_prefixes, (tools + "bin/").c_str(),
                  "VELTAR", 1, 0, 0);
  prefix_list_add(&session().search.startfile_prefixes, "/tmp/b1/", nullptr, 0,
                  0, 0);
  prefix_list_add(&session().search.startfile_prefixes, lib.c_str(), "ZOR", 1,
                  0, 0);
  prefix_list_add(&session().search.startfile_prefixes,
                  (tools + "lib/").c_str(), "VELTAR", 1, 0, 1);
  prefix_list_add_sysrooted("/lib/", "VELTAR");
  prefix_list_add_sysrooted("/usr/lib/", "VELTAR");
}

void BM_PrefixWalkMissingProgram(benchmark::State &state) {
  set_up_lists("/zor-bench-none");
  for (auto _ : state) {
    char *found = prefix_list_find_file(&session().search.exec_prefixes,
                                        "zor-no-such-program", X_OK, false);
    benchmark::DoNotOptimize(found);
  }
  driver_session_fresh();
}
BENCHMARK(BM_PrefixWalkMissingProgram);

void BM_PrefixWalkMissingLibraryMultilib32(benchmark::State &state) {
  set_up_lists("/zor-bench-none");
  session().search.multilib_dir = "32";
  session().search.multilib_os_dir = "../lib";
  for (auto _ : state) {
    char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                        "libzor-none.a", R_OK, true);
    benchmark::DoNotOptimize(found);
  }
  driver_session_fresh();
}
BENCHMARK(BM_PrefixWalkMissingLibraryMultilib32);

void BM_PrefixJoinLibraryPath(benchmark::State &state) {
  set_up_lists("/zor-bench-none");
  for (auto _ : state)
    benchmark::DoNotOptimize(prefix_list_join(
        &session().search.startfile_prefixes, "LIBRARY_PATH", true, true));
  driver_session_fresh();
}
BENCHMARK(BM_PrefixJoinLibraryPath);

} // namespace

BENCHMARK_MAIN();
