// The character-stream reader: one cursor over the whole source, counting
// line feeds and columns in code points.

#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/lexer_chars.hpp"

namespace korvane {

using lexer_detail::is_digit;
using lexer_detail::is_word_char;

SourceLocation CobolLexerPure::get_current_location() const {
  return SourceLocation(current_line + 1, current_column + 1, 1);
}

// Looks ahead by code points, not bytes: it decodes on a local copy of the cursor, so the shared
// state stays put. Each step of `offset` costs one decode; a negative offset or one past the end
// gives nullopt.
std::optional<char32_t> CobolLexerPure::peek_char(std::ptrdiff_t offset) const {
  if (offset < 0) return std::nullopt;
  std::size_t pos = byte_pos_;
  for (std::ptrdiff_t i = 0; i < offset; ++i) {
    if (pos >= source.size()) return std::nullopt;
    support::decode_utf8(source, pos);
  }
  if (pos >= source.size()) return std::nullopt;
  return support::decode_utf8(source, pos);
}

// The readers here move the cursor through this method, which keeps the byte offset, code point
// count, line and column in step. Passing a two-byte character adds 2 to byte_pos_ but 1 to
// current_pos and current_column.
std::optional<char32_t> CobolLexerPure::advance_char() {
  if (byte_pos_ >= source.size()) return std::nullopt;
  char32_t c = support::decode_utf8(source, byte_pos_);
  ++current_pos;
  if (c == U'\n') {
    ++current_line;
    current_column = 0;
  } else {
    ++current_column;
  }
  return c;
}

// A line feed is not skipped; it stays for the caller to see.
void CobolLexerPure::skip_whitespace() {
  while (auto c = peek_char()) {
    if (*c != U' ' && *c != U'\t' && *c != U'\r') break;
    advance_char();
  }
}

Token CobolLexerPure::read_comment() {
  SourceLocation loc = get_current_location();
  const std::size_t start = byte_pos_;
  while (auto c = peek_char()) {
    if (*c == U'\n') break;
    advance_char();
  }
  return Token(TokenType::COMMENT, source.substr(start, byte_pos_ - start), loc);
}

Token CobolLexerPure::read_numeric_literal() {
  SourceLocation loc = get_current_location();
  const std::size_t start = byte_pos_;
  bool digits = false, point = false, exponent = false;
  while (auto c = peek_char()) {
    if (is_digit(*c)) {
      advance_char();
      // An exponent needs a digit before it, and no point is taken after one: 12E-3.5 yields 12E-3
      // and leaves .5 unread.
      digits = true;
    } else if (*c == U'.' && !point && !exponent) {
      advance_char();
      point = true;
    } else if ((*c == U'E' || *c == U'e') && digits && !exponent) {
      advance_char();
      if (auto s = peek_char(); s && (*s == U'+' || *s == U'-')) advance_char();
      exponent = true;
    } else {
      break;
    }
  }
  return Token(TokenType::NUMERIC_LITERAL, source.substr(start, byte_pos_ - start), loc);
}

// The cursor must stand on the opening quote. The token holds decoded content without its quotes:
// 'IT''S' becomes IT'S.
Token CobolLexerPure::read_string_literal(char32_t quote_char) {
  SourceLocation loc = get_current_location();
  advance_char();  // the opening quote, taken as it is
  std::string content;
  while (true) {
    auto c = peek_char();
    // Line feeds do not end a literal, so an unclosed one runs to the end of the source. The error
    // is recorded, and the token is still returned with what was read.
    if (!c) {
      std::string offending;
      support::append_utf8(offending, quote_char);
      offending += content;
      errors.emplace_back("Unterminated string literal", loc, std::move(offending));
      break;
    }
    if (*c == quote_char) {
      advance_char();
      if (auto d = peek_char(); d && *d == quote_char) {
        support::append_utf8(content, quote_char);
        advance_char();
        continue;
      }
      break;
    }
    support::append_utf8(content, *c);
    advance_char();
  }
  return Token(TokenType::STRING_LITERAL, std::move(content), loc);
}

// If the cursor is not on a word character, nothing is consumed and the word is empty, so callers
// must check first.
Token CobolLexerPure::read_identifier() {
  SourceLocation loc = get_current_location();
  const std::size_t start = byte_pos_;
  bool ascii = true;
  while (auto c = peek_char()) {
    if (!is_word_char(*c)) break;
    if (*c >= 0x80) ascii = false;
    advance_char();
  }
  std::string word = source.substr(start, byte_pos_ - start);
  // Classify before the return, which moves the word away.
  TokenType kind = lexer_detail::classify_word(word, ascii);
  return Token(kind, std::move(word), loc);
}

}  // namespace korvane
