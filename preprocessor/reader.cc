// The reader: creation, the language table, builtins, main file, wind-up.
#include "preprocessor/reader.h"
#include "preprocessor/instance.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/line-map.h"
#include "preprocessor/charset.h"
#include "preprocessor/chunks.h"
#include "preprocessor/deps.h"
#include "preprocessor/directives.h"
#include "preprocessor/files.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/lexer.h"
#include "preprocessor/macro.h"
#include "preprocessor/obstack.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/traditional.h"
#include "support/alloc.h"

// Sets up a reader, prepares its settings and predefined names, opens the main input, and ends the
// run. The host creates a reader, may change its settings, and then calls prep_apply_settings.
// That call comes before prep_define_standard_macros, because it can clear the traditional mode
// that the macro set depends on. Opening the main file stacks its buffer and records the default
// dependency target, which prep_wind_up later writes out. Destruction comes last, since it
// releases the dependency data. Rows of this table are picked by language number, so their order
// must match the PREP_LANG values.
const prep_lang_row prep_lang_table[PREP_LANG_COUNT] = {
    // c99 cxx extnum extid std slash digr ulit rlit udlit
    {0, 0, 1, 0, 0, 1, 1, 0, 0, 0}, // extended C90
    {1, 0, 1, 0, 0, 1, 1, 1, 0, 0}, // extended C99
    {1, 0, 1, 0, 0, 1, 1, 1, 0, 0}, // extended C11
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0}, // ISO C90
    {0, 0, 0, 0, 1, 0, 1, 0, 0, 0}, // ISO C90 amendment 1
    {1, 0, 1, 0, 1, 1, 1, 0, 0, 0}, // ISO C99
    {1, 0, 1, 0, 1, 1, 1, 1, 0, 0}, // ISO C11
    {0, 1, 1, 0, 0, 1, 1, 0, 0, 0}, // extended C++98
    {0, 1, 1, 0, 1, 1, 1, 0, 0, 0}, // ISO C++98
    {1, 1, 1, 0, 0, 1, 1, 1, 1, 1}, // extended C++11
    {1, 1, 1, 0, 1, 1, 1, 1, 1, 1}, // ISO C++11
    {0, 0, 1, 0, 0, 1, 0, 0, 0, 0}, // assembler
};

// Fills two fields at once, the name and its length. The subtraction drops the terminating NUL
// that sizeof counts, so "and" gets length 3. It works on string literals, not on pointers.
#define PREP_ROW(name) name, sizeof(name) - 1
// Row order matters here, because prep_install_builtins takes the first 8, 9 or 10 rows. The two
// conditional names, _Pragma and __STDC__, must therefore stay last. The first number is the kind
// stored in the identifier and is unrelated to the row position; the second is always_warn.
const prep_builtin_row prep_builtin_table[10] = {
    {PREP_ROW("__TIMESTAMP__"), 8, 0},     {PREP_ROW("__TIME__"), 5, 0},
    {PREP_ROW("__DATE__"), 1, 0},          {PREP_ROW("__FILE__"), 2, 0},
    {PREP_ROW("__BASE_FILE__"), 3, 0},     {PREP_ROW("__LINE__"), 0, 1},
    {PREP_ROW("__INCLUDE_LEVEL__"), 4, 1}, {PREP_ROW("__COUNTER__"), 9, 1},
    {PREP_ROW("_Pragma"), 7, 1},           {PREP_ROW("__STDC__"), 6, 1},
};

// Searched in both directions: prep_apply_settings goes from name to token kind,
// prep_operator_name from kind to name. Each kind occurs once, so the backward search has a single
// answer.
const prep_operator_row prep_operator_table[11] = {
    {PREP_ROW("and"), TK_AND_AND},   {PREP_ROW("and_eq"), TK_AND_EQ},
    {PREP_ROW("bitand"), TK_AND},    {PREP_ROW("bitor"), TK_OR},
    {PREP_ROW("compl"), TK_COMPL},   {PREP_ROW("not"), TK_NOT},
    {PREP_ROW("not_eq"), TK_NOT_EQ}, {PREP_ROW("or"), TK_OR_OR},
    {PREP_ROW("or_eq"), TK_OR_EQ},   {PREP_ROW("xor"), TK_XOR},
    {PREP_ROW("xor_eq"), TK_XOR_EQ},
};
#undef PREP_ROW

// A number outside the table selects row 0, and the stored language becomes 0 as well, so the two
// agree. Calling this again overwrites whatever the host had set in these fields.
void prep_select_language(prep_instance *reader, std::uint32_t lang) {
  const prep_lang_row &row = prep_lang_table[lang < PREP_LANG_COUNT ? lang : 0];
  prep_settings &s = reader->settings;
  s.language = lang < PREP_LANG_COUNT ? lang : 0;
  s.is_c99 = row.is_c99;
  s.is_cxx = row.is_cxx;
  s.ext_numbers = row.ext_numbers;
  s.ext_idents = row.ext_idents;
  s.strict_std = row.strict_std;
  // Trigraph replacement has no column of its own and follows strict_std: on for the ISO rows, off
  // for the extended ones and assembler.
  s.replace_trigraphs = row.strict_std;
  s.slash_comments = row.slash_comments;
  s.digraphs = row.digraphs;
  s.u_literals = row.u_literals;
  s.raw_literals = row.raw_literals;
  s.ud_literals = row.ud_literals;
}

// A reader may have no table: the line helpers at the end then return 0 or do nothing.
void prep_set_line_table(prep_instance *reader, locmap_table *line_table) {
  reader->locmaps = line_table;
}

prep_instance *prep_instance_create(std::uint32_t lang, prep_pool *pool,
                                    locmap_table *line_table) {
  // Zeroed memory matters beyond the defaults below: pointers not set here start out null, so
  // prep_instance_destroy can pass them to free even if they were never filled.
  auto *reader =
      static_cast<prep_instance *>(calloc_or_exit(1, sizeof(prep_instance)));
  prep_select_language(reader, lang);
  reader->files.max_stream_size = prep_default_max_stream_size;
  reader->expander.max_arg_tokens_held = prep_default_max_arg_tokens_held;

  prep_settings &s = reader->settings;
  s.host_width = 8;
  s.drop_comments = 1;
  s.drop_macro_comments = 1;
  s.warn_deprecated_ext = 1;
  // The value 2 means undecided. prep_apply_settings turns it into 0 or 1 once the trigraph
  // setting is final; a host that stores 0 or 1 itself keeps its choice outside traditional mode.
  s.warn_trigraph_use = 2;
  s.warn_multichar_const = 1;
  s.warn_text_after_endif = 1;
  s.warn_variadic = 1;
  s.warn_builtin_redefined = 1;
  s.dollar_idents = 1;
  s.warn_dollar_once = 1;
  s.virtual_loc_level = 2;
  s.named_operators = 1;
  s.warn_suffix_spacing = 1;
  s.numeric_literal_ext = 1;
  s.normalize_warn_level = 1;
  s.if_precision = 64;
  s.char_bits = 8;
  s.int_bits = 32;
  s.wchar_bits = 32;
  s.wchar_unsigned = 1;
  s.big_endian = 1;
  s.shorten_system_headers = 1;
  s.exec_charset = "UTF-8";
  s.source_charset = "UTF-8";
  s.wide_exec_charset = nullptr;
  reader->locmaps = line_table;

  reader->files.no_dir_record.name = "";
  reader->expander.padding_token.kind = TK_PADDING;
  reader->expander.padding_token.value.source = nullptr;
  reader->expander.eof_token.kind = TK_EOF;
  reader->expander.eof_token.flags = 0;
  // A directive that leaves no token behind leaves PADDING here.
  reader->directives.directive_token.kind = TK_PADDING;
  reader->input.keep_comment_tokens = !s.drop_comments;

  // The run must be initialised before its base is read for next_token_slot. current_run and
  // top_frame point at members of the reader itself, so a prep_instance must not be copied or
  // moved.
  prep_init_run(&reader->input.first_run, PREP_RUN_TOKENS);
  reader->input.current_run = &reader->input.first_run;
  reader->expander.top_frame = &reader->expander.bottom_frame;
  reader->expander.bottom_frame.prev = nullptr;
  reader->expander.bottom_frame.next = nullptr;
  reader->input.next_token_slot = reader->input.first_run.base;

  reader->token_chunks = prep_get_chunk(reader, PREP_MIN_CHUNK);
  reader->text_chunks = prep_get_chunk(reader, PREP_MIN_CHUNK);
  reader->pragmas.macro_stack = nullptr;
  reader->input.forced_location = nullptr;

  // The #if operator stack belongs to the #if evaluator and is made by it.
  prep_obstack_init(&reader->record_space, 4064, alignof(std::max_align_t));
  // Alignment 1 packs entries without padding, which suits character data; record_space uses the
  // strictest standard alignment so that it can hold structures.
  prep_obstack_init(&reader->files.absent_space, 4064, 1);
  prep_init_file_tables(reader);
  prep_init_identifiers(reader, pool);
  return reader;
}

// Frees the reader and what it owns, but does not itself free the line table handed to
// prep_instance_create. Dependency rules and the header list are not written here, so prep_wind_up
// has to run first if they are wanted. The reader must not be null.
void prep_instance_destroy(prep_instance *reader) {
  // Buffers go first: popping one may report (unterminated conditionals)
  // and that reads the token runs and the line table.
  while (reader->input.buffer) {
    prep_unstack_buffer(reader);
  }
  std::free(reader->directives.if_stack_base);
  std::free(reader->directives.answer_scratch);
  prep_trad_release(reader);
  std::free(reader->expander.macro_scratch);
  prep_deps_release(reader);
  prep_obstack_release(&reader->record_space);
  prep_obstack_release(&reader->files.absent_space);
  prep_free_identifiers(reader);
  prep_free_file_tables(reader);
  prep_close_charsets(reader);
  prep_free_chunks(reader->token_chunks);
  prep_free_chunks(reader->text_chunks);
  prep_free_chunks(reader->free_chunks);
  prep_free_chunks(reader->input.first_run.text);
  // The first run is embedded in the reader, so just its token array and text are freed. Each
  // later run was allocated separately, and the loop frees the structure too, after saving its
  // next pointer.
  std::free(reader->input.first_run.base);
  prep_token_run *run = reader->input.first_run.next;
  while (run) {
    prep_token_run *next = run->next;
    prep_free_chunks(run->text);
    std::free(run->base);
    std::free(run);
    run = next;
  }
  prep_free_frames(reader);
  prep_free_spare_blocks(reader);
  prep_free_pushed_macros(reader);
  prep_free_saved_comments(reader);
  std::free(reader);
}

// Returns a static string that the caller must not free, or null for a kind without a named
// spelling. TK_AND_EQ, for example, gives "and_eq".
const char *prep_operator_name(unsigned kind) {
  for (const prep_operator_row &row : prep_operator_table) {
    if (row.kind == kind) {
      return row.name;
    }
  }
  return nullptr;
}

void prep_install_builtins(prep_instance *reader) {
  const prep_settings &s = reader->settings;
  // Nine rows leave out __STDC__, which prep_define_standard_macros then defines as a plain macro.
  // Traditional mode also drops _Pragma. All ten are used when __STDC__ has to be a builtin whose
  // value can vary, which strict ISO modes rule out.
  std::size_t rows = 9;
  if (s.traditional_mode) {
    rows = 8;
  } else if (s.stdc_zero_in_system_headers && !s.strict_std) {
    rows = 10;
  }
  for (std::size_t i = 0; i < rows; ++i) {
    const prep_builtin_row &row = prep_builtin_table[i];
    prep_ident *node = prep_intern(reader, row.name, row.length);
    prep_node_set_type(node, PREP_NODE_MACRO);
    prep_node_add(node, PREP_NF_BUILTIN);
    // Rows with always_warn set, such as __LINE__, ignore the setting. For the others, such as
    // __DATE__, the host can switch the redefinition warning off, provided it does so before this
    // runs.
    if (row.always_warn || s.warn_builtin_redefined) {
      prep_node_add(node, PREP_NF_WARN_REDEFINE);
    }
    node->node_value.builtin = row.kind;
  }
}

void prep_define_standard_macros(prep_instance *reader, bool hosted) {
  const prep_settings &s = reader->settings;
  prep_install_builtins(reader);
  // This is the exact opposite of the ten-row case in prep_install_builtins, so outside
  // traditional mode __STDC__ comes from one of the two places and not both. Change the two
  // conditions together.
  if (!s.traditional_mode && (!s.stdc_zero_in_system_headers || s.strict_std)) {
    prep_define_predefined(reader, "__STDC__ 1");
  }
  // The order of these tests matters. The C++11 rows and the C11 rows also have is_c99 set, so
  // they must be caught before the final branch or they would get 199901L. Plain C90, extended or
  // ISO, matches no branch and gets no version macro.
  if (s.is_cxx) {
    if (s.language == PREP_LANG_GNUCXX11 || s.language == PREP_LANG_CXX11) {
      prep_define_predefined(reader, "__cplusplus 201103L");
    } else {
      prep_define_predefined(reader, "__cplusplus 199711L");
    }
  } else if (s.language == PREP_LANG_ASM) {
    prep_define_predefined(reader, "__ASSEMBLER__ 1");
  } else if (s.language == PREP_LANG_STDC94) {
    prep_define_predefined(reader, "__STDC_VERSION__ 199409L");
  } else if (s.language == PREP_LANG_GNUC11 || s.language == PREP_LANG_STDC11) {
    prep_define_predefined(reader, "__STDC_VERSION__ 201112L");
  } else if (s.is_c99) {
    prep_define_predefined(reader, "__STDC_VERSION__ 199901L");
  }
  // Follows the literal setting, not the standard's version: extended C99 has u_literals on and
  // gets both macros, while ISO C99 does not.
  if (s.u_literals && !s.is_cxx) {
    prep_define_predefined(reader, "__STDC_UTF_16__ 1");
    prep_define_predefined(reader, "__STDC_UTF_32__ 1");
  }
  prep_define_predefined(reader,
                         hosted ? "__STDC_HOSTED__ 1" : "__STDC_HOSTED__ 0");
  if (s.objc_mode) {
    prep_define_predefined(reader, "__OBJC__ 1");
  }
}

// Settles settings that depend on one another, so it belongs after the host's own changes and
// before input is read. Later changes to the settings are not picked up.
void prep_apply_settings(prep_instance *reader) {
  prep_settings &s = reader->settings;
  if (s.is_cxx) {
    s.warn_trad_differences = 0;
  }
  if (s.input_preprocessed) {
    if (!s.only_directives) {
      reader->expander.expansion_off = 1;
    }
    // Must come before the traditional_mode test further down, so that preprocessed input keeps
    // its slash comments and trigraph settings.
    s.traditional_mode = 0;
  }
  if (s.warn_trigraph_use == 2) {
    // Warn where trigraphs are left alone: an extended language has replacement off and gets 1, an
    // ISO one has it on and gets 0.
    s.warn_trigraph_use = !s.replace_trigraphs;
  }
  if (s.traditional_mode) {
    s.slash_comments = 0;
    s.replace_trigraphs = 0;
    s.warn_trigraph_use = 0;
  }
  // Comment tokens follow the setting as it stands now, not only as it
  // stood at creation.
  reader->input.keep_comment_tokens = !s.drop_comments;

  unsigned flags = 0;
  if (s.is_cxx && s.named_operators) {
    flags |= PREP_NF_OPERATOR;
  }
  if (s.warn_operator_names) {
    flags |= PREP_NF_DIAGNOSTIC | PREP_NF_WARN_OPERATOR;
  }
  if (flags) {
    for (const prep_operator_row &row : prep_operator_table) {
      prep_ident *node = prep_intern(reader, row.name, row.length);
      // The token kind sits above the lowest bit, so a kind of 5 is stored as 10. The field has
      // eight bits, so a kind above 127 would lose its top bit. The kind is recorded even when the
      // flags merely ask for a warning.
      node->directive_index = static_cast<std::uint8_t>(row.kind << 1);
      prep_node_add(node, flags);
    }
  }
}

// Opens text already in memory. Unlike prep_open_main_file, it records no dependency target,
// leaves primary_file unset and does not look for leading line markers.
void prep_open_main_text(prep_instance *reader, const char *name,
                         unsigned char *text, std::size_t length) {
  prep_stack_buffer(reader, text, length, false);
  prep_note_file_change(reader, LC_ENTER, name, 1, 0);
}

// Returns null if the file cannot be opened or stacked, otherwise the name to show for the main
// input. For preprocessed input that can be the original source name taken from a line marker.
const char *prep_open_main_file(prep_instance *reader, const char *name) {
  if (reader->settings.dep_mode != 0) {
    // Done before the lookup, so the target exists even if the file then fails to open.
    prep_deps_push_default_target(reader, name);
  }
  prep_file_entry *file = prep_find_file(
      reader, name, &reader->files.no_dir_record, false, false, false);
  reader->files.primary_file = file;
  if (file->open_errno) {
    return nullptr;
  }
  if (!prep_stack_file(reader, file, false)) {
    return nullptr;
  }
  if (!reader->settings.input_preprocessed) {
    return name;
  }
  prep_lexeme *token = prep_scan_token(reader);
  if (token->kind == TK_HASH) {
    reader->input.lexing_directive = 1;
    prep_lexeme *number = prep_scan_token(reader);
    prep_backup_lexer_tokens(reader, 1);
    reader->input.lexing_directive = 0;
    // The number has been pushed back, so the directive code reads it again. A line such as # 1
    // "a.c" is run at once; for #define, or when the handler declines, one more backup restores
    // the hash for normal reading.
    if (number->kind == TK_NUMBER &&
        prep_run_directive_line(reader,
                                (token->flags & TF_SPACE_BEFORE) != 0)) {
      prep_scan_leading_line_markers(reader);
    } else {
      prep_backup_lexer_tokens(reader, 1);
    }
  } else {
    prep_backup_lexer_tokens(reader, 1);
  }
  // Read after the marker has been handled, since that may have entered a new file name in the
  // line table.
  const locmap_entry *map =
      reader->locmaps ? locmap_last_ordinary_entry(reader->locmaps) : nullptr;
  return map ? map->ordinary.file : name;
}

namespace {

// The three tokens of a leading marker may lie on different lines; the
// token runs are held while they are scanned, so that a new line does not
// rewind the run under tokens that may still be backed up.
bool scan_directory_marker(prep_instance *reader, const prep_lexeme **text) {
  // Each failing exit backs up exactly as many tokens as were read, 1, 2 or 3, so the caller sees
  // the input untouched. On success the three tokens stay consumed.
  const prep_lexeme *hash = prep_scan_token(reader);
  if (hash->kind != TK_HASH) {
    prep_backup_lexer_tokens(reader, 1);
    return false;
  }
  const prep_lexeme *number = prep_scan_token(reader);
  if (number->kind != TK_NUMBER) {
    prep_backup_lexer_tokens(reader, 2);
    return false;
  }
  *text = prep_scan_token(reader);
  // The length includes both quotes. For "/tmp//" it is 8, and the slashes are at indexes 6 and 5.
  // Requiring more than 4 rejects a bare "//", which would leave an empty directory.
  if ((*text)->kind != TK_STRING || (*text)->value.str.length <= 4 ||
      (*text)->value.str.text[(*text)->value.str.length - 2] != '/' ||
      (*text)->value.str.text[(*text)->value.str.length - 3] != '/') {
    prep_backup_lexer_tokens(reader, 3);
    return false;
  }
  return true;
}

} // namespace

void prep_scan_leading_line_markers(prep_instance *reader) {
  const prep_lexeme *text = nullptr;
  // Counted rather than set, so a hold taken by a caller survives. No token is scanned between the
  // release and the use of the text below, so it remains valid.
  reader->input.token_hold++;
  bool marker = scan_directory_marker(reader, &text);
  reader->input.token_hold--;
  if (!marker) {
    return;
  }
  const std::uint32_t n = text->value.str.length;
  if (reader->host_hooks.on_dir_change) {
    // The text between the opening quote and the two slashes.
    auto *directory = static_cast<char *>(malloc_or_exit(n - 3));
    // Dropping two quotes and two slashes leaves n - 4 characters, plus one byte for the NUL. With
    // "/tmp//", n is 8 and the four characters of /tmp are copied. The buffer is freed right after
    // the callback, which must copy the name to keep it.
    std::memcpy(directory, text->value.str.text + 1, n - 4);
    directory[n - 4] = '\0';
    reader->host_hooks.on_dir_change(reader, directory);
    std::free(directory);
  }
}

// Ends the run but leaves the reader allocated for prep_instance_destroy. A null stream skips the
// dependency output even when dep_mode is set.
void prep_wind_up(prep_instance *reader, std::FILE *dependency_stream) {
  if (reader->settings.warn_never_used_macros) {
    prep_for_each_identifier(reader, prep_check_unused_macro, nullptr);
  }
  while (reader->input.buffer) {
    prep_unstack_buffer(reader);
  }
  if (reader->settings.dep_mode != 0 && dependency_stream) {
    prep_deps_write_rule(reader, dependency_stream, 72);
    if (reader->settings.dep_phony) {
      prep_deps_write_phony(reader, dependency_stream);
    }
  }
  if (reader->settings.list_headers) {
    prep_list_guard_candidates(reader);
  }
}

loc_id prep_highest_line(prep_instance *reader) {
  return reader->locmaps ? reader->locmaps->highest_line : 0;
}

loc_id prep_column_location(prep_instance *reader, std::uint32_t column) {
  return reader->locmaps ? locmap_column_position(reader->locmaps, column) : 0;
}

void prep_next_physical_line(prep_instance *reader, std::uint32_t hint) {
  if (!reader->locmaps) {
    return;
  }
  const locmap_entry *map = locmap_last_ordinary_entry(reader->locmaps);
  if (!map) {
    return;
  }
  const std::uint32_t line =
      locmap_entry_line(map, reader->locmaps->highest_line);
  locmap_start_line(reader->locmaps, line + 1, hint);
}
