#include "korvane/analysis/constant_folding.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include "korvane/analysis/constant_folding_internal.hpp"
#include "korvane/analysis/program_flow/reachability.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/markup_node.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

using korvane::ASTNode;
using models::CobolParagraph;
using models::statements::CobolStatement;
using models::statements::NodePtr;
using models::statements::StatementList;
using support::Decimal;
namespace st = models::statements;

FieldLookup::~FieldLookup() = default;

Json ConstantFoldResult::to_dict() const {
  Json out = Json::object();
  Json k = Json::object();
  for (const auto& [name, value] : known) k[name] = value;
  out["known"] = std::move(k);
  if (!notes.empty()) out["notes"] = notes;
  return out;
}

// --- Value layer -------------------------------------------------------------------------

// A numeric literal's decimal point is a comma (12,5) under DECIMAL-POINT IS
// COMMA, the only way one comes into a literal.
bool _is_numeric_literal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  const std::size_t digits_start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  const bool whole = i > digits_start;
  if (i < t.size() && (t[i] == '.' || t[i] == ',')) {
    ++i;
    const std::size_t frac_start = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == frac_start) return false;
  } else if (!whole) {
    return false;
  }
  // ".25" and "-.25" are numbers too.
  return i == t.size();
}

namespace {

// The number a numeric literal (or a numeric VALUE) writes, its decimal
// point a period or, under DECIMAL-POINT IS COMMA, a comma.
std::optional<Decimal> literal_number(std::string_view text) {
  std::string number(text);
  if (const std::size_t comma = number.find(','); comma != std::string::npos) number[comma] = '.';
  return Decimal::from_string(number);
}

}  // namespace

std::optional<Decimal> numeric_literal_value(std::string_view text) {
  if (!_is_numeric_literal(text)) return std::nullopt;
  return literal_number(text);
}

bool _is_quoted_literal(std::string_view t) {
  return t.size() >= 2 && (t.front() == '"' || t.front() == '\'') && t.back() == t.front();
}

std::optional<FoldField> _safe_resolve(FieldLookup& index, const std::optional<std::string>& name) {
  if (!name || name->empty()) return std::nullopt;
  if (support::strip_chars(*name, " .").empty()) return std::nullopt;
  // A subscripted or reference-modified name is a part of its item: its
  // value is not the item's, and a write to it changes the item only in
  // part.
  if (name->find('(') != std::string::npos) return std::nullopt;
  return index.resolve(*name);
}

bool _fits_exactly(const Decimal& value, const FoldField& field) {
  if (field.category != FoldCategory::Numeric) return false;
  if (value.is_negative() && !value.is_zero() && !field.is_signed) return false;
  if (value.is_zero()) return true;
  const Decimal norm = value.normalized();
  if (norm.exponent() < -field.decimal_digits) return false;
  return norm.adjusted() < field.integer_digits;
}

std::optional<KnownValue> _seed_value(const std::string& raw, const FoldField& field) {
  if (field.category == FoldCategory::Numeric) {
    std::optional<Decimal> d = literal_number(raw);
    if (!d) return std::nullopt;
    return KnownValue(*d);
  }
  if (field.category == FoldCategory::Text) return KnownValue(raw);
  return std::nullopt;
}

std::string _render_numeric(const Decimal& value, const FoldField& field) {
  const Decimal magnitude = value.abs();
  const std::string text =
      field.decimal_digits > 0
          ? magnitude.to_fixed(field.decimal_digits, support::Rounding::HalfEven)
          : magnitude.to_fixed(0, support::Rounding::Down);
  return (value.is_negative() && !magnitude.is_zero() ? "-" : "") + text;
}

std::string _render(const KnownValue& value, const FoldField& field) {
  if (const auto* d = std::get_if<Decimal>(&value)) return _render_numeric(*d, field);
  return std::get<std::string>(value);
}

// Numeric editing. The PICTURE reads, left to right: an optional fixed
// sign (+ or -) or fixed currency sign ($), then an optional replacement
// string (Z or * positions, or a floating string of two or more $, + or -,
// whose first symbol holds no digit) with the insertion characters B 0 / ,
// inside it, then 9 positions and insertion characters, the decimal point
// (. or V) anywhere after the fixed symbols, and an optional fixed sign at
// the right (+, -, CR, DB). The value is cut to the digit positions as a
// MOVE cuts it (never rounded). A replacement string stops at the first
// nonzero digit or at the decimal point; its positions before that show
// spaces (asterisks for *), and a floating symbol stands just left of the
// first digit shown. Where every digit position is a replacement one and
// the value is zero, the item is spaces (asterisks but the point for *);
// BLANK WHEN ZERO gives spaces for zero. A fixed sign next to a floating
// or fixed currency sign, a value whose digits are all cut away, BLANK
// WHEN ZERO on a plain number with decimal places, and a PICTURE out of
// this order are not claimed: the compilers do not show the same there.
std::optional<std::string> _edit_number(const Decimal& value, const FoldField& field,
                                        bool whole_only) {
  const std::string& sym = field.edit_symbols;
  if (!field.numeric_edited || sym.empty() || sym.size() > 256) return std::nullopt;
  const std::size_t n = sym.size();
  std::size_t at = 0;
  char lead_sign = 0;
  bool lead_currency = false;
  auto is_insertion = [](char c) { return c == 'B' || c == '0' || c == '/' || c == ','; };
  if ((sym[0] == '+' || sym[0] == '-') && (n < 2 || sym[1] != sym[0])) {
    lead_sign = sym[0];
    at = 1;
  } else if (sym[0] == '$' && (n < 2 || sym[1] != '$')) {
    lead_currency = true;
    at = 1;
  }
  if (lead_sign && at < n && sym[at] == '$') return std::nullopt;
  char trail_sign = 0;
  std::size_t end = n;
  if (end > at && (sym[end - 1] == 'C' || sym[end - 1] == 'D' ||
                   ((sym[end - 1] == '+' || sym[end - 1] == '-') &&
                    (end < 2 || sym[end - 2] != sym[end - 1] || end - 1 == at)))) {
    trail_sign = sym[end - 1];
    --end;
  }
  if (lead_sign && trail_sign) return std::nullopt;
  // The replacement string: its kind and where it ends.
  char zone = 0;
  if (at < end && (sym[at] == 'Z' || sym[at] == '*')) {
    zone = sym[at];
  } else if (at + 1 < end && (sym[at] == '$' || sym[at] == '+' || sym[at] == '-')) {
    zone = sym[at];
    if (lead_currency || (zone != '$' && (lead_sign || trail_sign))) return std::nullopt;
    std::size_t k = at + 1;
    while (k < end && is_insertion(sym[k])) ++k;
    if (k >= end || sym[k] != zone) return std::nullopt;
  }
  const bool floating = zone == '$' || zone == '+' || zone == '-';
  // Roles, digit positions before and after the point.
  enum Role { Digit, Fill, FloatSymbol, Insert, Point, Implied };
  std::vector<Role> roles(end, Insert);
  std::int64_t int_digits = 0;
  std::int64_t dec_digits = 0;
  bool point_seen = false;
  bool nine_seen = false;
  bool zone_digits_after_point = false;
  bool nine_after_point = false;
  bool all_digits_in_zone = true;
  bool float_symbol_placed = false;
  for (std::size_t i = at; i < end; ++i) {
    const char c = sym[i];
    if (c == '.' || c == 'V') {
      if (point_seen) return std::nullopt;
      point_seen = true;
      roles[i] = c == '.' ? Point : Implied;
      continue;
    }
    if (is_insertion(c)) {
      roles[i] = Insert;
      continue;
    }
    const bool digit_symbol = c == '9' || (zone && c == zone);
    if (!digit_symbol) return std::nullopt;
    if (c == '9') {
      nine_seen = true;
      all_digits_in_zone = false;
      if (point_seen) nine_after_point = true;
      roles[i] = Digit;
    } else {
      if (nine_seen) return std::nullopt;
      if (point_seen) zone_digits_after_point = true;
      if (floating && !float_symbol_placed) {
        float_symbol_placed = true;
        roles[i] = FloatSymbol;
        continue;
      }
      roles[i] = Fill;
    }
    (point_seen ? dec_digits : int_digits) += 1;
  }
  if (zone_digits_after_point && nine_after_point) return std::nullopt;
  if (zone_digits_after_point && !all_digits_in_zone) return std::nullopt;
  if (int_digits + dec_digits == 0 || int_digits > 64 || dec_digits > 64) return std::nullopt;
  // A plain number with BLANK WHEN ZERO: GnuCOBOL shows one more position
  // when it has decimal places.
  if (field.blank_when_zero && !zone && dec_digits > 0 &&
      std::all_of(sym.begin() + static_cast<std::ptrdiff_t>(at),
                  sym.begin() + static_cast<std::ptrdiff_t>(end),
                  [](char c) { return c == '9' || c == 'V'; }))
    return std::nullopt;
  // The digits the positions keep.
  if (value.adjusted() > 80 || value.exponent() < -80) return std::nullopt;
  const std::string fixed = value.abs().to_fixed(dec_digits, support::Rounding::Down);
  const std::size_t dot = fixed.find('.');
  std::string whole = fixed.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : fixed.substr(dot + 1);
  if (whole.find_first_not_of("0123456789") != std::string::npos ||
      fraction.find_first_not_of("0123456789") != std::string::npos ||
      static_cast<std::int64_t>(fraction.size()) != dec_digits)
    return std::nullopt;
  if (static_cast<std::int64_t>(whole.size()) > int_digits)
    whole.erase(0, whole.size() - static_cast<std::size_t>(int_digits));
  whole.insert(0, static_cast<std::size_t>(int_digits) - whole.size(), '0');
  const std::string digits = whole + fraction;
  const bool zero = digits.find_first_not_of('0') == std::string::npos;
  if (whole_only) {
    const auto kept = Decimal::from_string(whole + (fraction.empty() ? "" : "." + fraction));
    if (!kept || kept->compare(value.abs()) != 0) return std::nullopt;
  }
  if (zero && !value.is_zero()) return std::nullopt;
  const bool negative = value.is_negative() && !zero;
  const std::size_t width = n - static_cast<std::size_t>(std::count(sym.begin(), sym.end(), 'V')) +
                            (trail_sign == 'C' || trail_sign == 'D' ? 1 : 0);
  if (field.size > 0 && static_cast<std::int64_t>(width) != field.size) return std::nullopt;
  if (zero && field.blank_when_zero) return std::string(width, ' ');
  if (zero && zone && all_digits_in_zone) {
    if (zone != '*') return std::string(width, ' ');
    if (lead_sign || trail_sign) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < end; ++i)
      if (roles[i] != Implied) out += roles[i] == Point ? '.' : '*';
    return out;
  }
  auto sign_char = [&](char symbol) -> std::string {
    if (symbol == '+') return negative ? "-" : "+";
    if (symbol == '-') return negative ? "-" : " ";
    if (symbol == 'C') return negative ? "CR" : "  ";
    if (symbol == 'D') return negative ? "DB" : "  ";
    return {};
  };
  std::string out;
  if (lead_sign) out += sign_char(lead_sign);
  if (lead_currency) out += '$';
  const char fill = zone == '*' ? '*' : ' ';
  bool started = !zone;
  std::size_t last_fill = std::string::npos;
  std::size_t next_digit = 0;
  auto start_here = [&]() {
    if (started) return;
    started = true;
    if (floating && last_fill != std::string::npos) {
      out[last_fill] = zone == '$' ? '$' : sign_char(zone)[0];
    }
  };
  for (std::size_t i = at; i < end; ++i) {
    switch (roles[i]) {
      case FloatSymbol:
        last_fill = out.size();
        out += fill;
        break;
      case Fill: {
        const char d = digits[next_digit++];
        if (!started && d == '0') {
          last_fill = out.size();
          out += fill;
        } else {
          start_here();
          out += d;
        }
        break;
      }
      case Digit:
        start_here();
        out += digits[next_digit++];
        break;
      case Insert:
        if (!started) {
          last_fill = out.size();
          out += fill;
        } else {
          out += sym[i] == 'B' ? ' ' : sym[i];
        }
        break;
      case Point:
        start_here();
        out += '.';
        break;
      case Implied:
        start_here();
        break;
    }
  }
  start_here();
  if (trail_sign) out += sign_char(trail_sign);
  if (out.size() != width) return std::nullopt;
  return out;
}

// Alphanumeric editing: the text's characters fill the X, A and 9
// positions from the left (spaces where it is short, cut where it is
// long); B inserts a space, 0 and / themselves.
std::optional<std::string> _edit_text(const std::string& text, const FoldField& field) {
  const std::string& sym = field.edit_symbols;
  if (field.numeric_edited || sym.empty() || sym.size() > 4096 ||
      (field.size > 0 && static_cast<std::int64_t>(sym.size()) != field.size))
    return std::nullopt;
  if (std::any_of(text.begin(), text.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  std::string out;
  std::size_t next = 0;
  for (char c : sym) {
    if (c == 'X' || c == 'A' || c == '9') {
      out += next < text.size() ? text[next] : ' ';
      ++next;
    } else if (c == 'B') {
      out += ' ';
    } else if (c == '0' || c == '/') {
      out += c;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

namespace {

// --- Procedures --------------------------------------------------------------------------

// A run of paragraphs in source order, [lo, hi).
struct Range {
  std::size_t lo = 0;
  std::size_t hi = 0;
  bool operator<(const Range& o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
  bool contains(const Range& o) const { return lo <= o.lo && o.hi <= hi; }
  bool overlaps(const Range& o) const { return lo < o.hi && o.lo < hi; }
};

bool is_declarative_section(const models::CobolSection& section) {
  for (const auto& p : section.paragraphs) {
    for (const auto& s : p->statements) {
      if (dynamic_cast<const st::UseStatement*>(s.get())) return true;
    }
  }
  return false;
}

// Every paragraph of the PROCEDURE DIVISION in source order, a section's
// leading statements (its unnamed paragraph) included, and the ranges that
// section and paragraph names denote.
struct Procedures {
  std::vector<const CobolParagraph*> paragraphs;
  std::vector<std::string> section_of;  // per paragraph, "" outside sections
  std::map<std::string, Range> sections;
  std::map<std::string, std::size_t> paragraph_at;  // the first of each name
  std::optional<std::size_t> entry;
  // Some ALTER changes where a GO TO goes.
  bool has_alter = false;
  // The USE procedures: they run on their conditions, between any two
  // statements of the walk that do input or output.
  std::vector<Range> declaratives;
  // The division's name resolver, and the range of each section and
  // paragraph node.
  std::optional<models::ProcedureNames> names;
  std::unordered_map<const ASTNode*, Range> spans;

  // A procedure name as PERFORM, GO TO and SORT write it at `reference`: a
  // section, a paragraph, or "paragraph OF/IN section".
  std::optional<Range> range_of(const std::string& written, const ASTNode* reference) const {
    if (names) {
      if (const auto span = spans.find(names->resolve_one(written, reference)); span != spans.end())
        return span->second;
    }
    const std::string name = support::upper(std::string(support::strip(written)));
    for (const char* sep : {" OF ", " IN "}) {
      const std::size_t at = name.find(sep);
      if (at == std::string::npos) continue;
      const std::string para(support::strip(name.substr(0, at)));
      const auto sec = sections.find(std::string(support::strip(name.substr(at + 4))));
      if (sec == sections.end()) return std::nullopt;
      for (std::size_t i = sec->second.lo; i < sec->second.hi; ++i) {
        if (support::upper(paragraphs[i]->paragraph_name) == para) return Range{i, i + 1};
      }
      return std::nullopt;
    }
    if (const auto s = sections.find(name); s != sections.end()) return s->second;
    if (const auto p = paragraph_at.find(name); p != paragraph_at.end()) {
      return Range{p->second, p->second + 1};
    }
    return std::nullopt;
  }

  // `first` [THRU `last`]; nothing when a name is unknown or the range runs
  // backwards (what runs then is not a plain range).
  std::optional<Range> range_of(const std::optional<std::string>& first,
                                const std::optional<std::string>& last,
                                const ASTNode* reference) const {
    if (!first || first->empty()) return std::nullopt;
    const auto a = range_of(*first, reference);
    if (!a || !last || last->empty()) return a;
    const auto b = range_of(*last, reference);
    if (!b || b->hi <= a->lo) return std::nullopt;
    return Range{a->lo, std::max(a->hi, b->hi)};
  }
};

Procedures collect_procedures(const models::CobolProgram& ast) {
  Procedures t;
  const auto proc = ast.get_division("PROCEDURE");
  if (!proc) return t;
  t.names.emplace(*proc);
  struct Item {
    std::int64_t line;
    const models::CobolSection* section;
    const CobolParagraph* paragraph;
  };
  std::vector<Item> items;
  for (const auto& [name, section] : proc->_sections) {
    if (!section) continue;
    items.push_back({section->location ? section->location->line : 0, section.get(), nullptr});
  }
  for (const auto& p : proc->paragraphs) {
    items.push_back({p->location ? p->location->line : 0, nullptr, p.get()});
  }
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return a.line < b.line; });
  auto add = [&t](const CobolParagraph* p, const std::string& section, bool declarative) {
    const std::size_t i = t.paragraphs.size();
    t.spans.try_emplace(p, Range{i, i + 1});
    t.paragraphs.push_back(p);
    t.section_of.push_back(section);
    const std::string name = support::upper(p->paragraph_name);
    if (!name.empty()) t.paragraph_at.emplace(name, i);
    // Declaratives run only on their conditions; the marker paragraph the
    // parser leaves for the DECLARATIVES header holds nothing.
    const bool marker = name == "DECLARATIVES" && p->statements.empty();
    if (!t.entry && !declarative && !marker) t.entry = i;
  };
  for (const Item& item : items) {
    if (item.paragraph) {
      add(item.paragraph, "", false);
      continue;
    }
    const std::string name = support::upper(item.section->section_name().value_or(""));
    const bool declarative = is_declarative_section(*item.section);
    const std::size_t lo = t.paragraphs.size();
    for (const auto& p : item.section->paragraphs) add(p.get(), name, declarative);
    if (!name.empty()) t.sections.emplace(name, Range{lo, t.paragraphs.size()});
    if (declarative && lo < t.paragraphs.size())
      t.declaratives.push_back({lo, t.paragraphs.size()});
    t.spans.try_emplace(item.section, Range{lo, t.paragraphs.size()});
  }
  for (const auto& stmt : ast.get_all_statements()) {
    if (dynamic_cast<const st::AlterStatement*>(stmt.get())) t.has_alter = true;
  }
  return t;
}

// --- Walk context ------------------------------------------------------------------------

// Qualified field names as small numbers, so that the sets of fields the
// ranges of a program forget merge word by word instead of name by name.
class NameTable {
 public:
  std::uint32_t id(const std::string& name) {
    const auto [it, added] = ids_.try_emplace(name, static_cast<std::uint32_t>(names_.size()));
    if (added) names_.push_back(&it->first);
    return it->second;
  }
  const std::string& name(std::uint32_t id) const { return *names_[id]; }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;  // nodes: the keys stay put
  std::vector<const std::string*> names_;
};

// A set of names of one table, one bit each.
class NameSet {
 public:
  void add(std::uint32_t id) {
    if (id / 64 >= words_.size()) words_.resize(id / 64 + 1, 0);
    words_[id / 64] |= std::uint64_t{1} << (id % 64);
  }
  void add_all(const NameSet& other) {
    if (other.words_.size() > words_.size()) words_.resize(other.words_.size(), 0);
    for (std::size_t w = 0; w < other.words_.size(); ++w) words_[w] |= other.words_[w];
  }
  template <class F>
  void each(F&& f) const {
    for (std::size_t w = 0; w < words_.size(); ++w) {
      for (std::uint64_t bits = words_[w]; bits != 0; bits &= bits - 1)
        f(static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }
  }

 private:
  std::vector<std::uint64_t> words_;
};

// What poisoning a performed range forgets, the same in every fold of one
// program: the fields its code may write, and whether it may leave.
struct RangeSummary {
  NameSet forgotten;
  bool leaves = false;
  bool jumps = false;
};

enum class SentenceSkip { None, Maybe, Sure };

// Marks a recorded name as filled by a READ, not written (no qualified name
// starts with a control character).
constexpr std::string_view kFilledMark = "\x01";
// Marks a recorded name as written by the program's own code (a MOVE, a
// COMPUTE, a loop variable ...), not filled from outside (a READ, an ACCEPT,
// a CALL, an embedded call, a FILE STATUS).
constexpr std::string_view kCodeMark = "\x02";

struct Fold {
  Fold(FieldLookup& lookup, const Procedures& procedures,
       std::map<Range, RangeSummary>* range_summaries, NameTable& name_table)
      : index(lookup), procs(procedures), summaries(range_summaries), names(name_table) {}

  FieldLookup& index;
  KnownMap env;
  // Fields written outside the walked statements (USE procedures, other
  // programs): never held, so never claimed.
  std::set<std::string> outside;
  // Decimal places the compiler keeps at least in the intermediate results
  // of the COMPUTE being folded; null when they are not known.
  std::optional<std::int64_t> dmax;
  std::map<std::string, KnownValue> seeds;  // qualified name -> seed value
  std::set<std::string> observed;
  bool stopped = false;
  bool final_stop = false;  // STOP RUN, GOBACK, EXIT PROGRAM
  // EXIT PROGRAM returns only from a program that is surely called; run as
  // a main program, execution goes on after it.
  bool exit_program_ends = true;
  // Code the walk did not follow may have left its path (a jump out, an
  // early end of the run): the walk's end is then not the run's end.
  bool left_path = false;
  // Counts each such finding, so that a range's summary can tell its own.
  std::uint64_t left_events = 0;
  // Counts jumps out of a performed range (and ranges that cannot be read):
  // control may come back through the range's end after running code no
  // one read.
  std::uint64_t jump_events = 0;
  const Procedures& procs;
  // Range summaries kept across folds (null: none kept), and the set the
  // range being summarised collects its forgotten fields in.
  std::map<Range, RangeSummary>* summaries = nullptr;
  NameSet* recorder = nullptr;
  // The numbers of the names a recorder holds (the memo's, when kept).
  NameTable& names;
  // The written-field scan: input-output statements also forget their
  // file's FILE STATUS field, and a READ's fields are recorded as filled.
  bool written_scan = false;
  // The written-field scan: per CALL of the program, the fields the called
  // code may write as its own code (the GLOBAL items a program of the file
  // and what it calls write; EXTERNAL items). Null: none known.
  const std::unordered_map<const ASTNode*, std::vector<std::string>>* call_writes = nullptr;
  // The written-field scan is reading a statement whose writes are the
  // program's own code's.
  bool code_write = false;
  std::int64_t budget = 0;
  bool exhausted = false;
  // Loop iterations the walk has read one by one (PERFORM n TIMES).
  std::int64_t unrolled = 0;
  // The arithmetic statement being folded has SIZE ERROR phrases: a result
  // too big for its receiver leaves the receiver as it was. The receivers
  // whose result surely did not fit.
  bool size_error_phrase = false;
  std::int64_t sure_size_errors = 0;
  // The paragraph the GO TO just walked sends the run to, when it is plain.
  std::optional<std::size_t> jump_target;
  // The walk reads a statement from no open PERFORM whose nested code's
  // jumps it meets again at their targets; the targets of those jumps.
  bool joins_allowed = false;
  std::vector<std::size_t> jumps_taken;
  // Whether the statement just walked may (or surely does) go on after the
  // period of its sentence by NEXT SENTENCE.
  SentenceSkip sentence_skip = SentenceSkip::None;
  // The written-field scan met an EXIT PARAGRAPH in a statement of a
  // paragraph: the run goes on at that paragraph's end, which a PERFORM of it
  // returns from. An EXIT SECTION leaves: even a PERFORM of the section's
  // last paragraph does not return from the section's end.
  bool paragraph_skip = false;
  // The written-field scan met an EXIT SECTION in a statement of a
  // paragraph of a section: the run goes on at the section's end, which a
  // PERFORM of the section (or of a range ending there) returns from.
  bool section_skip = false;
  // The main walk: whether the statement just walked, standing in a
  // paragraph it reads, may (or surely does) go on at the end of that
  // paragraph (EXIT PARAGRAPH) or of its section (EXIT SECTION).
  SentenceSkip end_skip = SentenceSkip::None;
  bool end_skip_section = false;
  void skip_to_end(SentenceSkip how, bool section) {
    end_skip = std::max(end_skip, how);
    end_skip_section = end_skip_section || section;
  }

  void leave() {
    left_path = true;
    ++left_events;
  }
  void erase(const std::string& qualified) {
    env.erase(qualified);
    if (!recorder) return;
    recorder->add(names.id(qualified));
    if (written_scan && code_write) recorder->add(names.id(std::string(kCodeMark) + qualified));
  }
  // Forgets what a summary says; false when the range has none yet.
  bool apply_summary(const Range& r) {
    if (!summaries) return false;
    const auto it = summaries->find(r);
    if (it == summaries->end()) return false;
    if (!env.empty())
      it->second.forgotten.each([&](std::uint32_t id) { env.erase(names.name(id)); });
    if (recorder) recorder->add_all(it->second.forgotten);
    if (it->second.leaves) leave();
    if (it->second.jumps) ++jump_events;
    return true;
  }

  bool step() {
    if (exhausted) return false;
    if (--budget < 0) exhausted = true;
    return !exhausted;
  }

  // Forgets every field a write through `name` can change.
  void forget(const std::string& name) {
    if (name.empty() || support::strip_chars(name, " .").empty()) return;
    for (const std::string& q : index.overlapped_fields(name)) erase(q);
    forget_aliases(name);
  }
  // Forgets what other parameters a write through `name` may reach (the
  // caller may pass one item for both).
  void forget_aliases(const std::string& name) {
    if (written_scan) return;
    for (const std::string& q : index.aliased_fields(name)) erase(q);
  }
  void forget_all(const std::vector<std::string>& names) {
    for (const std::string& n : names) forget(n);
  }
  // A READ fills the fields from its file: forgotten, and for the
  // written-field scan recorded apart (a fixture row supplies them).
  void fill(const std::string& name) {
    if (!written_scan || !recorder) {
      forget(name);
      return;
    }
    if (name.empty() || support::strip_chars(name, " .").empty()) return;
    for (const std::string& q : index.overlapped_fields(name)) {
      env.erase(q);
      recorder->add(names.id(std::string(kFilledMark) + q));
    }
  }
  // A field filled from outside: its seed when the caller gave one.
  void refill(const std::string& qualified) {
    const auto it = seeds.find(qualified);
    if (it != seeds.end() && !outside.count(qualified)) {
      env.insert_or_assign(qualified, it->second);
    } else {
      env.erase(qualified);
    }
  }
  // Stores `value` into the field `name` denotes, after forgetting what the
  // write overlays.
  void store(const std::string& name, const FoldField& field, KnownValue value) {
    forget(name);
    if (outside.count(field.qualified_name)) return;
    env.insert_or_assign(field.qualified_name, std::move(value));
  }
};

// --- Decimal operations: any fault or lost digit gives nothing -------------------------

template <class Op>
std::optional<Decimal> exact(Op op) {
  bool inexact = false;
  try {
    Decimal r = op(&inexact);
    if (inexact) return std::nullopt;
    return r;
  } catch (const support::DecimalError&) {
    return std::nullopt;
  }
}

std::optional<Decimal> d_add(const Decimal& a, const Decimal& b) {
  return exact([&](bool* f) { return Decimal::add(a, b, support::kDecimal28, f); });
}
std::optional<Decimal> d_sub(const Decimal& a, const Decimal& b) {
  return exact([&](bool* f) { return Decimal::subtract(a, b, support::kDecimal28, f); });
}
std::optional<Decimal> d_mul(const Decimal& a, const Decimal& b) {
  return exact([&](bool* f) { return Decimal::multiply(a, b, support::kDecimal28, f); });
}
std::optional<Decimal> d_div(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) return std::nullopt;
  return exact([&](bool* f) { return Decimal::divide(a, b, support::kDecimal28, f); });
}
// A quotient tested in the wide context: kept only when exact there.
std::optional<Decimal> exact_divide(const Decimal& a, const Decimal& b) {
  if (b.is_zero()) return std::nullopt;
  return exact([&](bool* f) { return Decimal::divide(a, b, support::kDecimal80, f); });
}

// --- Operands and writes -----------------------------------------------------------------

// ZERO, ZEROS and ZEROES: the number 0 where a number is read.
bool is_zero_word(std::string_view token) {
  const std::string word = support::ascii_upper(support::strip(token));
  return word == "ZERO" || word == "ZEROS" || word == "ZEROES";
}

std::optional<Decimal> resolve_operand(Fold& fold, const std::string& token) {
  if (_is_numeric_literal(token)) return literal_number(token);
  if (is_zero_word(token)) return Decimal();
  const auto field = _safe_resolve(fold.index, token);
  if (!field) return std::nullopt;
  const auto it = fold.env.find(field->qualified_name);
  if (it == fold.env.end()) return std::nullopt;
  if (const auto* d = std::get_if<Decimal>(&it->second)) return *d;
  return std::nullopt;
}

// A computed number into a target: stored when it fits exactly, otherwise
// the target and what it overlays are forgotten. A name that denotes no one
// elementary field (a group, a subscripted table entry) forgets all under it.
// Whether the integer part of `value` needs more digits than `field` has:
// a size error.
bool overflows(const Decimal& value, const FoldField& field) {
  if (field.category != FoldCategory::Numeric || field.binary || field.integer_digits < 0 ||
      field.integer_digits > 64)
    return false;
  mpz_class limit;
  mpz_ui_pow_ui(limit.get_mpz_t(), 10, static_cast<unsigned long>(field.integer_digits));
  const Decimal bound(false, limit, 0);
  return value.abs().compare(bound) >= 0;
}

void write_numeric(Fold& fold, const std::string& name, const std::optional<Decimal>& value) {
  const auto field = _safe_resolve(fold.index, name);
  if (fold.size_error_phrase && field && value && overflows(*value, *field)) {
    // Left as it was: the statement's SIZE ERROR phrase runs.
    ++fold.sure_size_errors;
    return;
  }
  if (field && value && field->numeric_edited && !field->edit_symbols.empty()) {
    // A result an edited receiver holds whole is edited into it.
    if (const auto edited = _edit_number(*value, *field, true)) {
      fold.store(name, *field, KnownValue(*edited));
    } else {
      fold.forget(name);
    }
    return;
  }
  if (!field || !value || !_fits_exactly(*value, *field)) {
    fold.forget(name);
    return;
  }
  fold.store(name, *field, *value);
}

void poison(Fold& fold, const std::vector<std::string>& a, const std::vector<std::string>& b = {}) {
  fold.forget_all(a);
  fold.forget_all(b);
}

// --- ROUNDED ------------------------------------------------------------------------------

// A result before it is stored: `dividend` over `divisor`, or the number
// `dividend` itself when there is no divisor. A quotient is kept apart
// because the compilers cut it to the places their intermediate result
// holds before a rounding mode looks at it.
struct PendingResult {
  Decimal dividend;
  std::optional<Decimal> divisor;
};

// The rounding mode of receiver `at` of a statement (`giving`: of its
// GIVING items): no value where it has no ROUNDED phrase, "" where the mode
// is not known (a statement marked ROUNDED whose phrases were not kept).
template <class Statement>
std::optional<std::string> receiver_rounding(const Statement& stmt, std::size_t at, bool giving) {
  std::optional<std::string> mode;
  if constexpr (std::is_same_v<Statement, st::ComputeStatement>) {
    mode = stmt.rounding_mode(at);
  } else {
    mode = stmt.rounding_mode(at, giving);
  }
  if (!mode && stmt.rounded && stmt.rounding_modes.empty()) return std::string();
  return mode;
}

// `value` rounded to `places` decimal places by `mode`, as both compilers
// store it; null where they may differ or the mode is not known. A
// quotient is cut by the compiler to at least one place beyond the
// receiver's before rounding: for NEAREST-AWAY-FROM-ZERO and TRUNCATION
// that place decides, for the other modes the digits beyond it matter too,
// so a quotient is rounded by them only when it needs no more places.
// PROHIBITED is claimed only where nothing is lost (otherwise IBM raises a
// size error and GnuCOBOL cuts), and never for a quotient.
std::optional<Decimal> rounded_result(const PendingResult& value, std::int64_t places,
                                      const std::string& mode) {
  constexpr std::int64_t kMaxShift = 200;
  if (places < 0 || places > 64) return std::nullopt;
  const Decimal& a = value.dividend;
  const Decimal one(1);
  const Decimal& b = value.divisor ? *value.divisor : one;
  if (b.is_zero()) return std::nullopt;
  // t: the magnitude truncated to places + 1 decimal places; rest: whether
  // anything is left beyond them.
  const std::int64_t shift = a.exponent() - b.exponent() + places + 1;
  if (shift > kMaxShift || shift < -kMaxShift) return std::nullopt;
  mpz_class num = a.coefficient();
  mpz_class den = b.coefficient();
  mpz_class scale;
  mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(shift >= 0 ? shift : -shift));
  if (shift >= 0)
    num *= scale;
  else
    den *= scale;
  if (num < 0) num = -num;
  if (den < 0) den = -den;
  const mpz_class t = num / den;
  const bool rest = num % den != 0;
  const bool quotient = value.divisor.has_value();
  const bool negative = (a.is_negative() != b.is_negative()) && !a.is_zero();
  const mpz_class last_mpz = t % 10;
  const long last = last_mpz.get_si();
  mpz_class kept = t / 10;
  const bool exact = last == 0 && !rest;
  // The place after the receiver's decides these two; the others need the
  // digits beyond it, which a quotient cut there no longer has.
  const bool cut_decides = mode == "NEAREST-AWAY-FROM-ZERO" || mode == "TRUNCATION";
  if (quotient && rest && !cut_decides) return std::nullopt;
  bool up = false;
  if (mode == "NEAREST-AWAY-FROM-ZERO") {
    up = last >= 5;
  } else if (mode == "TRUNCATION") {
    up = false;
  } else if (mode == "NEAREST-TOWARD-ZERO") {
    up = last > 5 || (last == 5 && rest);
  } else if (mode == "NEAREST-EVEN") {
    up = last > 5 || (last == 5 && (rest || kept % 2 != 0));
  } else if (mode == "AWAY-FROM-ZERO") {
    up = !exact;
  } else if (mode == "TOWARD-GREATER") {
    up = !exact && !negative;
  } else if (mode == "TOWARD-LESSER") {
    up = !exact && negative;
  } else if (mode == "PROHIBITED") {
    // GnuCOBOL stores 0 for an exact quotient of data items here.
    if (!exact || quotient) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (up) kept += 1;
  return Decimal(negative && kept != 0, kept, -places);
}

// Stores a statement's result into receiver `name`: rounded by `mode`
// when it has a ROUNDED phrase, else the exact number (a quotient only when
// exact), which must fit the receiver.
void write_result(Fold& fold, const std::string& name, const std::optional<PendingResult>& value,
                  const std::optional<std::string>& mode, const std::optional<Decimal>& unrounded) {
  if (!mode) {
    write_numeric(fold, name, unrounded);
    return;
  }
  const auto field = _safe_resolve(fold.index, name);
  // A numeric-edited receiver takes the number rounded to its own decimal
  // places, then edited.
  const bool edited = field && field->numeric_edited && !field->edit_symbols.empty();
  if (!field || !value || (field->category != FoldCategory::Numeric && !edited)) {
    fold.forget(name);
    return;
  }
  write_numeric(fold, name, rounded_result(*value, field->decimal_digits, *mode));
}

// --- MOVE --------------------------------------------------------------------------------

// The characters between a quoted literal's delimiters, each doubled
// delimiter read as one.
std::string quoted_body(const std::string& source) {
  const char q = source.front();
  std::string out;
  const std::string_view body = std::string_view(source).substr(1, source.size() - 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    out += body[i];
    if (body[i] == q && i + 1 < body.size() && body[i + 1] == q) ++i;
  }
  return out;
}

// What a figurative constant or an ALL literal fills its receiver with:
// its characters repeated from the left, or, for ZERO into a numeric
// receiver, the number 0.
struct FigurativeFill {
  // Empty for characters no text shows (HIGH-VALUE, LOW-VALUE, NULL,
  // an ALL hexadecimal literal): nothing is claimed from them.
  std::string pattern;
  bool zero = false;
};

std::optional<FigurativeFill> figurative_fill(const std::string& source) {
  std::string_view text = support::strip(source);
  bool all = false;
  if (text.size() > 4 && support::iequals_ascii(text.substr(0, 4), "ALL ")) {
    all = true;
    text = support::strip(text.substr(4));
  }
  const std::string word = support::ascii_upper(text);
  if (word == "ZERO" || word == "ZEROS" || word == "ZEROES") return FigurativeFill{"0", true};
  if (word == "SPACE" || word == "SPACES") return FigurativeFill{" ", false};
  // Under the compiler's default QUOTE option the quotation mark.
  if (word == "QUOTE" || word == "QUOTES") return FigurativeFill{"\"", false};
  if (word == "HIGH-VALUE" || word == "HIGH-VALUES" || word == "LOW-VALUE" ||
      word == "LOW-VALUES" || word == "NULL" || word == "NULLS")
    return FigurativeFill{};
  if (!all) return std::nullopt;
  const std::string literal(text);
  if (!_is_quoted_literal(literal)) return FigurativeFill{};
  std::string pattern = quoted_body(literal);
  // A character of several bytes may be cut where the receiver ends.
  if (std::any_of(pattern.begin(), pattern.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    pattern.clear();
  return FigurativeFill{pattern, false};
}

// The most bytes of a receiver whose text is spelled out: a table of
// millions of entries would take gigabytes; past this its fields are
// forgotten instead, which claims nothing about them.
constexpr std::int64_t kMaxSpelledBytes = std::int64_t{1} << 20;

// What an elementary receiver holds once `fill` is moved into it: ZERO is
// the number 0 in every numeric USAGE; a text receiver holds the pattern
// repeated over its size. The compilers do not agree on an ALL literal
// into a numeric item, nor on an ALL literal of several characters into a
// JUSTIFIED item; HIGH-VALUE and LOW-VALUE are not claimed.
std::optional<KnownValue> filled_value(const FigurativeFill& fill, const FoldField& field) {
  if (!field.edit_symbols.empty()) {
    // ZERO into a numeric-edited item is edited as the number 0; SPACES
    // into an alphanumeric-edited one fills its character positions.
    std::optional<std::string> edited;
    if (field.numeric_edited && fill.zero) edited = _edit_number(Decimal(), field);
    if (!field.numeric_edited && fill.pattern == " ") edited = _edit_text("", field);
    if (edited) return KnownValue(*edited);
    return std::nullopt;
  }
  if (field.category == FoldCategory::Numeric) {
    if (fill.zero) return KnownValue(Decimal());
    return std::nullopt;
  }
  if (field.category != FoldCategory::Text || field.national || fill.pattern.empty() ||
      field.size <= 0 || field.size > kMaxSpelledBytes ||
      (field.justified_right && fill.pattern.size() > 1))
    return std::nullopt;
  std::string out;
  const auto size = static_cast<std::size_t>(field.size);
  while (out.size() < size) out += fill.pattern;
  out.resize(size);
  return KnownValue(out);
}

// The characters a whole number sends to a text receiver: its digits with
// no sign, as many as the sender has (a literal's as written, leading
// zeros kept; a field's every PICTURE digit, a separate sign left out).
// Null for a literal written with a sign or a decimal point, a field with
// decimal places, or a value its PICTURE does not hold whole: IBM rejects
// or leaves those moves to the compiler.
std::optional<std::string> whole_number_text(const std::string& source,
                                             const std::optional<FoldField>& field,
                                             const Decimal& value) {
  if (!field) {
    if (source.empty() || source.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return source;
  }
  if (field->category != FoldCategory::Numeric || field->decimal_digits != 0 ||
      field->integer_digits <= 0 || field->integer_digits > 64 || !_fits_exactly(value, *field))
    return std::nullopt;
  if (!value.is_integer()) return std::nullopt;
  // The magnitude's digits (no sign), as the field's digits hold them.
  const std::string fixed = value.to_fixed(0, support::Rounding::Down);
  std::string digits = fixed.substr(fixed.find_first_not_of("+-"));
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() > static_cast<std::size_t>(field->integer_digits)) return std::nullopt;
  digits.insert(0, static_cast<std::size_t>(field->integer_digits) - digits.size(), '0');
  return digits;
}

// The value a MOVE sends; `text_size` gets the characters a text sender
// spans (a field's size: its value is kept without the trailing spaces).
// `number_text`, when given, gets what a whole number sends to a text
// receiver (`whole_number_text`).
std::optional<KnownValue> move_source(Fold& fold, const std::string& source,
                                      std::int64_t* text_size,
                                      std::optional<std::string>* number_text = nullptr) {
  *text_size = 0;
  if (number_text) number_text->reset();
  if (_is_numeric_literal(source)) {
    auto d = literal_number(source);
    if (!d) return std::nullopt;
    if (number_text) *number_text = whole_number_text(source, std::nullopt, *d);
    return KnownValue(*d);
  }
  if (_is_quoted_literal(source)) return KnownValue(quoted_body(source));
  const auto field = _safe_resolve(fold.index, source);
  if (!field) return std::nullopt;
  const auto it = fold.env.find(field->qualified_name);
  if (it == fold.env.end()) return std::nullopt;
  *text_size = text_capacity(*field);
  if (number_text) {
    if (const auto* d = std::get_if<Decimal>(&it->second))
      *number_text = whole_number_text(source, field, *d);
  }
  return it->second;
}

// What a numeric receiver holds of a number moved into it: the digits its
// PICTURE has room for, the excess high-order integer digits and low-order
// decimal places dropped (never rounded), and no sign when it is unsigned
// (MOVE 12345 to PIC 999 holds 345, 1.239 to PIC 9V99 1.23, -5 to PIC 99
// 5). Null for binary storage, where the compiler's TRUNC option decides.
std::optional<Decimal> moved_number(const Decimal& value, const FoldField& field) {
  if (field.category != FoldCategory::Numeric) return std::nullopt;
  if (_fits_exactly(value, field)) return value;
  // No PICTURE digits to go by (a floating-point item read as numeric) or
  // more than any PICTURE holds: nothing is claimed.
  constexpr std::int64_t kMaxDigits = 64;
  const std::int64_t kept = field.integer_digits + field.decimal_digits;
  if (field.binary || field.integer_digits < 0 || field.decimal_digits < 0 || kept <= 0 ||
      kept > kMaxDigits)
    return std::nullopt;
  mpz_class digits = value.coefficient();
  const std::int64_t shift = value.exponent() + field.decimal_digits;
  // A number whose digits all lie above or below the receiver's leaves
  // nothing of itself there.
  if (shift >= kept || -shift > value.digits()) {
    digits = 0;
  } else if (shift > 0) {
    mpz_class scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(shift));
    digits *= scale;
  } else if (shift < 0) {
    mpz_class scale;
    mpz_ui_pow_ui(scale.get_mpz_t(), 10, static_cast<unsigned long>(-shift));
    digits /= scale;
  }
  mpz_class room;
  mpz_ui_pow_ui(room.get_mpz_t(), 10, static_cast<unsigned long>(kept));
  digits %= room;
  const bool negative = value.is_negative() && field.is_signed && digits != 0;
  return Decimal(negative, digits, -field.decimal_digits);
}

// What one elementary field under a group holds once `bytes` (its bytes
// of the group) are moved in: a text field the bytes themselves; a zoned
// number the number its digits spell when every byte is a digit (a sign
// over the last digit reads as plus then, in both compilers); nothing for
// any other field, or for bytes of characters beyond ASCII (the group may
// cut one).
std::optional<KnownValue> group_piece_value(const FoldField& field, const std::string& bytes) {
  if (std::any_of(bytes.begin(), bytes.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return std::nullopt;
  if (field.category == FoldCategory::Text || !field.edit_symbols.empty()) {
    // An edited item takes the bytes as they come, as a text does.
    if (field.national) return std::nullopt;
    return KnownValue(bytes);
  }
  if (field.category != FoldCategory::Numeric || !field.zoned || field.binary ||
      field.integer_digits < 0 || field.decimal_digits < 0 ||
      field.integer_digits + field.decimal_digits != static_cast<std::int64_t>(bytes.size()) ||
      bytes.empty() || bytes.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return KnownValue(Decimal(false, mpz_class(bytes, 10), -field.decimal_digits));
}

// The bytes of an elementary field holding `value`, as a MOVE from it to a
// group sends them (see group_move_bytes); null where they are not known.
std::optional<std::string> field_bytes(const FoldField& field, const KnownValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) {
    if ((field.category != FoldCategory::Text && field.edit_symbols.empty()) || field.national ||
        field.size <= 0 || static_cast<std::int64_t>(text->size()) > field.size)
      return std::nullopt;
    std::string bytes = *text;
    bytes.append(static_cast<std::size_t>(field.size) - bytes.size(), ' ');
    return bytes;
  }
  const Decimal& number = std::get<Decimal>(value);
  if (field.category != FoldCategory::Numeric || !field.zoned || field.binary || field.is_signed ||
      number.is_negative() || field.decimal_digits < 0 || field.integer_digits < 0 ||
      !_fits_exactly(number, field))
    return std::nullopt;
  const std::int64_t width = field.integer_digits + field.decimal_digits;
  if (width <= 0 || width > 64) return std::nullopt;
  std::string digits = number.to_fixed(field.decimal_digits, support::Rounding::Down);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  if (static_cast<std::int64_t>(digits.size()) > width) return std::nullopt;
  digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  return digits;
}

// A group's bytes, when the known values of the fields under it give every
// one of them (fields sharing bytes must agree); null otherwise (a byte no
// field with a known value covers: slack, FILLER, a table, a binary field).
std::optional<std::string> group_bytes_known(Fold& fold, const std::string& name) {
  if (name.find('(') != std::string::npos) return std::nullopt;
  const auto layout = fold.index.group_layout(name);
  if (!layout || layout->size <= 0 || layout->size > (1 << 20)) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(layout->size), '\0');
  std::vector<bool> known(bytes.size(), false);
  for (const GroupPiece& piece : layout->pieces) {
    const auto it = fold.env.find(piece.field.qualified_name);
    if (it == fold.env.end() || fold.outside.count(piece.field.qualified_name)) continue;
    const auto part = field_bytes(piece.field, it->second);
    if (!part || static_cast<std::int64_t>(part->size()) != piece.length || piece.offset < 0 ||
        piece.offset + piece.length > layout->size)
      continue;
    for (std::int64_t i = 0; i < piece.length; ++i) {
      const auto at = static_cast<std::size_t>(piece.offset + i);
      const char byte = (*part)[static_cast<std::size_t>(i)];
      if (known[at] && bytes[at] != byte) return std::nullopt;
      bytes[at] = byte;
      known[at] = true;
    }
  }
  if (std::find(known.begin(), known.end(), false) != known.end()) return std::nullopt;
  return bytes;
}

// The bytes a MOVE to a group sends: a nonnumeric literal's characters, an
// unsigned whole numeric literal's digits, a text field's bytes (its value
// padded to its size), an unsigned zoned number's digits. Null where the
// compilers send other bytes or none is known (a signed or decimal number,
// a national or edited field).
std::optional<std::string> group_move_bytes(Fold& fold, const std::string& source) {
  if (_is_quoted_literal(source)) return quoted_body(source);
  if (_is_numeric_literal(source)) {
    if (source.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return source;
  }
  const auto field = _safe_resolve(fold.index, source);
  if (!field) return group_bytes_known(fold, source);
  const auto it = fold.env.find(field->qualified_name);
  if (it == fold.env.end()) return std::nullopt;
  return field_bytes(*field, it->second);
}

// A MOVE to a group: an alphanumeric move of the sender's bytes, cut or
// padded with spaces to the group's size, whatever its fields are; each
// field under the group takes the bytes at its place.
void apply_group_target(Fold& fold, const std::string& target,
                        const std::optional<std::string>& bytes) {
  fold.forget(target);
  if (!bytes || target.find('(') != std::string::npos) return;
  const auto layout = fold.index.group_layout(target);
  if (!layout || layout->size <= 0 || layout->size > kMaxSpelledBytes) return;
  std::string held = *bytes;
  held.resize(static_cast<std::size_t>(layout->size), ' ');
  for (const GroupPiece& piece : layout->pieces) {
    if (fold.outside.count(piece.field.qualified_name) || piece.offset < 0 || piece.length <= 0 ||
        piece.offset + piece.length > layout->size)
      continue;
    const std::string part =
        held.substr(static_cast<std::size_t>(piece.offset), static_cast<std::size_t>(piece.length));
    if (const auto value = group_piece_value(piece.field, part))
      fold.env.insert_or_assign(piece.field.qualified_name, *value);
  }
}

void apply_move_target(Fold& fold, const std::string& target,
                       const std::optional<KnownValue>& source, std::int64_t source_size,
                       const std::optional<std::string>& number_text = std::nullopt,
                       bool national_source = false) {
  const auto field = _safe_resolve(fold.index, target);
  if (!field || !source) {
    fold.forget(target);
    return;
  }
  if (std::holds_alternative<Decimal>(*source) && field->category == FoldCategory::Text &&
      !field->national && number_text) {
    // A whole number into a text field moves its digits as a text. Into a
    // JUSTIFIED field too short for them, IBM keeps the rightmost digits
    // and GnuCOBOL the leftmost of an unsigned field: not claimed.
    if (field->justified_right &&
        static_cast<std::int64_t>(number_text->size()) > text_capacity(*field)) {
      fold.forget(target);
      return;
    }
    apply_move_target(fold, target, KnownValue(*number_text),
                      static_cast<std::int64_t>(number_text->size()));
    return;
  }
  if (!field->edit_symbols.empty()) {
    // An edited receiver holds the characters the editing gives: a number
    // into a numeric-edited item, a text (or a whole number's digits) into
    // an alphanumeric-edited one. A text into a numeric-edited item is not
    // claimed.
    std::optional<std::string> edited;
    if (field->numeric_edited) {
      if (const auto* d = std::get_if<Decimal>(&*source)) edited = _edit_number(*d, *field);
    } else if (const auto* text = std::get_if<std::string>(&*source)) {
      if (!national_source) edited = _edit_text(*text, *field);
    } else if (number_text) {
      edited = _edit_text(*number_text, *field);
    }
    if (edited) {
      fold.store(target, *field, KnownValue(*edited));
    } else {
      fold.forget(target);
    }
    return;
  }
  if (const auto* d = std::get_if<Decimal>(&*source)) {
    if (const auto held = moved_number(*d, *field)) {
      fold.store(target, *field, *held);
    } else {
      fold.forget(target);
    }
    return;
  }
  const std::string& text = std::get<std::string>(*source);
  if (field->category != FoldCategory::Text) {
    fold.forget(target);
    return;
  }
  // A text is its bytes: the receiver keeps as many as its storage holds,
  // so a cut may fall inside a character of several bytes. Such a value is
  // no text this program can show whole, and it is not claimed.
  auto inside_character = [](const std::string& s, std::size_t at) {
    return at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80;
  };
  std::string kept = text;
  const std::int64_t capacity = text_capacity(*field);
  if (field->national) {
    // GnuCOBOL keeps the UTF-8 bytes two positions hold, IBM the characters
    // themselves: only a text both keep whole, at the left, is claimed.
    std::size_t chars = 0;
    for (std::size_t pos = 0; pos < kept.size(); ++chars) support::decode_utf8(kept, pos);
    if (field->justified_right || field->size <= 0 ||
        static_cast<std::int64_t>(chars) > field->size ||
        static_cast<std::int64_t>(kept.size()) > capacity) {
      fold.forget(target);
      return;
    }
    fold.store(target, *field, kept);
    return;
  }
  if (field->justified_right) {
    // The sender's trailing spaces are bytes it sends.
    if (static_cast<std::int64_t>(kept.size()) < source_size)
      kept.append(static_cast<std::size_t>(source_size - static_cast<std::int64_t>(kept.size())),
                  ' ');
  }
  if (capacity > 0) {
    const auto length = static_cast<std::int64_t>(kept.size());
    if (field->justified_right) {
      // Aligned right: a longer text loses its leftmost bytes, a shorter
      // one is padded with spaces on the left.
      if (length > capacity) {
        const auto cut = static_cast<std::size_t>(length - capacity);
        if (inside_character(kept, cut)) {
          fold.forget(target);
          return;
        }
        kept.erase(0, cut);
      } else {
        kept.insert(0, static_cast<std::size_t>(capacity - length), ' ');
      }
    } else if (length > capacity) {
      if (inside_character(kept, static_cast<std::size_t>(capacity))) {
        fold.forget(target);
        return;
      }
      kept.resize(static_cast<std::size_t>(capacity));
    }
  } else if (field->justified_right) {
    fold.forget(target);
    return;
  }
  fold.store(target, *field, kept);
}

// A figurative constant or ALL literal into one receiver: an elementary
// field takes what `filled_value` says; a group is filled byte by byte with
// the pattern repeated over it, and each field under it reads its bytes.
void apply_fill_target(Fold& fold, const std::string& target, const FigurativeFill& fill) {
  if (const auto field = _safe_resolve(fold.index, target)) {
    if (const auto held = filled_value(fill, *field)) {
      fold.store(target, *field, *held);
    } else {
      fold.forget(target);
    }
    return;
  }
  std::optional<std::string> bytes;
  if (!fill.pattern.empty()) {
    const auto layout =
        target.find('(') == std::string::npos ? fold.index.group_layout(target) : std::nullopt;
    if (layout && layout->size > 0 && layout->size <= kMaxSpelledBytes) {
      std::string repeated;
      while (static_cast<std::int64_t>(repeated.size()) < layout->size) repeated += fill.pattern;
      bytes = repeated;
    }
  }
  apply_group_target(fold, target, bytes);
}

// What a plain INITIALIZE moves into an elementary field: SPACES into a
// text, ZERO into a number; null for any other category.
std::optional<FigurativeFill> initialize_fill(const FoldField& field) {
  if (!field.edit_symbols.empty()) return figurative_fill(field.numeric_edited ? "ZERO" : "SPACES");
  if (field.category == FoldCategory::Text) return figurative_fill("SPACES");
  if (field.category == FoldCategory::Numeric) return figurative_fill("ZERO");
  return std::nullopt;
}

// A reference to the item a qualified name ("R.G.F") keys: "F OF G OF R".
std::string qualified_reference(const std::string& qualified) {
  std::string out;
  std::size_t end = qualified.size();
  while (true) {
    const std::size_t dot = qualified.rfind('.', end == 0 ? 0 : end - 1);
    const std::size_t start = dot == std::string::npos || dot >= end ? 0 : dot + 1;
    if (!out.empty()) out += " OF ";
    out += qualified.substr(start, end - start);
    if (start == 0) break;
    end = start - 1;
  }
  return out;
}

// What INITIALIZE does to one elementary item it reaches: its category's
// default (SPACES into a text or alphanumeric-edited item, ZERO into a
// number or numeric-edited one), the value of its VALUE clause under a TO
// VALUE phrase naming ALL or its category, the value of the REPLACING
// phrase of its category, nothing (a REPLACING phrase names another
// category and there is no TO DEFAULT), or what the fold cannot tell: a
// text item when ALPHABETIC or ALPHANUMERIC is named (the two are not told
// apart), a number with BLANK WHEN ZERO, an item of another category
// (pointers, floating point, national-edited ...), a VALUE clause not
// read. Under a TO VALUE phrase naming one category, IBM leaves an item of
// another category that has a VALUE clause to the other phrases, while
// GnuCOBOL moves its VALUE in too: such an item is not known.
struct InitializeStep {
  enum Kind { Default, Replace, Keep, Unknown, Value } kind = Unknown;
  const st::InitializeReplacing* clause = nullptr;
};

// The word INITIALIZE names an elementary item's category by: "" for a
// text item (ALPHABETIC and ALPHANUMERIC are not told apart); null for an
// item the fold does not initialize.
std::optional<std::string> initialize_category(const FoldField& field) {
  if (!field.edit_symbols.empty()) {
    if (field.numeric_edited && field.edit_symbols.find_first_not_of("9V") == std::string::npos)
      return std::nullopt;
    return std::string(field.numeric_edited ? "NUMERIC-EDITED" : "ALPHANUMERIC-EDITED");
  }
  if (field.category == FoldCategory::Numeric) return std::string("NUMERIC");
  if (field.category == FoldCategory::Text) return std::string(field.national ? "NATIONAL" : "");
  return std::nullopt;
}

// Whether a VALUE clause as written is one the fold moves in as a MOVE
// would: a figurative constant (ALL literals too), a number, or a single
// quoted literal holding no delimiter of its own.
bool movable_value_literal(const std::string& written) {
  if (figurative_fill(written)) return true;
  if (_is_numeric_literal(written)) return true;
  if (written.size() < 2 || (written.front() != '\'' && written.front() != '"') ||
      written.back() != written.front())
    return false;
  return written.find(written.front(), 1) == written.size() - 1 && _is_quoted_literal(written);
}

InitializeStep initialize_step(const st::InitializeStatement& stmt, const FoldField& field) {
  if (stmt.to_value) {
    const std::string named = support::ascii_upper(*stmt.to_value);
    if (field.initial == FoldField::InitialValue::Unknown) return {};
    if (field.initial == FoldField::InitialValue::Literal) {
      const auto category = initialize_category(field);
      if (named != "ALL" && (!category || category->empty() || *category != named)) return {};
      if (!movable_value_literal(field.value_literal)) return {};
      return {InitializeStep::Value};
    }
  }
  if (stmt.replacing_clauses.empty()) {
    // Under a TO VALUE phrase alone an item without a VALUE clause is left
    // as it was.
    if (stmt.to_value && !stmt.to_default) return {InitializeStep::Keep};
    if (initialize_fill(field)) return {InitializeStep::Default};
    return {};
  }
  const auto known_category = initialize_category(field);
  if (!known_category) return {};
  const std::string& category = *known_category;
  const st::InitializeReplacing* hit = nullptr;
  for (const st::InitializeReplacing& clause : stmt.replacing_clauses) {
    const std::string word = support::ascii_upper(clause.category);
    if (category.empty() && (word == "ALPHANUMERIC" || word == "ALPHABETIC")) return {};
    if (!hit && word == category) hit = &clause;
  }
  if (hit) return {InitializeStep::Replace, hit};
  if (stmt.to_default)
    return initialize_fill(field) ? InitializeStep{InitializeStep::Default} : InitializeStep{};
  return {InitializeStep::Keep};
}

// Writes one elementary item as `step` says; false where the item is to be
// forgotten.
bool apply_initialize_step(Fold& fold, const std::string& target, const FoldField& field,
                           const InitializeStep& step) {
  if (step.kind == InitializeStep::Default) {
    apply_fill_target(fold, target, *initialize_fill(field));
    return true;
  }
  if (step.kind != InitializeStep::Replace && step.kind != InitializeStep::Value)
    return step.kind == InitializeStep::Keep;
  // A literal or a figurative constant, moved as a MOVE moves it; a data
  // name may be written by the statement itself and is not read.
  const std::string& value =
      step.kind == InitializeStep::Value ? field.value_literal : step.clause->value;
  if (const auto fill = figurative_fill(value)) {
    apply_fill_target(fold, target, *fill);
    return true;
  }
  if (!_is_numeric_literal(value) && !_is_quoted_literal(value)) return false;
  std::int64_t size = 0;
  std::optional<std::string> number_text;
  const auto source = move_source(fold, value, &size, &number_text);
  if (!source) return false;
  apply_move_target(fold, target, source, size, number_text);
  return true;
}

// The bytes a plain SPACES or ZERO step of INITIALIZE leaves in a text
// field or an unsigned zoned number; null for any other step or field.
std::optional<std::string> initialize_piece_bytes(const InitializeStep& step,
                                                  const FoldField& field) {
  std::string word;
  if (step.kind == InitializeStep::Default) {
    word = field.category == FoldCategory::Numeric ? "ZERO" : "SPACES";
  } else if (step.kind == InitializeStep::Replace) {
    word = support::ascii_upper(support::strip(step.clause->value));
    if (word == "ZEROS" || word == "ZEROES") word = "ZERO";
    if (word == "SPACE") word = "SPACES";
  } else {
    return std::nullopt;
  }
  if (!field.edit_symbols.empty() || field.national || field.justified_right) return std::nullopt;
  if (word == "SPACES" && field.category == FoldCategory::Text && field.size > 0)
    return std::string(static_cast<std::size_t>(field.size), ' ');
  if (word == "ZERO" && field.category == FoldCategory::Numeric)
    return field_bytes(field, KnownValue(Decimal()));
  return std::nullopt;
}

// What INITIALIZE writes through `target` into the fields outside it that
// share its bytes (REDEFINES views over a table, or a record over it): a
// field takes the bytes written over its bytes as they were (a field whose
// bytes are all written needs no value before). Only where every byte
// INITIALIZE changes is known: each item it writes a SPACES or ZERO, no
// FILLER under a WITH FILLER; the items a REPLACING phrase leaves alone,
// FILLER items and a group's slack keep their bytes. `before` holds the
// fields' values as they were.
struct InitializeViews {
  SpanLayout span;
  std::string bytes;
  std::vector<bool> written;
  std::map<std::string, KnownValue> before;
};

std::optional<InitializeViews> initialize_views(Fold& fold, const st::InitializeStatement& stmt,
                                                const std::string& target) {
  if (stmt.to_value) return std::nullopt;
  auto span = fold.index.span_layout(target);
  if (!span || span->size <= 0 || span->size > kMaxSpelledBytes || span->views.empty() ||
      (span->filler && stmt.with_filler))
    return std::nullopt;
  InitializeViews out;
  out.bytes.assign(static_cast<std::size_t>(span->size), '\0');
  out.written.assign(out.bytes.size(), false);
  for (const GroupPiece& piece : span->written) {
    const InitializeStep step = initialize_step(stmt, piece.field);
    if (step.kind == InitializeStep::Keep) continue;
    const auto part = initialize_piece_bytes(step, piece.field);
    if (!part || static_cast<std::int64_t>(part->size()) != piece.length) return std::nullopt;
    out.bytes.replace(static_cast<std::size_t>(piece.offset), part->size(), *part);
    std::fill_n(out.written.begin() + piece.offset, piece.length, true);
  }
  for (const GroupPiece& view : span->views) {
    const auto it = fold.env.find(view.field.qualified_name);
    if (it != fold.env.end()) out.before.emplace(view.field.qualified_name, it->second);
  }
  out.span = std::move(*span);
  return out;
}

void apply_initialize_views(Fold& fold, const InitializeViews& views) {
  const auto size = static_cast<std::int64_t>(views.bytes.size());
  for (const GroupPiece& view : views.span.views) {
    const std::string& name = view.field.qualified_name;
    if (fold.outside.count(name) || view.length <= 0) continue;
    const std::int64_t lo = std::max<std::int64_t>(0, view.offset);
    const std::int64_t hi = std::min(size, view.offset + view.length);
    bool whole = view.offset >= 0 && view.offset + view.length <= size;
    for (std::int64_t i = lo; whole && i < hi; ++i)
      whole = views.written[static_cast<std::size_t>(i)];
    std::string held;
    if (whole) {
      held = views.bytes.substr(static_cast<std::size_t>(view.offset),
                                static_cast<std::size_t>(view.length));
    } else {
      const auto it = views.before.find(name);
      if (it == views.before.end()) continue;
      const auto old = field_bytes(view.field, it->second);
      if (!old || static_cast<std::int64_t>(old->size()) != view.length) continue;
      held = *old;
      for (std::int64_t i = lo; i < hi; ++i)
        if (views.written[static_cast<std::size_t>(i)])
          held[static_cast<std::size_t>(i - view.offset)] =
              views.bytes[static_cast<std::size_t>(i)];
    }
    if (const auto value = group_piece_value(view.field, held))
      fold.env.insert_or_assign(name, *value);
  }
}

// INITIALIZE writes each elementary item it reaches by its category (see
// initialize_step). Of a group, the named items under it; FILLER items,
// REDEFINES views and tables are forgotten (fold_initialize gives the
// fields that share their bytes what it writes there), and so is each item
// whose step is not known. An item a REPLACING phrase leaves alone keeps
// its value.
void fold_initialize_target(Fold& fold, const st::InitializeStatement& stmt,
                            const std::string& target) {
  if (const auto field = _safe_resolve(fold.index, target)) {
    const InitializeStep step = initialize_step(stmt, *field);
    if (step.kind == InitializeStep::Keep) return;
    if (!apply_initialize_step(fold, target, *field, step)) fold.forget(target);
    return;
  }
  const auto members =
      target.find('(') == std::string::npos ? fold.index.group_members(target) : std::nullopt;
  // The values of the items a REPLACING phrase may leave alone.
  std::map<std::string, KnownValue> before;
  if (members) {
    for (const GroupMember& m : *members) {
      if (!m.elementary || !m.plain || !m.field) continue;
      const auto it = fold.env.find(m.qualified_name);
      if (it != fold.env.end()) before.emplace(m.qualified_name, it->second);
    }
  }
  fold.forget(target);
  if (!members) return;
  for (const GroupMember& m : *members) {
    if (!m.elementary || !m.plain || !m.field || fold.outside.count(m.qualified_name)) continue;
    const InitializeStep step = initialize_step(stmt, *m.field);
    if (step.kind == InitializeStep::Keep) {
      const auto it = before.find(m.qualified_name);
      if (it != before.end()) fold.env.insert_or_assign(m.qualified_name, it->second);
      continue;
    }
    const std::string reference = qualified_reference(m.qualified_name);
    if (!apply_initialize_step(fold, reference, *m.field, step)) fold.forget(reference);
  }
}

void fold_initialize(Fold& fold, const st::InitializeStatement& stmt) {
  for (const std::string& target : stmt.targets) {
    const auto views = initialize_views(fold, stmt, target);
    fold_initialize_target(fold, stmt, target);
    if (views) apply_initialize_views(fold, *views);
  }
}

// MOVE CORRESPONDING A TO B: each elementary item of B whose name and
// qualifiers under B are those of an elementary item of A takes that item
// as a MOVE would; an item of B under a group that an elementary item of A
// pairs with, or paired with a group, is forgotten; every other item keeps
// its value. FILLER items, REDEFINES views, tables and RENAMES entries take
// no pair, and what they overlap is forgotten. Groups that share storage
// (or may, as parameters), or that cannot be read: B is forgotten.
// Whether two data names may share storage: a field one write reaches the
// other's does, or a caller may pass them as one.
bool may_share_storage(Fold& fold, const std::string& a, const std::string& b) {
  std::set<std::string> first;
  for (const std::string& q : fold.index.overlapped_fields(a)) first.insert(q);
  for (const std::string& q : fold.index.overlapped_fields(b))
    if (first.count(q)) return true;
  for (const std::string& q : fold.index.aliased_fields(b))
    if (first.count(q)) return true;
  return false;
}

void fold_move_corresponding_to(Fold& fold, const std::string& source, const std::string& target);

// With several receivers the groups take their items one after another,
// as that many statements of one receiver each; receivers that may share
// storage with each other are forgotten.
void fold_move_corresponding(Fold& fold, const st::MoveStatement& stmt) {
  if (stmt.targets.empty() || stmt.source.empty()) {
    poison(fold, stmt.targets);
    return;
  }
  for (std::size_t i = 0; i < stmt.targets.size(); ++i) {
    for (std::size_t j = i + 1; j < stmt.targets.size(); ++j) {
      if (may_share_storage(fold, stmt.targets[i], stmt.targets[j])) {
        poison(fold, stmt.targets);
        return;
      }
    }
  }
  for (const std::string& target : stmt.targets)
    fold_move_corresponding_to(fold, stmt.source, target);
}

void fold_move_corresponding_to(Fold& fold, const std::string& source, const std::string& target) {
  const auto from = fold.index.group_members(source);
  const auto to = fold.index.group_members(target);
  if (!from || !to || may_share_storage(fold, source, target)) {
    fold.forget(target);
    return;
  }
  std::map<std::vector<std::string>, const GroupMember*> sent;
  for (const GroupMember& a : *from) sent.emplace(a.path, &a);
  // The item of A an item of B pairs with, and whether an elementary item
  // of A pairs with a group holding it.
  auto pairing = [&](const GroupMember& b) -> std::pair<const GroupMember*, bool> {
    const auto it = sent.find(b.path);
    std::vector<std::string> prefix = b.path;
    bool under_elementary = false;
    while (prefix.size() > 1) {
      prefix.pop_back();
      const auto up = sent.find(prefix);
      if (up != sent.end() && up->second->elementary) under_elementary = true;
    }
    return {it == sent.end() ? nullptr : it->second, under_elementary};
  };
  // How many written items of B cover each field of it.
  std::map<std::string, int> covered;
  for (const GroupMember& b : *to) {
    const auto [a, under_elementary] = pairing(b);
    if (under_elementary || (a && (a->elementary || b.elementary)))
      for (const std::string& q : fold.index.overlapped_fields(b.qualified_name)) ++covered[q];
  }
  struct Planned {
    std::string target;
    std::optional<KnownValue> value;
    std::int64_t size = 0;
    std::optional<std::string> number_text;
  };
  std::vector<Planned> moves;
  std::vector<std::pair<std::string, KnownValue>> kept;
  for (const GroupMember& b : *to) {
    if (!b.elementary || !b.plain || !b.field || fold.outside.count(b.qualified_name)) continue;
    const auto [a, under_elementary] = pairing(b);
    const auto count = covered.find(b.qualified_name);
    if (count == covered.end()) {
      if (const auto it = fold.env.find(b.qualified_name); it != fold.env.end())
        kept.emplace_back(b.qualified_name, it->second);
      continue;
    }
    if (under_elementary || count->second != 1 || !a || !a->elementary || !a->plain || !a->field)
      continue;
    Planned p{b.qualified_name, std::nullopt, 0, std::nullopt};
    p.target = qualified_reference(b.qualified_name);
    p.value = move_source(fold, qualified_reference(a->qualified_name), &p.size, &p.number_text);
    moves.push_back(std::move(p));
  }
  fold.forget(target);
  for (const auto& [name, value] : kept) {
    const std::string reference = qualified_reference(name);
    if (const auto field = _safe_resolve(fold.index, reference);
        field && field->qualified_name == name)
      fold.store(reference, *field, value);
  }
  for (const Planned& p : moves) apply_move_target(fold, p.target, p.value, p.size, p.number_text);
}

// A receiver written with a reference modification of literal places on a
// text field, "A ( 2 : 1 )" or "A(2:)": the field's name, and the first
// byte (from 0) and the length of the part; null for any other receiver.
struct PartTarget {
  std::string name;
  std::int64_t start = 0;
  std::optional<std::int64_t> length;
};

std::optional<PartTarget> literal_part_target(const std::string& target) {
  const std::size_t open = target.find('(');
  if (open == std::string::npos || target.back() != ')' ||
      target.find('(', open + 1) != std::string::npos)
    return std::nullopt;
  std::string inside = target.substr(open + 1, target.size() - open - 2);
  inside.erase(std::remove(inside.begin(), inside.end(), ' '), inside.end());
  const std::size_t colon = inside.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string first = inside.substr(0, colon);
  const std::string count = inside.substr(colon + 1);
  auto whole = [](const std::string& digits) -> std::optional<std::int64_t> {
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return std::nullopt;
    return std::stoll(digits);
  };
  const auto start = whole(first);
  if (!start || *start < 1) return std::nullopt;
  PartTarget out{std::string(support::strip(target.substr(0, open))), *start - 1, std::nullopt};
  if (!count.empty()) {
    out.length = whole(count);
    if (!out.length || *out.length < 1) return std::nullopt;
  }
  if (out.name.empty()) return std::nullopt;
  return out;
}

// MOVE to a part of a text field: the part takes the sender's bytes, cut
// or padded with spaces to its length; the rest of the field keeps its
// bytes. Claimed only when the field's bytes and the sender's are known and
// the part lies inside the field.
void apply_part_target(Fold& fold, const std::string& target, const PartTarget& part,
                       const std::optional<std::string>& bytes) {
  const auto field = _safe_resolve(fold.index, part.name);
  std::optional<std::string> before;
  if (field) {
    const auto it = fold.env.find(field->qualified_name);
    if (it != fold.env.end()) before = field_bytes(*field, it->second);
  }
  fold.forget(target);
  if (!field || !bytes || !before || field->category != FoldCategory::Text || field->national ||
      field->justified_right || field->size <= 0 || part.start >= field->size)
    return;
  const std::int64_t length = part.length.value_or(field->size - part.start);
  if (part.start + length > field->size) return;
  std::string sent = *bytes;
  sent.resize(static_cast<std::size_t>(length), ' ');
  std::string held = *before;
  held.replace(static_cast<std::size_t>(part.start), static_cast<std::size_t>(length), sent);
  if (std::any_of(held.begin(), held.end(),
                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return;
  fold.store(part.name, *field, held);
}

void fold_move(Fold& fold, const st::MoveStatement& stmt) {
  if (stmt.is_corresponding) {
    fold_move_corresponding(fold, stmt);
    return;
  }
  if (const auto fill = figurative_fill(stmt.source)) {
    for (const std::string& t : stmt.targets) apply_fill_target(fold, t, *fill);
    return;
  }
  std::int64_t source_size = 0;
  std::optional<std::string> number_text;
  std::optional<KnownValue> source =
      stmt.source.empty() ? std::nullopt
                          : move_source(fold, stmt.source, &source_size, &number_text);
  // A group sends its bytes, when they are all known, as a text.
  if (!source && !stmt.source.empty() && !_safe_resolve(fold.index, stmt.source)) {
    if (auto bytes = group_bytes_known(fold, stmt.source)) {
      source_size = static_cast<std::int64_t>(bytes->size());
      source = KnownValue(std::move(*bytes));
    }
  }
  // A group or a part of a field receives the sender's bytes, worked out
  // before any receiver is written, like the value.
  auto group_receiver = [&](const std::string& t) {
    return t.find('(') == std::string::npos && !_safe_resolve(fold.index, t) &&
           fold.index.group_layout(t).has_value();
  };
  std::optional<std::string> bytes;
  if (!stmt.source.empty() &&
      std::any_of(stmt.targets.begin(), stmt.targets.end(), [&](const std::string& t) {
        return group_receiver(t) || literal_part_target(t).has_value();
      }))
    bytes = group_move_bytes(fold, stmt.source);
  // A receiver whose storage overlaps the sender's, other than the sender
  // itself: IBM leaves the result unpredictable and GnuCOBOL moves byte by
  // byte and reads the changed sender for the receivers after it. That
  // receiver and those after it are not claimed.
  std::set<std::string> sender_storage;
  if (!stmt.source.empty() && !_is_quoted_literal(stmt.source) &&
      !_is_numeric_literal(stmt.source)) {
    for (const std::string& q : fold.index.overlapped_fields(stmt.source)) sender_storage.insert(q);
  }
  const auto sender_field = _safe_resolve(fold.index, stmt.source);
  bool overlapped = false;
  for (const std::string& t : stmt.targets) {
    if (!overlapped && !sender_storage.empty()) {
      const auto receiver = _safe_resolve(fold.index, t);
      const bool itself =
          receiver && sender_field && receiver->qualified_name == sender_field->qualified_name;
      if (!itself) {
        for (const std::string& q : fold.index.overlapped_fields(t))
          if (sender_storage.count(q)) overlapped = true;
      }
    }
    if (overlapped) {
      fold.forget(t);
    } else if (group_receiver(t)) {
      apply_group_target(fold, t, bytes);
    } else if (const auto part = literal_part_target(t)) {
      apply_part_target(fold, t, *part, bytes);
    } else {
      apply_move_target(fold, t, source, source_size, number_text,
                        sender_field && sender_field->national);
    }
  }
}

// --- ADD and SUBTRACT --------------------------------------------------------------------

// Receivers of a statement with several, in order, and whether each may
// still be claimed: once one that shares storage with a sending operand is
// written, GnuCOBOL reads the new value for the receivers after it where
// IBM leaves the result undefined, so those are forgotten.
class ReceiverOrder {
 public:
  ReceiverOrder(Fold& fold, const std::vector<std::string>& senders) : fold_(fold) {
    for (const std::string& s : senders)
      for (const std::string& q : fold.index.overlapped_fields(s)) shared_.insert(q);
  }
  // Whether `name`, the next receiver, may be claimed; notes what it writes.
  bool next(const std::string& name) {
    const bool claimable = !spoiled_;
    if (!shared_.empty()) {
      for (const std::string& q : fold_.index.overlapped_fields(name))
        if (shared_.count(q)) spoiled_ = true;
    }
    return claimable;
  }

 private:
  Fold& fold_;
  std::set<std::string> shared_;
  bool spoiled_ = false;
};

// ADD CORRESPONDING A TO B, SUBTRACT CORRESPONDING A FROM B: each
// elementary numeric item of B whose name and qualifiers under B are those
// of an elementary numeric item of A takes the sum (the difference) as
// ADD (SUBTRACT) of the two would; every other item keeps its value. A
// pair one side of which is neither a number nor a text (an edited item,
// floating point) may pair or not: its item of B is forgotten. FILLER
// items, REDEFINES views, tables and RENAMES entries take no pair. Groups
// that share storage (or may), or that cannot be read: B is forgotten.
void fold_add_subtract_corresponding(Fold& fold, const st::ArithmeticStatement& stmt, bool add) {
  if (stmt.source_operands.size() != 1 || stmt.targets.empty() || !stmt.givings.empty()) {
    poison(fold, stmt.targets, stmt.givings);
    return;
  }
  const std::string& source = stmt.source_operands.front();
  for (std::size_t i = 0; i < stmt.targets.size(); ++i) {
    const std::string& target = stmt.targets[i];
    const auto from = fold.index.group_members(source);
    const auto to = fold.index.group_members(target);
    if (!from || !to || may_share_storage(fold, source, target)) {
      fold.forget(target);
      continue;
    }
    std::map<std::vector<std::string>, const GroupMember*> sent;
    for (const GroupMember& a : *from) sent.emplace(a.path, &a);
    struct Pair {
      std::string receiver;
      std::optional<Decimal> result;
    };
    std::vector<Pair> pairs;
    std::vector<std::string> unknown;
    for (const GroupMember& b : *to) {
      if (!b.elementary) continue;
      const auto it = sent.find(b.path);
      if (it == sent.end() || !it->second->elementary) continue;
      const GroupMember& a = *it->second;
      if (!a.plain || !b.plain) continue;
      const FoldCategory ca = a.field ? a.field->category : FoldCategory::Other;
      const FoldCategory cb = b.field ? b.field->category : FoldCategory::Other;
      if (ca == FoldCategory::Text || cb == FoldCategory::Text) continue;
      if (ca != FoldCategory::Numeric || cb != FoldCategory::Numeric ||
          fold.outside.count(b.qualified_name)) {
        unknown.push_back(b.qualified_name);
        continue;
      }
      const auto x = resolve_operand(fold, qualified_reference(a.qualified_name));
      const auto y = resolve_operand(fold, qualified_reference(b.qualified_name));
      std::optional<Decimal> r;
      if (x && y) r = add ? d_add(*y, *x) : d_sub(*y, *x);
      pairs.push_back({b.qualified_name, r});
    }
    for (const std::string& q : unknown) fold.forget(qualified_reference(q));
    const auto mode = receiver_rounding(stmt, i, false);
    for (const Pair& p : pairs) {
      const std::optional<PendingResult> pending =
          p.result ? std::optional<PendingResult>(PendingResult{*p.result, std::nullopt})
                   : std::nullopt;
      write_result(fold, qualified_reference(p.receiver), pending, mode, p.result);
    }
  }
}

void fold_add_subtract(Fold& fold, const st::ArithmeticStatement& stmt, bool add) {
  if (stmt.is_corresponding) {
    fold_add_subtract_corresponding(fold, stmt, add);
    return;
  }
  // The sending operands as written, repeats kept: ADD 1 1 TO B adds 2.
  std::optional<Decimal> total = Decimal();
  if (stmt.source_operands.empty()) total.reset();
  for (const std::string& s : stmt.source_operands) {
    const auto v = resolve_operand(fold, s);
    if (!v || !total) {
      total.reset();
      break;
    }
    total = d_add(*total, *v);
  }
  auto pending = [](const std::optional<Decimal>& v) -> std::optional<PendingResult> {
    if (!v) return std::nullopt;
    return PendingResult{*v, std::nullopt};
  };
  if (!stmt.givings.empty()) {
    if (!total || stmt.targets.size() > 1) {
      poison(fold, stmt.givings);
      return;
    }
    std::optional<Decimal> base = Decimal();
    if (!stmt.targets.empty()) base = resolve_operand(fold, stmt.targets.front());
    if (!base) {
      poison(fold, stmt.givings);
      return;
    }
    const auto result = add ? d_add(*base, *total) : d_sub(*base, *total);
    std::vector<std::string> senders = stmt.source_operands;
    senders.insert(senders.end(), stmt.targets.begin(), stmt.targets.end());
    ReceiverOrder order(fold, senders);
    for (std::size_t i = 0; i < stmt.givings.size(); ++i) {
      if (!order.next(stmt.givings[i])) {
        fold.forget(stmt.givings[i]);
        continue;
      }
      write_result(fold, stmt.givings[i], pending(result), receiver_rounding(stmt, i, true),
                   result);
    }
    return;
  }
  if (!total) {
    poison(fold, stmt.targets);
    return;
  }
  ReceiverOrder order(fold, stmt.source_operands);
  for (std::size_t i = 0; i < stmt.targets.size(); ++i) {
    const std::string& t = stmt.targets[i];
    const auto current = order.next(t) ? resolve_operand(fold, t) : std::nullopt;
    if (!current) {
      fold.forget(t);
      continue;
    }
    const auto result = add ? d_add(*current, *total) : d_sub(*current, *total);
    write_result(fold, t, pending(result), receiver_rounding(stmt, i, false), result);
  }
}

// --- MULTIPLY and DIVIDE -----------------------------------------------------------------

void fold_multiply(Fold& fold, const st::MultiplyStatement& stmt) {
  if (stmt.source_operands.size() != 2) {
    poison(fold, stmt.targets, stmt.givings);
    return;
  }
  const auto first = resolve_operand(fold, stmt.source_operands[0]);
  auto store = [&](const std::string& name, const std::optional<Decimal>& product,
                   const std::optional<std::string>& mode) {
    std::optional<PendingResult> value;
    if (product) value = PendingResult{*product, std::nullopt};
    write_result(fold, name, value, mode, product);
  };
  if (!stmt.givings.empty()) {
    const auto second = resolve_operand(fold, stmt.source_operands[1]);
    if (!first || !second) {
      poison(fold, stmt.givings);
      return;
    }
    const auto product = d_mul(*first, *second);
    ReceiverOrder order(fold, stmt.source_operands);
    for (std::size_t i = 0; i < stmt.givings.size(); ++i) {
      store(stmt.givings[i], order.next(stmt.givings[i]) ? product : std::nullopt,
            receiver_rounding(stmt, i, true));
    }
    return;
  }
  if (!first) {
    poison(fold, stmt.targets);
    return;
  }
  // MULTIPLY A BY B C: each receiver is multiplied by A.
  ReceiverOrder order(fold, {stmt.source_operands[0]});
  for (std::size_t i = 0; i < stmt.targets.size(); ++i) {
    const auto current =
        order.next(stmt.targets[i]) ? resolve_operand(fold, stmt.targets[i]) : std::nullopt;
    store(stmt.targets[i], current ? d_mul(*first, *current) : std::nullopt,
          receiver_rounding(stmt, i, false));
  }
}

void fold_divide(Fold& fold, const st::DivideStatement& stmt) {
  if (stmt.remainder && !stmt.remainder->empty()) fold.forget(*stmt.remainder);
  const std::string mode = stmt.division_mode.value_or("");
  if ((mode != "BY" && mode != "INTO") || stmt.source_operands.size() != 2) {
    poison(fold, stmt.targets, stmt.givings);
    return;
  }
  // A quotient is stored when exact, or rounded from the dividend and the
  // divisor where the receiver is ROUNDED.
  auto store = [&](const std::string& name, const std::optional<Decimal>& dividend,
                   const std::optional<Decimal>& divisor, const std::optional<std::string>& how) {
    std::optional<PendingResult> value;
    std::optional<Decimal> quotient;
    if (dividend && divisor) {
      value = PendingResult{*dividend, *divisor};
      quotient = exact_divide(*dividend, *divisor);
    }
    write_result(fold, name, value, how, quotient);
  };
  const auto first = resolve_operand(fold, stmt.source_operands[0]);
  if (!stmt.givings.empty()) {
    const auto second = resolve_operand(fold, stmt.source_operands[1]);
    if (!first || !second) {
      poison(fold, stmt.givings);
      return;
    }
    ReceiverOrder order(fold, stmt.source_operands);
    for (std::size_t i = 0; i < stmt.givings.size(); ++i) {
      const auto how = receiver_rounding(stmt, i, true);
      if (!order.next(stmt.givings[i]))
        store(stmt.givings[i], std::nullopt, std::nullopt, how);
      else if (mode == "BY")
        store(stmt.givings[i], first, second, how);
      else
        store(stmt.givings[i], second, first, how);
    }
    return;
  }
  if (mode == "BY" || !first) {
    poison(fold, stmt.targets);
    return;
  }
  ReceiverOrder order(fold, {stmt.source_operands[0]});
  for (std::size_t i = 0; i < stmt.targets.size(); ++i) {
    store(stmt.targets[i],
          order.next(stmt.targets[i]) ? resolve_operand(fold, stmt.targets[i]) : std::nullopt,
          first, receiver_rounding(stmt, i, false));
  }
}

// --- COMPUTE -----------------------------------------------------------------------------

constexpr int kMaxExpressionDepth = 256;

std::optional<Decimal> eval_expr(Fold& fold, const st::ExprOperand& node, int depth);

std::optional<Decimal> eval_node(Fold& fold, const ASTNode* node, int depth) {
  if (!node || depth > kMaxExpressionDepth) return std::nullopt;
  if (dynamic_cast<const st::FunctionCall*>(node)) return std::nullopt;
  if (const auto* a = dynamic_cast<const st::ArithmeticExpression*>(node)) {
    if (a->operator_ == "NEGATE") {
      if (!a->right_operand) return std::nullopt;
      const auto r = eval_expr(fold, *a->right_operand, depth + 1);
      if (!r) return std::nullopt;
      return r->negated();
    }
    if (!a->left_operand || !a->right_operand) return std::nullopt;
    const auto l = eval_expr(fold, *a->left_operand, depth + 1);
    const auto r = eval_expr(fold, *a->right_operand, depth + 1);
    if (!l || !r) return std::nullopt;
    if (a->operator_ == "+") return d_add(*l, *r);
    if (a->operator_ == "-") return d_sub(*l, *r);
    if (a->operator_ == "*") return d_mul(*l, *r);
    if (a->operator_ == "/") {
      // The compiler cuts a quotient to the decimal places its intermediate
      // result keeps (at least dmax): A / B * B with A = 10, B = 4 is 8 in
      // whole numbers. Only a quotient that needs no more is claimed.
      const auto q = exact_divide(*l, *r);
      if (!q || !fold.dmax || q->normalized().exponent() < -*fold.dmax) return std::nullopt;
      return d_div(*l, *r);
    }
    if (a->operator_ == "**") {
      // A whole, non-negative literal exponent only: a data item or a
      // negative or fractional exponent goes through floating point (and
      // GnuCOBOL gets 2 ** -1 wrong), and 0 ** 0 is a size error.
      const auto* text = std::get_if<std::string>(&*a->right_operand);
      if (!text || !_is_numeric_literal(*text) || r->is_negative() || !r->is_integer()) {
        return std::nullopt;
      }
      const auto n = r->to_int64();
      if (!n || *n > 64 || (*n == 0 && l->is_zero())) return std::nullopt;
      return exact([&](bool* f) { return Decimal::power(*l, *n, support::kDecimal28, f); });
    }
    return std::nullopt;
  }
  if (const auto* e = dynamic_cast<const st::CobolExpression*>(node)) {
    if (e->expression_type == st::ExpressionType::OPERAND && !e->operands.empty()) {
      return resolve_operand(fold, e->operands.front());
    }
  }
  return std::nullopt;
}

std::optional<Decimal> eval_expr(Fold& fold, const st::ExprOperand& node, int depth) {
  if (const auto* text = std::get_if<std::string>(&node)) return resolve_operand(fold, *text);
  return eval_node(fold, std::get<NodePtr>(node).get(), depth);
}

// Decimal places written in a numeric literal ("1.50" and "1,50" have two).
std::int64_t literal_decimals(std::string_view text) {
  const std::size_t point = text.find_first_of(".,");
  return point == std::string_view::npos ? 0 : static_cast<std::int64_t>(text.size() - point - 1);
}

// The most decimal places of the operands outside divisors and exponents,
// the least the compiler's intermediate results keep; null when an operand
// is not a field or literal it knows.
std::optional<std::int64_t> operand_decimals(Fold& fold, const ASTNode* root) {
  std::int64_t most = 0;
  struct Item {
    const st::ExprOperand* operand;
    const ASTNode* node;
    bool counted;  // outside a divisor or an exponent
    int depth;
  };
  std::vector<Item> stack{{nullptr, root, true, 0}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.depth > kMaxExpressionDepth) return std::nullopt;
    const ASTNode* node = item.node;
    std::optional<std::string> leaf;
    if (item.operand) {
      if (const auto* text = std::get_if<std::string>(item.operand)) {
        leaf = *text;
      } else {
        node = std::get<NodePtr>(*item.operand).get();
      }
    }
    if (!leaf) {
      if (!node) return std::nullopt;
      if (const auto* a = dynamic_cast<const st::ArithmeticExpression*>(node)) {
        const bool cuts = a->operator_ == "/" || a->operator_ == "**";
        if (a->left_operand)
          stack.push_back({&*a->left_operand, nullptr, item.counted, item.depth + 1});
        if (a->right_operand) {
          stack.push_back({&*a->right_operand, nullptr, item.counted && !cuts, item.depth + 1});
        }
        continue;
      }
      const auto* e = dynamic_cast<const st::CobolExpression*>(node);
      if (!e || e->expression_type != st::ExpressionType::OPERAND || e->operands.empty()) {
        return std::nullopt;
      }
      leaf = e->operands.front();
    }
    std::int64_t places = 0;
    if (_is_numeric_literal(*leaf)) {
      places = literal_decimals(*leaf);
    } else if (is_zero_word(*leaf)) {
      places = 0;
    } else {
      const auto field = _safe_resolve(fold.index, *leaf);
      if (!field || field->category != FoldCategory::Numeric) return std::nullopt;
      places = field->decimal_digits;
    }
    if (item.counted) most = std::max(most, places);
  }
  return most;
}

void fold_compute(Fold& fold, const st::ComputeStatement& stmt) {
  if (!stmt.expression_tree) {
    poison(fold, stmt.targets);
    return;
  }
  fold.dmax = operand_decimals(fold, stmt.expression_tree.get());
  for (const std::string& t : stmt.targets) {
    const auto field = _safe_resolve(fold.index, t);
    if (!field) {
      fold.dmax.reset();
    } else if (fold.dmax) {
      fold.dmax = std::max(*fold.dmax, field->decimal_digits);
    }
  }
  const auto value = eval_node(fold, stmt.expression_tree.get(), 0);
  // A receiver with ROUNDED rounds the final result; a quotient there is
  // kept as its dividend and divisor, as the compiler cuts it for rounding.
  std::optional<PendingResult> pending;
  if (stmt.rounded) {
    const auto* root = dynamic_cast<const st::ArithmeticExpression*>(stmt.expression_tree.get());
    if (root && root->operator_ == "/" && root->left_operand && root->right_operand) {
      const auto l = eval_expr(fold, *root->left_operand, 1);
      const auto r = eval_expr(fold, *root->right_operand, 1);
      if (l && r && !r->is_zero()) pending = PendingResult{*l, *r};
    } else if (value) {
      pending = PendingResult{*value, std::nullopt};
    }
  }
  fold.dmax.reset();
  for (std::size_t i = 0; i < stmt.targets.size(); ++i) {
    write_result(fold, stmt.targets[i], pending, receiver_rounding(stmt, i, false), value);
  }
}

// --- What a statement writes -------------------------------------------------------------

void add_name(std::vector<std::string>& out, const std::optional<std::string>& name) {
  if (name && !name->empty()) out.push_back(*name);
}

// The data names one statement may write in its own phrases (statements
// nested in its clauses answer for themselves): the model's read/write
// query, EXEC CICS and EXEC DLI blocks included, and the record a WRITE,
// REWRITE or RELEASE ... FROM fills first (the query lists it as read,
// being what the verb sends out).
std::vector<std::string> written_names(const ASTNode& node) {
  std::vector<std::string> out;
  for (const models::DataRef& ref : models::data_access(node).writes) {
    std::string name = ref.name;
    for (const std::string& q : ref.qualifiers) name += " OF " + q;
    out.push_back(std::move(name));
  }
  if (const auto* w = dynamic_cast<const st::IOWriteStatement*>(&node)) {
    if (w->from_clause && !w->from_clause->empty()) add_name(out, w->record_name);
  } else if (const auto* r = dynamic_cast<const st::IORewriteStatement*>(&node)) {
    add_name(out, r->record_name);
  } else if (const auto* rel = dynamic_cast<const st::ReleaseStatement*>(&node)) {
    add_name(out, rel->record_name);
  }
  return out;
}

// --- Poisoning ---------------------------------------------------------------------------

// An EXEC CICS block that ends the task (RETURN, XCTL, ABEND, SEND PAGE
// RELEASE) ends the program.
bool ends_cics_task(const ASTNode& node) {
  return program_flow::is_exec_cics(node) && program_flow::read_cics(node).ends_task;
}

// RETURN keeps its AT END phrases under their own names.
constexpr std::array<std::string_view, 14> kHandlerBodyAttrs = {
    "at_end_clause",      "not_at_end_clause",      "at_end",        "not_at_end",
    "invalid_key_clause", "not_invalid_key_clause", "at_eop_clause", "not_at_eop_clause",
    "on_size_error",      "not_on_size_error",      "on_overflow",   "not_on_overflow",
    "on_exception",       "not_on_exception"};

std::vector<std::string> loop_variables(const st::PerformStatement& p) {
  std::vector<std::string> out;
  if (p.varying_clause && !p.varying_clause->variable.empty()) {
    out.push_back(p.varying_clause->variable);
  }
  for (const auto& a : p.after_clauses) {
    if (!a.variable.empty()) out.push_back(a.variable);
  }
  return out;
}

// The VARYING items of a PERFORM change as it runs, by its own code.
void forget_loop_variables(Fold& fold, const st::PerformStatement& p) {
  const bool before = fold.code_write;
  fold.code_write = true;
  fold.forget_all(loop_variables(p));
  fold.code_write = before;
}

// The files (or records) whose FILE STATUS an input-output statement sets.
std::vector<std::string> status_owners(const ASTNode& node) {
  std::vector<std::string> out;
  if (const auto* r = dynamic_cast<const st::IOReadStatement*>(&node)) {
    add_name(out, r->file_name);
  } else if (const auto* w = dynamic_cast<const st::IOWriteStatement*>(&node)) {
    add_name(out, w->file_name);
    add_name(out, w->record_name);
  } else if (const auto* rw = dynamic_cast<const st::IORewriteStatement*>(&node)) {
    add_name(out, rw->file_name);
    add_name(out, rw->record_name);
  } else if (const auto* o = dynamic_cast<const st::IOOpenStatement*>(&node)) {
    out = o->file_names;
  } else if (const auto* c = dynamic_cast<const st::IOCloseStatement*>(&node)) {
    out = c->file_names;
  } else if (const auto* s = dynamic_cast<const st::IOStartStatement*>(&node)) {
    add_name(out, s->file_name);
  } else if (const auto* d = dynamic_cast<const st::IODeleteStatement*>(&node)) {
    add_name(out, d->file_name);
  } else if (const auto* u = dynamic_cast<const st::IOUnlockStatement*>(&node)) {
    add_name(out, u->file_name);
  }
  return out;
}

// The names a statement could write, for code that is not executed.
// Every input-output statement sets its file's FILE STATUS field; every
// embedded call fills its communication area.
void forget_status(Fold& fold, const ASTNode& node) {
  for (const std::string& owner : status_owners(node)) {
    for (const std::string& q : fold.index.file_status_fields(owner)) fold.forget(q);
  }
  if (dynamic_cast<const models::ExecSQLStatement*>(&node)) {
    fold.forget_all({"SQLCA", "SQLCODE", "SQLSTATE"});
  } else if (node.node_type == "EXEC_CICS") {
    fold.forget("DFHEIBLK");
  }
}

// Whether a CALL goes to one of the DL/I interfaces, whose segment areas
// hold what the database hands out.
bool call_reaches_dli(const st::CallStatement& call) {
  if (!call.called_program) return false;
  std::string name = support::ascii_upper(*call.called_program);
  name.erase(std::remove_if(name.begin(), name.end(),
                            [](char c) { return c == '\'' || c == '"' || c == ' '; }),
             name.end());
  return name == "CBLTDLI" || name == "AIBTDLI" || name == "CEETDLI";
}

// Statements whose writes come from outside the program, as a fixture
// supplies them: ACCEPT, a DL/I call and the embedded calls. What another
// program writes into a CALL's BY REFERENCE items no fixture supplies: the
// caller's own code may as well have written them.
bool fills_from_outside(const ASTNode& node) {
  if (const auto* call = dynamic_cast<const st::CallStatement*>(&node))
    return call_reaches_dli(*call);
  return dynamic_cast<const st::IOAcceptStatement*>(&node) ||
         dynamic_cast<const models::ExecSQLStatement*>(&node) || node.node_type == "EXEC_CICS" ||
         node.node_type == "EXEC_IMS";
}

// After a WRITE its record area, and after a CLOSE the records of the
// files closed, hold nothing the program may count on (the file's other
// records share the area, what REDEFINEs or RENAMEs them too). No code
// writes them: the written-field scan records nothing.
void forget_released_records(Fold& fold, const ASTNode& node) {
  if (fold.written_scan) return;
  // A file's or a record's name: the fields of the file's records.
  std::vector<std::string> released;
  if (const auto* w = dynamic_cast<const st::IOWriteStatement*>(&node)) {
    add_name(released, w->file_name);
    add_name(released, w->record_name);
    if (w->record_name && !w->record_name->empty()) fold.forget(*w->record_name);
  } else if (const auto* c = dynamic_cast<const st::IOCloseStatement*>(&node)) {
    released.assign(c->file_names.begin(), c->file_names.end());
  }
  for (const std::string& owner : released)
    for (const std::string& q : fold.index.file_record_fields(owner)) fold.forget(q);
}

void forget_written(Fold& fold, const ASTNode& node) {
  forget_status(fold, node);
  struct CodeWrite {
    Fold& fold;
    bool before;
    ~CodeWrite() { fold.code_write = before; }
  } restore{fold, fold.code_write};
  fold.code_write = !fills_from_outside(node);
  if (const auto* r = dynamic_cast<const st::IOReadStatement*>(&node)) {
    if (r->into_target && !r->into_target->empty()) fold.fill(*r->into_target);
    if (r->file_name && !r->file_name->empty()) {
      for (const std::string& q : fold.index.file_record_fields(*r->file_name)) fold.fill(q);
    }
    // Without INTO the record named is the one filled.
    if (!r->into_target || r->into_target->empty()) {
      if (r->record_name) fold.fill(*r->record_name);
    }
    return;
  }
  if (dynamic_cast<const st::CallStatement*>(&node)) {
    // The called program may reach the caller's storage this program's
    // LINKAGE items stand for (an EXTERNAL item, an address kept earlier).
    for (const std::string& q : fold.index.caller_storage_fields()) fold.erase(q);
    // What the called code writes into the storage both programs share no
    // fixture supplies: the caller's own code may as well have written it.
    if (fold.call_writes) {
      if (const auto it = fold.call_writes->find(&node); it != fold.call_writes->end()) {
        for (const std::string& q : it->second) fold.erase(q);
      }
    }
  }
  if (const auto* c = dynamic_cast<const st::CollateStatement*>(&node)) {
    // The sort file's records and the record areas of the USING files (read
    // into the sort) and of the GIVING files (written from it) change.
    std::vector<std::string> files = c->giving_files;
    files.insert(files.end(), c->using_files.begin(), c->using_files.end());
    if (c->file_name) files.push_back(*c->file_name);
    for (const std::string& f : files) {
      for (const std::string& q : fold.index.file_record_fields(f)) fold.forget(q);
    }
  }
  fold.forget_all(written_names(node));
  forget_released_records(fold, node);
}

// The statement lists nested directly in a statement.
std::vector<const StatementList*> nested_lists(const ASTNode& node) {
  std::vector<const StatementList*> out;
  if (const auto* i = dynamic_cast<const st::IfStatement*>(&node)) {
    out.push_back(&i->then_statements);
    out.push_back(&i->else_statements);
  }
  if (const auto* stmt = dynamic_cast<const CobolStatement*>(&node)) {
    for (std::string_view attr : kHandlerBodyAttrs) {
      const auto* clause = stmt->find_clause(attr);
      if (clause && *clause) out.push_back(&**clause);
    }
  }
  if (const auto* e = dynamic_cast<const st::EvaluateStatement*>(&node)) {
    for (const auto& w : e->when_clauses) {
      if (w) out.push_back(&w->statements);
    }
    if (e->default_when) out.push_back(&e->default_when->statements);
  }
  if (const auto* s = dynamic_cast<const st::SearchStatement*>(&node)) {
    for (const auto& w : s->when_clauses) out.push_back(&w.statements);
  }
  return out;
}

// The procedures a statement runs besides its nested lists: SORT and
// MERGE input and output procedures, an XML PARSE processing procedure.
std::vector<std::optional<Range>> called_procedures(const Procedures& procs, const ASTNode& node) {
  std::vector<std::optional<Range>> out;
  if (const auto* s = dynamic_cast<const st::SortStatement*>(&node)) {
    if (s->input_procedure)
      out.push_back(procs.range_of(s->input_procedure, s->input_procedure_thru, &node));
  }
  if (const auto* c = dynamic_cast<const st::CollateStatement*>(&node)) {
    if (c->output_procedure) {
      out.push_back(procs.range_of(c->output_procedure, c->output_procedure_thru, &node));
    }
  }
  if (const auto* x = dynamic_cast<const st::XmlJsonStatement*>(&node)) {
    if (x->processing_procedure) {
      out.push_back(procs.range_of(x->processing_procedure, x->processing_procedure_thru, &node));
    }
  }
  return out;
}

// Where a list of statements is being read: its own list, then (for a
// performed range) the paragraphs still to come.
struct Cursor {
  std::span<const NodePtr> list;
  bool has_list = false;
  std::size_t next = 0;
  std::size_t para_next = 0;
  std::size_t para_end = 0;
  std::optional<std::size_t> paragraph;  // the paragraph the statements belong to

  static Cursor of_list(std::span<const NodePtr> list, std::optional<std::size_t> paragraph) {
    Cursor c;
    c.list = list;
    c.has_list = true;
    c.paragraph = paragraph;
    return c;
  }
  static Cursor of_range(Range r) {
    Cursor c;
    c.para_next = r.lo;
    c.para_end = r.hi;
    return c;
  }
  const NodePtr* advance(const Procedures& procs) {
    while (!has_list || next >= list.size()) {
      if (para_next >= para_end) return nullptr;
      paragraph = para_next;
      list = procs.paragraphs[para_next++]->statements;
      has_list = true;
      next = 0;
    }
    return &list[next++];
  }
};

// The scope in which poisoned code runs: the performed range whose
// statements are forgotten as a whole (a jump inside it changes nothing
// forgotten), and whether an inline loop body is open (EXIT PERFORM leaves
// only the loop).
struct Scope {
  std::optional<Range> range;
  bool in_loop = false;
  // NEXT SENTENCE here goes on after the period of the sentence the walk
  // is reading in a paragraph: the walk forgets the rest of that sentence
  // and goes on after it, so the jump does not leave its path.
  bool sentence_walked = false;
};

// Notes a transfer of control in code the walk does not follow. When it
// can leave the walked path (a jump out of the poisoned scope, an early end
// of the run, leaving a paragraph the walk goes on reading), the values the
// walk reaches afterwards are not what the run ends with.
void note_transfer(Fold& fold, const ASTNode& node, const Scope& scope,
                   std::optional<std::size_t> paragraph) {
  if (const auto* g = dynamic_cast<const st::GoStatement*>(&node)) {
    std::vector<std::string> targets = g->target_paragraphs;
    if (targets.empty() && g->target_paragraph) targets.push_back(*g->target_paragraph);
    if (targets.empty()) {
      fold.leave();
      if (scope.range) ++fold.jump_events;
    }
    for (const std::string& t : targets) {
      const auto r = fold.procs.range_of(t, &node);
      if (!scope.range && r && fold.joins_allowed && !fold.procs.has_alter &&
          r->lo < fold.procs.paragraphs.size()) {
        // Code the walk reads from no open PERFORM may jump ahead: the walk
        // meets what the jump carries where the target paragraph starts.
        fold.jumps_taken.push_back(r->lo);
        continue;
      }
      if (!scope.range || !r || !scope.range->contains(*r)) fold.leave();
      if (scope.range && (!r || !scope.range->contains(*r))) ++fold.jump_events;
    }
  } else if (dynamic_cast<const st::StopStatement*>(&node) ||
             dynamic_cast<const st::GobackStatement*>(&node) || ends_cics_task(node)) {
    fold.leave();
  } else if (const auto* x = dynamic_cast<const st::ExitStatement*>(&node); x && x->exit_type) {
    const st::ExitType kind = *x->exit_type;
    if (st::exits_program(kind)) {
      fold.leave();
    } else if (kind == st::ExitType::PARAGRAPH) {
      // Scanning a paragraph's statement for what it writes, the end of its
      // paragraph is still on the scanned path; a walk reading on leaves it.
      if (!scope.range && fold.written_scan && scope.sentence_walked && paragraph)
        fold.paragraph_skip = true;
      else if (!scope.range && !fold.written_scan && scope.sentence_walked && paragraph)
        fold.skip_to_end(SentenceSkip::Maybe, false);
      else if (!scope.range)
        fold.leave();
    } else if (kind == st::ExitType::SECTION) {
      const std::string section = paragraph ? fold.procs.section_of[*paragraph] : std::string();
      const auto it = fold.procs.sections.find(section);
      if (!scope.range && !fold.written_scan && scope.sentence_walked && paragraph &&
          it != fold.procs.sections.end()) {
        // The walk decides where the section's end lies in what it reads.
        fold.skip_to_end(SentenceSkip::Maybe, true);
      } else if (!scope.range && fold.written_scan && scope.sentence_walked && paragraph &&
                 it != fold.procs.sections.end()) {
        // As for EXIT PARAGRAPH: the section's end is on the scanned path.
        fold.section_skip = true;
      } else if (!scope.range || it == fold.procs.sections.end() ||
                 !scope.range->contains(it->second)) {
        fold.leave();
      }
    } else if (!scope.in_loop) {
      fold.leave();  // EXIT PERFORM [CYCLE] out of a walked inline PERFORM
    }
  } else if (dynamic_cast<const st::NextSentenceStatement*>(&node)) {
    if (scope.range) return;
    if (scope.sentence_walked)
      fold.sentence_skip = std::max(fold.sentence_skip, SentenceSkip::Maybe);
    else
      fold.leave();
  }
}

// Forgets everything `start` could write: directly, in nested blocks and
// through the procedures it performs. A range is poisoned once per call:
// forgetting is idempotent, and re-poisoning would make programs whose
// paragraphs perform one another repeatedly cost exponential time. The
// record is keyed by the whole range, so a range that reaches further than
// one seen before is still read to its end.
void poison_from(Fold& fold, Cursor start, Scope scope) {
  // Each performed range read here is summarised on the way (its fields,
  // whether it may leave), for later folds of the program to reuse. A range
  // that reaches one still open (a cycle) cannot tell all it forgets.
  struct Record {
    Range range;
    NameSet names;
    std::uint64_t left_start = 0;
    std::uint64_t jump_start = 0;
    bool complete = true;
  };
  struct Frame {
    Cursor cursor;
    Scope scope;
    bool records = false;
  };
  NameSet* const outer_recorder = fold.recorder;
  std::vector<Record> records;
  std::vector<Frame> frames;
  std::set<Range> done;
  auto recorder_now = [&] {
    fold.recorder = records.empty() ? outer_recorder : &records.back().names;
  };
  auto open_range = [&](const Range& r) {
    if (fold.summaries) {
      records.push_back({r, {}, fold.left_events, fold.jump_events, true});
      recorder_now();
    }
    frames.push_back({Cursor::of_range(r), Scope{r, false}, fold.summaries != nullptr});
  };
  auto push_range = [&](const std::optional<Range>& r) {
    if (!r) return;
    if (!done.insert(*r).second) {
      // Read earlier in this call: forgotten already, but a summary being
      // made must still list what it forgets.
      if (!fold.apply_summary(*r)) {
        for (Record& rec : records) rec.complete = false;
      }
      return;
    }
    if (fold.apply_summary(*r)) return;
    open_range(*r);
  };
  if (!start.has_list && scope.range) {
    push_range(scope.range);
  } else {
    if (scope.range) done.insert(*scope.range);
    frames.push_back({start, scope, false});
  }
  while (!frames.empty()) {
    if (fold.exhausted) break;
    Frame& top = frames.back();
    const NodePtr* slot = top.cursor.advance(fold.procs);
    if (!slot) {
      if (top.records) {
        Record rec = std::move(records.back());
        records.pop_back();
        if (rec.complete) {
          (*fold.summaries)[rec.range] = RangeSummary{rec.names, fold.left_events != rec.left_start,
                                                      fold.jump_events != rec.jump_start};
        }
        if (!records.empty())
          records.back().names.add_all(rec.names);
        else if (outer_recorder)
          outer_recorder->add_all(rec.names);
        recorder_now();
      }
      frames.pop_back();
      continue;
    }
    const NodePtr node = *slot;
    if (!node || !fold.step()) continue;
    const Scope inherited = top.scope;
    const std::optional<std::size_t> paragraph = top.cursor.paragraph;
    if (const auto* p = dynamic_cast<const st::PerformStatement*>(node.get())) {
      forget_loop_variables(fold, *p);
      if (!p->inline_statements.empty()) {
        Scope inner = inherited;
        inner.in_loop = inherited.in_loop || st::is_loop(p->perform_type);
        frames.push_back({Cursor::of_list(p->inline_statements, paragraph), inner, false});
      } else {
        const auto r = fold.procs.range_of(p->target_paragraph, p->thru_paragraph, p);
        // A range that cannot be read runs code no one read.
        if (!r && p->target_paragraph && !p->target_paragraph->empty()) ++fold.jump_events;
        push_range(r);
      }
      continue;
    }
    note_transfer(fold, *node, inherited, paragraph);
    forget_written(fold, *node);
    for (const auto& r : called_procedures(fold.procs, *node)) {
      if (!r) {
        fold.leave();  // an unknown procedure: anything may run
        ++fold.jump_events;
      }
      push_range(r);
    }
    for (const StatementList* list : nested_lists(*node)) {
      if (!list->empty()) frames.push_back({Cursor::of_list(*list, paragraph), inherited, false});
    }
  }
  fold.recorder = outer_recorder;
}

void poison_written(Fold& fold, std::span<const NodePtr> statements,
                    std::optional<std::size_t> paragraph, Scope scope) {
  poison_from(fold, Cursor::of_list(statements, paragraph), scope);
}

// --- Statement walk ----------------------------------------------------------------------

void mark_observed(Fold& fold, const std::string& operand) {
  if (operand.find('(') != std::string::npos) return;
  const auto field = _safe_resolve(fold.index, operand);
  if (field) fold.observed.insert(field->qualified_name);
}

// A field filled by READ or ACCEPT takes its seed, or is forgotten.
void refill_all(Fold& fold, const std::vector<std::string>& qualified_names) {
  for (const std::string& q : qualified_names) fold.refill(q);
}

// What the walk goes on with after a statement: the statements of an
// inline PERFORM, or a performed range.
struct Pushed {
  std::optional<Range> range;
  const StatementList* body = nullptr;
  // The PERFORM names a section alone: its run returns from the section's
  // end, where EXIT SECTION goes.
  bool whole_section = false;
  // Times the body or range runs, one after another.
  std::int64_t repeat = 1;
  // A range run once before `range` (a SORT's input procedure before its
  // output procedure), and whether it is a section performed whole.
  std::optional<Range> first;
  bool first_whole_section = false;
};

// Whether an EXIT PERFORM (not CYCLE) stands anywhere in `list`: it ends an
// inline loop before its count or condition does.
bool holds_exit_perform(const StatementList& list, int depth = 0) {
  if (depth > kMaxExpressionDepth) return true;
  for (const NodePtr& node : list) {
    if (!node) continue;
    if (const auto* x = dynamic_cast<const st::ExitStatement*>(node.get());
        x && x->exit_type && *x->exit_type == st::ExitType::PERFORM)
      return true;
    for (const StatementList* nested : nested_lists(*node)) {
      if (holds_exit_perform(*nested, depth + 1)) return true;
    }
    if (const auto* p = dynamic_cast<const st::PerformStatement*>(node.get());
        p && holds_exit_perform(p->inline_statements, depth + 1))
      return true;
  }
  return false;
}

// A simple condition's truth where both its operands are known numbers;
// NOT, AND and OR of such. Null otherwise.
std::optional<bool> known_condition(Fold& fold, const ASTNode* node, int depth) {
  if (!node || depth > kMaxExpressionDepth) return std::nullopt;
  if (const auto* l = dynamic_cast<const st::LogicalExpression*>(node)) {
    const auto right = known_condition(fold, l->right_condition.get(), depth + 1);
    if (l->operator_ == "NOT") return right ? std::optional<bool>(!*right) : std::nullopt;
    const auto left = known_condition(fold, l->left_condition.get(), depth + 1);
    if (!left || !right) return std::nullopt;
    if (l->operator_ == "AND") return *left && *right;
    if (l->operator_ == "OR") return *left || *right;
    return std::nullopt;
  }
  if (const auto* c = dynamic_cast<const st::ConditionalExpression*>(node)) {
    if (!c->left_operand || !c->right_operand) return std::nullopt;
    const auto a = eval_expr(fold, *c->left_operand, depth + 1);
    const auto b = eval_expr(fold, *c->right_operand, depth + 1);
    if (!a || !b) return std::nullopt;
    const int cmp = a->compare(*b);
    const auto& op = c->operator_;
    if (op == "EQUAL") return cmp == 0;
    if (op == "NOT_EQUAL") return cmp != 0;
    if (op == "GREATER") return cmp > 0;
    if (op == "LESS") return cmp < 0;
    if (op == "GREATER_OR_EQUAL") return cmp >= 0;
    if (op == "LESS_OR_EQUAL") return cmp <= 0;
    return std::nullopt;
  }
  const auto* e = dynamic_cast<const st::CobolExpression*>(node);
  if (e && e->expression_type == st::ExpressionType::CONDITION && e->condition_tree)
    return known_condition(fold, e->condition_tree.get(), depth + 1);
  return std::nullopt;
}

// Iterations a fold unrolls in all, and in one loop.
constexpr std::int64_t kMaxUnrolledTotal = 2000;
constexpr std::int64_t kMaxUnrolledLoop = 64;

// PERFORM n TIMES with a count known when it starts (a literal, or a field
// whose value is known: a change to it in the body does not change the
// count) runs its body n times: the walk reads it that many times. Null
// when the count is not known, is large, or the inline body holds an EXIT
// PERFORM.
std::optional<Pushed> unrolled_times(Fold& fold, const st::PerformStatement& stmt) {
  if (stmt.perform_type != st::PerformType::TIMES || !stmt.times_count) return std::nullopt;
  std::optional<std::int64_t> count;
  if (const auto* n = std::get_if<std::int64_t>(&*stmt.times_count)) {
    count = *n;
  } else if (const auto value = resolve_operand(fold, std::get<std::string>(*stmt.times_count))) {
    if (value->is_integer()) count = value->to_int64();
  }
  if (!count || *count < 0 || *count > kMaxUnrolledLoop ||
      fold.unrolled + *count > kMaxUnrolledTotal)
    return std::nullopt;
  if (!stmt.inline_statements.empty()) {
    if (holds_exit_perform(stmt.inline_statements)) return std::nullopt;
    fold.unrolled += *count;
    return Pushed{std::nullopt, &stmt.inline_statements, false, *count, std::nullopt, false};
  }
  const auto r = fold.procs.range_of(stmt.target_paragraph, stmt.thru_paragraph, &stmt);
  if (!r) return std::nullopt;
  const bool whole_section = (!stmt.thru_paragraph || stmt.thru_paragraph->empty()) &&
                             fold.procs.sections.count(support::upper(
                                 std::string(support::strip(*stmt.target_paragraph))));
  fold.unrolled += *count;
  return Pushed{r, nullptr, whole_section, *count, std::nullopt, false};
}

// PERFORM VARYING I FROM a BY b UNTIL c of one dimension: the value I
// holds once the loop ends, when the body neither writes I, b or what the
// condition reads, nor leaves the loop another way. Before or after the
// test, the loop ends at the first of a, a + b, a + 2b ... for which the
// condition holds. Every value on the way must fit I's PICTURE exactly
// (a cut one could loop for ever). `walk_body` forgets what the body
// writes; the result is null when the value is not known.
template <class WalkBody>
std::optional<Decimal> varying_final_value(Fold& fold, const st::PerformStatement& stmt,
                                           WalkBody walk_body) {
  const auto& v = stmt.varying_clause;
  const std::optional<FoldField> field = v && stmt.after_clauses.empty() && stmt.until_condition
                                             ? _safe_resolve(fold.index, v->variable)
                                             : std::nullopt;
  const std::optional<Decimal> from = field && field->category == FoldCategory::Numeric &&
                                              !holds_exit_perform(stmt.inline_statements)
                                          ? resolve_operand(fold, v->from_value)
                                          : std::nullopt;
  if (!from || !_fits_exactly(*from, *field)) {
    forget_loop_variables(fold, stmt);
    walk_body();
    return std::nullopt;
  }
  // I holds `from` while the body runs first: a write to it in the body
  // forgets it.
  fold.store(v->variable, *field, *from);
  const std::uint64_t left_before = fold.left_events;
  const std::uint64_t jumps_before = fold.jump_events;
  walk_body();
  const auto held = fold.env.find(field->qualified_name);
  const bool kept = held != fold.env.end() && held->second == KnownValue(*from) &&
                    fold.left_events == left_before && fold.jump_events == jumps_before;
  // The step is read at each step: one that is I itself changes with it.
  fold.env.erase(field->qualified_name);
  const auto by = resolve_operand(fold, v->by_value);
  if (!kept || !by || by->is_zero() || !_fits_exactly(*by, *field)) {
    forget_loop_variables(fold, stmt);
    return std::nullopt;
  }
  Decimal value = *from;
  for (std::int64_t k = 0; k <= 10000; ++k) {
    if (!_fits_exactly(value, *field)) break;
    fold.env.insert_or_assign(field->qualified_name, value);
    const auto done = known_condition(fold, stmt.until_condition.get(), 0);
    fold.env.erase(field->qualified_name);
    if (!done) break;
    if (*done) return value;
    const auto next = d_add(value, *by);
    if (!next) break;
    value = *next;
  }
  forget_loop_variables(fold, stmt);
  return std::nullopt;
}

std::optional<Pushed> walk_perform(Fold& fold, const st::PerformStatement& stmt,
                                   std::optional<std::size_t> paragraph, bool sentence_walked) {
  if (st::is_loop(stmt.perform_type)) {
    if (auto times = unrolled_times(fold, stmt)) {
      if (times->repeat == 0) return std::nullopt;
      return times;
    }
    // A loop: its body runs any number of times, none included, and its
    // control variables change as it runs.
    auto walk_body = [&] {
      if (!stmt.inline_statements.empty()) {
        poison_written(fold, stmt.inline_statements, paragraph,
                       Scope{std::nullopt, true, sentence_walked});
      } else if (const auto r =
                     fold.procs.range_of(stmt.target_paragraph, stmt.thru_paragraph, &stmt)) {
        poison_from(fold, Cursor::of_range(*r), Scope{r, false});
      } else if (stmt.target_paragraph && !stmt.target_paragraph->empty()) {
        fold.leave();
      }
    };
    if (stmt.perform_type != st::PerformType::VARYING) {
      forget_loop_variables(fold, stmt);
      walk_body();
    } else if (const auto last = varying_final_value(fold, stmt, walk_body)) {
      forget_loop_variables(fold, stmt);
      write_numeric(fold, stmt.varying_clause->variable, *last);
    }
    return std::nullopt;
  }
  if (!stmt.inline_statements.empty())
    return Pushed{std::nullopt, &stmt.inline_statements, false, 1, std::nullopt, false};
  if (!stmt.target_paragraph || stmt.target_paragraph->empty()) return std::nullopt;
  const auto r = fold.procs.range_of(stmt.target_paragraph, stmt.thru_paragraph, &stmt);
  if (!r) {
    // A backward THRU or an unknown name: what runs is not a plain range.
    fold.stopped = true;
    return std::nullopt;
  }
  const bool whole_section = (!stmt.thru_paragraph || stmt.thru_paragraph->empty()) &&
                             fold.procs.sections.count(support::upper(
                                 std::string(support::strip(*stmt.target_paragraph))));
  return Pushed{r, nullptr, whole_section, 1, std::nullopt, false};
}

// A SORT or MERGE runs its input procedure once, then its output
// procedure once: the walk follows them as performed ranges. Null when the
// statement names no procedure or one the walk cannot read.
std::optional<Pushed> sort_procedures(Fold& fold, const ASTNode& node) {
  const auto* c = dynamic_cast<const st::CollateStatement*>(&node);
  if (!c) return std::nullopt;
  auto whole = [&](const std::optional<std::string>& name, const std::optional<std::string>& thru) {
    return (!thru || thru->empty()) && name &&
           fold.procs.sections.count(support::upper(std::string(support::strip(*name))));
  };
  std::optional<Range> input;
  bool input_whole = false;
  if (const auto* s = dynamic_cast<const st::SortStatement*>(&node); s && s->input_procedure) {
    input = fold.procs.range_of(s->input_procedure, s->input_procedure_thru, &node);
    if (!input) return std::nullopt;
    input_whole = whole(s->input_procedure, s->input_procedure_thru);
  }
  std::optional<Range> output;
  if (c->output_procedure) {
    output = fold.procs.range_of(c->output_procedure, c->output_procedure_thru, &node);
    if (!output) return std::nullopt;
  }
  if (!input && !output) return std::nullopt;
  if (!output) return Pushed{input, nullptr, input_whole, 1, std::nullopt, false};
  return Pushed{output, nullptr, whole(c->output_procedure, c->output_procedure_thru),
                1,      input,   input_whole};
}

// SET condition-name TO TRUE moves the condition's first value into its
// item, as a MOVE of that literal does (the SET's writes are forgotten
// first). A condition over a group, or one whose first value is no literal
// a MOVE could write, leaves its item forgotten.
void set_conditions_true(Fold& fold, const st::SetStatement& set) {
  for (const st::SetPhrase& phrase : set.phrases()) {
    if (phrase.set_type != st::SetType::TO_TRUE || phrase.targets_address_of) continue;
    for (const std::string& target : phrase.targets) {
      if (target.find('(') != std::string::npos) continue;
      const auto literal = fold.index.condition_first_value(target);
      if (!literal || !_safe_resolve(fold.index, target)) continue;
      if (const auto fill = figurative_fill(*literal)) {
        apply_fill_target(fold, target, *fill);
        continue;
      }
      if (!_is_quoted_literal(*literal) && !_is_numeric_literal(*literal)) continue;
      std::int64_t size = 0;
      apply_move_target(fold, target, move_source(fold, *literal, &size), size);
    }
  }
}

// The paragraph a GO TO of one known target (no DEPENDING ON) sends the
// run to, when no ALTER can change where it goes and the target is no USE
// procedure; null otherwise.
std::optional<std::size_t> plain_jump_target(const Fold& fold, const st::GoStatement& go) {
  if (fold.procs.has_alter || go.depending_on_variable) return std::nullopt;
  std::vector<std::string> targets = go.target_paragraphs;
  if (targets.empty() && go.target_paragraph) targets.push_back(*go.target_paragraph);
  if (targets.size() != 1) return std::nullopt;
  const auto r = fold.procs.range_of(targets.front(), &go);
  if (!r || r->lo >= fold.procs.paragraphs.size()) return std::nullopt;
  for (const Range& d : fold.procs.declaratives) {
    if (d.lo <= r->lo && r->lo < d.hi) return std::nullopt;
  }
  return r->lo;
}

// `sentence_walked`: `node` stands in the statements of a paragraph the
// walk reads, where NEXT SENTENCE goes on after the next period.
std::optional<Pushed> dispatch_one(Fold& fold, const ASTNode& node,
                                   std::optional<std::size_t> paragraph, bool sentence_walked);
void meet_known(KnownMap& env, const KnownMap& other);

// --- Condition phrases: the ways through a statement -------------------------------------

// A condition phrase and the one that runs when its condition does not hold.
constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kConditionPairs = {{
    {"at_end_clause", "not_at_end_clause"},
    {"at_end", "not_at_end"},
    {"invalid_key_clause", "not_invalid_key_clause"},
    {"at_eop_clause", "not_at_eop_clause"},
    {"on_size_error", "not_on_size_error"},
    {"on_overflow", "not_on_overflow"},
    {"on_exception", "not_on_exception"},
}};

const StatementList* clause_list(const CobolStatement& stmt, std::string_view name) {
  const auto* clause = stmt.find_clause(name);
  return clause && *clause ? &**clause : nullptr;
}

bool has_condition_phrase(const ASTNode& node) {
  const auto* stmt = dynamic_cast<const CobolStatement*>(&node);
  if (!stmt) return false;
  for (std::string_view attr : kHandlerBodyAttrs)
    if (clause_list(*stmt, attr)) return true;
  return false;
}

// Statements whose condition phrases answer one condition the statement
// surely decides: a size error, a failed CALL, an overflow of the receiving
// text. One of the pair runs on every way. An input-output statement may
// end in another error (one its FILE STATUS shows) that runs neither.
bool decides_its_condition(const ASTNode& node) {
  return dynamic_cast<const st::ArithmeticStatement*>(&node) ||
         dynamic_cast<const st::ComputeStatement*>(&node) ||
         dynamic_cast<const st::CallStatement*>(&node) ||
         dynamic_cast<const st::StringStatement*>(&node) ||
         dynamic_cast<const st::UnstringStatement*>(&node);
}

// The ways a run goes through a statement's nested statements, each the
// list it runs (null: none of them): a SEARCH's AT END and WHEN phrases, one
// of a pair of condition phrases. Null for any other statement (IF,
// EVALUATE) or one with phrases of two conditions.
std::optional<std::vector<const StatementList*>> condition_ways(const ASTNode& node) {
  const auto* stmt = dynamic_cast<const CobolStatement*>(&node);
  if (!stmt) return std::nullopt;
  std::vector<const StatementList*> ways;
  if (const auto* s = dynamic_cast<const st::SearchStatement*>(&node)) {
    ways.push_back(clause_list(*s, "at_end_clause"));
    for (const auto& w : s->when_clauses) ways.push_back(&w.statements);
    return ways;
  }
  std::size_t pairs = 0;
  for (const auto& [when, otherwise] : kConditionPairs) {
    const StatementList* a = clause_list(*stmt, when);
    const StatementList* b = clause_list(*stmt, otherwise);
    if (!a && !b) continue;
    ++pairs;
    ways = {a, b};
  }
  if (pairs != 1) return std::nullopt;
  if (!decides_its_condition(node) && ways[0] && ways[1]) ways.push_back(nullptr);
  return ways;
}

// Whether every statement of `list` is one the walk folds in place with
// nothing to follow: moves, arithmetic without condition phrases,
// INITIALIZE, SET, DISPLAY, CONTINUE.
bool straight_arm(const StatementList& list) {
  for (const NodePtr& node : list) {
    if (!node) continue;
    const ASTNode& n = *node;
    const bool simple = dynamic_cast<const st::MoveStatement*>(&n) ||
                        dynamic_cast<const st::ArithmeticStatement*>(&n) ||
                        dynamic_cast<const st::ComputeStatement*>(&n) ||
                        dynamic_cast<const st::InitializeStatement*>(&n) ||
                        dynamic_cast<const st::SetStatement*>(&n) ||
                        dynamic_cast<const st::DisplayStatement*>(&n) ||
                        dynamic_cast<const st::ContinueStatement*>(&n);
    if (!simple || has_condition_phrase(n)) return false;
  }
  return true;
}

// Runs each way through a statement from what the statement itself left in
// the known values, and keeps what every way agrees on: a field no way
// writes stays known, one every way leaves at the same value too. A way
// the walk cannot fold in place forgets what it may write.
void meet_ways(Fold& fold, const std::vector<const StatementList*>& ways,
               std::optional<std::size_t> paragraph, const Scope& scope) {
  const KnownMap start = fold.env;
  std::optional<KnownMap> met;
  for (const StatementList* way : ways) {
    fold.env = start;
    if (way && !way->empty()) {
      if (straight_arm(*way)) {
        for (const NodePtr& n : *way)
          if (n && fold.step()) dispatch_one(fold, *n, paragraph, false);
      } else {
        poison_written(fold, *way, paragraph, scope);
      }
    }
    if (!met)
      met = std::move(fold.env);
    else
      meet_known(*met, fold.env);
  }
  fold.env = met ? std::move(*met) : start;
}

// After an arithmetic statement with SIZE ERROR phrases: whether it surely
// raised no size error, every receiver holding a result the walk knows
// (a result is kept only when it fits its receiver whole).
bool surely_no_size_error(Fold& fold, const ASTNode& node) {
  const std::vector<std::string> receivers = written_names(node);
  if (receivers.empty()) return false;
  for (const std::string& r : receivers) {
    const auto field = _safe_resolve(fold.index, r);
    if (!field || !fold.env.count(field->qualified_name)) return false;
  }
  return true;
}

// The condition phrases of a statement the walk reads: one that surely
// raises no size error goes on into its NOT ON SIZE ERROR phrase; the others
// keep what their ways agree on. False when the statement has none the walk
// can take apart (its nested lists are then forgotten as not followed).
bool walk_condition_phrases(Fold& fold, const ASTNode& node, std::optional<std::size_t> paragraph,
                            const Scope& scope, std::optional<Pushed>& pushed) {
  const auto ways = condition_ways(node);
  if (!ways) return false;
  const auto* stmt = dynamic_cast<const CobolStatement*>(&node);
  const bool sized = clause_list(*stmt, "on_size_error") || clause_list(*stmt, "not_on_size_error");
  if (sized && !pushed && fold.sure_size_errors > 0) {
    const StatementList* raised = (*ways)[0];
    if (raised && !raised->empty())
      pushed = Pushed{std::nullopt, raised, false, 1, std::nullopt, false};
    return true;
  }
  if (sized && !pushed && surely_no_size_error(fold, node)) {
    const StatementList* otherwise = (*ways)[1];
    if (otherwise && !otherwise->empty())
      pushed = Pushed{std::nullopt, otherwise, false, 1, std::nullopt, false};
    return true;
  }
  meet_ways(fold, *ways, paragraph, scope);
  return true;
}

std::optional<Pushed> dispatch_one(Fold& fold, const ASTNode& node,
                                   std::optional<std::size_t> paragraph, bool sentence_walked) {
  if (const auto* m = dynamic_cast<const st::MoveStatement*>(&node)) {
    fold_move(fold, *m);
  } else if (const auto* a = dynamic_cast<const st::AddStatement*>(&node)) {
    fold_add_subtract(fold, *a, true);
  } else if (const auto* s = dynamic_cast<const st::SubtractStatement*>(&node)) {
    fold_add_subtract(fold, *s, false);
  } else if (const auto* mu = dynamic_cast<const st::MultiplyStatement*>(&node)) {
    fold_multiply(fold, *mu);
  } else if (const auto* d = dynamic_cast<const st::DivideStatement*>(&node)) {
    fold_divide(fold, *d);
  } else if (const auto* c = dynamic_cast<const st::ComputeStatement*>(&node)) {
    fold_compute(fold, *c);
  } else if (const auto* init = dynamic_cast<const st::InitializeStatement*>(&node)) {
    fold_initialize(fold, *init);
  } else if (const auto* disp = dynamic_cast<const st::DisplayStatement*>(&node)) {
    for (const std::string& item : disp->display_items) mark_observed(fold, item);
  } else if (const auto* w = dynamic_cast<const st::IOWriteStatement*>(&node)) {
    forget_status(fold, node);
    if (w->record_name && !w->record_name->empty()) {
      // WRITE ... FROM moves the sender into the record first.
      if (w->from_clause && !w->from_clause->empty()) fold.forget(*w->record_name);
      mark_observed(fold, *w->record_name);
    }
    forget_released_records(fold, node);
  } else if (const auto* acc = dynamic_cast<const st::IOAcceptStatement*>(&node)) {
    if (acc->target && !acc->target->empty()) {
      fold.forget_aliases(*acc->target);
      refill_all(fold, fold.index.overlapped_fields(*acc->target));
    }
  } else if (const auto* rd = dynamic_cast<const st::IOReadStatement*>(&node)) {
    forget_status(fold, node);
    if (rd->file_name && !rd->file_name->empty()) {
      // What shares the record area (SAME RECORD AREA) changes with it.
      const std::vector<std::string> fields = fold.index.file_record_fields(*rd->file_name);
      for (const std::string& q : fields) fold.forget(q);
      refill_all(fold, fields);
    }
    if (rd->into_target && !rd->into_target->empty()) {
      fold.forget_aliases(*rd->into_target);
      refill_all(fold, fold.index.overlapped_fields(*rd->into_target));
    }
  } else if (const auto* p = dynamic_cast<const st::PerformStatement*>(&node)) {
    return walk_perform(fold, *p, paragraph, sentence_walked);
  } else if (dynamic_cast<const st::NextSentenceStatement*>(&node)) {
    if (sentence_walked)
      fold.sentence_skip = SentenceSkip::Sure;
    else
      fold.stopped = true;
  } else if (const auto* go = dynamic_cast<const st::GoStatement*>(&node)) {
    fold.stopped = true;
    fold.jump_target = plain_jump_target(fold, *go);
  } else if (const auto* stop = dynamic_cast<const st::StopStatement*>(&node)) {
    fold.stopped = true;
    fold.final_stop = stop->ends_run();
  } else if (dynamic_cast<const st::GobackStatement*>(&node) || ends_cics_task(node)) {
    fold.stopped = true;
    fold.final_stop = true;
  } else if (const auto* x = dynamic_cast<const st::ExitStatement*>(&node); x && x->exit_type) {
    // EXIT PROGRAM ends the run of a called program and does nothing in a
    // main program; EXIT PARAGRAPH, SECTION and PERFORM skip statements the
    // walk would otherwise read as run.
    const bool exit_program = st::exits_program(*x->exit_type);
    const bool to_end =
        *x->exit_type == st::ExitType::PARAGRAPH || *x->exit_type == st::ExitType::SECTION;
    if (to_end && sentence_walked && paragraph &&
        (*x->exit_type == st::ExitType::PARAGRAPH ||
         fold.procs.sections.count(fold.procs.section_of[*paragraph]))) {
      fold.skip_to_end(SentenceSkip::Sure, *x->exit_type == st::ExitType::SECTION);
    } else if (!exit_program || fold.exit_program_ends) {
      fold.stopped = true;
      fold.final_stop = exit_program;
    }
  } else {
    // Everything else: what it writes is forgotten, the statements it holds
    // (IF and EVALUATE arms, SEARCH WHEN phrases) and the procedures it
    // runs (SORT and MERGE procedures) are forgotten as not followed.
    const Scope here{std::nullopt, false, sentence_walked};
    note_transfer(fold, node, here, paragraph);
    forget_written(fold, node);
    if (auto sorted = sort_procedures(fold, node)) return sorted;
    for (const auto& r : called_procedures(fold.procs, node)) {
      if (!r) {
        fold.leave();
      } else {
        poison_from(fold, Cursor::of_range(*r), Scope{r, false});
      }
    }
    std::optional<Pushed> none;
    if (!walk_condition_phrases(fold, node, paragraph, here, none)) {
      for (const StatementList* list : nested_lists(node)) {
        if (!list->empty()) poison_written(fold, *list, paragraph, here);
      }
    }
    if (const auto* set = dynamic_cast<const st::SetStatement*>(&node))
      set_conditions_true(fold, *set);
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<Pushed> walk_one(Fold& fold, const ASTNode& node,
                               std::optional<std::size_t> paragraph, bool sentence_walked) {
  const auto* sized = dynamic_cast<const CobolStatement*>(&node);
  fold.size_error_phrase =
      sized &&
      (dynamic_cast<const st::ArithmeticStatement*>(&node) ||
       dynamic_cast<const st::ComputeStatement*>(&node)) &&
      (clause_list(*sized, "on_size_error") || clause_list(*sized, "not_on_size_error"));
  fold.sure_size_errors = 0;
  std::optional<Pushed> pushed = dispatch_one(fold, node, paragraph, sentence_walked);
  fold.size_error_phrase = false;
  const bool handled_nested = !dynamic_cast<const st::MoveStatement*>(&node) &&
                              !dynamic_cast<const st::ArithmeticStatement*>(&node) &&
                              !dynamic_cast<const st::ComputeStatement*>(&node) &&
                              !dynamic_cast<const st::DisplayStatement*>(&node) &&
                              !dynamic_cast<const st::IOWriteStatement*>(&node) &&
                              !dynamic_cast<const st::IOAcceptStatement*>(&node) &&
                              !dynamic_cast<const st::IOReadStatement*>(&node) &&
                              !dynamic_cast<const st::PerformStatement*>(&node);
  if (handled_nested) return pushed;
  const Scope here{std::nullopt, false, sentence_walked};
  if (walk_condition_phrases(fold, node, paragraph, here, pushed)) return pushed;
  if (const auto* stmt = dynamic_cast<const CobolStatement*>(&node)) {
    for (std::string_view attr : kHandlerBodyAttrs) {
      const auto* clause = stmt->find_clause(attr);
      if (clause && *clause && !(*clause)->empty()) poison_written(fold, **clause, paragraph, here);
    }
  }
  return pushed;
}

// The statement just walked, in the statements of paragraph `own`, may go
// on at the end of that paragraph (EXIT PARAGRAPH) or of its section (EXIT
// SECTION): what it skips is forgotten (it may run or not) and `cursor`
// goes on from that end. False when the section's end lies outside what
// `cursor` reads: the run goes on where the walk cannot follow (a PERFORM
// of a paragraph of the section other than the whole section is left
// behind, or returns there, as compilers differ).
bool skip_to_procedure_end(Fold& fold, Cursor& cursor, const std::optional<Range>& range,
                           bool whole_section, const CobolParagraph& own) {
  const SentenceSkip how = fold.end_skip;
  bool to_section = fold.end_skip_section;
  if (!cursor.paragraph) return false;
  const std::size_t at = *cursor.paragraph;
  auto section_last = [&]() -> std::optional<std::size_t> {
    const auto it = fold.procs.sections.find(fold.procs.section_of[at]);
    if (it == fold.procs.sections.end() || it->second.hi <= at) return std::nullopt;
    const std::size_t last = it->second.hi - 1;
    // Within the walked paragraphs, with a paragraph after it to go on
    // to; or the run's own fall through; or the whole section performed.
    const bool inside = last + 1 < cursor.para_end || !range ||
                        (whole_section && range->lo == it->second.lo && range->hi == it->second.hi);
    if (!inside) return std::nullopt;
    return last;
  };
  if (to_section && !section_last()) return false;
  fold.sentence_skip = SentenceSkip::None;
  if (how == SentenceSkip::Maybe && cursor.next < own.statements.size()) {
    const StatementList rest(own.statements.begin() + static_cast<std::ptrdiff_t>(cursor.next),
                             own.statements.end());
    fold.end_skip = SentenceSkip::None;
    fold.end_skip_section = false;
    poison_written(fold, rest, cursor.paragraph, Scope{std::nullopt, false, true});
    // The rest may itself leave the section.
    if (fold.end_skip != SentenceSkip::None && fold.end_skip_section && !to_section) {
      to_section = true;
      if (!section_last()) return false;
    }
  }
  fold.sentence_skip = SentenceSkip::None;
  cursor.next = own.statements.size();
  if (to_section) {
    const std::size_t last = *section_last();
    if (last > at) {
      if (how == SentenceSkip::Maybe) {
        // Read as statements of their paragraphs: a skip in them goes on
        // no further than the section's end, where the walk goes on.
        for (std::size_t q = at + 1; q <= last; ++q) {
          poison_written(fold, fold.procs.paragraphs[q]->statements, q,
                         Scope{std::nullopt, false, true});
        }
        fold.end_skip = SentenceSkip::None;
        fold.sentence_skip = SentenceSkip::None;
      }
      cursor.para_next = last + 1;
    }
  }
  return true;
}

// Keeps what both ways into a paragraph know alike.
void meet_known(KnownMap& env, const KnownMap& other) {
  for (auto it = env.begin(); it != env.end();) {
    const auto o = other.find(it->first);
    if (o == other.end() || !(o->second == it->second))
      it = env.erase(it);
    else
      ++it;
  }
}

// Statements whose nested jumps the walk meets again at their targets: IF
// and EVALUATE arms, an inline loop's body, and the condition phrases of
// input-output and arithmetic statements (what the statement itself writes
// is forgotten for the jump).
bool joins_jumps_of(const ASTNode& node) {
  if (dynamic_cast<const st::IfStatement*>(&node) ||
      dynamic_cast<const st::EvaluateStatement*>(&node) ||
      dynamic_cast<const st::IOReadStatement*>(&node) ||
      dynamic_cast<const st::IOWriteStatement*>(&node) ||
      dynamic_cast<const st::IORewriteStatement*>(&node) ||
      dynamic_cast<const st::ArithmeticStatement*>(&node) ||
      dynamic_cast<const st::ComputeStatement*>(&node))
    return true;
  const auto* p = dynamic_cast<const st::PerformStatement*>(&node);
  return p && st::is_loop(p->perform_type) && !p->inline_statements.empty();
}

// What a statement writes itself may hold anything where a phrase of it
// jumps (a READ's record at its AT END, a receiver ON SIZE ERROR keeps its
// old value): those fields leave `carried`.
void forget_own_fill(Fold& fold, KnownMap& carried, const ASTNode& node) {
  std::swap(fold.env, carried);
  forget_status(fold, node);
  fold.forget_all(written_names(node));
  if (const auto* rd = dynamic_cast<const st::IOReadStatement*>(&node)) {
    if (rd->file_name && !rd->file_name->empty()) {
      for (const std::string& q : fold.index.file_record_fields(*rd->file_name)) fold.forget(q);
    }
    if (rd->into_target && !rd->into_target->empty()) fold.forget(*rd->into_target);
  }
  std::swap(fold.env, carried);
}

void walk_from(Fold& fold, Cursor start) {
  // Jumps not yet met at their target paragraphs, with what they carry.
  // `from`: the paragraph the jump stands in.
  struct Jump {
    std::size_t first = 0;
    KnownMap second;
    std::size_t from = 0;
  };
  using Pending = std::vector<Jump>;
  struct Frame {
    Cursor cursor;
    std::optional<Range> range;  // the performed range this frame runs
    bool whole_section = false;  // performed by the section's name
    // Jumps within the frame's paragraphs, met where they land, and the
    // first paragraph the frame has not yet entered.
    Pending pending;
    std::size_t entered_from = 0;
  };
  std::vector<Frame> frames;
  frames.push_back({start, std::nullopt, false, {}, start.para_next});
  std::set<const ASTNode*> jumps_followed;
  // A jump whose target the walk never reaches runs code it did not read.
  struct PendingCheck {
    Fold& fold;
    std::vector<Frame>& frames;
    ~PendingCheck() {
      for (const Frame& f : frames) {
        if (!f.pending.empty()) fold.leave();
      }
    }
  } pending_check{fold, frames};
  while (!frames.empty()) {
    if (fold.stopped || fold.exhausted) return;
    Frame& top = frames.back();
    const NodePtr* slot = top.cursor.advance(fold.procs);
    if (!slot) {
      // A performed range's end: a jump still to meet lands on one of its
      // last paragraphs, which hold no statement, and returns from there
      // with the rest; one that lands elsewhere left the walked path.
      if (top.range) {
        for (const Jump& j : top.pending) {
          if (j.first >= top.entered_from && j.first < top.range->hi)
            meet_known(fold.env, j.second);
          else
            fold.leave();
        }
        top.pending.clear();
      }
      if (!top.pending.empty()) fold.leave();
      frames.pop_back();
      continue;
    }
    const NodePtr node = *slot;
    const std::optional<std::size_t> paragraph = top.cursor.paragraph;
    if (!node || !fold.step()) continue;
    // Statements of a paragraph (not of an inline PERFORM): their sentences
    // end where the paragraph's periods stand.
    const CobolParagraph* own =
        paragraph && top.cursor.list.data() == fold.procs.paragraphs[*paragraph]->statements.data()
            ? fold.procs.paragraphs[*paragraph]
            : nullptr;
    fold.sentence_skip = SentenceSkip::None;
    fold.end_skip = SentenceSkip::None;
    fold.end_skip_section = false;
    fold.jump_target.reset();
    // The walk follows jumps in the paragraphs it reads from no open
    // PERFORM, and those from one paragraph of a performed range to a later
    // one of it (the common jump to the range's exit paragraph).
    const bool joins = (top.range || frames.size() == 1) && own && paragraph;
    if (joins) {
      // Paragraphs the fall through entered since the last statement: a
      // jump to one the walk passed over without reading lands on code the
      // walk did not follow.
      for (std::size_t q = top.entered_from; q <= *paragraph; ++q) {
        for (auto it = top.pending.begin(); it != top.pending.end();) {
          if (it->first != q) {
            ++it;
            continue;
          }
          if (q < *paragraph && !fold.procs.paragraphs[q]->statements.empty()) {
            fold.leave();
          } else {
            meet_known(fold.env, it->second);
          }
          it = top.pending.erase(it);
        }
      }
      top.entered_from = *paragraph + 1;
    }
    // Where a jump from this statement may land and still be met: anywhere
    // from no open PERFORM, a later paragraph of the range in one.
    auto joinable = [&](std::size_t target) {
      return !top.range || (paragraph && target > *paragraph && target < top.range->hi);
    };
    fold.jumps_taken.clear();
    fold.joins_allowed = joins && joins_jumps_of(*node);
    std::optional<Pushed> pushed = walk_one(fold, *node, paragraph, own != nullptr);
    fold.joins_allowed = false;
    if (!fold.jumps_taken.empty()) {
      KnownMap carried = fold.env;
      forget_own_fill(fold, carried, *node);
      for (const std::size_t t : fold.jumps_taken) {
        if (joinable(t))
          top.pending.push_back({t, carried, paragraph.value_or(0)});
        else
          fold.leave();
      }
      fold.jumps_taken.clear();
    }
    // A GO TO on the path the run falls through (no PERFORM open) sends it
    // on from the target paragraph through the ones after it, as the entry
    // paragraph falls through; in a performed range, to a later paragraph
    // of it, it goes on there to the range's end.
    if (fold.stopped && fold.jump_target && joins && joinable(*fold.jump_target) &&
        fold.end_skip == SentenceSkip::None &&
        (top.range || jumps_followed.insert(node.get()).second)) {
      fold.stopped = false;
      // A jump still to meet at a paragraph this GO TO passes over runs
      // from there into the GO TO's target: what it carries loses what
      // those paragraphs may write, and it is met at the target.
      const std::size_t to = *fold.jump_target;
      for (Jump& j : top.pending) {
        if (!paragraph || j.first <= *paragraph || j.first >= to) continue;
        std::swap(fold.env, j.second);
        const Range passed{j.first, to};
        poison_from(fold, Cursor::of_range(passed), Scope{passed, false});
        std::swap(fold.env, j.second);
        j.first = to;
      }
      top.cursor =
          Cursor::of_range(Range{to, top.range ? top.range->hi : fold.procs.paragraphs.size()});
      top.entered_from = to;
      fold.jump_target.reset();
      continue;
    }
    // A GO TO back met again, on the path no PERFORM holds, closes a loop
    // (a read loop built of GO TOs; met the first time, it is followed): the
    // paragraphs from its target to it run any number of times, and the
    // run leaves them only by the jumps out met so far. What those jumps
    // carry from the paragraphs of the loop loses what the loop may write;
    // the walk goes on where the first of them lands. What the loop's code
    // may leave by was noted as the walk read it.
    if (fold.stopped && fold.jump_target && frames.size() == 1 && !top.range && own && paragraph &&
        *fold.jump_target <= *paragraph && fold.end_skip == SentenceSkip::None) {
      const Range loop{*fold.jump_target, *paragraph + 1};
      const bool left = fold.left_path;
      const std::uint64_t left_events = fold.left_events;
      const std::uint64_t jump_events = fold.jump_events;
      std::optional<std::size_t> next;
      bool back = false;  // a jump into the loop or before it: not followed
      for (Jump& j : top.pending) {
        if (j.first < loop.hi) {
          back = true;
          continue;
        }
        if (j.from >= loop.lo) {
          std::swap(fold.env, j.second);
          poison_from(fold, Cursor::of_range(loop), Scope{loop, false});
          std::swap(fold.env, j.second);
        }
        if (!next || j.first < *next) next = j.first;
      }
      fold.left_path = left;
      fold.left_events = left_events;
      fold.jump_events = jump_events;
      if (back) fold.leave();
      if (!next) return;
      bool first = true;
      for (auto it = top.pending.begin(); it != top.pending.end();) {
        if (it->first < loop.hi) {
          it = top.pending.erase(it);
        } else if (it->first == *next) {
          if (first)
            fold.env = std::move(it->second);
          else
            meet_known(fold.env, it->second);
          first = false;
          it = top.pending.erase(it);
        } else {
          ++it;
        }
      }
      fold.stopped = false;
      top.cursor = Cursor::of_range(Range{*next, fold.procs.paragraphs.size()});
      top.entered_from = *next;
      fold.jump_target.reset();
      continue;
    }
    if (fold.end_skip != SentenceSkip::None && own &&
        !skip_to_procedure_end(fold, top.cursor, top.range, top.whole_section, *own)) {
      // EXIT SECTION where the walked range ends before the section does.
      fold.leave();
      if (fold.end_skip == SentenceSkip::Sure) fold.stopped = true;
    } else if (fold.end_skip != SentenceSkip::None && own) {
      if (pushed) fold.stopped = true;
    }
    fold.end_skip = SentenceSkip::None;
    if (fold.stopped) return;
    if (fold.sentence_skip != SentenceSkip::None && own) {
      // The run goes on after the period, having run the rest of the
      // sentence or not: what the rest writes is forgotten.
      // Without a record of its periods, each statement is a sentence; past
      // the last period the sentence runs to the paragraph's end.
      const std::size_t at = top.cursor.next - 1;
      std::size_t end = own->sentence_ends.empty() ? at : own->statements.size() - 1;
      const auto closing =
          std::lower_bound(own->sentence_ends.begin(), own->sentence_ends.end(), at);
      if (closing != own->sentence_ends.end()) end = std::min(*closing, end);
      if (fold.sentence_skip == SentenceSkip::Maybe && end > at) {
        const StatementList rest(own->statements.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                 own->statements.begin() + static_cast<std::ptrdiff_t>(end + 1));
        fold.sentence_skip = SentenceSkip::None;
        poison_written(fold, rest, paragraph, Scope{std::nullopt, false, true});
      }
      top.cursor.next = end + 1;
      fold.sentence_skip = SentenceSkip::None;
      // Whatever the statement pushed runs only where it did not skip.
      if (pushed) fold.stopped = true;
    }
    if (!pushed) continue;
    if (pushed->body) {
      for (std::int64_t k = 0; k < pushed->repeat; ++k)
        frames.push_back({Cursor::of_list(*pushed->body, paragraph), std::nullopt, false, {}, 0});
      continue;
    }
    // A range performed while one it overlaps is still running (recursion,
    // or ranges sharing an exit) returns where the walk cannot follow.
    for (const Frame& f : frames) {
      if (f.range && f.range->overlaps(*pushed->range)) fold.stopped = true;
      if (f.range && pushed->first && f.range->overlaps(*pushed->first)) fold.stopped = true;
    }
    if (fold.stopped) return;
    for (std::int64_t k = 0; k < pushed->repeat; ++k) {
      frames.push_back({Cursor::of_range(*pushed->range),
                        pushed->range,
                        pushed->whole_section,
                        {},
                        pushed->range->lo});
    }
    if (pushed->first) {
      frames.push_back({Cursor::of_range(*pushed->first),
                        pushed->first,
                        pushed->first_whole_section,
                        {},
                        pushed->first->lo});
    }
  }
}

// Everything the PROCEDURE DIVISION could write, for a walk that does not
// end the run: execution goes on past where the walk stopped.
void poison_whole_procedure(Fold& fold) {
  if (fold.procs.paragraphs.empty()) return;
  const Range all{0, fold.procs.paragraphs.size()};
  poison_from(fold, Cursor::of_range(all), Scope{all, false});
}

}  // namespace

struct FoldMemo::State {
  const models::CobolProgram* program = nullptr;
  Procedures procedures;
  std::map<Range, RangeSummary> summaries;
  NameTable names;
};

FoldMemo::FoldMemo() = default;
FoldMemo::~FoldMemo() = default;

ConstantFoldResult ConstantFolder::fold(
    const models::CobolProgram& ast, FieldLookup& index,
    const std::optional<std::vector<std::pair<std::string, std::string>>>& seed_values,
    std::int64_t step_budget, FoldMemo* memo) const {
  KORVANE_PROFILE_FUNCTION();
  Procedures local;
  NameTable local_names;
  std::map<Range, RangeSummary>* summaries = nullptr;
  const Procedures* procedures = &local;
  NameTable* names = &local_names;
  if (memo) {
    if (!memo->state || memo->state->program != &ast) {
      memo->state = std::make_unique<FoldMemo::State>();
      memo->state->program = &ast;
      memo->state->procedures = collect_procedures(ast);
    }
    procedures = &memo->state->procedures;
    summaries = &memo->state->summaries;
    names = &memo->state->names;
  } else {
    local = collect_procedures(ast);
  }
  Fold fold(index, *procedures, summaries, *names);
  fold.budget = step_budget;
  fold.exit_program_ends = program_flow::exit_program_ends_run(ast);
  for (const std::string& q : index.outside_written_fields()) fold.outside.insert(q);
  // A USE procedure may run during any input or output the walk meets:
  // what it writes is never held. Jumps out of one, or an end of the run
  // in one, leave the walked path.
  for (const Range& r : fold.procs.declaratives) {
    NameSet written;
    fold.recorder = &written;
    poison_from(fold, Cursor::of_range(r), Scope{r, false});
    fold.recorder = nullptr;
    written.each([&](std::uint32_t id) { fold.outside.insert(names->name(id)); });
  }
  if (seed_values) {
    for (const auto& [name, raw] : *seed_values) {
      const auto field = _safe_resolve(index, name);
      if (!field || fold.outside.count(field->qualified_name)) continue;
      auto value = _seed_value(raw, *field);
      if (!value) continue;
      fold.env.insert_or_assign(field->qualified_name, *value);
      fold.seeds.insert_or_assign(field->qualified_name, std::move(*value));
    }
  }
  ConstantFoldResult result;
  if (!fold.procs.entry) return result;
  // The walk starts at the entry paragraph and falls through into the
  // paragraphs after it; running past the last one ends the run.
  const std::size_t entry = *fold.procs.entry;
  walk_from(fold, Cursor::of_range(Range{entry, fold.procs.paragraphs.size()}));
  if (!fold.stopped && !fold.exhausted) fold.final_stop = true;
  if (!fold.exhausted && (!fold.final_stop || fold.left_path)) poison_whole_procedure(fold);
  if (fold.exhausted) {
    result.notes.push_back("constant folding stopped after " + std::to_string(step_budget) +
                           " steps; no value is reported");
    return result;
  }
  for (const std::string& name : fold.observed) {
    const auto it = fold.env.find(name);
    if (it == fold.env.end() || fold.outside.count(name)) continue;
    const auto field = _safe_resolve(index, name);
    if (!field) continue;
    result.known.emplace(name, _render(it->second, *field));
  }
  return result;
}

// --- Written fields ----------------------------------------------------------------------

namespace {

// Whether every way `a` or `b` may not run to its end is a NEXT SENTENCE.
bool only_skips(const WrittenFields& a, const WrittenFields& b) {
  return leaves_only_by_next_sentence(a.may_leave, a.skips_sentence, b.may_leave, b.skips_sentence);
}

// Whether every such way stays in the paragraph.
bool only_paragraph_skips(const WrittenFields& a, const WrittenFields& b) {
  return leaves_only_by_next_sentence(a.may_leave, a.skips_paragraph, b.may_leave,
                                      b.skips_paragraph);
}

// Whether every such way stays in the section.
bool only_section_skips(const WrittenFields& a, const WrittenFields& b) {
  return leaves_only_by_next_sentence(a.may_leave, a.skips_section, b.may_leave, b.skips_section);
}

}  // namespace

void WrittenFields::add(const WrittenFields& other) {
  fields.insert(other.fields.begin(), other.fields.end());
  filled.insert(other.filled.begin(), other.filled.end());
  stale.insert(other.stale.begin(), other.stale.end());
  // Refilled on one way only is not refilled.
  for (auto it = refilled.begin(); it != refilled.end();) {
    it = other.refilled.count(*it) ? std::next(it) : refilled.erase(it);
  }
  unbounded = unbounded || other.unbounded;
  skips_sentence = only_skips(*this, other);
  skips_paragraph = only_paragraph_skips(*this, other);
  skips_section = only_section_skips(*this, other);
  may_leave = may_leave || other.may_leave;
}

void WrittenFields::then(const WrittenFields& other) {
  for (const std::string& name : other.refilled) stale.erase(name);
  for (const std::string& name : other.stale) refilled.erase(name);
  fields.insert(other.fields.begin(), other.fields.end());
  filled.insert(other.filled.begin(), other.filled.end());
  stale.insert(other.stale.begin(), other.stale.end());
  refilled.insert(other.refilled.begin(), other.refilled.end());
  unbounded = unbounded || other.unbounded;
  skips_sentence = only_skips(*this, other);
  skips_paragraph = only_paragraph_skips(*this, other);
  skips_section = only_section_skips(*this, other);
  may_leave = may_leave || other.may_leave;
}

// The program a statement stands in.
const models::CobolProgram* program_holding_statement(const ASTNode* node) {
  for (; node; node = node->parent()) {
    if (const auto* p = dynamic_cast<const models::CobolProgram*>(node)) return p;
  }
  return nullptr;
}

// Per CALL of `program`, the qualified names of the fields of its storage
// the called code may write: EXTERNAL items (any program of the run unit may
// declare them), and, for a program of the file nested in the same
// outermost program, the GLOBAL items it and the programs of the file it
// calls write (a dynamic CALL of unknown values: every such item). Names
// resolve in `program`'s fields; a CALL whose target is not in the file
// writes only EXTERNAL items. DL/I calls write none.
std::unordered_map<const ASTNode*, std::vector<std::string>> shared_writes_of_calls(
    const models::CobolProgram& program, FieldLookup& index) {
  std::unordered_map<const ASTNode*, std::vector<std::string>> out;
  const std::vector<std::string> outside_list = index.outside_written_fields();
  const std::set<std::string> outside(outside_list.begin(), outside_list.end());
  const std::vector<std::string> external = index.external_fields();
  // The names each program of the file reached writes, by callee.
  std::map<const models::CobolProgram*, std::vector<std::string>> by_callee;
  auto written_by = [&](const models::CobolProgram& callee) -> const std::vector<std::string>& {
    if (const auto it = by_callee.find(&callee); it != by_callee.end()) return it->second;
    std::set<std::string> names;
    std::set<const models::CobolProgram*> seen{&callee};
    std::vector<const models::CobolProgram*> todo{&callee};
    while (!todo.empty()) {
      const models::CobolProgram* at = todo.back();
      todo.pop_back();
      for (const auto& stmt : at->get_all_statements()) {
        if (!stmt) continue;
        for (const std::string& name : written_names(*stmt)) {
          for (const std::string& q : index.overlapped_fields(name)) {
            if (outside.count(q)) names.insert(q);
          }
        }
        const auto* call = dynamic_cast<const st::CallStatement*>(stmt.get());
        if (!call || (!call->called_program && !call->is_dynamic()) || call_reaches_dli(*call))
          continue;
        const models::CobolProgram* owner = program_holding_statement(stmt.get());
        if (!owner) continue;
        std::vector<std::string> targets = call->possible_values();
        if (!call->is_dynamic()) targets.push_back(*call->called_program);
        // A dynamic CALL of values no one knows may run any program.
        if (targets.empty()) names.insert(outside.begin(), outside.end());
        for (const std::string& target : targets) {
          const models::CobolProgram* next = owner->called_program(target);
          if (next && &next->outermost_program() == &program.outermost_program() &&
              seen.insert(next).second)
            todo.push_back(next);
        }
      }
    }
    return by_callee[&callee] = std::vector<std::string>(names.begin(), names.end());
  };
  for (const auto& stmt : program.get_all_statements()) {
    const auto* call = dynamic_cast<const st::CallStatement*>(stmt.get());
    if (!call || call_reaches_dli(*call) || program_holding_statement(stmt.get()) != &program)
      continue;
    std::set<std::string> names(external.begin(), external.end());
    std::vector<std::string> targets;
    if (call->is_dynamic())
      targets = call->possible_values();
    else if (call->called_program)
      targets.push_back(*call->called_program);
    // A dynamic CALL of values no one knows may run any program of the file.
    if (call->is_dynamic() && targets.empty()) names.insert(outside.begin(), outside.end());
    for (const std::string& target : targets) {
      const models::CobolProgram* callee = program.called_program(target);
      if (!callee || &callee->outermost_program() != &program.outermost_program()) continue;
      const std::vector<std::string>& shared = written_by(*callee);
      names.insert(shared.begin(), shared.end());
    }
    if (!names.empty()) out[stmt.get()] = std::vector<std::string>(names.begin(), names.end());
  }
  return out;
}

struct WrittenFieldScan::State {
  State(const models::CobolProgram& program, FieldLookup& lookup)
      : index(lookup), procs(collect_procedures(program)) {}

  FieldLookup& index;
  Procedures procs;
  std::map<Range, RangeSummary> summaries;
  NameTable names;
  // Fields USE procedures and other programs may change at any time.
  WrittenFields outside;
  // What each CALL's called code may write of the storage it shares.
  std::unordered_map<const ASTNode*, std::vector<std::string>> call_writes;
  bool exit_program_ends = true;
  // One answer per statement, as the numbers of the names its scan
  // recorded (marks kept): a run is the union of its statements'. Numbers
  // rather than sets of names, as every statement of the program has one.
  struct StatementWrites {
    std::vector<std::uint32_t> ids;
    bool unbounded = false;
    bool may_leave = false;
    // A NEXT SENTENCE in it may send the run on after the next period.
    bool skips_sentence = false;
    // An EXIT PARAGRAPH in it may send the run on to its paragraph's end.
    bool skips_paragraph = false;
    // An EXIT SECTION in it may send the run on to its section's end.
    bool skips_section = false;
  };
  std::unordered_map<const ASTNode*, StatementWrites> by_statement;
  // The paragraphs' own statements a period stands after, the last of each
  // paragraph among them (its sentence runs to the paragraph's end).
  std::unordered_set<const ASTNode*> sentence_ends;
  // The last of each paragraph's own statements.
  std::unordered_set<const ASTNode*> paragraph_ends;
  // The last statement of the last paragraph of each section.
  std::unordered_set<const ASTNode*> section_ends;

  Fold start_fold(NameSet& recorder) {
    Fold fold(index, procs, &summaries, names);
    fold.budget = ConstantFolder::kDefaultStepBudget;
    fold.exit_program_ends = exit_program_ends;
    fold.recorder = &recorder;
    fold.written_scan = true;
    fold.call_writes = &call_writes;
    return fold;
  }
  // A recorded name into the set its mark says.
  static void add_name(WrittenFields& out, const std::string& name) {
    if (name.rfind(kFilledMark, 0) == 0)
      out.filled.insert(name.substr(kFilledMark.size()));
    else if (name.rfind(kCodeMark, 0) == 0)
      out.stale.insert(name.substr(kCodeMark.size()));
    else
      out.fields.insert(name);
  }
  static WrittenFields finish(const Fold& fold, const NameSet& recorder) {
    WrittenFields out;
    recorder.each([&](std::uint32_t id) { add_name(out, fold.names.name(id)); });
    out.unbounded = fold.exhausted || fold.jump_events > 0;
    out.may_leave = fold.left_events > 0;
    return out;
  }
  // What one statement writes, worked out once.
  const StatementWrites& of_statement(const NodePtr& node);
  void add_statement(WrittenFields& out, const StatementWrites& writes) const {
    for (const std::uint32_t id : writes.ids) add_name(out, names.name(id));
    out.unbounded = out.unbounded || writes.unbounded;
    WrittenFields step;
    step.may_leave =
        writes.may_leave || writes.skips_sentence || writes.skips_paragraph || writes.skips_section;
    step.skips_section = step.may_leave && !writes.may_leave;
    step.skips_paragraph = step.skips_section && !writes.skips_section;
    step.skips_sentence = step.skips_paragraph && !writes.skips_paragraph;
    out.skips_sentence = only_skips(out, step);
    out.skips_paragraph = only_paragraph_skips(out, step);
    out.skips_section = only_section_skips(out, step);
    out.may_leave = out.may_leave || step.may_leave;
  }
  std::optional<std::size_t> paragraph_of(const ASTNode* node) const {
    for (; node; node = node->parent()) {
      if (!dynamic_cast<const CobolParagraph*>(node)) continue;
      const auto it = procs.spans.find(node);
      if (it != procs.spans.end()) return it->second.lo;
    }
    return std::nullopt;
  }
  // What `node` surely fills from outside by its end (see refilled), as
  // the ascending numbers of the names a code write to them would record
  // (kCodeMark and the name), so that a later write undoes a fill by its
  // number. `depth` bounds the PERFORMs followed, which may form a cycle.
  using SureFills = std::vector<std::uint32_t>;
  const SureFills& sure_fills(const NodePtr& node, int depth);
  std::unordered_map<const ASTNode*, SureFills> sure_of_node;
  std::map<std::pair<std::size_t, std::size_t>, SureFills> sure_of_range;
  // Adds to `out` what running `list` in order surely fills by its end;
  // false when the list may not run to its end.
  bool sure_fills_of(std::span<const NodePtr> list, std::set<std::uint32_t>& out, int depth);
};

// PERFORMs followed for the fields they surely fill; past this many, a
// PERFORM fills nothing surely (a refill missed, never a wrong one).
constexpr int kMaxSureFillDepth = 16;

const WrittenFieldScan::State::SureFills& WrittenFieldScan::State::sure_fills(const NodePtr& node,
                                                                              int depth) {
  static const SureFills none;
  if (!node) return none;
  const auto* p = dynamic_cast<const st::PerformStatement*>(node.get());
  const bool read = dynamic_cast<const st::IOReadStatement*>(node.get()) != nullptr;
  if (!read && !fills_from_outside(*node) && (!p || st::is_loop(p->perform_type))) return none;
  // Each statement and each performed range once: a paragraph performed
  // from many places is walked once.
  std::optional<Range> range;
  if (p && p->inline_statements.empty()) {
    range = procs.range_of(p->target_paragraph, p->thru_paragraph, p);
    if (!range) return none;
    if (const auto it = sure_of_range.find({range->lo, range->hi}); it != sure_of_range.end())
      return it->second;
  } else if (const auto it = sure_of_node.find(node.get()); it != sure_of_node.end()) {
    return it->second;
  }
  std::set<std::uint32_t> out;
  if (!p) {
    WrittenFields one;
    add_statement(one, of_statement(node));
    std::set<std::string> filled = read ? one.filled : one.fields;
    if (read) {
      // A READ fills its record and INTO item, and sets the file's status
      // from outside, before any phrase of it runs.
      for (const std::string& owner : status_owners(*node)) {
        for (const std::string& q : index.file_status_fields(owner)) {
          for (const std::string& field : index.overlapped_fields(q)) filled.insert(field);
        }
      }
    }
    // What its own phrases write after the fill (an AT END, ON EXCEPTION)
    // is not filled at its end.
    for (const std::string& name : filled) {
      if (!one.stale.count(name)) out.insert(names.id(std::string(kCodeMark) + name));
    }
  } else if (depth < kMaxSureFillDepth) {
    // A PERFORM run once runs its body to its end, unless it leaves; past
    // the depth (PERFORMs may form a cycle) it fills nothing surely.
    if (!range) {
      sure_fills_of(p->inline_statements, out, depth + 1);
    } else {
      for (std::size_t i = range->lo; i < std::min(range->hi, procs.paragraphs.size()); ++i) {
        if (!sure_fills_of(procs.paragraphs[i]->statements, out, depth + 1)) break;
      }
    }
  }
  SureFills sorted(out.begin(), out.end());
  if (range) return sure_of_range[{range->lo, range->hi}] = std::move(sorted);
  return sure_of_node[node.get()] = std::move(sorted);
}

bool WrittenFieldScan::State::sure_fills_of(std::span<const NodePtr> list,
                                            std::set<std::uint32_t>& out, int depth) {
  bool adding = true;
  for (const NodePtr& node : list) {
    if (!node) continue;
    const StatementWrites& writes = of_statement(node);
    // A code write to a filled field undoes the fill (the ids are
    // ascending: NameSet order).
    for (auto it = out.begin(); it != out.end();) {
      it = std::binary_search(writes.ids.begin(), writes.ids.end(), *it) ? out.erase(it)
                                                                         : std::next(it);
    }
    if (adding) {
      const SureFills& filled = sure_fills(node, depth);
      out.insert(filled.begin(), filled.end());
    }
    // Past a statement that may jump, stop or skip the rest of its
    // sentence, a fill is not sure; a later write still undoes one.
    if (writes.may_leave || writes.skips_sentence || writes.skips_paragraph ||
        writes.skips_section || writes.unbounded)
      adding = false;
  }
  return adding;
}

WrittenFieldScan::WrittenFieldScan(const models::CobolProgram& ast, FieldLookup& index)
    : state_(std::make_unique<State>(ast, index)) {
  state_->exit_program_ends = program_flow::exit_program_ends_run(ast);
  state_->call_writes = shared_writes_of_calls(ast, index);
  for (const CobolParagraph* paragraph : state_->procs.paragraphs) {
    const NodeList& list = paragraph->statements;
    if (list.empty()) continue;
    // Without a record of its periods, each statement is a sentence.
    if (paragraph->sentence_ends.empty()) {
      for (const NodePtr& node : list) state_->sentence_ends.insert(node.get());
    }
    for (const std::size_t at : paragraph->sentence_ends) {
      if (at < list.size()) state_->sentence_ends.insert(list[at].get());
    }
    state_->sentence_ends.insert(list.back().get());
    state_->paragraph_ends.insert(list.back().get());
    if (ends_section(*paragraph)) state_->section_ends.insert(list.back().get());
  }
  state_->outside.fields = [&] {
    const std::vector<std::string> names = index.outside_written_fields();
    return std::set<std::string>(names.begin(), names.end());
  }();
  for (const Range& r : state_->procs.declaratives) {
    NameSet written;
    Fold fold = state_->start_fold(written);
    poison_from(fold, Cursor::of_range(r), Scope{r, false});
    WrittenFields declared = State::finish(fold, written);
    // Where a USE procedure goes after its end is the run's business, not
    // the code it interrupted.
    declared.may_leave = false;
    state_->outside.add(declared);
  }
}

WrittenFieldScan::~WrittenFieldScan() = default;

const WrittenFieldScan::State::StatementWrites& WrittenFieldScan::State::of_statement(
    const NodePtr& node) {
  auto found = by_statement.find(node.get());
  if (found == by_statement.end()) {
    NameSet written;
    Fold fold = start_fold(written);
    const StatementList one{node};
    // NEXT SENTENCE goes on after a period of the paragraph the statement
    // stands in: the run stays there.
    poison_from(fold, Cursor::of_list(one, paragraph_of(node.get())),
                Scope{std::nullopt, false, true});
    StatementWrites writes;
    written.each([&](std::uint32_t id) { writes.ids.push_back(id); });
    writes.ids.shrink_to_fit();
    writes.unbounded = fold.exhausted || fold.jump_events > 0;
    writes.may_leave = fold.left_events > 0;
    writes.skips_sentence = fold.sentence_skip != SentenceSkip::None;
    writes.skips_paragraph = fold.paragraph_skip;
    writes.skips_section = fold.section_skip;
    found = by_statement.emplace(node.get(), std::move(writes)).first;
  }
  return found->second;
}

std::vector<std::string> WrittenFieldScan::refilled(const NodePtr& node) {
  std::vector<std::string> out;
  for (const std::uint32_t id : state_->sure_fills(node, 0))
    out.push_back(state_->names.name(id).substr(kCodeMark.size()));
  return out;
}

WrittenFields WrittenFieldScan::run(std::span<const NodePtr> statements) {
  WrittenFields out;
  for (const NodePtr& node : statements) {
    if (!node) continue;
    const std::size_t stale_before = out.stale.size();
    // Past a NEXT SENTENCE or an EXIT PARAGRAPH this statement may not run.
    const bool skipped = out.skips_sentence || out.skips_paragraph || out.skips_section;
    state_->add_statement(out, state_->of_statement(node));
    // What this statement's own code writes is not refilled (yet).
    if (out.stale.size() != stale_before) {
      for (auto it = out.refilled.begin(); it != out.refilled.end();)
        it = out.stale.count(*it) ? out.refilled.erase(it) : std::next(it);
    }
    // A READ, ACCEPT, CALL or embedded call, run in line or in a paragraph
    // surely performed, fills its fields from outside again (a fixture
    // supplies them): what code wrote into them before holds no more.
    if (!skipped) {
      for (const std::string& name : refilled(node)) {
        out.stale.erase(name);
        out.refilled.insert(name);
      }
    }
    if (state_->sentence_ends.count(node.get())) out.close_sentence();
    if (state_->section_ends.count(node.get()))
      out.close_section();
    else if (state_->paragraph_ends.count(node.get()))
      out.close_paragraph();
  }
  if (!statements.empty()) {
    // Other code may write at any time: what it writes is not surely refilled.
    std::set<std::string> refilled = std::move(out.refilled);
    out.add(state_->outside);
    for (const std::string& name : refilled) {
      if (!state_->outside.stale.count(name) && !state_->outside.fields.count(name))
        out.refilled.insert(name);
    }
  }
  return out;
}

WrittenFields WrittenFieldScan::between(const ASTNode& outer, const ASTNode& inner) {
  WrittenFields out;
  auto prefix = [&](std::span<const NodePtr> list, const ASTNode* child) {
    const auto at =
        std::find_if(list.begin(), list.end(), [&](const NodePtr& s) { return s.get() == child; });
    if (at == list.end()) return false;
    out.add(run(StatementList(list.begin(), at)));
    return true;
  };
  const ASTNode* child = &inner;
  // Bounded by the depth of the tree the parents form; a cycle must not hang.
  for (std::size_t depth = 0; depth < 100000; ++depth) {
    const ASTNode* node = child->parent();
    if (!node) break;
    if (const auto* p = dynamic_cast<const CobolParagraph*>(node)) {
      if (node == &outer && prefix(p->statements, child)) return out;
      break;
    }
    if (const auto* w = dynamic_cast<const st::WhenClause*>(node)) {
      prefix(w->statements, child);
    } else if (const auto* p = dynamic_cast<const st::PerformStatement*>(node)) {
      if (st::is_loop(p->perform_type)) {
        // Earlier turns of the loop ran all of its body. One that went on
        // past the period by NEXT SENTENCE, or to the paragraph's end by an
        // EXIT PARAGRAPH, left the loop: only this turn's own before `child`
        // may skip it.
        WrittenFields turns = run(p->inline_statements);
        turns.close_section();
        out.add(turns);
        prefix(p->inline_statements, child);
        out.add(own(*node));
      } else {
        prefix(p->inline_statements, child);
      }
    } else {
      for (const StatementList* list : nested_lists(*node)) {
        if (prefix(*list, child)) break;
      }
      const bool branch = dynamic_cast<const st::IfStatement*>(node) ||
                          dynamic_cast<const st::EvaluateStatement*>(node);
      if (!branch && node != &outer) out.add(own(*node));
    }
    if (node == &outer) return out;
    child = node;
  }
  out.unbounded = true;
  return out;
}

std::vector<const CobolParagraph*> WrittenFieldScan::performed_range(const ASTNode& perform) const {
  const auto* p = dynamic_cast<const st::PerformStatement*>(&perform);
  if (!p || !p->inline_statements.empty()) return {};
  const auto& procs = state_->procs;
  const auto r = procs.range_of(p->target_paragraph, p->thru_paragraph, p);
  if (!r) return {};
  const std::size_t hi = std::min(r->hi, procs.paragraphs.size());
  return {procs.paragraphs.begin() + static_cast<std::ptrdiff_t>(std::min(r->lo, hi)),
          procs.paragraphs.begin() + static_cast<std::ptrdiff_t>(hi)};
}

std::vector<const CobolParagraph*> WrittenFieldScan::jumped_range(const ASTNode& go) const {
  const auto* g = dynamic_cast<const st::GoStatement*>(&go);
  if (!g || g->depending_on_variable) return {};
  std::vector<std::string> targets = g->target_paragraphs;
  if (targets.empty() && g->target_paragraph) targets.push_back(*g->target_paragraph);
  if (targets.size() != 1) return {};
  const auto& procs = state_->procs;
  const auto r = procs.range_of(targets.front(), g);
  if (!r || r->lo >= procs.paragraphs.size()) return {};
  return {procs.paragraphs.begin() + static_cast<std::ptrdiff_t>(r->lo), procs.paragraphs.end()};
}

bool WrittenFieldScan::ends_section(const CobolParagraph& paragraph) const {
  const auto span = state_->procs.spans.find(&paragraph);
  if (span == state_->procs.spans.end()) return false;
  const std::size_t at = span->second.lo;
  const auto it = state_->procs.sections.find(state_->procs.section_of[at]);
  return it != state_->procs.sections.end() && it->second.hi == at + 1;
}

bool WrittenFieldScan::performs_section(const ASTNode& perform) const {
  const auto* p = dynamic_cast<const st::PerformStatement*>(&perform);
  if (!p || !p->inline_statements.empty() || !p->target_paragraph) return false;
  if (p->thru_paragraph && !p->thru_paragraph->empty()) return false;
  return state_->procs.sections.count(
             support::upper(std::string(support::strip(*p->target_paragraph)))) > 0;
}

bool WrittenFieldScan::ends_sentence(const ASTNode& statement) const {
  return state_->sentence_ends.count(&statement) != 0;
}

const CobolParagraph* WrittenFieldScan::entry_paragraph() const {
  const Procedures& procs = state_->procs;
  if (!procs.entry || *procs.entry >= procs.paragraphs.size()) return nullptr;
  return procs.paragraphs[*procs.entry];
}

WrittenFieldScan::Jumps WrittenFieldScan::jumps() const {
  const Procedures& procs = state_->procs;
  const std::size_t n = procs.paragraphs.size();
  Jumps out;
  out.go_to.resize(n);
  out.ends_early.resize(n);
  out.any_time.assign(n, false);
  auto mark = [&](const std::optional<Range>& r, bool whole) {
    if (!r) return false;
    for (std::size_t i = r->lo; i < std::min(r->hi, n) && (whole || i == r->lo); ++i)
      out.any_time[i] = true;
    return true;
  };
  for (const Range& r : procs.declaratives) mark(r, true);
  bool anywhere = false;
  // Every statement of every paragraph, nested ones too (an explicit stack:
  // nesting depth is the source's).
  std::vector<std::pair<std::span<const NodePtr>, std::size_t>> lists;
  for (std::size_t i = 0; i < n; ++i) lists.emplace_back(procs.paragraphs[i]->statements, i);
  while (!lists.empty() && !anywhere) {
    const auto [list, at] = lists.back();
    lists.pop_back();
    for (const NodePtr& node : list) {
      if (!node) continue;
      if (const auto* g = dynamic_cast<const st::GoStatement*>(node.get())) {
        std::vector<std::string> targets = g->target_paragraphs;
        if (targets.empty() && g->target_paragraph) targets.push_back(*g->target_paragraph);
        if (targets.empty()) anywhere = true;
        for (const std::string& t : targets) {
          const auto r = procs.range_of(t, g);
          if (!r)
            anywhere = true;
          else if (r->lo < n)
            out.go_to[at].push_back(r->lo);
        }
      } else if (const auto* a = dynamic_cast<const st::AlterStatement*>(node.get())) {
        for (const auto& alteration : a->alterations)
          anywhere = !mark(procs.range_of(alteration.to_paragraph, a), false) || anywhere;
      } else if (const auto* p = dynamic_cast<const st::PerformStatement*>(node.get())) {
        if (!p->inline_statements.empty()) lists.emplace_back(p->inline_statements, at);
      } else if (const auto* x = dynamic_cast<const st::ExitStatement*>(node.get());
                 x && x->exit_type) {
        std::optional<std::size_t> last;
        if (*x->exit_type == st::ExitType::PARAGRAPH) {
          last = at;
        } else if (*x->exit_type == st::ExitType::SECTION) {
          const auto section = procs.sections.find(procs.section_of[at]);
          last = section == procs.sections.end() ? at : section->second.hi - 1;
        }
        if (last) out.ends_early[at] = std::max(out.ends_early[at].value_or(at), *last);
      } else if (dynamic_cast<const st::NextSentenceStatement*>(node.get())) {
        out.ends_early[at] = std::max(out.ends_early[at].value_or(at), at);
      }
      for (const auto& r : called_procedures(procs, *node)) anywhere = !mark(r, true) || anywhere;
      for (const StatementList* nested : nested_lists(*node)) lists.emplace_back(*nested, at);
    }
  }
  if (anywhere) out.any_time.assign(n, true);
  return out;
}

std::vector<const CobolParagraph*> WrittenFieldScan::jumped_into() const {
  const Procedures& procs = state_->procs;
  const Jumps j = jumps();
  std::vector<bool> entered = j.any_time;
  for (const auto& targets : j.go_to)
    for (const std::size_t t : targets) entered[t] = true;
  std::vector<const CobolParagraph*> out;
  for (std::size_t i = 0; i < procs.paragraphs.size(); ++i)
    if (entered[i]) out.push_back(procs.paragraphs[i]);
  return out;
}

bool WrittenFieldScan::falls_through(const CobolParagraph& p) const {
  // A USE procedure ends with its section: the run goes back to the
  // statement whose condition ran it.
  const Procedures& procs = state_->procs;
  if (const auto at = procs.spans.find(&p); at != procs.spans.end()) {
    for (const Range& r : procs.declaratives)
      if (r.hi == at->second.lo + 1) return false;
  }
  for (auto it = p.statements.rbegin(); it != p.statements.rend(); ++it) {
    const ASTNode* last = it->get();
    if (!last) continue;
    if (const auto* g = dynamic_cast<const st::GoStatement*>(last))
      return g->depending_on_variable || (!g->target_paragraph && g->target_paragraphs.empty());
    if (const auto* stop = dynamic_cast<const st::StopStatement*>(last)) return !stop->ends_run();
    if (const auto* x = dynamic_cast<const st::ExitStatement*>(last); x && x->exit_type)
      return !(st::exits_program(*x->exit_type) && state_->exit_program_ends);
    return !dynamic_cast<const st::GobackStatement*>(last) && !ends_cics_task(*last);
  }
  return true;
}

std::vector<const CobolParagraph*> WrittenFieldScan::paragraphs() const {
  return state_->procs.paragraphs;
}

std::vector<const CobolParagraph*> WrittenFieldScan::entered_without_perform() const {
  const Procedures& procs = state_->procs;
  const std::size_t n = procs.paragraphs.size();
  std::set<const CobolParagraph*> jumped;
  for (const CobolParagraph* p : jumped_into()) jumped.insert(p);
  // Falling off the end of an entered paragraph enters the next one.
  std::vector<const CobolParagraph*> out;
  bool falling = false;
  for (std::size_t i = 0; i < n; ++i) {
    const CobolParagraph* p = procs.paragraphs[i];
    if (falling || jumped.count(p) || (procs.entry && *procs.entry == i)) {
      out.push_back(p);
      falling = falls_through(*p);
    } else {
      falling = false;
    }
  }
  return out;
}

WrittenFields WrittenFieldScan::own(const ASTNode& statement) {
  NameSet written;
  Fold fold = state_->start_fold(written);
  if (const auto* p = dynamic_cast<const st::PerformStatement*>(&statement)) {
    forget_loop_variables(fold, *p);
  } else {
    forget_written(fold, statement);
  }
  WrittenFields out = State::finish(fold, written);
  out.add(state_->outside);
  return out;
}

}  // namespace korvane::analysis
