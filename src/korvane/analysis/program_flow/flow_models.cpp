/*
 * Turns the flow report's records into JSON and its enums into text, and looks up nodes within a
 * report. Each record lists its members once, in its write_json. The to_dict methods run that same
 * writer through tree_of, so the tree and the streamed form hold the same members in the same
 * order. A report writes its nodes, edges and branch nodes by calling their own writers, and
 * branch nodes do the same for their arms. The name tables at the top are indexed by enum value,
 * so their order is tied to the enum declarations in the header.
 */
#include "korvane/analysis/program_flow/flow_models.hpp"

#include <array>
#include <utility>

namespace korvane::analysis::program_flow {

namespace {

// Row i must hold the enumerator whose value is i, because edge_type_value indexes by position and
// never checks the first half of the pair. GOTO, for example, has value 8 and sits in the ninth
// row. A new kind needs its row at the matching place and a higher kFlowEdgeTypeCount; raising the
// count alone leaves a last row with empty text.
constexpr std::array<std::pair<FlowEdgeType, std::string_view>, kFlowEdgeTypeCount> kValues = {{
    {FlowEdgeType::PERFORM, "PERFORM"},
    {FlowEdgeType::PERFORM_THRU, "PERFORM_THRU"},
    {FlowEdgeType::SORT_INPUT_PROCEDURE, "SORT_INPUT_PROCEDURE"},
    {FlowEdgeType::SORT_INPUT_PROCEDURE_THRU, "SORT_INPUT_PROCEDURE_THRU"},
    {FlowEdgeType::SORT_OUTPUT_PROCEDURE, "SORT_OUTPUT_PROCEDURE"},
    {FlowEdgeType::SORT_OUTPUT_PROCEDURE_THRU, "SORT_OUTPUT_PROCEDURE_THRU"},
    {FlowEdgeType::MERGE_OUTPUT_PROCEDURE, "MERGE_OUTPUT_PROCEDURE"},
    {FlowEdgeType::MERGE_OUTPUT_PROCEDURE_THRU, "MERGE_OUTPUT_PROCEDURE_THRU"},
    {FlowEdgeType::GOTO, "GOTO"},
    {FlowEdgeType::GOTO_DEPENDING, "GOTO_DEPENDING"},
    {FlowEdgeType::ALTER, "ALTER"},
    {FlowEdgeType::FALL_THROUGH, "FALL_THROUGH"},
    {FlowEdgeType::CALL, "CALL"},
    {FlowEdgeType::CALL_DYNAMIC, "CALL_DYNAMIC"},
    {FlowEdgeType::IF_BRANCH, "IF_BRANCH"},
    {FlowEdgeType::IF_THEN, "IF_THEN"},
    {FlowEdgeType::IF_ELSE, "IF_ELSE"},
    {FlowEdgeType::EVALUATE_BRANCH, "EVALUATE_BRANCH"},
    {FlowEdgeType::EVALUATE_WHEN, "EVALUATE_WHEN"},
    {FlowEdgeType::EVALUATE_WHEN_OTHER, "EVALUATE_WHEN_OTHER"},
}};

// The Json value of a record that writes itself into a sink.
template <class Record>
Json tree_of(const Record& record) {
  return support::build_json([&](support::JsonSink& sink) { record.write_json(sink); });
}

// Writes only the array, so inside an object the caller must have written its key first. An empty
// list still gives an array, not null.
template <class Records>
void write_records(support::JsonSink& out, const Records& records) {
  out.begin_array();
  for (const auto& record : records) record.write_json(out);
  out.end_array();
}

}  // namespace

// The test is for SECTION alone, so a third kind added to the enum would be written as "PARAGRAPH"
// until this is extended.
std::string_view kind_value(ProcedureKind kind) {
  return kind == ProcedureKind::SECTION ? "SECTION" : "PARAGRAPH";
}

std::string_view kind_value(BranchKind kind) { return kind == BranchKind::IF ? "IF" : "EVALUATE"; }

// In the order of ArmKind, whose value is the index: WHEN_OTHER is 3 and picks the fourth text.
constexpr std::string_view kArmKindNames[] = {"THEN", "ELSE", "WHEN", "WHEN_OTHER"};

std::string_view kind_value(ArmKind kind) { return kArmKindNames[static_cast<std::size_t>(kind)]; }

// Read in both directions, by index for the text and by search for the kind, so the order must
// stay that of CycleKind.
constexpr std::string_view kCycleKindNames[] = {"PERFORM_RECURSION", "GOTO_LOOP", "FALL_THROUGH",
                                                "MIXED"};

std::string_view kind_value(CycleKind kind) {
  return kCycleKindNames[static_cast<std::size_t>(kind)];
}

// The match is exact and case-sensitive. "MIXED" is found at i = 3, which casts back to
// CycleKind::MIXED; "mixed" gives none.
std::optional<CycleKind> cycle_kind_from_value(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kCycleKindNames); ++i) {
    if (kCycleKindNames[i] == text) return static_cast<CycleKind>(i);
  }
  return std::nullopt;
}

std::string_view edge_type_value(FlowEdgeType type) {
  return kValues[static_cast<std::size_t>(type)].second;
}

// Scans the table and returns the kind stored in the row, so unlike edge_type_value it does not
// depend on row order.
std::optional<FlowEdgeType> edge_type_from_value(std::string_view text) {
  for (const auto& [type, value] : kValues) {
    if (value == text) return type;
  }
  return std::nullopt;
}

// Built from the table on the first call and shared afterwards, so the order is that of the rows
// and callers may keep the reference.
const std::vector<FlowEdgeType>& all_edge_types() {
  static const std::vector<FlowEdgeType> types = [] {
    std::vector<FlowEdgeType> out;
    for (const auto& entry : kValues) out.push_back(entry.first);
    return out;
  }();
  return types;
}

void FlowNode::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("name", name);
  out.member("procedure_type", kind_value(procedure_type));
  out.key("location");
  location.write_json(out);
  out.member("statement_count", statement_count);
  out.member("goto_count", goto_count);
  out.member("has_stop_run", has_stop_run);
  out.member("has_goback", has_goback);
  out.member("has_exit_program", has_exit_program);
  out.member("has_return", has_return);
  out.member("is_entry_point", is_entry_point);
  out.member("is_exit_point", is_exit_point);
  out.member("exit_statement_kind", exit_statement_kind);
  // This location is optional, unlike the node's own, so it goes through the helper that takes an
  // optional.
  out.key("exit_statement_location");
  korvane::write_location(out, exit_statement_location);
  out.end_object();
}

Json FlowNode::to_dict() const { return tree_of(*this); }

// Writes the plain names of the two ends, not from() and to(), so edges of same-named paragraphs
// cannot be told apart by their ends in the output.
void FlowEdge::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("source", source);
  out.member("target", target);
  out.member("edge_type", edge_type_value(edge_type));
  out.key("location");
  korvane::write_location(out, location);
  out.member("condition", condition);
  out.member("is_loop", is_loop);
  out.member("perform_type", perform_type);
  out.member("thru_target", thru_target);
  out.member("range_members", range_members);
  out.end_object();
}

Json FlowEdge::to_dict() const { return tree_of(*this); }

void BranchArm::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("arm_id", arm_id);
  out.member("arm_type", kind_value(arm_type));
  out.member("label", label);
  out.member("summary", summary);
  out.member("statement_count", statement_count);
  out.member("nested_call_targets", nested_call_targets);
  out.end_object();
}

Json BranchArm::to_dict() const { return tree_of(*this); }

void BranchNode::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_id", node_id);
  out.member("branch_type", kind_value(branch_type));
  out.member("predicate_words", predicate_words);
  out.key("location");
  location.write_json(out);
  out.member("procedure", procedure);
  out.key("arms");
  write_records(out, arms);
  out.end_object();
}

Json BranchNode::to_dict() const { return tree_of(*this); }

// Several nodes may bear the name and the first in source order wins; find_key tells them apart.
// The pointer refers into nodes and is invalid once that vector reallocates or the report is gone.
const FlowNode* ProgramFlowReport::find_node(std::string_view name) const {
  for (const FlowNode& node : nodes) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

const FlowNode* ProgramFlowReport::find_key(std::string_view key) const {
  for (const FlowNode& node : nodes) {
    if (node.key == key) return &node;
  }
  return nullptr;
}

void ProgramFlowReport::write_members(support::JsonSink& out) const {
  out.member("program_name", program_name);
  out.key("nodes");
  write_records(out, nodes);
  out.key("edges");
  write_records(out, edges);
  out.key("branch_nodes");
  write_records(out, branch_nodes);
  out.member("unreachable_nodes", unreachable_nodes);
  out.member("external_calls", external_calls);
  out.member("program_cancellations", program_cancellations);
  out.member("cycle_details", cycle_details);
  // The counts are taken from the lists written above, so they agree with them. Two unreachable
  // paragraphs of the same name count as two.
  out.key("summary");
  out.begin_object();
  out.member("node_count", nodes.size());
  out.member("edge_count", edges.size());
  out.member("branch_count", branch_nodes.size());
  out.member("unreachable_count", unreachable_nodes.size());
  out.member("cycle_count", cycle_details.size());
  out.end_object();
}

void ProgramFlowReport::write_json(support::JsonSink& out) const {
  out.begin_object();
  write_members(out);
  out.end_object();
}

Json ProgramFlowReport::to_dict() const { return tree_of(*this); }

}  // namespace korvane::analysis::program_flow
