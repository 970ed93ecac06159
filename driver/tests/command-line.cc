// Command-line processing: installation prefixes from argv[0] or
// ZOR_EXEC_PREFIX, the driver's own options, inputs, and the checks and
// defaults that need the whole command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "driver-hooks/cxx-hook.h"
#include "driver/command-line.h"
#include "driver/execute-seam.h"
#include "driver/tests/spec-fixture.h"
#include "tests/support/names.h"

namespace {

class CommandLine : public SpecFixture {
protected:
  // Keeps the words of each command line alive until the test ends, because saved switches and
  // inputs point into them. Growing the outer vector moves the inner vectors without moving their
  // strings, so pointers from an earlier process call stay good.
  std::vector<std::vector<std::string>> typed;

  void SetUp() override {
    SpecFixture::SetUp();
    reset();
    // These variables steer command-line processing, so values inherited from the shell that runs
    // the tests would change the results.
    for (const char *v :
         {"ZOR_EXEC_PREFIX", "COMPILER_PATH", "ZOR_COMPARE_DEBUG"})
      unsetenv(v);
  }
  void TearDown() override {
    reset();
    SpecFixture::TearDown();
  }
  // Both globals live outside the session: LanguageHookRunsBeforeTheOptions sets the first and
  // PrintLibzorFileNameAsksForLibzor the second, and either would leak into the next test.
  void reset() {
    process_command_hook = nullptr;
    opt_global_values.x_print_file_name_ = nullptr;
  }

  // Processes the command line ARGV0 WORDS...; returns what went to stderr.
  std::string process(const std::vector<std::string> &words,
                      const std::string &argv0 = "zor", bool capture = true) {
    typed.push_back({argv0});
    // The words are complete before any c_str is taken; inserting later could move the strings and
    // leave argv dangling.
    typed.back().insert(typed.back().end(), words.begin(), words.end());
    std::vector<const char *> argv;
    for (const std::string &a : typed.back())
      argv.push_back(a.c_str());
    opt_decoded *decoded = nullptr;
    unsigned count = 0;
    opt_decode_argv(static_cast<unsigned>(argv.size()), argv.data(),
                    OPT_CLASS_DRIVER, &decoded, &count);
    opt_decoded *options = decoded;
    // Exit tests pass CAPTURE as false, since captured text would not reach the stderr that
    // EXPECT_EXIT matches.
    if (capture)
      testing::internal::CaptureStderr();
    process_command(&count, &options);
    std::string err = capture ? testing::internal::GetCapturedStderr() : "";
    // process_command gets the address of OPTIONS and may point it at a new array; then both
    // arrays are freed here, otherwise just the decoded one.
    if (options != decoded)
      std::free(options);
    std::free(decoded);
    return err;
  }

  // Gives each input as "name:language", with "-" for no language: "-lm:*" is a linker input, and
  // "-:-" is standard input to be judged by its name.
  std::vector<std::string> input_names() const {
    std::vector<std::string> out;
    for (int i = 0; i < session().work.input_count; i++)
      out.push_back(std::string(session().work.inputs[i].name) + ":" +
                    (session().work.inputs[i].language
                         ? session().work.inputs[i].language
                         : "-"));
    return out;
  }
  // Joins each switch and its arguments with blanks; the text has lost its leading '-', so "-o
  // dir/out.o" reads "o dir/out.o".
  std::vector<std::string> switch_words() const {
    std::vector<std::string> out;
    for (int i = 0; i < session().work.switch_count; i++) {
      std::string w = session().work.switches[i].text;
      if (session().work.switches[i].args)
        for (const char *const *a = session().work.switches[i].args; *a; a++)
          w += std::string(" ") + *a;
      out.push_back(w);
    }
    return out;
  }
  static std::vector<std::string> texts(const vec<char *> &v) {
    std::vector<std::string> out;
    for (const char *t : v)
      out.push_back(t);
    return out;
  }
};

TEST_F(CommandLine, LinkerPiecesBecomeInputsInCommandLineOrder) {
  std::string a = write_file("a.o", "");
  std::string b = write_file("b.o", "");
  // -Wl is split at its commas into two inputs, while -Xlinker hands over the following word
  // whole. Their place among the object files must survive, since link order matters.
  process({a, "-Wl,-z,relro", "-lm", b, "-Xlinker", "--gc"});
  EXPECT_EQ(input_names(),
            (std::vector<std::string>{a + ":-", "-z:*", "relro:*", "-lm:*",
                                      b + ":-", "--gc:*"}));
  // Both vectors end in a record with a null name or text that the count leaves out.
  EXPECT_EQ(session().work.inputs[session().work.input_count].name, nullptr);
  EXPECT_EQ(session().work.switches[session().work.switch_count].text, nullptr);
}

TEST_F(CommandLine, CommaSplittingKeepsEmptyPieces) {
  // "a,,b" gives three pieces, the middle one empty, and -Xassembler adds "c" after them. None of
  // these options is saved as a switch.
  process({"-Wa,a,,b", "-Wp,-DX", "-Xassembler", "c", "-Xpreprocessor", "-P"});
  EXPECT_EQ(texts(session().work.assembler_options),
            (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(texts(session().work.preprocessor_options),
            (std::vector<std::string>{"-DX", "-P"}));
  EXPECT_TRUE(switch_words().empty());
}

TEST_F(CommandLine, LanguageAfterLastInputWarns) {
  std::string a = write_file("a.c", "");
  EXPECT_NE(process({a, "-x", "c++"})
                .find("'-x c++' after last input file has no effect"),
            std::string::npos);
  // Each process call adds to the same session, so the state is cleared before the next command
  // line.
  driver_state_reset();
  EXPECT_EQ(process({a, "-x", "none"}).find("after last input"),
            std::string::npos);
  driver_state_reset();
  // -x holds for the inputs after it until "-x none", so the same file appears once as c++ and
  // once without a language.
  process({"-x", "c++", a, "-x", "none", a});
  EXPECT_EQ(input_names(), (std::vector<std::string>{a + ":c++", a + ":-"}));
}

TEST_F(CommandLine, MissingInputIsACountedErrorAndDropped) {
  std::string err = process({"-v", dir + "/nosuch.c"});
  EXPECT_NE(err.find(dir + "/nosuch.c: No such file or directory"),
            std::string::npos)
      << err;
  EXPECT_TRUE(diag_error_seen());
  // The input is dropped but the run goes on, so the error can be seen only in the diagnostics.
  EXPECT_EQ(session().work.input_count, 0);
}

TEST_F(CommandLine, ArchiveMemberByOffsetTestsTheArchive) {
  std::string lib = write_file("lib.a", "");
  // For "lib.a@1234" the part before the '@' is looked up, yet the input keeps its full name. "-"
  // is accepted without any such file.
  process({lib + "@1234", "-", dir + "/x@y"});
  // x@y is not a member by offset: the whole name is tested and missing.
  EXPECT_EQ(input_names(), (std::vector<std::string>{lib + "@1234:-", "-:-"}));
  // The error comes from x@y, the one input that is missing.
  EXPECT_TRUE(diag_error_seen());
}

TEST_F(CommandLine, SaveTempsObjTakesThePrefixFromOutput) {
  process({"-save-temps=obj", "-o", "dir/out.o"});
  EXPECT_EQ(session().request.save_temps_mode, 2);
  ASSERT_NE(session().request.save_temps_prefix, nullptr);
  // The prefix is the -o name less its suffix: "dir/out.o" becomes "dir/out", 7 characters.
  EXPECT_EQ(std::string(session().request.save_temps_prefix), "dir/out");
  EXPECT_EQ(session().request.save_temps_prefix_length, 7u);
  EXPECT_EQ(switch_words(),
            (std::vector<std::string>{"save-temps=obj", "o dir/out.o"}));
  driver_state_reset();
  process({"-save-temps=obj"});
  // Without -o there is no name to take a prefix from, so it stays null.
  EXPECT_EQ(session().request.save_temps_prefix, nullptr);
}

TEST_F(CommandLine, SaveTempsClearsPipeWithAWarning) {
  std::string err = process({"-pipe", "-save-temps"});
  EXPECT_NE(err.find("-pipe ignored because -save-temps specified"),
            std::string::npos);
  // The warning alone is not enough: the pipe option itself must be off afterwards.
  EXPECT_EQ(opt_global_values.x_pipe, 0);
}

TEST_F(CommandLine, UnknownSaveTempsWordIsFatal) {
  // The run ends inside process_command, so it happens in a child process, where exit status 1 and
  // the message are checked.
  EXPECT_EXIT(process({"-save-temps=bogus"}, "zor", false),
              testing::ExitedWithCode(1),
              "'-save-temps=bogus' is an unknown -save-temps option");
}

// One row of the -fcompare-debug table. A null environment leaves the variable unset, which
// differs from an empty one, and "(none)" in OPTION stands for a null pointer.
struct compare_debug_case {
  const char *name;
  const char *environment; // ZOR_COMPARE_DEBUG, or null
  std::vector<std::string> words;
  int mode;
  const char *option;
  std::vector<std::string> switches;
};

class CompareDebug : public CommandLine,
                     public testing::WithParamInterface<compare_debug_case> {};

TEST_P(CompareDebug, ModeOptionAndSwitch) {
  const compare_debug_case &c = GetParam();
  if (c.environment)
    setenv("ZOR_COMPARE_DEBUG", c.environment, 1);
  process(c.words);
  // Removed before the checks, so that the setting ends with the call it was meant for.
  unsetenv("ZOR_COMPARE_DEBUG");
  EXPECT_EQ(session().request.compare_debug_mode, c.mode);
  EXPECT_EQ(std::string(session().request.compare_debug_option
                            ? session().request.compare_debug_option
                            : "(none)"),
            c.option);
  EXPECT_EQ(switch_words(), c.switches);
}

// In the environment, "0" and the empty string leave the mode off and add no switch, a value
// starting with '-' is used as the option itself, and "yes" selects -gtoggle. The command line
// wins over the environment: -fno-compare-debug turns "yes" off, but still leaves the switch
// "fcompare-debug=" with nothing after the '='.
const compare_debug_case compare_debug_cases[] = {
    {"environment_zero", "0", {}, 0, "(none)", {}},
    {"environment_empty", "", {}, 0, "(none)", {}},
    {"environment_option", "-g3", {}, 1, "-g3", {"fcompare-debug=-g3"}},
    {"environment_other",
     "yes",
     {},
     1,
     "-gtoggle",
     {"fcompare-debug=-gtoggle"}},
    {"command_line",
     nullptr,
     {"-fcompare-debug"},
     1,
     "-gtoggle",
     {"fcompare-debug=-gtoggle"}},
    {"command_line_overrides_environment",
     "yes",
     {"-fno-compare-debug"},
     0,
     "(none)",
     {"fcompare-debug="}},
    {"explicit_option",
     nullptr,
     {"-fcompare-debug=-O1"},
     1,
     "-O1",
     {"fcompare-debug=-O1"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CompareDebug,
                         testing::ValuesIn(compare_debug_cases),
                         zor_test::case_name);

TEST_F(CommandLine, VersionCompilesHelpDummyAsC) {
  std::string a = write_file("a.c", "");
  process({"--version", a});
  EXPECT_TRUE(session().request.print_version_given);
  // The real input gives way to a dummy one in C, and --version goes on to the assembler and the
  // linker but not to the preprocessor.
  EXPECT_EQ(input_names(), (std::vector<std::string>{"help-dummy:c"}));
  EXPECT_EQ(texts(session().work.assembler_options),
            (std::vector<std::string>{"--version"}));
  EXPECT_EQ(texts(session().work.linker_options),
            (std::vector<std::string>{"--version"}));
  EXPECT_TRUE(texts(session().work.preprocessor_options).empty());
}

TEST_F(CommandLine, DriverOptionsKeptOrConsumed) {
  // -###, -time and -wrapper with its argument are consumed by the driver, while the other options
  // stay as switches. -specs does both: it is kept as a switch and its file is recorded.
  process({"-###", "-pipe", "-specs=my.spec", "-L/lib", "-O2", "-time",
           "-wrapper", "w"});
  EXPECT_EQ(session().request.verbose_only_count, 1);
  // -### implies -v as well as its own count.
  EXPECT_EQ(opt_global_values.x_v, 1);
  EXPECT_EQ(switch_words(),
            (std::vector<std::string>{"pipe", "specs=my.spec", "L/lib", "O2"}));
  ASSERT_EQ(session().request.user_spec_files.size(), 1u);
  EXPECT_EQ(std::string(session().request.user_spec_files[0]), "my.spec");
}

TEST_F(CommandLine, ExecPrefixFromTheEnvironmentIsNotExported) {
  std::string root = make_dir("inst/lib/zor") + "/";
  setenv("ZOR_EXEC_PREFIX", root.c_str(), 1);
  process({}, dir + "/inst/bin/zor");
  unsetenv("ZOR_EXEC_PREFIX");
  // The recorder holds the variables that the driver exports; a prefix that came from the
  // environment is used as given and not set again.
  EXPECT_TRUE(recorder.assignments().empty());
  ASSERT_NE(session().search.exec_prefix_dir, nullptr);
  EXPECT_EQ(std::string(session().search.exec_prefix_dir), root);
}

TEST_F(CommandLine, RelocationFromArgv0IsExported) {
  std::string bin = make_dir("inst/bin");
  std::string program = write_file("inst/bin/zor", "");
  process({}, program);
  ASSERT_NE(session().search.exec_prefix_dir, nullptr);
  // The prefix is built from the program's directory with the ".." left in, and it is exported
  // because the environment did not supply it.
  std::string expected = bin + "/../lib64/zor/";
  EXPECT_EQ(std::string(session().search.exec_prefix_dir), expected);
  EXPECT_EQ(recorder.assignments(),
            (std::vector<std::string>{"ZOR_EXEC_PREFIX=" + expected}));
}

TEST_F(CommandLine, PreprocessorBuildPassesHelpToThePreprocessor) {
  // Set before processing, because it decides where --help is sent.
  session().request.driver_is_preprocessor = 1;
  process({"--help"});
  EXPECT_TRUE(session().request.print_help_given);
  EXPECT_EQ(texts(session().work.preprocessor_options),
            (std::vector<std::string>{"--help"}));
}

TEST_F(CommandLine, PrintLibzorFileNameAsksForLibzor) {
  process({"-print-libzor-file-name"});
  ASSERT_NE(opt_global_values.x_print_file_name_, nullptr);
  // The option is turned into a file name query for "libzor.a".
  EXPECT_EQ(std::string(opt_global_values.x_print_file_name_), "libzor.a");
}

TEST_F(CommandLine, LanguageHookRunsBeforeTheOptions) {
  process_command_hook = lang_specific_driver;
  std::string a = write_file("x.cc", "");
  process({a});
  EXPECT_EQ(input_names(),
            (std::vector<std::string>{a + ":-", "-lvyr++:*", "-lm:*"}));
  EXPECT_EQ(session().request.added_library_count, 2);
  EXPECT_EQ(switch_words(), (std::vector<std::string>{"shared-libzor"}));
}

TEST_F(CommandLine, DumpQueriesEndTheRun) {
  // Each query must exit with status 0 in a child process; the empty pattern accepts whatever is
  // on stderr, and the printed answer is not checked.
  for (const char *query : {"-dumpmachine", "-dumpversion"})
    EXPECT_EXIT(process({query}, "zor", false), testing::ExitedWithCode(0), "")
        << query;
}

} // namespace
