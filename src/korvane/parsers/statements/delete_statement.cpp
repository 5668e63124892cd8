/*
 * Builds the node for a DELETE statement: one StatementScope carries the reading position through
 * the file name, the RECORD word, the INVALID KEY bodies and the terminator, in that order.
 */
#include "korvane/parsers/statements/delete_statement.hpp"

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::IODeleteStatement;

DeleteStatementParser::~DeleteStatementParser() = default;

bool DeleteStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::DELETE, "DELETE");
}

korvane::NodePtr DeleteStatementParser::parse(ITokenStream& lexeme_feed,
                                              core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<IODeleteStatement>();

  // Without a file name nothing after the verb belongs to this statement.
  const Token* file = scope.take_name();
  if (file == nullptr) return stmt;
  stmt->set_file_name(file->value);
  // RECORD may be left out: DELETE F and DELETE F RECORD give the same node, because the word is
  // taken without being stored. It must go before the clauses are read.
  if (is_kind(scope.next(), TokenType::RECORD)) scope.take();

  parse_invalid_key_clauses(scope, *stmt, "END-DELETE");
  scope.close("END-DELETE");
  return stmt;
}

}  // namespace korvane::parsers::statements
