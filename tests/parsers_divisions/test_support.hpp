/*
 * Lets parser tests run against a host and statement parsers whose behaviour is fixed in advance.
 * The host keeps warnings and errors in the order they are reported, and its public fields choose
 * the recovery mode and whether warnings are accepted. The statement parsers follow a two-step
 * protocol: matches() only peeks at the cursor word, and parse() is called afterwards with the
 * cursor still on that word. One of them builds a node with operands, the other throws, so both
 * normal reading and error recovery can be driven.
 */
#pragma once

// A host that records what the PROCEDURE DIVISION parser reports, and small
// statement parsers that stand in for the real ones.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cobol_tokens.hpp"
#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"

namespace korvane::testing {

using korvane::NodePtr;

class RecordingHost : public korvane::core::IDivisionHost {
 public:
  // Can be emptied to act as a host that states no mode, which is a different case from either
  // named mode.
  std::optional<ErrorRecoveryMode> mode = ErrorRecoveryMode::COLLECT_ALL;
  // When false, add_warning stores nothing and answers false, which tells the caller that the
  // message still needs another outlet.
  bool keeps_warnings = true;
  std::shared_ptr<models::CobolProgram> program;
  std::vector<std::string> warnings;
  std::vector<ParseError> errors;

  std::optional<ErrorRecoveryMode> error_recovery() const override { return mode; }
  std::shared_ptr<models::CobolProgram> current_program() const override { return program; }
  // Copies line and column out of the location into the error; without a location all three stay
  // empty, so no false position 0 is reported.
  std::optional<ParseError> create_error(const std::string& message,
                                         const std::optional<SourceLocation>& location) override {
    return ParseError(message, location ? std::optional<int>(location->line) : std::nullopt,
                      location ? std::optional<int>(location->column) : std::nullopt, location);
  }
  void add_error(const ParseError& error) override { errors.push_back(error); }
  bool add_warning(const std::string& message) override {
    if (!keeps_warnings) return false;
    warnings.push_back(message);
    return true;
  }
};

class TestStatement : public models::statements::CobolStatement {
 public:
  TestStatement(std::string verb, std::optional<SourceLocation> location)
      : CobolStatement(std::move(verb), std::move(location)) {}
  std::string class_name() const override { return "TestStatement"; }
};

// Claims the statement when the cursor word is one of `verbs`; consumes the
// verb and its operands up to and including the period, or up to the next
// statement verb.
class WordStatementParser : public core::IStatementParser {
 public:
  explicit WordStatementParser(std::vector<std::string> verbs) : verbs_(std::move(verbs)) {}
  // Only the token is raised to upper case, so the verbs must be passed in upper case; "display"
  // in the list would not match anything.
  bool matches(core::ITokenStream& stream) const override {
    const Token* token = stream.peek(0);
    if (token == nullptr) return false;
    const std::string word = support::ascii_upper(token->value);
    for (const auto& verb : verbs_) {
      if (word == verb) return true;
    }
    return false;
  }
  // Takes the verb without checking it, so matches() must have succeeded first. For DISPLAY X Y
  // and a period, the node gets the operands X and Y and the period is consumed. The context
  // argument is ignored; the one recorded comes from the stream.
  NodePtr parse(core::ITokenStream& stream, core::ParseContext* = nullptr) const override {
    const Token& verb = stream.consume();
    auto node = std::make_shared<TestStatement>(support::ascii_upper(verb.value), verb.location);
    seen_contexts.push_back(stream.context());
    while (!stream.is_empty()) {
      const Token* token = stream.peek(0);
      if (token->value == ".") {
        stream.consume();
        break;
      }
      if (token->type == TokenType::EOF_) break;
      // Breaks before consuming, so the next verb is left for its own parser.
      if (token->type != TokenType::NEWLINE &&
          parsers::statements::STATEMENT_KEYWORDS.contains(support::ascii_upper(token->value)))
        break;
      const Token& operand = stream.consume();
      if (operand.type != TokenType::NEWLINE) node->add_operand(operand.value);
    }
    return node;
  }
  // Mutable because parse() is const but still has to record the context of each call.
  mutable std::vector<std::shared_ptr<core::ParseContext>> seen_contexts;

 private:
  std::vector<std::string> verbs_;
};

// Claims `verb` and fails: with a ParseError before consuming anything, or
// with another error after consuming the verb.
class FailingStatementParser : public core::IStatementParser {
 public:
  // The verb must be in upper case, as it is compared with the raised token text. The flag picks
  // the kind of failure.
  FailingStatementParser(std::string verb, bool parse_error)
      : verb_(std::move(verb)), parse_error_(parse_error) {}
  bool matches(core::ITokenStream& stream) const override {
    const Token* token = stream.peek(0);
    return token != nullptr && support::ascii_upper(token->value) == verb_;
  }
  NodePtr parse(core::ITokenStream& stream, core::ParseContext* = nullptr) const override {
    // Throws with the cursor still on the verb, while the other path leaves it one token further,
    // so recovery can be tested from both positions.
    if (parse_error_) throw ParseError(verb_ + " broken", stream.peek(0)->location.line);
    stream.consume();
    throw std::runtime_error("boom");
  }

 private:
  std::string verb_;
  bool parse_error_;
};

}  // namespace korvane::testing
