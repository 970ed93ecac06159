// Runs the diagnostics' test program (diag-probe) and collects what a user
// sees: standard output, standard error and the exit status.
#ifndef ZOR_DIAGNOSTICS_TESTS_PROBE_RUNNER_H
#define ZOR_DIAGNOSTICS_TESTS_PROBE_RUNNER_H

#include <regex>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

struct probe_result {
  std::string out;
  std::string err;
  int status;  // the exit status, or minus the signal number
};

// Runs a program with the arguments and extra environment settings
// ("NAME=value"); standard input is empty.
inline probe_result run_program(const char *program,
                                const std::vector<std::string> &args,
                                const std::vector<std::string> &env = {}) {
  zor_test::run_options o;
  o.argv = {program};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  for (const std::string &setting : env) {
    std::size_t eq = setting.find('=');
    o.env[setting.substr(0, eq)] = setting.substr(eq + 1);
  }
  zor_test::run_result ran = zor_test::run(program, o);
  return {ran.out, ran.err, ran.exited() ? ran.exit_code() : -ran.term_signal()};
}

inline probe_result run_probe(const std::vector<std::string> &args,
                              const std::vector<std::string> &env = {}) {
  return run_program(DIAG_PROBE_PATH, args, env);
}

// Source line numbers in assertion reports are not pinned: "file.cc:123"
// becomes "file.cc:N".
inline std::string without_line_numbers(const std::string &text) {
  static const std::regex line_number(R"((\.cc):[0-9]+)");
  return std::regex_replace(text, line_number, "$1:N");
}

#endif
