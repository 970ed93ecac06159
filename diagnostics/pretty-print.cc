// The line-wrapping pretty printer and its printf-like formatter.
#include "diagnostics/pretty-print.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"
#include "support/assert.h"
#include "support/chartab.h"

const char *const printer_open_quote = "'";
const char *const printer_close_quote = "'";
void *(*printer_identifier_alloc)(std::size_t) = malloc_or_exit;
bool printer_utf8_locale = false;

// One message between the splitting and the output: literal chunks at even
// and argument chunks at odd indexes, ended by a null.  Lists stack through
// `outer`, so that an assertion raised while one message is formatted can
// format and print its own.
struct printer_chunk_list {
  // The extra element holds the null that ends the list even when all PRINTER_MAX_CHUNKS chunks
  // are in use.
  char *chunks[PRINTER_MAX_CHUNKS + 1];
  printer_chunk_list *outer;
  // The prefix rule and cut-off in force outside the argument formatting;
  // a message formatted while another one is in its argument phase takes
  // these rather than the suspended settings, so it keeps its prefix.
  bool in_arguments;
  std::uint32_t saved_rule;
  int saved_cutoff;
};

namespace {

// Text stores.

void store_reserve(printer_store *store, std::size_t extra) {
  // The subtraction cannot wrap because length never exceeds capacity; testing length + extra
  // instead could overflow.
  if (extra <= store->capacity - store->length)
    return;
  // Bounding the total needed by half of SIZE_MAX means the doubling below reaches it before
  // capacity can overflow.
  if (extra > SIZE_MAX / 2 - store->length)
    alloc_failed(SIZE_MAX);
  // Capacity starts at 64 and doubles: with length 60 and 100 more bytes wanted, 128 leaves only
  // 68 free, so the store grows to 256.
  std::size_t capacity = store->capacity ? store->capacity : 64;
  while (capacity - store->length < extra)
    capacity *= 2;
  store->text = static_cast<char *>(realloc_or_exit(store->text, capacity));
  store->capacity = capacity;
}

void store_append(printer_store *store, const char *text, std::size_t n) {
  // A store that has never grown has a null text pointer, so an empty append must not reach
  // memcpy.
  if (n == 0)
    return;
  store_reserve(store, n);
  std::memcpy(store->text + store->length, text, n);
  store->length += n;
}

void store_append_char(printer_store *store, char c) {
  store_append(store, &c, 1);
}

// A new heap copy of the store's text; the store is emptied.
char *store_take(printer_store *store) {
  // An untouched store has no text, hence the empty string as source. The extra byte is for the
  // terminator, and the store keeps its capacity for the next text.
  char *text = static_cast<char *>(memdup_or_exit(
      store->length ? store->text : "", store->length, store->length + 1));
  text[store->length] = '\0';
  store->length = 0;
  return text;
}

// A cut-off of zero or less turns wrapping off. The argument phase relies on this to keep line
// breaks out of argument texts.
bool wrapping(const printer *pp) { return pp->line_cutoff > 0; }

// The `current` pointer decides whether text lands in the output area or in the argument store.
// Line length is not updated here, so each caller adjusts it itself.
void append_to_area(printer *pp, const char *text, std::size_t n) {
  store_append(pp->buffer->current, text, n);
}

} // namespace

// Construction and settings.

void printer_init(printer *pp, char *prefix, int line_cutoff) {
  *pp = printer{};
  // The buffer comes zeroed, so both stores start empty and the chunk list stack starts at null.
  pp->buffer =
      static_cast<printer_buffer *>(calloc_or_exit(1, sizeof(printer_buffer)));
  pp->buffer->current = &pp->buffer->formatted;
  pp->buffer->stream = stderr;
  pp->line_cutoff = line_cutoff;
  pp->prefix = prefix;
  pp->prefix_rule = PRINTER_PREFIX_ONCE;
  // This reads the cut-off, the prefix and the prefix rule, so it has to follow all three
  // assignments.
  printer_update_max_length(pp);
  pp->prefix_emitted = false;
  pp->indent = 0;
  pp->translate_identifiers = true;
}

void printer_destroy(printer *pp) {
  printer_buffer *buffer = pp->buffer;
  if (buffer != nullptr) {
    // Messages may be stacked when the printer is destroyed, so every list is popped. Lists are
    // allocated zeroed, so even a partly filled one ends at a null chunk.
    while (printer_chunk_list *list = buffer->args) {
      buffer->args = list->outer;
      for (int i = 0; list->chunks[i]; i++)
        std::free(list->chunks[i]);
      std::free(list);
    }
    std::free(buffer->formatted.text);
    std::free(buffer->chunks.text);
    std::free(buffer);
    pp->buffer = nullptr;
  }
  printer_free_prefix(pp);
}

// Computes the column at which lines break. It normally equals the cut-off, but a prefix repeated
// on every line may leave too little room: with cut-off 40 and a 12-byte prefix only 28 columns
// remain, under 32, so the limit becomes 72. Call it again after changing the cut-off, prefix or
// rule.
void printer_update_max_length(printer *pp) {
  pp->max_length = pp->line_cutoff;
  if (pp->line_cutoff > 0 && pp->prefix_rule == PRINTER_PREFIX_EVERY_LINE) {
    long long prefix_length = pp->prefix ? std::strlen(pp->prefix) : 0;
    if (pp->line_cutoff - prefix_length < 32)
      pp->max_length = pp->line_cutoff + 32;
  }
}

void printer_set_line_cutoff(printer *pp, int length) {
  pp->line_cutoff = length;
  printer_update_max_length(pp);
}

void printer_set_prefix(printer *pp, char *prefix) {
  // The previous prefix is replaced, not freed; call printer_free_prefix first unless the caller
  // still holds that pointer. Resetting the emitted flag and the indentation makes the new prefix
  // appear in full on the next line start.
  pp->prefix = prefix;
  printer_update_max_length(pp);
  pp->prefix_emitted = false;
  pp->indent = 0;
}

void printer_free_prefix(printer *pp) {
  std::free(pp->prefix);
  pp->prefix = nullptr;
}

// Output area.

void printer_newline(printer *pp) {
  append_to_area(pp, "\n", 1);
  pp->need_newline = false;
  pp->buffer->line_length = 0;
}

void printer_put_char(printer *pp, int c) {
  // On a full line the break comes before the character, and a space that would open the new line
  // is dropped. With wrapping off, the limit is ignored.
  if (wrapping(pp) && pp->max_length - pp->buffer->line_length <= 0) {
    printer_newline(pp);
    if (char_has_class(static_cast<unsigned char>(c), CC_SPACE))
      return;
  }
  char ch = static_cast<char>(c);
  append_to_area(pp, &ch, 1);
  pp->buffer->line_length++;
}

// Runs at the start of a line, from printer_append_range. Under the once rule the first call
// writes the prefix and adds 3 to the indentation, and later calls write that many spaces instead;
// under the every-line rule the prefix is written each time.
void printer_emit_prefix(printer *pp) {
  if (!pp->prefix || pp->prefix_rule == PRINTER_PREFIX_NEVER)
    return;
  if (pp->prefix_rule == PRINTER_PREFIX_ONCE) {
    if (pp->prefix_emitted) {
      for (int i = 0; i < pp->indent; i++)
        printer_put_char(pp, ' ');
      return;
    }
    pp->indent += 3;
  }
  std::size_t n = std::strlen(pp->prefix);
  // Appending directly rather than through printer_put_char keeps the prefix itself from being
  // wrapped.
  append_to_area(pp, pp->prefix, n);
  pp->buffer->line_length += static_cast<int>(n);
  pp->prefix_emitted = true;
}

// Appends the range without breaking it, so any wrapping decision must be made beforehand. A line
// length of zero is what marks a line start and brings in the prefix, even for an empty range.
void printer_append_range(printer *pp, const char *start, const char *end) {
  if (pp->buffer->line_length == 0) {
    printer_emit_prefix(pp);
    // Spaces left over at a wrap point would misalign the new line. Without wrapping they belong
    // to the text and are kept.
    if (wrapping(pp))
      while (start < end && *start == ' ')
        start++;
  }
  append_to_area(pp, start, end - start);
  pp->buffer->line_length += static_cast<int>(end - start);
}

void printer_put_text(printer *pp, const char *text) {
  if (!text)
    return;
  // Unwrapped text goes out in one piece, so newlines inside it neither reset the line length nor
  // bring in a prefix.
  if (!wrapping(pp)) {
    printer_append_range(pp, text, text + std::strlen(text));
    return;
  }
  const char *p = text;
  for (;;) {
    const char *word_end = p;
    while (*word_end && *word_end != '\n' &&
           !char_has_class(static_cast<unsigned char>(*word_end), CC_BLANK))
      word_end++;
    // The comparison includes equality, so a line is kept shorter than the limit: with limit 10
    // and 6 columns used, a 3-byte word stays and a 4-byte word moves to the next line.
    if (word_end - p >= pp->max_length - pp->buffer->line_length)
      printer_newline(pp);
    printer_append_range(pp, p, word_end);
    p = word_end;
    if (!*p)
      break;
    if (*p == '\n') {
      printer_newline(pp);
      p++;
      continue;
    }
    // Whichever blank ended the word is written as one space. If the line is already full,
    // printer_put_char breaks it and drops the space.
    printer_put_char(pp, ' ');
    p++;
    if (*p == '\n') {
      printer_newline(pp);
      p++;
    }
  }
}

void printer_indent(printer *pp) {
  for (int i = 0; i < pp->indent; i++)
    printer_put_char(pp, ' ');
}

void printer_space_if_needed(printer *pp) {
  if (pp->need_space) {
    printer_put_char(pp, ' ');
    pp->need_space = 0;
  }
}

// May be negative: nothing stops a prefix or a long range from passing the limit, and with a
// cut-off of zero the limit is zero too.
int printer_columns_left(const printer *pp) {
  return pp->max_length - pp->buffer->line_length;
}

// Looks at the output area even while arguments are being formatted into the other store. Null
// when the area is empty.
const char *printer_last_char(const printer *pp) {
  const printer_store *area = &pp->buffer->formatted;
  return area->length ? area->text + area->length - 1 : nullptr;
}

const char *printer_text_so_far(printer *pp) {
  printer_store *area = &pp->buffer->formatted;
  // The terminator is written past the counted length, so later appends overwrite it. The returned
  // pointer stays valid only until the area grows.
  store_reserve(area, 1);
  area->text[area->length] = '\0';
  return area->text;
}

void printer_clear_area(printer *pp) {
  pp->buffer->formatted.length = 0;
  pp->buffer->line_length = 0;
}

// Hands the text to stdio and empties the area but leaves the prefix state alone, so a message can
// continue afterwards with its indentation. printer_flush also resets that state and flushes the
// stream.
void printer_write_to_stream(printer *pp) {
  printer_store *area = &pp->buffer->formatted;
  if (area->length)
    std::fwrite(area->text, 1, area->length, pp->buffer->stream);
  printer_clear_area(pp);
}

void printer_flush(printer *pp) {
  printer_write_to_stream(pp);
  pp->prefix_emitted = false;
  pp->indent = 0;
  std::fflush(pp->buffer->stream);
}

void printer_write_dot_label(printer *pp, bool for_record) {
  printer_store *area = &pp->buffer->formatted;
  std::FILE *stream = pp->buffer->stream;
  for (std::size_t i = 0; i < area->length; i++) {
    char c = area->text[i];
    switch (c) {
    case '\n':
      // Graphviz reads \l as the end of a left-justified line; the backslash before the real
      // newline continues the quoted string on the next source line.
      std::fputs("\\l\\\n", stream);
      continue;
    case ' ':
    case '"':
    case '<':
    case '>':
    case '{':
    case '}':
      std::fputc('\\', stream);
      break;
    case '|':
      // A bar separates fields only in record-shaped nodes, so "a|b" becomes "a\|b" for a record
      // and stays as it is otherwise.
      if (for_record)
        std::fputc('\\', stream);
      break;
    default:
      break;
    }
    std::fputc(c, stream);
  }
  printer_clear_area(pp);
}

// Formatting.

// Every malformed format is an internal error naming the formatter, whichever
// helper of it found the fault.
#define format_assert(expr)                                                    \
  ((expr) ? (void)0 : assert_fail(__FILE__, __LINE__, "pp_base_format"))

namespace {

bool is_digit(char c) {
  return char_has_class(static_cast<unsigned char>(c), CC_DIGIT);
}

// A decimal number at *p, advanced past it.  Values that do not fit are
// returned as INT_MAX so that every range check still rejects them.
int read_number(const char **p) {
  long long value = 0;
  while (is_digit(**p)) {
    // Accumulation stops once the value reaches INT32_MAX, so the long long cannot overflow
    // however many digits follow; the rest are only skipped.
    if (value < INT32_MAX)
      value = value * 10 + (**p - '0');
    (*p)++;
  }
  return value > INT32_MAX ? INT32_MAX : static_cast<int>(value);
}

void close_literal(printer_chunk_list *list, int chunk, printer_store *text) {
  format_assert(chunk < PRINTER_MAX_CHUNKS);
  list->chunks[chunk] = store_take(text);
}

// Phase 1: splits the format into chunks and records for each argument
// slot the chunk of its directive.
void split_format(printer_chunk_list *list, const printer_request *request,
                  int slots[PRINTER_MAX_ARGS]) {
  printer_store text{};
  int chunk = 0;
  int next_sequential = 0;
  bool positional = false, sequential = false;
  bool ended_on_directive = false;
  for (int i = 0; i < PRINTER_MAX_ARGS; i++)
    slots[i] = -1;

  const char *p = request->format;
  while (*p) {
    // Literal text and the argument-free directives below all collect in the same store, so only
    // argument directives start new chunks. "a%%b %d" gives "a%b " at index 0 and "d" at index 1.
    if (*p != '%') {
      store_append_char(&text, *p++);
      continue;
    }
    p++;
    format_assert(*p != '\0');
    switch (*p) {
    case '%':
      store_append_char(&text, '%');
      p++;
      continue;
    case '<':
      store_append(&text, printer_open_quote, std::strlen(printer_open_quote));
      p++;
      continue;
    case '>':
    case '\'':
      store_append(&text, printer_close_quote,
                   std::strlen(printer_close_quote));
      p++;
      continue;
    // The message is built from the errno saved in the request, since calls made since then may
    // have changed the global one.
    case 'm': {
      const char *message = error_text(request->saved_errno);
      store_append(&text, message, std::strlen(message));
      p++;
      continue;
    }
    default:
      break;
    }

    // An argument directive: close the literal chunk, start the directive's.
    close_literal(list, chunk, &text);
    chunk++;
    int slot;
    if (is_digit(*p)) {
      slot = read_number(&p) - 1;
      format_assert(*p == '$');
      p++;
      // Numbered and unnumbered directives cannot be mixed in one format, because both claim slots
      // and would collide.
      format_assert(!sequential);
      positional = true;
    } else {
      format_assert(!positional);
      sequential = true;
      slot = next_sequential++;
    }
    // A slot may be claimed once only, since the argument list is read a single time. A "%0$s"
    // gives slot -1 and is rejected here too.
    format_assert(slot >= 0 && slot < PRINTER_MAX_ARGS && slots[slot] < 0);
    slots[slot] = chunk;

    // strchr also matches the terminating null, so the *p test is what stops this loop at the end
    // of the format.
    while (*p && std::strchr("qwl+#", *p))
      store_append_char(&text, *p++);
    format_assert(*p != '\0');
    char conversion = *p++;
    store_append_char(&text, conversion);
    if (conversion == '.') {
      if (is_digit(*p)) {
        while (is_digit(*p))
          store_append_char(&text, *p++);
        format_assert(*p == 's');
      } else {
        format_assert(*p == '*');
        p++;
        if (positional) {
          // The precision must be the argument just before the text.
          format_assert(is_digit(*p));
          int precision_arg = read_number(&p);
          format_assert(*p == '$');
          p++;
          // Slots count from 0 and argument numbers from 1, so equality means the argument just
          // before. In "%2$.*1$s" the text has slot 1 and the precision number is 1, so slot 0 is
          // given the same chunk.
          format_assert(precision_arg >= 1 && precision_arg == slot);
          format_assert(slots[slot - 1] < 0);
          slots[slot - 1] = chunk;
        } else {
          // The int precision takes this slot, the text the next one.
          format_assert(next_sequential < PRINTER_MAX_ARGS);
          slots[next_sequential++] = chunk;
        }
        format_assert(*p == 's');
        // Only the star is kept in the chunk; the position digits have done their work. Phase 2
        // then sees ".*s" for both the numbered and the unnumbered form.
        store_append_char(&text, '*');
      }
      store_append_char(&text, *p++);
    }

    // A format that ends on a directive gets no empty literal after it. That lets 30 directives
    // fill chunks 0 to 59, with the null at index 60.
    if (!*p) {
      list->chunks[chunk++] = store_take(&text);
      ended_on_directive = true;
      break;
    }
    list->chunks[chunk++] = store_take(&text);
  }
  if (!ended_on_directive)
    close_literal(list, chunk++, &text);
  list->chunks[chunk] = nullptr;
  std::free(text.text);

  // Positional arguments must leave no gap: an argument that is never
  // taken would shift every later one off its directive.
  bool gap = false;
  // A format holding only "%2$s" leaves slot 0 empty and fails here, since the type of the first
  // argument is unknown and it could not be stepped over.
  for (int i = 0; i < PRINTER_MAX_ARGS; i++) {
    if (slots[i] < 0)
      gap = true;
    else
      format_assert(!gap);
  }
}

// Phase 2: formats the argument of each slot, in slot order, into its
// chunk.
void format_arguments(printer *pp, printer_chunk_list *list,
                      printer_request *request,
                      const int slots[PRINTER_MAX_ARGS]) {
  printer_buffer *buffer = pp->buffer;
  // Walking slots rather than chunks reads the arguments in the order they were passed. For "%2$s
  // %1$d" the int goes into chunk 3 first, then the string into chunk 1. The first unused slot
  // ends the walk.
  for (int slot = 0; slot < PRINTER_MAX_ARGS && slots[slot] >= 0; slot++) {
    int chunk = slots[slot];
    const char *spec = list->chunks[chunk];
    buffer->chunks.length = 0;

    bool quote = false, wide = false, plus = false, hash = false;
    int longs = 0;
    for (;; spec++) {
      if (*spec == 'q') {
        format_assert(!quote);
        quote = true;
      } else if (*spec == 'w') {
        format_assert(!wide && longs == 0);
        wide = true;
      } else if (*spec == 'l') {
        format_assert(longs < 2 && !wide);
        longs++;
      } else if (*spec == '+') {
        format_assert(!plus);
        plus = true;
      } else if (*spec == '#') {
        format_assert(!hash);
        hash = true;
      } else {
        break;
      }
    }

    if (quote)
      printer_put_text(pp, printer_open_quote);
    // A reference, so that reads here and in the decoder, which gets the same request, advance one
    // shared list.
    va_list &ap = *request->args;
    char *digits = buffer->digits;
    const std::size_t digits_size = sizeof buffer->digits;
    switch (*spec) {
    case 'c':
      printer_put_char(pp, va_arg(ap, int));
      break;
    case 's':
      // A null string prints nothing, though the quotes of the q flag still appear around it.
      printer_put_text(pp, va_arg(ap, const char *));
      break;
    case 'd':
    case 'i':
      if (wide || longs == 1)
        std::snprintf(digits, digits_size, "%ld", va_arg(ap, long));
      else if (longs == 2)
        std::snprintf(digits, digits_size, "%lld", va_arg(ap, long long));
      else
        std::snprintf(digits, digits_size, "%d", va_arg(ap, int));
      printer_put_text(pp, digits);
      break;
    case 'o':
    case 'u':
    case 'x': {
      const char conversion = *spec;
      // The wide flag excludes the l flags, so the longest results are "%#lx" and "%llx", which
      // fit with their terminator. A wide hexadecimal 255 therefore prints as 0xff.
      char format[6] = "%";
      if (conversion == 'x' && wide)
        std::strcat(format, "#");
      if (wide || longs >= 1)
        std::strcat(format, "l");
      if (longs == 2)
        std::strcat(format, "l");
      std::strncat(format, &conversion, 1);
      if (longs == 2)
        std::snprintf(digits, digits_size, format,
                      va_arg(ap, unsigned long long));
      else if (wide || longs == 1)
        std::snprintf(digits, digits_size, format, va_arg(ap, unsigned long));
      else
        std::snprintf(digits, digits_size, format, va_arg(ap, unsigned));
      printer_put_text(pp, digits);
      break;
    }
    case 'p':
      std::snprintf(digits, digits_size, "%p", va_arg(ap, void *));
      printer_put_text(pp, digits);
      break;
    case '.': {
      // ".Ns" or ".*s": at most N bytes of the text, never past its end;
      // a negative precision means none.
      long long precision;
      if (spec[1] == '*') {
        precision = va_arg(ap, int);
        format_assert(slot + 1 < PRINTER_MAX_ARGS && slots[slot + 1] == chunk);
        // The precision and the text share this chunk, so the text's slot is consumed here;
        // otherwise the loop would format the same chunk again.
        slot++;
      } else {
        const char *n = spec + 1;
        precision = read_number(&n);
      }
      const char *text = va_arg(ap, const char *);
      if (!text)
        text = "";
      // With a precision, strnlen reads no more than that many bytes, so the text need not be
      // terminated: "%.3s" takes just three bytes.
      std::size_t length =
          precision < 0 ? std::strlen(text)
                        : strnlen(text, static_cast<std::size_t>(precision));
      printer_append_range(pp, text, text + length);
      break;
    }
    default:
      // The decoder writes through the ordinary output routines, which now append to the argument
      // store. The macro evaluates its expression in every build, so the call is not lost; having
      // no decoder, or one that returns false, is an internal error.
      format_assert(
          pp->format_decoder &&
          pp->format_decoder(pp, request, spec, longs, wide, plus, hash));
      break;
    }
    if (quote)
      printer_put_text(pp, printer_close_quote);

    // The directive is freed only now because `spec` points into it and the decoder may still read
    // it. The finished text then takes its place.
    std::free(list->chunks[chunk]);
    list->chunks[chunk] = store_take(&buffer->chunks);
  }
}

} // namespace

// Splits the format and renders the arguments, leaving the result on top of the list stack for
// pp_base_output_formatted_text. The list is linked in before any work is done, so printer_destroy
// can find it if formatting is cut short.
void pp_base_format(printer *pp, printer_request *request) {
  printer_buffer *buffer = pp->buffer;
  auto *list = static_cast<printer_chunk_list *>(
      calloc_or_exit(1, sizeof(printer_chunk_list)));
  list->outer = buffer->args;
  buffer->args = list;

  int slots[PRINTER_MAX_ARGS];
  // The settings to restore: those of an enclosing message still in its
  // argument phase, else the printer's own.
  if (list->outer && list->outer->in_arguments) {
    list->saved_rule = list->outer->saved_rule;
    list->saved_cutoff = list->outer->saved_cutoff;
  } else {
    list->saved_rule = pp->prefix_rule;
    list->saved_cutoff = pp->line_cutoff;
  }
  split_format(list, request, slots);

  buffer->current = &buffer->chunks;
  // Arguments are rendered with no prefix and no wrapping, since both depend on where the text
  // ends up on the line. The fields are set directly, so max_length keeps the value for the real
  // cut-off.
  pp->prefix_rule = PRINTER_PREFIX_NEVER;
  pp->line_cutoff = 0;
  list->in_arguments = true;
  format_arguments(pp, list, request, slots);
  list->in_arguments = false;

  buffer->current = &buffer->formatted;
  // Argument text was counted as line length although it is not output yet. Clearing it, with the
  // prefix state, makes the output phase start on a fresh line with the prefix.
  buffer->line_length = 0;
  pp->prefix_emitted = false;
  pp->indent = 0;
  pp->prefix_rule = list->saved_rule;
  pp->line_cutoff = list->saved_cutoff;
}

// Must follow pp_base_format with nothing written in between, as the assertions on the current
// store and line length check. Prefix and wrapping are applied here, then the list is popped so
// that an enclosing message is current again.
void pp_base_output_formatted_text(printer *pp) {
  printer_buffer *buffer = pp->buffer;
  zor_assert(buffer->current == &buffer->formatted);
  zor_assert(buffer->line_length == 0);
  printer_chunk_list *list = buffer->args;
  zor_assert(list != nullptr);
  for (int i = 0; list->chunks[i]; i++)
    printer_put_text(pp, list->chunks[i]);
  buffer->args = list->outer;
  for (int i = 0; list->chunks[i]; i++)
    std::free(list->chunks[i]);
  std::free(list);
}

void printer_format_verbatim(printer *pp, printer_request *request) {
  std::uint32_t rule = pp->prefix_rule;
  int cutoff = pp->line_cutoff;
  pp->prefix_rule = PRINTER_PREFIX_NEVER;
  pp->line_cutoff = 0;
  pp_base_format(pp, request);
  pp_base_output_formatted_text(pp);
  // Restored only after the output phase, which is where prefix and wrapping would otherwise take
  // effect.
  pp->prefix_rule = rule;
  pp->line_cutoff = cutoff;
}

void printer_verbatim(printer *pp, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  // errno is copied into the request before any formatting call can change it.
  printer_request request{format, &ap, errno, nullptr, nullptr};
  printer_format_verbatim(pp, &request);
  va_end(ap);
}

void printer_printf(printer *pp, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  printer_request request{format, &ap, errno, nullptr, nullptr};
  pp_base_format(pp, &request);
  pp_base_output_formatted_text(pp);
  va_end(ap);
}

// Text helpers.

int decode_utf8_char(const unsigned char *bytes, std::size_t length,
                     std::uint32_t *code_point) {
  zor_assert(length > 0);
  unsigned char lead = bytes[0];
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t n = 0;
  // Counts the leading one bits of the first byte, which give the sequence length. A stray
  // continuation byte counts 1 and is rejected, as are 0xFE and 0xFF with 7 and 8.
  while (n < 8 && (lead & (0x80 >> n)))
    n++;
  if (n < 2 || n > 6 || n > length) {
    *code_point = 0xFFFFFFFF;
    return 0;
  }
  // Keeps the payload bits of the lead byte. For E2 82 AC, n is 3 and the mask 0x0F, giving 2; the
  // next bytes add six bits each, giving 0x20AC.
  std::uint32_t value = lead & ((1u << (7 - n)) - 1);
  for (std::size_t i = 1; i < n; i++) {
    if ((bytes[i] & 0xC0) != 0x80) {
      *code_point = 0xFFFFFFFF;
      return 0;
    }
    value = (value << 6) | (bytes[i] & 0x3F);
  }
  static const std::uint32_t overlong_limit[7] = {
      0, 0, 0x7F, 0x7FF, 0xFFFF, 0x1FFFFF, 0x3FFFFFF};
  // Each limit is the largest value a shorter sequence can hold, so C0 80, which decodes to 0 in
  // two bytes, is rejected as overlong. Surrogates are not characters and are refused as well.
  if (value <= overlong_limit[n] || (value >= 0xD800 && value <= 0xDFFF)) {
    *code_point = 0xFFFFFFFF;
    return 0;
  }
  *code_point = value;
  return static_cast<int>(n);
}

// Returns the argument itself when no escaping is needed, otherwise a new string from
// printer_identifier_alloc, so the caller cannot free the result without comparing pointers.
const char *printer_escape_identifier(const char *identifier) {
  std::size_t length = std::strlen(identifier);
  if (length == 0)
    return identifier;
  const auto *bytes = reinterpret_cast<const unsigned char *>(identifier);

  bool all_single = true;
  for (std::size_t i = 0; i < length;) {
    std::uint32_t c;
    int n = decode_utf8_char(bytes + i, length - i, &c);
    if (n == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      // Invalid or control characters: octal escapes for every byte
      // outside the printable ASCII range.
      if (length > (SIZE_MAX - 1) / 4)
        alloc_failed(SIZE_MAX);
      // One bad character switches the whole identifier to byte escapes, including its valid
      // multibyte characters. An escape such as \303 takes 4 bytes, so four per input byte plus
      // the terminator is enough.
      char *out = static_cast<char *>(printer_identifier_alloc(4 * length + 1));
      char *q = out;
      for (std::size_t j = 0; j < length; j++) {
        if (bytes[j] < 0x20 || bytes[j] > 0x7E)
          q += std::sprintf(q, "\\%03o", bytes[j]);
        else
          *q++ = static_cast<char>(bytes[j]);
      }
      *q = '\0';
      return out;
    }
    if (n > 1)
      all_single = false;
    i += n;
  }
  if (all_single || printer_utf8_locale)
    return identifier;

  if (length > (SIZE_MAX - 1) / 10)
    alloc_failed(SIZE_MAX);
  // An escape is \U and eight hexadecimal digits, 10 bytes, and stands for at least two input
  // bytes, so ten per input byte is ample. The first pass has validated the text, so n cannot be 0
  // and the loop always advances.
  char *out = static_cast<char *>(printer_identifier_alloc(10 * length + 1));
  char *q = out;
  for (std::size_t i = 0; i < length;) {
    std::uint32_t c;
    int n = decode_utf8_char(bytes + i, length - i, &c);
    if (n == 1)
      *q++ = static_cast<char>(bytes[i]);
    else
      q += std::sprintf(q, "\\U%08x", c);
    i += n;
  }
  *q = '\0';
  return out;
}
