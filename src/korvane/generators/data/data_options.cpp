/*
 * Builds a complete options record from a set of optional parameters, starting from the defaults
 * and overwriting only what the caller gave. Values with a limited range are checked before they
 * are stored, and the first bad one throws, so the caller gets either a full record or none.
 */
#include "korvane/generators/data/data_options.hpp"

#include <cmath>

namespace korvane::generators::data {

OptionsValueError::OptionsValueError(const std::string& message) : Error(message) {}
OptionsValueError::~OptionsValueError() = default;

DataGeneratorOptions DataGeneratorOptions::make(const Params& p) {
  DataGeneratorOptions o;
  if (p.rows) {
    if (*p.rows < 0) throw OptionsValueError("rows must be >= 0, got " + std::to_string(*p.rows));
    o.rows = *p.rows;
  }
  // The seed has no default to fall back on, so an absent one is passed on as absent.
  o.seed = p.seed;
  if (p.include_filler) o.include_filler = *p.include_filler;
  if (p.include_redefines) o.include_redefines = *p.include_redefines;
  if (p.expand_occurs) o.expand_occurs = *p.expand_occurs;
  if (p.max_occurs) {
    if (*p.max_occurs < 1) {
      throw OptionsValueError("max_occurs must be >= 1, got " + std::to_string(*p.max_occurs));
    }
    o.max_occurs = p.max_occurs;
  }
  if (p.respect_values) o.respect_values = *p.respect_values;
  if (p.use_condition_values) o.use_condition_values = *p.use_condition_values;
  if (p.semantic_hints) o.semantic_hints = *p.semantic_hints;
  if (p.header_style) {
    if (*p.header_style != "short" && *p.header_style != "path") {
      throw OptionsValueError("header_style must be 'short' or 'path', got '" + *p.header_style +
                              "'");
    }
    o.header_style = *p.header_style;
  }
  if (p.unique_fields) o.unique_fields = *p.unique_fields;
  if (p.blank_rate) {
    const double r = *p.blank_rate;
    // NaN compares false with both bounds, so the finite test is what rejects it; 0.0 and 1.0
    // themselves pass.
    if (!std::isfinite(r) || r < 0.0 || r > 1.0) {
      throw OptionsValueError("blank_rate must be between 0.0 and 1.0");
    }
    o.blank_rate = r;
  }
  return o;
}

}  // namespace korvane::generators::data
