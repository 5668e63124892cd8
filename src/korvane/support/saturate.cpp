/*
 * Clamps int64 sums and products through the compiler's overflow-checking builtins, and parses
 * signed decimal text digit by digit, testing for overflow before each step.
 */
#include "korvane/support/saturate.hpp"

#include <limits>

namespace korvane::support {

namespace {
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
}  // namespace

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  // Addition overflows only when both operands share a sign, so a alone tells which end was
  // passed.
  if (__builtin_add_overflow(a, b, &out)) return (a > 0) ? kMax : kMin;
  return out;
}

std::int64_t saturating_mul(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out)) return ((a < 0) != (b < 0)) ? kMin : kMax;
  return out;
}

std::optional<std::int64_t> read_saturating_int(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    const int digit = text[i] - '0';
    // At 922337203685477580, a 7 still gives kMax exactly and an 8 saturates; once at kMax,
    // further digits keep it there.
    value = value > (kMax - digit) / 10 ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

}  // namespace korvane::support
