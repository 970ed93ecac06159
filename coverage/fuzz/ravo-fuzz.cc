// Fuzz target for the coverage reporter.  The first byte chooses the form
// of the input: even, the rest is one notes file and one data file (a
// little-endian word giving the notes file's length comes first); odd, the
// rest is a list of word patches {position (2 bytes), value (4 bytes)} on
// a well-formed pair of files with loops, calls and a throw arc, so that
// the search starts deep inside valid records.  Both files are read, every
// function solved and, when the sources name no more than 20,000 lines,
// every line counted with -a, -b and -f.  With bit 2 of the first byte set
// the listings are written too, into a private temporary directory
// (removed at exit) that holds the two sources of the well-formed files;
// bits 3 to 6 then choose -p, -l, -u and -c and bit 7 turns -a off.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "coverage/listing.h"
#include "coverage/ravo-io.h"
#include "coverage/records.h"
#include "coverage/session.h"
#include "coverage/solve.h"
#include "support/alloc.h"
#include "tests/support/coverage-files.h"

// The notices on the standard streams are not the object here and are
// dropped; listing lines are written.
int diag_notice(FILE *stream, const char *format, ...) {
  if (stream == stdout || stream == stderr)
    return 0;
  va_list ap;
  va_start(ap, format);
  int n = vfprintf(stream, format, ap);
  va_end(ap);
  return n;
}

namespace {

std::string scratch_file(const char *suffix) {
  const char *dir = getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/ravo-fuzz-" +
         std::to_string(getpid()) + suffix;
}

// The directory that listings are written into, made at first use.
std::string listing_dir;

// Removes every file in the listing directory, and the directory itself
// when remove_dir is set.
void clear_listing_dir(bool remove_dir) {
  DIR *dir = opendir(listing_dir.c_str());
  if (dir != nullptr) {
    while (struct dirent *entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..")
        continue;
      if (!remove_dir && (name == "a.c" || name == "b.h"))
        continue;
      unlink((listing_dir + "/" + name).c_str());
    }
    closedir(dir);
  }
  if (remove_dir)
    rmdir(listing_dir.c_str());
}

void remove_listing_dir() { clear_listing_dir(true); }

void write_all(const std::string &path, const uint8_t *data, size_t size);

// Makes the listing directory with the sources of the well-formed files.
void make_listing_dir() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/ravo-fuzz-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    abort();
  listing_dir = pattern;
  atexit(remove_listing_dir);
  static const char a_c[] = "int main ()\n{\n  for (;;)\n    ;\n  if (x)\n"
                            "    f ();\n  return 0;\n}\nint never () {}\n";
  static const char b_h[] = "inline void f ()\n{\n  throw 1;\n}\n";
  write_all(listing_dir + "/a.c", reinterpret_cast<const uint8_t *>(a_c),
            sizeof a_c - 1);
  write_all(listing_dir + "/b.h", reinterpret_cast<const uint8_t *>(b_h),
            sizeof b_h - 1);
}

// Lines that the sources of one input may hold at most, summed and
// listed: a damaged line number may ask for millions, which would make a
// run far too slow.
constexpr uint64_t listing_line_limit = 20000;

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
      {1,
       "main",
       "a.c",
       1,
       8,
       {{0, {{2, tree, 2}}},
        {2, {{3, tree, 2}}},
        {3, {{4, 0, 10}, {5, 0, 2}}},
        {4, {{3, tree, 10}}},
        {5, {{6, fall, 2}, {1, fake, 0}, {7, 0, 0}}},
        {6, {{1, tree, 2}}},
        {7, {{1, tree, 0}}}},
       {{2, {{2}}},
        {3, {{3}}},
        {4, {{3}}},
        {5, {{4}, {0, "b.h"}, {2}}},
        {6, {{0, "a.c"}, {5}}},
        {7, {{6}}}}},
      {2,
       "never",
       "a.c",
       8,
       3,
       {{0, {{2, tree, 0}}}, {2, {{1, 0, 0}}}},
       {{2, {{9}}}}}};
  *notes = fx::notes(fns);
  *data = fx::data(fns);
}

// The two scratch files, removed at exit.
const std::string &notes_file() {
  static const std::string *name = new std::string(scratch_file(".rvno"));
  return *name;
}
const std::string &counts_file() {
  static const std::string *name = new std::string(scratch_file(".rvda"));
  return *name;
}
void remove_scratch_files() {
  unlink(notes_file().c_str());
  unlink(counts_file().c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool cleaned_at_exit = atexit(remove_scratch_files) == 0;
  (void)cleaned_at_exit;
  const std::string &notes = notes_file();
  const std::string &counts = counts_file();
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

  bool listings = (form & 4) != 0;
  cov_session session;
  cov_session *s = &session;
  cov_options &opts = s->opts;
  opts.all_blocks = (form & 0x80) == 0;
  opts.branches = opts.function_summaries = true;
  opts.write_listings = false;
  int home = -1;
  if (listings) {
    if (listing_dir.empty())
      make_listing_dir();
    opts.preserve_paths = (form & 8) != 0;
    opts.long_names = (form & 0x10) != 0;
    opts.unconditional = (form & 0x20) != 0;
    opts.branch_counts = (form & 0x40) != 0;
    // Listing names are relative to the working directory.
    home = open(".", O_RDONLY | O_DIRECTORY);
    if (home < 0 || chdir(listing_dir.c_str()) != 0)
      abort();
  }
  s->notes_name = strdup_or_exit(notes.c_str());
  s->data_name = strdup_or_exit(counts.c_str());
  cov_function *functions = cov_read_notes_file(s, s->notes_name);
  if (functions != nullptr) {
    cov_read_data_file(s, functions);
    cov_add_operand_functions(s, functions);
  }
  // Summing costs as much as the lines named, listings too: one damaged
  // line number may name millions, which the reporter then sums in linear
  // time, but far too slowly for a fuzz run.
  uint64_t lines = 0;
  for (const cov_source &source : s->sources)
    lines += source.line_count;
  if (lines <= listing_line_limit) {
    if (listings) {
      opts.write_listings = true;
      s->operand_name = strdup_or_exit("a.c");
    }
    cov_sum_line_counts(s);
  }
  cov_release_run(s);
  if (listings) {
    clear_listing_dir(false);
    if (fchdir(home) != 0)
      abort();
    close(home);
  }
  return 0;
}
