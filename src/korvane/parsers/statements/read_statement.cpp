#include "korvane/parsers/statements/read_statement.hpp"

#include <string>

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::IOReadStatement;

namespace {

// An identifier after INTO or KEY, with its qualification.
std::optional<std::string> read_name(ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || !is_name_token(*token)) return std::nullopt;
  std::string name = token->value;
  lexeme_feed.consume();
  return consume_optional_qualifiers(lexeme_feed, std::move(name));
}

// AT END, or END alone.
bool take_at_end(StatementScope& scope) {
  if (scope.take_word("AT")) {
    scope.take_word("END");
    return true;
  }
  return scope.take_word("END");
}

}  // namespace

ReadStatementParser::~ReadStatementParser() = default;

bool ReadStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::READ, "READ");
}

korvane::NodePtr ReadStatementParser::parse(ITokenStream& lexeme_feed,
                                            core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<IOReadStatement>();

  const Token* token = scope.next();
  if (token == nullptr || !is_name_token(*token)) return stmt;
  stmt->set_file_name(scope.take().value);

  token = scope.next();
  if (is_kind(token, TokenType::NEXT)) {
    stmt->set_access_mode("NEXT");
    scope.take();
  } else if (is_word(token, "FIRST") || is_word(token, "LAST") || is_word(token, "PREVIOUS") ||
             is_word(token, "CURRENT")) {
    stmt->set_access_mode(support::upper(scope.take().value));
  }

  scope.take_word("RECORD");
  // INTO, KEY IS and the lock phrase, each once, in the order written: the
  // compiler takes WITH [NO] LOCK before KEY IS as well as after INTO.
  bool into = false;
  bool key = false;
  bool lock = false;
  while (true) {
    if (!into && scope.take_word("INTO")) {
      into = true;
      if (auto target = read_name(lexeme_feed)) stmt->set_into(*target);
    } else if (!key && take_key_is(scope)) {
      key = true;
      if (auto name = read_name(lexeme_feed)) stmt->set_key(*name);
    } else if (!lock && is_kind(scope.next(), TokenType::WITH_LOCK)) {
      lock = true;
      scope.take();
      stmt->set_lock_mode(true);
    } else if (!lock && (scope.at_word("WITH") || scope.at_word("NO") || scope.at_word("LOCK"))) {
      lock = true;
      scope.take_word("WITH");
      if (scope.take_word("NO")) {
        scope.take_word("LOCK");
        stmt->set_lock_mode(false, true);
      } else if (scope.take_word("LOCK") || is_kind(scope.next(), TokenType::WITH_LOCK)) {
        if (is_kind(scope.next(), TokenType::WITH_LOCK)) scope.take();
        stmt->set_lock_mode(true);
      }
    } else {
      break;
    }
  }

  // AT END, or END alone, which is the same phrase without its optional AT.
  bool at_end_phrases = false;
  if (take_at_end(scope)) {
    at_end_phrases = true;
    scope.continue_with({Continuation::kNotAtEnd});
    stmt->set_at_end_clause(collect_clause_stmts(scope, {"END-READ", "NOT", "END_READ"}));
  }

  // A READ has AT END phrases or INVALID KEY phrases, not both: after AT
  // END, an INVALID KEY phrase that a statement around it goes on with is
  // that statement's (READ F3 INVALID READ F1 AT END ... NOT INVALID ...).
  auto yields_invalid_key = [&] { return at_end_phrases && scope.at_enclosing_continuation(); };
  // Only its own negated phrases: NOT ON SIZE ERROR after it is an ADD's.
  const std::optional<Continuation> negated = continuation_at(scope.feed());
  if ((negated == Continuation::kNotAtEnd ||
       (negated == Continuation::kNotInvalidKey && !yields_invalid_key())) &&
      scope.take_word("NOT")) {
    scope.continue_with({});
    // NOT AT END, or NOT END with AT left out.
    if (take_at_end(scope)) {
      at_end_phrases = true;
      stmt->set_not_at_end_clause(collect_clause_stmts(scope, {"END-READ", "INVALID", "NOT"}));
    } else if (scope.take_word("INVALID")) {
      scope.take_word("KEY");
      stmt->set_not_invalid_key_clause(collect_clause_stmts(scope, {"END-READ", "NOT"}));
    }
  }

  scope.skip_layout();
  if (!yields_invalid_key()) parse_invalid_key_clauses(scope, *stmt, "END-READ");
  scope.finish("END-READ");
  return stmt;
}

}  // namespace korvane::parsers::statements
