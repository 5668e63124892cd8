// Complexity: decision points, boolean operators and nesting per paragraph,
// sections, fan-in/fan-out, ratings, the summary's rounding and the report
// form; a 10,000-deep statement nesting.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

#include "korvane/analysis/complexity.hpp"
#include "korvane/models/statements/control.hpp"
#include "quality_fixture.hpp"

namespace korvane::analysis {
namespace {

const ProcedureComplexity* find(const ComplexityReport& report, const std::string& name) {
  for (const auto& p : report.procedures) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

TEST(Complexity, DecisionsOperatorsAndDepth) {
  const struct {
    const char* label;
    const char* body;
    long long cyclomatic, extended, depth;
  } cases[] = {
      {"plain", "MOVE 1 TO WS-A\n DISPLAY WS-A", 1, 1, 0},
      {"if else", "IF WS-A = 1\n DISPLAY 1\n ELSE\n DISPLAY 2\n END-IF", 2, 2, 1},
      {"nested if", "IF WS-A = 1\n IF WS-B = 2\n DISPLAY 1\n END-IF\n END-IF", 3, 3, 2},
      {"evaluate",
       "EVALUATE WS-A\n WHEN 1 DISPLAY 1\n WHEN 2 DISPLAY 2\n WHEN 3\n"
       " IF WS-B = 1\n DISPLAY 3\n END-IF\n WHEN OTHER DISPLAY 4\n END-EVALUATE",
       5, 5, 2},
      {"loop performs", "PERFORM P9 UNTIL WS-A = 1\n PERFORM P9 5 TIMES\n PERFORM P9", 3, 3, 1},
      {"inline varying with if",
       "PERFORM VARYING WS-A FROM 1 BY 1 UNTIL WS-A > 5\n"
       " IF WS-B = 1\n DISPLAY 1\n END-IF\n END-PERFORM",
       3, 3, 2},
      {"and / or", "IF WS-A = 1 AND WS-B = 2 OR WS-A = 3\n DISPLAY 1\n END-IF", 2, 4, 1},
      // NOT opens no way through a condition: both spellings of one test
      // count alike.
      {"not before the relation", "IF NOT WS-A = 1\n DISPLAY 1\n END-IF", 2, 2, 1},
      {"not in the relation", "IF WS-A NOT = 1\n DISPLAY 1\n END-IF", 2, 2, 1},
      {"not of a conjunction", "IF NOT (WS-A = 1 AND WS-B = 2)\n DISPLAY 1\n END-IF", 2, 3, 1},
      {"size error",
       "ADD 1 TO WS-A ON SIZE ERROR DISPLAY 1 NOT ON SIZE ERROR DISPLAY 2\n"
       " END-ADD",
       3, 3, 0},
      // GO TO ... DEPENDING leaves by any of its n targets or, out of range,
      // falls through: n + 1 ways out, n decisions.
      {"go to depending", "GO TO P9 P1 P10 DEPENDING ON WS-A\n DISPLAY 1", 4, 4, 0},
      {"go to depending without on", "GO TO P9 P1 DEPENDING WS-A", 3, 3, 0},
      {"go to depending naming a target twice", "GO TO P9 P1 P9 DEPENDING ON WS-A", 3, 3, 0},
      {"plain go to", "GO TO P9", 1, 1, 0},
      // The AT END phrases of READ and of RETURN in a sort's output
      // procedure are ways through alike.
      {"read at end", "READ F1 AT END MOVE 1 TO WS-A NOT AT END DISPLAY 1 END-READ", 3, 3, 0},
      {"return at end", "RETURN SF AT END MOVE 1 TO WS-A NOT AT END DISPLAY 1 END-RETURN", 3, 3, 0},
      {"return end only", "RETURN SF RECORD INTO WS-B END GO TO P9", 2, 2, 0},
      {"return with an if in its phrase",
       "RETURN SF AT END IF WS-B = 1\n DISPLAY 1\n END-IF END-RETURN", 3, 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto program =
        testing::program_of(std::string("P1.\n ") + c.body + ".\nP9.\n GOBACK.\nP10.\n GOBACK.\n",
                            "01 WS-A PIC 9.\n01 WS-B PIC 9.\n");
    ASSERT_TRUE(program);
    const ComplexityReport report = ComplexityAnalyzer().analyze(*program);
    const ProcedureComplexity* p1 = find(report, "P1");
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->cyclomatic_complexity, c.cyclomatic);
    EXPECT_EQ(p1->extended_complexity, c.extended);
    EXPECT_EQ(p1->max_nesting_depth, c.depth);
  }
}

TEST(Complexity, SectionsFansAndSummary) {
  const auto program = testing::program_of(
      "S1 SECTION.\nA.\n IF WS-A = 1\n PERFORM B\n END-IF\n PERFORM B\n GO TO B.\nB.\n"
      " PERFORM B\n CALL 'OTHER'.\n");
  ASSERT_TRUE(program);
  const ComplexityReport report = ComplexityAnalyzer().analyze(*program);
  const ProcedureComplexity* s1 = find(report, "S1");
  const ProcedureComplexity* a = find(report, "A");
  const ProcedureComplexity* b = find(report, "B");
  ASSERT_TRUE(s1 && a && b);
  EXPECT_EQ(s1->procedure_type, analysis::program_flow::ProcedureKind::SECTION);
  EXPECT_EQ(s1->cyclomatic_complexity, 1);
  EXPECT_EQ(a->fan_out, 1);
  EXPECT_EQ(b->fan_in, 2);  // A and B itself
  EXPECT_EQ(b->fan_out, 1);

  const Json doc = report.to_dict();
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"program_name", "procedures", "thresholds", "summary"}));
  EXPECT_EQ(
      doc["summary"].dump(),
      R"({"procedure_count":3,"total_complexity":4,"max_complexity":2,"mean_complexity":1.33,"moderate_count":0,"high_count":0,"goto_density":20.0})");
}

TEST(Complexity, RatingsAndRounding) {
  const ComplexityThresholds defaults;
  EXPECT_EQ(rating_value(defaults.rating(10)), "LOW");
  EXPECT_EQ(rating_value(defaults.rating(11)), "MODERATE");
  EXPECT_EQ(rating_value(defaults.rating(20)), "MODERATE");
  EXPECT_EQ(rating_value(defaults.rating(21)), "HIGH");
  const ComplexityThresholds crossed{30, 20};
  EXPECT_EQ(rating_value(crossed.rating(25)), "HIGH");
  EXPECT_EQ(rating_value(crossed.rating(15)), "LOW");

  ComplexityReport report;
  EXPECT_EQ(report.to_dict()["summary"]["mean_complexity"].dump(), "0.0");
  // Eight procedures summing to 9: 1.125 rounds to 1.12; 3 GO TOs in 800
  // statements: 0.375 rounds to 0.38.
  for (int i = 0; i < 8; ++i) {
    ProcedureComplexity p;
    p.cyclomatic_complexity = i == 0 ? 2 : 1;
    p.statement_count = 100;
    p.goto_count = i < 3 ? 1 : 0;
    p.rating = ComplexityRating::LOW;
    report.procedures.push_back(p);
  }
  EXPECT_EQ(report.mean_complexity(), 1.125);
  const Json summary = report.to_dict()["summary"];
  EXPECT_EQ(summary["mean_complexity"].get<double>(), 1.12);
  EXPECT_EQ(summary["goto_density"].get<double>(), 0.38);
}

// A paragraph whose IF statements nest 10,000 deep.
TEST(Complexity, DeepNestingDoesNotExhaustTheStack) {
  std::shared_ptr<models::statements::IfStatement> inner;
  for (int i = 0; i < 10000; ++i) {
    auto outer = std::make_shared<models::statements::IfStatement>(std::nullopt);
    if (inner) outer->add_then_statement(inner);
    inner = outer;
  }
  models::CobolParagraph para("DEEP", korvane::SourceLocation{});
  para.add_statement(inner);
  const auto [decisions, bool_ops, depth] = ComplexityAnalyzer::_analyze_paragraph(para);
  EXPECT_EQ(decisions, 10000);
  EXPECT_EQ(bool_ops, 0);
  EXPECT_EQ(depth, 10000);
  // The parser refuses such depth. The hand-built chain is taken apart from
  // the top, so that its destructors do not recurse 10,000 levels deep.
  for (auto node = inner; node;) {
    std::shared_ptr<models::statements::IfStatement> next;
    if (!node->then_statements.empty())
      next =
          std::dynamic_pointer_cast<models::statements::IfStatement>(node->then_statements.front());
    node->remove_child(next);
    node->then_statements.clear();
    node = std::move(next);
  }
}

}  // namespace
}  // namespace korvane::analysis
