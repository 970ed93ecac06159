// Runs the option-decoding test tool (tests/opt-decode.cc) and captures
// its standard output, standard error and exit status.
#ifndef ZOR_OPTIONS_TESTS_TOOL_H
#define ZOR_OPTIONS_TESTS_TOOL_H

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

struct tool_result {
  int status = -1;
  std::string out, err;
};

using zor_test::binary_dir;

// Runs PROGRAM with the given arguments.  Status: the exit code, or 128 +
// the signal.
inline tool_result run_program(const std::string &program,
                               const std::vector<std::string> &args) {
  zor_test::run_options o;
  o.argv = {program};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  zor_test::run_result ran = zor_test::run(program, o);
  tool_result r;
  r.status = ran.exited() ? ran.exit_code() : 128 + ran.term_signal();
  r.out = ran.out;
  r.err = ran.err;
  return r;
}

// Runs the decoding tool: OPTIONS are its own options, WORDS the command
// line to decode (the first word is the program name).
inline tool_result run_decoder(std::initializer_list<std::string> options,
                               std::initializer_list<std::string> words) {
  std::vector<std::string> args(options);
  args.push_back("--");
  args.insert(args.end(), words);
  return run_program(binary_dir() + "/tests/zor_opt_decode", args);
}

#endif
