#include "korvane/parsers/divisions/condition_renames_entries.hpp"

#include <algorithm>
#include <string>

#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::parsers::divisions {

using core::ITokenStream;
using korvane::SourceLocation;
using statements::is_kind;
using statements::UpperWord;

namespace {

bool is_empty_value(const Token* token) { return token == nullptr || token->value.empty(); }

bool is_number(const Token* token) {
  return is_kind(token, TokenType::NUMERIC_LITERAL) || is_kind(token, TokenType::LEVEL_NUMBER);
}

bool is_range_end(const Token* token) {
  return is_kind(token, TokenType::STRING_LITERAL) || is_number(token) ||
         is_kind(token, TokenType::FIGURATIVE_CONSTANT);
}

bool is_sign(const Token* token) {
  return is_kind(token, TokenType::MINUS) || is_kind(token, TokenType::PLUS);
}

// One literal of a VALUE list: its text, and whether it was a plain string
// literal (whose text is stored without its delimiters).
struct ValueLiteral {
  std::string text;
  bool quoted = false;
};

// One literal of a VALUE list at the cursor, a sign joined to the number
// after it ("-9.99"); nullopt, consuming nothing, when none stands there.
std::optional<ValueLiteral> take_value_literal(ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (is_sign(token) && is_number(lexeme_feed.peek(1))) {
    std::string value = token->value + lexeme_feed.peek(1)->value;
    lexeme_feed.consume();
    lexeme_feed.consume();
    return ValueLiteral{std::move(value)};
  }
  if (!is_range_end(token)) return std::nullopt;
  // ALL literal is one value, the literal repeated through the item: it
  // keeps its quotes, as a VALUE clause's does, so that it reads back as
  // the literal it is.
  if (is_kind(token, TokenType::FIGURATIVE_CONSTANT) && UpperWord(token) == "ALL") {
    const Token* literal = lexeme_feed.peek(1);
    if (is_kind(literal, TokenType::STRING_LITERAL) ||
        is_kind(literal, TokenType::FIGURATIVE_CONSTANT)) {
      std::string value = token->value + " ";
      if (is_kind(literal, TokenType::STRING_LITERAL))
        value += literal->raw_value ? *literal->raw_value : quote_literal(literal->value);
      else
        value += literal->value;
      lexeme_feed.consume();
      lexeme_feed.consume();
      return ValueLiteral{std::move(value)};
    }
  }
  // A typed literal (X'00', N'..') keeps its form as written: its bare
  // content would read as other characters ("00" for the byte X'00').
  const bool typed = token->type == TokenType::STRING_LITERAL && token->raw_value &&
                     !token->raw_value->empty() && token->raw_value->front() != '\'' &&
                     token->raw_value->front() != '"';
  ValueLiteral value{typed ? *token->raw_value : token->value.str(),
                     token->type == TokenType::STRING_LITERAL && !typed};
  lexeme_feed.consume();
  return value;
}

// Whether the level number at the cursor, on a later line than
// `last_line`, opens the next entry rather than continuing a VALUE list: a
// data name, FILLER or a clause word follows it (a value list goes on with
// a literal, THRU or the FALSE phrase). The period before it may be missing.
bool starts_next_entry(const ITokenStream& lexeme_feed, int last_line) {
  const Token* level = lexeme_feed.peek(0);
  if (!is_kind(level, TokenType::LEVEL_NUMBER) || level->location.line <= last_line) return false;
  std::ptrdiff_t at = 1;
  while (is_kind(lexeme_feed.peek(at), TokenType::NEWLINE)) ++at;
  const Token* next = lexeme_feed.peek(at);
  if (is_empty_value(next) || next->type == TokenType::EOF_ || is_range_end(next) || is_sign(next))
    return false;
  const char first = next->value[0];
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return false;
  const UpperWord word(next);
  return word != "THRU" && word != "THROUGH" && word != "WHEN" && word != "SET" && word != "TO" &&
         word != "FALSE";
}

// Line 0 marks a position the source did not give.
SourceLocation entry_location(const Token& token) {
  return token.location.line > 0 ? token.location : SourceLocation(0, 0);
}

// Line ends may stand between any two words of an entry.
void skip_newlines(ITokenStream& lexeme_feed) {
  while (is_kind(lexeme_feed.peek(0), TokenType::NEWLINE)) lexeme_feed.consume();
}

void consume_closing_period(ITokenStream& lexeme_feed) {
  if (!lexeme_feed.is_empty() && is_kind(lexeme_feed.peek(0), TokenType::PERIOD))
    lexeme_feed.consume();
}

}  // namespace

std::shared_ptr<models::ConditionNameItem> SpecialEntryParser::parse_condition_name_item(
    ITokenStream& lexeme_feed) const {
  const SourceLocation location = entry_location(lexeme_feed.consume());
  skip_newlines(lexeme_feed);
  const Token* name = lexeme_feed.peek(0);
  if (is_empty_value(name) || name->type == TokenType::EOF_) return nullptr;
  auto item = korvane::make_node<models::ConditionNameItem>(name->value, location);
  // The line of the last word read: a level number on a later one may
  // start the next entry.
  int last_line = name->location.line;
  lexeme_feed.consume();

  // Words between the name and VALUE are passed over.
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || token->type == TokenType::PERIOD ||
        token->type == TokenType::LEVEL_NUMBER || token->type == TokenType::EOF_)
      break;
    const UpperWord word(token);
    last_line = std::max(last_line, token->location.line);
    lexeme_feed.consume();
    if (word == "VALUE" || word == "VALUES") {
      // IS or ARE may stand on the next line.
      skip_newlines(lexeme_feed);
      const Token* noise = lexeme_feed.peek(0);
      const UpperWord next(noise);
      if (next == "IS" || next == "ARE") {
        last_line = std::max(last_line, noise->location.line);
        lexeme_feed.consume();
      }
      break;
    }
  }

  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || token->type == TokenType::PERIOD) break;
    if (token->type == TokenType::NEWLINE || token->value == ",") {
      lexeme_feed.consume();
      continue;
    }
    if (starts_next_entry(lexeme_feed, last_line)) break;
    last_line = std::max(last_line, token->location.line);
    if (auto value = take_value_literal(lexeme_feed)) {
      item->add_value(std::move(value->text), value->quoted);
      continue;
    }
    const UpperWord word(token);
    if (word == "THROUGH" || word == "THRU") {
      lexeme_feed.consume();
      // The high end may sit on the next line, and be signed as the low one.
      skip_newlines(lexeme_feed);
      if (auto high = take_value_literal(lexeme_feed))
        item->add_value("THROUGH:" + high->text, high->quoted);
      continue;
    }
    // [WHEN] [SET] [TO] FALSE [IS] literal: the value SET ... TO FALSE moves.
    if (word == "WHEN" || word == "SET" || word == "TO" || word == "FALSE") {
      std::ptrdiff_t at = 0;
      for (const char* noise : {"WHEN", "SET", "TO"}) {
        while (is_kind(lexeme_feed.peek(at), TokenType::NEWLINE)) ++at;
        if (UpperWord(lexeme_feed.peek(at)) == noise) ++at;
      }
      while (is_kind(lexeme_feed.peek(at), TokenType::NEWLINE)) ++at;
      if (UpperWord(lexeme_feed.peek(at)) != "FALSE") break;
      for (std::ptrdiff_t i = 0; i <= at; ++i) lexeme_feed.consume();
      skip_newlines(lexeme_feed);
      if (UpperWord(lexeme_feed.peek(0)) == "IS") lexeme_feed.consume();
      skip_newlines(lexeme_feed);
      if (auto value = take_value_literal(lexeme_feed))
        item->false_value = models::condition_value_text(value->text, value->quoted);
      continue;
    }
    break;
  }
  consume_closing_period(lexeme_feed);
  return item;
}

std::shared_ptr<models::RenamesItem> SpecialEntryParser::parse_renames_item(
    ITokenStream& lexeme_feed) const {
  const SourceLocation location = entry_location(lexeme_feed.consume());
  skip_newlines(lexeme_feed);
  const Token* name_token = lexeme_feed.peek(0);
  if (is_empty_value(name_token) || name_token->type == TokenType::EOF_) return nullptr;
  const std::string name = name_token->value;
  lexeme_feed.consume();

  skip_newlines(lexeme_feed);
  if (UpperWord(lexeme_feed.peek(0)) != "RENAMES") {
    while (!lexeme_feed.is_empty()) {
      const Token* token = lexeme_feed.peek(0);
      if (token == nullptr || token->type == TokenType::PERIOD ||
          token->type == TokenType::LEVEL_NUMBER || token->type == TokenType::EOF_)
        break;
      lexeme_feed.consume();
    }
    return nullptr;
  }
  lexeme_feed.consume();
  skip_newlines(lexeme_feed);
  const Token* from = lexeme_feed.peek(0);
  if (is_empty_value(from) || from->type == TokenType::EOF_) return nullptr;
  lexeme_feed.consume();
  // Either end may be qualified: A OF GRP THRU B OF GRP.
  const std::string renames_from =
      statements::consume_optional_qualifiers(lexeme_feed, from->value);

  std::optional<std::string> renames_through;
  skip_newlines(lexeme_feed);
  const UpperWord word(lexeme_feed.peek(0));
  if (word == "THROUGH" || word == "THRU") {
    lexeme_feed.consume();
    skip_newlines(lexeme_feed);
    const Token* through = lexeme_feed.peek(0);
    if (!is_empty_value(through) && through->type != TokenType::EOF_) {
      lexeme_feed.consume();
      renames_through = statements::consume_optional_qualifiers(lexeme_feed, through->value);
    }
  }
  consume_closing_period(lexeme_feed);
  return korvane::make_node<models::RenamesItem>(name, renames_from, location, renames_through);
}

std::shared_ptr<models::ExecSQLStatement> SpecialEntryParser::parse_exec_sql_in_data(
    ITokenStream& lexeme_feed) const {
  const SourceLocation location = entry_location(lexeme_feed.consume());
  if (!lexeme_feed.is_empty()) lexeme_feed.consume();
  const std::string text = statements::collect_exec_sql_text(lexeme_feed);
  if (support::strip(text).empty()) return nullptr;
  return models::parse_exec_sql(text, location);
}

}  // namespace korvane::parsers::divisions
