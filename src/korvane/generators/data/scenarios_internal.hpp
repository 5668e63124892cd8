#pragma once

// The arm solving, merging and fixed-family steps of the scenario planner.
// Only the scenarios module's sources and its tests include this header.

#include "korvane/generators/data/scenarios.hpp"

namespace korvane::generators::data {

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
// What the way to an arm adds to its own conjuncts.
struct PathConditions {
  // Some enclosing condition is not stated by any arm.
  bool opaque = false;
  // An enclosing arm's condition can never hold: no run gets here.
  bool never = false;
  // Why a value tested on the way is not the witness's: the field may be
  // written after an enclosing condition and before a later test.
  std::optional<std::string> unknown;
  // Fields a READ fills again between two of their tests: a conflict
  // between those tests proves nothing (the rows may differ).
  std::set<std::string> refilled;
  // The outermost branch on the way (the one at the top of its procedure).
  const analysis::BranchConstraints* top = nullptr;
  // The arms around the branch whose conditions were added, as (branch_id,
  // base arm id), innermost first.
  std::vector<std::pair<std::string, std::string>> arms;
};
// Appends to `conjuncts` the conditions of the arms `branch` is nested in.
// `instead`, when given: per branch id on the way, another arm to go
// through (one whose WHEN phrase shares its statements), or the part of an
// arm split at OR to take (its full arm id) rather than the first.
PathConditions _add_path_conditions(
    const analysis::BranchConstraints& branch,
    const std::map<std::string, const analysis::BranchConstraints*>& by_id,
    std::vector<analysis::FieldConstraint>& conjuncts,
    const std::map<std::string, std::string>* instead = nullptr);
// The arms (branch_id, base arm id) one of which a scenario must hold for
// an arm whose way starts at `top` to run in it, given the fields the arm's
// witnesses set; none when any scenario's run gets there.
std::optional<std::vector<std::pair<std::string, std::string>>> _performing_arms(
    const analysis::BranchConstraints& top, const std::set<std::string>& fields);
// A field of `fields` that code run before `top`'s test may write on every
// way a run gets there (from the entry, or through each performing arm),
// so that no witness surely holds at the test; none when some way keeps
// them all or the ways are not known.
std::optional<std::string> _written_before_top(const analysis::BranchConstraints& top,
                                               const std::set<std::string>& fields);
// For an arm whose way starts at `top` and tests only `field`, which code
// before `top`'s test writes: the first way `top.set_before` lists that
// sets the field to a value the arm's tests hold of and whose own way can
// be stated. Then `conjuncts` become the conditions of that way and `path`
// goes on from it (its arms added, `top` the outermost branch of that way);
// false, with both unchanged, when there is none.
bool _reroute_through_setter(const analysis::BranchConstraints& top, const std::string& field,
                             const std::map<std::string, const analysis::BranchConstraints*>& by_id,
                             std::vector<analysis::FieldConstraint>& conjuncts,
                             PathConditions& path);
// For an arm whose way starts at `top` and tests `field`, which a MOVE just
// before `top` copies from another field unchanged: the arm's tests of
// `field` become tests of that field, when nothing before `top`'s test
// writes the fields they then test. False, with `conjuncts` unchanged,
// otherwise.
bool _read_through_copy(const analysis::BranchConstraints& top, const std::string& field,
                        std::vector<analysis::FieldConstraint>& conjuncts);
// For an arm that tests `field`, which the READ just before `top` sets by
// whether its file is at its end: the record count of that file that
// brings the run there with a value the arm's tests of the field hold of
// (none fixed when any record will do), the tests of the field and of
// every other the same READ sets so (its FILE STATUS, a flag, a byte of
// the status) taken together and then dropped from `conjuncts` (no row
// sets them); none, `conjuncts` unchanged,
// when neither value meets them or an empty file leaves other tests on
// the way.
std::optional<analysis::SequenceConstraint> _read_end_sequence(
    const analysis::BranchConstraints& top, const std::string& field,
    std::vector<analysis::FieldConstraint>& conjuncts);
// The conjuncts that take a run into one of `arms` (a performing arm, and
// the way to it, up through the arms that perform its own procedure), the
// first whose way can be stated; nothing when none can. `taken`, when
// given, receives the arms of that way, as (branch_id, base arm id).
std::optional<std::vector<analysis::FieldConstraint>> _performer_path(
    const std::vector<std::pair<std::string, std::string>>& arms,
    const std::map<std::string, const analysis::BranchConstraints*>& by_id,
    std::vector<std::pair<std::string, std::string>>* taken = nullptr);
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
