// Tests of the line searchers.
#include "preprocessor/line-search.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// A text in the shape the searchers rely on: an allocation that starts on
// a 16-byte boundary, the line-end byte at the end of the data and 15 more
// readable bytes after it.
struct padded_text {
  unsigned char *block;
  std::size_t length;
  explicit padded_text(const std::string &data) : length(data.size()) {
    // aligned_alloc needs a size that is a multiple of the alignment, so length + 16 is rounded up
    // to one: 29 bytes of data need 45 and get 48.
    block = static_cast<unsigned char *>(
        std::aligned_alloc(16, (length + 16 + 15) / 16 * 16));
    std::memcpy(block, data.data(), length);
    std::memset(block + length, 0, 16);
    // Written after the memset, which zeroes this byte too; the other 15 zeros are the readable
    // tail.
    block[length] = '\n';
  }
  ~padded_text() { std::free(block); }
};

TEST(PrepLineSearch, FindsEachSpecialByte) {
  for (char special : std::string("?\\\n\r")) {
    // The 40 positions reach into a third 16-byte block, and the starts before them cover every
    // alignment within a block.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string data(48, 'x');
      data[at] = special;
      padded_text t(data);
      for (std::size_t start = 0; start <= at; ++start) {
        EXPECT_EQ(prep_line_search_sse2(t.block + start), t.block + at);
        EXPECT_EQ(prep_line_search_portable(t.block + start), t.block + at);
      }
    }
  }
}

// Offsets 0, 1 and 4 hold special bytes in the same aligned 16 bytes as both starts, so a search
// that loads the whole block must discard matches before its start.
TEST(PrepLineSearch, BytesBeforeTheStartAreIgnored) {
  padded_text t("?\\ab\rcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(prep_line_search_sse2(t.block + 5), t.block + t.length);
  EXPECT_EQ(prep_line_search_sse2(t.block + 2), t.block + 4);
}

TEST(PrepLineSearch, StopsAtTheLineEndByte) {
  // n = 0 puts the line end on the very first byte, n = 16 on the first byte of the second block.
  for (std::size_t n = 0; n < 70; ++n) {
    padded_text t(std::string(n, 'a'));
    EXPECT_EQ(prep_line_search_sse2(t.block), t.block + n) << n;
    EXPECT_EQ(prep_line_search_portable(t.block), t.block + n) << n;
  }
}

TEST(PrepLineSearch, SearchersAgreeOnRandomInput) {
  std::mt19937 random(12345);
  const char alphabet[] = "ab?\\\n\r \x80\xff";
  for (int round = 0; round < 300; ++round) {
    std::string data(random() % 200, 'a');
    for (char &c : data) {
      // The - 1 keeps the string's closing zero byte out of the draw.
      c = (random() % 8 == 0) ? alphabet[random() % (sizeof alphabet - 1)]
                              : 'z';
    }
    padded_text t(data);
    // start may equal data.size(), where the search begins on the line-end byte itself.
    for (std::size_t start = 0; start <= data.size();
         start += 1 + random() % 7) {
      ASSERT_EQ(prep_line_search_sse2(t.block + start),
                prep_line_search_portable(t.block + start))
          << "round " << round << " start " << start;
    }
  }
}

TEST(PrepLineSearch, SelectionInstallsOneOfTheTwo) {
  prep_select_line_search();
  EXPECT_TRUE(prep_line_search_impl == prep_line_search_sse2 ||
              prep_line_search_impl == prep_line_search_portable);
}

} // namespace
