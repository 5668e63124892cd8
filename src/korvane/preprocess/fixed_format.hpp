#pragma once

// Fixed-format (reference format) source: detection, and normalisation into
// free-form text that keeps every line number and source column.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/support/error.hpp"

namespace korvane::preprocess {

// Indicator characters (column 7) that make a line a comment line: "*" and
// "/", debug lines "D"/"d" and version tags "V"/"v".
inline constexpr std::string_view ALL_COMMENT_INDICATORS = "*/DdVv";
inline constexpr bool is_comment_indicator(char32_t c) {
  return c == U'*' || c == U'/' || c == U'D' || c == U'd' || c == U'V' || c == U'v';
}

// A UTF-8 byte-order mark leading a file marks its encoding; it is no
// character of the program and takes no column.
inline constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";
inline constexpr std::string_view without_byte_order_mark(std::string_view text) {
  return text.starts_with(UTF8_BYTE_ORDER_MARK) ? text.substr(UTF8_BYTE_ORDER_MARK.size()) : text;
}

// The lines cannot be normalised as asked (an invalid value); the message
// says why.
// `line` is the physical line (from 1) the message names.
class FixedFormatError : public Error {
 public:
  FixedFormatError(const std::string& message, int line);
  ~FixedFormatError() override;
  int line;
};

// The program text of a line (columns 8-72) is a TITLE listing directive:
// TITLE, a literal that closes on the line, an optional period. The
// compiler takes it out of the program text, as it does a comment line.
bool is_title_directive(std::string_view text);
// The program text of a line is a *CBL or *CONTROL listing directive: the
// word first on it (blanks before it), then a blank or the end. The
// compiler takes it out of the program text too.
bool is_listing_control_directive(std::string_view text);

// True when `source` is laid out in fixed (reference) format.
bool _detect_fixed_format(std::string_view source);
// The same, handing over the lines it cuts on the way, as
// support::splitlines_view would give them, when `lines` is not null.
bool _detect_fixed_format(std::string_view source, std::vector<std::string_view>* lines);
// The same, and the indices (in order) of the lines it read through the
// general column reader put in `irregular`: every other line is printable
// ASCII throughout.
bool _detect_fixed_format(std::string_view source, std::vector<std::string_view>* lines,
                          std::vector<std::size_t>* irregular);

// Where the program text of a fixed-format line ends, in code points of the
// line with its tabs expanded to every eighth column: at column 72 of the
// line as written, a tab counting as one column. Tabs place text (area A,
// area B, the indicator) where an eight-column tab stop puts it, but they
// also push text to the right of where its author's editor showed it, and a
// word pushed over column 72 ("PIC X(25)." in a tab-indented copybook) is
// still the author's, not a sequence field.
std::size_t text_end_column(std::string_view raw);

// Turns fixed-format lines into free-form text with the same number of lines:
// an empty line for every line shorter than 7 characters after tab expansion
// and for every comment line; every other line keeps columns 8-72 (or to
// text_end_column) in place
// behind seven blanks. Continuation lines are joined onto the line they
// continue (when `merge_continued_literals`), which leaves them blank.
// Warnings are appended to `warnings` in order. Throws FixedFormatError when a
// continuation cannot be merged.
std::string normalize_fixed_format(const std::vector<std::string_view>& lines,
                                   std::vector<std::string>* warnings = nullptr,
                                   bool merge_continued_literals = true);
std::string normalize_fixed_format(const std::vector<std::string>& lines,
                                   std::vector<std::string>* warnings = nullptr,
                                   bool merge_continued_literals = true);

// Text a continuation line put onto the line it continues: it starts at
// `column` of normalised line `line`, and stood at `source_column` of
// physical line `source_line` (all from 1, columns in code points with tabs
// expanded). A token from there on is the continuation line's.
// `literal` tells a literal's continuation from a word's.
struct JoinedText {
  int line = 0;
  int column = 0;
  int source_line = 0;
  int source_column = 0;
  bool literal = false;
};

struct NormalizeOptions {
  bool merge_continued_literals = true;
  // Debugging lines (D in column 7) are program text: the program says
  // WITH DEBUGGING MODE (see declares_debugging_mode).
  bool debugging_lines = false;
  // The first line is free-format text. A line ">>SOURCE [FORMAT] [IS]
  // FREE" or "FIXED" switches the layout of the lines after it (in fixed
  // format, written in columns 8-72); the directive's line comes out empty.
  // Free-format lines come out as they stand.
  bool start_free = false;
  // Receives every joined text in order, when not null.
  std::vector<JoinedText>* joined = nullptr;
  // When not null: the indices, in order, of the lines that may hold a tab,
  // a control byte or a non-ASCII byte (as _detect_fixed_format tells
  // them); every other line is printable ASCII and is not tested again.
  const std::vector<std::size_t>* irregular_lines = nullptr;
};
std::string normalize_fixed_format(const std::vector<std::string_view>& lines,
                                   std::vector<std::string>* warnings,
                                   const NormalizeOptions& options);

// ">>SOURCE [FORMAT] [IS] FREE|FIXED" as the first text of `line` (blanks
// and tabs before it): true for FREE, false for FIXED; none for any other
// line.
std::optional<bool> source_format_directive(std::string_view line);

// True when a >>SOURCE directive of `source` asks for fixed format.
bool switches_to_fixed_format(std::string_view source);

// True when the SOURCE-COMPUTER paragraph of fixed-format `lines` says WITH
// DEBUGGING MODE, which makes debugging lines program text.
bool declares_debugging_mode(const std::vector<std::string_view>& lines);

// Moves a location in normalised text onto the physical line it was written
// on, by the joined texts (in order) of the normalisation.
class JoinedTextMap {
 public:
  explicit JoinedTextMap(const std::vector<JoinedText>& joined) : joined_(joined) {}
  // Locations given in order go forward from where the last one stopped.
  // Returns the joined text the location fell in, or null (it stays).
  const JoinedText* relocate(int& line, int& column);
  // Whether some joined text stands on normalised `line` (relocate finds
  // nothing on any other line); moves the cursor as relocate does. Asked
  // once for every line that holds a token: in line.
  bool has_line(int line) {
    if (joined_.empty()) return false;
    while (next_ > 0 && joined_[next_ - 1].line >= line) --next_;
    while (next_ < joined_.size() && joined_[next_].line < line) ++next_;
    return next_ < joined_.size() && joined_[next_].line == line;
  }

 private:
  const std::vector<JoinedText>& joined_;
  std::size_t next_ = 0;
};

}  // namespace korvane::preprocess
