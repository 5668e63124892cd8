#pragma once

// ALLOCATE and FREE: obtaining and releasing dynamic storage.
//
// Neither verb is reserved by the lexer, so both arrive as identifiers and
// are claimed by their text where a statement begins.

#include <string_view>

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

class AllocateStatementParser : public core::IStatementParser {
 public:
  ~AllocateStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

class FreeStatementParser : public core::IStatementParser {
 public:
  ~FreeStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
