#pragma once

// Rounding and fixed-point text of reals, the way the reports print them:
// ties go to the even digit, judged on the exact binary value, so 2.675
// (stored just below) rounds to 2.67 and 0.125 to 0.12.

#include <string>

namespace korvane::support {

// `x` rounded to `ndigits` decimals (ndigits >= 0), as a real.
double round_to(double x, int ndigits);

// `x` rounded to a whole number, ties to even: 12.5 -> 12, 37.5 -> 38.
long long round_whole(double x);

// `x` in fixed-point with exactly `ndigits` decimals: 2.5 -> "2.5" for 1.
std::string format_fixed(double x, int ndigits);

}  // namespace korvane::support
