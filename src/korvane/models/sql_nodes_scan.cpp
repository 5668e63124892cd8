// The SQL text scanner: literal and comment scrubbing, tokens with their
// parenthesis depth, qualified names, the token-based table pass, the SELECT
// list and the whole-word statement kind.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/sql_nodes_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

namespace {

// ASCII is decided here without a call; other code points go to the support library's character
// tables.
bool is_alnum_cp(char32_t c) {
  if (c < 0x80) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
  }
  return support::is_alnum(c);
}

bool is_space_cp(char32_t c) {
  // The range from tab to carriage return also takes in line feed, vertical tab and form feed.
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r') || (c >= 0x1c && c <= 0x1f);
  return support::is_space(c);
}

// Digits count as word starts, so a number such as 100 becomes a word token like a name does.
bool is_word_start(char32_t c) {
  return is_alnum_cp(c) || c == U'_' || c == U'$' || c == U'#' || c == U'@';
}

// With the dot and hyphen inside a word, PAY.EMP and WS-NAME are one token each. A-B without
// spaces is one token as well, while A - B gives three.
bool is_word_part(char32_t c) { return is_word_start(c) || c == U'-' || c == U'.'; }

// Table-list stop words (the 24 of their own plus every SQL keyword).
bool is_table_stop_keyword(std::string_view upper) {
  static constexpr std::array<std::string_view, 35> kWords = {
      "WHERE",  "GROUP", "ORDER", "HAVING", "ON",       "UNION", "EXCEPT", "INTERSECT", "FETCH",
      "FOR",    "WITH",  "SET",   "VALUES", "INNER",    "LEFT",  "RIGHT",  "FULL",      "OUTER",
      "CROSS",  "JOIN",  "AS",    "USING",  "OPTIMIZE", "AT",    "SELECT", "INSERT",    "UPDATE",
      "DELETE", "INTO",  "AND",   "OR",     "NULL",     "NOT",   "IN",     "LIKE"};
  return std::find(kWords.begin(), kWords.end(), upper) != kWords.end();
}

// The clause words that end a FROM list: what follows them is no table.
bool ends_from_list(std::string_view upper) {
  // JOIN and ON are left out on purpose of the list's scope: in FROM A JOIN B ON A.X = B.X, C the
  // comma after the condition still begins another table.
  static constexpr std::array<std::string_view, 16> kWords = {
      "WHERE", "GROUP",    "HAVING",  "ORDER", "UNION",  "EXCEPT", "INTERSECT", "FETCH",
      "FOR",   "OPTIMIZE", "QUERYNO", "LIMIT", "OFFSET", "WITH",   "SET",       "VALUES"};
  return std::find(kWords.begin(), kWords.end(), upper) != kWords.end();
}

}  // namespace

namespace {

// The scanners below read code points. An ASCII text (the usual block) is
// read byte by byte in place; any other text is widened to UTF-32 first.
// Both take the same steps, so the results are the same.
template <class Char>
char32_t cp(Char c) {
  if constexpr (sizeof(Char) == 1) {
    // Going through unsigned char keeps a byte of 0x80 or more from turning into a huge code point
    // where char is signed.
    return static_cast<unsigned char>(c);
  } else {
    return c;
  }
}

// Text of a piece of the scanned view, as UTF-8.
inline std::string utf8_of(std::string_view piece) { return std::string(piece); }
inline std::string utf8_of(std::u32string_view piece) { return support::from_u32(piece); }

template <class View, class Out>
Out strip_literals_and_comments(View in) {
  using Char = typename View::value_type;
  const std::size_t n = in.size();
  Out out;
  out.reserve(n);
  std::size_t i = 0;
  while (i < n) {
    const Char c = in[i];
    if (c == Char('\'') || c == Char('"')) {
      ++i;
      Out content;
      bool closed = false;
      // Reads up to the matching quote. Without one, the rest of the text counts as content,
      // closed stays false and the whole piece becomes one space.
      while (i < n) {
        if (in[i] == c) {
          // A doubled quote stands for one quote character and does not end the literal:
          // 'O''BRIEN' is a single string.
          if (i + 1 < n && in[i + 1] == c) {
            content.push_back(c);
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        content.push_back(in[i]);
        ++i;
      }
      // A double-quoted name is a delimited identifier ("PAY"."EMP"): it
      // stays as the name; strings go.
      bool name = c == Char('"') && closed && !content.empty();
      // One character outside this set turns the quoted piece into a space, so "PAY" stays but "MY
      // TABLE" goes. The dot is not in the set, so "A.B" cannot pass for a qualified name.
      for (Char k : content) {
        const char32_t u = cp(k);
        if (!(is_alnum_cp(u) || u == U'_' || u == U'-' || u == U'#' || u == U'@' || u == U'$'))
          name = false;
      }
      if (name)
        out += content;
      else
        out.push_back(Char(' '));
      continue;
    }
    if (c == Char('-') && i + 1 < n && in[i + 1] == Char('-')) {
      // Two hyphens right after a word character, hyphen or colon are kept as text, so A--B stays
      // whole while A --B loses its tail. The hyphen test covers longer runs: in A---B the second
      // hyphen follows the first and must not open a comment either.
      const bool glued = i > 0 && (is_alnum_cp(cp(in[i - 1])) || in[i - 1] == Char('_') ||
                                   in[i - 1] == Char('-') || in[i - 1] == Char(':'));
      if (!glued) {
        // The scan resumes at the line feed, not after it, so the line break itself is copied.
        // Without a line feed the comment runs to the end of the text.
        const std::size_t lf = in.find(Char('\n'), i);
        out.push_back(Char(' '));
        i = lf == View::npos ? n : lf;
        continue;
      }
    }
    if (c == Char('/') && i + 1 < n && in[i + 1] == Char('*')) {
      const Char end_mark[] = {Char('*'), Char('/')};
      const std::size_t close = in.find(View(end_mark, 2), i + 2);
      out.push_back(Char(' '));
      i = close == View::npos ? n : close + 2;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

// A parenthesis carries the depth outside it, and what it encloses is one deeper. COUNT(*) gives
// COUNT at 0, "(" at 0, "*" at 1 and ")" at 0, so a closing parenthesis is found at the same depth
// as its opening one.
template <class View>
SqlTokenScan scan_sql_tokens(View in) {
  const std::size_t n = in.size();
  SqlTokenScan tokens;
  int depth = 0;
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = cp(in[i]);
    if (is_space_cp(c)) {
      ++i;
    } else if (c == U'(') {
      tokens.emplace_back("(", depth);
      ++depth;
      ++i;
    } else if (c == U')') {
      // A surplus closing parenthesis stays at depth 0. _sql_table_uses turns the depth into an
      // index, so it must not go negative.
      depth = std::max(depth - 1, 0);
      tokens.emplace_back(")", depth);
      ++i;
    } else if (c == U':') {
      // A host variable keeps its colon, which is how _is_sql_word tells it from a name. The dot
      // is not taken in: :REC.FLD gives ":REC", "." and "FLD".
      std::size_t j = i + 1;
      while (j < n && (is_alnum_cp(cp(in[j])) || cp(in[j]) == U'_' || cp(in[j]) == U'-')) ++j;
      tokens.emplace_back(utf8_of(in.substr(i, j - i)), depth);
      i = j;
    } else if (is_word_start(c)) {
      std::size_t j = i;
      while (j < n && is_word_part(cp(in[j]))) ++j;
      tokens.emplace_back(utf8_of(in.substr(i, j - i)), depth);
      i = j;
    } else {
      // Operators are not combined, so <= arrives as two tokens.
      tokens.emplace_back(utf8_of(in.substr(i, 1)), depth);
      ++i;
    }
  }
  return tokens;
}

}  // namespace

std::string _strip_sql_literals_and_comments(std::string_view sql) {
  if (support::is_ascii(sql))
    return strip_literals_and_comments<std::string_view, std::string>(sql);
  // The views passed on point into this string, so it has to live until the scan has returned its
  // own copy.
  const std::u32string in = support::to_u32(sql);
  return support::from_u32(
      strip_literals_and_comments<std::u32string_view, std::u32string>(std::u32string_view(in)));
}

SqlTokenScan _scan_sql_tokens(std::string_view sql) {
  if (support::is_ascii(sql)) return scan_sql_tokens(sql);
  const std::u32string in = support::to_u32(sql);
  return scan_sql_tokens(std::u32string_view(in));
}

// Looks at the first code point alone, decoded from UTF-8 because a name may begin with a letter
// of several bytes. Numbers pass as words; host variables and symbols do not.
bool _is_sql_word(std::string_view token) {
  if (token.empty() || token.front() == ':') return false;
  std::size_t pos = 0;
  return is_word_start(support::decode_utf8(token, pos));
}

// PAY.EMP is one token already; the loop matters for "PAY. EMP", where "PAY." ends in a dot and
// EMP is added, giving PAY.EMP and index + 2. If no word stands at the index and depth, the name
// is empty and the index comes back unchanged.
std::pair<std::string, std::size_t> _read_qualified_name(const SqlTokenScan& tokens,
                                                         std::size_t index, int depth) {
  std::string name;
  while (index < tokens.size()) {
    const auto& [text, at] = tokens[index];
    if (at != depth || !_is_sql_word(text)) break;
    name += text;
    ++index;
    if (text.back() != '.') break;
  }
  return {name, index};
}

// Walks the tokens once and keeps its state per parenthesis level. In INSERT INTO A SELECT X FROM
// B, C the INTO yields A as target, SELECT marks level 0 as a query, FROM yields B and the comma
// yields C.
std::vector<SqlTableUse> _sql_table_uses(const SqlTokenScan& tokens, std::string_view sql_type) {
  std::vector<SqlTableUse> uses;
  const std::size_t n = tokens.size();
  if (n == 0) return uses;
  // MERGE is recognised by its first word because classify_sql_tokens has no kind for it and
  // answers UNKNOWN.
  const bool merge = support::upper(tokens[0].first) == "MERGE";
  const bool from_kind = sql_type == SQLStatementType::SELECT ||
                         sql_type == SQLStatementType::DELETE ||
                         sql_type == SQLStatementType::DECLARE_CURSOR;
  // Each pending flag is cleared by the clause that uses it, so a later INTO, USING or FROM does
  // not produce a second target or source.
  bool into_pending = sql_type == SQLStatementType::INSERT || merge;
  bool using_pending = merge;
  bool delete_target_pending = sql_type == SQLStatementType::DELETE;

  auto use = [&uses](const std::string& name, bool target, std::string nested_change = {}) {
    // A stop word where a name was expected means that no table is named there, so nothing is
    // recorded.
    if (name.empty() || is_table_stop_keyword(support::upper(name))) return;
    uses.push_back({name, target, std::move(nested_change)});
  };

  // One table reference of a FROM list at `index`: a table, or nothing for
  // a derived table (its subquery is read as the walk goes through it) or
  // a table function (TABLE(...), LATERAL(...), UNNEST(...), FINAL TABLE).
  auto read_table_reference = [&](std::size_t index, int depth, bool target) {
    // The token after the name decides. In FINAL TABLE (...) the name read is FINAL and TABLE
    // follows; in UNNEST(...) a parenthesis follows; for a derived table the name is empty and the
    // parenthesis is next. None of these is recorded.
    const auto [name, next] = _read_qualified_name(tokens, index, depth);
    if (next < n && tokens[next].second == depth &&
        (tokens[next].first == "(" || support::upper(tokens[next].first) == "TABLE"))
      return;
    use(name, target);
  };

  // Per parenthesis level: whether a SELECT stands there, so that a FROM
  // there starts a list of tables (a subquery), not a function's argument
  // (EXTRACT(YEAR FROM D), TRIM(B FROM S)); and whether its FROM list is
  // still being read, where a comma begins the next table reference (also
  // after a JOIN's ON condition). Level 0 is the statement's own.
  // A level opened by FINAL, NEW or OLD TABLE holds a data-change
  // statement: its verb comes first, then the table it changes.
  enum class Change { None, Verb, Table };
  struct Level {
    bool query = false;
    bool from_list = false;
    Change change = Change::None;
    std::string verb;
  };
  auto word_at = [&tokens](std::size_t i) { return support::upper(tokens[i].first); };
  std::vector<Level> levels(1);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& [token, depth] = tokens[i];
    const auto at = static_cast<std::size_t>(depth);
    // Makes room for this level and the one a parenthesis may open. It has to happen before the
    // reference below is taken, since a resize can move the elements.
    if (levels.size() <= at + 1) levels.resize(at + 2);
    Level& level = levels[at];
    if (token == "(") {
      // Clears what an earlier parenthesis at the same depth left behind, so one subquery's FROM
      // list does not leak into its sibling.
      levels[at + 1] = Level{};
      if (i >= 2 && tokens[i - 1].second == depth && tokens[i - 2].second == depth &&
          word_at(i - 1) == "TABLE") {
        const std::string kind = word_at(i - 2);
        if (kind == "FINAL" || kind == "NEW" || kind == "OLD") levels[at + 1].change = Change::Verb;
      }
      continue;
    }
    // A comma inside a function call belongs to a deeper level: in FROM A JOIN B ON F(X, Y) = 1, C
    // only the last comma is seen by the level whose list is open.
    if (token == ",") {
      if (level.from_list) read_table_reference(i + 1, depth, false);
      continue;
    }
    const std::string word = support::upper(token);
    // Only the first word in the parentheses can be the verb; anything else drops the expectation
    // and is handled as ordinary text below.
    if (level.change == Change::Verb) {
      level.change = Change::None;
      if (word == "INSERT" || word == "UPDATE" || word == "DELETE" || word == "MERGE") {
        level.verb = word;
        level.change = Change::Table;
        // UPDATE is followed directly by its table, whereas the other verbs wait for INTO or, with
        // DELETE, for FROM.
        if (word == "UPDATE") {
          use(_read_qualified_name(tokens, i + 1, depth).first, true, word);
          level.change = Change::None;
        }
        continue;
      }
    } else if (level.change == Change::Table && ((word == "INTO" && level.verb != "DELETE") ||
                                                 (word == "FROM" && level.verb == "DELETE"))) {
      use(_read_qualified_name(tokens, i + 1, depth).first, true, level.verb);
      level.change = Change::None;
      continue;
    }
    if (word == "SELECT") {
      level.query = true;
      // The commas that follow separate columns, also in the second SELECT of a UNION.
      level.from_list = false;
    } else if (word == "FROM") {
      // At level 0 the statement kind may already allow a FROM list; an INSERT gets one only after
      // its SELECT. Deeper levels need a SELECT of their own, which keeps the FROM of TRIM(B FROM
      // S) out.
      if (depth == 0 ? from_kind || level.query : level.query) {
        level.from_list = true;
        // The first level 0 FROM of a DELETE names the table it changes; those after it, and those
        // in subqueries, are reads.
        read_table_reference(i + 1, depth, depth == 0 && delete_target_pending);
        if (depth == 0) delete_target_pending = false;
      }
    } else if (word == "JOIN") {
      read_table_reference(i + 1, depth, false);
    } else if (ends_from_list(word)) {
      // From here on a comma no longer starts a table, as in ORDER BY A, B.
      level.from_list = false;
    } else if (depth != 0) {
      // The branches below concern the statement's own clauses, so an INTO or USING inside
      // parentheses must not use up a pending flag.
      continue;
    } else if (word == "INTO" && into_pending) {
      use(_read_qualified_name(tokens, i + 1).first, true);
      into_pending = false;
    } else if (word == "UPDATE" && sql_type == SQLStatementType::UPDATE && i == 0) {
      // Tied to the first token, so the UPDATE of a FOR UPDATE OF clause is not taken for a
      // target.
      use(_read_qualified_name(tokens, i + 1).first, true);
    } else if (word == "USING" && using_pending && !into_pending) {
      use(_read_qualified_name(tokens, i + 1).first, false);
      using_pending = false;
    }
  }
  return uses;
}

std::vector<std::string> _extract_tables_tokenized(const SqlTokenScan& tokens,
                                                   std::string_view sql_type) {
  std::vector<std::string> result;
  for (auto& use : _sql_table_uses(tokens, sql_type)) {
    // Names are compared as spelled, so EMP and emp are two entries. The linear search keeps the
    // order of discovery.
    if (std::find(result.begin(), result.end(), use.name) == result.end())
      result.push_back(std::move(use.name));
  }
  return result;
}

// Joins the tokens with spaces, then removes those around parentheses and dots: COUNT ( * )
// becomes COUNT(*). The space before any opening parenthesis goes, so A IN (1) comes out as A
// IN(1).
std::string _tidy_sql_fragment(const std::vector<std::string>& parts) {
  std::string text = support::join(parts, " ");
  for (const auto& [from, to] : std::array<std::pair<std::string_view, std::string_view>, 5>{
           {{" (", "("}, {"( ", "("}, {" )", ")"}, {". ", "."}, {" .", "."}}}) {
    text = support::replace_all(text, from, to);
  }
  return std::string(support::strip(text));
}

namespace {

// Where the statement's own SELECT stands: first, or after the common
// table expressions of a WITH; npos when neither.
std::size_t main_select_at(const SqlTokenScan& tokens) {
  if (tokens.empty()) return std::string::npos;
  const std::string first = support::upper(tokens[0].first);
  if (first == "SELECT") return 0;
  if (first != "WITH") return std::string::npos;
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    // The depth test passes over the SELECTs inside the parentheses of the common table
    // expressions.
    if (tokens[i].second == 0 && support::upper(tokens[i].first) == "SELECT") return i;
  }
  return std::string::npos;
}

}  // namespace

std::vector<std::string> _common_table_names(const SqlTokenScan& tokens) {
  std::vector<std::string> names;
  const std::size_t select = main_select_at(tokens);
  // A SELECT at position 0 has no WITH before it.
  if (select == std::string::npos || select == 0) return names;
  // WITH name [(columns)] AS (...), name [(columns)] AS (...) SELECT ...
  for (std::size_t i = 0; i + 1 < select; ++i) {
    const auto& [token, depth] = tokens[i];
    // A definition begins after WITH or after a comma at depth 0; commas in column lists and
    // subqueries are deeper.
    if (depth != 0 || (token != "," && support::upper(token) != "WITH")) continue;
    const auto& [name, name_depth] = tokens[i + 1];
    if (name_depth != 0 || !_is_sql_word(name)) continue;
    std::size_t at = i + 2;
    if (at < select && tokens[at].first == "(") {
      while (at < select && !(tokens[at].first == ")" && tokens[at].second == 0)) ++at;
      ++at;
    }
    // The word counts as a defined name only if AS follows it or its column list.
    if (at < select && support::upper(tokens[at].first) == "AS") names.push_back(name);
  }
  return names;
}

// Collects tokens until a comma at depth 0 and tidies each group into one column text. COALESCE(A,
// 0), B gives two columns, and the FROM in EXTRACT(YEAR FROM D) does not end the list because it
// stands at depth 1.
std::vector<std::string> _extract_select_columns(const SqlTokenScan& tokens) {
  std::vector<std::string> result;
  const std::size_t select = main_select_at(tokens);
  if (select == std::string::npos) return result;
  std::size_t start = select + 1;
  if (tokens.size() > start && tokens[start].second == 0) {
    const std::string q = support::upper(tokens[start].first);
    if (q == "DISTINCT" || q == "ALL") ++start;
  }
  std::vector<std::string> current;
  for (std::size_t i = start; i < tokens.size(); ++i) {
    const auto& [token, depth] = tokens[i];
    if (depth == 0) {
      const std::string u = support::upper(token);
      if (u == "INTO" || u == "FROM") break;
      if (token == ",") {
        if (!current.empty()) result.push_back(_tidy_sql_fragment(current));
        current.clear();
        continue;
      }
    }
    current.push_back(token);
  }
  // The last column has no comma after it and is added here.
  if (!current.empty()) result.push_back(_tidy_sql_fragment(current));
  return result;
}

// Scrubbing comes first, so a leading comment or a keyword inside a string cannot decide the kind.
std::string_view classify_sql_kind(std::string_view sql) {
  return classify_sql_tokens(_scan_sql_tokens(_strip_sql_literals_and_comments(sql)));
}

std::string_view classify_sql_tokens(const SqlTokenScan& tokens) {
  if (tokens.empty()) return SQLStatementType::UNKNOWN;
  const std::string first = support::upper(tokens[0].first);
  if (first == "DECLARE") {
    bool cursor = false;
    bool table = false;
    // The scan runs to the end because CURSOR takes precedence over TABLE wherever the two stand,
    // for instance when a cursor's query reads FROM FINAL TABLE (...).
    for (const auto& [token, depth] : tokens) {
      if (depth != 0) continue;
      const std::string u = support::upper(token);
      cursor = cursor || u == "CURSOR";
      table = table || u == "TABLE";
    }
    if (cursor) return SQLStatementType::DECLARE_CURSOR;
    if (table) return SQLStatementType::DECLARE_TABLE;
    return SQLStatementType::UNKNOWN;
  }
  static constexpr std::array<std::string_view, 13> kFirstWords = {
      SQLStatementType::FETCH,   SQLStatementType::OPEN_CURSOR, SQLStatementType::CLOSE_CURSOR,
      SQLStatementType::SELECT,  SQLStatementType::INSERT,      SQLStatementType::UPDATE,
      SQLStatementType::DELETE,  SQLStatementType::COMMIT,      SQLStatementType::ROLLBACK,
      SQLStatementType::PREPARE, SQLStatementType::EXECUTE,     SQLStatementType::INCLUDE,
      SQLStatementType::WHENEVER};
  for (std::string_view kind : kFirstWords) {
    // Returns the constant and not the local string, to which a view would dangle.
    if (first == kind) return kind;
  }
  // Common table expressions stand before the query they serve.
  if (main_select_at(tokens) != std::string::npos) return SQLStatementType::SELECT;
  return SQLStatementType::UNKNOWN;
}

}  // namespace korvane::models
