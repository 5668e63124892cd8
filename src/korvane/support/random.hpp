#pragma once

// Seeded randomness that gives the same draws for the same seed on every
// standard library: the engine is std::mt19937_64, whose output the standard
// fixes, and the draws are our own (the std::*_distribution classes differ
// between implementations).

#include <cstdint>
#include <random>
#include <vector>

namespace korvane::support {

class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}

  // Uniform integer in [low, high], both ends included; low when high < low.
  std::int64_t integer(std::int64_t low, std::int64_t high);
  // Uniform real in [0, 1) with 53 random bits.
  double unit();
  // low + (high - low) * unit().
  double real(double low, double high) { return low + (high - low) * unit(); }
  // Index of a uniform choice among `count` items; 0 when count is 0.
  std::size_t choice_index(std::size_t count);
  template <typename T>
  const T& choice(const std::vector<T>& items) {
    return items[choice_index(items.size())];
  }

 private:
  std::mt19937_64 engine_;
};

// A seed in 0..2^31-1 from a process-wide unseeded source, for runs that
// were given none.
std::int64_t draw_default_seed();

}  // namespace korvane::support
