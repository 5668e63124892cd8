/*
 * Holds the parts of SORT, MERGE and INVOKE statements and writes them as JSON. Setters fill the
 * node's fields and pass the names on to the operands list of CobolStatement, where repeats are
 * dropped; an empty name is stored in its field but does not become an operand. CollateStatement
 * carries the parts SORT and MERGE share, while each of the two writes its complete key list
 * itself.
 */
#include "korvane/models/statements/sort_invoke_nodes.hpp"

#include <utility>

namespace korvane::models::statements {

Json SortKey::to_dict() const { return Json{{"field", field}, {"order", order}}; }

// --- SORT and MERGE -------------------------------------------------------------

CollateStatement::CollateStatement(support::InternedName statement_type,
                                   std::optional<SourceLocation> location)
    : CobolStatement(statement_type, std::move(location)) {}

CollateStatement::~CollateStatement() = default;

void CollateStatement::_add_name(const std::string& name) {
  if (!name.empty()) _add_unique_operand(name);
}

void CollateStatement::set_file_name(const std::string& name) {
  file_name = name;
  _add_name(name);
}

// Only the field becomes an operand. The order text is stored without a check, and a repeated
// field stays in keys.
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

// Both fields are replaced together, so a call without thru clears an earlier THRU end. With P1
// THRU P1 both fields are set but only one operand is added.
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
    : CollateStatement(support::interned<"SORT">(), std::move(location)) {}

SortStatement::~SortStatement() = default;

std::string SortStatement::class_name() const { return "SortStatement"; }

void SortStatement::set_input_procedure(const std::string& name,
                                        const std::optional<std::string>& thru) {
  input_procedure = name;
  input_procedure_thru = thru;
  _add_name(name);
  if (thru) _add_name(*thru);
}

// The SORT-only keys stand between the shared ones, so the shared fields are written out here and
// again in MergeStatement::_write_fields. A field added to CollateStatement has to be added in
// both to appear in both outputs.
void SortStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  out.member("keys", _keys_json());
  out.member("duplicates_in_order", duplicates_in_order);
  out.member("collating_sequence", collating_sequence);
  out.member("using_files", using_files);
  out.member("giving_files", giving_files);
  out.member("input_procedure", input_procedure);
  out.member("input_procedure_thru", input_procedure_thru);
  out.member("output_procedure", output_procedure);
  out.member("output_procedure_thru", output_procedure_thru);
}

MergeStatement::MergeStatement(std::optional<SourceLocation> location)
    : CollateStatement(support::interned<"MERGE">(), std::move(location)) {}

MergeStatement::~MergeStatement() = default;

std::string MergeStatement::class_name() const { return "MergeStatement"; }

void MergeStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  out.member("keys", _keys_json());
  out.member("collating_sequence", collating_sequence);
  out.member("using_files", using_files);
  out.member("giving_files", giving_files);
  out.member("output_procedure", output_procedure);
  out.member("output_procedure_thru", output_procedure_thru);
}

// --- INVOKE ---------------------------------------------------------------------

InvokeStatement::InvokeStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"INVOKE">(), std::move(location)) {}

InvokeStatement::~InvokeStatement() = default;

std::string InvokeStatement::class_name() const { return "InvokeStatement"; }

void InvokeStatement::set_object_name(const std::string& name) {
  object_name = name;
  if (!name.empty()) _add_unique_operand(name);
}

// A literal method name is registered as an operand just like a data name; only method_is_literal
// tells the two apart.
void InvokeStatement::set_method_name(const std::string& name, bool is_literal) {
  method_name = name;
  method_is_literal = is_literal;
  if (!name.empty()) _add_unique_operand(name);
}

// Arguments keep their order and repeats: X by REFERENCE and then X by VALUE gives two parameters
// but a single operand X.
void InvokeStatement::add_using_parameter(const std::string& name,
                                          const std::string& passing_mode) {
  using_parameters.push_back(InvokeParameter{name, passing_mode});
  if (!name.empty()) _add_unique_operand(name);
}

void InvokeStatement::set_returning_target(const std::string& name) {
  returning_target = name;
  if (!name.empty()) _add_unique_operand(name);
}

void InvokeStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("object_name", object_name);
  out.member("method_name", method_name);
  out.member("method_is_literal", method_is_literal);
  // Written straight to the sink, so each begin needs its matching end. The array is opened even
  // without arguments, which gives an empty list, and passing_mode appears under the shorter key
  // "mode".
  out.key("using_parameters");
  out.begin_array();
  for (const InvokeParameter& param : using_parameters) {
    out.begin_object();
    out.member("name", param.name);
    out.member("mode", param.passing_mode);
    out.end_object();
  }
  out.end_array();
  out.member("returning_target", returning_target);
  // This class does not override find_clause, so both names are looked up among the named clauses
  // of the base, where _set_clause puts them.
  _write_clauses(out, {"on_exception", "not_on_exception"}, /*omit_empty=*/true);
}

}  // namespace korvane::models::statements
