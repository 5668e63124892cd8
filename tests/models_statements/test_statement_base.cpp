/*
 * Exercises the base statement node and the expression nodes through their public fields and their
 * exact JSON text. Two things are followed throughout: the operand list, which keeps each name
 * once in a fixed order, and the parent links, which are set when a node is attached and cleared
 * when it is replaced or removed. Texts and nodes can both serve as expression operands, but only
 * nodes become children. Size limits on the commonest node types are checked at compile time.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"

namespace korvane::models::statements {
namespace {

#if defined(__x86_64__) && defined(__GLIBCXX__)
// What a statement-dense program's memory is made of: a list of texts is one
// pointer in its node, and the commonest statement nodes stay this small.
static_assert(sizeof(CobolStatement) <= 96);
// These are upper limits, not exact sizes. A new field that goes past one stops the build instead
// of failing a test, and only with libstdc++ on x86-64, since type sizes differ between platforms.
static_assert(sizeof(MoveStatement) <= 144);
static_assert(sizeof(AddStatement) <= 192);
static_assert(sizeof(CobolExpression) <= 104);
#endif

// Returns a shared pointer because the clause tests hand the same node to a parent and then look
// at its parent link.
std::shared_ptr<CobolStatement> statement(const char* type, int line) {
  return std::make_shared<CobolStatement>(type, SourceLocation(line, 12));
}

TEST(CobolStatementBase, FormOperandsAndConfig) {
  auto node = statement("MOVE", 3);
  EXPECT_EQ(node->node_type, "Statement");
  EXPECT_EQ(node->class_name(), "CobolStatement");
  node->add_operand("A");
  node->add_operand("B");
  // The second A is dropped, so the list holds it once, at its first position.
  node->add_operand("A");
  EXPECT_TRUE(node->_add_unique_operand("TARGET", /*front=*/true));
  // A name already present is refused and stays where it is: asking for the front does not move B
  // ahead of TARGET.
  EXPECT_FALSE(node->_add_unique_operand("B", /*front=*/true));
  EXPECT_EQ(node->operands, (std::vector<std::string>{"TARGET", "A", "B"}));
  node->statement_type = "MOVE-CORR";  // writable
  node->set_metadata("k", 1);
  EXPECT_EQ(
      support::dumps(node->to_dict()),
      R"({"node_type": "Statement", "statement_type": "MOVE-CORR", "location": {"line": 3, "column": 12}, "operands": ["TARGET", "A", "B"], "metadata": {"k": 1}})");
  node->location = std::nullopt;
  EXPECT_EQ(node->to_dict()["location"], Json(nullptr));

  SerializationConfig config;
  EXPECT_TRUE(config.include_source_locations);
  EXPECT_TRUE(config.include_metadata);
}

// Long lists answer from an index instead of a scan: it must agree with a
// scan through front insertions, names appended behind its back (as OPEN and
// CLOSE do) and a list cut short.
TEST(CobolStatementBase, LongOperandListsKeepEachNameOnce) {
  auto node = statement("CALL", 1);
  std::vector<std::string> expected;
  // Keeps a plain vector as the model, searched by linear scan, and compares the returned flag on
  // every call, so a wrong answer is reported with the name that caused it.
  auto add = [&](const std::string& name, bool front = false) {
    const bool fresh = std::find(expected.begin(), expected.end(), name) == expected.end();
    if (fresh) expected.insert(front ? expected.begin() : expected.end(), name);
    EXPECT_EQ(node->_add_unique_operand(name, front), fresh) << name;
  };
  // Since 7 and 101 share no factor, the first 101 steps give 101 different names and the
  // remaining 199 are repeats. Front insertion is asked for at every 40th step: 0, 40 and 80
  // insert N0, N78 and N55, while 120 onwards must be refused.
  for (int i = 0; i < 300; ++i) add("N" + std::to_string(i * 7 % 101), i % 40 == 0);
  // Written straight to the vector, bypassing _add_unique_operand, so the next call must notice
  // the new name and refuse it.
  node->operands.push_back("DIRECT");
  expected.push_back("DIRECT");
  add("DIRECT");
  add("FRONT", /*front=*/true);
  add("FRONT");
  add("N3", /*front=*/true);
  EXPECT_EQ(node->operands, expected);

  // Position 60 lies beyond the cut at 50, so this name is gone and must be accepted again; an
  // index still remembering it would refuse. The name at position 10 survives the cut and must be
  // refused.
  const std::string cut = expected[60];
  node->operands.resize(50);
  expected.resize(50);
  add(cut);
  add(expected[10]);
  // Grows the shortened list again with 70 new names followed by 50 repeats.
  for (int i = 0; i < 120; ++i) add("M" + std::to_string(i % 70));
  EXPECT_EQ(node->operands, expected);
}

// A clause has three states: never set, set to an empty list, and set with statements. Lookup,
// serialisation and parent links must keep them apart.
TEST(CobolStatementBase, NamedClausesAdoptSerialiseAndDetach) {
  auto node = statement("ADD", 1);
  auto first = statement("DISPLAY", 2);
  auto second = statement("DISPLAY", 3);

  EXPECT_EQ(node->find_clause("on_size_error"), nullptr);
  node->_set_clause("on_size_error", StatementList{first});
  node->_set_clause("not_on_size_error", StatementList{});
  ASSERT_NE(node->find_clause("on_size_error"), nullptr);
  EXPECT_EQ(first->parent(), node.get());

  struct Case {
    bool omit_empty;
    const char* expected;
  };
  // Without omit_empty, a clause set to an empty list gives [] and one never set gives null; with
  // it, both keys disappear.
  const Case cases[] = {
      {false,
       R"({"on_size_error": [{"node_type": "Statement", "statement_type": "DISPLAY", "location": {"line": 2, "column": 12}, "operands": [], "metadata": {}}], "not_on_size_error": [], "on_overflow": null})"},
      {true,
       R"({"on_size_error": [{"node_type": "Statement", "statement_type": "DISPLAY", "location": {"line": 2, "column": 12}, "operands": [], "metadata": {}}]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(support::dumps(node->_serialize_clauses(
                  {"on_size_error", "not_on_size_error", "on_overflow"}, c.omit_empty)),
              c.expected);
  }

  // Replacing a clause detaches the statements it held.
  node->_set_clause("on_size_error", StatementList{second});
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(node->children(), std::vector<NodePtr>{second});
  // Passing nullopt returns the clause to the unset state: its statement is no longer a child and
  // the key serialises as null, not [].
  node->_set_clause("on_size_error", std::nullopt);
  EXPECT_TRUE(node->children().empty());
  EXPECT_EQ(support::dumps(node->_serialize_clauses({"on_size_error"})),
            R"({"on_size_error": null})");
}

// Builds the tree for max(A, NEGATE B) + 1 and checks its form, then swaps parts out to see the
// parent links follow.
TEST(Expressions, FormsAndAdoption) {
  const SourceLocation at(7, 20);
  auto wrapper = std::make_shared<CobolExpression>(ExpressionType::OPERAND, at);
  wrapper->operands = {"WS-A"};
  EXPECT_EQ(
      support::dumps(wrapper->to_dict()),
      R"({"node_type": "Expression", "expression_type": "OPERAND", "location": {"line": 7, "column": 20}, "operands": ["WS-A"], "metadata": {}})");

  auto call = std::make_shared<FunctionCall>("max", at);
  call->add_argument(std::string("A"));
  auto negate = std::make_shared<ArithmeticExpression>("NEGATE", at);
  negate->set_right_operand(std::string("B"));
  // Arguments may be texts or nodes, kept in call order; only the node gets a parent.
  call->add_argument(negate);
  EXPECT_EQ(negate->parent(), call.get());

  auto plus = std::make_shared<ArithmeticExpression>("+", at);
  plus->set_left_operand(call);
  plus->set_right_operand(std::string("1"));
  // The right operand is the text 1, so the call is the only child.
  EXPECT_EQ(plus->children(), std::vector<NodePtr>{call});
  EXPECT_EQ(plus->class_name(), "ArithmeticExpression");
  // Matching works on the general node type too, although the class name is ArithmeticExpression.
  EXPECT_TRUE(plus->_matches_type("Expression"));
  EXPECT_NE(dynamic_cast<CobolExpression*>(call.get()), nullptr);
  // NEGATE fills only its right operand, so its left one shows as null. Operands given through the
  // setters do not appear in the inherited operands list, which stays empty.
  EXPECT_EQ(
      support::dumps(plus->to_dict()),
      R"({"node_type": "Expression", "expression_type": "ARITHMETIC", "location": {"line": 7, "column": 20}, "operands": [], "metadata": {}, "operator": "+", "left_operand": {"node_type": "Expression", "expression_type": "FUNCTION_CALL", "location": {"line": 7, "column": 20}, "operands": [], "metadata": {}, "function_name": "max", "arguments": ["A", {"node_type": "Expression", "expression_type": "ARITHMETIC", "location": {"line": 7, "column": 20}, "operands": [], "metadata": {}, "operator": "NEGATE", "left_operand": null, "right_operand": "B"}]}, "right_operand": "1"})");

  // Replacing a node operand detaches the old one.
  plus->set_left_operand(std::string("X"));
  EXPECT_EQ(call->parent(), nullptr);
  EXPECT_TRUE(plus->children().empty());

  auto condition =
      std::make_shared<CobolExpression>(ExpressionType::CONDITION, SourceLocation(0, 0));
  condition->operands = {"A > 1"};
  // Unlike left_operand, which serialises as null when unset, the condition_tree key exists only
  // while a tree is attached. Passing nullptr detaches the tree and removes the key.
  condition->set_condition_tree(wrapper);
  EXPECT_EQ(wrapper->parent(), condition.get());
  EXPECT_EQ(condition->to_dict()["condition_tree"]["operands"], Json::array({"WS-A"}));
  condition->set_condition_tree(nullptr);
  EXPECT_EQ(wrapper->parent(), nullptr);
  EXPECT_FALSE(condition->to_dict().contains("condition_tree"));
}

}  // namespace
}  // namespace korvane::models::statements
