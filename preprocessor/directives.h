// Directives and the conditional stack: the directive table, the
// dispatcher that the lexer calls for a line starting with "#", the stack
// of open conditional groups of each input buffer, the handlers of the
// directives, and pushing and popping input buffers.
#ifndef ZOR_PREPROCESSOR_DIRECTIVES_H
#define ZOR_PREPROCESSOR_DIRECTIVES_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "diagnostics/location.h"

struct prep_instance;
struct prep_input_buffer;
struct prep_ident;

// Directive-table row flags.
enum : std::uint8_t {
  PREP_DIR_CONDITIONAL = 0x01, // processed even inside a skipped group
  PREP_DIR_OPENS_GROUP = 0x02,
  PREP_DIR_HEADER_NAME = 0x04, // the operand is a header name
  PREP_DIR_IN_PREPROCESSED = 0x08,
  PREP_DIR_EXPANDS_TRAD = 0x10, // expanded first in traditional mode
  PREP_DIR_DEPRECATED = 0x20,
};

// Directive origins.
enum : std::uint8_t {
  PREP_ORIGIN_KANDR = 0,
  PREP_ORIGIN_C89 = 1,
  PREP_ORIGIN_EXTENSION = 2,
};

// Directive indices in the table.
enum : std::uint8_t {
  PREP_DIRECTIVE_DEFINE = 0,
  PREP_DIRECTIVE_INCLUDE,
  PREP_DIRECTIVE_ENDIF,
  PREP_DIRECTIVE_IFDEF,
  PREP_DIRECTIVE_IF,
  PREP_DIRECTIVE_ELSE,
  PREP_DIRECTIVE_IFNDEF,
  PREP_DIRECTIVE_UNDEF,
  PREP_DIRECTIVE_LINE,
  PREP_DIRECTIVE_ELIF,
  PREP_DIRECTIVE_ERROR,
  PREP_DIRECTIVE_PRAGMA,
  PREP_DIRECTIVE_WARNING,
  PREP_DIRECTIVE_INCLUDE_NEXT,
  PREP_DIRECTIVE_IDENT,
  PREP_DIRECTIVE_IMPORT,
  PREP_DIRECTIVE_ASSERT,
  PREP_DIRECTIVE_UNASSERT,
  PREP_DIRECTIVE_SCCS,
  PREP_DIRECTIVE_COUNT,
};

struct prep_directive_row {
  void (*handler)(prep_instance *reader);
  const char *name;
  std::uint16_t length;
  std::uint8_t origin;
  std::uint8_t flags;
};
extern const prep_directive_row prep_directive_table[PREP_DIRECTIVE_COUNT];
// The row used for a line marker ("#" followed by a number).
extern const prep_directive_row prep_line_marker_row;

// One open conditional group, on its input buffer's cond_stack.
struct prep_conditional {
  prep_conditional *next;
  loc_id open_loc;
  prep_ident *guard_candidate;
  std::uint8_t later_groups_skipped;
  std::uint8_t outer_skipped;
  std::uint32_t last_directive;
};

prep_input_buffer *prep_stack_buffer(prep_instance *reader, unsigned char *text,
                                     std::size_t length, bool preprocessed);
// Pushes a copy of the one line TEXT[0..LENGTH) (a newline is added) as a
// buffer of its own, in the shape the lexer reads a file's text in.
prep_input_buffer *prep_stack_line(prep_instance *reader, const char *text,
                                   std::size_t length, bool preprocessed);
// Pops the top buffer, reporting each conditional group left open in it.
void prep_unstack_buffer(prep_instance *reader);

// Runs the directive whose "#" the lexer has just read.  1 when the line was
// consumed as a directive, 0 when the "#" and the rest of the line are to
// be passed on as ordinary tokens.
int prep_run_directive_line(prep_instance *reader, bool indented);
void prep_note_file_change(prep_instance *reader, int reason, const char *file,
                           std::uint32_t line, std::uint8_t system_level);
// Enters the directive names into the identifier pool.
void prep_intern_directive_names(prep_instance *reader);
// Runs directive INDEX over TEXT[0..LENGTH) (one line, no "#" and no
// name), as if it had been read from a line of its own.
void prep_run_directive_text(prep_instance *reader, unsigned index,
                             const char *text, std::size_t length);

// Shared by the handlers.
prep_ident *prep_lex_macro_name(prep_instance *reader, bool is_define_or_undef);
void prep_check_directive_end(prep_instance *reader, bool expand);
void prep_finish_directive(prep_instance *reader, bool skip_line);
// Reads a header name ("file", <file> or "<" tokens ">", macro-expanded)
// into NAME; false after the error.  What follows the name is left to the
// caller (#pragma dependency allows tokens after it).
bool prep_parse_header_name(prep_instance *reader, std::string *name,
                            bool *angled, loc_id *location);
// Reports the rest of the line as the text of a diagnostic of LEVEL (an
// error, a warning, or a warning shown in system headers too), preceded by
// "#" and the directive's name when WITH_NAME.
void prep_directive_diagnostic(prep_instance *reader, int level, int reason,
                               bool with_name);

// Records a test of NODE by #ifdef, #ifndef or "defined": the definition
// and the node are marked used and the host's used-define / used-undef
// hooks hear of the first use; NOTIFY_USED also calls on_macro_used.
void prep_record_macro_test(prep_instance *reader, prep_ident *node,
                            bool notify_used);

#endif
