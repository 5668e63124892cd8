// The constraint extractor: translates IF conditions and EVALUATE
// selectors into disjunctions of conjunctions of field constraints.
// Each translated part is a sufficient condition for its arm: parts may be
// dropped (a cap on OR-splitting) but never widened, and a test that has no
// exact form becomes an unsupported note rather than a guess.

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <tuple>
#include <unordered_map>

#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/constraints_internal.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/analysis/program_flow/reachability.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/select_node.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/support/decimal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace ms = models::statements;

namespace {

// OR-split parts kept per arm; further parts are dropped (each kept part
// still implies the arm).
constexpr std::size_t kMaxParts = 16;
// Condition trees deeper than this are left untranslated.
constexpr int kMaxDepth = 64;

using Conj = std::vector<FieldConstraint>;

// A translated condition: `parts` is an OR of ANDs (no part: never true;
// one empty part: always true), or `unsupported` says why there is none.
struct Dnf {
  std::vector<Conj> parts;
  std::optional<std::string> unsupported;
  static Dnf always() { return Dnf{{Conj{}}, std::nullopt}; }
  static Dnf never() { return Dnf{}; }
  static Dnf fail(std::string why) { return Dnf{{}, std::move(why)}; }
  static Dnf one(FieldConstraint c) { return Dnf{{Conj{std::move(c)}}, std::nullopt}; }
};

Dnf dnf_or(Dnf a, const Dnf& b) {
  if (a.unsupported) return a;
  if (b.unsupported) return b;
  for (const auto& part : b.parts)
    if (a.parts.size() < kMaxParts) a.parts.push_back(part);
  return a;
}

Dnf dnf_and(Dnf a, const Dnf& b) {
  if (a.unsupported) return a;
  if (b.unsupported) return b;
  // One part on the right (a single test, the common case in a chain):
  // extend the parts in place, so a long AND costs no copy of what is built.
  if (b.parts.size() == 1 && a.parts.size() <= kMaxParts) {
    const Conj& y = b.parts.front();
    for (Conj& x : a.parts) x.insert(x.end(), y.begin(), y.end());
    return a;
  }
  Dnf out;
  for (const auto& x : a.parts)
    for (const auto& y : b.parts) {
      if (out.parts.size() >= kMaxParts) return out;
      Conj joined = x;
      joined.insert(joined.end(), y.begin(), y.end());
      out.parts.push_back(std::move(joined));
    }
  return out;
}

// A leaf test: its translation under a polarity (true: as written).
using Leaf = std::function<Dnf(bool positive)>;

std::string strip_quotes(const std::string& text, bool* quoted) {
  *quoted = false;
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
      text.back() == text.front()) {
    *quoted = true;
    std::string out;
    const char q = text.front();
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
      out.push_back(text[i]);
      if (text[i] == q && i + 2 < text.size() && text[i + 1] == q) ++i;
    }
    return out;
  }
  return text;
}

bool is_name_shaped(const std::string& text) {
  if (text.empty()) return false;
  bool letter = false;
  for (char ch : text) {
    if (std::isalpha(static_cast<unsigned char>(ch)))
      letter = true;
    else if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '-' && ch != '_')
      return false;
  }
  return letter;
}

const char* negate_op(const std::string& op) {
  if (op == "eq") return "ne";
  if (op == "ne") return "eq";
  if (op == "gt") return "le";
  if (op == "le") return "gt";
  if (op == "ge") return "lt";
  return "ge";  // lt
}

const char* relation_op(const std::string& relation) {
  if (relation == "EQUAL") return "eq";
  if (relation == "NOT_EQUAL") return "ne";
  if (relation == "GREATER") return "gt";
  if (relation == "LESS") return "lt";
  if (relation == "GREATER_OR_EQUAL") return "ge";
  if (relation == "LESS_OR_EQUAL") return "le";
  return nullptr;
}

// The op with its sides swapped (5 < A is A > 5).
const char* swap_op(const std::string& op) {
  if (op == "gt") return "lt";
  if (op == "lt") return "gt";
  if (op == "ge") return "le";
  if (op == "le") return "ge";
  return op == "eq" ? "eq" : "ne";
}

class Translator {
 public:
  Translator(ConstraintFieldLookup& index, std::string origin)
      : index_(index), origin_(std::move(origin)) {}

  // A data name usable as a constraint's field: no subscript or reference
  // modification, resolved to one elementary field.
  ConstraintFieldPtr field(const std::string& name, std::string* why) {
    if (name.find('(') != std::string::npos) return occurrence(name, why);
    auto f = index_.resolve(name);
    if (!f) *why = "unresolved name " + name;
    return f;
  }

  // A table element with literal subscripts inside the table's bounds.
  // Its field stands for every occurrence (witnesses go into each), so a
  // constraint on one occurrence holds of the one the program tests.
  // Reference modification and subscripts by data name are left out.
  ConstraintFieldPtr occurrence(const std::string& name, std::string* why) {
    *why = "subscripted or reference-modified name " + name;
    const auto open = name.find('(');
    const auto close = name.rfind(')');
    if (close == std::string::npos || close < open ||
        name.find('(', open + 1) != std::string::npos ||
        !support::strip(name.substr(close + 1)).empty())
      return nullptr;
    const std::string inside = name.substr(open + 1, close - open - 1);
    if (inside.find(':') != std::string::npos) return nullptr;
    std::vector<std::int64_t> subscripts;
    std::string token;
    for (std::size_t i = 0; i <= inside.size(); ++i) {
      const char ch = i < inside.size() ? inside[i] : ' ';
      if (ch == ' ' || ch == ',') {
        if (token.empty()) continue;
        if (token.size() > 9 || token.find_first_not_of("0123456789") != std::string::npos)
          return nullptr;
        subscripts.push_back(std::stoll(token));
        token.clear();
      } else {
        token.push_back(ch);
      }
    }
    auto f = index_.resolve(std::string(support::strip(name.substr(0, open))));
    if (!f) {
      *why = "unresolved name " + name;
      return nullptr;
    }
    if (subscripts.empty() || subscripts.size() != f->occurs.size()) return nullptr;
    for (std::size_t i = 0; i < subscripts.size(); ++i)
      if (subscripts[i] < 1 || subscripts[i] > f->occurs[i]) return nullptr;
    return f;
  }

  // DFHRESP(condition) as the CICS translator replaces it: its response
  // code, unless the program declares a data item of that name.
  std::optional<std::string> response_code(const std::string& text) {
    const std::string up = support::ascii_upper(std::string(support::strip(text)));
    if (up.rfind("DFHRESP", 0) != 0) return std::nullopt;
    std::string rest(support::strip(up.substr(7)));
    if (rest.size() < 3 || rest.front() != '(' || rest.back() != ')') return std::nullopt;
    const std::string condition(support::strip(rest.substr(1, rest.size() - 2)));
    static const std::pair<const char*, const char*> codes[] = {
        {"NORMAL", "0"},        {"ERROR", "1"},       {"RDATT", "2"},    {"WRBRK", "3"},
        {"EOF", "4"},           {"EODS", "5"},        {"EOC", "6"},      {"INBFMH", "7"},
        {"ENDINPT", "8"},       {"NONVAL", "9"},      {"NOSTART", "10"}, {"TERMIDERR", "11"},
        {"FILENOTFOUND", "12"}, {"DSIDERR", "12"},    {"NOTFND", "13"},  {"DUPREC", "14"},
        {"DUPKEY", "15"},       {"INVREQ", "16"},     {"IOERR", "17"},   {"NOSPACE", "18"},
        {"NOTOPEN", "19"},      {"ENDFILE", "20"},    {"ILLOGIC", "21"}, {"LENGERR", "22"},
        {"QZERO", "23"},        {"SIGNAL", "24"},     {"QBUSY", "25"},   {"ITEMERR", "26"},
        {"PGMIDERR", "27"},     {"TRANSIDERR", "28"}, {"ENDDATA", "29"}, {"MAPFAIL", "36"},
        {"QIDERR", "44"},       {"NOTAUTH", "70"}};
    for (const auto& [name, code] : codes)
      if (condition == name) {
        if (index_.resolve("DFHRESP") || index_.condition("DFHRESP")) return std::nullopt;
        return std::string(code);
      }
    return std::nullopt;
  }

  bool is_data_name(const std::string& text) {
    if (response_code(text)) return false;
    if (text.find('(') != std::string::npos)
      return is_name_shaped(std::string(support::strip(text.substr(0, text.find('(')))));
    return index_.resolve(text) != nullptr || index_.condition(text).has_value();
  }

  // `name` <op> `value`, where `value` is the operand text as written.
  Dnf relation(const ConstraintFieldPtr& f, const std::string& op, const std::string& value,
               bool positive, bool value_quoted_known = true) {
    const std::string use_op = positive ? op : negate_op(op);
    bool quoted = false;
    std::string text = strip_quotes(value, &quoted);
    // A signed literal may arrive with its sign as a separate word.
    if (!quoted && text.size() > 2 && (text[0] == '+' || text[0] == '-') && text[1] == ' ')
      text = text.substr(0, 1) + std::string(support::strip(text.substr(1)));
    if (!quoted)
      if (auto code = response_code(text)) text = *code;
    // 12,5 written under DECIMAL-POINT IS COMMA is the number 12.5.
    if (!quoted && text.find(',') != std::string::npos) {
      if (auto number = numeric_literal_value(text)) text = number->to_string();
    }
    const std::string word = support::ascii_upper(text);
    if (!value_quoted_known && !quoted) {
      // Selector texts have lost their quotes: a number, a figurative
      // word, a data item, or else a text literal.
      const bool number = support::Decimal::from_string(text).has_value();
      if (!number && !is_figurative(word) && is_data_name(text))
        return Dnf::fail("comparison of " + f->qualified_name + " with data item " + text +
                         ", whose value at the test is unknown");
      // A hyphenated word is far likelier a name the layout could not
      // resolve (a copybook not found) than a literal.
      if (!number && !is_figurative(word) && is_name_shaped(text) &&
          text.find('-') != std::string::npos)
        return Dnf::fail("unresolved name " + text);
      quoted = !number && !is_figurative(word);
    }
    const bool figurative = !quoted && is_figurative(word);
    if (!quoted && !figurative && !support::Decimal::from_string(text) && is_data_name(text)) {
      // A data item no statement writes holds its VALUE: the test is
      // one with that literal, of the same kind as the field.
      const ConstraintFieldPtr other =
          written_ && text.find('(') == std::string::npos ? index_.resolve(text) : nullptr;
      if (other && other != f && other->initial_value && !other->edited && !f->edited &&
          other->numeric == f->numeric && !written_->count(other->qualified_name)) {
        std::string known = *other->initial_value;
        if (other->numeric && support::Decimal::from_string(known))
          return relation(f, op, known, positive);
        if (!other->numeric && known.find_first_of("'\"") == std::string::npos) {
          // Padded to the item's size, as the comparison reads it.
          if (other->size > 0 && known.size() < static_cast<std::size_t>(other->size))
            known.append(static_cast<std::size_t>(other->size) - known.size(), ' ');
          return relation(f, op, "'" + known + "'", positive);
        }
      }
      // Two items of one kind that only the records read fill: the rows
      // supply both, so the test holds with one of them at a value of its
      // own and the other placed against it.
      if (other && other != f && assigned_ && filled_only_ && !other->edited && !f->edited &&
          other->numeric == f->numeric && filled_only_->count(other->qualified_name) &&
          filled_only_->count(f->qualified_name)) {
        // The lower of the two sits at zero (or spaces), the other against
        // it: values chosen, one pair of the many that meet the test, so a
        // clash with another test of either field says nothing of whether
        // the arm can be reached.
        const std::string low = f->numeric ? "0" : "' '";
        const bool below = use_op == "lt" || use_op == "le";
        Dnf out = below ? dnf_and(relation(f, "eq", low, true),
                                  relation(other, swap_op(use_op), low, true))
                        : dnf_and(relation(other, "eq", low, true), relation(f, use_op, low, true));
        for (Conj& part : out.parts)
          for (FieldConstraint& c : part) c.chosen_witness = true;
        return out;
      }
      return Dnf::fail("comparison of " + f->qualified_name + " with data item " + text +
                       ", whose value at the test is unknown");
    }
    if (!quoted && !figurative && !support::Decimal::from_string(text) && value_quoted_known)
      return Dnf::fail("comparison with " + value + " not translated");
    if (f->edited) return edited_test(f);
    if (f->numeric) {
      if (figurative) {
        if (!is_zero(word)) return Dnf::fail("numeric field compared with " + word);
        if (use_op == "eq" || use_op == "ne") {
          FieldConstraint c(f, "figurative", {word}, origin_);
          c.negated = use_op == "ne";
          return Dnf::one(std::move(c));
        }
        return Dnf::one(FieldConstraint(f, use_op, {"0"}, origin_));
      }
      if (quoted || !support::Decimal::from_string(text))
        return Dnf::fail("numeric field " + f->qualified_name + " compared with text " + value);
      return Dnf::one(FieldConstraint(f, use_op, {text}, origin_));
    }
    // Text fields. An ordering test is kept as written here and settled
    // into a witness per part once the part's other tests are known.
    if (use_op != "eq" && use_op != "ne") {
      if (own_alphabet_)
        return Dnf::fail("ordering comparison on text field " + f->qualified_name +
                         " under an alphabet of the program's own");
      if (figurative) return figurative_ordering(f, use_op, word);
      if (!quoted) {
        auto number = support::Decimal::from_string(text);
        if (!number || !number->is_integer() || number->is_negative() ||
            text.find_first_of("+.eE") != std::string::npos)
          return Dnf::fail("text field " + f->qualified_name + " compared with number " + text);
      }
      return Dnf::one(FieldConstraint(f, use_op, {text}, origin_));
    }
    const bool eq = use_op == "eq";
    if (figurative) {
      if (word == "SPACE" || word == "SPACES") {
        FieldConstraint c(f, "figurative", {word}, origin_);
        c.negated = !eq;
        return Dnf::one(std::move(c));
      }
      if (is_zero(word) || word == "QUOTE" || word == "QUOTES") {
        if (f_size(f) <= 0) return Dnf::fail("figurative " + word + " on a field of no size");
        std::string filled(static_cast<std::size_t>(f_size(f)), is_zero(word) ? '0' : '"');
        return Dnf::one(FieldConstraint(f, use_op, {filled}, origin_));
      }
      // HIGH-/LOW-VALUES and NULL have no text witness; only their negation
      // is met by an ordinary text.
      if (!eq && word.rfind("ALL ", 0) != 0) return Dnf::always();
      return Dnf::fail("text field compared with " + word);
    }
    if (!quoted) {
      // A numeric literal against a text field compares as its digits.
      auto number = support::Decimal::from_string(text);
      if (!number || !number->is_integer() || number->is_negative() ||
          text.find_first_of("+.eE") != std::string::npos)
        return Dnf::fail("text field " + f->qualified_name + " compared with number " + text);
    }
    if (f_size(f) > 0 && static_cast<std::int64_t>(text.size()) > f_size(f)) {
      // The field is compared as if padded with spaces to the literal's
      // length: past its end the literal must hold spaces.
      const bool ascii = std::all_of(text.begin(), text.end(),
                                     [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
      if (!ascii) return Dnf::fail("literal longer than field " + f->qualified_name);
      const std::size_t size = static_cast<std::size_t>(f_size(f));
      if (text.find_first_not_of(' ', size) != std::string::npos)
        return eq ? Dnf::never() : Dnf::always();
      return Dnf::one(FieldConstraint(f, use_op, {text.substr(0, size)}, origin_));
    }
    return Dnf::one(FieldConstraint(f, use_op, {text}, origin_));
  }

  // A text field ordered against a figurative constant: SPACES, ZEROS and
  // QUOTES as the field filled with them; every ordinary text lies above
  // LOW-VALUES and below HIGH-VALUES.
  Dnf figurative_ordering(const ConstraintFieldPtr& f, const std::string& op,
                          const std::string& word) {
    if (word == "SPACE" || word == "SPACES") return Dnf::one(FieldConstraint(f, op, {""}, origin_));
    if (is_zero(word) || word == "QUOTE" || word == "QUOTES") {
      if (f_size(f) <= 0) return Dnf::fail("figurative " + word + " on a field of no size");
      std::string filled(static_cast<std::size_t>(f_size(f)), is_zero(word) ? '0' : '"');
      return Dnf::one(FieldConstraint(f, op, {filled}, origin_));
    }
    const bool high = word == "HIGH-VALUE" || word == "HIGH-VALUES";
    const bool low = word == "LOW-VALUE" || word == "LOW-VALUES";
    if ((high && (op == "lt" || op == "le")) || (low && (op == "gt" || op == "ge")))
      return Dnf::always();
    if ((high && op == "gt") || (low && op == "lt")) return Dnf::never();
    return Dnf::fail("text field " + f->qualified_name + " ordered against " + word);
  }

  // A numeric-edited field is compared, class- and sign-tested by its
  // edited characters, which no numeric witness states.
  static Dnf edited_test(const ConstraintFieldPtr& f) {
    return Dnf::fail("numeric-edited field " + f->qualified_name + " is tested by its characters");
  }

  bool is_condition_name(const std::string& name) { return index_.condition(name).has_value(); }

  Dnf condition_name(const std::string& name, bool positive) {
    auto cond = index_.condition(name);
    if (!cond) return Dnf::fail("unresolved condition name " + name);
    if (!cond->group.empty()) return group_condition(*cond, name, positive);
    std::string why;
    auto f = field(name, &why);
    if (!f) return Dnf::fail(why);
    if (f->edited) return edited_test(f);
    if (!cond->exact && f->numeric) return numeric_ranges(f, *cond, name, positive);
    if (cond->values.empty()) return Dnf::fail("condition name " + name + " has no values");
    if (positive) return Dnf::one(FieldConstraint(f, "in_set", cond->values, origin_));
    // Not the condition: differ from each of its values. Unlike a set over
    // the field's level-88 values, this also admits values no condition
    // names, as a flag with a single level-88 needs. With ranges, from each
    // single value and outside each range (below its low end or above its
    // high one), as the field's collating order puts them.
    const bool open = !cond->exact;
    if (open && cond->ranges.empty())
      return Dnf::fail("negated condition name " + name + " with an open range");
    Conj differs;
    for (const auto& value : open ? cond->singles : cond->values) {
      // A literal kept in quotes (it reads like a figurative constant) is
      // its characters.
      if (auto content = models::condition_literal_content(value)) {
        differs.emplace_back(f, "ne", std::vector<std::string>{*content}, origin_);
        continue;
      }
      const std::string word = support::ascii_upper(value);
      if (is_figurative(word)) {
        FieldConstraint c(f, "figurative", {word}, origin_);
        c.negated = true;
        differs.push_back(std::move(c));
      } else {
        differs.emplace_back(f, "ne", std::vector<std::string>{value}, origin_);
      }
    }
    if (!open) return Dnf{{std::move(differs)}, std::nullopt};
    // Below one range and above another whose high end lies at or above
    // the first's low end in both orders: no value is both.
    auto clashes = [](const Conj& part) {
      for (const FieldConstraint& below : part) {
        if (below.op != "lt" || below.values.size() != 1) continue;
        for (const FieldConstraint& above : part) {
          if (above.op != "gt" || above.values.size() != 1) continue;
          const auto order = _text_order_compare(above.values.front(), below.values.front());
          if (order && *order >= 0) return true;
        }
      }
      return false;
    };
    std::vector<Conj> parts{std::move(differs)};
    for (const auto& [lo, hi] : cond->ranges) {
      // A range from or to a figurative constant is not one of texts.
      if (lo.empty() || hi.empty() || is_figurative(support::ascii_upper(lo)) ||
          is_figurative(support::ascii_upper(hi)))
        return Dnf::fail("negated condition name " + name + " with an open range");
      std::vector<Conj> next;
      for (const Conj& part : parts) {
        for (const FieldConstraint& side :
             {FieldConstraint(f, "lt", {lo}, origin_), FieldConstraint(f, "gt", {hi}, origin_)}) {
          Conj joined = part;
          joined.push_back(side);
          if (!clashes(joined)) next.push_back(std::move(joined));
        }
      }
      parts = std::move(next);
      if (parts.size() > 16)
        return Dnf::fail("negated condition name " + name + " with an open range");
    }
    return Dnf{std::move(parts), std::nullopt};
  }

  // A condition name of a group record: the record equals one of its
  // values, each compared as the group's text.
  Dnf group_condition(const ConstraintFieldLookup::Condition& cond, const std::string& name,
                      bool positive) {
    const std::vector<ConstraintFieldPtr> fields = group(cond.group);
    if (fields.empty() || !cond.exact || cond.values.empty())
      return Dnf::fail("condition name " + name + " of group " + cond.group + " not translated");
    Dnf out = positive ? Dnf::never() : Dnf::always();
    for (const std::string& text : cond.values) {
      const std::optional<std::string> content = models::condition_literal_content(text);
      const std::string& value = content ? *content : text;
      const std::string word = support::ascii_upper(value);
      std::string written = "'";
      for (char ch : value) written += ch == '\'' ? std::string("''") : std::string(1, ch);
      written += "'";
      if (!content && (word == "SPACE" || word == "SPACES")) written = word;
      Dnf one = group_relation(fields, cond.group, "eq", written, positive);
      out = positive ? dnf_or(std::move(out), one) : dnf_and(std::move(out), one);
    }
    return out;
  }

  // A condition name with value ranges on a numeric field, as bounds.
  Dnf numeric_ranges(const ConstraintFieldPtr& f, const ConstraintFieldLookup::Condition& cond,
                     const std::string& name, bool positive) {
    for (const auto& v : cond.singles)
      if (!support::Decimal::from_string(v))
        return Dnf::fail("condition name " + name + " value " + v);
    for (const auto& [lo, hi] : cond.ranges)
      if (!support::Decimal::from_string(lo) || !support::Decimal::from_string(hi))
        return Dnf::fail("condition name " + name + " range " + lo + " THRU " + hi);
    auto c = [&](const char* op, const std::string& v) {
      return FieldConstraint(f, op, {v}, origin_);
    };
    Dnf out = positive ? Dnf::never() : Dnf::always();
    for (const auto& v : cond.singles)
      out = positive ? dnf_or(std::move(out), Dnf::one(c("eq", v)))
                     : dnf_and(std::move(out), Dnf::one(c("ne", v)));
    for (const auto& [lo, hi] : cond.ranges) {
      if (positive) {
        out = dnf_or(std::move(out), Dnf{{Conj{c("ge", lo), c("le", hi)}}, std::nullopt});
      } else {
        Dnf outside = Dnf::one(c("lt", lo));
        outside.parts.push_back(Conj{c("gt", hi)});
        out = dnf_and(std::move(out), outside);
      }
    }
    return out;
  }

  // The fields of a group item read as one text, or nothing.
  std::vector<ConstraintFieldPtr> group(const std::string& text) {
    bool quoted = false;
    strip_quotes(text, &quoted);
    if (quoted || text.find('(') != std::string::npos || index_.resolve(text)) return {};
    return index_.group_fields(text);
  }

  // A group compared with a text literal or SPACES, field by field: the
  // literal, padded with spaces to the group's size, split at the fields.
  Dnf group_relation(const std::vector<ConstraintFieldPtr>& fields, const std::string& name,
                     const std::string& op, const std::string& value, bool positive) {
    std::string use_op = positive ? op : negate_op(op);
    bool quoted = false;
    std::string text = strip_quotes(value, &quoted);
    const std::string word = support::ascii_upper(text);
    std::int64_t total = 0;
    for (const auto& f : fields) total += f->size;
    if (!quoted) {
      // SPACES, ZEROS and QUOTES fill the group; an unsigned whole number
      // compares as its digits.
      if (word == "SPACE" || word == "SPACES")
        text.clear();
      else if (is_zero(word) || word == "QUOTE" || word == "QUOTES")
        text.assign(static_cast<std::size_t>(total), is_zero(word) ? '0' : '"');
      else if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return Dnf::fail("comparison of group " + name + " with " + value + " not translated");
    }
    const bool ordering = use_op != "eq" && use_op != "ne";
    if (static_cast<std::int64_t>(text.size()) > total && !ordering) {
      // The group is compared as if padded with spaces to the literal's
      // length.
      if (text.find_first_not_of(' ', static_cast<std::size_t>(total)) != std::string::npos)
        return use_op == "eq" ? Dnf::never() : Dnf::always();
      text.resize(static_cast<std::size_t>(total));
    }
    if (ordering && own_alphabet_)
      return Dnf::fail("ordering comparison on group " + name +
                       " under an alphabet of the program's own");
    if (ordering) {
      // The group orders as one text of its whole length: settle a witness
      // for that text, then hold the group equal to it.
      auto whole = std::make_shared<ConstraintField>();
      whole->qualified_name = name;
      whole->size = total;
      std::vector<FieldConstraint> conj{FieldConstraint(whole, use_op, {text}, origin_)};
      if (!_settle_text_orderings(conj) || conj.size() != 1)
        return Dnf::fail("ordering of group " + name + " with no witness in both EBCDIC and ASCII");
      text = conj.front().op == "eq" ? conj.front().values.front() : std::string();
      use_op = "eq";
    }
    text.resize(static_cast<std::size_t>(total), ' ');
    const bool eq = use_op == "eq";
    Dnf out = eq ? Dnf::always() : Dnf::never();
    std::size_t at = 0;
    for (const auto& f : fields) {
      std::string piece = text.substr(at, static_cast<std::size_t>(f->size));
      at += static_cast<std::size_t>(f->size);
      piece.erase(piece.find_last_not_of(' ') + 1);
      FieldConstraint c = piece.empty() ? FieldConstraint(f, "figurative", {"SPACES"}, origin_)
                                        : FieldConstraint(f, use_op, {piece}, origin_);
      if (piece.empty()) c.negated = !eq;
      out = eq ? dnf_and(std::move(out), Dnf::one(std::move(c)))
               : dnf_or(std::move(out), Dnf::one(std::move(c)));
    }
    return out;
  }

  // NUMERIC or ALPHABETIC on a group, field by field: all zeros or all
  // spaces make it hold, one field of spaces or zeros makes it fail.
  Dnf group_class(const std::vector<ConstraintFieldPtr>& fields, const std::string& name,
                  const std::string& test, bool positive) {
    if (test != "NUMERIC" && !is_alphabetic_class(test))
      return Dnf::fail("class test " + test + " on group " + name);
    // Which fill makes the test hold: zeros for NUMERIC, spaces for the
    // alphabetic tests.
    const bool zeros = (test == "NUMERIC") == positive;
    auto fill = [&](const ConstraintFieldPtr& f) {
      if (zeros)
        return FieldConstraint(f, "eq", {std::string(static_cast<std::size_t>(f->size), '0')},
                               origin_);
      return FieldConstraint(f, "figurative", {"SPACES"}, origin_);
    };
    Dnf out = positive ? Dnf::always() : Dnf::never();
    for (const auto& f : fields)
      out = positive ? dnf_and(std::move(out), Dnf::one(fill(f)))
                     : dnf_or(std::move(out), Dnf::one(fill(f)));
    return out;
  }

  Dnf class_or_sign(const std::string& name, std::string test, bool positive) {
    std::string why;
    auto f = field(name, &why);
    if (test.rfind("NOT ", 0) == 0) {
      positive = !positive;
      test = test.substr(4);
    }
    if (!f) {
      if (auto fields = group(name); !fields.empty())
        return group_class(fields, name, test, positive);
      return Dnf::fail(why);
    }
    if (f->edited) return edited_test(f);
    if (test == "POSITIVE" || test == "NEGATIVE" || test == "ZERO") {
      if (!f->numeric) return Dnf::fail("sign test on text field " + f->qualified_name);
      const char* op = test == "POSITIVE" ? "gt" : test == "NEGATIVE" ? "lt" : "eq";
      return Dnf::one(FieldConstraint(f, positive ? op : negate_op(op), {"0"}, origin_));
    }
    const std::int64_t size = f_size(f);
    if (test == "NUMERIC") {
      if (f->numeric) return positive ? Dnf::always() : Dnf::fail("NOT NUMERIC on numeric field");
      if (size <= 0) return Dnf::fail("class test on a field of no size");
      return class_test(f, test, positive);
    }
    if (is_alphabetic_class(test)) {
      if (f->numeric) return positive ? Dnf::fail(test + " on numeric field") : Dnf::always();
      if (size <= 0) return Dnf::fail("class test on a field of no size");
      return class_test(f, test, positive);
    }
    if (classes_) {
      if (const auto own = classes_->find(test); own != classes_->end())
        return user_class(f, test, own->second, positive);
    }
    return Dnf::fail("class test " + test + " not translated");
  }

  // A class test on a text field, kept as written here and settled into a
  // witness per part with the field's other tests (see
  // _settle_text_orderings).
  Dnf class_test(const ConstraintFieldPtr& f, const std::string& test, bool positive) {
    FieldConstraint c(f, kClassTestOp, {test}, origin_);
    c.negated = !positive;
    return Dnf::one(std::move(c));
  }

  // A class of the program's own: the field filled with one of its
  // characters, or with one surely outside it (in both orders).
  Dnf user_class(const ConstraintFieldPtr& f, const std::string& name,
                 const std::vector<std::pair<char, char>>& members, bool positive) {
    if (f->numeric) return Dnf::fail("class test " + name + " on numeric field");
    if (f_size(f) <= 0 || members.empty())
      return Dnf::fail("class test " + name + " not translated");
    auto fill = [&](char ch) {
      if (ch == ' ') return Dnf::one(FieldConstraint(f, "figurative", {"SPACES"}, origin_));
      return Dnf::one(FieldConstraint(
          f, "eq", {std::string(static_cast<std::size_t>(f_size(f)), ch)}, origin_));
    };
    // A member whose upper end is NUL came from a longer word: a
    // character of it, but no witness.
    if (positive) {
      for (const auto& m : members)
        if (m.second != '\0') return fill(m.first);
      return Dnf::fail("class test " + name + " not translated");
    }
    for (char ch : std::string("*X0Z9a-")) {
      const std::string one(1, ch);
      const bool outside = std::all_of(members.begin(), members.end(), [&](const auto& m) {
        if (m.second == '\0' || m.first == m.second) return ch != m.first;
        const auto lo = _text_order_compare(one, std::string(1, m.first));
        const auto hi = _text_order_compare(one, std::string(1, m.second));
        return (lo && *lo < 0) || (hi && *hi > 0);
      });
      if (outside) return fill(ch);
    }
    return Dnf::fail("class test " + name + " not translated");
  }

  ConstraintFieldLookup& index_;
  std::string origin_;
  // The program's own classes (SPECIAL-NAMES CLASS), upper-cased names to
  // their members as character ranges (a single character twice).
  const std::map<std::string, std::vector<std::pair<char, char>>>* classes_ = nullptr;
  // The program declares an alphabet of its own order, which may be its
  // collating sequence: text orderings are then left untranslated.
  bool own_alphabet_ = false;
  // The fields statements of the program (or code outside it) may write,
  // by qualified name: one not among them holds its VALUE at every test.
  // Null: that is not known.
  const std::set<std::string>* written_ = nullptr;
  // When writes are known: the fields a statement assigns, and those only
  // the records read fill (the rows supply them).
  const std::set<std::string>* assigned_ = nullptr;
  const std::set<std::string>* filled_only_ = nullptr;

 private:
  static bool is_zero(const std::string& w) { return w == "ZERO" || w == "ZEROS" || w == "ZEROES"; }
  // The class tests spaces pass and zeros fail.
  static bool is_alphabetic_class(const std::string& test) {
    return test == "ALPHABETIC" || test == "ALPHABETIC-UPPER" || test == "ALPHABETIC-LOWER";
  }
  static bool is_figurative(const std::string& w) {
    static const char* const words[] = {
        "ZERO",      "ZEROS",      "ZEROES", "SPACE",  "SPACES", "HIGH-VALUE", "HIGH-VALUES",
        "LOW-VALUE", "LOW-VALUES", "QUOTE",  "QUOTES", "NULL",   "NULLS"};
    for (const char* x : words)
      if (w == x) return true;
    return w.rfind("ALL ", 0) == 0;
  }
  static std::int64_t f_size(const ConstraintFieldPtr& f) { return f->size; }
};

std::string operand_source_text(const std::optional<ms::ExprOperand>& operand, bool* is_node) {
  *is_node = false;
  if (!operand) return "";
  if (const auto* text = std::get_if<std::string>(&*operand)) return *text;
  *is_node = true;
  return "";
}

// Translates a condition tree, iteratively bounded by depth.
Dnf translate(Translator& t, const korvane::ASTNode* node, bool positive, int depth) {
  if (!node) return Dnf::fail("missing condition");
  if (depth > kMaxDepth) return Dnf::fail("condition nested too deeply");
  if (const auto* logical = dynamic_cast<const ms::LogicalExpression*>(node)) {
    const std::string op = support::ascii_upper(logical->operator_.view());
    if (op == "NOT") return translate(t, logical->right_condition.get(), !positive, depth + 1);
    Dnf left = translate(t, logical->left_condition.get(), positive, depth + 1);
    Dnf right = translate(t, logical->right_condition.get(), positive, depth + 1);
    const bool conj = (op == "AND") == positive;
    return conj ? dnf_and(std::move(left), right) : dnf_or(std::move(left), right);
  }
  if (const auto* cond = dynamic_cast<const ms::ConditionalExpression*>(node)) {
    bool left_node = false, right_node = false;
    const std::string left = operand_source_text(cond->left_operand, &left_node);
    const std::string right = operand_source_text(cond->right_operand, &right_node);
    if (left_node || right_node) return Dnf::fail("arithmetic or function in condition");
    const std::string op = support::ascii_upper(cond->operator_.view());
    if (op == "CONDITION_NAME") return t.condition_name(left, positive);
    if (op.rfind("IS ", 0) == 0) return t.class_or_sign(left, op.substr(3), positive);
    const char* rel = relation_op(op);
    if (!rel) return Dnf::fail("condition " + op + " not translated");
    std::string why;
    bool q = false;
    strip_quotes(left, &q);
    if (!q && t.is_data_name(left)) {
      auto f = t.field(left, &why);
      if (!f) return Dnf::fail(why);
      return t.relation(f, rel, right, positive);
    }
    strip_quotes(right, &q);
    if (!q && t.is_data_name(right)) {
      auto f = t.field(right, &why);
      if (!f) return Dnf::fail(why);
      return t.relation(f, swap_op(rel), left, positive);
    }
    if (auto fields = t.group(left); !fields.empty())
      return t.group_relation(fields, left, rel, right, positive);
    if (auto fields = t.group(right); !fields.empty())
      return t.group_relation(fields, right, swap_op(rel), left, positive);
    return Dnf::fail("comparison of " + left + " with " + right + " not translated");
  }
  if (const auto* expr = dynamic_cast<const ms::CobolExpression*>(node)) {
    if (expr->condition_tree) return translate(t, expr->condition_tree.get(), positive, depth + 1);
    return Dnf::fail("condition not decomposed");
  }
  return Dnf::fail("condition not translated");
}

std::string selector_string(const Json& selector, const char* key) {
  return selector.contains(key) && selector[key].is_string() ? selector[key].get<std::string>()
                                                             : std::string();
}

// One EVALUATE subject: TRUE or FALSE (selectors are conditions), a
// condition name (selectors are TRUE or FALSE), a field, or something not
// translated.
struct Subject {
  enum Kind { Boolean, ConditionName, Field, Group, Other } kind = Other;
  bool truth = true;
  ConstraintFieldPtr field;
  // A group subject: its name and fields (see Translator::group); the
  // condition name of a condition-name subject.
  std::string name;
  std::vector<ConstraintFieldPtr> group;
  std::string why;
};

// The class and sign tests a selector text may end in.
constexpr std::string_view kClassTests[] = {
    "NUMERIC",  "ALPHABETIC", "ALPHABETIC-UPPER", "ALPHABETIC-LOWER", "POSITIVE",
    "NEGATIVE", "ZERO"};

// The words of a condition text; a quoted literal stays one word with its
// quotes, spaces inside it included.
std::vector<std::string> condition_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  for (char ch : text) {
    if (quote) {
      word += ch;
      if (ch == quote) quote = 0;
      continue;
    }
    if (ch == '\'' || ch == '"') {
      quote = ch;
      word += ch;
    } else if (ch == ' ' || ch == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += ch;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// A selector condition given as text: condition names and relations
// "name op literal" (symbols or words: EQUAL TO, GREATER THAN OR EQUAL TO,
// NOT ...) joined by AND, OR and NOT; anything else is not translated.
class TextCondition {
 public:
  // `quotes_kept`: the text shows its literals' quotes. Without any, the
  // quotes may have been dropped, and a word that names no data item is
  // read as a text literal, as for value selectors.
  TextCondition(Translator& t, std::vector<std::string> words, bool quotes_kept)
      : t_(t), words_(std::move(words)), quotes_kept_(quotes_kept) {}

  Dnf parse(bool positive) {
    Dnf out = disjunction(positive);
    if (at_ < words_.size()) return Dnf::fail("selector condition not translated");
    return out;
  }

 private:
  std::string peek() const {
    return at_ < words_.size() ? support::ascii_upper(words_[at_]) : std::string();
  }
  bool accept(const char* word) {
    if (peek() != word) return false;
    ++at_;
    return true;
  }

  // OR under a polarity: a negated OR is the AND of the negations.
  Dnf disjunction(bool positive) {
    Dnf out = conjunction(positive);
    while (accept("OR")) {
      Dnf next = conjunction(positive);
      out = positive ? dnf_or(std::move(out), next) : dnf_and(std::move(out), next);
    }
    return out;
  }
  Dnf conjunction(bool positive) {
    Dnf out = negation(positive);
    while (accept("AND")) {
      Dnf next = negation(positive);
      out = positive ? dnf_and(std::move(out), next) : dnf_or(std::move(out), next);
    }
    return out;
  }
  Dnf negation(bool positive) {
    if (accept("NOT")) return negation(!positive);
    if (accept("(")) {
      Dnf inner = disjunction(positive);
      if (!accept(")")) return Dnf::fail("selector condition not translated");
      return inner;
    }
    return simple(positive);
  }

  // The relation operator at the cursor, as "eq" ... "ne"; none when the
  // words there are no operator.
  const char* relation(bool* negated) {
    *negated = false;
    accept("IS");
    if (accept("NOT")) *negated = true;
    const std::string w = peek();
    const char* op = nullptr;
    if (w == "=" || w == "EQUAL" || w == "EQUALS") op = "eq";
    if (w == ">" || w == "GREATER") op = "gt";
    if (w == "<" || w == "LESS") op = "lt";
    if (w == ">=") op = "ge";
    if (w == "<=") op = "le";
    if (w == "<>") op = "ne";
    if (!op) return nullptr;
    ++at_;
    accept("THAN");
    // ">=" may come as two words ("> =").
    if ((std::string(op) == "gt" || std::string(op) == "lt") && (accept("OR") || peek() == "=")) {
      if (!accept("EQUAL") && !accept("=")) return nullptr;
      op = std::string(op) == "gt" ? "ge" : "le";
    }
    accept("TO");
    return op;
  }

  // A class or sign test at the cursor ("IS NOT NUMERIC"), as the
  // condition tree spells it ("NOT NUMERIC"), ending the simple condition;
  // none (the cursor kept) otherwise.
  std::optional<std::string> class_test() {
    const std::size_t start = at_;
    accept("IS");
    const bool negated = accept("NOT");
    const std::string word = peek();
    const bool known =
        std::find(std::begin(kClassTests), std::end(kClassTests), word) != std::end(kClassTests);
    if (known) {
      ++at_;
      const std::string after = peek();
      if (after.empty() || after == "AND" || after == "OR" || after == ")")
        return negated ? "NOT " + word : word;
    }
    at_ = start;
    return std::nullopt;
  }

  Dnf simple(bool positive) {
    if (at_ >= words_.size()) return Dnf::fail("selector condition ends early");
    const std::string subject = words_[at_++];
    const std::string next = peek();
    if (next.empty() || next == "AND" || next == "OR" || next == ")")
      return t_.condition_name(subject, positive);
    if (auto test = class_test()) return t_.class_or_sign(subject, *test, positive);
    bool negated = false;
    const char* op = relation(&negated);
    if (!op || at_ >= words_.size()) return Dnf::fail("selector condition not translated");
    std::string value = words_[at_++];
    // The text shows a signed literal with its sign apart ("< - 959").
    if ((value == "-" || value == "+") && at_ < words_.size() && !words_[at_].empty() &&
        (std::isdigit(static_cast<unsigned char>(words_[at_][0])) || words_[at_][0] == '.'))
      value += words_[at_++];
    const bool pos = negated ? !positive : positive;
    bool quoted = false;
    strip_quotes(subject, &quoted);
    if (!quoted && t_.is_data_name(subject)) {
      std::string why;
      auto f = t_.field(subject, &why);
      if (!f) return Dnf::fail(why);
      return t_.relation(f, op, value, pos, quotes_kept_);
    }
    strip_quotes(value, &quoted);
    if (!quoted && t_.is_data_name(value)) {
      std::string why;
      auto f = t_.field(value, &why);
      if (!f) return Dnf::fail(why);
      return t_.relation(f, swap_op(op), subject, pos, quotes_kept_);
    }
    return Dnf::fail("comparison of " + subject + " with " + value + " not translated");
  }

  Translator& t_;
  std::vector<std::string> words_;
  bool quotes_kept_ = true;
  std::size_t at_ = 0;
};

Dnf text_condition(Translator& t, const std::string& text, bool positive) {
  const bool quotes_kept = text.find_first_of("'\"") != std::string::npos;
  Dnf out = TextCondition(t, condition_words(text), quotes_kept).parse(positive);
  if (out.unsupported && out.unsupported->rfind("selector", 0) == 0)
    return Dnf::fail("selector condition " + text + " not translated");
  return out;
}

// Whether a selector text holds a relation, test or logical word of its
// own: A > B, A IS GREATER THAN B, A GREATER B and A NUMERIC are conditions
// in their own right, not condition names.
bool has_condition_word(const std::string& text) {
  static constexpr std::string_view kWords[] = {"AND",
                                                "OR",
                                                "NOT",
                                                "=",
                                                "<",
                                                ">",
                                                "<=",
                                                ">=",
                                                "<>",
                                                "IS",
                                                "GREATER",
                                                "LESS",
                                                "EQUAL",
                                                "EQUALS",
                                                "NUMERIC",
                                                "ALPHABETIC",
                                                "ALPHABETIC-LOWER",
                                                "ALPHABETIC-UPPER",
                                                "POSITIVE",
                                                "NEGATIVE"};
  for (const std::string& part : support::split_ws(text)) {
    const std::string upper = support::ascii_upper(part);
    for (std::string_view word : kWords)
      if (upper == word) return true;
  }
  return false;
}

// Whether a selector text ends in a class or sign test ("F IS NUMERIC").
bool ends_in_class_test(const std::string& text) {
  const std::vector<std::string> words = support::split_ws(text);
  if (words.size() < 2) return false;
  const std::string last = support::ascii_upper(words.back());
  return std::find(std::begin(kClassTests), std::end(kClassTests), last) != std::end(kClassTests);
}

Dnf translate_selector(Translator& t, const Subject& subject, const Json& selector, bool positive) {
  const std::string type = selector_string(selector, "type");
  if (type == "Any") return positive ? Dnf::always() : Dnf::never();
  if (subject.kind == Subject::Other) return Dnf::fail(subject.why);
  if (subject.kind == Subject::ConditionName) {
    // EVALUATE F-ON ... WHEN TRUE: the condition holds (FALSE: it does not).
    const std::string word =
        support::ascii_upper(selector_string(selector, type == "Literal" ? "value" : "text"));
    if ((type == "Literal" || type == "Condition") && (word == "TRUE" || word == "FALSE"))
      return t.condition_name(subject.name, (word == "TRUE") == positive);
    return Dnf::fail("selector " + selector.dump() + " of condition " + subject.name +
                     " not translated");
  }
  if (subject.kind == Subject::Boolean) {
    const bool pos = subject.truth ? positive : !positive;
    // A condition-name selector (WHEN F-ON) is a condition of one operand.
    const bool one_operand = type == "Condition" &&
                             !has_condition_word(selector_string(selector, "text")) &&
                             !ends_in_class_test(selector_string(selector, "text"));
    if (type == "Literal" || one_operand) {
      const std::string value = selector_string(selector, type == "Literal" ? "value" : "text");
      const std::string word = support::ascii_upper(value);
      if (word == "TRUE" || word == "FALSE")
        return ((word == "TRUE") == pos) ? Dnf::always() : Dnf::never();
      return t.condition_name(value, pos);
    }
    if (type == "Condition") return text_condition(t, selector_string(selector, "text"), pos);
    return Dnf::fail("selector not translated");
  }
  if (subject.kind == Subject::Group) {
    // Selector texts have lost their quotes; only unsigned whole numbers
    // (the same characters quoted or not) and SPACES read the same either way.
    const std::string value = selector_string(selector, "value");
    const std::string word = support::ascii_upper(value);
    bool quoted = false;
    strip_quotes(value, &quoted);
    if (type == "Literal" && quoted)
      return t.group_relation(subject.group, subject.name, "eq", value, positive);
    if (type == "Literal" && !value.empty() && !t.is_data_name(value)) {
      if (value.find_first_not_of("0123456789") == std::string::npos)
        return t.group_relation(subject.group, subject.name, "eq", "'" + value + "'", positive);
      if (word == "SPACE" || word == "SPACES")
        return t.group_relation(subject.group, subject.name, "eq", word, positive);
    }
    return Dnf::fail("selector " + selector.dump() + " on group " + subject.name +
                     " not translated");
  }
  // A field subject: selectors are values (their quotes are gone, so a
  // text that names a data item is taken as that item).
  if (type == "Literal") {
    const std::string value = selector_string(selector, "value");
    if (support::ascii_upper(value) == "TRUE" || support::ascii_upper(value) == "FALSE")
      return Dnf::fail("truth value against a field");
    return t.relation(subject.field, "eq", value, positive, false);
  }
  if (type == "Range") {
    // WHEN NOT 1 THRU 5 keeps its NOT at the front of the range's start.
    std::string start = selector_string(selector, "start");
    bool inside = positive;
    if (start.size() > 4 && support::ascii_upper(start.substr(0, 4)) == "NOT ") {
      start = std::string(support::strip(std::string_view(start).substr(4)));
      inside = !inside;
    }
    Dnf lo = t.relation(subject.field, "ge", start, inside, false);
    Dnf hi = t.relation(subject.field, "le", selector_string(selector, "end"), inside, false);
    return inside ? dnf_and(std::move(lo), hi) : dnf_or(std::move(lo), hi);
  }
  if (type == "Condition") {
    std::vector<std::string> words = support::split_ws(selector_string(selector, "text"));
    if (words.size() == 2 && support::ascii_upper(words[0]) == "NOT")
      return t.relation(subject.field, "eq", words[1], !positive, false);
  }
  return Dnf::fail("selector " + selector.dump() + " not translated");
}

// The selectors of one WHEN, as a condition.
Dnf when_condition(Translator& t, const std::vector<Subject>& subjects,
                   const ms::WhenClause& clause, bool positive) {
  if (clause.selectors.size() != subjects.size())
    return Dnf::fail("WHEN with " + std::to_string(clause.selectors.size()) + " selectors for " +
                     std::to_string(subjects.size()) + " subjects");
  Dnf out = positive ? Dnf::always() : Dnf::never();
  for (std::size_t i = 0; i < subjects.size(); ++i) {
    Dnf one = translate_selector(t, subjects[i], clause.selectors[i].to_json(), positive);
    out = positive ? dnf_and(std::move(out), one) : dnf_or(std::move(out), one);
  }
  return out;
}

// Whether `c` holds of a field holding `value` (a text, or a number as
// written); none when the test cannot be told.
std::optional<bool> holds(const FieldConstraint& c, const std::string& value) {
  if (!c.field || c.field->edited) return std::nullopt;
  std::optional<bool> out;
  if (c.field->numeric) {
    const auto x = support::Decimal::from_string(value);
    if (!x) return std::nullopt;
    auto cmp = [&](const std::string& text) -> std::optional<int> {
      const auto y = support::Decimal::from_string(text);
      if (!y) return std::nullopt;
      return x->compare(*y);
    };
    if (c.op == "figurative") {
      if (c.values.size() != 1) return std::nullopt;
      const std::string word = support::ascii_upper(c.values.front());
      if (word != "ZERO" && word != "ZEROS" && word != "ZEROES") return std::nullopt;
      out = x->is_zero();
    } else if (c.op == "in_set" || c.op == "not_in_set") {
      bool any = false;
      for (const std::string& v : c.values) {
        const auto r = cmp(v);
        if (!r) return std::nullopt;
        any = any || *r == 0;
      }
      out = any == (c.op == "in_set");
    } else {
      if (c.values.size() != 1) return std::nullopt;
      const auto r = cmp(c.values.front());
      if (!r) return std::nullopt;
      if (c.op == "eq") out = *r == 0;
      if (c.op == "ne") out = *r != 0;
      if (c.op == "gt") out = *r > 0;
      if (c.op == "ge") out = *r >= 0;
      if (c.op == "lt") out = *r < 0;
      if (c.op == "le") out = *r <= 0;
    }
  } else {
    // Texts compare with the shorter padded with spaces.
    auto padded = [&](std::string text) {
      if (c.field->size > 0 && static_cast<std::int64_t>(text.size()) < c.field->size)
        text.resize(static_cast<std::size_t>(c.field->size), ' ');
      return text;
    };
    const std::string mine = padded(value);
    if (c.op == "figurative") {
      if (c.values.size() != 1) return std::nullopt;
      const std::string word = support::ascii_upper(c.values.front());
      if (word != "SPACE" && word != "SPACES") return std::nullopt;
      out = mine.find_first_not_of(' ') == std::string::npos;
    } else if (c.op == "eq" || c.op == "ne" || c.op == "in_set" || c.op == "not_in_set") {
      bool any = false;
      for (const std::string& v : c.values) any = any || padded(v) == mine;
      out = any == (c.op == "eq" || c.op == "in_set");
    } else {
      out = _text_ordering_holds(c, value);
    }
  }
  if (out && c.negated) out = !*out;
  return out;
}

// How a loop PERFORM's first test goes whenever a run reaches it: its body
// surely runs once (TIMES with a positive count, WITH TEST AFTER, or first
// tests that surely fail), surely never runs (a count of zero or less, or
// a first test that surely holds), or either. A first test is told on the
// VARYING and AFTER variables just set FROM a literal they can hold, and on
// fields that still hold their VALUE there (the loop stands in the
// paragraph a run starts in, and nothing on the way to it writes them). A
// loop that may not run at all holds what it guards under a condition no
// arm states.
enum class LoopStart { Entered, Never, Either };

class LoopEntry {
 public:
  LoopEntry(ConstraintFieldLookup& index, WrittenFieldScan* scan, std::optional<std::int64_t> rows)
      : index_(index), scan_(scan), rows_(rows) {}

  bool surely_entered(const ms::PerformStatement& p) { return start(p) == LoopStart::Entered; }
  bool never_entered(const ms::PerformStatement& p) { return start(p) == LoopStart::Never; }
  // Some answer counted on every input file handing out the caller's rows.
  bool rows_assumed() const { return rows_assumed_; }

 private:
  LoopStart start(const ms::PerformStatement& p) {
    if (!ms::is_loop(p.perform_type)) return LoopStart::Entered;
    const auto [it, added] = memo_.emplace(&p, LoopStart::Either);
    if (added) it->second = decide(p);
    return it->second;
  }

  LoopStart decide(const ms::PerformStatement& p) {
    Translator t(index_, "");
    Before before;
    if (p.perform_type == ms::PerformType::TIMES) {
      if (!p.times_count) return LoopStart::Either;
      if (const auto* count = std::get_if<std::int64_t>(&*p.times_count))
        return *count > 0 ? LoopStart::Entered : LoopStart::Never;
      // A data name: the count it holds when the loop starts.
      std::string why;
      const auto field = t.field(std::get<std::string>(*p.times_count), &why);
      if (!field || !field->numeric || !field->initial_value) return LoopStart::Either;
      const auto count = support::Decimal::from_string(*field->initial_value);
      if (!count || !count->is_integer() || !unchanged(p, field->qualified_name, before))
        return LoopStart::Either;
      return count->is_negative() || count->is_zero() ? LoopStart::Never : LoopStart::Entered;
    }
    if (support::ascii_upper(p.test_timing.str()) == "AFTER") return LoopStart::Entered;
    if (!p.until_condition) return LoopStart::Either;
    // Every VARYING and AFTER variable holds its FROM value at its first
    // test: a literal it can hold is known, anything else is not (its VALUE
    // is gone).
    std::map<std::string, std::optional<std::string>> from;
    auto set_from = [&](const std::string& variable, const std::string& value) {
      std::string why;
      const auto field = t.field(variable, &why);
      if (!field) return false;
      from[field->qualified_name] = holds_literal(variable, value)
                                        ? std::optional(std::string(support::strip(value)))
                                        : std::nullopt;
      return true;
    };
    if (p.varying_clause && !set_from(p.varying_clause->variable, p.varying_clause->from_value))
      return LoopStart::Either;
    for (const auto& a : p.after_clauses)
      if (!set_from(a.variable, a.from_value)) return LoopStart::Either;
    const std::optional<bool> first = runs_on(t, p, p.until_condition.get(), from, before);
    if (!first) return LoopStart::Either;
    if (!*first) return LoopStart::Never;
    // The body runs when each AFTER dimension's first test fails as well.
    for (const auto& a : p.after_clauses) {
      if (runs_on(t, p, a.until_condition.get(), from, before) != true) return LoopStart::Either;
    }
    return LoopStart::Entered;
  }

  // What runs before the loop, worked out once per loop: with every READ
  // on the way meeting end of file or not, and with no READ meeting it.
  struct Before {
    std::optional<WrittenFields> any;
    std::optional<std::optional<WrittenFields>> with_records;
  };

  // Whether the body runs when `until` is tested first: true when it
  // surely fails, false when it surely holds, none when either may be.
  std::optional<bool> runs_on(Translator& t, const ms::PerformStatement& p,
                              const korvane::ASTNode* until,
                              const std::map<std::string, std::optional<std::string>>& from,
                              Before& before) {
    if (!until) return std::nullopt;
    // The body runs where the condition is false.
    const Dnf goes_on = translate(t, until, false, 0);
    if (goes_on.unsupported || goes_on.parts.empty()) return std::nullopt;
    bool every_part_fails = true;
    for (const Conj& part : goes_on.parts) {
      bool all = true;
      bool fails = false;
      for (const FieldConstraint& c : part) {
        std::optional<std::string> value;
        if (c.field) {
          if (const auto it = from.find(c.field->qualified_name); it != from.end())
            value = it->second;  // set FROM: its VALUE is gone
          else if (c.field->initial_value && unchanged(p, c.field->qualified_name, before))
            value = c.field->initial_value;
        }
        const std::optional<bool> held = value ? holds(c, *value) : std::nullopt;
        if (held != true) all = false;
        if (held == false) fails = true;
      }
      if (all) return true;
      every_part_fails = every_part_fails && fails;
    }
    if (every_part_fails) return false;
    return std::nullopt;
  }

  // The field holds its VALUE when `p` starts: nothing on the way writes
  // it, or (given the rows every input file hands out) only the AT END
  // phrases of READs that still find a record.
  bool unchanged(const ms::PerformStatement& p, const std::string& name, Before& before) {
    if (!before.any) before.any = written_before(p);
    if (untouched(*before.any, name)) return true;
    if (!rows_ || *rows_ < 1) return false;
    if (!before.with_records) before.with_records = written_with_records(p);
    if (!*before.with_records || !untouched(**before.with_records, name)) return false;
    rows_assumed_ = true;
    return true;
  }

  static bool untouched(const WrittenFields& written, const std::string& name) {
    // A jump on the way may come back to the loop after other code ran.
    return !written.unbounded && !written.may_leave && !written.fields.count(name) &&
           !written.filled.count(name) && !written.stale.count(name);
  }

  // What may run from the start of the run to `p`: `p` stands in the
  // paragraph a run starts in (else anything may have run).
  WrittenFields written_before(const ms::PerformStatement& p) {
    WrittenFields unbounded;
    unbounded.unbounded = true;
    if (!scan_) return unbounded;
    const models::CobolParagraph* entry = scan_->entry_paragraph();
    if (!entry) return unbounded;
    const korvane::ASTNode* node = &p;
    while (node && !dynamic_cast<const models::CobolParagraph*>(node)) node = node->parent();
    if (node != entry) return unbounded;
    WrittenFields out = scan_->between(*entry, p);
    // A skip to a period, a paragraph's or a section's end on the way either
    // passes over `p` or lands before it: what it skipped is counted as
    // written.
    if (out.may_leave && out.skips_section) out.may_leave = false;
    return out;
  }

  // What runs from the start of the run to `p`, a statement of the entry
  // paragraph's own list, when no READ on the way meets end of file (each
  // file read at most `rows_` times): the AT END phrases do not run, the NOT
  // AT END phrases do. PERFORMs run once are followed; none when the way
  // cannot be read so (a jump, a READ by key, a READ inside another
  // statement: an IF, a loop ...).
  std::optional<WrittenFields> written_with_records(const ms::PerformStatement& p) {
    if (!scan_) return std::nullopt;
    const models::CobolParagraph* entry = scan_->entry_paragraph();
    if (!entry) return std::nullopt;
    const auto at = std::find_if(entry->statements.begin(), entry->statements.end(),
                                 [&](const auto& s) { return s.get() == &p; });
    if (at == entry->statements.end()) return std::nullopt;
    // `paragraph`: the list is a paragraph's own statements (periods end
    // sentences there, and its end ends an EXIT PARAGRAPH's skip);
    // `period`: a period follows the statement the list runs for.
    struct Frame {
      std::span<const ms::NodePtr> list;
      std::size_t next;
      std::size_t end;
      int depth;
      bool paragraph;
      bool period = false;
      // A skip was open when the frame began: its end does not end that one.
      bool skip_open = false;
      // The paragraph whose statements the list is (performed), whether it
      // is the last of the range performed, and whether the PERFORM names
      // its section (the section's end is where it returns).
      const models::CobolParagraph* performed = nullptr;
      bool range_end = false;
      bool whole_section = false;
    };
    std::vector<Frame> frames{
        {entry->statements, 0, static_cast<std::size_t>(at - entry->statements.begin()), 0, true}};
    std::map<std::string, std::int64_t> reads;
    WrittenFields out;
    // Code after a NEXT SENTENCE or EXIT PARAGRAPH that may have skipped it
    // may not run: what it fills again is not surely filled.
    auto follow = [&out](const WrittenFields& next) {
      if (out.may_leave)
        out.add(next);
      else
        out.then(next);
    };
    constexpr int kMaxDepth = 16;
    while (!frames.empty()) {
      Frame& top = frames.back();
      if (top.next >= top.end) {
        const bool whole_paragraph = top.paragraph && frames.size() > 1 && !top.skip_open;
        const bool period = top.period;
        const bool section_end = whole_paragraph && top.whole_section && top.performed &&
                                 scan_->ends_section(*top.performed);
        const bool range_end = top.range_end;
        frames.pop_back();
        if (section_end)
          out.close_section();
        else if (whole_paragraph)
          out.close_paragraph();
        // An EXIT SECTION still open at the end of the range performed goes
        // on at the section's end, past the range: the run does not return.
        if (range_end && out.may_leave && !out.skips_paragraph && out.skips_section)
          return std::nullopt;
        if (period) out.close_sentence();
        continue;
      }
      const ms::NodePtr node = top.list[top.next++];
      const int depth = top.depth;
      const bool ends_sentence = top.paragraph && node && scan_->ends_sentence(*node);
      if (!node) continue;
      if (const auto* read = dynamic_cast<const ms::IOReadStatement*>(node.get())) {
        const auto* invalid = read->find_clause("invalid_key_clause");
        const bool by_key = (read->key_name && !read->key_name->empty()) || (invalid && *invalid);
        if (by_key || !read->file_name) return std::nullopt;
        // Each READ takes the next record: the file must hold that many.
        if (++reads[support::ascii_upper(*read->file_name)] > *rows_) return std::nullopt;
        follow(scan_->own(*read));
        if (const auto* more = read->find_clause("not_at_end_clause"); more && *more)
          follow(scan_->run(**more));
        if (ends_sentence) out.close_sentence();
        continue;
      }
      if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(node.get());
          perform && !ms::is_loop(perform->perform_type) && depth < kMaxDepth) {
        // An empty frame under the PERFORM's own closes its sentence.
        if (!perform->inline_statements.empty()) {
          if (ends_sentence) frames.push_back({{}, 0, 0, depth, false, true});
          frames.push_back(
              {perform->inline_statements, 0, perform->inline_statements.size(), depth + 1, false});
          continue;
        }
        const auto range = scan_->performed_range(*perform);
        if (!range.empty()) {
          if (ends_sentence) frames.push_back({{}, 0, 0, depth, false, true});
          // The range's paragraphs in order: the last pushed runs first.
          const bool whole_section = scan_->performs_section(*perform);
          for (auto it = range.rbegin(); it != range.rend(); ++it)
            frames.push_back({(*it)->statements, 0, (*it)->statements.size(), depth + 1, true,
                              false, out.may_leave, *it, it == range.rbegin(), whole_section});
          continue;
        }
      }
      const WrittenFields written = scan_->run(ms::StatementList{node});
      // A READ in it (in an IF, a loop ...) may take records no one counted;
      // a jump may come back. A skip to the sentence's period or the
      // paragraph's end is followed there.
      if (written.unbounded || (written.may_leave && !written.skips_section) ||
          !written.filled.empty())
        return std::nullopt;
      follow(written);
      if (ends_sentence) out.close_sentence();
    }
    // A skip still open at `p` passes over it: a run that gets to `p` did
    // not take it.
    if (out.may_leave && out.skips_section) out.may_leave = false;
    out.skips_sentence = out.skips_paragraph = out.skips_section = false;
    return out;
  }

  // The VARYING variable `name` holds the numeric literal `from` whole.
  bool holds_literal(const std::string& name, const std::string& from) {
    FieldLookup* writes = index_.write_lookup();
    if (!writes) return false;
    const auto field = writes->resolve(name);
    const std::string text(support::strip(from));
    if (!field || field->category != FoldCategory::Numeric || !support::Decimal::from_string(text))
      return false;
    // P positions hold no digit: such a field may not hold the literal.
    if (field->size < field->integer_digits + field->decimal_digits) return false;
    std::string digits = text;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
      if (digits.front() == '-' && !field->is_signed) return false;
      digits.erase(0, 1);
    }
    const auto point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string part = point == std::string::npos ? std::string() : digits.substr(point + 1);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    part.erase(part.find_last_not_of('0') + 1);
    return static_cast<std::int64_t>(whole.size()) <= field->integer_digits &&
           static_cast<std::int64_t>(part.size()) <= field->decimal_digits;
  }

  ConstraintFieldLookup& index_;
  WrittenFieldScan* scan_;
  std::optional<std::int64_t> rows_;
  bool rows_assumed_ = false;
  std::map<const ms::PerformStatement*, LoopStart> memo_;
};

// A field no statement of the program writes, no file or caller fills and
// nothing outside changes holds its VALUE all through the run: a test of it
// is settled by that value (a part it fails drops out, one it meets needs
// nothing more), as no row can set it. `written`: the fields something may
// write (by qualified name), null when that is not known.
Dnf settle_unwritten(Dnf dnf, const std::function<bool(const std::string&)>* written) {
  if (!written || dnf.unsupported) return dnf;
  std::vector<Conj> parts;
  for (Conj& part : dnf.parts) {
    Conj kept;
    bool fails = false;
    for (FieldConstraint& c : part) {
      std::optional<bool> held;
      const bool unwritten = c.field && !c.chosen_witness && c.field->occurs.empty() &&
                             !(*written)(c.field->qualified_name);
      if (unwritten && c.field->initial_value) held = holds(c, *c.field->initial_value);
      if (!held)
        kept.push_back(std::move(c));
      else if (!*held)
        fails = true;
    }
    if (!fails) parts.push_back(std::move(kept));
  }
  dnf.parts = std::move(parts);
  return dnf;
}

void add_arm(BranchConstraints& branch, const std::string& id, const std::string& marker, Dnf dnf) {
  if (dnf.unsupported) {
    branch.unsupported.push_back(branch.branch_id + marker + ": " + *dnf.unsupported);
    return;
  }
  // Ordering and class tests on text fields become witnesses. A part none
  // settles (no text meets its tests in both orders) may still be taken on
  // one of them: the arm is then left untranslated, so that no other part
  // of it is taken for the whole arm.
  for (Conj& part : dnf.parts) {
    if (!_settle_text_orderings(part)) {
      branch.unsupported.push_back(branch.branch_id + marker +
                                   ": no text meets the field's tests in both EBCDIC and ASCII");
      return;
    }
  }
  if (dnf.parts.empty()) {
    branch.unsupported.push_back(branch.branch_id + marker + ": condition can never hold");
    return;
  }
  if (dnf.parts.size() == 1) {
    branch.add_arm(id) = dnf.parts.front();
    return;
  }
  for (std::size_t k = 0; k < dnf.parts.size(); ++k)
    branch.add_arm(id + "#" + std::to_string(k + 1)) = dnf.parts[k];
}

bool holds(const ms::StatementList& list, const korvane::ASTNode* node) {
  return std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.get() == node; });
}

// One step up from `child` to its parent `node`: the arm of an IF or
// EVALUATE that holds it (`owner` and `arm` set), a phrase that guards it
// under a condition no arm states (`opaque`), and whether the walk goes on
// up (false at the paragraph or section, and where the arm cannot be told).
struct ArmStep {
  const korvane::ASTNode* owner = nullptr;
  std::string arm;
  bool opaque = false;
  bool goes_on = true;
};

ArmStep arm_step(const korvane::ASTNode& node, const korvane::ASTNode* child) {
  ArmStep step;
  if (const auto* i = dynamic_cast<const ms::IfStatement*>(&node)) {
    if (holds(i->then_statements, child)) {
      step.arm = "THEN";
    } else if (holds(i->else_statements, child)) {
      step.arm = "ELSE";
    } else {
      step.opaque = true;
      step.goes_on = false;
      return step;
    }
    step.owner = &node;
  } else if (const auto* w = dynamic_cast<const ms::WhenClause*>(&node)) {
    const auto* ev = dynamic_cast<const ms::EvaluateStatement*>(w->parent());
    if (!ev) {
      step.opaque = true;
      step.goes_on = false;
      return step;
    }
    step.owner = ev;
    if (ev->default_when.get() == w) {
      step.arm = "WHEN_OTHER";
    } else {
      std::size_t n = 0;
      for (const auto& clause : ev->when_clauses) {
        if (!clause) continue;
        ++n;
        if (clause.get() == w) step.arm = "WHEN_" + std::to_string(n);
      }
    }
    if (step.arm.empty()) {
      step.owner = nullptr;
      step.opaque = true;
      step.goes_on = false;
    }
  } else if (const auto* p = dynamic_cast<const ms::PerformStatement*>(&node)) {
    // An inline PERFORM runs its body once; a loop may not run it at all.
    step.opaque = ms::is_loop(p->perform_type);
  } else if (dynamic_cast<const ms::CobolStatement*>(&node)) {
    step.opaque = true;  // AT END, INVALID KEY, SEARCH WHEN ...
  } else {
    step.goes_on = false;  // the paragraph or section: the top of the procedure
  }
  return step;
}

// The WHEN phrases with no statements of their own right before `clause`:
// a run that takes one of them runs the statements `clause` holds.
std::vector<std::string> shared_when_arms(const ms::EvaluateStatement& ev,
                                          const korvane::ASTNode* clause) {
  std::vector<std::string> empty_before;
  std::size_t n = 0;
  for (const auto& when : ev.when_clauses) {
    if (!when) continue;
    ++n;
    if (when.get() == clause) return empty_before;
    if (when->statements.empty())
      empty_before.push_back("WHEN_" + std::to_string(n));
    else
      empty_before.clear();
  }
  return {};
}

// Where a statement stands: the arm of the nearest IF or EVALUATE around
// it (statements are met outer first, so that one has its id), and whether
// another conditional phrase lies between them. Answers that IF or
// EVALUATE, or null.
const korvane::ASTNode* enclosing_arm(
    const korvane::ASTNode& stmt, const std::map<const korvane::ASTNode*, std::string>& branch_ids,
    BranchConstraints& branch, LoopEntry& loops) {
  const korvane::ASTNode* child = &stmt;
  for (const korvane::ASTNode* node = stmt.parent(); node; child = node, node = node->parent()) {
    if (const auto* p = dynamic_cast<const ms::PerformStatement*>(node)) {
      // An inline PERFORM runs its body once; a loop may not run it at all,
      // unless it is surely entered.
      if (!loops.surely_entered(*p)) branch.opaque_guard = true;
      if (loops.never_entered(*p)) branch.never_runs = true;
      continue;
    }
    const ArmStep step = arm_step(*node, child);
    branch.opaque_guard = branch.opaque_guard || step.opaque;
    if (!step.owner) {
      if (!step.goes_on) return nullptr;
      continue;
    }
    const auto id = branch_ids.find(step.owner);
    if (id == branch_ids.end()) {
      branch.opaque_guard = true;
      return nullptr;
    }
    branch.enclosing_arm = std::make_pair(id->second, step.arm);
    if (const auto* ev = dynamic_cast<const ms::EvaluateStatement*>(step.owner))
      branch.enclosing_shared = shared_when_arms(*ev, node);
    return step.owner;
  }
  return nullptr;
}

const korvane::ASTNode* paragraph_of(const korvane::ASTNode* node) {
  for (; node; node = node->parent()) {
    if (dynamic_cast<const models::CobolParagraph*>(node)) return node;
  }
  return nullptr;
}

// Whether `node` is a statement after which its paragraph surely goes on
// nowhere: a GO TO with no DEPENDING ON, STOP RUN, GOBACK, EXIT PARAGRAPH
// or EXIT SECTION.
bool ends_paragraph_here(const korvane::ASTNode& node) {
  if (const auto* go = dynamic_cast<const ms::GoStatement*>(&node))
    return !go->depending_on_variable;
  if (const auto* stop = dynamic_cast<const ms::StopStatement*>(&node)) return stop->ends_run();
  if (dynamic_cast<const ms::GobackStatement*>(&node)) return true;
  if (const auto* exit = dynamic_cast<const ms::ExitStatement*>(&node))
    return exit->exit_type == ms::ExitType::PARAGRAPH || exit->exit_type == ms::ExitType::SECTION;
  return false;
}

bool holds_next_sentence(const korvane::ASTNode& node) {
  if (dynamic_cast<const ms::NextSentenceStatement*>(&node)) return true;
  for (const auto& child : node.children())
    if (child && holds_next_sentence(*child)) return true;
  return false;
}

// Whether `stmt` lies after a statement of its paragraph that surely leaves
// it (GO TO, STOP RUN, EXIT PARAGRAPH ...): the paragraph is entered only
// at its start, so no run gets there. A NEXT SENTENCE in the leaving
// statement's sentence may still skip to a later sentence.
bool behind_paragraph_exit(const korvane::ASTNode& stmt) {
  const korvane::ASTNode* top = &stmt;
  while (top->parent() && !dynamic_cast<const models::CobolParagraph*>(top->parent()))
    top = top->parent();
  const auto* paragraph = dynamic_cast<const models::CobolParagraph*>(top->parent());
  if (!paragraph) return false;
  const auto& list = paragraph->statements;
  std::size_t at = 0;
  while (at < list.size() && list[at].get() != top) ++at;
  if (at == list.size()) return false;
  // The sentence a position lies in, as the position of its closing
  // statement (each statement on its own when periods were not recorded).
  auto sentence_of = [&](std::size_t i) {
    if (paragraph->sentence_ends.empty()) return i;
    auto it = std::lower_bound(paragraph->sentence_ends.begin(), paragraph->sentence_ends.end(), i);
    return it == paragraph->sentence_ends.end() ? list.size() : *it;
  };
  for (std::size_t j = 0; j < at; ++j) {
    if (!list[j] || !ends_paragraph_here(*list[j])) continue;
    const std::size_t end = sentence_of(j);
    if (end >= at) return true;  // the same sentence: no NEXT SENTENCE skips past it
    std::size_t begin = j;
    while (begin > 0 && sentence_of(begin - 1) == end) --begin;
    bool skips = false;
    for (std::size_t k = begin; k <= end && k < list.size() && !skips; ++k)
      skips = list[k] && holds_next_sentence(*list[k]);
    if (!skips) return true;
  }
  return false;
}

// Whether `child`, a node under `holder`, stands in a phrase of it whose
// outcome the program's own data decides, which no row steers: ON SIZE
// ERROR or ON OVERFLOW and their NOT forms, a SEARCH's AT END or WHEN, an
// INVALID KEY or NOT INVALID KEY. A READ's AT END is the rows' business; a
// CALL's ON EXCEPTION is the harness's (a run whose called program answers
// goes on after it, see within_unsteered_phrase).
bool in_unsteered_phrase(const korvane::ASTNode& holder, const korvane::ASTNode& child) {
  if (dynamic_cast<const ms::ArithmeticStatement*>(&holder) ||
      dynamic_cast<const ms::ComputeStatement*>(&holder) ||
      dynamic_cast<const ms::StringStatement*>(&holder) ||
      dynamic_cast<const ms::UnstringStatement*>(&holder) ||
      dynamic_cast<const ms::SearchStatement*>(&holder))
    return true;
  if (const auto* keyed = dynamic_cast<const ms::InvalidKeyClauseMixin*>(&holder)) {
    for (const auto* box : {&keyed->invalid_key_clause, &keyed->not_invalid_key_clause}) {
      if (!*box) continue;
      for (const auto& s : **box)
        if (s.get() == &child) return true;
    }
  }
  return false;
}

// Whether `node` may leave its paragraph (a GO TO, STOP RUN, EXIT
// PARAGRAPH ...) from inside such a phrase; `phrase`: `node` itself stands
// in one. PERFORMed code is not followed.
bool leaves_in_unsteered_phrase(const korvane::ASTNode& node, bool phrase) {
  const bool jump = dynamic_cast<const ms::GoStatement*>(&node) != nullptr;
  if (phrase && (jump || ends_paragraph_here(node))) return true;
  for (const auto& child : node.children()) {
    if (child && leaves_in_unsteered_phrase(*child, phrase || in_unsteered_phrase(node, *child)))
      return true;
  }
  return false;
}

// Whether a statement of `stmt`'s paragraph before it (at any depth of the
// lists around it) may leave the paragraph from a phrase no row steers:
// whether the run gets to `stmt` is then the program's own data's call.
// The list of `node` that holds `child` (a paragraph's statements, a WHEN
// phrase's, an inline PERFORM's, an IF arm's), else an empty one:
// statements before `child` there run first. Other phrases around it are
// conditions no arm states anyway.
std::span<const ms::NodePtr> statement_list_holding(const korvane::ASTNode& node,
                                                    const korvane::ASTNode& child) {
  auto holds = [&](std::span<const ms::NodePtr> list) {
    return std::any_of(list.begin(), list.end(), [&](const auto& s) { return s.get() == &child; });
  };
  std::span<const ms::NodePtr> list;
  if (const auto* paragraph = dynamic_cast<const models::CobolParagraph*>(&node))
    list = paragraph->statements;
  else if (const auto* when = dynamic_cast<const ms::WhenClause*>(&node))
    list = when->statements;
  else if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(&node))
    list = perform->inline_statements;
  else if (const auto* if_stmt = dynamic_cast<const ms::IfStatement*>(&node))
    list = holds(if_stmt->then_statements) ? std::span<const ms::NodePtr>(if_stmt->then_statements)
                                           : std::span<const ms::NodePtr>(if_stmt->else_statements);
  return holds(list) ? list : std::span<const ms::NodePtr>();
}

bool behind_unsteered_exit(const korvane::ASTNode& stmt) {
  const korvane::ASTNode* child = &stmt;
  for (const korvane::ASTNode* node = stmt.parent(); node; child = node, node = node->parent()) {
    for (const auto& sibling : statement_list_holding(*node, *child)) {
      if (!sibling || sibling.get() == child) break;
      if (leaves_in_unsteered_phrase(*sibling, false)) return true;
    }
    if (dynamic_cast<const models::CobolParagraph*>(node)) break;
  }
  return false;
}

// Whether code under `node` may jump: a GO TO, an ALTER, an EXIT of a
// paragraph, section or PERFORM, a NEXT SENTENCE, or a PERFORM of a range
// that may (looked into up to `depth` levels; deeper counts as may).
bool range_code_may_jump(const korvane::ASTNode& node, const WrittenFieldScan& scan, int depth) {
  if (dynamic_cast<const ms::GoStatement*>(&node) ||
      dynamic_cast<const ms::AlterStatement*>(&node) ||
      dynamic_cast<const ms::NextSentenceStatement*>(&node))
    return true;
  if (const auto* x = dynamic_cast<const ms::ExitStatement*>(&node); x && x->exit_type) return true;
  if (const auto* perform = dynamic_cast<const ms::PerformStatement*>(&node);
      perform && perform->inline_statements.empty()) {
    if (depth <= 0) return true;
    for (const models::CobolParagraph* p : scan.performed_range(*perform))
      if (p && range_code_may_jump(*p, scan, depth - 1)) return true;
  }
  for (const auto& child : node.children())
    if (child && range_code_may_jump(*child, scan, depth)) return true;
  return false;
}

// Whether `node` is a plain PERFORM (once, no inline statements) of a
// range that surely ends the run: the run falls from paragraph to
// paragraph, with nothing on the way that may jump, into one whose last
// statement is a STOP RUN or GOBACK. What follows it never runs.
bool run_ending_perform(const korvane::ASTNode& node, const WrittenFieldScan& scan) {
  const auto* perform = dynamic_cast<const ms::PerformStatement*>(&node);
  if (!perform || perform->perform_type != ms::PerformType::SIMPLE ||
      !perform->inline_statements.empty())
    return false;
  constexpr int kLookDepth = 4;
  for (const models::CobolParagraph* p : scan.performed_range(*perform)) {
    if (!p || range_code_may_jump(*p, scan, kLookDepth)) return false;
    for (auto it = p->statements.rbegin(); it != p->statements.rend(); ++it) {
      if (!*it) continue;
      if (const auto* stop = dynamic_cast<const ms::StopStatement*>(it->get()))
        return stop->ends_run();
      if (dynamic_cast<const ms::GobackStatement*>(it->get())) return true;
      break;
    }
    if (!scan.falls_through(*p)) return false;
  }
  return false;
}

// Whether `stmt` comes after such a PERFORM in a statement list around it,
// up to its paragraph (no NEXT SENTENCE before the PERFORM there skipping
// it).
bool behind_run_ending_perform(const korvane::ASTNode& stmt, const WrittenFieldScan& scan) {
  const korvane::ASTNode* child = &stmt;
  for (const korvane::ASTNode* node = stmt.parent(); node; child = node, node = node->parent()) {
    bool skipping = false;
    for (const auto& sibling : statement_list_holding(*node, *child)) {
      if (!sibling || sibling.get() == child) break;
      if (!skipping && run_ending_perform(*sibling, scan)) return true;
      skipping = skipping || holds_next_sentence(*sibling);
    }
    if (dynamic_cast<const models::CobolParagraph*>(node)) break;
  }
  return false;
}

// Whether `stmt` stands, at any depth up to its paragraph, in a phrase no
// row steers (see in_unsteered_phrase).
// A CALL's ON EXCEPTION (or ON OVERFLOW) counts too: a run whose called
// program answers (as a fixture's does) never takes it, and no row changes
// that.
bool within_unsteered_phrase(const korvane::ASTNode& stmt) {
  const korvane::ASTNode* child = &stmt;
  for (const korvane::ASTNode* node = stmt.parent(); node; child = node, node = node->parent()) {
    if (dynamic_cast<const models::CobolParagraph*>(node)) break;
    if (in_unsteered_phrase(*node, *child)) return true;
    if (const auto* call = dynamic_cast<const ms::CallStatement*>(node)) {
      for (const auto* box : {&call->on_exception, &call->on_overflow}) {
        if (!*box) continue;
        for (const auto& s : **box)
          if (s.get() == child) return true;
      }
    }
  }
  return false;
}

// Whether running `node` may leave its paragraph: a GO TO, STOP RUN,
// GOBACK or EXIT PARAGRAPH / SECTION / PROGRAM at any depth, or a NEXT
// SENTENCE when `next_sentence` (it skips what is after it in the
// sentence). PERFORMed code is not followed.
bool may_leave_paragraph(const korvane::ASTNode& node, bool next_sentence) {
  if (dynamic_cast<const ms::GoStatement*>(&node) || ends_paragraph_here(node)) return true;
  if (const auto* exit = dynamic_cast<const ms::ExitStatement*>(&node))
    if (exit->exit_type && ms::exits_program(*exit->exit_type)) return true;
  if (dynamic_cast<const ms::NextSentenceStatement*>(&node)) return next_sentence;
  for (const auto& child : node.children())
    if (child && may_leave_paragraph(*child, next_sentence)) return true;
  return false;
}

bool list_may_leave_paragraph(std::span<const ms::NodePtr> list, bool next_sentence) {
  return std::any_of(list.begin(), list.end(),
                     [&](const auto& s) { return s && may_leave_paragraph(*s, next_sentence); });
}

// The arms, as base arm ids, of an IF or EVALUATE whose statements may not
// leave the paragraph; none when no arm may (nothing to say). An EVALUATE
// with no WHEN OTHER stays on its implicit one, named WHEN_OTHER too.
std::optional<std::vector<std::string>> staying_arms(const korvane::ASTNode& branch,
                                                     bool next_sentence) {
  std::vector<std::string> stay;
  bool leaves = false;
  auto arm = [&](const std::string& id, std::span<const ms::NodePtr> list) {
    if (list_may_leave_paragraph(list, next_sentence))
      leaves = true;
    else
      stay.push_back(id);
  };
  if (const auto* if_stmt = dynamic_cast<const ms::IfStatement*>(&branch)) {
    arm("THEN", if_stmt->then_statements);
    arm("ELSE", if_stmt->else_statements);
  } else if (const auto* ev = dynamic_cast<const ms::EvaluateStatement*>(&branch)) {
    // A WHEN phrase with no statements runs those of the next one.
    std::vector<const ms::WhenClause*> whens;
    for (const auto& when : ev->when_clauses)
      if (when) whens.push_back(when.get());
    for (std::size_t k = 0; k < whens.size(); ++k) {
      std::size_t with = k;
      while (with + 1 < whens.size() && whens[with]->statements.empty()) ++with;
      arm("WHEN_" + std::to_string(k + 1), whens[with]->statements);
    }
    if (ev->default_when)
      arm("WHEN_OTHER", ev->default_when->statements);
    else
      stay.push_back("WHEN_OTHER");
  } else {
    return std::nullopt;
  }
  if (!leaves) return std::nullopt;
  return stay;
}

// The IF and EVALUATE statements run before a branch in the lists around
// it, up to its paragraph, that may leave the paragraph on some arm: for
// each, the arms that stay and what may be written from its test to the
// branch's, kept to the fields it tests (see BranchConstraints::past_leaves).
// A NEXT SENTENCE counts when it skips the sentence the branch lies in.
// Without a scan every write is unbounded. What each statement writes and
// which arms of a branch stay are worked out once.
class LeavingBranches {
 public:
  LeavingBranches(const std::map<const korvane::ASTNode*, std::string>& branch_ids,
                  WrittenFieldScan* scan)
      : branch_ids_(branch_ids), scan_(scan) {}

  // The branches of `paragraph`'s own statements that may leave it on
  // some arm, as a run that gets past its last statement passed them.
  std::vector<BranchConstraints::PastLeave> at_end(
      const models::CobolParagraph& paragraph,
      const std::map<const korvane::ASTNode*, std::set<std::string>>& tested) {
    std::vector<BranchConstraints::PastLeave> out;
    const auto& list = paragraph.statements;
    for (std::size_t j = 0; j < list.size(); ++j) {
      if (!list[j]) continue;
      const auto id = branch_ids_.find(list[j].get());
      if (id == branch_ids_.end()) continue;
      // A NEXT SENTENCE goes on to a later sentence of the paragraph.
      const auto& stay = staying(*list[j], false);
      if (!stay) continue;
      BranchConstraints::PastLeave leave = leave_staying(id->second, *stay);
      const std::set<std::string>& kept = fields_tested_by(tested, list[j].get());
      for (std::size_t k = j; k < list.size(); ++k)
        if (list[k]) note_written(leave, kept, list[k].get());
      out.push_back(std::move(leave));
    }
    return out;
  }

  // `tested`: the fields each branch statement's arms test.
  std::vector<BranchConstraints::PastLeave> before(
      const korvane::ASTNode& stmt,
      const std::map<const korvane::ASTNode*, std::set<std::string>>& tested) {
    std::vector<BranchConstraints::PastLeave> out;
    // The statements before `child` in the lists below the one walked.
    std::vector<const korvane::ASTNode*> below;
    const korvane::ASTNode* child = &stmt;
    for (const korvane::ASTNode* node = stmt.parent(); node; child = node, node = node->parent()) {
      const auto* paragraph = dynamic_cast<const models::CobolParagraph*>(node);
      const auto list = statement_list_holding(*node, *child);
      // In a paragraph's own list, the sentence of each place: a NEXT
      // SENTENCE in an earlier sentence than `child`'s goes on before it.
      auto sentence_of = [&](std::size_t i) {
        if (!paragraph || paragraph->sentence_ends.empty()) return i;
        auto it =
            std::lower_bound(paragraph->sentence_ends.begin(), paragraph->sentence_ends.end(), i);
        return it == paragraph->sentence_ends.end() ? list.size() : *it;
      };
      std::size_t at = 0;
      while (at < list.size() && list[at].get() != child) ++at;
      for (std::size_t j = 0; j < at; ++j) {
        if (!list[j]) continue;
        const auto id = branch_ids_.find(list[j].get());
        if (id == branch_ids_.end()) continue;
        const bool same_sentence = !paragraph || sentence_of(j) == sentence_of(at);
        const auto& stay = staying(*list[j], same_sentence);
        if (!stay) continue;
        BranchConstraints::PastLeave leave = leave_staying(id->second, *stay);
        const std::set<std::string>& kept = fields_tested_by(tested, list[j].get());
        for (std::size_t k = j; k < at; ++k)
          if (list[k]) note_written(leave, kept, list[k].get());
        for (const korvane::ASTNode* s : below) note_written(leave, kept, s);
        out.push_back(std::move(leave));
      }
      if (paragraph) break;
      for (std::size_t k = 0; k < at; ++k)
        if (list[k]) below.push_back(list[k].get());
    }
    return out;
  }

 private:
  // A leave past the branch `branch_id` by any of its `arms` that stay.
  template <typename Arms>
  static BranchConstraints::PastLeave leave_staying(const std::string& branch_id,
                                                    const Arms& arms) {
    BranchConstraints::PastLeave leave;
    for (const std::string& arm : arms) leave.stays.emplace_back(branch_id, arm);
    return leave;
  }

  static const std::set<std::string>& fields_tested_by(
      const std::map<const korvane::ASTNode*, std::set<std::string>>& tested,
      const korvane::ASTNode* branch) {
    static const std::set<std::string> none;
    const auto names = tested.find(branch);
    return names == tested.end() ? none : names->second;
  }

  // Which of the fields `kept` the statement `s` may write, into the leave.
  void note_written(BranchConstraints::PastLeave& leave, const std::set<std::string>& kept,
                    const korvane::ASTNode* s) {
    const WrittenFields& w = written(s);
    leave.written.unbounded = leave.written.unbounded || w.unbounded;
    for (const std::string& name : kept)
      if (w.fields.count(name) || w.filled.count(name)) leave.written.fields.insert(name);
  }

  const WrittenFields& written(const korvane::ASTNode* s) {
    auto [it, added] = written_.try_emplace(s);
    if (added) {
      if (!scan_) {
        it->second.unbounded = true;
      } else {
        const ms::NodePtr* holder = nullptr;
        if (s->parent())
          for (const auto& sibling : statement_list_holding(*s->parent(), *s))
            if (sibling.get() == s) holder = &sibling;
        if (holder)
          it->second = scan_->run(std::span<const ms::NodePtr>(holder, 1));
        else
          it->second.unbounded = true;
      }
    }
    return it->second;
  }
  const std::optional<std::vector<std::string>>& staying(const korvane::ASTNode& branch,
                                                         bool next_sentence) {
    auto [it, added] = staying_.try_emplace({&branch, next_sentence});
    if (added) it->second = staying_arms(branch, next_sentence);
    return it->second;
  }

  const std::map<const korvane::ASTNode*, std::string>& branch_ids_;
  WrittenFieldScan* scan_;
  std::unordered_map<const korvane::ASTNode*, WrittenFields> written_;
  std::map<std::pair<const korvane::ASTNode*, bool>, std::optional<std::vector<std::string>>>
      staying_;
};

// Field names numbered, so that the sets of fields a way into a paragraph
// may write are bits: ways are copied along every chain of PERFORMs, and
// whole sets of names per way grow with the program times its paragraphs.
class FieldNumbers {
 public:
  std::uint32_t id(const std::string& name) {
    const auto [it, added] = ids_.emplace(name, static_cast<std::uint32_t>(ids_.size()));
    return it->second;
  }
  // The number of a name already met, or none.
  std::optional<std::uint32_t> find(const std::string& name) const {
    const auto it = ids_.find(name);
    if (it == ids_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::unordered_map<std::string, std::uint32_t> ids_;
};

class FieldBits {
 public:
  void add(std::uint32_t id) {
    if (id / 64 >= words_.size()) words_.resize(id / 64 + 1, 0);
    words_[id / 64] |= std::uint64_t{1} << (id % 64);
  }
  void add_all(const FieldBits& other) {
    if (other.words_.size() > words_.size()) words_.resize(other.words_.size(), 0);
    for (std::size_t w = 0; w < other.words_.size(); ++w) words_[w] |= other.words_[w];
  }
  bool has(std::uint32_t id) const {
    return id / 64 < words_.size() && (words_[id / 64] >> (id % 64) & 1) != 0;
  }
  // Adds `other`; whether that added any.
  bool add_all_grew(const FieldBits& other) {
    if (other.words_.size() > words_.size()) words_.resize(other.words_.size(), 0);
    std::uint64_t grew = 0;
    for (std::size_t w = 0; w < other.words_.size(); ++w) {
      grew |= other.words_[w] & ~words_[w];
      words_[w] |= other.words_[w];
    }
    return grew != 0;
  }
  void remove(std::uint32_t id) {
    if (id / 64 < words_.size()) words_[id / 64] &= ~(std::uint64_t{1} << (id % 64));
  }
  void remove_all(const FieldBits& other) {
    for (std::size_t w = 0; w < std::min(words_.size(), other.words_.size()); ++w)
      words_[w] &= ~other.words_[w];
  }

 private:
  std::vector<std::uint64_t> words_;
};

// What may be written on a way, as `WrittenFields` says it, in bits.
struct WrittenBits {
  FieldBits fields, filled, stale, refilled;
  bool unbounded = false;
  bool may_leave = false;
  bool skips_sentence = false;
  bool skips_paragraph = false;

  static WrittenBits of(const WrittenFields& written, FieldNumbers& numbers) {
    WrittenBits out;
    for (const std::string& name : written.fields) out.fields.add(numbers.id(name));
    for (const std::string& name : written.filled) out.filled.add(numbers.id(name));
    for (const std::string& name : written.stale) out.stale.add(numbers.id(name));
    for (const std::string& name : written.refilled) out.refilled.add(numbers.id(name));
    out.unbounded = written.unbounded;
    out.may_leave = written.may_leave;
    out.skips_sentence = written.skips_sentence;
    out.skips_paragraph = written.skips_paragraph;
    return out;
  }
  // `other` ran after this code (WrittenFields::then).
  void then(const WrittenBits& other) {
    stale.remove_all(other.refilled);
    refilled.remove_all(other.stale);
    fields.add_all(other.fields);
    filled.add_all(other.filled);
    stale.add_all(other.stale);
    refilled.add_all(other.refilled);
    unbounded = unbounded || other.unbounded;
    skips_sentence = leaves_only_by_next_sentence(may_leave, skips_sentence, other.may_leave,
                                                  other.skips_sentence);
    skips_paragraph = leaves_only_by_next_sentence(may_leave, skips_paragraph, other.may_leave,
                                                   other.skips_paragraph);
    may_leave = may_leave || other.may_leave;
  }
  // WrittenFields::close_sentence.
  void close_sentence() {
    if (skips_sentence) may_leave = skips_paragraph = false;
    skips_sentence = false;
  }
  // Back to names, only those of `kept`.
  WrittenFields only(const std::set<std::string>& kept, const FieldNumbers& numbers) const {
    WrittenFields out;
    out.unbounded = unbounded;
    out.may_leave = may_leave;
    out.skips_sentence = skips_sentence;
    out.skips_paragraph = skips_paragraph;
    for (const std::string& name : kept) {
      const auto id = numbers.find(name);
      if (!id) continue;
      if (fields.has(*id)) out.fields.insert(name);
      if (filled.has(*id)) out.filled.insert(name);
      if (stale.has(*id)) out.stale.insert(name);
      if (refilled.has(*id)) out.refilled.insert(name);
    }
    return out;
  }
};

// What the statements of a paragraph before one of its own statements may
// write (as WrittenFieldScan::between answers for them), summed once per
// paragraph statement by statement: between adds up every earlier
// statement again for each statement asked about.
class ParagraphPrefixes {
 public:
  ParagraphPrefixes(WrittenFieldScan& scan, FieldNumbers& numbers)
      : scan_(scan), numbers_(numbers) {}

  // Null when `stmt` does not stand in `holder`'s own statement list.
  const WrittenBits* before(const korvane::ASTNode& holder, const korvane::ASTNode& stmt) {
    const auto* paragraph = dynamic_cast<const models::CobolParagraph*>(&holder);
    if (!paragraph || stmt.parent() != &holder) return nullptr;
    const auto& list = paragraph->statements;
    const auto at =
        std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == &stmt; });
    if (at == list.end()) return nullptr;
    const auto k = static_cast<std::size_t>(at - list.begin());
    std::vector<WrittenBits>& sums = sums_[paragraph];
    if (sums.empty()) sums.emplace_back();
    while (sums.size() <= k) {
      // One statement run on its own also takes in what other code may
      // change at any time, as any run of a list does.
      const auto& statement = list[sums.size() - 1];
      WrittenBits next = sums.back();
      // As a run of the list would: a READ, ACCEPT or CALL (or a PERFORM
      // that surely runs one) fills again what code before it wrote.
      WrittenBits step = WrittenBits::of(scan_.run(ms::StatementList{statement}), numbers_);
      // Past a NEXT SENTENCE or an EXIT PARAGRAPH the statement may not run:
      // it fills nothing surely.
      if (next.skips_sentence || next.skips_paragraph) step.refilled = FieldBits();
      next.then(step);
      if (statement && scan_.ends_sentence(*statement)) next.close_sentence();
      sums.push_back(std::move(next));
    }
    return &sums[k];
  }

 private:
  WrittenFieldScan& scan_;
  FieldNumbers& numbers_;
  // Per paragraph: what its first k statements may write, for k from 0.
  std::map<const models::CobolParagraph*, std::vector<WrittenBits>> sums_;
};

// A way a run gets to a paragraph's start (`Performer`, its writes in bits).
struct Way {
  std::optional<std::pair<std::string, std::string>> arm;
  WrittenBits written;
  // No PERFORM on the way comes after code that may jump off or end the
  // run (a jump taken on the way may come back by another: it is read as
  // leading on).
  bool sure = true;
};

// Who performs each paragraph surely: per paragraph, the ways a run gets to
// its start (an arm that performs it, or the run itself from the entry)
// with what may be written on the way. A PERFORM in a loop that may not
// run, after AT END or in code that cannot be bounded counts for nothing;
// a loop PERFORM whose first turn surely runs counts as that turn. A way into a range
// goes on into its next paragraph when the one before cannot leave.
using ParagraphRange = std::vector<const models::CobolParagraph*>;

// A way on into a paragraph from the end of the one before it in a range,
// when that one may leave on some arm: the run gets there only past the
// staying arms of the one before.
struct FallWay {
  const models::CobolParagraph* before = nullptr;
  Way way;  // into `before`, with what running through it may write
};
using FallWays = std::map<const korvane::ASTNode*, std::vector<FallWay>>;

std::map<const korvane::ASTNode*, std::vector<Way>> paragraph_performers(
    const models::CobolProgram& program, WrittenFieldScan& scan,
    const std::map<const korvane::ASTNode*, std::string>& branch_ids, FieldNumbers& numbers,
    ParagraphPrefixes& prefixes, LoopEntry& loops, FallWays* falls = nullptr) {
  std::map<const korvane::ASTNode*, std::vector<Way>> reach;
  // Ways multiply along chains of PERFORMs at the tops of paragraphs; past
  // this many a paragraph keeps the ways it has (fewer merges, never a
  // wrong one), so a large program's plan stays linear in its size.
  constexpr std::size_t kMaxWays = 16;
  auto add = [&](const korvane::ASTNode* paragraph, const Way& way) {
    // Code that cannot be bounded counts for nothing, unless a PERFORM on
    // the way may not come back (its range may GO TO out of itself, or end
    // the run): the paragraph is then not surely reached that way, which
    // must still be told, or its arms would look reached whatever the run
    // does. A jump on the way is read as leading on, as elsewhere.
    if (way.written.unbounded && (way.sure || !way.written.may_leave)) return false;
    std::vector<Way>& list = reach[paragraph];
    for (auto& have : list) {
      if (have.arm != way.arm) continue;
      // A way on which the run may jump off (a GO TO, an end of the run)
      // does not surely get there: one that surely does takes its place.
      if (!have.written.may_leave || way.written.may_leave) return false;
      have = way;
      return true;
    }
    if (list.size() >= kMaxWays) return false;
    list.push_back(way);
    return true;
  };
  // What each paragraph of a range writes when run through, once.
  std::map<const models::CobolParagraph*, WrittenBits> through_of;
  auto through = [&](const models::CobolParagraph* paragraph) -> const WrittenBits& {
    auto it = through_of.find(paragraph);
    if (it == through_of.end())
      it = through_of.emplace(paragraph, WrittenBits::of(scan.run(paragraph->statements), numbers))
               .first;
    return it->second;
  };
  // Into each paragraph of `range` in turn, while the one before runs to
  // its end.
  // `ranged`: the range is a PERFORM's or the run's from the entry, so
  // that the run goes on from one paragraph's end into the next. Else it
  // is a jump's, read on to the program's end; its ways on from the end of
  // one paragraph into the next stop at `returns`, the last paragraphs of
  // the performed ranges that hold the jump's paragraph or its target,
  // where the run may return instead.
  std::vector<ParagraphRange> performed_ranges;
  for (const auto& stmt : program.get_all_statements()) {
    if (!dynamic_cast<const ms::PerformStatement*>(stmt.get())) continue;
    ParagraphRange performed = scan.performed_range(*stmt);
    if (!performed.empty()) performed_ranges.push_back(std::move(performed));
  }
  auto returns_around = [&](const korvane::ASTNode* holder, const ParagraphRange& jumped) {
    std::set<const models::CobolParagraph*> out;
    for (const ParagraphRange& performed : performed_ranges) {
      const auto holds = [&](const korvane::ASTNode* paragraph) {
        return std::find(performed.begin(), performed.end(), paragraph) != performed.end();
      };
      if (holds(holder) || (!jumped.empty() && holds(jumped.front()))) out.insert(performed.back());
    }
    return out;
  };
  using Returns = std::set<const models::CobolParagraph*>;
  auto enter = [&](const ParagraphRange& range, Way way, bool ranged = true,
                   const Returns* returns = nullptr) {
    bool grew = false;
    bool falling_on = true;  // a jump's run surely falls on so far
    for (std::size_t k = 0; k < range.size(); ++k) {
      grew = add(range[k], way) || grew;
      if (k + 1 == range.size()) break;
      const WrittenBits& passed = through(range[k]);
      if (returns && returns->count(range[k])) falling_on = false;
      // A run goes on only past a paragraph whose end falls through: one
      // that ends in a GO TO, STOP RUN or GOBACK never gets to the next.
      const bool on = (ranged || returns) && scan.falls_through(*range[k]);
      if (on && passed.may_leave && !passed.unbounded && falls) {
        std::vector<FallWay>& list = (*falls)[range[k + 1]];
        const bool known = std::any_of(list.begin(), list.end(), [&](const FallWay& have) {
          return have.before == range[k] && have.way.arm == way.arm;
        });
        if (!known && list.size() < kMaxWays) {
          FallWay fall{range[k], way};
          // A way on which the run may jump off first does not surely
          // get there.
          fall.way.sure = way.sure && !way.written.may_leave;
          fall.way.written.then(passed);
          fall.way.written.may_leave = false;
          // Past a jump's return point the run may not get there at all:
          // the way is told, so that the paragraph is not taken as reached
          // whatever the run does, but no arm's values are carried on it.
          if (!ranged && !falling_on) {
            fall.way.sure = false;
            fall.way.written.unbounded = true;
          }
          list.push_back(std::move(fall));
        }
      }
      if (passed.may_leave || passed.unbounded) break;
      way.written.then(passed);
    }
    return grew;
  };
  // The run gets to the paragraph it starts in whatever the scenario, and
  // on into those after it while none may leave; a USE or SORT procedure
  // or an ALTER target, entered on a condition, is taken as reached so too.
  const std::vector<const models::CobolParagraph*> order = scan.paragraphs();
  {
    const WrittenFieldScan::Jumps jumps = scan.jumps();
    const models::CobolParagraph* entry = scan.entry_paragraph();
    bool falling = false;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (order[i] == entry)
        enter(ParagraphRange(order.begin() + static_cast<std::ptrdiff_t>(i), order.end()),
              {std::nullopt, {}});
      if (falling || jumps.any_time[i]) {
        add(order[i], {std::nullopt, {}});
        falling = scan.falls_through(*order[i]);
      } else {
        falling = false;
      }
    }
  }
  struct Site {
    ParagraphRange range;
    const korvane::ASTNode* holder;  // the paragraph, for a PERFORM at its top
    WrittenBits written;
    bool jump = false;  // a GO TO, not a PERFORM
    Returns returns;    // for a jump: where the performed ranges around it end
  };
  std::vector<Site> tops;
  for (const auto& stmt : program.get_all_statements()) {
    const auto* p = dynamic_cast<const ms::PerformStatement*>(stmt.get());
    // A GO TO of one target takes its ways there and on, as a PERFORM does.
    const bool jump = dynamic_cast<const ms::GoStatement*>(stmt.get()) != nullptr;
    // A loop counts when its first turn surely runs: the ways are those of
    // that turn, after the loop has set its VARYING variables.
    if (!jump && (!p || !loops.surely_entered(*p))) continue;
    // Past a PERFORM that ends the run it never runs at all.
    if (behind_run_ending_perform(*stmt, scan)) continue;
    ParagraphRange range = jump ? scan.jumped_range(*stmt) : scan.performed_range(*p);
    if (range.empty()) continue;
    BranchConstraints where;
    const korvane::ASTNode* owner = enclosing_arm(*stmt, branch_ids, where, loops);
    if (where.opaque_guard) continue;
    const bool loop = p && ms::is_loop(p->perform_type);
    if (owner) {
      WrittenFields written = scan.between(*owner, *stmt);
      if (loop) written.then(scan.own(*stmt));
      const bool sure = jump || !written.may_leave;
      const Returns returns = jump ? returns_around(paragraph_of(stmt.get()), range) : Returns{};
      enter(range, {where.enclosing_arm, WrittenBits::of(written, numbers), sure}, !jump,
            jump ? &returns : nullptr);
    } else if (const korvane::ASTNode* holder = paragraph_of(stmt.get())) {
      const WrittenBits* before = prefixes.before(*holder, *stmt);
      WrittenBits written =
          before ? *before : WrittenBits::of(scan.between(*holder, *stmt), numbers);
      if (loop) written.then(WrittenBits::of(scan.own(*stmt), numbers));
      Returns returns = jump ? returns_around(holder, range) : Returns{};
      tops.push_back({std::move(range), holder, std::move(written), jump, std::move(returns)});
    }
  }
  // A PERFORM at the top of a paragraph passes on the ways that paragraph
  // is reached, each way once per site. Passes stop when none adds a way;
  // a chain of PERFORMs deeper than the passes gets fewer ways (fewer
  // merges, never a wrong one).
  std::vector<std::size_t> passed(tops.size(), 0);
  for (std::size_t pass = 0; pass < 64; ++pass) {
    bool grew = false;
    for (std::size_t i = 0; i < tops.size(); ++i) {
      const Site& site = tops[i];
      const auto from = reach.find(site.holder);
      if (from == reach.end()) continue;
      for (; passed[i] < from->second.size(); ++passed[i]) {
        Way next = from->second[passed[i]];
        next.sure = next.sure && (site.jump || !site.written.may_leave);
        next.written.then(site.written);
        // `enter` may add to the list being read: `from` stays valid (a
        // map node), the copy above is taken first.
        grew =
            enter(site.range, std::move(next), !site.jump, site.jump ? &site.returns : nullptr) ||
            grew;
      }
    }
    if (!grew) break;
  }
  return reach;
}

// `written` with its field sets kept to the names in `kept`.
WrittenFields only_fields(const WrittenFields& written, const std::set<std::string>& kept) {
  WrittenFields out;
  out.unbounded = written.unbounded;
  out.may_leave = written.may_leave;
  for (const std::string& name : kept) {
    if (written.fields.count(name)) out.fields.insert(name);
    if (written.filled.count(name)) out.filled.insert(name);
    if (written.stale.count(name)) out.stale.insert(name);
    if (written.refilled.count(name)) out.refilled.insert(name);
  }
  return out;
}

// Per branch at the top of its procedure (by its place in the report), the
// fields its arms and the arms of every branch nested in it test.
// The value a literal as a MOVE writes it ('Y', 5, SPACES) leaves in
// `field`, when the field holds it exactly: a number its PICTURE has room
// for, or a text no longer than the field (not JUSTIFIED, not NATIONAL);
// else none.
std::optional<std::string> setter_literal_value(const FoldField& field,
                                                const std::string& literal) {
  const std::string up = support::ascii_upper(literal);
  if (field.category == FoldCategory::Numeric) {
    if (up == "ZERO" || up == "ZEROS" || up == "ZEROES") return std::string("0");
    std::size_t at = 0;
    bool negative = false;
    if (at < literal.size() && (literal[at] == '+' || literal[at] == '-'))
      negative = literal[at++] == '-';
    std::string whole;
    std::string fraction;
    bool point = false;
    for (; at < literal.size(); ++at) {
      const char ch = literal[at];
      if (ch == '.' && !point) {
        point = true;
      } else if (std::isdigit(static_cast<unsigned char>(ch))) {
        (point ? fraction : whole) += ch;
      } else {
        return std::nullopt;
      }
    }
    if (whole.empty() && fraction.empty()) return std::nullopt;
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    const bool zero = whole.empty() && fraction.empty();
    if (static_cast<std::int64_t>(whole.size()) > field.integer_digits ||
        static_cast<std::int64_t>(fraction.size()) > field.decimal_digits ||
        (negative && !zero && !field.is_signed))
      return std::nullopt;
    std::string out = (negative && !zero ? "-" : "") + (whole.empty() ? "0" : whole);
    if (!fraction.empty()) out += "." + fraction;
    return out;
  }
  if (field.category != FoldCategory::Text || field.justified_right || field.national)
    return std::nullopt;
  if (up == "SPACE" || up == "SPACES") return std::string();
  if (literal.size() < 2 || (literal.front() != '\'' && literal.front() != '"') ||
      literal.back() != literal.front())
    return std::nullopt;
  const std::string text = literal.substr(1, literal.size() - 2);
  if (text.find(literal.front()) != std::string::npos) return std::nullopt;
  if (field.size <= 0 || static_cast<std::int64_t>(text.size()) > field.size) return std::nullopt;
  return text;
}

// What `stmt` leaves in `field` when it is a MOVE of a literal into it or
// a SET of one of its condition names to TRUE; else none.
std::optional<std::string> setter_statement_value(const korvane::ASTNode& stmt,
                                                  const std::string& field,
                                                  ConstraintFieldLookup& index) {
  FieldLookup* writes = index.write_lookup();
  if (!writes) return std::nullopt;
  auto names_field = [&](const std::string& name) {
    const ConstraintFieldPtr f = index.resolve(name);
    return f && f->qualified_name == field;
  };
  std::optional<std::string> literal;
  if (const auto* move = dynamic_cast<const ms::MoveStatement*>(&stmt)) {
    if (move->is_corresponding) return std::nullopt;
    bool named = false;
    for (const std::string& target : move->targets)
      named = named || (!index.condition(target) && names_field(target));
    if (named) literal = move->source;
  } else if (const auto* set = dynamic_cast<const ms::SetStatement*>(&stmt)) {
    if (set->set_type != ms::SetType::TO_TRUE || !set->further_settings.empty())
      return std::nullopt;
    for (const std::string& target : set->targets) {
      if (!index.condition(target) || !names_field(target)) continue;
      literal = writes->condition_first_value(target);
      break;
    }
  }
  if (!literal) return std::nullopt;
  const std::optional<FoldField> f = writes->resolve(field);
  if (!f || f->qualified_name != field) return std::nullopt;
  return setter_literal_value(*f, *literal);
}

// The field `stmt` copies into `field` unchanged: a MOVE of one plain field
// into it (besides others) whose value the receiver holds as it is, both
// texts of one length or numbers of one PICTURE (not edited, JUSTIFIED or
// NATIONAL); else null.
ConstraintFieldPtr copied_field(const korvane::ASTNode& stmt, const std::string& field,
                                ConstraintFieldLookup& index) {
  const auto* move = dynamic_cast<const ms::MoveStatement*>(&stmt);
  FieldLookup* writes = index.write_lookup();
  if (!move || move->is_corresponding || !writes || move->source.find('(') != std::string::npos)
    return nullptr;
  bool named = false;
  for (const std::string& target : move->targets) {
    const ConstraintFieldPtr f = index.condition(target) ? nullptr : index.resolve(target);
    named = named || (f && f->qualified_name == field);
  }
  if (!named || index.condition(move->source)) return nullptr;
  ConstraintFieldPtr from = index.resolve(move->source);
  if (!from || from->qualified_name == field || from->edited || !from->occurs.empty())
    return nullptr;
  const auto a = writes->resolve(from->qualified_name);
  const auto b = writes->resolve(field);
  if (!a || !b || a->category != b->category || a->category == FoldCategory::Other) return nullptr;
  if (a->justified_right || b->justified_right || a->national || b->national) return nullptr;
  if (a->size != b->size || a->size <= 0) return nullptr;
  if (a->category == FoldCategory::Numeric &&
      (a->integer_digits != b->integer_digits || a->decimal_digits != b->decimal_digits ||
       a->is_signed != b->is_signed))
    return nullptr;
  return from;
}

struct SetterSearch {
  const std::map<const korvane::ASTNode*, std::string>& branch_ids;
  WrittenFieldScan& scan;
  ConstraintFieldLookup& index;

  WrittenFields of(const ms::NodePtr& stmt) {
    return scan.run(std::span<const ms::NodePtr>(&stmt, 1));
  }
  static bool writes(const WrittenFields& w, const std::string& field) {
    return w.unbounded || w.fields.count(field) || w.filled.count(field);
  }

  // The ways through the arms of `stmt`, an IF or EVALUATE of the report.
  void ways(const korvane::ASTNode& stmt, const std::string& field, int depth,
            std::vector<BranchConstraints::SetOnWay>& out) {
    const auto id = branch_ids.find(&stmt);
    if (id == branch_ids.end() || depth > 4) return;
    if (const auto* i = dynamic_cast<const ms::IfStatement*>(&stmt)) {
      arm(i->then_statements, id->second, "THEN", field, depth, out);
      arm(i->else_statements, id->second, "ELSE", field, depth, out);
    } else if (const auto* ev = dynamic_cast<const ms::EvaluateStatement*>(&stmt)) {
      std::size_t n = 0;
      for (const auto& clause : ev->when_clauses) {
        if (!clause) continue;
        ++n;
        arm(clause->statements, id->second, "WHEN_" + std::to_string(n), field, depth, out);
      }
      if (ev->default_when)
        arm(ev->default_when->statements, id->second, "WHEN_OTHER", field, depth, out);
    }
  }

  // One arm: its last write to the field sets a value (or is a branch
  // whose arms do), and no statement of it may leave the paragraph.
  void arm(const ms::StatementList& list, const std::string& id, const std::string& arm_id,
           const std::string& field, int depth, std::vector<BranchConstraints::SetOnWay>& out) {
    std::optional<std::size_t> last;
    std::vector<WrittenFields> written;
    for (const auto& s : list) written.push_back(of(s));
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (written[k].unbounded) return;
      if (writes(written[k], field)) last = k;
    }
    if (!last) return;
    const bool nested_branch = branch_ids.count(list[*last].get()) > 0;
    for (std::size_t k = 0; k < list.size(); ++k)
      if (written[k].may_leave && !(k == *last && nested_branch)) return;
    if (const auto value = setter_statement_value(*list[*last], field, index)) {
      out.push_back({id, arm_id, *value});
    } else if (nested_branch) {
      ways(*list[*last], field, depth + 1, out);
    }
  }
};

// Works out what a READ just before a test leaves in a field it tested,
// on its first run, by whether the file is at its end
// (`BranchConstraints::ReadEnd`).
struct ReadEndSearch {
  const models::CobolProgram& program;
  WrittenFieldScan& scan;
  ConstraintFieldLookup& index;
  const ConstraintBoundaries* boundaries;
  bool writes_known;
  std::map<std::string, std::size_t> reads_of_file;
  std::map<std::string, std::string> file_access;  // file -> ACCESS MODE
  bool counted = false;
  // Per READ, field and value: whether every write of the program outside
  // that READ and its phrases sets that value.
  std::map<std::tuple<const korvane::ASTNode*, std::string, std::string>, bool> others;

  static bool touches(const WrittenFields& w, const std::string& field) {
    return w.unbounded || w.fields.count(field) || w.filled.count(field);
  }

  // The literal the last write to `field` in one phrase of `read` sets, an
  // empty optional when the phrase does not write it; none when it writes
  // it otherwise or may leave the paragraph.
  std::optional<std::optional<std::string>> phrase(const ms::IOReadStatement& read,
                                                   const char* name, const std::string& field,
                                                   std::set<const korvane::ASTNode*>& held) {
    const auto* clause = read.find_clause(name);
    if (!clause || !*clause) return std::optional<std::string>();
    const auto& list = **clause;
    std::optional<std::size_t> last;
    for (std::size_t k = 0; k < list.size(); ++k) {
      held.insert(list[k].get());
      const WrittenFields w = scan.run(std::span<const ms::NodePtr>(&list[k], 1));
      if (w.unbounded || w.may_leave) return std::nullopt;
      if (touches(w, field)) last = k;
    }
    if (!last) return std::optional<std::string>();
    auto value = setter_statement_value(*list[*last], field, index);
    if (!value) return std::nullopt;
    return std::optional<std::string>(std::move(*value));
  }

  bool others_set(const ms::IOReadStatement& read, const std::string& field,
                  const std::string& value, const std::set<const korvane::ASTNode*>& held) {
    const auto key = std::make_tuple(static_cast<const korvane::ASTNode*>(&read), field, value);
    if (const auto it = others.find(key); it != others.end()) return it->second;
    bool ok = writes_known;
    FieldLookup* writes = index.write_lookup();
    if (ok && writes) {
      for (const auto& name : writes->outside_written_fields()) ok = ok && name != field;
      for (const auto& name : writes->caller_storage_fields()) ok = ok && name != field;
    }
    for (const auto& stmt : program.get_all_statements()) {
      if (!ok) break;
      if (!stmt || held.count(stmt.get())) continue;
      if (!touches(scan.own(*stmt), field)) continue;
      auto set = setter_statement_value(*stmt, field, index);
      while (set && !set->empty() && set->back() == ' ') set->pop_back();
      ok = set && *set == value;
    }
    others.emplace(key, ok);
    return ok;
  }

  std::optional<BranchConstraints::ReadEnd> of(const ms::IOReadStatement& read,
                                               const std::string& field) {
    if (!boundaries || !read.file_name || read.file_name->empty()) return std::nullopt;
    const auto* invalid = read.find_clause("invalid_key_clause");
    if ((read.key_name && !read.key_name->empty()) || (invalid && *invalid)) return std::nullopt;
    const std::string file = support::ascii_upper(std::string(support::strip(*read.file_name)));
    if (!counted) {
      counted = true;
      for (const auto& stmt : program.get_all_statements())
        if (const auto* other = dynamic_cast<const ms::IOReadStatement*>(stmt.get());
            other && other->file_name)
          ++reads_of_file[support::ascii_upper(std::string(support::strip(*other->file_name)))];
      if (const auto environment = program.get_division("ENVIRONMENT"))
        for (const korvane::ASTNode* node : environment->find_all_by_type("Statement"))
          if (const auto* select = dynamic_cast<const ms::SelectStatement*>(node);
              select && select->file_name)
            file_access[support::ascii_upper(std::string(support::strip(*select->file_name)))] =
                support::ascii_upper(std::string(support::strip(select->access_mode.value_or(""))));
    }
    if (reads_of_file[file] != 1) return std::nullopt;
    // A READ of a file opened for access by key takes the record its key
    // names (a READ NEXT of a DYNAMIC file goes on in order).
    const auto access = file_access.find(file);
    if (access != file_access.end() &&
        (access->second == "RANDOM" ||
         (access->second == "DYNAMIC" && read.access_mode.value_or("") != "NEXT")))
      return std::nullopt;
    const std::optional<std::int64_t> line =
        read.location ? std::optional<std::int64_t>(read.location->line) : std::nullopt;
    const auto site = std::find_if(boundaries->boundaries.begin(), boundaries->boundaries.end(),
                                   [&](const ConstraintBoundary& b) {
                                     return b.category == BoundaryCategory::READ && b.key == file &&
                                            b.line == line;
                                   });
    if (site == boundaries->boundaries.end()) return std::nullopt;
    FieldLookup* writes = index.write_lookup();
    if (!writes) return std::nullopt;
    std::set<const korvane::ASTNode*> held;
    const auto end = phrase(read, "at_end_clause", field, held);
    const auto more = phrase(read, "not_at_end_clause", field, held);
    if (!end || !more) return std::nullopt;
    const auto statuses = writes->file_status_fields(*read.file_name);
    if (std::find(statuses.begin(), statuses.end(), field) != statuses.end()) {
      // The two-character status as a whole, or one of its bytes when the
      // status is a group of two one-character fields.
      const std::optional<FoldField> status = writes->resolve(field);
      if (*end || *more || !status) return std::nullopt;
      if (status->size == 2) return BranchConstraints::ReadEnd{*site, "10", "00", true};
      const std::size_t dot = field.rfind('.');
      if (status->size != 1 || dot == std::string::npos) return std::nullopt;
      const auto bytes = index.group_fields(field.substr(0, dot));
      if (bytes.size() != 2) return std::nullopt;
      std::optional<std::size_t> at;
      for (std::size_t k = 0; k < bytes.size(); ++k) {
        if (!bytes[k] || bytes[k]->size != 1 ||
            std::find(statuses.begin(), statuses.end(), bytes[k]->qualified_name) == statuses.end())
          return std::nullopt;
        if (bytes[k]->qualified_name == field) at = k;
      }
      if (!at) return std::nullopt;
      return BranchConstraints::ReadEnd{*site, std::string(1, "10"[*at]), std::string(1, "00"[*at]),
                                        true};
    }
    // The READ itself fills the field (its record, its INTO item).
    if (touches(scan.own(read), field) || !*end) return std::nullopt;
    if (*more) return BranchConstraints::ReadEnd{*site, **end, **more, false};
    const ConstraintFieldPtr f = index.resolve(field);
    if (!f || f->qualified_name != field || !f->initial_value || !f->occurs.empty())
      return std::nullopt;
    // A text VALUE is padded to the field: spaces at its end tell nothing.
    auto bare = [](std::string text) {
      while (!text.empty() && text.back() == ' ') text.pop_back();
      return text;
    };
    const std::string start = bare(*f->initial_value);
    if (start == bare(**end)) return std::nullopt;
    held.insert(&read);
    if (!others_set(read, field, start, held)) return std::nullopt;
    return BranchConstraints::ReadEnd{*site, **end, start, false};
  }
};

// The READ a PERFORM run once (of a paragraph or a THRU range) ends its
// writes to `field` with: the last statement of the range that may write
// the field is that READ (or a PERFORM run once whose range ends so), and
// nothing after it in the range may leave; else null.
const ms::IOReadStatement* read_last_performed(const korvane::ASTNode& stmt,
                                               const std::string& field, WrittenFieldScan& scan,
                                               int depth) {
  const auto* perform = dynamic_cast<const ms::PerformStatement*>(&stmt);
  if (!perform || depth > 3 || !perform->inline_statements.empty() ||
      perform->perform_type != ms::PerformType::SIMPLE)
    return nullptr;
  const auto range = scan.performed_range(stmt);
  for (auto p = range.rbegin(); p != range.rend(); ++p) {
    const auto& list = (*p)->statements;
    for (auto s = list.rbegin(); s != list.rend(); ++s) {
      if (!*s) continue;
      const WrittenFields w = scan.run(ms::StatementList{*s});
      if (w.unbounded || w.may_leave) return nullptr;
      if (!w.fields.count(field) && !w.filled.count(field)) continue;
      if (const auto* read = dynamic_cast<const ms::IOReadStatement*>(s->get())) return read;
      return read_last_performed(**s, field, scan, depth + 1);
    }
  }
  return nullptr;
}

// Fills `branch.set_before` for a branch standing in its paragraph's own
// statements: the statements just before it are looked at, back to the
// last that may write each field `tested` names.
void find_set_before(const korvane::ASTNode& stmt, BranchConstraints& branch,
                     const std::set<std::string>& tested,
                     const std::map<const korvane::ASTNode*, std::string>& branch_ids,
                     WrittenFieldScan& scan, ConstraintFieldLookup& index, ReadEndSearch& reads) {
  // A few statements back: the common shape sets the field just before.
  constexpr std::size_t kLookBack = 6;
  const auto* paragraph = dynamic_cast<const models::CobolParagraph*>(stmt.parent());
  if (!paragraph || tested.empty()) return;
  const auto& list = paragraph->statements;
  std::size_t at = 0;
  while (at < list.size() && list[at].get() != &stmt) ++at;
  if (at == list.size()) return;
  SetterSearch search{branch_ids, scan, index};
  std::set<std::string> open = tested;
  for (std::size_t j = at, seen = 0; j-- > 0 && !open.empty() && seen < kLookBack; ++seen) {
    const WrittenFields w = search.of(list[j]);
    if (w.unbounded) return;
    for (auto it = open.begin(); it != open.end();) {
      if (!SetterSearch::writes(w, *it)) {
        ++it;
        continue;
      }
      std::vector<BranchConstraints::SetOnWay> ways;
      search.ways(*list[j], *it, 0, ways);
      if (!ways.empty()) branch.set_before[*it] = std::move(ways);
      if (ConstraintFieldPtr from = copied_field(*list[j], *it, index))
        branch.copied_from[*it] = std::move(from);
      const auto* read = dynamic_cast<const ms::IOReadStatement*>(list[j].get());
      if (!read) read = read_last_performed(*list[j], *it, scan, 0);
      if (read)
        if (auto end = reads.of(*read, *it)) branch.read_end_before.emplace(*it, std::move(*end));
      it = open.erase(it);
    }
    if (w.may_leave) return;
  }
}

std::map<std::size_t, std::set<std::string>> tested_below_tops(const ConstraintReport& report) {
  std::map<std::string, std::size_t> at_id;
  for (std::size_t i = 0; i < report.branches.size(); ++i)
    at_id.emplace(report.branches[i].branch_id, i);
  std::map<std::size_t, std::set<std::string>> out;
  for (std::size_t i = 0; i < report.branches.size(); ++i) {
    // Up to the outermost branch; bounded, as a cycle must not hang.
    std::size_t top = i;
    for (std::size_t depth = 0; report.branches[top].enclosing_arm && depth < at_id.size();
         ++depth) {
      const auto outer = at_id.find(report.branches[top].enclosing_arm->first);
      if (outer == at_id.end()) break;
      top = outer->second;
    }
    std::set<std::string>& names = out[top];
    for (const auto& [_, conjuncts] : report.branches[i].arms) {
      for (const FieldConstraint& c : conjuncts) {
        if (c.field) names.insert(c.field->qualified_name);
      }
    }
  }
  return out;
}

}  // namespace

ArmsAround arms_around(const korvane::ASTNode& stmt) {
  ArmsAround out;
  const korvane::ASTNode* child = &stmt;
  for (const korvane::ASTNode* node = stmt.parent(); node; child = node, node = node->parent()) {
    const ArmStep step = arm_step(*node, child);
    out.opaque = out.opaque || step.opaque;
    if (step.owner) {
      out.arms.emplace_back(step.owner, step.arm);
      const auto* ev = dynamic_cast<const ms::EvaluateStatement*>(step.owner);
      out.shared.push_back(ev ? shared_when_arms(*ev, node) : std::vector<std::string>{});
      node = step.owner;  // a WHEN's EVALUATE is no phrase around it
    }
    if (!step.goes_on) {
      // Stopped at an arm that could not be told, not at the procedure.
      out.complete = !step.opaque;
      return out;
    }
  }
  return out;
}

// How often a run may enter each paragraph: once (the paragraph it starts
// in, or one PERFORM run once from a paragraph entered once), more than
// once, or never. Each count is an upper bound, saturating at "more".
struct RunCounts {
  bool known = false;
  std::set<const korvane::ASTNode*> paragraphs;  // this program's
  std::set<const korvane::ASTNode*> entered;     // some run may enter
  std::set<const korvane::ASTNode*> repeated;    // some run may enter twice or more
};

RunCounts run_counts(const models::CobolProgram& program, WrittenFieldScan& scan,
                     LoopEntry& loops) {
  RunCounts out;
  const auto division = program.procedure_division();
  if (!division) return out;
  for (const auto& paragraph : division->paragraphs)
    if (paragraph) out.paragraphs.insert(paragraph.get());
  for (const auto& [name, section] : division->_sections)
    if (section)
      for (const auto& paragraph : section->paragraphs)
        if (paragraph) out.paragraphs.insert(paragraph.get());
  constexpr int kMore = 2;
  std::map<const korvane::ASTNode*, std::int64_t> sum;  // raw sums; the count is min(sum, 2)
  auto count = [&](const korvane::ASTNode* paragraph) {
    const auto it = sum.find(paragraph);
    return it == sum.end() ? 0 : static_cast<int>(std::min<std::int64_t>(it->second, kMore));
  };
  // A pass enters its first paragraph and goes on by falling off the end of
  // one into the next and by GO TO, within its bounds (a performed range's
  // paragraphs, or the rest of the division): while every move goes
  // forward, it enters each paragraph once at most, however many jumps it
  // takes. A jump back, or out of the bounds, may take the run anywhere the
  // moves lead, any number of times.
  const std::vector<const models::CobolParagraph*> order = scan.paragraphs();
  const std::size_t n = order.size();
  std::map<const korvane::ASTNode*, std::size_t> place;
  for (std::size_t i = 0; i < n; ++i) place.emplace(order[i], i);
  const WrittenFieldScan::Jumps jumps = scan.jumps();
  std::vector<bool> falls(n);
  for (std::size_t i = 0; i < n; ++i) falls[i] = scan.falls_through(*order[i]);
  struct Pass {
    std::vector<const models::CobolParagraph*> reach;
    bool wild = false;  // any of `reach` may be entered any number of times
  };
  auto pass = [&](std::size_t first, std::size_t end) {
    Pass out;
    for (const bool bounded : {true, false}) {
      std::vector<bool> seen(n, false);
      std::vector<std::size_t> stack{first};
      seen[first] = true;
      out.reach.clear();
      while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        out.reach.push_back(order[i]);
        auto go = [&](std::size_t to) {
          if (bounded && (to <= i || to >= end)) {
            out.wild = true;
            return;
          }
          if (to < n && !seen[to]) {
            seen[to] = true;
            stack.push_back(to);
          }
        };
        // Past the end of its bounds a performed range returns (or the run
        // ends) as it would after its last paragraph.
        auto after = [&](std::size_t last) {
          if (last + 1 < (bounded ? end : n)) go(last + 1);
        };
        if (falls[i]) after(i);
        if (jumps.ends_early[i]) after(*jumps.ends_early[i]);
        for (const std::size_t to : jumps.go_to[i]) go(to);
      }
      if (!out.wild) break;
    }
    return out;
  };
  // Entered without a PERFORM: the paragraph the run starts in once, and a
  // USE or SORT procedure or an ALTER target any number of times, each with
  // what its pass enters.
  auto add = [&](const Pass& p, std::int64_t times) {
    for (const models::CobolParagraph* paragraph : p.reach)
      sum[paragraph] += p.wild ? kMore : times;
  };
  if (const models::CobolParagraph* entry = scan.entry_paragraph()) {
    if (const auto it = place.find(entry); it != place.end()) add(pass(it->second, n), 1);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (jumps.any_time[i]) add(pass(i, n), kMore);
  struct Site {
    Pass pass;
    int times;  // per run of its paragraph, at most
    int passed = 0;
  };
  std::map<const korvane::ASTNode*, std::vector<Site>> sites;  // by the paragraph holding them
  for (const auto& stmt : program.get_all_statements()) {
    // A run may start at an ENTRY too, and fall on from there; a CICS
    // HANDLE label or an SQL WHENEVER target is entered when its condition
    // arises.
    if (dynamic_cast<const ms::EntryStatement*>(stmt.get())) return out;
    if (program_flow::is_exec_cics(*stmt) && !program_flow::read_cics(*stmt).handle_labels.empty())
      return out;
    if (const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(stmt.get())) {
      const std::vector<std::string> words = support::split_ws(support::upper(sql->sql_text));
      if (!words.empty() && words.front() == "WHENEVER") return out;
    }
    const auto* p = dynamic_cast<const ms::PerformStatement*>(stmt.get());
    if (!p || !p->inline_statements.empty()) continue;
    if (!p->target_paragraph || p->target_paragraph->empty()) continue;
    const korvane::ASTNode* holder = paragraph_of(stmt.get());
    if (!holder || !out.paragraphs.count(holder)) continue;  // a contained program's
    const std::vector<const models::CobolParagraph*> range = scan.performed_range(*p);
    if (range.empty()) return out;  // a range that cannot be read: anything may repeat
    if (loops.never_entered(*p) || behind_run_ending_perform(*stmt, scan)) continue;
    const auto lo = place.find(range.front());
    const auto hi = place.find(range.back());
    if (lo == place.end() || hi == place.end()) return out;
    Site site{pass(lo->second, hi->second + 1), 1};
    if (ms::is_loop(p->perform_type)) site.times = kMore;
    // Inside a loop of its paragraph (an inline PERFORM that repeats).
    for (const korvane::ASTNode* up = stmt->parent(); up && up != holder; up = up->parent()) {
      const auto* around = dynamic_cast<const ms::PerformStatement*>(up);
      if (around && ms::is_loop(around->perform_type)) site.times = kMore;
    }
    sites[holder].push_back(std::move(site));
  }
  // Counts only grow, each at most twice: a paragraph is looked at again
  // only when its own count grew.
  std::vector<const korvane::ASTNode*> work;
  for (const auto& [paragraph, _] : sum) work.push_back(paragraph);
  while (!work.empty()) {
    const korvane::ASTNode* holder = work.back();
    work.pop_back();
    const auto held = sites.find(holder);
    if (held == sites.end()) continue;
    const int runs = count(holder);
    for (Site& site : held->second) {
      const int now = site.pass.wild && runs > 0 ? kMore : std::min(kMore, runs * site.times);
      if (now <= site.passed) continue;
      for (const models::CobolParagraph* paragraph : site.pass.reach) {
        const int was = count(paragraph);
        sum[paragraph] += now - site.passed;
        if (count(paragraph) != was) work.push_back(paragraph);
      }
      site.passed = now;
    }
  }
  for (const auto& [paragraph, _] : sum) {
    if (count(paragraph) > 0) out.entered.insert(paragraph);
    if (count(paragraph) > 1) out.repeated.insert(paragraph);
  }
  out.known = true;
  return out;
}

namespace {

// What may be written on some way from the start of the run to a statement:
// the fields written on the ways into its paragraph (a PERFORM or GO TO of
// it with what may run before them, a loop PERFORM's earlier turns, the
// paragraph before it falling into it), what runs in the paragraph before
// the statement (the whole body of a loop it sits in), and what code run
// on a condition (USE procedures and the like) may write at any time. A
// field none of these write holds its VALUE at the statement.
//
// The fields are numbered and the sets kept as bits: one set per way into a
// paragraph and per paragraph, each as wide as the fields the program
// writes, where sets of names would multiply with the PERFORMs. What the
// statements of a paragraph write is summed in order once per pass over
// the program, not again for each statement asked about.
class WrittenOnWaysIn {
 public:
  // The fields that may be written on the ways to a statement.
  class Written {
   public:
    Written(FieldBits bits, const FieldNumbers& numbers)
        : bits_(std::move(bits)), numbers_(&numbers) {}
    bool count(const std::string& qualified_name) const {
      const auto id = numbers_->find(qualified_name);
      return id && bits_.has(*id);
    }

   private:
    FieldBits bits_;
    const FieldNumbers* numbers_;
  };

  // `changed_outside`: fields something other than the program's code may
  // change at any time.
  WrittenOnWaysIn(const models::CobolProgram& program, WrittenFieldScan& scan,
                  const std::set<std::string>& changed_outside)
      : scan_(scan) {
    for (const std::string& name : changed_outside) changed_.add(numbers_.id(name));
    paragraphs_ = scan.paragraphs();
    const std::size_t n = paragraphs_.size();
    for (std::size_t i = 0; i < n; ++i) at_[paragraphs_[i]] = i;
    in_.assign(n, {});
    whole_.assign(n, std::nullopt);
    reached_.assign(n, false);
    open_.assign(n, false);
    const WrittenFieldScan::Jumps jumps = scan.jumps();
    std::optional<std::size_t> entry;
    for (std::size_t i = 0; i < n; ++i) {
      if (!jumps.any_time[i]) {
        if (!entry) entry = i;
        continue;
      }
      // Code run on a condition: what it writes may change at any time.
      open_[i] = true;
      const Bits& w = whole(i);
      if (w.unbounded) return;
      anytime_.add_all(w.fields);
    }
    if (!entry) return;
    reached_[*entry] = true;
    struct Edge {
      std::size_t from;
      std::size_t to;
      FieldBits written;
    };
    std::vector<Edge> edges;
    auto edge = [&](std::size_t from, std::size_t to, const Bits& w) {
      if (w.unbounded) {
        open_[to] = true;
        return;
      }
      edges.push_back(Edge{from, to, w.fields});
    };
    for (const auto& stmt : program.get_all_statements()) {
      const auto* perform = dynamic_cast<const ms::PerformStatement*>(stmt.get());
      const auto* go = dynamic_cast<const ms::GoStatement*>(stmt.get());
      const bool branch = dynamic_cast<const ms::IfStatement*>(stmt.get()) ||
                          dynamic_cast<const ms::EvaluateStatement*>(stmt.get());
      if ((!perform || !perform->inline_statements.empty()) && !go && !branch) continue;
      const auto holder = at_.find(paragraph_of(stmt.get()));
      if (holder == at_.end()) {
        if (branch) continue;
        if (go || !scan.performed_range(*stmt).empty()) return;
        continue;
      }
      Bits before = between(holder->second, *stmt);
      // What runs in its paragraph up to a test, for `before`.
      if (branch) {
        if (!before.unbounded) up_to_test_.emplace(stmt.get(), std::move(before.fields));
        continue;
      }
      if (go) {
        for (const std::size_t to : jumps.go_to[holder->second]) edge(holder->second, to, before);
        continue;
      }
      const auto range = scan.performed_range(*stmt);
      const auto first = range.empty() ? at_.end() : at_.find(range.front());
      if (first == at_.end()) return;
      // A loop's later turns start where the earlier ones left the fields.
      if (perform->perform_type != ms::PerformType::SIMPLE) before.add(statement(stmt));
      edge(holder->second, first->second, before);
    }
    finish_cursor();
    for (std::size_t i = 0; i + 1 < n; ++i) {
      if (!scan.falls_through(*paragraphs_[i]) && !jumps.ends_early[i]) continue;
      const std::size_t last = std::min(n - 1, std::max(i, jumps.ends_early[i].value_or(i)));
      Bits through;
      for (std::size_t k = i; k <= last; ++k) through.add(whole(k));
      for (std::size_t k = i; k <= last && k + 1 < n; ++k) edge(i, k + 1, through);
    }
    whole_.clear();
    // Along the edges until nothing more is learnt; a program whose ways
    // do not settle in this many rounds is left unknown.
    constexpr int kRounds = 64;
    bool settled = false;
    for (int round = 0; round < kRounds && !settled; ++round) {
      settled = true;
      for (const Edge& e : edges) {
        if (!reached_[e.from] && !open_[e.from]) continue;
        if (open_[e.from] && !open_[e.to]) {
          open_[e.to] = true;
          settled = false;
        }
        if (!reached_[e.to]) {
          reached_[e.to] = true;
          settled = false;
        }
        FieldBits& into = in_[e.to];
        if (e.from != e.to && into.add_all_grew(in_[e.from])) settled = false;
        if (into.add_all_grew(e.written)) settled = false;
      }
    }
    known_ = settled;
  }

  // The fields that may be written on some way from the run's start to
  // `stmt` (an IF or EVALUATE), and those changed from outside; none when
  // that is not known (a way that cannot be bounded, a paragraph no known
  // way enters).
  std::optional<Written> before(const korvane::ASTNode& stmt) {
    if (!known_) return std::nullopt;
    const auto holder = at_.find(paragraph_of(&stmt));
    if (holder == at_.end() || open_[holder->second] || !reached_[holder->second])
      return std::nullopt;
    const auto up_to = up_to_test_.find(&stmt);
    if (up_to == up_to_test_.end()) return std::nullopt;
    FieldBits out = in_[holder->second];
    out.add_all(anytime_);
    out.add_all(up_to->second);
    out.add_all(changed_);
    return Written(std::move(out), numbers_);
  }

 private:
  // What a run may write (WrittenFields' fields and filled ones).
  struct Bits {
    FieldBits fields;
    bool unbounded = false;
    void add(const Bits& other) {
      fields.add_all(other.fields);
      unbounded = unbounded || other.unbounded;
    }
  };

  Bits bits_of(const WrittenFields& w) {
    Bits out;
    for (const std::string& name : w.fields) out.fields.add(numbers_.id(name));
    for (const std::string& name : w.filled) out.fields.add(numbers_.id(name));
    out.unbounded = w.unbounded;
    return out;
  }
  // One statement run on its own. A run of a list writes what its
  // statements run one by one write, with what other code may change at
  // any time (which each of them takes in too).
  Bits statement(const models::statements::NodePtr& stmt) {
    return bits_of(scan_.run(ms::StatementList{stmt}));
  }
  // A whole paragraph run through, once each.
  const Bits& whole(std::size_t i) {
    std::optional<Bits>& have = whole_[i];
    if (!have) {
      have.emplace();
      for (const auto& stmt : paragraphs_[i]->statements)
        if (stmt) have->add(statement(stmt));
    }
    return *have;
  }
  // What the statements of paragraph `i` before its own statement `top`
  // write; unbounded when `top` is not one of them. Asked in the order the
  // statements stand, the sum goes on from where the last answer stopped.
  Bits prefix(std::size_t i, const korvane::ASTNode& top) {
    const auto& list = paragraphs_[i]->statements;
    const auto is_top = [&](const auto& s) { return s.get() == &top; };
    if (cursor_.paragraph != i) finish_cursor();
    if (cursor_.paragraph != i || cursor_.next > list.size() ||
        std::find_if(list.begin() + static_cast<std::ptrdiff_t>(cursor_.next), list.end(),
                     is_top) == list.end()) {
      cursor_ = Cursor{i, 0, {}};
    }
    const auto at =
        std::find_if(list.begin() + static_cast<std::ptrdiff_t>(cursor_.next), list.end(), is_top);
    if (at == list.end()) {
      Bits none;
      none.unbounded = true;
      return none;
    }
    const auto k = static_cast<std::size_t>(at - list.begin());
    for (; cursor_.next < k; ++cursor_.next)
      if (list[cursor_.next]) cursor_.sum.add(statement(list[cursor_.next]));
    return cursor_.sum;
  }
  // The paragraph the sum stands in is left: the rest of its statements
  // make what it writes as a whole.
  void finish_cursor() {
    if (cursor_.paragraph >= paragraphs_.size()) return;
    const std::size_t i = cursor_.paragraph;
    if (!whole_[i]) {
      const auto& list = paragraphs_[i]->statements;
      for (; cursor_.next < list.size(); ++cursor_.next)
        if (list[cursor_.next]) cursor_.sum.add(statement(list[cursor_.next]));
      whole_[i] = std::move(cursor_.sum);
    }
    cursor_ = Cursor{};
  }
  // WrittenFieldScan::between(paragraph `i`, `inner`) in bits: what runs
  // in the statement of the paragraph `inner` sits in up to it, with what
  // the paragraph's statements before that one write.
  Bits between(std::size_t i, const korvane::ASTNode& inner) {
    const korvane::ASTNode* paragraph = paragraphs_[i];
    const korvane::ASTNode* top = &inner;
    for (std::size_t depth = 0; top && top->parent() != paragraph && depth < 100000; ++depth)
      top = top->parent();
    if (!top || top->parent() != paragraph) {
      Bits none;
      none.unbounded = true;
      return none;
    }
    if (top == &inner) return prefix(i, inner);
    Bits out = bits_of(scan_.between(*top, inner));
    // Asked from the paragraph, the statement's own phrases count too, as
    // for any statement on the way that is not a branch or a PERFORM.
    if (!dynamic_cast<const ms::IfStatement*>(top) &&
        !dynamic_cast<const ms::EvaluateStatement*>(top) &&
        !dynamic_cast<const ms::PerformStatement*>(top) &&
        !dynamic_cast<const ms::WhenClause*>(top))
      out.add(bits_of(scan_.own(*top)));
    out.add(prefix(i, *top));
    return out;
  }

  struct Cursor {
    std::size_t paragraph = static_cast<std::size_t>(-1);
    std::size_t next = 0;  // the statements before this one are in `sum`
    Bits sum;
  };

  WrittenFieldScan& scan_;
  FieldNumbers numbers_;
  std::vector<const models::CobolParagraph*> paragraphs_;
  std::map<const korvane::ASTNode*, std::size_t> at_;
  std::vector<FieldBits> in_;
  std::vector<std::optional<Bits>> whole_;
  std::vector<bool> reached_;
  std::vector<bool> open_;
  FieldBits anytime_;
  FieldBits changed_;
  // Per IF and EVALUATE: what its paragraph may write up to it.
  std::unordered_map<const korvane::ASTNode*, FieldBits> up_to_test_;
  Cursor cursor_;
  bool known_ = false;
};

// The CLASS and ALPHABET entries of the program's SPECIAL-NAMES.
struct ProgramAlphabets {
  std::map<std::string, std::vector<std::pair<char, char>>> classes;
  bool own_alphabet = false;
};

ProgramAlphabets program_alphabets(const models::CobolProgram& program) {
  ProgramAlphabets out;
  const auto environment = program.environment_division();
  if (!environment) return out;
  const Json config = environment->get_metadata("configuration");
  if (!config.is_object() || !config.contains("special_names")) return out;
  const Json& names = config["special_names"];
  if (!names.is_object()) return out;
  if (names.contains("alphabet_definitions") && names["alphabet_definitions"].is_array()) {
    for (const Json& alphabet : names["alphabet_definitions"]) {
      if (!alphabet.is_object() || !alphabet.contains("values") || !alphabet["values"].is_array())
        continue;
      const Json& values = alphabet["values"];
      bool known = values.size() == 1 && values[0].is_string();
      if (known) {
        const std::string word = support::ascii_upper(values[0].get<std::string>());
        known = word == "STANDARD-1" || word == "STANDARD-2" || word == "NATIVE" ||
                word == "EBCDIC" || word == "ASCII";
      }
      if (!known) out.own_alphabet = true;
    }
  }
  if (names.contains("class_definitions") && names["class_definitions"].is_array()) {
    for (const Json& def : names["class_definitions"]) {
      if (!def.is_object() || !def.contains("name") || !def["name"].is_string() ||
          !def.contains("ranges") || !def["ranges"].is_array())
        continue;
      std::vector<std::string> words;
      for (const Json& w : def["ranges"])
        if (w.is_string()) words.push_back(w.get<std::string>());
      std::vector<std::pair<char, char>> members;
      bool readable = true;
      for (std::size_t i = 0; i < words.size() && readable; ++i) {
        const std::string& w = words[i];
        if (i + 2 < words.size() && support::ascii_upper(words[i + 1]) == "THRU") {
          if (w.size() != 1 || words[i + 2].size() != 1)
            readable = false;
          else
            members.emplace_back(w[0], words[i + 2][0]);
          i += 2;
          continue;
        }
        // Literals come without their quotes (a blank one not at all, so no
        // witness outside the class is a space): a figurative constant
        // names its character, a longer word stands for each of its
        // characters and is no witness inside it.
        const std::string up = support::ascii_upper(w);
        if (up == "SPACE" || up == "SPACES")
          members.emplace_back(' ', ' ');
        else if (up == "ZERO" || up == "ZEROS" || up == "ZEROES")
          members.emplace_back('0', '0');
        else if (up == "QUOTE" || up == "QUOTES")
          members.emplace_back('"', '"');
        else if (w.size() == 1 && up != "THRU")
          members.emplace_back(w[0], w[0]);
        else if (w.size() > 1 && up != "THRU")
          for (char ch : w) members.emplace_back(ch, '\0');
        else
          readable = false;
      }
      if (readable && !members.empty())
        out.classes[support::ascii_upper(def["name"].get<std::string>())] = std::move(members);
    }
  }
  return out;
}

}  // namespace

std::optional<bool> constraint_holds_value(const FieldConstraint& c, const std::string& value) {
  return holds(c, value);
}

ConstraintReport ConstraintExtractor::extract(const models::CobolProgram& program,
                                              ConstraintFieldLookup& index,
                                              const ConstraintBoundaries* boundary_report,
                                              const program_flow::ProgramFlowReport* flow) const {
  ConstraintReport report;
  std::optional<program_flow::ProgramFlowReport> own;
  if (!flow) flow = &own.emplace(program_flow::ProgramFlowAnalyzer().analyze(program));
  // Branch nodes by their statement's position, consumed in order.
  std::multimap<std::pair<std::int64_t, std::int64_t>, const program_flow::BranchNode*> nodes;
  for (const auto& node : flow->branch_nodes)
    nodes.emplace(std::make_pair(node.location.line, node.location.column), &node);

  std::unique_ptr<WrittenFieldScan> scan;
  if (FieldLookup* writes = index.write_lookup())
    scan = std::make_unique<WrittenFieldScan>(program, *writes);
  LoopEntry loops(index, scan.get(), boundary_report ? boundary_report->rows : std::nullopt);
  // Branches at the top of their procedure, by their place in the report.
  std::vector<std::pair<std::size_t, const korvane::ASTNode*>> tops;

  std::map<const korvane::ASTNode*, std::string> branch_ids;
  std::vector<const korvane::ASTNode*> branch_statements;  // per report branch
  const ProgramAlphabets alphabets = program_alphabets(program);
  // The fields any statement may write (not known when a write cannot be
  // bounded), with those code outside the program may change.
  std::set<std::string> written_anywhere;
  std::set<std::string> assigned_anywhere;
  std::set<std::string> filled_only;
  bool writes_known = false;
  if (scan) {
    bool unbounded = false;
    for (const models::CobolParagraph* paragraph : scan->paragraphs()) {
      const WrittenFields w = scan->run(paragraph->statements);
      unbounded = unbounded || w.unbounded;
      written_anywhere.insert(w.fields.begin(), w.fields.end());
      written_anywhere.insert(w.filled.begin(), w.filled.end());
      assigned_anywhere.insert(w.fields.begin(), w.fields.end());
    }
    if (!unbounded) {
      writes_known = true;
      for (const std::string& name : index.write_lookup()->outside_written_fields())
        written_anywhere.insert(name);
      for (const std::string& name : index.write_lookup()->caller_storage_fields())
        written_anywhere.insert(name);
      for (const std::string& name : written_anywhere)
        if (!assigned_anywhere.count(name)) filled_only.insert(name);
      for (const std::string& name : index.write_lookup()->outside_written_fields())
        filled_only.erase(name);
      for (const std::string& name : index.write_lookup()->caller_storage_fields())
        filled_only.erase(name);
    }
  }
  const std::set<std::string>* unwritten_known = writes_known ? &written_anywhere : nullptr;
  // A field no way to a test writes is settled there by its VALUE too,
  // whatever code after the test does with it. Not in a program a caller
  // hands storage to and that keeps its own from one call to the next (not
  // INITIAL): a later call starts with what an earlier one left.
  std::optional<WrittenOnWaysIn> ways_in;
  std::set<std::string> changed_outside;
  if (writes_known &&
      (program.is_initial || index.write_lookup()->caller_storage_fields().empty())) {
    for (const std::string& name : index.write_lookup()->outside_written_fields())
      changed_outside.insert(name);
    for (const std::string& name : index.write_lookup()->caller_storage_fields())
      changed_outside.insert(name);
    ways_in.emplace(program, *scan, changed_outside);
  }
  const std::function<bool(const std::string&)> written_anywhere_has =
      [&](const std::string& name) { return written_anywhere.count(name) > 0; };
  for (const auto& stmt : program.get_all_statements()) {
    const auto* if_stmt = dynamic_cast<const ms::IfStatement*>(stmt.get());
    const auto* ev_stmt = dynamic_cast<const ms::EvaluateStatement*>(stmt.get());
    if (!if_stmt && !ev_stmt) continue;
    std::optional<WrittenOnWaysIn::Written> written_on_way =
        ways_in ? ways_in->before(*stmt) : std::nullopt;
    const std::function<bool(const std::string&)> written_on_way_has =
        [&](const std::string& name) { return written_on_way->count(name); };
    const std::function<bool(const std::string&)>* settle_by = written_on_way ? &written_on_way_has
                                                               : unwritten_known
                                                                   ? &written_anywhere_has
                                                                   : nullptr;
    BranchConstraints branch;
    if (const korvane::ASTNode* owner = enclosing_arm(*stmt, branch_ids, branch, loops)) {
      if (scan)
        branch.written_since_enclosing = scan->between(*owner, *stmt);
      else
        branch.written_since_enclosing.unbounded = true;
    } else if (!branch.opaque_guard) {
      branch.performers_known = true;
      tops.emplace_back(report.branches.size(), stmt.get());
    }
    const program_flow::BranchNode* node = nullptr;
    if (stmt->location) {
      auto it = nodes.find({stmt->location->line, stmt->location->column});
      if (it != nodes.end()) {
        node = it->second;
        nodes.erase(it);
      }
    }
    if (node) {
      branch.line = node->location.line;
      branch.column = node->location.column;
      branch.parent_proc = node->procedure;
      branch.branch_id = node->procedure + "@" + node->node_id;
    } else {
      if (stmt->location) {
        branch.line = stmt->location->line;
        branch.column = stmt->location->column;
      }
      branch.branch_id = "@L" + std::to_string(branch.line.value_or(0)) + "C" +
                         std::to_string(branch.column.value_or(0));
    }
    branch_ids[stmt.get()] = branch.branch_id;
    Translator t(index, branch.branch_id);
    t.classes_ = &alphabets.classes;
    t.own_alphabet_ = alphabets.own_alphabet;
    if (writes_known) {
      t.written_ = &written_anywhere;
      t.assigned_ = &assigned_anywhere;
      t.filled_only_ = &filled_only;
    }
    if (if_stmt) {
      add_arm(branch, "THEN", "/THEN",
              settle_unwritten(translate(t, if_stmt->condition.get(), true, 0), settle_by));
      add_arm(branch, "ELSE", "/ELSE",
              settle_unwritten(translate(t, if_stmt->condition.get(), false, 0), settle_by));
    } else {
      std::vector<Subject> subjects;
      for (const auto& s : ev_stmt->subjects) {
        Subject subject;
        if (const auto* text = std::get_if<std::string>(&s)) {
          const std::string word = support::ascii_upper(*text);
          if (word == "TRUE" || word == "FALSE") {
            subject.kind = Subject::Boolean;
            subject.truth = word == "TRUE";
          } else if (t.is_condition_name(*text)) {
            // A level-88 name is a condition, not its field's value.
            subject.kind = Subject::ConditionName;
            subject.name = *text;
          } else if ((subject.field = t.field(*text, &subject.why))) {
            subject.kind = Subject::Field;
          } else if (!(subject.group = t.group(*text)).empty()) {
            subject.kind = Subject::Group;
            subject.name = *text;
          }
        } else {
          subject.why = "EVALUATE subject is an expression";
        }
        subjects.push_back(std::move(subject));
      }
      // What a later arm needs: no earlier WHEN matched.
      Dnf none_before = Dnf::always();
      std::size_t n = 0;
      for (const auto& clause : ev_stmt->when_clauses) {
        if (!clause) continue;
        const std::string pos = std::to_string(++n);
        Dnf arm = dnf_and(none_before, when_condition(t, subjects, *clause, true));
        add_arm(branch, "WHEN_" + pos, "/WHEN#" + pos, settle_unwritten(arm, settle_by));
        none_before = dnf_and(std::move(none_before), when_condition(t, subjects, *clause, false));
      }
      if (ev_stmt->default_when) {
        add_arm(branch, "WHEN_OTHER", "/WHEN_OTHER", settle_unwritten(none_before, settle_by));
      } else if (!none_before.unsupported) {
        std::vector<std::vector<FieldConstraint>> parts;
        bool settled = true;
        Dnf other = settle_unwritten(none_before, settle_by);
        for (Conj& part : other.parts) {
          settled = settled && _settle_text_orderings(part);
          parts.push_back(part);
        }
        if (settled) branch.implicit_other = std::move(parts);
      }
    }
    report.branches.push_back(std::move(branch));
    branch_statements.push_back(stmt.get());
  }
  FallWays falls;
  // Per top branch with a way on from the paragraph before: that way's
  // paragraph and ways, written up to the branch (by its place in the report).
  std::map<std::size_t,
           std::pair<const models::CobolParagraph*, std::vector<BranchConstraints::Performer>>>
      fall_ways;
  if (scan) {
    FieldNumbers numbers;
    ParagraphPrefixes prefixes(*scan, numbers);
    const auto reach =
        paragraph_performers(program, *scan, branch_ids, numbers, prefixes, loops, &falls);
    // The sure ways only: one on which the run may jump off first may not
    // get there.
    for (const auto& [paragraph, ways] : reach) {
      auto& arms = report.paragraph_ways[paragraph];
      for (const Way& way : ways)
        if (!way.written.may_leave) arms.push_back(way.arm);
    }
    const auto tested = tested_below_tops(report);
    ReadEndSearch read_ends{program, *scan, index, boundary_report, writes_known, {},
                            {},      false, {}};
    for (const auto& [at, stmt] : tops) {
      const korvane::ASTNode* holder = paragraph_of(stmt);
      if (!holder) continue;
      // A way is asked only whether it writes a field tested here or in a
      // branch nested here: whole sets per way and branch would grow with
      // the program times its branches.
      const auto names = tested.find(at);
      std::set<std::string> kept;
      if (names != tested.end()) kept = names->second;
      find_set_before(*stmt, report.branches[at], kept, branch_ids, *scan, index, read_ends);
      // The fields copied into tested ones are asked about as well.
      for (const auto& [_, from] : report.branches[at].copied_from)
        kept.insert(from->qualified_name);
      const WrittenBits* prefix = prefixes.before(*holder, *stmt);
      const WrittenFields before =
          prefix ? prefix->only(kept, numbers) : only_fields(scan->between(*holder, *stmt), kept);
      report.branches[at].written_in_paragraph = before;
      if (const auto fall = falls.find(holder); fall != falls.end()) {
        // Only ways on from one paragraph before: the one before it in
        // the source.
        auto& [from, list] = fall_ways[at];
        for (const FallWay& way : fall->second) {
          if (from && way.before != from) continue;
          from = way.before;
          BranchConstraints::Performer trimmed{way.way.arm, way.way.written.only(kept, numbers),
                                               way.way.sure};
          trimmed.written.then(before);
          list.push_back(std::move(trimmed));
        }
      }
      const auto ways = reach.find(holder);
      if (ways == reach.end()) continue;
      for (const Way& way : ways->second) {
        BranchConstraints::Performer trimmed{way.arm, way.written.only(kept, numbers), way.sure};
        trimmed.written.then(before);
        report.branches[at].performed_from.push_back(std::move(trimmed));
      }
    }
  }
  if (scan) {
    const RunCounts counts = run_counts(program, *scan, loops);
    report.repeats_known = counts.known;
    report.repeated_paragraphs = counts.repeated;
    // A branch in a paragraph no run enters, or inside one that never runs.
    std::map<std::string, bool> never;  // by branch id, outer branches first
    LeavingBranches leaving(branch_ids, scan.get());
    std::map<const korvane::ASTNode*, std::set<std::string>> tested_fields;
    for (std::size_t i = 0; i < report.branches.size(); ++i)
      for (const auto& [_, conjuncts] : report.branches[i].arms)
        for (const FieldConstraint& c : conjuncts)
          if (c.field) tested_fields[branch_statements[i]].insert(c.field->qualified_name);
    for (std::size_t i = 0; i < report.branches.size(); ++i) {
      BranchConstraints& branch = report.branches[i];
      const korvane::ASTNode* holder = paragraph_of(branch_statements[i]);
      if (counts.known && holder && counts.paragraphs.count(holder) &&
          !counts.entered.count(holder))
        branch.never_runs = true;
      // After a GO TO, STOP RUN or EXIT PARAGRAPH of its paragraph.
      if (behind_paragraph_exit(*branch_statements[i])) branch.never_runs = true;
      // After a PERFORM whose range surely ends the run.
      if (scan && behind_run_ending_perform(*branch_statements[i], *scan)) branch.never_runs = true;
      branch.behind_unsteered_exit = behind_unsteered_exit(*branch_statements[i]);
      branch.in_unsteered_phrase = within_unsteered_phrase(*branch_statements[i]);
      branch.past_leaves = leaving.before(*branch_statements[i], tested_fields);
      if (const auto fall = fall_ways.find(i); fall != fall_ways.end() && fall->second.first) {
        BranchConstraints::FallIn in;
        in.leaves = leaving.at_end(*fall->second.first, tested_fields);
        // What this paragraph's statements before the branch write comes
        // after those tests too.
        if (holder) {
          const WrittenFields prefix = scan->between(*holder, *branch_statements[i]);
          for (auto& leave : in.leaves) {
            leave.written.unbounded = leave.written.unbounded || prefix.unbounded;
            leave.written.fields.insert(prefix.fields.begin(), prefix.fields.end());
            leave.written.fields.insert(prefix.filled.begin(), prefix.filled.end());
          }
        }
        in.ways = std::move(fall->second.second);
        branch.fall_in = std::move(in);
      }
      if (branch.enclosing_arm) {
        const auto outer = never.find(branch.enclosing_arm->first);
        if (outer != never.end() && outer->second) branch.never_runs = true;
      }
      never.emplace(branch.branch_id, branch.never_runs);
    }
  }
  report.rows_assumed = loops.rows_assumed();
  report.sequences = _read_loop_sequences(program, index, boundary_report);
  return report;
}

}  // namespace korvane::analysis
