#include "korvane/parsers/statements/search_statement.hpp"

#include <memory>
#include <string>
#include <utility>

#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/statements/conditions.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::SearchStatement;

namespace {

bool is_search_period(const Token* token) {
  return token != nullptr && token->type == TokenType::PERIOD;
}

bool is_end_of_input(const Token* token) {
  return token == nullptr || token->type == TokenType::EOF_;
}

// Words that close or continue an enclosing statement (END-IF, ELSE, ...):
// the SEARCH ends before them and leaves them to their owner.
bool belongs_to_enclosing_statement(const std::string& word) {
  if (word == "END-SEARCH") return false;
  return word == "ELSE" || SCOPE_TERMINATORS.contains(word) ||
         CONTROL_FLOW_BOUNDARIES.contains(word);
}

// Takes the token next in the scope as an operand text unless it is a
// period or the end of input; a name keeps its OF/IN qualifiers (SEARCH
// T-ENTRY OF T-TABLE).
std::optional<std::string> take_search_operand(StatementScope& scope) {
  const Token* token = scope.next();
  if (is_end_of_input(token) || is_search_period(token)) return std::nullopt;
  const bool name = is_name_token(*token);
  std::string text = scope.take().value.str();
  if (name) text = consume_optional_qualifiers(scope.feed(), std::move(text));
  return text;
}

// The words of a WHEN condition up to the first phrase word, statement verb
// or period, joined by single blanks (>= and <= as written). String
// literals keep their quotes so that a value never reads as a data name.
std::string collect_condition_text(StatementScope& scope) {
  std::string text;
  for (const Token* token = scope.next(); !is_end_of_input(token) && !is_search_period(token);
       token = scope.next()) {
    const std::string word = keyword_word(token);
    if (word == "WHEN" || word == "END-SEARCH" || word == "AT" ||
        (!word.empty() && is_verb_word(*token)) || belongs_to_enclosing_statement(word)) {
      break;
    }
    append_condition_word(text, condition_token_text(scope.take()));
  }
  return text;
}

// A nested statement of the body took the sentence period: the sentence,
// and with it this SEARCH, has ended.
bool sentence_closed_by(const std::vector<core::NodePtr>& body, const StatementScope& scope) {
  return !body.empty() && scope.sentence_closed();
}

}  // namespace

SearchStatementParser::~SearchStatementParser() = default;

bool SearchStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::SEARCH, "SEARCH");
}

std::vector<core::NodePtr> SearchStatementParser::_parse_nested_statements(StatementScope& scope) {
  // END on its own opens the AT END phrase as AT END does.
  return collect_clause_stmts(scope, {"AT", "END", "END-SEARCH", "WHEN"});
}

core::NodePtr SearchStatementParser::parse(core::ITokenStream& lexeme_feed,
                                           core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = korvane::make_node<SearchStatement>(scope.location());

  bool search_all = false;
  if (keyword_word(scope.next()) == "ALL") {
    scope.take();
    stmt->set_metadata("is_search_all", true);
    search_all = true;
  }
  if (auto table = take_search_operand(scope)) stmt->set_table_name(*table);
  if (keyword_word(scope.next()) == "VARYING") {
    scope.take();
    if (auto variable = take_search_operand(scope)) stmt->set_varying_variable(*variable);
  }

  scope.continue_with({Continuation::kWhen});
  bool found_when = false;
  for (const Token* token = scope.next(); !is_end_of_input(token); token = scope.next()) {
    if (scope.consume_period() || scope.at_end_marker()) break;
    const std::string word = keyword_word(token);
    if (scope.consume_end("END-SEARCH")) {
      scope.consume_period();
      break;
    }
    if (word == "AT" || word == "END") {
      scope.take();
      if (word == "AT" && !scope.take_word("END")) continue;
      std::vector<core::NodePtr> body = _parse_nested_statements(scope);
      const bool closed = sentence_closed_by(body, scope);
      if (!body.empty()) stmt->set_at_end_clause(std::move(body));
      if (closed) break;
    } else if (word == "WHEN") {
      // SEARCH ALL has one WHEN phrase and no SEARCH a WHEN OTHER: such a
      // WHEN goes on the EVALUATE (or SEARCH) around this one, which the
      // missing END-SEARCH leaves open.
      if (((search_all && found_when) || keyword_word(scope.after_next()) == "OTHER") &&
          scope.at_enclosing_continuation())
        break;
      found_when = true;
      scope.take();
      std::string condition = collect_condition_text(scope);
      std::vector<core::NodePtr> body = _parse_nested_statements(scope);
      const bool closed = sentence_closed_by(body, scope);
      stmt->add_when_clause(condition, std::move(body));
      if (closed) break;
    } else if (belongs_to_enclosing_statement(word) || scope.at_enclosing_continuation()) {
      // Its own WHEN came first: a WHEN here is the SEARCH's, the words of
      // a statement around it end it (NOT AT END of a READ).
      break;
    } else if (is_name_token(*token) && scope.at_paragraph_header()) {
      // A missing period let the SEARCH run into the next paragraph.
      break;
    } else {
      // Words that fit no phrase (a qualifier after the table name, ...).
      scope.take();
    }
  }
  return stmt;
}

}  // namespace korvane::parsers::statements
