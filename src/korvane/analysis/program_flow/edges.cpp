#include "korvane/analysis/program_flow/edges.hpp"

#include <utility>

#include "korvane/analysis/program_flow/predicate_words.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis::program_flow {

namespace ms = models::statements;

namespace {

bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

Json location_json(const std::optional<SourceLocation>& location) {
  return location ? location->to_dict() : Json(nullptr);
}

}  // namespace

const EdgeTypeSet& INTERNAL_EDGE_TYPES() {
  static const EdgeTypeSet set = [] {
    EdgeTypeSet out;
    for (FlowEdgeType type : all_edge_types()) {
      if (type != FlowEdgeType::CALL && type != FlowEdgeType::CALL_DYNAMIC) out.insert(type);
    }
    return out;
  }();
  return set;
}

const EdgeTypeSet& PERFORM_EDGE_TYPES() {
  static const EdgeTypeSet set = {
      FlowEdgeType::PERFORM,
      FlowEdgeType::PERFORM_THRU,
      FlowEdgeType::SORT_INPUT_PROCEDURE,
      FlowEdgeType::SORT_INPUT_PROCEDURE_THRU,
      FlowEdgeType::SORT_OUTPUT_PROCEDURE,
      FlowEdgeType::SORT_OUTPUT_PROCEDURE_THRU,
      FlowEdgeType::MERGE_OUTPUT_PROCEDURE,
      FlowEdgeType::MERGE_OUTPUT_PROCEDURE_THRU,
  };
  return set;
}

const EdgeTypeSet& GOTO_EDGE_TYPES() {
  static const EdgeTypeSet set = {FlowEdgeType::GOTO, FlowEdgeType::GOTO_DEPENDING,
                                  FlowEdgeType::ALTER};
  return set;
}

std::string _strip_quotes(const std::string& name) {
  return std::string(support::strip_chars(name, "'\""));
}

EdgeCollector::EdgeCollector(std::vector<FlowEdge>& edges,
                             const std::vector<std::string>& ordered_procedures,
                             std::vector<Json>& external_calls,
                             std::vector<Json>& program_cancellations)
    : _edges(edges),
      _ordered_procedures(ordered_procedures),
      _external_calls(external_calls),
      _program_cancellations(program_cancellations) {}

std::vector<std::string> EdgeCollector::range_members(const std::string& start,
                                                      const std::string& end) const {
  if (start == end) return {start};
  std::optional<std::size_t> i;
  std::optional<std::size_t> j;
  for (std::size_t k = 0; k < _ordered_procedures.size() && !(i && j); ++k) {
    if (!i && _ordered_procedures[k] == start) i = k;
    if (!j && _ordered_procedures[k] == end) j = k;
  }
  if (!i || !j || *j < *i) return {start, end};
  return {_ordered_procedures.begin() + static_cast<std::ptrdiff_t>(*i),
          _ordered_procedures.begin() + static_cast<std::ptrdiff_t>(*j) + 1};
}

void EdgeCollector::process_perform(const ms::PerformStatement& stmt, const std::string& source) {
  if (!filled(stmt.target_paragraph)) return;
  const std::string target = support::upper(*stmt.target_paragraph);
  const bool is_loop = ms::is_loop(stmt.perform_type);
  const std::string type(ms::perform_type_value(stmt.perform_type));
  std::optional<std::string> condition;
  if (stmt.until_condition) condition = render_predicate_words(stmt.until_condition.get());
  std::optional<std::string> thru;
  if (filled(stmt.thru_paragraph)) thru = support::upper(*stmt.thru_paragraph);
  const std::vector<std::string> members =
      thru ? range_members(target, *thru) : std::vector<std::string>{};

  FlowEdge edge;
  edge.source = source;
  edge.target = target;
  edge.edge_type = FlowEdgeType::PERFORM;
  edge.location = stmt.location;
  edge.is_loop = is_loop;
  edge.perform_type = type;
  if (is_loop) edge.condition = condition;
  edge.thru_target = thru;
  edge.range_members = members;
  _edges.push_back(std::move(edge));
  if (!thru) return;
  FlowEdge range;
  range.source = source;
  range.target = *thru;
  range.edge_type = FlowEdgeType::PERFORM_THRU;
  range.location = stmt.location;
  range.is_loop = is_loop;
  range.perform_type = type;
  range.thru_target = thru;
  range.range_members = members;
  _edges.push_back(std::move(range));
}

void EdgeCollector::process_goto(const ms::GoStatement& stmt, const std::string& source) {
  if (filled(stmt.depending_on_variable)) {
    for (const std::string& name : stmt.target_paragraphs) {
      FlowEdge edge;
      edge.source = source;
      edge.target = support::upper(name);
      edge.edge_type = FlowEdgeType::GOTO_DEPENDING;
      edge.location = stmt.location;
      edge.condition = "DEPENDING ON " + *stmt.depending_on_variable;
      _edges.push_back(std::move(edge));
    }
    return;
  }
  if (!filled(stmt.target_paragraph)) return;
  FlowEdge edge;
  edge.source = source;
  edge.target = support::upper(*stmt.target_paragraph);
  edge.edge_type = FlowEdgeType::GOTO;
  edge.location = stmt.location;
  _edges.push_back(std::move(edge));
}

void EdgeCollector::process_call(const ms::CallStatement& stmt, const std::string& source) {
  if (!filled(stmt.called_program)) return;
  const std::string program = _strip_quotes(*stmt.called_program);
  if (program.empty()) return;
  FlowEdge edge;
  edge.source = source;
  edge.target = support::upper(program);
  edge.edge_type = stmt.is_dynamic() ? FlowEdgeType::CALL_DYNAMIC : FlowEdgeType::CALL;
  edge.location = stmt.location;
  _edges.push_back(std::move(edge));

  Json record = Json::object();
  record["program"] = program;
  record["is_dynamic"] = stmt.is_dynamic();
  record["called_from"] = source;
  record["location"] = location_json(stmt.location);
  if (stmt.is_dynamic()) {
    const std::vector<std::string> values = stmt.possible_values();
    if (!values.empty()) {
      Json list = Json::array();
      for (const std::string& value : values) list.push_back(value);
      record["possible_values"] = std::move(list);
    }
  }
  _external_calls.push_back(std::move(record));
}

void EdgeCollector::add_procedure_reference(FlowEdgeType base, FlowEdgeType thru_kind,
                                            const std::string& procedure,
                                            const std::optional<std::string>& thru_name,
                                            const std::string& source,
                                            const std::optional<SourceLocation>& location) {
  const std::string target = support::upper(procedure);
  std::optional<std::string> thru;
  if (filled(thru_name)) thru = support::upper(*thru_name);
  const std::vector<std::string> members =
      thru ? range_members(target, *thru) : std::vector<std::string>{};
  FlowEdge edge;
  edge.source = source;
  edge.target = target;
  edge.edge_type = base;
  edge.location = location;
  edge.thru_target = thru;
  edge.range_members = members;
  _edges.push_back(std::move(edge));
  if (!thru) return;
  FlowEdge range;
  range.source = source;
  range.target = *thru;
  range.edge_type = thru_kind;
  range.location = location;
  range.thru_target = thru;
  range.range_members = members;
  _edges.push_back(std::move(range));
}

void EdgeCollector::process_sort(const ms::SortStatement& stmt, const std::string& source) {
  if (filled(stmt.input_procedure)) {
    add_procedure_reference(FlowEdgeType::SORT_INPUT_PROCEDURE,
                            FlowEdgeType::SORT_INPUT_PROCEDURE_THRU, *stmt.input_procedure,
                            stmt.input_procedure_thru, source, stmt.location);
  }
  if (filled(stmt.output_procedure)) {
    add_procedure_reference(FlowEdgeType::SORT_OUTPUT_PROCEDURE,
                            FlowEdgeType::SORT_OUTPUT_PROCEDURE_THRU, *stmt.output_procedure,
                            stmt.output_procedure_thru, source, stmt.location);
  }
}

void EdgeCollector::process_merge(const ms::MergeStatement& stmt, const std::string& source) {
  if (!filled(stmt.output_procedure)) return;
  add_procedure_reference(FlowEdgeType::MERGE_OUTPUT_PROCEDURE,
                          FlowEdgeType::MERGE_OUTPUT_PROCEDURE_THRU, *stmt.output_procedure,
                          stmt.output_procedure_thru, source, stmt.location);
}

void EdgeCollector::process_cancel(const ms::CancelStatement& stmt, const std::string& source) {
  for (const std::string& name : stmt.program_names) {
    const std::string program = _strip_quotes(name);
    if (program.empty()) continue;
    Json record = Json::object();
    record["program"] = program;
    record["cancelled_from"] = source;
    record["location"] = location_json(stmt.location);
    _program_cancellations.push_back(std::move(record));
  }
}

void EdgeCollector::process_alter(const ms::AlterStatement& stmt, const std::string& /*source*/) {
  for (const ms::Alteration& alteration : stmt.alterations) {
    FlowEdge edge;
    edge.source = support::upper(alteration.from_paragraph);
    edge.target = support::upper(alteration.to_paragraph);
    edge.edge_type = FlowEdgeType::ALTER;
    edge.location = stmt.location;
    _edges.push_back(std::move(edge));
  }
}

}  // namespace korvane::analysis::program_flow
