#pragma once

// SET targets TO value | TO TRUE | TO FALSE | TO ADDRESS [OF] item,
// SET ADDRESS OF item TO value, SET indexes UP|DOWN [BY] value.

#include <string>

#include "korvane/core/interfaces.hpp"

namespace korvane::parsers::statements {

class SetStatementParser : public core::IStatementParser {
 public:
  ~SetStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

// The text without one trailing period (a number that took the sentence's
// period: "1." is 1); "." itself stays.
std::string _strip_period(const std::string& value);

// One value operand's text; "" when none could be read.
std::string _consume_set_value(core::ITokenStream& lexeme_feed);

}  // namespace korvane::parsers::statements
