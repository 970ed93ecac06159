// Solving each function's flow graph for its block and arc counts.
#include "coverage/solve.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "coverage/session.h"
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"

namespace {

// Marks an arc number that never drops to 1 or 0.
constexpr int64_t never_known = 4294967295;

// Raises the line count of a source to cover line max.
void close_source(cov_session *s, uint32_t source, uint32_t max) {
  cov_source &row = s->sources[source];
  if (max + 1 > row.line_count)
    row.line_count = max + 1;
}

void note_line_counts(cov_session *s, const cov_function *fn) {
  uint32_t current = fn->source_index;
  uint32_t max = fn->first_line;
  for (uint32_t ix = 0; ix < fn->block_count; ix++) {
    const cov_block &b = fn->blocks[ix];
    for (uint32_t i = 0; i < b.line_word_count; i++) {
      uint32_t word = b.line_words[i];
      if (word == 0) {
        uint32_t source = b.line_words[++i];
        if (source != current) {
          close_source(s, current, max);
          current = source;
          max = 0;
        }
      } else if (word > max) {
        max = word;
      }
    }
  }
  close_source(s, current, max);
}

// Orders a block's successors by destination.  A stable sort gives the
// order of repeated adjacent exchanges without their quadratic cost.
void sort_successors(cov_block *b) {
  std::vector<cov_arc *> arcs;
  for (cov_arc *arc = b->out_arcs; arc != nullptr; arc = arc->next_out)
    arcs.push_back(arc);
  std::stable_sort(
      arcs.begin(), arcs.end(),
      [](const cov_arc *x, const cov_arc *y) { return x->dest < y->dest; });
  cov_arc **link = &b->out_arcs;
  for (cov_arc *arc : arcs) {
    *link = arc;
    link = &arc->next_out;
  }
  *link = nullptr;
}

void push_chain(cov_block **chain, cov_block *b) {
  b->chain = *chain;
  *chain = b;
}

// One side of a block's arcs: successors (the far end is the destination,
// whose predecessors the arc counts among) or predecessors.
struct successors {
  static cov_arc *first(cov_block *b) { return b->out_arcs; }
  static cov_arc *next(cov_arc *a) { return a->next_out; }
  static int64_t &unknown(cov_block *b) { return b->out_unknown; }
  static cov_block *far_end(cov_arc *a) { return a->dest; }
  static int64_t &far_unknown(cov_block *b) { return b->in_unknown; }
};
struct predecessors {
  static cov_arc *first(cov_block *b) { return b->in_arcs; }
  static cov_arc *next(cov_arc *a) { return a->next_in; }
  static int64_t &unknown(cov_block *b) { return b->in_unknown; }
  static cov_block *far_end(cov_arc *a) { return a->source; }
  static int64_t &far_unknown(cov_block *b) { return b->out_unknown; }
};

// A block of known count with one arc of unknown count on a side: that arc
// (the last uncounted one) gets the rest.  Its far end then goes to the
// known chain when it has a known count and one unknown arc left on that
// side, or to the unknown chain when its count is unknown and none is left.
template <typename side>
void settle_last_arc(cov_block *b, cov_block **known_chain,
                     cov_block **unknown_chain) {
  int64_t total = b->count;
  cov_arc *open = nullptr;
  for (cov_arc *arc = side::first(b); arc != nullptr; arc = side::next(arc)) {
    if (!arc->counted)
      open = arc;
    else
      total = cov_sub(total, arc->count);
  }
  if (open == nullptr)
    return;
  open->count = total;
  open->counted = 1;
  side::unknown(b) = 0;
  cov_block *far = side::far_end(open);
  int64_t left = --side::far_unknown(far);
  if (far->count_known) {
    if (left == 1 && !far->on_known_chain) {
      far->on_known_chain = 1;
      push_chain(known_chain, far);
    }
  } else if (left == 0 && !far->on_unknown_chain) {
    far->on_unknown_chain = 1;
    push_chain(unknown_chain, far);
  }
}

} // namespace

void cov_propagate_counts(cov_session *s, cov_function *fn) {
  const char *notes = s->notes_name;
  note_line_counts(s, fn);

  cov_block *blocks = fn->blocks;
  uint32_t n = fn->block_count;
  for (uint32_t ix = 0; ix < n; ix++) {
    blocks[ix].out_arcs =
        cov_reverse_list<cov_arc, &cov_arc::next_out>(blocks[ix].out_arcs);
    blocks[ix].in_arcs =
        cov_reverse_list<cov_arc, &cov_arc::next_in>(blocks[ix].in_arcs);
  }

  if (blocks[0].in_arcs != nullptr)
    diag_notice(stderr, "%s:'%s' has arcs to entry block\n", notes, fn->name);
  else
    blocks[0].in_unknown = never_known;
  if (blocks[1].out_arcs != nullptr)
    diag_notice(stderr, "%s:'%s' has arcs from exit block\n", notes, fn->name);
  else
    blocks[1].out_unknown = never_known;

  // Off-tree arcs take the counters in file order.
  uint32_t next_counter = 0;
  cov_block *unknown_chain = nullptr;
  for (uint32_t ix = 0; ix < n; ix++) {
    cov_block *b = &blocks[ix];
    cov_arc *only_real = nullptr;
    uint32_t real = 0;
    bool out_of_order = false;
    const cov_block *previous = nullptr;
    for (cov_arc *arc = b->out_arcs; arc != nullptr; arc = arc->next_out) {
      if (!arc->on_tree) {
        if (fn->counts != nullptr && next_counter < fn->counter_count)
          arc->count = fn->counts[next_counter];
        next_counter++;
        arc->counted = 1;
        b->out_unknown--;
        arc->dest->in_unknown--;
      }
      if (!arc->fake) {
        real++;
        only_real = arc;
      }
      if (previous != nullptr && arc->dest < previous)
        out_of_order = true;
      previous = arc->dest;
    }
    if (real == 1) {
      only_real->unconditional = 1;
      cov_block *dest = only_real->dest;
      if (b->call_site && only_real->fall_through &&
          dest->in_arcs == only_real && only_real->next_in == nullptr)
        dest->call_return = 1;
    }
    if (out_of_order)
      sort_successors(b);
    b->on_unknown_chain = 1;
    push_chain(&unknown_chain, b);
  }

  cov_block *known_chain = nullptr;
  while (unknown_chain != nullptr || known_chain != nullptr) {
    while (unknown_chain != nullptr) {
      cov_block *b = unknown_chain;
      unknown_chain = b->chain;
      b->on_unknown_chain = 0;
      int64_t total = 0;
      if (b->out_unknown == 0) {
        for (cov_arc *arc = b->out_arcs; arc != nullptr; arc = arc->next_out)
          total = cov_add(total, arc->count);
      } else if (b->in_unknown == 0) {
        for (cov_arc *arc = b->in_arcs; arc != nullptr; arc = arc->next_in)
          total = cov_add(total, arc->count);
      } else {
        continue;
      }
      b->count = total;
      b->count_known = 1;
      b->on_known_chain = 1;
      push_chain(&known_chain, b);
    }
    while (known_chain != nullptr) {
      cov_block *b = known_chain;
      known_chain = b->chain;
      b->on_known_chain = 0;
      if (b->out_unknown == 1)
        settle_last_arc<successors>(b, &known_chain, &unknown_chain);
      if (b->in_unknown == 1)
        settle_last_arc<predecessors>(b, &known_chain, &unknown_chain);
    }
  }

  for (uint32_t ix = 0; ix < n; ix++)
    if (!blocks[ix].count_known) {
      diag_notice(stderr, "%s:graph is unsolvable for '%s'\n", notes, fn->name);
      break;
    }

  if (fn->has_catch)
    cov_mark_exceptional_blocks(blocks, n);
}

void cov_mark_exceptional_blocks(cov_block *blocks, uint32_t block_count) {
  for (uint32_t ix = 0; ix < block_count; ix++)
    blocks[ix].exceptional = 1;
  // Each block enters the stack at most once: its mark is cleared as it
  // goes in.
  cov_block **stack = static_cast<cov_block **>(
      malloc_or_exit(sizeof(cov_block *) * block_count));
  uint32_t depth = 0;
  blocks[0].exceptional = 0;
  stack[depth++] = &blocks[0];
  while (depth != 0) {
    cov_block *b = stack[--depth];
    for (cov_arc *arc = b->out_arcs; arc != nullptr; arc = arc->next_out)
      if (!arc->fake && !arc->is_throw && arc->dest->exceptional) {
        arc->dest->exceptional = 0;
        stack[depth++] = arc->dest;
      }
  }
  free(stack);
}

void cov_free_function(cov_function *fn) {
  for (uint32_t ix = 0; ix < fn->block_count; ix++) {
    cov_block &b = fn->blocks[ix];
    for (cov_arc *arc = b.out_arcs; arc != nullptr;) {
      cov_arc *following = arc->next_out;
      free(arc);
      arc = following;
    }
    free(b.line_words);
  }
  free(fn->blocks);
  free(fn->counts);
  free(fn->name);
  free(fn);
}

void cov_add_operand_functions(cov_session *s, cov_function *functions) {
  cov_function *next;
  for (cov_function *fn = functions; fn != nullptr; fn = next) {
    next = fn->next;
    fn->next = nullptr;
    if (fn->counts == nullptr && !s->operand_without_data) {
      cov_free_function(fn);
      continue;
    }
    if (fn->block_count < 2) {
      // Without its entry and exit blocks a function has nothing to solve
      // or report; it leaves the run after the message.
      diag_notice(stderr, "%s:'%s' lacks entry and/or exit blocks\n",
                  s->notes_name, fn->name);
      cov_free_function(fn);
      continue;
    }
    s->sources[fn->source_index].registered.push_back(fn);
    cov_propagate_counts(s, fn);
    *s->functions_tail = fn;
    s->functions_tail = &fn->next;
  }
}
