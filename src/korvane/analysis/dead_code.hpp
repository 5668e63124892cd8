#pragma once

// Dead code: the paragraphs and sections of a PROCEDURE DIVISION that no
// path of execution reaches. Reachability is the program-flow analysis's own
// (program_flow/reachability.hpp), so this report and the flow report's
// unreachable nodes are always the same set. The implicit paragraph (the
// statements before the first paragraph header, named "") counts as a
// procedure like any other.

#include <cstddef>
#include <string>
#include <vector>

#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::analysis {

using korvane::SourceLocation;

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
};

// Registers DeadCodeAnalyzer as the analysis behind
// CobolProgram::find_unreached. Linking this module does it at start-up
// too; calling it again is harmless.
void install_unreached_analysis();

}  // namespace korvane::analysis
