// Printer for demangler trees.  Pointers, references, qualifiers, arrays and
// function types print around what they modify, so they wait on a stack of
// pending modifiers until the innermost type has been printed.
#include "support/demangle-print.h"

#include <cstdio>
#include <cstring>

#include "support/chartab.h"

namespace {

using state_t = dmg_print_state;

// Turns a dmg_node tree into text and hands it to a sink callback in buffered chunks. The caller
// runs dmg_print_init, then dmg_print_node, then dmg_print_finish, which delivers what is still
// buffered. print_node is the gate that recursion passes through: it checks the limits, and
// print_node_inner picks the routine for the node's kind. The shared dmg_print_state carries the
// pending modifiers, the templates in force, the current pack index and an owed list separator.
// Modifier and template entries live in stack frames, so a routine that pushes one pops it before
// its frame ends. A failure sets a sticky flag that silences further output.
void print_node(state_t *ps, int options, const dmg_node *node);

// Hands the buffered bytes to the sink as a terminated string and empties the buffer. The
// terminator goes at index length, so length must stay below the buffer size; append_raw ensures
// this by flushing when one byte is left.
void flush(state_t *ps) {
  ps->buffer[ps->length] = '\0';
  ps->sink(ps->buffer, ps->length, ps->opaque);
  ps->length = 0;
  ++ps->flush_count;
}

// Stores one byte without looking at the failure flag or the owed separator. last_char is kept
// apart from the buffer because the spacing decisions still need it just after a flush has emptied
// the buffer.
void append_raw(state_t *ps, char c) {
  ps->buffer[ps->length++] = c;
  ps->last_char = c;
  if (ps->length == sizeof ps->buffer - 1)
    flush(ps);
  // Counts bytes over the whole print, not per buffer. The byte that crosses DMG_MAX_OUTPUT is
  // still stored, and from then on append drops everything.
  if (++ps->total > DMG_MAX_OUTPUT)
    ps->failed = 1;
}

void append(state_t *ps, char c) {
  if (ps->failed)
    return;
  // The owed separator is written just before the next real character. The flag is cleared first
  // and append_raw is used, so writing the comma cannot trigger the separator again.
  if (ps->separator_pending) {
    ps->separator_pending = 0;
    append_raw(ps, ',');
    append_raw(ps, ' ');
  }
  append_raw(ps, c);
}

void append_text(state_t *ps, const char *text, std::size_t length) {
  for (std::size_t i = 0; i < length && !ps->failed; ++i)
    append(ps, text[i]);
}

void append_string(state_t *ps, const char *text) {
  append_text(ps, text, std::strlen(text));
}

void append_number(state_t *ps, long n) {
  char text[32];
  std::snprintf(text, sizeof text, "%ld", n);
  append_string(ps, text);
}

// left and right read the pair member of the union, so they are valid just for kinds that hold two
// child nodes. Numbers, names, builtins and other leaf kinds keep different data in the same
// storage.
const dmg_node *left(const dmg_node *n) { return n->u.pair.left; }
const dmg_node *right(const dmg_node *n) { return n->u.pair.right; }

bool is_qualifier(int kind) {
  return kind == DMG_RESTRICT || kind == DMG_VOLATILE || kind == DMG_CONST;
}

bool is_this_qualifier_kind(int kind) {
  return kind == DMG_RESTRICT_THIS || kind == DMG_VOLATILE_THIS ||
         kind == DMG_CONST_THIS || kind == DMG_REFERENCE_THIS ||
         kind == DMG_RVALUE_REFERENCE_THIS;
}

const char *operator_code(const dmg_node *op) {
  return op && op->kind == DMG_OPERATOR ? op->u.op->code : "";
}

// May be asked about a cast or an extended operator as well: operator_code reads the
// operator-table row just for a DMG_OPERATOR node.
bool op_is(const dmg_node *op, const char *code) {
  return std::strcmp(operator_code(op), code) == 0;
}

// Prints with no pending modifiers: the node's own types must not take
// modifiers that belong to an enclosing type.
void print_clean(state_t *ps, int options, const dmg_node *node) {
  // The list is set aside rather than dropped, so the enclosing type still finds its modifiers
  // unprinted afterwards.
  dmg_print_modifier *hold = ps->modifiers;
  ps->modifiers = nullptr;
  print_node(ps, options, node);
  ps->modifiers = hold;
}

// Names, qualified names, function parameters and initializer lists print
// without parentheses as operands.
void print_subexpr(state_t *ps, int options, const dmg_node *node) {
  bool simple =
      node &&
      (node->kind == DMG_NAME || node->kind == DMG_QUAL_NAME ||
       node->kind == DMG_INITIALIZER_LIST || node->kind == DMG_FUNCTION_PARAM);
  if (!simple)
    append(ps, '(');
  print_clean(ps, options, node);
  if (!simple)
    append(ps, ')');
}

// Writes an operator as it appears inside an expression, which is the bare name from the table.
// Sending a DMG_OPERATOR through print_node instead would put the word "operator" in front of it.
void print_expr_op(state_t *ps, int options, const dmg_node *op) {
  if (op->kind == DMG_OPERATOR)
    append_text(ps, op->u.op->name, op->u.op->length);
  else
    print_clean(ps, options, op);
}

// The element of an argument pack at index, or null.
const dmg_node *pack_element(const dmg_node *pack, long index) {
  // pack_index is -1 outside an expansion, so a parameter that names a whole pack there finds no
  // element and resolve_param fails the print.
  if (index < 0)
    return nullptr;
  for (const dmg_node *a = pack; a; a = right(a)) {
    if (a->kind != DMG_TEMPLATE_ARGLIST || !left(a))
      return nullptr;
    if (index-- == 0)
      return left(a);
  }
  return nullptr;
}

// Stops at the same places as pack_element, so indexes 0 to n - 1 all give an element. An empty
// pack, a list node without an item, has length 0.
long pack_length(const dmg_node *pack) {
  long n = 0;
  for (const dmg_node *a = pack;
       a && a->kind == DMG_TEMPLATE_ARGLIST && left(a); a = right(a))
    ++n;
  return n;
}

// The argument a template parameter stands for, without pack resolution;
// null when there is none.
const dmg_node *template_argument(const state_t *ps, const dmg_node *param) {
  if (!ps->templates)
    return nullptr;
  // Looks at the innermost template alone. Parameter numbers count from 0 along its argument list,
  // so number 1 takes the item of the second list node.
  const dmg_node *tmpl = ps->templates->tmpl;
  long index = param->u.number;
  for (const dmg_node *a = right(tmpl); a; a = right(a)) {
    if (a->kind != DMG_TEMPLATE_ARGLIST)
      return nullptr;
    if (index-- == 0)
      return left(a);
  }
  return nullptr;
}

// Gives the node to print for a template parameter. When the argument is itself a pack, the
// element chosen by the expansion in progress is taken; having nothing to print is a failure of
// the whole print.
const dmg_node *resolve_param(state_t *ps, const dmg_node *param) {
  const dmg_node *a = template_argument(ps, param);
  if (a && a->kind == DMG_TEMPLATE_ARGLIST)
    a = pack_element(a, ps->pack_index);
  if (!a)
    ps->failed = 1;
  return a;
}

// The argument pack a pack-expansion pattern refers to, or null.
const dmg_node *find_pack(state_t *ps, const dmg_node *node, int depth = 0) {
  // Substitutions make trees far deeper than the text nests: the walk is
  // bounded like printing is.
  if (depth > DMG_MAX_DEPTH) {
    ps->failed = 1;
    return nullptr;
  }
  for (;;) {
    // Steps are counted together with those of print_node, so searching a heavily shared tree uses
    // up the same budget as printing it. Once the budget is gone, the next print_node call fails.
    if (!node || ++ps->steps > DMG_MAX_PRINT_STEPS)
      return nullptr;
    switch (node->kind) {
    case DMG_TEMPLATE_PARAM: {
      const dmg_node *a = template_argument(ps, node);
      return a && a->kind == DMG_TEMPLATE_ARGLIST ? a : nullptr;
    }
    // A nested expansion repeats over its own pack, so its pattern must not decide how often the
    // outer one repeats.
    case DMG_PACK_EXPANSION:
      return nullptr;
    default:
      // Leaf kinds have to be ruled out before left and right are read, because their union holds
      // no child pointers.
      if (dmg_is_leaf_kind(node->kind))
        return nullptr;
      // Recursion goes down the left child and the loop follows the right one, so a long argument
      // list adds steps but no depth. The first pack met in this order sets the repeat count.
      if (const dmg_node *p = find_pack(ps, left(node), depth + 1))
        return p;
      node = right(node);
    }
  }
}

// Writes just the text a modifier adds, not the type it applies to, which print_modifier_node
// prints. Kinds without a case of their own are names that were queued by print_typed_name.
void print_mod(state_t *ps, int options, const dmg_node *mod) {
  switch (mod->kind) {
  case DMG_RESTRICT:
  case DMG_RESTRICT_THIS:
    append_string(ps, " restrict");
    return;
  case DMG_VOLATILE:
  case DMG_VOLATILE_THIS:
    append_string(ps, " volatile");
    return;
  case DMG_CONST:
  case DMG_CONST_THIS:
    append_string(ps, " const");
    return;
  case DMG_REFERENCE_THIS:
    append_string(ps, " &");
    return;
  case DMG_RVALUE_REFERENCE_THIS:
    append_string(ps, " &&");
    return;
  case DMG_VENDOR_TYPE_QUAL:
    append(ps, ' ');
    print_clean(ps, options, right(mod));
    return;
  case DMG_POINTER:
    if (!(options & DMG_JAVA_STYLE))
      append(ps, '*');
    return;
  case DMG_REFERENCE:
    append(ps, '&');
    return;
  case DMG_RVALUE_REFERENCE:
    append_string(ps, "&&");
    return;
  case DMG_COMPLEX:
    append_string(ps, " complex");
    return;
  case DMG_IMAGINARY:
    append_string(ps, " imaginary");
    return;
  case DMG_PTRMEM_TYPE:
    // Directly after an opening parenthesis no space is wanted: a member function pointer gives
    // "void (A::*)(int)", while a data member pointer gives "int A::*".
    if (ps->last_char != '(')
      append(ps, ' ');
    print_clean(ps, options, left(mod));
    append_string(ps, "::*");
    return;
  case DMG_VECTOR_TYPE:
    append_string(ps, " __vector(");
    print_clean(ps, options, left(mod));
    append(ps, ')');
    return;
  case DMG_TYPED_NAME:
    print_node(ps, options, left(mod));
    return;
  default:
    // A name waiting for its function type.
    print_node(ps, options, mod);
    return;
  }
}

void print_function_type(state_t *ps, int options, const dmg_node *node,
                         dmg_print_modifier *mods);
void print_array_type(state_t *ps, int options, const dmg_node *node,
                      dmg_print_modifier *mods);

// Prints the unprinted modifiers of the list: with suffix 0 all but the
// qualifiers of the implicit object, with suffix 1 only those.
void print_mod_list(state_t *ps, int options, dmg_print_modifier *mods,
                    int suffix) {
  for (; mods && !ps->failed; mods = mods->next) {
    if (mods->printed || (!suffix && is_this_qualifier_kind(mods->mod->kind)))
      continue;
    if (suffix && !is_this_qualifier_kind(mods->mod->kind))
      continue;
    // Marked before printing, so nested calls that walk the same list skip it and the routine that
    // pushed it knows it has nothing left to write.
    mods->printed = 1;
    dmg_print_template *hold_templates = ps->templates;
    // A modifier may be printed long after it was queued, when other templates are in force. Its
    // own parameters must resolve against the templates that were current when it was pushed.
    ps->templates = mods->templates;
    const dmg_node *mod = mods->mod;
    // A function or array type encloses the modifiers after it in its own parentheses. It
    // therefore takes over the rest of the list, and this loop must stop or it would handle them a
    // second time.
    if (mod->kind == DMG_FUNCTION_TYPE) {
      print_function_type(ps, options, mod, mods->next);
      ps->templates = hold_templates;
      return;
    }
    if (mod->kind == DMG_ARRAY_TYPE) {
      print_array_type(ps, options, mod, mods->next);
      ps->templates = hold_templates;
      return;
    }
    if (mod->kind == DMG_LOCAL_NAME) {
      // The entity's own implicit-object qualifiers are modifiers of
      // their own, printed after the parameter list.
      print_clean(ps, options, left(mod));
      append_string(ps, (options & DMG_JAVA_STYLE) ? "." : "::");
      const dmg_node *entity = right(mod);
      if (entity->kind == DMG_DEFAULT_ARG) {
        append_string(ps, "{default arg#");
        // Stored numbers start at 0 and printed ones at 1, so number 0 shows as "{default arg#1}".
        append_number(ps, entity->u.numbered.number + 1);
        append_string(ps, "}::");
        entity = entity->u.numbered.sub;
      }
      while (is_this_qualifier_kind(entity->kind))
        entity = left(entity);
      print_clean(ps, options, entity);
      ps->templates = hold_templates;
      continue;
    }
    print_mod(ps, options, mod);
    ps->templates = hold_templates;
  }
}

// Writes the part of a function type after its return type: pending modifiers, parameter list,
// then the qualifiers of the implicit object. For a pointer to a function taking int and returning
// void, "void " is already out, the pointer asks for parentheses, and "(*)" and "(int)" follow,
// giving "void (*)(int)".
void print_function_type(state_t *ps, int options, const dmg_node *node,
                         dmg_print_modifier *mods) {
  bool need_paren = false;
  bool need_space = false;
  // The nearest unprinted modifier decides about the parentheses. Qualifiers of the implicit
  // object are passed over because they go behind the parameter list and never need wrapping; a
  // plain name ends the search without parentheses.
  for (dmg_print_modifier *p = mods; p; p = p->next) {
    if (p->printed)
      break;
    int kind = p->mod->kind;
    if (kind == DMG_POINTER || kind == DMG_REFERENCE ||
        kind == DMG_RVALUE_REFERENCE) {
      need_paren = true;
    } else if (is_qualifier(kind) || kind == DMG_VENDOR_TYPE_QUAL ||
               kind == DMG_COMPLEX || kind == DMG_IMAGINARY ||
               kind == DMG_PTRMEM_TYPE) {
      need_paren = true;
      need_space = true;
    } else if (is_this_qualifier_kind(kind)) {
      continue;
    }
    break;
  }
  if (need_paren) {
    if (!need_space && ps->last_char != '(' && ps->last_char != '*')
      need_space = true;
    if (need_space && ps->last_char != ' ')
      append(ps, ' ');
    append(ps, '(');
  }
  dmg_print_modifier *hold = ps->modifiers;
  // The parameters are types of their own and must not pick up the modifiers queued for this
  // function. The list is still reachable through mods for the two passes around the parameter
  // list.
  ps->modifiers = nullptr;
  print_mod_list(ps, options, mods, 0);
  if (need_paren)
    append(ps, ')');
  append(ps, '(');
  if (right(node))
    print_node(ps, options, right(node));
  append(ps, ')');
  print_mod_list(ps, options, mods, 1);
  ps->modifiers = hold;
}

// Writes the modifiers around an array and then its dimension. If the nearest unprinted one is
// another array, the dimensions join without parentheses: 2 arrays of 3 ints print the outer "[2]"
// first and then "[3]", giving "int [2][3]". Other modifiers are wrapped, so a pointer to 3 ints
// gives "int (*) [3]".
void print_array_type(state_t *ps, int options, const dmg_node *node,
                      dmg_print_modifier *mods) {
  bool need_space = true;
  if (mods) {
    bool need_paren = false;
    for (dmg_print_modifier *p = mods; p; p = p->next) {
      if (p->printed)
        continue;
      if (p->mod->kind == DMG_ARRAY_TYPE) {
        need_space = false;
      } else {
        need_paren = true;
        need_space = true;
      }
      break;
    }
    if (need_paren)
      append_string(ps, " (");
    dmg_print_modifier *hold = ps->modifiers;
    ps->modifiers = nullptr;
    print_mod_list(ps, options, mods, 0);
    ps->modifiers = hold;
    if (need_paren)
      append(ps, ')');
  }
  if (need_space)
    append(ps, ' ');
  append(ps, '[');
  if (left(node))
    print_clean(ps, options, left(node));
  append(ps, ']');
}

// The operand a modifier applies to.
const dmg_node *modified_type(const dmg_node *node) {
  if (node->kind == DMG_PTRMEM_TYPE || node->kind == DMG_VECTOR_TYPE)
    return right(node);
  return left(node);
}

// Queues the modifier, then prints what it modifies. A function or array type inside may place the
// modifier within its parentheses and mark it printed; otherwise it follows the type here. For a
// pointer to const char, "char" comes first, then " const" from the inner call and "*" from the
// outer one: "char const*".
void print_modifier_node(state_t *ps, int options, const dmg_node *node) {
  dmg_print_modifier dpm = {ps->modifiers, node, 0, ps->templates};
  ps->modifiers = &dpm;
  print_node(ps, options, modified_type(node));
  if (!dpm.printed)
    print_mod(ps, options, node);
  ps->modifiers = dpm.next;
}

// A reference to a template parameter that is itself a reference collapses
// as in C++: '&' wins over "&&".
bool print_collapsed_reference(state_t *ps, int options, const dmg_node *node) {
  const dmg_node *sub = left(node);
  if (sub->kind != DMG_TEMPLATE_PARAM)
    return false;
  const dmg_node *a = template_argument(ps, sub);
  if (a && a->kind == DMG_TEMPLATE_ARGLIST)
    a = pack_element(a, ps->pack_index);
  // Returning false sends the caller down the ordinary path. An argument that could not be found
  // is also reported there, when the parameter itself is printed.
  if (!a || (a->kind != DMG_REFERENCE && a->kind != DMG_RVALUE_REFERENCE))
    return false;
  // With T as int&, both T& and T&& come out as "int&"; with T as int&&, T&& stays "int&&". What
  // remains below is T& with T as int&&, which must lose one ampersand and print "int&".
  if (a->kind == DMG_REFERENCE || node->kind == DMG_RVALUE_REFERENCE) {
    // The argument's own reference is the result.
    print_node(ps, options, sub);
    return true;
  }
  // '&' applied to "&&": a '&' to the argument's referred-to type, which
  // is printed where the argument was (the innermost template popped).
  dmg_print_template *hold = ps->templates;
  dmg_print_modifier dpm = {ps->modifiers, node, 0, ps->templates};
  ps->modifiers = &dpm;
  ps->templates = hold->next;
  print_node(ps, options, left(a));
  ps->templates = hold;
  if (!dpm.printed)
    print_mod(ps, options, node);
  ps->modifiers = dpm.next;
  return true;
}

// Queues the name as a modifier of its type and prints the type, so that a function type can put
// the name between return type and parameters. For a const member f, the qualifier is pushed first
// and f on top of it; the function type then writes f, the parameters, and " const" last.
void print_typed_name(state_t *ps, int options, const dmg_node *node) {
  dmg_print_modifier adpm[4];
  int count = 0;
  dmg_print_modifier *hold = ps->modifiers;
  const dmg_node *name = left(node);
  for (;;) {
    if (count >= 4) {
      ps->failed = 1;
      return;
    }
    adpm[count] = {ps->modifiers, name, 0, ps->templates};
    ps->modifiers = &adpm[count++];
    if (!is_this_qualifier_kind(name->kind))
      break;
    name = left(name);
  }
  // A local entity can carry implicit-object qualifiers of its own inside the local name. They are
  // queued separately because print_mod_list strips them when it prints the entity, and they would
  // be lost otherwise.
  if (name->kind == DMG_LOCAL_NAME) {
    const dmg_node *entity = right(name);
    if (entity->kind == DMG_DEFAULT_ARG)
      entity = entity->u.numbered.sub;
    while (is_this_qualifier_kind(entity->kind)) {
      if (count >= 4) {
        ps->failed = 1;
        ps->modifiers = hold;
        return;
      }
      adpm[count] = {ps->modifiers, entity, 0, ps->templates};
      ps->modifiers = &adpm[count++];
      entity = left(entity);
    }
    name = entity;
  }
  dmg_print_template dpt;
  bool pushed = false;
  // While the type is printed, its template parameters refer to the arguments of the name. The
  // queued name entries recorded the older template list, so the name itself is not affected by
  // this push.
  if (name->kind == DMG_TEMPLATE) {
    dpt = {ps->templates, name};
    ps->templates = &dpt;
    pushed = true;
  }
  print_node(ps, options, right(node));
  if (pushed)
    ps->templates = dpt.next;
  // A type that is not a function, such as that of a variable, leaves the name unprinted; it then
  // follows the type after a space, newest entry first.
  while (count > 0) {
    --count;
    if (!adpm[count].printed) {
      append(ps, ' ');
      print_mod(ps, options, adpm[count].mod);
    }
  }
  ps->modifiers = hold;
}

void print_template(state_t *ps, int options, const dmg_node *node) {
  const dmg_node *name = left(node);
  if ((options & DMG_JAVA_STYLE) && name->kind == DMG_NAME &&
      name->u.name.length == 6 &&
      std::memcmp(name->u.name.text, "JArray", 6) == 0) {
    const dmg_node *args = right(node);
    print_clean(ps, options, args ? left(args) : nullptr);
    append_string(ps, "[]");
    return;
  }
  dmg_print_modifier *hold = ps->modifiers;
  // Pending modifiers belong after the closing bracket, so neither the name nor the arguments may
  // consume them.
  ps->modifiers = nullptr;
  print_node(ps, options, name);
  // Keeps two brackets from merging into a shift operator: a template of operator< over int gives
  // "operator< <int>", and nested lists close as "> >".
  if (ps->last_char == '<')
    append(ps, ' ');
  append(ps, '<');
  print_node(ps, options, right(node));
  if (ps->last_char == '>')
    append(ps, ' ');
  append(ps, '>');
  ps->modifiers = hold;
}

void print_java_name(state_t *ps, const char *text, int length) {
  const char *end = text + length;
  for (const char *p = text; p < end; ++p) {
    // __U<hex>_ stands for the character of that code.
    if (end - p > 3 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      unsigned long code = 0;
      const char *q = p + 3;
      // Reading stops as soon as the code exceeds 255, so a long run of digits cannot overflow it.
      // "__U24_" gives 2 * 16 + 4 = 36, the dollar sign.
      while (q < end && code <= 255) {
        unsigned char digit = hex_digit_values[static_cast<unsigned char>(*q)];
        if (digit == HEX_NOT_DIGIT)
          break;
        code = code * 16 + digit;
        ++q;
      }
      // At least one digit and a closing underscore are required; otherwise the first underscore
      // is printed as it stands. On success p moves to the closing underscore and the loop's
      // increment steps past it.
      if (q > p + 3 && q < end && *q == '_' && code <= 255) {
        append(ps, static_cast<char>(code));
        p = q;
        continue;
      }
    }
    append(ps, *p);
  }
}

void print_literal(state_t *ps, int options, const dmg_node *node) {
  const dmg_node *type = left(node);
  const dmg_node *value = right(node);
  bool negative = node->kind == DMG_LITERAL_NEG;
  dmg_print_kind kind = DMG_PRINT_DEFAULT;
  if (type->kind == DMG_BUILTIN_TYPE)
    kind = type->u.builtin->print;
  if (value->kind == DMG_NAME) {
    // Indexed by dmg_print_kind, so the order must match the enum from DMG_PRINT_INT, which is 1,
    // to DMG_PRINT_UNSIGNED_LONG_LONG, which is 6. An unsigned long 5 uses entry 4 and prints
    // "5ul".
    static const char *const suffixes[] = {nullptr, "",   "u",  "l",
                                           "ul",    "ll", "ull"};
    switch (kind) {
    case DMG_PRINT_INT:
    case DMG_PRINT_UNSIGNED:
    case DMG_PRINT_LONG:
    case DMG_PRINT_UNSIGNED_LONG:
    case DMG_PRINT_LONG_LONG:
    case DMG_PRINT_UNSIGNED_LONG_LONG:
      if (negative)
        append(ps, '-');
      print_node(ps, options, value);
      append_string(ps, suffixes[kind]);
      return;
    case DMG_PRINT_BOOL:
      // Just a single digit 0 or 1 becomes a word. Other values leave the switch and print as a
      // cast, such as "(bool)2".
      if (!negative && value->u.name.length == 1) {
        if (value->u.name.text[0] == '0') {
          append_string(ps, "false");
          return;
        }
        if (value->u.name.text[0] == '1') {
          append_string(ps, "true");
          return;
        }
      }
      break;
    default:
      break;
    }
  }
  append(ps, '(');
  print_clean(ps, options, type);
  append(ps, ')');
  if (negative)
    append(ps, '-');
  if (kind == DMG_PRINT_FLOAT)
    append(ps, '[');
  print_clean(ps, options, value);
  if (kind == DMG_PRINT_FLOAT)
    append(ps, ']');
}

void print_unary(state_t *ps, int options, const dmg_node *node) {
  const dmg_node *op = left(node);
  const dmg_node *operand = right(node);
  // An argument pair under an increment or decrement marks the postfix form, so the operand goes
  // before the operator. With a plain operand the general path below prints the prefix form.
  if ((op_is(op, "pp") || op_is(op, "mm")) &&
      operand->kind == DMG_BINARY_ARGS) {
    print_subexpr(ps, options, left(operand));
    print_expr_op(ps, options, op);
    return;
  }
  if (op_is(op, "gs")) {
    print_expr_op(ps, options, op);
    print_clean(ps, options, operand);
    return;
  }
  if (op_is(op, "st") || op_is(op, "at")) {
    print_expr_op(ps, options, op);
    append(ps, '(');
    print_clean(ps, options, operand);
    append(ps, ')');
    return;
  }
  if (op->kind == DMG_CAST) {
    append(ps, '(');
    print_clean(ps, options, left(op));
    append(ps, ')');
  } else {
    print_expr_op(ps, options, op);
  }
  // The address of a function shows its name without the signature, so a function f taking int
  // appears as "&f".
  if (op_is(op, "ad") && operand->kind == DMG_TYPED_NAME &&
      right(operand)->kind == DMG_FUNCTION_TYPE)
    operand = left(operand);
  print_subexpr(ps, options, operand);
}

void print_binary(state_t *ps, int options, const dmg_node *node) {
  const dmg_node *op = left(node);
  const dmg_node *args = right(node);
  if (args->kind != DMG_BINARY_ARGS) {
    ps->failed = 1;
    return;
  }
  if (op_is(op, "cc") || op_is(op, "dc") || op_is(op, "rc") ||
      op_is(op, "sc")) {
    print_expr_op(ps, options, op);
    append(ps, '<');
    print_clean(ps, options, left(args));
    append_string(ps, ">(");
    print_clean(ps, options, right(args));
    append(ps, ')');
    return;
  }
  // Inside a template argument list a bare greater-than sign would read as the closing bracket, so
  // the whole comparison is wrapped: int literals 1 and 2 give "((1)>(2))".
  bool wrap = op_is(op, "gt");
  if (wrap)
    append(ps, '(');
  if (op_is(op, "cl")) {
    // A call shows just the callee's name, as the arguments are printed next and the parameter
    // types would look like a second list.
    const dmg_node *callee = left(args);
    if (callee->kind == DMG_TYPED_NAME)
      callee = left(callee);
    print_subexpr(ps, options, callee);
    append(ps, '(');
    print_clean(ps, options, right(args));
    append(ps, ')');
  } else if (op_is(op, "ix")) {
    print_subexpr(ps, options, left(args));
    append(ps, '[');
    print_clean(ps, options, right(args));
    append(ps, ']');
  } else {
    print_subexpr(ps, options, left(args));
    print_expr_op(ps, options, op);
    print_subexpr(ps, options, right(args));
  }
  if (wrap)
    append(ps, ')');
}

void print_trinary(state_t *ps, int options, const dmg_node *node) {
  const dmg_node *op = left(node);
  const dmg_node *arg1 = right(node);
  // The three operands hang on a chain of two argument nodes. Both kinds are checked before the
  // operands are read through them.
  if (arg1->kind != DMG_TRINARY_ARG1 || right(arg1)->kind != DMG_TRINARY_ARG2) {
    ps->failed = 1;
    return;
  }
  const dmg_node *first = left(arg1);
  const dmg_node *second = left(right(arg1));
  const dmg_node *third = right(right(arg1));
  if (op_is(op, "qu")) {
    print_subexpr(ps, options, first);
    print_expr_op(ps, options, op);
    print_subexpr(ps, options, second);
    append_string(ps, " : ");
    print_subexpr(ps, options, third);
    return;
  }
  // Operators other than the conditional are printed as a new-expression: first is the placement
  // list, second the type, third an optional initializer. A placement list without an item is left
  // out together with its space.
  append_string(ps, "new ");
  if (left(first)) {
    print_clean(ps, options, first);
    append(ps, ' ');
  }
  print_clean(ps, options, second);
  if (third)
    print_subexpr(ps, options, third);
}

// Separators are written only once something follows them, so that an
// empty pack leaves none behind.  A list run remembers the separator state
// it found and restores it when it printed nothing at all.
struct list_run {
  int entry_pending;
  std::size_t start_total;
};

list_run begin_list(const state_t *ps) {
  return {ps->separator_pending, ps->total};
}

// If the separator is still owed and nothing was printed, the state from before the run comes
// back, so a comma owed by an outer list survives an empty pack. If something was printed, the
// separator trailed the last item and is dropped: int followed by an empty pack gives "int" with
// no comma.
void end_list(state_t *ps, const list_run &run) {
  if (ps->separator_pending)
    ps->separator_pending =
        ps->total == run.start_total ? run.entry_pending : 0;
}

void print_list(state_t *ps, int options, const dmg_node *node) {
  list_run run = begin_list(ps);
  // The list is walked in a loop, so its length does not count against the depth limit. A tail
  // node of another kind than the head fails the print.
  for (const dmg_node *p = node; p && !ps->failed; p = right(p)) {
    if (p->kind != node->kind) {
      ps->failed = 1;
      return;
    }
    if (left(p))
      print_node(ps, options, left(p));
    if (right(p))
      ps->separator_pending = 1;
  }
  end_list(ps, run);
}

// Prints the pattern once for each element of the pack it refers to: a pointer to T over int and
// char gives "int*, char*", and an empty pack gives nothing. Without a pack to expand, the pattern
// is shown once, followed by dots.
void print_pack_expansion(state_t *ps, int options, const dmg_node *node) {
  const dmg_node *pack = find_pack(ps, left(node));
  if (!pack) {
    print_subexpr(ps, options, left(node));
    append_string(ps, "...");
    return;
  }
  long count = pack_length(pack);
  long hold = ps->pack_index;
  list_run run = begin_list(ps);
  for (long i = 0; i < count && !ps->failed; ++i) {
    // Read by resolve_param for the pack parameters inside the pattern. The previous value is
    // restored afterwards, since expansions can nest.
    ps->pack_index = i;
    print_node(ps, options, left(node));
    if (i + 1 < count)
      ps->separator_pending = 1;
  }
  end_list(ps, run);
  ps->pack_index = hold;
}

void print_conversion(state_t *ps, int options, const dmg_node *node) {
  append_string(ps, "operator ");
  // The conversion's type may name parameters of the enclosing template.
  dmg_print_template dpt;
  bool pushed = false;
  if (ps->current_template) {
    dpt = {ps->templates, ps->current_template};
    ps->templates = &dpt;
    pushed = true;
  }
  print_clean(ps, options, left(node));
  if (pushed)
    ps->templates = dpt.next;
}

void print_node_inner(state_t *ps, int options, const dmg_node *node) {
  const char *scope = (options & DMG_JAVA_STYLE) ? "." : "::";
  switch (node->kind) {
  case DMG_NAME:
    if (options & DMG_JAVA_STYLE)
      print_java_name(ps, node->u.name.text, node->u.name.length);
    else
      append_text(ps, node->u.name.text, node->u.name.length);
    return;
  case DMG_QUAL_NAME:
    print_clean(ps, options, left(node));
    append_string(ps, scope);
    print_clean(ps, options, right(node));
    return;
  case DMG_LOCAL_NAME: {
    print_clean(ps, options, left(node));
    append_string(ps, scope);
    const dmg_node *entity = right(node);
    if (entity->kind == DMG_DEFAULT_ARG) {
      append_string(ps, "{default arg#");
      append_number(ps, entity->u.numbered.number + 1);
      append_string(ps, "}::");
      entity = entity->u.numbered.sub;
    }
    print_node(ps, options, entity);
    return;
  }
  case DMG_TYPED_NAME:
    print_typed_name(ps, options, node);
    return;
  case DMG_TEMPLATE:
    print_template(ps, options, node);
    return;
  case DMG_TEMPLATE_PARAM: {
    const dmg_node *a = resolve_param(ps, node);
    if (!a)
      return;
    // An argument was written outside the template it is passed to, so its own parameters refer to
    // the next template out. Without this step, an argument that names a parameter would be looked
    // up in the list it came from and could lead back to itself.
    dmg_print_template *hold = ps->templates;
    ps->templates = hold->next;
    print_node(ps, options, a);
    ps->templates = hold;
    return;
  }
  case DMG_FUNCTION_PARAM:
    // Number 0 is the implicit object and other numbers print unchanged, so 1 is "{parm#1}",
    // unlike lambdas, whose stored number is raised by one.
    if (node->u.number == 0) {
      append_string(ps, "this");
    } else {
      append_string(ps, "{parm#");
      append_number(ps, node->u.number);
      append(ps, '}');
    }
    return;
  case DMG_CTOR:
    print_node(ps, options, node->u.structor.name);
    return;
  case DMG_DTOR:
    append(ps, '~');
    print_node(ps, options, node->u.structor.name);
    return;
  // Cases that break rather than return write a prefix here and leave the left operand to the
  // common print_clean call after the switch.
  case DMG_VTABLE:
    append_string(ps, "vtable for ");
    break;
  case DMG_VTT:
    append_string(ps, "VTT for ");
    break;
  case DMG_CONSTRUCTION_VTABLE:
    append_string(ps, "construction vtable for ");
    print_clean(ps, options, left(node));
    append_string(ps, "-in-");
    print_clean(ps, options, right(node));
    return;
  case DMG_TYPEINFO:
    append_string(ps, "typeinfo for ");
    break;
  case DMG_TYPEINFO_NAME:
    append_string(ps, "typeinfo name for ");
    break;
  case DMG_TYPEINFO_FN:
    append_string(ps, "typeinfo fn for ");
    break;
  case DMG_THUNK:
    append_string(ps, "non-virtual thunk to ");
    break;
  case DMG_VIRTUAL_THUNK:
    append_string(ps, "virtual thunk to ");
    break;
  case DMG_COVARIANT_THUNK:
    append_string(ps, "covariant return thunk to ");
    break;
  case DMG_JAVA_CLASS:
    append_string(ps, "java Class for ");
    break;
  case DMG_GUARD:
    append_string(ps, "guard variable for ");
    break;
  case DMG_TLS_INIT:
    append_string(ps, "TLS init function for ");
    break;
  case DMG_TLS_WRAPPER:
    append_string(ps, "TLS wrapper function for ");
    break;
  case DMG_REFTEMP:
    append_string(ps, "reference temporary #");
    print_clean(ps, options, right(node));
    append_string(ps, " for ");
    break;
  case DMG_HIDDEN_ALIAS:
    append_string(ps, "hidden alias for ");
    break;
  case DMG_TRANSACTION_CLONE:
    append_string(ps, "transaction clone for ");
    break;
  case DMG_NONTRANSACTION_CLONE:
    append_string(ps, "non-transaction clone for ");
    break;
  case DMG_JAVA_RESOURCE:
    append_string(ps, "java resource ");
    break;
  case DMG_GLOBAL_CONSTRUCTORS:
    append_string(ps, "global constructors keyed to ");
    break;
  case DMG_GLOBAL_DESTRUCTORS:
    append_string(ps, "global destructors keyed to ");
    break;
  case DMG_SUB_STD:
    append_text(ps, node->u.name.text, node->u.name.length);
    return;
  case DMG_BUILTIN_TYPE: {
    const dmg_builtin_type *b = node->u.builtin;
    if (options & DMG_JAVA_STYLE)
      append_text(ps, b->java_name, b->java_length);
    else
      append_text(ps, b->name, b->length);
    return;
  }
  case DMG_VENDOR_TYPE:
    print_node(ps, options, left(node));
    return;
  case DMG_RESTRICT:
  case DMG_VOLATILE:
  case DMG_CONST:
    // Not twice among the innermost run of pending qualifiers.
    for (dmg_print_modifier *p = ps->modifiers; p; p = p->next) {
      if (p->printed)
        continue;
      if (!is_qualifier(p->mod->kind))
        break;
      if (p->mod->kind == node->kind) {
        print_node(ps, options, left(node));
        return;
      }
    }
    print_modifier_node(ps, options, node);
    return;
  case DMG_REFERENCE:
  case DMG_RVALUE_REFERENCE:
    if (print_collapsed_reference(ps, options, node))
      return;
    print_modifier_node(ps, options, node);
    return;
  case DMG_RESTRICT_THIS:
  case DMG_VOLATILE_THIS:
  case DMG_CONST_THIS:
  case DMG_REFERENCE_THIS:
  case DMG_RVALUE_REFERENCE_THIS:
  case DMG_VENDOR_TYPE_QUAL:
  case DMG_POINTER:
  case DMG_COMPLEX:
  case DMG_IMAGINARY:
  case DMG_PTRMEM_TYPE:
  case DMG_VECTOR_TYPE:
    print_modifier_node(ps, options, node);
    return;
  case DMG_FUNCTION_TYPE: {
    bool with_return = left(node) && !(options & DMG_NO_RETURN);
    if (with_return && !(options & DMG_RETURN_AFTER)) {
      // The function queues itself while its return type prints. If that type is a pointer to a
      // function, the declarators interleave, as in "void (*f(int))(char)", and the inner function
      // writes this one's parameters. The printed mark then tells that nothing remains to be done.
      dmg_print_modifier dpm = {ps->modifiers, node, 0, ps->templates};
      ps->modifiers = &dpm;
      print_node(ps, options, left(node));
      ps->modifiers = dpm.next;
      if (dpm.printed)
        return;
      append(ps, ' ');
    }
    print_function_type(ps, options, node, ps->modifiers);
    if (with_return && (options & DMG_RETURN_AFTER))
      print_clean(ps, options, left(node));
    return;
  }
  case DMG_ARRAY_TYPE: {
    // Qualifiers of the array itself print right after the element type.
    dmg_print_modifier adpm[4];
    dmg_print_modifier *hold = ps->modifiers;
    int count = 1;
    adpm[0] = {ps->modifiers, node, 0, ps->templates};
    for (dmg_print_modifier *p = ps->modifiers; p; p = p->next) {
      if (p->printed)
        continue;
      if (!is_qualifier(p->mod->kind))
        break;
      if (count >= 4) {
        ps->failed = 1;
        return;
      }
      // Qualifiers are copied in front of the array entry, and the originals are marked printed so
      // that outer code does not write them again. A const array of 3 ints prints "int", then "
      // const" from the copy, then " [3]".
      adpm[count] = *p;
      adpm[count].next = &adpm[count - 1];
      p->printed = 1;
      ++count;
    }
    ps->modifiers = &adpm[count - 1];
    print_node(ps, options, right(node));
    ps->modifiers = hold;
    // The element type may already have placed the dimension, as for an array of 3 function
    // pointers: "void (* [3])(int)".
    if (adpm[0].printed)
      return;
    while (count > 1) {
      --count;
      if (!adpm[count].printed)
        print_mod(ps, options, adpm[count].mod);
    }
    print_array_type(ps, options, node, ps->modifiers);
    return;
  }
  case DMG_FIXED_TYPE: {
    if (node->u.fixed.sat)
      append_string(ps, "_Sat ");
    const dmg_node *length = node->u.fixed.length;
    // A length type of plain int is implied and left out; others are named, as in "_Sat short
    // _Accum".
    if (!(length->kind == DMG_BUILTIN_TYPE &&
          length->u.builtin->print == DMG_PRINT_INT)) {
      print_clean(ps, options, length);
      append(ps, ' ');
    }
    append_string(ps, node->u.fixed.accum ? "_Accum" : "_Fract");
    return;
  }
  case DMG_ARGLIST:
  case DMG_TEMPLATE_ARGLIST:
    print_list(ps, options, node);
    return;
  case DMG_INITIALIZER_LIST:
    if (left(node))
      print_clean(ps, options, left(node));
    append(ps, '{');
    print_clean(ps, options, right(node));
    append(ps, '}');
    return;
  case DMG_OPERATOR: {
    const dmg_operator *op = node->u.op;
    append_string(ps, "operator");
    // A name that starts with a lowercase letter needs a space, as in "operator new". A trailing
    // space in the table serves expressions, where print_expr_op keeps it, and is cut here.
    if (op->name[0] >= 'a' && op->name[0] <= 'z')
      append(ps, ' ');
    int length = op->length;
    if (length > 0 && op->name[length - 1] == ' ')
      --length;
    append_text(ps, op->name, length);
    return;
  }
  case DMG_EXTENDED_OPERATOR:
    append_string(ps, "operator ");
    print_node(ps, options, node->u.ext_op.name);
    return;
  case DMG_CAST:
    print_conversion(ps, options, node);
    return;
  case DMG_NULLARY:
    print_expr_op(ps, options, left(node));
    return;
  case DMG_UNARY:
    print_unary(ps, options, node);
    return;
  case DMG_BINARY:
    print_binary(ps, options, node);
    return;
  case DMG_TRINARY:
    print_trinary(ps, options, node);
    return;
  case DMG_LITERAL:
  case DMG_LITERAL_NEG:
    print_literal(ps, options, node);
    return;
  case DMG_COMPOUND_NAME:
    print_node(ps, options, left(node));
    print_node(ps, options, right(node));
    return;
  case DMG_CHARACTER:
    append(ps, node->u.character);
    return;
  case DMG_NUMBER:
    append_number(ps, node->u.number);
    return;
  case DMG_DECLTYPE:
    append_string(ps, "decltype (");
    print_clean(ps, options, left(node));
    append(ps, ')');
    return;
  case DMG_LAMBDA:
    append_string(ps, "{lambda(");
    print_clean(ps, options, node->u.numbered.sub);
    append_string(ps, ")#");
    append_number(ps, node->u.numbered.number + 1);
    append(ps, '}');
    return;
  case DMG_UNNAMED_TYPE:
    append_string(ps, "{unnamed type#");
    append_number(ps, node->u.number + 1);
    append(ps, '}');
    return;
  case DMG_PACK_EXPANSION:
    print_pack_expansion(ps, options, node);
    return;
  case DMG_TAGGED_NAME:
    print_node(ps, options, left(node));
    append_string(ps, "[abi:");
    print_node(ps, options, right(node));
    append(ps, ']');
    return;
  case DMG_CLONE:
    print_node(ps, options, left(node));
    append_string(ps, " [clone ");
    print_node(ps, options, right(node));
    append(ps, ']');
    return;
  default:
    // Argument nodes on their own and unknown kinds.
    ps->failed = 1;
    return;
  }
  // The special names: the prefix is out, the operand follows.
  print_clean(ps, options, left(node));
}

// Checks each node before it is dispatched. A null node is a failure, so callers test optional
// children first and may pass required ones unchecked. The depth limit bounds stack use; the step
// limit bounds total work, since shared subtrees can be printed many times over.
void print_node(state_t *ps, int options, const dmg_node *node) {
  if (ps->failed)
    return;
  if (!node || ps->depth >= DMG_MAX_DEPTH ||
      ++ps->steps > DMG_MAX_PRINT_STEPS) {
    ps->failed = 1;
    return;
  }
  ++ps->depth;
  print_node_inner(ps, options, node);
  --ps->depth;
}

} // namespace

// Must run before the first dmg_print_node call, and on the tree to be printed, because
// current_template points into it. The tree therefore has to outlive the state's use.
void dmg_print_init(dmg_print_state *state, dmg_sink_cb sink, void *opaque,
                    const dmg_node *tree) {
  state->length = 0;
  state->last_char = '\0';
  state->sink = sink;
  state->opaque = opaque;
  state->flush_count = 0;
  state->templates = nullptr;
  state->modifiers = nullptr;
  state->pack_index = -1;
  state->failed = 0;
  state->separator_pending = 0;
  state->total = 0;
  state->depth = 0;
  state->steps = 0;
  // The template of the outermost typed name, for the parameters a
  // conversion operator's type names.
  state->current_template = nullptr;
  if (tree && tree->kind == DMG_TYPED_NAME) {
    const dmg_node *name = tree->u.pair.left;
    // Implicit-object qualifiers wrap the name, so they are peeled off to see whether a template
    // lies beneath.
    while (name && is_this_qualifier_kind(name->kind))
      name = name->u.pair.left;
    if (name && name->kind == DMG_TEMPLATE)
      state->current_template = name;
  }
}

void dmg_print_node(dmg_print_state *state, dmg_options options,
                    const dmg_node *node) {
  print_node(state, options, node);
}

// Delivers the remaining bytes, calling the sink even when the buffer is empty or the print has
// failed. Earlier chunks may have gone out before a failure, so the caller has to consult the
// failed flag before relying on the text.
void dmg_print_finish(dmg_print_state *state) {
  state->separator_pending = 0;
  flush(state);
}
