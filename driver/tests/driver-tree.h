// The three driver programs installed into a throw-away tree beside stand-in
// compilers proper, assembler and linker, run under an environment with no
// host toolchain on PATH and with TMPDIR a directory of the tree, so that a
// test can check that no temporary file is left.
#ifndef ZOR_DRIVER_TESTS_DRIVER_TREE_H
#define ZOR_DRIVER_TESTS_DRIVER_TREE_H

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/install-tree.h"
#include "zor-config.h"

namespace driver_tree {

using zor_test::install_tree;
using zor_test::run_options;
using zor_test::run_result;
using zor_test::standin_behaviour;

inline const char *const kCxxDriver =
    ZOR_PROGRAM_PREFIX "c++" ZOR_PROGRAM_SUFFIX;
inline const char *const kCppDriver =
    ZOR_PROGRAM_PREFIX "cpp" ZOR_PROGRAM_SUFFIX;
inline const char *const kCDriver = ZOR_PROGRAM_PREFIX "zor" ZOR_PROGRAM_SUFFIX;

// DIR + "/" + NAME.
inline std::string in_dir(std::string dir, const std::string &name) {
  dir += '/';
  dir += name;
  return dir;
}

class DriverTree : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.ok());
    for (const char *name : {kCxxDriver, kCppDriver, kCDriver})
      ASSERT_FALSE(tree_.install_program(name).empty()) << name;
    tmp_ = tree_.add_dir("tmp");
    tree_.add_file(in_dir(install_tree::lib_dir(), "libilk_plugin.so"));
    tree_.add_file("x.c", "int x;\n");
    tree_.add_file("x.cc", "int x;\n");
    tree_.add_file("y.c", "int y;\n");
    tree_.add_file("a.s", "\t.long 0\n");
    tree_.add_file("z.o", "object\n");
  }

  // Installs the compilers proper, assembler and linker; each writes its -o
  // file.  COMPILER overrides the compilers proper, ASSEMBLER the assembler.
  void add_tools(const standin_behaviour &compiler =
                     standin_behaviour{}.writing_output("asm"),
                 const standin_behaviour &assembler =
                     standin_behaviour{}.writing_output("object")) {
    for (const char *name : {"kesh", "keshx"})
      tree_.add_standin(in_dir(install_tree::lib_dir(), name), compiler);
    tree_.add_standin(in_dir(install_tree::tool_dir(), "as"), assembler);
    tree_.add_standin(in_dir(install_tree::tool_dir(), "ld"),
                      standin_behaviour{}.writing_output("program"));
  }

  // ENV adds variables to the otherwise empty environment.
  run_options
  options(const std::string &program, const std::vector<std::string> &args,
          const std::map<std::string, std::string> &env = {}) const {
    run_options o;
    o.argv = {tree_.path("bin/" + program)};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.inherit_env = false;
    o.env["PATH"] = "/nonexistent-zor";
    o.env["TMPDIR"] = tmp_;
    for (const auto &[name, value] : env)
      o.env[name] = value;
    return o;
  }

  run_result run(const std::string &program,
                 const std::vector<std::string> &args,
                 const std::map<std::string, std::string> &env = {}) {
    run_options o = options(program, args, env);
    return tree_.run(o.argv[0], o);
  }

  // Runs PROGRAM through /bin/sh with REDIRECT applied to its streams, such
  // as ">/dev/full" (a full disk) or "2>&-" (a closed standard error).
  run_result run_redirected(const std::string &program,
                            const std::vector<std::string> &args,
                            const std::string &redirect) {
    run_options o = options(program, args);
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "exec \"$0\" \"$@\" " + redirect};
    argv.insert(argv.end(), o.argv.begin(), o.argv.end());
    o.argv = argv;
    return tree_.run("/bin/sh", o);
  }

  std::unique_ptr<zor_test::child> start(const std::string &program,
                                         const std::vector<std::string> &args) {
    run_options o = options(program, args);
    return tree_.start(o.argv[0], o);
  }

  // The file names of the stand-ins run so far, in order.
  std::vector<std::string> programs_run() const {
    std::vector<std::string> names;
    for (const auto &r : tree_.log())
      names.push_back(std::filesystem::path(r.exe).filename().string());
    return names;
  }

  bool tmp_empty() const { return std::filesystem::is_empty(tmp_); }
  // The files in TMPDIR that hold something: a temporary file exists, empty,
  // from the moment the driver chooses its name, before a child writes it.
  std::size_t tmp_written_count() const {
    std::size_t n = 0;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(tmp_, ec)) {
      std::error_code size_ec;
      std::uintmax_t size = entry.file_size(size_ec);
      n += !size_ec && size > 0;
    }
    return n;
  }
  bool exists(const std::string &rel) const {
    return std::filesystem::exists(tree_.path(rel));
  }
  bool written(const std::string &rel) const {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(tree_.path(rel), ec);
    return !ec && size > 0;
  }

  install_tree tree_;
  std::string tmp_;
};

inline std::vector<std::string> lines_starting(const std::string &text,
                                               const std::string &start) {
  std::vector<std::string> out;
  for (const std::string &line : zor_test::lines_of(text))
    if (line.rfind(start, 0) == 0)
      out.push_back(line);
  return out;
}

} // namespace driver_tree

#endif
