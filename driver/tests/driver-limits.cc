// The driver programs at the edges of their input and their surroundings,
// as users meet them on a throw-away tree with stand-ins: spec files nested
// far deeper than any sane spec, a -time= report that cannot be written,
// and standard streams that are closed when no /dev/null can be opened to
// hold their place.  Each run ends with a message and a status, never a
// crash, and leaves nothing in TMPDIR.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/tests/driver-tree.h"
#include "tests/support/files.h"

namespace {

using namespace driver_tree;

constexpr int kDeep = 1000000;

// LEVEL (one condition opened, to be closed by '}') a million times around
// INNER.
std::string nested(const std::string &level, const std::string &inner) {
  std::string text;
  text.reserve(kDeep * (level.size() + 1) + inner.size());
  for (int i = 0; i < kDeep; i++)
    text += level;
  text += inner;
  text.append(kDeep, '}');
  return text;
}

struct deep_spec_case {
  std::string name;
  std::string spec_name; // the spec the -specs= file defines
  std::string level;     // one level of the nest, around "%{fzork:-DZ}"
  int code;
  std::vector<std::string> programs; // the stand-ins run
  // The spec text that the nesting limit names, or "" when the run works.
  std::string too_deep;
};

// The option -fzork is known only to the innermost condition of the user's
// spec file, so a run that accepts it has walked all million levels.
const std::vector<deep_spec_case> kDeepSpecs = {
    {"UnusedSpecIsValidated", "foo", "%{!a:", 0, {"kesh", "as"}, ""},
    {"UnusedOutputConditionIsValidated",
     "foo",
     "%W{!a:%<b ",
     0,
     {"kesh", "as"},
     ""},
    {"UnusedChoiceIsValidated", "foo", "%{a:x;.c|!b:", 0, {"kesh", "as"}, ""},
    {"SelfSpecStopsAtTheNestingLimit", "self_spec", "%{!a:", 1, {}, "%{!a:"},
    {"AssemblerSpecStopsAtTheNestingLimit",
     "asm",
     "%{!a:",
     1,
     {"kesh"},
     "%{!a:"},
};

void PrintTo(const deep_spec_case &c, std::ostream *os) { *os << c.name; }

class DriverDeepSpecs : public DriverTree,
                        public ::testing::WithParamInterface<deep_spec_case> {};

TEST_P(DriverDeepSpecs, EndWithAStatusNeverACrash) {
  const deep_spec_case &c = GetParam();
  add_tools();
  tree_.add_file("deep.spec", "*" + c.spec_name + ":\n" +
                                  nested(c.level, "%{fzork:-DZ}") + "\n\n");
  run_result r = run(kCDriver, {"-specs=deep.spec", "-fzork", "-c", "x.c"});
  EXPECT_FALSE(r.signaled()) << r.term_signal();
  EXPECT_EQ(r.code(), c.code);
  if (c.too_deep.empty()) {
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(written("x.o"));
  } else {
    // The text at the limit begins 200 levels in; the message shows its
    // first 60 characters.
    std::string shown;
    while (shown.size() < 60)
      shown += c.too_deep;
    EXPECT_EQ(r.err, std::string(kCDriver) + ": fatal error: spec '" +
                         shown.substr(0, 60) +
                         "...' is nested too deeply\ncompilation "
                         "terminated.\n");
    EXPECT_FALSE(exists("x.o"));
  }
  EXPECT_EQ(programs_run(), c.programs);
  EXPECT_EQ(zor_test::read_file(tree_.path("x.c")), "int x;\n");
  EXPECT_TRUE(tmp_empty());
}

INSTANTIATE_TEST_SUITE_P(Specs, DriverDeepSpecs,
                         ::testing::ValuesIn(kDeepSpecs), zor_test::case_name);

// A -time= report whose records do not arrive (a full disk) is the same
// warning as a report file that cannot be opened; the build itself goes on
// and succeeds.
struct time_report_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string output; // written by the run
};

const std::vector<time_report_case> kFullTimeReports = {
    {"CCompile", kCDriver, {"-time=/dev/full", "-c", "x.c"}, "x.o"},
    {"CxxLink", kCxxDriver, {"-time=/dev/full", "x.cc", "-o", "prog"}, "prog"},
    {"Cpp", kCppDriver, {"-time=/dev/full", "x.c", "out.i"}, "out.i"},
    {"LaterReportReplacesEarlier",
     kCDriver,
     {"-time=times.txt", "-time=/dev/full", "-c", "x.c"},
     "x.o"},
};

void PrintTo(const time_report_case &c, std::ostream *os) { *os << c.name; }

class DriverFullTimeReport
    : public DriverTree,
      public ::testing::WithParamInterface<time_report_case> {};

TEST_P(DriverFullTimeReport, IsAWarning) {
  const time_report_case &c = GetParam();
  standin_behaviour burns = standin_behaviour{}.burning(20);
  add_tools(burns.writing_output("asm"), burns.writing_output("object"));
  run_result r = run(c.program, c.args);
  EXPECT_EQ(r.code(), 0);
  EXPECT_EQ(r.err,
            c.program + ": warning: /dev/full: No space left on device\n");
  EXPECT_TRUE(written(c.output));
  EXPECT_TRUE(tmp_empty());
}

INSTANTIATE_TEST_SUITE_P(Time, DriverFullTimeReport,
                         ::testing::ValuesIn(kFullTimeReports),
                         zor_test::case_name);

// A closed standard stream is held on /dev/null so that no file the driver
// opens takes its number.  When /dev/null cannot be opened, the run ends at
// once with status 1: nothing is run and no file is opened.  Here standard
// input and output are closed under a limit of one descriptor: the program
// loader and the hold of standard input get descriptor 0, and nothing is
// left for standard output.
TEST_F(DriverTree, ClosedStreamThatCannotBeHeldEndsTheRun) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own before "
                  "the program starts";
#endif
#endif
  add_tools();
  for (const char *program : {kCDriver, kCxxDriver, kCppDriver}) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"--version", "-time=times.txt"},
                                               {"-c", "x.c"}}) {
      SCOPED_TRACE(std::string(program) + " " + args[0]);
      run_options o = options(program, args);
      std::vector<std::string> argv = {
          "/bin/sh", "-c", "exec <&- >&-; ulimit -n 1; exec \"$0\" \"$@\""};
      argv.insert(argv.end(), o.argv.begin(), o.argv.end());
      o.argv = argv;
      run_result r = tree_.run("/bin/sh", o);
      EXPECT_EQ(r.code(), 1);
      EXPECT_EQ(r.err, std::string(program) +
                           ": fatal error: cannot hold a closed standard "
                           "stream open on /dev/null: Too many open "
                           "files\ncompilation terminated.\n");
      EXPECT_EQ(programs_run(), std::vector<std::string>{});
      EXPECT_FALSE(exists("times.txt"));
      EXPECT_FALSE(exists("x.o"));
      EXPECT_TRUE(tmp_empty());
    }
  }
}

} // namespace
