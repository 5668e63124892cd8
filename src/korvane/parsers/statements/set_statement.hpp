#pragma once

// SET targets TO value | TO TRUE | TO FALSE | TO ADDRESS [OF] item,
// SET ADDRESS OF item TO value, SET indexes UP|DOWN [BY] value.

#include <string>

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

class SetStatementParser : public core::IStatementParser {
 public:
  ~SetStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
