/*
 * Turns one SET statement into a SetStatement node. The parser works strictly left to right: it
 * collects receiving items until TO, UP or DOWN, lets that word and its successor choose the set
 * type, and reads at most one value operand. The scope and lexeme_feed share one cursor, so an
 * operand helper called on the feed also moves the scope. When the statement stops early, parse
 * returns the node as filled so far, so users of the node must expect a missing type or value.
 */
#include "korvane/parsers/statements/setting_verb.hpp"

#include <memory>
#include <optional>

#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/_utils.hpp"
#include "korvane/parsers/statements/_utils_io.hpp"
#include "korvane/parsers/statements/_utils_loops.hpp"
#include "korvane/parsers/statements/_utils_scope.hpp"
#include "korvane/parsers/statements/setting_verb_internal.hpp"

namespace korvane::parsers::statements {

namespace {

using models::statements::SetStatement;
using models::statements::SetType;

// The word of a token for keyword tests: literals are operands and never
// read as keywords ('TRUE' after TO is a value, not the condition form).
std::string _val(const Token* token) {
  // The empty string stands for both null and literals. It equals no keyword, so callers can
  // compare the result without a null test.
  if (token == nullptr || token->type == TokenType::STRING_LITERAL ||
      token->type == TokenType::NUMERIC_LITERAL)
    return std::string();
  return token_value_upper(token);
}

// _val(token) == upper, without the upper-case copy.
bool val_is(const Token* token, std::string_view upper) {
  return token != nullptr && token->type != TokenType::STRING_LITERAL &&
         token->type != TokenType::NUMERIC_LITERAL && upper_is(token->value, upper);
}

// The next meaningful token; the end-of-input marker counts as none.
const Token* next_token(StatementScope& scope) {
  const Token* token = scope.next();
  return token != nullptr && token->type == TokenType::EOF_ ? nullptr : token;
}

}  // namespace

std::string _strip_period(const std::string& value) {
  // "12." becomes "12" and "1.." becomes "1.", since one period at most is dropped. The size test
  // also keeps back() from being called on an empty string.
  if (value.size() >= 2 && value.back() == '.') return value.substr(0, value.size() - 1);
  return value;
}

namespace {

// One value operand's text; "" when none could be read.
std::string _consume_set_value(ITokenStream& lexeme_feed) {
  // A sign before a one- or two-digit number (DOWN BY -1): the number
  // arrives as a level-number token, which the shared operand reader does
  // not take after a sign.
  const Token* sign = lexeme_feed.peek();
  if (sign != nullptr && (sign->type == TokenType::MINUS || sign->type == TokenType::PLUS)) {
    // Only peeks, so a sign before any other kind of token is still in the stream for
    // consume_value_operand.
    const Token* number = lexeme_feed.peek(1);
    if (number != nullptr && number->type == TokenType::LEVEL_NUMBER) {
      std::string text = lexeme_feed.consume().value;
      // The sign is consumed in its own statement first, which fixes the order: "-" and "1." are
      // joined to "-1." and returned as "-1".
      return _strip_period(text + lexeme_feed.consume().value);
    }
  }
  std::optional<std::string> text = consume_value_operand(lexeme_feed);
  return _strip_period(text.value_or(""));
}

}  // namespace

SetStatementParser::~SetStatementParser() = default;

bool SetStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::SET, "SET");
}

core::NodePtr SetStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = scope.create<SetStatement>();

  for (const Token* token = next_token(scope); token != nullptr; token = next_token(scope)) {
    // A period before any verb ends the statement here, with targets but no set type.
    if (scope.consume_period()) return node;
    if (val_is(token, "TO") || val_is(token, "UP") || val_is(token, "DOWN")) break;
    // The end test is asked for identifiers alone. The word it stops at stays in the stream for
    // the next reader.
    if (token->type == TokenType::IDENTIFIER && scope.at_end()) break;
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    if (token->type == TokenType::IDENTIFIER || token->type == TokenType::STRING_LITERAL ||
        token->type == TokenType::OF) {
      // These two words are consumed without becoming targets: SET ADDRESS OF X TO P yields the
      // target X and the flag. The flag belongs to the node, not to one target. A literal
      // 'ADDRESS' fails val_is and is kept as a target.
      const bool address_word = val_is(token, "ADDRESS") || val_is(token, "OF");
      if (val_is(token, "ADDRESS")) node->targets_address_of = true;
      std::string value = lexeme_feed.consume().value;
      if (!address_word)
        node->add_target(consume_optional_qualifiers(lexeme_feed, std::move(value)));
      continue;
    }
    break;
  }

  // The loop can stop at a verb, at a foreign token or at the end of input, so the token is
  // fetched again and tested from scratch.
  const Token* head = next_token(scope);
  if (head == nullptr) return node;
  const std::string head_word = _val(head);
  if (head_word == "TO") {
    scope.take();
    if (const Token* next = next_token(scope)) {
      const std::string word = _val(next);
      if (word == "TRUE" || word == "FALSE") {
        node->set_set_type(word == "TRUE" ? SetType::TO_TRUE : SetType::TO_FALSE);
        scope.take();
      } else if (word == "ON" || word == "OFF") {
        // A mnemonic switch turned on or off.
        node->set_set_type(SetType::TO);
        node->set_value(word);
        scope.take();
      } else if (word == "ADDRESS") {
        scope.take();
        if (val_is(next_token(scope), "OF")) scope.take();
        node->set_set_type(SetType::TO);
        const Token* operand = next_token(scope);
        // The period is left for consume_period below. SET P TO ADDRESS OF followed by a period
        // therefore has type TO and no value.
        if (operand != nullptr && operand->type != TokenType::PERIOD)
          node->set_value(_consume_set_value(lexeme_feed), true);
      } else if (next->type != TokenType::PERIOD) {
        // Set inside this branch, so a TO followed directly by a period leaves the type unset.
        node->set_set_type(SetType::TO);
        node->set_value(_consume_set_value(lexeme_feed));
      }
    }
  } else if (head_word == "UP" || head_word == "DOWN") {
    scope.take();
    // BY is optional: UP BY 1 and UP 1 give the same node.
    if (val_is(next_token(scope), "BY")) scope.take();
    node->set_set_type(head_word == "UP" ? SetType::UP_BY : SetType::DOWN_BY);
    const Token* operand = next_token(scope);
    if (operand != nullptr && operand->type != TokenType::PERIOD)
      node->set_value(_consume_set_value(lexeme_feed));
  } else {
    return node;
  }

  scope.consume_period();
  return node;
}

}  // namespace korvane::parsers::statements
