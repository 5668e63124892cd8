#pragma once

// Per-procedure complexity: cyclomatic and extended complexity, nesting
// depth, statement and GO TO counts, fan-in and fan-out over PERFORM and
// GO TO edges, each procedure rated LOW / MODERATE / HIGH. Every procedure
// of the flow report is graded on its own statements: the implicit
// paragraph ("") and a section's statements before its first paragraph too.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

using korvane::SourceLocation;

// A procedure's grade by its cyclomatic complexity; written "LOW",
// "MODERATE", "HIGH".
enum class ComplexityRating { LOW, MODERATE, HIGH };
std::string_view rating_value(ComplexityRating rating);

struct ComplexityThresholds {
  // Inclusive upper bound of LOW.
  int moderate = 10;
  // Inclusive upper bound of MODERATE; above it is HIGH.
  int high = 20;

  ComplexityRating rating(long long complexity) const;
  bool operator==(const ComplexityThresholds&) const = default;
};

struct ProcedureComplexity {
  std::string name;
  program_flow::ProcedureKind procedure_type = program_flow::ProcedureKind::PARAGRAPH;
  SourceLocation location;
  long long cyclomatic_complexity = 1;
  long long extended_complexity = 1;
  long long max_nesting_depth = 0;
  long long statement_count = 0;
  long long goto_count = 0;
  long long fan_in = 0;
  long long fan_out = 0;
  ComplexityRating rating = ComplexityRating::LOW;

  bool operator==(const ProcedureComplexity&) const = default;
  // {"name", "type", "location", "cyclomatic_complexity",
  // "extended_complexity", "max_nesting_depth", "statement_count",
  // "goto_count", "fan_in", "fan_out", "rating"}
  Json to_dict() const;
};

class ComplexityReport {
 public:
  std::string program_name;
  std::vector<ProcedureComplexity> procedures;
  ComplexityThresholds thresholds;

  // Computed from `procedures` on every read; nothing rounded.
  long long total_complexity() const;
  long long max_complexity() const;
  double mean_complexity() const;
  std::size_t moderate_count() const;
  std::size_t high_count() const;
  // GO TO statements per 100 statements; 0.0 without statements.
  double goto_density() const;

  // {"program_name", "procedures", "thresholds", "summary"}; the summary
  // rounds the mean and the density to two decimals.
  Json to_dict() const;
  Json summary_dict() const;
};

class ComplexityAnalyzer {
 public:
  explicit ComplexityAnalyzer(std::optional<ComplexityThresholds> thresholds = std::nullopt)
      : _thresholds(thresholds.value_or(ComplexityThresholds{})) {}

  // Runs the program-flow analyser when no flow report is given.
  ComplexityReport analyze(const models::CobolProgram& ast,
                           const program_flow::ProgramFlowReport* flow_report = nullptr) const;

  // Procedure name -> the statement lists of every procedure of that name
  // (a section's own statements, a paragraph's, the implicit paragraph's
  // under "").
  using ParagraphMap = std::unordered_map<std::string, std::vector<const korvane::NodeList*>>;
  using FanMap = std::unordered_map<std::string, std::unordered_set<std::string>>;

  // (decisions, extra boolean operators, maximum nesting depth). Walked with
  // an explicit stack: statement nesting of any depth is safe.
  static std::tuple<long long, long long, long long> _analyze_paragraph(
      const models::CobolParagraph& para);

 private:
  static ParagraphMap _collect_paragraph_map(const models::CobolDivision& proc_division);
  // (fan_in, fan_out)
  static std::pair<FanMap, FanMap> _collect_fan_counts(
      const program_flow::ProgramFlowReport& flow_report);
  static std::tuple<long long, long long, long long> _analyze_statements(
      std::span<const korvane::NodePtr> statements);

  ComplexityThresholds _thresholds;
};

}  // namespace korvane::analysis
