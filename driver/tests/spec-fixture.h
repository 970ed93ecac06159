// Interpreter tests: the driver fixture with a recording executor in place of
// real execution, and helpers that set up switches and inputs and expand a spec
// into its words.
#ifndef ZOR_DRIVER_TESTS_SPEC_FIXTURE_H
#define ZOR_DRIVER_TESTS_SPEC_FIXTURE_H

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "driver/execute-seam.h"
#include "driver/session.h"
#include "driver/spec-expand.h"
#include "driver/tests/driver-fixture.h"

class SpecFixture : public DriverFixture {
protected:
  spec_recording_executor recorder;

  void SetUp() override {
    DriverFixture::SetUp();
    spec_executor_current = &recorder;
  }

  void TearDown() override {
    DriverFixture::TearDown();
    spec_executor_current = nullptr;
  }

  // Saves the switch "-TEXT" with its separate arguments (known).
  void add_switch(const std::string &text, std::vector<std::string> args = {},
                  bool known = true) {
    const char *t = keep("-" + text);
    std::vector<const char *> a;
    for (const std::string &s : args)
      a.push_back(keep(s));
    switch_list_append(t, a.size(), a.data(), false, known);
  }

  // Adds the input NAME (LANGUAGE or none) and makes it current with the
  // compilers row chosen for it.
  void add_input(const std::string &name, const char *language = nullptr) {
    input_list_append(keep(name), language);
    outfiles_reset(session().work.input_count);
  }
  void make_current(int i) {
    if (!session().work.compilers)
      compilers_init();
    session().work.input_index = i;
    input_set_current(session().work.inputs[i].name);
    session().work.inputs[i].row =
        compiler_for_input(session().work.inputs[i].name,
                           std::strlen(session().work.inputs[i].name),
                           session().work.inputs[i].language);
    session().work.current_compiler_row = session().work.inputs[i].row;
  }

  // Decodes WORDS as the driver's command line and applies every option
  // through the driver's handlers (the self-spec handler set); inputs go to
  // the input list.  Returns the option indices in order.  The words stay
  // alive until the test ends (switches point into them).
  std::vector<std::size_t> command_line(const std::vector<std::string> &words) {
    typed_.push_back({"zor"});
    std::vector<std::string> &typed = typed_.back();
    typed.insert(typed.end(), words.begin(), words.end());
    std::vector<const char *> argv;
    for (const std::string &a : typed)
      argv.push_back(a.c_str());
    opt_decoded *decoded = nullptr;
    unsigned count = 0;
    opt_decode_argv(argv.size(), argv.data(), OPT_CLASS_DRIVER, &decoded,
                    &count);
    std::vector<std::size_t> indices;
    for (unsigned i = 1; i < count; i++) {
      indices.push_back(decoded[i].index);
      if (decoded[i].index == OPT_SPECIAL_INPUT_FILE)
        input_list_append(decoded[i].arg, nullptr);
      else
        read_cmdline_option(&opt_global_values, &opt_global_explicit,
                            &decoded[i], 0, OPT_CLASS_DRIVER,
                            session().request.self_spec_handlers, diag_global);
    }
    std::free(decoded);
    return indices;
  }

  // The words a fresh expansion of SPEC leaves in the buffer.
  std::vector<std::string> words(const std::string &spec, int expect = 0) {
    EXPECT_EQ(spec_expand_fresh(spec.c_str()), expect) << spec;
    std::vector<std::string> out;
    for (const char *a : session().interp.spec_args)
      out.push_back(a ? a : "(null)");
    return out;
  }

  // The commands recorded so far, each as its list of arguments.
  std::vector<std::vector<std::string>> commands() const {
    std::vector<std::vector<std::string>> out;
    for (const auto &e : recorder.events)
      if (!e.is_env)
        out.push_back(e.words);
    return out;
  }

  const char *keep(const std::string &s) {
    return spec_keep_text(s.data(), s.size());
  }

private:
  std::vector<std::vector<std::string>> typed_;
};

// A regular expression that matches TEXT literally (for death tests).
inline std::string literal_regex(const std::string &text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Death-test expectation: the fatal error MESSAGE and status 1.
#define EXPECT_FATAL(statement, message)                                       \
  EXPECT_EXIT(statement, testing::ExitedWithCode(1),                           \
              literal_regex(std::string("fatal error: ") + (message)))

#endif
