#pragma once

// A host that records errors and warnings, a stream over free-form source
// with that host's parse context attached, and one that also carries a
// registry of statement parsers for nested bodies.

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_interfaces.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "parsers_divisions/cobol_tokens.hpp"

namespace korvane::testing {

class ShiftHost : public korvane::core::IDivisionHost {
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

// A stream whose nested statement bodies are parsed by `parsers`, registered
// in the order given.
struct RegisteredStream : ShiftStream {
  core::StatementParserRegistry registry;
  RegisteredStream(std::string_view source,
                   std::initializer_list<std::shared_ptr<const core::IStatementParser>> parsers)
      : ShiftStream(source) {
    for (const auto& parser : parsers) registry.register_parser(parser);
    stream.set_context(std::make_shared<core::ParseContext>(&host, &registry));
  }
  // Parses the statement at the cursor with `parser`, which must claim it
  // and build a `Node`.
  template <class Node>
  std::shared_ptr<Node> parse(const core::IStatementParser& parser) {
    EXPECT_TRUE(parser.matches(stream));
    auto node = std::dynamic_pointer_cast<Node>(parser.parse(stream));
    EXPECT_NE(node, nullptr);
    return node;
  }
};

// The first item of each DISPLAY in a clause; "?" for any other statement.
inline std::vector<std::string> display_texts(const models::statements::ClauseField& clause) {
  std::vector<std::string> out;
  if (!clause) return out;
  for (const auto& node : *clause) {
    auto* display = dynamic_cast<models::statements::DisplayStatement*>(node.get());
    out.push_back(display && !display->display_items.empty() ? display->display_items[0] : "?");
  }
  return out;
}

}  // namespace korvane::testing
