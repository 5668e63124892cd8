/*
 * Does decimal arithmetic on a sign, a non-negative GMP integer coefficient and a power-of-ten
 * exponent. Operations work out an exact or slightly longer result, then pass it through fix,
 * which rounds to the context's precision and checks the exponent range. Digits lost before that
 * point travel as a sticky flag, so that ties and directed rounding still come out right. Loss is
 * reported through an optional inexact pointer, while range faults and undefined operations throw
 * DecimalError.
 */
#include "korvane/support/decimal.hpp"

#include <algorithm>
#include <climits>
#include <utility>

namespace korvane::support {

DecimalError::DecimalError(const std::string& message) : Error(message) {}
DecimalError::~DecimalError() = default;

namespace {

// Python's default context limits; beyond them a result is a fault.
constexpr std::int64_t kEmax = 999999;
constexpr std::int64_t kEmin = -999999;
// Exponents read from text beyond this are refused outright, so exponent
// sums and differences never leave int64.
constexpr std::int64_t kExponentLimit = 1000000000000LL;

// Needs n >= 0, because a negative value would turn into a huge unsigned power; callers order
// their differences to ensure it.
mpz_class pow10(std::int64_t n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return r;
}

// Zero counts as one digit. GMP's base-10 size can be one too large, so it is checked against the
// smallest number of that length: an estimate of 4 for 999 fails against 1000 and gives 3.
std::int64_t digit_count(const mpz_class& c) {
  if (c == 0) return 1;
  const auto n = static_cast<std::int64_t>(mpz_sizeinbase(c.get_mpz_t(), 10));
  if (n > 1 && mpz_cmpabs(c.get_mpz_t(), pow10(n - 1).get_mpz_t()) < 0) return n - 1;
  return n;
}

// Drops the last `k` digits of the non-negative `c` with `rounding`; `sticky`
// stands for non-zero digits already lost below those. Answers whether the
// result differs from the exact value.
bool drop_digits(mpz_class& c, std::int64_t k, bool negative, Rounding rounding, bool sticky) {
  // With nothing to drop, c stays as it is and only the earlier loss is reported.
  if (k <= 0) return sticky;
  mpz_class divisor = pow10(k);
  mpz_class q;
  mpz_class rem;
  mpz_tdiv_qr(q.get_mpz_t(), rem.get_mpz_t(), c.get_mpz_t(), divisor.get_mpz_t());
  const bool lost = rem != 0 || sticky;
  if (lost) {
    bool up = false;
    switch (rounding) {
      case Rounding::HalfEven: {
        // Compares twice the remainder with the divisor to place it below, at or above half.
        // Dropping one digit from 25 is a tie and keeps the even 2, but with sticky set the true
        // value lies above half and gives 3.
        int half = cmp(mpz_class(rem * 2), divisor);
        if (half == 0 && sticky) half = 1;
        up = half > 0 || (half == 0 && mpz_odd_p(q.get_mpz_t()) != 0);
        break;
      }
      case Rounding::Ceiling:
        // c is a magnitude, so rounding towards positive infinity enlarges it only for positive
        // values; Floor is the mirror image.
        up = !negative;
        break;
      case Rounding::Floor:
        up = negative;
        break;
      case Rounding::Down:
        break;
    }
    if (up) q += 1;
  }
  c = std::move(q);
  return lost;
}

void check_range(std::int64_t adjusted) {
  if (adjusted > kEmax) throw DecimalError("decimal overflow");
  // The lower bound sits 1000 below kEmin: an adjusted exponent of -1000999 passes and -1001000
  // throws.
  if (adjusted < kEmin - 1000) throw DecimalError("decimal underflow");
}

// Rounds (negative, c, exp) to `ctx.precision` digits in place.
bool fix(bool negative, mpz_class& c, std::int64_t& exp, const DecimalContext& ctx,
         bool sticky = false) {
  const std::int64_t prec = std::max<std::int64_t>(ctx.precision, 1);
  const std::int64_t d = digit_count(c);
  bool lost = sticky;
  if (d > prec) {
    const std::int64_t k = d - prec;
    lost = drop_digits(c, k, negative, ctx.rounding, sticky);
    exp += k;
    // Rounding 9995 to three digits gives 1000, one digit too many; it becomes 100 with the
    // exponent raised by one. The division is exact, since the value is a power of ten.
    if (digit_count(c) > prec) {  // 99..9 rounded up to 10^prec
      c /= 10;
      exp += 1;
    }
  }
  if (c != 0) check_range(exp + digit_count(c) - 1);
  return lost;
}

// Only ever sets the flag and never clears it, so one flag can gather losses over several calls.
// The caller must start it at false.
void mark(bool* inexact, bool lost) {
  if (inexact && lost) *inexact = true;
}

}  // namespace

Decimal::Decimal(std::int64_t value) {
  negative_ = value < 0;
  // Going through text avoids negating the smallest int64, whose magnitude does not fit the type.
  coefficient_ = mpz_class(std::to_string(value).substr(negative_ ? 1 : 0));
}

Decimal::Decimal(bool negative, mpz_class coefficient, std::int64_t exponent)
    : negative_(negative), coefficient_(std::move(coefficient)), exponent_(exponent) {
  // Keeps the coefficient non-negative, which the digit and sign handling elsewhere relies on, by
  // moving its sign into negative_.
  if (coefficient_ < 0) {
    coefficient_ = -coefficient_;
    negative_ = !negative_;
  }
}

// Collects the digits on both sides of the point into one integer and counts the fraction digits:
// 12.50 becomes 1250 with exponent -2, so trailing zeros survive. Both "5." and ".5" are accepted,
// but at least one digit is required, and leftover characters give nullopt.
std::optional<Decimal> Decimal::from_string(std::string_view text) {
  auto is_space = [](char ch) {
    return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
  };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  std::int64_t fraction = 0;
  bool seen_digit = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    digits += text[i++];
    seen_digit = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      digits += text[i++];
      ++fraction;
      seen_digit = true;
    }
  }
  if (!seen_digit) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
    bool exp_digit = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      // Stops growing once the limit is reached, so a long run of exponent digits cannot overflow;
      // the test after the loop then refuses the value.
      if (exponent < kExponentLimit) exponent = exponent * 10 + (text[i] - '0');
      ++i;
      exp_digit = true;
    }
    if (!exp_digit) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  if (exponent >= kExponentLimit || exponent <= -kExponentLimit) return std::nullopt;
  // Leading zeros must go because mpz_class, given text without a base, reads a leading 0 as
  // octal.
  const std::size_t first = digits.find_first_not_of('0');
  mpz_class coefficient =
      first == std::string::npos ? mpz_class(0) : mpz_class(digits.substr(first));
  return Decimal(negative, std::move(coefficient), exponent - fraction);
}

std::string Decimal::to_string() const {
  const std::string coeff = coefficient_.get_str();
  const auto len = static_cast<std::int64_t>(coeff.size());
  const std::int64_t leftdigits = exponent_ + len;
  // leftdigits is where the point falls counted from the first digit. Plain notation is used for
  // exponents up to zero and values not too small: 123 with exponent -5 gives 0.00123. Otherwise
  // one digit stands before the point: 15 with exponent 3 gives 1.5E+4.
  const std::int64_t dotplace = (exponent_ <= 0 && leftdigits > -6) ? leftdigits : 1;
  std::string intpart;
  std::string fracpart;
  if (dotplace <= 0) {
    intpart = "0";
    fracpart = "." + std::string(static_cast<std::size_t>(-dotplace), '0') + coeff;
  } else if (dotplace >= len) {
    intpart = coeff + std::string(static_cast<std::size_t>(dotplace - len), '0');
  } else {
    intpart = coeff.substr(0, static_cast<std::size_t>(dotplace));
    fracpart = "." + coeff.substr(static_cast<std::size_t>(dotplace));
  }
  std::string exp;
  if (leftdigits != dotplace) {
    const std::int64_t e = leftdigits - dotplace;
    exp = std::string("E") + (e >= 0 ? "+" : "-") + std::to_string(e >= 0 ? e : -e);
  }
  return (negative_ ? "-" : "") + intpart + fracpart + exp;
}

std::string Decimal::to_fixed(std::int64_t places, Rounding rounding) const {
  if (places < 0) places = 0;
  mpz_class c = coefficient_;
  // Scales the value to a whole number of units in the last place wanted, padding with zeros or
  // rounding digits away. 1.25 to one place under HalfEven becomes 12, printed as 1.2.
  if (exponent_ >= -places) {
    c *= pow10(exponent_ + places);
  } else {
    drop_digits(c, -places - exponent_, negative_, rounding, false);
  }
  std::string s = c.get_str();
  // Pads so that a digit remains before the point: 0.05 to three places is 50, then 0050, then
  // 0.050.
  if (static_cast<std::int64_t>(s.size()) <= places) {
    s.insert(0, static_cast<std::size_t>(places + 1 - static_cast<std::int64_t>(s.size())), '0');
  }
  if (places > 0) s.insert(s.size() - static_cast<std::size_t>(places), ".");
  // c is the rounded value here, so a negative number that rounds to zero prints without a minus
  // sign.
  return (negative_ && c != 0 ? "-" : "") + s;
}

bool Decimal::is_integer() const {
  if (exponent_ >= 0 || coefficient_ == 0) return true;
  // A non-zero coefficient with fewer digits than the power of ten cannot be divisible by it, so a
  // far smaller value is answered without building that power.
  if (-exponent_ >= digit_count(coefficient_) + 1) return false;
  return mpz_divisible_p(coefficient_.get_mpz_t(), pow10(-exponent_).get_mpz_t()) != 0;
}

std::int64_t Decimal::digits() const { return digit_count(coefficient_); }

// The power of ten of the leading digit: 123 with exponent -2 is 1.23, so -2 + 3 - 1 = 0.
std::int64_t Decimal::adjusted() const { return exponent_ + digit_count(coefficient_) - 1; }

Decimal Decimal::normalized() const {
  // Zero must return first, since it is divisible by ten without end and the loop would not stop.
  // Its sign is kept.
  if (coefficient_ == 0) return Decimal(negative_, 0, 0);
  mpz_class c = coefficient_;
  std::int64_t e = exponent_;
  while (mpz_divisible_ui_p(c.get_mpz_t(), 10) != 0) {
    c /= 10;
    ++e;
  }
  return Decimal(negative_, std::move(c), e);
}

std::optional<std::int64_t> Decimal::to_int64() const {
  if (!is_integer()) return std::nullopt;
  // For a non-zero value this means 20 or more integer digits, beyond int64. Values of 19 digits
  // go on to the exact test at the end.
  if (coefficient_ != 0 && adjusted() > 18) return std::nullopt;
  mpz_class v = coefficient_;
  if (exponent_ > 0) {
    v *= pow10(exponent_);
  } else if (exponent_ < 0) {
    v /= pow10(-exponent_);
  }
  if (negative_) v = -v;
  if (!v.fits_slong_p()) return std::nullopt;
  return static_cast<std::int64_t>(v.get_si());
}

int Decimal::compare(const Decimal& other) const {
  const bool z1 = is_zero();
  const bool z2 = other.is_zero();
  if (z1 && z2) return 0;
  const int s1 = z1 ? 0 : (negative_ ? -1 : 1);
  const int s2 = z2 ? 0 : (other.negative_ ? -1 : 1);
  if (s1 != s2) return s1 < s2 ? -1 : 1;
  // Same non-zero sign: compare magnitudes.
  int mag = 0;
  const std::int64_t a1 = adjusted();
  const std::int64_t a2 = other.adjusted();
  // Differing leading positions settle the order without scaling. When they match, the exponents
  // differ only by the difference in digit counts, so the powers below stay in proportion to the
  // coefficients: 1.5 and 1.50 both become 150.
  if (a1 != a2) {
    mag = a1 < a2 ? -1 : 1;
  } else {
    const std::int64_t e = std::min(exponent_, other.exponent_);
    const mpz_class c1 = coefficient_ * pow10(exponent_ - e);
    const mpz_class c2 = other.coefficient_ * pow10(other.exponent_ - e);
    const int c = cmp(c1, c2);
    mag = c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return s1 > 0 ? mag : -mag;
}

// Stricter than compare: 1.5 and 1.50 differ here, as do 0 and -0.
bool Decimal::same_representation(const Decimal& other) const {
  return negative_ == other.negative_ && exponent_ == other.exponent_ &&
         coefficient_ == other.coefficient_;
}

Decimal Decimal::abs() const { return Decimal(false, coefficient_, exponent_); }

Decimal Decimal::negated() const { return Decimal(!negative_, coefficient_, exponent_); }

Decimal Decimal::rounded(const DecimalContext& ctx, bool* inexact) const {
  mpz_class c = coefficient_;
  std::int64_t e = exponent_;
  mark(inexact, fix(negative_, c, e, ctx));
  return Decimal(negative_, std::move(c), e);
}

Decimal Decimal::add(const Decimal& a, const Decimal& b, const DecimalContext& ctx, bool* inexact) {
  if (a.is_zero() && b.is_zero()) {
    const bool neg = (a.negative_ && b.negative_) ||
                     (ctx.rounding == Rounding::Floor && (a.negative_ || b.negative_));
    return Decimal(neg, 0, std::min(a.exponent_, b.exponent_));
  }
  const Decimal* x = &a;
  const Decimal* y = &b;
  bool sticky = false;
  Decimal tiny;
  // An operand far below the other's last kept digit only decides the
  // rounding; stand it in by a one-digit value just under that point.
  if (!x->is_zero() && !y->is_zero()) {
    if (x->adjusted() < y->adjusted()) std::swap(x, y);
    // Bounds the scaling when exponents lie far apart. With precision 3, 1 + 1E-20 gives limit -5,
    // so 1E-7 replaces the small operand. The sum 1.0000001 still rounds to 1.01 under Ceiling and
    // 1.00 under HalfEven.
    const std::int64_t limit = std::min(x->exponent_, x->adjusted() - ctx.precision - 2);
    if (y->adjusted() < limit - 1) {
      tiny = Decimal(y->negative_, 1, limit - 2);
      y = &tiny;
      sticky = true;
    }
  }
  const std::int64_t e = std::min(x->exponent_, y->exponent_);
  mpz_class cx = x->coefficient_ * pow10(x->exponent_ - e);
  mpz_class cy = y->coefficient_ * pow10(y->exponent_ - e);
  if (x->negative_) cx = -cx;
  if (y->negative_) cy = -cy;
  mpz_class sum = cx + cy;
  bool neg = sum < 0;
  // Operands that cancel exactly give a positive zero, except under Floor.
  if (sum == 0) neg = ctx.rounding == Rounding::Floor;
  if (neg) sum = -sum;
  std::int64_t exp = e;
  // fix must stay on the left of the test: it rounds sum and exp in place, and a true sticky
  // placed first would skip it.
  mark(inexact, fix(neg, sum, exp, ctx) || sticky);
  return Decimal(neg, std::move(sum), exp);
}

Decimal Decimal::subtract(const Decimal& a, const Decimal& b, const DecimalContext& ctx,
                          bool* inexact) {
  return add(a, b.negated(), ctx, inexact);
}

Decimal Decimal::multiply(const Decimal& a, const Decimal& b, const DecimalContext& ctx,
                          bool* inexact) {
  const bool neg = a.negative_ != b.negative_;
  mpz_class c = a.coefficient_ * b.coefficient_;
  std::int64_t exp = a.exponent_ + b.exponent_;
  // A zero product keeps the summed exponent and skips rounding and the range check.
  if (c == 0) return Decimal(neg, 0, exp);
  mark(inexact, fix(neg, c, exp, ctx));
  return Decimal(neg, std::move(c), exp);
}

Decimal Decimal::divide(const Decimal& a, const Decimal& b, const DecimalContext& ctx,
                        bool* inexact) {
  if (b.is_zero()) {
    throw DecimalError(a.is_zero() ? "decimal division undefined (0 / 0)"
                                   : "decimal division by zero");
  }
  const bool neg = a.negative_ != b.negative_;
  const std::int64_t ideal = a.exponent_ - b.exponent_;
  if (a.is_zero()) return Decimal(neg, 0, ideal);
  const std::int64_t prec = std::max<std::int64_t>(ctx.precision, 1);
  // Scales so that the integer quotient has one or two digits more than the precision, leaving fix
  // a digit to round on. For 1 / 3 at precision 3 the shift is 4: 10000 / 3 is 3333 with a
  // remainder, which rounds to 0.333.
  const std::int64_t shift = digit_count(b.coefficient_) - digit_count(a.coefficient_) + prec + 1;
  std::int64_t exp = ideal - shift;
  mpz_class num = a.coefficient_;
  mpz_class den = b.coefficient_;
  if (shift >= 0) {
    num *= pow10(shift);
  } else {
    den *= pow10(-shift);
  }
  mpz_class q;
  mpz_class rem;
  mpz_tdiv_qr(q.get_mpz_t(), rem.get_mpz_t(), num.get_mpz_t(), den.get_mpz_t());
  const bool sticky = rem != 0;
  // An exact quotient sheds the zeros the shift added, but not past the ideal exponent: 6 / 2 at
  // precision 3 comes out as 30000 with exponent -4 and ends as 3.
  if (!sticky) {
    while (exp < ideal && mpz_divisible_ui_p(q.get_mpz_t(), 10) != 0) {
      q /= 10;
      ++exp;
    }
  }
  mark(inexact, fix(neg, q, exp, ctx, sticky));
  return Decimal(neg, std::move(q), exp);
}

Decimal Decimal::power(const Decimal& a, std::int64_t n, const DecimalContext& ctx, bool* inexact) {
  const bool neg = a.negative_ && (n % 2 != 0);
  if (n == 0) {
    if (a.is_zero()) throw DecimalError("decimal 0 ** 0 is undefined");
    return Decimal(1);
  }
  if (a.is_zero()) {
    if (n < 0) throw DecimalError("decimal division by zero (0 ** negative)");
    const std::int64_t e = a.exponent_ > 0 && n > kEmax ? kEmax : a.exponent_ * std::min(n, kEmax);
    return Decimal(neg, 0, e);
  }
  // This value has no positive counterpart in int64, so the negation below would overflow.
  if (n == LLONG_MIN) throw DecimalError("decimal exponent out of range");
  if (n < 0) {
    // A negative power is the reciprocal of the positive one, which is carried with ten extra
    // digits before the division rounds to the caller's precision.
    const DecimalContext wide{ctx.precision + 10, ctx.rounding};
    bool lost = false;
    const Decimal p = power(a, -n, wide, &lost);
    bool lost_div = false;
    Decimal q = divide(Decimal(1), p, ctx, &lost_div);
    mark(inexact, lost || lost_div);
    return q;
  }
  // Magnitude check first: the result's adjusted exponent is about n times
  // the operand's.
  const Decimal norm = a.abs().normalized();
  const bool is_one = norm.coefficient_ == 1 && norm.exponent_ == 0;
  const std::int64_t d = a.digits();
  // One to a high power is returned as a plain, exact 1. Lower powers take the exact path below
  // and keep their zeros, so 1.0 squared is 1.00.
  if (is_one && n > 20000 / d) return Decimal(neg, mpz_class(1), 0);
  const std::int64_t adj = a.adjusted();
  // A base of at least 10 or below 0.1 moves the exponent by at least one per factor, so such a
  // power is surely out of range. Bases between those bounds may still fit and go on.
  if (adj != 0 && adj != -1 && n > 2 * kEmax) throw DecimalError("decimal overflow in power");
  // The exact power has at most n * d digits, so this caps it at 20000: a three-digit base is
  // raised exactly up to the power 6666.
  if (n <= 20000 / d) {
    mpz_class c;
    mpz_pow_ui(c.get_mpz_t(), a.coefficient_.get_mpz_t(), static_cast<unsigned long>(n));
    std::int64_t exp = a.exponent_ * n;
    mark(inexact, fix(neg, c, exp, ctx));
    return Decimal(neg, std::move(c), exp);
  }
  // Too large to raise exactly: square-and-multiply with guard digits.
  const DecimalContext wide{ctx.precision + 20, ctx.rounding};
  Decimal result(1);
  Decimal base = a.abs();
  std::int64_t k = n;
  bool lost = false;
  while (k > 0) {
    if (k & 1) result = multiply(result, base, wide, &lost);
    k >>= 1;
    // The last squaring is skipped because its result would go unused, yet could throw for range
    // or set lost.
    if (k > 0) base = multiply(base, base, wide, &lost);
  }
  Decimal out = result.rounded(ctx, &lost);
  mark(inexact, lost);
  return neg ? out.negated() : out;
}

}  // namespace korvane::support
