// Joining NULL-terminated lists of texts.
#ifndef ZOR_SUPPORT_CONCAT_H
#define ZOR_SUPPORT_CONCAT_H

#include <cstddef>

// Buffer written by cat_into_shared_buffer; the caller points it at a buffer
// of at least cat_total_length(...) + 1 bytes first.
extern char *cat_shared_buffer;

std::size_t cat_total_length(const char *first, ...);
char *cat_alloc(const char *first, ...);
char *cat_into_shared_buffer(const char *first, ...);
char *cat_into_buffer(char *buffer, const char *first, ...);
char *cat_alloc_replacing(char *old_text, const char *first, ...);

#endif
