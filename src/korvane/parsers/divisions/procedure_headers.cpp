#include "korvane/parsers/divisions/procedure_headers.hpp"

#include <string>

#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::divisions {

namespace {

// Only kinds are compared here; the three layout kinds the scans know.
bool is_newline_or_space(TokenType type) {
  return type == TokenType::NEWLINE || type == TokenType::WHITESPACE;
}

bool is_section_word(const Token& token) {
  return !token.value.empty() && support::iequals_ascii(token.value, "SECTION");
}

// The token after a procedure name decides: a period or SECTION.
bool closes_header(const Token& token) { return token.value == "." || is_section_word(token); }

constexpr std::ptrdiff_t kScanLimit = 10;

// An identifier that is no statement verb, or an all-digit numeric or
// level-number token.
bool _is_procedure_name_token(const Token* token) {
  return statements::is_procedure_name_token(token);
}

}  // namespace

bool is_statement_keyword(std::string_view word) {
  return statements::STATEMENT_KEYWORDS.contains(statements::UpperWord(word));
}

bool is_section_marker(const core::ITokenStream& lexeme_feed) {
  if (lexeme_feed.is_empty() || lexeme_feed.peek(0) == nullptr) return false;
  for (std::ptrdiff_t offset = 1; offset <= 2; ++offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token != nullptr && is_section_word(*token)) return true;
  }
  return false;
}

bool is_paragraph_or_section_start(const core::ITokenStream& lexeme_feed) {
  if (lexeme_feed.is_empty()) return false;
  const Token* cursor = lexeme_feed.peek(0);
  if (cursor == nullptr) return false;

  if (cursor->value == ".") {
    // The name: the first token past layout (comments included).
    std::ptrdiff_t offset = 1;
    const Token* name = nullptr;
    for (; offset < kScanLimit; ++offset) {
      const Token* token = lexeme_feed.peek(offset);
      if (token == nullptr) return false;
      if (is_newline_or_space(token->type) || token->type == TokenType::COMMENT) continue;
      name = token;
      break;
    }
    if (name == nullptr || !_is_procedure_name_token(name)) return false;
    // What follows the name: past line ends and blanks, not comments.
    for (++offset; offset < kScanLimit; ++offset) {
      const Token* token = lexeme_feed.peek(offset);
      if (token == nullptr) return true;
      if (is_newline_or_space(token->type)) continue;
      return closes_header(*token);
    }
    return false;
  }

  if (!_is_procedure_name_token(cursor)) return false;
  // The closing period may stand on the next line ("2000-SEND-MAP" then ".").
  for (std::ptrdiff_t offset = 1; offset < kScanLimit; ++offset) {
    const Token* next = lexeme_feed.peek(offset);
    if (next == nullptr) return false;
    if (is_newline_or_space(next->type)) continue;
    return closes_header(*next);
  }
  return false;
}

}  // namespace korvane::parsers::divisions
