#pragma once

// STRING items DELIMITED BY d ... INTO target [WITH POINTER p]
//   [ON OVERFLOW ...] [NOT ON OVERFLOW ...] [END-STRING]
// UNSTRING source DELIMITED BY [ALL] d [OR ...] INTO target
//   [DELIMITER IN d] [COUNT IN c] ... [WITH POINTER p] [TALLYING IN t]
//   [ON OVERFLOW ...] [NOT ON OVERFLOW ...] [END-UNSTRING]

#include <optional>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::models::statements {
class UnstringStatement;
}  // namespace korvane::models::statements

namespace korvane::parsers::statements {

class StatementScope;

class StringStatementParser : public core::IStatementParser {
 public:
  ~StringStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;
};

class UnstringStatementParser : public core::IStatementParser {
 public:
  ~UnstringStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;

  // The receiving items after INTO, each handed over with the DELIMITER IN
  // and COUNT IN items written after it.
  static void _parse_into_targets(StatementScope& scope,
                                  models::statements::UnstringStatement& stmt,
                                  std::optional<int> reference_column = std::nullopt);
};

}  // namespace korvane::parsers::statements
