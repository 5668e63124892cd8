#pragma once

// Read statement parser implementing IStatementParser interface.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// Parser for READ statements:
//   READ file-name [NEXT|FIRST|LAST|PREVIOUS|CURRENT] [RECORD] [INTO identifier]
//     [KEY IS identifier] [WITH [NO] LOCK] [AT END stmts] [NOT AT END stmts]
//     [INVALID KEY stmts] [NOT INVALID KEY stmts] [END-READ]
class ReadStatementParser : public core::IStatementParser {
 public:
  ~ReadStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Parse a READ statement.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
