/*
 * Reads a CLOSE statement into one node holding an entry for each file named. The outer loop takes
 * a file name, the inner loop gathers the options after it, and the entry is added once a token
 * fits no option. That token stays unconsumed, so the outer loop can try it as the next name.
 */
#include "korvane/parsers/statements/close_statement.hpp"

#include <string>

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::IOCloseStatement;

namespace {

// Accepts the word by token kind or by its text; a null token matches neither.
bool kind_or_word(const Token* token, TokenType kind, std::string_view word) {
  return token != nullptr && (token->type == kind || is_word(token, word));
}

}  // namespace

CloseStatementParser::~CloseStatementParser() = default;

bool CloseStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::CLOSE, "CLOSE");
}

korvane::NodePtr CloseStatementParser::parse(ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<IOCloseStatement>();

  for (;;) {
    const Token* token = scope.next();
    // A name token may already lie past the statement, so at_end() is asked as well.
    if (token == nullptr || !is_name_token(*token) || scope.at_end()) break;
    const std::string file_name = scope.take().value;
    // Declared per file so that options don't carry over: CLOSE A NO REWIND B LOCK gives A only
    // no_rewind and B only with_lock.
    bool reel = false, unit = false, no_rewind = false, with_lock = false;
    for (;;) {
      token = scope.next();
      if (token != nullptr && token->type == TokenType::REEL) {
        scope.take();
        reel = true;
      } else if (kind_or_word(token, TokenType::UNIT, "UNIT")) {
        scope.take();
        unit = true;
      } else if (is_word(token, "FOR") && (reel || unit)) {
        // REEL/UNIT FOR REMOVAL
        scope.take();
        if (is_word(scope.next(), "REMOVAL")) scope.take();
      } else if (is_word(token, "REMOVAL") && (reel || unit)) {
        // REMOVAL counts as an option only after REEL or UNIT; otherwise it ends the options.
        scope.take();
      } else if (kind_or_word(token, TokenType::WITH, "WITH")) {
        // WITH is optional before NO REWIND and LOCK.
        scope.take();
      } else if (token != nullptr && token->type == TokenType::WITH_LOCK) {
        scope.take();
        with_lock = true;
      } else if (token != nullptr && token->type == TokenType::NO_REWIND) {
        scope.take();
        no_rewind = true;
      } else if (kind_or_word(token, TokenType::NO, "NO")) {
        scope.take();
        if (kind_or_word(scope.next(), TokenType::NO_REWIND, "REWIND")) {
          scope.take();
        }
        no_rewind = true;
      } else if (kind_or_word(token, TokenType::LOCK, "LOCK")) {
        scope.take();
        with_lock = true;
      } else {
        break;
      }
    }
    stmt->add_file(file_name, reel, unit, no_rewind, with_lock);
  }
  // Reached even when no name was read; the node then has no files.
  scope.consume_period();
  return stmt;
}

}  // namespace korvane::parsers::statements
