// Pragmas: the registry, the library's own pragmas and deferred pragmas.
#include "preprocessor/pragmas.h"
#include "preprocessor/instance.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/charset.h"
#include "preprocessor/chunks.h"
#include "preprocessor/directives.h"
#include "preprocessor/files.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/macro.h"
#include "preprocessor/reader.h"
#include "preprocessor/report.h"
#include "support/alloc.h"

namespace {

prep_pragma_entry *&top_list(prep_instance *reader) {
  return reader->pragmas.pragma_list;
}

// Returned by reference so that push_macro can replace the head. One list serves all macro names,
// newest entry first.
prep_pushed_macro *&macro_stack(prep_instance *reader) {
  return reader->pragmas.macro_stack;
}

const char *text_of(const prep_ident *node) {
  return reinterpret_cast<const char *>(node->text);
}

// Compares node addresses, which is enough because names are interned and equal spellings share
// one node. An empty list gives null.
prep_pragma_entry *find_entry(prep_pragma_entry *list, const prep_ident *name) {
  for (; list; list = list->next) {
    if (list->name == name) {
      return list;
    }
  }
  return nullptr;
}

prep_pragma_entry *new_entry(prep_instance *reader, prep_pragma_entry **list,
                             prep_ident *name) {
  auto *entry = reinterpret_cast<prep_pragma_entry *>(
      prep_token_alloc(reader, sizeof(prep_pragma_entry)));
  std::memset(static_cast<void *>(entry), 0, sizeof *entry);
  entry->name = name;
  entry->next = *list;
  *list = entry;
  return entry;
}

prep_ident *intern_text(prep_instance *reader, const char *text) {
  return prep_intern(reader, text, std::strlen(text));
}

// Whether the current file is the primary source file.
bool in_main_file(const prep_instance *reader) {
  // A reader without line maps counts as being in the main file, and so does a depth of 0 or 1.
  return !reader->locmaps || reader->locmaps->depth <= 1;
}

// Any other token kind, a character literal for instance, makes prep_read_pragma_string fail.
bool is_pragma_string(unsigned kind) {
  return kind == TK_STRING || kind == TK_WSTRING || kind == TK_STRING16 ||
         kind == TK_STRING32 || kind == TK_UTF8STRING;
}

// The contents of a pragma string operand: without a leading "L", without
// the first and last characters, and a backslash before a backslash or a
// double quote dropped.
std::string destringize(const prep_lexeme *token) {
  const char *text = reinterpret_cast<const char *>(token->value.str.text);
  std::size_t length = token->value.str.length;
  if (length && text[0] == 'L') {
    ++text;
    --length;
  }
  std::string out;
  // With fewer than two characters there is no pair of delimiters to strip, so the result is
  // empty.
  if (length < 2) {
    return out;
  }
  const char *end = text + length - 1;
  for (const char *p = text + 1; p < end; ++p) {
    // The bound keeps the closing quote from being taken as the escaped character. The contents
    // a\"b\\c become a"b\c, while a backslash before some other character, as in \n, is kept.
    if (*p == '\\' && p + 1 < end && (p[1] == '\\' || p[1] == '"')) {
      ++p;
    }
    out += *p;
  }
  return out;
}

// The library's own pragmas.

void do_pragma_once(prep_instance *reader) {
  if (in_main_file(reader)) {
    prep_warn(reader, PREP_DR_NONE, "#pragma once in main file");
  }
  prep_check_directive_end(reader, false);
  if (reader->input.buffer && reader->input.buffer->source_file) {
    prep_mark_once_only(reader, reader->input.buffer->source_file);
  }
}

void do_pragma_poison(prep_instance *reader) {
  // Set only while the list of names is read. Both exits from the loop are breaks, not returns, so
  // that the flag is cleared again after an error too.
  reader->input.poison_allowed = 1;
  for (;;) {
    const prep_lexeme *token = prep_fetch_token(reader);
    if (token->kind == TK_EOF) {
      break;
    }
    if (token->kind != TK_NAME) {
      prep_report(reader, PREP_DL_ERROR,
                  "invalid #pragma ZOR poison directive");
      break;
    }
    prep_ident *node = token->value.node;
    // A name that was poisoned earlier, or is listed twice, is passed over without a second
    // warning.
    if (prep_node_has(node, PREP_NF_POISONED)) {
      continue;
    }
    if (prep_node_type(node) == PREP_NODE_MACRO) {
      prep_warn(reader, PREP_DR_NONE, "poisoning existing macro \"%s\"",
                text_of(node));
    }
    // The current definition is dropped here, but one saved by an earlier push_macro can still
    // come back: popping it clears the poison flag.
    prep_forget_macro(node);
    prep_node_add(node,
                  unsigned{PREP_NF_POISONED} | unsigned{PREP_NF_DIAGNOSTIC});
  }
  reader->input.poison_allowed = 0;
}

void do_pragma_system_header(prep_instance *reader) {
  if (in_main_file(reader)) {
    prep_warn(reader, PREP_DR_NONE,
              "#pragma system_header ignored outside include file");
    return;
  }
  prep_check_directive_end(reader, false);
  prep_skip_directive_rest(reader);
  prep_mark_system_header(reader, true, false);
}

void do_pragma_dependency(prep_instance *reader) {
  std::string name;
  bool angled = false;
  loc_id where = 0;
  if (!prep_parse_header_name(reader, &name, &angled, &where)) {
    return;
  }
  // Negative means that the file was not found and positive that it is newer than the current one;
  // zero produces no output.
  int ordering = prep_file_newer_than(reader, name.c_str(), angled);
  if (ordering < 0) {
    prep_warn(reader, PREP_DR_NONE, "cannot find source file %s", name.c_str());
  } else if (ordering > 0) {
    prep_warn(reader, PREP_DR_NONE, "current file is older than %s",
              name.c_str());
    // Text after the header name serves as a message of the user's own, issued as a further
    // warning. The token read to test for it is put back first, so that the message keeps its
    // first word.
    if (prep_next_token(reader)->kind != TK_EOF) {
      prep_backup_tokens(reader, 1);
      prep_directive_diagnostic(reader, PREP_DL_WARNING, PREP_DR_NONE, false);
    }
  }
}

// Only an ordinary string is accepted; wide and UTF strings get the "invalid" error. The decoded
// text belongs to this function, which frees it once the message is out.
void warning_or_error(prep_instance *reader, bool error) {
  const prep_lexeme *token = prep_fetch_token(reader);
  prep_string_value decoded{};
  if (token->kind != TK_STRING || !prep_decode_string_untranslated(
                                      reader, &token->value.str, 1, &decoded)) {
    prep_report(reader, PREP_DL_ERROR, "invalid \"#pragma ZOR %s\" directive",
                error ? "error" : "warning");
    return;
  }
  // The text ends at its first NUL character (the terminator).
  std::string text(
      reinterpret_cast<const char *>(decoded.text),
      strnlen(reinterpret_cast<const char *>(decoded.text), decoded.length));
  if (error) {
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    prep_report(reader, PREP_DL_ERROR, "%s", text.c_str());
  } else {
    prep_warn(reader, PREP_DR_NONE, "%s", text.c_str());
  }
  std::free(const_cast<unsigned char *>(decoded.text));
}

void do_pragma_warning(prep_instance *reader) {
  warning_or_error(reader, false);
}
void do_pragma_error(prep_instance *reader) { warning_or_error(reader, true); }

// The macro name of a push_macro or pop_macro operand; false after the
// error (the rest of the line is skipped either way).
bool pushed_name(prep_instance *reader, const char *which, std::string *name) {
  // The token belongs to the reader, so its contents are copied into NAME before the rest of the
  // line is read.
  const prep_lexeme *string = prep_read_pragma_string(reader);
  bool ok = string != nullptr;
  if (ok) {
    *name = destringize(string);
  } else {
    prep_report(reader, PREP_DL_ERROR, "invalid #pragma %s directive", which);
  }
  prep_check_directive_end(reader, false);
  prep_skip_directive_rest(reader);
  return ok;
}

// The copy is NUL-terminated and belongs to the caller, who releases it with std::free.
char *copy_text(const char *text, std::size_t length) {
  auto *copy = static_cast<char *>(malloc_or_exit(length + 1));
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Saves the state of one name in one of four forms: undefined, builtin kind, definition text, or
// "keep", which tells the pop to change nothing. The entry starts zeroed, and the text form relies
// on that when it adds its flags with |=.
void do_pragma_push_macro(prep_instance *reader) {
  std::string name;
  if (!pushed_name(reader, "push_macro", &name)) {
    return;
  }
  auto *saved = static_cast<prep_pushed_macro *>(
      calloc_or_exit(1, sizeof(prep_pushed_macro)));
  saved->name = copy_text(name.c_str(), name.size());
  saved->next = macro_stack(reader);
  macro_stack(reader) = saved;

  // The identifier is looked up from the saved copy of the name, just as the pop does later, so
  // both reach the same node.
  prep_ident *node = prep_lex_identifier_text(
      reader, reinterpret_cast<const unsigned char *>(saved->name));
  unsigned type = prep_node_type(node);
  if (type == PREP_NODE_PLAIN) {
    saved->flags = PREP_PUSHED_UNDEFINED;
  } else if (type != PREP_NODE_MACRO) {
    // An assertion's pool name: there is no macro to save, and nothing of
    // the node is touched when it is popped.
    saved->flags = PREP_PUSHED_KEEP;
  } else if (prep_node_has(node, PREP_NF_BUILTIN) &&
             !(reader->host_hooks.lazy_builtin &&
               reader->host_hooks.lazy_builtin(reader, node))) {
    // A builtin has no text: its kind is saved and put back as it was.
    saved->flags = PREP_PUSHED_BUILTIN;
    // saved_line does double duty: under PREP_PUSHED_BUILTIN it holds the builtin kind instead of
    // a location. A builtin for which the lazy_builtin hook returns true does not come here but is
    // saved as text below.
    saved->saved_line = static_cast<loc_id>(node->node_value.builtin);
  } else if (const unsigned char *text = cpp_macro_definition(reader, node)) {
    const auto *macro =
        static_cast<const prep_macro_def *>(node->node_value.macro);
    std::size_t length = std::strlen(reinterpret_cast<const char *>(text));
    // Two extra bytes hold the newline that ends the definition line and the terminator. For "F(x)
    // x+1" the length is 8, so 10 bytes are allocated, with the newline at index 8 and the NUL at
    // index 9.
    saved->saved_text = static_cast<char *>(malloc_or_exit(length + 2));
    std::memcpy(saved->saved_text, text, length);
    saved->saved_text[length] = '\n';
    saved->saved_text[length + 1] = '\0';
    // The text alone cannot carry the place of definition or these two marks, so they are saved
    // beside it for reinstate_definition.
    saved->saved_line = macro->line;
    if (macro->system_header) {
      saved->flags |= PREP_PUSHED_SYSTEM;
    }
    if (macro->used) {
      saved->flags |= PREP_PUSHED_USED;
    }
  } else {
    // No text could be had for this macro, so the pop will leave the node as it finds it.
    saved->flags = PREP_PUSHED_KEEP;
  }
}

// saved_text is null for entries without a definition text, which std::free accepts.
void free_pushed(prep_pushed_macro *saved) {
  std::free(saved->name);
  std::free(saved->saved_text);
  std::free(saved);
}

// Installs the definition spelled in SAVED (a "NAME(params) body\n" text).
void reinstate_definition(prep_instance *reader,
                          const prep_pushed_macro *saved) {
  const char *text = saved->saved_text;
  // The name ends at a parameter list, a space or the end of the line. "F(x) x+1" gives length 1
  // and the body "(x) x+1"; "N 3" gives length 1 and the body " 3".
  std::size_t name_length = std::strcspn(text, "( \n");
  prep_ident *node = prep_intern(reader, text, name_length);
  // The node must look like an undefined, ordinary name before it is defined again. A name
  // poisoned since the push therefore becomes usable once more.
  prep_node_set_type(node, PREP_NODE_PLAIN);
  prep_node_clear(node, unsigned{PREP_NF_POISONED} | unsigned{PREP_NF_BUILTIN} |
                            unsigned{PREP_NF_DISABLED} |
                            unsigned{PREP_NF_MACRO_USED});
  const char *body = text + name_length;
  prep_input_buffer *buffer =
      prep_stack_line(reader, body, std::strcspn(body, "\n"), true);
  // The line counts as system header text only while it is rebuilt; the macro's own system_header
  // mark is set from the saved flags below.
  buffer->system_level = 1;
  prep_splice_line(reader);
  // Comments in the body are kept as tokens unless the settings drop them from macros. The former
  // value goes back as soon as the body has been built, so that the change does not reach the
  // surrounding text.
  std::uint8_t saved_comments = reader->input.keep_comment_tokens;
  reader->input.keep_comment_tokens = !reader->settings.drop_macro_comments;
  if (!prep_build_definition(reader, node)) {
    // The text was spelled from a valid definition.
    std::abort();
  }
  reader->input.keep_comment_tokens = saved_comments;
  prep_unstack_buffer(reader);
  // The macro was just built from a temporary line, so its location and marks are overwritten with
  // those it had when it was pushed.
  auto *macro = static_cast<prep_macro_def *>(node->node_value.macro);
  macro->line = saved->saved_line;
  macro->system_header = (saved->flags & PREP_PUSHED_SYSTEM) != 0;
  macro->used = (saved->flags & PREP_PUSHED_USED) != 0;
}

void do_pragma_pop_macro(prep_instance *reader) {
  std::string name;
  if (!pushed_name(reader, "pop_macro", &name)) {
    return;
  }
  // Walking by the address of each link lets the head and a middle entry be unlinked in the same
  // way. After pushes of A and then B, popping A steps over B and takes A from beneath it, leaving
  // B on the list.
  prep_pushed_macro **link = &macro_stack(reader);
  while (*link && std::strcmp((*link)->name, name.c_str()) != 0) {
    link = &(*link)->next;
  }
  prep_pushed_macro *saved = *link;
  // A pop without a matching push is ignored silently.
  if (!saved) {
    return;
  }
  *link = saved->next;
  // The entry is used up, but the node and the host's hooks are left alone.
  if (saved->flags & PREP_PUSHED_KEEP) {
    free_pushed(saved);
    return;
  }

  prep_ident *node = prep_lex_identifier_text(
      reader, reinterpret_cast<const unsigned char *>(saved->name));
  const prep_hooks &hooks = reader->host_hooks;
  // The hooks and the unused-macro report run while the present definition still exists;
  // prep_forget_macro comes after them because it removes what they look at.
  if (hooks.before_define) {
    hooks.before_define(reader);
  }
  if (prep_node_type(node) == PREP_NODE_MACRO) {
    if (hooks.on_undef) {
      hooks.on_undef(reader, reader->directives.directive_loc, node);
    }
    if (reader->settings.warn_never_used_macros) {
      prep_report_unused_macro(reader, node, nullptr);
    }
  }
  if (prep_node_type(node) != PREP_NODE_PLAIN) {
    prep_forget_macro(node);
  }
  if (saved->flags & PREP_PUSHED_BUILTIN) {
    prep_node_set_type(node, PREP_NODE_MACRO);
    prep_node_clear(node, unsigned{PREP_NF_POISONED});
    prep_node_add(node, PREP_NF_BUILTIN);
    node->node_value.builtin = saved->saved_line;
  } else if (saved->saved_text) {
    reinstate_definition(reader, saved);
  }
  // A name that had no definition stays undefined.
  free_pushed(saved);
}

// Counting and walking the registry in snapshot order.
std::size_t count_list(const prep_pragma_entry *list) {
  std::size_t count = 0;
  for (; list; list = list->next) {
    count += 1;
    if (list->is_group) {
      count += count_list(list->u.list);
    }
  }
  return count;
}

void snapshot_list(const prep_pragma_entry *list, char **names,
                   std::size_t *index) {
  for (; list; list = list->next) {
    if (list->is_group) {
      snapshot_list(list->u.list, names, index);
    }
    names[(*index)++] = copy_text(text_of(list->name), list->name->length);
  }
}

// Names are matched to entries by position alone, so the registry must have the same shape as when
// the snapshot was taken; no count is checked. Handlers and flags stay as they are. Each string is
// freed once it has been interned.
void reinstate_list(prep_instance *reader, prep_pragma_entry *list,
                    char **names, std::size_t *index) {
  for (; list; list = list->next) {
    if (list->is_group) {
      reinstate_list(reader, list->u.list, names, index);
    }
    char *text = names[(*index)++];
    list->name = intern_text(reader, text);
    std::free(text);
  }
}

// The lexer and frame state around a pragma string: the pragma is read
// with a frame stack and token slots of its own.
struct saved_stream {
  prep_expansion_frame *top;
  prep_expansion_frame *above_bottom;
  prep_lexeme *slot;
  prep_token_run *run;
  std::uint32_t pending;
};

// Each call needs a matching leave_own_stream with the returned value, which also takes back the
// token_hold raised here.
saved_stream enter_own_stream(prep_instance *reader) {
  saved_stream saved{reader->expander.top_frame,
                     reader->expander.bottom_frame.next,
                     reader->input.next_token_slot, reader->input.current_run,
                     reader->input.pending_tokens};
  // Tokens backed up and not read again yet stay where they are: lexing
  // starts after them.
  for (std::uint32_t i = 0; i < saved.pending; ++i) {
    // Stepping over the pending tokens may cross into the next run. With two pending and one slot
    // left, the first step uses that slot, and the second moves to the next run's base and ends
    // one past it.
    if (reader->input.next_token_slot == reader->input.current_run->limit) {
      reader->input.current_run = prep_next_run(reader->input.current_run);
      reader->input.next_token_slot = reader->input.current_run->base;
    }
    reader->input.next_token_slot++;
  }
  reader->input.pending_tokens = 0;
  reader->expander.bottom_frame.next = nullptr;
  reader->expander.top_frame = &reader->expander.bottom_frame;
  // The saved frames and slot point into the runs: they stay as they are.
  reader->input.token_hold++;
  return saved;
}

void leave_own_stream(prep_instance *reader, const saved_stream &saved) {
  prep_pop_all_frames(reader);
  prep_free_frames(reader);
  reader->input.token_hold--;
  reader->expander.bottom_frame.next = saved.above_bottom;
  reader->expander.top_frame = saved.top;
  reader->input.current_run = saved.run;
  reader->input.next_token_slot = saved.slot;
  reader->input.pending_tokens = saved.pending;
}

// A deferred pragma's tokens after its PRAGMA token, up to and including
// PRAGMA_EOL, each marked never to be expanded again.  Read while the
// pragma text is still installed.
void read_deferred_tokens(prep_instance *reader,
                          std::vector<prep_lexeme> *tokens) {
  for (;;) {
    const prep_lexeme *t = prep_next_token(reader);
    if (t->kind == TK_EOF) {
      // The end of the pragma's line was taken by an unterminated macro
      // invocation among its operands: the pragma still ends.
      prep_lexeme end = *t;
      end.kind = TK_PRAGMA_EOL;
      end.flags = TF_NO_EXPAND;
      tokens->push_back(end);
      if (reader->pragmas.pragma_tokens_open) {
        reader->pragmas.pragma_tokens_open = 0;
        if (!reader->pragmas.pragma_expands) {
          reader->expander.expansion_off--;
        }
      }
      return;
    }
    tokens->push_back(*t);
    tokens->back().flags |= TF_NO_EXPAND;
    if (t->kind == TK_PRAGMA_EOL) {
      return;
    }
  }
}

// Runs the pragma in the string TOKEN as if it were a #pragma line, then
// pushes what it leaves (a deferred pragma's tokens, or a padding token) in
// place of the operator.
void run_pragma_string(prep_instance *reader, const prep_lexeme *token) {
  std::string text = destringize(token);
  saved_stream saved = enter_own_stream(reader);
  // Met among the operands of a deferred pragma, the pragma runs without
  // ending that pragma's line.
  const std::uint8_t outer_open = reader->pragmas.pragma_tokens_open;
  const std::uint8_t outer_expands = reader->pragmas.pragma_expands;
  reader->pragmas.pragma_tokens_open = 0;
  // Nor does the host start a new output line in the middle of it.
  auto *const line_change = reader->host_hooks.on_line_change;
  if (outer_open) {
    reader->host_hooks.on_line_change = nullptr;
  }
  prep_input_buffer *below = reader->input.buffer;
  prep_input_buffer *buffer =
      prep_stack_line(reader, text.data(), text.size(), true);
  // Reading past the text never goes on into the buffer below.
  buffer->flags |= PREP_BUF_STOP_AT_END;
  // The pragma acts on the file it appears in (once, system_header).
  if (below) {
    buffer->source_file = below->source_file;
    buffer->system_level = below->system_level;
  }
  const prep_directive_row *saved_directive =
      reader->directives.active_directive;
  reader->input.lexing_directive = 1;
  reader->input.keep_comment_tokens = 0;
  reader->directives.directive_token.kind = TK_PADDING;
  reader->directives.directive_loc = prep_highest_line(reader);
  prep_splice_line(reader);
  reader->directives.active_directive =
      &prep_directive_table[PREP_DIRECTIVE_PRAGMA];
  prep_run_pragma(reader);
  prep_finish_directive(reader, true);
  reader->directives.active_directive = saved_directive;
  // The file is the below buffer's alone: the text buffer never reports a
  // file change when it goes.
  buffer->source_file = nullptr;
  if (below) {
    below->system_level = buffer->system_level;
  }

  std::vector<prep_lexeme> tokens;
  if (reader->directives.directive_token.kind == TK_PRAGMA) {
    tokens.push_back(reader->directives.directive_token);
    tokens.back().flags |= TF_NO_EXPAND;
    read_deferred_tokens(reader, &tokens);
  } else {
    tokens.push_back(reader->directives.directive_token);
    if (reader->host_hooks.on_line_change) {
      // The host goes on where the lexer stands: at the last token it read
      // (the run's last slot may hold a copy out of a macro definition,
      // whose location is the definition's).
      prep_lexeme current = reader->expander.padding_token;
      current.location = reader->expander.last_lexed_location;
      reader->host_hooks.on_line_change(reader, &current, 0);
    }
  }
  // Reading to the end of the text may already have removed this buffer, and a second pop would
  // take the one below.
  if (reader->input.buffer == buffer) {
    prep_unstack_buffer(reader);
  }
  leave_own_stream(reader, saved);
  reader->pragmas.pragma_tokens_open = outer_open;
  reader->pragmas.pragma_expands = outer_expands;
  reader->host_hooks.on_line_change = line_change;

  // The vector ends with this function but the frame is read later, so the tokens move to the
  // reader's storage. The frame is pushed only after leave_own_stream, so that it lands on the
  // surrounding frames and not on the temporary ones.
  auto *frame_tokens = reinterpret_cast<prep_lexeme *>(
      prep_token_alloc(reader, tokens.size() * sizeof(prep_lexeme)));
  std::memcpy(static_cast<void *>(frame_tokens), tokens.data(),
              tokens.size() * sizeof(prep_lexeme));
  prep_push_token_frame(reader, nullptr, frame_tokens,
                        static_cast<std::uint32_t>(tokens.size()));
}

} // namespace

// Returns a new entry whose handler or identifier the caller still has to set, or null after
// reporting an internal error. A null SPACE means the top level; otherwise the namespace is
// created on first use.
prep_pragma_entry *prep_register_pragma_entry(prep_instance *reader,
                                              const char *space,
                                              const char *name,
                                              bool expand_name) {
  prep_pragma_entry **list = &top_list(reader);
  if (space) {
    prep_ident *space_node = intern_text(reader, space);
    prep_pragma_entry *group = find_entry(*list, space_node);
    if (!group) {
      group = new_entry(reader, list, space_node);
      group->is_group = 1;
      group->expand_operands = expand_name;
    } else if (!group->is_group) {
      prep_report(reader, PREP_DL_ICE,
                  "registering \"%s\" as both a pragma and a pragma namespace",
                  text_of(space_node));
      return nullptr;
    } else if (group->expand_operands != expand_name) {
      // All members of a namespace share one setting, because prep_run_pragma must decide whether
      // to expand the second name before it knows which member that name will select.
      prep_report(reader, PREP_DL_ICE,
                  "registering pragmas in namespace \"%s\" with mismatched "
                  "name expansion",
                  text_of(space_node));
      return nullptr;
    }
    list = &group->u.list;
  } else if (expand_name) {
    // A first name is always looked up unexpanded, so name expansion can apply only to the name
    // after a namespace.
    prep_report(reader, PREP_DL_ICE,
                "registering pragma \"%s\" with name expansion and no "
                "namespace",
                name);
    return nullptr;
  }
  prep_ident *node = intern_text(reader, name);
  prep_pragma_entry *entry = find_entry(*list, node);
  if (!entry) {
    return new_entry(reader, list, node);
  }
  if (entry->is_group) {
    prep_report(reader, PREP_DL_ICE,
                "registering \"%s\" as both a pragma and a pragma namespace",
                name);
  } else if (space) {
    prep_report(reader, PREP_DL_ICE, "#pragma %s %s is already registered",
                space, name);
  } else {
    prep_report(reader, PREP_DL_ICE, "#pragma %s is already registered", name);
  }
  return nullptr;
}

void prep_add_pragma(prep_instance *reader, const char *space, const char *name,
                     prep_pragma_handler handler, bool expand_operands) {
  // Tested before anything is registered, so a rejected call leaves the registry unchanged.
  if (!handler) {
    prep_report(reader, PREP_DL_ICE, "registering pragma with NULL handler");
    return;
  }
  // Passing false means that a namespace created with name expansion refuses handlers added this
  // way.
  prep_pragma_entry *entry =
      prep_register_pragma_entry(reader, space, name, false);
  if (entry) {
    entry->expand_operands = expand_operands;
    entry->u.handler = handler;
  }
}

void prep_add_deferred_pragma(prep_instance *reader, const char *space,
                              const char *name, std::uint32_t identifier,
                              bool expand_operands, bool expand_name) {
  prep_pragma_entry *entry =
      prep_register_pragma_entry(reader, space, name, expand_name);
  if (entry) {
    entry->as_tokens = 1;
    entry->expand_operands = expand_operands;
    entry->u.identifier = identifier;
  }
}

void prep_init_builtin_pragmas(prep_instance *reader) {
  static const struct {
    const char *space;
    const char *name;
    prep_pragma_handler handler;
  } builtin[] = {
      {nullptr, "once", do_pragma_once},
      {nullptr, "push_macro", do_pragma_push_macro},
      {nullptr, "pop_macro", do_pragma_pop_macro},
      {"ZOR", "poison", do_pragma_poison},
      {"ZOR", "system_header", do_pragma_system_header},
      {"ZOR", "dependency", do_pragma_dependency},
      {"ZOR", "warning", do_pragma_warning},
      {"ZOR", "error", do_pragma_error},
  };
  // The first ZOR row creates the namespace and the later rows find it. own_handler tells these
  // entries from those that come in through prep_add_pragma.
  for (const auto &row : builtin) {
    prep_pragma_entry *entry =
        prep_register_pragma_entry(reader, row.space, row.name, false);
    if (entry) {
      entry->own_handler = 1;
      entry->u.handler = row.handler;
    }
  }
}

std::size_t prep_count_pragmas(prep_instance *reader) {
  return count_list(top_list(reader));
}

// The caller owns the array and each string in it until prep_reinstate_pragma_names takes them
// over. An empty registry still gets an array of one slot, which is left unset.
char **prep_snapshot_pragma_names(prep_instance *reader) {
  std::size_t count = prep_count_pragmas(reader);
  auto **names = static_cast<char **>(
      malloc_or_exit((count ? count : 1) * sizeof(char *)));
  std::size_t index = 0;
  snapshot_list(top_list(reader), names, &index);
  return names;
}

// Uses up NAMES, strings and array alike, so a snapshot serves for one call.
void prep_reinstate_pragma_names(prep_instance *reader, char **names) {
  std::size_t index = 0;
  reinstate_list(reader, top_list(reader), names, &index);
  std::free(names);
}

void prep_run_pragma(prep_instance *reader) {
  reader->expander.expansion_off++;
  // Held by value, because it is still needed after the second token has been read.
  prep_lexeme first = *prep_next_real_token(reader);
  prep_lexeme second{};
  unsigned count = 1;
  prep_pragma_entry *entry = nullptr;
  if (first.kind == TK_NAME) {
    entry = find_entry(top_list(reader), first.value.node);
    if (entry && entry->is_group) {
      bool expand = entry->expand_operands != 0;
      if (expand) {
        reader->expander.expansion_off--;
      }
      second = *prep_next_real_token(reader);
      count = 2;
      entry = second.kind == TK_NAME
                  ? find_entry(entry->u.list, second.value.node)
                  : nullptr;
      if (expand) {
        reader->expander.expansion_off++;
      }
    }
  }

  if (entry && entry->as_tokens) {
    prep_lexeme &token = reader->directives.directive_token;
    token.kind = TK_PRAGMA;
    token.location = first.location;
    token.flags = first.flags;
    token.value.pragma = entry->u.identifier;
    reader->pragmas.pragma_tokens_open = 1;
    reader->pragmas.pragma_expands = entry->expand_operands;
    // Without expansion it stays off until the pragma's end of line.
    if (!entry->expand_operands) {
      // Starting from 0, the counter is 1 after entry, 2 here and 1 again after the final drop, so
      // the operands are read unexpanded.
      reader->expander.expansion_off++;
    }
  } else if (entry) {
    if (reader->host_hooks.on_line_change) {
      reader->host_hooks.on_line_change(reader, &first, 0);
    }
    bool expand = entry->expand_operands != 0;
    if (expand) {
      // Takes back the raise made on entry for as long as the handler runs; it is restored
      // afterwards so that the final drop still balances.
      reader->expander.expansion_off--;
    }
    entry->u.handler(reader);
    if (expand) {
      reader->expander.expansion_off++;
    }
  } else if (reader->host_hooks.on_unknown_pragma) {
    // The hook reads the pragma from its first token.
    if (count == 1 ||
        reader->expander.top_frame == &reader->expander.bottom_frame) {
      prep_backup_tokens(reader, count);
    } else {
      // Two tokens are backed up only when reading from the bottom frame. Within another frame
      // they are replayed from copies instead, marked so that a name which has been through
      // expansion is not expanded again.
      auto *copies = reinterpret_cast<prep_lexeme *>(
          prep_token_alloc(reader, 2 * sizeof(prep_lexeme)));
      copies[0] = first;
      copies[1] = second;
      copies[0].flags |= TF_NO_EXPAND;
      copies[1].flags |= TF_NO_EXPAND;
      prep_push_token_frame(reader, nullptr, copies, 2);
    }
    reader->host_hooks.on_unknown_pragma(reader,
                                         reader->directives.directive_loc);
  }
  reader->expander.expansion_off--;
}

// Accepts an opening parenthesis, a string and a closing parenthesis, and returns the string
// token, or null if any of them is wrong. An end token is put back at each step, so that the
// caller still meets the end of its line; other wrong tokens stay consumed.
const prep_lexeme *prep_read_pragma_string(prep_instance *reader) {
  const prep_lexeme *token = prep_next_real_token(reader);
  if (token->kind == TK_EOF) {
    prep_backup_tokens(reader, 1);
  }
  if (token->kind != TK_OPEN_PAREN) {
    return nullptr;
  }
  const prep_lexeme *string = prep_next_real_token(reader);
  if (string->kind == TK_EOF) {
    prep_backup_tokens(reader, 1);
  }
  if (!is_pragma_string(string->kind)) {
    return nullptr;
  }
  token = prep_next_real_token(reader);
  if (token->kind == TK_EOF) {
    prep_backup_tokens(reader, 1);
  }
  if (token->kind != TK_CLOSE_PAREN) {
    return nullptr;
  }
  return string;
}

int prep_pragma_operator(prep_instance *reader) {
  const prep_lexeme *string = prep_read_pragma_string(reader);
  reader->directives.directive_token.kind = TK_PADDING;
  if (!string) {
    prep_report(reader, PREP_DL_ERROR,
                "_Pragma takes a parenthesized string literal");
    return 0;
  }
  run_pragma_string(reader, string);
  return 1;
}

void prep_keep_argument_pragma(prep_instance *reader,
                               const prep_lexeme *pragma_token,
                               prep_pragma_tokens *saved) {
  // Replayed later with expansion on: the tokens are handed out as the
  // pragma saw them, never expanded (again).
  auto append = [saved](const prep_lexeme &token) {
    // The array doubles as it fills: 32 tokens at first, then 64, then 128.
    if (saved->count == saved->capacity) {
      saved->capacity = saved->capacity ? saved->capacity * 2 : 32;
      saved->items = static_cast<prep_lexeme *>(
          realloc_or_exit(saved->items, saved->capacity * sizeof(prep_lexeme)));
    }
    saved->items[saved->count] = token;
    saved->items[saved->count++].flags |= TF_NO_EXPAND;
  };
  append(*pragma_token);
  for (;;) {
    // The operands are expanded when the pragma asks for it (expansion is
    // then on until its end of line).
    const prep_lexeme *token = prep_next_token(reader);
    if (token->kind == TK_EOF) {
      prep_backup_tokens(reader, 1);
      break;
    }
    append(*token);
    if (token->kind == TK_PRAGMA_EOL) {
      break;
    }
  }
  reader->expander.arg_gathering = 2;
  reader->expander.expansion_off = 1;
}

bool prep_push_argument_pragmas(prep_instance *reader,
                                prep_pragma_tokens *saved,
                                const prep_lexeme *name) {
  if (saved->count == 0) {
    return false;
  }
  if (!reader->input.lexing_directive) {
    auto *padding = reinterpret_cast<prep_lexeme *>(
        prep_token_alloc(reader, sizeof(prep_lexeme)));
    *padding = reader->expander.padding_token;
    padding->kind = TK_PADDING;
    auto *source = reinterpret_cast<prep_lexeme *>(
        prep_token_alloc(reader, sizeof(prep_lexeme)));
    *source = *name;
    padding->value.source = source;
    prep_push_token_frame(reader, nullptr, padding, 1);
  }
  auto *tokens = reinterpret_cast<prep_lexeme *>(
      prep_token_alloc(reader, saved->count * sizeof(prep_lexeme)));
  // Copied because SAVED is emptied below and may be filled again while the frame is still being
  // read.
  std::memcpy(static_cast<void *>(tokens), saved->items,
              saved->count * sizeof(prep_lexeme));
  prep_push_token_frame(reader, nullptr, tokens,
                        static_cast<std::uint32_t>(saved->count));
  if (reader->settings.virtual_loc_level == 0) {
    prep_expanded_token_count += static_cast<std::uint32_t>(saved->count);
  }
  saved->count = 0;
  return true;
}

// Going back to the empty state makes a second release do nothing and lets SAVED be filled again
// from the start.
void prep_release_pragma_tokens(prep_pragma_tokens *saved) {
  std::free(saved->items);
  *saved = prep_pragma_tokens{};
}

// Drops the pushes that were never popped, without touching the macros as they are now defined.
// The next link is read before its entry is freed.
void prep_free_pushed_macros(prep_instance *reader) {
  prep_pushed_macro *saved = macro_stack(reader);
  while (saved) {
    prep_pushed_macro *next = saved->next;
    free_pushed(saved);
    saved = next;
  }
  macro_stack(reader) = nullptr;
}
