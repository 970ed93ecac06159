// Character sets: conversion of input files to UTF-8, the five converters
// from UTF-8 to the execution character sets (narrow, UTF-8, char16, char32,
// wide) with built-in UTF converters and the C library's iconv behind them,
// escape sequences in literals, character-constant values, universal
// character names (UCNs) with the identifier-character table and the
// normalisation state, and identifiers spelled with UCNs.
#ifndef ZOR_PREPROCESSOR_CHARSET_H
#define ZOR_PREPROCESSOR_CHARSET_H

#include <iconv.h>

#include <cstddef>
#include <cstdint>

#include "preprocessor/preprocessor.h"

struct prep_instance;
struct prep_norm_state;
struct prep_lexeme;
struct prep_string_value;

// A growing output text of a conversion.
struct prep_strbuf {
  unsigned char *text;
  std::uint64_t capacity;
  std::uint64_t length;
};

// A conversion function: appends the conversion of LENGTH bytes at FROM to
// TO, growing it as needed.  False on failure, with errno EILSEQ (invalid
// input) or EINVAL (incomplete input); what was converted stays in TO.
using prep_convert_fn = bool (*)(void *descriptor, const unsigned char *from,
                                 std::size_t length, prep_strbuf *to);

// A character-set converter: the conversion function, its descriptor (an
// iconv descriptor; for a built-in converter its big-endian flag) and the
// width of the target characters.
struct prep_converter {
  prep_convert_fn function;
  iconv_t descriptor;
  std::uint32_t width;
};

// One row of the built-in converter table: "source/target" (matched
// ignoring case), the function and its big-endian flag.
struct prep_converter_row {
  const char *pair;
  prep_convert_fn function;
  std::uint64_t big_endian;
};
extern const prep_converter_row prep_converter_rows[8];

// The converters' functions, for comparison and direct use.
bool prep_convert_copy(void *, const unsigned char *from, std::size_t length,
                       prep_strbuf *to);
bool prep_convert_iconv(void *descriptor, const unsigned char *from,
                        std::size_t length, prep_strbuf *to);

// One character of a built-in conversion: reads from *IN (*IN_LEFT bytes)
// and writes to *OUT (*OUT_LEFT bytes of room), advancing both.  Answers 0,
// or EILSEQ, EINVAL or E2BIG with nothing moved.
using prep_convert_step_fn = int (*)(bool big_endian, const unsigned char **in,
                                     std::size_t *in_left, unsigned char **out,
                                     std::size_t *out_left);
int prep_step_utf8_to_utf32(bool big_endian, const unsigned char **in,
                            std::size_t *in_left, unsigned char **out,
                            std::size_t *out_left);
int prep_step_utf8_to_utf16(bool big_endian, const unsigned char **in,
                            std::size_t *in_left, unsigned char **out,
                            std::size_t *out_left);
int prep_step_utf32_to_utf8(bool big_endian, const unsigned char **in,
                            std::size_t *in_left, unsigned char **out,
                            std::size_t *out_left);
int prep_step_utf16_to_utf8(bool big_endian, const unsigned char **in,
                            std::size_t *in_left, unsigned char **out,
                            std::size_t *out_left);

// Opens the converter from FROM to TO: the copy converter for equal names,
// a built-in one, else iconv; a set iconv cannot convert is reported and
// replaced by the copy converter.  The caller sets the width.
prep_converter prep_open_converter(prep_instance *reader, const char *to,
                                   const char *from);
void prep_close_charsets(prep_instance *reader);
const char *prep_default_charset();

// Converts the LENGTH bytes of data read into BUFFER (SIZE bytes) from
// INPUT_CHARSET to UTF-8, padded for the lexer; BUFFER is taken over.
// Answers the start of the data (after a byte-order mark), its length in
// *OUT_LENGTH and the allocation to free in *TO_FREE.
const unsigned char *prep_transcode_input(prep_instance *reader,
                                          const char *input_charset,
                                          unsigned char *buffer,
                                          std::size_t size, std::size_t length,
                                          unsigned char **to_free,
                                          std::size_t *out_length);

// The value of a basic source character in the narrow execution set; 0 on
// failure.
std::uint32_t prep_exec_char_of(prep_instance *reader, unsigned char c);

// The converter for literals of token kind KIND.
const prep_converter *prep_converter_for_kind(const prep_instance *reader,
                                              unsigned kind);

// Appends VALUE as one character of TARGET_WIDTH bits made of bytes of
// CHAR_WIDTH bits, in big-endian or little-endian order.
void prep_emit_numeric(std::uint32_t char_width, bool big_endian,
                       std::uint32_t value, prep_strbuf *out,
                       std::uint32_t target_width);

// Interprets the escapes of COUNT string literals (spellings with quotes and
// prefixes), concatenates them converted for KIND and ends them with a NUL
// character of the target width.  OUT->text is allocated (the caller frees
// it).  False after a conversion failure.
bool prep_decode_string_literals(prep_instance *reader,
                                 const prep_string_value *strings,
                                 std::size_t count, prep_string_value *out,
                                 unsigned kind);
// The same, bytes copied unconverted, as for a narrow STRING.
bool prep_decode_string_untranslated(prep_instance *reader,
                                     const prep_string_value *strings,
                                     std::size_t count, prep_string_value *out);

// The value of the character constant TOKEN; *CHARS_SEEN is the number of
// characters, *IS_UNSIGNED whether the constant is unsigned.
std::uint32_t prep_char_constant_value(prep_instance *reader,
                                       const prep_lexeme *token,
                                       std::uint32_t *chars_seen,
                                       int *is_unsigned);

// Positions of a UCN: in a literal, at the start of an identifier, inside.
enum : int { PREP_UCN_LITERAL = 0, PREP_UCN_START = 1, PREP_UCN_INSIDE = 2 };

// Reads the UCN whose backslash is at *POS and that ends before LIMIT, with
// its diagnostics.  False when no UCN was read (in an identifier: too few
// hexadecimal digits; nothing moves).  Otherwise *POS is past it and *CODE
// its value; an invalid UCN was reported and answers true with some code.
// A value of 0 is U+0000.
bool prep_valid_ucn(prep_instance *reader, const unsigned char **pos,
                    const unsigned char *limit, int position,
                    prep_norm_state *norm, std::uint32_t *code);

// One row of the identifier-character table: flags, canonical combining
// class and the last code point it covers.
struct prep_ucn_range {
  std::uint8_t flags;
  std::uint8_t combining_class;
  std::uint16_t last;
};
enum : std::uint8_t {
  PREP_UCN_C99 = 0x01,
  PREP_UCN_DIGIT = 0x02,
  PREP_UCN_CXX = 0x04,
  PREP_UCN_NFC_MAYBE = 0x08,
  PREP_UCN_NFC = 0x10,
  PREP_UCN_NFKC = 0x20,
  PREP_UCN_CONTEXT = 0x40,
};
extern const prep_ucn_range prep_ucn_ranges[];
extern const std::size_t prep_ucn_range_count;
// The row covering code point C (at most 0xffff).
const prep_ucn_range *prep_ucn_row(std::uint32_t c);

// Converts an identifier's text with UCNs to UTF-8 in the reader's text
// chunks; the result's length goes to *OUT_LENGTH.
const unsigned char *prep_decode_identifier(prep_instance *reader,
                                            const unsigned char *text,
                                            std::size_t length,
                                            std::size_t *out_length);

#endif
