// Generic default hooks from which target hook records take entries, and a
// small registry of text pointers.
#ifndef ZOR_OPTIONS_HOOKS_H
#define ZOR_OPTIONS_HOOKS_H

#include <cstddef>

struct opt_values;

// Opaque handles standing for the compiler-proper objects some hooks take.
using hook_tree = const void *;
using hook_rtx = const void *;
using hook_mode = int;

// Do nothing.
void hook_void_void();
void hook_void_int(int);
void hook_void_tree(hook_tree);
void hook_void_rtx(hook_rtx);
void hook_void_constcharptr(const char *);
void hook_void_tree_treeptr(hook_tree, hook_tree *);
void hook_void_rtx_int(hook_rtx, int);
void hook_void_bitmap(void *);

// Return false.
bool hook_returns_false(bool report, opt_values *values);
bool hook_bool_void_false();
bool hook_bool_bool_false(bool);
bool hook_bool_int_false(int);
bool hook_bool_tree_false(hook_tree);
bool hook_bool_rtx_false(hook_rtx);
bool hook_bool_mode_false(hook_mode);
bool hook_bool_constcharptr_false(const char *);
bool hook_bool_tree_tree_false(hook_tree, hook_tree);
bool hook_bool_tree_bool_false(hook_tree, bool);
bool hook_bool_rtx_int_false(hook_rtx, int);
bool hook_bool_mode_rtx_false(hook_mode, hook_rtx);
bool hook_bool_mode_const_rtx_false(hook_mode, hook_rtx);
bool hook_bool_int_int_false(int, int);
bool hook_bool_uint_uint_false(unsigned, unsigned);
bool hook_bool_size_false(std::size_t);
bool hook_bool_voidptr_false(const void *);
bool hook_bool_tree_int_false(hook_tree, int);
bool hook_bool_mode_int_false(hook_mode, int);
bool hook_bool_rtx_rtx_false(hook_rtx, hook_rtx);
bool hook_bool_tree_tree_tree_false(hook_tree, hook_tree, hook_tree);
bool hook_bool_int_int_int_false(int, int, int);
bool hook_bool_rtx_int_int_false(hook_rtx, int, int);
bool hook_bool_mode_mode_false(hook_mode, hook_mode);
bool hook_bool_tree_mode_false(hook_tree, hook_mode);
bool hook_bool_mode_uint_false(hook_mode, unsigned);
bool hook_bool_charptr_int_false(const char *, int);
bool hook_bool_tree_rtx_false(hook_tree, hook_rtx);
bool hook_bool_rtx_mode_false(hook_rtx, hook_mode);
bool hook_bool_voidptr_int_false(const void *, int);
bool hook_bool_long_false(long);
bool hook_bool_ulong_false(unsigned long);
bool hook_bool_rtx_rtx_int_false(hook_rtx, hook_rtx, int);
bool hook_bool_tree_tree_int_false(hook_tree, hook_tree, int);

// Return true.
bool hook_bool_void_true();
bool hook_bool_bool_true(bool);
bool hook_bool_int_true(int);
bool hook_bool_tree_true(hook_tree);
bool hook_bool_rtx_true(hook_rtx);
bool hook_bool_mode_true(hook_mode);
bool hook_bool_constcharptr_true(const char *);
bool hook_bool_tree_tree_true(hook_tree, hook_tree);
bool hook_bool_tree_bool_true(hook_tree, bool);
bool hook_bool_rtx_int_true(hook_rtx, int);
bool hook_bool_mode_rtx_true(hook_mode, hook_rtx);
bool hook_bool_int_int_true(int, int);
bool hook_bool_voidptr_true(const void *);
bool hook_bool_tree_int_true(hook_tree, int);
bool hook_bool_mode_mode_true(hook_mode, hook_mode);
bool hook_bool_rtx_rtx_true(hook_rtx, hook_rtx);

// Return 2.
int hook_unwind_info_dwarf2(opt_values *values);
int hook_int_void_2();

// Return an argument, or a test of one.
int hook_int_int_identity(int first);
int hook_int_rtx_mode_int_third(hook_rtx, hook_mode, int third);
bool hook_bool_rtx_mode_int_third_zero(hook_rtx, hook_mode, int third);

// Must never be called: an internal error.
[[noreturn]] int hook_int_rtx_unreachable(hook_rtx);

// The text-pointer registry: texts are told apart by address, not content.
void string_registry_add(const char *text);
// Index of `text` searching from the last entry, or -1.
int string_registry_find(const char *text);
// Removes an entry by moving the last one into its slot.
void string_registry_remove(int index);
void string_registry_ignore(const char *text);

#endif
