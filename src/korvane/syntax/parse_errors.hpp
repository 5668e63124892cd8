#pragma once

// Parse errors and the parse-option enumerations shared by the whole front end.

#include <optional>
#include <string>

#include "korvane/support/error.hpp"
#include "korvane/syntax/source_location.hpp"

namespace korvane {

// A grammar or lexical problem at a place in the source. what() is the bare
// message; text() is the form printed in error lists.
class ParseError : public Error {
 public:
  explicit ParseError(const std::string& message, std::optional<int> line_number = std::nullopt,
                      std::optional<int> column = std::nullopt,
                      std::optional<korvane::SourceLocation> location = std::nullopt);
  ~ParseError() override;

  const std::string& message() const { return message_; }
  // "message at line L, column C" (the place only when known).
  std::string text() const;

  std::optional<int> line_number;
  std::optional<int> column;
  std::optional<korvane::SourceLocation> location;
  std::optional<std::string> code;
  // Set once a statement routine has handed this error to the host, so the
  // recovery does not record it twice.
  bool _already_recorded = false;

 private:
  std::string message_;
};

// The next token's text is not the one expected.
class TokenMismatch : public ParseError {
 public:
  TokenMismatch(const std::string& expected, const std::string& actual,
                std::optional<int> line_number = std::nullopt,
                std::optional<int> column = std::nullopt);
  ~TokenMismatch() override;
  std::string expected;
  std::string actual;
};

// The stream ran out where a token was required.
class UnexpectedEndOfInput : public ParseError {
 public:
  explicit UnexpectedEndOfInput(const std::string& message = "Unexpected end of input");
  ~UnexpectedEndOfInput() override;
};

// A node failed its class validator in the node factory.
class ValidationError : public Error {
 public:
  ValidationError(const std::string& message, std::string node_type);
  ~ValidationError() override;
  std::string node_type;
};

enum class DialectType { IBM_FLAVOR };
enum class ErrorRecoveryMode { FAIL_FAST, COLLECT_ALL };

}  // namespace korvane
