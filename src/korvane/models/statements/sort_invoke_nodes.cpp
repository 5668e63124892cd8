#include "korvane/models/statements/sort_invoke_nodes.hpp"

#include <utility>

namespace korvane::models::statements {

Json SortKey::to_dict() const { return Json{{"field", field}, {"order", order}}; }

// --- SORT and MERGE -------------------------------------------------------------

CollateStatement::CollateStatement(std::string statement_type,
                                   std::optional<SourceLocation> location)
    : CobolStatement(std::move(statement_type), std::move(location)) {}

CollateStatement::~CollateStatement() = default;

void CollateStatement::_add_name(const std::string& name) {
  if (!name.empty()) _add_unique_operand(name);
}

void CollateStatement::set_file_name(const std::string& name) {
  file_name = name;
  _add_name(name);
}

void CollateStatement::add_key(const std::string& field, const std::string& order) {
  keys.push_back(SortKey{field, order});
  _add_name(field);
}

void CollateStatement::add_using_file(const std::string& name) {
  using_files.push_back(name);
  _add_name(name);
}

void CollateStatement::add_giving_file(const std::string& name) {
  giving_files.push_back(name);
  _add_name(name);
}

void CollateStatement::set_output_procedure(const std::string& name,
                                            const std::optional<std::string>& thru) {
  output_procedure = name;
  output_procedure_thru = thru;
  _add_name(name);
  if (thru) _add_name(*thru);
}

Json CollateStatement::_keys_json() const {
  Json out = Json::array();
  for (const SortKey& key : keys) out.push_back(key.to_dict());
  return out;
}

SortStatement::SortStatement(std::optional<SourceLocation> location)
    : CollateStatement("SORT", std::move(location)) {}

SortStatement::~SortStatement() = default;

std::string SortStatement::class_name() const { return "SortStatement"; }

void SortStatement::set_input_procedure(const std::string& name,
                                        const std::optional<std::string>& thru) {
  input_procedure = name;
  input_procedure_thru = thru;
  _add_name(name);
  if (thru) _add_name(*thru);
}

Json SortStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["file_name"] = support::json_or_null(file_name);
  out["keys"] = _keys_json();
  out["duplicates_in_order"] = duplicates_in_order;
  out["collating_sequence"] = support::json_or_null(collating_sequence);
  out["using_files"] = using_files;
  out["giving_files"] = giving_files;
  out["input_procedure"] = support::json_or_null(input_procedure);
  out["input_procedure_thru"] = support::json_or_null(input_procedure_thru);
  out["output_procedure"] = support::json_or_null(output_procedure);
  out["output_procedure_thru"] = support::json_or_null(output_procedure_thru);
  return out;
}

MergeStatement::MergeStatement(std::optional<SourceLocation> location)
    : CollateStatement("MERGE", std::move(location)) {}

MergeStatement::~MergeStatement() = default;

std::string MergeStatement::class_name() const { return "MergeStatement"; }

Json MergeStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["file_name"] = support::json_or_null(file_name);
  out["keys"] = _keys_json();
  out["collating_sequence"] = support::json_or_null(collating_sequence);
  out["using_files"] = using_files;
  out["giving_files"] = giving_files;
  out["output_procedure"] = support::json_or_null(output_procedure);
  out["output_procedure_thru"] = support::json_or_null(output_procedure_thru);
  return out;
}

// --- INVOKE ---------------------------------------------------------------------

InvokeStatement::InvokeStatement(std::optional<SourceLocation> location)
    : CobolStatement("INVOKE", std::move(location)) {}

InvokeStatement::~InvokeStatement() = default;

std::string InvokeStatement::class_name() const { return "InvokeStatement"; }

void InvokeStatement::set_object_name(const std::string& name) {
  object_name = name;
  if (!name.empty()) _add_unique_operand(name);
}

void InvokeStatement::set_method_name(const std::string& name, bool is_literal) {
  method_name = name;
  method_is_literal = is_literal;
  if (!name.empty()) _add_unique_operand(name);
}

void InvokeStatement::add_using_parameter(const std::string& name,
                                          const std::string& passing_mode) {
  using_parameters.push_back(InvokeParameter{name, passing_mode});
  if (!name.empty()) _add_unique_operand(name);
}

void InvokeStatement::set_returning_target(const std::string& name) {
  returning_target = name;
  if (!name.empty()) _add_unique_operand(name);
}

Json InvokeStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["object_name"] = support::json_or_null(object_name);
  out["method_name"] = support::json_or_null(method_name);
  out["method_is_literal"] = method_is_literal;
  Json params = Json::array();
  for (const InvokeParameter& param : using_parameters)
    params.push_back(Json{{"name", param.name}, {"mode", param.passing_mode}});
  out["using_parameters"] = std::move(params);
  out["returning_target"] = support::json_or_null(returning_target);
  return out;
}

}  // namespace korvane::models::statements
