#pragma once

// The program layout index as the constraint extractor's field lookup:
// resolved fields carry their ResolvedField, so the planner can reach the
// field's FieldSpec from a constraint.

#include <map>
#include <memory>
#include <string>

#include "korvane/analysis/constraints.hpp"
#include "korvane/generators/data/boundary_inventory.hpp"
#include "korvane/generators/data/fold_lookup.hpp"
#include "korvane/generators/data/program_layout.hpp"

namespace korvane::generators::data {

struct LayoutConstraintField : analysis::ConstraintField {
  ResolvedField resolved;
};

class LayoutConstraintLookup : public analysis::ConstraintFieldLookup {
 public:
  explicit LayoutConstraintLookup(ProgramLayoutIndex& index) : index_(index) {}
  analysis::ConstraintFieldPtr resolve(const std::string& name) override;
  std::optional<Condition> condition(const std::string& name) override;
  // A record, or a group item below one named by a bare name that no
  // other item bears.
  std::vector<analysis::ConstraintFieldPtr> group_fields(const std::string& name) override;
  // The index seen through the fold's field layer, made on first use.
  analysis::FieldLookup* write_lookup() override;

 private:
  ProgramLayoutIndex& index_;
  std::unique_ptr<IndexFieldLookup> writes_;
  // One shared field record per resolved field.
  std::map<const FieldSpec*, analysis::ConstraintFieldPtr> fields_;
  // group_fields answers by the name asked.
  std::map<std::string, std::vector<analysis::ConstraintFieldPtr>> groups_;
  std::vector<analysis::ConstraintFieldPtr> find_group_fields(const std::string& name);
  // The elementary fields, in byte order, that tile the bytes a level-66
  // RENAMES of the bare name `name` spans; empty when no one such entry
  // is known or its bytes are not tiled by named fields of one storage.
  std::vector<analysis::ConstraintFieldPtr> renamed_fields(const std::string& name);
  std::map<std::string, std::vector<analysis::ConstraintFieldPtr>> renamed_;
};

// The boundary sites of an inventory as the constraint extractor reads
// them (for the sequence constraints of READ-driven loops).
analysis::ConstraintBoundaries constraint_boundaries(const BoundaryReport& report);

// The FieldSpec behind a constraint's field, or null for a field that did
// not come from a LayoutConstraintLookup.
const FieldSpec* constraint_field(const analysis::FieldConstraint& constraint);

}  // namespace korvane::generators::data
