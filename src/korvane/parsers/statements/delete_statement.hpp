#pragma once

// Delete statement parser implementing IStatementParser interface.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// Parser for DELETE statements:
//   DELETE file-name RECORD [INVALID KEY stmts] [NOT INVALID KEY stmts] [END-DELETE]
class DeleteStatementParser : public core::IStatementParser {
 public:
  ~DeleteStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Parse a DELETE statement.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
