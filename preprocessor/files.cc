#include "preprocessor/files.h"

#include "preprocessor/charset.h"
#include "preprocessor/deps.h"
#include "preprocessor/pch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "diagnostics/line-map.h"
#include "preprocessor/directives.h"
#include "preprocessor/reader.h"
#include "preprocessor/report.h"
#include "support/alloc.h"

void prep_init_file_tables(prep_instance *reader) {
  reader->file_list = nullptr;
}

void prep_free_file_tables(prep_instance *reader) {
  prep_file_entry *file = reader->file_list;
  while (file) {
    prep_file_entry *next = file->list_next;
    if (file->fd >= 0) {
      close(file->fd);
    }
    std::free(file->data_block);
    std::free(file->name);
    std::free(file->path);
    std::free(file);
    file = next;
  }
  reader->file_list = nullptr;
}

prep_file_entry *prep_find_file(prep_instance *reader, const char *name,
                                prep_search_dir *dir, bool, bool,
                                bool implicit) {
  auto *file = static_cast<prep_file_entry *>(
      calloc_or_exit(1, sizeof(prep_file_entry)));
  file->name = strdup_or_exit(name);
  file->path = strdup_or_exit(name);
  file->dir = dir;
  file->fd = -1;
  file->is_main = reader->buffer == nullptr;
  file->implicit_include = implicit;
  file->list_next = reader->file_list;
  reader->file_list = file;
  // An empty name stands for standard input.
  file->fd = *name ? open(name, O_RDONLY | O_NOCTTY) : dup(0);
  if (file->fd < 0 || fstat(file->fd, &file->status) != 0) {
    file->open_errno = errno;
    if (file->fd >= 0) {
      close(file->fd);
      file->fd = -1;
    }
    if (!implicit) {
      errno = file->open_errno;
      prep_errno_report(reader, PREP_DL_ERROR, name);
    }
  }
  return file;
}

const unsigned char *prep_pad_input(unsigned char *buffer, std::size_t size,
                                    std::size_t *length,
                                    unsigned char **to_free) {
  std::size_t n = *length;
  if (size - n > 4096 || size - n < 16) {
    buffer = static_cast<unsigned char *>(realloc_or_exit(buffer, n + 16));
  }
  std::memset(buffer + n, 0, 16);
  buffer[n] = (n > 0 && buffer[n - 1] == '\r') ? '\r' : '\n';
  *to_free = buffer;
  if (n > 2 && buffer[0] == 0xef && buffer[1] == 0xbb && buffer[2] == 0xbf) {
    *length = n - 3;
    return buffer + 3;
  }
  return buffer;
}

bool prep_read_file(prep_instance *reader, prep_file_entry *file) {
  if (file->data_valid) {
    return true;
  }
  if (file->unreadable || file->open_errno || file->fd < 0) {
    return false;
  }
  const bool regular = S_ISREG(file->status.st_mode);
  if (S_ISBLK(file->status.st_mode)) {
    prep_report(reader, PREP_DL_ERROR, "%s is a block device", file->path);
    file->unreadable = 1;
    close(file->fd);
    file->fd = -1;
    return false;
  }
  std::size_t expected =
      regular ? static_cast<std::size_t>(file->status.st_size) : 8192;
  if (expected > SIZE_MAX - 16) {
    alloc_failed(expected);
  }
  std::size_t size = expected + 16;
  auto *buffer = static_cast<unsigned char *>(malloc_or_exit(size));
  std::size_t total = 0;
  for (;;) {
    std::size_t want = regular ? expected - total : size - 16 - total;
    if (want == 0) {
      if (regular) {
        break;
      }
      size = (size - 16) * 2 + 16;
      buffer = static_cast<unsigned char *>(realloc_or_exit(buffer, size));
      continue;
    }
    ssize_t got = read(file->fd, buffer + total, want);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      prep_errno_report(reader, PREP_DL_ERROR, file->path);
      file->unreadable = 1;
      std::free(buffer);
      close(file->fd);
      file->fd = -1;
      return false;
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
  std::size_t length = 0;
  unsigned char *block = nullptr;
  const char *charset = reader->settings.source_charset
                            ? reader->settings.source_charset
                            : prep_default_charset();
  file->data = prep_transcode_input(reader, charset, buffer, size, total,
                                    &block, &length);
  file->data_block = block;
  file->status.st_size = static_cast<off_t>(length);
  file->data_valid = 1;
  return true;
}

bool prep_stack_file(prep_instance *reader, prep_file_entry *file,
                     bool import) {
  if (!prep_read_file(reader, file)) {
    return false;
  }
  // A restored state may say the file was already included.
  if (prep_file_entries_seen(reader, file, import)) {
    return false;
  }
  std::uint8_t level = 0;
  if (reader->buffer && file->dir) {
    level = file->dir->system_level > reader->buffer->system_level
                ? file->dir->system_level
                : reader->buffer->system_level;
  }
  // A file read for the first time is a dependency when the dependency
  // mode covers its system level.
  const std::uint32_t dep_threshold = level ? 1 : 0;
  if (reader->settings.dep_mode > dep_threshold && file->times_stacked == 0 &&
      !(file->is_main && reader->settings.dep_skip_main)) {
    prep_deps_push_dependency(prep_deps_of(reader), file->path);
  }
  file->data_valid = 0;
  file->times_stacked += 1;
  const bool preprocessed = reader->settings.input_preprocessed &&
                            !reader->settings.only_directives;
  prep_input_buffer *buffer = prep_stack_buffer(
      reader, const_cast<unsigned char *>(file->data),
      static_cast<std::size_t>(file->status.st_size), preprocessed);
  buffer->system_level = level;
  buffer->source_file = file;
  buffer->owned_text = file->data_block;
  file->data_block = nullptr;
  reader->guard_valid = 1;
  reader->guard_macro = nullptr;
  prep_note_file_change(reader, LC_ENTER, file->path, 1, level);
  return true;
}

void prep_file_popped(prep_instance *, prep_file_entry *,
                      unsigned char *owned_text) {
  std::free(owned_text);
}

void prep_list_guard_candidates(prep_instance *) {}
