// The seam between the internal-error report and the stack-trace library
// with its demangler.  The report path owns the frame format and the rules
// for which frames to print; this interface only walks and demangles.
#ifndef ZOR_DIAGNOSTICS_BACKTRACE_H
#define ZOR_DIAGNOSTICS_BACKTRACE_H

#include <cstdint>

// Called once per frame with its pc, file (or null), line and function
// name (or null); a non-zero result stops the walk.
using backtrace_frame_fn = int (*)(void *data, std::uintptr_t pc,
                                   const char *file, int line,
                                   const char *function);
// Called for every problem: errnum -1 means the information is simply not
// available, 0 that message is the whole report, above 0 an errno of the
// operation or file that message names.
using backtrace_error_fn = void (*)(void *data, const char *message,
                                    int errnum);

// Creates the walker's state and walks the caller's stack, skipping `skip`
// frames beyond the walker's own.  Returns false when no state could be
// created (the error callback has been told why): nothing was walked.
bool backtrace_walk(int skip, backtrace_frame_fn frame,
                    backtrace_error_fn error, void *data);

// Demangles a C++ symbol name for printing: a new heap text the caller
// frees, or null when the name is not a mangled name.
char *backtrace_demangle(const char *name);

#endif
