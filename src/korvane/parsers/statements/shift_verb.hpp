#pragma once

// MOVE [CORRESPONDING | CORR] source TO target [, target] ...

#include <string>
#include <vector>

#include "korvane/core/interfaces.hpp"

namespace korvane::parsers::statements {

class MoveStatementParser : public core::IStatementParser {
 public:
  ~MoveStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

// Joins the token texts of a sending operand: one blank between words, none
// inside parentheses, before ")" or ",", around ":" or after a leading sign.
std::string _join_source_parts(const std::vector<std::string>& parts);

}  // namespace korvane::parsers::statements
