// Dead code: terminators, fall-through, section propagation (down, then
// up), THRU ranges, ENTRY, and the references that XML PARSE and EXEC CICS
// HANDLE make; the report form and the find_unreached hook.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/analysis/unreached.hpp"
#include "quality_fixture.hpp"

namespace korvane::analysis {
namespace {

// Returns the dead names in the order the report lists them, so the comparisons in the tests below
// fix the order as well as the content. Tests that need totals or JSON call the analyzer
// themselves.
std::vector<std::string> dead_of(std::string_view procedure) {
  const auto program = testing::program_of(procedure);
  // The placeholder matches no expected list, not even an empty one, so a procedure that fails to
  // parse cannot pass as having nothing dead.
  if (!program) return {"<no program>"};
  std::vector<std::string> names;
  for (const DeadCodeItem& item : DeadCodeAnalyzer().analyze(*program).dead_items)
    names.push_back(item.name);
  return names;
}

using Names = std::vector<std::string>;

// The first paragraph is the entry point; a later one is live when a live one falls into it or
// something names it. In "STOP RUN ends A", C survives through the PERFORM while B has neither. In
// "two unnamed after STOP", B falls into C, but B is dead itself, so C is dead too. A transfer
// inside an IF, or a GO TO DEPENDING, may not be taken, so control can still fall through.
TEST(DeadCode, TerminatorsAndFallThrough) {
  const struct {
    const char* label;
    const char* procedure;
    Names dead;
  } cases[] = {
      {"no transfers", "A.\n DISPLAY 'A'.\nB.\n DISPLAY 'B'.\nC.\n DISPLAY 'C'.\n", {}},
      {"STOP RUN ends A",
       "A.\n PERFORM C\n STOP RUN.\nB.\n DISPLAY 'B'.\nC.\n DISPLAY 'C'.\n",
       {"B"}},
      {"STOP literal falls through", "A.\n STOP 'X'.\nB.\n DISPLAY 'B'.\n", {}},
      {"GO TO in the middle",
       "A.\n DISPLAY 1\n GO TO C\n DISPLAY 2.\nB.\n DISPLAY 'B'.\nC.\n"
       " STOP RUN.\n",
       {"B"}},
      {"STOP RUN inside IF", "A.\n IF WS-A = 1\n STOP RUN\n END-IF.\nB.\n DISPLAY 'B'.\n", {}},
      {"GO TO DEPENDING",
       "A.\n GO TO C DEPENDING ON WS-A.\nB.\n DISPLAY 'B'.\nC.\n STOP RUN.\n",
       {}},
      {"two unnamed after STOP", "A.\n STOP RUN.\nB.\n DISPLAY 1.\nC.\n DISPLAY 2.\n", {"B", "C"}},
      {"GOBACK and EXIT PROGRAM",
       "A.\n GOBACK.\nB.\n EXIT PROGRAM.\nC.\n DISPLAY 1.\n",
       {"B", "C"}},
      {"lower-case name", "A.\n STOP RUN.\ninit-para.\n DISPLAY 1.\n", {"INIT-PARA"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(dead_of(c.procedure), c.dead);
  }
}

// A dead section is listed under its own name, ahead of its paragraphs. The STOP RUN or GOBACK
// before each later section blocks fall-through, so only a PERFORM can keep it alive.
TEST(DeadCode, SectionsPropagateDownThenUp) {
  // PERFORM of one paragraph keeps its section alive without its siblings.
  EXPECT_EQ(dead_of("MAIN-PARA.\n PERFORM P2\n STOP RUN.\nS1 SECTION.\nP1.\n DISPLAY 1.\nP2.\n"
                    " DISPLAY 2.\n"),
            Names{"P1"});
  // PERFORM of the section runs every paragraph of it.
  EXPECT_EQ(dead_of("MAIN-PARA.\n PERFORM S1\n STOP RUN.\nS1 SECTION.\nP1.\n DISPLAY 1.\nP2.\n"
                    " GOBACK.\nS2 SECTION.\nP3.\n DISPLAY 3.\n"),
            (Names{"S2", "P3"}));
  // A first section header is the entry point and falls into its paragraph.
  EXPECT_EQ(dead_of("S0 SECTION.\nP0.\n STOP RUN.\nS9 SECTION.\nP9.\n DISPLAY 9.\n"),
            (Names{"S9", "P9"}));
}

// The order of the ends matters: C THRU A keeps both named paragraphs but not B between them, and
// an end that is not declared leaves only the start, A, live.
TEST(DeadCode, ThruRanges) {
  const struct {
    const char* label;
    const char* perform;
    Names dead;
  } cases[] = {
      {"forward", "PERFORM A THRU C", {}},
      {"inverted", "PERFORM C THRU A", {"B"}},
      {"unknown end", "PERFORM A THRU X", {"B", "C"}},
      {"single", "PERFORM A THRU A", {"B", "C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A, B and C each end in GOBACK, so none falls into the next and the PERFORM alone decides the
    // result.
    const std::string procedure = std::string("MAIN-PARA.\n ") + c.perform +
                                  "\n STOP RUN.\nA.\n DISPLAY 1.\n GOBACK.\nB.\n DISPLAY 2.\n"
                                  " GOBACK.\nC.\n DISPLAY 3.\n GOBACK.\n";
    EXPECT_EQ(dead_of(procedure), c.dead);
  }
}

TEST(DeadCode, OtherReferenceRules) {
  EXPECT_EQ(dead_of("A.\n GO TO B C DEPENDING ON WS-A\n STOP RUN.\nB.\n GOBACK.\nC.\n GOBACK.\n"),
            Names{});
  // ALTER counts as a reference to the new target C, not to B, the paragraph it changes. D is live
  // through the GO TO in B.
  EXPECT_EQ(dead_of("A.\n ALTER B TO PROCEED TO C\n STOP RUN.\nB.\n GO TO D.\nC.\n GOBACK.\n"
                    "D.\n GOBACK.\n"),
            Names{"B"});  // a reference counts even from dead code
  // A blank ENTRY literal does not make its paragraph an entry point, so P10 stays dead.
  EXPECT_EQ(dead_of("A.\n STOP RUN.\nP9.\n ENTRY 'ALT1'\n GOBACK.\nP10.\n ENTRY ' '\n GOBACK.\n"),
            Names{"P10"});
  // PERFORMs nested in an ELSE branch and in an EVALUATE inside it must be found too.
  EXPECT_EQ(dead_of("A.\n IF WS-A = 1\n PERFORM B\n ELSE\n EVALUATE TRUE\n WHEN OTHER\n"
                    " PERFORM C\n END-EVALUATE\n END-IF\n STOP RUN.\nB.\n GOBACK.\nC.\n GOBACK.\n"),
            Names{});
}

// A paragraph reached only as an XML PARSE processing procedure, or only as
// a CICS HANDLE label, is live.
TEST(DeadCode, XmlProcessingProcedureAndCicsHandleLabelsAreReferences) {
  // XM is never named but lies between X1 and X2 in source order, so the range covers it; X3 lies
  // past the end.
  EXPECT_EQ(dead_of("A.\n XML PARSE WS-A PROCESSING PROCEDURE X1 THRU X2\n END-XML\n"
                    " STOP RUN.\nX1.\n GOBACK.\nXM.\n GOBACK.\nX2.\n GOBACK.\nX3.\n GOBACK.\n"),
            Names{"X3"});
  EXPECT_EQ(dead_of("A.\n EXEC CICS HANDLE CONDITION NOTFND(NF-PARA) ERROR(ER-PARA) END-EXEC\n"
                    " EXEC CICS HANDLE AID PF3(PF3-PARA) END-EXEC\n"
                    " EXEC CICS HANDLE ABEND LABEL(AB-PARA) END-EXEC\n"
                    " STOP RUN.\nNF-PARA.\n GOBACK.\nER-PARA.\n GOBACK.\nPF3-PARA.\n GOBACK.\n"
                    "AB-PARA.\n GOBACK.\nLOST-PARA.\n GOBACK.\n"),
            Names{"LOST-PARA"});
}

TEST(DeadCode, ReportFormAndHook) {
  const auto program = testing::program_of("A.\n STOP RUN.\nB.\n DISPLAY 1.\n");
  ASSERT_TRUE(program);
  const Json doc = DeadCodeAnalyzer().analyze(*program).to_dict();
  // The text comparison also fixes the key order. The location is copied from the result itself,
  // so its value is not checked here.
  EXPECT_EQ(
      doc.dump(),
      R"({"unreached":[{"name":"B","type":"PARAGRAPH","location":)" +
          doc["unreached"][0]["location"].dump() +
          R"(}],"summary":{"total_procedures":2,"referenced_procedures":1,"dead_procedures":1}})");
  const auto report = program->find_unreached();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->dead_count(), 1u);

  // A program without procedures must still give an empty list and zero totals.
  models::CobolProgram empty("EMPTY", std::nullopt);
  EXPECT_EQ(
      DeadCodeAnalyzer().analyze(empty).to_dict().dump(),
      R"({"unreached":[],"summary":{"total_procedures":0,"referenced_procedures":0,"dead_procedures":0}})");
}

// 100,000 paragraphs, each falling through into the next.
TEST(DeadCode, ManyParagraphs) {
  std::string procedure;
  // Liveness has to pass from P0 through every paragraph to reach PZ, whose STOP RUN cuts off
  // PDEAD.
  for (int i = 0; i < 100000; ++i) procedure += "P" + std::to_string(i) + ".\n CONTINUE.\n";
  procedure += "PZ.\n STOP RUN.\nPDEAD.\n CONTINUE.\n";
  const auto program = testing::program_of(procedure);
  ASSERT_TRUE(program);
  const DeadCodeReport report = DeadCodeAnalyzer().analyze(*program);
  // The total counts live and dead alike: 100,000 in the chain plus PZ and PDEAD.
  EXPECT_EQ(report.total_procedures, 100002u);
  // Must stop the test on failure, since the next check indexes the first item.
  ASSERT_EQ(report.dead_count(), 1u);
  EXPECT_EQ(report.dead_items[0].name, "PDEAD");
}

}  // namespace
}  // namespace korvane::analysis
