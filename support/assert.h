// Internal consistency checks.  A failed check is reported as an internal
// error "in FUNCTION, at FILE:LINE" and ends the process with status 4.
#ifndef ZOR_SUPPORT_ASSERT_H
#define ZOR_SUPPORT_ASSERT_H

// Reports a failed check at SOURCE_PATH:LINE in FUNCTION and ends the
// process; it must not return.
using assert_reporter = void (*)(const char *source_path, int line,
                                 const char *function);

// Installs the reporter of failed checks.  Until one is installed (and
// after installing none) a failed check prints the plain internal-error
// line and exits with status 4; the diagnostics install theirs when they
// are part of the program.
void assert_set_reporter(assert_reporter reporter);

// Hands a failed check to the installed reporter.
[[noreturn]] void assert_fail(const char *source_path, int line,
                              const char *function);

// __FILE__ is relative to the source root (see -ffile-prefix-map in the
// build), so reports name our own files as "support/vec.cc".
#define zor_assert(expr)                                                       \
  ((expr) ? (void)0 : assert_fail(__FILE__, __LINE__, __func__))
#define zor_unreachable() assert_fail(__FILE__, __LINE__, __func__)

#endif
