// The preprocessor library's front door: everything a host program needs to
// preprocess one translation unit.  A host makes a reader
// (prep_instance_create), adjusts its settings and installs its callbacks
// (prep_settings_of, prep_hooks_of), sets the include chains, applies the
// settings, opens the main file, reads tokens (or, in traditional mode,
// logical lines), runs option-style directives through the directive API,
// and winds the reader up, writing the make dependencies when asked.  The
// reader itself is opaque: hosts see it only through these entry points.
#ifndef ZOR_PREPROCESSOR_PREPROCESSOR_H
#define ZOR_PREPROCESSOR_PREPROCESSOR_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diagnostics/location.h"

// The reader: everything for one translation unit.
struct prep_instance;
// An identifier node of the reader's pool.
struct prep_ident;
// An identifier pool a host may share between readers (none: the reader
// makes and owns its own).
struct prep_pool;
// An entry of the line table, given to on_file_change.
struct locmap_entry;
struct locmap_table;

// Languages: the rows of the language table.
enum prep_language : std::uint32_t {
  PREP_LANG_GNUC89 = 0,
  PREP_LANG_GNUC99 = 1,
  PREP_LANG_GNUC11 = 2,
  PREP_LANG_STDC89 = 3,
  PREP_LANG_STDC94 = 4,
  PREP_LANG_STDC99 = 5,
  PREP_LANG_STDC11 = 6,
  PREP_LANG_GNUCXX = 7,
  PREP_LANG_CXX98 = 8,
  PREP_LANG_GNUCXX11 = 9,
  PREP_LANG_CXX11 = 10,
  PREP_LANG_ASM = 11,
  PREP_LANG_COUNT = 12,
};

struct prep_settings {
  std::uint32_t host_width;
  std::uint32_t language;
  std::uint8_t is_cxx;
  std::uint8_t slash_comments;
  std::uint8_t objc_mode;
  std::uint8_t drop_comments;
  std::uint8_t drop_macro_comments;
  std::uint8_t replace_trigraphs;
  std::uint8_t digraphs;
  std::uint8_t ext_numbers;
  std::uint8_t u_literals;
  std::uint8_t raw_literals;
  std::uint8_t list_headers;
  std::uint8_t warn_deprecated_ext;
  std::uint8_t warn_nested_comments;
  std::uint8_t warn_trigraph_use;
  std::uint8_t warn_multichar_const;
  std::uint8_t warn_trad_differences;
  std::uint8_t warn_longlong_const;
  std::uint8_t warn_text_after_endif;
  std::uint8_t warn_sign_change;
  std::uint8_t warn_variadic;
  std::uint8_t warn_builtin_redefined;
  std::uint8_t remap_names;
  std::uint8_t dollar_idents;
  std::uint8_t ext_idents;
  std::uint8_t warn_dollar_once;
  std::uint8_t warn_undefined_in_if;
  std::uint8_t warn_never_used_macros;
  std::uint8_t is_c99;
  std::uint8_t strict_std;
  std::uint8_t pedantic_mode;
  std::uint8_t input_preprocessed;
  std::uint8_t virtual_loc_level;
  std::uint8_t named_operators;
  std::uint8_t warn_operator_names;
  std::uint8_t traditional_mode;
  std::uint8_t ud_literals;
  std::uint8_t warn_suffix_spacing;
  std::uint8_t numeric_literal_ext;
  const char *exec_charset;
  const char *wide_exec_charset;
  const char *source_charset;
  std::uint32_t normalize_warn_level;
  std::uint8_t warn_invalid_pch;
  std::uint32_t dep_mode;
  std::uint8_t dep_missing_ok;
  std::uint8_t dep_phony;
  std::uint8_t dep_skip_main;
  std::uint8_t dep_need_output;
  std::uint64_t if_precision;
  std::uint64_t char_bits;
  std::uint64_t int_bits;
  std::uint64_t wchar_bits;
  std::uint8_t char_unsigned;
  std::uint8_t wchar_unsigned;
  std::uint8_t big_endian;
  std::uint8_t stdc_zero_in_system_headers;
  std::uint8_t only_directives;
  std::uint8_t shorten_system_headers;
  // Colon-separated directory prefixes stripped from dependency names
  // (pushed when the dependency lists are made), or none.
  const char *dep_search_paths;
};

// Tokens.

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

inline std::uint32_t prep_kind_category_of(unsigned kind) {
  return prep_token_kinds[kind].category;
}

// Diagnostics: the level and reason passed to on_diagnostic.

enum prep_diag_level : int {
  PREP_DL_WARNING = 0,
  PREP_DL_WARNING_SYSHDR = 1, // also given inside system headers
  PREP_DL_PEDWARN = 2,
  PREP_DL_ERROR = 3,
  PREP_DL_ICE = 4,
  PREP_DL_NOTE = 5,
  PREP_DL_FATAL = 6,
};

enum prep_diag_reason : int {
  PREP_DR_NONE = 0,
  PREP_DR_DEPRECATED = 1,
  PREP_DR_COMMENTS = 2,
  PREP_DR_TRIGRAPHS = 4,
  PREP_DR_MULTICHAR = 5,
  PREP_DR_TRADITIONAL = 6,
  PREP_DR_LONG_LONG = 7,
  PREP_DR_VARIADIC_MACROS = 10,
  PREP_DR_BUILTIN_REDEFINED = 11,
  PREP_DR_UNDEFINED_IN_IF = 13,
  PREP_DR_UNUSED_MACROS = 14,
  PREP_DR_CXX_OPERATOR_NAMES = 15,
  PREP_DR_NORMALIZE = 16,
  PREP_DR_WARNING_DIRECTIVE = 18,
  PREP_DR_LITERAL_SUFFIX = 19,
};

// A directory of an include chain, made by the host (linked by next).
struct prep_search_dir {
  prep_search_dir *next;
  const char *name;
  std::uint32_t length;
  std::uint8_t system_level;
  char **remap_pairs;
  char *(*path_builder)(const char *file_name, prep_search_dir *dir);
};

// The host's callbacks; a null slot is not called.
struct prep_hooks {
  void (*on_line_change)(prep_instance *, const prep_lexeme *token,
                         int parsing_args);
  void (*on_file_change)(prep_instance *, const locmap_entry *map);
  void (*on_dir_change)(prep_instance *, const char *directory);
  void (*on_include)(prep_instance *, loc_id location,
                     const unsigned char *directive, const char *header,
                     int angled, const prep_lexeme **comments);
  void (*on_define)(prep_instance *, loc_id location, prep_ident *node);
  void (*on_undef)(prep_instance *, loc_id location, prep_ident *node);
  void (*on_ident)(prep_instance *, loc_id location,
                   const prep_string_value *text);
  void (*on_unknown_pragma)(prep_instance *, loc_id location);
  bool (*pch_probe)(prep_instance *, const char *path, int fd);
  void (*pch_read)(prep_instance *, const char *path, int fd,
                   const char *header_path);
  const char *(*on_missing_header)(prep_instance *, const char *header,
                                   prep_search_dir **dir);
  prep_lexeme *(*expansion_filter)(prep_instance *, const prep_lexeme *token);
  bool (*on_diagnostic)(prep_instance *, int level, int reason, loc_id location,
                        std::uint32_t column, const char *format,
                        va_list *args);
  void (*on_used_define)(prep_instance *, loc_id location, prep_ident *node);
  void (*on_used_undef)(prep_instance *, loc_id location, prep_ident *node);
  void (*before_define)(prep_instance *);
  void (*on_macro_used)(prep_instance *, loc_id location, prep_ident *node);
  bool (*lazy_builtin)(prep_instance *, prep_ident *node);
};

// Life cycle.

// Makes a reader for language LANG (a prep_language) with the identifier
// pool POOL (none: its own) over the line table LINE_TABLE (the host's).
prep_instance *prep_instance_create(std::uint32_t lang, prep_pool *pool,
                                    locmap_table *line_table);
void prep_instance_destroy(prep_instance *reader);

// The settings block and the callback block, to adjust before
// prep_apply_settings.
prep_settings *prep_settings_of(prep_instance *reader);
prep_hooks *prep_hooks_of(prep_instance *reader);
// Copies every slot of HOOKS.
void prep_install_hooks(prep_instance *reader, const prep_hooks *hooks);

// Sets the include chains: BRACKET must be QUOTE or a directory after it
// (otherwise both chains start at QUOTE).  The directories stay the host's.
void prep_set_include_chains(prep_instance *reader, prep_search_dir *quote,
                             prep_search_dir *bracket, bool quote_skips);

// Settles the settings that depend on each other; after the settings are
// made and before anything is read.
void prep_apply_settings(prep_instance *reader);
// Opens the character-set converters of the settings.
void prep_init_charsets(prep_instance *reader);
// Defines the standard macros (hosted or freestanding).
void prep_define_standard_macros(prep_instance *reader, bool hosted);

// Opens NAME ("" standard input) as the main file; its path, or none after
// an error (reported).
const char *prep_open_main_file(prep_instance *reader, const char *name);
// Stacks NAME as an -include file above what is being read; true when a
// buffer was pushed.
bool prep_stack_command_line_include(prep_instance *reader, const char *name);

// Ends the translation unit: open conditionals and unused macros are
// reported and, when dependencies are asked for and DEPENDENCY_STREAM is
// given, the make rule is written to it.
void prep_wind_up(prep_instance *reader, std::FILE *dependency_stream);

// Ends the reading for good (a host calls it after a fatal error): no line
// of any stacked buffer is read after the current one, so no directive runs
// any more; the buffers are popped as the lexer or the wind-up reaches
// their ends without reporting their open conditionals; and no diagnostic
// is passed to the host after this call.
void prep_abandon_input(prep_instance *reader);

// Reading tokens.

// The next macro-expanded token.  Outside directives, PADDING tokens are
// handed out too: each tells the output where white space stood (its
// value.source, the token whose preceding space it stands for, or none)
// or that the tokens around it must not paste.  Tokens keep the location
// where they were spelled.  A token (and a PADDING's source) is the
// reader's: on a long line its slot is reused once the reader has read on,
// so a host that still needs it after asking for more keeps a copy.
const prep_lexeme *prep_next_token(prep_instance *reader);
// The same, with the token's location in the expansion: a virtual location
// of a macro map (locations level 1 or 2), the outermost macro name's
// location (level 0) or, outside macros, the token's own.
const prep_lexeme *prep_next_token_located(prep_instance *reader,
                                           loc_id *location);

// Spelling and writing tokens.

// A bound on the bytes prep_token_spelling writes for TOKEN.
std::size_t prep_spelling_size_bound(const prep_lexeme *token);
// Writes the spelling of TOKEN to BUFFER (at least prep_spelling_size_bound
// bytes); the end of what was written.
unsigned char *prep_token_spelling(prep_instance *reader,
                                   const prep_lexeme *token,
                                   unsigned char *buffer, bool for_string);
void prep_write_token(const prep_lexeme *token, std::FILE *stream);
// Writes the rest of the directive line being read, then a newline.
void prep_write_line(prep_instance *reader, std::FILE *stream);
// Skips the rest of the directive line being read.
void prep_skip_directive_rest(prep_instance *reader);
// Whether A and B written side by side would lex as other tokens.
bool prep_needs_space_between(prep_instance *reader, const prep_lexeme *a,
                              const prep_lexeme *b);

// Traditional mode.

// Reads the next logical line that is neither a directive nor skipped;
// false when the input has run out.
bool prep_trad_next_line(prep_instance *reader);

// Pragmas.

// Registers a deferred pragma, handed out as a PRAGMA token carrying
// IDENTIFIER; its namespace is created with EXPAND_NAME.
void prep_add_deferred_pragma(prep_instance *reader, const char *space,
                              const char *name, std::uint32_t identifier,
                              bool expand_operands, bool expand_name);

// The directive API: the host drives the macro and assertion tables from
// option text (definitions, undefinitions and assertions given on its
// command line, and its built-in definitions) through one-line directives
// run by the ordinary handlers.

// Defines a macro from "NAME" (defined as 1), "NAME=VALUE" or
// "F(params)=VALUE"; the first "=" separates name and value.
void prep_define_macro(prep_instance *reader, const char *text);
// prep_define_macro of the formatted text.
void prep_define_printf(prep_instance *reader, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Defines a macro from a complete #define body ("NAME VALUE"), unchanged.
void prep_define_predefined(prep_instance *reader, const char *definition);
void prep_undefine_macro(prep_instance *reader, const char *name);
// Asserts "PREDICATE=ANSWER" as #PREDICATE(ANSWER) ("PREDICATE" alone is
// run as it stands).
void prep_add_assertion(prep_instance *reader, const char *text);
// Removes the answer "PREDICATE=ANSWER", or every answer of "PREDICATE".
void prep_remove_assertion(prep_instance *reader, const char *text);
// Makes every identifier a plain one: macros and assertions vanish and
// poisoned names are usable again.  Nothing is freed.
void prep_clear_all_macros(prep_instance *reader);
// The body of an object-like macro spelled as text ("VALUE", "" when
// empty; valid until the next call), or none when NODE is not a macro with
// a definition.
const char *prep_predefined_text(prep_instance *reader, prep_ident *node);

// Dependency output.

// The dependency lists of the reader, created on first use.
struct prep_dep_lists;
prep_dep_lists *prep_dep_lists_of(prep_instance *reader);
// Adds a target of the make rule (QUOTE: with make's special characters
// quoted).
void prep_deps_push_target(prep_instance *reader, const char *text, bool quote);

#endif
