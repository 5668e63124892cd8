#include "korvane/preprocess/fixed_format.hpp"

#include <array>
#include <optional>

#include "korvane/support/text.hpp"

namespace korvane::preprocess {

FixedFormatError::FixedFormatError(const std::string& message) : Error(message) {}
FixedFormatError::~FixedFormatError() = default;

namespace {

// One physical line with tabs expanded, sliced by code points.
struct Cols {
  std::string storage;
  std::string_view text;
  bool ascii = true;
  std::size_t length = 0;  // code points

  explicit Cols(std::string_view raw) {
    if (raw.find('\t') != std::string_view::npos) {
      storage = support::expandtabs(raw, 8);
      text = storage;
    } else {
      text = raw;
    }
    ascii = support::is_ascii(text);
    length = ascii ? text.size() : support::cp_length(text);
  }
  std::size_t off(std::size_t cp) const {
    if (ascii) return std::min(cp, text.size());
    return support::cp_offset(text, cp);
  }
  char32_t at(std::size_t cp) const {
    if (cp >= length) return 0;
    if (ascii) return static_cast<unsigned char>(text[cp]);
    std::size_t pos = off(cp);
    return support::decode_utf8(text, pos);
  }
  std::string_view slice(std::size_t from, std::size_t to) const {
    std::size_t a = off(from), b = off(to);
    return text.substr(a, b > a ? b - a : 0);
  }
};

constexpr std::size_t kIndicator = 6;
constexpr std::size_t kAreaA = 7;
constexpr std::size_t kLineEnd = 72;
const std::string kBlankPrefix(kAreaA, ' ');

// Where a scan of program text stands at the end of a line: outside any
// literal, inside a literal opened by `quote`, or in a floating comment.
struct QuoteState {
  char quote = 0;  // 0: no literal open
  bool comment = false;
};

QuoteState scan_quotes(std::string_view text, QuoteState state) {
  if (state.comment) return state;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (state.quote) {
      if (c == state.quote) state.quote = 0;  // a doubled quote reopens at once
    } else if (c == '"' || c == '\'') {
      state.quote = c;
    } else if (c == '*' && i + 1 < text.size() && text[i + 1] == '>') {
      state.comment = true;
      break;
    }
  }
  return state;
}

// Blanks that bring program text (columns 8 on) to column 72.
std::size_t area_blanks(std::string_view text, bool ascii) {
  const std::size_t length = ascii ? text.size() : support::cp_length(text);
  return length < kLineEnd - kAreaA ? kLineEnd - kAreaA - length : 0;
}

template <class Lines>
std::string normalize_impl(const Lines& lines, std::vector<std::string>* warnings,
                           bool merge_continued_literals) {
  // The text is built in place. A continuation line extends the last code
  // line (the target), so the lines after it -- blank and comment lines, each
  // empty, and continuation lines, each seven blanks -- wait in `held` until
  // the next code line or the end.
  std::string result;
  {
    std::size_t total = 0;
    for (const auto& l : lines) total += std::string_view(l).size() + 1;
    result.reserve(total + total / 16);
  }
  std::string held;
  std::size_t target = std::string::npos;  // where the target line starts in `result`
  QuoteState last_state;                   // the scan state at the end of the target
  bool state_known = false;
  std::size_t pending_blanks = 0;  // blanks from the last joined text to column 72
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view raw = lines[i];
    while (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    Cols cols(raw);
    if (cols.length < kAreaA) {
      held += '\n';
      continue;
    }
    const char32_t ind = cols.at(kIndicator);
    if (is_comment_indicator(ind)) {
      held += '\n';
      continue;
    }
    std::string_view text = cols.slice(kAreaA, kLineEnd);

    if (ind == U'-' && merge_continued_literals) {
      if (target == std::string::npos)
        throw FixedFormatError("Continuation line " + std::to_string(i + 1) +
                               " has no line to continue");
      const std::string_view cont = support::lstrip(text);
      if (!state_known) {
        last_state = scan_quotes(std::string_view(result).substr(target + kAreaA), QuoteState{});
        state_known = true;
      }
      if (const char quote = last_state.quote) {
        if (cont.empty() || cont.front() != quote)
          throw FixedFormatError("Continuation line " + std::to_string(i + 1) +
                                 " does not resume the open literal with " + std::string(1, quote));
        // The literal runs through column 72 of the line it continues.
        result.append(pending_blanks, ' ');
        result += cont.substr(1);
        last_state = scan_quotes(cont.substr(1), last_state);
      } else if (pending_blanks == 0 && result.size() > target && cont.size() >= 2 &&
                 (result.back() == '"' || result.back() == '\'') && cont[0] == result.back() &&
                 cont[1] == result.back()) {
        // A quote in column 72 that the continuation answers with two quotes
        // is one quote inside the literal, which goes on.
        const char quote = result.back();
        result += quote;
        result += cont.substr(2);
        last_state = scan_quotes(cont.substr(2), QuoteState{quote, false});
      } else {
        // A continued word or number resumes at the first non-blank.
        result.resize(target + support::rstrip(std::string_view(result).substr(target)).size());
        result += cont;
        last_state = scan_quotes(cont, last_state);
      }
      held += kBlankPrefix;
      held += '\n';
      pending_blanks = area_blanks(text, cols.ascii);
      continue;
    }
    if (ind != U' ' && ind != U'-') {
      std::string shown;
      support::append_utf8(shown, ind);
      if (warnings)
        warnings->push_back("Line " + std::to_string(i + 1) + ": indicator '" + shown +
                            "' in column 7 is not a known indicator; read as a blank");
    }
    result += held;
    held.assign(1, '\n');  // the new target's own line end
    target = result.size();
    result += kBlankPrefix;
    result += text;
    state_known = false;  // scanned only if a continuation line follows
    pending_blanks = area_blanks(text, cols.ascii);
  }
  result += held;
  return result;
}

}  // namespace

std::string normalize_fixed_format(const std::vector<std::string_view>& lines,
                                   std::vector<std::string>* warnings,
                                   bool merge_continued_literals) {
  return normalize_impl(lines, warnings, merge_continued_literals);
}

std::string normalize_fixed_format(const std::vector<std::string>& lines,
                                   std::vector<std::string>* warnings,
                                   bool merge_continued_literals) {
  return normalize_impl(lines, warnings, merge_continued_literals);
}

bool _detect_fixed_format(std::string_view source) {
  // Each non-blank line votes. Fixed layout shows as sequence numbers or an
  // indicator (comment, continuation, page eject, debug) behind a sequence
  // area of digits and blanks; free layout shows as program text that starts
  // within columns 1-6, or text beyond column 80. Lines indented past column 7
  // fit both layouts and only count when nothing else does.
  std::size_t strong_fixed = 0, weak_fixed = 0, free_votes = 0;
  support::LineCursor cursor(source);
  for (std::string_view raw; cursor.next(raw);) {
    Cols cols(raw);
    if (support::strip(cols.text).empty()) continue;
    // A comment line behind a blank or numbered sequence area is fixed
    // layout however long its comment runs.
    if (cols.length > kIndicator && (cols.at(kIndicator) == U'*' || cols.at(kIndicator) == U'/') &&
        cols.at(kIndicator + 1) != U'>') {
      bool area = true;
      for (std::size_t k = 0; k < kIndicator; ++k) {
        const char32_t c = cols.at(k);
        if (c != U' ' && !(c >= U'0' && c <= U'9')) area = false;
      }
      if (area) {
        ++strong_fixed;
        continue;
      }
    }
    if (cols.length > 80 && !support::strip(cols.slice(80, cols.length)).empty()) {
      ++free_votes;
      continue;
    }
    std::size_t digits = 0, blanks = 0;
    bool alnum_run = true;  // the area is one run of letters and digits from column 1
    for (std::size_t k = 0; k < kIndicator; ++k) {
      const char32_t c = k < cols.length ? cols.at(k) : U' ';
      if (c == U' ') {
        ++blanks;
        alnum_run = false;
      } else if (c >= U'0' && c <= U'9') {
        ++digits;
      } else if (!((c | 0x20) >= U'a' && (c | 0x20) <= U'z')) {
        alnum_run = false;
      }
    }
    if (digits == kIndicator) {
      ++strong_fixed;  // a sequence number
      continue;
    }
    if (cols.length <= kIndicator) {
      if (digits + blanks != kIndicator) ++free_votes;  // short program text
      continue;
    }
    const char32_t ind = cols.at(kIndicator);
    const bool known_indicator = ind == U' ' || ind == U'-' || is_comment_indicator(ind);
    const bool floating_comment = ind == U'*' && cols.at(kIndicator + 1) == U'>';
    if (blanks == kIndicator) {
      if (!known_indicator || floating_comment)
        ++free_votes;  // text that starts in column 7
      else if (ind != U' ')
        ++strong_fixed;
      else
        ++weak_fixed;
    } else if (digits + blanks == kIndicator) {
      // A partial number in columns 1-6 fits either layout.
    } else if (alnum_run && known_indicator && !floating_comment) {
      ++weak_fixed;  // an alphanumeric sequence area ("AB0010")
    } else {
      ++free_votes;
    }
  }
  if (free_votes == 0) return strong_fixed + weak_fixed > 0;
  return strong_fixed > 10 * free_votes;
}

}  // namespace korvane::preprocess
