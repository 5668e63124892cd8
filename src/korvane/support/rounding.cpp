#include "korvane/support/rounding.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace korvane::support {

std::string format_fixed(double x, int ndigits) {
  ndigits = std::clamp(ndigits, 0, 100);
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
  // to_chars converts the exact binary value and breaks ties to even, which
  // is the rounding wanted here. 310 integer digits at most, plus sign,
  // point and decimals.
  std::array<char, 420> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x,
                                    std::chars_format::fixed, ndigits);
  return std::string(buffer.data(), result.ptr);
}

double round_to(double x, int ndigits) {
  if (!std::isfinite(x)) return x;
  return std::strtod(format_fixed(x, ndigits).c_str(), nullptr);
}

long long round_whole(double x) {
  if (!std::isfinite(x)) return 0;
  return static_cast<long long>(std::nearbyint(x));
}

}  // namespace korvane::support
