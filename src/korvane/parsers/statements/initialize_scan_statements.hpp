#pragma once

// INITIALIZE targets [WITH FILLER] [REPLACING category [DATA] BY value ...]
// INSPECT item TALLYING ... | REPLACING ... | TALLYING ... REPLACING ... |
//   CONVERTING from TO to

#include <optional>
#include <string>
#include <utility>

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::models::statements {
class InitializeStatement;
class InspectStatement;
}  // namespace korvane::models::statements

namespace korvane::parsers::statements {

class StatementScope;

class InitializeStatementParser : public core::IStatementParser {
 public:
  ~InitializeStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;

 private:
  void _parse_replacing(StatementScope& scope, models::statements::InitializeStatement& stmt) const;
};

class InspectStatementParser : public core::IStatementParser {
 public:
  ~InspectStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  core::NodePtr parse(core::ITokenStream& lexeme_feed,
                      core::ParseContext* context = nullptr) const override;

 private:
  using Qualifiers = std::pair<std::optional<std::string>, std::optional<std::string>>;

  void _parse_tallying(StatementScope& scope, models::statements::InspectStatement& stmt) const;
  void _parse_replacing(StatementScope& scope, models::statements::InspectStatement& stmt) const;
  // The BEFORE and AFTER operands that close a phrase, each at most once.
  Qualifiers _parse_before_after(StatementScope& scope) const;
  void _parse_converting(StatementScope& scope, models::statements::InspectStatement& stmt) const;
};

}  // namespace korvane::parsers::statements
