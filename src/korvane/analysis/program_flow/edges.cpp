/*
 * Turns control-transfer statements into flow edges, and calls and cancellations of other programs
 * into JSON records. Each process_ method takes one statement and the name of the procedure it
 * stands in, resolves the names it mentions and appends the result. Resolution goes through
 * position_of, which finds the place of a procedure in the ordered list; names, keys and THRU
 * ranges are all read from that place, with plain text matching as the fallback. The tables for it
 * come from resolve_with, which has to be called before the statements are processed, as edges
 * already appended are not revisited. The edge type sets at the top are what the cycle search uses
 * to select edges.
 */
#include "korvane/analysis/program_flow/edges.hpp"

#include <utility>

#include "korvane/analysis/program_flow/condition_text.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis::program_flow {

namespace ms = models::statements;

namespace {

bool filled(const std::optional<std::string>& text) { return text && !text->empty(); }

Json location_json(const std::optional<SourceLocation>& location) {
  return location ? location->to_dict() : Json(nullptr);
}

}  // namespace

// Built by exclusion, so a type added to all_edge_types() counts as internal, and can close loops,
// unless it is also excluded here.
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

// SORT and MERGE procedures stand beside PERFORM because they too are run as a range from which
// control returns to the statement.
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

// Works by text alone and takes the first entry with each name. With the order A, B, C, D, the
// range A to C gives A, B, C. If an end is not found or the range runs backwards, as in C to A,
// just the two ends are returned, in the order written.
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

// Only the pointers are kept, so the three tables must outlive their use here. Null names or
// positions turn resolution by place off: names are then upper-cased as written and keys stay
// empty. Null keys alone lose only the keys.
void EdgeCollector::resolve_with(
    const models::ProcedureNames* names,
    const std::unordered_map<const korvane::ASTNode*, std::size_t>* positions,
    const std::vector<std::string>* keys) {
  _names = names;
  _positions = positions;
  _keys = keys;
}

// The written name is resolved in the context of the statement `at`, so the same text can lead to
// different procedures from different places. A position past the end of the ordered list counts
// as unresolved, which lets callers index that list without a check.
std::optional<std::size_t> EdgeCollector::position_of(const std::string& written,
                                                      const korvane::ASTNode* at) const {
  if (_names == nullptr || _positions == nullptr) return std::nullopt;
  const auto it = _positions->find(_names->resolve_one(written, at));
  if (it == _positions->end() || it->second >= _ordered_procedures.size()) return std::nullopt;
  return it->second;
}

// A resolved name takes the spelling of the ordered list, so that edges and procedures compare
// equal as strings; an unresolved one is upper-cased.
std::string EdgeCollector::procedure_name(const std::string& written,
                                          const korvane::ASTNode* at) const {
  if (const auto position = position_of(written, at)) return _ordered_procedures[*position];
  return support::upper(written);
}

// An empty string means that no key is known. The key list has its own bounds check because it may
// be shorter than the procedure list.
std::string EdgeCollector::procedure_key(const std::string& written,
                                         const korvane::ASTNode* at) const {
  if (_keys == nullptr) return {};
  const auto position = position_of(written, at);
  if (!position || *position >= _keys->size()) return {};
  return (*_keys)[*position];
}

// Uses positions rather than names, so a name that occurs twice in the list does not pull the
// range to its first occurrence. As soon as one end has no position, the whole range falls back to
// matching by text. A backward range gives its two ends only, as in range_members.
std::vector<std::string> EdgeCollector::members_at(const std::string& start, const std::string& end,
                                                   const korvane::ASTNode* at) const {
  const std::optional<std::size_t> i = position_of(start, at);
  const std::optional<std::size_t> j = position_of(end, at);
  if (!i || !j) return range_members(procedure_name(start, at), procedure_name(end, at));
  if (*i == *j) return {_ordered_procedures[*i]};
  if (*j < *i) return {_ordered_procedures[*i], _ordered_procedures[*j]};
  return {_ordered_procedures.begin() + static_cast<std::ptrdiff_t>(*i),
          _ordered_procedures.begin() + static_cast<std::ptrdiff_t>(*j) + 1};
}

// Takes the same branches as members_at on the same positions, so a result that is not empty
// matches the member names one to one. The two must be changed together. It has no fallback by
// text: the keys can be empty while the members are not, so check the size before pairing them.
std::vector<std::string> EdgeCollector::keys_at(const std::string& start, const std::string& end,
                                                const korvane::ASTNode* at) const {
  const std::optional<std::size_t> i = position_of(start, at);
  const std::optional<std::size_t> j = position_of(end, at);
  if (_keys == nullptr || !i || !j || *i >= _keys->size() || *j >= _keys->size()) return {};
  if (*i == *j) return {(*_keys)[*i]};
  if (*j < *i) return {(*_keys)[*i], (*_keys)[*j]};
  return {_keys->begin() + static_cast<std::ptrdiff_t>(*i),
          _keys->begin() + static_cast<std::ptrdiff_t>(*j) + 1};
}

// PERFORM A THRU C with the order A, B, C appends a PERFORM edge to A and a PERFORM_THRU edge to
// C, both with the members A, B, C. B gets no edge of its own and is seen only through the member
// list. A PERFORM without a target paragraph adds nothing.
void EdgeCollector::process_perform(const ms::PerformStatement& stmt, const std::string& source) {
  if (!filled(stmt.target_paragraph)) return;
  const std::string target = procedure_name(*stmt.target_paragraph, &stmt);
  const bool is_loop = ms::is_loop(stmt.perform_type);
  const std::string type(ms::perform_type_value(stmt.perform_type));
  std::optional<std::string> condition;
  if (stmt.until_condition) condition = render_predicate_words(stmt.until_condition.get());
  std::optional<std::string> thru;
  if (filled(stmt.thru_paragraph)) thru = procedure_name(*stmt.thru_paragraph, &stmt);
  const std::vector<std::string> members =
      thru ? members_at(*stmt.target_paragraph, *stmt.thru_paragraph, &stmt)
           : std::vector<std::string>{};
  const std::vector<std::string> member_keys =
      thru ? keys_at(*stmt.target_paragraph, *stmt.thru_paragraph, &stmt)
           : std::vector<std::string>{};

  FlowEdge edge;
  edge.source = source;
  edge.target = target;
  edge.target_key = procedure_key(*stmt.target_paragraph, &stmt);
  edge.edge_type = FlowEdgeType::PERFORM;
  edge.location = stmt.location;
  edge.is_loop = is_loop;
  edge.perform_type = type;
  // Only the edge to the first paragraph carries the condition; the THRU edge below is marked as a
  // loop without it.
  if (is_loop) edge.condition = condition;
  edge.thru_target = thru;
  edge.range_members = members;
  edge.range_keys = member_keys;
  _edges.push_back(std::move(edge));
  if (!thru) return;
  FlowEdge range;
  range.source = source;
  range.target = *thru;
  range.target_key = procedure_key(*stmt.thru_paragraph, &stmt);
  range.edge_type = FlowEdgeType::PERFORM_THRU;
  range.location = stmt.location;
  range.is_loop = is_loop;
  range.perform_type = type;
  range.thru_target = thru;
  range.range_members = members;
  range.range_keys = member_keys;
  _edges.push_back(std::move(range));
}

// GO TO P1 P2 DEPENDING ON N appends two edges, both with the condition "DEPENDING ON N", since
// either target may be taken. This form is tested first and returns, so the single target is read
// only for a plain GO TO.
void EdgeCollector::process_goto(const ms::GoStatement& stmt, const std::string& source) {
  if (filled(stmt.depending_on_variable)) {
    for (const std::string& name : stmt.target_paragraphs) {
      FlowEdge edge;
      edge.source = source;
      edge.target = procedure_name(name, &stmt);
      edge.target_key = procedure_key(name, &stmt);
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
  edge.target = procedure_name(*stmt.target_paragraph, &stmt);
  edge.target_key = procedure_key(*stmt.target_paragraph, &stmt);
  edge.edge_type = FlowEdgeType::GOTO;
  edge.location = stmt.location;
  _edges.push_back(std::move(edge));
}

// Appends an edge and an external call record together, or neither when the name is empty once its
// quotes are off. The spelling differs between the two: for 'sub1' the edge points to SUB1, while
// the record keeps sub1. The possible values are likewise stripped and upper-cased for the edge
// only.
void EdgeCollector::process_call(const ms::CallStatement& stmt, const std::string& source) {
  if (!filled(stmt.called_program)) return;
  const std::string program = _strip_quotes(*stmt.called_program);
  if (program.empty()) return;
  FlowEdge edge;
  edge.source = source;
  edge.target = support::upper(program);
  edge.edge_type = stmt.is_dynamic() ? FlowEdgeType::CALL_DYNAMIC : FlowEdgeType::CALL;
  edge.location = stmt.location;
  if (stmt.is_dynamic()) {
    for (const std::string& value : stmt.possible_values())
      edge.possible_values.push_back(support::upper(_strip_quotes(value)));
    // The flag is set only by a boolean true; missing metadata or a value of another type reads as
    // complete.
    const Json incomplete = stmt.get_metadata("possible_values_incomplete");
    edge.possible_values_incomplete = incomplete.is_boolean() && incomplete.get<bool>();
  }
  _edges.push_back(std::move(edge));

  Json record = Json::object();
  record["program"] = program;
  record["is_dynamic"] = stmt.is_dynamic();
  record["called_from"] = source;
  record["location"] = location_json(stmt.location);
  if (stmt.is_dynamic()) {
    const std::vector<std::string> values = stmt.possible_values();
    // The key is left out when no value is known, so readers must not expect it on every dynamic
    // call.
    if (!values.empty()) {
      Json list = Json::array();
      for (const std::string& value : values) list.push_back(value);
      record["possible_values"] = std::move(list);
    }
  }
  _external_calls.push_back(std::move(record));
}

// Follows the two-edge pattern of process_perform for the procedures of SORT and MERGE, with no
// loop flag, perform type or condition to fill in. The caller picks the pair of edge types, and
// `at` is the statement from which the names are resolved.
void EdgeCollector::add_procedure_reference(FlowEdgeType base, FlowEdgeType thru_kind,
                                            const std::string& procedure,
                                            const std::optional<std::string>& thru_name,
                                            const std::string& source,
                                            const std::optional<SourceLocation>& location,
                                            const korvane::ASTNode* at) {
  const std::string target = procedure_name(procedure, at);
  std::optional<std::string> thru;
  if (filled(thru_name)) thru = procedure_name(*thru_name, at);
  const std::vector<std::string> members =
      thru ? members_at(procedure, *thru_name, at) : std::vector<std::string>{};
  const std::vector<std::string> member_keys =
      thru ? keys_at(procedure, *thru_name, at) : std::vector<std::string>{};
  FlowEdge edge;
  edge.source = source;
  edge.target = target;
  edge.target_key = procedure_key(procedure, at);
  edge.edge_type = base;
  edge.location = location;
  edge.thru_target = thru;
  edge.range_members = members;
  edge.range_keys = member_keys;
  _edges.push_back(std::move(edge));
  if (!thru) return;
  FlowEdge range;
  range.source = source;
  range.target = *thru;
  range.target_key = procedure_key(*thru_name, at);
  range.edge_type = thru_kind;
  range.location = location;
  range.thru_target = thru;
  range.range_members = members;
  range.range_keys = member_keys;
  _edges.push_back(std::move(range));
}

// The two phases are independent: a SORT may have either procedure, both or none, and adds edges
// only for those it names.
void EdgeCollector::process_sort(const ms::SortStatement& stmt, const std::string& source) {
  if (filled(stmt.input_procedure)) {
    add_procedure_reference(FlowEdgeType::SORT_INPUT_PROCEDURE,
                            FlowEdgeType::SORT_INPUT_PROCEDURE_THRU, *stmt.input_procedure,
                            stmt.input_procedure_thru, source, stmt.location, &stmt);
  }
  if (filled(stmt.output_procedure)) {
    add_procedure_reference(FlowEdgeType::SORT_OUTPUT_PROCEDURE,
                            FlowEdgeType::SORT_OUTPUT_PROCEDURE_THRU, *stmt.output_procedure,
                            stmt.output_procedure_thru, source, stmt.location, &stmt);
  }
}

// MERGE has no input procedure in COBOL, so only the output side is looked at.
void EdgeCollector::process_merge(const ms::MergeStatement& stmt, const std::string& source) {
  if (!filled(stmt.output_procedure)) return;
  add_procedure_reference(FlowEdgeType::MERGE_OUTPUT_PROCEDURE,
                          FlowEdgeType::MERGE_OUTPUT_PROCEDURE_THRU, *stmt.output_procedure,
                          stmt.output_procedure_thru, source, stmt.location, &stmt);
}

// A CANCEL passes no control, so it gives records but no edges. Each name yields its own record,
// in the case it was written, and a name that is empty without its quotes is skipped.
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

// The edge starts at the altered paragraph and not at the one holding the ALTER, because it is the
// GO TO in that paragraph that will jump to the new target. That is why the source argument is
// unused and the source is resolved here, key included, like a target.
void EdgeCollector::process_alter(const ms::AlterStatement& stmt, const std::string& /*source*/) {
  for (const ms::Alteration& alteration : stmt.alterations) {
    FlowEdge edge;
    edge.source = procedure_name(alteration.from_paragraph, &stmt);
    edge.target = procedure_name(alteration.to_paragraph, &stmt);
    edge.source_key = procedure_key(alteration.from_paragraph, &stmt);
    edge.target_key = procedure_key(alteration.to_paragraph, &stmt);
    edge.edge_type = FlowEdgeType::ALTER;
    edge.location = stmt.location;
    _edges.push_back(std::move(edge));
  }
}

}  // namespace korvane::analysis::program_flow
