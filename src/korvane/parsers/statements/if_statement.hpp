#pragma once

// IF condition [THEN] statements [ELSE statements] [END-IF].

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

class IfStatementParser : public core::IStatementParser {
 public:
  ~IfStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
