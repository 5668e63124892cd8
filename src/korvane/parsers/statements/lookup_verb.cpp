#include "korvane/parsers/statements/lookup_verb.hpp"

#include <memory>
#include <string>
#include <utility>

#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/statements/_conditions.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_branch.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/parsers/statements/_utils_scope.hpp"

namespace korvane::parsers::statements {

using models::statements::SearchStatement;

namespace {

bool is_period(const Token* token) { return token != nullptr && token->type == TokenType::PERIOD; }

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

// Takes the token at the cursor as an operand text unless it is a period or
// the end of input.
std::optional<std::string> take_operand(core::ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (is_end_of_input(token) || is_period(token)) return std::nullopt;
  std::string text = token->value;
  lexeme_feed.consume();
  return text;
}

// The words of a WHEN condition up to the first phrase word, statement verb
// or period, joined by single blanks. String literals keep their quotes so
// that a value never reads as a data name.
std::string collect_condition_text(core::ITokenStream& lexeme_feed) {
  std::string text;
  bool first = true;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (is_end_of_input(token) || is_period(token)) break;
    const std::string word = keyword_word(token);
    if (word == "WHEN" || word == "END-SEARCH" || word == "AT" ||
        STATEMENT_KEYWORDS.contains(word) || belongs_to_enclosing_statement(word)) {
      break;
    }
    if (!first) text += ' ';
    text += condition_token_text(*token);
    first = false;
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
  }
  return text;
}

// A nested statement of the body took the sentence period: the sentence,
// and with it this SEARCH, has ended.
bool sentence_closed_by(const std::vector<core::NodePtr>& body,
                        const core::ITokenStream& lexeme_feed) {
  return !body.empty() && sentence_closed(lexeme_feed);
}

}  // namespace

SearchStatementParser::~SearchStatementParser() = default;

bool SearchStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::SEARCH, "SEARCH");
}

std::vector<core::NodePtr> SearchStatementParser::_parse_nested_statements(
    core::ITokenStream& lexeme_feed) {
  // END on its own opens the AT END phrase as AT END does.
  return collect_clause_stmts(lexeme_feed, {"AT", "END", "END-SEARCH", "WHEN"});
}

core::NodePtr SearchStatementParser::parse(core::ITokenStream& lexeme_feed,
                                           core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = std::make_shared<SearchStatement>(scope.location());

  if (keyword_word(lexeme_feed.peek(0)) == "ALL") {
    lexeme_feed.consume();
    stmt->set_metadata("is_search_all", true);
    skip_whitespace(lexeme_feed);
  }
  if (auto table = take_operand(lexeme_feed)) stmt->set_table_name(*table);
  skip_whitespace(lexeme_feed);
  if (keyword_word(lexeme_feed.peek(0)) == "VARYING") {
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
    if (auto variable = take_operand(lexeme_feed)) {
      stmt->set_varying_variable(*variable);
      skip_whitespace(lexeme_feed);
    }
  }

  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (is_end_of_input(token)) break;
    if (is_period(token)) {
      lexeme_feed.consume();
      break;
    }
    const std::string word = keyword_word(token);
    if (word == "END-SEARCH") {
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      consume_period(lexeme_feed);
      break;
    }
    if (word == "AT" || word == "END") {
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      if (word == "AT") {
        if (keyword_word(lexeme_feed.peek(0)) != "END") continue;
        lexeme_feed.consume();
        skip_whitespace(lexeme_feed);
      }
      std::vector<core::NodePtr> body = _parse_nested_statements(lexeme_feed);
      const bool closed = sentence_closed_by(body, lexeme_feed);
      if (!body.empty()) stmt->set_at_end_clause(std::move(body));
      if (closed) break;
    } else if (word == "WHEN") {
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      std::string condition = collect_condition_text(lexeme_feed);
      std::vector<core::NodePtr> body = _parse_nested_statements(lexeme_feed);
      const bool closed = sentence_closed_by(body, lexeme_feed);
      stmt->add_when_clause(condition, std::move(body));
      if (closed) break;
    } else if (belongs_to_enclosing_statement(word)) {
      break;
    } else if (token->type == TokenType::IDENTIFIER && scope.at_paragraph_header()) {
      // A missing period let the SEARCH run into the next paragraph.
      break;
    } else {
      // Words that fit no phrase (a qualifier after the table name, ...).
      lexeme_feed.consume();
    }
    skip_whitespace(lexeme_feed);
  }
  return stmt;
}

}  // namespace korvane::parsers::statements
