// Traditional mode: logical lines copied with macros replaced as text.
#include "preprocessor/traditional.h"
#include "preprocessor/instance.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/line-map.h"
#include "preprocessor/directives.h"
#include "preprocessor/host-extras.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/macro.h"
#include "preprocessor/reader.h"
#include "preprocessor/report.h"
#include "support/alloc.h"

namespace {

// What the scanner expects next on the line.
enum lex_state : std::uint8_t {
  // Macro names are replaced only in this state and in LS_FUN_OPEN. Names inside an argument list
  // or after "defined" are therefore copied as they stand.
  LS_NONE,
  LS_FUN_OPEN,      // a function-like macro name was seen, "(" expected
  LS_FUN_CLOSE,     // gathering arguments
  LS_DEFINED,       // after "defined" in #if
  LS_DEFINED_CLOSE, // after "defined("
  LS_HASH,          // after "#" in #if
  LS_PREDICATE,     // after "#name" in #if
  LS_ANSWER,        // after "#name("
};

// A NUL counts as white space, but a newline does not: it ends lines and text frames, so callers
// test for it themselves.
bool is_white(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\0';
}
// "$" is left out; the places that accept it test the dollar_idents setting beside this.
bool is_ident_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_ident_char(unsigned char c) {
  return is_ident_start(c) || (c >= '0' && c <= '9');
}

// ---- The output buffer ----

void reserve(prep_instance *reader, std::size_t wanted) {
  // Makes room for WANTED more bytes. The buffer may move, so a position in it has to be kept as
  // an offset across any call that emits.
  prep_trad_output &o = reader->trad.trad_out;
  if (static_cast<std::size_t>(o.end - o.pos) >= wanted) {
    return;
  }
  std::size_t used = static_cast<std::size_t>(o.pos - o.start);
  // Keeps the tripled size below from wrapping around.
  if (wanted > SIZE_MAX / 3 - used - 3) {
    alloc_failed(wanted);
  }
  // Grows by half beyond the need, so repeated single bytes do not reallocate each time: from
  // empty, a request for 3 gives (0 + 3 + 3) * 3 / 2 = 9 bytes.
  std::size_t size = (used + wanted + 3) * 3 / 2;
  auto *base = static_cast<unsigned char *>(realloc_or_exit(o.start, size));
  o.start = base;
  o.pos = base + used;
  o.end = base + size;
}

inline void emit(prep_instance *reader, unsigned char c) {
  prep_trad_output &o = reader->trad.trad_out;
  if (o.pos == o.end) {
    reserve(reader, 1);
  }
  *o.pos++ = c;
}

void emit_text(prep_instance *reader, const unsigned char *text,
               std::size_t length) {
  reserve(reader, length);
  // With length 0 nothing may have been allocated yet, and memcpy must not be given a null
  // pointer.
  if (length) {
    std::memcpy(reader->trad.trad_out.pos, text, length);
  }
  reader->trad.trad_out.pos += length;
}

std::size_t out_offset(const prep_instance *reader) {
  return static_cast<std::size_t>(reader->trad.trad_out.pos -
                                  reader->trad.trad_out.start);
}

// Takes back text already emitted, such as a macro name about to be replaced. OFFSET must not lie
// beyond the current length.
void out_truncate(prep_instance *reader, std::size_t offset) {
  reader->trad.trad_out.pos = reader->trad.trad_out.start + offset;
}

// Adapter for prep_text_sink: DATA is the reader whose output receives the text.
void sink_to_output(void *data, const unsigned char *text, std::size_t length) {
  emit_text(static_cast<prep_instance *>(data), text, length);
}

// A growable byte array (replacement texts, definition blocks).
struct byte_buffer {
  // There is no destructor: the bytes must be handed on with release() or freed with clear().
  unsigned char *data = nullptr;
  std::size_t used = 0;
  std::size_t capacity = 0;

  void room(std::size_t wanted) {
    if (capacity - used >= wanted) {
      return;
    }
    if (wanted > SIZE_MAX / 2 - used) {
      alloc_failed(wanted);
    }
    // Doubling keeps the cost of many small put() calls low; the check before it keeps the product
    // from wrapping.
    std::size_t size = (used + wanted) * 2;
    data = static_cast<unsigned char *>(realloc_or_exit(data, size));
    capacity = size;
  }
  void put(unsigned char c) {
    room(1);
    data[used++] = c;
  }
  void put(const unsigned char *text, std::size_t length) {
    room(length);
    if (length) {
      std::memcpy(data + used, text, length);
    }
    used += length;
  }
  // The caller owns the returned memory and frees it with free(). The buffer is left empty, so a
  // later clear() has nothing to free.
  unsigned char *release() {
    unsigned char *d = data;
    *this = byte_buffer();
    return d;
  }
  void clear() { std::free(release()); }
};

constexpr std::size_t BLOCK_HEADER = sizeof(prep_trad_block);

// Rounds header and text up to a multiple of 8: 13 bytes in all take 16. The writer and
// block_walker must use the same rounding, or the walk loses its place.
std::size_t block_size(std::uint32_t length) {
  return (BLOCK_HEADER + length + 7) & ~std::size_t{7};
}

// Walks the blocks of a traditional replacement with parameters.
struct block_walker {
  const unsigned char *p;
  const unsigned char *end;
  prep_trad_block header{};
  const unsigned char *text = nullptr;

  // For a macro stored in blocks, token_count is the size of all blocks in bytes, not a number of
  // tokens.
  explicit block_walker(const prep_macro_def *m)
      : p(m->body.text), end(m->body.text + m->token_count) {}
  bool next() {
    if (end - p < static_cast<std::ptrdiff_t>(BLOCK_HEADER)) {
      return false;
    }
    // Copies the header out of the byte array; text keeps pointing into the macro's storage and is
    // not terminated, so header.length bounds it.
    std::memcpy(&header, p, BLOCK_HEADER);
    text = p + BLOCK_HEADER;
    p += block_size(header.length);
    return true;
  }
};

// Only for macros with a stored definition: callers rule out PREP_NF_BUILTIN first, as the same
// node field serves other uses.
const prep_macro_def *definition_of(const prep_ident *node) {
  return static_cast<const prep_macro_def *>(node->node_value.macro);
}

// Decides how body.text is to be read. A function-like macro without parameters is stored as plain
// text, like an object-like one.
bool has_blocks(const prep_macro_def *m) {
  return m->function_like && m->param_count != 0;
}

// The #define being parsed: its parameters and blocks.
struct definition {
  prep_macro_def *macro;
  bool keep; // false after a parameter-list error: nothing is stored
  // Collects blocks until the last one is known, and is then copied into definition storage in one
  // piece.
  byte_buffer blocks;
};

// Saves the output text as the replacement of a macro without parameters,
// or as the next block ending at parameter PARAM_NO (the last when 0).
void save_replacement(prep_instance *reader, definition *def,
                      std::uint32_t param_no) {
  prep_macro_def *m = def->macro;
  const unsigned char *text = reader->trad.trad_out.start;
  std::size_t length = out_offset(reader);
  // Also reached after a parameter-list error, since function_like is not set then; the text is
  // dropped and the output emptied for the rest of the body.
  if (!has_blocks(m)) {
    if (def->keep) {
      if (length > UINT32_MAX - 1) {
        std::abort();
      }
      auto *copy = static_cast<unsigned char *>(
          prep_definition_storage(reader, length + 1));
      std::memcpy(copy, text, length);
      // The newline is not counted in token_count. Frames are pushed with token_count + 1 bytes,
      // because the scanner needs it as the end mark of the frame.
      copy[length] = '\n';
      m->body.text = copy;
      m->token_count = static_cast<std::uint32_t>(length);
      m->traditional = 1;
    }
    out_truncate(reader, 0);
    return;
  }
  if (length > UINT32_MAX - 16) {
    std::abort();
  }
  // For "#define f(x) a x b" the blocks are "a " with parameter 1 and " b" with 0. A body that
  // starts with a parameter gets an empty first block.
  prep_trad_block header{static_cast<std::uint32_t>(length), param_no};
  std::size_t size = block_size(header.length);
  def->blocks.room(size);
  unsigned char *at = def->blocks.data + def->blocks.used;
  // Clears the padding after the text too, so that no undefined bytes are copied into the
  // definition.
  std::memset(at, 0, size);
  std::memcpy(at, &header, BLOCK_HEADER);
  std::memcpy(at + BLOCK_HEADER, text, length);
  def->blocks.used += size;
  out_truncate(reader, 0);
  // Only the closing block stores the macro; the earlier ones just add to def->blocks.
  if (param_no == 0 && def->keep) {
    if (def->blocks.used > UINT32_MAX) {
      std::abort();
    }
    auto *copy = static_cast<unsigned char *>(
        prep_definition_storage(reader, def->blocks.used));
    std::memcpy(copy, def->blocks.data, def->blocks.used);
    m->body.text = copy;
    m->token_count = static_cast<std::uint32_t>(def->blocks.used);
    m->traditional = 1;
  }
}

// Another output buffer for a scan that must not disturb the current one
// (a definition or directive run while an overlay is read from it).
struct output_swap {
  // While an overlay is active the input buffer points into trad_out, so a scan writing there
  // would overwrite text still to be read. The constructor puts an empty buffer in its place, and
  // the destructor frees that one and restores the first.
  prep_instance *reader;
  prep_trad_output saved;
  bool active;

  explicit output_swap(prep_instance *r)
      : reader(r), saved(r->trad.trad_out),
        active(r->input.buffer_beneath != nullptr) {
    if (active) {
      reader->trad.trad_out = prep_trad_output{};
    }
  }
  ~output_swap() {
    if (active) {
      std::free(reader->trad.trad_out.start);
      reader->trad.trad_out = saved;
    }
  }
  // A copy would free the temporary buffer a second time.
  output_swap(const output_swap &) = delete;
  output_swap &operator=(const output_swap &) = delete;
};

// The invocation of a function-like macro being gathered.
struct trad_call {
  prep_ident *node = nullptr;
  const prep_macro_def *macro = nullptr;
  // Where the name starts in the output. A successful call truncates to it, which removes name,
  // parentheses and arguments at once.
  std::size_t name_offset = 0;
  // Kept for the error at the end of input, which may come many lines after the name.
  loc_id name_loc = 0;
  std::size_t arg_count = 0;
  // offsets[0]: where the first argument starts; offsets[i]: one past the
  // separator that ends argument i.
  std::vector<std::size_t> offsets;
};

// Scans one logical line from a stack of sources: the input buffer at the bottom and text frames
// of replacements above it. The cursor is kept in cur_, so save() must come before a call that
// reads or changes the reader's position, and load() after it. A scanner serves one run, which
// makes the budgets count per line.
class line_scanner {
public:
  // With a null DEF the text is ordinary; otherwise it is a macro body, and each parameter name
  // cuts off a block for DEF.
  line_scanner(prep_instance *reader, definition *def)
      : reader_(reader), def_(def) {}
  bool run();
  // Copies white space (and comments when asked) from the cursor.
  void skip_white(bool skip_comments);
  void load();
  void save();
  const unsigned char *cursor() const { return cur_; }
  void set_cursor(const unsigned char *at) { cur_ = at; }

private:
  bool in_bottom() const {
    return reader_->expander.top_frame == &reader_->expander.bottom_frame;
  }
  // Notes belong to the file's own text, so frames and overlays are passed over.
  void apply_notes() {
    if (in_bottom() && !reader_->input.buffer_beneath &&
        cur_ >= buffer_->line_notes[buffer_->note_index].position) {
      save();
      prep_apply_line_notes(reader_, false);
    }
  }
  void pop_frame();
  void end_physical_line();
  void skip_line_rest();
  void copy_comment(bool in_define);
  bool recursive(prep_ident *node);
  void push_replacement(prep_ident *node);
  bool within_budget(const prep_ident *node, std::size_t length);
  std::size_t invocation_size() const;
  void push_invocation();
  bool known_directive_at(const unsigned char *p) const;
  bool run_directive();

  prep_instance *reader_;
  definition *def_;
  prep_input_buffer *buffer_ = nullptr;
  const unsigned char *cur_ = nullptr;
  // In a text frame this is one past the final newline; in the bottom frame, the end of the
  // buffer's text.
  const unsigned char *limit_ = nullptr;
  trad_call call_;
  std::uint32_t reentries_ = 0;
  std::size_t pushed_ = 0; // replacement bytes pushed on this line
  bool over_budget_reported_ = false;
  bool reentry_budget_reported_ = false;
};

void line_scanner::load() {
  if (in_bottom()) {
    buffer_ = reader_->input.buffer;
    cur_ = buffer_->pos;
    limit_ = buffer_->text_end;
  } else {
    cur_ = reader_->expander.top_frame->first.text;
    limit_ = reader_->expander.top_frame->last.text;
  }
}

void line_scanner::save() {
  if (in_bottom()) {
    buffer_->pos = const_cast<unsigned char *>(cur_);
  } else {
    reader_->expander.top_frame->first.text = cur_;
  }
}

// Frames without a macro are not counted as expansions. Loading resumes the frame below at the
// position saved when this one was pushed.
void line_scanner::pop_frame() {
  if (reader_->expander.top_frame->macro) {
    ++prep_expansion_count;
  }
  prep_pop_frame(reader_);
  load();
}

// The cursor is at the "\n" that ends the bottom frame's line: the notes
// of the line are delivered, and the line is used up.
void line_scanner::end_physical_line() {
  // The notes are applied with the position still at the newline, and only then does the cursor
  // step over it.
  save();
  // In an overlay the pending notes are those of the file's text beneath, not of the text being
  // read.
  if (!reader_->input.buffer_beneath) {
    prep_apply_line_notes(reader_, false);
  }
  ++cur_;
  save();
  buffer_->line_exhausted = 1;
  if (buffer_->pos < buffer_->text_end) {
    prep_next_physical_line(reader_, 0);
  }
}

// Passes over the rest of the bottom frame's line without output.
void line_scanner::skip_line_rest() {
  // The directive moved the buffer's position, so the scanner's own cursor is out of date.
  load();
  while (*cur_ != '\n') {
    ++cur_;
  }
  end_physical_line();
}

// The cursor is at the "*" of a comment whose "/" has been copied.
void line_scanner::copy_comment(bool in_define) {
  const prep_settings &s = reader_->settings;
  // Where the copied "/" stands, so that it can be taken back if the comment is dropped.
  const std::size_t slash = out_offset(reader_) - 1;
  bool copy;
  if (reader_->input.lexing_directive) {
    // Within a directive, only comments in a macro body can be kept.
    copy = in_define && !s.drop_macro_comments;
  } else {
    copy = !s.drop_comments;
  }
  bool unterminated = false;
  if (in_bottom()) {
    save();
    // Taken before the comment is skipped, as it may span lines and the error should name the one
    // where it starts.
    loc_id began = prep_highest_line(reader_);
    prep_text_sink sink{sink_to_output, reader_};
    unterminated = prep_skip_block_comment(reader_, copy ? &sink : nullptr);
    if (unterminated) {
      prep_report_at(reader_, PREP_DL_ERROR, began, 0, "unterminated comment");
    }
    load();
  } else {
    // Text of a definition or an argument: its comments were complete.
    const unsigned char *stop = limit_ - 1; // the frame's final newline
    const unsigned char *q = cur_ + 1;
    while (q + 1 < stop && !(q[0] == '*' && q[1] == '/')) {
      ++q;
    }
    const unsigned char *end = q + 2;
    // Stops before the final newline, which has to remain to end the frame.
    if (q + 1 >= stop) {
      unterminated = true;
      end = stop;
    }
    if (copy) {
      emit_text(reader_, cur_, static_cast<std::size_t>(end - cur_));
    }
    cur_ = end;
  }
  if (copy) {
    // Closes the copied comment, as otherwise it would swallow the output that follows.
    if (unterminated) {
      emit(reader_, '*');
      emit(reader_, '/');
    }
  } else if (reader_->input.lexing_directive && !in_define) {
    // In a directive the comment becomes a space and still separates what stands on either side.
    out_truncate(reader_, slash);
    emit(reader_, ' ');
  } else {
    out_truncate(reader_, slash);
  }
}

void line_scanner::skip_white(bool skip_comments) {
  for (;;) {
    unsigned char c = *cur_;
    if (is_white(c)) {
      emit(reader_, c);
      ++cur_;
    } else if (skip_comments && c == '/' && cur_[1] == '*') {
      // copy_comment expects the "/" in the output and the cursor at the "*".
      emit(reader_, '/');
      ++cur_;
      copy_comment(false);
    } else {
      return;
    }
  }
}

// Whether NODE, met again while being expanded, recurses: an object-like
// macro always does; a function-like one when one of its frames lies
// deeper than the depth limit (or the line's re-entry budget is spent).
bool line_scanner::recursive(prep_ident *node) {
  // The flag is set by prep_push_text_frame, so it is present while the macro's text is being
  // read.
  if (!prep_node_has(node, PREP_NF_DISABLED)) {
    return false;
  }
  bool recursing = true;
  if (!prep_node_has(node, PREP_NF_BUILTIN) &&
      definition_of(node)->function_like) {
    // Arguments are not expanded while gathered, so in f(f(1)) the inner f is met inside the frame
    // of the outer one. That is nesting, not recursion.
    recursing = false;
    std::uint32_t depth = 0;
    // Depth counts from the top frame as 1, so any frame of the macro below the limit decides, not
    // just its nearest one.
    for (const prep_expansion_frame *f = reader_->expander.top_frame; f;
         f = f->prev) {
      ++depth;
      if (f->macro == node && depth > PREP_TRAD_RECURSION_DEPTH) {
        recursing = true;
        break;
      }
    }
    if (!recursing && reentries_++ >= PREP_TRAD_REENTRY_BUDGET) {
      // Reported once: past the budget every re-entry on the line is
      // refused.
      if (reentry_budget_reported_) {
        return true;
      }
      reentry_budget_reported_ = true;
      recursing = true;
    }
  }
  if (recursing) {
    prep_report(reader_, PREP_DL_ERROR,
                "detected recursion whilst expanding macro \"%s\"",
                reinterpret_cast<const char *>(node->text));
  }
  return recursing;
}

// Pushes the text of object-like or builtin NODE, whose name has been
// taken out of the output.
void line_scanner::push_replacement(prep_ident *node) {
  // Lets the frame below resume just after the name.
  save();
  if (prep_node_has(node, PREP_NF_BUILTIN)) {
    const unsigned char *text =
        prep_builtin_expansion(reader_, node, prep_highest_line(reader_));
    std::size_t length =
        text ? std::strlen(reinterpret_cast<const char *>(text)) : 0;
    // The copy adds the closing newline a frame needs. It is passed as owned text, so it belongs
    // to the frame.
    auto *copy = static_cast<unsigned char *>(malloc_or_exit(length + 1));
    if (length) {
      std::memcpy(copy, text, length);
    }
    copy[length] = '\n';
    prep_push_text_frame(reader_, node, copy, length + 1, copy);
  } else {
    auto *m = static_cast<prep_macro_def *>(node->node_value.macro);
    m->used = 1;
    // This text stays with the definition, so no owner is given; the extra byte is the stored
    // newline.
    prep_push_text_frame(reader_, node, m->body.text,
                         std::size_t{m->token_count} + 1, nullptr);
  }
  load();
}

// Whether pushing LENGTH more bytes of replacement for NODE stays within
// the line's limit; the first refusal is reported.
bool line_scanner::within_budget(const prep_ident *node, std::size_t length) {
  // Every push costs 64 bytes on top of its length, so a long chain of empty replacements also
  // uses up the limit.
  const std::size_t cost = length > PREP_TRAD_LINE_EXPANSION_LIMIT
                               ? PREP_TRAD_LINE_EXPANSION_LIMIT
                               : length + 64;
  // Only costs that fit are added, so pushed_ never exceeds the limit and the subtraction cannot
  // wrap.
  if (cost <= PREP_TRAD_LINE_EXPANSION_LIMIT - pushed_) {
    pushed_ += cost;
    return true;
  }
  if (!over_budget_reported_) {
    over_budget_reported_ = true;
    prep_report(reader_, PREP_DL_ERROR,
                "expanding macro \"%s\" would make the line longer than %zu "
                "bytes",
                reinterpret_cast<const char *>(node->text),
                PREP_TRAD_LINE_EXPANSION_LIMIT);
  }
  return false;
}

// An upper bound of the replacement text of the gathered invocation: its
// blocks, and every argument use with each character possibly escaped.
std::size_t line_scanner::invocation_size() const {
  const prep_macro_def *m = call_.macro;
  if (!has_blocks(m)) {
    return std::size_t{m->token_count} + 1;
  }
  // Starts at 1 for the closing newline.
  std::size_t size = 1;
  block_walker walk(m);
  while (walk.next()) {
    size += walk.header.length;
    std::uint32_t p = walk.header.param_no;
    if (p != 0 && p <= m->param_count) {
      // Each character may gain one backslash: an argument of 3 characters counts as 6.
      size += 2 * (call_.offsets[p] - 1 - call_.offsets[p - 1]);
    }
    if (size > PREP_TRAD_LINE_EXPANSION_LIMIT) {
      return size;
    }
  }
  return size;
}

// The invocation has passed its count check: its replacement, arguments
// substituted, replaces it.
void line_scanner::push_invocation() {
  const prep_macro_def *m = call_.macro;
  // The arguments are read directly from the output buffer, so nothing may be emitted until they
  // have been copied.
  const unsigned char *out = reader_->trad.trad_out.start;
  save();
  if (!has_blocks(m)) {
    out_truncate(reader_, call_.name_offset);
    prep_push_text_frame(reader_, call_.node, m->body.text,
                         std::size_t{m->token_count} + 1, nullptr);
    load();
    return;
  }
  byte_buffer text;
  // Tracks whether the replacement is inside a string, across blocks. With "#define s(x) "x"" the
  // first block is a lone quote, so the argument falls inside it.
  bool context_quote = false;
  block_walker walk(m);
  while (walk.next()) {
    for (std::uint32_t i = 0; i < walk.header.length; ++i) {
      unsigned char c = walk.text[i];
      text.put(c);
      if (c == '"') {
        context_quote = !context_quote;
      }
    }
    std::uint32_t p = walk.header.param_no;
    // The last block has no parameter after it.
    if (p == 0 || p > m->param_count) {
      continue;
    }
    const unsigned char *arg = out + call_.offsets[p - 1];
    // The -1 leaves out the comma or parenthesis that ended the argument.
    std::size_t length = call_.offsets[p] - 1 - call_.offsets[p - 1];
    bool arg_quote = false;
    text.room(length * 2);
    for (std::size_t i = 0; i < length; ++i) {
      unsigned char c = arg[i];
      // In the call s("a") of the macro above, each quote of the argument gets a backslash, giving
      // "\"a\"" as the result.
      if (context_quote && c == '"') {
        // Inside a quoted context the argument's quotes are escaped; one
        // not escaped in the argument opens or closes a string there, also
        // as its first character.
        text.put('\\');
        if (i == 0 || arg[i - 1] != '\\') {
          arg_quote = !arg_quote;
        }
      } else if (context_quote && arg_quote && c == '\\') {
        // Within a string of the argument a backslash is doubled, so "\n" keeps its two characters
        // when placed inside another string.
        text.put('\\');
      }
      text.put(c);
    }
  }
  text.put('\n');
  // Only now may the call leave the output, since the arguments were read from there.
  out_truncate(reader_, call_.name_offset);
  std::size_t length = text.used;
  unsigned char *owned = text.release();
  prep_push_text_frame(reader_, call_.node, owned, length, owned);
  load();
}

bool line_scanner::known_directive_at(const unsigned char *p) const {
  const bool dollar = reader_->settings.dollar_idents != 0;
  if (!is_ident_start(*p) && !(dollar && *p == '$')) {
    return false;
  }
  const unsigned char *end = p;
  while (is_ident_char(*end) || (dollar && *end == '$')) {
    ++end;
  }
  prep_ident *node = prep_pool_find(reader_->pool, p,
                                    static_cast<std::size_t>(end - p), false);
  // An unknown name gives null and is no directive; the node found by a lookup may also be an
  // ordinary identifier, hence the test of the low bit.
  return node && (node->directive_index & 1);
}

// The cursor is past a "#" that starts the input line.  Runs the
// directive; false when the "#" is to stay as text (assembler).
bool line_scanner::run_directive() {
  skip_white(true);
  if (*cur_ == '\n') {
    // The null directive.
    end_physical_line();
    return true;
  }
  // In assembler a "#" may begin something other than a directive, so one followed by an unknown
  // word is left as text.
  if (reader_->settings.language == PREP_LANG_ASM &&
      !known_directive_at(cur_)) {
    return false;
  }
  // Remembered because a directive may switch the input to another buffer, and then there is
  // nothing here to skip.
  prep_input_buffer *buffer = buffer_;
  save();
  prep_run_directive_line(reader_, false);
  // A directive whose handler stopped early (a bad macro name, a #define in
  // a skipped group) leaves the rest of its line unread: it is not text.
  if (reader_->input.buffer == buffer && !buffer->line_exhausted &&
      reader_->expander.top_frame == &reader_->expander.bottom_frame) {
    skip_line_rest();
  }
  return true;
}

// Copies each character to the output first and lets the switch take it back when it proves part
// of a macro use. A replacement is pushed as a frame and scanned in its turn, so its own macros
// are found on the way. Cases that "continue" keep the state; those that "break" reach the end of
// the loop, where a pending state is given up. Returns false when the line was a directive and
// left no text.
bool line_scanner::run() {
  prep_instance *const r = reader_;
  r->trad.trad_out.pos = r->trad.trad_out.start;
  r->trad.trad_out.line_loc = prep_highest_line(r);
  // Ensures that the buffer exists even when the line turns out empty.
  reserve(r, 3);
  load();
  // A "#" starts a directive only as the very first character of the line, so the position is
  // kept; a run that begins inside a frame has none.
  const unsigned char *const line_begin = in_bottom() ? cur_ : nullptr;
  // Holds until the first character that is not white space, so only a leading "<" opens a header
  // name.
  bool header_ok = r->input.expect_angle_header != 0;
  // The character that will close the current quotation, which for "<" is ">"; 0 outside quotes.
  unsigned char quote = 0;
  std::size_t depth = 0;
  lex_state state = LS_NONE;
  bool result = true;

  for (;;) {
    if (!in_bottom() && cur_ >= limit_) {
      pop_frame();
      continue;
    }
    apply_notes();
    const unsigned char c = *cur_++;
    emit(r, c);
    switch (c) {
    // White space leaves the state alone, so "f (1)" is still a call of f.
    case ' ':
    case '\t':
    case '\f':
    case '\v':
    case '\0':
      continue;

    case '\n':
      if (!in_bottom()) {
        // The last newline only marks the end of the frame and is removed; others are white space.
        // The state outlives the frame, so a replacement ending in a function-like name can take
        // its "(" from the text after it.
        if (cur_ == limit_) {
          out_truncate(r, out_offset(r) - 1);
          pop_frame();
        }
        continue;
      }
      out_truncate(r, out_offset(r) - 1);
      // end_physical_line expects the cursor at the newline, which was already passed.
      --cur_;
      end_physical_line();
      // A call may run on over following lines; the output gathered so far is kept, and scanning
      // goes on at the new line.
      if ((state == LS_FUN_OPEN || state == LS_FUN_CLOSE) &&
          prep_fresh_line_outside_directive(r)) {
        load();
        // A directive line ends the wait for "(": it runs as usual.
        if (state == LS_FUN_OPEN && *cur_ == '#') {
          state = LS_NONE;
          goto done;
        }
        // The newline stays: a space between arguments, a newline while
        // "(" is awaited (the name may stay alone).
        emit(r, state == LS_FUN_CLOSE ? ' ' : '\n');
        continue;
      }
      goto done;

    case '<':
      if (header_ok && quote == 0) {
        quote = '>';
      }
      break;
    case '>':
      if (quote == '>') {
        quote = 0;
      }
      break;

    case '"':
    case '\'':
      if (quote == c) {
        quote = 0;
      } else if (quote == 0) {
        quote = c;
      }
      break;

    case '\\':
      // The escaped character is copied together with the backslash, so an escaped quote neither
      // opens nor closes a string.
      if (*cur_ == '\\' || *cur_ == '"' || *cur_ == '\'') {
        emit(r, *cur_++);
      }
      break;

    case '/':
      if (quote == 0 && *cur_ == '*') {
        copy_comment(def_ != nullptr);
        continue;
      }
      break;

    case '(':
      if (quote == 0) {
        ++depth;
        if (state == LS_FUN_OPEN) {
          // Checked only at the "(", since a function-like name without one is no invocation and
          // cannot recurse.
          if (recursive(call_.node)) {
            state = LS_NONE;
          } else {
            // The name and "(" stay in the output until the invocation
            // has succeeded, so that a failed one keeps its text.
            state = LS_FUN_CLOSE;
            depth = 1;
            call_.arg_count = 0;
            // One entry more than there are parameters, so both ends of the last argument have a
            // place.
            call_.offsets.assign(std::size_t{call_.macro->param_count} + 1, 0);
            call_.offsets[0] = out_offset(r);
          }
        } else if (state == LS_PREDICATE) {
          state = LS_ANSWER;
        } else if (state == LS_DEFINED) {
          state = LS_DEFINED_CLOSE;
        }
      }
      break;

    case ',':
      // A comma inside nested parentheses belongs to the argument.
      if (quote == 0 && state == LS_FUN_CLOSE && depth == 1) {
        // Surplus arguments are counted for the error message but not stored, as offsets has no
        // room for them.
        if (++call_.arg_count <= call_.macro->param_count) {
          call_.offsets[call_.arg_count] = out_offset(r);
        }
      }
      break;

    case ')':
      if (quote == 0) {
        // An unmatched ")" must not take the depth below 0.
        if (depth) {
          --depth;
        }
        if (state == LS_FUN_CLOSE && depth == 0) {
          const_cast<prep_macro_def *>(call_.macro)->used = 1;
          state = LS_NONE;
          if (++call_.arg_count <= call_.macro->param_count) {
            call_.offsets[call_.arg_count] = out_offset(r);
          }
          // "f()" counts as one empty argument at first. With no parameters and nothing between
          // the parentheses, as with offsets[0] = 2 and the output now at 3, it is none. "f( )"
          // still counts as one.
          if (call_.macro->param_count == 0 && call_.arg_count == 1 &&
              out_offset(r) == call_.offsets[0] + 1) {
            call_.arg_count = 0;
          }
          std::uint32_t count =
              call_.arg_count > UINT32_MAX
                  ? UINT32_MAX
                  : static_cast<std::uint32_t>(call_.arg_count);
          // The count comes first, because invocation_size needs an offset for every parameter. If
          // either test fails, the name and its arguments stay in the output as plain text.
          if (prep_check_argument_count(r, call_.macro, call_.node, count) &&
              within_budget(call_.node, invocation_size())) {
            push_invocation();
            continue;
          }
        } else if (state == LS_ANSWER || state == LS_DEFINED_CLOSE) {
          state = LS_NONE;
        }
      }
      break;

    case '#':
      if (line_begin && cur_ - 1 == line_begin && in_bottom() &&
          !r->input.lexing_directive) {
        // When this is false the "#" is already in the output and is treated as any other
        // character.
        if (run_directive()) {
          result = false;
          state = LS_NONE;
          goto done;
        }
      } else if (r->directives.parsing_if_expr) {
        state = LS_HASH;
        continue;
      }
      break;

    default:
      // Names within quotes are looked up only in a macro body, where a parameter inside a string
      // is replaced too.
      if (is_ident_start(c) && !r->input.in_skipped_group &&
          (quote == 0 || def_ != nullptr)) {
        const std::size_t name_offset = out_offset(r) - 1;
        while (is_ident_char(*cur_)) {
          emit(r, *cur_++);
        }
        // The name is looked up from its copy in the output, where it is whole.
        prep_ident *node =
            prep_pool_find(r->pool, r->trad.trad_out.start + name_offset,
                           out_offset(r) - name_offset, true);
        bool builtin = prep_node_has(node, PREP_NF_BUILTIN);
        if (prep_node_type(node) == PREP_NODE_MACRO &&
            (state == LS_NONE || state == LS_FUN_OPEN) &&
            r->expander.expansion_off == 0 &&
            !prep_node_has(node, PREP_NF_CONDITIONAL) &&
            (builtin ||
             (node->node_value.macro && definition_of(node)->traditional))) {
          r->files.guard_valid = 0;
          if (!builtin && definition_of(node)->function_like) {
            // The name stays in the output until "(" and the arguments are complete. In "f g(1)"
            // the second name replaces the first as the one waiting, and f remains text.
            call_.node = node;
            call_.macro = definition_of(node);
            call_.name_offset = name_offset;
            call_.name_loc = prep_highest_line(r);
            state = LS_FUN_OPEN;
            continue;
          }
          // On recursion or a spent budget the name is kept as ordinary text.
          if (!recursive(node) &&
              within_budget(node,
                            builtin ? 0 : definition_of(node)->token_count)) {
            out_truncate(r, name_offset);
            push_replacement(node);
            state = LS_NONE;
            continue;
          }
        } else if (def_ && prep_node_has(node, PREP_NF_MACRO_PARAM)) {
          // Removes the parameter's name and closes the block before it. While a definition is
          // parsed, the node's value holds the number of the parameter, counted from 1.
          out_truncate(r, name_offset);
          save_replacement(
              r, def_, static_cast<std::uint32_t>(node->node_value.builtin));
          continue;
        } else if (state == LS_HASH) {
          state = LS_PREDICATE;
          continue;
        } else if (r->directives.parsing_if_expr && node == r->node_defined) {
          // This state keeps the name that follows from being replaced, so "defined X" tests X
          // itself.
          state = LS_DEFINED;
          continue;
        }
      }
      break;
    }

    // Any other character that is not white space.
    header_ok = false;
    if (!r->input.lexing_directive) {
      r->files.guard_valid = 0;
    }
    // Something else came where "(" or a name was awaited. The states inside parentheses are not
    // in this list, as they last until the ")".
    if (state == LS_FUN_OPEN || state == LS_HASH || state == LS_PREDICATE ||
        state == LS_DEFINED) {
      state = LS_NONE;
    }
  }

done:
  if (state == LS_FUN_CLOSE) {
    prep_report_at(r, PREP_DL_ERROR, call_.name_loc, 0,
                   "unterminated argument list invoking macro \"%s\"",
                   reinterpret_cast<const char *>(call_.node->text));
  }
  return result;
}

// Canonical text of a replacement for comparing definitions, block by
// block with the parameter after each: runs of white space outside quotes
// become one space (the quote state carries over from block to block).
using canonical_blocks = std::vector<std::pair<std::string, std::uint32_t>>;

// "a   b" and "a b" become equal, but the same texts inside a string stay different.
canonical_blocks canonical_text(const prep_macro_def *m) {
  canonical_blocks blocks;
  unsigned char quote = 0;
  auto add = [&](const unsigned char *text, std::size_t length,
                 std::uint32_t param_no) {
    blocks.emplace_back(std::string(), param_no);
    std::string &out = blocks.back().first;
    for (std::size_t i = 0; i < length; ++i) {
      unsigned char c = text[i];
      if (quote == 0 && (is_white(c) || c == '\n')) {
        if (out.empty() || out.back() != ' ') {
          out += ' ';
        }
        continue;
      }
      out += static_cast<char>(c);
      // An escaped quote or backslash is copied as a pair, so it does not change the quote state.
      if (c == '\\' && i + 1 < length &&
          (text[i + 1] == '\\' || text[i + 1] == '"' || text[i + 1] == '\'')) {
        out += static_cast<char>(text[++i]);
      } else if (c == quote) {
        quote = 0;
      } else if (quote == 0 && (c == '"' || c == '\'')) {
        quote = c;
      }
    }
  };
  if (!has_blocks(m)) {
    add(m->body.text, m->token_count, 0);
    return blocks;
  }
  block_walker walk(m);
  while (walk.next()) {
    add(walk.text, walk.header.length, walk.header.param_no);
  }
  return blocks;
}

} // namespace

// A new scanner for each line starts with fresh budgets for expansion and re-entry.
bool prep_trad_scan_line(prep_instance *reader) {
  line_scanner scanner(reader, nullptr);
  return scanner.run();
}

// Scans until a line yields text: directive lines and lines of a skipped group are used up without
// being returned. False means that the input has ended.
bool prep_trad_next_line(prep_instance *reader) {
  for (;;) {
    if (!reader->input.buffer) {
      return false;
    }
    if (reader->input.buffer->line_exhausted && !prep_fresh_line(reader)) {
      return false;
    }
    // Read before the scan, so the line is judged by the group it began in, even if the scan
    // changes the flag.
    const bool skipping = reader->input.in_skipped_group != 0;
    if (prep_trad_scan_line(reader) && !skipping) {
      return true;
    }
  }
}

// The result points into the output buffer and holds only until the next scan, which writes over
// it.
prep_text_line prep_trad_line(const prep_instance *reader) {
  const prep_trad_output &out = reader->trad.trad_out;
  return {out.start, static_cast<std::size_t>(out.pos - out.start),
          out.line_loc};
}

bool prep_trad_build_definition(prep_instance *reader, prep_macro_def *macro) {
  // Has to come before the reset below, which would otherwise let the scan overwrite the overlay
  // it reads from.
  output_swap swap(reader);
  reader->trad.trad_out.pos = reader->trad.trad_out.start;
  reserve(reader, 3);
  line_scanner scanner(reader, nullptr);
  scanner.load();

  // The parameters recorded, handed to the caller.
  prep_ident **params = nullptr;
  std::size_t capacity = 0;
  bool ok = true;
  // Only a "(" directly after the name starts a parameter list; with a space between, it belongs
  // to the replacement.
  if (*scanner.cursor() == '(') {
    ok = false;
    scanner.set_cursor(scanner.cursor() + 1);
    const bool dollar = reader->settings.dollar_idents != 0;
    for (bool first = true;; first = false) {
      scanner.skip_white(true);
      const unsigned char *p = scanner.cursor();
      // A ")" is accepted here only at once, for an empty list. After a comma a name must follow,
      // so "(a,)" is an error.
      if (first && *p == ')') {
        scanner.set_cursor(p + 1);
        ok = true;
        break;
      }
      if (!is_ident_start(*p) && !(dollar && *p == '$')) {
        break;
      }
      const unsigned char *end = p;
      while (is_ident_char(*end) || (dollar && *end == '$')) {
        ++end;
      }
      prep_ident *node = prep_pool_find(
          reader->pool, p, static_cast<std::size_t>(end - p), true);
      scanner.set_cursor(end);
      if (prep_record_parameter(reader, macro, node)) {
        break;
      }
      if (macro->param_count > capacity) {
        capacity = capacity ? capacity * 2 : 8;
        params = static_cast<prep_ident **>(
            realloc_or_exit(params, capacity * sizeof *params));
      }
      // Relies on prep_record_parameter having counted the new parameter. The array grows from 8
      // by doubling and may move, so macro->params is set again each time.
      params[macro->param_count - 1] = node;
      macro->params = params;
      scanner.skip_white(true);
      unsigned char c = *scanner.cursor();
      if (c == ')' || c == ',') {
        scanner.set_cursor(scanner.cursor() + 1);
      }
      if (c == ')') {
        ok = true;
        break;
      }
      if (c != ',') {
        break;
      }
    }
    if (ok) {
      macro->function_like = 1;
    } else {
      prep_report(reader, PREP_DL_ERROR,
                  "syntax error in macro parameter list");
    }
  }
  macro->params = params;

  // Comments that are to be kept are not skipped here: they form the start of the body.
  scanner.skip_white(reader->settings.drop_macro_comments != 0);
  // Passes the position on to the second scanner, which loads it in run().
  scanner.save();
  reader->trad.trad_out.pos = reader->trad.trad_out.start;

  // After an error the body is still scanned, so that the line is used up, but nothing is stored.
  definition def{macro, ok, {}};
  // Macro names in the body stay as written and are replaced when the macro is used.
  reader->expander.expansion_off++;
  line_scanner body(reader, &def);
  body.run();
  reader->expander.expansion_off--;
  prep_trad_output &o = reader->trad.trad_out;
  // White space at the end is not part of the replacement; that before it was skipped above.
  while (o.pos > o.start && (is_white(o.pos[-1]) || o.pos[-1] == '\n')) {
    --o.pos;
  }
  save_replacement(reader, &def, 0);
  def.blocks.clear();
  return ok;
}

bool prep_trad_texts_differ(const prep_macro_def *a, const prep_macro_def *b) {
  // Different storage means one has parameters and the other has none.
  if (has_blocks(a) != has_blocks(b)) {
    return true;
  }
  return canonical_text(a) != canonical_text(b);
}

// Counts the bytes prep_trad_copy_text writes, with parameter names put back: f(x) with the body
// "a x b" gives 2 + 1 + 2 = 5. The two functions must change together.
std::size_t prep_trad_text_length(const prep_macro_def *macro) {
  if (!has_blocks(macro)) {
    return macro->token_count;
  }
  std::size_t length = 0;
  block_walker walk(macro);
  while (walk.next()) {
    length += walk.header.length;
    std::uint32_t p = walk.header.param_no;
    if (p != 0 && p <= macro->param_count) {
      length += macro->params[p - 1]->length;
    }
  }
  return length;
}

// Returns one past the last byte written and adds no terminator. DEST needs room for
// prep_trad_text_length bytes.
unsigned char *prep_trad_copy_text(const prep_macro_def *macro,
                                   unsigned char *dest) {
  if (!has_blocks(macro)) {
    std::memcpy(dest, macro->body.text, macro->token_count);
    return dest + macro->token_count;
  }
  block_walker walk(macro);
  while (walk.next()) {
    std::memcpy(dest, walk.text, walk.header.length);
    dest += walk.header.length;
    std::uint32_t p = walk.header.param_no;
    if (p != 0 && p <= macro->param_count) {
      const prep_ident *param = macro->params[p - 1];
      std::memcpy(dest, param->text, param->length);
      dest += param->length;
    }
  }
  return dest;
}

// What a directive overlay run inside another one displaced.
struct prep_trad_outer {
  prep_input_buffer *beneath;
  prep_trad_overlay overlay;
  prep_trad_output output;
};

void prep_overlay_buffer(prep_instance *reader, unsigned char *text,
                         std::size_t length) {
  prep_input_buffer *b = reader->input.buffer;
  // Besides keeping the buffer, a non-null value is the sign that an overlay is active. An earlier
  // one must have been put aside by the caller.
  reader->input.buffer_beneath = b;
  prep_trad_overlay &o = reader->trad.trad_overlay;
  o.saved_pos = b->pos;
  o.saved_text_end = b->text_end;
  o.saved_next_line_start = b->next_line_start;
  b->line_exhausted = 0;
  b->pos = text;
  b->line_start = text;
  b->text_end = text + length;
  // Nothing may splice the file's next line onto the overlay.
  b->next_line_start = b->text_end;
  o.outer = nullptr;
}

void prep_remove_overlay(prep_instance *reader) {
  prep_input_buffer *b = reader->input.buffer_beneath;
  if (!b) {
    return;
  }
  // Without the saved pointers the buffer would go on reading the directive's text.
  prep_trad_overlay &o = reader->trad.trad_overlay;
  b->pos = o.saved_pos;
  b->text_end = o.saved_text_end;
  b->next_line_start = o.saved_next_line_start;
  b->line_start = o.saved_next_line_start;
  // The directive used up its own line, so reading resumes with a fresh one at next_line_start.
  b->line_exhausted = 1;
  reader->input.buffer_beneath = nullptr;
  if (o.outer) {
    // Copied first, because restoring trad_overlay below overwrites the field it came from.
    prep_trad_outer *outer = o.outer;
    std::free(reader->trad.trad_out.start);
    reader->trad.trad_out = outer->output;
    reader->input.buffer_beneath = outer->beneath;
    reader->trad.trad_overlay = outer->overlay;
    std::free(outer);
  }
}

// Scans the directive's line into the output and lays the result over the input buffer, so that
// the handler reads text whose macros are already replaced. prep_remove_overlay undoes the
// overlay.
void prep_trad_directive_prologue(prep_instance *reader) {
  const auto *row = static_cast<const prep_directive_row *>(
      reader->directives.active_directive);
  // A #define gets no overlay: prep_trad_build_definition reads its text itself.
  if (row == &prep_directive_table[PREP_DIRECTIVE_DEFINE]) {
    reader->expander.expansion_off++;
    return;
  }
  const bool is_if = row == &prep_directive_table[PREP_DIRECTIVE_IF] ||
                     row == &prep_directive_table[PREP_DIRECTIVE_ELIF];
  reader->directives.parsing_if_expr = is_if;
  const std::uint8_t skipping = reader->input.in_skipped_group;
  if (is_if) {
    // The scanner ignores names within a skipped group, yet the condition of an #elif there needs
    // its macros replaced. The flag is put back after the scan.
    reader->input.in_skipped_group = 0;
  }
  // A directive run while another one reads its overlay (a directive given
  // as text by a handler) gets an output buffer of its own.
  prep_trad_outer *outer = nullptr;
  if (reader->input.buffer_beneath) {
    auto *saved =
        static_cast<prep_trad_outer *>(malloc_or_exit(sizeof(prep_trad_outer)));
    saved->beneath = reader->input.buffer_beneath;
    saved->overlay = reader->trad.trad_overlay;
    saved->output = reader->trad.trad_out;
    // The outer directive still reads from its own output, so this one starts with an empty
    // buffer.
    reader->trad.trad_out = prep_trad_output{};
    reader->input.buffer_beneath = nullptr;
    outer = saved;
  }
  // Directives without the flag have their line copied with macro names left alone.
  const bool raise = row && !(row->flags & PREP_DIR_EXPANDS_TRAD);
  if (raise) {
    reader->expander.expansion_off++;
  }
  prep_trad_scan_line(reader);
  if (raise) {
    reader->expander.expansion_off--;
  }
  reader->input.in_skipped_group = skipping;
  prep_trad_output &o = reader->trad.trad_out;
  // The newline is stored after the text without moving pos, so the handler finds the end of the
  // line but the length leaves it out.
  reserve(reader, 1);
  *o.pos = '\n';
  prep_overlay_buffer(reader, o.start, out_offset(reader));
  reader->trad.trad_overlay.outer = outer;
  // The line has been scanned once, and reading the overlay must not expand it again.
  reader->expander.expansion_off++;
}

// LENGTH includes the final newline, which the scanner takes as the end of the frame. OWNED is the
// allocation to go with the frame, or null when the text belongs to a definition.
void prep_push_text_frame(prep_instance *reader, prep_ident *macro,
                          const unsigned char *text, std::size_t length,
                          unsigned char *owned) {
  prep_push_token_frame(reader, macro, nullptr, 0);
  prep_expansion_frame *frame = reader->expander.top_frame;
  frame->kind = PREP_FRAME_TEXT;
  frame->first.text = text;
  frame->last.text = text + length;
  frame->owned_text = owned;
  // A function-like macro can be entered again while an earlier frame of it is live, so the flag's
  // former state is recorded before it is set.
  frame->macro_was_disabled = macro && prep_node_has(macro, PREP_NF_DISABLED);
  if (macro) {
    prep_node_add(macro, PREP_NF_DISABLED);
  }
}

void prep_trad_release(prep_instance *reader) {
  std::free(reader->trad.trad_out.start);
  // Leaves no pointer to the freed memory; a later scan would start again from an empty buffer.
  reader->trad.trad_out = prep_trad_output{};
}
