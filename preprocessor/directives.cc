// Directives: the dispatcher, the handlers and the conditional stack.
#include "preprocessor/directives.h"
#include "preprocessor/instance.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/assertions.h"
#include "preprocessor/charset.h"
#include "preprocessor/chunks.h"
#include "preprocessor/expr.h"
#include "preprocessor/files.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/lexer.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/macro.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/reader.h"
#include "preprocessor/report.h"
#include "preprocessor/traditional.h"
#include "support/alloc.h"

namespace {

// The table below needs the handlers' addresses, so they are declared ahead of it; the definitions
// follow in a later part of the unnamed namespace.
void do_define(prep_instance *reader);
void do_include(prep_instance *reader);
void do_endif(prep_instance *reader);
void do_ifdef(prep_instance *reader);
void do_if(prep_instance *reader);
void do_else(prep_instance *reader);
void do_ifndef(prep_instance *reader);
void do_undef(prep_instance *reader);
void do_line(prep_instance *reader);
void do_elif(prep_instance *reader);
void do_error(prep_instance *reader);
void do_pragma(prep_instance *reader);
void do_warning(prep_instance *reader);
void do_include_next(prep_instance *reader);
void do_ident(prep_instance *reader);
void do_import(prep_instance *reader);
void do_assert(prep_instance *reader);
void do_unassert(prep_instance *reader);
void do_line_marker(prep_instance *reader);

} // namespace

// Rows are found by position: the PREP_DIRECTIVE_ constants and the index stored in each name's
// node must agree with this order. The number after each name is its length, which
// prep_intern_directive_names relies on. "ident" and "sccs" share a handler, which tells them
// apart in messages through the active row.
const prep_directive_row prep_directive_table[PREP_DIRECTIVE_COUNT] = {
    {do_define, "define", 6, PREP_ORIGIN_KANDR, PREP_DIR_IN_PREPROCESSED},
    {do_include, "include", 7, PREP_ORIGIN_KANDR,
     PREP_DIR_HEADER_NAME | PREP_DIR_IN_PREPROCESSED},
    {do_endif, "endif", 5, PREP_ORIGIN_KANDR, PREP_DIR_CONDITIONAL},
    {do_ifdef, "ifdef", 5, PREP_ORIGIN_KANDR,
     PREP_DIR_CONDITIONAL | PREP_DIR_OPENS_GROUP},
    {do_if, "if", 2, PREP_ORIGIN_KANDR,
     PREP_DIR_CONDITIONAL | PREP_DIR_OPENS_GROUP | PREP_DIR_EXPANDS_TRAD},
    {do_else, "else", 4, PREP_ORIGIN_KANDR, PREP_DIR_CONDITIONAL},
    {do_ifndef, "ifndef", 6, PREP_ORIGIN_KANDR,
     PREP_DIR_CONDITIONAL | PREP_DIR_OPENS_GROUP},
    {do_undef, "undef", 5, PREP_ORIGIN_KANDR, PREP_DIR_IN_PREPROCESSED},
    {do_line, "line", 4, PREP_ORIGIN_KANDR, PREP_DIR_EXPANDS_TRAD},
    {do_elif, "elif", 4, PREP_ORIGIN_C89,
     PREP_DIR_CONDITIONAL | PREP_DIR_EXPANDS_TRAD},
    {do_error, "error", 5, PREP_ORIGIN_C89, 0},
    {do_pragma, "pragma", 6, PREP_ORIGIN_C89, PREP_DIR_IN_PREPROCESSED},
    {do_warning, "warning", 7, PREP_ORIGIN_EXTENSION, 0},
    {do_include_next, "include_next", 12, PREP_ORIGIN_EXTENSION,
     PREP_DIR_HEADER_NAME | PREP_DIR_IN_PREPROCESSED},
    {do_ident, "ident", 5, PREP_ORIGIN_EXTENSION, PREP_DIR_IN_PREPROCESSED},
    {do_import, "import", 6, PREP_ORIGIN_EXTENSION,
     PREP_DIR_HEADER_NAME | PREP_DIR_IN_PREPROCESSED},
    {do_assert, "assert", 6, PREP_ORIGIN_EXTENSION, PREP_DIR_DEPRECATED},
    {do_unassert, "unassert", 8, PREP_ORIGIN_EXTENSION, PREP_DIR_DEPRECATED},
    {do_ident, "sccs", 4, PREP_ORIGIN_EXTENSION, PREP_DIR_IN_PREPROCESSED},
};

// Kept out of the table because no name leads to it: the dispatcher picks it when a number follows
// the "#". It lacks the conditional flag, so a marker inside a skipped group is not run.
const prep_directive_row prep_line_marker_row = {
    do_line_marker, "#", 1, PREP_ORIGIN_KANDR, PREP_DIR_IN_PREPROCESSED};

namespace {

const prep_directive_row *active_row(const prep_instance *reader) {
  return reader->directives.active_directive;
}

const char *active_name(const prep_instance *reader) {
  const prep_directive_row *row = active_row(reader);
  // Messages are built even when no directive is active, so the name is then an empty string
  // rather than null.
  return row ? row->name : "";
}

// The token lexed last on this line.
const prep_lexeme *last_lexed(const prep_instance *reader) {
  // Only the current run is examined. At its first slot there is no earlier token to look at, and
  // callers treat that as the line not having ended.
  if (reader->input.next_token_slot > reader->input.current_run->base) {
    return reader->input.next_token_slot - 1;
  }
  return nullptr;
}

// Asked before fetching, so that a line whose end token has already been read is not read any
// further.
bool at_line_end(const prep_instance *reader) {
  const prep_lexeme *last = last_lexed(reader);
  return last && last->kind == TK_EOF;
}

// Returns a reference into the current buffer, so callers can push and pop by assigning to it.
// Each buffer has its own stack, which keeps an #endif in an included file from closing a group of
// the file that includes it.
prep_conditional *&cond_top(prep_instance *reader) {
  return reinterpret_cast<prep_conditional *&>(
      reader->input.buffer->cond_stack);
}

} // namespace

// Notes that a directive asked whether NODE is a macro. A definition is marked used, which matters
// to the unused-macro warning, and the host hears of the first test through on_used_define or
// on_used_undef. do_define clears the node's flag, so a test after a new definition is announced
// again.
void prep_record_macro_test(prep_instance *reader, prep_ident *node,
                            bool notify_used) {
  bool macro = prep_node_type(node) == PREP_NODE_MACRO;
  // Built-in macros are kept away from this cast, which holds for ordinary definitions.
  if (macro && !prep_node_has(node, PREP_NF_BUILTIN) &&
      node->node_value.macro) {
    static_cast<prep_macro_def *>(node->node_value.macro)->used = 1;
  }
  const prep_hooks &h = reader->host_hooks;
  if (!prep_node_has(node, PREP_NF_MACRO_USED)) {
    prep_node_add(node, PREP_NF_MACRO_USED);
    if (macro) {
      // The lazy built-in hook runs first, so on_used_define sees the node after the host has had
      // its chance to fill it in.
      if (prep_node_has(node, PREP_NF_BUILTIN) && h.lazy_builtin) {
        h.lazy_builtin(reader, node);
      }
      if (h.on_used_define) {
        h.on_used_define(reader, reader->directives.directive_loc, node);
      }
    } else if (h.on_used_undef) {
      h.on_used_undef(reader, reader->directives.directive_loc, node);
    }
  }
  if (notify_used && h.on_macro_used) {
    h.on_macro_used(reader, reader->directives.directive_loc, node);
  }
}

namespace {

// Pushes a group even when it lies inside a skipped one, so that each #endif pairs with its own
// opening. Callers pass SKIP as true in that case, which keeps the inner group skipped. The outer
// state must be saved in the record before in_skipped_group is overwritten.
void open_conditional(prep_instance *reader, bool skip, unsigned last,
                      prep_ident *guard) {
  auto *c = static_cast<prep_conditional *>(
      calloc_or_exit(1, sizeof(prep_conditional)));
  c->open_loc = reader->directives.directive_loc;
  c->next = cond_top(reader);
  // Set when no later #elif or #else may be taken. After a live "#if 0" it is 0 and the #else can
  // become live; after "#if 1", or inside a skipped group, it is 1.
  c->later_groups_skipped = reader->input.in_skipped_group || !skip;
  c->outer_skipped = reader->input.in_skipped_group;
  c->last_directive = last;
  // A guard is considered while guard_valid still holds and no guard was found before. The
  // dispatcher leaves guard_valid alone for directives that open a group, so the value seen here
  // is from before this line.
  c->guard_candidate =
      reader->files.guard_valid && !reader->files.guard_macro ? guard : nullptr;
  reader->input.in_skipped_group = skip;
  cond_top(reader) = c;
}

void do_define(prep_instance *reader) {
  prep_ident *node = prep_lex_macro_name(reader, true);
  if (!node) {
    return;
  }
  // Set before the body is read, since comments in a macro body follow a setting of their own.
  // prep_finish_directive puts the general setting back.
  reader->input.keep_comment_tokens = !reader->settings.drop_macro_comments;
  if (reader->host_hooks.before_define) {
    reader->host_hooks.before_define(reader);
  }
  // The host is told about a definition only when it was accepted.
  if (prep_build_definition(reader, node) && reader->host_hooks.on_define) {
    reader->host_hooks.on_define(reader, reader->directives.directive_loc,
                                 node);
  }
  // Forgets earlier tests of the name, so that the next one is reported to the host again.
  prep_node_clear(node, PREP_NF_MACRO_USED);
}

void do_undef(prep_instance *reader) {
  prep_ident *node = prep_lex_macro_name(reader, true);
  if (node) {
    if (reader->host_hooks.before_define) {
      reader->host_hooks.before_define(reader);
    }
    // The hook and the warnings come before prep_forget_macro, while the old definition can still
    // be inspected. The hook is also called for a name that is not a macro.
    if (reader->host_hooks.on_undef) {
      reader->host_hooks.on_undef(reader, reader->directives.directive_loc,
                                  node);
    }
    if (prep_node_type(node) == PREP_NODE_MACRO) {
      if (prep_node_has(node, PREP_NF_WARN_REDEFINE)) {
        prep_warn(reader, PREP_DR_NONE, "undefining \"%s\"",
                  reinterpret_cast<const char *>(node->text));
      }
      if (reader->settings.warn_never_used_macros) {
        prep_report_unused_macro(reader, node, nullptr);
      }
      prep_forget_macro(node);
    }
  }
  prep_check_directive_end(reader, false);
}

void do_ifdef(prep_instance *reader) {
  // Stays true when the name is missing or invalid, so the group after a faulty #ifdef is skipped.
  bool skip = true;
  if (!reader->input.in_skipped_group) {
    prep_ident *node = prep_lex_macro_name(reader, false);
    if (node) {
      // A macro flagged PREP_NF_CONDITIONAL counts as undefined here, and do_ifndef applies the
      // exact opposite test.
      skip = prep_node_type(node) != PREP_NODE_MACRO ||
             prep_node_has(node, PREP_NF_CONDITIONAL);
      prep_record_macro_test(reader, node, true);
      prep_check_directive_end(reader, false);
    }
  }
  open_conditional(reader, skip, PREP_DIRECTIVE_IFDEF, nullptr);
}

void do_ifndef(prep_instance *reader) {
  bool skip = true;
  prep_ident *node = nullptr;
  if (!reader->input.in_skipped_group) {
    node = prep_lex_macro_name(reader, false);
    if (node) {
      skip = prep_node_type(node) == PREP_NODE_MACRO &&
             !prep_node_has(node, PREP_NF_CONDITIONAL);
      prep_record_macro_test(reader, node, true);
      prep_check_directive_end(reader, false);
    }
  }
  // The tested name goes along as a possible include guard. #ifdef passes null instead, because a
  // group that needs the macro defined cannot guard against a second inclusion.
  open_conditional(reader, skip, PREP_DIRECTIVE_IFNDEF, node);
}

void do_if(prep_instance *reader) {
  bool skip = true;
  if (!reader->input.in_skipped_group) {
    // Inside a skipped group the condition is not evaluated, so its text is neither expanded nor
    // diagnosed here.
    skip = !prep_evaluate_condition(reader, true);
  }
  open_conditional(reader, skip, PREP_DIRECTIVE_IF,
                   reader->files.guard_from_if);
}

// The open group that #else or #elif (INDEX) continues, after the checks
// that it exists and has had no #else yet; none when there is no group.
prep_conditional *continued_group(prep_instance *reader, unsigned index) {
  const char *name = prep_directive_table[index].name;
  prep_conditional *c = cond_top(reader);
  if (!c) {
    prep_report(reader, PREP_DL_ERROR, "#%s without #if", name);
    return nullptr;
  }
  // The group is still returned after this error, so the handler goes on and the nesting stays in
  // step. do_else has set later_groups_skipped by then, which keeps the misplaced group skipped.
  if (c->last_directive == PREP_DIRECTIVE_ELSE) {
    prep_report(reader, PREP_DL_ERROR, "#%s after #else", name);
    prep_report_at(reader, PREP_DL_ERROR, c->open_loc, 0,
                   "the conditional began here");
  }
  // Remembered so that a message about an unterminated group names the latest directive, for
  // example "#else" rather than "#if".
  c->last_directive = index;
  return c;
}

void do_else(prep_instance *reader) {
  prep_conditional *c = continued_group(reader, PREP_DIRECTIVE_ELSE);
  if (!c) {
    return;
  }
  // The order matters: the #else takes the saved state first, and only then are further groups
  // barred.
  reader->input.in_skipped_group = c->later_groups_skipped;
  c->later_groups_skipped = 1;
  // A file with an alternative group yields text even when the guard macro is defined, so the
  // macro no longer qualifies as a guard.
  c->guard_candidate = nullptr;
  if (!c->outer_skipped && reader->settings.warn_text_after_endif) {
    prep_check_directive_end(reader, false);
  }
}

void do_elif(prep_instance *reader) {
  prep_conditional *c = continued_group(reader, PREP_DIRECTIVE_ELIF);
  if (!c) {
    return;
  }
  if (!c->outer_skipped) {
    // Skipping is switched off while the condition is read, then set again from the result.
    reader->input.in_skipped_group = 0;
    bool value = prep_evaluate_condition(reader, false);
    // The value counts only if no earlier group was taken. In "#if 0", "#elif 1", "#elif 1" the
    // first #elif goes live and sets later_groups_skipped, so the second is skipped although its
    // condition is true.
    if (c->later_groups_skipped) {
      reader->input.in_skipped_group = 1;
    } else {
      reader->input.in_skipped_group = !value;
      c->later_groups_skipped = value;
    }
  }
  c->guard_candidate = nullptr;
}

void do_endif(prep_instance *reader) {
  prep_conditional *c = cond_top(reader);
  if (!c) {
    prep_report(reader, PREP_DL_ERROR, "#endif without #if");
    return;
  }
  if (!c->outer_skipped && reader->settings.warn_text_after_endif) {
    prep_check_directive_end(reader, false);
  }
  // An outermost group whose candidate survived, with no #else or #elif, makes its macro the
  // file's guard. guard_valid is raised again because the dispatcher cleared it for this very
  // #endif; a later directive that opens no group clears it once more.
  if (!c->next && c->guard_candidate) {
    reader->files.guard_valid = 1;
    reader->files.guard_macro = c->guard_candidate;
  }
  cond_top(reader) = c->next;
  // Reading resumes as it was before the group opened, so the end of an inner group does not
  // revive a skipped outer one.
  reader->input.in_skipped_group = c->outer_skipped;
  std::free(c);
}

// The name of a header given as "<" followed by macro-expanded tokens up to
// ">", glued from their spellings.
std::string glued_header_name(prep_instance *reader) {
  std::string name;
  std::string spelling;
  for (;;) {
    const prep_lexeme *token = prep_next_token(reader);
    if (token->kind == TK_PADDING) {
      continue;
    }
    if (token->kind == TK_GREATER) {
      break;
    }
    if (token->kind == TK_EOF) {
      prep_report(reader, PREP_DL_ERROR, "missing terminating > character");
      break;
    }
    // Any amount of space before a token becomes one blank, and space before the closing ">" is
    // dropped. Tokens spelled "< a . h >" therefore give " a . h".
    if (token->flags & TF_SPACE_BEFORE) {
      name += ' ';
    }
    // The bound may exceed the real length, so the bytes appended are measured by the end pointer,
    // not by the size of this scratch string.
    spelling.resize(prep_spelling_size_bound(token));
    auto *base = reinterpret_cast<unsigned char *>(spelling.data());
    unsigned char *end = prep_token_spelling(reader, token, base, true);
    name.append(spelling.data(), static_cast<std::size_t>(end - base));
  }
  return name;
}

// The comment tokens on the rest of an include line, as a null-terminated
// array (empty when comments are not kept); any other token is an extra
// token, reported once.
std::vector<const prep_lexeme *> include_line_comments(prep_instance *reader) {
  std::vector<const prep_lexeme *> comments;
  comments.reserve(8);
  bool extra = false;
  while (!at_line_end(reader)) {
    const prep_lexeme *token = prep_fetch_token(reader);
    if (token->kind == TK_EOF) {
      break;
    }
    if (token->kind == TK_COMMENT) {
      comments.push_back(token);
    } else {
      extra = true;
    }
  }
  if (extra) {
    prep_pedwarn(reader, PREP_DR_NONE, "extra tokens at end of #%s directive",
                 active_name(reader));
  }
  // The terminator is added even when no comment was found, so the host then gets a pointer to an
  // empty list. It gets null when comments are dropped.
  comments.push_back(nullptr);
  return comments;
}

// Reads a header name and checks it, announces it to the host (on_include)
// and enters the file.
void include_common(prep_instance *reader, int type) {
  // Has to precede the header name, because a comment may be lexed along with what follows it.
  // TYPE is 0 for #include, 1 for #include_next and 2 for #import.
  reader->input.keep_comment_tokens = !reader->settings.drop_comments;
  std::string text;
  bool angled = false;
  loc_id where = 0;
  if (!prep_parse_header_name(reader, &text, &angled, &where)) {
    return;
  }
  // Comments after the name are kept for the host (on_include); with
  // comments dropped the line must simply end.
  std::vector<const prep_lexeme *> comments;
  if (reader->settings.drop_comments) {
    prep_check_directive_end(reader, true);
  } else {
    comments = include_line_comments(reader);
  }
  if (text.empty()) {
    prep_report_at(reader, PREP_DL_ERROR, where, 0, "empty filename in #%s",
                   active_name(reader));
    return;
  }
  // Stops a file that includes itself without end: at 200 nested files the directive is refused.
  if (reader->locmaps && reader->locmaps->depth >= 200) {
    prep_report(reader, PREP_DL_ERROR, "#include nested too deeply");
    return;
  }
  // The rest of the line must be consumed before prep_enter_include, because once a new file is on
  // top, tokens would come from that file.
  prep_skip_directive_rest(reader);
  if (reader->host_hooks.on_include) {
    reader->host_hooks.on_include(
        reader, reader->directives.directive_loc,
        reinterpret_cast<const unsigned char *>(active_name(reader)),
        text.c_str(), angled, comments.empty() ? nullptr : comments.data());
  }
  prep_enter_include(reader, text.c_str(), angled, type);
}

void do_include(prep_instance *reader) { include_common(reader, 0); }
void do_import(prep_instance *reader) { include_common(reader, 2); }
void do_include_next(prep_instance *reader) {
  int type = 1;
  // Depth 1 is the main file, which was not found through an include search that could be
  // continued, so the directive acts as a plain #include.
  if (reader->locmaps && reader->locmaps->depth == 1) {
    prep_warn(reader, PREP_DR_NONE, "#include_next in primary source file");
    type = 0;
  }
  include_common(reader, type);
}

void do_pragma(prep_instance *reader) { prep_run_pragma(reader); }
void do_assert(prep_instance *reader) { prep_run_assert(reader); }
void do_unassert(prep_instance *reader) { prep_run_unassert(reader); }

// The text of a string literal token without its quotes, with backslash
// escapes of the file-name kind (\\, \", octal) undone.
// The file name of a #line or line-marker string, copied into text that
// lives with the reader (the line map keeps the pointer); none when the
// string cannot be decoded.
const char *file_name_of(prep_instance *reader, const prep_lexeme *token) {
  prep_string_value decoded{};
  // Callers keep the current file name when this fails.
  if (!prep_decode_string_untranslated(reader, &token->value.str, 1,
                                       &decoded)) {
    return nullptr;
  }
  // The name ends at the first NUL, the terminator included in the length
  // or not.
  const char *text = reinterpret_cast<const char *>(decoded.text);
  std::size_t length = strnlen(text, decoded.length);
  unsigned char *copy = prep_text_alloc(reader, length + 1);
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  // The decoder's text is heap memory that belongs to this function, and the copy above replaces
  // it.
  std::free(const_cast<unsigned char *>(decoded.text));
  return reinterpret_cast<const char *>(copy);
}

// Accumulates the digits of a line number; false on a non-digit.  WRAPPED
// is set when the exact value does not fit in 32 bits.
bool line_number(const prep_lexeme *token, std::uint32_t *value,
                 bool *wrapped) {
  std::uint32_t v = 0;
  *wrapped = false;
  for (std::uint32_t i = 0; i < token->value.str.length; ++i) {
    unsigned char c = token->value.str.text[i];
    if (c < '0' || c > '9') {
      return false;
    }
    unsigned d = c - '0';
    // Tests before multiplying whether v * 10 + d would pass UINT32_MAX. With v 429496729 the
    // digit 5 still fits and gives 4294967295, while the digit 6 sets WRAPPED and v becomes 0. The
    // loop goes on after a wrap so that a later non-digit still rejects the token.
    if (v > (UINT32_MAX - d) / 10) {
      *wrapped = true;
    }
    v = v * 10 + d;
  }
  *value = v;
  return true;
}

const char *spelling(prep_instance *reader, const prep_lexeme *token) {
  // These two kinds have no text of their own to show in a message.
  if (token->kind == TK_EOF || token->kind == TK_PADDING) {
    return "";
  }
  return reinterpret_cast<const char *>(prep_token_as_string(reader, token));
}

void do_line(prep_instance *reader) {
  const prep_settings &s = reader->settings;
  // The largest line number the language standard allows: 2147483647 from C99 on, 32767 before. It
  // is checked in pedantic mode only; otherwise just a number that does not fit in 32 bits gets a
  // warning.
  std::uint32_t cap = s.is_c99 ? 0x7fffffffu : 0x7fffu;
  const prep_lexeme *token = prep_next_token(reader);
  if (token->kind == TK_EOF) {
    prep_report(reader, PREP_DL_ERROR, "unexpected end of file after #line");
    return;
  }
  std::uint32_t number = 0;
  bool wrapped = false;
  if (token->kind != TK_NUMBER || !line_number(token, &number, &wrapped)) {
    prep_report(reader, PREP_DL_ERROR,
                "\"%s\" after #line is not a positive integer",
                spelling(reader, token));
    return;
  }
  if (s.pedantic_mode && (number == 0 || number > cap || wrapped)) {
    prep_pedwarn(reader, PREP_DR_NONE, "line number out of range");
  } else if (wrapped) {
    prep_warn(reader, PREP_DR_NONE, "line number out of range");
  }
  // The current map entry supplies the file name and system level, which stay in force when the
  // directive gives only a number.
  const locmap_entry *map =
      reader->locmaps ? locmap_last_ordinary_entry(reader->locmaps) : nullptr;
  const char *file = map ? map->ordinary.file : nullptr;
  std::uint8_t level = map ? map->ordinary.sysp : 0;
  token = prep_next_token(reader);
  if (token->kind == TK_STRING) {
    if (const char *decoded = file_name_of(reader, token)) {
      file = decoded;
    }
    prep_check_directive_end(reader, true);
  } else if (token->kind != TK_EOF) {
    prep_report(reader, PREP_DL_ERROR, "\"%s\" is not a valid filename",
                spelling(reader, token));
    return;
  }
  // The line is finished before the change is recorded, so that NUMBER applies to the text that
  // follows it.
  prep_skip_directive_rest(reader);
  prep_note_file_change(reader, LC_RENAME_VERBATIM, file, number, level);
}

// Reads one flag that must be larger than LAST, the one before it. Flag 2 is valid only in first
// place and 4 only right after 3, so "1 3 4" is accepted while "1 2" and a lone "4" are errors.
// Returns 0 both at the end of the line and after an error.
int read_line_flag(prep_instance *reader, int last) {
  const prep_lexeme *token = prep_fetch_token(reader);
  if (token->kind == TK_NUMBER && token->value.str.length == 1) {
    int f = token->value.str.text[0] - '0';
    if (last < f && f <= 4 && (f != 4 || last == 3) && (f != 2 || last == 0)) {
      return f;
    }
  }
  if (token->kind != TK_EOF) {
    prep_report(reader, PREP_DL_ERROR, "invalid flag \"%s\" in line directive",
                spelling(reader, token));
  }
  return 0;
}

void do_line_marker(prep_instance *reader) {
  const locmap_entry *map =
      reader->locmaps ? locmap_last_ordinary_entry(reader->locmaps) : nullptr;
  const char *file = map ? map->ordinary.file : nullptr;
  std::uint8_t level = map ? map->ordinary.sysp : 0;
  int reason = LC_RENAME_VERBATIM;
  // The dispatcher already consumed the number to recognise the marker, so it is handed back and
  // read again here.
  prep_backup_tokens(reader, 1);
  const prep_lexeme *token = prep_next_token(reader);
  std::uint32_t number = 0;
  bool wrapped = false;
  if (token->kind != TK_NUMBER || !line_number(token, &number, &wrapped)) {
    prep_report(reader, PREP_DL_ERROR,
                "\"%s\" after # is not a positive integer",
                spelling(reader, token));
    return;
  }
  token = prep_next_token(reader);
  if (token->kind == TK_STRING) {
    if (const char *decoded = file_name_of(reader, token)) {
      file = decoded;
    }
    // With a file name the system level comes from the flags alone: 0 without flag 3, 1 with it, 2
    // with 3 and 4. Without a file name the level of the current map entry is kept. A marker whose
    // flags are "1 3 4" thus enters a file at level 2.
    level = 0;
    int flag = read_line_flag(reader, 0);
    if (flag == 1) {
      reason = LC_ENTER;
      flag = read_line_flag(reader, flag);
    } else if (flag == 2) {
      reason = LC_LEAVE;
      flag = read_line_flag(reader, flag);
    }
    if (flag == 3) {
      level = 1;
      flag = read_line_flag(reader, flag);
      if (flag == 4) {
        level = 2;
      }
    }
    // The buffer has its own copy of the level, which must agree with the one recorded in the line
    // map.
    reader->input.buffer->system_level = level;
    prep_check_directive_end(reader, false);
  } else if (token->kind != TK_EOF) {
    prep_report(reader, PREP_DL_ERROR, "\"%s\" is not a valid filename",
                spelling(reader, token));
    return;
  }
  prep_skip_directive_rest(reader);
  if (reader->locmaps) {
    reader->locmaps->highest_location--;
  }
  prep_note_file_change(reader, reason, file, number, level);
}

void do_error(prep_instance *reader) {
  prep_directive_diagnostic(reader, PREP_DL_ERROR, PREP_DR_NONE, true);
}
void do_warning(prep_instance *reader) {
  prep_directive_diagnostic(reader, PREP_DL_WARNING_SYSHDR,
                            PREP_DR_WARNING_DIRECTIVE, true);
}

void do_ident(prep_instance *reader) {
  const prep_lexeme *token = prep_next_token(reader);
  if (token->kind == TK_STRING) {
    if (reader->host_hooks.on_ident) {
      // The string is handed over as it was spelled, with its quotes.
      reader->host_hooks.on_ident(reader, reader->directives.directive_loc,
                                  &token->value.str);
    }
  } else {
    prep_report(reader, PREP_DL_ERROR, "invalid #%s directive",
                active_name(reader));
  }
  prep_check_directive_end(reader, false);
}

// The origin and traditional-C diagnostics of a directive row.
void origin_diagnostics(prep_instance *reader, const prep_directive_row *row,
                        bool indented) {
  const prep_settings &s = reader->settings;
  bool is_import = row == &prep_directive_table[PREP_DIRECTIVE_IMPORT];
  // These diagnostics are silent in skipped groups. #import counts as native in Objective-C, and a
  // pedantic extension message takes the place of the deprecation warning, so a line gets at most
  // one of the two.
  if (!reader->input.in_skipped_group) {
    if (row->origin == PREP_ORIGIN_EXTENSION && !(is_import && s.objc_mode) &&
        s.pedantic_mode) {
      prep_pedwarn(reader, PREP_DR_NONE, "#%s is a ZOR extension", row->name);
    } else if (((row->flags & PREP_DIR_DEPRECATED) ||
                (is_import && !s.objc_mode)) &&
               s.warn_deprecated_ext) {
      prep_warn(reader, PREP_DR_DEPRECATED, "#%s is a deprecated ZOR extension",
                row->name);
    }
  }
  // Given in skipped groups too. An indented "#" is what hides a directive from traditional C, so
  // it is a problem for the old directives and the advice for the newer ones.
  if (s.warn_trad_differences) {
    if (row == &prep_directive_table[PREP_DIRECTIVE_ELIF]) {
      prep_warn(reader, PREP_DR_TRADITIONAL,
                "suggest not using #elif in traditional C");
    } else if (indented && row->origin == PREP_ORIGIN_KANDR) {
      prep_warn(reader, PREP_DR_TRADITIONAL,
                "traditional C ignores #%s with the # indented", row->name);
    } else if (!indented && row->origin != PREP_ORIGIN_KANDR) {
      prep_warn(reader, PREP_DR_TRADITIONAL,
                "suggest hiding #%s from traditional C with an indented #",
                row->name);
    }
  }
}

} // namespace

// Accepts a quoted string, a header name lexed as one token, or a "<" whose remaining tokens are
// glued together. LOCATION is set even on failure, which has been reported when false is returned.
bool prep_parse_header_name(prep_instance *reader, std::string *name,
                            bool *angled, loc_id *location) {
  const prep_lexeme *token = prep_next_real_token(reader);
  *location = token->location;
  *angled = false;
  // A raw string begins with R instead of a quote, so cutting one byte from each end would not
  // give its contents.
  if ((token->kind == TK_STRING && token->value.str.text[0] != 'R') ||
      token->kind == TK_HEADER_NAME) {
    // Drops the delimiters: the 5 bytes of "a.h" with its quotes become the 3 bytes a.h.
    name->assign(reinterpret_cast<const char *>(token->value.str.text) + 1,
                 token->value.str.length - 2);
    *angled = token->kind == TK_HEADER_NAME;
  } else if (token->kind == TK_LESS) {
    *name = glued_header_name(reader);
    *angled = true;
  } else {
    bool pragma =
        active_row(reader) == &prep_directive_table[PREP_DIRECTIVE_PRAGMA];
    prep_report(reader, PREP_DL_ERROR, "#%s expects \"FILENAME\" or <FILENAME>",
                pragma ? "pragma dependency" : active_name(reader));
    return false;
  }
  return true;
}

void prep_directive_diagnostic(prep_instance *reader, int level, int reason,
                               bool with_name) {
  // Taken first, because reading the rest of the line moves the reader on.
  loc_id where = prep_diagnostic_location(reader);
  // The message shows the line as written, with macros unexpanded. The state is a count, so
  // raising and lowering it leaves an outer suppression in force.
  reader->expander.expansion_off++;
  char *text =
      prep_line_as_text(reader, with_name ? active_name(reader) : nullptr);
  reader->expander.expansion_off--;
  if (level == PREP_DL_ERROR) {
    // The text goes through "%s" so that a percent sign in the user's line is not read as a
    // format.
    prep_report_at(reader, PREP_DL_ERROR, where, 0, "%s", text);
  } else if (level == PREP_DL_WARNING_SYSHDR) {
    prep_warn_in_system_header_at(reader, reason, where, 0, "%s", text);
  } else {
    prep_warn_at(reader, reason, where, 0, "%s", text);
  }
  std::free(text);
}

// TEXT is not copied and must outlive the buffer. The zeroed record starts with an empty
// conditional stack and no source file, and line_exhausted makes the first read begin with a new
// line.
prep_input_buffer *prep_stack_buffer(prep_instance *reader, unsigned char *text,
                                     std::size_t length, bool preprocessed) {
  // Buffers come and go in strict stack order, often (a paste pushes one):
  // each record is its own allocation, freed when it is popped.
  auto *buffer = static_cast<prep_input_buffer *>(
      calloc_or_exit(1, sizeof(prep_input_buffer)));
  buffer->pos = text;
  buffer->next_line_start = text;
  buffer->text_start = text;
  buffer->text_end = text + length;
  buffer->flags = preprocessed ? PREP_BUF_PREPROCESSED : 0;
  buffer->line_exhausted = 1;
  buffer->below = reader->input.buffer;
  reader->input.buffer = buffer;
  return buffer;
}

prep_input_buffer *prep_stack_line(prep_instance *reader, const char *text,
                                   std::size_t length, bool preprocessed) {
  // The shape of a file's text: the line, its newline (the buffer's end)
  // and zero bytes after it for the searches that read ahead.  It lives
  // with the reader: the tokens lexed from it point into it.
  constexpr std::size_t padding = 16;
  unsigned char *copy = prep_text_alloc(reader, length + 1 + padding);
  // With no length the copy is skipped, so TEXT may then be null.
  if (length) {
    std::memcpy(copy, text, length);
  }
  copy[length] = '\n';
  std::memset(copy + length + 1, 0, padding);
  return prep_stack_buffer(reader, copy, length, preprocessed);
}

void prep_unstack_buffer(prep_instance *reader) {
  prep_input_buffer *buffer = reader->input.buffer;
  auto *c = static_cast<prep_conditional *>(buffer->cond_stack);
  while (c) {
    // A file abandoned midway is not at fault for the groups left open.
    if (!reader->directives.input_abandoned) {
      prep_report_at(reader, PREP_DL_ERROR, c->open_loc, 0, "unterminated #%s",
                     prep_directive_table[c->last_directive].name);
    }
    // The link is saved before the record that holds it is freed.
    prep_conditional *next = c->next;
    std::free(c);
    c = next;
  }
  buffer->cond_stack = nullptr;
  // An #include is obeyed only outside skipped groups, so the file below resumes with its text
  // live.
  reader->input.in_skipped_group = 0;
  reader->input.buffer = buffer->below;
  std::free(buffer->line_notes);
  buffer->line_notes = nullptr;
  // Copied out before the buffer is freed, because the file's bookkeeping and the change of file
  // come after the buffer has left the stack. Text without a source file causes no file change.
  prep_file_entry *file = buffer->source_file;
  unsigned char *owned = buffer->owned_text;
  std::free(buffer);
  if (file) {
    prep_file_popped(reader, file, owned);
    prep_note_file_change(reader, LC_LEAVE, nullptr, 0, 0);
  }
}

void prep_abandon_input(prep_instance *reader) {
  // The flag keeps prep_unstack_buffer from reporting open groups. Moving each buffer's next line
  // to its end makes the including files stop as well, not just the current one.
  reader->directives.input_abandoned = 1;
  for (prep_input_buffer *b = reader->input.buffer; b; b = b->below) {
    if (b->next_line_start < b->text_end) {
      b->next_line_start = b->text_end;
    }
  }
}

prep_ident *prep_lex_macro_name(prep_instance *reader,
                                bool is_define_or_undef) {
  const prep_lexeme *token = prep_fetch_token(reader);
  // Tested before the token kind, because C++ operators such as "and" are spelled like names but
  // are not ordinary identifiers.
  if (token->flags & TF_NAMED_OP) {
    prep_report(reader, PREP_DL_ERROR,
                "\"%s\" cannot be used as a macro name as it is an operator "
                "in C++",
                reinterpret_cast<const char *>(token->value.node->text));
    return nullptr;
  }
  if (token->kind == TK_NAME) {
    prep_ident *node = token->value.node;
    // "defined" is refused for #define and #undef alone; #ifdef and #ifndef may test it.
    if (is_define_or_undef && node == reader->node_defined) {
      prep_report(reader, PREP_DL_ERROR,
                  "\"defined\" cannot be used as a macro name");
      return nullptr;
    }
    // Returns null without a message of its own, so a null result does not mean that an error was
    // reported here.
    if (prep_node_has(node, PREP_NF_POISONED)) {
      return nullptr;
    }
    return node;
  }
  if (token->kind == TK_EOF) {
    prep_report(reader, PREP_DL_ERROR, "no macro name given in #%s directive",
                active_name(reader));
  } else {
    prep_report(reader, PREP_DL_ERROR, "macro names must be identifiers");
  }
  return nullptr;
}

void prep_skip_directive_rest(prep_instance *reader) {
  // Pending macro expansions are dropped first, so the tokens fetched below come from the line
  // itself and the loop stops at its end.
  prep_pop_all_frames(reader);
  if (at_line_end(reader)) {
    return;
  }
  while (prep_fetch_token(reader)->kind != TK_EOF) {
  }
}

// Reads at most one token and leaves the rest for prep_finish_directive. With EXPAND, a macro that
// expands to nothing is not an extra token.
void prep_check_directive_end(prep_instance *reader, bool expand) {
  if (at_line_end(reader)) {
    return;
  }
  const prep_lexeme *token =
      expand ? prep_next_token(reader) : prep_fetch_token(reader);
  if (token->kind != TK_EOF) {
    prep_pedwarn(reader, PREP_DR_NONE, "extra tokens at end of #%s directive",
                 active_name(reader));
  }
}

void prep_finish_directive(prep_instance *reader, bool skip_line) {
  if (reader->settings.traditional_mode) {
    if (!reader->pragmas.pragma_tokens_open && reader->expander.expansion_off) {
      reader->expander.expansion_off--;
    }
    if (active_row(reader) != &prep_directive_table[PREP_DIRECTIVE_DEFINE]) {
      prep_remove_overlay(reader);
    }
    // Nothing outside directives reads tokens in this mode: the runs start
    // again, or they would grow with every directive.
    if (reader->input.token_hold == 0) {
      reader->input.current_run = &reader->input.first_run;
      reader->input.next_token_slot = reader->input.first_run.base;
    }
  } else if (!reader->pragmas.pragma_tokens_open && skip_line) {
    prep_skip_directive_rest(reader);
    // The runs are reused only when nobody holds tokens, since later tokens overwrite the same
    // slots.
    if (reader->input.token_hold == 0) {
      reader->input.current_run = &reader->input.first_run;
      reader->input.next_token_slot = reader->input.first_run.base;
    }
  }
  // Puts back the state that the dispatcher and the handlers changed, so that the following text
  // is lexed as ordinary text.
  reader->input.lexing_directive = 0;
  reader->directives.parsing_if_expr = 0;
  reader->input.expect_angle_header = 0;
  reader->directives.active_directive = nullptr;
  reader->input.keep_comment_tokens = !reader->settings.drop_comments;
}

// Handles a line that starts with "#". Returns nonzero when the line was consumed as a directive,
// and 0 when the "#" is an ordinary token and what follows it must still be read.
int prep_run_directive_line(prep_instance *reader, bool indented) {
  const prep_settings &s = reader->settings;
  // A "#" handed out again after a look-ahead ran past the end of the input
  // has no buffer left to hold a conditional group or a line change: it
  // stays an ordinary token.
  if (!reader->input.buffer) {
    return 0;
  }
  // The reader may be in the middle of collecting macro arguments or discarding output. Both
  // states are remembered and lifted, so that the directive can expand macros, and are restored at
  // the end.
  bool gathering = reader->expander.arg_gathering != 0;
  bool discarding = reader->directives.output_discarded != 0;
  if (discarding) {
    reader->expander.expansion_off = 0;
  }
  if (gathering) {
    if (s.pedantic_mode) {
      prep_pedwarn(reader, PREP_DR_NONE,
                   "embedding a directive within macro arguments is not "
                   "portable");
    }
    reader->expander.arg_gathering = 0;
    reader->expander.expansion_off = 0;
  }
  reader->input.lexing_directive = 1;
  reader->input.keep_comment_tokens = 0;
  reader->directives.directive_token.kind = TK_PADDING;
  // Recorded before the name is fetched; the handlers and hooks use it as the position of the
  // directive.
  reader->directives.directive_loc = prep_highest_line(reader);

  int result = 0;
  const prep_directive_row *row = nullptr;
  const prep_lexeme *name = prep_fetch_token(reader);
  bool is_asm = s.language == PREP_LANG_ASM;
  // The low bit marks a directive name and the other bits give its row: "endif" is row 2, stored
  // as 5, and 5 >> 1 is 2 again.
  if (name->kind == TK_NAME && (name->value.node->directive_index & 1)) {
    row = &prep_directive_table[name->value.node->directive_index >> 1];
  } else if (name->kind == TK_NUMBER) {
    // In assembler a "#" before a number or an unknown word may be a comment or an operand, so the
    // line is passed on as text with result 0.
    if (!is_asm) {
      if (s.pedantic_mode && !s.input_preprocessed &&
          !reader->input.in_skipped_group) {
        prep_pedwarn(reader, PREP_DR_NONE,
                     "style of line directive is a ZOR extension");
      }
      row = &prep_line_marker_row;
    }
  } else if (name->kind == TK_EOF) {
    // A "#" alone on its line is a valid directive that does nothing.
    result = 1;
  } else if (!is_asm) {
    result = 1;
    if (!reader->input.in_skipped_group) {
      prep_report(reader, PREP_DL_ERROR, "invalid preprocessing directive #%s",
                  spelling(reader, name));
    }
  }

  bool run = false;
  if (row) {
    // Any directive that opens no group counts as content outside the guard, so the file is no
    // longer known to be wholly guarded.
    if (!(row->flags & PREP_DIR_OPENS_GROUP)) {
      reader->files.guard_valid = 0;
    }
    // In preprocessed input an indented directive, or one that should have been dealt with
    // already, is treated as text.
    if (s.input_preprocessed && !s.only_directives &&
        (indented || !(row->flags & PREP_DIR_IN_PREPROCESSED))) {
      result = 0;
      row = nullptr;
    } else {
      result = 1;
      bool header = (row->flags & PREP_DIR_HEADER_NAME) != 0;
      reader->input.expect_angle_header = header;
      reader->directives.padding_wanted = header;
      if (!s.input_preprocessed) {
        origin_diagnostics(reader, row, indented);
      }
      // Conditional directives run even in skipped groups, because the nesting must be tracked to
      // find the matching #endif.
      run = !reader->input.in_skipped_group ||
            (row->flags & PREP_DIR_CONDITIONAL);
    }
  }
  // Must be set before the handler runs, since the handlers take the directive's name for their
  // messages from it.
  reader->directives.active_directive = row;
  if (s.traditional_mode) {
    prep_trad_directive_prologue(reader);
  }
  if (row && run) {
    row->handler(reader);
  } else if (!row && result == 0) {
    // The token after the "#" is handed back, so that the caller's next read finds it.
    prep_backup_tokens(reader, 1);
  }
  prep_finish_directive(reader, result != 0);
  if (gathering && !reader->pragmas.pragma_tokens_open) {
    reader->expander.arg_gathering = 2;
    reader->expander.expansion_off = 1;
  }
  if (discarding) {
    reader->expander.expansion_off = 1;
  }
  return result;
}

// Runs directive INDEX on text held in memory. TEXT is what would follow the name, so #define
// takes "X 1". The set-up matches the dispatcher's, without its origin checks. The handler must
// leave the stacked line on top, because the last step pops whatever buffer is there.
void prep_run_directive_text(prep_instance *reader, unsigned index,
                             const char *text, std::size_t length) {
  prep_stack_line(reader, text, length, true);
  reader->input.lexing_directive = 1;
  reader->input.keep_comment_tokens = 0;
  reader->directives.directive_token.kind = TK_PADDING;
  reader->directives.directive_loc = prep_highest_line(reader);
  // Cleaned here, so that a leading "#" in the text is never taken for a
  // directive of its own.
  prep_splice_line(reader);
  reader->directives.active_directive = &prep_directive_table[index];
  if (reader->settings.traditional_mode) {
    prep_trad_directive_prologue(reader);
  }
  prep_directive_table[index].handler(reader);
  // The rest of the line is consumed while its buffer is still stacked.
  prep_finish_directive(reader, true);
  prep_unstack_buffer(reader);
}

void prep_note_file_change(prep_instance *reader, int reason, const char *file,
                           std::uint32_t line, std::uint8_t system_level) {
  const locmap_entry *map = nullptr;
  if (reader->locmaps) {
    map = locmap_add_entry(reader->locmaps, reason, system_level, file, line);
    // The map can be null, in which case no line is started; the host is still told, and gets the
    // null.
    if (map) {
      locmap_start_line(reader->locmaps, map->ordinary.line, 127);
    }
  }
  if (reader->host_hooks.on_file_change) {
    reader->host_hooks.on_file_change(reader, map);
  }
}

void prep_intern_directive_names(prep_instance *reader) {
  for (unsigned i = 0; i < PREP_DIRECTIVE_COUNT; ++i) {
    const prep_directive_row &row = prep_directive_table[i];
    prep_ident *node = prep_intern(reader, row.name, row.length);
    // Adding 1 keeps row 0 distinct from a node that is no directive: "define" becomes 1. The last
    // of the 19 rows gives 37, well within 8 bits. This has to run before the first directive is
    // read, since the dispatcher finds the names through this field.
    node->directive_index = static_cast<std::uint8_t>(i * 2 + 1);
  }
}
