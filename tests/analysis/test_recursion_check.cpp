// Recursion risk: cycle kinds and grading, the way-out test (an IF inside a
// GO TO loop is no way out by itself; the return of a performed paragraph
// is), no risk for loops execution cannot run (a PERFORM that returns, a GO
// TO out of a nested PERFORM), self-CALLs static and dynamic, key presence
// and order; and the dynamic-call pass run twice.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "check_fixture.hpp"
#include "cobc_harness.hpp"
#include "corpus_copybooks.hpp"
#include "korvane/analysis/dynamic_calls.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/analysis/recursion_check.hpp"
#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/statements/call.hpp"
#include "program_fixture.hpp"
#include "quality_fixture.hpp"

namespace korvane::analysis {
namespace {

namespace pf = program_flow;

std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

RecursionRiskReport risks_of(std::string_view procedure, std::string_view name = "ANALYT",
                             std::string_view data = "01 WS-A PIC 9.\n") {
  auto program = testing::program_of(procedure, data, name);
  if (!program) return {};
  return RecursionRiskAnalyzer().analyze(*program);
}

TEST(RecursionRisk, LoopsAreGradedByTheirWayOut) {
  const struct {
    const char* label;
    const char* procedure;
    const char* mechanism;
    const char* severity;
  } cases[] = {
      {"perform cycle", "A.\n PERFORM B\n STOP RUN.\nB.\n PERFORM A.\n", "PERFORM", "HIGH"},
      {"bare goto loop", "A.\n DISPLAY 1\n GO TO A.\n", "GOTO", "HIGH"},
      // Neither arm of the IF leaves the loop.
      {"if inside goto loop",
       "A.\n IF WS-A = 1\n DISPLAY 1\n ELSE\n DISPLAY 2\n END-IF\n"
       " GO TO A.\n",
       "GOTO", "HIGH"},
      {"goto out of an arm", "A.\n IF WS-A = 1\n GO TO B\n END-IF\n GO TO A.\nB.\n STOP RUN.\n",
       "GOTO", "MEDIUM"},
      {"stop run in an arm", "A.\n IF WS-A = 1\n STOP RUN\n END-IF\n GO TO A.\n", "GOTO", "MEDIUM"},
      // EXIT SECTION in a performed last paragraph: cobc goes on into the
      // next section and performs it again (IBM documents a return, the
      // way out).
      {"exit section past a paragraph's return",
       "S1 SECTION.\nA.\n DISPLAY 1.\nB.\n EXIT SECTION.\nS2 SECTION.\nC.\n PERFORM B\n"
       " STOP RUN.\n",
       "MIXED", "MEDIUM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RecursionRiskReport report = risks_of(c.procedure);
    ASSERT_EQ(report.risk_count(), 1u);
    EXPECT_EQ(mechanism_value(report.risks[0].mechanism), c.mechanism);
    EXPECT_EQ(severity_value(report.risks[0].severity), c.severity);
  }
}

// Only loops execution can run round are risks: a PERFORM that returns
// closes none, and the end of a PERFORM THRU range returns also after a GO TO
// out of a PERFORM nested in it. (cobc runs each of these to its end.)
TEST(RecursionRisk, NoRiskForLoopsThatCannotRun) {
  const struct {
    const char* label;
    const char* procedure;
  } cases[] = {
      {"B performs A inside PERFORM A THRU B",
       "M.\n PERFORM A THRU B\n STOP RUN.\nA.\n DISPLAY 1.\nB.\n IF WS-A = 0\n"
       " MOVE 1 TO WS-A\n PERFORM A\n END-IF.\n"},
      {"GO TO out of a nested PERFORM to the range's exit",
       "M.\n PERFORM P1 THRU P1-EXIT\n STOP RUN.\nP1.\n PERFORM P2.\nP1-EXIT.\n EXIT.\n"
       "P2.\n IF WS-A = 1\n GO TO P1-EXIT\n END-IF.\n"},
      {"the same through sections",
       "M SECTION.\nM1.\n PERFORM S1\n STOP RUN.\nS1 SECTION.\nS1-A.\n PERFORM S2.\n"
       "S1-EXIT.\n EXIT.\nS2 SECTION.\nS2-A.\n IF WS-A = 1\n GO TO S1-EXIT\n END-IF.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto program = testing::program_of(c.procedure);
    ASSERT_TRUE(program);
    EXPECT_EQ(RecursionRiskAnalyzer().analyze(*program).risk_count(), 0u);
    EXPECT_TRUE(pf::ProgramFlowAnalyzer().analyze(*program).cycle_details.empty());
  }
}

// A loop whose way out is the end of a performed paragraph (or section,
// by EXIT SECTION) or a statement that ends the run is no unconditional
// loop; one without a way out still is, and so is PERFORM
// recursion.
TEST(RecursionRisk, AWayOutThroughAReturnIsAnEscape) {
  const struct {
    const char* label;
    const char* procedure;
    const char* mechanism;
    const char* severity;
  } cases[] = {
      {"GO TO loop in a performed paragraph",
       "M.\n PERFORM A\n STOP RUN.\nA.\n ADD 1 TO WS-A\n IF WS-A < 5\n GO TO A\n END-IF.\n", "GOTO",
       "MEDIUM"},
      {"GO TO loop with no end", "M.\n PERFORM A\n STOP RUN.\nA.\n ADD 1 TO WS-A\n GO TO A.\n",
       "GOTO", "HIGH"},
      // EXIT SECTION leaves the loop for the end of the section: back to the
      // PERFORM, or on into the next section (cobc runs both to their end).
      {"EXIT SECTION in a performed section",
       "M SECTION.\nM1.\n PERFORM S1\n STOP RUN.\nS1 SECTION.\nA.\n ADD 1 TO WS-A\n"
       " IF WS-A > 3\n EXIT SECTION\n END-IF\n GO TO A.\nB.\n DISPLAY 1.\n",
       "GOTO", "MEDIUM"},
      {"EXIT SECTION into the next section",
       "S1 SECTION.\nA.\n ADD 1 TO WS-A\n IF WS-A > 3\n EXIT SECTION\n END-IF\n GO TO A.\n"
       "B.\n DISPLAY 1.\nS2 SECTION.\nC.\n STOP RUN.\n",
       "GOTO", "MEDIUM"},
      {"EXEC CICS XCTL in an arm",
       "A.\n ADD 1 TO WS-A\n IF WS-A > 3\n EXEC CICS XCTL PROGRAM('NEXTPGM') END-EXEC\n"
       " END-IF\n GO TO A.\n",
       "GOTO", "MEDIUM"},
      {"EXEC CICS ABEND in an arm",
       "A.\n ADD 1 TO WS-A\n IF WS-A > 3\n EXEC CICS ABEND ABCODE('X001') END-EXEC\n"
       " END-IF\n GO TO A.\n",
       "GOTO", "MEDIUM"},
      {"recursion inside a THRU range",
       "M.\n PERFORM A THRU B\n STOP RUN.\nA.\n PERFORM B.\nB.\n PERFORM A.\n", "PERFORM", "HIGH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RecursionRiskReport report = risks_of(c.procedure);
    ASSERT_EQ(report.risk_count(), 1u);
    EXPECT_EQ(mechanism_value(report.risks[0].mechanism), c.mechanism);
    EXPECT_EQ(severity_value(report.risks[0].severity), c.severity);
  }
}

// A way out counts only where it can run on the loop's path: one under a
// condition does, one written after a GO TO, after EXIT PERFORM in an
// inline body, or in a paragraph no path reaches does not, nor EXIT PROGRAM
// in a program run as a main one (cobc and IBM go on after it). Each
// program is valid for cobc.
TEST(RecursionRisk, AWayOutCountsOnlyWhereItCanRun) {
  const struct {
    const char* label;
    const char* procedure;
    const char* severity;
    const char* program_id;
  } cases[] = {
      {"goback after the go to", "A.\n DISPLAY 1\n GO TO A\n GOBACK.\n", "HIGH", "ANALYT"},
      {"go to out after the go to", "A.\n DISPLAY 1\n GO TO A\n GO TO B.\nB.\n STOP RUN.\n", "HIGH",
       "ANALYT"},
      {"stop run after exit perform",
       "A.\n PERFORM UNTIL WS-A > 5\n ADD 1 TO WS-A\n EXIT PERFORM\n STOP RUN\n END-PERFORM\n"
       " GO TO A.\n",
       "HIGH", "ANALYT"},
      {"stop run after exit perform cycle",
       "A.\n PERFORM 2 TIMES\n EXIT PERFORM CYCLE\n STOP RUN\n END-PERFORM\n GO TO A.\n", "HIGH",
       "ANALYT"},
      {"exit program in a main program",
       "A.\n ADD 1 TO WS-A\n IF WS-A > 3\n EXIT PROGRAM\n END-IF\n GO TO A.\n", "HIGH", "ANALYT"},
      {"stop run under a condition in an inline body",
       "A.\n PERFORM UNTIL WS-A > 5\n ADD 1 TO WS-A\n IF WS-A = 3\n STOP RUN\n END-IF\n"
       " END-PERFORM\n GO TO A.\n",
       "MEDIUM", "ANALYT"},
      // The X-EXIT of A-S returns to its PERFORM; the loop runs through
      // the X-EXIT of B-S, which has no way out.
      {"a way out of a same-named paragraph in another section",
       "MAIN-S SECTION.\nM1.\n PERFORM A-S\n GO TO B1.\nA-S SECTION.\nA1.\n DISPLAY 1.\n"
       "X-EXIT.\n EXIT.\nB-S SECTION.\nB1.\n GO TO X-EXIT.\nX-EXIT.\n GO TO B1.\n",
       "HIGH", "ANALYT"},
      {"go to out after next sentence skips the loop's go to",
       "A.\n IF WS-A = 1 NEXT SENTENCE END-IF GO TO A.\n GO TO B.\nB.\n STOP RUN.\n", "MEDIUM",
       "ANALYT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const RecursionRiskReport report = risks_of(c.procedure, c.program_id);
    ASSERT_EQ(report.risk_count(), 1u);
    EXPECT_EQ(mechanism_value(report.risks[0].mechanism), "GOTO");
    EXPECT_EQ(severity_value(report.risks[0].severity), c.severity);
    EXPECT_EQ(report.risks[0].has_escape, std::string_view(c.severity) == "MEDIUM");
  }
}

// EXIT PROGRAM returns to the caller of a program that is surely called.
TEST(RecursionRisk, ExitProgramOfACalledProgramIsAWayOut) {
  const frontend::ParseResult parsed = frontend::parse_cobol(
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. ANALYT.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n"
      "01 WS-A PIC 9.\nLINKAGE SECTION.\n01 LK-A PIC 9.\nPROCEDURE DIVISION USING LK-A.\n"
      "A.\n ADD 1 TO WS-A\n IF WS-A > 3\n EXIT PROGRAM\n END-IF\n GO TO A.\n",
      "analyt.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  ASSERT_TRUE(parsed.ast);
  ASSERT_TRUE(parsed.errors.empty());
  const RecursionRiskReport report = RecursionRiskAnalyzer().analyze(*parsed.ast);
  ASSERT_EQ(report.risk_count(), 1u);
  EXPECT_TRUE(report.risks[0].has_escape);
}

// The CardDemo update programs leave nested PERFORMs by GO TO to the exit of
// the enclosing range; no loop runs there.
TEST(RecursionRisk, CardDemoUpdateProgramsHaveNoLoop) {
  KORVANE_REQUIRE_CORPUS();
  for (const char* name : {"COACTUPC.cbl", "COCRDUPC.cbl"}) {
    SCOPED_TRACE(name);
    const auto path = testing::corpus_dir() / "cbl" / name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " absent";
    const auto parsed = frontend::parse_cobol_with_expansion(
        testing::read_file(path), path.string(), testing::corpus_copybook_dirs());
    ASSERT_TRUE(parsed.ast);
    EXPECT_EQ(RecursionRiskAnalyzer().analyze(*parsed.ast).risk_count(), 0u);
  }
}

TEST(RecursionRisk, EscapeTestOnAHandMadeReport) {
  pf::ProgramFlowReport report;
  pf::FlowNode a;
  a.name = "A";
  report.nodes = {a};
  pf::FlowEdge branch;
  branch.source = "A";
  branch.target = "_IF_1";
  branch.edge_type = pf::FlowEdgeType::IF_BRANCH;
  report.edges = {branch};
  EXPECT_FALSE(RecursionRiskAnalyzer::_has_escape({"A"}, report));
  pf::FlowEdge call = branch;
  call.target = "OTHER";
  call.edge_type = pf::FlowEdgeType::CALL;
  report.edges.push_back(call);
  EXPECT_FALSE(RecursionRiskAnalyzer::_has_escape({"A"}, report));
  pf::FlowNode b;
  b.name = "B";
  report.nodes.push_back(b);
  pf::FlowEdge jump = branch;
  jump.target = "B";
  jump.edge_type = pf::FlowEdgeType::GOTO;
  report.edges.push_back(jump);
  EXPECT_TRUE(RecursionRiskAnalyzer::_has_escape({"A"}, report));
  report.edges.pop_back();
  report.nodes[0].has_goback = true;
  EXPECT_TRUE(RecursionRiskAnalyzer::_has_escape({"A"}, report));
}

TEST(RecursionRisk, SelfCallsAndKeyOrder) {
  const RecursionRiskReport report = risks_of(
      "A.\n CALL 'Analyt'\n MOVE 'ANALYT' TO WS-PGM\n CALL WS-PGM\n CALL 'OTHER'\n"
      " GO TO A.\n",
      "ANALYT", "01 WS-PGM PIC X(8).\n");
  ASSERT_EQ(report.risk_count(), 3u);
  // Loop risks come first.
  EXPECT_EQ(keys_of(report.risks[0].to_dict()),
            (std::vector<std::string>{"mechanism", "severity", "explanation", "procedures",
                                      "has_escape"}));
  EXPECT_EQ(report.risks[0].to_dict()["explanation"].get<std::string>().substr(0, 30),
            "A -> A forms a GO TO cycle wit");
  const Json static_call = report.risks[1].to_dict();
  EXPECT_EQ(keys_of(static_call), (std::vector<std::string>{"mechanism", "severity", "explanation",
                                                            "program", "is_dynamic"}));
  EXPECT_EQ(static_call["program"], "ANALYT");
  EXPECT_EQ(static_call["is_dynamic"], false);
  EXPECT_TRUE(report.risks[2].is_dynamic);
  EXPECT_NE(report.risks[2].explanation.find("This CALL dynamically targets 'ANALYT'"),
            std::string::npos);
  EXPECT_EQ(report.to_dict()["summary"].dump(), R"({"risk_count":3,"high_severity_count":3})");

  EXPECT_EQ(risks_of("A.\n DISPLAY 1\n STOP RUN.\n").to_dict().dump(),
            R"({"risks":[],"summary":{"risk_count":0,"high_severity_count":0}})");
}

// A program declared RECURSIVE may call itself: its self-CALLs are no risk,
// whichever way the attribute is written. Without it IBM Enterprise COBOL
// ends the run at the recursive CALL (cobc only warns that it assumes the
// attribute).
TEST(RecursionRisk, ARecursiveProgramMayCallItself) {
  const struct {
    const char* program_id;
    std::size_t risks;
  } cases[] = {{"ANALYT", 1},
               {"ANALYT IS RECURSIVE", 0},
               {"ANALYT RECURSIVE", 0},
               {"ANALYT IS RECURSIVE PROGRAM", 0},
               {"ANALYT IS INITIAL", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program_id);
    EXPECT_EQ(risks_of("A.\n CALL 'ANALYT'\n GOBACK.\n", c.program_id).risk_count(), c.risks);
  }
}

// The dynamic-call pass writes into the CALL nodes; a second run (as when
// recursion-check follows another pass) must leave the same values.
TEST(RecursionRisk, DynamicCallPassTwiceGivesTheSameValues) {
  auto program = testing::program_of(
      "A.\n MOVE 'PROGB' TO WS-PGM\n MOVE WS-X TO WS-PGM\n CALL WS-PGM\n STOP RUN.\n",
      "01 WS-PGM PIC X(8) VALUE 'PROGA'.\n01 WS-X PIC X(8).\n");
  ASSERT_TRUE(program);
  auto snapshot = [&] {
    std::vector<Json> out;
    for (korvane::ASTNode* node : program->find_all_by_type("CallStatement")) {
      const auto* call = dynamic_cast<const models::statements::CallStatement*>(node);
      out.push_back(
          Json::array({call->possible_values(), call->get_metadata("possible_values_incomplete")}));
    }
    return out;
  };
  DynamicCallAnalyzer().analyze(program.get());
  const std::vector<Json> first = snapshot();
  ASSERT_EQ(first.size(), 1u);
  // The VALUE is overwritten before the CALL on every way: no candidate.
  EXPECT_EQ(first[0].dump(), R"([["PROGB"],true])");
  DynamicCallAnalyzer().analyze(program.get());
  RecursionRiskAnalyzer().analyze(*program);
  EXPECT_EQ(snapshot(), first);
}

// CALLs that come back, through the other programs of the file, to a
// program still active: the caller itself or a program containing it. Each
// file runs under cobc as well, which ends the run at such a CALL
// ("recursive CALL ... which is NOT RECURSIVE") unless the program called
// again is RECURSIVE.
TEST(RecursionRisk, CallsThatComeBackThroughOtherProgramsOfTheFile) {
  // OUTER runs SUB-A; SUB-A and SUB-B are COMMON and nested in OUTER. Each
  // called program calls again only on its first run, so a run that may
  // recurse ends.
  const auto file = [](const std::string& a_id, const std::string& a_calls,
                       const std::string& b_calls) {
    return testing::fixed_source({
        "IDENTIFICATION DIVISION.",
        "PROGRAM-ID. OUTER.",
        "PROCEDURE DIVISION.",
        "    CALL 'SUB-A'",
        "    DISPLAY 'DONE'",
        "    STOP RUN.",
        "IDENTIFICATION DIVISION.",
        a_id.c_str(),
        "DATA DIVISION.",
        "WORKING-STORAGE SECTION.",
        "01 WS-RUNS PIC 9 VALUE 0.",
        "01 WS-NAME PIC X(8) VALUE 'SUB-B'.",
        "PROCEDURE DIVISION.",
        "    ADD 1 TO WS-RUNS",
        "    IF WS-RUNS = 1",
        a_calls.c_str(),
        "    END-IF",
        "    GOBACK.",
        "END PROGRAM SUB-A.",
        "IDENTIFICATION DIVISION.",
        "PROGRAM-ID. SUB-B IS COMMON.",
        "DATA DIVISION.",
        "WORKING-STORAGE SECTION.",
        "01 WS-RUNS PIC 9 VALUE 0.",
        "PROCEDURE DIVISION.",
        "    ADD 1 TO WS-RUNS",
        "    IF WS-RUNS = 1",
        b_calls.c_str(),
        "    END-IF",
        "    GOBACK.",
        "END PROGRAM SUB-B.",
        "END PROGRAM OUTER.",
    });
  };
  const std::string common = "PROGRAM-ID. SUB-A IS COMMON.";
  const struct {
    const char* name;
    std::string text;
    // The targets of OUTER's, SUB-A's and SUB-B's risky CALLs.
    std::vector<std::string> outer_risks, a_risks, b_risks;
    // The run ends at a CALL of a program still active.
    bool abends;
  } cases[] = {
      {"siblings calling each other",
       file(common, "    CALL 'SUB-B'", "    CALL 'SUB-A'"),
       {},
       {"SUB-B"},
       {"SUB-A"},
       true},
      {"by an item holding the name",
       file(common, "    CALL WS-NAME", "    CALL 'SUB-A'"),
       {},
       {"SUB-B"},
       {"SUB-A"},
       true},
      {"back to the container",
       file(common, "    CALL 'SUB-B'", "    CALL 'OUTER'"),
       {"SUB-A"},
       {"SUB-B"},
       {"OUTER"},
       true},
      // SUB-A is entered again, and may be; SUB-B's CALL of SUB-A may still
      // lead back to SUB-B.
      {"the one called again is RECURSIVE",
       file("PROGRAM-ID. SUB-A IS COMMON RECURSIVE.", "    CALL 'SUB-B'", "    CALL 'SUB-A'"),
       {},
       {},
       {"SUB-A"},
       false},
      {"no way back", file(common, "    CALL 'SUB-B'", "    DISPLAY 'B'"), {}, {}, {}, false},
  };
  const auto dir = testing::make_scratch_dir("korvane-recursion-calls-");
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frontend::ParseResult parsed = frontend::parse_cobol(c.text, "calls.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_EQ(parsed.ast->contained_programs.size(), 2u);
    const auto targets = [](models::CobolProgram& program) {
      std::vector<std::string> out;
      for (const RecursionRisk& risk : RecursionRiskAnalyzer().analyze(program).risks) {
        EXPECT_EQ(risk.mechanism, RiskMechanism::CALL);
        if (risk.program) out.push_back(*risk.program);
      }
      return out;
    };
    EXPECT_EQ(targets(*parsed.ast), c.outer_risks);
    EXPECT_EQ(targets(*parsed.ast->contained_programs[0]), c.a_risks);
    EXPECT_EQ(targets(*parsed.ast->contained_programs[1]), c.b_risks);
    if (!testing::cobc_available()) continue;
    const testing::CobcRun run =
        testing::cobc(dir, "calls" + std::to_string(i++), c.text, "", true);
    ASSERT_TRUE(run.compiled) << run.output;
    const bool ends_at_call = run.output.find("recursive CALL") != std::string::npos;
    EXPECT_EQ(ends_at_call, c.abends) << run.output;
    EXPECT_EQ(run.output.find("DONE") != std::string::npos, !ends_at_call) << run.output;
  }
}

// A dynamic CALL's values come from the whole file: a literal a sibling
// moves into an EXTERNAL item of the same name, or one the container moves
// into a GLOBAL item the contained program CALLs through. Checking each
// program alone and checking them all through one analyzer of the tracked
// file find the same risks; cobc ends both runs at the CALL.
TEST(RecursionRisk, DynamicCallValuesFromOtherProgramsOfTheFile) {
  const struct {
    const char* name;
    std::string text;
    // Per program of the file, in order: the targets of its risky CALLs.
    std::vector<std::vector<std::string>> risks;
  } cases[] = {
      {"a sibling fills an EXTERNAL item",
       testing::fixed_source({
           "IDENTIFICATION DIVISION.",
           "PROGRAM-ID. MAINP.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 EXT-PGM PIC X(8) EXTERNAL.",
           "01 WS-N PIC 9 VALUE 0.",
           "PROCEDURE DIVISION.",
           "    ADD 1 TO WS-N",
           "    IF WS-N > 1",
           "        GOBACK",
           "    END-IF",
           "    CALL 'SETP'",
           "    CALL EXT-PGM",
           "    DISPLAY 'DONE'",
           "    GOBACK.",
           "END PROGRAM MAINP.",
           "IDENTIFICATION DIVISION.",
           "PROGRAM-ID. SETP.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 EXT-PGM PIC X(8) EXTERNAL.",
           "PROCEDURE DIVISION.",
           "    MOVE 'MAINP' TO EXT-PGM",
           "    GOBACK.",
           "END PROGRAM SETP.",
       }),
       {{"MAINP"}, {}}},
      {"the container fills a GLOBAL item",
       testing::fixed_source({
           "IDENTIFICATION DIVISION.",
           "PROGRAM-ID. OUTER.",
           "DATA DIVISION.",
           "WORKING-STORAGE SECTION.",
           "01 WS-PGM PIC X(8) GLOBAL.",
           "01 WS-FLAG PIC X VALUE 'N' GLOBAL.",
           "PROCEDURE DIVISION.",
           "    MOVE 'OUTER' TO WS-PGM",
           "    CALL 'INNER'",
           "    DISPLAY 'DONE'",
           "    STOP RUN.",
           "IDENTIFICATION DIVISION.",
           "PROGRAM-ID. INNER.",
           "PROCEDURE DIVISION.",
           "    IF WS-FLAG = 'Y'",
           "        MOVE 'NOPE' TO WS-PGM",
           "    END-IF",
           "    CALL WS-PGM",
           "    GOBACK.",
           "END PROGRAM INNER.",
           "END PROGRAM OUTER.",
       }),
       // OUTER's CALL of INNER leads back to OUTER as well.
       {{"INNER"}, {"OUTER"}}},
  };
  const auto dir = testing::make_scratch_dir("korvane-recursion-file-values-");
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto programs_of = [](models::CobolProgram& first) {
      std::vector<models::CobolProgram*> out{&first};
      for (const auto& inner : first.contained_programs) out.push_back(inner.get());
      for (const auto& sibling : first.sibling_programs) out.push_back(sibling.get());
      return out;
    };
    const auto targets = [](const RecursionRiskAnalyzer& analyzer, models::CobolProgram& program) {
      std::vector<std::string> out;
      for (const RecursionRisk& risk : analyzer.analyze(program).risks)
        if (risk.program) out.push_back(*risk.program);
      return out;
    };
    for (const bool tracked : {false, true}) {
      SCOPED_TRACE(tracked ? "one analyzer of the tracked file" : "each program alone");
      frontend::ParseResult parsed = frontend::parse_cobol(c.text, "file.cbl");
      ASSERT_TRUE(parsed.ast);
      const std::vector<models::CobolProgram*> programs = programs_of(*parsed.ast);
      ASSERT_EQ(programs.size(), c.risks.size());
      if (tracked) DynamicCallAnalyzer().analyze_file(parsed.ast.get());
      const RecursionRiskAnalyzer file(*parsed.ast);
      // Later programs first: each is read with the values of the whole file.
      for (std::size_t n = programs.size(); n-- > 0;)
        EXPECT_EQ(targets(tracked ? file : RecursionRiskAnalyzer(), *programs[n]), c.risks[n])
            << programs[n]->program_name;
    }
    if (!testing::cobc_available()) continue;
    const testing::CobcRun run = testing::cobc(dir, "file" + std::to_string(i++), c.text, "", true);
    ASSERT_TRUE(run.compiled) << run.output;
    EXPECT_NE(run.output.find("recursive CALL"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("DONE"), std::string::npos) << run.output;
  }
}

// An ENTRY point stands for its program. A CALL of one of the program's own
// ENTRY points is no risk (cobc runs it as a fresh call of the entry); a
// CALL of another program's ENTRY point whose code calls back is.
TEST(RecursionRisk, EntryPoints) {
  const std::string procedure =
      "A.\n ADD 1 TO WS-A\n IF WS-A = 1 CALL 'ALT-A' END-IF\n DISPLAY 'DONE'\n GOBACK.\n"
      " ENTRY 'ALT-A'.\n DISPLAY 'ALT'\n GOBACK.\n";
  EXPECT_EQ(risks_of(procedure, "ANALYT", "01 WS-A PIC 9 VALUE 0.\n").risk_count(), 0u);

  const std::string text = testing::fixed_source({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. PROGA.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-RUNS PIC 9 VALUE 0.",
      "PROCEDURE DIVISION.",
      "    ADD 1 TO WS-RUNS",
      "    IF WS-RUNS = 1",
      "        CALL 'B-ALT'",
      "    END-IF",
      "    DISPLAY 'DONE'",
      "    GOBACK.",
      "END PROGRAM PROGA.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. PROGB.",
      "PROCEDURE DIVISION.",
      "    GOBACK.",
      "    ENTRY 'B-ALT'.",
      "    CALL 'PROGA'",
      "    GOBACK.",
      "END PROGRAM PROGB.",
  });
  frontend::ParseResult parsed = frontend::parse_cobol(text, "entry.cbl");
  ASSERT_TRUE(parsed.ast);
  ASSERT_EQ(parsed.ast->sibling_programs.size(), 1u);
  const RecursionRiskReport a = RecursionRiskAnalyzer().analyze(*parsed.ast);
  ASSERT_EQ(a.risk_count(), 1u);
  EXPECT_EQ(a.risks[0].program, std::optional<std::string>("B-ALT"));
  EXPECT_NE(a.risks[0].explanation.find("(PROGA -> PROGB -> PROGA)"), std::string::npos);
  EXPECT_EQ(RecursionRiskAnalyzer().analyze(*parsed.ast->sibling_programs[0]).risk_count(), 1u);
  if (!testing::cobc_available()) return;
  const auto dir = testing::make_scratch_dir("korvane-recursion-entry-");
  const testing::CobcRun run = testing::cobc(dir, "entry", text, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_NE(run.output.find("recursive CALL"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace korvane::analysis
