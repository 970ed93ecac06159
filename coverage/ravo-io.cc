// Reading notes and data files word by word in the writer's byte order.
#include "coverage/ravo-io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "coverage/session.h"
#include "coverage/sources.h"
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"
#include "support/assert.h"
#include "support/unlocked-io.h"

namespace {

uint32_t swap_word(uint32_t word) { return __builtin_bswap32(word); }

uint32_t fetch_word(const ravo_reader *r, const uint32_t *p) {
  return r->swap ? swap_word(*p) : *p;
}

} // namespace

int cov_open_regular(const char *name, struct stat *st) {
  // Opened without waiting, so that a FIFO in place of the file cannot
  // hold the run; only a regular file is read.
  int fd = open(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0)
    return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    close(fd);
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

int ravo_open(ravo_reader *reader, const char *name) {
  ravo_reader &r = *reader;
  zor_assert(r.file == nullptr);
  r.start = r.offset = r.length = 0;
  r.swap = false;
  r.damaged = false;
  r.file_words = 0;

  struct stat st;
  int fd = cov_open_regular(name, &st);
  if (fd < 0)
    return 0;
  if (st.st_size > 0)
    r.file_words = static_cast<uint64_t>(st.st_size) / 4;

  // Wait for the writer of the file, if any, to let go of it.
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  lock.l_pid = getpid();
  while (fcntl(fd, F_SETLKW, &lock) != 0 && errno == EINTR)
    continue;

  r.file = fd_stream_unlocked(fd, "rb");
  if (r.file == nullptr) {
    close(fd);
    return 0;
  }
  setbuf(r.file, nullptr);
  r.mode = 1;
  return 1;
}

void ravo_finish(ravo_reader *reader) {
  ravo_reader &r = *reader;
  if (r.file != nullptr) {
    fclose(r.file);
    r.file = nullptr;
    r.length = 0;
  }
  free(r.buffer);
  r.buffer = nullptr;
  r.alloc = 0;
  r.mode = 0;
}

uint64_t ravo_words_left(const ravo_reader *reader) {
  const ravo_reader &r = *reader;
  uint64_t here = r.start + r.offset;
  return here < r.file_words ? r.file_words - here : 0;
}

const uint32_t *ravo_read_words(ravo_reader *reader, uint64_t n) {
  ravo_reader &r = *reader;
  zor_assert(r.mode > 0);
  uint64_t held = r.length - r.offset;
  if (held < n) {
    if (held != 0 && r.offset != 0)
      memmove(r.buffer, r.buffer + r.offset, held * 4);
    r.start += r.offset;
    r.offset = 0;
    r.length = held;
    // A request beyond the end of the file can never be met; refuse it
    // before the buffer is grown for it, so that a length read from a
    // damaged file never becomes an allocation.
    if (n > ravo_words_left(reader)) {
      r.length = 0;
      return nullptr;
    }
    if (r.alloc < n + held) {
      r.alloc = 2 * ((r.alloc != 0 ? r.alloc : 1024) + n + held);
      r.buffer = static_cast<uint32_t *>(
          realloc_or_exit(r.buffer, static_cast<size_t>(r.alloc) * 4));
    }
    size_t got = fread(r.buffer + r.length, 1,
                       static_cast<size_t>(r.alloc - r.length) * 4, r.file);
    r.length += got / 4;
    if (r.length < n) {
      r.length = 0;
      return nullptr;
    }
  }
  const uint32_t *result = r.buffer + r.offset;
  r.offset += n;
  return result;
}

uint32_t ravo_fetch_u32(ravo_reader *r) {
  const uint32_t *p = ravo_read_words(r, 1);
  return p != nullptr ? fetch_word(r, p) : 0;
}

uint64_t ravo_fetch_u64(ravo_reader *r) {
  const uint32_t *p = ravo_read_words(r, 2);
  if (p == nullptr)
    return 0;
  return static_cast<uint64_t>(fetch_word(r, p)) |
         static_cast<uint64_t>(fetch_word(r, p + 1)) << 32;
}

const char *ravo_fetch_text(ravo_reader *r) {
  uint32_t words = ravo_fetch_u32(r);
  if (words == 0)
    return nullptr;
  const uint32_t *p = ravo_read_words(r, words);
  if (p == nullptr)
    return nullptr;
  // The characters must end within their words; a string that does not is
  // damage, never a text to read past.
  if (memchr(p, 0, static_cast<size_t>(words) * 4) == nullptr) {
    r->damaged = true;
    return nullptr;
  }
  return reinterpret_cast<const char *>(p);
}

uint64_t ravo_position(const ravo_reader *r) {
  zor_assert(r->mode > 0);
  return r->start + r->offset;
}

void ravo_sync(ravo_reader *reader, uint64_t base, uint64_t length) {
  ravo_reader &r = *reader;
  zor_assert(r.mode > 0);
  uint64_t target = base + length;
  if (target - r.start <= r.length) {
    r.offset = target - r.start;
    return;
  }
  r.length = r.offset = 0;
  // Beyond the end of the file every later read simply finds nothing.
  if (target > r.file_words)
    target = r.file_words;
  fseek(r.file, static_cast<long>(target * 4), SEEK_SET);
  long at = ftell(r.file);
  r.start = at > 0 ? static_cast<uint64_t>(at) / 4 : 0;
}

bool ravo_is_sub_tag(uint32_t t, uint32_t s) {
  uint32_t mask_t = (t - 1) ^ t;
  uint32_t mask_s = (s - 1) ^ s;
  return (mask_t >> 8) == mask_s && ((s ^ t) & ~mask_t) == 0;
}

namespace {

// Reads a record's tag and length and notes where its payload begins.
// False at the tag 0 or the end of the file, and for a record cut short by
// the end of the file, which ends the file there.
bool next_record(ravo_reader *r, uint32_t *tag, uint32_t *length,
                 uint64_t *base) {
  *tag = ravo_fetch_u32(r);
  if (*tag == 0)
    return false;
  *length = ravo_fetch_u32(r);
  *base = ravo_position(r);
  return *length <= ravo_words_left(r);
}

// Reads the magic word; false when it is neither byte order of magic.
bool read_magic(ravo_reader *r, uint32_t magic) {
  uint32_t word = ravo_fetch_u32(r);
  if (word == magic)
    return true;
  if (swap_word(word) == magic) {
    r->swap = true;
    return true;
  }
  return false;
}

// Reads the version word; a version other than ours is noted and reading
// goes on.  The message shows the word's four bytes, most significant
// first.
void check_version(ravo_reader *r, const char *name, bool data_file) {
  uint32_t word = ravo_fetch_u32(r);
  if (word == RAVO_VERSION)
    return;
  char found[5];
  for (int i = 0; i < 4; i++)
    found[i] = static_cast<char>(word >> (24 - 8 * i));
  found[4] = 0;
  if (data_file)
    diag_notice(stderr, "%s:version '%.4s', prefer version '%.4s'\n", name,
                found, "408*");
  else
    diag_notice(stderr, "%s:version '%.4s', prefer '%.4s'\n", name, found,
                "408*");
}

// The blocks record of the current function; false on corruption.
bool read_blocks(const cov_session *s, cov_function *fn, uint32_t length) {
  if (fn->blocks != nullptr) {
    diag_notice(stderr, "%s:already seen blocks for '%s'\n", s->notes_name,
                fn->name);
    return true;
  }
  if (length == 0)
    return false;
  fn->block_count = length;
  fn->blocks =
      static_cast<cov_block *>(calloc_or_exit(length, sizeof(cov_block)));
  return true;
}

bool read_arcs(ravo_reader *r, cov_function *fn, uint32_t length) {
  if (length == 0)
    return false;
  uint32_t src = ravo_fetch_u32(r);
  if (src >= fn->block_count || fn->blocks[src].out_arcs != nullptr)
    return false;
  cov_block *source = &fn->blocks[src];
  bool call_arc_seen = false;
  for (uint32_t pairs = (length - 1) / 2; pairs != 0; pairs--) {
    uint32_t dest = ravo_fetch_u32(r);
    uint32_t flags = ravo_fetch_u32(r);
    if (dest >= fn->block_count)
      return false;
    cov_arc *arc = static_cast<cov_arc *>(calloc_or_exit(1, sizeof(cov_arc)));
    arc->source = source;
    arc->dest = &fn->blocks[dest];
    arc->on_tree = (flags & RAVO_ARC_ON_TREE) != 0;
    arc->fake = (flags & RAVO_ARC_FAKE) != 0;
    arc->fall_through = (flags & RAVO_ARC_FALLTHROUGH) != 0;
    arc->next_out = source->out_arcs;
    source->out_arcs = arc;
    source->out_unknown++;
    arc->next_in = arc->dest->in_arcs;
    arc->dest->in_arcs = arc;
    arc->dest->in_unknown++;
    if (arc->fake && src != 0) {
      // A fake arc leaving a block other than the entry is a call that
      // does not return: the block is a call site.
      source->call_site = 1;
      arc->call_no_return = 1;
      call_arc_seen = true;
    }
    if (!arc->on_tree)
      fn->counter_count++;
  }
  if (call_arc_seen) {
    // The call may throw: the block's other real exits are throw arcs.
    for (cov_arc *arc = source->out_arcs; arc != nullptr; arc = arc->next_out)
      if (!arc->fake && !arc->fall_through)
        arc->is_throw = 1;
    fn->has_catch = 1;
  }
  return true;
}

bool read_lines(cov_session *s, cov_function *fn, uint32_t length,
                uint64_t base, uint32_t *current_source) {
  ravo_reader *r = &s->reader;
  if (length == 0)
    return false;
  uint32_t index = ravo_fetch_u32(r);
  if (index >= fn->block_count || fn->blocks[index].line_words != nullptr)
    return false;
  uint32_t capacity = length - 1;
  uint32_t *words =
      static_cast<uint32_t *>(calloc_or_exit(capacity, sizeof(uint32_t)));
  uint32_t used = 0;
  uint64_t end = base + length;
  bool ok = false;
  for (;;) {
    // The items must end inside the record: a sequence without its end
    // mark is damage, not a reason to read the records after it.
    if (ravo_position(r) >= end)
      break;
    uint32_t line = ravo_fetch_u32(r);
    if (line != 0) {
      if (line > cov_max_line)
        break;
      uint32_t need = used == 0 ? 3 : 1;
      if (capacity - used < need)
        break;
      if (used == 0) {
        words[used++] = 0;
        words[used++] = *current_source;
      }
      words[used++] = line;
      continue;
    }
    const char *name = ravo_fetch_text(r);
    if (r->damaged || ravo_position(r) > end)
      break;
    if (name == nullptr) {
      ok = true;
      break;
    }
    if (capacity - used < 2)
      break;
    *current_source = cov_lookup_source(s, name);
    words[used++] = 0;
    words[used++] = *current_source;
  }
  if (!ok) {
    free(words);
    return false;
  }
  fn->blocks[index].line_words = words;
  fn->blocks[index].line_word_count = used;
  return true;
}

} // namespace

cov_function *cov_read_notes_file(cov_session *s, const char *notes_name) {
  ravo_reader *r = &s->reader;
  if (!ravo_open(r, notes_name)) {
    diag_notice(stderr, "%s:cannot open notes file\n", notes_name);
    return nullptr;
  }
  struct stat st;
  s->notes_mtime = fstat(fileno(r->file), &st) == 0 ? st.st_mtime : 0;

  if (!read_magic(r, RAVO_NOTES_MAGIC)) {
    diag_notice(stderr, "%s:not a ravo notes file\n", notes_name);
    ravo_finish(r);
    return nullptr;
  }
  check_version(r, notes_name, false);
  s->notes_stamp = ravo_fetch_u32(r);

  cov_function *head = nullptr;
  cov_function **tail = &head;
  cov_function *fn = nullptr;
  uint32_t current_tag = 0;
  uint32_t current_source = 0;
  uint32_t tag, length;
  uint64_t base;
  while (next_record(r, &tag, &length, &base)) {
    bool ok = true;
    if (tag == RAVO_TAG_FUNCTION) {
      fn = nullptr;
      current_tag = 0;
      uint32_t ident = ravo_fetch_u32(r);
      uint32_t line_checksum = ravo_fetch_u32(r);
      uint32_t graph_checksum = ravo_fetch_u32(r);
      const char *name = ravo_fetch_text(r);
      if (name == nullptr) {
        ok = false; // a function needs a name
      } else {
        char *name_copy = strdup_or_exit(name);
        const char *source_name = ravo_fetch_text(r);
        uint32_t source = r->damaged ? 0 : cov_lookup_source(s, source_name);
        uint32_t first_line = ravo_fetch_u32(r);
        if (r->damaged || first_line > cov_max_line) {
          free(name_copy);
          ok = false;
        } else {
          fn = static_cast<cov_function *>(
              calloc_or_exit(1, sizeof(cov_function)));
          fn->name = name_copy;
          fn->ident = ident;
          fn->line_checksum = line_checksum;
          fn->graph_checksum = graph_checksum;
          fn->source_index = source;
          fn->first_line = first_line;
          current_source = source;
          *tail = fn;
          tail = &fn->next;
          current_tag = RAVO_TAG_FUNCTION;
        }
      }
    } else if (fn != nullptr && tag == RAVO_TAG_BLOCKS) {
      ok = read_blocks(s, fn, length);
    } else if (fn != nullptr && tag == RAVO_TAG_ARCS) {
      ok = read_arcs(r, fn, length);
    } else if (fn != nullptr && tag == RAVO_TAG_LINES) {
      ok = read_lines(s, fn, length, base, &current_source);
    } else if (current_tag == 0 || !ravo_is_sub_tag(current_tag, tag)) {
      fn = nullptr;
      current_tag = 0;
    }
    if (!ok) {
      diag_notice(stderr, "%s:corrupted\n", notes_name);
      break;
    }
    ravo_sync(r, base, length);
  }
  ravo_finish(r);
  if (head == nullptr)
    diag_notice(stderr, "%s:no functions found\n", notes_name);
  return head;
}

namespace {

// A program summary; only its runs are used.  False when the histogram
// flags a bucket beyond the table.
bool ravo_read_summary(ravo_reader *r, uint32_t *runs) {
  ravo_fetch_u32(r); // checksum
  ravo_fetch_u32(r); // count
  *runs = ravo_fetch_u32(r);
  for (int i = 0; i < 3; i++)
    ravo_fetch_u64(r);
  uint32_t bitmap[8];
  for (uint32_t &word : bitmap)
    word = ravo_fetch_u32(r);
  // The histogram's entries are read in bitmap order and not kept.
  for (unsigned w = 0; w < 8; w++)
    for (unsigned b = 0; b < 32; b++) {
      if ((bitmap[w] >> b & 1) == 0)
        continue;
      if (32 * w + b >= RAVO_HISTOGRAM_BUCKETS)
        return false;
      ravo_fetch_u32(r);
      ravo_fetch_u64(r);
      ravo_fetch_u64(r);
    }
  return true;
}

// Functions of the operand by ident, for the data file's lookups: the
// positions in list order of every function with that ident.
struct function_index {
  std::vector<cov_function *> list;
  std::unordered_map<uint32_t, std::vector<uint32_t>> by_ident;

  explicit function_index(cov_function *functions) {
    for (cov_function *fn = functions; fn != nullptr; fn = fn->next) {
      by_ident[fn->ident].push_back(static_cast<uint32_t>(list.size()));
      list.push_back(fn);
    }
  }

  // The first function with the ident after position current (to the end
  // of the list), else the first in the whole list; -1 when there is none.
  int64_t find(uint32_t ident, int64_t current) const {
    auto it = by_ident.find(ident);
    if (it == by_ident.end())
      return -1;
    const std::vector<uint32_t> &at = it->second;
    if (current >= 0) {
      auto after = std::upper_bound(at.begin(), at.end(),
                                    static_cast<uint32_t>(current));
      if (after != at.end())
        return *after;
    }
    return at.front();
  }
};

} // namespace

int cov_read_data_file(cov_session *s, cov_function *functions) {
  ravo_reader *r = &s->reader;
  const char *data_name = s->data_name;
  if (!ravo_open(r, data_name)) {
    diag_notice(stderr, "%s:cannot open data file, assuming not executed\n",
                data_name);
    s->no_data_file = true;
    s->operand_without_data = true;
    return 0;
  }
  if (!read_magic(r, RAVO_DATA_MAGIC)) {
    diag_notice(stderr, "%s:not a ravo data file\n", data_name);
    ravo_finish(r);
    return 1;
  }
  check_version(r, data_name, true);
  if (ravo_fetch_u32(r) != s->notes_stamp) {
    diag_notice(stderr, "%s:stamp mismatch with notes file\n", data_name);
    ravo_finish(r);
    return 1;
  }

  function_index index(functions);
  int64_t current = -1;
  uint32_t tag, length;
  uint64_t base;
  while (next_record(r, &tag, &length, &base)) {
    if (tag == RAVO_TAG_PROGRAM_SUMMARY) {
      uint32_t runs;
      if (!ravo_read_summary(r, &runs)) {
        diag_notice(stderr, "%s:corrupted\n", data_name);
        ravo_finish(r);
        return 1;
      }
      s->program_count++;
      s->run_total += runs;
    } else if (tag == RAVO_TAG_FUNCTION && length == 3) {
      uint32_t ident = ravo_fetch_u32(r);
      current = index.find(ident, current);
      if (current < 0) {
        diag_notice(stderr, "%s:unknown function '%u'\n", data_name, ident);
      } else {
        cov_function *fn = index.list[current];
        uint32_t line_checksum = ravo_fetch_u32(r);
        uint32_t graph_checksum = ravo_fetch_u32(r);
        if (line_checksum != fn->line_checksum ||
            graph_checksum != fn->graph_checksum) {
          diag_notice(stderr, "%s:profile mismatch for '%s'\n", data_name,
                      fn->name);
          ravo_finish(r);
          return 1;
        }
      }
    } else if (tag == RAVO_TAG_COUNTERS && current >= 0) {
      cov_function *fn = index.list[current];
      if (length != 2 * static_cast<uint64_t>(fn->counter_count)) {
        diag_notice(stderr, "%s:profile mismatch for '%s'\n", data_name,
                    fn->name);
        ravo_finish(r);
        return 1;
      }
      if (fn->counts == nullptr)
        fn->counts = static_cast<int64_t *>(
            calloc_or_exit(fn->counter_count, sizeof(int64_t)));
      for (uint32_t i = 0; i < fn->counter_count; i++)
        fn->counts[i] =
            cov_add(fn->counts[i], static_cast<int64_t>(ravo_fetch_u64(r)));
    }
    ravo_sync(r, base, length);
  }
  ravo_finish(r);
  return 0;
}
