#include "korvane/preprocess/copy_lexer.hpp"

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
bool is_name_char(char32_t c) { return c == U'-' || c == U'_' || support::is_alnum(c); }

struct Cursor {
  const std::u32string& t;
  std::size_t pos = 0;

  char32_t at(std::size_t i) const { return i < t.size() ? t[i] : U'\0'; }
  bool comment_at(std::size_t i) const { return at(i) == U'*' && at(i + 1) == U'>'; }

  void skip_line() {
    while (pos < t.size() && !is_eol(t[pos])) ++pos;
  }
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
    const char32_t q = t[i];
    std::size_t j = i + 1;
    while (j < t.size() && !is_eol(t[j])) {
      if (t[j] == q) {
        if (at(j + 1) == q) {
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
      if (c == U'.' && (j + 1 >= t.size() || is_sep(t[j + 1]) || t[j + 1] == U'.')) break;
      if (c == U'=' && at(j + 1) == U'=') break;
      ++j;
    }
    return j;
  }
  bool keyword(std::u32string_view kw) {
    std::size_t save = pos;
    skip_blank();
    if (pos + kw.size() <= t.size()) {
      bool ok = true;
      for (std::size_t k = 0; k < kw.size() && ok; ++k) {
        char32_t c = t[pos + k];
        if (c >= U'a' && c <= U'z') c -= 32;
        ok = c == kw[k];
      }
      if (ok && !is_name_char(at(pos + kw.size()))) {
        pos += kw.size();
        return true;
      }
    }
    pos = save;
    return false;
  }
  // A name or literal operand; literals lose their quotes when `unquote`.
  std::optional<std::u32string> operand(bool unquote) {
    skip_blank();
    if (pos >= t.size() || t[pos] == U'.') return std::nullopt;
    if (is_quote(t[pos])) {
      std::size_t e = literal_end(pos);
      std::u32string v = t.substr(pos, e - pos);
      pos = e;
      if (unquote && v.size() >= 2 && v.back() == v.front()) return v.substr(1, v.size() - 2);
      if (unquote) return v.substr(1);
      return v;
    }
    if (t[pos] == U'=' && at(pos + 1) == U'=') return std::nullopt;
    std::size_t e = word_end(pos);
    if (e == pos) return std::nullopt;
    std::u32string v = t.substr(pos, e - pos);
    pos = e;
    return v;
  }
  // A REPLACING operand that names a data item may be qualified and
  // subscripted: B OF G, T (1), A IN B (I J).
  std::optional<std::u32string> replacing_operand() {
    std::optional<std::u32string> v = operand(false);
    if (!v || v->empty() || is_quote(v->front())) return v;
    for (;;) {
      const std::size_t save = pos;
      skip_blank();
      if (at(pos) == U'(') {
        int depth = 0;
        std::size_t i = pos;
        for (; i < t.size(); ++i) {
          if (t[i] == U'(') ++depth;
          if (t[i] == U')' && --depth == 0) break;
          if (t[i] == U'.' || (t[i] == U'=' && at(i + 1) == U'=')) break;
        }
        if (i >= t.size() || t[i] != U')') {
          pos = save;
          return v;
        }
        *v += U' ';
        *v += t.substr(pos, i + 1 - pos);
        pos = i + 1;
        continue;
      }
      pos = save;
      if (keyword(U"OF") || keyword(U"IN")) {
        const std::u32string qualifier_word = t.substr(pos - 2, 2);
        std::optional<std::u32string> q = operand(false);
        if (!q || q->empty() || is_quote(q->front())) {
          pos = save;
          return v;
        }
        *v += U' ' + qualifier_word + U' ' + *q;
        continue;
      }
      return v;
    }
  }
  // Pseudo-text carried on to a continuation line ("-" in the indicator
  // column) goes on at the continuation's first non-blank, as any
  // continued word does.
  static std::u32string join_continuations(std::u32string v) {
    std::size_t at_nl = 0;
    while ((at_nl = v.find(U'\n', at_nl)) != std::u32string::npos) {
      if (at_nl + 1 >= v.size() || v[at_nl + 1] != U'-') {
        ++at_nl;
        continue;
      }
      std::size_t from = at_nl;
      while (from > 0 && (v[from - 1] == U' ' || v[from - 1] == U'\t')) --from;
      std::size_t to = at_nl + 2;
      while (to < v.size() && (v[to] == U' ' || v[to] == U'\t')) ++to;
      v.erase(from, to - from);
      at_nl = from;
    }
    return v;
  }
  std::optional<std::u32string> pseudo_text() {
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
      if (t[i] == U'=' && at(i + 1) == U'=') {
        std::u32string v = join_continuations(t.substr(pos + 2, i - pos - 2));
        pos = i + 2;
        return v;
      }
      ++i;
    }
    return std::nullopt;
  }
};

}  // namespace

CopyStatementLexer::CopyStatementLexer(std::string_view source, std::string label)
    : text_(support::to_u32(source)), label_(std::move(label)) {}

CopyStatementLexer::~CopyStatementLexer() = default;

std::vector<CopyStatement> CopyStatementLexer::tokenize_copy_statements() {
  std::vector<CopyStatement> out;
  Cursor c{text_};
  std::size_t line = 1;
  std::size_t line_pos = 0;  // offset up to which `line` is counted
  auto line_at = [&](std::size_t p) {
    for (; line_pos < p && line_pos < text_.size(); ++line_pos)
      if (text_[line_pos] == U'\n') ++line;
    return line;
  };
  const std::size_t n = text_.size();
  while (c.pos < n) {
    const char32_t ch = text_[c.pos];
    if (is_quote(ch)) {
      c.pos = c.literal_end(c.pos);
      continue;
    }
    if (c.comment_at(c.pos)) {
      c.skip_line();
      continue;
    }
    const bool boundary = c.pos == 0 || !is_name_char(text_[c.pos - 1]);
    const std::size_t start = c.pos;
    if (!boundary || !(ch == U'C' || ch == U'c') || !c.keyword(U"COPY")) {
      ++c.pos;
      continue;
    }
    CopyStatement st;
    st.start_index = start;
    st.line = line_at(start);
    const std::string where = label_ + ":" + std::to_string(st.line);
    auto member = c.operand(true);
    if (!member) {
      warnings.push_back(where + ": COPY statement without a member name");
      continue;
    }
    st.member_name = support::from_u32(*member);
    bool ok = true;
    if (c.keyword(U"OF") || c.keyword(U"IN")) {
      auto lib = c.operand(true);
      if (!lib) {
        warnings.push_back(where + ": COPY " + *st.member_name + " has OF/IN without a library");
        ok = false;
      } else {
        st.library = support::from_u32(*lib);
      }
    }
    if (ok && c.keyword(U"SUPPRESS")) st.suppress = true;
    if (ok && c.keyword(U"REPLACING")) {
      bool any = false;
      while (true) {
        CopyReplacing r;
        if (c.keyword(U"LEADING"))
          r.leading = true;
        else if (c.keyword(U"TRAILING"))
          r.trailing = true;
        std::optional<std::u32string> find = c.pseudo_text();
        if (find)
          r.pseudo_text = true;
        else
          find = c.replacing_operand();
        if (!find || !c.keyword(U"BY")) {
          if (find || r.leading || r.trailing) ok = false;
          break;
        }
        std::optional<std::u32string> repl = c.pseudo_text();
        if (!repl) repl = c.replacing_operand();
        if (!repl) {
          ok = false;
          break;
        }
        r.find = support::from_u32(*find);
        r.replace = support::from_u32(*repl);
        st.replacing.push_back(std::move(r));
        any = true;
      }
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
    st.end_index = c.pos;
    out.push_back(std::move(st));
  }
  return out;
}

}  // namespace korvane::preprocess
