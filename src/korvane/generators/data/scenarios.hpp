#pragma once

// The scenario planner: branch arms solved into field witnesses, merged
// greedily into as few scenarios as can honestly reach them, with one
// outcome per arm (targeted, merged into a scenario, or missed and why).
//
// Two arms of one branch never share a scenario: the first arm that
// matches wins, so a fixture cannot reach both even when their fields are
// disjoint.
//
// Mode "all" adds the fixed families (empty input, error statuses,
// boundary values). An error-status scenario is planned only when its
// status override reaches a fixture's status map; one that could not (an
// output boundary, a CALL, a boundary without a status field) would claim
// an error path its fixtures never take, so it becomes a note in the
// plan's `unresolved` list instead.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/generators/data/layout.hpp"
#include "korvane/generators/data/seam_census.hpp"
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
  // Not serialised: the arm this scenario was planned for sits under a
  // condition no arm states, so its rows cannot be shown to reach it
  // beside another arm's; it is never merged into another scenario.
  bool merge_blocked = false;

  Json to_dict() const;
};

struct ScenarioPlan {
  std::vector<PlannedScenario> scenarios;
  ScenarioCoverage coverage;
  // Notes on scenarios the fixed families could not plan honestly, for the
  // fixture bundle's unresolved list; not part of the serialised plan.
  std::vector<std::string> unresolved;

  // {"scenarios", "coverage"}
  Json to_dict() const;
};

class ScenarioPlanner {
 public:
  // Mode "all" adds the fixed families; without a boundary report they
  // come from the constraint report alone (boundary values).
  ScenarioPlan plan(const analysis::ConstraintReport& constraint_report,
                    const analysis::program_flow::ProgramFlowReport& flow_report,
                    const BoundaryReport* boundary_report = nullptr,
                    const std::string& mode = "branches") const;
};

// Boundary categories whose IN sites are file-shaped input.
inline const std::set<BoundaryCategory> _IN_FILE_CATEGORIES = {BoundaryCategory::READ};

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
// Appends to `conjuncts` the conditions of the arms `branch` is nested in;
// true when some enclosing condition is not stated by any arm.
bool _add_path_conditions(const analysis::BranchConstraints& branch,
                          const std::map<std::string, const analysis::BranchConstraints*>& by_id,
                          std::vector<analysis::FieldConstraint>& conjuncts);
std::set<std::string> _touched_fields(const PlannedScenario& scenario);
std::pair<std::vector<PlannedScenario>, std::vector<ArmOutcome>> _merge_candidates(
    std::vector<std::pair<std::string, PlannedScenario>> candidates);

// The fixed families. Notes on error-status scenarios left out go to
// `notes` when given.
std::vector<PlannedScenario> _fixed_families(const analysis::ConstraintReport& constraint_report,
                                             const BoundaryReport* boundary_report,
                                             std::vector<std::string>* notes = nullptr);
std::optional<PlannedScenario> _empty_input_scenario(const BoundaryReport& boundary_report);
std::vector<PlannedScenario> _error_status_scenarios(const BoundaryReport& boundary_report,
                                                     std::vector<std::string>* notes = nullptr);
std::vector<PlannedScenario> _boundary_value_scenarios(
    const analysis::ConstraintReport& constraint_report);
// Why an override under `boundary_id` would reach no fixture's status map,
// or nothing when some boundary of that id reports the override.
std::optional<std::string> _override_unreachable(const BoundaryReport& boundary_report,
                                                 const std::string& boundary_id);
std::string _picture_ceiling(const FieldSpec& layout_field);
analysis::FieldConstraint _bound_constraint(const analysis::FieldConstraint& sample,
                                            const std::string& op, const std::string& value);
OrderedMap<std::optional<std::int64_t>> _sequence_boundaries(const PlannedScenario& scenario);

}  // namespace korvane::generators::data
