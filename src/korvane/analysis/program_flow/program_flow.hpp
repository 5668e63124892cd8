#pragma once

// The program-flow analyser: turns a parsed program into its procedure
// graph (ProgramFlowReport, see flow_models.hpp). Every analysis that asks
// about reachability, cycles, branches or complexity reads this report.
//
// What the report guarantees:
// - nodes: one per procedure name, in source order (division-level
//   paragraphs, then each section followed by its paragraphs); names upper
//   case everywhere. Statements written before the first paragraph name of
//   the division form the implicit paragraph, named ""; those written before
//   the first paragraph of a section belong to the section node. The
//   DECLARATIVES / END DECLARATIVES headers are no nodes.
// - edges: every PERFORM, GO TO, ALTER, SORT, MERGE, CALL and CANCEL at any
//   nesting depth goes through EdgeCollector (edges.hpp); XML PARSE
//   PROCESSING PROCEDURE gives PERFORM / PERFORM_THRU edges; the labels of
//   EXEC CICS HANDLE CONDITION / HANDLE AID / HANDLE ABEND LABEL give GOTO
//   edges. FALL_THROUGH joins consecutive procedures (a section to its first
//   paragraph too) where running the first can reach its end (reachability.hpp:
//   not after GO TO, STOP RUN, GOBACK, EXEC CICS RETURN / XCTL / ABEND /
//   SEND PAGE RELEASE, EXIT PROGRAM of a called program, nor an IF or
//   EVALUATE all of whose arms end so), never out of a declarative section. Branch edges as
//   BranchNode describes. Every _THRU edge follows its base edge, both carrying the range.
// - unreachable_nodes: the procedures no path of execution reaches
//   (reachability.hpp), the same set the dead-code analysis reports.
// - cycle_details: classify_cycles(detect_cycles(...)) (cycles.hpp) over the
//   transfers execution can take: a paragraph entered only by PERFORM
//   returns at its end and does not fall into the next one.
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
