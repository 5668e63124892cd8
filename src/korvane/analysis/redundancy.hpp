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

#include "korvane/analysis/unreached.hpp"
#include "korvane/analysis/unused_variables.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::analysis {

// Upper-case data and procedure names a type-2 fingerprint replaces.
using _NameSet = std::unordered_set<std::string>;

// `text` unchanged in type-1 mode; in type-2 mode every identifier-shaped
// word outside quotes that is a name becomes the placeholder `id_map` holds
// for it (added in first-seen order). The names are `names` when given,
// else every word that is no reserved word.
std::string _normalize_text(const std::string& text, bool type2,
                            std::unordered_map<std::string, std::string>& id_map,
                            const _NameSet* names = nullptr);
// The names a type-2 fingerprint replaces in what `statement` holds: the
// data names the read/write query answers for it (with `nested`, for the
// statements in its handlers too), their qualifiers, and the procedures it
// performs or goes to. Special registers, mnemonic names and phrase words
// stay as written, so ACCEPT A FROM DATE is no clone of ACCEPT A FROM TIME.
_NameSet _names_of(const korvane::ASTNode& statement, bool nested);
// What a clone must match of one statement that holds no statement list:
// every value the node holds, as (field tag, text) pairs in field order,
// without its source location. Type-2 fingerprints normalise the texts, never
// the tags. This is the one place that reads a statement's operands.
std::vector<std::pair<std::string, std::string>> _statement_operands(const korvane::ASTNode& node);
// "RANGE:start..end", "COND:text", or "type:value" of one WHEN selector.
std::string _selector_text(const Json& selector);

// The fingerprint of one paragraph, as an unambiguous text encoding of the
// fingerprint tree (texts length-prefixed, "N" for none, tuples in
// parentheses): two paragraphs have equal encodings exactly when their
// fingerprint trees are equal. Built with an explicit stack.
class _Fingerprinter {
 public:
  explicit _Fingerprinter(bool type2) : _type2(type2) {}

  std::string fingerprint_paragraph(const models::CobolParagraph& para);

  bool _type2;
  std::unordered_map<std::string, std::string> _id_map;
  std::size_t leaf_count = 0;
};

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
  static std::vector<const models::CobolParagraph*> _collect_paragraphs(
      const models::CobolDivision& proc_division);
  static std::vector<CloneGroup> _group_by_fingerprint(
      const std::vector<const models::CobolParagraph*>& paragraphs, bool type2);
};

}  // namespace korvane::analysis
