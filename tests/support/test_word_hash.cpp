// The compile-time word tables: exact and ASCII-folded lookups, first entry
// of a word winning, and a table full to its limit.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "korvane/support/word_hash.hpp"

namespace korvane::support {
namespace {

constexpr std::string_view kWords[] = {"MOVE", "END-IF", "ADD", "PIC", "É-WORD"};
constinit const WordSetTable<16> kSet(kWords);

constexpr std::pair<std::string_view, int> kPairs[] = {{"ZERO", 1}, {"SPACE", 2}, {"ZERO", 3}};
constinit const WordHashTable<std::pair<std::string_view, int>, 8> kMap(kPairs);

TEST(WordHashTable, ExactAndFoldedLookups) {
  struct Case {
    std::string_view word;
    bool exact;
    bool folded;
  };
  const Case cases[] = {
      {"MOVE", true, true},     {"move", false, true},   {"End-If", false, true},
      {"MOV", false, false},    {"MOVES", false, false}, {"", false, false},
      {"É-WORD", true, true},  // bytes past ASCII compare as they are
      {"é-word", false, false}, {"ADD ", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word));
    EXPECT_EQ(kSet.contains(c.word), c.exact);
    EXPECT_EQ(kSet.find_ascii_upper(c.word) != nullptr, c.folded);
  }
  EXPECT_EQ(kSet.longest(), std::string_view("É-WORD").size());
  EXPECT_EQ(kSet.size(), 5u);
  EXPECT_EQ(*kSet.begin(), "MOVE");  // listing keeps the given order
}

TEST(WordHashTable, FirstEntryOfAWordWins) {
  ASSERT_NE(kMap.find("ZERO"), nullptr);
  EXPECT_EQ(kMap.find("ZERO")->second, 1);
  EXPECT_EQ(kMap.find_ascii_upper("space")->second, 2);
  EXPECT_EQ(kMap.find("NULL"), nullptr);
}

TEST(WordHashTable, FindsEveryWordWhenHalfFull) {
  // Colliding probes wrap past the last slot; every word must still be found.
  static constexpr auto kMany = [] {
    std::array<std::string_view, 32> words{};
    constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = kLetters.substr(i, 1);
    return words;
  }();
  static constinit const WordSetTable<64> many(kMany);
  for (std::string_view w : kMany) EXPECT_TRUE(many.contains(w)) << w;
  EXPECT_FALSE(many.contains("AB"));
}

}  // namespace
}  // namespace korvane::support
