// Seeded draws: bounds, reproducibility, and values pinned for one seed so a
// change of engine or draw shows up (the engine's output is fixed by the
// standard, so these hold on every library).

#include "korvane/support/random.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace {

using korvane::support::SeededRandom;

TEST(SeededRandom, DrawsStayInTheirBounds) {
  SeededRandom rng(7);
  std::set<std::int64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    const auto v = rng.integer(-3, 3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
    seen.insert(v);
    const double u = rng.unit();
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
    const double r = rng.real(-10000, 10000);
    ASSERT_GE(r, -10000.0);
    ASSERT_LT(r, 10000.0);
  }
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(rng.integer(5, 5), 5);
  EXPECT_EQ(rng.integer(5, 1), 5);
  const auto full = rng.integer(INT64_MIN, INT64_MAX);
  (void)full;
  EXPECT_EQ(rng.choice_index(0), 0u);
}

TEST(SeededRandom, SameSeedSameDrawsAndPinnedValues) {
  SeededRandom a(42), b(42);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.integer(0, 999999), b.integer(0, 999999));
  SeededRandom pinned(5489);
  EXPECT_EQ(pinned.integer(0, 999), 30);
  EXPECT_EQ(pinned.integer(1970, 2030), 1995);
  const std::vector<std::string> words = {"A", "B", "C"};
  EXPECT_EQ(pinned.choice(words), "C");
}

// The engine's words are the standard's std::mt19937_64 words, across
// several refills and for seeds at the edges.
TEST(SeededRandom, EngineMatchesTheStandardTwister) {
  for (const std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{5489},
                                   std::uint64_t{2147483647}, UINT64_MAX}) {
    korvane::support::Mt19937_64 ours(seed);
    std::mt19937_64 standard(seed);
    for (int i = 0; i < 2000; ++i)
      ASSERT_EQ(ours(), standard()) << "seed " << seed << " draw " << i;
  }
}

// A run of choices filled at once is the same run drawn one by one,
// rejections included, and leaves the generator at the same place.
TEST(SeededRandom, FilledChoicesEqualSingleChoices) {
  SeededRandom one(99), many(99);
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (const std::size_t count : {1u, 7u, 32u, 311u, 313u, 1000u}) {
    std::string filled(count, ' ');
    many.fill_choices<36>(filled.data(), count, alphabet);
    std::string single;
    for (std::size_t i = 0; i < count; ++i) single += alphabet[one.choice_index(36)];
    ASSERT_EQ(filled, single) << count;
    ASSERT_EQ(one.integer(0, 1000000), many.integer(0, 1000000));
  }
}

TEST(SeededRandom, DefaultSeedsFitThirtyOneBits) {
  for (int i = 0; i < 50; ++i) {
    const auto s = korvane::support::draw_default_seed();
    ASSERT_GE(s, 0);
    ASSERT_LE(s, 2147483647);
  }
}

}  // namespace
