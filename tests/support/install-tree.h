// Throw-away installation trees with stand-in sibling programs, for
// black-box tests of the built programs.
//
//   zor_test::install_tree tree;                // a fresh tree in TMPDIR
//   std::string ar = tree.install_program("powerpc64-kemo-linux-zor-ar-4.8");
//   tree.add_file(tree.lib_dir() + "/libilk_plugin.so");
//   tree.add_standin(tree.tool_dir() + "/ar", standin_behaviour::exiting(2));
//   zor_test::run_options o;
//   o.argv = {ar, "rcs", "lib.a"};
//   zor_test::run_result r = tree.run(ar, o);   // cwd and log set up
//   r.exit_code(), r.out, r.err; tree.log() lists the stand-ins' runs.
//
// The tree's layout follows an installation prefix: bin/ (our programs),
// lib64/zor/TARGET/VERSION/ (lib_dir) and the target's tool directory
// TARGET/bin/ (tool_dir), as zor-config.h gives them.  Programs are hard-linked
// or copied, never symlinked, so that they relocate to the tree.  Stand-ins
// are copies of zor-standin (tests/harness/standin.cc) with their behaviour
// in a file beside them; every stand-in run appends a record to the tree's
// log.
#ifndef ZOR_TESTS_SUPPORT_INSTALL_TREE_H
#define ZOR_TESTS_SUPPORT_INSTALL_TREE_H

#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/process.h"
#include "zor-config.h"

namespace zor_test {

// What a stand-in does after logging its run.
struct standin_behaviour {
  int exit_code = 0;
  int signal = 0; // die of this signal instead of exiting
  // Further directive lines of tests/harness/standin.cc (such as
  // "if -v argfile -fdump= text"), carried out after everything above.
  std::vector<std::string> directives;
  bool cat = false;   // copy standard input to standard output
  std::string out;    // a line for standard output (without newline)
  std::string err;    // a line for standard error
  std::string output; // a line for the file named after "-o", if any
  int sleep_ms = 0;   // then pause this long (a run a test can interrupt)
  int burn_ms = 0;    // then use this much CPU time

  static standin_behaviour exiting(int code) {
    standin_behaviour b;
    b.exit_code = code;
    return b;
  }
  static standin_behaviour dying_of(int sig) {
    standin_behaviour b;
    b.signal = sig;
    return b;
  }
  standin_behaviour with_directive(const std::string &line) const {
    standin_behaviour b = *this;
    b.directives.push_back(line);
    return b;
  }
  standin_behaviour copying_input() const {
    standin_behaviour b = *this;
    b.cat = true;
    return b;
  }
  standin_behaviour printing(const std::string &line) const {
    standin_behaviour b = *this;
    b.out = line;
    return b;
  }
  standin_behaviour complaining(const std::string &line) const {
    standin_behaviour b = *this;
    b.err = line;
    return b;
  }
  standin_behaviour writing_output(const std::string &line) const {
    standin_behaviour b = *this;
    b.output = line;
    return b;
  }
  standin_behaviour sleeping(int ms) const {
    standin_behaviour b = *this;
    b.sleep_ms = ms;
    return b;
  }
  standin_behaviour burning(int ms) const {
    standin_behaviour b = *this;
    b.burn_ms = ms;
    return b;
  }
};

// One logged run of a stand-in.
struct standin_run {
  std::string exe;                        // the file executed
  std::vector<std::string> argv;          // argv[0] first
  std::map<std::string, std::string> env; // logged variables that were set
  std::vector<std::string> unset;         // logged variables that were not
};

// The records of a stand-in log, oldest first.
std::vector<standin_run> read_standin_log(const std::string &path);

// A throw-away installation tree in the temporary directory, removed with
// everything in it when the object goes.
class install_tree {
public:
  install_tree();
  install_tree(const install_tree &) = delete;
  install_tree &operator=(const install_tree &) = delete;

  bool ok() const { return scratch_.ok(); }
  const std::string &root() const { return scratch_.dir(); }
  // Relative parts of the layout.
  static std::string bin_dir() { return "bin"; }
  static std::string lib_dir() { return ZOR_TARGET_LIBEXEC_SUBDIR; }
  static std::string tool_dir() { return ZOR_TARGET "/bin"; }
  // The absolute path of a name relative to the root.
  std::string path(const std::string &rel) const { return scratch_.path(rel); }
  std::string log_path() const { return path("standin.log"); }

  std::string add_dir(const std::string &rel) const;
  std::string add_file(const std::string &rel, const std::string &contents = "",
                       mode_t mode = 0644) const;
  // Places a built program (by its build-tree name) at rel, hard-linked or
  // copied; "" when it was not built.
  std::string place_program(const std::string &name,
                            const std::string &rel) const;
  // One of our programs into bin/ under its own name.
  std::string install_program(const std::string &name) const;
  // A stand-in at rel with the given behaviour.
  std::string add_standin(const std::string &rel,
                          const standin_behaviour &b = {}) const;
  // Runs program with the tree's log as ZOR_STANDIN_LOG and, unless the
  // options name one, the tree's root as working directory.
  run_result run(const std::string &program, run_options o) const;
  // Starts program the same way without waiting for it.
  std::unique_ptr<child> start(const std::string &program, run_options o) const;
  std::vector<standin_run> log() const;
  // Polls the log until it holds at least COUNT runs (true) or SECONDS have
  // passed (false): a started program has reached its COUNTth stand-in.
  bool wait_for_runs(std::size_t count, int seconds = 20) const;

private:
  scratch_dir scratch_;
};

// Whether a process that dies of SIGSEGV here can leave a core file: the
// kernel's core pattern must not pipe cores to a helper, and the hard limit
// must allow them.
bool cores_can_be_written();

} // namespace zor_test

#endif
