/*
 * Reads a REWRITE statement into an IORewriteStatement in source order: record name, optional FROM
 * item, INVALID KEY clauses, then the terminator.
 */
#include "korvane/parsers/statements/update_verb.hpp"

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/parsers/statements/_utils_scope.hpp"

namespace korvane::parsers::statements {

using models::statements::IORewriteStatement;

RewriteStatementParser::~RewriteStatementParser() = default;

bool RewriteStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::REWRITE, "REWRITE");
}

korvane::NodePtr RewriteStatementParser::parse(ITokenStream& lexeme_feed,
                                               core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<IORewriteStatement>();
  const Token* record = scope.take_name();
  // Without a record name the node goes back unfilled, and neither the clauses nor END-REWRITE are
  // looked for.
  if (record == nullptr) return stmt;
  stmt->set_record_name(record->value);

  const Token* token = scope.next();
  if (is_kind(token, TokenType::FROM)) {
    scope.take();
    token = scope.next();
    // FROM is consumed by now; a token of another type stays in place and the source remains
    // unset. Only one token is stored, so FROM W gives W.
    if (token != nullptr &&
        (token->type == TokenType::IDENTIFIER || token->type == TokenType::STRING_LITERAL ||
         token->type == TokenType::NUMERIC_LITERAL)) {
      stmt->set_from(scope.take().value);
    }
  }
  parse_invalid_key_clauses(scope, *stmt, "END-REWRITE");
  scope.close("END-REWRITE");
  return stmt;
}

}  // namespace korvane::parsers::statements
