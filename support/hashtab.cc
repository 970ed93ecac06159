// The open-addressing hash table of entry pointers.
#include "support/hashtab.h"

#include "support/alloc.h"
#include "support/assert.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Reciprocal M for dividing any 32-bit X by D with 2^(k-1) < D < 2^k:
// with T the high word of X * M, X / D = (T + ((X - T) >> 1)) >> (k - 1).
constexpr std::uint32_t reciprocal(std::uint64_t d, int k) {
  // Because d > 2^(k-1), the numerator 2^k - d is below d, so the quotient fits 32 bits and the
  // shifted numerator stays below 2^63. For d = 7 and k = 3 this is 2^32 / 7 + 1 = 613566757.
  return static_cast<std::uint32_t>((((std::uint64_t{1} << k) - d) << 32) / d +
                                    1);
}

// Must stay in ascending order, since oht_prime_index does a binary search on it.
constexpr std::array<std::uint32_t, 30> largest_primes = {
    7,         13,        31,        61,         127,        251,
    509,       1021,      2039,      4093,       8191,       16381,
    32749,     65521,     131071,    262139,     524287,     1048573,
    2097143,   4194301,   8388593,   16777213,   33554393,   67108859,
    134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};

constexpr std::array<oht_prime_row, 30> make_prime_rows() {
  std::array<oht_prime_row, 30> rows{};
  for (int i = 0; i < 30; ++i) {
    // Row 0 holds 7, which lies between 4 and 8, so k is 3 and its stored shift is 2.
    int k = i + 3;
    std::uint32_t p = largest_primes[i];
    rows[i] = {p, reciprocal(p, k), reciprocal(p - 2, k),
               static_cast<std::uint32_t>(k - 1)};
  }
  return rows;
}

constexpr auto prime_rows = make_prime_rows();

// The reciprocal method needs both divisors strictly between 2^(k-1) and 2^k.
constexpr bool divisors_in_range() {
  for (int i = 0; i < 30; ++i) {
    // Computed in 64 bits because the upper bound of the last row is 2^32.
    std::uint64_t low = std::uint64_t{1} << (i + 2), high = low * 2;
    if (prime_rows[i].prime - 2 <= low || prime_rows[i].prime >= high)
      return false;
  }
  return true;
}
// An edit that moves a divisor out of range stops the build instead of giving wrong remainders at
// run time. Only the range is checked, not that the numbers are prime.
static_assert(divisors_in_range());

// Gets x mod divisor without a divide instruction. For x = 100 and divisor 7, t is 14, the
// quotient is (14 + 43) >> 2 = 14, and the result is 100 - 98 = 2.
std::uint32_t remainder_by(std::uint32_t x, std::uint32_t divisor,
                           std::uint32_t inverse, std::uint32_t shift) {
  std::uint32_t t =
      static_cast<std::uint32_t>((std::uint64_t{x} * inverse) >> 32);
  // The sum x + t could overflow 32 bits, so half the difference is added to t instead. t never
  // exceeds x, so x - t does not wrap.
  std::uint32_t quotient = (t + ((x - t) >> 1)) >> shift;
  return x - quotient * divisor;
}

std::size_t first_index(std::uint32_t hash, const oht_prime_row &row) {
  return remainder_by(hash, row.prime, row.inverse, row.shift);
}

// The step lies between 1 and p - 2, so it shares no factor with the prime p and the sequence
// reaches every slot before repeating. Hash 23 in a table of 7 starts at 2 with step 4 and visits
// 2, 6, 3, 0, 4, 1, 5.
std::size_t probe_step(std::uint32_t hash, const oht_prime_row &row) {
  return 1 + remainder_by(hash, row.prime - 2, row.inverse_minus_2, row.shift);
}

// The probe sequence of a hash in a table of size p: h mod p first, then
// steps of 1 + h mod (p - 2), wrapping at p.  The step is computed only when
// the first slot does not settle the matter.
class Probe {
public:
  Probe(std::uint32_t hash, const oht_prime_row &row)
      : hash_(hash), row_(row), at_(first_index(hash, row)) {}
  std::size_t index() const { return at_; }
  void next() {
    // Zero can stand for "not computed yet" because a real step is at least 1.
    if (step_ == 0)
      step_ = probe_step(hash_, row_);
    at_ += step_;
    // One subtraction is enough: the index and the step are both below the prime, so their sum is
    // below twice the prime.
    if (at_ >= row_.prime)
      at_ -= row_.prime;
  }

private:
  std::uint32_t hash_;
  const oht_prime_row &row_;
  std::size_t at_;
  std::size_t step_ = 0;
};

bool is_live(const void *entry) {
  return entry != OHT_EMPTY_ENTRY && entry != OHT_DELETED_ENTRY;
}

// Storage rule of the slot arrays: from alloc_in_context when set, else from
// alloc.
void **alloc_slots(open_hash_table *t, std::size_t count) {
  // The block is not cleared here. The allocator must return zeroed storage, because null marks an
  // empty slot and any other leftover value would be taken for an entry or a deleted slot.
  void *block =
      t->alloc_in_context != nullptr
          ? t->alloc_in_context(t->alloc_context, count, sizeof(void *))
          : t->alloc(count, sizeof(void *));
  return static_cast<void **>(block);
}

// The release that pairs with the allocator alloc_slots uses now.
oht_releaser slots_releaser_of(const open_hash_table *t) {
  if (t->alloc_in_context != nullptr)
    return {nullptr, t->release_in_context, t->alloc_context};
  return {t->release, nullptr, nullptr};
}

// With both functions null the block is simply left to its allocator. The releaser may live inside
// the block being freed, as the record's does, so nothing may be read from r after the call.
void give_back(const oht_releaser &r, void *block) {
  if (r.release != nullptr)
    r.release(block);
  else if (r.release_in_context != nullptr)
    r.release_in_context(r.context, block);
}

// Installs a slot array that alloc_slots just made.
void install_slots(open_hash_table *t, void **slots) {
  // Overwrites the old array pointer and its releaser, so a caller replacing an array must save or
  // release the old one first.
  t->slots = slots;
  t->slots_releaser = slots_releaser_of(t);
}

// Shared tail of the creation routines: the record is allocated and zeroed;
// the storage fields are set.  Frees the record when the slots cannot be had.
open_hash_table *finish_create(open_hash_table *t, std::size_t size,
                               oht_hash_fn hash, oht_equal_fn equal,
                               oht_delete_fn delete_entry) {
  if (t == nullptr)
    return nullptr;
  // A size of 0 gives 7 slots and a size of 100 gives 127.
  std::uint32_t index = oht_prime_index(size);
  t->prime_index = index;
  t->size = prime_rows[index].prime;
  t->hash = hash;
  t->equal = equal;
  t->delete_entry = delete_entry;
  void **slots = alloc_slots(t, t->size);
  if (slots == nullptr) {
    give_back(t->record_releaser, t);
    return nullptr;
  }
  install_slots(t, slots);
  return t;
}

// Calls delete_entry for every live entry, from the last slot to the first.
void delete_all_entries(open_hash_table *t) {
  // The slots keep their now stale pointers, so the caller must clear or release the array
  // afterwards.
  if (t->delete_entry == nullptr)
    return;
  for (std::size_t i = t->size; i-- > 0;)
    if (is_live(t->slots[i]))
      t->delete_entry(t->slots[i]);
}

void *plain_calloc(std::size_t count, std::size_t size) {
  return std::calloc(count, size);
}

void plain_free(void *block) { std::free(block); }

} // namespace

// Exported copy of prime_rows, written out row by row because a built-in array cannot be
// initialised from a std::array. The functions here read prime_rows itself.
const oht_prime_row oht_primes[30] = {
#define ROW(i) prime_rows[i]
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),
    ROW(8),  ROW(9),  ROW(10), ROW(11), ROW(12), ROW(13), ROW(14), ROW(15),
    ROW(16), ROW(17), ROW(18), ROW(19), ROW(20), ROW(21), ROW(22), ROW(23),
    ROW(24), ROW(25), ROW(26), ROW(27), ROW(28), ROW(29),
#undef ROW
};

// Finds the first row whose prime is not below n. For n = 100 the range narrows from 0..30 to
// 0..15, 0..7, 4..7, 4..5 and then 4, the row of 127.
std::uint32_t oht_prime_index(unsigned long n) {
  std::uint32_t low = 0, high = 30;
  while (low != high) {
    std::uint32_t mid = low + (high - low) / 2;
    if (n > prime_rows[mid].prime)
      low = mid + 1;
    else
      high = mid;
  }
  // The search ends at 30 only when n is above the last prime, 4294967291.
  if (low == 30) {
    std::fprintf(stderr, "Cannot find prime bigger than %lu\n", n);
    std::abort();
  }
  return low;
}

open_hash_table *oht_create(std::size_t size, oht_hash_fn hash,
                            oht_equal_fn equal, oht_delete_fn delete_entry) {
  auto *t = static_cast<open_hash_table *>(
      calloc_or_exit(1, sizeof(open_hash_table)));
  t->alloc = calloc_or_exit;
  t->release = plain_free;
  t->record_releaser = {plain_free, nullptr, nullptr};
  return finish_create(t, size, hash, equal, delete_entry);
}

open_hash_table *oht_create_plain(std::size_t size, oht_hash_fn hash,
                                  oht_equal_fn equal,
                                  oht_delete_fn delete_entry) {
  return oht_create_with_allocator(size, hash, equal, delete_entry,
                                   plain_calloc, plain_free);
}

open_hash_table *oht_create_with_allocator(std::size_t size, oht_hash_fn hash,
                                           oht_equal_fn equal,
                                           oht_delete_fn delete_entry,
                                           oht_alloc_fn alloc,
                                           oht_release_fn release) {
  return oht_create_typed(size, hash, equal, delete_entry, alloc, alloc,
                          release);
}

open_hash_table *oht_create_typed(std::size_t size, oht_hash_fn hash,
                                  oht_equal_fn equal,
                                  oht_delete_fn delete_entry,
                                  oht_alloc_fn record_alloc, oht_alloc_fn alloc,
                                  oht_release_fn release) {
  auto *t =
      static_cast<open_hash_table *>(record_alloc(1, sizeof(open_hash_table)));
  if (t == nullptr)
    return nullptr;
  // Has to come before the fields below are set. It leaves alloc_in_context null, which makes
  // alloc_slots choose alloc, and starts all counts at zero.
  std::memset(t, 0, sizeof *t);
  t->alloc = alloc;
  t->release = release;
  // The record goes back through the same release as the slots, so release must accept blocks from
  // record_alloc as well as from alloc.
  t->record_releaser = {release, nullptr, nullptr};
  return finish_create(t, size, hash, equal, delete_entry);
}

open_hash_table *
oht_create_with_arg(std::size_t size, oht_hash_fn hash, oht_equal_fn equal,
                    oht_delete_fn delete_entry, void *context,
                    oht_alloc_in_context_fn alloc_in_context,
                    oht_release_in_context_fn release_in_context) {
  auto *t = static_cast<open_hash_table *>(
      alloc_in_context(context, 1, sizeof(open_hash_table)));
  if (t == nullptr)
    return nullptr;
  std::memset(t, 0, sizeof *t);
  t->alloc_context = context;
  t->alloc_in_context = alloc_in_context;
  t->release_in_context = release_in_context;
  t->record_releaser = {nullptr, release_in_context, context};
  return finish_create(t, size, hash, equal, delete_entry);
}

void oht_set_functions_with_arg(open_hash_table *table, oht_hash_fn hash,
                                oht_equal_fn equal, oht_delete_fn delete_entry,
                                void *context,
                                oht_alloc_in_context_fn alloc_in_context,
                                oht_release_in_context_fn release_in_context) {
  // Entries already stored are not moved, so the new hash must give them the same values as the
  // old one or lookups will miss them.
  table->hash = hash;
  table->equal = equal;
  table->delete_entry = delete_entry;
  table->alloc_context = context;
  table->alloc_in_context = alloc_in_context;
  table->release_in_context = release_in_context;
}

int oht_resize(open_hash_table *table) {
  std::uint64_t live = table->element_count - table->deleted_count;
  std::uint32_t index = table->prime_index;
  // Picks a new size only when the table is over half full of live entries or under one eighth
  // full. With 127 slots, 96 live entries lead to 251 slots, while 50 live entries keep 127 and
  // the rebuild just drops the deleted slots. Tables of 31 slots or fewer never shrink.
  if (table->size < 2 * live || (8 * live < table->size && table->size > 32))
    index = oht_prime_index(2 * live);
  const oht_prime_row &row = prime_rows[index];
  // Allocated before anything changes, so a failure leaves the table as it was.
  void **fresh = alloc_slots(table, row.prime);
  if (fresh == nullptr)
    return 0;

  void **old = table->slots;
  // Copied now because install_slots overwrites the field, and the old array is still read until
  // the end.
  oht_releaser old_releaser = table->slots_releaser;
  std::size_t old_size = table->size;
  install_slots(table, fresh);
  table->size = row.prime;
  table->prime_index = index;
  table->element_count = live;
  table->deleted_count = 0;
  for (std::size_t i = 0; i < old_size; ++i) {
    void *entry = old[i];
    if (!is_live(entry))
      continue;
    // The hash is taken from the entry again, so it must equal the hash the caller used for
    // insertion, including one passed to oht_slot_hashed. Otherwise the entry moves to where
    // lookups do not find it.
    Probe probe(table->hash(entry), row);
    // No equality test is needed, since the entries are already distinct and the new array has no
    // deleted slots. It has at least twice as many slots as live entries, so an empty one turns
    // up.
    while (fresh[probe.index()] != OHT_EMPTY_ENTRY)
      probe.next();
    fresh[probe.index()] = entry;
  }
  give_back(old_releaser, old);
  return 1;
}

void *oht_find_hashed(open_hash_table *table, const void *key,
                      std::uint32_t hash) {
  ++table->search_count;
  // Every probe after the first counts as a collision.
  for (Probe probe(hash, prime_rows[table->prime_index]);;
       probe.next(), ++table->collision_count) {
    // The loop has no bound of its own. It ends because insertion keeps at least one slot empty
    // and the probe sequence reaches every slot.
    void *entry = table->slots[probe.index()];
    if (entry == OHT_EMPTY_ENTRY)
      return nullptr;
    // A deleted slot is passed over, not treated as the end, because the wanted entry may have
    // been placed beyond it. Testing for the marker first keeps it from reaching the equality
    // function.
    if (entry != OHT_DELETED_ENTRY && table->equal(entry, key))
      return entry;
  }
}

void *oht_find(open_hash_table *table, const void *key) {
  return oht_find_hashed(table, key, table->hash(key));
}

void **oht_slot_hashed(open_hash_table *table, const void *key,
                       std::uint32_t hash, oht_insert_mode insert) {
  // Deleted slots count towards the three-quarters limit because they lengthen probe sequences
  // too. With 127 slots the resize comes at a count of 96 (384 >= 381). It runs before the search,
  // even if the key turns out to be present, so slot addresses obtained earlier may become
  // invalid.
  if (insert == OHT_INSERT && table->element_count * 4 >= table->size * 3 &&
      !oht_resize(table))
    return nullptr;

  ++table->search_count;
  void **first_deleted = nullptr;
  void **slot;
  for (Probe probe(hash, prime_rows[table->prime_index]);;
       probe.next(), ++table->collision_count) {
    slot = &table->slots[probe.index()];
    if (*slot == OHT_EMPTY_ENTRY)
      break;
    if (*slot == OHT_DELETED_ENTRY) {
      // Only remembered for now: the key may still sit further along, and reusing this slot at
      // once would store it twice.
      if (first_deleted == nullptr)
        first_deleted = slot;
    } else if (table->equal(*slot, key)) {
      return slot;
    }
  }

  if (insert == OHT_NO_INSERT)
    return nullptr;
  // A deleted slot is already part of element_count, so only deleted_count changes. Until the
  // caller fills it, the empty slot cuts off the entries probed beyond it, so it must be filled or
  // given back before other lookups.
  if (first_deleted != nullptr) {
    *first_deleted = OHT_EMPTY_ENTRY;
    --table->deleted_count;
    return first_deleted;
  }
  // Counted before the caller stores anything. A resize while the slot is unfilled would drop the
  // slot but keep its count.
  ++table->element_count;
  return slot;
}

void **oht_slot(open_hash_table *table, const void *key,
                oht_insert_mode insert) {
  return oht_slot_hashed(table, key, table->hash(key), insert);
}

void oht_remove_hashed(open_hash_table *table, const void *key,
                       std::uint32_t hash) {
  // The no-insert mode never resizes, so a removal allocates no slots.
  void **slot = oht_slot_hashed(table, key, hash, OHT_NO_INSERT);
  if (slot == nullptr)
    return;
  if (table->delete_entry != nullptr)
    table->delete_entry(*slot);
  *slot = OHT_DELETED_ENTRY;
  // element_count stays, as the slot is still in use for probing. Counts of 10 and 2 become 10 and
  // 3, so the live count falls from 8 to 7.
  ++table->deleted_count;
}

void oht_remove(open_hash_table *table, const void *key) {
  oht_remove_hashed(table, key, table->hash(key));
}

namespace {

// Whether SLOT is the address of one of the table's slots.  Compared as
// addresses: SLOT may point anywhere.
bool is_slot_of(const open_hash_table *table, void **slot) {
  auto address = reinterpret_cast<std::uintptr_t>(slot);
  auto first = reinterpret_cast<std::uintptr_t>(table->slots);
  // The remainder test refuses an address that lies within the array but not at the start of a
  // slot.
  return address >= first && address < first + table->size * sizeof(void *) &&
         (address - first) % sizeof(void *) == 0;
}

} // namespace

void oht_clear_slot(open_hash_table *table, void **slot) {
  // The order of the tests matters: the slot is read only once its address is known to be in the
  // array.
  zor_assert(is_slot_of(table, slot) && is_live(*slot));
  if (table->delete_entry != nullptr)
    table->delete_entry(*slot);
  *slot = OHT_DELETED_ENTRY;
  ++table->deleted_count;
}

void oht_unreserve_slot(open_hash_table *table, void **slot) {
  // A reserved slot was either empty (element_count went up) or deleted
  // (deleted_count went down); as a deleted slot it is counted right in
  // both cases, and no probe sequence through it is cut short.
  zor_assert(is_slot_of(table, slot) && *slot == OHT_EMPTY_ENTRY);
  *slot = OHT_DELETED_ENTRY;
  // Starting from counts of 5 and 2, reserving an empty slot gives 6 and 2 and this gives 6 and 3.
  // Reserving a deleted one gives 5 and 1 and this gives 5 and 2. The live count is 3 both times.
  ++table->deleted_count;
}

void oht_visit_noresize(open_hash_table *table, oht_visit_cb callback,
                        void *data) {
  // The callback may clear the slot it is given, as that moves nothing. An insertion from the
  // callback could resize the table, and the walk would then skip or repeat entries.
  for (std::size_t i = 0; i < table->size; ++i)
    if (is_live(table->slots[i]) && !callback(&table->slots[i], data))
      return;
}

void oht_visit(open_hash_table *table, oht_visit_cb callback, void *data) {
  std::uint64_t live = table->element_count - table->deleted_count;
  // The result can be ignored, because a failed resize leaves the old array in place to be walked.
  // A successful one invalidates slot addresses held by the caller.
  if (8 * live < table->size && table->size > 32)
    oht_resize(table);
  oht_visit_noresize(table, callback, data);
}

void oht_empty(open_hash_table *table) {
  delete_all_entries(table);
  // An array of more than 1 MiB of slots is given back rather than cleared,
  // for one of the smallest prime of at least 128 slots.  The smaller array
  // is allocated first, so that when it cannot be had the old array is
  // cleared instead and the table stays usable.
  constexpr std::uint64_t large_slots = 1024 * 1024 / 8;
  void **smaller = nullptr;
  std::uint32_t index = 0;
  // The limit is 131072 slots, so a table of 131071 is still cleared in place and 262139 is the
  // first size to be replaced, by 251 slots.
  if (table->size > large_slots) {
    index = oht_prime_index(128);
    smaller = alloc_slots(table, prime_rows[index].prime);
  }
  if (smaller != nullptr) {
    // Must precede install_slots, which overwrites both the array pointer and its releaser.
    give_back(table->slots_releaser, table->slots);
    install_slots(table, smaller);
    table->size = prime_rows[index].prime;
    table->prime_index = index;
  } else {
    // Also wipes the deleted markers and the pointers to entries just disposed of.
    std::memset(table->slots, 0, table->size * sizeof(void *));
  }
  table->element_count = 0;
  table->deleted_count = 0;
}

void oht_destroy(open_hash_table *table) {
  if (table == nullptr)
    return;
  // Entries go first because they are found through the slots, and the record goes last because it
  // holds both releasers.
  delete_all_entries(table);
  give_back(table->slots_releaser, table->slots);
  give_back(table->record_releaser, table);
}

std::size_t oht_slot_count(const open_hash_table *table) { return table->size; }

// A slot reserved by oht_slot but not yet filled is included.
std::size_t oht_live_count(const open_hash_table *table) {
  return table->element_count - table->deleted_count;
}

// Lookups for insertion and removal count as well as finds, while the moves made by a resize do
// not. Four searches with two extra probes give 0.5.
double oht_collision_ratio(const open_hash_table *table) {
  if (table->search_count == 0)
    return 0.0;
  return static_cast<double>(table->collision_count) / table->search_count;
}

// Drops the three low bits, which are zero in 8-byte aligned addresses, so that neighbouring
// objects get consecutive hashes: 0x1000 gives 0x200 and 0x1008 gives 0x201.
std::uint32_t oht_pointer_hash(const void *pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer) >>
                                    3);
}

int oht_pointer_equal(const void *a, const void *b) { return a == b; }

oht_hash_fn oht_pointer_hash_function = oht_pointer_hash;
oht_equal_fn oht_pointer_equal_function = oht_pointer_equal;

std::uint32_t oht_string_hash(const void *text) {
  std::uint32_t r = 0;
  // Bytes are read as unsigned so that values above 127 hash alike whether or not plain char is
  // signed. The arithmetic wraps modulo 2^32: "a" gives 97 - 113, which is 4294967280.
  for (auto *p = static_cast<const unsigned char *>(text); *p != '\0'; ++p)
    r = r * 67 + *p - 113;
  return r;
}

namespace {

// Each step changes one word using only the other two, so it can be undone and different triples
// never merge. Changing the order or a shift changes every hash value.
void lookup2_mix(std::uint32_t &a, std::uint32_t &b, std::uint32_t &c) {
  a -= b;
  a -= c;
  a ^= c >> 13;
  b -= c;
  b -= a;
  b ^= a << 8;
  c -= a;
  c -= b;
  c ^= b >> 13;
  a -= b;
  a -= c;
  a ^= c >> 12;
  b -= c;
  b -= a;
  b ^= a << 16;
  c -= a;
  c -= b;
  c ^= b >> 5;
  a -= b;
  a -= c;
  a ^= c >> 3;
  b -= c;
  b -= a;
  b ^= a << 10;
  c -= a;
  c -= b;
  c ^= b >> 15;
}

// N little-endian bytes at P (N at most 4), starting at bit SHIFT.
std::uint32_t load_le(const unsigned char *p, std::size_t n, int shift = 0) {
  // Building the value byte by byte makes it independent of alignment and host byte order. Bytes 1
  // and 2 give 0x0201, or 0x020100 with shift 8. With that shift n must be at most 3 to stay
  // within 32 bits.
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < n; ++i)
    v += std::uint32_t{p[i]} << (8 * i + shift);
  return v;
}

} // namespace

std::uint32_t oht_mix_hash(const void *bytes, std::size_t length,
                           std::uint32_t seed) {
  auto *k = static_cast<const unsigned char *>(bytes);
  std::uint32_t a = 0x9e3779b9, b = 0x9e3779b9, c = seed;
  std::size_t left = length;
  // An input of 23 bytes takes one round here and leaves 11 bytes, which are split below as 4 for
  // a, 4 for b and 3 for c.
  for (; left >= 12; left -= 12, k += 12) {
    a += load_le(k, 4);
    b += load_le(k + 4, 4);
    c += load_le(k + 8, 4);
    lookup2_mix(a, b, c);
  }
  // Adding the length keeps inputs that differ only in trailing zero bytes apart, as those bytes
  // add nothing to the sums.
  c += static_cast<std::uint32_t>(length);
  // The last 0 to 11 bytes; c's lowest byte already holds the length.
  a += load_le(k, left < 4 ? left : 4);
  if (left > 4)
    b += load_le(k + 4, left < 8 ? left - 4 : 4);
  if (left > 8)
    c += load_le(k + 8, left - 8, 8);
  // Runs even when no bytes are left, so the length and the seed are mixed in for empty input too.
  lookup2_mix(a, b, c);
  return c;
}
