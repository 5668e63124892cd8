#pragma once

// Character classes and small text helpers shared by the lexer's files.
// ASCII characters never reach ICU; the others go through support::text.

#include <unicode/uchar.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::lexer_detail {

inline bool ascii_alpha(char32_t c) { return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }
inline bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Unicode letter (Lu, Ll, Lt, Lm, Lo).
inline bool is_letter(char32_t c) { return c < 0x80 ? ascii_alpha(c) : support::is_alpha(c); }
// Numeric type Decimal or Digit.
inline bool is_digit(char32_t c) { return c < 0x80 ? ascii_digit(c) : support::is_digit(c); }
// Letter, any numeric type, hyphen or underscore.
inline bool is_word_char(char32_t c) {
  if (c < 0x80) return ascii_alpha(c) || ascii_digit(c) || c == '-' || c == '_';
  return support::is_alpha(c) || support::is_numeric(c);
}
// Letter or any numeric type.
inline bool is_alnum(char32_t c) {
  return c < 0x80 ? (ascii_alpha(c) || ascii_digit(c)) : support::is_alnum(c);
}
inline bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  return support::is_space(c);
}
// The simple upper-case mapping of one character equals the ASCII letter `up`.
inline bool upper_is(char32_t c, char up) {
  if (c < 0x80) return (ascii_alpha(c) ? (c & ~0x20u) : c) == static_cast<char32_t>(up);
  return u_toupper(static_cast<UChar32>(c)) == static_cast<UChar32>(up);
}

// Characters of a UTF-8 text (as code-point-free views when ASCII).
inline std::string to_utf8(std::string_view s) { return std::string(s); }
inline std::string to_utf8(std::u32string_view s) { return support::from_u32(s); }
inline void append_utf8(std::string& out, char c) { out.push_back(c); }
inline void append_utf8(std::string& out, char32_t c) { support::append_utf8(out, c); }

// Code point `idx` of a UTF-8 line, or 0 when the line is shorter.
char32_t cp_at(std::string_view line, std::size_t idx);
// The line has more than 6 characters and "-" in column 7.
bool has_dash_indicator(std::string_view line);
// ASCII case-insensitive search (exact for the ASCII words the lexer looks for).
bool contains_ci(std::string_view hay, std::string_view needle);
std::size_t find_ci(std::string_view hay, std::string_view needle);

// The vocabulary tables, built on first use (safe during static initialisation).
const VocabMap& keywords_table();
const VocabMap& single_char_table();
const VocabMap& figurative_table();
const VocabMap& prefix_table();

// The kind of a word: keyword, figurative constant, two-digit level number
// or identifier. `word` is UTF-8 as written.
TokenType classify_word(std::string_view word, bool ascii);

// An ASCII word of at most 15 bytes, upper-cased and zero-padded into two
// machine words with its length in the last byte: what the word table
// compares, two loads and no call per probe.
struct WordKey {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  bool operator==(const WordKey&) const = default;
};
inline constexpr std::size_t kWordKeyMax = 15;

// Builds the key of `word` (ASCII, size <= kWordKeyMax).
inline WordKey make_word_key(const char* word, std::size_t size) {
  unsigned char buf[16] = {};
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    buf[i] = static_cast<unsigned char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 32 : 0));
  }
  buf[15] = static_cast<unsigned char>(size);
  WordKey key;
  std::memcpy(&key.lo, buf, 8);
  std::memcpy(&key.hi, buf + 8, 8);
  return key;
}

// make_word_key at compile time: the same bytes, placed by shifts.
constexpr WordKey constant_word_key(std::string_view word) {
  unsigned char buf[16] = {};
  for (std::size_t i = 0; i < word.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(word[i]);
    buf[i] = static_cast<unsigned char>(c - (static_cast<unsigned char>(c - 'a') < 26 ? 32 : 0));
  }
  buf[15] = static_cast<unsigned char>(word.size());
  WordKey key;
  for (std::size_t i = 0; i < 8; ++i) {
    const std::size_t shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
    key.lo |= static_cast<std::uint64_t>(buf[i]) << shift;
    key.hi |= static_cast<std::uint64_t>(buf[8 + i]) << shift;
  }
  return key;
}

// Keywords and figurative constants in one table over WordKey. A keyword
// wins over a figurative constant of the same spelling, as in
// classify_word. Returns the kind, or nullopt for any other word.
std::optional<TokenType> find_word_kind(const WordKey& key);

}  // namespace korvane::lexer_detail
