// The built-in spec list, spec_define and -dumpspecs output, and the whole
// commands the built-in specs make (at the end).
#include "driver/specs.h"

#include <map>
#include <regex>

#include "driver/self-specs.h"
#include "driver/spec-braces.h"
#include "driver/specfile.h"
#include "driver/temp-list.h"
#include "driver/tests/driver-fixture.h"
#include "driver/tests/spec-fixture.h"
#include "support/md5.h"
#include "support/tempfile.h"
#include "tests/support/hex.h"

namespace {

using SpecList = DriverFixture;

// The digest is taken over the raw bytes of the text, so a changed tab or line end alters the
// result as much as a changed letter.
std::string md5_hex(const std::string &text) {
  unsigned char digest[16];
  md5_of_buffer(text.data(), text.size(), digest);
  return zor_test::digest_hex(digest);
}

std::string dump() {
  return capture_stream([](std::FILE *out) { specs_dump(out); });
}

// The whole -dumpspecs text of the built-in list, pinned by its length and
// MD5 digest (computed with md5sum): any change of a byte of a built-in
// spec, the link command, the target specs, the two rewrites or the output
// format shows here.
TEST_F(SpecList, DumpspecsTextIsPinnedByDigestAndLength) {
  // The startup call has to come first, because the dump prints the spec list and the link command
  // as they stand in the session at that moment.
  driver_state_startup();
  std::string text = dump();
  EXPECT_EQ(text.size(), 14340u);
  EXPECT_EQ(md5_hex(text), "0764e14cbf08bf671093a1d81283be6a");
  // 45 built-in specs, 75 target specs and the link command.
  std::size_t items = 0;
  // Items are told apart by the blank line and '*' in front of each name. Stepping one character
  // past a match is enough to find the next one. The item that opens the text has no blank line
  // before it, so 120 matches stand for 45 + 75 + 1 = 121 items, which is why one is added below.
  for (std::size_t at = 0; (at = text.find("\n\n*", at)) != std::string::npos;
       ++at)
    ++items;
  EXPECT_EQ(items + 1, 121u);
  // Searching backwards from position 0 can match at the very start alone, so this is a prefix
  // test: the link command must not be the opening item. The next two checks place it after a
  // blank line and at the end of the text.
  EXPECT_EQ(text.rfind("*link_command:\n%{!fsyntax-only:%{!c:%{!M:", 0),
            std::string::npos);
  EXPECT_NE(text.find("\n\n*link_command:\n%{!fsyntax-only:%{!c:%{!M:%{!MM:%{!"
                      "E:%{!S:    %(linker) "),
            std::string::npos);
  EXPECT_TRUE(
      text.ends_with("%{!nostdlib:%{!nostartfiles:%E}} %{T*} }}}}}}\n\n"));
}

// Both members point at string literals, so the table can be copied and dropped without any
// freeing.
struct named_text {
  const char *name;
  const char *text;
};

// Texts with tabs, newlines and runs of blanks, after the list is built.
TEST_F(SpecList, BuiltinTextsKeepTabsNewlinesAndBlanks) {
  // The expected texts are those after the two rewrites. For example, link starts with the
  // --build-id and --eh-frame-hdr parts, and libzor is the long choice between static and shared
  // forms instead of the plain "-lzor" that a list built without rewrites holds.
  driver_state_startup();
  spec_list_init_builtin();
  const named_text cases[] = {
      {"asm_final", "%{gsplit-dwarf: \n       objcopy --extract-dwo \t "
                    "%{c:%{o*:%*}%{!o*:%b%O}}%{!c:%U%O} \t "
                    "%{c:%{o*:%:replace-extension(%{o*:%*} "
                    ".dwo)}%{!o*:%b.dwo}}%{!c:%b.dwo} \n       objcopy "
                    "--strip-dwo \t %{c:%{o*:%*}%{!o*:%b%O}}%{!c:%U%O}     }"},
      {"invoke_as",
       "%{!fwpa:   "
       "%{fcompare-debug=*|fdump-final-insns=*:%:compare-debug-dump-opt()}   "
       "%{!S:-o %|.s |\n as %(asm_options) %m.s %A }  }"},
      {"keshx", ""},
      {"cross_compile", "1"},
      {"multilib_options", "m64/m32"},
      {"asm_default", "-mppc%{!m32:64}"},
      {"lib_freebsd", "\t\t\t\t\t\t\t  %{!shared:\t\t\t\t\t\t\t\t    "
                      "%{!pg:\t\t\t\t\t\t\t\t      "
                      "%{!pthread:-lc}\t\t\t\t\t\t\t      "
                      "%{pthread:-lc_r}}\t\t\t\t\t\t\t    %{pg:\t\t\t\t\t\t\t\t"
                      "      %{!pthread:-lc_p}\t\t\t\t\t\t\t      "
                      "%{pthread:-lc_r_p}}\t\t\t\t\t\t  }"},
      {"libzor", "%{static|static-libzor:-lzor "
                 "-lzor_eh}%{!static:%{!static-libzor:%{!shared-libzor:-lzor "
                 "--as-needed -lzor_s "
                 "--no-as-needed}%{shared-libzor:-lzor_s%{!shared: -lzor}}}}"},
      {"link", "%{!r:--build-id} %{!static:--eh-frame-hdr} %{h*} %{v:-V} "
               "%{!msdata=none:%{G*}} "
               "%{msdata=none:-G0} %{R*} %(link_shlib) %{!T*: %(link_start) } "
               "%(link_os)"},
      {"link_os_linux_spec64",
       "%{mlittle|mlittle-endian: -m elf64lppc;mbig|mbig-endian: -m "
       "elf64ppc;mcall-i960-old: -m "
       "elf64lppc;: -m elf64ppc} %{!shared: %{!static:   "
       "%{rdynamic:-export-dynamic}   "
       "-dynamic-linker "
       "%{muclibc:/lib/ld64-uClibc.so.0;:%{mabi=elfv2:/lib64/ld64.so.2;:/lib64/"
       "ld64.so.1}}}}"},
  };
  // The trace puts the spec's name into a failure message. The ASSERT ends the test at a missing
  // spec, before its text is asked for.
  for (const named_text &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(spec_lookup(c.name), nullptr);
    EXPECT_STREQ(spec_text_of(c.name), c.text);
  }
  // The letter escapes read the variables directly.
  EXPECT_EQ(session().specs.texts.spec_text_libzor, spec_text_of("libzor"));
  // EXPECT_EQ on character pointers compares addresses, not contents. The list entry and the
  // session variable must therefore share one string; an equal copy would fail, since a later
  // change of one could then leave the other behind.
  EXPECT_EQ(session().specs.texts.spec_text_link, spec_text_of("link"));
}

// Lookup and dump both depend on this chain, so the test walks the next pointers by hand instead
// of asking for specs by name.
TEST_F(SpecList, ListOrderIsNewestFirstThenBuiltinThenTarget) {
  driver_state_startup();
  spec_list_init_builtin();
  // A name not yet on the list gets a new node at the head, in front of "asm", which was the first
  // built-in entry until now.
  spec_define("zzz_new", "x", false);
  spec_node *node = session().specs.spec_list_head;
  EXPECT_STREQ(node->name, "zzz_new");
  node = node->next;
  EXPECT_STREQ(node->name, "asm");
  // Counting starts at "asm", with zzz_new already passed, so the total covers the built-in and
  // target specs alone. As count is zero-based, the last built-in spec is met at
  // BUILTIN_SPEC_COUNT - 1; with 45 of them that is 44, and the target specs follow from 45 on.
  int count = 0;
  const char *last_builtin = nullptr;
  for (; node; node = node->next, ++count)
    if (count == BUILTIN_SPEC_COUNT - 1)
      last_builtin = node->name;
  EXPECT_EQ(count, BUILTIN_SPEC_COUNT + TARGET_SPEC_COUNT);
  EXPECT_STREQ(last_builtin, "self_spec");
  EXPECT_NE(spec_lookup("link_os_linux_spec64"), nullptr);
  // Building again leaves the list as it is.
  const char *libzor = session().specs.texts.spec_text_libzor;
  // A repeated build must neither add nodes before zzz_new nor rewrite libzor again. The rewritten
  // text itself contains words starting with -lzor, so a second pass would nest the choice inside
  // itself. Comparing the pointer also shows that no new string was made.
  spec_list_init_builtin();
  EXPECT_STREQ(session().specs.spec_list_head->name, "zzz_new");
  EXPECT_EQ(session().specs.texts.spec_text_libzor, libzor);
}

// The meaning of expect depends on appends: it is the tail that follows the old text when appends
// is true, and the whole new text when it is false.
struct define_case {
  const char *label;
  const char *text;
  const char *expect;
  bool appends;
};

// GoogleTest finds this by argument-dependent lookup and prints the label; without it a failing
// parameter would be shown as raw bytes.
void PrintTo(const define_case &c, std::ostream *os) { *os << c.label; }

class SpecDefine : public DriverFixture,
                   public testing::WithParamInterface<define_case> {};

// A '+' and whitespace appends to the old text, the whitespace staying as
// the separator; any other text replaces.
TEST_P(SpecDefine, AppendsOrReplaces) {
  // The list is built first so that "asm" has a built-in text to append to or replace.
  spec_list_init_builtin();
  // This is a pointer and not a copy, and it is read again after spec_define has put another text
  // in place. The test thus relies on the old text staying readable.
  const char *old_asm = session().specs.texts.spec_text_asm;
  spec_define("asm", GetParam().text, true);
  std::string expect = GetParam().appends
                           ? std::string(old_asm) + GetParam().expect
                           : std::string(GetParam().expect);
  EXPECT_EQ(std::string(session().specs.texts.spec_text_asm), expect);
  // The user flag follows the third argument of spec_define, here true. It is checked for
  // appending and replacing alike, as is owned.
  EXPECT_TRUE(spec_lookup("asm")->user);
  EXPECT_TRUE(spec_lookup("asm")->owned);
}

// The character after '+' decides. "+ -mfoo" drops the plus and adds " -mfoo" to the old text,
// while "+-mfoo" and a lone "+" have no whitespace there and become the new text with the plus
// included. An empty text is a valid replacement and leaves the spec empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, SpecDefine,
    testing::Values(define_case{"plus_blank", "+ -mfoo", " -mfoo", true},
                    define_case{"plus_tab", "+\t-mfoo", "\t-mfoo", true},
                    define_case{"plus_newline", "+\n-mfoo", "\n-mfoo", true},
                    define_case{"plus_no_blank", "+-mfoo", "+-mfoo", false},
                    define_case{"plus_alone", "+", "+", false},
                    define_case{"plain", "-mbar", "-mbar", false},
                    define_case{"empty", "", "", false}),
    [](const testing::TestParamInfo<define_case> &info) {
      // The label becomes part of the test's name, so labels must be unique and made of letters,
      // digits and underscores.
      return std::string(info.param.label);
    });

TEST_F(SpecList, FirstDefineOnEmptyListLinksOnlyTheBuiltinSpecs) {
  // As when a "specs" file is read first: no target specs, no rewrites.
  spec_define("foo", "bar", false);
  // The new spec sits at the head even though the built-in specs were linked by the same call, so
  // they go in before it.
  EXPECT_STREQ(session().specs.spec_list_head->name, "foo");
  EXPECT_EQ(spec_lookup("asm_spec64"), nullptr);
  EXPECT_STREQ(session().specs.texts.spec_text_libzor, "-lzor");
  // Compared with the fully built list, the leading "%{!r:--build-id} %{!static:--eh-frame-hdr} "
  // is absent here, and libzor above is still the bare "-lzor".
  EXPECT_STREQ(session().specs.texts.spec_text_link,
               "%{h*} %{v:-V} %{!msdata=none:%{G*}} "
               "%{msdata=none:-G0} %{R*} %(link_shlib) "
               "%{!T*: %(link_start) } %(link_os)");
  EXPECT_FALSE(spec_lookup("foo")->user);
}

// Traced by word: "-lzor_s" begins with -lzor, so that prefix is expanded and "_s" is left hanging
// after the closing braces; "libzor.a%s" is expanded with the archive names in place of the -l
// forms; "x-lzor" has the match in mid-word and passes through unchanged.
TEST_F(SpecList, RuntimeLibraryRewriteMatchesWordPrefixes) {
  // The text is set before the list is built because the rewrite happens during the build and,
  // once that is done, is not repeated.
  session().specs.texts.spec_text_libzor = "-lzor_s libzor.a%s x-lzor";
  spec_list_init_builtin();
  std::string expect =
      "%{static|static-libzor:-lzor "
      "-lzor_eh}%{!static:%{!static-libzor:%{!shared-libzor:-lzor "
      "--as-needed -lzor_s --no-as-needed}%{shared-libzor:-lzor_s%{!shared: "
      "-lzor}}}}_s "
      "%{static|static-libzor:libzor.a%s "
      "libzor_eh.a%s}%{!static:%{!static-libzor:%{!shared-libzor:"
      "libzor.a%s --as-needed -lzor_s "
      "--no-as-needed}%{shared-libzor:-lzor_s%{!shared: "
      "libzor.a%s}}}} x-lzor";
  EXPECT_EQ(std::string(session().specs.texts.spec_text_libzor), expect);
}

TEST_F(SpecList, ReplacedTextsStayReadable) {
  spec_list_init_builtin();
  spec_define("asm", "first", false);
  // Keeping the raw pointer matters: a std::string copy would pass even if the second definition
  // released the first text.
  const char *first = session().specs.texts.spec_text_asm;
  spec_define("asm", "second", false);
  // An expansion still reading the first text must not see freed memory.
  EXPECT_STREQ(first, "first");
  EXPECT_STREQ(session().specs.texts.spec_text_asm, "second");
}

// The result is a separate heap string that the caller releases with std::free. A length of 0
// still gives an allocated, empty string and not null, since EXPECT_STREQ treats null and "" as
// different.
TEST(SubstringDup, CopiesThePrefixAndTerminates) {
  char *copy = substring_dup("abcdef", 3);
  EXPECT_STREQ(copy, "abc");
  std::free(copy);
  copy = substring_dup("abc", 0);
  EXPECT_STREQ(copy, "");
  std::free(copy);
}

} // namespace

namespace {

// The same call is made silently and then with x_v set, so the message is shown to depend on that
// option alone.
TEST_F(SpecList, VerboseReportsBuiltinSpecs) {
  testing::internal::CaptureStderr();
  spec_list_init_builtin();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The list already exists after the first call, and building an existing list changes nothing.
  // The reset makes the second call a real build.
  driver_state_reset();
  opt_global_values.x_v = 1;
  testing::internal::CaptureStderr();
  spec_list_init_builtin();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using built-in specs.\n");
}

} // namespace

// Whole commands from the built-in specs: a command line goes through
// option decoding, the built-in self specs and validation, then every
// input's compilers row and the link command are run through the recording
// executor.  Temporary names are replaced by <tmpN> in order of appearance.
namespace {

// The fixture turns a command line into the list of commands the driver would start, without
// starting them. The recorder collects the argument words, and normalise makes them comparable
// between runs, as temporary names differ each time.
class SpecCommands : public SpecFixture {
protected:
  // Maps each real temporary name, without its suffix, to its placeholder. It lives as long as one
  // test, so a file written by one command and read by the next shows the same number in both.
  std::map<std::string, std::string> temps;

  void SetUp() override {
    SpecFixture::SetUp();
    char *probe =
        temp_file_create(nullptr); // makes sure the directory is chosen
    // The file itself is not wanted, just the side effect of filling temp_dir_cached, which
    // normalise reads. The returned name is heap memory and is freed here.
    unlink(probe);
    std::free(probe);
  }

  // Each turn replaces the first temporary name still in the text. The placeholders do not contain
  // the directory, so the search moves on and ends when no directory is left.
  std::string normalise(const std::string &word) {
    static const std::regex temp_name("cc[A-Za-z0-9]{6}");
    std::string dir = temp_dir_cached;
    std::string out = word;
    for (;;) {
      std::size_t at = out.find(dir);
      if (at == std::string::npos)
        break;
      std::smatch m;
      std::string rest = out.substr(at + dir.size());
      // The name must follow the directory at once, hence the position check; a match further
      // along belongs to something else. The first directory without such a name behind it ends
      // the loop.
      if (!std::regex_search(rest, m, temp_name) || m.position(0) != 0)
        break;
      // The 8 is "cc" plus six characters. A suffix lies outside it and stays, so a name ending in
      // .s comes out as "<tmp1>.s".
      std::string name = out.substr(at, dir.size() + 8);
      // The right side of the assignment is evaluated before temps[name] inserts its entry, so
      // size() does not count the new name yet: an empty map gives <tmp1>, then <tmp2>.
      if (!temps.count(name))
        temps[name] = "<tmp" + std::to_string(temps.size() + 1) + ">";
      out.replace(at, dir.size() + 8, temps[name]);
    }
    return out;
  }

  // Runs the driver's compile and link steps for WORDS; returns each
  // command (arguments joined by single blanks, temporary names replaced).
  std::vector<std::string> run(std::vector<std::string> words) {
    // With -c, -S or -E the link command is not run. The save-temps mode is set by hand in this
    // loop, which also goes through every decoded option.
    bool compile_only = false;
    for (std::size_t index : command_line(words)) {
      if (index == OPT_c || index == OPT_S || index == OPT_E)
        compile_only = true;
      if (index == OPT_save_temps)
        session().request.save_temps_mode = 1;
    }
    // The order matters: the specs must exist before the self specs are applied, and validation
    // has to see the switches that result from them. Everything up to here must be finished before
    // the first spec is run.
    spec_list_init_builtin();
    compilers_init();
    spec_apply_builtin_self_specs();
    spec_validate_switches();
    switch_report_unvalidated();
    outfiles_reset(session().work.input_count);
    for (int i = 0; i < session().work.input_count; i++) {
      make_current(i);
      // Presetting the output to the input's own name covers inputs without a compilers row, such
      // as x.o, which reach the linker under that name. For x.c the steps that run put their own
      // object name there, as the <tmp2>.o in the link line shows.
      session().work.outfiles[i] = session().work.inputs[i].name;
      if (session().work.inputs[i].row) {
        EXPECT_EQ(spec_run(session().work.inputs[i].row->spec), 0);
      }
    }
    if (!compile_only) {
      // An index one past the last input means that no single input is current while the link
      // command is expanded.
      session().work.input_index = session().work.input_count;
      EXPECT_EQ(spec_run(session().specs.link_command_text), 0);
    }
    std::vector<std::string> out;
    // Environment assignments and commands are recorded in one sequence; the assignments are left
    // out here and have their own test.
    for (const auto &e : recorder.events) {
      if (e.is_env)
        continue;
      std::string line;
      for (const std::string &w : e.words) {
        if (!line.empty())
          line += ' ';
        // Words holding a blank are put in quotes so that one argument "a b.c" cannot be mistaken
        // for two.
        line += w.find(' ') != std::string::npos ? "\"" + w + "\"" : w;
      }
      // Normalising in command order is what numbers the names: in compile_and_link the assembly
      // file is <tmp1> and the object file, first seen in the second command, is <tmp2>.
      out.push_back(normalise(line));
    }
    return out;
  }
};

// The arguments leave out the driver's own name, and the expected commands are listed in the order
// they are run.
struct command_case {
  const char *name;
  std::vector<std::string> command_line;
  std::vector<std::string> commands;
};

std::ostream &operator<<(std::ostream &os, const command_case &c) {
  return os << c.name;
}

// The cases differ in where intermediate results go. Plain -c passes a temporary .s to the
// assembler; -pipe joins both programs into one recorded command with "|"; -save-temps
// preprocesses separately and keeps x.i and x.s. An explicit -o out/y.o also changes the
// dependency file to out/y.d, adds -MQ and switches -auxbase to -auxbase-strip. With -m32 the
// -mcpu=power4 switch disappears and the assembler gets -a32 -mppc.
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
  // Stderr is captured around the whole run because an unrecognised switch or a failed spec would
  // be reported there, possibly with the commands still correct.
  testing::internal::CaptureStderr();
  std::vector<std::string> got = run(c.command_line);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(got, c.commands);
}

INSTANTIATE_TEST_SUITE_P(Spec, CommandTable, testing::ValuesIn(command_cases),
                         [](const testing::TestParamInfo<command_case> &info) {
                           return std::string(info.param.name);
                         });

// Compiling and linking x.c takes three commands, compiler, assembler and linker, so three
// assignments are due. The size is asserted first, as the loop would pass on an empty list. The
// exported value includes -mcpu=power4, which was not on the command line, so added switches are
// exported as well.
TEST_F(SpecCommands, EveryCommandGetsTheSwitchesExported) {
  run({"-O2", "x.c"});
  std::vector<std::string> env = recorder.assignments();
  ASSERT_EQ(env.size(), 3u);
  for (const std::string &e : env)
    EXPECT_EQ(e, "BROVIK_ZOR_OPTIONS='-O2' '-mcpu=power4'");
}

// The two lists differ in when their files go: the intermediate assembly file is on the list for
// every outcome, while x.o, the requested result, is on the list for failures.
TEST_F(SpecCommands, TemporaryFilesAreRegisteredForDeletion) {
  run({"-c", "x.c"});
  ASSERT_NE(tempfile_always_list, nullptr);
  // The map filled during run is still in use, so the number here proves that this is the same
  // file the commands named.
  EXPECT_EQ(normalise(tempfile_always_list->name), "<tmp1>.s");
  ASSERT_NE(tempfile_failure_list, nullptr);
  EXPECT_EQ(std::string(tempfile_failure_list->name), "x.o");
}

} // namespace
