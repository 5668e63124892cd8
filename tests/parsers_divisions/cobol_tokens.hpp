#pragma once

// Token streams for tests, made the way the front end makes them: free-form
// lexing with WHITESPACE and COMMENT tokens dropped, NEWLINE tokens kept.

#include <string_view>
#include <vector>

#include "korvane/core/token_stream.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::testing {

inline std::vector<Token> cobol_tokens(std::string_view source) {
  std::vector<Token> kept;
  for (Token& token :
       frontend::tokenize_cobol(source, "<test>", DialectType::IBM_FLAVOR, /*free_form=*/true)) {
    if (token.type == TokenType::WHITESPACE || token.type == TokenType::COMMENT) continue;
    kept.push_back(std::move(token));
  }
  return kept;
}

inline core::TokenStream cobol_stream(std::string_view source) {
  return core::TokenStream(cobol_tokens(source));
}

}  // namespace korvane::testing
