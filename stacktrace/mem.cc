// The stack-trace library's page allocator and growable byte vectors.
#include "stacktrace/mem.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// A free block: the next free block, then the block's size.  Only blocks of
// 16 bytes or more can carry this header.
struct free_block {
  free_block *next;
  std::size_t size;
};

constexpr std::size_t min_free_block = sizeof(free_block);

// The answer to a zero-byte request: a valid, never-written address that
// belongs to no block, so that the free list and the mappings stay untouched.
unsigned char zero_size_block[8];

std::size_t round_up8(std::size_t n) { return (n + 7) & ~std::size_t(7); }

bool try_lock(stackwalk_state *state) {
  return __atomic_exchange_n(&state->alloc_busy, 1, __ATOMIC_ACQUIRE) == 0;
}

void unlock(stackwalk_state *state) {
  __atomic_store_n(&state->alloc_busy, 0, __ATOMIC_RELEASE);
}

// Pushes a block at the head of the free list; the caller holds the lock
// (or is single-threaded).
void push_free(stackwalk_state *state, void *block, std::size_t size) {
  free_block *b = static_cast<free_block *>(block);
  b->next = static_cast<free_block *>(state->free_list);
  b->size = size;
  state->free_list = b;
}

// How many free blocks, from the head of the list, a request or a release
// examines.  The list grows with the debug information read (small
// leftovers that no request reaches sink below the blocks freed after
// them), and searching all of it on every call would make reading a large
// program quadratic.  The blocks worth reusing or merging with were freed
// recently and sit near the head; a request that finds none there maps
// fresh pages.
constexpr int search_window = 32;

// Puts a block on the free list merged with the free blocks right before
// and right after it among the most recently freed ones, so that the
// blocks a growing vector leaves behind (and the mappings the kernel places
// next to each other) add up to blocks that can serve larger requests.
void free_merged(stackwalk_state *state, void *block, std::size_t size) {
  char *start = static_cast<char *>(block);
  char *end = start + size;
  bool before = false, after = false;
  free_block **link = reinterpret_cast<free_block **>(&state->free_list);
  for (int seen = 0;
       *link != nullptr && !(before && after) && seen < search_window; ++seen) {
    free_block *b = *link;
    char *b_start = reinterpret_cast<char *>(b);
    if (!before && b_start + b->size == start) {
      before = true;
      *link = b->next;
      start = b_start;
      continue;
    }
    if (!after && b_start == end) {
      after = true;
      *link = b->next;
      end += b->size;
      continue;
    }
    link = &b->next;
  }
  push_free(state, start, static_cast<std::size_t>(end - start));
}

} // namespace

std::size_t stackwalk_page_size() {
  static std::size_t page;
  if (page == 0)
    page = static_cast<std::size_t>(getpagesize());
  return page;
}

void *stackwalk_get_mem(stackwalk_state *state, std::size_t size,
                        stackwalk_error_cb error_cb, void *data) {
  if (size == 0)
    return zero_size_block;

  bool locked = !state->threaded || try_lock(state);
  void *found = nullptr;
  if (locked) {
    free_block **link = reinterpret_cast<free_block **>(&state->free_list);
    int seen = 0;
    for (free_block *b = *link; b != nullptr && seen < search_window;
         link = &b->next, b = b->next, ++seen) {
      if (b->size < size)
        continue;
      *link = b->next;
      std::size_t rounded = round_up8(size);
      if (b->size > rounded && b->size - rounded > 15)
        push_free(state, reinterpret_cast<char *>(b) + rounded,
                  b->size - rounded);
      found = b;
      break;
    }
    if (state->threaded)
      unlock(state);
  }
  if (found != nullptr)
    return found;

  std::size_t page = stackwalk_page_size();
  // A request too large to round up to pages cannot be mapped.
  if (size > SIZE_MAX - page) {
    error_cb(data, "mmap", ENOMEM);
    return nullptr;
  }
  std::size_t length = (size + page - 1) / page * page;
  void *map = mmap(nullptr, length, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    error_cb(data, "mmap", errno);
    return nullptr;
  }
  std::size_t rounded = round_up8(size);
  if (rounded < length)
    stackwalk_release_mem(state, static_cast<char *>(map) + rounded,
                          length - rounded, error_cb, data);
  return map;
}

void stackwalk_release_mem(stackwalk_state *state, void *block,
                           std::size_t size, stackwalk_error_cb, void *) {
  // The free-block header needs 16 bytes and 8-byte alignment.
  if (size < min_free_block ||
      reinterpret_cast<std::uintptr_t>(block) % alignof(free_block) != 0)
    return;
  if (state->threaded) {
    if (!try_lock(state))
      return;
    free_merged(state, block, size);
    unlock(state);
    return;
  }
  free_merged(state, block, size);
}

void *stackwalk_vec_extend(stackwalk_state *state, std::size_t n,
                           stackwalk_error_cb error_cb, void *data,
                           stackwalk_vec *vec) {
  if (n > vec->spare) {
    std::size_t page = stackwalk_page_size();
    std::size_t alloc;
    if (vec->used == 0) {
      if (n > SIZE_MAX / 16) {
        error_cb(data, "mmap", ENOMEM);
        return nullptr;
      }
      alloc = 16 * n;
    } else {
      if (n > SIZE_MAX - vec->used - page || vec->used > SIZE_MAX / 4) {
        error_cb(data, "mmap", ENOMEM);
        return nullptr;
      }
      std::size_t s = vec->used + n;
      // Past a page the vector at least doubles: growing by a page at a
      // time would copy a large vector over and over, in quadratic time.
      if (s < page)
        alloc = 2 * s < page ? 2 * s : page;
      else
        alloc = (std::max(s, 2 * vec->used) + page - 1) / page * page;
    }
    void *block = stackwalk_get_mem(state, alloc, error_cb, data);
    if (block == nullptr)
      return nullptr;
    if (vec->used != 0)
      std::memcpy(block, vec->data, vec->used);
    if (vec->data != nullptr)
      stackwalk_release_mem(state, vec->data, vec->used + vec->spare, error_cb,
                            data);
    vec->data = block;
    vec->spare = alloc - vec->used;
  }
  void *result = static_cast<char *>(vec->data) + vec->used;
  vec->used += n;
  vec->spare -= n;
  return result;
}

void *stackwalk_vec_take(stackwalk_state *, stackwalk_vec *vec,
                         stackwalk_error_cb, void *) {
  void *result = vec->data;
  vec->data = static_cast<char *>(vec->data) + vec->used;
  vec->used = 0;
  return result;
}

int stackwalk_vec_trim(stackwalk_state *state, stackwalk_vec *vec,
                       stackwalk_error_cb error_cb, void *data) {
  std::size_t kept = round_up8(vec->used);
  std::size_t end = vec->used + vec->spare;
  if (vec->data != nullptr && kept < end)
    stackwalk_release_mem(state, static_cast<char *>(vec->data) + kept,
                          end - kept, error_cb, data);
  vec->spare = 0;
  return 1;
}
