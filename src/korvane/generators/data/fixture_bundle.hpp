#pragma once

// The fixture bundle: the versioned record model of one program's generated
// test fixtures (scenarios, each with one mock fixture per boundary and the
// expectations a test can assert), with its serialised form and JSON text.
//
// The records are plain and check nothing. Every `to_dict` builds a new
// tree, so a caller (the CSV directory writer edits its manifest tree) may
// change the result without touching the records. Maps that reach JSON
// (rows, status, terminal, layouts) keep insertion order.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/generators/data/boundary_inventory.hpp"
#include "korvane/generators/data/layout.hpp"
#include "korvane/support/json.hpp"

namespace korvane::generators::data {

// The version of the bundle format.
inline constexpr std::int64_t BUNDLE_VERSION = 1;

// An insertion-ordered map of texts: a mock row (column -> cell), a status
// map or a terminal map.
using TextMap = std::vector<std::pair<std::string, std::string>>;

// The entry's value, or null when the map has no such key.
const std::string* text_map_get(const TextMap& map, const std::string& key);
// Sets the key; an existing key keeps its place and takes the new value.
void text_map_set(TextMap& map, const std::string& key, std::string value);

// An expectation's asserted value: absent, an integer or a text.
using ExpectationValue = std::optional<std::variant<std::int64_t, std::string>>;

struct Expectation {
  Expectation() = default;
  Expectation(std::string kind_, std::string ref_, ExpectationValue value_ = std::nullopt,
              std::optional<std::string> note_ = std::nullopt)
      : kind(std::move(kind_)),
        ref(std::move(ref_)),
        value(std::move(value_)),
        note(std::move(note_)) {}

  std::string kind;  // "call_count", "field_equals" or "stub"
  std::string ref;   // boundary id, qualified data name or CALL argument
  ExpectationValue value;
  std::optional<std::string> note;

  bool operator==(const Expectation&) const = default;
  // {"kind", "ref", "value", "note"}; absent values are null.
  Json to_dict() const;
};

struct CoverageSummary {
  std::int64_t total_boundaries = 0;
  std::int64_t resolved_boundaries = 0;
  std::int64_t unresolved_boundaries = 0;

  bool operator==(const CoverageSummary&) const = default;
  // {"total_boundaries", "resolved_boundaries", "unresolved_boundaries"}
  Json to_dict() const;
};

struct BoundaryFixture {
  BoundaryFixture() = default;
  BoundaryFixture(BoundaryRef ref_, std::string direction_)
      : ref(std::move(ref_)), direction(std::move(direction_)) {}

  BoundaryRef ref;
  std::string direction;
  std::vector<FieldSpecPtr> layout;  // the fields of one row, column order
  std::vector<TextMap> sequence;     // one row per invocation
  std::optional<TextMap> terminal;   // status after the rows run out
  TextMap status;                    // status of every ordinary invocation
  std::string provenance = "picture-random";
  std::vector<std::string> unresolved;

  // Layout fields compare by value.
  bool operator==(const BoundaryFixture& other) const;
  // {"category", "key", "paragraph", "line", "direction", "layout",
  //  "sequence", "terminal", "status", "provenance", "unresolved"}; an empty
  // terminal is written null like an absent one.
  Json to_dict() const;
};

struct Scenario {
  Scenario() = default;
  Scenario(std::string name_, std::string intent_, std::optional<std::string> entry_ = std::nullopt)
      : name(std::move(name_)), intent(std::move(intent_)), entry(std::move(entry_)) {}

  std::string name;
  std::string intent;
  std::optional<std::string> entry;
  std::vector<BoundaryFixture> fixtures;
  std::vector<Expectation> expectations;
  std::vector<std::string> unconstrained;

  bool operator==(const Scenario&) const = default;
  // {"name", "intent", "entry", "fixtures", "expectations", "unconstrained"}
  Json to_dict() const;
};

// The serialised field lists of fixture layouts, kept while a bundle's
// scenarios are written: its scenarios lay out the same records again and
// again. Each list is held, so no field's address is reused meanwhile.
class LayoutTrees {
 public:
  const Json& of(const std::vector<FieldSpecPtr>& fields);

 private:
  static constexpr std::size_t kKept = 256;
  std::map<std::vector<FieldSpecPtr>, Json> trees_;
};

// Layout name -> its fields, in order of first registration.
using LayoutMap = std::vector<std::pair<std::string, std::vector<FieldSpecPtr>>>;

struct FixtureBundle {
  FixtureBundle() = default;
  FixtureBundle(std::optional<std::string> program_name_, std::int64_t seed_)
      : program_name(std::move(program_name_)), seed(seed_) {}

  std::optional<std::string> program_name;
  std::int64_t seed = 0;
  std::vector<Scenario> scenarios;
  LayoutMap layouts;
  CoverageSummary coverage;
  std::vector<std::string> unresolved;
  std::int64_t bundle_version = BUNDLE_VERSION;
  std::optional<Json> scenario_coverage;

  bool operator==(const FixtureBundle& other) const;
  // {"bundle_version", "program_name", "seed", "scenarios", "layouts",
  //  "coverage", "unresolved", "scenario_coverage"}; the last key is always
  // present, null when absent.
  Json to_dict() const;
  // The JSON text of to_dict(): indented by `indent` blanks per level, or on
  // one line when `indent` is absent; no trailing line break.
  std::string to_json(std::optional<int> indent = 2) const;
  // Writes the members of to_dict(), in its order, into the object open in
  // `out`, so a command can put its own keys first. The text equals that of
  // to_dict(); only one scenario part (a fixture, an expectation list) is
  // held as a tree at a time.
  void write_members(support::JsonStream& out) const;
  // write_members in parts, for a writer that gets the scenarios one at a
  // time: the members before "scenarios", one element of that list, and
  // the members after it.
  void write_head(support::JsonStream& out) const;
  // `layouts`, when given, keeps the layouts written for the next scenario.
  static void write_scenario(support::JsonStream& out, const Scenario& scenario,
                             LayoutTrees* layouts = nullptr);
  void write_tail(support::JsonStream& out) const;

  // The bundle as a directory of CSV files with a manifest (bundle_csv.cpp).
  void write_csv_dir(const std::filesystem::path& path) const;
};

// Field lists compared field by field (not by pointer).
bool same_fields(const std::vector<FieldSpecPtr>& a, const std::vector<FieldSpecPtr>& b);

}  // namespace korvane::generators::data
