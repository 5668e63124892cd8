#pragma once

// XML GENERATE, XML PARSE, JSON GENERATE and JSON PARSE, parsed into one
// XmlJsonStatement: verb, action, primary operand, the GENERATE source, the
// other phrase words as one text, the XML PARSE processing procedure, and
// the exception handlers as nested statements.

#include <array>
#include <string_view>

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

class XmlJsonStatementParser : public core::IStatementParser {
 public:
  static constexpr std::array<std::string_view, 2> VERBS = {"XML", "JSON"};
  static constexpr std::array<std::string_view, 2> ACTIONS = {"GENERATE", "PARSE"};

  ~XmlJsonStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
