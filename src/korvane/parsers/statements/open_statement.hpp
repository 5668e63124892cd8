#pragma once

// Open statement parser implementing IStatementParser interface.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// Parser for OPEN statements:
//   OPEN INPUT|OUTPUT|I-O|EXTEND file-name...
//   OPEN I-O file-name WITH REPOSITION (VSAM)
class OpenStatementParser : public core::IStatementParser {
 public:
  ~OpenStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Parse an OPEN statement.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
