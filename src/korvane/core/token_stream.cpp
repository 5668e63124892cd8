#include "korvane/core/token_stream.hpp"

#include "korvane/support/text.hpp"

namespace korvane::core {

namespace {

// Python's a.upper() == b.upper(); the ASCII path allocates nothing.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (support::is_ascii(a) && support::is_ascii(b)) return support::iequals_ascii(a, b);
  return support::upper(a) == support::upper(b);
}

}  // namespace

TokenStream::TokenStream(std::vector<Token> tokens, int lookahead)
    : TokenStream(std::make_shared<const std::vector<Token>>(std::move(tokens)), lookahead) {}

TokenStream::TokenStream(std::shared_ptr<const std::vector<Token>> tokens, int lookahead)
    : _tokens(tokens ? std::move(tokens) : std::make_shared<const std::vector<Token>>()),
      _len(_tokens->size()),
      _lookahead_size(lookahead) {}

TokenStream::~TokenStream() = default;

const Token& TokenStream::expect(std::string_view value) {
  const Token* token = peek(0);
  if (token == nullptr) throw UnexpectedEndOfInput("Expected '" + std::string(value) + "'");
  if (!same_ignoring_case(token->value, value)) {
    throw TokenMismatch(std::string(value), token->value);
  }
  return consume();
}

bool TokenStream::match(std::initializer_list<TokenType> types) const {
  const Token* token = peek(0);
  if (token == nullptr) return false;
  for (TokenType type : types) {
    if (token->type == type) return true;
  }
  return false;
}

void TokenStream::skip_whitespace_and_comments() { skip_layout(); }

}  // namespace korvane::core
