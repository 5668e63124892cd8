#pragma once

// The lexer's error record.

#include <string>

#include "korvane/syntax/parse_errors.hpp"
#include "korvane/syntax/source_location.hpp"

namespace korvane {

using korvane::SourceLocation;

// A lexical error: a ParseError carrying the location and the offending text.
class LexerError : public ParseError {
 public:
  LexerError(const std::string& message, SourceLocation location, std::string token_value = "");
  ~LexerError() override;

  SourceLocation location;
  std::string token_value;
};

}  // namespace korvane
