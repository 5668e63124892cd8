/*
 * Reads the values and counts of loop phrases, tells where a statement can start, and passes
 * warnings and parse errors to the host. The routines keep no state of their own: the reporting
 * ones find the host through the stream's parse context. What must survive between nested handlers
 * of one error is a flag on the error itself.
 */
#include "korvane/parsers/statements/loop_operands.hpp"

#include <limits>
#include <string_view>

#include "korvane/core/division_base.hpp"
#include "korvane/parsers/statements/arithmetic_phrases.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/saturate.hpp"

namespace korvane::parsers::statements {

void send_host_warning(const core::ITokenStream& lexeme_feed, const std::string& message,
                       const support::Logger& fallback) {
  const core::ParseContext* context = get_parse_context(lexeme_feed);
  if (context != nullptr && context->host != nullptr && context->host->add_warning(message)) return;
  fallback.warning(message);
}

std::optional<std::string> consume_value_operand(core::ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek();
  if (token == nullptr) return std::nullopt;
  // FROM FUNCTION MIN (A B): a function reference stands for a value.
  if (std::optional<std::string> call = consume_function_operand(lexeme_feed)) return call;
  switch (token->type) {
    case TokenType::NUMERIC_LITERAL:
    case TokenType::LEVEL_NUMBER:
    case TokenType::STRING_LITERAL:
    case TokenType::FIGURATIVE_CONSTANT:
      return operand_token_text(lexeme_feed.consume());
    case TokenType::PLUS:
    case TokenType::MINUS:
      // A sign written apart from its number; a small number may come as a
      // level-number token (BY -1).
      return consume_signed_numeric(lexeme_feed);
    case TokenType::IDENTIFIER: {
      // A phrase word here means the operand is missing: in FROM BY 1 the BY stays in the stream,
      // so the caller can still read its phrase.
      const std::string word = token_value_upper(token);
      if (word == "FROM" || word == "BY" || word == "UNTIL" || word == "AFTER" ||
          is_statement_boundary(token))
        return std::nullopt;
      std::string name = lexeme_feed.consume().value;
      return consume_optional_qualifiers(lexeme_feed, std::move(name));
    }
    default:
      // An old verb the program declares as a data name.
      if (!is_name_token(*token)) return std::nullopt;
      std::string name = lexeme_feed.consume().value;
      return consume_optional_qualifiers(lexeme_feed, std::move(name));
  }
}

std::optional<std::int64_t> parse_count_integer(std::string_view text) {
  return support::read_saturating_int(text);
}

bool starts_statement(const Token* token) {
  if (token == nullptr || is_literal_token(token)) return false;
  // Tested ahead of is_verb_token, so END-PERFORM answers false whatever that test says of its
  // kind.
  if (token->type == TokenType::END_PERFORM) return false;
  if (is_verb_token(*token)) return true;
  return token->type == TokenType::IDENTIFIER && !token->value.empty() &&
         STATEMENT_KEYWORDS.contains_upper_of(token->value);
}

bool record_sub_parse_error(const core::ITokenStream& lexeme_feed, ParseError& error,
                            const std::optional<korvane::SourceLocation>& fallback) {
  const ParseContext* context = get_parse_context(lexeme_feed);
  // An error raised again through nested handlers is reported once, but the fail-fast answer below
  // is still worked out each time.
  if (!error._already_recorded) {
    std::optional<korvane::SourceLocation> where = error.location;
    if (!where && error.line_number)
      where = korvane::SourceLocation(*error.line_number, error.column.value_or(0));
    report_parse_error(context, error.message(), where ? where : fallback);
    // Without a host the flag stays unset, so an outer handler that catches the error tries the
    // report again.
    if (context != nullptr && context->host != nullptr) error._already_recorded = true;
  }
  if (context == nullptr) return false;
  // A null host, or one that is not an IDivisionHost, casts to null and counts as not fail-fast.
  const auto* host = dynamic_cast<const core::IDivisionHost*>(context->host);
  return host != nullptr && host->error_recovery() == ErrorRecoveryMode::FAIL_FAST;
}

}  // namespace korvane::parsers::statements
