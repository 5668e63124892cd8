// The value factory: order of sources, number formatting, date/time forms,
// name-driven text, text fitting, uniqueness and reproducibility by seed.

#include "korvane/generators/data/value_factory.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <set>
#include <string_view>

namespace {

using korvane::generators::data::DataGeneratorOptions;
using korvane::generators::data::FieldCategory;
using korvane::generators::data::FieldSpec;
using korvane::generators::data::ValueFactory;
using korvane::support::Decimal;
using korvane::support::SeededRandom;

// The tests describe fields by hand, give them to a factory built on a seeded random source, and
// compare the cell text that comes back. They exercise the path from a single number
// (_format_number) through a declared value (render) to a whole cell (value_for), and the numbered
// walk through a field's values that unique columns depend on. A factory carries state between
// calls, namely the position of its random source and the values a unique column has already
// given. Calls within a test therefore depend on their order, and each test starts with its own
// source.
FieldSpec num(std::string name, std::int64_t w, std::int64_t d = 0, bool sign = false) {
  FieldSpec f;
  f.name = f.column = std::move(name);
  f.category = FieldCategory::NUMERIC;
  f.integer_digits = w;
  f.decimal_digits = d;
  f.is_signed = sign;
  f.size = w + d;
  return f;
}

FieldSpec text(std::string name, std::int64_t size, FieldCategory c = FieldCategory::ALPHANUMERIC) {
  FieldSpec f;
  f.name = f.column = std::move(name);
  f.category = c;
  f.size = size;
  return f;
}

TEST(ValueFactory, FormatNumberSaturatesRoundsAndKeepsSign) {
  SeededRandom rng(1);
  DataGeneratorOptions opts;
  ValueFactory vf(rng, opts);
  // The inputs are decimal strings because a double holds neither 2.675 nor the 18-digit value
  // exactly.
  struct Case {
    std::int64_t w, d;
    bool sign;
    std::string value, text;
  };
  // Ties go to the even digit: 2.5 becomes 2, while 2.675 becomes 2.68 because the 7 before the
  // tie is odd. A value that is too large is clamped to nines, so 1234.567 gives 999.99. An
  // unsigned field drops the minus sign, and so does a value that rounds to zero: -0.001 gives
  // 0.00.
  const std::vector<Case> cases = {
      {3, 2, false, "1234.567", "999.99"},
      {3, 0, true, "-5", "-5"},
      {5, 2, true, "-0.001", "0.00"},
      {3, 0, false, "2.5", "2"},
      {2, 0, false, "-17", "17"},
      {0, 2, false, "7", "0.99"},
      {0, 0, true, "-42", "0"},
      {4, 2, false, "12.5", "12.50"},
      {3, 2, false, "2.675", "2.68"},
      {18, 0, false, "123456789012345678", "123456789012345678"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vf._format_number(*Decimal::from_string(c.value), num("X", c.w, c.d, c.sign), false),
              c.text)
        << c.value;
  // A declared value on a signed field never gains a sign.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(vf.render(num("X", 3, 0, true), "5"), "5");
  EXPECT_EQ(vf.render(num("X", 3), "ABCDEF"), "ABC");
}

// A P-scaled field holds only the values its stored digits reach in their
// places: 9PP multiples of 100 up to 900, PPP9 0.0001 to 0.0009.
TEST(ValueFactory, ScaledFieldsRenderOnTheirGrid) {
  SeededRandom rng(1);
  DataGeneratorOptions opts;
  ValueFactory vf(rng, opts);
  // num sets size to the number of places, three here, so size must be put back to the single
  // stored digit. With a scaling of 2 that digit stands in the hundreds place.
  FieldSpec hundreds = num("H", 3);
  hundreds.scaling = 2;
  hundreds.size = 1;
  FieldSpec tiny = num("T", 0, 4);
  tiny.scaling = 3;
  tiny.size = 1;
  FieldSpec small = num("S", 0, 3, true);
  small.scaling = 2;
  small.size = 1;
  struct Case {
    const FieldSpec* field;
    std::string value, text;
  };
  // Rounding happens on the stored digit, ties to even: 750 is 7.5 hundreds and goes to 800, 250
  // is 2.5 hundreds and goes to 200. Larger values clamp to the digit 9, and a value under half a
  // step becomes zero with its places kept, as in 0.000.
  const std::vector<Case> cases = {
      {&hundreds, "700", "700"},    {&hundreds, "7", "0"},        {&hundreds, "750", "800"},
      {&hundreds, "250", "200"},    {&hundreds, "12345", "900"},  {&hundreds, "-300", "300"},
      {&tiny, "0.0004", "0.0004"},  {&tiny, "0.00046", "0.0005"}, {&tiny, "5", "0.0009"},
      {&small, "-0.004", "-0.004"}, {&small, "-0.02", "-0.009"},  {&small, "0.0004", "0.000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(vf.render(*c.field, c.value), c.text) << c.field->name << " " << c.value;
  EXPECT_EQ(korvane::generators::data::_distinct_capacity(hundreds), 10u);
  EXPECT_EQ(korvane::generators::data::_distinct_capacity(small), 19u);
  EXPECT_EQ(ValueFactory::_distinct_value(hundreds, 3), "300");
  EXPECT_EQ(ValueFactory::_distinct_value(tiny, 9), "0.0009");
  // Indexes pass through the non-negative values first: 0 to 9 give 0.000 to 0.009, 10 gives
  // -0.001, and so 12 gives -0.003.
  EXPECT_EQ(ValueFactory::_distinct_value(small, 12), "-0.003");
  EXPECT_EQ(ValueFactory::_distinct_value(hundreds, 10), std::nullopt);
}

// Doubles are formatted with machine integers where the field allows; the
// text, and the sign draws, must be those of the exact decimal path: values
// at rounding ties, carries into a new digit, clamps, tiny and huge values.
TEST(ValueFactory, FormatNumberOfDoublesAgreesWithTheDecimalPath) {
  SeededRandom fast_rng(3), exact_rng(3), values(11);
  DataGeneratorOptions opts;
  // Both sources start from seed 3, so the factories stay in step only while the two paths take
  // the same number of draws. The samples come from a third source, which keeps them out of that
  // count.
  ValueFactory fast(fast_rng, opts), exact(exact_rng, opts);
  std::vector<double> samples = {0.0,    0.5,     1.5,   2.5,    2.675,   0.125, 0.005, 0.015,
                                 99.995, 99.9951, 999.5, 9.5,    1e-7,    3e-05, 1e15,  1e17,
                                 1.5e17, 1e19,    1e300, 5e-324, 12345.0, 0.1,   0.3,   1e18 - 1};
  for (int i = 0; i < 400; ++i) {
    const double k = static_cast<double>(values.integer(0, 999999999999LL));
    samples.push_back(k + values.unit());
    samples.push_back(values.real(0, 1000));
    samples.push_back(k);
  }
  for (std::int64_t w = 0; w <= 19; w += 1)
    for (std::int64_t d : {0, 1, 2, 5, 9}) {
      for (const bool sign : {false, true}) {
        const FieldSpec f = num("X", w, d, sign);
        for (const double v : samples) {
          char buf[64];
          // Without a precision, to_chars writes the shortest text that reads back as the same
          // double, so 2.675 arrives as 2.675 and not as the slightly smaller binary value. It
          // adds no terminating null, hence the explicit length.
          const auto res = std::to_chars(buf, buf + sizeof buf, v);
          const auto dec = Decimal::from_string(std::string_view(buf, res.ptr - buf));
          ASSERT_TRUE(dec);
          ASSERT_EQ(fast._format_number(v, f), exact._format_number(*dec, f))
              << v << " W=" << w << " D=" << d << " signed=" << sign;
        }
      }
    }
}

TEST(ValueFactory, SourcesComeInOrderConditionValueClauseThenGenerated) {
  SeededRandom rng(3);
  DataGeneratorOptions opts;
  ValueFactory vf(rng, opts);
  FieldSpec f = text("WS-STATUS", 2);
  f.condition_values = {"AA", "BB"};
  f.value_clause = "'ZZ'";
  // The value clause is set too, so a ZZ in one of the twenty draws would show that the condition
  // values did not come first.
  for (int i = 0; i < 20; ++i) {
    const auto v = vf.value_for(f, i);
    EXPECT_TRUE(v == "AA" || v == "BB") << v;
  }
  f.condition_values.clear();
  EXPECT_EQ(vf.value_for(f, 0), "ZZ");
  FieldSpec z = num("WS-AMT-X", 3, 2);
  z.value_clause = "ZERO";
  EXPECT_EQ(vf.value_for(z, 0), "0.00");  // rendered as the field shows it
  FieldSpec q = text("WS-Q", 1);
  q.value_clause = "QUOTE";
  EXPECT_EQ(vf.value_for(q, 0), "\"");
  FieldSpec sp = text("WS-SP", 5, FieldCategory::ALPHABETIC);
  sp.value_clause = "SPACES";
  EXPECT_EQ(vf.value_for(sp, 0), "     ");  // the figurative's value
  FieldSpec longer = text("WS-L", 3);
  longer.value_clause = "'ABCDEF'";
  EXPECT_EQ(vf.value_for(longer, 0), "ABC");
}

TEST(ValueFactory, NameDrivenNumbersAndText) {
  SeededRandom rng(11);
  DataGeneratorOptions opts;
  ValueFactory vf(rng, opts);
  for (int i = 0; i < 30; ++i) {
    // The date and time forms have lengths of their own, whatever the field allows: a 7-digit
    // OPEN-DT gets 6 digits and a 5-digit RUN-TIME gets 4, while a 14-digit TIMESTAMP starts with
    // eight zeros.
    const auto date8 = vf.value_for(num("CUST-DATE", 8), i);
    ASSERT_EQ(date8.size(), 8u);
    const int year = std::stoi(date8.substr(0, 4));
    EXPECT_TRUE(year >= 1970 && year <= 2030);
    EXPECT_EQ(vf.value_for(num("OPEN-DT", 7), i).size(), 6u);
    EXPECT_EQ(vf.value_for(num("RUN-TIME", 5), i).size(), 4u);
    EXPECT_EQ(vf.value_for(num("TIMESTAMP", 14), i).substr(0, 8), "00000000");
    EXPECT_LT(std::stod(vf.value_for(num("LINE-CNT", 5), i)), 1000.0);
    EXPECT_LT(std::stod(vf.value_for(num("MONTHLY-PAY", 9, 2), i)), 1000000.0);
    const auto flag = vf.value_for(text("CUST-FLAG", 1), i);
    EXPECT_TRUE(flag == "Y" || flag == "N");
    const auto email = vf.value_for(text("EMAIL-ADDR", 40), i);
    EXPECT_NE(email.find('@'), std::string::npos);
    const auto alpha = vf.value_for(text("WS-COMMENTARY-X", 100, FieldCategory::ALPHABETIC), i);
    EXPECT_EQ(alpha.size(), 32u);
    EXPECT_EQ(alpha.find_first_of("0123456789"), std::string::npos);
  }
  // An identifier is a prefix and the row number plus one, padded with zeros to the field's size.
  // In three characters only the prefix fits, so row 4 gives CUS.
  EXPECT_EQ(vf.value_for(text("CUST-ID", 8), 0), "CUS00001");
  EXPECT_EQ(vf.value_for(text("CUST-ID", 8), 1), "CUS00002");
  EXPECT_EQ(vf.value_for(text("CUST-ID", 3), 4), "CUS");
  DataGeneratorOptions plain;
  plain.semantic_hints = false;
  ValueFactory off(rng, plain);
  EXPECT_EQ(off.value_for(text("EMAIL", 10), 0).find('@'), std::string::npos);
}

// A unique column takes the field's values in order once random draws
// repeat, and fails rather than repeat when none is left.
TEST(ValueFactory, UniqueColumnsNeverRepeat) {
  SeededRandom rng(5);
  DataGeneratorOptions opts;
  opts.unique_fields = {"ws-d", "code-x"};
  opts.blank_rate = 0.5;  // never blanks a unique column
  ValueFactory vf(rng, opts);
  std::set<std::string> seen;
  // A one-digit field has ten values. The factory must remember them across calls although each
  // call receives a new FieldSpec, and the eleventh call finds none left.
  for (int i = 0; i < 10; ++i) seen.insert(vf.value_for(num("WS-D", 1), i));
  EXPECT_EQ(seen.size(), 10u);
  EXPECT_THROW(vf.value_for(num("WS-D", 1), 10), korvane::generators::data::UniqueValuesExhausted);
  std::set<std::string> codes;
  for (int i = 0; i < 36; ++i) {
    const std::string v = vf.value_for(text("CODE-X", 1), i);
    EXPECT_EQ(v.size(), 1u);
    codes.insert(v);
  }
  EXPECT_EQ(codes.size(), 36u);

  using korvane::generators::data::_distinct_capacity;
  EXPECT_EQ(_distinct_capacity(num("N", 2)), 100u);
  // Two digits give 100 magnitudes, 0.0 to 9.9, and all but zero also have a negative, which adds
  // 99.
  EXPECT_EQ(_distinct_capacity(num("N", 1, 1, true)), 199u);
  EXPECT_EQ(_distinct_capacity(text("T", 2)), 1296u);
  EXPECT_EQ(_distinct_capacity(text("T", 2, FieldCategory::ALPHABETIC)), 676u);
  EXPECT_EQ(_distinct_capacity(text("T", 20)), std::nullopt);
  EXPECT_EQ(_distinct_capacity(num("N", 19)), std::nullopt);
  EXPECT_EQ(ValueFactory::_distinct_value(num("N", 1, 1, true), 100), "-0.1");
  // The text is the index in base 36 with A as 0 and B as 1: 37 is 1 * 36 + 1, giving BB, filled
  // on the left with A.
  EXPECT_EQ(ValueFactory::_distinct_value(text("T", 3), 37), "ABB");
}

// What a VALUE clause declares is what the cell holds: figurative
// constants and ALL literals fill the field; bytes a CSV cannot carry as
// text come out as a hexadecimal literal.
TEST(ValueFactory, DeclaredValuesMeanWhatTheyDeclare) {
  SeededRandom rng(2);
  DataGeneratorOptions opts;
  ValueFactory vf(rng, opts);
  struct Case {
    FieldSpec field_def;
    const char* clause;
    const char* cell;
  };
  // Plain text comes back unpadded, so it's takes four characters of six, but a hexadecimal
  // literal shows the whole field: C1C2 in four bytes is followed by two spaces, 2020. An Ä takes
  // two bytes, so a field of three cuts the second letter in half and gets the hexadecimal form,
  // while a field of four holds two whole letters.
  const std::vector<Case> cases = {
      {text("A", 5), "ALL '*'", "*****"},
      {text("A", 5), "ALL \"*\"", "*****"},
      {text("A", 5), "ALL 'AB'", "ABABA"},
      {text("A", 4), "ZERO", "0000"},
      {text("A", 4), "ZEROES", "0000"},
      {text("A", 3), "QUOTES", "\"\"\""},
      {text("A", 3), "SPACE", "   "},
      {text("A", 2), "LOW-VALUES", "X'0000'"},
      {text("A", 2), "LOW-VALUE", "X'0000'"},
      {text("A", 2), "HIGH-VALUES", "X'FFFF'"},
      {text("A", 4), "X'C1C2'", "X'C1C22020'"},
      {text("A", 2), "X'4142'", "AB"},
      {text("A", 6), "'it''s'", "it's"},
      // A text keeps the bytes that fit (cobc shows C3 84 C3 for X(3)).
      {text("A", 3), "'ÄÖÜÖ'", "X'C384C3'"},
      {text("A", 4), "'ÄÖÜÖ'", "ÄÖ"},
      {text("A", 3), "ALL 'Ä'", "X'C384C3'"},
      {text("A", 4), "ALL 'Ä'", "ÄÄ"},
      {text("A", 2), "N'AB'", "AB"},
      {num("N", 3), "ZEROS", "0"},
      {num("N", 3), "12345", "999"},
      {num("N", 3, 0, true), "-7", "-7"},
      {num("N", 1, 2), "1.005", "1.00"},
  };
  for (const Case& c : cases) {
    FieldSpec f = c.field_def;
    f.value_clause = c.clause;
    EXPECT_EQ(vf.value_for(f, 0), c.cell) << c.clause;
  }
  // Level-88 values written as figurative constants or typed literals; a
  // plain literal's quotes are already gone.
  const std::pair<const char*, const char*> conditions[] = {
      {"LOW-VALUES", "X'000000'"}, {"SPACES", "   "},     {"X'00'", "X'002020'"},
      {"X'414243'", "ABC"},        {"N'AB'", "AB"},       {"AB", "AB"},
      {"ALL \"*\"", "***"},        {"ALL SPACES", "   "},
  };
  for (const auto& [value, cell] : conditions) {
    FieldSpec cond = text("A", 3);
    cond.condition_values = {value};
    EXPECT_EQ(vf.value_for(cond, 0), cell) << value;
  }
}

// Wide numeric fields draw every digit: past 18 digits and, from 16, with
// the low digits exact (a double would leave them even).
TEST(ValueFactory, WideNumbersDrawFromTheirWholeRange) {
  SeededRandom rng(8);
  DataGeneratorOptions opts;
  ValueFactory vf(rng, opts);
  int wide = 0, odd = 0;
  std::set<char> leading;
  for (int i = 0; i < 200; ++i) {
    const std::string v = vf.value_for(num("WS-X", 25, 2), i);
    const auto dot = v.find('.');
    ASSERT_NE(dot, std::string::npos) << v;
    ASSERT_LE(dot, 25u) << v;
    wide += dot > 18;
    // The integer part is padded to 25 digits before its first digit is taken, so a 24-digit value
    // counts as 0. The check on dot above keeps 25 - dot from wrapping round.
    leading.insert(std::string(25 - dot, '0').append(v, 0, dot)[0]);
    const std::string w = vf.value_for(num("WS-Y", 17), i);
    // Above 2^53, about 9.0e15, a double holds only even integers, so a draw through a double
    // could give an odd last digit only for the smaller values.
    odd += (w.back() - '0') % 2;
  }
  EXPECT_GT(wide, 150);
  EXPECT_GE(leading.size(), 8u);
  EXPECT_GT(odd, 50);
}

// A rate is drawn from 0 to 100, no further than its PICTURE holds, so
// that the values of a narrow rate spread instead of saturating.
TEST(ValueFactory, RatesSpreadOverWhatTheirPictureHolds) {
  struct Case {
    const char* name;
    std::int64_t w, d;
    bool sign;
    double top;
  };
  // top is the smaller of 100 and the largest value the digits hold: 9.9999 for one plus four
  // digits, 99 for two, and 100 where there are three or more integer digits.
  const std::vector<Case> cases = {
      {"INT-RATE", 1, 4, true, 9.9999},  {"DISC-PCT", 3, 2, false, 100.0},
      {"TAX-RATIO", 0, 3, false, 0.999}, {"LOAD-PERCENT", 2, 0, false, 99.0},
      {"WS-RATE", 5, 0, true, 100.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SeededRandom rng(3);
    DataGeneratorOptions opts;
    ValueFactory vf(rng, opts);
    std::set<std::string> seen;
    int at_top = 0;
    double highest = 0;
    for (int i = 0; i < 200; ++i) {
      const std::string v = vf.value_for(num(c.name, c.w, c.d, c.sign), i);
      const double x = std::abs(std::stod(v));
      EXPECT_LE(x, c.top + 1e-9) << v;
      if (!c.sign) EXPECT_NE(v.front(), '-') << v;
      // The tolerance absorbs the conversion to double and is far below the finest step here,
      // 0.0001, so a neighbouring value is not taken for the top.
      at_top += x >= c.top - 1e-9;
      highest = std::max(highest, x);
      seen.insert(v);
    }
    EXPECT_LT(at_top, 10);
    EXPECT_GT(highest, c.top / 2);
    // The bound follows the range: 50 for a top of 100, 49 for 99, 4 for 9.9999, and 0 for 0.999,
    // where the cast drops the fraction.
    EXPECT_GT(seen.size(), std::min<std::size_t>(50, static_cast<std::size_t>(c.top / 2)));
  }
}

// Given names 5 to 9 letters, surnames 3 to 9, cities 6 to 12 characters.
TEST(ValueFactory, WordListsKeepTheirStatedLengths) {
  SeededRandom rng(4);
  DataGeneratorOptions opts;
  ValueFactory vf(rng, opts);
  for (int i = 0; i < 400; ++i) {
    const auto first = vf.value_for(text("FIRST-NAME", 30), i);
    EXPECT_TRUE(first.size() >= 5 && first.size() <= 9) << first;
    const auto last = vf.value_for(text("LAST-NAME", 30), i);
    EXPECT_TRUE(last.size() >= 3 && last.size() <= 9) << last;
    const auto city = vf.value_for(text("CITY", 30), i);
    EXPECT_TRUE(city.size() >= 6 && city.size() <= 12) << city;
  }
}

TEST(ValueFactory, SameSeedGivesTheSameCells) {
  const std::vector<FieldSpec> fields = {num("ACCT-ID", 11), text("CUST-NAME", 25),
                                         num("BAL", 10, 2, true), text("ZIP", 10),
                                         num("X", 4, 2, true)};
  // Source and factory are made anew in each call, so the 100 cells depend on the seed alone. The
  // fields share one source, which makes the order of fields part of the result.
  auto cells = [&](std::uint64_t seed) {
    SeededRandom rng(seed);
    DataGeneratorOptions opts;
    ValueFactory vf(rng, opts);
    std::vector<std::string> out;
    for (int r = 0; r < 20; ++r)
      for (const auto& f : fields) out.push_back(vf.value_for(f, r));
    return out;
  };
  EXPECT_EQ(cells(99), cells(99));
  EXPECT_NE(cells(99), cells(100));
}

}  // namespace
