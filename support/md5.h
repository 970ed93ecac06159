// The MD5 message digest (RFC 1321) over memory and streams, with an
// incremental interface.
#ifndef ZOR_SUPPORT_MD5_H
#define ZOR_SUPPORT_MD5_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct md5_state {
  std::uint32_t a, b, c, d;     // chaining words
  std::uint32_t byte_count[2];  // bytes compressed so far: low, high
  std::uint32_t pending_length; // bytes waiting in pending
  unsigned char pending[128];   // input not yet compressed
};

// Starts a new digest.
void md5_reset(md5_state *state);
// Compresses LENGTH bytes (a multiple of 64) in place and counts them.
void md5_transform_blocks(const void *bytes, std::size_t length,
                          md5_state *state);
// Adds bytes, compressing whole blocks as they become available.
void md5_feed(const void *bytes, std::size_t length, md5_state *state);
// Pads, appends the bit length and writes the 16-byte digest to OUT.
void md5_finalize(md5_state *state, void *out);
// Writes the chaining words as a digest without finishing.
void md5_copy_digest(const md5_state *state, void *out);

// Digest of LENGTH bytes at BYTES.
void md5_of_buffer(const void *bytes, std::size_t length, void *out);
// Digest of everything left in STREAM; 0, or 1 on a read error (OUT is then
// not written).
int md5_of_stream(std::FILE *stream, void *out);

#endif
