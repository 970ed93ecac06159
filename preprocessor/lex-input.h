// Lexer input: the stack of input buffers, line cleaning in place (splices
// and trigraphs) with line notes delivered when the lexer reaches them, the
// refilling of lines, and the skipping and saving of comments.
#ifndef ZOR_PREPROCESSOR_LEX_INPUT_H
#define ZOR_PREPROCESSOR_LEX_INPUT_H

#include <cstddef>
#include <cstdint>

struct prep_instance;
struct prep_file_entry;
struct prep_lexeme;

// Line-note types besides the trigraph third characters.
enum : std::uint32_t {
  PREP_NOTE_HANDLED = 0,
  PREP_NOTE_LINE_END = '\n',
  PREP_NOTE_SPACED_SPLICE = ' ',
  PREP_NOTE_SPLICE = '\\',
};

struct prep_line_note {
  unsigned char *position;
  std::uint32_t type;
};

enum : std::uint8_t {
  PREP_BUF_WARNED_SLASH_COMMENTS = 0x1,
  PREP_BUF_PREPROCESSED = 0x2,
  PREP_BUF_STOP_AT_END = 0x4,
};

struct prep_input_buffer {
  unsigned char *pos;
  unsigned char *line_start;
  unsigned char *next_line_start;
  unsigned char *text_start;
  unsigned char *text_end;
  unsigned char *owned_text;
  prep_line_note *line_notes;
  std::uint32_t note_index;
  std::uint32_t note_count;
  std::uint32_t note_capacity;
  prep_input_buffer *below;
  prep_file_entry *source_file;
  const unsigned char *timestamp_text;
  void *cond_stack;
  std::uint8_t line_exhausted;
  std::uint8_t flags;
  std::uint8_t system_level;
};

// The trigraph map: the replacement of each trigraph's third character, or
// 0.
extern const unsigned char (&prep_trigraph_map)[256];

void prep_add_line_note(prep_input_buffer *buffer, unsigned char *position,
                        std::uint32_t type);
void prep_splice_line(prep_instance *reader);
bool prep_fresh_line(prep_instance *reader);
bool prep_fresh_line_outside_directive(prep_instance *reader);
void prep_apply_line_notes(prep_instance *reader, bool in_comment);
// Receives the text of a comment piece by piece (one logical line at a
// time, each line but the last with its newline).
struct prep_text_sink {
  void (*write)(void *data, const unsigned char *text, std::size_t length);
  void *data;
};
// Skips the block comment whose "*" is at pos; true when it is left
// unterminated at the end of the buffer.  SINK, when given, receives the
// text from the "*" on (without a closing "*/" when unterminated).
bool prep_skip_block_comment(prep_instance *reader,
                             const prep_text_sink *sink = nullptr);
// The lexer met "//" (pos after the second "/"): false when it is not a
// comment here (the first "/" is then a token); otherwise the comment has
// been skipped up to the line end.
bool prep_skip_line_comment(prep_instance *reader);
// Makes TOKEN the COMMENT token for the comment that runs from START to the
// buffer's pos (TYPE is "*" for a block comment, "/" for a line comment).
void prep_save_comment(prep_instance *reader, prep_lexeme *token,
                       const unsigned char *start, unsigned char type);
void prep_free_saved_comments(prep_instance *reader);

#endif
