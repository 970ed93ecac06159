// Tests of the open-addressing hash table.
#include "support/hashtab.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

namespace {

// An entry whose hash the test chooses, so that collisions can be forced.
struct Item {
  std::uint32_t hash;
  int id;
};

std::uint32_t item_hash(const void *e) {
  return static_cast<const Item *>(e)->hash;
}
int item_equal(const void *e, const void *k) {
  return static_cast<const Item *>(e)->id == static_cast<const Item *>(k)->id;
}

std::vector<int> deleted_ids;
void item_delete(void *e) { deleted_ids.push_back(static_cast<Item *>(e)->id); }

void insert(open_hash_table *t, Item *item) {
  void **slot = oht_slot(t, item, OHT_INSERT);
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(*slot, nullptr);
  *slot = item;
}

std::size_t index_of(open_hash_table *t, void **slot) {
  return static_cast<std::size_t>(slot - t->slots);
}

class HashTab : public ::testing::Test {
protected:
  void SetUp() override { deleted_ids.clear(); }
};

TEST_F(HashTab, SizeIsTheSmallestTablePrimeAtLeastAsked) {
  struct {
    unsigned long asked, slots;
  } const cases[] = {{0, 7},
                     {7, 7},
                     {8, 13},
                     {13, 13},
                     {14, 31},
                     {128, 251},
                     {131072, 262139},
                     {2147483648ul, 4294967291ul},
                     {4294967291ul, 4294967291ul}};
  for (const auto &k : cases)
    EXPECT_EQ(oht_primes[oht_prime_index(k.asked)].prime, k.slots) << k.asked;
  open_hash_table *t = oht_create(8, item_hash, item_equal, nullptr);
  EXPECT_EQ(oht_slot_count(t), 13u);
  EXPECT_EQ(oht_live_count(t), 0u);
  EXPECT_EQ(oht_collision_ratio(t), 0.0);
  oht_destroy(t);
}

TEST_F(HashTab, SizeBeyondTheLargestPrimeAborts) {
  EXPECT_DEATH(oht_prime_index(4294967292ul),
               "Cannot find prime bigger than 4294967292\n");
}

// The published reciprocals give exact quotients for every 32-bit value.
TEST_F(HashTab, PrimeRowsDivideExactly) {
  std::mt19937 rng(7);
  for (int i = 0; i < 30; ++i) {
    const oht_prime_row &row = oht_primes[i];
    EXPECT_EQ(row.shift, std::uint32_t(i + 2));
    EXPECT_LT(std::uint64_t{row.prime}, std::uint64_t{1} << (i + 3));
    struct {
      std::uint32_t divisor, inverse;
    } const divs[] = {{row.prime, row.inverse},
                      {row.prime - 2, row.inverse_minus_2}};
    for (const auto &d : divs) {
      std::vector<std::uint32_t> xs = {
          0,           1,           d.divisor - 1, d.divisor, d.divisor + 1,
          0xffffffffu, 0xfffffffeu, 0x80000000u};
      for (std::uint32_t m = 1; m < 0xffffffffu / d.divisor; m *= 3)
        for (std::uint32_t delta : {0u, d.divisor - 1})
          xs.push_back(m * d.divisor + delta);
      for (int r = 0; r < 2000; ++r)
        xs.push_back(rng());
      for (std::uint32_t x : xs) {
        std::uint32_t t =
            static_cast<std::uint32_t>((std::uint64_t{x} * d.inverse) >> 32);
        std::uint32_t q = (t + ((x - t) >> 1)) >> row.shift;
        ASSERT_EQ(q, x / d.divisor) << "row " << i << " x " << x;
      }
    }
  }
}

// First index h mod p; each further probe adds 1 + h mod (p - 2), wrapping.
TEST_F(HashTab, DoubleHashingProbeSequence) {
  for (std::size_t asked : {7, 100, 5000, 1000000}) {
    for (std::uint32_t h : {0u, 5u, 123456789u, 0xfffffffbu, 0xffffffffu}) {
      open_hash_table *t = oht_create(asked, item_hash, item_equal, nullptr);
      std::uint64_t p = oht_slot_count(t);
      Item a{h, 1}, b{h, 2}, c{h, 3};
      std::uint64_t first = h % p, step = 1 + h % (p - 2);
      void **sa = oht_slot(t, &a, OHT_INSERT);
      *sa = &a;
      void **sb = oht_slot(t, &b, OHT_INSERT);
      *sb = &b;
      void **sc = oht_slot(t, &c, OHT_INSERT);
      *sc = &c;
      EXPECT_EQ(index_of(t, sa), first);
      EXPECT_EQ(index_of(t, sb), (first + step) % p);
      EXPECT_EQ(index_of(t, sc), (first + 2 * step) % p);
      oht_destroy(t);
    }
  }
}

TEST_F(HashTab, InsertResizesAtThreeQuartersFull) {
  open_hash_table *t = oht_create(7, item_hash, item_equal, nullptr);
  Item items[8];
  for (int i = 0; i < 6; ++i) {
    items[i] = {std::uint32_t(i * 7919), i};
    insert(t, &items[i]);
  }
  EXPECT_EQ(oht_slot_count(t), 7u);
  // Asking for the slot of a present key still grows the table first.
  void **slot = oht_slot(t, &items[2], OHT_INSERT);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, &items[2]);
  EXPECT_EQ(oht_slot_count(t), 13u);
  EXPECT_EQ(oht_live_count(t), 6u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(oht_find(t, &items[i]), &items[i]);
  oht_destroy(t);
}

TEST_F(HashTab, DeletedSlotsCountTowardsResizeAndAreDropped) {
  open_hash_table *t = oht_create(7, item_hash, item_equal, nullptr);
  Item items[7];
  for (int i = 0; i < 6; ++i) {
    items[i] = {std::uint32_t(i), i};
    insert(t, &items[i]);
  }
  for (int i = 0; i < 3; ++i)
    oht_remove(t, &items[i]);
  EXPECT_EQ(t->element_count, 6u);
  EXPECT_EQ(t->deleted_count, 3u);
  items[6] = {6, 6};
  insert(t, &items[6]); // rebuilt at the same size, deleted slots dropped
  EXPECT_EQ(oht_slot_count(t), 7u);
  EXPECT_EQ(t->deleted_count, 0u);
  EXPECT_EQ(t->element_count, 4u);
  EXPECT_EQ(oht_live_count(t), 4u);
  oht_destroy(t);
}

TEST_F(HashTab, LookupPassesOverDeletedAndInsertReusesThem) {
  open_hash_table *t = oht_create(31, item_hash, item_equal, item_delete);
  Item a{40, 1}, b{40, 2}, c{40, 3}, d{40, 4}, absent{40, 9};
  insert(t, &a);
  insert(t, &b);
  insert(t, &c);
  void **b_slot = oht_slot(t, &b, OHT_NO_INSERT);

  std::uint64_t elements = t->element_count;
  oht_remove(t, &absent); // absent: nothing changes
  EXPECT_EQ(t->element_count, elements);
  EXPECT_EQ(t->deleted_count, 0u);
  EXPECT_TRUE(deleted_ids.empty());

  oht_remove(t, &b);
  EXPECT_EQ(deleted_ids, std::vector<int>{2});
  EXPECT_EQ(*b_slot, OHT_DELETED_ENTRY);
  EXPECT_EQ(oht_live_count(t), 2u);
  EXPECT_EQ(oht_find(t, &b), nullptr);
  EXPECT_EQ(oht_find(t, &c), &c); // probes past the deleted slot
  EXPECT_EQ(oht_slot(t, &b, OHT_NO_INSERT), nullptr);

  void **d_slot = oht_slot(t, &d, OHT_INSERT);
  EXPECT_EQ(d_slot, b_slot);
  EXPECT_EQ(*d_slot, nullptr);
  EXPECT_EQ(t->deleted_count, 0u);
  EXPECT_EQ(t->element_count, elements);
  *d_slot = &d;
  EXPECT_EQ(oht_find(t, &d), &d);
  oht_destroy(t);
}

TEST_F(HashTab, CollisionStatistics) {
  open_hash_table *t = oht_create(31, item_hash, item_equal, nullptr);
  Item a{3, 1}, b{3, 2};
  insert(t, &a);                  // 1 search, 0 collisions
  insert(t, &b);                  // 1 search, 1 collision
  EXPECT_EQ(oht_find(t, &b), &b); // 1 search, 1 collision
  EXPECT_EQ(t->search_count, 3u);
  EXPECT_EQ(t->collision_count, 2u);
  EXPECT_DOUBLE_EQ(oht_collision_ratio(t), 2.0 / 3.0);
  oht_destroy(t);
}

TEST_F(HashTab, ClearSlot) {
  open_hash_table *t = oht_create(7, item_hash, item_equal, item_delete);
  Item a{1, 1};
  insert(t, &a);
  void **slot = oht_slot(t, &a, OHT_NO_INSERT);
  oht_clear_slot(t, slot);
  EXPECT_EQ(deleted_ids, std::vector<int>{1});
  EXPECT_EQ(oht_live_count(t), 0u);
  // A deleted, an empty and a foreign slot all hold no entry.
  EXPECT_EXIT(oht_clear_slot(t, slot), ::testing::ExitedWithCode(4), "");
  EXPECT_EXIT(oht_clear_slot(t, t->slots + 3), ::testing::ExitedWithCode(4),
              "");
  void *foreign = &a;
  EXPECT_EXIT(oht_clear_slot(t, &foreign), ::testing::ExitedWithCode(4), "");
  oht_destroy(t);
}

// A slot reserved for insertion and left unfilled is given back: the
// counts stay true whether the slot was empty or deleted before, the key
// stays absent and the next insertion reuses it.
TEST_F(HashTab, UnfilledReservedSlotIsGivenBack) {
  open_hash_table *t = oht_create(31, item_hash, item_equal, nullptr);
  Item a{40, 1}, b{40, 2}, c{40, 3}, d{40, 4};
  insert(t, &a);

  // From an empty slot.
  void **slot = oht_slot(t, &b, OHT_INSERT);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(t->element_count, 2u);
  oht_unreserve_slot(t, slot);
  EXPECT_EQ(oht_live_count(t), 1u);
  EXPECT_EQ(t->deleted_count, 1u);
  EXPECT_EQ(oht_find(t, &b), nullptr);

  // The next insertion reuses it.
  void **again = oht_slot(t, &c, OHT_INSERT);
  EXPECT_EQ(again, slot);
  EXPECT_EQ(t->deleted_count, 0u);
  EXPECT_EQ(t->element_count, 2u);

  // From a slot that was deleted before reserving.
  oht_unreserve_slot(t, again);
  EXPECT_EQ(t->deleted_count, 1u);
  EXPECT_EQ(oht_live_count(t), 1u);
  insert(t, &c);
  void **d_slot = oht_slot(t, &d, OHT_INSERT);
  oht_unreserve_slot(t, d_slot);
  EXPECT_EQ(oht_live_count(t), 2u);
  EXPECT_EQ(t->deleted_count, 1u);

  // A resize drops it like any deleted slot.
  ASSERT_EQ(oht_resize(t), 1);
  EXPECT_EQ(t->deleted_count, 0u);
  EXPECT_EQ(t->element_count, 2u);
  EXPECT_EQ(oht_find(t, &a), &a);
  EXPECT_EQ(oht_find(t, &c), &c);

  // Only an empty slot of the table can be given back.
  void **live = oht_slot(t, &a, OHT_NO_INSERT);
  EXPECT_EXIT(oht_unreserve_slot(t, live), ::testing::ExitedWithCode(4), "");
  void *foreign = nullptr;
  EXPECT_EXIT(oht_unreserve_slot(t, &foreign), ::testing::ExitedWithCode(4),
              "");
  oht_destroy(t);
}

int collect(void **slot, void *data) {
  auto *seen = static_cast<std::vector<int> *>(data);
  seen->push_back(static_cast<Item *>(*slot)->id);
  return seen->size() < 3;
}

TEST_F(HashTab, VisitWalksSlotsInOrderAndMayStop) {
  open_hash_table *t = oht_create(100, item_hash, item_equal, nullptr);
  ASSERT_EQ(oht_slot_count(t), 127u);
  Item items[5] = {{50, 1}, {10, 2}, {90, 3}, {30, 4}, {70, 5}};
  for (Item &i : items)
    insert(t, &i);
  std::vector<int> seen;
  oht_visit_noresize(t, collect, &seen);
  EXPECT_EQ(seen, (std::vector<int>{2, 4, 1}));
  EXPECT_EQ(oht_slot_count(t), 127u);
  oht_remove(t, &items[0]);
  oht_remove(t, &items[1]);
  // 3 live entries in 127 slots: visiting shrinks to the prime above 6.
  seen.clear();
  oht_visit(t, collect, &seen);
  EXPECT_EQ(oht_slot_count(t), 7u);
  EXPECT_EQ(seen.size(), 3u);
  for (int i = 2; i < 5; ++i)
    EXPECT_EQ(oht_find(t, &items[i]), &items[i]);
  oht_destroy(t);
}

TEST_F(HashTab, EmptyDeletesFromTheLastSlotAndShrinksHugeArrays) {
  struct {
    std::size_t asked, before, after;
  } const cases[] = {
      {7, 7, 7}, {131071, 131071, 131071}, {131072, 262139, 251}};
  for (const auto &k : cases) {
    deleted_ids.clear();
    open_hash_table *t =
        oht_create(k.asked, item_hash, item_equal, item_delete);
    ASSERT_EQ(oht_slot_count(t), k.before);
    Item items[3] = {{1, 10}, {3, 30}, {2, 20}};
    for (Item &i : items)
      insert(t, &i);
    oht_remove(t, &items[2]);
    oht_empty(t);
    EXPECT_EQ(deleted_ids, (std::vector<int>{20, 30, 10}));
    EXPECT_EQ(oht_slot_count(t), k.after);
    EXPECT_EQ(t->element_count, 0u);
    EXPECT_EQ(t->deleted_count, 0u);
    EXPECT_EQ(oht_find(t, &items[0]), nullptr);
    insert(t, &items[0]);
    EXPECT_EQ(oht_find(t, &items[0]), &items[0]);
    oht_destroy(t);
  }
}

// An allocator that records what it hands out and can be told to fail.
struct Arena {
  int fail_at = -1; // the call number that fails
  int calls = 0;
  std::vector<void *> live;
  std::vector<void *> released;
};
Arena *arena;

void *arena_alloc(std::size_t count, std::size_t size) {
  if (arena->calls++ == arena->fail_at)
    return nullptr;
  void *p = calloc(count, size);
  arena->live.push_back(p);
  return p;
}
void arena_release(void *p) {
  arena->released.push_back(p);
  free(p);
}
void *arena_alloc_ctx(void *ctx, std::size_t count, std::size_t size) {
  EXPECT_EQ(ctx, arena);
  return arena_alloc(count, size);
}
void arena_release_ctx(void *ctx, void *p) {
  EXPECT_EQ(ctx, arena);
  arena_release(p);
}

TEST_F(HashTab, AllocatorsAndTheirFailures) {
  Arena a;
  arena = &a;
  // The slot array fails: the record is released and the result is null.
  a.fail_at = 1;
  EXPECT_EQ(oht_create_with_allocator(7, item_hash, item_equal, nullptr,
                                      arena_alloc, arena_release),
            nullptr);
  EXPECT_EQ(a.released, a.live);
  a = Arena{};
  a.fail_at = 0;
  EXPECT_EQ(oht_create_with_arg(7, item_hash, item_equal, nullptr, &a,
                                arena_alloc_ctx, arena_release_ctx),
            nullptr);

  // A growing insert that cannot allocate leaves the table as it was.
  a = Arena{};
  open_hash_table *t =
      oht_create_with_arg(7, item_hash, item_equal, item_delete, &a,
                          arena_alloc_ctx, arena_release_ctx);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(a.live.size(), 2u);
  Item items[7];
  for (int i = 0; i < 6; ++i) {
    items[i] = {std::uint32_t(i), i};
    insert(t, &items[i]);
  }
  a.fail_at = a.calls;
  items[6] = {6, 6};
  EXPECT_EQ(oht_slot(t, &items[6], OHT_INSERT), nullptr);
  EXPECT_EQ(oht_slot_count(t), 7u);
  EXPECT_EQ(oht_live_count(t), 6u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(oht_find(t, &items[i]), &items[i]);
  // The next attempt succeeds and frees the old array.
  insert(t, &items[6]);
  EXPECT_EQ(oht_slot_count(t), 13u);
  EXPECT_EQ(a.released.size(), 1u);

  // Destruction deletes entries from the last slot, then frees the slots and
  // the record.
  deleted_ids.clear();
  void **slots = t->slots;
  std::vector<int> want;
  for (std::size_t i = oht_slot_count(t); i-- > 0;)
    if (slots[i] != nullptr && slots[i] != OHT_DELETED_ENTRY)
      want.push_back(static_cast<Item *>(slots[i])->id);
  oht_destroy(t);
  EXPECT_EQ(deleted_ids, want);
  ASSERT_EQ(a.released.size(), 3u);
  EXPECT_EQ(a.released[1], static_cast<void *>(slots));
  EXPECT_EQ(a.released[2], static_cast<void *>(t));

  // Typed creation: the record from its own function, slots from the pair.
  a = Arena{};
  t = oht_create_typed(7, item_hash, item_equal, nullptr, arena_alloc,
                       arena_alloc, arena_release);
  ASSERT_NE(t, nullptr);
  oht_destroy(t);
  EXPECT_EQ(a.released.size(), 2u);

  arena = nullptr;
}

// Two context allocators, each recording its own blocks.
void *ctx_alloc(void *ctx, std::size_t count, std::size_t size) {
  auto *a = static_cast<Arena *>(ctx);
  void *p = calloc(count, size);
  a->live.push_back(p);
  return p;
}
void ctx_release(void *ctx, void *p) {
  auto *a = static_cast<Arena *>(ctx);
  EXPECT_NE(std::find(a->live.begin(), a->live.end(), p), a->live.end())
      << "released to an allocator that did not make it";
  a->released.push_back(p);
  free(p);
}

// Emptying a huge table takes the smaller array before giving back the old
// one; when it cannot be had, the old array is cleared and kept.
TEST_F(HashTab, EmptyingAHugeTableAllocatesFirst) {
  Arena a;
  arena = &a;
  open_hash_table *t = oht_create_with_allocator(
      131072, item_hash, item_equal, nullptr, arena_alloc, arena_release);
  ASSERT_NE(t, nullptr);
  Item item{5, 5};
  insert(t, &item);
  void **huge = t->slots;
  a.fail_at = a.calls;
  oht_empty(t);
  EXPECT_TRUE(a.released.empty());
  EXPECT_EQ(t->slots, huge);
  EXPECT_EQ(oht_slot_count(t), 262139u);
  EXPECT_EQ(oht_find(t, &item), nullptr);
  insert(t, &item);

  oht_empty(t);
  EXPECT_EQ(a.released, std::vector<void *>{huge});
  EXPECT_EQ(t->slots, a.live.back());
  EXPECT_EQ(oht_slot_count(t), 251u);
  oht_destroy(t);
  arena = nullptr;
}

// Every block goes back to the release that pairs with the allocator that
// made it, also after the functions are replaced: the plain array to free,
// context arrays to their own context, the record to its creator.
TEST_F(HashTab, AllocationAndReleasePair) {
  Arena a, b;
  open_hash_table *t = oht_create_plain(7, item_hash, item_equal, nullptr);
  ASSERT_NE(t, nullptr);
  void **plain_slots = t->slots;
  oht_set_functions_with_arg(t, item_hash, item_equal, nullptr, &a, ctx_alloc,
                             ctx_release);
  Item items[12];
  for (int i = 0; i < 7; ++i) {
    items[i] = {std::uint32_t(i), i};
    insert(t, &items[i]);
  }
  // The resize made an array in context A and gave the plain one to free
  // (it is not A's: A has released nothing).
  ASSERT_EQ(a.live.size(), 1u);
  EXPECT_NE(t->slots, plain_slots);
  EXPECT_TRUE(a.released.empty());

  // Switched to context B: A's array still goes back to A.
  oht_set_functions_with_arg(t, item_hash, item_equal, nullptr, &b, ctx_alloc,
                             ctx_release);
  for (int i = 7; i < 12; ++i) {
    items[i] = {std::uint32_t(i), i};
    insert(t, &items[i]);
  }
  ASSERT_EQ(b.live.size(), 1u);
  EXPECT_EQ(a.released, a.live);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(oht_find(t, &items[i]), &items[i]);

  // B's array to B; the record, from calloc, to free.
  oht_destroy(t);
  EXPECT_EQ(b.released, b.live);
  EXPECT_EQ(a.released.size(), 1u);

  // A table made in context A whose functions move to B: the record goes
  // back to A.
  a = Arena{};
  b = Arena{};
  t = oht_create_with_arg(7, item_hash, item_equal, nullptr, &a, ctx_alloc,
                          ctx_release);
  oht_set_functions_with_arg(t, item_hash, item_equal, nullptr, &b, ctx_alloc,
                             ctx_release);
  oht_destroy(t);
  // The slots first, then the record.
  EXPECT_EQ(a.released, (std::vector<void *>{a.live[1], a.live[0]}));
  EXPECT_TRUE(b.live.empty());
}

// Random inserts, removals and lookups against a standard map.
TEST_F(HashTab, AgreesWithAMapUnderRandomUse) {
  open_hash_table *t = oht_create(0, item_hash, item_equal, nullptr);
  std::vector<Item> pool(600);
  for (int i = 0; i < 600; ++i)
    pool[i] = {std::uint32_t(i % 97) * 2654435761u, i}; // many collisions
  std::map<int, bool> present;
  std::mt19937 rng(1);
  for (int step = 0; step < 30000; ++step) {
    Item &item = pool[rng() % pool.size()];
    switch (rng() % 3) {
    case 0: {
      void **slot = oht_slot(t, &item, OHT_INSERT);
      ASSERT_NE(slot, nullptr);
      ASSERT_EQ(*slot != nullptr, present[item.id]);
      *slot = &item;
      present[item.id] = true;
      break;
    }
    case 1:
      oht_remove(t, &item);
      present[item.id] = false;
      break;
    default:
      ASSERT_EQ(oht_find(t, &item) != nullptr, present[item.id]);
    }
    ASSERT_LT(t->element_count, oht_slot_count(t));
  }
  std::size_t live = 0;
  for (auto &[id, here] : present)
    live += here;
  EXPECT_EQ(oht_live_count(t), live);
  oht_destroy(t);
}

TEST_F(HashTab, HashFunctions) {
  EXPECT_EQ(oht_string_hash(""), 0u);
  EXPECT_EQ(oht_string_hash("a"), 4294967280u);
  EXPECT_EQ(oht_string_hash("\xff"), 255u - 113u);
  EXPECT_EQ(oht_pointer_hash_function, &oht_pointer_hash);
  EXPECT_EQ(oht_pointer_equal_function, &oht_pointer_equal);
  EXPECT_EQ(oht_pointer_hash(reinterpret_cast<void *>(0x12345678abcdef8ull)),
            std::uint32_t(0x12345678abcdef8ull >> 3));
  int x, y;
  EXPECT_TRUE(oht_pointer_equal(&x, &x));
  EXPECT_FALSE(oht_pointer_equal(&x, &y));
}

// Known answers, computed independently from the two published definitions
// (r = r * 67 + c - 113 over the bytes; Jenkins' lookup2 with little-endian
// words and the tail bytes 8-10 entering c from its second byte up).
TEST_F(HashTab, StringHashKnownAnswers) {
  const struct {
    const char *text;
    std::uint32_t hash;
  } cases[] = {{"", 0u},
               {"a", 4294967280u},
               {"ab", 4294966209u},
               {"main", 4293691881u},
               {"__FILE__", 158939460u},
               {"\xff\x80", 9529u},
               {"the quick brown fox", 3127608022u}};
  for (const auto &c : cases)
    EXPECT_EQ(oht_string_hash(c.text), c.hash) << c.text;
}

TEST_F(HashTab, MixHashKnownAnswers) {
  unsigned char all_bytes[256];
  for (int i = 0; i < 256; ++i)
    all_bytes[i] = static_cast<unsigned char>(i);
  const struct {
    const void *bytes;
    std::size_t length;
    std::uint32_t seed, hash;
  } cases[] = {
      {"", 0, 0, 3175731469u},
      {"a", 1, 0, 703514648u},
      {"abc", 3, 0x12345678u, 1179180234u},
      {"hello, world", 12, 0, 933292425u},
      {"0123456789abcdefghijk", 21, 7, 427960034u},
      {"Four score and seven years ago", 30, 0, 0x50f2424bu},
      {"Four score and seven years ago", 30, 1, 0x89deae7eu},
      {all_bytes, 256, 0, 2513959939u},
      {"\xff\xfe\x80", 3, 0xdeadbeefu, 2334784208u},
  };
  for (const auto &c : cases)
    EXPECT_EQ(oht_mix_hash(c.bytes, c.length, c.seed), c.hash)
        << c.length << " bytes, seed " << c.seed;
}

// Every byte of the input, the length and the seed reach the lookup2 result.
TEST_F(HashTab, MixHashUsesEveryByte) {
  unsigned char buf[40] = {0};
  for (std::size_t len = 0; len <= sizeof buf; ++len) {
    std::uint32_t base = oht_mix_hash(buf, len, 0);
    EXPECT_NE(base, oht_mix_hash(buf, len, 1)) << len;
    if (len < sizeof buf) {
      EXPECT_NE(base, oht_mix_hash(buf, len + 1, 0)) << len;
    }
    for (std::size_t i = 0; i < len; ++i) {
      buf[i] = 1;
      EXPECT_NE(base, oht_mix_hash(buf, len, 0)) << len << " byte " << i;
      buf[i] = 0;
    }
  }
}

} // namespace
