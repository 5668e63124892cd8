#pragma once

// Write statement parser implementing IStatementParser interface.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// Parser for WRITE statements:
//   WRITE record-name [FROM source] [BEFORE|AFTER [ADVANCING] n|item LINE[S]|PAGE|mnemonic]
//     [AT END-OF-PAGE stmts] [NOT AT END-OF-PAGE stmts] [INVALID KEY stmts]
//     [NOT INVALID KEY stmts] [END-WRITE]
class WriteStatementParser : public core::IStatementParser {
 public:
  ~WriteStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Parse a WRITE statement.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
