// The sanitizer runtime linked into sanitizer builds of the tests (a
// start-up object and the shared libraries) carries DWARF 5 units, which the
// library reports once per image as it reads them.  Tests that pin the
// error callback's reports leave those out.
#ifndef ZOR_STACKTRACE_TESTS_RUNTIME_NOISE_H
#define ZOR_STACKTRACE_TESTS_RUNTIME_NOISE_H

#include <cstring>

inline bool from_sanitizer_runtime(const char *message) {
#if defined(__SANITIZE_ADDRESS__)
  static const char dwarf5[] = "unrecognized DWARF version in .debug_info";
  return std::strncmp(message, dwarf5, sizeof dwarf5 - 1) == 0;
#else
  (void)message;
  return false;
#endif
}

#endif
