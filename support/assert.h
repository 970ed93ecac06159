// Internal consistency checks.  A failed check is reported as an internal
// error "in FUNCTION, at FILE:LINE" and ends the process with status 4.
#ifndef ZOR_SUPPORT_ASSERT_H
#define ZOR_SUPPORT_ASSERT_H

// Defined by the diagnostics; programs that carry no diagnostics (the tool
// wrappers) get the plain fallback in support/assert.cc.
[[noreturn]] void diag_abort_at(const char *source_path, int line,
                                const char *function);

// __FILE__ is relative to the source root (see -ffile-prefix-map in the
// build), so reports name our own files as "support/vec.cc".
#define zor_assert(expr)                                                       \
  ((expr) ? (void)0 : diag_abort_at(__FILE__, __LINE__, __func__))
#define zor_unreachable() diag_abort_at(__FILE__, __LINE__, __func__)

#endif
