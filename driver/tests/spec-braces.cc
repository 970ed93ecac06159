// Switch validation: which switches a spec text accepts, and the whole pass
// over the built-in specs, compilers rows and link command.
#include "driver/spec-braces.h"

#include <algorithm>

#include "driver/tests/spec-fixture.h"

namespace {

struct validate_case {
  const char *name;
  const char *spec;
  bool user;
  std::vector<std::string> validated; // of the switches a b c cd D fpic x y
};

std::ostream &operator<<(std::ostream &os, const validate_case &c) {
  return os << c.name;
}

const validate_case validate_cases[] = {
    {"plain", "%{a} %{b:x}", false, {"a", "b"}},
    {"negation_and_blanks", "%{ ! a : x }", false, {"a"}},
    {"exact_unless_starred", "%{c}", false, {"c"}},
    {"starred_prefix", "%{c*}", false, {"c", "cd"}},
    {"alternatives_and_ordered_sets",
     "%{a|b:y} %{c&x}",
     false,
     {"a", "b", "c", "x"}},
    {"suffix_atom_marks_nothing_after_it", "%{.c|a:x}", false, {}},
    {"language_atom_likewise", "%{,c|a:x}", false, {}},
    {"nested_body_is_a_new_condition", "%{.c:%{a}}", false, {"a"}},
    {"nway_alternatives", "%{a:x;b:y;:z}", false, {"a", "b"}},
    {"nested_in_bodies", "%{a:%{b:%W{c}} %<D}", false, {"D", "a", "b", "c"}},
    {"removal", "%<cd %<f*", false, {"cd", "fpic"}},
    {"condition_after_removal", "%<cd %{b}", false, {"b", "cd"}},
    {"removal_inside_body", "%{a:%<cd} %{b}", false, {"a", "b", "cd"}},
    {"output_condition", "%W{b*}", false, {"b"}},
    {"unknown_needs_user_spec", "%{x} %{y}", false, {"x"}},
    {"user_spec_accepts_unknown", "%{x} %{y}", true, {"x", "y"}},
    {"percent_percent_is_no_condition", "%%{a}", false, {"a"}},
    {"truncated_texts_stop", "%{a:%{b", false, {"a", "b"}},
    {"truncated_after_bar", "%{a|", false, {"a"}},
};

class ValidateTable : public SpecFixture,
                      public testing::WithParamInterface<validate_case> {};

TEST_P(ValidateTable, MarksNamedSwitches) {
  const validate_case &c = GetParam();
  for (const char *t : {"a", "b", "c", "cd", "D", "fpic", "x"})
    add_switch(t);
  add_switch("y", {}, false);
  switch_mark_from_text(c.spec, c.user);
  std::vector<std::string> got;
  for (int i = 0; i < session().work.switch_count; i++)
    if (session().work.switches[i].validated)
      got.push_back(session().work.switches[i].text);
  std::sort(got.begin(), got.end());
  std::vector<std::string> want = c.validated;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Spec, ValidateTable, testing::ValuesIn(validate_cases),
                         [](const testing::TestParamInfo<validate_case> &info) {
                           return std::string(info.param.name);
                         });

// Conditions nested a million deep, as a spec file may hold them.  The
// validation walk reaches the innermost condition and comes back out to
// the condition after the nest; expansion stops at its nesting limit with a
// message.  Neither may overflow the stack.
struct deep_case {
  const char *name;
  const char *level_open; // one level, closed by "}"
  std::vector<std::string> validated;
  bool expands; // whether every level's body is expanded
};

std::ostream &operator<<(std::ostream &os, const deep_case &c) {
  return os << c.name;
}

const deep_case deep_cases[] = {
    {"negated", "%{!a:", {"a", "b", "x"}, true},
    {"output_condition", "%W{!a:", {"a", "b", "x"}, true},
    {"alternatives", "%{a|!D:", {"D", "a", "b", "x"}, true},
    {"nway_choice", "%{a:x;!D:", {"D", "a", "b", "x"}, true},
    {"removal_then_condition", "%{!cd:%<cd ", {"b", "cd", "x"}, true},
    {"suffix", "%{.c:", {"b", "x"}, false},
    {"unmatched", "%{a:", {"a", "b", "x"}, false},
};

constexpr int kDeep = 1000000;

std::string deep_text(const deep_case &c) {
  std::string text;
  for (int i = 0; i < kDeep; i++)
    text += c.level_open;
  text += "%{x}";
  text.append(kDeep, '}');
  return text + " %{b}";
}

class DeepSpec : public SpecFixture,
                 public testing::WithParamInterface<deep_case> {};

TEST_P(DeepSpec, ValidationWalksEveryLevel) {
  for (const char *t : {"a", "b", "c", "cd", "D", "fpic", "x"})
    add_switch(t);
  std::string text = deep_text(GetParam());
  switch_mark_from_text(text.c_str(), false);
  std::vector<std::string> got;
  for (int i = 0; i < session().work.switch_count; i++)
    if (session().work.switches[i].validated)
      got.push_back(session().work.switches[i].text);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, GetParam().validated);
}

TEST_P(DeepSpec, ExpansionStopsAtTheNestingLimit) {
  std::string text = deep_text(GetParam());
  if (GetParam().expands) {
    // The message shows the beginning of the text, not megabytes of it.
    EXPECT_EXIT(spec_expand_fresh(text.c_str()), testing::ExitedWithCode(1),
                "^zor: fatal error: spec '[^\n]{1,63}' is nested too "
                "deeply\ncompilation terminated\\.\n$");
  } else {
    EXPECT_EQ(spec_expand_fresh(text.c_str()), 0);
  }
}

// Spec-function arguments are expanded one level further in: a million
// nested calls stop at the same limit.
TEST_F(SpecFixture, DeepSpecFunctionArgumentsStopAtTheNestingLimit) {
  std::string text;
  for (int i = 0; i < kDeep; i++)
    text += "%:getenv(";
  text += "HOME";
  text.append(kDeep, ')');
  EXPECT_FATAL(
      spec_expand_fresh(text.c_str()),
      "spec '%:getenv(%:getenv(%:getenv(%:getenv(%:getenv(%:getenv(%:gete...' "
      "is nested too deeply");
}

INSTANTIATE_TEST_SUITE_P(Spec, DeepSpec, testing::ValuesIn(deep_cases),
                         [](const testing::TestParamInfo<deep_case> &info) {
                           return std::string(info.param.name);
                         });

// The command line goes through option decoding and the driver's handlers,
// as command-line processing hands it over, then through the built-in specs.
class ValidationPass : public SpecFixture {
protected:
  std::string unrecognized(std::vector<std::string> words,
                           const char *extra = nullptr, bool user = false) {
    spec_list_init_builtin();
    if (extra)
      spec_define("my_spec", extra, user);
    testing::internal::CaptureStderr();
    command_line(words);
    compilers_init();
    spec_validate_switches();
    switch_report_unvalidated();
    return testing::internal::GetCapturedStderr();
  }
};

TEST_F(ValidationPass, OptionsTheSpecsNameAreAccepted) {
  EXPECT_EQ(unrecognized({"-O2",          "-Wall",     "-Wno-shadow", "-fpic",
                          "-mcpu=power7", "-m32",      "-DX=1",       "-UY",
                          "-Iinc",        "-std=c99",  "-g",          "-MD",
                          "-MF",          "dep",       "-o",          "out",
                          "-c",           "-S",        "-pedantic",   "-static",
                          "-shared",      "-nostdlib", "-fopenmp",    "-pie",
                          "-Xlinker",     "-z",        "-pipe"}),
            "");
}

TEST_F(ValidationPass, OptionsNoSpecNamesAreReported) {
  EXPECT_EQ(
      unrecognized({"-O2", "-fno-such-thing", "-mno-such-thing", "-Wall"}),
      "zor: error: unrecognized command line option '-fno-such-thing'\n"
      "zor: error: unrecognized command line option '-mno-such-thing'\n");
}

TEST_F(ValidationPass, UserSpecFileAcceptsUnknownOption) {
  EXPECT_EQ(unrecognized({"-fmy-flag"}, "%{fmy-flag:-DMY}", true), "");
}

TEST_F(ValidationPass, BuiltinSpecDoesNotAcceptUnknownOption) {
  EXPECT_EQ(unrecognized({"-fmy-flag"}, "%{fmy-flag:-DMY}", false),
            "zor: error: unrecognized command line option '-fmy-flag'\n");
}

} // namespace
