// The macro expander: expansion frames, arguments, builtins and the token loop.
#include "preprocessor/macro.h"
#include "preprocessor/instance.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/chunks.h"
#include "preprocessor/directives.h"
#include "preprocessor/files.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/lexer.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/report.h"
#include "support/alloc.h"

namespace {

// Builtin kinds as the builtin table stores them.
enum : unsigned {
  BUILTIN_LINE = 0,
  BUILTIN_DATE = 1,
  BUILTIN_FILE = 2,
  BUILTIN_BASE_FILE = 3,
  BUILTIN_INCLUDE_LEVEL = 4,
  BUILTIN_TIME = 5,
  BUILTIN_STDC = 6,
  BUILTIN_PRAGMA = 7,
  BUILTIN_TIMESTAMP = 8,
  BUILTIN_COUNTER = 9,
};

// A map index for tokens that take no entry of the expansion's macro map.
constexpr std::uint32_t NO_MAP_INDEX = 0xFFFFFFFFu;

// Placemarkers (the empty operand of "##") are PADDING tokens whose source
// is this token; they vanish when the pasting is done.
const prep_lexeme placemarker_source = {};

// Blocks smaller than this go back to the C library at once: its free
// lists serve them well.  Larger ones, handed back to the system and
// faulted in afresh for the next expansion of the same size, would cost
// more than the expansion itself, so they are kept.
constexpr std::size_t SPARE_MIN_SIZE = std::size_t{64} << 10;
// A kept block not taken again over this many requests is freed: what a
// burst of large expansions needed is not held through the rest of the
// input.
constexpr std::uint64_t SPARE_IDLE_REQUESTS = 4096;

// Frees the block kept in SPARE and empties the slot.
void free_spare(prep_expander_part &x, prep_spare_block &spare) {
  std::free(spare.base);
  spare = prep_spare_block{};
  x.spare_count--;
}

// A kept block of at least BYTES (and at most twice that), or none; *SIZE
// gets its size.
void *take_spare_block(prep_instance *reader, std::size_t bytes,
                       std::size_t *size) {
  prep_expander_part &x = reader->expander;
  const std::uint64_t now = ++x.blocks_taken;
  prep_spare_block *best = nullptr;
  for (std::uint32_t i = 0; x.spare_count && i < PREP_SPARE_BLOCKS; ++i) {
    prep_spare_block &spare = x.spare_blocks[i];
    if (!spare.base) {
      continue;
    }
    if (now - spare.given_at > SPARE_IDLE_REQUESTS) {
      free_spare(x, spare);
      continue;
    }
    // A block up to twice the size asked for serves.
    if (bytes >= SPARE_MIN_SIZE && spare.size >= bytes &&
        spare.size / 2 <= bytes && (!best || spare.size < best->size)) {
      best = &spare;
    }
  }
  if (!best) {
    return nullptr;
  }
  void *block = best->base;
  *size = best->size;
  *best = prep_spare_block{};
  x.spare_count--;
  return block;
}

// A block of at least BYTES for token arrays; *SIZE gets its size.  Large
// blocks are taken from those handed back by earlier expansions when one
// of a similar size is kept.
void *take_block(prep_instance *reader, std::size_t bytes, std::size_t *size) {
  if (void *spare = take_spare_block(reader, bytes, size)) {
    return spare;
  }
  if (bytes >= SPARE_MIN_SIZE) {
    // Kept blocks too small for this one are freed before it is made, so
    // that memory is not held twice over for a larger expansion than any
    // before.
    prep_expander_part &x = reader->expander;
    for (std::uint32_t i = 0; x.spare_count && i < PREP_SPARE_BLOCKS; ++i) {
      prep_spare_block &spare = x.spare_blocks[i];
      if (spare.base && spare.size < bytes) {
        free_spare(x, spare);
      }
    }
  }
  // A large block gets an eighth more, so that the next expansion of about
  // the same size finds it big enough.
  *size = bytes;
  if (bytes >= SPARE_MIN_SIZE && bytes <= SIZE_MAX - bytes / 8) {
    *size = bytes + bytes / 8;
  }
  return malloc_or_exit(*size);
}

// Hands back a block of SIZE bytes from take_block (none is nothing): a
// large one is kept for the next expansions, a small one freed.
void give_block(prep_instance *reader, void *block, std::size_t size) {
  if (!block) {
    return;
  }
  if (size < SPARE_MIN_SIZE) {
    std::free(block);
    return;
  }
  // An empty slot, else the one handed back longest ago.
  prep_expander_part &x = reader->expander;
  if (!x.spare_blocks) {
    x.spare_blocks = static_cast<prep_spare_block *>(
        calloc_or_exit(PREP_SPARE_BLOCKS, sizeof(prep_spare_block)));
  }
  prep_spare_block *slot = &x.spare_blocks[0];
  for (std::uint32_t i = 0; i < PREP_SPARE_BLOCKS; ++i) {
    prep_spare_block &spare = x.spare_blocks[i];
    if (!spare.base) {
      slot = &spare;
      break;
    }
    if (spare.given_at < slot->given_at) {
      slot = &spare;
    }
  }
  if (slot->base) {
    std::free(slot->base);
  } else {
    x.spare_count++;
  }
  *slot = {block, size, x.blocks_taken};
}

// Makes the block at *BLOCK (of *SIZE bytes, none at first) at least
// BYTES long, keeping its first USED bytes: a kept block of that size when
// there is one, else the same block grown in place where the C library
// can, so that a large array is not held twice while it is copied.
void grow_block(prep_instance *reader, void **block, std::size_t *size,
                std::size_t used, std::size_t bytes) {
  if (*size >= bytes) {
    return;
  }
  if (!*block) {
    *block = take_block(reader, bytes, size);
    return;
  }
  std::size_t spare_size = 0;
  if (void *spare = take_spare_block(reader, bytes, &spare_size)) {
    if (used) {
      std::memcpy(spare, *block, used);
    }
    give_block(reader, *block, *size);
    *block = spare;
    *size = spare_size;
    return;
  }
  *block = realloc_or_exit(*block, bytes);
  *size = bytes;
}

// A growable array of token pointers with a location per token.
struct token_list {
  const prep_lexeme **items = nullptr;
  loc_id *locs = nullptr;
  std::size_t count = 0;
  std::size_t capacity = 0;
  // The sizes of the two blocks.
  std::size_t items_size = 0;
  std::size_t locs_size = 0;

  // Room for WANTED tokens, at least twice as many as before when the
  // list has to grow.
  void reserve(prep_instance *reader, std::size_t wanted) {
    if (wanted <= capacity) {
      return;
    }
    std::size_t grown = capacity ? capacity : 8;
    grown = grown > SIZE_MAX / sizeof *items / 2 ? wanted : 2 * grown;
    if (grown < wanted) {
      grown = wanted;
    }
    if (grown > SIZE_MAX / sizeof *items) {
      alloc_failed(SIZE_MAX);
    }
    void *block = items;
    grow_block(reader, &block, &items_size, count * sizeof *items,
               grown * sizeof *items);
    items = static_cast<const prep_lexeme **>(block);
    block = locs;
    grow_block(reader, &block, &locs_size, count * sizeof *locs,
               grown * sizeof *locs);
    locs = static_cast<loc_id *>(block);
    capacity = std::min(items_size / sizeof *items, locs_size / sizeof *locs);
  }
  void push(prep_instance *reader, const prep_lexeme *token, loc_id location) {
    if (count == capacity) {
      reserve(reader, count + 1);
    }
    items[count] = token;
    locs[count++] = location;
  }
  void release(prep_instance *reader) {
    give_block(reader, items, items_size);
    give_block(reader, locs, locs_size);
    *this = token_list();
  }
};

// Tokens with their locations, read from a list or a single token.
struct token_span {
  const prep_lexeme *const *items;
  const loc_id *locs;
  std::size_t count;
};

token_span span_of(const token_list &list) {
  return {list.items, list.locs, list.count};
}

// Copies, paddings and pasted tokens are temporary tokens of the lexer's
// runs: they are read before the lexer starts a new line (frames are read
// first, and an invocation holds the runs), so they are reused with the
// runs and memory does not grow with the number of expansions.
prep_lexeme *copy_token(prep_instance *reader, const prep_lexeme *token) {
  prep_lexeme *copy = prep_temp_token(reader);
  *copy = *token;
  return copy;
}

// A PADDING token standing for the white space before SOURCE (or none).
const prep_lexeme *make_padding(prep_instance *reader,
                                const prep_lexeme *source) {
  prep_lexeme *token = prep_temp_token(reader);
  std::memset(static_cast<void *>(token), 0, sizeof *token);
  token->kind = TK_PADDING;
  token->location = source ? source->location : 0;
  token->value.source = source;
  return token;
}

bool is_placemarker(const prep_lexeme *token) {
  return token->kind == TK_PADDING &&
         token->value.source == &placemarker_source;
}

bool frame_has_macro(const prep_expansion_frame *frame) {
  return frame->macro != nullptr;
}

// One step of the token loop: the next token of the top frame (with its
// location) or of the lexer; none when an exhausted frame was popped.
const prep_lexeme *take_token(prep_instance *reader, loc_id *location) {
  prep_expansion_frame *frame = reader->expander.top_frame;
  if (frame == &reader->expander.bottom_frame) {
    const prep_lexeme *token = prep_fetch_token(reader);
    *location = token->location;
    reader->expander.last_lexed_location = token->location;
    return token;
  }
  if (prep_frame_token_count(frame) != 0) {
    const prep_lexeme *token;
    if (frame->kind == PREP_FRAME_TOKENS) {
      token = frame->first.token++;
    } else {
      token = *frame->first.pointer++;
    }
    if (frame->kind == PREP_FRAME_LOCATED && frame->locations) {
      *location = *frame->locations++;
    } else {
      *location = token->location;
    }
    return token;
  }
  if (frame_has_macro(frame) || frame->kind == PREP_FRAME_LOCATED) {
    ++prep_expansion_count;
  }
  prep_pop_frame(reader);
  return nullptr;
}

// Pushes a one-token frame holding TOKEN (the current frame's macro).
void push_one(prep_instance *reader, const prep_lexeme *token) {
  std::size_t size = 0;
  auto **slot = static_cast<const prep_lexeme **>(
      take_block(reader, sizeof(const prep_lexeme *), &size));
  *slot = token;
  prep_push_located_frame(reader, nullptr, slot, nullptr, 1, size, 0);
  reader->expander.top_frame->kind = PREP_FRAME_TOKEN_POINTERS;
}

const prep_lexeme *next_token_core(prep_instance *reader, loc_id *location);

bool is_quoted_literal(unsigned kind) {
  switch (kind) {
  case TK_STRING:
  case TK_WSTRING:
  case TK_STRING16:
  case TK_STRING32:
  case TK_UTF8STRING:
  case TK_CHAR:
  case TK_WCHAR:
  case TK_CHAR16:
  case TK_CHAR32:
    return true;
  default:
    // User-defined literals carry quotes as well.
    return kind >= TK_CHAR_USERDEF && kind <= TK_UTF8STRING_USERDEF;
  }
}

std::string spelling_of(prep_instance *reader, const prep_lexeme *token,
                        bool for_string = false) {
  std::string text(prep_spelling_size_bound(token) + 1, '\0');
  auto *base = reinterpret_cast<unsigned char *>(text.data());
  unsigned char *end = prep_token_spelling(reader, token, base, for_string);
  text.resize(static_cast<std::size_t>(end - base));
  return text;
}

void append_escaped(std::string &out, const std::string &text) {
  std::size_t at = out.size();
  out.resize(at + 2 * text.size());
  auto *base = reinterpret_cast<unsigned char *>(out.data());
  unsigned char *end = prep_escape_quotes(
      base + at, reinterpret_cast<const unsigned char *>(text.data()),
      text.size());
  out.resize(static_cast<std::size_t>(end - base));
}

const prep_lexeme *make_string(prep_instance *reader, const std::string &text,
                               unsigned kind, const prep_lexeme *like) {
  prep_lexeme *token = copy_token(reader, like);
  token->flags = 0;
  prep_make_string_token(reader, token,
                         reinterpret_cast<const unsigned char *>(text.data()),
                         text.size(), kind);
  return token;
}

// The string literal that "#" makes of an argument's tokens: one space
// where white space stood between tokens, quotes and backslashes escaped
// inside string and character literals.
const prep_lexeme *stringify(prep_instance *reader, const token_span &arg,
                             const prep_lexeme *like) {
  std::string out = "\"";
  const prep_lexeme *space_source = nullptr;
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < arg.count; ++i) {
    const prep_lexeme *t = arg.items[i];
    if (t->kind == TK_PADDING) {
      if (!space_source) {
        space_source = t->value.source;
      } else if (!(space_source->flags & TF_SPACE_BEFORE) && !t->value.source) {
        space_source = nullptr;
      }
      continue;
    }
    const prep_lexeme *spacing = space_source ? space_source : t;
    if (out.size() > 1 && (spacing->flags & TF_SPACE_BEFORE)) {
      out += ' ';
    }
    space_source = nullptr;
    std::string text = spelling_of(reader, t, true);
    if (is_quoted_literal(t->kind)) {
      append_escaped(out, text);
    } else {
      out += text;
    }
    if (t->kind == TK_OTHER && text == "\\") {
      ++backslashes;
    } else {
      backslashes = 0;
    }
  }
  // A trailing lone backslash would escape the closing quote.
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
  // Raw strings may span lines: one that is still open at the end of the
  // scratch text would read past it, so it never forms a token here.
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == 'R' && i + 1 < length && text[i + 1] == '"') {
      bool closed = false;
      std::size_t open = text.find('(', i + 2);
      if (open != std::string::npos) {
        std::string close = ")";
        close.append(text, i + 2, open - i - 2);
        close += '"';
        closed = text.size() >= close.size() &&
                 text.compare(text.size() - close.size(), close.size(),
                              close) == 0 &&
                 text.size() - close.size() >= open + 1;
      }
      if (!closed) {
        return nullptr;
      }
      break;
    }
  }
  // The token is scanned into a run of its own, so that the lexer's slots
  // (pending tokens included) stay as they are.
  prep_lexeme *saved_slot = reader->input.next_token_slot;
  prep_token_run *saved_run = reader->input.current_run;
  std::uint32_t saved_pending = reader->input.pending_tokens;
  prep_token_run scratch{};
  prep_init_run(&scratch, 4);
  reader->input.current_run = &scratch;
  reader->input.next_token_slot = scratch.base;
  reader->input.pending_tokens = 0;
  reader->input.token_hold++;
  // In a file's shape: a text ending in a backslash stays within it.
  prep_input_buffer *buffer =
      prep_stack_line(reader, text.data(), length, false);
  const unsigned char *copy = buffer->text_start;
  prep_splice_line(reader);
  prep_lexeme *token = prep_scan_token(reader);
  const bool whole = reader->input.buffer == buffer &&
                     buffer->pos >= copy + length && token->kind != TK_EOF &&
                     token->kind != TK_COMMENT;
  const prep_lexeme scanned = *token;
  if (reader->input.buffer == buffer) {
    prep_unstack_buffer(reader);
  }
  reader->input.token_hold--;
  reader->input.next_token_slot = saved_slot;
  reader->input.current_run = saved_run;
  reader->input.pending_tokens = saved_pending;
  for (prep_token_run *run = scratch.next; run;) {
    prep_token_run *next = run->next;
    std::free(run->base);
    std::free(run);
    run = next;
  }
  std::free(scratch.base);
  if (!whole) {
    return nullptr;
  }
  // Copied into the lexer's own runs, now that they are back.
  prep_lexeme *result = copy_token(reader, &scanned);
  result->location = location;
  return result;
}

// Pastes the tokens of LIST in place: each token with TF_PASTE_LEFT is
// joined to the next.  Placemarkers vanish into the other operand.  A
// pasted token is preceded by a PADDING token standing for its left
// operand's spacing (outside directives).
void paste_all(prep_instance *reader, token_list &list) {
  token_list out;
  out.reserve(reader, list.count);
  for (std::size_t i = 0; i < list.count; ++i) {
    const prep_lexeme *left = list.items[i];
    loc_id left_loc = list.locs[i];
    const prep_lexeme *first_left = left;
    bool pasted = false;
    while ((left->flags & TF_PASTE_LEFT) && i + 1 < list.count) {
      const prep_lexeme *right = list.items[++i];
      if (left->kind == TK_PADDING) {
        // An empty left operand: the right one stands alone.
        left = right;
        left_loc = list.locs[i];
        continue;
      }
      if (right->kind == TK_PADDING) {
        prep_lexeme *copy = copy_token(reader, left);
        copy->flags = static_cast<std::uint16_t>(
            (copy->flags & ~TF_PASTE_LEFT) | (right->flags & TF_PASTE_LEFT));
        left = copy;
        continue;
      }
      std::string text = spelling_of(reader, left);
      // "/" and "/" must not make a comment.
      if (left->kind == TK_DIV && right->kind != TK_EQ) {
        text += ' ';
      }
      text += spelling_of(reader, right);
      const prep_lexeme *token = lex_alone(reader, text, left->location);
      if (!token) {
        if (reader->settings.language != PREP_LANG_ASM) {
          prep_report_at(reader, PREP_DL_ERROR, left_loc, 0,
                         "pasting \"%s\" and \"%s\" does not give a valid "
                         "preprocessing token",
                         spelling_of(reader, left).c_str(),
                         spelling_of(reader, right).c_str());
        }
        prep_lexeme *copy = copy_token(reader, left);
        copy->flags &= static_cast<std::uint16_t>(~TF_PASTE_LEFT);
        out.push(reader, copy, left_loc);
        // The right operand is read again after the result.
        --i;
        left = nullptr;
        break;
      }
      // The new token keeps its own spelling flags (a digraph stays one).
      prep_lexeme *copy = copy_token(reader, token);
      copy->flags = static_cast<std::uint16_t>(
          (token->flags & ~(TF_SPACE_BEFORE | TF_PASTE_LEFT)) |
          (right->flags & TF_PASTE_LEFT));
      left = copy;
      pasted = true;
    }
    if (!left || is_placemarker(left)) {
      continue;
    }
    if (left->flags & TF_PASTE_LEFT) {
      prep_lexeme *copy = copy_token(reader, left);
      copy->flags &= static_cast<std::uint16_t>(~TF_PASTE_LEFT);
      left = copy;
    }
    if (pasted && !reader->input.lexing_directive) {
      out.push(reader, make_padding(reader, first_left), left_loc);
    }
    out.push(reader, left, left_loc);
  }
  list.release(reader);
  list = out;
}

struct macro_arg {
  token_list raw;
  token_list expanded;
  const prep_lexeme *quoted = nullptr;
  bool expanded_done = false;
  // A use of the argument is an operand of "##": its raw tokens are
  // substituted.
  bool pasted = false;
  // The variable argument was not given at all: a comma pasted to it goes.
  bool absent = false;
};

void free_args(prep_instance *reader, std::vector<macro_arg> &args) {
  for (macro_arg &a : args) {
    a.raw.release(reader);
    a.expanded.release(reader);
  }
}

// Trailing PADDING tokens do not belong to an argument.
void trim_padding(token_list &raw) {
  while (raw.count && raw.items[raw.count - 1]->kind == TK_PADDING) {
    --raw.count;
  }
}

// Gathers the arguments after "("; false (reported) when the list is not
// closed.  CLOSE gets the location of the closing parenthesis.
bool gather_arguments(prep_instance *reader, prep_ident *node,
                      const prep_macro_def *macro, std::vector<macro_arg> &args,
                      prep_pragma_tokens *pragmas, loc_id *close) {
  args.emplace_back();
  args.back().raw.reserve(reader, 50);
  unsigned depth = 0;
  for (;;) {
    loc_id location = 0;
    const prep_lexeme *t = next_token_core(reader, &location);
    macro_arg &arg = args.back();
    if (t->kind == TK_PADDING) {
      if (arg.raw.count != 0) {
        arg.raw.push(reader, t, location);
      }
      continue;
    }
    if (t->kind == TK_PRAGMA) {
      // A deferred pragma among the arguments is kept aside and comes out
      // before the expansion.
      prep_keep_argument_pragma(reader, t, pragmas);
      continue;
    }
    if (t->kind == TK_EOF) {
      // The end of a pre-expanded argument or of a directive is needed
      // again by whoever reads on; a real end of file is not.
      if (reader->expander.top_frame != &reader->expander.bottom_frame ||
          reader->input.lexing_directive) {
        prep_backup_tokens(reader, 1);
      }
      prep_report(reader, PREP_DL_ERROR,
                  "unterminated argument list invoking macro \"%s\"",
                  reinterpret_cast<const char *>(node->text));
      return false;
    }
    bool ends = false;
    if (t->kind == TK_OPEN_PAREN) {
      ++depth;
    } else if (t->kind == TK_CLOSE_PAREN) {
      if (depth == 0) {
        trim_padding(arg.raw);
        *close = location;
        return true;
      }
      --depth;
    } else if (t->kind == TK_COMMA && depth == 0 &&
               !(macro->variadic && args.size() == macro->param_count)) {
      ends = true;
    } else if (t->kind == TK_HASH && (t->flags & TF_LINE_START)) {
      // A "#" line the dispatcher passed on ends the argument.
      ends = true;
    }
    if (ends) {
      trim_padding(arg.raw);
      args.emplace_back();
      args.back().raw.reserve(reader, 50);
      continue;
    }
    arg.raw.push(reader, t, location);
  }
}

// The index of the last token of LIST that is not PADDING, or NO_TOKEN
// when there is none (the argument is empty).
constexpr std::size_t NO_TOKEN = SIZE_MAX;
std::size_t last_real_token(const token_span &list) {
  for (std::size_t i = list.count; i-- > 0;) {
    if (list.items[i]->kind != TK_PADDING) {
      return i;
    }
  }
  return NO_TOKEN;
}

// The argument fully macro-expanded, computed once.  Pre-expansion reads
// through the token loop, so invocations nested in arguments nest on the
// C stack: past PREP_MAX_ARG_NESTING levels the invocation fails (false).
bool expand_argument(prep_instance *reader, prep_ident *node, macro_arg &arg) {
  if (arg.expanded_done) {
    return true;
  }
  if (reader->expander.arg_expansion_depth >= PREP_MAX_ARG_NESTING) {
    prep_report(reader, PREP_DL_ERROR,
                "macro \"%s\" invoked with arguments nested more than %u deep",
                reinterpret_cast<const char *>(node->text),
                unsigned{PREP_MAX_ARG_NESTING});
    return false;
  }
  if (arg.raw.count >
      reader->expander.max_arg_tokens_held - reader->expander.arg_tokens_held) {
    prep_report(reader, PREP_DL_ERROR,
                "macro \"%s\" invoked with arguments of more than %zu "
                "tokens, counting those it is nested in",
                reinterpret_cast<const char *>(node->text),
                reader->expander.max_arg_tokens_held);
    return false;
  }
  arg.expanded_done = true;
  if (arg.raw.count == 0) {
    return true;
  }
  reader->expander.arg_expansion_depth++;
  reader->expander.arg_tokens_held += arg.raw.count;
  const std::uint8_t saved_trad = reader->settings.warn_trad_differences;
  reader->settings.warn_trad_differences = 0;
  arg.expanded.reserve(reader, 256);
  // The argument is replayed, in place, over an end marker after its last
  // token, so expansion inside it cannot reach the tokens after it.
  arg.raw.reserve(reader, arg.raw.count + 1);
  arg.raw.items[arg.raw.count] = &reader->expander.eof_token;
  arg.raw.locs[arg.raw.count] = reader->expander.eof_token.location;
  const bool located = reader->settings.virtual_loc_level != 0;
  if (located) {
    prep_push_located_frame(reader, nullptr, arg.raw.items, arg.raw.locs,
                            static_cast<std::uint32_t>(arg.raw.count + 1), 0,
                            0);
  } else {
    prep_push_located_frame(reader, nullptr, arg.raw.items, nullptr,
                            static_cast<std::uint32_t>(arg.raw.count + 1), 0,
                            0);
    reader->expander.top_frame->kind = PREP_FRAME_TOKEN_POINTERS;
    reader->expander.top_frame->macro = nullptr;
  }
  prep_expansion_frame *frame = reader->expander.top_frame;
  for (;;) {
    loc_id location = 0;
    const prep_lexeme *t = next_token_core(reader, &location);
    if (t->kind == TK_EOF) {
      break;
    }
    arg.expanded.push(reader, t, location);
  }
  // Pop the argument frame (and anything left above it).
  while (reader->expander.top_frame != frame->prev) {
    prep_pop_frame(reader);
  }
  reader->settings.warn_trad_differences = saved_trad;
  reader->expander.arg_expansion_depth--;
  reader->expander.arg_tokens_held -= arg.raw.count;
  return true;
}

// The replacement of a macro being built: its tokens with their
// locations, which become the frame that replays them.  With virtual
// locations the expansion's macro map is opened before the first token is
// added, and each token is entered there as it is added.
struct replacement {
  prep_instance *reader;
  token_list tokens;
  const locmap_entry *map = nullptr;
  bool pastes = false;

  explicit replacement(prep_instance *r) : reader(r) {}
  replacement(const replacement &) = delete;
  replacement &operator=(const replacement &) = delete;
  ~replacement() { tokens.release(reader); }

  // Opens the macro map of NODE expanded at LOCATION, for SIZE tokens.
  void open_map(prep_ident *node, loc_id location, std::uint32_t size) {
    if (reader->settings.virtual_loc_level != 0 && reader->locmaps && size) {
      map = locmap_open_macro_entry(reader->locmaps, node, location, size);
    }
  }
  // Adds TOKEN spelled at SPELLING; in the macro map it takes MAP_INDEX
  // (NO_MAP_INDEX: none) with IN_DEFINITION as its place in the definition.
  void add(const prep_lexeme *token, loc_id spelling, loc_id in_definition,
           std::uint32_t map_index) {
    if (map && map_index != NO_MAP_INDEX) {
      spelling =
          locmap_record_macro_token(map, map_index, spelling, in_definition);
    }
    tokens.push(reader, token, spelling);
    if (token->flags & TF_PASTE_LEFT) {
      pastes = true;
    }
  }
  // Gives the last token TF_PASTE_LEFT, on a copy.
  void set_last_paste() {
    const prep_lexeme *last = tokens.items[tokens.count - 1];
    if (!(last->flags & TF_PASTE_LEFT)) {
      prep_lexeme *copy = copy_token(reader, last);
      copy->flags |= TF_PASTE_LEFT;
      tokens.items[tokens.count - 1] = copy;
    }
    pastes = true;
  }
};

// Whether BODY[K] is the comma of ", ## __VA_ARGS__" (the comma goes when
// the variable argument was left out, and loses its paste otherwise).
bool is_comma_before_va_args(const prep_macro_def *macro,
                             const prep_lexeme *body, std::uint32_t k,
                             std::uint32_t count) {
  const prep_lexeme *t = &body[k];
  return t->kind == TK_COMMA && (t->flags & TF_PASTE_LEFT) && k + 1 < count &&
         macro->variadic && body[k + 1].kind == TK_MACRO_ARG &&
         body[k + 1].value.arg_index == macro->param_count;
}

bool follows_paste(const prep_lexeme *body, std::uint32_t k) {
  return k > 0 && (body[k - 1].flags & TF_PASTE_LEFT);
}

// The tokens that replace the use of ARG at BODY[K], once it has been
// stringified or pre-expanded: the string, the tokens as written (next to
// "##") or the pre-expanded tokens.
token_span use_source(const macro_arg &arg, const prep_lexeme *body,
                      std::uint32_t k) {
  const prep_lexeme *t = &body[k];
  if (t->flags & TF_STRINGIFY) {
    return {&arg.quoted, &t->location, 1};
  }
  if (follows_paste(body, k) || (t->flags & TF_PASTE_LEFT)) {
    return span_of(arg.raw);
  }
  return span_of(arg.expanded);
}

// Substitutes the arguments into the body of MACRO (named by NODE,
// expanded at LOCATION); false when an argument could not be pre-expanded.
bool replace_arguments(prep_instance *reader, prep_ident *node, loc_id location,
                       const prep_macro_def *macro,
                       std::vector<macro_arg> &args, replacement &out) {
  const std::uint32_t count = prep_first_paste_index(macro);
  const prep_lexeme *body = macro->body.tokens;
  const std::uint8_t level = reader->settings.virtual_loc_level;
  const bool padding_ok =
      !reader->input.lexing_directive || reader->directives.padding_wanted;
  // Each argument is stringified or pre-expanded once, in the order of its
  // uses, before anything is substituted: the replacement's size is then
  // known (each use adds the padding around it), and so is the size of its
  // macro map, one past the highest index a token takes below.
  std::size_t total = count;
  std::uint32_t map_size = 0;
  std::uint32_t i = 0; // running map index (level 2)
  for (std::uint32_t k = 0; k < count; ++k) {
    const prep_lexeme *t = &body[k];
    const std::uint32_t here = level == 2 ? i : k;
    if (t->kind != TK_MACRO_ARG) {
      if (is_comma_before_va_args(macro, body, k, count) &&
          args[macro->param_count - 1].absent) {
        ++k;
        continue;
      }
      map_size = std::max(map_size, here + 1);
      ++i;
      continue;
    }
    macro_arg &arg = args[t->value.arg_index - 1];
    total += 2;
    if (t->flags & TF_STRINGIFY) {
      if (!arg.quoted) {
        arg.quoted = stringify(reader, span_of(arg.raw), t);
      }
      total += 1;
    } else if (follows_paste(body, k) || (t->flags & TF_PASTE_LEFT)) {
      arg.pasted = true;
      total += arg.raw.count + 1;
    } else {
      if (!expand_argument(reader, node, arg)) {
        return false;
      }
      total += arg.expanded.count;
    }
    const token_span source = use_source(arg, body, k);
    if (!follows_paste(body, k) && k != 0 && padding_ok) {
      map_size = std::max(map_size, here + 1);
    }
    const std::size_t last = last_real_token(source);
    if (last != NO_TOKEN) {
      map_size =
          std::max(map_size,
                   (level == 2 ? i + static_cast<std::uint32_t>(last) : k) + 1);
      i += static_cast<std::uint32_t>(source.count);
    }
  }
  // Raw tokens that no "##" needs are handed back before the replacement
  // takes its memory.
  for (macro_arg &arg : args) {
    if (!arg.pasted) {
      arg.raw.release(reader);
    }
  }
  out.tokens.reserve(reader, total);
  out.open_map(node, location, map_size);
  i = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    const prep_lexeme *t = &body[k];
    const std::uint32_t here = level == 2 ? i : k;
    if (t->kind != TK_MACRO_ARG) {
      if (is_comma_before_va_args(macro, body, k, count)) {
        if (args[macro->param_count - 1].absent) {
          ++k;
          if (body[k].flags & TF_PASTE_LEFT) {
            prep_lexeme *mark =
                copy_token(reader, &reader->expander.padding_token);
            mark->value.source = &placemarker_source;
            mark->flags = TF_PASTE_LEFT;
            out.add(mark, t->location, t->location, NO_MAP_INDEX);
          }
          continue;
        }
        prep_lexeme *copy = copy_token(reader, t);
        copy->flags &= static_cast<std::uint16_t>(~TF_PASTE_LEFT);
        out.add(copy, t->location, t->location, here);
        ++i;
        continue;
      }
      out.add(t, t->location, t->location, here);
      ++i;
      continue;
    }
    const macro_arg &arg = args[t->value.arg_index - 1];
    const bool after_paste = follows_paste(body, k);
    const bool before_paste = (t->flags & TF_PASTE_LEFT) != 0;
    const token_span source = use_source(arg, body, k);
    const bool empty = last_real_token(source) == NO_TOKEN;
    if (empty && reader->settings.pedantic_mode && !reader->settings.is_c99 &&
        !macro->system_header && reader->input.buffer &&
        reader->input.buffer->system_level == 0 && !(t->flags & TF_STRINGIFY)) {
      prep_pedwarn(reader, PREP_DR_NONE,
                   "invoking macro %s argument %d: empty macro arguments are "
                   "undefined in ISO C90 and ISO C++98",
                   reinterpret_cast<const char *>(node->text),
                   static_cast<int>(t->value.arg_index));
    }
    if (!after_paste && k != 0 && padding_ok) {
      out.add(make_padding(reader, t), t->location, t->location, here);
    }
    if (empty && (after_paste || before_paste)) {
      // A placemarker: the empty operand of "##".
      prep_lexeme *mark = copy_token(reader, &reader->expander.padding_token);
      mark->value.source = &placemarker_source;
      mark->flags = before_paste ? TF_PASTE_LEFT : 0;
      out.add(mark, t->location, t->location, NO_MAP_INDEX);
    } else if (!empty) {
      for (std::size_t j = 0; j < source.count; ++j) {
        const prep_lexeme *a = source.items[j];
        // PADDING tokens of an argument take no entry: at level 1 they would
        // overwrite the argument's one location.
        const std::uint32_t index = a->kind == TK_PADDING ? NO_MAP_INDEX
                                    : level == 2
                                        ? i + static_cast<std::uint32_t>(j)
                                        : k;
        if (a->flags & TF_PASTE_LEFT) {
          prep_lexeme *copy = copy_token(reader, a);
          copy->flags &= static_cast<std::uint16_t>(~TF_PASTE_LEFT);
          a = copy;
        }
        out.add(a, source.locs[j], t->location, index);
      }
      if (before_paste) {
        out.set_last_paste();
      }
      i += static_cast<std::uint32_t>(source.count);
    }
    if (!reader->input.lexing_directive && !before_paste) {
      out.add(&reader->expander.padding_token, 0, 0, NO_MAP_INDEX);
    }
  }
  return true;
}

// Pushes the replacement of NODE: the pastes are made, then its tokens
// become a frame (their blocks go with it).
void push_expansion(prep_instance *reader, prep_ident *node, replacement &out) {
  token_list &tokens = out.tokens;
  if (out.pastes) {
    paste_all(reader, tokens);
  }
  prep_expanded_token_count += static_cast<std::uint32_t>(tokens.count);
  if (tokens.count == 0) {
    tokens.push(reader, &reader->expander.padding_token, 0);
  }
  const auto count = static_cast<std::uint32_t>(tokens.count);
  if (reader->settings.virtual_loc_level != 0) {
    prep_push_located_frame(reader, node, tokens.items, tokens.locs, count,
                            tokens.items_size, tokens.locs_size);
  } else {
    prep_push_located_frame(reader, node, tokens.items, nullptr, count,
                            tokens.items_size, 0);
    reader->expander.top_frame->kind = PREP_FRAME_TOKEN_POINTERS;
    give_block(reader, tokens.locs, tokens.locs_size);
  }
  tokens = token_list();
}

// The date and time texts, computed once per reader.
void settle_date_and_time(prep_instance *reader) {
  if (reader->expander.date_text) {
    return;
  }
  errno = 0;
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  char date[32] = "\"??? ?? ????\"";
  char clock[32] = "\"??:??:??\"";
  if ((now != std::time_t(-1) || errno == 0) && localtime_r(&now, &parts)) {
    static const char *const months[12] = {"Jan", "Feb", "Mar", "Apr",
                                           "May", "Jun", "Jul", "Aug",
                                           "Sep", "Oct", "Nov", "Dec"};
    std::snprintf(date, sizeof date, "\"%s %2d %4d\"", months[parts.tm_mon],
                  parts.tm_mday, parts.tm_year + 1900);
    std::snprintf(clock, sizeof clock, "\"%02d:%02d:%02d\"", parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
  } else {
    prep_errno_report(reader, PREP_DL_WARNING,
                      "could not determine date and time");
  }
  unsigned char *d = prep_text_alloc(reader, std::strlen(date) + 1);
  std::memcpy(d, date, std::strlen(date) + 1);
  unsigned char *c = prep_text_alloc(reader, std::strlen(clock) + 1);
  std::memcpy(c, clock, std::strlen(clock) + 1);
  reader->expander.date_text = d;
  reader->expander.time_text = c;
}

const unsigned char *text_copy(prep_instance *reader, const std::string &text) {
  unsigned char *copy = prep_text_alloc(reader, text.size() + 1);
  std::memcpy(copy, text.data(), text.size() + 1);
  return copy;
}

// The __TIMESTAMP__ text of the current buffer, cached on the buffer.
const unsigned char *timestamp_text(prep_instance *reader) {
  prep_input_buffer *buffer = reader->input.buffer;
  if (!buffer) {
    return text_copy(reader, "1");
  }
  if (buffer->timestamp_text) {
    return buffer->timestamp_text;
  }
  prep_file_entry *file = prep_buffer_file(buffer);
  if (!file) {
    return text_copy(reader, "1");
  }
  char text[72] = "\"??? ??? ?? ??:??:?? ????\"";
  errno = 0;
  struct stat *status = prep_file_stat(file);
  std::tm parts{};
  char formatted[64];
  if (status && localtime_r(&status->st_mtime, &parts) &&
      asctime_r(&parts, formatted)) {
    // asctime's trailing newline becomes the closing quote.
    std::size_t length = std::strlen(formatted);
    if (length && formatted[length - 1] == '\n') {
      formatted[--length] = '\0';
    }
    std::snprintf(text, sizeof text, "\"%s\"", formatted);
  } else {
    prep_errno_report(reader, PREP_DL_WARNING,
                      "could not determine file timestamp");
  }
  buffer->timestamp_text = text_copy(reader, text);
  return buffer->timestamp_text;
}

// Expands the builtin NODE named by NAME at LOCATION (inside an expansion
// its virtual location, so that the result stands where that expansion
// is used): 1 when its token was pushed, 0 when the name stays.
int expand_builtin(prep_instance *reader, prep_ident *node,
                   const prep_lexeme *name, loc_id location) {
  const auto kind = static_cast<unsigned>(node->node_value.builtin);
  if (kind == BUILTIN_PRAGMA) {
    // Inside a directive _Pragma stays a name; elsewhere the pragma runs
    // and what it leaves is read in its place.
    return reader->input.lexing_directive ? 0 : prep_pragma_operator(reader);
  }
  if (kind == BUILTIN_COUNTER && reader->settings.only_directives &&
      reader->input.lexing_directive) {
    prep_report(reader, PREP_DL_ERROR,
                "__COUNTER__ expanded inside directive with -fdirectives-only");
  }
  const unsigned char *text =
      prep_builtin_expansion(reader, node, name->location);
  std::string line(reinterpret_cast<const char *>(text));
  const prep_lexeme *token =
      lex_alone(reader, line, location ? location : name->location);
  if (!token) {
    prep_report(reader, PREP_DL_ICE, "invalid built-in macro \"%s\"",
                reinterpret_cast<const char *>(node->text));
    return 0;
  }
  prep_lexeme *result = copy_token(reader, token);
  result->flags = 0;
  push_one(reader, result);
  return 1;
}

void warn_traditional_call(prep_instance *reader, prep_ident *node,
                           const prep_macro_def *macro) {
  if (reader->settings.warn_trad_differences && !macro->system_header) {
    prep_warn(reader, PREP_DR_TRADITIONAL,
              "function-like macro \"%s\" must be used with arguments in "
              "traditional C",
              reinterpret_cast<const char *>(node->text));
  }
}

bool check_argument_count(prep_instance *reader, const prep_macro_def *macro,
                          const prep_ident *node, std::uint32_t count,
                          loc_id location) {
  if (count == macro->param_count) {
    return true;
  }
  if (count < macro->param_count) {
    if (count + 1 == macro->param_count && macro->variadic) {
      if (reader->settings.pedantic_mode && !macro->system_header) {
        prep_pedwarn_at(reader, PREP_DR_NONE, location, 0,
                        "ISO C99 requires rest arguments to be used");
      }
      return true;
    }
    prep_report_at(reader, PREP_DL_ERROR, location, 0,
                   "macro \"%s\" requires %u arguments, but only %u given",
                   reinterpret_cast<const char *>(node->text),
                   unsigned(macro->param_count), unsigned(count));
    return false;
  }
  prep_report_at(reader, PREP_DL_ERROR, location, 0,
                 "macro \"%s\" passed %u arguments, but takes just %u",
                 reinterpret_cast<const char *>(node->text), unsigned(count),
                 unsigned(macro->param_count));
  return false;
}

// The invocation of a function-like NODE at LOCATION: 0 when it is not
// invoked (no "(" follows, or the invocation fails), 1 with its
// replacement built in OUT, -1 for a macro without parameters (replaced
// like an object-like one).
int invoke(prep_instance *reader, prep_ident *node, loc_id location,
           prep_macro_def *macro, replacement &out,
           prep_pragma_tokens *pragmas) {
  reader->expander.expansion_off++;
  reader->input.token_hold++;
  reader->expander.arg_gathering = 1;
  const prep_lexeme *padding = nullptr;
  const prep_lexeme *next;
  for (;;) {
    loc_id where = 0;
    next = next_token_core(reader, &where);
    if (next->kind != TK_PADDING) {
      break;
    }
    if (!padding ||
        (!(padding->flags & TF_SPACE_BEFORE) && !next->value.source)) {
      padding = next;
    }
  }
  if (next->kind != TK_OPEN_PAREN) {
    // Read again from where it came; a "#" that starts a line then runs
    // as a directive.  A real end of file is not read again.
    if (next->kind != TK_EOF || next == &reader->expander.eof_token) {
      prep_backup_tokens(reader, 1);
      if (padding) {
        push_one(reader, padding);
      }
    }
    reader->expander.arg_gathering = 0;
    reader->input.token_hold--;
    reader->expander.expansion_off--;
    warn_traditional_call(reader, node, macro);
    return 0;
  }
  reader->expander.arg_gathering = 2;
  std::vector<macro_arg> args;
  loc_id close = 0;
  bool ok = gather_arguments(reader, node, macro, args, pragmas, &close);
  reader->expander.arg_gathering = 0;
  reader->input.token_hold--;
  reader->expander.expansion_off--;
  if (ok) {
    // "f()" passes one empty argument, which is no argument for a macro
    // without parameters.
    std::uint32_t given = static_cast<std::uint32_t>(args.size());
    if (given == 1 && args[0].raw.count == 0 && macro->param_count == 0) {
      given = 0;
    }
    // The count is wrong where the invocation is: the closing parenthesis,
    // which inside another expansion stands for that expansion's use.
    ok = check_argument_count(reader, macro, node, given, close);
    if (ok && macro->variadic) {
      if (given < macro->param_count) {
        args.emplace_back();
        args.back().absent = true;
      } else if (given == 1 && args[0].raw.count == 0 &&
                 !reader->settings.strict_std) {
        args[0].absent = true;
      }
    }
  } else {
    warn_traditional_call(reader, node, macro);
  }
  if (ok && macro->param_count != 0) {
    ok = replace_arguments(reader, node, location, macro, args, out);
  }
  free_args(reader, args);
  if (!ok) {
    return 0;
  }
  return macro->param_count == 0 ? -1 : 1;
}

} // namespace

int prep_start_expansion(prep_instance *reader, prep_ident *node,
                         const prep_lexeme *name, loc_id location) {
  reader->files.guard_valid = 0;
  reader->input.expect_angle_header = 0;
  reader->expander.expansion_starting = 1;
  prep_hooks &hooks = reader->host_hooks;
  if (prep_node_has(node, PREP_NF_BUILTIN) &&
      !prep_node_has(node, PREP_NF_MACRO_USED)) {
    prep_node_add(node, PREP_NF_MACRO_USED);
    if (!(hooks.lazy_builtin && hooks.lazy_builtin(reader, node)) &&
        hooks.on_used_define) {
      hooks.on_used_define(reader, reader->directives.directive_loc, node);
    }
  }
  if (prep_node_has(node, PREP_NF_BUILTIN)) {
    int result = expand_builtin(reader, node, name, location);
    reader->expander.expansion_starting = 0;
    return result;
  }
  auto *macro = static_cast<prep_macro_def *>(node->node_value.macro);
  if (!macro) {
    reader->expander.expansion_starting = 0;
    return 0;
  }
  replacement out(reader);
  bool object_like = true;
  prep_pragma_tokens pragmas{};
  if (macro->function_like) {
    int invoked = invoke(reader, node, location, macro, out, &pragmas);
    if (invoked == 0) {
      prep_release_pragma_tokens(&pragmas);
      reader->expander.expansion_starting = 0;
      return 0;
    }
    object_like = invoked < 0;
  }
  prep_node_add(node, PREP_NF_DISABLED);
  if (!prep_node_has(node, PREP_NF_MACRO_USED)) {
    prep_node_add(node, PREP_NF_MACRO_USED);
    if (hooks.on_used_define) {
      hooks.on_used_define(reader, reader->directives.directive_loc, node);
    }
  }
  if (hooks.on_macro_used) {
    hooks.on_macro_used(reader, location, node);
  }
  macro->used = 1;
  if (object_like) {
    const std::uint32_t count = prep_first_paste_index(macro);
    const prep_lexeme *body = macro->body.tokens;
    bool pastes = false;
    for (std::uint32_t i = 0; i < count && !pastes; ++i) {
      pastes = (body[i].flags & TF_PASTE_LEFT) != 0;
    }
    if (reader->settings.virtual_loc_level == 0 && !pastes) {
      // Replayed straight from the definition.
      prep_push_token_frame(reader, node, body, count);
      prep_expanded_token_count += count;
      if (count == 0) {
        push_one(reader, &reader->expander.padding_token);
        reader->expander.top_frame->macro = node;
      }
    } else {
      out.tokens.reserve(reader, count);
      out.open_map(node, location, count);
      for (std::uint32_t i = 0; i < count; ++i) {
        out.add(&body[i], body[i].location, body[i].location, i);
      }
      push_expansion(reader, node, out);
    }
  } else {
    push_expansion(reader, node, out);
  }
  // Deferred pragmas met among the arguments come out first.
  const bool pragmas_pushed =
      prep_push_argument_pragmas(reader, &pragmas, name);
  prep_release_pragma_tokens(&pragmas);
  reader->expander.expansion_starting = 0;
  return pragmas_pushed ? 2 : 1;
}

namespace {

const prep_lexeme *next_token_core(prep_instance *reader, loc_id *location) {
  const std::uint8_t saved_starting = reader->expander.expansion_starting;
  const prep_lexeme *result;
  loc_id where = 0;
  for (;;) {
    const prep_lexeme *token = take_token(reader, &where);
    if (!token) {
      if (reader->input.lexing_directive) {
        continue;
      }
      result = &reader->expander.padding_token;
      where = 0;
      break;
    }
    if (reader->input.lexing_directive && token->kind == TK_COMMENT) {
      continue;
    }
    if (token->kind != TK_NAME || (token->flags & TF_NO_EXPAND) ||
        prep_node_type(token->value.node) != PREP_NODE_MACRO) {
      result = token;
      break;
    }
    prep_ident *node = token->value.node;
    if (prep_node_has(node, PREP_NF_DISABLED)) {
      // A macro's own name inside its expansion is never expanded, then or
      // later.
      prep_lexeme *painted = copy_token(reader, token);
      painted->flags |= TF_NO_EXPAND;
      result = painted;
      break;
    }
    if (!reader->expander.expansion_starting &&
        !frame_has_macro(reader->expander.top_frame)) {
      reader->expander.expansion_loc = where;
    }
    if (reader->expander.expansion_off) {
      result = token;
      break;
    }
    if (prep_node_has(node, PREP_NF_CONDITIONAL)) {
      if (!reader->host_hooks.expansion_filter) {
        result = token;
        break;
      }
      const prep_lexeme *after = prep_peek_token(reader, 0);
      const bool spaced =
          after->kind == TK_PADDING || (after->flags & TF_SPACE_BEFORE);
      prep_lexeme *chosen = reader->host_hooks.expansion_filter(reader, token);
      if (!chosen) {
        if (spaced) {
          after = prep_peek_token(reader, 0);
          if (after->kind != TK_PADDING && !(after->flags & TF_SPACE_BEFORE)) {
            push_one(reader, make_padding(reader, after));
          }
        }
        result = token;
        break;
      }
      node = chosen->value.node;
    }
    // The name's slot may be reused once the lexer reads on.
    const prep_lexeme *name = copy_token(reader, token);
    int started = prep_start_expansion(reader, node, name, where);
    if (started == 0) {
      result = token;
      break;
    }
    if (reader->input.lexing_directive || started == 2) {
      continue;
    }
    result = make_padding(reader, name);
    where = 0;
    break;
  }
  reader->expander.expansion_starting = saved_starting;
  if (location) {
    if (where == 0) {
      where = result->location;
    } else if (reader->settings.virtual_loc_level == 0 &&
               frame_has_macro(reader->expander.top_frame)) {
      where = reader->expander.expansion_loc;
    }
    if (reader->settings.traditional_mode && reader->input.lexing_directive) {
      where = reader->directives.directive_loc;
    }
    *location = where;
  }
  return result;
}

} // namespace

const prep_lexeme *prep_next_real_token(prep_instance *reader) {
  const prep_lexeme *token;
  do {
    token = prep_next_token(reader);
  } while (token->kind == TK_PADDING);
  return token;
}

const prep_lexeme *prep_next_token(prep_instance *reader) {
  return next_token_core(reader, nullptr);
}

bool prep_check_argument_count(prep_instance *reader,
                               const prep_macro_def *macro,
                               const prep_ident *node, std::uint32_t count) {
  return check_argument_count(reader, macro, node, count,
                              prep_diagnostic_location(reader));
}

const prep_lexeme *prep_next_token_located(prep_instance *reader,
                                           loc_id *location) {
  return next_token_core(reader, location);
}

unsigned char *prep_escape_quotes(unsigned char *dest,
                                  const unsigned char *text,
                                  std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    if (text[i] == '\\' || text[i] == '"') {
      *dest++ = '\\';
    }
    *dest++ = text[i];
  }
  return dest;
}

const unsigned char *prep_builtin_expansion(prep_instance *reader,
                                            prep_ident *node, loc_id) {
  const auto kind = static_cast<unsigned>(node->node_value.builtin);
  locmap_table *table = reader->locmaps;
  switch (kind) {
  case BUILTIN_LINE: {
    // The line of the last token the lexer read: an invocation spanning
    // lines gives the line of its closing parenthesis.
    loc_id last = reader->expander.last_lexed_location;
    if (reader->settings.traditional_mode) {
      last = table ? table->highest_line : 0;
    }
    return text_copy(
        reader, std::to_string(table ? locmap_source_line(table, last) : 0));
  }
  case BUILTIN_FILE:
  case BUILTIN_BASE_FILE: {
    const char *file = nullptr;
    if (kind == BUILTIN_FILE) {
      file = table ? locmap_source_file(table, table->highest_line) : nullptr;
    } else if (reader->files.primary_file) {
      file = prep_file_name(reader->files.primary_file);
    } else if (table && table->ordinary.used) {
      file = table->ordinary.maps[0].ordinary.file;
    }
    if (!file) {
      file = "";
    }
    // Newlines and carriage returns in a name would end the literal.
    std::string text = "\"";
    for (const char *p = file; *p; ++p) {
      if (*p == '\\' || *p == '"') {
        text += '\\';
        text += *p;
      } else if (*p == '\n') {
        text += "\\n";
      } else if (*p == '\r') {
        text += "\\r";
      } else {
        text += *p;
      }
    }
    text += '"';
    return text_copy(reader, text);
  }
  case BUILTIN_INCLUDE_LEVEL: {
    std::uint32_t depth = table ? table->depth : 0;
    return text_copy(reader, std::to_string(depth ? depth - 1 : 0));
  }
  case BUILTIN_DATE:
  case BUILTIN_TIME:
    settle_date_and_time(reader);
    return kind == BUILTIN_DATE ? reader->expander.date_text
                                : reader->expander.time_text;
  case BUILTIN_TIMESTAMP:
    return timestamp_text(reader);
  case BUILTIN_STDC:
    return text_copy(
        reader,
        reader->input.buffer && reader->input.buffer->system_level ? "0" : "1");
  case BUILTIN_COUNTER:
    return text_copy(reader, std::to_string(reader->expander.counter_value++));
  case BUILTIN_PRAGMA:
    return nullptr; // the pragma code interprets _Pragma
  default:
    prep_report(reader, PREP_DL_ICE, "invalid built-in macro \"%s\"",
                reinterpret_cast<const char *>(node->text));
    return text_copy(reader, "1");
  }
}

void prep_scan_silently(prep_instance *reader) {
  if (reader->input.buffer) {
    reader->input.buffer->flags |= PREP_BUF_STOP_AT_END;
  }
  reader->directives.output_discarded++;
  reader->expander.expansion_off++;
  if (reader->settings.traditional_mode) {
    while (prep_trad_next_line(reader)) {
    }
  } else {
    while (prep_next_token(reader)->kind != TK_EOF) {
    }
  }
  reader->expander.expansion_off--;
  reader->directives.output_discarded--;
}

void prep_backup_tokens(prep_instance *reader, std::uint32_t count) {
  prep_expansion_frame *frame = reader->expander.top_frame;
  if (frame == &reader->expander.bottom_frame) {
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
    if (frame->kind == PREP_FRAME_LOCATED && frame->locations) {
      frame->locations--;
    }
  }
}

prep_expansion_frame *prep_next_frame(prep_instance *reader) {
  prep_expansion_frame *top = reader->expander.top_frame;
  prep_expansion_frame *frame = top->next;
  if (!frame) {
    frame = static_cast<prep_expansion_frame *>(
        calloc_or_exit(1, sizeof(prep_expansion_frame)));
    frame->prev = top;
    top->next = frame;
  }
  reader->expander.top_frame = frame;
  return frame;
}

void prep_push_token_frame(prep_instance *reader, prep_ident *macro,
                           const prep_lexeme *first, std::uint32_t count) {
  prep_ident *current = reader->expander.top_frame->macro;
  prep_expansion_frame *frame = prep_next_frame(reader);
  frame->macro = macro ? macro : current;
  frame->owned = nullptr;
  frame->owned_size = 0;
  frame->locations = nullptr;
  frame->owned_locations = nullptr;
  frame->owned_locations_size = 0;
  frame->owned_text = nullptr;
  frame->macro_was_disabled = 0;
  frame->kind = PREP_FRAME_TOKENS;
  frame->first.token = first;
  frame->last.token = first + count;
}

void prep_push_located_frame(prep_instance *reader, prep_ident *macro,
                             const prep_lexeme **first, const loc_id *locations,
                             std::uint32_t count, std::size_t owned_size,
                             std::size_t owned_locations_size) {
  prep_ident *current = reader->expander.top_frame->macro;
  prep_expansion_frame *frame = prep_next_frame(reader);
  frame->macro = macro ? macro : current;
  frame->kind = PREP_FRAME_LOCATED;
  frame->first.pointer = first;
  frame->last.pointer = first + count;
  frame->owned = owned_size ? first : nullptr;
  frame->owned_size = owned_size;
  frame->owned_text = nullptr;
  frame->macro_was_disabled = 0;
  frame->locations = locations;
  frame->owned_locations =
      owned_locations_size ? const_cast<loc_id *>(locations) : nullptr;
  frame->owned_locations_size = owned_locations_size;
}

bool prep_in_system_macro(prep_instance *reader) {
  prep_ident *node = reader->expander.top_frame->macro;
  if (!node || prep_node_type(node) != PREP_NODE_MACRO ||
      prep_node_has(node, PREP_NF_BUILTIN) || !node->node_value.macro) {
    return false;
  }
  return static_cast<const prep_macro_def *>(node->node_value.macro)
             ->system_header != 0;
}

void prep_pop_frame(prep_instance *reader) {
  prep_expansion_frame *frame = reader->expander.top_frame;
  if (frame == &reader->expander.bottom_frame) {
    std::abort();
  }
  // One expansion may span several frames of its macro; a traditional-mode
  // frame that re-entered its macro leaves it disabled for the frames below.
  if (frame->macro && !frame->macro_was_disabled &&
      frame->prev->macro != frame->macro) {
    prep_node_clear(frame->macro, PREP_NF_DISABLED);
  }
  give_block(reader, frame->owned, frame->owned_size);
  frame->owned = nullptr;
  frame->owned_size = 0;
  give_block(reader, frame->owned_locations, frame->owned_locations_size);
  frame->owned_locations = nullptr;
  frame->owned_locations_size = 0;
  frame->locations = nullptr;
  std::free(frame->owned_text);
  frame->owned_text = nullptr;
  reader->expander.top_frame = frame->prev;
}

void prep_pop_all_frames(prep_instance *reader) {
  while (reader->expander.top_frame != &reader->expander.bottom_frame) {
    prep_pop_frame(reader);
  }
}

void prep_free_frames(prep_instance *reader) {
  prep_expansion_frame *frame = reader->expander.bottom_frame.next;
  while (frame) {
    prep_expansion_frame *next = frame->next;
    std::free(frame->owned);
    std::free(frame->owned_locations);
    std::free(frame->owned_text);
    std::free(frame);
    frame = next;
  }
  reader->expander.bottom_frame.next = nullptr;
}

void prep_free_spare_blocks(prep_instance *reader) {
  prep_expander_part &x = reader->expander;
  for (std::uint32_t i = 0; x.spare_blocks && i < PREP_SPARE_BLOCKS; ++i) {
    std::free(x.spare_blocks[i].base);
  }
  std::free(x.spare_blocks);
  x.spare_blocks = nullptr;
  x.spare_count = 0;
}

int prep_check_unused_macro(prep_instance *reader, prep_ident *node,
                            void *data) {
  return prep_report_unused_macro(reader, node, data);
}

int prep_report_unused_macro(prep_instance *reader, prep_ident *node, void *) {
  if (prep_node_type(node) != PREP_NODE_MACRO ||
      prep_node_has(node, PREP_NF_BUILTIN) || !node->node_value.macro) {
    return 1;
  }
  const auto *macro =
      static_cast<const prep_macro_def *>(node->node_value.macro);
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
