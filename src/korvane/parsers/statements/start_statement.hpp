#pragma once

// Start statement parser implementing IStatementParser interface.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// Parser for START statements:
//   START file-name [KEY [IS] [NOT] [relation] [key-name]]
//         [INVALID KEY stmts] [NOT INVALID KEY stmts] [END-START]
// The relation is written in words (GREATER THAN OR EQUAL TO, NOT LESS
// THAN, EQUAL TO, ...) or as a symbol (=, >, <, >=, <=).
class StartStatementParser : public core::IStatementParser {
 public:
  ~StartStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Parse a START statement.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
