// Runs the option-decoding test tool (tests/opt-decode.cc) and captures
// its standard output, standard error and exit status.
#ifndef ZOR_OPTIONS_TESTS_TOOL_H
#define ZOR_OPTIONS_TESTS_TOOL_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

struct tool_result {
  int status = -1;
  std::string out, err;
};

inline std::string shell_quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

inline std::string binary_dir() {
  const char *dir = std::getenv("ZOR_TEST_BINARY_DIR");
  return dir ? dir : ZOR_BINARY_DIR;
}

// Runs PROGRAM with the given arguments.
inline tool_result run_program(const std::string &program, const std::vector<std::string> &args) {
  char err_path[] = "/tmp/zor-opt-test-XXXXXX";
  int fd = mkstemp(err_path);
  tool_result r;
  if (fd < 0)
    return r;
  close(fd);
  std::string cmd = shell_quote(program);
  for (const std::string &a : args)
    cmd += " " + shell_quote(a);
  cmd += " 2>" + shell_quote(err_path);
  FILE *p = popen(cmd.c_str(), "r");
  if (p) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
      r.out.append(buf, n);
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  std::ifstream in(err_path);
  std::stringstream ss;
  ss << in.rdbuf();
  r.err = ss.str();
  unlink(err_path);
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
