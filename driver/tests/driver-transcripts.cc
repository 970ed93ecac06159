// Whole -### and -v transcripts of the three builds, byte for byte, and the
// -time and -time=FILE reports.  Temporary names are random: each distinct
// one is replaced by TEMP1, TEMP2, ... in order of first appearance (so a
// name used twice must read the same twice), and the tree's root by @ROOT.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "driver/tests/driver-tree.h"
#include "tests/support/files.h"

namespace {

using namespace driver_tree;

// TEXT with the tree's root written as @ROOT and every temporary file
// TMP/ccXXXXXX as @TMP/TEMPn (its suffix kept).
std::string normalise(std::string text, const std::string &root,
                      const std::string &tmp) {
  // Maps the six random characters of a temporary name to its number. The map lives for one call,
  // so each transcript counts from TEMP1 again.
  std::map<std::string, std::string> names;
  std::string out;
  const std::string temp_start = tmp + "/cc";
  for (std::size_t i = 0; i < text.size();) {
    // The temporary name is tried before the root: if the temporary directory lies under the root,
    // the root branch would consume the start of the path first and the name would stay random.
    // The length check ensures that six characters follow the prefix; a shorter tail is left to
    // the branches below.
    if (text.compare(i, temp_start.size(), temp_start) == 0 &&
        i + temp_start.size() + 6 <= text.size()) {
      std::string random = text.substr(i + temp_start.size(), 6);
      // The number is worked out before the insertion, so the first name gets 0 + 1, TEMP1. For a
      // name seen before, emplace keeps the old entry and drops the new number, which is how the
      // assembler's input in CxxLink reads TEMP1.s just as the compiler's output did.
      auto [it, added] =
          names.emplace(random, "TEMP" + std::to_string(names.size() + 1));
      out += "@TMP/" + it->second;
      // Only the prefix and the random part are skipped; a suffix such as .s is then copied by the
      // last branch, one character per turn.
      i += temp_start.size() + 6;
    } else if (text.compare(i, root.size(), root) == 0) {
      out += "@ROOT";
      // The root must not be empty, since an empty one would match at every position and move the
      // index by nothing.
      i += root.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// One row of the table: what to run and what it must print. Only the standard error goes through
// normalise; the standard output is compared raw, so an expected text there cannot use @ROOT or
// @TMP.
struct transcript_case {
  std::string name;
  std::string program;
  std::vector<std::string> args;
  std::string err; // the whole standard error, normalised
  std::string out; // the whole standard output; "*" leaves it unchecked
};

// GoogleTest finds this overload through the namespace of the struct, so it has to stay beside it.
// Failures then show the row's name instead of a dump of its bytes.
void PrintTo(const transcript_case &c, std::ostream *os) { *os << c.name; }

// Adds the table row to the shared fixture. The timing tests below use DriverTree directly,
// because they take no parameter.
class DriverTranscripts
    : public DriverTree,
      public ::testing::WithParamInterface<transcript_case> {};

TEST_P(DriverTranscripts, MatchByteForByte) {
  const transcript_case &c = GetParam();
  add_tools();
  run_result r = run(c.program, c.args);
  // Stops here on failure, so that the driver's own message is shown rather than a long transcript
  // mismatch.
  ASSERT_EQ(r.code(), 0) << r.err;
  EXPECT_EQ(normalise(r.err, tree_.root(), tmp_), c.err);
  // -### runs nothing; a -v run runs exactly the commands it shows.
  std::size_t shown = 0;
  // Commands are the lines that begin with a space; rfind with position 0 can match only at the
  // start of the line. CVerboseRun has two of them, the compiler and the assembler, so two
  // programs must have run. The blank lines of the --help transcript are empty and do not count.
  for (const std::string &line : zor_test::lines_of(r.err))
    shown += line.rfind(" ", 0) == 0;
  bool echo_only =
      std::find(c.args.begin(), c.args.end(), "-###") != c.args.end();
  // CPipeAndLink shows three command lines but expects 0 programs, because -### is among its
  // arguments.
  EXPECT_EQ(programs_run().size(), echo_only ? 0 : shown);
  if (c.out != "*") {
    EXPECT_EQ(r.out, c.out);
  }
  // Holds for both kinds of run: the names printed as TEMPn must leave no file behind once the
  // driver has exited.
  EXPECT_TRUE(tmp_empty());
}

// Lines every -v run starts with (after the program's own BROVIK_ZOR).
const std::string kConfig =
    "Target: powerpc64-kemo-linux\n"
    "Configured with: ../configure --target=powerpc64-kemo-linux --prefix=/usr "
    "--enable-languages=c,c++ --enable-threads=posix\n"
    "Thread model: posix\n"
    "zor version 4.8.5 (KEMO Linux) \n";
// Builds the opening shared by the -### and -v rows. It is written in normalised form, with @ROOT
// already in place, because it is compared with the output of normalise.
std::string header(const std::string &program) {
  return "Using built-in specs.\nBROVIK_ZOR=@ROOT/bin/" + program + "\n" +
         kConfig;
}

// Must stay below kConfig: header reads that string while this table is initialised, and globals
// in one file are initialised in order of definition. Raw strings keep every space, backslash and
// newline, so re-indenting or wrapping a row changes what is expected. The first row pins three
// quotings: the options line puts Q="a\b$c" d in single quotes, the -### command puts it in double
// quotes with quote, backslash and dollar escaped, and the empty piece in -Wa,-al,,x survives as
// "". The -v row shows its command arguments unquoted.
const std::vector<transcript_case> kTranscripts = {
    {"CCompileQuoting",
     kCDriver,
     {"-###", "-c", "x.c", "-o", "out.o", "-DQ=\"a\\b$c\" d", "-Wa,-al,,x"},
     header(kCDriver) +
         R"(BROVIK_ZOR_OPTIONS='-c' '-o' 'out.o' '-D' 'Q="a\b$c" d' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" -D "Q=\"a\\b\$c\" d" x.c -msecure-plt -quiet -dumpbase x.c "-mcpu=power4" -auxbase-strip out.o -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-c' '-o' 'out.o' '-D' 'Q="a\b$c" d' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -a64 -mpower4 -many -mbig -al "" x -o out.o @TMP/TEMP1.s
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-c' '-o' 'out.o' '-D' 'Q="a\b$c" d' '-mcpu=power4'
)",
     ""},
    {"CPipeAndLink",
     kCDriver,
     {"-###", "-pipe", "x.c", "-o", "prog"},
     header(kCDriver) + R"(BROVIK_ZOR_OPTIONS='-pipe' '-o' 'prog' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" x.c -msecure-plt -quiet -dumpbase x.c "-mcpu=power4" -auxbase x -o - |
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -a64 -mpower4 -many -mbig -o @TMP/TEMP1.o
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-pipe' '-o' 'prog' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/ld "--sysroot=@ROOT/bin/../powerpc64-kemo-linux" --build-id --eh-frame-hdr -m elf64ppc -dynamic-linker /lib64/ld64.so.1 -o prog crt1.o crti.o crtbegin.o -L@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8 -L@ROOT/bin/../lib64/zor @TMP/TEMP1.o -lzor --as-needed -lzor_s --no-as-needed -lc -lzor --as-needed -lzor_s --no-as-needed crtend.o crtn.o
)",
     ""},
    {"CVerboseRun",
     kCDriver,
     {"-v", "-c", "x.c", "-DX=a b", "-DY=it's"},
     header(kCDriver) +
         R"(BROVIK_ZOR_OPTIONS='-v' '-c' '-D' 'X=a b' '-D' 'Y=it'\''s' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -quiet -v -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix -D X=a b -D Y=it's x.c -msecure-plt -quiet -dumpbase x.c -mcpu=power4 -auxbase x -version -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-v' '-c' '-D' 'X=a b' '-D' 'Y=it'\''s' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -v -a64 -mpower4 -many -mbig -o x.o @TMP/TEMP1.s
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-v' '-c' '-D' 'X=a b' '-D' 'Y=it'\''s' '-mcpu=power4'
)",
     ""},
    {"CxxLink",
     kCxxDriver,
     {"-###", "x.cc", "y.c"},
     header(kCxxDriver) + R"(BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/keshx -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D_ZEB_SOURCE -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" x.cc -msecure-plt -quiet -dumpbase x.cc "-mcpu=power4" -auxbase x -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -a64 -mpower4 -many -mbig -o @TMP/TEMP2.o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/keshx -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D_ZEB_SOURCE -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" y.c -msecure-plt -quiet -dumpbase y.c "-mcpu=power4" -auxbase y -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -a64 -mpower4 -many -mbig -o @TMP/TEMP3.o @TMP/TEMP1.s
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-shared-libzor' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/ld "--sysroot=@ROOT/bin/../powerpc64-kemo-linux" --build-id --eh-frame-hdr -m elf64ppc -dynamic-linker /lib64/ld64.so.1 crt1.o crti.o crtbegin.o -L@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8 -L@ROOT/bin/../lib64/zor @TMP/TEMP2.o @TMP/TEMP3.o "-lvyr++" -lm -lzor_s -lzor -lc -lzor_s -lzor crtend.o crtn.o
)",
     ""},
    {"CxxVerboseHelp",
     kCxxDriver,
     {"-###", "-v", "--help"},
     header(kCxxDriver) +
         R"(BROVIK_ZOR_OPTIONS='-v' '--help' '-shared-libzor' '-mcpu=power4'

 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -quiet -v -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" help-dummy -msecure-plt -quiet -dumpbase help-dummy "-mcpu=power4" -auxbase help-dummy -version --help -o @TMP/TEMP1.s
BROVIK_ZOR_OPTIONS='-v' '--help' '-shared-libzor' '-mcpu=power4'

 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/as -v -a64 -mpower4 -many -mbig --help -o @TMP/TEMP2.o @TMP/TEMP1.s
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-v' '--help' '-shared-libzor' '-mcpu=power4'

 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/ld "--sysroot=@ROOT/bin/../powerpc64-kemo-linux" --build-id --eh-frame-hdr -V -m elf64ppc -dynamic-linker /lib64/ld64.so.1 --help crt1.o crti.o crtbegin.o -L@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8 -L@ROOT/bin/../lib64/zor @TMP/TEMP2.o -lzor_s -lzor -lc -lzor_s -lzor crtend.o crtn.o
)",
     "*"},
    {"CppTwoOperands",
     kCppDriver,
     {"-###", "x.c", "out.i"},
     header(kCppDriver) + R"(BROVIK_ZOR_OPTIONS='-E' '-o' 'out.i' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -E -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" x.c -o out.i -msecure-plt "-mcpu=power4"
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-E' '-o' 'out.i' '-mcpu=power4'
)",
     ""},
    {"CppStandardInput",
     kCppDriver,
     {"-###"},
     header(kCppDriver) + R"(BROVIK_ZOR_OPTIONS='-E' '-mcpu=power4'
 @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/kesh -E -quiet -iprefix @ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/ -isysroot @ROOT/bin/../powerpc64-kemo-linux -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix -Dlinux -D__linux "-Asystem=linux" "-Asystem=unix" "-Asystem=posix" - -msecure-plt "-mcpu=power4"
COMPILER_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/:@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/../../../../powerpc64-kemo-linux/bin/
LIBRARY_PATH=@ROOT/bin/../lib64/zor/powerpc64-kemo-linux/4.8/:@ROOT/bin/../lib64/zor/
BROVIK_ZOR_OPTIONS='-E' '-mcpu=power4'
)",
     ""},
};

// Makes one test per row, with case_name supplying the suffix. GoogleTest does not accept two
// equal suffixes in one suite.
INSTANTIATE_TEST_SUITE_P(Transcripts, DriverTranscripts,
                         ::testing::ValuesIn(kTranscripts),
                         zor_test::case_name);

// -time: one line per stage, "# PROGRAM USER SYSTEM" with two decimals; the
// stand-ins burn 40 ms of CPU each, so every stage has measurable time.
TEST_F(DriverTree, TimeReportsEveryStage) {
  standin_behaviour burns = standin_behaviour{}.burning(40);
  // The first behaviour is for the compiler stage and the second for the assembler. Copying the
  // input makes the pipe visible: in the -pipe case the assembler stage passes on the text "asm"
  // that it was fed, so that text must reach the driver's standard output. Without -pipe nothing
  // may appear there.
  add_tools(burns.writing_output("asm").copying_input(),
            burns.writing_output("object").copying_input());
  struct time_case {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> names; // the stages, in order
    std::string out;
  };
  for (const time_case &c : std::vector<time_case>{
           {kCDriver, {"-time", "-c", "x.c"}, {"kesh", "as"}, ""},
           {kCxxDriver,
            {"-time", "-pipe", "-c", "x.cc"},
            {"keshx", "as"},
            "asm\n"},
       }) {
    const std::vector<std::string> &names = c.names;
    run_result r = run(c.program, c.args);
    ASSERT_EQ(r.code(), 0) << r.err;
    std::vector<std::string> lines = zor_test::lines_of(r.err);
    // Standard error must hold the timing lines and nothing else. Stopping on a mismatch also
    // keeps names[i] below within range.
    ASSERT_EQ(lines.size(), names.size()) << r.err;
    for (std::size_t i = 0; i < lines.size(); i++) {
      // The 63 in the scan format leaves room for the terminating zero; change the two together.
      char name[64];
      double user = -1, system = -1;
      // The scan extracts the values but is lax about blanks and digits, so the regular expression
      // below pins the exact layout, for example "# as 0.04 0.00".
      ASSERT_EQ(
          std::sscanf(lines[i].c_str(), "# %63s %lf %lf", name, &user, &system),
          3)
          << lines[i];
      EXPECT_EQ(name, names[i]);
      // Two decimals each: "# NAME U.UU S.SS".
      EXPECT_TRUE(std::regex_match(
          lines[i], std::regex("# [a-z]+ [0-9]+\\.[0-9]{2} [0-9]+\\.[0-9]{2}")))
          << lines[i];
      // The sum is tested because the split between user and system time is not predictable. The
      // bound of 30 ms sits under the 40 ms burned to allow for rounding to two decimals and for
      // coarse clocks.
      EXPECT_GE(user + system, 0.03) << lines[i];
    }
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(tmp_empty());
  }
}

// -time=FILE appends one record per stage: "%g %g", the program as the
// spec string names it and its arguments, quoted when they hold a blank,
// quote, backslash or dollar sign.
TEST_F(DriverTree, TimeFileAppendsRecords) {
  standin_behaviour burns = standin_behaviour{}.burning(40);
  add_tools(burns.writing_output("asm"), burns.writing_output("object"));
  // Two builds share one file to prove that it is appended to: two stages times two rounds give
  // four records, where truncation would leave only the last two.
  for (int round = 0; round < 2; round++) {
    run_result r =
        run(kCDriver, {"-time=times.txt", "-c", "x.c", "-DX=a \"b\"$"});
    ASSERT_EQ(r.code(), 0) << r.err;
    // With a file given, the reports go there alone and standard error stays empty.
    EXPECT_EQ(r.err, "");
  }
  std::vector<std::string> records =
      zor_test::lines_of(zor_test::read_file(tree_.path("times.txt")));
  auto log = tree_.log();
  ASSERT_EQ(records.size(), 4u);
  ASSERT_EQ(log.size(), 4u);
  for (std::size_t i = 0; i < records.size(); i++) {
    double user = -1, system = -1;
    int end = 0;
    // %n stores how many characters were read but does not add to the return value, hence 2. That
    // offset marks where the command text starts, with its leading space still unread.
    ASSERT_EQ(
        std::sscanf(records[i].c_str(), "%lf %lf%n", &user, &system, &end), 2)
        << records[i];
    EXPECT_GE(user + system, 0.03) << records[i];
    // Each round runs the compiler and then the assembler, so even records belong to kesh and odd
    // ones to as.
    std::string words = i % 2 == 0 ? " kesh" : " as";
    // Starts at 1 because the bare program name is already in the text and argv[0] is not
    // compared.
    for (std::size_t a = 1; a < log[i].argv.size(); a++) {
      const std::string &arg = log[i].argv[a];
      // An argument with none of these characters is written bare; an empty one also takes this
      // path and adds only the separating space.
      if (arg.find_first_of(" \t\"\\$") == std::string::npos) {
        words += " " + arg;
        continue;
      }
      words += " \"";
      // Blanks need only the surrounding quotes, while quote, backslash and dollar also get a
      // backslash. X=a "b"$ therefore becomes "X=a \"b\"\$".
      for (char ch : arg) {
        if (ch == '"' || ch == '\\' || ch == '$')
          words += '\\';
        words += ch;
      }
      words += '"';
    }
    // Compares everything after the two numbers, so extra blanks or trailing text would fail too.
    EXPECT_EQ(records[i].substr(static_cast<std::size_t>(end)), words);
  }
  // Checks one record against fixed text, independently of the quoting loop above and of the log.
  // It also pins that -D and its value are separate arguments and that x.c follows them directly.
  EXPECT_NE(records[0].find(" -D \"X=a \\\"b\\\"\\$\" x.c "), std::string::npos)
      << records[0];
  EXPECT_TRUE(tmp_empty());
}

// A timing log must never cost a build: without its file the run goes on,
// unreported, after one warning.
TEST_F(DriverTree, TimeFileThatCannotBeOpenedIsAWarning) {
  add_tools(standin_behaviour{}.writing_output("asm").burning(20));
  // The directory does not exist, so opening the file fails with the system's "No such file or
  // directory", which the warning repeats.
  run_result r = run(kCDriver, {"-time=no-such-dir/times.txt", "-c", "x.c"});
  EXPECT_EQ(r.code(), 0);
  // Compares the whole standard error. Two stages run, yet the warning may appear only once, and
  // no timing lines may be printed in place of the file.
  EXPECT_EQ(
      r.err,
      std::string(kCDriver) +
          ": warning: no-such-dir/times.txt: No such file or directory\n");
  // Both stages must still run in order and leave the object file, so the failed log affects
  // nothing but the report.
  EXPECT_EQ(programs_run(), (std::vector<std::string>{"kesh", "as"}));
  EXPECT_TRUE(written("x.o"));
  // The driver must not create the missing directory to make room for its log.
  EXPECT_FALSE(exists("no-such-dir"));
  EXPECT_TRUE(tmp_empty());
}

} // namespace
