// The macro expander: expansion frames, backing up tokens and the
// macro-expanded token stream.  Macro names met in the stream are replaced
// by their expansions (arguments, pasting, builtins), which are pushed as
// frames and rescanned.
#ifndef ZOR_PREPROCESSOR_MACRO_H
#define ZOR_PREPROCESSOR_MACRO_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/location.h"
#include "preprocessor/preprocessor.h"

struct prep_instance;
struct prep_ident;
struct prep_lexeme;
struct prep_macro_def;

enum prep_frame_kind : std::uint8_t {
  PREP_FRAME_TOKEN_POINTERS = 0, // an array of pointers to tokens
  PREP_FRAME_TOKENS = 1,         // an array of tokens
  PREP_FRAME_LOCATED = 2,        // pointers with a location array
  PREP_FRAME_TEXT = 3,           // traditional mode: text being rescanned
};

// One sequence of tokens being replayed; the bottom frame is the lexer.
struct prep_expansion_frame {
  prep_expansion_frame *prev;
  prep_expansion_frame *next;
  // The macro being expanded, or none for frames that only replay tokens.
  prep_ident *macro;
  std::uint8_t kind;
  union {
    const prep_lexeme *token;
    const prep_lexeme **pointer;
    const unsigned char *text;
  } first, last;
  // The pointers' block of OWNED_SIZE bytes, handed back when the frame
  // is popped, or none.
  const prep_lexeme **owned;
  std::size_t owned_size;
  // Located frames: the location of each pointer, read in step with it
  // (the cursor), and the array's block of OWNED_LOCATIONS_SIZE bytes
  // handed back when the frame is popped, or none.
  const loc_id *locations;
  loc_id *owned_locations;
  std::size_t owned_locations_size;
  // Text of a traditional-mode frame freed when it is popped, or none.
  unsigned char *owned_text;
  // Traditional mode: the macro was already disabled when the frame was
  // pushed (a re-entry), so popping the frame leaves it disabled.
  std::uint8_t macro_was_disabled;
};

// Invocations nested inside macro arguments deeper than this are refused
// with an error (pre-expansion nests on the C stack).
constexpr std::uint32_t PREP_MAX_ARG_NESTING = 1000;
// Each level of that nesting holds its own copy of what is left of the
// argument, so the tokens held by all the arguments being pre-expanded at
// once are bounded too: f(f(f(...))) 100,000 deep would otherwise hold
// gigabytes below the depth limit.
// 8M tokens unless a test lowers it.
constexpr std::size_t prep_default_max_arg_tokens_held = std::size_t{1} << 23;

// The process-wide counters prep_expansion_count and
// prep_expanded_token_count, which the expander increments, are defined
// with the line maps (diagnostics/line-map.h), whose statistics read them.

// The next macro-expanded token that is not PADDING.
const prep_lexeme *prep_next_real_token(prep_instance *reader);
// Reads the rest of the current file without output or expansion.
void prep_scan_silently(prep_instance *reader);
// Starts the expansion of NODE named by NAME at LOCATION: 0 the name is not
// expanded, 1 an expansion was pushed, 2 an expansion and pragma tokens
// were pushed (read on at once).
int prep_start_expansion(prep_instance *reader, prep_ident *node,
                         const prep_lexeme *name, loc_id location);
// Copies LENGTH bytes of TEXT to DEST with a backslash before each
// backslash and double quote; the end of what was written.
unsigned char *prep_escape_quotes(unsigned char *dest,
                                  const unsigned char *text,
                                  std::size_t length);
// Makes the last COUNT tokens be read again.
void prep_backup_tokens(prep_instance *reader, std::uint32_t count);
// Pushes a frame that replays COUNT tokens; a missing MACRO is taken from
// the current frame.
void prep_push_token_frame(prep_instance *reader, prep_ident *macro,
                           const prep_lexeme *first, std::uint32_t count);
// Pushes a frame over COUNT token pointers with their LOCATIONS; a missing
// MACRO is taken from the current frame.  OWNED_SIZE and
// OWNED_LOCATIONS_SIZE, when not 0, are the sizes of the blocks at FIRST
// and LOCATIONS (from the expander's block pool) that the frame hands back when
// it is popped.
void prep_push_located_frame(prep_instance *reader, prep_ident *macro,
                             const prep_lexeme **first, const loc_id *locations,
                             std::uint32_t count, std::size_t owned_size,
                             std::size_t owned_locations_size);
// Frees the blocks kept for reuse.
void prep_free_spare_blocks(prep_instance *reader);
// Makes the frame above the top one current (made when there is none).
prep_expansion_frame *prep_next_frame(prep_instance *reader);

// The never-used-macro check of the wind-up, one identifier at a time (the
// same as prep_report_unused_macro).
int prep_check_unused_macro(prep_instance *reader, prep_ident *node,
                            void *data);
// Warns "macro \"%s\" is not used" for a macro of the main file whose
// definition was never used; always 1, so that it can serve as a visitor.
int prep_report_unused_macro(prep_instance *reader, prep_ident *node,
                             void *data);
// Makes NODE a plain identifier (the definition is not freed).
void prep_forget_macro(prep_ident *node);
// The number of real tokens of a definition: those before any extra "##"
// tokens kept at the end.
std::uint32_t prep_first_paste_index(const prep_macro_def *macro);
// The text of builtin macro NODE expanded at WHERE (in the reader's text
// chunks), or none for _Pragma, which the pragma code interprets.
const unsigned char *prep_builtin_expansion(prep_instance *reader,
                                            prep_ident *node, loc_id where);
// Checks COUNT arguments given to MACRO (named NODE), reporting a mismatch.
bool prep_check_argument_count(prep_instance *reader,
                               const prep_macro_def *macro,
                               const prep_ident *node, std::uint32_t count);
// Whether the macro of the current frame exists and was defined in a
// system header.
bool prep_in_system_macro(prep_instance *reader);
// Pops the current frame (never the bottom one); its macro may expand
// again.
void prep_pop_frame(prep_instance *reader);
// Pops every frame above the bottom one (a directive drops what is left of
// its line).
void prep_pop_all_frames(prep_instance *reader);
// Frees the frame records after the bottom frame.
void prep_free_frames(prep_instance *reader);

#endif
