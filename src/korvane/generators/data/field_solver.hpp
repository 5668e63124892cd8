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

struct DecimalLess {
  bool operator()(const support::Decimal& a, const support::Decimal& b) const {
    return a.compare(b) < 0;
  }
};

struct NumericDomain {
  support::Decimal lo;
  support::Decimal hi;
  std::int64_t decimals = 0;
  std::set<support::Decimal, DecimalLess> excluded;

  std::optional<std::string> pick() const;
};

struct TextDomain {
  std::optional<std::set<std::string>> allowed;
  std::set<std::string> forbidden;
  std::int64_t size = 1;

  std::optional<std::string> pick() const;
};

struct EnumDomain {
  std::vector<std::string> values;

  std::optional<std::string> pick() const;
};

SolveResult solve(const FieldSpec& field_def,
                  const std::vector<analysis::FieldConstraint>& constraints);

// Internals, readable by tests.
enum class ApplyResult { Ok, Empty, Unsupported };
NumericDomain _initial_numeric_domain(const FieldSpec& field_def);
support::Decimal _epsilon(std::int64_t decimals);
ApplyResult _apply_numeric(NumericDomain& domain, const analysis::FieldConstraint& c);
ApplyResult _apply_text(TextDomain& domain, const analysis::FieldConstraint& c);
ApplyResult _apply_enum(EnumDomain& domain, const analysis::FieldConstraint& c);
bool _rendered_numeric_ok(const std::string& rendered, const NumericDomain& domain);
// A chosen value rendered through the field's PICTURE by the value
// factory's rendering (render_field_value): a number saturates at the
// largest magnitude the field holds and rounds half-even to its decimal
// places, the sign dropped on an unsigned field; any other text is cut to
// the field's size in characters.
std::string render_value(const FieldSpec& field_def, const std::string& value);
bool _is_numeric_category(FieldCategory category);

}  // namespace korvane::generators::data
