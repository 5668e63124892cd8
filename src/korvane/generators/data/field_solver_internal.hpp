#pragma once

// The solver's three domains and the steps that narrow them.
// Only the field_solver module's sources and its tests include this header.

#include "korvane/generators/data/field_solver.hpp"

namespace korvane::generators::data {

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
  // The field holds a number: its values compare by value (a bound keeps
  // the level-88 values on its side, 5 equals 05).
  bool numeric = false;

  std::optional<std::string> pick() const;
};

enum class ApplyResult { Ok, Empty, Unsupported };
// The field as the solver reads it: a COMP-1 or COMP-2 item gets a real
// range (signed, four decimal places); any other field is itself.
FieldSpec _solved_form(const FieldSpec& field_def);
NumericDomain _initial_numeric_domain(const FieldSpec& field_def);
support::Decimal _epsilon(std::int64_t decimals);
ApplyResult _apply_numeric(NumericDomain& domain, const analysis::FieldConstraint& c);
ApplyResult _apply_text(TextDomain& domain, const analysis::FieldConstraint& c);
ApplyResult _apply_enum(EnumDomain& domain, const analysis::FieldConstraint& c);
bool _rendered_numeric_ok(const std::string& rendered, const NumericDomain& domain);

}  // namespace korvane::generators::data
