/*
 * Finds one value for a field that satisfies a list of constraints, or gives a reason for finding
 * none. solve chooses a domain (a numeric interval with excluded points, a text set, or the
 * field's level-88 values), narrows it constraint by constraint, then picks a value and renders it
 * for the field. Numeric work counts in units of the field's last digit place with big integers,
 * so no binary rounding enters. Some conflicts show while a constraint is applied and others only
 * in the pick, so both results have to be checked.
 */
#include "korvane/generators/data/field_solver.hpp"

#include <algorithm>

#include "korvane/generators/data/field_solver_internal.hpp"
#include "korvane/generators/data/value_factory.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

using analysis::FieldConstraint;
using support::Decimal;

namespace {

std::string upper_text(std::string text) {
  for (auto& ch : text)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return text;
}

mpz_class power_of_ten(std::int64_t n) {
  mpz_class out;
  mpz_ui_pow_ui(out.get_mpz_t(), 10, static_cast<unsigned long>(n));
  return out;
}

// v * 10^decimals as a whole number, rounded up (ceil) or down (floor).
mpz_class to_units(const Decimal& v, std::int64_t decimals, bool ceil) {
  // The sign goes in before the division so that ceil and floor keep their direction below zero:
  // -1.25 with one decimal gives -12 for ceil and -13 for floor.
  mpz_class coef = v.is_negative() ? mpz_class(-v.coefficient()) : v.coefficient();
  std::int64_t exp = v.exponent() + decimals;
  if (exp >= 0) return coef * power_of_ten(exp);
  mpz_class divisor = power_of_ten(-exp);
  mpz_class out;
  if (ceil)
    mpz_cdiv_q(out.get_mpz_t(), coef.get_mpz_t(), divisor.get_mpz_t());
  else
    mpz_fdiv_q(out.get_mpz_t(), coef.get_mpz_t(), divisor.get_mpz_t());
  return out;
}

// v * 10^decimals when that is whole.
std::optional<mpz_class> exact_units(const Decimal& v, std::int64_t decimals) {
  mpz_class up = to_units(v, decimals, true);
  // Rounding up and down agree only when nothing was cut off: 1.25 with one decimal gives 13 and
  // 12, so it has no exact unit count.
  if (up != to_units(v, decimals, false)) return std::nullopt;
  return up;
}

Decimal from_units(const mpz_class& units, std::int64_t decimals) {
  return Decimal(units < 0, units < 0 ? mpz_class(-units) : units, -decimals);
}

bool is_comparison(const std::string& op) {
  return op == "eq" || op == "ne" || op == "gt" || op == "ge" || op == "lt" || op == "le";
}

bool is_zero_word(const std::string& word) {
  return word == "ZERO" || word == "ZEROS" || word == "ZEROES";
}

// The figurative words and the texts that stand for them.
const std::pair<const char*, const char*> kFigurativeValues[] = {
    {"SPACE", ""},     {"SPACES", ""},     {"ZERO", "0"},      {"ZEROS", "0"},      {"ZEROES", "0"},
    {"LOW-VALUE", ""}, {"LOW-VALUES", ""}, {"HIGH-VALUE", ""}, {"HIGH-VALUES", ""}, {"QUOTE", "\""},
    {"QUOTES", "\""},  {"NULL", ""},       {"NULLS", ""},
};

std::optional<std::string> figurative_text(const std::string& word) {
  std::string key = upper_text(word);
  for (const auto& [name, text] : kFigurativeValues)
    if (key == name) return std::string(text);
  return std::nullopt;
}

}  // namespace

bool _is_numeric_category(FieldCategory category) {
  return category == FieldCategory::NUMERIC || category == FieldCategory::NUMERIC_EDITED ||
         category == FieldCategory::FLOAT;
}

Decimal _epsilon(std::int64_t decimals) {
  if (decimals == 0) return Decimal(1);
  return Decimal(false, mpz_class(1), -decimals);
}

FieldSpec _solved_form(const FieldSpec& field_def) {
  if (field_def.category != FieldCategory::FLOAT) return field_def;
  // A floating-point item has no PICTURE: it is solved over real numbers,
  // signed, on the grid of four decimal places the generated values use.
  FieldSpec out = field_def;
  out.integer_digits = 9;
  out.decimal_digits = 4;
  out.is_signed = true;
  return out;
}

NumericDomain _initial_numeric_domain(const FieldSpec& given) {
  const FieldSpec field_def = _solved_form(given);
  // The grid is the field's last digit place (10^2 for 9PP, 10^-2 for
  // 9V99), and the largest value 10^n - 1 units for n stored digits.
  const std::int64_t d = -last_digit_exponent(field_def);
  // For 9V99 the three stored digits give 999 units, so hi is 9.99 and lo is 0, or -9.99 when
  // signed; for 9PP the one digit gives 9 units, which is 900.
  mpz_class hi_units = power_of_ten(stored_digits(field_def)) - 1;
  NumericDomain domain;
  domain.hi = from_units(hi_units, d);
  domain.lo = field_def.is_signed ? from_units(-hi_units, d) : Decimal(false, 0, -d);
  domain.decimals = d;
  return domain;
}

// Searches from the middle of the interval up to hi, then from lo to just below the middle. Bounds
// 0 and 9.99 on two decimals are units 0 to 999, so the first candidate is 499, or 4.99.
std::optional<std::string> NumericDomain::pick() const {
  if (lo.compare(hi) > 0) return std::nullopt;
  // Bounds set by eq, ge and le can lie between grid points, so both are rounded inward. With lo
  // and hi both 1.25 on one decimal this gives 13 and 12, and the crossed pair means that no value
  // fits.
  mpz_class lo_units = to_units(lo, decimals, true);
  mpz_class hi_units = to_units(hi, decimals, false);
  if (lo_units > hi_units) return std::nullopt;
  std::set<mpz_class> excluded_units;
  for (const auto& v : excluded) {
    if (v.compare(lo) < 0 || v.compare(hi) > 0) continue;
    if (auto units = exact_units(v, decimals)) excluded_units.insert(*units);
  }
  mpz_class sum = lo_units + hi_units;
  mpz_class mid;
  mpz_fdiv_q_ui(mid.get_mpz_t(), sum.get_mpz_t(), 2);
  // At most one candidate more than there are exclusions is examined.
  for (mpz_class c = mid; c <= hi_units; ++c)
    if (!excluded_units.count(c)) return from_units(c, decimals).to_string();
  for (mpz_class c = lo_units; c < mid; ++c)
    if (!excluded_units.count(c)) return from_units(c, decimals).to_string();
  return std::nullopt;
}

std::optional<std::string> TextDomain::pick() const {
  // Forbidden texts are checked again here because a deny applied before the first allow isn't
  // taken out of allowed: ne 'A' followed by eq 'A' passes both _apply_text calls and fails only
  // at this point.
  if (allowed) {
    // std::set orders by character code with a proper prefix first.
    for (const auto& text : *allowed)
      if (!forbidden.count(text)) return text;
    return std::nullopt;
  }
  // With no allowed set, one letter is repeated to the field size, capped at 8: size 3 tries XXX,
  // then YYY. The pick fails if all eleven candidates are forbidden.
  std::int64_t n = std::clamp<std::int64_t>(size, 1, 8);
  for (char letter : std::string("XYZABCDEFGH")) {
    std::string candidate(static_cast<std::size_t>(n), letter);
    if (!forbidden.count(candidate)) return candidate;
  }
  return std::nullopt;
}

// solve uses this result only to learn whether values are left; it then goes through the list
// itself, because some values have no text to give.
std::optional<std::string> EnumDomain::pick() const {
  if (values.empty()) return std::nullopt;
  return values.front();
}

// Narrows the interval in place, reading only the first value of the constraint. Unsupported means
// that the constraint can't be expressed here, Empty that nothing is left; after Ok, pick may
// still find no usable value.
ApplyResult _apply_numeric(NumericDomain& domain, const FieldConstraint& c) {
  if (c.op == "figurative") {
    std::string word = c.values.empty() ? "" : upper_text(c.values.front());
    // Only zero has a numeric meaning, so it is rewritten as eq or ne 0 and applied again; the
    // other figurative words are refused.
    if (!is_zero_word(word)) return ApplyResult::Unsupported;
    FieldConstraint derived(c.field, c.negated ? "ne" : "eq", {"0"}, c.origin);
    return _apply_numeric(domain, derived);
  }
  if (!is_comparison(c.op) || c.values.empty()) return ApplyResult::Unsupported;
  auto parsed = Decimal::from_string(c.values.front());
  if (!parsed) return ApplyResult::Unsupported;
  const Decimal& v = *parsed;
  auto ok = [&] {
    return domain.lo.compare(domain.hi) <= 0 ? ApplyResult::Ok : ApplyResult::Empty;
  };
  if (c.op == "eq") {
    // A value that passes is known not to be excluded, so the exclusions can be cleared once the
    // interval is that single point. A value off the grid is accepted here and left for pick to
    // reject.
    if (v.compare(domain.lo) < 0 || v.compare(domain.hi) > 0 || domain.excluded.count(v))
      return ApplyResult::Empty;
    domain.lo = v;
    domain.hi = v;
    domain.excluded.clear();
    return ApplyResult::Ok;
  }
  if (c.op == "ne") {
    // Exclusions inside a wider interval aren't counted here. For an unsigned one-digit field, ge
    // 8, ne 8 and ne 9 all return Ok, and pick is what finds both units taken.
    domain.excluded.insert(v);
    if (domain.lo.compare(domain.hi) < 0) return ApplyResult::Ok;
    return domain.excluded.count(domain.lo) ? ApplyResult::Empty : ApplyResult::Ok;
  }
  // The nearest value of the field's grid past the literal: above 850 a
  // 9PP field's next is 900, above 1.25 a 9V9 field's is 1.3.
  if (c.op == "gt") {
    // Rounding down before adding one gives the next grid value whether or not the literal is on
    // the grid: 1.2 and 1.25 both lead to 1.3 on one decimal. Bounds only move inward, so a weaker
    // constraint changes nothing.
    Decimal bound = from_units(to_units(v, domain.decimals, false) + 1, domain.decimals);
    if (bound.compare(domain.lo) > 0) domain.lo = bound;
  } else if (c.op == "ge") {
    if (v.compare(domain.lo) > 0) domain.lo = v;
  } else if (c.op == "lt") {
    Decimal bound = from_units(to_units(v, domain.decimals, true) - 1, domain.decimals);
    if (bound.compare(domain.hi) < 0) domain.hi = bound;
  } else {  // le
    if (v.compare(domain.hi) < 0) domain.hi = v;
  }
  return ok();
}

namespace {

std::optional<std::set<std::string>> text_values(const FieldConstraint& c) {
  if (c.op == "figurative") {
    if (c.values.empty()) return std::nullopt;
    auto text = figurative_text(c.values.front());
    if (!text) return std::nullopt;
    return std::set<std::string>{*text};
  }
  // The shorter operand of a text comparison is padded with spaces: 'A '
  // and 'A' are the same value of the field.
  std::set<std::string> out;
  for (std::string v : c.values) {
    // For a text of spaces alone find_last_not_of returns npos, and adding one wraps to 0, so the
    // whole text is erased.
    v.erase(v.find_last_not_of(' ') + 1);
    out.insert(std::move(v));
  }
  return out;
}

}  // namespace

ApplyResult _apply_text(TextDomain& domain, const FieldConstraint& c) {
  bool allow = c.op == "eq" || c.op == "in_set" || (c.op == "figurative" && !c.negated);
  bool deny = c.op == "ne" || c.op == "not_in_set" || (c.op == "figurative" && c.negated);
  if (!allow && !deny) return ApplyResult::Unsupported;
  auto named = text_values(c);
  if (!named) return ApplyResult::Unsupported;
  if (allow) {
    // An unset allowed means that any text will do, unlike an empty set, which means none. The
    // first allow therefore fills it and later ones intersect: {A, B} then {B, C} leaves {B}.
    if (!domain.allowed) {
      domain.allowed = *named;
    } else {
      std::set<std::string> both;
      for (const auto& t : *domain.allowed)
        if (named->count(t)) both.insert(t);
      domain.allowed = std::move(both);
    }
    return domain.allowed->empty() ? ApplyResult::Empty : ApplyResult::Ok;
  }
  domain.forbidden.insert(named->begin(), named->end());
  if (!domain.allowed) return ApplyResult::Ok;
  for (const auto& t : domain.forbidden) domain.allowed->erase(t);
  return domain.allowed->empty() ? ApplyResult::Empty : ApplyResult::Ok;
}

namespace {

// One spelling per figurative constant, so SPACE matches SPACES.
std::string figurative_key(const std::string& word) {
  std::string w = upper_text(word);
  if (w == "ZEROS" || w == "ZEROES") return "ZERO";
  if (w == "SPACES" || w == "QUOTES" || w == "NULLS" || w == "HIGH-VALUES" || w == "LOW-VALUES")
    w.pop_back();
  return w;
}

}  // namespace

ApplyResult _apply_enum(EnumDomain& domain, const FieldConstraint& c) {
  // A figurative constant keeps or drops the level-88 values written as
  // that constant.
  if (c.op == "figurative") {
    if (c.values.empty() || !figurative_text(c.values.front())) return ApplyResult::Unsupported;
    const std::string key = figurative_key(c.values.front());
    std::vector<std::string> left;
    for (const auto& v : domain.values)
      if ((figurative_key(v) == key) != c.negated) left.push_back(v);
    domain.values = std::move(left);
    return domain.values.empty() ? ApplyResult::Empty : ApplyResult::Ok;
  }
  // Comparing as numbers lets 05 match a bound of 5, which the text path below would not.
  if (domain.numeric && is_comparison(c.op)) {
    // A bound or a number on a numeric field keeps the values on its side.
    auto bound = c.values.empty() ? std::nullopt : Decimal::from_string(c.values.front());
    if (!bound) return ApplyResult::Unsupported;
    std::vector<std::string> left;
    for (const auto& v : domain.values) {
      auto value = Decimal::from_string(v);
      if (!value) {
        // A figurative value: ZERO is 0; the others hold no number.
        if (!is_zero_word(upper_text(v))) return ApplyResult::Unsupported;
        value = Decimal(0);
      }
      const int cmp = value->compare(*bound);
      const bool holds = c.op == "eq"   ? cmp == 0
                         : c.op == "ne" ? cmp != 0
                         : c.op == "gt" ? cmp > 0
                         : c.op == "ge" ? cmp >= 0
                         : c.op == "lt" ? cmp < 0
                                        : cmp <= 0;
      if (holds) left.push_back(v);
    }
    domain.values = std::move(left);
    return domain.values.empty() ? ApplyResult::Empty : ApplyResult::Ok;
  }
  bool keep = c.op == "in_set" || c.op == "eq";
  bool drop = c.op == "not_in_set" || c.op == "ne";
  if (!keep && !drop) return ApplyResult::Unsupported;
  // A set names level-88 value texts, as the domain holds them; eq and ne
  // name a literal's characters, which a figurative value never is and a
  // quoted value is once unquoted.
  const bool by_text = c.op == "in_set" || c.op == "not_in_set";
  // A value without a key matches no named literal, so eq drops it and ne keeps it. Upper-casing
  // both sides makes the match ignore ASCII case.
  auto key = [&](const std::string& v) -> std::optional<std::string> {
    if (by_text) return upper_text(v);
    if (auto content = models::condition_literal_content(v)) return upper_text(*content);
    if (figurative_text(v) || upper_text(v).rfind("ALL ", 0) == 0) return std::nullopt;
    return upper_text(v);
  };
  std::set<std::string> named;
  for (const auto& v : c.values) named.insert(upper_text(v));
  std::vector<std::string> left;
  for (const auto& v : domain.values) {
    const std::optional<std::string> k = key(v);
    // One test serves both directions: of A, B and C, a set of A keeps A alone for in_set, and B
    // and C for not_in_set.
    if ((k && named.count(*k)) == keep) left.push_back(v);
  }
  domain.values = std::move(left);
  return domain.values.empty() ? ApplyResult::Empty : ApplyResult::Ok;
}

// Checks the final text against the domain again, in case rendering changed the number. Text that
// does not parse as a number can't be compared and passes.
bool _rendered_numeric_ok(const std::string& rendered, const NumericDomain& domain) {
  auto number = Decimal::from_string(rendered);
  if (!number) return true;
  if (domain.excluded.count(*number)) return false;
  return domain.lo.compare(*number) <= 0 && number->compare(domain.hi) <= 0;
}

std::string render_value(const FieldSpec& field_def, const std::string& value) {
  return render_field_value(_solved_form(field_def), value);
}

SolveResult solve(const FieldSpec& field_def, const std::vector<FieldConstraint>& constraints) {
  // A single set constraint moves the whole solve to the level-88 values, so this is settled
  // before any constraint is applied, and _apply_enum has to accept comparisons too.
  bool by_conditions = std::any_of(constraints.begin(), constraints.end(), [](const auto& c) {
    return c.op == "in_set" || c.op == "not_in_set";
  });
  std::variant<NumericDomain, TextDomain, EnumDomain> domain;
  if (by_conditions)
    domain = EnumDomain{field_def.condition_values, _is_numeric_category(field_def.category)};
  else if (_is_numeric_category(field_def.category))
    domain = _initial_numeric_domain(field_def);
  else
    domain = TextDomain{std::nullopt, {}, std::max<std::int64_t>(field_def.size, 1)};

  for (const auto& c : constraints) {
    ApplyResult result = std::visit(
        [&](auto& d) {
          using D = std::decay_t<decltype(d)>;
          if constexpr (std::is_same_v<D, EnumDomain>)
            return _apply_enum(d, c);
          else if constexpr (std::is_same_v<D, NumericDomain>)
            return _apply_numeric(d, c);
          else
            return _apply_text(d, c);
        },
        domain);
    if (result == ApplyResult::Unsupported) return Unsatisfiable{"unsupported constraint"};
    if (result == ApplyResult::Empty)
      return Unsatisfiable{"empty domain after applying " + c.op + " from " + c.origin};
  }
  auto picked = std::visit([](const auto& d) { return d.pick(); }, domain);
  if (!picked) return Unsatisfiable{"no witness available in domain"};
  // A level-88 value written as a figurative constant stands for its
  // text; HIGH-VALUES, LOW-VALUES and NULL have none a fixture can hold, so
  // the next value is taken.
  if (auto* conditions = std::get_if<EnumDomain>(&domain)) {
    // The pick is cleared first, so a list of nothing but skipped constants, such as a lone
    // HIGH-VALUES, ends as unsatisfiable instead of handing out the word itself.
    picked.reset();
    for (const auto& value : conditions->values) {
      // A literal kept in quotes stands for its characters.
      if (auto content = models::condition_literal_content(value)) {
        picked = std::move(content);
        break;
      }
      // Quoted literals are dealt with before the figurative words, so a quoted 'ZERO' yields its
      // four letters and not a zero.
      const std::string word = upper_text(value);
      if (word.rfind("HIGH-VALUE", 0) == 0 || word.rfind("LOW-VALUE", 0) == 0 || word == "NULL" ||
          word == "NULLS")
        continue;
      picked = value;
      // Zero fills a text field to its full size, so three characters give 000, while a numeric
      // field takes a single 0 and leaves the rest to rendering.
      if (is_zero_word(word))
        picked =
            _is_numeric_category(field_def.category)
                ? "0"
                : std::string(static_cast<std::size_t>(std::max<std::int64_t>(field_def.size, 1)),
                              '0');
      else if (auto text = figurative_text(word))
        picked = *text;
      break;
    }
    if (!picked) return Unsatisfiable{"no witness available in domain"};
  }
  std::string rendered = render_value(field_def, *picked);
  if (const auto* numeric = std::get_if<NumericDomain>(&domain)) {
    if (!_rendered_numeric_ok(rendered, *numeric))
      return Unsatisfiable{"rendered witness " + support::py_repr(rendered) +
                           " violates the constraint set"};
  }
  return Witness{rendered};
}

}  // namespace korvane::generators::data
