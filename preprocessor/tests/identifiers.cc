// Tests of the identifier pool.
#include "preprocessor/identifiers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "preprocessor/tests/prep-fixture.h"

namespace {

// A pool whose nodes the test allocates and frees; the pool's owner field
// belongs to the reader that uses the pool, so the nodes are found again
// through a table keyed by the pool.
struct owned_pool;
// Allocation hooks get only a pool pointer, so this map leads from the pool back to the struct
// that holds its nodes. The static is built on first use and shared by every test in the program.
std::map<const prep_pool *, owned_pool *> &pool_owners() {
  static std::map<const prep_pool *, owned_pool *> owners;
  return owners;
}

struct owned_pool {
  prep_pool *pool;
  std::vector<prep_ident *> nodes;
  // ORDER is the base-two logarithm of the slot count: 4 gives 16 slots, 13 gives 8192.
  explicit owned_pool(std::uint32_t order) : pool(prep_pool_new(order)) {
    // The entry must exist before the first insertion: the hook looks the pool up with operator[],
    // which would yield a null owner for an unregistered pool. It holds the address of this
    // object, so the object must stay where it was built.
    pool_owners()[pool] = this;
    pool->alloc_node = [](prep_pool *p) {
      auto *node = new prep_ident{};
      pool_owners()[p]->nodes.push_back(node);
      return node;
    };
  }
  // The map entry is erased while the pool is still alive, so the map never keeps the address of a
  // freed pool.
  ~owned_pool() {
    for (prep_ident *n : nodes)
      delete n;
    pool_owners().erase(pool);
    prep_pool_free(pool);
  }
  prep_ident *find(const std::string &name, bool insert) {
    return prep_pool_find(pool,
                          reinterpret_cast<const unsigned char *>(name.data()),
                          name.size(), insert);
  }
  // Scans every slot by pointer identity instead of hashing, so a test can check where probing put
  // a node. Slots are compared but not dereferenced, which makes the deleted marker harmless here;
  // ~0u means the node is in no slot.
  std::uint32_t slot_of(const prep_ident *node) const {
    for (std::uint32_t i = 0; i < pool->capacity; ++i)
      if (pool->slots[i] == node)
        return i;
    return ~0u;
  }
};

TEST(PrepPool, HashIsTheSpecifiedRecurrence) {
  // h = h * 67 + byte - 113 per byte, then + length.
  const unsigned char ab[] = "ab";
  // Unsigned arithmetic wraps modulo 2^32: 'a' gives 97 - 113 = -16, 'b' gives -16 * 67 + 98 - 113
  // = -1087, and adding the length gives -1085, that is 4294966211.
  std::uint32_t h = 0;
  h = h * 67u + 'a' - 113u;
  h = h * 67u + 'b' - 113u;
  EXPECT_EQ(prep_hash_text(ab, 2), h + 2u);
  EXPECT_EQ(prep_hash_text(ab, 0), 0u);
}

TEST(PrepPool, GrowsWhenThreeQuartersFull) {
  // Three quarters of 8192 is 6144, so 6143 names stay one short of the limit.
  owned_pool p(13);
  for (int i = 0; i < 6143; ++i)
    p.find("n" + std::to_string(i), true);
  EXPECT_EQ(p.pool->capacity, 8192u);
  p.find("n6143", true); // the 6144th name
  EXPECT_EQ(p.pool->capacity, 16384u);
  EXPECT_EQ(p.pool->count, 6144u);
  // Every name is still found after the move.
  for (int i = 0; i < 6144; i += 97)
    ASSERT_NE(p.find("n" + std::to_string(i), false), nullptr) << i;
}

TEST(PrepPool, LookupWithoutInsertCountsTheSearchOnly) {
  owned_pool p(4);
  p.find("alpha", true);
  std::uint32_t searches = p.pool->searches;
  EXPECT_EQ(p.find("beta", false), nullptr);
  EXPECT_EQ(p.pool->searches, searches + 1);
  EXPECT_EQ(p.pool->count, 1u);
  // The node count shows that the failed lookup did not call the allocation hook either.
  EXPECT_EQ(p.nodes.size(), 1u);
}

TEST(PrepPool, InternedNameIsCopiedAndTerminated) {
  owned_pool p(4);
  std::string name = "identifier";
  prep_ident *node = p.find(name, true);
  name[0] = 'X';
  EXPECT_STREQ(reinterpret_cast<const char *>(node->text), "identifier");
  EXPECT_EQ(node->length, 10u);
  EXPECT_EQ(node->hash, prep_hash_text(node->text, 10));
  EXPECT_EQ(p.find("identifier", true), node);
}

TEST(PrepPool, PurgedSlotIsReusedFirstOnTheProbePath) {
  // Names with the same hash share a probe path; in a pool of 16 slots
  // every name lands on hash & 15 first.
  owned_pool p(4);
  std::vector<std::string> names;
  std::uint32_t want = 0;
  // The first name, k0, sets the wanted slot, and later names are kept only if they match it. By
  // the recurrence above this picks k0, k13 and k20, all starting at slot 15.
  for (int i = 0; names.size() < 3 && i < 100000; ++i) {
    std::string n = "k" + std::to_string(i);
    std::uint32_t h = prep_hash_text(
        reinterpret_cast<const unsigned char *>(n.data()), n.size());
    if (names.empty())
      want = h & 15;
    if ((h & 15) == want)
      names.push_back(n);
  }
  ASSERT_EQ(names.size(), 3u);
  prep_ident *first = p.find(names[0], true);
  prep_ident *second = p.find(names[1], true);
  std::uint32_t first_slot = p.slot_of(first);
  std::uint32_t second_slot = p.slot_of(second);
  ASSERT_EQ(first_slot, want);
  // A nonzero result removes the node from its slot only; the node itself stays in the fixture's
  // list and is freed with it.
  prep_pool_remove_if(
      p.pool,
      [](prep_instance *, prep_ident *node, void *data) {
        return node == static_cast<prep_ident *>(data) ? 1 : 0;
      },
      first);
  EXPECT_EQ(p.pool->slots[first_slot], prep_deleted_slot());
  EXPECT_EQ(p.pool->count, 2u); // removal leaves the count
  // The remaining name is still found past the deleted slot.
  EXPECT_EQ(p.find(names[1], false), second);
  // The insertion takes the deleted slot at the start of the path, although the path goes on past
  // the second name.
  prep_ident *third = p.find(names[2], true);
  EXPECT_EQ(p.slot_of(third), first_slot);
  EXPECT_EQ(p.slot_of(second), second_slot);
}

TEST(PrepPool, ForEachStopsWhenTheCallbackSaysSo) {
  owned_pool p(5);
  for (int i = 0; i < 10; ++i)
    p.find("v" + std::to_string(i), true);
  int seen = 0;
  prep_pool_for_each(
      p.pool,
      [](prep_instance *, prep_ident *, void *data) {
        // The callback returns 1 for counts 1 to 3 and 0 at the fourth node, which ends the walk
        // with six names unvisited.
        return ++*static_cast<int *>(data) < 4 ? 1 : 0;
      },
      &seen);
  EXPECT_EQ(seen, 4);
}

TEST(PrepPool, AdoptedSlotsReplaceTheOldArray) {
  owned_pool p(3);
  p.find("a", true);
  // Zeroed memory makes every slot empty. The node of the first "a" is then unreachable through
  // the pool, but the fixture still lists it and frees it along with the second one.
  auto **slots = static_cast<prep_ident **>(calloc(32, sizeof(prep_ident *)));
  prep_pool_adopt_slots(p.pool, slots, 32, 0, true);
  EXPECT_EQ(p.pool->capacity, 32u);
  EXPECT_EQ(p.find("a", false), nullptr);
  EXPECT_NE(p.find("a", true), nullptr);
}

std::string report_of(prep_pool *pool) {
  // Flushing before the capture keeps earlier buffered output out of the report; flushing after it
  // pushes the whole report into the capture.
  std::fflush(stderr);
  testing::internal::CaptureStderr();
  prep_pool_report(pool);
  std::fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

TEST(PrepPool, ReportLinesAndUnits) {
  owned_pool p(4);
  p.find("ab", true);
  p.find("abcd", true);
  p.find("ab", false);
  std::string r = report_of(p.pool);
  EXPECT_NE(r.find("\nString pool\nentries\t\t2\n"), std::string::npos) << r;
  EXPECT_NE(r.find("identifiers\t2 (100.00%)\n"), std::string::npos) << r;
  EXPECT_NE(r.find("slots\t\t16\n"), std::string::npos) << r;
  EXPECT_NE(r.find("deleted\t\t0\n"), std::string::npos) << r;
  // Six bytes are the lengths 2 + 4, without terminators.
  EXPECT_NE(r.find("bytes\t\t6  ("), std::string::npos) << r;
  // Sixteen slots of 8-byte pointers make 128 bytes, so this expects a 64-bit host.
  EXPECT_NE(r.find("table size\t128 \n"), std::string::npos) << r;
  // Two insertions over three searches, since the repeated "ab" searches without inserting.
  EXPECT_NE(r.find("ins/search\t0.6667\n"), std::string::npos) << r;
  // Lengths 2 and 4: mean 3, deviation 1.
  EXPECT_NE(r.find("avg. entry\t3.00 bytes (+/- 1.00)\n"), std::string::npos)
      << r;
  EXPECT_NE(r.find("longest entry\t4\n"), std::string::npos) << r;
}

TEST(PrepPool, ReportOfAnEmptyPoolPrintsZeroes) {
  owned_pool p(14); // 16384 slots: table size 128k
  std::string r = report_of(p.pool);
  // With no entries and no searches the averages and ratios would divide zero by zero, so the
  // report has to print zeroes for them.
  EXPECT_EQ(r.find("nan"), std::string::npos) << r;
  EXPECT_NE(r.find("identifiers\t0 (0.00%)\n"), std::string::npos) << r;
  EXPECT_NE(r.find("table size\t128k\n"), std::string::npos) << r;
  EXPECT_NE(r.find("coll/search\t0.0000\n"), std::string::npos) << r;
  EXPECT_NE(r.find("avg. entry\t0.00 bytes (+/- 0.00)\n"), std::string::npos)
      << r;
}

TEST(PrepIdentifiers, ReaderInternsItsSpecialNames) {
  prep_test::reader_fixture f;
  prep_instance *reader = f.create(PREP_LANG_GNUC99);
  EXPECT_STREQ(reinterpret_cast<const char *>(reader->node_defined->text),
               "defined");
  EXPECT_STREQ(reinterpret_cast<const char *>(reader->node_true->text), "true");
  EXPECT_STREQ(reinterpret_cast<const char *>(reader->node_false->text),
               "false");
  EXPECT_TRUE(prep_node_has(reader->node_va_args, PREP_NF_DIAGNOSTIC));
  EXPECT_EQ(reader->pool->capacity, 8192u);
  EXPECT_TRUE(reader->owns_pool);
  EXPECT_EQ(prep_intern(reader, "defined", 7), reader->node_defined);
  // Interning a name does not define it as a macro: "defined" has a node here, yet counts as
  // undefined just like the name "nothing".
  EXPECT_FALSE(prep_is_defined(reader, "defined", 7));
  EXPECT_FALSE(prep_is_defined(reader, "nothing", 7));
}

TEST(PrepIdentifiers, SharedPoolIsNotFreedWithTheReader) {
  owned_pool p(6);
  locmap_table table;
  locmap_table_init(&table);
  prep_instance *reader = prep_instance_create(0, p.pool, &table);
  EXPECT_FALSE(reader->owns_pool);
  EXPECT_EQ(p.pool->owner, reader);
  prep_ident *node = prep_intern(reader, "shared", 6);
  // The reader was given the table's address, so it is destroyed before the table is released. The
  // pool outlives both, and the lookup below must return the very node the reader interned.
  prep_instance_destroy(reader);
  locmap_table_release(&table);
  EXPECT_EQ(p.find("shared", false), node);
}

} // namespace
