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

#include "stacktrace/common.h"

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

#endif
