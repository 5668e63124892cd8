/*
 * Writes literals with inner quotes doubled, and finds a literal's end by stepping over such
 * pairs.
 */
#include "korvane/syntax/literals.hpp"

namespace korvane {

std::string quote_literal(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  for (char c : value) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

std::string quote_literal(const std::optional<std::string>& value) {
  return quote_literal(value ? std::string_view(*value) : std::string_view());
}

// `at` must be a valid index. For "A""B" X from 0, the pair at 2 and 3 is skipped, and the quote
// at 5 gives 6.
std::size_t quoted_literal_end(std::string_view text, std::size_t at) {
  const char quote = text[at];
  std::size_t i = at + 1;
  while (i < text.size()) {
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return text.size();
}

}  // namespace korvane
