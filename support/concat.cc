// Joining NULL-terminated lists of texts.
#include "support/concat.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "support/alloc.h"

// Joins lists of C strings that end with a null pointer, either into a new heap block or into
// memory the caller supplies. The allocating forms walk the list twice, first to add up the
// lengths and then to copy, while the buffer forms copy at once and rely on the caller for the
// size. The shared-buffer form also needs the pointer below to be set beforehand.
char *cat_shared_buffer = nullptr;

namespace {
std::size_t list_length(const char *first, va_list args) {
  std::size_t total = 0;
  for (const char *piece = first; piece != nullptr;
       piece = va_arg(args, const char *)) {
    std::size_t length = std::strlen(piece);
    if (__builtin_add_overflow(total, length, &total))
      alloc_failed(SIZE_MAX);
  }
  return total;
}

// An empty list writes just the terminator.
char *list_copy(char *out, const char *first, va_list args) {
  char *end = out;
  for (const char *piece = first; piece != nullptr;
       piece = va_arg(args, const char *)) {
    std::size_t length = std::strlen(piece);
    std::memcpy(end, piece, length);
    end += length;
  }
  *end = '\0';
  return out;
}

// Sum, allocate, copy: one exact allocation for the whole list.
char *alloc_list(const char *first, va_list args) {
  // list_length uses up args, so the copying pass needs its own va_list, taken before the first
  // walk.
  va_list again;
  va_copy(again, args);
  std::size_t total = list_length(first, args);
  // With a total of SIZE_MAX, total + 1 would wrap to 0.
  if (total == SIZE_MAX)
    alloc_failed(SIZE_MAX);
  char *out = static_cast<char *>(malloc_or_exit(total + 1));
  list_copy(out, first, again);
  va_end(again);
  return out;
}
} // namespace

std::size_t cat_total_length(const char *first, ...) {
  va_list args;
  va_start(args, first);
  std::size_t total = list_length(first, args);
  va_end(args);
  return total;
}

char *cat_alloc(const char *first, ...) {
  va_list args;
  va_start(args, first);
  char *out = alloc_list(first, args);
  va_end(args);
  return out;
}

char *cat_into_shared_buffer(const char *first, ...) {
  va_list args;
  va_start(args, first);
  list_copy(cat_shared_buffer, first, args);
  va_end(args);
  return cat_shared_buffer;
}

char *cat_into_buffer(char *buffer, const char *first, ...) {
  va_list args;
  va_start(args, first);
  list_copy(buffer, first, args);
  va_end(args);
  return buffer;
}

char *cat_alloc_replacing(char *old_text, const char *first, ...) {
  va_list args;
  va_start(args, first);
  char *out = alloc_list(first, args);
  va_end(args);
  // Freed only after the copy: old_text may be one of the pieces.
  std::free(old_text);
  return out;
}
