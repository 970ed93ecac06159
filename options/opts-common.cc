// Option lookup and command-line decoding.

#include "options/opts-common.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "support/alloc.h"
#include "support/assert.h"
#include "support/chartab.h"
#include "support/concat.h"

// ---- The options text stack ----------------------------------------------

struct opt_obstack::chunk {
  // Links to the chunk filled before this one, or null for the first.
  chunk *previous;
  // The texts follow the chunk header.
};

// Shared by the decoder for joined words, lower-cased arguments and canonical texts, so decoded
// records may point into it.
opt_obstack opt_text_obstack;

namespace {

constexpr std::size_t obstack_default_chunk = 4064;
constexpr std::size_t obstack_alignment = alignof(std::max_align_t);

// Rounds up to a multiple of the alignment, which must be a power of two for the mask to work.
// With 16, 20 becomes 32 and 32 stays 32.
std::size_t align_up(std::size_t n) {
  return (n + obstack_alignment - 1) & ~(obstack_alignment - 1);
}

} // namespace

// With no current chunk, the next allocation makes one; nothing is allocated here.
void opt_obstack_start(opt_obstack *stack) {
  stack->current = nullptr;
  stack->used = 0;
  stack->capacity = 0;
  stack->chunk_size = obstack_default_chunk;
}

// Hands out aligned blocks by moving an offset through the current chunk. Blocks already given out
// never move, because a full chunk is left in place and a new one linked to it.
void *opt_obstack_alloc(opt_obstack *stack, std::size_t size) {
  // A chunk size of 0 marks a stack not yet started, so a zeroed one can be used without an
  // explicit start.
  if (stack->chunk_size == 0)
    opt_obstack_start(stack);
  // The rounded header keeps the area behind it aligned.
  std::size_t header = align_up(sizeof(opt_obstack::chunk));
  std::size_t start = align_up(stack->used);
  // Rounding can push start past the capacity, so that is tested before the subtraction, which
  // would otherwise wrap. With 4064 bytes of room and 4060 used at alignment 16, start is 4064 and
  // even one byte needs a new chunk.
  if (!stack->current || start > stack->capacity ||
      size > stack->capacity - start) {
    // A new chunk: the default size, or larger for a large request.
    std::size_t room = stack->chunk_size;
    if (size > room)
      room = size;
    // Checked first so that the sum passed to malloc_or_exit cannot wrap to a small size.
    if (room > SIZE_MAX - header)
      alloc_failed(SIZE_MAX);
    auto *c = static_cast<opt_obstack::chunk *>(malloc_or_exit(header + room));
    c->previous = stack->current;
    stack->current = c;
    stack->capacity = room;
    start = 0;
  }
  stack->used = start + size;
  return reinterpret_cast<char *>(stack->current) + header + start;
}

// Joins texts up to the first null argument, so the list must end in a null pointer and a null
// text in the middle would cut it short. The result lives on the options text stack and is not
// freed on its own.
char *opt_obstack_concat(const char *first, ...) {
  std::size_t total = 1;
  va_list args;
  va_start(args, first);
  for (const char *t = first; t; t = va_arg(args, const char *)) {
    std::size_t n = std::strlen(t);
    // Compares against the room left instead of adding first, since the sum itself could wrap.
    if (n > SIZE_MAX - total)
      alloc_failed(SIZE_MAX);
    total += n;
  }
  va_end(args);
  char *out = static_cast<char *>(opt_obstack_alloc(&opt_text_obstack, total));
  char *p = out;
  // The first pass used up the argument list, so copying has to start it afresh.
  va_start(args, first);
  for (const char *t = first; t; t = va_arg(args, const char *)) {
    std::size_t n = std::strlen(t);
    std::memcpy(p, t, n);
    p += n;
  }
  va_end(args);
  *p = '\0';
  return out;
}

// ---- The alternative prefixes --------------------------------------------

const opt_prefix_row opt_prefix_map[17] = {
    {"-Wno-", nullptr, "-W", 0, 1},
    {"-fno-", nullptr, "-f", 0, 1},
    {"-mno-", nullptr, "-m", 0, 1},
    {"--debug=", nullptr, "-g", 0, 0},
    {"--machine-", nullptr, "-m", 1, 0},
    {"--machine-no-", nullptr, "-m", 0, 1},
    {"--machine=", nullptr, "-m", 0, 0},
    {"--machine=no-", nullptr, "-m", 0, 1},
    {"--machine", "", "-m", 0, 0},
    {"--machine", "no-", "-m", 0, 1},
    {"--optimize=", nullptr, "-O", 0, 0},
    {"--std=", nullptr, "-std=", 0, 0},
    {"--std", "", "-std=", 0, 0},
    {"--warn-", nullptr, "-W", 1, 0},
    {"--warn-no-", nullptr, "-W", 0, 1},
    {"--", nullptr, "-f", 1, 0},
    {"--no-", nullptr, "-f", 0, 1},
};

// ---- Lookup ----------------------------------------------------------------

std::size_t opt_find_by_name(const char *name, std::uint32_t lang_mask) {
  // The last row whose text (without its '-') is, over its own length, not
  // above the start of the name.
  std::size_t low = 0, high = opt_count;
  // Relies on the table being sorted by text. Rows at or past high sort above the name, and low is
  // the best candidate so far; row 0 is never compared, so low may still be no match.
  while (high - low > 1) {
    std::size_t mid = (low + high) / 2;
    const opt_record &r = opt_table[mid];
    // text_len leaves out the leading '-', and so does the name. Comparing just that length makes
    // a row that is a prefix of the name count as equal, which moves low up to it.
    if (std::strncmp(name, r.text + 1, r.text_len) < 0)
      high = mid;
    else
      low = mid;
  }

  // Rows that are prefixes of the name, longest first, along the back
  // chain.  A row of the mask wins at once; otherwise the longest match of
  // any class is kept.
  std::size_t other_class = OPT_SPECIAL_UNKNOWN;
  std::size_t at = low;
  do {
    const opt_record &r = opt_table[at];
    // A row matches when it covers the whole name, or when it is joined and the rest can be its
    // argument. A plain "-foo" row does not match the name "foobar".
    if (std::strncmp(name, r.text + 1, r.text_len) == 0 &&
        (name[r.text_len] == '\0' || (r.flags & OPT_JOINED))) {
      if (r.flags & lang_mask)
        return at;
      if (other_class == OPT_SPECIAL_UNKNOWN)
        other_class = at;
    }
    // A chain value of opt_count ends the walk.
    at = r.back_chain;
  } while (at != opt_count);
  if (other_class != OPT_SPECIAL_UNKNOWN)
    return other_class;

  // A long option ("--...") may be abbreviated when the abbreviation names
  // exactly one row, or a row and its joined twin one character longer
  // ("--help" and "--help=").
  if (name[0] != '-')
    return OPT_SPECIAL_UNKNOWN;
  std::size_t len = std::strlen(name);
  // An abbreviation sorts before the text it shortens: "-hel" lies below "-help", so low stops one
  // row earlier and the first candidate follows it.
  std::size_t first = low + 1;
  if (first >= opt_count ||
      std::strncmp(name, opt_table[first].text + 1, len) != 0)
    return OPT_SPECIAL_UNKNOWN;
  const opt_record &a = opt_table[first];
  // A joined row needs its full text; otherwise an argument could not be told from the missing
  // part.
  if (a.flags & OPT_JOINED)
    return OPT_SPECIAL_UNKNOWN;
  std::size_t second = first + 1;
  if (second >= opt_count ||
      std::strncmp(name, opt_table[second].text + 1, len) != 0)
    return first;
  const opt_record &b = opt_table[second];
  // The second match is harmless only as the joined twin: same text, '-' included, plus one
  // character. The plain row is then chosen.
  if (!(b.flags & OPT_JOINED) || b.text_len != a.text_len + 1 ||
      std::strncmp(b.text, a.text, a.text_len + 1) != 0)
    return OPT_SPECIAL_UNKNOWN;
  // A third match makes the abbreviation ambiguous even when the first two are twins.
  std::size_t third = second + 1;
  if (third < opt_count &&
      std::strncmp(name, opt_table[third].text + 1, len) == 0)
    return OPT_SPECIAL_UNKNOWN;
  return first;
}

// ---- Arguments -------------------------------------------------------------

int opt_parse_uint(const char *arg) {
  // Plain decimal digits only; a value beyond a non-negative int is refused
  // rather than wrapped into some other number.
  long long value = 0;
  // An empty text never enters the loop and yields 0.
  for (const char *p = arg; *p; ++p) {
    if (!char_has_class(static_cast<unsigned char>(*p), CC_DIGIT))
      return -1;
    value = value * 10 + (*p - '0');
    // Testing after each digit keeps value at or below INT_MAX before the next multiplication, so
    // the long long cannot overflow. 2147483647 passes and 2147483648 gives -1.
    if (value > INT_MAX)
      return -1;
  }
  return static_cast<int>(value);
}

namespace {

// A driver-only value is visible only when the mask holds the driver class.
bool enum_value_allowed(const opt_enum_value &v, std::uint32_t lang_mask) {
  return !(v.flags & OPT_ENUM_DRIVER_ONLY) || (lang_mask & OPT_CLASS_DRIVER);
}

} // namespace

// The first allowed row with this exact text wins. On failure *value is left as it was, which the
// decoder relies on.
bool opt_enum_find_text(const opt_enum_value *values, const char *text,
                        int *value, std::uint32_t lang_mask) {
  for (const opt_enum_value *v = values; v->text; ++v)
    if (std::strcmp(v->text, text) == 0 && enum_value_allowed(*v, lang_mask)) {
      *value = v->value;
      return true;
    }
  return false;
}

// True means a canonical text was found. False may still deliver a usable text, from the first
// allowed row with that value, or null if there is none, so callers must look at both.
bool opt_enum_find_value(const opt_enum_value *values, const char **text,
                         int value, std::uint32_t lang_mask) {
  for (const opt_enum_value *v = values; v->text; ++v)
    if (v->value == value && (v->flags & OPT_ENUM_CANONICAL) &&
        enum_value_allowed(*v, lang_mask)) {
      *text = v->text;
      return true;
    }
  for (const opt_enum_value *v = values; v->text; ++v)
    if (v->value == value && enum_value_allowed(*v, lang_mask)) {
      *text = v->text;
      return false;
    }
  *text = nullptr;
  return false;
}

bool opt_enum_arg_to_value(std::size_t index, const char *text, int *value,
                           std::uint32_t lang_mask) {
  zor_assert(index < opt_count && opt_table[index].var_kind == OPT_VAR_ENUM);
  return opt_enum_find_text(opt_enum_table[opt_table[index].enum_index].values,
                            text, value, lang_mask);
}

// ---- Decoding
// ----------------------------------------------------------------

namespace {

// The language check: the option must share a bit with the mask, and a
// target option that names languages or the driver must share one of those.
bool wrong_language(const opt_record &r, std::uint32_t lang_mask) {
  // No shared bit at all is already wrong.
  if (!(r.flags & lang_mask))
    return true;
  // A target bit in common is not enough here. A row for target and language A, checked against
  // target and language B, passes the first test but fails this one.
  if ((r.flags & OPT_CLASS_TARGET) &&
      (r.flags & (OPT_LANG_ALL_MASK | OPT_CLASS_DRIVER)) &&
      !(r.flags & lang_mask & ~(OPT_CLASS_COMMON | OPT_CLASS_TARGET)))
    return true;
  return false;
}

// A row can take a following word in the compilers and yet none in the driver.
bool takes_separate(const opt_record &r, std::uint32_t lang_mask) {
  return (r.flags & OPT_SEPARATE) &&
         !(r.bits.no_driver_arg && (lang_mask & OPT_CLASS_DRIVER));
}

// The words joined by blanks, an empty word written as two double quotes.
const char *join_words(const char *const *words, std::size_t count) {
  // Counts 2 for an empty word, which is written as two quotes, and one blank per word. The words
  // "-o" and "" give 7 bytes for a text that needs 6.
  std::size_t total = 1;
  for (std::size_t i = 0; i < count; ++i)
    total += (words[i][0] ? std::strlen(words[i]) : 2) + 1;
  char *out = static_cast<char *>(opt_obstack_alloc(&opt_text_obstack, total));
  char *p = out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i)
      *p++ = ' ';
    if (!words[i][0]) {
      *p++ = '"';
      *p++ = '"';
    } else {
      std::size_t n = std::strlen(words[i]);
      std::memcpy(p, words[i], n);
      p += n;
    }
  }
  *p = '\0';
  return out;
}

void clear_decoded(opt_decoded *d) { std::memset(d, 0, sizeof *d); }

// Decodes the option that starts at argv[at]; returns the words consumed.
std::size_t decode_cmdline_option(const char *const *argv, std::size_t argc,
                                  std::size_t at, std::uint32_t lang_mask,
                                  opt_decoded *d) {
  const char *word = argv[at];
  // Lookup works on names without the first '-', so "--help" is searched as "-help".
  std::size_t index = opt_find_by_name(word + 1, lang_mask);
  int value = 1;
  // How much longer the typed prefix is than its standard form; used below to find the joined
  // argument in the typed word.
  std::ptrdiff_t adjust = 0;
  std::size_t extra = 0;
  std::int32_t errors = 0;

  if (index == OPT_SPECIAL_UNKNOWN) {
    // Tried in table order until a rewritten spelling is known. "--machine-no-foo" is first looked
    // up as "-mno-foo", and only if that is unknown as a negated "-mfoo".
    for (const opt_prefix_row &p : opt_prefix_map) {
      std::size_t plen = std::strlen(p.prefix);
      if (std::strncmp(word, p.prefix, plen) != 0)
        continue;
      const char *rest_word;
      std::size_t matched;
      std::size_t words = 0;
      if (!p.next_word_prefix) {
        if (p.needs_rest && word[plen] == '\0')
          continue;
        rest_word = word;
        matched = plen;
      } else {
        // The following word belongs to the option only when this word is
        // the prefix alone ("--std c99"); "--stdx c99" is no such form and
        // must not swallow its neighbour.
        if (word[plen] != '\0' || at + 1 >= argc)
          continue;
        std::size_t nlen = std::strlen(p.next_word_prefix);
        if (std::strncmp(argv[at + 1], p.next_word_prefix, nlen) != 0 ||
            (p.needs_rest && argv[at + 1][nlen] == '\0'))
          continue;
        rest_word = argv[at + 1];
        matched = nlen;
        words = 1;
      }
      value = !p.negated;
      // Builds the standard spelling for the lookup alone. Arguments are later taken from argv, so
      // it can be freed at once.
      char *standard = cat_alloc(p.replacement, rest_word + matched, nullptr);
      index = opt_find_by_name(standard + 1, lang_mask);
      std::free(standard);
      if (index != OPT_SPECIAL_UNKNOWN) {
        // For "--std=c99" this is 6 - 5 = 1. For "--std c99" nothing of the second word is
        // matched, which gives 0 - 5 = -5.
        adjust = static_cast<std::ptrdiff_t>(matched) -
                 static_cast<std::ptrdiff_t>(std::strlen(p.replacement));
        extra = words;
        break;
      }
    }
  }

  // An unknown word is consumed alone and reported as typed. value is set to 1 here because a
  // failed prefix row may have left it at 0.
  if (index == OPT_SPECIAL_UNKNOWN) {
    d->index = OPT_SPECIAL_UNKNOWN;
    d->arg = word;
    d->value = 1;
    d->canonical[0] = word;
    d->canonical_count = 1;
    d->orig_text = join_words(argv + at, 1);
    return 1;
  }

  const opt_record *option = &opt_table[index];
  // The negative form of such a row is treated as an unknown option, not as an error of the row
  // itself.
  if (value == 0 && option->bits.reject_negative) {
    d->index = OPT_SPECIAL_UNKNOWN;
    d->arg = word;
    d->value = 0;
    d->errors = OPT_ERR_NEGATIVE;
    d->canonical[0] = word;
    d->canonical_count = 1;
    d->orig_text = join_words(argv + at, 1);
    return 1;
  }

  const char *warn_msg = option->warn_msg;
  if (option->bits.disabled)
    errors |= OPT_ERR_DISABLED;
  bool separate = takes_separate(*option, lang_mask);
  // The field stores one less than the number of words: 0 means one argument.
  std::size_t separate_nargs = separate ? option->bits.separate_nargs + 1u : 0;

  // The word holding the option text and any joined argument.
  std::size_t own = at + extra;
  std::size_t consumed = 1 + extra;
  const char *arg = nullptr;
  bool arg_separate = false;
  std::size_t separate_taken = 0;
  const char *separate_args[4] = {nullptr, nullptr, nullptr, nullptr};
  if (option->flags & OPT_JOINED) {
    // Skips the '-', the row's text and the prefix difference. For a "-std=" row with text_len 4,
    // "--std=c99" gives 4 + 1 + 1 = 6, and "--std c99" gives 4 + 1 - 5 = 0 in the second word;
    // both reach "c99".
    arg = argv[own] + option->text_len + 1 + adjust;
    // Nothing joined: an allowed empty argument stays "", a row that is also separate takes the
    // next word, and otherwise null marks the argument as missing.
    if (*arg == '\0' && !option->bits.missing_ok) {
      if (separate) {
        if (own + 1 < argc) {
          arg = argv[own + 1];
          arg_separate = true;
          separate_args[0] = arg;
          separate_taken = 1;
          ++consumed;
        } else {
          arg = nullptr;
        }
      } else {
        arg = nullptr;
      }
    }
  } else if (separate) {
    for (std::size_t i = 0; i < separate_nargs; ++i) {
      // Stops at the end of argv but keeps the words already taken, so consumed stays right for
      // orig_text.
      if (own + 1 + i >= argc) {
        errors |= OPT_ERR_MISSING_ARG;
        break;
      }
      separate_args[i] = argv[own + 1 + i];
      ++separate_taken;
      ++consumed;
    }
    arg = separate_args[0];
    arg_separate = arg != nullptr;
  }
  if (!arg && ((option->flags & OPT_JOINED) || separate))
    errors |= OPT_ERR_MISSING_ARG;

  // Aliases.
  if (option->alias_target != opt_count &&
      (!option->bits.separate_alias || arg_separate)) {
    std::size_t target = option->alias_target;
    // The ignore target is no table row, so it is handled before the lookup below.
    if (target == OPT_SPECIAL_IGNORE) {
      zor_assert(!option->alias_arg);
      zor_assert(!option->neg_alias_arg);
      index = OPT_SPECIAL_IGNORE;
      arg = nullptr;
      value = 1;
    } else {
      const opt_record *t = &opt_table[target];
      // Aliases are followed one step only. A target may be an alias itself just when it acts as
      // one solely for separate arguments.
      zor_assert(t->alias_target == opt_count || t->bits.separate_alias);
      if (option->neg_alias_arg) {
        zor_assert(option->alias_arg);
        zor_assert(!arg);
        zor_assert(!option->bits.negative_alias);
        // Turns polarity into an argument: the positive form passes alias_arg and the negative one
        // neg_alias_arg. The target then always sees a positive option.
        arg = value ? option->alias_arg : option->neg_alias_arg;
        value = 1;
      } else if (option->alias_arg) {
        zor_assert(value == 1);
        zor_assert(!arg);
        zor_assert(!option->bits.negative_alias);
        arg = option->alias_arg;
      } else if (option->bits.negative_alias) {
        value = !value;
      }
      if (value == 0)
        zor_assert(!t->bits.reject_negative);
      // The words were collected by the alias row's count, which has to agree with what the target
      // expects.
      if (separate_taken > 1 || t->bits.separate_nargs)
        zor_assert(separate_taken == t->bits.separate_nargs + 1u);
      if (!(errors & OPT_ERR_MISSING_ARG)) {
        if ((t->flags & OPT_JOINED) || takes_separate(*t, lang_mask)) {
          // An alias without an argument may lead to a target that takes one only if that target
          // accepts an empty argument.
          if (!arg) {
            zor_assert(t->bits.missing_ok);
            arg = "";
          }
        } else {
          zor_assert(!arg);
        }
      }
      if (t->warn_msg) {
        // Only one warning can be carried, so the alias and its target must not both have one.
        zor_assert(!warn_msg);
        warn_msg = t->warn_msg;
      }
      if (t->bits.disabled)
        errors |= OPT_ERR_DISABLED;
      // From here on the checks, the argument conversion and the canonical text all use the target
      // row.
      index = target;
      option = t;
    }
  }

  // The language check; for an ignored row the row itself is checked.
  if (wrong_language(*option, lang_mask))
    errors |= OPT_ERR_WRONG_LANG;

  if (arg && index != OPT_SPECIAL_IGNORE) {
    // argv must not be changed, so the lower-cased text is a copy. The loop runs to n inclusive to
    // bring the NUL along. It precedes the enum search, which is case-sensitive.
    if (option->bits.to_lower) {
      std::size_t n = std::strlen(arg);
      char *lower =
          static_cast<char *>(opt_obstack_alloc(&opt_text_obstack, n + 1));
      for (std::size_t i = 0; i <= n; ++i)
        lower[i] = static_cast<char>(
            char_lower_table[static_cast<unsigned char>(arg[i])]);
      arg = lower;
    }
    if (option->bits.uinteger) {
      value = opt_parse_uint(arg);
      // -1 is free to signal failure because a valid number is never negative.
      if (value == -1)
        errors |= OPT_ERR_UINT_ARG;
    }
    if (option->var_kind == OPT_VAR_ENUM) {
      const opt_enum_desc &e = opt_enum_table[option->enum_index];
      zor_assert(value == 1);
      if (opt_enum_find_text(e.values, arg, &value, lang_mask)) {
        const char *text = nullptr;
        // Replaces the typed spelling by the canonical one, so synonyms with one value give the
        // same canonical option. Without a canonical row the typed text stays.
        if (opt_enum_find_value(e.values, &text, value, lang_mask)) {
          zor_assert(text);
          arg = text;
        }
      } else {
        errors |= OPT_ERR_ENUM_ARG;
      }
    }
  }

  d->index = index;
  d->arg = arg;
  d->value = value;
  d->errors = errors;
  d->warn_msg = warn_msg;
  // canonical has four slots, so an option may span at most four words.
  zor_assert(consumed >= 1 && consumed <= 4);
  // Stands for an ignored option; for others the call below sets the count again.
  d->canonical_count = consumed;
  if (index != OPT_SPECIAL_IGNORE) {
    generate_canonical_option(index, arg, value, d);
    // generate_canonical_option knows one argument, so the others are added behind it. With three
    // arguments, slots 2 and 3 are filled and the count becomes 4.
    if (separate_taken > 1) {
      zor_assert(separate_taken == consumed - 1);
      for (std::size_t i = 1; i < separate_taken; ++i)
        d->canonical[i + 1] = separate_args[i];
      d->canonical_count = 1 + separate_taken;
    }
  }
  // Joined from argv, so messages show what was typed and not the alias target.
  d->orig_text = join_words(argv + at, consumed);
  return consumed;
}

// The smallest row of the negation group of `row`: the group's identity.
std::size_t negation_group(std::size_t row) {
  std::size_t least = row;
  std::size_t at = row;
  // Follows the links until they return to the start, which requires them to form a closed cycle.
  // For 7, 3, 9 and back to 7 the result is 3 from whichever row it begins.
  do {
    at = static_cast<std::size_t>(opt_table[at].neg_index);
    if (at < least)
      least = at;
  } while (at != row);
  return least;
}

// An element that may cancel, and be cancelled by, other elements.
bool prunable(const opt_decoded &d) {
  // A wrong-language error does not prevent pruning, but other errors do, so that they still get
  // reported. The index test keeps special records away from the table.
  if ((d.errors & ~OPT_ERR_WRONG_LANG) || d.index >= opt_count)
    return false;
  const opt_record &r = opt_table[d.index];
  // A negative link means the row cancels nothing, and joined rows are kept since their arguments
  // may differ.
  return r.neg_index >= 0 && !(r.flags & OPT_JOINED);
}

// Drops every element that a later element of the same negation group (in
// either polarity) cancels.  The groups are cycles of the negation links,
// so a later element cancels an earlier one exactly when both rows lie on
// one cycle; walking the array backwards and remembering the groups seen
// so far decides each element in one step.
unsigned prune_options(opt_decoded *decoded, unsigned count) {
  // One flag per table row, used at the group's smallest row number.
  auto *seen = static_cast<unsigned char *>(calloc_or_exit(opt_count, 1));
  unsigned char *keep =
      static_cast<unsigned char *>(malloc_or_exit(count ? count : 1));
  for (unsigned i = count; i-- > 0;) {
    keep[i] = 1;
    const opt_decoded &d = decoded[i];
    zor_assert(d.index < opt_count || (d.index >= OPT_SPECIAL_UNKNOWN &&
                                       d.index <= OPT_SPECIAL_INPUT_FILE));
    // Such an element stays and leaves its group unmarked, so it cancels nothing before it.
    if (!prunable(d))
      continue;
    std::size_t group = negation_group(d.index);
    // Going backwards, the first member met is the last on the command line and is kept. Of -Wfoo
    // -Wno-foo -Wfoo just the final one remains.
    if (seen[group])
      keep[i] = 0;
    seen[group] = 1;
  }
  unsigned out = 0;
  // Compacts in place and keeps the order; out never passes i, so no element is overwritten before
  // it is read.
  for (unsigned i = 0; i < count; ++i)
    if (keep[i])
      decoded[out++] = decoded[i];
  std::free(keep);
  std::free(seen);
  return out;
}

} // namespace

void generate_canonical_option(std::size_t index, const char *arg, int value,
                               opt_decoded *decoded) {
  const opt_record &r = opt_table[index];
  const char *text = r.text;
  // Rebuilds the negative spelling: "-Wfoo" with value 0 becomes "-Wno-foo". Outside -W, -f and -m
  // there is no such form, so the plain text is used.
  if (value == 0 && !r.bits.reject_negative &&
      (text[1] == 'W' || text[1] == 'f' || text[1] == 'm')) {
    char head[3] = {'-', text[1], '\0'};
    text = opt_obstack_concat(head, "no-", text + 2, nullptr);
  }
  decoded->canonical[2] = nullptr;
  decoded->canonical[3] = nullptr;
  if (!arg) {
    decoded->canonical[0] = text;
    decoded->canonical[1] = nullptr;
    decoded->canonical_count = 1;
  } else if ((r.flags & OPT_SEPARATE) && !r.bits.separate_alias) {
    // A row that is both joined and separate also takes this two-word form, unless its separate
    // form is an alias.
    decoded->canonical[0] = text;
    decoded->canonical[1] = arg;
    decoded->canonical_count = 2;
  } else {
    zor_assert(r.flags & OPT_JOINED);
    // The only one-word form with an argument, so the row has to be joined.
    decoded->canonical[0] = opt_obstack_concat(text, arg, nullptr);
    decoded->canonical[1] = nullptr;
    decoded->canonical_count = 1;
  }
}

void generate_option(std::size_t index, const char *arg, int value,
                     std::uint32_t lang_mask, opt_decoded *decoded) {
  zor_assert(index < opt_count);
  // Clears first because the canonical step below does not fill every field.
  clear_decoded(decoded);
  decoded->index = index;
  decoded->arg = arg;
  decoded->value = value;
  // The same language test as for typed options; the record is completed either way and the caller
  // decides what to do.
  decoded->errors =
      wrong_language(opt_table[index], lang_mask) ? OPT_ERR_WRONG_LANG : 0;
  generate_canonical_option(index, arg, value, decoded);
  switch (decoded->canonical_count) {
  case 1:
    decoded->orig_text = decoded->canonical[0];
    break;
  case 2:
    // There is no typed text to quote, so the two canonical words are joined with a blank.
    decoded->orig_text = opt_obstack_concat(decoded->canonical[0], " ",
                                            decoded->canonical[1], nullptr);
    break;
  default:
    zor_unreachable();
  }
}

// The file name serves as argument, original text and canonical word alike; the pointer is shared,
// so the name must outlive the record.
void opt_make_input_record(const char *file, opt_decoded *decoded) {
  clear_decoded(decoded);
  decoded->index = OPT_SPECIAL_INPUT_FILE;
  decoded->arg = file;
  decoded->orig_text = file;
  decoded->canonical[0] = file;
  decoded->canonical_count = 1;
  decoded->value = 1;
}

// Decodes the whole vector into a heap array handed to the caller. Its records point into argv and
// the options text stack, so both must outlive them.
void opt_decode_argv(unsigned argc, const char *const *argv,
                     std::uint32_t lang_mask, opt_decoded **decoded,
                     unsigned *decoded_count) {
  // Room for one element per word (at least one, so that an empty vector
  // still yields a valid array).
  auto *out = static_cast<opt_decoded *>(
      malloc_or_exit(sizeof(opt_decoded) * (argc ? argc : 1)));
  unsigned n = 0;
  // The program name gets its own record and is never decoded, even if it starts with '-'.
  if (argc > 0) {
    opt_decoded &p = out[n++];
    clear_decoded(&p);
    p.index = OPT_SPECIAL_PROGRAM_NAME;
    p.arg = argv[0];
    p.orig_text = argv[0];
    p.canonical[0] = argv[0];
    p.canonical_count = 1;
    p.value = 1;
  }
  // Each round uses at least one word and writes one record, so n cannot exceed argc.
  for (std::size_t i = 1; i < argc;) {
    const char *word = argv[i];
    opt_decoded &d = out[n++];
    // A lone "-" counts as an input file, as does any word without a dash, the empty one included.
    if (word[0] != '-' || word[1] == '\0') {
      opt_make_input_record(word, &d);
      ++i;
      continue;
    }
    clear_decoded(&d);
    // Moves past the option and the argument words it took, so those are not decoded again.
    i += decode_cmdline_option(argv, argc, i, lang_mask, &d);
  }
  // Pruning waits for the full array, since only later options can cancel earlier ones.
  n = prune_options(out, n);
  *decoded = static_cast<opt_decoded *>(
      realloc_or_exit(out, sizeof(opt_decoded) * (n ? n : 1)));
  *decoded_count = n;
}
