// INVOKE: object and method, USING arguments with their passing modes,
// RETURNING, where the statement ends, its two errors, and the program form.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/core/parser_registry.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/parsers/statements/invoke_statement.hpp"
#include "korvane/support/json.hpp"
#include "statement_fixture.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;
using namespace models::statements;

// The outcome of one parse, copied out so that it outlives the host and the stream. The node is
// null when no parser claimed the source or when the result is not an INVOKE.
struct Parsed {
  std::shared_ptr<InvokeStatement> node;
  std::string next;  // value of the token left at the cursor, "<end>" when none
  std::vector<ParseError> errors;
};

// Parses the first statement of a source with a registry that knows INVOKE alone, so any other
// verb comes back as "<unclaimed>" instead of being taken by its own parser.
Parsed parse_one(std::string_view source) {
  // Built on the first call and then shared by the tests in this file; the errors of a parse go to
  // the host, not to the registry.
  static const auto registry = [] {
    auto made = std::make_unique<core::StatementParserRegistry>();
    made->register_parser(std::make_shared<InvokeStatementParser>());
    return made;
  }();
  // A new host for each call keeps the errors of one case out of the next, which the exact error
  // counts below rely on.
  ErrorHost host;
  const ParsedStatement parsed = parse_first_statement(source, *registry, &host);
  // Unclaimed source has no node to cast, so the marker itself is passed on for the caller to
  // check.
  if (parsed.next == "<unclaimed>") return {nullptr, parsed.next, {}};
  return {std::dynamic_pointer_cast<InvokeStatement>(parsed.node), parsed.next, host.errors};
}

// The keys an INVOKE form adds after the statement base's.
Json invoke_fields(const Json& form) { return own_fields(form, "object_name"); }

// Covers statements that parse without an error. Each case gives the complete INVOKE part of the
// form, so an unexpected argument or a lost null shows up as well as a wrong value.
TEST(MethodVerb, Forms) {
  struct Case {
    const char* source;
    const char* form;  // the whole INVOKE part of the form
    const char* next;
  };
  // A passing mode holds until the next BY phrase: in USING A B BY CONTENT C D BY VALUE E, A and B
  // go by REFERENCE, C and D by CONTENT, and E by VALUE. A method literal loses its quotes, so
  // method_is_literal is what tells 'credit' from a data name; a literal argument keeps its quotes
  // in the name instead, as "TXT" does. In the next field "<end>" after a period means that the
  // period was consumed.
  const Case cases[] = {
      {"INVOKE SELF \"getName\" END-INVOKE. X",
       R"({"object_name":"SELF","method_name":"getName","method_is_literal":true,)"
       R"("using_parameters":[],"returning_target":null})",
       "X"},
      {"INVOKE OBJ WS-METHOD.",
       R"({"object_name":"OBJ","method_name":"WS-METHOD","method_is_literal":false,)"
       R"("using_parameters":[],"returning_target":null})",
       "<end>"},
      // Quote characters at the ends of the name go; inner ones stay.
      {R"(INVOKE OBJ '"get"it"'.)",
       R"({"object_name":"OBJ","method_name":"get\"it","method_is_literal":true,)"
       R"("using_parameters":[],"returning_target":null})",
       "<end>"},
      {"INVOKE OBJ ''.",
       R"({"object_name":"OBJ","method_name":"","method_is_literal":true,)"
       R"("using_parameters":[],"returning_target":null})",
       "<end>"},
      {"INVOKE ACCT 'credit' USING A B BY CONTENT C D BY VALUE E RETURNING R.",
       R"({"object_name":"ACCT","method_name":"credit","method_is_literal":true,)"
       R"("using_parameters":[{"name":"A","mode":"REFERENCE"},{"name":"B","mode":"REFERENCE"},)"
       R"({"name":"C","mode":"CONTENT"},{"name":"D","mode":"CONTENT"},)"
       R"({"name":"E","mode":"VALUE"}],"returning_target":"R"})",
       "<end>"},
      // BY without a mode word keeps the mode; X is an argument.
      {"INVOKE O M USING BY X.",
       R"({"object_name":"O","method_name":"M","method_is_literal":false,)"
       R"("using_parameters":[{"name":"X","mode":"REFERENCE"}],"returning_target":null})",
       "<end>"},
      {"INVOKE O M USING A, B\n RETURNING R\n END-INVOKE",
       R"({"object_name":"O","method_name":"M","method_is_literal":false,)"
       R"("using_parameters":[{"name":"A","mode":"REFERENCE"},{"name":"B","mode":"REFERENCE"}],)"
       R"("returning_target":"R"})",
       "<end>"},
      // Literals and figurative constants are arguments; a literal by value.
      {"INVOKE O M USING BY VALUE 12 5 ZERO 'TXT'.",
       R"({"object_name":"O","method_name":"M","method_is_literal":false,)"
       R"("using_parameters":[{"name":"12","mode":"VALUE"},{"name":"5","mode":"VALUE"},)"
       R"({"name":"ZERO","mode":"VALUE"},{"name":"\"TXT\"","mode":"VALUE"}],)"
       R"("returning_target":null})",
       "<end>"},
      // A second USING starts a new list in REFERENCE mode.
      {"INVOKE O M USING A BY VALUE B USING C.",
       R"({"object_name":"O","method_name":"M","method_is_literal":false,)"
       R"("using_parameters":[{"name":"A","mode":"REFERENCE"},{"name":"B","mode":"VALUE"},)"
       R"({"name":"C","mode":"REFERENCE"}],"returning_target":null})",
       "<end>"},
      // RETURNING without a name: consumed, and the statement ends at the number.
      {"INVOKE O M RETURNING 5.",
       R"({"object_name":"O","method_name":"M","method_is_literal":false,)"
       R"("using_parameters":[],"returning_target":null})",
       "5"},
      {"invoke o m using a end-invoke.",
       R"({"object_name":"o","method_name":"m","method_is_literal":false,)"
       R"("using_parameters":[{"name":"a","mode":"REFERENCE"}],"returning_target":null})",
       "<end>"},
      // No period: a verb, a terminator or a stray word ends the statement.
      {"INVOKE O M USING A DISPLAY 'X'",
       R"({"object_name":"O","method_name":"M","method_is_literal":false,)"
       R"("using_parameters":[{"name":"A","mode":"REFERENCE"}],"returning_target":null})",
       "DISPLAY"},
      {"INVOKE O M END-IF",
       R"({"object_name":"O","method_name":"M","method_is_literal":false,)"
       R"("using_parameters":[],"returning_target":null})",
       "END-IF"},
      {"INVOKE O M RETURNING R ELSE",
       R"({"object_name":"O","method_name":"M","method_is_literal":false,)"
       R"("using_parameters":[],"returning_target":"R"})",
       "ELSE"},
      {"INVOKE O M USING A",
       R"({"object_name":"O","method_name":"M","method_is_literal":false,)"
       R"("using_parameters":[{"name":"A","mode":"REFERENCE"}],"returning_target":null})",
       "<end>"},
      // Every data reference keeps its subscript and qualifiers; ADDRESS OF
      // and LENGTH OF pass the item's address and length.
      {"INVOKE REFS (IX) NAMES OF TBL (2) USING BY VALUE AMT OF REC (IX) LENGTH OF TXT"
       " BY REFERENCE ADDRESS OF BUF RETURNING RES (3).",
       R"x({"object_name":"REFS ( IX )","method_name":"NAMES OF TBL ( 2 )",)x"
       R"x("method_is_literal":false,"using_parameters":[{"name":"AMT OF REC ( IX )",)x"
       R"x("mode":"VALUE"},{"name":"LENGTH OF TXT","mode":"VALUE"},)x"
       R"x({"name":"ADDRESS OF BUF","mode":"REFERENCE"}],"returning_target":"RES ( 3 )"})x",
       "<end>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed parsed = parse_one(c.source);
    ASSERT_TRUE(parsed.node);
    EXPECT_EQ(parsed.node->location->line, 1);
    EXPECT_EQ(parsed.node->location->column, 1);
    EXPECT_EQ(parsed.node->to_dict().at("statement_type"), "INVOKE");
    // The expected text is parsed and written by the same helper as the actual form, so the way
    // the literal is split over several lines here has no effect.
    EXPECT_EQ(line(invoke_fields(parsed.node->to_dict())), line(Json::parse(c.form)));
    EXPECT_EQ(parsed.next, c.next);
    // Stopping at a stray word or number is not an error: RETURNING 5 leaves the target null and
    // the 5 unread, with nothing reported.
    EXPECT_TRUE(parsed.errors.empty());
  }
}

// An error does not throw the statement away. The node comes back with what was read before the
// fault, and the cursor stays on the token that did not fit, even when that token is the period.
TEST(MethodVerb, MissingObjectOrMethodIsReported) {
  struct Case {
    const char* source;
    const char* message;
    const char* object_name;  // null when unset
    const char* next;
  };
  const Case cases[] = {
      {"INVOKE 'OBJ' M.", "INVOKE statement requires an object identifier", nullptr, "OBJ"},
      {"INVOKE 12 M.", "INVOKE statement requires an object identifier", nullptr, "12"},
      {"INVOKE.", "INVOKE statement requires an object identifier", nullptr, "."},
      {"INVOKE OBJ.", "INVOKE statement requires a method name (literal or identifier)", "OBJ",
       "."},
      {"INVOKE OBJ 5 USING A.", "INVOKE statement requires a method name (literal or identifier)",
       "OBJ", "5"},
  };
  // One error is expected for each case, so a missing object must not lead to a second complaint
  // about the method.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Parsed parsed = parse_one(c.source);
    ASSERT_TRUE(parsed.node);
    ASSERT_EQ(parsed.errors.size(), 1u);
    EXPECT_EQ(parsed.errors[0].message(), c.message);
    ASSERT_TRUE(parsed.errors[0].location);
    // The error points at the INVOKE and not at the offending token: in INVOKE 'OBJ' M the literal
    // starts at column 8, yet column 1 is reported.
    EXPECT_EQ(parsed.errors[0].location->line, 1);
    EXPECT_EQ(parsed.errors[0].location->column, 1);
    // Null in the table means that the object must be unset, which is checked apart from comparing
    // names. It is set only in the two cases where OBJ was read before the method turned out to be
    // missing.
    if (c.object_name) {
      EXPECT_EQ(parsed.node->object_name, c.object_name);
    } else {
      EXPECT_FALSE(parsed.node->object_name);
    }
    // The method is unset in the missing-object cases too: after INVOKE 'OBJ' the parser does not
    // go on to read M.
    EXPECT_FALSE(parsed.node->method_name);
    EXPECT_EQ(parsed.next, c.next);
  }
}

// The verb must be a whole word at the start of the statement. A quoted 'INVOKE', a longer name
// that begins with the same letters, and INVOKE-X as an operand of MOVE must all stay unclaimed.
TEST(MethodVerb, RecognitionIsNarrow) {
  for (const char* source : {"'INVOKE' O M.", "INVOKED-FLAG", "MOVE INVOKE-X TO Y"}) {
    SCOPED_TRACE(source);
    EXPECT_EQ(parse_one(source).next, "<unclaimed>");
  }
}

TEST(MethodVerb, WholeProgramForm) {
  // Two statements in one paragraph, neither ended by a period: the first closes with END-INVOKE,
  // and the second has to stop by itself at STOP. The names are not declared anywhere, and the
  // parse must still give no error or warning.
  const char* source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. CALLER.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           INVOKE ACCOUNT-OBJ \"deposit\"\n"
      "               USING BY VALUE WS-AMOUNT\n"
      "               RETURNING WS-BALANCE\n"
      "           END-INVOKE\n"
      "           INVOKE SELF WS-METHOD-NAME\n"
      "           STOP RUN.\n";
  const frontend::ParseResult result = frontend::parse_cobol(source);
  ASSERT_TRUE(result.ast);
  EXPECT_TRUE(result.errors.empty());
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
  std::vector<Json> forms;
  for (const auto& statement : result.ast->get_all_statements()) {
    // The list also holds statements of other kinds, such as STOP RUN, so the INVOKE forms are
    // picked out by class name.
    if (statement->class_name() == "InvokeStatement") forms.push_back(statement->to_dict());
  }
  ASSERT_EQ(forms.size(), 2u);
  EXPECT_EQ(line(invoke_fields(forms[0])),
            line(Json::parse(R"({"object_name":"ACCOUNT-OBJ","method_name":"deposit",)"
                             R"("method_is_literal":true,)"
                             R"("using_parameters":[{"name":"WS-AMOUNT","mode":"VALUE"}],)"
                             R"("returning_target":"WS-BALANCE"})")));
  EXPECT_EQ(forms[0].at("location").at("line"), 5);
  EXPECT_EQ(forms[1].at("method_name"), "WS-METHOD-NAME");
  // A bare word as the method is a data item that holds the name at run time, so it must not be
  // marked as a literal.
  EXPECT_EQ(forms[1].at("method_is_literal"), false);
}

// [ON] EXCEPTION and NOT [ON] EXCEPTION hold what runs when the method
// cannot be invoked and when it returns; EXCEPTION is no argument, and
// the statement after END-INVOKE stays outside.
TEST(MethodVerb, ExceptionPhrases) {
  struct Case {
    const char* body;          // PROCEDURE DIVISION lines after MAIN-PARA.
    const char* on_exception;  // display items of the ON EXCEPTION body, JSON; null: none
    const char* not_on_exception;
  };
  // Expected bodies are arrays with one entry for each DISPLAY, and that entry is the list of its
  // items. NOT EXCEPTION DISPLAY 'OK' DISPLAY 'O2' therefore gives two inner lists, which shows
  // that a phrase takes several statements up to the period. In the IF case the ELSE must go back
  // to the IF and not end up in the handler.
  const Case cases[] = {
      {"           INVOKE OBJ 'doIt' USING A RETURNING R\n"
       "               ON EXCEPTION DISPLAY 'IE'\n"
       "               NOT ON EXCEPTION DISPLAY 'OK'\n"
       "           END-INVOKE\n",
       R"([["\"IE\""]])", R"([["\"OK\""]])"},
      {"           INVOKE OBJ 'doIt' USING A EXCEPTION DISPLAY 'IE'\n"
       "           END-INVOKE\n",
       R"([["\"IE\""]])", nullptr},
      {"           INVOKE OBJ 'doIt' NOT EXCEPTION DISPLAY 'OK' DISPLAY 'O2'.\n", nullptr,
       R"([["\"OK\""], ["\"O2\""]])"},
      {"           IF A = 1 INVOKE OBJ 'doIt' ON EXCEPTION DISPLAY 'IE'\n"
       "           ELSE DISPLAY 'E' END-IF\n",
       R"([["\"IE\""]])", nullptr},
      // Inside a CALL's handler an INVOKE without END-INVOKE still takes the
      // exception phrases after it, as an inner IF takes the ELSE.
      {"           CALL 'P' ON EXCEPTION\n"
       "               INVOKE OBJ 'doIt' ON EXCEPTION DISPLAY 'IE'\n"
       "               NOT ON EXCEPTION DISPLAY 'OK'\n"
       "           END-CALL\n",
       R"([["\"IE\""]])", R"([["\"OK\""]])"},
      {"           CALL 'P' EXCEPTION INVOKE OBJ 'doIt'\n"
       "               NOT EXCEPTION DISPLAY 'OK' END-CALL\n",
       nullptr, R"([["\"OK\""]])"},
      {"           CALL 'P' NOT ON EXCEPTION INVOKE OBJ 'doIt'\n"
       "               ON EXCEPTION DISPLAY 'IE' END-CALL\n",
       R"([["\"IE\""]])", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The case body goes between a fixed program head and STOP RUN. Each body ends with a line
    // break, so STOP RUN starts on a line of its own, and the three data items give the bodies
    // declared names to use.
    const std::string source = std::string(
                                   "       IDENTIFICATION DIVISION.\n"
                                   "       PROGRAM-ID. INVEXC.\n"
                                   "       DATA DIVISION.\n"
                                   "       WORKING-STORAGE SECTION.\n"
                                   "       01 OBJ PIC X(8).\n"
                                   "       01 A PIC 9.\n"
                                   "       01 R PIC 9.\n"
                                   "       PROCEDURE DIVISION.\n"
                                   "       MAIN-PARA.\n") +
                               c.body + "           STOP RUN.\n";
    const frontend::ParseResult result = frontend::parse_cobol(source);
    ASSERT_TRUE(result.ast);
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    // The loop below takes a plain pointer from this list, so the list is kept in a variable for
    // as long as the pointer is used.
    const auto statements = result.ast->get_all_statements();
    const models::CobolStatement* invoke = nullptr;
    // The search has to reach statements nested in an IF or a CALL handler, where four of the
    // bodies have their INVOKE. Each body holds just one, so it does not matter that the loop runs
    // on after a match.
    for (const auto& statement : statements)
      if (statement->class_name() == "InvokeStatement") invoke = statement.get();
    ASSERT_NE(invoke, nullptr);
    const Json form = invoke->to_dict();
    for (auto [key, expected] : {std::pair{"on_exception", c.on_exception},
                                 std::pair{"not_on_exception", c.not_on_exception}}) {
      // A phrase that was not written must leave its key out of the form altogether; an empty
      // array would not do.
      if (expected == nullptr) {
        EXPECT_FALSE(form.contains(key)) << key;
        continue;
      }
      ASSERT_TRUE(form.contains(key)) << key;
      Json items = Json::array();
      // Gathers only the display items, so the comparison does not depend on the locations or
      // other keys of the nested statements.
      for (const Json& statement : form.at(key)) items.push_back(statement.at("display_items"));
      EXPECT_EQ(items, Json::parse(expected)) << key;
    }
    // The paragraph holds the INVOKE (or the IF or CALL around it), then
    // STOP RUN.
    const auto paragraphs = result.ast->find_procedures("PARAGRAPH");
    ASSERT_EQ(paragraphs.size(), 1u);
    // The cast relies on the lookup by "PARAGRAPH" returning paragraph nodes, which are the ones
    // that own a statement list.
    const auto& paragraph = static_cast<const models::CobolParagraph&>(*paragraphs.front());
    // The count shows that nothing leaked: a DISPLAY that escaped its exception phrase would stand
    // beside the INVOKE as a third statement, and a handler that ran too far would swallow STOP
    // RUN and leave one.
    ASSERT_EQ(paragraph.statements.size(), 2u);
    const auto* last = dynamic_cast<const models::CobolStatement*>(paragraph.statements[1].get());
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(last->statement_type == "STOP");
  }
}

}  // namespace
}  // namespace korvane::testing
