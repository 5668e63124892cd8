// The SQL statement nodes, their analysis of an EXEC SQL block, and the
// classifier that picks the node class for a block.

#include "korvane/models/sql_nodes.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "korvane/models/sql_nodes_internal.hpp"
#include "korvane/support/regex.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

namespace {

using support::Regex;
constexpr unsigned kI = support::RE_IGNORECASE;

// A name pattern never starts inside a longer word, a host variable or a
// qualified name, and a table name keeps its qualifiers (PAY.EMP) and must
// end where the word ends, so VALID_FROM VF and MY-TAB yield no table.
std::string table_after(std::string_view keyword) {
  return std::string(R"((?<![\w$#@:.\-]))") + std::string(keyword) +
         R"(\s+([A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*)(?![\w$#@.\-]))";
}

// A host variable may be qualified by the groups that hold it (:REC.FIELD).
const Regex& host_var_re() {
  static const Regex re(R"(:([A-Za-z][A-Za-z0-9_-]*(?:\.[A-Za-z][A-Za-z0-9_-]*)*))");
  return re;
}
const Regex& indicator_re() {
  static const Regex re(
      R"(:([A-Za-z][A-Za-z0-9_-]*(?:\.[A-Za-z][A-Za-z0-9_-]*)*)\s*:\s*([A-Za-z][A-Za-z0-9_-]*(?:\.[A-Za-z][A-Za-z0-9_-]*)*))");
  return re;
}
const Regex& indicator_kw_re() {
  static const Regex re(R"(INDICATOR\s+:([A-Za-z][A-Za-z0-9-]*(?:\.[A-Za-z][A-Za-z0-9-]*)*))", kI);
  return re;
}
const Regex& from_table_re() {
  static const Regex re(table_after("FROM"), kI);
  return re;
}
const Regex& join_table_re() {
  static const Regex re(table_after("JOIN"), kI);
  return re;
}
const Regex& into_table_re() {
  static const Regex re(table_after("INTO"), kI);
  return re;
}
const Regex& update_table_re() {
  static const Regex re(table_after("UPDATE"), kI);
  return re;
}
const Regex& into_vars_re() {
  // Each item may carry its indicator variable (:A:AI, :A :AI, :A INDICATOR :AI).
  static const Regex re(
      R"(INTO\s+(:[\w-]+(?:\.[\w-]+)*(?:\s*(?:INDICATOR\s*)?:[\w-]+(?:\.[\w-]+)*)?(?:\s*,\s*:[\w-]+(?:\.[\w-]+)*(?:\s*(?:INDICATOR\s*)?:[\w-]+(?:\.[\w-]+)*)?)*))",
      kI);
  return re;
}
// The scroll attributes (NO SCROLL, INSENSITIVE SCROLL, SENSITIVE STATIC
// SCROLL, ...) may stand between the cursor's name and CURSOR.
const Regex& declare_cursor_re() {
  static const Regex re(
      R"(DECLARE\s+([A-Za-z_][A-Za-z0-9_-]*)\s+(?:(?:NO|ASENSITIVE|INSENSITIVE|SENSITIVE|DYNAMIC|STATIC|SCROLL)\s+)*CURSOR)",
      kI);
  return re;
}
// DCLGEN writes the table name qualified by its schema as often as not.
const Regex& declare_table_re() {
  static const Regex re(
      R"(DECLARE\s+([A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*)\s+TABLE)", kI);
  return re;
}
const Regex& column_def_re() {
  static const Regex re(
      R"(([A-Za-z_][A-Za-z0-9_]*)\s+([A-Za-z][A-Za-z0-9]*)(?:\s*\(\s*(\d+)(?:\s*,\s*(\d+))?\s*\))?(?:\s+(NOT\s+NULL))?)",
      kI);
  return re;
}
// Any direction word may stand before the cursor name, not only NEXT.
const Regex& fetch_re() {
  static const Regex re(
      R"(FETCH\s+(?:(?:INSENSITIVE|SENSITIVE)\s+)?(?:(?:NEXT|PRIOR|FIRST|LAST|CURRENT|BEFORE|AFTER)\s+)?(?:FROM\s+)?([A-Za-z_][A-Za-z0-9_-]*))",
      kI);
  return re;
}
// FETCH ... FROM name, FROM before any INTO: whatever the orientation
// (ABSOLUTE 3, RELATIVE -1, NEXT ROWSET, ROWSET STARTING AT ...).
const Regex& fetch_from_re() {
  static const Regex re(R"(FETCH\s(?:(?!\bINTO\b)[\s\S])*?\bFROM\s+([A-Za-z_][A-Za-z0-9_-]*))", kI);
  return re;
}
const Regex& open_re() {
  static const Regex re(R"(OPEN\s+([A-Za-z_][A-Za-z0-9_-]*))", kI);
  return re;
}
const Regex& close_re() {
  static const Regex re(R"(CLOSE\s+([A-Za-z_][A-Za-z0-9_-]*))", kI);
  return re;
}
const Regex& prepare_re() {
  static const Regex re(R"(PREPARE\s+([A-Za-z_][A-Za-z0-9_-]*)\s+FROM)", kI);
  return re;
}
const Regex& execute_re() {
  static const Regex re(R"(EXECUTE\s+([A-Za-z_][A-Za-z0-9_-]*))", kI);
  return re;
}
const Regex& for_select_re() {
  static const Regex re(R"(FOR\s+(SELECT.+))", kI | support::RE_DOTALL);
  return re;
}
// Each item may carry its indicator variable, as in an INTO list.
const Regex& using_vars_re() {
  static const Regex re(
      R"(USING\s+(:[\w-]+(?:\.[\w-]+)*(?:\s*(?:INDICATOR\s*)?:[\w-]+(?:\.[\w-]+)*)?(?:\s*,\s*:[\w-]+(?:\.[\w-]+)*(?:\s*(?:INDICATOR\s*)?:[\w-]+(?:\.[\w-]+)*)?)*))",
      kI);
  return re;
}
const Regex& savepoint_re() {
  static const Regex re(R"(TO\s+(?:SAVEPOINT\s+)?([A-Za-z_][A-Za-z0-9_-]*))", kI);
  return re;
}

// --- hand-written forms of the most used patterns --------------------------------
//
// On ASCII text \s, \w and case folding are plain ASCII, and each pattern
// below matches deterministically (every repeat is greedy and a shorter
// take can never be followed by what comes next), so a direct scan answers
// what the pattern answers. It spares the matching and, in a process that
// meets only ASCII SQL, the compile of each pattern. Any other text goes
// through the patterns.

bool is_re_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_word_byte(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '_'; }

std::size_t skip_re_spaces(std::string_view s, std::size_t i) {
  while (i < s.size() && is_re_space(s[i])) ++i;
  return i;
}

// The next place at or after `from` where the upper-case ASCII `word`
// stands, ignoring case; npos when none.
std::size_t find_word_ci(std::string_view s, std::string_view word, std::size_t from) {
  for (std::size_t i = from; i + word.size() <= s.size(); ++i) {
    if (support::iequals_ascii(s.substr(i, word.size()), word)) return i;
  }
  return std::string_view::npos;
}

// The end of [A-Za-z][A-Za-z0-9<extra>]* at `i`, or npos when no letter
// stands there.
std::size_t name_end(std::string_view s, std::size_t i, bool underscore) {
  if (i >= s.size() || !is_alpha(s[i])) return std::string_view::npos;
  ++i;
  while (i < s.size() && (is_alpha(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == '-' ||
                          (underscore && s[i] == '_')))
    ++i;
  return i;
}

// The end of a host variable's name at `i` with the qualifiers that follow
// it (REC.FIELD), or npos when no letter stands there.
std::size_t qualified_name_end(std::string_view s, std::size_t i) {
  std::size_t end = name_end(s, i, true);
  while (end != std::string_view::npos && end + 1 < s.size() && s[end] == '.') {
    const std::size_t next = name_end(s, end + 1, true);
    if (next == std::string_view::npos) break;
    end = next;
  }
  return end;
}

// A host variable as the program's data names it: :REC.FIELD is FIELD OF
// REC, the item the statement reads or sets, not the whole group.
std::string host_name(std::string_view written) {
  if (written.find('.') == std::string_view::npos) return std::string(written);
  const std::vector<std::string> parts = support::split(written, ".");
  std::string name(parts.back());
  for (std::size_t p = parts.size() - 1; p-- > 0;) name += " OF " + std::string(parts[p]);
  return name;
}

// host_var_re, group 1 of each match, each as host_name gives it.
std::vector<std::string> host_variable_names(std::string_view s) {
  std::vector<std::string> names;
  for (std::size_t i = s.find(':'); i != std::string_view::npos; i = s.find(':', i)) {
    const std::size_t end = qualified_name_end(s, i + 1);
    if (end == std::string_view::npos) {
      ++i;
      continue;
    }
    names.push_back(host_name(s.substr(i + 1, end - i - 1)));
    i = end;
  }
  return names;
}

// indicator_re: group 2 of each match.
std::vector<std::string> indicator_names(std::string_view s) {
  std::vector<std::string> names;
  for (std::size_t i = s.find(':'); i != std::string_view::npos; i = s.find(':', i)) {
    const std::size_t first_end = qualified_name_end(s, i + 1);
    const std::size_t colon =
        first_end == std::string_view::npos ? first_end : skip_re_spaces(s, first_end);
    if (colon == std::string_view::npos || colon >= s.size() || s[colon] != ':') {
      ++i;
      continue;
    }
    const std::size_t second = skip_re_spaces(s, colon + 1);
    const std::size_t second_end = qualified_name_end(s, second);
    if (second_end == std::string_view::npos) {
      ++i;
      continue;
    }
    names.push_back(host_name(s.substr(second, second_end - second)));
    i = second_end;
  }
  return names;
}

// indicator_kw_re: group 1 of each match.
std::vector<std::string> indicator_keyword_names(std::string_view s) {
  std::vector<std::string> names;
  constexpr std::string_view kWord = "INDICATOR";
  for (std::size_t i = find_word_ci(s, kWord, 0); i != std::string_view::npos;
       i = find_word_ci(s, kWord, i)) {
    const std::size_t after = i + kWord.size();
    const std::size_t colon = skip_re_spaces(s, after);
    std::size_t end = colon > after && colon < s.size() && s[colon] == ':'
                          ? name_end(s, colon + 1, false)
                          : std::string_view::npos;
    if (end == std::string_view::npos) {
      ++i;
      continue;
    }
    while (end + 1 < s.size() && s[end] == '.') {
      const std::size_t next = name_end(s, end + 1, false);
      if (next == std::string_view::npos) break;
      end = next;
    }
    names.push_back(host_name(s.substr(colon + 1, end - colon - 1)));
    i = end;
  }
  return names;
}

bool is_table_edge(char c) {
  return is_word_byte(c) || c == '$' || c == '#' || c == '@' || c == '.' || c == '-';
}

// table_after(keyword): the name (group 1) and the match start of each match.
std::vector<std::pair<std::string, std::size_t>> table_names_after(std::string_view s,
                                                                   std::string_view keyword) {
  std::vector<std::pair<std::string, std::size_t>> found;
  auto name_start = [](char c) { return is_alpha(c) || c == '_'; };
  for (std::size_t i = find_word_ci(s, keyword, 0); i != std::string_view::npos;
       i = find_word_ci(s, keyword, i)) {
    const std::size_t after = i + keyword.size();
    const std::size_t start = skip_re_spaces(s, after);
    const bool glued = i > 0 && (is_table_edge(s[i - 1]) || s[i - 1] == ':');
    if (glued || start == after || start >= s.size() || !name_start(s[start])) {
      ++i;
      continue;
    }
    std::size_t end = start + 1;
    while (end < s.size() && is_word_byte(s[end])) ++end;
    while (end + 1 < s.size() && s[end] == '.' && name_start(s[end + 1])) {
      end += 2;
      while (end < s.size() && is_word_byte(s[end])) ++end;
    }
    if (end < s.size() && is_table_edge(s[end])) {
      ++i;
      continue;
    }
    found.emplace_back(std::string(s.substr(start, end - start)), i);
    i = end;
  }
  return found;
}

bool is_word_or_hyphen(char c) { return is_word_byte(c) || c == '-'; }

// The end of :[\w-]+(?:\.[\w-]+)* at `i`, or npos when none stands there.
std::size_t host_ref_end(std::string_view s, std::size_t i) {
  if (i + 1 >= s.size() || s[i] != ':' || !is_word_or_hyphen(s[i + 1]))
    return std::string_view::npos;
  std::size_t end = i + 1;
  while (end < s.size() && is_word_or_hyphen(s[end])) ++end;
  while (end + 1 < s.size() && s[end] == '.' && is_word_or_hyphen(s[end + 1])) {
    end += 1;
    while (end < s.size() && is_word_or_hyphen(s[end])) ++end;
  }
  return end;
}

// An item's indicator variable after its end, \s*(?:INDICATOR\s*)?:[\w-]+:
// the end past it, or `end` itself when none follows.
std::size_t past_indicator(std::string_view s, std::size_t end) {
  constexpr std::string_view kWord = "INDICATOR";
  std::size_t at = skip_re_spaces(s, end);
  if (at + kWord.size() <= s.size() && support::iequals_ascii(s.substr(at, kWord.size()), kWord))
    at = skip_re_spaces(s, at + kWord.size());
  const std::size_t indicator_end = host_ref_end(s, at);
  return indicator_end == std::string_view::npos ? end : indicator_end;
}

// into_vars_re (or using_vars_re with `kWord` USING): group 1 of the first
// match.
std::optional<std::string> into_variable_list(std::string_view s, std::string_view kWord = "INTO") {
  for (std::size_t i = find_word_ci(s, kWord, 0); i != std::string_view::npos;
       i = find_word_ci(s, kWord, i + 1)) {
    const std::size_t after = i + kWord.size();
    const std::size_t start = skip_re_spaces(s, after);
    std::size_t end = start == after ? std::string_view::npos : host_ref_end(s, start);
    if (end == std::string_view::npos) continue;
    end = past_indicator(s, end);
    for (;;) {
      const std::size_t comma = skip_re_spaces(s, end);
      if (comma >= s.size() || s[comma] != ',') break;
      const std::size_t item_end = host_ref_end(s, skip_re_spaces(s, comma + 1));
      if (item_end == std::string_view::npos) break;
      end = past_indicator(s, item_end);
    }
    return std::string(s.substr(start, end - start));
  }
  return std::nullopt;
}

// The receiving names of an INTO list: the first host variable of each
// item, its indicator variable left out.
std::vector<std::string> into_item_names(std::string_view list, bool ascii) {
  std::vector<std::string> names;
  for (const std::string_view item : support::split(list, ",")) {
    if (ascii) {
      std::vector<std::string> found = host_variable_names(item);
      if (!found.empty()) names.push_back(std::move(found.front()));
    } else if (const auto m = host_var_re().search(item)) {
      names.push_back(host_name(m->str(1)));
    }
  }
  return names;
}

// The table pattern after `keyword` (FROM, JOIN, INTO or UPDATE): the name
// and the match start of each match, scanned or matched by the text.
std::vector<std::pair<std::string, std::size_t>> table_matches(std::string_view s,
                                                               std::string_view keyword) {
  if (support::is_ascii(s)) return table_names_after(s, keyword);
  const Regex& re = keyword == "FROM"   ? from_table_re()
                    : keyword == "JOIN" ? join_table_re()
                    : keyword == "INTO" ? into_table_re()
                                        : update_table_re();
  std::vector<std::pair<std::string, std::size_t>> found;
  for (const auto& m : re.finditer(s)) found.emplace_back(m.str(1), m.start(0));
  return found;
}

// KEYWORD\s+([A-Za-z_][A-Za-z0-9_-]*), followed by \s+TRAILING when one is
// given: group 1 of the first match (open_re, close_re, execute_re,
// prepare_re, declare_cursor_re).
std::optional<std::string> name_after(std::string_view s, std::string_view keyword,
                                      std::string_view trailing = {}) {
  for (std::size_t i = find_word_ci(s, keyword, 0); i != std::string_view::npos;
       i = find_word_ci(s, keyword, i + 1)) {
    const std::size_t after = i + keyword.size();
    const std::size_t start = skip_re_spaces(s, after);
    if (start == after || start >= s.size() || !(is_alpha(s[start]) || s[start] == '_')) continue;
    std::size_t end = start + 1;
    while (end < s.size() && (is_word_byte(s[end]) || s[end] == '-')) ++end;
    if (!trailing.empty()) {
      const std::size_t word = skip_re_spaces(s, end);
      if (word == end || s.size() - word < trailing.size() ||
          !support::iequals_ascii(s.substr(word, trailing.size()), trailing))
        continue;
    }
    return std::string(s.substr(start, end - start));
  }
  return std::nullopt;
}

// The first `word` (any case) at or after `from` that stands as a word of
// its own: no letter, digit, '_' or '-' next to it.
std::size_t find_whole_word_ci(std::string_view s, std::string_view word, std::size_t from) {
  auto joins = [](char c) { return is_word_byte(c) || c == '-'; };
  for (std::size_t i = find_word_ci(s, word, from); i != std::string_view::npos;
       i = find_word_ci(s, word, i + 1)) {
    const std::size_t end = i + word.size();
    if ((i == 0 || !joins(s[i - 1])) && (end == s.size() || !joins(s[end]))) return i;
  }
  return std::string_view::npos;
}

// fetch_from_re: the name after the first FROM word that follows a FETCH
// word with no INTO word between them.
std::optional<std::string> fetch_from_name(std::string_view s) {
  const std::size_t fetch = find_whole_word_ci(s, "FETCH", 0);
  if (fetch == std::string_view::npos) return std::nullopt;
  const std::size_t from = find_whole_word_ci(s, "FROM", fetch + 5);
  if (from == std::string_view::npos) return std::nullopt;
  const std::size_t into = find_whole_word_ci(s, "INTO", fetch + 5);
  if (into != std::string_view::npos && into < from) return std::nullopt;
  const std::size_t start = skip_re_spaces(s, from + 4);
  if (start == from + 4 || start >= s.size() || !(is_alpha(s[start]) || s[start] == '_'))
    return std::nullopt;
  std::size_t end = start + 1;
  while (end < s.size() && (is_word_byte(s[end]) || s[end] == '-')) ++end;
  return std::string(s.substr(start, end - start));
}

// fetch_re: group 1 of the first match. Each optional phrase is taken
// first and left out when the rest then fails, in the order the pattern
// backtracks.
std::optional<std::string> fetch_cursor_name(std::string_view s) {
  static constexpr std::string_view kSensitivity[] = {"INSENSITIVE", "SENSITIVE"};
  static constexpr std::string_view kDirections[] = {"NEXT",    "PRIOR",  "FIRST", "LAST",
                                                     "CURRENT", "BEFORE", "AFTER"};
  static constexpr std::string_view kFrom[] = {"FROM"};
  // The place after one of `words` and the blanks that must follow it.
  auto phrase = [&](std::size_t at, std::span<const std::string_view> words) {
    for (std::string_view word : words) {
      if (s.size() - at < word.size() || !support::iequals_ascii(s.substr(at, word.size()), word))
        continue;
      const std::size_t next = skip_re_spaces(s, at + word.size());
      if (next > at + word.size()) return next;
    }
    return std::string_view::npos;
  };
  auto name_at = [&](std::size_t at) -> std::optional<std::string> {
    if (at >= s.size() || !(is_alpha(s[at]) || s[at] == '_')) return std::nullopt;
    std::size_t end = at + 1;
    while (end < s.size() && (is_word_byte(s[end]) || s[end] == '-')) ++end;
    return std::string(s.substr(at, end - at));
  };
  constexpr std::string_view kWord = "FETCH";
  for (std::size_t i = find_word_ci(s, kWord, 0); i != std::string_view::npos;
       i = find_word_ci(s, kWord, i + 1)) {
    const std::size_t after = i + kWord.size();
    const std::size_t p0 = skip_re_spaces(s, after);
    if (p0 == after) continue;
    for (const bool sensitivity : {true, false}) {
      const std::size_t p1 = sensitivity ? phrase(p0, kSensitivity) : p0;
      if (p1 == std::string_view::npos) continue;
      for (const bool direction : {true, false}) {
        const std::size_t p2 = direction ? phrase(p1, kDirections) : p1;
        if (p2 == std::string_view::npos) continue;
        for (const bool from : {true, false}) {
          const std::size_t p3 = from ? phrase(p2, kFrom) : p2;
          if (p3 == std::string_view::npos) continue;
          if (auto name = name_at(p3)) return name;
        }
      }
    }
  }
  return std::nullopt;
}

// for_select_re (FOR\s+(SELECT.+), any character, lines too): group 1 of
// the first match, which runs to the end of the text.
std::optional<std::string> select_after_for(std::string_view s) {
  if (!support::is_ascii(s)) {
    if (const auto m = for_select_re().search(s)) return m->str(1);
    return std::nullopt;
  }
  for (std::size_t i = find_word_ci(s, "FOR", 0); i != std::string_view::npos;
       i = find_word_ci(s, "FOR", i + 1)) {
    const std::size_t select = skip_re_spaces(s, i + 3);
    if (select == i + 3 || s.size() - select <= 6 ||
        !support::iequals_ascii(s.substr(select, 6), "SELECT"))
      continue;
    return std::string(s.substr(select));
  }
  return std::nullopt;
}

// declare_cursor_re: group 1 of the first match.
std::optional<std::string> declared_cursor_name(std::string_view s) {
  if (!support::is_ascii(s)) {
    if (const auto m = declare_cursor_re().search(s)) return m->str(1);
    return std::nullopt;
  }
  static constexpr std::string_view kScrollWords[] = {
      "NO", "ASENSITIVE", "INSENSITIVE", "SENSITIVE", "DYNAMIC", "STATIC", "SCROLL"};
  constexpr std::string_view kWord = "DECLARE";
  for (std::size_t i = find_word_ci(s, kWord, 0); i != std::string_view::npos;
       i = find_word_ci(s, kWord, i + 1)) {
    const std::size_t after = i + kWord.size();
    const std::size_t start = skip_re_spaces(s, after);
    if (start == after || start >= s.size() || !(is_alpha(s[start]) || s[start] == '_')) continue;
    std::size_t end = start + 1;
    while (end < s.size() && (is_word_byte(s[end]) || s[end] == '-')) ++end;
    // Past the scroll attributes, each followed by blanks, to CURSOR.
    std::size_t at = skip_re_spaces(s, end);
    if (at == end) continue;
    for (bool moved = true; moved;) {
      moved = false;
      for (std::string_view word : kScrollWords) {
        if (s.size() - at < word.size() || !support::iequals_ascii(s.substr(at, word.size()), word))
          continue;
        const std::size_t next = skip_re_spaces(s, at + word.size());
        if (next == at + word.size()) continue;
        at = next;
        moved = true;
        break;
      }
    }
    if (s.size() - at >= 6 && support::iequals_ascii(s.substr(at, 6), "CURSOR"))
      return std::string(s.substr(start, end - start));
  }
  return std::nullopt;
}

// The pattern's or the scan's answers, by the text.
std::vector<std::string> host_variables_in(std::string_view s) {
  if (support::is_ascii(s)) return host_variable_names(s);
  std::vector<std::string> names;
  for (const auto& name : host_var_re().findall(s, 1)) names.push_back(host_name(name));
  return names;
}

bool is_sql_keyword(std::string_view upper) {
  static constexpr std::string_view kWords[] = {"SELECT", "INSERT", "UPDATE", "DELETE", "WHERE",
                                                "INTO",   "VALUES", "SET",    "AND",    "OR",
                                                "NULL",   "NOT",    "IN",     "LIKE"};
  return std::find(std::begin(kWords), std::end(kWords), upper) != std::end(kWords);
}

bool list_contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void append_unique(std::vector<std::string>& list, std::string value) {
  if (!list_contains(list, value)) list.push_back(std::move(value));
}

std::string collapse_ws(std::string_view text) {
  return support::join(support::split_ws(text), " ");
}

std::string scrub(std::string_view text) {
  return collapse_ws(_strip_sql_literals_and_comments(text));
}

// Whether the word `name`, the first after a FROM or JOIN ending at `pos`,
// opens a table function or a data-change table instead of naming a table:
// TABLE(...), LATERAL (...), UNNEST(...), FINAL TABLE (INSERT ...), OLD
// TABLE (DELETE ...). A table name is followed by neither.
bool names_table_function(std::string_view sql, std::size_t pos, std::string_view name) {
  std::size_t at = sql.find(name, pos);
  if (at == std::string_view::npos) return false;
  at = skip_re_spaces(sql, at + name.size());
  if (at < sql.size() && sql[at] == '(') return true;
  const std::string_view rest = sql.substr(at);
  return rest.size() >= 5 && support::upper(rest.substr(0, 5)) == "TABLE" &&
         (rest.size() == 5 || !is_word_or_hyphen(rest[5]));
}

// Whether byte `pos` of a scrubbed text lies at the top level or inside a
// parenthesised subquery, where FROM and JOIN name tables; inside a function
// call (EXTRACT(YEAR FROM D), TRIM(B FROM S)) they do not.
bool in_query_context(std::string_view sql, std::size_t pos) {
  std::vector<bool> groups;
  for (std::size_t i = 0; i < pos && i < sql.size(); ++i) {
    if (sql[i] == '(') {
      std::size_t j = i + 1;
      while (j < sql.size() && sql[j] == ' ') ++j;
      std::size_t k = j;
      while (k < sql.size() && std::isalpha(static_cast<unsigned char>(sql[k]))) ++k;
      const std::string word = support::ascii_upper(sql.substr(j, k - j));
      groups.push_back(word == "SELECT" || word == "WITH");
    } else if (sql[i] == ')' && !groups.empty()) {
      groups.pop_back();
    }
  }
  return groups.empty() || groups.back();
}

std::optional<std::int64_t> group_int(const support::Match& m, std::size_t index) {
  const auto g = m.group(index);
  if (!g) return std::nullopt;
  std::int64_t value = 0;
  for (char c : *g) {
    if (c < '0' || c > '9') return std::nullopt;
    if (value > (INT64_MAX - (c - '0')) / 10) return INT64_MAX;  // saturate
    value = value * 10 + (c - '0');
  }
  return value;
}

// The tokens of a block with its literals and comments blanked out.
SqlTokenScan words_of(std::string_view sql) {
  return _scan_sql_tokens(_strip_sql_literals_and_comments(sql));
}

bool has_word_pair(const SqlTokenScan& tokens, std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (support::upper(tokens[i].first) == a && support::upper(tokens[i + 1].first) == b) {
      return true;
    }
  }
  return false;
}

bool has_word(const SqlTokenScan& tokens, std::string_view word) {
  return std::any_of(tokens.begin(), tokens.end(),
                     [&](const auto& t) { return support::upper(t.first) == word; });
}

// The table the statement changes and how, from its table uses.
void note_target(ExecSQLStatement& node, const SqlTokenScan& tokens,
                 const std::vector<SqlTableUse>& uses) {
  std::optional<std::string>& target_table = node.target_table;
  SQLTableChanges& target_changes = node.target_changes;
  target_table.reset();
  target_changes = {};
  node.target_read = false;
  const auto target =
      std::find_if(uses.begin(), uses.end(), [](const auto& u) { return u.target; });
  if (target == uses.end()) return;
  target_table = target->name;
  node.target_read = std::any_of(uses.begin(), uses.end(), [&](const SqlTableUse& u) {
    return !u.target && u.name == target->name;
  });
  // A SELECT from FINAL TABLE (INSERT ...) changes the table its nested
  // statement names.
  const std::string_view verb =
      target->nested_change.empty() ? std::string_view(node.sql_type()) : target->nested_change;
  const bool nested = !target->nested_change.empty();
  if (verb == SQLStatementType::INSERT) {
    target_changes.insert = true;
  } else if (verb == SQLStatementType::UPDATE) {
    target_changes.update = true;
  } else if (verb == SQLStatementType::DELETE) {
    target_changes.delete_ = true;
  } else {
    // MERGE: what its WHEN ... THEN clauses do.
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
      if ((tokens[i].second != 0 && !nested) || support::upper(tokens[i].first) != "THEN") continue;
      const std::string action = support::upper(tokens[i + 1].first);
      target_changes.insert = target_changes.insert || action == "INSERT";
      target_changes.update = target_changes.update || action == "UPDATE";
      target_changes.delete_ = target_changes.delete_ || action == "DELETE";
    }
  }
}

}  // namespace

// --- summary ----------------------------------------------------------------------

Json SQLStatementInfo::to_dict() const {
  Json out = Json::object();
  out["table"] = support::json_or_null(table);
  out["query"] = support::json_or_null(query);
  out["cursor"] = support::json_or_null(cursor);
  return out;
}

// --- the plain node -------------------------------------------------------------------

ExecSQLStatement::ExecSQLStatement(std::optional<SourceLocation> location_)
    : CobolStatement(support::interned<"EXEC-SQL">(), location_) {}

ExecSQLStatement::~ExecSQLStatement() = default;

std::string ExecSQLStatement::class_name() const { return "ExecSQLStatement"; }

void ExecSQLStatement::set_sql_text(std::string_view text) {
  sql_text = std::string(support::strip(text));
  _parse_sql_statement();
}

void ExecSQLStatement::add_table(const std::string& name) { append_unique(tables, name); }

void ExecSQLStatement::_parse_sql_statement() {
  const std::optional<std::string_view> known = std::exchange(_known_kind, std::nullopt);
  if (sql_text.empty()) return;
  const std::string normalised = collapse_ws(sql_text);
  // The kind is read from the text with its line ends, so a line comment
  // before the statement hides nothing. An ASCII text upper-cases and
  // strips without moving a word boundary, so the kind read by
  // parse_exec_sql from the same text stands.
  if (known && support::is_ascii(sql_text))
    _sql_type = std::string(*known);
  else
    _sql_type = _determine_sql_type(support::upper(sql_text));
  const std::string scrubbed = scrub(sql_text);
  _extract_host_variables(scrubbed);
  _extract_tables(scrubbed);
  const SqlTokenScan tokens = _scan_sql_tokens(scrubbed);
  const std::vector<SqlTableUse> uses = _sql_table_uses(tokens, _sql_type);
  for (const SqlTableUse& use : uses) add_table(use.name);
  note_target(*this, tokens, uses);
  for (const std::string& name : _common_table_names(tokens)) {
    const std::string u = support::upper(name);
    std::erase_if(tables, [&](const std::string& t) { return support::upper(t) == u; });
  }
  select_columns = _sql_type == SQLStatementType::SELECT ? _extract_select_columns(tokens)
                                                         : std::vector<std::string>{};
  where_present = std::any_of(tokens.begin(), tokens.end(), [](const auto& t) {
    return t.second == 0 && support::upper(t.first) == "WHERE";
  });
  _extract_into_variables(scrubbed);
  _extract_cursor_info(normalised);
}

std::string ExecSQLStatement::_determine_sql_type(std::string_view upper_sql) const {
  return std::string(classify_sql_kind(upper_sql));
}

void ExecSQLStatement::_extract_host_variables(std::string_view sql) {
  const bool ascii = support::is_ascii(sql);
  for (const auto& name : host_variables_in(sql)) {
    const std::string u = support::upper(name);
    if (u == "NULL" || u == "INDICATOR") continue;
    append_unique(host_variables, name);
  }
  if (ascii) {
    for (auto& name : indicator_names(sql)) append_unique(null_indicators, std::move(name));
    for (auto& name : indicator_keyword_names(sql)) append_unique(null_indicators, std::move(name));
    return;
  }
  for (const auto& m : indicator_re().finditer(sql))
    append_unique(null_indicators, host_name(m.str(2)));
  for (const auto& name : indicator_kw_re().findall(sql, 1))
    append_unique(null_indicators, host_name(name));
}

void ExecSQLStatement::_extract_tables(std::string_view sql) {
  std::vector<std::string_view> keywords;
  // The table a statement changes comes first; the tables its queries and
  // subqueries read follow.
  if (_sql_type == SQLStatementType::SELECT || _sql_type == SQLStatementType::DECLARE_CURSOR) {
    keywords = {"FROM", "JOIN"};
  } else if (_sql_type == SQLStatementType::INSERT) {
    keywords = {"INTO", "FROM", "JOIN"};
  } else if (_sql_type == SQLStatementType::UPDATE) {
    keywords = {"UPDATE", "FROM", "JOIN"};
  } else if (_sql_type == SQLStatementType::DELETE) {
    keywords = {"FROM", "JOIN"};
  }
  for (std::string_view keyword : keywords) {
    for (const auto& [name, start] : table_matches(sql, keyword)) {
      if (is_sql_keyword(support::upper(name)) || !in_query_context(sql, start)) continue;
      if ((keyword == "FROM" || keyword == "JOIN") &&
          names_table_function(sql, start + keyword.size(), name))
        continue;
      add_table(name);
    }
  }
}

void ExecSQLStatement::_extract_into_variables(std::string_view sql) {
  if (support::is_ascii(sql)) {
    if (const auto list = into_variable_list(sql)) into_variables = into_item_names(*list, true);
    return;
  }
  const auto m = into_vars_re().search(sql);
  if (!m) return;
  into_variables = into_item_names(m->str(1), false);
}

void ExecSQLStatement::_extract_cursor_info(std::string_view sql) {
  // The pattern is only fetched (and compiled) for text the scan cannot take.
  const Regex& (*pattern)() = nullptr;
  bool prepared = false;
  if (_sql_type == SQLStatementType::DECLARE_CURSOR) {
    pattern = &declare_cursor_re;
  } else if (_sql_type == SQLStatementType::FETCH) {
    pattern = &fetch_re;
  } else if (_sql_type == SQLStatementType::OPEN_CURSOR) {
    pattern = &open_re;
  } else if (_sql_type == SQLStatementType::CLOSE_CURSOR) {
    pattern = &close_re;
  } else if (_sql_type == SQLStatementType::PREPARE) {
    pattern = &prepare_re;
    prepared = true;
  } else if (_sql_type == SQLStatementType::EXECUTE) {
    pattern = &execute_re;
    prepared = true;
  } else {
    return;
  }
  std::optional<std::string> found;
  if (support::is_ascii(sql)) {
    if (_sql_type == SQLStatementType::DECLARE_CURSOR)
      found = declared_cursor_name(sql);
    else if (_sql_type == SQLStatementType::FETCH)
      found = fetch_from_name(sql);
    else if (_sql_type == SQLStatementType::OPEN_CURSOR)
      found = name_after(sql, "OPEN");
    else if (_sql_type == SQLStatementType::CLOSE_CURSOR)
      found = name_after(sql, "CLOSE");
    else if (_sql_type == SQLStatementType::PREPARE)
      found = name_after(sql, "PREPARE", "FROM");
    else
      found = name_after(sql, "EXECUTE");
  } else {
    std::optional<support::Match> m;
    if (_sql_type == SQLStatementType::FETCH) m = fetch_from_re().search(sql);
    if (!m) m = pattern().search(sql);
    if (m) found = m->str(1);
  }
  // FETCH without FROM: the name after FETCH and its orientation words.
  if (!found && _sql_type == SQLStatementType::FETCH && support::is_ascii(sql))
    found = fetch_cursor_name(sql);
  if (!found) return;
  std::string name = std::move(*found);
  if (_sql_type == SQLStatementType::FETCH) {
    const std::string u = support::upper(name);
    if (u == "INTO" || u == "NEXT" || u == "PRIOR" || u == "FIRST" || u == "LAST") return;
  }
  // EXECUTE IMMEDIATE runs the text it is given: no prepared statement.
  if (_sql_type == SQLStatementType::EXECUTE && support::upper(name) == "IMMEDIATE") return;
  (prepared ? prepared_statement_name : cursor_name) = std::move(name);
}

void ExecSQLStatement::add_host_variable(const std::string& variable) {
  append_unique(host_variables, variable);
}

SQLStatementInfo ExecSQLStatement::get_structured_output() const {
  SQLStatementInfo info;
  if (!tables.empty()) info.table = tables.front();
  const bool has_cursor = cursor_name && !cursor_name->empty();
  if (_sql_type == SQLStatementType::FETCH || _sql_type == SQLStatementType::OPEN_CURSOR ||
      _sql_type == SQLStatementType::CLOSE_CURSOR) {
    if (has_cursor) {
      info.cursor = _sql_type + " " + *cursor_name;
      if (_sql_type == SQLStatementType::FETCH && !into_variables.empty()) {
        info.cursor = "FETCH :" + support::join(into_variables, ",") + " FROM " + *cursor_name;
      }
    }
  } else if (_sql_type == SQLStatementType::DECLARE_CURSOR) {
    if (has_cursor) info.cursor = "DECLARE " + *cursor_name + " CURSOR";
    if (const auto select = select_after_for(sql_text)) {
      info.query = std::string(support::strip(*select));
    }
  } else {
    info.query = sql_text;
  }
  return info;
}

void ExecSQLStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  const SQLStatementInfo info = get_structured_output();
  out.member("sql_text", sql_text);
  out.member("sql_type", _sql_type);
  out.member("host_variables", host_variables);
  out.member("null_indicators", null_indicators);
  out.member("tables", tables);
  out.member("cursor_name", cursor_name);
  out.member("prepared_statement_name", prepared_statement_name);
  out.member("into_variables", into_variables);
  out.member("select_columns", select_columns);
  out.member("where_present", where_present);
  out.member("structured_output", info.to_dict());
}

// --- cursor declarations -------------------------------------------------------------

DeclareCursorStatement::DeclareCursorStatement(std::optional<SourceLocation> location_)
    : ExecSQLStatement(location_) {
  statement_type = "DECLARE-CURSOR";
}

DeclareCursorStatement::~DeclareCursorStatement() = default;

std::string DeclareCursorStatement::class_name() const { return "DeclareCursorStatement"; }

void DeclareCursorStatement::set_select_statement(std::string_view select_sql) {
  select_statement = std::string(support::strip(select_sql));
  _extract_tables_from_select(select_sql);
}

void DeclareCursorStatement::_extract_tables_from_select(std::string_view sql) {
  // Literals and comments are scrubbed first: a word inside a literal is
  // never a table.
  const std::string scrubbed = scrub(sql);
  for (std::string_view keyword : {"FROM", "JOIN"}) {
    for (const auto& [name, start] : table_matches(scrubbed, keyword)) {
      const std::string u = support::upper(name);
      if (u == "SELECT" || u == "WHERE" || u == "AND" || u == "OR" || u == "NOT" || u == "IN") {
        continue;
      }
      if (!in_query_context(scrubbed, start)) continue;
      add_table(name);
    }
  }
}

void DeclareCursorStatement::add_cursor_option(const std::string& option) {
  append_unique(cursor_options, option);
}

SQLStatementInfo DeclareCursorStatement::get_structured_output() const {
  SQLStatementInfo info;
  const std::string name = (cursor_name && !cursor_name->empty()) ? *cursor_name : "UNKNOWN";
  info.cursor = "DECLARE " + name + " CURSOR";
  if (select_statement && !select_statement->empty()) info.query = *select_statement;
  if (!tables.empty()) info.table = tables.front();
  return info;
}

void DeclareCursorStatement::_write_fields(support::JsonSink& out) const {
  ExecSQLStatement::_write_fields(out);
  out.member("select_statement", select_statement);
  out.member("cursor_options", cursor_options);
}

// --- table declarations -----------------------------------------------------------------

DeclareTableStatement::DeclareTableStatement(std::optional<SourceLocation> location_)
    : ExecSQLStatement(location_) {
  statement_type = "DECLARE-TABLE";
}

DeclareTableStatement::~DeclareTableStatement() = default;

std::string DeclareTableStatement::class_name() const { return "DeclareTableStatement"; }

void DeclareTableStatement::set_sql_text(std::string_view text) {
  table_name.reset();
  columns.clear();
  warnings.clear();
  ExecSQLStatement::set_sql_text(text);
  if (const auto m = declare_table_re().search(text)) {
    table_name = support::upper(m->str(1));
    add_table(*table_name);
  }
  _parse_columns(text);
}

void DeclareTableStatement::_parse_columns(std::string_view text) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos) return;
  const std::string_view block =
      close > open ? text.substr(open + 1, close - open - 1) : std::string_view{};

  std::vector<std::string> column_texts;
  std::string buffer;
  int depth = 0;
  for (char c : block) {
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ',' && depth == 0) {
      column_texts.emplace_back(support::strip(buffer));
      buffer.clear();
      continue;
    }
    buffer.push_back(c);
  }
  if (!buffer.empty()) column_texts.emplace_back(support::strip(buffer));

  static const std::vector<std::string_view> kCharTypes = {"CHAR", "CHARACTER", "VARCHAR",  "CLOB",
                                                           "DATE", "TIME",      "TIMESTAMP"};
  static const std::vector<std::string_view> kPackedTypes = {"DECIMAL", "DEC", "NUMERIC", "NUM"};
  for (const auto& raw : column_texts) {
    const std::string_view column = support::strip(raw);
    if (column.empty()) continue;
    const auto m = column_def_re().match(column);
    if (!m) continue;
    const std::string name = m->str(1);
    const std::string type = support::upper(m->str(2));
    std::optional<std::int64_t> length;
    std::optional<std::int64_t> precision;
    std::optional<std::int64_t> scale;
    if (std::find(kCharTypes.begin(), kCharTypes.end(), type) != kCharTypes.end()) {
      length = group_int(*m, 3);
    } else if (std::find(kPackedTypes.begin(), kPackedTypes.end(), type) != kPackedTypes.end()) {
      precision = group_int(*m, 3);
      scale = group_int(*m, 4);
    }
    // NOT NULL may follow other attributes (CHAR(8) FOR BIT DATA NOT NULL).
    const bool nullable =
        !m->group(5).has_value() && !has_word_pair(words_of(column), "NOT", "NULL");
    try {
      columns.emplace_back(name, type, length, precision, scale, nullable);
    } catch (const InvalidValueError& e) {
      // One bad column must not lose the declaration: keep it without a
      // picture and say why.
      columns.push_back(
          DB2ColumnDefinition::without_picture(name, type, length, precision, scale, nullable));
      std::string where = location ? location->str() + ": " : std::string();
      warnings.push_back(where + "column " + name + ": " + e.what());
    }
  }
}

SQLStatementInfo DeclareTableStatement::get_structured_output() const {
  SQLStatementInfo info;
  info.table = table_name;
  info.query = sql_text;
  return info;
}

void DeclareTableStatement::_write_fields(support::JsonSink& out) const {
  ExecSQLStatement::_write_fields(out);
  out.member("table_name", table_name);
  Json list = Json::array();
  for (const auto& column : columns) list.push_back(column.to_dict());
  out.member("columns", std::move(list));
}

// --- FETCH -----------------------------------------------------------------------------------

FetchStatement::FetchStatement(std::optional<SourceLocation> location_)
    : ExecSQLStatement(location_) {
  statement_type = "FETCH";
}

FetchStatement::~FetchStatement() = default;

std::string FetchStatement::class_name() const { return "FetchStatement"; }

void FetchStatement::set_fetch_direction(std::string_view direction) {
  fetch_direction = support::upper(direction);
}

SQLStatementInfo FetchStatement::get_structured_output() const {
  SQLStatementInfo info;
  const std::string name = (cursor_name && !cursor_name->empty()) ? *cursor_name : "UNKNOWN";
  if (!into_variables.empty()) {
    info.cursor = "FETCH :" + support::join(into_variables, ",") + " FROM " + name;
  } else {
    info.cursor = "FETCH FROM " + name;
  }
  return info;
}

void FetchStatement::_write_fields(support::JsonSink& out) const {
  ExecSQLStatement::_write_fields(out);
  out.member("fetch_direction", fetch_direction);
  out.member("fetch_count", fetch_count);
}

// --- dynamic SQL ----------------------------------------------------------------------------

DynamicSQLStatement::DynamicSQLStatement(std::optional<SourceLocation> location_)
    : ExecSQLStatement(location_) {
  statement_type = "DYNAMIC-SQL";
}

DynamicSQLStatement::~DynamicSQLStatement() = default;

std::string DynamicSQLStatement::class_name() const { return "DynamicSQLStatement"; }

void DynamicSQLStatement::set_dynamic_sql(std::string_view sql) {
  dynamic_sql_text = std::string(support::strip(sql));
}

void DynamicSQLStatement::add_using_variable(const std::string& variable) {
  append_unique(using_variables, variable);
}

void DynamicSQLStatement::_write_fields(support::JsonSink& out) const {
  ExecSQLStatement::_write_fields(out);
  out.member("dynamic_sql_text", dynamic_sql_text);
  out.member("using_variables", using_variables);
}

// --- COMMIT and ROLLBACK --------------------------------------------------------------------

TransactionControlStatement::TransactionControlStatement(std::optional<SourceLocation> location_)
    : ExecSQLStatement(location_) {
  statement_type = "TRANSACTION-CONTROL";
}

TransactionControlStatement::~TransactionControlStatement() = default;

std::string TransactionControlStatement::class_name() const {
  return "TransactionControlStatement";
}

void TransactionControlStatement::set_sql_text(std::string_view text) {
  ExecSQLStatement::set_sql_text(text);
  // WORK as a word: a savepoint named WORKSP is no COMMIT WORK.
  if (has_word(words_of(text), "WORK")) is_work = true;
  if (const auto m = savepoint_re().search(text)) savepoint_name = m->str(1);
}

void TransactionControlStatement::set_savepoint(std::string savepoint) {
  savepoint_name = std::move(savepoint);
}

SQLStatementInfo TransactionControlStatement::get_structured_output() const {
  SQLStatementInfo info;
  info.query = sql_text;
  return info;
}

void TransactionControlStatement::_write_fields(support::JsonSink& out) const {
  ExecSQLStatement::_write_fields(out);
  out.member("savepoint_name", savepoint_name);
  out.member("is_work", is_work);
}

// --- classification ---------------------------------------------------------------------------

std::shared_ptr<ExecSQLStatement> parse_exec_sql(std::string_view sql_text,
                                                 std::optional<SourceLocation> location,
                                                 std::vector<std::string>* warnings) {
  // One scan of the text gives both the kind and the words; each node
  // takes the kind along instead of scanning the text again.
  const SqlTokenScan words = words_of(sql_text);
  const std::string_view kind = classify_sql_tokens(words);

  if (kind == SQLStatementType::DECLARE_CURSOR) {
    auto node = korvane::make_node<DeclareCursorStatement>(location);
    node->_set_known_sql_kind(kind);
    node->set_sql_text(sql_text);
    if (auto name = declared_cursor_name(sql_text)) node->cursor_name = std::move(*name);
    if (const auto select = select_after_for(sql_text)) node->set_select_statement(*select);
    if (has_word_pair(words, "WITH", "HOLD")) node->add_cursor_option("WITH HOLD");
    if (has_word_pair(words, "FOR", "UPDATE")) node->add_cursor_option("FOR UPDATE");
    return node;
  }
  if (kind == SQLStatementType::DECLARE_TABLE) {
    auto node = korvane::make_node<DeclareTableStatement>(location);
    node->_set_known_sql_kind(kind);
    node->set_sql_text(sql_text);
    if (warnings) warnings->insert(warnings->end(), node->warnings.begin(), node->warnings.end());
    return node;
  }
  if (kind == SQLStatementType::FETCH) {
    auto node = korvane::make_node<FetchStatement>(location);
    node->_set_known_sql_kind(kind);
    node->set_sql_text(sql_text);
    // The direction is one of the words between FETCH and the cursor name;
    // a host variable such as :LAST-NAME never sets it.
    for (std::size_t i = 1; i < words.size(); ++i) {
      const auto& [token, depth] = words[i];
      if (depth != 0 || !_is_sql_word(token)) break;
      const std::string u = support::upper(token);
      if (u == "FROM" || u == "INTO") break;
      // The scrolling orientations too: FETCH ABSOLUTE 3 FROM C is no NEXT.
      if (u == "NEXT" || u == "PRIOR" || u == "FIRST" || u == "LAST" || u == "CURRENT" ||
          u == "BEFORE" || u == "AFTER" || u == "ABSOLUTE" || u == "RELATIVE") {
        node->set_fetch_direction(u);
        break;
      }
    }
    return node;
  }
  if (kind == SQLStatementType::PREPARE || kind == SQLStatementType::EXECUTE) {
    auto node = korvane::make_node<DynamicSQLStatement>(location);
    node->_set_known_sql_kind(kind);
    node->set_sql_text(sql_text);
    // The receiving name of each item, its indicator variable left out.
    const bool ascii = support::is_ascii(sql_text);
    std::optional<std::string> list;
    if (ascii) {
      list = into_variable_list(sql_text, "USING");
    } else if (const auto m = using_vars_re().search(sql_text)) {
      list = m->str(1);
    }
    if (list) {
      for (const auto& name : into_item_names(*list, ascii)) node->add_using_variable(name);
    }
    return node;
  }
  if (kind == SQLStatementType::COMMIT || kind == SQLStatementType::ROLLBACK) {
    auto node = korvane::make_node<TransactionControlStatement>(location);
    node->_set_known_sql_kind(kind);
    node->set_sql_text(sql_text);
    return node;
  }
  auto node = korvane::make_node<ExecSQLStatement>(location);
  node->_set_known_sql_kind(kind);
  node->set_sql_text(sql_text);
  return node;
}

}  // namespace korvane::models
