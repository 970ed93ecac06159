// Allocation that never fails, exit with a clean-up hook and error texts.
#include "support/alloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/resource.h>
#include <unistd.h>

extern char **environ;

const char *alloc_program_name = "";
void (*exit_cleanup_hook)(int status) = nullptr;

namespace {
// The program break recorded by the first alloc_set_program_name.
char *alloc_first_break = nullptr;
// Large enough for "undocumented error #" and any int.
char error_text_buffer[64];

void new_handler_exit() { alloc_failed(0); }

// Allocation failure in C++ code goes through the same out-of-memory path.
struct install_new_handler {
  install_new_handler() { std::set_new_handler(new_handler_exit); }
} install_new_handler_at_start;
} // namespace

void alloc_set_program_name(const char *name) {
  alloc_program_name = name;
  if (alloc_first_break == nullptr)
    alloc_first_break = static_cast<char *>(sbrk(0));
}

void alloc_failed(std::size_t size) {
  char *brk = static_cast<char *>(sbrk(0));
  const char *base = alloc_first_break != nullptr
                         ? alloc_first_break
                         : reinterpret_cast<const char *>(&environ);
  // In a position-independent program the environment pointer may lie
  // above the heap; a negative distance is reported as 0, not as a wrapped
  // huge total.
  std::uintptr_t end = reinterpret_cast<std::uintptr_t>(brk);
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(base);
  unsigned long total =
      end >= start ? static_cast<unsigned long>(end - start) : 0;
  std::fprintf(stderr,
               "\n%s%sout of memory allocating %lu bytes after a total of "
               "%lu bytes\n",
               alloc_program_name, *alloc_program_name ? ": " : "",
               static_cast<unsigned long>(size), total);
  exit_with_hook(1);
}

void exit_with_hook(int status) {
  if (exit_cleanup_hook != nullptr)
    exit_cleanup_hook(status);
  std::exit(status);
}

void *malloc_or_exit(std::size_t size) {
  if (size == 0)
    size = 1;
  void *block = std::malloc(size);
  if (block == nullptr)
    alloc_failed(size);
  return block;
}

void *calloc_or_exit(std::size_t count, std::size_t size) {
  if (count == 0 || size == 0)
    count = size = 1;
  void *block = std::calloc(count, size);
  if (block == nullptr) {
    // The product is only reported; a wrapped product must not understate it.
    std::size_t total;
    if (__builtin_mul_overflow(count, size, &total))
      total = SIZE_MAX;
    alloc_failed(total);
  }
  return block;
}

void *realloc_or_exit(void *block, std::size_t size) {
  if (size == 0)
    size = 1;
  void *result =
      block == nullptr ? std::malloc(size) : std::realloc(block, size);
  if (result == nullptr)
    alloc_failed(size);
  return result;
}

void *memdup_or_exit(const void *source, std::size_t copy_size,
                     std::size_t alloc_size) {
  void *block = calloc_or_exit(1, alloc_size);
  std::memcpy(block, source, copy_size);
  return block;
}

char *strdup_or_exit(const char *text) {
  std::size_t length = std::strlen(text);
  char *copy = static_cast<char *>(malloc_or_exit(length + 1));
  std::memcpy(copy, text, length + 1);
  return copy;
}

const char *error_text(int errnum) {
  const char *text = std::strerror(errnum);
  if (text == nullptr) {
    std::snprintf(error_text_buffer, sizeof error_text_buffer,
                  "undocumented error #%d", errnum);
    return error_text_buffer;
  }
  return text;
}

void raise_stack_limit(unsigned long bytes) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_STACK, &limit) != 0)
    return;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= bytes)
    return;
  if (limit.rlim_max == RLIM_INFINITY) {
    limit.rlim_cur = bytes;
  } else {
    if (limit.rlim_cur >= limit.rlim_max)
      return;
    limit.rlim_cur = bytes < limit.rlim_max ? bytes : limit.rlim_max;
  }
  setrlimit(RLIMIT_STACK, &limit);
}

// Every C++ allocation goes through the allocate-or-exit path, so no
// allocation anywhere throws.
void *operator new(std::size_t size) { return malloc_or_exit(size); }
void *operator new[](std::size_t size) { return malloc_or_exit(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return malloc_or_exit(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return malloc_or_exit(size);
}
void *operator new(std::size_t size, std::align_val_t align) {
  std::size_t alignment = static_cast<std::size_t>(align);
  if (size == 0)
    size = 1;
  // aligned_alloc wants a size that is a multiple of the alignment.
  std::size_t rounded;
  if (__builtin_add_overflow(size, alignment - 1, &rounded))
    alloc_failed(size);
  rounded -= rounded % alignment;
  void *block = std::aligned_alloc(alignment, rounded);
  if (block == nullptr)
    alloc_failed(size);
  return block;
}
void *operator new[](std::size_t size, std::align_val_t align) {
  return operator new(size, align);
}
void operator delete(void *block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void *block, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void *block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept {
  std::free(block);
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
