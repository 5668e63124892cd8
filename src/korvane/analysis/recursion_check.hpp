#pragma once

// Recursion and infinite-loop risk: out-of-line PERFORM cycles, GO TO and
// mixed PERFORM/GO TO loops graded by whether the loop has a way out, and
// CALLs (static, or dynamic through the values the dynamic-call tracker
// finds) of the program's own PROGRAM-ID. The loops come from the flow
// report's cycle list; this analysis only selects, grades and explains.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

// How a loop comes about, and how grave it is; each written as its name.
enum class RiskMechanism { PERFORM, GOTO, MIXED, CALL };
enum class RiskSeverity { HIGH, MEDIUM };
std::string_view mechanism_value(RiskMechanism mechanism);
std::string_view severity_value(RiskSeverity severity);

struct RecursionRisk {
  RiskMechanism mechanism = RiskMechanism::PERFORM;
  RiskSeverity severity = RiskSeverity::HIGH;
  std::string explanation;
  // The loop's procedures in loop order; empty for CALL.
  std::vector<std::string> procedures;
  // CALL: the program name the CALL targets.
  std::optional<std::string> program;
  bool is_dynamic = false;
  bool has_escape = false;
  // The flow node keys of `procedures`, in the same order, where the flow
  // report gave them; a paragraph whose name several sections bear is told
  // apart by its key. Not written.
  std::vector<std::string> procedure_keys;

  // "mechanism", "severity", "explanation", then "procedures" when not
  // empty, "program" and "is_dynamic" when program is set, "has_escape"
  // unless mechanism is CALL.
  Json to_dict() const;
};

class RecursionRiskReport {
 public:
  std::vector<RecursionRisk> risks;

  std::size_t risk_count() const { return risks.size(); }
  // {"risks": [...], "summary": {"risk_count", "high_severity_count"}}
  Json to_dict() const;
};

// The cycle kinds reported: PERFORM_RECURSION, GOTO_LOOP and MIXED.
bool is_loop_cycle_kind(program_flow::CycleKind kind);

// The CALLs between the programs of one file (recursion_check.cpp).
class RecursionCallGraph;

class RecursionRiskAnalyzer {
 public:
  RecursionRiskAnalyzer() = default;
  // For the programs of `file`'s file, whose dynamic CALLs the tracker has
  // read already (DynamicCallAnalyzer::analyze_file): the check reads the
  // CALL nodes as they are, and the CALLs between the programs are found
  // once for all of them. The tree must not change while this analyzer
  // serves it.
  explicit RecursionRiskAnalyzer(const models::CobolProgram& file)
      : _tracked_file(&file.first_program_of_file()) {}

  // Runs the program-flow analyser when no flow report is given. Unless
  // the program's file is tracked, the dynamic-call tracker first writes
  // the possible values of the CALL nodes of the whole file into it
  // (unless the program has no name).
  RecursionRiskReport analyze(models::CobolProgram& ast,
                              const program_flow::ProgramFlowReport* flow_report = nullptr) const;

  // Whether some member can end the run, return to a PERFORM at its end, or
  // pass control to a procedure outside the loop, by a statement that can
  // run (the report's taken_edges and returns_at_end; a hand-made report
  // without taken_edges is read by what its nodes and edges say is
  // written). Edges to IF/EVALUATE branch nodes lead to no procedure and
  // are no way out: the transfers written inside a branch arm have edges of
  // their own, from the member.
  static bool _has_escape(const std::vector<std::string>& cycle,
                          const program_flow::ProgramFlowReport& flow_report);

 private:
  std::vector<RecursionRisk> _perform_goto_risks(
      const program_flow::ProgramFlowReport& flow_report) const;
  std::vector<RecursionRisk> _call_loop_hazards(models::CobolProgram& ast) const;

  const models::CobolProgram* _tracked_file = nullptr;
  // The graph of the tracked file, made when first needed.
  mutable std::shared_ptr<RecursionCallGraph> _graph;
};

}  // namespace korvane::analysis
