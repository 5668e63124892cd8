/*
 * Routes warnings to the host or a logger, and reads one value operand as text. The operand reader
 * decides on peeked tokens before it consumes, so a refusal leaves the cursor where it was.
 */
#include "korvane/parsers/statements/_utils_loops.hpp"

#include <string_view>

#include "korvane/parsers/statements/_utils.hpp"

namespace korvane::parsers::statements {

void send_host_warning(const core::ITokenStream& lexeme_feed, const std::string& message,
                       const support::Logger& fallback) {
  const core::ParseContext* context = get_parse_context(lexeme_feed);
  // A host that answers false has not kept the message, so it goes on to the logger.
  if (context != nullptr && context->host != nullptr && context->host->add_warning(message)) return;
  fallback.warning(message);
}

std::optional<std::string> consume_value_operand(core::ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek();
  if (token == nullptr) return std::nullopt;
  switch (token->type) {
    case TokenType::NUMERIC_LITERAL:
    case TokenType::LEVEL_NUMBER:
    case TokenType::STRING_LITERAL:
    case TokenType::FIGURATIVE_CONSTANT:
      return lexeme_feed.consume().value;
    case TokenType::PLUS:
    case TokenType::MINUS: {
      // A sign written apart from its number.
      const Token* number = lexeme_feed.peek(1);
      // Checked before the sign is consumed, since a sign without a number right behind it must
      // stay in the stream. A "-" followed by "5" gives "-5".
      if (number == nullptr || number->type != TokenType::NUMERIC_LITERAL) return std::nullopt;
      std::string sign = lexeme_feed.consume().value;
      return sign + lexeme_feed.consume().value;
    }
    case TokenType::IDENTIFIER: {
      const std::string word = token_value_upper(token);
      // These words open the next part of a loop phrase; read as data names, they would swallow
      // it.
      if (word == "FROM" || word == "BY" || word == "UNTIL" || word == "AFTER" ||
          is_statement_boundary(token))
        return std::nullopt;
      std::string name = lexeme_feed.consume().value;
      return consume_optional_qualifiers(lexeme_feed, std::move(name));
    }
    default:
      return std::nullopt;
  }
}

}  // namespace korvane::parsers::statements
