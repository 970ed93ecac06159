#include "preprocessor/macro.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/chunks.h"
#include "preprocessor/directives.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/lexer.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/reader.h"
#include "preprocessor/report.h"
#include "support/alloc.h"

namespace {

// Builtin kinds as the builtin table stores them.
enum : unsigned {
  BUILTIN_LINE = 0, BUILTIN_DATE = 1, BUILTIN_FILE = 2, BUILTIN_BASE_FILE = 3,
  BUILTIN_INCLUDE_LEVEL = 4, BUILTIN_TIME = 5, BUILTIN_STDC = 6,
  BUILTIN_PRAGMA = 7, BUILTIN_TIMESTAMP = 8, BUILTIN_COUNTER = 9,
};

// A growable array of token pointers (doubling).
struct token_list {
  const prep_lexeme **items = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
  void push(const prep_lexeme *token) {
    if (count == capacity) {
      capacity = capacity ? capacity * 2 : 16;
      items = static_cast<const prep_lexeme **>(
          realloc_or_exit(items, capacity * sizeof *items));
    }
    items[count++] = token;
  }
  void release() { std::free(items); *this = token_list(); }
};

prep_lexeme *copy_token(prep_instance *reader, const prep_lexeme *token) {
  auto *copy = reinterpret_cast<prep_lexeme *>(
      prep_token_alloc(reader, sizeof(prep_lexeme)));
  *copy = *token;
  return copy;
}

// The next token without macro expansion: from the top frame, or from the
// lexer.  An exhausted frame is popped and its macro enabled again.
const prep_lexeme *next_raw(prep_instance *reader) {
  for (;;) {
    prep_expansion_frame *frame = reader->top_frame;
    if (frame == &reader->bottom_frame) {
      return prep_fetch_token(reader);
    }
    if (prep_frame_token_count(frame) != 0) {
      if (frame->kind == PREP_FRAME_TOKENS) {
        return frame->first.token++;
      }
      return *frame->first.pointer++;
    }
    prep_pop_frame(reader);
  }
}

void push_pointer_frame(prep_instance *reader, prep_ident *macro,
                        const prep_lexeme **first, std::size_t count,
                        bool owned) {
  prep_push_token_frame(reader, macro, nullptr, 0);
  prep_expansion_frame *frame = reader->top_frame;
  frame->kind = PREP_FRAME_TOKEN_POINTERS;
  frame->first.pointer = first;
  frame->last.pointer = first + count;
  frame->owned = owned ? first : nullptr;
}

// Puts one token back in front of the stream.
void push_back(prep_instance *reader, const prep_lexeme *token) {
  auto **slot = static_cast<const prep_lexeme **>(
      malloc_or_exit(sizeof(const prep_lexeme *)));
  *slot = token;
  push_pointer_frame(reader, nullptr, slot, 1, true);
}

bool is_string_like(unsigned kind) {
  return (kind >= TK_CHAR && kind <= TK_CHAR32) ||
         (kind >= TK_STRING && kind <= TK_UTF8STRING_USERDEF && kind != TK_OBJC_STRING &&
          kind != TK_HEADER_NAME) ||
         kind == TK_OBJC_STRING;
}

// Appends TEXT to OUT, escaping '\\' and '"' (and, when LINES, newline and
// carriage return as \n and \r).
void append_escaped(std::string &out, const unsigned char *text,
                    std::size_t length, bool lines) {
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = text[i];
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (lines && c == '\n') {
      out += "\\n";
    } else if (lines && c == '\r') {
      out += "\\r";
    } else {
      out += static_cast<char>(c);
    }
  }
}

std::string spelling_of(prep_instance *reader, const prep_lexeme *token) {
  const unsigned char *text = prep_token_as_string(reader, token);
  return reinterpret_cast<const char *>(text);
}

const prep_lexeme *make_string(prep_instance *reader, const std::string &text,
                               unsigned kind, const prep_lexeme *like) {
  prep_lexeme *token = copy_token(reader, like);
  token->flags = like->flags & TF_SPACE_BEFORE;
  prep_make_string_token(reader, token,
                         reinterpret_cast<const unsigned char *>(text.data()),
                         text.size(), kind);
  return token;
}

// The string literal that "#" makes of an argument's tokens.
const prep_lexeme *stringify(prep_instance *reader, const prep_lexeme *const *tokens,
                             std::size_t count, const prep_lexeme *like) {
  std::string out = "\"";
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    const prep_lexeme *t = tokens[i];
    if (t->kind == TK_PADDING) {
      continue;
    }
    if (!first && (t->flags & TF_SPACE_BEFORE)) {
      out += ' ';
    }
    first = false;
    std::string text = spelling_of(reader, t);
    if (is_string_like(t->kind)) {
      append_escaped(out, reinterpret_cast<const unsigned char *>(text.data()),
                     text.size(), false);
    } else {
      out += text;
    }
  }
  // A trailing backslash would escape the closing quote.
  std::size_t backslashes = 0;
  while (backslashes + 1 < out.size() &&
         out[out.size() - 1 - backslashes] == '\\') {
    ++backslashes;
  }
  if (backslashes % 2) {
    prep_warn(reader, 0, "invalid string literal, ignoring final '\\'");
    out.pop_back();
  }
  out += '"';
  prep_lexeme shape = *like;
  shape.flags = 0;
  return make_string(reader, out, TK_STRING, &shape);
}

// Lexes TEXT (one line) alone in a scratch buffer; the single token, or
// none when it does not form exactly one token.
const prep_lexeme *lex_alone(prep_instance *reader, const std::string &text,
                             loc_id location) {
  std::size_t length = text.size();
  unsigned char *copy = prep_text_alloc(reader, length + 2);
  std::memcpy(copy, text.data(), length);
  copy[length] = '\n';
  copy[length + 1] = '\0';
  // Raw strings may span lines: one that is still open at the end of the
  // scratch text would read past it, so it never forms a token here.
  for (std::size_t i = 0; i < length; ++i) {
    if (copy[i] == 'R' && i + 1 < length && copy[i + 1] == '"') {
      bool closed = false;
      std::size_t open = text.find('(', i + 2);
      if (open != std::string::npos) {
        std::string close = ")";
        close.append(text, i + 2, open - i - 2);
        close += '"';
        closed = text.size() >= close.size() &&
                 text.compare(text.size() - close.size(), close.size(), close) == 0 &&
                 text.size() - close.size() >= open + 1;
      }
      if (!closed) {
        return nullptr;
      }
      break;
    }
  }
  prep_lexeme *saved_slot = reader->next_token_slot;
  prep_token_run *saved_run = reader->current_run;
  prep_input_buffer *buffer = prep_stack_buffer(reader, copy, length + 1, false);
  prep_splice_line(reader);
  prep_lexeme *token = prep_scan_token(reader);
  prep_lexeme *result = nullptr;
  if (reader->buffer == buffer && buffer->pos >= copy + length &&
      token->kind != TK_EOF && token->kind != TK_COMMENT) {
    result = copy_token(reader, token);
    result->location = location;
  }
  if (reader->buffer == buffer) {
    prep_unstack_buffer(reader);
  }
  reader->next_token_slot = saved_slot;
  reader->current_run = saved_run;
  return result;
}

// Pastes the tokens of LIST in place: each token with TF_PASTE_LEFT is
// joined to the next.  Placemarkers (PADDING tokens) vanish into the other
// operand.
void paste_all(prep_instance *reader, token_list &list, const prep_lexeme *placemarker) {
  token_list out;
  for (std::size_t i = 0; i < list.count; ++i) {
    const prep_lexeme *left = list.items[i];
    while ((left->flags & TF_PASTE_LEFT) && i + 1 < list.count) {
      const prep_lexeme *right = list.items[++i];
      const prep_lexeme *joined;
      if (left == placemarker || left->kind == TK_PADDING) {
        joined = right;
      } else if (right == placemarker || right->kind == TK_PADDING) {
        prep_lexeme *copy = copy_token(reader, left);
        copy->flags = static_cast<std::uint16_t>(
            (copy->flags & ~TF_PASTE_LEFT) | (right->flags & TF_PASTE_LEFT));
        joined = copy;
      } else {
        std::string text = spelling_of(reader, left);
        text += spelling_of(reader, right);
        const prep_lexeme *token = lex_alone(reader, text, left->location);
        if (!token) {
          prep_report(reader, PREP_DL_ERROR,
                      "pasting \"%s\" and \"%s\" does not give a valid "
                      "preprocessing token",
                      spelling_of(reader, left).c_str(),
                      spelling_of(reader, right).c_str());
          prep_lexeme *copy = copy_token(reader, left);
          copy->flags &= static_cast<std::uint16_t>(~TF_PASTE_LEFT);
          out.push(copy);
          left = right;
          continue;
        }
        // The new token keeps its own spelling flags (a digraph stays one).
        prep_lexeme *copy = copy_token(reader, token);
        copy->flags = static_cast<std::uint16_t>(
            (token->flags & ~(TF_SPACE_BEFORE | TF_PASTE_LEFT)) |
            (left->flags & TF_SPACE_BEFORE) | (right->flags & TF_PASTE_LEFT));
        // A name made by pasting is expanded unless it was painted.
        joined = copy;
      }
      left = joined;
    }
    if (left == placemarker || left->kind == TK_PADDING) {
      continue;
    }
    if (left->flags & TF_PASTE_LEFT) {
      prep_lexeme *copy = copy_token(reader, left);
      copy->flags &= static_cast<std::uint16_t>(~TF_PASTE_LEFT);
      left = copy;
    }
    out.push(left);
  }
  list.release();
  list = out;
}

struct macro_arg {
  token_list raw;
  token_list expanded;
  const prep_lexeme *quoted = nullptr;
  bool expanded_done = false;
  // The variable argument was not given at all: a comma pasted to it goes.
  bool absent = false;
};

// Gathers the arguments of MACRO after its "("; false (reported) when the
// list is not closed.
bool gather_arguments(prep_instance *reader, prep_ident *node,
                      const prep_macro_def *macro, std::vector<macro_arg> &args) {
  args.emplace_back();
  unsigned depth = 0;
  std::uint8_t saved = reader->arg_gathering;
  std::uint8_t saved_off = reader->expansion_off;
  // Directives met inside the arguments run, and put this state back.
  reader->arg_gathering = 2;
  reader->expansion_off = 1;
  bool ok = true;
  for (;;) {
    const prep_lexeme *t = next_raw(reader);
    if (t->kind == TK_PADDING) {
      continue;
    }
    if (t->kind == TK_EOF) {
      prep_report(reader, PREP_DL_ERROR,
                  "unterminated argument list invoking macro \"%s\"",
                  reinterpret_cast<const char *>(node->text));
      prep_backup_tokens(reader, 1);
      ok = false;
      break;
    }
    if (t->kind == TK_OPEN_PAREN) {
      ++depth;
    } else if (t->kind == TK_CLOSE_PAREN) {
      if (depth == 0) {
        break;
      }
      --depth;
    } else if (t->kind == TK_COMMA && depth == 0 &&
               !(macro->variadic && args.size() == macro->param_count)) {
      args.emplace_back();
      continue;
    }
    args.back().raw.push(t);
  }
  reader->arg_gathering = saved;
  reader->expansion_off = saved_off;
  return ok;
}

bool check_count(prep_instance *reader, prep_ident *node,
                 const prep_macro_def *macro, std::vector<macro_arg> &args) {
  std::size_t given = args.size();
  // "f()" passes one empty argument, which is no argument for a macro
  // without parameters.
  if (given == 1 && args[0].raw.count == 0 && macro->param_count == 0) {
    args.clear();
    return true;
  }
  if (given == macro->param_count) {
    // "e()" for a macro whose only parameter is the variable one counts as
    // leaving it out, outside strict conformance.
    if (macro->variadic && given == 1 && args[0].raw.count == 0 &&
        !reader->settings.strict_std) {
      args[0].absent = true;
    }
    return true;
  }
  if (given < macro->param_count) {
    if (given + 1 == macro->param_count && macro->variadic) {
      args.emplace_back();
      args.back().absent = true;
      return true;
    }
    prep_report(reader, PREP_DL_ERROR,
                "macro \"%s\" requires %u arguments, but only %u given",
                reinterpret_cast<const char *>(node->text),
                unsigned(macro->param_count), unsigned(given));
    return false;
  }
  prep_report(reader, PREP_DL_ERROR,
              "macro \"%s\" passed %u arguments, but takes just %u",
              reinterpret_cast<const char *>(node->text), unsigned(given),
              unsigned(macro->param_count));
  return false;
}

// The argument fully macro-expanded, computed once.  Pre-expansion reads
// through prep_next_token, so invocations nested in arguments nest on the
// C stack: past PREP_MAX_ARG_NESTING levels the invocation fails (false).
bool expand_argument(prep_instance *reader, prep_ident *node, macro_arg &arg) {
  if (arg.expanded_done) {
    return true;
  }
  if (reader->arg_expansion_depth >= PREP_MAX_ARG_NESTING) {
    prep_report(reader, PREP_DL_ERROR,
                "macro \"%s\" invoked with arguments nested more than %u deep",
                reinterpret_cast<const char *>(node->text),
                unsigned{PREP_MAX_ARG_NESTING});
    return false;
  }
  arg.expanded_done = true;
  reader->arg_expansion_depth++;
  // The argument is replayed over an end marker, so expansion inside it
  // cannot reach the tokens after it.
  auto **items = static_cast<const prep_lexeme **>(
      malloc_or_exit((arg.raw.count + 1) * sizeof(const prep_lexeme *)));
  if (arg.raw.count) {
    std::memcpy(items, arg.raw.items, arg.raw.count * sizeof *items);
  }
  items[arg.raw.count] = &reader->eof_token;
  push_pointer_frame(reader, nullptr, items, arg.raw.count + 1, true);
  prep_expansion_frame *frame = reader->top_frame;
  for (;;) {
    const prep_lexeme *t = prep_next_token(reader);
    if (t == &reader->eof_token) {
      break;
    }
    arg.expanded.push(t);
  }
  // Pop the argument frame (and anything left above it).
  while (reader->top_frame != frame->prev) {
    prep_pop_frame(reader);
  }
  reader->arg_expansion_depth--;
  return true;
}

void free_args(std::vector<macro_arg> &args) {
  for (macro_arg &a : args) {
    a.raw.release();
    a.expanded.release();
  }
}

// Substitutes the arguments into the body of MACRO; false when an argument
// could not be pre-expanded.
bool replace_arguments(prep_instance *reader, prep_ident *node,
                       const prep_macro_def *macro,
                       std::vector<macro_arg> &args, token_list &out,
                       const prep_lexeme *placemarker) {
  std::uint32_t count = prep_first_paste_index(macro);
  const prep_lexeme *body = macro->body.tokens;
  for (std::uint32_t i = 0; i < count; ++i) {
    const prep_lexeme *t = &body[i];
    if (t->kind != TK_MACRO_ARG) {
      // ", ## __VA_ARGS__" with an empty variable argument drops the comma.
      if (t->kind == TK_COMMA && (t->flags & TF_PASTE_LEFT) && i + 1 < count &&
          macro->variadic && body[i + 1].kind == TK_MACRO_ARG &&
          body[i + 1].value.arg_index == macro->param_count &&
          args[macro->param_count - 1].absent) {
        ++i;
        if (body[i].flags & TF_PASTE_LEFT) {
          out.push(placemarker);
        }
        continue;
      }
      if (t->kind == TK_COMMA && (t->flags & TF_PASTE_LEFT) && i + 1 < count &&
          macro->variadic && body[i + 1].kind == TK_MACRO_ARG &&
          body[i + 1].value.arg_index == macro->param_count) {
        prep_lexeme *copy = copy_token(reader, t);
        copy->flags &= static_cast<std::uint16_t>(~TF_PASTE_LEFT);
        out.push(copy);
        continue;
      }
      out.push(t);
      continue;
    }
    macro_arg &arg = args[t->value.arg_index - 1];
    bool after_paste = i > 0 && (body[i - 1].flags & TF_PASTE_LEFT);
    bool before_paste = (t->flags & TF_PASTE_LEFT) != 0;
    if (t->flags & TF_STRINGIFY) {
      if (!arg.quoted) {
        arg.quoted = stringify(reader, arg.raw.items, arg.raw.count, t);
      }
      prep_lexeme *copy = copy_token(reader, arg.quoted);
      copy->flags = static_cast<std::uint16_t>(
          (t->flags & (TF_SPACE_BEFORE | TF_PASTE_LEFT)));
      out.push(copy);
      continue;
    }
    token_list *source = &arg.raw;
    if (!after_paste && !before_paste) {
      if (!expand_argument(reader, node, arg)) {
        return false;
      }
      source = &arg.expanded;
    }
    std::size_t real = 0;
    for (std::size_t k = 0; k < source->count; ++k) {
      if (source->items[k]->kind != TK_PADDING) {
        ++real;
      }
    }
    if (real == 0) {
      if (after_paste || before_paste) {
        prep_lexeme *mark = copy_token(reader, placemarker);
        mark->flags = before_paste ? TF_PASTE_LEFT : 0;
        out.push(mark);
      }
      continue;
    }
    bool first = true;
    std::size_t seen = 0;
    for (std::size_t k = 0; k < source->count; ++k) {
      const prep_lexeme *a = source->items[k];
      if (a->kind == TK_PADDING) {
        continue;
      }
      ++seen;
      bool last = seen == real;
      std::uint16_t flags = a->flags;
      if (first) {
        flags = static_cast<std::uint16_t>((flags & ~TF_SPACE_BEFORE) |
                                           (t->flags & TF_SPACE_BEFORE));
      }
      flags &= static_cast<std::uint16_t>(~TF_PASTE_LEFT);
      if (last && before_paste) {
        flags |= TF_PASTE_LEFT;
      }
      if (flags != a->flags) {
        prep_lexeme *copy = copy_token(reader, a);
        copy->flags = flags;
        a = copy;
      }
      out.push(a);
      first = false;
    }
  }
  return true;
}

const prep_lexeme *builtin_token(prep_instance *reader, prep_ident *node,
                                 const prep_lexeme *name) {
  unsigned kind = static_cast<unsigned>(node->node_value.builtin);
  loc_id where = name->location;
  std::string text;
  unsigned token_kind = TK_NUMBER;
  switch (kind) {
    case BUILTIN_LINE: {
      // The line of the last token the lexer read: an invocation spanning
      // lines gives the line of its closing parenthesis.
      loc_id last = where;
      if (reader->next_token_slot != reader->current_run->base) {
        last = reader->next_token_slot[-1].location;
      } else if (reader->current_run->prev) {
        last = reader->current_run->prev->limit[-1].location;
      }
      text = std::to_string(reader->locmaps ? locmap_source_line(reader->locmaps, last) : 0);
      break;
    }
    case BUILTIN_INCLUDE_LEVEL: {
      unsigned level = 0;
      for (prep_input_buffer *b = reader->buffer; b; b = b->below) {
        if (b->source_file) {
          ++level;
        }
      }
      text = std::to_string(level ? level - 1 : 0);
      break;
    }
    case BUILTIN_COUNTER:
      if (reader->settings.only_directives && reader->lexing_directive) {
        prep_report(reader, PREP_DL_ERROR,
                    "__COUNTER__ expanded inside directive with "
                    "-fdirectives-only");
        return nullptr;
      }
      text = std::to_string(reader->counter_value++);
      break;
    case BUILTIN_STDC:
      text = "1";
      break;
    case BUILTIN_FILE:
    case BUILTIN_BASE_FILE: {
      const char *file = "";
      if (reader->locmaps) {
        if (kind == BUILTIN_FILE) {
          file = locmap_source_file(reader->locmaps, where);
        } else if (reader->locmaps->ordinary.used) {
          file = reader->locmaps->ordinary.maps[0].ordinary.file;
        }
      }
      if (!file) {
        file = "";
      }
      text += '"';
      append_escaped(text, reinterpret_cast<const unsigned char *>(file),
                     std::strlen(file), true);
      text += '"';
      token_kind = TK_STRING;
      break;
    }
    case BUILTIN_DATE:
    case BUILTIN_TIME: {
      if (!reader->date_text) {
        std::time_t now = std::time(nullptr);
        std::tm parts{};
        char date[32] = "\"??? ?? ????\"";
        char clock[32] = "\"??:??:??\"";
        if (now != std::time_t(-1) && localtime_r(&now, &parts)) {
          static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
          std::snprintf(date, sizeof date, "\"%s %2d %4d\"", months[parts.tm_mon],
                        parts.tm_mday, parts.tm_year + 1900);
          std::snprintf(clock, sizeof clock, "\"%02d:%02d:%02d\"", parts.tm_hour,
                        parts.tm_min, parts.tm_sec);
        } else {
          prep_warn(reader, 0, "could not determine date and time");
        }
        unsigned char *d = prep_text_alloc(reader, std::strlen(date) + 1);
        std::memcpy(d, date, std::strlen(date) + 1);
        unsigned char *c = prep_text_alloc(reader, std::strlen(clock) + 1);
        std::memcpy(c, clock, std::strlen(clock) + 1);
        reader->date_text = d;
        reader->time_text = c;
      }
      text = reinterpret_cast<const char *>(kind == BUILTIN_DATE ? reader->date_text
                                                                 : reader->time_text);
      token_kind = TK_STRING;
      break;
    }
    case BUILTIN_TIMESTAMP:
      text = "\"??? ??? ?? ??:??:?? ????\"";
      token_kind = TK_STRING;
      break;
    default:
      return nullptr;  // _Pragma is left to the pragma code
  }
  return make_string(reader, text, token_kind, name);
}

// Starts the expansion of NODE, whose name token is NAME.  True when an
// expansion was pushed.
bool start_expansion(prep_instance *reader, prep_ident *node,
                     const prep_lexeme *name_token) {
  // The name's slot may be reused once the lexer reads on.
  const prep_lexeme name_copy = *name_token;
  const prep_lexeme *name = &name_copy;
  if (prep_node_has(node, PREP_NF_BUILTIN)) {
    const prep_lexeme *token = builtin_token(reader, node, name);
    if (!token) {
      return false;
    }
    ++prep_expansion_count;
    ++prep_expanded_token_count;
    push_back(reader, token);
    return true;
  }
  auto *macro = static_cast<prep_macro_def *>(node->node_value.macro);
  if (!macro) {
    return false;
  }
  token_list out;
  std::vector<macro_arg> args;
  prep_lexeme placemarker = reader->padding_token;
  placemarker.kind = TK_PADDING;
  placemarker.flags = 0;
  if (macro->function_like) {
    // The lexer keeps its tokens while the invocation is read: arguments
    // point into its runs until the expansion is pushed.
    reader->token_hold++;
    std::uint8_t saved = reader->arg_gathering;
    reader->arg_gathering = 1;
    const prep_lexeme *next = next_raw(reader);
    while (next->kind == TK_PADDING) {
      next = next_raw(reader);
    }
    reader->arg_gathering = saved;
    if (next->kind != TK_OPEN_PAREN) {
      // Read again from where it came; a "#" that starts a line then runs
      // as a directive.
      prep_backup_tokens(reader, 1);
      reader->token_hold--;
      return false;
    }
    bool ok = gather_arguments(reader, node, macro, args) &&
              check_count(reader, node, macro, args);
    if (ok) {
      ok = replace_arguments(reader, node, macro, args, out, &placemarker);
    }
    if (ok) {
      macro->used = 1;
      paste_all(reader, out, &placemarker);
    } else {
      out.release();
    }
    free_args(args);
    reader->token_hold--;
    if (!ok) {
      return false;
    }
  } else {
    macro->used = 1;
    std::uint32_t count = prep_first_paste_index(macro);
    for (std::uint32_t i = 0; i < count; ++i) {
      out.push(&macro->body.tokens[i]);
    }
    paste_all(reader, out, &placemarker);
  }
  if (out.count) {
    // The first token takes the spacing of the macro's name.
    prep_lexeme *first = copy_token(reader, out.items[0]);
    first->flags = static_cast<std::uint16_t>(
        (first->flags & ~TF_SPACE_BEFORE) | (name->flags & TF_SPACE_BEFORE));
    out.items[0] = first;
  }
  for (std::size_t i = 0; i < out.count; ++i) {
    if (out.items[i]->location != name->location) {
      prep_lexeme *copy = copy_token(reader, out.items[i]);
      copy->location = name->location;
      out.items[i] = copy;
    }
  }
  ++prep_expansion_count;
  prep_expanded_token_count += static_cast<std::uint32_t>(out.count);
  prep_node_add(node, PREP_NF_DISABLED);
  if (out.count == 0) {
    out.push(&reader->padding_token);
  }
  push_pointer_frame(reader, node, out.items, out.count, true);
  return true;
}

}  // namespace

const prep_lexeme *prep_next_token(prep_instance *reader) {
  for (;;) {
    const prep_lexeme *token = next_raw(reader);
    if (token->kind == TK_PADDING) {
      continue;
    }
    if (token->kind != TK_NAME || (token->flags & TF_NO_EXPAND) ||
        reader->expansion_off) {
      return token;
    }
    prep_ident *node = token->value.node;
    if (prep_node_type(node) != PREP_NODE_MACRO) {
      return token;
    }
    if (prep_node_has(node, PREP_NF_DISABLED)) {
      // A macro's own name inside its expansion is never expanded again.
      prep_lexeme *painted = copy_token(reader, token);
      painted->flags |= TF_NO_EXPAND;
      return painted;
    }
    if (!start_expansion(reader, node, token)) {
      return token;
    }
  }
}

void prep_backup_tokens(prep_instance *reader, std::uint32_t count) {
  prep_expansion_frame *frame = reader->top_frame;
  if (frame == &reader->bottom_frame) {
    prep_backup_lexer_tokens(reader, count);
    return;
  }
  if (count != 1) {
    std::abort();
  }
  if (frame->kind == PREP_FRAME_TOKENS) {
    frame->first.token--;
  } else {
    frame->first.pointer--;
  }
}

void prep_push_token_frame(prep_instance *reader, prep_ident *macro,
                           const prep_lexeme *first, std::uint32_t count) {
  prep_expansion_frame *top = reader->top_frame;
  prep_expansion_frame *frame = top->next;
  if (!frame) {
    frame = static_cast<prep_expansion_frame *>(
        calloc_or_exit(1, sizeof(prep_expansion_frame)));
    frame->prev = top;
    top->next = frame;
  }
  frame->macro = macro;
  frame->owned = nullptr;
  frame->owned_text = nullptr;
  frame->macro_was_disabled = 0;
  frame->kind = PREP_FRAME_TOKENS;
  frame->first.token = first;
  frame->last.token = first + count;
  reader->top_frame = frame;
}

bool prep_in_system_macro(prep_instance *reader) {
  prep_ident *node = reader->top_frame->macro;
  if (!node || prep_node_type(node) != PREP_NODE_MACRO ||
      prep_node_has(node, PREP_NF_BUILTIN) || !node->node_value.macro) {
    return false;
  }
  return static_cast<const prep_macro_def *>(node->node_value.macro)->system_header != 0;
}

void prep_pop_frame(prep_instance *reader) {
  prep_expansion_frame *frame = reader->top_frame;
  if (frame == &reader->bottom_frame) {
    std::abort();
  }
  // A traditional-mode frame that re-entered its macro leaves it disabled
  // for the frames below.
  if (frame->macro && !frame->macro_was_disabled) {
    prep_node_clear(frame->macro, PREP_NF_DISABLED);
  }
  std::free(frame->owned);
  frame->owned = nullptr;
  std::free(frame->owned_text);
  frame->owned_text = nullptr;
  reader->top_frame = frame->prev;
}

void prep_pop_all_frames(prep_instance *reader) {
  while (reader->top_frame != &reader->bottom_frame) {
    prep_pop_frame(reader);
  }
}

void prep_free_frames(prep_instance *reader) {
  prep_expansion_frame *frame = reader->bottom_frame.next;
  while (frame) {
    prep_expansion_frame *next = frame->next;
    std::free(frame->owned);
    std::free(frame->owned_text);
    std::free(frame);
    frame = next;
  }
  reader->bottom_frame.next = nullptr;
}

int prep_check_unused_macro(prep_instance *reader, prep_ident *node,
                            void *data) {
  return prep_report_unused_macro(reader, node, data);
}

int prep_report_unused_macro(prep_instance *reader, prep_ident *node,
                             void *) {
  if (prep_node_type(node) != PREP_NODE_MACRO ||
      prep_node_has(node, PREP_NF_BUILTIN) || !node->node_value.macro) {
    return 1;
  }
  const auto *macro = static_cast<const prep_macro_def *>(node->node_value.macro);
  if (macro->used || !reader->locmaps) {
    return 1;
  }
  // A definition without an ordinary map (made before the main file was
  // entered) is not in the main file.
  const locmap_entry *map = locmap_find_entry(reader->locmaps, macro->line);
  if (!map || locmap_entry_is_macro(map) ||
      locmap_includer(reader->locmaps, map)) {
    return 1;
  }
  prep_warn_at(reader, PREP_DR_UNUSED_MACROS, macro->line, 0,
               "macro \"%s\" is not used",
               reinterpret_cast<const char *>(node->text));
  return 1;
}

void prep_forget_macro(prep_ident *node) {
  prep_node_set_type(node, PREP_NODE_PLAIN);
  prep_node_clear(node, unsigned{PREP_NF_BUILTIN} | unsigned{PREP_NF_DISABLED} |
                            unsigned{PREP_NF_MACRO_USED});
}

std::uint32_t prep_first_paste_index(const prep_macro_def *macro) {
  if (!macro->extra_paste_tokens) {
    return macro->token_count;
  }
  for (std::uint32_t i = 0; i < macro->token_count; ++i) {
    if (macro->body.tokens[i].kind == TK_PASTE) {
      return i;
    }
  }
  std::abort();
}

const unsigned char *prep_builtin_expansion(prep_instance *reader,
                                            prep_ident *node, loc_id where) {
  prep_lexeme name{};
  name.location = where;
  name.kind = TK_NAME;
  name.value.node = node;
  const prep_lexeme *token = builtin_token(reader, node, &name);
  return token ? prep_token_as_string(reader, token) : nullptr;
}

bool prep_check_argument_count(prep_instance *reader,
                               const prep_macro_def *macro,
                               const prep_ident *node, std::uint32_t count) {
  if (count == macro->param_count) {
    return true;
  }
  const char *name = reinterpret_cast<const char *>(node->text);
  if (count < macro->param_count) {
    if (count + 1 == macro->param_count && macro->variadic) {
      if (reader->settings.pedantic_mode && !macro->system_header) {
        prep_pedwarn(reader, PREP_DR_NONE,
                     "ISO C99 requires rest arguments to be used");
      }
      return true;
    }
    prep_report(reader, PREP_DL_ERROR,
                "macro \"%s\" requires %u arguments, but only %u given", name,
                unsigned(macro->param_count), unsigned(count));
    return false;
  }
  prep_report(reader, PREP_DL_ERROR,
              "macro \"%s\" passed %u arguments, but takes just %u", name,
              unsigned(count), unsigned(macro->param_count));
  return false;
}
