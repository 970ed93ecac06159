// The #if expression parser and evaluator.
#include "preprocessor/expr.h"
#include "preprocessor/instance.h"

#include "preprocessor/assertions.h"
#include "preprocessor/charset.h"
#include "preprocessor/directives.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/lexer.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/macro.h"
#include "preprocessor/numbers.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/report.h"
#include "support/alloc.h"

namespace {

// Operator flags.
enum : std::uint8_t {
  // Set for the prefix operators and "("; run() accepts these only where a value is wanted and
  // rejects them straight after an operand.
  NO_LEFT_OPERAND = 1,
  // An operator with this flag also reduces pending operators of its own priority, so 8 - 3 - 2
  // gives 3 and not 7.
  LEFT_ASSOCIATIVE = 2,
  // Marks the operators for which reduce() calls check_promotion() when warn_sign_change is set.
  CHECK_PROMOTION = 4,
};

// A higher priority binds more tightly. The 0 of ")" and EOF is below every pending operator, so
// either one makes reduce() work down to the matching "(" or to the bottom entry.
struct operator_row {
  std::uint8_t priority;
  std::uint8_t flags;
};

constexpr std::uint8_t LEFT_CHECKED = LEFT_ASSOCIATIVE | CHECK_PROMOTION;

// Indexed by operator: the token kinds "=" to "<=", then unary plus and
// unary minus.
const operator_row operators[PREP_OP_UNARY_MINUS + 1] = {
    {0, 0},                 // =  (never used)
    {16, NO_LEFT_OPERAND},  // !
    {12, LEFT_CHECKED},     // >
    {12, LEFT_CHECKED},     // <
    {14, LEFT_CHECKED},     // +
    {14, LEFT_CHECKED},     // -
    {15, LEFT_CHECKED},     // *
    {15, LEFT_CHECKED},     // /
    {15, LEFT_CHECKED},     // %
    {9, LEFT_CHECKED},      // &
    {7, LEFT_CHECKED},      // |
    {8, LEFT_CHECKED},      // ^
    {13, LEFT_ASSOCIATIVE}, // >>
    {13, LEFT_ASSOCIATIVE}, // <<
    {16, NO_LEFT_OPERAND},  // ~
    {6, LEFT_ASSOCIATIVE},  // &&
    {5, LEFT_ASSOCIATIVE},  // ||
    {4, 0},                 // ?
    {4, LEFT_CHECKED},      // :
    {4, LEFT_ASSOCIATIVE},  // ,
    {1, NO_LEFT_OPERAND},   // (
    {0, 0},                 // )
    {0, 0},                 // EOF
    {11, LEFT_ASSOCIATIVE}, // ==
    {11, LEFT_ASSOCIATIVE}, // !=
    {12, LEFT_CHECKED},     // >=
    {12, LEFT_CHECKED},     // <=
    {16, NO_LEFT_OPERAND},  // unary plus
    {16, NO_LEFT_OPERAND},  // unary minus
};

constexpr std::uint32_t INITIAL_STACK = 20;

const char *spelling_of(prep_instance *reader, const prep_lexeme *token) {
  return reinterpret_cast<const char *>(prep_token_as_string(reader, token));
}

// The result is signed, so a truth value used as an operand does not turn the surrounding
// arithmetic unsigned.
prep_value truth_value(bool truth) { return {0, truth ? 1u : 0u, 0, 0}; }

// The operand of "defined", with or without parentheses.
prep_value parse_defined(prep_instance *reader) {
  // Taken before the operand is read, so that the comparison below can tell whether the tokens of
  // the operand came from another expansion frame than "defined" itself.
  const prep_expansion_frame *frame = reader->expander.top_frame;
  // The operand must be read as a plain name: if it were expanded, "defined FOO" would test the
  // expansion of FOO. The decrement at the end pairs with this on every path, as errors do not
  // return early.
  reader->expander.expansion_off++;
  const prep_lexeme *token = prep_next_real_token(reader);
  bool paren = token->kind == TK_OPEN_PAREN;
  if (paren) {
    token = prep_next_real_token(reader);
  }
  prep_ident *node = nullptr;
  if (token->kind == TK_NAME) {
    node = token->value.node;
    // The node is saved before this call reads another token. Without the ")" it is dropped again,
    // so the result is false and no test is recorded.
    if (paren && prep_next_real_token(reader)->kind != TK_CLOSE_PAREN) {
      prep_report(reader, PREP_DL_ERROR, "missing ')' after \"defined\"");
      node = nullptr;
    }
  } else {
    prep_report(reader, PREP_DL_ERROR,
                "operator \"defined\" requires an identifier");
    if (token->flags & TF_NAMED_OP) {
      prep_report(reader, PREP_DL_ERROR,
                  "(\"%s\" is an alternative token for \"%s\" in C++)",
                  reinterpret_cast<const char *>(token->value.node->text),
                  prep_kind_spelling(token->kind, 0));
    }
  }
  if (node) {
    if (reader->expander.top_frame != frame && reader->settings.pedantic_mode) {
      prep_warn(reader, PREP_DR_NONE,
                "this use of \"defined\" may not be portable");
    }
    prep_record_macro_test(reader, node, false);
    // Overwritten by each later "defined" on the line. It is only a candidate here; run() clears
    // it unless the whole line has the guard form.
    reader->files.guard_from_if = node;
  }
  reader->expander.expansion_off--;
  // A macro flagged PREP_NF_CONDITIONAL counts as not defined, though its node type is
  // PREP_NODE_MACRO.
  return truth_value(node && prep_node_type(node) == PREP_NODE_MACRO &&
                     !prep_node_has(node, PREP_NF_CONDITIONAL));
}

// Floating and imaginary constants are reported and then yield zero, so the parse goes on and can
// still find later errors on the line.
prep_value number_value(prep_instance *reader, const prep_lexeme *token) {
  std::uint32_t flags =
      prep_number_kind(reader, token, nullptr, token->location);
  if (flags & PREP_N_USERDEF) {
    prep_report_at(reader, PREP_DL_ERROR, token->location, 0,
                   "user-defined literal in preprocessor expression");
  }
  switch (flags & PREP_N_CATEGORY) {
  case PREP_N_FLOATING:
    prep_report_at(reader, PREP_DL_ERROR, token->location, 0,
                   "floating constant in preprocessor expression");
    break;
  case PREP_N_INTEGER:
    if (flags & PREP_N_IMAGINARY) {
      prep_report_at(reader, PREP_DL_ERROR, token->location, 0,
                     "imaginary number in preprocessor expression");
      break;
    }
    return prep_integer_value(reader, token, flags);
  default:
    break;
  }
  return prep_value{};
}

prep_value char_value(prep_instance *reader, const prep_lexeme *token) {
  std::uint32_t chars = 0;
  int is_unsigned = 0;
  std::uint32_t c =
      prep_char_constant_value(reader, token, &chars, &is_unsigned);
  prep_value v{0, c, static_cast<std::uint8_t>(is_unsigned != 0), 0};
  // The character value has 32 bits but prep_value has two 64-bit words, so a negative signed
  // value is sign-extended by hand. For example 0xffffffff becomes all ones in both words, which
  // is -1; when unsigned it stays 4294967295.
  if (!is_unsigned && (c & 0x80000000u)) {
    v.hi_word = ~std::uint64_t{0};
    v.lo_word |= 0xffffffff00000000u;
  }
  return prep_value_truncate(v, prep_if_precision(reader));
}

// The value of a token that stands for one.
prep_value token_value(prep_instance *reader, const prep_lexeme *token) {
  const prep_settings &s = reader->settings;
  switch (token->kind) {
  case TK_NUMBER:
    return number_value(reader, token);
  case TK_CHAR:
  case TK_WCHAR:
  case TK_CHAR16:
  case TK_CHAR32:
    return char_value(reader, token);
  case TK_NAME: {
    prep_ident *node = token->value.node;
    if (node == reader->node_defined) {
      return parse_defined(reader);
    }
    if (s.is_cxx && (node == reader->node_true || node == reader->node_false)) {
      return truth_value(node == reader->node_true);
    }
    // A name left over at this point counts as 0. The warning is held back in an operand that does
    // not matter: in "defined FOO && FOO > 2" with FOO undefined, the left side is 0, so the
    // second FOO is read with eval_suppressed at 1.
    if (s.warn_undefined_in_if && reader->directives.eval_suppressed == 0) {
      prep_warn_at(reader, PREP_DR_UNDEFINED_IN_IF, token->location, 0,
                   "\"%s\" is not defined",
                   reinterpret_cast<const char *>(node->text));
    }
    return prep_value{};
  }
  default: { // "#": an assertion test
    if (!reader->input.in_skipped_group) {
      if (s.pedantic_mode) {
        prep_pedwarn(reader, PREP_DR_NONE, "assertions are a ZOR extension");
      } else if (s.warn_deprecated_ext) {
        prep_warn(reader, PREP_DR_DEPRECATED,
                  "assertions are a deprecated extension");
      }
    }
    int truth = 0;
    prep_test_assertion(reader, &truth);
    return truth_value(truth != 0);
  }
  }
}

// Operator-precedence parser over a stack of prep_expr_entry. Each entry holds an operator and the
// operand to its right, so the left operand of top->op_kind is top[-1].value. run() reads tokens
// and pushes operators, and reduce() folds entries into the one below. For "1 + 2" the stack is
// {EOF, 1} {+, 2}, which folds to {EOF, 3}.
struct evaluator {
  prep_instance *reader;
  unsigned precision;
  bool is_if;
  bool finished = false; // the end of the line was reached without error

  // Number of enclosing operands whose value cannot affect the result, such as the right side of
  // "0 &&". They are still parsed and computed, but several diagnostics are silent unless this is
  // 0. It lives in the reader so that token_value() can see it too.
  std::uint32_t &suppressed() { return reader->directives.eval_suppressed; }

  // Needs a binary operator on top. Only operands of mixed signedness matter: in -1 > 0u the left
  // side is converted to unsigned and becomes a huge value, so the comparison is true.
  void check_promotion(const prep_expr_entry *top) {
    const prep_value &left = top[-1].value;
    const prep_value &right = top->value;
    if (left.is_unsigned == right.is_unsigned) {
      return;
    }
    if (prep_value_is_negative(left, precision)) {
      prep_warn_at(reader, PREP_DR_NONE, top[-1].op_loc, 0,
                   "the left operand of \"%s\" changes sign when promoted",
                   spelling_of(reader, top->token));
    } else if (prep_value_is_negative(right, precision)) {
      prep_warn_at(reader, PREP_DR_NONE, top->op_loc, 0,
                   "the right operand of \"%s\" changes sign when promoted",
                   spelling_of(reader, top->token));
    }
  }

  // Applies the operators on the stack that bind more tightly than OP;
  // none after an error.
  prep_expr_entry *reduce(prep_expr_entry *top, unsigned op) {
    // The bottom entry passes this test because its TK_EOF lies in the range. "=" lies below
    // TK_NOT and is rejected by run() before it could be pushed.
    if (top->op_kind < TK_NOT || top->op_kind > PREP_OP_UNARY_MINUS) {
      prep_report(reader, PREP_DL_ICE, "impossible operator '%u'",
                  top->op_kind);
      return nullptr;
    }
    // "(" has priority 1, so the loop below would fold the operators waiting for it before their
    // operand was read, such as the "*" in 2 * (3 + 4).
    if (op == TK_OPEN_PAREN) {
      return top;
    }
    unsigned priority = operators[op].priority;
    // Lowering the priority by one makes the strict comparison below also catch operators of equal
    // priority. "?" lacks the flag, so a ? b : c ? d : e groups to the right. The flagged
    // operators have priority 4 or more, so this cannot wrap.
    if (operators[op].flags & LEFT_ASSOCIATIVE) {
      --priority;
    }
    // In 1 + 2 * 3, "*" arrives with 15 - 1 = 14, which is not below the 14 of "+", so "+" waits.
    // EOF then arrives with 0 and folds "*" to 6 and "+" to 7. The bottom entry has priority 0, so
    // the loop cannot run past it.
    while (priority < operators[top->op_kind].priority) {
      unsigned top_op = top->op_kind;
      if (reader->settings.warn_sign_change &&
          (operators[top_op].flags & CHECK_PROMOTION)) {
        check_promotion(top);
      }
      switch (top_op) {
      case PREP_OP_UNARY_PLUS:
        if (reader->settings.warn_trad_differences && suppressed() == 0) {
          prep_warn(reader, PREP_DR_TRADITIONAL,
                    "traditional C rejects the unary plus operator");
        }
        [[fallthrough]];
      case PREP_OP_UNARY_MINUS:
      case TK_NOT:
      case TK_COMPL:
        // A prefix operator has no left operand, so top[-1].value is still the empty value set
        // when that entry was pushed, and the result can go there.
        top[-1].value = prep_value_unary(top_op, top->value, precision);
        top[-1].op_loc = top->op_loc;
        break;
      case TK_OPEN_PAREN:
        // Only ")" and EOF have a priority below that of "(", so any other token here is the end
        // of the line.
        if (op != TK_CLOSE_PAREN) {
          prep_report_at(reader, PREP_DL_ERROR, top->token->location, 0,
                         "missing ')' in expression");
          return nullptr;
        }
        // The parenthesized value becomes the operand of the operator before "(". Returning at
        // once keeps this ")" from closing an outer "(" as well.
        --top;
        top->value = top[1].value;
        top->op_loc = top[1].op_loc;
        return top;
      case TK_QUERY:
        // The "?" entry stays until its ":" arrives, as the middle operand may itself contain
        // commas. With ")" or EOF there can be no ":" any more.
        if (op == TK_COLON || op == TK_COMMA) {
          return top;
        }
        prep_report(reader, PREP_DL_ERROR, "'?' without following ':'");
        return nullptr;
      case TK_COLON: {
        // The condition, the middle and the last operand are now in top[0], top[1] and top[2].
        // This folds the "?" and ":" entries together, hence "continue" past the shared pop below.
        top -= 2;
        // The result is unsigned if either branch is, even the one not chosen: 1 ? -1 : 0u yields
        // -1 marked as unsigned.
        bool is_unsigned = top[1].value.is_unsigned || top[2].value.is_unsigned;
        if (!prep_value_is_zero(top->value)) {
          // Undoes the increment made by run() at ":" for a true condition. For a false one the
          // count was already restored there.
          --suppressed();
          top->value = top[1].value;
          top->op_loc = top[1].op_loc;
        } else {
          top->value = top[2].value;
          top->op_loc = top[2].op_loc;
        }
        top->value.is_unsigned = is_unsigned;
        continue;
      }
      case TK_OR_OR:
      case TK_AND_AND: {
        --top;
        bool left = !prep_value_is_zero(top->value);
        bool right = !prep_value_is_zero(top[1].value);
        if (top_op == TK_OR_OR) {
          // The test must mirror the one in run() that raised the count when the operator was
          // pushed: a true left side for "||", a false one for "&&". Otherwise the count would
          // drift for the rest of the line.
          if (left) {
            --suppressed();
          }
          top->value = truth_value(left || right);
        } else {
          if (!left) {
            --suppressed();
          }
          top->value = truth_value(left && right);
        }
        top->op_loc = top[1].op_loc;
        continue;
      }
      case TK_COMMA:
        // Before C99 the comma is diagnosed even in an unevaluated operand; in C99 mode only in an
        // evaluated one.
        if (reader->settings.pedantic_mode &&
            (!reader->settings.is_c99 || suppressed() == 0)) {
          prep_pedwarn(reader, PREP_DR_NONE,
                       "comma operator in operand of #if");
        }
        [[fallthrough]];
      default: {
        bool division_by_zero = false;
        top[-1].value = prep_value_binary(top_op, top[-1].value, top->value,
                                          precision, &division_by_zero);
        top[-1].op_loc = top->op_loc;
        // Quiet in an unevaluated operand, so "0 && 1 / 0" is accepted.
        if (division_by_zero && suppressed() == 0) {
          prep_report_at(reader, PREP_DL_ERROR, top->token->location, 0,
                         "division by zero in #if");
        }
        break;
      }
      }
      // Shared pop for the unary and binary cases, which have stored their result in top[-1].
      --top;
      if (top->value.overflowed && suppressed() == 0) {
        prep_pedwarn(reader, PREP_DR_NONE,
                     "integer overflow in preprocessor expression");
      }
    }
    // A matched ")" has already returned from the "(" case, so getting here means that the stack
    // held no "(".
    if (op == TK_CLOSE_PAREN) {
      prep_report(reader, PREP_DL_ERROR, "missing '(' in expression");
      return nullptr;
    }
    return top;
  }

  const char *directive_name() const { return is_if ? "#if" : "#elif"; }

  // Returns the truth of the expression, and false after an error. want_value alternates between
  // expecting an operand and expecting an operator, which is how "+" and "-" are told apart as
  // unary or binary.
  bool run() {
    // An earlier evaluation that stopped at an error may have left the count above 0.
    reader->directives.eval_suppressed = 0;
    reader->files.guard_from_if = nullptr;
    auto *base = reader->directives.if_stack_base;
    // The stack is allocated on first use and kept in the reader for later conditions.
    if (!base) {
      base = static_cast<prep_expr_entry *>(
          malloc_or_exit(INITIAL_STACK * sizeof(prep_expr_entry)));
      reader->directives.if_stack_base = base;
      reader->directives.if_stack_limit = base + INITIAL_STACK;
    }
    prep_expr_entry *top = base;
    // Sentinel with the lowest priority. The first operand, and at the end the final result, is
    // stored in this entry.
    top->op_kind = TK_EOF;
    top->token = nullptr;
    top->value = prep_value{};
    top->op_loc = 0;
    bool want_value = true;
    bool leading_not = false;
    std::uint32_t token_count = 0;
    for (;;) {
      const prep_lexeme *token = prep_next_real_token(reader);
      ++token_count;
      unsigned op = token->kind;
      switch (op) {
      case TK_NUMBER:
      case TK_CHAR:
      case TK_WCHAR:
      case TK_CHAR16:
      case TK_CHAR32:
      case TK_NAME:
      case TK_HASH:
        if (!want_value) {
          prep_report(reader, PREP_DL_ERROR,
                      "missing binary operator before token \"%s\"",
                      spelling_of(reader, token));
          return false;
        }
        want_value = false;
        // The operand goes into the entry of the operator before it, and op_loc now gives the
        // place of the operand instead of that of the operator.
        top->value = token_value(reader, token);
        top->op_loc = token->location;
        continue;
      case TK_NOT:
        // A later "!" clears the flag again, so "!!defined X" is not taken for a guard test.
        leading_not = token_count == 1;
        break;
      case TK_PLUS:
        if (want_value) {
          op = PREP_OP_UNARY_PLUS;
        }
        break;
      case TK_MINUS:
        if (want_value) {
          op = PREP_OP_UNARY_MINUS;
        }
        break;
      default:
        if (op < TK_NOT || op > TK_LESS_EQ) {
          prep_report(reader, PREP_DL_ERROR,
                      "token \"%s\" is not valid in preprocessor expressions",
                      spelling_of(reader, token));
          return false;
        }
        break;
      }

      if (operators[op].flags & NO_LEFT_OPERAND) {
        if (!want_value) {
          prep_report(reader, PREP_DL_ERROR,
                      "missing binary operator before token \"%s\"",
                      spelling_of(reader, token));
          return false;
        }
      } else if (want_value) {
        // The order of these checks picks the message. Two cases pass on to reduce(): ")" with no
        // open "(" and a line that ends just after "(", each reported there.
        if (op == TK_CLOSE_PAREN && top->op_kind == TK_OPEN_PAREN) {
          prep_report(reader, PREP_DL_ERROR,
                      "missing expression between '(' and ')'");
          return false;
        }
        if (op == TK_EOF && top == base) {
          prep_report(reader, PREP_DL_ERROR, "%s with no expression",
                      directive_name());
          return false;
        }
        if (top->op_kind != TK_EOF && top->op_kind != TK_OPEN_PAREN) {
          prep_report(reader, PREP_DL_ERROR,
                      "operator '%s' has no right operand",
                      spelling_of(reader, top->token));
          return false;
        }
        if (op != TK_CLOSE_PAREN && op != TK_EOF) {
          prep_report(reader, PREP_DL_ERROR,
                      "operator '%s' has no left operand",
                      spelling_of(reader, token));
          return false;
        }
      }

      top = reduce(top, op);
      if (!top) {
        return false;
      }
      if (op == TK_EOF) {
        break;
      }
      // The left operand is now complete in top->value, so it can be decided whether the operand
      // that follows matters.
      switch (op) {
      case TK_CLOSE_PAREN:
        // want_value stays false, since the parenthesized group counts as an operand just read.
        continue;
      case TK_OR_OR:
        if (!prep_value_is_zero(top->value)) {
          ++suppressed();
        }
        break;
      case TK_AND_AND:
      case TK_QUERY:
        if (prep_value_is_zero(top->value)) {
          ++suppressed();
        }
        break;
      case TK_COLON:
        if (top->op_kind != TK_QUERY) {
          prep_report(reader, PREP_DL_ERROR, " ':' without preceding '?'");
          return false;
        }
        // top is the "?" entry, so top[-1] holds the condition. If it is true, the last operand is
        // the one to suppress; if it is false, this ends the suppression of the middle operand
        // begun at "?".
        if (!prep_value_is_zero(top[-1].value)) {
          ++suppressed();
        } else {
          --suppressed();
        }
        break;
      default:
        break;
      }
      want_value = true;
      ++top;
      // The limit is one past the last entry, so the stack must grow before the new entry is
      // written. Growing may move the block, so base is read again for the comparisons with top.
      if (top == reader->directives.if_stack_limit) {
        top = prep_grow_operator_stack(reader, top);
        base = reader->directives.if_stack_base;
      }
      top->op_kind = op;
      top->token = token;
      top->op_loc = token->location;
      top->value = prep_value{};
    }

    finished = true;
    // "#if !defined NAME" (with or without parentheses) is the only form
    // that names an include guard.
    if (!leading_not || token_count != 3) {
      reader->files.guard_from_if = nullptr;
    }
    if (top != base) {
      prep_report_at(reader, PREP_DL_ICE, top->op_loc, 0,
                     "unbalanced stack in %s", directive_name());
      return false;
    }
    return !prep_value_is_zero(top->value);
  }
};

} // namespace

// TOP may point one past the last entry. Its offset is taken before the reallocation, and the
// matching pointer in the new block is returned; old pointers into the stack are no longer valid.
// The size goes from 20 to 60 to 140 entries.
prep_expr_entry *prep_grow_operator_stack(prep_instance *reader,
                                          prep_expr_entry *top) {
  auto *base = reader->directives.if_stack_base;
  auto *limit = reader->directives.if_stack_limit;
  std::size_t count = static_cast<std::size_t>(limit - base);
  std::size_t offset = static_cast<std::size_t>(top - base);
  std::size_t grown = count * 2 + INITIAL_STACK;
  base = static_cast<prep_expr_entry *>(
      realloc_or_exit(base, grown * sizeof(prep_expr_entry)));
  reader->directives.if_stack_base = base;
  reader->directives.if_stack_limit = base + grown;
  return base + offset;
}

// A false result can mean either a zero value or an error, so "finished" is what tells the two
// apart for the guard.
bool prep_evaluate_condition(prep_instance *reader, bool is_if) {
  evaluator e{reader, prep_if_precision(reader), is_if};
  bool value = e.run();
  if (!e.finished) {
    // A line in error names no guard, whatever "defined" it met.
    reader->files.guard_from_if = nullptr;
  }
  return value;
}
