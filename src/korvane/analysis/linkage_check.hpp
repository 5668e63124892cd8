#pragma once

// Linkage check: compares CALLs with the interfaces of the same program tree
// (PROCEDURE DIVISION USING of each program, ENTRY USING) and reports
// argument-count mismatches, LINKAGE items passed BY VALUE, and LINKAGE 01
// items that no counted USING clause names.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {
class CallStatement;
}

namespace korvane::analysis {

enum class LinkageViolationKind {
  TOO_MANY_ARGS = 1,
  TOO_FEW_ARGS = 2,
  VALUE_TO_LINKAGE = 3,
  UNREFERENCED_LINKAGE = 4,
  UNKNOWN_ENTRY = 5,  // declared only; no check produces it
};
std::string_view linkage_violation_kind_name(LinkageViolationKind kind);

struct LinkageViolation {
  LinkageViolationKind kind;
  std::optional<std::string> call_target;
  std::optional<korvane::SourceLocation> location;
  std::string message;

  // {"kind", "call_target", "location", "message"}
  Json to_dict() const;
};

struct LinkageReport {
  using Interfaces = std::vector<std::pair<std::string, std::vector<std::string>>>;

  std::vector<LinkageViolation> violations;
  // Interface name -> declared parameter names, in first-registered order.
  Interfaces entry_interfaces;
  // Registered LINKAGE 01 names, sorted by character code.
  std::vector<std::string> linkage_items;
  // Interface name -> how it receives each declared parameter ("REFERENCE"
  // or "VALUE"), in the order of entry_interfaces. Not serialised.
  Interfaces entry_modes;

  bool has_violations() const { return !violations.empty(); }
  // {"has_violations", "violation_count", "entry_interfaces", "linkage_items", "violations"}
  Json to_dict() const;
};

class LinkageChecker {
 public:
  LinkageChecker() = default;

  // `siblings`: the interfaces of the other programs of the file (what
  // their own checks list), which a CALL of one of them is checked
  // against when the tree itself declares no interface of that name; they
  // are not listed in the report. `sibling_modes` gives how those
  // interfaces receive their parameters (their checks' entry_modes).
  LinkageReport check(const models::CobolProgram& ast,
                      const LinkageReport::Interfaces* siblings = nullptr,
                      const LinkageReport::Interfaces* sibling_modes = nullptr);

 private:
  void _collect_linkage_items(const models::CobolProgram& ast);
  void _collect_procedure_using(const models::CobolProgram& ast);
  void _collect_entry_statements(const korvane::ASTNode& ast);
  void _validate_call_statements(const korvane::ASTNode& node);
  // Marks the LINKAGE records whose storage a statement sets or whose
  // address it takes: SET ADDRESS OF X TO p, SET p TO ADDRESS OF X, CALL ...
  // USING ADDRESS OF X, EXEC CICS ... SET(ADDRESS OF X), for X a record or
  // an entry below one.
  void _collect_address_settings(const korvane::ASTNode& ast);
  void _mark_addressed(std::string_view reference);
  // An operand "ADDRESS OF reference": the record it names is addressed.
  void _mark_address_of_operand(std::string_view operand);
  void _validate_call(const models::statements::CallStatement& stmt);
  // A record that REDEFINES another shares its storage: when one of a
  // REDEFINES chain is passed or addressed, every record of it is.
  void _share_redefined_storage();
  void _check_unreferenced_linkage();

  // Registers (or replaces in place) an interface with the passing mode of
  // each of its parameters.
  void _set_interface(const std::string& name, std::vector<std::string> params,
                      std::vector<std::string> modes);
  void _mark(const std::string& name);

  LinkageReport::Interfaces _entry_interfaces;
  LinkageReport::Interfaces _entry_modes;
  const LinkageReport::Interfaces* _siblings = nullptr;
  const LinkageReport::Interfaces* _sibling_modes = nullptr;
  std::vector<std::pair<std::string, bool>> _linkage_items;
  // Upper-cased LINKAGE record name -> the record it REDEFINES.
  std::unordered_map<std::string, std::string> _redefined;
  // An entry below a LINKAGE record: the record's key and the upper-cased
  // names of the groups around the entry, innermost first (the record last).
  struct Subordinate {
    std::string record;
    std::vector<std::string> groups;
  };
  // Upper-cased entry name -> every entry of that name below a record.
  std::unordered_map<std::string, std::vector<Subordinate>> _subordinates;
  std::vector<LinkageViolation> _violations;
};

}  // namespace korvane::analysis
