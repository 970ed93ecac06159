// The preprocessor reader: one prep_instance holds everything for one
// translation unit.  This unit makes and destroys readers, holds the
// language table and the builtin and named-operator tables, settles the
// settings that depend on each other, opens the main file and winds up.
#ifndef ZOR_PREPROCESSOR_READER_H
#define ZOR_PREPROCESSOR_READER_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "diagnostics/location.h"
#include "preprocessor/files.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/lexer.h"
#include "preprocessor/macro.h"
#include "preprocessor/obstack.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/traditional.h"

struct locmap_table;
struct locmap_entry;
struct open_hash_table;
struct prep_chunk;

struct prep_instance;

// A character-set converter: the conversion function, its descriptor and
// the width of the target characters.
struct prep_converter {
  void *function;
  void *descriptor;
  std::uint32_t width;
};

struct prep_instance {
  // Input and lexer state.
  prep_input_buffer *buffer;
  prep_input_buffer *buffer_beneath;
  std::uint8_t lexing_directive;
  std::uint8_t padding_wanted;
  std::uint8_t in_skipped_group;
  std::uint8_t expect_angle_header;
  std::uint8_t parsing_if_expr;
  std::uint8_t keep_comment_tokens;
  std::uint8_t va_args_allowed;
  std::uint8_t poison_allowed;
  std::uint8_t expansion_off;
  std::uint8_t arg_gathering;
  std::uint8_t output_discarded;
  std::uint32_t eval_suppressed;
  std::uint8_t pragma_tokens_open;
  std::uint8_t pragma_expands;
  // Set by prep_abandon_input: nothing more is read or reported.
  std::uint8_t input_abandoned;
  locmap_table *locmaps;
  loc_id directive_loc;

  // Memory.
  prep_chunk *token_chunks;
  prep_chunk *text_chunks;
  prep_chunk *free_chunks;

  // Expansion and directives.
  prep_expansion_frame bottom_frame;
  prep_expansion_frame *top_frame;
  const void *active_directive;
  prep_lexeme directive_token;
  loc_id expansion_loc;
  std::uint8_t expansion_starting;
  // Macro arguments being pre-expanded, one inside another.
  std::uint32_t arg_expansion_depth;
  // The tokens of the arguments being pre-expanded, summed over the levels.
  std::size_t arg_tokens_held;
  // The location of the last token the expander took from the lexer.
  loc_id last_lexed_location;

  // Include files.
  prep_search_dir *quote_chain;
  prep_search_dir *bracket_chain;
  prep_search_dir no_dir_record;
  prep_file_entry *file_list;
  prep_file_entry *primary_file;
  open_hash_table *file_table;
  open_hash_table *dir_table;
  void *lookup_blocks;
  open_hash_table *absent_names;
  prep_obstack absent_space;
  std::uint8_t quote_skips_current_dir;
  std::uint8_t once_only_seen;
  prep_ident *guard_macro;
  prep_ident *guard_from_if;
  std::uint8_t guard_valid;

  // Token runs.
  prep_lexeme *next_token_slot;
  prep_token_run first_run;
  prep_token_run *current_run;
  std::uint32_t pending_tokens;
  std::int32_t token_hold;
  bool run_text; // the token being scanned keeps its spelling in its run
  unsigned char *macro_scratch;
  std::uint32_t macro_scratch_size;

  // Character sets: narrow, UTF-8, char16, char32, wide.
  prep_converter converters[5];

  const unsigned char *date_text;
  const unsigned char *time_text;

  prep_lexeme padding_token;
  prep_lexeme eof_token;

  void *dep_lists;
  prep_obstack node_space;   // identifier nodes, when the pool is owned
  prep_obstack record_space; // input-buffer and conditional records

  void *pragma_list;
  prep_hooks host_hooks;
  prep_pool *pool;
  void *if_stack_base;
  void *if_stack_limit;

  prep_settings settings;

  prep_ident *node_defined;
  prep_ident *node_true;
  prep_ident *node_false;
  prep_ident *node_va_args;
  std::uint8_t owns_pool;

  // Traditional mode: the output of the logical line and the positions of
  // the buffer beneath a directive overlay.
  prep_trad_output trad_out;
  prep_trad_overlay trad_overlay;
  std::uint32_t counter_value;

  prep_saved_comment *saved_comments;
  std::uint32_t saved_comment_count;
  std::uint32_t saved_comment_capacity;

  void *macro_stack;
  // The host's own data (prep_set_host_data); its type is the host's.
  void *host_data;
  const loc_id *forced_location;
};

// One row of the language table.
struct prep_lang_row {
  std::uint8_t is_c99;
  std::uint8_t is_cxx;
  std::uint8_t ext_numbers;
  std::uint8_t ext_idents;
  std::uint8_t strict_std;
  std::uint8_t slash_comments;
  std::uint8_t digraphs;
  std::uint8_t u_literals;
  std::uint8_t raw_literals;
  std::uint8_t ud_literals;
};
extern const prep_lang_row prep_lang_table[PREP_LANG_COUNT];

struct prep_builtin_row {
  const char *name;
  std::uint16_t length;
  std::uint16_t kind;
  std::uint8_t always_warn;
};
extern const prep_builtin_row prep_builtin_table[10];

struct prep_operator_row {
  const char *name;
  std::uint16_t length;
  std::uint16_t kind;
};
extern const prep_operator_row prep_operator_table[11];

void prep_select_language(prep_instance *reader, std::uint32_t lang);
void prep_set_line_table(prep_instance *reader, locmap_table *line_table);
const char *prep_operator_name(unsigned kind);
void prep_install_builtins(prep_instance *reader);
void prep_scan_leading_line_markers(prep_instance *reader);

// Line-table access for the lexer: the location of the start of the
// highest line (0 without a table), the location of a column of that line,
// and the start of the next physical line with a column hint.
loc_id prep_highest_line(prep_instance *reader);
loc_id prep_column_location(prep_instance *reader, std::uint32_t column);
void prep_next_physical_line(prep_instance *reader, std::uint32_t hint);

#endif
