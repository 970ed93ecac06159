// The demangler's printer: walks a dmg_node tree and writes the readable C++
// spelling through a 256-byte buffer to the caller's sink.
#ifndef ZOR_SUPPORT_DEMANGLE_PRINT_H
#define ZOR_SUPPORT_DEMANGLE_PRINT_H

#include <cstddef>

#include "support/demangle-parse.h"

// A template whose arguments template parameters refer to.
struct dmg_print_template {
  dmg_print_template *next;
  const dmg_node *tmpl;
};

// A pending modifier: printed after (or around) what it modifies.
struct dmg_print_modifier {
  dmg_print_modifier *next;
  const dmg_node *mod;
  int printed;
  dmg_print_template *templates;
};

// Output past this many characters fails: substitutions let a short input
// stand for an enormous text.
constexpr std::size_t DMG_MAX_OUTPUT = 1 << 20;
// Nodes visited while printing past this count fail the print; it bounds
// the work on trees that share subtrees without printing them.
constexpr long DMG_MAX_PRINT_STEPS = 1L << 23;

struct dmg_print_state {
  char buffer[256];
  std::size_t length; // 0 to 255
  char last_char;
  dmg_sink_cb sink;
  void *opaque;
  unsigned long flush_count;
  dmg_print_template *templates;
  dmg_print_modifier *modifiers;
  long pack_index;
  int failed;
  // Beyond the fixed state: a separator not yet written (taken back when
  // nothing follows it), the total written, the recursion depth, the work
  // done and the template of the outermost typed name (for conversion
  // operators).
  int separator_pending;
  std::size_t total;
  int depth;
  long steps;
  const dmg_node *current_template;
};

void dmg_print_init(dmg_print_state *state, dmg_sink_cb sink, void *opaque,
                    const dmg_node *tree);
void dmg_print_node(dmg_print_state *state, dmg_options options,
                    const dmg_node *node);
// Hands the buffered rest to the sink (always once, possibly empty).
void dmg_print_finish(dmg_print_state *state);

#endif
