#pragma once

// Writing a decoded string literal back as COBOL source, and finding where
// one ends in source text.

#include <optional>
#include <string>
#include <string_view>

#include "korvane/syntax/token.hpp"

namespace korvane {

// The content in double quotes, every double quote inside doubled; a null
// or empty content gives the empty literal "". Apply once, to a decoded value.
std::string quote_literal(std::string_view value);
std::string quote_literal(const std::optional<std::string>& value);
inline std::string quote_literal(const std::string& value) {
  return quote_literal(std::string_view(value));
}
inline std::string quote_literal(const TokenText& value) { return quote_literal(value.view()); }
inline std::string quote_literal(const char* value) {
  return quote_literal(value ? std::string_view(value) : std::string_view());
}

// The position just past the quoted literal that opens at `at` (its quote,
// ' or "); a doubled quote stays inside. The text's end when it never closes.
std::size_t quoted_literal_end(std::string_view text, std::size_t at);

}  // namespace korvane
