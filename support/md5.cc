// The MD5 message digest over memory and streams.
#include "support/md5.h"

#include <bit>
#include <cstring>

namespace {

// floor(|sin(i + 1)| * 2^32) for the 64 steps.
constexpr std::uint32_t sine_table[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
    0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
    0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
    0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
    0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
    0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
    0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
    0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
    0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr std::size_t block_size = 64;
// Streams are read 64 KiB at a time: a request this large bypasses the
// stream's own buffer, so each round is one read call straight into the
// block, with no copy.  It stays a multiple of 64 and in automatic storage.
constexpr std::size_t stream_block = 64 * 1024;

std::uint32_t load_le32(const unsigned char *p) {
  if constexpr (std::endian::native == std::endian::little) {
    // One plain load: the compiler turns this copy into a move.
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  } else {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
           std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
  }
}

void store_le32(unsigned char *p, std::uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

void add_to_count(md5_state *state, std::size_t length) {
  std::uint64_t count =
      (std::uint64_t(state->byte_count[1]) << 32 | state->byte_count[0]) +
      length;
  state->byte_count[0] = static_cast<std::uint32_t>(count);
  state->byte_count[1] = static_cast<std::uint32_t>(count >> 32);
}

// The four round functions, each split into the part that does not
// involve b, the word the previous step has just computed, and the part
// that does.  The first part is ready early, so that in each step only one
// or two operations wait for b before the add, the rotation and the add
// that end the step:
//   F = d ^ (b & (c ^ d))
//   G = (b & d) | (c & ~d), the sum of its two disjoint parts
//   H = b ^ (c ^ d)
//   I = c ^ (b | ~d)
enum class round_fn { f, g, h, i };

// Takes V as computed here: the compiler may not regroup the sums and
// operations around it, which would put the early parts back behind b.
inline void settle(std::uint32_t &v) {
#if defined(__GNUC__)
  asm("" : "+r"(v));
#else
  (void)v;
#endif
}

// One step: a = b + ((a + f(b, c, d) + word + sine) <<< shift), with the
// round function, word index and shift fixed at compile time.  The words
// are read from the block where they are used.
template <round_fn F, int K, int I, int S>
inline void step(std::uint32_t &a, std::uint32_t b, std::uint32_t c,
                 std::uint32_t d, const unsigned char *block) {
  std::uint32_t early = a + load_le32(block + 4 * K) + sine_table[I];
  std::uint32_t late;
  if constexpr (F == round_fn::f) {
    std::uint32_t cd = c ^ d;
    settle(cd);
    late = d ^ (b & cd);
  } else if constexpr (F == round_fn::g) {
    early += c & ~d;
    late = b & d;
  } else if constexpr (F == round_fn::h) {
    std::uint32_t cd = c ^ d;
    settle(cd);
    late = b ^ cd;
  } else {
    std::uint32_t not_d = ~d;
    settle(not_d);
    late = c ^ (b | not_d);
  }
  settle(early);
  a = std::rotl(early + late, S) + b;
}

// The RFC 1321 compression over whole 64-byte blocks, without counting.
// The 64 steps are written out: each has its own constants, and no test or
// table lookup is left in the inner loop.
void compress(const unsigned char *p, std::size_t length, md5_state *state) {
  std::uint32_t a = state->a, b = state->b, c = state->c, d = state->d;
  for (const unsigned char *end = p + length; p < end; p += block_size) {
    const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;

    step<round_fn::f, 0, 0, 7>(a, b, c, d, p);
    step<round_fn::f, 1, 1, 12>(d, a, b, c, p);
    step<round_fn::f, 2, 2, 17>(c, d, a, b, p);
    step<round_fn::f, 3, 3, 22>(b, c, d, a, p);
    step<round_fn::f, 4, 4, 7>(a, b, c, d, p);
    step<round_fn::f, 5, 5, 12>(d, a, b, c, p);
    step<round_fn::f, 6, 6, 17>(c, d, a, b, p);
    step<round_fn::f, 7, 7, 22>(b, c, d, a, p);
    step<round_fn::f, 8, 8, 7>(a, b, c, d, p);
    step<round_fn::f, 9, 9, 12>(d, a, b, c, p);
    step<round_fn::f, 10, 10, 17>(c, d, a, b, p);
    step<round_fn::f, 11, 11, 22>(b, c, d, a, p);
    step<round_fn::f, 12, 12, 7>(a, b, c, d, p);
    step<round_fn::f, 13, 13, 12>(d, a, b, c, p);
    step<round_fn::f, 14, 14, 17>(c, d, a, b, p);
    step<round_fn::f, 15, 15, 22>(b, c, d, a, p);

    step<round_fn::g, 1, 16, 5>(a, b, c, d, p);
    step<round_fn::g, 6, 17, 9>(d, a, b, c, p);
    step<round_fn::g, 11, 18, 14>(c, d, a, b, p);
    step<round_fn::g, 0, 19, 20>(b, c, d, a, p);
    step<round_fn::g, 5, 20, 5>(a, b, c, d, p);
    step<round_fn::g, 10, 21, 9>(d, a, b, c, p);
    step<round_fn::g, 15, 22, 14>(c, d, a, b, p);
    step<round_fn::g, 4, 23, 20>(b, c, d, a, p);
    step<round_fn::g, 9, 24, 5>(a, b, c, d, p);
    step<round_fn::g, 14, 25, 9>(d, a, b, c, p);
    step<round_fn::g, 3, 26, 14>(c, d, a, b, p);
    step<round_fn::g, 8, 27, 20>(b, c, d, a, p);
    step<round_fn::g, 13, 28, 5>(a, b, c, d, p);
    step<round_fn::g, 2, 29, 9>(d, a, b, c, p);
    step<round_fn::g, 7, 30, 14>(c, d, a, b, p);
    step<round_fn::g, 12, 31, 20>(b, c, d, a, p);

    step<round_fn::h, 5, 32, 4>(a, b, c, d, p);
    step<round_fn::h, 8, 33, 11>(d, a, b, c, p);
    step<round_fn::h, 11, 34, 16>(c, d, a, b, p);
    step<round_fn::h, 14, 35, 23>(b, c, d, a, p);
    step<round_fn::h, 1, 36, 4>(a, b, c, d, p);
    step<round_fn::h, 4, 37, 11>(d, a, b, c, p);
    step<round_fn::h, 7, 38, 16>(c, d, a, b, p);
    step<round_fn::h, 10, 39, 23>(b, c, d, a, p);
    step<round_fn::h, 13, 40, 4>(a, b, c, d, p);
    step<round_fn::h, 0, 41, 11>(d, a, b, c, p);
    step<round_fn::h, 3, 42, 16>(c, d, a, b, p);
    step<round_fn::h, 6, 43, 23>(b, c, d, a, p);
    step<round_fn::h, 9, 44, 4>(a, b, c, d, p);
    step<round_fn::h, 12, 45, 11>(d, a, b, c, p);
    step<round_fn::h, 15, 46, 16>(c, d, a, b, p);
    step<round_fn::h, 2, 47, 23>(b, c, d, a, p);

    step<round_fn::i, 0, 48, 6>(a, b, c, d, p);
    step<round_fn::i, 7, 49, 10>(d, a, b, c, p);
    step<round_fn::i, 14, 50, 15>(c, d, a, b, p);
    step<round_fn::i, 5, 51, 21>(b, c, d, a, p);
    step<round_fn::i, 12, 52, 6>(a, b, c, d, p);
    step<round_fn::i, 3, 53, 10>(d, a, b, c, p);
    step<round_fn::i, 10, 54, 15>(c, d, a, b, p);
    step<round_fn::i, 1, 55, 21>(b, c, d, a, p);
    step<round_fn::i, 8, 56, 6>(a, b, c, d, p);
    step<round_fn::i, 15, 57, 10>(d, a, b, c, p);
    step<round_fn::i, 6, 58, 15>(c, d, a, b, p);
    step<round_fn::i, 13, 59, 21>(b, c, d, a, p);
    step<round_fn::i, 4, 60, 6>(a, b, c, d, p);
    step<round_fn::i, 11, 61, 10>(d, a, b, c, p);
    step<round_fn::i, 2, 62, 15>(c, d, a, b, p);
    step<round_fn::i, 9, 63, 21>(b, c, d, a, p);

    a += a0;
    b += b0;
    c += c0;
    d += d0;
  }
  state->a = a;
  state->b = b;
  state->c = c;
  state->d = d;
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
