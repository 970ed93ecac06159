// The reader's chunk pool: large blocks from which token spellings and
// expansion arrays are taken without alignment, released chunks being
// reused for later requests of a similar size.
#ifndef ZOR_PREPROCESSOR_CHUNKS_H
#define ZOR_PREPROCESSOR_CHUNKS_H

#include <cstddef>

struct prep_instance;

// The header sits at the end of the chunk's memory; base..limit is usable.
struct prep_chunk {
  prep_chunk *next;
  unsigned char *base;
  unsigned char *cur;   // first free byte
  unsigned char *limit; // the header itself
};

constexpr std::size_t PREP_MIN_CHUNK = 8000;

inline std::size_t prep_chunk_size(const prep_chunk *chunk) {
  return static_cast<std::size_t>(chunk->limit - chunk->base);
}
inline std::size_t prep_chunk_room(const prep_chunk *chunk) {
  return static_cast<std::size_t>(chunk->limit - chunk->cur);
}

prep_chunk *prep_get_chunk(prep_instance *reader, std::size_t minimum);
void prep_release_chunks(prep_instance *reader, prep_chunk *chain);
prep_chunk *prep_append_extend_chunk(prep_instance *reader, prep_chunk *chunk,
                                     std::size_t extra);
void prep_extend_chunk(prep_instance *reader, prep_chunk **chunk,
                       std::size_t extra);
void prep_chunk_append(prep_instance *reader, const void *bytes,
                       std::size_t length, prep_chunk **first,
                       prep_chunk **last);
void prep_free_chunks(prep_chunk *chain);
// SIZE bytes from the chain at *CHAIN, a new chunk put in front when the
// first has too little room.
unsigned char *prep_chunk_alloc(prep_instance *reader, prep_chunk **chain,
                                std::size_t size);
unsigned char *prep_text_alloc(prep_instance *reader, std::size_t size);
// Aligned for tokens and pointers (sizes are rounded up to 8 bytes).
unsigned char *prep_token_alloc(prep_instance *reader, std::size_t size);

#endif
