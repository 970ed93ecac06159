// Include files: search, lookup caches, reading, once-only files, stacking.
#include "preprocessor/files.h"
#include "preprocessor/instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/charset.h"
#include "preprocessor/deps.h"
#include "preprocessor/directives.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/obstack.h"
#include "preprocessor/pch.h"
#include "preprocessor/report.h"
#include "support/alloc.h"
#include "support/filenames.h"
#include "support/hashtab.h"
#include "support/md5.h"

namespace {

// One lookup of a name from a starting directory; a record without a start
// directory belongs to the directory table and holds a directory.
struct file_lookup {
  // Next lookup of the same name from another start. A table slot holds the head of this chain,
  // and the newest record comes first.
  file_lookup *next;
  prep_search_dir *start_dir;
  // Highest location handed out when the record was made; prep_file_seen_before compares it with a
  // given location.
  loc_id location;
  // A prep_file_entry when start_dir is set, a prep_search_dir when it is null. lookup_name picks
  // the cast by that test, so the two fields must be set together.
  void *value;
};

constexpr std::size_t lookups_per_block = 127;

} // namespace

// A block of lookup records; the reader keeps a chain of them.
struct prep_lookup_block {
  prep_lookup_block *next;
  std::size_t used;
  // Records are handed out in order and never moved or freed one by one, so the slots and next
  // links pointing at them stay valid until the whole block goes.
  file_lookup records[lookups_per_block];
};

namespace {

// Directory records made by the reader (the directory of a file, or a
// sub-directory of the remapping); the reader owns their names too.
struct owned_dir {
  // Must stay the first member: the directory table stores the address of this field, and
  // free_dir_chain casts it back to the owned_dir around it.
  prep_search_dir dir;
  char *owned_name;
};

// Name shared by a whole chain. Hashing and comparing look at the head record alone, which is
// enough because add_lookup puts a record only on the slot found for its name.
const char *lookup_name(const file_lookup *record) {
  if (record->start_dir) {
    return static_cast<const prep_file_entry *>(record->value)->name;
  }
  return static_cast<const prep_search_dir *>(record->value)->name;
}

std::uint32_t lookup_hash(const void *entry) {
  return oht_string_hash(lookup_name(static_cast<const file_lookup *>(entry)));
}

int lookup_equal(const void *entry, const void *key) {
  return path_name_compare(lookup_name(static_cast<const file_lookup *>(entry)),
                           static_cast<const char *>(key)) == 0;
}

std::uint32_t absent_hash(const void *entry) { return oht_string_hash(entry); }

int absent_equal(const void *entry, const void *key) {
  return std::strcmp(static_cast<const char *>(entry),
                     static_cast<const char *>(key)) == 0;
}

file_lookup *new_lookup(prep_instance *reader) {
  auto *block = reader->files.lookup_blocks;
  // Blocks come zeroed, so a fresh one starts with used at 0. With 127 records to a block, the
  // 128th request finds the newest block full and puts another in front of it.
  if (!block || block->used == lookups_per_block) {
    auto *fresh = static_cast<prep_lookup_block *>(
        calloc_or_exit(1, sizeof(prep_lookup_block)));
    fresh->next = block;
    reader->files.lookup_blocks = fresh;
    block = fresh;
  }
  return &block->records[block->used++];
}

loc_id current_location(prep_instance *reader) {
  return reader->locmaps ? reader->locmaps->highest_location : 0;
}

void **name_slot(open_hash_table *table, const char *name,
                 oht_insert_mode mode) {
  // The hash given here must be the one lookup_hash and absent_hash compute from a stored entry.
  // If they differed, an entry would no longer be found once the table rehashed it.
  return oht_slot_hashed(table, name, oht_string_hash(name), mode);
}

void add_lookup(prep_instance *reader, void **slot, prep_search_dir *start,
                void *value) {
  file_lookup *record = new_lookup(reader);
  record->next = static_cast<file_lookup *>(*slot);
  record->start_dir = start;
  record->location = current_location(reader);
  record->value = value;
  *slot = record;
}

// Closes and frees all that an entry owns. The text is released through data_block, not data,
// since data need not point at the start of the allocation. Fields never filled in are null, which
// free accepts; a closed descriptor is -1. The caller must have taken the entry off the file list,
// or be dropping that list.
void free_file(prep_file_entry *file) {
  if (file->fd >= 0) {
    close(file->fd);
  }
  std::free(file->data_block);
  std::free(file->name);
  std::free(file->path);
  std::free(file->pch_path);
  std::free(file->parent_dir_text);
  std::free(file);
}

void free_remap_pairs(char **pairs) {
  if (!pairs) {
    return;
  }
  // The array is flat, with a name followed by its replacement, and ends in one null pointer. Each
  // string is its own allocation.
  for (char **p = pairs; *p; ++p) {
    std::free(*p);
  }
  std::free(pairs);
}

int free_dir_chain(void **slot, void *) {
  // The records lie in the lookup blocks, not in the directory being freed, so record->next can
  // still be read after the value is gone.
  for (auto *record = static_cast<file_lookup *>(*slot); record;
       record = record->next) {
    auto *owned = static_cast<owned_dir *>(record->value);
    free_remap_pairs(owned->dir.remap_pairs);
    std::free(owned->owned_name);
    std::free(owned);
  }
  return 1;
}

// NAME joined to the directory DIR with "/" unless DIR is empty or already
// ends in one.
char *join_dir(const char *dir, std::size_t dir_length, const char *name) {
  std::string path(dir, dir_length);
  // With "inc" and "a.h" this gives "inc/a.h", and "inc/" gives the same. An empty directory
  // leaves the name as it is, which is how absolute names pass through no_dir_record.
  if (dir_length && dir[dir_length - 1] != '/') {
    path += '/';
  }
  path += name;
  return strdup_or_exit(path.c_str());
}

// The system level of a report about a missing or unreadable file.
int failure_system_level(prep_instance *reader) {
  if (reader->input.buffer && reader->locmaps &&
      reader->locmaps->highest_line >= 2) {
    return reader->input.buffer->system_level;
  }
  return 0;
}

} // namespace

// Opening, reading and the stat of precompiled forms go through this table; fstat, dup and close
// are called directly. The open wrapper is needed because open is variadic, so its own address has
// not the plain three-argument type.
prep_file_calls prep_file_system = {
    [](const char *path, int flags, mode_t mode) {
      return open(path, flags, mode);
    },
    [](const char *path, struct stat *status) { return stat(path, status); },
    [](int fd, void *buffer, std::size_t count) {
      return read(fd, buffer, count);
    },
};

void prep_init_file_tables(prep_instance *reader) {
  reader->files.file_list = nullptr;
  reader->files.lookup_blocks = nullptr;
  reader->files.no_dir_record.name = "";
  reader->files.no_dir_record.length = 0;
  // None of the three tables is given a delete function, since their entries are owned elsewhere:
  // files by file_list, records by the lookup blocks, directories by free_dir_chain and absent
  // names by an obstack.
  reader->files.file_table =
      oht_create(127, lookup_hash, lookup_equal, nullptr);
  reader->files.dir_table = oht_create(127, lookup_hash, lookup_equal, nullptr);
  reader->files.absent_names =
      oht_create(127, absent_hash, absent_equal, nullptr);
}

// Order matters here. Files go first through their own list, directory records next while their
// chains can still be walked, and the lookup blocks last because those chains live in them. The
// file table is only destroyed, never visited, since by then its records point at freed entries.
void prep_free_file_tables(prep_instance *reader) {
  prep_file_entry *file = reader->files.file_list;
  while (file) {
    prep_file_entry *next = file->list_next;
    free_file(file);
    file = next;
  }
  reader->files.file_list = nullptr;
  if (reader->files.dir_table) {
    oht_visit(reader->files.dir_table, free_dir_chain, nullptr);
    oht_destroy(reader->files.dir_table);
  }
  if (reader->files.file_table) {
    oht_destroy(reader->files.file_table);
  }
  if (reader->files.absent_names) {
    oht_destroy(reader->files.absent_names);
  }
  reader->files.dir_table = reader->files.file_table =
      reader->files.absent_names = nullptr;
  auto *block = reader->files.lookup_blocks;
  while (block) {
    prep_lookup_block *next = block->next;
    std::free(block);
    block = next;
  }
  // Null again, so that a later prep_init_file_tables or a second call to this function starts
  // from an empty state.
  reader->files.lookup_blocks = nullptr;
  // Remapping pairs of the host's directories were read by the reader.
  for (prep_search_dir *d = reader->files.quote_chain; d; d = d->next) {
    free_remap_pairs(d->remap_pairs);
    d->remap_pairs = nullptr;
  }
}

void prep_reset_file_tables(prep_instance *reader) {
  prep_free_file_tables(reader);
  prep_init_file_tables(reader);
}

void prep_set_include_chains(prep_instance *reader, prep_search_dir *quote,
                             prep_search_dir *bracket, bool quote_skips) {
  reader->files.quote_chain = quote;
  // One list serves both chains: the bracket chain is a tail of the quote chain. With q1, b1, b2
  // and BRACKET at b1, quoted names search all three and angled names b1 and b2. When BRACKET is
  // not on the list, angled names search the whole of it.
  reader->files.bracket_chain = quote;
  reader->files.quote_skips_current_dir = quote_skips;
  for (prep_search_dir *d = quote; d; d = d->next) {
    // Null means the remapping file has not been read yet; an empty array means it was read and
    // gave nothing.
    d->remap_pairs = nullptr;
    d->length = static_cast<std::uint32_t>(std::strlen(d->name));
    if (d == bracket) {
      reader->files.bracket_chain = bracket;
    }
  }
}

void prep_set_bracket_chain(prep_instance *reader, prep_search_dir *bracket) {
  reader->files.bracket_chain = bracket;
}

// The one record for the directory NAME, made on first use. A later call gets the same record with
// the system level it was first given, whatever SYSTEM_LEVEL says now. Sharing the record matters
// because prep_find_file recognises an earlier search by comparing directory pointers.
prep_search_dir *prep_dir_record(prep_instance *reader, const char *name,
                                 std::uint8_t system_level) {
  void **slot = name_slot(reader->files.dir_table, name, OHT_INSERT);
  for (auto *record = static_cast<file_lookup *>(*slot); record;
       record = record->next) {
    if (!record->start_dir) {
      return static_cast<prep_search_dir *>(record->value);
    }
  }
  auto *owned = static_cast<owned_dir *>(calloc_or_exit(1, sizeof(owned_dir)));
  // A search that starts in this directory goes on along the quote chain, so a file's own
  // directory is tried before the configured ones.
  owned->dir.next = reader->files.quote_chain;
  // The record keeps its own copy: sub-directory names are built on the
  // fly and a file's directory text may go before the record does.
  owned->owned_name = strdup_or_exit(name);
  owned->dir.name = owned->owned_name;
  owned->dir.length = static_cast<std::uint32_t>(std::strlen(name));
  owned->dir.system_level = system_level;
  add_lookup(reader, slot, nullptr, &owned->dir);
  return &owned->dir;
}

namespace {

// Reads DIR's remapping file "header.zor" once.
void read_remap_file(prep_search_dir *dir) {
  std::vector<char *> pairs;
  char *path = join_dir(dir->name, dir->length, "header.zor");
  FILE *in = std::fopen(path, "r");
  std::free(path);
  if (in) {
    std::string line;
    int c;
    // Testing for end of file at the bottom lets a last line without a newline count as well; the
    // continue below jumps to that same test.
    do {
      line.clear();
      while ((c = std::fgetc(in)) != EOF && c != '\n') {
        line += static_cast<char>(c);
      }
      auto is_space = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\f' || ch == '\v' ||
               ch == '\r';
      };
      std::size_t i = 0;
      while (i < line.size() && is_space(line[i]))
        ++i;
      std::size_t from = i;
      while (i < line.size() && !is_space(line[i]))
        ++i;
      std::string first = line.substr(from, i - from);
      while (i < line.size() && is_space(line[i]))
        ++i;
      from = i;
      while (i < line.size() && !is_space(line[i]))
        ++i;
      std::string second = line.substr(from, i - from);
      // A line needs two words, and further words are ignored. In directory "inc" the line "a.h
      // sub/b.h" yields the pair "a.h", "inc/sub/b.h", while a replacement starting with "/" is
      // kept as written.
      if (first.empty() || second.empty()) {
        continue;
      }
      pairs.push_back(strdup_or_exit(first.c_str()));
      pairs.push_back(second[0] == '/'
                          ? strdup_or_exit(second.c_str())
                          : join_dir(dir->name, dir->length, second.c_str()));
    } while (c != EOF);
    std::fclose(in);
  }
  // The array is allocated even when there are no pairs or no file. Its lone null terminator makes
  // remap_pairs non-null, which keeps the file from being opened again for every name.
  auto **array =
      static_cast<char **>(malloc_or_exit((pairs.size() + 1) * sizeof(char *)));
  std::copy(pairs.begin(), pairs.end(), array);
  array[pairs.size()] = nullptr;
  dir->remap_pairs = array;
}

// The remapped path of NAME in DIR, following sub-directories; null when
// no remapping file maps it.
char *remap_file_name(prep_instance *reader, const char *name,
                      prep_search_dir *dir) {
  for (;;) {
    if (!dir->remap_pairs) {
      read_remap_file(dir);
    }
    for (char **p = dir->remap_pairs; *p; p += 2) {
      if (path_name_compare(p[0], name) == 0) {
        return strdup_or_exit(p[1]);
      }
    }
    // Reached with an absolute name, or after a doubled slash: "a//b.h" leaves "/b.h" for the
    // second round. Neither is followed into sub-directories.
    if (name[0] == '/') {
      return nullptr;
    }
    const char *slash = std::strchr(name + 1, '/');
    if (!slash) {
      return nullptr;
    }
    std::string sub(dir->name, dir->length);
    if (!sub.empty() && sub.back() != '/') {
      sub += '/';
    }
    // The first component moves from the name to the directory, slash included. For "sys/io.h" in
    // "inc" the next round looks up "io.h" in the remapping file of "inc/sys/".
    sub.append(name, static_cast<std::size_t>(slash - name) + 1);
    // Going through the directory table keeps the pairs read for this sub-directory, so later
    // names below it reuse them.
    prep_search_dir *found =
        prep_dir_record(reader, sub.c_str(), dir->system_level);
    dir = found;
    name = slash + 1;
  }
}

} // namespace

// Opens the entry's path and fills in its status. On success fd is open and open_errno is 0; on
// failure fd is -1 and open_errno says why. ENOENT has a special role: it is the one error after
// which prep_find_file goes on to the next directory.
bool prep_open_file(prep_file_entry *file) {
  if (file->path[0]) {
    file->fd = prep_file_system.open(file->path, O_RDONLY | O_NOCTTY, 0666);
  } else {
    // Standard input: a duplicate, so closing it leaves descriptor 0 alone.
    file->fd = dup(0);
  }
  if (file->fd >= 0) {
    if (fstat(file->fd, &file->status) == 0) {
      if (!S_ISDIR(file->status.st_mode)) {
        file->open_errno = 0;
        return true;
      }
      // A directory named like the header counts as not found, so the search moves on instead of
      // stopping at it. ENOTDIR, from a path component that is a plain file, is turned into ENOENT
      // below for the same reason.
      errno = ENOENT;
    }
    // close may change errno, and the cause of the failure is still needed for open_errno.
    const int saved = errno;
    close(file->fd);
    errno = saved;
    file->fd = -1;
  } else if (errno == ENOTDIR) {
    errno = ENOENT;
  }
  file->open_errno = errno;
  return false;
}

void prep_open_failed(prep_instance *reader, prep_file_entry *file,
                      bool angled) {
  const int system_level = failure_system_level(reader);
  const prep_settings &s = reader->settings;
  // Mode 1 covers files that are neither angled nor at a system level, mode 2 and above cover
  // both. An angled header in mode 1 gives 1 > 1, so it is not covered and falls to the last
  // branch, where it is only a warning if no output is needed.
  const bool print_deps = s.dep_mode > ((angled || system_level) ? 1u : 0u);
  errno = file->open_errno;
  int level;
  if (print_deps) {
    // A missing header may stand as a dependency under the name it was asked for. Without output
    // to produce that is enough and nothing is reported; with output the run cannot go on, so the
    // error is still fatal.
    if (s.dep_missing_ok && errno == ENOENT) {
      prep_deps_push_dependency(prep_deps_of(reader), file->name);
      if (!s.dep_need_output) {
        return;
      }
      level = PREP_DL_FATAL;
    } else {
      level = PREP_DL_FATAL;
    }
  } else {
    level = (s.dep_mode == 0 || s.dep_need_output) ? PREP_DL_FATAL
                                                   : PREP_DL_WARNING;
  }
  // Set again because recording the dependency may have changed errno, which the report relies on.
  errno = file->open_errno;
  prep_errno_report(reader, level, file->path);
}

bool prep_probe_pch_candidate(prep_instance *reader, prep_file_entry *file,
                              const char *candidate) {
  // prep_open_file works on the entry's path, so the candidate is lent to it for the call. The
  // entry does not own that string; the old path has to be back before anything can free the
  // entry.
  char *saved_path = file->path;
  file->path = const_cast<char *>(candidate);
  bool valid = false;
  if (prep_open_file(file)) {
    // A valid candidate keeps its descriptor open in file->fd for prep_stack_file to pass on to
    // pch_read. A rejected one is closed at once, so the entry can be opened again for the next
    // candidate or the header itself.
    valid = reader->host_hooks.pch_probe(reader, candidate, file->fd);
    if (!valid) {
      close(file->fd);
      file->fd = -1;
    }
  }
  if (reader->settings.list_headers) {
    // One dot per include level above the first; none while the main file
    // itself is probed (the depth is still 0 then).
    const unsigned depth = reader->locmaps ? reader->locmaps->depth : 0;
    for (unsigned i = 1; i < depth; ++i) {
      std::fputc('.', stderr);
    }
    std::fprintf(stderr, "%c %s\n", valid ? '!' : 'x', candidate);
  }
  file->path = saved_path;
  return valid;
}

namespace {

// Whether precompiled headers are probed for FILE: only before any file
// other than the main file (and default includes) was read.
bool may_probe_pch(prep_instance *reader, const prep_file_entry *file) {
  if (!file->name[0] || !reader->host_hooks.pch_probe) {
    return false;
  }
  for (prep_file_entry *entry = reader->files.file_list; entry;
       entry = entry->list_next) {
    // The list has the newest file first, so this looks at the latest file that was not a default
    // include. If that is the main file, no real include has been looked up yet; any other file
    // ends the probing for good. FILE itself is not on the list at this point.
    if (!entry->implicit_include) {
      return entry->is_main;
    }
  }
  return true;
}

// Probes the precompiled forms of FILE's candidate path: true when one is
// valid (it becomes the file's pch_path, its descriptor stays open).
// *INVALID is set when a precompiled form exists but none was valid.
bool probe_pch(prep_instance *reader, prep_file_entry *file, bool *invalid) {
  std::string form = std::string(file->path) + ".zpx";
  struct stat status;
  // No precompiled form here leaves *INVALID alone, so a bad one met in an earlier directory is
  // still remembered when the search ends.
  if (prep_file_system.stat(form.c_str(), &status) != 0) {
    return false;
  }
  std::vector<std::string> candidates;
  // The form of "a.h" is "a.h.zpx". If that is a directory, each entry in it is a candidate, tried
  // in the order readdir gives, and the first valid one wins. An empty or unopenable directory has
  // no candidates and so counts as invalid.
  if (S_ISDIR(status.st_mode)) {
    if (DIR *dir = opendir(form.c_str())) {
      while (dirent *d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") && std::strcmp(d->d_name, "..")) {
          candidates.push_back(form + "/" + d->d_name);
        }
      }
      closedir(dir);
    }
  } else {
    candidates.push_back(form);
  }
  for (const std::string &candidate : candidates) {
    if (prep_probe_pch_candidate(reader, file, candidate.c_str())) {
      file->pch_path = strdup_or_exit(candidate.c_str());
      return true;
    }
  }
  *invalid = true;
  return false;
}

} // namespace

prep_file_entry *prep_find_file(prep_instance *reader, const char *name,
                                prep_search_dir *start, bool fake, bool angled,
                                bool implicit) {
  if (!start) {
    prep_report(reader, PREP_DL_ICE, "NULL directory in find_file");
    return nullptr;
  }
  // SLOT is kept across the whole search and written at the end. Nothing in between may insert
  // into file_table, since growth would move the slots; the directory and absent-name tables are
  // separate and may grow freely.
  void **slot = name_slot(reader->files.file_table, name, OHT_INSERT);
  for (auto *record = static_cast<file_lookup *>(*slot); record;
       record = record->next) {
    // A record matches only for the same start directory, because the same name may lead to
    // another file from elsewhere. Failed searches are recorded too, so a hit may return an entry
    // with open_errno set.
    if (record->start_dir == start) {
      return static_cast<prep_file_entry *>(record->value);
    }
  }
  auto *file = static_cast<prep_file_entry *>(
      calloc_or_exit(1, sizeof(prep_file_entry)));
  file->fd = -1;
  file->dir = start;
  // With no buffer stacked yet, the file being looked up is taken as the main one.
  file->is_main = reader->input.buffer == nullptr;
  file->name = strdup_or_exit(name);
  file->implicit_include = implicit;
  prep_search_dir *seen_chain_start = nullptr;
  bool from_chain_start = false;
  bool invalid_pch = false;
  // Settled once before the loop, so that every directory of this search is treated alike.
  const bool probing = !fake && may_probe_pch(reader, file);
  if (fake) {
    file->path = strdup_or_exit(name);
  } else {
    for (;;) {
      prep_search_dir *d = file->dir;
      char *candidate = nullptr;
      bool builder_failed = false;
      if (reader->settings.remap_names && d != &reader->files.no_dir_record) {
        candidate = remap_file_name(reader, name, d);
      }
      if (!candidate) {
        // A directory with a path builder names its own files. A null answer means it has none by
        // this name, and the loop moves to the next directory without touching the file system.
        if (d->path_builder) {
          candidate = d->path_builder(name, d);
          builder_failed = candidate == nullptr;
        } else {
          candidate = join_dir(d->name, d->length, name);
        }
      }
      bool found = false;
      if (!builder_failed) {
        if (reader->settings.shorten_system_headers && d->system_level) {
          // The resolved path replaces the candidate only when it is strictly shorter:
          // "/usr/lib/x/../../include/a.h" becomes "/usr/include/a.h" if no links are involved. A
          // null result, for a path that does not resolve, keeps the candidate.
          char *real = real_path_copy(candidate);
          if (real && std::strlen(real) < std::strlen(candidate)) {
            std::free(candidate);
            candidate = real;
          } else {
            std::free(real);
          }
        }
        // Full paths that failed with ENOENT are not opened again until the tables are reset, so a
        // header created meanwhile at such a path stays unseen.
        if (oht_find(reader->files.absent_names, candidate)) {
          std::free(candidate);
        } else {
          std::free(file->path);
          file->path = candidate;
          if (probing && probe_pch(reader, file, &invalid_pch)) {
            found = true;
          } else if (prep_open_file(file)) {
            found = true;
          } else if (file->open_errno != ENOENT) {
            // Any other error, such as a file without read permission, ends the search here. Going
            // on could silently pick up a different header of the same name further down the
            // chain.
            prep_open_failed(reader, file, false);
            found = true;
          } else {
            std::size_t length = std::strlen(candidate) + 1;
            // The table stores the pointer itself, so the name needs a copy that outlives the
            // candidate, which is freed just below.
            auto *copy = static_cast<char *>(
                prep_obstack_alloc(&reader->files.absent_space, length, false));
            std::memcpy(copy, candidate, length);
            *name_slot(reader->files.absent_names, copy, OHT_INSERT) = copy;
            std::free(file->path);
            file->path = strdup_or_exit(name);
          }
        }
      }
      if (found) {
        break;
      }
      file->open_errno = ENOENT;
      file->dir = d->next;
      // From a chain head onward the search is the same for every includer. If an earlier search
      // already started or passed there, its result is taken over and the new entry dropped. For
      // example, "x.h" asked for from two directories that lack it is searched along the quote
      // chain only once.
      if (file->dir && (file->dir == reader->files.bracket_chain ||
                        file->dir == reader->files.quote_chain)) {
        file_lookup *shared = static_cast<file_lookup *>(*slot);
        while (shared && shared->start_dir != file->dir) {
          shared = shared->next;
        }
        if (shared) {
          free_file(file);
          file = static_cast<prep_file_entry *>(shared->value);
          from_chain_start = true;
          seen_chain_start = shared->start_dir;
          break;
        }
        // Remembered so that the result can be recorded for this start as well. When both heads
        // are passed, the later one is kept.
        seen_chain_start = file->dir;
      }
      if (!file->dir) {
        if (reader->host_hooks.on_missing_header) {
          const char *path =
              reader->host_hooks.on_missing_header(reader, name, &file->dir);
          if (path) {
            std::free(file->path);
            file->path = strdup_or_exit(path);
            // A file supplied by the hook goes on the list, which will free it, but gets no lookup
            // record. The same name asked for again is searched for and put to the hook once more.
            if (prep_open_file(file)) {
              file->list_next = reader->files.file_list;
              reader->files.file_list = file;
              if (!*slot) {
                // The insert lookup claimed this slot. Leaving it claimed but empty would upset
                // the table's count, so it is given back unless it already holds a chain.
                oht_unreserve_slot(reader->files.file_table, slot);
              }
              return file;
            }
          }
        }
        // An invalid precompiled form is an error only now that no directory had the header
        // itself; otherwise the text was used instead.
        if (invalid_pch) {
          prep_report(reader, PREP_DL_ERROR,
                      "one or more PCH files were found, but they were "
                      "invalid");
          if (!reader->settings.warn_invalid_pch) {
            prep_report(reader, PREP_DL_ERROR,
                        "use -Winvalid-pch for more information");
          }
        }
        // A missing default include is no error. The entry is dropped without a report or a
        // record, and prep_enter_include takes the null as nothing to stack.
        if (implicit) {
          free_file(file);
          if (!*slot) {
            oht_unreserve_slot(reader->files.file_table, slot);
          }
          return nullptr;
        }
        prep_open_failed(reader, file, angled);
        break;
      }
    }
  }
  // A shared entry is already on the list; adding it twice would make prep_free_file_tables free
  // it twice.
  if (!from_chain_start) {
    file->list_next = reader->files.file_list;
    reader->files.file_list = file;
  }
  add_lookup(reader, slot, start, file);
  // A second record under the chain head lets a later search from another directory stop there. It
  // is left out when it would repeat the one just added or the one the result came from.
  if (seen_chain_start && seen_chain_start != start && !from_chain_start) {
    add_lookup(reader, slot, seen_chain_start, file);
  }
  return file;
}

// The directory where the search for NAME begins; prep_find_file follows next from there. The
// order of the tests is the priority: an absolute name first, then include-next, angled, command
// line, and last the quoted forms. Null, after a report, means there is nowhere to look.
prep_search_dir *prep_search_start(prep_instance *reader, const char *name,
                                   bool angled, int type) {
  prep_search_dir *dir = nullptr;
  if (name[0] == '/') {
    return &reader->files.no_dir_record;
  }
  prep_file_entry *current = reader->input.buffer
                                 ? reader->input.buffer->source_file
                                 : reader->files.primary_file;
  // Starts after the directory in which the current file was found, so a wrapper header can reach
  // the one it hides. A file opened without a search directory has no such place and is treated
  // like an ordinary include.
  if (type == PREP_INCLUDE_NEXT && current && current->dir &&
      current->dir != &reader->files.no_dir_record) {
    dir = current->dir->next;
  } else if (angled) {
    dir = reader->files.bracket_chain;
  } else if (type == PREP_INCLUDE_COMMAND_LINE) {
    // Names from the command line are relative to the working directory, not to the directory of
    // the main file, and then follow the quote chain.
    dir = prep_dir_record(reader, "./", 0);
  } else if (reader->files.quote_skips_current_dir) {
    dir = reader->files.quote_chain;
  } else if (current) {
    // Built once per file from the path it was found under: "src/a/x.h" gives "src/a/" and a bare
    // "x.h" gives an empty string, which join_dir adds nothing to.
    if (!current->parent_dir_text) {
      const char *base = base_name_of(current->path);
      std::size_t length = static_cast<std::size_t>(base - current->path);
      current->parent_dir_text =
          static_cast<char *>(malloc_or_exit(length + 1));
      std::memcpy(current->parent_dir_text, current->path, length);
      current->parent_dir_text[length] = '\0';
    }
    dir = prep_dir_record(
        reader, current->parent_dir_text,
        reader->input.buffer ? reader->input.buffer->system_level : 0);
  }
  if (!dir) {
    prep_report(reader, PREP_DL_ERROR,
                "no include path in which to search for %s", name);
  }
  return dir;
}

// Makes room for 16 zero bytes after the text and puts a line end in the first of them, so a
// reader of the text meets a terminator. LENGTH does not count it. *TO_FREE receives the
// allocation, which differs from the returned pointer when a byte order mark is skipped.
const unsigned char *prep_pad_input(unsigned char *buffer, std::size_t size,
                                    std::size_t *length,
                                    unsigned char **to_free) {
  std::size_t n = *length;
  // Reallocates when the padding does not fit or when more than 4096 bytes would lie idle. 10
  // bytes in a buffer of 8208 shrink it to 26, while a regular file read in full has exactly 16 to
  // spare and stays where it is.
  if (size - n > 4096 || size - n < 16) {
    buffer = static_cast<unsigned char *>(realloc_or_exit(buffer, n + 16));
  }
  std::memset(buffer + n, 0, 16);
  // After a final '\r' another '\r' is used, because a '\n' would join it into a single "\r\n"
  // line end.
  buffer[n] = (n > 0 && buffer[n - 1] == '\r') ? '\r' : '\n';
  *to_free = buffer;
  // The UTF-8 byte order mark is stepped over, not removed. A file holding only the mark ends up
  // with length 0 and starts at its terminator.
  if (n > 2 && buffer[0] == 0xef && buffer[1] == 0xbb && buffer[2] == 0xbf) {
    *length = n - 3;
    return buffer + 3;
  }
  return buffer;
}

// A buffer for a large file is asked to be backed by huge pages where the
// system offers them: filling it then takes a fault for each 2 MiB rather
// than for each page.
void advise_large_buffer(unsigned char *buffer, std::size_t size) {
  const std::size_t large = std::size_t{4} << 20;
  if (size < large) {
    return;
  }
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  // madvise wants a page-aligned start, so the range is rounded inward: the start up, the end
  // down. Its result is ignored, as the buffer works the same without huge pages.
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t end = (start + size) / page * page;
  if (end > first) {
    madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
  }
}

// Reads and converts the whole file into memory, unless its text is still held. A file that failed
// before returns false without another report. On return the descriptor is closed in every case
// where one was open for reading; a later reading opens the path anew.
bool prep_read_file(prep_instance *reader, prep_file_entry *file) {
  if (file->data_valid) {
    return true;
  }
  if (file->unreadable || file->open_errno) {
    return false;
  }
  // A file stacked before was closed after its first reading.
  if (file->fd < 0 && !prep_open_file(file)) {
    prep_open_failed(reader, file, false);
    return false;
  }
  const bool regular = S_ISREG(file->status.st_mode);
  auto give_up = [&](unsigned char *buffer) {
    file->unreadable = 1;
    std::free(buffer);
    close(file->fd);
    file->fd = -1;
    return false;
  };
  if (S_ISBLK(file->status.st_mode)) {
    prep_report(reader, PREP_DL_ERROR, "%s is a block device", file->path);
    return give_up(nullptr);
  }
  // A regular file is read up to the size fstat gave, so bytes appended meanwhile are left out.
  // Pipes and the like have no useful size and start with room for 8192 bytes. The 16 extra bytes
  // are kept free for the padding.
  std::size_t expected =
      regular ? static_cast<std::size_t>(file->status.st_size) : 8192;
  if (expected > SIZE_MAX - 16) {
    alloc_failed(expected);
  }
  std::size_t size = expected + 16;
  auto *buffer = static_cast<unsigned char *>(malloc_or_exit(size));
  advise_large_buffer(buffer, size);
  std::size_t total = 0;
  for (;;) {
    std::size_t want = regular ? expected - total : size - 16 - total;
    if (want == 0) {
      if (regular) {
        break;
      }
      // The limit is tested before each doubling, when the room is full: 8192 grows to 16384, then
      // 32768, until the room has reached max_stream_size.
      if (size - 16 >= reader->files.max_stream_size) {
        prep_report(reader, PREP_DL_ERROR, "%s is too large", file->path);
        return give_up(buffer);
      }
      size = (size - 16) * 2 + 16;
      buffer = static_cast<unsigned char *>(realloc_or_exit(buffer, size));
      continue;
    }
    ssize_t got = prep_file_system.read(file->fd, buffer + total, want);
    if (got < 0) {
      // A signal interrupted the call before any data came, so the same read is tried again.
      if (errno == EINTR) {
        continue;
      }
      prep_errno_report(reader, PREP_DL_ERROR, file->path);
      return give_up(buffer);
    }
    if (got == 0) {
      if (regular && total < expected) {
        prep_report(reader, PREP_DL_WARNING, "%s is shorter than expected",
                    file->path);
      }
      break;
    }
    total += static_cast<std::size_t>(got);
  }
  close(file->fd);
  file->fd = -1;
  // The raw buffer is handed to the conversion and not freed here; what the entry keeps is the
  // block that comes back.
  std::size_t length = 0;
  unsigned char *block = nullptr;
  const char *charset = reader->settings.source_charset
                            ? reader->settings.source_charset
                            : prep_default_charset();
  file->data = prep_transcode_input(reader, charset, buffer, size, total,
                                    &block, &length);
  file->data_block = block;
  // From here on st_size is the length of the converted text, not of the file on disk. Stacking
  // and the comparisons of contents depend on that.
  file->status.st_size = static_cast<off_t>(length);
  file->data_valid = 1;
  // A digest belongs to one reading of the text and has to be computed again for this one.
  file->digest_valid = 0;
  return true;
}

namespace {

// ENTRY's file read again through a temporary entry (freed with
// free_file), or null when it cannot be read.
prep_file_entry *read_again(prep_instance *reader,
                            const prep_file_entry *entry) {
  // The temporary entry stays off the file list and out of the tables. ENTRY's own status and text
  // are left untouched, and the caller frees the result.
  auto *temp = static_cast<prep_file_entry *>(
      calloc_or_exit(1, sizeof(prep_file_entry)));
  temp->fd = -1;
  temp->name = strdup_or_exit(entry->name);
  temp->path = strdup_or_exit(entry->path);
  if (prep_open_file(temp) && prep_read_file(reader, temp)) {
    return temp;
  }
  free_file(temp);
  return nullptr;
}

// Whether ENTRY's text equals FILE's (FILE's text is held).  ENTRY is read
// through a temporary entry when its own text is not held.
bool same_contents(prep_instance *reader, prep_file_entry *file,
                   prep_file_entry *entry) {
  if (entry->data_valid) {
    // The caller has already found both sizes equal, so the comparison stays inside both texts.
    return std::memcmp(entry->data, file->data,
                       static_cast<std::size_t>(file->status.st_size)) == 0;
  }
  prep_file_entry *temp = read_again(reader, entry);
  if (!temp) {
    return false;
  }
  const bool same =
      temp->status.st_size == file->status.st_size &&
      std::memcmp(temp->data, file->data,
                  static_cast<std::size_t>(file->status.st_size)) == 0;
  free_file(temp);
  return same;
}

// Makes sure ENTRY's digest is known: from its text when held, else from
// one reading through a temporary entry.  False when it cannot be read or
// no longer has the size it had.
bool entry_digest(prep_instance *reader, prep_file_entry *entry) {
  if (entry->digest_valid) {
    return true;
  }
  const auto size = static_cast<std::size_t>(entry->status.st_size);
  if (entry->data_valid) {
    md5_of_buffer(entry->data, size, entry->digest);
    entry->digest_valid = 1;
    return true;
  }
  if (prep_file_entry *temp = read_again(reader, entry)) {
    // If the file changed size since its first reading, its digest would not belong to the
    // recorded size. It is left unknown, and the file then counts as different.
    if (static_cast<std::size_t>(temp->status.st_size) == size) {
      md5_of_buffer(temp->data, size, entry->digest);
      entry->digest_valid = 1;
    }
    free_file(temp);
  }
  return entry->digest_valid;
}

// Whether an earlier file with FILE's time, size and text was seen (only
// once-only ones unless importing).  Digests, computed once per file, pass
// over the files that differ; equal digests are confirmed byte for byte.
bool seen_with_same_contents(prep_instance *reader, prep_file_entry *file,
                             bool import) {
  for (prep_file_entry *entry = reader->files.file_list; entry;
       entry = entry->list_next) {
    // The cheap tests come first: only entries with the same modification time and size get as far
    // as digests, which may need the file read again.
    if (entry == file || !(entry->include_once || import) ||
        entry->open_errno || entry->unreadable ||
        entry->status.st_mtime != file->status.st_mtime ||
        entry->status.st_size != file->status.st_size) {
      continue;
    }
    // An entry that was found but never read still has its on-disk size, which cannot be compared
    // with a converted length.
    if (entry->times_stacked == 0 && !entry->data_valid) {
      continue;
    }
    if (!entry_digest(reader, file) || !entry_digest(reader, entry) ||
        std::memcmp(entry->digest, file->digest, sizeof file->digest) != 0) {
      continue;
    }
    if (same_contents(reader, file, entry)) {
      return true;
    }
  }
  return false;
}

} // namespace

// Puts FILE on the input stack, or returns false when there is nothing to read. The checks run
// from cheap to costly: flags, then the guard macro, then a precompiled form, and only after these
// is the text read and compared with other files.
bool prep_stack_file(prep_instance *reader, prep_file_entry *file,
                     bool import) {
  if (file->include_once) {
    return false;
  }
  if (import) {
    // Marked before the count is tested, so an import also bars later plain includes. A file
    // stacked earlier is refused now; a new one is stacked this once and stopped by the first test
    // from then on.
    prep_mark_once_only(reader, file);
    if (file->times_stacked) {
      return false;
    }
  }
  // prep_file_popped recorded the macro that guards the whole file. While it is defined the text
  // would yield nothing, so the file is not even opened.
  if (file->guard && prep_node_type(file->guard) == PREP_NODE_MACRO) {
    return false;
  }
  if (file->pch_path) {
    // The hook gets the descriptor left open by the probe, and the entry gives it up. pch_path is
    // cleared as well, so including the file again would read its text. False is returned because
    // no buffer was stacked.
    if (reader->host_hooks.pch_read) {
      reader->host_hooks.pch_read(reader, file->pch_path, file->fd, file->path);
    } else if (file->fd >= 0) {
      close(file->fd);
    }
    file->fd = -1;
    std::free(file->pch_path);
    file->pch_path = nullptr;
    return false;
  }
  if (!prep_read_file(reader, file)) {
    return false;
  }
  // A restored state may say the file was already included.
  if (prep_file_entries_seen(reader, file, import)) {
    return false;
  }
  // Comparing contents can mean reading files again, so it is skipped until some file has been
  // marked once-only.
  if (reader->files.once_only_seen &&
      seen_with_same_contents(reader, file, import)) {
    return false;
  }
  std::uint8_t level = 0;
  if (reader->input.buffer && file->dir) {
    // The higher of the two levels wins, so whatever a system header includes is itself treated as
    // system text.
    level = file->dir->system_level > reader->input.buffer->system_level
                ? file->dir->system_level
                : reader->input.buffer->system_level;
  }
  // A file read for the first time is a dependency when the dependency
  // mode covers its system level.
  const std::uint32_t dep_threshold = level ? 1 : 0;
  // In mode 1 a file at level 0 passes with 1 > 0 and one at level 1 fails with 1 > 1; mode 2
  // takes both. times_stacked is still 0 only on the first stacking, so it must be tested before
  // it is raised below.
  if (reader->settings.dep_mode > dep_threshold && file->times_stacked == 0 &&
      !(file->is_main && reader->settings.dep_skip_main)) {
    prep_deps_push_dependency(prep_deps_of(reader), file->path);
  }
  // The text now belongs to the buffer, which frees it when popped. Clearing the flag makes a
  // nested include of the same file read a fresh copy instead of sharing this one.
  file->data_valid = 0;
  file->times_stacked += 1;
  const bool preprocessed =
      reader->settings.input_preprocessed && !reader->settings.only_directives;
  prep_input_buffer *buffer = prep_stack_buffer(
      reader, const_cast<unsigned char *>(file->data),
      static_cast<std::size_t>(file->status.st_size), preprocessed);
  buffer->system_level = level;
  buffer->source_file = file;
  buffer->owned_text = file->data_block;
  // Guard detection starts over for the new file. If guard_valid still holds when the file is
  // popped, guard_macro becomes its guard.
  reader->files.guard_valid = 1;
  reader->files.guard_macro = nullptr;
  prep_note_file_change(reader, LC_ENTER, file->path, 1, level);
  return true;
}

bool prep_enter_include(prep_instance *reader, const char *name, bool angled,
                        int type) {
  prep_search_dir *dir = prep_search_start(reader, name, angled, type);
  if (!dir) {
    return false;
  }
  prep_file_entry *file = prep_find_file(reader, name, dir, false, angled,
                                         type == PREP_INCLUDE_DEFAULT);
  if (!file) {
    return false;
  }
  bool stepped_back = false;
  // Left alone when the file failed to open or a precompiled form takes its place, as no new text
  // follows the directive then.
  if (type <= PREP_INCLUDE_IMPORT && !file->open_errno && !file->pch_path &&
      reader->locmaps && reader->locmaps->highest_location > 0) {
    // The directive's line ends here; the included file's first location
    // follows it directly.
    reader->locmaps->highest_location -= 1;
    stepped_back = true;
  }
  const bool stacked =
      prep_stack_file(reader, file, type == PREP_INCLUDE_IMPORT);
  // Nothing was stacked, because of a guard or a once-only mark for example. The includer goes on,
  // so the location taken back is restored.
  if (!stacked && stepped_back) {
    reader->locmaps->highest_location += 1;
  }
  return stacked;
}

bool prep_stack_command_line_include(prep_instance *reader, const char *name) {
  return prep_enter_include(reader, name, false, PREP_INCLUDE_COMMAND_LINE);
}

bool prep_stack_default_include(prep_instance *reader, const char *name) {
  // Searched like an angled name. A missing file is passed over in silence, since this type makes
  // the search implicit.
  return prep_enter_include(reader, name, true, PREP_INCLUDE_DEFAULT);
}

// Makes an entry for NAME without looking for it on disk; its path is the name as given. The entry
// is listed and recorded like any other.
prep_file_entry *prep_fake_include(prep_instance *reader, const char *name) {
  prep_search_dir *dir = prep_search_start(reader, name, false, 0);
  if (!dir) {
    return nullptr;
  }
  return prep_find_file(reader, name, dir, true, false, false);
}

void prep_mark_once_only(prep_instance *reader, prep_file_entry *file) {
  // The reader-wide flag turns on the comparison of contents in prep_stack_file, so copies of this
  // file under other paths are caught too.
  reader->files.once_only_seen = 1;
  file->include_once = 1;
}

void prep_file_popped(prep_instance *reader, prep_file_entry *file,
                      unsigned char *owned_text) {
  // A guard once found is kept, even if a later reading of the file does not show one.
  if (reader->files.guard_valid && !file->guard) {
    file->guard = reader->files.guard_macro;
  }
  reader->files.guard_valid = 0;
  std::free(owned_text);
  // When a file includes itself, the entry may by now hold a different text from the one being
  // popped, or none. Only a matching block is cleared; otherwise a text still held by the entry
  // would be lost.
  if (owned_text == file->data_block) {
    file->data_block = nullptr;
    file->data = nullptr;
    file->data_valid = 0;
  }
}

namespace {

bool lookup_chain_seen(prep_instance *reader, const char *name,
                       const loc_id *before) {
  auto *record = static_cast<file_lookup *>(
      oht_find_hashed(reader->files.file_table, name, oht_string_hash(name)));
  for (; record; record = record->next) {
    auto *file = static_cast<prep_file_entry *>(record->value);
    // Failed lookups are recorded as well and must not count. With BEFORE given, lookups made at a
    // later location are passed over.
    if (!file->open_errno && (!before || record->location <= *before)) {
      return true;
    }
  }
  return false;
}

struct candidate_list {
  std::vector<const char *> paths;
};

int collect_candidate(void **slot, void *data) {
  auto *record = static_cast<file_lookup *>(*slot);
  auto *file = static_cast<prep_file_entry *>(record->value);
  // Picks files stacked exactly once that have neither a guard nor a once-only mark; the main file
  // needs none.
  if (!file->include_once && !file->guard && file->times_stacked == 1 &&
      !file->is_main) {
    static_cast<candidate_list *>(data)->paths.push_back(file->path);
  }
  return 1;
}

} // namespace

bool prep_was_included(prep_instance *reader, const char *name) {
  return lookup_chain_seen(reader, name, nullptr);
}

bool prep_file_seen_before(prep_instance *reader, const char *name,
                           loc_id location) {
  return lookup_chain_seen(reader, name, &location);
}

void prep_list_guard_candidates(prep_instance *reader) {
  candidate_list list;
  oht_visit(reader->files.file_table, collect_candidate, &list);
  if (list.paths.empty()) {
    return;
  }
  // The table is visited in hash order, so the paths are sorted to give a stable listing.
  std::sort(list.paths.begin(), list.paths.end(),
            [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
  std::fputs("Multiple include guards may be useful for:\n", stderr);
  for (const char *path : list.paths) {
    std::fputs(path, stderr);
    std::fputc('\n', stderr);
  }
}

void prep_mark_system_header(prep_instance *reader, bool system,
                             bool extern_c) {
  prep_input_buffer *buffer = reader->input.buffer;
  if (!buffer) {
    return;
  }
  // 0 is user code, 1 a system header and 2 a system header to be treated as extern "C". Files
  // included from here on inherit the level through prep_stack_file.
  buffer->system_level = system ? (extern_c ? 2 : 1) : 0;
  const locmap_entry *map =
      reader->locmaps ? locmap_last_ordinary_entry(reader->locmaps) : nullptr;
  const char *file =
      map ? map->ordinary.file
          : (buffer->source_file ? buffer->source_file->path : "");
  std::uint32_t line =
      map && reader->locmaps
          ? locmap_entry_line(map, reader->locmaps->highest_line)
          : 1;
  prep_note_file_change(reader, LC_RENAME, file, line, buffer->system_level);
}

void prep_switch_file(prep_instance *reader, int reason, const char *name) {
  prep_note_file_change(reader, reason, name, 1, 0);
}

// 1 if NAME is newer than the current file, 0 if it is as old or older, -1 if either is not
// available. Equal times give 0, as the comparison is strict.
int prep_file_newer_than(prep_instance *reader, const char *name, bool angled) {
  prep_search_dir *dir = prep_search_start(reader, name, angled, 0);
  if (!dir) {
    return -1;
  }
  prep_file_entry *file =
      prep_find_file(reader, name, dir, false, angled, false);
  if (!file || file->open_errno) {
    return -1;
  }
  // The search leaves the file open for reading, but only its time is wanted. prep_read_file opens
  // it again should it be included later.
  if (file->fd >= 0) {
    close(file->fd);
    file->fd = -1;
  }
  prep_file_entry *current = reader->input.buffer
                                 ? reader->input.buffer->source_file
                                 : reader->files.primary_file;
  if (!current) {
    return -1;
  }
  return file->status.st_mtime > current->status.st_mtime ? 1 : 0;
}

const char *prep_file_name(const prep_file_entry *file) { return file->name; }
const char *prep_file_path(const prep_file_entry *file) { return file->path; }
prep_search_dir *prep_file_dir(const prep_file_entry *file) {
  return file->dir;
}
// Points into the entry itself, so it lives as long as the entry does. After a reading its st_size
// is the length of the converted text.
struct stat *prep_file_stat(prep_file_entry *file) {
  return &file->status;
}
prep_input_buffer *prep_current_buffer(prep_instance *reader) {
  return reader->input.buffer;
}
prep_file_entry *prep_buffer_file(const prep_input_buffer *buffer) {
  return buffer->source_file;
}
prep_input_buffer *prep_buffer_below(const prep_input_buffer *buffer) {
  return buffer->below;
}
