// The C++ build's language hook.
#include "driver-hooks/cxx-hook.h"

#include <cstdlib>
#include <cstring>

#include "options/opts-common.h"
#include "support/alloc.h"
#include "support/assert.h"

namespace {

// Per-option marks.
enum : int {
  // Rewrites the driver's decoded option array in two passes. The first marks the records to move,
  // drop or compile as C++ and settles whether the runtime library is needed; the second copies
  // the records into a new array sized from those findings. When the runtime is linked, it and the
  // math and C libraries come after the copied records, and -shared-libzor ends the line unless
  // -static or -static-libzor was given. The pre-link and memory hooks at the end share no state
  // with the rewrite.
  MARK_CXX_LANGUAGE = 2, // an input to compile as C++ (.c, .i, .h)
  MARK_LIBM = 4,
  MARK_LIBC = 8,
  MARK_DROPPED = 0x10, // -static-libvyr++
};

// The strict comparison asks for at least one character before the suffix, so the bare name ".h"
// does not end in ".h".
bool ends_with(const char *name, std::size_t length, const char *suffix) {
  std::size_t n = std::strlen(suffix);
  return length > n && std::memcmp(name + length - n, suffix, n) == 0;
}

// Header names need no runtime library.
bool is_header_name(const char *name, std::size_t length) {
  static const char *const suffixes[] = {".H",   ".h",   ".hp",  ".hh", ".hpp",
                                         ".hxx", ".h++", ".HPP", ".tcc"};
  for (const char *s : suffixes)
    if (ends_with(name, length, s))
      return true;
  return false;
}

bool is_cxx_language(const char *language) {
  return std::strcmp(language, "c++") == 0 ||
         std::strcmp(language, "c++-cpp-output") == 0 ||
         std::strcmp(language, "objective-c++") == 0 ||
         std::strcmp(language, "objective-c++-cpp-output") == 0;
}

} // namespace

// The incoming array is neither changed nor freed. *options is pointed at a new array of shallow
// copies, so the caller still owns the old one, and the texts must outlive the new records.
void lang_specific_driver(opt_decoded **options, unsigned *count,
                          int *added_libraries) {
  opt_decoded *in = *options;
  unsigned n = *count;
  // -1 never link the runtime, 0 not needed yet, 1 link it, 2 statically.
  int library = 0;
  bool shared_libzor = true;
  bool static_link = false;
  bool need_math = true;
  bool language_seen = false;
  std::size_t extra = 0;
  int *marks = static_cast<int *>(calloc_or_exit(n ? n : 1, sizeof(int)));

  for (unsigned i = 1; i < n; i++) {
    const opt_decoded &d = in[i];
    // A record without its argument is still copied later, but it is not examined, because several
    // cases read d.arg.
    if (d.errors & OPT_ERR_MISSING_ARG)
      continue;
    switch (d.index) {
    case OPT_fsyntax_only:
    case OPT_E:
    case OPT_M:
    case OPT_MM:
    case OPT_S:
    case OPT_c:
    case OPT_nodefaultlibs:
    case OPT_nostdlib:
      // Overrides an earlier need for the runtime, and no later option brings it back: the other
      // cases act only on 0 or exclude -1.
      library = -1;
      break;
    case OPT_Wl_:
    case OPT_Xlinker:
      if (library == 0)
        library = 1;
      break;
    case OPT_l:
      if (std::strcmp(d.arg, "m") == 0) {
        marks[i] |= MARK_LIBM;
        need_math = false;
      } else if (std::strcmp(d.arg, "c") == 0) {
        marks[i] |= MARK_LIBC;
      } else if (library == 0) {
        library = 1;
      }
      break;
    case OPT_static:
      static_link = true;
      break;
    case OPT_static_libzor:
      shared_libzor = false;
      break;
    case OPT_static_libvyrpp:
      if (library != -1)
        library = 2;
      marks[i] |= MARK_DROPPED;
      break;
    case OPT_x:
      language_seen = true;
      if (library == 0 && is_cxx_language(d.arg))
        library = 1;
      break;
    case OPT_SPECIAL_INPUT_FILE: {
      std::size_t length = std::strlen(d.arg);
      if (length < 2)
        break;
      // The first input of two or more characters after a -x uses that mark up and is not judged
      // by its suffix: "-x c x.cc" leaves library at 0.
      if (language_seen) {
        language_seen = false;
        break;
      }
      if (length >= 3 && d.arg[length - 2] == '.' &&
          std::strchr("cih", d.arg[length - 1])) {
        marks[i] |= MARK_CXX_LANGUAGE;
        extra += 2;
      }
      if (library == 0) {
        if (length == 2 || !is_header_name(d.arg, length))
          library = 1;
      }
      break;
    }
    default:
      break;
    }
  }

  // An upper bound: for "x.c" alone it is 2 + 2 + 1 + 1 + 4 = 10 records, of which 7 are used.
  std::size_t room =
      std::size_t{n} + extra + (need_math ? 1 : 0) + 1 + (library > 0 ? 4 : 0);
  opt_decoded *out =
      static_cast<opt_decoded *>(calloc_or_exit(room, sizeof(opt_decoded)));
  unsigned used = 0;
  if (n > 0)
    out[used++] = in[0];
  int held_libm = -1;
  int held_libc = -1;
  for (unsigned i = 1; i < n; i++) {
    // The first -lm must follow the runtime that refers to it, so it is held back when the runtime
    // is linked; further copies stay in place.
    if (library > 0 && (marks[i] & MARK_LIBM) && held_libm < 0) {
      held_libm = static_cast<int>(i);
      continue;
    }
    if (library > 0 && (marks[i] & MARK_LIBC) && held_libc < 0) {
      held_libc = static_cast<int>(i);
      continue;
    }
    if (marks[i] & MARK_DROPPED)
      continue;
    if (marks[i] & MARK_CXX_LANGUAGE) {
      const char *name = in[i].arg;
      const char *language = nullptr;
      switch (name[std::strlen(name) - 1]) {
      case 'c':
        language = "c++";
        break;
      case 'i':
        language = "c++-cpp-output";
        break;
      case 'h':
        language = "c++-header";
        break;
      default:
        zor_unreachable();
      }
      generate_option(OPT_x, language, 1, OPT_CLASS_DRIVER, &out[used++]);
      out[used++] = in[i];
      generate_option(OPT_x, "none", 1, OPT_CLASS_DRIVER, &out[used++]);
      continue;
    }
    out[used++] = in[i];
  }

  if (library > 0) {
    // -Bdynamic undoes -Bstatic so that only the runtime is taken statically. Under -static
    // everything is static already and the pair is left out.
    if (library == 2 && !static_link) {
      generate_option(OPT_Wl_, "-Bstatic", 1, OPT_CLASS_DRIVER, &out[used++]);
      generate_option(OPT_l, "vyr++", 1, OPT_CLASS_DRIVER, &out[used++]);
      generate_option(OPT_Wl_, "-Bdynamic", 1, OPT_CLASS_DRIVER, &out[used++]);
    } else {
      generate_option(OPT_l, "vyr++", 1, OPT_CLASS_DRIVER, &out[used++]);
    }
    // Counts one library even when three records were written.
    ++*added_libraries;
  }
  if (held_libm >= 0) {
    out[used++] = in[held_libm];
  } else if (need_math && library > 0) {
    generate_option(OPT_l, "m", 1, OPT_CLASS_DRIVER, &out[used++]);
    ++*added_libraries;
  }
  if (held_libc >= 0)
    out[used++] = in[held_libc];
  if (shared_libzor && !static_link)
    generate_option(OPT_shared_libzor, nullptr, 1, OPT_CLASS_DRIVER,
                    &out[used++]);
  zor_assert(used <= room);

  std::free(marks);
  *options = out;
  *count = used;
}

int lang_before_link() { return 0; }

std::size_t mem_hook_round_size(std::size_t size) { return size; }
void *mem_hook_alloc(std::size_t size) { return malloc_or_exit(size); }
void *mem_hook_alloc_zeroed(std::size_t count) {
  return calloc_or_exit(count, 1);
}
void *mem_hook_realloc(void *block, std::size_t size) {
  return realloc_or_exit(block, size);
}
void mem_hook_free(void *block) { std::free(block); }
