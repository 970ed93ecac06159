// The identifier pool: interning names as identifier nodes.
#include "preprocessor/identifiers.h"
#include "preprocessor/instance.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "preprocessor/directives.h"
#include "preprocessor/pragmas.h"
#include "support/alloc.h"

// Keeps one node per distinct name in an open-addressing table, so that equal names can be
// compared by node pointer. A lookup masks the hash to a start slot, then probes by a hash-derived
// step until it meets the name or an empty slot; only a miss with insert set allocates a node and
// copies the text. Removal leaves a mark in the slot, and growth rebuilds the table without the
// marks. A reader attaches a pool through prep_init_identifiers, which must run before names are
// interned through that reader.
std::uint32_t prep_hash_text(const unsigned char *text, std::size_t length) {
  std::uint32_t h = 0;
  for (std::size_t i = 0; i < length; ++i) {
    h = prep_hash_step(h, text[i]);
  }
  return prep_hash_finish(h, length);
}

// order is the base-2 logarithm of the slot count: 13 gives 8192 slots. The zeroed memory makes
// each slot empty and leaves alloc_node and owner null, so the caller must set alloc_node before
// the first insertion.
prep_pool *prep_pool_new(std::uint32_t order) {
  auto *pool = static_cast<prep_pool *>(calloc_or_exit(1, sizeof(prep_pool)));
  prep_obstack_init(&pool->string_space, 4064, 1);
  pool->capacity = std::uint32_t{1} << order;
  pool->slots = static_cast<prep_ident **>(
      calloc_or_exit(pool->capacity, sizeof(prep_ident *)));
  pool->owns_slots = 1;
  return pool;
}

// Nodes are not freed here, nor is text that came from alloc_text; they belong to whoever supplied
// the allocators.
void prep_pool_free(prep_pool *pool) {
  prep_obstack_release(&pool->string_space);
  if (pool->owns_slots) {
    std::free(pool->slots);
  }
  std::free(pool);
}

namespace {

bool live(const prep_ident *node) {
  return node != nullptr && node != prep_deleted_slot();
}

// The length is compared before the bytes, so memcmp never reads past the stored name.
bool same_name(const prep_ident *node, const unsigned char *text,
               std::size_t length, std::uint32_t hash) {
  return node->hash == hash && node->length == length &&
         std::memcmp(node->text, text, length) == 0;
}

// The step is odd and the capacity a power of two, so a probe sequence reaches each slot once
// before repeating. With mask 7 and hash 5 the step is (85 & 7) | 1 = 5, and the slots visited are
// 5, 2, 7, 4, 1, 6, 3, 0.
std::uint32_t probe_step(std::uint32_t hash, std::uint32_t mask) {
  return ((hash * 17) & mask) | 1;
}

void grow(prep_pool *pool) {
  const std::uint32_t capacity = pool->capacity * 2;
  const std::uint32_t mask = capacity - 1;
  auto **slots = static_cast<prep_ident **>(
      calloc_or_exit(capacity, sizeof(prep_ident *)));
  for (std::uint32_t i = 0; i < pool->capacity; ++i) {
    prep_ident *node = pool->slots[i];
    if (!live(node)) {
      continue;
    }
    // Names in the table are distinct, so reinsertion only needs a free slot and compares no text.
    // The start and step must be computed as in prep_pool_find_hashed, or later lookups would miss
    // the node.
    std::uint32_t index = node->hash & mask;
    if (slots[index]) {
      const std::uint32_t step = probe_step(node->hash, mask);
      do {
        index = (index + step) & mask;
      } while (slots[index]);
    }
    slots[index] = node;
  }
  if (pool->owns_slots) {
    std::free(pool->slots);
  }
  pool->slots = slots;
  pool->capacity = capacity;
  pool->owns_slots = 1;
}

} // namespace

// hash must equal prep_hash_text of the same bytes, as the lexer's running hash does; otherwise
// one name could get two nodes. The search for an absent name ends only at an empty slot, so the
// table must never fill up.
prep_ident *prep_pool_find_hashed(prep_pool *pool, const unsigned char *text,
                                  std::size_t length, std::uint32_t hash,
                                  bool insert) {
  pool->searches += 1;
  const std::uint32_t mask = pool->capacity - 1;
  std::uint32_t index = hash & mask;
  std::uint32_t first_deleted = 0;
  bool have_deleted = false;
  prep_ident *node = pool->slots[index];
  if (node) {
    // A removed entry does not end the search, since the name may have been placed further along
    // while this slot was still in use.
    if (node == prep_deleted_slot()) {
      first_deleted = index;
      have_deleted = true;
    } else if (same_name(node, text, length, hash)) {
      return node;
    }
    const std::uint32_t step = probe_step(hash, mask);
    for (;;) {
      pool->collisions += 1;
      index = (index + step) & mask;
      node = pool->slots[index];
      if (!node) {
        break;
      }
      if (node == prep_deleted_slot()) {
        if (!have_deleted) {
          first_deleted = index;
          have_deleted = true;
        }
      } else if (same_name(node, text, length, hash)) {
        return node;
      }
    }
  }
  if (!insert) {
    return nullptr;
  }
  // The whole probe sequence has now been searched without a match, so the earliest removed slot
  // can be reused, which keeps later probes short.
  if (have_deleted) {
    index = first_deleted;
  }
  // Only text, length and hash are filled in here; the other fields stay as alloc_node left them.
  node = pool->alloc_node(pool);
  node->length = static_cast<std::uint32_t>(length);
  node->hash = hash;
  unsigned char *copy;
  if (pool->alloc_text) {
    copy = static_cast<unsigned char *>(pool->alloc_text(length + 1));
  } else {
    copy = static_cast<unsigned char *>(
        prep_obstack_alloc(&pool->string_space, length + 1, false));
  }
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  node->text = copy;
  pool->slots[index] = node;
  pool->count += 1;
  // Growth starts at three quarters full: with 8192 slots, the 6144th entry gives 24576 on both
  // sides and doubles the table. The 64-bit products cannot wrap. Nodes stay where they are when
  // the table grows, so the returned pointer remains valid.
  if (std::uint64_t{pool->count} * 4 >= std::uint64_t{pool->capacity} * 3) {
    grow(pool);
  }
  return node;
}

prep_ident *prep_pool_find(prep_pool *pool, const unsigned char *text,
                           std::size_t length, bool insert) {
  return prep_pool_find_hashed(pool, text, length, prep_hash_text(text, length),
                               insert);
}

// A zero result from the callback stops the walk. Nodes come in slot order, not by name or age,
// and a callback that inserts may trigger growth, which reorders the slots so that nodes can be
// missed or seen twice.
void prep_pool_for_each(prep_pool *pool, prep_ident_cb callback, void *data) {
  for (std::uint32_t i = 0; i < pool->capacity; ++i) {
    prep_ident *node = pool->slots[i];
    if (live(node) && callback(pool->owner, node, data) == 0) {
      return;
    }
  }
}

void prep_pool_remove_if(prep_pool *pool, prep_ident_cb callback, void *data) {
  for (std::uint32_t i = 0; i < pool->capacity; ++i) {
    prep_ident *node = pool->slots[i];
    if (live(node) && callback(pool->owner, node, data) != 0) {
      // Storing null here would cut the probe sequences that pass through this slot and hide other
      // names. The count is not lowered, so removed slots still weigh in the decision to grow.
      pool->slots[i] = prep_deleted_slot();
    }
  }
}

// The capacity must be a power of two, with nodes placed by this pool's hash and probe step and at
// least one slot empty. An owned array is later passed to std::free, so it must come from the
// malloc family. The array being replaced is freed first if owned, but its nodes are not.
void prep_pool_adopt_slots(prep_pool *pool, prep_ident **slots,
                           std::uint32_t capacity, std::uint32_t count,
                           bool owned) {
  if (pool->owns_slots) {
    std::free(pool->slots);
  }
  pool->slots = slots;
  pool->capacity = capacity;
  pool->count = count;
  pool->owns_slots = owned ? 1 : 0;
}

namespace {

// Sizes switch units only from ten of the next unit: 10239 stays as it is, 10240 becomes 10 and
// 10485760 becomes 10 again, with unit giving ' ', 'k' and 'M'. Both functions must keep the same
// limits.
unsigned long scaled(std::size_t x) {
  if (x < 10240) {
    return x;
  }
  if (x > 10485759) {
    return x >> 20;
  }
  return x >> 10;
}

char unit(std::size_t x) {
  if (x < 10240) {
    return ' ';
  }
  return x > 10485759 ? 'M' : 'k';
}

// A pool that has had no searches or entries reports 0 instead of dividing by zero.
double ratio(double numerator, double denominator) {
  return denominator == 0 ? 0.0 : numerator / denominator;
}

// Square root by Newton's iteration from the value itself, until the
// correction is at most 0.0001.
double newton_sqrt(double x) {
  // Starting from zero would make the divisor 2 * r zero.
  if (x <= 0) {
    return 0.0;
  }
  double r = x;
  for (;;) {
    double d = (r * r - x) / (2 * r);
    r -= d;
    if (d > -0.0001 && d < 0.0001) {
      return r;
    }
  }
}

} // namespace

void prep_pool_report(prep_pool *pool) {
  std::size_t live_count = 0, deleted = 0, total = 0, longest = 0;
  double squares = 0;
  for (std::uint32_t i = 0; i < pool->capacity; ++i) {
    prep_ident *node = pool->slots[i];
    if (node == prep_deleted_slot()) {
      ++deleted;
    } else if (node) {
      ++live_count;
      total += node->length;
      squares += static_cast<double>(node->length) * node->length;
      if (node->length > longest) {
        longest = node->length;
      }
    }
  }
  const std::size_t space = pool->string_space.allocated;
  // Names from alloc_text are not counted in string_space, so total can exceed space; the test
  // keeps the unsigned difference from wrapping.
  const std::size_t overhead = space > total ? space - total : 0;
  const std::size_t table = std::size_t{pool->capacity} * 8;
  const double mean = ratio(static_cast<double>(total), pool->count);
  // The variance is the mean of the squares less the square of the mean: lengths 2 and 4 give 20 /
  // 2 - 3 * 3 = 1.
  double variance = ratio(squares, pool->count) - mean * mean;
  if (variance < 0) {
    variance = 0; // rounding
  }
  std::fprintf(stderr, "\nString pool\nentries\t\t%lu\n",
               static_cast<unsigned long>(pool->count));
  std::fprintf(stderr, "identifiers\t%lu (%.2f%%)\n",
               static_cast<unsigned long>(live_count),
               ratio(live_count * 100.0, pool->count));
  std::fprintf(stderr, "slots\t\t%lu\n",
               static_cast<unsigned long>(pool->capacity));
  std::fprintf(stderr, "deleted\t\t%lu\n", static_cast<unsigned long>(deleted));
  std::fprintf(stderr, "bytes\t\t%lu%c (%lu%c overhead)\n", scaled(total),
               unit(total), scaled(overhead), unit(overhead));
  std::fprintf(stderr, "table size\t%lu%c\n", scaled(table), unit(table));
  std::fprintf(stderr, "coll/search\t%.4f\n",
               ratio(pool->collisions, pool->searches));
  std::fprintf(stderr, "ins/search\t%.4f\n",
               ratio(pool->count, pool->searches));
  std::fprintf(stderr, "avg. entry\t%.2f bytes (+/- %.2f)\n", mean,
               newton_sqrt(variance));
  std::fprintf(stderr, "longest entry\t%lu\n",
               static_cast<unsigned long>(longest));
}

namespace {

// Takes the node from the owning reader's node_space, so owner must be set before the first
// insertion.
prep_ident *alloc_reader_node(prep_pool *pool) {
  return static_cast<prep_ident *>(
      prep_obstack_alloc(&pool->owner->node_space, sizeof(prep_ident), true));
}

} // namespace

void prep_init_identifiers(prep_instance *reader, prep_pool *pool) {
  // A pool passed in by the host must already have its alloc_node; only a pool made here gets the
  // reader's own.
  if (!pool) {
    reader->owns_pool = 1;
    pool = prep_pool_new(13);
    pool->alloc_node = alloc_reader_node;
    prep_obstack_init(&reader->node_space, 256 * sizeof(prep_ident),
                      alignof(prep_ident));
  }
  // Both links must be in place before the calls below, which intern through reader->pool and may
  // allocate through pool->owner.
  pool->owner = reader;
  reader->pool = pool;
  prep_intern_directive_names(reader);
  prep_init_builtin_pragmas(reader);
  reader->node_defined = prep_intern(reader, "defined", 7);
  reader->node_true = prep_intern(reader, "true", 4);
  reader->node_false = prep_intern(reader, "false", 5);
  reader->node_va_args = prep_intern(reader, "__VA_ARGS__", 11);
  prep_node_add(reader->node_va_args, PREP_NF_DIAGNOSTIC);
}

void prep_free_identifiers(prep_instance *reader) {
  // A host's pool outlives the reader and is left alone, together with its nodes.
  if (reader->owns_pool) {
    prep_pool_free(reader->pool);
    reader->pool = nullptr;
    prep_obstack_release(&reader->node_space);
  }
}

prep_ident *prep_intern(prep_instance *reader, const char *text,
                        std::size_t length) {
  return prep_pool_find(reader->pool,
                        reinterpret_cast<const unsigned char *>(text), length,
                        true);
}

// Looks the name up without inserting, so asking about an unknown name adds no node. A name that
// is interned but not currently a macro also yields false.
bool prep_is_defined(prep_instance *reader, const char *text,
                     std::size_t length) {
  prep_ident *node = prep_pool_find(
      reader->pool, reinterpret_cast<const unsigned char *>(text), length,
      false);
  return node && prep_node_type(node) == PREP_NODE_MACRO;
}

void prep_for_each_identifier(prep_instance *reader, prep_ident_cb callback,
                              void *data) {
  prep_pool_for_each(reader->pool, callback, data);
}
