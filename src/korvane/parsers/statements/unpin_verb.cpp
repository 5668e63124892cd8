/*
 * Reads UNLOCK directly from the token stream, with no scope object, and returns an
 * IOUnlockStatement. Because the stream is moved by hand, each optional part follows the same
 * cycle: skip whitespace, peek, then consume only on a match.
 */
#include "korvane/parsers/statements/unpin_verb.hpp"

#include <memory>

#include "korvane/core/node_maker.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_branch.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"

namespace korvane::parsers::statements {

using models::statements::IOUnlockStatement;

UnlockStatementParser::~UnlockStatementParser() = default;

bool UnlockStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::UNLOCK, "UNLOCK");
}

models::NodePtr UnlockStatementParser::parse(ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  // The verb is consumed unchecked, so the stream must stand on it when parse is called; its
  // position becomes the node's location.
  const Token& verb = lexeme_feed.consume();
  const SourceLocation location = token_location(&verb);
  std::shared_ptr<IOUnlockStatement> stmt = core::create_node<IOUnlockStatement>(location);
  if (!stmt) stmt = std::make_shared<IOUnlockStatement>(location);
  skip_whitespace(lexeme_feed);

  // UNLOCK has no other operand, so whatever stands here short of the
  // sentence's end or the next statement is the file.
  const Token* token = lexeme_feed.peek(0);
  if (token != nullptr && token->type != TokenType::PERIOD && !is_statement_boundary(token)) {
    stmt->set_file_name(token->value);
    lexeme_feed.consume();
  }
  skip_whitespace(lexeme_feed);

  // The earlier pointer still refers to the token before the file was consumed, so the stream is
  // peeked again.
  token = lexeme_feed.peek(0);
  if (token != nullptr && !token->value.empty()) {
    // Comparing in upper case lets records match too; any other word stays in the stream.
    const std::string word = token_value_upper(token);
    if (word == "RECORD" || word == "RECORDS") {
      lexeme_feed.consume();
      stmt->set_record_scope("RECORD");
    }
  }
  skip_whitespace(lexeme_feed);

  if (!lexeme_feed.is_empty()) {
    token = lexeme_feed.peek(0);
    // One period at most is taken; any other token is left for whoever reads next.
    if (token != nullptr && token->type == TokenType::PERIOD) lexeme_feed.consume();
  }
  return stmt;
}

}  // namespace korvane::parsers::statements
