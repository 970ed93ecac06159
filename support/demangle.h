// Demangling of C++ symbol names mangled by the Itanium C++ ABI.
//
// The parser (support/demangle-parse.h) builds a tree of dmg_node in an
// array sized before the parse; the printer (support/demangle-print.h)
// walks the tree and hands the text to a sink in pieces.  Both build on the
// option bits and the sink type of support/demangle-options.h, never on
// this header.  Nothing here reports or exits: every failure gives 0 or a
// null text, and the caller falls back to the mangled name.
#ifndef ZOR_SUPPORT_DEMANGLE_H
#define ZOR_SUPPORT_DEMANGLE_H

#include <cstddef>

#include "support/demangle-options.h"

struct dmg_node;

// The opaque object of dmg_heap_sink.
struct dmg_heap_state {
  char *buffer;         // heap text or null
  std::size_t length;   // used, without the terminating NUL
  std::size_t capacity; // allocated bytes
  int alloc_failed;     // set once an allocation failed
};

// Longest mangled text accepted: the node array and substitution table
// grow with the text, so a bound keeps them (and the work) in proportion.
constexpr std::size_t DMG_MAX_MANGLED_LENGTH = 1 << 20;

// Entry points.  Heap texts are the caller's to free().  The set-up of a
// parse, dmg_init_parse_info, is declared beside its record in
// support/demangle-parse.h.
char *dmg_demangle(const char *mangled, dmg_options options);
char *dmg_demangle_to_heap(const char *mangled, dmg_options options,
                           std::size_t *capacity);
int dmg_demangle_core(const char *mangled, dmg_options options,
                      dmg_sink_cb sink, void *opaque);
void dmg_heap_sink(const char *text, std::size_t length, void *state);
int dmg_print_to_sink(dmg_options options, const dmg_node *tree,
                      dmg_sink_cb sink, void *opaque);

int dmg_demangle_to_sink(const char *mangled, dmg_options options,
                         dmg_sink_cb sink, void *opaque);
char *dmg_demangle_java_style(const char *mangled);
int dmg_demangle_java_style_to_sink(const char *mangled, dmg_sink_cb sink,
                                    void *opaque);
char *dmg_print_to_heap(dmg_options options, const dmg_node *tree,
                        std::size_t estimated_length, std::size_t *capacity);
int dmg_classify_structor(const char *mangled, int *constructor_kind,
                          int *destructor_kind);
int dmg_constructor_kind(const char *mangled);
int dmg_destructor_kind(const char *mangled);
int dmg_fill_name(dmg_node *node, const char *text, int length);
int dmg_fill_extended_operator(dmg_node *node, int argument_count,
                               dmg_node *name);
int dmg_fill_constructor(dmg_node *node, int kind, dmg_node *name);
int dmg_fill_destructor(dmg_node *node, int kind, dmg_node *name);

#endif
