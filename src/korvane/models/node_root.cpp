/*
 * Formats a source position as text, adding the length only when one is set.
 */
#include "korvane/models/node_root.hpp"

namespace korvane::models {

std::string SourceLocation::str() const {
  std::string out = "Line " + std::to_string(line) + ", Column " + std::to_string(column);
  if (length) out += " (length " + std::to_string(*length) + ")";
  return out;
}

}  // namespace korvane::models
