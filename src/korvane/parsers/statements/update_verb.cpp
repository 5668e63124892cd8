#include "korvane/parsers/statements/update_verb.hpp"

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"

namespace korvane::parsers::statements {

using models::statements::IORewriteStatement;

RewriteStatementParser::~RewriteStatementParser() = default;

bool RewriteStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::REWRITE, "REWRITE");
}

models::NodePtr RewriteStatementParser::parse(ITokenStream& lexeme_feed,
                                              core::ParseContext* /*context*/) const {
  auto [stmt, verb] = create_statement<IORewriteStatement>(lexeme_feed);
  (void)verb;
  skip_whitespace(lexeme_feed);
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || token->type != TokenType::IDENTIFIER) return stmt;
  stmt->set_record_name(token->value);
  lexeme_feed.consume();
  skip_whitespace(lexeme_feed);

  token = lexeme_feed.peek(0);
  if (token != nullptr && token->type == TokenType::FROM) {
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
    token = lexeme_feed.peek(0);
    if (token != nullptr &&
        (token->type == TokenType::IDENTIFIER || token->type == TokenType::STRING_LITERAL ||
         token->type == TokenType::NUMERIC_LITERAL)) {
      stmt->set_from(token->value);
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
    }
  }
  parse_invalid_key_clauses(lexeme_feed, *stmt, "END-REWRITE");
  consume_end_keyword_and_period(lexeme_feed, "END-REWRITE");
  return stmt;
}

}  // namespace korvane::parsers::statements
