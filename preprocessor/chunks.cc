// The chunk pool that holds expansion arrays and token spellings.
#include "preprocessor/chunks.h"
#include "preprocessor/instance.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

namespace {

// Hands out raw memory in chunks, each one malloc block with its header behind the usable bytes. A
// request first searches the reader's free list and allocates only when nothing there fits;
// released chains go back to that list. Bytes below cur are taken, while those from cur to limit
// may already hold unfinished data, so extending a chunk carries them over to the new one. Text
// and token allocations advance cur in the front chunk of two separate chains.
prep_chunk *new_chunk(std::size_t minimum) {
  std::size_t size = PREP_MIN_CHUNK;
  if (minimum >= PREP_MIN_CHUNK) {
    if (minimum > SIZE_MAX - 8 - sizeof(prep_chunk)) {
      alloc_failed(minimum);
    }
    // The header is placed at base + size, so size must be a multiple of 8 to keep it aligned:
    // 8001 becomes 8008.
    size = (minimum + 7) & ~std::size_t{7};
  }
  auto *base =
      static_cast<unsigned char *>(malloc_or_exit(size + sizeof(prep_chunk)));
  auto *chunk = reinterpret_cast<prep_chunk *>(base + size);
  chunk->next = nullptr;
  chunk->base = base;
  chunk->cur = base;
  chunk->limit = base + size;
  return chunk;
}

// The size a chunk extended by EXTRA must have: room for EXTRA bytes and
// twice the bytes already taken from the free part being moved over.
std::size_t extended_size(const prep_chunk *chunk, std::size_t extra) {
  std::size_t room = prep_chunk_room(chunk);
  if (room > (SIZE_MAX - extra) / 2) {
    alloc_failed(extra);
  }
  // With 100 bytes of room and 50 extra this gives 250: 100 for the bytes carried over, 150 for
  // growth.
  return extra + 2 * room;
}

} // namespace

prep_chunk *prep_get_chunk(prep_instance *reader, std::size_t minimum) {
  // The upper bound keeps small requests from using up big chunks: for 1000 bytes it is 9500, so a
  // pooled chunk of 8000 is taken and one of 10000 is passed over.
  const std::size_t upper = minimum > (SIZE_MAX - PREP_MIN_CHUNK) / 3 * 2
                                ? SIZE_MAX
                                : minimum * 3 / 2 + PREP_MIN_CHUNK;
  for (prep_chunk **link = &reader->free_chunks; *link; link = &(*link)->next) {
    prep_chunk *chunk = *link;
    std::size_t size = prep_chunk_size(chunk);
    if (minimum <= size && size <= upper) {
      *link = chunk->next;
      chunk->next = nullptr;
      // Chunks are released with cur wherever it stood, so it is rewound here.
      chunk->cur = chunk->base;
      return chunk;
    }
  }
  return new_chunk(minimum);
}

void prep_release_chunks(prep_instance *reader, prep_chunk *chain) {
  if (!chain) {
    return;
  }
  prep_chunk *last = chain;
  while (last->next) {
    last = last->next;
  }
  last->next = reader->free_chunks;
  reader->free_chunks = chain;
}

// Links the new chunk behind the old one, keeping the chain in writing order. The new cur stays at
// base, so the copied bytes still count as free.
prep_chunk *prep_append_extend_chunk(prep_instance *reader, prep_chunk *chunk,
                                     std::size_t extra) {
  std::size_t room = prep_chunk_room(chunk);
  prep_chunk *fresh = prep_get_chunk(reader, extended_size(chunk, extra));
  std::memcpy(fresh->base, chunk->cur, room);
  chunk->next = fresh;
  return fresh;
}

void prep_extend_chunk(prep_instance *reader, prep_chunk **chunk,
                       std::size_t extra) {
  prep_chunk *old = *chunk;
  std::size_t room = prep_chunk_room(old);
  prep_chunk *fresh = prep_get_chunk(reader, extended_size(old, extra));
  std::memcpy(fresh->base, old->cur, room);
  // Here the new chunk goes in front, so the chain runs from newest to oldest.
  fresh->next = old;
  *chunk = fresh;
}

void prep_chunk_append(prep_instance *reader, const void *bytes,
                       std::size_t length, prep_chunk **first,
                       prep_chunk **last) {
  const auto *from = static_cast<const unsigned char *>(bytes);
  if (!*first) {
    *first = *last = prep_get_chunk(reader, length);
  } else if (prep_chunk_room(*last) < length) {
    std::size_t room = prep_chunk_room(*last);
    std::memcpy((*last)->cur, from, room);
    (*last)->cur += room;
    // The old chunk is now full, so the extension below carries nothing over and needs space only
    // for the rest.
    from += room;
    length -= room;
    *last = prep_append_extend_chunk(reader, *last, length);
  }
  if (length) {
    std::memcpy((*last)->cur, from, length);
  }
  (*last)->cur += length;
}

void prep_free_chunks(prep_chunk *chain) {
  while (chain) {
    prep_chunk *next = chain->next;
    // This frees the header too, so next had to be read first.
    std::free(chain->base);
    chain = next;
  }
}

unsigned char *prep_chunk_alloc(prep_instance *reader, prep_chunk **chain,
                                std::size_t size) {
  if (!*chain || prep_chunk_room(*chain) < size) {
    prep_chunk *chunk = prep_get_chunk(reader, size);
    chunk->next = *chain;
    *chain = chunk;
  }
  unsigned char *result = (*chain)->cur;
  (*chain)->cur += size;
  return result;
}

unsigned char *prep_text_alloc(prep_instance *reader, std::size_t size) {
  return prep_chunk_alloc(reader, &reader->text_chunks, size);
}

// Token and pointer arrays live here: sizes are rounded up to a multiple of
// 8, so that with chunk bases from malloc every allocation stays aligned
// for them.
unsigned char *prep_token_alloc(prep_instance *reader, std::size_t size) {
  if (size > SIZE_MAX - 7) {
    alloc_failed(size);
  }
  return prep_chunk_alloc(reader, &reader->token_chunks,
                          (size + 7) & ~std::size_t{7});
}
