#pragma once

// Flattening of one record (a level-01 or level-77 data item with what is
// nested under it) into its elementary fields, as data generation, record
// layout lookups and constant folding see them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/generators/data/data_options.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/support/json.hpp"

namespace korvane::generators::data {

// The kind of value a field holds. NUMERIC is the only one holding a plain
// number; ALPHANUMERIC, ALPHABETIC and NATIONAL hold text; the rest hold
// neither in a form a generator or folder can use directly.
enum class FieldCategory {
  NUMERIC,
  NUMERIC_EDITED,
  ALPHANUMERIC,
  ALPHANUMERIC_EDITED,
  ALPHABETIC,
  NATIONAL,
  FLOAT,
  POINTER,
  INDEX,
};
std::string_view field_category_name(FieldCategory category);

// A table with OCCURS n TO m DEPENDING ON as a field under it sees it: the
// count's data name (upper-cased, its OF/IN qualifiers apart), the table's
// bounds and which of its occurrences the field is (0 when tables are not
// expanded).
struct DependingOccurrence {
  std::string object;
  std::vector<std::string> qualifiers;
  std::int64_t min = 0;
  std::int64_t max = 0;
  std::int64_t occurrence = 0;
  bool operator==(const DependingOccurrence&) const = default;
};

// One elementary field of a flattened record. Immutable once built: the
// flattening hands out shared pointers to const.
struct FieldSpec {
  std::string name;    // the data name as written
  std::string column;  // unique within one flattened record
  FieldCategory category = FieldCategory::ALPHANUMERIC;
  // Characters in DISPLAY form (bytes of a POINTER or INDEX item); <= 0: no
  // limit.
  std::int64_t size = 0;
  // Digit positions of the value before and after the (implied) decimal
  // point, P positions included: 9PP has 3 integer digits, PPP9 4 decimal.
  std::int64_t integer_digits = 0;
  std::int64_t decimal_digits = 0;
  // How many of those positions are P, which hold no digit: the low-order
  // integer ones on a field with integer digits (9PP holds multiples of
  // 100), else the leading decimal places (PPP9 holds 0.0001 to 0.0009).
  std::int64_t scaling = 0;
  // The insertion positions (B, 0, /) of an edited text PICTURE: a value
  // moved in fills the other size - inserted positions (XX/XX takes four).
  std::int64_t inserted = 0;
  bool is_signed = false;
  // JUSTIFIED RIGHT text: a value moved in is aligned on the right, while a
  // VALUE clause or a level-88 value stands at the left, space-filled.
  bool justified = false;
  std::vector<std::string> condition_values;  // level-88 values, declared order
  std::optional<std::string> value_clause;    // raw VALUE text, quotes kept
  std::string qualified_name;                 // record name down to the field, "."
  std::vector<std::string> path;              // the same names, upper-cased
  // The DEPENDING ON tables holding the field, outermost first.
  std::vector<DependingOccurrence> depending;

  // {"name", "column", "qualified_name", "path", "category", "size",
  //  "integer_digits", "decimal_digits", "is_signed", "value_clause",
  //  "condition_values"}
  Json to_dict() const;
  bool operator==(const FieldSpec&) const = default;
};
using FieldSpecPtr = std::shared_ptr<const FieldSpec>;

// The elementary fields of `record` in layout order.
// - include_filler false leaves out elementary FILLER fields (the named
//   fields under a FILLER group stay);
// - include_redefines false leaves out every entry with REDEFINES and all
//   below it;
// - expand_occurs repeats a table's fields once per occurrence (capped by
//   max_occurs), suffixing the column with "_1", "_2", ...; without it one
//   occurrence stands for the table and the column carries no suffix;
// - header_style "short" names columns by the field name, "path" by the
//   dotted path; where two fields would share a column in "short" style
//   the path is used, and a remaining clash gets a "~2", "~3" suffix.
// Level-77 entries nested under the record and level-66/88 entries are not
// fields. A record without data children is one field itself. Raises
// CopybookLayoutError when expansion would pass kMaxFlattenedFields.
inline constexpr std::size_t kMaxFlattenedFields = 200000;
// The most integer (and the most decimal) digit positions a field's values
// are drawn over; a longer PICTURE is in error already.
inline constexpr std::int64_t kMaxValueDigits = 1000;
std::vector<FieldSpecPtr> flatten_record(const models::CobolDataItem& record,
                                         const DataGeneratorOptions& options = {});

// The texts of a level-88 VALUE list: quotes removed (a doubled quote read
// as one), figurative constants and numbers as written, and a "THRU" range
// of two whole numbers spanning at most kMaxExpandedRange values listed
// value by value; any other range gives its two ends.
inline constexpr std::int64_t kMaxExpandedRange = 256;
std::vector<std::string> expand_condition_values(const std::vector<std::string>& values);

// A quoted literal's content: the delimiters dropped and each doubled
// delimiter read as one; any other text comes back unchanged.
std::string _strip_literal_quotes(std::string_view text);

// The category, size and digit counts the flattening gives one elementary
// item.
FieldCategory category_of(const models::CobolDataItem& item);

// The tables with OCCURS ... DEPENDING ON in `records` and all they hold,
// occurrence 0 each: what an object's count must keep to.
std::vector<DependingOccurrence> depending_tables(
    const std::vector<const models::CobolDataItem*>& records);
// The counts a field may hold as the object of `tables` (those naming it by
// its name and qualifiers; the narrowest bounds when several do); none when
// it is no table's object.
struct CountBounds {
  std::int64_t min = 0;
  std::int64_t max = 0;
};
std::optional<CountBounds> depending_bounds(const FieldSpec& field_def,
                                            const std::vector<DependingOccurrence>& tables);
// Within one row of `fields`: each cell of a table occurrence whose count's
// field is in the row too, with that field's index. Outermost table first.
struct DependingLink {
  std::size_t field = 0;
  std::size_t object = 0;
  std::int64_t occurrence = 0;
};
std::vector<DependingLink> depending_links(const std::vector<FieldSpecPtr>& fields);

// The digit positions a numeric-edited PICTURE holds and whether it shows a
// sign (+, -, CR, DB): $$$9 holds at most 999, -ZZ9 down to -999.
struct EditedDigits {
  std::int64_t integer = 0;
  std::int64_t decimal = 0;
  bool sign = false;
};
EditedDigits edited_digits(std::string_view pattern);

}  // namespace korvane::generators::data
