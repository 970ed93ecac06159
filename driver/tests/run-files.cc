// The run's files: its inputs by name and as files, the outputs checked
// against them before a run, and the names -save-temps may keep.
#include "driver/run-files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/temp-list.h"
#include "driver/tests/spec-fixture.h"

namespace {

class RunFiles : public SpecFixture {
protected:
  void SetUp() override {
    SpecFixture::SetUp();
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    ASSERT_EQ(chdir("/"), 0);
    SpecFixture::TearDown();
  }

  // Applies WORDS as a command line and gives every input its -x language
  // and its row.
  void run_line(const std::vector<std::string> &words) {
    command_line(words);
    compilers_init();
    const char *language = nullptr;
    int input = 0;
    for (std::size_t w = 0; w < words.size(); w++) {
      if (words[w] == "-x" || words[w] == "-o") {
        if (words[w] == "-x")
          language = keep(words[w + 1]);
        w++;
      } else if (words[w] == "-" || words[w][0] != '-') {
        input_file &in = session().work.inputs[input++];
        in.language = language;
        in.row = compiler_for_input(in.name, std::strlen(in.name), in.language);
      }
    }
    ASSERT_EQ(input, session().work.input_count);
  }

  int warnings() const { return diag_global->counts[DIAG_WARNING]; }
};

TEST_F(RunFiles, InputsByNameOrAsTheSameFile) {
  write_file("src/x.c", "int x;\n");
  write_file("other.c", "int o;\n");
  std::filesystem::create_hard_link("src/x.c", "hard.c");
  std::filesystem::create_directory_symlink("src", "link");
  add_input("src/x.c");
  add_input("-");
  input_list_append("-lm", "*");
  EXPECT_STREQ(run_files_input_named("src/x.c"), "src/x.c");
  EXPECT_STREQ(run_files_input_named("hard.c"), "src/x.c");
  EXPECT_STREQ(run_files_input_named("link/x.c"), "src/x.c");
  EXPECT_STREQ(run_files_input_named("./src/../src/x.c"), "src/x.c");
  EXPECT_EQ(run_files_input_named("other.c"), nullptr);
  EXPECT_EQ(run_files_input_named("missing.c"), nullptr);
  // Standard input and the linker's words are no files.
  EXPECT_EQ(run_files_input_named("-"), nullptr);
  EXPECT_EQ(run_files_input_named("-lm"), nullptr);
  // An input added later is known at once.
  add_input("other.c");
  EXPECT_STREQ(run_files_input_named("other.c"), "other.c");
}

// Only regular files are inputs that something could write over: a device,
// a FIFO or a directory is none, by its own name or by another name for
// the same device and inode.
TEST_F(RunFiles, InputsThatAreNoRegularFiles) {
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  make_dir("dir");
  std::filesystem::create_symlink("/dev/null", "null");
  std::filesystem::create_symlink("fifo", "fifo-link");
  for (const char *input : {"/dev/null", "fifo", "dir"})
    add_input(input);
  for (const char *name : {"/dev/null", "null", "fifo", "fifo-link", "dir"})
    EXPECT_EQ(run_files_input_named(name), nullptr) << name;
}

struct outputs_case {
  const char *name;
  std::vector<std::string> line;
  const char *refused; // the input named by the error, or null
};

void PrintTo(const outputs_case &c, std::ostream *os) { *os << c.name; }

class RunFilesOutputs : public RunFiles,
                        public testing::WithParamInterface<outputs_case> {};

TEST_P(RunFilesOutputs, OutputsAskedForAreNoInputs) {
  const outputs_case &c = GetParam();
  for (const char *name : {"q.s", "q.o", "x.c", "a.out"})
    write_file(name, "text\n");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::filesystem::create_symlink("/dev/null", "null");
  std::filesystem::create_symlink("/dev/zero", "zero");
  std::filesystem::create_symlink("/dev/null", "dev.s");
  run_line(c.line);
  ASSERT_EQ(diag_global->counts[DIAG_ERROR], 0);
  testing::internal::CaptureStderr();
  bool clear = run_files_check_outputs();
  std::string err = testing::internal::GetCapturedStderr();
  if (!c.refused) {
    EXPECT_TRUE(clear);
    EXPECT_EQ(err, "");
    return;
  }
  EXPECT_FALSE(clear);
  EXPECT_EQ(err, std::string("zor: error: input file '") + c.refused +
                     "' is the same as output file\n");
}

const outputs_case kOutputs[] = {
    {"AssemblyOfCInAssemblyFile", {"-S", "-x", "c", "q.s"}, "q.s"},
    {"AssemblyInputUnderS", {"-S", "q.s"}, nullptr},
    {"AssemblyWithCppUnderS",
     {"-S", "-x", "assembler-with-cpp", "q.s"},
     nullptr},
    {"ObjectOfCInObjectFile", {"-c", "-x", "c", "q.o"}, "q.o"},
    {"ObjectOfAssemblyInObjectFile", {"-c", "-x", "assembler", "q.o"}, "q.o"},
    {"HeaderUnderC", {"-c", "-x", "c-header", "q.o"}, nullptr},
    {"PreprocessToStandardOutput", {"-E", "-x", "c", "q.s"}, nullptr},
    {"SyntaxOnly", {"-fsyntax-only", "-S", "-x", "c", "q.s"}, nullptr},
    {"DependenciesOnly", {"-M", "-c", "-x", "c", "q.o"}, nullptr},
    {"OutputOptionWins", {"-S", "-x", "c", "q.s", "-o", "out.s"}, nullptr},
    {"OutputOption", {"-c", "x.c", "-o", "x.c"}, "x.c"},
    {"OutputOptionStandardOutput", {"-E", "-", "-o", "-"}, nullptr},
    {"LinkOverDefaultProgram", {"x.c", "a.out"}, "a.out"},
    {"LinkElsewhere", {"x.c", "q.o"}, nullptr},
    // Devices and FIFOs are never the same file as an output, whatever the
    // name: what configure scripts run to probe a compiler.
    {"DeviceObject",
     {"-x", "c", "-c", "/dev/null", "-o", "/dev/null"},
     nullptr},
    {"DevicePreprocessed",
     {"-E", "-x", "c", "/dev/null", "-o", "/dev/null"},
     nullptr},
    {"DeviceProgram", {"-x", "c", "/dev/null", "-o", "/dev/null"}, nullptr},
    {"DeviceUnderAnotherName",
     {"-x", "c", "-c", "/dev/zero", "-o", "zero"},
     nullptr},
    {"DeviceLinkAsInput",
     {"-x", "c", "-c", "null", "-o", "/dev/null"},
     nullptr},
    {"Fifo", {"-E", "-x", "c", "fifo", "-o", "fifo"}, nullptr},
    {"DefaultAssemblyIsADevice", {"-S", "-x", "c", "dev.s"}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Lines, RunFilesOutputs, testing::ValuesIn(kOutputs),
                         [](const testing::TestParamInfo<outputs_case> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(RunFiles, SavedNamesBelongToOneInput) {
  write_file("a/x.c", "int a;\n");
  write_file("b/x.c", "int b;\n");
  write_file("x.i", "int i;\n");
  write_file("prog.o", "program\n"); // from an earlier run
  run_line({"-save-temps", "a/x.c", "b/x.c", "x.i", "-o", "prog.o"});
  testing::internal::CaptureStderr();
  make_current(0);
  EXPECT_TRUE(run_files_may_save("x.s"));
  EXPECT_TRUE(run_files_may_save("x.s"));     // the same input again
  EXPECT_FALSE(run_files_may_save("x.i"));    // an input
  EXPECT_FALSE(run_files_may_save("prog.o")); // the -o file
  EXPECT_FALSE(run_files_may_save("./prog.o"));
  make_current(1);
  EXPECT_FALSE(run_files_may_save("x.s")); // a/x.c kept it
  EXPECT_FALSE(run_files_may_save("x.s"));
  EXPECT_TRUE(run_files_may_save("x.o"));
  std::string err = testing::internal::GetCapturedStderr();
  // One warning per input and name.
  EXPECT_EQ(warnings(), 4);
  EXPECT_EQ(err,
            "zor: warning: a/x.c: intermediate file 'x.i' would overwrite an "
            "input file; using a temporary file instead\n"
            "zor: warning: a/x.c: intermediate file 'prog.o' would overwrite "
            "the output file; using a temporary file instead\n"
            "zor: warning: a/x.c: intermediate file './prog.o' would "
            "overwrite the output file; using a temporary file instead\n"
            "zor: warning: b/x.c: intermediate file 'x.s' would overwrite the "
            "one kept for 'a/x.c'; using a temporary file instead\n");
}

TEST_F(RunFiles, DefaultOutputIsNoIntermediateFile) {
  write_file("a/x.c", "int a;\n");
  write_file("b/x.c", "int b;\n");
  run_line({"-save-temps", "-S", "a/x.c", "b/x.c"});
  make_current(0);
  EXPECT_TRUE(run_files_may_save("x.i"));
  make_current(1);
  // x.s is what -S asks for of each input; x.i is a/x.c's.
  EXPECT_TRUE(run_files_may_save("x.s"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(run_files_may_save("x.i"));
  testing::internal::GetCapturedStderr();
}

// Under -save-temps a %b or %B name is a kept intermediate file only where
// the innermost condition chose its body because -save-temps was given (it
// stands for a temporary file there): a clash makes it a temporary file.
// Elsewhere it is a file the user asked for (the .d of -MD, the .dwo of
// -gsplit-dwarf), named as without -save-temps.
TEST_F(RunFiles, SavedBaseNamesAreTheKeptIntermediatesOnly) {
  write_file("a/x.c", "int a;\n");
  write_file("b/x.c", "int b;\n");
  run_line({"-save-temps", "-MD", "-c", "a/x.c", "b/x.c"});
  session().request.save_temps_mode = 1;
  const char *spec = "%{save-temps*:%b.i} %b.d %{MD:%{!o:%B.d}} "
                     "%{save-temps|E:%{!o:%b.dwo} %b.s}";
  make_current(0);
  EXPECT_EQ(words(spec),
            (std::vector<std::string>{"x.i", "x.d", "x.c.d", "x.dwo", "x.s"}));
  make_current(1);
  testing::internal::CaptureStderr();
  std::vector<std::string> second = words(spec);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(second.size(), 5u);
  EXPECT_NE(second[0], "x.i");
  EXPECT_TRUE(second[0].ends_with(".i")) << second[0];
  EXPECT_EQ(std::vector<std::string>(second.begin() + 1, second.begin() + 4),
            (std::vector<std::string>{"x.d", "x.c.d", "x.dwo"}));
  EXPECT_NE(second[4], "x.s");
  EXPECT_TRUE(second[4].ends_with(".s")) << second[4];
  EXPECT_EQ(err, "zor: warning: b/x.c: intermediate file 'x.i' would "
                 "overwrite the one kept for 'a/x.c'; using a temporary file "
                 "instead\n"
                 "zor: warning: b/x.c: intermediate file 'x.s' would "
                 "overwrite the one kept for 'a/x.c'; using a temporary file "
                 "instead\n");
}

// %w and %W{...} never mark an input for removal on failure, nor %d for
// removal at exit.
TEST_F(RunFiles, InputsAreNeverRegisteredForRemoval) {
  write_file("x.c", "int x;\n");
  add_input("x.c");
  make_current(0);
  add_switch("c");
  words("%w%i %W{c:%i} %d%i -o=%dx.c %wy.o");
  ASSERT_NE(tempfile_failure_list, nullptr);
  EXPECT_STREQ(tempfile_failure_list->name, "y.o");
  EXPECT_EQ(tempfile_failure_list->next, nullptr);
  EXPECT_EQ(tempfile_always_list, nullptr);
  tempfile_purge_failure_list();
  tempfile_purge_all();
  EXPECT_EQ(access("x.c", F_OK), 0);
}

} // namespace
