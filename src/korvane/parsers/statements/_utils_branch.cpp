/*
 * Gives a token's upper-case word, or an empty string for null and literals, so quoted text cannot
 * pass for a keyword.
 */
#include "korvane/parsers/statements/_utils_branch.hpp"

#include "korvane/parsers/statements/_utils.hpp"

namespace korvane::parsers::statements {

std::string keyword_word(const Token* token) {
  if (token == nullptr || is_literal_token(token)) return {};
  return token_value_upper(token);
}

}  // namespace korvane::parsers::statements
