// Assertions: #assert, #unassert and the #PREDICATE(ANSWER) test.
#include "preprocessor/assertions.h"
#include "preprocessor/instance.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "preprocessor/chunks.h"
#include "preprocessor/directives.h"
#include "preprocessor/identifiers.h"
#include "preprocessor/macro.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/report.h"
#include "support/alloc.h"

namespace {

// Reads predicates with optional answers, and stores, removes or looks up those answers on the
// identifier node named "#" plus the predicate. All three uses go through parse, which builds the
// answer in one scratch block owned by the reader, so the next parse overwrites it. Only #assert
// copies an answer out, into pool storage, and links it at the head of the node's list. The list
// may be read only while the node's type is PREP_NODE_ASSERTION.
std::size_t answer_size(std::uint32_t token_count) {
  return offsetof(prep_answer, tokens) +
         std::size_t{token_count} * sizeof(prep_lexeme);
}

// The answer being read is the reader's scratch answer: one growing block,
// reused by every parse (answers for #unassert and for tests are never
// stored, so they stay there).
void scratch_append(prep_directive_part &scratch, const prep_lexeme *token) {
  prep_answer *a = scratch.answer_scratch;
  // Capacity grows 4, 12, 28 and so on. The block may move, so both the local pointer and the
  // reader's pointer are renewed before the token is stored.
  if (a->token_count == scratch.answer_capacity) {
    scratch.answer_capacity = scratch.answer_capacity * 2 + 4;
    scratch.answer_scratch = a = static_cast<prep_answer *>(
        realloc_or_exit(a, answer_size(scratch.answer_capacity)));
  }
  a->tokens[a->token_count++] = *token;
}

// A copy of ANSWER in storage that lives as long as the pool.
prep_answer *commit_answer(prep_instance *reader, const prep_answer *answer) {
  std::size_t size = answer_size(answer->token_count);
  // The pool's own text allocator is preferred when the host supplies one. The copied next link is
  // not meaningful until the caller sets it.
  void *space = reader->pool->alloc_text ? reader->pool->alloc_text(size)
                                         : prep_token_alloc(reader, size);
  auto *copy = static_cast<prep_answer *>(space);
  std::memcpy(copy, answer, size);
  return copy;
}

// Views the node's value slot as the head of an answer list and returns a reference, so callers
// can relink it in place.
prep_answer *&answers_of(prep_ident *node) {
  return reinterpret_cast<prep_answer *&>(node->node_value.answers);
}

bool same_answer(const prep_answer *a, const prep_answer *b) {
  // Order and count both matter: an answer that is merely a prefix of the other is different.
  if (a->token_count != b->token_count) {
    return false;
  }
  for (std::uint32_t i = 0; i < a->token_count; ++i) {
    if (!prep_same_token(&a->tokens[i], &b->tokens[i])) {
      return false;
    }
  }
  return true;
}

// The reading proper; *LAST is the token read last.
prep_ident *parse(prep_instance *reader, const prep_answer **answer,
                  unsigned kind, const prep_lexeme **last) {
  *answer = nullptr;
  const prep_lexeme *predicate = prep_next_real_token(reader);
  *last = predicate;
  if (predicate->kind == TK_EOF) {
    prep_report(reader, PREP_DL_ERROR, "assertion without predicate");
    return nullptr;
  }
  if (predicate->kind != TK_NAME) {
    prep_report_at(reader, PREP_DL_ERROR, predicate->location, 0,
                   "predicate must be an identifier");
    return nullptr;
  }
  const prep_lexeme *paren = prep_next_real_token(reader);
  *last = paren;
  if (paren->kind != TK_OPEN_PAREN) {
    // A test may name the predicate alone, so the token after it goes back for the expression
    // parser. #unassert accepts a bare predicate only at the end of the line, and #assert always
    // needs an answer.
    if (kind == PREP_ASSERTION_TEST) {
      prep_backup_tokens(reader, 1);
    } else if (!(kind == PREP_ASSERTION_UNASSERT && paren->kind == TK_EOF)) {
      prep_report_at(reader, PREP_DL_ERROR, predicate->location, 0,
                     "missing '(' after predicate");
      return nullptr;
    }
  } else {
    prep_directive_part &scratch = reader->directives;
    if (!scratch.answer_scratch) {
      scratch.answer_capacity = 4;
      scratch.answer_scratch = static_cast<prep_answer *>(
          malloc_or_exit(answer_size(scratch.answer_capacity)));
    }
    // Resetting the count reuses the block with the capacity it has already reached.
    scratch.answer_scratch->next = nullptr;
    scratch.answer_scratch->token_count = 0;
    for (;;) {
      const prep_lexeme *token = prep_next_real_token(reader);
      *last = token;
      // Parentheses are not nested: the first ")" ends the answer.
      if (token->kind == TK_CLOSE_PAREN) {
        break;
      }
      if (token->kind == TK_EOF) {
        prep_report(reader, PREP_DL_ERROR, "missing ')' to complete answer");
        return nullptr;
      }
      scratch_append(scratch, token);
    }
    if (scratch.answer_scratch->token_count == 0) {
      prep_report(reader, PREP_DL_ERROR, "predicate's answer is empty");
      return nullptr;
    }
    // Answers compare equal whatever the spacing after "(".
    scratch.answer_scratch->tokens[0].flags &=
        static_cast<std::uint16_t>(~TF_SPACE_BEFORE);
    *answer = scratch.answer_scratch;
  }
  // Predicate "machine" is interned as "#machine", so it never shares a node with a macro called
  // machine.
  const prep_ident *name = predicate->value.node;
  std::string key;
  key.reserve(name->length + 1);
  key += '#';
  key.append(reinterpret_cast<const char *>(name->text), name->length);
  return prep_intern(reader, key.data(), key.size());
}

} // namespace

prep_ident *prep_parse_assertion(prep_instance *reader,
                                 const prep_answer **answer, unsigned kind) {
  // A counter rather than a flag, so nested requests to stop expansion combine. Every return
  // inside parse comes back here, which keeps the count balanced even after an error.
  reader->expander.expansion_off++;
  const prep_lexeme *last = nullptr;
  prep_ident *node = parse(reader, answer, kind, &last);
  reader->expander.expansion_off--;
  return node;
}

prep_answer **prep_find_answer(prep_ident *node, const prep_answer *answer) {
  prep_answer **link = &answers_of(node);
  // Returning the link instead of the answer lets one search serve both testing for null and
  // unlinking. NODE must already be an assertion.
  while (*link && !same_answer(*link, answer)) {
    link = &(*link)->next;
  }
  return link;
}

int prep_test_assertion(prep_instance *reader, int *value) {
  const prep_answer *answer = nullptr;
  const prep_lexeme *last = nullptr;
  reader->expander.expansion_off++;
  prep_ident *node = parse(reader, &answer, PREP_ASSERTION_TEST, &last);
  reader->expander.expansion_off--;
  *value = 0;
  // The type is checked before the list is searched, because another kind of node does not hold
  // answers in that slot. An unknown predicate is no error: it yields 0.
  if (node) {
    *value = prep_node_type(node) == PREP_NODE_ASSERTION &&
             (!answer || *prep_find_answer(node, answer) != nullptr);
    return 0;
  }
  // The expression parser must still see the end of the line.
  if (last && last->kind == TK_EOF) {
    prep_backup_tokens(reader, 1);
  }
  return 1;
}

void prep_run_assert(prep_instance *reader) {
  const prep_answer *answer = nullptr;
  prep_ident *node =
      prep_parse_assertion(reader, &answer, PREP_ASSERTION_ASSERT);
  if (!node) {
    return;
  }
  // Taken before the node changes, since it decides both whether duplicates are looked for and
  // whether an old list exists to chain to.
  bool asserted = prep_node_type(node) == PREP_NODE_ASSERTION;
  if (asserted && answer && *prep_find_answer(node, answer)) {
    // The + 1 skips the "#" of the node name, so the message shows the predicate as written.
    prep_warn(reader, PREP_DR_NONE, "\"%s\" re-asserted",
              reinterpret_cast<const char *>(node->text) + 1);
    return;
  }
  if (!answer) {
    return;
  }
  // The scratch answer would be overwritten by the next parse, so a lasting copy is linked. For a
  // node that was not yet an assertion the list starts at null, whatever its value slot held.
  prep_answer *stored = commit_answer(reader, answer);
  stored->next = asserted ? answers_of(node) : nullptr;
  answers_of(node) = stored;
  prep_node_set_type(node, PREP_NODE_ASSERTION);
  prep_check_directive_end(reader, false);
}

void prep_run_unassert(prep_instance *reader) {
  const prep_answer *answer = nullptr;
  prep_ident *node =
      prep_parse_assertion(reader, &answer, PREP_ASSERTION_UNASSERT);
  // Removing something that was never asserted is silently accepted.
  if (!node || prep_node_type(node) != PREP_NODE_ASSERTION) {
    return;
  }
  if (answer) {
    prep_answer **link = prep_find_answer(node, answer);
    if (*link) {
      *link = (*link)->next;
    }
    // When the last answer goes, the node must stop being an assertion, or a bare #predicate test
    // would still succeed with an empty list.
    if (!answers_of(node)) {
      prep_node_set_type(node, PREP_NODE_PLAIN);
    }
    prep_check_directive_end(reader, false);
  } else {
    // No answer was given, so all of them are dropped at once by cutting the list at its head.
    answers_of(node) = nullptr;
    prep_forget_macro(node);
  }
}
