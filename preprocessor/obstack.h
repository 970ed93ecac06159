// Growing object stacks: memory handed out from a chain of large blocks and
// released all at once.  The reader keeps its identifier nodes, the names of
// its identifier pool and its input-buffer records on such stacks.
#ifndef ZOR_PREPROCESSOR_OBSTACK_H
#define ZOR_PREPROCESSOR_OBSTACK_H

#include <cstddef>

struct prep_obstack_block;

struct prep_obstack {
  prep_obstack_block *head; // newest block, or none before the first use
  std::size_t block_size;   // usable bytes of an ordinary block
  std::size_t alignment;    // a power of two; 1 for byte alignment
  std::size_t allocated;    // bytes of every block, headers included
};

// Starts an empty stack; blocks are made on first use.
void prep_obstack_init(prep_obstack *stack, std::size_t block_size,
                       std::size_t alignment);
// SIZE bytes aligned to the stack's alignment (zero-filled when ZERO).
void *prep_obstack_alloc(prep_obstack *stack, std::size_t size, bool zero);
// Releases every block; the stack can be used again afterwards.
void prep_obstack_release(prep_obstack *stack);

#endif
