#pragma once

// Hosts that record what statement parsers report, and a helper that parses
// the first statement of a snippet through a registry and tells where the
// cursor was left.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_interfaces.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"
#include "parsers_divisions/cobol_tokens.hpp"

namespace korvane::testing {

// Keeps every warning it is given.
class WarningHost : public core::IParseHost {
 public:
  std::vector<std::string> warnings;
  bool add_warning(const std::string& message) override {
    warnings.push_back(message);
    return true;
  }
};

// Keeps every error it is given, with line and column.
class ErrorHost : public core::IParseHost {
 public:
  std::vector<ParseError> errors;
  std::optional<ParseError> create_error(const std::string& message,
                                         const std::optional<SourceLocation>& location) override {
    return ParseError(message, location ? std::optional<int>(location->line) : std::nullopt,
                      location ? std::optional<int>(location->column) : std::nullopt, location);
  }
  void add_error(const ParseError& error) override { errors.push_back(error); }
};

// Records error messages, where each error was raised, and warnings (unless
// told to refuse them), under the recovery mode in `mode`.
class MessageHost : public korvane::core::IDivisionHost {
 public:
  std::optional<ErrorRecoveryMode> mode;
  std::vector<std::string> errors;
  std::vector<std::optional<SourceLocation>> error_locations;
  std::vector<std::string> warnings;
  bool keeps_warnings = true;
  std::optional<ErrorRecoveryMode> error_recovery() const override { return mode; }
  std::optional<ParseError> create_error(const std::string& message,
                                         const std::optional<SourceLocation>& location) override {
    error_locations.push_back(location);
    return ParseError(message, location ? std::optional<int>(location->line) : std::nullopt);
  }
  void add_error(const ParseError& error) override { errors.push_back(error.message()); }
  bool add_warning(const std::string& message) override {
    if (keeps_warnings) warnings.push_back(message);
    return keeps_warnings;
  }
};

struct ParsedStatement {
  korvane::NodePtr node;
  std::string next;  // value of the token left at the cursor, "<end>" when none
};

// Parses the first statement of free-form `source` with the parser that
// `registry` finds for it; "<unclaimed>" in `next` when none claims it.
inline ParsedStatement parse_first_statement(std::string_view source,
                                             const core::StatementParserRegistry& registry,
                                             core::IParseHost* host) {
  core::TokenStream stream = cobol_stream(source);
  stream.set_context(std::make_shared<core::ParseContext>(host, &registry));
  const core::IStatementParser* parser = registry.find_parser(stream);
  if (parser == nullptr) return {nullptr, "<unclaimed>"};
  ParsedStatement out{parser->parse(stream), "<end>"};
  while (const Token* token = stream.peek()) {
    if (token->type == TokenType::NEWLINE || token->type == TokenType::EOF_) {
      stream.consume();
      continue;
    }
    out.next = token->value;
    break;
  }
  return out;
}

// The value of the next token that is not a line end, or `at_end` when only
// the end is left.
inline std::string value_past_noise(const core::ITokenStream& stream, const char* at_end) {
  auto [token, offset] = parsers::statements::peek_past_noise(stream, 0);
  return token && token->type != TokenType::EOF_ ? token->value : at_end;
}

// The keys of a statement form from `first_key` on: what the statement adds
// after the base's keys.
inline Json own_fields(const Json& form, const std::string& first_key) {
  Json out = Json::object();
  bool past_base = false;
  for (auto it = form.begin(); it != form.end(); ++it) {
    if (it.key() == first_key) past_base = true;
    if (past_base) out[it.key()] = it.value();
  }
  return out;
}

// One-line JSON text, for comparing a form with an expected literal.
inline std::string line(const Json& value) { return support::dumps(value, -1); }

inline std::string joined(const std::vector<std::string>& items, const char* separator = "|") {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

}  // namespace korvane::testing
