#include "korvane/parsers/statements/rewrite_statement.hpp"

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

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
  const Token* record = scope.next();
  if (record == nullptr || !is_name_token(*record) || scope.at_end()) return stmt;
  // A record qualified by its file (R OF F) is one name.
  stmt->set_record_name(consume_one_operand(lexeme_feed));

  const Token* token = scope.next();
  if (is_kind(token, TokenType::FROM) || is_word(token, "FROM")) {
    scope.take();
    token = scope.next();
    // FROM keeps a data name's qualifiers and subscript, and a literal as
    // written (delimiters and sign included).
    if (token != nullptr && !scope.at_end()) stmt->set_from(consume_one_operand(lexeme_feed));
  }
  parse_invalid_key_clauses(scope, *stmt, "END-REWRITE");
  scope.close("END-REWRITE");
  return stmt;
}

}  // namespace korvane::parsers::statements
