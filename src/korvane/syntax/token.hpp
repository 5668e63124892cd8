#pragma once

// One token: its kind, its text and where it stands.

#include <cstddef>
#include <optional>
#include <string>

#include "korvane/support/optional_text.hpp"
#include "korvane/syntax/source_location.hpp"
#include "korvane/syntax/token_kind.hpp"

namespace korvane {

using korvane::SourceLocation;
using support::OptionalText;

// One token. Equality compares all four fields. The value owns its text:
// library callers keep tokens long after the source text is gone, and most
// values fit the string's inline buffer, so they cost no allocation.
struct Token {
  TokenType type;
  std::string value;
  SourceLocation location;
  OptionalText raw_value;

  // Most tokens carry no raw text: this form builds none and takes no
  // optional to throw away.
  Token(TokenType type_, std::string value_, SourceLocation location_)
      : type(type_), value(std::move(value_)), location(location_) {}
  // The value copied straight from the source text: the lexer's form, which
  // builds the string once instead of building and then moving it.
  Token(TokenType type_, const char* value_data, std::size_t value_size, SourceLocation location_)
      : type(type_), value(value_data, value_size), location(location_) {}
  Token(TokenType type_, std::string value_, SourceLocation location_,
        std::optional<std::string> raw_value_)
      : type(type_),
        value(std::move(value_)),
        location(location_),
        raw_value(std::move(raw_value_)) {}

  bool operator==(const Token& other) const = default;

  // IDENTIFIER(WS-A)
  std::string short_str() const;
  // Token(IDENTIFIER, 'WS-A', Line 3, Column 8 (length 4))
  std::string long_str() const;
};
// A megabyte of COBOL makes some sixty thousand tokens: keep them at a
// cache line each.
static_assert(sizeof(Token) <= 64);

// The word that closes an EXEC block. A literal that spells it ('END-EXEC'
// in an SQL WHERE clause) is text of the block, not its end.
inline bool is_end_exec(const Token& t) {
  if (t.type == TokenType::END_EXEC) return true;
  if (t.type == TokenType::STRING_LITERAL || t.value.size() != 8) return false;
  for (std::size_t i = 0; i < 8; ++i) {
    char c = t.value[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != "END-EXEC"[i]) return false;
  }
  return true;
}

}  // namespace korvane
