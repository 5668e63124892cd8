#include "korvane/parsers/statements/set_statement.hpp"

#include <memory>
#include <optional>

#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/loop_operands.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/set_statement_internal.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

namespace {

using models::statements::SetStatement;
using models::statements::SetType;

// The word of a token for keyword tests: literals are operands and never
// read as keywords ('TRUE' after TO is a value, not the condition form).
std::string set_word(const Token* token) {
  if (token == nullptr || token->type == TokenType::STRING_LITERAL ||
      token->type == TokenType::NUMERIC_LITERAL)
    return std::string();
  return token_value_upper(token);
}

// set_word(token) == upper, without the upper-case copy.
bool val_is(const Token* token, std::string_view upper) {
  return token != nullptr && token->type != TokenType::STRING_LITERAL &&
         token->type != TokenType::NUMERIC_LITERAL && upper_is(token->value, upper);
}

bool is_set_full_stop(const Token* token) {
  return token != nullptr && token->type == TokenType::PERIOD;
}

// The next meaningful token; the end-of-input marker counts as none.
const Token* next_set_token(StatementScope& scope) {
  const Token* token = scope.next();
  return token != nullptr && token->type == TokenType::EOF_ ? nullptr : token;
}

}  // namespace

std::string _strip_period(const std::string& value) {
  if (value.size() >= 2 && value.back() == '.') return value.substr(0, value.size() - 1);
  return value;
}

namespace {

// One value operand's text; "" when none could be read.
std::string _consume_set_value(ITokenStream& lexeme_feed) {
  std::optional<std::string> text = consume_value_operand(lexeme_feed);
  return _strip_period(text.value_or(""));
}

}  // namespace

SetStatementParser::~SetStatementParser() = default;

bool SetStatementParser::matches(ITokenStream& lexeme_feed) const {
  return matches_keyword(lexeme_feed, TokenType::SET, "SET");
}

namespace {

using models::statements::SetPhrase;

bool is_phrase_verb(const Token* token) {
  return val_is(token, "TO") || val_is(token, "UP") || val_is(token, "DOWN");
}

// The receiving items of one phrase, up to its TO, UP or DOWN.
void read_set_targets(StatementScope& scope, SetPhrase& phrase) {
  ITokenStream& lexeme_feed = scope.feed();
  for (const Token* token = next_set_token(scope); token != nullptr;
       token = next_set_token(scope)) {
    if (is_set_full_stop(token) || is_phrase_verb(token)) return;
    if (is_name_token(*token) && scope.at_end()) return;
    if (token->type == TokenType::COMMA) {
      scope.take();
      continue;
    }
    if (is_name_token(*token) || token->type == TokenType::STRING_LITERAL ||
        token->type == TokenType::OF) {
      const bool address_word = val_is(token, "ADDRESS") || val_is(token, "OF");
      if (val_is(token, "ADDRESS")) phrase.targets_address_of = true;
      std::string value = lexeme_feed.consume().value;
      if (!address_word)
        phrase.targets.push_back(consume_optional_qualifiers(lexeme_feed, std::move(value)));
      continue;
    }
    return;
  }
}

// TO value, TO TRUE / FALSE / ON / OFF, TO ADDRESS OF x, UP BY or DOWN BY;
// false when none stands at the cursor.
bool read_set_action(StatementScope& scope, SetPhrase& phrase) {
  ITokenStream& lexeme_feed = scope.feed();
  const Token* head = next_set_token(scope);
  if (head == nullptr) return false;
  const std::string head_word = set_word(head);
  if (head_word == "TO") {
    scope.take();
    const Token* next = next_set_token(scope);
    if (next == nullptr) return true;
    const std::string word = set_word(next);
    if (word == "TRUE" || word == "FALSE") {
      phrase.set_type = word == "TRUE" ? SetType::TO_TRUE : SetType::TO_FALSE;
      scope.take();
    } else if (word == "ON" || word == "OFF") {
      // A mnemonic switch turned on or off.
      phrase.set_type = SetType::TO;
      phrase.value = word;
      scope.take();
    } else if (word == "ADDRESS") {
      scope.take();
      if (val_is(next_set_token(scope), "OF")) scope.take();
      phrase.set_type = SetType::TO;
      const Token* operand = next_set_token(scope);
      if (operand != nullptr && operand->type != TokenType::PERIOD) {
        phrase.value = _consume_set_value(lexeme_feed);
        phrase.is_address_of = true;
      }
    } else if (word == "ENTRY") {
      // SET proc-ptr TO ENTRY name: the value keeps the word, as TO ADDRESS
      // OF keeps its mark (the name is an entry point, not a data item);
      // ENTRY opens no ENTRY statement here.
      scope.take();
      phrase.set_type = SetType::TO;
      phrase.value = "ENTRY";
      const Token* operand = next_set_token(scope);
      if (operand != nullptr && operand->type != TokenType::PERIOD) {
        const std::string name = _consume_set_value(lexeme_feed);
        if (!name.empty()) *phrase.value += " " + name;
      }
    } else if (next->type != TokenType::PERIOD) {
      phrase.set_type = SetType::TO;
      phrase.value = _consume_set_value(lexeme_feed);
    }
    return true;
  }
  if (head_word == "UP" || head_word == "DOWN") {
    scope.take();
    if (val_is(next_set_token(scope), "BY")) scope.take();
    phrase.set_type = head_word == "UP" ? SetType::UP_BY : SetType::DOWN_BY;
    const Token* operand = next_set_token(scope);
    if (operand != nullptr && operand->type != TokenType::PERIOD)
      phrase.value = _consume_set_value(lexeme_feed);
    return true;
  }
  return false;
}

// Another phrase follows: names (commas between them allowed), then TO,
// UP or DOWN. Looks ahead only; a bounded run of names.
bool further_phrase_follows(StatementScope& scope) {
  const Token* token = next_set_token(scope);
  if (token == nullptr || !is_name_token(*token) || scope.at_end()) return false;
  const ITokenStream& lexeme_feed = scope.feed();
  std::ptrdiff_t offset = 0;
  for (int names = 0; names < 64; ++names) {
    auto [name, at] = peek_past_noise(lexeme_feed, offset);
    if (name == nullptr || !is_name_token(*name) || is_statement_boundary(name)) return false;
    offset = skip_operand_ahead(lexeme_feed, at);
    auto [after, after_at] = peek_past_noise(lexeme_feed, offset);
    if (is_phrase_verb(after)) return true;
    if (is_kind(after, TokenType::COMMA)) offset = after_at + 1;
  }
  return false;
}

}  // namespace

core::NodePtr SetStatementParser::parse(ITokenStream& lexeme_feed, ParseContext*) const {
  StatementScope scope(lexeme_feed);
  auto node = scope.create<SetStatement>();

  SetPhrase first;
  read_set_targets(scope, first);
  for (const std::string& target : first.targets) node->add_target(target);
  node->targets_address_of = first.targets_address_of;
  if (scope.consume_period()) return node;
  if (!read_set_action(scope, first)) return node;
  if (first.set_type) node->set_set_type(*first.set_type);
  if (first.value) node->set_value(*first.value, first.is_address_of);

  while (further_phrase_follows(scope)) {
    SetPhrase phrase;
    read_set_targets(scope, phrase);
    if (!read_set_action(scope, phrase)) break;
    node->add_further_setting(std::move(phrase));
  }

  scope.consume_period();
  return node;
}

}  // namespace korvane::parsers::statements
