// The growable-vector rule and the vector type built on it.
#include "support/vec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The out-of-memory cases need a failed allocation to come back as null,
// as it does from the C library, rather than end the process inside
// AddressSanitizer.  Read only by sanitizer builds.
extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

// Each row gives the current capacity and use, the extra room asked for, and the capacity wanted.
// An exact request yields used plus reserve, as 3 + 6 = 9. Otherwise a missing header gives at
// least 4, a capacity below 16 doubles, and a larger one grows by half, rounded down: 81 becomes
// 121. The need wins when it is greater, so 4 used plus 10 gives 14 rather than 8, and growth past
// 32 bits stops at UINT32_MAX.
TEST(VecRule, CalculateAllocation) {
  struct {
    bool has_header;
    std::uint32_t allocated, used, reserve;
    bool exact;
    std::uint32_t want;
  } cases[] = {
      {false, 0, 0, 0, false, 0},
      {false, 0, 0, 0, true, 0},
      {false, 0, 0, 1, false, 4},
      {false, 0, 0, 1, true, 1},
      {false, 0, 0, 10, true, 10},
      {false, 0, 0, 10, false, 10},
      {true, 0, 0, 1, false, 4},
      {true, 1, 1, 1, false, 2},
      {true, 15, 15, 1, false, 30},
      {true, 16, 16, 1, false, 24},
      {true, 81, 81, 1, false, 121},
      {true, 4, 4, 10, false, 14},
      {true, 8, 3, 6, true, 9},
      {true, 8, 3, 6, false, 16},
      // Three halves of a large capacity, past what 32-bit arithmetic
      // could hold before halving.
      {true, 0x80000000u, 0x80000000u, 1, false, 0xC0000000u},
      {true, 0xF0000000u, 0xF0000000u, 1, false, UINT32_MAX},
  };
  for (const auto &c : cases) {
    vec_header header{c.allocated, c.used};
    EXPECT_EQ(calculate_allocation(c.has_header ? &header : nullptr, c.reserve,
                                   c.exact),
              c.want)
        << c.allocated << "/" << c.used << " +" << c.reserve;
  }
}

// Capacity is recorded only when a push changes it, so the list shows each reallocation. Doubling
// ends at 16, then 16 + 8 = 24, and the last step from 181 to 271 holds all 200 elements.
TEST(VecRule, GrowthSequenceOneAtATime) {
  vec<int> v;
  std::vector<std::uint32_t> capacities;
  for (int i = 0; i < 200; i++) {
    std::uint32_t before = v.capacity();
    v.push(i);
    if (v.capacity() != before)
      capacities.push_back(v.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::uint32_t>{4, 8, 16, 24, 36, 54, 81,
                                                    121, 181, 271}));
  ASSERT_EQ(v.size(), 200u);
  for (int i = 0; i < 200; i++)
    EXPECT_EQ(v[i], i);
}

// Starting from an exact capacity of 1, growth doubles from there instead of jumping to the
// minimum of 4 that a vector without a block gets.
TEST(VecRule, GrowthAfterAnExactReserve) {
  vec<long> v;
  v.reserve(1, true);
  EXPECT_EQ(v.capacity(), 1u);
  EXPECT_EQ(v.size(), 0u);
  std::vector<std::uint32_t> capacities{v.capacity()};
  for (long i = 0; i < 20; i++) {
    v.push(i);
    if (v.capacity() != capacities.back())
      capacities.push_back(v.capacity());
  }
  EXPECT_EQ(capacities, (std::vector<std::uint32_t>{1, 2, 4, 8, 16, 24}));
}

TEST(VecRule, ReserveKeepsElementsAndSkipsWhenThereIsRoom) {
  vec<int> v;
  v.reserve(10, true);
  EXPECT_EQ(v.capacity(), 10u);
  for (int i = 0; i < 3; i++)
    v.push(i);
  v.reserve(7, true); // fits: nothing changes
  EXPECT_EQ(v.capacity(), 10u);
  // With 3 of 10 slots used, 7 are free, so asking for 8 must reallocate to exactly 3 + 8 = 11 and
  // carry the elements over.
  v.reserve(8, true);
  EXPECT_EQ(v.capacity(), 11u);
  EXPECT_EQ(v.size(), 3u);
  EXPECT_EQ(v[2], 2);
  v.reserve(0, true); // no room needed: nothing changes
  EXPECT_EQ(v.capacity(), 11u);
}

TEST(VecRule, ComputedCapacityZeroLeavesNoBlock) {
  EXPECT_EQ(vec_reserve_block(nullptr, 0, false, sizeof(int)), nullptr);
}

TEST(VecRule, MoveLeavesTheSourceEmpty) {
  vec<int> a;
  a.push(5);
  vec<int> b = static_cast<vec<int> &&>(a);
  EXPECT_EQ(a.size(), 0u);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.size(), 1u);
  EXPECT_EQ(b.back(), 5);
  // Popping the last element lowers the size but keeps the block, hence the capacity of 4 below.
  b.pop();
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.capacity(), 4u);
}

// Callers must check for room first: 8 - 3 leaves exactly 5 free slots, so this request breaks the
// precondition and ends with status 4.
TEST(VecRuleDeath, AskingForRoomThatFits) {
  vec_header header{8, 3};
  EXPECT_EXIT(calculate_allocation(&header, 5, false),
              testing::ExitedWithCode(4),
              "internal compiler error: in calculate_allocation, at "
              "support/vec.cc:[0-9]+");
}

// The sum 0xFFFFFFF0 + 0x20 is 0x100000010, which would wrap to 0x10 in 32 bits; it must be
// reported as exhaustion with status 1, not as an internal error.
TEST(VecRuleDeath, NeedBeyondThirtyTwoBitsIsExhaustion) {
  vec_header header{0xFFFFFFF0u, 0xFFFFFFF0u};
  EXPECT_EXIT(calculate_allocation(&header, 0x20, true),
              testing::ExitedWithCode(1), "out of memory allocating");
}

TEST(VecOverhead, CountsBySiteWithPeak) {
  static const char file[] = "here.cc";
  static const char function[] = "make";
  int a = 0, b = 0;
  register_overhead(&a, 100, file, 7, function);
  register_overhead(&b, 50, file, 7, function);
  // The site pointer is fetched once and read again after later calls, so the record must stay in
  // place and be updated there.
  const vec_site_stats *site = vec_overhead_site(file, 7, function);
  ASSERT_NE(site, nullptr);
  EXPECT_EQ(site->allocations, 2u);
  EXPECT_EQ(site->bytes, 150u);
  EXPECT_EQ(site->peak_bytes, 150u);
  // Release takes only the address, so the 100 bytes to subtract come from the earlier
  // registration; the peak stays at 150.
  release_overhead(&a);
  EXPECT_EQ(site->bytes, 50u);
  EXPECT_EQ(site->peak_bytes, 150u);
  // The allocation count is cumulative and rises to 3, while live bytes become 50 + 20 = 70.
  register_overhead(&a, 20, file, 7, function); // again after release
  EXPECT_EQ(site->allocations, 3u);
  EXPECT_EQ(site->bytes, 70u);
  EXPECT_EQ(vec_overhead_site(file, 8, function), nullptr);
  release_overhead(&a);
  release_overhead(&b);
}

TEST(VecOverheadDeath, RegisteringTwice) {
  static int v;
  register_overhead(&v, 1, "f.cc", 1, "g");
  EXPECT_EXIT(register_overhead(&v, 1, "f.cc", 1, "g"),
              testing::ExitedWithCode(4), "in register_overhead, at");
  // The failing second registration runs in the death test's child process, so the first one still
  // stands here and needs one release.
  release_overhead(&v);
}

TEST(VecOverheadDeath, ReleasingAnUnknownVector) {
  static int never;
  EXPECT_EXIT(release_overhead(&never), testing::ExitedWithCode(4),
              "in release_overhead, at");
}

} // namespace
