// Internal-error backtraces through the stack-trace library and the demangler.
#include "diagnostics/backtrace.h"

#include "stacktrace/state.h"
#include "support/demangle.h"

#include <type_traits>

// The stack-trace library reports through callbacks of the same shape as
// the report path's: they are passed through unchanged.
static_assert(std::is_same_v<backtrace_frame_fn, stackwalk_frame_cb>);
static_assert(std::is_same_v<backtrace_error_fn, stackwalk_error_cb>);

// Not inlined, and the walk is not its tail call: its frame must be on the
// stack for the skip count to hold.
__attribute__((noinline)) bool backtrace_walk(int skip,
                                              backtrace_frame_fn frame,
                                              backtrace_error_fn error,
                                              void *data) {
  // The running executable, found through /proc/self/exe; its debug
  // information is read at the first frame.  Creation reports without the
  // walk's data.
  stackwalk_state *state = stackwalk_new_state(nullptr, 0, error, nullptr);
  if (state == nullptr)
    return false;
  // One more than asked: this routine's own frame.
  stackwalk_walk_full(state, skip + 1, frame, error, data);
  __asm__ volatile("" ::: "memory");
  return true;
}

char *backtrace_demangle(const char *name) {
  return dmg_demangle(name, DMG_WITH_PARAMS | DMG_QUALIFIERS |
                                DMG_FULL_STD_NAMES | DMG_ITANIUM);
}
