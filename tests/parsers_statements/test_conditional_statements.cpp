// IF, EVALUATE, GO TO and STOP statement parsers.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/statements/evaluate_statement.hpp"
#include "korvane/parsers/statements/go_to_statement.hpp"
#include "korvane/parsers/statements/if_statement.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/parsers/statements/stop_statement.hpp"
#include "korvane/support/json.hpp"
#include "parsers_divisions/cobol_tokens.hpp"
#include "statement_fixture.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;
using namespace models::statements;

// Stands in for the simple verbs: takes the verb and its operands up to the
// next boundary, leaving a period for the enclosing statement.
class ProbeStatement : public CobolStatement {
 public:
  // The location is the verb token's, so a probe node points at the place where its statement
  // starts. "PROBE" goes to the base class as the same type for the three verbs, which is why the
  // verb itself needs a field of its own.
  explicit ProbeStatement(std::optional<SourceLocation> location)
      : CobolStatement("PROBE", location) {}
  // verb_of tries the cast to ProbeStatement first, so this name does not show up in the expected
  // verb lists.
  std::string class_name() const override { return "ProbeStatement"; }
  // Upper-case spelling of the verb, filled in by ProbeParser::parse after construction. Expected
  // lists can then say "DISPLAY" for a source that says "display".
  std::string verb;
};

// Claims three verbs and nothing else, so a trailing word such as X, Q or Z in a case is no
// statement to it. That lets the cases use such words to show where the parser under test stopped.
// A case that needs another simple verb has to add it to matches.
class ProbeParser : public core::IStatementParser {
 public:
  // Looks at the current token without consuming it, so a refusal leaves the stream in place for
  // another parser.
  bool matches(core::ITokenStream& stream) const override {
    const std::string word = token_value_upper(stream.peek(0));
    return word == "DISPLAY" || word == "MOVE" || word == "CONTINUE";
  }
  // Consumes the verb unconditionally and then the operands, so a successful match makes progress
  // even when a boundary follows at once, as in CONTINUE before END-EVALUATE. It checks no
  // operands and reports no errors, so the messages collected in a case come from the parsers
  // under test.
  NodePtr parse(core::ITokenStream& stream, core::ParseContext*) const override {
    const Token& verb = stream.consume();
    auto node = std::make_shared<ProbeStatement>(verb.location);
    // The upper-cased text is stored before the loop below consumes more tokens, while the
    // reference still stands for the verb.
    node->verb = token_value_upper(&verb);
    while (!stream.is_empty() && !is_statement_boundary(stream.peek(0))) stream.consume();
    // The token that ended the loop is still in the stream. In "IF A DISPLAY X ELSE DISPLAY Y" the
    // first probe stops in front of ELSE, and the IF parser reads it from there.
    return node;
  }
};

// Plays the division that owns the statements. Parsers build errors through create_error and hand
// them to add_error, and this host keeps them instead of throwing, so a test can look at both the
// returned node and the reports.
class Host : public korvane::core::IDivisionHost {
 public:
  // Empty unless a test sets it. Set it before parsing starts, as the FAIL_FAST test at the end
  // does, because parsers ask for it while they run.
  std::optional<ErrorRecoveryMode> mode;
  // Kept in the order of reporting. The tests compare whole message lists, so a change of order
  // fails them as well as a change of wording.
  std::vector<ParseError> errors;
  // Hands the optional through unchanged, so an unset mode reaches the parser as "none given" and
  // not as some particular mode.
  std::optional<ErrorRecoveryMode> error_recovery() const override { return mode; }
  // Copies line and column out of the location, which lets a test check line_number directly.
  // Without a location both numbers stay empty instead of becoming zero.
  std::optional<ParseError> create_error(const std::string& message,
                                         const std::optional<SourceLocation>& location) override {
    return ParseError(message, location ? std::optional<int>(location->line) : std::nullopt,
                      location ? std::optional<int>(location->column) : std::nullopt, location);
  }
  // Recording does not stop the parse. One source can therefore yield several errors, as the
  // EVALUATE with two WHEN OTHER clauses does.
  void add_error(const ParseError& error) override { errors.push_back(error); }
  // Reduces the errors to their texts, so that a failed comparison prints the messages and
  // positions do not matter to it.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const ParseError& error : errors) out.push_back(error.message());
    return out;
  }
};

// A stream over free-form source with the four parsers and the probe
// registered, and a host that collects errors.
struct Fixture {
  // The context set up below holds the addresses of this object's host and registry. A Fixture
  // must stay where it was built: a copy or a moved one would carry a stream that still points
  // into the old object.
  explicit Fixture(std::string_view source) : stream(cobol_stream(source)) {
    // The whole set is registered for each source, since statements nest: an EVALUATE branch can
    // hold an IF, and an IF branch a MOVE. Parsers are shared as const and so keep no state
    // between statements through this interface.
    for (auto parser : std::vector<std::shared_ptr<const core::IStatementParser>>{
             std::make_shared<IfStatementParser>(), std::make_shared<EvaluateStatementParser>(),
             std::make_shared<StopStatementParser>(), std::make_shared<GoStatementParser>(),
             std::make_shared<ProbeParser>()})
      registry.register_parser(parser);
    // try_parse_nested_statement receives the stream and nothing more, so the context is how the
    // registry and the host travel with it. It has to be set before the first parse.
    stream.set_context(std::make_shared<core::ParseContext>(&host, &registry));
  }
  // Parses one statement through the nested-statement entry point, not by calling a parser
  // directly, so the registry's choice of parser is tested too. The result is null both when no
  // statement was found and when it has another type.
  template <class T>
  std::shared_ptr<T> parse() {
    // An exception from a parser passes through here. Tests that expect one call this function
    // themselves inside EXPECT_THROW.
    NodePtr node = try_parse_nested_statement(stream);
    auto typed = std::dynamic_pointer_cast<T>(node);
    // EXPECT and not ASSERT, because the fatal macros need a function that returns void. Callers
    // follow up with ASSERT_TRUE on the result before they use it.
    EXPECT_NE(typed, nullptr);
    return typed;
  }
  // The next token that is not a line end; "<none>" at the end.
  std::string rest() const { return value_past_noise(stream, "<none>"); }
  // Host and registry are declared ahead of the stream. Members are destroyed in reverse order, so
  // the stream, whose context points at both, goes first.
  Host host;
  core::StatementParserRegistry registry;
  core::TokenStream stream;
};

// Gives a node a short printable name: a probe its verb, another statement its class name, a null
// node "<null>". A nested IF thus appears as "IfStatement" in the expected lists. The cast of a
// null pointer is null again, so the last test is what keeps class_name from being called on
// nothing.
std::string verb_of(const NodePtr& node) {
  auto probe = std::dynamic_pointer_cast<ProbeStatement>(node);
  return probe ? probe->verb : node ? node->class_name() : "<null>";
}

// Keeps statement order and does not descend into nested statements. For "IF A IF B DISPLAY X
// END-IF DISPLAY Y END-IF" the outer branch gives IfStatement, DISPLAY.
std::vector<std::string> verbs(const StatementList& list) {
  std::vector<std::string> out;
  for (const auto& node : list) out.push_back(verb_of(node));
  return out;
}

using Strings = std::vector<std::string>;

// Covers what follows STOP and how much of it is consumed. A bare STOP counts as RUN. An unquoted
// name such as WS-X is not taken as an operand: the type stays RUN and the name is left over.
// RETURNING takes a name or a number but not a quoted literal, so after "STOP RUN RETURNING 'X'"
// there is no value and the literal remains.
TEST(StopParser, Forms) {
  struct Case {
    const char* source;
    // Keywords come out as "RUN" whatever their case, while a literal keeps its own: STOP 'run'
    // gives "run".
    const char* stop_type;
    // Text of the RETURNING or GIVING operand, empty when there is none. A number is kept as text,
    // so GIVING 4 gives "4".
    std::optional<std::string> returning;
    // The word the stream must stand on afterwards. An X here shows that the closing period was
    // consumed with the statement.
    const char* rest;
  } cases[] = {
      {"STOP RUN. X", "RUN", std::nullopt, "X"},
      {"stop run. X", "RUN", std::nullopt, "X"},
      {"STOP 'BYE'. X", "BYE", std::nullopt, "X"},
      {"STOP 0. X", "0", std::nullopt, "X"},
      {"STOP 'run'. X", "run", std::nullopt, "X"},  // a literal is an operand, not RUN
      {"STOP WS-X. ", "RUN", std::nullopt, "WS-X"},
      {"STOP RUN RETURNING RC. X", "RUN", "RC", "X"},
      {"STOP RUN GIVING 4. X", "RUN", "4", "X"},
      {"STOP RETURNING RC. X", "RUN", "RC", "X"},
      {"STOP RUN RETURNING 'X'. ", "RUN", std::nullopt, "X"},
      {"STOP. X", "RUN", std::nullopt, "X"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A fresh stream and host per case, so leftover tokens or errors of one source cannot reach
    // the next.
    Fixture f(c.source);
    auto stmt = f.parse<StopStatement>();
    ASSERT_TRUE(stmt);
    EXPECT_EQ(stmt->stop_type, c.stop_type);
    EXPECT_EQ(stmt->returning, c.returning);
    // rest() reads the same stream, so it has to come after the parse.
    EXPECT_EQ(f.rest(), c.rest);
  }
}

// Calls matches directly, without the registry. The literal's text equals the keyword, so a
// matcher that compared text alone, without the token type, would accept it.
TEST(StopParser, LiteralIsNeverTheVerb) {
  Fixture f("'STOP' RUN.");
  EXPECT_FALSE(StopStatementParser().matches(f.stream));
}

// Checks that GO TO takes a list of names only when DEPENDING closes it. In "GO TO A B" the parser
// must look past B before it knows that B is not a target, and then leave it unread. Commas and
// line ends between the names do not count as names, and TO is optional.
TEST(GoParser, Forms) {
  struct Case {
    const char* source;
    // The first name, also set in the DEPENDING form, where it equals the first entry of targets.
    std::optional<std::string> target;
    // Names as written: the lower-case source gives "para-1", although the keywords around it
    // match in either case.
    Strings targets;
    // Empty unless DEPENDING was read, which tells the two forms of the statement apart.
    std::optional<std::string> variable;
    const char* rest;
  } cases[] = {
      {"GO TO PARA-1. X", "PARA-1", {"PARA-1"}, std::nullopt, "X"},
      {"GO PARA-1. X", "PARA-1", {"PARA-1"}, std::nullopt, "X"},
      {"GO\n TO\n PARA-1. X", "PARA-1", {"PARA-1"}, std::nullopt, "X"},
      {"go to para-1. X", "para-1", {"para-1"}, std::nullopt, "X"},
      {"GO TO A B C DEPENDING ON IDX. X", "A", {"A", "B", "C"}, "IDX", "X"},
      {"GO TO A,\n B,\n C\n DEPENDING ON IDX X", "A", {"A", "B", "C"}, "IDX", "X"},
      {"GO TO A B A DEPENDING ON X. Y", "A", {"A", "B"}, "X", "Y"},
      // Without DEPENDING the further names stay for the next statement.
      {"GO TO A B", "A", {"A"}, std::nullopt, "B"},
      // ON may be left out after DEPENDING.
      {"GO TO A DEPENDING X", "A", {"A"}, "X", "<none>"},
      {"GO TO A B DEPENDING X. Y", "A", {"A", "B"}, "X", "Y"},
      {"GO TO A MOVE B TO C", "A", {"A"}, std::nullopt, "MOVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    auto stmt = f.parse<GoStatement>();
    ASSERT_TRUE(stmt);
    EXPECT_EQ(stmt->target_paragraph, c.target);
    EXPECT_EQ(stmt->target_paragraphs, c.targets);
    EXPECT_EQ(stmt->depending_on_variable, c.variable);
    EXPECT_EQ(f.rest(), c.rest);
    // Each of these forms is accepted silently, including the one that leaves B behind.
    EXPECT_TRUE(f.host.errors.empty());
  }
}

// A missing target does not discard the statement. The node comes back without a target, and
// exactly one error goes to the host.
TEST(GoParser, MissingTargetIsReported) {
  for (const char* source : {"GO", "GO TO", "GO TO\n"}) {
    SCOPED_TRACE(source);
    Fixture f(source);
    auto stmt = f.parse<GoStatement>();
    ASSERT_TRUE(stmt);
    EXPECT_FALSE(stmt->target_paragraph);
    EXPECT_EQ(f.host.messages(), Strings{"GO statement requires a target paragraph"});
    // Fatal, because the next line indexes the list.
    ASSERT_EQ(f.host.errors.size(), 1u);
    EXPECT_EQ(f.host.errors[0].line_number, 1);
  }
}

// Follows the ways an IF can end. END-IF takes a period that follows it directly, but not one
// after a line end, so "END-IF\n. Z" leaves ".". A period in a nested IF closes the outer one as
// well. An ELSE belongs to the innermost IF that has none yet, so in "IF A IF B ... ELSE ... ELSE
// ..." the second goes to IF A. A word that cannot belong to the IF, such as END-PERFORM or a
// second ELSE, is left unread. Empty branches are accepted.
TEST(IfParser, BranchesAndEnds) {
  struct Case {
    const char* source;
    // Direct children of the branch. A nested IF is one entry, and its own branches do not show
    // here.
    Strings then_verbs;
    Strings else_verbs;
    // Tells how the statement ended: "Q" after a period means that the period was taken, "." that
    // it was left for the enclosing parser.
    const char* rest;
  } cases[] = {
      {"IF A = B MOVE C TO D. X", {"MOVE"}, {}, "X"},
      {"IF A THEN DISPLAY X ELSE DISPLAY Y END-IF. Z", {"DISPLAY"}, {"DISPLAY"}, "Z"},
      {"IF A DISPLAY X END-IF\n. Z", {"DISPLAY"}, {}, "."},
      {"if a then display x else display y end-if Z", {"DISPLAY"}, {"DISPLAY"}, "Z"},
      {"IF A. X", {}, {}, "X"},
      {"IF A ELSE DISPLAY Y. X", {}, {"DISPLAY"}, "X"},
      {"IF A DISPLAY X END-PERFORM", {"DISPLAY"}, {}, "END-PERFORM"},
      {"IF A DISPLAY X ELSE ELSE", {"DISPLAY"}, {}, "ELSE"},
      {"IF A IF B DISPLAY X ELSE DISPLAY Y ELSE DISPLAY Z END-IF. Q",
       {"IfStatement"},
       {"DISPLAY"},
       "Q"},
      {"IF A IF B DISPLAY X END-IF DISPLAY Y END-IF Q", {"IfStatement", "DISPLAY"}, {}, "Q"},
      {"IF A IF B DISPLAY X.\n Q", {"IfStatement"}, {}, "Q"},
      // Literals are operands: 'ELSE' and 'MOVE' stay in the condition.
      {"IF X = 'ELSE' DISPLAY Y. Q", {"DISPLAY"}, {}, "Q"},
      {"IF WS-TXN = 'ADD' OR 'MOVE' DISPLAY Y. Q", {"DISPLAY"}, {}, "Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    auto stmt = f.parse<IfStatement>();
    ASSERT_TRUE(stmt);
    // Presence is enough here. The shape of the tree is the subject of the condition builder's
    // tests.
    EXPECT_TRUE(stmt->condition != nullptr);
    EXPECT_EQ(verbs(stmt->then_statements), c.then_verbs);
    EXPECT_EQ(verbs(stmt->else_statements), c.else_verbs);
    EXPECT_EQ(f.rest(), c.rest);
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(f.host.errors.empty()) << f.host.errors.front().message();
  }
}

// The quoted word must survive into the condition as an operand. A loss of the text would not show
// in the branch lists, so the serialised tree is searched for it.
TEST(IfParser, LiteralOperandsKeepTheirText) {
  Fixture f("IF WS-TXN = 'ADD' DISPLAY Y.");
  auto stmt = f.parse<IfStatement>();
  ASSERT_TRUE(stmt && stmt->condition);
  const std::string json = support::dumps(stmt->condition->to_dict());
  // Looks for the bare letters and so does not depend on how the quotes are escaped in the JSON.
  // The dump is printed on failure.
  EXPECT_NE(json.find("ADD"), std::string::npos) << json;
}

// Opens up the nested case to see that the inner IF owns the first ELSE, which the outer verb
// lists alone cannot show. The second half checks recovery when the condition is absent.
TEST(IfParser, NestedBranchesAndMissingCondition) {
  Fixture f("IF A IF B DISPLAY X ELSE DISPLAY Y ELSE DISPLAY Z END-IF.");
  auto outer = f.parse<IfStatement>();
  ASSERT_TRUE(outer);
  // at() throws on an empty branch instead of reading past its end, so a failed parse is reported
  // as a test failure.
  auto inner = std::dynamic_pointer_cast<IfStatement>(outer->then_statements.at(0));
  ASSERT_TRUE(inner);
  EXPECT_EQ(verbs(inner->then_statements), Strings{"DISPLAY"});
  EXPECT_EQ(verbs(inner->else_statements), Strings{"DISPLAY"});
  // The link back to the enclosing statement must be the outer node itself, not an equal copy.
  EXPECT_EQ(inner->parent(), outer.get());

  // THEN directly after IF leaves no words for a condition. The node is kept with a null
  // condition, the branch is still parsed, and the host gets one error, so code that reads IF
  // nodes has to allow for a null condition.
  Fixture missing("IF THEN DISPLAY X.");
  auto stmt = missing.parse<IfStatement>();
  ASSERT_TRUE(stmt);
  EXPECT_EQ(stmt->condition, nullptr);
  EXPECT_EQ(verbs(stmt->then_statements), Strings{"DISPLAY"});
  EXPECT_EQ(missing.host.messages(),
            Strings{"IF statement requires a condition before the THEN branch"});
}

// Two hundred nested IFs pass the nesting limit, and the ParseError leaves the outermost call
// although the host has no mode set. An EVALUATE around the same kind of nesting behaves
// differently, as the last test shows.
TEST(IfParser, DeepNestingRaisesParseError) {
  std::string source;
  for (int i = 0; i < 200; ++i) source += "IF A ";
  source += "DISPLAY X.";
  Fixture f(source);
  // Called without Fixture::parse, since there is no node to cast.
  EXPECT_THROW(try_parse_nested_statement(f.stream), ParseError);
}

// Sorts selector texts into record types and shows which rule wins. A THRU word makes a range,
// split at the first one: 1 THRU 5 THRU 9 gives start "1" and end "5 THRU 9". Next come
// conditions, where OR is reported ahead of AND even if AND stands first. Operators count as whole
// words, so "ANDY" and "X>=1" remain literals. What is left is a literal with its spelling kept.
TEST(EvaluateSelectors, Records) {
  struct Case {
    std::vector<std::string> texts;
    // Compared as text, so the order of the keys and the absence of "operator" where no connective
    // occurs are part of the expectation.
    const char* json;
  } cases[] = {
      {{"ANY"}, R"({"type": "Any"})"},
      {{"any"}, R"({"type": "Any"})"},
      {{"1", "THRU", "5"}, R"({"type": "Range", "start": "1", "end": "5"})"},
      {{"1", "thru", "5", "THRU", "9"}, R"({"type": "Range", "start": "1", "end": "5 THRU 9"})"},
      {{"NOT", "1", "THROUGH", "5"}, R"({"type": "Range", "start": "NOT 1", "end": "5"})"},
      {{"THRU", "5"}, R"({"type": "Range", "start": "", "end": "5"})"},
      {{"A", ">", "5"}, R"({"type": "Condition", "text": "A > 5"})"},
      {{"A", "=", "1", "AND", "B", "=", "2", "OR", "C"},
       R"({"type": "Condition", "text": "A = 1 AND B = 2 OR C", "operator": "OR"})"},
      {{"A", "AND", "B"}, R"({"type": "Condition", "text": "A AND B", "operator": "AND"})"},
      {{"X OR Y"}, R"({"type": "Condition", "text": "X OR Y", "operator": "OR"})"},
      {{"ANDY"}, R"({"type": "Literal", "value": "ANDY"})"},
      {{"X>=1"}, R"({"type": "Literal", "value": "X>=1"})"},
      {{"TRUE"}, R"({"type": "Literal", "value": "TRUE"})"},
      {{"'   '"}, R"({"type": "Literal", "value": "'   '"})"},
      // One plain word takes a shorter way to the same records.
      {{"thru"}, R"({"type": "Range", "start": "", "end": ""})"},
      {{"or"}, R"({"type": "Condition", "text": "or", "operator": "OR"})"},
      {{"And"}, R"({"type": "Condition", "text": "And", "operator": "AND"})"},
      {{"not"}, R"({"type": "Condition", "text": "not"})"},
      {{"<>"}, R"({"type": "Condition", "text": "<>"})"},
      {{"anyway"}, R"({"type": "Literal", "value": "anyway"})"},
      {{"ws-code"}, R"({"type": "Literal", "value": "ws-code"})"},
  };
  for (const Case& c : cases) {
    auto record = build_when_selector(c.texts);
    ASSERT_TRUE(record);
    EXPECT_EQ(support::dumps(record->to_json()), c.json);
  }
  // Blank texts give no record at all, so a caller must test the result before using it. Quoted
  // blanks, as in the case above, do count as a literal.
  EXPECT_FALSE(build_when_selector({"", "  "}));
}

// Runs the selector scan by itself, on text that starts just after a WHEN. A gap beside ALSO is
// noted as an issue but adds no selector, so "1 ALSO ALSO 2" still counts two. A lone ALSO has a
// gap on both sides and gives the issue twice. A range without an end, "1 THRU", is noted too, yet
// still counts as one selector.
TEST(EvaluateSelectors, IssuesAndCounts) {
  struct Case {
    const char* source;
    std::size_t count;
    Strings issues;
    // The word that stopped the scan, left for the caller to read: the next WHEN, END-EVALUATE or
    // the first verb of the clause.
    const char* rest;
  } cases[] = {
      {"1 ALSO 2 WHEN", 2, {}, "WHEN"},
      {"ALSO 1 WHEN", 1, {"Consecutive ALSO keywords without selector"}, "WHEN"},
      {"1 ALSO ALSO 2 WHEN", 2, {"Consecutive ALSO keywords without selector"}, "WHEN"},
      {"1 ALSO END-EVALUATE", 1, {"Consecutive ALSO keywords without selector"}, "END-EVALUATE"},
      {"ALSO WHEN",
       0,
       {"Consecutive ALSO keywords without selector", "Consecutive ALSO keywords without selector"},
       "WHEN"},
      {"WHEN", 0, {}, "WHEN"},
      {"1 THRU MOVE", 1, {"THRU/THROUGH range is incomplete - missing end value"}, "MOVE"},
      // Literals never stop the scan: 'DELETE' is a selector value.
      {"'DELETE' DISPLAY", 1, {}, "DISPLAY"},
      {"'' DISPLAY", 1, {}, "DISPLAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    // Issues come back in the result here. The EVALUATE parser is what turns problems into host
    // errors, so this test reads no host messages.
    WhenSelectors result = parse_when_selectors(f.stream);
    EXPECT_EQ(result.selector_count, c.count);
    // The count and the list must agree, since the count is what gets compared with the number of
    // subjects.
    EXPECT_EQ(result.selectors.size(), c.count);
    EXPECT_EQ(result.issues, c.issues);
    EXPECT_EQ(f.rest(), c.rest);
  }
  Fixture literal("'' DISPLAY");
  EXPECT_EQ(parse_when_selectors(literal.stream).selectors.at(0).to_json()["value"], "\"\"");
}

// One source with everything the EVALUATE parser should make of it: the node's parts, the reports
// and the stopping point.
struct EvaluateCase {
  const char* source;
  // Zero is a valid expectation: "EVALUATE WHEN 1 ALSO 2" has no subjects, and then no mismatch of
  // the selector count is reported.
  std::size_t subjects;
  Strings clause_verbs;  // one entry per WHEN clause: its verbs joined by '+'
  // Empty means that there must be no default clause, which differs from a default clause with no
  // statements, written "".
  std::optional<std::string> default_verbs;
  Strings messages;
  const char* rest;
};

// Flattens a clause into one string, so that a list of clauses compares as a list of strings.
// DISPLAY and MOVE give "DISPLAY+MOVE", and a clause without statements gives "", which still
// shows that the clause exists.
std::string joined(const StatementList& list) {
  std::string out;
  for (const auto& node : list) out += (out.empty() ? "" : "+") + verb_of(node);
  return out;
}

// Checks structure, reports and stopping point together, for sound and broken sources alike.
// Broken ones still give a node: two WHEN OTHER clauses merge into one default, "DISPLAY+MOVE",
// with two messages, and a WHEN without selectors stays as an empty clause. END-EVALUATE leaves a
// following period unread, unlike END-IF. A period inside a clause ends the statement without a
// complaint about END-EVALUATE, while running out of text does not.
TEST(EvaluateParser, Shapes) {
  const EvaluateCase cases[] = {
      {"EVALUATE A WHEN 1 DISPLAY X END-EVALUATE. Q", 1, {"DISPLAY"}, std::nullopt, {}, "."},
      {"EVALUATE A WHEN 1 DISPLAY X. Q", 1, {"DISPLAY"}, std::nullopt, {}, "Q"},
      {"EVALUATE TRUE\n WHEN A = 1\n DISPLAY X\n MOVE A TO B\n WHEN OTHER\n CONTINUE\n "
       "END-EVALUATE Q",
       1,
       {"DISPLAY+MOVE"},
       "CONTINUE",
       {},
       "Q"},
      {"EVALUATE A END-EVALUATE Q",
       1,
       {},
       std::nullopt,
       {"EVALUATE statement must have at least one WHEN clause"},
       "Q"},
      {"EVALUATE A WHEN OTHER DISPLAY X END-EVALUATE", 1, {}, "DISPLAY", {}, "<none>"},
      {"EVALUATE A WHEN OTHER DISPLAY X WHEN OTHER MOVE Y TO Z END-EVALUATE",
       1,
       {},
       "DISPLAY+MOVE",
       {"WHEN OTHER must be the last WHEN clause", "Multiple WHEN OTHER clauses not allowed"},
       "<none>"},
      {"EVALUATE A WHEN OTHER DISPLAY X WHEN 1 MOVE Y TO Z END-EVALUATE",
       1,
       {"MOVE"},
       "DISPLAY",
       {"WHEN OTHER must be the last WHEN clause"},
       "<none>"},
      {"EVALUATE A ALSO B WHEN 1 DISPLAY X END-EVALUATE",
       2,
       {"DISPLAY"},
       std::nullopt,
       {"Selector count mismatch: expected 2 selectors, got 1"},
       "<none>"},
      {"EVALUATE A WHEN WHEN 1 DISPLAY X END-EVALUATE",
       1,
       {"", "DISPLAY"},
       std::nullopt,
       {"WHEN clause must have at least one selector"},
       "<none>"},
      {"EVALUATE WHEN 1 ALSO 2 DISPLAY X END-EVALUATE", 0, {"DISPLAY"}, std::nullopt, {}, "<none>"},
      {"EVALUATE A WHEN 1 DISPLAY X",
       1,
       {"DISPLAY"},
       std::nullopt,
       {"EVALUATE statement missing END-EVALUATE terminator"},
       "<none>"},
      {"EVALUATE A MOVE X TO Y",
       1,
       {},
       std::nullopt,
       {"EVALUATE statement must have at least one WHEN clause",
        "EVALUATE statement missing END-EVALUATE terminator"},
       "MOVE"},
      // Literal selectors and subjects are operands, never clause words.
      {"EVALUATE WS-TXN WHEN 'DELETE' DISPLAY X WHEN 'WHEN' MOVE A TO B END-EVALUATE",
       1,
       {"DISPLAY", "MOVE"},
       std::nullopt,
       {},
       "<none>"},
      {"evaluate a when other display x end-evaluate", 1, {}, "DISPLAY", {}, "<none>"},
      // A period after the subjects: before a WHEN it is passed over and
      // the WHENs stay; elsewhere it ends the statement.
      {"EVALUATE X.\n WHEN 'A' DISPLAY Y\n WHEN OTHER CONTINUE END-EVALUATE Q",
       1,
       {"DISPLAY"},
       "CONTINUE",
       {},
       "Q"},
      {"EVALUATE X ALSO Y . WHEN 1 ALSO 2 DISPLAY Z. Q", 2, {"DISPLAY"}, std::nullopt, {}, "Q"},
      {"EVALUATE X.\n Q MOVE A TO B",
       1,
       {},
       std::nullopt,
       {"EVALUATE statement must have at least one WHEN clause",
        "EVALUATE statement missing END-EVALUATE terminator"},
       "Q"},
      // A nested EVALUATE's closing period closes the outer one too.
      {"EVALUATE A WHEN 1 EVALUATE B WHEN 2 DISPLAY X.\n Q",
       1,
       {"EvaluateStatement"},
       std::nullopt,
       {},
       "Q"},
      {"EVALUATE A WHEN 1 IF B DISPLAY X END-IF WHEN 2 CONTINUE END-EVALUATE",
       1,
       {"IfStatement", "CONTINUE"},
       std::nullopt,
       {},
       "<none>"},
  };
  for (const EvaluateCase& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    auto stmt = f.parse<EvaluateStatement>();
    ASSERT_TRUE(stmt);
    EXPECT_EQ(stmt->subjects.size(), c.subjects);
    Strings clauses;
    // WHEN OTHER is not among these clauses, so it is compared separately below.
    for (const auto& clause : stmt->when_clauses) clauses.push_back(joined(clause->statements));
    EXPECT_EQ(clauses, c.clause_verbs);
    if (c.default_verbs) {
      // Fatal, because the next two checks dereference the pointer.
      ASSERT_TRUE(stmt->default_when);
      // OTHER is not stored as a selector. The default clause is recognised by its place in the
      // node.
      EXPECT_TRUE(stmt->default_when->selectors.empty());
      EXPECT_EQ(joined(stmt->default_when->statements), *c.default_verbs);
    } else {
      EXPECT_FALSE(stmt->default_when);
    }
    // Compared even when empty, so an unexpected report fails a sound source.
    EXPECT_EQ(f.host.messages(), c.messages);
    EXPECT_EQ(f.rest(), c.rest);
  }
}

// WHEN phrases with no statement between them run the statements of the
// last one; a phrase that ends the EVALUATE runs nothing.
TEST(EvaluateParser, EmptyWhenPhrasesRunTheNextClausesStatements) {
  const struct {
    const char* source;
    Strings runs;  // per WHEN phrase: the verbs it runs, "OTHER:" for WHEN OTHER's
  } cases[] = {
      {"EVALUATE A WHEN 1 WHEN 2 DISPLAY X WHEN 3 CONTINUE END-EVALUATE",
       {"DISPLAY", "DISPLAY", "CONTINUE"}},
      {"EVALUATE A WHEN 1 WHEN 2 WHEN 3 MOVE A TO B DISPLAY B END-EVALUATE",
       {"MOVE+DISPLAY", "MOVE+DISPLAY", "MOVE+DISPLAY"}},
      {"EVALUATE A ALSO B WHEN 1 ALSO 2 WHEN 3 ALSO 4 DISPLAY X WHEN OTHER CONTINUE END-EVALUATE",
       {"DISPLAY", "DISPLAY"}},
      {"EVALUATE A WHEN 1 WHEN 2 DISPLAY X.", {"DISPLAY", "DISPLAY"}},
      {"EVALUATE A WHEN 1 DISPLAY X WHEN 2 END-EVALUATE", {"DISPLAY", ""}},
      {"EVALUATE A WHEN 1 WHEN OTHER DISPLAY X END-EVALUATE", {"OTHER:DISPLAY"}},
      {"EVALUATE A WHEN OTHER DISPLAY X WHEN 1 END-EVALUATE", {""}},
      {"EVALUATE A WHEN 1 WHEN 2 EVALUATE B WHEN 3 WHEN 4 DISPLAY X END-EVALUATE END-EVALUATE",
       {"EvaluateStatement", "EvaluateStatement"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    auto stmt = f.parse<EvaluateStatement>();
    ASSERT_TRUE(stmt);
    Strings runs;
    // Gives one entry per clause in when_clauses, naming the clause whose statements run. WHEN
    // OTHER has no entry of its own: "WHEN 1 WHEN OTHER DISPLAY X" gives the single entry
    // "OTHER:DISPLAY".
    for (const WhenClause* clause : stmt->running_clauses()) {
      // A phrase that runs nothing is still represented by a clause, one with an empty statement
      // list, and not by a null pointer.
      ASSERT_TRUE(clause);
      // Identity, not content, marks the default clause. With no WHEN OTHER the right side is null
      // and cannot equal the clause checked above.
      runs.push_back((clause == stmt->default_when.get() ? "OTHER:" : "") +
                     joined(clause->statements));
    }
    EXPECT_EQ(runs, c.runs);
  }
}

// Stray ALSO words and line ends among the subjects are passed over without a report, whereas the
// selector scan notes a gap beside ALSO as an issue.
TEST(EvaluateParser, SubjectsAndSelectorsSkipLayout) {
  Fixture f("EVALUATE ALSO A ALSO ALSO\n B WHEN 1\n ALSO 'x' DISPLAY X END-EVALUATE");
  auto stmt = f.parse<EvaluateStatement>();
  ASSERT_TRUE(stmt);
  ASSERT_EQ(stmt->subjects.size(), 2u);
  // std::get throws if the subject is held as something other than a string, so this checks the
  // kind of subject as well as its text.
  EXPECT_EQ(std::get<std::string>(stmt->subjects[0]), "A");
  EXPECT_EQ(std::get<std::string>(stmt->subjects[1]), "B");
  ASSERT_EQ(stmt->when_clauses.size(), 1u);
  Json selectors = Json::array();
  for (const auto& selector : stmt->when_clauses[0]->selectors)
    selectors.push_back(selector.to_json());
  // A literal is written with double quotes whatever the source used, so 'x' arrives as "x",
  // escaped once more in the JSON text. The number 1 stays unquoted inside its string.
  EXPECT_EQ(support::dumps(selectors),
            R"([{"type": "Literal", "value": "1"}, {"type": "Literal", "value": "\"x\""}])");
  EXPECT_TRUE(f.host.errors.empty());
}

// Under a subject TRUE or FALSE a WHEN object is a condition: a
// condition-name reads as one, qualified or subscripted; a value subject's
// selectors, ANY, TRUE and literals stay what they are.
TEST(EvaluateParser, ConditionNamesUnderTrueOrFalseAreConditions) {
  const struct {
    const char* source;
    // The raw strings need the delimiter j: the text "F-ON ( 2 )" contains a closing bracket
    // followed by a quote, which would end a plain raw string early. Selectors pair with subjects
    // by position, so under TRUE ALSO WS-N the first name becomes a condition and the second stays
    // a literal.
    const char* selectors;
  } cases[] = {
      {"EVALUATE TRUE WHEN F-ON CONTINUE END-EVALUATE",
       R"j([{"type": "Condition", "text": "F-ON"}])j"},
      {"EVALUATE false WHEN F-ON OF WS-F CONTINUE END-EVALUATE",
       R"j([{"type": "Condition", "text": "F-ON OF WS-F"}])j"},
      {"EVALUATE TRUE WHEN F-ON (2) CONTINUE END-EVALUATE",
       R"j([{"type": "Condition", "text": "F-ON ( 2 )"}])j"},
      {"EVALUATE TRUE ALSO WS-N WHEN F-ON ALSO F-OFF CONTINUE END-EVALUATE",
       R"j([{"type": "Condition", "text": "F-ON"}, {"type": "Literal", "value": "F-OFF"}])j"},
      {"EVALUATE WS-N ALSO TRUE WHEN 1 ALSO ANY CONTINUE END-EVALUATE",
       R"j([{"type": "Literal", "value": "1"}, {"type": "Any"}])j"},
      {"EVALUATE TRUE WHEN TRUE CONTINUE END-EVALUATE",
       R"j([{"type": "Literal", "value": "TRUE"}])j"},
      {"EVALUATE TRUE WHEN 'Y' CONTINUE END-EVALUATE",
       R"j([{"type": "Literal", "value": "\"Y\""}])j"},
      {"EVALUATE TRUE WHEN A = 1 OR F-ON CONTINUE END-EVALUATE",
       R"j([{"type": "Condition", "text": "A = 1 OR F-ON", "operator": "OR"}])j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    auto stmt = f.parse<EvaluateStatement>();
    ASSERT_TRUE(stmt);
    // Fatal, because the clause is then taken by index.
    ASSERT_EQ(stmt->when_clauses.size(), 1u);
    Json selectors = Json::array();
    for (const auto& selector : stmt->when_clauses[0]->selectors)
      selectors.push_back(selector.to_json());
    EXPECT_EQ(support::dumps(selectors), c.selectors);
  }
}

// The second clause holds an IF nest beyond the limit. With no mode set, EVALUATE catches the
// error, records it and returns what it has, including the clause that failed. Under FAIL_FAST the
// same error reaches the caller.
TEST(EvaluateParser, NestedErrorIsRecordedAndPartialNodeKept) {
  std::string source = "EVALUATE A WHEN 1 DISPLAY X WHEN 2 ";
  for (int i = 0; i < 200; ++i) source += "IF B ";
  source += "DISPLAY Y.";
  Fixture f(source);
  auto stmt = f.parse<EvaluateStatement>();
  ASSERT_TRUE(stmt);
  EXPECT_EQ(stmt->location->line, 1);
  EXPECT_EQ(stmt->when_clauses.size(), 2u);
  // One failure gives one report, although it arises many levels down: the IFs on the way up add
  // nothing.
  ASSERT_EQ(f.host.errors.size(), 1u);
  EXPECT_NE(f.host.errors[0].message().find("nested"), std::string::npos);

  // The first stream has been read, so the second run needs a new fixture on the same source.
  Fixture fail_fast(source);
  // Has to be set before the parse below, because the parser asks the host when it handles the
  // error.
  fail_fast.host.mode = ErrorRecoveryMode::FAIL_FAST;
  EXPECT_THROW(try_parse_nested_statement(fail_fast.stream), ParseError);
}

}  // namespace
}  // namespace korvane::testing
