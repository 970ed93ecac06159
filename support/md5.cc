#include "support/md5.h"

#include <cstring>

namespace {

// floor(|sin(i + 1)| * 2^32) for the 64 steps.
constexpr std::uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee,
    0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa,
    0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
    0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05,
    0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039,
    0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts, four per round.
constexpr int rotations[4][4] = {
    {7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr std::size_t block_size = 64;
constexpr std::size_t stream_block = 4096;

std::uint32_t load_le32(const unsigned char *p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
         std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void store_le32(unsigned char *p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t rotate_left(std::uint32_t v, int n) {
  return (v << n) | (v >> (32 - n));
}

void add_to_count(md5_state *state, std::size_t length) {
  std::uint64_t count =
      (std::uint64_t(state->byte_count[1]) << 32 | state->byte_count[0]) +
      length;
  state->byte_count[0] = static_cast<std::uint32_t>(count);
  state->byte_count[1] = static_cast<std::uint32_t>(count >> 32);
}

// The RFC 1321 compression over whole 64-byte blocks, without counting.
void compress(const unsigned char *p, std::size_t length, md5_state *state) {
  for (const unsigned char *end = p + length; p < end; p += block_size) {
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
      x[i] = load_le32(p + 4 * i);
    std::uint32_t a = state->a, b = state->b, c = state->c, d = state->d;
    for (int i = 0; i < 64; ++i) {
      int round = i / 16;
      std::uint32_t f;
      int k;
      switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
      }
      std::uint32_t t = d;
      d = c;
      c = b;
      b = b + rotate_left(a + f + x[k] + sine_table[i], rotations[round][i % 4]);
      a = t;
    }
    state->a += a;
    state->b += b;
    state->c += c;
    state->d += d;
  }
}

} // namespace

void md5_reset(md5_state *state) {
  state->a = 0x67452301;
  state->b = 0xefcdab89;
  state->c = 0x98badcfe;
  state->d = 0x10325476;
  state->byte_count[0] = state->byte_count[1] = 0;
  state->pending_length = 0;
}

void md5_transform_blocks(const void *bytes, std::size_t length,
                          md5_state *state) {
  add_to_count(state, length);
  compress(static_cast<const unsigned char *>(bytes), length, state);
}

void md5_feed(const void *bytes, std::size_t length, md5_state *state) {
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  if (state->pending_length != 0) {
    std::size_t held = state->pending_length;
    std::size_t take = sizeof state->pending - held;
    if (take > length)
      take = length;
    std::memcpy(state->pending + held, p, take);
    held += take;
    p += take;
    length -= take;
    if (held > block_size) {
      std::size_t whole = held & ~(block_size - 1);
      md5_transform_blocks(state->pending, whole, state);
      held -= whole;
      std::memmove(state->pending, state->pending + whole, held);
    }
    state->pending_length = static_cast<std::uint32_t>(held);
  }
  // Whole blocks straight from the caller's memory; exactly one block is
  // kept pending so that the finish may still join it.
  if (length > block_size) {
    std::size_t whole = length & ~(block_size - 1);
    md5_transform_blocks(p, whole, state);
    p += whole;
    length -= whole;
  }
  if (length > 0) {
    std::memcpy(state->pending, p, length);
    state->pending_length = static_cast<std::uint32_t>(length);
  }
}

void md5_copy_digest(const md5_state *state, void *out) {
  unsigned char *o = static_cast<unsigned char *>(out);
  store_le32(o, state->a);
  store_le32(o + 4, state->b);
  store_le32(o + 8, state->c);
  store_le32(o + 12, state->d);
}

void md5_finalize(md5_state *state, void *out) {
  std::size_t n = state->pending_length;
  add_to_count(state, n);
  std::size_t pad = n < 56 ? 56 - n : 120 - n;
  state->pending[n] = 0x80;
  std::memset(state->pending + n + 1, 0, pad - 1);
  std::uint32_t low = state->byte_count[0], high = state->byte_count[1];
  store_le32(state->pending + n + pad, low << 3);
  store_le32(state->pending + n + pad + 4, (high << 3) | (low >> 29));
  compress(state->pending, n + pad + 8, state);
  state->pending_length = 0;
  md5_copy_digest(state, out);
}

void md5_of_buffer(const void *bytes, std::size_t length, void *out) {
  md5_state state;
  md5_reset(&state);
  md5_feed(bytes, length, &state);
  md5_finalize(&state, out);
}

int md5_of_stream(std::FILE *stream, void *out) {
  md5_state state;
  md5_reset(&state);
  unsigned char block[stream_block];
  for (;;) {
    std::size_t gathered = 0;
    std::size_t n;
    do {
      n = std::fread(block + gathered, 1, stream_block - gathered, stream);
      gathered += n;
    } while (gathered < stream_block && n != 0);
    if (gathered == stream_block) {
      md5_transform_blocks(block, stream_block, &state);
      continue;
    }
    if (std::ferror(stream))
      return 1;
    if (gathered > 0)
      md5_feed(block, gathered, &state);
    md5_finalize(&state, out);
    return 0;
  }
}
