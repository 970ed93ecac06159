// Whole commands from the built-in specs: a command line goes through
// option decoding, the built-in self specs and validation, then every
// input's compilers row and the link command are run through the recording
// executor.  Temporary names are replaced by <tmpN> in order of appearance.
#include <map>
#include <regex>

#include "driver/self-specs.h"
#include "driver/tests/spec-fixture.h"
#include "support/tempfile.h"

namespace {

// A test hands a command line to run and gets back, as text, the commands that the recording
// executor was given. The steps inside run depend on each other through the session: decoding
// fills the switches and inputs, the self specs add to the switches, validation marks them, and
// the expansions then read both lists and fill the output names for the link step. Temporary names
// differ from run to run, so normalise puts numbered placeholders in their place.
class SpecCommands : public SpecFixture {
protected:
  // Maps a temporary path without its suffix to its placeholder. It lives as long as the test, so
  // a file written by one command and read by the next keeps its number, and so does a name looked
  // up after run has returned.
  std::map<std::string, std::string> temps;

  void SetUp() override {
    SpecFixture::SetUp();
    char *probe =
        temp_file_create(nullptr); // makes sure the directory is chosen
    // Just the choice of directory is wanted, which normalise reads from temp_dir_cached. The file
    // itself is removed and its name, owned by the caller, is freed.
    unlink(probe);
    std::free(probe);
  }

  // Replaces the temporary names in a word or a whole command line. A name is the temporary
  // directory followed directly by cc and six letters or digits; the suffix behind it stays, so a
  // name ending in ccAb12Cd.s becomes <tmp1>.s.
  std::string normalise(const std::string &word) {
    static const std::regex temp_name("cc[A-Za-z0-9]{6}");
    std::string dir = temp_dir_cached;
    std::string out = word;
    // A replacement takes one occurrence of the directory out of the string, so the next find
    // moves on to a later name. The loop ends when the directory is no longer found or is followed
    // by something other than a temporary name.
    for (;;) {
      std::size_t at = out.find(dir);
      if (at == std::string::npos)
        break;
      std::smatch m;
      std::string rest = out.substr(at + dir.size());
      // The search could also match further along the string, so the match has to begin right
      // behind the directory.
      if (!std::regex_search(rest, m, temp_name) || m.position(0) != 0)
        break;
      // The 8 is the length of cc and the six characters. Without the suffix in the key, two files
      // with the same stem share one number.
      std::string name = out.substr(at, dir.size() + 8);
      if (!temps.count(name))
        temps[name] = "<tmp" + std::to_string(temps.size() + 1) + ">";
      out.replace(at, dir.size() + 8, temps[name]);
    }
    return out;
  }

  // Runs the driver's compile and link steps for WORDS; returns each
  // command (arguments joined by single blanks, temporary names replaced).
  std::vector<std::string> run(std::vector<std::string> words) {
    bool compile_only = false;
    for (std::size_t index : command_line(words)) {
      if (index == OPT_c || index == OPT_S || index == OPT_E)
        compile_only = true;
      // In mode 1 the intermediate files take the input's base name, which is where x.i and x.s in
      // the save_temps row come from.
      if (index == OPT_save_temps)
        session().request.save_temps_mode = 1;
    }
    // The self specs run before validation so that switches they add, such as -mcpu=power4, are
    // validated too. The report comes last because it depends on the marks that validation leaves.
    spec_list_init_builtin();
    compilers_init();
    spec_apply_builtin_self_specs();
    spec_validate_switches();
    switch_report_unvalidated();
    // The loop below writes one output name per input, so the slots must exist first.
    outfiles_reset(session().work.input_count);
    for (int i = 0; i < session().work.input_count; i++) {
      make_current(i);
      // The input's own name is the starting value. An input without a row keeps it, and that is
      // how x.o reaches the link command unchanged.
      session().work.outfiles[i] = session().work.inputs[i].name;
      if (session().work.inputs[i].row) {
        EXPECT_EQ(spec_run(session().work.inputs[i].row->spec), 0);
      }
    }
    if (!compile_only) {
      // The link step belongs to no single input, so the index is moved one past the last of them.
      session().work.input_index = session().work.input_count;
      EXPECT_EQ(spec_run(session().specs.link_command_text), 0);
    }
    std::vector<std::string> out;
    for (const auto &e : recorder.events) {
      // The exported assignments are recorded among the commands and are left out of this result.
      if (e.is_env)
        continue;
      std::string line;
      for (const std::string &w : e.words) {
        if (!line.empty())
          line += ' ';
        // Quotes mark a word that contains a blank, so my dir/a b.c is seen to be one argument and
        // not three.
        line += w.find(' ') != std::string::npos ? "\"" + w + "\"" : w;
      }
      // Working through the events in order gives <tmp1> to the first temporary name that a
      // command mentions.
      out.push_back(normalise(line));
    }
    return out;
  }
};

// One row: the words after the driver's name, and the commands expected from them in the order
// they run. A pipeline counts as one command, with | as a word in it.
struct command_case {
  const char *name;
  std::vector<std::string> command_line;
  std::vector<std::string> commands;
};

// Lets the test framework print the row's name instead of the bytes of the struct.
std::ostream &operator<<(std::ostream &os, const command_case &c) {
  return os << c.name;
}

// In compile_and_link the assembler reads the <tmp1>.s that the compiler wrote and writes
// <tmp2>.o, which the link command takes in place of x.c. With -pipe no temporary file appears:
// the compiler writes to - and the assembler is given no input name. With -save-temps the files
// are x.i and x.s, so there is no placeholder either.
const command_case command_cases[] = {
    {"compile_only",
     {"-c", "x.c"},
     {"kesh -quiet -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix "
      "-Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix x.c "
      "-msecure-plt -quiet -dumpbase x.c -mcpu=power4 -auxbase x -o <tmp1>.s",
      "as -a64 -mpower4 -many -mbig -o x.o <tmp1>.s"}},
    {"assembly_only",
     {"-S", "x.c"},
     {"kesh -quiet -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix "
      "-Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix x.c "
      "-msecure-plt -quiet -dumpbase x.c -mcpu=power4 -auxbase x -o x.s"}},
    {"assemble", {"-c", "x.s"}, {"as -a64 -mpower4 -many -mbig -o x.o x.s"}},
    {"link_object",
     {"x.o"},
     {"brovik2 --build-id --eh-frame-hdr -m elf64ppc -dynamic-linker "
      "/lib64/ld64.so.1 crt1.o crti.o crtbegin.o x.o -lzor --as-needed -lzor_s "
      "--no-as-needed -lc -lzor --as-needed -lzor_s --no-as-needed crtend.o "
      "crtn.o"}},
    {"compile_and_link",
     {"x.c"},
     {"kesh -quiet -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix "
      "-Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix x.c "
      "-msecure-plt -quiet -dumpbase x.c -mcpu=power4 -auxbase x -o <tmp1>.s",
      "as -a64 -mpower4 -many -mbig -o <tmp2>.o <tmp1>.s",
      "brovik2 --build-id --eh-frame-hdr -m elf64ppc -dynamic-linker "
      "/lib64/ld64.so.1 crt1.o crti.o crtbegin.o <tmp2>.o -lzor --as-needed "
      "-lzor_s --no-as-needed -lc -lzor --as-needed -lzor_s --no-as-needed "
      "crtend.o crtn.o"}},
    {"pipe",
     {"-pipe", "-c", "x.c"},
     {"kesh -quiet -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix "
      "-Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix x.c "
      "-msecure-plt -quiet -dumpbase x.c -mcpu=power4 -auxbase x -o - | as "
      "-a64 -mpower4 -many -mbig -o x.o"}},
    {"save_temps",
     {"-save-temps", "-c", "x.c"},
     {"kesh -E -quiet -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix "
      "-Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix x.c "
      "-msecure-plt -mcpu=power4 -fpch-preprocess -o x.i",
      "kesh -fpreprocessed x.i -msecure-plt -quiet -dumpbase x.c -mcpu=power4 "
      "-auxbase x -o x.s",
      "as -a64 -mpower4 -many -mbig -o x.o x.s"}},
    {"dependencies",
     {"-MD", "-c", "x.c"},
     {"kesh -quiet -MD x.d -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix "
      "-D__unix -Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix "
      "x.c -msecure-plt -quiet -dumpbase x.c -mcpu=power4 -auxbase x -o "
      "<tmp1>.s",
      "as -a64 -mpower4 -many -mbig -o x.o <tmp1>.s"}},
    {"m32",
     {"-m32", "-c", "x.c"},
     {"kesh -quiet -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix "
      "-Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix x.c "
      "-msecure-plt -quiet -dumpbase x.c -m32 -auxbase x -o <tmp1>.s",
      "as -a32 -mppc -many -mbig -o x.o <tmp1>.s"}},
    {"file_name_with_blank",
     {"-c", "my dir/a b.c"},
     {"kesh -quiet -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix "
      "-Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix \"my "
      "dir/a b.c\" -msecure-plt -quiet -dumpbase \"a b.c\" -mcpu=power4 "
      "-auxbase \"a b\" -o <tmp1>.s",
      "as -a64 -mpower4 -many -mbig -o \"a b.o\" <tmp1>.s"}},
    {"preprocessed_assembly",
     {"-c", "x.S"},
     {"kesh -E -lang-asm -quiet -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix "
      "-D__unix -Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix "
      "x.S -msecure-plt -mcpu=power4 -fno-directives-only -o <tmp1>.s",
      "as -a64 -mpower4 -many -mbig -o x.o <tmp1>.s"}},
    {"link_32_bit_with_library",
     {"-m32", "x.o", "-lm", "-o", "prog"},
     {"brovik2 --build-id --eh-frame-hdr -m elf32ppclinux -dynamic-linker "
      "/lib/ld.so.1 -o prog crt1.o crti.o crtbegin.o x.o -lzor --as-needed "
      "-lzor_s --no-as-needed -lc -lzor --as-needed -lzor_s --no-as-needed "
      "crtend.o crtn.o"}},
    {"dependencies_with_output",
     {"-c", "-o", "out/y.o", "-MD", "x.c"},
     {"kesh -quiet -MD out/y.d -MQ out/y.o -D__unix__ -D__zeb_linux__ "
      "-D__linux__ -Dunix -D__unix -Dlinux -D__linux -Asystem=linux "
      "-Asystem=unix -Asystem=posix x.c -msecure-plt -quiet -dumpbase x.c "
      "-mcpu=power4 -auxbase-strip out/y.o -o <tmp1>.s",
      "as -a64 -mpower4 -many -mbig -o out/y.o <tmp1>.s"}},
    {"preprocess_only",
     {"-E", "x.c"},
     {"kesh -E -quiet -D__unix__ -D__zeb_linux__ -D__linux__ -Dunix -D__unix "
      "-Dlinux -D__linux -Asystem=linux -Asystem=unix -Asystem=posix x.c "
      "-msecure-plt -mcpu=power4"}},
    {"cxx_compile",
     {"-c", "x.cc"},
     {"keshx -quiet -D_ZEB_SOURCE -D__unix__ -D__zeb_linux__ -D__linux__ "
      "-Dunix -D__unix -Dlinux -D__linux -Asystem=linux -Asystem=unix "
      "-Asystem=posix x.cc -msecure-plt -quiet -dumpbase x.cc -mcpu=power4 "
      "-auxbase x -o <tmp1>.s",
      "as -a64 -mpower4 -many -mbig -o x.o <tmp1>.s"}},
};

class CommandTable : public SpecCommands,
                     public testing::WithParamInterface<command_case> {};

TEST_P(CommandTable, ArgumentVectors) {
  const command_case &c = GetParam();
  testing::internal::CaptureStderr();
  std::vector<std::string> got = run(c.command_line);
  // A switch that no spec accepts is reported on standard error and need not change a command, so
  // the text is checked as well as the commands.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(got, c.commands);
}

INSTANTIATE_TEST_SUITE_P(Spec, CommandTable, testing::ValuesIn(command_cases),
                         [](const testing::TestParamInfo<command_case> &info) {
                           // The row's name becomes part of the test's name, so it must be unique
                           // in the table and consist of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

TEST_F(SpecCommands, EveryCommandGetsTheSwitchesExported) {
  run({"-O2", "x.c"});
  std::vector<std::string> env = recorder.assignments();
  // Compiling, assembling and linking make three commands, with one assignment for each.
  ASSERT_EQ(env.size(), 3u);
  for (const std::string &e : env)
    EXPECT_EQ(e, "BROVIK_ZOR_OPTIONS='-O2' '-mcpu=power4'");
}

TEST_F(SpecCommands, TemporaryFilesAreRegisteredForDeletion) {
  run({"-c", "x.c"});
  ASSERT_NE(tempfile_always_list, nullptr);
  EXPECT_EQ(normalise(tempfile_always_list->name), "<tmp1>.s");
  ASSERT_NE(tempfile_failure_list, nullptr);
  // x.o is what the user asked for, so it is listed for deletion on failure, while the assembler
  // file is on the list that is always deleted.
  EXPECT_EQ(std::string(tempfile_failure_list->name), "x.o");
}

} // namespace
