#include "diagnostics/pretty-print.h"

#include <cstdlib>

#include "support/alloc.h"

const char *const printer_open_quote = "'";
const char *const printer_close_quote = "'";
void *(*printer_identifier_alloc)(std::size_t) = malloc_or_exit;
bool printer_utf8_locale = false;

void printer_init(printer *pp, char *prefix, int line_cutoff) {
  *pp = printer{};
  pp->buffer = static_cast<printer_buffer *>(calloc_or_exit(1, sizeof(printer_buffer)));
  pp->buffer->current = &pp->buffer->formatted;
  pp->buffer->stream = stderr;
  pp->prefix = prefix;
  pp->line_cutoff = line_cutoff;
  pp->translate_identifiers = true;
}
void printer_update_max_length(printer *pp) { pp->max_length = pp->line_cutoff; }
void printer_set_line_cutoff(printer *pp, int length) {
  pp->line_cutoff = length;
  printer_update_max_length(pp);
}
void printer_set_prefix(printer *pp, char *prefix) { pp->prefix = prefix; }
void printer_free_prefix(printer *pp) {
  std::free(pp->prefix);
  pp->prefix = nullptr;
}
