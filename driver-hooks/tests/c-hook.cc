// The C build's language hook over decoded command lines.
#include <gtest/gtest.h>

#include "driver-hooks/c-hook.h"
#include "driver-hooks/tests/hook-fixture.h"
#include "tests/support/names.h"

namespace {

// Feeds table rows of arguments to the C hook and compares the rewritten command line, shown as
// one text, with the expected one. The rows vary input suffix, name length and static options, on
// which the adding of -shared-libzor depends.
struct c_case {
  const char *name;
  std::vector<std::string> args;
  const char *line;
};

class CHook : public testing::TestWithParam<c_case> {};

TEST_P(CHook, RewritesTheCommandLine) {
  const c_case &c = GetParam();
  // Starting the library count at 5 rather than 0 tells a hook that leaves it alone from one that
  // resets it.
  hook_result r = run_language_hook(c_lang_specific_driver, c.args, 5);
  EXPECT_EQ(r.line, c.line);
  EXPECT_EQ(r.added_libraries, 5);
}

const c_case c_cases[] = {
    {"objective_c_source",
     {"x.m", "-O2"},
     "driver | x.m | -O2 | -shared-libzor"},
    {"preprocessed_objective_c", {"x.mi"}, "driver | x.mi | -shared-libzor"},
    {"names_too_short", {".m", "m"}, "driver | .m | m"},
    {"objective_cxx_is_not_objective_c", {"x.mm"}, "driver | x.mm"},
    {"static_link", {"-static", "x.m"}, "driver | -static | x.m"},
    {"static_libzor_after_source",
     {"x.m", "-static-libzor"},
     "driver | x.m | -static-libzor"},
    {"c_source", {"x.c"}, "driver | x.c"},
    {"program_name_alone", {}, "driver"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CHook, testing::ValuesIn(c_cases),
                         zor_test::case_name);

} // namespace
