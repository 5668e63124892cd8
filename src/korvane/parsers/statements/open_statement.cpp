/*
 * Reads an OPEN statement from the token stream into an IOOpenStatement. An optional leading mode
 * word is recorded on the statement and becomes the current mode. The loop then takes words up to
 * a period or the first token it cannot use, attaching the mode in force to each file it adds.
 * OPEN INPUT A OUTPUT B therefore adds A with INPUT and B with OUTPUT, while the statement's own
 * mode stays INPUT.
 */
#include "korvane/parsers/statements/open_statement.hpp"

#include <optional>
#include <string>

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::IOOpenStatement;

namespace {

// The comparison is case-sensitive, so callers must pass the word through support::upper first.
bool is_open_mode(const std::string& word) {
  return word == "INPUT" || word == "OUTPUT" || word == "EXTEND" || word == "I-O";
}

}  // namespace

OpenStatementParser::~OpenStatementParser() = default;

bool OpenStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::OPEN, "OPEN");
}

korvane::NodePtr OpenStatementParser::parse(ITokenStream& lexeme_feed,
                                            core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<IOOpenStatement>();

  std::optional<std::string> current_mode;
  const Token* token = scope.next();
  if (token != nullptr && token->type == TokenType::IDENTIFIER && !token->value.empty() &&
      is_open_mode(support::upper(token->value))) {
    current_mode = support::upper(token->value);
    stmt->set_open_mode(*current_mode);
    scope.take();
  }

  while ((token = scope.next()) != nullptr && token->type != TokenType::PERIOD) {
    // A file's phrases: [WITH] NO REWIND, REVERSED, WITH LOCK.
    if (token->type == TokenType::WITH || token->type == TokenType::NO ||
        token->type == TokenType::NO_REWIND || token->type == TokenType::WITH_LOCK ||
        token->type == TokenType::LOCK) {
      scope.take();
      continue;
    }
    if (!is_name_token(*token) || token->value.empty()) break;
    const std::string word = support::upper(token->value);
    if (word == "WITH" || word == "NO" || word == "REWIND" || word == "REVERSED" ||
        word == "LOCK") {
      scope.take();
      continue;
    }
    // A later mode word changes only the mode for the files after it; set_open_mode is not called
    // again.
    if (is_open_mode(word)) {
      current_mode = word;
      scope.take();
      continue;
    }
    if (word == "REPOSITION") {
      scope.take();
      stmt->set_reposition(true);
      continue;
    }
    if (scope.at_end()) break;
    // Without a mode word so far, the file is added with an empty optional.
    stmt->add_file(token->value, current_mode);
    scope.take();
  }

  if (scope.take_word("WITH") && scope.take_word("REPOSITION")) stmt->set_reposition(true);
  scope.consume_period();
  return stmt;
}

}  // namespace korvane::parsers::statements
