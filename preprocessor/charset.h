// Character sets and universal character names.  The converters, escapes
// and the identifier character tables belong to the character-set
// component; the lexer relies on the UCN check and the identifier
// conversion declared here, which accept the \u and \U forms with the right
// number of hexadecimal digits until that component lands.
#ifndef ZOR_PREPROCESSOR_CHARSET_H
#define ZOR_PREPROCESSOR_CHARSET_H

#include <cstddef>
#include <cstdint>

struct prep_instance;
struct prep_norm_state;

void prep_init_charsets(prep_instance *reader);
void prep_close_charsets(prep_instance *reader);

// Positions of a UCN in an identifier.
enum : int { PREP_UCN_START = 1, PREP_UCN_INSIDE = 2 };

// Checks the UCN at *POS (the backslash) that ends at or before LIMIT;
// on success advances *POS past it, stores its code point and returns
// true.  When it is not a UCN nothing moves and the result is false.
bool prep_valid_ucn(prep_instance *reader, const unsigned char **pos,
                    const unsigned char *limit, int position,
                    prep_norm_state *norm, std::uint32_t *code);
// Converts an identifier's text with UCNs to UTF-8 in the reader's text
// chunks; the result's length goes to *OUT_LENGTH.
const unsigned char *prep_decode_identifier(prep_instance *reader,
                                            const unsigned char *text,
                                            std::size_t length,
                                            std::size_t *out_length);

#endif
