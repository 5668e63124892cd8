#include "korvane/parsers/statements/if_statement.hpp"

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/statements/conditions.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::CobolExpression;
using models::statements::IfStatement;

namespace {

enum class BranchEnd { kElse, kStatementEnd, kPhaseEnd };

// Reads one branch. A period, END-IF, a period consumed by a nested
// statement, a word with which a statement around the IF goes on or a
// paragraph header left by a missing period ends the whole IF; ELSE (THEN
// phase only) hands over to the ELSE phase; a verb no parser claims is
// skipped with a warning; any other token no parser claims ends the phase
// and stays at the cursor.
BranchEnd parse_branch(StatementScope& scope, IfStatement& stmt, bool then_phase) {
  if (then_phase)
    scope.continue_with({Continuation::kElse});
  else
    scope.continue_with({});
  while (scope.next() != nullptr) {
    if (then_phase && scope.take_word("ELSE")) return BranchEnd::kElse;
    if (scope.at_word("END-IF")) {
      // Only a period right after END-IF belongs to the IF.
      scope.feed().consume();
      consume_period(scope.feed());
      return BranchEnd::kStatementEnd;
    }
    if (scope.consume_period() || scope.at_paragraph_header()) return BranchEnd::kStatementEnd;
    // Without its END-IF the IF ends where a statement around it goes on.
    if (scope.at_enclosing_continuation()) return BranchEnd::kStatementEnd;
    NodePtr nested = scope.parse_nested();
    if (!nested) {
      // A verb without a parser (EXHIBIT) is skipped with a warning;
      // what follows it stays in the branch.
      if (skip_unclaimed_verb(scope, {"ELSE", "END-IF"}, "an IF branch")) continue;
      break;
    }
    if (then_phase)
      stmt.add_then_statement(std::move(nested));
    else
      stmt.add_else_statement(std::move(nested));
    if (scope.sentence_closed()) return BranchEnd::kStatementEnd;
  }
  return BranchEnd::kPhaseEnd;
}

}  // namespace

IfStatementParser::~IfStatementParser() = default;

bool IfStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::IF, "IF");
}

core::NodePtr IfStatementParser::parse(core::ITokenStream& lexeme_feed,
                                       core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<IfStatement>();
  const SourceLocation loc = scope.location();
  ParseContext* context = get_parse_context(lexeme_feed);

  // Views into the tokens; a literal without its source text gets its
  // quoted form a home here (list nodes never move).
  ConditionTexts condition_tokens;
  std::list<std::string> quoted;
  for (const Token* token = scope.next(); token != nullptr && !token->value.empty();
       token = scope.next()) {
    // Literals are operands: IF WS-TXN = 'ADD' keeps 'ADD' in the condition.
    const std::string_view word = keyword_text(token);
    if (token->type == TokenType::PERIOD || upper_is(word, "THEN") || upper_is(word, "ELSE") ||
        upper_is(word, "END-IF") || is_verb_word(*token) || scope.at_paragraph_header() ||
        scope.at_enclosing_continuation())
      break;
    if (token->type == TokenType::STRING_LITERAL) {
      if (token->raw_value) {
        condition_tokens.push_back(*token->raw_value);
      } else {
        quoted.push_back(condition_token_text(*token));
        condition_tokens.push_back(quoted.back());
      }
    } else {
      condition_tokens.push_back(token->value);
    }
    scope.take();
  }
  if (!condition_tokens.empty()) {
    NodePtr condition = build_condition_expression_from_views(
        condition_tokens.view(), loc,
        context != nullptr ? context->known_data_names.get() : nullptr);
    auto expression = std::dynamic_pointer_cast<CobolExpression>(condition);
    if (expression)
      stmt->set_condition(std::move(expression));
    else
      report_parse_error(context, "IF statement: could not parse condition expression", loc);
  } else {
    report_parse_error(context, "IF statement requires a condition before the THEN branch", loc);
  }

  scope.take_word("THEN");
  if (parse_branch(scope, *stmt, /*then_phase=*/true) == BranchEnd::kStatementEnd) return stmt;
  parse_branch(scope, *stmt, /*then_phase=*/false);
  return stmt;
}

}  // namespace korvane::parsers::statements
