/*
 * Builds a StopStatement node by reading left to right through one StatementScope: first the
 * operand, then an optional returned value. Each step looks at the next token and consumes it only
 * if it fits, so a missing part leaves its field as the node was created.
 */
#include "korvane/parsers/statements/stop_statement.hpp"

#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::StopStatement;

namespace {

// A small integer such as 4 may arrive as a level-number token.
bool is_numeric_token(const Token& token) {
  if (token.type == TokenType::NUMERIC_LITERAL) return true;
  // An empty value is refused here because the loop below would accept it without testing a
  // character; 05 passes, 5A does not.
  if (token.type != TokenType::LEVEL_NUMBER || token.value.empty()) return false;
  for (char c : token.value)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

StopStatementParser::~StopStatementParser() = default;

bool StopStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::STOP, "STOP");
}

core::NodePtr StopStatementParser::parse(core::ITokenStream& lexeme_feed,
                                         core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<StopStatement>();
  const Token* token = scope.next();
  if (token != nullptr && !token->value.empty()) {
    if (scope.take_word("RUN")) {
      stmt->stop_type = "RUN";
    } else if (token->type == TokenType::STRING_LITERAL || is_numeric_token(*token) ||
               token->type == TokenType::FIGURATIVE_CONSTANT) {
      // STOP ZERO, STOP QUOTE: a figurative constant is the literal shown.
      stmt->stop_type = scope.take().value;
      stmt->shows_literal = true;
    }
  }
  // Tried whatever the operand was, so STOP RUN RETURNING 4 gives stop_type RUN and returning 4.
  if (scope.take_word("RETURNING") || scope.take_word("GIVING")) {
    const Token* value = scope.next();
    // The keyword is already consumed; if no identifier or number follows, returning stays unset.
    if (value != nullptr && !value->value.empty() &&
        (value->type == TokenType::IDENTIFIER || is_numeric_token(*value)) && !scope.at_end())
      stmt->returning = scope.take().value.str();
  }
  scope.finish("");
  return stmt;
}

}  // namespace korvane::parsers::statements
