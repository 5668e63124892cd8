/*
 * Measures, classifies, recases, trims, splits and rewrites UTF-8 text by code point, working on
 * plain byte strings. decode_utf8 is the base step: it moves the position forward on every call
 * made before the end, so the scanning loops finish even on malformed bytes, and decode_back
 * builds the reverse step for trimming on the right. Bytes below 0x80 are mostly handled without
 * decoding or ICU. The trimming helpers and splitlines_view return views into the caller's text,
 * which must outlive them. LineCursor::next and splitlines_view both cut lines through
 * next_special and boundary_at and have to keep agreeing. What survives a call is one case mapper
 * per thread and each cursor's own position.
 */
#include "korvane/support/text.hpp"

#include <array>
#include <cstring>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utypes.h>

#include "korvane/support/error.hpp"

namespace korvane::support {

namespace {

// Serves both as the answer for malformed input and as a genuine character, so a caller that must
// tell the two apart has to look at how many bytes were consumed, as is_valid_utf8 does.
constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes carry 10 in their top two bits, that is 0x80 to 0xBF; the mask keeps just
// those two bits.
inline bool is_cont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Python's str.isspace() for ASCII: \t \n \v \f \r, the separators
// \x1c-\x1f and the space.
constexpr bool ascii_space(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20);
}

inline char ascii_to_upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
inline char ascii_to_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Decodes the code point that ends exactly at `end` (exclusive), setting
// `begin` to its first byte. Malformed tails come back as one U+FFFD byte.
char32_t decode_back(std::string_view s, std::size_t end, std::size_t& begin) {
  // Needs end > 0, which the right-trimming loops check first; with end at 0 the subtraction would
  // wrap.
  std::size_t b = end - 1;
  if (static_cast<unsigned char>(s[b]) < 0x80) {
    begin = b;
    return static_cast<unsigned char>(s[b]);
  }
  // Walks back over continuation bytes, at most three, since a sequence is no longer than four
  // bytes. For the bytes E3 80 80 with end 3, lead goes from 2 to 0.
  std::size_t lead = b;
  while (lead > 0 && end - lead < 4 && is_cont(static_cast<unsigned char>(s[lead]))) --lead;
  std::size_t pos = lead;
  char32_t c = decode_utf8(s, pos);
  // The forward decode counts only if it stops exactly at `end`. For "a" followed by a stray 0x80,
  // lead lands on the "a", decoding stops at 1 instead of 2, and the stray byte alone is reported
  // as U+FFFD. That way the "a" is not swallowed with it.
  if (pos == end) {
    begin = lead;
    return c;
  }
  begin = b;
  return kReplacement;
}

// Code points of a small "chars" argument, for strip_chars and friends.
bool in_set(const std::u32string& set, char32_t c) { return set.find(c) != std::u32string::npos; }

// Lets unique_ptr close the ICU handle when the owning thread ends.
struct CaseMapDeleter {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// One root-locale case mapper per thread: Python's str.upper()/lower() are
// locale independent, and ICU's root mapping is the same full mapping
// (SpecialCasing without language rules, final sigma in lower()).
UCaseMap* case_map() {
  // The initialiser runs on a thread's first call and later calls reuse the handle. If it throws,
  // the variable stays uninitialised and the next call tries again. The returned pointer is still
  // owned here, so callers must not close it.
  thread_local std::unique_ptr<UCaseMap, CaseMapDeleter> map = [] {
    UErrorCode err = U_ZERO_ERROR;
    UCaseMap* m = ucasemap_open("", U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err)) throw Error(std::string("cannot open case mapper: ") + u_errorName(err));
    return std::unique_ptr<UCaseMap, CaseMapDeleter>(m);
  }();
  return map.get();
}

using Utf8CaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Shared by upper() and lower() for text that is not pure ASCII; `fn` is the ICU function that
// does the mapping.
std::string map_case(std::string_view s, Utf8CaseFn fn) {
  // ICU passes ill-formed bytes through; normalise them to U+FFFD first so
  // the result is always valid UTF-8, as every other helper here assumes.
  std::string clean;
  // `clean` is declared outside this block because `s` is made to point into it and is read until
  // the function returns.
  if (!is_valid_utf8(s)) {
    clean = from_u32(to_u32(s));
    s = clean;
  }
  // Case mapping can lengthen text, so the first buffer leaves half as much again plus 8 bytes: 10
  // input bytes get 10 + 5 + 8 = 23. It is a guess that the retry below corrects.
  std::string out(s.size() + s.size() / 2 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Has to be reset for each attempt: ICU functions return at once when handed an error code
    // that already holds a failure.
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = fn(case_map(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                   static_cast<int32_t>(s.size()), &err);
    // On overflow ICU still returns the full length needed, so the second attempt gets a buffer of
    // exactly that size. An exact fit leaves no room for a terminating NUL, which ICU reports as a
    // warning, and U_FAILURE does not count warnings.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(err)) throw Error(std::string("case mapping failed: ") + u_errorName(err));
    // Cuts the buffer down to the bytes written; without this the zero padding would become part
    // of the result.
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  throw Error("case mapping failed: buffer size");
}

}  // namespace

// --- UTF-8 <-> code points ---------------------------------------------------

char32_t decode_utf8(std::string_view s, std::size_t& pos) {
  const std::size_t n = s.size();
  // Past the end, `pos` is clamped to the size and U+FFFD returned. This is the one case where
  // `pos` may not advance, so loops must test pos < size themselves.
  if (pos >= n) {
    pos = n;
    return kReplacement;
  }
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII,
  // and those above 0xF4 because they would pass U+10FFFF. They fall to the last branch along with
  // stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // Written as a subtraction because pos < n is known here, so it cannot wrap. It also guarantees
  // that the loop below stays inside the text.
  if (n - pos < len) {
    ++pos;
    return kReplacement;
  }
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (!is_cont(b)) {
      // Skips the lead byte alone, so the byte that broke the sequence is decoded afresh on the
      // next call. In E2 41 the 0x41 still comes out as "A".
      ++pos;
      return kReplacement;
    }
    // Each continuation byte adds six bits. E2 82 AC starts with 0x2, becomes 0x82 and then
    // 0x20AC, the euro sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Catches what the byte patterns let through: overlong forms (E0 80 80 gives 0, below 0x800),
  // values past the last code point (F4 90 80 80 gives 0x110000) and surrogates (ED A0 80 gives
  // 0xD800).
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
    return;
  }
  // Surrogates and out-of-range values have no UTF-8 form.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
  // The replacement must be settled before the length is chosen: a surrogate then takes the
  // three-byte branch as U+FFFD, and an oversized value never reaches the four-byte one.
  char buf[4];
  std::size_t len;
  if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    len = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    len = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    len = 4;
  }
  out.append(buf, len);
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  // An upper bound, as each code point uses up at least one byte, so the loop never reallocates.
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) out.push_back(decode_utf8(s, pos));
  return out;
}

std::string from_u32(std::u32string_view s) {
  std::string out;
  // Exact for ASCII only; other code points take two to four bytes and may make the string grow.
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

bool is_ascii(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
#ifdef __SSE2__
  // Runs over whole source texts: 32 bytes per test.
  while (n >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    // The mask collects the top bit of each byte, and OR-ing the halves first lets one test cover
    // all 32.
    if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) return false;
    p += 32;
    n -= 32;
  }
#endif
  while (n >= 8) {
    std::uint64_t w;
    // memcpy reads the word without requiring `p` to be aligned.
    std::memcpy(&w, p, 8);
    if (w & 0x8080808080808080ULL) return false;
    p += 8;
    n -= 8;
  }
  while (n--) {
    if (static_cast<unsigned char>(*p++) >= 0x80) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
#ifdef __SSE2__
    // Runs over whole files: ASCII 32 bytes per test, as is_ascii reads.
    while (s.size() - pos >= 32) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + pos + 16));
      // Leaves `pos` at the start of the block that holds a non-ASCII byte; the narrower steps
      // below then find it.
      if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0) break;
      pos += 32;
    }
    // The outer condition was tested before the inner loop moved `pos`, so without this exit
    // s[pos] below could read one past the end.
    if (pos == s.size()) break;  // the text was ASCII to its last byte
#endif
    if (pos + 8 <= s.size()) {  // eight ASCII bytes at a time
      std::uint64_t w;
      std::memcpy(&w, s.data() + pos, 8);
      if (!(w & 0x8080808080808080ULL)) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t before = pos;
    if (decode_utf8(s, pos) == kReplacement) {
      // A real U+FFFD is three bytes; a malformed byte advances by one.
      if (pos - before != 3) return false;
    }
  }
  return true;
}

// Counts a malformed byte as one code point, in step with to_u32 and cp_offset, so lengths and
// offsets agree on broken text too.
std::size_t cp_length(std::string_view s) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else {
      decode_utf8(s, pos);
    }
    ++count;
  }
  return count;
}

std::size_t cp_offset(std::string_view s, std::size_t cp_index) {
  std::size_t pos = 0;
  // Stops at whichever comes first, the index or the end of the text, which is what clamps an
  // index that is too large.
  while (cp_index > 0 && pos < s.size()) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
    } else {
      decode_utf8(s, pos);
    }
    --cp_index;
  }
  return pos;
}

std::string cp_slice(std::string_view s, std::size_t start, std::size_t end) {
  if (end <= start) return {};
  const std::size_t b = cp_offset(s, start);
  // The end is counted from `b` onward, so the prefix is not walked twice. For "aéb" with start 1
  // and end 2, b is 1, the rest gives offset 2, and e is 3: the two bytes of "é".
  const std::size_t e =
      end == std::string::npos ? s.size() : b + cp_offset(s.substr(b), end - start);
  return std::string(s.substr(b, e - b));
}

// --- Character classes ---------------------------------------------------------

bool is_space(char32_t c) {
  if (c < 0x80) return ascii_space(static_cast<unsigned char>(c));
  switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      // The range ends at U+200A, so the zero width space U+200B is not whitespace here.
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_alpha(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

bool is_decimal(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool is_digit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // Asks for the numeric type rather than the category, so superscript two (U+00B2) is a digit
  // although is_decimal refuses it.
  const int32_t t = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE);
  return t == U_NT_DECIMAL || t == U_NT_DIGIT;
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  // The widest of the three number tests: one half (U+00BD) passes here but fails is_digit.
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool is_alnum(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  return is_alpha(c) || is_numeric(c);
}

bool is_word_char(char32_t c) { return c == '_' || is_alnum(c); }

bool is_printable(char32_t c) {
  // Answers for the plain space before the category switch, which rejects other space separators
  // such as U+00A0.
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

namespace {

template <typename Pred>
bool all_of_cps(std::string_view s, Pred pred) {
  // Without this an empty string would pass, because the loop would find nothing to refuse.
  if (s.empty()) return false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    // Malformed bytes arrive as U+FFFD, which none of the predicates used below accepts, so broken
    // text yields false.
    if (!pred(decode_utf8(s, pos))) return false;
  }
  return true;
}

}  // namespace

bool isspace(std::string_view s) { return all_of_cps(s, is_space); }
bool isdigit(std::string_view s) { return all_of_cps(s, is_digit); }
bool isdecimal(std::string_view s) { return all_of_cps(s, is_decimal); }
bool isalnum(std::string_view s) { return all_of_cps(s, is_alnum); }
bool isalpha(std::string_view s) { return all_of_cps(s, is_alpha); }

bool isupper(std::string_view s) {
  // True when there is at least one upper-case character and no lower-case
  // or title-case one (uncased characters do not matter).
  bool cased = false;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const char32_t c = decode_utf8(s, pos);
    if (c < 0x80) {
      if (c >= 'a' && c <= 'z') return false;
      if (c >= 'A' && c <= 'Z') cased = true;
      continue;
    }
    const auto u = static_cast<UChar32>(c);
    // Returns on the first offending character, while an upper-case one merely sets the flag, so
    // "AB1" is true, "ABc" false and "123" false.
    if (u_hasBinaryProperty(u, UCHAR_LOWERCASE) || u_istitle(u)) return false;
    if (u_hasBinaryProperty(u, UCHAR_UPPERCASE)) cased = true;
  }
  return cased;
}

// --- Case mapping ----------------------------------------------------------------

std::string upper(std::string_view s) {
  // ASCII upper-casing needs no Unicode rules and keeps the length, so the ICU path is skipped.
  if (is_ascii(s)) return ascii_upper(s);
  return map_case(s, &ucasemap_utf8ToUpper);
}

std::string lower(std::string_view s) {
  if (is_ascii(s)) {
    std::string out(s);
    for (char& c : out) c = ascii_to_lower(c);
    return out;
  }
  return map_case(s, &ucasemap_utf8ToLower);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_to_upper(c);
  return out;
}

bool starts_with_ci(std::string_view s, std::string_view prefix) {
  // The size test comes first so that substr yields exactly prefix.size() bytes; a text shorter
  // than the prefix is simply no match.
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

// --- Whitespace and splitting ----------------------------------------------------

std::string_view lstrip(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      if (!ascii_space(b)) break;
      ++pos;
      continue;
    }
    // Decodes on a copy of the position, so the first character that is not whitespace stays in
    // the result.
    std::size_t next = pos;
    if (!is_space(decode_utf8(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view rstrip(std::string_view s) {
  std::size_t end = s.size();
  while (end > 0) {
    const auto b = static_cast<unsigned char>(s[end - 1]);
    if (b < 0x80) {
      if (!ascii_space(b)) break;
      --end;
      continue;
    }
    std::size_t begin;
    // Going backwards needs decode_back, since the last byte of a multi-byte character does not
    // tell what the character is.
    if (!is_space(decode_back(s, end, begin))) break;
    end = begin;
  }
  return s.substr(0, end);
}

std::string_view strip(std::string_view s) { return rstrip(lstrip(s)); }

std::string_view lstrip_chars(std::string_view s, std::string_view chars) {
  // Both sides are compared as code points, not bytes, so a multi-byte character in `chars` cannot
  // strip part of another one. A malformed byte in `chars` becomes U+FFFD and so matches malformed
  // bytes in `s` as well.
  const std::u32string set = to_u32(chars);
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t next = pos;
    if (!in_set(set, decode_utf8(s, next))) break;
    pos = next;
  }
  return s.substr(pos);
}

std::string_view rstrip_chars(std::string_view s, std::string_view chars) {
  const std::u32string set = to_u32(chars);
  std::size_t end = s.size();
  while (end > 0) {
    std::size_t begin;
    if (!in_set(set, decode_back(s, end, begin))) break;
    end = begin;
  }
  return s.substr(0, end);
}

std::string_view strip_chars(std::string_view s, std::string_view chars) {
  return rstrip_chars(lstrip_chars(s, chars), chars);
}

std::vector<std::string> split_ws(std::string_view s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  // npos means that no word is open; otherwise it is the byte offset where the current word began.
  std::size_t word_start = std::string::npos;
  while (pos < s.size()) {
    // Kept before `pos` moves on, because a word ends where the whitespace character starts, not
    // after it.
    const std::size_t here = pos;
    const auto b = static_cast<unsigned char>(s[pos]);
    bool space;
    if (b < 0x80) {
      space = ascii_space(b);
      ++pos;
    } else {
      space = is_space(decode_utf8(s, pos));
    }
    if (space) {
      if (word_start != std::string::npos) {
        out.emplace_back(s.substr(word_start, here - word_start));
        word_start = std::string::npos;
      }
    } else if (word_start == std::string::npos) {
      word_start = here;
    }
  }
  // A word that runs up to the end of the text has no whitespace after it to close it.
  if (word_start != std::string::npos) out.emplace_back(s.substr(word_start));
  return out;
}

std::vector<std::string> split(std::string_view s, std::string_view sep, int maxsplit) {
  // An empty separator would be found at `start` every time without moving it, and the loop below
  // would not end.
  if (sep.empty()) throw Error("empty separator");
  std::vector<std::string> out;
  std::size_t start = 0;
  int splits = 0;
  // A negative maxsplit means no limit. With maxsplit 1, "a,b,c" on "," gives "a" and "b,c".
  while (maxsplit < 0 || splits < maxsplit) {
    const std::size_t hit = s.find(sep, start);
    if (hit == std::string_view::npos) break;
    out.emplace_back(s.substr(start, hit - start));
    start = hit + sep.size();
    ++splits;
  }
  // Always adds the remainder, even an empty one: "a," gives "a" and "", and an empty text gives
  // one empty item.
  out.emplace_back(s.substr(start));
  return out;
}

namespace {
// Bytes that end a line: \n, \r and \r\n, as the compiler counts lines. A
// form feed (a page eject in IBM source), \v, \x1c-\x1e and the Unicode
// line separators are text within their line.
constexpr auto kBoundaryLead = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {0x0A, 0x0D}) t[c] = true;
  return t;
}();

// The first byte at or after `i` below 0x20 (both line ends are) or above
// 0x7F, or n: what a line scan must look at. Plain text is passed sixteen, then eight bytes at a
// time.
inline std::size_t next_special(const unsigned char* data, std::size_t i, std::size_t n) {
#ifdef __SSE2__
  // As signed bytes, exactly those bytes are below 0x20.
  const __m128i limit = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, limit)));
    // Bit k of the mask stands for byte k, so the lowest set bit is the first hit. The mask must
    // not be 0 here, as __builtin_ctz is undefined for it.
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    // The first term flags a word holding a byte below 0x20, the second one holding a byte of 0x80
    // or more. A borrow can also mark the neighbour of a true hit, so the word only says that
    // something is there, and the byte loop below finds where.
    if (((w - 0x20 * kOnes) & ~w & kHigh) | (w & kHigh)) break;
  }
  for (; i < n; ++i)
    if (data[i] < 0x20 || data[i] >= 0x80) return i;
  return n;
}

// The bytes of the line boundary at data[i], 0 when none starts there.
inline std::size_t boundary_at(const unsigned char* data, std::size_t i, std::size_t n) {
  const unsigned char c = data[i];
  if (!kBoundaryLead[c]) return 0;
  // CR LF counts as one boundary of two bytes, while LF CR is two boundaries. The bounds check
  // lets a CR stand as the last byte.
  if (c == '\r') return (i + 1 < n && data[i + 1] == '\n') ? 2 : 1;
  return 1;
}

}  // namespace

bool LineCursor::next(std::string_view& line) {
  const std::size_t n = text_.size();
  if (pos_ >= n) return false;
  const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
  // Control characters such as tabs, and bytes of non-ASCII characters, stop the scan without
  // ending a line; the search then resumes one byte later.
  for (std::size_t i = next_special(data, pos_, n); i < n; i = next_special(data, i + 1, n)) {
    if (const std::size_t boundary = boundary_at(data, i, n)) {
      // `pos_` moves past the boundary whether or not it is kept. From "ab\r\ncd" the first line
      // is "ab", or all four bytes with keepends, and the next one starts at 4 either way.
      line = text_.substr(pos_, (keepends_ ? i + boundary : i) - pos_);
      pos_ = i + boundary;
      return true;
    }
  }
  // Last line without a boundary. Text that ends in one never gets here, because `pos_` already
  // equals the size and the call returns false.
  line = text_.substr(pos_);
  pos_ = n;
  return true;
}

std::vector<std::string_view> splitlines_view(std::string_view text, bool keepends) {
  std::vector<std::string_view> lines;
  // A first guess of about 40 bytes a line; the vector still grows if lines are shorter.
  lines.reserve(text.size() / 40 + 1);
  // LineCursor's cut in one loop: whole texts pass here, line by line.
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t start = 0;
  for (std::size_t i = next_special(data, 0, n); i < n; i = next_special(data, i + 1, n)) {
    const std::size_t boundary = boundary_at(data, i, n);
    if (boundary == 0) continue;
    lines.push_back(text.substr(start, (keepends ? i + boundary : i) - start));
    start = i + boundary;
    // The loop header searches from i + 1, so this makes the next search begin exactly at `start`.
    // After "a\r\n", start is 3 and i becomes 2, which keeps the LF of the pair from counting as
    // another line.
    i = start - 1;
  }
  if (start < n) lines.push_back(text.substr(start));
  return lines;
}

std::vector<std::string> splitlines(std::string_view s, bool keepends) {
  const std::vector<std::string_view> views = splitlines_view(s, keepends);
  // Copies each view into a string of its own, so the result no longer depends on `s`.
  return std::vector<std::string>(views.begin(), views.end());
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::size_t total = 0;
  for (const auto& p : parts) total += p.size();
  // The guard keeps size() - 1 from wrapping to a huge number for an empty list.
  if (!parts.empty()) total += sep.size() * (parts.size() - 1);
  std::string out;
  out.reserve(total);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out.append(sep);
    out.append(parts[i]);
  }
  return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  if (from.empty()) {
    // Python inserts the replacement before every code point and at the end.
    out.reserve(s.size() + to.size() * (s.size() + 1));
    std::size_t pos = 0;
    while (pos < s.size()) {
      const std::size_t here = pos;
      // Called only to move `pos` to the next character, so a replacement never lands inside a
      // multi-byte one. "ab" with "-" becomes "-a-b-".
      decode_utf8(s, pos);
      out.append(to);
      out.append(s.substr(here, pos - here));
    }
    out.append(to);
    return out;
  }
  out.reserve(s.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t hit = s.find(from, start);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(start, hit - start));
    out.append(to);
    // Continues behind the match in the source, so matches do not overlap and inserted text is not
    // searched again: replacing "aa" by "b" in "aaa" gives "ba".
    start = hit + from.size();
  }
  out.append(s.substr(start));
  return out;
}

std::string expandtabs(std::string_view s, int tabsize) {
  std::string out;
  out.reserve(s.size());
  std::size_t col = 0;
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto b = static_cast<unsigned char>(s[pos]);
    if (b == '\t') {
      ++pos;
      // With a tab size of zero or less the tab is dropped, which also avoids a modulo by zero.
      if (tabsize > 0) {
        const auto ts = static_cast<std::size_t>(tabsize);
        // Fills up to the next multiple of the tab size: at column 3 with size 8 that is 5 spaces,
        // and at column 8 a full 8, never 0.
        const std::size_t incr = ts - col % ts;
        out.append(incr, ' ');
        col += incr;
      }
      continue;
    }
    const std::size_t here = pos;
    if (b < 0x80) {
      ++pos;
    } else {
      decode_utf8(s, pos);
    }
    out.append(s.substr(here, pos - here));
    // A line end is copied like other characters but restarts the column count, so tab stops are
    // measured from the start of each line.
    col = (b == '\n' || b == '\r') ? 0 : col + 1;
  }
  return out;
}

std::string universal_newlines(std::string text) {
  // Text without a CR is handed back by move, with no copy.
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Steps over the LF of a CR LF pair, which would otherwise come out as two line ends.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace korvane::support
