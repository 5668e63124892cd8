/*
 * Builds the front end's exceptions and the text that error lists print. The base Error gets the
 * bare message, while the place is kept in separate fields and joined on only when text() is
 * called.
 */
#include "korvane/syntax/parse_errors.hpp"

namespace korvane {

ParseError::ParseError(const std::string& message, std::optional<int> line_number_,
                       std::optional<int> column_, std::optional<korvane::SourceLocation> location_)
    : Error(message),
      line_number(line_number_),
      column(column_),
      location(location_),
      message_(message) {
  // The location only fills gaps: an explicit line or column wins over it.
  if (location && !line_number) line_number = location->line;
  if (location && !column) column = location->column;
}
ParseError::~ParseError() = default;

std::string ParseError::text() const {
  std::string out = message_;
  // A column without a line is not printed.
  if (line_number) {
    out += " at line " + std::to_string(*line_number);
    if (column) out += ", column " + std::to_string(*column);
  }
  return out;
}

// Passes no location to the base, so that field stays empty even when a line is given.
TokenMismatch::TokenMismatch(const std::string& expected_, const std::string& actual_,
                             std::optional<int> line_number_, std::optional<int> column_)
    : ParseError("Expected '" + expected_ + "', got '" + actual_ + "'", line_number_, column_),
      expected(expected_),
      actual(actual_) {}
TokenMismatch::~TokenMismatch() = default;

// Carries no place, so text() gives just the message unless a line is set later.
UnexpectedEndOfInput::UnexpectedEndOfInput(const std::string& message) : ParseError(message) {}
UnexpectedEndOfInput::~UnexpectedEndOfInput() = default;

ValidationError::ValidationError(const std::string& message, std::string node_type_)
    : Error(message), node_type(std::move(node_type_)) {}
ValidationError::~ValidationError() = default;

}  // namespace korvane
