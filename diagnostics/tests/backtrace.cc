// End to end: a program that hits an internal error prints a backtrace of
// its own functions, symbolised by the stack-trace library and demangled;
// the same program without debug information prints the report with no
// frame at all.
#include "diagnostics/diagnostic.h"
#include "tests/support/process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using zor_test::lines_of;

std::string probe_path(const char *name) {
  return zor_test::binary_dir() + "/diagnostics/" + name;
}

// The line of the probe's source that carries the marker comment.
int marked_line(const std::string &marker) {
  std::ifstream in(zor_test::source_dir() +
                   "/diagnostics/tests/probe/ice-probe.cc");
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (line.find("// " + marker) != std::string::npos)
      return n;
  return -1;
}

zor_test::run_result run_probe(const std::string &path) {
  return zor_test::run_program(path, {});
}

// Sanitizer builds link a start-up object of the sanitizer runtime and load
// its shared libraries, all with DWARF 5 units, which the library reports
// (errnum 0, so the report prints it) once per image as it reads them; the
// report is otherwise unchanged.
std::string without_runtime_notes(const std::string &err) {
#if defined(__SANITIZE_ADDRESS__)
  std::string kept;
  for (const std::string &line : lines_of(err))
    if (line.rfind("unrecognized DWARF version in .debug_info", 0) != 0)
      kept += line + "\n";
  return kept;
#else
  return err;
#endif
}

const std::string bug_text = std::string("Please submit a full bug report,\n"
                                         "with preprocessed source if "
                                         "appropriate.\n");

TEST(InternalErrorBacktrace, ShowsOurFunctionsSymbolisedAndDemangled) {
  zor_test::run_result r = run_probe(probe_path("ice-probe"));
  EXPECT_EQ(r.exit_code(), 4);
  std::vector<std::string> lines = lines_of(without_runtime_notes(r.err));
  ASSERT_EQ(lines.size(), 9u) << r.err;
  EXPECT_EQ(lines[0],
            "ice-probe: internal compiler error: probe failure at depth 1");
  // Frames: "0x<pc> <function>" then a tab, the file and the line; the
  // report path's own frames and everything from main outwards are left out.
  const std::string source = "diagnostics/tests/probe/ice-probe.cc";
  struct {
    const char *function;
    int line;
  } frames[] = {
      {"ice_probe::check_depth(int)", marked_line("report: check_depth")},
      {"ice_probe::run_checks(int)", marked_line("call: check_depth")}};
  for (int i = 0; i < 2; ++i) {
    const std::string &head = lines[1 + 2 * i];
    ASSERT_EQ(head.rfind("0x", 0), 0u) << head;
    EXPECT_EQ(head.substr(head.find(' ') + 1), frames[i].function);
    EXPECT_EQ(lines[2 + 2 * i],
              "\t" + source + ":" + std::to_string(frames[i].line));
  }
  EXPECT_EQ(lines[5] + "\n" + lines[6] + "\n", bug_text);
  EXPECT_EQ(lines[7], "Please include the complete backtrace with any bug "
                      "report.");
  EXPECT_EQ(lines[8],
            "See " + std::string(diag_bug_report_url) + " for instructions.");
}

TEST(InternalErrorBacktrace, WithoutDebugInformationShowsTheZeroFrameForm) {
  zor_test::run_result r = run_probe(probe_path("ice-probe-stripped"));
  EXPECT_EQ(r.exit_code(), 4);
  EXPECT_EQ(without_runtime_notes(r.err),
            "ice-probe-stripped: internal compiler error: probe failure at "
            "depth 1\n" +
                bug_text + "See " + diag_bug_report_url +
                " for instructions.\n");
  EXPECT_EQ(r.out, "");
}

} // namespace
