#pragma once

// Fixed-format (reference format) source: detection, and normalisation into
// free-form text that keeps every line number and source column.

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
class FixedFormatError : public Error {
 public:
  explicit FixedFormatError(const std::string& message);
  ~FixedFormatError() override;
};

// True when `source` is laid out in fixed (reference) format.
bool _detect_fixed_format(std::string_view source);
// The same, handing over the lines it cuts on the way, as
// support::splitlines_view would give them, when `lines` is not null.
bool _detect_fixed_format(std::string_view source, std::vector<std::string_view>* lines);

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

}  // namespace korvane::preprocess
