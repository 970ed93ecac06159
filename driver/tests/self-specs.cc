// Self specs and the configured option defaults: words fed back through
// option decoding as switches, and removals made permanent.
#include "driver/self-specs.h"

#include "driver/tests/spec-fixture.h"

namespace {

// The tests put switches into the session's list, let self specs add or remove some, and compare
// what is left with the expected words. The helpers share the fixture's session: command_line
// fills the list, builtin changes it and live reads it back. builtin has to follow command_line,
// because the conditions in the self specs look at the switches already present. A test with a
// second command line calls driver_state_reset first, so that the new list starts empty.
class SelfSpecs : public SpecFixture {
protected:
  // The live switches as "-text arg..." words, in order.
  std::vector<std::string> live() {
    std::vector<std::string> out;
    for (int i = 0; i < session().work.switch_count; i++) {
      // A removed switch stays in the array with one of these flags set, so the loop steps over it
      // instead of stopping.
      if (session().work.switches[i].flags &
          (SWITCH_IGNORE | SWITCH_IGNORE_PERMANENTLY))
        continue;
      std::string w = std::string("-") + session().work.switches[i].text;
      // args may be null; otherwise a null pointer ends it. The switch -o with x.o becomes the one
      // word "-o x.o".
      for (const char *const *a = session().work.switches[i].args; a && *a; a++)
        w += std::string(" ") + *a;
      out.push_back(w);
    }
    return out;
  }

  void builtin() {
    spec_list_init_builtin();
    spec_apply_builtin_self_specs();
  }
};

TEST_F(SelfSpecs, ConfiguredCpuDefaultOnlyWithout32BitOrCpu) {
  command_line({"-O2"});
  builtin();
  // Neither -m32 nor -mcpu= is present, so the configured cpu is added, behind the user's own
  // switch.
  EXPECT_EQ(live(), (std::vector<std::string>{"-O2", "-mcpu=power4"}));
}

TEST_F(SelfSpecs, ConfiguredDefaultYieldsTo32BitAndExplicitCpu) {
  command_line({"-m32"});
  builtin();
  EXPECT_EQ(live(), (std::vector<std::string>{"-m32"}));
  driver_state_reset();
  command_line({"-mcpu=power7"});
  builtin();
  EXPECT_EQ(live(), (std::vector<std::string>{"-mcpu=power7"}));
}

TEST_F(SelfSpecs, OnlyTheCpu64RowHasAValue) {
  // The list is empty here, so the single word that results shows that the other rows add nothing.
  for (const configured_default_row &row : configured_default_specs)
    spec_apply_configured_default(row.name, row.spec);
  EXPECT_EQ(live(), (std::vector<std::string>{"-mcpu=power4"}));
}

TEST_F(SelfSpecs, ThreadsForOpenMPAndTransactions) {
  command_line({"-fopenmp", "-mcpu=power7"});
  builtin();
  EXPECT_EQ(live(),
            (std::vector<std::string>{"-fopenmp", "-mcpu=power7", "-pthread"}));
  driver_state_reset();
  command_line({"-fzeb-tm", "-m32"});
  builtin();
  // -m32 keeps the cpu default away, which leaves -pthread as the one added word.
  EXPECT_EQ(live(), (std::vector<std::string>{"-fzeb-tm", "-m32", "-pthread"}));
}

TEST_F(SelfSpecs, FinalInsnsDumpBesideTheOutput) {
  command_line({"-fdump-final-insns", "-m32"});
  builtin();
  // The bare switch is removed and its =. form appended, which is why -m32 now comes first.
  EXPECT_EQ(live(), (std::vector<std::string>{"-m32", "-fdump-final-insns=."}));
  // Gone for good: a later condition copies nothing.
  EXPECT_EQ(words("%{fdump-final-insns}"), (std::vector<std::string>{}));
}

TEST_F(SelfSpecs, NoFpuRemovesFloatOptions) {
  command_line({"-mfpu=none", "-msingle-float", "-mdouble-float", "-m32"});
  builtin();
  EXPECT_EQ(live(), (std::vector<std::string>{"-m32"}));
}

TEST_F(SelfSpecs, OutputAndCompareDebugSavedDirectly) {
  spec_apply_self("-o x.o -fcompare-debug-second -fcompare-debug=-gtoggle");
  // Four words give three switches, because -o takes x.o as its argument.
  EXPECT_EQ(live(),
            (std::vector<std::string>{"-o x.o", "-fcompare-debug-second",
                                      "-fcompare-debug=-gtoggle"}));
  for (int i = 0; i < session().work.switch_count; i++) {
    EXPECT_TRUE(session().work.switches[i].known);
    EXPECT_FALSE(session().work.switches[i].validated);
  }
  // The slot after the last switch marks the end.
  EXPECT_EQ(session().work.switches[session().work.switch_count].text, nullptr);
}

TEST_F(SelfSpecs, DefaultsSpecFileAddsSwitches) {
  std::string lib = make_dir("lib") + "/";
  write_file("lib/defaults.spec", "*default_spec:\n-mregnames\n\n");
  // The directory must be among the prefixes before builtin runs, or defaults.spec is not found.
  prefix_list_add(&session().search.startfile_prefixes, lib.c_str(), nullptr, 1,
                  0, 0);
  command_line({"-m32"});
  builtin();
  EXPECT_EQ(live(), (std::vector<std::string>{"-m32", "-mregnames"}));
}

TEST_F(SelfSpecs, NamedSelfSpecAfterSpecFiles) {
  spec_list_init_builtin();
  spec_define("self_spec", "%{m32:-mregnames}", true);
  command_line({"-m32"});
  spec_apply_named_self_specs();
  EXPECT_EQ(live(), (std::vector<std::string>{"-m32", "-mregnames"}));
}

TEST_F(SelfSpecs, ExportedOrderFollowsTheSelfSpecs) {
  command_line({"-O2", "-fopenmp"});
  builtin();
  EXPECT_EQ(spec_run("cc"), 0);
  // The export follows the list: the user's two switches, then the cpu default, then the -pthread
  // that -fopenmp brought in.
  EXPECT_EQ(recorder.assignments().back(),
            "BROVIK_ZOR_OPTIONS='-O2' '-fopenmp' '-mcpu=power4' '-pthread'");
}

TEST_F(SelfSpecs, WordsThatAreNoOptionsAreFatal) {
  EXPECT_FATAL(spec_apply_self("foo"), "switch 'foo' does not start with '-'");
  EXPECT_FATAL(spec_apply_self("-O2 -"), "spec-generated switch is just '-'");
}

} // namespace
