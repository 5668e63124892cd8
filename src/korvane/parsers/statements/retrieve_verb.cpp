/*
 * Turns a READ statement into an IOReadStatement in one forward pass over the token feed. After
 * the file name, each optional phrase is tested against the next token in a fixed order: access
 * mode, RECORD, INTO, KEY, lock, AT END, the NOT phrase, INVALID KEY, then END-READ and the
 * period. An absent phrase leaves its field unset and the cursor in place for the next test, so
 * the order of the blocks is the order of phrases accepted.
 */
#include "korvane/parsers/statements/retrieve_verb.hpp"

#include <string>

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::IOReadStatement;

namespace {

// An identifier after INTO or KEY, with its qualification.
std::optional<std::string> read_name(ITokenStream& lexeme_feed) {
  // Anything but an identifier gives nullopt with nothing consumed, so the caller can go on from
  // the same token.
  const Token* token = lexeme_feed.peek(0);
  if (!is_kind(token, TokenType::IDENTIFIER)) return std::nullopt;
  std::string name = token->value;
  lexeme_feed.consume();
  return consume_optional_qualifiers(lexeme_feed, std::move(name));
}

}  // namespace

ReadStatementParser::~ReadStatementParser() = default;

bool ReadStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::READ, "READ");
}

models::NodePtr ReadStatementParser::parse(ITokenStream& lexeme_feed,
                                           core::ParseContext* /*context*/) const {
  auto [stmt, verb] = create_statement<IOReadStatement>(lexeme_feed);
  (void)verb;
  skip_whitespace(lexeme_feed);

  const Token* token = lexeme_feed.peek(0);
  // Without a file name the node is returned as created, and the phrases after it, END-READ
  // included, are not read here.
  if (!is_kind(token, TokenType::IDENTIFIER)) return stmt;
  stmt->set_file_name(token->value);
  consume_and_skip(lexeme_feed);

  token = lexeme_feed.peek(0);
  if (is_kind(token, TokenType::NEXT)) {
    stmt->set_access_mode("NEXT");
    consume_and_skip(lexeme_feed);
  } else if (is_word(token, "FIRST") || is_word(token, "LAST") || is_word(token, "PREVIOUS") ||
             is_word(token, "CURRENT")) {
    // Stored in upper case, so `first` and `FIRST` both give "FIRST", in line with the fixed
    // "NEXT" above.
    stmt->set_access_mode(support::upper(token->value));
    consume_and_skip(lexeme_feed);
  }

  if (is_kind(lexeme_feed.peek(0), TokenType::RECORD)) consume_and_skip(lexeme_feed);

  if (is_kind(lexeme_feed.peek(0), TokenType::INTO)) {
    consume_and_skip(lexeme_feed);
    if (auto target = read_name(lexeme_feed)) {
      stmt->set_into(*target);
      skip_whitespace(lexeme_feed);
    }
  }

  if (consume_key_is(lexeme_feed)) {
    if (auto key = read_name(lexeme_feed)) {
      stmt->set_key(*key);
      skip_whitespace(lexeme_feed);
    }
  }

  if (try_consume_keyword(lexeme_feed, TokenType::WITH, "WITH")) {
    token = lexeme_feed.peek(0);
    if (is_kind(token, TokenType::NO) || is_word(token, "NO")) {
      consume_and_skip(lexeme_feed);
      if (is_kind(lexeme_feed.peek(0), TokenType::LOCK)) consume_and_skip(lexeme_feed);
      // LOCK is optional after NO: WITH NO LOCK and WITH NO set the same mode.
      stmt->set_lock_mode(false, true);
    } else if (is_kind(token, TokenType::LOCK) || is_kind(token, TokenType::WITH_LOCK)) {
      consume_and_skip(lexeme_feed);
      stmt->set_lock_mode(true);
    }
  }

  // AT END, or END alone, which is the same phrase without its optional AT.
  token = lexeme_feed.peek(0);
  if (is_kind(token, TokenType::AT) || is_word(token, "END")) {
    // Recorded before the token is consumed: AT END takes two words, END alone just one.
    const bool with_at = is_kind(token, TokenType::AT);
    consume_and_skip(lexeme_feed);
    if (with_at && is_word(lexeme_feed.peek(0), "END")) consume_and_skip(lexeme_feed);
    // NOT is a stop word so that a following NOT AT END is left for the block below instead of
    // being read into this body.
    stmt->set_at_end_clause(collect_clause_stmts(lexeme_feed, {"END-READ", "NOT", "END_READ"}));
  }

  skip_whitespace(lexeme_feed);
  if (is_kind(lexeme_feed.peek(0), TokenType::NOT)) {
    consume_and_skip(lexeme_feed);
    token = lexeme_feed.peek(0);
    // NOT AT END, or NOT END with AT left out.
    if (is_kind(token, TokenType::AT) || is_word(token, "END")) {
      const bool with_at = is_kind(token, TokenType::AT);
      consume_and_skip(lexeme_feed);
      if (with_at && is_word(lexeme_feed.peek(0), "END")) consume_and_skip(lexeme_feed);
      // INVALID ends this body so that parse_invalid_key_clauses can read the phrase further down.
      stmt->set_not_at_end_clause(
          collect_clause_stmts(lexeme_feed, {"END-READ", "INVALID", "NOT"}));
    } else if (is_kind(token, TokenType::INVALID)) {
      consume_and_skip(lexeme_feed);
      if (is_kind(lexeme_feed.peek(0), TokenType::KEY)) consume_and_skip(lexeme_feed);
      // Handled here because NOT is already consumed, and parse_invalid_key_clauses could no
      // longer tell this phrase from a plain INVALID KEY.
      stmt->set_not_invalid_key_clause(collect_clause_stmts(lexeme_feed, {"END-READ", "NOT"}));
    }
  }

  parse_invalid_key_clauses(lexeme_feed, *stmt, "END-READ");
  consume_end_keyword_and_period(lexeme_feed, "END-READ");
  return stmt;
}

}  // namespace korvane::parsers::statements
