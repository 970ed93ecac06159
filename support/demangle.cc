// Entry points of the demangler: classification of the text, the parse into
// a node array sized from the text, printing through a sink, and the heap
// sink.  Nothing here exits the process or reports: failure is 0 or null.
#include "support/demangle.h"

#include <cstdlib>
#include <cstring>

#include "support/demangle-parse.h"
#include "support/demangle-print.h"

namespace {

// A mangled text is classified by its prefix, parsed into nodes held by parse_arrays, and printed
// piece by piece to a sink. dmg_demangle_core runs that sequence; the demangling entry points
// around it differ in their options and in whether the sink is the caller's or dmg_heap_sink. The
// tree lives in the arrays, so printing has to end before they are released. For the heap
// variants, heap_result decides whether the buffer goes to the caller or is freed. The structor
// queries parse in the same way but walk the tree instead of printing it, and the fill functions
// set up nodes supplied by the caller.
enum text_class { TEXT_MANGLED, TEXT_GLOBAL_CTOR, TEXT_GLOBAL_DTOR, TEXT_TYPE };

// "_GLOBAL_", one of '.', '_', '$', then 'I' or 'D', then '_'.
constexpr std::size_t GLOBAL_PREFIX_LENGTH = 11;

bool classify(const char *mangled, dmg_options options, text_class *kind) {
  if (mangled[0] == '_' && mangled[1] == 'Z') {
    *kind = TEXT_MANGLED;
    return true;
  }
  // The eight-character match comes first, so each later index is read only once the characters
  // before it are known not to be NUL. "_GLOBAL__I_x" gives TEXT_GLOBAL_CTOR, with x at index 11.
  if (std::strncmp(mangled, "_GLOBAL_", 8) == 0 &&
      (mangled[8] == '.' || mangled[8] == '_' || mangled[8] == '$') &&
      (mangled[9] == 'I' || mangled[9] == 'D') && mangled[10] == '_') {
    *kind = mangled[9] == 'I' ? TEXT_GLOBAL_CTOR : TEXT_GLOBAL_DTOR;
    return true;
  }
  // Types carry no common prefix, so this test comes last and leaves it to the parser to reject
  // what is not a type.
  if (options & DMG_ALLOW_TYPES) {
    *kind = TEXT_TYPE;
    return true;
  }
  return false;
}

// The node array and substitution table of one parse, on the heap so that
// long names cannot exhaust the stack.
struct parse_arrays {
  dmg_node *nodes = nullptr;
  dmg_node **subs = nullptr;
  ~parse_arrays() {
    std::free(nodes);
    std::free(subs);
  }
  // Sets up the parse of a text within the length bound; false when the
  // text is too long or the arrays cannot be had.
  bool prepare(const char *mangled, dmg_options options, dmg_parse_info *di) {
    std::size_t length = std::strlen(mangled);
    // Checked before the set-up, because the array capacities follow from the length; it also
    // keeps the int conversion of a name's length in parse_text in range.
    if (length > DMG_MAX_MANGLED_LENGTH)
      return false;
    dmg_init_parse_info(mangled, options, length, di);
    return allocate(di);
  }
  bool allocate(dmg_parse_info *di) {
    // The extra element keeps the request above zero bytes, so a null result means failure.
    // Widening the capacity first makes the multiplication run in size_t.
    nodes = static_cast<dmg_node *>(
        std::malloc(sizeof(dmg_node) * (std::size_t(di->node_capacity) + 1)));
    subs = static_cast<dmg_node **>(
        std::malloc(sizeof(dmg_node *) * (std::size_t(di->sub_capacity) + 1)));
    di->nodes = nodes;
    di->subs = subs;
    // Both pointers are already stored in the members, so when just one allocation succeeded the
    // destructor still frees it.
    return nodes && subs;
  }
};

dmg_node *parse_text(dmg_parse_info *di, text_class kind) {
  switch (kind) {
  case TEXT_MANGLED:
    return dmg_parse_mangled_name(di, 1);
  case TEXT_TYPE:
    return dmg_parse_type(di);
  case TEXT_GLOBAL_CTOR:
  case TEXT_GLOBAL_DTOR: {
    const char *rest = di->text + GLOBAL_PREFIX_LENGTH;
    dmg_node *keyed;
    // The keyed symbol is either mangled itself, as in "_GLOBAL__I__Z1fv", where parsing starts at
    // "1fv", or a plain name taken whole.
    if (rest[0] == '_' && rest[1] == 'Z') {
      di->cursor = rest + 2;
      keyed = dmg_parse_encoding(di, 0);
    } else {
      keyed = dmg_make_name(di, rest, int(std::strlen(rest)));
    }
    // Counts the whole text as consumed, so the trailing-text check in dmg_demangle_core passes
    // for both forms.
    di->cursor = di->end;
    return dmg_make_node(di,
                         kind == TEXT_GLOBAL_CTOR ? DMG_GLOBAL_CONSTRUCTORS
                                                  : DMG_GLOBAL_DESTRUCTORS,
                         keyed, nullptr);
  }
  }
  return nullptr;
}

void free_heap_state(dmg_heap_state *hs) {
  std::free(hs->buffer);
  hs->buffer = nullptr;
  hs->length = 0;
  hs->capacity = 0;
}

// Turns a finished heap sink into the entry points' result.
char *heap_result(dmg_heap_state *hs, int ok, std::size_t *capacity) {
  // A failed parse or print is tested before a failed allocation, so when both happened the
  // capacity reads 0. Both give null; a capacity of 1 tells the caller that memory ran out.
  if (!ok) {
    free_heap_state(hs);
    if (capacity)
      *capacity = 0;
    return nullptr;
  }
  if (hs->alloc_failed) {
    free_heap_state(hs);
    if (capacity)
      *capacity = 1;
    return nullptr;
  }
  if (capacity)
    *capacity = hs->capacity;
  return hs->buffer;
}

} // namespace

int dmg_demangle_core(const char *mangled, dmg_options options,
                      dmg_sink_cb sink, void *opaque) {
  if (!mangled || !sink)
    return 0;
  text_class kind;
  if (!classify(mangled, options, &kind))
    return 0;
  dmg_parse_info di;
  parse_arrays arrays;
  if (!arrays.prepare(mangled, options, &di))
    return 0;

  dmg_node *tree = parse_text(&di, kind);
  // With parameters requested, the parse must reach the terminating NUL; without that option, text
  // left after the name is ignored.
  if ((options & DMG_WITH_PARAMS) && *di.cursor)
    return 0;
  if (!tree)
    return 0;
  return dmg_print_to_sink(options, tree, sink, opaque);
}

int dmg_print_to_sink(dmg_options options, const dmg_node *tree,
                      dmg_sink_cb sink, void *opaque) {
  dmg_print_state ps;
  dmg_print_init(&ps, sink, opaque, tree);
  dmg_print_node(&ps, options, tree);
  dmg_print_finish(&ps);
  // The result is read after the final flush. A print can fail after pieces have already reached
  // the sink, so on 0 the sink's text is incomplete and heap_result discards it.
  return !ps.failed;
}

void dmg_heap_sink(const char *text, std::size_t length, void *state) {
  dmg_heap_state *hs = static_cast<dmg_heap_state *>(state);
  // Once an allocation has failed, later pieces are dropped, so the buffer can't restart with a
  // gap in its text.
  if (hs->alloc_failed)
    return;
  // The extra byte is for the NUL. Three characters into an empty state need 4 bytes, so the
  // capacity goes from 2 to 4; five more need 9, so it goes through 8 to 16.
  std::size_t need = hs->length + length + 1;
  if (need > hs->capacity) {
    std::size_t capacity = hs->capacity ? hs->capacity : 2;
    while (capacity < need)
      capacity *= 2;
    char *buffer = static_cast<char *>(std::realloc(hs->buffer, capacity));
    if (!buffer) {
      // A failed realloc leaves the old block allocated, so it is freed here and the state is
      // emptied.
      free_heap_state(hs);
      hs->alloc_failed = 1;
      return;
    }
    hs->buffer = buffer;
    hs->capacity = capacity;
  }
  std::memcpy(hs->buffer + hs->length, text, length);
  hs->length += length;
  hs->buffer[hs->length] = '\0';
}

char *dmg_demangle_to_heap(const char *mangled, dmg_options options,
                           std::size_t *capacity) {
  dmg_heap_state hs = {nullptr, 0, 0, 0};
  int ok = dmg_demangle_core(mangled, options, dmg_heap_sink, &hs);
  return heap_result(&hs, ok, capacity);
}

char *dmg_demangle(const char *mangled, dmg_options options) {
  return dmg_demangle_to_heap(mangled, options, nullptr);
}

int dmg_demangle_to_sink(const char *mangled, dmg_options options,
                         dmg_sink_cb sink, void *opaque) {
  return dmg_demangle_core(mangled, options, sink, opaque);
}

namespace {
constexpr dmg_options JAVA_OPTIONS =
    DMG_WITH_PARAMS | DMG_JAVA_STYLE | DMG_RETURN_AFTER;
}

char *dmg_demangle_java_style(const char *mangled) {
  return dmg_demangle_to_heap(mangled, JAVA_OPTIONS, nullptr);
}

int dmg_demangle_java_style_to_sink(const char *mangled, dmg_sink_cb sink,
                                    void *opaque) {
  return dmg_demangle_core(mangled, JAVA_OPTIONS, sink, opaque);
}

char *dmg_print_to_heap(dmg_options options, const dmg_node *tree,
                        std::size_t estimated_length, std::size_t *capacity) {
  dmg_heap_state hs = {nullptr, 0, 0, 0};
  if (estimated_length > 0) {
    std::size_t first = 2;
    // Rounds the estimate up to a power of two: 100 gives 128. The second condition stops a huge
    // estimate at twice DMG_MAX_OUTPUT, which also keeps the doubling from overflowing.
    while (first < estimated_length && first <= DMG_MAX_OUTPUT)
      first *= 2;
    hs.buffer = static_cast<char *>(std::malloc(first));
    if (hs.buffer) {
      hs.buffer[0] = '\0';
      hs.capacity = first;
    } else {
      // The print still runs, but the sink drops each piece, and heap_result then reports the
      // failure.
      hs.alloc_failed = 1;
    }
  }
  int ok = dmg_print_to_sink(options, tree, dmg_heap_sink, &hs);
  return heap_result(&hs, ok, capacity);
}

int dmg_classify_structor(const char *mangled, int *constructor_kind,
                          int *destructor_kind) {
  *constructor_kind = 0;
  *destructor_kind = 0;
  if (!mangled)
    return 0;
  dmg_parse_info di;
  parse_arrays arrays;
  if (!arrays.prepare(mangled, DMG_ITANIUM, &di))
    return 0;
  const dmg_node *n = dmg_parse_mangled_name(&di, 1);
  // Descends to the innermost name: the right side of a qualified or local name, the left side of
  // a typed name or template. "_ZN3FooC1Ev" goes from the typed name to the qualified name and on
  // to the constructor node. A null tree skips the loop and gives 0.
  while (n) {
    switch (n->kind) {
    case DMG_QUAL_NAME:
    case DMG_LOCAL_NAME:
      n = n->u.pair.right;
      break;
    case DMG_TYPED_NAME:
    case DMG_TEMPLATE:
      n = n->u.pair.left;
      break;
    case DMG_CTOR:
      *constructor_kind = n->u.structor.kind;
      return 1;
    case DMG_DTOR:
      *destructor_kind = n->u.structor.kind;
      return 1;
    default:
      return 0;
    }
  }
  return 0;
}

int dmg_constructor_kind(const char *mangled) {
  int ctor, dtor;
  // Both outputs are zeroed before anything can fail, so the locals are set even for null or
  // unparsable text, and 0 means no constructor.
  dmg_classify_structor(mangled, &ctor, &dtor);
  return ctor;
}

int dmg_destructor_kind(const char *mangled) {
  int ctor, dtor;
  dmg_classify_structor(mangled, &ctor, &dtor);
  return dtor;
}

int dmg_fill_name(dmg_node *node, const char *text, int length) {
  // Arguments are checked before the first write, so a refused call leaves the node as it was. The
  // other fill functions keep the same order.
  if (!node || !text || length <= 0)
    return 0;
  node->kind = DMG_NAME;
  node->u.name.text = text;
  node->u.name.length = length;
  return 1;
}

int dmg_fill_extended_operator(dmg_node *node, int argument_count,
                               dmg_node *name) {
  if (!node || !name || argument_count < 0)
    return 0;
  node->kind = DMG_EXTENDED_OPERATOR;
  node->u.ext_op.args = argument_count;
  node->u.ext_op.name = name;
  return 1;
}

namespace {
int fill_structor(dmg_node *node, dmg_kind node_kind, int kind,
                  dmg_node *name) {
  // The kind must be 1 to 4, which leaves 0 free to mean "none" in dmg_classify_structor's
  // outputs.
  if (!node || !name || kind < 1 || kind > 4)
    return 0;
  node->kind = node_kind;
  node->u.structor.kind = kind;
  node->u.structor.name = name;
  return 1;
}
} // namespace

int dmg_fill_constructor(dmg_node *node, int kind, dmg_node *name) {
  return fill_structor(node, DMG_CTOR, kind, name);
}

int dmg_fill_destructor(dmg_node *node, int kind, dmg_node *name) {
  return fill_structor(node, DMG_DTOR, kind, name);
}
