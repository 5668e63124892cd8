#pragma once

// The token kinds: values, names and the classes the parsers test for.

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvane {

namespace token_kind_detail {
// Each kind's 0-based position in token_kinds.def.
enum class Position {
#define KORVANE_TOKEN_KIND(ID) ID,
#include "korvane/syntax/token_kinds.def"
  COUNT_
};
}  // namespace token_kind_detail

// The token kinds, valued 1..243 in the order token_kinds.def lists them.
enum class TokenType : std::uint8_t {
#define KORVANE_TOKEN_KIND(ID) ID = static_cast<int>(token_kind_detail::Position::ID) + 1,
#include "korvane/syntax/token_kinds.def"
};

inline constexpr int TOKEN_TYPE_COUNT = static_cast<int>(token_kind_detail::Position::COUNT_);
static_assert(TOKEN_TYPE_COUNT == 243);

// The kind's name ("IDENTIFIER", "EOF", ...).
std::string_view token_type_name(TokenType type);
// The kind for a name, or nullopt.
std::optional<TokenType> token_type_from_name(std::string_view name);
// The kind with integer value 1..243, or nullopt.
std::optional<TokenType> token_type_from_value(int value);
inline constexpr int token_type_value(TokenType t) { return static_cast<int>(t); }

// The four division header kinds (IDENTIFICATION_DIVISION ...
// PROCEDURE_DIVISION).
inline constexpr bool is_division_header(TokenType t) {
  return t == TokenType::IDENTIFICATION_DIVISION || t == TokenType::ENVIRONMENT_DIVISION ||
         t == TokenType::DATA_DIVISION || t == TokenType::PROCEDURE_DIVISION;
}

// Layout kinds: line ends, blanks, comments and continuation marks. The
// parsers step over them between words.
inline constexpr bool is_layout(TokenType t) {
  return t == TokenType::NEWLINE || t == TokenType::WHITESPACE || t == TokenType::COMMENT ||
         t == TokenType::CONTINUATION;
}

// The listing directives EJECT, SKIP1, SKIP2 and SKIP3: they lay out the
// compiler's listing and mean nothing to the program.
inline constexpr bool is_listing_directive(TokenType t) {
  return t == TokenType::EJECT || t == TokenType::SKIP1 || t == TokenType::SKIP2 ||
         t == TokenType::SKIP3;
}

}  // namespace korvane
