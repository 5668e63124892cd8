/*
 * Checks how a value is chosen for one field under a list of constraints, and how that value is
 * written to fit the field. The helpers build field specs and constraints, solve() turns them into
 * a result, and answer() flattens the result to text so that a table row can hold the expected
 * outcome. Further tests call the steps beneath solve() directly: the choice of a grid value from
 * a numeric domain, the rendering to the field's digits or bytes, and the check that a rendered
 * number still lies in its domain.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/generators/data/field_solver.hpp"
#include "korvane/generators/data/field_solver_internal.hpp"

namespace gd = korvane::generators::data;
using korvane::analysis::FieldConstraint;

namespace {

// The size is the digit count alone: numeric(3, 2, true) has size 5, so neither the decimal point
// nor the sign adds to it.
gd::FieldSpec numeric(std::int64_t m, std::int64_t d = 0, bool sign = false) {
  gd::FieldSpec field_def;
  field_def.name = "N";
  field_def.qualified_name = "REC.N";
  field_def.category = gd::FieldCategory::NUMERIC;
  field_def.integer_digits = m;
  field_def.decimal_digits = d;
  field_def.is_signed = sign;
  field_def.size = m + d;
  return field_def;
}

// A P-scaled item: `p` of its digit positions are P.
gd::FieldSpec scaled(std::int64_t m, std::int64_t d, std::int64_t p, bool sign = false) {
  gd::FieldSpec field_def = numeric(m, d, sign);
  field_def.scaling = p;
  // P positions count as digits but take no storage. scaled(3, 0, 2) keeps three integer digits
  // and has size 1, which leaves one stored digit in steps of 100.
  field_def.size = m + d - p;
  return field_def;
}

// A COMP-1 item: no PICTURE, so no digits of its own.
gd::FieldSpec floating() {
  gd::FieldSpec field_def;
  field_def.name = "FL";
  field_def.qualified_name = "REC.FL";
  field_def.category = gd::FieldCategory::FLOAT;
  field_def.size = 4;
  return field_def;
}

// The conditions become the field's level-88 values. With an empty list, an in_set constraint has
// nothing to choose from and the solver reports an empty domain.
gd::FieldSpec text(std::int64_t size, std::vector<std::string> conditions = {}) {
  gd::FieldSpec field_def;
  field_def.name = "T";
  field_def.qualified_name = "REC.T";
  field_def.category = gd::FieldCategory::ALPHANUMERIC;
  field_def.size = size;
  field_def.condition_values = std::move(conditions);
  return field_def;
}

// The last constructor argument is what the expected reasons quote, as in "applying lt from
// IF@lt", so changing its form breaks those rows. Since op is read twice in one argument list, it
// is copied and not moved; the order in which arguments are evaluated is not fixed.
FieldConstraint con(std::string op, std::vector<std::string> values, bool negated = false) {
  FieldConstraint c(nullptr, op, std::move(values), "IF@" + op);
  c.negated = negated;
  return c;
}

// The W: and U: prefixes keep the two outcomes apart even when a value and a reason have the same
// text. An empty witness, as for SPACES, shows as a bare "W:".
std::string answer(const gd::SolveResult& r) {
  if (const auto* w = std::get_if<gd::Witness>(&r)) return "W:" + w->value;
  return "U:" + std::get<gd::Unsatisfiable>(r).reason;
}

// The expected text must have the form that answer() gives, prefix included.
struct Case {
  const char* title;
  gd::FieldSpec field_def;
  std::vector<FieldConstraint> constraints;
  std::string expected;
};

}  // namespace

// A numeric answer is the middle of the range, taken down to the grid: 9(3) runs from 0 to 999,
// the middle is 499.5 and the answer 499. If that value is excluded, the search goes up and then
// starts again from the bottom: without 4 the answer is 5, and without 4 to 9 it is 0. Constraints
// are applied in list order, and the reason names the one that emptied the domain, so swapping two
// constraints in a row can change its expected text.
TEST(FieldSolver, AnswersPerOpAndCategory) {
  // With le -1.5 the range is -999.99 to -1.50 and its middle -500.745. Taking it down to the grid
  // gives -500.75, so the step is towards the lower value and not towards zero.
  auto s9v99 = numeric(3, 2, true);
  // A numeric field with level-88 values is solved over those values and not over 0 to 99. For
  // example, in_set of all three with gt 15 leaves 20 and 30, and the answer is 20 instead of a
  // middle value.
  auto conditions = numeric(2);
  conditions.condition_values = {"10", "20", "30"};
  // An unconstrained text is a run of X as long as the field, up to eight, and a single X for size
  // 0. When that is excluded the next letter is tried: without XX and YY a two-character field
  // gets ZZ. For alternatives given in one eq, the answer is the first in sorted order, so B, A, C
  // gives A.
  const std::vector<Case> cases = {
      // numeric: midpoints, exclusions, bounds, signs, decimals
      {"9(3) free", numeric(3), {}, "W:499"},
      {"9(3)V99 free", numeric(3, 2), {}, "W:499.99"},
      {"S9(3) free", numeric(3, 0, true), {}, "W:0"},
      {"9 ne 4 scans up", numeric(1), {con("ne", {"4"})}, "W:5"},
      {"9 ne 4.0 on grid", numeric(1), {con("ne", {"4.0"})}, "W:5"},
      {"9 ne 4.5 off grid", numeric(1), {con("ne", {"4.5"})}, "W:4"},
      {"9 excluded 4..9 wraps",
       numeric(1),
       {con("ne", {"4"}), con("ne", {"5"}), con("ne", {"6"}), con("ne", {"7"}), con("ne", {"8"}),
        con("ne", {"9"})},
       "W:0"},
      {"gt lt contradiction",
       numeric(1),
       {con("gt", {"5"}), con("lt", {"3"})},
       "U:empty domain after applying lt from IF@lt"},
      // A strict bound goes to the next grid value past the literal, not one
      // step past the literal: a PIC 9 holding 5 is greater than 4.5.
      {"gt 4.5 takes 5", numeric(1), {con("gt", {"4.5"}), con("le", {"5.9"})}, "W:5"},
      {"lt 4.5 takes 4", numeric(1), {con("lt", {"4.5"}), con("ge", {"3.1"})}, "W:4"},
      // P positions: 9PP holds multiples of 100 to 900, SVPP9 -0.009 to 0.009.
      {"9PP free", scaled(3, 0, 2), {}, "W:400"},
      {"9PP eq 500", scaled(3, 0, 2), {con("eq", {"500"})}, "W:500"},
      {"9PP eq 550", scaled(3, 0, 2), {con("eq", {"550"})}, "U:no witness available in domain"},
      {"9PP gt 850", scaled(3, 0, 2), {con("gt", {"850"})}, "W:900"},
      {"9PP gt 900",
       scaled(3, 0, 2),
       {con("gt", {"900"})},
       "U:empty domain after applying gt from IF@gt"},
      {"SVPP9 lt 0", scaled(0, 3, 2, true), {con("lt", {"0"})}, "W:-0.005"},
      {"SVPP9 gt 0.0005", scaled(0, 3, 2, true), {con("gt", {"0.0005"})}, "W:0.005"},
      {"eq 4.5 off grid", numeric(1), {con("eq", {"4.5"})}, "U:no witness available in domain"},
      {"ge 1000 on 999",
       numeric(3),
       {con("ge", {"1000"})},
       "U:empty domain after applying ge from IF@ge"},
      {"lt 0 unsigned",
       numeric(3),
       {con("lt", {"0"})},
       "U:empty domain after applying lt from IF@lt"},
      {"signed lt 0", numeric(3, 0, true), {con("lt", {"0"})}, "W:-500"},
      {"S9(3)V99 le -1.5", s9v99, {con("le", {"-1.5"})}, "W:-500.75"},
      {"V99 gt 0.5", numeric(0, 2), {con("gt", {"0.5"})}, "W:0.75"},
      {"eq 18 digits", numeric(18), {con("eq", {"123456789012345678"})}, "W:123456789012345678"},
      {"eq then ne",
       numeric(2),
       {con("eq", {"12"}), con("ne", {"12.00"})},
       "U:empty domain after applying ne from IF@ne"},
      // COMP-1 and COMP-2 items are solved over real numbers, sign included.
      {"float gt 1.5", floating(), {con("gt", {"1.5"})}, "W:500000000.7500"},
      {"float gt 1.5 lt 1.6", floating(), {con("gt", {"1.5"}), con("lt", {"1.6"})}, "W:1.5500"},
      {"float lt -2", floating(), {con("lt", {"-2"})}, "W:-500000001.0000"},
      {"figurative zero", numeric(3), {con("figurative", {"zeros"})}, "W:0"},
      {"figurative not zero", numeric(3), {con("figurative", {"ZERO"}, true)}, "W:499"},
      // unusable constraints are refused, never ignored
      {"numeric vs data name", numeric(3), {con("gt", {"WS-LIMIT"})}, "U:unsupported constraint"},
      {"numeric vs decimal comma", numeric(3), {con("eq", {"1,5"})}, "U:unsupported constraint"},
      {"numeric vs infinity", numeric(3), {con("eq", {"Infinity"})}, "U:unsupported constraint"},
      {"numeric no value", numeric(3), {con("lt", {})}, "U:unsupported constraint"},
      {"numeric SPACES", numeric(3), {con("figurative", {"SPACES"})}, "U:unsupported constraint"},
      {"text ordering", text(3), {con("gt", {"A"})}, "U:unsupported constraint"},
      {"text unknown figurative",
       text(3),
       {con("figurative", {"ALL"})},
       "U:unsupported constraint"},
      {"enum ordering",
       text(1, {"Y", "N"}),
       {con("in_set", {"Y"}), con("gt", {"A"})},
       "U:unsupported constraint"},
      // alphanumeric
      {"text free size 3", text(3), {}, "W:XXX"},
      {"text free size 20", text(20), {}, "W:XXXXXXXX"},
      {"text size 0", text(0), {}, "W:X"},
      {"text eq", text(5), {con("eq", {"ABC"})}, "W:ABC"},
      {"text eq case",
       text(5),
       {con("eq", {"ABC"}), con("eq", {"abc"})},
       "U:empty domain after applying eq from IF@eq"},
      {"text in_set sorted", text(1), {con("eq", {"B", "A", "C"})}, "W:A"},
      {"text ne then eq",
       text(1),
       {con("ne", {"A"}), con("eq", {"A"})},
       "U:no witness available in domain"},
      {"text ne XX YY", text(2), {con("ne", {"XX"}), con("ne", {"YY"})}, "W:ZZ"},
      // Trailing spaces pad a text: 'XXX ' is the value XXX of a PIC X(4).
      {"text ne with trailing spaces",
       text(4),
       {con("ne", {"XXXX"}), con("ne", {"YYYY "})},
       "W:ZZZZ"},
      {"text eq then ne with trailing spaces",
       text(3),
       {con("eq", {"A "}), con("ne", {"A"})},
       "U:empty domain after applying ne from IF@ne"},
      {"text spaces", text(3), {con("figurative", {"spaces"})}, "W:"},
      {"text quote", text(3), {con("figurative", {"QUOTE"})}, "W:\""},
      {"text not spaces", text(2), {con("figurative", {"SPACES"}, true)}, "W:XX"},
      {"spaces vs not high-values",
       text(2),
       {con("figurative", {"SPACES"}), con("figurative", {"HIGH-VALUES"}, true)},
       "U:empty domain after applying figurative from IF@figurative"},
      {"text cut to size", text(2), {con("eq", {"ABCDE"})}, "W:AB"},
      // level-88 sets and ranges
      {"88 in_set case", text(1, {"Y", "N"}), {con("in_set", {"y"})}, "W:Y"},
      {"88 not_in_set then ne",
       text(1, {"A", "B", "C"}),
       {con("not_in_set", {"b"}), con("ne", {"A"})},
       "W:C"},
      {"88 eq missing",
       text(1, {"A", "B"}),
       {con("in_set", {"A", "B"}), con("eq", {"Z"})},
       "U:empty domain after applying eq from IF@eq"},
      {"88 none declared",
       text(1),
       {con("in_set", {"Y"})},
       "U:empty domain after applying in_set from IF@in_set"},
      {"88 numeric set", conditions, {con("not_in_set", {"10"})}, "W:20"},
      // A bound on a numeric field with level-88 values keeps the values on
      // its side, compared as numbers (IF K-OK AND K > 15).
      {"88 numeric set and a bound",
       conditions,
       {con("in_set", {"10", "20", "30"}), con("gt", {"15"})},
       "W:20"},
      {"88 numeric set and a number",
       conditions,
       {con("in_set", {"10", "20"}), con("eq", {"20.0"})},
       "W:20"},
      {"88 numeric set past a bound",
       conditions,
       {con("in_set", {"10", "20"}), con("ge", {"25"})},
       "U:empty domain after applying ge from IF@ge"},
      {"88 figurative value", text(2, {"SPACES", "AB"}), {con("in_set", {"SPACES"})}, "W:"},
      {"88 zero on text", text(3, {"ZEROES"}), {con("in_set", {"ZEROES"})}, "W:000"},
      {"88 low-values skipped",
       text(2, {"LOW-VALUES", "SPACES"}),
       {con("in_set", {"LOW-VALUES", "SPACES"})},
       "W:"},
      {"88 not low-values",
       text(2, {"LOW-VALUES", "SPACES", "AB"}),
       {con("in_set", {"LOW-VALUES", "SPACES", "AB"}), con("figurative", {"SPACE"}, true)},
       "W:AB"},
      {"88 spaces kept",
       text(2, {"AB", "SPACES"}),
       {con("in_set", {"AB", "SPACES"}), con("figurative", {"SPACE"})},
       "W:"},
      {"88 only high-values",
       text(2, {"HIGH-VALUES"}),
       {con("in_set", {"HIGH-VALUES"})},
       "U:no witness available in domain"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer(gd::solve(c.field_def, c.constraints)), c.expected) << c.title;
    // Solving the same input twice must give equal results, so the choice of a witness may not
    // depend on chance or on state left by an earlier call.
    EXPECT_EQ(gd::solve(c.field_def, c.constraints), gd::solve(c.field_def, c.constraints))
        << c.title;
  }
}

// pick() is tested apart from solve() because its text shows the scale of the number: 12.5 at two
// decimals must come out as 12.50, not just as an equal value.
TEST(FieldSolver, PicksGridWitnessTexts) {
  struct Pick {
    const char* lo;
    const char* hi;
    std::int64_t decimals;
    std::vector<const char*> excluded;
    // Holds no text when the domain has no usable grid value.
    std::optional<std::string> text;
  };
  // The middle of -3 to 0 is -1.5, which goes down to -2. Between 1.005 and 1.009 there is no
  // multiple of 0.01, so nothing is picked; the same holds when the sole value 4 is excluded or
  // when the bounds are reversed. Very small numbers come out in exponent form, such as 5E-7,
  // which the rendering must therefore be able to read.
  const std::vector<Pick> picks = {
      {"12.5", "12.5", 2, {}, "12.50"},        {"-3", "0", 0, {}, "-2"},
      {"0", "0.00000100", 8, {}, "5.0E-7"},    {"0.0000005", "0.0000005", 7, {}, "5E-7"},
      {"1.005", "1.009", 2, {}, std::nullopt}, {"4", "4", 0, {"4"}, std::nullopt},
      {"5", "3", 0, {}, std::nullopt},         {"-0.3", "-0.3", 1, {}, "-0.3"},
  };
  for (const auto& p : picks) {
    gd::NumericDomain domain;
    // The parsed result is dereferenced without a test, so the bounds and exclusions in the table
    // must be valid decimal texts.
    domain.lo = *korvane::support::Decimal::from_string(p.lo);
    domain.hi = *korvane::support::Decimal::from_string(p.hi);
    domain.decimals = p.decimals;
    for (const char* e : p.excluded)
      domain.excluded.insert(*korvane::support::Decimal::from_string(e));
    EXPECT_EQ(domain.pick(), p.text) << p.lo << ".." << p.hi;
  }
  // The epsilon is the distance between neighbouring grid values, one unit in the last decimal
  // place.
  EXPECT_EQ(gd::_epsilon(2).to_string(), "0.01");
  EXPECT_EQ(gd::_epsilon(0).to_string(), "1");
}

// Witnesses go through the value factory's one rendering: numbers saturate
// and round half-even, text is cut to the bytes that fit, never inside a
// character.
TEST(FieldSolver, RendersToPicture) {
  struct Render {
    gd::FieldSpec field_def;
    const char* value;
    const char* expected;
  };
  // Both 1.005 and 1.015 are ties: the first goes down to 1.00 and the second up to 1.02, since
  // both end in an even digit. An unsigned field drops the minus of -7, and -0.04 rounds to 0.0
  // with no sign left. Each umlaut takes two bytes in UTF-8, so three bytes hold one letter and
  // leave a byte unused. Text that is not a number is cut like text even in a numeric field, and
  // size 0 means no cut.
  const std::vector<Render> renders = {
      {numeric(3, 2), "12.5", "12.50"},
      {numeric(3, 2), "5E-7", "0.00"},
      {numeric(3), "12345", "999"},
      {numeric(3), "-7", "7"},
      {numeric(1, 2), "1.005", "1.00"},
      {numeric(1, 2), "1.015", "1.02"},
      {text(3), "ÄÖÜÖ", "Ä"},
      {text(4), "ÄÖÜÖ", "ÄÖ"},
      {numeric(3, 0, true), "-7", "-7"},
      {numeric(3, 1, true), "-0.04", "0.0"},
      {numeric(2), "ABC", "AB"},
      {text(3), "ABCDEF", "ABC"},
      {text(0), "ABCDEF", "ABCDEF"},
  };
  for (const auto& r : renders)
    EXPECT_EQ(gd::render_value(r.field_def, r.value), r.expected) << r.value;
  // Six bytes are exactly what the three letters need, so the level-88 value must come back whole.
  // A size counted in characters would not show this limit.
  gd::FieldSpec umlauts = text(6);
  umlauts.condition_values = {"ÄÖÜ"};
  EXPECT_EQ(gd::solve(umlauts, {con("in_set", {"ÄÖÜ"})}), gd::SolveResult(gd::Witness{"ÄÖÜ"}));
  // A witness whose rendering leaves the domain is refused, never handed out.
  gd::NumericDomain domain = gd::_initial_numeric_domain(numeric(3));
  // Raising the lower bound leaves 5 to 999, so 4 still fits the picture but is outside the
  // domain.
  domain.lo = *korvane::support::Decimal::from_string("5");
  EXPECT_FALSE(gd::_rendered_numeric_ok("4", domain));
  EXPECT_TRUE(gd::_rendered_numeric_ok("5.0", domain));
  // The bounds apply to numbers, so a text that cannot be read as one passes this check.
  EXPECT_TRUE(gd::_rendered_numeric_ok("ABC", domain));
}
