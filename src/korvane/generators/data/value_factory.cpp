#include "korvane/generators/data/value_factory.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "korvane/generators/data/value_factory_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

using support::Decimal;

namespace {

using Words = std::vector<std::string>;

constexpr std::string_view kDateTokens[] = {"DATE", "DT", "DOB", "BIRTHDATE"};
constexpr std::string_view kTimeTokens[] = {"TIME", "TM", "TIMESTAMP", "TS"};
constexpr std::string_view kIdTokens[] = {"ID", "KEY", "NBR", "NO", "ACCT", "ACCOUNT"};
constexpr std::string_view kMoneyTokens[] = {"AMT",    "AMOUNT", "BAL",   "BALANCE", "SALARY",
                                             "PRICE",  "COST",   "TOTAL", "FEE",     "PAY",
                                             "CHARGE", "CREDIT", "DEBIT", "WAGE"};
constexpr std::string_view kCountTokens[] = {"CNT", "COUNT", "QTY", "QUANTITY", "NUM", "SEQ"};
constexpr std::string_view kRateTokens[] = {"RATE", "PCT", "PERCENT", "RATIO"};
constexpr std::string_view kFlagTokens[] = {"FLAG", "FLG", "IND", "INDICATOR", "SW", "SWITCH"};
constexpr std::int64_t kMaxRandomText = 32;

const Words& first_names() {
  static const Words words = {"JAMES",    "NANCY",   "ROBERT",  "PATRICIA", "DANIEL",
                              "JENNIFER", "MICHAEL", "LINDA",   "DAVID",    "ELIZABETH",
                              "WILLIAM",  "BARBARA", "RICHARD", "SUSAN",    "JOSEPH",
                              "JESSICA",  "THOMAS",  "SARAH",   "CHARLES",  "KAREN"};
  return words;
}
const Words& last_names() {
  static const Words words = {"SMITH",    "JOHNSON", "WILLIAMS", "BROWN",  "JONES",
                              "GARCIA",   "MILLER",  "DAVIS",    "LOPEZ",  "WILSON",
                              "ANDERSON", "TAYLOR",  "THOMAS",   "MOORE",  "JACKSON",
                              "MARTIN",   "LEE",     "WHITE",    "HARRIS", "CLARK"};
  return words;
}
const Words& cities() {
  static const Words words = {"NEW YORK", "CHICAGO", "HOUSTON", "PHOENIX",  "DALLAS",   "SAN DIEGO",
                              "AUSTIN",   "DENVER",  "BOSTON",  "SEATTLE",  "PORTLAND", "ATLANTA",
                              "ORLANDO",  "DETROIT", "MEMPHIS", "NASHVILLE"};
  return words;
}
const Words& states() {
  static const Words words = {"AL", "AZ", "CA", "CO", "CT", "FL", "GA", "IL",
                              "IN", "MA", "MD", "MI", "MN", "MO", "NC", "NJ",
                              "NY", "OH", "OR", "PA", "TX", "VA", "WA"};
  return words;
}
const Words& streets() {
  static const Words words = {"MAIN ST", "OAK AVE",  "PINE RD",   "MAPLE DR", "CEDAR LN",
                              "ELM ST",  "PARK AVE", "LAKE BLVD", "HILL RD",  "RIVER DR"};
  return words;
}
const Words& filler_words() {
  static const Words words = {"ALPHA", "BRAVO", "DELTA", "ECHO",   "GAMMA", "KAPPA", "OMEGA",
                              "SIGMA", "THETA", "ZETA",  "LAMBDA", "NOVA",  "ORBIT", "PRISM"};
  return words;
}
const Words& domains() {
  static const Words words = {"example.com", "example.org", "example.net"};
  return words;
}
constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLettersDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

template <std::size_t N>
bool meets(const std::set<std::string>& tokens, const std::string_view (&words)[N]) {
  for (std::string_view w : words)
    if (tokens.count(std::string(w))) return true;
  return false;
}

bool numeric_category(FieldCategory c) {
  return c == FieldCategory::NUMERIC || c == FieldCategory::NUMERIC_EDITED ||
         c == FieldCategory::FLOAT;
}

std::string pad(std::int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// 10^n for n in 0..19 in machine integers.
constexpr std::array<std::uint64_t, 20> kPow10 = [] {
  std::array<std::uint64_t, 20> t{};
  std::uint64_t v = 1;
  for (auto& e : t) e = v, v *= 10;
  return t;
}();

// 10^n - 1 for n in 0..18, as pow10(n).get_si() - 1 gives it.
std::int64_t nines(std::int64_t n) { return static_cast<std::int64_t>(kPow10[n]) - 1; }

// The shortest decimal text of a finite non-negative double as coefficient
// and exponent (value = coefficient * 10^exponent); none when the text has
// more digits than a machine integer holds.
std::optional<std::pair<std::uint64_t, std::int64_t>> shortest_decimal(double value) {
  // Below 2^53 a whole number is its own shortest text.
  if (value < 9007199254740992.0 && value == std::floor(value))
    return std::make_pair(static_cast<std::uint64_t>(value), std::int64_t{0});
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  const char* p = buf;
  const char* end = res.ptr;
  std::uint64_t coefficient = 0;
  std::int64_t exponent = 0;
  int digits = 0;
  bool fraction = false;
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') {
      fraction = true;
      continue;
    }
    if (*p < '0' || *p > '9' || ++digits > 19) return std::nullopt;
    coefficient = coefficient * 10 + static_cast<std::uint64_t>(*p - '0');
    if (fraction) --exponent;
  }
  if (p < end) {
    std::int64_t e = 0;
    const auto r = std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, e);
    if (r.ec != std::errc() || r.ptr != end) return std::nullopt;
    exponent += e;
  }
  return std::make_pair(coefficient, exponent);
}

mpz_class pow10(std::int64_t n) {
  mpz_class r;
  mpz_ui_pow_ui(r.get_mpz_t(), 10, static_cast<unsigned long>(std::max<std::int64_t>(n, 0)));
  return r;
}

std::string trim_text(const std::string& s) {
  const auto ws = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Cuts `text` to `size` characters, not bytes (UTF-8 lead bytes are
// counted), so a character is never split; no limit when size <= 0.
void cut_to_size(std::string& text, std::int64_t size) {
  if (size <= 0) return;
  std::int64_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == size) {
        text.resize(i);
        return;
      }
      ++chars;
    }
  }
}

std::int64_t char_count(std::string_view text) {
  std::int64_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The positions a text takes in a field: characters in a NATIONAL item,
// bytes in any other, where a character of several UTF-8 bytes takes as
// many positions as it has bytes.
std::int64_t storage_length(std::string_view text, const FieldSpec& field_def) {
  return field_def.category == FieldCategory::NATIONAL ? char_count(text)
                                                       : static_cast<std::int64_t>(text.size());
}

// Whether keeping the first `size` bytes of `text` splits a character.
bool splits_character(std::string_view text, std::int64_t size) {
  return size > 0 && static_cast<std::size_t>(size) < text.size() &&
         (static_cast<unsigned char>(text[static_cast<std::size_t>(size)]) & 0xC0) == 0x80;
}

// Cuts `text` to what the field keeps: characters of a NATIONAL item, the
// bytes of any other, less a character the last byte would split (a text
// cell holds whole characters only).
void cut_to_storage(std::string& text, const FieldSpec& field_def) {
  if (field_def.category == FieldCategory::NATIONAL) {
    cut_to_size(text, field_def.size);
    return;
  }
  if (field_def.size <= 0 || text.size() <= static_cast<std::size_t>(field_def.size)) return;
  std::size_t keep = static_cast<std::size_t>(field_def.size);
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  text.resize(keep);
}

// `unit` repeated to fill `size` characters (once when size <= 0).
std::string fill(const std::string& unit, std::int64_t size) {
  if (unit.empty()) return unit;
  if (size <= 0) return unit;
  std::string out;
  while (char_count(out) < size) out += unit;
  cut_to_size(out, size);
  return out;
}

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// The characters a value moved into a text field fills: its size less the
// positions an edited PICTURE inserts (XX/XX takes four); <= 0: no limit.
std::int64_t text_width(const FieldSpec& field_def) {
  if (field_def.size <= 0) return field_def.size;
  return std::max<std::int64_t>(1, field_def.size - std::max<std::int64_t>(field_def.inserted, 0));
}

// An alphabetic item holds letters and spaces only.
bool alphabetic_text(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// Bytes no CSV cell can carry as text (LOW-VALUES, HIGH-VALUES, a
// hexadecimal literal of control bytes) are written as the COBOL
// hexadecimal literal of the field's bytes: X'0000' for LOW-VALUES on PIC
// X(2). Short values are padded with spaces, as a MOVE pads them.
std::string hex_cell(std::string bytes, std::int64_t size) {
  if (size > 0) bytes.resize(static_cast<std::size_t>(size), ' ');
  std::string out = "X'";
  for (unsigned char c : bytes) {
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0xF];
  }
  return out + "'";
}

// No text is an address or an index value: a POINTER or INDEX item gets its
// bytes all zero (NULL; for an index, its first occurrence).
std::string zero_bytes_cell(const FieldSpec& field_def) {
  return hex_cell(
      std::string(static_cast<std::size_t>(std::max<std::int64_t>(field_def.size, 1)), '\0'),
      field_def.size);
}

std::optional<std::string> hex_bytes(std::string_view digits) {
  if (digits.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const auto hi = kHexDigits.find(static_cast<char>(std::toupper(digits[i])));
    const auto lo = kHexDigits.find(static_cast<char>(std::toupper(digits[i + 1])));
    if (hi == std::string_view::npos || lo == std::string_view::npos) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// A numeric literal holds a comma only as its decimal point, joined into
// it under DECIMAL-POINT IS COMMA: 1234,5 is the number 1234.5.
std::string literal_with_point(std::string text) {
  const std::size_t comma = text.find(',');
  if (std::count(text.begin(), text.end(), ',') == 1 && text.find('.') == std::string::npos)
    text[comma] = '.';
  return text;
}

bool is_quoted(std::string_view text) {
  return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
         text.back() == text.front();
}

}  // namespace

std::optional<DeclaredValue> _declared_value(std::string_view raw) {
  std::string text = trim_text(std::string(raw));
  if (text.empty()) return std::nullopt;
  DeclaredValue out;
  std::string upper = support::ascii_upper(text);
  if (upper.size() > 4 && upper.compare(0, 4, "ALL ") == 0) {
    out.repeat = true;
    text = trim_text(text.substr(4));
    upper = support::ascii_upper(text);
  }
  static const std::pair<const char*, char> kFigurative[] = {
      {"SPACE", ' '},       {"SPACES", ' '},        {"ZERO", '0'},           {"ZEROS", '0'},
      {"ZEROES", '0'},      {"QUOTE", '"'},         {"QUOTES", '"'},         {"LOW-VALUE", '\0'},
      {"LOW-VALUES", '\0'}, {"HIGH-VALUE", '\xFF'}, {"HIGH-VALUES", '\xFF'}, {"NULL", '\0'},
      {"NULLS", '\0'}};
  for (const auto& [word, unit] : kFigurative) {
    if (upper != word) continue;
    out.text = std::string(1, unit);
    out.repeat = true;  // a figurative constant fills the field
    out.figurative = true;
    out.zero = unit == '0';
    return out;
  }
  // N'..', G'..', U'..' hold characters; X'..' bytes; Z'..' text ended by
  // a null byte.
  if (text.size() >= 3 && is_quoted(std::string_view(text).substr(1))) {
    const char prefix = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    const std::string body = _strip_literal_quotes(std::string_view(text).substr(1));
    if (prefix == 'X') {
      auto bytes = hex_bytes(body);
      if (!bytes) return std::nullopt;
      out.text = std::move(*bytes);
      return out;
    }
    if (prefix == 'Z') {
      out.text = body + std::string(1, '\0');
      return out;
    }
    if (prefix == 'N' || prefix == 'G' || prefix == 'U') {
      out.text = body;
      return out;
    }
    return std::nullopt;
  }
  if (is_quoted(text)) {
    out.text = _strip_literal_quotes(text);
    return out;
  }
  if (out.repeat) return std::nullopt;  // ALL before something other than a literal
  out.text = text;
  out.number = true;
  return out;
}

std::int64_t stored_digits(const FieldSpec& field_def) {
  const std::int64_t n = std::max<std::int64_t>(field_def.integer_digits, 0) +
                         std::max<std::int64_t>(field_def.decimal_digits, 0) - field_def.scaling;
  return std::max<std::int64_t>(n, 0);
}

std::int64_t last_digit_exponent(const FieldSpec& field_def) {
  if (field_def.scaling > 0 && field_def.integer_digits > 0) return field_def.scaling;
  return -std::max<std::int64_t>(field_def.decimal_digits, 0);
}

std::string render_number(const support::Decimal& value, const FieldSpec& field_def) {
  const std::int64_t W = field_def.integer_digits, D = field_def.decimal_digits;
  Decimal m = value.abs();
  const bool negative = field_def.is_signed && value.is_negative() && !value.is_zero();
  if (field_def.scaling > 0) {
    // The digits the field stores, in the places its P positions put them:
    // at most (10^n - 1) * 10^e, on the grid of 10^e.
    const std::int64_t n = stored_digits(field_def);
    const std::int64_t e = last_digit_exponent(field_def);
    if (n == 0 || field_def.scaling > kMaxScalingPositions) return "0";
    const Decimal limit(false, pow10(n) - 1, e);
    if (m.compare(limit) > 0) m = limit;
    if (e <= 0)
      return ValueFactory::_finish_number(m.to_fixed(D, support::Rounding::HalfEven), negative, W);
    std::string text =
        Decimal(false, m.coefficient(), m.exponent() - e).to_fixed(0, support::Rounding::HalfEven);
    if (text != "0") text.append(static_cast<std::size_t>(e), '0');
    return ValueFactory::_finish_number(std::move(text), negative, W);
  }
  if (W <= 0 && D <= 0) {
    m = Decimal();
  } else {
    // Largest magnitude the field holds: 10^W - 10^-D.
    const Decimal limit(false, pow10(std::max<std::int64_t>(W, 0) + D) - 1, -D);
    if (m.compare(limit) > 0) m = limit;
  }
  return ValueFactory::_finish_number(m.to_fixed(D, support::Rounding::HalfEven), negative, W);
}

std::string render_field_value(const FieldSpec& field_def, const std::string& value) {
  if (numeric_category(field_def.category)) {
    if (auto d = Decimal::from_string(value)) return render_number(*d, field_def);
  }
  std::string out = value;
  cut_to_storage(out, field_def);
  // A short text moved into a JUSTIFIED field would land on its right, where
  // the VALUE or level-88 text it stands for is compared at the left: at
  // the field's full width it is the same characters either way.
  const std::int64_t length = storage_length(out, field_def);
  if (field_def.justified && field_def.size > 0 && length < field_def.size)
    out.append(static_cast<std::size_t>(field_def.size - length), ' ');
  return out;
}

std::string fit_count(const std::string& drawn, const CountBounds& bounds,
                      const FieldSpec& field_def) {
  std::int64_t k = bounds.min;
  if (const std::optional<Decimal> number = Decimal::from_string(drawn)) {
    // A count the tables allow (a declared or condition value too) stays.
    const std::optional<std::int64_t> whole = number->abs().to_int64();
    const std::int64_t span = bounds.max - bounds.min;
    if (whole && number->is_integer() && !number->is_negative() && *whole >= bounds.min &&
        *whole <= bounds.max)
      return drawn;
    if (whole && span >= 0 && span < INT64_MAX) k = bounds.min + *whole % (span + 1);
  }
  return render_field_value(field_def, std::to_string(k));
}

void blank_past_counts(const std::vector<DependingLink>& links, std::vector<std::string>& cells) {
  for (const DependingLink& link : links) {
    if (link.field >= cells.size() || link.object >= cells.size()) continue;
    const std::optional<Decimal> count = Decimal::from_string(cells[link.object]);
    if (!count) continue;
    const std::optional<std::int64_t> whole = count->to_int64();
    if (whole && link.occurrence > *whole) cells[link.field].clear();
  }
}

std::string render_declared_value(const FieldSpec& field_def, const DeclaredValue& value) {
  if (value.number)
    return render_field_value(field_def, numeric_category(field_def.category)
                                             ? literal_with_point(value.text)
                                             : value.text);
  if (value.zero && numeric_category(field_def.category))
    return render_number(Decimal(), field_def);
  const std::string text = value.repeat ? fill(value.text, field_def.size) : value.text;
  const bool control = std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  if (control || !support::is_valid_utf8(text)) return hex_cell(text, field_def.size);
  // The compiler keeps the bytes that fit, the first of a character among
  // them: only their hexadecimal literal says so.
  if (field_def.category != FieldCategory::NATIONAL && splits_character(text, field_def.size))
    return hex_cell(text.substr(0, static_cast<std::size_t>(field_def.size)), field_def.size);
  // A quoted literal on a numeric field: the number its digits spell.
  return render_field_value(field_def, text);
}

namespace {}  // namespace

std::set<std::string> _name_tokens(std::string_view name) {
  std::set<std::string> out;
  std::string cur;
  for (char c : support::ascii_upper(std::string(name))) {
    if (c == '-' || c == '_') {
      if (!cur.empty()) out.insert(std::move(cur)), cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.insert(cur);
  return out;
}

UniqueValuesExhausted::UniqueValuesExhausted(const std::string& message) : Error(message) {}
UniqueValuesExhausted::~UniqueValuesExhausted() = default;

ValueFactory::ValueFactory(support::SeededRandom& rng, const DataGeneratorOptions& opts)
    : _rng(rng), _opts(opts) {
  for (const auto& f : opts.unique_fields) _unique.insert(support::ascii_upper(f));
}

ValueFactory::NameHints ValueFactory::name_hints(const FieldSpec& field_def) const {
  NameHints h;
  h.unique = _unique.count(support::ascii_upper(field_def.name)) ||
             _unique.count(support::ascii_upper(field_def.column));
  if (!_opts.semantic_hints) return h;
  const auto tokens = _name_tokens(field_def.name);
  auto any = [&](std::initializer_list<const char*> words) {
    for (const char* w : words)
      if (tokens.count(w)) return true;
    return false;
  };
  h.date = meets(tokens, kDateTokens);
  h.time = meets(tokens, kTimeTokens);
  h.id = meets(tokens, kIdTokens);
  h.money = meets(tokens, kMoneyTokens);
  h.count = meets(tokens, kCountTokens);
  h.rate = meets(tokens, kRateTokens);
  h.flag = meets(tokens, kFlagTokens);
  h.email = any({"EMAIL", "MAIL"});
  h.phone = any({"PHONE", "TEL", "MOBILE", "FAX"});
  h.state = any({"STATE", "ST"});
  h.zip = any({"ZIP", "POSTAL", "POSTCODE"});
  h.city = any({"CITY"});
  h.street = any({"STREET", "ADDR", "ADDRESS"});
  h.first = any({"FIRST", "FNAME", "GIVEN"});
  h.last = any({"LAST", "LNAME", "SURNAME", "FAMILY"});
  h.name = any({"NAME"});
  h.desc = any({"DESC", "DESCRIPTION", "TEXT", "COMMENT", "NOTE", "MEMO"});
  h.code = any({"CODE", "CD", "TYPE"});
  return h;
}

std::string ValueFactory::value_for(const FieldSpec& field_def, std::int64_t row,
                                    const NameHints& hints) {
  if (!hints.unique) {
    if (_opts.blank_rate != 0.0 && _rng.unit() < _opts.blank_rate) return "";
    return _make(field_def, row, hints);
  }
  // A unique column is never blank (a second blank would repeat the first).
  auto& seen = _used[field_def.column];
  for (int i = 0; i < 32; ++i) {
    std::string v = _make(field_def, row, hints);
    if (seen.insert(v).second) return v;
  }
  // Then the field's values in order, from where the last walk stopped.
  std::uint64_t& next = _next_distinct[field_def.column];
  while (auto v = _distinct_value(field_def, next)) {
    ++next;
    if (seen.insert(*v).second) return std::move(*v);
  }
  throw UniqueValuesExhausted("field " + field_def.column + " holds no more than " +
                              std::to_string(seen.size()) + " distinct values");
}

std::string ValueFactory::render(const FieldSpec& field_def, const std::string& value) {
  return _fit_domain_value(value, field_def);
}

std::string ValueFactory::_make(const FieldSpec& field_def, std::int64_t row,
                                const NameHints& hints) {
  if (_opts.use_condition_values && !field_def.condition_values.empty())
    return _condition_value(_rng.choice(field_def.condition_values), field_def);
  if (_opts.respect_values && field_def.value_clause && !field_def.value_clause->empty())
    if (auto v = _from_value_clause(field_def)) return *v;
  if (field_def.category == FieldCategory::FLOAT) return _float_value(field_def);
  if (field_def.category == FieldCategory::POINTER || field_def.category == FieldCategory::INDEX)
    return zero_bytes_cell(field_def);
  if (field_def.category == FieldCategory::NUMERIC ||
      field_def.category == FieldCategory::NUMERIC_EDITED)
    return _numeric_value(field_def, row, hints);
  std::string text = _text_value(field_def, row, hints);
  // A text moved into a JUSTIFIED field stands at its right: the positions
  // before it hold spaces. (A VALUE or level-88 text, above, stays at the
  // left, where the compiler puts and compares it.)
  if (field_def.justified && field_def.size > 0 && char_count(text) < field_def.size)
    text.insert(0, static_cast<std::size_t>(field_def.size - char_count(text)), ' ');
  return text;
}

std::optional<std::string> ValueFactory::_from_value_clause(const FieldSpec& field_def) {
  const auto declared = _declared_value(field_def.value_clause.value_or(""));
  if (!declared) return std::nullopt;
  return render_declared_value(field_def, *declared);
}

std::string ValueFactory::_fit_domain_value(const std::string& value, const FieldSpec& field_def) {
  return render_field_value(field_def, value);
}

// A level-88 value as the model holds it: quotes removed from a plain
// literal, so only a figurative constant or a typed literal (X'00') needs
// reading.
std::string ValueFactory::_condition_value(const std::string& value, const FieldSpec& field_def) {
  const auto declared = _declared_value(value);
  if (declared && !declared->number) return render_declared_value(field_def, *declared);
  if (declared && numeric_category(field_def.category))
    return render_field_value(field_def, literal_with_point(value));
  return render_field_value(field_def, value);
}

std::optional<std::uint64_t> _distinct_capacity(const FieldSpec& field_def) {
  if (field_def.category == FieldCategory::FLOAT) return std::nullopt;
  if (field_def.category == FieldCategory::POINTER || field_def.category == FieldCategory::INDEX)
    return 1;
  if (field_def.category == FieldCategory::NUMERIC ||
      field_def.category == FieldCategory::NUMERIC_EDITED) {
    const std::int64_t n = stored_digits(field_def);
    if (n == 0) return 1;
    if (n > 18) return std::nullopt;
    return field_def.is_signed ? 2 * kPow10[n] - 1 : kPow10[n];
  }
  const std::int64_t width = text_width(field_def);
  if (width <= 0) return std::nullopt;
  const std::uint64_t base =
      field_def.category == FieldCategory::ALPHABETIC ? kLetters.size() : kLettersDigits.size();
  std::uint64_t capacity = 1;
  for (std::int64_t i = 0; i < width; ++i) {
    if (capacity > (std::uint64_t{1} << 62) / base) return std::nullopt;
    capacity *= base;
  }
  return capacity;
}

std::optional<std::string> ValueFactory::_distinct_value(const FieldSpec& field_def,
                                                         std::uint64_t k) {
  const auto capacity = _distinct_capacity(field_def);
  if (capacity && k >= *capacity) return std::nullopt;
  if (field_def.category == FieldCategory::FLOAT) return std::to_string(k) + ".0000";
  if (field_def.category == FieldCategory::POINTER || field_def.category == FieldCategory::INDEX)
    return zero_bytes_cell(field_def);
  if (numeric_category(field_def.category)) {
    const std::int64_t n = stored_digits(field_def);
    // 0, 1, ... 10^n - 1 in the last digit's place, then -1, -2, ... on a
    // signed field.
    const bool negative = n <= 18 && k >= kPow10[n];
    const std::uint64_t magnitude = negative ? k - kPow10[n] + 1 : k;
    return render_number(Decimal(negative, mpz_class(static_cast<unsigned long>(magnitude)),
                                 last_digit_exponent(field_def)),
                         field_def);
  }
  const std::string_view alphabet =
      field_def.category == FieldCategory::ALPHABETIC ? kLetters : kLettersDigits;
  std::string out;
  do {
    out.insert(out.begin(), alphabet[k % alphabet.size()]);
    k /= alphabet.size();
  } while (k != 0);
  const std::int64_t width = text_width(field_def);
  if (width > 0 && static_cast<std::int64_t>(out.size()) < width)
    out.insert(0, static_cast<std::size_t>(width) - out.size(), alphabet.front());
  return out;
}

std::string ValueFactory::_fit_text(const std::string& value, const FieldSpec& field_def) const {
  std::string out = value;
  cut_to_size(out, field_def.size);
  return out;
}

std::string ValueFactory::_numeric_value(const FieldSpec& field_def, std::int64_t row,
                                         const NameHints& hints) {
  if (field_def.scaling > 0) {
    // Drawn over the digits the field stores, then put in their places:
    // 9PP draws one digit d and holds d * 100.
    FieldSpec stored = field_def;
    stored.scaling = 0;
    const bool right = field_def.integer_digits > 0;
    (right ? stored.integer_digits : stored.decimal_digits) = stored_digits(field_def);
    if (!right) stored.integer_digits = 0;
    const std::optional<Decimal> drawn = Decimal::from_string(_numeric_value(stored, row, hints));
    if (!drawn || field_def.scaling > kMaxScalingPositions)
      return render_number(Decimal(), field_def);
    const std::int64_t shift = right ? field_def.scaling : -field_def.scaling;
    return render_number(
        Decimal(drawn->is_negative(), drawn->coefficient(), drawn->exponent() + shift), field_def);
  }
  const std::int64_t W = field_def.integer_digits, D = field_def.decimal_digits;
  const std::int64_t N = (W <= 0 && D <= 0) ? 1 : W;
  if (hints.date && D == 0)
    if (auto v = _date_digits(N)) return *v;
  if (hints.time && D == 0)
    if (auto v = _time_digits(N)) return *v;
  if (hints.id) return _format_number(Decimal(_sequential_number(field_def, row)), field_def);
  if (hints.money) return _format_number(_money_amount(field_def), field_def);
  if (hints.count) {
    const std::int64_t U =
        N > 0 ? std::min<std::int64_t>(nines(std::min<std::int64_t>(N, 18)), 999) : 9;
    return _format_number(Decimal(_rng.integer(0, U)), field_def);
  }
  if (hints.rate) {
    // 0 to 100, but no further than the field holds: a clamped draw would
    // make nearly every row of a S9V9(4) rate read 9.9999.
    double top = 100.0;
    if (W <= 0 && D <= 0)
      top = 0.0;
    else if (W < 3)
      top = static_cast<double>(W > 0 ? kPow10[W] : 1) - std::pow(10.0, -static_cast<double>(D));
    return _format_number(_rng.real(0, top), field_def);
  }
  // Plain: a whole part k drawn over every integer digit, plus a fraction
  // u; digits beyond 18 are drawn 18 at a time.
  std::string whole;
  std::int64_t k = 0;
  if (N > 18) {
    for (std::int64_t left = N; left > 0; left -= 18) {
      const std::int64_t chunk = std::min<std::int64_t>(left, 18);
      whole += pad(_rng.integer(0, nines(chunk)), static_cast<int>(chunk));
    }
  } else {
    k = _rng.integer(0, N > 0 ? nines(N) : 0);
  }
  const double u = D > 0 ? _rng.unit() : 0.0;
  // A double holds 15 digits exactly; wider values are summed as decimals.
  if (N <= 15) return _format_number(static_cast<double>(k) + u, field_def);
  Decimal value = N > 18 ? Decimal::from_string(whole).value_or(Decimal()) : Decimal(k);
  if (u != 0.0) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, u);
    const auto fraction = Decimal::from_string(std::string_view(buf, res.ptr - buf));
    const support::DecimalContext wide{N + D + 20, support::Rounding::HalfEven};
    if (fraction) value = Decimal::add(value, *fraction, wide);
  }
  return _format_number(value, field_def);
}

std::string ValueFactory::_format_number(double value, const FieldSpec& field_def,
                                         bool allow_random_sign) {
  if (!std::isfinite(value)) return _format_number(Decimal(), field_def, allow_random_sign);
  const std::int64_t W = field_def.integer_digits, D = field_def.decimal_digits;
  // Fields of up to 18 digits take machine integers, with the same result
  // as the Decimal form below: clamp to the largest magnitude, then round
  // half-even to D places.
  if (!std::signbit(value) && field_def.scaling == 0 && W >= 0 && D >= 0 && W + D >= 1 &&
      W + D <= 18) {
    if (const auto dec = shortest_decimal(value)) {
      const auto [coefficient, exponent] = *dec;
      const std::uint64_t limit = kPow10[W + D] - 1;
      const std::int64_t shift = exponent + D;
      std::uint64_t scaled = 0;
      if (coefficient == 0) {
        scaled = 0;
      } else if (shift >= 0) {
        scaled = shift > 18 || static_cast<unsigned __int128>(coefficient) * kPow10[shift] > limit
                     ? limit
                     : coefficient * kPow10[shift];
      } else if (-shift >= 20) {
        scaled = 0;  // below half a unit of the last place
      } else {
        const std::uint64_t divisor = kPow10[-shift];
        if (-shift <= 19 && coefficient > static_cast<unsigned __int128>(limit) * divisor) {
          scaled = limit;
        } else {
          scaled = coefficient / divisor;
          const unsigned __int128 twice = static_cast<unsigned __int128>(coefficient % divisor) * 2;
          if (twice > divisor || (twice == divisor && (scaled & 1) != 0)) ++scaled;
        }
      }
      const bool negative =
          field_def.is_signed && allow_random_sign && coefficient != 0 && _rng.unit() < 0.25;
      // Digits of `scaled` with at least one before the point; a rounding
      // that carried into a new integer digit saturates to nines.
      char digits[24];
      char* const end = digits + sizeof digits;
      char* p = end;
      std::uint64_t v = scaled;
      do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      while (end - p < D + 1) *--p = '0';
      const std::int64_t int_len = (end - p) - D;
      std::string text;
      text.reserve(static_cast<std::size_t>(W + D + 2));
      if (negative && scaled != 0) text += '-';
      if (W > 0 && int_len > W)
        text.append(static_cast<std::size_t>(W), '9');
      else
        text.append(p, static_cast<std::size_t>(int_len));
      if (D > 0) {
        text += '.';
        text.append(end - D, static_cast<std::size_t>(D));
      }
      return text;
    }
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  auto d = Decimal::from_string(std::string_view(buf, res.ptr - buf));
  return _format_number(d.value_or(Decimal()), field_def, allow_random_sign);
}

std::string ValueFactory::_format_number(const Decimal& value, const FieldSpec& field_def,
                                         bool allow_random_sign) {
  std::string text = render_number(value, field_def);
  // The sign draw is made for a signed field whose clamped magnitude is not
  // zero and whose value is not negative already.
  const bool no_magnitude =
      (field_def.integer_digits <= 0 && field_def.decimal_digits <= 0) || value.is_zero();
  if (!field_def.is_signed || !allow_random_sign || no_magnitude ||
      (value.is_negative() && !value.is_zero()))
    return text;
  const bool negative = _rng.unit() < 0.25;
  if (!negative || text.front() == '-' || text.find_first_not_of("0.") == std::string::npos)
    return text;
  return "-" + text;
}

// A rounding that carried into a new integer digit saturates to nines; a
// zero never takes a sign.
std::string ValueFactory::_finish_number(std::string text, bool negative, std::int64_t W) {
  if (W > 0) {
    const auto dot = text.find('.');
    const std::size_t int_len = dot == std::string::npos ? text.size() : dot;
    if (static_cast<std::int64_t>(int_len) > W)
      text = std::string(W, '9') + (dot == std::string::npos ? "" : text.substr(dot));
  }
  const bool zero = text.find_first_not_of("0.") == std::string::npos;
  return negative && !zero ? "-" + text : text;
}

std::optional<std::string> ValueFactory::_date_digits(std::int64_t digits) {
  const auto y = _rng.integer(1970, 2030), mo = _rng.integer(1, 12), d = _rng.integer(1, 28);
  if (digits >= 8) {
    std::string s = pad(y, 4) + pad(mo, 2) + pad(d, 2);
    if (digits > 8) s.insert(0, digits - 8, '0');
    return s;
  }
  if (digits >= 6) return pad(y % 100, 2) + pad(mo, 2) + pad(d, 2);
  return std::nullopt;
}

std::optional<std::string> ValueFactory::_time_digits(std::int64_t digits) {
  const auto h = _rng.integer(0, 23), mi = _rng.integer(0, 59), s = _rng.integer(0, 59);
  if (digits >= 6) {
    std::string t = pad(h, 2) + pad(mi, 2) + pad(s, 2);
    if (digits > 6) t.insert(0, digits - 6, '0');
    return t;
  }
  if (digits >= 4) return pad(h, 2) + pad(mi, 2);
  return std::nullopt;
}

std::int64_t ValueFactory::_sequential_number(const FieldSpec& field_def, std::int64_t row) {
  const std::int64_t d = std::max<std::int64_t>(field_def.integer_digits, 1);
  const std::int64_t U = nines(std::min<std::int64_t>(d, 6));
  const std::int64_t b = _rng.integer(1, U);
  if (d >= 18) return b + row;
  return (b + row) % static_cast<std::int64_t>(kPow10[d]);
}

double ValueFactory::_money_amount(const FieldSpec& field_def) {
  const std::int64_t W = field_def.integer_digits;
  const double C = W > 0 ? static_cast<double>(nines(std::min<std::int64_t>(W, 6))) : 0.0;
  const double a = _rng.real(0.0, std::max(C, 1.0));
  return C != 0.0 ? std::min(a, C) : 0.0;
}

std::string ValueFactory::_float_value(const FieldSpec&) {
  const double v = _rng.real(-10000, 10000);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.4f", v);
  return buf;
}

std::string ValueFactory::_text_value(const FieldSpec& field_def, std::int64_t row,
                                      const NameHints& hints) {
  const std::int64_t width = text_width(field_def);
  if (hints.flag && field_def.size <= 2) return _rng.integer(0, 1) == 0 ? "Y" : "N";
  if (_opts.semantic_hints)
    if (auto v = _semantic_text(hints, field_def, row)) {
      cut_to_size(*v, width);
      // Digits, '@' or '-' in a name's text are no value of an alphabetic item.
      if (field_def.category != FieldCategory::ALPHABETIC || alphabetic_text(*v))
        return std::move(*v);
    }
  const std::int64_t n = std::max<std::int64_t>(1, std::min(width, kMaxRandomText));
  std::string out(static_cast<std::size_t>(n), ' ');
  if (field_def.category == FieldCategory::ALPHABETIC)
    _rng.fill_choices<kLetters.size()>(out.data(), out.size(), kLetters.data());
  else
    _rng.fill_choices<kLettersDigits.size()>(out.data(), out.size(), kLettersDigits.data());
  return out;
}

std::optional<std::string> ValueFactory::_semantic_text(const NameHints& hints,
                                                        const FieldSpec& field_def,
                                                        std::int64_t row) {
  if (hints.email) {
    const auto& f = _rng.choice(first_names());
    const auto& l = _rng.choice(last_names());
    const auto& d = _rng.choice(domains());
    return lower(f) + "." + lower(l) + "@" + lower(d);
  }
  if (hints.phone) {
    const auto a = _rng.integer(200, 989), b = _rng.integer(200, 989), c = _rng.integer(0, 9999);
    return std::to_string(a) + std::to_string(b) + pad(c, 4);
  }
  if (hints.state) return _rng.choice(states());
  if (hints.zip) return pad(_rng.integer(1000, 99999), 5);
  if (hints.city) return _rng.choice(cities());
  if (hints.street) {
    const auto n = _rng.integer(1, 9999);
    return std::to_string(n) + " " + _rng.choice(streets());
  }
  if (hints.first) return _rng.choice(first_names());
  if (hints.last) return _rng.choice(last_names());
  if (hints.name) {
    const auto& f = _rng.choice(first_names());
    return f + " " + _rng.choice(last_names());
  }
  if (hints.date) {
    const auto y = _rng.integer(1970, 2030), m = _rng.integer(1, 12), d = _rng.integer(1, 28);
    return pad(y, 4) + "-" + pad(m, 2) + "-" + pad(d, 2);
  }
  if (hints.desc) {
    std::string a = _rng.choice(filler_words());
    std::string b = _rng.choice(filler_words());
    return a + " " + b + " " + _rng.choice(filler_words());
  }
  if (hints.code) {
    const std::int64_t k = std::max<std::int64_t>(1, std::min<std::int64_t>(4, field_def.size));
    std::string out;
    for (std::int64_t i = 0; i < k; ++i) out += kLetters[_rng.choice_index_of<kLetters.size()>()];
    return out;
  }
  if (hints.id) {
    std::string head = field_def.name.substr(0, field_def.name.find('-'));
    cut_to_size(head, 3);
    // Zero-filled to the field's size, but not to the gigabyte of a PICTURE
    // whose size saturated.
    constexpr std::int64_t kMaxIdDigits = 4096;
    const int width = static_cast<int>(
        std::clamp<std::int64_t>(field_def.size - 3, std::int64_t{1}, kMaxIdDigits));
    return head + pad(row + 1, width);
  }
  return std::nullopt;
}

}  // namespace korvane::generators::data
