#pragma once

// The field constraint solver: one value, rendered through the field's
// PICTURE, that satisfies every constraint a branch arm places on a field,
// or the reason no such value exists.
//
// Three domains: an exact-decimal interval on the field's decimal grid
// minus single exclusions (numeric fields), the field's level-88 values
// (any field with an "in_set" or "not_in_set" constraint), and allow/deny
// sets of texts (every other field). Witness picking is deterministic: the
// grid midpoint scanning up past exclusions and wrapping to the low end;
// the first level-88 value left; the smallest allowed text, or a filler of
// one repeated letter.
//
// A constraint a domain cannot use (a value that is no number for a
// numeric field, ordering on text or on condition values, an unknown
// figurative word) answers Unsatisfiable "unsupported constraint": ignoring
// it could hand out a witness that never reaches the arm.

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "korvane/analysis/constraints.hpp"
#include "korvane/generators/data/layout.hpp"
#include "korvane/support/decimal.hpp"

namespace korvane::generators::data {

// No value can satisfy the constraint set as modeled.
struct Unsatisfiable {
  std::string reason;
  bool operator==(const Unsatisfiable&) const = default;
};

// A concrete value, already rendered through the field's PICTURE.
struct Witness {
  std::string value;
  bool operator==(const Witness&) const = default;
};

using SolveResult = std::variant<Witness, Unsatisfiable>;

// A witness satisfying every constraint on the field, or why none exists.
SolveResult solve(const FieldSpec& field_def,
                  const std::vector<analysis::FieldConstraint>& constraints);

// A chosen value rendered through the field's PICTURE by the value
// factory's rendering (render_field_value): a number saturates at the
// largest magnitude the field holds and rounds half-even to its decimal
// places, the sign dropped on an unsigned field; any other text is cut to
// the field's size in characters.
std::string render_value(const FieldSpec& field_def, const std::string& value);
// Whether a field of `category` holds a number: numeric, numeric-edited or
// floating-point.
bool _is_numeric_category(FieldCategory category);

}  // namespace korvane::generators::data
