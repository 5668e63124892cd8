#pragma once

// Exact decimal numbers on GMP with Python `decimal` semantics for the
// finite values: a sign, an integer coefficient and a decimal exponent.
// Every operation takes a context (precision in significant digits and a
// rounding mode) and reports through `inexact` whether digits were lost, so
// a caller can refuse a rounded result instead of trusting it.

#include <gmpxx.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/support/error.hpp"

namespace korvane::support {

enum class Rounding { HalfEven, Ceiling, Floor, Down };

struct DecimalContext {
  std::int64_t precision = 28;
  Rounding rounding = Rounding::HalfEven;
};

// The two working contexts of the system: results of ordinary arithmetic,
// and the wide one used where a quotient must be tested for exactness.
inline constexpr DecimalContext kDecimal28{28, Rounding::HalfEven};
inline constexpr DecimalContext kDecimal80{80, Rounding::HalfEven};

// Division by zero, 0 ** 0 or 0 ** negative, and exponents beyond the range
// of the context: faults, never infinities or NaN.
class DecimalError : public Error {
 public:
  explicit DecimalError(const std::string& message);
  ~DecimalError() override;
};

class Decimal {
 public:
  Decimal() = default;  // 0
  explicit Decimal(std::int64_t value);
  Decimal(bool negative, mpz_class coefficient, std::int64_t exponent);

  // Python Decimal(text) for finite values: blanks around it ignored, an
  // optional sign, digits with an optional point (digits on one side at
  // least), an optional exponent. Infinity, NaN and anything else: nullopt.
  static std::optional<Decimal> from_string(std::string_view text);

  // Python str(Decimal): plain notation while the exponent is <= 0 and the
  // adjusted exponent is >= -6, otherwise scientific ("1E+3", "1.5E-7").
  std::string to_string() const;
  // Plain notation with exactly `places` digits after the point (none and
  // no point when `places` <= 0), rounded by `rounding`; no exponent ever.
  std::string to_fixed(std::int64_t places, Rounding rounding) const;

  bool is_negative() const { return negative_; }  // the sign bit (-0 too)
  bool is_zero() const { return coefficient_ == 0; }
  bool is_integer() const;  // no non-zero digit after the point
  const mpz_class& coefficient() const { return coefficient_; }
  std::int64_t exponent() const { return exponent_; }
  std::int64_t digits() const;    // digits of the coefficient (1 for zero)
  std::int64_t adjusted() const;  // exponent of the leading digit
  // The same value with trailing zeros of the coefficient removed.
  Decimal normalized() const;
  // Fits an int64 when integral and in range.
  std::optional<std::int64_t> to_int64() const;

  // Numeric comparison: 9.0 == 9, -0 == 0.
  int compare(const Decimal& other) const;
  bool operator==(const Decimal& other) const { return compare(other) == 0; }
  // Same sign, coefficient and exponent (12.50 is not 12.5 here).
  bool same_representation(const Decimal& other) const;

  Decimal abs() const;
  Decimal negated() const;

  // Results rounded to the context; `inexact`, when given, is set to true
  // when the result is not the exact value (and left alone otherwise).
  static Decimal add(const Decimal& a, const Decimal& b, const DecimalContext& ctx,
                     bool* inexact = nullptr);
  static Decimal subtract(const Decimal& a, const Decimal& b, const DecimalContext& ctx,
                          bool* inexact = nullptr);
  static Decimal multiply(const Decimal& a, const Decimal& b, const DecimalContext& ctx,
                          bool* inexact = nullptr);
  static Decimal divide(const Decimal& a, const Decimal& b, const DecimalContext& ctx,
                        bool* inexact = nullptr);
  // a ** n for a whole n (negative allowed).
  static Decimal power(const Decimal& a, std::int64_t n, const DecimalContext& ctx,
                       bool* inexact = nullptr);
  // This value rounded to the context's precision.
  Decimal rounded(const DecimalContext& ctx, bool* inexact = nullptr) const;

 private:
  bool negative_ = false;
  mpz_class coefficient_ = 0;
  std::int64_t exponent_ = 0;
};

}  // namespace korvane::support
