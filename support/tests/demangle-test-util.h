// Shared by the demangler tests: a demangled text as a string, "<fail>"
// when the demangler gives none, and the row type of the case tables.
#ifndef ZOR_SUPPORT_TESTS_DEMANGLE_TEST_UTIL_H
#define ZOR_SUPPORT_TESTS_DEMANGLE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/demangle.h"
#include "tests/support/names.h"

inline std::string demangled(const char *mangled, int options) {
  char *text = dmg_demangle(mangled, options);
  if (!text)
    return "<fail>";
  std::string s = text;
  std::free(text);
  return s;
}

struct demangle_case {
  const char *mangled;
  int options;
  const char *expected;
};

// A case's test name: the mangled name and the option bits in hex.
struct demangle_case_name {
  std::string
  operator()(const testing::TestParamInfo<demangle_case> &info) const {
    char bits[16];
    std::snprintf(bits, sizeof bits, "%x",
                  static_cast<unsigned>(info.param.options));
    return zor_test::test_name(info.param.mangled) + "_options_" + bits;
  }
};

// A table of cases, each demangled and compared.
class DemangleTable : public testing::TestWithParam<demangle_case> {
protected:
  void check() {
    const demangle_case &c = GetParam();
    EXPECT_EQ(demangled(c.mangled, c.options), c.expected) << c.mangled;
  }
};

#endif
