#include "diagnostics/backtrace.h"

// Stand-in until the stack-trace library and the demangler are linked in:
// the walk reports no frames and no name is demangled.
bool backtrace_walk(int, backtrace_frame_fn, backtrace_error_fn, void *) {
  return true;
}

char *backtrace_demangle(const char *) { return nullptr; }
