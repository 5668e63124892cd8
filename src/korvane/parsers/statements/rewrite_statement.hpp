#pragma once

// Rewrite statement parser implementing IStatementParser interface.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// Parser for REWRITE statements:
//   REWRITE record-name [FROM source]
//   REWRITE record-name [INVALID KEY stmts] [NOT INVALID KEY stmts] [END-REWRITE]
class RewriteStatementParser : public core::IStatementParser {
 public:
  ~RewriteStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Parse a REWRITE statement.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
