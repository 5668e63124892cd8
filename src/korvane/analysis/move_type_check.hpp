#pragma once

// MOVE compatibility check: classifies the source and every target of each
// MOVE into a data category and reports illegal pairs as errors and
// suspicious ones as warnings; operands it cannot classify are counted.
//
// Each program of the tree resolves names through its own catalog (its own
// items and the GLOBAL items of the programs around it). A name declared
// more than once with different categories is resolved through the
// qualification the MOVE gives, and otherwise counted as unresolved rather
// than judged by one of its namesakes. A program with EXEC SQL INCLUDE SQLCA
// and no SQLCA of its own has the fields of the SQLCA the SQL coprocessor
// supplies (SQLCODE, SQLSTATE, SQLERRD ...).

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "korvane/analysis/data_names.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::analysis {

enum class DataCategory {
  NUMERIC = 1,
  NUMERIC_EDITED = 2,
  ALPHABETIC = 3,
  ALPHANUMERIC = 4,
  ALPHANUMERIC_EDITED = 5,
  FIGURATIVE = 6,
  UNKNOWN = 7,
};
std::string_view data_category_name(DataCategory category);

enum class MoveViolationKind { ERROR = 1, WARNING = 2 };
std::string_view move_violation_kind_name(MoveViolationKind kind);

struct MoveTypeViolation {
  MoveViolationKind kind;
  std::string source_name;
  std::string target_name;
  DataCategory source_category;
  DataCategory target_category;
  std::optional<korvane::SourceLocation> location;
  std::string message;

  // {"kind", "source", "target", "source_category", "target_category",
  // "location", "message"}
  Json to_dict() const;
};

struct MoveTypeReport {
  std::vector<MoveTypeViolation> violations;
  std::size_t unresolved_count = 0;

  std::vector<MoveTypeViolation> errors() const;
  std::vector<MoveTypeViolation> warnings() const;
  bool has_errors() const;
  // {"error_count", "warning_count", "unresolved_count", "violations"}
  Json to_dict() const;
};

class MoveTypeChecker {
 public:
  MoveTypeChecker() = default;

  MoveTypeReport check(const korvane::ASTNode* ast);
  MoveTypeReport check(const korvane::ASTNode& ast) { return check(&ast); }

  // Catalog key -> category name, over every program of the last check; a
  // name whose declarations disagree reads "UNKNOWN".
  Json get_catalog() const;

  // One declaration of a name: its category (ALPHANUMERIC for a group,
  // which moves as one, UNKNOWN for another item without a PICTURE), the
  // upper-cased names of the groups around it, innermost first, whether it
  // is a number with digits after the decimal point, and whether it is a
  // group (a group item, or a RENAMES of one).
  struct Declaration {
    DataCategory category;
    bool has_picture;
    std::vector<std::string> qualifiers;
    bool has_fraction = false;
    bool is_group = false;
  };
  using Catalog = std::unordered_map<std::string, std::vector<Declaration>>;

 private:
  // Category of one operand text in the catalog of program `program`: a
  // reference-modified item is alphanumeric. `has_fraction`, when given, is
  // set for a number with digits after its decimal point (literal or item);
  // `is_group`, when given, for a group (reference-modified or not).
  DataCategory _resolve_category(std::string_view name, std::size_t program = 0,
                                 bool* has_fraction = nullptr, bool* is_group = nullptr) const;
  // Category of the item (or literal) the text names, as declared.
  DataCategory _declared_category(std::string_view name, std::size_t program, bool* has_fraction,
                                  bool* is_group) const;
  void _build_catalogs(const korvane::ASTNode* root);
  void _check_moves(const korvane::ASTNode* root, std::vector<MoveTypeViolation>& violations);
  void _validate_move(const korvane::ASTNode& stmt, std::size_t program,
                      std::vector<MoveTypeViolation>& violations);

  std::vector<Catalog> _catalogs;
  // Keys in the order first met, for the read-out.
  std::vector<std::string> _order;
  std::unordered_map<const korvane::ASTNode*, std::size_t> _program_index;
  std::size_t _unresolved_count = 0;
};

}  // namespace korvane::analysis
