/*
 * Builds the node for a COBOL DELETE: the file name, an optional RECORD, the INVALID KEY phrases,
 * then END-DELETE or a period. parse expects matches to have accepted the verb, and each step
 * leaves the cursor where the next one looks.
 */
#include "korvane/parsers/statements/remove_verb.hpp"

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_branch.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"

namespace korvane::parsers::statements {

using models::statements::IODeleteStatement;

DeleteStatementParser::~DeleteStatementParser() = default;

bool DeleteStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::DELETE, "DELETE");
}

models::NodePtr DeleteStatementParser::parse(ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  auto [stmt, verb] = create_statement<IODeleteStatement>(lexeme_feed);
  (void)verb;
  skip_whitespace(lexeme_feed);

  // Without a file name nothing after the verb belongs to this statement.
  const Token* token = lexeme_feed.peek(0);
  // Only the verb and layout are consumed by now, so the unexpected token stays for the caller.
  if (token == nullptr || token->type != TokenType::IDENTIFIER) return stmt;
  stmt->set_file_name(token->value);
  lexeme_feed.consume();
  skip_whitespace(lexeme_feed);

  token = lexeme_feed.peek(0);
  // RECORD is not stored: DELETE F1 and DELETE F1 RECORD give equal nodes.
  if (token != nullptr && token->type == TokenType::RECORD) {
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
  }

  parse_invalid_key_clauses(lexeme_feed, *stmt, "END-DELETE");
  consume_end_keyword_and_period(lexeme_feed, "END-DELETE");
  return stmt;
}

}  // namespace korvane::parsers::statements
