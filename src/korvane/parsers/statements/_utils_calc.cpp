#include "korvane/parsers/statements/_utils_calc.hpp"

namespace korvane::parsers::statements {

namespace {

bool is_end(const Token* token) { return token == nullptr || token->type == TokenType::EOF_; }

// One operand: a signed number, a function reference, a data reference with
// its qualifiers and subscripts, or a literal. Layout before it is skipped.
std::optional<std::string> consume_operand_text(ITokenStream& stream) {
  _skip_newlines(stream);
  const Token* token = stream.peek();
  if (is_end(token)) return std::nullopt;
  if (auto signed_number = consume_signed_numeric(stream)) return signed_number;
  if (auto call = consume_function_operand(stream)) return call;
  const bool usable = ARITHMETIC_OPERAND_TOKEN_TYPES.contains(token->type) ||
                      token->type == TokenType::STRING_LITERAL;
  if (!usable || token->value.empty()) return std::nullopt;
  std::string value = operand_token_text(*token);
  const TokenType kind = token->type;
  stream.consume();
  if (kind == TokenType::IDENTIFIER) return consume_optional_qualifiers(stream, std::move(value));
  return value;
}

// The first non-layout token at the cursor, or null.
const Token* peek_meaningful(const ITokenStream& stream, std::ptrdiff_t* offset = nullptr) {
  auto [token, at] = peek_past_noise(stream, 0);
  if (offset) *offset = at;
  return token;
}

}  // namespace

constinit const TokenKindSet ARITHMETIC_OPERAND_TOKEN_TYPES = {
    TokenType::IDENTIFIER, TokenType::NUMERIC_LITERAL, TokenType::LEVEL_NUMBER,
    TokenType::FIGURATIVE_CONSTANT};

void _skip_newlines(ITokenStream& stream) { skip_whitespace(stream); }

std::optional<std::string> consume_signed_numeric(ITokenStream& stream) {
  const Token* sign = stream.peek();
  if (sign == nullptr || (sign->type != TokenType::PLUS && sign->type != TokenType::MINUS)) {
    return std::nullopt;
  }
  const Token* number = stream.peek(1);
  if (number == nullptr ||
      (number->type != TokenType::NUMERIC_LITERAL && number->type != TokenType::LEVEL_NUMBER) ||
      number->value.empty()) {
    return std::nullopt;
  }
  std::string text = sign->value + number->value;
  stream.consume();
  stream.consume();
  return text;
}

std::pair<std::vector<std::string>, std::optional<std::string>> parse_arithmetic_operands(
    ITokenStream& stream, std::initializer_list<std::string_view> stop_words) {
  std::vector<std::string> operands;
  while (true) {
    _skip_newlines(stream);
    const Token* token = stream.peek();
    if (is_end(token)) return {std::move(operands), std::nullopt};
    const std::string word = token_value_upper(token);
    for (std::string_view stop : stop_words) {
      if (word == stop) return {std::move(operands), std::string(stop)};
    }
    if (token->type == TokenType::COMMA) {
      stream.consume();
      continue;
    }
    if (is_statement_boundary(token)) return {std::move(operands), std::nullopt};
    std::optional<std::string> operand = consume_operand_text(stream);
    if (!operand) return {std::move(operands), std::nullopt};
    operands.push_back(std::move(*operand));
  }
}

std::optional<std::string> consume_keyword_and_operand(ITokenStream& stream,
                                                       std::string_view keyword) {
  const Token* token = peek_meaningful(stream);
  if (token == nullptr || token_value_upper(token) != keyword) return std::nullopt;
  _skip_newlines(stream);
  stream.consume();
  _skip_newlines(stream);
  const Token* next = stream.peek();
  if (is_end(next) || is_statement_boundary(next)) return std::nullopt;
  return consume_operand_text(stream);
}

namespace {

// [ON] SIZE ERROR at the cursor (NOT already consumed): consumes the phrase
// words and answers whether SIZE was there.
bool consume_size_error_words(ITokenStream& stream) {
  _skip_newlines(stream);
  if (peek_value_upper(stream) == "ON") {
    const Token* next = peek_past_noise(stream, 1).first;
    if (token_value_upper(next) != "SIZE") return false;
    stream.consume();
    _skip_newlines(stream);
  }
  if (peek_value_upper(stream) != "SIZE") return false;
  stream.consume();
  _skip_newlines(stream);
  if (peek_value_upper(stream) == "ERROR") stream.consume();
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

// How many size-error phrases are being read (one parse at a time per
// process, so a plain counter suffices). A statement inside a phrase is
// imperative: a NOT SIZE ERROR after it belongs to the enclosing statement.
int& phrase_depth() {
  static int depth = 0;
  return depth;
}

struct PhraseGuard {
  PhraseGuard() { ++phrase_depth(); }
  ~PhraseGuard() { --phrase_depth(); }
  PhraseGuard(const PhraseGuard&) = delete;
  PhraseGuard& operator=(const PhraseGuard&) = delete;
};

// The statements of one phrase, up to NOT SIZE ERROR, the terminator, a
// period or a token no parser claims.
std::vector<NodePtr> parse_phrase_statements(ITokenStream& stream, std::string_view terminator) {
  PhraseGuard guard;
  std::vector<NodePtr> statements;
  while (true) {
    _skip_newlines(stream);
    const Token* token = stream.peek();
    if (is_end(token) || token->type == TokenType::PERIOD) break;
    const std::string word = token_value_upper(token);
    if (word == terminator || starts_not_size_error(stream)) break;
    if (SCOPE_TERMINATORS.contains(word) || CONTROL_FLOW_BOUNDARIES.contains(word)) break;
    NodePtr statement = try_parse_nested_statement(stream);
    if (!statement) break;
    statements.push_back(std::move(statement));
    // The period a statement of the phrase took ends the sentence, and
    // with it the phrase: the next sentence is no part of it.
    if (sentence_closed(stream)) break;
  }
  return statements;
}

}  // namespace

void parse_size_error_clauses(ITokenStream& stream, const SizeErrorSetter& on_size_error,
                              const SizeErrorSetter& not_on_size_error,
                              std::string_view terminator) {
  auto [first, offset] = peek_past_noise(stream, 0);
  const std::string word = token_value_upper(first);
  if (word == "ON" || word == "SIZE") {
    if (consume_size_error_words(stream)) {
      on_size_error(parse_phrase_statements(stream, terminator));
    }
  }
  if (phrase_depth() == 0 && starts_not_size_error(stream)) {
    _skip_newlines(stream);
    stream.consume();  // NOT
    consume_size_error_words(stream);
    not_on_size_error(parse_phrase_statements(stream, terminator));
  }
  const Token* end = peek_past_noise(stream, 0).first;
  if (end != nullptr && token_value_upper(end) == terminator) {
    _skip_newlines(stream);
    stream.consume();
  }
}

}  // namespace korvane::parsers::statements
