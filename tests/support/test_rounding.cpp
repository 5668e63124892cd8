// Ties to even on the exact binary value, for decimals, whole numbers and
// fixed-point text.

#include <gtest/gtest.h>

#include "korvane/support/rounding.hpp"

namespace korvane::support {
namespace {

TEST(Rounding, DecimalsTieToEvenOnTheBinaryValue) {
  const struct {
    double x;
    int digits;
    double expected;
  } cases[] = {
      {0.03125, 4, 0.0312}, {0.09375, 4, 0.0938}, {10.004, 2, 10.0}, {10.006, 2, 10.01},
      {1.125, 2, 1.12},     {0.375, 2, 0.38},     {2.675, 2, 2.67},  {33.333333333333336, 2, 33.33},
      {-0.125, 2, -0.12},   {7.0, 2, 7.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(round_to(c.x, c.digits), c.expected);
  }
}

TEST(Rounding, WholeNumbersAndFixedText) {
  EXPECT_EQ(round_whole(12.5), 12);
  EXPECT_EQ(round_whole(37.5), 38);
  EXPECT_EQ(round_whole(37.4), 37);
  EXPECT_EQ(format_fixed(2.5, 1), "2.5");
  EXPECT_EQ(format_fixed(0.04, 1), "0.0");
  EXPECT_EQ(format_fixed(0.25, 1), "0.2");
  EXPECT_EQ(format_fixed(0.35, 1), "0.3");  // stored below 0.35
  EXPECT_EQ(format_fixed(5.0, 1), "5.0");
}

}  // namespace
}  // namespace korvane::support
