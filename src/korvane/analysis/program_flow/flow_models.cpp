#include "korvane/analysis/program_flow/flow_models.hpp"

#include <array>
#include <utility>

namespace korvane::analysis::program_flow {

namespace {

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

Json optional_text(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

Json optional_location(const std::optional<SourceLocation>& location) {
  return location ? location->to_dict() : Json(nullptr);
}

Json text_list(const std::vector<std::string>& items) {
  Json list = Json::array();
  for (const std::string& item : items) list.push_back(item);
  return list;
}

template <class Records>
Json record_list(const Records& records) {
  Json list = Json::array();
  for (const auto& record : records) list.push_back(record.to_dict());
  return list;
}

Json json_list(const std::vector<Json>& records) {
  Json list = Json::array();
  for (const Json& record : records) list.push_back(record);
  return list;
}

}  // namespace

std::string_view edge_type_value(FlowEdgeType type) {
  return kValues[static_cast<std::size_t>(type)].second;
}

std::optional<FlowEdgeType> edge_type_from_value(std::string_view text) {
  for (const auto& [type, value] : kValues) {
    if (value == text) return type;
  }
  return std::nullopt;
}

const std::vector<FlowEdgeType>& all_edge_types() {
  static const std::vector<FlowEdgeType> types = [] {
    std::vector<FlowEdgeType> out;
    for (const auto& entry : kValues) out.push_back(entry.first);
    return out;
  }();
  return types;
}

Json FlowNode::to_dict() const {
  Json j = Json::object();
  j["name"] = name;
  j["procedure_type"] = procedure_type;
  j["location"] = location.to_dict();
  j["statement_count"] = statement_count;
  j["goto_count"] = goto_count;
  j["has_stop_run"] = has_stop_run;
  j["has_goback"] = has_goback;
  j["has_exit_program"] = has_exit_program;
  j["has_return"] = has_return;
  j["is_entry_point"] = is_entry_point;
  j["is_exit_point"] = is_exit_point;
  j["exit_statement_kind"] = optional_text(exit_statement_kind);
  j["exit_statement_location"] = optional_location(exit_statement_location);
  return j;
}

Json FlowEdge::to_dict() const {
  Json j = Json::object();
  j["source"] = source;
  j["target"] = target;
  j["edge_type"] = std::string(edge_type_value(edge_type));
  j["location"] = optional_location(location);
  j["condition"] = optional_text(condition);
  j["is_loop"] = is_loop;
  j["perform_type"] = optional_text(perform_type);
  j["thru_target"] = optional_text(thru_target);
  j["range_members"] = text_list(range_members);
  return j;
}

Json BranchArm::to_dict() const {
  Json j = Json::object();
  j["arm_id"] = arm_id;
  j["arm_type"] = arm_type;
  j["label"] = label;
  j["summary"] = optional_text(summary);
  j["statement_count"] = statement_count;
  j["nested_call_targets"] = text_list(nested_call_targets);
  return j;
}

Json BranchNode::to_dict() const {
  Json j = Json::object();
  j["node_id"] = node_id;
  j["branch_type"] = branch_type;
  j["predicate_words"] = predicate_words;
  j["location"] = location.to_dict();
  j["procedure"] = procedure;
  j["arms"] = record_list(arms);
  return j;
}

const FlowNode* ProgramFlowReport::find_node(std::string_view name) const {
  for (const FlowNode& node : nodes) {
    if (node.name == name) return &node;
  }
  return nullptr;
}

Json ProgramFlowReport::to_dict() const {
  Json j = Json::object();
  j["program_name"] = program_name;
  j["nodes"] = record_list(nodes);
  j["edges"] = record_list(edges);
  j["branch_nodes"] = record_list(branch_nodes);
  j["unreachable_nodes"] = text_list(unreachable_nodes);
  j["external_calls"] = json_list(external_calls);
  j["program_cancellations"] = json_list(program_cancellations);
  j["cycle_details"] = json_list(cycle_details);
  Json summary = Json::object();
  summary["node_count"] = nodes.size();
  summary["edge_count"] = edges.size();
  summary["branch_count"] = branch_nodes.size();
  summary["unreachable_count"] = unreachable_nodes.size();
  summary["cycle_count"] = cycle_details.size();
  j["summary"] = std::move(summary);
  return j;
}

}  // namespace korvane::analysis::program_flow
