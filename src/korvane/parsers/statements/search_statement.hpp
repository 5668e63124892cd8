#pragma once

// SEARCH and SEARCH ALL: a table name, VARYING, AT END and WHEN phrases, and
// END-SEARCH or the sentence period.

#include <vector>

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

class StatementScope;

class SearchStatementParser : public core::IStatementParser {
 public:
  ~SearchStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;

  // The statements of one AT END or WHEN body. The word that ends the body
  // (WHEN, AT, END, END-SEARCH, a period, a terminator of an enclosing
  // statement) stays in the stream.
  static std::vector<core::NodePtr> _parse_nested_statements(StatementScope& scope);
};

}  // namespace korvane::parsers::statements
