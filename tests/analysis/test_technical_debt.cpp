// Technical debt: grade bands, the composite with its clamping and
// rounding, the four components' findings, top-offender points and the
// top_n slice, and the report form.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "korvane/analysis/recursion_check.hpp"
#include "korvane/analysis/technical_debt.hpp"
#include "korvane/analysis/technical_debt_internal.hpp"
#include "quality_fixture.hpp"

namespace korvane::analysis {
namespace {

// Each band includes its upper bound: 10.0 is still A and 10.01 is B, and the same holds at 25, 45
// and 70. A score below zero also grades as A, and everything above 70 is F.
TEST(TechnicalDebt, GradeBands) {
  const struct {
    double score;
    const char* grade;
  } cases[] = {{-1.0, "A"}, {0.0, "A"},  {10.0, "A"}, {10.01, "B"}, {25.0, "B"},
               {45.0, "C"}, {45.5, "D"}, {70.0, "D"}, {70.01, "F"}, {100.0, "F"}};
  for (const auto& c : cases) EXPECT_EQ(_grade_for(c.score), c.grade) << c.score;
}

// Builds a procedure entry by hand, so the scoring can be tested without parsing COBOL. A rating
// string other than HIGH or MODERATE becomes LOW. The default of 10 statements keeps an entry well
// under the 50-statement size limit unless a test asks for more.
ProcedureComplexity procedure(const std::string& name, const std::string& rating,
                              long long gotos = 0, long long statements = 10) {
  ProcedureComplexity p;
  p.name = name;
  p.rating = rating == "HIGH"       ? ComplexityRating::HIGH
             : rating == "MODERATE" ? ComplexityRating::MODERATE
                                    : ComplexityRating::LOW;
  // The number shows up in offender reasons: the 25 set here is the one in "complexity 25 (HIGH)".
  p.cyclomatic_complexity = rating == "HIGH" ? 25 : rating == "MODERATE" ? 12 : 2;
  p.goto_count = gotos;
  p.statement_count = statements;
  return p;
}

// Feeds hand-built reports to the offender ranking, so each procedure collects known marks: A
// complexity and GO TOs, B complexity and a clone group, C dead and unreachable, D a clone group
// and a MEDIUM risk, E a HIGH risk alone.
TEST(TechnicalDebt, TopOffenderPointsAndSlices) {
  ComplexityReport complexity;
  complexity.procedures = {procedure("A", "HIGH", 2), procedure("B", "MODERATE"),
                           procedure("C", "LOW"), procedure("D", "LOW"), procedure("E", "LOW")};
  RedundancyReport redundancy;
  redundancy.dead_items.push_back(DeadCodeItem{"C", "PARAGRAPH", {}});
  redundancy.clone_groups.push_back(CloneGroup{"TYPE_1", 3, {{"B", {}}, {"D", {}}}});
  program_flow::ProgramFlowReport flow;
  flow.unreachable_nodes = {"C"};
  RecursionRiskReport recursion;
  recursion.risks.push_back(RecursionRisk{
      RiskMechanism::GOTO, RiskSeverity::HIGH, "", {"E"}, std::nullopt, false, false, {}});
  recursion.risks.push_back(RecursionRisk{
      RiskMechanism::GOTO, RiskSeverity::MEDIUM, "", {"D"}, std::nullopt, false, true, {}});

  const auto all =
      TechnicalDebtAnalyzer::_top_offenders(complexity, redundancy, flow, recursion, std::nullopt);
  std::vector<std::string> names;
  // The cast drops any fraction, so these strings pin whole points only.
  for (const auto& o : all) names.push_back(o.name + "=" + std::to_string(int(o.severity)));
  // Highest points come first. B and E tie at 25, and the expected order fits both their names and
  // their place in the complexity report.
  EXPECT_EQ(names, (std::vector<std::string>{"C=40", "A=36", "B=25", "E=25", "D=15"}));
  EXPECT_EQ(all[1].reasons, (std::vector<std::string>{"complexity 25 (HIGH)", "2 GO TO(s)"}));
  // C's LOW rating adds no reason of its own; only the dead and unreachable marks are listed.
  EXPECT_EQ(all[0].reasons, (std::vector<std::string>{"dead code (unreferenced)",
                                                      "unreachable from any entry point"}));
  // top_n cuts like a Python slice. A negative value drops entries from the end, so -2 of 5 leaves
  // 3 and -9 leaves none, while 99 is capped at the 5 there are. Zero means an empty list, unlike
  // std::nullopt, which keeps them all.
  const struct {
    std::optional<long long> top_n;
    std::size_t size;
  } slices[] = {{2, 2}, {0, 0}, {-2, 3}, {-9, 0}, {99, 5}};
  for (const auto& s : slices) {
    EXPECT_EQ(
        TechnicalDebtAnalyzer::_top_offenders(complexity, redundancy, flow, recursion, s.top_n)
            .size(),
        s.size);
  }
}

// Checks each component by itself with small round inputs, then the weighted composite built from
// them.
TEST(TechnicalDebt, ComponentsAndComposite) {
  ComplexityReport complexity;
  // Gives 2 HIGH, 3 MODERATE and 5 LOW procedures. The first three have 51 statements, one over
  // the limit, and the rest exactly 50, which must not count as over.
  for (int i = 0; i < 10; ++i)
    complexity.procedures.push_back(procedure("P" + std::to_string(i),
                                              i < 2   ? "HIGH"
                                              : i < 5 ? "MODERATE"
                                                      : "LOW",
                                              0, i < 3 ? 51 : 50));
  const DebtWeights weights;
  const ComponentBreakdown cx = TechnicalDebtAnalyzer::_complexity_component(complexity, weights);
  // HIGH counts 3, MODERATE 1 and LOW 0, against a maximum of 3 per procedure: 100 * (2 * 3 + 3 *
  // 1) / 30 = 30.
  EXPECT_DOUBLE_EQ(cx.score, 30.0);
  EXPECT_EQ(cx.findings, (std::vector<std::string>{"2 procedure(s) rated HIGH complexity",
                                                   "3 procedure(s) rated MODERATE complexity"}));
  const ComponentBreakdown size = TechnicalDebtAnalyzer()._size_component(complexity, weights);
  // Three of ten procedures are over the limit, hence 30.
  EXPECT_DOUBLE_EQ(size.score, 30.0);
  EXPECT_EQ(size.findings, std::vector<std::string>{"3 procedure(s) over 50 statements"});

  RedundancyReport redundancy;
  redundancy.total_procedures = 8;
  // Both percentages are exact halves, which go to the even neighbour: 12.5 down to 12, 37.5 up to
  // 38. Plain half-up rounding would give 13 for the first.
  redundancy.dead_items.resize(1);  // 12.5% -> 12%
  redundancy.total_variables = 8;
  redundancy.unused_items.resize(3);  // 37.5% -> 38%
  const ComponentBreakdown red =
      TechnicalDebtAnalyzer::_redundancy_component(redundancy, complexity, weights);
  EXPECT_EQ(red.findings,
            (std::vector<std::string>{"1 dead procedure(s) (12% of all procedures)",
                                      "3 unused variable(s) (38% of all declared items)"}));

  auto program = testing::program_of("A.\n STOP RUN.\n");
  ASSERT_TRUE(program);
  program_flow::ProgramFlowReport flow;
  RecursionRiskReport recursion;
  const ComponentBreakdown cf = TechnicalDebtAnalyzer::_control_flow_component(
      *program, flow, recursion, ComplexityReport{}, weights);
  // The complexity report passed in is empty, so the score must come out as a real zero; a NaN
  // from 0 / 0 would fail this comparison. A component with nothing to report still carries one
  // finding that says so.
  EXPECT_EQ(cf.score, 0.0);
  EXPECT_EQ(cf.findings,
            std::vector<std::string>{"no GO TO/ALTER/recursion/unreachable-code smells found"});

  // Weights 1, 0, 0, 0: the score is the complexity component's, rounded;
  // one HIGH procedure of three gives 100 * 3 / 9.
  ComplexityReport third;
  third.procedures = {procedure("X", "HIGH"), procedure("Y", "LOW"), procedure("Z", "LOW")};
  RedundancyReport empty_redundancy;
  const TechnicalDebtReport weighted =
      TechnicalDebtAnalyzer(DebtWeights{1.0, 0.0, 0.0, 0.0})
          .analyze(*program, &flow, &third, &empty_redundancy, &recursion);
  // The parsed program has a single tiny paragraph, so this score can only come from the supplied
  // complexity report. 33.33 lies above 25 and not above 45, hence grade C.
  EXPECT_EQ(weighted.score, 33.33);
  EXPECT_EQ(weighted.grade, "C");
  // With all weights zero there is no weight sum to divide by; the result must still be 0.0 and
  // grade A.
  const TechnicalDebtReport zero =
      TechnicalDebtAnalyzer(DebtWeights{0.0, 0.0, 0.0, 0.0})
          .analyze(*program, &flow, &third, &empty_redundancy, &recursion);
  EXPECT_EQ(zero.score, 0.0);
  EXPECT_EQ(zero.grade, "A");
}

TEST(TechnicalDebt, ReportFormAndWholeProgram) {
  // Compares the serialised text, so key order and the ".0" on whole doubles are part of the
  // expected form.
  EXPECT_EQ(
      TechnicalDebtReport().to_dict().dump(),
      R"({"program_name":"","score":0.0,"grade":"A","weights":{"complexity":30.0,"redundancy":30.0,"control_flow":30.0,"size":10.0},"components":[],"top_offenders":[],"complexity_summary":{},"redundancy_summary":{}})");
  TechnicalDebtReport r;
  // Setting the score directly bypasses the rounding in analyze, which shows that to_dict rounds
  // to two places itself.
  r.score = 12.345678;
  EXPECT_EQ(r.to_dict()["score"].get<double>(), 12.35);

  // A and B perform each other, which makes the recursion finding, and nothing refers to C, which
  // makes the one dead procedure.
  auto program =
      testing::program_of("A.\n PERFORM B\n STOP RUN.\nB.\n PERFORM A\n GOBACK.\nC.\n GOBACK.\n");
  ASSERT_TRUE(program);
  const TechnicalDebtReport report = TechnicalDebtAnalyzer().analyze(*program);
  ASSERT_EQ(report.components.size(), 4u);
  // Components keep the order of the weights, so index 2 is control flow; the recursion finding
  // must be its first.
  EXPECT_NE(report.components[2].findings[0].find(" HIGH-severity recursion risk(s)"),
            std::string::npos);
  EXPECT_EQ(report.grade, _grade_for(report.score));
  EXPECT_EQ(report.redundancy_summary["dead_procedure_count"], 1);
}

// Of two same-named paragraphs of different sections only the one that
// loops with no way out is a recursion offender, and only the one whose
// statements repeat another paragraph's is a clone offender.
TEST(TechnicalDebt, OffenderMarksFollowTheParagraphNotItsName) {
  // Three statements, because shorter paragraphs fall below the default clone threshold.
  const std::string same = " MOVE WS-A TO WS-B\n ADD 1 TO WS-A\n DISPLAY WS-B.\n";
  auto program = testing::program_of(
      "MAIN-SEC SECTION.\nMAIN-P.\n PERFORM B-SEC\n PERFORM A-SEC\n STOP RUN.\n"
      "A-SEC SECTION.\nSTEP-P.\n GO TO STEP-P.\n"
      "B-SEC SECTION.\nSTEP-P.\n DISPLAY 'B'.\nDUP-P.\n" +
          same +
          "C-SEC SECTION.\nC-P.\n PERFORM D-SEC.\n"
          "D-SEC SECTION.\nDUP-P.\n DISPLAY WS-A.\nKIN-P.\n" +
          same,
      "01 WS-A PIC 9.\n01 WS-B PIC 9.\n");
  ASSERT_TRUE(program);
  // The null reports make analyze work them out from the program. Passing std::nullopt keeps the
  // whole offender list, so no marked paragraph can be cut off before the counts below.
  const TechnicalDebtReport report = TechnicalDebtAnalyzer().analyze(
      *program, nullptr, nullptr, nullptr, nullptr, /*top_n=*/std::nullopt);
  // Each offender's name and line with the marks asked about.
  std::vector<std::pair<std::string, long long>> recursive;
  std::vector<std::pair<std::string, long long>> cloned;
  for (const OffenderProcedure& o : report.top_offenders) {
    for (const std::string& reason : o.reasons) {
      if (reason == "member of a no-escape recursion cycle")
        recursive.emplace_back(o.name, o.location.line);
      if (reason == "member of a duplicate-paragraph clone group")
        cloned.emplace_back(o.name, o.location.line);
    }
  }
  // Matching by name alone would mark both STEP-P paragraphs and give 2 here, and 3 cloned entries
  // below.
  ASSERT_EQ(recursive.size(), 1u);
  EXPECT_EQ(recursive[0].first, "STEP-P");
  ASSERT_EQ(cloned.size(), 2u);
  // Offenders come ranked by points, so sorting by line gives the two clones a fixed order.
  std::sort(cloned.begin(), cloned.end(),
            [](const auto& a, const auto& b) { return a.second < b.second; });
  EXPECT_EQ(cloned[0].first, "DUP-P");
  EXPECT_EQ(cloned[1].first, "KIN-P");
  // The looping STEP-P is A-SEC's, written before B-SEC's DUP-P; the
  // cloned DUP-P is B-SEC's, written before D-SEC's.
  EXPECT_LT(recursive[0].second, cloned[0].second);
}

// A contained program is scored on its own: its ALTERs and its CALLs of
// itself weigh in its report, not in that of the program containing it.
TEST(TechnicalDebt, AContainedProgramsStatementsAreItsOwn) {
  auto outer = testing::parse_program(
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. OUTA.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    CALL 'INNA'\n    STOP RUN.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. INNA.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    ALTER SW TO PROCEED TO P-2\n    CALL 'INNA'\n    GO TO SW.\nSW.\n    GO TO P-1.\n"
      "P-1.\n    GOBACK.\nP-2.\n    GOBACK.\nEND PROGRAM INNA.\nEND PROGRAM OUTA.\n");
  ASSERT_TRUE(outer);
  ASSERT_EQ(outer->contained_programs.size(), 1u);
  // This reference points into outer, which must stay alive while inner is used.
  models::CobolProgram& inner = *outer->contained_programs[0];
  auto findings = [](models::CobolProgram& program) {
    const TechnicalDebtReport report = TechnicalDebtAnalyzer().analyze(program);
    // Joins the findings of all components, so the checks need not know which one reports an
    // ALTER.
    std::string all;
    for (const auto& component : report.components)
      for (const std::string& finding : component.findings) all += finding + "|";
    return all;
  };
  EXPECT_EQ(findings(*outer).find("ALTER statement"), std::string::npos) << findings(*outer);
  EXPECT_NE(findings(inner).find("1 ALTER statement(s) in use"), std::string::npos)
      << findings(inner);
  // OUTA calls only INNA, which is no recursion; INNA's call of itself must not be charged to it.
  EXPECT_TRUE(RecursionRiskAnalyzer().analyze(*outer).risks.empty());
  const RecursionRiskReport own = RecursionRiskAnalyzer().analyze(inner);
  // INNA's GO TOs lead through SW to P-1 and end there, so the CALL of itself is the single risk.
  ASSERT_EQ(own.risks.size(), 1u);
  EXPECT_EQ(own.risks[0].program, "INNA");
}

}  // namespace
}  // namespace korvane::analysis
