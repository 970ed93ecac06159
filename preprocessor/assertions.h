// Assertions: the predicates of #assert and #unassert with their answers,
// kept in the identifier pool under "#" followed by the predicate so that
// they never clash with macros, and the #pred(answer) test of #if.
#ifndef ZOR_PREPROCESSOR_ASSERTIONS_H
#define ZOR_PREPROCESSOR_ASSERTIONS_H

#include <cstdint>

#include "preprocessor/preprocessor.h"

struct prep_instance;
struct prep_ident;

// One answer of a predicate; the newest answer is first in the list.
struct prep_answer {
  prep_answer *next;
  std::uint32_t token_count; // at least 1
  prep_lexeme tokens[1];     // token_count tokens
};

// What an assertion is read for: the rows of #assert and #unassert, and
// the row of #if for a test.
enum : unsigned {
  PREP_ASSERTION_TEST = 4,
  PREP_ASSERTION_ASSERT = 16,
  PREP_ASSERTION_UNASSERT = 17,
};

// Reads "pred" or "pred(answer)" without macro expansion.  The result is
// the pool node of "#pred", or none after an error; *ANSWER is the answer
// read (built in scratch space: valid until the next call, never stored)
// or none when there was none.
prep_ident *prep_parse_assertion(prep_instance *reader,
                                 const prep_answer **answer, unsigned kind);
// The link that points at NODE's answer equal to ANSWER (token by token),
// or the end-of-list link when there is none.
prep_answer **prep_find_answer(prep_ident *node, const prep_answer *answer);
// The "#" of an assertion test has been read; reads the rest and sets
// *VALUE to 1 when the predicate holds (any answer, or the one given).
// Returns 1 when no predicate was read (an error), else 0.
int prep_test_assertion(prep_instance *reader, int *value);

// The bodies of #assert and #unassert.
void prep_run_assert(prep_instance *reader);
void prep_run_unassert(prep_instance *reader);

#endif
