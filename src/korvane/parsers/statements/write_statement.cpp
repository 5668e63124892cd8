#include "korvane/parsers/statements/write_statement.hpp"

#include <optional>
#include <string>

#include "korvane/models/statements/io.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/literals.hpp"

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

bool is_zero_word(const Token* token) {
  return token != nullptr && !is_literal_token(token) &&
         (upper_is(token->value, "ZERO") || upper_is(token->value, "ZEROS") ||
          upper_is(token->value, "ZEROES"));
}

// The name (its qualifiers and subscripts left aside) is one the DATA
// DIVISION declares.
bool is_data_name(const ITokenStream& lexeme_feed, const std::string& operand) {
  const core::ParseContext* context = get_parse_context(lexeme_feed);
  if (context == nullptr || context->known_data_names == nullptr) return false;
  const std::string name = support::upper(operand.substr(0, operand.find(' ')));
  return context->known_data_names->count(name) > 0;
}

// What FROM sends: a data name with its qualifiers and subscripts, a
// literal as written, a figurative constant (SPACES, ALL '*').
std::optional<std::string> read_from_operand(StatementScope& scope) {
  const Token* token = scope.next();
  if (token == nullptr || scope.at_end()) return std::nullopt;
  switch (token->type) {
    case TokenType::IDENTIFIER:
    case TokenType::FUNCTION:
    case TokenType::STRING_LITERAL:
    case TokenType::NUMERIC_LITERAL:
    case TokenType::LEVEL_NUMBER:
    case TokenType::PLUS:
    case TokenType::MINUS:
      return consume_one_operand(scope.feed());
    case TokenType::FIGURATIVE_CONSTANT: {
      std::string text = scope.take().value;
      if (support::upper(text) == "ALL" && is_literal_token(scope.next()))
        text += ' ' + consume_one_operand(scope.feed());
      return text;
    }
    default:
      if (is_name_token(*token)) return consume_one_operand(scope.feed());
      return std::nullopt;
  }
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
  if (token == nullptr || !is_name_token(*token)) return stmt;
  lexeme_feed.consume();
  stmt->set_record_name(consume_optional_qualifiers(lexeme_feed, token->value));

  if (scope.take_word("FROM")) {
    if (std::optional<std::string> source = read_from_operand(scope)) stmt->set_from(*source);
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
      count = integer_value(scope.take().value);
    } else if (is_zero_word(token)) {
      // ADVANCING ZERO: no spacing, a count of 0.
      scope.take();
      count = 0;
    } else if (token != nullptr && is_name_token(*token) && !token->value.empty() &&
               !is_word(token, "PAGE") && !scope.at_end()) {
      std::string name = consume_one_operand(lexeme_feed);
      const Token* next = scope.next();
      // With LINES after it, or declared in the DATA DIVISION, the name is
      // a data item holding the count; otherwise a mnemonic name.
      if (is_kind(next, TokenType::LINES) || is_kind(next, TokenType::LINE) ||
          is_data_name(lexeme_feed, name)) {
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
  bool page_phrases = false;
  if (take_end_of_page(scope)) {
    page_phrases = true;
    scope.continue_with({Continuation::kNotEndOfPage});
    stmt->set_at_eop_clause(collect_clause_stmts(scope, {"END-WRITE", "NOT", "END_WRITE"}));
  }

  // A WRITE has END-OF-PAGE phrases or INVALID KEY phrases, not both: after
  // END-OF-PAGE, an INVALID KEY phrase that a statement around it goes on
  // with is that statement's.
  auto yields_invalid_key = [&] { return page_phrases && scope.at_enclosing_continuation(); };
  // Only its own negated phrases: NOT AT END after it is a READ's.
  const std::optional<Continuation> negated = continuation_at(scope.feed());
  bool not_invalid_key_read = false;
  if ((negated == Continuation::kNotEndOfPage ||
       (negated == Continuation::kNotInvalidKey && !yields_invalid_key())) &&
      scope.take_word("NOT")) {
    scope.continue_with({});
    if (take_end_of_page(scope)) {
      page_phrases = true;
      stmt->set_not_at_eop_clause(collect_clause_stmts(scope, {"END-WRITE", "INVALID", "NOT"}));
    } else if (scope.take_word("INVALID")) {
      not_invalid_key_read = true;
      scope.take_word("KEY");
      stmt->set_not_invalid_key_clause(collect_clause_stmts(scope, {"END-WRITE", "NOT"}));
    }
  }

  scope.skip_layout();
  if (!yields_invalid_key())
    parse_invalid_key_clauses(scope, *stmt, "END-WRITE", not_invalid_key_read);
  scope.finish("END-WRITE");
  return stmt;
}

}  // namespace korvane::parsers::statements
