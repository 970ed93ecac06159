// The C++ build's language hook over decoded command lines.
#include <gtest/gtest.h>

#include "driver-hooks/cxx-hook.h"
#include "driver-hooks/tests/hook-fixture.h"
#include "tests/support/names.h"

namespace {

// Runs the C++ hook over a table of command lines and checks both of its results, the rewritten
// line and the number of libraries it added. The rows cover forced languages, the place of the
// runtime among other libraries, static variants and command lines that need no runtime. A
// separate test covers the pre-link hook.
struct cxx_case {
  const char *name;
  std::vector<std::string> args;
  const char *line;
  // Counts libraries the hook adds by itself: 2 for runtime and math, 1 when the user's own -lm is
  // only moved, 0 when no runtime is wanted. The static runtime's extra -Wl, records do not count.
  int added;
};

class CxxHook : public testing::TestWithParam<cxx_case> {};

TEST_P(CxxHook, RewritesTheCommandLine) {
  const cxx_case &c = GetParam();
  hook_result r = run_language_hook(lang_specific_driver, c.args);
  EXPECT_EQ(r.line, c.line);
  EXPECT_EQ(r.added_libraries, c.added);
}

// Rows that link no runtime still expect -shared-libzor, because the hook leaves it out only for
// -static and -static-libzor.
const cxx_case cxx_cases[] = {
    {"cc_source",
     {"x.cc"},
     "driver | x.cc | -l vyr++ | -l m | -shared-libzor",
     2},
    {"c_source_compiled_as_cxx",
     {"x.c"},
     "driver | -x c++ | x.c | -x none | -l vyr++ | -l m | -shared-libzor",
     2},
    {"preprocessed_and_header",
     {"x.i", "y.h"},
     "driver | -x c++-cpp-output | x.i | -x none | -x c++-header | y.h | "
     "-x none | -l vyr++ | -l m | -shared-libzor",
     2},
    {"compile_only_links_nothing",
     {"-c", "x.cc"},
     "driver | -c | x.cc | -shared-libzor",
     0},
    {"explicit_c_language",
     {"-x", "c", "x.cc"},
     "driver | -x c | x.cc | -shared-libzor",
     0},
    {"libm_and_libc_move_after_runtime",
     {"-lm", "-lc", "x.cc"},
     "driver | x.cc | -l vyr++ | -l m | -l c | -shared-libzor",
     1},
    {"static_runtime",
     {"-static-libvyr++", "x.cc"},
     "driver | x.cc | -Wl,-Bstatic | -l vyr++ | -Wl,-Bdynamic | -l m | "
     "-shared-libzor",
     2},
    {"static_runtime_under_static",
     {"-static", "-static-libvyr++", "x.cc"},
     "driver | -static | x.cc | -l vyr++ | -l m",
     2},
    {"header_alone",
     {"foo.h"},
     "driver | -x c++-header | foo.h | -x none | -shared-libzor",
     0},
    {"program_name_alone", {}, "driver | -shared-libzor", 0},
    {"static_libzor",
     {"-static-libzor", "x.o"},
     "driver | -static-libzor | x.o | -l vyr++ | -l m",
     2},
    {"one_character_input", {"-"}, "driver | - | -shared-libzor", 0},
    {"linker_option_needs_runtime",
     {"-Wl,-z"},
     "driver | -Wl,-z | -l vyr++ | -l m | -shared-libzor",
     2},
    {"cxx_language_option",
     {"-x", "c++", "-"},
     "driver | -x c++ | - | -l vyr++ | -l m | -shared-libzor",
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, CxxHook, testing::ValuesIn(cxx_cases),
                         zor_test::case_name);

TEST(CxxHookUnit, PreLinkHookSucceeds) { EXPECT_EQ(lang_before_link(), 0); }

} // namespace
