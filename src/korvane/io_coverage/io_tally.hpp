#pragma once

// The I/O coverage reporter: files the results of a test run under the
// catalogue of I/O statement variations and builds, checks and writes the
// coverage artifact "io-coverage.json".

#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "korvane/support/error.hpp"
#include "korvane/support/json.hpp"

namespace korvane::io_coverage {

// The failure kinds the coverage tool tells apart.
class FileNotFoundError : public Error {
 public:
  using Error::Error;
  ~FileNotFoundError() override;
};
class ValueError : public Error {
 public:
  using Error::Error;
  ~ValueError() override;
};
// Text that is not JSON; a ValueError, as callers that handle bad values
// handle it too.
class JsonDecodeError : public ValueError {
 public:
  using ValueError::ValueError;
  ~JsonDecodeError() override;
};

// Coverage statuses and test types travel as their lower-case value texts.
namespace CoverageStatus {
inline constexpr const char* COVERED = "covered";
inline constexpr const char* PARTIAL = "partial";
inline constexpr const char* GAP = "gap";
inline constexpr const char* UNSUPPORTED = "unsupported";
}  // namespace CoverageStatus
namespace TestType {
inline constexpr const char* UNIT = "unit";
inline constexpr const char* CONTRACT = "contract";
inline constexpr const char* INTEGRATION = "integration";
}  // namespace TestType

// One catalogue variation. Text fields are null only for a catalogue row
// that is shorter than its header.
struct IoVariationCoverage {
  std::optional<std::string> variation_id;
  std::optional<std::string> verb;
  std::optional<std::string> organization;
  std::optional<std::string> access_mode;
  std::optional<std::string> qualifiers;
  std::optional<std::string> status;
  bool requires_fd = false;
  std::optional<std::string> ibm_reference;
  std::vector<Json> tests;
  std::optional<std::string> last_tested;
  std::optional<std::string> notes;

  // The artifact's variation entry ("id" first, eleven keys).
  Json to_json() const;
};

// The whole-run artifact. Fields hold JSON values because an artifact read
// back from a file keeps whatever kinds the file had.
struct IoCoverageArtifact {
  Json version = "1.0.0";
  Json generated_at = "";
  Json parser_version = "";
  Json total_variations = 0;
  Json covered_variations = 0;
  Json partial_variations = 0;
  Json gap_variations = 0;
  Json unsupported_variations = 0;
  Json coverage_percent = 0.0;
  Json variations = Json::array();
  Json summary = Json::object();
  Json metadata = Json::object();

  Json to_json() const;
  // Each member of `object` sets the field of its name; a member that names
  // no field is a ValueError.
  static IoCoverageArtifact from_json(const Json& object);
};

// The map returned by generate_report.
struct ReportResult {
  bool success = false;
  std::string output_path;
  Json coverage_percent;
  Json covered_variations;
  Json total_variations;
  Json gap_variations;
  std::vector<std::string> validation_errors;

  Json to_json() const;
};

// Current UTC time; tests inject a fixed one.
using CoverageClock = std::function<std::chrono::system_clock::time_point()>;

// "2024-01-02T03:04:05Z", with ".ffffff" before the Z when the
// microseconds are not zero.
std::string iso_utc_timestamp(std::chrono::system_clock::time_point t);

class IOCoverageReporter {
 public:
  // Empty or absent paths are searched for (the catalogue quietly becomes
  // null when none exists).
  explicit IOCoverageReporter(std::optional<std::string> catalog_path = std::nullopt,
                              std::optional<std::string> schema_path = std::nullopt,
                              CoverageClock clock = {});

  std::optional<std::string> _find_catalog_path(bool optional = false) const;
  std::optional<std::string> _find_schema_path(bool optional = false) const;
  void load_catalog();
  void load_pytest_results(const std::string& results_path);
  std::string _determine_test_type(const std::string& test_id) const;
  std::optional<std::string> _extract_io_variation(const std::string& test_id) const;
  IoCoverageArtifact generate_artifact() const;
  std::string _get_parser_version() const;
  void save_artifact(const IoCoverageArtifact& artifact, const std::string& output_path) const;
  std::vector<std::string> validate_artifact(const IoCoverageArtifact& artifact) const;
  // Writes the artifact to `output_path` only when it validates; the
  // result says which.
  ReportResult generate_report(const std::string& pytest_results_path,
                               const std::string& output_path);

  std::optional<std::string> catalog_path;
  std::optional<std::string> schema_path;
  std::vector<IoVariationCoverage> variations;
  // Variation identifier -> test result records, in first-filed order.
  std::vector<std::pair<std::string, std::vector<Json>>> test_results;

  // The records filed under `variation_id`; null when none.
  const std::vector<Json>* results_for(const std::string& variation_id) const;

 private:
  std::string now() const;
  CoverageClock clock_;
};

// The search locations, relative to the working directory, in order.
const std::vector<std::string>& catalog_search_paths();
const std::vector<std::string>& schema_search_paths();

// Parses JSON text read from a file. Syntax faults, and nesting deeper than
// kMaxJsonDepth levels (which would overflow the stack of every later walk),
// are JsonDecodeErrors whose text describes the fault.
inline constexpr int kMaxJsonDepth = 512;
Json parse_json(const std::string& text);

// Python str() of a JSON value, as the validation messages show values.
std::string py_str(const Json& value);

// The reporter run as a program: its options, then generate or
// validate-only. Prints to `out`; failures nothing handles are thrown.
int io_tally_main(const std::vector<std::string>& words, const std::string& prog, std::ostream& out,
                  std::ostream& err, CoverageClock clock = {});

}  // namespace korvane::io_coverage
