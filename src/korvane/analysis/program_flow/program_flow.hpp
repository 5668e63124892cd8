#pragma once

// The program-flow analyser: turns a parsed program into its procedure
// graph (ProgramFlowReport, see flow_models.hpp). Every analysis that asks
// about reachability, cycles, branches or complexity reads this report.
//
// What the report guarantees:
// - nodes: one per procedure name, in source order (division-level
//   paragraphs, then each section followed by its paragraphs); names upper
//   case everywhere. Statements written before the first paragraph name of
//   the division belong to a node named "(PROCEDURE)"; those written before
//   the first paragraph of a section belong to the section node. The
//   DECLARATIVES / END DECLARATIVES headers are no nodes.
// - edges: every PERFORM, GO TO, ALTER, SORT, MERGE, CALL and CANCEL at any
//   nesting depth goes through EdgeCollector (edges.hpp); XML PARSE
//   PROCESSING PROCEDURE gives PERFORM / PERFORM_THRU edges; the labels of
//   EXEC CICS HANDLE CONDITION / HANDLE AID / HANDLE ABEND LABEL give GOTO
//   edges. FALL_THROUGH joins consecutive procedures (a section to its first
//   paragraph too) unless the first one's last top-level statement is an
//   unconditional transfer (GO TO without DEPENDING, STOP RUN, GOBACK, EXIT
//   PROGRAM, EXEC CICS RETURN / XCTL / ABEND), and never from a declarative
//   procedure into the main ones. Branch edges as BranchNode
//   describes. Every _THRU edge follows its base edge, both carrying the
//   range.
// - unreachable_nodes: procedures that no entry point reaches over edges of
//   any kind (walked iteratively).
// - cycle_details: classify_cycles(detect_cycles(...)) (cycles.hpp).
// - Every walk over statements and over the graph is iterative: programs of
//   100,000 paragraphs or deeply nested statements do not exhaust the stack.

#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/models/program.hpp"

namespace korvane::analysis::program_flow {

class ProgramFlowAnalyzer {
 public:
  ProgramFlowAnalyzer() = default;
  // A fresh report; the program is only read.
  ProgramFlowReport analyze(const models::CobolProgram& program) const;
};

}  // namespace korvane::analysis::program_flow
