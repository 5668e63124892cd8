// PICTURE strings: symbol expansion, the edited-picture test, the analysis
// into size, digits, sign, scaling and category, and the validation rules.

#include <algorithm>
#include <limits>
#include <set>

#include "korvane/models/field_model.hpp"
#include "korvane/support/regex.hpp"
#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

using support::saturating_add;
using support::saturating_mul;

namespace {

// Matches repeat counts made of digits, parentheses included. Like the three patterns below, it is
// a function-local static, so the expression is built once, on first use, and shared by later
// calls.
const support::Regex& pic_paren_count_re() {
  static const support::Regex re(R"(\(\d+\))");
  return re;
}

// Captures whatever stands between one pair of parentheses, digits or not, so that
// validate_picture can quote a malformed count such as (AB) in its message. A pair holding another
// parenthesis does not match as a whole.
const support::Regex& pic_repeat_re() {
  static const support::Regex re(R"(\(([^()]*)\))");
  return re;
}

// Group 2 is present when the P carries a count: P(3) captures 3, while a bare P matches without
// it and the caller takes 1.
const support::Regex& pic_p_factor_re() {
  static const support::Regex re(R"(P(\((\d+)\))?)");
  return re;
}

// Has no anchors of its own; analyse_picture applies it with fullmatch, so S(5) matches but
// S(5)V99 does not.
const support::Regex& pic_bare_signed_factor_re() {
  static const support::Regex re(R"(S\((\d+)\))");
  return re;
}

// Symbols that make a picture edited for the size and digit analysis. B and 0 are not among them,
// so 99B99 takes the plain branch of analyse_picture, giving size 5 and four digits. The case list
// in analyse_legal_picture that sets its edited flag must agree with this one, or the fast and the
// general path would give different results.
bool is_edit_symbol(char32_t c) {
  switch (c) {
    case U'Z':
    case U'*':
    case U'+':
    case U'-':
    case U',':
    case U'.':
    case U'/':
    case U'$':
      return true;
    default:
      return false;
  }
}

// Expects upper-cased input with CR and DB already removed, which is why C, D and R are missing
// from the set. It holds the same symbols as is_plain_symbol, and the two have to change together.
bool is_valid_symbol(char32_t c) {
  static constexpr std::u32string_view kValid = U"ABXSVPZ90/,.+-*$GNE";
  return kValid.find(c) != std::u32string_view::npos;
}

std::string cp_to_utf8(char32_t c) {
  std::string out;
  support::append_utf8(out, c);
  return out;
}

// Python int() of a repeat count: optional sign, decimal digits, blanks
// around. Saturates instead of overflowing; nullopt when it is no integer.
std::optional<std::int64_t> parse_count(std::u32string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && support::is_space(text[b])) ++b;
  while (e > b && support::is_space(text[e - 1])) --e;
  // Blank text is no integer, and the second test below rejects a lone sign the same way; callers
  // then choose their own default.
  if (b == e) return std::nullopt;
  bool negative = false;
  if (text[b] == U'+' || text[b] == U'-') {
    negative = text[b] == U'-';
    ++b;
  }
  if (b == e) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = b; i < e; ++i) {
    if (text[i] < U'0' || text[i] > U'9') return std::nullopt;
    // Once the value reaches INT64_MAX it stays there, since multiplying and adding both saturate.
    // The negation below therefore cannot overflow either.
    value = saturating_add(saturating_mul(value, 10), text[i] - U'0');
  }
  return negative ? -value : value;
}

// A count written in a regex group: ASCII digits only by construction of
// the patterns that call this (\d may also match other decimal digits).
std::int64_t parse_group_count(std::string_view text) {
  auto value = parse_count(support::to_u32(text));
  // Falls back to 0 when \d matched a decimal digit outside ASCII, which parse_count refuses.
  return value.value_or(0);
}

bool contains(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// Exchanges both characters in a single pass. Two successive replacements would turn the
// characters changed first back again. Applying the function twice restores the text, and since
// both characters are ASCII, multi-byte UTF-8 sequences are left intact.
std::string swap_period_and_comma(std::string text) {
  for (char& c : text) {
    if (c == '.') {
      c = ',';
    } else if (c == ',') {
      c = '.';
    }
  }
  return text;
}

}  // namespace

// Walks the pattern by code point, so a currency sign outside ASCII is one symbol and not several
// bytes. At each position it tries CR and DB first, then a symbol with a count, then a bare
// symbol. Malformed text still yields runs; reporting it is validate_picture's task.
std::vector<PictureSymbolRun> expand_picture_runs(std::string_view pattern) {
  const std::u32string text = support::to_u32(pattern);
  const std::size_t n = text.size();
  std::vector<PictureSymbolRun> runs;
  auto push = [&runs](std::string symbol, std::int64_t count) {
    // A count of zero or below adds no run, so X(0) contributes nothing and callers can rely on
    // positive counts.
    if (count <= 0) return;
    // Neighbours with the same symbol are merged: XX(3)X becomes one run of 5. The symbols are
    // compared as written, so x followed by X stays two runs.
    if (!runs.empty() && runs.back().symbol == symbol) {
      runs.back().count = saturating_add(runs.back().count, count);
    } else {
      runs.push_back({std::move(symbol), count});
    }
  };
  // Holds for upper-case ASCII letters as `want`; the lower-case form is found by adding the fixed
  // distance between the cases.
  auto upper_is = [](char32_t c, char32_t want) { return c == want || c == want + (U'a' - U'A'); };
  std::size_t i = 0;
  while (i < n) {
    const char32_t ch = text[i];
    // Has to come before the single-symbol steps, or CR would be split into C and R. Either letter
    // may be in lower case, and the run is stored as "CR" regardless.
    if (i + 1 < n && upper_is(ch, U'C') && upper_is(text[i + 1], U'R')) {
      push("CR", 1);
      i += 2;
      continue;
    }
    if (i + 1 < n && upper_is(ch, U'D') && upper_is(text[i + 1], U'B')) {
      push("DB", 1);
      i += 2;
      continue;
    }
    if (i + 1 < n && text[i + 1] == U'(') {
      const std::size_t close = text.find(U')', i + 2);
      if (close != std::u32string::npos) {
        // A count that is no integer is read as 1, so X(AB) is one position. Blanks around the
        // digits are accepted here, though validate_picture reports them.
        const auto count =
            parse_count(std::u32string_view(text).substr(i + 2, close - (i + 2))).value_or(1);
        push(cp_to_utf8(ch), count);
        i = close + 1;
        continue;
      }
    }
    push(cp_to_utf8(ch), 1);
    ++i;
  }
  return runs;
}

std::vector<std::string> PictureClause::_expand_symbols(std::string_view pattern) {
  std::vector<std::string> out;
  for (const auto& run : expand_picture_runs(pattern)) {
    // The loop is left as soon as the list is full, so the room is positive here. X(70000) yields
    // 65536 entries, and a count in the billions allocates no more than that.
    const auto room = static_cast<std::int64_t>(kMaxExpandedSymbols - out.size());
    const std::int64_t count = std::min(run.count, room);
    out.insert(out.end(), static_cast<std::size_t>(count), run.symbol);
    if (out.size() >= kMaxExpandedSymbols) break;
  }
  return out;
}

bool PictureClause::_is_edited_pattern(std::string_view pattern) {
  // Upper-casing first lets lower-case z, cr and db count as editing symbols as well.
  const std::string skeleton = support::upper(pic_paren_count_re().sub("", pattern, 0, false));
  for (char32_t c : support::to_u32(skeleton)) {
    if (is_edit_symbol(c)) return true;
  }
  return skeleton.find("CR") != std::string::npos || skeleton.find("DB") != std::string::npos;
}

namespace {

// Edited pictures: every expanded symbol is a position except S, V and P;
// CR and DB take two. 9, Z, * and $ are digit positions, split at the first
// V or actual decimal point.
void analyse_edited(std::string_view upper_pattern, PictureAnalysis& out) {
  out.is_edited = true;
  std::int64_t size = 0;
  std::int64_t integer = 0;
  std::int64_t decimal = 0;
  bool seen_decimal = false;
  bool has_alpha = false;
  for (const auto& run : expand_picture_runs(upper_pattern)) {
    const std::string sym = run.symbol;
    if (sym == "S" || sym == "V" || sym == "P") {
      // S, V and P take no position in the edited size, but V still moves the digits after it to
      // the decimal side.
      if (sym == "V") seen_decimal = true;
      continue;
    }
    if (sym == "CR" || sym == "DB") {
      size = saturating_add(size, saturating_mul(2, run.count));
      continue;
    }
    // Every remaining symbol takes room, including insertion characters. For Z(3),ZZ9.99 the size
    // is 3+1+3+1+2 = 10, with 6 integer and 2 decimal digits.
    size = saturating_add(size, run.count);
    if (sym == "X" || sym == "A") {
      has_alpha = true;
    } else if (sym == ".") {
      seen_decimal = true;
    } else if (sym == "9" || sym == "Z" || sym == "*" || sym == "$") {
      std::int64_t& target = seen_decimal ? decimal : integer;
      target = saturating_add(target, run.count);
    }
  }
  out.size = size;
  // One X or A makes the whole picture alphanumeric-edited, and the digit counts stay empty even
  // if it holds nines: XX/99 has size 5 and no digit counts.
  if (has_alpha) {
    out.is_alphanumeric_edited = true;
  } else {
    out.is_numeric_edited = true;
    out.integer_digits = integer;
    out.decimal_digits = decimal;
    out.total_digits = saturating_add(integer, decimal);
  }
}

}  // namespace

PictureScaling picture_scaling(std::string_view pattern) {
  PictureScaling out;
  // Skips the expansion for pictures without P. Both cases are looked for because the pattern is
  // not upper-cased here.
  if (pattern.find_first_of("Pp") == std::string_view::npos) return out;
  bool digit_seen = false;
  for (const auto& run : expand_picture_runs(pattern)) {
    if (run.symbol == "P" || run.symbol == "p") {
      // The side is settled at the first P run and kept for later ones. PPP9 gives 3 positions on
      // the left; 9PP gives 2 on the right, because a digit came first.
      if (out.positions == 0) out.left = !digit_seen;
      out.positions = saturating_add(out.positions, run.count);
    } else if (run.symbol == "9" || run.symbol == "Z" || run.symbol == "z" || run.symbol == "*") {
      digit_seen = true;
    }
  }
  return out;
}

// Sign and scaling are read first because they apply whichever branch follows: S(n), an edited
// picture or a plain one. It analyses illegal strings too, without reporting them, so a caller
// that needs legality also calls validate_picture.
PictureAnalysis analyse_picture(std::string_view pattern) {
  PictureAnalysis out;
  const std::string up = support::upper(pattern);

  out.is_signed = contains(up, 'S');
  if (contains(up, 'P')) {
    if (auto m = pic_p_factor_re().search(up)) {
      out.has_scaling_factor = true;
      // Group 2 is missing for a bare P, which then counts as a factor of 1.
      out.scaling_factor = m->group(2) ? parse_group_count(*m->group(2)) : 1;
    }
  }

  // S(n) is read as n signed digit positions.
  if (auto m = pic_bare_signed_factor_re().fullmatch(up)) {
    const std::int64_t d = parse_group_count(*m->group(1));
    // Without this case the plain loop would skip the S run altogether and S(5) would end with
    // size 1. Here it gets size 5, five integer digits and no decimals.
    out.size = out.integer_digits = out.total_digits = d;
    out.decimal_digits = 0;
    return out;
  }

  if (PictureClause::_is_edited_pattern(pattern)) {
    analyse_edited(up, out);
    return out;
  }

  std::int64_t positions = 0;
  std::int64_t nines_before_v = 0;
  std::int64_t nines_after_v = 0;
  bool seen_v = false;
  bool alphanumeric = false;
  for (const auto& run : expand_picture_runs(up)) {
    const std::string& sym = run.symbol;
    if (sym == "S" || sym == "V" || sym == "P") {
      if (sym == "V") seen_v = true;
      continue;
    }
    positions = saturating_add(
        positions, (sym == "CR" || sym == "DB") ? saturating_mul(2, run.count) : run.count);
    if (sym == "X" || sym == "A" || sym == "N" || sym == "G") {
      alphanumeric = true;
    } else if (sym == "9") {
      std::int64_t& target = seen_v ? nines_after_v : nines_before_v;
      target = saturating_add(target, run.count);
    }
  }
  // A picture made up of S, V or P alone has no counted position but still gets a size of 1.
  out.size = positions > 0 ? positions : 1;
  const std::int64_t nines = saturating_add(nines_before_v, nines_after_v);
  // The digit counts are filled in for purely numeric pictures. S9(5)V99 gives size 7, with 5
  // integer and 2 decimal digits; 99X gives size 3 and leaves the counts empty.
  if (!alphanumeric && nines > 0) {
    out.integer_digits = nines_before_v;
    out.decimal_digits = nines_after_v;
    out.total_digits = nines;
  }
  return out;
}

// Collects which kinds of symbol occur in one pass, then decides by precedence: E, N, G, A or X,
// and last the numeric categories. Each test relies on the earlier ones having returned, so the
// order matters. It decides apart from analyse_picture: 99B99 is NumericEdited here, though the
// analysis does not mark it edited.
PictureCategory picture_category(std::string_view pattern) {
  bool a = false, x = false, nine = false, n = false, g = false, e = false;
  bool exponent_digit = false;  // a 9 after E
  bool sign_scale = false;      // S, V or P
  bool b = false;
  bool zero_slash = false;      // 0 or /
  bool numeric_edit = false;    // Z * + - , . $ CR DB
  bool digit_position = false;  // 9 or a symbol that may stand for a digit
  auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; };
  const std::size_t size = pattern.size();
  for (std::size_t i = 0; i < size; ++i) {
    const char c = up(pattern[i]);
    if (c == '(') {  // a repeat count repeats the symbol before it
      // A count needs a symbol in front of it, so a pattern that opens with a parenthesis has no
      // category.
      if (i == 0) return PictureCategory::Unknown;
      // A count cut off by the end of the line still counts the symbol.
      const std::size_t close = pattern.find(')', i + 1);
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    // Both letters are consumed together; a C or D without its partner reaches the default case
    // below and makes the category Unknown.
    if ((c == 'C' || c == 'D') && i + 1 < size && up(pattern[i + 1]) == (c == 'C' ? 'R' : 'B')) {
      numeric_edit = true;
      ++i;
      continue;
    }
    switch (c) {
      case 'A':
        a = true;
        break;
      case 'X':
        x = true;
        break;
      case '9':
        nine = digit_position = true;
        exponent_digit = exponent_digit || e;
        break;
      case 'N':
        n = true;
        break;
      case 'G':
        g = true;
        break;
      case 'E':
        e = true;
        break;
      case 'S':
      case 'V':
      case 'P':
        sign_scale = true;
        break;
      case 'B':
        b = true;
        break;
      case '0':
      case '/':
        zero_slash = true;
        break;
      case 'Z':
      case '*':
      case '+':
      case '-':
      case '$':
        numeric_edit = digit_position = true;
        break;
      case ',':
      case '.':
        // Comma and period edit a number but cannot stand for a digit, so they leave
        // digit_position alone; a picture of nothing but these ends as Unknown.
        numeric_edit = true;
        break;
      default:
        return PictureCategory::Unknown;
    }
  }
  const bool text = a || x;
  const bool simple_insert = b || zero_slash;
  if (e) {
    // A mantissa digit before E and an exponent digit after it.
    const bool digits = exponent_digit && pattern.find('9') < pattern.find_first_of("Ee");
    return digits && !text && !n && !g ? PictureCategory::FloatingPoint : PictureCategory::Unknown;
  }
  if (n) {
    // B, 0 and / are the insertions allowed beside N. A DBCS picture, tested next, accepts B but
    // not 0 or /.
    if (text || nine || g || sign_scale || numeric_edit) return PictureCategory::Unknown;
    return simple_insert ? PictureCategory::NationalEdited : PictureCategory::National;
  }
  if (g) {
    if (text || nine || sign_scale || numeric_edit || zero_slash) return PictureCategory::Unknown;
    return PictureCategory::Dbcs;
  }
  if (text) {
    if (sign_scale || numeric_edit) return PictureCategory::Unknown;
    if (simple_insert) return PictureCategory::AlphanumericEdited;
    // A alone is alphabetic. Adding an X or a 9, as in A9, makes the item alphanumeric.
    return a && !x && !nine ? PictureCategory::Alphabetic : PictureCategory::Alphanumeric;
  }
  // S, V, P, CR or an insertion symbol alone describes no number; at least one 9, Z, *, +, - or $
  // is required.
  if (!digit_position) return PictureCategory::Unknown;
  return numeric_edit || simple_insert ? PictureCategory::NumericEdited : PictureCategory::Numeric;
}

// Gathers every violation it finds instead of stopping at the first, except that an empty or blank
// pattern returns at once with a single message. The checks run on an upper-cased copy, while the
// messages quote the text as given.
std::vector<std::string> validate_picture(const std::optional<std::string>& pattern,
                                          std::optional<std::string_view> shown) {
  if (!pattern || support::strip(*pattern).empty()) return {"PICTURE clause is empty"};
  const std::string& pat = *pattern;
  std::vector<std::string> errors;
  const std::string up = support::upper(pat);
  const std::string quoted = "'" + (shown ? std::string(*shown) : pat) + "'";

  const auto opens = std::count(up.begin(), up.end(), '(');
  const auto closes = std::count(up.begin(), up.end(), ')');
  if (opens != closes) errors.push_back("unbalanced parentheses in PICTURE " + quoted);

  for (const auto& m : pic_repeat_re().finditer(up)) {
    const std::string count = m.str(1);
    const bool digits = !count.empty() && std::all_of(count.begin(), count.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
    // A count of zeros such as (00) is made of digits but would repeat nothing, so it is reported
    // like a non-numeric one.
    const bool zero =
        digits && std::all_of(count.begin(), count.end(), [](char c) { return c == '0'; });
    if (!digits || zero) {
      errors.push_back("invalid repeat count '(" + count + ")' in PICTURE " + quoted);
    }
    const std::size_t start = m.start(0);
    const char before = start == 0 ? '\0' : up[start - 1];
    // A single count can earn two messages: X()(3) reports the empty first count, then the second
    // for following a parenthesis.
    if (start == 0 || before == '(' || before == ')' || before == ',' || before == '.') {
      errors.push_back("repeat count '(" + count + ")' must follow a picture symbol in PICTURE " +
                       quoted);
    }
  }

  // Dropping the well-formed groups keeps count digits from being judged as symbols. A parenthesis
  // without its partner stays: X(5 is reported as unbalanced and again for the invalid characters
  // ( and 5.
  const std::string skeleton = pic_repeat_re().sub("", up, 0, false);
  const std::string symbols =
      support::replace_all(support::replace_all(skeleton, "CR", ""), "DB", "");
  // A set reports each bad character once, in code point order, however often it occurs.
  std::set<char32_t> illegal;
  for (char32_t c : support::to_u32(symbols)) {
    if (!is_valid_symbol(c)) illegal.insert(c);
  }
  for (char32_t c : illegal) {
    errors.push_back("invalid character '" + cp_to_utf8(c) + "' in PICTURE " + quoted);
  }

  const auto vs = std::count(skeleton.begin(), skeleton.end(), 'V');
  const auto dots = std::count(skeleton.begin(), skeleton.end(), '.');
  const auto ss = std::count(skeleton.begin(), skeleton.end(), 'S');
  if (vs > 1) errors.push_back("PICTURE " + quoted + " has more than one 'V'");
  // V marks an assumed decimal point and the period an actual one; a number has a single place
  // where its decimals begin.
  if (vs >= 1 && dots >= 1) {
    errors.push_back("PICTURE " + quoted + " cannot contain both 'V' and a decimal point");
  }
  if (dots > 1) errors.push_back("PICTURE " + quoted + " has more than one decimal point");
  if (ss > 1) {
    errors.push_back("PICTURE " + quoted + " has more than one 'S'");
  } else if (ss == 1 && skeleton.front() != 'S') {
    errors.push_back("'S' must be the leftmost symbol in PICTURE " + quoted);
  }
  return errors;
}

namespace {

// Counterpart of is_valid_symbol for the fast path. A symbol missing here merely sends the picture
// to the general functions, but one accepted here and not there would be passed as legal without a
// message.
bool is_plain_symbol(char c) {
  switch (c) {
    case 'A':
    case 'B':
    case 'X':
    case 'S':
    case 'V':
    case 'P':
    case 'Z':
    case '9':
    case '0':
    case '/':
    case ',':
    case '.':
    case '+':
    case '-':
    case '*':
    case '$':
    case 'G':
    case 'N':
    case 'E':
      return true;
    default:
      return false;
  }
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// saturating_add and saturating_mul for the counts below, which are never
// negative, inline.
std::int64_t add_capped(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::int64_t>::max() : out;
}

std::int64_t read_count(std::string_view digits) {
  std::int64_t value = 0;
  for (char c : digits) {
    std::int64_t times_ten = 0;
    // Multiplication and addition are capped separately, and a value at INT64_MAX overflows again
    // on the next digit, so it stays capped, matching parse_count.
    value = __builtin_mul_overflow(value, 10, &times_ten) ? std::numeric_limits<std::int64_t>::max()
                                                          : add_capped(times_ten, c - '0');
  }
  return value;
}

// The two-letter symbols as runs carry these codes; a legal picture here is
// upper case, so no written symbol is a lower-case letter.
constexpr char kCredit = 'c';
// Single characters let for_each_run pass symbols to its visitor without building strings. The
// visitor has to test these codes before its general size step, since each stands for two
// positions.
constexpr char kDebit = 'd';

// expand_picture_runs over an ASCII string, one run at a time and without
// merging neighbours (every sum below is the same either way).
template <class Visit>
void for_each_run(std::string_view p, Visit&& visit) {
  const std::size_t n = p.size();
  std::size_t i = 0;
  while (i < n) {
    const char ch = p[i];
    if (i + 1 < n && ch == 'C' && p[i + 1] == 'R') {
      visit(kCredit, 1);
      i += 2;
      continue;
    }
    if (i + 1 < n && ch == 'D' && p[i + 1] == 'B') {
      visit(kDebit, 1);
      i += 2;
      continue;
    }
    if (i + 1 < n && p[i + 1] == '(') {
      // A legal picture's counts are nonzero digit strings.
      const std::size_t close = p.find(')', i + 2);
      if (close != std::string_view::npos) {
        visit(ch, read_count(p.substr(i + 2, close - (i + 2))));
        i = close + 1;
        continue;
      }
    }
    visit(ch, 1);
    ++i;
  }
}

}  // namespace

// Works in two passes: the first proves the string legal and notes whether it is edited, the
// second sums the runs. Its results must equal those of analyse_picture, because PictureClause
// takes either one without comparing them; a change to one path belongs in the other too.
bool analyse_legal_picture(std::string_view p, PictureAnalysis& out) {
  const std::size_t n = p.size();
  if (n == 0) return false;
  // Legality first, in one pass: symbols from the legal set, each repeat
  // count a nonzero digit string in parentheses right after a symbol, C and
  // D only as the first letters of CR and DB. Anything else (lower case
  // included) is left to the general functions.
  std::int64_t vs = 0;
  std::int64_t dots = 0;
  std::int64_t ss = 0;
  bool edited = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i];
    if (c == '(') {
      if (i == 0 || p[i - 1] == '(' || p[i - 1] == ')' || p[i - 1] == ',' || p[i - 1] == '.')
        return false;
      std::size_t j = i + 1;
      bool nonzero = false;
      // Scans the digits and remembers whether one differs from 0. The test below then rejects an
      // empty count, one cut off by the end of the string, one holding another character and one
      // of zeros.
      for (; j < n && is_ascii_digit(p[j]); ++j) nonzero = nonzero || p[j] != '0';
      if (j == i + 1 || j == n || p[j] != ')' || !nonzero) return false;
      // Leaves i on the closing parenthesis, and the loop's own increment steps past it.
      i = j;
      continue;
    }
    if (c == 'C' || c == 'D') {
      if (i + 1 == n || p[i + 1] != (c == 'C' ? 'R' : 'B')) return false;
      edited = true;
      ++i;
      continue;
    }
    if (!is_plain_symbol(c)) return false;
    switch (c) {
      case 'V':
        ++vs;
        break;
      case '.':
        ++dots;
        edited = true;
        break;
      case 'S':
        ++ss;
        break;
      case 'Z':
      case '*':
      case '+':
      case '-':
      case ',':
      case '/':
      case '$':
        edited = true;
        break;
      default:
        break;
    }
  }
  // The same rules for V, S and the decimal point as in validate_picture. A breach returns false
  // so that the general path can produce the messages.
  if (vs > 1 || (vs >= 1 && dots >= 1) || dots > 1 || ss > 1 || (ss == 1 && p[0] != 'S'))
    return false;

  // The first write to `out`, placed after the last return of false, which keeps the promise that
  // a refused string leaves it untouched. It also clears whatever the caller had there.
  out = PictureAnalysis{};
  out.is_signed = ss == 1;
  if (const std::size_t at = p.find('P'); at != std::string_view::npos) {
    out.has_scaling_factor = true;
    out.scaling_factor = 1;
    if (at + 1 < n && p[at + 1] == '(') {
      // The closing parenthesis must exist, since the first pass accepted the count.
      const std::size_t close = p.find(')', at + 2);
      out.scaling_factor = read_count(p.substr(at + 2, close - (at + 2)));
    }
  }

  // S(n) is read as n signed digit positions.
  if (n > 3 && p[0] == 'S' && p[1] == '(' && p.find(')') == n - 1) {
    const std::int64_t d = read_count(p.substr(2, n - 3));
    out.size = out.integer_digits = out.total_digits = d;
    out.decimal_digits = 0;
    return true;
  }

  // The same sums as analyse_edited and the plain branch of analyse_picture.
  std::int64_t size = 0;
  std::int64_t integer = 0;
  std::int64_t decimal = 0;
  bool after_point = false;
  bool alpha = false;
  for_each_run(p, [&](char sym, std::int64_t count) {
    if (sym == 'S' || sym == 'P') return;
    if (sym == 'V') {
      after_point = true;
      return;
    }
    if (sym == kCredit || sym == kDebit) {
      size = add_capped(size, add_capped(count, count));
      return;
    }
    size = add_capped(size, count);
    // N and G count as text in plain pictures but not in edited ones, because analyse_edited tests
    // for X and A alone.
    if (sym == 'X' || sym == 'A' || (!edited && (sym == 'N' || sym == 'G'))) {
      alpha = true;
    } else if (sym == '.') {
      // Z, * and $ are digit positions in edited pictures. They set the edited flag themselves, so
      // a plain picture reaches this branch with 9 alone.
      after_point = true;
    } else if (sym == '9' || (edited && (sym == 'Z' || sym == '*' || sym == '$'))) {
      std::int64_t& target = after_point ? decimal : integer;
      target = add_capped(target, count);
    }
  });
  if (edited) {
    out.is_edited = true;
    out.size = size;
    if (alpha) {
      out.is_alphanumeric_edited = true;
    } else {
      out.is_numeric_edited = true;
      out.integer_digits = integer;
      out.decimal_digits = decimal;
      out.total_digits = add_capped(integer, decimal);
    }
    return true;
  }
  out.size = size > 0 ? size : 1;
  const std::int64_t nines = add_capped(integer, decimal);
  if (!alpha && nines > 0) {
    out.integer_digits = integer;
    out.decimal_digits = decimal;
    out.total_digits = nines;
  }
  return true;
}

// For a pattern the fast path accepts, the default is_valid of true and the empty error list are
// already right, so validation is skipped. Any other string is analysed first and validated
// afterwards, and an illegal one still gets an object with its errors recorded.
PictureClause::PictureClause(std::string pattern_, std::optional<SourceLocation> location_)
    : ASTNode(support::interned<"PictureClause">(), location_), pattern(std::move(pattern_)) {
  PictureAnalysis a;
  if (analyse_legal_picture(pattern, a)) {
    _apply_analysis(a);
    return;
  }
  _parse_pattern();
  _validate_pattern();
}

PictureClause::PictureClause(std::string pattern_, std::optional<SourceLocation> location_,
                             char32_t currency)
    : PictureClause(std::move(pattern_), location_, currency, false) {}

// The member `pattern` keeps the source text; analysis and validation work on the translated copy
// `read`. That is why this constructor calls analyse_picture and validate_picture itself:
// _parse_pattern and _validate_pattern would read the untranslated member.
PictureClause::PictureClause(std::string pattern_, std::optional<SourceLocation> location_,
                             char32_t currency, bool decimal_point_is_comma_)
    : ASTNode(support::interned<"PictureClause">(), location_),
      pattern(std::move(pattern_)),
      decimal_point_is_comma(decimal_point_is_comma_) {
  // Read as the same string with "$" for the symbol.
  std::string read;
  // Holds the UTF-8 bytes of the currency symbol, which may be several. Replacing them all by one
  // "$" makes the symbol count as one position, and with F as currency FFF9.99 is read as $$$9.99.
  std::string symbol;
  support::append_utf8(symbol, currency);
  for (std::size_t at = 0; at < pattern.size();) {
    if (pattern.compare(at, symbol.size(), symbol) == 0) {
      read += '$';
      at += symbol.size();
    } else {
      read += pattern[at++];
    }
  }
  // The messages show the string with its own decimal point.
  const std::string shown = read;
  // The swap lets everything after it treat the period as the decimal point: 9.999,99 becomes
  // 9,999.99, with 4 integer and 2 decimal digits.
  if (decimal_point_is_comma) read = swap_period_and_comma(std::move(read));
  PictureAnalysis a;
  if (analyse_legal_picture(read, a)) {
    _apply_analysis(a);
    return;
  }
  _apply_analysis(analyse_picture(read));
  auto errors = validate_picture(read, shown);
  if (!errors.empty()) {
    validation_errors = std::move(errors);
    is_valid = false;
  }
}

PictureClause::~PictureClause() = default;

std::string PictureClause::class_name() const { return "PictureClause"; }

std::string PictureClause::period_pattern() const {
  return decimal_point_is_comma ? swap_period_and_comma(pattern) : pattern;
}

void PictureClause::_parse_pattern() { _apply_analysis(analyse_picture(pattern)); }

// Copies each field of the analysis, so a field added to PictureAnalysis has to be added here as
// well or the clause keeps its default. Validity and its messages are left to the callers.
void PictureClause::_apply_analysis(const PictureAnalysis& a) {
  size = a.size;
  integer_digits = a.integer_digits;
  decimal_digits = a.decimal_digits;
  total_digits = a.total_digits;
  is_signed = a.is_signed;
  has_scaling_factor = a.has_scaling_factor;
  scaling_factor = a.scaling_factor;
  is_edited = a.is_edited;
  is_numeric_edited = a.is_numeric_edited;
  is_alphanumeric_edited = a.is_alphanumeric_edited;
}

// Treats the text as edited without testing it. Sign and scaling stay as they were, and for an
// alphanumeric-edited text so do the digit counts.
void PictureClause::_parse_edited_pattern(std::string_view pattern_text) {
  PictureAnalysis a;
  analyse_edited(support::upper(pattern_text), a);
  is_edited = a.is_edited;
  size = a.size;
  if (a.is_alphanumeric_edited) {
    is_alphanumeric_edited = true;
  } else {
    is_numeric_edited = true;
    integer_digits = a.integer_digits;
    decimal_digits = a.decimal_digits;
    total_digits = a.total_digits;
  }
}

void PictureClause::_validate_pattern() {
  auto errors = validate_picture(pattern);
  if (!errors.empty()) {
    validation_errors = std::move(errors);
    is_valid = false;
  }
}

// A node without a location yields JSON null, so the value is there either way.
Json location_json(const ASTNode& node) {
  return node.location ? node.location->to_dict() : Json(nullptr);
}

// Metadata that is not an object is replaced by an empty one, so readers always receive an object.
// write_metadata follows the same rule for the streamed form, and the two must stay alike.
Json metadata_json(const ASTNode& node) {
  return node.metadata().is_object() ? node.metadata() : Json::object();
}

void write_metadata(support::JsonSink& sink, const ASTNode& node) {
  if (node.metadata().is_object()) {
    sink.tree(node.metadata());
  } else {
    sink.begin_object();
    sink.end_object();
  }
}

Json PictureClause::to_dict() const {
  // Builds the tree from write_json, so the fields are listed in one place. The qualified call
  // bypasses virtual dispatch: a derived class overriding write_json would not change this result.
  return support::build_json([&](support::JsonSink& sink) { PictureClause::write_json(sink); });
}

void PictureClause::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("pattern", pattern);
  out.member("size", size);
  out.member("integer_digits", integer_digits);
  out.member("decimal_digits", decimal_digits);
  out.member("total_digits", total_digits);
  out.member("is_signed", is_signed);
  out.member("has_scaling_factor", has_scaling_factor);
  out.member("scaling_factor", scaling_factor);
  out.member("is_edited", is_edited);
  out.member("is_numeric_edited", is_numeric_edited);
  out.member("is_alphanumeric_edited", is_alphanumeric_edited);
  out.member("is_valid", is_valid);
  out.member("validation_errors", validation_errors);
  // Location and metadata are written as a key followed by a separate call for the value, and each
  // pair has to stay together in this order.
  out.key("location");
  write_location(out, location);
  out.key("metadata");
  write_metadata(out, *this);
  out.end_object();
}

}  // namespace korvane::models
