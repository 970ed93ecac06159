// Shared by the demangler tests: a demangled text as a string, "<fail>"
// when the demangler gives none, and the row type of the case tables.
#ifndef ZOR_SUPPORT_TESTS_DEMANGLE_TEST_UTIL_H
#define ZOR_SUPPORT_TESTS_DEMANGLE_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/demangle.h"

inline std::string demangled(const char *mangled, int options) {
  char *text = dmg_demangle(mangled, options);
  if (!text) return "<fail>";
  std::string s = text;
  std::free(text);
  return s;
}

struct demangle_case {
  const char *mangled;
  int options;
  const char *expected;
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
