// Fuzz target for the coverage reporter.  The first byte chooses the form
// of the input: even, the rest is one notes file and one data file (a
// little-endian word giving the notes file's length comes first); odd, the
// rest is a list of word patches {position (2 bytes), value (4 bytes)} on
// a well-formed pair of files with loops, calls and a throw arc, so that
// the search starts deep inside valid records.  Both files are read, every
// function solved and every line counted with -a, -b and -f, without
// writing listings.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "coverage/listing.h"
#include "coverage/ravo-io.h"
#include "coverage/records.h"
#include "coverage/solve.h"
#include "tests/support/coverage-files.h"
#include "support/alloc.h"

// The notices are not the object here; they are dropped.
int diag_notice(FILE *, const char *, ...) { return 0; }

namespace {

std::string scratch_file(const char *suffix) {
  const char *dir = getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/ravo-fuzz-" +
         std::to_string(getpid()) + suffix;
}

void write_all(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f == nullptr)
    abort();
  if (size != 0 && fwrite(data, 1, size, f) != size)
    abort();
  fclose(f);
}

// Well-formed files: two functions with a loop on one line, a branch, a
// call with a throw arc, and a function that is never called.
void well_formed(fx::words *notes, fx::words *data) {
  using fx::fake;
  using fx::fall;
  using fx::tree;
  std::vector<fx::function> fns = {
      {1, "main", "a.c", 1, 8,
       {{0, {{2, tree, 2}}},
        {2, {{3, tree, 2}}},
        {3, {{4, 0, 10}, {5, 0, 2}}},
        {4, {{3, tree, 10}}},
        {5, {{6, fall, 2}, {1, fake, 0}, {7, 0, 0}}},
        {6, {{1, tree, 2}}},
        {7, {{1, tree, 0}}}},
       {{2, {{2}}}, {3, {{3}}}, {4, {{3}}}, {5, {{4}, {0, "b.h"}, {2}}},
        {6, {{0, "a.c"}, {5}}}, {7, {{6}}}}},
      {2, "never", "a.c", 8, 3, {{0, {{2, tree, 0}}}, {2, {{1, 0, 0}}}},
       {{2, {{9}}}}}};
  *notes = fx::notes(fns);
  *data = fx::data(fns);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string notes = scratch_file(".rvno");
  static const std::string counts = scratch_file(".rvda");
  if (size < 1)
    return 0;
  uint8_t form = data[0];
  data++;
  size--;
  if (form & 1) {
    fx::words n, d;
    well_formed(&n, &d);
    for (; size >= 6; data += 6, size -= 6) {
      uint16_t at;
      uint32_t value;
      memcpy(&at, data, 2);
      memcpy(&value, data + 2, 4);
      fx::words &target = (at & 1) ? d : n;
      target[(at >> 1) % target.size()] = value;
    }
    std::string nb = n.bytes(form & 2), db = d.bytes(form & 2);
    write_all(notes, reinterpret_cast<const uint8_t *>(nb.data()), nb.size());
    write_all(counts, reinterpret_cast<const uint8_t *>(db.data()), db.size());
  } else {
    if (size < 4)
      return 0;
    uint32_t split;
    memcpy(&split, data, 4);
    data += 4;
    size -= 4;
    if (split > size)
      split = static_cast<uint32_t>(size);
    write_all(notes, data, split);
    write_all(counts, data + split, size - split);
  }

  cov_opts.all_blocks = cov_opts.branches = cov_opts.function_summaries = true;
  cov_opts.write_listings = false;
  cov_run.notes_name = strdup_or_exit(notes.c_str());
  cov_run.data_name = strdup_or_exit(counts.c_str());
  cov_function *functions = cov_read_notes_file(cov_run.notes_name);
  if (functions != nullptr) {
    cov_read_data_file(functions);
    cov_add_operand_functions(functions);
  }
  cov_sum_line_counts();
  cov_release_run();
  return 0;
}
