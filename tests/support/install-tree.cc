// Installation trees and stand-in logs for black-box tests.
#include "tests/support/install-tree.h"

#include <chrono>
#include <filesystem>
#include <sstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace zor_test {

namespace {

std::string unescape(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

} // namespace

// A "run" line opens a record and the lines after it fill the newest one. Lines before the first
// "run" are skipped, which also keeps runs.back() off an empty vector. A record counts from its
// "run" line, so one still being written is returned with what it has so far.
std::vector<standin_run> read_standin_log(const std::string &path) {
  std::vector<standin_run> runs;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line == "run") {
      runs.emplace_back();
    } else if (runs.empty() || line == "end") {
      continue;
    } else if (line.rfind("exe ", 0) == 0) {
      runs.back().exe = unescape(line.substr(4));
    } else if (line.rfind("arg ", 0) == 0) {
      runs.back().argv.push_back(unescape(line.substr(4)));
    } else if (line.rfind("env ", 0) == 0) {
      std::string entry = line.substr(4);
      // The split is at the first '=', before unescaping, so "A=b=c" gives the name A and the
      // value "b=c".
      std::size_t eq = entry.find('=');
      runs.back().env[unescape(entry.substr(0, eq))] =
          unescape(entry.substr(eq + 1));
    } else if (line.rfind("unset ", 0) == 0) {
      runs.back().unset.push_back(unescape(line.substr(6)));
    }
  }
  return runs;
}

install_tree::install_tree() : scratch_("zor-tree") {
  if (ok()) {
    add_dir(bin_dir());
    add_dir(lib_dir());
    add_dir(tool_dir());
  }
}

std::string install_tree::add_dir(const std::string &rel) const {
  return scratch_.make_dir(rel);
}

std::string install_tree::add_file(const std::string &rel,
                                   const std::string &contents,
                                   mode_t mode) const {
  return scratch_.write(rel, contents, mode);
}

std::string install_tree::place_program(const std::string &name,
                                        const std::string &rel) const {
  std::string from = built_program(name);
  if (from.empty())
    return "";
  std::string to = path(rel);
  make_dirs(std::filesystem::path(to).parent_path().string());
  std::error_code ec;
  std::filesystem::remove(to, ec);
  // Hard links cannot cross file systems, so a temporary directory on another one gets a copy.
  if (link(from.c_str(), to.c_str()) != 0)
    std::filesystem::copy_file(from, to, ec);
  // The error code only selects the overloads that do not throw; whether an executable is there
  // now decides the result.
  return access(to.c_str(), X_OK) == 0 ? to : "";
}

std::string install_tree::install_program(const std::string &name) const {
  return place_program(name, bin_dir() + "/" + name);
}

std::string install_tree::add_standin(const std::string &rel,
                                      const standin_behaviour &b) const {
  std::string p = place_program("zor-standin", rel);
  std::string config;
  if (!b.out.empty())
    config += "stdout " + b.out + "\n";
  if (!b.err.empty())
    config += "stderr " + b.err + "\n";
  if (b.cat)
    config += "cat\n";
  if (!b.output.empty())
    config += "output " + b.output + "\n";
  if (b.burn_ms > 0)
    config += "burn " + std::to_string(b.burn_ms) + "\n";
  if (b.sleep_ms > 0)
    config += "sleep " + std::to_string(b.sleep_ms) + "\n";
  // Written even for 0, so the file is never empty: exiting(2) gives just "exit 2", dying_of(15)
  // gives "exit 0" and then "signal 15".
  config += "exit " + std::to_string(b.exit_code) + "\n";
  if (b.signal != 0)
    config += "signal " + std::to_string(b.signal) + "\n";
  for (const std::string &line : b.directives)
    config += line + "\n";
  add_file(rel + ".standin", config);
  return p;
}

namespace {

// Works on the by-value options of run() and start(), so the caller's own stay unchanged. A
// nullopt entry for the log variable counts as present, which lets a test run without a log.
void tree_defaults(const install_tree &tree, run_options &o) {
  if (!o.env.count("ZOR_STANDIN_LOG"))
    o.env["ZOR_STANDIN_LOG"] = tree.log_path();
  if (o.cwd.empty())
    o.cwd = tree.root();
}

} // namespace

run_result install_tree::run(const std::string &program, run_options o) const {
  tree_defaults(*this, o);
  return zor_test::run(program, o);
}

std::unique_ptr<child> install_tree::start(const std::string &program,
                                           run_options o) const {
  tree_defaults(*this, o);
  return std::make_unique<child>(program, o);
}

std::vector<standin_run> install_tree::log() const {
  return read_standin_log(log_path());
}

bool install_tree::wait_for_runs(std::size_t count, int seconds) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    // Looked at before the clock, so even a limit of 0 seconds checks the log once.
    if (log().size() >= count)
      return true;
    if (std::chrono::steady_clock::now() >= end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool cores_can_be_written() {
  std::string pattern = read_file("/proc/sys/kernel/core_pattern");
  // An unreadable pattern reads as empty and counts as no.
  if (pattern.empty() || pattern[0] == '|')
    return false;
  struct rlimit limit;
  // Only the hard limit matters, because allow_core raises the soft limit to it in the child.
  return getrlimit(RLIMIT_CORE, &limit) == 0 && limit.rlim_max != 0;
}

} // namespace zor_test
