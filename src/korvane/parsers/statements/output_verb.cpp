#include "korvane/parsers/statements/output_verb.hpp"

#include <optional>
#include <string>

#include "korvane/_literals.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::statements {

using models::statements::IOWriteStatement;

namespace {

bool is_end_of_page(const Token* token) {
  return token != nullptr && (token->type == TokenType::END_OF_PAGE ||
                              is_word(token, "END-OF-PAGE") || is_word(token, "EOP"));
}

// A whole number with an optional sign; none for anything else.
std::optional<std::int64_t> integer_value(std::string_view text) {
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

}  // namespace

WriteStatementParser::~WriteStatementParser() = default;

bool WriteStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::WRITE, "WRITE");
}

models::NodePtr WriteStatementParser::parse(ITokenStream& lexeme_feed,
                                            core::ParseContext* /*context*/) const {
  auto [stmt, verb] = create_statement<IOWriteStatement>(lexeme_feed);
  (void)verb;
  skip_whitespace(lexeme_feed);

  const Token* token = lexeme_feed.peek(0);
  if (!is_kind(token, TokenType::IDENTIFIER)) return stmt;
  std::string record = token->value;
  lexeme_feed.consume();
  stmt->set_record_name(consume_optional_qualifiers(lexeme_feed, std::move(record)));
  skip_whitespace(lexeme_feed);

  if (try_consume_keyword(lexeme_feed, TokenType::FROM, "FROM")) {
    token = lexeme_feed.peek(0);
    if (is_kind(token, TokenType::IDENTIFIER)) {
      std::string source = token->value;
      lexeme_feed.consume();
      stmt->set_from(consume_optional_qualifiers(lexeme_feed, std::move(source)));
    } else if (is_kind(token, TokenType::STRING_LITERAL)) {
      stmt->set_from(quote_literal(token->value));
      lexeme_feed.consume();
    }
    skip_whitespace(lexeme_feed);
  }

  token = lexeme_feed.peek(0);
  if (is_kind(token, TokenType::BEFORE) || is_kind(token, TokenType::AFTER) ||
      is_word(token, "BEFORE") || is_word(token, "AFTER")) {
    const std::string mode = support::upper(token->value);
    consume_and_skip(lexeme_feed);
    try_consume_keyword(lexeme_feed, TokenType::ADVANCING, "ADVANCING");
    stmt->advancing_mode = mode;
    std::optional<std::int64_t> count;
    std::optional<std::string> identifier;
    std::optional<std::string> mnemonic;
    token = lexeme_feed.peek(0);
    if (is_kind(token, TokenType::LEVEL_NUMBER) || is_kind(token, TokenType::NUMERIC_LITERAL)) {
      count = integer_value(token->value);
      consume_and_skip(lexeme_feed);
    } else if (is_kind(token, TokenType::IDENTIFIER) && !token->value.empty() &&
               !is_word(token, "PAGE")) {
      std::string name = token->value;
      consume_and_skip(lexeme_feed);
      const Token* next = lexeme_feed.peek(0);
      if (is_kind(next, TokenType::LINES) || is_kind(next, TokenType::LINE)) {
        identifier = std::move(name);
      } else {
        mnemonic = std::move(name);
      }
    }
    bool page = false;
    token = lexeme_feed.peek(0);
    if (is_kind(token, TokenType::LINES) || is_kind(token, TokenType::LINE) ||
        is_word(token, "PAGE")) {
      page = is_word(token, "PAGE");
      consume_and_skip(lexeme_feed);
    }
    stmt->set_advancing(mode, count, page, identifier, mnemonic);
  }

  skip_whitespace(lexeme_feed);
  // AT is optional before END-OF-PAGE and EOP.
  if (is_kind(lexeme_feed.peek(0), TokenType::AT) || is_end_of_page(lexeme_feed.peek(0))) {
    if (is_kind(lexeme_feed.peek(0), TokenType::AT)) consume_and_skip(lexeme_feed);
    if (is_end_of_page(lexeme_feed.peek(0))) consume_and_skip(lexeme_feed);
    stmt->set_at_eop_clause(collect_clause_stmts(lexeme_feed, {"END-WRITE", "NOT", "END_WRITE"}));
  }

  if (is_kind(lexeme_feed.peek(0), TokenType::NOT)) {
    consume_and_skip(lexeme_feed);
    token = lexeme_feed.peek(0);
    if (is_kind(token, TokenType::AT) || is_end_of_page(token)) {
      if (is_kind(token, TokenType::AT)) consume_and_skip(lexeme_feed);
      if (is_end_of_page(lexeme_feed.peek(0))) consume_and_skip(lexeme_feed);
      stmt->set_not_at_eop_clause(
          collect_clause_stmts(lexeme_feed, {"END-WRITE", "INVALID", "NOT"}));
    } else if (is_kind(token, TokenType::INVALID)) {
      consume_and_skip(lexeme_feed);
      if (is_kind(lexeme_feed.peek(0), TokenType::KEY)) consume_and_skip(lexeme_feed);
      stmt->set_not_invalid_key_clause(collect_clause_stmts(lexeme_feed, {"END-WRITE", "NOT"}));
    }
  }

  skip_whitespace(lexeme_feed);
  parse_invalid_key_clauses(lexeme_feed, *stmt, "END-WRITE");
  consume_end_keyword_and_period(lexeme_feed, "END-WRITE");
  return stmt;
}

}  // namespace korvane::parsers::statements
