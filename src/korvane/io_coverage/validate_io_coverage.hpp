#pragma once

// Checks a coverage artifact file against the coverage schema
// (io-coverage-schema.json, built into the program). The schema keywords
// understood are the ones that schema uses: type, enum, required,
// properties, additionalProperties, items, minimum, maximum, minLength,
// pattern and local $ref.

#include <string>
#include <vector>

#include "korvane/support/json.hpp"

namespace korvane::io_coverage {

class CoverageSchemaValidator {
 public:
  explicit CoverageSchemaValidator(std::string artifact_path);

  // True when the artifact is readable JSON that the schema accepts; the
  // problems otherwise land in `errors`, in document order.
  bool validate();

  std::vector<std::string> errors;

 private:
  std::string artifact_path_;
};

// The problems of `instance` under `schema` (`root` resolves $ref).
std::vector<std::string> schema_errors(const Json& instance, const Json& schema, const Json& root);

// The built-in coverage schema.
const Json& coverage_schema();

}  // namespace korvane::io_coverage
