// The line-wrapping pretty printer: printf-like formatting with quoting,
// %m, positional arguments and a decoder hook, a prefix written at line
// starts, word wrapping, and an output area flushed to a stream.
#ifndef ZOR_DIAGNOSTICS_PRETTY_PRINT_H
#define ZOR_DIAGNOSTICS_PRETTY_PRINT_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

// The quote texts of %<, %>, %' and the q flag.
extern const char *const printer_open_quote;
extern const char *const printer_close_quote;

// Prefix rules.
enum printer_prefix_rule : std::uint32_t {
  PRINTER_PREFIX_ONCE = 0, // first line; continuation lines indented
  PRINTER_PREFIX_NEVER = 1,
  PRINTER_PREFIX_EVERY_LINE = 2,
};

// Limits of one message: chunk texts (literal and argument chunks
// alternate) and argument directives.
constexpr int PRINTER_MAX_CHUNKS = 60;
constexpr int PRINTER_MAX_ARGS = 30;

// One message to format.  `args` points at the caller's argument list,
// which the formatting consumes once, in argument order.
struct printer_request {
  const char *format;
  va_list *args;
  int saved_errno;          // errno when the message was issued, for %m
  const void *location_ptr; // filled by the report path, not read here
  void **extra_ptr;         // filled by the report path, not read here
};

// A growing text store.
struct printer_store {
  char *text;
  std::size_t length;
  std::size_t capacity;
};

struct printer_chunk_list;

struct printer_buffer {
  printer_store formatted;  // the output area since the last flush
  printer_store chunks;     // argument texts while a message is formatted
  printer_store *current;   // where output routines append
  printer_chunk_list *args; // current chunk list (a stack through `outer`)
  std::FILE *stream;
  int line_length;
  char digits[128];
};

struct printer;

// Decoder for directives the printer does not know.  `spec` points at the
// conversion character; `precision` is the number of l flags (0-2).
using printer_format_decoder = bool (*)(printer *pp, printer_request *request,
                                        const char *spec, int precision,
                                        bool wide, bool plus, bool hash);

struct printer {
  printer_buffer *buffer;
  char *prefix; // owned; printer_free_prefix frees it
  std::uint32_t need_space;
  int max_length;
  int indent;
  std::uint32_t prefix_rule;
  int line_cutoff;
  printer_format_decoder format_decoder;
  bool prefix_emitted;
  bool need_newline;
  bool translate_identifiers;
};

// Construction and settings.
void printer_init(printer *pp, char *prefix, int line_cutoff);
void printer_update_max_length(printer *pp);
void printer_set_line_cutoff(printer *pp, int length);
void printer_set_prefix(printer *pp, char *prefix);
void printer_free_prefix(printer *pp);
// Frees what the printer owns (its buffer with any message still being
// formatted, and its prefix); the printer itself stays the caller's.
void printer_destroy(printer *pp);

// Output area.
void printer_newline(printer *pp);
void printer_put_char(printer *pp, int c);
void printer_emit_prefix(printer *pp);
void printer_append_range(printer *pp, const char *start, const char *end);
void printer_put_text(printer *pp, const char *text);
// Writes the continuation-line indentation (indent spaces).
void printer_indent(printer *pp);
// Writes the pending space, if one is marked, and clears the mark.
void printer_space_if_needed(printer *pp);
int printer_columns_left(const printer *pp);
const char *printer_last_char(const printer *pp);
const char *printer_text_so_far(printer *pp);
void printer_clear_area(printer *pp);
void printer_write_to_stream(printer *pp);
void printer_flush(printer *pp);
void printer_write_dot_label(printer *pp, bool for_record);

// Formatting: phases 1 and 2 leave the message as the current chunk list;
// phase 3 writes it.
void pp_base_format(printer *pp, printer_request *request);
void pp_base_output_formatted_text(printer *pp);
void printer_format_verbatim(printer *pp, printer_request *request);
void printer_verbatim(printer *pp, const char *format, ...);
void printer_printf(printer *pp, const char *format, ...);

// Text helpers.
int decode_utf8_char(const unsigned char *bytes, std::size_t length,
                     std::uint32_t *code_point);
const char *printer_escape_identifier(const char *identifier);
// Allocation used for escaped identifiers; malloc_or_exit by default.
extern void *(*printer_identifier_alloc)(std::size_t size);
// Whether the process runs in a UTF-8 locale; nothing sets it.
extern bool printer_utf8_locale;

#endif
