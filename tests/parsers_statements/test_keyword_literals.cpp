// Keyword, verb and phrase-word tests read only non-literal tokens: a string
// literal whose text is a verb or a phrase word is an operand. Also the
// EVALUATE faults: layout never enters its subjects or selectors.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvane/frontend/parser_source.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/divisions/verb_table.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/text.hpp"
#include "parsers_statements/data_statement_fixture.hpp"

namespace korvane::testing {
namespace {

using namespace models::statements;

// Checks that a literal spelled like a verb or phrase word stays an operand, at three depths: the
// single keyword test, the registry's choice of parser, and whole nested statements.
// RegistryStream joins a token stream with the host that collects problems and the registry that
// supplies statement parsers. The statement tests parse one statement from it, flatten the node
// with describe, and use rest to see where parsing stopped. A misread keyword shows up as a
// changed part, a changed statement list or a different next token.
struct RegistryStream {
  ShiftHost host;
  std::unique_ptr<core::StatementParserRegistry> registry =
      parsers::divisions::create_statement_registry();
  core::TokenStream stream;
  explicit RegistryStream(core::TokenStream tokens) : stream(std::move(tokens)) {
    // The context receives the address of this object's own host, so a RegistryStream has to be
    // used where it was built; after a move the context would still point at the old host.
    stream.set_context(std::make_shared<core::ParseContext>(&host, registry.get()));
  }
  explicit RegistryStream(std::string_view source) : RegistryStream(cobol_stream(source)) {}
  // Gives the text of the next token that is not noise, or "" at the end of input. A period counts
  // as a token here: the IF rows expect "X" because the period was consumed, the EVALUATE rows
  // expect ".".
  std::string rest() {
    auto [token, offset] = parsers::statements::peek_past_noise(stream, 0);
    return token && token->type != TokenType::EOF_ ? token->value : "";
  }
};

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  // The comma depends on the output so far, not on the position, so an empty first word leaves no
  // trace: "" and "A" give "A".
  for (const auto& word : words) out += (out.empty() ? "" : ",") + word;
  return out;
}

std::string types_of(const StatementList& list) {
  std::vector<std::string> out;
  for (const auto& node : list) {
    auto statement = std::dynamic_pointer_cast<CobolStatement>(node);
    // Nodes in the list that are not statements are shown by class name, so they still take up a
    // visible place.
    out.push_back(statement ? statement->statement_type.str() : node->class_name());
  }
  return "[" + joined(out) + "]";
}

// A one-line account of the parts of a node that a keyword misread would
// change.
std::string describe(const NodePtr& node) {
  if (auto n = std::dynamic_pointer_cast<IfStatement>(node)) {
    return "IF " + types_of(n->then_statements) + " ELSE " + types_of(n->else_statements);
  }
  if (auto n = std::dynamic_pointer_cast<EvaluateStatement>(node)) {
    std::string out = "EVALUATE";
    for (const auto& clause : n->when_clauses) {
      Json selectors = Json::array();
      // The selector's recorded type is kept along with its value, so a literal 'WHEN' and the
      // word ANY cannot look alike in the result.
      for (const auto& selector : clause->selectors) selectors.push_back(selector.to_json());
      out += " WHEN " + support::dumps(selectors) + " " + types_of(clause->statements);
    }
    return out;
  }
  if (auto n = std::dynamic_pointer_cast<SearchStatement>(node)) {
    std::string out = "SEARCH";
    for (const auto& entry : n->when_clauses) {
      out += " WHEN " + entry.condition + " " + types_of(entry.statements);
    }
    return out;
  }
  if (auto n = std::dynamic_pointer_cast<StopStatement>(node)) {
    // A dash marks a phrase that is absent. STOP 'GIVING' must show it, since the literal may not
    // open a returning phrase.
    return "STOP " + n->stop_type + " RETURNING " + n->returning.value_or("-");
  }
  if (auto n = std::dynamic_pointer_cast<SetStatement>(node)) {
    return "SET " + joined(n->targets) + " " +
           (n->set_type ? std::string(set_type_value(*n->set_type)) : "-") + " " +
           n->value.value_or("-");
  }
  if (auto n = std::dynamic_pointer_cast<StringStatement>(node)) {
    return "STRING " + joined(n->sending_items) + " BY " + joined(n->delimiters) + " INTO " +
           n->into_target.value_or("-");
  }
  // A null node fails all the casts above and arrives here, so a statement that was not parsed
  // gives a readable mismatch instead of a crash.
  return node ? node->class_name() : "<none>";
}

// A word matches by its spelling in any case, even if its kind is IDENTIFIER, but only as a whole:
// MOVED is refused. For the literal kinds the same spelling must not match.
TEST(KeywordLiterals, MatchesKeywordRefusesLiterals) {
  struct Case {
    TokenType kind;
    const char* value;
    bool matches;
  } cases[] = {
      {TokenType::MOVE, "MOVE", true},
      {TokenType::IDENTIFIER, "move", true},
      {TokenType::STRING_LITERAL, "MOVE", false},
      {TokenType::STRING_LITERAL, "move", false},
      {TokenType::NUMERIC_LITERAL, "MOVE", false},
      {TokenType::BOOLEAN_LITERAL, "MOVE", false},
      {TokenType::IDENTIFIER, "MOVED", false},
      {TokenType::IDENTIFIER, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(token_type_name(c.kind)) + " " + c.value);
    core::TokenStream stream(std::vector<Token>{Token(c.kind, c.value, SourceLocation(1, 1))});
    EXPECT_EQ(parsers::statements::matches_keyword(stream, TokenType::MOVE, "MOVE"), c.matches);
  }
  // Asking for a literal kind itself still answers by kind.
  core::TokenStream literal(
      std::vector<Token>{Token(TokenType::STRING_LITERAL, "X", SourceLocation(1, 1))});
  EXPECT_TRUE(parsers::statements::matches_keyword(literal, TokenType::STRING_LITERAL, "Y"));
}

TEST(KeywordLiterals, NoParserClaimsALiteralThatReadsAsAVerb) {
  for (std::string_view verb : parsers::statements::STATEMENT_KEYWORDS) {
    // Each verb is tried in both quote styles and both cases; MOVE gives 'MOVE' X. and "move" X.
    // Taking the verbs from the parser's own table covers a newly added one without a change here.
    for (const std::string& source :
         {"'" + std::string(verb) + "' X.", "\"" + support::lower(verb) + "\" X."}) {
      SCOPED_TRACE(source);
      RegistryStream s(source);
      EXPECT_EQ(s.registry->find_parser(s.stream), nullptr);
    }
  }
}

TEST(KeywordLiterals, LiteralsAreOperandsInsideStatements) {
  struct Case {
    const char* source;
    const char* expected;
    const char* rest;
  } cases[] = {
      {"IF WS-TXN = 'ADD' DISPLAY 'A' ELSE DISPLAY 'B' END-IF. X", "IF [DISPLAY] ELSE [DISPLAY]",
       "X"},
      {"IF WS-X = 'ELSE' OR 'END-IF' OR 'MOVE' DISPLAY 'A' END-IF. X", "IF [DISPLAY] ELSE []", "X"},
      {"IF WS-X = 'THEN' MOVE 'ELSE' TO Y ELSE MOVE 'END-IF' TO Y END-IF. X",
       "IF [MOVE] ELSE [MOVE]", "X"},
      {"EVALUATE WS-TXN WHEN 'DELETE' DISPLAY 'D' WHEN 'WHEN' DISPLAY 'W'\n"
       " WHEN 'END-EVALUATE' CONTINUE END-EVALUATE. X",
       R"(EVALUATE WHEN [{"type": "Literal", "value": "\"DELETE\""}] [DISPLAY])"
       R"( WHEN [{"type": "Literal", "value": "\"WHEN\""}] [DISPLAY])"
       R"( WHEN [{"type": "Literal", "value": "\"END-EVALUATE\""}] [CONTINUE])",
       "."},
      {"EVALUATE 'ALSO' WHEN 'OTHER' DISPLAY 'O' END-EVALUATE. X",
       R"(EVALUATE WHEN [{"type": "Literal", "value": "\"OTHER\""}] [DISPLAY])", "."},
      {"SEARCH T WHEN K (I) = 'END-SEARCH' OR 'AT' DISPLAY 'F' END-SEARCH. X",
       "SEARCH WHEN K ( I ) = \"END-SEARCH\" OR \"AT\" [DISPLAY]", "X"},
      {"STOP 'RUN'. X", "STOP RUN RETURNING -", "X"},
      {"STOP 'GIVING' X", "STOP GIVING RETURNING -", "X"},
      {"SET F TO 'TRUE'. X", "SET F TO \"TRUE\"", "X"},
      {"SET F TO 'FALSE' X", "SET F TO \"FALSE\"", "X"},
      {"STRING 'INTO' 'DELIMITED' DELIMITED BY 'SIZE' INTO WS-OUT END-STRING. X",
       "STRING \"INTO\",\"DELIMITED\" BY \"SIZE\" INTO WS-OUT", "X"},
  };
  // Both the parts and the stopping point are checked. If 'ADD' in the first row were read as a
  // verb, the condition would end early and ADD would appear in the THEN list.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    RegistryStream s(c.source);
    NodePtr node = parsers::statements::try_parse_nested_statement(s.stream);
    EXPECT_EQ(describe(node), c.expected);
    EXPECT_EQ(s.rest(), c.rest);
  }
}

// The front end drops comments, but a stream that keeps them must not let
// them into the subject texts or the selector records.
TEST(KeywordLiterals, CommentsNeverEnterEvaluateSubjectsOrSelectors) {
  std::vector<Token> tokens;
  for (Token& token :
       frontend::tokenize_cobol("EVALUATE A *> first subject\n ALSO B\n"
                                " WHEN 1 *> one\n ALSO 'x' *> two\n DISPLAY X\n"
                                " WHEN 2 ALSO *> any\n ANY CONTINUE END-EVALUATE",
                                "<test>", DialectType::IBM_FLAVOR, /*free_form=*/true)) {
    // Only whitespace is dropped. The comments stay in the stream, which is the condition this
    // test is about.
    if (token.type != TokenType::WHITESPACE) tokens.push_back(std::move(token));
  }
  // Guards against an empty test: if the tokenizer produced no comments, the checks below would
  // pass without proving anything. It must run before the tokens are moved into the stream.
  ASSERT_TRUE(std::any_of(tokens.begin(), tokens.end(),
                          [](const Token& t) { return t.type == TokenType::COMMENT; }));
  RegistryStream s{core::TokenStream(std::move(tokens))};
  auto node = std::dynamic_pointer_cast<EvaluateStatement>(
      parsers::statements::try_parse_nested_statement(s.stream));
  ASSERT_NE(node, nullptr);
  // The size is asserted first because the next lines index the subjects. std::get then throws if
  // a subject is not held as plain text.
  ASSERT_EQ(node->subjects.size(), 2u);
  EXPECT_EQ(std::get<std::string>(node->subjects[0]), "A");
  EXPECT_EQ(std::get<std::string>(node->subjects[1]), "B");
  // The comment between ALSO and ANY must not hide the second selector, which is expected as type
  // Any with no value.
  EXPECT_EQ(
      describe(node),
      R"(EVALUATE WHEN [{"type": "Literal", "value": "1"}, {"type": "Literal", "value": "\"x\""}])"
      R"( [DISPLAY] WHEN [{"type": "Literal", "value": "2"}, {"type": "Any"}] [CONTINUE])");
  EXPECT_TRUE(s.host.errors.empty()) << s.host.errors.front();
}

}  // namespace
}  // namespace korvane::testing
