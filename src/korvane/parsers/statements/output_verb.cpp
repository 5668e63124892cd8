/*
 * Reads a WRITE statement into an IOWriteStatement, in source order: record name, FROM operand,
 * BEFORE or AFTER advancing phrase, then the end-of-page and invalid-key clauses. Each phrase is
 * optional, and one that is absent leaves the cursor where it was for the next test. The stream
 * and the scope wrapped around it share one cursor, so each token taken through either moves both.
 * Clause bodies are collected up to the stop words passed with them, and finish() closes the
 * statement last.
 */
#include "korvane/parsers/statements/output_verb.hpp"

#include <optional>
#include <string>

#include "korvane/_literals.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/parsers/statements/_utils_scope.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::IOWriteStatement;

namespace {

// The null test must come first because the type is read next; the word tests catch the phrase
// under other token types.
bool is_end_of_page(const Token* token) {
  return token != nullptr && (token->type == TokenType::END_OF_PAGE ||
                              is_word(token, "END-OF-PAGE") || is_word(token, "EOP"));
}

// A whole number with an optional sign; none for anything else.
std::optional<std::int64_t> integer_value(std::string_view text) {
  // The sign is stripped before the digit check: "-3" gives -3, while "+" alone and "2.5" give no
  // value.
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::int64_t value = digits_value(text);
  return negative ? -value : value;
}

// [AT] END-OF-PAGE or [AT] EOP; AT alone is taken too.
bool take_end_of_page(StatementScope& scope) {
  const bool at = scope.take_word("AT");
  if (!is_end_of_page(scope.next())) return at;
  scope.take();
  return true;
}

}  // namespace

WriteStatementParser::~WriteStatementParser() = default;

bool WriteStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::WRITE, "WRITE");
}

korvane::NodePtr WriteStatementParser::parse(ITokenStream& lexeme_feed,
                                             core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  auto stmt = scope.create<IOWriteStatement>();

  const Token* token = scope.next();
  // Without a record name the bare statement is returned at once, and finish() is not reached.
  if (!is_kind(token, TokenType::IDENTIFIER)) return stmt;
  lexeme_feed.consume();
  stmt->set_record_name(consume_optional_qualifiers(lexeme_feed, token->value));

  if (scope.take_word("FROM")) {
    token = scope.next();
    if (is_kind(token, TokenType::IDENTIFIER)) {
      lexeme_feed.consume();
      stmt->set_from(consume_optional_qualifiers(lexeme_feed, token->value));
    } else if (is_kind(token, TokenType::STRING_LITERAL)) {
      // A literal sender goes through quote_literal, while a name is stored with its qualifiers.
      stmt->set_from(quote_literal(scope.take().value));
    }
  }

  token = scope.next();
  if (is_kind(token, TokenType::BEFORE) || is_kind(token, TokenType::AFTER) ||
      is_word(token, "BEFORE") || is_word(token, "AFTER")) {
    const std::string mode = support::upper(scope.take().value);
    scope.take_word("ADVANCING");
    stmt->advancing_mode = mode;
    std::optional<std::int64_t> count;
    std::optional<std::string> identifier;
    std::optional<std::string> mnemonic;
    token = scope.next();
    if (is_kind(token, TokenType::LEVEL_NUMBER) || is_kind(token, TokenType::NUMERIC_LITERAL)) {
      // A number that integer_value rejects is still taken, leaving the count empty.
      count = integer_value(scope.take().value);
    } else if (is_kind(token, TokenType::IDENTIFIER) && !token->value.empty() &&
               !is_word(token, "PAGE")) {
      std::string name = scope.take().value;
      const Token* next = scope.next();
      // The word after the name decides its role: AFTER N LINES makes N the identifier holding the
      // count, while AFTER N without LINES or LINE makes it a mnemonic.
      if (is_kind(next, TokenType::LINES) || is_kind(next, TokenType::LINE)) {
        identifier = std::move(name);
      } else {
        mnemonic = std::move(name);
      }
    }
    bool page = false;
    token = scope.next();
    if (is_kind(token, TokenType::LINES) || is_kind(token, TokenType::LINE) ||
        is_word(token, "PAGE")) {
      page = is_word(token, "PAGE");
      scope.take();
    }
    stmt->set_advancing(mode, count, page, identifier, mnemonic);
  }

  // AT is optional before END-OF-PAGE and EOP.
  if (take_end_of_page(scope)) {
    scope.continue_with({Continuation::kNotEndOfPage});
    stmt->set_at_eop_clause(collect_clause_stmts(scope, {"END-WRITE", "NOT", "END_WRITE"}));
  }

  // Only its own negated phrases: NOT AT END after it is a READ's.
  const std::optional<Continuation> negated = continuation_at(scope.feed());
  // NOT is taken only once the phrase after it is known to be one of these two, so a NOT belonging
  // to an enclosing statement stays in the stream.
  if ((negated == Continuation::kNotEndOfPage || negated == Continuation::kNotInvalidKey) &&
      scope.take_word("NOT")) {
    // Replaces the continuation set for the positive clause, since the negated phrase has now been
    // reached.
    scope.continue_with({});
    if (take_end_of_page(scope)) {
      stmt->set_not_at_eop_clause(collect_clause_stmts(scope, {"END-WRITE", "INVALID", "NOT"}));
    } else if (scope.take_word("INVALID")) {
      scope.take_word("KEY");
      stmt->set_not_invalid_key_clause(collect_clause_stmts(scope, {"END-WRITE", "NOT"}));
    }
  }

  scope.skip_layout();
  parse_invalid_key_clauses(scope, *stmt, "END-WRITE");
  scope.finish("END-WRITE");
  return stmt;
}

}  // namespace korvane::parsers::statements
