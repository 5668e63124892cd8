#pragma once

// A host that records errors and warnings, and a stream over free-form
// source with that host's parse context attached.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/core/interfaces.hpp"
#include "korvane/core/lexeme_feed.hpp"
#include "korvane/parsers/divisions/base.hpp"
#include "parsers_divisions/cobol_tokens.hpp"

namespace korvane::testing {

class ShiftHost : public parsers::divisions::IDivisionHost {
 public:
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::optional<ErrorRecoveryMode> error_recovery() const override {
    return ErrorRecoveryMode::COLLECT_ALL;
  }
  std::optional<ParseError> create_error(const std::string& message,
                                         const std::optional<SourceLocation>& location) override {
    return ParseError(message, location ? std::optional<int>(location->line) : std::nullopt);
  }
  void add_error(const ParseError& error) override { errors.push_back(error.what()); }
  bool add_warning(const std::string& message) override {
    warnings.push_back(message);
    return true;
  }
};

struct ShiftStream {
  ShiftHost host;
  core::TokenStream stream;
  explicit ShiftStream(std::string_view source) : stream(cobol_stream(source)) {
    stream.set_context(std::make_shared<core::ParseContext>(&host));
  }
  // The value of the next significant token, "" at the end.
  std::string next_value() {
    while (const Token* token = stream.peek()) {
      if (token->type != TokenType::NEWLINE) return token->value;
      stream.consume();
    }
    return "";
  }
};

}  // namespace korvane::testing
