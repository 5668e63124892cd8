/*
 * Wraps text in double quotes, doubling each quote inside: A"B becomes "A""B". An absent optional
 * is quoted just as empty text is.
 */
#include "korvane/_literals.hpp"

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

}  // namespace korvane
