/*
 * Reads a STOP statement into a StopStatement: RUN, a literal, a number or a figurative constant
 * goes to stop_type, and a RETURNING or GIVING value goes to returning. Each phrase is peeked at
 * and consumed only when recognised, so an unexpected token stays at the cursor. Nothing is
 * reported for an absent phrase; its field is simply not set here.
 */
#include "korvane/parsers/statements/halt_verb.hpp"

#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_branch.hpp"

namespace korvane::parsers::statements {

using models::statements::StopStatement;

namespace {

// A small integer such as 4 may arrive as a level-number token.
bool is_numeric_token(const Token& token) {
  if (token.type == TokenType::NUMERIC_LITERAL) return true;
  // The empty test is needed because the digit loop below would find nothing to reject and return
  // true. A level number 04 passes, while one holding a letter fails.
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
  auto [stmt, verb] = create_statement<StopStatement>(lexeme_feed);
  // No layout is skipped: each phrase must follow the one before directly.
  if (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token != nullptr && !token->value.empty()) {
      if (keyword_word(token) == "RUN") {
        stmt->stop_type = "RUN";
        lexeme_feed.consume();
      } else if (token->type == TokenType::STRING_LITERAL || is_numeric_token(*token) ||
                 token->type == TokenType::FIGURATIVE_CONSTANT) {
        // STOP ZERO, STOP QUOTE: a figurative constant is the literal shown.
        stmt->stop_type = token->value;
        lexeme_feed.consume();
      }
    }
  }
  // Tested whether or not an operand was taken above, so RETURNING may directly follow STOP.
  if (!lexeme_feed.is_empty()) {
    const std::string word = keyword_word(lexeme_feed.peek(0));
    if (word == "RETURNING" || word == "GIVING") {
      lexeme_feed.consume();
      // The stream may end right after RETURNING or GIVING; the null then leaves returning unset.
      const Token* value = lexeme_feed.is_empty() ? nullptr : lexeme_feed.peek(0);
      if (value != nullptr && !value->value.empty() &&
          (value->type == TokenType::IDENTIFIER || is_numeric_token(*value))) {
        stmt->returning = value->value;
        lexeme_feed.consume();
      }
    }
  }
  consume_period(lexeme_feed);
  return stmt;
}

}  // namespace korvane::parsers::statements
