// Runs the diagnostics' test program (diag-probe) and collects what a user
// sees: standard output, standard error and the exit status.
#ifndef ZOR_DIAGNOSTICS_TESTS_PROBE_RUNNER_H
#define ZOR_DIAGNOSTICS_TESTS_PROBE_RUNNER_H

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

struct probe_result {
  std::string out;
  std::string err;
  int status;  // the exit status, or minus the signal number
};

inline std::string probe_read_file(const char *path) {
  std::string text;
  if (std::FILE *f = std::fopen(path, "rb")) {
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) text.append(block, n);
    std::fclose(f);
  }
  return text;
}

// Runs a program with the arguments and extra environment settings
// ("NAME=value"); standard input is /dev/null.
inline probe_result run_program(const char *program,
                                const std::vector<std::string> &args,
                                const std::vector<std::string> &env = {}) {
  char out_path[] = "/tmp/diag-probe-out-XXXXXX";
  char err_path[] = "/tmp/diag-probe-err-XXXXXX";
  int out_fd = mkstemp(out_path);
  int err_fd = mkstemp(err_path);
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (const std::string &setting : env)
      putenv(const_cast<char *>(setting.c_str()));
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wait_status = 0;
  waitpid(pid, &wait_status, 0);
  close(out_fd);
  close(err_fd);
  probe_result result{probe_read_file(out_path), probe_read_file(err_path), 0};
  unlink(out_path);
  unlink(err_path);
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status)
                                         : -WTERMSIG(wait_status);
  return result;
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
