// The #if evaluator: reads the rest of an #if or #elif line with macro
// expansion and evaluates it as an integer constant expression in the
// reader's #if precision, with an operator-precedence stack kept on the
// reader and reused by every evaluation.
#ifndef ZOR_PREPROCESSOR_EXPR_H
#define ZOR_PREPROCESSOR_EXPR_H

#include <cstdint>

#include "diagnostics/location.h"
#include "preprocessor/values.h"

struct prep_instance;
struct prep_lexeme;

// One entry of the operator stack: an operator and the operand on its
// right.
struct prep_expr_entry {
  const prep_lexeme *token;
  prep_value value;
  loc_id op_loc;
  std::uint32_t op_kind;
};

// Evaluates the rest of the directive line as an #if (IS_IF) or #elif
// expression; false on any syntax error.  A test of the form
// "!defined NAME" leaves NAME in the reader's guard_from_if.
bool prep_evaluate_condition(prep_instance *reader, bool is_if);
// Grows the operator stack (to 2 x n + 20 entries); TOP is kept pointing
// at the same entry, which is returned.
prep_expr_entry *prep_grow_operator_stack(prep_instance *reader,
                                          prep_expr_entry *top);

#endif
