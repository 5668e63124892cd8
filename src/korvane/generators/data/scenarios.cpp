#include "korvane/generators/data/scenarios.hpp"

#include <algorithm>
#include <set>

#include "korvane/generators/data/constraint_lookup.hpp"
#include "korvane/generators/data/field_solver.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

using analysis::BranchConstraints;
using analysis::FieldConstraint;
using analysis::program_flow::BranchArm;
using analysis::program_flow::BranchNode;

namespace {

Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

std::string qualified(const FieldConstraint& c) {
  if (const FieldSpec* field_def = constraint_spec(c)) return field_def->qualified_name;
  return c.field ? c.field->qualified_name : std::string();
}

std::string padded(std::optional<std::int64_t> n) {
  std::string digits = std::to_string(n.value_or(0));
  if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
  return digits;
}

// The branch an arm key belongs to: the key up to its last "/".
std::string branch_of(const std::string& arm_key) {
  const auto slash = arm_key.rfind('/');
  return slash == std::string::npos ? arm_key : arm_key.substr(0, slash);
}

}  // namespace

Json ArmOutcome::to_dict() const {
  Json out = Json::object();
  out["arm_key"] = arm_key;
  out["parent_proc"] = opt(parent_proc);
  out["status"] = status;
  out["merged_into"] = opt(merged_into);
  out["reason"] = opt(reason);
  return out;
}

Json ScenarioCoverage::to_dict() const {
  Json out = Json::object();
  out["total_arms"] = total_arms;
  out["targeted"] = targeted;
  out["merged"] = merged;
  out["missed"] = missed;
  out["details"] = Json::array();
  for (const auto& d : details) out["details"].push_back(d.to_dict());
  return out;
}

Json PlannedScenario::to_dict() const {
  Json out = Json::object();
  out["name"] = name;
  out["intent"] = intent;
  Json fields = Json::object();
  for (const auto& [key, list] : field_constraints) {
    Json items = Json::array();
    for (const auto& c : list) items.push_back(c.to_dict());
    fields[key] = std::move(items);
  }
  out["field_constraints"] = std::move(fields);
  Json w = Json::object();
  for (const auto& [key, value] : witnesses) w[key] = value;
  out["witnesses"] = std::move(w);
  out["sequence_constraints"] = Json::array();
  for (const auto& s : sequence_constraints) out["sequence_constraints"].push_back(s.to_dict());
  Json overrides = Json::object();
  for (const auto& [key, value] : status_overrides) overrides[key] = value;
  out["status_overrides"] = std::move(overrides);
  out["arm_keys"] = Json::array();
  for (const auto& k : arm_keys) out["arm_keys"].push_back(k);
  return out;
}

Json ScenarioPlan::to_dict() const {
  Json out = Json::object();
  out["scenarios"] = Json::array();
  for (const auto& s : scenarios) out["scenarios"].push_back(s.to_dict());
  out["coverage"] = coverage.to_dict();
  return out;
}

std::string _base_arm_id(const std::string& arm_id) { return arm_id.substr(0, arm_id.find('#')); }

std::map<std::string, const BranchArm*> _arm_type_map(const BranchNode& node) {
  std::map<std::string, const BranchArm*> out;
  int whens = 0;
  for (const auto& arm : node.arms) {
    if (arm.arm_type == "THEN" || arm.arm_type == "ELSE" || arm.arm_type == "WHEN_OTHER")
      out[arm.arm_type] = &arm;
    else if (arm.arm_type == "WHEN")
      out["WHEN_" + std::to_string(++whens)] = &arm;
  }
  return out;
}

std::string _scenario_name(const BranchConstraints& branch, const std::string& arm_id,
                           const BranchArm* matched_arm) {
  const std::string proc =
      branch.parent_proc && !branch.parent_proc->empty() ? *branch.parent_proc : "?";
  const std::string line = std::to_string(branch.line.value_or(0));
  if (matched_arm) return proc + ": " + matched_arm->label;
  const std::string base = _base_arm_id(arm_id);
  if (base == "THEN") return proc + ": condition at line " + line + " is true";
  if (base == "ELSE") return proc + ": condition at line " + line + " is false";
  return proc + ": " + arm_id + " at line " + line;
}

std::string _reason_for_missing_arm(const BranchConstraints& branch, const std::string& arm_id) {
  const std::string base = _base_arm_id(arm_id);
  std::string marker;
  if (base == "ELSE")
    marker = "/ELSE";
  else if (base.rfind("WHEN_", 0) == 0 && base != "WHEN_OTHER")
    marker = "/WHEN#" + base.substr(base.find('_') + 1);
  if (!marker.empty())
    for (const auto& text : branch.unsupported)
      if (text.find(marker) != std::string::npos) return text;
  if (!branch.unsupported.empty()) return branch.unsupported.front();
  return "no constraints extracted for this arm";
}

std::pair<OrderedMap<std::string>, std::optional<std::string>> _solve_arm(
    const std::vector<FieldConstraint>& constraints) {
  OrderedMap<std::vector<FieldConstraint>> groups;
  for (const auto& c : constraints) {
    const std::string name = qualified(c);
    auto it =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == name; });
    if (it == groups.end())
      groups.emplace_back(name, std::vector<FieldConstraint>{c});
    else
      it->second.push_back(c);
  }
  OrderedMap<std::string> witnesses;
  for (const auto& [name, group] : groups) {
    const FieldSpec* field_def = constraint_spec(group.front());
    if (!field_def) return {{}, name + ": field has no layout"};
    auto result = solve(*field_def, group);
    if (const auto* u = std::get_if<Unsatisfiable>(&result)) return {{}, name + ": " + u->reason};
    witnesses.emplace_back(name, std::get<Witness>(result).value);
  }
  return {std::move(witnesses), std::nullopt};
}

bool _compatible(const PlannedScenario& existing, const PlannedScenario& candidate) {
  for (const auto& [name, _] : candidate.field_constraints)
    for (const auto& [other, __] : existing.field_constraints)
      if (name == other) return false;
  std::map<std::string, std::optional<std::int64_t>> lengths;
  for (const auto& s : existing.sequence_constraints) lengths[s.boundary.id()] = s.length;
  for (const auto& s : candidate.sequence_constraints) {
    auto it = lengths.find(s.boundary.id());
    if (it != lengths.end() && it->second != s.length) return false;
  }
  // Only the first matching arm of a branch runs: one fixture never
  // reaches two arms of the same branch.
  for (const auto& key : candidate.arm_keys)
    for (const auto& other : existing.arm_keys)
      if (branch_of(key) == branch_of(other)) return false;
  return true;
}

std::pair<std::vector<PlannedScenario>, std::vector<ArmOutcome>> _merge_candidates(
    std::vector<std::pair<std::string, PlannedScenario>> candidates) {
  std::vector<PlannedScenario> open;
  std::vector<ArmOutcome> outcomes;
  for (auto& [_, candidate] : candidates) {
    const std::string key = candidate.arm_keys.empty() ? "" : candidate.arm_keys.front();
    const std::string before = key.substr(0, key.find('@'));
    const std::optional<std::string> proc =
        before.empty() ? std::nullopt : std::optional<std::string>(before);
    PlannedScenario* target = nullptr;
    if (!candidate.field_constraints.empty())
      for (auto& scenario : open)
        if (!scenario.field_constraints.empty() && _compatible(scenario, candidate)) {
          target = &scenario;
          break;
        }
    if (!target) {
      open.push_back(std::move(candidate));
      outcomes.push_back({key, proc, "targeted", std::nullopt, std::nullopt});
      continue;
    }
    for (auto& entry : candidate.field_constraints) target->field_constraints.push_back(entry);
    for (auto& entry : candidate.witnesses) target->witnesses.push_back(entry);
    for (auto& s : candidate.sequence_constraints) target->sequence_constraints.push_back(s);
    target->arm_keys.push_back(key);
    target->intent = "targets " + std::to_string(target->arm_keys.size()) +
                     " branch arms: " + support::join(target->arm_keys, ", ");
    outcomes.push_back({key, proc, "merged", target->name, std::nullopt});
  }
  return {std::move(open), std::move(outcomes)};
}

ScenarioPlan ScenarioPlanner::plan(const analysis::ConstraintReport& constraint_report,
                                   const analysis::program_flow::ProgramFlowReport& flow_report,
                                   const void* boundary_report, const std::string& mode) const {
  (void)boundary_report;
  (void)mode;  // the fixed families of "all" need the boundary inventory
  std::map<std::pair<std::int64_t, std::int64_t>, const BranchNode*> nodes;
  for (const auto& node : flow_report.branch_nodes)
    nodes[{node.location.line, node.location.column}] = &node;
  std::set<std::string> unreachable;
  for (const auto& name : flow_report.unreachable_nodes) unreachable.insert(support::upper(name));

  ScenarioPlan plan;
  std::vector<ArmOutcome> outcomes;
  std::vector<std::pair<std::string, PlannedScenario>> candidates;
  for (const auto& branch : constraint_report.branches) {
    const BranchNode* node = nullptr;
    if (branch.line && branch.column) {
      auto it = nodes.find({*branch.line, *branch.column});
      if (it != nodes.end()) node = it->second;
    }
    const auto types = node ? _arm_type_map(*node) : std::map<std::string, const BranchArm*>{};
    const bool dead = branch.parent_proc && !branch.parent_proc->empty() &&
                      unreachable.count(support::upper(*branch.parent_proc));
    std::vector<std::string> ids;
    for (const auto& [id, _] : branch.arms) ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    std::set<std::string> present;
    for (const auto& id : ids) {
      present.insert(_base_arm_id(id));
      const std::string key = branch.branch_id + "/" + id;
      if (dead) {
        outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt, "unreachable"});
        continue;
      }
      const auto& conjuncts = *branch.arm(id);
      auto [witnesses, reason] = _solve_arm(conjuncts);
      if (reason) {
        outcomes.push_back(
            {key, branch.parent_proc, "missed", std::nullopt, "unsatisfiable: " + *reason});
        continue;
      }
      auto matched = types.find(_base_arm_id(id));
      PlannedScenario scenario;
      scenario.name =
          _scenario_name(branch, id, matched == types.end() ? nullptr : matched->second);
      scenario.intent = "targets branch arm " + key;
      for (const auto& c : conjuncts) {
        const std::string name = qualified(c);
        auto it = std::find_if(scenario.field_constraints.begin(), scenario.field_constraints.end(),
                               [&](const auto& g) { return g.first == name; });
        if (it == scenario.field_constraints.end())
          scenario.field_constraints.emplace_back(name, std::vector<FieldConstraint>{c});
        else
          it->second.push_back(c);
      }
      scenario.witnesses = std::move(witnesses);
      scenario.arm_keys = {key};
      candidates.emplace_back(padded(branch.line) + ":" + padded(branch.column) + ":" + id,
                              std::move(scenario));
    }
    for (const auto& [base, _] : types) {  // std::map: ascending text order
      if (present.count(base)) continue;
      outcomes.push_back(
          {branch.branch_id + "/" + base, branch.parent_proc, "missed", std::nullopt,
           dead ? std::string("unreachable") : _reason_for_missing_arm(branch, base)});
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  auto [scenarios, merged] = _merge_candidates(std::move(candidates));
  outcomes.insert(outcomes.end(), merged.begin(), merged.end());
  plan.scenarios = std::move(scenarios);
  for (const auto& o : outcomes) {
    ++plan.coverage.total_arms;
    if (o.status == "targeted")
      ++plan.coverage.targeted;
    else if (o.status == "merged")
      ++plan.coverage.merged;
    else
      ++plan.coverage.missed;
  }
  plan.coverage.details = std::move(outcomes);
  return plan;
}

}  // namespace korvane::generators::data
