// Open-addressing hash table of entry pointers: double hashing over prime
// table sizes, with caller-supplied hash, equality and disposal functions and
// a choice of storage allocator.  The table stores pointers only; entries
// belong to the caller and are never the values 0 (empty slot) or 1 (deleted
// slot).
#ifndef ZOR_SUPPORT_HASHTAB_H
#define ZOR_SUPPORT_HASHTAB_H

#include <cstddef>
#include <cstdint>

typedef std::uint32_t (*oht_hash_fn)(const void *entry);
// Non-zero when ENTRY matches KEY.
typedef int (*oht_equal_fn)(const void *entry, const void *key);
typedef void (*oht_delete_fn)(void *entry);
// Zero-filled storage for COUNT items of SIZE bytes, or null.
typedef void *(*oht_alloc_fn)(std::size_t count, std::size_t size);
typedef void (*oht_release_fn)(void *block);
typedef void *(*oht_alloc_in_context_fn)(void *context, std::size_t count,
                                         std::size_t size);
typedef void (*oht_release_in_context_fn)(void *context, void *block);
// Called with the address of a live slot; returning 0 stops the walk.
typedef int (*oht_visit_cb)(void **slot, void *data);

// Markers held by slots that have no entry.
#define OHT_EMPTY_ENTRY (static_cast<void *>(nullptr))
#define OHT_DELETED_ENTRY (reinterpret_cast<void *>(std::uintptr_t{1}))

// A release function with its context, kept with each block so that a block
// goes back to the allocator that made it even after the table's functions
// are replaced.
struct oht_releaser {
  oht_release_fn release;                       // or null
  oht_release_in_context_fn release_in_context; // or null
  void *context;
};

struct open_hash_table {
  oht_hash_fn hash;
  oht_equal_fn equal;
  oht_delete_fn delete_entry; // or null
  void **slots;
  std::uint64_t size;          // a prime of oht_primes
  std::uint64_t element_count; // live entries plus deleted slots
  std::uint64_t deleted_count;
  std::uint32_t search_count; // statistics
  std::uint32_t collision_count;
  oht_alloc_fn alloc;     // or null
  oht_release_fn release; // or null
  void *alloc_context;
  oht_alloc_in_context_fn alloc_in_context;     // or null
  oht_release_in_context_fn release_in_context; // or null
  std::uint32_t prime_index;
  oht_releaser slots_releaser;  // pairs with the present slot array
  oht_releaser record_releaser; // pairs with the record
};

// One row per k from 3 to 32: the largest prime below 2^k, multiply-high
// reciprocals for dividing 32-bit values by the prime and by the prime
// minus 2, and the shift k - 1.
struct oht_prime_row {
  std::uint32_t prime;
  std::uint32_t inverse;
  std::uint32_t inverse_minus_2;
  std::uint32_t shift;
};
extern const oht_prime_row oht_primes[30];

enum oht_insert_mode { OHT_NO_INSERT = 0, OHT_INSERT = 1 };

// Creation: the table gets the smallest prime of oht_primes that is at least
// SIZE.  A slot array comes from alloc_in_context when that is set, else from
// alloc, and always goes back to the release that pairs with the function
// that made it.  Storage of the record and the first slot array:
// - oht_create: calloc_or_exit, freed with free; never null.
open_hash_table *oht_create(std::size_t size, oht_hash_fn hash,
                            oht_equal_fn equal, oht_delete_fn delete_entry);
// - oht_create_plain: calloc and free; null when memory runs out.
open_hash_table *oht_create_plain(std::size_t size, oht_hash_fn hash,
                                  oht_equal_fn equal,
                                  oht_delete_fn delete_entry);
// - the given pair for both; null when an allocation fails.
open_hash_table *oht_create_with_allocator(std::size_t size, oht_hash_fn hash,
                                           oht_equal_fn equal,
                                           oht_delete_fn delete_entry,
                                           oht_alloc_fn alloc,
                                           oht_release_fn release);
// - the record from RECORD_ALLOC, the slots from ALLOC.
open_hash_table *oht_create_typed(std::size_t size, oht_hash_fn hash,
                                  oht_equal_fn equal,
                                  oht_delete_fn delete_entry,
                                  oht_alloc_fn record_alloc, oht_alloc_fn alloc,
                                  oht_release_fn release);
// - both from ALLOC_IN_CONTEXT with CONTEXT.
open_hash_table *
oht_create_with_arg(std::size_t size, oht_hash_fn hash, oht_equal_fn equal,
                    oht_delete_fn delete_entry, void *context,
                    oht_alloc_in_context_fn alloc_in_context,
                    oht_release_in_context_fn release_in_context);

// Replaces the six functions and the context.  Slot arrays made from now on
// come from ALLOC_IN_CONTEXT and go back to RELEASE_IN_CONTEXT; the present
// array and the record still go back where they came from.
void oht_set_functions_with_arg(open_hash_table *table, oht_hash_fn hash,
                                oht_equal_fn equal, oht_delete_fn delete_entry,
                                void *context,
                                oht_alloc_in_context_fn alloc_in_context,
                                oht_release_in_context_fn release_in_context);

// The entry matching KEY, or null.
void *oht_find_hashed(open_hash_table *table, const void *key,
                      std::uint32_t hash);
void *oht_find(open_hash_table *table, const void *key);

// Address of the slot holding the entry matching KEY.  When it is absent:
// with OHT_INSERT, an empty slot reserved for the caller to fill; with
// OHT_NO_INSERT, null.  Also null when a needed resize cannot allocate.
void **oht_slot_hashed(open_hash_table *table, const void *key,
                       std::uint32_t hash, oht_insert_mode insert);
void **oht_slot(open_hash_table *table, const void *key,
                oht_insert_mode insert);

// Removes the entry matching KEY, if any.
void oht_remove_hashed(open_hash_table *table, const void *key,
                       std::uint32_t hash);
void oht_remove(open_hash_table *table, const void *key);
// Removes the entry in SLOT, which must hold one.
void oht_clear_slot(open_hash_table *table, void **slot);
// Gives back a slot that oht_slot reserved for insertion and that the
// caller decided not to fill (it is still empty): the table counts it as a
// deleted slot again, so that its counts stay true and later insertions
// reuse it.  Aborts when SLOT is outside the array or holds an entry.
void oht_unreserve_slot(open_hash_table *table, void **slot);

// Calls CALLBACK for each live slot in slot order until it returns 0;
// oht_visit may first shrink a sparse table.
void oht_visit(open_hash_table *table, oht_visit_cb callback, void *data);
void oht_visit_noresize(open_hash_table *table, oht_visit_cb callback,
                        void *data);

// Removes every entry.
void oht_empty(open_hash_table *table);
// Removes every entry and frees the table.
void oht_destroy(open_hash_table *table);

std::size_t oht_slot_count(const open_hash_table *table);
std::size_t oht_live_count(const open_hash_table *table);
// Extra probes per lookup; 0.0 before the first lookup.
double oht_collision_ratio(const open_hash_table *table);

// Row of oht_primes with the smallest prime of at least N; aborts when N is
// beyond the largest.
std::uint32_t oht_prime_index(unsigned long n);
// Rebuilds the slot array (resized when too full or too sparse), dropping
// deleted slots.  1, or 0 when the new array cannot be allocated.
int oht_resize(open_hash_table *table);

// General-purpose hash functions.
std::uint32_t oht_pointer_hash(const void *pointer);
int oht_pointer_equal(const void *a, const void *b);
extern oht_hash_fn oht_pointer_hash_function;
extern oht_equal_fn oht_pointer_equal_function;
std::uint32_t oht_string_hash(const void *text);
// Bob Jenkins' lookup2 hash of LENGTH bytes.
std::uint32_t oht_mix_hash(const void *bytes, std::size_t length,
                           std::uint32_t seed);

#endif
