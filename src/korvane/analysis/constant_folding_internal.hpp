#pragma once

// The value layer under constant folding: literal tests, seeds, exact fits and renderings.
// Only the constant_folding module's sources and its tests include this header.

#include "korvane/analysis/constant_folding.hpp"

namespace korvane::analysis {

// Numeric literal of the source: optional sign, digits, optional point and
// digits (or a point and digits alone: ".25"). Quoted literal: same delimiter at both ends.
bool _is_numeric_literal(std::string_view text);
bool _is_quoted_literal(std::string_view text);
std::optional<FoldField> _safe_resolve(FieldLookup& index, const std::optional<std::string>& name);
// Structural: numeric field, sign allowed, no digit beyond the decimal
// places, magnitude below 10 ** integer_digits. No rounding anywhere.
bool _fits_exactly(const support::Decimal& value, const FoldField& field);
std::optional<KnownValue> _seed_value(const std::string& raw, const FoldField& field);
std::string _render(const KnownValue& value, const FoldField& field);
std::string _render_numeric(const support::Decimal& value, const FoldField& field);
// The characters an edited receiver holds once a number (numeric-edited)
// or a text (alphanumeric-edited) is moved into it; null where the field
// is not of that kind or the compilers may show other characters.
// `whole_only`: null too where the receiver cannot hold the number whole
// (an arithmetic result, which a size error or a cut may change).
std::optional<std::string> _edit_number(const support::Decimal& value, const FoldField& field,
                                        bool whole_only = false);
std::optional<std::string> _edit_text(const std::string& text, const FoldField& field);

}  // namespace korvane::analysis
