// DISPLAY: items, UPON, AT, NO ADVANCING, the operand scanner.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data_statement_fixture.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/parsers/statements/display_statement.hpp"

namespace korvane::testing {
namespace {

using models::statements::DisplayStatement;
using parsers::statements::DisplayStatementParser;

// Runs the parser's two steps on one stream, so matches must leave the verb in place for parse.
// The expectations here are non-fatal and a node of another type casts to null, which is why
// callers assert on the result before using it.
std::shared_ptr<DisplayStatement> parse_display(ShiftStream& s) {
  DisplayStatementParser parser;
  EXPECT_TRUE(parser.matches(s.stream));
  auto node = std::dynamic_pointer_cast<DisplayStatement>(parser.parse(s.stream));
  EXPECT_NE(node, nullptr);
  return node;
}

TEST(IoDisplay, StatementForms) {
  struct Case {
    const char* source;
    std::vector<std::string> items;
    std::optional<std::string> device;
    bool no_advancing;
    // For AT followed by one integer, the last two digits are the column and the digits before
    // them the line: 0510 gives 5 and 10, 12345 gives 123 and 45. An unset optional means no
    // position was read, which differs from the 0 and 0 of AT 0000.
    std::optional<std::int64_t> line, column;
    const char* next;  // first significant token left in the stream
  };
  const Case cases[] = {
      {"DISPLAY 'Hello'. MOVE", {"\"Hello\""}, {}, false, {}, {}, "MOVE"},
      {"DISPLAY 'a\"b' '' X\"1F\" END-DISPLAY.",
       {"\"a\"\"b\"", "\"\"", "X\"1F\""},
       {},
       false,
       {},
       {},
       "."},
      {"DISPLAY A, B C UPON console.", {"A", "B", "C"}, "console", false, {}, {}, ""},
      {"DISPLAY A UPON SYSOUT B WITH NO ADVANCING C.", {"A", "B", "C"}, "SYSOUT", true, {}, {}, ""},
      {"DISPLAY NO ADVANCING A.", {"A"}, {}, true, {}, {}, ""},
      {"DISPLAY T (I, J) WS-S(1:5) X.",
       {"T ( I , J )", "WS-S ( 1 : 5 )", "X"},
       {},
       false,
       {},
       {},
       ""},
      {"DISPLAY TAB (FUNCTION MOD (X 3)).",
       {"TAB ( FUNCTION MOD ( X 3 ) )"},
       {},
       false,
       {},
       {},
       ""},
      {"DISPLAY A OF B IN C 'x' D.", {"A OF B IN C", "\"x\"", "D"}, {}, false, {}, {}, ""},
      // ALL and its literal are one item.
      {"DISPLAY 12 ZERO 3.5 ALL '*'.", {"12", "ZERO", "3.5", "ALL \"*\""}, {}, false, {}, {}, ""},
      {"DISPLAY A AT 0510 B.", {"A", "B"}, {}, false, 5, 10, ""},
      {"DISPLAY A AT 12345.", {"A"}, {}, false, 123, 45, ""},
      {"DISPLAY A AT 0000.", {"A"}, {}, false, 0, 0, ""},
      {"DISPLAY A AT COLUMN 10 LINE 5 B.", {"A", "B"}, {}, false, 5, 10, ""},
      {"DISPLAY A AT LINE 1 LINE 2.", {"A"}, {}, false, 2, {}, ""},
      {"DISPLAY A AT LINE 1 COLUMN 2 LINE 3.", {"A"}, {}, false, 1, 2, "LINE"},
      {"DISPLAY A AT line 3.", {"A"}, {}, false, 3, {}, ""},
      {"DISPLAY A AT 3.5.", {"A", "3.5"}, {}, false, {}, {}, ""},
      {"DISPLAY A AT LINE X.", {"A", "X"}, {}, false, {}, {}, ""},
      {"DISPLAY A WITH B.", {"A"}, {}, false, {}, {}, "B"},
      {"DISPLAY A MOVE 1 TO B.", {"A"}, {}, false, {}, {}, "MOVE"},
      {"DISPLAY.", {}, {}, false, {}, {}, ""},
      {"DISPLAY", {}, {}, false, {}, {}, ""},
      {"DISPLAY A UPON", {"A"}, {}, false, {}, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    auto node = parse_display(s);
    // A failed assertion returns from the whole test, so the rows after it are not run.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->display_items, c.items);
    EXPECT_EQ(node->output_device, c.device);
    EXPECT_EQ(node->no_advancing, c.no_advancing);
    EXPECT_EQ(node->at_line, c.line);
    EXPECT_EQ(node->at_column, c.column);
    EXPECT_EQ(s.next_value(), c.next);
    EXPECT_TRUE(s.host.warnings.empty());
  }
}

TEST(IoDisplay, UnclosedParenthesisStopsAtSentenceOrStatement) {
  // The two sources differ only in what ends the open subscript: a period in the first, a
  // statement verb on the next line in the second.
  for (const char* source : {"DISPLAY T (I J.\nMOVE 1 TO X.", "DISPLAY T (I J\nMOVE 1 TO X."}) {
    SCOPED_TRACE(source);
    ShiftStream s(source);
    auto node = parse_display(s);
    ASSERT_NE(node, nullptr);
    // What was scanned before the stop is kept as one item, without a closing parenthesis being
    // added.
    EXPECT_EQ(node->display_items, std::vector<std::string>{"T ( I J"});
    ASSERT_EQ(s.host.warnings.size(), 1u);
    EXPECT_NE(s.host.warnings[0].find("Unclosed parenthesis"), std::string::npos);
    const std::string next = s.next_value();
    // Either stopping token is accepted for both sources, so the test does not fix whether the
    // period is consumed.
    EXPECT_TRUE(next == "." || next == "MOVE") << next;
  }
}

// The first DISPLAY has no period, so the name on the next line could be read as one more operand.
// The parser must leave it in the stream for its caller and warn with that name.
TEST(IoDisplay, SwallowedParagraphHeader) {
  ShiftStream s("      DISPLAY A\n  NEXT-PARA.\n      GOBACK.");
  auto node = parse_display(s);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->display_items, std::vector<std::string>{"A"});
  EXPECT_EQ(s.next_value(), "NEXT-PARA");
  ASSERT_EQ(s.host.warnings.size(), 1u);
  EXPECT_NE(s.host.warnings[0].find("NEXT-PARA"), std::string::npos);
}

TEST(IoDisplay, KeywordTest) {
  // The token type counts as well as the text: a string literal spelled UPON is not the keyword.
  // Case is ignored, and an empty value or a null token gives false.
  const Token upon(TokenType::IDENTIFIER, "upon", SourceLocation(1, 1));
  const Token literal(TokenType::STRING_LITERAL, "UPON", SourceLocation(1, 1));
  const Token empty(TokenType::IDENTIFIER, "", SourceLocation(1, 1));
  EXPECT_TRUE(DisplayStatementParser::_is_keyword(&upon, "UPON"));
  EXPECT_TRUE(DisplayStatementParser::_is_keyword(&upon, "upon"));
  EXPECT_FALSE(DisplayStatementParser::_is_keyword(&literal, "UPON"));
  EXPECT_FALSE(DisplayStatementParser::_is_keyword(&empty, "UPON"));
  EXPECT_FALSE(DisplayStatementParser::_is_keyword(nullptr, "UPON"));
}

TEST(IoDisplay, SubscriptLeavesLayoutWhenAbsent) {
  ShiftStream s("A\n  B");
  s.stream.consume();
  EXPECT_EQ(DisplayStatementParser::_consume_subscript(s.stream), "");
  // Looking for a parenthesis has to go past the line break. When none follows, the NEWLINE token
  // must still be next, or the caller would lose the layout.
  EXPECT_EQ(s.stream.peek()->type, TokenType::NEWLINE);
  ShiftStream t("A\n  (I)");
  t.stream.consume();
  // With a parenthesis on the next line the break is crossed and the subscript consumed. The text
  // expected here has no inner spaces, unlike the spaced form in display_items.
  EXPECT_EQ(DisplayStatementParser::_consume_subscript(t.stream), "(I)");
  EXPECT_EQ(t.next_value(), "");
}

}  // namespace
}  // namespace korvane::testing
