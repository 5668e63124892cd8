/*
 * Declares a parser used through the IStatementParser interface: matches() tests a token stream
 * for the statement, and parse() returns a node, with the context optional.
 */
#pragma once

// MOVE [CORRESPONDING | CORR] source TO target [, target] ...

#include <string>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

class MoveStatementParser : public core::IStatementParser {
 public:
  ~MoveStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
