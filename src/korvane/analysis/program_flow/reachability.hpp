#pragma once

// Which procedures of a PROCEDURE DIVISION execution can reach, and the
// transfers of control it can take on the way. Every analysis that says
// "never runs" (dead code, the flow report's unreachable nodes, the loops of
// recursion-check) asks this module, so they cannot disagree.
//
// The walk follows what a running program does:
// - control enters at the first procedure after the declaratives and at
//   each ENTRY statement, where a caller's run starts (so what follows an
//   ENTRY written after a GOBACK or GO TO runs, and what precedes it does
//   not run on that way in);
// - a PERFORM (and a SORT/MERGE or XML PARSE procedure) runs its range and
//   returns when control reaches the end of the range's last procedure,
//   also when a GO TO has left a PERFORM nested in it (the return of every
//   active PERFORM stays armed; the inner ones are dropped); a procedure
//   entered only that way does not fall into the next one; the statements
//   after a PERFORM written on its own run only once its range returns;
// - NEXT SENTENCE goes on after the period that closes its sentence (out
//   of an inline PERFORM too, as cobc runs it); EXIT PERFORM [CYCLE] passes
//   over the rest of its inline PERFORM's body;
// - EXEC SQL WHENEVER ... GO TO sends every executable SQL statement written
//   after it (up to the next WHENEVER of that condition) to its label;
// - control falls from a procedure into the next one in source order (a
//   section into its first paragraph, a section's last paragraph into the
//   next section) when the procedure's end can be reached;
// - STOP RUN, GOBACK, EXEC CICS RETURN, XCTL, ABEND and SEND PAGE RELEASE
//   end a path; EXIT PROGRAM ends it only in a program that is surely called
//   (a PROCEDURE DIVISION USING list, or a nested program): run as a main
//   program, execution goes on after it;
// - statements written after one that never completes (GO TO, STOP RUN,
//   an IF, EVALUATE or SEARCH whose arms all end so) are not walked;
// - an altered GO TO goes where an ALTER sends it once that ALTER can have
//   run on the way to it (ALTERs stay in force across the calls of a
//   program that returns by GOBACK or EXIT PROGRAM); a bare `GO TO.`
//   reached on a way that runs no ALTER of it first goes on to the next
//   statement, as cobc runs it;
// - a declarative (USE) section runs when a reached I/O statement works on
//   one of its files (SORT and MERGE work on their USING and GIVING files),
//   and returns at its end; a USE on an open mode runs once a reached OPEN
//   (or SORT or MERGE) opens a file in that mode that has no USE of its
//   own, or a reached I/O statement works on a file no OPEN here opens; USE
//   FOR DEBUGGING sections count as run where SOURCE-COMPUTER says WITH
//   DEBUGGING MODE, else never;
// - EXEC CICS HANDLE labels are entered from wherever the handled event
//   happens, as by a GO TO;
// - CALL leads to another program, never to a paragraph.
//
// Cost: near-linear. Each procedure is walked once per distinct stack of
// active PERFORM ranges it may be entered with, up to a small bound; past
// it, the procedure is walked as if no PERFORM were active (which reaches a
// superset). ALTER order costs a search of the walk per alteration and
// round; past 32 alterations an altered GO TO goes wherever any reached
// ALTER sends it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/models/program.hpp"

namespace korvane::analysis::program_flow {

// One procedure as written: a section's own statements (those before its
// first paragraph), a paragraph's, or the implicit paragraph's (statements
// before the division's first paragraph header, named "").
struct ProcedureUnit {
  // Upper case; "" for the implicit paragraph.
  std::string name;
  bool is_section = false;
  // The unit of the section that holds this paragraph; none at division level
  // (and for a section itself).
  std::optional<std::size_t> section;
  // A declarative section (its own statements hold USE) or one of its
  // paragraphs.
  bool declarative = false;
  korvane::SourceLocation location;
  // The CobolSection or CobolParagraph the unit stands for.
  const korvane::ASTNode* node = nullptr;
  // The statement lists it runs, in order, and the paragraph of each.
  std::vector<const korvane::NodeList*> lists;
  std::vector<const models::CobolParagraph*> paragraphs;
};

// The division's procedures in source order: division-level paragraphs, then
// each section followed by its paragraphs; when declarative sections lead
// and paragraphs outside any section follow END DECLARATIVES, those
// paragraphs come after the declarative sections. The DECLARATIVES / END
// DECLARATIVES headers are no procedures.
std::vector<ProcedureUnit> procedure_units(const models::CobolDivision& division);

// The command word of an EXEC CICS block (upper case) and the labels of a
// HANDLE CONDITION / HANDLE AID (every option with a value) or HANDLE ABEND
// LABEL, upper case.
struct CicsBlock {
  std::string command;
  std::vector<std::string> handle_labels;
  // The block ends the task, so no statement after it runs: RETURN, XCTL,
  // ABEND and SEND PAGE RELEASE (which hands control back to CICS).
  bool ends_task = false;
  // How the program-flow report names that end ("EXEC CICS RETURN", ...);
  // null when the block does not end the task.
  const char* exit_kind = nullptr;
};
bool is_exec_cics(const korvane::ASTNode& node);
CicsBlock read_cics(const korvane::ASTNode& node);

// EXIT PROGRAM returns to a caller (ends the path) only in a program that is
// surely called: one with a PROCEDURE DIVISION USING list, or a nested one.
bool exit_program_ends_run(const models::CobolProgram& program);

// The labels EXEC SQL WHENEVER ... GO TO sends each executable SQL
// statement of `units` to (upper case, one per condition in force), by the
// WHENEVERs written before it in source order; CONTINUE ends a condition's
// label. Statements with no label in force are absent.
std::unordered_map<const korvane::ASTNode*, std::vector<std::string>> sql_whenever_labels(
    const std::vector<ProcedureUnit>& units);

// A transfer of control execution can take, between units.
struct TakenEdge {
  std::size_t source;
  std::size_t target;
  FlowEdgeType edge_type;
};

struct Reachability {
  // Per unit: some path reaches it.
  std::vector<char> reached;
  // Per unit: running its statements can reach its end (it does not always
  // leave by GO TO, STOP RUN, ...).
  std::vector<char> reaches_end;
  // Transfers taken from reached units, each (source, target, kind) once.
  std::vector<TakenEdge> taken;
  // The transfers that lie on a loop execution can run round: a cycle of
  // (procedure, active PERFORM ranges) states, each (source, target, kind)
  // once. A PERFORM that returns closes no loop.
  std::vector<TakenEdge> loop_edges;
  // Per unit: in some way it is entered, control leaves the loops it may
  // lie on without a transfer to another procedure: its end (or, by EXIT
  // SECTION, its section's end) returns to a PERFORM or ends the program,
  // or one of its statements ends the run (STOP RUN, GOBACK, EXEC CICS
  // XCTL, ...).
  std::vector<char> returns;
  // Per unit: running its statements can leave its section by EXIT SECTION
  // (control goes on at the end of the section's last paragraph).
  std::vector<char> exits_section;
  // Per unit: it is live (reached; for a section, also when any of its
  // paragraphs is). Same-named paragraphs of different sections are live
  // each on its own.
  std::vector<char> live;
};

// Walks `units` (procedure_units of the program's PROCEDURE DIVISION). In a
// nested program that no CALL of the file can run (CobolProgram::may_be_called)
// nothing is reached or live.
Reachability reach(const models::CobolProgram& program, const std::vector<ProcedureUnit>& units);

// The units that are not live, in source order.
std::vector<std::size_t> unreached_units(const std::vector<ProcedureUnit>& units,
                                         const Reachability& reachability);

}  // namespace korvane::analysis::program_flow
