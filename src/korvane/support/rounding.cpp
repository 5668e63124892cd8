#include "korvane/support/rounding.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace korvane::support {

std::string format_fixed(double x, int ndigits) {
  if (ndigits < 0) ndigits = 0;
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
  // The C library converts the exact binary value and breaks ties to even,
  // which is the rounding wanted here.
  const int size = std::snprintf(nullptr, 0, "%.*f", ndigits, x);
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
  std::snprintf(buffer.data(), buffer.size(), "%.*f", ndigits, x);
  return std::string(buffer.data(), static_cast<std::size_t>(size));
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
