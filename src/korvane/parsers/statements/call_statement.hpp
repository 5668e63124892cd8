#pragma once

// CALL program [USING ...] [RETURNING x] [GIVING x] [ON EXCEPTION ...]
// [NOT ON EXCEPTION ...] [ON OVERFLOW ...] [END-CALL].

#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"

namespace korvane::models::statements {
class CallStatement;
}

namespace korvane::parsers::statements {

class StatementScope;

class StatementScope;

// Parser for CALL statements using IStatementParser interface.
class CallStatementParser : public core::IStatementParser {
 public:
  ~CallStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // The parse context always comes from the stream; `context` is unused.
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;

  // One handler body, cursor just after its opening words; ends before a
  // word of `stop_at` and wherever a phrase body ends.
  std::vector<core::NodePtr> _parse_nested_stmts(StatementScope& scope, StopWords stop_at) const;
  // Warns once about the unclaimed verb `token` at the cursor and drops its
  // tokens up to the next statement boundary.
  void _warn_and_skip_handler_statement(core::ITokenStream& lexeme_feed, const Token* token,
                                        StopWords stop_at) const;
  // The parameter list after one USING word; the token that ends it stays.
  void _parse_using_clause(StatementScope& scope, models::statements::CallStatement& stmt) const;
};

}  // namespace korvane::parsers::statements
