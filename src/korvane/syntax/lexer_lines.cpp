// The line-based lexer: the driver, the line scanner and its readers, the
// fixed-format line handler and continued literals.
//
// Every line operation is written once over a character type: `char` for a
// text known to be ASCII (bytes are characters, no decoding, no ICU) and
// `char32_t` for any other text (decoded once). Positions are character
// indexes either way, so columns count code points.

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "korvane/support/profiler.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/lexer_chars.hpp"
#include "korvane/syntax/lexer_internal.hpp"

namespace korvane {

namespace lexer_detail {

char32_t cp_at(std::string_view line, std::size_t idx) {
  if (line.size() > idx) {
    bool ascii = true;
    for (std::size_t i = 0; i <= idx; ++i)
      if (static_cast<unsigned char>(line[i]) >= 0x80) {
        ascii = false;
        break;
      }
    if (ascii) return static_cast<unsigned char>(line[idx]);
  }
  std::size_t pos = 0;
  for (std::size_t i = 0; pos < line.size(); ++i) {
    char32_t c = support::decode_utf8(line, pos);
    if (i == idx) return c;
  }
  return 0;
}

bool has_dash_indicator(std::string_view line) {
  if (line.size() <= static_cast<std::size_t>(FF_INDICATOR)) return false;
  // Seven ASCII bytes (most lines): column 7 is byte 6.
  unsigned char high = 0;
  for (std::size_t i = 0; i <= static_cast<std::size_t>(FF_INDICATOR); ++i)
    high |= static_cast<unsigned char>(line[i]);
  if (high < 0x80) return line[FF_INDICATOR] == '-';
  return cp_at(line, FF_INDICATOR) == U'-';
}

std::size_t find_ci(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  if (hay.size() < needle.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size()) {
      char c = hay[i + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c != needle[k]) break;
      ++k;
    }
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

bool contains_ci(std::string_view hay, std::string_view needle) {
  return find_ci(hay, needle) != std::string_view::npos;
}

TokenType classify_word(std::string_view word, bool ascii) {
  if (ascii) {
    // No key is longer than 15 characters, so a longer word skips the table.
    if (word.size() <= kWordKeyMax)
      if (auto t = find_word_kind(make_word_key(word.data(), word.size()))) return *t;
    if (word.size() == 2 && ascii_digit(static_cast<unsigned char>(word[0])) &&
        ascii_digit(static_cast<unsigned char>(word[1])))
      return TokenType::LEVEL_NUMBER;
    return TokenType::IDENTIFIER;
  }
  std::string key = support::upper(word);
  if (auto t = keywords_table().find(key)) return *t;
  if (figurative_table().contains(key)) return TokenType::FIGURATIVE_CONSTANT;
  if (_level_num_match(word)) return TokenType::LEVEL_NUMBER;
  return TokenType::IDENTIFIER;
}

namespace {

inline SourceLocation loc_at(int line_num, int start_col, std::size_t pos) {
  return SourceLocation(line_num + 1, start_col + static_cast<int>(pos), 1);
}

// Integer value of a one- or two-digit decimal word.
int small_decimal_value(std::string_view word) {
  int v = 0;
  std::size_t pos = 0;
  while (pos < word.size()) {
    char32_t c = support::decode_utf8(word, pos);
    int d = u_charDigitValue(static_cast<UChar32>(c));
    if (d < 0) return -1;
    v = v * 10 + d;
  }
  return v;
}

constexpr std::string_view kDivisionPhrases[] = {"IDENTIFICATION DIVISION", "ID DIVISION",
                                                 "ENVIRONMENT DIVISION", "DATA DIVISION",
                                                 "PROCEDURE DIVISION"};
constexpr TokenType kDivisionKinds[] = {
    TokenType::IDENTIFICATION_DIVISION, TokenType::IDENTIFICATION_DIVISION,
    TokenType::ENVIRONMENT_DIVISION, TokenType::DATA_DIVISION, TokenType::PROCEDURE_DIVISION};
constexpr std::size_t kDivisionWordLen[] = {14, 2, 11, 4, 9};

// Letters, digits, '-' and '_': is_word_char over ASCII.
constexpr auto kAsciiWordChar = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c)
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  return t;
}();

// What an ASCII character starts in the line scanner.
enum class AsciiStart : std::uint8_t {
  Other,
  Blank,
  Quote,
  Digit,
  Prefix,
  Letter,
  Single,
  Ampersand
};
constexpr auto kAsciiStart = [] {
  std::array<AsciiStart, 256> t{};
  for (int c = 0; c < 128; ++c) {
    AsciiStart k = AsciiStart::Other;
    if (c == ' ' || c == '\t')
      k = AsciiStart::Blank;
    else if (c == '"' || c == '\'')
      k = AsciiStart::Quote;
    else if (c >= '0' && c <= '9')
      k = AsciiStart::Digit;
    else if (std::string_view("XNGZUBxngzub").find(static_cast<char>(c)) != std::string_view::npos)
      k = AsciiStart::Prefix;
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')
      k = AsciiStart::Letter;
    else if (std::string_view(".,;:()+-*/=$><!|").find(static_cast<char>(c)) !=
             std::string_view::npos)
      k = AsciiStart::Single;
    else if (c == '&')
      k = AsciiStart::Ampersand;
    t[c] = k;
  }
  return t;
}();

inline bool in_division_first(char32_t c) {
  // DIVISION_FIRST, either case, without a call per word.
  const char32_t up = c & ~char32_t{0x20};
  return c < 0x80 && (up == 'I' || up == 'E' || up == 'D' || up == 'P');
}

// The line operations over one character type.
template <class Ch>
struct LineOps {
  using SV = std::basic_string_view<Ch>;
  static constexpr bool kAscii = std::is_same_v<Ch, char>;
  // Program text: columns 8 (index 7) through 72.
  static constexpr std::size_t kTextStart = FF_AREA_A;
  static constexpr std::size_t kTextEnd = FF_LINE_END;

  CobolLexerPure& lx;

  static char32_t at(SV t, std::size_t i) {
    if constexpr (kAscii)
      return static_cast<unsigned char>(t[i]);
    else
      return t[i];
  }
  static std::string str(SV t) { return to_utf8(t); }
  static bool all_ascii(SV t) {
    if constexpr (kAscii) {
      return true;
    } else {
      for (char32_t c : t)
        if (c >= 0x80) return false;
      return true;
    }
  }
  static SV lstrip(SV t, std::size_t* removed = nullptr) {
    std::size_t i = 0;
    while (i < t.size() && is_space(at(t, i))) ++i;
    if (removed) *removed = i;
    return t.substr(i);
  }
  static SV rstrip(SV t) {
    std::size_t n = t.size();
    while (n > 0 && is_space(at(t, n - 1))) --n;
    return t.substr(0, n);
  }
  static SV strip(SV t) { return rstrip(lstrip(t)); }
  // The number of plain blanks (' ') that open `t`.
  static std::size_t leading_blanks(SV t) {
    if constexpr (kAscii) {
      return support::skip_spaces(t, 0);
    } else {
      std::size_t i = 0;
      while (i < t.size() && t[i] == U' ') ++i;
      return i;
    }
  }
  static std::size_t find_char(SV t, char32_t c, std::size_t from = 0) {
    for (std::size_t i = from; i < t.size(); ++i)
      if (at(t, i) == c) return i;
    return SV::npos;
  }
  // First index of "VALUE" in the upper-cased text.
  static std::size_t find_value(SV t) {
    static constexpr char kWord[] = "VALUE";
    for (std::size_t i = 0; i + 5 <= t.size(); ++i) {
      std::size_t k = 0;
      while (k < 5 && upper_is(at(t, i + k), kWord[k])) ++k;
      if (k == 5) return i;
    }
    return SV::npos;
  }

  // --- words, numbers, division headers

  std::pair<std::optional<TokenType>, std::size_t> check_division_header(SV text,
                                                                         std::size_t start) const {
    if (start >= text.size() || !in_division_first(at(text, start))) return {std::nullopt, start};
    // The division word, blanks, then DIVISION.
    const std::size_t n = text.size();
    auto written = [&](std::size_t from, std::string_view word) {
      if (n - from < word.size()) return false;
      for (std::size_t i = 0; i < word.size(); ++i)
        if (!upper_is(at(text, from + i), word[i])) return false;
      return true;
    };
    for (std::size_t k = 0; k < std::size(kDivisionPhrases); ++k) {
      const std::size_t len = kDivisionWordLen[k];
      if (!written(start, kDivisionPhrases[k].substr(0, len))) continue;
      std::size_t after = start + len;
      if (after >= n || (at(text, after) != ' ' && at(text, after) != '\t')) continue;
      while (after < n && (at(text, after) == ' ' || at(text, after) == '\t')) ++after;
      if (written(after, "DIVISION")) return {kDivisionKinds[k], start + len};
    }
    return {std::nullopt, start};
  }

  std::pair<Token, std::size_t> read_word(SV text, std::size_t start, int line_num,
                                          int start_col) const {
    SourceLocation loc = loc_at(line_num, start_col, start);
    const std::size_t n = text.size();
    if (start >= n) return {Token(TokenType::IDENTIFIER, "", loc), start};
    if (in_division_first(at(text, start))) {
      auto [kind, end] = check_division_header(text, start);
      if (kind) {
        SV word = lstrip(text.substr(start, end - start));
        std::size_t k = 0;
        while (k < word.size() && !is_space(at(word, k))) ++k;
        return {Token(*kind, str(word.substr(0, k)), loc), end};
      }
    }
    std::size_t pos = start;
    bool ascii = true;
    while (pos < n) {
      char32_t c = at(text, pos);
      if (!is_word_char(c)) break;
      if (c >= 0x80) ascii = false;
      ++pos;
    }
    std::string word = str(text.substr(start, pos - start));
    TokenType kind = classify_word(word, ascii);
    return {Token(kind, std::move(word), loc), pos};
  }

  // read_word for the line scanner, the token built in place in `out`;
  // returns the position after the word. On ASCII text whose bytes may be
  // read sixteen at a time from the word's start (a line inside the
  // lexer's source text), one load gives the word's end, its upper-cased
  // key for the division-header test and the vocabulary, and the token's
  // text.
  std::size_t word_into(SV text, std::size_t start, int line_num, int start_col,
                        std::vector<Token>& out) const {
    if constexpr (!kAscii) {
      auto [tok, next] = read_word(text, start, line_num, start_col);
      out.push_back(std::move(tok));
      return next;
    } else {
      const std::size_t n = text.size();
      const char* const word = text.data() + start;
      const SourceLocation loc = loc_at(line_num, start_col, start);
      std::size_t pos;
      TokenType kind = TokenType::IDENTIFIER;
      if (std::endian::native == std::endian::little && wide_readable(word)) {
        std::uint64_t lo, hi;
        std::memcpy(&lo, word, 8);
        std::memcpy(&hi, word + 8, 8);
        const unsigned stop = word_stops(word, n - start);
        if (stop == 0) {
          // Sixteen word bytes and more: a long name, never in the vocabulary.
          pos = word_end(text.data(), start + 16, n);
          out.emplace_back(kind, word, pos - start, loc);
          count_quiet();
          return pos;
        }
        // At most fifteen bytes: a stop bit is set.
        const std::size_t len = static_cast<std::size_t>(__builtin_ctz(stop));
        pos = start + len;
        if (len < 8) {
          lo &= (std::uint64_t{1} << (8 * len)) - 1;
          hi = 0;
        } else {
          hi &= len == 8 ? 0 : (std::uint64_t{1} << (8 * (len - 8))) - 1;
        }
        WordKey key;
        key.lo = upper_word(lo);
        key.hi = upper_word(hi) | (static_cast<std::uint64_t>(len) << 56);
        std::optional<TokenType> header;
        if (const auto division = division_key_kind(key))
          header = division_follows_word(text, pos) ? division : std::nullopt;
        kind = header ? *header : vocabulary_kind(key, word, len);
        out.emplace_back(kind, TokenText::Packed{lo, hi, len}, loc);
        if (header) return pos;
        if (kind == TokenType::IDENTIFIER && len == 8 && key != kCurrencyKey) {
          count_quiet();
          return pos;
        }
      } else {
        pos = word_end(text.data(), start, n);
        const std::size_t len = pos - start;
        if (len <= kWordKeyMax) {
          const WordKey key = make_word_key(word, len);
          if (const auto division = division_key_kind(key)) {
            if (division_follows_word(text, pos)) {
              out.emplace_back(*division, word, len, loc);
              return pos;
            }
          }
          kind = vocabulary_kind(key, word, len);
        }
        out.emplace_back(kind, word, len, loc);
      }
      const std::size_t len = pos - start;
      if ((len != 8 || kind != TokenType::IDENTIFIER) && kind != TokenType::EXEC &&
          kind != TokenType::END_EXEC)
        count_quiet();
      return pos;
    }
  }

  // Whether the sixteen bytes from `p` lie inside the lexer's source text
  // (the lines it cuts view that text; a caller's own text is read byte
  // by byte).
  bool wide_readable(const char* p) const {
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto begin = reinterpret_cast<std::uintptr_t>(lx.source.data());
    return at >= begin && at - begin + 16 <= lx.source.size();
  }

  // Bit i set when byte i of the sixteen at `p` does not continue a word
  // (or lies at or past `left`, the bytes left on the line).
  static unsigned word_stops(const char* p, std::size_t left) {
#ifdef __SSE2__
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto in_range = [](__m128i x, char lo, char hi) {
      return _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                           _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    // Bytes from 0x80 are negative as signed bytes: in no range.
    const __m128i word = _mm_or_si128(
        _mm_or_si128(in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z'),
                     in_range(v, '0', '9')),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('-')), _mm_cmpeq_epi8(v, _mm_set1_epi8('_'))));
    unsigned stop = ~static_cast<unsigned>(_mm_movemask_epi8(word)) & 0xFFFFu;
#else
    unsigned stop = 0;
    for (unsigned i = 0; i < 16; ++i)
      if (!kAsciiWordChar[static_cast<unsigned char>(p[i])]) stop |= 1u << i;
#endif
    if (left < 16) stop |= (0xFFFFu << left) & 0xFFFFu;
    return stop;
  }

  // a-z upper-cased in eight ASCII bytes (no sum carries into the next
  // byte when every byte is below 0x80).
  static std::uint64_t upper_word(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    const std::uint64_t from_a = x + kOnes * (0x80 - 'a');
    const std::uint64_t past_z = x + kOnes * (0x80 - 'z' - 1);
    return x ^ (((from_a & ~past_z) & kHigh) >> 2);
  }

  // The header kind of a division word (IDENTIFICATION, ID, ENVIRONMENT,
  // DATA, PROCEDURE) by its key, or nullopt.
  static std::optional<TokenType> division_key_kind(const WordKey& key) {
    static constexpr WordKey kKeys[] = {constant_word_key("IDENTIFICATION"),
                                        constant_word_key("ID"), constant_word_key("ENVIRONMENT"),
                                        constant_word_key("DATA"), constant_word_key("PROCEDURE")};
    // The five words differ in length: the length (the key's last byte)
    // picks the one word to compare.
    static constexpr std::int8_t kByLength[16] = {-1, -1, 1,  -1, 3,  -1, -1, -1,
                                                  -1, 4,  -1, 2,  -1, -1, 0,  -1};
    const std::int8_t k = kByLength[(key.hi >> 56) & 15];
    if (k < 0 || key != kKeys[k]) return std::nullopt;
    return kDivisionKinds[k];
  }
  static constexpr WordKey kCurrencyKey = constant_word_key("CURRENCY");

  // "DATA DIVISION" and the like: after the division word that ends at
  // `pos`, blanks and DIVISION.
  static bool division_follows_word(SV text, std::size_t pos) {
    const std::size_t n = text.size();
    if (pos >= n || (text[pos] != ' ' && text[pos] != '\t')) return false;
    std::size_t after = pos + 1;
    while (after < n && (text[after] == ' ' || text[after] == '\t')) ++after;
    return n - after >= 8 && support::iequals_ascii(text.substr(after, 8), "DIVISION");
  }

  // The kind of an ASCII word of at most kWordKeyMax bytes: a reserved
  // word, a figurative constant, a two-digit level number or a name.
  static TokenType vocabulary_kind(const WordKey& key, const char* word, std::size_t len) {
    if (auto t = find_word_kind(key)) return *t;
    if (len == 2 && ascii_digit(static_cast<unsigned char>(word[0])) &&
        ascii_digit(static_cast<unsigned char>(word[1])))
      return TokenType::LEVEL_NUMBER;
    return TokenType::IDENTIFIER;
  }

  // The end of the run of word characters at `pos` in p[0, n). Sixteen
  // bytes are classified at once while that many are left, the last few
  // one by one.
  static std::size_t word_end(const char* p, std::size_t pos, std::size_t n) {
#ifdef __SSE2__
    while (n - pos >= 16) {
      const unsigned stop = word_stops(p + pos, 16);
      if (stop != 0) return pos + static_cast<std::size_t>(__builtin_ctz(stop));
      pos += 16;
    }
#endif
    while (pos < n && kAsciiWordChar[static_cast<unsigned char>(p[pos])]) ++pos;
    return pos;
  }

  // The header kind of a division word as written (any case), or nullopt.
  static std::optional<TokenType> division_word_kind(std::string_view word) {
    for (std::size_t k = 0; k < std::size(kDivisionPhrases); ++k)
      if (word.size() == kDivisionWordLen[k] &&
          support::iequals_ascii(word, kDivisionPhrases[k].substr(0, kDivisionWordLen[k])))
        return kDivisionKinds[k];
    return std::nullopt;
  }

  // read_number for the ASCII line scanner, the token built in place in
  // `out`; returns the position after the number.
  std::size_t number_into(SV text, std::size_t start, int line_num, int start_col,
                          std::vector<Token>& out) const {
    static_assert(kAscii);
    const std::size_t n = text.size();
    const char* const p = text.data();
    std::size_t pos = start;
    bool has_decimal = false, has_exponent = false;
    while (pos < n) {
      const char c = p[pos];
      if (ascii_digit(static_cast<unsigned char>(c))) {
        ++pos;
      } else if (c == '.' && !has_decimal && !has_exponent && pos + 1 < n &&
                 ascii_digit(static_cast<unsigned char>(p[pos + 1]))) {
        has_decimal = true;
        ++pos;
      } else if ((c == 'E' || c == 'e') && pos > start && !has_exponent) {
        ++pos;
        if (pos < n && (p[pos] == '+' || p[pos] == '-')) ++pos;
        has_exponent = true;
      } else {
        break;
      }
    }
    const std::size_t len = pos - start;
    TokenType kind = TokenType::NUMERIC_LITERAL;
    // Without a point or an exponent the text is all digits: one or two of
    // them valued 1..99 make a level number.
    if (!has_decimal && !has_exponent && (len == 1 || len == 2)) {
      const int v = len == 1 ? p[start] - '0' : (p[start] - '0') * 10 + (p[start + 1] - '0');
      if (v >= 1) kind = TokenType::LEVEL_NUMBER;
    }
    out.emplace_back(kind, p + start, len, loc_at(line_num, start_col, start));
    count_quiet();
    return pos;
  }

  // Counts a token just appended that finish_batch passes over (see
  // CobolLexerPure::_quiet_tokens). Every token the scanner makes while the
  // lexer runs ends up in its vector: the comment-entry head, lexed into a
  // vector of its own, is appended whole.
  void count_quiet() const { ++lx._quiet_tokens; }

  std::pair<Token, std::size_t> read_number(SV text, std::size_t start, int line_num,
                                            int start_col) const {
    SourceLocation loc = loc_at(line_num, start_col, start);
    const std::size_t n = text.size();
    if (start >= n) return {Token(TokenType::NUMERIC_LITERAL, "", loc), start};
    std::size_t pos = start;
    bool has_decimal = false, has_exponent = false;
    while (pos < n) {
      char32_t c = at(text, pos);
      if (is_digit(c)) {
        ++pos;
      } else if (c == '.' && !has_decimal && !has_exponent && pos + 1 < n &&
                 is_digit(at(text, pos + 1))) {
        has_decimal = true;
        ++pos;
      } else if ((c == 'E' || c == 'e') && pos > start && !has_exponent) {
        ++pos;
        if (pos < n && (at(text, pos) == '+' || at(text, pos) == '-')) ++pos;
        has_exponent = true;
      } else {
        break;
      }
    }
    std::string value = str(text.substr(start, pos - start));
    TokenType kind = TokenType::NUMERIC_LITERAL;
    if (!has_decimal && !has_exponent && _level_number_1_2digit_match(value)) {
      int v = small_decimal_value(value);
      if (v >= 1 && v <= 99) kind = TokenType::LEVEL_NUMBER;
    }
    return {Token(kind, std::move(value), loc), pos};
  }

  // --- string literals

  CobolLexerPure::SingleLineString try_single_line_string(SV text, std::size_t start, int line_num,
                                                          int start_col) const {
    if (start >= text.size()) return {std::nullopt, text.size(), true};
    SourceLocation loc = loc_at(line_num, start_col, start);
    if constexpr (kAscii) {
      // Most literals hold no doubled quote: their text is taken from the
      // line as it stands, without gathering it first.
      const std::size_t close = text.find(text[start], start + 1);
      if (close != SV::npos && (close + 1 >= text.size() || text[close + 1] != text[start]))
        return {Token(TokenType::STRING_LITERAL, text.data() + start + 1, close - start - 1, loc),
                close + 1, false};
    }
    std::string content;
    if (auto end = scan_quoted(text, start, content))
      return {Token(TokenType::STRING_LITERAL, std::move(content), loc), *end, false};
    return {std::nullopt, text.size(), true};
  }

  // Collects the body of the literal opening at `start` into `content`, a
  // doubled quote standing for one; returns the position after the closing
  // quote, or none when the text ends first.
  std::optional<std::size_t> scan_quoted(SV text, std::size_t start, std::string& content) const {
    const char32_t quote = at(text, start);
    const std::size_t n = text.size();
    std::size_t pos = start + 1;
    if constexpr (kAscii) {
      // Runs between quotes go over whole.
      while (pos < n) {
        const std::size_t hit = text.find(static_cast<char>(quote), pos);
        if (hit == SV::npos) {
          content.append(text.substr(pos));
          return std::nullopt;
        }
        content.append(text.substr(pos, hit - pos));
        if (hit + 1 < n && text[hit + 1] == static_cast<char>(quote)) {
          content += static_cast<char>(quote);
          pos = hit + 2;
        } else {
          return hit + 1;
        }
      }
      return std::nullopt;
    }
    while (pos < n) {
      if (at(text, pos) != quote) {
        append_utf8(content, text[pos]);
        ++pos;
      } else if (pos + 1 < n && at(text, pos + 1) == quote) {
        append_utf8(content, text[pos]);
        pos += 2;
      } else {
        return pos + 1;
      }
    }
    return std::nullopt;
  }

  std::pair<Token, std::size_t> read_string(SV text, std::size_t start, int line_num,
                                            int start_col) {
    if (start >= text.size())
      return {Token(TokenType::STRING_LITERAL, "", loc_at(line_num, start_col, start)),
              text.size()};
    const char32_t quote = at(text, start);
    SourceLocation loc = loc_at(line_num, start_col, start);
    std::string content;
    const std::size_t n = text.size();
    if (auto end = scan_quoted(text, start, content))
      return {Token(TokenType::STRING_LITERAL, std::move(content), loc), *end};
    if (!multi_line_context(line_num)) {
      std::string offending;
      append_utf8(offending, quote);
      offending += content;
      lx.errors.emplace_back("Unterminated string literal", loc, std::move(offending));
    }
    return {Token(TokenType::STRING_LITERAL, std::move(content), loc), n};
  }

  bool multi_line_context(int line_num) const {
    if (lx.free_form) return false;
    const auto& lines = lx.lines;
    std::string_view line =
        line_num >= 0 && static_cast<std::size_t>(line_num) < lines.size() ? lines[line_num] : "";
    if (!has_dash_indicator(line)) return false;
    if (line_num <= 0) return false;
    if (contains_ci(lines[line_num - 1], "VALUE")) return true;
    for (int i = std::max(0, line_num - 2); i <= line_num - 1; ++i)
      if (lines[i].find_first_of("\"'") != std::string_view::npos) return true;
    return false;
  }

  // --- typed literals

  std::optional<std::pair<Token, std::size_t>> read_prefixed(SV text, std::size_t start,
                                                             int line_num, int start_col) {
    const std::size_t n = text.size();
    if (start >= n) return std::nullopt;
    const char32_t first = at(text, start);
    if (!is_prefix_letter(first)) return std::nullopt;
    std::size_t prefix_len = 1;
    if (upper_is(first, 'N') && start + 1 < n && upper_is(at(text, start + 1), 'X')) prefix_len = 2;
    const std::size_t quote_pos = start + prefix_len;
    if (quote_pos >= n || (at(text, quote_pos) != '"' && at(text, quote_pos) != '\''))
      return std::nullopt;
    SourceLocation loc = loc_at(line_num, start_col, start);
    auto r = try_single_line_string(text, quote_pos, line_num, start_col);
    Token token = r.token ? std::move(*r.token) : Token(TokenType::STRING_LITERAL, "", loc);
    if (r.unterminated) {
      token = Token(TokenType::STRING_LITERAL, str(text.substr(quote_pos + 1)), loc);
      if (!lx.free_form)
        lx.errors.emplace_back("Unterminated string literal", loc, str(text.substr(start)));
    }
    token.raw_value = str(text.substr(start, r.pos - start));
    token.location = loc;
    const bool hex = prefix_len == 2 || upper_is(first, 'X');
    if (!r.unterminated && hex && !token.value.empty()) check_hex(token);
    return std::make_pair(std::move(token), r.pos);
  }

  static bool is_prefix_letter(char32_t c) {
    for (char p : {'X', 'N', 'G', 'Z', 'U', 'B'})
      if (upper_is(c, p)) return true;
    return false;
  }

  void check_hex(const Token& token) {
    std::u32string bad;
    std::size_t count = 0;
    std::size_t pos = 0;
    const auto& v = token.value;
    while (pos < v.size()) {
      char32_t c = support::decode_utf8(v, pos);
      ++count;
      bool ok = ascii_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
      if (!ok && bad.find(c) == std::u32string::npos) bad.push_back(c);
    }
    const std::string where = " at line " + std::to_string(token.location.line) + ", column " +
                              std::to_string(token.location.column);
    if (!bad.empty()) {
      std::sort(bad.begin(), bad.end());
      std::string list = "[";
      for (std::size_t i = 0; i < bad.size(); ++i) {
        if (i) list += ", ";
        std::string one;
        support::append_utf8(one, bad[i]);
        list += support::py_repr(one);
      }
      list += "]";
      lx.warnings.push_back("Invalid hex digit(s) " + list + " in typed literal " +
                            *token.raw_value + where);
    } else if (count % 2 == 1) {
      lx.warnings.push_back("Typed literal " + *token.raw_value + where +
                            " has an odd number of hex digits (each byte needs two)");
    }
  }

  // --- literals joined by "&"

  static bool is_layout(TokenType type) {
    return type == TokenType::NEWLINE || type == TokenType::COMMENT ||
           type == TokenType::CONTINUATION || type == TokenType::WHITESPACE;
  }

  // "&" after a literal: the next literal is joined to it.
  void ampersand(std::vector<Token>& out) {
    std::size_t k = out.size();
    while (k > 0 && is_layout(out[k - 1].type)) --k;
    lx._join_tokens = nullptr;
    if (k == 0 || out[k - 1].type != TokenType::STRING_LITERAL || out[k - 1].raw_value) return;
    lx._join_tokens = &out;
    lx._join_literal = k - 1;
    lx._join_after = out.size();
  }

  // Adds a literal to `out`, or joins it to the literal before an "&".
  void push_literal(std::vector<Token>& out, Token&& literal) {
    if (lx._join_tokens == &out && !literal.raw_value && lx._join_after <= out.size()) {
      bool between_layout = true;
      for (std::size_t k = lx._join_after; k < out.size(); ++k)
        if (!is_layout(out[k].type)) between_layout = false;
      lx._join_tokens = nullptr;
      if (between_layout) {
        out[lx._join_literal].value += literal.value;
        return;
      }
    }
    out.push_back(std::move(literal));
    // Outside EXEC blocks and CURRENCY clauses the batch checks pass a
    // literal over.
    count_quiet();
  }

  // --- the line scanner

  // Returns true when the scan stopped at a literal handed to the next line.
  bool scan(SV text, int line_num, int start_col, std::vector<Token>& out) {
    if constexpr (kAscii) return scan_ascii(text, line_num, start_col, out);
    const std::size_t n = text.size();
    std::size_t pos = 0;
    while (pos < n) {
      const char32_t c = at(text, pos);
      if (c == ' ' || c == '\t') {
        ++pos;
        continue;
      }
      if (c == '"' || c == '\'') {
        if (quoted_literal(text, pos, line_num, start_col, out)) return true;
        continue;
      }
      if (is_digit(c)) {
        if (starts_word(text, pos)) {
          pos = word_into(text, pos, line_num, start_col, out);
        } else {
          auto [tok, next] = read_number(text, pos, line_num, start_col);
          out.push_back(std::move(tok));
          pos = next;
        }
        continue;
      }
      if (is_prefix_letter(c)) {
        if (auto r = read_prefixed(text, pos, line_num, start_col)) {
          out.push_back(std::move(r->first));
          pos = r->second;
          continue;
        }
      }
      if (c == '_' || is_letter(c)) {
        pos = word_into(text, pos, line_num, start_col, out);
        continue;
      }
      if (c == '*' && pos + 1 < n && at(text, pos + 1) == '>') {
        out.emplace_back(TokenType::COMMENT, str(text.substr(pos)),
                         loc_at(line_num, start_col, pos));
        return false;
      }
      if (auto kind = single_char_kind(c)) {
        if (c == '.' && pos + 1 < n && is_digit(at(text, pos + 1))) {
          auto [tok, next] = read_number(text, pos, line_num, start_col);
          out.push_back(std::move(tok));
          pos = next;
        } else {
          if constexpr (kAscii) {
            out.emplace_back(*kind, std::string(1, text[pos]), loc_at(line_num, start_col, pos));
          } else {
            std::string v;
            append_utf8(v, text[pos]);
            out.emplace_back(*kind, std::move(v), loc_at(line_num, start_col, pos));
          }
          ++pos;
        }
        continue;
      }
      if (c == '&') {
        ampersand(out);
        ++pos;
        continue;
      }
      std::string ch;
      append_utf8(ch, text[pos]);
      if (lx.is_currency_symbol(c)) {
        out.emplace_back(TokenType::CURRENCY, std::move(ch), loc_at(line_num, start_col, pos));
        ++pos;
        continue;
      }
      lx.errors.emplace_back("Invalid character: " + ch, loc_at(line_num, start_col, pos), ch);
      ++pos;
    }
    return false;
  }

  // scan over ASCII text: the same rules in the same order, picked by one
  // table look-up per token, with runs of blanks passed eight at a time
  // (normalised lines are mostly blanks).
  bool scan_ascii(SV text, int line_num, int start_col, std::vector<Token>& out) {
    const std::size_t n = text.size();
    const char* const p = text.data();
    std::size_t pos = 0;
    while (pos < n) {
      const unsigned char c = static_cast<unsigned char>(p[pos]);
      switch (kAsciiStart[c]) {
        case AsciiStart::Blank:
          pos = skip_blanks(p, pos, n);
          continue;
        case AsciiStart::Quote:
          if (quoted_literal(text, pos, line_num, start_col, out)) return true;
          continue;
        case AsciiStart::Digit:
          if (starts_word(text, pos))
            pos = word_into(text, pos, line_num, start_col, out);
          else
            pos = number_into(text, pos, line_num, start_col, out);
          continue;
        case AsciiStart::Prefix:
          if (auto r = read_prefixed(text, pos, line_num, start_col)) {
            out.push_back(std::move(r->first));
            count_quiet();
            pos = r->second;
            continue;
          }
          pos = word_into(text, pos, line_num, start_col, out);
          continue;
        case AsciiStart::Letter:
          pos = word_into(text, pos, line_num, start_col, out);
          continue;
        case AsciiStart::Single:
          if (c == '*' && pos + 1 < n && p[pos + 1] == '>') {
            out.emplace_back(TokenType::COMMENT, p + pos, n - pos,
                             loc_at(line_num, start_col, pos));
            return false;
          }
          if (c == '.' && pos + 1 < n && ascii_digit(static_cast<unsigned char>(p[pos + 1]))) {
            pos = number_into(text, pos, line_num, start_col, out);
          } else {
            out.emplace_back(*single_char_kind(c), TokenText::Packed{c, 0, 1},
                             loc_at(line_num, start_col, pos));
            if (c != '!' && c != '|') count_quiet();
            ++pos;
          }
          continue;
        case AsciiStart::Ampersand:
          ampersand(out);
          ++pos;
          continue;
        case AsciiStart::Other:
          break;
      }
      if (lx.currency_count != 0 && lx.is_currency_symbol(c)) {
        out.emplace_back(TokenType::CURRENCY, p + pos, 1, loc_at(line_num, start_col, pos));
        ++pos;
        continue;
      }
      std::string ch(1, static_cast<char>(c));
      lx.errors.emplace_back("Invalid character: " + ch, loc_at(line_num, start_col, pos), ch);
      ++pos;
    }
    return false;
  }

  // The position after the run of blanks and tabs at `pos`.
  static std::size_t skip_blanks(const char* p, std::size_t pos, std::size_t n) {
    const std::string_view text(p, n);
    for (;;) {
      pos = support::skip_spaces(text, pos);
      if (pos < n && p[pos] == '\t') {
        ++pos;
        continue;
      }
      return pos;
    }
  }

  static std::optional<TokenType> single_char_kind(char32_t c) {
    switch (c) {
      case '.':
        return TokenType::PERIOD;
      case ',':
        return TokenType::COMMA;
      case ';':
        return TokenType::SEMICOLON;
      case ':':
        return TokenType::COLON;
      case '(':
        return TokenType::LEFT_PAREN;
      case ')':
        return TokenType::RIGHT_PAREN;
      case '+':
        return TokenType::PLUS;
      case '-':
        return TokenType::MINUS;
      case '*':
        return TokenType::MULTIPLY_OP;
      case '/':
        return TokenType::DIVIDE_OP;
      case '=':
        return TokenType::ASSIGN;
      case '$':
        return TokenType::CURRENCY;
      case '>':
        return TokenType::GREATER;
      case '<':
        return TokenType::LESS;
      case '!':
        return TokenType::BANG;
      case '|':
        return TokenType::PIPE;
      case 0xAC:
        return TokenType::NOT_SIGN;
      default:
        return std::nullopt;
    }
  }

  // Text that begins with a digit: a word (1ST-RECORD, 12AB) or a number.
  static bool starts_word(SV text, std::size_t pos) {
    const std::size_t n = text.size();
    std::size_t look = pos;
    while (look < n && is_digit(at(text, look))) ++look;
    std::size_t exponent_end = look;
    if (look < n && upper_is(at(text, look), 'E')) {
      std::size_t digits_start = look + 1;
      if (digits_start < n && (at(text, digits_start) == '+' || at(text, digits_start) == '-'))
        ++digits_start;
      std::size_t probe = digits_start;
      while (probe < n && is_digit(at(text, probe))) ++probe;
      if (probe > digits_start) exponent_end = probe;
    }
    std::size_t scan_pos = exponent_end;
    while (scan_pos < n && at(text, scan_pos) == '-' && scan_pos + 1 < n &&
           is_alnum(at(text, scan_pos + 1))) {
      ++scan_pos;
      while (scan_pos < n && is_alnum(at(text, scan_pos))) {
        if (is_letter(at(text, scan_pos))) return true;
        ++scan_pos;
      }
    }
    if (look < n && is_letter(at(text, look))) {
      if (!upper_is(at(text, look), 'E')) return true;
      if (look + 1 < n && is_digit(at(text, look + 1))) return false;
      if (look + 2 < n && (at(text, look + 1) == '+' || at(text, look + 1) == '-') &&
          is_digit(at(text, look + 2)))
        return false;
      return true;
    }
    return false;
  }

  // Rule for a quote: a closed literal, a literal handed on to the next
  // line (returns true: the scan stops), or one closed at the end of text.
  bool quoted_literal(SV text, std::size_t& pos, int line_num, int start_col,
                      std::vector<Token>& out) {
    auto r = try_single_line_string(text, pos, line_num, start_col);
    if (!r.unterminated) {
      if (r.token) push_literal(out, std::move(*r.token));
      pos = r.pos;
      return false;
    }
    // Only the last literal of a line can be unterminated, so this walk
    // happens at most once per line.
    bool line_start = true;
    for (std::size_t i = 0; i < pos; ++i)
      if (at(text, i) != ' ' && at(text, i) != '\t') {
        line_start = false;
        break;
      }
    const char32_t quote = at(text, pos);
    SourceLocation loc = loc_at(line_num, start_col, pos);
    SV rest = text.substr(pos + 1);
    if (!lx.free_form) {
      const auto& lines = lx.lines;
      const bool next_dash = line_num >= 0 &&
                             static_cast<std::size_t>(line_num) + 1 < lines.size() &&
                             has_dash_indicator(lines[line_num + 1]);
      const bool own_dash = line_start && line_num >= 0 &&
                            static_cast<std::size_t>(line_num) < lines.size() &&
                            has_dash_indicator(lines[line_num]);
      if (next_dash || own_dash) {
        lx._open_string_quote = quote;
        lx._open_string_location = loc;
        lx._open_string_value.push_back(
            open_chunk(rest, static_cast<std::size_t>(start_col) + text.size() - 1));
        return true;
      }
    }
    std::string partial = str(rest);
    if (lx.free_form) {
      lx.warnings.push_back("Unterminated string literal at line " + std::to_string(loc.line) +
                            ", column " + std::to_string(loc.column) +
                            ": closed at end of line instead of a matching quote");
    } else {
      std::string offending;
      append_utf8(offending, quote);
      offending += partial;
      lx.errors.emplace_back("Unterminated string literal", loc, std::move(offending));
    }
    out.emplace_back(TokenType::STRING_LITERAL, std::move(partial), loc);
    pos = text.size();
    return false;
  }

  // --- fixed-format lines

  void fixed_line(SV line, int line_num, std::vector<Token>& out) {
    if (line.size() < 7) return;
    const int lno = line_num + 1;
    const char32_t ind = at(line, FF_INDICATOR);
    if (ind == '*' || ((ind == 'D' || ind == 'd') && !lx.debugging_lines)) {
      out.emplace_back(TokenType::COMMENT, str(rstrip(line.substr(FF_INDICATOR, 66))),
                       SourceLocation(lno, 7, 1));
      return;
    }
    if (ind == '/') {
      out.emplace_back(TokenType::COMMENT, "/ PAGE BREAK", SourceLocation(lno, 7, 1));
      return;
    }
    if (ind == '-') out.emplace_back(TokenType::CONTINUATION, "-", SourceLocation(lno, 7, 1));
    const SV program_text = line.substr(FF_AREA_A, FF_LINE_END - FF_AREA_A);
    const auto& lines = lx.lines;
    const bool has_next = static_cast<std::size_t>(line_num) + 1 < lines.size();
    const bool next_dash = has_next && has_dash_indicator(lines[line_num + 1]);
    std::string_view prev = line_num > 0 ? lines[line_num - 1] : std::string_view();
    const bool open = lx._open_string_quote.has_value();

    // A literal closed by a quote in column 72, and a continuation line
    // that opens with two quotes: the quote is one inside the literal,
    // which goes on.
    if (!open && ind == '-') {
      const SV cont = lstrip(program_text);
      const char32_t quote = cont.size() >= 2 ? at(cont, 0) : 0;
      if ((quote == '"' || quote == '\'') && at(cont, 1) == quote &&
          cp_at(prev, FF_LINE_END - 1) == quote) {
        std::size_t k = out.size();
        while (k > 0 && is_layout(out[k - 1].type)) --k;
        if (k > 0 && out[k - 1].type == TokenType::STRING_LITERAL && !out[k - 1].raw_value) {
          lx._join_tokens = &out;
          lx._join_literal = k - 1;
          lx._join_after = k;
          lx._open_string_quote = quote;
          lx._open_string_location = out[k - 1].location;
          lx._open_string_value.clear();
          lx._open_string_pad = 0;
          append_utf8(lx._open_string_value.emplace_back(), quote);
          continue_literal(program_text, line_num, out, 2);
          return;
        }
      }
    }

    // A literal after VALUE that runs on into a continuation line.
    if (!open && next_dash) {
      const std::size_t value_pos = find_value(program_text);
      if (value_pos != SV::npos && find_char(program_text, '"') != SV::npos &&
          find_char(program_text.substr(0, value_pos), '"') == SV::npos &&
          find_char(program_text.substr(0, value_pos), '\'') == SV::npos) {
        std::size_t skipped = 0;
        SV after = lstrip(program_text.substr(value_pos + 5), &skipped);
        std::size_t after_start = value_pos + 5 + skipped;
        after = rstrip(after);
        if (after.size() >= 2 && upper_is(at(after, 0), 'I') && upper_is(at(after, 1), 'S')) {
          std::size_t s2 = 0;
          after = lstrip(after.substr(2), &s2);
          after_start += 2 + s2;
        }
        if (!after.empty() && at(after, 0) == '"') {
          const std::size_t quote_pos = after_start;
          // Keep the literal's text through column 72, trailing blanks included.
          SV content = program_text.substr(quote_pos + 1);
          if (find_char(content, '"') == SV::npos) {
            scan(program_text.substr(0, value_pos + 5), line_num, 8, out);
            lx._open_string_quote = U'"';
            lx._open_string_location = SourceLocation(lno, 8 + static_cast<int>(quote_pos), 1);
            lx._open_string_value.assign(1, open_chunk(content, kTextStart + program_text.size()));
            return;
          }
        }
      }
    }

    // Only whether the text opens with a quote is asked of it; the blanks
    // that indent it are passed eight at a time.
    const SV stripped = lstrip(program_text.substr(leading_blanks(program_text)));
    // A line whose text begins with a double quote.
    if (!open && !stripped.empty() && at(stripped, 0) == '"') {
      const std::size_t quote_pos = find_char(program_text, '"');
      if (next_dash) {
        lx._open_string_quote = U'"';
        lx._open_string_location = SourceLocation(lno, 8 + static_cast<int>(quote_pos), 1);
        lx._open_string_value.clear();
        lx._open_string_value.push_back(
            open_chunk(program_text.substr(quote_pos + 1), kTextStart + program_text.size()));
        return;
      }
      SV remaining = program_text.substr(quote_pos + 1);
      if (contains_ci(prev, "VALUE") && find_char(remaining, '"') == SV::npos) {
        SourceLocation loc(lno, 8 + static_cast<int>(quote_pos), 1);
        std::string value = str(remaining);
        lx.errors.emplace_back("Unterminated string literal", loc, "\"" + value);
        out.emplace_back(TokenType::STRING_LITERAL, std::move(value), loc);
        return;
      }
    }

    if (open) {
      continue_literal(program_text, line_num, out);
      return;
    }

    // A literal that opens this line's text after a VALUE line or on a
    // continuation line.
    if (!stripped.empty() && at(stripped, 0) == '"') {
      std::string_view prev_trim = support::strip(prev);
      const bool prev_value = line_num > 0 && prev_trim.size() >= 5 &&
                              contains_ci(prev_trim.substr(prev_trim.size() - 5), "VALUE");
      if (ind == '-' || prev_value) {
        const std::size_t quote_pos = find_char(program_text, '"');
        lx._open_string_quote = U'"';
        lx._open_string_location = SourceLocation(lno, 8 + static_cast<int>(quote_pos), 1);
        lx._open_string_value.clear();
        continue_literal(program_text, line_num, out);
        return;
      }
    }
    scan(program_text, line_num, 8, out);
  }

  // The part of a literal that runs on to the next line: what the line
  // holds, then blanks through column 72, which a line saved without its
  // trailing blanks still has. `last_column` is the line's last column.
  std::string open_chunk(SV rest, std::size_t last_column) const {
    lx._open_string_pad = last_column < kTextEnd ? kTextEnd - last_column : 0;
    return str(rest);
  }

  // A continuation line takes the open literal on: the blanks its last
  // chunk owes come first.
  void pay_pad() {
    if (lx._open_string_pad == 0) return;
    lx._open_string_value.emplace_back(lx._open_string_pad, ' ');
    lx._open_string_pad = 0;
  }

  void clear_open() {
    lx._open_string_pad = 0;
    lx._open_string_quote.reset();
    lx._open_string_value.clear();
    lx._open_string_location.reset();
  }

  std::string joined_value() const {
    std::string v;
    for (const auto& chunk : lx._open_string_value) v += chunk;
    return v;
  }

  // Extends the open literal with one line; true when it closed here.
  // `quotes` is how many quotes open the line's text (2 after a quote in
  // column 72).
  bool continue_literal(SV program_text, int line_num, std::vector<Token>& out,
                        std::size_t quotes = 1) {
    assert(lx._open_string_quote.has_value());
    const char32_t quote = *lx._open_string_quote;
    std::size_t ws = 0;
    SV stripped = lstrip(program_text, &ws);
    std::size_t quote_offset = 0;
    SV search = stripped;
    if (!stripped.empty() && at(stripped, 0) == quote) {
      quote_offset = std::min(quotes, stripped.size());
      search = stripped.substr(quote_offset);
    }
    std::string gathered;
    std::size_t pos = 0;
    bool closed = false;
    while (pos < search.size()) {
      char32_t c = at(search, pos);
      if (c == quote) {
        if (pos + 1 < search.size() && at(search, pos + 1) == quote) {
          append_utf8(gathered, search[pos]);
          pos += 2;
          continue;
        }
        ++pos;
        closed = true;
        break;
      }
      append_utf8(gathered, search[pos]);
      ++pos;
    }
    const SourceLocation fallback(line_num + 1, 8, 1);
    const auto& lines = lx.lines;
    std::string_view src_line =
        static_cast<std::size_t>(line_num) < lines.size() ? lines[line_num] : std::string_view();
    if (closed && has_dash_indicator(src_line)) pay_pad();
    if (closed) {
      if (!gathered.empty()) lx._open_string_value.push_back(std::move(gathered));
      SourceLocation loc = lx._open_string_location.value_or(fallback);
      push_literal(out, Token(TokenType::STRING_LITERAL, joined_value(), loc));
      clear_open();
      SV remainder = search.substr(pos);
      if (!remainder.empty())
        scan(remainder, line_num, 8 + static_cast<int>(ws + quote_offset + pos), out);
      return true;
    }
    if (lx.free_form) {
      if (!gathered.empty()) lx._open_string_value.push_back(std::move(gathered));
      return false;
    }
    if (has_dash_indicator(src_line)) {
      pay_pad();
      lx._open_string_value.push_back(std::move(gathered));
      lx._open_string_pad = kTextStart + program_text.size() < kTextEnd
                                ? kTextEnd - kTextStart - program_text.size()
                                : 0;
      return false;
    }
    // Not closed and no continuation: the literal ends unterminated. A
    // literal opened on this very line keeps what this line gathered; one
    // carried from earlier lines keeps only its earlier chunks, and this
    // line is lexed once, as a line of its own.
    SourceLocation loc = lx._open_string_location.value_or(fallback);
    const bool opened_here = loc.line == line_num + 1 && lx._open_string_value.empty();
    if (opened_here) lx._open_string_value.push_back(std::move(gathered));
    std::string content = joined_value();
    lx.errors.emplace_back("Unterminated string literal (missing continuation line)", loc, content);
    out.emplace_back(TokenType::STRING_LITERAL, std::move(content), loc);
    clear_open();
    if (!opened_here) scan(program_text, line_num, 8, out);
    return true;
  }
};

// Runs `fn` with the LineOps and view matching a UTF-8 text.
template <class Fn>
auto with_text(CobolLexerPure& lx, std::string_view text, Fn&& fn) {
  if (support::is_ascii(text)) return fn(LineOps<char>{lx}, text);
  std::u32string u = support::to_u32(text);
  return fn(LineOps<char32_t>{lx}, std::u32string_view(u));
}

}  // namespace
}  // namespace lexer_detail

using lexer_detail::LineOps;
using lexer_detail::with_text;

namespace {

// The paragraphs whose entries are free text to the end of the paragraph.
bool is_comment_entry_keyword(std::string_view word) {
  static constexpr std::string_view kWords[] = {"AUTHOR",        "INSTALLATION", "DATE-WRITTEN",
                                                "DATE-COMPILED", "SECURITY",     "REMARKS"};
  for (std::string_view k : kWords)
    if (support::iequals_ascii(word, k)) return true;
  return false;
}

// The first blank-delimited word of `line` from byte `from`, with its start.
std::pair<std::string_view, std::size_t> first_word(std::string_view line, std::size_t from = 0) {
  // Runs on every line: plain loops, as find_first_of with a set calls
  // memchr once per byte.
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  // Normalised lines open with seven blanks or more.
  std::size_t start = support::skip_spaces(line, from);
  while (start < line.size() && blank(line[start])) ++start;
  if (start >= line.size()) return {{}, line.size()};
  std::size_t end = start;
  while (end < line.size() && !blank(line[end])) ++end;
  return {line.substr(start, end - start), start};
}

// The first blank-delimited word of `line` starts with I or i.
bool first_word_may_be_id(std::string_view line) {
  std::size_t start = support::skip_spaces(line, 0);
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t' || line[start] == '\r'))
    ++start;
  return start < line.size() && (line[start] | 0x20) == 'i';
}

// The line holds only a listing directive: EJECT, SKIP1, SKIP2 or SKIP3
// (`word`, starting at `start`), with or without its period.
bool is_listing_directive_line(std::string_view line, std::string_view word, std::size_t start) {
  std::string_view bare = word;
  if (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
  if (!support::iequals_ascii(bare, "EJECT") && !support::iequals_ascii(bare, "SKIP1") &&
      !support::iequals_ascii(bare, "SKIP2") && !support::iequals_ascii(bare, "SKIP3"))
    return false;
  const auto [next, at] = first_word(line, start + word.size());
  if (next.empty()) return true;
  return next == "." && bare.size() == word.size() && first_word(line, at + 1).first.empty();
}

// The next blank-delimited word after byte `from` begins with DIVISION (any
// case). Those eight letters are not blanks, so comparing them is enough:
// the rest of the word need not be walked.
bool division_follows(std::string_view line, std::size_t from) {
  std::size_t start = from;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t' || line[start] == '\r'))
    ++start;
  return line.size() - start >= 8 && support::iequals_ascii(line.substr(start, 8), "DIVISION");
}

// A line that starts something other than comment text: another paragraph
// of the division, a division header or END PROGRAM.
bool ends_comment_entry(std::string_view line) {
  auto [word, start] = first_word(line);
  std::string_view bare = word;
  if (!bare.empty() && bare.back() == '.') bare.remove_suffix(1);
  if (is_comment_entry_keyword(bare) || support::iequals_ascii(bare, "PROGRAM-ID") ||
      support::iequals_ascii(bare, "CLASS-ID") || support::iequals_ascii(bare, "FUNCTION-ID") ||
      support::iequals_ascii(bare, "METHOD-ID"))
    return true;
  const std::string_view next = first_word(line, start + word.size()).first;
  if (support::iequals_ascii(bare, "END")) {
    if (next.starts_with("PROGRAM") || next.starts_with("program")) return true;
    // END METHOD, END OBJECT, END FACTORY, END CLASS of a class definition.
    std::string_view unit_word = next;
    if (!unit_word.empty() && unit_word.back() == '.') unit_word.remove_suffix(1);
    for (std::string_view unit : {"METHOD", "OBJECT", "FACTORY", "CLASS"})
      if (support::iequals_ascii(unit_word, unit)) return true;
    return false;
  }
  for (std::string_view division : {"ID", "IDENTIFICATION", "ENVIRONMENT", "DATA", "PROCEDURE"})
    if (support::iequals_ascii(bare, division))
      return next.size() >= 8 && support::iequals_ascii(next.substr(0, 8), "DIVISION");
  return false;
}

// "KEYWORD." at the start of the line: the byte after the period, else npos.
std::size_t comment_entry_header_end(std::string_view line) {
  auto [word, start] = first_word(line);
  std::string_view bare = word;
  const bool period = !bare.empty() && bare.back() == '.';
  if (period) bare.remove_suffix(1);
  if (!is_comment_entry_keyword(bare)) return std::string_view::npos;
  if (period) return start + word.size();
  // The period may stand apart: AUTHOR .
  auto [next, next_start] = first_word(line, start + word.size());
  if (next == ".") return next_start + 1;
  return std::string_view::npos;
}

// The words of comment text: quotes are ordinary characters here, and so
// is a period inside the line (J. SMITH); one that ends the line ends the
// entry's sentence. A word that starts with "*>" starts a floating comment,
// which runs to the end of the line and is no text of the entry.
void comment_entry_tokens(std::string_view line, std::size_t from, int line_num,
                          std::vector<Token>& out) {
  std::size_t pos = from;
  for (;;) {
    auto [word, start] = first_word(line, pos);
    if (word.empty()) return;
    const int column = static_cast<int>(support::cp_length(line.substr(0, start))) + 1;
    if (word.starts_with("*>")) {
      std::string_view rest = line.substr(start);
      while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
        rest.remove_suffix(1);
      out.emplace_back(TokenType::COMMENT, std::string(rest),
                       SourceLocation(line_num + 1, column, 1));
      return;
    }
    pos = start + word.size();
    const std::string_view next = first_word(line, pos).first;
    const bool last = next.empty() || next.starts_with("*>");
    std::string_view text = word;
    const bool period = last && text.back() == '.';
    if (period) text.remove_suffix(1);
    if (!text.empty())
      out.emplace_back(
          TokenType::IDENTIFIER, std::string(text),
          SourceLocation(line_num + 1, column, static_cast<int>(support::cp_length(text))));
    if (period)
      out.emplace_back(
          TokenType::PERIOD, ".",
          SourceLocation(line_num + 1, column + static_cast<int>(support::cp_length(text)), 1));
  }
}

// Inside EXEC SQL a double-quoted token is a delimited identifier ("EMP"),
// not a string: it keeps its quotes so the SQL text shows it as written.
// Inside the other EXEC blocks (CICS, DL/I) every literal keeps its quotes
// as written (`any_quote`), so the block's text is the source's.
void keep_literal_as_written(Token& t, const std::vector<std::string_view>& lines, bool any_quote) {
  const int line = t.location.line, column = t.location.column;
  if (line < 1 || column < 1 || static_cast<std::size_t>(line) > lines.size()) return;
  const std::string_view text = lines[static_cast<std::size_t>(line) - 1];
  char32_t quote = 0;
  if (support::is_ascii(text)) {
    if (static_cast<std::size_t>(column) <= text.size()) quote = text[column - 1];
  } else {
    const std::u32string u = support::to_u32(text);
    if (static_cast<std::size_t>(column) <= u.size()) quote = u[column - 1];
  }
  if (quote != U'"' && !(any_quote && quote == U'\'')) return;
  const char q = static_cast<char>(quote);
  std::string raw(1, q);
  for (char c : t.value) {
    raw += c;
    if (c == q) raw += q;
  }
  raw += q;
  t.raw_value = std::move(raw);
}

}  // namespace

// --- Construction and the driver -------------------------------------------------

CobolLexerPure::CobolLexerPure(std::string source_, std::string filename_, DialectType dialect_,
                               bool free_form_)
    : source(std::move(source_)),
      filename(std::move(filename_)),
      dialect(dialect_),
      lines(support::splitlines_view(source)),
      free_form(free_form_) {}

CobolLexerPure::CobolLexerPure(std::string source_, std::vector<std::string_view> source_lines,
                               std::string filename_, DialectType dialect_, bool free_form_)
    : source(std::move(source_)),
      filename(std::move(filename_)),
      dialect(dialect_),
      lines(std::move(source_lines)),
      free_form(free_form_) {
  // A short text moves by copy, away from what the lines view.
  if (lines.empty() ? !source.empty() : lines.front().data() != source.data())
    lines = support::splitlines_view(source);
}

CobolLexerPure::~CobolLexerPure() = default;

bool CobolLexerPure::join_may_follow(const std::vector<Token>& batch, std::size_t from) const {
  if (_join_tokens == &batch) return true;
  std::size_t k = batch.size();
  // Most lines end in a word, a period or a number and a line end.
  if (k > from) {
    const Token* last = &batch[k - 1];
    if (last->type == TokenType::NEWLINE && k - 1 > from) last = &batch[k - 2];
    if (!LineOps<char>::is_layout(last->type))
      return last->type == TokenType::STRING_LITERAL && !last->raw_value;
  }
  while (k > from && LineOps<char>::is_layout(batch[k - 1].type)) --k;
  return k > from && batch[k - 1].type == TokenType::STRING_LITERAL && !batch[k - 1].raw_value;
}

std::vector<Token>& CobolLexerPure::tokenize() {
  KORVANE_PROFILE_FUNCTION();
  run(nullptr);
  return tokens;
}

void CobolLexerPure::tokenize_each(const TokenSink& sink) {
  KORVANE_PROFILE_FUNCTION();
  run(&sink);
  tokens.clear();
}

std::vector<Token>& CobolLexerPure::tokenize_filtered(const TokenFilter& filter) {
  KORVANE_PROFILE_FUNCTION();
  run(nullptr, &filter);
  return tokens;
}

void CobolLexerPure::run(const TokenSink* sink, const TokenFilter* filter) {
  tokens.clear();
  errors.clear();
  warnings.clear();
  // A literal left open by an earlier run must not leak into this one.
  _open_string_quote.reset();
  _open_string_value.clear();
  _open_string_location.reset();
  _open_string_pad = 0;
  sql_block_ = sql_text_ = sql_pending_ = false;
  stray_errors_.clear();
  _join_tokens = nullptr;
  _quiet_tokens = 0;
  currency_clause_ = false;
  currency_count = 0;
  // About one token per 6 bytes of COBOL; a sink takes them a line at a time.
  tokens.reserve(sink ? 256 : source.size() / 8 + 8);
  std::size_t finished = 0;  // tokens[0..finished) went through finish_batch
  const auto end_batch = [&] {
    finish_batch(finished);
    if (filter) (*filter)(tokens);
    if (sink) {
      (*sink)(tokens);
      tokens.clear();
    }
    finished = tokens.size();
  };

  // Inside a comment entry (AUTHOR. ... and the like), which runs to the
  // next paragraph or division: text there is words, and a quote in it
  // never opens a literal.
  bool comment_entry = false;
  // Comment entries exist only in an IDENTIFICATION DIVISION: a paragraph
  // named SECURITY in the procedure division is code.
  bool identification = true;
  // No statement stands between the other division headers and the
  // PROCEDURE DIVISION: there a listing directive alone on its line only lays
  // out the listing, and is taken out so that it never lands inside an entry
  // (SELECT ... SKIP1 ASSIGN ...). Text without a division header (a
  // fragment of statements) keeps it.
  bool before_procedure = false;
  // Most sources are ASCII throughout: one test for all their lines.
  const bool source_ascii = support::is_ascii(source);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    const int line_num = static_cast<int>(i);
    const std::size_t before = tokens.size();
    std::size_t length = 0;
    // Past the identification division, outside a comment entry, only an
    // ID or IDENTIFICATION DIVISION header changes anything here: a line
    // whose first word cannot be one skips the word tests (most lines).
    if (free_form && !_open_string_quote &&
        (identification || comment_entry || before_procedure || first_word_may_be_id(line))) {
      const auto [word, word_start] = first_word(line);
      std::size_t header_end = std::string_view::npos;
      if (!word.empty() && division_follows(line, word_start + word.size())) {
        identification =
            support::iequals_ascii(word, "IDENTIFICATION") || support::iequals_ascii(word, "ID");
        before_procedure = !support::iequals_ascii(word, "PROCEDURE");
      }
      if (before_procedure && !comment_entry && !word.empty() &&
          is_listing_directive_line(line, word, word_start))
        continue;
      if (!word.empty() && comment_entry && ends_comment_entry(line)) comment_entry = false;
      if (!word.empty() && !comment_entry && identification) {
        header_end = comment_entry_header_end(line);
        if (header_end != std::string_view::npos) {
          std::vector<Token> head = tokenize_program_text(line.substr(0, header_end), line_num, 1);
          tokens.insert(tokens.end(), std::make_move_iterator(head.begin()),
                        std::make_move_iterator(head.end()));
          comment_entry = true;
          comment_entry_tokens(line, header_end, line_num, tokens);
        }
      } else if (comment_entry && !word.empty()) {
        comment_entry_tokens(line, 0, line_num, tokens);
        header_end = 0;
      }
      if (header_end != std::string_view::npos) {
        tokens.emplace_back(
            TokenType::NEWLINE, "\n", 1,
            SourceLocation(line_num + 1, static_cast<int>(support::cp_length(line)) + 1, 1));
        end_batch();
        continue;
      }
    }
    if (source_ascii || support::is_ascii(line)) {
      LineOps<char> ops{*this};
      if (free_form)
        ops.scan(line, line_num, 1, tokens);
      else
        ops.fixed_line(line, line_num, tokens);
      length = line.size();
    } else {
      std::u32string u = support::to_u32(line);
      LineOps<char32_t> ops{*this};
      if (free_form)
        ops.scan(u, line_num, 1, tokens);
      else
        ops.fixed_line(u, line_num, tokens);
      length = u.size();
    }
    if (tokens.size() != before && (free_form || tokens[before].type != TokenType::COMMENT)) {
      tokens.emplace_back(TokenType::NEWLINE, TokenText::Packed{'\n', 0, 1},
                          SourceLocation(line_num + 1, static_cast<int>(length) + 1, 1));
      ++_quiet_tokens;
    }
    // A literal last on the line, or an "&" after one, may be joined by
    // the next line: its batch waits.
    if (tokens.size() != finished && !join_may_follow(tokens, finished)) end_batch();
  }

  // A literal still open after the last line is reported, not dropped.
  if (_open_string_quote) {
    SourceLocation loc = _open_string_location.value_or(SourceLocation(
        static_cast<int>(lines.size()) == 0 ? 1 : static_cast<int>(lines.size()), 8, 1));
    std::string content;
    for (const auto& chunk : _open_string_value) content += chunk;
    std::string offending;
    support::append_utf8(offending, *_open_string_quote);
    offending += content;
    errors.emplace_back("Unterminated string literal", loc, std::move(offending));
    tokens.emplace_back(TokenType::STRING_LITERAL, std::move(content), loc);
    _open_string_quote.reset();
    _open_string_value.clear();
    _open_string_location.reset();
  }

  tokens.emplace_back(TokenType::EOF_, "",
                      SourceLocation(static_cast<int>(lines.size()) + 1, 1, 1));
  end_batch();
  for (auto& e : stray_errors_) errors.push_back(std::move(e));
  stray_errors_.clear();
}

namespace {
// The kinds finish_batch acts on outside an EXEC block and a CURRENCY
// clause; an identifier counts only when it may spell CURRENCY.
constexpr auto kBatchKinds = [] {
  std::array<bool, 256> t{};
  for (TokenType k : {TokenType::EXEC, TokenType::END_EXEC, TokenType::BANG, TokenType::PIPE,
                      TokenType::NOT_SIGN})
    t[static_cast<std::uint8_t>(k)] = true;
  return t;
}();
}  // namespace

void CobolLexerPure::finish_batch(std::size_t from) {
  // The checks on one token.
  const auto finish = [this](Token& t) {
    switch (t.type) {
      case TokenType::EXEC:
        sql_block_ = true;
        sql_pending_ = true;
        return;
      case TokenType::END_EXEC:
        sql_block_ = false;
        break;
      case TokenType::BANG:
      case TokenType::PIPE:
      case TokenType::NOT_SIGN:
        if (!sql_block_)
          stray_errors_.emplace_back("Invalid character: " + t.value, t.location, "");
        break;
      default:
        break;
    }
    if (t.type == TokenType::IDENTIFIER && t.value.size() == 8 &&
        support::iequals_ascii(t.value, "CURRENCY")) {
      currency_clause_ = true;
    } else if (currency_clause_ && t.type == TokenType::STRING_LITERAL) {
      // CURRENCY SIGN IS '#': a one-character sign is a PICTURE symbol.
      currency_clause_ = false;
      std::size_t at = 0;
      const char32_t c = t.value.empty() ? 0 : support::decode_utf8(t.value, at);
      if (at == t.value.size() && c != 0 && c != U'$' && !is_currency_symbol(c) &&
          currency_count < currency_symbols.size())
        currency_symbols[currency_count++] = c;
    } else if (currency_clause_ && t.type == TokenType::PERIOD) {
      currency_clause_ = false;
    }
    // The first word after EXEC that is not layout says whether it is SQL.
    if (sql_pending_ && t.type != TokenType::WHITESPACE && t.type != TokenType::NEWLINE) {
      sql_pending_ = false;
      sql_text_ = t.type == TokenType::SQL || support::iequals_ascii(t.value, "SQL");
    }
    if (t.type == TokenType::END_EXEC) sql_text_ = false;
    if (sql_block_ && !sql_pending_ && t.type == TokenType::STRING_LITERAL && !t.raw_value)
      keep_literal_as_written(t, lines, !sql_text_);
  };
  // Nothing here adds or drops a token.
  Token* const first = tokens.data();
  const std::size_t n = tokens.size();
  // Most tokens stand outside EXEC blocks and CURRENCY clauses, where only
  // a few kinds change anything: one look-up passes the rest.
  bool quiet = !sql_block_ && !sql_pending_ && !currency_clause_;
  // Only tokens appended since the last call stand from `from` on: when the
  // scanner counted every one of them as passed over, none is looked at.
  const bool all_quiet = quiet && n - from == _quiet_tokens;
  _quiet_tokens = 0;
  if (all_quiet) return;
  for (std::size_t i = from; i < n; ++i) {
    Token& t = first[i];
    if (quiet && !kBatchKinds[static_cast<std::uint8_t>(t.type)] &&
        !(t.type == TokenType::IDENTIFIER && t.value.size() == 8))
      continue;
    finish(t);
    quiet = !sql_block_ && !sql_pending_ && !currency_clause_;
  }
}

std::vector<Token>& CobolLexerPure::get_tokens() {
  if (tokens.empty()) tokenize();
  return tokens;
}

// --- Public line operations (UTF-8 in, code-point positions) ---------------------

bool CobolLexerPure::_is_figurative_constant(std::string_view word) const {
  std::string key(support::strip(support::upper(word)));
  return lexer_detail::figurative_table().contains(key);
}

std::vector<Token> CobolLexerPure::handle_cobol_line_format(std::string_view line, int line_num) {
  std::vector<Token> out;
  with_text(*this, line, [&](auto ops, auto text) { ops.fixed_line(text, line_num, out); });
  _join_tokens = nullptr;  // `out` goes to the caller
  return out;
}

std::vector<Token> CobolLexerPure::tokenize_program_text(std::string_view text, int line_num,
                                                         int start_col) {
  std::vector<Token> out;
  with_text(*this, text, [&](auto ops, auto t) { ops.scan(t, line_num, start_col, out); });
  _join_tokens = nullptr;  // `out` goes to the caller
  return out;
}

std::optional<std::pair<Token, std::size_t>> CobolLexerPure::read_prefixed_literal_from_text(
    std::string_view text, std::size_t start_pos, int line_num, int start_col) {
  return with_text(*this, text, [&](auto ops, auto t) {
    return ops.read_prefixed(t, start_pos, line_num, start_col);
  });
}

std::pair<Token, std::size_t> CobolLexerPure::read_string_from_text(std::string_view text,
                                                                    std::size_t start_pos,
                                                                    int line_num, int start_col) {
  return with_text(*this, text, [&](auto ops, auto t) {
    return ops.read_string(t, start_pos, line_num, start_col);
  });
}

CobolLexerPure::SingleLineString CobolLexerPure::_try_single_line_string(std::string_view text,
                                                                         std::size_t start_pos,
                                                                         int line_num,
                                                                         int start_col) const {
  auto& self = const_cast<CobolLexerPure&>(*this);  // the reader only reads
  return with_text(self, text, [&](auto ops, auto t) {
    return ops.try_single_line_string(t, start_pos, line_num, start_col);
  });
}

std::string CobolLexerPure::_compress_doubled_quotes(std::string_view text, char32_t quote_char) {
  if (text.find_first_of("\"'") == std::string_view::npos) return std::string(text);
  std::u32string u = support::to_u32(text);
  std::u32string out;
  out.reserve(u.size());
  for (std::size_t i = 0; i < u.size();) {
    if (u[i] == quote_char && i + 1 < u.size() && u[i + 1] == quote_char) {
      out.push_back(quote_char);
      i += 2;
    } else if (quote_char == U'"' && u[i] == U'\'' && i + 1 < u.size() && u[i + 1] == U'\'') {
      out.push_back(U'\'');
      i += 2;
    } else {
      out.push_back(u[i]);
      ++i;
    }
  }
  return support::from_u32(out);
}

std::pair<bool, std::vector<Token>> CobolLexerPure::_continue_multiline_string(
    std::string_view program_text, int line_num) {
  std::vector<Token> out;
  bool closed = with_text(*this, program_text,
                          [&](auto ops, auto t) { return ops.continue_literal(t, line_num, out); });
  _join_tokens = nullptr;  // `out` goes to the caller
  return {closed, std::move(out)};
}

std::pair<Token, std::size_t> CobolLexerPure::read_number_from_text(std::string_view text,
                                                                    std::size_t start_pos,
                                                                    int line_num,
                                                                    int start_col) const {
  auto& self = const_cast<CobolLexerPure&>(*this);
  return with_text(self, text, [&](auto ops, auto t) {
    return ops.read_number(t, start_pos, line_num, start_col);
  });
}

std::pair<std::optional<TokenType>, std::size_t> CobolLexerPure::check_division_header(
    std::string_view text, std::size_t start_pos) const {
  auto& self = const_cast<CobolLexerPure&>(*this);
  return with_text(self, text,
                   [&](auto ops, auto t) { return ops.check_division_header(t, start_pos); });
}

std::pair<Token, std::size_t> CobolLexerPure::read_word_from_text(std::string_view text,
                                                                  std::size_t start_pos,
                                                                  int line_num,
                                                                  int start_col) const {
  auto& self = const_cast<CobolLexerPure&>(*this);
  return with_text(self, text, [&](auto ops, auto t) {
    return ops.read_word(t, start_pos, line_num, start_col);
  });
}

}  // namespace korvane
