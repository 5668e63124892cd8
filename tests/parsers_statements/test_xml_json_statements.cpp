// XML and JSON GENERATE / PARSE: recognition, operands, phrase text, the
// processing procedure, exception handlers and how the statement ends.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data_statement_fixture.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/markup_node.hpp"
#include "korvane/parsers/statements/display_statement.hpp"
#include "korvane/parsers/statements/evaluate_statement.hpp"
#include "korvane/parsers/statements/if_statement.hpp"
#include "korvane/parsers/statements/move_statement.hpp"
#include "korvane/parsers/statements/xml_json_statements.hpp"
#include "korvane/support/json.hpp"

namespace korvane::testing {
namespace {

using namespace models::statements;
using namespace parsers::statements;

// A stream whose handler bodies are parsed by DISPLAY, MOVE, IF, EVALUATE
// and the parser under test.
struct MarkupStream : RegisteredStream {
  // XmlJsonStatementParser is registered as well as being run directly by parse(): a handler body
  // may hold another XML or JSON statement, and that inner one is reached through the registered
  // list.
  explicit MarkupStream(std::string_view source)
      : RegisteredStream(source, {std::make_shared<XmlJsonStatementParser>(),
                                  std::make_shared<IfStatementParser>(),
                                  std::make_shared<EvaluateStatementParser>(),
                                  std::make_shared<DisplayStatementParser>(),
                                  std::make_shared<MoveStatementParser>()}) {}
  // Runs the parser under test at the stream's current position. Tests that start from IF or
  // EVALUATE bypass this and hand the public stream to the conditional's own parser.
  std::shared_ptr<XmlJsonStatement> parse() {
    return RegisteredStream::parse<XmlJsonStatement>(XmlJsonStatementParser());
  }
};

// One word per statement of a clause: the DISPLAY item without its quotes,
// or the statement type.
std::vector<std::string> clause_words(const ClauseField& clause) {
  // A null clause and a clause with no statements both give an empty list, so a comparison through
  // this helper cannot tell an absent handler from an empty one. Tests that need the difference
  // look at the field itself.
  std::vector<std::string> out;
  if (!clause) return out;
  for (const auto& node : *clause) {
    // DISPLAY is tried before the general statement cast, so that its item text and not its type
    // becomes the word. That lets a table row say which DISPLAY landed in which handler.
    if (auto* display = dynamic_cast<DisplayStatement*>(node.get())) {
      // A DISPLAY without items still yields a word, which keeps one word per node and the
      // positions comparable.
      std::string item = display->display_items.empty() ? "DISPLAY" : display->display_items[0];
      // Only the first character is checked for a quote, and then one character is cut from each
      // end: 'OK' has four characters, so substr(1, 2) gives OK. The size test keeps a lone quote
      // character as it is; an unquoted item also passes unchanged.
      if (item.size() >= 2 && (item[0] == '"' || item[0] == '\''))
        item = item.substr(1, item.size() - 2);
      out.push_back(item);
    } else if (auto* statement = dynamic_cast<CobolStatement*>(node.get())) {
      // A nested statement contributes its type alone, for example XML PARSE, and nothing of its
      // own handlers. Their content has to be checked on the inner node.
      out.push_back(statement->statement_type);
    } else {
      // A null node or one of another kind becomes a question mark, so it shows up as a mismatch
      // instead of silently shortening the list.
      out.push_back("?");
    }
  }
  return out;
}

Token tok(TokenType type, std::string value) {
  return Token(type, std::move(value), SourceLocation(1, 1));
}

// Recognition needs two words: XML or JSON as an identifier, then PARSE or GENERATE. The cases
// vary the letter case, the token types and what stands between the words.
TEST(MarkupVerbs, Recognition) {
  const Token xml = tok(TokenType::IDENTIFIER, "XML");
  const Token nl = tok(TokenType::NEWLINE, "\n");
  const Token parse = tok(TokenType::IDENTIFIER, "PARSE");
  struct Case {
    std::vector<Token> tokens;
    bool claimed;
  };
  // Four filler tokens (line break, blank, comment, line break) between the words are still passed
  // over, while five line breaks in a row are not, so the look-ahead is bounded. A continuation
  // token between the words also prevents a match, and a literal never counts as either word, even
  // when its text is right.
  const Case cases[] = {
      {{xml, parse}, true},
      {{tok(TokenType::IDENTIFIER, "json"), tok(TokenType::GENERATE, "Generate")}, true},
      {{xml, nl, tok(TokenType::WHITESPACE, " "), tok(TokenType::COMMENT, "*>"), nl, parse}, true},
      {{xml, nl, nl, nl, nl, nl, parse}, false},
      {{xml, tok(TokenType::CONTINUATION, "-"), parse}, false},
      {{xml, tok(TokenType::MOVE, "MOVE")}, false},
      {{xml}, false},
      {{tok(TokenType::STRING_LITERAL, "XML"), parse}, false},
      {{xml, tok(TokenType::STRING_LITERAL, "PARSE")}, false},
      {{tok(TokenType::IDENTIFIER, "HTML"), parse}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    core::TokenStream stream(cases[i].tokens);
    EXPECT_EQ(XmlJsonStatementParser().matches(stream), cases[i].claimed) << "case " << i;
    // matches() may only peek, whether it claims the statement or not: the parser chosen
    // afterwards has to find the verb at the same position.
    EXPECT_EQ(stream.position(), 0u);
  }
}

// Covers statements that parse without errors and without exception handlers. Each row pins how
// the words are shared out between the fields and where the stream stands afterwards, which shows
// an end found too early or too late.
TEST(MarkupVerbs, Forms) {
  // An optional left empty means that the phrase is absent. The procedure names are expected
  // twice, in their own fields and inside the clause text, while the FROM item and the terminator
  // are expected outside that text.
  struct Case {
    const char* source;
    const char* type;
    const char* primary;
    std::optional<std::string> from;
    std::optional<std::string> clause;
    std::optional<std::string> procedure;
    std::optional<std::string> thru;
    const char* next;  // the token left after the statement
  };
  const std::nullopt_t none = std::nullopt;
  // In the first row DOC becomes the primary operand, REC the source item and COUNT IN CNT the
  // clause text; END-XML and the period are consumed, which leaves MOVE. Clause words are joined
  // by single blanks whatever the line breaks were, and literals lose their quotes, so 'p' appears
  // as p. The INTO phrase of JSON PARSE has no field of its own: it stays in the clause text and
  // from_item remains empty.
  const Case cases[] = {
      {"XML GENERATE DOC FROM REC COUNT IN CNT END-XML. MOVE", "XML GENERATE", "DOC", "REC",
       "COUNT IN CNT", none, none, "MOVE"},
      {"xml Generate doc from rec WITH ENCODING 1208 WITH XML-DECLARATION WITH ATTRIBUTES\n"
       "  NAMESPACE IS NS-URI NAMESPACE-PREFIX IS 'p' end-xml MOVE",
       "XML GENERATE", "doc", "rec",
       "WITH ENCODING 1208 WITH XML-DECLARATION WITH ATTRIBUTES NAMESPACE IS NS-URI "
       "NAMESPACE-PREFIX IS p",
       none, none, "MOVE"},
      {"XML PARSE DOC PROCESSING PROCEDURE IS P-START THRU P-END ENCODING 1208\n"
       "  RETURNING NATIONAL VALIDATING WITH FILE SCH-1 END-XML MOVE",
       "XML PARSE", "DOC", none,
       "PROCESSING PROCEDURE IS P-START THRU P-END ENCODING 1208 RETURNING NATIONAL VALIDATING "
       "WITH FILE SCH-1",
       "P-START", "P-END", "MOVE"},
      {"XML PARSE DOC PROCESSING PROCEDURE HANDLER-PARA.\n MOVE", "XML PARSE", "DOC", none,
       "PROCESSING PROCEDURE HANDLER-PARA", "HANDLER-PARA", none, "MOVE"},
      {"XML PARSE DOC\n  PROCESSING\n  PROCEDURE P1\n  THROUGH 2000.\n MOVE", "XML PARSE", "DOC",
       none, "PROCESSING PROCEDURE P1 THROUGH 2000", "P1", "2000", "MOVE"},
      {"JSON GENERATE J-OUT FROM REC COUNT IN J-LEN NAME OF REC IS 'record'\n"
       "  SUPPRESS FILLER-1 WHEN ZERO END-JSON MOVE",
       "JSON GENERATE", "J-OUT", "REC",
       "COUNT IN J-LEN NAME OF REC IS record SUPPRESS FILLER-1 WHEN ZERO", none, none, "MOVE"},
      {"JSON PARSE J-IN INTO REC WITH DETAIL END-JSON MOVE", "JSON PARSE", "J-IN", none,
       "INTO REC WITH DETAIL", none, none, "MOVE"},
      // Operands keep their qualifiers and subscript; the phrase words stay
      // in order.
      {"JSON GENERATE J FROM ENT OF TAB (I) END-JSON MOVE", "JSON GENERATE", "J",
       "ENT OF TAB ( I )", none, none, none, "MOVE"},
      {"JSON GENERATE J OF W FROM REC IN GRP COUNT IN N OF W NAME OF F OF REC IS 'f'\n"
       "  END-JSON MOVE",
       "JSON GENERATE", "J OF W", "REC IN GRP", "COUNT IN N OF W NAME OF F OF REC IS f", none, none,
       "MOVE"},
      // Implicit ends: a period, the next statement's verb, a foreign terminator.
      {"JSON PARSE J-IN INTO REC.\n MOVE", "JSON PARSE", "J-IN", none, "INTO REC", none, none,
       "MOVE"},
      {"XML GENERATE DOC FROM REC\n  MOVE 1 TO X", "XML GENERATE", "DOC", "REC", none, none, none,
       "MOVE"},
      {"XML PARSE DOC END-JSON MOVE", "XML PARSE", "DOC", none, none, none, none, "END-JSON"},
      // GENERATE without FROM is accepted; PROCESSING is no phrase of JSON.
      {"XML GENERATE DOC WITH ENCODING 1208 END-XML.", "XML GENERATE", "DOC", none,
       "WITH ENCODING 1208", none, none, ""},
      {"JSON PARSE J PROCESSING PROCEDURE P END-JSON", "JSON PARSE", "J", none,
       "PROCESSING PROCEDURE P", none, none, ""},
      // A paragraph header left of the verb after a missing period.
      {"    XML GENERATE DOC FROM REC COUNT IN C\nNEXT-PARA.", "XML GENERATE", "DOC", "REC",
       "COUNT IN C", none, none, "NEXT-PARA"},
      // SUPPRESS and JSON inside the phrases start no statement.
      {"JSON GENERATE J FROM R CONVERTING FLAG-1 TO JSON BOOLEAN USING 'Y' END-JSON MOVE",
       "JSON GENERATE", "J", "R", "CONVERTING FLAG-1 TO JSON BOOLEAN USING Y", none, none, "MOVE"},
      {"XML GENERATE D FROM R SUPPRESS EVERY NUMERIC ELEMENT WHEN ZERO OR SPACE\n MOVE",
       "XML GENERATE", "D", "R", "SUPPRESS EVERY NUMERIC ELEMENT WHEN ZERO OR SPACE", none, none,
       "MOVE"},
      // A literal whose text is a verb or a terminator is a phrase word.
      {"JSON GENERATE J FROM R NAME OF R IS 'MOVE' 'END-JSON' END-JSON", "JSON GENERATE", "J", "R",
       "NAME OF R IS MOVE END-JSON", none, none, ""},
      {"XML\n GENERATE\n DOC\n FROM\n REC\n COUNT\n IN\n CNT\n END-XML", "XML GENERATE", "DOC",
       "REC", "COUNT IN CNT", none, none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MarkupStream s(c.source);
    auto node = s.parse();
    // A failed ASSERT leaves the whole test, not just this row, because the checks below
    // dereference the node.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->statement_type, c.type);
    EXPECT_EQ(node->primary_operand, c.primary);
    EXPECT_EQ(node->from_item, c.from);
    EXPECT_EQ(node->clause_text, c.clause);
    EXPECT_EQ(node->processing_procedure, c.procedure);
    EXPECT_EQ(node->processing_procedure_thru, c.thru);
    // The fields themselves are tested here, so a handler that was created but left empty would
    // fail too.
    EXPECT_FALSE(node->on_exception);
    EXPECT_FALSE(node->not_on_exception);
    EXPECT_TRUE(s.host.errors.empty());
    // An empty string is expected where the source ends with the statement. Line breaks before the
    // next word do not count: a row with MOVE on the following line still expects MOVE.
    EXPECT_EQ(s.next_value(), c.next);
  }
}

// A missing operand is reported but does not lose the statement: a node still comes back, holding
// whatever was read before the gap.
TEST(MarkupVerbs, MissingOperands) {
  struct Case {
    const char* source;
    const char* error;
    std::optional<std::string> primary;
    const char* next;
  };
  // The verb MOVE is not taken as an operand, so it stays in the stream for its own parser. The
  // period is treated differently in the two situations: with no primary operand it is left as the
  // next token, while after a FROM without an item it is consumed and MOVE comes next.
  const Case cases[] = {
      {"JSON PARSE", "JSON PARSE requires an operand", std::nullopt, ""},
      {"JSON PARSE\n MOVE 1 TO X.", "JSON PARSE requires an operand", std::nullopt, "MOVE"},
      {"XML PARSE. MOVE", "XML PARSE requires an operand", std::nullopt, "."},
      {"XML GENERATE DOC FROM MOVE 1 TO X", "XML GENERATE requires a source item after FROM", "DOC",
       "MOVE"},
      {"JSON GENERATE J FROM. MOVE", "JSON GENERATE requires a source item after FROM", "J",
       "MOVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MarkupStream s(c.source);
    auto node = s.parse();
    ASSERT_NE(node, nullptr);
    // Comparing the whole list demands exactly one error, so a second message caused by the same
    // gap would fail.
    EXPECT_EQ(s.host.errors, std::vector<std::string>{c.error});
    EXPECT_EQ(node->primary_operand, c.primary);
    EXPECT_FALSE(node->from_item);
    EXPECT_FALSE(node->clause_text);
    EXPECT_EQ(node->location->line, 1);
    EXPECT_EQ(s.next_value(), c.next);
  }
}

// Checks that a handler phrase ends the clause text and that each statement lands in the right one
// of the two handlers.
TEST(MarkupVerbs, ExceptionHandlers) {
  struct Case {
    const char* source;
    std::optional<std::string> clause;
    std::vector<std::string> on_exception;
    std::vector<std::string> not_on_exception;
    const char* next;
  };
  // In the first row the clause text stops before ON EXCEPTION, the first handler collects DISPLAY
  // and MOVE until NOT ON EXCEPTION, the second collects OK, and END-XML is consumed. The word ON
  // may be left out, as the rows with a bare EXCEPTION and NOT EXCEPTION show. A period closes the
  // handler and the statement together.
  const Case cases[] = {
      {"XML PARSE DOC PROCESSING PROCEDURE P\n  ON EXCEPTION DISPLAY 'E' MOVE 1 TO X\n"
       "  NOT ON EXCEPTION DISPLAY 'OK'\nEND-XML MOVE",
       "PROCESSING PROCEDURE P",
       {"E", "MOVE"},
       {"OK"},
       "MOVE"},
      {"JSON GENERATE J FROM R EXCEPTION DISPLAY 'E'. MOVE", std::nullopt, {"E"}, {}, "MOVE"},
      {"JSON PARSE J INTO R NOT EXCEPTION DISPLAY 'OK' END-JSON MOVE",
       "INTO R",
       {},
       {"OK"},
       "MOVE"},
      // Handlers end at a terminator that is not the statement's own.
      {"XML GENERATE D FROM R ON EXCEPTION DISPLAY 'E' END-IF MOVE",
       std::nullopt,
       {"E"},
       {},
       "END-IF"},
      {"XML GENERATE D FROM R ON EXCEPTION DISPLAY 'E' ELSE MOVE", std::nullopt, {"E"}, {}, "ELSE"},
      // After a handler only another handler or the terminator belongs here.
      {"XML PARSE D ON EXCEPTION DISPLAY 'E'\nNEXT-PARA.", std::nullopt, {"E"}, {}, "NEXT-PARA"},
      {"JSON PARSE J INTO R ON EXCEPTION END-JSON MOVE", "INTO R", {}, {}, "MOVE"},
      // A nested statement takes its own terminator.
      {"XML PARSE A ON EXCEPTION XML PARSE B ON EXCEPTION DISPLAY 'I' END-XML END-XML MOVE",
       std::nullopt,
       {"XML PARSE"},
       {},
       "MOVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    MarkupStream s(c.source);
    auto node = s.parse();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->clause_text, c.clause);
    // An empty expected list stands for no handler as well as for one without statements, as in
    // the row where END-JSON follows ON EXCEPTION directly.
    EXPECT_EQ(clause_words(node->on_exception), c.on_exception);
    EXPECT_EQ(clause_words(node->not_on_exception), c.not_on_exception);
    EXPECT_TRUE(s.host.errors.empty());
    EXPECT_EQ(s.next_value(), c.next);
  }

  // The table sees the inner statement only as the word XML PARSE, so the same source is parsed
  // again to look inside it. The first END-XML closes B and the second closes A.
  MarkupStream nested(
      "XML PARSE A ON EXCEPTION XML PARSE B ON EXCEPTION DISPLAY 'I' END-XML END-XML");
  auto outer = nested.parse();
  // The left side of the condition keeps size() from being read through a null handler.
  ASSERT_TRUE(outer->on_exception && outer->on_exception->size() == 1u);
  auto inner = std::dynamic_pointer_cast<XmlJsonStatement>(outer->on_exception->front());
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->primary_operand, "B");
  EXPECT_EQ(clause_words(inner->on_exception), std::vector<std::string>{"I"});
  // The parent of a handler's statement is the statement that owns the handler, so a walk upwards
  // from B reaches A.
  EXPECT_EQ(inner->parent(), outer.get());
}

// The handler of a statement inside IF or EVALUATE leaves the enclosing
// END-IF, ELSE and WHEN to their owner.
TEST(MarkupVerbs, HandlersInsideConditionals) {
  // The XML statement has no END-XML, so END-IF has to end the handler, then the statement and
  // finally the IF. If the handler took END-IF for itself, the IF would run on into the MOVE of
  // the next line.
  MarkupStream s(
      "IF C = 1 XML PARSE DOC PROCESSING PROCEDURE P ON EXCEPTION DISPLAY 'E' END-IF\n"
      "MOVE 1 TO X.");
  auto if_node = std::dynamic_pointer_cast<IfStatement>(IfStatementParser().parse(s.stream));
  ASSERT_NE(if_node, nullptr);
  // Exactly one statement is expected in the branch: DISPLAY belongs to the handler and must not
  // appear beside XML PARSE as a sibling.
  ASSERT_EQ(if_node->then_statements.size(), 1u);
  auto xml = std::dynamic_pointer_cast<XmlJsonStatement>(if_node->then_statements[0]);
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(clause_words(xml->on_exception), std::vector<std::string>{"E"});
  EXPECT_EQ(xml->processing_procedure, "P");
  EXPECT_EQ(s.next_value(), "MOVE");

  // ELSE has to end the handler and still open the other branch. Swallowed by the handler, it
  // would leave MOVE in the wrong list and the else branch empty.
  MarkupStream e(
      "IF C = 1 JSON GENERATE J FROM R ON EXCEPTION DISPLAY 'E'\n"
      "ELSE MOVE 1 TO X END-IF MOVE");
  auto branches = std::dynamic_pointer_cast<IfStatement>(IfStatementParser().parse(e.stream));
  ASSERT_NE(branches, nullptr);
  EXPECT_EQ(clause_words(branches->then_statements), std::vector<std::string>{"JSON GENERATE"});
  EXPECT_EQ(clause_words(branches->else_statements), std::vector<std::string>{"MOVE"});
  EXPECT_EQ(e.next_value(), "MOVE");

  // WHEN ends a handler here, although the same word is part of a SUPPRESS phrase in the rows of
  // the Forms test. Two clauses show that the second WHEN reached EVALUATE.
  MarkupStream w(
      "EVALUATE C WHEN 1 XML GENERATE D FROM R ON EXCEPTION DISPLAY 'E'\n"
      "WHEN 2 MOVE 1 TO X END-EVALUATE MOVE");
  auto evaluate =
      std::dynamic_pointer_cast<EvaluateStatement>(EvaluateStatementParser().parse(w.stream));
  ASSERT_NE(evaluate, nullptr);
  EXPECT_EQ(evaluate->when_clauses.size(), 2u);
  EXPECT_EQ(w.next_value(), "MOVE");
}

// The type is split into verb and action, and the operand list holds the primary operand only. An
// absent FROM item reads as null, whereas a handler that is absent has no key at all.
TEST(MarkupVerbs, SerialisedForm) {
  MarkupStream s("XML PARSE DOC PROCESSING PROCEDURE P1 THRU P2 ON EXCEPTION DISPLAY 'E' END-XML");
  Json form = s.parse()->to_dict();
  EXPECT_EQ(form["statement_type"], "XML PARSE");
  EXPECT_EQ(form["operands"], Json::array({"DOC"}));
  EXPECT_EQ(form["verb"], "XML");
  EXPECT_EQ(form["action"], "PARSE");
  EXPECT_EQ(form["primary_operand"], "DOC");
  EXPECT_EQ(form["from_item"], nullptr);
  EXPECT_EQ(form["clause_text"], "PROCESSING PROCEDURE P1 THRU P2");
  EXPECT_EQ(form["processing_procedure"], "P1");
  EXPECT_EQ(form["processing_procedure_thru"], "P2");
  ASSERT_TRUE(form["on_exception"].is_array());
  EXPECT_EQ(form["on_exception"].size(), 1u);
  EXPECT_FALSE(form.contains("not_on_exception"));
}

// In a whole program the handler statements are part of the statement
// inventory, and the processing procedure names a real paragraph.
TEST(MarkupVerbs, WholeProgram) {
  // The XML PARSE again relies on the END-IF of the enclosing IF, this time through the full front
  // end. XML-HANDLER is a paragraph of its own after GOBACK.
  const std::string source =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. T.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n"
      "01 DOC PIC X(80).\n01 C PIC 9.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    IF C = 1\n"
      "       XML PARSE DOC PROCESSING PROCEDURE XML-HANDLER\n"
      "          ON EXCEPTION DISPLAY 'BAD'\n"
      "       END-IF\n"
      "    MOVE 1 TO C\n"
      "    GOBACK.\n"
      "XML-HANDLER.\n"
      "    DISPLAY 'EVENT'.\n";
  frontend::ParseResult result = frontend::parse_cobol(source, "<string>", DialectType::IBM_FLAVOR,
                                                       ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(result.ast);
  // The message is streamed only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(result.errors.empty()) << result.errors.front().what();
  for (const std::string& w : result.warnings) ADD_FAILURE() << w;
  std::vector<std::string> types;
  for (const auto& statement : result.ast->get_all_statements()) {
    types.push_back(statement->statement_type);
  }
  // The order is that of the source, each statement followed by those nested in it: the DISPLAY of
  // the handler comes straight after XML PARSE and before MOVE. The last DISPLAY is the one in
  // XML-HANDLER, listed once at its paragraph and not under the statement that names it.
  EXPECT_EQ(types,
            (std::vector<std::string>{"IF", "XML PARSE", "DISPLAY", "MOVE", "GOBACK", "DISPLAY"}));
}

}  // namespace
}  // namespace korvane::testing
