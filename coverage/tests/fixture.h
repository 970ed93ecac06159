// Test fixtures for the coverage reporter: the notes and data file writers
// of the test-support library, scratch directories, and the runners of the
// program, as a process of its own or in this one.
#ifndef ZOR_COVERAGE_TESTS_FIXTURE_H
#define ZOR_COVERAGE_TESTS_FIXTURE_H

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "coverage/ravo-main.h"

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

// Appends what memory file FD holds to *TEXT and closes FD; nothing when FD
// is negative.
inline void take_memory_file(int fd, std::string *text) {
  if (fd < 0)
    return;
  lseek(fd, 0, SEEK_SET);
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0)
    text->append(buffer, static_cast<size_t>(n));
  close(fd);
}

// Runs the reporter in this process (cov_main, one session of its own) in
// the scratch directory with ARGS.  Its standard output and error go to
// memory files for the run; the result holds them and the exit status as
// run() gives it.
inline result run_in_process(const scratch &s,
                             const std::vector<std::string> &args) {
  // The program name stays referenced (for messages) after the run.
  static const std::string argv0 = program();
  std::vector<std::string> words = args;
  std::vector<char *> argv = {const_cast<char *>(argv0.c_str())};
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);

  result r;
  std::fflush(stdout);
  std::fflush(stderr);
  int out = memfd_create("ravo-stdout", 0);
  int err = memfd_create("ravo-stderr", 0);
  int saved_out = dup(1), saved_err = dup(2);
  int home = open(".", O_RDONLY | O_DIRECTORY);
  if (out < 0 || err < 0 || saved_out < 0 || saved_err < 0 || home < 0 ||
      chdir(s.dir().c_str()) != 0) {
    for (int fd : {out, err, saved_out, saved_err, home})
      if (fd >= 0)
        close(fd);
    return r;
  }
  dup2(out, 1);
  dup2(err, 2);
  int code = cov_main(static_cast<int>(argv.size() - 1), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  std::clearerr(stdout);
  if (fchdir(home) != 0)
    code = -1;
  for (int fd : {saved_out, saved_err, home})
    close(fd);
  take_memory_file(out, &r.out);
  take_memory_file(err, &r.err);
  // A wait status that says the program exited with code.
  r.status = code >= 0 ? code << 8 : -1;
  return r;
}

// Runs the reporter (cov_main) in a child of this process, in the scratch
// directory with ARGS, with standard input closed and a descriptor limit
// of 0, so that no descriptor is left to hold it on /dev/null (a program
// cannot be started that way: its loader needs a descriptor).
// CLOSE_OUTPUT closes standard output too.  Standard output and error go
// to memory files; the result holds them and the child's wait status.
inline result run_without_descriptors(const scratch &s,
                                      const std::vector<std::string> &args,
                                      bool close_output = false) {
  std::vector<std::string> words = {program()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);

  result r;
  int out = memfd_create("ravo-stdout", 0);
  int err = memfd_create("ravo-stderr", 0);
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = out < 0 || err < 0 ? -1 : fork();
  if (pid == 0) {
    static struct rlimit given;
    if (dup2(out, 1) != 1 || dup2(err, 2) != 2 || chdir(s.dir().c_str()) != 0 ||
        getrlimit(RLIMIT_NOFILE, &given) != 0)
      _exit(126);
    close(0);
    if (close_output)
      close(1);
    struct rlimit none = given;
    none.rlim_cur = 0;
    // -h and -v end the program in exit(): the limit goes back up first, for
    // the exit handlers that open files (a sanitizer's leak check).
    if (setrlimit(RLIMIT_NOFILE, &none) != 0 ||
        std::atexit([] { setrlimit(RLIMIT_NOFILE, &given); }) != 0)
      _exit(126);
    int code = cov_main(static_cast<int>(argv.size() - 1), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  if (pid > 0 && waitpid(pid, &r.status, 0) != pid)
    r.status = -1;
  take_memory_file(out, &r.out);
  take_memory_file(err, &r.err);
  return r;
}

} // namespace fx

#endif
