// IF, EVALUATE with its WHEN clauses, PERFORM, GO TO, STOP and SEARCH nodes.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/models/statements/control.hpp"
#include "korvane/support/error.hpp"
#include "statement_form_checks.hpp"

namespace korvane::models::statements {
namespace {

using korvane::testing::children_of;
using korvane::testing::condition;
using korvane::testing::keys_of;
using korvane::testing::line;
using korvane::testing::own_part;
using korvane::testing::plain_statement;

using Strings = std::vector<std::string>;

// The column is the same for every node built through here; cases that compare a location in full
// pass their own SourceLocation.
SourceLocation at(int line_no) { return SourceLocation(line_no, 8); }

// --- fresh nodes ----------------------------------------------------------------

struct FreshCase {
  const char* class_name;
  const char* statement_type;
  // A factory returning the base pointer lets one loop build and check nodes of different classes.
  std::function<std::shared_ptr<CobolStatement>()> make;
  const char* own_keys;  // one-line JSON of the keys after the base keys
};

TEST(ControlNodes, FreshNodesSerialiseTheirOwnKeysAfterTheBase) {
  // Each row pairs a class with its own keys as they look before a setter has run. Unset single
  // values are null, lists are empty, and PERFORM starts with the defaults SIMPLE and BEFORE, STOP
  // with RUN. SEARCH writes no own key at all until something is set.
  const std::vector<FreshCase> cases = {
      {"IfStatement", "IF", [] { return std::make_shared<IfStatement>(at(3)); },
       R"({"condition": null, "then_statements": [], "else_statements": []})"},
      {"EvaluateStatement", "EVALUATE", [] { return std::make_shared<EvaluateStatement>(at(3)); },
       R"({"subjects": [], "when_clauses": [], "default_when": null})"},
      {"PerformStatement", "PERFORM", [] { return std::make_shared<PerformStatement>(at(3)); },
       R"({"target_paragraph": null, "thru_paragraph": null, "perform_type": "SIMPLE", )"
       R"("times_count": null, "until_condition": null, "test_timing": "BEFORE", )"
       R"("varying_clause": null, "inline_statements": []})"},
      {"GoStatement", "GOTO", [] { return std::make_shared<GoStatement>(at(3)); },
       R"({"target_paragraph": null, "target_paragraphs": [], "depending_on_variable": null})"},
      {"StopStatement", "STOP", [] { return std::make_shared<StopStatement>(at(3)); },
       R"({"stop_type": "RUN", "returning": null})"},
      {"SearchStatement", "SEARCH", [] { return std::make_shared<SearchStatement>(at(3)); },
       R"({})"},
  };
  for (const auto& c : cases) {
    // The class name is added to a failure message, since the checks below are the same for each
    // row.
    SCOPED_TRACE(c.class_name);
    auto node = c.make();
    EXPECT_EQ(node->class_name(), c.class_name);
    // The statement type is not derived from the class name: GoStatement reports GOTO.
    EXPECT_EQ(node->statement_type, c.statement_type);
    EXPECT_EQ(node->node_type, "Statement");
    EXPECT_TRUE(node->operands.empty());
    EXPECT_TRUE(node->children().empty());
    // Comparing text rather than parsed JSON makes the key order part of the check.
    EXPECT_EQ(line(own_part(node->to_dict())), c.own_keys);
  }
}

TEST(ControlNodes, WholeFormOfAnIfIsWrittenWithIndent) {
  // The third argument is a length. It shows up as a "length" key here, while the nested MOVE,
  // built without one, has just line and column.
  IfStatement node(SourceLocation(7, 12, 2));
  node.add_then_statement(plain_statement("MOVE", 8));
  // The second argument is the indent width. Empty lists and objects stay on one line even in the
  // indented form.
  EXPECT_EQ(support::dumps(node.to_dict(), 2),
            R"({
  "node_type": "Statement",
  "statement_type": "IF",
  "location": {
    "line": 7,
    "column": 12,
    "length": 2
  },
  "operands": [],
  "metadata": {},
  "condition": null,
  "then_statements": [
    {
      "node_type": "Statement",
      "statement_type": "MOVE",
      "location": {
        "line": 8,
        "column": 12
      },
      "operands": [],
      "metadata": {}
    }
  ],
  "else_statements": []
})");
}

// A statement nested in itself would make every walk and every form endless:
// the setter refuses it and the field stays as it was.
TEST(ControlNodes, NestingANodeInsideItselfIsRefusedAndNothingIsStored) {
  auto if_node = std::make_shared<IfStatement>(at(1));
  auto perform = std::make_shared<PerformStatement>(at(2));
  auto search = std::make_shared<SearchStatement>(at(3));
  auto evaluate = std::make_shared<EvaluateStatement>(at(4));
  auto when = std::make_shared<WhenClause>(std::vector<WhenSelector>{}, at(5));
  // The evaluate node now owns the clause as a child, which sets up the two-step loop tried below.
  evaluate->add_when_clause(when);

  EXPECT_THROW(if_node->add_then_statement(if_node), korvane::Error);
  EXPECT_THROW(if_node->add_else_statement(if_node), korvane::Error);
  EXPECT_THROW(perform->add_inline_statement(perform), korvane::Error);
  // The list handed to a WHEN is checked too, not just statements that are added one at a time.
  EXPECT_THROW(search->add_when_clause("X = 1", {search}), korvane::Error);
  // Here the node is not its own direct child: evaluate holds when, and when would hold evaluate.
  // Comparing the new child with its direct parent alone would miss this, so the ancestors count
  // as well.
  EXPECT_THROW(when->add_statement(evaluate), korvane::Error);
  // A null statement is refused with the same error type as a loop.
  EXPECT_THROW(if_node->add_then_statement(nullptr), korvane::Error);

  // The refusal has to come before the field is changed; an entry stored first and rejected
  // afterwards would show up in these lists.
  EXPECT_TRUE(if_node->then_statements.empty());
  EXPECT_TRUE(if_node->else_statements.empty());
  EXPECT_TRUE(perform->inline_statements.empty());
  EXPECT_TRUE(search->when_clauses.empty());
  EXPECT_TRUE(when->statements.empty());
  // Building the form also proves that the loop was not closed, because to_dict goes down through
  // clauses and their statements.
  EXPECT_EQ(own_part(evaluate->to_dict())["when_clauses"][0]["statements"], Json::array());
}

// --- IF ---------------------------------------------------------------------------

TEST(IfStatementNode, BranchesKeepTheirRoleAndAllBecomeChildren) {
  auto node = std::make_shared<IfStatement>(at(1));
  auto cond = condition("WS-A > 1");
  auto t1 = plain_statement("MOVE", 2);
  auto e1 = plain_statement("DISPLAY", 4);
  auto t2 = plain_statement("ADD", 3);
  node->set_condition(cond);
  node->add_then_statement(t1);
  node->add_else_statement(e1);
  // The second THEN statement is added after the ELSE statement, so that branch order and child
  // order differ.
  node->add_then_statement(t2);

  EXPECT_EQ(node->then_statements, (StatementList{t1, t2}));
  EXPECT_EQ(node->else_statements, (StatementList{e1}));
  // Children stand in the order of the calls across both branches. Code that needs to know the
  // branch has to read then_statements or else_statements.
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{cond.get(), t1.get(), e1.get(), t2.get()}));
  EXPECT_EQ(cond->parent(), node.get());

  Json own = own_part(node->to_dict());
  EXPECT_EQ(own["condition"], cond->to_dict());
  EXPECT_EQ(own["then_statements"].size(), 2u);
  EXPECT_EQ(own["then_statements"][1]["statement_type"], "ADD");
  EXPECT_EQ(own["else_statements"][0]["statement_type"], "DISPLAY");
  // Type search reaches the nested statements through the children.
  EXPECT_EQ(node->find_all_by_type("Statement").size(), 4u);
}

TEST(IfStatementNode, ReplacedConditionLeavesTheTree) {
  auto node = std::make_shared<IfStatement>(at(1));
  auto first = condition("A = 1");
  auto second = condition("B = 2");
  node->set_condition(first);
  node->set_condition(second);
  EXPECT_EQ(node->condition, second);
  // The replaced node must lose its parent link as well as its place among the children, or it
  // would still point at a tree it no longer belongs to.
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{second.get()}));
  // Setting the same condition again keeps one child.
  node->set_condition(second);
  // A replacement that added without taking out the old child would leave two entries here.
  EXPECT_EQ(node->children().size(), 1u);
}

// --- EVALUATE -----------------------------------------------------------------------

TEST(EvaluateStatementNode, TextSubjectsAreOperandsExpressionSubjectsAreChildren) {
  auto node = std::make_shared<EvaluateStatement>(at(1));
  auto expr = condition("WS-A + 1");
  node->add_subject("WS-GRADE");
  node->add_subject(expr);
  node->add_subject("TRUE");
  node->add_subject("WS-GRADE");

  // Operands drop the second WS-GRADE and leave out the expression, while subjects keeps all four
  // entries in order, as their position matters for matching against WHEN selectors. TRUE is
  // ordinary text here.
  EXPECT_EQ(node->operands, (Strings{"WS-GRADE", "TRUE"}));
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{expr.get()}));
  ASSERT_EQ(node->subjects.size(), 4u);
  // std::get throws if the variant holds the other alternative, so these two lines check the kind
  // of subject as well as its value.
  EXPECT_EQ(std::get<std::string>(node->subjects[0]), "WS-GRADE");
  EXPECT_EQ(std::get<ExpressionPtr>(node->subjects[1]), expr);

  Json subjects = own_part(node->to_dict())["subjects"];
  EXPECT_EQ(subjects[0], "WS-GRADE");
  // An expression subject is written as an object in the same array in which text subjects are
  // plain strings.
  EXPECT_EQ(subjects[1], expr->to_dict());
  EXPECT_EQ(subjects[2], "TRUE");
  EXPECT_EQ(subjects[3], "WS-GRADE");
}

TEST(EvaluateStatementNode, WhenClauseIsNeverBuiltFromALocationAlone) {
  // Both checks run at compile time. The second one is the counterpart: EvaluateStatement does
  // accept a location alone, so the first result is a property of WhenClause and not of the
  // argument type.
  static_assert(!std::is_constructible_v<WhenClause, std::optional<SourceLocation>>);
  static_assert(std::is_constructible_v<EvaluateStatement, std::optional<SourceLocation>>);
  EXPECT_EQ(WhenClause::kFirstInitParam, "selectors");
}

TEST(EvaluateStatementNode, WhenClauseFormHasFiveKeysInOrder) {
  // The second selector has no value, and its form leaves the "value" key out instead of writing
  // null.
  WhenClause clause({WhenSelector::literal("'A'"), WhenSelector::any()}, SourceLocation(5, 10));
  EXPECT_EQ(clause.class_name(), "WhenClause");
  EXPECT_EQ(clause.node_type, "WhenClause");
  // Unlike a statement, a clause writes its location and metadata after its content, and it has
  // neither "statement_type" nor "operands".
  EXPECT_EQ(line(clause.to_dict()),
            R"({"node_type": "WhenClause", "selectors": [{"type": "Literal", "value": "'A'"}, )"
            R"({"type": "Any"}], "statements": [], "location": {"line": 5, "column": 10}, )"
            R"("metadata": {}})");
  clause.set_metadata("note", "x");
  // Metadata set after construction replaces the empty object seen in the form above.
  EXPECT_EQ(clause.to_dict()["metadata"], (Json{{"note", "x"}}));
}

TEST(EvaluateStatementNode, ClausesAttachedBeforeTheirStatementsSerialiseThem) {
  auto node = std::make_shared<EvaluateStatement>(at(1));
  node->add_subject("WS-GRADE");
  auto when_a =
      std::make_shared<WhenClause>(std::vector<WhenSelector>{WhenSelector::literal("'A'")}, at(2));
  auto other = std::make_shared<WhenClause>(std::vector<WhenSelector>{}, at(4));
  // The clauses are attached while still empty. The parent has to share them rather than copy
  // them, otherwise the statements added next would be lost from its form.
  node->add_when_clause(when_a);
  node->set_default_when(other);
  auto s1 = plain_statement("MOVE", 3);
  auto s2 = plain_statement("DISPLAY", 5);
  when_a->add_statement(s1);
  other->add_statement(s2);

  Json own = own_part(node->to_dict());
  EXPECT_EQ(keys_of(own), (Strings{"subjects", "when_clauses", "default_when"}));
  // The default clause is kept apart: it does not count among when_clauses, although it is a child
  // like them.
  ASSERT_EQ(own["when_clauses"].size(), 1u);
  EXPECT_EQ(own["when_clauses"][0]["statements"][0]["statement_type"], "MOVE");
  // A clause without selectors writes an empty array, not null.
  EXPECT_EQ(own["default_when"]["selectors"], Json::array());
  EXPECT_EQ(own["default_when"]["statements"][0]["statement_type"], "DISPLAY");

  std::vector<ASTNode*> walk;
  for (ASTNode* n : node->traverse_depth_first()) walk.push_back(n);
  // Each node comes before its children, and a clause's subtree is finished before the next clause
  // starts: when_a, s1, then other, s2.
  EXPECT_EQ(walk,
            (std::vector<ASTNode*>{node.get(), when_a.get(), s1.get(), other.get(), s2.get()}));
  // The clauses themselves are not statements.
  EXPECT_EQ(node->find_all_by_type("Statement").size(), 3u);
  EXPECT_EQ(node->find_all_by_type("WhenClause").size(), 2u);
}

TEST(EvaluateStatementNode, ReplacedDefaultWhenLeavesTheTree) {
  auto node = std::make_shared<EvaluateStatement>(at(1));
  auto first = std::make_shared<WhenClause>(std::vector<WhenSelector>{}, at(2));
  auto second = std::make_shared<WhenClause>(std::vector<WhenSelector>{}, at(3));
  node->set_default_when(first);
  node->set_default_when(second);
  // As with the condition of an IF, replacing must both clear the old parent link and remove the
  // old child.
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{second.get()}));
}

// --- PERFORM ------------------------------------------------------------------------

TEST(PerformStatementNode, TargetAlwaysStandsFirstAmongOperands) {
  struct Case {
    const char* name;
    // Each builder runs on a node of its own, so the operand order depends on its calls alone.
    std::function<void(PerformStatement&)> build;
    Strings operands;
  };
  const std::vector<Case> cases = {
      {"target then thru",
       [](PerformStatement& p) {
         p.set_target_paragraph("P1");
         p.set_thru_paragraph("P9");
       },
       {"P1", "P9"}},
      {"thru equal to target",
       [](PerformStatement& p) {
         p.set_target_paragraph("P1");
         // A THRU name equal to the target is one operand, not two.
         p.set_thru_paragraph("P1");
       },
       {"P1"}},
      {"thru before target",
       [](PerformStatement& p) {
         // Here THRU is set first. A plain append would give P9, P1, so the target has to be put
         // in front of what is already there.
         p.set_thru_paragraph("P9");
         p.set_target_paragraph("P1");
       },
       {"P1", "P9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PerformStatement node(at(1));
    c.build(node);
    EXPECT_EQ(node.operands, c.operands);
    // Every builder uses P1 as its target, so one check serves all rows.
    EXPECT_EQ(node.target_paragraph, "P1");
  }
}

TEST(PerformStatementNode, LatestFormSetterDecidesThePerformType) {
  auto node = std::make_shared<PerformStatement>(at(1));
  // Marking changes just the type; the clause and the condition stay null until set_varying_clause
  // supplies them.
  node->mark_varying();
  Json own = own_part(node->to_dict());
  EXPECT_EQ(own["perform_type"], "VARYING");
  EXPECT_TRUE(own["varying_clause"].is_null());
  EXPECT_TRUE(own["until_condition"].is_null());

  auto until = condition("WS-EOF = 'Y'");
  node->set_until_clause(until);
  EXPECT_EQ(node->perform_type, PerformType::UNTIL);
  // The type moves from UNTIL to TIMES, but the condition set before is not cleared. A reader of
  // the form must look at perform_type and not infer the kind from which fields are filled.
  node->set_times_clause(std::int64_t{3});
  own = own_part(node->to_dict());
  EXPECT_EQ(own["perform_type"], "TIMES");
  EXPECT_EQ(own["until_condition"], until->to_dict());
  // The count is a number here and text in the next check. Printing it shows the difference: 3
  // without quotes, "WS-N" with them.
  EXPECT_EQ(line(own["times_count"]), "3");

  node->set_times_clause(std::string("WS-N"));
  EXPECT_EQ(line(own_part(node->to_dict())["times_count"]), R"("WS-N")");
  // The condition stays a child even though the type is now TIMES.
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{until.get()}));
  // A data name used as the count is not registered as an operand.
  EXPECT_TRUE(node->operands.empty());
}

TEST(PerformStatementNode, VaryingAndAfterDimensionsSerialiseInOrder) {
  auto node = std::make_shared<PerformStatement>(at(1));
  auto until = condition("I > 10");
  auto after_until = condition("J > 5");
  node->set_varying_clause("I", "1", "1", until);
  node->add_after_clause("J", "1", "2", after_until);
  // Empty texts and a null condition are accepted for a dimension; the checks below show how each
  // is written.
  node->add_after_clause("K", "", "", nullptr);

  Json form = node->to_dict();
  Json own = own_part(form);
  // after_clauses comes last and is absent from the form of a fresh node, so it is written when
  // there are dimensions to show.
  EXPECT_EQ(keys_of(own), (Strings{"target_paragraph", "thru_paragraph", "perform_type",
                                   "times_count", "until_condition", "test_timing",
                                   "varying_clause", "inline_statements", "after_clauses"}));
  EXPECT_EQ(own["perform_type"], "VARYING");
  // The UNTIL of the first dimension is not part of this object. It goes into the node's
  // until_condition, whereas each AFTER entry carries its own.
  EXPECT_EQ(line(own["varying_clause"]),
            R"({"variable": "I", "from_value": "1", "by_value": "1"})");
  EXPECT_EQ(own["until_condition"], until->to_dict());
  ASSERT_EQ(own["after_clauses"].size(), 2u);
  EXPECT_EQ(keys_of(own["after_clauses"][0]),
            (Strings{"variable", "from_value", "by_value", "until_condition"}));
  EXPECT_EQ(own["after_clauses"][0]["until_condition"], after_until->to_dict());
  // Empty texts stay empty strings and do not turn into null; just the missing condition does.
  EXPECT_EQ(line(own["after_clauses"][1]),
            R"({"variable": "K", "from_value": "", "by_value": "", "until_condition": null})");
  // The dimension without a condition adds no child; the stored maps keep nodes.
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{until.get(), after_until.get()}));
  // Serialising turned the conditions into JSON objects, but the stored entry must still hold the
  // node itself.
  EXPECT_EQ(node->after_clauses[0].until_condition, after_until);
  EXPECT_TRUE(node->operands.empty());
}

TEST(PerformStatementNode, ReplacedUntilConditionLeavesTheTree) {
  auto node = std::make_shared<PerformStatement>(at(1));
  auto first = condition("A = 1");
  auto second = condition("B = 2");
  node->set_until_clause(first);
  // UNTIL and VARYING share one condition field, so setting the second form also replaces the
  // condition given by the first.
  node->set_varying_clause("I", "1", "1", second);
  EXPECT_EQ(first->parent(), nullptr);
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{second.get()}));
}

TEST(PerformStatementNode, TestTimingAcceptsAnyCaseAndRejectsOtherWords) {
  PerformStatement node(at(1));
  // The setter returns the node itself, which allows calls to be chained. Comparing addresses
  // rules out a returned copy.
  EXPECT_EQ(&node.set_test_timing("after"), &node);
  // The word is stored in upper case whatever case it came in.
  EXPECT_EQ(node.test_timing, "AFTER");
  node.set_test_timing("Before");
  EXPECT_EQ(node.test_timing, "BEFORE");

  // A try block is used because the message matters as well as the type. FAIL reports and returns
  // from the test, so a missing error does not reach the handler.
  try {
    node.set_test_timing("during");
    FAIL() << "no error for an invalid timing";
  } catch (const korvane::Error& e) {
    // The message quotes the word as the caller wrote it, not in upper case.
    EXPECT_STREQ(e.what(), "Invalid test timing: during");
  }
  // The word is checked before it is stored, so the last good value survives the error.
  EXPECT_EQ(node.test_timing, "BEFORE");
  EXPECT_EQ(own_part(node.to_dict())["test_timing"], "BEFORE");
}

TEST(PerformStatementNode, InlineStatementsAreSerialisedAndAdopted) {
  auto node = std::make_shared<PerformStatement>(at(1));
  auto s1 = plain_statement("MOVE", 2);
  auto s2 = plain_statement("ADD", 3);
  node->add_inline_statement(s1);
  node->add_inline_statement(s2);
  Json inline_forms = own_part(node->to_dict())["inline_statements"];
  ASSERT_EQ(inline_forms.size(), 2u);
  EXPECT_EQ(inline_forms[1]["statement_type"], "ADD");
  EXPECT_EQ(s2->parent(), node.get());
  // The PERFORM counts itself along with its two inline statements.
  EXPECT_EQ(node->find_all_by_type("Statement").size(), 3u);
}

// --- GO TO ----------------------------------------------------------------------------

TEST(GoStatementNode, ComputedGoToKeepsEachTargetOnce) {
  GoStatement node(at(1));
  node.set_target_paragraph("A");
  node.add_target_paragraph("B");
  // A is already known as the first target, so this call changes nothing; B and C are appended.
  node.add_target_paragraph("A");
  node.add_target_paragraph("C");
  node.set_depending_on_variable("X");
  EXPECT_EQ(line(own_part(node.to_dict())),
            R"({"target_paragraph": "A", "target_paragraphs": ["A", "B", "C"], )"
            R"("depending_on_variable": "X"})");
  // The variable after DEPENDING ON is an operand too, behind the targets, but does not appear
  // among target_paragraphs.
  EXPECT_EQ(node.operands, (Strings{"A", "B", "C", "X"}));
}

TEST(GoStatementNode, LongTargetListsKeepEachTargetOnce) {
  GoStatement node(at(1));
  Strings expected;
  for (int i = 0; i < 200; ++i) {
    // The names repeat with a period of 77, since 3 and 77 share no factor: 0, 3, 6 up to 75 at i
    // = 25, then 78 % 77 = 1 at i = 26, and P0 again at i = 77. The 200 calls therefore bring 77
    // different names, each at least twice.
    const std::string name = "P" + std::to_string(i * 3 % 77);
    node.add_target_paragraph(name);
    // The plain linear search keeps the first occurrence of each name in call order, which is the
    // order the node must reproduce however it finds repeats.
    if (std::find(expected.begin(), expected.end(), name) == expected.end())
      expected.push_back(name);
  }
  EXPECT_EQ(node.target_paragraphs, expected);
  EXPECT_EQ(node.operands, expected);
}

TEST(GoStatementNode, SetReplacesTheFirstTargetAddDoesNot) {
  GoStatement node(at(1));
  node.add_target_paragraph("A");
  // With no target set yet, the first added name also becomes target_paragraph.
  EXPECT_EQ(node.target_paragraph, "A");
  node.add_target_paragraph("Z");
  EXPECT_EQ(node.target_paragraph, "A");
  node.set_target_paragraph("B");
  EXPECT_EQ(node.target_paragraph, "B");
  // Setting B changes the single target, but in the lists B goes to the end and A keeps its place.
  // target_paragraph is therefore not necessarily the first list entry.
  EXPECT_EQ(node.target_paragraphs, (Strings{"A", "Z", "B"}));
  EXPECT_EQ(node.operands, (Strings{"A", "Z", "B"}));
}

// --- STOP -----------------------------------------------------------------------------

TEST(StopStatementNode, FieldsAssignedDirectlyAreSerialised) {
  StopStatement node(at(1));
  // These are plain public fields. Assigning them registers nothing, which is why operands is
  // still empty at the end.
  node.stop_type = "'WAIT FOR OPERATOR'";
  node.returning = "WS-RC";
  EXPECT_EQ(line(own_part(node.to_dict())),
            R"({"stop_type": "'WAIT FOR OPERATOR'", "returning": "WS-RC"})");
  EXPECT_TRUE(node.operands.empty());
}

// --- SEARCH ---------------------------------------------------------------------------

TEST(SearchStatementNode, KeysAppearOnlyWhenSet) {
  SearchStatement node(at(1));
  node.set_table_name("WS-TABLE");
  EXPECT_EQ(line(own_part(node.to_dict())), R"({"table_name": "WS-TABLE"})");

  // An empty list and an empty name count as not set in the form, so the text stays the same as
  // before the two calls.
  node.set_at_end_clause(StatementList{});
  node.set_varying_variable("");
  EXPECT_EQ(line(own_part(node.to_dict())), R"({"table_name": "WS-TABLE"})");
  // Unlike the names set on GO TO or CALL, the table name does not become an operand.
  EXPECT_TRUE(node.operands.empty());
}

TEST(SearchStatementNode, FullFormKeyOrderAndChildren) {
  auto node = std::make_shared<SearchStatement>(at(1));
  auto w1 = plain_statement("MOVE", 3);
  auto w2 = plain_statement("DISPLAY", 4);
  auto end1 = plain_statement("SET", 2);
  // AT END is set first here although it is written last, so the key order below must come from
  // the class and not from the calls.
  node->set_at_end_clause(StatementList{end1});
  node->set_table_name("WS-TABLE");
  node->set_varying_variable("WS-IDX");
  node->add_when_clause("WS-KEY ( WS-IDX ) = 5", {w1, w2});
  // A WHEN without statements is still kept, and its form has an empty "statements" array.
  node->add_when_clause("WS-KEY ( WS-IDX ) = 7", {});

  Json own = own_part(node->to_dict());
  EXPECT_EQ(keys_of(own),
            (Strings{"table_name", "varying_variable", "when_clauses", "at_end_clause"}));
  // The condition of a SEARCH WHEN is plain text, unlike the condition node of an IF.
  EXPECT_EQ(own["when_clauses"][0]["condition"], "WS-KEY ( WS-IDX ) = 5");
  EXPECT_EQ(keys_of(own["when_clauses"][0]), (Strings{"condition", "statements"}));
  EXPECT_EQ(own["when_clauses"][0]["statements"][1]["statement_type"], "DISPLAY");
  EXPECT_EQ(own["when_clauses"][1]["statements"], Json::array());
  EXPECT_EQ(own["at_end_clause"][0]["statement_type"], "SET");
  // Serialising leaves the stored entries as they were.
  EXPECT_EQ(node->when_clauses[0].statements, (StatementList{w1, w2}));

  // Children do follow the calls, so the AT END statement comes first here while its key is last
  // in the form. The WHEN entries are not nodes; their statements hang directly on the SEARCH.
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{end1.get(), w1.get(), w2.get()}));
  EXPECT_EQ(node->find_clause("at_end_clause"), &node->at_end_clause);
  EXPECT_TRUE(node->operands.empty());
}

TEST(SearchStatementNode, ReplacedAtEndStatementsLeaveTheTree) {
  auto node = std::make_shared<SearchStatement>(at(1));
  auto old_end = plain_statement("SET", 2);
  auto new_end = plain_statement("MOVE", 3);
  node->set_at_end_clause(StatementList{old_end});
  node->set_at_end_clause(StatementList{new_end});
  // Storing a new list has to detach each statement of the old one, not just overwrite the field.
  EXPECT_EQ(old_end->parent(), nullptr);
  EXPECT_EQ(children_of(*node), (std::vector<ASTNode*>{new_end.get()}));
}

TEST(SearchStatementNode, SearchAllDiffersOnlyByItsMetadata) {
  SearchStatement plain(at(1));
  SearchStatement all(at(1));
  // Both nodes get the same name, so that metadata is the one thing in which they can differ.
  for (SearchStatement* node : {&plain, &all}) node->set_table_name("T");
  all.set_metadata("is_search_all", true);
  Json plain_form = plain.to_dict();
  Json all_form = all.to_dict();
  EXPECT_EQ(all_form["metadata"], (Json{{"is_search_all", true}}));
  // With the metadata emptied the two forms must be equal, which also shows that the plain SEARCH
  // has no metadata of its own.
  all_form["metadata"] = Json::object();
  EXPECT_EQ(plain_form, all_form);
}

}  // namespace
}  // namespace korvane::models::statements
