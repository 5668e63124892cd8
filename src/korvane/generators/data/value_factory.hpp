#pragma once

// Synthetic cell values for the fields of a record layout: from level-88
// values, VALUE clauses, the field's name (dates, keys, money, names, ...)
// or random, always fitted to the field's PICTURE. The draws come from one
// seeded generator in a fixed order, so a seed reproduces a data set.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/generators/data/data_options.hpp"
#include "korvane/generators/data/layout.hpp"
#include "korvane/support/decimal.hpp"
#include "korvane/support/error.hpp"
#include "korvane/support/random.hpp"

namespace korvane::generators::data {

// The one rendering of a value into a field, without any draw: on a
// numeric field a number saturates at the largest magnitude the PICTURE
// holds and rounds half-even to its decimal places (the sign kept only on a
// signed field); anything else is cut to the field's size in characters,
// never inside a UTF-8 character, and a shorter text for a JUSTIFIED field
// is filled with spaces on the right to the field's size.
std::string render_number(const support::Decimal& value, const FieldSpec& field_def);
// The digits a numeric field stores (its P positions hold none) and the
// power of ten of the last one: 2 for 9PP, -3 for SVPP9, -2 for 9(3)V99.
std::int64_t stored_digits(const FieldSpec& field_def);
std::int64_t last_digit_exponent(const FieldSpec& field_def);
// Past this many P positions a field is taken to hold only zero.
inline constexpr std::int64_t kMaxScalingPositions = 1000;
std::string render_field_value(const FieldSpec& field_def, const std::string& value);

// A drawn cell of an OCCURS DEPENDING ON object as a count its tables
// allow: kept when it is one, else the drawn number picks one, so no extra
// draw shifts the others. A pinned value is the caller's to keep.
std::string fit_count(const std::string& drawn, const CountBounds& bounds,
                      const FieldSpec& field_def);
// A row's table occurrences past the count the row holds for their table
// are left empty: the record holds only that many.
void blank_past_counts(const std::vector<DependingLink>& links, std::vector<std::string>& cells);

// A unique column asked for more rows than its field has distinct values.
class UniqueValuesExhausted : public Error {
 public:
  explicit UniqueValuesExhausted(const std::string& message);
  ~UniqueValuesExhausted() override;
};

// How many distinct values a unique column of the field can take: 10^n on
// an unsigned numeric field of n digits (2 * 10^n - 1 signed), 36^size on
// text (26^size alphabetic); none when there is no practical limit.
std::optional<std::uint64_t> _distinct_capacity(const FieldSpec& field_def);

class ValueFactory {
 public:
  // Keeps references to both; the generator is shared with the caller.
  ValueFactory(support::SeededRandom& rng, const DataGeneratorOptions& opts);

  // What a field's name says: the word groups its name tokens meet (none
  // without semantic hints) and whether its column must be unique. Callers
  // that make many rows work it out once per field.
  struct NameHints {
    bool date = false, time = false, id = false, money = false, count = false, rate = false,
         flag = false, email = false, phone = false, state = false, zip = false, city = false,
         street = false, first = false, last = false, name = false, desc = false, code = false;
    bool unique = false;
  };
  NameHints name_hints(const FieldSpec& field_def) const;

  // The CSV cell for `field_def` in row `row` (from 0).
  std::string value_for(const FieldSpec& field_def, std::int64_t row) {
    return value_for(field_def, row, name_hints(field_def));
  }
  std::string value_for(const FieldSpec& field_def, std::int64_t row, const NameHints& hints);
  // `value` put into the field's shape; no draw, never flips the sign.
  std::string render(const FieldSpec& field_def, const std::string& value);

  // The k-th of the field's distinct values (0, 1, ... then negatives on a
  // signed numeric field; AAA, AAB, ... on text); none past the last.
  static std::optional<std::string> _distinct_value(const FieldSpec& field_def, std::uint64_t k);
  // `value` rendered into the field; on a signed field with a magnitude, and
  // with `allow_random_sign`, a draw makes one value in four negative.
  std::string _format_number(const support::Decimal& value, const FieldSpec& field_def,
                             bool allow_random_sign = true);
  std::string _format_number(double value, const FieldSpec& field_def,
                             bool allow_random_sign = true);
  // A fixed-point text for a field of W integer digits: a rounding that
  // carried into a new integer digit saturates to nines; `negative` puts a
  // sign in front unless the value is zero.
  static std::string _finish_number(std::string text, bool negative, std::int64_t W);

 private:
  std::string _make(const FieldSpec& field_def, std::int64_t row, const NameHints& hints);
  std::optional<std::string> _from_value_clause(const FieldSpec& field_def);
  std::string _condition_value(const std::string& value, const FieldSpec& field_def);
  std::string _fit_domain_value(const std::string& value, const FieldSpec& field_def);
  std::string _fit_text(const std::string& value, const FieldSpec& field_def) const;

  std::string _numeric_value(const FieldSpec& field_def, std::int64_t row, const NameHints& hints);
  std::optional<std::string> _date_digits(std::int64_t digits);
  std::optional<std::string> _time_digits(std::int64_t digits);
  std::int64_t _sequential_number(const FieldSpec& field_def, std::int64_t row);
  double _money_amount(const FieldSpec& field_def);
  std::string _float_value(const FieldSpec& field_def);

  std::string _text_value(const FieldSpec& field_def, std::int64_t row, const NameHints& hints);

  std::optional<std::string> _semantic_text(const NameHints& hints, const FieldSpec& field_def,
                                            std::int64_t row);

  support::SeededRandom& _rng;
  const DataGeneratorOptions& _opts;
  std::set<std::string> _unique;
  std::map<std::string, std::set<std::string>> _used;
  std::map<std::string, std::uint64_t> _next_distinct;
};

}  // namespace korvane::generators::data
