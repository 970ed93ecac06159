// The preprocessor library's extra entries for test hosts: what the test
// front, the token dumper, the benchmarks and the fuzz targets use besides
// the front door (preprocessor/preprocessor.h) to look at the library from
// the side.  The library defines them; no real host needs them.
#ifndef ZOR_PREPROCESSOR_HOST_EXTRAS_H
#define ZOR_PREPROCESSOR_HOST_EXTRAS_H

#include <cstddef>

#include "preprocessor/preprocessor.h"

// The host's own data, for its callbacks: the reader only keeps it.
void prep_set_host_data(prep_instance *reader, void *data);
void *prep_host_data(const prep_instance *reader);

// Makes angle-bracket includes start at BRACKET (a tail of the quote chain),
// or search no directory at all when it is none.
void prep_set_bracket_chain(prep_instance *reader, prep_search_dir *bracket);

// Reads TEXT[0..LENGTH) as the main file NAME.  The 16 bytes after the
// text must be there, the first a newline and the rest zero; lines are
// cleaned in place, and the text stays the host's.
void prep_open_main_text(prep_instance *reader, const char *name,
                         unsigned char *text, std::size_t length);

// The next token as the lexer scans it: no directive is run (a line that
// starts with "#" comes out as tokens) and no macro is expanded.  The token
// is valid until the next call.
const prep_lexeme *prep_lex_raw_token(prep_instance *reader);

// Traditional mode: the current logical line, its text (no newline; valid
// until the next line is read, prep_trad_next_line) and the location of its
// start.
struct prep_text_line {
  const unsigned char *text;
  std::size_t length;
  loc_id location;
};
prep_text_line prep_trad_line(const prep_instance *reader);

#endif
