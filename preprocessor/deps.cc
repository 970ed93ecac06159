// Make dependency lists: targets, dependencies and the rules written.
#include "preprocessor/deps.h"
#include "preprocessor/instance.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "preprocessor/preprocessor.h"
#include "support/alloc.h"
#include "support/filenames.h"

namespace {

// Grows ARRAY (of COUNT used, CAPACITY allocated) to hold one more element;
// the new capacity is 2n + EXTRA.
template <typename T>
void grow_for_one(T *&array, std::uint32_t count, std::uint32_t &capacity,
                  std::uint32_t extra) {
  if (count < capacity) {
    return;
  }
  // The sum is done in 64 bits, so a doubled capacity that no longer fits the 32-bit field is
  // noticed before it is stored. With EXTRA 8 the capacity goes from 0 to 8, then 24, then 56;
  // EXTRA must not be zero, or an empty array would stay at capacity 0.
  std::uint64_t wanted = std::uint64_t{capacity} * 2 + extra;
  if (wanted > UINT32_MAX) {
    alloc_failed(SIZE_MAX);
  }
  capacity = static_cast<std::uint32_t>(wanted);
  array = static_cast<T *>(realloc_or_exit(array, capacity * sizeof(T)));
}

// Takes over TEXT, which must come from the heap, because free_texts frees it when the lists are
// released. The array may move when it grows, so a pointer to one of its slots must not be kept
// across a call.
void append_text(char **&array, std::uint32_t &count, std::uint32_t &capacity,
                 std::uint32_t extra, char *text) {
  grow_for_one(array, count, capacity, extra);
  array[count++] = text;
}

// Drops the first search-path prefix PATH starts with (when a "/" follows it
// that does not start "../"), then any leading "./" with the slashes after
// it.  A relative path stays relative: the slashes after a stripped prefix
// go too.
const char *strip_prefixes(const prep_dep_lists *lists, const char *path) {
  // Noted before any stripping, because PATH itself moves forward below.
  const bool relative = path[0] != '/';
  for (std::uint32_t i = 0; i < lists->vpath_count; ++i) {
    const std::size_t length = lists->vpath_lengths[i];
    // The match has to end at a slash, so the prefix "src" turns "src/a.c" into "a.c" but leaves
    // "srcs/a.c" alone. "src/../a.c" stays whole as well, since the "../a.c" left over would name
    // another place.
    if (path_name_ncompare(lists->vpaths[i], path, length) == 0 &&
        std::strlen(path) >= length && path[length] == '/' &&
        std::strncmp(path + length + 1, "../", 3) != 0) {
      path += length + 1;
      if (relative) {
        // Without this, "src//a.c" would become "/a.c", an absolute path.
        while (*path == '/') {
          ++path;
        }
      }
      break;
    }
  }
  // Repeated steps are taken, so ".//./a.c" ends as "a.c". A leading "../" is untouched because
  // its second byte is a dot.
  while (path[0] == '.' && path[1] == '/') {
    path += 2;
    while (*path == '/') {
      ++path;
    }
  }
  return path;
}

// TEXT quoted for make: blanks escaped (with the backslashes before them
// doubled), "$" doubled, "#" escaped.
char *quote_for_make(const char *text) {
  const std::size_t length = std::strlen(text);
  // Every byte at most doubles.
  char *result = static_cast<char *>(malloc_or_exit(length * 2 + 1));
  char *out = result;
  for (std::size_t i = 0; i < length; ++i) {
    const char c = text[i];
    switch (c) {
    case ' ':
    case '\t':
      // The backslashes just before the blank were already copied once as ordinary bytes, and this
      // writes the same run a second time. One backslash and a blank thus come out as three
      // backslashes and a blank: a pair standing for the literal backslash, then the escape.
      for (std::size_t j = i; j > 0 && text[j - 1] == '\\'; --j) {
        *out++ = '\\';
      }
      *out++ = '\\';
      break;
    case '$':
      *out++ = '$';
      break;
    case '#':
      *out++ = '\\';
      break;
    default:
      break;
    }
    *out++ = c;
  }
  *out = '\0';
  return result;
}

// Writes TEXT after a separator: a continuation when wrapping is on and the
// column would pass LIMIT, else a space.
void write_item(std::FILE *stream, const char *text, std::uint64_t &column,
                std::uint32_t limit) {
  const std::size_t length = std::strlen(text);
  // The separator is counted after the test. With LIMIT 34, column 30 and a text of 5 bytes, 35
  // exceeds the limit, so the text moves to a continuation line and the column becomes 6: its
  // length and the blank before it.
  column += length;
  if (limit != 0 && column > limit) {
    std::fputs(" \\\n ", stream);
    column = length + 1;
  } else {
    std::fputc(' ', stream);
    column += 1;
  }
  std::fputs(text, stream);
}

void free_texts(char **array, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    std::free(array[i]);
  }
  std::free(array);
}

} // namespace

prep_dep_lists *prep_deps_new() {
  // The zeroed record gives each array a null pointer with count and capacity 0, which is the
  // state the growth code starts from.
  return static_cast<prep_dep_lists *>(
      calloc_or_exit(1, sizeof(prep_dep_lists)));
}

// Frees the record and the texts it owns; null is accepted.
void prep_deps_release(prep_dep_lists *lists) {
  if (!lists) {
    return;
  }
  free_texts(lists->targets, lists->target_count);
  free_texts(lists->deps, lists->dep_count);
  free_texts(lists->vpaths, lists->vpath_count);
  std::free(lists->vpath_lengths);
  std::free(lists);
}

void prep_deps_push_target(prep_dep_lists *lists, const char *text,
                           bool quote) {
  // The stripped name points into TEXT, so both branches below make a copy for the list to own,
  // and TEXT stays with the caller.
  const char *stripped = strip_prefixes(lists, text);
  char *copy = quote ? quote_for_make(stripped) : strdup_or_exit(stripped);
  append_text(lists->targets, lists->target_count, lists->target_capacity, 4,
              copy);
}

void prep_deps_push_default_target(prep_dep_lists *lists, const char *name) {
  if (lists->target_count != 0) {
    return;
  }
  if (name[0] == '\0') {
    prep_deps_push_target(lists, "-", true);
    return;
  }
  const char *base = base_name_of(name);
  // The last dot of the base name ends the stem, so "foo.tar.c" gives "foo.tar.o". A name without
  // a dot keeps its full length, and "foo" gives "foo.o".
  const char *dot = std::strrchr(base, '.');
  const std::size_t stem =
      dot ? static_cast<std::size_t>(dot - base) : std::strlen(base);
  // Three bytes beyond the stem hold ".o" and its terminator.
  char *target = static_cast<char *>(malloc_or_exit(stem + 3));
  std::memcpy(target, base, stem);
  std::memcpy(target + stem, ".o", 3);
  prep_deps_push_target(lists, target, true);
  // The list stored its own quoted copy, so this buffer still belongs here.
  std::free(target);
}

// Stripping comes before quoting, because the prefixes are stored unquoted and would not match an
// escaped path. Duplicates are not filtered out.
void prep_deps_push_dependency(prep_dep_lists *lists, const char *path) {
  append_text(lists->deps, lists->dep_count, lists->dep_capacity, 8,
              quote_for_make(strip_prefixes(lists, path)));
}

// Prefixes act on texts pushed afterwards; entries already in the lists are not stripped again.
void prep_deps_push_search_paths(prep_dep_lists *lists, const char *text) {
  if (text[0] == '\0') {
    return;
  }
  const char *start = text;
  for (;;) {
    const char *end = std::strchr(start, ':');
    const std::size_t length =
        end ? static_cast<std::size_t>(end - start) : std::strlen(start);
    // The texts and their lengths are parallel arrays under one capacity, so both are enlarged
    // before the new capacity is stored.
    if (lists->vpath_count == lists->vpath_capacity) {
      const std::uint64_t wanted = std::uint64_t{lists->vpath_capacity} * 2 + 8;
      if (wanted > UINT32_MAX) {
        alloc_failed(SIZE_MAX);
      }
      lists->vpaths = static_cast<char **>(
          realloc_or_exit(lists->vpaths, wanted * sizeof(char *)));
      lists->vpath_lengths = static_cast<std::uint64_t *>(realloc_or_exit(
          lists->vpath_lengths, wanted * sizeof(std::uint64_t)));
      lists->vpath_capacity = static_cast<std::uint32_t>(wanted);
    }
    char *copy = static_cast<char *>(memdup_or_exit(start, length, length + 1));
    copy[length] = '\0';
    lists->vpaths[lists->vpath_count] = copy;
    lists->vpath_lengths[lists->vpath_count] = length;
    ++lists->vpath_count;
    // A trailing colon ends the list without adding an empty element, so "a:b:" gives two
    // prefixes.
    if (!end || end[1] == '\0') {
      break;
    }
    start = end + 1;
  }
}

void prep_deps_write_rule(const prep_dep_lists *lists, std::FILE *stream,
                          std::uint32_t column_limit) {
  if (column_limit != 0 && column_limit < 34) {
    column_limit = 34;
  }
  // With no target, the column counts just the colon.
  std::uint64_t column = 1;
  if (lists->target_count != 0) {
    std::fputs(lists->targets[0], stream);
    column = std::strlen(lists->targets[0]);
    for (std::uint32_t i = 1; i < lists->target_count; ++i) {
      write_item(stream, lists->targets[i], column, column_limit);
    }
    column += 1;
  }
  std::fputc(':', stream);
  for (std::uint32_t i = 0; i < lists->dep_count; ++i) {
    write_item(stream, lists->deps[i], column, column_limit);
  }
  std::fputc('\n', stream);
}

void prep_deps_write_phony(const prep_dep_lists *lists, std::FILE *stream) {
  for (std::uint32_t i = 1; i < lists->dep_count; ++i) {
    std::fputc('\n', stream);
    std::fputs(lists->deps[i], stream);
    std::fputs(":\n", stream);
  }
}

int prep_deps_write_binary(const prep_dep_lists *lists, std::FILE *stream) {
  const std::uint32_t count = lists->dep_count;
  if (std::fwrite(&count, sizeof count, 1, stream) != 1) {
    return -1;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    // The bytes are written without a terminator, so the reader depends on this length to find the
    // next entry.
    const std::uint64_t length = std::strlen(lists->deps[i]);
    if (std::fwrite(&length, sizeof length, 1, stream) != 1 ||
        std::fwrite(lists->deps[i], 1, length, stream) != length) {
      return -1;
    }
  }
  return 0;
}

// The saved texts are already stripped and quoted, so they are appended as they are. After a
// failure the entries appended so far stay in the lists.
int prep_deps_read_binary(prep_dep_lists *lists, std::FILE *stream,
                          const char *own_name) {
  std::uint32_t count;
  if (std::fread(&count, sizeof count, 1, stream) != 1) {
    return -1;
  }
  std::size_t capacity = 512;
  char *buffer = static_cast<char *>(malloc_or_exit(capacity));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t length;
    // The upper bound keeps the later sums, up to length + 128, from wrapping around.
    if (std::fread(&length, sizeof length, 1, stream) != 1 ||
        length > SIZE_MAX - 128) {
      std::free(buffer);
      return -1;
    }
    // The bytes are read in steps and the buffer grows only as far as the
    // bytes that really arrived, so a length the stream cannot hold ends in
    // a short read rather than a huge allocation.
    std::uint64_t got = 0;
    while (got < length) {
      const std::uint64_t step =
          length - got < 65536 ? length - got : std::uint64_t{65536};
      if (capacity < got + step + 1) {
        std::size_t wanted = capacity * 2;
        if (wanted < got + step + 1) {
          wanted = got + step + 1;
        }
        // For a 600-byte entry and the initial 512-byte buffer, doubling gives 1024, which is cut
        // to 728. The cap still leaves room for the terminator.
        if (wanted > length + 128) {
          wanted = length + 128;
        }
        capacity = wanted;
        buffer = static_cast<char *>(realloc_or_exit(buffer, capacity));
      }
      if (std::fread(buffer + got, 1, step, stream) != step) {
        std::free(buffer);
        return -1;
      }
      got += step;
    }
    buffer[length] = '\0';
    // An entry that is not appended has still been read in full, so the stream stands at the next
    // one.
    if (own_name && path_name_compare(buffer, own_name) != 0) {
      append_text(
          lists->deps, lists->dep_count, lists->dep_capacity, 8,
          static_cast<char *>(memdup_or_exit(buffer, length + 1, length + 1)));
    }
  }
  std::free(buffer);
  return 0;
}

prep_dep_lists *prep_deps_of(prep_instance *reader) {
  if (!reader->dep_lists) {
    auto *lists = prep_deps_new();
    // The prefixes go in before the lists are handed out, so that even the first target or
    // dependency is stripped. The setting is not read again while these lists exist.
    if (const char *paths = reader->settings.dep_search_paths) {
      prep_deps_push_search_paths(lists, paths);
    }
    reader->dep_lists = lists;
  }
  return reader->dep_lists;
}

void prep_deps_push_default_target(prep_instance *reader, const char *name) {
  prep_deps_push_default_target(prep_deps_of(reader), name);
}

void prep_deps_write_rule(prep_instance *reader, std::FILE *stream,
                          unsigned column_limit) {
  prep_deps_write_rule(prep_deps_of(reader), stream, column_limit);
}

void prep_deps_write_phony(prep_instance *reader, std::FILE *stream) {
  prep_deps_write_phony(prep_deps_of(reader), stream);
}

void prep_deps_release(prep_instance *reader) {
  prep_deps_release(reader->dep_lists);
  // Cleared so that a second release does nothing and a later prep_deps_of builds new lists.
  reader->dep_lists = nullptr;
}
