// Tests of MD5, against known answers and md5sum.
#include "support/md5.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <optional>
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
  const std::size_t sizes[] = {0, 1, 55, 56, 57, 63, 64, 65, 127, 128, 129, 300};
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

// The stream reader gathers 4096-byte blocks from short reads: a pipe fed
// in small pieces gives the digest of the same bytes in memory, also when
// the length is an exact multiple of the block.
TEST(Md5, StreamFromShortReads) {
  for (std::size_t n : {4095, 4096, 4097, 8192, 10000}) {
    std::string s = bytes(n);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
      for (std::size_t i = 0; i < s.size(); i += 100)
        ASSERT_GT(write(fds[1], s.data() + i, std::min<std::size_t>(100, s.size() - i)), 0);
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
  for (std::size_t n : {55, 56, 64, 119, 120, 4095, 4096, 8192, 10000}) {
    std::string s = bytes(n);
    std::optional<std::string> line = zor_test::oracle_output({"md5sum"}, s);
    ASSERT_TRUE(line.has_value() && line->size() >= 32) << n;
    std::string want = line->substr(0, 32);
    EXPECT_EQ(of_buffer(s), want) << n;
    EXPECT_EQ(of_stream(s), want) << n;
  }
}

} // namespace
