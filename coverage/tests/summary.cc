// Percentages: rounding, the clamps that keep a nonzero part above 0% and an
// incomplete whole below 100%, and plain counts.
#include <gtest/gtest.h>

#include "coverage/summary.h"

namespace {

TEST(FormatRatio, rounding_and_clamping) {
  struct {
    int64_t top, bottom;
    int decimals;
    const char *text;
  } cases[] = {
      {1, 3, 2, "33.33%"},
      {0, 5, 2, "0.00%"},
      {1, 100000, 2, "0.01%"},
      {99999, 100000, 2, "99.99%"},
      {5, 5, 0, "100%"},
      {1, 2, 0, "50%"},
      {7, 9, -1, "7"},
      {3, 4, 2, "75.00%"},
      {1, 30000, 2, "0.01%"},
      {29999, 30000, 2, "99.99%"},
      {3, 0, 2, "0.01%"},
      {0, 0, 0, "0%"},
      {2, 3, 1, "66.7%"},
      {-5, 3, -1, "-5"},
      // Counts from damaged files: far beyond the whole, or negative.
      {INT64_MAX, 1, 2, "99.99%"},
      {-1, 3, 2, "0.01%"},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(cov_format_ratio(c.top, c.bottom, c.decimals).text, c.text)
        << c.top << "/" << c.bottom;
}

} // namespace
