#include "korvane/models/statements/call.hpp"

#include <algorithm>
#include <utility>

namespace korvane::models::statements {

// --- CallStatement -------------------------------------------------------------

CallStatement::CallStatement(std::optional<SourceLocation> location)
    : CobolStatement("CALL", std::move(location)) {}

CallStatement::~CallStatement() = default;

std::string CallStatement::class_name() const { return "CallStatement"; }

void CallStatement::set_called_program(const std::string& program_name, bool dynamic) {
  called_program = program_name;
  _is_dynamic = dynamic;
  _add_unique_operand(program_name);
}

void CallStatement::add_using_parameter(const std::string& param_name,
                                        const std::string& passing_mode) {
  using_parameters.push_back(CallParameter{param_name, passing_mode});
  _add_unique_operand(param_name);
}

void CallStatement::set_giving_parameter(const std::string& param_name) {
  giving_parameter = param_name;
  _add_unique_operand(param_name);
}

void CallStatement::set_returning_parameter(const std::string& param_name) {
  returning_parameter = param_name;
  _add_unique_operand(param_name);
}

void CallStatement::set_is_dynamic(bool value) { _is_dynamic = value; }

void CallStatement::add_possible_value(const std::string& value) {
  if (std::find(_possible_values.begin(), _possible_values.end(), value) == _possible_values.end())
    _possible_values.push_back(value);
}

void CallStatement::set_possible_values(const std::vector<std::string>& values) {
  std::vector<std::string> sorted = values;
  // Byte order of UTF-8 text is code-point order.
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  _possible_values = std::move(sorted);
}

const ClauseField* CallStatement::find_clause(std::string_view name) const {
  if (name == "on_overflow") return &on_overflow;
  if (name == "on_exception") return &on_exception;
  if (name == "not_on_exception") return &not_on_exception;
  return CobolStatement::find_clause(name);
}

Json CallStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["called_program"] = support::json_or_null(called_program);
  Json params = Json::array();
  for (const auto& param : using_parameters)
    params.push_back(Json{{"name", param.name}, {"mode", param.passing_mode}});
  out["using_parameters"] = std::move(params);
  out["giving_parameter"] = support::json_or_null(giving_parameter);
  out["returning_parameter"] = support::json_or_null(returning_parameter);
  out["is_dynamic"] = is_dynamic();
  out["possible_values"] = possible_values();
  out.update(
      _serialize_clauses({"on_overflow", "on_exception", "not_on_exception"}, /*omit_empty=*/true));
  return out;
}

// --- EntryStatement ------------------------------------------------------------

EntryStatement::EntryStatement(std::optional<SourceLocation> location)
    : CobolStatement("ENTRY", std::move(location)) {}

EntryStatement::~EntryStatement() = default;

std::string EntryStatement::class_name() const { return "EntryStatement"; }

void EntryStatement::set_entry_name(const std::string& name) {
  entry_name = name;
  _add_unique_operand(name);
}

void EntryStatement::add_using_parameter(const std::string& param_name) {
  using_parameters.push_back(param_name);
  _add_unique_operand(param_name);
}

Json EntryStatement::to_dict() const {
  Json out = CobolStatement::to_dict();
  out["entry_name"] = support::json_or_null(entry_name);
  out["using_parameters"] = using_parameters;
  return out;
}

}  // namespace korvane::models::statements
