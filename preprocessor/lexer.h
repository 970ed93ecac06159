// The lexer: preprocessing tokens, the scanner over cleaned lines, the
// token runs that hold lexed tokens, backing up and peeking, and the
// operations that spell, print and compare tokens.
#ifndef ZOR_PREPROCESSOR_LEXER_H
#define ZOR_PREPROCESSOR_LEXER_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/location.h"
#include "preprocessor/preprocessor.h"

struct prep_instance;
struct prep_ident;
struct prep_expansion_frame;

// Digraph spellings, indexed by kind - TK_HASH.
extern const char *const prep_digraph_spellings[6];

struct prep_chunk;

// A block of token slots; tokens in a run never move, so frames may hold
// pointers to them.  TEXT holds the spellings of the tokens lexed into the
// slots while nothing but the host could keep them (see prep_step_run): it
// goes with the slots and is given back when they are reused.
struct prep_token_run {
  prep_token_run *next;
  prep_token_run *prev;
  prep_lexeme *base;
  prep_lexeme *limit;
  prep_chunk *text;
};

constexpr std::uint32_t PREP_RUN_TOKENS = 250;

// Identifier normalisation state.
struct prep_norm_state {
  std::uint32_t previous;
  std::uint8_t previous_class;
  std::uint32_t level; // 0 normalised, 1 not NFKC, 2 or 3 not NFC
};

prep_lexeme *prep_scan_token(prep_instance *reader);
prep_lexeme *prep_fetch_token(prep_instance *reader);
prep_lexeme *prep_temp_token(prep_instance *reader);
const prep_lexeme *prep_peek_token(prep_instance *reader, std::int32_t index);
prep_token_run *prep_next_run(prep_token_run *run);
// Gives back the spelling text of every run (their tokens are dead).
void prep_release_run_text(prep_instance *reader);
// The token runs the reader holds (the first run included).
std::size_t prep_token_runs_held(const prep_instance *reader);
void prep_init_run(prep_token_run *run, std::uint32_t count);
std::uint32_t prep_frame_token_count(const prep_expansion_frame *frame);
// Steps the lexer's frame back over COUNT handed-out tokens.
void prep_backup_lexer_tokens(prep_instance *reader, std::uint32_t count);
const unsigned char *prep_make_string_token(prep_instance *reader,
                                            prep_lexeme *token,
                                            const unsigned char *text,
                                            std::size_t length, unsigned kind);
const unsigned char *prep_token_as_string(prep_instance *reader,
                                          const prep_lexeme *token);
const char *prep_kind_spelling(unsigned kind, unsigned flags);
char *prep_line_as_text(prep_instance *reader, const char *directive_name);
bool prep_same_token(const prep_lexeme *a, const prep_lexeme *b);
bool prep_token_is_name(const prep_lexeme *token, const char *text);
unsigned prep_token_value_slot(const prep_lexeme *token);
void prep_pin_token_locations(prep_instance *reader, const loc_id *location);
void prep_unpin_token_locations(prep_instance *reader);
prep_ident *prep_lex_identifier_text(prep_instance *reader,
                                     const unsigned char *text);

struct prep_saved_comment {
  char *text;
  loc_id location;
};
struct prep_saved_comments {
  prep_saved_comment *comments;
  std::uint32_t count;
  std::uint32_t capacity;
};
prep_saved_comments prep_saved_comments_of(prep_instance *reader);

#endif
