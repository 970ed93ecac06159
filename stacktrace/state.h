// The stack-trace library: walks the current call stack and maps each
// address to function, file and line through the ELF symbol tables and the
// DWARF 2-4 debug information of the running executable and of the shared
// objects loaded with it.
//
// The library never prints: results go to the caller's frame callback and
// every problem to its error callback.  It never touches the C library's
// heap; all memory comes from anonymous page mappings (stacktrace/mem.h).
#ifndef ZOR_STACKTRACE_STATE_H
#define ZOR_STACKTRACE_STATE_H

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

// Creates a state; nothing is opened or read yet.  Null when the page
// mapping failed (already reported as "mmap" through error_cb).
stackwalk_state *stackwalk_new_state(const char *executable_name, int threaded,
                                     stackwalk_error_cb error_cb, void *data);

// Walks the caller's stack, skipping this routine's own frame and then
// `skip` more, and reports every further frame through stackwalk_pc_to_lines.
// Returns the first non-zero frame-callback result, or 0.
int stackwalk_walk_full(stackwalk_state *state, int skip,
                        stackwalk_frame_cb frame_cb,
                        stackwalk_error_cb error_cb, void *data);

// The per-frame step of the walk; `context` is the unwinder's frame context
// and `walk` the walk data.  Returns the unwinder's continue or stop code.
struct stackwalk_walk_data {
  int skip;
  stackwalk_state *state;
  stackwalk_frame_cb frame_cb;
  stackwalk_error_cb error_cb;
  void *data;
  int result;
};
struct _Unwind_Context;
int stackwalk_frame_step(_Unwind_Context *context, void *walk);

// Maps pc to its file, line and function (inlined calls first).  0 when the
// debug information could not be read.
int stackwalk_pc_to_lines(stackwalk_state *state, std::uintptr_t pc,
                          stackwalk_frame_cb frame_cb,
                          stackwalk_error_cb error_cb, void *data);

// Maps pc to the function symbol holding it; 1 when a symbol function ran.
int stackwalk_pc_to_symbol(stackwalk_state *state, std::uintptr_t pc,
                           stackwalk_symbol_cb symbol_cb,
                           stackwalk_error_cb error_cb, void *data);

// Opens path read-only and close-on-exec.  With not_found given, a missing
// file sets it to 1 without a report; any other failure reports (path, errno).
int stackwalk_open_file(const char *path, stackwalk_error_cb error_cb,
                        void *data, int *not_found);
// 1, or 0 after reporting ("close", errno).
int stackwalk_close_file(int descriptor, stackwalk_error_cb error_cb,
                         void *data);

#endif
