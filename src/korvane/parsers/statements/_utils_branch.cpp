#include "korvane/parsers/statements/_utils_branch.hpp"

#include "korvane/parsers/statements/_utils.hpp"

namespace korvane::parsers::statements {

std::string keyword_word(const Token* token) {
  if (token == nullptr || is_literal_token(token)) return {};
  return token_value_upper(token);
}

const Token* previous_meaningful_token(const core::ITokenStream& lexeme_feed) {
  for (std::ptrdiff_t offset = -1;; --offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr) return nullptr;
    if (!is_layout_token(token)) return token;
  }
}

}  // namespace korvane::parsers::statements
