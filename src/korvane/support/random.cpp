#include "korvane/support/random.hpp"

#include <mutex>

namespace korvane::support {

std::int64_t SeededRandom::integer(std::int64_t low, std::int64_t high) {
  if (high <= low) return low;
  const std::uint64_t span = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low);
  if (span == UINT64_MAX) return static_cast<std::int64_t>(engine_());
  const std::uint64_t range = span + 1;
  // Rejection keeps the draw unbiased: accept only below the largest
  // multiple of range.
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % range + 1) % range;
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
