// The reader record behind the opaque prep_instance of the public header,
// for the units of the library (and its unit tests and fuzz targets).  It
// is made of parts, each changed by one unit (or a few close ones): input
// and lexer, include files, expander, directives with the conditional
// stack, pragma registry, traditional mode and saved comments; the rest is
// the reader's own (settings, callbacks, line table, memory, identifier
// pool, character sets, dependency lists).
#ifndef ZOR_PREPROCESSOR_INSTANCE_H
#define ZOR_PREPROCESSOR_INSTANCE_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/location.h"
#include "preprocessor/charset.h"
#include "preprocessor/files.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/lexer.h"
#include "preprocessor/macro.h"
#include "preprocessor/obstack.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/traditional.h"

struct locmap_table;
struct prep_answer;
struct open_hash_table;
struct prep_chunk;
struct prep_dep_lists;
struct prep_directive_row;
struct prep_expr_entry;
struct prep_lookup_block;
struct prep_pragma_entry;
struct prep_pushed_macro;

// Input and lexer (lex-input.cc, lexer.cc): the buffer stack, the modes the
// lexer scans in, and the token runs that hold what it lexed.
struct prep_input_part {
  // Top of the input-buffer stack; none when no input is open.
  prep_input_buffer *buffer;
  // In traditional mode, the buffer whose text a scanned directive line
  // temporarily replaces; while set, line notes are not processed.
  prep_input_buffer *buffer_beneath;
  // A directive line is being lexed: its end yields EOF.
  std::uint8_t lexing_directive;
  // Inside a skipped conditional group: fewer diagnostics, no tokens out.
  std::uint8_t in_skipped_group;
  // An angle-bracket header name is expected ("<" starts HEADER_NAME).
  std::uint8_t expect_angle_header;
  // Comments come out as COMMENT tokens (the inverse of drop_comments).
  std::uint8_t keep_comment_tokens;
  // "__VA_ARGS__" may appear (inside a variadic macro body).
  std::uint8_t va_args_allowed;
  // Poisoned identifiers may appear (inside #pragma poison).
  std::uint8_t poison_allowed;
  // The next free token slot of the current run.
  prep_lexeme *next_token_slot;
  // The first run of token slots, held in the record.
  prep_token_run first_run;
  // The run next_token_slot points into.
  prep_token_run *current_run;
  // Tokens backed up, to be handed out again.
  std::uint32_t pending_tokens;
  // While non-zero, tokens of earlier lines stay valid (the runs are not
  // rewound at a new line).
  std::int32_t token_hold;
  // The token being scanned keeps its spelling in its run.
  bool run_text;
  // While set, tokens take this location instead of their own.
  const loc_id *forced_location;
};

// Include files (files.cc, pch.cc): the chains, the file and lookup tables
// and the include-guard detection.
struct prep_include_part {
  // The chain quoted includes search (the host's directories).
  prep_search_dir *quote_chain;
  // Where angle-bracket includes start: a tail of the quote chain, or none.
  prep_search_dir *bracket_chain;
  // The record with the empty name, standing for no directory: absolute
  // names and the main file are looked up through it.
  prep_search_dir no_dir_record;
  // Every file entry made.
  prep_file_entry *file_list;
  // The main file's entry.
  prep_file_entry *primary_file;
  // File lookups by name and starting directory.
  open_hash_table *file_table;
  // Directory records by name.
  open_hash_table *dir_table;
  // The blocks the lookup records are allocated from.
  prep_lookup_block *lookup_blocks;
  // Full names known to be absent.
  open_hash_table *absent_names;
  // The text of the absent names.
  prep_obstack absent_space;
  // Quoted includes do not search the includer's directory first.
  std::uint8_t quote_skips_current_dir;
  // Some file was marked once-only (by #import or #pragma once).
  std::uint8_t once_only_seen;
  // The identifier guarding the file being read, while the guard pattern
  // holds.
  prep_ident *guard_macro;
  // The macro named by a leading "#if !defined" test.
  prep_ident *guard_from_if;
  // Nothing but the guard group has appeared in the file so far.
  std::uint8_t guard_valid;
  // The largest text read from a file that is not a regular file
  // (prep_default_max_stream_size; tests lower it).
  std::size_t max_stream_size;
};

// A block of memory for token arrays kept for reuse, and when it was handed
// back (the expander's count of blocks taken at that time).
struct prep_spare_block {
  void *base;
  std::size_t size;
  std::uint64_t given_at;
};
constexpr unsigned PREP_SPARE_BLOCKS = 16;

// The macro expander (macro.cc, macro-def.cc): the stack of expansion
// frames and its state.
struct prep_expander_part {
  // The frame under all expansions: tokens from the lexer.
  prep_expansion_frame bottom_frame;
  // The innermost expansion frame.
  prep_expansion_frame *top_frame;
  // Counter: macro expansion is off while non-zero.
  std::uint8_t expansion_off;
  // 0 none, 1 looking for a macro's "(", 2 gathering its arguments.
  std::uint8_t arg_gathering;
  // The location of the outermost macro name being expanded.
  loc_id expansion_loc;
  // An expansion is being entered.
  std::uint8_t expansion_starting;
  // Macro arguments being pre-expanded, one inside another.
  std::uint32_t arg_expansion_depth;
  // The tokens of the arguments being pre-expanded, summed over the levels.
  std::size_t arg_tokens_held;
  // The most arg_tokens_held may reach (prep_default_max_arg_tokens_held;
  // tests lower it).
  std::size_t max_arg_tokens_held;
  // The location of the last token the expander took from the lexer.
  loc_id last_lexed_location;
  // The PADDING token handed out where no source token is named.
  prep_lexeme padding_token;
  // The EOF token handed out at the end of a frame or directive.
  prep_lexeme eof_token;
  // Scratch text for spelling macro definitions, and its size.
  unsigned char *macro_scratch;
  std::uint32_t macro_scratch_size;
  // __DATE__ and __TIME__ as string tokens, made on first use.
  const unsigned char *date_text;
  const unsigned char *time_text;
  // The next value of __COUNTER__.
  std::uint32_t counter_value;
  // Large token arrays of finished expansions and arguments, kept so that
  // the next expansions of a similar size reuse them (macro.cc):
  // PREP_SPARE_BLOCKS slots, made when the first is kept.
  prep_spare_block *spare_blocks;
  std::uint32_t spare_count;
  // Blocks taken so far.
  std::uint64_t blocks_taken;
};

// Directives and the conditional stack (directives.cc, expr.cc).
struct prep_directive_part {
  // The directive being run, or none.
  const prep_directive_row *active_directive;
  // A token a directive produced (a pragma token), handed out in place of
  // the directive.
  prep_lexeme directive_token;
  // The location of the directive being run.
  loc_id directive_loc;
  // The directive being run wants PADDING tokens.
  std::uint8_t padding_wanted;
  // Output is being discarded.
  std::uint8_t output_discarded;
  // An #if expression is being parsed.
  std::uint8_t parsing_if_expr;
  // #if evaluation suppression depth.
  std::uint32_t eval_suppressed;
  // Set by prep_abandon_input: nothing more is read or reported.
  std::uint8_t input_abandoned;
  // The answer being read by #assert, #unassert or an assertion test: one
  // growing block reused by every parse, and its room in tokens.
  prep_answer *answer_scratch;
  std::uint32_t answer_capacity;
  // The operator stack of the #if parser and its end.
  prep_expr_entry *if_stack_base;
  prep_expr_entry *if_stack_limit;
};

// The pragma registry (pragmas.cc).
struct prep_pragma_part {
  // The registered pragmas and namespaces.
  prep_pragma_entry *pragma_list;
  // A pragma passed on as tokens is open: its line ends in PRAGMA_EOL.
  std::uint8_t pragma_tokens_open;
  // That pragma's tokens are macro-expanded.
  std::uint8_t pragma_expands;
  // The definitions saved by #pragma push_macro, newest first.
  prep_pushed_macro *macro_stack;
};

// Traditional mode (traditional.cc).
struct prep_trad_part {
  // The output of the logical line being scanned.
  prep_trad_output trad_out;
  // The positions of the buffer beneath a directive overlay.
  prep_trad_overlay trad_overlay;
};

// The comments saved while lexing (lex-input.cc, lexer.cc), for the host.
struct prep_comment_part {
  // The comments, their count and the room for them.
  prep_saved_comment *saved_comments;
  std::uint32_t saved_comment_count;
  std::uint32_t saved_comment_capacity;
};

struct prep_instance {
  prep_input_part input;
  prep_include_part files;
  prep_expander_part expander;
  prep_directive_part directives;
  prep_pragma_part pragmas;
  prep_trad_part trad;
  prep_comment_part comments;

  // The settings block (host-adjusted, then settled by prep_apply_settings).
  prep_settings settings;
  // The host's callbacks.
  prep_hooks host_hooks;
  // The host's own data (prep_set_host_data): the one untyped member, as
  // its type is the host's.
  void *host_data;
  // The line table, the host's.
  locmap_table *locmaps;

  // Memory (chunks.cc): chunks for expansion arrays, for token spellings,
  // and those given back for reuse.
  prep_chunk *token_chunks;
  prep_chunk *text_chunks;
  prep_chunk *free_chunks;
  // Input-buffer and conditional records.
  prep_obstack record_space;

  // Identifiers (identifiers.cc): the pool (owned when owns_pool), the
  // space of its nodes when owned, and the nodes the library looks for.
  prep_pool *pool;
  std::uint8_t owns_pool;
  prep_obstack node_space;
  prep_ident *node_defined;
  prep_ident *node_true;
  prep_ident *node_false;
  prep_ident *node_va_args;

  // Character sets (charset.cc): narrow, UTF-8, char16, char32, wide.
  prep_converter converters[5];

  // Dependency lists (deps.cc), made on first use.
  prep_dep_lists *dep_lists;
};

#endif
