// The preprocessor build's language hook over decoded command lines.
#include <gtest/gtest.h>

#include "driver-hooks/cpp-hook.h"
#include "driver-hooks/tests/hook-fixture.h"
#include "driver/session.h"
#include "tests/support/names.h"

namespace {

// Runs the preprocessor hook over two tables: rows that must come back as a given rewritten line,
// and rows that must end the process with an error. The successful rows also check that the hook
// sets a flag in the shared session.
struct cpp_case {
  const char *name;
  std::vector<std::string> args;
  const char *line;
};

class CppHook : public testing::TestWithParam<cpp_case> {};

TEST_P(CppHook, RewritesTheCommandLine) {
  const cpp_case &c = GetParam();
  // The session outlives a row, so the flag is cleared first; a 1 left by an earlier row would
  // hide a hook that fails to set it.
  session().request.driver_is_preprocessor = 0;
  EXPECT_EQ(run_language_hook(cpp_lang_specific_driver, c.args).line, c.line);
  EXPECT_EQ(session().request.driver_is_preprocessor, 1);
}

// Each expected line has a single -E right after the program name, even when the arguments already
// hold one.
const cpp_case cpp_cases[] = {
    {"nothing_reads_standard_input", {}, "driver | -E | -"},
    {"second_operand_is_output", {"a.c", "b.i"}, "driver | -E | a.c | -o b.i"},
    {"unknown_suffix_is_c", {"a.txt"}, "driver | -E | -x c | a.txt"},
    {"dot_s_is_assembler_with_cpp",
     {"x.s"},
     "driver | -E | -x assembler-with-cpp | x.s"},
    {"capital_s_kept", {"x.S"}, "driver | -E | x.S"},
    {"sx_kept", {"x.sx"}, "driver | -E | x.sx"},
    {"explicit_language_wins",
     {"-x", "c++", "a.txt"},
     "driver | -E | -x c++ | a.txt"},
    {"already_preprocessing_only", {"-E", "a.c"}, "driver | -E | a.c"},
    {"dash_is_standard_input", {"-E", "-"}, "driver | -E | -"},
    {"dash_is_not_the_first_input",
     {"-", "out.i"},
     "driver | -E | - | -x c | out.i"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CppHook, testing::ValuesIn(cpp_cases),
                         zor_test::case_name);

struct cpp_error_case {
  const char *name;
  std::vector<std::string> args;
  const char *message;
};

class CppHookErrors : public testing::TestWithParam<cpp_error_case> {};

TEST_P(CppHookErrors, AreFatal) {
  const cpp_error_case &c = GetParam();
  // The call runs in a child process, so the hook can exit without ending the test program. The
  // message is a pattern looked for in the child's standard error.
  EXPECT_EXIT(run_language_hook(cpp_lang_specific_driver, c.args),
              testing::ExitedWithCode(1), c.message);
}

const cpp_error_case cpp_error_cases[] = {
    {"compile_only",
     {"-c", "a.c"},
     "'-c' is not a valid option to the preprocessor"},
    {"assembly_only",
     {"-S", "a.c"},
     "'-S' is not a valid option to the preprocessor"},
    {"three_inputs", {"a.c", "b.c", "c.c"}, "too many input files"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CppHookErrors,
                         testing::ValuesIn(cpp_error_cases),
                         zor_test::case_name);

} // namespace
