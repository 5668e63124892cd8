/*
 * Reads an IF statement into an IfStatement. The condition is gathered token by token up to THEN,
 * a terminator or the first statement keyword, and is built into an expression. parse_branch then
 * fills the THEN list and, unless the statement has already ended, runs again for the ELSE list.
 * Both runs share one cursor with the parsers of nested statements, so what a nested statement
 * consumes decides where this IF ends.
 */
#include "korvane/parsers/statements/branch_verb.hpp"

#include <list>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/statements/_conditions.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_branch.hpp"

namespace korvane::parsers::statements {

using models::statements::CobolExpression;
using models::statements::IfStatement;

namespace {

void try_consume_period(core::ITokenStream& stream) {
  if (stream.is_empty()) return;
  const Token* token = stream.peek(0);
  if (token != nullptr && token->type == TokenType::PERIOD) stream.consume();
}

// For kElse and kStatementEnd the word or period that ended the branch is already consumed.
// kPhaseEnd leaves the cursor where reading stopped, which may be the end of the input.
enum class BranchEnd { kElse, kStatementEnd, kPhaseEnd };

// Reads one branch. A period, END-IF or a period consumed by a nested
// statement ends the whole IF; ELSE (THEN phase only) hands over to the ELSE
// phase; a token no parser claims ends the phase and stays at the cursor.
BranchEnd parse_branch(core::ITokenStream& lexeme_feed, IfStatement& stmt, bool then_phase) {
  while (!lexeme_feed.is_empty()) {
    skip_whitespace(lexeme_feed);
    if (lexeme_feed.is_empty()) break;
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    const std::string_view word = keyword_text(token);
    // In the ELSE phase a second ELSE is not taken here. If no nested parser claims it either, it
    // stays at the cursor, and an enclosing IF still in its THEN phase reads it as its own.
    if (then_phase && upper_is(word, "ELSE")) {
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      return BranchEnd::kElse;
    }
    if (upper_is(word, "END-IF")) {
      lexeme_feed.consume();
      // With END-IF followed by a period, the period goes too. An enclosing IF then finds it as
      // the previous token and ends as well, since a period closes all open levels.
      try_consume_period(lexeme_feed);
      return BranchEnd::kStatementEnd;
    }
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      return BranchEnd::kStatementEnd;
    }
    NodePtr nested = try_parse_nested_statement(lexeme_feed);
    if (!nested) break;
    if (then_phase)
      stmt.add_then_statement(std::move(nested));
    else
      stmt.add_else_statement(std::move(nested));
    // Nested parsers may consume the closing period themselves. In IF A = B OPEN INPUT F. MOVE C
    // TO D the OPEN takes it, and without this look back the MOVE would be added to the IF.
    const Token* previous = previous_meaningful_token(lexeme_feed);
    skip_whitespace(lexeme_feed);
    if (previous != nullptr && previous->type == TokenType::PERIOD) return BranchEnd::kStatementEnd;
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
  auto [stmt, verb] = create_statement<IfStatement>(lexeme_feed);
  const SourceLocation loc = token_location(verb);
  ParseContext* context = get_parse_context(lexeme_feed);
  skip_whitespace(lexeme_feed);

  // Views into the tokens; a literal without its source text gets its
  // quoted form a home here (list nodes never move).
  ConditionTexts condition_tokens;
  std::list<std::string> quoted;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || token->value.empty()) break;
    if (is_layout_token(token)) {
      lexeme_feed.consume();
      continue;
    }
    // Literals are operands: IF WS-TXN = 'ADD' keeps 'ADD' in the condition.
    const std::string_view word = keyword_text(token);
    // The keyword test lets THEN be left out: IF A = B MOVE C TO D ends the condition at MOVE,
    // which stays at the cursor for the branch.
    if (upper_is(word, "THEN") || upper_is(word, "ELSE") || upper_is(word, "END-IF") ||
        STATEMENT_KEYWORDS.contains_upper_of(word) || token->type == TokenType::PERIOD)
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
    lexeme_feed.consume();
  }
  if (!condition_tokens.empty()) {
    NodePtr condition = build_condition_expression_from_views(condition_tokens.view(), loc);
    // The cast gives null both for a missing node and for one of another type. Either way the
    // error is reported and the branches are still read, so a bad condition does not lose the
    // statements under it.
    auto expression = std::dynamic_pointer_cast<CobolExpression>(condition);
    if (expression)
      stmt->set_condition(std::move(expression));
    else
      report_parse_error(context, "IF statement: could not parse condition expression", loc);
  } else {
    report_parse_error(context, "IF statement requires a condition before the THEN branch", loc);
  }

  skip_whitespace(lexeme_feed);
  if (!lexeme_feed.is_empty() && upper_is(keyword_text(lexeme_feed.peek(0)), "THEN")) {
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
  }
  // After kStatementEnd the cursor is already past the IF, and a second run would pull the
  // following statements into the ELSE list.
  if (parse_branch(lexeme_feed, *stmt, /*then_phase=*/true) == BranchEnd::kStatementEnd)
    return stmt;
  parse_branch(lexeme_feed, *stmt, /*then_phase=*/false);
  return stmt;
}

}  // namespace korvane::parsers::statements
