/*
 * Turns an UNLOCK statement into an IOUnlockStatement holding a file name and, if written, a
 * record scope. The file must be read before the record word, since the first operand is accepted
 * by position and not by its spelling.
 */
#include "korvane/parsers/statements/unlock_statement.hpp"

#include <memory>

#include "korvane/core/node_factory.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::IOUnlockStatement;

UnlockStatementParser::~UnlockStatementParser() = default;

bool UnlockStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::UNLOCK, "UNLOCK");
}

korvane::NodePtr UnlockStatementParser::parse(ITokenStream& lexeme_feed,
                                              core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  std::shared_ptr<IOUnlockStatement> stmt = scope.create<IOUnlockStatement>();
  // The fields below are set without further null tests, so a node must exist from here on.
  if (!stmt) stmt = korvane::make_node<IOUnlockStatement>(scope.location());

  // UNLOCK has no other operand, so whatever stands here short of the
  // sentence's end, the next statement or a paragraph header is the file.
  const Token* token = scope.next();
  if (token != nullptr && token->type != TokenType::PERIOD && !is_statement_boundary(token) &&
      !scope.at_paragraph_header())
    stmt->set_file_name(scope.take().value);

  // Both spellings are stored as one value: UNLOCK F RECORDS gives file F and scope RECORD. With
  // neither word, the scope is not set.
  if (scope.take_word("RECORD") || scope.take_word("RECORDS")) stmt->set_record_scope("RECORD");
  scope.finish("");
  return stmt;
}

}  // namespace korvane::parsers::statements
