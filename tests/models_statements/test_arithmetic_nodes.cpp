// ADD, SUBTRACT, MULTIPLY, DIVIDE and COMPUTE nodes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/models/statements/arithmetic.hpp"
#include "statement_form_checks.hpp"

namespace korvane::models::statements {
namespace {

using korvane::testing::children_of;
using korvane::testing::keys_of;
using korvane::testing::line;
using korvane::testing::own_part;
using korvane::testing::plain_statement;

using Strings = std::vector<std::string>;

// Builds arithmetic statement nodes through their setters, then checks the fields, the tree links
// and the serialised form. A setter stores its value, adds operand names to one shared list
// without repeats, and makes nested nodes children of the statement. The form is then written in a
// fixed key order that does not depend on the order of the calls, and the tests compare the part
// after the base keys. The four verb classes leave out what is unset, while COMPUTE writes its
// targets, expression and tree even when they are empty.
SourceLocation at(int line_no) { return SourceLocation(line_no, 8); }

TEST(ArithmeticNodes, EachVerbClassFixesItsStatementTypeAndStartsEmpty) {
  struct Case {
    const char* class_name;
    const char* statement_type;
    // The lambdas return pointers to four different classes; the declared return type converts
    // each to the common base, so one loop can check them all.
    std::function<std::shared_ptr<ArithmeticStatement>()> make;
  };
  const std::vector<Case> cases = {
      {"AddStatement", "ADD", [] { return std::make_shared<AddStatement>(at(1)); }},
      {"SubtractStatement", "SUBTRACT", [] { return std::make_shared<SubtractStatement>(at(1)); }},
      {"MultiplyStatement", "MULTIPLY", [] { return std::make_shared<MultiplyStatement>(at(1)); }},
      {"DivideStatement", "DIVIDE", [] { return std::make_shared<DivideStatement>(at(1)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.class_name);
    auto node = c.make();
    EXPECT_EQ(node->class_name(), c.class_name);
    EXPECT_EQ(node->statement_type, c.statement_type);
    EXPECT_TRUE(node->_matches_type(c.class_name));
    // Nothing unset is written: the form is the base form alone.
    EXPECT_EQ(line(own_part(node->to_dict())), "{}");
    EXPECT_FALSE(node->on_size_error.has_value());
  }
}

// The node factory builds a class from its location alone and refuses one
// whose first constructor parameter is something else.
TEST(ArithmeticNodes, OnlyTheVerbClassesAreBuiltFromALocationAlone) {
  using Location = std::optional<SourceLocation>;
  // These checks run at compile time, so a changed constructor stops the build instead of failing
  // a test.
  static_assert(std::is_constructible_v<AddStatement, Location>);
  static_assert(std::is_constructible_v<SubtractStatement, Location>);
  static_assert(std::is_constructible_v<MultiplyStatement, Location>);
  static_assert(std::is_constructible_v<DivideStatement, Location>);
  static_assert(std::is_constructible_v<ComputeStatement, Location>);
  // The base class needs a statement type first, so a location cannot take that place; the
  // constant below gives the same fact as a value that can be read at run time.
  static_assert(!std::is_constructible_v<ArithmeticStatement, Location>);
  EXPECT_EQ(ArithmeticStatement::kFirstInitParam, "statement_type");
}

TEST(ArithmeticNodes, FirstItemStaysListKeepsEveryItemOperandsHoldEachOnce) {
  AddStatement node(at(1));
  node.add_operand("WS-A");
  node.set_target("A");
  node.set_target("B");
  node.set_target("A");
  node.set_giving("G1");
  node.set_giving("G2");
  EXPECT_EQ(node.target, "A");
  EXPECT_EQ(node.targets, (Strings{"A", "B", "A"}));
  EXPECT_EQ(node.giving, "G1");
  EXPECT_EQ(node.givings, (Strings{"G1", "G2"}));
  // Six calls leave five entries, because the second "A" is already present. Order is that of
  // first use, across operands, targets and giving items alike.
  EXPECT_EQ(node.operands, (Strings{"WS-A", "A", "B", "G1", "G2"}));
  // WS-A is missing here because it was added as an operand, and operands belong to the base keys
  // that own_part removes.
  EXPECT_EQ(line(own_part(node.to_dict())),
            R"({"target": "A", "targets": ["A", "B", "A"], "giving": "G1", )"
            R"("givings": ["G1", "G2"]})");
}

// Constant folding needs ADD 1 1 TO B to add 2: the sending operands keep
// their repeats beside the de-duplicated operands, and stay out of the form.
TEST(ArithmeticNodes, SourceOperandsKeepRepeatsInOrderAndAreNotSerialised) {
  AddStatement node(at(1));
  node.add_source_operand("1");
  node.add_source_operand("WS-A");
  node.add_source_operand("1");
  node.set_target("B");
  EXPECT_EQ(node.source_operands, (Strings{"1", "WS-A", "1"}));
  // The target joins this list but not the source operands, which hold just what
  // add_source_operand was given.
  EXPECT_EQ(node.operands, (Strings{"1", "WS-A", "B"}));
  EXPECT_EQ(node.to_dict().dump().find("source_operands"), std::string::npos);
}

TEST(ArithmeticNodes, EmptyFirstTargetStaysButIsNotWritten) {
  SubtractStatement node(at(1));
  node.set_target("");
  node.set_target("B");
  // The first call fixes the target even when its text is empty, so "B" does not take its place.
  // The form drops the empty single value, yet the list still shows both entries.
  EXPECT_EQ(node.target, "");
  EXPECT_EQ(line(own_part(node.to_dict())), R"({"targets": ["", "B"]})");
}

TEST(ArithmeticNodes, FlagsDefaultToTrueAndFalseRemovesTheKey) {
  AddStatement node(at(1));
  node.set_rounded();
  node.set_corresponding();
  EXPECT_EQ(line(own_part(node.to_dict())), R"({"rounded": true, "is_corresponding": true})");
  // A cleared flag is written as a missing key, not as false, so a reader of the form must take
  // absence to mean false.
  node.set_rounded(false);
  EXPECT_EQ(line(own_part(node.to_dict())), R"({"is_corresponding": true})");
}

TEST(ArithmeticNodes, SizeErrorPhrasesFollowTheFlagsAndAreAdopted) {
  auto node = std::make_shared<MultiplyStatement>(at(1));
  auto err = plain_statement("DISPLAY", 2);
  auto ok = plain_statement("MOVE", 3);
  node->set_target("B");
  node->set_rounded();
  // The phrases are set in reverse on purpose for the checks below: the keys still come out with
  // on_size_error first, while the children follow the order of the calls, ok before err.
  node->set_not_on_size_error_clause(StatementList{ok});
  node->set_on_size_error_clause(StatementList{err});

  Json own = own_part(node->to_dict());
  EXPECT_EQ(keys_of(own),
            (Strings{"target", "targets", "rounded", "on_size_error", "not_on_size_error"}));
  EXPECT_EQ(own["on_size_error"][0]["statement_type"], "DISPLAY");
  EXPECT_EQ(own["not_on_size_error"][0]["statement_type"], "MOVE");
  // Shared pointers compare by address, so this shows that the node holds the same statement
  // objects and not copies.
  EXPECT_EQ(node->on_size_error, (StatementList{err}));
  EXPECT_EQ(node->find_clause("not_on_size_error"), &node->not_on_size_error);
  EXPECT_EQ(err->parent(), node.get());
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{ok.get(), err.get()}));

  // An empty phrase is left out; the statements it replaces leave the tree.
  node->set_on_size_error_clause(StatementList{});
  // The test's own pointer keeps err alive after it is replaced, which is what makes its cleared
  // parent link readable here.
  EXPECT_EQ(err->parent(), nullptr);
  EXPECT_EQ(keys_of(own_part(node->to_dict())),
            (Strings{"target", "targets", "rounded", "not_on_size_error"}));
}

TEST(ArithmeticNodes, DivideWritesRemainderThenModeLast) {
  DivideStatement node(at(1));
  node.add_operand("WS-A");
  // The mode is set before the target and the remainder, yet its key is expected last in both
  // forms below.
  node.set_division_mode("INTO");
  node.add_operand("WS-B");
  node.set_target("WS-B");
  EXPECT_EQ(keys_of(own_part(node.to_dict())), (Strings{"target", "targets", "division_mode"}));

  node.set_on_size_error_clause(StatementList{plain_statement("DISPLAY", 2)});
  node.set_remainder("R1");
  node.set_remainder("R2");
  // The last remainder wins, whereas a target keeps its first value. The operands list only grows,
  // so R1 stays in it after R2 has replaced it.
  EXPECT_EQ(node.remainder, "R2");
  EXPECT_EQ(node.operands, (Strings{"WS-A", "WS-B", "R1", "R2"}));
  Json own = own_part(node.to_dict());
  EXPECT_EQ(keys_of(own),
            (Strings{"target", "targets", "on_size_error", "remainder", "division_mode"}));
  EXPECT_EQ(own["remainder"], "R2");
  EXPECT_EQ(own["division_mode"], "INTO");
}

TEST(ArithmeticNodes, DivideWithoutModeHasNoModeKey) {
  DivideStatement node(at(1));
  node.set_giving("Q");
  node.set_remainder("R");
  EXPECT_EQ(line(own_part(node.to_dict())),
            R"({"giving": "Q", "givings": ["Q"], "remainder": "R"})");
  // An empty mode counts as unset and gives no key, the same as when the setter is not called.
  node.set_division_mode("");
  EXPECT_FALSE(own_part(node.to_dict()).contains("division_mode"));
}

// --- COMPUTE --------------------------------------------------------------------------

TEST(ComputeStatementNode, FreshNodeWritesTargetsExpressionAndTree) {
  // A fresh COMPUTE node already has three keys, an empty list and two nulls, where a fresh ADD
  // node has none, so readers can rely on these keys being present.
  ComputeStatement node(at(1));
  EXPECT_EQ(node.class_name(), "ComputeStatement");
  EXPECT_EQ(node.statement_type, "COMPUTE");
  EXPECT_EQ(line(own_part(node.to_dict())),
            R"({"targets": [], "expression": null, "expression_tree": null})");
}

TEST(ComputeStatementNode, TargetsAndRoundedAndTextExpression) {
  auto node = std::make_shared<ComputeStatement>(at(1));
  node->add_target("WS-X");
  node->add_target("WS-X");
  node->set_rounded();
  // The std::string wrapper selects the text form of the expression; a NodePtr argument, used in
  // the next test, selects the node form. Text adds no child to the tree.
  node->set_expression(std::string("WS-A + 1"));
  node->set_expression_tree(nullptr);
  EXPECT_EQ(node->targets, (Strings{"WS-X", "WS-X"}));
  EXPECT_EQ(node->operands, (Strings{"WS-X"}));
  EXPECT_TRUE(node->children().empty());
  EXPECT_EQ(node->expression_tree, nullptr);
  EXPECT_EQ(line(own_part(node->to_dict())),
            R"({"targets": ["WS-X", "WS-X"], "expression": "WS-A + 1", "expression_tree": null, )"
            R"("rounded": true})");

  node->set_expression(std::string(""));
  // Empty text is written as null, and the key itself stays.
  EXPECT_TRUE(own_part(node->to_dict())["expression"].is_null());
}

TEST(ComputeStatementNode, ExpressionNodesAreChildrenAndSerialiseAsMaps) {
  auto node = std::make_shared<ComputeStatement>(at(1));
  auto tree = std::make_shared<ArithmeticExpression>("+", at(1));
  tree->set_left_operand(std::string("WS-A"));
  tree->set_right_operand(std::string("1"));
  node->add_target("WS-X");
  node->set_expression(std::string("WS-A + 1"));
  node->set_expression_tree(tree);
  auto expr_node = std::make_shared<CobolExpression>(ExpressionType::OPERAND, at(1));
  node->set_expression(NodePtr(expr_node));

  // The tree comes first because it was set before the expression node; the earlier text
  // expression left no child. The form uses its own order, with expression ahead of
  // expression_tree.
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{tree.get(), expr_node.get()}));
  Json own = own_part(node->to_dict());
  EXPECT_EQ(keys_of(own), (Strings{"targets", "expression", "expression_tree"}));
  EXPECT_EQ(own["expression"], expr_node->to_dict());
  EXPECT_EQ(own["expression_tree"], tree->to_dict());
  EXPECT_EQ(own["expression_tree"]["operator"], "+");
  EXPECT_EQ(node->find_all_by_type("ArithmeticExpression").size(), 1u);

  // Replacing either leaves the old node out of the tree...
  node->set_expression(std::string("WS-A + 1"));
  EXPECT_EQ(expr_node->parent(), nullptr);
  // ...unless the other field still holds it.
  node->set_expression(NodePtr(tree));
  node->set_expression_tree(nullptr);
  EXPECT_EQ(tree->parent(), node.get());
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{tree.get()}));
}

TEST(ComputeStatementNode, SizeErrorPhrasesFollowRounded) {
  auto node = std::make_shared<ComputeStatement>(at(1));
  node->set_rounded();
  node->set_on_size_error_clause(StatementList{plain_statement("DISPLAY", 2)});
  // An empty phrase gives neither a key nor a child, so the DISPLAY statement is the one child
  // counted at the end.
  node->set_not_on_size_error_clause(StatementList{});
  EXPECT_EQ(keys_of(own_part(node->to_dict())),
            (Strings{"targets", "expression", "expression_tree", "rounded", "on_size_error"}));
  EXPECT_EQ(node->find_clause("on_size_error"), &node->on_size_error);
  EXPECT_EQ(node->children().size(), 1u);
}

}  // namespace
}  // namespace korvane::models::statements
