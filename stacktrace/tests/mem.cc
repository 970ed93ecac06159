// Tests of the stack-trace library's allocator.
#include "stacktrace/mem.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

struct free_block {
  free_block *next;
  std::size_t size;
};

std::string errors;

void record_error(void *, const char *message, int) { errors += message; }

class StackwalkMem : public ::testing::Test {
protected:
  void SetUp() override {
    std::memset(&state, 0, sizeof state);
    errors.clear();
  }
  free_block *head() { return static_cast<free_block *>(state.free_list); }
  void *get(std::size_t n) {
    return stackwalk_get_mem(&state, n, record_error, nullptr);
  }
  void *extend(stackwalk_vec *v, std::size_t n) {
    return stackwalk_vec_extend(&state, n, record_error, nullptr, v);
  }
  stackwalk_state state;
};

TEST_F(StackwalkMem, FreshPageServesRequestAndKeepsTheRestOnTheFreeList) {
  if (stackwalk_page_size() != 4096)
    GTEST_SKIP() << "the figures assume 4096-byte pages";
  char *page = static_cast<char *>(get(24));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(reinterpret_cast<char *>(head()), page + 24);
  EXPECT_EQ(head()->size, 4072u);
  EXPECT_EQ(head()->next, nullptr);

  // The next request is cut from that block, rounded to 8 bytes.
  char *second = static_cast<char *>(get(100));
  EXPECT_EQ(second, page + 24);
  ASSERT_EQ(reinterpret_cast<char *>(head()), page + 128);
  EXPECT_EQ(head()->size, 3968u);
  EXPECT_EQ(errors, "");
}

TEST_F(StackwalkMem, FreedBlocksAreReusedFirstFitAndSmallOnesDropped) {
  char *a = static_cast<char *>(get(64));
  char *b = static_cast<char *>(get(64));
  free_block *rest = head();
  stackwalk_release_mem(&state, a, 8, record_error, nullptr);
  EXPECT_EQ(head(), rest) << "an 8-byte block cannot carry a free entry";

  stackwalk_release_mem(&state, a, 64, record_error, nullptr);
  EXPECT_EQ(reinterpret_cast<char *>(head()), a);
  EXPECT_EQ(head()->size, 64u) << "b, still in use, keeps a apart from rest";
  EXPECT_EQ(get(40), a) << "the most recently freed block fits first";
  // 64 - 40 = 24 bytes left over: more than 15, so kept at the head.
  EXPECT_EQ(reinterpret_cast<char *>(head()), a + 40);
  EXPECT_EQ(head()->size, 24u);
  EXPECT_EQ(b, a + 64);
}

// A freed block joins the free blocks right before and after it, so that
// the pieces add up to a block that can serve larger requests.
TEST_F(StackwalkMem, FreedBlocksMergeWithTheirFreeNeighbours) {
  if (stackwalk_page_size() != 4096)
    GTEST_SKIP() << "the figures assume 4096-byte pages";
  char *a = static_cast<char *>(get(64));
  char *b = static_cast<char *>(get(64));
  char *c = static_cast<char *>(get(64));
  ASSERT_EQ(b, a + 64);
  ASSERT_EQ(c, b + 64);
  auto count = [&] {
    int n = 0;
    for (free_block *f = head(); f != nullptr; f = f->next)
      ++n;
    return n;
  };
  // The block after c (the rest of the page) is free already.
  stackwalk_release_mem(&state, c, 64, record_error, nullptr);
  EXPECT_EQ(reinterpret_cast<char *>(head()), c);
  EXPECT_EQ(head()->size, 4096u - 128) << "merged with the block after it";
  EXPECT_EQ(count(), 1);
  stackwalk_release_mem(&state, a, 64, record_error, nullptr);
  EXPECT_EQ(count(), 2) << "b is still in use between a and c";
  stackwalk_release_mem(&state, b, 64, record_error, nullptr);
  EXPECT_EQ(count(), 1) << "b joins a before it and c after it";
  EXPECT_EQ(reinterpret_cast<char *>(head()), a);
  EXPECT_EQ(head()->size, 4096u);
  EXPECT_EQ(get(4096), a) << "the whole page serves a page-sized request";
  EXPECT_EQ(state.free_list, nullptr);
}

// A vector grown from nothing to a megabyte by small steps copies its bytes
// a few times only and leaves few free blocks behind: the blocks it grew
// out of merge with each other (and with the rest of their mappings) and
// serve its next growths.
TEST_F(StackwalkMem, GrowingVectorLeavesFewFreeBlocks) {
  stackwalk_vec v{nullptr, 0, 0};
  int moves = 0;
  void *data = nullptr;
  for (int i = 0; i < (1 << 20) / 24; ++i) {
    ASSERT_NE(extend(&v, 24), nullptr);
    if (v.data != data) {
      ++moves;
      data = v.data;
    }
  }
  EXPECT_LE(moves, 20) << "a page at a time would move it 250 times";
  int blocks = 0;
  for (free_block *f = head(); f != nullptr; f = f->next)
    ++blocks;
  // How many merge depends on where the kernel places the mappings; a page
  // at a time without merging would leave one block per move.
  EXPECT_LE(blocks, 16);
  EXPECT_EQ(errors, "");
}

// The free list grows with the debug information read; requests and
// releases look only at the most recently freed blocks, so that their cost
// does not grow with it.  A block buried under many others is left alone.
TEST_F(StackwalkMem, OnlyRecentlyFreedBlocksAreSearched) {
  char *pieces = static_cast<char *>(get(100 * 32));
  char *big = static_cast<char *>(get(8192));
  stackwalk_release_mem(&state, big, 8192, record_error, nullptr);
  ASSERT_EQ(reinterpret_cast<char *>(head()), big);
  // 100 blocks of 16 bytes with gaps between them, freed after it.
  for (int i = 0; i < 100; ++i)
    stackwalk_release_mem(&state, pieces + 32 * i, 16, record_error, nullptr);
  char *fresh = static_cast<char *>(get(4096));
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh, big) << "the buried block is not reached";
  int found = 0;
  for (free_block *f = head(); f != nullptr; f = f->next)
    if (reinterpret_cast<char *>(f) == big && f->size >= 8192)
      ++found;
  EXPECT_EQ(found, 1) << "the buried block is still free";
  EXPECT_EQ(errors, "");
}

TEST_F(StackwalkMem, ZeroByteRequestTouchesNeitherFreeListNorMappings) {
  void *z = get(0);
  EXPECT_NE(z, nullptr);
  EXPECT_EQ(state.free_list, nullptr) << "no page was mapped for it";

  char *a = static_cast<char *>(get(32));
  free_block *before = head();
  std::size_t size = before->size;
  void *z2 = get(0);
  EXPECT_NE(z2, nullptr);
  EXPECT_EQ(head(), before);
  EXPECT_EQ(head()->size, size);
  // The next real request still gets the block after a, untouched.
  EXPECT_EQ(get(16), a + 32);
  stackwalk_release_mem(&state, z2, 0, record_error, nullptr);
  EXPECT_EQ(head()->size, size - 16);
}

TEST_F(StackwalkMem, VectorGrowthFollowsTheSizeRule) {
  if (stackwalk_page_size() != 4096)
    GTEST_SKIP() << "the figures assume 4096-byte pages";
  stackwalk_vec v{nullptr, 0, 0};
  ASSERT_NE(extend(&v, 24), nullptr);
  EXPECT_EQ(v.used + v.spare, 384u) << "an empty vector takes 16 x n";
  void *block = v.data;
  for (int i = 0; i < 15; ++i)
    ASSERT_NE(extend(&v, 24), nullptr);
  EXPECT_EQ(v.data, block);
  EXPECT_EQ(v.used, 384u);
  EXPECT_EQ(v.spare, 0u);
  ASSERT_NE(extend(&v, 24), nullptr);
  EXPECT_EQ(v.used + v.spare, 816u) << "twice the needed size below a page";

  stackwalk_vec w{nullptr, 0, 0};
  ASSERT_NE(extend(&w, 3000), nullptr);
  w.spare = 0; // as if the block were exactly full
  ASSERT_NE(extend(&w, 2000), nullptr);
  EXPECT_EQ(w.used + w.spare, 8192u) << "whole pages past a page";
  w.spare = 0;
  ASSERT_NE(extend(&w, 24), nullptr);
  EXPECT_EQ(w.used + w.spare, 12288u) << "twice the used bytes, in pages";
  w.spare = 0;
  ASSERT_NE(extend(&w, 20000), nullptr);
  EXPECT_EQ(w.used + w.spare, 28672u) << "the needed size when it is more";
  EXPECT_EQ(errors, "");
}

TEST_F(StackwalkMem, GrowthKeepsTheBytesAlreadyStored) {
  stackwalk_vec v{nullptr, 0, 0};
  for (int i = 0; i < 5000; ++i) {
    auto *p = static_cast<int *>(extend(&v, sizeof(int)));
    ASSERT_NE(p, nullptr);
    *p = i;
  }
  const int *data = static_cast<const int *>(v.data);
  for (int i = 0; i < 5000; ++i)
    ASSERT_EQ(data[i], i);
}

TEST_F(StackwalkMem, TakeHandsOutTheBytesAndTheVectorGoesOnInTheSameBlock) {
  stackwalk_vec v{nullptr, 0, 0};
  std::memcpy(extend(&v, 8), "first..", 8);
  char *taken = static_cast<char *>(
      stackwalk_vec_take(&state, &v, record_error, nullptr));
  EXPECT_EQ(v.used, 0u);
  EXPECT_EQ(v.data, taken + 8);
  char *next = static_cast<char *>(extend(&v, 8));
  EXPECT_EQ(next, taken + 8) << "the spare bytes serve the next use";
  std::memcpy(next, "second.", 8);
  EXPECT_STREQ(taken, "first..");
}

TEST_F(StackwalkMem, TrimReturnsTheSpareTailFromTheNextMultipleOfEight) {
  stackwalk_vec v{nullptr, 0, 0};
  extend(&v, 20); // 320 bytes allocated
  char *data = static_cast<char *>(v.data);
  std::size_t end = v.used + v.spare;
  char *rest = reinterpret_cast<char *>(head()); // the rest of the page
  ASSERT_EQ(rest, data + end);
  std::size_t rest_size = head()->size;
  EXPECT_EQ(stackwalk_vec_trim(&state, &v, record_error, nullptr), 1);
  EXPECT_EQ(v.spare, 0u);
  ASSERT_EQ(reinterpret_cast<char *>(head()), data + 24);
  EXPECT_EQ(head()->size, end - 24 + rest_size)
      << "the tail joins the free rest of the page after it";
}

TEST_F(StackwalkMem, ThreadedModeNeverWaitsOnABusyLock) {
  state.threaded = 1;
  char *a = static_cast<char *>(get(64));
  free_block *rest = head();
  state.alloc_busy = 1; // another thread holds the lock
  stackwalk_release_mem(&state, a, 64, record_error, nullptr);
  EXPECT_EQ(head(), rest) << "a busy lock drops the block";
  char *b = static_cast<char *>(get(16));
  EXPECT_NE(b, reinterpret_cast<char *>(rest))
      << "a busy lock maps fresh memory instead of searching";
  EXPECT_EQ(state.alloc_busy, 1);
  state.alloc_busy = 0;
  EXPECT_EQ(get(16), reinterpret_cast<char *>(rest));
  EXPECT_EQ(state.alloc_busy, 0) << "the lock is released after use";
}

TEST_F(StackwalkMem, FailedMappingIsReportedAndLeavesTheVectorAlone) {
  stackwalk_vec v{nullptr, 0, 0};
  extend(&v, 8);
  stackwalk_vec before = v;
  EXPECT_EQ(extend(&v, SIZE_MAX / 2), nullptr);
  EXPECT_EQ(errors, "mmap");
  EXPECT_EQ(v.data, before.data);
  EXPECT_EQ(v.used, before.used);
  EXPECT_EQ(v.spare, before.spare);
}

} // namespace
