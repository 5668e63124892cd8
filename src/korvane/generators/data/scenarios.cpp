#include "korvane/generators/data/scenarios.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>
#include <unordered_map>

#include "korvane/generators/data/constraint_lookup.hpp"
#include "korvane/generators/data/field_solver.hpp"
#include "korvane/generators/data/scenarios_internal.hpp"
#include "korvane/generators/data/value_factory.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

using analysis::BranchConstraints;
using analysis::FieldConstraint;
using analysis::program_flow::BranchArm;
using analysis::program_flow::BranchNode;

namespace {

Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

std::string qualified(const FieldConstraint& c) {
  if (const FieldSpec* field_def = constraint_field(c)) return field_def->qualified_name;
  return c.field ? c.field->qualified_name : std::string();
}

std::string padded(std::optional<std::int64_t> n) {
  std::string digits = std::to_string(n.value_or(0));
  if (digits.size() < 10) digits.insert(0, 10 - digits.size(), '0');
  return digits;
}

// A set of open scenarios by position, one bit each.
class ScenarioSet {
 public:
  void add(std::size_t i) {
    if (i / 64 >= words_.size()) words_.resize(i / 64 + 1, 0);
    words_[i / 64] |= std::uint64_t{1} << (i % 64);
  }
  void add_each(const std::vector<std::uint32_t>& positions) {
    for (const std::uint32_t i : positions) add(i);
  }
  void add_all(const ScenarioSet& other) {
    if (other.words_.size() > words_.size()) words_.resize(other.words_.size(), 0);
    for (std::size_t w = 0; w < other.words_.size(); ++w) words_[w] |= other.words_[w];
  }
  // Adds every position below `size` that `other` lacks.
  void add_all_but(const ScenarioSet& other, std::size_t size) {
    if (size == 0) return;
    if ((size - 1) / 64 >= words_.size()) words_.resize((size - 1) / 64 + 1, 0);
    for (std::size_t w = 0; w < words_.size(); ++w)
      words_[w] |= ~(w < other.words_.size() ? other.words_[w] : 0);
  }
  // The first position from `from` on that is not in the set.
  std::size_t first_free(std::size_t from) const {
    for (std::size_t w = from / 64; w < words_.size(); ++w) {
      std::uint64_t free = ~words_[w];
      if (w == from / 64) free &= ~std::uint64_t{0} << (from % 64);
      if (free) return w * 64 + static_cast<std::size_t>(std::countr_zero(free));
    }
    return std::max(from, words_.size() * 64);
  }

 private:
  std::vector<std::uint64_t> words_;
};

// A way through code that cannot be read, on which the run may leave: it
// tells only that the procedure is not surely reached by it, nothing of
// what is written on it.
bool unread_leaving_way(const BranchConstraints::Performer& way) {
  return !way.sure && way.written.unbounded;
}

// The arms that perform the procedure of `top`, whatever they write on the
// way; none when some way gets there from the entry.
std::optional<std::vector<std::pair<std::string, std::string>>> any_performing_arms(
    const BranchConstraints& top) {
  std::vector<std::pair<std::string, std::string>> arms;
  for (const auto& way : top.performed_from) {
    if (unread_leaving_way(way)) continue;
    if (!way.arm) return std::nullopt;
    arms.push_back(*way.arm);
  }
  return arms;
}

// Whether every way into the procedure of `top` may jump off or end the
// run before it performs the procedure, so that no scenario surely gets
// there.
bool no_sure_way(const BranchConstraints& top) {
  return top.performers_known && !top.performed_from.empty() &&
         std::none_of(top.performed_from.begin(), top.performed_from.end(),
                      [](const BranchConstraints::Performer& way) { return way.sure; });
}

// The branch an arm key belongs to: the key up to its last "/".
std::string branch_of(const std::string& arm_key) {
  const auto slash = arm_key.rfind('/');
  return slash == std::string::npos ? arm_key : arm_key.substr(0, slash);
}

}  // namespace

namespace {

// Whether the conjuncts of a joined way can all hold; when only a value
// chosen for a class or ordering test stands in the way, its tests are
// settled again with the others on its field (`conj` then holds them).
bool holds_jointly(std::vector<FieldConstraint>& conj) {
  if (!_solve_arm(conj).second) return true;
  std::vector<FieldConstraint> again = conj;
  if (!analysis::resettle_chosen_witnesses(again) || _solve_arm(again).second) return false;
  conj = std::move(again);
  return true;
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
    if (arm.arm_type == analysis::program_flow::ArmKind::WHEN)
      out["WHEN_" + std::to_string(++whens)] = &arm;
    else
      out[std::string(analysis::program_flow::kind_value(arm.arm_type))] = &arm;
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
    const FieldSpec* field_def = constraint_field(group.front());
    if (!field_def) return {{}, name + ": field has no layout"};
    auto result = solve(*field_def, group);
    if (const auto* u = std::get_if<Unsatisfiable>(&result)) return {{}, name + ": " + u->reason};
    witnesses.emplace_back(name, std::get<Witness>(result).value);
  }
  return {std::move(witnesses), std::nullopt};
}

std::set<std::string> _touched_fields(const PlannedScenario& scenario) {
  std::set<std::string> out;
  for (const auto& [name, _] : scenario.field_constraints) out.insert(name);
  return out;
}

// Whether the record counts two scenarios fix agree: none fixed twice to
// two counts, and no file emptied in one that the other hands out its
// usual records of (an arm there may test what a record holds).
bool _scenario_lengths_agree(const PlannedScenario& existing, const PlannedScenario& candidate) {
  const auto lengths = _sequence_boundaries(existing);
  const auto wanted = _sequence_boundaries(candidate);
  // No structured bindings here: clang 14 (the fuzz build) cannot capture one.
  for (const auto& boundary : wanted) {
    auto it = std::find_if(lengths.begin(), lengths.end(),
                           [&](const auto& entry) { return entry.first == boundary.first; });
    if (it != lengths.end() && it->second != boundary.second) return false;
    if (it == lengths.end() && boundary.second == 0) return false;
  }
  for (const auto& boundary : lengths) {
    if (boundary.second != 0) continue;
    auto it = std::find_if(wanted.begin(), wanted.end(),
                           [&](const auto& entry) { return entry.first == boundary.first; });
    if (it == wanted.end()) return false;
  }
  return true;
}

bool _compatible(const PlannedScenario& existing, const PlannedScenario& candidate) {
  const auto touched = _touched_fields(existing);
  for (const auto& name : _touched_fields(candidate))
    if (touched.count(name)) return false;
  if (!_scenario_lengths_agree(existing, candidate)) return false;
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
  // Which open scenarios already touch a field or hold an arm of a branch:
  // a candidate sharing either cannot join them. Kept as the scenarios
  // grow, one bit per open scenario, so that each candidate costs a few
  // words per field instead of rebuilding every scenario's sets
  // (_compatible) or listing every scenario that shares a field.
  std::unordered_map<std::string, ScenarioSet> by_field;
  // A branch or an arm is held by few scenarios: a list of them each.
  using Positions = std::vector<std::uint32_t>;
  auto note = [](Positions& list, std::size_t at) {
    if (list.empty() || list.back() != at) list.push_back(static_cast<std::uint32_t>(at));
  };
  std::unordered_map<std::string, Positions> by_branch;
  // Which open scenarios' runs take an arm ("branch_id/base arm id"): an
  // arm of a performed procedure joins only one that takes an arm
  // performing it.
  std::unordered_map<std::string, Positions> by_taken;
  // Scenarios without field constraints, and those opened by an arm with
  // no conjuncts of its own: nothing ever joins them.
  ScenarioSet closed;
  // Scenarios that took in an arm: their intent is written once at the end.
  std::vector<bool> grown;
  auto arm_name = [](const std::pair<std::string, std::string>& arm) {
    return arm.first + "/" + arm.second;
  };
  // An arm key's own arm, "branch_id/base arm id".
  auto key_arm = [](const std::string& k) {
    const std::string branch = branch_of(k);
    return branch + "/" + _base_arm_id(k.substr(std::min(k.size(), branch.size() + 1)));
  };
  // What a run of `s` takes, by its arm keys and by what its witnesses
  // were solved for; `way`: with the way to a performing arm its own
  // fields hold.
  auto index_taken = [&](std::size_t at, const PlannedScenario& s, bool way) {
    for (const auto& k : s.arm_keys) note(by_taken[key_arm(k)], at);
    for (const auto& arm : s.takes) note(by_taken[arm_name(arm)], at);
    if (!way) return;
    for (const auto& arm : s.path_takes) note(by_taken[arm_name(arm)], at);
  };
  auto index_into = [&](std::size_t at, const PlannedScenario& s) {
    for (const auto& [name, _] : s.field_constraints) by_field[name].add(at);
    for (const auto& key : s.arm_keys) note(by_branch[branch_of(key)], at);
    if (s.field_constraints.empty()) closed.add(at);
    index_taken(at, s, true);
  };
  for (auto& [_, candidate] : candidates) {
    const std::string key = candidate.arm_keys.empty() ? "" : candidate.arm_keys.front();
    const std::string before = key.substr(0, key.find('@'));
    const std::optional<std::string> proc =
        before.empty() ? std::nullopt : std::optional<std::string>(before);
    PlannedScenario* target = nullptr;
    // Only the arm's own conjuncts count: one whose fields all come from
    // the way to a performing arm has none of its own.
    // (A plain reference: clang 14, the fuzz build, cannot capture a
    // structured binding.)
    const PlannedScenario& cur = candidate;
    const bool own_fields =
        std::any_of(cur.field_constraints.begin(), cur.field_constraints.end(),
                    [&](const auto& entry) { return !cur.path_fields.count(entry.first); });
    if (own_fields && !candidate.merge_blocked) {
      ScenarioSet blocked = closed;
      for (const auto& [name, _] : candidate.field_constraints) {
        if (candidate.path_fields.count(name)) continue;
        if (auto it = by_field.find(name); it != by_field.end()) blocked.add_all(it->second);
      }
      for (const auto& k : candidate.arm_keys) {
        if (auto it = by_branch.find(branch_of(k)); it != by_branch.end())
          blocked.add_each(it->second);
      }
      // An arm of a performed procedure runs only in a scenario that takes
      // an arm performing it; any other is ruled out.
      if (candidate.performed_by) {
        ScenarioSet performing;
        for (const auto& arm : *candidate.performed_by) {
          if (auto it = by_taken.find(arm_name(arm)); it != by_taken.end())
            performing.add_each(it->second);
        }
        blocked.add_all_but(performing, open.size());
      }
      // Past a branch that may leave the paragraph, only a scenario that
      // takes one of its staying arms gets here.
      for (const auto& stays : candidate.stays) {
        ScenarioSet staying;
        for (const auto& arm : stays) {
          if (auto it = by_taken.find(arm_name(arm)); it != by_taken.end())
            staying.add_each(it->second);
        }
        blocked.add_all_but(staying, open.size());
      }
      for (std::size_t i = blocked.first_free(0); i < open.size() && !target;
           i = blocked.first_free(i + 1)) {
        if (_scenario_lengths_agree(open[i], candidate)) target = &open[i];
      }
    }
    if (!target) {
      if (!own_fields) closed.add(open.size());
      open.push_back(std::move(candidate));
      grown.push_back(false);
      index_into(open.size() - 1, open.back());
      outcomes.push_back({key, proc, "targeted", std::nullopt, std::nullopt});
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(target - open.data());
    // The way to a performing arm is the target's own already.
    for (auto& entry : candidate.field_constraints) {
      if (candidate.path_fields.count(entry.first)) continue;
      by_field[entry.first].add(at);
      target->field_constraints.push_back(std::move(entry));
    }
    for (auto& entry : candidate.witnesses) {
      if (!candidate.path_fields.count(entry.first)) target->witnesses.push_back(std::move(entry));
    }
    for (auto& s : candidate.sequence_constraints)
      target->sequence_constraints.push_back(std::move(s));
    target->arm_keys.push_back(key);
    note(by_branch[branch_of(key)], at);
    index_taken(at, candidate, false);
    target->takes.insert(target->takes.end(), candidate.takes.begin(), candidate.takes.end());
    grown[at] = true;
    outcomes.push_back({key, proc, "merged", target->name, std::nullopt});
  }
  for (std::size_t i = 0; i < open.size(); ++i) {
    if (!grown[i]) continue;
    open[i].intent = "targets " + std::to_string(open[i].arm_keys.size()) +
                     " branch arms: " + support::join(open[i].arm_keys, ", ");
  }
  return {std::move(open), std::move(outcomes)};
}

namespace {

// The other ways to `branch` through WHEN phrases that share their
// statements: each a choice of arm per EVALUATE on the way, at most 16.
std::vector<std::map<std::string, std::string>> shared_ways(
    const BranchConstraints& branch, const std::map<std::string, const BranchConstraints*>& by_id) {
  constexpr std::size_t kMaxWays = 16;
  std::vector<std::map<std::string, std::string>> ways = {{}};
  const BranchConstraints* at = &branch;
  for (std::size_t depth = 0; at->enclosing_arm && depth < by_id.size(); ++depth) {
    const std::string& outer = at->enclosing_arm->first;
    const std::size_t before = ways.size();
    for (const std::string& arm : at->enclosing_shared) {
      for (std::size_t k = 0; k < before && ways.size() < kMaxWays; ++k) {
        auto way = ways[k];
        way[outer] = arm;
        ways.push_back(std::move(way));
      }
    }
    const auto next = by_id.find(outer);
    if (next == by_id.end()) break;
    at = next->second;
  }
  ways.erase(ways.begin());  // the owning phrases' way, tried already
  return ways;
}

// The other ways to `branch` through the parts of an enclosing arm split at
// OR (an ELSE of an AND, a WHEN after an earlier phrase of two subjects):
// each a choice of part per enclosing arm, at most 16. Any one part takes
// the run into the arm, so when the first cannot hold with the arm's own
// conditions another may.
std::vector<std::map<std::string, std::string>> part_ways(
    const BranchConstraints& branch, const std::map<std::string, const BranchConstraints*>& by_id) {
  constexpr std::size_t kMaxWays = 16;
  std::vector<std::map<std::string, std::string>> ways = {{}};
  const BranchConstraints* at = &branch;
  for (std::size_t depth = 0; at->enclosing_arm && depth < by_id.size(); ++depth) {
    const auto& [outer, arm] = *at->enclosing_arm;
    const auto next = by_id.find(outer);
    if (next == by_id.end()) break;
    at = next->second;
    std::vector<std::string> parts;
    for (const auto& [id, _] : at->arms)
      if (_base_arm_id(id) == arm) parts.push_back(id);
    const std::size_t before = ways.size();
    for (std::size_t p = 1; p < parts.size(); ++p) {
      for (std::size_t k = 0; k < before && ways.size() < kMaxWays; ++k) {
        auto way = ways[k];
        way[outer] = parts[p];
        ways.push_back(std::move(way));
      }
    }
  }
  ways.erase(ways.begin());  // the first parts' way, tried already
  return ways;
}

}  // namespace

PathConditions _add_path_conditions(const BranchConstraints& branch,
                                    const std::map<std::string, const BranchConstraints*>& by_id,
                                    std::vector<FieldConstraint>& conjuncts,
                                    const std::map<std::string, std::string>* instead) {
  PathConditions out;
  out.opaque = branch.opaque_guard;
  // Fields tested at the branches met so far, all after the next write, and
  // the fields READs filled since the outermost of those tests.
  std::set<std::string> tested;
  for (const auto& c : conjuncts) tested.insert(qualified(c));
  std::set<std::string> filled;
  const BranchConstraints* at = &branch;
  // Bounded: ids come from one report, but a cycle must not hang the plan.
  for (std::size_t depth = 0; at->enclosing_arm && depth < by_id.size(); ++depth) {
    const std::string& outer_id = at->enclosing_arm->first;
    std::string arm = at->enclosing_arm->second;
    if (instead) {
      if (const auto alt = instead->find(outer_id); alt != instead->end()) arm = alt->second;
    }
    const auto outer = by_id.find(outer_id);
    if (outer == by_id.end()) {
      out.opaque = true;
      return out;
    }
    // What ran after the outer test and before this one: a field tested
    // here or further in no longer holds the value the witness gives it.
    const analysis::WrittenFields& written = at->written_since_enclosing;
    for (const std::string& name : tested) {
      if (out.unknown || !written.touches(name)) continue;
      out.unknown = name + " may be written between the condition at line " +
                    std::to_string(outer->second->line.value_or(0)) +
                    " and its test on the way to this arm";
    }
    filled.insert(written.filled.begin(), written.filled.end());
    at = outer->second;
    out.opaque = out.opaque || at->opaque_guard;
    // An arm split at OR is met by any one of its parts: the first will do,
    // unless `instead` names the part.
    const std::vector<FieldConstraint>* part = nullptr;
    for (const auto& [id, list] : at->arms) {
      if (id == arm || _base_arm_id(id) == arm) {
        part = &list;
        break;
      }
    }
    arm = _base_arm_id(arm);
    if (!part) {
      out.opaque = true;
      // The extractor notes an arm whose condition can never hold as such.
      const std::string marker =
          arm.rfind("WHEN_", 0) == 0 && arm != "WHEN_OTHER" ? "/WHEN#" + arm.substr(5) : "/" + arm;
      const std::string never = at->branch_id + marker + ": condition can never hold";
      out.never =
          std::find(at->unsupported.begin(), at->unsupported.end(), never) != at->unsupported.end();
      return out;
    }
    for (const auto& c : *part) {
      const std::string name = qualified(c);
      if (tested.count(name) && filled.count(name)) out.refilled.insert(name);
    }
    for (const auto& c : *part) tested.insert(qualified(c));
    conjuncts.insert(conjuncts.end(), part->begin(), part->end());
    out.arms.emplace_back(outer_id, arm);
  }
  if (!at->enclosing_arm) out.top = at;
  return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> _performing_arms(
    const BranchConstraints& top, const std::set<std::string>& fields) {
  if (!top.performers_known) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> arms;
  for (const auto& way : top.performed_from) {
    if (unread_leaving_way(way)) continue;
    // A run from the entry gets here whatever the scenario.
    if (!way.arm) return std::nullopt;
    // Through an arm, the witnesses must still hold when the branch tests
    // them: a field written on the way (a READ's rows carry the witness)
    // leaves that arm out.
    const bool kept = !way.written.unbounded &&
                      std::none_of(fields.begin(), fields.end(), [&](const std::string& name) {
                        return way.written.fields.count(name) > 0;
                      });
    if (kept) arms.push_back(*way.arm);
  }
  return arms;
}

std::optional<std::string> _written_before_top(const BranchConstraints& top,
                                               const std::set<std::string>& fields) {
  // The statements before it in its paragraph run on every way in.
  if (top.written_in_paragraph) {
    for (const std::string& name : fields)
      if (top.written_in_paragraph->stale.count(name)) return name;
  }
  if (!top.performers_known || top.performed_from.empty()) return std::nullopt;
  auto written = [&](const BranchConstraints::Performer& way) -> const std::string* {
    for (const std::string& name : fields)
      if (way.written.stale.count(name)) return &name;
    return nullptr;
  };
  // A run from the entry comes this way first: a write on it decides.
  bool from_entry = false;
  for (const auto& way : top.performed_from) {
    if (way.arm || unread_leaving_way(way)) continue;
    if (const std::string* name = written(way)) return *name;
    from_entry = true;
  }
  if (from_entry) return std::nullopt;
  // Through performing arms only: one that keeps every witness will do.
  std::optional<std::string> first;
  for (const auto& way : top.performed_from) {
    if (unread_leaving_way(way)) continue;
    const std::string* name = written(way);
    if (!name) return std::nullopt;
    if (!first) first = *name;
  }
  return first;
}

bool _reroute_through_setter(const BranchConstraints& top, const std::string& field,
                             const std::map<std::string, const BranchConstraints*>& by_id,
                             std::vector<FieldConstraint>& conjuncts, PathConditions& path) {
  const auto set = top.set_before.find(field);
  if (set == top.set_before.end()) return false;
  // Only the one field: the tests of others were made for the ways into
  // the outer branch, not for this one.
  for (const auto& c : conjuncts)
    if (qualified(c) != field) return false;
  for (const auto& way : set->second) {
    const bool met = std::all_of(conjuncts.begin(), conjuncts.end(), [&](const FieldConstraint& c) {
      return analysis::constraint_holds_value(c, way.value) == std::optional<bool>(true);
    });
    if (!met) continue;
    // The run goes on from that arm as if this branch stood at its end.
    BranchConstraints via;
    via.branch_id = top.branch_id;
    via.enclosing_arm = std::make_pair(way.branch_id, way.arm);
    std::vector<FieldConstraint> through;
    PathConditions outer = _add_path_conditions(via, by_id, through);
    if (outer.never || outer.unknown || !outer.top || _solve_arm(through).second) continue;
    path.opaque = path.opaque || outer.opaque;
    path.refilled.insert(outer.refilled.begin(), outer.refilled.end());
    path.top = outer.top;
    path.arms.insert(path.arms.end(), outer.arms.begin(), outer.arms.end());
    conjuncts = std::move(through);
    return true;
  }
  return false;
}

std::optional<analysis::SequenceConstraint> _read_end_sequence(
    const BranchConstraints& top, const std::string& field,
    std::vector<FieldConstraint>& conjuncts) {
  const auto read = top.read_end_before.find(field);
  if (read == top.read_end_before.end()) return std::nullopt;
  const analysis::BranchConstraints::ReadEnd& end = read->second;
  // Every field the same READ sets so (a flag and the FILE STATUS, the two
  // bytes of a status) is settled by the one record count.
  auto set_by_read = [&](const std::string& name) -> const analysis::BranchConstraints::ReadEnd* {
    const auto it = top.read_end_before.find(name);
    if (it == top.read_end_before.end() || it->second.boundary.key != end.boundary.key ||
        it->second.boundary.line != end.boundary.line)
      return nullptr;
    return &it->second;
  };
  auto holds = [&](bool at_end) {
    return std::all_of(conjuncts.begin(), conjuncts.end(), [&](const FieldConstraint& c) {
      const auto* set = set_by_read(qualified(c));
      return !set || analysis::constraint_holds_value(c, at_end ? set->at_end : set->otherwise) ==
                         std::optional<bool>(true);
    });
  };
  std::optional<std::int64_t> length;
  const std::string at =
      end.boundary.line ? " at line " + std::to_string(*end.boundary.line) : std::string();
  std::string origin = "records for the READ" + at + " before the branch";
  if (!holds(false)) {
    if (!holds(true)) return std::nullopt;
    // No record at all: every other test on the way would be of fields
    // the run is given nothing for.
    for (const auto& c : conjuncts)
      if (!set_by_read(qualified(c))) return std::nullopt;
    length = 0;
    origin = "no records for the READ" + at + " before the branch";
  }
  std::erase_if(conjuncts, [&](const FieldConstraint& c) { return set_by_read(qualified(c)); });
  return analysis::SequenceConstraint{end.boundary, length, std::move(origin), true};
}

bool _read_through_copy(const BranchConstraints& top, const std::string& field,
                        std::vector<FieldConstraint>& conjuncts) {
  const auto copy = top.copied_from.find(field);
  if (copy == top.copied_from.end()) return false;
  std::vector<FieldConstraint> moved = conjuncts;
  std::set<std::string> fields;
  for (auto& c : moved) {
    if (qualified(c) == field) {
      c.field = copy->second;
      c.settled_from.reset();
    }
    fields.insert(qualified(c));
  }
  // The copied field must itself still hold what the rows gave it.
  if (_written_before_top(top, fields)) return false;
  conjuncts = std::move(moved);
  return true;
}

std::optional<std::vector<FieldConstraint>> _performer_path(
    const std::vector<std::pair<std::string, std::string>>& arms,
    const std::map<std::string, const BranchConstraints*>& by_id,
    std::vector<std::pair<std::string, std::string>>* taken) {
  std::vector<FieldConstraint> out;
  std::vector<std::pair<std::string, std::string>> way_arms;
  std::vector<std::pair<std::string, std::string>> wanted = arms;
  // Each step climbs one performing procedure; bounded, as PERFORMs may
  // form a cycle.
  for (std::size_t depth = 0; depth < 16 && !wanted.empty(); ++depth) {
    bool found = false;
    for (const auto& [id, base] : wanted) {
      const auto it = by_id.find(id);
      if (it == by_id.end()) continue;
      const std::vector<FieldConstraint>* part = nullptr;
      for (const auto& [arm_id, list] : it->second->arms) {
        if (_base_arm_id(arm_id) == base) {
          part = &list;
          break;
        }
      }
      if (!part) continue;
      std::vector<FieldConstraint> step = *part;
      const PathConditions path = _add_path_conditions(*it->second, by_id, step);
      if (path.opaque || path.unknown || !path.top) continue;
      std::set<std::string> fields;
      for (const auto& c : step) fields.insert(qualified(c));
      const auto above = _performing_arms(*path.top, fields);
      if (above && above->empty()) continue;
      out.insert(out.end(), step.begin(), step.end());
      way_arms.emplace_back(id, base);
      way_arms.insert(way_arms.end(), path.arms.begin(), path.arms.end());
      wanted = above ? *above : std::vector<std::pair<std::string, std::string>>{};
      found = true;
      break;
    }
    if (!found) return std::nullopt;
  }
  if (!wanted.empty()) return std::nullopt;
  if (taken) *taken = std::move(way_arms);
  return out;
}

namespace {

// The conditions of a way into an arm's paragraph on from the end of the
// paragraph before it, and past the branches before the arm in its own.
struct FallInWay {
  std::vector<FieldConstraint> conjuncts;
  std::set<std::string> path_fields;
  std::vector<std::pair<std::string, std::string>> path_takes;
  std::vector<std::vector<std::pair<std::string, std::string>>> stays;
  bool past_unstated = false;
  std::optional<std::vector<std::pair<std::string, std::string>>> performed_by;
};

// A run into the paragraph before `top`'s (from the entry, or through an
// arm performing a range that goes on into `top`'s), through a staying
// arm of each branch there that may leave, and on past those before the
// arm in its own paragraph, holding `arm_only`: the first such way whose
// conditions can hold together, or nothing. `uncarried`: the first field
// of a list the rows cannot set, or null.
// `why`: set when the ways in all write a field the arm tests.
template <typename Uncarried>
std::optional<FallInWay> fall_in_way(const BranchConstraints& branch, const BranchConstraints& top,
                                     const std::vector<FieldConstraint>& arm_only,
                                     const std::map<std::string, const BranchConstraints*>& by_id,
                                     const Uncarried& uncarried, std::optional<std::string>& why) {
  const BranchConstraints::FallIn& fall = *top.fall_in;
  FallInWay out;
  out.conjuncts = arm_only;
  std::set<std::string> own;
  for (const auto& c : arm_only) own.insert(qualified(c));
  // The ways into the paragraph before: one from the entry will do, else
  // an arm that performs it; each must keep the arm's values.
  bool from_entry = false;
  bool sure = false;
  std::vector<std::pair<std::string, std::string>> arms;
  for (const auto& way : fall.ways) {
    if (way.written.unbounded) continue;
    sure = sure || way.sure;
    if (!way.arm) {
      const auto written = std::find_if(own.begin(), own.end(), [&](const std::string& n) {
        return way.written.stale.count(n) > 0;
      });
      if (written == own.end())
        from_entry = true;
      else if (!why)
        why = "unknown: " + *written + " may be written before its test on the way to this arm";
      continue;
    }
    const auto written = std::find_if(own.begin(), own.end(), [&](const std::string& n) {
      return way.written.fields.count(n) > 0;
    });
    if (written == own.end())
      arms.push_back(*way.arm);
    else if (!why)
      why = "unknown: " + *written + " may be written before its test on the way to this arm";
  }
  // Every way may jump off or end the run first.
  if (!sure) return std::nullopt;
  if (!from_entry) {
    if (arms.empty()) return std::nullopt;
    why.reset();
    std::vector<std::pair<std::string, std::string>> way_arms;
    auto way = _performer_path(arms, by_id, &way_arms);
    if (!way || uncarried(*way)) return std::nullopt;
    std::vector<FieldConstraint> joined = out.conjuncts;
    joined.insert(joined.end(), way->begin(), way->end());
    if (!holds_jointly(joined)) return std::nullopt;
    for (const auto& c : *way)
      if (!own.count(qualified(c))) out.path_fields.insert(qualified(c));
    out.conjuncts = std::move(joined);
    out.path_takes = std::move(way_arms);
    out.performed_by = std::move(arms);
  }
  // Through a staying arm of each branch that may leave: the first that
  // holds with the others, whose tested values the rows still carry; one
  // whose conditions cannot be stated leaves the way unstated.
  auto pass = [&](const std::vector<BranchConstraints::PastLeave>& leaves, bool before) {
    for (const auto& leave : leaves) {
      bool chosen = false;
      bool unstated = leave.stays.empty();
      for (const auto& [before_id, base] : leave.stays) {
        const auto it = by_id.find(before_id);
        if (it == by_id.end()) {
          unstated = true;
          continue;
        }
        const BranchConstraints& at = *it->second;
        std::vector<const std::vector<FieldConstraint>*> parts;
        for (const auto& [arm_id, list] : at.arms)
          if (_base_arm_id(arm_id) == base) parts.push_back(&list);
        if (parts.empty() && base == "WHEN_OTHER" && at.implicit_other)
          for (const auto& part : *at.implicit_other) parts.push_back(&part);
        if (parts.empty()) unstated = true;
        for (const std::vector<FieldConstraint>* part : parts) {
          std::set<std::string> fields;
          for (const auto& c : *part) fields.insert(qualified(c));
          const bool rewritten =
              at.enclosing_arm ? std::any_of(fields.begin(), fields.end(),
                                             [&](const std::string& name) {
                                               return at.written_since_enclosing.touches(name);
                                             })
                               : _written_before_top(at, fields).has_value();
          // Written from that test on: to the end of the paragraph before,
          // then in this one before its first branch.
          const bool changed = std::any_of(fields.begin(), fields.end(), [&](const std::string& n) {
            if (leave.written.touches(n) || leave.written.filled.count(n) ||
                out.path_fields.count(n))
              return true;
            return before && top.written_in_paragraph &&
                   (top.written_in_paragraph->touches(n) ||
                    top.written_in_paragraph->filled.count(n) > 0);
          });
          if (rewritten || changed || at.opaque_guard || uncarried(*part)) {
            unstated = true;
            continue;
          }
          std::vector<FieldConstraint> joined = out.conjuncts;
          joined.insert(joined.end(), part->begin(), part->end());
          if (!holds_jointly(joined)) continue;
          for (const std::string& name : fields)
            if (!own.count(name)) out.path_fields.insert(name);
          out.conjuncts = std::move(joined);
          out.path_takes.emplace_back(before_id, base);
          chosen = true;
          break;
        }
        if (chosen) break;
      }
      if (chosen)
        out.stays.push_back(leave.stays);
      else if (unstated)
        out.past_unstated = true;
      else
        return false;
    }
    return true;
  };
  if (!pass(fall.leaves, true) || !pass(branch.past_leaves, false)) return std::nullopt;
  return out;
}

}  // namespace

ScenarioPlan ScenarioPlanner::plan(const analysis::ConstraintReport& constraint_report,
                                   const analysis::program_flow::ProgramFlowReport& flow_report,
                                   const BoundaryReport* boundary_report, const std::string& mode,
                                   const std::set<std::string>* uncarried_views,
                                   const std::set<std::string>* rowless_fields) const {
  // The first field of `list` the rows cannot set, or null.
  auto uncarried = [&](const std::vector<FieldConstraint>& list) -> const FieldConstraint* {
    for (const std::set<std::string>* fields : {uncarried_views, rowless_fields}) {
      if (!fields || fields->empty()) continue;
      for (const auto& c : list)
        if (fields->count(qualified(c))) return &c;
    }
    return nullptr;
  };
  // Why an arm that tests `name`, a field the rows cannot set, is missed.
  auto uncarried_reason = [&](const std::string& name) {
    const bool rowless = rowless_fields && rowless_fields->count(name);
    return "unknown: " + name +
           (rowless ? " is read from a file the run is given no records of"
                    : " lies in a REDEFINES view that no fixture column carries");
  };
  std::map<std::pair<std::int64_t, std::int64_t>, const BranchNode*> nodes;
  for (const auto& node : flow_report.branch_nodes)
    nodes[{node.location.line, node.location.column}] = &node;
  std::set<std::string> unreachable;
  for (const auto& name : flow_report.unreachable_nodes) unreachable.insert(support::upper(name));
  // The unreached procedures by key: of two same-named paragraphs of
  // different sections, the one that holds the branch. The branch node is
  // found by the id the branch's own id ends in (locations may repeat).
  const bool keyed = flow_report.unreachable_keys.size() == flow_report.unreachable_nodes.size();
  const std::set<std::string> unreachable_keys(flow_report.unreachable_keys.begin(),
                                               flow_report.unreachable_keys.end());
  std::map<std::string, const BranchNode*> node_of_id;
  for (const auto& node : flow_report.branch_nodes) node_of_id.emplace(node.node_id, &node);
  std::map<std::string, const BranchConstraints*> by_id;
  for (const auto& branch : constraint_report.branches) by_id.emplace(branch.branch_id, &branch);

  ScenarioPlan plan;
  std::vector<ArmOutcome> outcomes;
  std::vector<std::pair<std::string, PlannedScenario>> candidates;
  // Each list of performing arms once, shared by the candidates that have it.
  std::map<std::vector<std::pair<std::string, std::string>>,
           std::shared_ptr<const std::vector<std::pair<std::string, std::string>>>>
      performer_lists;
  for (const auto& branch : constraint_report.branches) {
    const BranchNode* node = nullptr;
    if (branch.line && branch.column) {
      auto it = nodes.find({*branch.line, *branch.column});
      if (it != nodes.end()) node = it->second;
    }
    const auto types = node ? _arm_type_map(*node) : std::map<std::string, const BranchArm*>{};
    // No run gets to a branch in a loop that never runs either.
    const BranchNode* holder = nullptr;
    if (const std::size_t at = branch.branch_id.rfind('@'); keyed && at != std::string::npos) {
      const auto it = node_of_id.find(branch.branch_id.substr(at + 1));
      if (it != node_of_id.end() && !it->second->procedure_key.empty() && branch.parent_proc &&
          it->second->procedure == *branch.parent_proc)
        holder = it->second;
    }
    const bool in_dead_procedure =
        holder ? unreachable_keys.count(holder->procedure_key) != 0
               : branch.parent_proc && !branch.parent_proc->empty() &&
                     unreachable.count(support::upper(*branch.parent_proc)) != 0;
    const bool dead = branch.never_runs || in_dead_procedure;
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
      // The arm is reached only through the arms around it: their
      // conditions join its own.
      std::vector<FieldConstraint> conjuncts = *branch.arm(id);
      PathConditions path = _add_path_conditions(branch, by_id, conjuncts);
      // A WHEN phrase that shares its statements leads here too, and an
      // arm split at OR is entered through any one of its parts: when the
      // way through the owning phrase and the first parts cannot hold,
      // another may (also under a condition no arm states: the arms stated
      // on the way still bind the witnesses).
      if (!path.unknown && _solve_arm(conjuncts).second) {
        auto others = shared_ways(branch, by_id);
        for (auto& way : part_ways(branch, by_id)) others.push_back(std::move(way));
        for (const auto& instead : others) {
          std::vector<FieldConstraint> other = *branch.arm(id);
          PathConditions way = _add_path_conditions(branch, by_id, other, &instead);
          if (way.unknown || (way.opaque && !path.opaque) || _solve_arm(other).second) continue;
          conjuncts = std::move(other);
          path = std::move(way);
          break;
        }
      }
      // An arm around it that can never hold: a WHEN phrase sharing its
      // statements may still lead here.
      if (path.never) {
        for (const auto& instead : shared_ways(branch, by_id)) {
          std::vector<FieldConstraint> other = *branch.arm(id);
          PathConditions way = _add_path_conditions(branch, by_id, other, &instead);
          if (way.never) continue;
          conjuncts = std::move(other);
          path = std::move(way);
          break;
        }
      }
      if (path.never) {
        outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt, "unreachable"});
        continue;
      }
      // A value the witness cannot set claims neither way: no scenario is
      // shown to reach the arm, and nothing shows that none can.
      if (path.unknown) {
        outcomes.push_back(
            {key, branch.parent_proc, "missed", std::nullopt, "unknown: " + *path.unknown});
        continue;
      }
      if (const FieldConstraint* view = uncarried(conjuncts)) {
        outcomes.push_back(
            {key, branch.parent_proc, "missed", std::nullopt, uncarried_reason(qualified(*view))});
        continue;
      }
      // A field the code before the outermost test sets on some way through
      // the IF or EVALUATE just before it: the arm is reached through such a
      // way whose value meets the arm's tests of the field; or one the READ
      // just before it sets by whether its file is at its end: reached by
      // the number of records the scenario hands out.
      std::optional<analysis::SequenceConstraint> read_end;
      if (path.top) {
        std::set<std::string> own;
        for (const auto& c : conjuncts) own.insert(qualified(c));
        // The READ fills its FILE STATUS itself: no row sets what it holds.
        const auto filled = std::find_if(own.begin(), own.end(), [&](const std::string& name) {
          const auto it = path.top->read_end_before.find(name);
          return it != path.top->read_end_before.end() && it->second.file_status;
        });
        if (filled != own.end()) {
          const std::string name = *filled;
          if (!(read_end = _read_end_sequence(*path.top, name, conjuncts))) {
            outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt,
                                "unknown: " + name + " is set by the READ before its test on " +
                                    "the way to this arm"});
            continue;
          }
          own.clear();
          for (const auto& c : conjuncts) own.insert(qualified(c));
        }
        if (auto name = _written_before_top(*path.top, own)) {
          if (!_reroute_through_setter(*path.top, *name, by_id, conjuncts, path) &&
              !_read_through_copy(*path.top, *name, conjuncts) &&
              (read_end || !(read_end = _read_end_sequence(*path.top, *name, conjuncts)))) {
            outcomes.push_back(
                {key, branch.parent_proc, "missed", std::nullopt,
                 "unknown: " + *name + " may be written before its test on the way to this arm"});
            continue;
          }
        }
      }
      if (const FieldConstraint* view = uncarried(conjuncts)) {
        outcomes.push_back(
            {key, branch.parent_proc, "missed", std::nullopt, uncarried_reason(qualified(*view))});
        continue;
      }
      // An arm of a procedure performed only from some arms: its own
      // scenario takes one of them too, so that its run gets there.
      std::optional<std::vector<std::pair<std::string, std::string>>> performed_by;
      std::set<std::string> path_fields;
      // The arm and those around it: its witnesses take them all.
      std::vector<std::pair<std::string, std::string>> takes = {
          {branch.branch_id, _base_arm_id(id)}};
      takes.insert(takes.end(), path.arms.begin(), path.arms.end());
      std::vector<std::pair<std::string, std::string>> path_takes;
      // The arm's own conditions and those around it, before a way in is
      // joined: another way in starts from them again.
      const std::vector<FieldConstraint> arm_only = conjuncts;
      // Every way in that performs the procedure rules out the arm's own
      // conditions.
      bool ways_clash = false;
      if (path.top) {
        std::set<std::string> own;
        for (const auto& c : conjuncts) own.insert(qualified(c));
        // Code run before the outermost test (a MOVE after the READ that
        // filled the record) may change a value the witness gives.
        if (auto name = _written_before_top(*path.top, own)) {
          outcomes.push_back(
              {key, branch.parent_proc, "missed", std::nullopt,
               "unknown: " + *name + " may be written before its test on the way to this arm"});
          continue;
        }
        // The run may jump off or end on every way before it performs the
        // procedure: no witness shows that it gets here.
        if (no_sure_way(*path.top)) {
          outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt,
                              "unknown: the run may jump off or end before it performs " +
                                  branch.parent_proc.value_or("this arm's procedure")});
          continue;
        }
        // The conditions of a way through one of `arms` into the procedure,
        // joined to the arm's own when both can hold.
        // A way whose conditions the rows cannot set (a field no fixture
        // column carries), when it is the only one found.
        std::optional<std::string> way_uncarried;
        // Each of `arms` in turn (the work bounded): the first whose way
        // can be stated and holds with the arm's own conditions. `clash`,
        // when given, tells whether every way was stated and none held.
        auto take_way = [&](const std::vector<std::pair<std::string, std::string>>& arms,
                            bool* clash) {
          bool stated_all = true;
          std::size_t tried = 0;
          for (const auto& arm : arms) {
            if (++tried > 16) {
              stated_all = false;
              break;
            }
            std::vector<std::pair<std::string, std::string>> way_arms;
            auto way = _performer_path({arm}, by_id, &way_arms);
            if (!way) {
              stated_all = false;
              continue;
            }
            if (const FieldConstraint* unset = uncarried(*way)) {
              way_uncarried = qualified(*unset);
              stated_all = false;
              continue;
            }
            std::vector<FieldConstraint> joined = conjuncts;
            joined.insert(joined.end(), way->begin(), way->end());
            if (!holds_jointly(joined)) continue;
            for (const auto& c : *way) {
              if (!own.count(qualified(c))) path_fields.insert(qualified(c));
            }
            conjuncts = std::move(joined);
            path_takes = std::move(way_arms);
            return;
          }
          if (clash) *clash = stated_all && !arms.empty();
        };
        performed_by = _performing_arms(*path.top, own);
        if (performed_by && !performed_by->empty()) take_way(*performed_by, &ways_clash);
        // Every way in may write a field the arm tests: its witnesses
        // steer it in no scenario, so a scenario whose run performs the
        // procedure (by any way) gets there as surely as one of its own;
        // a scenario of its own takes such a way too, where it can.
        if (performed_by && performed_by->empty() && path.top->performers_known) {
          performed_by = any_performing_arms(*path.top);
          if (performed_by && !performed_by->empty()) take_way(*performed_by, nullptr);
        }
        if (way_uncarried && path_takes.empty()) {
          outcomes.push_back(
              {key, branch.parent_proc, "missed", std::nullopt, uncarried_reason(*way_uncarried)});
          continue;
        }
      }
      // Each IF or EVALUATE before it that may leave the paragraph on some
      // arm: the run gets here only through another of its arms, whose
      // conditions its own scenario holds (the first that can hold with
      // its own and whose tested values the rows still carry there). When
      // some staying arm's conditions cannot be stated, the arm stands
      // under a condition no arm states: it opens a scenario of its own.
      std::vector<std::vector<std::pair<std::string, std::string>>> stays;
      std::optional<std::string> leaves_at;
      bool past_unstated = false;
      {
        std::set<std::string> own;
        for (const auto& c : conjuncts) own.insert(qualified(c));
        const std::set<std::string> way_fields = path_fields;
        for (const auto& leave : branch.past_leaves) {
          const auto& staying = leave.stays;
          const BranchConstraints* before = nullptr;
          bool chosen = false;
          bool unstated = staying.empty();
          for (const auto& [before_id, base] : staying) {
            const auto it = by_id.find(before_id);
            if (it == by_id.end()) {
              unstated = true;
              continue;
            }
            before = it->second;
            // An arm the extractor could not state stays unstated.
            std::vector<const std::vector<FieldConstraint>*> parts;
            for (const auto& [arm_id, list] : before->arms)
              if (_base_arm_id(arm_id) == base) parts.push_back(&list);
            bool found = !parts.empty();
            if (!found && base == "WHEN_OTHER" && before->implicit_other) {
              found = true;
              for (const auto& part : *before->implicit_other) parts.push_back(&part);
            }
            for (const std::vector<FieldConstraint>* part : parts) {
              const std::vector<FieldConstraint>& list = *part;
              std::set<std::string> fields;
              for (const auto& c : list) fields.insert(qualified(c));
              const bool rewritten =
                  before->enclosing_arm
                      ? std::any_of(fields.begin(), fields.end(),
                                    [&](const std::string& name) {
                                      return before->written_since_enclosing.touches(name);
                                    })
                      : _written_before_top(*before, fields).has_value();
              // A value written on the way from that test to this one is
              // not the one tested there.
              const bool changed =
                  std::any_of(fields.begin(), fields.end(), [&](const std::string& name) {
                    return leave.written.touches(name) || leave.written.filled.count(name) > 0;
                  });
              // Conditions taken for the way into the procedure hold at the
              // performing arm's test: they bind this one only when no way
              // in writes the field before it.
              const bool way_field =
                  std::any_of(fields.begin(), fields.end(), [&](const std::string& name) {
                    if (!way_fields.count(name)) return false;
                    if (before->enclosing_arm || !before->performers_known) return true;
                    return std::any_of(before->performed_from.begin(), before->performed_from.end(),
                                       [&](const BranchConstraints::Performer& way) {
                                         return way.written.touches(name) ||
                                                way.written.filled.count(name) > 0;
                                       });
                  });
              if (rewritten || changed || way_field || before->opaque_guard || uncarried(list)) {
                unstated = true;
                continue;
              }
              std::vector<FieldConstraint> joined = conjuncts;
              joined.insert(joined.end(), list.begin(), list.end());
              if (!holds_jointly(joined)) continue;
              for (const std::string& name : fields)
                if (!own.count(name)) path_fields.insert(name);
              conjuncts = std::move(joined);
              path_takes.emplace_back(before_id, base);
              chosen = true;
              break;
            }
            if (chosen) break;
            unstated = unstated || !found;
          }
          if (chosen) {
            stays.push_back(staying);
          } else if (unstated) {
            past_unstated = true;
          } else {
            leaves_at = before && before->line ? std::to_string(*before->line) : "?";
            break;
          }
        }
      }
      // The way taken in cannot pass a branch before the arm: the run may
      // also get to the paragraph on from the end of the one before it.
      // So may a run into a paragraph no PERFORM or GO TO is known to reach.
      const bool no_ways = path.top && path.top->performers_known &&
                           path.top->performed_from.empty() && path.top->fall_in;
      if ((leaves_at || ways_clash || no_ways) && path.top && path.top->fall_in) {
        std::optional<std::string> fall_why;
        if (auto fall = fall_in_way(branch, *path.top, arm_only, by_id, uncarried, fall_why)) {
          conjuncts = std::move(fall->conjuncts);
          path_fields = std::move(fall->path_fields);
          path_takes = std::move(fall->path_takes);
          stays = std::move(fall->stays);
          past_unstated = fall->past_unstated;
          performed_by = std::move(fall->performed_by);
          leaves_at.reset();
          ways_clash = false;
        } else if (fall_why) {
          outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt, *fall_why});
          continue;
        } else if (no_ways && !leaves_at) {
          outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt,
                              "unknown: the run may leave the paragraph before " +
                                  branch.parent_proc.value_or("this arm's procedure") +
                                  " before it goes on into it"});
          continue;
        }
      }
      if (ways_clash && !leaves_at) {
        outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt,
                            "unknown: every way the run is known to take into " +
                                branch.parent_proc.value_or("this arm's procedure") +
                                " rules out this arm's conditions"});
        continue;
      }
      if (leaves_at) {
        outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt,
                            "unknown: the run may leave " +
                                branch.parent_proc.value_or("this arm's procedure") +
                                " at the branch at line " + *leaves_at + " before this arm"});
        continue;
      }
      auto [witnesses, reason] = _solve_arm(conjuncts);
      if (reason) {
        // A value chosen for a class or ordering test may be chosen again
        // to meet the other tests of its field on the way.
        std::vector<FieldConstraint> again = conjuncts;
        if (analysis::resettle_chosen_witnesses(again)) {
          auto retry = _solve_arm(again);
          if (!retry.second) {
            conjuncts = std::move(again);
            witnesses = std::move(retry.first);
            reason.reset();
          }
        }
      }
      if (reason) {
        std::string why = "unsatisfiable: " + *reason;
        for (const std::string& name : path.refilled) {
          if (reason->rfind(name + ": ", 0) == 0)
            why = "unknown: " + name + " is read again between two of its tests on the way to " +
                  "this arm";
        }
        for (const auto& c : conjuncts) {
          const std::string name = qualified(c);
          if (c.chosen_witness && reason->rfind(name + ": ", 0) == 0) {
            why = "unknown: " + name + " holds a value chosen for its class or ordering test, " +
                  "which another test on the way to this arm rules out";
            break;
          }
        }
        outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt, std::move(why)});
        continue;
      }
      // Code before it may leave its paragraph on an outcome no row steers
      // (an EXIT PARAGRAPH in an ON SIZE ERROR ...), or the arm stands in
      // such a phrase itself: no witness shows that the run gets here.
      if (branch.behind_unsteered_exit || branch.in_unsteered_phrase) {
        outcomes.push_back({key, branch.parent_proc, "missed", std::nullopt,
                            "unknown: the run may leave " +
                                branch.parent_proc.value_or("this arm's procedure") +
                                " before this arm, on an outcome no row decides"});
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
      if (read_end) scenario.sequence_constraints.push_back(std::move(*read_end));
      scenario.arm_keys = {key};
      scenario.merge_blocked = path.opaque || past_unstated;
      if (performed_by) {
        auto& shared = performer_lists[*performed_by];
        if (!shared)
          shared = std::make_shared<const std::vector<std::pair<std::string, std::string>>>(
              std::move(*performed_by));
        scenario.performed_by = shared;
      }
      scenario.path_fields = std::move(path_fields);
      scenario.takes = std::move(takes);
      scenario.path_takes = std::move(path_takes);
      scenario.stays = std::move(stays);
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
  if (mode == "all")
    for (auto& family : _fixed_families(constraint_report, boundary_report, &plan.unresolved))
      plan.scenarios.push_back(std::move(family));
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

// --- Fixed families -------------------------------------------------------

namespace {

std::string boundary_id(const BoundaryRef& ref) {
  return std::string(boundary_category_value(ref.category)) + ":" + ref.key;
}

analysis::ConstraintBoundary constraint_boundary(const BoundaryRef& ref) {
  return analysis::ConstraintBoundary{ref.category, ref.key, ref.paragraph, ref.line};
}

bool has_handler(const Boundary& b, BoundaryHandler handler) {
  return std::find(b.handlers.begin(), b.handlers.end(), handler) != b.handlers.end();
}

PlannedScenario family(std::string name, std::string intent) {
  PlannedScenario s;
  s.name = std::move(name);
  s.intent = std::move(intent);
  return s;
}

}  // namespace

std::vector<PlannedScenario> _fixed_families(const analysis::ConstraintReport& constraint_report,
                                             const BoundaryReport* boundary_report,
                                             std::vector<std::string>* notes) {
  std::vector<PlannedScenario> out;
  if (boundary_report) {
    if (auto empty = _empty_input_scenario(*boundary_report)) out.push_back(std::move(*empty));
    for (auto& s : _error_status_scenarios(*boundary_report, notes)) out.push_back(std::move(s));
  }
  for (auto& s : _boundary_value_scenarios(constraint_report)) out.push_back(std::move(s));
  return out;
}

std::optional<PlannedScenario> _empty_input_scenario(const BoundaryReport& boundary_report) {
  std::vector<analysis::SequenceConstraint> sequences;
  OrderedMap<std::string> overrides;
  for (const auto& b : boundary_report.boundaries) {
    if (b.direction != kDirectionIn) continue;
    if (_is_in_file_category(b.ref.category)) {
      sequences.push_back({constraint_boundary(b.ref), 0, "empty-input-family"});
    } else if (b.ref.category == BoundaryCategory::SQL) {
      const std::string id = boundary_id(b.ref);
      auto it = std::find_if(overrides.begin(), overrides.end(),
                             [&](const auto& entry) { return entry.first == id; });
      if (it == overrides.end())
        overrides.emplace_back(id, "100");
      else
        it->second = "100";
    }
  }
  if (sequences.empty() && overrides.empty()) return std::nullopt;
  PlannedScenario s =
      family("empty input", "every IN boundary is empty on its first read (EOF / SQLCODE 100)");
  s.sequence_constraints = std::move(sequences);
  s.status_overrides = std::move(overrides);
  return s;
}

std::optional<std::string> _override_unreachable(const BoundaryReport& boundary_report,
                                                 const std::string& id) {
  // The fixture builder reports a status only for a boundary that gets a
  // fixture and has a status field; the first reason met stands for all.
  std::optional<std::string> why;
  auto note = [&](const char* text) {
    if (!why) why = text;
  };
  for (const auto& b : boundary_report.boundaries) {
    if (boundary_id(b.ref) != id) continue;
    if (b.ref.category == BoundaryCategory::CALL || b.ref.category == BoundaryCategory::DYNCALL) {
      note("a CALL fixture has no status map");
      continue;
    }
    if (b.direction == kDirectionOut) {
      note("an output boundary gets no fixture");
      continue;
    }
    const bool status_field =
        b.ref.category == BoundaryCategory::SQL || (b.status_field && !b.status_field->empty());
    if (!status_field) {
      note("the boundary declares no status field");
      continue;
    }
    if (b.direction == kDirectionStatus) return std::nullopt;
    // Other directions get a fixture only from a resolvable record; the
    // inventory lists only record names the layout index resolves.
    if (b.record_names.empty()) {
      note("the boundary has no record layout for a fixture");
      continue;
    }
    return std::nullopt;
  }
  return why ? why : std::optional<std::string>("no boundary has this id");
}

std::vector<PlannedScenario> _error_status_scenarios(const BoundaryReport& boundary_report,
                                                     std::vector<std::string>* notes) {
  std::vector<PlannedScenario> out;
  auto add = [&](const std::string& id, const char* code, std::string name, std::string intent) {
    if (auto why = _override_unreachable(boundary_report, id)) {
      if (notes)
        notes->push_back(name + ": not planned, status " + code + " of " + id +
                         " reaches no fixture (" + *why + ")");
      return;
    }
    PlannedScenario s = family(std::move(name), std::move(intent));
    s.status_overrides.emplace_back(id, code);
    out.push_back(std::move(s));
  };
  for (const auto& b : boundary_report.boundaries) {
    const std::string id = boundary_id(b.ref);
    const std::string category(boundary_category_value(b.ref.category));
    const std::string& key = b.ref.key;
    if (has_handler(b, BoundaryHandler::INVALID_KEY))
      add(id, "23", "error status: " + category + " " + key + " INVALID KEY",
          category + " " + key +
              " fails with an INVALID KEY status the program declares a handler for");
    if (b.ref.category == BoundaryCategory::CALL && has_handler(b, BoundaryHandler::ON_EXCEPTION))
      add(id, "12", "error status: CALL " + key + " ON EXCEPTION",
          "CALL " + key + " returns a non-zero RETURN-CODE");
    if (b.ref.category == BoundaryCategory::OPEN && b.status_field && !b.status_field->empty())
      add(id, "35", "error status: OPEN " + key + " not found",
          "OPEN " + key + " fails with FILE STATUS 35");
  }
  return out;
}

std::string _picture_ceiling(const FieldSpec& layout_field) {
  // Any value past the field saturates at its largest: 999.99 for
  // 9(3)V99, 900 for 9PP.
  FieldSpec unsigned_field = layout_field;
  unsigned_field.is_signed = false;
  const std::int64_t past = std::max<std::int64_t>(layout_field.integer_digits, 0) + 1;
  return render_number(support::Decimal(false, mpz_class(1), past), unsigned_field);
}

FieldConstraint _bound_constraint(const FieldConstraint& sample, const std::string& op,
                                  const std::string& value) {
  return FieldConstraint(sample.field, op, {value}, "boundary-values-family");
}

std::vector<PlannedScenario> _boundary_value_scenarios(
    const analysis::ConstraintReport& constraint_report) {
  // The first constraint met on each numeric field is its sample.
  std::vector<const FieldConstraint*> samples;
  std::set<std::string> seen;
  for (const auto& branch : constraint_report.branches)
    for (const auto& [_, conjuncts] : branch.arms)
      for (const auto& c : conjuncts) {
        const FieldSpec* layout_field = constraint_field(c);
        if (!layout_field || !_is_numeric_category(layout_field->category)) continue;
        if (seen.insert(layout_field->qualified_name).second) samples.push_back(&c);
      }
  OrderedMap<std::string> minimum, maximum;
  for (const auto* sample : samples) {
    const FieldSpec& layout_field = *constraint_field(*sample);
    const std::string ceiling = _picture_ceiling(layout_field);
    const std::string floor = layout_field.is_signed ? "-" + ceiling : std::string("0");
    auto low = solve(layout_field, {_bound_constraint(*sample, "eq", floor)});
    auto high = solve(layout_field, {_bound_constraint(*sample, "eq", ceiling)});
    if (const auto* w = std::get_if<Witness>(&low))
      minimum.emplace_back(layout_field.qualified_name, w->value);
    if (const auto* w = std::get_if<Witness>(&high))
      maximum.emplace_back(layout_field.qualified_name, w->value);
  }
  std::vector<PlannedScenario> out;
  if (!minimum.empty()) {
    out.push_back(family("boundary values: minimum",
                         "every constrained numeric field at its picture's minimum"));
    out.back().witnesses = std::move(minimum);
  }
  if (!maximum.empty()) {
    out.push_back(family("boundary values: maximum",
                         "every constrained numeric field at its picture's maximum"));
    out.back().witnesses = std::move(maximum);
  }
  return out;
}

OrderedMap<std::optional<std::int64_t>> _sequence_boundaries(const PlannedScenario& scenario) {
  OrderedMap<std::optional<std::int64_t>> out;
  for (const auto& s : scenario.sequence_constraints) {
    const std::string id = s.boundary.id();
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == id; });
    if (it == out.end())
      out.emplace_back(id, s.length);
    else
      it->second = s.length;
  }
  return out;
}

}  // namespace korvane::generators::data
