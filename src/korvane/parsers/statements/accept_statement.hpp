#pragma once

// Accept statement parser implementing IStatementParser interface.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// Parser for ACCEPT statements:
//   ACCEPT identifier [FROM source]
//   ACCEPT identifier FROM DATE/TIME/DAY/DAY-OF-WEEK
class AcceptStatementParser : public core::IStatementParser {
 public:
  ~AcceptStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  // Parse an ACCEPT statement.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
