// The saved file-entry table: writing, reading and checking once-only headers.
#include "preprocessor/pch.h"
#include "preprocessor/instance.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "preprocessor/charset.h"
#include "preprocessor/files.h"
#include "preprocessor/preprocessor.h"
#include "support/alloc.h"
#include "support/md5.h"

namespace {

prep_saved_table *loaded_table = nullptr;

std::size_t table_bytes(std::uint64_t count) {
  return sizeof(prep_saved_table_header) +
         static_cast<std::size_t>(count) * sizeof(prep_saved_file_entry);
}

int compare_entries(const void *a, const void *b) {
  return std::memcmp(a, b, sizeof(prep_saved_file_entry));
}

} // namespace

bool prep_digest_file_text(prep_instance *reader, const char *path,
                           unsigned char digest[16], std::uint64_t *length) {
  std::FILE *stream = std::fopen(path, "rb");
  if (!stream) {
    return false;
  }
  std::size_t capacity = 8192;
  std::size_t total = 0;
  auto *buffer = static_cast<unsigned char *>(malloc_or_exit(capacity + 16));
  for (;;) {
    if (total == capacity) {
      // A device or pipe that never ends is not digested without bound.
      if (capacity >= reader->files.max_stream_size) {
        std::fclose(stream);
        std::free(buffer);
        errno = EFBIG;
        return false;
      }
      capacity *= 2;
      buffer =
          static_cast<unsigned char *>(realloc_or_exit(buffer, capacity + 16));
    }
    std::size_t got = std::fread(buffer + total, 1, capacity - total, stream);
    total += got;
    if (got == 0) {
      break;
    }
  }
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  if (failed) {
    std::free(buffer);
    return false;
  }
  // The same conversion as reading the file for the lexer, so that the
  // digest written and the digest checked are over the same bytes.
  const char *charset = reader->settings.source_charset
                            ? reader->settings.source_charset
                            : prep_default_charset();
  unsigned char *to_free = nullptr;
  std::size_t text_length = 0;
  const unsigned char *text = prep_transcode_input(
      reader, charset, buffer, capacity + 16, total, &to_free, &text_length);
  md5_of_buffer(text, text_length, digest);
  *length = text_length;
  std::free(to_free);
  return true;
}

bool prep_write_file_entries(prep_instance *reader, std::FILE *stream) {
  std::uint64_t files = 0;
  for (prep_file_entry *f = reader->files.file_list; f; f = f->list_next) {
    ++files;
  }
  auto *table =
      static_cast<prep_saved_table *>(calloc_or_exit(1, table_bytes(files)));
  std::uint64_t count = 0;
  for (prep_file_entry *f = reader->files.file_list; f; f = f->list_next) {
    if (f->unreadable || f->open_errno || f->times_stacked == 0) {
      continue;
    }
    prep_saved_file_entry &e = table->entries[count];
    e.once_only = f->include_once;
    table->header.have_once_only |= f->include_once;
    if (f->data_valid) {
      e.size = static_cast<std::uint64_t>(f->status.st_size);
      md5_of_buffer(f->data, static_cast<std::size_t>(e.size), e.digest);
    } else if (!prep_digest_file_text(reader, f->path, e.digest, &e.size)) {
      // The report of a missing or unreadable header; the entry itself
      // keeps its state.
      const int saved = f->open_errno;
      f->open_errno = errno ? errno : ENOENT;
      prep_open_failed(reader, f, false);
      f->open_errno = saved;
      std::free(table);
      return false;
    }
    ++count;
  }
  table->header.count = count;
  std::qsort(table->entries, static_cast<std::size_t>(count),
             sizeof(prep_saved_file_entry), compare_entries);
  const std::size_t bytes = table_bytes(count);
  const bool written = std::fwrite(table, 1, bytes, stream) == bytes;
  std::free(table);
  return written;
}

bool prep_load_file_entries(prep_instance *, std::FILE *stream) {
  prep_saved_table_header header;
  if (std::fread(&header, sizeof header, 1, stream) != 1) {
    return false;
  }
  if (header.count >
      (SIZE_MAX - sizeof header) / sizeof(prep_saved_file_entry)) {
    return false;
  }
  // The entries are read into a table that grows with what really arrives,
  // so a count the stream cannot hold ends in a short read, not in a huge
  // allocation; the table is installed only when it is complete.
  std::uint64_t capacity = header.count < 1024 ? header.count : 1024;
  auto *table = static_cast<prep_saved_table *>(
      malloc_or_exit(table_bytes(capacity ? capacity : 1)));
  table->header = header;
  for (std::uint64_t i = 0; i < header.count; ++i) {
    if (i == capacity) {
      capacity = capacity * 2 < header.count ? capacity * 2 : header.count;
      table = static_cast<prep_saved_table *>(
          realloc_or_exit(table, table_bytes(capacity)));
    }
    if (std::fread(&table->entries[i], sizeof(prep_saved_file_entry), 1,
                   stream) != 1) {
      std::free(table);
      return false;
    }
  }
  std::free(loaded_table);
  loaded_table = table;
  return true;
}

const prep_saved_table *prep_loaded_file_entries() { return loaded_table; }

void prep_forget_file_entries() {
  std::free(loaded_table);
  loaded_table = nullptr;
}

bool prep_file_entries_seen(prep_instance *reader, prep_file_entry *file,
                            bool import) {
  const prep_saved_table *table = loaded_table;
  if (!table || (!import && !table->header.have_once_only)) {
    return false;
  }
  const std::uint64_t size = static_cast<std::uint64_t>(file->status.st_size);
  // The entries are sorted by their bytes: the size's bytes in memory
  // order, then the digest.  Find the first entry of this size.
  std::uint64_t low = 0;
  std::uint64_t high = table->header.count;
  while (low < high) {
    const std::uint64_t middle = low + (high - low) / 2;
    if (std::memcmp(&table->entries[middle].size, &size, sizeof size) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  bool digest_known = false;
  unsigned char digest[16];
  for (std::uint64_t i = low;
       i < table->header.count && table->entries[i].size == size; ++i) {
    if (!digest_known) {
      if (file->data_valid) {
        md5_of_buffer(file->data, static_cast<std::size_t>(size), digest);
      } else {
        std::uint64_t length = 0;
        if (!prep_digest_file_text(reader, file->path, digest, &length) ||
            length != size) {
          return false;
        }
      }
      digest_known = true;
    }
    const int order = std::memcmp(table->entries[i].digest, digest, 16);
    if (order > 0) {
      break;
    }
    if (order == 0 && (import || table->entries[i].once_only)) {
      if (!import) {
        reader->files.once_only_seen = 1;
        file->include_once = 1;
      }
      return true;
    }
  }
  return false;
}
