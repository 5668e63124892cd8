#include "korvane/parsers/statements/arithmetic_phrases.hpp"

#include "korvane/parsers/statements/io_phrases.hpp"

namespace korvane::parsers::statements {

namespace {

bool is_end(const Token* token) { return token == nullptr || token->type == TokenType::EOF_; }

// One operand: a signed number, a function reference, a data reference with
// its qualifiers and subscripts, or a literal. Layout before it is skipped.
std::optional<std::string> consume_operand_text(StatementScope& scope) {
  ITokenStream& stream = scope.feed();
  const Token* token = scope.next();
  if (is_end(token)) return std::nullopt;
  if (auto signed_number = consume_signed_numeric(stream)) return signed_number;
  if (auto call = consume_function_operand(stream)) return call;
  const bool name = is_name_token(*token);
  const bool usable = name || ARITHMETIC_OPERAND_TOKEN_TYPES.contains(token->type) ||
                      token->type == TokenType::STRING_LITERAL;
  if (!usable || token->value.empty()) return std::nullopt;
  std::string value = operand_token_text(*token);
  stream.consume();
  if (name) return consume_optional_qualifiers(stream, std::move(value));
  return value;
}

}  // namespace

constinit const TokenKindSet ARITHMETIC_OPERAND_TOKEN_TYPES = {
    TokenType::IDENTIFIER, TokenType::NUMERIC_LITERAL, TokenType::LEVEL_NUMBER,
    TokenType::FIGURATIVE_CONSTANT};

std::pair<std::vector<std::string>, std::optional<std::string>> parse_arithmetic_operands(
    StatementScope& scope, std::initializer_list<std::string_view> stop_words) {
  std::vector<std::string> operands;
  while (true) {
    const Token* token = scope.next();
    if (is_end(token)) return {std::move(operands), std::nullopt};
    const std::string word = token_value_upper(token);
    for (std::string_view stop : stop_words) {
      if (word == stop) return {std::move(operands), std::string(stop)};
    }
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    if (is_statement_boundary(token) || scope.at_end_marker())
      return {std::move(operands), std::nullopt};
    std::optional<std::string> operand = consume_operand_text(scope);
    if (!operand) return {std::move(operands), std::nullopt};
    operands.push_back(std::move(*operand));
  }
}

std::optional<std::string> consume_keyword_and_operand(StatementScope& scope,
                                                       std::string_view keyword) {
  const Token* token = scope.next();
  if (token == nullptr || token_value_upper(token) != keyword) return std::nullopt;
  scope.take();
  const Token* next = scope.next();
  if (is_end(next) || is_statement_boundary(next)) return std::nullopt;
  return consume_operand_text(scope);
}

namespace {

// [ON] SIZE ERROR at the cursor (NOT already consumed): consumes the phrase
// words and answers whether SIZE was there.
bool consume_size_error_words(StatementScope& scope) {
  if (token_value_upper(scope.next()) == "ON") {
    if (token_value_upper(scope.after_next()) != "SIZE") return false;
    scope.take();
  }
  if (token_value_upper(scope.next()) != "SIZE") return false;
  scope.take();
  if (token_value_upper(scope.next()) == "ERROR") scope.take();
  return true;
}

bool starts_not_size_error(const ITokenStream& stream) {
  auto [token, offset] = peek_past_noise(stream, 0);
  if (token_value_upper(token) != "NOT") return false;
  auto [next, next_offset] = peek_past_noise(stream, offset + 1);
  std::string word = token_value_upper(next);
  if (word == "ON") word = token_value_upper(peek_past_noise(stream, next_offset + 1).first);
  return word == "SIZE";
}

// The statements of one phrase, up to NOT SIZE ERROR, the terminator, a
// period, a word with which a statement around this one goes on or a token
// no parser claims (a verb without a parser is skipped, with a warning).
std::vector<NodePtr> parse_phrase_statements(StatementScope& scope, std::string_view terminator) {
  std::vector<NodePtr> statements;
  while (true) {
    const Token* token = scope.next();
    if (is_end(token) || token->type == TokenType::PERIOD) break;
    const std::string word = token_value_upper(token);
    if (word == terminator || starts_not_size_error(scope.feed())) break;
    if (SCOPE_TERMINATORS.contains(word) || CONTROL_FLOW_BOUNDARIES.contains(word)) break;
    if (scope.at_enclosing_continuation()) break;
    NodePtr statement = scope.parse_nested();
    if (!statement) {
      // A verb without a parser is skipped with a warning; the phrase goes
      // on after it.
      if (skip_unclaimed_verb(scope, {terminator, "NOT"}, "a SIZE ERROR phrase")) continue;
      break;
    }
    statements.push_back(std::move(statement));
    // The period a statement of the phrase took ends the sentence, and
    // with it the phrase: the next sentence is no part of it.
    if (scope.sentence_closed()) break;
  }
  return statements;
}

}  // namespace

void parse_size_error_clauses(StatementScope& scope, const SizeErrorSetter& on_size_error,
                              const SizeErrorSetter& not_on_size_error,
                              std::string_view terminator) {
  const std::string word = token_value_upper(scope.next());
  if (word == "ON" || word == "SIZE") {
    if (consume_size_error_words(scope)) {
      scope.continue_with({Continuation::kNotSizeError});
      on_size_error(parse_phrase_statements(scope, terminator));
    }
  }
  // A NOT SIZE ERROR after a nested statement belongs to the innermost
  // statement that can still take it, as the compiler reads it.
  if (starts_not_size_error(scope.feed())) {
    scope.take();  // NOT
    consume_size_error_words(scope);
    scope.continue_with({});
    not_on_size_error(parse_phrase_statements(scope, terminator));
  }
  if (token_value_upper(scope.next()) == terminator) scope.take();
}

}  // namespace korvane::parsers::statements
