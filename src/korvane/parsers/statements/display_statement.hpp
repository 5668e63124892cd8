#pragma once

// DISPLAY statement parser.

#include <string>
#include <string_view>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/statements/display_node.hpp"

namespace korvane::parsers::statements {

class StatementScope;

// DISPLAY item... [UPON device] [AT position] [WITH NO ADVANCING] [END-DISPLAY]
// The phrases may stand anywhere among the items and repeat.
class DisplayStatementParser : public core::IStatementParser {
 public:
  ~DisplayStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;

  // AT n (last two digits the column) or AT LINE n COLUMN m.
  static void _parse_at_clause(StatementScope& scope, models::statements::DisplayStatement& stmt);
  // The parenthesised group after an item, with its parentheses; "" when
  // none follows. An unclosed group ends at the sentence's period or the next
  // statement, with a warning.
  static std::string _consume_subscript(core::ITokenStream& lexeme_feed);
  // An identifier token spelled `keyword` in any case.
  static bool _is_keyword(const Token* token, std::string_view keyword);
};

}  // namespace korvane::parsers::statements
