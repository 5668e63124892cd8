#include "korvane/preprocess/replace_statement.hpp"

#include <algorithm>
#include <optional>
#include <type_traits>

#include "korvane/preprocess/copy_statement.hpp"
#include "korvane/preprocess/replace_statement_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::preprocess {

namespace word_swap_detail {

namespace {

template <class Ch>
bool is_sep_ch(Ch c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == ';';
}
// Between text words a comma or semicolon (or a run of them) separates
// only when a blank or the line's end follows: 1,5 under DECIMAL-POINT IS
// COMMA is one word.
// `run_end` receives where the run of commas and semicolons at i ends (i + 1
// for any other character), so that a caller steps over a run at once: a
// run's characters all answer alike.
template <class Ch>
bool separates_words_at(std::basic_string_view<Ch> t, std::size_t i, std::size_t& run_end) {
  const Ch c = t[i];
  run_end = i + 1;
  if (c != ',' && c != ';') return is_sep_ch(c);
  std::size_t j = i + 1;
  while (j < t.size() && (t[j] == ',' || t[j] == ';')) ++j;
  run_end = j;
  return j >= t.size() || t[j] == ' ' || t[j] == '\t' || t[j] == '\r' || t[j] == '\n';
}
template <class Ch>
bool is_quote_ch(Ch c) {
  return c == '\'' || c == '"';
}
template <class Ch>
bool is_eol_ch(Ch c) {
  return c == '\n' || c == '\r';
}
template <class Ch>
bool is_word_char(Ch c) {
  const auto cp = static_cast<char32_t>(static_cast<std::make_unsigned_t<Ch>>(c));
  if (cp < 0x80)
    return cp == U'-' || cp == U'_' || (cp >= U'0' && cp <= U'9') ||
           ((cp | 0x20) >= U'a' && (cp | 0x20) <= U'z');
  return support::is_alpha(cp) || support::is_numeric(cp);
}
// Parentheses and the colon separate text words and are words of their
// own: ==X(5)== matches PIC X(5), ==A== the A of A(1:2), and ==:TAG:== the
// tag in :TAG:-ID.
template <class Ch>
bool is_lone(Ch c) {
  return c == '(' || c == ')' || c == ':';
}
template <class Ch>
bool comment_at(std::basic_string_view<Ch> t, std::size_t i) {
  return i + 1 < t.size() && t[i] == '*' && t[i + 1] == '>';
}
template <class Ch>
std::size_t line_end(std::basic_string_view<Ch> t, std::size_t i) {
  while (i < t.size() && !is_eol_ch(t[i])) ++i;
  return i;
}
// Past the literal opened at i: its closing quote, or the end of its line.
template <class Ch>
std::size_t literal_end(std::basic_string_view<Ch> t, std::size_t i) {
  const Ch q = t[i];
  std::size_t j = i + 1;
  while (j < t.size() && !is_eol_ch(t[j])) {
    if (t[j] == q) {
      if (j + 1 < t.size() && t[j + 1] == q) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return j;
}
std::u32string upper32(std::u32string_view s) {
  return support::to_u32(support::upper(support::from_u32(s)));
}

}  // namespace

std::vector<TextWord> tokenize_text_words(std::u32string_view text) {
  std::vector<TextWord> words;
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = text[i];
    std::size_t run_end = i + 1;
    if (separates_words_at(text, i, run_end)) {
      i = run_end;
    } else if (comment_at(text, i)) {
      i = line_end(text, i);
    } else if (is_quote_ch(c)) {
      const std::size_t j = literal_end(text, i);
      words.push_back({std::u32string(text.substr(i, j - i)), i, j});
      i = j;
    } else if (c == U'.' || is_lone(c)) {
      words.push_back({std::u32string(1, c), i, i + 1});
      ++i;
    } else {
      std::size_t j = i;
      while (j < n) {
        const char32_t d = text[j];
        std::size_t next = j + 1;
        if (separates_words_at(text, j, next) || is_quote_ch(d) || is_lone(d) ||
            comment_at(text, j))
          break;
        if (d == U'.' && (j + 1 >= n || is_sep_ch(text[j + 1]) || text[j + 1] == U'.')) break;
        // A run of commas and semicolons inside a word is all of the word.
        j = next;
      }
      words.push_back({std::u32string(text.substr(i, j - i)), i, j});
      i = j;
    }
  }
  return words;
}

bool word_eq(std::u32string_view source_word, std::u32string_view find_word) {
  if ((!source_word.empty() && is_quote_ch(source_word[0])) ||
      (!find_word.empty() && is_quote_ch(find_word[0])))
    return source_word == find_word;
  const auto ascii = [](std::u32string_view w) {
    return std::all_of(w.begin(), w.end(), [](char32_t c) { return c < 0x80; });
  };
  if (ascii(source_word) && ascii(find_word)) {
    const auto up = [](char32_t c) { return c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c; };
    return std::equal(source_word.begin(), source_word.end(), find_word.begin(), find_word.end(),
                      [&](char32_t a, char32_t b) { return up(a) == up(b); });
  }
  return upper32(source_word) == upper32(find_word);
}

std::u32string blank_span(std::u32string_view text) {
  std::u32string out(text);
  for (auto& c : out)
    if (!is_eol_ch(c)) c = U' ';
  return out;
}

ReplacePair::ReplacePair(std::u32string_view find_text, std::u32string_view replace,
                         PairMatch match_)
    : match(match_) {
  for (auto& w : tokenize_text_words(find_text)) find_tokens.push_back(std::move(w.text));
  // The words one blank apart, those written together (X(12)) together, and
  // a period on the word before it.
  std::size_t last_end = 0;
  bool first = true;
  for (const auto& w : tokenize_text_words(replace)) {
    if (!first && w.text != U"." && w.start != last_end) replace_text += U' ';
    replace_text += w.text;
    last_end = w.end;
    first = false;
  }
}

namespace {

// The words of a REPLACE statement in ASCII letters, any case. No other
// code point upper-cases to one of their letters (only dotless i and long
// s upper-case to ASCII, I and S), so this is the full-mapping comparison.
template <class Ch>
bool is_word_at(std::basic_string_view<Ch> s, std::size_t at, std::string_view word) {
  if (at + word.size() > s.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    const Ch c = s[at + k];
    const Ch up = c >= 'a' && c <= 'z' ? static_cast<Ch>(c - ('a' - 'A')) : c;
    if (up != static_cast<Ch>(word[k])) return false;
  }
  return true;
}

std::u32string to_text32(std::u32string_view text) { return std::u32string(text); }
std::u32string to_text32(std::string_view ascii) { return support::to_u32(ascii); }

// Over code points, or over the bytes of ASCII text (where both are one).
template <class Ch>
class ReplaceScanner {
 public:
  using View = std::basic_string_view<Ch>;
  // `from` starts the walk at a line start: literals and comments end with
  // their line, so every line starts outside them.
  explicit ReplaceScanner(View source, std::size_t from = 0) : s_(source), pos_(from) {}

  std::vector<ReplaceStatement> scan() {
    std::vector<ReplaceStatement> out;
    while (pos_ < s_.size()) {
      const Ch ch = s_[pos_];
      if (is_quote_ch(ch)) {
        pos_ = literal_end(s_, pos_);
        continue;
      }
      if (comment_at(s_, pos_)) {
        pos_ = line_end(s_, pos_);
        continue;
      }
      const std::size_t start = pos_;
      const bool boundary = pos_ == 0 || !is_word_char(s_[pos_ - 1]);
      if (boundary && match_word("REPLACE")) {
        const std::size_t after = pos_;
        if (auto st = parse_at(start))
          out.push_back(std::move(*st));
        else
          pos_ = after;
        continue;
      }
      if (boundary && is_sep_ch(ch)) {
        // Every later blank of this run looks for the word at the same place
        // past the run, and would not find it either.
        skip_separators();
        continue;
      }
      ++pos_;
    }
    return out;
  }

 private:
  Ch peek(std::size_t off = 0) const { return pos_ + off < s_.size() ? s_[pos_ + off] : Ch{0}; }
  // A "*>" comment between the parts of a statement separates them as a
  // blank does.
  void skip_separators() {
    while (pos_ < s_.size()) {
      if (is_sep_ch(s_[pos_]))
        ++pos_;
      else if (comment_at(s_, pos_))
        pos_ = line_end(s_, pos_);
      else
        break;
    }
  }
  bool match_word(std::string_view word) {
    const std::size_t saved = pos_;
    skip_separators();
    const std::size_t end = pos_ + word.size();
    if (is_word_at(s_, pos_, word)) {
      if (end >= s_.size() || !is_word_char(s_[end])) {
        pos_ = end;
        return true;
      }
    }
    pos_ = saved;
    return false;
  }
  std::optional<std::u32string> read_pseudo_text() {
    skip_separators();
    if (peek() != '=' || peek(1) != '=') return std::nullopt;
    const std::size_t content = pos_ + 2;
    std::size_t i = content;
    while (i < s_.size()) {
      const Ch ch = s_[i];
      if (is_quote_ch(ch)) {
        i = literal_end(s_, i);
      } else if (comment_at(s_, i)) {
        i = line_end(s_, i);
      } else if (ch == '=' && i + 1 < s_.size() && s_[i + 1] == '=') {
        pos_ = i + 2;
        return to_text32(s_.substr(content, i - content));
      } else {
        ++i;
      }
    }
    return std::nullopt;
  }
  std::optional<ReplaceStatement> parse_at(std::size_t start) {
    const bool last = match_word("LAST");
    if (last || match_word("OFF")) {
      if (last && !match_word("OFF")) return std::nullopt;
      skip_separators();
      if (peek() != '.') return std::nullopt;
      ++pos_;
      ReplaceStatement off{start, pos_, {}, true};
      off.last = last;
      return off;
    }
    const bool also = match_word("ALSO");
    std::vector<ReplacePair> pairs;
    while (true) {
      PairMatch match = PairMatch::Words;
      if (match_word("LEADING"))
        match = PairMatch::Leading;
      else if (match_word("TRAILING"))
        match = PairMatch::Trailing;
      auto find = read_pseudo_text();
      if (!find || !match_word("BY")) return std::nullopt;
      auto repl = read_pseudo_text();
      if (!repl) return std::nullopt;
      pairs.emplace_back(*find, *repl, match);
      skip_separators();
      if (peek() == '.') {
        ++pos_;
        ReplaceStatement st{start, pos_, std::move(pairs), false};
        st.also = also;
        return st;
      }
      if (!(peek() == '=' && peek(1) == '=') && !at_word("LEADING") && !at_word("TRAILING"))
        return std::nullopt;
    }
  }
  bool at_word(std::string_view word) {
    const std::size_t saved = pos_;
    const bool found = match_word(word);
    pos_ = saved;
    return found;
  }

  View s_;
  std::size_t pos_ = 0;
};

}  // namespace

std::vector<ReplaceStatement> scan_replace_statements(std::u32string_view source) {
  return ReplaceScanner<char32_t>(source).scan();
}

namespace {

bool is_literal_word(std::u32string_view w) { return !w.empty() && is_quote_ch(w[0]); }

// Whether a pair that matches part of a word may look at word `w`: no
// literal, and no prefix of one (the X of X'C1').
bool partial_candidate(const std::vector<TextWord>& words, std::size_t w) {
  if (is_literal_word(words[w].text)) return false;
  return !(w + 1 < words.size() && words[w + 1].start == words[w].end &&
           is_literal_word(words[w + 1].text));
}

}  // namespace

std::u32string apply_pairs_to_segment(std::u32string_view segment,
                                      const std::vector<ReplacePair>& all_pairs,
                                      std::u32string_view line_lead) {
  std::vector<const ReplacePair*> pairs;
  for (const auto& p : all_pairs) {
    if (p.find_tokens.empty()) continue;
    // A partial word is one word.
    if (p.match != PairMatch::Words && p.find_tokens.size() != 1) continue;
    pairs.push_back(&p);
  }
  if (pairs.empty()) return std::u32string(segment);
  const auto words = tokenize_text_words(segment);
  const std::size_t n = words.size();
  std::u32string out;
  std::size_t p = 0;
  std::size_t w = 0;
  while (w < n) {
    const ReplacePair* hit = nullptr;
    std::u32string partial;  // the word a LEADING or TRAILING match replaced
    for (const auto* pair : pairs) {
      const std::u32string_view word = words[w].text;
      if (pair->match == PairMatch::Words) {
        const std::size_t f = pair->find_tokens.size();
        if (w + f <= n) {
          bool all = true;
          for (std::size_t k = 0; k < f && all; ++k)
            all = word_eq(words[w + k].text, pair->find_tokens[k]);
          if (all) {
            hit = pair;
            break;
          }
        }
        continue;
      }
      const std::u32string& part = pair->find_tokens.front();
      if (word.size() < part.size() || !partial_candidate(words, w)) continue;
      if (pair->match == PairMatch::Leading && word_eq(word.substr(0, part.size()), part)) {
        partial = pair->replace_text + std::u32string(word.substr(part.size()));
        hit = pair;
        break;
      }
      if (pair->match == PairMatch::Trailing &&
          word_eq(word.substr(word.size() - part.size()), part)) {
        partial = std::u32string(word.substr(0, word.size() - part.size())) + pair->replace_text;
        hit = pair;
        break;
      }
    }
    if (!hit) {
      ++w;
      continue;
    }
    if (hit->match != PairMatch::Words) {
      out.append(segment.substr(p, words[w].start - p));
      out += partial;
      p = words[w].end;
      ++w;
      continue;
    }
    const std::size_t f = hit->find_tokens.size();
    const std::size_t s = words[w].start;
    const std::size_t e = words[w + f - 1].end;
    out.append(segment.substr(p, s - p));
    out += hit->replace_text;
    // The match's line ends stay, so every later line keeps its number;
    // the text after a match spread over lines keeps its column too, as
    // text in area A would otherwise read as a paragraph name.
    std::size_t last_break = e;
    for (std::size_t k = s; k < e; ++k) {
      if (segment[k] != U'\n') continue;
      out += U'\n';
      last_break = k;
      if (segment.find(U'\n', k + 1) < e) out += line_lead;
    }
    if (last_break != e) out.append(std::max(e - last_break - 1, line_lead.size()), U' ');
    p = e;
    w += f;
  }
  out.append(segment.substr(p));
  return out;
}

}  // namespace word_swap_detail

using namespace word_swap_detail;

std::string apply_word_swaps(std::string_view source, std::vector<std::string>* warnings) {
  std::string text(source);
  apply_word_swaps_in_place(text, warnings);
  return text;
}

void apply_word_swaps_in_place(std::string& source, std::vector<std::string>* warnings) {
  // A REPLACE statement starts with the word in ASCII letters: seven code
  // points that upper-case to REPLACE are those letters.
  const std::size_t first = find_ascii_ci(source, "REPLACE");
  if (first == std::string::npos) return;
  // Most text that spells the word holds no statement (INSPECT ...
  // REPLACING): ASCII text is searched on its bytes, without the copy into
  // code points, from the line where the word is first spelt.
  std::size_t line_start = first;
  while (line_start > 0 && !is_eol_ch(source[line_start - 1])) --line_start;
  if (support::is_ascii(source) && ReplaceScanner<char>(source, line_start).scan().empty()) return;
  const std::u32string text = support::to_u32(source);
  const auto statements = scan_replace_statements(text);
  if (statements.empty()) return;
  const std::u32string_view view(text);
  std::u32string out;
  std::size_t c = 0;
  // The pairs in force, the last REPLACE's first; `added` counts the pairs
  // each REPLACE of the stack put in, the last one's last.
  std::vector<ReplacePair> active;
  std::vector<std::size_t> added;
  for (const auto& st : statements) {
    out += apply_pairs_to_segment(view.substr(c, st.start - c), active);
    out += blank_span(view.substr(st.start, st.end - st.start));
    if (st.is_off && st.last) {
      if (!added.empty()) {
        active.erase(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(added.back()));
        added.pop_back();
      }
    } else if (st.is_off) {
      active.clear();
      added.clear();
    } else {
      if (!st.also) {
        active.clear();
        added.clear();
      }
      active.insert(active.begin(), st.pairs.begin(), st.pairs.end());
      added.push_back(st.pairs.size());
    }
    c = st.end;
  }
  out += apply_pairs_to_segment(view.substr(c), active);
  if (!active.empty() && warnings)
    warnings->push_back(
        "REPLACE statement set was still active at end of source (no closing 'REPLACE OFF.'); "
        "substitutions applied through EOF");
  source = support::from_u32(out);
}

std::string strip_unexpanded_copy_statements(std::string_view source,
                                             std::vector<std::string>* warnings) {
  std::string text(source);
  strip_unexpanded_copy_statements_in_place(text, warnings);
  return text;
}

void strip_unexpanded_copy_statements_in_place(std::string& source,
                                               std::vector<std::string>* warnings) {
  // Every parse passes here: text that never spells COPY holds no
  // statement, and ASCII text (nearly all COBOL) is blanked on its bytes,
  // skipping the copies into code points and back.
  const std::size_t first = find_ascii_ci(source, "COPY");
  if (first == std::string::npos) return;
  const bool ascii = support::is_ascii(source);
  std::vector<std::string> found_warnings;
  // The search for statements resumes where this one stopped.
  auto statements = find_copy_statements(source, ascii, "<main>", found_warnings, first);
  auto pass_on = [&] {
    if (warnings) warnings->insert(warnings->end(), found_warnings.begin(), found_warnings.end());
  };
  if (statements.empty()) {
    pass_on();
    return;
  }
  // One forward scan finds them in order; the sort (and its buffer) is for
  // any other order.
  const auto by_start = [](const auto& a, const auto& b) { return a.start_index < b.start_index; };
  if (!std::is_sorted(statements.begin(), statements.end(), by_start))
    std::stable_sort(statements.begin(), statements.end(), by_start);
  auto warn_not_expanded = [&](const auto& st) {
    if (!warnings) return;
    const std::string name =
        st.member_name ? std::string(support::strip(*st.member_name)) : std::string();
    warnings->push_back("COPY " + name + std::string(kNotExpandedTail));
  };
  if (ascii) {
    // One byte per code point: the statements' indices are byte offsets.
    std::size_t c = 0;
    for (const auto& st : statements) {
      if (st.start_index < c) continue;
      for (std::size_t i = st.start_index; i < st.end_index; ++i)
        if (source[i] != '\n' && source[i] != '\r') source[i] = ' ';
      c = st.end_index;
      warn_not_expanded(st);
    }
    pass_on();
    return;
  }
  const std::u32string text = support::to_u32(source);
  const std::u32string_view view(text);
  std::u32string out;
  std::size_t c = 0;
  for (const auto& st : statements) {
    if (st.start_index < c) continue;
    out.append(view.substr(c, st.start_index - c));
    out += blank_span(view.substr(st.start_index, st.end_index - st.start_index));
    c = st.end_index;
    warn_not_expanded(st);
  }
  out.append(view.substr(c));
  pass_on();
  source = support::from_u32(out);
}

}  // namespace korvane::preprocess
