#pragma once

// STOP RUN, STOP literal, with an optional RETURNING/GIVING value.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

class StopStatementParser : public core::IStatementParser {
 public:
  ~StopStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
