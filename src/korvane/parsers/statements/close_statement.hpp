#pragma once

// Close statement parser implementing IStatementParser interface.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// Parser for CLOSE statements:
//   CLOSE file-name [REEL|UNIT|WITH NO REWIND|WITH LOCK]...
class CloseStatementParser : public core::IStatementParser {
 public:
  ~CloseStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Parse a CLOSE statement.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
