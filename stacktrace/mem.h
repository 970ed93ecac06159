// The stack-trace library's allocator: anonymous page mappings handed out
// by first fit from a free list kept in the state, and growable byte
// vectors on top of it.  Memory never goes back to the system.
#ifndef ZOR_STACKTRACE_MEM_H
#define ZOR_STACKTRACE_MEM_H

#include "stacktrace/state.h"

#include <cstddef>
#include <cstdint>

// A growable byte vector: `used` bytes in use at `data`, then `spare`
// allocated bytes after them.
struct stackwalk_vec {
  void *data;
  std::uint64_t used;
  std::uint64_t spare;
};

// A block of at least `size` bytes, or null after reporting ("mmap", errno).
// A request of 0 bytes succeeds with an address that must never be written.
void *stackwalk_get_mem(stackwalk_state *state, std::size_t size,
                        stackwalk_error_cb error_cb, void *data);
// Puts the block on the free list; blocks of 15 bytes or less are dropped.
void stackwalk_release_mem(stackwalk_state *state, void *block,
                           std::size_t size, stackwalk_error_cb error_cb,
                           void *data);

// Address of n new bytes at the end of the vector, or null (vector unchanged).
void *stackwalk_vec_extend(stackwalk_state *state, std::size_t n,
                           stackwalk_error_cb error_cb, void *data,
                           stackwalk_vec *vec);
// Hands out the used bytes; the vector restarts empty right after them.
void *stackwalk_vec_take(stackwalk_state *state, stackwalk_vec *vec,
                         stackwalk_error_cb error_cb, void *data);
// Returns the spare tail (from the used size rounded up to 8) to the free
// list; always 1.
int stackwalk_vec_trim(stackwalk_state *state, stackwalk_vec *vec,
                       stackwalk_error_cb error_cb, void *data);

// The library's page size (getpagesize, asked once).
std::size_t stackwalk_page_size();

#endif
