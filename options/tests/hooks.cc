// The default hooks the target record uses, the unreachable hook, and the
// text-pointer registry.
#include "options/hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Hooks, RecordEntries) {
  EXPECT_FALSE(hook_returns_false(true, nullptr));
  EXPECT_EQ(hook_unwind_info_dwarf2(nullptr), 2);
  EXPECT_EQ(hook_int_int_identity(-7), -7);
  EXPECT_EQ(hook_int_rtx_mode_int_third(nullptr, 0, 9), 9);
  EXPECT_TRUE(hook_bool_rtx_mode_int_third_zero(nullptr, 5, 0));
  EXPECT_FALSE(hook_bool_rtx_mode_int_third_zero(nullptr, 0, 5));
}

TEST(HooksDeath, UnreachableHookIsAnInternalError) {
  EXPECT_EXIT(hook_int_rtx_unreachable(nullptr), testing::ExitedWithCode(4),
              "in hook_int_rtx_unreachable, at options/hooks.cc");
}

// The registry is process-wide; each case runs in a child so that it
// starts empty.
TEST(StringRegistry, FindsByAddressNotContent) {
  EXPECT_EXIT(
      {
        static const char first[] = "name";
        static std::string twin = "name";
        bool ok = string_registry_find(first) == -1;
        string_registry_add(first);
        ok = ok && string_registry_find(first) == 0;
        ok = ok && string_registry_find(twin.c_str()) == -1;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Adds a, b, a, c; checks the search order and the removal rule.
bool registry_order_holds() {
  static const char a[] = "a";
  static const char b[] = "b";
  static const char c[] = "c";
  for (const char *t : {a, b, a, c})
    string_registry_add(t);
  bool ok = string_registry_find(a) == 2;
  string_registry_remove(0); // c moves into slot 0
  ok = ok && string_registry_find(c) == 0 && string_registry_find(b) == 1 &&
       string_registry_find(a) == 2;
  string_registry_remove(2);
  ok = ok && string_registry_find(a) == -1;
  string_registry_ignore(a);
  return ok;
}

TEST(StringRegistry, FindSearchesFromTheLastAndRemoveMovesTheLast) {
  EXPECT_EXIT(std::exit(registry_order_holds() ? 0 : 1),
              testing::ExitedWithCode(0), "");
}

TEST(StringRegistryDeath, RemovingPastTheEndIsAnInternalError) {
  EXPECT_EXIT(
      {
        string_registry_add("x");
        string_registry_remove(1);
      },
      testing::ExitedWithCode(4),
      "in string_registry_remove, at options/hooks.cc");
}

} // namespace
