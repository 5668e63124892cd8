/*
 * Feeds short COBOL procedures through the parser, layout index, constraint extractor and scenario
 * planner, and checks what comes out. The extractor tests compare branch arms, rendered as text,
 * with exact strings. Other tests solve the arms field by field and judge the values with a small
 * evaluator written here, apart from the solver. The planner tests require that arms are counted
 * once as targeted, merged or missed, and that a scenario's values meet the constraints it claims.
 * The procedures share one set of data items, and a run over a corpus of programs applies the same
 * checks where no expected text exists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/generators/data/boundary_inventory.hpp"
#include "korvane/generators/data/constraint_lookup.hpp"
#include "korvane/generators/data/field_solver.hpp"
#include "korvane/generators/data/scenarios.hpp"
#include "korvane/generators/data/scenarios_internal.hpp"
#include "korvane/support/decimal.hpp"
#include "korvane/support/text.hpp"
#include "test_paths.hpp"

namespace gd = korvane::generators::data;
using korvane::analysis::BranchConstraints;
using korvane::analysis::ConstraintExtractor;
using korvane::analysis::ConstraintReport;
using korvane::analysis::FieldConstraint;
using korvane::support::Decimal;

namespace {

// Shared by the procedures below, so a changed PICTURE, OCCURS or VALUE moves expected texts in
// many tests. The shapes matter: T has three occurrences, so T(4) is out of bounds; M lies in two
// nested tables and needs two subscripts; P3 carries two P positions, so it holds multiples of 100
// only; MIXED joins a text and a numeric item; FG contains a FILLER. K-LIM, K-TXT and K-MOV carry
// a VALUE, which counts as known only while no statement writes the item.
const char* const kData =
    "01 R.\n"
    " 05 A PIC 9(3).\n"
    " 05 B PIC X(2).\n"
    "  88 B-OK VALUE 'Y' 'Z'.\n"
    "  88 B-NO VALUE 'N'.\n"
    " 05 C PIC S9(3)V99.\n"
    " 05 D PIC 9.\n"
    "  88 D-LOW VALUE 1 THRU 3.\n"
    "  88 D-HIGH VALUE 7 THRU 9.\n"
    " 05 E PIC X(3).\n"
    " 05 S PIC 9(3).\n"
    "  88 S-OK VALUE 5 300 THRU 850.\n"
    " 05 T PIC 9(2) OCCURS 3.\n"
    " 05 G OCCURS 2.\n"
    "  10 M PIC X OCCURS 4.\n"
    " 05 P3 PIC 9(3)PP.\n"
    "  88 P3-ROUND VALUE 500.\n"
    "01 ST.\n"
    " 88 ST-AB VALUE 'AB' SPACES.\n"
    " 05 ST1 PIC X.\n"
    " 05 ST2 PIC X.\n"
    "01 MIXED.\n"
    " 05 MX1 PIC X.\n"
    " 05 MX2 PIC 9.\n"
    "01 FG.\n"
    " 05 FILLER PIC X.\n"
    " 05 FG2 PIC X.\n"
    "01 SG.\n"
    " 05 SG1 PIC X.\n"
    " 05 SG2.\n"
    "  10 SG21 PIC X.\n"
    "  10 SG22 PIC X.\n"
    "01 K-LIM PIC 9(3) VALUE 250.\n"
    "01 K-TXT PIC X(3) VALUE 'MMM'.\n"
    "01 K-MOV PIC X(3) VALUE 'MMM'.\n";

// Keeps the tree and the layout index together with the report and flow computed from them, so
// they live as long as a test reads the report.
struct Extracted {
  std::shared_ptr<korvane::models::CobolProgram> ast;
  std::unique_ptr<gd::ProgramLayoutIndex> index;
  ConstraintReport report;
  korvane::analysis::program_flow::ProgramFlowReport flow;
};

// `special_names`: the entries of a SPECIAL-NAMES paragraph, when given.
Extracted extract(const std::string& procedure, const std::string& special_names = "") {
  // The pieces are joined in the order COBOL demands: identification, environment, data,
  // procedure. The caller supplies only the statements of MAIN-PARA, which is why the branch ids
  // in the expected texts begin with that name.
  std::string source = "IDENTIFICATION DIVISION.\nPROGRAM-ID. CONS.\n";
  // The period that closes the paragraph is added here, so callers pass their entries without a
  // final one. With no entries the whole ENVIRONMENT DIVISION is left out.
  if (!special_names.empty())
    source +=
        "ENVIRONMENT DIVISION.\nCONFIGURATION SECTION.\nSPECIAL-NAMES.\n" + special_names + ".\n";
  // The data items follow the WORKING-STORAGE header directly, and the procedure text must end its
  // own sentence, because STOP RUN is appended as a sentence of its own.
  source += "DATA DIVISION.\nWORKING-STORAGE SECTION.\n";
  source += kData;
  source += "PROCEDURE DIVISION.\nMAIN-PARA.\n" + procedure + " STOP RUN.\n";
  auto result = korvane::frontend::parse_cobol(source, "cons.cbl", korvane::DialectType::IBM_FLAVOR,
                                               korvane::ErrorRecoveryMode::COLLECT_ALL, true);
  // Errors are collected rather than ending the parse at the first, so a mistake in a test's COBOL
  // is reported with the parser's own words. ADD_FAILURE does not return, and the later steps
  // still run on the tree.
  for (const auto& e : result.errors) ADD_FAILURE() << e.text();
  Extracted out;
  out.ast = result.ast;
  out.index = gd::ProgramLayoutIndex::build(result.ast);
  // The lookup reads the index, so the index must be built first. The lookup ends with this
  // function, while the tree and index are handed back alongside the report.
  gd::LayoutConstraintLookup lookup(*out.index);
  out.report = ConstraintExtractor().extract(*out.ast, lookup);
  out.flow = korvane::analysis::program_flow::ProgramFlowAnalyzer().analyze(*out.ast);
  return out;
}

// Writes a conjunction as field, operator and values joined by " & ". A field R.A tested gt 5
// reads "A gt 5", and a negated figurative test on ST.ST1 reads "ST1 figurative! SPACES".
std::string show(const std::vector<FieldConstraint>& conj) {
  std::string out;
  for (const auto& c : conj) {
    if (!out.empty()) out += " & ";
    // Only the last part of the qualified name is kept. For a name without a dot rfind gives npos,
    // and npos + 1 wraps to 0, so the whole name stays.
    out += c.field->qualified_name.substr(c.field->qualified_name.rfind('.') + 1) + " " + c.op;
    if (c.negated) out += "!";
    for (const auto& v : c.values) out += " " + v;
  }
  return out;
}

// Translated arms come first in braces and the notes on untranslated ones after them in brackets,
// so an expected text may list ELSE before THEN. Each item ends in a space, including the last,
// and the expected strings must carry it.
std::string show(const BranchConstraints& b) {
  std::string out;
  for (const auto& [id, conj] : b.arms) out += id + "{" + show(conj) + "} ";
  // Drops the branch id in front of the slash: "MAIN-PARA@_IF_1/THEN: reason" becomes "[/THEN:
  // reason]". A note has to contain a slash, since substr throws when find returns npos.
  for (const auto& u : b.unsupported) out += "[" + u.substr(u.find('/')) + "] ";
  return out;
}

// Independent check of one constraint against a rendered witness.
bool holds(const FieldConstraint& c, const std::string& value) {
  // The definition decides only whether the comparisons at the end go by number or by text;
  // without one they go by text. Set and figurative tests come first because they are judged the
  // same way for both kinds of field.
  const auto* field_def = gd::constraint_field(c);
  if (c.op == "in_set" || c.op == "not_in_set") {
    bool in = false;
    // An empty value counts as blank but not as zeros. Members are compared as rendered text, so
    // "05" is not the member "5"; the prefix tests let SPACE and SPACES, or ZERO, ZEROS and
    // ZEROES, stand for a value of any length.
    const bool blank = value.find_first_not_of(' ') == std::string::npos;
    const bool zeros = !value.empty() && value.find_first_not_of('0') == std::string::npos;
    for (const auto& v : c.values)
      in = in || v == value || (blank && v.rfind("SPACE", 0) == 0) ||
           (zeros && v.rfind("ZERO", 0) == 0);
    // One membership result serves both operators: in_set needs it true, not_in_set needs it
    // false.
    return in == (c.op == "in_set");
  }
  // A word beginning with ZERO is tested by number, so "000" passes and a value that does not
  // parse as a number is simply not zero. Other words are tested as spaces. The negated flag then
  // turns the result round, so "figurative! SPACES" holds for "A ".
  if (c.op == "figurative") {
    const std::string word = c.values.front();
    bool is = word.rfind("ZERO", 0) == 0
                  ? Decimal::from_string(value) && Decimal::from_string(value)->is_zero()
                  : value.find_first_not_of(' ') == std::string::npos;
    return is != c.negated;
  }
  // Numbers are compared by value, not by their digits as written, so "005" equals 5 and "-2.50"
  // equals -2.5. A value or operand that does not parse makes the constraint fail, which shows up
  // as a test failure at the caller.
  if (field_def && gd::_is_numeric_category(field_def->category)) {
    auto a = Decimal::from_string(value);
    auto b = Decimal::from_string(c.values.front());
    if (!a || !b) return false;
    int cmp = a->compare(*b);
    if (c.op == "eq") return cmp == 0;
    if (c.op == "ne") return cmp != 0;
    if (c.op == "gt") return cmp > 0;
    if (c.op == "ge") return cmp >= 0;
    if (c.op == "lt") return cmp < 0;
    // The other five operators have returned by now, so what remains is read as le.
    return cmp <= 0;
  }
  // Text is compared exactly, without padding to a common length. Only equality and inequality can
  // hold here: the extractor turns a text ordering such as E > 'M' into a chosen value, E eq N, so
  // a gt or lt on a text field would come out false.
  if (c.op == "eq") return value == c.values.front();
  if (c.op == "ne") return value != c.values.front();
  return false;
}

// Solves every arm field by field; returns the arms reached.
std::vector<std::string> check_witnesses(const ConstraintReport& report) {
  // An arm counts as reached when the solver finds a value for each field it constrains. One it
  // cannot solve is left out without a failure, and the caller decides whether that is acceptable.
  // An arm with no constraints, as in "ELSE{}", has nothing to solve and counts as reached.
  std::vector<std::string> reached;
  for (const auto& branch : report.branches) {
    for (const auto& [id, conj] : branch.arms) {
      // One value must meet everything the arm says about a field, so the constraints are grouped
      // before solving. "A ge 1 & A le 5 & B eq XY" becomes two problems: A with two constraints,
      // B with one.
      std::map<std::string, std::vector<FieldConstraint>> by_field;
      for (const auto& c : conj) by_field[c.field->qualified_name].push_back(c);
      bool ok = true;
      for (const auto& [name, cs] : by_field) {
        // front() is valid because a group comes into being only when its first constraint is
        // pushed. Any member would do to find the field, as the group shares one qualified name.
        auto result = gd::solve(*gd::constraint_field(cs.front()), cs);
        // The solver returns a variant, and any alternative other than a witness means this field,
        // and so the arm, cannot be met.
        const auto* w = std::get_if<gd::Witness>(&result);
        if (!w) {
          ok = false;
          break;
        }
        // Checks the value against the whole group, not just the constraint that narrowed it last.
        // The message gives the group too, so a failure can be understood without rerunning the
        // solver.
        for (const auto& c : cs)
          EXPECT_TRUE(holds(c, w->value))
              << branch.branch_id << "/" << id << " " << name << "=" << w->value << " " << show(cs);
      }
      // Branch id, slash and arm id form the same key the planner uses as arm_key, which lets a
      // later test look these entries up among its outcomes.
      if (ok) reached.push_back(branch.branch_id + "/" + id);
    }
  }
  return reached;
}

}  // namespace

// Each row is a procedure with a single branch and the full text expected from show. An IF without
// ELSE still has an ELSE arm, because the fall-through path is an outcome too. An arm that needs
// alternatives is split into numbered parts, and meeting any one part takes the arm.
TEST(ConstraintExtractor, TranslatesConditionsPerArm) {
  struct Case {
    const char* title;
    std::string procedure;
    std::string expected;
  };
  // Conditions are spread into alternatives and negated by De Morgan's rule. S-OK is 5 or 300 THRU
  // 850, so it holds as "S eq 5" or "S ge 300 & S le 850", and fails as "S ne 5" with either "S lt
  // 300" or "S gt 850". A later WHEN also carries the failure of the earlier ones, placed before
  // its own test: after B-OK, D-LOW reads "B ne Y & B ne Z & D in_set 1 2 3".
  const std::vector<Case> cases = {
      {"relation and else", " IF A > 5 CONTINUE ELSE CONTINUE END-IF.\n",
       "THEN{A gt 5} ELSE{A le 5} "},
      {"reversed operands", " IF 5 < A CONTINUE END-IF.\n", "THEN{A gt 5} ELSE{A le 5} "},
      {"compound AND OR NOT", " IF A > 5 AND (B = 'XY' OR NOT B-OK) CONTINUE END-IF.\n",
       "THEN#1{A gt 5 & B eq XY} THEN#2{A gt 5 & B ne Y & B ne Z} ELSE#1{A le 5} "
       "ELSE#2{B ne XY & B in_set Y Z} "},
      {"class and sign tests",
       " IF A NUMERIC AND C IS NEGATIVE AND E NOT NUMERIC CONTINUE END-IF.\n",
       "THEN{C lt 0 & E figurative SPACES} [/ELSE: NOT NUMERIC on numeric field] "},
      {"figuratives", " IF A NOT = ZERO AND B = SPACES CONTINUE END-IF.\n",
       "THEN{A figurative! ZERO & B figurative SPACES} ELSE#1{A figurative ZERO} "
       "ELSE#2{B figurative! SPACES} "},
      {"field against field", " IF A > D CONTINUE ELSE CONTINUE END-IF.\n",
       "[/THEN: comparison of R.A with data item D, whose value at the test is unknown] [/ELSE: "
       "comparison of R.A with data item D, whose value at the test is unknown] "},
      // An item no statement writes holds its VALUE at the test; one a
      // statement writes (K-MOV, by the MOVE after the test) is not known.
      {"field against an item no statement writes", " IF A NOT < K-LIM CONTINUE END-IF.\n",
       "THEN{A ge 250} ELSE{A lt 250} "},
      {"text against an item no statement writes", " IF E > K-TXT CONTINUE END-IF.\n",
       "THEN{E eq N} ELSE{E eq A} "},
      {"text against an item a statement writes",
       " IF E = K-MOV CONTINUE END-IF MOVE E TO K-MOV.\n",
       "[/THEN: comparison of R.E with data item K-MOV, whose value at the test is unknown] "
       "[/ELSE: comparison of R.E with data item K-MOV, whose value at the test is unknown] "},
      // Ordering tests on text fields hold by a witness that orders the
      // same way in EBCDIC and in ASCII, padded with spaces as compared.
      {"ordering on text", " IF B > 'A' CONTINUE END-IF.\n",
       "THEN{B eq B} ELSE{B figurative SPACES} "},
      {"text ordering with the field's other tests",
       " IF E >= 'M' AND E < 'P' AND E NOT = 'M' CONTINUE END-IF.\n",
       "THEN{E eq N & E ne M} ELSE#1{E eq A} ELSE#2{E eq Q} ELSE#3{E eq M} "},
      // Letters sort after digits in ASCII and before them in EBCDIC, upper
      // case after lower case in ASCII and before it in EBCDIC: '9A' is
      // above '9' in both and only spaces lie below 'a' in both; MX1 (one
      // character) has no text above '9' in both, and the arm with that
      // part is left untranslated (a run in one order may take it).
      {"text ordering the two orders disagree on",
       " IF E > '9' AND B < 'a' OR MX1 > '9' CONTINUE END-IF.\n",
       "ELSE#1{E eq 0 & MX1 eq 0} ELSE#2{B eq b & MX1 eq 0} [/THEN: no text meets the field's "
       "tests in both EBCDIC and ASCII] "},
      {"text ordering with no witness in both orders", " IF MX1 > '9' CONTINUE END-IF.\n",
       "ELSE{MX1 eq 0} [/THEN: no text meets the field's tests in both EBCDIC and ASCII] "},
      {"text ordering against figuratives",
       " IF E > SPACES AND E < HIGH-VALUES AND B NOT < ZEROS CONTINUE END-IF.\n",
       "THEN{E eq A & B eq 1} [/ELSE: text field R.E ordered against HIGH-VALUES] "},
      {"text range selector",
       " EVALUATE E WHEN 'J' THRU 'N' CONTINUE WHEN OTHER CONTINUE END-EVALUATE.\n",
       "WHEN_1{E eq K} WHEN_OTHER#1{E eq A} WHEN_OTHER#2{E eq O} "},
      {"alphabetic case tests",
       " IF E IS ALPHABETIC-UPPER AND B IS NOT ALPHABETIC-LOWER"
       " CONTINUE END-IF.\n",
       "THEN{E figurative SPACES & B eq AA} ELSE#1{E eq 000} ELSE#2{B figurative SPACES} "},
      // A class test is met by the value the field is compared with.
      {"class test beside an equality",
       " EVALUATE TRUE WHEN E NUMERIC CONTINUE WHEN E = 'AB' CONTINUE END-EVALUATE.\n",
       "WHEN_1{E eq 000} WHEN_2{E eq AB & E eq AB} "},
      {"class test beside an inequality", " IF E NUMERIC AND E NOT = ZEROS CONTINUE END-IF.\n",
       "THEN{E eq 999 & E ne 000} ELSE#1{E figurative SPACES} ELSE#2{E eq 000} "},
      // B is PIC XX: compared as if padded with spaces, it never holds
      // 'XYZ' and holds 'XY  ' when it holds 'XY' (cobc runs it so).
      {"literal longer than the field", " IF B = 'XYZ' CONTINUE ELSE CONTINUE END-IF.\n",
       "ELSE{} [/THEN: condition can never hold] "},
      {"literal longer than the field by spaces", " IF B NOT = 'XY  ' CONTINUE END-IF.\n",
       "THEN{B ne XY} ELSE{B eq XY} "},
      {"text on numeric", " IF A = 'X' CONTINUE END-IF.\n",
       "[/THEN: numeric field R.A compared with text \"X\"] [/ELSE: numeric field R.A compared "
       "with "
       "text \"X\"] "},
      {"subscript", " IF T(4) = 3 CONTINUE END-IF.\n",
       "[/THEN: subscripted or reference-modified name T ( 4 )] [/ELSE: subscripted or "
       "reference-modified name T ( 4 )] "},
      {"literal subscripts in bounds",
       " IF T(1) = 3 OR (M(2, 3) = 'Q' AND T (3) > 7) CONTINUE END-IF.\n",
       "THEN#1{T eq 3} THEN#2{M eq Q & T gt 7} ELSE#1{T ne 3 & M ne Q} ELSE#2{T ne 3 & T le 7} "},
      {"subscript not fixed T(0)", " IF T(0) = 1 CONTINUE END-IF.\n",
       "[/THEN: subscripted or reference-modified name T ( 0 )] [/ELSE: subscripted or "
       "reference-modified name T ( 0 )] "},
      {"subscript not fixed T(A)", " IF T(A) = 1 CONTINUE END-IF.\n",
       "[/THEN: subscripted or reference-modified name T ( A )] [/ELSE: subscripted or "
       "reference-modified name T ( A )] "},
      {"subscript not fixed M(2)", " IF M(2) = 'Q' CONTINUE END-IF.\n",
       "[/THEN: subscripted or reference-modified name M ( 2 )] [/ELSE: subscripted or "
       "reference-modified name M ( 2 )] "},
      {"subscript not fixed M(1, 5)", " IF M(1, 5) = 'Q' CONTINUE END-IF.\n",
       "[/THEN: subscripted or reference-modified name M ( 1 , 5 )] [/ELSE: subscripted or "
       "reference-modified name M ( 1 , 5 )] "},
      {"subscript not fixed E(1:2)", " IF E(1:2) = 'AB' CONTINUE END-IF.\n",
       "[/THEN: subscripted or reference-modified name E ( 1 : 2 )] [/ELSE: subscripted or "
       "reference-modified name E ( 1 : 2 )] "},
      {"evaluate subject with also",
       " EVALUATE A ALSO B WHEN 1 THRU 5 ALSO 'XY' CONTINUE WHEN NOT 7 ALSO ANY CONTINUE"
       " WHEN OTHER CONTINUE END-EVALUATE.\n",
       "WHEN_1{A ge 1 & A le 5 & B eq XY} WHEN_2#1{A lt 1 & A ne 7} WHEN_2#2{A gt 5 & A ne 7} "
       "WHEN_2#3{B ne XY & A ne 7} WHEN_OTHER#1{A lt 1 & A eq 7} WHEN_OTHER#2{A gt 5 & A eq 7} "
       "WHEN_OTHER#3{B ne XY & A eq 7} "},
      {"condition name also a range",
       " EVALUATE TRUE ALSO A WHEN B-OK ALSO 1 THRU 5 CONTINUE WHEN OTHER CONTINUE"
       " END-EVALUATE.\n",
       "WHEN_1{B in_set Y Z & A ge 1 & A le 5} WHEN_OTHER#1{B ne Y & B ne Z} WHEN_OTHER#2{A lt 1} "
       "WHEN_OTHER#3{A gt 5} "},
      // A condition-name subject holds or not: its selectors are truth values.
      {"condition-name subject",
       " EVALUATE B-OK ALSO A WHEN TRUE ALSO 1 THRU 5 CONTINUE WHEN FALSE ALSO 7 CONTINUE"
       " END-EVALUATE.\n",
       "WHEN_1{B in_set Y Z & A ge 1 & A le 5} WHEN_2#1{B ne Y & B ne Z & B ne Y & B ne Z & A eq "
       "7} WHEN_2#2{A lt 1 & B ne Y & B ne Z & A eq 7} WHEN_2#3{A gt 5 & B ne Y & B ne Z & A eq "
       "7} "},
      {"evaluate true",
       " EVALUATE TRUE WHEN B-OK CONTINUE WHEN D-LOW CONTINUE WHEN A > C CONTINUE"
       " WHEN OTHER CONTINUE END-EVALUATE.\n",
       "WHEN_1{B in_set Y Z} WHEN_2{B ne Y & B ne Z & D in_set 1 2 3} [/WHEN#3: comparison of "
       "R.A with data item C, whose value at the test is unknown] [/WHEN_OTHER: comparison of R.A "
       "with data item C, whose value at the test is unknown] "},
      {"wide numeric range", " IF S-OK CONTINUE END-IF.\n",
       "THEN#1{S eq 5} THEN#2{S ge 300 & S le 850} ELSE#1{S ne 5 & S lt 300} "
       "ELSE#2{S ne 5 & S gt 850} "},
      {"signed literal", " IF C > - 1 CONTINUE END-IF.\n", "THEN{C gt -1} ELSE{C le -1} "},
      {"signed literal in a condition also a value",
       " EVALUATE TRUE ALSO A WHEN C < - 1 ALSO 1 CONTINUE END-EVALUATE.\n",
       "WHEN_1{C lt -1 & A eq 1} "},
      {"CICS response codes",
       " IF A = DFHRESP(NOTFND) OR DFHRESP ( normal ) = A CONTINUE END-IF.\n",
       "THEN#1{A eq 13} THEN#2{A eq 0} ELSE{A ne 13 & A ne 0} "},
      {"response code selectors",
       " EVALUATE A WHEN DFHRESP(NORMAL) CONTINUE WHEN DFHRESP(NOSUCH) CONTINUE END-EVALUATE.\n",
       "WHEN_1{A eq 0} [/WHEN#2: comparison of R.A with data item DFHRESP ( NOSUCH ), whose value "
       "at the test is unknown] "},
      {"group against a literal", " IF ST = '1' OR ST NOT = SPACES CONTINUE END-IF.\n",
       "THEN#1{ST1 eq 1 & ST2 figurative SPACES} THEN#2{ST1 figurative! SPACES} "
       "THEN#3{ST2 figurative! SPACES} ELSE#1{ST1 ne 1 & ST1 figurative SPACES & ST2 figurative "
       "SPACES} ELSE#2{ST2 figurative! SPACES & ST1 figurative SPACES & ST2 figurative SPACES} "},
      {"condition name of a group record", " IF ST-AB CONTINUE END-IF.\n",
       "THEN#1{ST1 eq A & ST2 eq B} THEN#2{ST1 figurative SPACES & ST2 figurative SPACES} "
       "ELSE#1{ST1 ne A & ST1 figurative! SPACES} ELSE#2{ST1 ne A & ST2 figurative! SPACES} "
       "ELSE#3{ST2 ne B & ST1 figurative! SPACES} ELSE#4{ST2 ne B & ST2 figurative! SPACES} "},
      {"group class test", " IF ST NOT NUMERIC CONTINUE END-IF.\n",
       "THEN#1{ST1 figurative SPACES} THEN#2{ST2 figurative SPACES} ELSE{ST1 eq 0 & ST2 eq 0} "},
      {"group subject",
       " EVALUATE ST WHEN 10 CONTINUE WHEN SPACES CONTINUE WHEN A CONTINUE WHEN OTHER CONTINUE"
       " END-EVALUATE.\n",
       "WHEN_1{ST1 eq 1 & ST2 eq 0} WHEN_2#1{ST1 ne 1 & ST1 figurative SPACES & ST2 figurative "
       "SPACES} WHEN_2#2{ST2 ne 0 & ST1 figurative SPACES & ST2 figurative SPACES} [/WHEN#3: "
       "selector {\"type\":\"Literal\",\"value\":\"A\"} on group ST not translated] "
       "[/WHEN_OTHER: selector {\"type\":\"Literal\",\"value\":\"A\"} on group ST not "
       "translated] "},
      // A group orders as one text of its whole length.
      {"group ordering and figuratives", " IF ST > 'A' OR ST = ZEROS CONTINUE END-IF.\n",
       "THEN#1{ST1 eq B & ST2 figurative SPACES} THEN#2{ST1 eq 0 & ST2 eq 0} "
       "ELSE#1{ST1 figurative SPACES & ST2 figurative SPACES & ST1 ne 0} "
       "ELSE#2{ST1 figurative SPACES & ST2 figurative SPACES & ST2 ne 0} "},
      {"group below a record", " IF SG2 = 'AB' OR SG2 IS NUMERIC CONTINUE END-IF.\n",
       "THEN#1{SG21 eq A & SG22 eq B} THEN#2{SG21 eq 0 & SG22 eq 0} "
       "ELSE#1{SG21 ne A & SG21 figurative SPACES} ELSE#2{SG21 ne A & SG22 figurative SPACES} "
       "ELSE#3{SG22 ne B & SG21 figurative SPACES} ELSE#4{SG22 ne B & SG22 figurative SPACES} "},
      {"parenthesised selector conditions",
       " EVALUATE TRUE WHEN NOT ( B-OK ) CONTINUE WHEN ( E IS NUMERIC OR B >= 'M' )"
       " CONTINUE END-EVALUATE.\n",
       "WHEN_1{B ne Y & B ne Z} WHEN_2#1{B in_set Y Z & E eq 000} WHEN_2#2{B in_set Y Z & B eq "
       "Y} "},
      {"class tests as selectors",
       " EVALUATE TRUE WHEN SG2 IS NUMERIC CONTINUE WHEN E IS NOT ALPHABETIC CONTINUE"
       " END-EVALUATE.\n",
       "WHEN_1{SG21 eq 0 & SG22 eq 0} WHEN_2#1{SG21 figurative SPACES & E eq 000} "
       "WHEN_2#2{SG22 figurative SPACES & E eq 000} "},
      {"group with a number", " IF MIXED = '1A' CONTINUE END-IF.\n",
       "[/THEN: comparison of MIXED with \"1A\" not translated] [/ELSE: comparison of MIXED "
       "with \"1A\" not translated] "},
      {"group with filler", " IF FG NUMERIC CONTINUE END-IF.\n",
       "[/THEN: unresolved name FG] [/ELSE: unresolved name FG] "},
      {"P scaling", " IF P3 = 500 OR P3-ROUND OR P3 POSITIVE CONTINUE END-IF.\n",
       "THEN#1{P3 eq 500} THEN#2{P3 in_set 500} THEN#3{P3 gt 0} "
       "ELSE{P3 ne 500 & P3 ne 500 & P3 le 0} "},
      {"negated range selector",
       " EVALUATE A WHEN NOT 1 THRU 5 CONTINUE WHEN OTHER CONTINUE END-EVALUATE.\n",
       "WHEN_1#1{A lt 1} WHEN_1#2{A gt 5} WHEN_OTHER{A ge 1 & A le 5} "},
      {"negated open range", " IF NOT D-LOW CONTINUE END-IF.\n",
       "THEN{D ne 1 & D ne 2 & D ne 3} ELSE{D in_set 1 2 3} "},
  };
  for (const auto& c : cases) {
    auto x = extract(c.procedure);
    // An assertion rather than an expectation, because front() needs an element. It ends the test
    // at the first row that does not yield exactly one branch, so later rows are not run.
    ASSERT_EQ(x.report.branches.size(), 1u) << c.title;
    const auto& branch = x.report.branches.front();
    EXPECT_EQ(show(branch), c.expected) << c.title;
    // Position and identity follow the flow graph's branch node.
    ASSERT_EQ(x.flow.branch_nodes.size(), 1u);
    // The extractor and the flow analyzer walk the tree separately. The last test in the file
    // pairs their results by line and column, which works only while both report the same position
    // for a branch.
    EXPECT_EQ(branch.line, x.flow.branch_nodes[0].location.line) << c.title;
    EXPECT_EQ(branch.column, x.flow.branch_nodes[0].location.column) << c.title;
    EXPECT_EQ(branch.parent_proc, "MAIN-PARA");
    // rfind with position 0 looks at the start of the text only, so this is a prefix test.
    EXPECT_EQ(branch.branch_id.rfind("MAIN-PARA@", 0), 0u) << branch.branch_id;
  }
}

// Under EVALUATE TRUE a selector with its relation in words (A IS GREATER
// THAN 5, A LESS 2) is a relation, not a condition name: its arms read as
// those of the same relation written with symbols.
TEST(ConstraintExtractor, WordedSelectorRelationsReadAsTheirSymbols) {
  // No expected text is stored: the rendering of the symbolic form is what the worded form must
  // reproduce.
  struct Case {
    const char* worded;
    const char* symbolic;
  };
  const Case cases[] = {
      {" EVALUATE TRUE WHEN A IS GREATER THAN 5 CONTINUE WHEN A LESS 2 CONTINUE"
       " END-EVALUATE.\n",
       " EVALUATE TRUE WHEN A > 5 CONTINUE WHEN A < 2 CONTINUE END-EVALUATE.\n"},
      {" EVALUATE TRUE WHEN A IS EQUAL TO 3 CONTINUE WHEN A EQUAL 4 CONTINUE END-EVALUATE.\n",
       " EVALUATE TRUE WHEN A = 3 CONTINUE WHEN A = 4 CONTINUE END-EVALUATE.\n"},
      {" EVALUATE TRUE WHEN A GREATER OR EQUAL 4 CONTINUE"
       " WHEN A IS LESS THAN OR EQUAL TO 1 CONTINUE END-EVALUATE.\n",
       " EVALUATE TRUE WHEN A >= 4 CONTINUE WHEN A <= 1 CONTINUE END-EVALUATE.\n"},
      {" EVALUATE TRUE ALSO TRUE WHEN A IS GREATER 1 ALSO C IS LESS THAN -1 CONTINUE"
       " END-EVALUATE.\n",
       " EVALUATE TRUE ALSO TRUE WHEN A > 1 ALSO C < -1 CONTINUE END-EVALUATE.\n"},
  };
  for (const Case& c : cases) {
    const Extracted worded = extract(c.worded);
    const Extracted symbolic = extract(c.symbolic);
    ASSERT_EQ(worded.report.branches.size(), 1u) << c.worded;
    ASSERT_EQ(symbolic.report.branches.size(), 1u) << c.symbolic;
    const std::string expected = show(symbolic.report.branches.front());
    // The reference itself must be free of bracketed notes. Otherwise two procedures that both
    // failed to translate could give equal texts and the comparison below would pass without
    // proving anything.
    EXPECT_EQ(expected.find('['), std::string::npos) << c.symbolic << expected;
    EXPECT_EQ(show(worded.report.branches.front()), expected) << c.worded;
  }
}

// Classes of the program's own are met by one of their characters and
// failed by one outside them; an alphabet of its own order, which may be
// its collating sequence, leaves text orderings untranslated.
TEST(ConstraintExtractor, TranslatesTestsByTheProgramsOwnAlphabets) {
  // Two CLASS clauses share one paragraph, and extract adds the closing period after the second.
  const std::string names =
      "    CLASS HEX-DIGIT IS '0' THRU '9' 'A' THRU 'F'\n"
      "    CLASS BLANK-OR-Y IS ' ' 'Y' '*'";
  // A class test holds only when each character of the field belongs to the class, and the chosen
  // values repeat one character over the field's length. For E, three long, '0' gives 000 inside
  // HEX-DIGIT and '*' gives *** outside it; for B, two long, XX lies outside BLANK-OR-Y and YY
  // inside. The ELSE splits in two because either half of the AND may fail.
  auto x = extract(" IF E IS HEX-DIGIT AND B IS NOT BLANK-OR-Y CONTINUE END-IF.\n", names);
  ASSERT_EQ(x.report.branches.size(), 1u);
  EXPECT_EQ(show(x.report.branches.front()),
            "THEN{E eq 000 & B eq XX} ELSE#1{E eq ***} ELSE#2{B eq YY} ");
  // The condition is the same as in the next case; only the alphabet differs. Here both arms must
  // end as notes, since no value may be chosen on the strength of the usual character orders.
  x = extract(" IF E > 'M' CONTINUE END-IF.\n", "    ALPHABET OWN-ORDER IS 'Z' 'A'");
  ASSERT_EQ(x.report.branches.size(), 1u);
  EXPECT_EQ(show(x.report.branches.front()),
            "[/THEN: ordering comparison on text field R.E under an alphabet of the program's "
            "own] [/ELSE: ordering comparison on text field R.E under an alphabet of the "
            "program's own] ");
  // STANDARD-1 names ASCII and is not an order of the program's own, so declaring it must leave
  // the translation working: N lies above 'M' and A below it.
  x = extract(" IF E > 'M' CONTINUE END-IF.\n", "    ALPHABET STD IS STANDARD-1");
  ASSERT_EQ(x.report.branches.size(), 1u);
  EXPECT_EQ(show(x.report.branches.front()), "THEN{E eq N} ELSE{E eq A} ");
}

// Solves real arms instead of comparing text, with procedures picked for narrow domains. P3 moves
// in steps of 100, so above 1250 and below 1400 only 1300 is left; C needs a negative value above
// -2.5; D, a single digit, has only 9 left for WHEN OTHER after 0 and 1 THRU 8.
TEST(ConstraintExtractor, EveryWitnessSatisfiesItsArm) {
  auto x = extract(
      " IF A > 5 AND (B = 'XY' OR NOT B-OK) CONTINUE ELSE CONTINUE END-IF.\n"
      " IF C IS NEGATIVE AND C > -2.5 CONTINUE ELSE IF D-HIGH CONTINUE END-IF END-IF.\n"
      " IF A NOT = ZERO AND B = SPACES AND E NUMERIC CONTINUE END-IF.\n"
      " IF NOT S-OK CONTINUE END-IF.\n"
      " EVALUATE A ALSO B WHEN 1 THRU 5 ALSO 'XY' CONTINUE WHEN NOT 7 ALSO ANY CONTINUE"
      " WHEN OTHER CONTINUE END-EVALUATE.\n"
      " EVALUATE TRUE WHEN B-OK CONTINUE WHEN D-LOW CONTINUE WHEN OTHER CONTINUE END-EVALUATE.\n"
      " EVALUATE D WHEN 0 CONTINUE WHEN 1 THRU 8 CONTINUE WHEN OTHER CONTINUE END-EVALUATE.\n"
      " IF P3 > 1250 AND P3 < 1400 CONTINUE END-IF.\n");
  // The IF nested in the second statement's ELSE is a branch of its own, so eight statements give
  // nine branches. The ids below count IF and EVALUATE together: _EV_6 is the sixth branch, not
  // the sixth EVALUATE.
  ASSERT_EQ(x.report.branches.size(), 9u);
  auto reached = check_witnesses(x.report);
  std::size_t arms = 0;
  for (const auto& b : x.report.branches) arms += b.arms.size();
  // The arms not reached are gathered by name, in report order, so a mismatch shows which arm
  // changed instead of only a different count. The total in arms is there just for the failure
  // message.
  std::string missed;
  for (const auto& b : x.report.branches)
    for (const auto& [id, conj] : b.arms)
      if (std::find(reached.begin(), reached.end(), b.branch_id + "/" + id) == reached.end())
        missed += b.branch_id + "/" + id + " ";
  // Parts that can never hold: A < 1 with A = 7, and D <> 0 with D < 1.
  EXPECT_EQ(missed, "MAIN-PARA@_EV_6/WHEN_OTHER#1 MAIN-PARA@_EV_8/WHEN_OTHER#1 ") << arms;
}

// Programs in the corpus have no expected texts, so this checks relations that must hold for any
// program and prints totals for a reader to judge. It is skipped where the corpus directory does
// not exist.
TEST(ConstraintExtractor, RunsOverTheCorpus) {
  const auto corpus = korvane::testing::corpus_dir();
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "corpus absent";
  std::vector<std::string> copy_dirs;
  // The copybook directories are gathered in a walk of their own, so a program can use one that
  // the directory walk would reach only after it. The "cpy" prefix is matched in lower case only,
  // unlike the program extension below, which is accepted in either case.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus))
    if (entry.is_directory() && entry.path().filename().string().rfind("cpy", 0) == 0)
      copy_dirs.push_back(entry.path().string());
  std::size_t programs = 0, branches = 0, arms = 0, unsupported = 0;
  std::int64_t targeted = 0, merged = 0, missed = 0;
  std::size_t sequences = 0, families = 0, family_notes = 0, unexpanded = 0;
  std::map<std::string, int> reasons;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus)) {
    if (!entry.is_regular_file() ||
        korvane::support::ascii_upper(entry.path().extension().string()) != ".CBL")
      continue;
    std::unique_ptr<gd::ProgramLayoutIndex> index;
    try {
      index = gd::ProgramLayoutIndex::from_file(entry.path(), copy_dirs, false);
    } catch (const std::exception& e) {
      continue;  // a program the layout cannot load is the layout's concern
    }
    // Counts programs, not notes: the break keeps a program with several such notes from being
    // counted more than once.
    for (const auto& note : index->unresolved)
      if (note.rfind("copybooks not expanded", 0) == 0) {
        ++unexpanded;
        break;
      }
    gd::LayoutConstraintLookup lookup(*index);
    auto inventory = gd::BoundaryInventoryAnalyzer().analyze(*index->ast, *index);
    auto boundaries = gd::constraint_boundaries(inventory);
    // The boundaries are an optional argument that extract above leaves out. The sequences
    // reported here are then compared with that same list.
    auto report = ConstraintExtractor().extract(*index->ast, lookup, &boundaries);
    ++programs;
    sequences += report.sequences.size();
    for (const auto& s : report.sequences) {
      // Every READ-loop site is one the inventory lists.
      EXPECT_TRUE(std::any_of(
          boundaries.boundaries.begin(), boundaries.boundaries.end(),
          [&](const auto& b) { return b.id() == s.boundary.id() && b.line == s.boundary.line; }))
          << entry.path() << " " << s.boundary.id();
    }
    branches += report.branches.size();
    for (const auto& b : report.branches) {
      arms += b.arms.size();
      unsupported += b.unsupported.size();
      // Serialises each branch, so one whose constraints cannot be turned into text fails here.
      EXPECT_FALSE(b.to_dict().dump().empty());
    }
    // The returned list is not needed. The expectations inside judge each value found, and an arm
    // without one is acceptable in programs nobody wrote for this test.
    check_witnesses(report);
    auto flow = korvane::analysis::program_flow::ProgramFlowAnalyzer().analyze(*index->ast);
    // Plans twice over the same input. Mode "all" may add scenarios, but must not change the fate
    // of any arm, so the two coverage results have to be equal. The difference in scenario counts
    // is then what the mode added; the sizes are unsigned, so it relies on "all" giving at least
    // as many.
    auto plan = gd::ScenarioPlanner().plan(report, flow, &inventory);
    auto all = gd::ScenarioPlanner().plan(report, flow, &inventory, "all");
    EXPECT_EQ(all.coverage.to_dict(), plan.coverage.to_dict()) << entry.path();
    families += all.scenarios.size() - plan.scenarios.size();
    family_notes += all.unresolved.size();
    if (std::getenv("KORVANE_PEEK"))
      for (const auto& n : all.unresolved) std::cout << "    note: " << n << "\n";
    const auto& cov = plan.coverage;
    // The three outcomes divide the arms between them: an arm counted twice or dropped breaks the
    // sum.
    EXPECT_EQ(cov.targeted + cov.merged + cov.missed, cov.total_arms) << entry.path();
    targeted += cov.targeted;
    merged += cov.merged;
    missed += cov.missed;
    for (const auto& o : cov.details) {
      if (!o.reason) continue;
      // The kind of reason: the text after the arm marker, names cut off.
      std::string why = *o.reason;
      // Cuts off the leading arm key: "MAIN-PARA@_IF_2/THEN: comparison of R.A with data item D"
      // leaves "comparison of R.A with data item D". Reasons starting with "unsatisfiable" have no
      // arm key in front and are kept whole; the search below finds "empty domain after applying"
      // inside them.
      if (why.find(": ") != std::string::npos && why.rfind("unsatisfiable", 0) != 0)
        why = why.substr(why.find(": ") + 2);
      // Field against field apart from comparisons whose operands did not
      // resolve (mostly names of copybooks the layout could not expand).
      const std::pair<const char*, const char*> kinds[] = {
          {"with data item", "field compared with field"},
          {"unresolved condition name", "unresolved condition name"},
          {"unresolved name", "unresolved name"},
          {"comparison of", "comparison with unresolved operands"},
          {"comparison with", "comparison with unresolved operands"},
          {"selector condition", "selector condition with unresolved operands"},
          {"subscripted", "subscripted or reference-modified name"},
          {"empty domain after applying", "empty domain"},
          {"ordering comparison", "ordering on a text field"},
          {"unsupported constraint", "unsupported constraint"},
          {"no witness", "no witness in domain"},
          {"arithmetic", "arithmetic or function"},
          {"numeric field", "numeric field against text or figurative"},
          {"text field", "text field against number or figurative"},
          {"selector", "selector not translated"},
          {"can never hold", "condition can never hold"}};
      // A reason that matches no entry keeps its own text and so forms a kind of its own in the
      // summary.
      for (const auto& [needle, kind] : kinds)
        if (why.find(needle) != std::string::npos) {
          why = kind;
          break;
        }
      // KORVANE_PEEK=n prints n examples of each kind.
      if (std::getenv("KORVANE_PEEK") && reasons[why] < std::atoi(std::getenv("KORVANE_PEEK")))
        std::cout << "    e.g. " << o.arm_key << " " << *o.reason << "\n";
      ++reasons[why];
    }
  }
  // A corpus that exists but yields no loadable program would satisfy the checks above without
  // testing anything.
  EXPECT_GT(programs, 0u);
  std::cout << "plan: " << targeted << " targeted, " << merged << " merged, " << missed
            << " missed\n";
  std::vector<std::pair<int, std::string>> top;
  // Counts are stored negated so that a plain ascending sort puts the largest first and orders
  // equal counts by name. The sign is turned back when printing.
  for (const auto& [why, n] : reasons) top.emplace_back(-n, why);
  std::sort(top.begin(), top.end());
  for (std::size_t i = 0; i < top.size() && i < 12; ++i)
    std::cout << "  " << -top[i].first << " " << top[i].second << "\n";
  std::cout << "corpus: " << programs << " programs (" << unexpanded
            << " with copybooks not expanded), " << branches << " branches, " << arms
            << " arms translated, " << unsupported << " unsupported notes, " << sequences
            << " READ-loop sequences; mode all: " << families << " fixed-family scenarios, "
            << family_notes << " error statuses left unplanned\n";
}

// A value picked for an ordering or class test is one of many that meet it:
// a nested test it fails (E > 'M', then E = 'ZZZ', which 'ZZZ' meets both)
// leaves the arm unplanned, never unsatisfiable.
TEST(ScenarioPlanner, AChosenTextWitnessNeverMakesANestedArmUnsatisfiable) {
  // Taken as real limits, the chosen values would clash with the nested tests: E > 'M' is stored
  // as E eq N, which excludes 'ZZZ', and ALPHABETIC-UPPER is stored as spaces, which excludes
  // 'QQ'. The conditions themselves can hold together, so no reason may claim otherwise.
  for (const char* program : {" IF E > 'M' IF E = 'ZZZ' CONTINUE ELSE CONTINUE END-IF END-IF.\n",
                              " IF E IS ALPHABETIC-UPPER IF E = 'QQ' CONTINUE END-IF END-IF.\n"}) {
    auto x = extract(program);
    auto plan = gd::ScenarioPlanner().plan(x.report, x.flow);
    for (const auto& o : plan.coverage.details) {
      // An outcome without a reason becomes empty text and passes, so planned arms need no
      // separate case.
      const std::string why = o.reason.value_or("");
      EXPECT_EQ(why.find("unsatisfiable"), std::string::npos) << program << o.arm_key << why;
    }
  }
}

TEST(ScenarioPlanner, PlansEveryReachableArmAndAccountsForTheRest) {
  auto x = extract(
      " IF A > 5 AND (B = 'XY' OR NOT B-OK) CONTINUE ELSE CONTINUE END-IF.\n"
      " IF A > D CONTINUE ELSE CONTINUE END-IF.\n"
      " EVALUATE TRUE WHEN B-OK CONTINUE WHEN D-LOW CONTINUE WHEN OTHER CONTINUE END-EVALUATE.\n"
      " EVALUATE A ALSO B WHEN 1 THRU 5 ALSO 'XY' CONTINUE WHEN NOT 7 ALSO ANY CONTINUE"
      " WHEN OTHER CONTINUE END-EVALUATE.\n");
  // No boundary inventory is passed here, unlike in the corpus run, so the plan rests on the
  // report and the flow alone.
  auto plan = gd::ScenarioPlanner().plan(x.report, x.flow);
  const auto& cov = plan.coverage;
  EXPECT_EQ(cov.targeted + cov.merged + cov.missed, cov.total_arms);
  EXPECT_EQ(static_cast<std::size_t>(cov.total_arms), cov.details.size());
  // Joins status and reason into one text per arm, so one comparison checks both. A misspelt key
  // reads as an empty string and fails the comparison.
  std::map<std::string, std::string> fate;
  for (const auto& o : cov.details) fate[o.arm_key] = o.status + (o.reason ? ":" + *o.reason : "");
  EXPECT_EQ(fate["MAIN-PARA@_IF_2/THEN"],
            "missed:MAIN-PARA@_IF_2/THEN: comparison of R.A with data item D, whose value at the "
            "test is unknown");
  EXPECT_EQ(fate["MAIN-PARA@_IF_2/ELSE"],
            "missed:MAIN-PARA@_IF_2/ELSE: comparison of R.A with data item D, whose value at the "
            "test is unknown");
  // WHEN_OTHER#1 asks for A below 1, from failing 1 THRU 5, and for A equal to 7, from failing NOT
  // 7. The reason names the eq because that is the constraint that left no value.
  EXPECT_EQ(fate["MAIN-PARA@_EV_4/WHEN_OTHER#1"],
            "missed:unsatisfiable: R.A: empty domain after applying eq from MAIN-PARA@_EV_4");
  // Each scenario reaches all its arms: no two arms of one branch, and every
  // witness satisfies every conjunct of every arm the scenario claims.
  for (const auto& s : plan.scenarios) {
    // The part of a key before the last slash is the branch id. One run of a branch takes one arm,
    // so an id that cannot be inserted a second time exposes a scenario that could never happen.
    std::set<std::string> branches;
    for (const auto& key : s.arm_keys)
      EXPECT_TRUE(branches.insert(key.substr(0, key.rfind('/'))).second) << s.name;
    // Constraints and witnesses are two separate lists of pairs, joined by field name. Each
    // constrained field must have an entry in the second list before its value can be tested.
    for (const auto& [field, cs] : s.field_constraints) {
      // The capture gives the name a variable of its own, because a lambda in C++17 cannot capture
      // a structured binding directly.
      auto w = std::find_if(s.witnesses.begin(), s.witnesses.end(),
                            [&field = field](const auto& e) { return e.first == field; });
      ASSERT_NE(w, s.witnesses.end());
      for (const auto& c : cs) EXPECT_TRUE(holds(c, w->second)) << s.name << " " << field;
    }
  }
  // WHEN_1 (B) and WHEN_2 (D) of the EVALUATE TRUE test different fields
  // but never share a scenario.
  std::string when1, when2;
  for (const auto& o : cov.details) {
    // Adding the merge target tells apart two arms merged into different scenarios. Equal texts
    // are then allowed only when both read "targeted", each being the base of its own scenario;
    // two arms merged into the same one would give the same text and fail.
    const std::string into = o.merged_into.value_or("");
    if (o.arm_key == "MAIN-PARA@_EV_3/WHEN_1") when1 = o.status + into;
    if (o.arm_key == "MAIN-PARA@_EV_3/WHEN_2") when2 = o.status + into;
  }
  EXPECT_NE(when1, "");
  EXPECT_TRUE(when1 != when2 || when1 == "targeted");
  EXPECT_EQ(plan.to_dict()["coverage"]["total_arms"], cov.total_arms);
}

TEST(ScenarioPlanner, NeverMergesTwoArmsOfOneBranch) {
  // Builds a scenario with one arm and one field whose constraint list is empty, so the answers
  // below can depend only on branch ids and field names, never on values.
  auto scenario = [](std::string key, std::string field) {
    gd::PlannedScenario s;
    s.name = key;
    s.arm_keys = {key};
    s.field_constraints.emplace_back(field, std::vector<FieldConstraint>{});
    return s;
  };
  // The three calls separate the two rules. Arms of one branch are refused though their fields
  // differ; different branches with different fields are accepted; different branches sharing
  // field A are refused even with no constraints on it.
  EXPECT_FALSE(gd::_compatible(scenario("P@_EV_1/WHEN_1", "A"), scenario("P@_EV_1/WHEN_2", "B")));
  EXPECT_TRUE(gd::_compatible(scenario("P@_EV_1/WHEN_1", "A"), scenario("P@_EV_2/WHEN_2", "B")));
  EXPECT_FALSE(gd::_compatible(scenario("P@_EV_1/WHEN_1", "A"), scenario("P@_EV_2/WHEN_1", "A")));
  // THEN#1 and THEN#2 are parts of one arm and still count as the same branch, so the second opens
  // a scenario of its own. The third comes from another branch and another field and joins the
  // first, which leaves two open scenarios, the first with two arms in its intent.
  auto [open, outcomes] = gd::_merge_candidates({{"1", scenario("P@_IF_1/THEN#1", "A")},
                                                 {"2", scenario("P@_IF_1/THEN#2", "B")},
                                                 {"3", scenario("P@_IF_2/THEN", "C")}});
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(outcomes[2].status, "merged");
  EXPECT_EQ(open[0].intent, "targets 2 branch arms: P@_IF_1/THEN#1, P@_IF_2/THEN");
}

// Over a set of small programs: every arm the solver can satisfy is
// targeted or merged, every scenario's witnesses satisfy every conjunct of
// every arm it claims (read back from the extracted constraints), and every
// arm of the flow graph has exactly one outcome, a missed one with a reason.
TEST(ScenarioPlanner, EveryPlannedWitnessSatisfiesTheArmsItClaims) {
  // Each entry is planned as a program of its own. Together they cover nested branches,
  // overlapping selectors, negated compounds, group tests and comparisons with unknown items, so
  // the list holds both arms that can be planned and arms that must be missed with a reason.
  const std::vector<std::string> programs = {
      " IF A > 5 IF B-OK IF C < 0 CONTINUE ELSE CONTINUE END-IF END-IF ELSE IF D-LOW CONTINUE"
      " END-IF END-IF.\n",
      " EVALUATE TRUE WHEN B-OK CONTINUE WHEN D-LOW CONTINUE WHEN A > C CONTINUE"
      " WHEN S-OK CONTINUE WHEN OTHER CONTINUE END-EVALUATE.\n",
      " EVALUATE A ALSO B WHEN 1 THRU 5 ALSO 'XY' CONTINUE WHEN NOT 7 ALSO ANY CONTINUE"
      " WHEN 9 ALSO B-NO CONTINUE WHEN OTHER CONTINUE END-EVALUATE.\n",
      " EVALUATE D WHEN 0 CONTINUE WHEN 1 THRU 8 CONTINUE WHEN OTHER CONTINUE END-EVALUATE.\n",
      " IF S-OK OR D-HIGH OR NOT B-NO CONTINUE END-IF.\n",
      " IF A NUMERIC AND C IS NEGATIVE AND E NOT NUMERIC CONTINUE END-IF.\n"
      " IF E ALPHABETIC OR C IS NOT POSITIVE CONTINUE END-IF.\n",
      " IF NOT (A > 5 AND (B = 'XY' OR NOT B-OK)) CONTINUE ELSE CONTINUE END-IF.\n",
      " IF A > D OR C = A CONTINUE ELSE CONTINUE END-IF.\n",
      " IF A NOT = ZERO AND B = SPACES AND C > -2.5 CONTINUE END-IF.\n",
      " IF ST = '1' OR ST NOT NUMERIC CONTINUE ELSE CONTINUE END-IF.\n"
      " IF ST ALPHABETIC CONTINUE ELSE CONTINUE END-IF.\n",
  };
  for (const auto& procedure : programs) {
    auto x = extract(procedure);
    auto plan = gd::ScenarioPlanner().plan(x.report, x.flow);
    const auto& cov = plan.coverage;
    ASSERT_EQ(cov.targeted + cov.merged + cov.missed, cov.total_arms) << procedure;
    ASSERT_EQ(static_cast<std::size_t>(cov.total_arms), cov.details.size()) << procedure;
    // The pointers refer to elements of the plan's own list, so the plan must outlive this map and
    // its details must not change meanwhile.
    std::map<std::string, const gd::ArmOutcome*> outcome;
    for (const auto& o : cov.details) {
      // emplace refuses a key already present, which is how a second outcome for the same arm is
      // noticed.
      EXPECT_TRUE(outcome.emplace(o.arm_key, &o).second) << "two outcomes for " << o.arm_key;
      // Reads as an implication: if the status is missed, the reason must be there and must not be
      // empty.
      EXPECT_TRUE(o.status != "missed" || !o.reason.value_or("").empty()) << o.arm_key;
    }
    // Arms the solver satisfies on their own are never missed.
    const auto reached = check_witnesses(x.report);
    for (const auto& key : reached) {
      // Tested before the lookup below, because operator[] on an absent key would insert a null
      // pointer and the next line would follow it.
      ASSERT_TRUE(outcome.count(key)) << key;
      EXPECT_NE(outcome[key]->status, "missed") << key << " " << procedure;
    }
    // Every arm of the flow graph is accounted for, by itself or by its parts.
    for (const auto& node : x.flow.branch_nodes) {
      // The flow node is matched to its report branch by source position, and the report's branch
      // id is then used to build the arm keys.
      const auto branch =
          std::find_if(x.report.branches.begin(), x.report.branches.end(), [&](const auto& b) {
            return b.line == node.location.line && b.column == node.location.column;
          });
      ASSERT_NE(branch, x.report.branches.end());
      for (const auto& [base, arm] : gd::_arm_type_map(node)) {
        const std::string key = branch->branch_id + "/" + base;
        bool found = outcome.count(key) > 0;
        // The '#' belongs to the prefix, so WHEN_1 is matched by its parts WHEN_1#1 and WHEN_1#2
        // but not by a different arm such as WHEN_10.
        for (const auto& [k, o] : outcome) found = found || k.rfind(key + "#", 0) == 0;
        EXPECT_TRUE(found) << key;
      }
    }
    for (const auto& s : plan.scenarios) {
      std::set<std::string> branches;
      for (const auto& key : s.arm_keys) {
        const std::string branch_id = key.substr(0, key.rfind('/'));
        EXPECT_TRUE(branches.insert(branch_id).second) << s.name;
        const auto branch = std::find_if(x.report.branches.begin(), x.report.branches.end(),
                                         [&](const auto& b) { return b.branch_id == branch_id; });
        ASSERT_NE(branch, x.report.branches.end());
        // Takes the constraints from the extractor's report instead of the copy stored in the
        // scenario, so one the planner lost while merging would still be tested here.
        const auto* conj = branch->arm(key.substr(key.rfind('/') + 1));
        ASSERT_NE(conj, nullptr) << key;
        for (const auto& c : *conj) {
          // Each field the arm mentions needs a witness in the scenario, even where another arm
          // brought the field in. A missing entry ends the test before its value is read.
          auto w = std::find_if(s.witnesses.begin(), s.witnesses.end(),
                                [&](const auto& e) { return e.first == c.field->qualified_name; });
          ASSERT_NE(w, s.witnesses.end()) << key;
          EXPECT_TRUE(holds(c, w->second)) << key << " " << w->first << "=" << w->second;
        }
      }
    }
  }
}
