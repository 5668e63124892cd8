#include "korvane/preprocess/copybook_expansion.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "korvane/preprocess/copy_statement.hpp"
#include "korvane/preprocess/copybook_expansion_internal.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/preprocess/replace_statement.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::preprocess {

namespace {

constexpr std::size_t CODE_AREA_WIDTH = 72;
// Text carried to a new line by a multi-line REPLACING match starts in
// column 12 once the sequence area is back.
constexpr std::u32string_view FIXED_LINE_LEAD = U"     ";

std::string chain_text(const std::vector<std::string>& chain) {
  std::string out;
  for (const auto& c : chain) {
    if (!out.empty()) out += " -> ";
    out += c;
  }
  return out;
}

// --- text operations on fixed-format copybook text ---------------------------------

bool is_comment_line(std::u32string_view line) {
  return line.size() >= 7 && (line[6] == U'*' || line[6] == U'/');
}

bool ends_with_line_boundary(std::string_view text) {
  return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// A free-format line as fixed-format lines from the indicator column on,
// each with at most 65 characters of program text (columns 8-72): broken at
// a blank outside literals and carried on in area B, or, inside a literal,
// continued on a line with the "-" indicator that resumes it with its
// quote. A "*>" comment at its end goes.
std::vector<std::string> free_line_as_fixed(std::string_view line) {
  constexpr std::size_t kText = CODE_AREA_WIDTH - 7;
  std::u32string text = support::to_u32(line);
  {
    char32_t open = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char32_t c = text[i];
      if (open) {
        if (c == open) open = 0;
      } else if (c == U'\'' || c == U'"') {
        open = c;
      } else if (c == U'*' && i + 1 < text.size() && text[i + 1] == U'>') {
        text.resize(i);
        break;
      }
    }
  }
  while (!text.empty() && (text.back() == U' ' || text.back() == U'\t')) text.pop_back();
  std::vector<std::string> out;
  // The indicator, then the first `count` characters of `from`.
  const auto fixed_line = [](char32_t indicator, const std::u32string& from, std::size_t count) {
    std::u32string line;
    line.reserve(count + 1);
    line.push_back(indicator);
    line.append(from, 0, count);
    return support::from_u32(line);
  };
  char32_t indicator = U' ';
  std::u32string body = std::move(text);
  std::size_t lead = 0;  // what the carry put before the text of this line
  while (body.size() > kText) {
    // The literal open at the cut, and the last blank outside literals
    // before it.
    char32_t open = 0;
    std::size_t blank = 0;
    for (std::size_t i = 0; i < kText; ++i) {
      const char32_t c = body[i];
      if (open) {
        if (c == open) open = 0;
      } else if (c == U'\'' || c == U'"') {
        open = c;
      } else if (c == U' ' && i > lead) {
        blank = i;
      }
    }
    std::u32string rest;
    if (open && body[kText - 1] != open) {
      out.push_back(fixed_line(indicator, body, kText));
      indicator = U'-';
      rest = U"    ";
      rest += open;
      lead = rest.size();
      rest += body.substr(kText);
    } else if (blank) {
      out.push_back(fixed_line(indicator, body, blank));
      indicator = U' ';
      std::size_t from = blank;
      while (from < body.size() && body[from] == U' ') ++from;
      rest = U"    ";
      lead = rest.size();
      rest += body.substr(from);
    } else {
      break;  // one word longer than the line: left whole
    }
    body = std::move(rest);
  }
  out.push_back(fixed_line(indicator, body, body.size()));
  return out;
}

// The layout a >>SOURCE directive on `line` switches to (true: free), read
// behind blanks or a tab, or in fixed format behind a sequence number from
// column 7.
std::optional<bool> format_directive_on(std::string_view line, bool free_now) {
  std::optional<bool> format = source_format_directive(line);
  if (!format && !free_now && line.size() > 7 && line[6] != '*' && line[6] != '/')
    format = source_format_directive(line.substr(line[6] == '>' ? 6 : 7));
  return format;
}

// The layout of each line of a text read as it stands, which starts in free
// format when `start_free`, into `per_line` (left empty when no directive
// changes it); returns the layout in force after its last line.
bool source_formats(std::string_view text, bool start_free, std::vector<bool>* per_line) {
  bool free_now = start_free;
  if (text.find(">>") == std::string_view::npos) return start_free;
  for (auto line : support::splitlines_view(text)) {
    if (per_line) per_line->push_back(free_now);
    if (const auto format = format_directive_on(line, free_now)) free_now = *format;
  }
  return free_now;
}

// Drops the comment lines ("*" or "/" in column 7) and cuts every other
// line to columns 7-72 (tabs expanded), so that each line starts with its indicator. Line
// ends become LF. Debugging lines stay when they are program text (WITH
// DEBUGGING MODE), so that a COPY on one is expanded, and go as comments
// otherwise. `kept_lines` receives the 1-based line number of every line kept.
// Lines after >>SOURCE FORMAT FREE (up to >>SOURCE FORMAT FIXED or the end
// of the text) are free format: each is kept whole behind a blank
// indicator, "*>" comment lines go, and the directive lines themselves go
// too, so that the text comes out in one layout. `start_free`: the text
// starts in free format (a copybook copied where the program is free
// format); `free_lines` receives, for every line, whether it is free format.
std::string remove_comments_and_strip(std::string_view text, bool debugging_lines,
                                      std::vector<int>* kept_lines = nullptr,
                                      bool start_free = false,
                                      std::vector<bool>* free_lines = nullptr) {
  std::string out;
  out.reserve(text.size());
  int number = 0;
  std::string expanded;
  bool free_now = start_free;
  const bool directives = text.find(">>") != std::string_view::npos;
  for (auto line : support::splitlines_view(text)) {
    ++number;
    if (free_lines) free_lines->push_back(free_now);
    if (directives) {
      if (const auto format = format_directive_on(line, free_now)) {
        free_now = *format;
        continue;
      }
    }
    if (free_now) {
      const std::size_t first = line.find_first_not_of(" \t");
      if (first != std::string_view::npos && line.substr(first, 2) == "*>") continue;
      if (first == std::string_view::npos) {
        out += '\n';
        if (kept_lines) kept_lines->push_back(number);
        continue;
      }
      for (const auto& piece : free_line_as_fixed(line)) {
        out += piece;
        out += '\n';
        if (kept_lines) kept_lines->push_back(number);
      }
      continue;
    }
    // Columns are counted with tabs expanded to every eighth column, as
    // the fixed-format reader counts them: a line indented by a tab keeps
    // its text instead of losing what the tab's one byte shifted into
    // columns 1-6.
    std::size_t end = CODE_AREA_WIDTH;
    if (line.find('\t') != std::string_view::npos) {
      end = text_end_column(line);
      expanded = support::expandtabs(line, 8);
      line = expanded;
    }
    if (support::is_ascii(line)) {
      if (line.size() >= 7 && (line[6] == '*' || line[6] == '/' ||
                               (!debugging_lines && (line[6] == 'D' || line[6] == 'd'))))
        continue;
      // A TITLE, *CBL or *CONTROL directive goes as a comment line does.
      if (line.size() > 7 && line[6] == ' ' &&
          (is_title_directive(line.substr(7, end - 7)) ||
           is_listing_control_directive(line.substr(7, end - 7))))
        continue;
      if (line.size() > 6) out.append(line.substr(6, end - 6));
    } else {
      const std::u32string l = support::to_u32(line);
      if (is_comment_line(l) ||
          (!debugging_lines && l.size() >= 7 && (l[6] == U'D' || l[6] == U'd')))
        continue;
      if (l.size() > 7 && l[6] == U' ') {
        const std::string area = support::from_u32(std::u32string_view(l).substr(7, end - 7));
        if (is_title_directive(area) || is_listing_control_directive(area)) continue;
      }
      if (l.size() > 6) out += support::from_u32(std::u32string_view(l).substr(6, end - 6));
    }
    out += '\n';
    if (kept_lines) kept_lines->push_back(number);
  }
  // The last line keeps its missing line end.
  if (!out.empty() && !ends_with_line_boundary(text)) out.pop_back();
  return out;
}

// The quote of the literal left open at the end of `text` (program text
// from the indicator column on, the indicator not read), or 0.
char32_t open_quote_at_end(std::u32string_view text, char32_t open) {
  for (std::size_t i = open ? 0 : 1; i < text.size(); ++i) {
    const char32_t c = text[i];
    if (open) {
      if (c == open) open = 0;  // a doubled quote opens again at once
    } else if (c == U'\'' || c == U'"') {
      open = c;
    } else if (c == U'*' && i + 1 < text.size() && text[i + 1] == U'>') {
      return 0;
    }
  }
  return open;
}

// A text kept as it stands, starting in free format when `start_free`, as
// free-format text throughout, line for line: a line read in fixed format
// keeps its program text (columns 8-72) in its own columns behind seven
// blanks, its sequence and identification areas gone; a comment line, a
// TITLE or listing directive line and a >>SOURCE directive line become
// empty lines; a debugging line is marked >>D; a "-" continuation line is
// joined to the line it continues (a literal running through column 72
// there) and left empty. Every line keeps its number; free-format lines
// stay as they are, and a text read in free format throughout comes back
// as it stands.
std::string fixed_lines_as_free(std::string_view text, bool start_free) {
  constexpr std::size_t kArea = CODE_AREA_WIDTH - 7;  // columns 8-72
  std::vector<std::string> lines;
  // The fixed-format line that a continuation line would join: its index,
  // its mark, its program text, the literal open at its end and the length
  // of the program text of the physical line it last took.
  std::size_t pending = std::string::npos;
  std::string_view mark;
  std::u32string area;
  char32_t open = 0;
  std::size_t last_length = 0;
  const auto trim_blanks = [](std::u32string& t) {
    while (!t.empty() && (t.back() == U' ' || t.back() == U'\t')) t.pop_back();
  };
  const auto flush = [&]() {
    if (pending == std::string::npos) return;
    if (!open) trim_blanks(area);
    lines[pending] = area.empty() ? std::string() : std::string(mark) + support::from_u32(area);
    pending = std::string::npos;
  };
  bool free_now = start_free;
  bool changed = false;
  std::string expanded;
  for (auto line : support::splitlines_view(text)) {
    if (line.find(">>") != std::string_view::npos) {
      if (const auto format = format_directive_on(line, free_now)) {
        free_now = *format;
        changed = true;
        lines.emplace_back();
        continue;
      }
    }
    if (free_now) {
      flush();
      lines.emplace_back(line);
      continue;
    }
    changed = true;
    std::size_t end = CODE_AREA_WIDTH;
    if (line.find('\t') != std::string_view::npos) {
      end = text_end_column(line);
      expanded = support::expandtabs(line, 8);
      line = expanded;
    }
    std::u32string l = support::to_u32(line);
    if (l.size() > end) l.resize(end);
    if (l.size() < 7 || l[6] == U'*' || l[6] == U'/') {
      lines.emplace_back();
      continue;
    }
    const char32_t indicator = l[6];
    std::u32string own = l.substr(7);
    if (indicator == U' ') {
      const std::string program_text = support::from_u32(own);
      if (is_title_directive(program_text) || is_listing_control_directive(program_text)) {
        lines.emplace_back();
        continue;
      }
    }
    if (indicator == U'-' && pending != std::string::npos) {
      std::size_t from = 0;
      while (from < own.size() && (own[from] == U' ' || own[from] == U'\t')) ++from;
      bool joined = false;
      if (open && from < own.size() && own[from] == open) {
        if (last_length < kArea) area.append(kArea - last_length, U' ');
        const std::u32string_view rest = std::u32string_view(own).substr(from + 1);
        // Where the literal closes in the continuation line (a doubled
        // quote is one quote of the literal).
        std::size_t close = 0;
        while (close < rest.size()) {
          if (rest[close] == open) {
            if (close + 1 < rest.size() && rest[close + 1] == open) {
              close += 2;
              continue;
            }
            break;
          }
          ++close;
        }
        std::size_t after = close + 1;
        while (after < rest.size() && (rest[after] == U' ' || rest[after] == U'\t')) ++after;
        std::size_t used = rest.size();
        while (used > after && (rest[used - 1] == U' ' || rest[used - 1] == U'\t')) --used;
        if (close < rest.size() && after < used && !(rest[after] == U'.' && after + 1 == used)) {
          // Program text after the literal stays on its own line, in its
          // own columns, so that what starts there is found on the line it
          // was written on.
          area += rest.substr(0, close + 1);
          open = 0;
          flush();
          pending = lines.size();
          lines.emplace_back();
          area = std::u32string(from + close + 2, U' ');
          area += rest.substr(close + 1);
          last_length = own.size();
          open = open_quote_at_end(U" " + area, 0);
          continue;
        }
        open = open_quote_at_end(rest, open);
        area += rest;
        joined = true;
      } else if (!open && from < own.size() && own[from] != U'\'' && own[from] != U'"') {
        trim_blanks(area);
        area += own.substr(from);
        std::u32string marked = U" " + area;
        open = open_quote_at_end(marked, 0);
        joined = true;
      }
      if (joined) {
        last_length = own.size();
        lines.emplace_back();
        continue;
      }
    }
    flush();
    pending = lines.size();
    lines.emplace_back();
    mark = indicator == U'D' || indicator == U'd' ? std::string_view(">>D    ")
                                                  : std::string_view("       ");
    area = std::move(own);
    last_length = area.size();
    const std::u32string marked = U" " + area;
    open = open_quote_at_end(marked, 0);
  }
  flush();
  if (!changed) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (const auto& line : lines) {
    out += line;
    out += '\n';
  }
  // The last line keeps its missing line end.
  if (!out.empty() && !ends_with_line_boundary(text)) out.pop_back();
  return out;
}

// Joins each literal continued on "-" lines of stripped fixed-format text
// (lines from the indicator column on) into the line it starts on: the
// literal runs through column 72 there and goes on after the continuation's
// quote; the continuation line goes, and so does its number from `kept` (the
// number of each line). REPLACING then changes the words around a literal without moving
// the blanks of column 72 into its value, and the lines that come out too
// long are continued again where they are written back. A word continued
// on a "-" line is joined the same way, its parts put together, so that
// REPLACING matches it as the one word it is.
std::string join_continued_literals(const std::string& text, std::vector<int>& kept) {
  constexpr std::size_t kArea = CODE_AREA_WIDTH - 6;  // columns 7-72
  if (text.find("\n-") == std::string::npos) return text;
  std::vector<std::u32string> lines;
  for (const auto line : support::splitlines_view(text, true))
    lines.push_back(support::to_u32(line));
  const auto body = [](const std::u32string& l) {
    std::size_t n = l.size();
    while (n > 0 && (l[n - 1] == U'\n' || l[n - 1] == U'\r')) --n;
    return n;
  };
  std::vector<bool> joined_away(lines.size(), false);
  std::size_t target = std::string::npos;  // the line a continuation would join
  std::size_t last_length = 0;             // of the physical line the literal last stood on
  char32_t open = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::u32string& line = lines[i];
    const std::size_t n = body(line);
    if (n == 0) continue;
    if (line[0] == U'-' && target != std::string::npos && open) {
      std::size_t from = 1;
      while (from < n && (line[from] == U' ' || line[from] == U'\t')) ++from;
      if (from < n && line[from] == open) {
        std::u32string& head = lines[target];
        const std::size_t h = body(head);
        std::u32string joined = head.substr(0, h);
        // The literal runs through column 72 of the line it is continued from.
        if (last_length < kArea) joined.append(kArea - last_length, U' ');
        std::u32string_view rest = std::u32string_view(line).substr(from + 1, n - from - 1);
        open = open_quote_at_end(rest, open);
        // Blanks after a literal that closes here are no part of it.
        while (!open && !rest.empty() && rest.back() == U' ') rest.remove_suffix(1);
        joined += rest;
        joined += head.substr(h);
        head = std::move(joined);
        last_length = n;
        joined_away[i] = true;
        continue;
      }
    }
    if (line[0] == U'-' && target != std::string::npos && !open) {
      std::size_t from = 1;
      while (from < n && (line[from] == U' ' || line[from] == U'\t')) ++from;
      std::u32string& head = lines[target];
      const std::size_t h = body(head);
      std::size_t last = h;
      while (last > 1 && (head[last - 1] == U' ' || head[last - 1] == U'\t')) --last;
      const char32_t first = from < n ? line[from] : U' ';
      if (from < n && last > 1 && first != U'\'' && first != U'"') {
        std::u32string joined = head.substr(0, last);
        joined += std::u32string_view(line).substr(from, n - from);
        open = open_quote_at_end(joined, 0);
        joined += head.substr(h);
        head = std::move(joined);
        last_length = n;
        joined_away[i] = true;
        continue;
      }
    }
    target = line[0] == U' ' ? i : std::string::npos;
    last_length = n;
    open = target == std::string::npos
               ? 0
               : open_quote_at_end(std::u32string_view(line).substr(0, n), 0);
  }
  std::string out;
  out.reserve(text.size());
  std::vector<int> numbers;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (joined_away[i]) continue;
    out += support::from_u32(lines[i]);
    if (i < kept.size()) numbers.push_back(kept[i]);
  }
  kept = std::move(numbers);
  // A last line without its line end, joined, leaves none behind either.
  if (text.back() != '\n' && !out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Control characters other than layout ones in a copybook usually mean it
// was decoded with the wrong code page.
std::optional<std::string> validate_copybook_content(std::string_view content,
                                                     const std::string& path) {
  std::size_t controls = 0;
  for (unsigned char c : content)
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || c == 0x7F)
      ++controls;
  if (!controls) return std::nullopt;
  return "Copybook '" + path + "' contains " + std::to_string(controls) +
         " control character(s); check its encoding";
}

// The first level number standing first on a line, or none.
std::optional<int> first_level_number(std::string_view text, bool last) {
  std::optional<int> found;
  for (auto line : support::splitlines_view(text)) {
    const auto words = support::split_ws(line);
    if (words.empty()) continue;
    const std::string& w = words[0];
    if (w.size() > 2 || !support::isdigit(w) || !support::is_ascii(w)) continue;
    found = std::stoi(w);
    if (!last) return found;
  }
  return found;
}

// A copybook that starts below level 01 needs a group item before its COPY
// statement.
std::optional<std::string> validate_level_numbers(std::string_view before, std::string_view content,
                                                  const std::string& path) {
  const auto first = first_level_number(content, false);
  if (!first || *first == 1 || *first == 66 || *first == 77 || *first == 88) return std::nullopt;
  if (first_level_number(before, true)) return std::nullopt;
  return "Copybook '" + path + "' begins at level " + std::to_string(*first) +
         " but no group item precedes its COPY statement";
}

// All the REPLACING operands act at once: each text word is matched against
// them in the order written, and text one of them puts in is not matched
// again (==A== BY ==B== ==B== BY ==C== turns A into B, not C). A tag such as
// :PFX: is three text words, so it is replaced inside longer names too
// (01 :PFX:-REC.), as is (PFX).
std::string apply_replacing_clauses(const std::string& content,
                                    const std::vector<CopyReplacing>& clauses, bool fixed) {
  using namespace word_swap_detail;
  std::vector<ReplacePair> pairs;
  pairs.reserve(clauses.size());
  for (const auto& r : clauses) {
    const std::u32string find = support::to_u32(support::strip(r.find));
    const std::u32string repl = support::to_u32(support::strip(r.replace));
    const PairMatch match =
        r.leading ? PairMatch::Leading : (r.trailing ? PairMatch::Trailing : PairMatch::Words);
    pairs.emplace_back(find, repl, match);
  }
  const std::u32string_view lead = fixed ? FIXED_LINE_LEAD : std::u32string_view();
  return support::from_u32(apply_pairs_to_segment(support::to_u32(content), pairs, lead));
}

// --- the expansion -----------------------------------------------------------------

struct Context {
  PathResolver* resolver = nullptr;
  bool free_form = false;
  // Free-format text kept as it stands comes out free format throughout.
  bool free_layout_throughout = false;
  bool debugging_lines = false;  // the program says WITH DEBUGGING MODE
  // Free-format text that says WITH DEBUGGING MODE: its >>D lines are
  // program text.
  bool free_debugging_lines = false;
  bool validate_content = true;
  bool validate_levels = false;
  bool process_conditionals = false;
  // A copybook read holds a conditional-compilation directive, whose effect
  // may reach past its end.
  bool copybook_directives = false;
  int current_depth = 0;
  std::string current_file = "<main>";
  std::vector<std::string> stack;
  Definitions defined_symbols;
  std::int64_t total_bytes = 0;
  std::unordered_map<std::string, std::pair<std::string, std::vector<ExpandedLineOrigin>>> cache;
  std::size_t max_cache_size = 0;
  std::vector<std::string>* included = nullptr;
  ExpansionStatistics* stats = nullptr;
  // The program's name, for the COPY statements of its own text.
  std::string source_name;
  // Every copybook not found so far, in the order of the expanded text; the
  // expansion goes on past one so that all of them are named at once.
  // Each missing copybook: its member name and the message naming its COPY.
  std::vector<std::pair<std::string, std::string>>* missing = nullptr;

  static std::string cache_key(const std::string& path, const std::vector<CopyReplacing>& rs) {
    std::string key = path;
    for (const auto& r : rs) {
      key += '\x1f';
      key += r.pseudo_text ? 'P' : 'W';
      key += r.leading ? 'L' : (r.trailing ? 'T' : '-');
      key += r.find;
      key += '\x1e';
      key += r.replace;
    }
    return key;
  }
  void cache_put(std::string key, const std::string& text,
                 const std::vector<ExpandedLineOrigin>& origins) {
    // A full cache keeps what it has; later copies are expanded again.
    if (cache.size() >= max_cache_size && !cache.count(key)) return;
    cache[std::move(key)] = {text, origins};
  }
  // The text one expansion level is about to hold: refused before it is
  // built when past the limit, so the limit bounds the memory as the text
  // grows (copybooks that each copy the next twice double it per level).
  void check_growth(std::size_t bytes) const {
    const auto limit = resolver->search_config().max_total_size;
    if (static_cast<std::int64_t>(std::min<std::size_t>(bytes, INT64_MAX)) > limit)
      throw TotalExpansionSizeExceededError(static_cast<std::int64_t>(bytes), limit);
  }
  void count(std::int64_t bytes) {
    total_bytes += bytes;
    stats->total_bytes_processed = total_bytes;
    const auto limit = resolver->search_config().max_total_size;
    if (total_bytes > limit) throw TotalExpansionSizeExceededError(total_bytes, limit);
  }
};

struct Expanded {
  std::string text;
  int depth = 0;
  bool normalised = false;
  // One per line of `text`.
  std::vector<ExpandedLineOrigin> origins;
};

using Origins = std::vector<ExpandedLineOrigin>;

// Lines of a text: its line feeds, which are single bytes in any UTF-8.
std::size_t count_lines(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// The origin of line `index` (0-based); past the end the last one, so a
// transformation that changed the line count still maps every line.
ExpandedLineOrigin origin_at(const Origins& origins, std::size_t index) {
  if (origins.empty()) return {static_cast<int>(index) + 1, -1, 0};
  return origins[std::min(index, origins.size() - 1)];
}

// Origins of a copybook's (or the main text's) own lines 1..n.
Origins own_origins(std::size_t n, int copybook, const std::vector<int>* numbers = nullptr) {
  Origins out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const int line = numbers && i < numbers->size() ? (*numbers)[i] : static_cast<int>(i) + 1;
    out.push_back({line, copybook, copybook < 0 ? 0 : line});
  }
  return out;
}

// Builds the origins of expanded text line by line: a line takes the origin
// of the first text on it that is not blank. It reads UTF-8 bytes: line
// feeds and blanks are single bytes, and every byte of any other character
// (a malformed one included) is not blank, so the lines come out as they
// would over code points.
class OriginWriter {
 public:
  // `at(k)` gives the origin of the piece's line k.
  template <class At>
  void feed(std::string_view piece, const At& at) {
    std::size_t line = 0;
    for (char c : piece) {
      if (c == '\n') {
        close(at(line));
        ++line;
        continue;
      }
      if (!assigned_ && c != ' ' && c != '\t' && c != '\r') {
        current_ = at(line);
        assigned_ = true;
      }
    }
    if (!piece.empty() && !assigned_) pending_ = at(line);
    has_pending_ = has_pending_ || !piece.empty();
  }
  Origins finish() {
    close(pending_);
    return std::move(out_);
  }

 private:
  void close(const ExpandedLineOrigin& fallback) {
    out_.push_back(assigned_ ? current_ : (has_pending_ ? pending_ : fallback));
    assigned_ = false;
    has_pending_ = false;
  }
  Origins out_;
  ExpandedLineOrigin current_, pending_;
  bool assigned_ = false;
  bool has_pending_ = false;
};

// Ends `expanded` with a >>SOURCE directive line for the layout `free`
// (written from column 8, where either layout reads it), carrying the
// origin of its last line.
void restore_source_format(Expanded& expanded, bool free) {
  const ExpandedLineOrigin last = origin_at(expanded.origins, expanded.origins.size());
  std::string& text = expanded.text;
  if (!text.empty() && text.back() != '\n') {
    text += '\n';
    expanded.origins.push_back(last);
  }
  text += free ? "       >>SOURCE FORMAT FREE\n" : "       >>SOURCE FORMAT FIXED\n";
  expanded.origins.push_back(last);
}

int copybook_index(const Context& ctx, const std::string& path) {
  const auto it = std::find(ctx.included->begin(), ctx.included->end(), path);
  return it == ctx.included->end() ? -1 : static_cast<int>(it - ctx.included->begin());
}

// Whether the line starting at `at` is a debugging line marked ">>D" (the
// first text on the line, then a blank or the line's end).
bool marked_debugging_line_at(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  if (text.size() - at < 3 || text[at] != '>' || text[at + 1] != '>' ||
      (text[at + 2] != 'D' && text[at + 2] != 'd'))
    return false;
  at += 3;
  return at == text.size() || text[at] == ' ' || text[at] == '\t' || text[at] == '\n' ||
         text[at] == '\r';
}

// The words of free-format text up to the first DATA or PROCEDURE DIVISION
// say SOURCE-COMPUTER. ... [WITH] DEBUGGING MODE.
bool free_text_says_debugging_mode(std::string_view text) {
  const auto separator = [](char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '.' || c == ',' || c == ';';
  };
  bool source_computer = false;
  std::string_view before;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && separator(text[at])) {
      if (text[at] == '.' && source_computer && !before.empty() &&
          !support::iequals_ascii(before, "SOURCE-COMPUTER"))
        return false;
      ++at;
    }
    std::size_t end = at;
    while (end < text.size() && !separator(text[end])) ++end;
    if (end == at) break;
    const std::string_view word = text.substr(at, end - at);
    if (word.starts_with("*>")) {
      at = text.find('\n', at);
      if (at == std::string_view::npos) break;
      continue;
    }
    if (support::iequals_ascii(word, "DIVISION") &&
        (support::iequals_ascii(before, "DATA") || support::iequals_ascii(before, "PROCEDURE")))
      return false;
    if (source_computer && support::iequals_ascii(word, "DEBUGGING")) return true;
    if (support::iequals_ascii(word, "SOURCE-COMPUTER")) source_computer = true;
    before = word;
    at = end;
  }
  return false;
}

// The stripped text in which COPY statements are looked for: the indicator
// D of a debugging line that is program text is no part of the words, so
// that a COPY starting in column 8 or going on over several such lines is
// found; a >>D line that is no program text (the program does not say WITH
// DEBUGGING MODE) is a comment, and a COPY on it is not read. Its offsets
// are those of `text`; empty when it is `text` itself.
std::string statement_text(std::string_view text, const Context& ctx) {
  const bool indicators = ctx.debugging_lines && !ctx.free_form;
  const bool marked_are_comments =
      !(ctx.free_form ? ctx.free_debugging_lines : ctx.debugging_lines) &&
      text.find(">>") != std::string_view::npos;
  if (!indicators && !marked_are_comments) return {};
  std::string blanked;
  const auto own = [&]() {
    if (blanked.empty()) blanked = std::string(text);
  };
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    if (indicators && (text[at] == 'D' || text[at] == 'd')) {
      own();
      blanked[at] = ' ';
    }
    if (marked_are_comments && marked_debugging_line_at(text.substr(0, end), at)) {
      own();
      // Only ASCII is blanked: the statements found in this text are placed
      // by code points, so each character must stay one.
      for (std::size_t k = at; k < end; ++k)
        if (static_cast<unsigned char>(blanked[k]) < 0x80) blanked[k] = ' ';
    }
    at = end + 1;
  }
  return blanked;
}

// The COPY statements of a text and its EXEC SQL INCLUDE statements, which
// read their member in the same way, in source order.
std::vector<CopyStatement> inclusion_statements(std::string_view text, const std::string& label,
                                                std::vector<std::string>& warnings) {
  std::vector<CopyStatement> statements = find_copy_statements(text, label, warnings);
  std::vector<CopyStatement> includes = find_sql_include_statements(text);
  if (includes.empty()) return statements;
  statements.insert(statements.end(), std::make_move_iterator(includes.begin()),
                    std::make_move_iterator(includes.end()));
  std::stable_sort(
      statements.begin(), statements.end(),
      [](const CopyStatement& a, const CopyStatement& b) { return a.start_index < b.start_index; });
  // A COPY word inside an include's span (its member named COPY) is no
  // statement of its own.
  std::vector<CopyStatement> out;
  out.reserve(statements.size());
  for (auto& st : statements)
    if (out.empty() || st.start_index >= out.back().end_index) out.push_back(std::move(st));
  return out;
}

// Whether a text holds a directive of conditional compilation.
bool holds_conditional_directive(std::string_view text) {
  for (std::size_t at = text.find(">>"); at != std::string_view::npos;
       at = text.find(">>", at + 2)) {
    std::size_t w = at + 2;
    while (w < text.size() && (text[w] == ' ' || text[w] == '\t')) ++w;
    for (std::string_view word :
         {std::string_view("IF"), std::string_view("ELSE"), std::string_view("END-"),
          std::string_view("EVALUATE"), std::string_view("WHEN"), std::string_view("DEFINE")})
      if (text.size() - w >= word.size() &&
          support::iequals_ascii(text.substr(w, word.size()), word))
        return true;
  }
  return false;
}

// One text of the expansion compiled in the order the compiler reads it,
// each copybook at its COPY statement: the text with its directive lines
// and the lines of branches not taken emptied, and the copybooks its COPY
// statements in taken branches name, each by the line of the COPY as
// the expansion reports it (the line of the text as read).
struct CompiledText {
  std::string text;
  // Each copybook by the line of its COPY and, of the statements starting
  // on that line, the how-manieth it is (COPY A. COPY B. on one line).
  struct Copy {
    int line = 0;
    int on_line = 0;
    std::unique_ptr<CompiledText> text;
  };
  std::vector<Copy> copies;
  // It or a copybook under it holds a directive: its expansion depends on
  // the state the compilation was in at its COPY.
  bool directives = false;

  const CompiledText* copy_at(int line, int on_line) const {
    for (const auto& copy : copies)
      if (copy.line == line && copy.on_line == on_line) return copy.text.get();
    return nullptr;
  }
};

// A copybook's text as the expansion reads it: decoded, without its
// byte-order mark, stripped unless kept as it stands (`lines`: the number of
// each line kept, `free_lines`: the layout of each).
std::string read_copybook(const Context& ctx, const std::string& path, bool copied_free,
                          std::vector<std::string>* warnings, std::vector<int>& lines,
                          std::vector<bool>& free_lines, std::string& raw) {
  const auto& cfg = ctx.resolver->search_config();
  raw = include_engine_detail::cached_read_file(path, cfg.encoding, warnings, cfg.encoding_errors);
  // A copybook read with a named encoding keeps its byte-order mark.
  if (raw.starts_with(UTF8_BYTE_ORDER_MARK)) raw.erase(0, UTF8_BYTE_ORDER_MARK.size());
  if (ctx.free_form) {
    // Lines read in fixed format are written free; the layout of each line
    // as read still decides how its COPY statements read their copybooks.
    if (ctx.free_layout_throughout && (!copied_free || raw.find(">>") != std::string::npos)) {
      source_formats(raw, copied_free, &free_lines);
      return fixed_lines_as_free(raw, copied_free);
    }
    return raw;
  }
  return remove_comments_and_strip(raw, ctx.debugging_lines, &lines, copied_free, &free_lines);
}

// Compiles `text` (lines as read: `numbers` gives the line each stands for,
// the line itself when empty; `free_lines` the layout of each by that number)
// with `compiler`, going into the copybook of every COPY statement it reaches
// in a taken branch. The warnings of its own lines go to `own_warnings`,
// those of the copybooks' to `copy_warnings`. A copybook that cannot be read, or that would nest
// too deep or in a circle, is passed by: the expansion reports it.
std::unique_ptr<CompiledText> compile_in_order(
    const std::string& text, const Context& ctx, ConditionalCompiler& compiler,
    const std::vector<int>& numbers, const std::vector<bool>& free_lines, bool starts_free,
    std::vector<std::string>& stack, std::vector<std::string>* own_warnings,
    std::vector<std::string>* copy_warnings, std::string_view stripped = {}) {
  auto out = std::make_unique<CompiledText>();
  out->directives = holds_conditional_directive(text);
  const std::string blanked = statement_text(stripped.empty() ? text : stripped, ctx);
  std::vector<std::string> ignored;
  const auto statements = inclusion_statements(
      !blanked.empty() ? std::string_view(blanked)
                       : (stripped.empty() ? std::string_view(text) : stripped),
      "", ignored);
  // The line as read that a line (1-based) the statements were found in stands for.
  const auto number_of = [&](std::size_t line) {
    return line >= 1 && line <= numbers.size() ? numbers[line - 1] : static_cast<int>(line);
  };
  std::size_t next = 0;
  std::size_t line_no = 0;
  int last_number = -1;
  int on_line = 0;
  out->text.reserve(text.size());
  const auto& cfg = ctx.resolver->search_config();
  for (std::size_t from = 0; from <= text.size();) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(from, end - from);
    ++line_no;
    if (line_no > 1) out->text += '\n';
    const bool kept = compiler.feed(line, line_no);
    if (kept) out->text += line;
    // The COPY statements on this line, when it is program text.
    // (Statements of the main text are found on its stripped lines, whose
    // numbers say which line as read they stand on.)
    const auto line_of = [&](const CopyStatement& st) {
      return stripped.empty() ? st.line : static_cast<std::size_t>(number_of(st.line));
    };
    while (next < statements.size() && line_of(statements[next]) <= line_no) {
      const CopyStatement& st = statements[next++];
      const int number = number_of(st.line);
      on_line = number == last_number ? on_line + 1 : 0;
      last_number = number;
      if (!kept || !compiler.active()) continue;
      std::string path;
      try {
        path = ctx.resolver->resolve(st.member_name.value_or(""), st.library);
      } catch (const CopybookError&) {
        continue;
      }
      if (static_cast<int>(stack.size()) >= cfg.max_nesting_depth ||
          std::find(stack.begin(), stack.end(), path) != stack.end())
        continue;
      const bool copied_free = number >= 1 && static_cast<std::size_t>(number) <= free_lines.size()
                                   ? free_lines[static_cast<std::size_t>(number) - 1]
                                   : starts_free;
      std::vector<int> lines;
      std::vector<bool> formats;
      std::string raw;
      std::string content;
      try {
        content = read_copybook(ctx, path, copied_free, &ignored, lines, formats, raw);
      } catch (const CopybookError&) {
        continue;
      }
      if (ctx.free_form && formats.empty()) source_formats(content, copied_free, &formats);
      stack.push_back(path);
      compiler.set_warnings(copy_warnings);
      compiler.set_source(path);
      auto copy =
          compile_in_order(content, ctx, compiler, ctx.free_form ? std::vector<int>() : lines,
                           formats, copied_free, stack, copy_warnings, copy_warnings);
      compiler.set_warnings(own_warnings);
      stack.pop_back();
      compiler.set_source(stack.empty() ? std::string() : stack.back());
      out->directives = out->directives || copy->directives;
      out->copies.push_back({number, on_line, std::move(copy)});
    }
    if (end == text.size()) break;
    from = end + 1;
  }
  return out;
}

// `replacing`: the REPLACING operands in force on this text's own words (a
// copybook's COPY statement's, then those of the COPY statements that
// brought in the copybooks around it); a COPY statement in the text is not
// touched by them, and the text of the copybook it names is. `free_lines`:
// for each line of the text as read (stripped already), whether it is free
// format, so that a copybook copied there is read in free format too;
// `starts_free`: the layout the text starts in, for lines it does not list.
// `compiled`: the text's compilation in reading order, which its copybooks
// are compiled from (unset: each copybook is compiled by itself).
Expanded expand(const std::string& source, const std::string& source_file, Context& ctx,
                bool already_stripped, const Origins& base,
                const std::vector<CopyReplacing>& replacing, std::vector<bool> free_lines = {},
                bool starts_free = false, const CompiledText* compiled = nullptr) {
  const auto& cfg = ctx.resolver->search_config();
  if (ctx.current_depth > cfg.max_nesting_depth)
    throw NestingDepthError(ctx.current_depth, cfg.max_nesting_depth);
  if (std::find(ctx.stack.begin(), ctx.stack.end(), source_file) != ctx.stack.end()) {
    auto chain = ctx.stack;
    chain.push_back(source_file);
    throw CircularReferenceError(std::move(chain));
  }
  // Continuation lines keep their layout: the fixed-format reader of the
  // parse joins them once the sequence area is back.
  std::vector<int> kept;
  const bool strip_here = !(already_stripped || ctx.free_form);
  // The main text's lines read in fixed format are written free, as its
  // copybooks' are when they are read.
  const bool free_throughout = ctx.free_form && ctx.free_layout_throughout && !already_stripped &&
                               (!starts_free || source.find(">>") != std::string::npos);
  if (free_throughout && free_lines.empty()) source_formats(source, starts_free, &free_lines);
  const std::string working8 =
      strip_here ? remove_comments_and_strip(source, ctx.debugging_lines, &kept, false, &free_lines)
                 : (free_throughout ? fixed_lines_as_free(source, starts_free) : source);
  // Text kept as it stands keeps its >>SOURCE directives: the layout at
  // each COPY is read from them.
  if (ctx.free_form && free_lines.empty()) source_formats(source, starts_free, &free_lines);
  auto& warnings = ctx.stats->warnings;
  const std::string blanked = statement_text(working8, ctx);
  const auto statements =
      inclusion_statements(blanked.empty() ? std::string_view(working8) : std::string_view(blanked),
                           source_file, warnings);
  const auto own_words = [&](std::string_view text) {
    return apply_replacing_clauses(std::string(text), replacing, !ctx.free_form);
  };
  if (statements.empty()) {
    if (replacing.empty()) return {source, ctx.current_depth, already_stripped, base};
    return {own_words(source), ctx.current_depth, already_stripped, base};
  }
  Origins working_origins;
  if (strip_here) {
    working_origins.reserve(kept.size() + 1);
    for (int number : kept) working_origins.push_back(origin_at(base, number - 1));
  } else {
    working_origins = base;
  }

  ctx.stack.push_back(source_file);
  int deepest = ctx.current_depth;
  // The statements' offsets count code points. The splice below works on
  // UTF-8 bytes: ASCII text as it stands, other text as its code points
  // re-encoded (what the code-point splice would give), with the offsets
  // carried over to bytes.
  const bool ascii = support::is_ascii(working8);
  std::u32string working32;
  if (!ascii) working32 = support::to_u32(working8);
  const std::string reencoded = ascii ? std::string() : support::from_u32(working32);
  const std::string_view view = ascii ? std::string_view(working8) : std::string_view(reencoded);
  std::vector<std::size_t> byte_at;  // byte offset of each code point, and of the end
  if (!ascii) {
    byte_at.reserve(working32.size() + 1);
    std::size_t b = 0;
    std::string one;
    for (char32_t ch : working32) {
      byte_at.push_back(b);
      one.clear();
      support::append_utf8(one, ch);
      b += one.size();
    }
    byte_at.push_back(b);
  }
  const auto to_byte = [&](std::size_t cp) { return ascii ? cp : byte_at[cp]; };
  std::vector<std::string> inserts(statements.size());
  std::vector<bool> left_as_written(statements.size(), false);
  std::vector<Origins> insert_origins(statements.size());
  // This level's text once assembled: the text around the statements, then
  // each insert as it comes.
  std::size_t growing = view.size();
  for (const CopyStatement& st : statements)
    growing -= to_byte(st.end_index) - to_byte(st.start_index);
  // The copybooks not found, per statement (a nested COPY's under the
  // statement that brought it in): the statements are taken last first.
  std::vector<std::vector<std::pair<std::string, std::string>>> missing_at(statements.size());
  std::vector<std::pair<std::string, std::string>>* const missing_above = ctx.missing;
  // The line of this text (as read) that a statement stands on.
  const auto own_line = [&](const CopyStatement& st) {
    const std::string_view before = view.substr(0, to_byte(st.start_index));
    const ExpandedLineOrigin at = origin_at(
        working_origins, static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')));
    return at.copybook < 0 ? at.line : at.copybook_line;
  };
  const bool formats_vary =
      std::find(free_lines.begin(), free_lines.end(), !starts_free) != free_lines.end();
  // Where the compilation in reading order filed each statement's copybook.
  std::vector<int> compiled_lines;
  std::vector<int> compiled_on_line;
  if (compiled) {
    compiled_lines.reserve(statements.size());
    compiled_on_line.reserve(statements.size());
    for (const CopyStatement& st : statements) {
      const ExpandedLineOrigin at = origin_at(working_origins, st.line - 1);
      const int line = at.copybook < 0 ? at.line : at.copybook_line;
      const bool same = !compiled_lines.empty() && compiled_lines.back() == line;
      compiled_on_line.push_back(same ? compiled_on_line.back() + 1 : 0);
      compiled_lines.push_back(line);
    }
  }
  for (std::size_t n = statements.size(); n-- > 0;) {
    const CopyStatement& st = statements[n];
    std::string path;
    try {
      path = ctx.resolver->resolve(st.member_name.value_or(""), st.library);
    } catch (const CopybookNotFoundError& e) {
      const auto where = [&](std::string_view statement) {
        return std::string(e.what()) + " (" + std::string(statement) + " at line " +
               std::to_string(own_line(st)) + " of " +
               (source_file == "<main>" ? ctx.source_name : source_file) + ")";
      };
      // An include not found stays the EXEC SQL statement it is.
      if (st.sql_include) {
        warnings.push_back(where("EXEC SQL INCLUDE"));
        left_as_written[n] = true;
        growing += to_byte(st.end_index) - to_byte(st.start_index);
        continue;
      }
      if (missing_above == nullptr) throw;
      missing_at[n].emplace_back(e.member_name, where("COPY"));
      continue;
    }
    // The copybook's words take this COPY's operands first, then those in
    // force here, all at once: a word one of them put in is not matched
    // again.
    std::vector<CopyReplacing> in_force = st.replacing;
    in_force.insert(in_force.end(), replacing.begin(), replacing.end());
    // The format in force at the COPY is the copybook's until its own
    // >>SOURCE directive; the text after the COPY keeps the format it had.
    bool copied_free = starts_free;
    if (formats_vary) {
      const int number = own_line(st);
      copied_free = number >= 1 && static_cast<std::size_t>(number) <= free_lines.size() &&
                    free_lines[static_cast<std::size_t>(number) - 1];
    }
    const CompiledText* compiled_copy =
        compiled ? compiled->copy_at(compiled_lines[n], compiled_on_line[n]) : nullptr;
    // A copybook compiled under directives reads as the state at its COPY
    // made it: no other copy of it stands in for it.
    const bool shared = compiled_copy == nullptr || !compiled_copy->directives;
    std::string key = Context::cache_key(path, in_force);
    if (copied_free) key += '\x1d';  // read in free format: another text
    int depth = ctx.current_depth + 1;
    if (auto hit = shared ? ctx.cache.find(key) : ctx.cache.end(); hit != ctx.cache.end()) {
      ctx.count(static_cast<std::int64_t>(hit->second.first.size()));
      ctx.check_growth(growing + hit->second.first.size());
      inserts[n] = hit->second.first;
      insert_origins[n] = hit->second.second;
    } else {
      std::vector<int> content_lines;
      std::vector<bool> content_free;
      std::string raw;
      std::string content =
          read_copybook(ctx, path, copied_free, &warnings, content_lines, content_free, raw);
      ctx.count(static_cast<std::int64_t>(raw.size()));
      if (ctx.validate_content) {
        if (auto w = validate_copybook_content(content, path)) warnings.push_back(std::move(*w));
      }
      if (ctx.validate_levels) {
        if (ascii && working32.empty()) working32 = support::to_u32(working8);
        const std::u32string& working = working32;
        const std::u32string_view original =
            std::u32string_view(working).substr(st.start_index, st.end_index - st.start_index);
        const auto at = working.find(original);
        if (at != std::u32string::npos) {
          if (auto w =
                  validate_level_numbers(support::from_u32(working.substr(0, at)), content, path))
            warnings.push_back(std::move(*w));
        }
      }
      if (compiled_copy) {
        content = compiled_copy->text;
      } else if (ctx.process_conditionals) {
        if (!compiled && holds_conditional_directive(content)) ctx.copybook_directives = true;
        content = preprocess_conditional_compilation(content, ctx.defined_symbols, &warnings);
      }
      if (std::find(ctx.included->begin(), ctx.included->end(), path) == ctx.included->end())
        ctx.included->push_back(path);
      // Words around a continued literal may change length.
      if (!in_force.empty() && !ctx.free_form)
        content = join_continued_literals(content, content_lines);
      const Origins content_origins =
          own_origins(ctx.free_form ? count_lines(raw) : content_lines.size() + 1,
                      copybook_index(ctx, path), ctx.free_form ? nullptr : &content_lines);
      ++ctx.current_depth;
      ctx.current_file = path;
      if (missing_above) ctx.missing = &missing_at[n];
      Expanded nested = expand(content, path, ctx, true, content_origins, in_force,
                               std::move(content_free), copied_free, compiled_copy);
      // A copybook kept as it stands that leaves another layout in force
      // than the one at its COPY gets that one back after its last line, so
      // that the text after the COPY reads as it was written.
      if (ctx.free_form && !ctx.free_layout_throughout &&
          source_formats(nested.text, copied_free, nullptr) != copied_free)
        restore_source_format(nested, copied_free);
      ctx.missing = missing_above;
      --ctx.current_depth;
      ctx.current_file = source_file;
      depth = nested.depth;
      if (shared) ctx.cache_put(key, nested.text, nested.origins);
      inserts[n] = std::move(nested.text);
      insert_origins[n] = std::move(nested.origins);
    }
    growing += inserts[n].size();
    ctx.check_growth(growing);
    deepest = std::max(deepest, depth);
  }
  ctx.stack.pop_back();
  // Only includes not found: the text is read as one without a statement.
  if (std::find(left_as_written.begin(), left_as_written.end(), false) == left_as_written.end()) {
    if (replacing.empty()) return {source, ctx.current_depth, already_stripped, base};
    return {own_words(source), ctx.current_depth, already_stripped, base};
  }
  if (missing_above) {
    for (auto& texts : missing_at)
      for (auto& text : texts) missing_above->push_back(std::move(text));
  }

  std::string out;
  // The exact size, with a line end for each COPY after other text: no
  // slack left by regrowth.
  out.reserve(growing + statements.size());
  OriginWriter origins;
  std::size_t c = 0;
  std::size_t line = 0;  // line of `working` at byte offset c
  auto feed_working = [&](std::size_t from, std::size_t to) {
    const std::string_view piece = view.substr(from, to - from);
    const std::size_t first = line;
    line += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    const auto at = [&](std::size_t k) { return origin_at(working_origins, first + k); };
    if (replacing.empty() || piece.empty()) {
      origins.feed(piece, at);
      out += piece;
      return;
    }
    const std::string replaced = own_words(piece);
    origins.feed(replaced, at);
    out += replaced;
  };
  for (std::size_t n = 0; n < statements.size(); ++n) {
    if (left_as_written[n]) continue;
    const std::size_t start = to_byte(statements[n].start_index);
    const std::size_t end = to_byte(statements[n].end_index);
    // When only blanks precede the COPY statement on its line, the
    // copybook's first line takes the whole line: its text keeps its own
    // columns (and an indicator, a debugging-line D say, its column)
    // instead of being pushed right by the statement's indentation.
    std::size_t lead = start;
    while (lead > c && (view[lead - 1] == ' ' || view[lead - 1] == '\t')) --lead;
    const bool line_start = lead == 0 || view[lead - 1] == '\n';
    feed_working(c, line_start ? lead : start);
    // Copybook text reports the line of the COPY statement that brought it.
    const int copy_line = origin_at(working_origins, line).line;
    // After other text (01 G1.  COPY CB1.) the copybook starts a line of
    // its own, so its lines keep their columns and their origin, as they
    // do under a COPY that stands alone.
    if (!line_start && !inserts[n].empty()) {
      origins.feed("\n", [&](std::size_t) { return origin_at(working_origins, line); });
      out += '\n';
    }
    const Origins& nested = insert_origins[n];
    origins.feed(inserts[n], [&](std::size_t k) {
      ExpandedLineOrigin o = origin_at(nested, k);
      o.line = copy_line;
      return o;
    });
    out += inserts[n];
    const std::string_view statement = view.substr(start, end - start);
    line += static_cast<std::size_t>(std::count(statement.begin(), statement.end(), '\n'));
    c = end;
  }
  feed_working(c, view.size());
  return {std::move(out), deepest, true, origins.finish()};
}

}  // namespace

NestingDepthError::NestingDepthError(int d, int l)
    : CopybookError("COPY nesting depth " + std::to_string(d) + " exceeds the limit of " +
                    std::to_string(l)),
      depth(d),
      limit(l) {}
NestingDepthError::~NestingDepthError() = default;

CircularReferenceError::CircularReferenceError(std::vector<std::string> c)
    : CopybookError("Circular COPY reference: " + chain_text(c)), chain(std::move(c)) {}
CircularReferenceError::~CircularReferenceError() = default;

TotalExpansionSizeExceededError::TotalExpansionSizeExceededError(std::int64_t t, std::int64_t l)
    : CopybookError("Total copybook expansion of " + std::to_string(t) +
                    " bytes exceeds the limit of " + std::to_string(l) + " bytes"),
      total(t),
      limit(l) {}
TotalExpansionSizeExceededError::~TotalExpansionSizeExceededError() = default;

CopybookExpansion expand_copybooks(std::string_view source_code,
                                   const std::vector<std::string>& copybook_paths,
                                   const ExpansionOptions& options) {
  KORVANE_PROFILE_FUNCTION();
  const auto started = std::chrono::steady_clock::now();
  const std::string_view source_text = without_byte_order_mark(source_code);

  CopybookSearchPath cfg;
  cfg.directories = copybook_paths;
  cfg.max_nesting_depth = options.max_nesting_depth;
  cfg.max_file_size = options.max_file_size;
  cfg.max_total_size = options.max_total_size;
  cfg.encoding = options.encoding;
  cfg.encoding_errors = options.encoding_errors;
  std::unique_ptr<PathResolver> own;
  PathResolver* resolver = options.lib_finder;
  if (!resolver) {
    own = std::make_unique<PathResolver>(cfg);
    resolver = own.get();
  }

  CopybookExpansion result;
  Expanded expanded;
  std::vector<std::pair<std::string, std::string>> missing;
  // Each text is compiled by itself first. When a copybook holds directives,
  // whose effect may reach past its end (a >>DEFINE, an >>IF closed after its
  // COPY), the whole is compiled again in reading order and expanded anew.
  std::unique_ptr<CompiledText> compiled;
  std::vector<std::string> compiled_warnings;
  Definitions compiled_symbols;
  // The warnings of the main text's own directives, when the caller takes them.
  std::vector<std::string>* const apart = options.main_conditional_warnings;
  std::vector<std::string> apart_compiled;
  for (int round = 0; round < 2; ++round) {
    result = CopybookExpansion();
    missing.clear();
    if (apart) apart->clear();
    std::vector<std::string> main_warnings;
    std::string main_text(source_text);
    // The symbols the program defines hold in its copybooks too.
    Definitions symbols = options.defined_symbols;
    if (compiled) {
      main_text = compiled->text;
      main_warnings = std::move(compiled_warnings);
      if (apart) *apart = std::move(apart_compiled);
      symbols = std::move(compiled_symbols);
    } else if (options.process_conditionals) {
      main_text = preprocess_conditional_compilation(main_text, options.defined_symbols,
                                                     apart ? apart : &main_warnings, &symbols);
    }

    Context ctx;
    ctx.resolver = resolver;
    ctx.free_form = options.free_form;
    ctx.free_layout_throughout = options.free_form && options.free_layout_throughout;
    ctx.debugging_lines =
        !options.free_form && declares_debugging_mode(support::splitlines_view(main_text));
    ctx.free_debugging_lines = options.free_form && free_text_says_debugging_mode(main_text);
    ctx.validate_content = options.validate_content;
    ctx.validate_levels = options.validate_levels;
    ctx.process_conditionals = options.process_conditionals;
    ctx.defined_symbols = std::move(symbols);
    ctx.max_cache_size = cfg.max_cache_entries;
    ctx.included = &result.included_copybooks;
    ctx.stats = &result.statistics;
    result.statistics.file_count = 1;
    result.statistics.total_bytes_processed = static_cast<std::int64_t>(main_text.size());
    result.statistics.warnings = std::move(main_warnings);

    ctx.source_name = options.source_name;
    ctx.missing = &missing;
    expanded = expand(main_text, "<main>", ctx, false, own_origins(count_lines(main_text), -1), {},
                      {}, options.free_form, compiled.get());
    if (compiled || !ctx.copybook_directives) break;
    std::vector<std::string>* const own_warnings = apart ? &apart_compiled : &compiled_warnings;
    ConditionalCompiler compiler(options.defined_symbols, own_warnings);
    const std::string main_source(source_text);
    std::vector<int> kept;
    std::vector<bool> formats;
    std::string stripped;
    if (options.free_form)
      source_formats(main_source, true, &formats);
    else
      stripped =
          remove_comments_and_strip(main_source, ctx.debugging_lines, &kept, false, &formats);
    std::vector<std::string> stack;
    compiled = compile_in_order(main_source, ctx, compiler, kept, formats, options.free_form, stack,
                                own_warnings, &compiled_warnings, stripped);
    compiler.finish();
    compiled_symbols = compiler.symbols();
  }
  if (!missing.empty()) {
    std::vector<std::string> texts;
    for (auto& m : missing) texts.push_back(std::move(m.second));
    CopybookNotFoundError error =
        CopybookNotFoundError::all_of(std::move(texts), missing.front().first);
    if (!options.go_on_past_missing_copybooks) throw error;
    result.missing_copybooks.emplace(std::move(error));
  }
  result.max_depth_reached = expanded.depth;
  result.statistics.parse_time_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  result.statistics.file_count = static_cast<std::int64_t>(result.included_copybooks.size()) + 1;
  if (options.preserve_source_locations) result.source_location_map = Json::array();

  const auto lines = support::splitlines_view(expanded.text);
  if (!expanded.normalised || options.free_form) {
    // Free-format text keeps its columns: nothing to re-pad or re-fit.
    result.statistics.total_lines = static_cast<std::int64_t>(lines.size());
    result.expanded_source = std::move(expanded.text);
    result.line_origins = std::move(expanded.origins);
    return result;
  }
  // Back to fixed-format lines: six blanks for the sequence area, and lines
  // that REPLACING pushed past column 72 fitted back.
  std::string out;
  out.reserve(expanded.text.size() + lines.size() * 7);
  std::int64_t count = 0;
  std::size_t index = 0;
  auto emit = [&](std::string_view lead, std::string_view line) {
    if (count++) out += '\n';
    out += lead;
    out += line;
    result.line_origins.push_back(origin_at(expanded.origins, index - 1));
  };
  auto emit_line = [&](std::string_view line) { emit({}, line); };
  for (const auto line : lines) {
    ++index;
    if (line.empty()) {
      emit_line(line);
      continue;
    }
    if (line.size() + 6 <= CODE_AREA_WIDTH) {
      emit("      ", line);
      continue;
    }
    std::string padded = "      ";
    padded += line;
    if (support::cp_length(padded) <= CODE_AREA_WIDTH) {
      emit_line(padded);
      continue;
    }
    // A literal open at column 72 (one joined from its continuation lines)
    // is continued again there.
    if (line[0] == ' ') {
      const std::u32string wide = support::to_u32(padded);
      if (open_quote_at_end(std::u32string_view(wide).substr(6, CODE_AREA_WIDTH - 6), 0)) {
        for (const auto& piece : free_line_as_fixed(line.substr(1))) emit("      ", piece);
        continue;
      }
    }
    for (const auto& fitted : include_engine_detail::fit_fixed_format_width(padded))
      emit_line(fitted);
  }
  if (!expanded.text.empty() && expanded.text.back() == '\n') out += '\n';
  result.statistics.total_lines = count;
  result.expanded_source = std::move(out);
  return result;
}

Json CopybookExpansion::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) {
    sink.begin_object();
    write_members(sink);
    sink.end_object();
  });
}

void CopybookExpansion::write_members(support::JsonSink& out) const {
  out.member("expanded_source", expanded_source);
  out.member("included_copybooks", included_copybooks);
  out.member("max_depth_reached", max_depth_reached);
  out.member("source_location_map", source_location_map);
  out.key("statistics");
  out.begin_object();
  out.member("file_count", statistics.file_count);
  out.member("total_bytes_processed", statistics.total_bytes_processed);
  out.member("parse_time_ms", statistics.parse_time_ms);
  out.member("total_lines", statistics.total_lines);
  out.member("warnings", statistics.warnings);
  out.end_object();
}

}  // namespace korvane::preprocess
