// Recursive-descent parser for Itanium C++ ABI mangled names.  Every routine
// starts at the cursor, moves it past what it accepted and returns a node, or
// null when the text does not match (which fails the whole parse: there is
// no backtracking).
#include "support/demangle-parse.h"

#include <climits>
#include <cstring>

#include "support/chartab.h"

namespace {

// Byte tests through the C-locale tables.
bool has_class(char c, std::uint16_t mask) {
  // A byte of 0x80 or above becomes 128 to 255, whose table entries are 0, so it counts as neither
  // digit nor letter.
  return char_has_class(static_cast<unsigned char>(c), mask);
}
bool is_digit(char c) { return has_class(c, CC_DIGIT); }
bool is_lower(char c) { return has_class(c, CC_LOWER); }
bool is_upper(char c) { return has_class(c, CC_UPPER); }

// Keeps the parser's recursion within DMG_MAX_DEPTH: deep input (thousands of
// pointer levels, say) fails instead of overflowing the stack.
struct depth_guard {
  dmg_parse_info *di;
  // The level is counted before too_deep is asked, so DMG_MAX_DEPTH nested guards pass and the
  // next one fails. The destructor takes the level back on every return path, so depth measures
  // nesting and not the number of calls.
  explicit depth_guard(dmg_parse_info *info) : di(info) { ++di->depth; }
  ~depth_guard() { --di->depth; }
  bool too_deep() const { return di->depth > DMG_MAX_DEPTH; }
};

// The parser relies on the text ending in a NUL: at the end this gives '\0', which matches no
// grammar letter.
char peek(const dmg_parse_info *di) { return *di->cursor; }
// The character after the next one; the NUL at the end is never passed.
char peek_second(const dmg_parse_info *di) {
  return *di->cursor ? di->cursor[1] : '\0';
}
void advance(dmg_parse_info *di, int count) {
  // Stops at the NUL even when COUNT asks for more, so a code cut short by the end of the text
  // cannot carry the cursor past it.
  while (count-- > 0 && *di->cursor)
    ++di->cursor;
}
char next_char(dmg_parse_info *di) {
  char c = *di->cursor;
  if (c)
    ++di->cursor;
  return c;
}
// Consumes the character only on a match. C must not be NUL, since a match at the end of the text
// would step over the terminator.
bool check_char(dmg_parse_info *di, char c) {
  if (*di->cursor != c)
    return false;
  ++di->cursor;
  return true;
}
bool at_text(const dmg_parse_info *di, const char *two) {
  return di->cursor[0] == two[0] && di->cursor[0] && di->cursor[1] == two[1];
}

// Nodes come from the fixed array in DI and are not given back one by one. When the array is used
// up the result is null, which the callers pass on as a failed parse.
dmg_node *new_node(dmg_parse_info *di, dmg_kind kind) {
  if (di->next_node >= di->node_capacity)
    return nullptr;
  dmg_node *n = &di->nodes[di->next_node++];
  std::memset(n, 0, sizeof *n);
  n->kind = kind;
  return n;
}

dmg_node *make_number_node(dmg_parse_info *di, dmg_kind kind, long value) {
  dmg_node *n = new_node(di, kind);
  if (n)
    n->u.number = value;
  return n;
}

// Records a substitution candidate. Its position in subs is the number that a later S_, S0_ or S1_
// refers to, so one candidate too many or too few shifts every later reference. A null node is
// refused, which lets a caller hand over a parse result without testing it first.
bool add_sub(dmg_parse_info *di, dmg_node *node) {
  if (!node || di->next_sub >= di->sub_capacity)
    return false;
  di->subs[di->next_sub++] = node;
  return true;
}

// Compact number: '_' is 0, N '_' is N + 1; a sign fails.  -1 on failure.
long parse_compact_number(dmg_parse_info *di) {
  if (check_char(di, '_'))
    return 0;
  if (peek(di) == 'n')
    return -1;
  long n;
  // Without digits the number reads as 0, and the test for '_' then rejects the text. Refusing
  // INT_MAX keeps N + 1 within the range of int.
  if (!dmg_parse_number(di, &n) || n >= INT_MAX || !check_char(di, '_'))
    return -1;
  return n + 1;
}

// A positive decimal length, with overflow checks; -1 on failure.
long parse_positive_number(dmg_parse_info *di) {
  // dmg_parse_number accepts a sign and even a text without digits, so the digit test has to come
  // first; a length of 0 is refused afterwards.
  if (!is_digit(peek(di)))
    return -1;
  long n;
  if (!dmg_parse_number(di, &n) || n <= 0)
    return -1;
  return n;
}

// The discriminator is optional: without a leading '_' nothing is consumed and the result is still
// true. With it at least one digit must follow. The value is read past and not stored.
bool parse_discriminator(dmg_parse_info *di) {
  if (!check_char(di, '_'))
    return true;
  if (!is_digit(peek(di)))
    return false;
  long n;
  return dmg_parse_number(di, &n);
}

dmg_node *parse_unqualified_name(dmg_parse_info *di);
dmg_node *parse_nested_name(dmg_parse_info *di);
dmg_node *parse_local_name(dmg_parse_info *di);
dmg_node *parse_special_name(dmg_parse_info *di);
dmg_node *parse_bare_function_type(dmg_parse_info *di, bool has_return);

// An unqualified name followed by optional template arguments, as used in
// expressions (not a substitution candidate).
dmg_node *parse_unqualified_with_args(dmg_parse_info *di) {
  dmg_node *n = parse_unqualified_name(di);
  // If the argument list fails, dmg_make_node gets a null child and returns null, so the whole
  // name fails with it.
  if (n && peek(di) == 'I')
    n = dmg_make_node(di, DMG_TEMPLATE, n, dmg_parse_template_args(di));
  return n;
}

// Takes LENGTH characters as they stand, after checking that so many are left. The node points
// into the mangled text instead of copying it. The exception is a name such as _GLOBAL__N_1, with
// '_' at offset 8 and 'N' at offset 9, which is replaced by a fixed text.
dmg_node *parse_identifier(dmg_parse_info *di, long length) {
  const char *start = di->cursor;
  if (length > di->end - start)
    return nullptr;
  di->cursor += length;
  if ((di->options & DMG_JAVA_STYLE) && peek(di) == '$')
    advance(di, 1);
  // The compiler's name for an anonymous namespace.
  if (length >= 10 && std::memcmp(start, "_GLOBAL_", 8) == 0 &&
      (start[8] == '.' || start[8] == '_' || start[8] == '$') &&
      start[9] == 'N') {
    static const char anonymous[] = "(anonymous namespace)";
    return dmg_make_name(di, anonymous, sizeof anonymous - 1);
  }
  return dmg_make_name(di, start, static_cast<int>(length));
}

// Binary search in a table sorted by the two code characters in ASCII order, capital letters
// before small ones. The first loop counts the rows up to the null entry that ends the table. The
// search range excludes high, so an unknown code ends with low equal to high and gives null.
const dmg_operator *find_operator(char c1, char c2) {
  int low = 0;
  int high = 0;
  while (dmg_operators[high].code)
    ++high;
  while (low < high) {
    int mid = low + (high - low) / 2;
    const char *code = dmg_operators[mid].code;
    if (code[0] == c1 && code[1] == c2)
      return &dmg_operators[mid];
    if (code[0] < c1 || (code[0] == c1 && code[1] < c2))
      low = mid + 1;
    else
      high = mid;
  }
  return nullptr;
}

// Accepts null and nodes of other kinds, so it can be applied straight to a parse result. The kind
// is tested first because u.op has a meaning only in an operator node.
bool is_operator_code(const dmg_node *n, const char *code) {
  return n && n->kind == DMG_OPERATOR && std::strcmp(n->u.op->code, code) == 0;
}

dmg_node *parse_ctor_dtor_name(dmg_parse_info *di) {
  // The code holds no name of its own: the class name is the last source name or standard
  // abbreviation read before it. A text that starts with C1 has none, and the parse fails.
  if (!di->last_name)
    return nullptr;
  // Kinds 1 to 4 in code order; C4 and D4 are not accepted.
  static const char ctor_codes[] = "1235";
  static const char dtor_codes[] = "0125";
  bool ctor = next_char(di) == 'C';
  char code = next_char(di);
  const char *codes = ctor ? ctor_codes : dtor_codes;
  // strchr would also find the NUL that ends the code list, so the end of the text is excluded
  // first.
  const char *at = code ? std::strchr(codes, code) : nullptr;
  if (!at)
    return nullptr;
  dmg_node *n = new_node(di, ctor ? DMG_CTOR : DMG_DTOR);
  if (!n)
    return nullptr;
  // The position in the list gives the kind: C1 is 1 and C5 is 4, while D0 is 1, D2 is 3 and D5 is
  // 4.
  n->u.structor.kind = int(at - codes) + 1;
  n->u.structor.name = di->last_name;
  return n;
}

// Parameter types up to the end of the text, '.', 'E' or a ref-qualifier
// before 'E'.  A lone void means no parameters (a list without items).
dmg_node *parse_parameter_list(dmg_parse_info *di) {
  dmg_node *list = nullptr;
  dmg_node **tail = &list;
  for (;;) {
    char c = peek(di);
    if (c == '\0' || c == '.' || c == 'E')
      break;
    // No type begins with E, so an R or O directly before one cannot start a reference type. It is
    // left in place for the caller to read as a ref-qualifier.
    if ((c == 'R' || c == 'O') && peek_second(di) == 'E')
      break;
    dmg_node *type = dmg_parse_type(di);
    if (!type)
      return nullptr;
    *tail = dmg_make_node(di, DMG_ARGLIST, type, nullptr);
    if (!*tail)
      return nullptr;
    // tail is the address of the pointer that takes the next item, so items are appended in text
    // order without walking the list.
    tail = &(*tail)->u.pair.right;
  }
  // At least one type is required, because an empty parameter list is written as v. Clearing that
  // void below leaves one list node with a null item, which callers can tell from the null of a
  // failure.
  if (!list)
    return nullptr;
  if (!list->u.pair.right && list->u.pair.left->kind == DMG_BUILTIN_TYPE &&
      list->u.pair.left->u.builtin->print == DMG_PRINT_VOID)
    list->u.pair.left = nullptr;
  return list;
}

// The first character selects the form: a digit for a plain name, a small letter for an operator,
// C or D for a constructor or destructor, L for a name with an optional discriminator, and U for a
// lambda or an unnamed type. ABI tags that follow are wrapped around the result, the first tag
// innermost.
dmg_node *parse_unqualified_name(dmg_parse_info *di) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  char c = peek(di);
  dmg_node *ret = nullptr;
  if (is_digit(c)) {
    ret = dmg_parse_source_name(di);
  } else if (is_lower(c)) {
    ret = dmg_parse_operator_name(di);
    // A literal operator is completed by its suffix, so li2_k becomes a unary node over the
    // operator and the name _k.
    if (is_operator_code(ret, "li"))
      ret = dmg_make_node(di, DMG_UNARY, ret, dmg_parse_source_name(di));
  } else if (c == 'C' || c == 'D') {
    ret = parse_ctor_dtor_name(di);
  } else if (c == 'L') {
    advance(di, 1);
    ret = dmg_parse_source_name(di);
    if (ret && !parse_discriminator(di))
      return nullptr;
  } else if (c == 'U') {
    char c2 = peek_second(di);
    advance(di, 2);
    if (c2 == 'l') {
      // The parameter types run up to the E, and the compact number after it tells lambdas apart:
      // UlvE_ has number 0 and UlvE0_ number 1.
      dmg_node *params = parse_parameter_list(di);
      if (!params || !check_char(di, 'E'))
        return nullptr;
      long number = parse_compact_number(di);
      if (number < 0)
        return nullptr;
      ret = new_node(di, DMG_LAMBDA);
      if (!ret)
        return nullptr;
      ret->u.numbered.sub = params;
      ret->u.numbered.number = number;
    } else if (c2 == 't') {
      long number = parse_compact_number(di);
      if (number < 0)
        return nullptr;
      ret = make_number_node(di, DMG_UNNAMED_TYPE, number);
    } else {
      return nullptr;
    }
  } else {
    return nullptr;
  }
  // ABI tags; a tag is no class name for a following constructor.
  dmg_node *last = di->last_name;
  while (ret && peek(di) == 'B') {
    advance(di, 1);
    ret = dmg_make_node(di, DMG_TAGGED_NAME, ret, dmg_parse_source_name(di));
    di->last_name = last;
  }
  return ret;
}

// Builds a nested name from left to right, with everything read so far in ret. In N3foo3barE, foo
// becomes ret and a candidate, bar then turns ret into foo::bar, and the E ends the loop without
// being consumed. An E at the very start returns null, so an empty nested name fails.
dmg_node *parse_prefix(dmg_parse_info *di) {
  dmg_node *ret = nullptr;
  for (;;) {
    char c = peek(di);
    char c2 = peek_second(di);
    dmg_kind combine = DMG_QUAL_NAME;
    dmg_node *dc;
    if (c == '\0')
      return nullptr;
    if (c == 'E')
      return ret;
    if (c == 'D' && (c2 == 'T' || c2 == 't')) {
      // decltype in prefix position: a candidate once, as the prefix.
      advance(di, 2);
      dc = dmg_make_node(di, DMG_DECLTYPE, dmg_parse_expression(di), nullptr);
      if (!check_char(di, 'E'))
        return nullptr;
    } else if (is_digit(c) || is_lower(c) || c == 'C' || c == 'U' || c == 'L' ||
               c == 'D') {
      dc = parse_unqualified_name(di);
    } else if (c == 'S') {
      dc = dmg_parse_substitution(di, 1);
    } else if (c == 'I') {
      // Template arguments need a name to apply to. They join ret as a template node and not as a
      // further scope.
      if (!ret)
        return nullptr;
      combine = DMG_TEMPLATE;
      dc = dmg_parse_template_args(di);
    } else if (c == 'T') {
      dc = dmg_parse_template_param(di);
    } else if (c == 'M') {
      // The M leaves ret as it is, and going straight to the next round avoids adding the same
      // prefix as a candidate twice.
      if (!ret)
        return nullptr;
      advance(di, 1);
      continue;
    } else {
      return nullptr;
    }
    if (!dc)
      return nullptr;
    ret = ret ? dmg_make_node(di, combine, ret, dc) : dc;
    if (!ret)
      return nullptr;
    // Each longer prefix becomes a candidate, except directly after an S code. The complete name
    // before the E is left out as well: the type parser adds it when the name is used as a type.
    if (c != 'S' && peek(di) != 'E' && !add_sub(di, ret))
      return nullptr;
  }
}

dmg_node *parse_nested_name(dmg_parse_info *di) {
  if (!check_char(di, 'N'))
    return nullptr;
  dmg_node *ret = nullptr;
  // ret receives the outermost qualifier, and slot is the place beneath the innermost one, or ret
  // itself when there are no qualifiers. The name is hung in there once it is parsed.
  dmg_node **slot = dmg_parse_qualifiers(di, &ret, 1);
  if (!slot)
    return nullptr;
  dmg_node *ref = dmg_parse_ref_qualifier(di);
  *slot = parse_prefix(di);
  if (!*slot || !check_char(di, 'E'))
    return nullptr;
  if (ref) {
    // The ref-qualifier prints after the cv-qualifiers: it wraps them.
    ref->u.pair.left = ret;
    ret = ref;
  }
  return ret;
}

// These entities carry a number of their own, so parse_local_name looks for no discriminator after
// them.
bool is_lambda_or_unnamed(const dmg_node *n) {
  return n && (n->kind == DMG_LAMBDA || n->kind == DMG_UNNAMED_TYPE);
}

// A local name is the encoding of the enclosing function, an E, and the entity inside it. After s
// the entity is a string literal, after d a name within a default argument, and otherwise an
// ordinary name.
dmg_node *parse_local_name(dmg_parse_info *di) {
  if (!check_char(di, 'Z'))
    return nullptr;
  dmg_node *function = dmg_parse_encoding(di, 0);
  if (!function || !check_char(di, 'E'))
    return nullptr;
  dmg_node *entity;
  if (check_char(di, 's')) {
    if (!parse_discriminator(di))
      return nullptr;
    static const char text[] = "string literal";
    entity = dmg_make_name(di, text, sizeof text - 1);
  } else if (check_char(di, 'd')) {
    // The number stands before the name and is stored with it: d_ gives 0 and d0_ gives 1.
    long number = parse_compact_number(di);
    if (number < 0)
      return nullptr;
    dmg_node *name = dmg_parse_name(di);
    if (!name)
      return nullptr;
    if (!is_lambda_or_unnamed(name) && !parse_discriminator(di))
      return nullptr;
    entity = new_node(di, DMG_DEFAULT_ARG);
    if (!entity)
      return nullptr;
    entity->u.numbered.sub = name;
    entity->u.numbered.number = number;
  } else {
    entity = dmg_parse_name(di);
    if (!entity)
      return nullptr;
    if (!is_lambda_or_unnamed(entity) && !parse_discriminator(di))
      return nullptr;
  }
  return dmg_make_node(di, DMG_LOCAL_NAME, function, entity);
}

// Follows the name to its last component: the right side of a qualified or local name, and the
// name beneath an ABI tag.
bool is_ctor_dtor_or_conversion(const dmg_node *n) {
  while (n) {
    switch (n->kind) {
    case DMG_QUAL_NAME:
    case DMG_LOCAL_NAME:
      n = n->u.pair.right;
      break;
    case DMG_TAGGED_NAME:
      n = n->u.pair.left;
      break;
    case DMG_CTOR:
    case DMG_DTOR:
    case DMG_CAST:
      return true;
    default:
      return false;
    }
  }
  return false;
}

// Whether a function of this name mangles its return type.
bool has_return_type(const dmg_node *n) {
  // Template functions mangle a return type unless they are constructors, destructors or
  // conversions. The outermost node decides: foo::bar<int> is a template over a qualified name and
  // gives true, while foo<int>::bar is a qualified name and gives false. Local names and
  // member-function qualifiers are looked through first.
  while (n) {
    if (n->kind == DMG_LOCAL_NAME) {
      n = n->u.pair.right;
    } else if (n->kind == DMG_TEMPLATE) {
      return !is_ctor_dtor_or_conversion(n->u.pair.left);
    } else if (dmg_is_this_qualifier(n)) {
      n = n->u.pair.left;
    } else {
      return false;
    }
  }
  return false;
}

dmg_node *strip_this_qualifiers(dmg_node *n) {
  while (n && dmg_is_this_qualifier(n))
    n = n->u.pair.left;
  return n;
}

// Call offset: 'h' number '_' or 'v' number '_' number '_'; not kept.
bool parse_call_offset(dmg_parse_info *di, char c) {
  // A NUL asks for the letter to be read here. The covariant thunk needs this because each of its
  // two offsets brings its own letter; for the other thunks the letter was already consumed.
  if (c == '\0')
    c = next_char(di);
  long n;
  if (c == 'h')
    return dmg_parse_number(di, &n) && check_char(di, '_');
  if (c == 'v')
    return dmg_parse_number(di, &n) && check_char(di, '_') &&
           dmg_parse_number(di, &n) && check_char(di, '_');
  return false;
}

dmg_node *make_character(dmg_parse_info *di, char c) {
  dmg_node *n = new_node(di, DMG_CHARACTER);
  if (n)
    n->u.character = c;
  return n;
}

// Compound names grow to the left: the parts so far become the left child and the new part the
// right one. The first part stands alone without a compound node.
dmg_node *join_compound(dmg_parse_info *di, dmg_node *so_far, dmg_node *part) {
  if (!part)
    return nullptr;
  return so_far ? dmg_make_node(di, DMG_COMPOUND_NAME, so_far, part) : part;
}

// Gr: a Java resource name with $S, $_ and $$ escapes.
dmg_node *parse_java_resource(dmg_parse_info *di) {
  long n;
  // The count includes the '_' after it, so it must be at least 2 and is reduced by one below. In
  // Gr8_a$Sb$_c, 7 characters remain, and they decode to a/b.c.
  if (!dmg_parse_number(di, &n) || n <= 1 || !check_char(di, '_'))
    return nullptr;
  --n;
  if (n > di->end - di->cursor)
    return nullptr;
  const char *p = di->cursor;
  const char *end = p + n;
  dmg_node *ret = nullptr;
  while (p < end) {
    // A stretch without '$' becomes one name node pointing into the mangled text, and each escape
    // becomes a character node.
    const char *run = p;
    while (p < end && *p != '$')
      ++p;
    if (p > run) {
      ret = join_compound(di, ret, dmg_make_name(di, run, int(p - run)));
      if (!ret)
        return nullptr;
    }
    if (p == end)
      break;
    // An escape takes two characters, so a '$' at the very end of the resource name fails.
    if (p + 1 >= end)
      return nullptr;
    char c;
    switch (p[1]) {
    case 'S':
      c = '/';
      break;
    case '_':
      c = '.';
      break;
    case '$':
      c = '$';
      break;
    default:
      return nullptr;
    }
    ret = join_compound(di, ret, make_character(di, c));
    if (!ret)
      return nullptr;
    p += 2;
  }
  di->cursor = end;
  return dmg_make_node(di, DMG_JAVA_RESOURCE, ret, nullptr);
}

// Two letters select the entity, and the routine for its operand follows: a type, a name or a
// complete encoding. An operand that fails arrives at dmg_make_node as null and makes it return
// null, so it needs no test of its own here.
dmg_node *parse_special_name(dmg_parse_info *di) {
  char c = next_char(di);
  char c2 = next_char(di);
  if (c == 'T') {
    switch (c2) {
    case 'V':
      return dmg_make_node(di, DMG_VTABLE, dmg_parse_type(di), nullptr);
    case 'T':
      return dmg_make_node(di, DMG_VTT, dmg_parse_type(di), nullptr);
    case 'I':
      return dmg_make_node(di, DMG_TYPEINFO, dmg_parse_type(di), nullptr);
    case 'S':
      return dmg_make_node(di, DMG_TYPEINFO_NAME, dmg_parse_type(di), nullptr);
    case 'F':
      return dmg_make_node(di, DMG_TYPEINFO_FN, dmg_parse_type(di), nullptr);
    case 'J':
      return dmg_make_node(di, DMG_JAVA_CLASS, dmg_parse_type(di), nullptr);
    case 'h':
      if (!parse_call_offset(di, 'h'))
        return nullptr;
      return dmg_make_node(di, DMG_THUNK, dmg_parse_encoding(di, 0), nullptr);
    case 'v':
      if (!parse_call_offset(di, 'v'))
        return nullptr;
      return dmg_make_node(di, DMG_VIRTUAL_THUNK, dmg_parse_encoding(di, 0),
                           nullptr);
    case 'c':
      if (!parse_call_offset(di, '\0') || !parse_call_offset(di, '\0'))
        return nullptr;
      return dmg_make_node(di, DMG_COVARIANT_THUNK, dmg_parse_encoding(di, 0),
                           nullptr);
    case 'C': {
      // The text has the derived type first, then an offset that is checked and dropped, then the
      // base. The node turns this round, with the base on the left and the derived type on the
      // right.
      dmg_node *derived = dmg_parse_type(di);
      long offset;
      if (!derived || !dmg_parse_number(di, &offset) || offset < 0 ||
          !check_char(di, '_'))
        return nullptr;
      dmg_node *base = dmg_parse_type(di);
      return dmg_make_node(di, DMG_CONSTRUCTION_VTABLE, base, derived);
    }
    case 'H':
      return dmg_make_node(di, DMG_TLS_INIT, dmg_parse_name(di), nullptr);
    case 'W':
      return dmg_make_node(di, DMG_TLS_WRAPPER, dmg_parse_name(di), nullptr);
    default:
      return nullptr;
    }
  }
  if (c == 'G') {
    switch (c2) {
    case 'V':
      return dmg_make_node(di, DMG_GUARD, dmg_parse_name(di), nullptr);
    case 'R': {
      dmg_node *name = dmg_parse_name(di);
      long number;
      // A missing number reads as 0, so a reference temporary without digits is number 0.
      if (!name || !dmg_parse_number(di, &number))
        return nullptr;
      return dmg_make_node(di, DMG_REFTEMP, name,
                           make_number_node(di, DMG_NUMBER, number));
    }
    case 'A':
      return dmg_make_node(di, DMG_HIDDEN_ALIAS, dmg_parse_encoding(di, 0),
                           nullptr);
    case 'T': {
      // The letter is consumed whatever it is, and only n selects the non-transaction clone.
      dmg_kind kind = next_char(di) == 'n' ? DMG_NONTRANSACTION_CLONE
                                           : DMG_TRANSACTION_CLONE;
      return dmg_make_node(di, kind, dmg_parse_encoding(di, 0), nullptr);
    }
    case 'r':
      return parse_java_resource(di);
    default:
      return nullptr;
    }
  }
  return nullptr;
}

dmg_node *parse_bare_function_type(dmg_parse_info *di, bool has_return) {
  // A leading J announces a return type even where the caller did not expect one from the name.
  if (check_char(di, 'J'))
    has_return = true;
  dmg_node *return_type = nullptr;
  if (has_return) {
    return_type = dmg_parse_type(di);
    if (!return_type)
      return nullptr;
  }
  dmg_node *params = parse_parameter_list(di);
  if (!params)
    return nullptr;
  // return_type stays null when none is mangled, which dmg_make_node allows for this kind.
  return dmg_make_node(di, DMG_FUNCTION_TYPE, return_type, params);
}

dmg_node *parse_function_type(dmg_parse_info *di) {
  if (!check_char(di, 'F'))
    return nullptr;
  // The Y marks C linkage. It is accepted and leaves no trace in the tree.
  check_char(di, 'Y');
  dmg_node *ret = parse_bare_function_type(di, true);
  if (!ret)
    return nullptr;
  // The parameter list stopped in front of an R or O followed by E, so the ref-qualifier is still
  // unread. It becomes the outer node, with the function type as its left child.
  dmg_node *ref = dmg_parse_ref_qualifier(di);
  if (ref) {
    ref->u.pair.left = ret;
    ret = ref;
  }
  if (!check_char(di, 'E'))
    return nullptr;
  return ret;
}

// A10_i has the digits 10 as dimension, A_i has none, and a dimension that starts in another way
// is read as an expression. The digits are kept as text and not converted, so the number may
// exceed an int. The '_' before the element type is required in all three forms.
dmg_node *parse_array_type(dmg_parse_info *di) {
  if (!check_char(di, 'A'))
    return nullptr;
  dmg_node *dim = nullptr;
  if (peek(di) == '_') {
    // no dimension
  } else if (is_digit(peek(di))) {
    const char *start = di->cursor;
    while (is_digit(peek(di)))
      advance(di, 1);
    dim = dmg_make_name(di, start, int(di->cursor - start));
    if (!dim)
      return nullptr;
  } else {
    dim = dmg_parse_expression(di);
    if (!dim)
      return nullptr;
  }
  if (!check_char(di, '_'))
    return nullptr;
  return dmg_make_node(di, DMG_ARRAY_TYPE, dim, dmg_parse_type(di));
}

// Turns the member-function form of a qualifier back into the ordinary one. Other kinds pass
// through unchanged.
dmg_kind plain_qualifier(dmg_kind kind) {
  switch (kind) {
  case DMG_RESTRICT_THIS:
    return DMG_RESTRICT;
  case DMG_VOLATILE_THIS:
    return DMG_VOLATILE;
  case DMG_CONST_THIS:
    return DMG_CONST;
  default:
    return kind;
  }
}

dmg_node *parse_pointer_to_member(dmg_parse_info *di) {
  if (!check_char(di, 'M'))
    return nullptr;
  // The class comes first and the type of the member second: M1Ai is a pointer to an int member of
  // A.
  dmg_node *cls = dmg_parse_type(di);
  if (!cls)
    return nullptr;
  dmg_node *member = nullptr;
  dmg_node **slot = dmg_parse_qualifiers(di, &member, 1);
  if (!slot)
    return nullptr;
  *slot = dmg_parse_type(di);
  if (!*slot)
    return nullptr;
  if (slot != &member && (*slot)->kind != DMG_FUNCTION_TYPE) {
    // Qualifiers of a data member's type are ordinary qualifiers, and the
    // qualified type is a substitution candidate.
    for (dmg_node *q = member; q != *slot; q = q->u.pair.left)
      q->kind = plain_qualifier(q->kind);
    if (!add_sub(di, member))
      return nullptr;
  }
  return dmg_make_node(di, DMG_PTRMEM_TYPE, cls, member);
}

dmg_node *parse_fixed_point(dmg_parse_info *di) {
  // Digits in front of the underlying type mark the accum form. Both numbers are read past and not
  // stored; the node keeps the underlying type, this flag, and whether the last letter was s.
  bool accum = is_digit(peek(di));
  long bits;
  if (accum && !dmg_parse_number(di, &bits))
    return nullptr;
  dmg_node *length = dmg_parse_type(di);
  if (!length || !dmg_parse_number(di, &bits))
    return nullptr;
  bool sat = next_char(di) == 's';
  dmg_node *n = new_node(di, DMG_FIXED_TYPE);
  if (!n)
    return nullptr;
  n->u.fixed.length = length;
  n->u.fixed.accum = accum;
  n->u.fixed.sat = sat;
  return n;
}

dmg_node *parse_vector_type(dmg_parse_info *di) {
  dmg_node *dim;
  // Dv4_f has the digits 4 as dimension, while a '_' in front announces an expression. If neither
  // is there, dmg_make_name gets a length of 0 and returns null, and the type fails.
  if (check_char(di, '_')) {
    dim = dmg_parse_expression(di);
  } else {
    const char *start = di->cursor;
    while (is_digit(peek(di)))
      advance(di, 1);
    dim = dmg_make_name(di, start, int(di->cursor - start));
  }
  if (!dim || !check_char(di, '_'))
    return nullptr;
  return dmg_make_node(di, DMG_VECTOR_TYPE, dim, dmg_parse_type(di));
}

// ROW is the index into dmg_builtin_types: the distance of the letter from a, or 26 and up for the
// D codes. The node points at the static row. The letters whose rows are empty do not get here,
// because parse_type_inner does not take them as built-in types.
dmg_node *make_builtin(dmg_parse_info *di, int row) {
  dmg_node *n = new_node(di, DMG_BUILTIN_TYPE);
  if (n)
    n->u.builtin = &dmg_builtin_types[row];
  return n;
}

// Chooses by the first letter and, unless a case returns early or clears can_subst, records the
// finished type as a substitution candidate at the end. Inner types are complete by then and so
// get the lower numbers: PPi records int* as S_ and int** as S0_.
dmg_node *parse_type_inner(dmg_parse_info *di) {
  char c = peek(di);
  dmg_node *ret;
  bool can_subst = true;

  if (c == 'r' || c == 'V' || c == 'K') {
    // A run of qualifiers forms one type with what follows, so VKi adds a single candidate. The
    // letter just tested guarantees at least one qualifier, so the call sets ret whenever it
    // succeeds.
    dmg_node **slot = dmg_parse_qualifiers(di, &ret, 0);
    if (!slot)
      return nullptr;
    *slot = dmg_parse_type(di);
    if (!*slot || !add_sub(di, ret))
      return nullptr;
    return ret;
  }

  switch (c) {
  case 'a':
  case 'b':
  case 'c':
  case 'd':
  case 'e':
  case 'f':
  case 'g':
  case 'h':
  case 'i':
  case 'j':
  case 'l':
  case 'm':
  case 'n':
  case 'o':
  case 's':
  case 't':
  case 'v':
  case 'w':
  case 'x':
  case 'y':
  case 'z':
    advance(di, 1);
    // Built-in types are no candidates, so this returns before the add_sub at the end.
    return make_builtin(di, c - 'a');
  case 'u':
    advance(di, 1);
    ret =
        dmg_make_node(di, DMG_VENDOR_TYPE, dmg_parse_source_name(di), nullptr);
    break;
  case 'F':
    ret = parse_function_type(di);
    break;
  case '0':
  case '1':
  case '2':
  case '3':
  case '4':
  case '5':
  case '6':
  case '7':
  case '8':
  case '9':
  case 'N':
  case 'Z':
    ret = dmg_parse_name(di);
    break;
  case 'A':
    ret = parse_array_type(di);
    break;
  case 'M':
    ret = parse_pointer_to_member(di);
    break;
  case 'T':
    ret = dmg_parse_template_param(di);
    if (ret && peek(di) == 'I') {
      // The parameter is a candidate by itself and must be recorded before its arguments are read.
      // The template with its arguments follows at the end as a second candidate.
      if (!add_sub(di, ret))
        return nullptr;
      ret = dmg_make_node(di, DMG_TEMPLATE, ret, dmg_parse_template_args(di));
    }
    break;
  case 'S': {
    char c2 = peek_second(di);
    // A digit, '_' or capital letter after the S refers back to an earlier candidate, which must
    // not be added again. Followed by template arguments it forms a new type, and that one is
    // added.
    if (is_digit(c2) || c2 == '_' || is_upper(c2)) {
      ret = dmg_parse_substitution(di, 0);
      if (ret && peek(di) == 'I')
        ret = dmg_make_node(di, DMG_TEMPLATE, ret, dmg_parse_template_args(di));
      else
        can_subst = false;
    } else {
      ret = dmg_parse_name(di);
      // An abbreviation alone, such as Ss, is no candidate. St with a name, or an abbreviation
      // with template arguments, comes back as another kind of node and is recorded.
      if (ret && ret->kind == DMG_SUB_STD)
        can_subst = false;
    }
    break;
  }
  case 'P':
  case 'R':
  case 'O':
  case 'C':
  case 'G': {
    advance(di, 1);
    dmg_kind kind = c == 'P'   ? DMG_POINTER
                    : c == 'R' ? DMG_REFERENCE
                    : c == 'O' ? DMG_RVALUE_REFERENCE
                    : c == 'C' ? DMG_COMPLEX
                               : DMG_IMAGINARY;
    ret = dmg_make_node(di, kind, dmg_parse_type(di), nullptr);
    break;
  }
  case 'U': {
    advance(di, 1);
    // The qualifier is read first but becomes the right child; the type it modifies goes on the
    // left.
    dmg_node *qualifier = dmg_parse_source_name(di);
    if (!qualifier)
      return nullptr;
    ret =
        dmg_make_node(di, DMG_VENDOR_TYPE_QUAL, dmg_parse_type(di), qualifier);
    break;
  }
  case 'D': {
    advance(di, 1);
    char c2 = next_char(di);
    switch (c2) {
    case 'T':
    case 't':
      ret = dmg_make_node(di, DMG_DECLTYPE, dmg_parse_expression(di), nullptr);
      if (ret && !check_char(di, 'E'))
        return nullptr;
      break;
    case 'p':
      ret = dmg_make_node(di, DMG_PACK_EXPANSION, dmg_parse_type(di), nullptr);
      break;
    case 'a': {
      static const char text[] = "auto";
      return dmg_make_name(di, text, sizeof text - 1);
    }
    case 'F':
      return parse_fixed_point(di);
    case 'v':
      ret = parse_vector_type(di);
      break;
    default: {
      // Df, Dd, De, Dh, Ds, Di, Dn: the rows after z.
      static const char codes[] = "fdehsin";
      const char *at = c2 ? std::strchr(codes, c2) : nullptr;
      if (!at)
        return nullptr;
      // The rows follow the order of the code string: Df is row 26, Dd row 27 and Dn row 32.
      return make_builtin(di, 26 + int(at - codes));
    }
    }
    break;
  }
  default:
    return nullptr;
  }
  if (ret && can_subst && !add_sub(di, ret))
    return nullptr;
  return ret;
}

dmg_node *parse_template_arg(dmg_parse_info *di) {
  switch (peek(di)) {
  case 'X': {
    advance(di, 1);
    dmg_node *e = dmg_parse_expression(di);
    if (!e || !check_char(di, 'E'))
      return nullptr;
    return e;
  }
  case 'L':
    return dmg_parse_literal(di);
  case 'I':
  case 'J':
    return dmg_parse_template_args(di);
  default:
    return dmg_parse_type(di);
  }
}

// Items up to the terminator as a chain of list nodes of that kind; an
// immediate terminator gives a list without items.
dmg_node *parse_list(dmg_parse_info *di, dmg_kind kind, char terminator,
                     dmg_node *(*parse_item)(dmg_parse_info *)) {
  if (check_char(di, terminator))
    return dmg_make_node(di, kind, nullptr, nullptr);
  dmg_node *list = nullptr;
  dmg_node **tail = &list;
  // An item fails at the end of the text, so a list without its terminator ends in a failed parse
  // and not in an endless loop.
  do {
    dmg_node *item = parse_item(di);
    if (!item)
      return nullptr;
    *tail = dmg_make_node(di, kind, item, nullptr);
    if (!*tail)
      return nullptr;
    tail = &(*tail)->u.pair.right;
  } while (!check_char(di, terminator));
  return list;
}

// Expressions up to the terminator, as an argument list.
dmg_node *parse_expression_list(dmg_parse_info *di, char terminator) {
  return parse_list(di, DMG_ARGLIST, terminator, dmg_parse_expression);
}

// The first operand of these operators is a type, where the other binary operators have an
// expression.
bool is_named_cast(const dmg_node *op) {
  return is_operator_code(op, "cc") || is_operator_code(op, "dc") ||
         is_operator_code(op, "rc") || is_operator_code(op, "sc");
}

dmg_node *parse_operator_expression(dmg_parse_info *di) {
  dmg_node *op = dmg_parse_operator_name(di);
  if (!op)
    return nullptr;
  // This operator applies to a type, so it is handled before the general unary case, which would
  // read an expression.
  if (is_operator_code(op, "st"))
    return dmg_make_node(di, DMG_UNARY, op, dmg_parse_type(di));
  // The arity decides how many operands are read. It comes from the table for a known operator,
  // from the digit in the text for a vendor operator, and is 1 for a conversion.
  int arity;
  switch (op->kind) {
  case DMG_OPERATOR:
    arity = op->u.op->arity;
    break;
  case DMG_EXTENDED_OPERATOR:
    arity = op->u.ext_op.args;
    break;
  case DMG_CAST:
    arity = 1;
    break;
  default:
    return nullptr;
  }
  switch (arity) {
  case 0:
    return dmg_make_node(di, DMG_NULLARY, op, nullptr);
  case 1: {
    bool postfix = false;
    // pp_ is the prefix form, and pp without the '_' the postfix form. The postfix form is marked
    // in the tree by an argument pair that holds the same operand twice.
    if (is_operator_code(op, "pp") || is_operator_code(op, "mm"))
      postfix = !check_char(di, '_');
    dmg_node *operand;
    // A conversion followed by '_' takes a list of expressions up to an E; without it there is a
    // single expression.
    if (op->kind == DMG_CAST && check_char(di, '_'))
      operand = parse_expression_list(di, 'E');
    else
      operand = dmg_parse_expression(di);
    if (postfix)
      operand = dmg_make_node(di, DMG_BINARY_ARGS, operand, operand);
    return dmg_make_node(di, DMG_UNARY, op, operand);
  }
  case 2: {
    dmg_node *left =
        is_named_cast(op) ? dmg_parse_type(di) : dmg_parse_expression(di);
    if (!left)
      return nullptr;
    dmg_node *right;
    // A call has its arguments as a list up to an E, and the member accesses dt and pt are
    // followed by a name with optional template arguments. The other operators take a second
    // expression.
    if (is_operator_code(op, "cl"))
      right = parse_expression_list(di, 'E');
    else if (is_operator_code(op, "dt") || is_operator_code(op, "pt"))
      right = parse_unqualified_with_args(di);
    else
      right = dmg_parse_expression(di);
    return dmg_make_node(di, DMG_BINARY, op,
                         dmg_make_node(di, DMG_BINARY_ARGS, left, right));
  }
  case 3: {
    dmg_node *first, *second, *third;
    // The third operand is tested here because a DMG_TRINARY_ARG2 node accepts a null right child.
    // A missing first or second operand is refused by dmg_make_node further down.
    if (is_operator_code(op, "qu")) {
      first = dmg_parse_expression(di);
      second = dmg_parse_expression(di);
      third = dmg_parse_expression(di);
      if (!third)
        return nullptr;
    } else if (is_operator_code(op, "nw") || is_operator_code(op, "na")) {
      // The placement arguments run up to the '_', and the allocated type follows. An E then means
      // no initializer, pi starts a list in parentheses that ends with an E, and il is left for
      // the expression parser, which reads the braced list from its code on.
      first = parse_expression_list(di, '_');
      second = dmg_parse_type(di);
      if (check_char(di, 'E')) {
        third = nullptr;
      } else if (at_text(di, "pi")) {
        advance(di, 2);
        third = parse_expression_list(di, 'E');
        if (!third)
          return nullptr;
      } else if (at_text(di, "il")) {
        third = dmg_parse_expression(di);
        if (!third)
          return nullptr;
      } else {
        return nullptr;
      }
    } else {
      return nullptr;
    }
    return dmg_make_node(
        di, DMG_TRINARY, op,
        dmg_make_node(di, DMG_TRINARY_ARG1, first,
                      dmg_make_node(di, DMG_TRINARY_ARG2, second, third)));
  }
  default:
    return nullptr;
  }
}

} // namespace

// The kinds listed here keep their data in another union member than the left and right pair.
// dmg_make_node refuses them, and code that walks a tree must not read u.pair in such a node.
bool dmg_is_leaf_kind(int kind) {
  switch (kind) {
  case DMG_NAME:
  case DMG_TEMPLATE_PARAM:
  case DMG_FUNCTION_PARAM:
  case DMG_CTOR:
  case DMG_DTOR:
  case DMG_SUB_STD:
  case DMG_BUILTIN_TYPE:
  case DMG_FIXED_TYPE:
  case DMG_OPERATOR:
  case DMG_EXTENDED_OPERATOR:
  case DMG_CHARACTER:
  case DMG_NUMBER:
  case DMG_LAMBDA:
  case DMG_DEFAULT_ARG:
  case DMG_UNNAMED_TYPE:
    return true;
  default:
    return false;
  }
}

// Null gives false, which also ends the loops that walk down a chain of these nodes.
bool dmg_is_this_qualifier(const dmg_node *node) {
  if (!node)
    return false;
  switch (node->kind) {
  case DMG_RESTRICT_THIS:
  case DMG_VOLATILE_THIS:
  case DMG_CONST_THIS:
  case DMG_REFERENCE_THIS:
  case DMG_RVALUE_REFERENCE_THIS:
    return true;
  default:
    return false;
  }
}

// Makes a node with two children and checks that the children its kind needs are present. This is
// how failure travels upwards: callers nest parse calls as arguments, and a null from one of them
// yields a null node. A new kind with an optional child must be added to the right group, since
// the default demands a left child.
dmg_node *dmg_make_node(dmg_parse_info *di, int kind, dmg_node *left,
                        dmg_node *right) {
  if (kind < 0 || kind > DMG_LAST_KIND || dmg_is_leaf_kind(kind))
    return nullptr;
  switch (kind) {
  case DMG_QUAL_NAME:
  case DMG_LOCAL_NAME:
  case DMG_TYPED_NAME:
  case DMG_TEMPLATE:
  case DMG_CONSTRUCTION_VTABLE:
  case DMG_VENDOR_TYPE_QUAL:
  case DMG_PTRMEM_TYPE:
  case DMG_VECTOR_TYPE:
  case DMG_UNARY:
  case DMG_BINARY:
  case DMG_BINARY_ARGS:
  case DMG_TRINARY:
  case DMG_TRINARY_ARG1:
  case DMG_LITERAL:
  case DMG_LITERAL_NEG:
  case DMG_COMPOUND_NAME:
  case DMG_TAGGED_NAME:
  case DMG_CLONE:
    if (!left || !right)
      return nullptr;
    break;
  case DMG_ARRAY_TYPE:
  // The left child may be missing here: an array without a dimension, or an initializer list
  // without a type.
  case DMG_INITIALIZER_LIST:
    if (!right)
      return nullptr;
    break;
  // Qualifier nodes are made before the text they qualify is parsed and get their left child
  // later. A function type may have no return type, and a list node may have no item.
  case DMG_RESTRICT:
  case DMG_VOLATILE:
  case DMG_CONST:
  case DMG_RESTRICT_THIS:
  case DMG_VOLATILE_THIS:
  case DMG_CONST_THIS:
  case DMG_REFERENCE_THIS:
  case DMG_RVALUE_REFERENCE_THIS:
  case DMG_FUNCTION_TYPE:
  case DMG_ARGLIST:
  case DMG_TEMPLATE_ARGLIST:
    break;
  default:
    if (!left)
      return nullptr;
    break;
  }
  dmg_node *n = new_node(di, static_cast<dmg_kind>(kind));
  if (!n)
    return nullptr;
  n->u.pair.left = left;
  n->u.pair.right = right;
  return n;
}

dmg_node *dmg_make_name(dmg_parse_info *di, const char *text, int length) {
  // The text is not copied, so it must live as long as the node; the callers here pass a part of
  // the mangled text or a static string. An empty name counts as a failure.
  if (!text || length <= 0)
    return nullptr;
  dmg_node *n = new_node(di, DMG_NAME);
  if (!n)
    return nullptr;
  n->u.name.text = text;
  n->u.name.length = length;
  return n;
}

bool dmg_parse_number(dmg_parse_info *di, long *value) {
  // A leading n means a negative number. Digits are not required: without them the value is 0 and
  // the result still true, so callers that need a digit test for one first.
  bool negative = check_char(di, 'n');
  long n = 0;
  while (is_digit(peek(di))) {
    int digit = next_char(di) - '0';
    // Tests before multiplying that the result stays within INT_MAX. With a 32-bit int, 214748364
    // followed by 7 gives exactly 2147483647 and passes, while a following 8 lowers the limit to
    // 214748363 and fails.
    if (n > (INT_MAX - digit) / 10)
      return false;
    n = n * 10 + digit;
  }
  *value = negative ? -n : n;
  return true;
}

dmg_node *dmg_parse_mangled_name(dmg_parse_info *di, int top_level) {
  // The '_' is consumed if present and is required only at the top level.
  if (!check_char(di, '_') && top_level)
    return nullptr;
  if (!check_char(di, 'Z'))
    return nullptr;
  dmg_node *p = dmg_parse_encoding(di, top_level);
  if (!p)
    return nullptr;
  // Clone suffixes such as .isra.0, .constprop.3.1 or .7.
  if (top_level && (di->options & DMG_WITH_PARAMS)) {
    // Each round takes one suffix: a word of small letters and '_', any number of dotted digit
    // groups after it, or digit groups alone. So .constprop.3.1 makes one clone node, and
    // .isra.0.constprop.1 makes two, the later one outside. Text that fits neither form stays
    // unread at the cursor.
    for (;;) {
      const char *s = di->cursor;
      if (s[0] != '.' || !(is_lower(s[1]) || s[1] == '_' || is_digit(s[1])))
        break;
      const char *e = s;
      if (is_lower(e[1]) || e[1] == '_') {
        e += 2;
        while (is_lower(*e) || *e == '_')
          ++e;
      }
      while (e[0] == '.' && is_digit(e[1])) {
        e += 2;
        while (is_digit(*e))
          ++e;
      }
      di->cursor = e;
      p = dmg_make_node(di, DMG_CLONE, p, dmg_make_name(di, s, int(e - s)));
      if (!p)
        return nullptr;
    }
  }
  return p;
}

// Parses a special name, the name of a data object, or a function name with its type. What follows
// the name tells the last two apart: at the end of the text or before an E there are no parameters
// and the name stands alone.
dmg_node *dmg_parse_encoding(dmg_parse_info *di, int top_level) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  char c = peek(di);
  if (c == 'G' || c == 'T')
    return parse_special_name(di);
  dmg_node *name = dmg_parse_name(di);
  if (!name)
    return nullptr;
  // When parameters are not wanted the result is just the name, without the const and similar
  // qualifiers of the member function. They are removed both from the name itself and from the
  // entity of a local name. The parameter types remain unread at the cursor.
  if (top_level && !(di->options & DMG_WITH_PARAMS)) {
    name = strip_this_qualifiers(name);
    if (name->kind == DMG_LOCAL_NAME)
      name->u.pair.right = strip_this_qualifiers(name->u.pair.right);
    return name;
  }
  c = peek(di);
  if (c == '\0' || c == 'E')
    return name;
  // A data name followed by clone suffixes (".lto_priv.0") stands alone too.
  if (c == '.' && top_level)
    return name;
  return dmg_make_node(di, DMG_TYPED_NAME, name,
                       parse_bare_function_type(di, has_return_type(name)));
}

// Parses a name with its optional template arguments. A template name is recorded as a candidate
// before its arguments are read, but the finished template is left to the type parser. As a type,
// St6vectorIiE therefore gives std::vector as S_ and std::vector<int> as S0_.
dmg_node *dmg_parse_name(dmg_parse_info *di) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  switch (peek(di)) {
  case 'N':
    return parse_nested_name(di);
  case 'Z':
    return parse_local_name(di);
  case 'L':
  case 'U':
    return parse_unqualified_name(di);
  case 'S': {
    dmg_node *dc;
    bool from_table;
    // St is a scope that needs a name after it. The other S codes are complete by themselves and
    // come from the candidate table or the standard abbreviations, so they are not recorded again
    // before template arguments.
    if (peek_second(di) != 't') {
      dc = dmg_parse_substitution(di, 0);
      from_table = true;
    } else {
      advance(di, 2);
      static const char std_text[] = "std";
      dmg_node *std_name = dmg_make_name(di, std_text, 3);
      dc = dmg_make_node(di, DMG_QUAL_NAME, std_name,
                         parse_unqualified_name(di));
      from_table = false;
    }
    if (!dc || peek(di) != 'I')
      return dc;
    if (!from_table && !add_sub(di, dc))
      return nullptr;
    return dmg_make_node(di, DMG_TEMPLATE, dc, dmg_parse_template_args(di));
  }
  default: {
    dmg_node *dc = parse_unqualified_name(di);
    if (!dc || peek(di) != 'I')
      return dc;
    if (!add_sub(di, dc))
      return nullptr;
    return dmg_make_node(di, DMG_TEMPLATE, dc, dmg_parse_template_args(di));
  }
  }
}

// Nested types come back through this function, so the guard counts each pointer, reference or
// qualifier level.
dmg_node *dmg_parse_type(dmg_parse_info *di) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  return parse_type_inner(di);
}

dmg_node *dmg_parse_operator_name(dmg_parse_info *di) {
  char c1 = next_char(di);
  char c2 = next_char(di);
  // A vendor operator is v, one digit for the number of operands, and a name.
  if (c1 == 'v' && is_digit(c2)) {
    dmg_node *name = dmg_parse_source_name(di);
    if (!name)
      return nullptr;
    dmg_node *n = new_node(di, DMG_EXTENDED_OPERATOR);
    if (!n)
      return nullptr;
    n->u.ext_op.args = c2 - '0';
    n->u.ext_op.name = name;
    return n;
  }
  if (c1 == 'c' && c2 == 'v') {
    // In "cvT_I...", the template arguments belong to the conversion
    // operator, not to the parameter.
    dmg_node *type;
    if (peek(di) == 'T') {
      type = dmg_parse_template_param(di);
      // The type parser would have recorded the parameter, so this shortcut has to do it too, or
      // later substitution numbers would be off by one. A null type is refused by the same call.
      if (!add_sub(di, type))
        return nullptr;
    } else {
      type = dmg_parse_type(di);
    }
    return dmg_make_node(di, DMG_CAST, type, nullptr);
  }
  // The codes that need extra parsing are dealt with above; the others are plain table rows.
  const dmg_operator *op = find_operator(c1, c2);
  if (!op)
    return nullptr;
  dmg_node *n = new_node(di, DMG_OPERATOR);
  if (n)
    n->u.op = op;
  return n;
}

dmg_node *dmg_parse_source_name(dmg_parse_info *di) {
  // A source name is its length and then its characters, as in 3foo. The name is remembered in
  // last_name for a constructor or destructor code that may follow.
  long length = parse_positive_number(di);
  if (length < 0)
    return nullptr;
  dmg_node *n = parse_identifier(di, length);
  di->last_name = n;
  return n;
}

dmg_node *dmg_parse_template_args(dmg_parse_info *di) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  // Names inside the arguments are no class name for a later constructor.
  dmg_node *last = di->last_name;
  if (!check_char(di, 'I') && !check_char(di, 'J'))
    return nullptr;
  dmg_node *list =
      parse_list(di, DMG_TEMPLATE_ARGLIST, 'E', parse_template_arg);
  if (!list)
    return nullptr;
  di->last_name = last;
  return list;
}

dmg_node *dmg_parse_template_param(dmg_parse_info *di) {
  if (!check_char(di, 'T'))
    return nullptr;
  long index = parse_compact_number(di);
  if (index < 0)
    return nullptr;
  // T_ is parameter 0 and T0_ is parameter 1. The use is also counted in subs_used, together with
  // the back-references made in dmg_parse_substitution.
  ++di->subs_used;
  return make_number_node(di, DMG_TEMPLATE_PARAM, index);
}

// Tries the forms with a parser of their own first and treats what is left as an operator with
// operands. The order matters: codes such as fp, sr and sp are not in the operator table, so they
// would fail there.
dmg_node *dmg_parse_expression(dmg_parse_info *di) {
  depth_guard guard(di);
  if (guard.too_deep())
    return nullptr;
  char c = peek(di);
  if (c == 'L')
    return dmg_parse_literal(di);
  if (c == 'T')
    return dmg_parse_template_param(di);
  if (at_text(di, "fp")) {
    advance(di, 2);
    // Number 0 is kept for fpT, so ordinary parameters count from 1: fp_ is 1 and fp0_ is 2.
    if (check_char(di, 'T'))
      return make_number_node(di, DMG_FUNCTION_PARAM, 0);
    long index = parse_compact_number(di);
    if (index < 0)
      return nullptr;
    return make_number_node(di, DMG_FUNCTION_PARAM, index + 1);
  }
  if (at_text(di, "il")) {
    advance(di, 2);
    // An empty list still comes back as a node, so a null right child here means a failed parse,
    // and dmg_make_node refuses it.
    return dmg_make_node(di, DMG_INITIALIZER_LIST, nullptr,
                         parse_expression_list(di, 'E'));
  }
  if (at_text(di, "tl")) {
    advance(di, 2);
    dmg_node *type = dmg_parse_type(di);
    if (!type)
      return nullptr;
    return dmg_make_node(di, DMG_INITIALIZER_LIST, type,
                         parse_expression_list(di, 'E'));
  }
  if (at_text(di, "sr")) {
    advance(di, 2);
    dmg_node *type = dmg_parse_type(di);
    if (!type)
      return nullptr;
    return dmg_make_node(di, DMG_QUAL_NAME, type,
                         parse_unqualified_with_args(di));
  }
  if (at_text(di, "sp")) {
    advance(di, 2);
    return dmg_make_node(di, DMG_PACK_EXPANSION, dmg_parse_expression(di),
                         nullptr);
  }
  // A name may start directly with its length; on introduces an operator name, which would
  // otherwise be read as an operator with operands.
  if (at_text(di, "on") || is_digit(c)) {
    if (c == 'o')
      advance(di, 2);
    return parse_unqualified_with_args(di);
  }
  return parse_operator_expression(di);
}

dmg_node *dmg_parse_literal(dmg_parse_info *di) {
  depth_guard guard(di);
  if (guard.too_deep() || !check_char(di, 'L'))
    return nullptr;
  dmg_node *ret;
  // A literal can be the address of an entity, written as a nested mangled name with Z or _Z in
  // front. The encoding is parsed with top_level 0, so its parameters are read whatever the
  // options say.
  if (peek(di) == '_' || peek(di) == 'Z') {
    if (check_char(di, '_') && peek(di) != 'Z')
      return nullptr;
    advance(di, 1);
    ret = dmg_parse_encoding(di, 0);
  } else {
    dmg_node *type = dmg_parse_type(di);
    if (!type)
      return nullptr;
    // The value is kept as raw text up to the E, and a leading n is dropped and expressed by the
    // kind instead: Lin5E is a negative literal of type int with the text 5.
    dmg_kind kind = check_char(di, 'n') ? DMG_LITERAL_NEG : DMG_LITERAL;
    const char *start = di->cursor;
    while (peek(di) != 'E') {
      if (peek(di) == '\0')
        return nullptr;
      advance(di, 1);
    }
    ret = dmg_make_node(di, kind, type,
                        dmg_make_name(di, start, int(di->cursor - start)));
  }
  if (!ret || !check_char(di, 'E'))
    return nullptr;
  return ret;
}

dmg_node *dmg_parse_substitution(dmg_parse_info *di, int prefix) {
  if (!check_char(di, 'S'))
    return nullptr;
  char c = peek(di);
  if (c == '_' || is_digit(c) || is_upper(c)) {
    long id = 0;
    // The number is in base 36 with the digits 0 to 9 and A to Z, and the bare S_ comes before all
    // others. So S_ is entry 0, S0_ is 1, SZ_ is 36 and S10_ is 37.
    if (c != '_') {
      do {
        int digit = is_digit(c) ? c - '0' : c - 'A' + 10;
        if (id > (INT_MAX - digit) / 36)
          return nullptr;
        id = id * 36 + digit;
        advance(di, 1);
        c = peek(di);
      } while (is_digit(c) || is_upper(c));
      ++id;
    }
    // Only candidates recorded so far can be meant, so a reference to a later entry fails.
    if (!check_char(di, '_') || id >= di->next_sub)
      return nullptr;
    ++di->subs_used;
    return di->subs[id];
  }
  bool verbose = (di->options & DMG_FULL_STD_NAMES) != 0;
  // In front of a constructor or destructor the full class name is used even without the option,
  // because the member is named after the class template: for SsC1 the short std::string would not
  // match basic_string.
  if (!verbose && prefix) {
    char after = peek_second(di);
    if (after == 'C' || after == 'D')
      verbose = true;
  }
  for (const dmg_standard_sub &s : dmg_standard_subs) {
    if (s.code != c)
      continue;
    advance(di, 1);
    // Sets the class name for a constructor or destructor that follows, just as reading a source
    // name does. St is a namespace and has no such name.
    if (s.last_name) {
      di->last_name =
          dmg_make_name(di, s.last_name, int(std::strlen(s.last_name)));
      if (!di->last_name)
        return nullptr;
    }
    const char *text = verbose ? s.full_text : s.short_text;
    dmg_node *n = new_node(di, DMG_SUB_STD);
    if (!n)
      return nullptr;
    n->u.name.text = text;
    n->u.name.length = int(std::strlen(text));
    return n;
  }
  return nullptr;
}

// Builds a chain in which each qualifier is the left child of the one before it, and returns the
// address of the empty place at its end for the caller to fill. For VK the volatile node is the
// outer one. Without qualifiers SLOT itself comes back, so callers need no special case. Null
// means that no node could be made.
dmg_node **dmg_parse_qualifiers(dmg_parse_info *di, dmg_node **slot,
                                int member_fn) {
  dmg_node **start = slot;
  for (;;) {
    char c = peek(di);
    dmg_kind kind;
    if (c == 'r')
      kind = member_fn ? DMG_RESTRICT_THIS : DMG_RESTRICT;
    else if (c == 'V')
      kind = member_fn ? DMG_VOLATILE_THIS : DMG_VOLATILE;
    else if (c == 'K')
      kind = member_fn ? DMG_CONST_THIS : DMG_CONST;
    else
      break;
    advance(di, 1);
    *slot = dmg_make_node(di, kind, nullptr, nullptr);
    if (!*slot)
      return nullptr;
    slot = &(*slot)->u.pair.left;
  }
  // Qualifiers in front of a function type belong to its implicit object.
  if (!member_fn && peek(di) == 'F') {
    // The nodes already exist with the ordinary kinds, so they are changed in place. The walk ends
    // at slot, the place that is still empty.
    for (dmg_node **p = start; p != slot; p = &(*p)->u.pair.left) {
      switch ((*p)->kind) {
      case DMG_RESTRICT:
        (*p)->kind = DMG_RESTRICT_THIS;
        break;
      case DMG_VOLATILE:
        (*p)->kind = DMG_VOLATILE_THIS;
        break;
      case DMG_CONST:
        (*p)->kind = DMG_CONST_THIS;
        break;
      default:
        break;
      }
    }
  }
  return slot;
}

// The node is made without a child, and the caller hangs the function type or qualified name
// beneath it. Null without any movement of the cursor means that there is no ref-qualifier.
dmg_node *dmg_parse_ref_qualifier(dmg_parse_info *di) {
  if (check_char(di, 'R'))
    return dmg_make_node(di, DMG_REFERENCE_THIS, nullptr, nullptr);
  if (check_char(di, 'O'))
    return dmg_make_node(di, DMG_RVALUE_REFERENCE_THIS, nullptr, nullptr);
  return nullptr;
}

void dmg_init_parse_info(const char *mangled, dmg_options options,
                         std::size_t length, dmg_parse_info *info) {
  // Prepares a parse but allocates nothing: before parsing, the caller must point nodes and subs
  // at arrays of at least node_capacity and sub_capacity entries. The text itself must end in a
  // NUL, because the cursor routines stop there; LENGTH serves for the sizes and for the bounds of
  // identifiers.
  info->text = mangled;
  info->end = mangled + length;
  info->options = options;
  info->cursor = mangled;
  info->nodes = nullptr;
  info->next_node = 0;
  // A text too long for the counts gets no room at all: every parse of it
  // fails instead of the sizes wrapping.
  bool fits = length <= std::size_t(INT_MAX / 2);
  info->node_capacity = fits ? int(2 * length) : 0;
  info->subs = nullptr;
  info->next_sub = 0;
  info->sub_capacity = fits ? int(length) : 0;
  info->last_name = nullptr;
  info->subs_used = 0;
  info->depth = 0;
}

// The lengths come from sizeof less the NUL, so name and java must be string literals and not
// pointers.
#define BT(name, java, kind)                                                   \
  { name, sizeof(name) - 1, java, sizeof(java) - 1, kind }
// Fills the row of a letter that is no built-in type, so that the later letters keep their index.
#define NO_BT                                                                  \
  { nullptr, 0, nullptr, 0, DMG_PRINT_DEFAULT }
// The index is the mangling letter less 'a', with the D codes from row 26 on in the order of the
// code string in parse_type_inner. Rows must not be moved. The second text is the Java spelling,
// which differs for example for c, which is byte, and w, which is char.
const dmg_builtin_type dmg_builtin_types[DMG_BUILTIN_COUNT] = {
    BT("signed char", "signed char", DMG_PRINT_DEFAULT),             // a
    BT("bool", "boolean", DMG_PRINT_BOOL),                           // b
    BT("char", "byte", DMG_PRINT_DEFAULT),                           // c
    BT("double", "double", DMG_PRINT_FLOAT),                         // d
    BT("long double", "long double", DMG_PRINT_FLOAT),               // e
    BT("float", "float", DMG_PRINT_FLOAT),                           // f
    BT("__float128", "__float128", DMG_PRINT_FLOAT),                 // g
    BT("unsigned char", "unsigned char", DMG_PRINT_DEFAULT),         // h
    BT("int", "int", DMG_PRINT_INT),                                 // i
    BT("unsigned int", "unsigned", DMG_PRINT_UNSIGNED),              // j
    NO_BT,                                                           // k
    BT("long", "long", DMG_PRINT_LONG),                              // l
    BT("unsigned long", "unsigned long", DMG_PRINT_UNSIGNED_LONG),   // m
    BT("__int128", "__int128", DMG_PRINT_DEFAULT),                   // n
    BT("unsigned __int128", "unsigned __int128", DMG_PRINT_DEFAULT), // o
    NO_BT,                                                           // p
    NO_BT,                                                           // q
    NO_BT,                                                           // r
    BT("short", "short", DMG_PRINT_DEFAULT),                         // s
    BT("unsigned short", "unsigned short", DMG_PRINT_DEFAULT),       // t
    NO_BT,                                                           // u
    BT("void", "void", DMG_PRINT_VOID),                              // v
    BT("wchar_t", "char", DMG_PRINT_DEFAULT),                        // w
    BT("long long", "long", DMG_PRINT_LONG_LONG),                    // x
    BT("unsigned long long", "unsigned long long",
       DMG_PRINT_UNSIGNED_LONG_LONG),                                // y
    BT("...", "...", DMG_PRINT_DEFAULT),                             // z
    BT("decimal32", "decimal32", DMG_PRINT_DEFAULT),                 // Df
    BT("decimal64", "decimal64", DMG_PRINT_DEFAULT),                 // Dd
    BT("decimal128", "decimal128", DMG_PRINT_DEFAULT),               // De
    BT("half", "half", DMG_PRINT_FLOAT),                             // Dh
    BT("char16_t", "char16_t", DMG_PRINT_DEFAULT),                   // Ds
    BT("char32_t", "char32_t", DMG_PRINT_DEFAULT),                   // Di
    BT("decltype(nullptr)", "decltype(nullptr)", DMG_PRINT_DEFAULT), // Dn
};
#undef BT
#undef NO_BT

#define OP(code, name, arity)                                                  \
  { code, name, sizeof(name) - 1, arity }
// The rows must stay sorted by code in ASCII order, since find_operator searches by halves, and
// the null row must stay last, since it ends the count. The last number is the operand count that
// parse_operator_expression goes by.
const dmg_operator dmg_operators[] = {
    OP("aN", "&=", 2),
    OP("aS", "=", 2),
    OP("aa", "&&", 2),
    OP("ad", "&", 1),
    OP("an", "&", 2),
    OP("at", "alignof ", 1),
    OP("az", "alignof ", 1),
    OP("cc", "const_cast", 2),
    OP("cl", "()", 2),
    OP("cm", ",", 2),
    OP("co", "~", 1),
    OP("dV", "/=", 2),
    OP("da", "delete[] ", 1),
    OP("dc", "dynamic_cast", 2),
    OP("de", "*", 1),
    OP("dl", "delete ", 1),
    OP("ds", ".*", 2),
    OP("dt", ".", 2),
    OP("dv", "/", 2),
    OP("eO", "^=", 2),
    OP("eo", "^", 2),
    OP("eq", "==", 2),
    OP("ge", ">=", 2),
    OP("gs", "::", 1),
    OP("gt", ">", 2),
    OP("ix", "[]", 2),
    OP("lS", "<<=", 2),
    OP("le", "<=", 2),
    OP("li", "operator\"\" ", 1),
    OP("ls", "<<", 2),
    OP("lt", "<", 2),
    OP("mI", "-=", 2),
    OP("mL", "*=", 2),
    OP("mi", "-", 2),
    OP("ml", "*", 2),
    OP("mm", "--", 1),
    OP("na", "new[]", 3),
    OP("ne", "!=", 2),
    OP("ng", "-", 1),
    OP("nt", "!", 1),
    OP("nw", "new", 3),
    OP("oR", "|=", 2),
    OP("oo", "||", 2),
    OP("or", "|", 2),
    OP("pL", "+=", 2),
    OP("pl", "+", 2),
    OP("pm", "->*", 2),
    OP("pp", "++", 1),
    OP("ps", "+", 1),
    OP("pt", "->", 2),
    OP("qu", "?", 3),
    OP("rM", "%=", 2),
    OP("rS", ">>=", 2),
    OP("rc", "reinterpret_cast", 2),
    OP("rm", "%", 2),
    OP("rs", ">>", 2),
    OP("sc", "static_cast", 2),
    OP("st", "sizeof ", 1),
    OP("sz", "sizeof ", 1),
    OP("tr", "throw", 0),
    OP("tw", "throw ", 1),
    {nullptr, nullptr, 0, 0},
};
#undef OP

// Each row has the code letter, the short text, the full text and the class name for constructors.
// The two texts differ only for the abbreviations that stand for a complete template instance,
// such as std::string.
const dmg_standard_sub dmg_standard_subs[7] = {
    {'t', "std", "std", nullptr},
    {'a', "std::allocator", "std::allocator", "allocator"},
    {'b', "std::basic_string", "std::basic_string", "basic_string"},
    {'s', "std::string",
     "std::basic_string<char, std::char_traits<char>, std::allocator<char> >",
     "basic_string"},
    {'i', "std::istream", "std::basic_istream<char, std::char_traits<char> >",
     "basic_istream"},
    {'o', "std::ostream", "std::basic_ostream<char, std::char_traits<char> >",
     "basic_ostream"},
    {'d', "std::iostream", "std::basic_iostream<char, std::char_traits<char> >",
     "basic_iostream"},
};
