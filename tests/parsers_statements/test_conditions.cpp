// The condition builder: tree shapes as the flow texts read them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/parsers/statements/conditions.hpp"
#include "parsers_divisions/cobol_tokens.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;
using models::statements::CobolExpression;
using models::statements::ConditionalExpression;
using models::statements::ExprOperand;
using models::statements::LogicalExpression;

// A bracketed rendering that shows the tree's shape: relations as
// "(A GREATER B)", tests as "(A IS NUMERIC)", names as "(NAME?)",
// connectives as "[L AND R]" / "[NOT R]", raw fallbacks as "<raw text>".
std::string shape(const NodePtr& node);

// Prints one side of a relation: "-" when absent, text as it is, a node through shape. The two
// functions call each other, which is why shape is declared ahead of this one.
std::string operand(const std::optional<ExprOperand>& value) {
  if (!value) return "-";
  if (const auto* text = std::get_if<std::string>(&*value)) return *text;
  return shape(std::get<NodePtr>(*value));
}

// Walks the tree and brackets each connective, so the output shows grouping as well as content: "A
// = B OR C = D AND E = F" prints its AND pair inside the OR. A wrong precedence therefore fails a
// comparison even when the words are the same.
std::string shape(const NodePtr& node) {
  if (!node) return "null";
  if (const auto* logical = dynamic_cast<const LogicalExpression*>(node.get())) {
    std::string out = "[";
    // NOT has no left side, which gives "[NOT R]" instead of "[L NOT R]".
    if (logical->left_condition) out += shape(logical->left_condition) + " ";
    out += logical->operator_ + " " + shape(logical->right_condition) + "]";
    // Checked in passing on each connective printed: children() must list two nodes for AND and OR
    // and one for NOT, with no null placeholder for the absent left side.
    EXPECT_EQ(logical->children().size(), logical->left_condition ? 2u : 1u);
    return out;
  }
  if (const auto* relation = dynamic_cast<const ConditionalExpression*>(node.get())) {
    if (relation->operator_ == "CONDITION_NAME")
      return "(" + operand(relation->left_operand) + "?)";
    // A prefix test: rfind from position 0 can match only at the start. It covers IS NUMERIC, IS
    // NOT NUMERIC and class names such as IS HEX-DIGIT. These tests have a single operand, so
    // without this branch they would print an extra "-" for the right side.
    if (relation->operator_.rfind("IS", 0) == 0) {
      return "(" + operand(relation->left_operand) + " " + relation->operator_ + ")";
    }
    return "(" + operand(relation->left_operand) + " " + relation->operator_ + " " +
           operand(relation->right_operand) + ")";
  }
  // What remains is taken to be the fallback for words that do not form a condition. Its
  // raw_condition metadata holds the whole text.
  const auto* expression = dynamic_cast<const CobolExpression*>(node.get());
  return "<" + expression->get_metadata("raw_condition", "").get<std::string>() + ">";
}

// Condition texts the way the statement parsers collect them.
std::vector<std::string> texts(std::string_view source) {
  std::vector<std::string> out;
  for (const Token& token : cobol_tokens(source)) {
    // The end marker is no part of the condition and is dropped before it can become a word.
    if (token.type == TokenType::EOF_) continue;
    out.push_back(condition_token_text(token));
  }
  return out;
}

// A condition as written and the rendering its tree must have.
struct ConditionCase {
  const char* source;
  const char* shape;
};

// Carries no state of its own. The parameter makes each table row a separate test, so one failing
// row does not hide the others.
class ConditionTest : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionTest, Shape) {
  // The location is needed for the call but does not appear in the rendering. EmptyAndLocations
  // checks it.
  NodePtr tree = build_condition_expression(texts(GetParam().source), SourceLocation(3, 12));
  EXPECT_EQ(shape(tree), GetParam().shape) << GetParam().source;
}

// AND binds tighter than OR, and equal connectives group to the left. NOT before an operator turns
// into the opposite operator, so NOT GREATER becomes LESS_OR_EQUAL, while NOT before a whole
// condition stays a node. After AND or OR a value without a subject borrows the last one, and the
// operator too if it has none: "A = 1 OR 2" tests A against 2. If some words do not fit, as in "A
// = B AND", the entire text becomes one raw fallback, not just the end of it.
const ConditionCase kConditionCases[] = {
    {"A = B", "(A EQUAL B)"},
    // Keywords in any case; operands keep the case they were written in.
    {"ws-a is greater than 10 and not ws-b", "[(ws-a GREATER 10) AND [NOT (ws-b?)]]"},
    {"a = (", "<a = (>"},
    {"A EQUAL TO B", "(A EQUAL B)"},
    {"A IS GREATER THAN 10", "(A GREATER 10)"},
    {"A > = 10", "(A GREATER_OR_EQUAL 10)"},
    {"A >= 10", "(A GREATER_OR_EQUAL 10)"},
    {"A <= 10", "(A LESS_OR_EQUAL 10)"},
    {"A < > B", "(A NOT_EQUAL B)"},
    {"A GREATER THAN OR EQUAL TO B", "(A GREATER_OR_EQUAL B)"},
    {"A LESS OR EQUAL B", "(A LESS_OR_EQUAL B)"},
    {"A NOT = B", "(A NOT_EQUAL B)"},
    {"A IS NOT GREATER THAN B", "(A LESS_OR_EQUAL B)"},
    {"A NOT < B", "(A GREATER_OR_EQUAL B)"},
    {"WS-NAME = 'ABC'", "(WS-NAME EQUAL \"ABC\")"},
    {"WS-FLAG = SPACES", "(WS-FLAG EQUAL SPACES)"},
    {"A = B AND C > D", "[(A EQUAL B) AND (C GREATER D)]"},
    {"A = B OR C = D AND E = F", "[(A EQUAL B) OR [(C EQUAL D) AND (E EQUAL F)]]"},
    {"(A = B OR C = D) AND E = F", "[[(A EQUAL B) OR (C EQUAL D)] AND (E EQUAL F)]"},
    {"END-OF-FILE", "(END-OF-FILE?)"},
    {"NOT END-OF-FILE", "[NOT (END-OF-FILE?)]"},
    {"NOT (A = B OR C = D)", "[NOT [(A EQUAL B) OR (C EQUAL D)]]"},
    {"WS-AMT IS NUMERIC", "(WS-AMT IS NUMERIC)"},
    {"WS-AMT NOT NUMERIC", "(WS-AMT IS NOT NUMERIC)"},
    {"WS-AMT IS POSITIVE AND WS-X ALPHABETIC", "[(WS-AMT IS POSITIVE) AND (WS-X IS ALPHABETIC)]"},
    {"A = 1 OR 2 OR 3", "[[(A EQUAL 1) OR (A EQUAL 2)] OR (A EQUAL 3)]"},
    {"A > 1 AND < 10", "[(A GREATER 1) AND (A LESS 10)]"},
    {"A = 1 OR NOT = 2", "[(A EQUAL 1) OR (A NOT_EQUAL 2)]"},
    {"A = 1 OR FLAG-ON", "[(A EQUAL 1) OR (FLAG-ON?)]"},
    {"(A + B) > C", "(( A + B ) GREATER C)"},
    {"(A + B) - (C * 2) IS LESS THAN 30", "(( A + B ) - ( C * 2 ) LESS 30)"},
    {"ALL ZEROES = ZERO-D", "(ALL ZEROES EQUAL ZERO-D)"},
    {"WS-TAB (I) = 'X'", "(WS-TAB ( I ) EQUAL \"X\")"},
    {"FUNCTION LENGTH (WS-A) > 0", "(FUNCTION LENGTH ( WS-A ) GREATER 0)"},
    {"A =\n   B\n AND\n C", "[(A EQUAL B) AND (C?)]"},
    {"A = B AND", "<A = B AND>"},
    {"(A = B", "<( A = B>"},
    {"FLAG OF REC", "(FLAG OF REC?)"},
    {"A = = B", "<A = = B>"},
    // A sign that opens an operand is the number's; elsewhere it subtracts.
    {"A = - 1 OR - 2.5", "[(A EQUAL -1) OR (A EQUAL -2.5)]"},
    {"A > + 5 AND < -3", "[(A GREATER +5) AND (A LESS -3)]"},
    {"A - 1 > 0", "(A - 1 GREATER 0)"},
    {"A ** 2 > B * C", "(A ** 2 GREATER B * C)"},
    {"- B < A", "(- B LESS A)"},
    // A class name of SPECIAL-NAMES, with or without IS, negated or not.
    {"T IS HEX-DIGIT", "(T IS HEX-DIGIT)"},
    {"T NOT HEX-DIGIT OR T = SPACES", "[(T IS NOT HEX-DIGIT) OR (T EQUAL SPACES)]"},
    {"T HEX-DIGIT AND NOT U IS NOT HEX-DIGIT", "[(T IS HEX-DIGIT) AND [NOT (U IS NOT HEX-DIGIT)]]"},
};

// Without this line the table would not be run. Test names end in the row's index, so a row
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Conditions, ConditionTest, ::testing::ValuesIn(kConditionCases));

// After AND/OR a bare data item repeats the subject and the relation (cobc
// runs IF A = B OR C so); a condition name, or any name when the data names
// are unknown, stays a condition.
TEST(ConditionBuilder, AbbreviatedObjectsThatAreDataItems) {
  // FLAG-ON and G are left out on purpose. FLAG-ON must stay a condition name even though names
  // are given, and "D OF G" must count as a data item through D alone, as "TAB (1)" does through
  // TAB.
  const core::DataNameSet names = {"A", "B", "C", "D", "TAB"};
  const struct {
    const char* source;
    // Result when the set above is passed in. "A NOT = B AND C" repeats the negated operator,
    // giving A NOT_EQUAL C. A lone C stays a condition, as no earlier relation exists to borrow
    // from.
    const char* with_names;
    const char* without_names;
  } cases[] = {
      {"A = B OR C", "[(A EQUAL B) OR (A EQUAL C)]", "[(A EQUAL B) OR (C?)]"},
      {"A NOT = B AND C OR FLAG-ON", "[[(A NOT_EQUAL B) AND (A NOT_EQUAL C)] OR (FLAG-ON?)]",
       "[[(A NOT_EQUAL B) AND (C?)] OR (FLAG-ON?)]"},
      {"A > B OR TAB (1) OR D OF G",
       "[[(A GREATER B) OR (A GREATER TAB ( 1 ))] OR (A GREATER D OF G)]",
       "[[(A GREATER B) OR (TAB ( 1 )?)] OR (D OF G?)]"},
      {"C", "(C?)", "(C?)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shape(build_condition_expression(texts(c.source), SourceLocation(1, 1), &names)),
              c.with_names)
        << c.source;
    // The same words without the set: nothing marks C as data, so it is read as a condition name.
    EXPECT_EQ(shape(build_condition_expression(texts(c.source), SourceLocation(1, 1))),
              c.without_names)
        << c.source;
  }
}

// An empty or blank word list gives a null tree, not a fallback node, so callers must check for
// null.
TEST(ConditionBuilder, EmptyAndLocations) {
  EXPECT_EQ(build_condition_expression({}, SourceLocation(1, 1)), nullptr);
  EXPECT_EQ(build_condition_expression({"", "  ", "\n"}, SourceLocation(1, 1)), nullptr);
  NodePtr tree = build_condition_expression({"A", "=", "B"}, SourceLocation(3, 12));
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE(tree->location);
  EXPECT_EQ(*tree->location, SourceLocation(3, 12));
  // Pins the serialised form of a simple relation, including the order of its keys.
  EXPECT_EQ(support::dumps(tree->to_dict()),
            R"({"node_type": "Expression", "expression_type": "CONDITION", "location": )"
            R"({"line": 3, "column": 12}, "operands": [], "metadata": {}, "operator": "EQUAL", )"
            R"("left_operand": "A", "right_operand": "B"})");
}

// A literal gets double quotes around it, and a double quote inside is doubled: it"s becomes
// "it""s". An identifier keeps its case, and a line end gives an empty text.
TEST(ConditionBuilder, TokenTexts) {
  EXPECT_EQ(condition_token_text(Token(TokenType::STRING_LITERAL, "it\"s", SourceLocation())),
            "\"it\"\"s\"");
  // This token also carries its source spelling, X'FF', and that comes back unchanged instead of
  // the raw byte put in quotes.
  EXPECT_EQ(
      condition_token_text(Token(TokenType::STRING_LITERAL, "\xff", SourceLocation(), "X'FF'")),
      "X'FF'");
  EXPECT_EQ(condition_token_text(Token(TokenType::NEWLINE, "\n", SourceLocation())), "");
  EXPECT_EQ(condition_token_text(Token(TokenType::IDENTIFIER, "ws-a", SourceLocation())), "ws-a");
  EXPECT_TRUE(COMPARISON_OPS.contains(">="));
  EXPECT_TRUE(COMPARISON_OPS.contains("EQUALS"));
}

// Conditions longer than the builder's stack buffer (ConditionTexts::kInline
// words) spill into a vector; the trees must not change at the edge.
TEST(ConditionBuilder, LongConditionsAcrossTheStackBuffer) {
  // A relation is three words and an "or": counts on both sides of the
  // buffer's size, and one well past it.
  const std::size_t edge = (ConditionTexts::kInline + 1) / 4;
  // With n relations there are 4n - 1 words: three each and an "or" between neighbours. If kInline
  // were 64, edge would be 16, with 59 words at edge - 1 and 67 at edge + 1. These two checks keep
  // the counts on either side of the limit if the buffer size changes.
  ASSERT_LT(4 * (edge - 1) - 1, ConditionTexts::kInline);
  ASSERT_GT(4 * (edge + 1) - 1, ConditionTexts::kInline);
  for (std::size_t relations : {edge - 1, edge, edge + 1, 2 * edge}) {
    std::vector<std::string> words;
    std::string expected;
    for (std::size_t i = 1; i <= relations; ++i) {
      if (i > 1) words.push_back("or");
      words.insert(words.end(), {"ws-a", "=", std::to_string(i)});
      const std::string relation = "(ws-a EQUAL " + std::to_string(i) + ")";
      // Builds the left-leaning grouping step by step: the text so far becomes the left side of
      // the next OR.
      expected = i == 1 ? relation : "[" + expected + " OR " + relation + "]";
    }
    SCOPED_TRACE(words.size());
    EXPECT_EQ(shape(build_condition_expression(words, SourceLocation(1, 1))), expected);

    // Undecomposable: the raw text joins every word, spilled ones included.
    words.push_back(")");
    // Joined with single spaces, as the fallback does. The unmatched bracket makes this list one
    // word longer than the one above.
    std::string raw;
    for (const std::string& word : words) raw += (raw.empty() ? "" : " ") + word;
    EXPECT_EQ(shape(build_condition_expression(words, SourceLocation(1, 1))), "<" + raw + ">");
  }
}

// Depth is bounded by an exception, not by the raw fallback used for words that do not fit.
TEST(ConditionBuilder, NestingIsBounded) {
  std::vector<std::string> deep;
  for (int i = 0; i < kMaxConditionDepth + 10; ++i) deep.push_back("(");
  // The brackets are balanced, so depth is the only reason left for the throw.
  deep.insert(deep.end(), {"A", "=", "B"});
  for (int i = 0; i < kMaxConditionDepth + 10; ++i) deep.push_back(")");
  EXPECT_THROW(build_condition_expression(deep, SourceLocation(1, 1)), ParseError);

  // A chain of NOT words nests as well, one level per word, and falls under the same limit without
  // a single bracket.
  std::vector<std::string> nots(kMaxConditionDepth + 10, "NOT");
  nots.push_back("FLAG");
  EXPECT_THROW(build_condition_expression(nots, SourceLocation(1, 1)), ParseError);

  // Ten levels are accepted. Redundant brackets leave no nodes behind, so the result is the plain
  // relation.
  std::vector<std::string> fine(10, "(");
  fine.insert(fine.end(), {"A", "=", "B"});
  fine.insert(fine.end(), 10, ")");
  EXPECT_EQ(shape(build_condition_expression(fine, SourceLocation(1, 1))), "(A EQUAL B)");
}

}  // namespace
}  // namespace korvane::testing
