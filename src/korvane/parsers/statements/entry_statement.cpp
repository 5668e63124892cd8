/*
 * Reads an ENTRY statement in two steps: parse takes the name, which is required, and
 * _parse_using_clause then adds the optional parameters to the same node. Both work through one
 * StatementScope, so the list starts right after the name, and finish runs once the list has
 * stopped.
 */
#include "korvane/parsers/statements/entry_statement.hpp"

#include <string>

#include "korvane/models/statements/call.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/error.hpp"

namespace korvane::parsers::statements {

using models::statements::EntryStatement;

namespace {

// A literal name loses every quote character at both ends.
std::string entry_unquoted(const std::string& text) {
  const std::size_t first = text.find_first_not_of("\"'");
  // Text made of quotes alone gives an empty name, which parse rejects. For 'SUB1' in quotes,
  // first is 1 and last is 4, so four characters are kept.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of("\"'");
  return text.substr(first, last - first + 1);
}

}  // namespace

EntryStatementParser::~EntryStatementParser() = default;

bool EntryStatementParser::matches(core::ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::ENTRY, "ENTRY");
}

core::NodePtr EntryStatementParser::parse(core::ITokenStream& lexeme_feed,
                                          core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<EntryStatement>();
  if (lexeme_feed.is_empty()) throw Error("ENTRY statement requires a name");
  const Token& name_token = scope.take();
  const std::string name = name_token.type == TokenType::STRING_LITERAL
                               ? entry_unquoted(name_token.value)
                               : name_token.value.str();
  if (name.empty()) throw Error("ENTRY statement requires a name");
  stmt->set_entry_name(name);
  _parse_using_clause(scope, *stmt);
  scope.finish("");
  return stmt;
}

void EntryStatementParser::_parse_using_clause(StatementScope& scope, EntryStatement& stmt) const {
  if (!scope.take_word("USING")) return;
  // The mode holds until another one is named: USING A BY VALUE B C records REFERENCE, VALUE,
  // VALUE.
  std::string mode = "REFERENCE";
  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (token->value == "." || token->type == TokenType::EOF_) return;
    // Words are read from non-literal tokens only: USING 'BY' passes a literal.
    const std::string word = keyword_word(token);
    // BY REFERENCE / BY VALUE (BY may be left out) set how the parameters
    // after them are passed.
    if (word == "BY" || word == "REFERENCE" || word == "VALUE") {
      if (word != "BY") mode = word;
      scope.take();
      continue;
    }
    if (word == "GIVING" || word == "ON" || word == "RETURNING") return;
    // Literals skip this test, so a parameter such as 'DELETE' does not end the list as the verb
    // would.
    if (!is_literal_token(token) && (is_statement_boundary(token) || scope.at_paragraph_header()))
      return;
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    stmt.add_using_parameter(scope.take().value);
    // Pushed together with the parameter, so that the mode at an index belongs to the parameter
    // added in the same turn.
    stmt.using_modes.push_back(mode);
  }
}

}  // namespace korvane::parsers::statements
