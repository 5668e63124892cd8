/*
 * Reads an OPEN statement into one IOOpenStatement. A mode word sets the mode in force, and each
 * file name that follows is added with that mode, so one statement can open files under several
 * modes. Device and lock phrases between the names are consumed without being recorded. The list
 * ends at a period, at the start of another statement or at what looks like a paragraph header.
 */
#include "korvane/parsers/statements/attach_verb.hpp"

#include <optional>
#include <string>

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::IOOpenStatement;

namespace {

bool is_open_mode(const std::string& word) {
  return word == "INPUT" || word == "OUTPUT" || word == "EXTEND" || word == "I-O";
}

}  // namespace

OpenStatementParser::~OpenStatementParser() = default;

bool OpenStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::OPEN, "OPEN");
}

models::NodePtr OpenStatementParser::parse(ITokenStream& lexeme_feed,
                                           core::ParseContext* /*context*/) const {
  auto [stmt, start_token] = create_statement<IOOpenStatement>(lexeme_feed);
  // The column of the verb is the margin that later tells a dedented paragraph name from a file
  // name on a continuation line.
  const int start_column = token_column(start_token);
  skip_whitespace(lexeme_feed);

  std::optional<std::string> current_mode;
  const Token* token = lexeme_feed.peek(0);
  // Only this leading mode is also stored on the statement itself; modes met later change just
  // current_mode.
  if (token != nullptr && token->type == TokenType::IDENTIFIER && !token->value.empty() &&
      is_open_mode(support::upper(token->value))) {
    current_mode = support::upper(token->value);
    stmt->set_open_mode(*current_mode);
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
  }

  while (!lexeme_feed.is_empty()) {
    token = lexeme_feed.peek(0);
    if (token == nullptr || token->type == TokenType::PERIOD) break;
    // A file's phrases: [WITH] NO REWIND, REVERSED, WITH LOCK.
    if (token->type == TokenType::WITH || token->type == TokenType::NO ||
        token->type == TokenType::NO_REWIND || token->type == TokenType::WITH_LOCK ||
        token->type == TokenType::LOCK) {
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      continue;
    }
    // Nothing is consumed here, so the token stays at the cursor for the caller.
    if (token->type != TokenType::IDENTIFIER || token->value.empty()) break;
    const std::string word = support::upper(token->value);
    if (word == "WITH" || word == "NO" || word == "REWIND" || word == "REVERSED" ||
        word == "LOCK") {
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      continue;
    }
    // OPEN INPUT A B OUTPUT C adds A and B with INPUT, then C with OUTPUT.
    if (is_open_mode(word)) {
      current_mode = word;
      lexeme_feed.consume();
      skip_whitespace(lexeme_feed);
      continue;
    }
    if (word == "REPOSITION") {
      lexeme_feed.consume();
      stmt->set_reposition(true);
      skip_whitespace(lexeme_feed);
      continue;
    }
    if (is_statement_boundary(token)) break;
    // Both tests must hold: a name that only looks like a header, without being dedented from
    // OPEN, is still read as a file.
    if (looks_like_paragraph_boundary(lexeme_feed) &&
        looks_dedented_relative_to(lexeme_feed, start_column)) {
      warn_paragraph_boundary_swallowed(lexeme_feed);
      break;
    }
    stmt->add_file(token->value, current_mode);
    lexeme_feed.consume();
    skip_whitespace(lexeme_feed);
  }

  if (try_consume_keyword(lexeme_feed, TokenType::WITH, "WITH")) {
    token = lexeme_feed.peek(0);
    if (token != nullptr && token->type == TokenType::IDENTIFIER &&
        support::iequals_ascii(token->value, "REPOSITION")) {
      lexeme_feed.consume();
      stmt->set_reposition(true);
      skip_whitespace(lexeme_feed);
    }
  }
  token = lexeme_feed.peek(0);
  // The period is taken as part of the OPEN; an IF around it looks back for that period to learn
  // that it has ended too.
  if (token != nullptr && token->type == TokenType::PERIOD) lexeme_feed.consume();
  return stmt;
}

}  // namespace korvane::parsers::statements
