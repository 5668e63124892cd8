/*
 * Collects the parts of a CALL or ENTRY statement through setters and writes them out as JSON. The
 * program, parameter and entry names go into their own fields and are also registered among the
 * operands, so a reader of the operand list finds them without knowing the statement type. The
 * candidate program names of a dynamic call stay apart in a private list and are not registered.
 * Both writers put out the base fields first, then their own in a fixed order.
 */
#include "korvane/models/statements/call.hpp"

#include <algorithm>
#include <utility>

namespace korvane::models::statements {

// --- CallStatement -------------------------------------------------------------

CallStatement::CallStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"CALL">(), std::move(location)) {}

CallStatement::~CallStatement() = default;

std::string CallStatement::class_name() const { return "CallStatement"; }

// Overwrites the dynamic flag too: a call without the second argument makes the statement static
// again, so set_is_dynamic(true) has to come after this, not before.
void CallStatement::set_called_program(const std::string& program_name, bool dynamic) {
  called_program = program_name;
  _is_dynamic = dynamic;
  _add_unique_operand(program_name);
}

// A parameter written twice stays twice in the list, since its place there is its place in the
// USING phrase; the operands hold it once.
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
  // unique drops only neighbouring equals, so the sort must come first: B, A, B becomes A, B, B
  // and then A, B.
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  _possible_values = std::move(sorted);
}

// These strings must agree with the ones _write_fields lists for _write_clauses; a new phrase
// needs an entry in both.
const ClauseField* CallStatement::find_clause(std::string_view name) const {
  if (name == "on_overflow") return &on_overflow;
  if (name == "on_exception") return &on_exception;
  if (name == "not_on_exception") return &not_on_exception;
  return CobolStatement::find_clause(name);
}

void CallStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("called_program", called_program);
  out.key("using_parameters");
  out.begin_array();
  for (const auto& param : using_parameters) {
    out.begin_object();
    out.member("name", param.name);
    out.member("mode", param.passing_mode);
    out.end_object();
  }
  out.end_array();
  out.member("giving_parameter", giving_parameter);
  out.member("returning_parameter", returning_parameter);
  out.member("is_dynamic", is_dynamic());
  out.member("possible_values", possible_values());
  _write_clauses(out, {"on_overflow", "on_exception", "not_on_exception"}, /*omit_empty=*/true);
}

// --- EntryStatement ------------------------------------------------------------

EntryStatement::EntryStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"ENTRY">(), std::move(location)) {}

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

void EntryStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("entry_name", entry_name);
  out.member("using_parameters", using_parameters);
}

}  // namespace korvane::models::statements
