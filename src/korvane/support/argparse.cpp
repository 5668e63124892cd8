/*
 * Parses command lines and writes usage and help texts in the manner of Python's argparse.
 * Arguments, groups and subcommands are registered on a parser first; parse_known then turns the
 * words into a string of one letter per word, matches stretches of it against what each argument
 * accepts, and stores the values in a Namespace. A subcommand's words go to that command's own
 * parser, whose fields are merged into the caller's. Usage errors, and help or version requests
 * met during the parse, leave it as a thrown Exit, which parse_args turns into an Outcome. The
 * help text is laid out from the same registered arguments, with the wrapping helpers at the top.
 */
#include "korvane/support/argparse.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <set>
#include <stdexcept>

#include "korvane/support/error.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/text.hpp"

namespace korvane::support {

namespace {

std::size_t width_of(const std::string& s) { return cp_length(s); }

std::string spaces(std::size_t n) { return std::string(n, ' '); }

// An empty list gives an empty string, which usage() relies on to tell a parser without arguments.
std::string join_words(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// A fixed set of six characters, so that unlike std::isspace the answer does not depend on the
// locale.
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// argparse collapses every run of ASCII whitespace to one blank and strips.
std::string collapse_whitespace(std::string_view text) {
  // A blank is only noted when seen and written before the next other character, so leading and
  // trailing runs vanish: "  a \n b " becomes "a b".
  std::string out;
  out.reserve(text.size());
  bool pending = false;
  for (char c : text) {
    if (is_ascii_space(c)) {
      pending = true;
      continue;
    }
    if (pending && !out.empty()) out += ' ';
    pending = false;
    out += c;
  }
  return out;
}

// Whether collapse_whitespace(text) would be empty.
bool all_ascii_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return is_ascii_space(c); });
}

// textwrap's character classes (non-ASCII counts as a letter).
bool tw_word(unsigned char c) { return c >= 0x80 || std::isalnum(c) || c == '_'; }
// Digits are left out, so a hyphen next to a number is not taken as a place to break: "utf-8"
// stays whole.
bool tw_letter(unsigned char c) { return tw_word(c) && !(c >= '0' && c <= '9'); }
// What may stand directly before an em-dash for the dash to be split off.
bool tw_punct(unsigned char c) {
  return tw_word(c) || c == '!' || c == '"' || c == '\'' || c == '&' || c == '.' || c == ',' ||
         c == '?';
}

// textwrap.TextWrapper.wordsep_re (break_on_hyphens): whitespace runs,
// em-dashes between words, and words that may end after an inner hyphen.
// The chunks view `s`.
std::vector<std::string_view> split_chunks(std::string_view s) {
  // The chunks put together again give `s`, blanks included. "well-known fact" yields "well-",
  // "known", " " and "fact"; "a--b" yields "a", "--" and "b".
  std::vector<std::string_view> chunks;
  const std::size_t n = s.size();
  // Past the end this reads as NUL, which is in none of the character classes, so the look-ahead
  // below needs no bounds checks of its own.
  auto at = [&](std::size_t k) -> unsigned char { return k < n ? s[k] : '\0'; };
  // The index is signed because looking two or three characters back from an early hyphen goes
  // below zero.
  auto letter_at = [&](std::ptrdiff_t k) {
    return k >= 0 && static_cast<std::size_t>(k) < n && tw_letter(at(k));
  };
  auto dashes_then_word = [&](std::size_t j) {
    std::size_t k = j;
    while (k < n && s[k] == '-') ++k;
    return k - j >= 2 && k < n && tw_word(at(k));
  };
  std::size_t i = 0;
  while (i < n) {
    if (is_ascii_space(s[i])) {
      std::size_t j = i;
      while (j < n && is_ascii_space(s[j])) ++j;
      chunks.push_back(s.substr(i, j - i));
      i = j;
      continue;
    }
    // A run of hyphens is a chunk of its own only between a word or punctuation and another word.
    // In " --flag" the hyphens follow a blank, so they stay with their word.
    if (s[i] == '-' && i > 0 && tw_punct(at(i - 1)) && dashes_then_word(i)) {
      std::size_t j = i;
      while (j < n && s[j] == '-') ++j;
      chunks.push_back(s.substr(i, j - i));
      i = j;
      continue;
    }
    std::size_t end = n;
    // The search starts one past `i`, so a chunk has at least one character and the outer loop
    // advances. It runs up to and including `n` so that the last word also gets its end.
    for (std::size_t j = i + 1; j <= n; ++j) {
      if (j == n || is_ascii_space(s[j])) {
        end = j;
        break;
      }
      if (s[j] != '-') continue;
      auto jj = static_cast<std::ptrdiff_t>(j);
      // Two letters are wanted on each side of the hyphen, or a letter, a hyphen and a letter.
      // "x-ray" is therefore kept whole, as only one letter comes before its hyphen.
      bool behind = (letter_at(jj - 2) && letter_at(jj - 1)) ||
                    (letter_at(jj - 3) && at(j - 2) == '-' && letter_at(jj - 1));
      bool ahead =
          letter_at(jj + 1) && (letter_at(jj + 2) || (at(j + 2) == '-' && letter_at(jj + 3)));
      if (behind && ahead) {
        // The hyphen stays at the end of the left part, so a line broken here shows it.
        end = j + 1;
        break;
      }
      // Ends the word in front of an em-dash; the next round of the outer loop then takes the
      // dashes as their own chunk.
      if (tw_punct(at(j - 1)) && dashes_then_word(j)) {
        end = j;
        break;
      }
    }
    chunks.push_back(s.substr(i, end - i));
    i = end;
  }
  return chunks;
}

bool blank_chunk(std::string_view c) { return all_ascii_space(c); }

// textwrap.TextWrapper._wrap_chunks with drop_whitespace, break_long_words
// and break_on_hyphens, no indents. A long word's pieces view it.
std::vector<std::string> wrap_chunks(std::vector<std::string_view> chunks, int width) {
  std::vector<std::string> lines;
  // Reversed so that the next chunk is at the back, where it can be popped or replaced by its
  // remainder cheaply.
  std::reverse(chunks.begin(), chunks.end());
  std::vector<std::string_view> cur;
  while (!chunks.empty()) {
    cur.clear();
    std::size_t cur_len = 0;
    const std::size_t w = static_cast<std::size_t>(std::max(width, 1));
    // A line after the first does not begin with the blank it was broken at.
    if (blank_chunk(chunks.back()) && !lines.empty()) chunks.pop_back();
    while (!chunks.empty()) {
      std::size_t l = cp_length(chunks.back());
      if (cur_len + l <= w) {
        cur.push_back(chunks.back());
        chunks.pop_back();
        cur_len += l;
      } else {
        break;
      }
    }
    // The next chunk would not fit even on an empty line, so a piece of it is cut off to fill this
    // one; the remainder stays in `chunks` for the next line.
    if (!chunks.empty() && cp_length(chunks.back()) > w) {
      std::size_t space_left = w > cur_len ? w - cur_len : 1;
      if (width < 1) space_left = 1;
      const std::string_view chunk = chunks.back();
      std::size_t end_cp = space_left;
      if (cp_length(chunk) > space_left) {
        const std::string_view head = chunk.substr(0, cp_offset(chunk, space_left));
        auto hyphen = head.rfind('-');
        // Prefers to cut after the last hyphen that fits, provided something other than hyphens
        // comes before it. With 8 columns "abc1-2defgh" has the head "abc1-2de", so the piece is
        // "abc1-" and "2defgh" goes on; "--" alone would not be cut off.
        if (hyphen != std::string::npos && hyphen > 0 && head.find_first_not_of('-') < hyphen) {
          end_cp = cp_length(head.substr(0, hyphen)) + 1;
        }
      }
      // The width is counted in code points while substr takes bytes, hence the conversion before
      // the cut.
      const std::size_t cut = cp_offset(chunk, end_cp);
      cur.push_back(chunk.substr(0, cut));
      chunks.back() = chunk.substr(cut);
      cur_len = 0;
      for (const auto& c : cur) cur_len += cp_length(c);
    }
    // A blank at the end of a line is dropped, and its width taken off again because cur_len sizes
    // the reserve below.
    if (!cur.empty() && blank_chunk(cur.back())) {
      cur_len -= cp_length(cur.back());
      cur.pop_back();
    }
    if (!cur.empty()) {
      std::string line;
      line.reserve(cur_len);
      for (const auto& c : cur) line += c;
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

// argparse's "usage" part pattern: \(.*?\)+(?=\s|$)|\[.*?\]+(?=\s|$)|\S+
std::vector<std::string> usage_parts(const std::string& s) {
  // Splits a usage text into the parts that may not be broken across lines. "[--out OUT] file"
  // gives "[--out OUT]" and "file", so an option stays together with its value.
  std::vector<std::string> parts;
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (is_ascii_space(s[i])) {
      ++i;
      continue;
    }
    std::size_t end = std::string::npos;
    if (s[i] == '(' || s[i] == '[') {
      const char close = s[i] == '(' ? ')' : ']';
      for (std::size_t e = i + 1; e < n && s[e] != '\n'; ++e) {
        if (s[e] != close) continue;
        // Takes the whole run of closing brackets, and accepts it only before whitespace or the
        // end. In "[-a | -b [X]]" the bracket after X is followed by another, so both are taken
        // and the text is one part.
        std::size_t f = e;
        while (f < n && s[f] == close) ++f;
        if (f == n || is_ascii_space(s[f])) {
          end = f;
          break;
        }
      }
    }
    // A plain word, or a bracket that found no fitting close on its line: the part runs to the
    // next whitespace.
    if (end == std::string::npos) {
      end = i;
      while (end < n && !is_ascii_space(s[end])) ++end;
    }
    parts.push_back(s.substr(i, end - i));
    i = end;
  }
  return parts;
}

// The clean-up substitutions argparse runs over a usage text.
std::string clean_usage(const std::string& in) {
  // Four passes, each over the result of the one before. actions_usage joins its parts with
  // blanks, so a group arrives as "[ -a | -b ]"; the first two passes remove the blanks inside the
  // brackets and leave "[-a | -b]".
  auto is_open = [](char c) { return c == '[' || c == '('; };
  auto is_close = [](char c) { return c == ']' || c == ')'; };
  std::string a;
  for (std::size_t i = 0; i < in.size(); ++i) {  // "([\[(]) " -> "\1"
    a += in[i];
    if (is_open(in[i]) && i + 1 < in.size() && in[i + 1] == ' ') ++i;
  }
  std::string b;
  for (std::size_t i = 0; i < a.size(); ++i) {  // " ([\])])" -> "\1"
    if (a[i] == ' ' && i + 1 < a.size() && is_close(a[i + 1])) continue;
    b += a[i];
  }
  std::string c;
  // Drops brackets with nothing but blanks between them.
  for (std::size_t i = 0; i < b.size(); ++i) {  // "[\[(] *[\])]" -> ""
    if (is_open(b[i])) {
      std::size_t j = i + 1;
      while (j < b.size() && b[j] == ' ') ++j;
      if (j < b.size() && is_close(b[j])) {
        i = j;
        continue;
      }
    }
    c += b[i];
  }
  std::string d;
  for (std::size_t i = 0; i < c.size(); ++i) {  // "\(([^|]*)\)" -> "\1"
    if (c[i] == '(') {
      // Parentheses are only needed around alternatives, so those without a bar are removed. The
      // close is the last one before the next bar: "(a)" becomes "a", while "(a | b)" has no close
      // before its bar and is kept.
      std::size_t bar = c.find('|', i + 1);
      std::size_t limit = bar == std::string::npos ? c.size() : bar;
      std::size_t close = c.rfind(')', limit == 0 ? 0 : limit - 1);
      if (close != std::string::npos && close > i) {
        d += c.substr(i + 1, close - i - 1);
        i = close;
        continue;
      }
    }
    d += c[i];
  }
  return std::string(strip(d));
}

const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::Int:
      return "int";
    case ArgType::Float:
      return "float";
    case ArgType::Text:
      break;
  }
  return "str";
}

}  // namespace

// Empty or blank text gives no lines at all, so a caller must not take front() unchecked;
// format_entry tests for blank help first.
std::vector<std::string> wrap_text(const std::string& text, int width) {
  std::string collapsed = collapse_whitespace(text);
  // Collapsing leaves no blank at either end, so a text that fits is its
  // own single line; most help lines are.
  if (!collapsed.empty() && cp_length(collapsed) <= static_cast<std::size_t>(std::max(width, 1)))
    return {std::move(collapsed)};
  // The chunks view `collapsed`, which outlives the call; the lines returned are strings of their
  // own.
  return wrap_chunks(split_chunks(collapsed), width);
}

// Accepts an optional sign and ASCII digits and nothing else, so blanks, underscores and a lone
// sign give nullopt, as does a value outside 64 bits.
std::optional<std::int64_t> parse_int_strict(const std::string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  std::uint64_t magnitude = 0;
  // The negative side reaches one further than the positive, so the limit for the magnitude
  // depends on the sign.
  const std::uint64_t limit = negative ? 9223372036854775808ull : 9223372036854775807ull;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so the sum cannot pass the limit. For 9223372036854775808 without
    // a sign, the last digit 8 gives (limit - 8) / 10 = 922337203685477579, which the
    // 922337203685477580 read so far exceeds.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (negative) {
    // The smallest value is handled apart because its magnitude does not fit a signed 64-bit
    // integer and could not be negated after the cast.
    return magnitude == 9223372036854775808ull ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  return static_cast<std::int64_t>(magnitude);
}

// Checks the form before strtod sees it, which would otherwise also take exponents, hexadecimal,
// "inf", "nan" and leading blanks. "1." and ".5" pass; "." fails for want of a digit.
std::optional<double> parse_float_strict(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  bool dot = false;
  for (std::size_t k = i; k < text.size(); ++k) {
    if (text[k] >= '0' && text[k] <= '9') {
      ++digits;
    } else if (text[k] == '.' && !dot) {
      dot = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  // strtod is locale-bound only for the decimal point; the text is plain ASCII.
  return std::strtod(text.c_str(), nullptr);
}

// --- Namespace ---------------------------------------------------------------

bool Namespace::has(const std::string& dest) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const auto& f) { return f.first == dest; });
}

// Throws on an unknown field; the typed getters below ask has() first and so do not throw for one.
const ArgValue& Namespace::get(const std::string& dest) const {
  for (const auto& f : fields_)
    if (f.first == dest) return f.second;
  throw Error("no argument field '" + dest + "'");
}

// Replaces the value where it stands, so a name has one entry and fields keep the order in which
// they were first set.
void Namespace::set(const std::string& dest, ArgValue value) {
  for (auto& f : fields_) {
    if (f.first == dest) {
      f.second = std::move(value);
      return;
    }
  }
  fields_.emplace_back(dest, std::move(value));
}

// The fallback covers a missing field and also one that holds another type, such as an option with
// no default that was not given.
bool Namespace::flag(const std::string& dest, bool fallback) const {
  if (!has(dest)) return fallback;
  const auto& v = get(dest);
  if (const bool* b = std::get_if<bool>(&v)) return *b;
  return fallback;
}

// Yields nullopt for a field that holds no value as well as for a missing one, so a caller cannot
// tell the two apart here.
std::optional<std::string> Namespace::text(const std::string& dest) const {
  if (!has(dest)) return std::nullopt;
  const auto& v = get(dest);
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  return std::nullopt;
}

std::string Namespace::text_or(const std::string& dest, const std::string& fallback) const {
  auto t = text(dest);
  return t ? *t : fallback;
}

// Nothing is converted: an argument left as text that holds "5" gives the fallback. Declare it as
// ArgType::Int to read it here.
std::int64_t Namespace::integer_or(const std::string& dest, std::int64_t fallback) const {
  if (!has(dest)) return fallback;
  const auto& v = get(dest);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
  return fallback;
}

// An integer field is not widened to double; it counts as having no value.
std::optional<double> Namespace::real(const std::string& dest) const {
  if (!has(dest)) return std::nullopt;
  const auto& v = get(dest);
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

// A copy, empty when the field is missing or is not a list; a single string does not become a list
// of one. The Append action builds on this.
std::vector<std::string> Namespace::list(const std::string& dest) const {
  if (!has(dest)) return {};
  const auto& v = get(dest);
  if (const auto* l = std::get_if<std::vector<std::string>>(&v)) return *l;
  return {};
}

// --- Argument ----------------------------------------------------------------

Argument::Argument() = default;
Argument::~Argument() = default;

// Besides the action this sets what goes with it, so the order of the chained calls matters:
// StoreTrue overwrites a default given earlier, whereas Append keeps one and supplies an empty
// list only if there is none.
Argument& Argument::action(ArgAction a) {
  action_ = a;
  if (a == ArgAction::StoreTrue) {
    nargs_ = ArgNargs::Zero;
    default_ = false;
  } else if (a == ArgAction::Help || a == ArgAction::Version) {
    nargs_ = ArgNargs::Zero;
    // Help and version end the run instead of storing something, so parse_known creates no field
    // for them.
    suppress_default_ = true;
  } else if (a == ArgAction::Append && std::holds_alternative<std::monostate>(default_)) {
    default_ = std::vector<std::string>{};
  }
  return *this;
}
Argument& Argument::nargs(ArgNargs n) {
  nargs_ = n;
  // For a positional the count decides whether it must be given, which overrides an earlier
  // required(). Options keep their setting.
  if (is_positional()) required_ = n == ArgNargs::One || n == ArgNargs::Parser;
  return *this;
}
Argument& Argument::type(ArgType t) {
  type_ = t;
  return *this;
}
Argument& Argument::default_value(ArgValue v) {
  default_ = std::move(v);
  return *this;
}
Argument& Argument::choices(std::vector<std::string> c) {
  choices_ = std::move(c);
  return *this;
}
Argument& Argument::metavar(std::string m) {
  metavar_ = std::move(m);
  return *this;
}
Argument& Argument::help(std::string h) {
  help_ = std::move(h);
  return *this;
}
Argument& Argument::required(bool r) {
  required_ = r;
  return *this;
}
Argument& Argument::dest(std::string d) {
  dest_ = std::move(d);
  return *this;
}

// The parser owns the argument and lists it like any other; the group only remembers the pointer,
// which take_action looks up to find conflicts.
Argument& MutuallyExclusiveGroup::add_argument(std::vector<std::string> names) {
  Argument& a = parser_->register_argument(std::move(names));
  actions_.push_back(&a);
  return a;
}

// Adds the command to the choices in every case, so usage and error messages list it whether or
// not its parser is built.
ArgumentParser& SubParsers::add_parser(const std::string& name, std::optional<std::string> help,
                                       std::optional<std::string> epilog, bool raw_epilog) {
  if (!action_->choices_) action_->choices_.emplace();
  action_->choices_->push_back(name);
  // When the words that may name a command are known, one that is not among them gets no parser.
  // Its entry holds null, and parse_known throws if such a command is run after all.
  if (named_ && std::find(named_->begin(), named_->end(), name) == named_->end()) {
    // Name and help are all the command list shows of it.
    action_->subcommands_.push_back({name, std::move(help), nullptr});
    // One throwaway parser stands for all the commands not built. The caller can go on configuring
    // the reference it gets, and no subcommand entry points to it.
    if (!placeholder_) {
      placeholder_ = std::make_unique<ArgumentParser>(ArgumentParser::Options{});
      placeholder_->placeholder_ = true;
    }
    return *placeholder_;
  }
  ArgumentParser::Options o;
  // The command's own usage and errors start with both names, such as "tool run" for the command
  // "run" of "tool".
  o.prog = owner_->options_.prog + " " + name;
  o.epilog = std::move(epilog);
  // text_block consults this one flag for description and epilog alike, so it also keeps the
  // epilog's line breaks.
  o.raw_description = raw_epilog;
  o.width = owner_->options_.width;
  auto p = std::make_unique<ArgumentParser>(std::move(o));
  // Taken before the pointer is moved; the object itself stays where it is on the heap.
  ArgumentParser& ref = *p;
  action_->subcommands_.push_back({name, std::move(help), std::move(p)});
  return ref;
}

// --- Help formatting -----------------------------------------------------------

class HelpFormatter {
 public:
  // The column for help texts is at most 24 and at least 4, leaving 20 columns for the text where
  // it can: width 80 gives 24, width 30 gives 10, width 10 gives 4. The parser is held by
  // reference and must outlive the formatter.
  HelpFormatter(const ArgumentParser& parser)
      : p_(parser),
        width_(parser.options_.width),
        max_help_position_(std::min(24, std::max(width_ - 20, 4))) {}

  // Puts options before positionals whatever the order of registration. A text that fits with its
  // prefix is one line; otherwise it is broken between the parts found by usage_parts, positionals
  // starting a new line after the options.
  std::string usage(const std::string& prefix = "usage: ") const {
    std::vector<const Argument*> optionals, positionals;
    for (const auto& a : p_.actions_)
      (a->is_positional() ? positionals : optionals).push_back(a.get());
    std::vector<const Argument*> all = optionals;
    all.insert(all.end(), positionals.begin(), positionals.end());
    const std::string prog = p_.options_.prog;
    std::string action_usage = actions_usage(all);
    std::string text = action_usage.empty() ? prog : prog + " " + action_usage;
    const std::size_t text_width = static_cast<std::size_t>(width_);
    if (width_of(prefix) + width_of(text) > text_width) {
      auto opt_parts = usage_parts(actions_usage(optionals));
      auto pos_parts = usage_parts(actions_usage(positionals));
      auto get_lines = [&](const std::vector<std::string>& parts, const std::string& indent,
                           const std::string* pfx) {
        std::vector<std::string> lines, line;
        // Starts one short because each part is counted with a blank before it, which the first
        // does not have: an indent of 11 and a part of 5 columns give 10 + 6 = 16.
        std::ptrdiff_t line_len = static_cast<std::ptrdiff_t>(width_of(pfx ? *pfx : indent)) - 1;
        for (const auto& part : parts) {
          auto plen = static_cast<std::ptrdiff_t>(width_of(part));
          // A part too wide for any line still gets one, since a break is made only if the line
          // already has something on it.
          if (line_len + 1 + plen > static_cast<std::ptrdiff_t>(text_width) && !line.empty()) {
            lines.push_back(indent + join_words(line, " "));
            line.clear();
            line_len = static_cast<std::ptrdiff_t>(width_of(indent)) - 1;
          }
          line.push_back(part);
          line_len += plen + 1;
        }
        if (!line.empty()) lines.push_back(indent + join_words(line, " "));
        // The first line gives up its indent because the prefix is put there at the end.
        if (pfx && !lines.empty()) lines[0] = lines[0].substr(indent.size());
        return lines;
      };
      std::vector<std::string> lines;
      // Following lines are aligned behind the program name only if prefix and name take at most
      // three quarters of the width, 60 of 80 columns. "usage: tool" then gives an indent of 7 + 4
      // + 1 = 12.
      if (static_cast<double>(width_of(prefix) + width_of(prog)) <= 0.75 * text_width) {
        std::string indent = spaces(width_of(prefix) + width_of(prog) + 1);
        if (!opt_parts.empty()) {
          std::vector<std::string> first{prog};
          first.insert(first.end(), opt_parts.begin(), opt_parts.end());
          lines = get_lines(first, indent, &prefix);
          auto more = get_lines(pos_parts, indent, nullptr);
          lines.insert(lines.end(), more.begin(), more.end());
        } else if (!pos_parts.empty()) {
          std::vector<std::string> first{prog};
          first.insert(first.end(), pos_parts.begin(), pos_parts.end());
          lines = get_lines(first, indent, &prefix);
        } else {
          lines = {prog};
        }
      } else {
        // With a long program name, the name has the first line to itself and the rest is indented
        // by the prefix alone.
        std::string indent = spaces(width_of(prefix));
        std::vector<std::string> parts = opt_parts;
        parts.insert(parts.end(), pos_parts.begin(), pos_parts.end());
        lines = get_lines(parts, indent, nullptr);
        // Options and positionals share a line only if all of them fit on one; otherwise they are
        // laid out again as separate blocks.
        if (lines.size() > 1) {
          lines = get_lines(opt_parts, indent, nullptr);
          auto more = get_lines(pos_parts, indent, nullptr);
          lines.insert(lines.end(), more.begin(), more.end());
        }
        lines.insert(lines.begin(), prog);
      }
      text = join_words(lines, "\n");
    }
    return prefix + text + "\n\n";
  }

  std::string help() const {
    // Widest invocation, as argparse measures it while adding the sections.
    for (const auto& a : p_.actions_) {
      // This pass has to come before any entry is formatted, as the widest one decides the common
      // help column. The indents of 2 here and 4 for commands match those format_action and
      // format_subactions use.
      note_length(*a, 2);
      for (const auto& c : a->subcommands_)
        if (c.help) action_max_length_ = std::max(action_max_length_, width_of(c.name) + 4);
    }
    std::string out = usage();
    if (p_.options_.description) out += text_block(*p_.options_.description);
    std::string positional_items, option_items;
    for (const auto& a : p_.actions_)
      (a->is_positional() ? positional_items : option_items) += format_action(*a, 2);
    if (!positional_items.empty()) out += "\npositional arguments:\n" + positional_items + "\n";
    if (!option_items.empty()) out += "\noptions:\n" + option_items + "\n";
    if (p_.options_.epilog) out += text_block(*p_.options_.epilog);
    // Collapse runs of blank lines and trim, as argparse's format_help does.
    const auto first = out.find_first_not_of('\n');
    if (first == std::string::npos) return "";
    const auto last = out.find_last_not_of('\n');
    std::string collapsed;
    collapsed.reserve(last - first + 2);
    std::size_t run = 0;
    for (std::size_t i = first; i <= last; ++i) {
      // Counts line feeds in a row and keeps two, which is one blank line. Each section brings its
      // own line feeds before and after, so longer runs do arise where sections meet.
      run = out[i] == '\n' ? run + 1 : 0;
      if (run <= 2) collapsed += out[i];
    }
    collapsed += '\n';
    return collapsed;
  }

  std::string fill(const std::string& text) const {
    return join_words(wrap_text(text, std::max(width_, 11)), "\n");
  }

 private:
  std::string text_block(const std::string& text) const {
    if (p_.options_.raw_description) return text + "\n\n";
    return fill(text) + "\n\n";
  }

  void note_length(const Argument& a, std::size_t indent) const {
    action_max_length_ = std::max(action_max_length_, width_of(invocation(a)) + indent);
  }

  // An explicit metavar wins over the choices, which are shown as "{a,b}"; the fallback, taken
  // from the field's name, comes last.
  std::string metavar(const Argument& a, const std::string& fallback) const {
    if (a.metavar_) return *a.metavar_;
    if (a.choices_) return "{" + join_words(*a.choices_, ",") + "}";
    return fallback;
  }

  // Gives an empty string for an argument that takes no value, so the callers test options for
  // that first and avoid a trailing blank.
  std::string format_args(const Argument& a, const std::string& fallback) const {
    std::string m = metavar(a, fallback);
    switch (a.nargs_) {
      case ArgNargs::One:
        return m;
      case ArgNargs::Optional:
        return "[" + m + "]";
      case ArgNargs::ZeroOrMore:
        return "[" + m + " ...]";
      case ArgNargs::Parser:
        return m + " ...";
      case ArgNargs::Zero:
        break;
    }
    return "";
  }

  // Starts from the field's name, where hyphens are already underscores: --out-dir shows as
  // OUT_DIR.
  std::string default_optional_metavar(const Argument& a) const {
    std::string up = a.dest_;
    for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
  }

  // The left column of a help entry. The value is repeated after each spelling, as in "-o OUT,
  // --out OUT", but a flag lists only its spellings.
  std::string invocation(const Argument& a) const {
    if (a.is_positional()) return metavar(a, a.dest_);
    if (a.nargs_ == ArgNargs::Zero) return join_words(a.option_strings_, ", ");
    std::string args = format_args(a, default_optional_metavar(a));
    std::vector<std::string> parts;
    for (const auto& o : a.option_strings_) parts.push_back(o + " " + args);
    return join_words(parts, ", ");
  }

  // Renders each argument as one part and then inserts the group marks by position. For -h and a
  // group of -a and -b the marks are "[" at 1, "|" at 2 and "]" at 3, which gives "[-h] [ -a | -b
  // ]" before clean_usage closes up the blanks.
  std::string actions_usage(const std::vector<const Argument*>& actions) const {
    std::set<const Argument*> in_group;
    std::map<std::size_t, std::string> inserts;
    for (const auto& g : p_.groups_) {
      if (g->actions_.empty()) continue;
      auto it = std::find(actions.begin(), actions.end(), g->actions_.front());
      if (it == actions.end()) continue;
      std::size_t start = static_cast<std::size_t>(it - actions.begin());
      std::size_t end = start + g->actions_.size();
      // A group is marked only if its members stand side by side and in order in `actions`.
      // Otherwise it is shown as separate arguments, though parsing still enforces it.
      if (end > actions.size() ||
          !std::equal(g->actions_.begin(), g->actions_.end(), actions.begin() + start))
        continue;
      for (auto* a : g->actions_) in_group.insert(a);
      // A group that starts where the previous one ended finds that one's "]" here and extends it
      // to "] [".
      inserts[start] = inserts.count(start) ? inserts[start] + " [" : "[";
      inserts[end] = inserts.count(end) ? inserts[end] + "]" : "]";
      for (std::size_t k = start + 1; k < end; ++k) inserts[k] = "|";
    }
    std::vector<std::string> parts;
    for (const Argument* a : actions) {
      std::string part;
      if (a->is_positional()) {
        part = format_args(*a, a->dest_);
        // Inside a group the outer brackets already say that the argument may be left out, so its
        // own are removed.
        if (in_group.count(a) && part.size() >= 2 && part.front() == '[' && part.back() == ']')
          part = part.substr(1, part.size() - 2);
      } else {
        const std::string& opt = a->option_strings_.front();
        part = a->nargs_ == ArgNargs::Zero
                   ? opt
                   : opt + " " + format_args(*a, default_optional_metavar(*a));
        if (!a->required_ && !in_group.count(a)) part = "[" + part + "]";
      }
      parts.push_back(part);
    }
    // Works from the highest position down, so that an insertion does not shift the positions
    // still to be used.
    for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
      std::size_t at = std::min(it->first, parts.size());
      parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(at), it->second);
    }
    return clean_usage(join_words(parts, " "));
  }

  std::string format_action(const Argument& a, std::size_t indent) const {
    return format_entry(invocation(a), a.help_, indent) + format_subactions(a, indent);
  }

  std::string format_subactions(const Argument& a, std::size_t indent) const {
    std::string out;
    for (const auto& c : a.subcommands_)
      if (c.help) out += format_entry(c.name, c.help, indent + 2);
    return out;
  }

  // With a widest invocation of 30 columns the help column is min(32, 24) = 24, and an indent of 2
  // leaves 20 for the header. A header up to that width shares its line with the help; a longer
  // one pushes the help to the next line.
  std::string format_entry(const std::string& header, const std::optional<std::string>& help,
                           std::size_t indent) const {
    // action_max_length_ already includes the indent, so only the gap of two blanks is added.
    const std::size_t help_position =
        std::min(action_max_length_ + 2, static_cast<std::size_t>(max_help_position_));
    const int help_width = std::max(width_ - static_cast<int>(help_position), 11);
    const std::ptrdiff_t action_width =
        static_cast<std::ptrdiff_t>(help_position) - static_cast<std::ptrdiff_t>(indent) - 2;
    std::string out;
    std::size_t indent_first = 0;
    const bool has_help = help && !help->empty();
    if (!has_help) {
      out = spaces(indent) + header + "\n";
    } else if (static_cast<std::ptrdiff_t>(width_of(header)) <= action_width) {
      out = spaces(indent) + header +
            spaces(static_cast<std::size_t>(action_width) - width_of(header)) + "  ";
    } else {
      out = spaces(indent) + header + "\n";
      indent_first = help_position;
    }
    // Blank help has no wrapped lines, so it must not reach front(); the other branch then only
    // ends a header line that is still open.
    if (has_help && !all_ascii_space(*help)) {
      auto lines = wrap_text(*help, help_width);
      out += spaces(indent_first) + lines.front() + "\n";
      for (std::size_t k = 1; k < lines.size(); ++k) out += spaces(help_position) + lines[k] + "\n";
    } else if (out.back() != '\n') {
      out += "\n";
    }
    return out;
  }

  const ArgumentParser& p_;
  int width_;
  int max_help_position_;
  // Mutable because help() is const but has to measure before it formats. It is zero until then,
  // and usage() does not read it.
  mutable std::size_t action_max_length_ = 0;
};

// --- ArgumentParser --------------------------------------------------------------

ArgumentParser::ArgumentParser(Options options) : options_(std::move(options)) {
  // Registered before anything the caller adds, so each parser, a command's included, answers -h
  // and lists it first among its options.
  register_argument({"-h", "--help"})
      .action(ArgAction::Help)
      .help("show this help message and exit");
}

ArgumentParser::~ArgumentParser() = default;

// One name without a leading hyphen makes a positional, required until nargs() says otherwise;
// anything else is taken as the spellings of an option.
Argument& ArgumentParser::register_argument(std::vector<std::string> names) {
  auto a = std::make_unique<Argument>();
  const bool positional = names.size() == 1 && !names[0].empty() && names[0][0] != '-';
  if (positional) {
    a->dest_ = names[0];
    a->required_ = true;
  } else {
    a->option_strings_ = names;
    // The first long flag names the field; a short-only option its letter.
    std::string chosen;
    for (const auto& n : names)
      if (n.rfind("--", 0) == 0) {
        chosen = n.substr(2);
        break;
      }
    if (chosen.empty() && !names.empty()) chosen = names[0].substr(1);
    for (auto& c : chosen)
      if (c == '-') c = '_';
    // Hyphens have become underscores by now: the value of --dry-run is read back as "dry_run".
    a->dest_ = chosen;
  }
  // Each argument is allocated on its own, so the references handed out, and the pointers groups
  // keep, stay valid while this list grows.
  actions_.push_back(std::move(a));
  return *actions_.back();
}

Argument& ArgumentParser::add_argument(std::vector<std::string> names) {
  return register_argument(std::move(names));
}

MutuallyExclusiveGroup& ArgumentParser::add_mutually_exclusive_group() {
  groups_.push_back(std::make_unique<MutuallyExclusiveGroup>(*this));
  return *groups_.back();
}

Argument& ArgumentParser::add_version(std::vector<std::string> names, std::string version) {
  Argument& a = register_argument(std::move(names));
  a.action(ArgAction::Version).help("show program's version number and exit");
  a.version_ = std::move(version);
  return a;
}

// The command is a positional whose value is the command's name. It is optional to the parser, so
// a caller that needs one has to check the field. The returned reference is good until the next
// call, which replaces the object.
SubParsers& ArgumentParser::add_subparsers(const std::string& dest,
                                           std::optional<std::string> help) {
  Argument& a = register_argument({dest});
  a.help_ = std::move(help);
  a.action_ = ArgAction::SubParsers;
  a.nargs_ = ArgNargs::Parser;
  a.required_ = false;
  // Present but empty, so that a word is refused as an invalid choice even if no command is ever
  // added.
  a.choices_.emplace();
  subparsers_.reset(new SubParsers(*this, a));
  return *subparsers_;
}

// usage() ends with a blank line for the help text; here exactly one line feed is left, so an
// error message can follow directly.
std::string ArgumentParser::format_usage() const {
  std::string u = HelpFormatter(*this).usage();
  while (!u.empty() && u.back() == '\n') u.pop_back();
  return u + "\n";
}

std::string ArgumentParser::format_help() const { return HelpFormatter(*this).help(); }

// The program name is filled into the version text only when it is printed.
std::string ArgumentParser::exit_text(const Argument& action) const {
  if (action.action_ == ArgAction::Help) return format_help();
  return HelpFormatter(*this).fill(replace_all(action.version_, "%(prog)s", options_.prog)) + "\n";
}

void ArgumentParser::error(const std::string& message) const {
  throw Exit{2, "", format_usage() + options_.prog + ": error: " + message + "\n"};
}

namespace {

// How messages name an argument: "-o/--out" for an option, the field's name for a positional.
std::string action_name(const Argument& a) {
  if (!a.option_strings().empty()) return join_words(a.option_strings(), "/");
  return a.dest_name();
}

// "-5" and "-.5" count as numbers, "-5." and "-5x" do not. parse_optional asks only after no
// option has matched the word.
bool looks_negative_number(const std::string& s) {
  // ^-\d+$|^-\d*\.\d+$
  if (s.size() < 2 || s[0] != '-') return false;
  std::size_t i = 1;
  std::size_t int_digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++int_digits;
  if (i == s.size()) return int_digits > 0;
  if (s[i] != '.') return false;
  ++i;
  std::size_t frac = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++frac;
  return i == s.size() && frac > 0;
}

// Whether a run of the argument pattern ('A' value, 'O' option, '-' for
// "--") fits an argument's nargs.
bool fits(ArgNargs nargs, bool positional, const std::string& run) {
  auto count = [&](char c) { return std::count(run.begin(), run.end(), c); };
  // An option's values must follow it directly, so its run may hold nothing but 'A'. Positionals
  // below also accept the "--" marker in their run, which take_action removes.
  if (!positional) {
    switch (nargs) {
      case ArgNargs::One:
        return run == "A";
      case ArgNargs::Optional:
        return run.empty() || run == "A";
      case ArgNargs::ZeroOrMore:
        return count('A') == static_cast<long>(run.size());
      case ArgNargs::Zero:
        return run.empty();
      case ArgNargs::Parser:
        return !run.empty() && run[0] == 'A';
    }
  }
  switch (nargs) {
    case ArgNargs::One:
      return count('O') == 0 && count('A') == 1;
    case ArgNargs::Optional:
      return count('O') == 0 && count('A') <= 1;
    case ArgNargs::ZeroOrMore:
      return count('O') == 0;
    case ArgNargs::Zero:
      return count('O') == 0 && count('A') == 0;
    // Only the first word after any marker must be a value, the command's name. Everything behind
    // it belongs to the command, options included, so "AOA" fits whole.
    case ArgNargs::Parser: {
      auto k = run.find_first_not_of('-');
      return k != std::string::npos && run[k] == 'A';
    }
  }
  return false;
}

// Greedy left-to-right match of consecutive arguments against the pattern,
// as re.match over the concatenated nargs patterns does.
bool match_from(const std::vector<const Argument*>& actions, std::size_t k,
                const std::string& pattern, std::size_t pos, std::vector<std::size_t>& counts) {
  // Tries the longest run first and gives words back if the later arguments cannot match. For
  // "AAA", an argument taking any number followed by one taking a single word first claims 3, then
  // settles for 2, and `counts` becomes 2, 1. The pattern need not be used up.
  if (k == actions.size()) return true;
  for (std::size_t len = pattern.size() - pos + 1; len-- > 0;) {
    if (!fits(actions[k]->nargs_kind(), actions[k]->is_positional(), pattern.substr(pos, len)))
      continue;
    counts.push_back(len);
    if (match_from(actions, k + 1, pattern, pos + len, counts)) return true;
    counts.pop_back();
  }
  return false;
}

}  // namespace

// Finds the options a word may abbreviate or contain. "--verb=x" matches each long option that
// begins with "--verb"; "-ofile" matches "-o" with "file" as its value, and also any option that
// itself begins with "-ofile".
std::vector<ArgumentParser::OptionTuple> ArgumentParser::option_tuples(
    const std::string& word) const {
  std::vector<OptionTuple> result;
  auto each_option = [&](auto&& fn) {
    for (const auto& a : actions_)
      for (const auto& o : a->option_strings_) fn(*a, o);
  };
  if (word.size() >= 2 && word[0] == '-' && word[1] == '-') {
    std::string prefix = word;
    std::optional<std::string> explicit_arg;
    if (auto eq = word.find('='); eq != std::string::npos) {
      prefix = word.substr(0, eq);
      explicit_arg = word.substr(eq + 1);
    }
    each_option([&](const Argument& a, const std::string& o) {
      if (o.rfind(prefix, 0) == 0) result.push_back({&a, o, explicit_arg});
    });
  } else if (word.size() >= 2 && word[0] == '-') {
    std::string short_prefix = word.substr(0, 2);
    std::string short_explicit = word.substr(2);
    each_option([&](const Argument& a, const std::string& o) {
      if (o == short_prefix) {
        result.push_back({&a, o, short_explicit});
      } else if (o.rfind(word, 0) == 0) {
        result.push_back({&a, o, std::nullopt});
      }
    });
  }
  return result;
}

// Decides whether a word is an option. Nullopt means a plain value, and a tuple with a null action
// an option this parser does not know. An exact spelling is tried first, so it wins over longer
// options that begin with it.
std::optional<ArgumentParser::OptionTuple> ArgumentParser::parse_optional(
    const std::string& word) const {
  if (word.empty() || word[0] != '-') return std::nullopt;
  for (const auto& a : actions_)
    for (const auto& o : a->option_strings_)
      if (o == word) return OptionTuple{a.get(), word, std::nullopt};
  // A lone "-" is a value.
  if (word.size() == 1) return std::nullopt;
  if (auto eq = word.find('='); eq != std::string::npos) {
    std::string head = word.substr(0, eq);
    for (const auto& a : actions_)
      for (const auto& o : a->option_strings_)
        if (o == head) return OptionTuple{a.get(), head, word.substr(eq + 1)};
  }
  auto tuples = option_tuples(word);
  // An abbreviation that fits several options ends the parse here rather than picking one.
  if (tuples.size() > 1) {
    std::vector<std::string> names;
    for (const auto& t : tuples) names.push_back(t.option_string);
    error("ambiguous option: " + word + " could match " + join_words(names, ", "));
  }
  if (tuples.size() == 1) return tuples.front();
  // Comes after the option lookups, so "-1" is a value unless the parser has an option that
  // matches it.
  if (looks_negative_number(word)) return std::nullopt;
  // An unmatched word with a blank in it is read as quoted text, not as a misspelt option.
  if (word.find(' ') != std::string::npos) return std::nullopt;
  return OptionTuple{nullptr, word, std::nullopt};
}

ArgValue ArgumentParser::convert(const Argument& action, const std::string& word) const {
  switch (action.type_) {
    case ArgType::Int:
      if (auto v = parse_int_strict(word)) return *v;
      break;
    case ArgType::Float:
      if (auto v = parse_float_strict(word)) return *v;
      break;
    case ArgType::Text:
      return word;
  }
  // Reached only when a number did not parse, as text returns directly above.
  error("argument " + action_name(action) + ": invalid " + type_name(action.type_) +
        " value: " + py_repr(word));
}

// Compares the word as typed, before any conversion, so the choices of a numeric argument must be
// given in the spelling expected.
void ArgumentParser::check_choice(const Argument& action, const std::string& value) const {
  if (!action.choices_) return;
  const auto& c = *action.choices_;
  if (std::find(c.begin(), c.end(), value) != c.end()) return;
  std::vector<std::string> quoted;
  for (const auto& x : c) quoted.push_back(py_repr(x));
  error("argument " + action_name(action) + ": invalid choice: " + py_repr(value) +
        " (choose from " + join_words(quoted, ", ") + ")");
}

// Returns the words nothing accepted instead of failing on them, which lets a command's parser
// hand its leftovers to the caller.
std::vector<std::string> ArgumentParser::parse_known(const std::vector<std::string>& words,
                                                     Namespace& ns) const {
  // Defaults go in first and only where the field is absent, so values already in `ns` survive
  // and, of two arguments sharing a field, the first one's default counts.
  for (const auto& a : actions_)
    if (!a->suppress_default_ && !ns.has(a->dest_)) ns.set(a->dest_, a->default_);
  if (func_ && !ns.has_func()) ns.set_func(func_);

  // Classify every word: 'O' option, 'A' value, '-' for the "--" marker.
  std::map<std::size_t, OptionTuple> option_at;
  // One character per word, so an index into the pattern is also an index into `words`. With -o
  // known, "-o x -- -y" gives "OA-A": everything after the marker is a value, even with a leading
  // hyphen.
  std::string pattern;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--") {
      pattern += '-';
      pattern.append(words.size() - i - 1, 'A');
      break;
    }
    if (auto t = parse_optional(words[i])) {
      option_at.emplace(i, *t);
      pattern += 'O';
    } else {
      pattern += 'A';
    }
  }

  // `seen` holds the arguments that were matched at all and serves the check for required ones;
  // `seen_explicit` holds those actually given, which is what exclusive groups go by.
  std::set<const Argument*> seen, seen_explicit;
  std::vector<std::string> extras, sub_extras;

  auto take_action = [&](const Argument& action, std::vector<std::string> args) {
    seen.insert(&action);
    // The marker has done its work once the words are matched. A command's words keep it, because
    // the command's parser has to see it too.
    if (action.nargs_ != ArgNargs::Parser) {
      auto dd = std::find(args.begin(), args.end(), "--");
      if (dd != args.end()) args.erase(dd);
    }
    // A positional that may be empty can match without any word. It then takes its default and
    // must not clash with another member of its group.
    bool explicit_value =
        !(args.empty() && action.is_positional() &&
          (action.nargs_ == ArgNargs::Optional || action.nargs_ == ArgNargs::ZeroOrMore));
    ArgValue value;
    if (action.nargs_ == ArgNargs::Parser) {
      check_choice(action, args.front());
    } else if (action.nargs_ == ArgNargs::Zero) {
      value = true;
    } else if (args.empty()) {
      // An option given without its optional value gets an empty value, not its default; the
      // default is for a positional with no words.
      value = action.is_positional() ? action.default_ : ArgValue{};
      if (action.nargs_ == ArgNargs::ZeroOrMore && std::holds_alternative<std::monostate>(value))
        value = std::vector<std::string>{};
    } else if (args.size() == 1 && action.nargs_ != ArgNargs::ZeroOrMore) {
      check_choice(action, args.front());
      value = convert(action, args.front());
    } else {
      // A list stays text: each word is checked against the choices, but no type is applied.
      for (const auto& w : args) check_choice(action, w);
      value = args;
    }
    if (explicit_value) {
      seen_explicit.insert(&action);
      for (const auto& g : groups_) {
        if (std::find(g->actions_.begin(), g->actions_.end(), &action) == g->actions_.end())
          continue;
        for (const Argument* other : g->actions_) {
          if (other != &action && seen_explicit.count(other))
            error("argument " + action_name(action) + ": not allowed with argument " +
                  action_name(*other));
        }
      }
    }
    switch (action.action_) {
      case ArgAction::Store:
        ns.set(action.dest_, value);
        break;
      case ArgAction::StoreTrue:
        ns.set(action.dest_, true);
        break;
      case ArgAction::Append: {
        // Continues from what the field holds, the default included, so given values are added to
        // a default list rather than replacing it.
        std::vector<std::string> items = ns.list(action.dest_);
        if (const auto* s = std::get_if<std::string>(&value)) items.push_back(*s);
        ns.set(action.dest_, items);
        break;
      }
      case ArgAction::Help:
      case ArgAction::Version:
        // Leaves at once, before the check for required arguments, so --help works on an otherwise
        // incomplete command line.
        throw Exit{0, exit_text(action), ""};
      case ArgAction::SubParsers: {
        const std::string& name = args.front();
        ns.set(action.dest_, name);
        for (const auto& c : action.subcommands_) {
          if (c.name != name) continue;
          // Only the commands named among the words are built.
          if (!c.parser) throw std::logic_error("command parser not built: " + name);
          // The command parses into a namespace of its own. Its fields, defaults included, are
          // then copied over and replace fields of the same name set by this parser.
          Namespace sub;
          auto rest = std::vector<std::string>(args.begin() + 1, args.end());
          auto left = c.parser->parse_known(rest, sub);
          for (const auto& f : sub.fields()) ns.set(f.first, f.second);
          // The command's function replaces the one set above, so with nested commands the
          // innermost that has one wins.
          if (sub.has_func()) ns.set_func(sub.func());
          sub_extras.insert(sub_extras.end(), left.begin(), left.end());
        }
        break;
      }
    }
  };

  // The positionals still to be matched; each call of consume_positionals removes from the front
  // those it has served.
  std::vector<const Argument*> positionals;
  for (const auto& a : actions_)
    if (a->is_positional()) positionals.push_back(a.get());

  // Serves as many of the remaining positionals as can match from `start` and returns the index
  // after their words. For "x -v y", with -v a flag, the pattern is "AOA": two single positionals
  // cannot match across the 'O', so the first takes "x" now and the second waits for a later call.
  auto consume_positionals = [&](std::size_t start) {
    std::string rest = pattern.substr(start);
    std::vector<std::size_t> counts;
    std::size_t matched = 0;
    for (std::size_t i = positionals.size(); i > 0; --i) {
      std::vector<const Argument*> head(positionals.begin(),
                                        positionals.begin() + static_cast<std::ptrdiff_t>(i));
      counts.clear();
      if (match_from(head, 0, rest, 0, counts)) {
        matched = i;
        break;
      }
    }
    for (std::size_t k = 0; k < matched; ++k) {
      std::vector<std::string> args(words.begin() + static_cast<std::ptrdiff_t>(start),
                                    words.begin() + static_cast<std::ptrdiff_t>(start + counts[k]));
      start += counts[k];
      take_action(*positionals[k], args);
    }
    positionals.erase(positionals.begin(),
                      positionals.begin() + static_cast<std::ptrdiff_t>(matched));
    return start;
  };

  // Handles the option word at `start` with its values and returns the index after them.
  auto consume_optional = [&](std::size_t start) -> std::size_t {
    OptionTuple t = option_at.at(start);
    const Argument* action = t.action;
    std::string option_string = t.option_string;
    std::optional<std::string> explicit_arg = t.explicit_arg;
    // Actions are collected and run at the end, so a bad letter in a cluster of short flags is
    // reported before any of them takes effect.
    std::vector<std::pair<const Argument*, std::vector<std::string>>> todo;
    std::size_t stop = start + 1;
    while (true) {
      if (!action) {
        extras.push_back(words[start]);
        return start + 1;
      }
      if (explicit_arg) {
        // A flag followed by more letters is a cluster: "-vofile" records -v, then goes round
        // again as "-o" with the value "file". For "-vq" the second round has no attached text
        // left and matches zero words.
        if (action->nargs_ == ArgNargs::Zero && option_string.size() > 1 &&
            option_string[1] != '-' && !explicit_arg->empty()) {
          todo.push_back({action, {}});
          std::string next = std::string("-") + (*explicit_arg)[0];
          std::optional<std::string> next_explicit;
          if (explicit_arg->size() > 1) next_explicit = explicit_arg->substr(1);
          const Argument* found = nullptr;
          for (const auto& a : actions_)
            for (const auto& o : a->option_strings_)
              if (o == next) found = a.get();
          if (!found)
            error("argument " + action_name(*action) + ": ignored explicit argument " +
                  py_repr(*explicit_arg));
          action = found;
          option_string = next;
          explicit_arg = next_explicit;
          continue;
        }
        // A value attached to the option is the only one it gets; the words after it are left
        // alone.
        if (fits(action->nargs_, false, "A")) {
          todo.push_back({action, {*explicit_arg}});
          stop = start + 1;
          break;
        }
        error("argument " + action_name(*action) + ": ignored explicit argument " +
              py_repr(*explicit_arg));
      }
      std::string rest = pattern.substr(start + 1);
      std::size_t count = 0;
      bool ok = false;
      // Tries the longest run first and shortens it until it fits, down to none. An option taking
      // one value before "AA" rejects "AA" and accepts "A", leaving the second word to the
      // positionals.
      for (std::size_t len = rest.size() + 1; len-- > 0;) {
        if (fits(action->nargs_, false, rest.substr(0, len))) {
          count = len;
          ok = true;
          break;
        }
      }
      if (!ok) {
        std::string what = action->nargs_ == ArgNargs::Optional ? "expected at most one argument"
                                                                : "expected one argument";
        error("argument " + action_name(*action) + ": " + what);
      }
      std::vector<std::string> args(words.begin() + static_cast<std::ptrdiff_t>(start + 1),
                                    words.begin() + static_cast<std::ptrdiff_t>(start + 1 + count));
      todo.push_back({action, args});
      stop = start + 1 + count;
      break;
    }
    for (auto& [a, args] : todo) take_action(*a, args);
    return stop;
  };

  std::size_t start = 0;
  // Signed, with -1 for no options at all, so that the loop below is skipped and all words go to
  // the final call for positionals.
  const std::ptrdiff_t max_option =
      option_at.empty() ? -1 : static_cast<std::ptrdiff_t>(option_at.rbegin()->first);
  while (static_cast<std::ptrdiff_t>(start) <= max_option) {
    // An entry exists, since `start` is not past the last option's position.
    std::size_t next_option = option_at.lower_bound(start)->first;
    if (start != next_option) {
      std::size_t end = consume_positionals(start);
      // Starts over after any progress, because the words taken may end before the next option or,
      // with a command, reach far beyond it.
      if (end > start) {
        start = end;
        continue;
      }
      start = end;
    }
    // Words before the next option that no positional wanted are left over.
    if (!option_at.count(start)) {
      extras.insert(extras.end(), words.begin() + static_cast<std::ptrdiff_t>(start),
                    words.begin() + static_cast<std::ptrdiff_t>(next_option));
      start = next_option;
    }
    start = consume_optional(start);
  }
  // Also needed when no words remain: positionals that may be empty match here and receive their
  // defaults.
  std::size_t stop = consume_positionals(start);
  extras.insert(extras.end(), words.begin() + static_cast<std::ptrdiff_t>(stop), words.end());

  std::vector<std::string> missing;
  // Checked only after the whole line is read, as a required option may come last.
  for (const auto& a : actions_)
    if (!seen.count(a.get()) && a->required_) missing.push_back(action_name(*a));
  if (!missing.empty()) error("the following arguments are required: " + join_words(missing, ", "));

  extras.insert(extras.end(), sub_extras.begin(), sub_extras.end());
  return extras;
}

// Turns every Exit into an outcome with its status and texts, so a caller needs no handler for it.
// Other exceptions, such as the one for a command without a parser, pass through.
ArgumentParser::Outcome ArgumentParser::parse_args(const std::vector<std::string>& words) const {
  Outcome outcome;
  // A first word asking for help or the version is answered before anything
  // else would be read, as the parse below would, without raising the exit
  // (an unwind is a good part of a `--help` run).
  if (!words.empty()) {
    for (const auto& a : actions_) {
      if (a->action_ != ArgAction::Help && a->action_ != ArgAction::Version) continue;
      const auto& names = a->option_strings();
      if (std::find(names.begin(), names.end(), words.front()) == names.end()) continue;
      outcome.exited = true;
      outcome.out = exit_text(*a);
      return outcome;
    }
  }
  try {
    // Filled locally and moved out only on success, so values from a parse that failed halfway do
    // not reach the caller.
    Namespace ns;
    auto extras = parse_known(words, ns);
    if (!extras.empty()) error("unrecognized arguments: " + join_words(extras, " "));
    outcome.args = std::move(ns);
  } catch (const Exit& e) {
    outcome.exited = true;
    outcome.status = e.status;
    outcome.out = e.out;
    outcome.err = e.err;
  }
  return outcome;
}

}  // namespace korvane::support
