#pragma once

// GO [TO] p, and GO [TO] p1 ... pn DEPENDING ON v.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

class GoStatementParser : public core::IStatementParser {
 public:
  ~GoStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
