// Identifiers and the identifier pool: every name the preprocessor meets is
// interned once in an open-addressing table of identifier nodes keyed by
// their text.  A host may share its own pool (and node allocator) with the
// reader, or let the reader make and own one.
#ifndef ZOR_PREPROCESSOR_IDENTIFIERS_H
#define ZOR_PREPROCESSOR_IDENTIFIERS_H

#include <cstddef>
#include <cstdint>

#include "preprocessor/obstack.h"

struct prep_instance;
struct prep_pool;

// Node types, in bits 0-5 of kind_flags.
enum : std::uint16_t {
  PREP_NODE_PLAIN = 0,
  PREP_NODE_MACRO = 1,
  PREP_NODE_ASSERTION = 2,
  PREP_NODE_TYPE_MASK = 0x3f,
};

// Node flags: the values after shifting kind_flags down by 6.
enum : std::uint16_t {
  PREP_NF_OPERATOR = 0x001, // lexes as the operator in directive_index
  PREP_NF_POISONED = 0x002,
  PREP_NF_BUILTIN = 0x004,
  PREP_NF_DIAGNOSTIC = 0x008, // needs a diagnostic when lexed
  PREP_NF_WARN_REDEFINE = 0x010,
  PREP_NF_MACRO_USED = 0x080,
  PREP_NF_WARN_OPERATOR = 0x200, // warn that the name is a C++ operator name
};
constexpr unsigned PREP_NODE_FLAG_SHIFT = 6;

struct prep_ident {
  const unsigned char *text; // NUL-terminated, owned by the pool
  std::uint32_t length;
  std::uint32_t hash;
  // Bit 0: a directive name; bits 1-7: the directive's row, or for a named
  // operator its token kind.
  std::uint8_t directive_index;
  std::uint16_t kind_flags; // bits 0-5 type, bits 6-15 flags
  union {
    void *macro;            // the macro definition
    std::uintptr_t builtin; // the builtin kind
    void *answers;          // the assertion answers
  } node_value;
};

inline unsigned prep_node_type(const prep_ident *node) {
  return node->kind_flags & PREP_NODE_TYPE_MASK;
}
inline void prep_node_set_type(prep_ident *node, unsigned type) {
  node->kind_flags = static_cast<std::uint16_t>(
      (node->kind_flags & ~PREP_NODE_TYPE_MASK) | (type & PREP_NODE_TYPE_MASK));
}
inline bool prep_node_has(const prep_ident *node, unsigned flags) {
  return ((node->kind_flags >> PREP_NODE_FLAG_SHIFT) & flags) != 0;
}
inline void prep_node_add(prep_ident *node, unsigned flags) {
  node->kind_flags = static_cast<std::uint16_t>(
      node->kind_flags | (flags << PREP_NODE_FLAG_SHIFT));
}
inline void prep_node_clear(prep_ident *node, unsigned flags) {
  node->kind_flags = static_cast<std::uint16_t>(
      node->kind_flags & ~(flags << PREP_NODE_FLAG_SHIFT));
}

typedef prep_ident *(*prep_alloc_node_fn)(prep_pool *pool);
typedef void *(*prep_alloc_text_fn)(std::size_t size);
// Traversal callback: a non-zero result goes on (for_each) or accepts the
// node (remove_if).
typedef int (*prep_ident_cb)(prep_instance *reader, prep_ident *node,
                             void *data);

struct prep_pool {
  prep_obstack string_space; // names, byte aligned
  prep_ident **slots;        // capacity slots; none empty, all-ones deleted
  prep_alloc_node_fn alloc_node;
  prep_alloc_text_fn alloc_text; // none: names go to string_space
  std::uint32_t capacity;        // a power of two
  std::uint32_t count;           // entries inserted
  prep_instance *owner;
  std::uint32_t searches;
  std::uint32_t collisions;
  std::uint8_t owns_slots;
};

// The mark of a removed entry.
inline prep_ident *prep_deleted_slot() {
  return reinterpret_cast<prep_ident *>(~std::uintptr_t{0});
}

// The pool's hash, which the lexer also computes while it scans: h starts
// at 0, h = h * 67 + byte - 113 per byte, then h + length.
constexpr std::uint32_t prep_hash_step(std::uint32_t h, unsigned char c) {
  return h * 67u + c - 113u;
}
constexpr std::uint32_t prep_hash_finish(std::uint32_t h, std::size_t length) {
  return h + static_cast<std::uint32_t>(length);
}
std::uint32_t prep_hash_text(const unsigned char *text, std::size_t length);

prep_pool *prep_pool_new(std::uint32_t order);
void prep_pool_free(prep_pool *pool);
prep_ident *prep_pool_find_hashed(prep_pool *pool, const unsigned char *text,
                                  std::size_t length, std::uint32_t hash,
                                  bool insert);
prep_ident *prep_pool_find(prep_pool *pool, const unsigned char *text,
                           std::size_t length, bool insert);
void prep_pool_for_each(prep_pool *pool, prep_ident_cb callback, void *data);
void prep_pool_remove_if(prep_pool *pool, prep_ident_cb callback, void *data);
void prep_pool_adopt_slots(prep_pool *pool, prep_ident **slots,
                           std::uint32_t capacity, std::uint32_t count,
                           bool owned);
void prep_pool_report(prep_pool *pool);

void prep_init_identifiers(prep_instance *reader, prep_pool *pool);
void prep_free_identifiers(prep_instance *reader);
prep_ident *prep_intern(prep_instance *reader, const char *text,
                        std::size_t length);
bool prep_is_defined(prep_instance *reader, const char *text,
                     std::size_t length);
void prep_for_each_identifier(prep_instance *reader, prep_ident_cb callback,
                              void *data);

#endif
