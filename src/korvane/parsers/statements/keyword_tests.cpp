/*
 * Upper-cases a token's text for keyword comparison, giving an empty string for null and literal
 * tokens.
 */
#include "korvane/parsers/statements/keyword_tests.hpp"

#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

std::string keyword_word(const Token* token) {
  if (token == nullptr || is_literal_token(token)) return {};
  return token_value_upper(token);
}

}  // namespace korvane::parsers::statements
