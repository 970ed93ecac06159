// What every part of the stack-trace library shares: the caller's callback
// types, the state record (the installed lookup functions, the module and
// symbol-table lists, the allocator's free list and lock), and opening and
// closing a file with failures reported through the error callback.  The
// allocator (stacktrace/mem.h), the ELF and DWARF readers and the entry
// points (stacktrace/state.h) all build on this header, so that the readers
// the entry points call need nothing of those entry points.
#ifndef ZOR_STACKTRACE_COMMON_H
#define ZOR_STACKTRACE_COMMON_H

#include <cstdint>

struct stackwalk_state;
struct stackwalk_dwarf_module;
struct stackwalk_symbol_table;

// One reported location.  A non-zero result stops the walk and becomes its
// result.  file and function may be null; line 0 means unknown.
using stackwalk_frame_cb = int (*)(void *data, std::uintptr_t pc,
                                   const char *file, int line,
                                   const char *function);
// errnum -1: the information is simply not available; 0: message is the
// whole report; above 0: the errno of the operation or file named by message.
using stackwalk_error_cb = void (*)(void *data, const char *message,
                                    int errnum);
// The result of a symbol lookup; name null (and address 0) when none.
using stackwalk_symbol_cb = void (*)(void *data, std::uintptr_t pc,
                                     const char *name, std::uintptr_t address);

// The lookup installed by the lazy initialisation: DWARF or "no debug info".
using stackwalk_lookup_fn = int (*)(stackwalk_state *state, std::uintptr_t pc,
                                    stackwalk_frame_cb frame_cb,
                                    stackwalk_error_cb error_cb, void *data);
using stackwalk_symbol_fn = void (*)(stackwalk_state *state, std::uintptr_t pc,
                                     stackwalk_symbol_cb symbol_cb,
                                     stackwalk_error_cb error_cb, void *data);

struct stackwalk_state {
  const char *executable_name;  // as passed at creation, or null
  int threaded;                 // may be used from several threads at once
  void *lock;                   // unused
  stackwalk_lookup_fn lines_fn; // null until initialised
  stackwalk_dwarf_module *lines_data;  // per-module DWARF, in reading order
  stackwalk_symbol_fn symbol_fn;       // null until initialised
  stackwalk_symbol_table *symbol_data; // symbol tables, in reading order
  int init_failed;                     // sticky once the initialisation failed
  int alloc_busy;                      // allocator try-lock (threaded mode)
  void *free_list;                     // allocator's first free block
};

// Opens path read-only and close-on-exec.  With not_found given, a missing
// file sets it to 1 without a report; any other failure reports (path, errno).
int stackwalk_open_file(const char *path, stackwalk_error_cb error_cb,
                        void *data, int *not_found);
// 1, or 0 after reporting ("close", errno).
int stackwalk_close_file(int descriptor, stackwalk_error_cb error_cb,
                         void *data);

#endif
