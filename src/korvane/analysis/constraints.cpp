/*
 * Turns the constraint report into JSON and keeps each branch's arms in insertion order. The
 * report's to_dict calls that of each branch and sequence, and a branch calls that of each
 * conjunct, so output follows vector order. Fields the header marks as not serialised are left out
 * here.
 */
#include "korvane/analysis/constraints.hpp"

namespace korvane::analysis {

ConstraintField::~ConstraintField() = default;
ConstraintFieldLookup::~ConstraintFieldLookup() = default;

// Indexed by enumerator value, so the order must match BoundaryCategory: DYNCALL is 9 and picks
// the tenth name.
constexpr std::string_view kBoundaryCategoryNames[] = {
    "READ",   "WRITE", "REWRITE", "OPEN", "CLOSE", "DELETE", "START",
    "UNLOCK", "CALL",  "DYNCALL", "SQL",  "CICS",  "DLI",    "ACCEPT"};

// Compares counts only (ACCEPT is 13, so 14 names); a swapped pair would still compile, and ACCEPT
// must stay the last enumerator.
static_assert(std::size(kBoundaryCategoryNames) ==
              static_cast<std::size_t>(BoundaryCategory::ACCEPT) + 1);

std::string_view boundary_category_value(BoundaryCategory category) {
  return kBoundaryCategoryNames[static_cast<std::size_t>(category)];
}

Json FieldConstraint::to_dict() const {
  Json out = Json::object();
  out["field"] = field ? Json(field->qualified_name) : Json(nullptr);
  out["op"] = op;
  out["values"] = Json::array();
  for (const auto& v : values) out["values"].push_back(v);
  out["negated"] = negated;
  out["origin"] = origin;
  return out;
}

Json SequenceConstraint::to_dict() const {
  Json out = Json::object();
  out["boundary"] = boundary.id();
  out["length"] = length ? Json(*length) : Json(nullptr);
  out["origin"] = origin;
  return out;
}

// Null means the arm was never added, while an arm without conjuncts gives a pointer to an empty
// list.
const std::vector<FieldConstraint>* BranchConstraints::arm(const std::string& id) const {
  for (const auto& [key, conjuncts] : arms)
    if (key == id) return &conjuncts;
  return nullptr;
}

// An id already present returns its existing list, so conjuncts accumulate. Adding a new id may
// reallocate `arms`, which invalidates references and pointers obtained earlier from here or from
// arm().
std::vector<FieldConstraint>& BranchConstraints::add_arm(const std::string& id) {
  for (auto& [key, conjuncts] : arms)
    if (key == id) return conjuncts;
  arms.emplace_back(id, std::vector<FieldConstraint>{});
  return arms.back().second;
}

Json BranchConstraints::to_dict() const {
  Json out = Json::object();
  out["branch_id"] = branch_id;
  out["parent_proc"] = parent_proc ? Json(*parent_proc) : Json(nullptr);
  out["line"] = line ? Json(*line) : Json(nullptr);
  out["column"] = column ? Json(*column) : Json(nullptr);
  Json arm_map = Json::object();
  for (const auto& [key, conjuncts] : arms) {
    Json list = Json::array();
    for (const auto& c : conjuncts) list.push_back(c.to_dict());
    arm_map[key] = std::move(list);
  }
  out["arms"] = std::move(arm_map);
  out["unsupported"] = Json::array();
  for (const auto& u : unsupported) out["unsupported"].push_back(u);
  return out;
}

Json ConstraintReport::to_dict() const {
  Json out = Json::object();
  out["branches"] = Json::array();
  for (const auto& b : branches) out["branches"].push_back(b.to_dict());
  out["sequences"] = Json::array();
  for (const auto& s : sequences) out["sequences"].push_back(s.to_dict());
  return out;
}

}  // namespace korvane::analysis
