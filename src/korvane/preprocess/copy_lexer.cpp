/*
 * Finds the COPY statements in a source text and turns each well-formed one into a CopyStatement
 * with its position, member name, library, SUPPRESS flag and REPLACING pairs. The constructor
 * keeps the text only if it contains the word, as bytes for ASCII and as code points otherwise,
 * and tokenize_copy_statements runs the same template over whichever was kept. That template looks
 * for COPY outside literals and comments, then hands the reading to a Cursor, whose methods share
 * one position. A malformed statement gives a warning and no entry, and the scan goes on from
 * where reading stopped.
 */
#include "korvane/preprocess/copy_lexer.hpp"

#include <cstdint>
#include <cstring>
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

// A read position over text it doesn't own. Reads past the end through `at` give NUL, which
// matches none of the characters tested, so lookahead needs no bounds check.
template <class Ch>
struct Cursor {
  std::basic_string_view<Ch> t;
  std::size_t pos = 0;

  char32_t at(std::size_t i) const { return i < t.size() ? static_cast<char32_t>(t[i]) : U'\0'; }
  bool comment_at(std::size_t i) const { return at(i) == U'*' && at(i + 1) == U'>'; }

  void skip_line() {
    while (pos < t.size() && !is_eol(t[pos])) ++pos;
  }
  // skip_line stops at the line end, itself a separator, so blanks, comments and line breaks in
  // any mix are passed and a statement may run over several lines.
  void skip_blank() {
    while (pos < t.size()) {
      if (is_sep(t[pos]))
        ++pos;
      else if (comment_at(pos))
        skip_line();
      else
        break;
    }
  }
  // A literal ends at its closing quote or at the end of its line.
  std::size_t literal_end(std::size_t i) const {
    const Ch q = t[i];
    std::size_t j = i + 1;
    while (j < t.size() && !is_eol(t[j])) {
      // A doubled quote is part of the literal: in 'A''B' the quotes at 2 and 3 are stepped over
      // together, and the one at 5 closes it, giving 6. An unclosed literal stops at its line end,
      // so a stray quote can't swallow the lines below.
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
  // A word: up to a separator, quote, comment or a period that ends it.
  std::size_t word_end(std::size_t i) const {
    std::size_t j = i;
    while (j < t.size()) {
      const char32_t c = t[j];
      if (is_sep(c) || is_quote(c) || comment_at(j)) break;
      // A period inside a word belongs to it: A.B is one word, while "A. " ends before the period,
      // which is left to end the statement.
      if (c == U'.' && (j + 1 >= t.size() || is_sep(t[j + 1]) || t[j + 1] == Ch('.'))) break;
      if (c == U'=' && at(j + 1) == U'=') break;
      ++j;
    }
    return j;
  }
  // Matches `kw`, given in capitals, in either case after any blanks. Without a match the position
  // goes back to where it was, so callers can try one keyword after another.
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
      // Rejects a longer word that merely begins with the keyword, such as COPYBOOK for COPY.
      if (ok && !is_name_char(at(pos + kw.size()))) {
        pos += kw.size();
        return true;
      }
    }
    pos = save;
    return false;
  }
  Str<Ch> sub(std::size_t from, std::size_t n) const { return Str<Ch>(t.substr(from, n)); }
  // A name or literal operand; literals lose their quotes when `unquote`.
  std::optional<Str<Ch>> operand(bool unquote) {
    skip_blank();
    if (pos >= t.size() || t[pos] == Ch('.')) return std::nullopt;
    if (is_quote(t[pos])) {
      std::size_t e = literal_end(pos);
      Str<Ch> v = sub(pos, e - pos);
      pos = e;
      // Only the outer quotes go; a doubled quote inside stays doubled. A literal cut off by its
      // line end has just the opening quote to lose.
      if (unquote && v.size() >= 2 && v.back() == v.front()) return v.substr(1, v.size() - 2);
      if (unquote) return v.substr(1);
      return v;
    }
    if (t[pos] == Ch('=') && at(pos + 1) == U'=') return std::nullopt;
    std::size_t e = word_end(pos);
    if (e == pos) return std::nullopt;
    Str<Ch> v = sub(pos, e - pos);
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
          // A period or "==" before the matching parenthesis means this is no subscript. The
          // position then returns to just after the name, and what was gathered so far is the
          // operand.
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
        // keyword leaves the position right after the two letters, so this copies OF or IN in the
        // case the source uses.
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
  // continued word does.
  static Str<Ch> join_continuations(Str<Ch> v) {
    std::size_t at_nl = 0;
    while ((at_nl = v.find(Ch('\n'), at_nl)) != Str<Ch>::npos) {
      // Only a "-" directly after the newline marks a continuation. "AB  \n-  CD" becomes "ABCD":
      // the blanks on both sides go along with the newline and the hyphen.
      if (at_nl + 1 >= v.size() || v[at_nl + 1] != Ch('-')) {
        ++at_nl;
        continue;
      }
      std::size_t from = at_nl;
      while (from > 0 && (v[from - 1] == Ch(' ') || v[from - 1] == Ch('\t'))) --from;
      std::size_t to = at_nl + 2;
      while (to < v.size() && (v[to] == Ch(' ') || v[to] == Ch('\t'))) ++to;
      v.erase(from, to - from);
      at_nl = from;
    }
    return v;
  }
  // Reads text between "==" pairs. "====" yields an empty text, which differs from no result;
  // without a closing pair the position stays at the opening one, where operand finds nothing
  // either.
  std::optional<Str<Ch>> pseudo_text() {
    skip_blank();
    if (!(at(pos) == U'=' && at(pos + 1) == U'=')) return std::nullopt;
    std::size_t i = pos + 2;
    while (i < t.size()) {
      // Literals and comments are stepped over whole, so an "==" inside them doesn't close the
      // pseudo-text.
      if (is_quote(t[i])) {
        i = literal_end(i);
        continue;
      }
      if (comment_at(i)) {
        while (i < t.size() && !is_eol(t[i])) ++i;
        continue;
      }
      if (t[i] == Ch('=') && at(i + 1) == U'=') {
        Str<Ch> v = join_continuations(sub(pos + 2, i - pos - 2));
        pos = i + 2;
        return v;
      }
      ++i;
    }
    return std::nullopt;
  }
};

// Must list every character the tokenize loop acts on, since the ASCII scan jumps over all others.
bool starts_something(char c) { return c == '\'' || c == '"' || c == '*' || c == 'C' || c == 'c'; }

template <class Ch>
std::vector<CopyStatement> tokenize(std::basic_string_view<Ch> text, const std::string& label,
                                    std::vector<std::string>& warnings) {
  std::vector<CopyStatement> out;
  Cursor<Ch> c{text};
  std::size_t line = 1;
  std::size_t line_pos = 0;  // offset up to which `line` is counted
  // Counts on from the previous call, so positions must not decrease. Statement starts only grow,
  // and the whole text is counted at most once.
  auto line_at = [&](std::size_t p) {
    for (; line_pos < p && line_pos < text.size(); ++line_pos)
      if (text[line_pos] == Ch('\n')) ++line;
    return line;
  };
  const std::size_t n = text.size();
  while (c.pos < n) {
    if constexpr (std::is_same_v<Ch, char>) {
      // Only a quote, "*>" or the C of COPY can start anything.
      while (c.pos < n && !starts_something(text[c.pos])) ++c.pos;
      if (c.pos >= n) break;
    }
    const char32_t ch = text[c.pos];
    if (is_quote(ch)) {
      c.pos = c.literal_end(c.pos);
      continue;
    }
    if (c.comment_at(c.pos)) {
      c.skip_line();
      continue;
    }
    if (ch != U'C' && ch != U'c') {
      ++c.pos;
      continue;
    }
    // A hyphen is a name character, so the COPY in MY-COPY doesn't start a statement.
    const bool boundary = c.pos == 0 || !is_name_char(text[c.pos - 1]);
    const std::size_t start = c.pos;
    if (!boundary || !c.keyword("COPY")) {
      ++c.pos;
      continue;
    }
    CopyStatement st;
    st.start_index = start;
    st.line = line_at(start);
    const std::string where = label + ":" + std::to_string(st.line);
    auto member = c.operand(true);
    if (!member) {
      warnings.push_back(where + ": COPY statement without a member name");
      continue;
    }
    st.member_name = utf8_of(*member);
    bool ok = true;
    if (c.keyword("OF") || c.keyword("IN")) {
      auto lib = c.operand(true);
      if (!lib) {
        warnings.push_back(where + ": COPY " + *st.member_name + " has OF/IN without a library");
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
        // Finding no further operand is the normal end of the list. An operand without BY, or
        // LEADING or TRAILING with no operand after it, spoils the whole statement, including
        // pairs already read.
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
      // REPLACING needs at least one complete pair.
      if (!any) ok = false;
      if (!ok)
        warnings.push_back(where + ": COPY " + *st.member_name +
                           " has a malformed REPLACING phrase");
    }
    c.skip_blank();
    if (!ok) continue;
    if (c.at(c.pos) != U'.') {
      warnings.push_back(where + ": COPY " + *st.member_name +
                         " is missing its terminating period");
      continue;
    }
    ++c.pos;
    // One past the period, so start_index up to end_index spans the whole statement, period
    // included.
    st.end_index = c.pos;
    out.push_back(std::move(st));
  }
  return out;
}

}  // namespace

// Setting bit 0x20 folds case. For a word made of letters the comparison is exact, as only the two
// cases of a letter fold to the same byte. An empty word is found in any text.
bool contains_ascii_ci(std::string_view text, std::string_view word) {
  const std::size_t m = word.size();
  if (m == 0) return true;
  if (text.size() < m) return false;
  const char* p = text.data();
  const std::size_t last = text.size() - m;  // the last possible start
  auto matches_at = [&](std::size_t at) {
    for (std::size_t k = 0; k < m; ++k)
      if ((p[at + k] | 0x20) != (word[k] | 0x20)) return false;
    return true;
  };
  // Eight bytes at a time: a zero byte of (w | 0x20..) ^ first marks the
  // first letter in either case (the test may also flag a byte above a real
  // hit; every flagged start is checked).
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  // The multiplication copies the folded first letter into all eight bytes: for "COPY" each holds
  // 0x63.
  const std::uint64_t first = ones * static_cast<unsigned char>(word[0] | 0x20);
  std::size_t i = 0;
  // Both bounds matter: the load must stay inside the text, and no match can start after `last`.
  // Starts not covered here fall to the byte loop below.
  for (; i + 8 <= text.size() && i <= last; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    const std::uint64_t x = (w | (ones * 0x20)) ^ first;
    std::uint64_t hits = (x - ones) & ~x & highs;
    while (hits) {
      // The lowest set bit is the top bit of its byte, so bit 23 gives byte 2. This takes the
      // lowest byte as the first in memory, which is little-endian order.
      const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(hits) >> 3);
      if (at <= last && matches_at(at)) return true;
      hits &= hits - 1;
    }
  }
  for (; i <= last; ++i)
    if (matches_at(i)) return true;
  return false;
}

CopyStatementLexer::CopyStatementLexer(std::string_view source, std::string label)
    : label_(std::move(label)) {
  // Text without the word holds no statement: nothing to keep.
  if (!contains_ascii_ci(source, "COPY")) return;
  // Text that isn't ASCII is decoded so that is_name_char sees whole letters; the indexes of its
  // statements then count code points, not bytes.
  ascii_ = support::is_ascii(source);
  if (ascii_)
    bytes_.assign(source);
  else
    text_ = support::to_u32(source);
}

CopyStatementLexer::~CopyStatementLexer() = default;

// Each call scans the kept text from the start and appends to `warnings` without clearing it, so a
// second call repeats them.
std::vector<CopyStatement> CopyStatementLexer::tokenize_copy_statements() {
  if (ascii_) return tokenize(std::string_view(bytes_), label_, warnings);
  return tokenize(std::u32string_view(text_), label_, warnings);
}

}  // namespace korvane::preprocess
