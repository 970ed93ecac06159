#include "preprocessor/directives.h"

#include <cstdlib>

#include "diagnostics/line-map.h"
#include "preprocessor/files.h"
#include "preprocessor/reader.h"
#include "support/alloc.h"

prep_input_buffer *prep_stack_buffer(prep_instance *reader,
                                     unsigned char *text, std::size_t length,
                                     bool preprocessed) {
  // Buffers come and go in strict stack order, often (a paste pushes one):
  // each record is its own allocation, freed when it is popped.
  auto *buffer = static_cast<prep_input_buffer *>(
      calloc_or_exit(1, sizeof(prep_input_buffer)));
  buffer->pos = text;
  buffer->next_line_start = text;
  buffer->text_start = text;
  buffer->text_end = text + length;
  buffer->flags = preprocessed ? PREP_BUF_PREPROCESSED : 0;
  buffer->line_exhausted = 1;
  buffer->below = reader->buffer;
  reader->buffer = buffer;
  return buffer;
}

void prep_unstack_buffer(prep_instance *reader) {
  prep_input_buffer *buffer = reader->buffer;
  // Unterminated conditionals are reported here by the directives
  // component; this buffer has none until it lands.
  reader->in_skipped_group = 0;
  reader->buffer = buffer->below;
  std::free(buffer->line_notes);
  buffer->line_notes = nullptr;
  prep_file_entry *file = buffer->source_file;
  unsigned char *owned = buffer->owned_text;
  std::free(buffer);
  if (file) {
    prep_file_popped(reader, file, owned);
    prep_note_file_change(reader, LC_LEAVE, nullptr, 0, 0);
  }
}

int prep_run_directive_line(prep_instance *, bool) { return 0; }

void prep_note_file_change(prep_instance *reader, int reason,
                           const char *file, std::uint32_t line,
                           std::uint8_t system_level) {
  const locmap_entry *map = nullptr;
  if (reader->locmaps) {
    map = locmap_add_entry(reader->locmaps, reason, system_level, file, line);
    if (map) {
      locmap_start_line(reader->locmaps, map->ordinary.line, 127);
    }
  }
  if (reader->host_hooks.on_file_change) {
    reader->host_hooks.on_file_change(reader, map);
  }
}

void prep_intern_directive_names(prep_instance *) {}
