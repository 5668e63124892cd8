// PERFORM: every form, its diagnostics, the handling of errors inside its
// sub-parses, and PERFORM nesting in whole programs and in the corpus.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/divisions/verb_table.hpp"
#include "korvane/parsers/statements/perform_statement.hpp"
#include "korvane/parsers/statements/perform_statement_internal.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/logger.hpp"
#include "korvane/support/text.hpp"
#include "program_fixture.hpp"
#include "statement_fixture.hpp"
#include "test_paths.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;
using namespace models::statements;

using Host = MessageHost;

// Stands for a statement whose parser fails: BOOM raises a fresh
// ParseError, BANG one that some routine already recorded.
class FailingParser : public core::IStatementParser {
 public:
  // Only peeks at the token, so asking whether this parser applies leaves the cursor where it was.
  // The value is compared in upper case, and both words go to the same parse method, which tells
  // them apart again.
  bool matches(core::ITokenStream& stream) const override {
    const std::string word = token_value_upper(stream.peek(0));
    return word == "BOOM" || word == "BANG";
  }
  NodePtr parse(core::ITokenStream& stream, core::ParseContext*) const override {
    // The verb is consumed before the error is raised. The cursor therefore already stands on the
    // token after BOOM when a guard catches the error, and the recovery tests rely on that when
    // they expect END-PERFORM as the next token.
    const Token& verb = stream.consume();
    // The error carries the position of the failing verb itself, not of the PERFORM around it. The
    // sub-parse test compares that column with the place of BOOM in the source.
    ParseError error(support::ascii_upper(verb.value) == "BOOM" ? "boom" : "bang",
                     verb.location.line, verb.location.column, verb.location);
    // The flag tells a guard whether the host already has this error. BOOM leaves with false and
    // must be recorded once; BANG leaves with true and must add nothing to the host's error list.
    error._already_recorded = support::ascii_upper(verb.value) == "BANG";
    throw error;
  }
};

// Gives every test here the standard statement parsers plus FailingParser, so inline bodies hold
// real statements and can also fail on demand.
const core::StatementParserRegistry& full_registry() {
  // The function-local static is built by the first call and then shared by all later ones.
  // Callers get a const reference, so a test cannot register a parser that would change how other
  // tests read their source.
  static const auto registry = [] {
    auto made = parsers::divisions::create_statement_registry();
    made->register_parser(std::make_shared<FailingParser>());
    return made;
  }();
  return *registry;
}

struct Parsed {
  // Null when the first statement of the source did not come back as a PERFORM, so callers check
  // it before they read any field.
  std::shared_ptr<PerformStatement> node;
  std::string next;  // the token left at the cursor, "<end>" when none
};

// Parses the first statement of the source with the full registry. Errors and warnings do not come
// back in the result: they collect in the caller's host, which also decides by its mode whether a
// failure is thrown out of this call.
Parsed parse_perform(std::string_view source, Host& host) {
  ParsedStatement parsed = parse_first_statement(source, full_registry(), &host);
  // The cast gives null for a statement of another class instead of failing, which leaves the
  // verdict to the caller's ASSERT_TRUE on the node.
  return {std::dynamic_pointer_cast<PerformStatement>(parsed.node), parsed.next};
}

// Keeps two cases apart in the tables: "-" means that no condition node exists, "?" that a node
// exists without operands. Reading the first operand is enough, because the UNTIL text is kept
// whole in one operand, as in "X > 1 OR Y = 2".
std::string condition_text(const ExpressionPtr& condition) {
  if (!condition) return "-";
  return condition->operands.empty() ? "?" : condition->operands[0];
}

// Shows which kind of count the node holds: 3 TIMES gives 3, while WS-COUNT TIMES gives 'WS-COUNT'
// in quotes. A number stored as text would thus appear as '3' and fail its row. The source 05 is
// expected as plain 5.
std::string times_text(const PerformStatement& node) {
  if (!node.times_count) return "-";
  // The count is an optional around a variant. The early return above makes the inner dereference
  // valid, and when the integer alternative is not held, the last line takes the string one.
  if (const auto* number = std::get_if<std::int64_t>(&*node.times_count))
    return std::to_string(*number);
  return "'" + std::get<std::string>(*node.times_count) + "'";
}

// VARYING and AFTER dimensions as "I,1,1" / "J,1,2,J > 5".
std::string dimensions_text(const PerformStatement& node) {
  // Starts empty and stays so when there is neither a VARYING clause nor an AFTER. Each AFTER adds
  // its own " / " even when nothing precedes it, so a loop whose VARYING clause was left unset but
  // whose AFTER was read shows as " / J,1,1,J > 5".
  std::string text;
  if (node.varying_clause)
    text = node.varying_clause->variable + "," + node.varying_clause->from_value + "," +
           node.varying_clause->by_value;
  for (const auto& after : node.after_clauses) {
    text += " / " + after.variable + "," + after.from_value + "," + after.by_value;
    // A missing condition adds no comma and no text. For AFTER J FROM 1 UNTIL J > 5, where BY is
    // absent, the expected text is "J,1,": the empty BY value follows the last comma and nothing
    // comes after it.
    if (after.until_condition) text += "," + condition_text(after.until_condition);
  }
  return text;
}

// The inline body by class, nested bodies in brackets.
std::string body_text(const StatementList& statements) {
  // Works through one statement list and calls itself for inner loops, so three nested loops
  // around a DISPLAY read as "PerformStatement[PerformStatement[DisplayStatement]]" in the
  // outermost body.
  std::vector<std::string> parts;
  for (const auto& statement : statements) {
    std::string part = statement->class_name();
    // Brackets appear only for a PERFORM with a body. An out-of-line PERFORM PARA-C stays a bare
    // "PerformStatement", and the branches of an IF are not opened, so a PERFORM inside one does
    // not show in the text.
    if (auto nested = std::dynamic_pointer_cast<PerformStatement>(statement);
        nested && !nested->inline_statements.empty())
      part += "[" + body_text(nested->inline_statements) + "]";
    parts.push_back(part);
  }
  return joined(parts, ",");
}

// The keyword is accepted in either case. The quoted word has the same letters but is a literal,
// so a parser that looked at the text alone would wrongly claim it.
TEST(LoopVerb, ClaimsPerformButNotALiteral) {
  for (const char* source : {"PERFORM A.", "perform A."}) {
    core::TokenStream stream = cobol_stream(source);
    EXPECT_TRUE(PerformStatementParser().matches(stream)) << source;
  }
  core::TokenStream literal = cobol_stream("'PERFORM'");
  EXPECT_FALSE(PerformStatementParser().matches(literal));
}

// Every form: what the node records, what was reported, where parsing stopped.
TEST(LoopVerb, FormsTable) {
  // One row holds the source and the expected value of each part of the node, all as text so that
  // a mismatch prints readably. "-" stands for an absent target, count or condition, and an empty
  // string for no dimensions, no body or no errors.
  struct Case {
    const char* source;
    const char* target;  // "target|thru", "-" for none
    const char* perform_type;
    const char* times;
    const char* timing;
    const char* until;
    const char* dimensions;
    const char* body;
    const char* errors;
    const char* next;
  };
  // The next column shows where parsing must stop. An out-of-line PERFORM leaves a following
  // END-PERFORM, ELSE or END-IF for the enclosing statement. A period straight after the statement
  // is consumed, but one on its own line after END-PERFORM is left at the cursor. A period inside
  // an inline body ends the loop there, so the DISPLAY after "MOVE 1 TO Y." is next. A lone 3
  // after the target is discarded and the row still reads SIMPLE, whereas 2.5 stays at the cursor.
  const Case cases[] = {
      // Out of line.
      {"PERFORM PARA-A.", "PARA-A|-", "SIMPLE", "-", "BEFORE", "-", "", "", "", "<end>"},
      {"PERFORM PARA-A THRU PARA-B.", "PARA-A|PARA-B", "SIMPLE", "-", "BEFORE", "-", "", "", "",
       "<end>"},
      {"PERFORM PARA-A THROUGH PARA-B.", "PARA-A|PARA-B", "SIMPLE", "-", "BEFORE", "-", "", "", "",
       "<end>"},
      {"perform para-a thru\n    para-b.", "para-a|para-b", "SIMPLE", "-", "BEFORE", "-", "", "",
       "", "<end>"},
      {"PERFORM 100-INIT THRU 100-EXIT.", "100-INIT|100-EXIT", "SIMPLE", "-", "BEFORE", "-", "", "",
       "", "<end>"},
      {"PERFORM PARA-A THRU.", "PARA-A|-", "SIMPLE", "-", "BEFORE", "-", "", "",
       "PERFORM THRU requires an ending paragraph name", "<end>"},
      {"PERFORM PARA-A 3 TIMES.", "PARA-A|-", "TIMES", "3", "BEFORE", "-", "", "", "", "<end>"},
      {"PERFORM PARA-A WS-COUNT TIMES.", "PARA-A|-", "TIMES", "'WS-COUNT'", "BEFORE", "-", "", "",
       "", "<end>"},
      {"PERFORM PARA-A 3 TIME.", "PARA-A|-", "TIMES", "3", "BEFORE", "-", "", "", "", "<end>"},
      {"PERFORM PARA-A 3.", "PARA-A|-", "SIMPLE", "-", "BEFORE", "-", "", "", "", "<end>"},
      {"PERFORM PARA-A 2.5 TIMES.", "PARA-A|-", "SIMPLE", "-", "BEFORE", "-", "", "", "", "2.5"},
      {"PERFORM 100.", "100|-", "SIMPLE", "-", "BEFORE", "-", "", "", "", "<end>"},
      {"PERFORM PARA-A UNTIL WS-EOF = 'Y'.", "PARA-A|-", "UNTIL", "-", "BEFORE", "WS-EOF = \"Y\"",
       "", "", "", "<end>"},
      {"PERFORM PARA-A WITH TEST AFTER UNTIL X > 1\n    OR Y = 2.", "PARA-A|-", "UNTIL", "-",
       "AFTER", "X > 1 OR Y = 2", "", "", "", "<end>"},
      {"PERFORM PARA-A UNTIL X > 1 END-PERFORM", "PARA-A|-", "UNTIL", "-", "BEFORE", "X > 1", "",
       "", "", "END-PERFORM"},
      {"PERFORM PARA-A UNTIL X > 1 ELSE", "PARA-A|-", "UNTIL", "-", "BEFORE", "X > 1", "", "", "",
       "ELSE"},
      {"PERFORM PARA-A UNTIL X > 1 END-IF", "PARA-A|-", "UNTIL", "-", "BEFORE", "X > 1", "", "", "",
       "END-IF"},
      {"PERFORM PARA-A VARYING I FROM 1 BY 1 UNTIL I > 10.", "PARA-A|-", "VARYING", "-", "BEFORE",
       "I > 10", "I,1,1", "", "", "<end>"},
      {"PERFORM PARA-A THRU PARA-B WITH TEST AFTER VARYING I FROM 1 BY 1 UNTIL I > 10.",
       "PARA-A|PARA-B", "VARYING", "-", "AFTER", "I > 10", "I,1,1", "", "", "<end>"},
      {"PERFORM PARA-A\n    DISPLAY X", "PARA-A|-", "SIMPLE", "-", "BEFORE", "-", "", "", "",
       "DISPLAY"},
      // Neither target nor clause.
      {"PERFORM.", "-|-", "SIMPLE", "-", "BEFORE", "-", "", "",
       "PERFORM statement requires a target paragraph or inline clause", "<end>"},
      {"PERFORM", "-|-", "SIMPLE", "-", "BEFORE", "-", "", "",
       "PERFORM statement requires a target paragraph or inline clause", "<end>"},
      {"PERFORM WITH TEST AFTER.", "-|-", "SIMPLE", "-", "AFTER", "-", "", "", "", "<end>"},
      // Inline.
      {"PERFORM 3 TIMES DISPLAY X END-PERFORM.", "-|-", "TIMES", "3", "BEFORE", "-", "",
       "DisplayStatement", "", "<end>"},
      {"PERFORM 05 TIMES\n    CONTINUE\n END-PERFORM", "-|-", "TIMES", "5", "BEFORE", "-", "",
       "ContinueStatement", "", "<end>"},
      {"PERFORM UNTIL X > 1\n    MOVE 1 TO Y\n    DISPLAY Y\n END-PERFORM\n MOVE 2 TO Z", "-|-",
       "UNTIL", "-", "BEFORE", "X > 1", "", "MoveStatement,DisplayStatement", "", "MOVE"},
      {"PERFORM WITH TEST AFTER UNTIL X > 1 DISPLAY X END-PERFORM", "-|-", "UNTIL", "-", "AFTER",
       "X > 1", "", "DisplayStatement", "", "<end>"},
      {"PERFORM UNTIL END-PERFORM", "-|-", "SIMPLE", "-", "BEFORE", "-", "", "", "", "<end>"},
      {"PERFORM UNTIL X > 1 end-perform", "-|-", "UNTIL", "-", "BEFORE", "X > 1", "", "", "",
       "<end>"},
      {"PERFORM UNTIL X > 1 MOVE 1 TO Y. DISPLAY Y END-PERFORM", "-|-", "UNTIL", "-", "BEFORE",
       "X > 1", "", "MoveStatement", "", "DISPLAY"},
      {"PERFORM UNTIL X > 1 DISPLAY Y\n END-PERFORM\n .", "-|-", "UNTIL", "-", "BEFORE", "X > 1",
       "", "DisplayStatement", "", "."},
      {"PERFORM VARYING I FROM 1 BY 1 UNTIL I > 10 DISPLAY I END-PERFORM", "-|-", "VARYING", "-",
       "BEFORE", "I > 10", "I,1,1", "DisplayStatement", "", "<end>"},
      {"PERFORM VARYING I FROM 1 BY 1 UNTIL I > 10\n        AFTER J FROM 1 BY 2 UNTIL J > 5\n"
       "    DISPLAY I J\n END-PERFORM",
       "-|-", "VARYING", "-", "BEFORE", "I > 10", "I,1,1 / J,1,2,J > 5", "DisplayStatement", "",
       "<end>"},
      {"PERFORM VARYING I FROM WS-START BY -1 WITH TEST AFTER UNTIL I < 1 END-PERFORM", "-|-",
       "VARYING", "-", "AFTER", "I < 1", "I,WS-START,-1", "", "", "<end>"},
      {"PERFORM VARYING I FROM 1 BY 1 UNTIL I > 10 AFTER J FROM 1 UNTIL J > 5", "-|-", "VARYING",
       "-", "BEFORE", "I > 10", "I,1,1 / J,1,", "", "", "<end>"},
      {"PERFORM VARYING I FROM 1 BY 1 UNTIL I > 10 AFTER 3 END-PERFORM", "-|-", "VARYING", "-",
       "BEFORE", "I > 10", "I,1,1", "", "", "<end>"},
      {"PERFORM VARYING I FROM 1 BY 1 AFTER J FROM 1 BY 1 UNTIL J > 5 END-PERFORM", "-|-",
       "VARYING", "-", "BEFORE", "-", " / J,1,1,J > 5", "", "", "<end>"},
      {"PERFORM VARYING 5 END-PERFORM", "-|-", "VARYING", "-", "BEFORE", "-", "", "", "", "<end>"},
      // Decided: VARYING after an inline WITH TEST phrase, and a bare body.
      {"PERFORM WITH TEST AFTER VARYING I FROM 1 BY 1 UNTIL I > 3 DISPLAY I END-PERFORM.", "-|-",
       "VARYING", "-", "AFTER", "I > 3", "I,1,1", "DisplayStatement", "", "<end>"},
      {"PERFORM\n    DISPLAY 'A'\n    MOVE 1 TO B\n END-PERFORM\n DISPLAY 'C'", "-|-", "SIMPLE",
       "-", "BEFORE", "-", "", "DisplayStatement,MoveStatement", "", "DISPLAY"},
      // Decided: a literal 'AFTER' stays in the condition.
      {"PERFORM VARYING I FROM 1 BY 1 UNTIL WS-WORD = 'AFTER' END-PERFORM", "-|-", "VARYING", "-",
       "BEFORE", "WS-WORD = \"AFTER\"", "I,1,1", "", "", "<end>"},
      {"PERFORM VARYING I FROM 1 BY 1 UNTIL WS-WORD = 'after'\n after J FROM 1 BY 1 UNTIL J > 2"
       " END-PERFORM",
       "-|-", "VARYING", "-", "BEFORE", "WS-WORD = \"after\"", "I,1,1 / J,1,1,J > 2", "", "",
       "<end>"},
      // Nesting.
      {"PERFORM UNTIL A > 1\n PERFORM VARYING I FROM 1 BY 1 UNTIL I > 2\n  DISPLAY I\n"
       " END-PERFORM\n MOVE 1 TO A\n END-PERFORM.",
       "-|-", "UNTIL", "-", "BEFORE", "A > 1", "",
       "PerformStatement[DisplayStatement],MoveStatement", "", "<end>"},
      {"PERFORM UNTIL A > 1\n IF B = 1\n  PERFORM PARA-B\n ELSE\n  MOVE 1 TO A\n END-IF\n"
       " PERFORM PARA-C\n END-PERFORM",
       "-|-", "UNTIL", "-", "BEFORE", "A > 1", "", "IfStatement,PerformStatement", "", "<end>"},
      {"PERFORM 2 TIMES PERFORM 3 TIMES PERFORM UNTIL X DISPLAY X END-PERFORM END-PERFORM "
       "END-PERFORM",
       "-|-", "TIMES", "2", "BEFORE", "-", "",
       "PerformStatement[PerformStatement[DisplayStatement]]", "", "<end>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A new host for each row keeps the errors of one source out of the comparison for the next.
    Host host;
    Parsed parsed = parse_perform(c.source, host);
    // The lines below dereference the node, so a null one has to end the test here. Rows after it
    // are then not tried, and the trace names the source that stopped the run.
    ASSERT_TRUE(parsed.node);
    const PerformStatement& node = *parsed.node;
    // Joins both names into one text: "PARA-A THRU." has a target but no ending paragraph and
    // reads "PARA-A|-", next to its error message.
    EXPECT_EQ(node.target_paragraph.value_or("-") + "|" + node.thru_paragraph.value_or("-"),
              c.target);
    EXPECT_EQ(models::statements::perform_type_value(node.perform_type), c.perform_type);
    EXPECT_EQ(times_text(node), c.times);
    EXPECT_EQ(node.test_timing, c.timing);
    EXPECT_EQ(condition_text(node.until_condition), c.until);
    EXPECT_EQ(dimensions_text(node), c.dimensions);
    EXPECT_EQ(body_text(node.inline_statements), c.body);
    // The comparison covers the rows with an empty errors column too, so a form that parses
    // correctly but reports an error still fails. Warnings are not looked at here; the warnings
    // test has its own table.
    EXPECT_EQ(joined(host.errors), c.errors);
    EXPECT_EQ(parsed.next, c.next);
    // Runs only for rows that reported something. For "PERFORM PARA-A THRU." the error must point
    // at PERFORM, not at the period where the missing name was noticed.
    for (const auto& location : host.error_locations) {
      ASSERT_TRUE(location.has_value());
      EXPECT_EQ(*location, *node.location);  // always the verb's place
    }
  }
}

TEST(LoopVerb, WarningsTable) {
  struct Case {
    const char* source;
    const char* warning;
  };
  const Case cases[] = {
      {"\n PERFORM PARA-A 3.",
       "PERFORM statement: unexpected token '3' at line 2 after the target paragraph skipped: not "
       "a valid TIMES clause; token discarded"},
      {"PERFORM PARA-A WS-X.",
       "PERFORM statement: unexpected token 'WS-X' at line 1 after the target paragraph skipped: "
       "not a valid TIMES clause; token discarded"},
      {"\n\n PERFORM VARYING I FROM 1 UNTIL I > 10 END-PERFORM",
       "PERFORM VARYING clause at line 3: FROM/BY/UNTIL not fully recognized -- varying_clause "
       "left unset (perform_type is still recorded as 'VARYING', not the default 'SIMPLE')"},
      {"PERFORM PARA-A VARYING I FROM 1 BY 1 WITH AFTER UNTIL I > 10.",
       "PERFORM VARYING clause at line 1: FROM/BY/UNTIL not fully recognized -- varying_clause "
       "left unset (perform_type is still recorded as 'VARYING', not the default 'SIMPLE')"},
      {"PERFORM UNTIL X > 1 CONTINUE WS-ODD 'Z' MOVE 1 TO Y END-PERFORM",
       "PERFORM inline body: unparsed tokens starting at 'WS-ODD' at line 1 skipped: no statement "
       "parser claims them; tokens discarded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Host host;
    Parsed parsed = parse_perform(c.source, host);
    ASSERT_TRUE(parsed.node);
    // A phrase cut short may leave tokens the body then discards, with a
    // warning of its own; the phrase's warning comes first.
    ASSERT_FALSE(host.warnings.empty());
    EXPECT_EQ(host.warnings[0], c.warning);
    // A malformed clause is a matter for a warning only; none of these sources may put anything
    // into the error list.
    EXPECT_TRUE(host.errors.empty());
  }
  // The discarded body run leaves the statements around it in place.
  Host host;
  // Parses the source of the last row again, which has already yielded a node in the loop. WS-ODD
  // and 'Z' go together as one discarded run, so the body keeps the CONTINUE before them and the
  // MOVE after them.
  Parsed parsed =
      parse_perform("PERFORM UNTIL X > 1 CONTINUE WS-ODD 'Z' MOVE 1 TO Y END-PERFORM", host);
  EXPECT_EQ(body_text(parsed.node->inline_statements), "ContinueStatement,MoveStatement");
}

// Without a host that keeps warnings, they go to the module's logger.
TEST(LoopVerb, WarningsFallBackToTheLogger) {
  // The sink below writes into this vector by reference, so the sink has to be removed before the
  // vector goes out of scope.
  std::vector<std::string> records;
  support::set_log_sink([&](support::LogLevel level, const std::string& name, std::string_view m) {
    // The level is set to DEBUG, so debug messages reach the sink as well. Keeping only warnings
    // makes the count of three below independent of them.
    if (level == support::LogLevel::WARNING) records.push_back(name + ":" + std::string(m));
  });
  support::set_log_level(support::LogLevel::DEBUG);
  Host host;
  // The host is present but does not keep warnings, which is the first of the two ways to reach
  // the logger. The parse further down takes the second: it is called without a context.
  host.keeps_warnings = false;
  parse_perform("PERFORM PARA-A WS-ODD.", host);
  core::TokenStream no_context = cobol_stream("PERFORM VARYING 5 END-PERFORM");
  PerformStatementParser().parse(no_context);
  // The logger is restored before the first ASSERT, because a failing ASSERT returns at once and
  // would leave a sink that refers to a dead local vector.
  support::set_log_level(support::LogLevel::OFF);
  support::set_log_sink({});
  // One record comes from the first source and two from the second: the VARYING phrase is reported
  // as not recognized, and then the body discards the 5 which that phrase left behind.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0],
            "korvane.parsers.statements.perform_statement:PERFORM statement: unexpected token "
            "'WS-ODD' at "
            "line 1 after the target paragraph skipped: not a valid TIMES clause; token discarded");
  // A search backwards from position 0 can match only at the start, so a result of 0 means that
  // the record begins with this text. The rest of the message is left open.
  EXPECT_EQ(
      records[1].rfind("korvane.parsers.statements.perform_statement:PERFORM VARYING clause at "
                       "line 1: FROM/BY/UNTIL",
                       0),
      0u);
  EXPECT_EQ(
      records[2].rfind("korvane.parsers.statements.perform_statement:PERFORM inline body: unparsed "
                       "tokens starting at '5'",
                       0),
      0u);
}

// Decided: an error inside an inline body, UNTIL or VARYING phrase is
// recorded once through the host and raised again in fail-fast mode; the
// loop node survives in collect-all mode.
TEST(LoopVerb, SubParseErrorsAreRecordedAndRaisedInFailFast) {
  struct Case {
    const char* source;
    const char* perform_type;
  };
  // There is a row for each loop type and one for a loop within a loop. CONTINUE stands before
  // BOOM so that the outer body already holds a statement when the failure comes, which the check
  // for a non-empty body needs.
  const Case cases[] = {
      {"PERFORM UNTIL X > 1 CONTINUE BOOM END-PERFORM", "UNTIL"},
      {"PERFORM VARYING I FROM 1 BY 1 UNTIL I > 2 CONTINUE BOOM END-PERFORM", "VARYING"},
      {"PERFORM 2 TIMES CONTINUE BOOM END-PERFORM", "TIMES"},
      {"PERFORM CONTINUE BOOM END-PERFORM", "SIMPLE"},
      {"PERFORM UNTIL X > 1 PERFORM 2 TIMES CONTINUE BOOM END-PERFORM END-PERFORM", "UNTIL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    {
      // The host keeps its default mode here. The error must then stay inside the parser: the call
      // returns a node with its loop type and the statements read before the failure.
      Host host;
      Parsed parsed = parse_perform(c.source, host);
      ASSERT_TRUE(parsed.node);
      EXPECT_EQ(models::statements::perform_type_value(parsed.node->perform_type), c.perform_type);
      ASSERT_FALSE(parsed.node->inline_statements.empty());
      // Exactly one message, also for the nested row, where the failure happens inside two loop
      // bodies.
      EXPECT_EQ(joined(host.errors), "boom");
      ASSERT_EQ(host.error_locations.size(), 1u);
      // Columns count from 1 and find counts from 0, hence the added one. In "PERFORM CONTINUE
      // BOOM END-PERFORM" the word is found at 17, so the column is 18.
      EXPECT_EQ(host.error_locations[0]->column, std::string_view(c.source).find("BOOM") + 1);
      EXPECT_EQ(parsed.next, "END-PERFORM");  // nothing after the failure is consumed
    }
    {
      Host host;
      host.mode = ErrorRecoveryMode::FAIL_FAST;
      try {
        parse_perform(c.source, host);
        // Reached only when the parse returns normally, which in this mode means that the error
        // was swallowed.
        ADD_FAILURE() << "no error raised";
      } catch (const ParseError& error) {
        EXPECT_EQ(error.message(), "boom");
        // BOOM is thrown with the flag off, so finding it on here shows that it was set on the way
        // out. An enclosing guard can then see that the error needs no second record.
        EXPECT_TRUE(error._already_recorded);
      }
      // Raising the error does not replace recording it: the host must hold the message once in
      // this mode too.
      EXPECT_EQ(joined(host.errors), "boom");
    }
  }
  // An error already on record is not recorded again.
  for (auto mode : {ErrorRecoveryMode::COLLECT_ALL, ErrorRecoveryMode::FAIL_FAST}) {
    Host host;
    host.mode = mode;
    if (mode == ErrorRecoveryMode::FAIL_FAST) {
      // BANG must still be raised again in fail-fast mode. The flag on the error stops the
      // recording, not the climb.
      EXPECT_THROW(parse_perform("PERFORM UNTIL X > 1 CONTINUE BANG END-PERFORM", host),
                   ParseError);
    } else {
      EXPECT_EQ(
          parse_perform("PERFORM UNTIL X > 1 CONTINUE BANG END-PERFORM", host).node->perform_type,
          models::statements::PerformType::UNTIL);
    }
    // Holds for both modes. The error left its parser marked as recorded, so a message in this
    // list would be a duplicate.
    EXPECT_TRUE(host.errors.empty());
  }
}

// Every guard a failure passes leaves its debug trace; in fail-fast mode the
// error climbs through each enclosing guard.
TEST(LoopVerb, SubParseErrorsLeaveDebugTraces) {
  const std::string body = "PERFORM inline statement body parse suppressed ParseError('boom')";
  struct Case {
    const char* source;
    ErrorRecoveryMode mode;
    std::vector<std::string> traces;
  };
  // In collect-all mode the body guard ends the matter, which leaves one trace. In fail-fast mode
  // the error goes on to the guard of the clause whose parse includes the body, so a second trace
  // follows, naming VARYING or UNTIL according to the form.
  const Case cases[] = {
      {"PERFORM VARYING I FROM 1 BY 1 UNTIL I > 2 CONTINUE BOOM END-PERFORM",
       ErrorRecoveryMode::COLLECT_ALL,
       {body}},
      {"PERFORM VARYING I FROM 1 BY 1 UNTIL I > 2 CONTINUE BOOM END-PERFORM",
       ErrorRecoveryMode::FAIL_FAST,
       {body, "PERFORM VARYING clause parse suppressed ParseError('boom')"}},
      {"PERFORM UNTIL I > 2 CONTINUE BOOM END-PERFORM",
       ErrorRecoveryMode::FAIL_FAST,
       {body, "PERFORM UNTIL inline clause parse suppressed ParseError('boom')"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    std::vector<std::string> records;
    support::set_log_sink(
        [&](support::LogLevel level, const std::string& name, std::string_view m) {
          // The records are compared as a complete list, so debug messages of other modules have
          // to be left out here.
          if (level == support::LogLevel::DEBUG &&
              name == "korvane.parsers.statements.perform_statement")
            records.emplace_back(m);
        });
    support::set_log_level(support::LogLevel::DEBUG);
    Host host;
    host.mode = c.mode;
    // The fail-fast rows throw. Catching the error lets both modes reach the lines that restore
    // the logger and then the comparison.
    try {
      parse_perform(c.source, host);
    } catch (const ParseError&) {
    }
    support::set_log_level(support::LogLevel::OFF);
    support::set_log_sink({});
    // Order counts: the trace of the inner guard comes before that of the outer one.
    EXPECT_EQ(records, c.traces);
  }
}

TEST(LoopVerb, NestingDepthIsBoundedNotAStackOverflow) {
  // Builds 80 loops around a single DISPLAY, properly closed with 80 END-PERFORM lines, so depth
  // is the only thing to complain about.
  std::string source;
  for (int i = 0; i < 80; ++i) source += "PERFORM UNTIL X > 1\n";
  source += "DISPLAY X\n";
  for (int i = 0; i < 80; ++i) source += "END-PERFORM\n";
  Host host;
  Parsed parsed = parse_perform(source, host);
  ASSERT_TRUE(parsed.node);
  ASSERT_FALSE(host.errors.empty());
  // Each reported error has to be about the depth. Going over the bound must not set off other
  // messages, for instance about the END-PERFORM words that remain.
  for (const std::string& error : host.errors)
    EXPECT_NE(error.find("nested more than"), std::string::npos) << error;
  Host fail_fast;
  fail_fast.mode = ErrorRecoveryMode::FAIL_FAST;
  EXPECT_THROW(parse_perform(source, fail_fast), ParseError);
  // The error passes many enclosing loops on its way out, yet it is recorded once.
  EXPECT_EQ(fail_fast.errors.size(), 1u);
}

TEST(LoopVerb, UntilConditionNode) {
  auto node = _make_until_condition_expression({"(", "A", ">", "1", ")", "AND", "B", "=", "2"});
  EXPECT_EQ(node->expression_type, ExpressionType::CONDITION);
  EXPECT_EQ(node->operands, std::vector<std::string>{"( A > 1 ) AND B = 2"});
  EXPECT_EQ(*node->location, SourceLocation(0, 0));
  EXPECT_TRUE(node->condition_tree);
  // Too deep for the tree builder: the text stays, without a tree.
  std::vector<std::string> deep(200, "(");
  // Completes 200 opening parentheses, one name and 200 closing ones. The condition is balanced,
  // so only its depth can keep the tree from being built.
  deep.push_back("A");
  deep.insert(deep.end(), 200, ")");
  auto kept = _make_until_condition_expression(deep);
  EXPECT_FALSE(kept->condition_tree);
  EXPECT_EQ(kept->operands.size(), 1u);
}

// The program form of a PERFORM, through the whole front end.
TEST(LoopVerb, ProgramJsonShowsTheLoop) {
  // Fixed-form source: headers and paragraph names start in column 8 and statements in column 12.
  // The indentation is part of the program, so reformatting this text would change what is parsed.
  constexpr const char* kProgram = R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. LOOPY.
       DATA DIVISION.
       WORKING-STORAGE SECTION.
       01 I PIC 9.
       01 J PIC 9.
       01 WS-EOF PIC X.
       PROCEDURE DIVISION.
       MAIN-PARA.
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 3
                   AFTER J FROM 1 BY 1 UNTIL J > 2
              IF WS-EOF = 'Y'
                 PERFORM DONE-PARA THRU DONE-EXIT
              END-IF
              DISPLAY I J
           END-PERFORM
           PERFORM DONE-PARA 2 TIMES
           STOP RUN.
       DONE-PARA.
           DISPLAY 'DONE'.
       DONE-EXIT.
           EXIT.
)";
  const frontend::ParseResult r = frontend::parse_cobol(kProgram, "loopy.cbl");
  ASSERT_TRUE(r.ast);
  // Any error or warning fails the test with its own text, so the checks further down describe a
  // program that was read without complaint.
  for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
  for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
  auto performs = r.ast->find_all_by_type("PerformStatement");
  // The query also finds nested statements: the three are the inline loop, the PERFORM ... THRU
  // inside its IF, and the one with 2 TIMES.
  ASSERT_EQ(performs.size(), 3u);
  // The two forms are picked by loop type, not by position, so the order of the query result does
  // not matter. The third PERFORM is reached through the body of the loop instead.
  Json loop, times;
  for (const auto& perform : performs) {
    const Json form = perform->to_dict();
    if (form["perform_type"] == "VARYING") loop = form;
    if (form["perform_type"] == "TIMES") times = form;
  }
  EXPECT_EQ(loop["perform_type"], "VARYING");
  EXPECT_EQ(loop["target_paragraph"], nullptr);
  // The start and step values are kept as text, "1" and not 1, whereas the fixed TIMES count
  // further down is a number.
  EXPECT_EQ(loop["varying_clause"],
            (Json{{"variable", "I"}, {"from_value", "1"}, {"by_value", "1"}}));
  EXPECT_EQ(loop["until_condition"]["operands"], (Json{"I > 3"}));
  EXPECT_EQ(loop["after_clauses"][0]["variable"], "J");
  EXPECT_EQ(loop["after_clauses"][0]["until_condition"]["operands"], (Json{"J > 2"}));
  ASSERT_EQ(loop["inline_statements"].size(), 2u);
  EXPECT_EQ(loop["inline_statements"][0]["statement_type"], "IF");
  // Refers into the loop form, so that value must stay unchanged while it is used. The size check
  // above comes first because the positions read here have to exist.
  const Json& inner = loop["inline_statements"][0]["then_statements"][0];
  EXPECT_EQ(inner["statement_type"], "PERFORM");
  EXPECT_EQ(inner["target_paragraph"], "DONE-PARA");
  EXPECT_EQ(inner["thru_paragraph"], "DONE-EXIT");
  EXPECT_EQ(loop["inline_statements"][1]["statement_type"], "DISPLAY");
  EXPECT_EQ(times["perform_type"], "TIMES");
  EXPECT_EQ(times["times_count"], 2);
  // An out-of-line PERFORM has an empty list for its body, not null, so a reader of the form can
  // go through it without a special case.
  EXPECT_EQ(times["inline_statements"], Json::array());
  EXPECT_EQ(times["operands"], (Json{"DONE-PARA"}));
}

TEST(LoopVerb, CorpusPerformsAreClaimed) {
  KORVANE_REQUIRE_CORPUS();
  for (const auto& path : corpus_programs()) {
    SCOPED_TRACE(path.filename().string());
    const frontend::ParseResult r =
        frontend::parse_cobol(read_file(path), path.filename().string());
    ASSERT_TRUE(r.ast);
    for (const std::string& w : r.warnings) {
      // Corpus programs may have warnings on other matters; only those that name PERFORM count as
      // failures here. The error list is not examined.
      EXPECT_EQ(w.find("PERFORM"), std::string::npos) << w;
      EXPECT_EQ(w.find("END-PERFORM"), std::string::npos) << w;
    }
  }
}

}  // namespace
}  // namespace korvane::testing
