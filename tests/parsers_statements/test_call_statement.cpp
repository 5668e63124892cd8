// CALL (program name, USING list, RETURNING/GIVING, handler bodies, their
// endings and errors) and ENTRY, on snippets and on whole programs.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/parsers/statements/call_statement.hpp"
#include "korvane/parsers/statements/display_statement.hpp"
#include "korvane/parsers/statements/entry_statement.hpp"
#include "korvane/parsers/statements/evaluate_statement.hpp"
#include "korvane/parsers/statements/if_statement.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/move_statement.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"
#include "program_fixture.hpp"
#include "statement_fixture.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;
using namespace models::statements;
using Strings = std::vector<std::string>;

// Collects errors and warnings, all errors by default.
struct Host : MessageHost {
  // COLLECT_ALL is only the starting mode. The fail-fast test overwrites it on the finished
  // fixture, before parsing, and the change takes effect because the parse context is given the
  // host's address.
  Host() { mode = ErrorRecoveryMode::COLLECT_ALL; }
};

// BOOM takes its verb and raises a ParseError there; SWALLOW takes every
// token to the end and then raises.
class FailingParser : public core::IStatementParser {
 public:
  bool matches(core::ITokenStream& stream) const override {
    // Only peeks, so a refusal leaves the stream as it was for the next parser that is asked.
    const std::string word = token_value_upper(stream.peek(0));
    return word == "BOOM" || word == "SWALLOW";
  }
  // The context argument is ignored and nothing is recorded here. Whether the error ends up on the
  // host or reaches the caller is therefore decided wholly by the code that called this parser.
  NodePtr parse(core::ITokenStream& stream, core::ParseContext*) const override {
    // The reference is used again in the throw below, after SWALLOW may have consumed many more
    // tokens, so it relies on consumed tokens staying in place inside the stream.
    const Token& verb = stream.consume();
    // Draining the stream leaves recovery nothing to skip to. BOOM is the opposite case: its
    // operands are still in the stream and have to be passed over before the body can go on.
    if (support::ascii_upper(verb.value) == "SWALLOW") {
      while (!stream.is_empty()) stream.consume();
    }
    throw ParseError("boom", verb.location.line, verb.location.column, verb.location);
  }
};

// How much the parsers can reach through the stream. kRegistry gives them the host and the
// statement parsers; kContextOnly gives the host alone, so messages are kept but no nested
// statement finds a parser; kNothing sets no context at all.
enum class Attach { kRegistry, kContextOnly, kNothing };

// A stream over free-form source with CALL, ENTRY, IF, EVALUATE, DISPLAY,
// MOVE and the failing parser registered, and a host that collects errors
// and warnings.
struct Fixture {
  // The context set on the stream is built from the addresses of this object's own host and
  // registry, so a fixture has to stay where it was built; a copy's stream would still refer to
  // the members of the first one.
  explicit Fixture(std::string_view source, Attach attach = Attach::kRegistry)
      : stream(cobol_stream(source)) {
    // The registry is filled for every Attach value. Only the context decides whether the stream
    // can reach it.
    for (auto parser : std::vector<std::shared_ptr<const core::IStatementParser>>{
             std::make_shared<FailingParser>(), std::make_shared<IfStatementParser>(),
             std::make_shared<EvaluateStatementParser>(),
             std::make_shared<DisplayStatementParser>(), std::make_shared<MoveStatementParser>(),
             std::make_shared<CallStatementParser>(), std::make_shared<EntryStatementParser>()})
      registry.register_parser(parser);
    // With kNothing neither branch runs, and the stream keeps the state cobol_stream gave it.
    if (attach == Attach::kRegistry)
      stream.set_context(std::make_shared<core::ParseContext>(&host, &registry));
    else if (attach == Attach::kContextOnly)
      stream.set_context(std::make_shared<core::ParseContext>(&host));
  }
  // Runs one parser on the fixture's stream and returns the node as T. It returns a value, so it
  // can use only EXPECT checks, not ASSERT ones; after a wrong type the result is null, and
  // callers test it before reading fields.
  template <class T>
  std::shared_ptr<T> parse(const core::IStatementParser& parser) {
    EXPECT_TRUE(parser.matches(stream));
    // Only the stream is passed, so the host and the registry are found through the context set on
    // it.
    auto typed = std::dynamic_pointer_cast<T>(parser.parse(stream));
    EXPECT_NE(typed, nullptr);
    return typed;
  }
  std::shared_ptr<CallStatement> call() { return parse<CallStatement>(CallStatementParser()); }
  // The next token that is not a line end; "<none>" at the end.
  std::string rest() const { return value_past_noise(stream, "<none>"); }
  // The host and the registry are declared before the stream, so they are destroyed after it. The
  // stream's context was given pointers to both, and this order keeps them valid for as long as
  // the stream exists.
  Host host;
  core::StatementParserRegistry registry;
  core::TokenStream stream;
};

// DISPLAY statements by their first item (quotes dropped), others by type.
std::string label(const NodePtr& node) {
  // A DISPLAY is named by its text so that a table can tell several apart. The source 'E' is held
  // as "E" with double quotes, three characters, and substr(1, 1) leaves E. A DISPLAY without
  // items gives an empty label.
  if (auto display = std::dynamic_pointer_cast<DisplayStatement>(node)) {
    std::string item = display->display_items.empty() ? "" : display->display_items[0];
    if (item.size() >= 2 && item.front() == '"') item = item.substr(1, item.size() - 2);
    return item;
  }
  // A null node, or one that is not a CobolStatement, becomes "<node>" instead of crashing the
  // comparison, so the failure message still shows the whole list.
  auto statement = std::dynamic_pointer_cast<CobolStatement>(node);
  return statement ? statement->statement_type : "<node>";
}

// Keeps a clause that is not set (nullopt) apart from one that is set but has no statements (an
// empty list). The handler tests depend on this: ON OVERFLOW END-CALL is expected to give an empty
// list, while an ON EXCEPTION without statements is expected to stay unset.
std::optional<Strings> labels(const ClauseField& clause) {
  if (!clause) return std::nullopt;
  Strings out;
  for (const auto& node : *clause) out.push_back(label(node));
  return out;
}

// Joins the name and the passing mode, as in "A/REFERENCE", so that one comparison checks the
// names, the modes, their pairing and their order.
Strings params(const CallStatement& call) {
  Strings out;
  for (const auto& p : call.using_parameters) out.push_back(p.name + "/" + p.passing_mode);
  return out;
}

TEST(CallParser, ClaimsTheVerbNeverALiteral) {
  CallStatementParser call;
  EntryStatementParser entry;
  for (const char* source : {"CALL 'P'.", "call 'P'.", "ENTRY 'E'."}) {
    Fixture f(source);
    // Comparing the two answers with NE means that exactly one of the parsers claims the source;
    // both or neither would fail.
    EXPECT_NE(call.matches(f.stream), entry.matches(f.stream)) << source;
  }
  // The first two sources hold the verb's text inside a literal, so comparing the token's value
  // alone would not be enough. CALLER begins with CALL but is a longer word.
  for (const char* source : {"'CALL' X", "'ENTRY' X", "CALLER X"}) {
    Fixture f(source);
    EXPECT_FALSE(call.matches(f.stream)) << source;
    EXPECT_FALSE(entry.matches(f.stream)) << source;
  }
}

TEST(CallParser, ProgramUsingReturningGiving) {
  // One row: the source, the expected fields, and in rest the value of the first token the CALL
  // leaves behind. A rest of X after "A. X" shows that the CALL consumed its period.
  struct Case {
    const char* source;
    const char* program;
    bool dynamic;
    Strings params;
    // Two separate fields: RETURNING B fills only the first and GIVING B only the second, so a row
    // also checks that the other one stayed unset.
    std::optional<std::string> returning, giving;
    const char* rest;
  };
  // A passing mode holds until another one is named: in "BY CONTENT A BY X" the second BY names
  // none, so X is still CONTENT. A repeated RETURNING replaces the earlier name, so B wins over A.
  // A literal after RETURNING is not accepted as a name; the statement ends there without a
  // message and LIT is the next token.
  const Case cases[] = {
      {"CALL 'PROG'. X", "PROG", false, {}, {}, {}, "X"},
      {"CALL WS-PGM USING A. X", "WS-PGM", true, {"A/REFERENCE"}, {}, {}, "X"},
      {"CALL 'P' USING A B C. X",
       "P",
       false,
       {"A/REFERENCE", "B/REFERENCE", "C/REFERENCE"},
       {},
       {},
       "X"},
      {"call 'p' using by content a b by value c d. X",
       "p",
       false,
       {"a/CONTENT", "b/CONTENT", "c/VALUE", "d/VALUE"},
       {},
       {},
       "X"},
      {"CALL 'P' USING A,\n  B\n  C. X",
       "P",
       false,
       {"A/REFERENCE", "B/REFERENCE", "C/REFERENCE"},
       {},
       {},
       "X"},
      {"CALL 'P' USING 'LIT' OMITTED. X",
       "P",
       false,
       {"\"LIT\"/REFERENCE", "OMITTED/REFERENCE"},
       {},
       {},
       "X"},
      {"CALL 'P' USING BY REFERENCE. X", "P", false, {}, {}, {}, "X"},
      {"CALL 'P' USING BY CONTENT A BY X. Y", "P", false, {"A/CONTENT", "X/CONTENT"}, {}, {}, "Y"},
      // Literals and figurative constants are operands.
      {"CALL 'P' USING BY VALUE 5 ZERO 123 BY CONTENT SPACES. X",
       "P",
       false,
       {"5/VALUE", "ZERO/VALUE", "123/VALUE", "SPACES/CONTENT"},
       {},
       {},
       "X"},
      // One parameter each, and the statement goes on past them.
      {"CALL 'P' USING BY REFERENCE ADDRESS OF X A OF B IN C T (1) BY CONTENT LENGTH OF L "
       "RETURNING R. X",
       "P",
       false,
       {"ADDRESS OF X/REFERENCE", "A OF B IN C/REFERENCE", "T ( 1 )/REFERENCE",
        "LENGTH OF L/CONTENT"},
       "R",
       {},
       "X"},
      // BY may be left out before the passing mode.
      {"CALL 'P' USING VALUE X. Y", "P", false, {"X/VALUE"}, {}, {}, "Y"},
      {"CALL 'P' USING REFERENCE A CONTENT B. Y",
       "P",
       false,
       {"A/REFERENCE", "B/CONTENT"},
       {},
       {},
       "Y"},
      {"CALL 'P' USING A RETURNING B. X", "P", false, {"A/REFERENCE"}, "B", {}, "X"},
      {"CALL 'P' USING A GIVING B. X", "P", false, {"A/REFERENCE"}, {}, "B", "X"},
      {"CALL 'P' RETURNING A RETURNING B. X", "P", false, {}, "B", {}, "X"},
      {"CALL 'P' RETURNING 'LIT'. X", "P", false, {}, {}, {}, "LIT"},
      // A second USING starts again BY REFERENCE.
      {"CALL 'P' USING BY CONTENT A USING B. X",
       "P",
       false,
       {"A/CONTENT", "B/REFERENCE"},
       {},
       {},
       "X"},
      // Literals are never keywords: program, parameters.
      {"CALL 'USING' USING 'ON' 'END-CALL' 'RETURNING'. X",
       "USING",
       false,
       {"\"ON\"/REFERENCE", "\"END-CALL\"/REFERENCE", "\"RETURNING\"/REFERENCE"},
       {},
       {},
       "X"},
      // Endings: END-CALL (the period after it stays), a verb, a paragraph.
      {"CALL 'P' USING A END-CALL. X", "P", false, {"A/REFERENCE"}, {}, {}, "."},
      {"CALL 'P' USING A\n  DISPLAY 'X'", "P", false, {"A/REFERENCE"}, {}, {}, "DISPLAY"},
      {"CALL 'P' USING A\n  move 1 to b", "P", false, {"A/REFERENCE"}, {}, {}, "move"},
      {"CALL 'P'\n PARA-2.", "P", false, {}, {}, {}, "PARA-2"},
      {"CALL 'P' USING A end-call", "P", false, {"A/REFERENCE"}, {}, {}, "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    auto call = f.call();
    // A failed ASSERT leaves the whole test function, so the rows after a null node are not run.
    // The EXPECT checks below let the table go on.
    ASSERT_TRUE(call);
    EXPECT_EQ(call->called_program, c.program);
    EXPECT_EQ(call->is_dynamic(), c.dynamic);
    EXPECT_EQ(params(*call), c.params);
    EXPECT_EQ(call->returning_parameter, c.returning);
    EXPECT_EQ(call->giving_parameter, c.giving);
    // No row in this table has a handler phrase, so all three clauses must be unset, not merely
    // empty.
    EXPECT_FALSE(call->on_exception || call->not_on_exception || call->on_overflow);
    EXPECT_EQ(f.rest(), c.rest);
    // The streamed errors[0] is evaluated only when the check fails, that is, when there is at
    // least one error, so an empty list is never indexed.
    EXPECT_TRUE(f.host.errors.empty()) << f.host.errors[0];
    EXPECT_TRUE(f.host.warnings.empty()) << f.host.warnings[0];
  }
}

TEST(CallParser, ProgramNameProblemsAreReportedAndTheNodeKept) {
  struct Case {
    const char* source;
    const char* message;
    int line, column;
    const char* rest;
  };
  const Case cases[] = {
      {"  CALL", "CALL statement requires a program name (literal or variable)", 1, 3, "<none>"},
      {"CALL\n  . X", "Expected program name (literal or identifier), found PERIOD", 2, 3, "X"},
      {"CALL 12.5 USING A. X",
       "Expected program name (literal or identifier), found NUMERIC_LITERAL", 1, 6, "USING"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    auto call = f.call();
    ASSERT_TRUE(call);
    // The name is left unset rather than empty, and no parameters are read, so later code can
    // recognise a CALL without a program by the missing value.
    EXPECT_FALSE(call->called_program);
    EXPECT_TRUE(call->using_parameters.empty());
    EXPECT_EQ(f.host.errors, Strings{c.message});
    // An ASSERT because the next lines index the list; continuing with an empty one would be
    // undefined behaviour.
    ASSERT_EQ(f.host.error_locations.size(), 1u);
    EXPECT_EQ(f.host.error_locations[0]->line, c.line);
    EXPECT_EQ(f.host.error_locations[0]->column, c.column);
    EXPECT_EQ(f.rest(), c.rest);

    // Without a parse context: the same node and tokens, nothing reported.
    Fixture bare(c.source, Attach::kNothing);
    auto same = bare.call();
    ASSERT_TRUE(same);
    EXPECT_FALSE(same->called_program);
    // Reporting must not influence reading: the same tokens have to be consumed whether or not
    // there is a host to tell.
    EXPECT_EQ(bare.rest(), c.rest);
  }
}

TEST(CallParser, HandlerBodies) {
  struct Case {
    const char* source;
    // For these fields {} means that the clause is not set, while Strings{} means that it is set
    // with no statements. The two are not interchangeable in the rows below.
    std::optional<Strings> on_exception, not_on_exception, on_overflow;
    const char* rest;
  };
  // Watch the period in rest. After an explicit END-CALL it is left for the caller, so rest is
  // "."; when the period itself closes the statement it is consumed and rest is the word after it.
  // ON alone does not commit the parser: in ON ERROR the token ON is still unread at the end.
  const Case cases[] = {
      {"CALL 'P' ON EXCEPTION DISPLAY 'E' NOT ON EXCEPTION DISPLAY 'N' END-CALL. X",
       Strings{"E"},
       Strings{"N"},
       {},
       "."},
      {"CALL 'P' on exception display 'e' display 'f' end-call X", Strings{"e", "f"}, {}, {}, "X"},
      {"CALL 'P' ON OVERFLOW END-CALL X", {}, {}, Strings{}, "X"},
      {"CALL 'P' ON EXCEPTION NOT ON EXCEPTION DISPLAY 'N'. X", {}, Strings{"N"}, {}, "X"},
      // The words of a phrase may stand on separate lines.
      {"CALL 'P' ON\n EXCEPTION DISPLAY 'E' NOT\n ON\n EXCEPTION DISPLAY 'N'. X",
       Strings{"E"},
       Strings{"N"},
       {},
       "X"},
      // ON OVERFLOW's body ends at NOT ON ..., which opens the next phrase.
      {"CALL 'P' ON OVERFLOW DISPLAY 'O' NOT ON EXCEPTION DISPLAY 'N' END-CALL X",
       {},
       Strings{"N"},
       Strings{"O"},
       "X"},
      // Implicit end by the period, which the CALL takes.
      {"CALL 'P' USING A ON EXCEPTION DISPLAY 'E'\n MOVE 1 TO B. DISPLAY 'AFTER'.",
       Strings{"E", "MOVE"},
       {},
       {},
       "DISPLAY"},
      // A nested statement took the period: the body and the CALL end there.
      {"CALL 'P' ON EXCEPTION IF A DISPLAY 'E'. DISPLAY 'AFTER'.",
       Strings{"IF"},
       {},
       {},
       "DISPLAY"},
      {"CALL 'P' ON EXCEPTION IF A DISPLAY 'E'.\n PARA-2.", Strings{"IF"}, {}, {}, "PARA-2"},
      // ON may be left out.
      {"CALL 'P' NOT EXCEPTION DISPLAY 'X'", {}, Strings{"X"}, {}, "<none>"},
      {"CALL 'P' USING A B OVERFLOW DISPLAY 'X'", {}, {}, Strings{"X"}, "<none>"},
      // Not a handler: the statement ends before ON.
      {"CALL 'P' ON ERROR DISPLAY 'X'", {}, {}, {}, "ON"},
      // A token that cannot begin a statement ends the body and the CALL.
      {"CALL 'P' ON EXCEPTION DISPLAY 'E' END-CALL", Strings{"E"}, {}, {}, "<none>"},
      {"CALL 'P' ON EXCEPTION TO X", {}, {}, {}, "TO"},
      // A paragraph left behind by a missing period ends the body.
      {"CALL 'P' ON EXCEPTION\n PARA-2.\n DISPLAY 'X'.", {}, {}, {}, "PARA-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    auto call = f.call();
    ASSERT_TRUE(call);
    EXPECT_EQ(labels(call->on_exception), c.on_exception);
    EXPECT_EQ(labels(call->not_on_exception), c.not_on_exception);
    EXPECT_EQ(labels(call->on_overflow), c.on_overflow);
    EXPECT_EQ(f.rest(), c.rest);
    // No row may leave a message, not even those whose body stops at a word such as TO. Ending a
    // body early is normal control flow here, not an error.
    EXPECT_TRUE(f.host.errors.empty()) << f.host.errors[0];
    EXPECT_TRUE(f.host.warnings.empty()) << f.host.warnings[0];
  }
}

TEST(CallParser, HandlerStatementsAreChildrenInOrderAndInTheForm) {
  Fixture f("CALL 'P' ON EXCEPTION DISPLAY 'E' NOT ON EXCEPTION DISPLAY 'N' END-CALL.");
  auto call = f.call();
  ASSERT_TRUE(call);
  ASSERT_EQ(call->children().size(), 2u);
  // Both sides must be the same node, not equal copies: a handler statement is reachable as a
  // child and through its clause. Children follow the order of the phrases, ON EXCEPTION before
  // NOT ON EXCEPTION.
  EXPECT_EQ(call->children()[0], (*call->on_exception)[0]);
  EXPECT_EQ(call->children()[1], (*call->not_on_exception)[0]);
  const Json form = call->to_dict();
  EXPECT_EQ(form["on_exception"][0]["statement_type"], "DISPLAY");
  // The form keeps the double quotes around the literal, unlike label(), which drops them for the
  // tables.
  EXPECT_EQ(form["not_on_exception"][0]["display_items"], (Json{"\"N\""}));
  // A phrase that was not written has no key in the form at all, so readers have to test for the
  // key before using it.
  EXPECT_FALSE(form.contains("on_overflow"));
}

TEST(CallParser, BodiesEndWhereTheEnclosingStatementGoesOn) {
  // ELSE of an IF around the CALL.
  Fixture with_else("IF A CALL 'P' ON EXCEPTION DISPLAY 'E' ELSE DISPLAY 'F' END-IF DISPLAY 'G'.");
  auto branch = with_else.parse<IfStatement>(IfStatementParser());
  ASSERT_TRUE(branch);
  // One statement in each branch shows that the split is right: 'E' belongs to the CALL inside the
  // first branch and 'F' to the IF. A handler body that read past ELSE would have taken 'F' as
  // well.
  ASSERT_EQ(branch->then_statements.size(), 1u);
  auto call = std::dynamic_pointer_cast<CallStatement>(branch->then_statements[0]);
  ASSERT_TRUE(call);
  EXPECT_EQ(labels(call->on_exception), Strings{"E"});
  ASSERT_EQ(branch->else_statements.size(), 1u);
  EXPECT_EQ(label(branch->else_statements[0]), "F");
  // The CALL stopped before ELSE without consuming it, and the IF then took its own END-IF, so the
  // next token is the DISPLAY of 'G'.
  EXPECT_EQ(with_else.rest(), "DISPLAY");

  // END-IF: a scope terminator of the enclosing IF, not an unknown verb.
  Fixture with_end_if("IF A CALL 'P' ON OVERFLOW DISPLAY 'O' END-IF DISPLAY 'G'.");
  branch = with_end_if.parse<IfStatement>(IfStatementParser());
  ASSERT_TRUE(branch);
  ASSERT_EQ(branch->then_statements.size(), 1u);
  call = std::dynamic_pointer_cast<CallStatement>(branch->then_statements[0]);
  EXPECT_EQ(labels(call->on_overflow), Strings{"O"});
  // END-IF has to be left unread by the CALL. The IF needs it to close, and only then is the
  // DISPLAY of 'G' outside both statements.
  EXPECT_EQ(with_end_if.rest(), "DISPLAY");
  EXPECT_TRUE(with_end_if.host.warnings.empty());

  // The period closes the CALL and the IF around it.
  Fixture with_period("IF A CALL 'P' ON EXCEPTION DISPLAY 'E'. DISPLAY 'G'.");
  branch = with_period.parse<IfStatement>(IfStatementParser());
  ASSERT_TRUE(branch);
  // The CALL consumes the period, so the IF cannot see it afterwards and still has to end there.
  // If it went on, DISPLAY 'G' would become a second statement of this branch.
  EXPECT_EQ(branch->then_statements.size(), 1u);
  EXPECT_EQ(with_period.rest(), "DISPLAY");

  // WHEN of an EVALUATE around the CALL.
  Fixture with_when(
      "EVALUATE X WHEN 1 CALL 'P' ON EXCEPTION DISPLAY 'E' WHEN 2 DISPLAY 'T' END-EVALUATE.");
  auto evaluate = with_when.parse<EvaluateStatement>(EvaluateStatementParser());
  ASSERT_TRUE(evaluate);
  // Two clauses mean that the handler body gave WHEN back to the EVALUATE; otherwise the second
  // WHEN would have been lost in the body of the first CALL.
  ASSERT_EQ(evaluate->when_clauses.size(), 2u);
  EXPECT_EQ(label(evaluate->when_clauses[1]->statements[0]), "T");
  call = std::dynamic_pointer_cast<CallStatement>(evaluate->when_clauses[0]->statements[0]);
  ASSERT_TRUE(call);
  EXPECT_EQ(labels(call->on_exception), Strings{"E"});
}

TEST(CallParser, UnclaimedVerbInABodyIsWarnedAboutOnceAndSkipped) {
  Fixture f("CALL 'P' ON EXCEPTION\n  frob X Y 'Z'\n  DISPLAY 'A'\n  DISPLAY 'B' END-CALL X");
  auto call = f.call();
  ASSERT_TRUE(call);
  // The skip drops frob with its three operands and stops at the next verb, so both DISPLAY
  // statements after it are kept.
  EXPECT_EQ(labels(call->on_exception), (Strings{"A", "B"}));
  // The message shows the verb in upper case though the source has frob, and gives the line of the
  // verb, 2, not that of the CALL. The whole text is compared, so rewording it in the parser
  // breaks this test.
  EXPECT_EQ(f.host.warnings,
            Strings{"Unsupported statement 'FROB' at line 2 skipped inside a CALL "
                    "exception/overflow handler: no parser is registered for this verb; its "
                    "tokens were discarded up to the next statement boundary"});
  EXPECT_EQ(f.rest(), "X");

  // The skip stops at the body's end: the next phrase is still read.
  Fixture stop("CALL 'P' ON EXCEPTION FROB X NOT ON EXCEPTION DISPLAY 'N'. Y");
  call = stop.call();
  // The only statement of the phrase was dropped, and a phrase left without statements is expected
  // to be unset here.
  EXPECT_FALSE(call->on_exception);
  EXPECT_EQ(labels(call->not_on_exception), Strings{"N"});
  EXPECT_EQ(stop.host.warnings.size(), 1u);

  // Called directly: the dropped token names the verb; without one, no
  // warning, and the skip is the same.
  Fixture direct("frob X Y END-CALL");
  // peek(0) hands over the verb's token without consuming it, so the skip itself has to move past
  // FROB. The list holds the words at which it must stop.
  CallStatementParser()._warn_and_skip_handler_statement(direct.stream, direct.stream.peek(0),
                                                         {"END-CALL"});
  EXPECT_EQ(direct.rest(), "END-CALL");
  ASSERT_EQ(direct.host.warnings.size(), 1u);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test and the
  // rest of the message stays free to change.
  EXPECT_EQ(direct.host.warnings[0].rfind("Unsupported statement 'FROB' at line 1 skipped", 0), 0u);
  Fixture unnamed("FROB X Y END-CALL");
  CallStatementParser()._warn_and_skip_handler_statement(unnamed.stream, nullptr, {"END-CALL"});
  EXPECT_EQ(unnamed.rest(), "END-CALL");
  EXPECT_TRUE(unnamed.host.warnings.empty());
}

TEST(CallParser, WithoutARegistryEveryBodyStatementIsDropped) {
  Fixture f("CALL 'P' ON EXCEPTION DISPLAY 'A' MOVE 1 TO B END-CALL. X", Attach::kContextOnly);
  auto call = f.call();
  ASSERT_TRUE(call);
  EXPECT_FALSE(call->on_exception);
  // Two warnings, one for each verb: the first skip stops at MOVE, so a verb is a statement
  // boundary even when no parser for it can be found.
  ASSERT_EQ(f.host.warnings.size(), 2u);
  EXPECT_NE(f.host.warnings[0].find("'DISPLAY' at line 1 skipped inside a CALL"),
            std::string::npos);
  EXPECT_NE(f.host.warnings[1].find("'MOVE'"), std::string::npos);
  EXPECT_EQ(f.rest(), ".");
}

TEST(CallParser, ErrorsInsideAreRecordedWithTheirPlace) {
  // A failed statement in a body: recorded, and the body goes on.
  Fixture body("CALL 'P' ON EXCEPTION\n BOOM X Y\n DISPLAY 'B' DISPLAY 'C' END-CALL. Y");
  auto call = body.call();
  ASSERT_TRUE(call);
  // BOOM consumed only its verb, so recovery has to step over X and Y before it reaches the first
  // DISPLAY. The empty warning list checked below shows that these operands are not mistaken for
  // unknown verbs.
  EXPECT_EQ(labels(call->on_exception), (Strings{"B", "C"}));
  EXPECT_EQ(body.host.errors, Strings{"boom"});
  EXPECT_TRUE(body.host.warnings.empty());
  ASSERT_EQ(body.host.error_locations.size(), 1u);
  ASSERT_TRUE(body.host.error_locations[0]);
  EXPECT_EQ(body.host.error_locations[0]->line, 2);
  EXPECT_EQ(body.rest(), ".");

  // A failure that ran out of tokens: recorded once, the node kept.
  Fixture swallow("CALL 'P' USING A ON OVERFLOW SWALLOW X Y");
  call = swallow.call();
  ASSERT_TRUE(call);
  // What was read before the failure is kept: the parameter list is complete, and ON OVERFLOW is
  // set with an empty list.
  EXPECT_EQ(params(*call), Strings{"A/REFERENCE"});
  EXPECT_EQ(labels(call->on_overflow), Strings{});
  EXPECT_EQ(swallow.host.errors, Strings{"boom"});

  // Fail-fast: recorded once, then raised marked as recorded.
  Fixture fail_fast("CALL 'P' ON EXCEPTION BOOM END-CALL.");
  // Must be set before parse. The constructor has already attached the context, which refers to
  // this same host, so it need not be built again.
  fail_fast.host.mode = ErrorRecoveryMode::FAIL_FAST;
  // A try block instead of EXPECT_THROW, because the caught error's own fields are checked.
  // ADD_FAILURE covers the case where parse returns normally.
  try {
    CallStatementParser().parse(fail_fast.stream);
    ADD_FAILURE() << "no error raised";
  } catch (const ParseError& error) {
    EXPECT_TRUE(error._already_recorded);
    EXPECT_EQ(error.message(), "boom");
  }
  // A single entry although the error passes through the CALL on its way out. The mark checked
  // above lets callers further out see that it has already been stored.
  EXPECT_EQ(fail_fast.host.errors, Strings{"boom"});

  // Nothing can record it: the error goes on to the caller.
  Fixture unattached("CALL 'P' ON EXCEPTION BOOM END-CALL.");
  // Replaces the context made by the constructor with one that has no host. The registry is still
  // needed: without it the BOOM parser would not be found and no ParseError would be raised at
  // all.
  unattached.stream.set_context(
      std::make_shared<core::ParseContext>(nullptr, &unattached.registry));
  EXPECT_THROW(CallStatementParser().parse(unattached.stream), ParseError);
}

TEST(CallParser, DeepNestingIsAParseErrorNotAStackOverflow) {
  std::string source;
  // Each CALL opens a body whose first statement is the next CALL, so the source nests 200 levels
  // deep with one DISPLAY at the bottom.
  for (int i = 0; i < 200; ++i) source += "CALL 'P' ON EXCEPTION ";
  source += "DISPLAY 'X'.";
  Fixture f(source);
  // Starts from the nested-statement entry point rather than from the CALL parser. A node must
  // still come back: the limit costs the statements that are too deep, not the outer CALL.
  NodePtr node = try_parse_nested_statement(f.stream);
  ASSERT_TRUE(node);
  ASSERT_FALSE(f.host.errors.empty());
  // Only this part of the message is checked, so the limit may change without touching the test as
  // long as it stays below the 200 levels built above.
  EXPECT_NE(f.host.errors[0].find("nested more than"), std::string::npos);
}

// --- phrase bodies of every statement -----------------------------------------

TEST(ClauseBody, EndsWhereTheEnclosingStatementGoesOn) {
  struct Case {
    const char* source;
    Strings statements;
    const char* rest;
  };
  // Each row ends for its own reason, and rest shows that the ending word was not consumed. The
  // exception is the period after a statement: in the MOVE row it is gone and X is next, whereas a
  // period met before any statement stays in the stream.
  const Case cases[] = {
      {"\n . X", {}, "."},
      {"DISPLAY 'A' MOVE 1 TO B. X", {"A", "MOVE"}, "X"},
      {"DISPLAY 'A' ELSE X", {"A"}, "ELSE"},
      {"DISPLAY 'A' WHEN X", {"A"}, "WHEN"},
      {"DISPLAY 'A' END-READ X", {"A"}, "END-READ"},
      {"DISPLAY 'A' END-IF X", {"A"}, "END-IF"},
      {"IF A DISPLAY 'A' END-IF STOPWORD X", {"IF"}, "STOPWORD"},
      {"DISPLAY 'A' NOT ON OVERFLOW X", {"A"}, "NOT"},
      {"DISPLAY 'A' NOT AT END X", {"A"}, "NOT"},
      {"DISPLAY 'A' NOT\n INVALID KEY X", {"A"}, "NOT"},
      {"IF A DISPLAY 'A'. DISPLAY 'B'.", {"IF"}, "DISPLAY"},
      {"IF A DISPLAY 'A' END-IF\n PARA-2.", {"IF"}, "PARA-2"},
      // Not a verb: the body ends and the token stays for the caller.
      {"TO X", {}, "TO"},
      {"'ELSE' X", {}, "ELSE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    StatementScope scope(f.stream, nullptr);
    // STOPWORD is an extra ending given by the caller, on top of those the collector knows itself.
    // Only one row uses it; the others must end without its help.
    ClauseStatements body = collect_clause_stmts(scope, {"STOPWORD"});
    Strings got;
    for (const auto& node : body) got.push_back(label(node));
    EXPECT_EQ(got, c.statements);
    EXPECT_EQ(f.rest(), c.rest);
    EXPECT_TRUE(f.host.warnings.empty()) << f.host.warnings[0];
  }
  // A literal is never a stop word.
  Fixture literal("'ELSE'");
  // The list of extra words is empty, so only the built-in endings count. Both streams spell the
  // same word: the quoted one is refused for being a literal, and the bare one matches although it
  // is in lower case.
  EXPECT_FALSE(ends_clause_body(literal.stream, {}));
  Fixture word("else");
  EXPECT_TRUE(ends_clause_body(word.stream, {}));
}

TEST(ClauseBody, UnknownVerbsAreSkippedWithAWarning) {
  // The skip takes "X." as the unknown statement's operand and period.
  Fixture f("FROB X. DISPLAY 'B'.");
  StatementScope scope(f.stream, nullptr);
  EXPECT_TRUE(collect_clause_stmts(scope, {}).empty());
  EXPECT_EQ(f.host.warnings,
            Strings{"Unsupported statement 'FROB' at line 1 skipped inside a conditional phrase: "
                    "no parser is registered for this verb; its tokens were discarded up to the "
                    "next statement boundary"});
  EXPECT_EQ(f.rest(), ".");

  // A paragraph header left of the verb, after a missing period, stays.
  Fixture para("     FROB X\n PARA-2.\n");
  StatementScope para_scope(para.stream, nullptr);
  EXPECT_TRUE(collect_clause_stmts(para_scope, {}).empty());
  EXPECT_EQ(para.host.warnings.size(), 1u);
  // FROB begins in column 6 and PARA-2 in column 2 of the next line. The skip must stop before the
  // header, or the paragraph would vanish along with the unknown statement.
  EXPECT_EQ(para.rest(), "PARA-2");
}

TEST(EntryParser, Forms) {
  struct Case {
    const char* source;
    const char* name;
    Strings params;
    const char* rest;
  };
  // Names are kept in order, with duplicates and in the case they were written. Literals lose
  // their quotes, so 'BY' gives BY and '' gives an empty name, whereas the CALL parameters above
  // keep double quotes. In the quoting row every quote character before A and after C goes, and
  // the one between B and C stays.
  const Case cases[] = {
      {"ENTRY 'DLITCBL' USING LKPCB-IO LKPCB-ALT. X", "DLITCBL", {"LKPCB-IO", "LKPCB-ALT"}, "X"},
      // Quote characters go at both ends of a literal name, not inside.
      {"ENTRY '\"''AB\"C\"''' USING A. X", "AB\"C", {"A"}, "X"},
      {"ENTRY AltEntry. X", "AltEntry", {}, "X"},
      {"ENTRY\n   'E2'\n USING\n A\n B. X", "E2", {"A", "B"}, "X"},
      {"ENTRY. USING A. X", ".", {"A"}, "X"},
      // The passing modes are read past; the names stay.
      {"ENTRY 'X' USING BY REFERENCE A. Y", "X", {"A"}, "Y"},
      {"ENTRY 'X' USING BY REFERENCE A BY VALUE B VALUE C. Y", "X", {"A", "B", "C"}, "Y"},
      {"ENTRY 'X' USING A, B GIVING C. Y", "X", {"A", "B"}, "GIVING"},
      {"ENTRY 'X' using a", "X", {"a"}, "<none>"},
      // Literals are parameters, even one that reads BY.
      {"ENTRY 'X' USING A A 'BY' ''. Y", "X", {"A", "A", "BY", ""}, "Y"},
      {"ENTRY 'X' DISPLAY 'Y'", "X", {}, "DISPLAY"},
      {"ENTRY 'X' USING A\n DISPLAY 'Y'", "X", {"A"}, "DISPLAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Fixture f(c.source);
    auto entry = f.parse<EntryStatement>(EntryStatementParser());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->statement_type, "ENTRY");
    EXPECT_EQ(entry->entry_name, c.name);
    // Plain names without a mode: BY VALUE B and VALUE C both leave just the name, so the passing
    // mode cannot be recovered from the node.
    EXPECT_EQ(entry->using_parameters, c.params);
    EXPECT_EQ(f.rest(), c.rest);
  }
}

TEST(EntryParser, MissingNameRaises) {
  // Three ways to have no name: the end of the source, nothing but a line end, and a literal that
  // is empty.
  for (const char* source : {"ENTRY", "ENTRY\n", "ENTRY ''. X"}) {
    SCOPED_TRACE(source);
    Fixture f(source);
    try {
      EntryStatementParser().parse(f.stream);
      ADD_FAILURE() << "no error raised";
    } catch (const Error& error) {
      // The full text must match, with no prefix or position added at this level.
      EXPECT_STREQ(error.what(), "ENTRY statement requires a name");
    }
  }
}

// --- whole programs -----------------------------------------------------------

frontend::ParseResult parse_program(const std::string& procedure) {
  const std::string source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. CALLER.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS-PGM PIC X(8).\n"
      "       PROCEDURE DIVISION.\n" +
      procedure;
  return frontend::parse_cobol(source, "caller.cbl");
}

TEST(CallProgram, JsonFieldsAndNesting) {
  const frontend::ParseResult r = parse_program(
      "       MAIN-PARA.\n"
      "           ENTRY 'ALT1' USING LK-A.\n"
      "           IF WS-PGM = 'CALL'\n"
      "              CALL WS-PGM USING BY CONTENT ADDRESS OF LK-A, 'X'\n"
      "                   RETURNING WS-RC\n"
      "                 ON EXCEPTION DISPLAY 'NO PROGRAM'\n"
      "                 NOT ON EXCEPTION MOVE 0 TO WS-RC\n"
      "              END-CALL\n"
      "           ELSE\n"
      "              CALL 'SUB1'\n"
      "           END-IF.\n"
      "           STOP RUN.\n");
  ASSERT_TRUE(r.ast);
  // Loops instead of a check for emptiness, so that a failing run prints each message.
  for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
  for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
  auto calls = r.ast->find_all_by_type("CallStatement");
  // Exactly two: the literal 'CALL' in the IF condition must not turn into a statement.
  ASSERT_EQ(calls.size(), 2u);
  const Json dynamic = calls[0]->to_dict();
  EXPECT_EQ(dynamic["called_program"], "WS-PGM");
  EXPECT_EQ(dynamic["is_dynamic"], true);
  // BY CONTENT stands once and covers both operands across the comma. ADDRESS OF LK-A is a single
  // parameter, and the literal keeps its double quotes so that it can be told from a data name.
  EXPECT_EQ(dynamic["using_parameters"],
            (Json{Json{{"name", "ADDRESS OF LK-A"}, {"mode", "CONTENT"}},
                  Json{{"name", "\"X\""}, {"mode", "CONTENT"}}}));
  EXPECT_EQ(dynamic["returning_parameter"], "WS-RC");
  // The header's six lines, then MAIN-PARA on 7, ENTRY on 8, IF on 9 and this CALL on 10.
  EXPECT_EQ(dynamic["location"]["line"], 10);
  EXPECT_EQ(dynamic["on_exception"][0]["statement_type"], "DISPLAY");
  EXPECT_EQ(dynamic["not_on_exception"][0]["statement_type"], "MOVE");
  const Json fixed = calls[1]->to_dict();
  EXPECT_EQ(fixed["called_program"], "SUB1");
  EXPECT_EQ(fixed["is_dynamic"], false);
  EXPECT_EQ(calls[1]->parent(), calls[0]->parent());  // both in the IF
  auto entries = r.ast->find_all_by_type("EntryStatement");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->to_dict()["entry_name"], "ALT1");
  EXPECT_EQ(entries[0]->to_dict()["using_parameters"], (Json{"LK-A"}));
}

TEST(CallProgram, ProblemsReachTheResult) {
  const frontend::ParseResult r = parse_program(
      "       MAIN-PARA.\n"
      "           CALL 'SUB1' ON EXCEPTION FROB WS-PGM END-CALL.\n"
      "           ENTRY ''.\n"
      "           CALL.\n"
      "           STOP RUN.\n");
  // Errors in single statements must not cost the tree; it is needed for the last check of this
  // test.
  ASSERT_TRUE(r.ast);
  Strings errors;
  for (const ParseError& e : r.errors) errors.push_back(e.message());
  // The order follows the source. The ENTRY error arrives with a prefix put before its own text,
  // while the error of the CALL, which its parser reports itself, arrives unchanged.
  EXPECT_EQ(errors, (Strings{"Unexpected error parsing statement: ENTRY statement requires a name",
                             "Expected program name (literal or identifier), found PERIOD"}));
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_EQ(r.warnings[0].rfind("Unsupported statement 'FROB' at line 8 skipped inside a CALL", 0),
            0u);
  // STOP RUN comes after both faulty statements, so finding it shows that parsing picked up again
  // at the right place.
  EXPECT_EQ(r.ast->find_all_by_type("StopStatement").size(), 1u);
}

TEST(CallProgram, CorpusCallsAndEntriesAreClaimed) {
  KORVANE_REQUIRE_CORPUS();
  std::size_t calls = 0;
  for (const auto& path : corpus_programs()) {
    SCOPED_TRACE(path.filename().string());
    const frontend::ParseResult r =
        frontend::parse_cobol(read_file(path), path.filename().string());
    ASSERT_TRUE(r.ast);
    // Other warnings are allowed. These searches catch only the ones that name a word belonging to
    // CALL or ENTRY, which would mean that a statement was not claimed or was left half read.
    for (const std::string& w : r.warnings) {
      EXPECT_EQ(w.find("'CALL'"), std::string::npos) << w;
      EXPECT_EQ(w.find("'ENTRY'"), std::string::npos) << w;
      EXPECT_EQ(w.find("'USING'"), std::string::npos) << w;
      EXPECT_EQ(w.find("END-CALL"), std::string::npos) << w;
    }
    for (korvane::ASTNode* node : r.ast->find_all_by_type("CallStatement")) {
      // The search goes by type name, so the cast confirms that the node really is of that class
      // before its fields are read.
      auto call = dynamic_cast<CallStatement*>(node);
      ASSERT_TRUE(call);
      EXPECT_TRUE(call->called_program && !call->called_program->empty());
      // An empty parameter list is accepted for CEE3ABD only. For any other program it is taken as
      // a sign that the USING list was lost.
      EXPECT_FALSE(call->using_parameters.empty() && *call->called_program != "CEE3ABD");
      ++calls;
    }
  }
  // Every CALL statement of the corpus.
  EXPECT_EQ(calls, 62u);
}

}  // namespace
}  // namespace korvane::testing
