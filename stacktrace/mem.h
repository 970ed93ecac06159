// The stack-trace library's allocator: anonymous page mappings handed out
// by first fit from a free list kept in the state, and growable byte
// vectors on top of it.  Memory never goes back to the system.
#ifndef ZOR_STACKTRACE_MEM_H
#define ZOR_STACKTRACE_MEM_H

#include "stacktrace/common.h"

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

// The last element of a vector of T, or null when it is empty.
template <typename T> T *stackwalk_vec_last(stackwalk_vec *vec) {
  if (vec->used < sizeof(T))
    return nullptr;
  return reinterpret_cast<T *>(static_cast<char *>(vec->data) + vec->used) - 1;
}

// Appends [low, high) of `owner` to a vector of ranges (a unit's or a
// function's: low, high and the owner): when the last range has the same
// owner and ends at low or one byte before it, that range grows instead.
// An empty range covers no address and is left out: kept, it would sit
// among the sorted ranges with an end below its neighbours' and lead the
// bisection search past the range that holds a pc.
template <typename Range, typename Owner>
int stackwalk_vec_add_range(stackwalk_state *state, stackwalk_vec *vec,
                            Owner *Range::*owner_field, Owner *owner,
                            std::uint64_t low, std::uint64_t high,
                            stackwalk_error_cb error_cb, void *data) {
  if (low >= high)
    return 1;
  Range *last = stackwalk_vec_last<Range>(vec);
  if (last != nullptr && last->*owner_field == owner &&
      (low == last->high || low == last->high + 1)) {
    if (high > last->high)
      last->high = high;
    return 1;
  }
  auto *slot = static_cast<Range *>(
      stackwalk_vec_extend(state, sizeof(Range), error_cb, data, vec));
  if (slot == nullptr)
    return 0;
  slot->low = low;
  slot->high = high;
  slot->*owner_field = owner;
  return 1;
}

// Appends an item to the end of one of the state's lists (modules, symbol
// tables); in threaded mode the last link is set with compare-and-swap.
template <typename T>
void stackwalk_list_append(stackwalk_state *state, T **head, T *item) {
  T **link = head;
  if (!state->threaded) {
    while (*link != nullptr)
      link = &(*link)->next;
    *link = item;
    return;
  }
  for (;;) {
    T *expected;
    while ((expected = __atomic_load_n(link, __ATOMIC_ACQUIRE)) != nullptr)
      link = &expected->next;
    if (__atomic_compare_exchange_n(link, &expected, item, false,
                                    __ATOMIC_RELEASE, __ATOMIC_RELAXED))
      return;
  }
}

// The library's page size (getpagesize, asked once).
std::size_t stackwalk_page_size();

#endif
