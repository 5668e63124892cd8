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
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/generators/data/boundary_inventory.hpp"
#include "korvane/generators/data/layout.hpp"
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
  // Not serialised: the arm's procedure is performed only from these arms,
  // as (branch_id, base arm id), so the arm may join only a scenario that
  // holds one of them; null: any scenario's run gets there. (Shared: the
  // arms of one procedure mostly have the same list.)
  std::shared_ptr<const std::vector<std::pair<std::string, std::string>>> performed_by;
  // Not serialised: fields constrained only to take such an arm, so that a
  // scenario of its own performs the procedure; left out when the arm
  // joins a scenario that takes a performing arm already.
  std::set<std::string> path_fields;
  // Not serialised: the arms, as (branch_id, base arm id), a run of the
  // scenario takes because its witnesses say so: those of its arm keys and
  // the arms around them (`takes`), and the performing arms, with the arms
  // around them, whose conditions (`path_fields`) it holds to get to its
  // first arm (`path_takes`, left out with those fields when the arm joins
  // another scenario). An arm of a performed procedure may join a scenario
  // that takes an arm performing it.
  std::vector<std::pair<std::string, std::string>> takes;
  std::vector<std::pair<std::string, std::string>> path_takes;
  // Not serialised: per IF or EVALUATE before the arm that may leave its
  // paragraph, the arms of it that stay, as (branch_id, base arm id): the
  // arm joins only a scenario that takes one of each list (its own holds
  // the conditions of one, in `path_fields` and `path_takes`).
  std::vector<std::vector<std::pair<std::string, std::string>>> stays;
  // Not serialised: the numeric REDEFINES views the scenario's path reads
  // where the rows would lay out the alphanumeric view they redefine, by
  // the qualified name of that first view: its rows hold there a valid
  // number of the view's picture, in the view's own bytes (`bytes`: how
  // the fixture generator lays them out).
  struct ReadView {
    std::string first_name;
    FieldSpecPtr view;
    int bytes = 0;
  };
  std::vector<ReadView> read_views;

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
  // `uncarried_views`, when given: the qualified names of the fields of a
  // REDEFINES view, in a record the fixtures lay out, that no fixture
  // column carries. The rows fill those bytes through another view, so no
  // witness sets them: an arm that tests one is missed. `rowless_fields`,
  // when given: the fields only the records of input files given no rows
  // fill; an arm that tests one is missed too.
  ScenarioPlan plan(const analysis::ConstraintReport& constraint_report,
                    const analysis::program_flow::ProgramFlowReport& flow_report,
                    const BoundaryReport* boundary_report = nullptr,
                    const std::string& mode = "branches",
                    const std::set<std::string>* uncarried_views = nullptr,
                    const std::set<std::string>* rowless_fields = nullptr) const;
};

// Whether the IN sites of a boundary category are file-shaped input. (A
// function, not a set: nothing to build before main.)
constexpr bool _is_in_file_category(BoundaryCategory category) {
  return category == BoundaryCategory::READ;
}

}  // namespace korvane::generators::data
