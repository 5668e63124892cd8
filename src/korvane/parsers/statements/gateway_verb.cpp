/*
 * Turns the tokens of an ENTRY statement into an EntryStatement node. After matches accepts the
 * verb, parse reads the name, then hands the same stream and node to _parse_using_clause, which
 * adds the parameters. The stream's cursor links these steps: each one leaves it on the first
 * token it does not take. A missing name throws Error, while the USING list and the closing period
 * may both be absent.
 */
#include "korvane/parsers/statements/gateway_verb.hpp"

#include <string>

#include "korvane/models/statements/call.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_branch.hpp"
#include "korvane/support/error.hpp"

namespace korvane::parsers::statements {

using models::statements::EntryStatement;

namespace {

// The layout an ENTRY statement passes over itself (line-continuation
// tokens are not among them).
void skip_entry_layout(core::ITokenStream& lexeme_feed) {
  while (!lexeme_feed.is_empty() && is_layout_but_continuation(lexeme_feed.peek(0)))
    lexeme_feed.consume();
}

// A literal name loses every quote character at both ends.
std::string strip_quotes(const std::string& text) {
  // For 'PAY' with its quotes, first is 1 and last is 3, so substr(1, 3) gives PAY. A text made of
  // quotes alone has no first match and comes back empty, which parse then rejects.
  const std::size_t first = text.find_first_not_of("\"'");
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
  auto [stmt, verb] = create_statement<EntryStatement>(lexeme_feed);
  skip_entry_layout(lexeme_feed);
  // The layout skip can run to the end of the stream, so this test has to stand before the consume
  // below.
  if (lexeme_feed.is_empty()) throw Error("ENTRY statement requires a name");
  const Token& name_token = lexeme_feed.consume();
  const std::string name = name_token.type == TokenType::STRING_LITERAL
                               ? strip_quotes(name_token.value)
                               : name_token.value;
  // Catches a literal with nothing between its quotes, which only shows as empty after stripping.
  if (name.empty()) throw Error("ENTRY statement requires a name");
  stmt->set_entry_name(name);
  _parse_using_clause(lexeme_feed, *stmt);
  if (!lexeme_feed.is_empty() && lexeme_feed.peek(0)->value == ".") lexeme_feed.consume();
  return stmt;
}

void EntryStatementParser::_parse_using_clause(core::ITokenStream& lexeme_feed,
                                               EntryStatement& stmt) const {
  skip_whitespace(lexeme_feed);
  if (lexeme_feed.is_empty() || keyword_word(lexeme_feed.peek(0)) != "USING") return;
  lexeme_feed.consume();
  while (!lexeme_feed.is_empty()) {
    skip_entry_layout(lexeme_feed);
    if (lexeme_feed.is_empty()) return;
    const Token* token = lexeme_feed.peek(0);
    // The period is left in place here, since parse consumes it after this method returns.
    if (token->value == "." || token->type == TokenType::EOF_) return;
    // Words are read from non-literal tokens only: USING 'BY' passes a literal.
    const std::string word = keyword_word(token);
    if (word == "BY" || word == "GIVING" || word == "ON") return;
    // Literals are kept from the boundary test, so a literal spelled like a verb can still be a
    // parameter.
    if (!is_literal_token(token) && is_statement_boundary(token)) return;
    if (token->type == TokenType::COMMA) {
      lexeme_feed.consume();
      continue;
    }
    stmt.add_using_parameter(token->value);
    lexeme_feed.consume();
  }
}

}  // namespace korvane::parsers::statements
