// Tests of the chunk pool.
#include "preprocessor/chunks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "preprocessor/tests/prep-fixture.h"

namespace {

using prep_test::reader_fixture;

// Exercises the reader's chunk pool: how big a new chunk is, when a released one is handed out
// again, and how append, extend and the text and token allocators link chunks. A chunk is filled
// from base towards limit, with cur marking the next free byte, and chunks form lists through
// next. A caller gets a chunk, then either releases it to the reader's free list for later
// requests or frees it outright. Each test creates its own reader, so free lists are not shared
// between tests.
TEST(PrepChunks, SizesFollowTheMinimumRule) {
  reader_fixture f;
  prep_instance *reader = f.create(0);
  prep_chunk *small = prep_get_chunk(reader, 10);
  EXPECT_EQ(prep_chunk_size(small), 8000u);
  EXPECT_EQ(small->cur, small->base);
  prep_chunk *big = prep_get_chunk(reader, 9001);
  EXPECT_EQ(prep_chunk_size(big), 9008u); // rounded up to a multiple of 8
  // The header sits at the end of the chunk's memory.
  EXPECT_EQ(reinterpret_cast<unsigned char *>(big), big->limit);
  prep_free_chunks(small);
  prep_free_chunks(big);
}

TEST(PrepChunks, ReleasedChunkIsReusedWithinTheWindow) {
  reader_fixture f;
  prep_instance *reader = f.create(0);
  prep_chunk *a = prep_get_chunk(reader, 20000);
  // Moves cur off base so that the check after reuse shows it was reset.
  a->cur += 100;
  prep_release_chunks(reader, a);
  // 20000 is within [min, min * 3 / 2 + 8000] for min 8000.
  prep_chunk *b = prep_get_chunk(reader, 8000);
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->cur, b->base);
  EXPECT_EQ(b->next, nullptr);
  prep_release_chunks(reader, b);
  // Too big a chunk for a small request stays on the free list.
  prep_chunk *c = prep_get_chunk(reader, 100);
  // The window comes from the request itself, not from the 8000 byte minimum: for 100 it ends at
  // 150 + 8000 = 8150, below 20000.
  EXPECT_NE(c, a);
  EXPECT_EQ(reader->free_chunks, a);
  // Too small a chunk for a large request is not taken either.
  prep_chunk *d = prep_get_chunk(reader, 20001);
  EXPECT_NE(d, a);
  // Chunk a is left out here because the reader's free list still holds it.
  prep_free_chunks(c);
  prep_free_chunks(d);
}

TEST(PrepChunks, ReleaseChainsTheWholeListInFront) {
  reader_fixture f;
  prep_instance *reader = f.create(0);
  prep_chunk *old = prep_get_chunk(reader, 8000);
  prep_release_chunks(reader, old);
  // Both requests exceed the 8000 bytes of old, so it stays on the free list while x and y are
  // created.
  prep_chunk *x = prep_get_chunk(reader, 30000);
  prep_chunk *y = prep_get_chunk(reader, 30000);
  x->next = y;
  prep_release_chunks(reader, x);
  EXPECT_EQ(reader->free_chunks, x);
  // The release must find the tail of the released list and link the earlier free list there,
  // giving x, y, old; otherwise old would be lost.
  EXPECT_EQ(y->next, old);
}

TEST(PrepChunks, AppendSpillsIntoAnExtendedChunk) {
  reader_fixture f;
  prep_instance *reader = f.create(0);
  prep_chunk *first = nullptr;
  prep_chunk *last = nullptr;
  std::string data(5000, 'a');
  std::string more(5000, 'b');
  // Starting from null pointers, the append has to obtain the first chunk itself and set both ends
  // of the list.
  prep_chunk_append(reader, data.data(), data.size(), &first, &last);
  EXPECT_EQ(first, last);
  prep_chunk_append(reader, more.data(), more.size(), &first, &last);
  ASSERT_NE(first, last);
  EXPECT_EQ(first->next, last);
  std::string joined;
  for (prep_chunk *c = first; c; c = c->next)
    joined.append(reinterpret_cast<char *>(c->base), c->cur - c->base);
  EXPECT_EQ(joined, data + more);
  prep_release_chunks(reader, first);
}

TEST(PrepChunks, ExtendMovesTheFreePartIntoANewChunkInFront) {
  reader_fixture f;
  prep_instance *reader = f.create(0);
  prep_chunk *chunk = prep_get_chunk(reader, 8000);
  // Leaves four bytes between cur and limit: written, but not yet claimed by advancing cur.
  // Extending must carry them over.
  chunk->cur = chunk->limit - 4;
  std::memcpy(chunk->cur, "wxyz", 4);
  prep_chunk *old = chunk;
  prep_extend_chunk(reader, &chunk, 100);
  EXPECT_NE(chunk, old);
  EXPECT_EQ(chunk->next, old);
  EXPECT_GE(prep_chunk_size(chunk), 108u);
  EXPECT_EQ(std::memcmp(chunk->base, "wxyz", 4), 0);
  prep_free_chunks(chunk);
}

TEST(PrepChunks, TextAllocationsComeFromTheHeadChunk) {
  reader_fixture f;
  prep_instance *reader = f.create(0);
  unsigned char *a = prep_text_alloc(reader, 3);
  unsigned char *b = prep_text_alloc(reader, 5);
  EXPECT_EQ(b, a + 3); // no alignment
  prep_chunk *head = reader->text_chunks;
  unsigned char *big = prep_text_alloc(reader, 20000);
  EXPECT_NE(reader->text_chunks, head);
  EXPECT_EQ(reader->text_chunks->next, head);
  EXPECT_EQ(big, reader->text_chunks->base);
  unsigned char *t = prep_token_alloc(reader, 16);
  EXPECT_EQ(t + 16, reader->token_chunks->cur);
  // Token space stays aligned whatever sizes were taken before.
  prep_token_alloc(reader, 3);
  unsigned char *u = prep_token_alloc(reader, sizeof(prep_lexeme));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(u) % alignof(prep_lexeme), 0u);
  // 16 + 3 = 19 bytes are taken after t, and the next offset rounds up to 24.
  EXPECT_EQ(u, t + 24);
}

} // namespace
