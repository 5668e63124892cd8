#pragma once

// Seeded randomness that gives the same draws for the same seed on every
// standard library: the engine is the 64-bit Mersenne Twister, whose output
// the standard fixes for std::mt19937_64, and the draws are our own (the
// std::*_distribution classes differ between implementations).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::support {

// The same output as std::mt19937_64, with the state laid out so that long
// runs of draws (fill_choices) keep the position in a register.
class Mt19937_64 {
 public:
  explicit Mt19937_64(std::uint64_t seed);

  std::uint64_t operator()() {
    if (index_ >= kN) refill();
    return temper(state_[index_++]);
  }

  // out[i] = alphabet[x % N] for i in 0..count-1, each x the next draw not
  // above `limit` (a rejected draw is consumed and another taken).
  template <std::uint64_t N>
  void fill_choices(char* out, std::size_t count, const char* alphabet, std::uint64_t limit) {
    std::size_t index = index_;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint64_t x;
      do {
        if (index >= kN) {
          refill();
          index = 0;
        }
        x = temper(state_[index++]);
      } while (x > limit);
      out[i] = alphabet[x % N];
    }
    index_ = index;
  }

 private:
  static constexpr std::size_t kN = 312;
  static std::uint64_t temper(std::uint64_t x) {
    x ^= (x >> 29) & 0x5555555555555555ULL;
    x ^= (x << 17) & 0x71d67fffeda60000ULL;
    x ^= (x << 37) & 0xfff7eee000000000ULL;
    return x ^ (x >> 43);
  }
  // Makes the next kN words and sets the position to the first.
  void refill();

  std::array<std::uint64_t, kN> state_;
  std::size_t index_ = kN;
};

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
  // choice_index(N) for a count known at compile time: the same draws, with
  // the divisions done by a constant.
  template <std::uint64_t N>
  std::size_t choice_index_of() {
    static_assert(N > 0);
    if constexpr (N == 1) {
      return 0;
    } else {
      std::uint64_t x;
      do {
        x = engine_();
      } while (x > limit_of<N>());
      return static_cast<std::size_t>(x % N);
    }
  }
  // out[i] = alphabet[choice_index_of<N>()] for i in 0..count-1, in order.
  template <std::uint64_t N>
  void fill_choices(char* out, std::size_t count, const char* alphabet) {
    static_assert(N > 1);
    engine_.template fill_choices<N>(out, count, alphabet, limit_of<N>());
  }
  template <typename T>
  const T& choice(const std::vector<T>& items) {
    return items[choice_index(items.size())];
  }

 private:
  // The largest draw kept for a range of N: below it every value mod N is
  // equally likely.
  template <std::uint64_t N>
  static constexpr std::uint64_t limit_of() {
    return UINT64_MAX - (UINT64_MAX % N + 1) % N;
  }
  Mt19937_64 engine_;
  // The bound of the last range integer() drew from.
  std::uint64_t last_range_ = 0;
  std::uint64_t last_limit_ = 0;
};

// A seed in 0..2^31-1 from a process-wide unseeded source, for runs that
// were given none.
std::int64_t draw_default_seed();

}  // namespace korvane::support
