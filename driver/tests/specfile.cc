// Spec files: every directive, the body rules, carriage returns, the
// messages with their offsets, inclusion and its limits, special files,
// and reading back what -dumpspecs writes.
#include "driver/specfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "driver/tests/driver-fixture.h"

namespace {

// Fixture whose tests write spec text to a real file, load it through specfile_load, then inspect
// the shared session: the named spec list, the built-in text slots, the link command and the
// compilers rows. Successful loads run in the test process and change that session, so a later
// load in the same test builds on the earlier one. Loads that must fail run inside EXPECT_EXIT, in
// a child process, and leave the parent's session as it was.
class SpecFile : public DriverFixture {
protected:
  void SetUp() override {
    DriverFixture::SetUp();
    // Runs after the base set-up because it fills the session that the base prepares. Tests that
    // extend, rename or look up built-in names such as asm and cpp need these entries.
    spec_list_init_builtin();
  }

  // Loads CONTENT as a -specs= file (MAIN false) or a "specs" file.
  void load(const std::string &content, bool main = false, bool user = true) {
    // Each call overwrites the same test.specs, so a test can load several contents in turn. The
    // temporary path string lives until the end of the full expression, which covers the whole
    // load.
    specfile_load(write_file("test.specs", content).c_str(), main, user);
  }

  // Every named spec's text, leading whitespace aside.
  static std::map<std::string, std::string> named_specs() {
    // The texts are copied into the map, so a result can still be compared after the driver state
    // has been reset.
    std::map<std::string, std::string> all;
    for (spec_node *n = session().specs.spec_list_head; n; n = n->next) {
      std::string text = *n->text_slot ? *n->text_slot : "";
      // For an empty or all-blank text find_first_not_of returns npos; the min turns that into
      // text.size(), so substr gives "" instead of throwing. For "  ab" it returns 2 and the entry
      // is "ab".
      all[n->name] =
          text.substr(std::min(text.size(), text.find_first_not_of(" \t\n")));
    }
    return all;
  }
};

TEST_F(SpecFile, ItemsDefineSpecsLinkCommandAndRows) {
  const char *old_asm = session().specs.texts.spec_text_asm;
  // One load mixes the item kinds. A body starting with "+" is appended to the old text, blank
  // included; other bodies replace or create it. Blanks before the colon do not belong to the
  // name, a "#" comment is cut but the blank before it stays, and a backslash before a newline
  // joins "ab" and "cd".
  load("*asm:\n+ -mregnames\n\n"
       "*new_one:\nfirst line\nsecond line\n\n"
       "*link_command:\nmy link\n\n"
       ".foo:\n@c\n\n"
       "*cpp  :\n-lfoo #comment\n\n"
       "*joined:\nab\\\ncd\n");
  EXPECT_EQ(std::string(session().specs.texts.spec_text_asm),
            std::string(old_asm) + " -mregnames");
  EXPECT_STREQ(spec_text_of("new_one"), "first line\nsecond line");
  EXPECT_TRUE(spec_lookup("new_one")->user);
  // New names go to the front of the list, so the last new name loaded is the head. The
  // link_command item fills its own field.
  EXPECT_STREQ(session().specs.spec_list_head->name, "joined");
  EXPECT_STREQ(session().specs.link_command_text, "my link");
  ASSERT_EQ(session().work.compiler_count, BUILTIN_COMPILER_COUNT + 1);
  EXPECT_STREQ(
      session().work.compilers[session().work.compiler_count - 1].suffix,
      ".foo");
  EXPECT_STREQ(session().work.compilers[session().work.compiler_count - 1].spec,
               "@c");
  EXPECT_EQ(
      session().work.compilers[session().work.compiler_count - 1].cpp_spec,
      nullptr);
  EXPECT_STREQ(session().specs.texts.spec_text_cpp, "-lfoo ");
  EXPECT_STREQ(spec_text_of("joined"), "abcd");
}

TEST_F(SpecFile, EmptySpecDoesNotSwallowTheNextItem) {
  // Three newlines follow the colon. They give an empty text, and "*after:" must still be read as
  // an item and not as the body of empty_one.
  load("*empty_one:\n\n\n*after:\ntext\n\n");
  EXPECT_STREQ(spec_text_of("empty_one"), "");
  EXPECT_STREQ(spec_text_of("after"), "text");
}

TEST_F(SpecFile, CommentLinesBetweenItems) {
  load("# leading comment\n*a:\nx\n\n# between\n# items\n*b:\ny\n\n# last, "
       "without newline");
  EXPECT_STREQ(spec_text_of("a"), "x");
  EXPECT_STREQ(spec_text_of("b"), "y");
}

TEST_F(SpecFile, CarriageReturnsActAsLineEnds) {
  // CR LF, a lone CR and LF CR each count as one line end, so two of any kind close a body.
  // Treating CR LF as two would end crlf after its first line.
  load(
      "*crlf:\r\nline one\r\nline two\r\n\r\n*lone:\rx\r\r*lfcr:\n\ry\n\r\n\r");
  EXPECT_STREQ(spec_text_of("crlf"), "line one\nline two");
  EXPECT_STREQ(spec_text_of("lone"), "x");
  EXPECT_STREQ(spec_text_of("lfcr"), "y");
}

TEST_F(SpecFile, TextEndsAtFirstNulByte) {
  // The explicit length keeps the bytes after the embedded NUL, which the plain C string
  // constructor would drop. The two items before it take 14 bytes and the NUL is the 15th, so the
  // last 5 bytes hold the start of item c, which must not be defined.
  load(std::string("*a:\nx\n\n*b:\ny\n\n\0*c:\nz\n\n", 20));
  EXPECT_STREQ(spec_text_of("b"), "y");
  EXPECT_EQ(spec_lookup("c"), nullptr);
}

TEST_F(SpecFile, RenameMovesTheText) {
  std::string old_cpp = session().specs.texts.spec_text_cpp;
  // The rename and "Reading specs" messages checked below are expected with this option set.
  opt_global_values.x_v = 1;
  testing::internal::CaptureStderr();
  // After the rename cpp can be defined anew in terms of its old text. The "%(" at the start of
  // the body is spec text, since directives are recognised only where an item could begin.
  load("%rename cpp old_cpp\n*cpp:\n%(old_cpp) -DX\n\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_STREQ(spec_text_of("old_cpp"), old_cpp.c_str());
  EXPECT_STREQ(session().specs.texts.spec_text_cpp, "%(old_cpp) -DX");
  EXPECT_NE(err.find("rename spec cpp to old_cpp\n"), std::string::npos) << err;
  EXPECT_NE(err.find("Reading specs from "), std::string::npos) << err;
}

TEST_F(SpecFile, RenameToItselfDoesNothing) {
  std::string asm_text = session().specs.texts.spec_text_asm;
  load("%rename\tasm\tasm\n");
  EXPECT_EQ(std::string(session().specs.texts.spec_text_asm), asm_text);
}

TEST_F(SpecFile, RenamedOwnedTextStaysReadable) {
  spec_define("mine", "owned text", false);
  // Pointer taken before the rename and read again after it: the characters must move to the new
  // name without being freed or copied over. The old name keeps its entry with an empty text and
  // gives up ownership, so one text never has two owners.
  const char *before = spec_text_of("mine");
  load("%rename mine yours\n");
  EXPECT_STREQ(spec_text_of("mine"), "");
  EXPECT_FALSE(spec_lookup("mine")->owned);
  EXPECT_STREQ(spec_text_of("yours"), "owned text");
  EXPECT_STREQ(before, "owned text");
}

TEST_F(SpecFile, IncludeFindsFilesAlongTheStartfilePrefixes) {
  // The trailing slash is part of the prefix.
  std::string lib = make_dir("lib") + "/";
  write_file("lib/extra.spec", "*from_include:\nyes\n\n");
  prefix_list_add(&session().search.startfile_prefixes, lib.c_str(), nullptr, 1,
                  0, 0);
  // The item after both directives shows that reading goes on in the including file, even when the
  // noerr form finds nothing.
  load("%include <extra.spec>\n%include_noerr <missing.spec>\n*after:\nz\n\n",
       false, true);
  EXPECT_STREQ(spec_text_of("from_include"), "yes");
  EXPECT_TRUE(spec_lookup("from_include")->user); // the including file's flag
  EXPECT_STREQ(spec_text_of("after"), "z");
  // Defining the same name again also replaces its user flag, here with false.
  load("%include <extra.spec>\n", false, false);
  EXPECT_FALSE(spec_lookup("from_include")->user);
}

TEST_F(SpecFile, IncludeNoerrReportsTheMissingFileUnderVerbose) {
  opt_global_values.x_v = 1;
  testing::internal::CaptureStderr();
  load("%include_noerr <zor-missing.spec>\n");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("could not find specs file zor-missing.spec\n"),
            std::string::npos)
      << err;
}

TEST_F(SpecFile, MissingIncludeIsReadByItsBareName) {
  // A name not found along the prefixes is opened as written, so the system error names the bare
  // file.
  EXPECT_EXIT(load("%include <zor-missing.spec>\n"), testing::ExitedWithCode(1),
              "zor-missing.spec: No such file or directory");
}

TEST_F(SpecFile, PercentLineInMainFileIsAnItem) {
  // With main true the line gets no directive handling and is read as an item name up to its
  // newline. "%rename cpp old_cpp" is 19 characters without a colon, hence the offset.
  EXPECT_EXIT(load("%rename cpp old_cpp\n", true), testing::ExitedWithCode(1),
              "specs file malformed after 19 characters");
}

TEST_F(SpecFile, SelfInclusionIsFatal) {
  // Written empty first only to learn the path, which the second write puts into the file's own
  // text.
  std::string self = write_file("self.spec", "");
  write_file("self.spec", "*a:\nb\n\n%include <" + self + ">\n");
  EXPECT_EXIT(specfile_load(self.c_str(), false, true),
              testing::ExitedWithCode(1),
              "specs file '.*self.spec' includes itself");
  // Through another file.
  std::string one = dir + "/one.spec", two = dir + "/two.spec";
  // The cycle is fatal even though its first step uses the noerr form, which forgives only a
  // missing file.
  write_file("one.spec", "%include_noerr <" + two + ">\n");
  write_file("two.spec", "%include <" + one + ">\n");
  EXPECT_EXIT(specfile_load(one.c_str(), false, true),
              testing::ExitedWithCode(1),
              "specs file '.*one.spec' includes itself");
}

TEST_F(SpecFile, DeepChainOfDistinctFilesHitsTheNestingLimit) {
  // With the limit of 64 shown in the message, this chain runs from chain0 to chain65, 66 files in
  // all. The second half of the test cuts it at chain63, so 64 files are open at once and the load
  // succeeds.
  for (int i = 0; i <= specfile_max_nesting; ++i)
    write_file("chain" + std::to_string(i) + ".spec",
               "%include <" + dir + "/chain" + std::to_string(i + 1) +
                   ".spec>\n");
  write_file("chain" + std::to_string(specfile_max_nesting + 1) + ".spec",
             "*end:\nx\n\n");
  EXPECT_EXIT(specfile_load((dir + "/chain0.spec").c_str(), false, true),
              testing::ExitedWithCode(1),
              "specs files nested more than 64 deep");
  // One level less is fine.
  std::string last =
      dir + "/chain" + std::to_string(specfile_max_nesting - 1) + ".spec";
  write_file("chain" + std::to_string(specfile_max_nesting - 1) + ".spec",
             "*end:\nx\n\n");
  specfile_load((dir + "/chain0.spec").c_str(), false, true);
  EXPECT_STREQ(spec_text_of("end"), "x");
}

TEST_F(SpecFile, DirectoryIsAnError) {
  EXPECT_EXIT(specfile_load(dir.c_str(), false, true),
              testing::ExitedWithCode(1), "zor-driver-test-.*: Is a directory");
}

TEST_F(SpecFile, MissingFileIsAnError) {
  EXPECT_EXIT(specfile_load((dir + "/nothere").c_str(), false, true),
              testing::ExitedWithCode(1), "nothere: No such file or directory");
}

TEST_F(SpecFile, FifoIsReadToItsEnd) {
  std::string fifo = dir + "/fifo.spec";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for reading blocks until a writer opens it, so the writer has to be another
  // process.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int fd = open(fifo.c_str(), O_WRONLY);
    // The text is 12 + 70000 + 2 = 70014 bytes, so the loop makes 71 writes and the last one
    // carries 14 bytes. A FIFO has no useful size to ask for in advance; the reader has to go on
    // until end of file.
    std::string text = "*from_fifo:\n" + std::string(70000, 'x') + "\n\n";
    // Several writes, so that the reader sees short reads.
    for (std::size_t at = 0; at < text.size(); at += 1000) {
      if (write(fd, text.data() + at,
                std::min<std::size_t>(1000, text.size() - at)) < 0)
        _exit(1);
      usleep(100);
    }
    // _exit closes the write end, which gives the reader its end of file, and skips the exit
    // handlers and stdio buffers inherited from the test process.
    _exit(0);
  }
  specfile_load(fifo.c_str(), false, true);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(std::string(spec_text_of("from_fifo")), std::string(70000, 'x'));
}

TEST_F(SpecFile, EndlessDeviceStopsAtItsFirstNulByte) {
  if (access("/dev/zero", R_OK) != 0)
    GTEST_SKIP() << "no /dev/zero";
  // The device never reports end of file, so the reader must look for a NUL while it reads. The
  // first byte is one, the included text is empty, and the outer file continues.
  load("%include </dev/zero>\n*after:\nok\n\n");
  EXPECT_STREQ(spec_text_of("after"), "ok");
}

TEST_F(SpecFile, ManyItemsLoadInLinearTime) {
  std::string text;
  for (int i = 0; i < 200000; ++i)
    text += "*s" + std::to_string(i) + ":\nv\n\n";
  for (int i = 0; i < 20000; ++i)
    text += ".x" + std::to_string(i) + ":\n@c\n\n";
  // Searching the whole list for every item would make this load quadratic, which shows as run
  // time and not as a failed check.
  load(text);
  EXPECT_STREQ(spec_text_of("s199999"), "v");
  // New names go to the front, so s0 lies behind all the other loaded names.
  EXPECT_STREQ(spec_text_of("s0"), "v");
  EXPECT_EQ(session().work.compiler_count, BUILTIN_COMPILER_COUNT + 20000);
  // The long list still finds the built-in and target specs by name.
  load("*asm:\nnew asm\n\n*asm_spec64:\n+ -x\n\n*s5:\nw\n\n");
  EXPECT_STREQ(session().specs.texts.spec_text_asm, "new asm");
  EXPECT_STREQ(spec_text_of("asm_spec64"), "-a64 -x");
  EXPECT_STREQ(spec_text_of("s5"), "w");
  int count = 0;
  for (spec_node *n = session().specs.spec_list_head; n; n = n->next)
    ++count;
  // The second load redefined three existing names, so the list must not have grown.
  EXPECT_EQ(count, BUILTIN_SPEC_COUNT + TARGET_SPEC_COUNT + 200000);
}

TEST_F(SpecFile, LargeBody) {
  // 32 << 20 is 33554432 characters. Only the length is compared, so a failure does not print the
  // body.
  std::string body(32 << 20, 'a');
  load("*big:\n" + body + "\n\n");
  EXPECT_EQ(std::strlen(spec_text_of("big")), body.size());
}

struct malformed_case {
  const char *label;
  std::string content;
  bool main;
  // Used as a regular expression that may match anywhere in the child's error output.
  const char *message;
};

// Makes googletest print the label instead of the raw content, which may hold unprintable bytes.
// It is found by argument-dependent lookup, so it must stay in the namespace of malformed_case.
void PrintTo(const malformed_case &c, std::ostream *os) { *os << c.label; }

class SpecFileMalformed : public SpecFile,
                          public testing::WithParamInterface<malformed_case> {};

TEST_P(SpecFileMalformed, IsFatalWithItsOffset) {
  EXPECT_EXIT(load(GetParam().content, GetParam().main),
              testing::ExitedWithCode(1), GetParam().message);
}

// Offsets count from the start of the text to where parsing stopped. In two_blank_lines "x" is at
// 4 and the newlines at 5 to 8; skipping stops on the second, at 6, where no item can start. In
// include_unclosed "<" is at 10 and the newline that comes instead of ">" at 12. An unknown
// directive reports the position of its "%", so 7 after the first item of 7 characters.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecFileMalformed,
    testing::Values(
        malformed_case{"no_colon", "foo", false,
                       "specs file malformed after 3 characters"},
        malformed_case{"newline_before_colon", "*foo\n:x\n\n", false,
                       "specs file malformed after 4 characters"},
        malformed_case{"two_blank_lines", "*a:\nx\n\n\n\n*b:\ny\n", false,
                       "specs file malformed after 6 characters"},
        malformed_case{"ends_after_colon", "*a:", false,
                       "specs file malformed after 3 characters"},
        malformed_case{"one_character_at_end", "*a: x", false,
                       "specs file malformed after 4 characters"},
        malformed_case{"unknown_directive", "*a:\nx\n\n%define x y\n", false,
                       "specs unknown % command after 7 characters"},
        malformed_case{"percent_alone", "%", false,
                       "specs unknown % command after 0 characters"},
        malformed_case{"include_without_blank", "%include<x>\n", false,
                       "specs unknown % command after 0 characters"},
        malformed_case{"include_without_brackets", "%include x\n", false,
                       "specs %include syntax malformed after 11 characters"},
        malformed_case{"include_unclosed", "%include  <x\n", false,
                       "specs %include syntax malformed after 12 characters"},
        malformed_case{"include_noerr_unclosed", "%include_noerr <x\n", false,
                       "specs %include syntax malformed after 17 characters"},
        malformed_case{"include_at_end_of_text", "%include ", false,
                       "specs %include syntax malformed after 11 characters"},
        malformed_case{"rename_digit", "%rename 1abc def\n", false,
                       "specs %rename syntax malformed after 8 characters"},
        malformed_case{"rename_one_name", "%rename abc\n", false,
                       "specs %rename syntax malformed after 11 characters"},
        malformed_case{"rename_three_names", "%rename abc def ghi\n", false,
                       "specs %rename syntax malformed after 15 characters"},
        malformed_case{"rename_unknown", "%rename nosuch other\n", false,
                       "specs nosuch spec was not found to be renamed"},
        malformed_case{"rename_onto_existing", "%rename cpp asm\n", false,
                       "test.specs: attempt to rename spec 'cpp' to already "
                       "defined spec 'asm'"},
        malformed_case{"binary_bytes", std::string("\x01\xff\xfe\x80", 4),
                       false, "specs file malformed after 4 characters"}),
    [](const testing::TestParamInfo<malformed_case> &info) {
      // Becomes part of the test name, so labels must be unique and hold only letters, digits and
      // underscores.
      return std::string(info.param.label);
    });

TEST_F(SpecFile, SkipSpaceStopsOnTheSecondOfThreeNewlines) {
  const char text[] = " \t# c\n\n\n\nx";
  const char *p = specfile_skip_space(text);
  // The comment takes its own newline at 5, which leaves three in a row at 6, 7 and 8; the result
  // is the second of them. This stop is what lets the loader reject surplus blank lines.
  EXPECT_EQ(p - text, 7);
  const char lone[] = "# only a comment";
  EXPECT_EQ(*specfile_skip_space(lone), '\0');
}

// -dumpspecs output read back as a "specs" file gives the same named specs
// and link command.  The reader skips whitespace before a text, so a text
// that starts with blanks or tabs comes back without them; they separate
// nothing, so the expansions are the same.
TEST_F(SpecFile, DumpspecsReadsBackToTheSameSpecs) {
  // Both halves start from the same reset and startup, so the only difference between them is the
  // dumped text read back in.
  driver_state_reset();
  driver_state_startup();
  std::string text = capture_stream([](std::FILE *out) { specs_dump(out); });
  auto before = named_specs();
  std::string link = session().specs.link_command_text;
  driver_state_reset();
  driver_state_startup();
  specfile_load(write_file("specs", text).c_str(), true, false);
  EXPECT_EQ(named_specs(), before);
  // Pins the number of names, so that two empty or shortened maps cannot pass as equal.
  EXPECT_EQ(named_specs().size(), 120u);
  EXPECT_EQ(session().specs.link_command_text, link);
  // The three blanks inside the text survive the round trip; only leading whitespace is dropped.
  EXPECT_STREQ(spec_text_of("cpp_os_freebsd"),
               "-D__PPC__ -D__ppc__ -D__PowerPC__ -D__powerpc__   "
               "-Acpu=powerpc -Amachine=powerpc");
  EXPECT_EQ(session().work.compiler_count, 0); // no rows written, none read
  for (spec_node *n = session().specs.spec_list_head; n; n = n->next)
    EXPECT_FALSE(n->user);
}

TEST_F(SpecFile, DumpPrintsNewNamesFirst) {
  spec_define("zz_first", "t", true);
  std::string text = capture_stream([](std::FILE *out) { specs_dump(out); });
  // rfind with position 0 can match only at the start, so this is a prefix test: the new name
  // comes first, then asm at once, in the same form the loader reads.
  EXPECT_EQ(text.rfind("*zz_first:\nt\n\n*asm:\n", 0), 0u);
}

} // namespace
