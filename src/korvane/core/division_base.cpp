/*
 * Answers, without consuming a token, whether the cursor stands where a division or program unit
 * ends or a headerless one starts. The three lookahead tests read the token at offset 0 first and,
 * only if it could fit, walk past layout tokens to the word that settles it. They keep no state
 * between calls, so a division parser can repeat them at each step of its loop. A null token
 * counts as end of input and answers false.
 */
#include "korvane/core/division_base.hpp"

#include "korvane/support/text.hpp"

namespace korvane::core {

IDivisionHost::~IDivisionHost() = default;

BaseDivisionParser::BaseDivisionParser() = default;
BaseDivisionParser::~BaseDivisionParser() = default;

const std::vector<std::string>& BaseDivisionParser::division_keywords() const {
  // Static because a reference is returned: the empty list must outlive the call.
  static const std::vector<std::string> none;
  return none;
}

namespace {

bool is_division_word(std::string_view upper_word) {
  return upper_word == "IDENTIFICATION" || upper_word == "ID" || upper_word == "ENVIRONMENT" ||
         upper_word == "DATA" || upper_word == "PROCEDURE";
}

}  // namespace

bool at_division_boundary(const core::ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr) return false;
  if (is_division_header(token->type)) return true;
  // Upper-cased on the stack: nearly every word tested here is short.
  const std::string_view value = token->value;
  char buffer[32];
  // Declared outside the branches because `word` is a view into either this string or `buffer`,
  // and is read until the function ends.
  std::string long_word;
  std::string_view word;
  if (value.size() <= sizeof buffer) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      buffer[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
    }
    word = std::string_view(buffer, value.size());
  } else {
    long_word = support::ascii_upper(value);
    word = long_word;
  }
  // A header that reached the stream as one value ("DATA DIVISION").
  const std::size_t blank = word.find(' ');
  // For "data division" the blank is at 4: "DATA" is a division word and the stripped rest is
  // "DIVISION", so the answer is true. "DATA RECORD" fails on the rest.
  if (blank != std::string::npos) {
    return is_division_word(word.substr(0, blank)) &&
           support::strip(word.substr(blank + 1)) == "DIVISION";
  }
  if (!is_division_word(word)) return false;
  // The first token that is not layout decides, so DATA followed by another word is no header. The
  // loop has no bound of its own and relies on peek returning null past the end.
  for (std::ptrdiff_t offset = 1;; ++offset) {
    const Token* next = lexeme_feed.peek(offset);
    if (next == nullptr) return false;
    if (is_layout(next->type)) continue;
    return support::iequals_ascii(next->value, "DIVISION");
  }
}

bool is_unit_end_word(std::string_view upper_word) {
  return upper_word == "PROGRAM" || upper_word == "CLASS" || upper_word == "METHOD" ||
         upper_word == "FACTORY" || upper_word == "OBJECT";
}

namespace {

// The first token at or after `offset` that is no layout token.
const Token* division_base_word_at(const core::ITokenStream& lexeme_feed, std::ptrdiff_t offset) {
  for (;; ++offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr || !is_layout(token->type)) return token;
  }
}

}  // namespace

bool at_unit_end(const core::ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  // The type is tested as well as the text, so a quoted "END" in a statement does not close the
  // unit.
  if (token == nullptr || token->type == TokenType::STRING_LITERAL ||
      !support::iequals_ascii(token->value, "END"))
    return false;
  const Token* partner = division_base_word_at(lexeme_feed, 1);
  return partner != nullptr && partner->type != TokenType::STRING_LITERAL &&
         is_unit_end_word(support::ascii_upper(partner->value));
}

bool at_headerless_unit_start(const core::ITokenStream& lexeme_feed) {
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || token->type == TokenType::STRING_LITERAL) return false;
  if (support::iequals_ascii(token->value, "METHOD-ID")) return true;
  if (!support::iequals_ascii(token->value, "FACTORY") &&
      !support::iequals_ascii(token->value, "OBJECT"))
    return false;
  // FACTORY and OBJECT count only when a period follows, while METHOD-ID above is enough by
  // itself.
  const Token* next = division_base_word_at(lexeme_feed, 1);
  return next != nullptr && next->type == TokenType::PERIOD;
}

}  // namespace korvane::core
