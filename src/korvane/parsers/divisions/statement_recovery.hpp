#pragma once

// Statement recovery in the PROCEDURE DIVISION: warnings for what no parser
// claims, error records for statements that fail, and the skip to the next
// statement boundary.

#include <exception>
#include <string_view>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::core {
class IDivisionHost;
}  // namespace korvane::core

namespace korvane::parsers::divisions {

// Words that close or continue a construct; a stray one draws no warning.
extern const statements::WordTable STRAY_MARKERS;
// Verbs no registered parser handles; they select the "Unsupported
// statement" wording.
extern const statements::WordTable UNSUPPORTED_VERBS;

// What the handler reads of the parser that owns it, each time it acts (so
// a host replaced on the parser is followed at once).
class IRecoveryOwner {
 public:
  virtual ~IRecoveryOwner();
  virtual core::IDivisionHost* recovery_host() const = 0;
  virtual const core::IStatementParserRegistry* recovery_registry() const = 0;
};

class StatementRecoveryHandler {
 public:
  // Layout kinds: consuming one keeps the skip's paragraph test in force.
  static constexpr TokenType FILLER_TOKEN_TYPES[] = {TokenType::WHITESPACE, TokenType::NEWLINE,
                                                     TokenType::COMMENT, TokenType::CONTINUATION};

  explicit StatementRecoveryHandler(const IRecoveryOwner* parser) : _parser(parser) {}

  // Warns through the host (or the log) about the statement or tokens at
  // `token`; silent for stray markers and empty words. Consumes nothing.
  void warn_unsupported_statement(const Token* token) const;

  // A ParseError "Unexpected error parsing statement: <text>" at the token.
  ParseError wrap_unexpected(const std::exception& exc, const Token* token) const;

  // Records the error with the host (unless already recorded); re-raises it
  // in fail-fast mode, else skips to the next statement boundary. When
  // `in_flight` holds the exception being handled (the same object as
  // `error`), fail-fast rethrows that object, keeping its dynamic type;
  // otherwise it throws a copy of `error`.
  void handle_statement_error(const ParseError& error, const Token* token,
                              core::ITokenStream& lexeme_feed,
                              std::exception_ptr in_flight = nullptr) const;

  // Moves the cursor to the next statement boundary: just past a period, at
  // a paragraph or section header met before any real token was consumed,
  // at a statement a registered parser claims, or at the end.
  void skip_to_next_statement(core::ITokenStream& lexeme_feed) const;

 private:
  const IRecoveryOwner* _parser;
};

}  // namespace korvane::parsers::divisions
