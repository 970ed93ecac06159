// Fuzz target for the coverage reporter: the input is one notes file and
// one data file (a little-endian word giving the notes file's length comes
// first); both are read, every function solved and every line counted with
// -a, -b and -f, without writing listings.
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string notes = scratch_file(".rvno");
  static const std::string counts = scratch_file(".rvda");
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
