#include "korvane/support/random.hpp"

#include <mutex>
#include <random>

namespace korvane::support {

Mt19937_64::Mt19937_64(std::uint64_t seed) {
  state_[0] = seed;
  for (std::size_t i = 1; i < kN; ++i)
    state_[i] = 6364136223846793005ULL * (state_[i - 1] ^ (state_[i - 1] >> 62)) + i;
}

void Mt19937_64::refill() {
  constexpr std::size_t kM = 156;
  constexpr std::uint64_t kUpper = ~std::uint64_t{0} << 31;
  constexpr std::uint64_t kLower = ~kUpper;
  constexpr std::uint64_t kMatrix = 0xb5026f5aa96619e9ULL;
  std::uint64_t* const s = state_.data();
  // Masks rather than branches, so the compiler can do several words at once.
  auto twist = [](std::uint64_t here, std::uint64_t next, std::uint64_t far) {
    const std::uint64_t y = (here & kUpper) | (next & kLower);
    return far ^ (y >> 1) ^ (kMatrix & (std::uint64_t{0} - (y & 1)));
  };
  for (std::size_t k = 0; k < kN - kM; ++k) s[k] = twist(s[k], s[k + 1], s[k + kM]);
  for (std::size_t k = kN - kM; k < kN - 1; ++k) s[k] = twist(s[k], s[k + 1], s[k + kM - kN]);
  s[kN - 1] = twist(s[kN - 1], s[0], s[kM - 1]);
  index_ = 0;
}

std::int64_t SeededRandom::integer(std::int64_t low, std::int64_t high) {
  if (high <= low) return low;
  const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  if (span == UINT64_MAX) return static_cast<std::int64_t>(engine_());
  const std::uint64_t range = span + 1;
  // Rejection keeps the draw unbiased: accept only below the largest
  // multiple of range.
  // 2^64 mod range is (2^64 - range) mod range; callers tend to repeat a
  // range, so the last bound is kept.
  if (range != last_range_) {
    last_range_ = range;
    last_limit_ = UINT64_MAX - (std::uint64_t{0} - range) % range;
  }
  const std::uint64_t limit = last_limit_;
  std::uint64_t x;
  do {
    x = engine_();
  } while (x > limit);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(low) + x % range);
}

double SeededRandom::unit() {
  return static_cast<double>(engine_() >> 11) * (1.0 / 9007199254740992.0);
}

std::size_t SeededRandom::choice_index(std::size_t count) {
  if (count == 0) return 0;
  return static_cast<std::size_t>(integer(0, static_cast<std::int64_t>(count) - 1));
}

std::int64_t draw_default_seed() {
  static std::mutex mutex;
  static std::mt19937_64 source{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<std::int64_t>(source() & 0x7fffffffULL);
}

}  // namespace korvane::support
