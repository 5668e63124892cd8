#pragma once

// ENTRY name [USING parameters]: an alternate entry point of the program.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::models::statements {
class EntryStatement;
}

namespace korvane::parsers::statements {

class StatementScope;

class EntryStatementParser : public core::IStatementParser {
 public:
  ~EntryStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Raises korvane::Error "ENTRY statement requires a name" when no name
  // follows the verb; the context argument is unused.
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;

  // The optional USING list after the name; the token that ends it stays.
  void _parse_using_clause(StatementScope& scope, models::statements::EntryStatement& stmt) const;
};

}  // namespace korvane::parsers::statements
