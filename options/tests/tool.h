// The option decoder's test tool (tests/tool/opt-decode.cc) as the
// decoding and applying tests run it.
#ifndef ZOR_OPTIONS_TESTS_TOOL_H
#define ZOR_OPTIONS_TESTS_TOOL_H

#include <string>

#include "tests/support/process.h"

inline std::string decoder_path() {
  return zor_test::binary_dir() + "/options/zor_opt_decode";
}

#endif
