#include "korvane/preprocess/fixed_format.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::preprocess {

FixedFormatError::FixedFormatError(const std::string& message, int line_)
    : Error(message), line(line_) {}
FixedFormatError::~FixedFormatError() = default;

namespace {

// The first byte of d[i, n) below 0x20 or above 0x7F -- a line boundary, a
// tab or other control byte, or a byte of a multi-byte sequence -- or n.
[[gnu::always_inline]] inline std::size_t first_special(const unsigned char* d, std::size_t i,
                                                        std::size_t n) {
#ifdef __SSE2__
  // As signed bytes, exactly those are below 0x20.
  const __m128i limit = _mm_set1_epi8(0x20);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, limit)));
    if (mask) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  // The lowest flagged byte of a word is exact: a borrow only starts at a
  // byte below 0x20.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, d + i, 8);
    const std::uint64_t mask = ((w - 0x20 * kOnes) & ~w & kHigh) | (w & kHigh);
    if (mask) return i + static_cast<std::size_t>(__builtin_ctzll(mask) >> 3);
  }
  for (; i < n; ++i)
    if (d[i] < 0x20 || d[i] >= 0x80) return i;
  return n;
}

// True when the first `columns` bytes of `raw` (all of it when shorter) are
// printable ASCII: no tab, no control byte, no byte of a multi-byte sequence.
bool plain_prefix(std::string_view raw, std::size_t columns) {
  const std::size_t n = std::min(raw.size(), columns);
  const auto* d = reinterpret_cast<const unsigned char*>(raw.data());
#ifdef __SSE2__
  // Runs on every line: only a yes or no is wanted, so the flags of all
  // blocks (the last one overlapping) are joined and tested once.
  if (n >= 16) {
    const __m128i limit = _mm_set1_epi8(0x20);
    __m128i flagged =
        _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + n - 16)), limit);
    for (std::size_t i = 0; i + 16 <= n; i += 16)
      flagged = _mm_or_si128(
          flagged, _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i)), limit));
    return _mm_movemask_epi8(flagged) == 0;
  }
#endif
  return first_special(d, 0, n) == n;
}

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
constexpr std::string_view kBlankPrefix = "       ";  // kAreaA blanks
static_assert(kBlankPrefix.size() == kAreaA);
constexpr std::string_view kLineEndAndBlankPrefix = "\n       ";
static_assert(kLineEndAndBlankPrefix.substr(1) == kBlankPrefix);

// A CBL or PROCESS card: the word first on the line (which may start in
// column 1), or behind a sequence number. Its options fit either layout.
bool is_option_card_line(std::string_view line) {
  std::size_t at = support::skip_spaces(line, 0);
  if (at == 0 && line.size() > kIndicator &&
      std::all_of(line.begin(), line.begin() + kIndicator,
                  [](char c) { return c >= '0' && c <= '9'; }))
    at = support::skip_spaces(line, kIndicator);
  for (std::string_view word : {std::string_view("CBL"), std::string_view("PROCESS")}) {
    if (line.size() - at < word.size() ||
        !support::iequals_ascii(line.substr(at, word.size()), word))
      continue;
    const std::size_t end = at + word.size();
    if (end == line.size() || line[end] == ' ' || line[end] == '\t' || line[end] == '\r')
      return true;
  }
  return false;
}

// Whether a line may be a CBL or PROCESS card written from column 1: the
// word must start within columns 1-6 (a card behind a sequence number has
// only digits and blanks there, and stays in the program text's columns).
// Runs on every line, so only the first non-blank is looked at before
// is_option_card_line reads the words.
[[gnu::always_inline]] inline bool option_card_from_column_1(std::string_view raw) {
  const std::size_t at = support::skip_spaces(raw, 0);
  if (at >= kIndicator || at >= raw.size()) return false;
  const char c = static_cast<char>(raw[at] | 0x20);
  return (c == 'c' || c == 'p') && is_option_card_line(raw);
}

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

}  // namespace

std::optional<bool> source_format_directive(std::string_view line) {
  // Blanks and tabs: a tab-indented directive is one too.
  const auto skip_blanks = [&](std::size_t at) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return at;
  };
  std::size_t pos = skip_blanks(0);
  if (line.size() - pos < 2 || line[pos] != '>' || line[pos + 1] != '>') return std::nullopt;
  pos += 2;
  auto word = [&] {
    pos = skip_blanks(pos);
    const std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
    return line.substr(start, pos - start);
  };
  if (!support::iequals_ascii(word(), "SOURCE")) return std::nullopt;
  std::string_view w = word();
  if (support::iequals_ascii(w, "FORMAT")) w = word();
  if (support::iequals_ascii(w, "IS")) w = word();
  if (support::iequals_ascii(w, "FREE")) return true;
  if (support::iequals_ascii(w, "FIXED")) return false;
  return std::nullopt;
}

namespace {

// Code points of `text`.
int cp_count(std::string_view text) {
  return static_cast<int>(support::is_ascii(text) ? text.size() : support::cp_length(text));
}

// Records that what follows in `result` (the target line, normalised line
// `line`, starts at byte `target`) is physical line `index`'s text from
// byte `from` of its program text (column 8 on).
void note_joined(const std::string& result, std::size_t target, int line, std::size_t index,
                 std::string_view text, std::size_t from, bool literal,
                 std::vector<JoinedText>& joined) {
  joined.push_back({line, cp_count(std::string_view(result).substr(target)) + 1,
                    static_cast<int>(index) + 1,
                    static_cast<int>(kAreaA) + cp_count(text.substr(0, from)) + 1, literal});
}

template <class Lines>
std::string normalize_impl(const Lines& lines, std::vector<std::string>* warnings,
                           const NormalizeOptions& options) {
  const bool merge_continued_literals = options.merge_continued_literals;
  KORVANE_PROFILE_FUNCTION();
  // The text is built in place. A continuation line extends the last code
  // line (the target), so the lines after it -- blank and comment lines, each
  // empty, and continuation lines, each seven blanks -- wait in `held` until
  // the next code line or the end.
  std::size_t total = 0;
  for (const auto& l : lines) total += std::string_view(l).size() + 1;
  std::string result;
  result.reserve(total + total / 16);
  std::string held;
  std::size_t target = std::string::npos;  // where the target line starts in `result`
  int target_line = 0;                     // its line number, the physical one
  QuoteState last_state;                   // the scan state at the end of the target
  bool state_known = false;
  std::size_t pending_blanks = 0;      // blanks from the last joined text to column 72
  bool free_now = options.start_free;  // under >>SOURCE FORMAT FREE
  // The lines known to be printable ASCII need no test of their bytes.
  const std::vector<std::size_t>* const irregular = options.irregular_lines;
  std::size_t next_irregular = 0;
  // A line taken as it stands, free-format text or the directive's empty
  // line: the next code line's line ends go first.
  auto own_line = [&](std::string_view line) {
    result += held;
    held.assign(1, '\n');
    result += line;
    target = std::string::npos;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view raw = lines[i];
    while (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (free_now) {
      if (const auto free = source_format_directive(raw)) {
        free_now = *free;
        own_line({});
      } else {
        own_line(raw);
      }
      continue;
    }
    // Columns 1-72 in printable ASCII (nearly every line) are read on the
    // bytes; any other line through the column reader.
    char32_t ind;
    std::string_view text;
    bool ascii = true;
    std::optional<Cols> cols;
    bool plain = true;
    if (irregular == nullptr) {
      plain = plain_prefix(raw, kLineEnd);
    } else if (next_irregular < irregular->size() && (*irregular)[next_irregular] == i) {
      ++next_irregular;
      plain = plain_prefix(raw, kLineEnd);
    }
    if (plain) {
      if (raw.size() < kAreaA) {
        held += '\n';
        continue;
      }
      ind = static_cast<unsigned char>(raw[kIndicator]);
      text = raw.substr(kAreaA, std::min(raw.size(), kLineEnd) - kAreaA);
    } else {
      cols.emplace(raw);
      if (cols->length < kAreaA) {
        held += '\n';
        continue;
      }
      ind = cols->at(kIndicator);
      text = cols->slice(kAreaA, text_end_column(raw));
      ascii = cols->ascii;
    }
    // A CBL or PROCESS card written from column 1 to 7 stays as written,
    // options and all, for the parser to pass over.
    if (ascii && option_card_from_column_1(raw)) {
      own_line(raw.substr(0, std::min(raw.size(), kLineEnd)));
      continue;
    }
    if (is_comment_indicator(ind) && !(options.debugging_lines && (ind == U'D' || ind == U'd'))) {
      held += '\n';
      continue;
    }
    // A TITLE, *CBL or >>SOURCE line is known by its first non-blank: most
    // lines are passed at that byte.
    std::size_t lead_at = support::skip_spaces(text, 0);
    while (lead_at < text.size() && text[lead_at] == '\t')
      lead_at = support::skip_spaces(text, lead_at + 1);
    const char lead = lead_at < text.size() ? text[lead_at] : '\0';
    if (ind == U' ' && (((lead | 0x20) == 't' && is_title_directive(text)) ||
                        (lead == '*' && is_listing_control_directive(text)))) {
      held += '\n';
      continue;
    }

    if (ind != U'-' && lead == '>') {
      if (const auto free = source_format_directive(text)) {
        free_now = *free;
        own_line({});
        continue;
      }
    }
    if (ind == U'>' && !text.empty() && text.front() == '>') {
      // A compiler directive may start in the indicator column: it keeps
      // its ">>", columns 7 on.
      std::string line(kIndicator, ' ');
      line += '>';
      line += text;
      if (const auto free = source_format_directive(line)) {
        free_now = *free;
        own_line({});
      } else {
        own_line(line);
      }
      continue;
    }

    if (ind == U'-' && merge_continued_literals) {
      if (target == std::string::npos)
        throw FixedFormatError(
            "Continuation line " + std::to_string(i + 1) + " has no line to continue",
            static_cast<int>(i) + 1);
      const std::string_view cont = support::lstrip(text);
      if (!state_known) {
        last_state = scan_quotes(std::string_view(result).substr(target + kAreaA), QuoteState{});
        state_known = true;
      }
      // Where the continuation's own text starts: after its quote when it
      // resumes a literal, at its first non-blank otherwise.
      const std::size_t cont_at = text.size() - cont.size();
      if (const char quote = last_state.quote) {
        if (cont.empty() || cont.front() != quote)
          throw FixedFormatError("Continuation line " + std::to_string(i + 1) +
                                     " does not resume the open literal with " +
                                     std::string(1, quote),
                                 static_cast<int>(i) + 1);
        // The literal runs through column 72 of the line it continues.
        result.append(pending_blanks, ' ');
        if (options.joined)
          note_joined(result, target, target_line, i, text, cont_at + 1, true, *options.joined);
        result += cont.substr(1);
        last_state = scan_quotes(cont.substr(1), last_state);
      } else if (pending_blanks == 0 && result.size() > target && cont.size() >= 2 &&
                 (result.back() == '"' || result.back() == '\'') && cont[0] == result.back() &&
                 cont[1] == result.back()) {
        // A quote in column 72 that the continuation answers with two quotes
        // is one quote inside the literal, which goes on.
        const char quote = result.back();
        result += quote;
        if (options.joined)
          note_joined(result, target, target_line, i, text, cont_at + 2, true, *options.joined);
        result += cont.substr(2);
        last_state = scan_quotes(cont.substr(2), QuoteState{quote, false});
      } else {
        // A continued word or number resumes at the first non-blank.
        result.resize(target + support::rstrip(std::string_view(result).substr(target)).size());
        // A literal closed on the line before and one that the continuation
        // opens are two literals, not one holding a doubled quote.
        if (!cont.empty() && (cont[0] == '"' || cont[0] == '\'') && result.size() > target &&
            (result.back() == '"' || result.back() == '\''))
          result += ' ';
        if (options.joined)
          note_joined(result, target, target_line, i, text, cont_at, false, *options.joined);
        result += cont;
        last_state = scan_quotes(cont, last_state);
      }
      held += kBlankPrefix;
      held += '\n';
      pending_blanks = area_blanks(text, ascii);
      continue;
    }
    if (ind != U' ' && ind != U'-' && !(options.debugging_lines && (ind == U'D' || ind == U'd'))) {
      std::string shown;
      support::append_utf8(shown, ind);
      if (warnings)
        warnings->push_back("Line " + std::to_string(i + 1) + ": indicator '" + shown +
                            "' in column 7 is not a known indicator; read as a blank");
    }
    // Mostly just the last line's end, which `held` then holds again (a
    // held text of one character is a line end): it goes with the new
    // line's blank area in one append.
    // A plain line's text follows its first seven columns in `raw`: the
    // line goes over in one append, and the seven columns become blanks.
    if (held.size() == 1) {
      if (plain)
        result += '\n';
      else
        result += kLineEndAndBlankPrefix;
    } else {
      result += held;
      if (!plain) result += kBlankPrefix;
      held.assign(1, '\n');  // the new target's own line end
    }
    target = plain ? result.size() : result.size() - kBlankPrefix.size();
    target_line = static_cast<int>(i) + 1;
    if (plain) {
      result.append(raw.data(), kAreaA + text.size());
      std::memcpy(result.data() + target, kBlankPrefix.data(), kAreaA);
    } else {
      result += text;
    }
    state_known = false;  // scanned only if a continuation line follows
    pending_blanks = area_blanks(text, ascii);
  }
  result += held;
  return result;
}

}  // namespace

std::string normalize_fixed_format(const std::vector<std::string_view>& lines,
                                   std::vector<std::string>* warnings,
                                   bool merge_continued_literals) {
  NormalizeOptions options;
  options.merge_continued_literals = merge_continued_literals;
  return normalize_impl(lines, warnings, options);
}

std::string normalize_fixed_format(const std::vector<std::string>& lines,
                                   std::vector<std::string>* warnings,
                                   bool merge_continued_literals) {
  NormalizeOptions options;
  options.merge_continued_literals = merge_continued_literals;
  return normalize_impl(lines, warnings, options);
}

std::string normalize_fixed_format(const std::vector<std::string_view>& lines,
                                   std::vector<std::string>* warnings,
                                   const NormalizeOptions& options) {
  return normalize_impl(lines, warnings, options);
}

namespace {

// Walks the words of the program text of fixed-format lines (comment and
// debugging lines left out), a period standing as a word of its own.
class AreaWords {
 public:
  explicit AreaWords(const std::vector<std::string_view>& lines) : lines_(lines) {}
  // The next word, or empty at the end.
  std::string_view next() {
    for (;;) {
      while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                     text_[pos_] == ',' || text_[pos_] == ';'))
        ++pos_;
      if (pos_ < text_.size()) break;
      if (line_ >= lines_.size()) return {};
      const std::string_view raw = lines_[line_++];
      text_ = {};
      pos_ = 0;
      if (raw.size() <= kAreaA || is_comment_indicator(static_cast<unsigned char>(raw[kIndicator])))
        continue;
      text_ = raw.substr(kAreaA, std::min(raw.size(), kLineEnd) - kAreaA);
    }
    const std::size_t start = start_ = pos_;
    if (text_[pos_] == '.') return text_.substr(pos_++, 1);
    while (pos_ < text_.size() && text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '.')
      ++pos_;
    return text_.substr(start, pos_ - start);
  }
  // Whether the word last read starts in area A (columns 8-11).
  bool in_area_a() const { return start_ < 4; }

 private:
  const std::vector<std::string_view>& lines_;
  std::size_t line_ = 0;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
};

}  // namespace

bool switches_to_fixed_format(std::string_view source) {
  for (std::size_t at = source.find(">>"); at != std::string_view::npos;
       at = source.find(">>", at + 2)) {
    const std::size_t line_start = source.find_last_of("\n\r", at);
    const std::size_t from = line_start == std::string_view::npos ? 0 : line_start + 1;
    const std::size_t end = source.find_first_of("\n\r", at);
    const std::string_view line =
        source.substr(from, end == std::string_view::npos ? end : end - from);
    if (source_format_directive(line) == false) return true;
  }
  return false;
}

bool declares_debugging_mode(const std::vector<std::string_view>& lines) {
  AreaWords words(lines);
  std::string_view w, before;
  bool before_in_area_a = false;
  // The paragraph comes before the first DATA or PROCEDURE DIVISION header,
  // which starts in area A: the same words in a comment entry (AUTHOR,
  // REMARKS, ...) stand in area B or after the paragraph's name.
  for (w = words.next(); !w.empty();
       before = w, before_in_area_a = words.in_area_a(), w = words.next()) {
    if (support::iequals_ascii(w, "SOURCE-COMPUTER")) break;
    if (support::iequals_ascii(w, "DIVISION") && before_in_area_a &&
        (support::iequals_ascii(before, "DATA") || support::iequals_ascii(before, "PROCEDURE")))
      return false;
  }
  if (w.empty()) return false;
  w = words.next();
  if (w == ".") w = words.next();
  // SOURCE-COMPUTER. computer-name [WITH] DEBUGGING MODE.
  for (; !w.empty() && w != "."; w = words.next()) {
    if (support::iequals_ascii(w, "DEBUGGING")) return true;
    if (support::iequals_ascii(w, "OBJECT-COMPUTER") || support::iequals_ascii(w, "SPECIAL-NAMES"))
      return false;
  }
  return false;
}

const JoinedText* JoinedTextMap::relocate(int& line, int& column) {
  if (joined_.empty()) return nullptr;
  // A location before the last one's line backs the cursor up.
  while (next_ > 0 && joined_[next_ - 1].line >= line) --next_;
  while (next_ < joined_.size() && joined_[next_].line < line) ++next_;
  const JoinedText* hit = nullptr;
  for (std::size_t k = next_;
       k < joined_.size() && joined_[k].line == line && joined_[k].column <= column; ++k)
    hit = &joined_[k];
  if (hit == nullptr) return nullptr;
  column = hit->source_column + (column - hit->column);
  line = hit->source_line;
  return hit;
}

namespace {

struct Votes {
  std::size_t strong_fixed = 0, weak_fixed = 0, free_votes = 0;
  // Lines laid out in fixed form in columns 1-7 whose text runs past column
  // 80: free layout has no right margin, but a fixed-format program may
  // carry a stray long line too.
  std::size_t long_lines = 0;
  // Lines whose columns 1-6 hold a tag with blanks or punctuation in it
  // ("CHG 01") before a known indicator: a fixed-format program's change
  // tags, or free-format text that happens to leave column 7 blank. They
  // side with whichever layout the other lines show.
  std::size_t tagged = 0;
};

// A line of nothing but the end-of-file mark X'1A' that some editors and
// file transfers leave behind the last line: no evidence either way.
bool is_end_of_file_mark(std::string_view line) {
  return !line.empty() && line.find_first_not_of("\x1A \t") == std::string_view::npos;
}

// Any other line, read as the detector always has: tabs expanded, columns
// counted in code points, blanks as str.strip() sees them.
struct WideCols : Cols {
  using Cols::Cols;
  bool blank() const { return support::strip(text).empty(); }
  bool text_past_80() const { return length > 80 && !support::strip(slice(80, length)).empty(); }
};

// Columns 1-6 hold six digits.
template <class C>
bool is_sequence_number(const C& cols) {
  if (cols.length < kIndicator) return false;
  for (std::size_t k = 0; k < kIndicator; ++k) {
    const char32_t c = cols.at(k);
    if (c < U'0' || c > U'9') return false;
  }
  return true;
}

// The vote of columns 1-8 of a line that is not blank.
template <class C>
void vote_layout(const C& cols, Votes& v) {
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
    ++v.strong_fixed;  // a sequence number
    return;
  }
  if (cols.length <= kIndicator) {
    if (digits + blanks != kIndicator) ++v.free_votes;  // short program text
    return;
  }
  const char32_t ind = cols.at(kIndicator);
  const bool known_indicator = ind == U' ' || ind == U'-' || is_comment_indicator(ind);
  const bool floating_comment = ind == U'*' && cols.at(kIndicator + 1) == U'>';
  if (blanks == kIndicator) {
    // "*>" in column 7 is a comment in either layout: a fixed-format
    // program may write its comments so; and a compiler directive may
    // start there in either layout too.
    if (floating_comment || (ind == U'>' && cols.at(kIndicator + 1) == U'>'))
      return;
    else if (!known_indicator)
      ++v.free_votes;  // text that starts in column 7
    else if (ind != U' ')
      ++v.strong_fixed;
    else
      ++v.weak_fixed;
  } else if (digits + blanks == kIndicator) {
    // A partial number in columns 1-6 fits either layout.
  } else if (alnum_run && known_indicator && !floating_comment) {
    ++v.weak_fixed;  // an alphanumeric sequence area ("AB0010")
  } else if (known_indicator && !floating_comment) {
    ++v.tagged;
  } else {
    ++v.free_votes;
  }
}

// Each non-blank line votes. Fixed layout shows as sequence numbers or an
// indicator (comment, continuation, page eject, debug) behind a sequence
// area of digits and blanks; free layout shows as program text that starts
// within columns 1-6. Lines indented past column 7 fit both layouts and only
// count when nothing else does; text beyond column 80 weighs against fixed
// layout only as a line of its own kind.
template <class C>
void vote(const C& cols, Votes& v) {
  if (cols.blank() || is_end_of_file_mark(cols.text)) return;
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
      ++v.strong_fixed;
      return;
    }
  }
  if (cols.text_past_80()) {
    Votes layout;
    vote_layout(cols, layout);
    // A sequence number is fixed layout however far the line runs: the
    // compiler reads such a card to column 72 and drops the rest.
    if (is_sequence_number(cols))
      ++v.strong_fixed;
    else
      ++(layout.free_votes ? v.free_votes : v.long_lines);
    return;
  }
  vote_layout(cols, v);
}

// vote() on a line of printable ASCII, on its bytes: the sequence area is
// read once for every rule that looks at it.
void vote_plain(std::string_view t, Votes& v) {
  const std::size_t length = t.size();
  if (support::skip_spaces(t, 0) == length) return;  // blank
  std::size_t digits = 0, blanks = 0;
  bool alnum_run = true;
#ifdef __SSE2__
  if (length >= 8) {
    // The six sequence-area bytes classified at once. Plain bytes are
    // below 0x80, so signed compares order them as unsigned ones do.
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.data()));
    auto in_range = [](__m128i x, char lo, char hi) {
      return static_cast<unsigned>(_mm_movemask_epi8(
                 _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(static_cast<char>(lo - 1))),
                               _mm_cmplt_epi8(x, _mm_set1_epi8(static_cast<char>(hi + 1)))))) &
             0x3Fu;
    };
    const unsigned space =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')))) & 0x3Fu;
    const unsigned digit = in_range(v, '0', '9');
    const unsigned letter = in_range(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z');
    // A table, not std::popcount: without a POPCNT target that is a call.
    static constexpr auto kBits = [] {
      std::array<std::uint8_t, 64> t{};
      for (unsigned m = 0; m < 64; ++m) t[m] = static_cast<std::uint8_t>(std::popcount(m));
      return t;
    }();
    blanks = kBits[space];
    digits = kBits[digit];
    alnum_run = (digit | letter) == 0x3Fu;
  } else
#endif
  {
    for (std::size_t k = 0; k < kIndicator; ++k) {
      const unsigned char c = k < length ? static_cast<unsigned char>(t[k]) : ' ';
      if (c == ' ') {
        ++blanks;
        alnum_run = false;
      } else if (c >= '0' && c <= '9') {
        ++digits;
      } else if (!((c | 0x20) >= 'a' && (c | 0x20) <= 'z')) {
        alnum_run = false;
      }
    }
  }
  const unsigned char ind = length > kIndicator ? static_cast<unsigned char>(t[kIndicator]) : 0;
  const unsigned char after = length > kAreaA ? static_cast<unsigned char>(t[kAreaA]) : 0;
  if (length > kIndicator && (ind == '*' || ind == '/') && after != '>' &&
      digits + blanks == kIndicator) {
    ++v.strong_fixed;
    return;
  }
  auto vote_area = [&](Votes& to) {
    if (digits == kIndicator) {
      ++to.strong_fixed;
      return;
    }
    if (length <= kIndicator) {
      if (digits + blanks != kIndicator) ++to.free_votes;
      return;
    }
    const bool known_indicator = ind == ' ' || ind == '-' || is_comment_indicator(ind);
    const bool floating_comment = ind == '*' && after == '>';
    if (blanks == kIndicator) {
      if (floating_comment || (ind == '>' && after == '>'))
        return;
      else if (!known_indicator)
        ++to.free_votes;
      else if (ind != ' ')
        ++to.strong_fixed;
      else
        ++to.weak_fixed;
    } else if (digits + blanks == kIndicator) {
      // A partial number in columns 1-6 fits either layout.
    } else if (alnum_run && known_indicator && !floating_comment) {
      ++to.weak_fixed;
    } else if (known_indicator && !floating_comment) {
      ++to.tagged;
    } else {
      ++to.free_votes;
    }
  };
  if (length > 80 && t.find_first_not_of(' ', 80) != std::string_view::npos) {
    if (digits == kIndicator) {
      ++v.strong_fixed;  // a sequence number: see vote()
      return;
    }
    Votes layout;
    vote_area(layout);
    ++(layout.free_votes ? v.free_votes : v.long_lines);
    return;
  }
  vote_area(v);
}

}  // namespace

std::size_t text_end_column(std::string_view raw) {
  if (raw.find('\t') == std::string_view::npos) return kLineEnd;
  const std::size_t cut =
      support::is_ascii(raw) ? std::min(raw.size(), kLineEnd) : support::cp_offset(raw, kLineEnd);
  const std::string written = support::expandtabs(raw.substr(0, cut), 8);
  return support::is_ascii(written) ? written.size() : support::cp_length(written);
}

bool is_title_directive(std::string_view text) {
  std::size_t pos = support::skip_spaces(text, 0);
  if (text.size() - pos < 7 || (text[pos] | 0x20) != 't' ||
      !support::iequals_ascii(text.substr(pos, 5), "TITLE"))
    return false;
  pos = support::skip_spaces(text, pos + 5);
  if (pos == text.size() || (text[pos] != '\'' && text[pos] != '"')) return false;
  const char quote = text[pos];
  // The literal ends at a lone quote; a doubled one stands inside it.
  for (++pos; pos < text.size(); ++pos) {
    if (text[pos] != quote) continue;
    if (pos + 1 < text.size() && text[pos + 1] == quote) {
      ++pos;
      continue;
    }
    pos = support::skip_spaces(text, pos + 1);
    if (pos < text.size() && text[pos] == '.') pos = support::skip_spaces(text, pos + 1);
    return pos == text.size();
  }
  return false;
}

bool is_listing_control_directive(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  if (text.empty() || text.front() != '*') return false;
  for (std::string_view word : {std::string_view("*CBL"), std::string_view("*CONTROL")}) {
    if (text.size() >= word.size() && support::iequals_ascii(text.substr(0, word.size()), word) &&
        (text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '\t' ||
         text[word.size()] == '\r'))
      return true;
  }
  return false;
}

bool _detect_fixed_format(std::string_view source) { return _detect_fixed_format(source, nullptr); }

bool _detect_fixed_format(std::string_view source, std::vector<std::string_view>* lines) {
  return _detect_fixed_format(source, lines, nullptr);
}

bool _detect_fixed_format(std::string_view source, std::vector<std::string_view>* lines,
                          std::vector<std::size_t>* irregular) {
  // One pass over the bytes cuts the lines as support::splitlines_view does and
  // votes on each. A line of printable ASCII ending in an ASCII boundary is
  // read on its bytes; a line with a tab, a control byte or any non-ASCII
  // byte goes through the general cursor and column reader.
  Votes v;
  // The layout of the lines from the first >>SOURCE directive on is the
  // directive's: only the lines before it vote.
  std::optional<bool> directive_free;
  // The next ">>" of the source at or after the line being read: a line
  // without one holds no directive, so most lines are passed at a compare.
  std::size_t arrows = source.find(">>");
  // Reads a line that holds the next ">>" of the source, or moves past it.
  auto directive_check = [&](std::string_view line) {
    const auto at = static_cast<std::size_t>(line.data() - source.data());
    if (arrows < at) arrows = source.find(">>", at);
    if (arrows != std::string_view::npos && arrows - at + 2 <= line.size()) {
      directive_free = source_format_directive(line);
      // Behind a sequence area; a comment line only mentions it.
      if (!directive_free && line.size() > kAreaA &&
          !is_comment_indicator(static_cast<unsigned char>(line[kIndicator])))
        directive_free = source_format_directive(line.substr(kAreaA));
    }
    return !directive_free;
  };
  auto votes_on = [&](std::string_view line) {
    if (directive_free) return false;
    return arrows == std::string_view::npos || directive_check(line);
  };
  if (lines) lines->reserve(source.size() / 40 + 1);
  const auto* d = reinterpret_cast<const unsigned char*>(source.data());
  const std::size_t n = source.size();
  std::size_t pos = 0;
  while (pos < n) {
    const std::size_t i = first_special(d, pos, n);
    std::size_t next = 0;
    if (i >= n) {
      next = n;
    } else {
      const unsigned char b = d[i];
      if (b == '\n')
        next = i + 1;
      else if (b == '\r')
        next = (i + 1 < n && d[i + 1] == '\n') ? i + 2 : i + 1;
    }
    if (next != 0) {
      const std::string_view line = source.substr(pos, i - pos);
      if (lines) lines->push_back(line);
      if (votes_on(line)) {
        const std::size_t free_before = v.free_votes;
        vote_plain(line, v);
        if (v.free_votes != free_before && is_option_card_line(line)) v.free_votes = free_before;
      }
      pos = next;
      continue;
    }
    const std::string_view rest = source.substr(pos);
    std::string_view with_end, line;
    support::LineCursor(rest, true).next(with_end);
    support::LineCursor(rest).next(line);
    if (lines && irregular) irregular->push_back(lines->size());
    if (lines) lines->push_back(line);
    if (votes_on(line)) {
      const std::size_t free_before = v.free_votes;
      vote(WideCols(line), v);
      if (v.free_votes != free_before && is_option_card_line(line)) v.free_votes = free_before;
    }
    pos += with_end.size();
  }
  // Program text in columns 1-7 is free layout unless sequence numbers and
  // indicators far outweigh it; long lines only decide when they are as many
  // as the lines laid out in fixed form.
  if (v.free_votes)
    v.free_votes += v.tagged;
  else
    v.weak_fixed += v.tagged;
  const std::size_t fixed = v.strong_fixed + v.weak_fixed;
  if (directive_free && fixed == 0 && v.free_votes == 0 && v.long_lines == 0)
    return !*directive_free;
  if (fixed <= v.long_lines) return false;
  return v.free_votes == 0 || v.strong_fixed > 10 * v.free_votes;
}

}  // namespace korvane::preprocess
