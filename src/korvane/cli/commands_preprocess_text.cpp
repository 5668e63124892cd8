// The text `preprocess` writes for a fixed-format source: free-form lines
// that a compiler reading free format takes for the same program.

#include <array>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/cli/commands_internal.hpp"
#include "korvane/preprocess/fixed_format.hpp"

namespace korvane::cli {

namespace {

// The IDENTIFICATION DIVISION paragraphs whose text is a comment entry.
constexpr std::array<std::string_view, 6> kCommentEntryParagraphs = {
    "AUTHOR", "INSTALLATION", "DATE-WRITTEN", "DATE-COMPILED", "SECURITY", "REMARKS"};

// A normalised fixed-format line: seven blanks, then columns 8 on in place.
bool preprocess_text_from_fixed_line(std::string_view line) {
  return line.size() > 7 && line.substr(0, 7) == "       ";
}

// Something stands in area A (columns 8-11).
bool preprocess_text_in_area_a(std::string_view line) {
  for (std::size_t i = 7; i < 11 && i < line.size(); ++i)
    if (line[i] != ' ' && line[i] != '\t') return true;
  return false;
}

// The line opens a comment-entry paragraph: its name first in area A,
// followed by a period, a blank or the end of the line.
bool preprocess_text_opens_comment_entry(std::string_view line) {
  std::size_t at = 7;
  while (at < 11 && at < line.size() && line[at] == ' ') ++at;
  if (at >= 11 || at >= line.size()) return false;
  std::size_t end = at;
  while (end < line.size() && line[end] != ' ' && line[end] != '.' && line[end] != '\t') ++end;
  std::string word(line.substr(at, end - at));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string_view name : kCommentEntryParagraphs)
    if (word == name) return true;
  return false;
}

}  // namespace

void _comment_entry_lines_as_comments(std::string& text,
                                      const std::vector<std::string_view>& physical,
                                      bool starts_free) {
  bool fixed_layout = !starts_free;
  bool in_entry = false;
  std::size_t start = 0;
  for (std::size_t n = 0; start < text.size(); ++n) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    // The line as written: a >>SOURCE directive on it (its own line comes
    // out empty) switches the layout of the lines after it.
    const std::string_view written = n < physical.size() ? physical[n] : std::string_view();
    std::optional<bool> free = preprocess::source_format_directive(written);
    if (!free && fixed_layout && written.size() > 7) {
      const auto indicator = static_cast<unsigned char>(written[6]);
      if (!preprocess::is_comment_indicator(indicator))
        free = preprocess::source_format_directive(written.substr(7));
    }
    if (free) {
      fixed_layout = !*free;
      in_entry = false;
    } else if (!fixed_layout) {
      // Free-format lines come out as they stand.
      in_entry = false;
    } else if (!preprocess_text_from_fixed_line(line)) {
      // Blank lines (comment lines come out empty) leave an entry open.
      if (line.find_first_not_of(" \t") != std::string_view::npos) in_entry = false;
    } else if (preprocess_text_in_area_a(line)) {
      in_entry = preprocess_text_opens_comment_entry(line);
    } else if (in_entry && line.find_first_not_of(" \t") != std::string_view::npos) {
      // Area B text that goes on with the comment entry: a floating
      // comment in the two blanks before column 8, so the text keeps its
      // columns and a compiler reading free format skips it.
      text[start + 5] = '*';
      text[start + 6] = '>';
    }
    start = end + 1;
  }
}

}  // namespace korvane::cli
