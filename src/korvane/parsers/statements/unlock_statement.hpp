#pragma once

// Unlock statement parser implementing IStatementParser interface.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// Parser for UNLOCK statements:
//   UNLOCK file-name [RECORD | RECORDS]
class UnlockStatementParser : public core::IStatementParser {
 public:
  ~UnlockStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Parse an UNLOCK statement.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
