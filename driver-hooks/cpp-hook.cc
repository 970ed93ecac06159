// The preprocessor build's language hook.
#include "driver-hooks/cpp-hook.h"

#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/session.h"
#include "options/opts-common.h"
#include "support/alloc.h"
#include "support/assert.h"

namespace {

// Suffixes that the driver knows how to preprocess as they are.
bool has_known_suffix(const char *name) {
  // The comparison is case-sensitive and needs a character before the suffix. A name that matches
  // nothing, such as "foo.i", gets an explicit language from the caller.
  static const char *const suffixes[] = {".c",   ".C",   ".S",  ".m",   ".cc",
                                         ".cxx", ".cpp", ".cp", ".c++", ".sx"};
  std::size_t length = std::strlen(name);
  for (const char *s : suffixes) {
    std::size_t n = std::strlen(s);
    if (length > n && std::memcmp(name + length - n, s, n) == 0)
      return true;
  }
  return false;
}

bool ends_in_dot_s(const char *name) {
  std::size_t length = std::strlen(name);
  return length > 2 && std::strcmp(name + length - 2, ".s") == 0;
}

} // namespace

void cpp_lang_specific_driver(opt_decoded **options, unsigned *count, int *) {
  session().request.driver_is_preprocessor = 1;
  opt_decoded *in = *options;
  unsigned n = *count;
  int need_e = 1;
  int need_stdin = 1;
  bool check_suffix = true;
  int inputs = 0;
  unsigned second_input = 0;
  unsigned marked_input = 0;
  const char *marked_language = nullptr;

  for (unsigned i = 1; i < n; i++) {
    const opt_decoded &d = in[i];
    switch (d.index) {
    case OPT_c:
    case OPT_S:
      // There is no break because fatal_error does not return.
      fatal_error("%qs is not a valid option to the preprocessor", d.orig_text);
    case OPT_E:
      need_e = 0;
      break;
    case OPT_x:
      // An explicit -x settles the language of the inputs after it, so their suffixes no longer
      // matter.
      check_suffix = false;
      break;
    case OPT_SPECIAL_INPUT_FILE:
      if (std::strcmp(d.arg, "-") == 0) {
        need_stdin = 0;
        break;
      }
      inputs++;
      if (inputs == 3)
        fatal_error("too many input files");
      if (inputs == 2) {
        // A second file name is the output file and is later rewritten as -o. Standard input given
        // as "-" is not counted.
        second_input = i;
        break;
      }
      need_stdin = 0;
      if (check_suffix && !has_known_suffix(d.arg)) {
        marked_input = i;
        marked_language = ends_in_dot_s(d.arg) ? "assembler-with-cpp" : "c";
      }
      break;
    default:
      break;
    }
  }

  // The second input is replaced one for one and so does not change the count, which is why it is
  // tested separately below. For "foo.i out" the 3 records grow to 5: the program, -E, -x c, foo.i
  // and -o out.
  unsigned new_count =
      n + static_cast<unsigned>(need_e + need_stdin) + (marked_input ? 1 : 0);
  if (new_count == n && second_input == 0)
    return;

  opt_decoded *out = static_cast<opt_decoded *>(
      calloc_or_exit(new_count ? new_count : 1, sizeof(opt_decoded)));
  unsigned used = 0;
  if (n > 0)
    out[used++] = in[0];
  if (need_e)
    generate_option(OPT_E, nullptr, 1, OPT_CLASS_DRIVER, &out[used++]);
  for (unsigned i = 1; i < n; i++) {
    // The -x must come directly before its file, since it affects the inputs that follow. Index 0
    // means no marked input, and the loop starts at 1, so it cannot match by accident.
    if (i == marked_input)
      generate_option(OPT_x, marked_language, 1, OPT_CLASS_DRIVER,
                      &out[used++]);
    if (i == second_input)
      generate_option(OPT_o, in[i].arg, 1, OPT_CLASS_DRIVER, &out[used++]);
    else
      out[used++] = in[i];
  }
  if (need_stdin)
    opt_make_input_record("-", &out[used++]);
  // The array was sized from new_count, so the two passes must agree on what is added.
  zor_assert(used == new_count);
  *options = out;
  *count = used;
}
