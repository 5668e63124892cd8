#pragma once

// The technical-debt score of one program: four weighted components
// (complexity, redundancy, control flow, size) rolled into a 0-100 score,
// its letter grade, and the procedures that contribute most.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "korvane/analysis/complexity.hpp"
#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/analysis/recursion_check.hpp"
#include "korvane/analysis/redundancy.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

struct DebtWeights {
  double complexity = 30.0;
  double redundancy = 30.0;
  double control_flow = 30.0;
  double size = 10.0;

  double total() const { return complexity + redundancy + control_flow + size; }
  bool operator==(const DebtWeights&) const = default;
};

struct ComponentBreakdown {
  std::string name;
  double score = 0.0;
  double weight = 0.0;
  std::vector<std::string> findings;

  double contribution() const { return score * weight; }
  // {"name", "score" (two decimals), "weight", "findings"}
  Json to_dict() const;
};

struct OffenderProcedure {
  std::string name;
  korvane::SourceLocation location;
  double severity = 0.0;
  std::vector<std::string> reasons;

  // {"name", "location", "severity" (two decimals), "reasons"}
  Json to_dict() const;
};

class TechnicalDebtReport {
 public:
  std::string program_name;
  double score = 0.0;
  std::string grade = "A";
  DebtWeights weights;
  std::vector<ComponentBreakdown> components;
  std::vector<OffenderProcedure> top_offenders;
  Json complexity_summary = Json::object();
  Json redundancy_summary = Json::object();

  // {"program_name", "score", "grade", "weights", "components",
  // "top_offenders", "complexity_summary", "redundancy_summary"}
  Json to_dict() const;
};

class TechnicalDebtAnalyzer {
 public:
  // The defaults of the size threshold and of the offenders listed.
  static constexpr long long _DEFAULT_SIZE_THRESHOLD = 50;
  static constexpr long long _DEFAULT_TOP_N = 5;

  explicit TechnicalDebtAnalyzer(std::optional<DebtWeights> weights = std::nullopt,
                                 long long size_threshold = _DEFAULT_SIZE_THRESHOLD)
      : _weights(weights.value_or(DebtWeights{})), _size_threshold(size_threshold) {}

  // Each report not given is computed here; one flow report serves all.
  // `top_n`: none lists every offender, a negative count drops that many
  // from the end.
  TechnicalDebtReport analyze(models::CobolProgram& ast,
                              const program_flow::ProgramFlowReport* flow_report = nullptr,
                              const ComplexityReport* complexity_report = nullptr,
                              const RedundancyReport* redundancy_report = nullptr,
                              const RecursionRiskReport* recursion_report = nullptr,
                              std::optional<long long> top_n = _DEFAULT_TOP_N) const;

  static ComponentBreakdown _complexity_component(const ComplexityReport& report,
                                                  const DebtWeights& weights);
  static ComponentBreakdown _redundancy_component(const RedundancyReport& report,
                                                  const ComplexityReport& complexity_report,
                                                  const DebtWeights& weights);
  static ComponentBreakdown _control_flow_component(
      const models::CobolProgram& ast, const program_flow::ProgramFlowReport& flow_report,
      const RecursionRiskReport& recursion_report, const ComplexityReport& complexity_report,
      const DebtWeights& weights);
  ComponentBreakdown _size_component(const ComplexityReport& report,
                                     const DebtWeights& weights) const;
  static std::vector<OffenderProcedure> _top_offenders(
      const ComplexityReport& complexity_report, const RedundancyReport& redundancy_report,
      const program_flow::ProgramFlowReport& flow_report,
      const RecursionRiskReport& recursion_report, std::optional<long long> top_n);

 private:
  DebtWeights _weights;
  long long _size_threshold;
};

}  // namespace korvane::analysis
