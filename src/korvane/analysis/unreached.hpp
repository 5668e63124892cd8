#pragma once

// Dead code: the paragraphs and sections of a PROCEDURE DIVISION that no
// control flow reaches. A procedure is live when a statement transfers
// control to it (PERFORM and THRU ranges, GO TO, SORT/MERGE procedures,
// ALTER targets, XML PARSE processing procedures, EXEC CICS HANDLE labels),
// when it holds an ENTRY, when it is the first procedure, when the live
// procedure before it falls through into it, or through its section.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvane/models/node_root.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::models::statements {
class PerformStatement;
class GoStatement;
class SortStatement;
class MergeStatement;
class CollateStatement;
class AlterStatement;
class EntryStatement;
class XmlJsonStatement;
}  // namespace korvane::models::statements

namespace korvane::analysis {

using models::SourceLocation;

// A paragraph or section identified as dead (unreferenced) code.
struct DeadCodeItem {
  // Upper case.
  std::string name;
  // "PARAGRAPH" or "SECTION".
  std::string procedure_type;
  SourceLocation location;

  // {"name", "type", "location"}
  Json to_dict() const;
};

// Report of dead code analysis results.
class DeadCodeReport {
 public:
  std::vector<DeadCodeItem> dead_items;
  std::size_t total_procedures = 0;
  std::size_t referenced_procedures = 0;

  std::size_t dead_count() const { return dead_items.size(); }
  bool has_unreached() const { return !dead_items.empty(); }

  // {"unreached": [...], "summary": {"total_procedures",
  // "referenced_procedures", "dead_procedures"}}
  Json to_dict() const;
};

class DeadCodeAnalyzer {
 public:
  DeadCodeAnalyzer() = default;

  // A new report; the program is only read.
  DeadCodeReport analyze(const models::CobolProgram& ast);

  void _collect_procedures(const models::CobolDivision& proc_division);
  void _propagate_section_references();
  void _collect_references(const models::CobolProgram& ast);
  void _collect_perform_refs(const models::statements::PerformStatement& stmt);
  void _collect_goto_refs(const models::statements::GoStatement& stmt);
  void _collect_sort_refs(const models::statements::SortStatement& stmt);
  void _collect_merge_refs(const models::statements::CollateStatement& stmt);
  void _collect_alter_refs(const models::statements::AlterStatement& stmt);
  void _collect_entry_refs(const models::statements::EntryStatement& stmt);
  // XML PARSE ... PROCESSING PROCEDURE p [THRU q] runs p like a SORT input
  // procedure does.
  void _collect_xml_refs(const models::statements::XmlJsonStatement& stmt);
  // EXEC CICS HANDLE CONDITION / HANDLE AID / HANDLE ABEND LABEL name the
  // paragraphs CICS branches to.
  void _collect_cics_handle_refs(const models::ASTNode& block);
  void _collect_fallthrough_refs();
  bool _terminates(const std::string& name) const;
  static bool _is_terminator(const models::ASTNode& stmt);
  static bool _is_valid_procedure_name(const std::string& name);
  void _add_ref(const std::optional<std::string>& name);
  void _mark_thru_range(const std::optional<std::string>& start,
                        const std::optional<std::string>& end);

  // Working state of the latest analysis; every name upper case.
  std::unordered_map<std::string, std::pair<std::string, SourceLocation>> _procedure_names;
  std::unordered_set<std::string> _referenced_names;
  std::vector<std::string> _ordered_procedures;
  std::unordered_map<std::string, std::size_t> _positions;
  std::vector<std::pair<std::string, std::vector<std::string>>> _section_paragraphs;
  std::vector<std::pair<std::string, std::string>> _paragraph_section;
  std::unordered_map<std::string, const models::CobolParagraph*> _paragraph_nodes;
};

// Registers DeadCodeAnalyzer as the analysis behind
// CobolProgram::find_unreached. Linking this module does it at start-up
// too; calling it again is harmless.
void install_unreached_analysis();

}  // namespace korvane::analysis
