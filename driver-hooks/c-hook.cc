// The C build's language hook.
#include "driver-hooks/c-hook.h"

#include <cstring>

#include "options/opts-common.h"
#include "support/alloc.h"

namespace {

// The length checks require at least one character before the suffix, so a file named just ".m"
// does not count.
bool is_objective_c_source(const char *name) {
  std::size_t length = std::strlen(name);
  return (length >= 3 && std::strcmp(name + length - 2, ".m") == 0) ||
         (length >= 4 && std::strcmp(name + length - 3, ".mi") == 0);
}

} // namespace

void c_lang_specific_driver(opt_decoded **options, unsigned *count, int *) {
  opt_decoded *in = *options;
  unsigned n = *count;
  if (n < 2)
    return;
  bool objective_c = false;
  for (unsigned i = 1; i < n; i++) {
    // A static link option returns at once, wherever it stands, even after an Objective-C source
    // was seen.
    if (in[i].index == OPT_static || in[i].index == OPT_static_libzor)
      return;
    if (in[i].index == OPT_SPECIAL_INPUT_FILE &&
        is_objective_c_source(in[i].arg))
      objective_c = true;
  }
  if (!objective_c)
    return;
  // The caller's array has no spare slot, so the records are copied into one with room for the
  // extra option at its end.
  opt_decoded *out = static_cast<opt_decoded *>(
      calloc_or_exit(std::size_t{n} + 1, sizeof(opt_decoded)));
  std::memcpy(out, in, n * sizeof(opt_decoded));
  generate_option(OPT_shared_libzor, nullptr, 1, OPT_CLASS_DRIVER, &out[n]);
  *options = out;
  *count = n + 1;
}
