/*
 * Builds and serialises the statement node for an XML or JSON verb with its action. The
 * constructor derives the statement type from the two words, the setters then fill optional fields
 * in any order, and _write_fields emits the result after the base keys. Operand names also go to
 * the base's operand list, while the exception handlers are handed to the base for adoption and
 * are reachable by name through find_clause.
 */
#include "korvane/models/statements/markup_node.hpp"

#include <utility>

namespace korvane::models::statements {

namespace {

// "XML" and "PARSE" give "XML PARSE"; an empty action gives plain "XML", with no trailing blank.
std::string statement_type_of(const std::string& verb, const std::string& action) {
  return action.empty() ? verb : verb + " " + action;
}

}  // namespace

// The base is initialised before the members, so the type is built from both parameters before
// they are moved from.
XmlJsonStatement::XmlJsonStatement(std::string verb_, std::string action_,
                                   std::optional<SourceLocation> location)
    : CobolStatement(statement_type_of(verb_, action_), std::move(location)),
      verb(std::move(verb_)),
      action(std::move(action_)) {}

XmlJsonStatement::~XmlJsonStatement() = default;

std::string XmlJsonStatement::class_name() const { return "XmlJsonStatement"; }

void XmlJsonStatement::set_primary_operand(const std::string& operand) {
  primary_operand = operand;
  _add_unique_operand(operand);
}

void XmlJsonStatement::set_from_item(const std::string& item) {
  from_item = item;
  _add_unique_operand(item);
}

void XmlJsonStatement::set_clause_text(const std::string& text) { clause_text = text; }

// Both fields are replaced together, so a call without thru clears an earlier range end.
void XmlJsonStatement::set_processing_procedure(const std::string& procedure,
                                                const std::optional<std::string>& thru) {
  processing_procedure = procedure;
  processing_procedure_thru = thru;
}

void XmlJsonStatement::set_on_exception(StatementList statements) {
  _adopt_clause(on_exception, std::move(statements));
}

void XmlJsonStatement::set_not_on_exception(StatementList statements) {
  _adopt_clause(not_on_exception, std::move(statements));
}

// The returned pointer refers to a field of this node, so it must not outlive the node.
const ClauseField* XmlJsonStatement::find_clause(std::string_view name) const {
  if (name == "on_exception") return &on_exception;
  if (name == "not_on_exception") return &not_on_exception;
  return CobolStatement::find_clause(name);
}

void XmlJsonStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("verb", verb);
  out.member("action", action);
  out.member("primary_operand", primary_operand);
  out.member("from_item", from_item);
  out.member("clause_text", clause_text);
  out.member("processing_procedure", processing_procedure);
  out.member("processing_procedure_thru", processing_procedure_thru);
  _write_clauses(out, {"on_exception", "not_on_exception"}, /*omit_empty=*/true);
}

}  // namespace korvane::models::statements
