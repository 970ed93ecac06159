// Lexer input: buffers, line cleaning, line notes and comments.
#include "preprocessor/lex-input.h"
#include "preprocessor/instance.h"

#include <cstdlib>
#include <cstring>

#include "preprocessor/chunks.h"
#include "preprocessor/directives.h"
#include "preprocessor/lexer.h"
#include "preprocessor/line-search.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/reader.h"
#include "preprocessor/report.h"
#include "support/alloc.h"
#include "support/chartab.h"

namespace {

struct trigraph_table {
  unsigned char map[256];
};

constexpr trigraph_table make_trigraph_map() {
  trigraph_table table{};
  const char pairs[] = "=#)]!|([\'^>}/\\<{-~";
  for (const char *p = pairs; *p; p += 2) {
    table.map[static_cast<unsigned char>(p[0])] =
        static_cast<unsigned char>(p[1]);
  }
  return table;
}

constexpr trigraph_table trigraphs = make_trigraph_map();

} // namespace

const unsigned char (&prep_trigraph_map)[256] = trigraphs.map;

namespace {

bool is_hspace(unsigned char c) { return char_has_class(c, CC_OTHER_SPACE); }

} // namespace

void prep_add_line_note(prep_input_buffer *buffer, unsigned char *position,
                        std::uint32_t type) {
  if (buffer->note_count == buffer->note_capacity) {
    std::uint32_t capacity = buffer->note_capacity * 2 + 200;
    buffer->line_notes = static_cast<prep_line_note *>(
        realloc_or_exit(buffer->line_notes, capacity * sizeof(prep_line_note)));
    buffer->note_capacity = capacity;
  }
  buffer->line_notes[buffer->note_count].position = position;
  buffer->line_notes[buffer->note_count].type = type;
  buffer->note_count += 1;
}

void prep_splice_line(prep_instance *reader) {
  prep_input_buffer *buffer = reader->input.buffer;
  buffer->note_index = 0;
  buffer->note_count = 0;
  buffer->line_exhausted = 0;
  unsigned char *s = buffer->next_line_start;
  buffer->pos = s;
  buffer->line_start = s;
  unsigned char *d;

  if (buffer->flags & PREP_BUF_PREPROCESSED) {
    while (*s != '\n' && *s != '\r') {
      ++s;
    }
    d = s;
    if (*s == '\r' && s != buffer->text_end && s[1] == '\n') {
      ++s;
    }
    goto done;
  }

  {
    // Fast path: the line stays where it is unless a splice or a replaced
    // trigraph makes text move.
    const unsigned char *backslash = nullptr;
    for (;;) {
      s = const_cast<unsigned char *>(prep_line_search(s));
      unsigned char c = *s;
      if (c == '\\') {
        backslash = s++;
        continue;
      }
      if (c == '?') {
        if (s[1] == '?' && prep_trigraph_map[s[2]]) {
          prep_add_line_note(buffer, s, s[2]);
          if (reader->settings.replace_trigraphs) {
            d = s;
            *d = prep_trigraph_map[s[2]];
            s += 2;
            break;
          }
        }
        ++s;
        continue;
      }
      // A line end.
      d = s;
      if (s == buffer->text_end) {
        goto done;
      }
      if (c == '\r' && s[1] == '\n') {
        ++s;
        if (s == buffer->text_end) {
          goto done;
        }
      }
      if (!backslash) {
        goto done;
      }
      unsigned char *p = d;
      while (is_hspace(p[-1])) {
        --p;
      }
      if (p - 1 != backslash) {
        goto done;
      }
      prep_add_line_note(buffer, p - 1, p != d ? ' ' : '\\');
      d = p - 2;
      buffer->next_line_start = p - 1;
      break;
    }

    // Slow path: every later byte of the logical line is copied down to d.
    for (;;) {
      unsigned char c = *++s;
      *++d = c;
      if (c == '\n' || c == '\r') {
        if (c == '\r' && s != buffer->text_end && s[1] == '\n') {
          ++s;
        }
        if (s == buffer->text_end) {
          break;
        }
        unsigned char *p = d;
        while (p != buffer->next_line_start && is_hspace(p[-1])) {
          --p;
        }
        if (p == buffer->next_line_start || p[-1] != '\\') {
          break;
        }
        prep_add_line_note(buffer, p - 1, p != d ? ' ' : '\\');
        d = p - 2;
        buffer->next_line_start = p - 1;
      } else if (c == '?' && s[1] == '?' && prep_trigraph_map[s[2]]) {
        prep_add_line_note(buffer, d, s[2]);
        if (reader->settings.replace_trigraphs) {
          *d = prep_trigraph_map[s[2]];
          s += 2;
        }
      }
    }
  }

done:
  *d = '\n';
  prep_add_line_note(buffer, d + 1, PREP_NOTE_LINE_END);
  buffer->next_line_start = s + 1;
}

bool prep_fresh_line(prep_instance *reader) {
  for (;;) {
    prep_input_buffer *buffer = reader->input.buffer;
    if (!buffer) {
      return false;
    }
    if (!buffer->line_exhausted) {
      return true;
    }
    if (buffer->next_line_start < buffer->text_end) {
      prep_splice_line(reader);
      return true;
    }
    if (reader->expander.arg_gathering) {
      return false;
    }
    if (buffer->text_start != buffer->text_end &&
        !(buffer->flags & PREP_BUF_PREPROCESSED) &&
        buffer->next_line_start > buffer->text_end) {
      buffer->next_line_start = buffer->text_end;
    }
    const bool stop = (buffer->flags & PREP_BUF_STOP_AT_END) != 0;
    prep_unstack_buffer(reader);
    if (!reader->input.buffer || stop) {
      return false;
    }
  }
}

bool prep_fresh_line_outside_directive(prep_instance *reader) {
  if (reader->input.lexing_directive) {
    return false;
  }
  return prep_fresh_line(reader);
}

namespace {

// Inside a comment only a "??/" that forms a backslash-newline matters.
bool trigraph_matters_in_comment(prep_instance *reader,
                                 const prep_line_note *note) {
  if (note->type != '/') {
    return false;
  }
  if (reader->settings.replace_trigraphs) {
    return note[1].position == note->position;
  }
  const unsigned char *p = note->position + 3;
  while (is_hspace(*p)) {
    ++p;
  }
  return *p == '\n' && p < note[1].position;
}

} // namespace

void prep_apply_line_notes(prep_instance *reader, bool in_comment) {
  prep_input_buffer *buffer = reader->input.buffer;
  // A traditional-mode directive overlay: the buffer reads scanned text,
  // which its notes do not describe.
  if (buffer == reader->input.buffer_beneath) {
    return;
  }
  for (;;) {
    prep_line_note *note = &buffer->line_notes[buffer->note_index];
    if (note->position > buffer->pos) {
      break;
    }
    buffer->note_index += 1;
    const std::uint32_t column =
        static_cast<std::uint32_t>(note->position - buffer->line_start + 1);
    if (note->type == PREP_NOTE_SPLICE ||
        note->type == PREP_NOTE_SPACED_SPLICE) {
      if (note->type == PREP_NOTE_SPACED_SPLICE && !in_comment) {
        prep_report_at(reader, PREP_DL_WARNING, prep_highest_line(reader),
                       column, "backslash and newline separated by space");
      }
      if (buffer->next_line_start > buffer->text_end) {
        prep_report_at(reader, PREP_DL_PEDWARN, prep_highest_line(reader),
                       column, "backslash-newline at end of file");
        buffer->next_line_start = buffer->text_end;
      }
      buffer->line_start = note->position;
      prep_next_physical_line(reader, 0);
    } else if (note->type < 256 && prep_trigraph_map[note->type]) {
      if (reader->settings.warn_trigraph_use &&
          (!in_comment || trigraph_matters_in_comment(reader, note))) {
        if (reader->settings.replace_trigraphs) {
          prep_warn_at(reader, PREP_DR_TRIGRAPHS, prep_highest_line(reader),
                       column, "trigraph ??%c converted to %c",
                       static_cast<int>(note->type),
                       static_cast<int>(prep_trigraph_map[note->type]));
        } else {
          prep_warn_at(reader, PREP_DR_TRIGRAPHS, prep_highest_line(reader),
                       column,
                       "trigraph ??%c ignored, use -trigraphs to enable",
                       static_cast<int>(note->type));
        }
      }
    } else if (note->type != PREP_NOTE_HANDLED) {
      std::abort();
    }
  }
}

bool prep_skip_block_comment(prep_instance *reader,
                             const prep_text_sink *sink) {
  prep_input_buffer *buffer = reader->input.buffer;
  const unsigned char *piece = buffer->pos;
  unsigned char *cur = buffer->pos + 1; // past the "*"
  if (*cur == '/') {
    ++cur;
  }
  for (;;) {
    unsigned char c = *cur++;
    if (c == '/') {
      if (cur[-2] == '*') {
        break;
      }
      if (reader->settings.warn_nested_comments && cur[0] == '*' &&
          cur[1] != '/') {
        buffer->pos = cur;
        prep_warn_at(
            reader, PREP_DR_COMMENTS, prep_highest_line(reader),
            static_cast<std::uint32_t>(cur - 1 - buffer->line_start + 1),
            "\"/*\" within comment");
      }
    } else if (c == '\n') {
      buffer->pos = cur - 1;
      prep_apply_line_notes(reader, true);
      if (buffer->next_line_start >= buffer->text_end) {
        if (sink) {
          sink->write(sink->data, piece,
                      static_cast<std::size_t>(cur - 1 - piece));
        }
        return true;
      }
      if (sink) {
        sink->write(sink->data, piece, static_cast<std::size_t>(cur - piece));
      }
      prep_splice_line(reader);
      piece = buffer->pos;
      prep_next_physical_line(
          reader, static_cast<std::uint32_t>(buffer->next_line_start -
                                             buffer->line_start));
      cur = buffer->pos;
    }
  }
  buffer->pos = cur;
  if (sink) {
    sink->write(sink->data, piece, static_cast<std::size_t>(cur - piece));
  }
  prep_apply_line_notes(reader, true);
  return false;
}

bool prep_skip_line_comment(prep_instance *reader) {
  prep_input_buffer *buffer = reader->input.buffer;
  if (!reader->settings.slash_comments && buffer->system_level == 0) {
    return false;
  }
  if (reader->settings.language == PREP_LANG_GNUC89 &&
      reader->settings.pedantic_mode &&
      !(buffer->flags & PREP_BUF_WARNED_SLASH_COMMENTS)) {
    prep_pedwarn(reader, PREP_DR_NONE,
                 "C++ style comments are not allowed in ISO C90");
    prep_pedwarn(reader, PREP_DR_NONE,
                 "(this will be reported only once per input file)");
    buffer->flags |= PREP_BUF_WARNED_SLASH_COMMENTS;
  }
  const loc_id line = prep_highest_line(reader);
  while (*buffer->pos != '\n') {
    ++buffer->pos;
  }
  prep_apply_line_notes(reader, true);
  if (line != prep_highest_line(reader) &&
      reader->settings.warn_nested_comments) {
    prep_warn(reader, PREP_DR_COMMENTS, "multi-line comment");
  }
  return true;
}

void prep_save_comment(prep_instance *reader, prep_lexeme *token,
                       const unsigned char *start, unsigned char type) {
  const unsigned char *end = reader->input.buffer->pos;
  std::size_t length = static_cast<std::size_t>(end - start);
  const bool convert = type == '/' && (reader->input.lexing_directive ||
                                       reader->expander.arg_gathering);
  const std::size_t stored = convert ? length + 2 : length;
  unsigned char *text = prep_text_alloc(reader, stored);
  std::memcpy(text, start, length);
  if (convert) {
    text[1] = '*';
    text[stored - 2] = '*';
    text[stored - 1] = '/';
    for (std::size_t i = 2; i < stored - 2; ++i) {
      if (text[i] == '/' && (text[i - 1] == '*' || text[i + 1] == '*')) {
        text[i] = '|';
      }
    }
  }
  token->kind = TK_COMMENT;
  token->value.str.length = static_cast<std::uint32_t>(stored);
  token->value.str.text = text;

  if (reader->comments.saved_comment_count ==
      reader->comments.saved_comment_capacity) {
    std::uint32_t capacity = reader->comments.saved_comment_capacity
                                 ? reader->comments.saved_comment_capacity * 2
                                 : 256;
    reader->comments.saved_comments = static_cast<prep_saved_comment *>(
        realloc_or_exit(reader->comments.saved_comments,
                        capacity * sizeof(prep_saved_comment)));
    reader->comments.saved_comment_capacity = capacity;
  }
  auto *copy = static_cast<char *>(malloc_or_exit(stored + 1));
  std::memcpy(copy, text, stored);
  copy[stored] = '\0';
  prep_saved_comment &saved =
      reader->comments.saved_comments[reader->comments.saved_comment_count++];
  saved.text = copy;
  saved.location = token->location;
}

void prep_free_saved_comments(prep_instance *reader) {
  for (std::uint32_t i = 0; i < reader->comments.saved_comment_count; ++i) {
    std::free(reader->comments.saved_comments[i].text);
  }
  std::free(reader->comments.saved_comments);
  reader->comments.saved_comments = nullptr;
  reader->comments.saved_comment_count = 0;
  reader->comments.saved_comment_capacity = 0;
}
