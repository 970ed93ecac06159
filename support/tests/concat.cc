// Tests of text joining.
#include "support/concat.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(Concat, JoinsPiecesInOrder) {
  // A list holding just the terminator still yields a string that the caller has to free.
  char *empty = cat_alloc(nullptr);
  EXPECT_STREQ(empty, "");
  free(empty);
  // Only a null pointer ends the list; the empty string in the middle adds nothing and "bc" is
  // still read.
  char *abc = cat_alloc("a", "", "bc", nullptr);
  EXPECT_STREQ(abc, "abc");
  free(abc);
  EXPECT_EQ(cat_total_length("ab", "", "cde", nullptr), 5u);
  EXPECT_EQ(cat_total_length(nullptr), 0u);
}

TEST(Concat, BufferForms) {
  char buffer[16];
  EXPECT_EQ(cat_into_buffer(buffer, "x/", "y", nullptr), buffer);
  EXPECT_STREQ(buffer, "x/y");
  char shared[16];
  cat_shared_buffer = shared;
  EXPECT_EQ(cat_into_shared_buffer("p", "q", nullptr), shared);
  EXPECT_STREQ(shared, "pq");
}

TEST(Concat, ReplacingMayReuseTheOldText) {
  // The old text p is also the first piece, so it must be read before it is released. The call
  // takes p over: only q is freed here.
  char *p = strdup("path");
  char *q = cat_alloc_replacing(p, p, "/x", nullptr);
  EXPECT_STREQ(q, "path/x");
  free(q);
  // The first null is the absent old text, not the end of the list, so "n" is still joined.
  char *r = cat_alloc_replacing(nullptr, "n", nullptr);
  EXPECT_STREQ(r, "n");
  free(r);
}

} // namespace
