#pragma once

// The records of a program's flow report: procedure nodes, flow edges and
// their kinds, IF/EVALUATE branch nodes with their arms, and the report that
// holds them. Plain data; the analyser fills them and every reader (dead
// code, recursion, complexity, I/O order, the flowchart writers) only reads.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::analysis::program_flow {

using korvane::SourceLocation;

// The twenty kinds of flow edge. Each kind's value text equals its name
// (edge_type_value).
enum class FlowEdgeType {
  PERFORM,
  PERFORM_THRU,
  SORT_INPUT_PROCEDURE,
  SORT_INPUT_PROCEDURE_THRU,
  SORT_OUTPUT_PROCEDURE,
  SORT_OUTPUT_PROCEDURE_THRU,
  MERGE_OUTPUT_PROCEDURE,
  MERGE_OUTPUT_PROCEDURE_THRU,
  GOTO,
  GOTO_DEPENDING,
  ALTER,
  FALL_THROUGH,
  CALL,
  CALL_DYNAMIC,
  IF_BRANCH,
  IF_THEN,
  IF_ELSE,
  EVALUATE_BRANCH,
  EVALUATE_WHEN,
  EVALUATE_WHEN_OTHER,
};
inline constexpr std::size_t kFlowEdgeTypeCount = 20;

// "PERFORM", "GOTO_DEPENDING", ...
std::string_view edge_type_value(FlowEdgeType type);
// The kind whose value is `text`, or none.
std::optional<FlowEdgeType> edge_type_from_value(std::string_view text);
// Every kind, in declaration order.
const std::vector<FlowEdgeType>& all_edge_types();

// A procedure, an IF or EVALUATE, and an arm of one. Each kind's value
// text equals its name ("SECTION", "WHEN_OTHER"); the reports write it.
enum class ProcedureKind { SECTION, PARAGRAPH };
enum class BranchKind { IF, EVALUATE };
enum class ArmKind { THEN, ELSE, WHEN, WHEN_OTHER };
std::string_view kind_value(ProcedureKind kind);
std::string_view kind_value(BranchKind kind);
std::string_view kind_value(ArmKind kind);

// What a cycle of procedures closes over: PERFORMs alone, GO TOs alone,
// fall-through alone, or a mix. The cycle records write the name.
enum class CycleKind { PERFORM_RECURSION, GOTO_LOOP, FALL_THROUGH, MIXED };
std::string_view kind_value(CycleKind kind);
// The kind named `text`, or none.
std::optional<CycleKind> cycle_kind_from_value(std::string_view text);

// One section or paragraph. Same-named paragraphs of different sections are
// two nodes, told apart by their location (and their key).
struct FlowNode {
  // Upper case, spelled the same in every node, edge, cycle and list.
  std::string name;
  // Unique in the report: the name, or for a name several procedures bear,
  // "P OF S" for paragraph P of section S (with " #k" added while it still
  // clashes). Edges, cycles and the unreachable list carry it beside the
  // name. Not serialised.
  std::string key;
  ProcedureKind procedure_type = ProcedureKind::PARAGRAPH;
  SourceLocation location;
  // The procedure's own top-level statements: a section counts only the
  // statements it holds before its first paragraph, so counts summed over
  // all nodes are never doubled.
  std::size_t statement_count = 0;
  // GO TO statements at any nesting depth in the procedure's own statements.
  std::size_t goto_count = 0;
  bool has_stop_run = false;
  bool has_goback = false;
  bool has_exit_program = false;
  // EXEC CICS RETURN: the transaction ends here.
  bool has_return = false;
  // The first procedure after the declaratives (or the first of all), a
  // procedure that holds an ENTRY statement, and a declarative section (one
  // whose own statements hold USE).
  bool is_entry_point = false;
  // Holds STOP RUN, GOBACK, EXIT PROGRAM or EXEC CICS RETURN at any depth.
  bool is_exit_point = false;
  // The first of those statements in source order: "STOP RUN", "GOBACK",
  // "EXIT PROGRAM" or "EXEC CICS RETURN", with its location.
  std::optional<std::string> exit_statement_kind;
  std::optional<SourceLocation> exit_statement_location;
  // Some run leaves a loop through the procedure without a transfer to
  // another one: its end (or its section's, by EXIT SECTION) returns to a
  // PERFORM or ends the program, or a statement that ends the run can run
  // there (unlike has_stop_run, which any such statement written sets).
  // Not serialised.
  bool returns_at_end = false;

  // {"name", "procedure_type", "location", "statement_count", "goto_count",
  // "has_stop_run", "has_goback", "has_exit_program", "has_return",
  // "is_entry_point", "is_exit_point", "exit_statement_kind",
  // "exit_statement_location"}; absent values are null.
  Json to_dict() const;
  void write_json(support::JsonSink& out) const;
};

// One transfer of control. Ends are procedure names, branch-node ids, arm
// ids or (CALL kinds) a called program's upper-cased name.
struct FlowEdge {
  std::string source;
  std::string target;
  FlowEdgeType edge_type = FlowEdgeType::PERFORM;
  std::optional<SourceLocation> location;
  // PERFORM UNTIL/VARYING condition text, "DEPENDING ON var", or the
  // selector text of an EVALUATE_WHEN edge ("1", "2 THRU 4", "ANY", selectors
  // of several subjects joined by " ALSO ").
  std::optional<std::string> condition;
  bool is_loop = false;
  // "SIMPLE", "TIMES", "UNTIL" or "VARYING" on PERFORM edges.
  std::optional<std::string> perform_type;
  // Set on both edges of a THRU range (the base edge and its _THRU edge).
  std::optional<std::string> thru_target;
  // The procedures a THRU range spans, in source order; empty otherwise.
  std::vector<std::string> range_members;
  // A dynamic CALL's known target names (upper case), when the CALL's
  // values were worked out, and whether others may occur. Not written:
  // the charts read them.
  std::vector<std::string> possible_values;
  bool possible_values_incomplete = false;
  // The keys (FlowNode::key) of the procedures at the two ends; empty where
  // an end is no procedure of the report. Not written.
  std::string source_key;
  std::string target_key;
  // The keys of range_members, where the collector resolved them.
  std::vector<std::string> range_keys;
  // The key of each end where it is a procedure, else its text.
  const std::string& from() const { return source_key.empty() ? source : source_key; }
  const std::string& to() const { return target_key.empty() ? target : target_key; }

  // {"source", "target", "edge_type", "location", "condition", "is_loop",
  // "perform_type", "thru_target", "range_members"}; absent values are null.
  Json to_dict() const;
  void write_json(support::JsonSink& out) const;
};

// One arm of a branch node.
struct BranchArm {
  // Unique in the report and never a procedure name.
  std::string arm_id;
  ArmKind arm_type = ArmKind::THEN;
  // "THEN", "ELSE", "WHEN <selectors>" or "WHEN OTHER".
  std::string label;
  // The first statement's one-line summary; none for an empty arm.
  std::optional<std::string> summary;
  // The arm's own top-level statements.
  std::size_t statement_count = 0;
  // Upper-cased PERFORM, GO TO and CALL targets at any depth inside the arm,
  // each once, in source order.
  std::vector<std::string> nested_call_targets;

  // {"arm_id", "arm_type", "label", "summary", "statement_count",
  // "nested_call_targets"}.
  Json to_dict() const;
  void write_json(support::JsonSink& out) const;
};

// One IF or EVALUATE, at any nesting depth. An IF always has a THEN and an
// ELSE arm (the ELSE arm empty when the source has none); an EVALUATE has one
// WHEN arm per WHEN phrase and a WHEN_OTHER arm when written.
//
// Edges: IF_BRANCH / EVALUATE_BRANCH from the procedure holding the
// statement (or, for a nested one, from the arm that holds it) to node_id;
// IF_THEN / IF_ELSE / EVALUATE_WHEN / EVALUATE_WHEN_OTHER from node_id to
// each arm. Control-transfer edges of statements inside an arm start at the
// procedure, never at the arm.
struct BranchNode {
  // "_IF_<n>" or "_EV_<n>", numbered from 1 in source order; arms
  // "<node_id>_THEN", "<node_id>_ELSE", "<node_id>_WHEN_<k>", "<node_id>_OTHER".
  std::string node_id;
  BranchKind branch_type = BranchKind::IF;
  // The IF condition, or the EVALUATE subjects joined by ", ".
  std::string predicate_words;
  std::vector<BranchArm> arms;
  // The IF / EVALUATE statement's own line and column.
  SourceLocation location;
  // The procedure that holds the statement, and its key (not written).
  std::string procedure;
  std::string procedure_key;

  // {"node_id", "branch_type", "predicate_words", "location", "procedure",
  // "arms"}.
  Json to_dict() const;
  void write_json(support::JsonSink& out) const;
};

// The flow report of one program (its own PROCEDURE DIVISION; contained
// programs are not included).
struct ProgramFlowReport {
  // The PROGRAM-ID, or empty.
  std::string program_name;
  // Source order, one per procedure.
  std::vector<FlowNode> nodes;
  // Collected in statement order; FALL_THROUGH edges (no location) after
  // the others of their source procedure.
  std::vector<FlowEdge> edges;
  std::vector<BranchNode> branch_nodes;
  // The names of the procedures no entry point reaches over any edge kind,
  // one per node, source order; their keys in unreachable_keys (not
  // serialised).
  std::vector<std::string> unreachable_nodes;
  std::vector<std::string> unreachable_keys;
  // {"program", "is_dynamic", "called_from", "location"[, "possible_values"]}
  std::vector<Json> external_calls;
  // {"program", "cancelled_from", "location"}
  std::vector<Json> program_cancellations;
  // {"nodes", "kind", "length", "self_recursive", "edge_types"}
  std::vector<Json> cycle_details;
  // The keys of each cycle's "nodes", in the same order. Not serialised.
  std::vector<std::vector<std::string>> cycle_keys;
  // The transfers between procedures that execution can take: from reached
  // procedures, by statements that can run there (not those after a GO TO
  // or STOP RUN), each (source, target, kind) once. None in a report the
  // analyser did not make. Not serialised.
  std::optional<std::vector<FlowEdge>> taken_edges;

  // The first node of that (upper-case) name, or null.
  const FlowNode* find_node(std::string_view name) const;
  // The node of that key, or null.
  const FlowNode* find_key(std::string_view key) const;

  // Keys in this order: "program_name", "nodes", "edges", "branch_nodes",
  // "unreachable_nodes", "external_calls", "program_cancellations",
  // "cycle_details", "summary" ({"node_count", "edge_count",
  // "branch_count", "unreachable_count", "cycle_count"}).
  Json to_dict() const;
  // The same document written into a sink as it is walked (a large report
  // then never exists twice); write_members writes its members alone, into
  // an object the caller has opened.
  void write_json(support::JsonSink& out) const;
  void write_members(support::JsonSink& out) const;
};

}  // namespace korvane::analysis::program_flow
