// The flow graph's building blocks: condition texts, statement summaries,
// the edge collector with THRU ranges, and cycle detection and classes.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "korvane/analysis/program_flow/condition_text.hpp"
#include "korvane/analysis/program_flow/cycles.hpp"
#include "korvane/analysis/program_flow/cycles_internal.hpp"
#include "korvane/analysis/program_flow/edges.hpp"
#include "korvane/analysis/program_flow/statement_summary.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/simple_nodes.hpp"

namespace korvane::analysis::program_flow {
namespace {

namespace ms = models::statements;
using korvane::NodePtr;
using korvane::SourceLocation;

// An operand left out stays unset on the node, which is how the cases below reach the renderer's
// fallbacks for half-filled conditions.
std::shared_ptr<ms::ConditionalExpression> cmp(const std::string& op,
                                               std::optional<std::string> left,
                                               std::optional<std::string> right = std::nullopt) {
  auto node = std::make_shared<ms::ConditionalExpression>(op, SourceLocation{1, 1});
  if (left) node->set_left_operand(*left);
  if (right) node->set_right_operand(*right);
  return node;
}

// A null side is not set at all; NOT is built this way, with its one operand on the right.
std::shared_ptr<ms::LogicalExpression> logic(const std::string& op, NodePtr left, NodePtr right) {
  auto node = std::make_shared<ms::LogicalExpression>(op, SourceLocation{1, 1});
  if (left) node->set_left_condition(left);
  if (right) node->set_right_condition(right);
  return node;
}

TEST(PredicateWords, EveryOperatorAndFallback) {
  // Neither side is set, so the text has to come from the operand list: "T" alone, without the "<"
  // that LESS would otherwise give.
  auto with_operand = cmp("LESS", std::nullopt);
  with_operand->operands.push_back("T");
  // The operator is unknown and there are no operands, so the raw_condition metadata is what
  // remains to show.
  auto raw = cmp("WEIRD", std::nullopt);
  raw->set_metadata("raw_condition", "R");
  // Same unknown operator but without metadata: the last resort is the fixed word CONDITION.
  auto bare = cmp("WEIRD", std::nullopt);
  auto call = std::make_shared<ms::FunctionCall>("NAME", SourceLocation{1, 1});
  call->add_argument(std::string("X"));
  // An argument may be a plain text or a node; a node is rendered by the same rules, which gives
  // "A = B" inside the brackets.
  call->add_argument(NodePtr(cmp("EQUAL", "A", "B")));
  auto on_call = std::make_shared<ms::ConditionalExpression>("GREATER", SourceLocation{1, 1});
  auto inner_call = std::make_shared<ms::FunctionCall>("LENGTH", SourceLocation{1, 1});
  inner_call->add_argument(std::string("WS-A"));
  // The NodePtr conversion picks the operand form that holds a tree, so the left side of the
  // comparison is itself a function call.
  on_call->set_left_operand(NodePtr(inner_call));
  on_call->set_right_operand(std::string("3"));
  auto wrapper =
      std::make_shared<ms::CobolExpression>(ms::ExpressionType::CONDITION, SourceLocation{1, 1});
  // The wrapper carries both the written text and a tree. The tree alone would render as "WS-A <>
  // 1", so the expected "WS-A NOT = 1" proves that the written words win.
  wrapper->operands.push_back("WS-A NOT = 1");
  wrapper->set_condition_tree(cmp("NOT_EQUAL", "WS-A", "1"));

  // Logical nodes nested in a logical node get brackets, even when both operators are the same: (A
  // AND B) AND E keeps them although they change nothing. Comparisons are never bracketed. An
  // operator that is not in the table but has an operand is appended as it stands, as in "A IS NOT
  // NUMERIC".
  const std::vector<std::pair<NodePtr, std::string>> cases = {
      {nullptr, ""},
      {cmp("EQUAL", "A", "B"), "A = B"},
      {cmp("GREATER", "A", "B"), "A > B"},
      {cmp("LESS", "A", "B"), "A < B"},
      {cmp("GREATER_OR_EQUAL", "A", "B"), "A >= B"},
      {cmp("LESS_OR_EQUAL", "A", "B"), "A <= B"},
      {cmp("NOT_EQUAL", "A", "B"), "A <> B"},
      {cmp("EQUAL", "A"), "A ="},
      {with_operand, "T"},
      {cmp("CONDITION_NAME", "FLAG"), "FLAG"},
      {cmp("IS NOT NUMERIC", "A"), "A IS NOT NUMERIC"},
      {raw, "R"},
      {bare, "CONDITION"},
      {logic("AND", cmp("EQUAL", "A", "B"),
             logic("OR", cmp("LESS", "C", "D"), cmp("GREATER", "E", "F"))),
       "A = B AND (C < D OR E > F)"},
      {logic("AND", logic("AND", cmp("EQUAL", "A", "B"), cmp("EQUAL", "C", "D")),
             cmp("EQUAL", "E", "F")),
       "(A = B AND C = D) AND E = F"},
      {logic("NOT", nullptr, cmp("EQUAL", "A", "B")), "NOT A = B"},
      {call, "NAME(X, A = B)"},
      {std::make_shared<ms::FunctionCall>("NAME", SourceLocation{1, 1}), "NAME()"},
      {on_call, "LENGTH(WS-A) > 3"},
      {wrapper, "WS-A NOT = 1"},
  };
  // The index goes into the message because a null node or a rendered text would not tell which
  // row failed.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(render_predicate_words(cases[i].first.get()), cases[i].second) << "case " << i;
  }
}

// The condition builder's trees render with the renderer's own operator names.
TEST(PredicateWords, ParserTreesRenderStructurally) {
  // Pairs of a condition as written and its rendering. Wordy and negated operators come out as
  // symbols, so "NOT = 1" becomes "<> 1", while a NOT before a whole comparison stays a logical
  // node and is bracketed inside the OR. A condition name renders as the name alone.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"WS-A GREATER THAN OR EQUAL TO 5", "WS-A >= 5"},
      {"WS-A NOT = 1 AND WS-B < 2", "WS-A <> 1 AND WS-B < 2"},
      {"WS-FLAG", "WS-FLAG"},
      {"WS-A IS NUMERIC OR NOT WS-B = 3", "WS-A IS NUMERIC OR (NOT WS-B = 3)"},
      {"(WS-A = 1 OR WS-A = 2) AND WS-B LESS 4", "(WS-A = 1 OR WS-A = 2) AND WS-B < 4"},
  };
  for (const auto& [condition, expected] : cases) {
    // Each condition gets a program of its own, with the data items and the 88 level it refers to
    // declared, so that a name such as WS-FLAG can be told from an ordinary item.
    const std::string source =
        "IDENTIFICATION DIVISION.\nPROGRAM-ID. T.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n"
        "01 WS-A PIC 9.\n01 WS-B PIC 9.\n01 WS-C PIC 9.\n   88 WS-FLAG VALUE 1.\n"
        "PROCEDURE DIVISION.\nMAIN.\n    IF " +
        condition + "\n      DISPLAY 'X'\n    END-IF\n    STOP RUN.\n";
    const frontend::ParseResult r = frontend::parse_cobol(source, "t.cbl", DialectType::IBM_FLAVOR,
                                                          ErrorRecoveryMode::COLLECT_ALL, true);
    ASSERT_TRUE(r.ast);
    auto ifs = r.ast->find_all_by_type("IfStatement");
    // Exactly one IF is expected, as the next step takes the first hit without searching further.
    ASSERT_EQ(ifs.size(), 1u);
    auto stmt = dynamic_cast<ms::IfStatement*>(ifs[0]);
    // The cast gives null if the node is of another class; the assertion stops the test before the
    // condition is dereferenced.
    ASSERT_TRUE(stmt && stmt->condition);
    // A tree, not the wrapper kept for a condition the builder could not take apart.
    EXPECT_FALSE(stmt->condition->has_metadata("raw_condition")) << condition;
    EXPECT_EQ(render_predicate_words(stmt->condition.get()), expected);
  }
}

template <class T>
std::shared_ptr<T> make() {
  return std::make_shared<T>(SourceLocation{1, 8});
}

TEST(VerbSummary, EveryRowAndTruncation) {
  // Each row holds a builder, not a finished node, so a node is created only when the loop at the
  // end reaches its row.
  std::vector<std::pair<std::function<NodePtr()>, std::string>> cases;
  auto add = [&](std::function<NodePtr()> f, std::string text) {
    cases.emplace_back(std::move(f), std::move(text));
  };
  add(
      [] {
        auto s = make<ms::MoveStatement>();
        s->source = "WS-A";
        s->targets = {"WS-B", "WS-C"};
        return s;
      },
      "MOVE WS-A TO WS-B, WS-C");
  add(
      [] {
        // Without a target the source is dropped as well and only the verb remains, not a half
        // phrase such as "MOVE WS-A TO".
        auto s = make<ms::MoveStatement>();
        s->source = "WS-A";
        return s;
      },
      "MOVE");
  add(
      [] {
        auto s = make<ms::PerformStatement>();
        s->target_paragraph = "1000-INIT";
        s->thru_paragraph = "1000-EXIT";
        return s;
      },
      "PERFORM 1000-INIT THRU 1000-EXIT");
  add(
      [] {
        auto s = make<ms::PerformStatement>();
        // There is no target paragraph, so a body of one statement is what makes this an inline
        // PERFORM; the next row has neither and shows the bare verb.
        s->inline_statements.push_back(make<ms::ContinueStatement>());
        return s;
      },
      "PERFORM (inline)");
  add([] { return make<ms::PerformStatement>(); }, "PERFORM");
  add(
      [] {
        auto s = make<ms::GoStatement>();
        // Several targets go in the list, a single one in target_paragraph as in the next row; the
        // summary has to read both places.
        s->target_paragraphs = {"P-1", "P-2", "P-3"};
        s->depending_on_variable = "WS-SEL";
        return s;
      },
      "GO TO P-1, P-2, P-3 DEPENDING ON WS-SEL");
  add(
      [] {
        auto s = make<ms::GoStatement>();
        s->target_paragraph = "P-9";
        return s;
      },
      "GO TO P-9");
  add([] { return make<ms::GoStatement>(); }, "GO TO");
  add(
      [] {
        auto s = make<ms::CallStatement>();
        s->called_program = "SUBPGM";
        return s;
      },
      "CALL SUBPGM");
  add(
      [] {
        auto s = make<ms::CallStatement>();
        // called_program is left unset here, so the name is taken from the operands.
        s->operands = {"X"};
        return s;
      },
      "CALL X");
  add(
      [] {
        auto s = make<ms::SetStatement>();
        s->targets = {"SW-A", "SW-B"};
        s->set_type = ms::SetType::TO_TRUE;
        return s;
      },
      "SET SW-A, SW-B TO TRUE");
  // Each further phrase follows the first, as written.
  add(
      [] {
        auto s = make<ms::SetStatement>();
        s->targets = {"SW-A"};
        s->set_type = ms::SetType::TO_TRUE;
        // The first phrase lives in the statement's own fields and the later ones in a list. Each
        // phrase brings its own targets and type, so TO TRUE and TO FALSE can follow one another
        // in one statement.
        s->add_further_setting({{"SW-B", "SW-C"}, ms::SetType::TO_TRUE, std::nullopt, false});
        s->add_further_setting({{"X"}, ms::SetType::TO_FALSE, std::nullopt, false});
        return s;
      },
      "SET SW-A TO TRUE SW-B, SW-C TO TRUE X TO FALSE");
  add(
      [] {
        auto s = make<ms::SetStatement>();
        s->targets = {"UPSI-0"};
        s->set_type = ms::SetType::TO;
        s->value = "ON";
        // A further phrase of type TO carries its value with it; the first phrase's ON must not
        // leak into it.
        s->add_further_setting({{"UPSI-1"}, ms::SetType::TO, std::string("OFF"), false});
        return s;
      },
      "SET UPSI-0 TO ON UPSI-1 TO OFF");
  add(
      [] {
        auto s = make<ms::SetStatement>();
        s->targets = {"IDX"};
        s->set_type = ms::SetType::UP_BY;
        s->value = "1";
        return s;
      },
      "SET IDX UP BY 1");
  add(
      [] {
        auto s = make<ms::SetStatement>();
        s->targets = {"IDX"};
        s->set_type = ms::SetType::DOWN_BY;
        s->value = "N";
        return s;
      },
      "SET IDX DOWN BY N");
  add(
      [] {
        auto s = make<ms::SetStatement>();
        s->targets = {"SW-A"};
        s->set_type = ms::SetType::TO_FALSE;
        return s;
      },
      "SET SW-A TO FALSE");
  // Pointers: the ADDRESS OF words stay where they were written.
  add(
      [] {
        auto s = make<ms::SetStatement>();
        s->targets = {"L-REC"};
        // Here the flag belongs to the receiving side, so ADDRESS OF stands before the target.
        s->targets_address_of = true;
        s->set_type = ms::SetType::TO;
        s->value = "WS-PTR";
        return s;
      },
      "SET ADDRESS OF L-REC TO WS-PTR");
  add(
      [] {
        auto s = make<ms::SetStatement>();
        s->targets = {"WS-PTR"};
        s->set_type = ms::SetType::TO;
        // The second argument marks the sent value as an address; compare the row before, where
        // the same words go with the target.
        s->set_value("WS-REC", true);
        return s;
      },
      "SET WS-PTR TO ADDRESS OF WS-REC");
  add(
      [] {
        auto s = make<ms::SetStatement>();
        // No set_type is given, so the text ends after the targets instead of assuming a phrase.
        s->targets = {"IDX"};
        return s;
      },
      "SET IDX");
  add(
      [] {
        auto s = make<ms::ComputeStatement>();
        // Two targets are set but the summary shows only the first, hence "X = A + B" without Y.
        s->targets = {"X", "Y"};
        s->expression = std::string("A + B");
        return s;
      },
      "COMPUTE X = A + B");
  add(
      [] {
        auto s = make<ms::ComputeStatement>();
        // With no expression there is no equals sign either.
        s->targets = {"X"};
        return s;
      },
      "COMPUTE X");
  add(
      [] {
        auto s = make<ms::AddStatement>();
        // operands holds every name of the statement, sent and received. The text before TO comes
        // from source_operands; using operands would give "ADD A, B, C, D TO C, D".
        s->operands = {"A", "B", "C", "D"};
        s->source_operands = {"A", "B"};
        s->targets = {"C", "D"};
        return s;
      },
      "ADD A, B TO C, D");
  add(
      [] {
        auto s = make<ms::SubtractStatement>();
        s->operands = {"A", "B"};
        s->source_operands = {"A"};
        s->targets = {"B"};
        return s;
      },
      "SUBTRACT A FROM B");
  // A name both sent and received stays a source; GIVING items are none.
  add(
      [] {
        auto s = make<ms::AddStatement>();
        s->operands = {"A"};
        s->source_operands = {"A"};
        s->targets = {"A"};
        return s;
      },
      "ADD A TO A");
  add(
      [] {
        auto s = make<ms::AddStatement>();
        s->operands = {"A", "B", "C"};
        s->source_operands = {"A"};
        // B is a target and C a GIVING item, and both also stand in operands; neither may show up
        // among the sources.
        s->targets = {"B"};
        s->givings = {"C"};
        return s;
      },
      "ADD A TO B GIVING C");
  add(
      [] {
        auto s = make<ms::MultiplyStatement>();
        // This row sets no source_operands, so A has to be found among the operands as the one
        // that is not the target B.
        s->operands = {"A", "B"};
        s->targets = {"B"};
        s->target = "B";
        return s;
      },
      "MULTIPLY A BY B");
  add(
      [] {
        auto s = make<ms::MultiplyStatement>();
        // With no target there is nothing to put after BY, so the operands are simply listed with
        // blanks between them.
        s->operands = {"A", "B", "C"};
        return s;
      },
      "MULTIPLY A B C");
  add(
      [] {
        auto s = make<ms::DivideStatement>();
        s->operands = {"A", "B"};
        s->target = "B";
        // The mode decides the wording: BY here, and INTO in the next row, where the mode is left
        // at its default.
        s->division_mode = "BY";
        return s;
      },
      "DIVIDE A BY B");
  add(
      [] {
        auto s = make<ms::DivideStatement>();
        s->operands = {"A", "B"};
        s->target = "B";
        return s;
      },
      "DIVIDE A INTO B");
  add(
      [] {
        auto s = make<ms::DisplayStatement>();
        // Display items are joined with blanks, unlike the targets of MOVE or SET, which get
        // commas.
        s->display_items = {"WS-A", "WS-B"};
        return s;
      },
      "DISPLAY WS-A WS-B");
  add([] { return make<ms::IfStatement>(); }, "IF");
  add(
      [] {
        auto s = make<ms::IfStatement>();
        // The predicate is the one render_predicate_words gives, so the rules tested above hold
        // inside summaries too.
        s->set_condition(cmp("EQUAL", "A", "1"));
        return s;
      },
      "IF A = 1");
  add(
      [] {
        auto s = make<ms::EvaluateStatement>();
        s->add_subject(std::string("TRUE"));
        return s;
      },
      "EVALUATE TRUE");
  add(
      [] {
        auto s = make<ms::EvaluateStatement>();
        s->add_subject(std::string("WS-A"));
        s->add_subject(std::string("WS-B"));
        return s;
      },
      "EVALUATE WS-A, WS-B");
  add([] { return make<ms::EvaluateStatement>(); }, "EVALUATE");
  // A STOP with nothing set is STOP RUN; the next row marks its operand as a shown literal, and
  // then neither RUN nor the literal appears.
  add([] { return make<ms::StopStatement>(); }, "STOP RUN");
  add(
      [] {
        auto s = make<ms::StopStatement>();
        s->stop_type = "BYE";
        s->shows_literal = true;
        return s;
      },
      "STOP");
  add([] { return make<ms::GobackStatement>(); }, "GOBACK");
  add(
      [] {
        auto s = make<ms::ExitStatement>();
        s->exit_type = ms::ExitType::PROGRAM;
        return s;
      },
      "EXIT PROGRAM");
  add([] { return make<ms::ExitStatement>(); }, "EXIT");
  add(
      [] {
        // A statement class without a row of its own falls back to its type name followed by its
        // operands.
        auto s = std::make_shared<ms::CobolStatement>("REWRITE_STATEMENT", SourceLocation{1, 1});
        s->operands = {"OUT-REC"};
        return s;
      },
      "REWRITE_STATEMENT OUT-REC");
  add(
      [] {
        // A WHEN clause has no summary wording, so its class name stands in for it.
        return std::make_shared<ms::WhenClause>(std::vector<ms::WhenSelector>{},
                                                SourceLocation{1, 1});
      },
      "WhenClause");
  // Length limit: 48 code points stay, 49 are cut at 45 and lose the blank.
  add(
      [] {
        auto s = make<ms::PerformStatement>();
        // 8 characters for the verb and its blank, 20 for the first name, 6 for " THRU " and 14
        // for the last name make 48, so nothing is cut.
        s->target_paragraph = "1000-INIT-ALL-TABLES";
        s->thru_paragraph = "1999-EXIT-PARA";
        return s;
      },
      "PERFORM 1000-INIT-ALL-TABLES THRU 1999-EXIT-PARA");
  add(
      [] {
        auto s = make<ms::PerformStatement>();
        // The first name has 26 characters here and the last one 9: 8 + 26 + 6 + 9 = 49, one too
        // many. The first 45 end in "1999-", and three dots bring the result back to 48.
        s->target_paragraph = "1000-INITIALISE-ALL-TABLES";
        s->thru_paragraph = "1999-EXIT";
        return s;
      },
      "PERFORM 1000-INITIALISE-ALL-TABLES THRU 1999-...");
  add(
      [] {
        auto s = make<ms::DisplayStatement>();
        // The full text has 49 characters and the 45th is the blank after WS-GGG. That blank is
        // removed before the dots are added, so the result has 47 characters and not 48.
        s->display_items = {"WS-A", "WS-B", "WS-C", "WS-D", "WS-E", "WS-F", "WS-GGG", "WS-H"};
        return s;
      },
      "DISPLAY WS-A WS-B WS-C WS-D WS-E WS-F WS-GGG...");
  add(
      [] {
        auto s = make<ms::DisplayStatement>();
        // Each of these letters takes two bytes in UTF-8, so the text is well over 48 bytes long.
        // It must come through whole, which a limit counted in bytes would not allow, and a cut
        // could split a letter.
        s->display_items = {"'ÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖ'"};
        return s;
      },
      "DISPLAY 'ÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖÜÄÖ'");
  for (const auto& [build, expected] : cases) {
    const NodePtr node = build();
    EXPECT_EQ(summarize_statement(*node), expected) << node->class_name();
  }
  // An arm without statements gives no summary at all; one with several is described by its first,
  // so the STOP after the GOBACK is not mentioned.
  EXPECT_FALSE(summarize_arm({}));
  EXPECT_EQ(summarize_arm({make<ms::GobackStatement>(), make<ms::StopStatement>()}), "GOBACK");
}

// The collector writes into the lists beside it. Members are initialised in the order of their
// declaration, so collector must stay last, and the object should not be copied, as the copy's
// collector would still write to the first one's lists.
struct Lists {
  std::vector<FlowEdge> edges;
  // B stands at positions 1 and 4, to show which of two equal names a range starts from.
  std::vector<std::string> procedures{"A", "B", "C", "D", "B"};
  std::vector<Json> calls;
  std::vector<Json> cancels;
  EdgeCollector collector{edges, procedures, calls, cancels};
};

TEST(EdgeCollector, RangeMembers) {
  Lists l;
  using V = std::vector<std::string>;
  // Both ends are looked up by position, and the names between them are included: A at 0 to C at 2
  // gives three. If an end is unknown or the last comes before the first, only the two ends are
  // returned, and equal ends are returned once.
  EXPECT_EQ(l.collector.range_members("A", "C"), (V{"A", "B", "C"}));
  EXPECT_EQ(l.collector.range_members("A", "A"), (V{"A"}));
  EXPECT_EQ(l.collector.range_members("X", "X"), (V{"X"}));
  EXPECT_EQ(l.collector.range_members("A", "X"), (V{"A", "X"}));
  EXPECT_EQ(l.collector.range_members("C", "A"), (V{"C", "A"}));
  // Starting from the second B at position 4, D at 3 would lie behind it and the result would be
  // just B and D.
  EXPECT_EQ(l.collector.range_members("B", "D"), (V{"B", "C", "D"}));  // first B
  // The lookup is case-sensitive, so lower-case names match nothing. process_perform is given the
  // same two names below and still gets the full range, because it puts them in upper case first.
  EXPECT_EQ(l.collector.range_members("a", "c"), (V{"a", "c"}));
}

TEST(EdgeCollector, PerformGotoAlterSortCallCancel) {
  Lists l;
  auto perform = make<ms::PerformStatement>();
  perform->target_paragraph = "a";
  perform->thru_paragraph = "c";
  // TIMES makes the edge a loop although it has no condition; both are checked below.
  perform->perform_type = models::statements::PerformType::TIMES;
  l.collector.process_perform(*perform, "Main");
  auto inline_perform = make<ms::PerformStatement>();
  // With no target paragraph there is nowhere to lead to, so this call adds no edge and the
  // expected list has no entry for it.
  l.collector.process_perform(*inline_perform, "Main");
  auto go = make<ms::GoStatement>();
  go->target_paragraphs = {"p1", "p2"};
  // Target names are put in upper case for the edges, but this variable appears in the condition
  // text as written, in lower case.
  go->depending_on_variable = "ws-i";
  l.collector.process_goto(*go, "Main");
  auto alter = make<ms::AlterStatement>();
  // The edge starts at the altered paragraph X, not at Main, which merely runs the ALTER.
  alter->add_alteration("x", "y");
  l.collector.process_alter(*alter, "Main");
  auto sort = make<ms::SortStatement>();
  sort->input_procedure = "b";
  sort->output_procedure = "d";
  // The range begins and ends at the same paragraph. It still gives a base edge and a THRU edge,
  // and its members are D alone, while the input procedure has no THRU and gets one edge.
  sort->output_procedure_thru = "d";
  l.collector.process_sort(*sort, "Main");
  auto call = make<ms::CallStatement>();
  // Both layers of quotes are taken off. The edge then uses SUB, while the call record keeps the
  // spelling Sub.
  call->called_program = "\"'Sub'\"";
  l.collector.process_call(*call, "Main");
  auto empty_call = make<ms::CallStatement>();
  // Nothing is left once the quotes are gone, so neither an edge nor a call record is made.
  empty_call->called_program = "''";
  l.collector.process_call(*empty_call, "Main");
  auto dynamic = make<ms::CallStatement>();
  dynamic->called_program = "ws-pgm";
  dynamic->set_is_dynamic(true);
  // Given out of order on purpose: the record is expected to list them sorted, as A and B.
  dynamic->set_possible_values({"B", "A"});
  l.collector.process_call(*dynamic, "Main");
  auto cancel = make<ms::CancelStatement>();
  // The middle name is empty after its quotes are removed and is skipped. Cancelling adds records
  // but no edges.
  cancel->program_names = {"'X'", "''", "Y"};
  l.collector.process_cancel(*cancel, "Main");

  std::vector<std::string> got;
  for (const FlowEdge& e : l.edges)
    got.push_back(e.source + ">" + e.target + ":" + std::string(edge_type_value(e.edge_type)));
  // The order is part of the check: edges appear in the order of the process calls, and the checks
  // below pick them by index, such as 5 for the sort's input procedure and 6 for its output
  // procedure.
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Main>A:PERFORM", "Main>C:PERFORM_THRU", "Main>P1:GOTO_DEPENDING",
                     "Main>P2:GOTO_DEPENDING", "X>Y:ALTER", "Main>B:SORT_INPUT_PROCEDURE",
                     "Main>D:SORT_OUTPUT_PROCEDURE", "Main>D:SORT_OUTPUT_PROCEDURE_THRU",
                     "Main>SUB:CALL", "Main>WS-PGM:CALL_DYNAMIC"}));
  EXPECT_TRUE(l.edges[0].is_loop);
  EXPECT_FALSE(l.edges[0].condition);
  EXPECT_EQ(l.edges[0].range_members, (std::vector<std::string>{"A", "B", "C"}));
  // The THRU edge repeats the range of its base edge, so either one is enough to find the
  // paragraphs that run.
  EXPECT_EQ(l.edges[1].range_members, l.edges[0].range_members);
  EXPECT_EQ(l.edges[2].condition, "DEPENDING ON ws-i");
  EXPECT_FALSE(l.edges[5].thru_target);
  EXPECT_EQ(l.edges[6].range_members, (std::vector<std::string>{"D"}));
  // Three calls were processed, but the one with the empty name left no record.
  ASSERT_EQ(l.calls.size(), 2u);
  // Comparing the dumped text also fixes the order of the keys, which is the order of insertion
  // and not alphabetical.
  EXPECT_EQ(
      l.calls[0].dump(),
      R"({"program":"Sub","is_dynamic":false,"called_from":"Main","location":{"line":1,"column":8}})");
  EXPECT_EQ(l.calls[1]["possible_values"].dump(), R"(["A","B"])");
  ASSERT_EQ(l.cancels.size(), 2u);
  EXPECT_EQ(l.cancels[0]["program"], "X");
  EXPECT_EQ(l.cancels[1]["program"], "Y");
}

// Sets only the ends and the type; everything else keeps its default, so the cycle tests work with
// plain names.
FlowEdge edge(const std::string& s, const std::string& t, FlowEdgeType type) {
  FlowEdge e;
  e.source = s;
  e.target = t;
  e.edge_type = type;
  return e;
}

// order gives the names in source order. It decides where a cycle's list begins and which cycle
// comes first, and it need not hold every name: "nested loops" lists only A and still finds all
// three. expected pairs each cycle's names with its kind.
struct CycleCase {
  const char* name;
  std::vector<FlowEdge> edges;
  std::vector<std::string> order;
  std::vector<std::pair<std::vector<std::string>, std::string>> expected;
};

TEST(Cycles, DetectionAndClasses) {
  using T = FlowEdgeType;
  // A kind is given only if edges of that kind close the cycle on their own. In "perform wins over
  // goto" B leads back to A by GOTO and by PERFORM, so the PERFORM edges suffice. In "separate
  // loops in source order" A goes to B only by PERFORM and returns only by GOTO, so neither closes
  // it and it is MIXED. Sort and merge procedures count as performing, ALTER as a GO TO.
  const std::vector<CycleCase> cases = {
      {"self perform", {edge("A", "A", T::PERFORM)}, {"A"}, {{{"A"}, "PERFORM_RECURSION"}}},
      {"self goto", {edge("A", "A", T::GOTO)}, {"A"}, {{{"A"}, "GOTO_LOOP"}}},
      {"mutual perform",
       {edge("A", "B", T::PERFORM), edge("B", "A", T::PERFORM)},
       {"B", "A"},
       {{{"B", "A"}, "PERFORM_RECURSION"}}},
      {"perform wins over goto",
       {edge("A", "B", T::PERFORM), edge("B", "A", T::GOTO), edge("B", "A", T::PERFORM)},
       {"A", "B"},
       {{{"A", "B"}, "PERFORM_RECURSION"}}},
      {"sort procedure recursion",
       {edge("A", "B", T::SORT_INPUT_PROCEDURE), edge("B", "A", T::MERGE_OUTPUT_PROCEDURE_THRU)},
       {"A", "B"},
       {{{"A", "B"}, "PERFORM_RECURSION"}}},
      {"alter loop",
       {edge("A", "B", T::ALTER), edge("B", "A", T::GOTO_DEPENDING)},
       {"A", "B"},
       {{{"A", "B"}, "GOTO_LOOP"}}},
      {"fall-through both ways",
       {edge("A", "B", T::FALL_THROUGH), edge("B", "A", T::FALL_THROUGH)},
       {"A", "B"},
       {{{"A", "B"}, "FALL_THROUGH"}}},
      {"mixed",
       {edge("A", "B", T::PERFORM), edge("B", "A", T::FALL_THROUGH)},
       {"A", "B"},
       {{{"A", "B"}, "MIXED"}}},
      {"branch kinds are mixed",
       {edge("A", "B", T::IF_BRANCH), edge("B", "A", T::GOTO)},
       {"A", "B"},
       {{{"A", "B"}, "MIXED"}}},
      // One finding per set of names that reach one another, in a
      // depth-first order from its first name in source order.
      {"two paths through one loop",
       {edge("A", "B", T::PERFORM), edge("B", "A", T::PERFORM), edge("A", "C", T::PERFORM),
        edge("C", "B", T::PERFORM)},
       {"A", "B", "C"},
       {{{"A", "B", "C"}, "PERFORM_RECURSION"}}},
      {"nested loops",
       {edge("A", "B", T::GOTO), edge("B", "C", T::GOTO), edge("C", "A", T::GOTO),
        edge("C", "B", T::GOTO)},
       {"A"},
       {{{"A", "B", "C"}, "GOTO_LOOP"}}},
      {"separate loops in source order",
       {edge("C", "C", T::GOTO), edge("A", "B", T::PERFORM), edge("B", "A", T::GOTO)},
       {"A", "B", "C"},
       {{{"A", "B"}, "MIXED"}, {{"C"}, "GOTO_LOOP"}}},
      {"calls and outside names never loop",
       {edge("A", "A", T::CALL), edge("A", "X", T::PERFORM), edge("X", "A", T::PERFORM)},
       {"A", "X"},
       {}},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // X is left out, so the last case can show that a loop through a name outside this set is not
    // reported, even though X stands in its order list.
    const std::unordered_set<std::string> nodes = {"A", "B", "C"};
    // Detection returns only lists of names; classification needs the edges again to see which
    // types link them.
    const auto records = classify_cycles(detect_cycles(nodes, c.edges, c.order), c.edges);
    // Must be fatal, because the loop indexes both lists by the same number.
    ASSERT_EQ(records.size(), c.expected.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i]["nodes"].get<std::vector<std::string>>(), c.expected[i].first);
      EXPECT_EQ(records[i]["kind"], c.expected[i].second);
      EXPECT_EQ(records[i]["length"], c.expected[i].first.size());
    }
  }
  // Two edges of different types on one name: PERFORM decides the kind, yet edge_types still lists
  // both, sorted and not in the order given.
  const auto self = classify_cycles({{"A"}}, {edge("A", "A", T::PERFORM), edge("A", "A", T::GOTO)});
  EXPECT_EQ(
      self[0].dump(),
      R"({"nodes":["A"],"kind":"PERFORM_RECURSION","length":1,"self_recursive":true,"edge_types":["GOTO","PERFORM"]})");
  // With no names there is no link that could be lacking, so an empty cycle counts as closed.
  EXPECT_TRUE(_cycle_closes({}, PERFORM_EDGE_TYPES()));
  EXPECT_TRUE(classify_cycles({}, {}).empty());
  // A cycle handed in without any edges is not closed by either kind, so it ends up as MIXED.
  EXPECT_EQ(classify_cycles({{"A", "B"}}, {})[0]["kind"], "MIXED");
}

TEST(EdgeTypeSets, Sizes) {
  // The sizes are fixed so that adding an edge type to a set, or taking one out, fails here until
  // the number is changed with it.
  EXPECT_EQ(INTERNAL_EDGE_TYPES().size(), 18u);
  EXPECT_EQ(PERFORM_EDGE_TYPES().size(), 8u);
  EXPECT_EQ(GOTO_EDGE_TYPES().size(), 3u);
  // A call leaves the program, so it is not an internal edge; this is also why a CALL from A to A
  // is no loop in the cases above.
  EXPECT_FALSE(INTERNAL_EDGE_TYPES().contains(FlowEdgeType::CALL_DYNAMIC));
  // Each type must survive the way to its text and back, which fails if two types share a text or
  // one is lacking in either direction.
  for (FlowEdgeType type : all_edge_types())
    EXPECT_EQ(edge_type_from_value(edge_type_value(type)), type);
}

}  // namespace
}  // namespace korvane::analysis::program_flow
