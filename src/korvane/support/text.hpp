#pragma once

// Text helpers with Python str semantics over UTF-8 std::string.
// Positions, columns and lengths that reach users count code points; the
// byte-level helpers say so in their names. ASCII input takes fast paths
// that never call into ICU.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::support {

// --- UTF-8 <-> code points -------------------------------------------------
// Decodes one code point at byte offset `pos`, advancing `pos`. Malformed
// bytes decode as U+FFFD and advance by one byte (never loops, never reads
// past the end).
char32_t decode_utf8(std::string_view s, std::size_t& pos);
void append_utf8(std::string& out, char32_t cp);
std::u32string to_u32(std::string_view s);
std::string from_u32(std::u32string_view s);
bool is_valid_utf8(std::string_view s);
bool is_ascii(std::string_view s);
// The first byte at or after `pos` that is no ASCII space (' '), or
// s.size(). Runs of spaces are passed eight bytes at a time: source lines
// open with long indents, and the lexer and the format detection skip them
// on every line.
inline std::size_t skip_spaces(std::string_view s, std::size_t pos) {
  constexpr std::uint64_t kSpaces = 0x2020202020202020ULL;
  while (s.size() - pos >= 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + pos, 8);
    if (const std::uint64_t diff = w ^ kSpaces; diff != 0) {
      // The first byte that is no space, in memory order.
      if constexpr (std::endian::native == std::endian::little)
        return pos + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
      else
        return pos + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
    }
    pos += 8;
  }
  while (pos < s.size() && s[pos] == ' ') ++pos;
  return pos;
}
// Number of code points.
std::size_t cp_length(std::string_view s);
// Byte offset of the code point with index `cp_index` (clamped to size()).
std::size_t cp_offset(std::string_view s, std::size_t cp_index);
// Python s[start:end] by code point indexes (non-negative, clamped).
std::string cp_slice(std::string_view s, std::size_t start, std::size_t end = std::string::npos);

// --- Character classes of one code point (Python str.isX on one char) ------
bool is_space(char32_t c);      // str.isspace
bool is_alpha(char32_t c);      // str.isalpha
bool is_decimal(char32_t c);    // str.isdecimal (Unicode Nd)
bool is_digit(char32_t c);      // str.isdigit (Nd plus Digit numeric type)
bool is_numeric(char32_t c);    // str.isnumeric
bool is_alnum(char32_t c);      // str.isalnum
bool is_printable(char32_t c);  // str.isprintable (what repr() shows unescaped)
// Python's \w in re with UNICODE: alnum or '_'.
bool is_word_char(char32_t c);

// Whole-string forms: false for the empty string, like Python.
bool isspace(std::string_view s);
bool isdigit(std::string_view s);
bool isdecimal(std::string_view s);
bool isalnum(std::string_view s);
bool isalpha(std::string_view s);
bool isupper(std::string_view s);

// --- Case mapping (full Unicode: "ß".upper() == "SS") ----------------------
std::string upper(std::string_view s);
std::string lower(std::string_view s);
// ASCII-only case fold, for keyword tests.
std::string ascii_upper(std::string_view s);
// In line: keyword tests call it everywhere, and most are decided by the
// size or the first byte.
inline bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const char x = a[i];
    const char y = b[i];
    if (x == y) continue;
    if ((x >= 'a' && x <= 'z' ? static_cast<char>(x - 'a' + 'A') : x) !=
        (y >= 'a' && y <= 'z' ? static_cast<char>(y - 'a' + 'A') : y))
      return false;
  }
  return true;
}
bool starts_with_ci(std::string_view s, std::string_view prefix);

// --- Whitespace and splitting ----------------------------------------------
std::string_view strip(std::string_view s);  // Python str.strip() (Unicode whitespace)
std::string_view lstrip(std::string_view s);
std::string_view rstrip(std::string_view s);
// Python str.strip(chars): strips any of the code points in `chars`.
std::string_view strip_chars(std::string_view s, std::string_view chars);
std::string_view rstrip_chars(std::string_view s, std::string_view chars);
std::string_view lstrip_chars(std::string_view s, std::string_view chars);
// Python str.split() with no separator: runs of whitespace, no empty items.
std::vector<std::string> split_ws(std::string_view s);
// Python str.split(sep) with a non-empty separator; maxsplit -1 means all.
std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit = -1);
// Source lines as the compiler counts them: only \n, \r\n and a lone \r end one.
std::vector<std::string> splitlines(std::string_view s, bool keepends = false);
// The same cut as views into `s`, without copies: the lines as they stand
// in the text, boundaries dropped unless `keepends`; a boundary at the very
// end opens no further line.
std::vector<std::string_view> splitlines_view(std::string_view s, bool keepends = false);
// The same lines one at a time, for a caller that reads each once.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text, bool keepends = false)
      : text_(text), keepends_(keepends) {}
  // The next line into `line`; false after the last.
  bool next(std::string_view& line);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool keepends_;
};
std::string join(const std::vector<std::string>& parts, std::string_view sep);
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);
// Python str.expandtabs(tabsize), counting columns in code points.
std::string expandtabs(std::string_view s, int tabsize = 8);
// Text-mode reading's newline rule: CR LF and a lone CR become LF.
std::string universal_newlines(std::string text);

}  // namespace korvane::support
