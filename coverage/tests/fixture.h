// Test fixtures for the coverage reporter: the notes and data file writers
// of the test-support library, scratch directories and the runner of the
// program in one.
#ifndef ZOR_COVERAGE_TESTS_FIXTURE_H
#define ZOR_COVERAGE_TESTS_FIXTURE_H

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/coverage-files.h"
#include "tests/support/files.h"
#include "tests/support/names.h"
#include "tests/support/process.h"
#include "zor-config.h"

namespace fx {

using scratch = zor_test::scratch_dir;
using result = zor_test::run_result;
using zor_test::case_name;

inline bool exists(const std::string &path) {
  return zor_test::file_exists(path);
}

using zor_test::make_old;

inline std::string program() {
  return zor_test::binary_dir() + "/programs/" ZOR_PROGRAM_PREFIX
                                  "ravo" ZOR_PROGRAM_SUFFIX;
}

// The options to run the program in the scratch directory with ARGS.
inline zor_test::run_options in_dir(const scratch &s,
                                    const std::vector<std::string> &args) {
  zor_test::run_options o;
  o.argv = {program()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = s.dir();
  return o;
}

// Runs the program in the scratch directory with ARGS; a run that hangs
// is killed after timeout_seconds.  result::code() is the exit code, or
// 128 + the signal.
inline result run(const scratch &s, const std::vector<std::string> &args,
                  int timeout_seconds = 60) {
  zor_test::run_options o = in_dir(s, args);
  o.timeout_seconds = timeout_seconds;
  return zor_test::run(program(), o);
}

// Runs the program in the scratch directory through the shell: SETUP (such
// as "ulimit -f 2; ") runs first, then the program with ARGS and its
// standard output redirected by REDIRECTION (such as ">/dev/full" or
// ">&-").  The program starts with SIGXFSZ ignored, so that a write past a
// file-size limit fails instead of ending it.
inline result run_in_shell(const scratch &s, const std::string &setup,
                           const std::string &redirection,
                           const std::vector<std::string> &args) {
  zor_test::run_options o;
  o.argv = {"sh", "-c", setup + "exec \"$0\" \"$@\" " + redirection, program()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.cwd = s.dir();
  o.ignored_signals = {SIGXFSZ};
  return zor_test::run("/bin/sh", o);
}

} // namespace fx

#endif
