// The interpreter's argument building, escapes, temporary names and command
// hand-over, observed through the recording executor.
#include "driver/tests/spec-fixture.h"

#include <fstream>
#include <iterator>

#include "driver/temp-list.h"
#include "support/alloc.h"

namespace {

// The tests put switches, inputs and session settings in place by hand, expand a spec text and
// compare the words, recorded commands, file lists or messages that result. A switch is given as
// its text without the dash plus its arguments, so "o" with {"out.o"} stands for -o out.o. Two
// tables hold the cases that need little more than a text; the other tests deal with state that
// outlives one expansion, such as temporary names, removed switches and deletion lists. An input
// must be added and made current before a text that uses its name is expanded.
struct sw {
  std::string text;
  std::vector<std::string> args;
};

// One row: the switches are added in the order given, then the spec is expanded and must yield
// exactly the expected words. A row that uses %b, %B, %i or a suffix or language test has to name
// an input.
struct expand_case {
  const char *name;
  std::string spec;
  std::vector<sw> switches;
  std::string input; // made current when not empty
  std::vector<std::string> expected;
};

std::ostream &operator<<(std::ostream &os, const expand_case &c) {
  return os << c.name;
}

// The order of switches within a row matters. For %{O2} %{O0} the later O0 overrides O2, so -O0
// alone comes out, while the one-letter prefix in %{O*} copies both. The answer is remembered on
// the switch: in %{Wshadow} %{W*} the first condition finds Wshadow overridden, and the second
// then leaves it out too. Versions compare number by number, so 10.10 is at least 10.3 because 10
// is more than 3. The upper end of a range is outside it: 10.6 does not satisfy >< 10.3 10.6.
const expand_case expand_cases[] = {
    {"blank_separates", "a b", {}, "", {"a", "b"}},
    {"backslash_blank_joins", "a\\ b", {}, "", {"a b"}},
    {"tabs_and_runs_of_blanks", "  a\t\t b  ", {}, "", {"a", "b"}},
    {"delete_alone_is_no_argument", "%d", {}, "", {}},
    {"percent_percent_joins", "x%%y %%", {}, "", {"x%y"}},
    {"trailing_backslash_is_harmless", "a\\", {}, "", {"a"}},
    {"base_name_without_suffix", "-o %b.s", {}, "dir/x.c", {"-o", "x.s"}},
    {"base_name_with_suffix", "%B", {}, "dir/x.c", {"x.c"}},
    {"leading_dot_is_no_suffix",
     "%b %B",
     {},
     "dir/.hidden",
     {".hidden", ".hidden"}},
    {"input_with_blank_stays_one_argument",
     "%i",
     {},
     "my dir/a b.c",
     {"my dir/a b.c"}},
    {"object_suffix", "%b%O", {}, "x.c", {"x.o"}},
    {"unknown_named_spec_is_empty", "a%(no_such_spec)b", {}, "", {"ab"}},
    {"empty_named_spec_reference", "a%()b", {}, "", {"ab"}},
    {"pipe_is_an_argument", "a| b", {}, "", {"a", "|", "b"}},
    {"pipe_begins_an_argument", "a|b", {}, "", {"a", "|b"}},
    {"copy_switch", "%{S}", {{"S", {}}}, "", {"-S"}},
    {"copy_switch_with_argument",
     "%{o}",
     {{"o", {"out.o"}}},
     "",
     {"-o", "out.o"}},
    {"missing_switch_copies_nothing", "%{S}", {}, "", {}},
    {"negated_condition", "%{!o:X}", {}, "", {"X"}},
    {"negated_condition_false", "%{!o:X}", {{"o", {"a"}}}, "", {}},
    {"star_body_inserts_rest_then_arguments",
     "%{o*:%*}",
     {{"o", {"out.o"}}},
     "",
     {"out.o"}},
    {"star_body_per_switch",
     "%{W*:<%*}",
     {{"Wall", {}}, {"Wextra", {}}},
     "",
     {"<all", "<extra"}},
    {"star_finishes_the_argument",
     "%{W*:<%*>}",
     {{"Wall", {}}},
     "",
     {"<all", ">"}},
    {"suffix_substitute",
     "%{o*:%.d%*}",
     {{"o", {"dir.x/out.o"}}},
     "",
     {"dir.x/out.d"}},
    {"suffix_substitute_no_dot",
     "%{o*:%.d%*}",
     {{"o", {"dir.x/out"}}},
     "",
     {"dir.x/out.d"}},
    {"nway_else", "%{mads : A ; myellowknife : B ; : C }", {}, "", {"C"}},
    {"nway_first_wins",
     "%{mads : A ; myellowknife : B ; : C }",
     {{"myellowknife", {}}, {"mads", {}}},
     "",
     {"A"}},
    {"nway_second",
     "%{mads : A ; myellowknife : B ; : C }",
     {{"myellowknife", {}}},
     "",
     {"B"}},
    {"alternatives", "%{c|S:yes}", {{"S", {}}}, "", {"yes"}},
    {"suffix_atom", "%{.s:X}", {}, "x.s", {"X"}},
    {"suffix_atom_exact", "%{.s:X}", {}, "x.sx", {}},
    {"language_atom", "%{,assembler:X}", {}, "x.s", {"X"}},
    {"language_atom_other_row", "%{,c:X}", {}, "x.s", {}},
    {"ordered_set_in_command_line_order",
     "%{I*&F*}",
     {{"Ia", {}}, {"Fb", {}}, {"Ic", {}}, {"O2", {}}},
     "",
     {"-Ia", "-Fb", "-Ic"}},
    {"ordered_set_with_arguments",
     "%{D*&U*}",
     {{"D", {"X=1"}}, {"U", {"Y"}}},
     "",
     {"-D", "X=1", "-U", "Y"}},
    {"overridden_switch_not_copied",
     "%{Wshadow}",
     {{"Wshadow", {}}, {"Wno-shadow", {}}},
     "",
     {}},
    {"one_letter_prefix_ignores_overriding",
     "%{W*}",
     {{"Wshadow", {}}, {"Wno-shadow", {}}},
     "",
     {"-Wshadow", "-Wno-shadow"}},
    {"overriding_answer_is_cached",
     "%{Wshadow} %{W*}",
     {{"Wshadow", {}}, {"Wno-shadow", {}}},
     "",
     {"-Wno-shadow"}},
    {"later_optimisation_level_wins",
     "%{O2} %{O0}",
     {{"O2", {}}, {"O0", {}}},
     "",
     {"-O0"}},
    {"one_letter_prefix_keeps_every_level",
     "%{O*}",
     {{"O2", {}}, {"O0", {}}},
     "",
     {"-O2", "-O0"}},
    {"define_with_separate_argument",
     "%{DFOO:yes}",
     {{"D", {"FOO"}}},
     "",
     {"yes"}},
    {"define_argument_must_be_exact",
     "%{DFOO:yes}",
     {{"D", {"FOOBAR"}}},
     "",
     {}},
    {"define_prefix", "%{DF*:yes}", {{"D", {"FOOBAR"}}}, "", {"yes"}},
    {"removed_switch_is_gone", "%<S %{S}", {{"S", {}}}, "", {}},
    {"removed_by_prefix",
     "%<f* %{fpic} %{Wall}",
     {{"fpic", {}}, {"Wall", {}}},
     "",
     {"-Wall"}},
    {"nested_bodies", "%{a:%{b:ab;:a-only}}", {{"a", {}}}, "", {"a-only"}},
    {"body_trimmed_at_end", "x%{a:y   }z", {{"a", {}}}, "", {"xyz"}},
    {"spec_function_result_joins_partial_argument",
     "-x%:replace-extension(a/b.c .o)y",
     {},
     "",
     {"-xa/b.o", "y"}},
    {"pass_through_libs",
     "%:pass-through-libs(-lfoo -l bar x.a y.o)",
     {},
     "",
     {"-plugin-opt=-pass-through=-lfoo", "-plugin-opt=-pass-through=-lbar",
      "-plugin-opt=-pass-through=x.a"}},
    {"replace_extension_dot_in_directory",
     "%:replace-extension(dir.d/file .dwo)",
     {},
     "",
     {"dir.d/file.dwo"}},
    {"replace_extension",
     "%:replace-extension(dir/file.o .dwo)",
     {},
     "",
     {"dir/file.dwo"}},
    {"if_exists_needs_absolute_path",
     "%:if-exists(spec-expand.cc)",
     {},
     "",
     {}},
    {"if_exists_else_falls_back",
     "%:if-exists-else(/no/such/file other)",
     {},
     "",
     {"other"}},
    {"if_exists_absolute", "%:if-exists(/dev/null)", {}, "", {"/dev/null"}},
    {"version_at_least",
     "%:version-compare(>= 10.3 mmacosx-version-min= -lfoo)",
     {{"mmacosx-version-min=10.5", {}}},
     "",
     {"-lfoo"}},
    {"version_below",
     "%:version-compare(>= 10.3 mmacosx-version-min= -lfoo)",
     {{"mmacosx-version-min=10.2", {}}},
     "",
     {}},
    {"version_without_switch",
     "%:version-compare(>= 10.3 mmacosx-version-min= -lfoo)",
     {},
     "",
     {}},
    {"version_less_without_switch",
     "%:version-compare(< 10.3 mmacosx-version-min= -lfoo)",
     {},
     "",
     {"-lfoo"}},
    {"version_numeric_order",
     "%:version-compare(>= 10.3 v= yes)",
     {{"v=10.10", {}}},
     "",
     {"yes"}},
    {"version_range_inside",
     "%:version-compare(>< 10.3 10.6 v= yes)",
     {{"v=10.4", {}}},
     "",
     {"yes"}},
    {"version_range_outside",
     "%:version-compare(>< 10.3 10.6 v= yes)",
     {{"v=10.6", {}}},
     "",
     {}},
    {"version_outside_range",
     "%:version-compare(<> 10.3 10.6 v= yes)",
     {{"v=10.7", {}}},
     "",
     {"yes"}},
    {"version_not_less_without_switch",
     "%:version-compare(!< 10.3 v= yes)",
     {},
     "",
     {"yes"}},
    {"version_not_greater",
     "%:version-compare(!> 10.3 v= yes)",
     {{"v=10.4", {}}},
     "",
     {}},
    {"version_last_switch_counts",
     "%:version-compare(>= 2 v= yes)",
     {{"v=3", {}}, {"v=1", {}}},
     "",
     {}},
};

class ExpandTable : public SpecFixture,
                    public testing::WithParamInterface<expand_case> {};

TEST_P(ExpandTable, Words) {
  const expand_case &c = GetParam();
  for (const sw &s : c.switches)
    add_switch(s.text, s.args);
  if (!c.input.empty()) {
    // This is the row's single input, so its index is 0.
    add_input(c.input);
    make_current(0);
  }
  EXPECT_EQ(words(c.spec), c.expected);
  // A spec error can be reported while the expansion goes on, so the right words alone do not show
  // that none occurred.
  EXPECT_EQ(diag_global->counts[DIAG_ERROR], 0);
}

INSTANTIATE_TEST_SUITE_P(Spec, ExpandTable, testing::ValuesIn(expand_cases),
                         [](const testing::TestParamInfo<expand_case> &info) {
                           return std::string(info.param.name);
                         });

// ---- Escapes with state ---------------------------------------------------

TEST_F(SpecFixture, SaveTempsObjPrefixReplacesBaseName) {
  add_input("dir/x.c");
  make_current(0);
  session().request.save_temps_mode = 2;
  char prefix[] = "out/y";
  session().request.save_temps_prefix = prefix;
  // The length is stored apart from the text and must agree with it; out/y has five characters.
  session().request.save_temps_prefix_length = 5;
  // The prefix replaces directory and base name together, so dir/x is gone from both words. %g
  // gives a name made from the prefix here instead of a temporary one.
  EXPECT_EQ(words("-o %b.s %g.i"),
            (std::vector<std::string>{"-o", "out/y.s", "out/y.i"}));
}

TEST_F(SpecFixture, CompareDebugSecondRunMarksNames) {
  add_input("x.c");
  make_current(0);
  // The value -1 selects the second of the two compilations that are compared, and 1 the first.
  session().request.compare_debug_mode = -1;
  std::vector<std::string> w = words("%b %g.s");
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], "x.gk");
  // The %g name is temporary, so its beginning cannot be foretold. Its last five characters are
  // .gk.s, with the mark in front of the suffix.
  EXPECT_EQ(w[1].substr(w[1].size() - 5), ".gk.s");
}

TEST_F(SpecFixture, TemporaryNamesReuseAndUniqueness) {
  add_input("a.c");
  add_input("b.c");
  make_current(0);
  // One text makes all the names, so they can refer to each other: words 0 and 1 are the %g pair,
  // 2 and 3 the %u pair, 4 is %U, 5 the name with another suffix and 6 is %j.
  std::vector<std::string> first = words("%g.s %g.s %u.s %u.s %U.s %g.o %j");
  ASSERT_EQ(first.size(), 7u);
  EXPECT_EQ(first[0], first[1]); // %g reuses
  EXPECT_NE(first[2], first[3]); // %u is always new
  EXPECT_NE(first[2], first[0]); // and not the %g file
  EXPECT_EQ(first[4], first[3]); // %U names the latest %u
  EXPECT_NE(first[5], first[0]); // another suffix, another file
  EXPECT_EQ(first[6], "/dev/null");
  // %j gives /dev/null without making a file, so the last temporary name is still the one for
  // %g.o.
  EXPECT_EQ(std::string(session().interp.spec_last_temp_name), first[5]);
  // Words 1 and 4 repeat 0 and 3, and word 6 is no temporary file, which leaves four files that
  // must exist on disk.
  for (int i : {0, 2, 3, 5}) {
    EXPECT_EQ(access(first[i].c_str(), F_OK), 0) << first[i];
    EXPECT_NE(first[i].find("/cc"), std::string::npos);
  }
  // The next input gets the same %g file.
  make_current(1);
  // The reuse of a %g name goes by its suffix and not by the current input, so b.c gets the file
  // first made for a.c.
  EXPECT_EQ(words("%g.s")[0], first[0]);
  // Every temporary file is registered for deletion at exit.
  tempfile_purge_all();
  // The loop above saw this file on disk, so its absence now is the work of the purge.
  EXPECT_NE(access(first[0].c_str(), F_OK), 0);
}

TEST_F(SpecFixture, TemporaryNameWithObjectSuffix) {
  // %O directly behind a temporary name becomes part of its suffix: %g%O asks for a file ending in
  // .o, and %g.s%O for one ending in .s.o.
  std::vector<std::string> w = words("%g%O %g.s%O");
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].substr(w[0].size() - 2), ".o");
  EXPECT_EQ(w[1].substr(w[1].size() - 4), ".s.o");
}

TEST_F(SpecFixture, PipeVariants) {
  opt_global_values.x_pipe = 1;
  // Under -pipe %|.s stands for -, and %m.s gives no word, so nothing comes between as and x.
  EXPECT_EQ(words("-o %|.s as %m.s x"),
            (std::vector<std::string>{"-o", "-", "as", "x"}));
  opt_global_values.x_pipe = 0;
  // Without -pipe both forms act like %g.s and share its file, so a compiler writing to one name
  // and an assembler reading the other still meet.
  std::vector<std::string> w = words("%|.s %g.s %m.s");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], w[1]);
  EXPECT_EQ(w[2], w[1]);
}

TEST_F(SpecFixture, SaveTempsNamesBesideInputUnlessThatIsTheInput) {
  std::string in = write_file("x.s", "");
  add_input(in);
  make_current(0);
  session().request.save_temps_mode = 1;
  // Kept files get names relative to the current directory. From inside the input's directory, the
  // x.s that %g.s would choose is the input itself, and writing it would destroy the source.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::vector<std::string> w = words("%g.i %g.s %j");
  // The way back comes before the assertions below, since one of them could end the test with the
  // process still inside the fixture's directory.
  ASSERT_EQ(chdir("/"), 0);
  ASSERT_EQ(w.size(), 3u);
  // x.i differs from the input x.s, so the name beside it can be used.
  EXPECT_EQ(w[0], "x.i");
  // x.s would be the input itself: a temporary file instead.
  EXPECT_NE(w[1].find("/cc"), std::string::npos);
  // When intermediate files are kept, the output that %j otherwise throws away gets a real name.
  EXPECT_NE(w[2], "/dev/null");
  // Kept files are not registered for deletion; the temporary one is.
  ASSERT_NE(tempfile_always_list, nullptr);
  EXPECT_EQ(tempfile_always_list->next, nullptr);
  EXPECT_EQ(std::string(tempfile_always_list->name), w[1]);
}

TEST_F(SpecFixture, SaveTempsSameFileByInode) {
  // The input reached through a different spelling of its directory.
  std::string in = write_file("sub/x.s", "");
  // This path and the x.s of the current directory differ as text, so comparing strings would miss
  // that they are one file.
  std::string other = dir + "/sub/../sub/x.s";
  add_input(other);
  make_current(0);
  ASSERT_EQ(chdir((dir + "/sub").c_str()), 0);
  session().request.save_temps_mode = 1;
  std::vector<std::string> w = words("%g.s");
  ASSERT_EQ(chdir("/"), 0);
  EXPECT_NE(w[0], "x.s");
}

TEST_F(SpecFixture, DeleteMarksRegisterTheArgument) {
  // A mark takes the argument's text from where it stands: -o=%dbar.tmp registers bar.tmp, without
  // the -o= in front.
  words("%dfoo.tmp -o=%dbar.tmp %wout.o");
  ASSERT_NE(tempfile_always_list, nullptr);
  // New entries go to the front of the list, so bar.tmp, registered second, comes first.
  EXPECT_EQ(std::string(tempfile_always_list->name), "bar.tmp");
  EXPECT_EQ(std::string(tempfile_always_list->next->name), "foo.tmp");
  ASSERT_NE(tempfile_failure_list, nullptr);
  EXPECT_EQ(std::string(tempfile_failure_list->name), "out.o");
}

TEST_F(SpecFixture, OutputFileMarkRecordsAndClears) {
  add_input("x.c");
  make_current(0);
  // %w needs a current input, because the finished argument is stored as that input's output name.
  words("%wfoo.o");
  EXPECT_STREQ(session().work.outfiles[0], "foo.o");
  words("%V");
  // %V clears the slot again, and %o gives no word for an empty slot.
  EXPECT_EQ(session().work.outfiles[0], nullptr);
}

TEST_F(SpecFixture, WBraceRegistersLastArgumentForFailure) {
  add_switch("o", {"x.o"});
  // %W{...} copies the switch as %{...} would and also registers the last argument it produced.
  EXPECT_EQ(words("%W{o*}"), (std::vector<std::string>{"-o", "x.o"}));
  ASSERT_NE(tempfile_failure_list, nullptr);
  EXPECT_EQ(std::string(tempfile_failure_list->name), "x.o");
  // The switch gives two words, -o and x.o, and the first must not be registered as a file.
  EXPECT_EQ(tempfile_failure_list->next, nullptr);
}

TEST_F(SpecFixture, OutputsAndCombinedInputs) {
  add_input("a.c");
  add_input("b.c");
  add_input("c.s");
  // Every input is made current once so that its language is known. The C file comes last because
  // %i combines the inputs that share the current one's language, which leaves c.s out.
  make_current(0);
  make_current(2);
  make_current(1);
  session().work.combine_inputs = true;
  EXPECT_EQ(words("%i"), (std::vector<std::string>{"a.c", "b.c"}));
  // The inputs named by a combined %i are marked as compiled together, so c.s still has its own
  // turn to come.
  EXPECT_TRUE(session().work.inputs[0].compiled &&
              session().work.inputs[1].compiled &&
              !session().work.inputs[2].compiled);
  session().work.outfiles[0] = "a.o";
  // Slot 1 stays null, and %o passes over it without leaving an empty word.
  session().work.outfiles[2] = "c.o";
  EXPECT_EQ(words("%o"), (std::vector<std::string>{"a.o", "c.o"}));
}

TEST_F(SpecFixture, ResponseFilesForOutputsAfterAtFile) {
  add_input("a.c");
  add_input("b c.c");
  session().request.response_file_given = true;
  session().work.outfiles[0] = "a.o";
  session().work.outfiles[1] = "b c.o";
  std::vector<std::string> w = words("%o");
  // Both outputs are reached through one word: @ followed by the name of a file that lists them,
  // one to a line.
  ASSERT_EQ(w.size(), 1u);
  ASSERT_EQ(w[0][0], '@');
  std::ifstream in(w[0].substr(1));
  std::string line1, line2;
  std::getline(in, line1);
  std::getline(in, line2);
  EXPECT_EQ(line1, "a.o");
  // The blank is escaped inside the file, because a response file is split into arguments at
  // blanks.
  EXPECT_EQ(line2, "b\\ c.o");
}

TEST_F(SpecFixture, PassThroughLists) {
  // The second argument is the length of the text: 10 for -mregnames, 3 for a b.
  assembler_passthrough_add("-mregnames", 10);
  assembler_passthrough_add("a b", 3);
  linker_passthrough_add("-z", 2);
  preprocessor_passthrough_add("-DX", 3);
  // The | words keep the three lists apart in one result. The entry a b stays one argument, so a
  // blank inside a passed-through option does not split it.
  EXPECT_EQ(
      words("%Y| %X| %Z"),
      (std::vector<std::string>{"-mregnames", "a b", "|", "-z", "|", "-DX"}));
}

TEST_F(SpecFixture, LinkerOptionRecordedOnceThenEndsTheText) {
  // %x{...} adds no word of its own; the option goes to the session's list for the linker.
  EXPECT_EQ(words("a %x{-foo} b"), (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(session().work.linker_options.size(), 1u);
  EXPECT_STREQ(session().work.linker_options[0], "-foo");
  // Met again: the rest of this text is not expanded.
  EXPECT_EQ(words("c %x{-foo} d"), (std::vector<std::string>{"c"}));
  // The second meeting found -foo in the list and did not add it again.
  EXPECT_EQ(session().work.linker_options.size(), 1u);
}

TEST_F(SpecFixture, SysrootAndMultilibDirectory) {
  session().search.target_system_root = "/sys";
  session().search.target_sysroot_suffix = "/m32";
  // %R joins the root and its suffix into /sys/m32. %M adds its . to an argument that has already
  // begun, so -L%M gives -L. and %M standing alone gives no word.
  EXPECT_EQ(words("--sysroot=%R -L%M %M"),
            (std::vector<std::string>{"--sysroot=/sys/m32", "-L."}));
  session().search.target_system_root = nullptr;
  // The suffix is still set, but without a root it is not used.
  EXPECT_EQ(words("%R"), (std::vector<std::string>{}));
}

TEST_F(SpecFixture, IncludeAndLibraryDirectories) {
  std::string a = make_dir("a") + "/";
  make_dir("a/include");
  make_dir("a/include-fixed");
  std::string b = make_dir("b") + "/";
  make_dir("b/include");
  prefix_list_add(&session().search.include_prefixes, a.c_str(), nullptr, 1, 0,
                  0);
  prefix_list_add(&session().search.include_prefixes, b.c_str(), nullptr, 1, 0,
                  0);
  char prefix[] = "/opt/zor/";
  session().search.exec_prefix_dir = prefix;
  session().search.target_system_root = nullptr;
  // The include directories of both prefixes come first, and include-fixed follows in a second
  // round. b has no include-fixed directory, so there is no word for it.
  EXPECT_EQ(words("%I"),
            (std::vector<std::string>{"-iprefix", "/opt/zor/", "-isystem",
                                      a + "include", "-isystem", b + "include",
                                      "-isystem", a + "include-fixed"}));
  prefix_list_add(&session().search.startfile_prefixes, b.c_str(), nullptr, 1,
                  0, 0);
  // This directory does not exist and must not appear among the -L words.
  prefix_list_add(&session().search.startfile_prefixes, "/no/such/dir/",
                  nullptr, 1, 0, 0);
  // %D drops the slash at the end of the prefix.
  EXPECT_EQ(words("%D"), (std::vector<std::string>{"-L" + dir + "/b"}));
}

TEST_F(SpecFixture, SysrootOptionsInIncludeList) {
  session().search.target_system_root = "/sys";
  session().search.target_system_root_changed = true;
  session().search.target_sysroot_hdrs_suffix = "/h";
  // -isysroot takes the root with the suffix for headers, /sys and /h, and not with the suffix
  // that %R uses.
  EXPECT_EQ(words("%I"), (std::vector<std::string>{"-isysroot", "/sys/h"}));
}

TEST_F(SpecFixture, LibraryAndLinkerScriptLookup) {
  std::string lib = make_dir("lib") + "/";
  write_file("lib/crt1.o", "");
  write_file("lib/ld.x", "");
  prefix_list_add(&session().search.startfile_prefixes, lib.c_str(), nullptr, 1,
                  0, 0);
  // %s looks its argument up in the startfile prefixes: crt1.o is found and gets its full path,
  // while none.o is not found and stays as written. %T does the same for a linker script and puts
  // --script in front.
  EXPECT_EQ(words("%scrt1.o %snone.o %Tld.x"),
            (std::vector<std::string>{lib + "crt1.o", "none.o", "--script",
                                      lib + "ld.x"}));
  // A linker script that cannot be found gives no word, not even --script.
  EXPECT_EQ(words("a %Tmissing.x b"), (std::vector<std::string>{"a", "b"}));
  // The count is 1 although none.o was not found either: a failed %s lookup is no error, a failed
  // %T is.
  EXPECT_EQ(diag_global->counts[DIAG_ERROR], 1);
}

// ---- Commands --------------------------------------------------------------

TEST_F(SpecFixture, NewlineRunsEachCommandAfterExportingSwitches) {
  add_switch("O2");
  EXPECT_EQ(spec_run("a 1\nb 2"), 0);
  // Two commands with one assignment before each make four events.
  ASSERT_EQ(recorder.events.size(), 4u);
  EXPECT_TRUE(recorder.events[0].is_env);
  EXPECT_EQ(recorder.events[0].words[0], "BROVIK_ZOR_OPTIONS='-O2'");
  EXPECT_EQ(commands(),
            (std::vector<std::vector<std::string>>{{"a", "1"}, {"b", "2"}}));
}

TEST_F(SpecFixture, PipelineContinuesOnlyUnderPipe) {
  opt_global_values.x_pipe = 1;
  // Under -pipe a | at the end of a line makes the newline continue the command, so both programs
  // are handed over together and can run side by side.
  EXPECT_EQ(spec_run("cc -o - |\n as -"), 0);
  EXPECT_EQ(commands(), (std::vector<std::vector<std::string>>{
                            {"cc", "-o", "-", "|", "as", "-"}}));
  // The options are exported once, before the pipeline.
  EXPECT_EQ(recorder.assignments().size(), 1u);
  // The events of the first run are dropped so that the second is counted by itself.
  recorder.events.clear();
  opt_global_values.x_pipe = 0;
  EXPECT_EQ(spec_run("cc -o x |\n as x"), 0);
  // Without -pipe the | disappears and the newline runs cc first, so x is complete when as reads
  // it.
  EXPECT_EQ(commands(), (std::vector<std::vector<std::string>>{
                            {"cc", "-o", "x"}, {"as", "x"}}));
}

TEST_F(SpecFixture, FailedCommandStopsTheSpec) {
  recorder.results = {3};
  // The status 3 of the first command is passed on, and b is not started, for it could depend on
  // what a failed to make.
  EXPECT_EQ(spec_run("a\nb\n"), 3);
  EXPECT_EQ(commands().size(), 1u);
}

TEST_F(SpecFixture, EmptySpecRunsNothing) {
  // S is not set, so nothing but blanks is left. No command is started for an empty argument list.
  EXPECT_EQ(spec_run("  %{S:x}  "), 0);
  EXPECT_TRUE(commands().empty());
}

TEST_F(SpecFixture, ExportedOptionsQuoteAndSkip) {
  add_switch("O2");
  add_switch("o", {"a b"});
  add_switch("S");
  add_switch("D", {"X=it's"});
  add_switch("mcpu=power4");
  // The removal comes before x in the text, so it is in force when the switches are exported for
  // that command.
  EXPECT_EQ(spec_run("%<S x"), 0);
  ASSERT_EQ(recorder.assignments().size(), 1u);
  // Every word is put in single quotes, and a quote inside one is written as '\'', which closes
  // the string, adds the quote and opens it again. The removed S still leaves its separating
  // blank, so two blanks stand before '-D'.
  EXPECT_EQ(
      recorder.assignments()[0],
      "BROVIK_ZOR_OPTIONS='-O2' '-o' 'a b'  '-D' 'X=it'\\''s' '-mcpu=power4'");
  // %> keeps a removed switch in the list.
  recorder.events.clear();
  // S, removed by the first run, stays out of the second export as well: a removal is not undone
  // by starting another text.
  EXPECT_EQ(spec_run("%>O2 x"), 0);
  EXPECT_EQ(
      recorder.assignments()[0],
      "BROVIK_ZOR_OPTIONS='-O2' '-o' 'a b'  '-D' 'X=it'\\''s' '-mcpu=power4'");
}

TEST_F(SpecFixture, VerboseEchoesEachAssignment) {
  add_switch("O2");
  opt_global_values.x_v = 1;
  testing::internal::CaptureStderr();
  EXPECT_EQ(spec_run("a\nb"), 0);
  // Two commands are run, so the same assignment is echoed twice, once for each.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "BROVIK_ZOR_OPTIONS='-O2'\nBROVIK_ZOR_OPTIONS='-O2'\n");
}

TEST_F(SpecFixture, CombinedInputsInAResponseFile) {
  add_input("a.c");
  add_input("b.c");
  // Both inputs need their language known, and input 0 comes last so that it is the current one
  // when %i is expanded.
  make_current(1);
  make_current(0);
  session().work.combine_inputs = true;
  session().request.response_file_given = true;
  std::vector<std::string> w = words("%i");
  ASSERT_EQ(w.size(), 1u);
  std::ifstream in(w[0].substr(1));
  // The file is read whole, so the newline behind the last name is compared too.
  std::string text((std::istreambuf_iterator<char>(in)),
                   std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "a.c\nb.c\n");
  // Registered for deletion, also on failure.
  ASSERT_NE(tempfile_always_list, nullptr);
  // The word has an @ in front of the name; the deletion list holds the bare file name.
  EXPECT_EQ("@" + std::string(tempfile_always_list->name), w[0]);
  ASSERT_NE(tempfile_failure_list, nullptr);
}

// ---- Errors that let the expansion go on -----------------------------------

TEST_F(SpecFixture, UnknownEscapeIsReportedAndSkipped) {
  testing::internal::CaptureStderr();
  // Just %q is dropped. The text on both sides of it joins into the one argument ab.
  EXPECT_EQ(words("a%qb"), (std::vector<std::string>{"ab"}));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "zor: error: spec failure: unrecognized spec option 'q'\n");
}

TEST_F(SpecFixture, StarWithoutMatchIsReported) {
  testing::internal::CaptureStderr();
  // %* stands for the part that a starred condition matched, and outside such a body there is
  // nothing to insert.
  EXPECT_EQ(words("a %* b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zor: error: spec failure: '%*' has not been initialized by "
            "pattern match\n");
}

TEST_F(SpecFixture, ErrorEscapeFailsTheExpansion) {
  testing::internal::CaptureStderr();
  // -S is not given, so the body with %e is passed over, newline included, and the command a b
  // runs.
  EXPECT_EQ(spec_run("a %{S:%eno S allowed here\n} b\n"), 0);
  add_switch("S");
  // Now the body is expanded. %e takes the text up to the newline as its message, and the
  // expansion ends with -1 before a command is handed over.
  EXPECT_EQ(spec_run("a %{S:%eno S allowed here\n} b\n"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zor: error: no S allowed here\n");
  // This one command comes from the first call.
  EXPECT_EQ(commands(), (std::vector<std::vector<std::string>>{{"a", "b"}}));
}

TEST_F(SpecFixture, NoteEscapeGoesOn) {
  testing::internal::CaptureStderr();
  // The newline ends the note and not the command, so b still belongs to the same argument list as
  // a.
  EXPECT_EQ(words("a %nremember this\nb"),
            (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zor: note: remember this\n");
}

TEST_F(SpecFixture, GetenvEscapesTheValue) {
  setenv("ZOR_TEST_VALUE", "/home/u %{x} a", 1);
  // The blanks and the %{x} in the value come out as plain characters of one argument: the value
  // is not read as spec text. The second word, /lib, is appended to it directly.
  EXPECT_EQ(words("%:getenv(ZOR_TEST_VALUE /lib)"),
            (std::vector<std::string>{"/home/u %{x} a/lib"}));
  unsetenv("ZOR_TEST_VALUE");
}

TEST_F(SpecFixture, EscapedPathsExpandToThemselves) {
  // An ordinary path comes back as it was, the same text.
  char *plain = strdup_or_exit("/usr/lib64/zor/libilk_plugin.so");
  // The pointers are compared, not the texts. A path with nothing to escape is returned as the
  // very string passed in, so one free covers it.
  EXPECT_EQ(path_escape_blanks(plain), plain);
  std::free(plain);
  for (const char *path : {"/opt/my tools/plug.so", "/a\tb/c|d/%s%%/x\\y",
                           "/with\nnewline", "/trailing\\"}) {
    // The argument must be a heap copy, since the result can be that same pointer and is freed
    // below.
    char *escaped = path_escape_blanks(strdup_or_exit(path));
    spec_define("linker_plugin_file", escaped, false);
    // The escaped text is gone before the spec is expanded, so the definition must hold a copy of
    // its own.
    std::free(escaped);
    // The path is read as spec text once, through %(...). Blank, tab, newline, |, % and backslash
    // must each lose exactly one level of escaping and leave the path a single argument.
    EXPECT_EQ(words("-plugin %(linker_plugin_file) next"),
              (std::vector<std::string>{"-plugin", path, "next"}))
        << path;
  }
}

TEST_F(SpecFixture, TextEndsInsideEscapes) {
  // A name without its closing parenthesis runs to the end of the text and inserts nothing; the
  // argument begun before it is kept.
  EXPECT_EQ(words("a%(kesh_never"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(words("a %("), (std::vector<std::string>{"a"}));
  testing::internal::CaptureStderr();
  // With no newline to end it, the message of %n or %e reaches to the end of the text and is empty
  // here. %e still fails the expansion, which is why the next call expects -1.
  EXPECT_EQ(words("a %n"), (std::vector<std::string>{"a"}));
  EXPECT_EQ(words("a %e", -1), (std::vector<std::string>{"a"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zor: note: \nzor: error: \n");
}

// ---- The -fcompare-debug functions ------------------------------------------

TEST_F(SpecFixture, DumpOptionOnlyWhenComparing) {
  add_input("x.c");
  make_current(0);
  // No comparison was asked for, so the function returns nothing and records no dump name.
  EXPECT_EQ(words("%:compare-debug-dump-opt()"), (std::vector<std::string>{}));
  EXPECT_EQ(session().work.compare_debug_dump_first, nullptr);
}

TEST_F(SpecFixture, DumpOptionsShareOneSeedBetweenTheTwoCompilations) {
  add_input("x.c");
  make_current(0);
  session().request.compare_debug_mode = 1;
  std::vector<std::string> first = words("%:compare-debug-dump-opt()");
  ASSERT_EQ(first.size(), 2u);
  // The seed's digits are not known beforehand, so the word is checked by its beginning; finding
  // the text at position 0 means that the word starts with it.
  EXPECT_EQ(first[0].rfind("-frandom-seed=0x", 0), 0u) << first[0];
  ASSERT_NE(session().work.compare_debug_dump_first, nullptr);
  // A copy is taken because the name is compared again after the second compilation.
  std::string dump = session().work.compare_debug_dump_first;
  EXPECT_EQ(dump.substr(dump.size() - 4), ".gkd");
  EXPECT_EQ(first[1], "-fdump-final-insns=" + dump);
  EXPECT_EQ(session().work.compare_debug_dump_second, nullptr);

  // The second compilation: the same seed, its own dump, then the seed is
  // used up.
  session().request.compare_debug_mode = -1;
  std::vector<std::string> second = words("%:compare-debug-dump-opt()");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0], first[0]);
  ASSERT_NE(session().work.compare_debug_dump_second, nullptr);
  EXPECT_NE(std::string(session().work.compare_debug_dump_second), dump);
  // .gk.gkd has seven characters, so finding it at size minus 7 means that the name ends with it.
  // The .gk marks the second compilation and keeps the two dumps apart.
  EXPECT_EQ(
      std::string(session().work.compare_debug_dump_second).find(".gk.gkd"),
      std::string(session().work.compare_debug_dump_second).size() - 7);
  EXPECT_EQ(session().work.compare_debug_seed[0], '\0');
  // A user's -frandom-seed= wins over the generated one.
  add_switch("frandom-seed=42");
  std::vector<std::string> third = words("%:compare-debug-dump-opt()");
  // One word is left, the dump option. Another -frandom-seed= would compete with the user's.
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].rfind("-fdump-final-insns=", 0), 0u);
}

TEST_F(SpecFixture, DumpBesideTheOutputAndNamedDumps) {
  add_input("x.c");
  make_current(0);
  session().request.compare_debug_mode = 1;
  // The value . asks for the dump beside the output, so its name is made from the argument of -o:
  // out.o and .gkd.
  add_switch("fdump-final-insns=.");
  add_switch("o", {"out.o"});
  std::vector<std::string> w = words("%:compare-debug-dump-opt()");
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[1], "-fdump-final-insns=out.o.gkd");
  EXPECT_STREQ(session().work.compare_debug_dump_first, "out.o.gkd");

  // A dump named by the user: recorded, no option added.
  switch_and_input_lists_clear();
  // Clearing emptied the inputs as well as the switches, so the input is added and made current
  // again.
  add_input("x.c");
  make_current(0);
  add_switch("fdump-final-insns=my.dump");
  w = words("%:compare-debug-dump-opt()");
  // The user's own switch already names the dump, so the seed is all that is added. The name is
  // still recorded, because the comparison needs to know where the dump is.
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].rfind("-frandom-seed=", 0), 0u);
  EXPECT_STREQ(session().work.compare_debug_dump_first, "my.dump");
}

TEST_F(SpecFixture, SelfOptionsOfTheSecondCompilation) {
  add_switch("c");
  add_switch("o", {"dir/x.o"});
  // Outside the second compilation the function returns nothing and leaves -c and -o among the
  // switches.
  EXPECT_EQ(words("%:compare-debug-self-opt()"), (std::vector<std::string>{}));
  session().request.compare_debug_mode = -1;
  session().request.compare_debug_option = "-gtoggle";
  // The second compilation is run for its dump, so -c and -o dir/x.o give way to -S with the
  // output sent to /dev/null, and -w keeps warnings from being printed twice. The user's -gtoggle
  // comes last.
  EXPECT_EQ(words("%:compare-debug-self-opt()"),
            (std::vector<std::string>{"-w", "-S", "-o", "/dev/null",
                                      "-fcompare-debug-second", "-gtoggle"}));
  // The name from -o is saved before that switch is removed; it could not be found again
  // afterwards.
  EXPECT_STREQ(session().work.compare_debug_auxbase_opt,
               "-auxbase-strip dir/x.o");
  // The options it removes are gone from the switches.
  EXPECT_EQ(words("%{o*}"), (std::vector<std::string>{}));
  // The saved option wins over the argument, so x.gk is not used for the name.
  EXPECT_EQ(words("%:compare-debug-auxbase-opt(x.gk)"),
            (std::vector<std::string>{"-auxbase-strip", "dir/x.o"}));
  session().work.compare_debug_auxbase_opt = nullptr;
  // With nothing saved, the name comes from the argument without its .gk: dir/x.gk gives dir/x.
  EXPECT_EQ(words("%:compare-debug-auxbase-opt(dir/x.gk)"),
            (std::vector<std::string>{"-auxbase", "dir/x"}));
  session().request.compare_debug_mode = 1;
  // The first compilation gets no option from this function, even for a proper .gk name.
  EXPECT_EQ(words("%:compare-debug-auxbase-opt(x.gk)"),
            (std::vector<std::string>{}));
}

TEST_F(SpecFixture, FindFileAndPluginDirectory) {
  std::string lib = make_dir("lib") + "/";
  write_file("lib/libfoo.a", "");
  make_dir("lib/plugin");
  // No prefix leads to the files yet, so both functions return the bare names instead of failing.
  EXPECT_EQ(words("%:find-file(libfoo.a) %:find-plugindir()"),
            (std::vector<std::string>{"libfoo.a", "-iplugindir=plugin"}));
  prefix_list_add(&session().search.startfile_prefixes, lib.c_str(), nullptr, 1,
                  0, 0);
  // The same text now finds both under the added prefix. The plugin directory is looked up as a
  // directory, and its path has no slash at the end.
  EXPECT_EQ(words("%:find-file(libfoo.a) %:find-plugindir()"),
            (std::vector<std::string>{lib + "libfoo.a",
                                      "-iplugindir=" + lib + "plugin"}));
}

TEST_F(SpecFixture, OutputFilesReplacedAndRemoved) {
  add_input("a.c");
  add_input("b.c");
  session().work.outfiles[0] = "a.o";
  session().work.outfiles[1] = "b.o";
  // Both functions look for a slot whose name equals their first argument. One stores the new name
  // there and the other empties the slot, so %o would afterwards give new.o alone.
  words("%:replace-outfile(a.o new.o) %:remove-outfile(b.o)");
  EXPECT_STREQ(session().work.outfiles[0], "new.o");
  EXPECT_EQ(session().work.outfiles[1], nullptr);
}

TEST_F(SpecFixture, AssemblerHeading) {
  // The heading goes to standard output, unlike the driver's messages, so the other stream is
  // captured.
  testing::internal::CaptureStdout();
  EXPECT_EQ(words("%:print-asm-header()"), (std::vector<std::string>{}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Assembler options\n=================\n\n"
            "Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n\n");
}

// ---- Fatal errors
// ------------------------------------------------------------

struct fatal_case {
  const char *name;
  const char *spec;
  // The part of the message that differs from row to row. A quoted text is the piece being read
  // when the fault was found, so for %{S&T:X} it begins behind the %{.
  const char *message;
};

// A set joined by & copies switches and takes no body, so S&T fails at the colon. !S without a
// body has nothing to copy and fails at the closing brace. In %{a:x;:y;b:z} the branch without a
// condition must be the last, so b:z may not follow it. %{S:%*} has no starred atom that could
// give %* a value. In a version number a part may not begin with a zero when more digits follow,
// as in 1.02, and may not be empty, as after the dot in 1.
const fatal_case fatal_cases[] = {
    {"percent_at_end", "abc%", "spec 'abc%' invalid"},
    {"object_suffix_followed_by_suffix", "%g.s%Ox",
     "spec '%g.s%Ox' has invalid '%0x'"},
    {"W_without_brace", "%Wx", "spec '%Wx' has invalid '%Wx'"},
    {"x_without_brace", "%xy", "spec '%xy' has invalid '%xy'"},
    {"W_at_end", "%W", "spec '%W' invalid"},
    {"x_unterminated", "%x{abc", "spec '%x{abc' has an unterminated '%x{'"},
    {"newline_in_function_arguments", "%:replace-extension(a\n b)",
     "spec 'a\n b' has a newline in spec function arguments"},
    {"function_name_malformed", "%:get!env(x)", "malformed spec function name"},
    {"function_without_arguments", "%:getenv",
     "no arguments for spec function"},
    {"function_at_end", "%:", "no arguments for spec function"},
    {"function_arguments_unclosed", "%:getenv(a (b)",
     "malformed spec function arguments"},
    {"function_unknown", "%:no-such()", "unknown spec function 'no-such'"},
    {"function_arguments_fail", "%:getenv(%e)",
     "error in args to spec function 'getenv'"},
    {"ordered_set_then_body", "%{S&T:X}",
     "braced spec 'S&T:X}' is invalid at ':'"},
    {"else_outside_nway", "%{:X}", "braced spec ':X}' is invalid at ':'"},
    {"empty_alternative", "%{S|:X}", "braced spec 'S|:X}' is invalid at ':'"},
    {"starred_suffix_atom", "%{.c*:X}",
     "braced spec '.c*:X}' is invalid at ':'"},
    {"negated_ordered_set", "%{!S}", "braced spec '!S}' is invalid at '}'"},
    {"bad_terminator", "%{S?X}", "braced spec 'S?X}' is invalid at '?'"},
    {"atom_after_else", "%{a:x;:y;b:z}",
     "braced spec 'a:x;:y;b:z}' is invalid at ':'"},
    {"body_unterminated", "%{S:X", "braced spec body 'X' is invalid"},
    {"star_body_with_unstarred_atom", "%{S:%*}",
     "braced spec body '%*' is invalid"},
    {"condition_unterminated", "%{S", "braced spec 'S' is unterminated"},
    {"getenv_unset", "%:getenv(ZOR_SURELY_UNSET x)",
     "environment variable 'ZOR_SURELY_UNSET' not defined"},
    {"version_too_few", "%:version-compare(>= 1)",
     "too few arguments to %:version-compare"},
    {"version_too_many", "%:version-compare(>= 1 2 v= x)",
     "too many arguments to %:version-compare"},
    {"version_unknown_operator", "%:version-compare(== 1 v= x)",
     "unknown operator '==' in %:version-compare"},
    {"version_leading_zero", "%:version-compare(>= 1.02 v= x)",
     "invalid version number '1.02'"},
    {"version_trailing_dot", "%:version-compare(>= 1. v= x)",
     "invalid version number '1.'"},
    {"replace_extension_count", "%:replace-extension(a)",
     "too few arguments to %:replace-extension"},
    {"dump_opt_arguments", "%:compare-debug-dump-opt(x)",
     "too many arguments to %:compare-debug-dump-opt"},
    {"self_opt_arguments", "%:compare-debug-self-opt(x)",
     "too many arguments to %:compare-debug-self-opt"},
    {"auxbase_none", "%:compare-debug-auxbase-opt()",
     "too few arguments to %:compare-debug-auxbase-opt"},
    {"auxbase_two", "%:compare-debug-auxbase-opt(a b)",
     "too many arguments to %:compare-debug-auxbase-opt"},
};

std::ostream &operator<<(std::ostream &os, const fatal_case &c) {
  return os << c.name;
}

class FatalTable : public SpecFixture,
                   public testing::WithParamInterface<fatal_case> {};

TEST_P(FatalTable, Message) {
  const fatal_case &c = GetParam();
  // S lets the rows with a body under S get as far as that body, and v=1.5 gives the version rows
  // a switch to compare.
  add_switch("S");
  add_switch("v=1.5");
  EXPECT_FATAL(spec_expand_fresh(c.spec), c.message);
}

INSTANTIATE_TEST_SUITE_P(Spec, FatalTable, testing::ValuesIn(fatal_cases),
                         [](const testing::TestParamInfo<fatal_case> &info) {
                           return std::string(info.param.name);
                         });

TEST_F(SpecFixture, SelfReferenceIsFatalNotAStackOverflow) {
  // Expanding loop meets %(loop) again, one level further in. Nothing in the text ends this, so
  // the nesting limit has to.
  spec_define("loop", "a %(loop)", false);
  EXPECT_FATAL(spec_expand_fresh("%(loop)"),
               "spec 'loop' is nested too deeply");
}

TEST_F(SpecFixture, IncludeOfMissingFileEndsTheDriver) {
  // The driver exits with status 1 and does not return to the caller, so this expansion is run as
  // a death test in a child process.
  EXPECT_EXIT(spec_expand_fresh("%:include(nosuch.spec)"),
              testing::ExitedWithCode(1),
              "error: nosuch.spec: No such file or directory");
  // Without error the noerr form does nothing.
  EXPECT_EQ(words("a%:include_noerr(nosuch.spec)b"),
            (std::vector<std::string>{"ab"}));
}

TEST_F(SpecFixture, SwitchesReplacedInPlaceAreSeen) {
  add_switch("S");
  EXPECT_EQ(words("%{S}%{T}"), (std::vector<std::string>{"-S"}));
  // The vector emptied and filled again to the same count.
  switch_and_input_lists_clear();
  add_switch("T");
  // There is one switch before and after the change, so a lookup that was refreshed only when the
  // count changed would still find S and not T.
  EXPECT_EQ(words("%{S}%{T}"), (std::vector<std::string>{"-T"}));
}

TEST_F(SpecFixture, RunawayExpansionIsFatal) {
  // Every level expands its body once per W switch: 30^5 bodies.
  for (int i = 0; i < 30; i++)
    add_switch("W" + std::to_string(i));
  // 30 to the power of 5 is 24300000 bodies, while the nesting is only five deep. The depth limit
  // would never stop this text, so expansions are also counted.
  EXPECT_FATAL(
      spec_expand_fresh("%{W*:%*%{W*:%*%{W*:%*%{W*:%*%{W*:%*}}}}}"),
      "spec expansion does not end: more than 201500 nested expansions");
}

TEST_F(SpecFixture, RegisteringIsOncePerNameAndList) {
  // In each round a.o asks for both lists and b.o for the failure list alone. Without the check
  // for duplicates the counts would be 3 and 6 instead of 1 and 2.
  for (int i = 0; i < 3; i++) {
    tempfile_register("a.o", true, true);
    tempfile_register("b.o", false, true);
  }
  int always = 0, failure = 0;
  for (temp_file_node *n = tempfile_always_list; n; n = n->next)
    always++;
  for (temp_file_node *n = tempfile_failure_list; n; n = n->next)
    failure++;
  EXPECT_EQ(always, 1);
  EXPECT_EQ(failure, 2);
  tempfile_clear_failure_list();
  // b.o was registered before the list was cleared. The check for duplicates must have forgotten
  // it too, or this call would add nothing.
  tempfile_register("b.o", false, true);
  EXPECT_EQ(std::string(tempfile_failure_list->name), "b.o");
}

TEST_F(SpecFixture, AuxbaseNeedsGkName) {
  // The argument matters in the second compilation; in mode 1 the function returns nothing for it.
  session().request.compare_debug_mode = -1;
  EXPECT_FATAL(spec_expand_fresh("%:compare-debug-auxbase-opt(x.c)"),
               "argument to %:compare-debug-auxbase-opt does not end in .gk");
}

TEST_F(SpecFixture, WrongArgumentCountsAreInternalErrors) {
  // Each text gives its function one argument too few or one too many. These end with status 4 and
  // name the function in the driver's source, unlike the count errors in the table above, which
  // are ordinary fatal messages.
  for (const char *spec :
       {"%:replace-outfile(a)", "%:remove-outfile()", "%:include()",
        "%:include_noerr(a b)", "%:find-file()", "%:find-plugindir(x)"})
    EXPECT_EXIT(spec_expand_fresh(spec), testing::ExitedWithCode(4),
                "internal compiler error: in .*_spec_function, at "
                "driver/spec-functions.cc")
        << spec;
}

} // namespace
