#pragma once

// Parser of the method call INVOKE.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// INVOKE object {identifier | literal} [USING [BY REFERENCE | CONTENT |
// VALUE] argument...] [RETURNING identifier] [END-INVOKE]. A missing object
// or method name is reported and the node returned as far as it got.
class InvokeStatementParser : public core::IStatementParser {
 public:
  ~InvokeStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
