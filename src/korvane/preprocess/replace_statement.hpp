#pragma once

// REPLACE statements and unexpanded COPY statements on free-form source
// text (after fixed-format normalisation). Both operations keep every line
// in place and append their diagnostics to `warnings` when given.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::preprocess {

// Applies every REPLACE statement to the text after it and blanks the
// statements themselves.
std::string apply_word_swaps(std::string_view source, std::vector<std::string>* warnings = nullptr);
// The same on `text` itself, which stays as it is when it holds no REPLACE.
void apply_word_swaps_in_place(std::string& text, std::vector<std::string>* warnings = nullptr);

// Blanks every COPY statement, one warning per statement: "COPY <name>"
// followed by kNotExpandedTail.
inline constexpr std::string_view kNotExpandedTail =
    " was not expanded; its content is omitted from the parsed program";
std::string strip_unexpanded_copy_statements(std::string_view source,
                                             std::vector<std::string>* warnings = nullptr);
// The same on `text` itself: ASCII text is blanked where it stands.
void strip_unexpanded_copy_statements_in_place(std::string& text,
                                               std::vector<std::string>* warnings = nullptr);

// The word scanner and pair replacement the copybook expansion applies
// REPLACING with.
namespace word_swap_detail {

struct TextWord {
  std::u32string text;
  std::size_t start = 0;
  std::size_t end = 0;
};

// COBOL text words; "*>" starts a comment up to the end of the line and a
// literal ends at the end of its line at the latest. "(", ")" and ":" are
// words of their own.
std::vector<TextWord> tokenize_text_words(std::u32string_view text);

// How a pair's find text matches: a run of whole text words, or the
// leading or trailing part of one word (LEADING / TRAILING).
enum class PairMatch : std::uint8_t { Words, Leading, Trailing };

// One REPLACING pair: the find text as words, and the text that replaces it.
struct ReplacePair {
  ReplacePair(std::u32string_view find_text, std::u32string_view replace_text,
              PairMatch match = PairMatch::Words);
  std::vector<std::u32string> find_tokens;
  std::u32string replace_text;
  PairMatch match = PairMatch::Words;
};

// Applies all `pairs` in one pass: at each text word the first pair that
// matches there replaces it, and the scan goes on after the matched text,
// so text put in by one pair is never matched by another. `line_lead`
// follows every line feed re-emitted for a replaced span, so that
// fixed-format text carried to the next line stays out of the indicator
// column.
std::u32string apply_pairs_to_segment(std::u32string_view segment,
                                      const std::vector<ReplacePair>& pairs,
                                      std::u32string_view line_lead = {});

}  // namespace word_swap_detail

}  // namespace korvane::preprocess
