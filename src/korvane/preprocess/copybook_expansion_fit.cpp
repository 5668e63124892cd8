// Fitting re-padded fixed-format lines back into columns 1-72. REPLACING can
// lengthen a line past column 72, where the fixed-format reader would drop
// its tail (typically a period); squeezing alignment blanks keeps the line
// count, wrapping at a blank outside literals is the last resort.

#include "korvane/preprocess/copybook_expansion.hpp"
#include "korvane/preprocess/copybook_expansion_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::preprocess::include_engine_detail {

namespace {

constexpr std::size_t CODE_AREA_COLUMNS = 72;
constexpr std::size_t CONTENT_START_IDX = 7;
constexpr std::size_t CARRY_WIDTH = 11;

bool is_white(char32_t c) { return support::is_space(c); }

std::u32string_view rtrim(std::u32string_view s) {
  while (!s.empty() && is_white(s.back())) s.remove_suffix(1);
  return s;
}

std::size_t leading_white(std::u32string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_white(s[i])) ++i;
  return i;
}

// Tracks whether a position lies inside an alphanumeric literal; a doubled
// quote closes and reopens, so it needs no special case.
struct QuoteState {
  char32_t open = 0;
  // True when `c` is outside every literal (and is not a quote itself).
  bool outside(char32_t c) {
    if (open) {
      if (c == open) open = 0;
      return false;
    }
    if (c == U'\'' || c == U'"') {
      open = c;
      return false;
    }
    return true;
  }
};

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> blank_runs_outside_literals(
    std::u32string_view line, std::size_t start) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  QuoteState q;
  std::size_t i = start;
  while (i < line.size()) {
    if (q.outside(line[i]) && line[i] == U' ') {
      std::size_t j = i + 1;
      while (j < line.size() && line[j] == U' ') ++j;
      if (j - i >= 2) runs.emplace_back(i, j - i);
      i = j;
      continue;
    }
    ++i;
  }
  return runs;
}

std::optional<std::size_t> rightmost_safe_blank(std::u32string_view line, std::size_t start,
                                                std::size_t after, std::size_t limit) {
  std::optional<std::size_t> found;
  QuoteState q;
  if (line.empty()) return found;
  const std::size_t last = std::min(limit, line.size() - 1);
  for (std::size_t i = start; i <= last; ++i)
    if (q.outside(line[i]) && line[i] == U' ' && i > after) found = i;
  return found;
}

std::vector<std::string> fit_fixed_format_width(std::string_view line8) {
  const std::u32string line = support::to_u32(line8);
  const std::u32string_view trimmed = rtrim(line);
  if (trimmed.size() <= CODE_AREA_COLUMNS) return {std::string(line8)};

  // Squeeze runs of blanks, rightmost first, down to one blank each.
  std::u32string text(trimmed);
  std::size_t excess = text.size() - CODE_AREA_COLUMNS;
  const auto runs = blank_runs_outside_literals(text, CONTENT_START_IDX);
  for (auto it = runs.rbegin(); it != runs.rend() && excess > 0; ++it) {
    const std::size_t take = std::min(excess, it->second - 1);
    text.erase(it->first, take);
    excess -= take;
  }
  if (text.size() <= CODE_AREA_COLUMNS) return {support::from_u32(text)};

  // Wrap at safe blanks. A debugging line stays one on every carried line,
  // or its tail would be compiled as ordinary code.
  const bool debug_line = text.size() > 6 && (text[6] == U'D' || text[6] == U'd');
  std::u32string carry(CARRY_WIDTH, U' ');
  if (debug_line) carry[6] = text[6];
  std::vector<std::string> out;
  std::u32string current = std::move(text);
  while (current.size() > CODE_AREA_COLUMNS) {
    std::size_t lead = leading_white(current);
    if (debug_line) lead = 7 + leading_white(std::u32string_view(current).substr(7));
    const auto brk = rightmost_safe_blank(current, CONTENT_START_IDX, lead, CODE_AREA_COLUMNS);
    if (!brk) break;
    const std::u32string_view view(current);
    const std::u32string_view head = rtrim(view.substr(0, *brk));
    std::u32string_view tail = view.substr(*brk);
    tail.remove_prefix(leading_white(tail));
    std::u32string next = carry + std::u32string(tail);
    if (next.size() >= current.size()) break;
    out.push_back(support::from_u32(head));
    current = std::move(next);
  }
  out.push_back(support::from_u32(current));
  return out;
}

}  // namespace korvane::preprocess::include_engine_detail
