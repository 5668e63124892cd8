#pragma once

// The node of XML GENERATE, XML PARSE, JSON GENERATE and JSON PARSE: the
// verb and action, the primary operand, the GENERATE source, the remaining
// phrase words as one text, the XML PARSE processing procedure and the
// exception handlers.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

class XmlJsonStatement : public CobolStatement {
 public:
  // `verb` is "XML" or "JSON", `action` "GENERATE" or "PARSE"; the
  // statement type is the two words joined by a blank.
  XmlJsonStatement(std::string verb, std::string action, std::optional<SourceLocation> location);
  ~XmlJsonStatement() override;
  std::string class_name() const override;

  // The receiving item of GENERATE, the source of PARSE.
  void set_primary_operand(const std::string& operand);
  // The item after FROM of GENERATE.
  void set_from_item(const std::string& item);
  // The phrase words the node does not model, in source order.
  void set_clause_text(const std::string& text);
  // PROCESSING PROCEDURE [THRU last] of XML PARSE; the names are procedure
  // references, not operands.
  void set_processing_procedure(const std::string& procedure,
                                const std::optional<std::string>& thru = std::nullopt);
  void set_on_exception(StatementList statements);
  void set_not_on_exception(StatementList statements);

  const ClauseField* find_clause(std::string_view name) const override;

  // Base keys, then "verb", "action", "primary_operand", "from_item",
  // "clause_text", "processing_procedure", "processing_procedure_thru", and
  // "on_exception" / "not_on_exception" when the phrase holds statements.
  void _write_fields(support::JsonSink& out) const override;

  std::string verb;
  std::string action;
  std::optional<std::string> primary_operand;
  std::optional<std::string> from_item;
  std::optional<std::string> clause_text;
  std::optional<std::string> processing_procedure;
  std::optional<std::string> processing_procedure_thru;
  ClauseField on_exception;
  ClauseField not_on_exception;
  // The data names of the phrases, found by the parser, which still tells
  // a name from a literal that the clause text keeps without its quotes.
  // Read: the ENCODING, NAMESPACE, NAMESPACE-PREFIX and VALIDATING WITH
  // items, and for GENERATE the source members that NAME, TYPE, SUPPRESS
  // and CONVERTING pick. Stored into: the JSON PARSE INTO item, and for
  // PARSE the receiving members those phrases pick. COUNT IN is read from
  // the clause text. Not serialised: the clause text holds the words.
  std::vector<std::string> phrase_reads;
  std::vector<std::string> phrase_writes;
};

}  // namespace korvane::models::statements
