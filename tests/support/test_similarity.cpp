// Similarity ratio and close matches, checked against Python difflib values.

#include "korvane/support/similarity.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvane::support {
namespace {

TEST(Similarity, RatioMatchesDifflib) {
  struct Case {
    const char* a;
    const char* b;
    // The ratio is twice the matched characters over both lengths together: EMPLOYEE and EMPLOYE
    // share 7, so 2*7 / (8+7) = 14/15. Two empty strings would divide zero by zero and count as
    // 1.0.
    double ratio;
  };
  const Case cases[] = {
      {"EMPLOYEE", "EMPLOYE", 14.0 / 15.0},
      {"", "", 1.0},
      {"ABC", "", 0.0},
      {"abcd", "bcde", 0.75},
      {"CUSTREC", "CUSTRE", 12.0 / 13.0},
      {"tide", "diet", 0.25},  // blocks are not symmetric: difflib gives 0.25 here
      {"diet", "tide", 0.5},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(similarity_ratio(c.a, c.b), c.ratio) << c.a;
}

TEST(Similarity, CloseMatchesOrderCutoffAndArguments) {
  const std::vector<std::string> names = {"APPLE", "APPLY", "APE", "PEACH", "AB", "BA"};
  // APPLY and APPLE both match four characters, 2*4/10 = 0.8, and the tie puts the greater string
  // first. APE follows with 2*3/8 = 0.75.
  EXPECT_EQ(close_matches("APPEL", names), (std::vector<std::string>{"APPLY", "APPLE", "APE"}));
  EXPECT_EQ(close_matches("A", {"AB", "BA"}, 3, 0.6), (std::vector<std::string>{"BA", "AB"}));
  EXPECT_EQ(close_matches("ZZZ", names), std::vector<std::string>{});
  EXPECT_THROW(close_matches("A", names, 0), std::invalid_argument);
  EXPECT_THROW(close_matches("A", names, 3, 1.5), std::invalid_argument);
}

}  // namespace
}  // namespace korvane::support
