// Generic default hooks, each of one statement.
#include "options/hooks.h"

#include "support/assert.h"
#include "support/vec.h"

// Supplies stock callbacks for hook records: they ignore their arguments and do nothing or give a
// fixed answer, pass one argument through, test it, or mark a call that must not happen. These
// callbacks keep no state, so one function can fill many entries. The rest is a list of text
// pointers shared by the registry functions: adding appends, finding compares addresses from the
// end, and removing fills the hole with the last entry. An index from a find therefore holds only
// until the next removal.
void hook_void_void() {}
void hook_void_int(int) {}
void hook_void_tree(hook_tree) {}
void hook_void_rtx(hook_rtx) {}
void hook_void_constcharptr(const char *) {}
void hook_void_tree_treeptr(hook_tree, hook_tree *) {}
void hook_void_rtx_int(hook_rtx, int) {}
void hook_void_bitmap(void *) {}

bool hook_returns_false(bool, opt_values *) { return false; }
bool hook_bool_void_false() { return false; }
bool hook_bool_bool_false(bool) { return false; }
bool hook_bool_int_false(int) { return false; }
bool hook_bool_tree_false(hook_tree) { return false; }
bool hook_bool_rtx_false(hook_rtx) { return false; }
bool hook_bool_mode_false(hook_mode) { return false; }
bool hook_bool_constcharptr_false(const char *) { return false; }
bool hook_bool_tree_tree_false(hook_tree, hook_tree) { return false; }
bool hook_bool_tree_bool_false(hook_tree, bool) { return false; }
bool hook_bool_rtx_int_false(hook_rtx, int) { return false; }
bool hook_bool_mode_rtx_false(hook_mode, hook_rtx) { return false; }
bool hook_bool_mode_const_rtx_false(hook_mode, hook_rtx) { return false; }
bool hook_bool_int_int_false(int, int) { return false; }
bool hook_bool_uint_uint_false(unsigned, unsigned) { return false; }
bool hook_bool_size_false(std::size_t) { return false; }
bool hook_bool_voidptr_false(const void *) { return false; }
bool hook_bool_tree_int_false(hook_tree, int) { return false; }
bool hook_bool_mode_int_false(hook_mode, int) { return false; }
bool hook_bool_rtx_rtx_false(hook_rtx, hook_rtx) { return false; }
bool hook_bool_tree_tree_tree_false(hook_tree, hook_tree, hook_tree) {
  return false;
}
bool hook_bool_int_int_int_false(int, int, int) { return false; }
bool hook_bool_rtx_int_int_false(hook_rtx, int, int) { return false; }
bool hook_bool_mode_mode_false(hook_mode, hook_mode) { return false; }
bool hook_bool_tree_mode_false(hook_tree, hook_mode) { return false; }
bool hook_bool_mode_uint_false(hook_mode, unsigned) { return false; }
bool hook_bool_charptr_int_false(const char *, int) { return false; }
bool hook_bool_tree_rtx_false(hook_tree, hook_rtx) { return false; }
bool hook_bool_rtx_mode_false(hook_rtx, hook_mode) { return false; }
bool hook_bool_voidptr_int_false(const void *, int) { return false; }
bool hook_bool_long_false(long) { return false; }
bool hook_bool_ulong_false(unsigned long) { return false; }
bool hook_bool_rtx_rtx_int_false(hook_rtx, hook_rtx, int) { return false; }
bool hook_bool_tree_tree_int_false(hook_tree, hook_tree, int) { return false; }

bool hook_bool_void_true() { return true; }
bool hook_bool_bool_true(bool) { return true; }
bool hook_bool_int_true(int) { return true; }
bool hook_bool_tree_true(hook_tree) { return true; }
bool hook_bool_rtx_true(hook_rtx) { return true; }
bool hook_bool_mode_true(hook_mode) { return true; }
bool hook_bool_constcharptr_true(const char *) { return true; }
bool hook_bool_tree_tree_true(hook_tree, hook_tree) { return true; }
bool hook_bool_tree_bool_true(hook_tree, bool) { return true; }
bool hook_bool_rtx_int_true(hook_rtx, int) { return true; }
bool hook_bool_mode_rtx_true(hook_mode, hook_rtx) { return true; }
bool hook_bool_int_int_true(int, int) { return true; }
bool hook_bool_voidptr_true(const void *) { return true; }
bool hook_bool_tree_int_true(hook_tree, int) { return true; }
bool hook_bool_mode_mode_true(hook_mode, hook_mode) { return true; }
bool hook_bool_rtx_rtx_true(hook_rtx, hook_rtx) { return true; }

int hook_unwind_info_dwarf2(opt_values *) { return 2; }
int hook_int_void_2() { return 2; }

int hook_int_int_identity(int first) { return first; }
int hook_int_rtx_mode_int_third(hook_rtx, hook_mode, int third) {
  return third;
}
// The test is on the last argument alone: 0 gives true, while 5 or -1 gives false.
bool hook_bool_rtx_mode_int_third_zero(hook_rtx, hook_mode, int third) {
  return third == 0;
}

// The int result only fits the hook's signature; no value is ever returned, which matches the
// [[noreturn]] in the header.
int hook_int_rtx_unreachable(hook_rtx) { zor_unreachable(); }

namespace {
// Made on the first addition and never freed.
vec<const char *> *string_registry;
} // namespace

// Keeps the pointer and not the characters. Adding the same address twice makes two entries, and
// each needs its own removal.
void string_registry_add(const char *text) {
  // Created on first use, so the other registry functions must cope with a null registry.
  if (!string_registry)
    string_registry = new vec<const char *>;
  string_registry->push(text);
}

int string_registry_find(const char *text) {
  if (!string_registry)
    return -1;
  // The test runs before the decrement, so a size of 3 visits 2, 1, 0 and an empty list visits
  // nothing. For an address held twice, the higher index is returned.
  for (std::uint32_t i = string_registry->size(); i-- > 0;)
    if ((*string_registry)[i] == text)
      return static_cast<int>(i);
  // Equal text at another address also ends here.
  return -1;
}

void string_registry_remove(int index) {
  // The null test comes first because the size is read through the pointer. A -1 from a failed
  // find must not be passed on to this function.
  zor_assert(string_registry && index >= 0 &&
             static_cast<std::uint32_t>(index) < string_registry->size());
  (*string_registry)[index] = string_registry->back();
  // Drops the now duplicated last entry. Removing index 0 of a, b, c leaves c, b, so the order
  // changes and c is now at 0. Removing the last index just copies that entry onto itself first.
  string_registry->pop();
}

void string_registry_ignore(const char *) {}
