// The lexer: preprocessing tokens, the scanner over cleaned lines, the
// token runs that hold lexed tokens, backing up and peeking, and the
// operations that spell, print and compare tokens.
#ifndef ZOR_PREPROCESSOR_LEXER_H
#define ZOR_PREPROCESSOR_LEXER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diagnostics/location.h"

struct prep_instance;
struct prep_ident;
struct prep_expansion_frame;

enum prep_token_kind : std::uint8_t {
  TK_EQ = 0,
  TK_NOT,
  TK_GREATER,
  TK_LESS,
  TK_PLUS,
  TK_MINUS,
  TK_MULT,
  TK_DIV,
  TK_MOD,
  TK_AND,
  TK_OR,
  TK_XOR,
  TK_RSHIFT,
  TK_LSHIFT,
  TK_COMPL,
  TK_AND_AND,
  TK_OR_OR,
  TK_QUERY,
  TK_COLON,
  TK_COMMA,
  TK_OPEN_PAREN,
  TK_CLOSE_PAREN,
  TK_EOF = 22,
  TK_EQ_EQ,
  TK_NOT_EQ,
  TK_GREATER_EQ,
  TK_LESS_EQ,
  TK_PLUS_EQ,
  TK_MINUS_EQ,
  TK_MULT_EQ,
  TK_DIV_EQ,
  TK_MOD_EQ,
  TK_AND_EQ,
  TK_OR_EQ,
  TK_XOR_EQ,
  TK_RSHIFT_EQ,
  TK_LSHIFT_EQ,
  TK_HASH,
  TK_PASTE,
  TK_OPEN_SQUARE,
  TK_CLOSE_SQUARE,
  TK_OPEN_BRACE,
  TK_CLOSE_BRACE,
  TK_SEMICOLON,
  TK_ELLIPSIS,
  TK_PLUS_PLUS,
  TK_MINUS_MINUS,
  TK_DEREF,
  TK_DOT,
  TK_SCOPE,
  TK_DEREF_STAR,
  TK_DOT_STAR,
  TK_ATSIGN = 52,
  TK_NAME = 53,
  TK_AT_NAME,
  TK_NUMBER = 55,
  TK_CHAR,
  TK_WCHAR,
  TK_CHAR16,
  TK_CHAR32,
  TK_OTHER,
  TK_STRING,
  TK_WSTRING,
  TK_STRING16,
  TK_STRING32,
  TK_UTF8STRING,
  TK_OBJC_STRING,
  TK_HEADER_NAME,
  TK_CHAR_USERDEF,
  TK_WCHAR_USERDEF,
  TK_CHAR16_USERDEF,
  TK_CHAR32_USERDEF,
  TK_STRING_USERDEF,
  TK_WSTRING_USERDEF,
  TK_STRING16_USERDEF,
  TK_STRING32_USERDEF,
  TK_UTF8STRING_USERDEF,
  TK_COMMENT = 77,
  TK_MACRO_ARG = 78,
  TK_PRAGMA,
  TK_PRAGMA_EOL,
  TK_PADDING = 81,
  TK_KIND_COUNT = 82,
};

enum : std::uint16_t {
  TF_SPACE_BEFORE = 0x01,
  TF_DIGRAPH = 0x02,
  TF_STRINGIFY = 0x04,
  TF_PASTE_LEFT = 0x08,
  TF_NAMED_OP = 0x10,
  TF_NO_EXPAND = 0x20,
  TF_LINE_START = 0x40,
  TF_SPELL_DIGRAPH = 0x100,
  TF_SPELL_SPACE_BEFORE = 0x200,
};

enum prep_kind_category : std::uint32_t {
  PREP_CAT_OPERATOR = 0,
  PREP_CAT_NAME = 1,
  PREP_CAT_LITERAL = 2,
  PREP_CAT_OTHER = 3,
};

struct prep_token_kind_row {
  std::uint32_t category;
  const char *spelling;
};
extern const prep_token_kind_row prep_token_kinds[TK_KIND_COUNT];
// Digraph spellings, indexed by kind - TK_HASH.
extern const char *const prep_digraph_spellings[6];

struct prep_lexeme;

struct prep_string_value {
  std::uint32_t length;      // without a terminator
  const unsigned char *text; // NUL-terminated except for COMMENT tokens
};

struct prep_lexeme {
  loc_id location;
  std::uint8_t kind;
  std::uint16_t flags;
  union {
    prep_ident *node;          // slot 0
    const prep_lexeme *source; // slot 1
    prep_string_value str;     // slot 2
    std::uint32_t arg_index;   // slot 3
    std::uint32_t token_no;    // slot 4
    std::uint32_t pragma;      // slot 5
  } value;
};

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

inline std::uint32_t prep_kind_category_of(unsigned kind) {
  return prep_token_kinds[kind].category;
}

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
std::size_t prep_spelling_size_bound(const prep_lexeme *token);
unsigned char *prep_token_spelling(prep_instance *reader,
                                   const prep_lexeme *token,
                                   unsigned char *buffer, bool for_string);
const unsigned char *prep_token_as_string(prep_instance *reader,
                                          const prep_lexeme *token);
const char *prep_kind_spelling(unsigned kind, unsigned flags);
void prep_write_token(const prep_lexeme *token, std::FILE *stream);
void prep_write_line(prep_instance *reader, std::FILE *stream);
char *prep_line_as_text(prep_instance *reader, const char *directive_name);
bool prep_same_token(const prep_lexeme *a, const prep_lexeme *b);
bool prep_needs_space_between(prep_instance *reader, const prep_lexeme *a,
                              const prep_lexeme *b);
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
