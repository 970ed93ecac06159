// Runs a language hook over a decoded command line and shows the result as
// one line: every record as its canonical words (an input as its name),
// records separated by " | ".
#ifndef ZOR_DRIVER_HOOKS_TESTS_HOOK_FIXTURE_H
#define ZOR_DRIVER_HOOKS_TESTS_HOOK_FIXTURE_H

#include <cstdlib>
#include <string>
#include <vector>

#include "options/opts-common.h"

struct hook_result {
  std::string line;
  int added_libraries;
};

template <typename Hook>
hook_result run_language_hook(Hook hook, const std::vector<std::string> &args,
                              int added_libraries = 0) {
  std::vector<const char *> argv = {"driver"};
  for (const std::string &a : args)
    argv.push_back(a.c_str());
  opt_decoded *decoded = nullptr;
  unsigned count = 0;
  opt_decode_argv(static_cast<unsigned>(argv.size()), argv.data(),
                  OPT_CLASS_DRIVER, &decoded, &count);
  opt_decoded *options = decoded;
  hook(&options, &count, &added_libraries);
  hook_result r{"", added_libraries};
  for (unsigned i = 0; i < count; i++) {
    if (i)
      r.line += " | ";
    const opt_decoded &d = options[i];
    if (d.index == OPT_SPECIAL_INPUT_FILE ||
        d.index == OPT_SPECIAL_PROGRAM_NAME) {
      r.line += d.arg ? d.arg : "";
      continue;
    }
    for (std::size_t w = 0; w < d.canonical_count; w++) {
      if (w)
        r.line += ' ';
      r.line += d.canonical[w];
    }
  }
  if (options != decoded)
    std::free(options);
  std::free(decoded);
  return r;
}

#endif
