// Demangling of C++ symbol names mangled by the Itanium C++ ABI.
//
// The parser (support/demangle-parse.h) builds a tree of dmg_node in an
// array sized before the parse; the printer (support/demangle-print.h)
// walks the tree and hands the text to a sink in pieces.  Nothing here
// reports or exits: every failure gives 0 or a null text, and the caller
// falls back to the mangled name.
#ifndef ZOR_SUPPORT_DEMANGLE_H
#define ZOR_SUPPORT_DEMANGLE_H

#include <cstddef>

struct dmg_node;
struct dmg_parse_info;

// Option bits (dmg_options is an int of these).
enum : int {
  DMG_WITH_PARAMS = 0x1,    // parameters, return types, clone suffixes
  DMG_QUALIFIERS = 0x2,     // accepted; qualifiers are always printed
  DMG_JAVA_STYLE = 0x4,     // Java spellings and separators
  DMG_FULL_STD_NAMES = 0x8, // Sa, Sb, Ss, Si, So, Sd in full
  DMG_ALLOW_TYPES = 0x10,   // a text that is no special name is a type
  DMG_RETURN_AFTER = 0x20,  // return type after the parameter list
  DMG_NO_RETURN = 0x40,     // no return types
  DMG_ITANIUM = 0x4000,     // accepted; changes nothing
};
typedef int dmg_options;

// Receives successive NUL-terminated pieces of at most 255 characters; the
// last piece may be empty.
typedef void (*dmg_sink_cb)(const char *text, std::size_t length, void *opaque);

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

// Entry points.  Heap texts are the caller's to free().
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
void dmg_init_parse_info(const char *mangled, dmg_options options,
                         std::size_t length, dmg_parse_info *info);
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
