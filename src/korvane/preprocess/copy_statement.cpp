#include "korvane/preprocess/copy_statement.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <type_traits>
#include <utility>

#include "korvane/support/text.hpp"

namespace korvane::preprocess {

namespace {

bool is_sep(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == U',' || c == U';' ||
         c == U'\f';
}
bool is_quote(char32_t c) { return c == U'\'' || c == U'"'; }
bool is_eol(char32_t c) { return c == U'\n' || c == U'\r'; }
bool is_name_char(char32_t c) {
  if (c < 0x80)
    return c == U'-' || c == U'_' || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
           (c >= U'0' && c <= U'9');
  return support::is_alnum(c);
}

// The lexer runs on bytes when the text is ASCII (a byte is then a code
// point) and on code points otherwise; `Ch` is char or char32_t.
template <class Ch>
using Str = std::basic_string<Ch>;

std::string utf8_of(const std::string& s) { return s; }
std::string utf8_of(const std::u32string& s) { return support::from_u32(s); }

template <class Ch>
struct Cursor {
  std::basic_string_view<Ch> t;
  std::size_t pos = 0;

  char32_t at(std::size_t i) const { return i < t.size() ? static_cast<char32_t>(t[i]) : U'\0'; }
  bool comment_at(std::size_t i) const { return at(i) == U'*' && at(i + 1) == U'>'; }

  void skip_line() {
    while (pos < t.size() && !is_eol(t[pos])) ++pos;
  }
  void skip_blank() {
    while (pos < t.size()) {
      if (is_sep(t[pos]) || continuation_mark_at(pos))
        ++pos;
      else if (comment_at(pos))
        skip_line();
      else
        break;
    }
  }
  // The "-" of a continuation line: its indicator, first on a line of the
  // stripped text (which starts at column 7).
  bool continuation_mark_at(std::size_t i) const {
    return i > 0 && t[i] == Ch('-') && t[i - 1] == Ch('\n');
  }
  // Where a word that stops at `e` goes on, when it goes on: the rest of
  // its line is blank and the next line is a continuation line, whose first
  // non-blank character follows the word's last one.
  std::size_t word_continued_at(std::size_t e) const {
    std::size_t k = e;
    while (k < t.size() && (t[k] == Ch(' ') || t[k] == Ch('\t'))) ++k;
    if (k < t.size() && t[k] == Ch('\r')) ++k;
    if (k >= t.size() || t[k] != Ch('\n') || !continuation_mark_at(k + 1)) return std::string::npos;
    k += 2;
    while (k < t.size() && (t[k] == Ch(' ') || t[k] == Ch('\t'))) ++k;
    return k < t.size() && is_name_char(t[k]) ? k : std::string::npos;
  }
  // A literal ends at its closing quote or at the end of its line.
  std::size_t literal_end(std::size_t i) const {
    const Ch q = t[i];
    std::size_t j = i + 1;
    while (j < t.size() && !is_eol(t[j])) {
      if (t[j] == q) {
        if (at(j + 1) == static_cast<char32_t>(q)) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
    return j;
  }
  // The same, following a literal open at the end of its line onto the
  // continuation lines ("-" in the indicator column) that resume it with
  // its quote.
  std::size_t continued_literal_end(std::size_t i) const {
    const Ch q = t[i];
    std::size_t j = i + 1;
    for (;;) {
      while (j < t.size() && !is_eol(t[j])) {
        if (t[j] == q) {
          if (at(j + 1) == static_cast<char32_t>(q)) {
            j += 2;
            continue;
          }
          return j + 1;
        }
        ++j;
      }
      std::size_t k = j;
      if (k < t.size() && t[k] == Ch('\r')) ++k;
      if (k < t.size() && t[k] == Ch('\n')) ++k;
      if (k >= t.size() || t[k] != Ch('-')) return j;
      ++k;
      while (k < t.size() && (t[k] == Ch(' ') || t[k] == Ch('\t'))) ++k;
      if (k >= t.size() || t[k] != q) return j;
      j = k + 1;
    }
  }
  // A word: up to a separator, quote, comment or a period that ends it.
  std::size_t word_end(std::size_t i) const {
    std::size_t j = i;
    while (j < t.size()) {
      const char32_t c = t[j];
      if (is_sep(c) || is_quote(c) || comment_at(j)) break;
      if (c == U'.' && (j + 1 >= t.size() || is_sep(t[j + 1]) || t[j + 1] == Ch('.'))) break;
      if (c == U'=' && at(j + 1) == U'=') break;
      ++j;
    }
    return j;
  }
  bool keyword(std::string_view kw) {
    std::size_t save = pos;
    skip_blank();
    if (pos + kw.size() <= t.size()) {
      bool ok = true;
      for (std::size_t k = 0; k < kw.size() && ok; ++k) {
        char32_t c = t[pos + k];
        if (c >= U'a' && c <= U'z') c -= 32;
        ok = c == static_cast<char32_t>(kw[k]);
      }
      if (ok && !is_name_char(at(pos + kw.size()))) {
        pos += kw.size();
        return true;
      }
    }
    if (continued_keyword(kw)) return true;
    pos = save;
    return false;
  }
  // A keyword begun at the cursor and split over continuation lines
  // (REPLAC on one line, ING on the next): the cursor goes past it.
  bool continued_keyword(std::string_view kw) {
    std::size_t e = word_end(pos);
    if (e == pos || e - pos >= kw.size()) return false;
    std::size_t k = word_continued_at(e);
    if (k == std::string::npos) return false;
    Str<Ch> w = sub(pos, e - pos);
    for (; k != std::string::npos && w.size() < kw.size(); k = word_continued_at(e)) {
      e = word_end(k);
      w += sub(k, e - k);
    }
    if (w.size() != kw.size()) return false;
    for (std::size_t i = 0; i < kw.size(); ++i) {
      char32_t c = static_cast<char32_t>(w[i]);
      if (c >= U'a' && c <= U'z') c -= 32;
      if (c != static_cast<char32_t>(kw[i])) return false;
    }
    pos = e;
    return true;
  }
  Str<Ch> sub(std::size_t from, std::size_t n) const { return Str<Ch>(t.substr(from, n)); }
  // A name or literal operand; literals lose their quotes when `unquote`.
  std::optional<Str<Ch>> operand(bool unquote) {
    skip_blank();
    if (pos >= t.size() || t[pos] == Ch('.')) return std::nullopt;
    if (is_quote(t[pos])) {
      const std::size_t e = continued_literal_end(pos);
      Str<Ch> v = sub(pos, e - pos);
      if (v.find(Ch('\n')) != Str<Ch>::npos) {
        std::size_t line_start = pos;
        while (line_start > 0 && !is_eol(t[line_start - 1])) --line_start;
        v = join_continuations(v, pos - line_start);
      }
      pos = e;
      if (unquote && v.size() >= 2 && v.back() == v.front()) return v.substr(1, v.size() - 2);
      if (unquote) return v.substr(1);
      return v;
    }
    if (t[pos] == Ch('=') && at(pos + 1) == U'=') return std::nullopt;
    std::size_t e = word_end(pos);
    if (e == pos) return std::nullopt;
    Str<Ch> v = sub(pos, e - pos);
    // A word split over a continuation line is one word.
    for (std::size_t k = word_continued_at(e); k != std::string::npos; k = word_continued_at(e)) {
      e = word_end(k);
      v += sub(k, e - k);
    }
    pos = e;
    return v;
  }
  // A REPLACING operand that names a data item may be qualified and
  // subscripted: B OF G, T (1), A IN B (I J).
  std::optional<Str<Ch>> replacing_operand() {
    std::optional<Str<Ch>> v = operand(false);
    if (!v || v->empty() || is_quote(v->front())) return v;
    for (;;) {
      const std::size_t save = pos;
      skip_blank();
      if (at(pos) == U'(') {
        int depth = 0;
        std::size_t i = pos;
        for (; i < t.size(); ++i) {
          if (t[i] == Ch('(')) ++depth;
          if (t[i] == Ch(')') && --depth == 0) break;
          if (t[i] == Ch('.') || (t[i] == Ch('=') && at(i + 1) == U'=')) break;
        }
        if (i >= t.size() || t[i] != Ch(')')) {
          pos = save;
          return v;
        }
        *v += Ch(' ');
        *v += sub(pos, i + 1 - pos);
        pos = i + 1;
        continue;
      }
      pos = save;
      if (keyword("OF") || keyword("IN")) {
        const Str<Ch> qualifier_word = sub(pos - 2, 2);
        std::optional<Str<Ch>> q = operand(false);
        if (!q || q->empty() || is_quote(q->front())) {
          pos = save;
          return v;
        }
        *v += Ch(' ');
        *v += qualifier_word;
        *v += Ch(' ');
        *v += *q;
        continue;
      }
      return v;
    }
  }
  // Pseudo-text carried on to a continuation line ("-" in the indicator
  // column) goes on at the continuation's first non-blank, as any
  // continued word does; a literal open at the end of the line runs through
  // column 72 and goes on after the quote that resumes it. The text's lines
  // start at the indicator column; `column` is where `v` starts in its line.
  static Str<Ch> join_continuations(const Str<Ch>& v, std::size_t column) {
    constexpr std::size_t kAreaEnd = 66;  // column 72, counted from column 7
    if (v.find(Ch('\n')) == Str<Ch>::npos) return v;
    Str<Ch> out;
    out.reserve(v.size());
    Ch open = 0;  // the quote of the literal open here
    bool comment = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
      const Ch c = v[i];
      if (c != Ch('\n')) {
        out += c;
        ++column;
        if (comment) continue;
        if (open) {
          if (c == open) open = 0;  // a doubled quote opens again at once
        } else if (is_quote(c)) {
          open = c;
        } else if (c == Ch('*') && i + 1 < v.size() && v[i + 1] == Ch('>')) {
          comment = true;
        }
        continue;
      }
      comment = false;
      if (i + 1 >= v.size() || v[i + 1] != Ch('-')) {
        out += c;
        column = 0;
        open = 0;
        continue;
      }
      std::size_t to = i + 2;
      while (to < v.size() && (v[to] == Ch(' ') || v[to] == Ch('\t'))) ++to;
      if (open && to < v.size() && v[to] == open) {
        if (column < kAreaEnd) out.append(kAreaEnd - column, Ch(' '));
        ++to;
      } else {
        while (!out.empty() && (out.back() == Ch(' ') || out.back() == Ch('\t'))) out.pop_back();
        open = 0;
      }
      column = to - (i + 1);
      i = to - 1;
    }
    return out;
  }
  std::optional<Str<Ch>> pseudo_text() {
    skip_blank();
    if (!(at(pos) == U'=' && at(pos + 1) == U'=')) return std::nullopt;
    std::size_t i = pos + 2;
    while (i < t.size()) {
      if (is_quote(t[i])) {
        i = literal_end(i);
        continue;
      }
      if (comment_at(i)) {
        while (i < t.size() && !is_eol(t[i])) ++i;
        continue;
      }
      if (t[i] == Ch('=') && at(i + 1) == U'=') {
        std::size_t line_start = pos + 2;
        while (line_start > 0 && !is_eol(t[line_start - 1])) --line_start;
        Str<Ch> v = join_continuations(sub(pos + 2, i - pos - 2), pos + 2 - line_start);
        pos = i + 2;
        return v;
      }
      ++i;
    }
    return std::nullopt;
  }
};

// The next place at or after `from` where COPY can start a statement: the
// word in any case, with no name character on either side. Literals and
// comments are not looked at here.
std::size_t next_word(std::string_view text, std::size_t from, std::string_view word) {
  for (;;) {
    const std::size_t at = find_ascii_ci(text, word, from);
    if (at == std::string_view::npos) return at;
    const std::size_t end = at + word.size();
    const bool before = at == 0 || !is_name_char(static_cast<unsigned char>(text[at - 1]));
    const bool after = end >= text.size() || !is_name_char(static_cast<unsigned char>(text[end]));
    if (before && after) return at;
    from = at + 1;
  }
}

// Moves the cursor to the next place in program text, outside literals and
// "*>" comments, where `word` (upper case) may start; false at the end of
// the text. Bytes jump to the next whole word and walk its own line up to
// it: a literal or a comment ends at its line's end, so every line starts
// outside both, and that walk tells exactly what a walk from the start
// would have found. Code points stop at every letter the word starts with.
template <class Ch>
bool seek_word(Cursor<Ch>& c, std::string_view word) {
  const std::basic_string_view<Ch> text = c.t;
  while (c.pos < text.size()) {
    if constexpr (std::is_same_v<Ch, char>) {
      const std::size_t at = next_word(text, c.pos, word);
      if (at == std::string_view::npos) return false;
      std::size_t from = at;
      while (from > c.pos && !is_eol(text[from - 1])) --from;
      c.pos = from;
      while (c.pos < at) {
        const char ch = text[c.pos];
        if (is_quote(ch))
          c.pos = c.literal_end(c.pos);
        else if (c.comment_at(c.pos))
          c.skip_line();
        else
          ++c.pos;
      }
      if (c.pos == at) return true;  // else inside a literal or a comment
    } else {
      const char32_t ch = text[c.pos];
      if (is_quote(ch)) {
        c.pos = c.literal_end(c.pos);
      } else if (c.comment_at(c.pos)) {
        c.skip_line();
      } else if (ch != static_cast<char32_t>(word[0]) &&
                 ch != static_cast<char32_t>(word[0] - 'A' + 'a')) {
        ++c.pos;
      } else {
        return true;
      }
    }
  }
  return false;
}

template <class Ch>
std::vector<CopyStatement> tokenize(std::basic_string_view<Ch> text, const std::string& label,
                                    std::vector<std::string>& warnings, std::size_t from = 0) {
  std::vector<CopyStatement> out;
  Cursor<Ch> c{text};
  if constexpr (std::is_same_v<Ch, char>) {
    // Every line starts outside literals and comments: the walk may begin
    // at the line of the first COPY.
    c.pos = std::min(from, text.size());
    while (c.pos > 0 && !is_eol(text[c.pos - 1])) --c.pos;
  }
  std::size_t line = 1;
  std::size_t line_pos = 0;  // offset up to which `line` is counted
  auto line_at = [&](std::size_t p) {
    p = std::min(p, text.size());
    if constexpr (std::is_same_v<Ch, char>) {
      while (line_pos < p) {
        const void* nl = std::memchr(text.data() + line_pos, '\n', p - line_pos);
        if (!nl) break;
        ++line;
        line_pos = static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) + 1;
      }
      line_pos = std::max(line_pos, p);
    } else {
      for (; line_pos < p; ++line_pos)
        if (text[line_pos] == Ch('\n')) ++line;
    }
    return line;
  };
  while (seek_word(c, "COPY")) {
    const bool boundary = c.pos == 0 || !is_name_char(text[c.pos - 1]);
    const std::size_t start = c.pos;
    if (!boundary || !c.keyword("COPY")) {
      ++c.pos;
      continue;
    }
    CopyStatement st;
    st.start_index = start;
    st.line = line_at(start);
    // Spelled out only for a warning.
    const auto where = [&] { return label + ":" + std::to_string(st.line); };
    auto member = c.operand(true);
    if (!member) {
      warnings.push_back(where() + ": COPY statement without a member name");
      continue;
    }
    st.member_name = utf8_of(*member);
    bool ok = true;
    if (c.keyword("OF") || c.keyword("IN")) {
      auto lib = c.operand(true);
      if (!lib) {
        warnings.push_back(where() + ": COPY " + *st.member_name + " has OF/IN without a library");
        ok = false;
      } else {
        st.library = utf8_of(*lib);
      }
    }
    if (ok && c.keyword("SUPPRESS")) st.suppress = true;
    if (ok && c.keyword("REPLACING")) {
      bool any = false;
      while (true) {
        CopyReplacing r;
        if (c.keyword("LEADING"))
          r.leading = true;
        else if (c.keyword("TRAILING"))
          r.trailing = true;
        std::optional<Str<Ch>> find = c.pseudo_text();
        if (find)
          r.pseudo_text = true;
        else
          find = c.replacing_operand();
        if (!find || !c.keyword("BY")) {
          if (find || r.leading || r.trailing) ok = false;
          break;
        }
        std::optional<Str<Ch>> repl = c.pseudo_text();
        if (!repl) repl = c.replacing_operand();
        if (!repl) {
          ok = false;
          break;
        }
        r.find = utf8_of(*find);
        r.replace = utf8_of(*repl);
        st.replacing.push_back(std::move(r));
        any = true;
      }
      if (!any) ok = false;
      if (!ok)
        warnings.push_back(where() + ": COPY " + *st.member_name +
                           " has a malformed REPLACING phrase");
    }
    c.skip_blank();
    if (!ok) continue;
    if (c.at(c.pos) != U'.') {
      warnings.push_back(where() + ": COPY " + *st.member_name +
                         " is missing its terminating period");
      continue;
    }
    ++c.pos;
    st.end_index = c.pos;
    out.push_back(std::move(st));
  }
  return out;
}

// Whether an INCLUDE names a member the SQL coprocessor supplies itself.
bool supplied_by_coprocessor(const std::string& name) {
  return support::iequals_ascii(name, "SQLCA") || support::iequals_ascii(name, "SQLDA");
}

template <class Ch>
std::vector<CopyStatement> tokenize_sql_includes(std::basic_string_view<Ch> text) {
  std::vector<CopyStatement> out;
  Cursor<Ch> c{text};
  std::size_t line = 1;
  std::size_t counted = 0;  // offset up to which `line` is counted
  const std::size_t n = text.size();
  while (seek_word(c, "EXEC")) {
    const std::size_t start = c.pos;
    if ((start > 0 && is_name_char(text[start - 1])) || !c.keyword("EXEC")) {
      ++c.pos;
      continue;
    }
    if (!c.keyword("SQL") || !c.keyword("INCLUDE")) continue;
    const auto member = c.operand(true);
    if (!member || member->empty() || !c.keyword("END-EXEC")) continue;
    CopyStatement st;
    st.start_index = start;
    st.member_name = utf8_of(*member);
    st.sql_include = true;
    // A period after END-EXEC ends the statement as COPY's period does:
    // the member's text brings its own.
    const std::size_t after = c.pos;
    c.skip_blank();
    if (c.at(c.pos) == U'.' && (c.pos + 1 >= n || is_sep(text[c.pos + 1])))
      ++c.pos;
    else
      c.pos = after;
    st.end_index = c.pos;
    if (supplied_by_coprocessor(*st.member_name)) continue;
    for (; counted < start; ++counted)
      if (text[counted] == Ch('\n')) ++line;
    st.line = line;
    out.push_back(std::move(st));
  }
  return out;
}

}  // namespace

std::size_t find_ascii_ci(std::string_view text, std::string_view word, std::size_t from) {
  const std::size_t m = word.size();
  if (from > text.size()) return std::string_view::npos;
  if (m == 0) return from;
  if (text.size() - from < m) return std::string_view::npos;
  const char* p = text.data();
  const std::size_t last = text.size() - m;  // the last possible start
  auto matches_at = [&](std::size_t at) {
    for (std::size_t k = 0; k < m; ++k)
      if ((p[at + k] | 0x20) != (word[k] | 0x20)) return false;
    return true;
  };
  // Eight starts at a time: a start is a candidate when its byte is the
  // word's first letter and the byte m-1 further on its last, in either
  // case. A zero byte of ((w | 0x20..) ^ letter) marks a letter; the zero
  // test may also flag a byte above a real one, so every flagged start is
  // checked in full.
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t first = ones * static_cast<unsigned char>(word[0] | 0x20);
  const std::uint64_t final = ones * static_cast<unsigned char>(word[m - 1] | 0x20);
  std::size_t i = from;
#ifdef __SSE2__
  // Sixteen starts at a time, the same test on vector lanes.
  const __m128i fold = _mm_set1_epi8(0x20);
  const __m128i first16 = _mm_set1_epi8(static_cast<char>(word[0] | 0x20));
  const __m128i final16 = _mm_set1_epi8(static_cast<char>(word[m - 1] | 0x20));
  for (; i + m - 1 + 16 <= text.size(); i += 16) {
    const __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), fold);
    const __m128i b =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + m - 1)), fold);
    unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first16), _mm_cmpeq_epi8(b, final16))));
    while (hits) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(hits));
      if (matches_at(at)) return at;
      hits &= hits - 1;
    }
  }
#endif
  for (; i + m - 1 + 8 <= text.size(); i += 8) {
    std::uint64_t w0, w1;
    std::memcpy(&w0, p + i, 8);
    std::memcpy(&w1, p + i + m - 1, 8);
    const std::uint64_t x = ((w0 | (ones * 0x20)) ^ first) | ((w1 | (ones * 0x20)) ^ final);
    std::uint64_t hits = (x - ones) & ~x & highs;
    while (hits) {
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(hits) >> 3);
      if (matches_at(at)) return at;
      hits &= hits - 1;
    }
  }
  for (; i <= last; ++i)
    if (matches_at(i)) return i;
  return std::string_view::npos;
}

bool contains_ascii_ci(std::string_view text, std::string_view word) {
  return find_ascii_ci(text, word) != std::string_view::npos;
}

std::vector<CopyStatement> find_copy_statements(std::string_view source, const std::string& label,
                                                std::vector<std::string>& warnings) {
  // Text without the word holds no statement.
  if (!contains_ascii_ci(source, "COPY")) return {};
  return find_copy_statements(source, support::is_ascii(source), label, warnings);
}

std::vector<CopyStatement> find_copy_statements(std::string_view source, bool ascii,
                                                const std::string& label,
                                                std::vector<std::string>& warnings,
                                                std::size_t from) {
  if (ascii) return tokenize(source, label, warnings, from);
  const std::u32string text = support::to_u32(source);
  return tokenize(std::u32string_view(text), label, warnings);
}

std::vector<CopyStatement> find_sql_include_statements(std::string_view source) {
  // Text without the word holds no statement.
  if (!contains_ascii_ci(source, "INCLUDE")) return {};
  if (support::is_ascii(source)) return tokenize_sql_includes(source);
  const std::u32string text = support::to_u32(source);
  return tokenize_sql_includes(std::u32string_view(text));
}

CopyStatementLexer::CopyStatementLexer(std::string_view source, std::string label)
    : label_(std::move(label)) {
  // Text without the word holds no statement: nothing to keep.
  if (!contains_ascii_ci(source, "COPY")) return;
  ascii_ = support::is_ascii(source);
  if (ascii_)
    bytes_.assign(source);
  else
    text_ = support::to_u32(source);
}

CopyStatementLexer::~CopyStatementLexer() = default;

std::vector<CopyStatement> CopyStatementLexer::tokenize_copy_statements() {
  if (ascii_) return tokenize(std::string_view(bytes_), label_, warnings);
  return tokenize(std::u32string_view(text_), label_, warnings);
}

}  // namespace korvane::preprocess
