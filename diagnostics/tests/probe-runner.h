// Runs the diagnostics' test programs (diag-probe, diag-link-probe) and
// collects what a user sees: standard output, standard error and the exit
// status (zor_test::run_result::code(): 128 + the signal after a signal).
#ifndef ZOR_DIAGNOSTICS_TESTS_PROBE_RUNNER_H
#define ZOR_DIAGNOSTICS_TESTS_PROBE_RUNNER_H

#include <regex>
#include <string>
#include <vector>

#include "tests/support/process.h"

inline std::string probe_program(const std::string &name) {
  return zor_test::binary_dir() + "/diagnostics/" + name;
}

// Runs diag-probe with the arguments and extra environment settings
// ("NAME=value"); standard input is empty.
inline zor_test::run_result
run_probe(const std::vector<std::string> &args,
          const std::vector<std::string> &env = {}) {
  zor_test::run_options o;
  for (const std::string &setting : env) {
    std::size_t eq = setting.find('=');
    o.env[setting.substr(0, eq)] = setting.substr(eq + 1);
  }
  return zor_test::run_program(probe_program("diag-probe"), args, o);
}

// Source line numbers in assertion reports are not pinned: "file.cc:123"
// becomes "file.cc:N".
inline std::string without_line_numbers(const std::string &text) {
  static const std::regex line_number(R"((\.cc):[0-9]+)");
  return std::regex_replace(text, line_number, "$1:N");
}

#endif
