// Regular-expression compiler: turns a pattern under a set of syntax bits
// into the byte program that support/regex-exec.cc runs, and computes the
// fastmap of bytes with which a match can begin.
//
// Storage comes from the C library's allocator, not the allocate-or-exit
// routines: running out of memory here is an error code the callers see
// ("Memory exhausted"), not the end of the process.
#include "support/regex-compile.h"

#include "support/assert.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

bool rgx_word_table[256];
static bool word_table_filled;

void rgx_fill_word_table() {
  if (word_table_filled)
    return;
  for (int c = 0; c < 256; c++)
    rgx_word_table[c] = std::isalnum(c) || c == '_';
  word_table_filled = true;
}

namespace {

constexpr std::size_t none = static_cast<std::size_t>(-1);

inline void set_bit(unsigned char *bitmap, unsigned c) {
  bitmap[c / 8] |= static_cast<unsigned char>(1u << (c % 8));
}

// One open group on the compile stack: the state of the enclosing
// alternative to restore at its close, as offsets into the program (which
// moves while it grows).
struct group_entry {
  std::size_t alt_start;
  std::size_t pending_jump;   // offset + 1, 0 for none
  std::size_t inner_count_at; // the group start's inner-count byte
  std::size_t group_begin;    // start of the group's instructions
  std::uint64_t number;
};

// The character classes that [:name:] may name, in the C library's terms.
struct class_row {
  const char *name;
  int (*test)(int);
};
const class_row class_rows[] = {
    {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank},
    {"cntrl", iscntrl}, {"digit", isdigit}, {"graph", isgraph},
    {"lower", islower}, {"print", isprint}, {"punct", ispunct},
    {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit},
};

class compiler {
public:
  compiler(const unsigned char *text, std::size_t length, std::uint64_t syntax,
           rgx_pattern *pattern)
      : start_(text), p_(text), end_(text + length), syntax_(syntax),
        pat_(pattern), tr_(pattern->translate) {}
  ~compiler() { std::free(stack_); }

  int run();

private:
  bool has(std::uint64_t bit) const { return (syntax_ & bit) != 0; }
  unsigned char translate(unsigned char c) const { return tr_ ? tr_[c] : c; }
  unsigned char *prog() const { return pat_->program; }

  bool room(std::size_t bytes);
  bool open_space(std::size_t at, std::size_t bytes);
  void store_jump(std::size_t at, unsigned char op, std::size_t target);
  void store_jump_n(std::size_t at, unsigned char op, std::size_t target,
                    int value);
  void emit(unsigned char op);

  bool caret_is_anchor() const;
  bool dollar_is_anchor() const;
  bool repetition_follows() const;

  void ordinary(unsigned char c);
  void repeat(unsigned char op);
  void interval(unsigned char brace);
  void literal_brace(const unsigned char *resume, unsigned char brace);
  void alternation();
  void open_group();
  void close_group(bool backslashed, unsigned char c);
  void backslash();
  void bracket();
  int bracket_form(unsigned char *bitmap, int *range_start, bool *after_class);

  const unsigned char *start_, *p_, *end_;
  std::uint64_t syntax_;
  rgx_pattern *pat_;
  const unsigned char *tr_;

  std::size_t b_ = 0; // output position
  std::size_t alt_start_ = 0;
  std::size_t last_start_ = none;
  std::size_t pending_exact_ = none; // count byte of the open literal run
  std::size_t pending_jump_ = none;
  std::uint64_t groups_ = 0;
  group_entry *stack_ = nullptr;
  std::size_t stack_used_ = 0, stack_room_ = 0;
  int err_ = 0;
};

// Makes room for `bytes` more bytes at the output position: the storage
// doubles, up to the largest program.
bool compiler::room(std::size_t bytes) {
  while (b_ + bytes > pat_->allocated) {
    if (pat_->allocated >= rgx_max_program) {
      err_ = RGX_ERR_TOO_BIG;
      return false;
    }
    std::size_t grown = pat_->allocated ? pat_->allocated * 2 : 32;
    if (grown > rgx_max_program)
      grown = rgx_max_program;
    void *moved = std::realloc(pat_->program, grown);
    if (!moved) {
      err_ = RGX_ERR_MEMORY;
      return false;
    }
    pat_->program = static_cast<unsigned char *>(moved);
    pat_->allocated = grown;
  }
  return true;
}

// Moves the program from `at` to the output position up by `bytes`, so
// that an instruction can be put in front of it.
bool compiler::open_space(std::size_t at, std::size_t bytes) {
  if (!room(bytes))
    return false;
  std::memmove(prog() + at + bytes, prog() + at, b_ - at);
  b_ += bytes;
  return true;
}

// A jump whose offset does not fit its signed 16-bit field would send the
// matcher outside the program: such a pattern is too big.
void compiler::store_jump(std::size_t at, unsigned char op,
                          std::size_t target) {
  long offset = static_cast<long>(target) - static_cast<long>(at + 3);
  if (offset < -32768 || offset > 32767) {
    if (!err_)
      err_ = RGX_ERR_TOO_BIG;
    return;
  }
  prog()[at] = op;
  rgx_put16(prog() + at + 1, static_cast<int>(offset));
}

void compiler::store_jump_n(std::size_t at, unsigned char op,
                            std::size_t target, int value) {
  store_jump(at, op, target);
  rgx_put16(prog() + at + 3, value);
}

void compiler::emit(unsigned char op) {
  if (room(1))
    prog()[b_++] = op;
}

bool compiler::caret_is_anchor() const {
  const unsigned char *at = p_ - 1;
  if (at == start_ || has(RGX_SYN_ANCHORS_ANYWHERE))
    return true;
  bool escaped = at - 1 > start_ && at[-2] == '\\';
  if (at[-1] == '(')
    return has(RGX_SYN_PLAIN_PARENS) || escaped;
  if (at[-1] == '|')
    return has(RGX_SYN_PLAIN_VBAR) || escaped;
  return false;
}

bool compiler::dollar_is_anchor() const {
  if (p_ == end_ || has(RGX_SYN_ANCHORS_ANYWHERE))
    return true;
  bool escaped_next = p_ + 1 < end_ && p_[0] == '\\';
  if (has(RGX_SYN_PLAIN_PARENS) ? p_[0] == ')' : escaped_next && p_[1] == ')')
    return true;
  return has(RGX_SYN_PLAIN_VBAR) ? p_[0] == '|' : escaped_next && p_[1] == '|';
}

// Whether the next pattern bytes begin an operator that would apply to the
// last character alone, so that it may not join the literal run.
bool compiler::repetition_follows() const {
  if (p_ == end_)
    return false;
  unsigned char c = translate(*p_);
  bool escaped_next = c == '\\' && p_ + 1 < end_;
  if (c == '*' || c == '^')
    return true;
  if (has(RGX_SYN_BACKSLASH_PLUS_QM)) {
    if (escaped_next && (p_[1] == '+' || p_[1] == '?'))
      return true;
  } else if (c == '+' || c == '?') {
    return true;
  }
  if (has(RGX_SYN_INTERVALS))
    return has(RGX_SYN_PLAIN_BRACES) ? c == '{' : escaped_next && p_[1] == '{';
  return false;
}

void compiler::ordinary(unsigned char c) {
  bool extend = pending_exact_ != none &&
                pending_exact_ + 1 + prog()[pending_exact_] == b_ &&
                prog()[pending_exact_] < 255 && !repetition_follows();
  if (!extend) {
    if (!room(2))
      return;
    last_start_ = b_;
    prog()[b_++] = RGX_OP_EXACT;
    pending_exact_ = b_;
    prog()[b_++] = 0;
  }
  if (!room(1))
    return;
  prog()[b_++] = c;
  prog()[pending_exact_]++;
}

// "*", "+" or "?" and the run of operators that follows it.
void compiler::repeat(unsigned char op) {
  if (last_start_ == none) {
    if (has(RGX_SYN_LEADING_OP_ERROR)) {
      err_ = RGX_ERR_REPEAT;
      return;
    }
    if (!has(RGX_SYN_OPS_ANYWHERE)) {
      ordinary(op);
      return;
    }
  }
  bool zero_ok = op != '+', many_ok = op != '?';
  bool backslashed = has(RGX_SYN_BACKSLASH_PLUS_QM);
  while (p_ != end_) {
    unsigned char c = translate(*p_);
    if (c == '*' || (!backslashed && (c == '+' || c == '?'))) {
      p_++;
    } else if (backslashed && c == '\\') {
      if (p_ + 1 == end_) {
        err_ = RGX_ERR_ESCAPE;
        return;
      }
      if (p_[1] != '+' && p_[1] != '?')
        break;
      c = p_[1];
      p_ += 2;
    } else {
      break;
    }
    zero_ok = zero_ok || c != '+';
    many_ok = many_ok || c != '?';
  }
  if (last_start_ == none)
    return; // nothing to repeat: the operators are dropped

  std::size_t body = last_start_;
  if (many_ok) {
    // ".*" before a newline cannot give back what it matched: a plain jump
    // back to the body, with a failure point that keeps the text position.
    bool keep_string = zero_ok && !has(RGX_SYN_DOT_NEWLINE) &&
                       p_ - start_ >= 2 && translate(p_[-2]) == '.' &&
                       p_ != end_ && translate(*p_) == '\n';
    if (!open_space(body, 3) || !room(3))
      return;
    std::size_t close = b_;
    b_ += 3;
    if (keep_string)
      store_jump(close, RGX_OP_JUMP, body + 3);
    else
      store_jump(close, RGX_OP_MAYBE_POP_JUMP, body);
    store_jump(body,
               keep_string ? RGX_OP_ON_FAIL_KEEP_STRING_JUMP
                           : RGX_OP_ON_FAIL_JUMP,
               b_);
  } else {
    if (!open_space(body, 3))
      return;
    store_jump(body, RGX_OP_ON_FAIL_JUMP, b_);
  }
  if (!zero_ok) {
    if (!open_space(body, 3))
      return;
    store_jump(body, RGX_OP_DUMMY_FAIL_JUMP, body + 6);
  }
  pending_exact_ = none;
}

// Reads a decimal bound; -1 when there is none.  Digits stop accumulating
// once the value exceeds the largest bound, so it cannot overflow.
static int read_bound(const unsigned char **cursor, const unsigned char *end) {
  int value = -1;
  for (; *cursor < end && **cursor >= '0' && **cursor <= '9'; ++*cursor) {
    if (value < 0)
      value = 0;
    if (value <= rgx_dup_max)
      value = value * 10 + (**cursor - '0');
  }
  return value;
}

void compiler::literal_brace(const unsigned char *resume, unsigned char brace) {
  p_ = resume;
  ordinary(brace);
}

// An interval; p_ is just past its "{" (or "\{").
void compiler::interval(unsigned char brace) {
  const unsigned char *resume = p_;
  int lower = -1, upper = -1;
  bool valid = p_ != end_;
  if (valid) {
    lower = read_bound(&p_, end_);
    if (p_ != end_ && translate(*p_) == ',') {
      p_++;
      upper = read_bound(&p_, end_);
      if (upper < 0)
        upper = rgx_dup_max;
    } else {
      upper = lower;
    }
    if (lower < 0 || upper < lower)
      valid = false;
    // The closing is read even after bad bounds: where reading stops
    // decides between the two errors below.
    bool closed;
    if (has(RGX_SYN_PLAIN_BRACES))
      closed = p_ != end_ && *p_++ == '}';
    else
      closed = p_ != end_ && *p_++ == '\\' && p_ != end_ && *p_++ == '}';
    if (!closed)
      valid = false;
  }
  if (!valid) {
    if (has(RGX_SYN_BAD_INTERVAL_LITERAL))
      literal_brace(resume, brace);
    else
      err_ = p_ == end_ ? RGX_ERR_BRACE : RGX_ERR_INTERVAL;
    return;
  }
  if (last_start_ == none) {
    if (has(RGX_SYN_LEADING_OP_ERROR) && !has(RGX_SYN_BAD_INTERVAL_LITERAL)) {
      err_ = RGX_ERR_REPEAT;
      return;
    }
    if (!has(RGX_SYN_OPS_ANYWHERE)) {
      literal_brace(resume, brace);
      return;
    }
    last_start_ = b_;
  }
  if (upper > rgx_dup_max) {
    err_ = RGX_ERR_INTERVAL;
    return;
  }
  std::size_t body = last_start_;
  std::size_t length = b_ - body;
  if (upper == 0) {
    if (open_space(body, 3))
      store_jump(body, RGX_OP_JUMP, b_);
  } else if (upper == 1) {
    // set-number, succeed-n, body
    if (open_space(body, 10)) {
      store_jump_n(body, RGX_OP_SET_NUMBER_AT, body + 8, lower);
      store_jump_n(body + 5, RGX_OP_SUCCEED_N, b_, lower);
    }
  } else {
    // set-number (upper), set-number (lower), succeed-n, body, jump-n
    if (open_space(body, 15) && room(5)) {
      std::size_t jump_n = body + 15 + length;
      b_ += 5;
      store_jump_n(body, RGX_OP_SET_NUMBER_AT, jump_n + 3, upper - 1);
      store_jump_n(body + 5, RGX_OP_SET_NUMBER_AT, body + 13, lower);
      store_jump_n(body + 10, RGX_OP_SUCCEED_N, b_, lower);
      store_jump_n(jump_n, RGX_OP_JUMP_N, body + 10, upper - 1);
    }
  }
  pending_exact_ = none;
}

void compiler::alternation() {
  if (!open_space(alt_start_, 3) || !room(3))
    return;
  store_jump(alt_start_, RGX_OP_ON_FAIL_JUMP, b_ + 3);
  if (pending_jump_ != none)
    store_jump(pending_jump_, RGX_OP_JUMP_PAST_ALT, b_);
  pending_jump_ = b_;
  std::memset(prog() + b_, 0, 3);
  b_ += 3;
  alt_start_ = b_;
  last_start_ = none;
  pending_exact_ = none;
}

void compiler::open_group() {
  if (stack_used_ == stack_room_) {
    std::size_t grown = stack_room_ * 2;
    void *moved = std::realloc(stack_, grown * sizeof *stack_);
    if (!moved) {
      err_ = RGX_ERR_MEMORY;
      return;
    }
    stack_ = static_cast<group_entry *>(moved);
    stack_room_ = grown;
  }
  groups_++;
  pat_->group_count = groups_;
  stack_[stack_used_++] = {alt_start_, pending_jump_ + 1, b_ + 2, b_, groups_};
  // Groups above 255 are counted but record nothing.
  if (groups_ <= 255) {
    if (!room(3))
      return;
    prog()[b_] = RGX_OP_GROUP_START;
    prog()[b_ + 1] = static_cast<unsigned char>(groups_);
    prog()[b_ + 2] = 0;
    b_ += 3;
  }
  pending_jump_ = none;
  alt_start_ = b_;
  last_start_ = none;
  // A new literal run starts inside the group even when the group emits
  // nothing, so that a repetition of the group never splits a run.
  pending_exact_ = none;
}

void compiler::close_group(bool backslashed, unsigned char c) {
  if (backslashed && stack_used_ == 0) {
    if (has(RGX_SYN_LONE_RPAREN_ORDINARY))
      ordinary(translate(c));
    else
      err_ = RGX_ERR_RPAREN;
    return;
  }
  if (pending_jump_ != none) {
    if (!room(1))
      return;
    store_jump(pending_jump_, RGX_OP_JUMP_PAST_ALT, b_);
    prog()[b_++] = RGX_OP_PUSH_DUMMY_FAIL;
  }
  if (stack_used_ == 0) {
    // The pending jump, if any, stays pending and is redirected later.
    if (has(RGX_SYN_LONE_RPAREN_ORDINARY))
      ordinary(c);
    else
      err_ = RGX_ERR_RPAREN;
    return;
  }
  const group_entry &group = stack_[--stack_used_];
  alt_start_ = group.alt_start;
  pending_jump_ = group.pending_jump - 1;
  last_start_ = group.group_begin;
  pending_exact_ = none;
  if (group.number <= 255) {
    // The inner count is a byte: keep g + k within the recorded groups.
    std::uint64_t inner = groups_ - group.number;
    if (inner > 255 - group.number)
      inner = 255 - group.number;
    prog()[group.inner_count_at] = static_cast<unsigned char>(inner);
    if (!room(3))
      return;
    prog()[b_] = RGX_OP_GROUP_END;
    prog()[b_ + 1] = static_cast<unsigned char>(group.number);
    prog()[b_ + 2] = static_cast<unsigned char>(inner);
    b_ += 3;
  }
}

void compiler::backslash() {
  if (p_ == end_) {
    err_ = RGX_ERR_ESCAPE;
    return;
  }
  unsigned char c = *p_++; // decides the meaning untranslated
  switch (c) {
  case '(':
    if (has(RGX_SYN_PLAIN_PARENS))
      ordinary(translate(c));
    else
      open_group();
    return;
  case ')':
    if (has(RGX_SYN_PLAIN_PARENS))
      ordinary(translate(c));
    else
      close_group(true, c);
    return;
  case '|':
    if (has(RGX_SYN_PLAIN_VBAR) || has(RGX_SYN_LIMITED_OPS))
      ordinary(translate(c));
    else
      alternation();
    return;
  case '{':
    if (has(RGX_SYN_INTERVALS) && !has(RGX_SYN_PLAIN_BRACES))
      interval(translate(c));
    else
      ordinary(translate(c));
    return;
  case '+':
  case '?':
    if (has(RGX_SYN_BACKSLASH_PLUS_QM))
      repeat(c);
    else
      ordinary(translate(c));
    return;
  case 'w':
  case 'W':
  case '<':
  case '>':
  case 'b':
  case 'B':
  case '`':
  case '\'':
    if (has(RGX_SYN_NO_WORD_OPS)) {
      ordinary(c);
      return;
    }
    if (c == 'w' || c == 'W')
      last_start_ = b_;
    emit(c == 'w'   ? RGX_OP_WORD_CHAR
         : c == 'W' ? RGX_OP_NOT_WORD_CHAR
         : c == '<' ? RGX_OP_WORD_START
         : c == '>' ? RGX_OP_WORD_END
         : c == 'b' ? RGX_OP_WORD_BOUNDARY
         : c == 'B' ? RGX_OP_NOT_WORD_BOUNDARY
         : c == '`' ? RGX_OP_BUF_START
                    : RGX_OP_BUF_END);
    return;
  default:
    break;
  }
  if (c >= '1' && c <= '9' && !has(RGX_SYN_NO_BACKREFS)) {
    unsigned group = c - '0';
    if (group > groups_) {
      err_ = RGX_ERR_BACKREF;
      return;
    }
    for (std::size_t i = 0; i < stack_used_; i++)
      if (stack_[i].number == group) {
        ordinary(c); // the group is still open: the plain digit
        return;
      }
    if (!room(2))
      return;
    last_start_ = b_;
    prog()[b_++] = RGX_OP_BACKREF;
    prog()[b_++] = static_cast<unsigned char>(group);
    return;
  }
  ordinary(c >= '1' && c <= '9' ? c : translate(c));
}

// "[:name:]", "[=c=]" or "[.c.]" inside a list; p_ is at the ":", "=" or
// ".".  Returns 0 or an error code.
int compiler::bracket_form(unsigned char *bitmap, int *range_start,
                           bool *after_class) {
  unsigned char kind = *p_++;
  const unsigned char *name_start = p_;
  std::size_t limit = kind == ':' ? 6 : kind == '=' ? 16 : 128;
  unsigned char name[128];
  std::size_t kept = 0, length = 0;
  bool closed = false;
  while (p_ != end_) {
    if (*p_ == kind) {
      // The closing pair cannot be taken when the pattern ends inside it.
      if (p_ + 1 == end_)
        return RGX_ERR_EARLY_END;
      if (p_[1] == ']') {
        p_ += 2;
        closed = true;
        break;
      }
    }
    unsigned char c = translate(*p_++);
    if (kept < limit)
      name[kept++] = c;
    length++;
  }
  if (!closed || (kind != ':' && length == 0)) {
    // Not a class after all: "[" and the sign are members, and the list is
    // read on from the first byte after the sign, so nothing is lost.
    set_bit(bitmap, '[');
    set_bit(bitmap, kind);
    *range_start = kind;
    *after_class = false;
    p_ = name_start;
    return 0;
  }
  if (kind != ':') {
    if (length != 1)
      return RGX_ERR_COLLATE;
    set_bit(bitmap, name[0]);
    *after_class = kind == '=';
    *range_start = kind == '.' ? name[0] : -1;
    return 0;
  }
  const class_row *row = nullptr;
  if (length <= limit)
    for (const class_row &candidate : class_rows)
      if (std::strlen(candidate.name) == length &&
          std::memcmp(candidate.name, name, length) == 0)
        row = &candidate;
  if (!row)
    return RGX_ERR_CLASS;
  if (p_ == end_)
    return RGX_ERR_BRACKET;
  bool cased = tr_ && (row->test == isupper || row->test == islower);
  for (int c = 0; c < 256; c++)
    if (row->test(c) || (cased && (std::isupper(c) || std::islower(c))))
      set_bit(bitmap, c);
  *after_class = true;
  *range_start = -1;
  return 0;
}

void compiler::bracket() {
  if (p_ == end_) {
    err_ = RGX_ERR_BRACKET;
    return;
  }
  if (!room(34))
    return;
  std::size_t at = b_;
  bool negate = translate(*p_) == '^';
  if (negate)
    p_++;
  last_start_ = at;
  pending_exact_ = none;
  prog()[at] = negate ? RGX_OP_SET_NOT : RGX_OP_SET;
  unsigned char *bitmap = prog() + at + 2;
  std::memset(bitmap, 0, 32);
  if (negate && has(RGX_SYN_NOT_LIST_NO_NEWLINE))
    set_bit(bitmap, '\n');
  const unsigned char *first = p_;
  int range_start = -1;
  bool after_class = false;
  for (;;) {
    if (p_ == end_) {
      err_ = RGX_ERR_BRACKET;
      return;
    }
    bool is_first = p_ == first;
    unsigned char c = translate(*p_++);
    if (has(RGX_SYN_BACKSLASH_IN_LISTS) && c == '\\') {
      if (p_ == end_) {
        err_ = RGX_ERR_ESCAPE;
        return;
      }
      c = translate(*p_++);
      set_bit(bitmap, c);
      range_start = c;
      after_class = false;
      continue;
    }
    if (c == ']' && !is_first)
      break;
    bool before_close = p_ != end_ && *p_ == ']';
    if (after_class && c == '-' && !before_close) {
      err_ = RGX_ERR_RANGE;
      return;
    }
    if (c == '-' && !is_first && !before_close) {
      err_ = rgx_range_to_set(range_start, &p_, end_, tr_, syntax_, bitmap);
      if (err_)
        return;
      range_start = -1;
      after_class = false;
      continue;
    }
    if (p_ != end_ && *p_ == '-' && !(p_ + 1 < end_ && p_[1] == ']')) {
      p_++;
      err_ = rgx_range_to_set(c, &p_, end_, tr_, syntax_, bitmap);
      if (err_)
        return;
      range_start = -1;
      after_class = false;
      continue;
    }
    if (has(RGX_SYN_CHAR_CLASSES) && c == '[' && p_ != end_ &&
        (*p_ == ':' || *p_ == '=' || *p_ == '.')) {
      err_ = bracket_form(bitmap, &range_start, &after_class);
      if (err_)
        return;
      continue;
    }
    set_bit(bitmap, c);
    range_start = c;
    after_class = false;
  }
  int length = 32;
  while (length > 0 && bitmap[length - 1] == 0)
    length--;
  prog()[at + 1] = static_cast<unsigned char>(length);
  b_ = at + 2 + length;
}

int compiler::run() {
  stack_room_ = 32;
  stack_ =
      static_cast<group_entry *>(std::malloc(stack_room_ * sizeof *stack_));
  if (!stack_)
    return RGX_ERR_MEMORY;
  while (p_ != end_ && !err_) {
    unsigned char c = translate(*p_++);
    switch (c) {
    case '^':
      if (caret_is_anchor())
        emit(RGX_OP_LINE_START);
      else
        ordinary(c);
      break;
    case '$':
      if (dollar_is_anchor())
        emit(RGX_OP_LINE_END);
      else
        ordinary(c);
      break;
    case '+':
    case '?':
      if (has(RGX_SYN_BACKSLASH_PLUS_QM) || has(RGX_SYN_LIMITED_OPS))
        ordinary(c);
      else
        repeat(c);
      break;
    case '*':
      repeat(c);
      break;
    case '.':
      last_start_ = b_;
      emit(RGX_OP_ANY_CHAR);
      break;
    case '[':
      bracket();
      break;
    case '(':
      if (has(RGX_SYN_PLAIN_PARENS))
        open_group();
      else
        ordinary(c);
      break;
    case ')':
      if (has(RGX_SYN_PLAIN_PARENS))
        close_group(false, c);
      else
        ordinary(c);
      break;
    case '\n':
      if (has(RGX_SYN_NEWLINE_ALT) && !has(RGX_SYN_LIMITED_OPS))
        alternation();
      else
        ordinary(c);
      break;
    case '|':
      if (has(RGX_SYN_PLAIN_VBAR) && !has(RGX_SYN_LIMITED_OPS))
        alternation();
      else
        ordinary(c);
      break;
    case '{':
      if (has(RGX_SYN_INTERVALS) && has(RGX_SYN_PLAIN_BRACES))
        interval(c);
      else
        ordinary(c);
      break;
    case '\\':
      backslash();
      break;
    default:
      ordinary(c);
      break;
    }
  }
  if (err_)
    return err_;
  if (pending_jump_ != none)
    store_jump(pending_jump_, RGX_OP_JUMP_PAST_ALT, b_);
  if (stack_used_ > 0)
    return RGX_ERR_PAREN;
  if (has(RGX_SYN_FIRST_MATCH))
    emit(RGX_OP_SUCCEED);
  if (err_)
    return err_;
  pat_->used = b_;
  return 0;
}

} // namespace

int rgx_compile_core(const char *text, std::size_t length, std::uint64_t syntax,
                     rgx_pattern *pattern) {
  // What the matcher worked out belongs to the program being replaced: the
  // caller has dropped it.
  zor_assert(!pattern->analysis);
  pattern->syntax = syntax;
  pattern->fastmap_valid = 0;
  pattern->not_line_start = 0;
  pattern->not_line_end = 0;
  pattern->used = 0;
  pattern->group_count = 0;
  rgx_fill_word_table();
  if (pattern->allocated == 0) {
    void *program = std::realloc(pattern->program, 32);
    if (!program)
      return RGX_ERR_MEMORY;
    pattern->program = static_cast<unsigned char *>(program);
    pattern->allocated = 32;
  }
  compiler c(reinterpret_cast<const unsigned char *>(text), length, syntax,
             pattern);
  return c.run();
}

int rgx_range_to_set(int range_start, const unsigned char **cursor,
                     const unsigned char *end, const unsigned char *translate,
                     std::uint64_t syntax, unsigned char *bitmap) {
  if (*cursor == end)
    return RGX_ERR_RANGE;
  unsigned last = *(*cursor)++;
  if (translate)
    last = translate[last];
  // A missing start lies above every end: the range is empty.
  unsigned first = 256;
  if (range_start >= 0)
    first = translate ? translate[range_start & 0xff] : range_start & 0xff;
  bool added = false;
  for (unsigned c = first; c <= last; c++) {
    set_bit(bitmap, translate ? translate[c] : c);
    added = true;
  }
  if (!added && (syntax & RGX_SYN_NO_EMPTY_RANGES))
    return RGX_ERR_RANGE;
  return 0;
}

int rgx_build_fastmap(rgx_pattern *pattern) {
  char *fastmap = pattern->fastmap;
  if (!fastmap)
    return 0;
  std::memset(fastmap, 0, 256);
  pattern->fastmap_valid = 1;
  pattern->may_match_empty = 0;
  const unsigned char *prog = pattern->program;
  const std::size_t end = pattern->used;
  const bool dot_newline = pattern->syntax & RGX_SYN_DOT_NEWLINE;

  // Pending branch targets: 5 at first, doubled by copying.
  std::size_t room = 5, depth = 0;
  std::size_t *pending =
      static_cast<std::size_t *>(std::malloc(room * sizeof *pending));
  if (!pending)
    return -2;
  // Zero-width branches may multiply the paths; past this many steps the
  // fastmap gives up (a match may then begin anywhere).
  std::size_t steps = 0;
  const std::size_t max_steps = 256 * (end + 16);

  int result = 0;
  std::size_t p = 0;
  bool path_empty = true;
  for (;;) {
    bool next_path = false;
    if (++steps > max_steps) {
      pattern->may_match_empty = 1;
      break;
    }
    if (p >= end || prog[p] == RGX_OP_SUCCEED) {
      pattern->may_match_empty |= path_empty;
      next_path = true;
    } else {
      unsigned char op = prog[p];
      if (std::size_t size = rgx_step_over_size(op)) {
        p += size;
        continue;
      }
      switch (op) {
      case RGX_OP_EXACT:
        fastmap[prog[p + 2]] = 1;
        next_path = true;
        break;
      case RGX_OP_SET:
      case RGX_OP_SET_NOT: {
        unsigned length = prog[p + 1];
        for (unsigned c = 0; c < 256; c++) {
          bool member = c < 8 * length && (prog[p + 2 + c / 8] >> (c % 8)) & 1;
          if (member == (op == RGX_OP_SET))
            fastmap[c] = 1;
        }
        next_path = true;
        break;
      }
      case RGX_OP_WORD_CHAR:
      case RGX_OP_NOT_WORD_CHAR:
        for (int c = 0; c < 256; c++)
          if (rgx_word_table[c] == (op == RGX_OP_WORD_CHAR))
            fastmap[c] = 1;
        next_path = true;
        break;
      case RGX_OP_ANY_CHAR:
        for (int c = 0; c < 256; c++)
          if (c != '\n' || dot_newline)
            fastmap[c] = 1;
        if (dot_newline && pattern->may_match_empty)
          goto done;
        next_path = true;
        break;
      case RGX_OP_BACKREF:
        pattern->may_match_empty = 1;
        goto done;
      case RGX_OP_JUMP:
      case RGX_OP_JUMP_PAST_ALT:
      case RGX_OP_POP_FAIL_JUMP:
      case RGX_OP_MAYBE_POP_JUMP:
      case RGX_OP_DUMMY_FAIL_JUMP:
      case RGX_OP_JUMP_N: {
        int offset = rgx_get16(prog + p + 1);
        p = p + 3 + offset;
        // A loop's closing jump: go on past the loop instead.
        if (offset <= 0 && p < end &&
            (prog[p] == RGX_OP_ON_FAIL_JUMP || prog[p] == RGX_OP_SUCCEED_N)) {
          p = p + 3 + rgx_get16(prog + p + 1);
          if (depth > 0 && pending[depth - 1] == p)
            depth--;
        }
        break;
      }
      case RGX_OP_ON_FAIL_JUMP:
      case RGX_OP_ON_FAIL_KEEP_STRING_JUMP:
      case RGX_OP_SUCCEED_N: {
        std::size_t width = op == RGX_OP_SUCCEED_N ? 5 : 3;
        if (op == RGX_OP_SUCCEED_N && rgx_get16(prog + p + 3) > 0) {
          p += width;
          break;
        }
        std::size_t target = p + 3 + rgx_get16(prog + p + 1);
        p += width;
        if (target >= end) {
          pattern->may_match_empty = 1;
          break;
        }
        if (depth == room) {
          if (room > 19 * rgx_max_failures) {
            result = -2;
            goto done;
          }
          std::size_t *grown =
              static_cast<std::size_t *>(std::malloc(2 * room * sizeof *grown));
          if (!grown) {
            result = -2;
            goto done;
          }
          std::memcpy(grown, pending, depth * sizeof *grown);
          std::free(pending);
          pending = grown;
          room *= 2;
        }
        pending[depth++] = target;
        break;
      }
      default:
        zor_unreachable();
      }
      if (next_path)
        path_empty = false;
    }
    if (next_path) {
      if (depth == 0)
        break;
      p = pending[--depth];
      path_empty = true;
    }
  }
  pattern->may_match_empty |= path_empty;
done:
  std::free(pending);
  return result;
}
