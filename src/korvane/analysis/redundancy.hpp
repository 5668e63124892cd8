#pragma once

// Redundancy: dead procedures, unused data items and duplicated paragraphs
// (clone groups) of one program. Clones are found by hashing each
// paragraph's structural fingerprint, never by comparing pairs: type 1 keeps
// every text as written, type 2 replaces identifiers by positional
// placeholders (ID1, ID2, ... per paragraph, reserved words and quoted text
// kept).

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvane/analysis/dead_code.hpp"
#include "korvane/analysis/unused_variables.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

struct CloneMember {
  std::string name;
  korvane::SourceLocation location;

  // {"name", "location"}
  Json to_dict() const;
};

struct CloneGroup {
  // "TYPE_1" or "TYPE_2".
  std::string clone_type;
  // Leaf statements of one member.
  std::size_t statement_count = 0;
  std::vector<CloneMember> members;

  // {"clone_type", "statement_count", "members"}
  Json to_dict() const;
};

class RedundancyReport {
 public:
  std::string program_name;
  std::vector<DeadCodeItem> dead_items;
  std::size_t total_procedures = 0;
  std::vector<UnusedItem> unused_items;
  std::size_t total_variables = 0;
  std::vector<CloneGroup> clone_groups;

  double dead_ratio() const;
  double unused_ratio() const;
  std::size_t cloned_statement_count() const;

  // {"program_name", "unreached", "unused_variables", "clone_groups",
  // "summary"}; the summary rounds the ratios to four decimals.
  Json to_dict() const;
  Json summary_dict() const;
};

class RedundancyAnalyzer {
 public:
  RedundancyReport analyze(const models::CobolProgram& ast,
                           std::size_t min_clone_statements = 3) const;

  std::vector<CloneGroup> _find_clone_groups(const models::CobolDivision& proc_division,
                                             std::size_t min_clone_statements) const;

 private:
  static std::vector<const models::CobolParagraph*> _collect_paragraphs(
      const models::CobolDivision& proc_division);
  static std::vector<CloneGroup> _group_by_fingerprint(
      const std::vector<const models::CobolParagraph*>& paragraphs, bool type2);
};

}  // namespace korvane::analysis
