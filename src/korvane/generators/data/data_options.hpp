#pragma once

// The options of synthetic data generation and of record flattening. Every
// field is optional when the record is built; `make` checks the values and
// refuses a bad one with a message a command can print as it is.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korvane/support/error.hpp"

namespace korvane::generators::data {

// A rejected option value.
class OptionsValueError : public Error {
 public:
  explicit OptionsValueError(const std::string& message);
  ~OptionsValueError() override;
};

struct DataGeneratorOptions {
  // What a caller may give; anything left out takes the default below.
  struct Params {
    std::optional<std::int64_t> rows;
    std::optional<std::int64_t> seed;
    std::optional<bool> include_filler;
    std::optional<bool> include_redefines;
    std::optional<bool> expand_occurs;
    std::optional<std::int64_t> max_occurs;
    std::optional<bool> respect_values;
    std::optional<bool> use_condition_values;
    std::optional<bool> semantic_hints;
    std::optional<std::string> header_style;
    std::optional<std::vector<std::string>> unique_fields;
    std::optional<double> blank_rate;
  };

  // Raises OptionsValueError: rows below 0, max_occurs below 1, a
  // header_style other than "short" or "path", blank_rate outside 0..1.
  static DataGeneratorOptions make(const Params& params);

  std::int64_t rows = 10;
  std::optional<std::int64_t> seed;
  bool include_filler = false;
  bool include_redefines = false;
  bool expand_occurs = true;
  std::optional<std::int64_t> max_occurs;
  bool respect_values = true;
  bool use_condition_values = true;
  bool semantic_hints = true;
  std::string header_style = "short";
  std::vector<std::string> unique_fields;
  double blank_rate = 0.0;

  bool operator==(const DataGeneratorOptions&) const = default;
};

}  // namespace korvane::generators::data
