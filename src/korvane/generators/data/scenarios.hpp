#pragma once

// The scenario planner: branch arms solved into field witnesses, merged
// greedily into as few scenarios as can honestly reach them, with one
// outcome per arm (targeted, merged into a scenario, or missed and why).
//
// Two arms of one branch never share a scenario: the first arm that
// matches wins, so a fixture cannot reach both even when their fields are
// disjoint.

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/support/json.hpp"

namespace korvane::generators::data {

struct ArmOutcome {
  std::string arm_key;
  std::optional<std::string> parent_proc;
  std::string status;  // "targeted", "merged" or "missed"
  std::optional<std::string> merged_into;
  std::optional<std::string> reason;

  bool operator==(const ArmOutcome&) const = default;
  Json to_dict() const;
};

struct ScenarioCoverage {
  std::int64_t total_arms = 0;
  std::int64_t targeted = 0;
  std::int64_t merged = 0;
  std::int64_t missed = 0;
  std::vector<ArmOutcome> details;

  Json to_dict() const;
};

template <typename V>
using OrderedMap = std::vector<std::pair<std::string, V>>;

struct PlannedScenario {
  std::string name;
  std::string intent;
  OrderedMap<std::vector<analysis::FieldConstraint>> field_constraints;
  OrderedMap<std::string> witnesses;
  std::vector<analysis::SequenceConstraint> sequence_constraints;
  OrderedMap<std::string> status_overrides;
  std::vector<std::string> arm_keys;

  Json to_dict() const;
};

struct ScenarioPlan {
  std::vector<PlannedScenario> scenarios;
  ScenarioCoverage coverage;

  Json to_dict() const;
};

class ScenarioPlanner {
 public:
  // Mode "all" would add the fixed families, which need the boundary
  // inventory; without one the plan holds the branch scenarios only.
  ScenarioPlan plan(const analysis::ConstraintReport& constraint_report,
                    const analysis::program_flow::ProgramFlowReport& flow_report,
                    const void* boundary_report = nullptr,
                    const std::string& mode = "branches") const;
};

// Internals, readable by tests.
std::string _base_arm_id(const std::string& arm_id);
std::map<std::string, const analysis::program_flow::BranchArm*> _arm_type_map(
    const analysis::program_flow::BranchNode& node);
std::string _scenario_name(const analysis::BranchConstraints& branch, const std::string& arm_id,
                           const analysis::program_flow::BranchArm* matched_arm);
std::string _reason_for_missing_arm(const analysis::BranchConstraints& branch,
                                    const std::string& arm_id);
std::pair<OrderedMap<std::string>, std::optional<std::string>> _solve_arm(
    const std::vector<analysis::FieldConstraint>& constraints);
bool _compatible(const PlannedScenario& existing, const PlannedScenario& candidate);
std::pair<std::vector<PlannedScenario>, std::vector<ArmOutcome>> _merge_candidates(
    std::vector<std::pair<std::string, PlannedScenario>> candidates);

}  // namespace korvane::generators::data
