/*
 * Turns a DISPLAY statement into a DisplayStatement, reading one phrase or item per loop turn
 * until a terminator or a token that cannot belong to it. Phrases are tested before items, because
 * words such as UPON arrive as identifiers and would otherwise be stored as data to show. Item
 * texts are rebuilt from tokens: a name is joined first with its qualifiers and then with its
 * parenthesised groups. StatementScope and the token stream advance the same reading position, so
 * calls to either may follow each other.
 */
#include "korvane/parsers/statements/display_statement.hpp"

#include <optional>
#include <vector>

#include "korvane/core/node_factory.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::parsers::statements {

using models::statements::DisplayStatement;

namespace {

// A number after LINE or COLUMN: digits with optional leading minus signs.
// Several minus signs make no integer and count as no number.
std::optional<std::int64_t> signed_number(const Token* token) {
  if (token == nullptr || token->value.empty()) return std::nullopt;
  std::string_view text = token->value;
  std::size_t minus = 0;
  while (minus < text.size() && text[minus] == '-') ++minus;
  std::string_view digits = text.substr(minus);
  // A lone "-" leaves no digits and "--5" has two signs, so both give no number, while "-5" passes
  // with one sign and gives -5.
  if (digits.empty() || minus > 1) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::int64_t value = digits_value(digits);
  return minus == 1 ? -value : value;
}

bool is_qualifier(const Token* token) {
  return token != nullptr && (token->type == TokenType::OF || token->type == TokenType::IN);
}

// OF/IN qualifications after a display item, as " OF B" parts.
std::string consume_qualification(ITokenStream& lexeme_feed) {
  std::string text;
  for (;;) {
    auto [qualifier, offset] = peek_past_noise(lexeme_feed, 0);
    if (!is_qualifier(qualifier)) break;
    auto [name, name_offset] = peek_past_noise(lexeme_feed, offset + 1);
    if (name == nullptr || !is_name_token(*name)) break;
    // Tokens are taken only once both the qualifier and its name have been seen, so an OF without
    // a name stays unread. With OF at offset 0 and B at offset 1, the loop takes two tokens and
    // the text grows by " OF B".
    for (std::ptrdiff_t i = 0; i <= name_offset; ++i) lexeme_feed.consume();
    text += ' ';
    text += qualifier->value;
    text += ' ';
    text += name->value;
  }
  return text;
}

}  // namespace

DisplayStatementParser::~DisplayStatementParser() = default;

bool DisplayStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::DISPLAY, "DISPLAY");
}

bool DisplayStatementParser::_is_keyword(const Token* token, std::string_view keyword) {
  // Only identifier tokens count, so the literal 'UPON' is an item to show and does not start the
  // UPON phrase.
  if (token == nullptr || token->type != TokenType::IDENTIFIER || token->value.empty()) {
    return false;
  }
  return upper_is(token->value, UpperWord(keyword));
}

void DisplayStatementParser::_parse_at_clause(StatementScope& scope, DisplayStatement& stmt) {
  scope.take();
  const Token* token = scope.next();
  if (token == nullptr) return;
  if (token->type == TokenType::NUMERIC_LITERAL && is_digits_token(token)) {
    scope.take();
    const std::int64_t n = digits_value(token->value);
    stmt.set_position(n / 100, n % 100);
    return;
  }
  std::optional<std::int64_t> line;
  std::optional<std::int64_t> column;
  for (int pass = 0; pass < 2; ++pass) {
    token = scope.next();
    std::optional<std::int64_t>* target = nullptr;
    if (token != nullptr && token->type == TokenType::LINE) {
      target = &line;
    } else if (token != nullptr && token->type == TokenType::IDENTIFIER &&
               support::upper(token->value) == "COLUMN") {
      target = &column;
    } else {
      break;
    }
    scope.take();
    if (auto number = signed_number(scope.next())) {
      scope.take();
      *target = number;
    }
  }
  // One of the two is enough; the other is passed on as empty.
  if (line || column) stmt.set_position(line, column);
}

std::string DisplayStatementParser::_consume_subscript(ITokenStream& lexeme_feed) {
  auto [next, offset] = peek_past_noise(lexeme_feed, 0);
  (void)offset;
  if (next == nullptr || next->type != TokenType::LEFT_PAREN) return "";
  // An unclosed group is reported where it opens, which is where it is wrong.
  const int open_line = token_location(next).line;
  std::vector<std::string> parts;
  // Counts the open parentheses, so in (A(I)) the first ")" lowers it from 2 to 1 and only the
  // second ends the group.
  int depth = 0;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr) break;
    if (token->type == TokenType::LEFT_PAREN) {
      ++depth;
      parts.emplace_back("(");
      lexeme_feed.consume();
      continue;
    }
    if (token->type == TokenType::RIGHT_PAREN) {
      --depth;
      parts.emplace_back(")");
      lexeme_feed.consume();
      if (depth == 0) break;
      continue;
    }
    // An unclosed group must not swallow the rest of the program: it ends
    // at the sentence's period or where the next statement begins.
    if (token->type == TokenType::PERIOD || token->type == TokenType::EOF_ ||
        (!is_layout_token(token) && is_statement_boundary(token))) {
      // The text read so far is still returned, without a closing parenthesis, and the token that
      // ended the group stays unread for parse.
      warn_through_context(lexeme_feed, "Unclosed parenthesis in DISPLAY operand at line " +
                                            std::to_string(open_line));
      break;
    }
    // A group may run over several lines; line breaks are no part of it.
    if (is_layout_token(token)) {
      lexeme_feed.consume();
      continue;
    }
    parts.push_back(token->type == TokenType::STRING_LITERAL ? quote_literal(token->value)
                                                             : token->value.str());
    lexeme_feed.consume();
  }
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    // A blank goes before a part unless the part is a parenthesis or follows an opening one. The
    // parts "(", "A", "(", "1", ")", "B", ")" therefore give "(A(1) B)", which keeps neighbouring
    // subscripts apart.
    if (i > 0 && part != "(" && part != ")" && parts[i - 1] != "(") text += ' ';
    text += part;
  }
  return text;
}

korvane::NodePtr DisplayStatementParser::parse(ITokenStream& lexeme_feed,
                                               core::ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  std::shared_ptr<DisplayStatement> stmt = scope.create<DisplayStatement>();
  // The code below dereferences stmt, so a null from create is replaced by a node made at the
  // scope's location.
  if (!stmt) stmt = korvane::make_node<DisplayStatement>(scope.location());

  for (const Token* token = scope.next(); token != nullptr; token = scope.next()) {
    if (token->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      break;
    }
    if (_is_keyword(token, "END-DISPLAY")) {
      lexeme_feed.consume();
      break;
    }
    if (_is_keyword(token, "UPON")) {
      scope.take();
      const Token* device = scope.next();
      if (device != nullptr && device->type != TokenType::EOF_)
        stmt->set_output_device(scope.take().value);
      continue;
    }
    if (token->type == TokenType::AT) {
      _parse_at_clause(scope, *stmt);
      continue;
    }
    if (token->type == TokenType::WITH || token->type == TokenType::NO) {
      if (token->type == TokenType::WITH) {
        scope.take();
        token = scope.next();
      }
      // WITH may be left out, but NO and ADVANCING must both be there; a phrase broken off earlier
      // ends the statement without setting the flag.
      if (token == nullptr || token->type != TokenType::NO) break;
      scope.take();
      const Token* adv_token = scope.next();
      if (adv_token == nullptr || adv_token->type != TokenType::ADVANCING) break;
      scope.take();
      stmt->set_no_advancing(true);
      continue;
    }
    // [ON] EXCEPTION and NOT [ON] EXCEPTION end the items; their bodies
    // end at END-DISPLAY, the period or a word of a statement around it.
    if (is_word(token, "EXCEPTION") || token->type == TokenType::ON ||
        continuation_at(lexeme_feed) == Continuation::kNotException) {
      ExceptionBodies bodies =
          read_exception_clauses(scope, "END-DISPLAY", ExceptionPhrases::kEnclosingFirst);
      // With neither body read there is nothing to store, and another turn could meet the same
      // token again.
      if (!bodies.on_exception && !bodies.not_on_exception) break;
      if (bodies.on_exception) stmt->_set_clause("on_exception", std::move(*bodies.on_exception));
      if (bodies.not_on_exception)
        stmt->_set_clause("not_on_exception", std::move(*bodies.not_on_exception));
      // If the bodies already closed the sentence, no further terminator is taken here. Otherwise
      // END-DISPLAY is tried first and the period only when that word is absent.
      if (!scope.sentence_closed() && !scope.consume_end("END-DISPLAY")) scope.consume_period();
      break;
    }
    // This must come before the item code below, which accepts names and would take the word that
    // starts the next statement as one more item.
    if (is_name_token(*token) && scope.at_end()) break;
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    // FUNCTION name [(arguments)] [(reference modification)] is one item,
    // whatever kind the lexer gave the name (RANDOM is a keyword of its own).
    if (std::optional<std::string> call = consume_function_operand(lexeme_feed)) {
      stmt->add_display_item(korvane::models::normalize_operand_text(*call));
      continue;
    }
    // A signed number is one literal: DISPLAY -1 ' ' +5.
    if (std::optional<std::string> number = consume_signed_numeric(lexeme_feed)) {
      stmt->add_display_item(*number);
      continue;
    }
    switch (token->type) {
      case TokenType::STRING_LITERAL:
      case TokenType::IDENTIFIER:
      case TokenType::NUMERIC_LITERAL:
      case TokenType::LEVEL_NUMBER:
      case TokenType::FIGURATIVE_CONSTANT:
        break;
      default:
        // A keyword that can also serve as a name is still an item; another kind of token ends the
        // statement and stays unread.
        if (!is_name_token(*token)) return stmt;
    }
    const Token& item_token = lexeme_feed.consume();
    std::string item_value = item_token.value;
    // ALL and its literal are one item: DISPLAY ALL '*' shows one '*'.
    if (item_token.type == TokenType::FIGURATIVE_CONSTANT && upper_is(item_value, "ALL")) {
      const Token* literal = scope.next();
      if (literal != nullptr && (literal->type == TokenType::STRING_LITERAL ||
                                 literal->type == TokenType::FIGURATIVE_CONSTANT ||
                                 literal->type == TokenType::NUMERIC_LITERAL)) {
        const Token& all_of = lexeme_feed.consume();
        item_value += ' ';
        item_value += all_of.type != TokenType::STRING_LITERAL ? all_of.value.str()
                      : all_of.raw_value && !all_of.raw_value->empty()
                          ? *all_of.raw_value
                          : quote_literal(all_of.value);
      }
      stmt->add_display_item(item_value);
      continue;
    }
    if (item_token.type == TokenType::STRING_LITERAL) {
      item_value = item_token.raw_value && !item_token.raw_value->empty()
                       ? *item_token.raw_value
                       : quote_literal(item_token.value);
    } else if (is_name_token(item_token)) {
      // The order follows the source: A OF B (I) grows from "A" to "A OF B" and then to "A OF
      // B(I)". Without a group the subscript call adds nothing, so the text does not end in ")"
      // and the second call is skipped.
      item_value += consume_qualification(lexeme_feed);
      item_value += _consume_subscript(lexeme_feed);
      // A subscript may be followed by a reference modification.
      if (item_value.back() == ')') item_value += _consume_subscript(lexeme_feed);
      item_value = korvane::models::normalize_operand_text(item_value);
    }
    stmt->add_display_item(item_value);
  }
  return stmt;
}

}  // namespace korvane::parsers::statements
