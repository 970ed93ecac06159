// Tests of MD5, against known answers and md5sum.
#include "support/md5.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/process.h"

namespace {

using zor_test::digest_hex;

std::string of_buffer(const std::string &s) {
  unsigned char d[16];
  md5_of_buffer(s.data(), s.size(), d);
  return digest_hex(d);
}

std::string of_stream(const std::string &s) {
  FILE *f = tmpfile();
  EXPECT_NE(f, nullptr);
  fwrite(s.data(), 1, s.size(), f);
  rewind(f);
  unsigned char d[16];
  EXPECT_EQ(md5_of_stream(f, d), 0);
  fclose(f);
  return digest_hex(d);
}

// Pseudo-random bytes so that block boundaries carry distinct data.
std::string bytes(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 12345;
  for (char &c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

TEST(Md5, RfcSuiteByBufferAndStream) {
  struct {
    const char *input, *digest;
  } const suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto &k : suite) {
    EXPECT_EQ(of_buffer(k.input), k.digest) << k.input;
    EXPECT_EQ(of_stream(k.input), k.digest) << k.input;
  }
}

// Any split of the input into feeds gives the digest of the whole.
TEST(Md5, FeedSplitsDoNotMatter) {
  const std::size_t sizes[] = {0,  1,  55,  56,  57,  63,
                               64, 65, 127, 128, 129, 300};
  for (std::size_t total : sizes) {
    std::string s = bytes(total);
    std::string whole = of_buffer(s);
    for (std::size_t chunk : {1, 3, 63, 64, 65, 100}) {
      md5_state st;
      md5_reset(&st);
      for (std::size_t i = 0; i < total; i += chunk)
        md5_feed(s.data() + i, std::min(chunk, total - i), &st);
      unsigned char d[16];
      md5_finalize(&st, d);
      EXPECT_EQ(digest_hex(d), whole) << "size " << total << " chunk " << chunk;
    }
  }
}

// Blocks compressed straight from the caller's memory may start at any
// byte: every offset gives the digest of the same bytes.
TEST(Md5, InputAtAnyAlignment) {
  std::string s = bytes(1000);
  std::string want = of_buffer(s);
  std::vector<unsigned char> storage(s.size() + 8);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    std::copy(s.begin(), s.end(), storage.begin() + offset);
    unsigned char d[16];
    md5_of_buffer(storage.data() + offset, s.size(), d);
    EXPECT_EQ(digest_hex(d), want) << "offset " << offset;
  }
}

TEST(Md5, ExactlyOneBlockIsHeldPending) {
  std::string s = bytes(64);
  md5_state st;
  md5_reset(&st);
  md5_feed(s.data(), s.size(), &st);
  EXPECT_EQ(st.pending_length, 64u);
  EXPECT_EQ(st.byte_count[0], 0u);
  md5_feed(s.data(), 1, &st);
  EXPECT_EQ(st.pending_length, 1u);
  EXPECT_EQ(st.byte_count[0], 64u);
  unsigned char d[16];
  md5_finalize(&st, d);
  EXPECT_EQ(digest_hex(d), of_buffer(s + s[0]));
}

// The chaining words come out little-endian, a first.
TEST(Md5, CopyDigestOfAFreshState) {
  md5_state st;
  md5_reset(&st);
  unsigned char d[16];
  md5_copy_digest(&st, d);
  EXPECT_EQ(digest_hex(d), "0123456789abcdeffedcba9876543210");
}

TEST(Md5, ByteCountCarriesIntoHighWord) {
  md5_state st;
  md5_reset(&st);
  st.byte_count[0] = 0xffffffc0u;
  std::string s = bytes(128);
  md5_transform_blocks(s.data(), s.size(), &st);
  EXPECT_EQ(st.byte_count[0], 0x40u);
  EXPECT_EQ(st.byte_count[1], 1u);
}

// The stream reader gathers whole blocks from short reads: a pipe fed in
// small pieces gives the digest of the same bytes in memory, also when the
// length is an exact multiple of the block.
TEST(Md5, StreamFromShortReads) {
  for (std::size_t n :
       {4095, 4096, 4097, 8192, 10000, 65535, 65536, 65537, 131072}) {
    std::string s = bytes(n);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      for (std::size_t i = 0; i < s.size(); i += 100)
        ASSERT_GT(write(fds[1], s.data() + i,
                        std::min<std::size_t>(100, s.size() - i)),
                  0);
      close(fds[1]);
    });
    FILE *f = fdopen(fds[0], "r");
    setvbuf(f, nullptr, _IONBF, 0);
    unsigned char d[16];
    EXPECT_EQ(md5_of_stream(f, d), 0);
    writer.join();
    fclose(f);
    EXPECT_EQ(digest_hex(d), of_buffer(s)) << n;
  }
}

// Read calls this process has made so far, as the kernel counts them, or -1
// where the count is not kept.  Taking the count costs one read call.
long long read_calls() {
  int fd = open("/proc/self/io", O_RDONLY);
  if (fd < 0)
    return -1;
  char text[512];
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0)
    return -1;
  text[n] = '\0';
  const char *field = std::strstr(text, "syscr: ");
  return field ? std::atoll(field + 7) : -1;
}

// A file is read in blocks of at least 32 KiB, not through the stream's
// small buffer: a few read calls per mebibyte.
TEST(Md5, StreamIsReadInLargeBlocks) {
  if (read_calls() < 0)
    GTEST_SKIP() << "no read-call count in /proc/self/io";
  for (std::size_t n : {1u << 20, 8u << 20}) {
    const std::string s = bytes(n);
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(s.data(), 1, s.size(), f), s.size());
    rewind(f);
    unsigned char d[16];
    const long long before = read_calls();
    EXPECT_EQ(md5_of_stream(f, d), 0);
    const long long calls = read_calls() - before - 1;
    fclose(f);
    EXPECT_EQ(digest_hex(d), of_buffer(s)) << n;
    // One call per 32 KiB at most, and the ones that find the end.
    EXPECT_LE(calls, static_cast<long long>(n / (32 * 1024) + 2)) << n;
  }
}

// A stream over a string that hands out at most max_chunk bytes per read
// and fails once fail_at bytes have been read.
struct chunked_source {
  const std::string *data;
  std::size_t max_chunk;
  std::size_t fail_at;
  std::size_t position = 0;
};

ssize_t chunked_read(void *cookie, char *buffer, std::size_t size) {
  chunked_source *source = static_cast<chunked_source *>(cookie);
  if (source->position >= source->fail_at) {
    errno = EIO;
    return -1;
  }
  std::size_t n = std::min({size, source->max_chunk,
                            source->data->size() - source->position,
                            source->fail_at - source->position});
  std::memcpy(buffer, source->data->data() + source->position, n);
  source->position += n;
  return static_cast<ssize_t>(n);
}

struct chunked_case {
  const char *name;
  std::size_t size;
  std::size_t max_chunk;
  std::size_t fail_at;
  int result;
};

void PrintTo(const chunked_case &c, std::ostream *os) { *os << c.name; }

class Md5ChunkedStream : public testing::TestWithParam<chunked_case> {};

// Whole blocks are gathered across short reads and block boundaries; a
// failure after whole blocks were compressed still gives 1 and no digest.
TEST_P(Md5ChunkedStream, DigestOrFailure) {
  const chunked_case &c = GetParam();
  const std::string s = bytes(c.size);
  chunked_source source{&s, c.max_chunk, c.fail_at};
  cookie_io_functions_t io{chunked_read, nullptr, nullptr, nullptr};
  FILE *f = fopencookie(&source, "r", io);
  ASSERT_NE(f, nullptr);
  unsigned char d[16] = {0};
  EXPECT_EQ(md5_of_stream(f, d), c.result);
  fclose(f);
  EXPECT_EQ(digest_hex(d), c.result == 0 ? of_buffer(s) : std::string(32, '0'));
}

constexpr std::size_t KiB = 1024;
constexpr std::size_t no_failure = SIZE_MAX;
const chunked_case chunked_cases[] = {
    {"one_byte_past_a_block", 64 * KiB + 1, SIZE_MAX, no_failure, 0},
    {"one_byte_short_of_a_block", 64 * KiB - 1, SIZE_MAX, no_failure, 0},
    {"three_whole_blocks", 192 * KiB, SIZE_MAX, no_failure, 0},
    {"empty", 0, SIZE_MAX, no_failure, 0},
    {"short_reads", 200 * KiB + 7, 1000, no_failure, 0},
    {"odd_short_reads", 130 * KiB + 3, 4093, no_failure, 0},
    {"failure_after_whole_blocks", 300 * KiB, SIZE_MAX, 192 * KiB, 1},
    {"failure_inside_a_block", 100 * KiB, 1000, 70 * KiB, 1},
    {"failure_at_once", 10, SIZE_MAX, 0, 1},
};
INSTANTIATE_TEST_SUITE_P(Cases, Md5ChunkedStream,
                         testing::ValuesIn(chunked_cases),
                         [](const testing::TestParamInfo<chunked_case> &i) {
                           return std::string(i.param.name);
                         });

TEST(Md5, StreamErrorWritesNoDigest) {
  FILE *f = fopen("/dev/null", "w"); // reading a write-only stream fails
  ASSERT_NE(f, nullptr);
  unsigned char d[16] = {0};
  EXPECT_EQ(md5_of_stream(f, d), 1);
  EXPECT_EQ(digest_hex(d), std::string(32, '0'));
  fclose(f);
}

// md5sum as an independent oracle, across the padding and stream-block
// boundaries (lengths 55, 56 and 64 take 1, 64 and 56 bytes of padding).
TEST(Md5, AgreesWithMd5sum) {
  if (zor_test::find_in_path("md5sum").empty())
    GTEST_SKIP() << "md5sum not available";
  for (std::size_t n : {55, 56, 64, 119, 120, 4095, 4096, 8192, 10000, 65535,
                        65536, 65537, 200000}) {
    std::string s = bytes(n);
    std::optional<std::string> line = zor_test::oracle_output({"md5sum"}, s);
    ASSERT_TRUE(line.has_value() && line->size() >= 32) << n;
    std::string want = line->substr(0, 32);
    EXPECT_EQ(of_buffer(s), want) << n;
    EXPECT_EQ(of_stream(s), want) << n;
  }
}

} // namespace
