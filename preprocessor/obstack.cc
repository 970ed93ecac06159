// The growing object stack used for the reader's records and names.
#include "preprocessor/obstack.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

// Hands out memory by moving an offset forward through the newest block of a chain, and adds a
// block when a request does not fit. Single pieces cannot be given back: prep_obstack_release
// frees the whole chain, and every pointer handed out before then becomes invalid.
// prep_obstack_init must come first, since allocation relies on the stack's fields.
struct prep_obstack_block {
  prep_obstack_block *next;
  std::size_t used;
  std::size_t size;
  // The data follows, aligned to 16 bytes.
};

namespace {

constexpr std::size_t kHeader =
    (sizeof(prep_obstack_block) + 15) & ~std::size_t{15};

unsigned char *block_data(prep_obstack_block *block) {
  return reinterpret_cast<unsigned char *>(block) + kHeader;
}

} // namespace

void prep_obstack_init(prep_obstack *stack, std::size_t block_size,
                       std::size_t alignment) {
  stack->head = nullptr;
  stack->block_size = block_size;
  stack->alignment = alignment ? alignment : 1;
  stack->allocated = 0;
}

void *prep_obstack_alloc(prep_obstack *stack, std::size_t size, bool zero) {
  const std::size_t mask = stack->alignment - 1;
  prep_obstack_block *block = stack->head;
  std::size_t start = 0;
  if (block) {
    start = (block->used + mask) & ~mask;
  }
  // Rounding up can carry start past the end of the block, so that is tested before the
  // subtraction, which would otherwise wrap. With size 100, used 99 and alignment 8, start is 104.
  if (!block || start > block->size || block->size - start < size) {
    std::size_t want = stack->block_size;
    if (size > want) {
      want = size;
    }
    if (want > SIZE_MAX - kHeader) {
      alloc_failed(want);
    }
    block = static_cast<prep_obstack_block *>(malloc_or_exit(kHeader + want));
    block->next = stack->head;
    block->used = 0;
    block->size = want;
    stack->head = block;
    stack->allocated += kHeader + want;
    start = 0;
  }
  unsigned char *result = block_data(block) + start;
  block->used = start + size;
  if (zero) {
    std::memset(result, 0, size);
  }
  return result;
}

void prep_obstack_release(prep_obstack *stack) {
  prep_obstack_block *block = stack->head;
  while (block) {
    prep_obstack_block *next = block->next;
    std::free(block);
    block = next;
  }
  stack->head = nullptr;
  stack->allocated = 0;
}
