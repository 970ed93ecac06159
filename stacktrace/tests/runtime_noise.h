// The sanitizer runtimes loaded into sanitizer builds of the tests carry
// DWARF 5, which the library reports once per state as it reads the loaded
// objects.  Tests that pin the error callback's reports leave that one out.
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
