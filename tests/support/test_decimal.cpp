// Decimal against Python's decimal module: every expected text and
// inexactness flag below was computed once with CPython and written in.

#include "korvane/support/decimal.hpp"

#include <gtest/gtest.h>

namespace {

using korvane::support::Decimal;
using korvane::support::DecimalContext;
using korvane::support::DecimalError;
using korvane::support::Rounding;

// Parses a literal for the tests below. A text that does not parse is reported with its spelling,
// and the test goes on with a default Decimal because EXPECT does not stop it.
Decimal D(const char* text) {
  auto d = Decimal::from_string(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d.value_or(Decimal());
}

// One row of the operation table. Operands and result are held as text, so a row fixes the exact
// digits and exponent and not just the numeric value.
struct OpCase {
  const char* op;
  const char* a;
  // For "pow" this is a whole-number exponent read by std::stoll; for the other operations it is
  // parsed as a Decimal.
  const char* b;
  // Counts significant digits, not places after the point: 2/3 gives 28 digits at 28 and 80 digits
  // at 80.
  std::int64_t precision;
  Rounding rounding;
  const char* expected;
  // True only when the rounding drops something other than zeros. Twenty-eight nines plus 1 is
  // shortened to 28 digits but loses just a zero, so it stays false, while 1 + 1E-40 sets it.
  bool inexact;
};

// Directed rounding has to see a tail far below the last kept digit: 1 - 1E-40 stays 1.000...
// under Ceiling but becomes 0.999... under Floor. Exact quotients are written without padding, so
// 1.00 / 4 is 0.25, while products keep their zeros, so -2.5 * 0.4 is -1.00.
TEST(Decimal, OperationsMatchPython) {
  const OpCase cases[] = {
      {"add", "12.50", "0.5", 28, Rounding::HalfEven, "13.00", false},
      {"add", "1E+3", "1", 28, Rounding::HalfEven, "1001", false},
      {"add", "-0", "0", 28, Rounding::HalfEven, "0", false},
      {"add", "0.1", "-0.1", 28, Rounding::HalfEven, "0.0", false},
      {"add", "9999999999999999999999999999", "1", 28, Rounding::HalfEven,
       "1.000000000000000000000000000E+28", false},
      {"add", "1", "1E-40", 28, Rounding::HalfEven, "1.000000000000000000000000000", true},
      {"add", "1", "-1E-40", 28, Rounding::Ceiling, "1.000000000000000000000000000", true},
      {"add", "1", "-1E-40", 28, Rounding::Floor, "0.9999999999999999999999999999", true},
      {"sub", "1.000", "0.001", 28, Rounding::HalfEven, "0.999", false},
      {"mul", "1.5", "3", 28, Rounding::HalfEven, "4.5", false},
      {"mul", "12345678901234567890", "98765432109876543210", 28, Rounding::HalfEven,
       "1.219326311370217952237463801E+39", true},
      {"mul", "-2.5", "0.4", 28, Rounding::HalfEven, "-1.00", false},
      {"div", "1", "8", 28, Rounding::HalfEven, "0.125", false},
      {"div", "1", "3", 28, Rounding::HalfEven, "0.3333333333333333333333333333", true},
      {"div", "2", "3", 28, Rounding::HalfEven, "0.6666666666666666666666666667", true},
      {"div", "2", "3", 80, Rounding::HalfEven,
       "0.666666666666666666666666666666666666666666666666666666666666666666666666666666"
       "67",
       true},
      {"div", "10", "4", 28, Rounding::HalfEven, "2.5", false},
      {"div", "100", "10", 28, Rounding::HalfEven, "10", false},
      {"div", "1.00", "4", 28, Rounding::HalfEven, "0.25", false},
      {"div", "-7", "2", 28, Rounding::Ceiling, "-3.5", false},
      {"div", "-1", "3", 28, Rounding::Floor, "-0.3333333333333333333333333334", true},
      {"div", "1", "3", 28, Rounding::Ceiling, "0.3333333333333333333333333334", true},
      {"div", "0", "5", 28, Rounding::HalfEven, "0", false},
      {"div", "1E+10", "2", 28, Rounding::HalfEven, "5E+9", false},
      {"pow", "2", "3", 28, Rounding::HalfEven, "8", false},
      {"pow", "2", "-2", 28, Rounding::HalfEven, "0.25", false},
      {"pow", "2.0", "2", 28, Rounding::HalfEven, "4.00", false},
      {"pow", "2", "100", 28, Rounding::HalfEven, "1.267650600228229401496703205E+30", true},
      {"pow", "-3", "3", 28, Rounding::HalfEven, "-27", false},
      {"add", "0.0000001", "0", 28, Rounding::HalfEven, "1E-7", false},
      {"mul", "25", "4", 28, Rounding::HalfEven, "100", false},
      {"sub", "5", "7.25", 28, Rounding::HalfEven, "-2.25", false},
  };
  for (const OpCase& c : cases) {
    const DecimalContext ctx{c.precision, c.rounding};
    // Starts false for each row, so a flag raised by one row cannot carry over into the next.
    bool inexact = false;
    const Decimal a = D(c.a);
    Decimal r;
    const std::string op = c.op;
    if (op == "add") r = Decimal::add(a, D(c.b), ctx, &inexact);
    if (op == "sub") r = Decimal::subtract(a, D(c.b), ctx, &inexact);
    if (op == "mul") r = Decimal::multiply(a, D(c.b), ctx, &inexact);
    if (op == "div") r = Decimal::divide(a, D(c.b), ctx, &inexact);
    if (op == "pow") r = Decimal::power(a, std::stoll(c.b), ctx, &inexact);
    // Compared as text because Decimal equality is numeric and would accept 4 where 4.00 is
    // expected.
    EXPECT_EQ(r.to_string(), c.expected) << c.op << " " << c.a << " " << c.b;
    EXPECT_EQ(inexact, c.inexact) << c.op << " " << c.a << " " << c.b;
  }
}

// The exponent form starts below 1E-6: 0.000001 stays plain and 0.0000001 becomes 1E-7. One digit
// stands before the point, so 123E-10 moves two places to 1.23E-8.
TEST(Decimal, TextFormsMatchPython) {
  const std::pair<const char*, const char*> cases[] = {
      {"12.50", "12.50"},    {"1E3", "1E+3"},
      {"-0", "-0"},          {"0.000001", "0.000001"},
      {"0.0000001", "1E-7"}, {"123E-10", "1.23E-8"},
      {"  7 ", "7"},         {"1.5e+2", "1.5E+2"},
      {".5", "0.5"},         {"5.", "5"},
      {"+0.50", "0.50"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(D(in).to_string(), out) << in;
  // Spaces around a number are accepted but not inside it. NaN and Infinity are refused, unlike in
  // Python, so parsing yields finite values only.
  for (const char* bad : {"", "abc", "1,5", "1E", "-", "NaN", "Infinity", "1 2", "e5"}) {
    EXPECT_FALSE(Decimal::from_string(bad).has_value()) << bad;
  }
}

TEST(Decimal, ComparisonIsNumeric) {
  EXPECT_EQ(D("9.0"), D("9"));
  EXPECT_EQ(D("-0"), D("0"));
  EXPECT_LT(D("-1").compare(D("0.5")), 0);
  EXPECT_GT(D("1E+3").compare(D("999.99")), 0);
  // Equal in value, yet 12.50 keeps two decimal places and 12.5 one; same_representation tells
  // them apart.
  EXPECT_FALSE(D("12.50").same_representation(D("12.5")));
  EXPECT_TRUE(D("2.000").is_integer());
  EXPECT_FALSE(D("2.001").is_integer());
}

TEST(Decimal, FixedFormsRoundAsAsked) {
  // Both this value and the next are exact ties, settled by the even digit: 12.345 goes down to 4,
  // 12.355 up to 6.
  EXPECT_EQ(D("12.345").to_fixed(2, Rounding::HalfEven), "12.34");
  EXPECT_EQ(D("12.355").to_fixed(2, Rounding::HalfEven), "12.36");
  EXPECT_EQ(D("12.5").to_fixed(0, Rounding::Down), "12");
  EXPECT_EQ(D("5").to_fixed(2, Rounding::HalfEven), "5.00");
  EXPECT_EQ(D("0.05").to_fixed(2, Rounding::HalfEven), "0.05");
  EXPECT_EQ(D("1E+3").to_fixed(1, Rounding::HalfEven), "1000.0");
  // Floor moves towards negative infinity, so a negative value grows in magnitude.
  EXPECT_EQ(D("-1.21").to_fixed(1, Rounding::Floor), "-1.3");
  EXPECT_EQ(D("1.21").to_fixed(1, Rounding::Ceiling), "1.3");
}

TEST(Decimal, FaultsRaiseInsteadOfSpecialValues) {
  const DecimalContext ctx{28, Rounding::HalfEven};
  EXPECT_THROW(Decimal::divide(D("1"), D("0"), ctx), DecimalError);
  EXPECT_THROW(Decimal::divide(D("0"), D("0.00"), ctx), DecimalError);
  // Zero to the power zero is an error as well, not 1.
  EXPECT_THROW(Decimal::power(D("0"), 0, ctx), DecimalError);
  EXPECT_THROW(Decimal::power(D("0"), -1, ctx), DecimalError);
  EXPECT_THROW(Decimal::power(D("10"), 10000000, ctx), DecimalError);
  // The product would be 1E+1000090, whose exponent is too large, so it raises instead of giving
  // an infinity.
  EXPECT_THROW(Decimal::multiply(D("1E+999990"), D("1E+100"), ctx), DecimalError);
  // A huge exponent on a value near one is computed, not materialised.
  bool inexact = false;
  // The exact power would have seven million decimal places. The result is close to e^0.1, and
  // only its first eight characters are compared.
  const Decimal r = Decimal::power(D("1.0000001"), 1000000, ctx, &inexact);
  EXPECT_TRUE(inexact);
  EXPECT_EQ(r.to_string().substr(0, 8), "1.105170");
}

}  // namespace
