// Debug-comparison recompilation and the comparison of the two dumps.
#include "driver/compare-debug.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "diagnostics/location.h"
#include "driver/self-specs.h"
#include "driver/session.h"
#include "driver/spec-expand.h"
#include "driver/switches.h"
#include "options/opts-common.h"
#include "support/alloc.h"
#include "support/assert.h"

namespace {

// The returned set shares its array with the session; no record is copied. It is a snapshot of the
// count, the capacity and the pointer, so a later change inside the same array shows through it.
switch_set current_set() {
  return {session().work.switch_count, session().work.switch_capacity,
          session().work.switches};
}

// Count, capacity and array are switched together, since a count from one vector with the array of
// another would index the wrong records. The vector that was current is not freed, so a caller
// that still needs it must have saved it with current_set() first.
void make_current(const switch_set &set) {
  session().work.switch_count = set.count;
  session().work.switch_capacity = set.capacity;
  session().work.switches = set.array;
}

// A copy of the current vector (all its records) that the next self spec
// cannot disturb.
switch_set copy_current() {
  switch_set copy = current_set();
  // A capacity of 0 still allocates one record, so the array pointer is usable even for an empty
  // vector. The records beyond the count stay zeroed.
  std::size_t records =
      static_cast<std::size_t>(copy.capacity > 0 ? copy.capacity : 1);
  copy.array = static_cast<driver_switch *>(
      calloc_or_exit(records, sizeof(driver_switch)));
  if (session().work.switch_count > 0)
    std::memcpy(copy.array, session().work.switches,
                static_cast<std::size_t>(session().work.switch_count) *
                    sizeof(driver_switch));
  return copy;
}

// This is the slower way for files that could not be mapped. It reads one byte from each file per
// turn and stops at the first difference.
bool stream_compare(const char *input, const char *first, const char *second) {
  std::FILE *a = std::fopen(first, "r");
  if (!a) {
    diag_error("%s: could not open compare-debug file %s", input, first);
    return false;
  }
  std::FILE *b = std::fopen(second, "r");
  if (!b) {
    diag_error("%s: could not open compare-debug file %s", input, second);
    std::fclose(a);
    return false;
  }
  bool equal = true;
  for (;;) {
    int ca = std::getc(a);
    int cb = std::getc(b);
    // getc gives 0 to 255 for a byte and the negative EOF at the end, so a file that ends early
    // also counts as different: "ab" against "abc" fails on the third turn.
    if (ca != cb) {
      diag_error("%s: -fcompare-debug failure", input);
      equal = false;
      break;
    }
    if (ca == EOF)
      break;
  }
  std::fclose(a);
  std::fclose(b);
  return equal;
}

// Maps FILE read-only; null when it cannot be opened (reported) or mapped.
void *map_file(const char *input, const char *file, std::size_t size,
               bool *open_failed) {
  int fd = open(file, O_RDONLY);
  if (fd < 0) {
    diag_error("%s: could not open compare-debug file %s", input, file);
    *open_failed = true;
    return nullptr;
  }
  // A size of 0 makes mmap fail, so an empty file gives null without setting open_failed, and the
  // caller falls back to streams. The mapping stays valid after the descriptor is closed.
  void *map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  return map == MAP_FAILED ? nullptr : map;
}

} // namespace

// Without compare_debug_second the spec function runs twice from the same starting switches, once
// with each sign of compare_debug_mode, and both results are stored. With it, the function runs
// once with the sign turned, and both that sign and the derived switches stay in force.
void compare_debug_prepare() {
  switch_set start{};
  if (!session().request.compare_debug_second) {
    // The first derivation works on the current vector, which then becomes first_set. The second
    // must start from the switches as they were before, hence a real copy and not just the
    // pointer.
    start = copy_current();
    spec_apply_self("%:compare-debug-self-opt()");
    session().work.first_set = current_set();
    make_current(start);
  }
  session().request.compare_debug_mode = -session().request.compare_debug_mode;
  // Saved temporaries are switched off only while the spec function expands, so the derived set
  // does not depend on them; the user's setting is back right afterwards.
  int saved_temps = session().request.save_temps_mode;
  session().request.save_temps_mode = 0;
  spec_apply_self("%:compare-debug-self-opt()");
  session().request.save_temps_mode = saved_temps;
  if (!session().request.compare_debug_second) {
    session().request.compare_debug_mode =
        -session().request.compare_debug_mode;
    session().work.second_set = current_set();
    make_current(session().work.first_set);
  }
}

void compare_debug_clear_dumps() {
  std::free(session().work.compare_debug_dump_first);
  std::free(session().work.compare_debug_dump_second);
  session().work.compare_debug_dump_first = nullptr;
  session().work.compare_debug_dump_second = nullptr;
}

int compare_debug_compile(const char *spec) {
  // Names left from an earlier input would make the null test below take an old dump for one of
  // this run. With both cleared, a null first name means that this compilation recorded no dump,
  // and the input succeeds without a comparison.
  compare_debug_clear_dumps();
  if (spec_run(spec) < 0)
    return -1;
  if (!session().work.compare_debug_dump_first)
    return 0;

  int result = 0;
  if (opt_global_values.x_v)
    diag_note(LOC_UNKNOWN, "recompiling with -fcompare-debug");
  // Each set is saved as it is now, so that a vector that grew while a
  // compilation ran is never swapped back in at its old size.
  session().work.first_set = current_set();
  // The mode sign and the switch set change together for the second run, for example 1 to -1 and
  // back to 1. Both are restored before the result is looked at, so a failed recompilation also
  // leaves the next input with the first set.
  session().request.compare_debug_mode = -session().request.compare_debug_mode;
  make_current(session().work.second_set);
  int second = spec_run(spec);
  session().work.second_set = current_set();
  session().request.compare_debug_mode = -session().request.compare_debug_mode;
  make_current(session().work.first_set);
  if (second < 0) {
    diag_error("during -fcompare-debug recompilation");
    result = -1;
  } else {
    // The two names must differ; otherwise the file would be compared with itself and a difference
    // could never show.
    zor_assert(session().work.compare_debug_dump_second != nullptr &&
               std::strcmp(session().work.compare_debug_dump_first,
                           session().work.compare_debug_dump_second) != 0);
    if (opt_global_values.x_v)
      diag_note(LOC_UNKNOWN, "comparing final insns dumps");
    // Under -### no compilation ran, so there are no dumps to compare.
    if (session().request.verbose_only_count == 0 &&
        !compare_debug_files(session().interp.current_input.name,
                             session().work.compare_debug_dump_first,
                             session().work.compare_debug_dump_second))
      result = -1;
  }
  compare_debug_clear_dumps();
  return result;
}

bool compare_debug_files(const char *input, const char *first,
                         const char *second) {
  struct stat sa, sb;
  // Sizes are compared before any content, and only for regular files, where st_size is the length
  // of the content. Equal sizes also let one value serve for both mappings.
  if (stat(first, &sa) != 0 || !S_ISREG(sa.st_mode)) {
    diag_error("%s: could not determine length of compare-debug file %s", input,
               first);
    return false;
  }
  if (stat(second, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    diag_error("%s: could not determine length of compare-debug file %s", input,
               second);
    return false;
  }
  if (sa.st_size != sb.st_size) {
    diag_error("%s: -fcompare-debug failure (length)", input);
    return false;
  }
  std::size_t size = static_cast<std::size_t>(sa.st_size);
  bool open_failed = false;
  void *ma = map_file(input, first, size, &open_failed);
  if (open_failed)
    return false;
  void *mb = map_file(input, second, size, &open_failed);
  if (open_failed) {
    if (ma)
      munmap(ma, size);
    return false;
  }
  if (ma && mb) {
    bool equal = std::memcmp(ma, mb, size) == 0;
    munmap(ma, size);
    munmap(mb, size);
    if (!equal)
      diag_error("%s: -fcompare-debug failure", input);
    return equal;
  }
  // At least one mapping failed, so the other is released and the streams decide. Two empty files
  // come this way: neither can be mapped, both streams give EOF at once, and the result is equal.
  if (ma)
    munmap(ma, size);
  if (mb)
    munmap(mb, size);
  return stream_compare(input, first, second);
}
