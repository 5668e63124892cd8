// Dead code: terminators, fall-through, sections, PERFORM ranges that
// return, THRU ranges, ENTRY, ALTER, EXIT PROGRAM, declaratives (also before
// paragraphs in no section), NEXT SENTENCE, the implicit paragraph, and the
// transfers that XML PARSE, EXEC CICS HANDLE and EXEC SQL WHENEVER make; the report form and the
// find_unreached hook. The cobc trace check (test_trace_check.cpp) runs programs of these shapes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cobc_harness.hpp"
#include "korvane/analysis/dead_code.hpp"
#include "korvane/frontend/parser.hpp"
#include "quality_fixture.hpp"

namespace korvane::analysis {
namespace {

std::vector<std::string> dead_of(std::string_view procedure) {
  const auto program = testing::program_of(procedure);
  if (!program) return {"<no program>"};
  std::vector<std::string> names;
  for (const DeadCodeItem& item : DeadCodeAnalyzer().analyze(*program).dead_items)
    names.push_back(item.name);
  return names;
}

using Names = std::vector<std::string>;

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
      // The literal is shown to the operator and the run goes on, whatever
      // its text spells.
      {"STOP 'RUN' falls through", "A.\n STOP 'RUN'.\nB.\n DISPLAY 'B'.\n", {}},
      {"STOP \"run\" falls through", "A.\n STOP \"run\".\nB.\n DISPLAY 'B'.\n", {}},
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

// A range runs from its first procedure and returns at the end of its last;
// what a GOBACK ends is not reached, whatever names it.
TEST(DeadCode, ThruRanges) {
  const struct {
    const char* label;
    const char* perform;
    Names dead;
  } cases[] = {
      {"forward", "PERFORM A THRU C", {}},
      {"inverted", "PERFORM C THRU A", {"A", "B"}},
      {"unknown end", "PERFORM A THRU X", {"B", "C"}},
      {"single", "PERFORM A THRU A", {"B", "C"}},
      {"ends early", "PERFORM A THRU B", {"C"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string procedure = std::string("MAIN-PARA.\n ") + c.perform +
                                  "\n STOP RUN.\nA.\n DISPLAY 1.\nB.\n DISPLAY 2.\n"
                                  "C.\n DISPLAY 3.\n GOBACK.\n";
    EXPECT_EQ(dead_of(procedure), c.dead);
  }
  // A PERFORM of a range that ends the run leaves the rest of it unreached.
  EXPECT_EQ(dead_of("MAIN-PARA.\n PERFORM A THRU C\n STOP RUN.\nA.\n GOBACK.\nB.\n"
                    " DISPLAY 2.\nC.\n DISPLAY 3.\n"),
            (Names{"B", "C"}));
}

TEST(DeadCode, OtherReferenceRules) {
  EXPECT_EQ(dead_of("A.\n GO TO B C DEPENDING ON WS-A\n STOP RUN.\nB.\n GOBACK.\nC.\n GOBACK.\n"),
            Names{});
  // A transfer written in dead code reaches nothing, and an ALTER leads
  // only where the altered GO TO runs.
  EXPECT_EQ(dead_of("A.\n ALTER B TO PROCEED TO C\n STOP RUN.\nB.\n GO TO D.\nC.\n GOBACK.\n"
                    "D.\n GOBACK.\n"),
            (Names{"B", "C", "D"}));
  // Every way to B runs the ALTER first: B never goes to D.
  EXPECT_EQ(dead_of("A.\n ALTER B TO PROCEED TO C\n GO TO B.\nB.\n GO TO D.\nC.\n GOBACK.\n"
                    "D.\n GOBACK.\n"),
            Names{"D"});
  EXPECT_EQ(
      dead_of("A.\n IF WS-A = 1\n ALTER B TO PROCEED TO C\n END-IF\n GO TO B.\nB.\n GO TO D.\n"
              "C.\n GOBACK.\nD.\n GOBACK.\n"),
      Names{});
  // A bare GO TO goes only where ALTER sends it.
  EXPECT_EQ(dead_of("A.\n ALTER B TO PROCEED TO D\n GO TO B.\nB.\n GO TO.\nC.\n GOBACK.\n"
                    "D.\n GOBACK.\n"),
            Names{"C"});
  EXPECT_EQ(dead_of("A.\n STOP RUN.\nP9.\n ENTRY 'ALT1'\n GOBACK.\nP10.\n ENTRY ' '\n GOBACK.\n"),
            Names{"P10"});
  EXPECT_EQ(dead_of("A.\n IF WS-A = 1\n PERFORM B\n ELSE\n EVALUATE TRUE\n WHEN OTHER\n"
                    " PERFORM C\n END-EVALUATE\n END-IF\n STOP RUN.\nB.\n GOBACK.\nC.\n GOBACK.\n"),
            Names{});
}

// A caller's run starts at the ENTRY statement itself: what follows an
// ENTRY written after GOBACK or GO TO runs (and falls into the next
// paragraph), and what stands before it does not run on that way in.
TEST(DeadCode, EntryStartsARunWhereItStands) {
  struct Case {
    const char* procedure;
    Names dead;
  };
  const Case cases[] = {
      {"A.\n GOBACK.\n ENTRY 'ALT1'\n PERFORM Q.\nR.\n GOBACK.\nQ.\n DISPLAY 1.\n", {}},
      {"A.\n GOBACK.\nS.\n GO TO T.\n ENTRY 'ALT2'\n GOBACK.\nT.\n GOBACK.\n", {"T"}},
      {"A.\n GOBACK.\nS.\n GO TO T.\n ENTRY 'ALT3'.\nU.\n GOBACK.\nT.\n GOBACK.\n", {"T"}},
      // Reached from the main entry as well: both ways count.
      {"A.\n PERFORM S\n GOBACK.\nS.\n GO TO T.\n ENTRY 'ALT4'.\nU.\n GOBACK.\nT.\n GOBACK.\n", {}},
      // A blank literal names no entry point.
      {"A.\n GOBACK.\n ENTRY ' '\n PERFORM Q.\nR.\n GOBACK.\nQ.\n DISPLAY 1.\n", {"R", "Q"}},
  };
  for (const Case& c : cases) EXPECT_EQ(dead_of(c.procedure), c.dead) << c.procedure;
}

// A SEARCH goes on after its end unless AT END and every WHEN leave; NEXT
// SENTENCE in a WHEN goes on after the period.
TEST(DeadCode, SearchGoesOnWhenAnArmDoes) {
  const char* data = "01 WS-TAB VALUE '12345'.\n 05 WS-ENT PIC 9 OCCURS 5 INDEXED BY WS-IX.\n";
  const struct {
    const char* label;
    const char* arms;
    Names dead;
  } cases[] = {
      {"AT END and WHEN leave", " AT END GO TO C\n WHEN WS-ENT (WS-IX) = 1 STOP RUN\n", {"B"}},
      {"no AT END", " WHEN WS-ENT (WS-IX) = 1 STOP RUN\n", {}},
      {"a WHEN that goes on", " AT END GO TO C\n WHEN WS-ENT (WS-IX) = 1 CONTINUE\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto program =
        testing::program_of(std::string("A.\n SET WS-IX TO 1\n SEARCH WS-ENT\n") + c.arms +
                                " END-SEARCH.\nB.\n DISPLAY 'B'.\nC.\n STOP RUN.\n",
                            data);
    ASSERT_TRUE(program);
    Names dead;
    for (const DeadCodeItem& item : DeadCodeAnalyzer().analyze(*program).dead_items)
      dead.push_back(item.name);
    EXPECT_EQ(dead, c.dead);
  }
}

// Control passes a PERFORM only when its range returns: a range that ends the
// run, leaves by GO TO or performs itself again without a way out never
// returns, and what the PERFORM's paragraph holds after it is not reached
// that way.
TEST(DeadCode, WhatFollowsAPerformThatNeverReturnsIsNotReached) {
  const struct {
    const char* label;
    const char* procedure;
    Names dead;
  } cases[] = {
      {"STOP RUN in the performed paragraph",
       "M.\n PERFORM S\n GO TO T.\nS.\n STOP RUN.\nT.\n GOBACK.\n",
       {"T"}},
      {"GOBACK in a THRU range",
       "M.\n PERFORM S THRU S2\n GO TO T.\nS.\n GOBACK.\nS2.\n EXIT.\nT.\n GOBACK.\n",
       {"S2", "T"}},
      {"a range left by GO TO",
       "M.\n PERFORM S\n GO TO T.\nS.\n GO TO Q.\nT.\n GOBACK.\nQ.\n STOP RUN.\n",
       {"T"}},
      {"the end of the paragraph after the PERFORM",
       "M.\n PERFORM S\n DISPLAY 1.\nN.\n GOBACK.\nS.\n STOP RUN.\n",
       {"N"}},
      {"recursion with no way out",
       "M.\n PERFORM A\n GO TO T.\nA.\n PERFORM B.\nB.\n PERFORM A.\nT.\n GOBACK.\n",
       {"T"}},
      // A loop may run its range no time (cobc: WS-A is 0, the UNTIL holds).
      {"a loop PERFORM that may not run",
       "M.\n PERFORM S UNTIL WS-A = 0\n GO TO T.\nS.\n STOP RUN.\nT.\n GOBACK.\n",
       {}},
      {"a count held in a field",
       "M.\n PERFORM S WS-A TIMES\n GO TO T.\nS.\n STOP RUN.\nT.\n GOBACK.\n",
       {}},
      {"a loop that runs once at least",
       "M.\n PERFORM S 2 TIMES\n GO TO T.\nS.\n STOP RUN.\nT.\n GOBACK.\n",
       {"T"}},
      {"a loop with the test after",
       "M.\n PERFORM S WITH TEST AFTER UNTIL WS-A = 0\n GO TO T.\nS.\n STOP RUN.\nT.\n"
       " GOBACK.\n",
       {"T"}},
      {"a PERFORM under a condition",
       "M.\n IF WS-A = 1\n PERFORM S\n END-IF\n GO TO T.\nS.\n STOP RUN.\nT.\n GOBACK.\n",
       {}},
      {"a range that returns one way",
       "M.\n PERFORM S\n GO TO T.\nS.\n IF WS-A = 1\n STOP RUN\n END-IF.\nT.\n GOBACK.\n",
       {}},
      {"a range that returns through EXIT PARAGRAPH",
       "M.\n PERFORM S\n GO TO T.\nS.\n IF WS-A = 1\n EXIT PARAGRAPH\n END-IF\n STOP RUN.\n"
       "T.\n GOBACK.\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(dead_of(c.procedure), c.dead);
  }
}

// An altered GO TO goes where an ALTER sends it only once the ALTER can have
// run on the way there (also in an earlier call of the program, which a
// GOBACK returns from), and to its written target only on a way that runs no
// ALTER of it first; so a `GO TO.` goes on to the next paragraph, as cobc runs
// it.
TEST(DeadCode, AlteredGoToFollowsTheAltersRunBeforeIt) {
  const char* tail =
      "SW.\n GO TO TA.\nTA.\n DISPLAY 'A'\n GO TO SW-X.\nTB.\n DISPLAY 'B'.\nSW-X.\n EXIT.\n";
  const char* bare =
      "SW.\n GO TO.\nFELL.\n DISPLAY 'F'\n GO TO SW-X.\nTB.\n DISPLAY 'B'.\nSW-X.\n EXIT.\n";
  const struct {
    const char* label;
    std::string procedure;
    Names dead;
  } cases[] = {
      {"ALTER after the last run of the switch",
       std::string("M.\n PERFORM SW THRU SW-X\n ALTER SW TO PROCEED TO TB\n STOP RUN.\n") + tail,
       {"TB"}},
      {"ALTER in a paragraph performed after the switch ran",
       std::string("M.\n PERFORM SW THRU SW-X\n PERFORM LATE\n STOP RUN.\nLATE.\n"
                   " ALTER SW TO PROCEED TO TB.\n") +
           tail,
       {"TB"}},
      {"ALTER in a performed paragraph before the switch runs",
       std::string("M.\n PERFORM EARLY\n PERFORM SW THRU SW-X\n STOP RUN.\nEARLY.\n"
                   " ALTER SW TO PROCEED TO TB.\n") +
           tail,
       {"TA"}},
      {"the switch reached after a PERFORM on the way returns",
       "M.\n ALTER SW TO PROCEED TO TB\n GO TO T1.\nT1.\n PERFORM INS\n GO TO SW.\nINS.\n"
       " DISPLAY 1.\nSW.\n GO TO TA.\nTA.\n STOP RUN.\nTB.\n STOP RUN.\n",
       {"TA"}},
      {"a second call runs the ALTER of the first",
       std::string("M.\n PERFORM SW THRU SW-X\n ALTER SW TO PROCEED TO TB\n GOBACK.\n") + tail,
       {}},
      // The GOBACK stands before a PERFORM that never returns, or before an
      // ENTRY only a caller reaches: the next call still finds SW altered.
      {"a GOBACK before a PERFORM that never returns",
       "M.\n IF WS-A > 1\n GO TO SW\n END-IF\n ALTER SW TO PROCEED TO TB\n IF WS-B = 0\n"
       " GOBACK\n END-IF\n PERFORM STOPPER.\nSW.\n GO TO TA.\nTA.\n GOBACK.\nTB.\n GOBACK.\n"
       "STOPPER.\n STOP RUN.\n",
       {}},
      {"a GOBACK before an ENTRY",
       "M.\n IF WS-A > 1\n GO TO SW\n END-IF\n ALTER SW TO PROCEED TO TB\n GOBACK.\n"
       " ENTRY 'ALT9'\n GOBACK.\nSW.\n GO TO TA.\nTA.\n GOBACK.\nTB.\n GOBACK.\n",
       {}},
      {"`GO TO.` run before the ALTER goes on",
       std::string("M.\n PERFORM SW THRU SW-X\n PERFORM SET-SW\n PERFORM SW THRU SW-X\n"
                   " STOP RUN.\nSET-SW.\n ALTER SW TO PROCEED TO TB.\n") +
           bare,
       {}},
      {"`GO TO.` run only after the ALTER",
       std::string("M.\n PERFORM SET-SW\n PERFORM SW THRU SW-X\n STOP RUN.\nSET-SW.\n"
                   " ALTER SW TO PROCEED TO TB.\n") +
           bare,
       {"FELL"}},
      {"`GO TO.` after an ALTER that may not run",
       std::string("M.\n IF WS-A = 1\n ALTER SW TO PROCEED TO TB\n END-IF\n"
                   " PERFORM SW THRU SW-X\n STOP RUN.\n") +
           bare,
       {}},
      // A PERFORM that repeats its range runs the switch again after an
      // ALTER made in an earlier round.
      {"`GO TO.` altered in the first of two rounds",
       "M.\n PERFORM SW THRU SW-X 2 TIMES\n STOP RUN.\nSW.\n GO TO.\nFELL.\n"
       " ALTER SW TO PROCEED TO TB\n GO TO SW-X.\nTB.\n DISPLAY 'B'.\nSW-X.\n EXIT.\n",
       {}},
      {"`GO TO.` altered in the only round",
       "M.\n PERFORM SW THRU SW-X 1 TIMES\n STOP RUN.\nSW.\n GO TO.\nFELL.\n"
       " ALTER SW TO PROCEED TO TB\n GO TO SW-X.\nTB.\n DISPLAY 'B'.\nSW-X.\n EXIT.\n",
       {"TB"}},
      // XML PARSE runs its processing procedure for each event; a SORT runs
      // its INPUT PROCEDURE once (cobc shows TA alone, then the output).
      {"GO TO altered in the processing procedure of an XML PARSE",
       "M.\n XML PARSE WS-A PROCESSING PROCEDURE SW THRU SW-X\n END-XML\n STOP RUN.\nSW.\n"
       " GO TO TA.\nTA.\n ALTER SW TO PROCEED TO TB\n GO TO SW-X.\nTB.\n DISPLAY 'B'.\n"
       "SW-X.\n EXIT.\n",
       {}},
      {"GO TO altered in the input procedure of a SORT",
       "M.\n SORT SF ON ASCENDING KEY SR INPUT PROCEDURE SW THRU SW-X\n"
       " OUTPUT PROCEDURE OUT-P\n STOP RUN.\nSW.\n GO TO TA.\nTA.\n ALTER SW TO PROCEED TO TB\n"
       " GO TO SW-X.\nTB.\n DISPLAY 'B'.\nSW-X.\n EXIT.\nOUT-P.\n DISPLAY 'UOUT'.\n",
       {"TB"}},
      {"GO TO altered in a round of a loop tested after",
       "M.\n PERFORM SW THRU SW-X WITH TEST AFTER UNTIL WS-A = 1\n STOP RUN.\nSW.\n"
       " GO TO TA.\nTA.\n ALTER SW TO PROCEED TO TB\n GO TO SW-X.\nTB.\n DISPLAY 'B'.\n"
       "SW-X.\n EXIT.\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(dead_of(c.procedure), c.dead);
  }
}

// A paragraph reached only as an XML PARSE processing procedure, or only as
// a CICS HANDLE label, is live.
TEST(DeadCode, XmlProcessingProcedureAndCicsHandleLabelsAreReferences) {
  EXPECT_EQ(dead_of("A.\n XML PARSE WS-A PROCESSING PROCEDURE X1 THRU X2\n END-XML\n"
                    " STOP RUN.\nX1.\n DISPLAY 1.\nXM.\n DISPLAY 2.\nX2.\n GOBACK.\nX3.\n"
                    " GOBACK.\n"),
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
  EXPECT_EQ(
      doc.dump(),
      R"({"unreached":[{"name":"B","type":"PARAGRAPH","location":)" +
          doc["unreached"][0]["location"].dump() +
          R"(}],"summary":{"total_procedures":2,"referenced_procedures":1,"dead_procedures":1}})");
  const auto report = program->find_unreached();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->dead_count(), 1u);

  models::CobolProgram empty("EMPTY", std::nullopt);
  EXPECT_EQ(
      DeadCodeAnalyzer().analyze(empty).to_dict().dump(),
      R"({"unreached":[],"summary":{"total_procedures":0,"referenced_procedures":0,"dead_procedures":0}})");
}

TEST(DeadCode, SectionsFollowExecution) {
  // A referenced section does not make its paragraphs live: what follows an
  // unconditional GO TO inside it, named nowhere, is dead.
  EXPECT_EQ(dead_of("MAIN-PARA.\n PERFORM S1\n STOP RUN.\nS1 SECTION.\nP1.\n GO TO P3.\nP2.\n"
                    " DISPLAY 2.\nP3.\n DISPLAY 3.\n"),
            Names{"P2"});
  // GO TO the second paragraph of a section: the section is live, its
  // first paragraph is not.
  EXPECT_EQ(dead_of("MAIN-PARA.\n GO TO P02.\nS2 SECTION.\nP01.\n DISPLAY 1.\nP02.\n"
                    " STOP RUN.\n"),
            Names{"P01"});
  // Falling out of a section's last paragraph into the next section.
  EXPECT_EQ(dead_of("S1 SECTION.\nP1.\n DISPLAY 1.\nS2 SECTION.\nP2.\n STOP RUN.\nS3 SECTION.\n"
                    "P3.\n DISPLAY 3.\n"),
            (Names{"S3", "P3"}));
  // A performed section returns at its end: the next section is not run.
  EXPECT_EQ(dead_of("S1 SECTION.\nP1.\n PERFORM S2\n STOP RUN.\nS2 SECTION.\nP2.\n DISPLAY 2.\n"
                    "S3 SECTION.\nP3.\n DISPLAY 3.\n"),
            (Names{"S3", "P3"}));
  // EXIT SECTION leaves for the section's end.
  EXPECT_EQ(dead_of("MAIN-PARA.\n PERFORM S1\n STOP RUN.\nS1 SECTION.\nP1.\n EXIT SECTION.\nP2.\n"
                    " DISPLAY 2.\n"),
            Names{"P2"});
  // EXIT SECTION where the innermost range ends with the section's last
  // paragraph: IBM Enterprise COBOL documents a return there (what follows
  // the PERFORM runs), GnuCOBOL goes on into the next section; both are
  // live. A PERFORM of an earlier paragraph is left behind under both: control
  // goes on into the next section.
  const std::string s2 = "S2 SECTION.\nQ1.\n DISPLAY 9.\n STOP RUN.\n";
  struct Case {
    const char* perform;
    Names dead;
  };
  for (const Case& c : {Case{"PERFORM P2", {"P1"}}, Case{"PERFORM P1 THRU P2", {"P2"}},
                        Case{"PERFORM P1", {"P2"}}, Case{"PERFORM P2 PERFORM P1", {}}}) {
    EXPECT_EQ(dead_of(std::string("S1 SECTION.\nP0.\n ") + c.perform +
                      "\n STOP RUN.\nP1.\n EXIT SECTION.\nP2.\n DISPLAY 2.\n EXIT SECTION.\n" + s2),
              c.dead)
        << c.perform;
  }
}

TEST(DeadCode, PathEndsAndWhatIsNoTransfer) {
  // A paragraph entered only by PERFORM returns and does not fall through.
  EXPECT_EQ(dead_of("A.\n PERFORM B\n STOP RUN.\nB.\n DISPLAY 1.\nC.\n DISPLAY 2.\n"), Names{"C"});
  // EXEC CICS RETURN, XCTL and SEND PAGE RELEASE end the task.
  EXPECT_EQ(dead_of("A.\n EXEC CICS RETURN END-EXEC.\nB.\n DISPLAY 1.\n"), Names{"B"});
  EXPECT_EQ(dead_of("A.\n EXEC CICS XCTL PROGRAM('X') END-EXEC.\nB.\n DISPLAY 1.\n"), Names{"B"});
  EXPECT_EQ(dead_of("A.\n EXEC CICS SEND PAGE RELEASE TRANSID('T1') END-EXEC\n PERFORM B.\n"
                    "B.\n DISPLAY 1.\n"),
            Names{"B"});
  // Statements after one that never completes are not run.
  EXPECT_EQ(dead_of("A.\n IF WS-A = 1\n GO TO C\n ELSE\n STOP RUN\n END-IF\n PERFORM B.\n"
                    "B.\n DISPLAY 1.\nC.\n STOP RUN.\n"),
            Names{"B"});
  // CALL leads to a program, never to a paragraph of that name.
  EXPECT_EQ(dead_of("A.\n CALL 'SUBP'\n STOP RUN.\nSUBP.\n DISPLAY 1.\n"), Names{"SUBP"});
  // EXIT PROGRAM in a program that may run as a main program goes on.
  EXPECT_EQ(dead_of("A.\n EXIT PROGRAM.\nB.\n DISPLAY 1.\n"), Names{});
}

// EXIT PROGRAM ends the path in a program that is surely called: one with a
// PROCEDURE DIVISION USING list, or a nested program.
TEST(DeadCode, ExitProgramOfACalledProgram) {
  const std::string body = "A.\n EXIT PROGRAM.\nB.\n DISPLAY 1.\n";
  const std::string head =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. CALLED.\nDATA DIVISION.\n"
      "LINKAGE SECTION.\n01 LK-A PIC 9.\n";
  const frontend::ParseResult with_using =
      frontend::parse_cobol(head + "PROCEDURE DIVISION USING LK-A.\n" + body, "called.cbl",
                            DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(with_using.ast);
  std::vector<std::string> dead;
  for (const DeadCodeItem& item : DeadCodeAnalyzer().analyze(*with_using.ast).dead_items)
    dead.push_back(item.name);
  EXPECT_EQ(dead, Names{"B"});

  const frontend::ParseResult nested = frontend::parse_cobol(
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. OUTER.\nPROCEDURE DIVISION.\nM.\n CALL 'INNER'\n"
      " STOP RUN.\nIDENTIFICATION DIVISION.\nPROGRAM-ID. INNER.\nPROCEDURE DIVISION.\n" +
          body + "END PROGRAM INNER.\nEND PROGRAM OUTER.\n",
      "nested.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(nested.ast);
  ASSERT_EQ(nested.ast->contained_programs.size(), 1u);
  const DeadCodeReport inner = DeadCodeAnalyzer().analyze(*nested.ast->contained_programs[0]);
  ASSERT_EQ(inner.dead_count(), 1u);
  EXPECT_EQ(inner.dead_items[0].name, "B");
}

// A USE procedure runs when I/O on its files runs (also a SORT's or
// MERGE's on its USING and GIVING files), and returns; the main code starts
// after END DECLARATIVES.
TEST(DeadCode, Declaratives) {
  const std::string head =
      "DECLARATIVES.\nD1 SECTION.\n USE AFTER ERROR PROCEDURE ON IN-FILE.\nD1-P.\n DISPLAY 1.\n"
      "D2 SECTION.\n USE AFTER ERROR PROCEDURE ON OUT-FILE.\nD2-P.\n DISPLAY 2.\n"
      "END DECLARATIVES.\nMAIN-S SECTION.\nM1.\n ";
  const std::string data = "01 WS-A PIC 9.\n";
  EXPECT_EQ(dead_of(head + "OPEN INPUT IN-FILE\n STOP RUN.\n"), (Names{"D2", "D2-P"}));
  EXPECT_EQ(dead_of(head + "STOP RUN.\n"), (Names{"D1", "D1-P", "D2", "D2-P"}));
  // SORT and MERGE read their USING files and write their GIVING files
  // themselves, and an I/O error there runs the file's USE procedure (which
  // is why IBM's FASTSRT is off for such a file). cobc runs none, but what
  // IBM runs is live.
  EXPECT_EQ(dead_of(head + "SORT SRT-FILE ON ASCENDING KEY SRT-REC\n USING IN-FILE\n"
                           " GIVING WORK-FILE\n STOP RUN.\n"),
            (Names{"D2", "D2-P"}));
  EXPECT_EQ(dead_of(head + "MERGE SRT-FILE ON ASCENDING KEY SRT-REC\n USING WORK-FILE OTHER-FILE\n"
                           " GIVING OUT-FILE\n STOP RUN.\n"),
            (Names{"D1", "D1-P"}));
}

// A USE GLOBAL procedure runs from the I/O of the programs nested in its
// own too; a USE without GLOBAL only from its own program's, so it does not
// keep a USE GLOBAL on an open mode from the nested program's OPEN of its
// file.
TEST(DeadCode, GlobalDeclarativesRunFromNestedPrograms) {
  const std::string source =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. OUTER.\nENVIRONMENT DIVISION.\n"
      "INPUT-OUTPUT SECTION.\nFILE-CONTROL.\n"
      " SELECT F1 ASSIGN TO 'no-such-f1' ORGANIZATION LINE SEQUENTIAL FILE STATUS F1-ST.\n"
      " SELECT F2 ASSIGN TO 'no-such-f2' ORGANIZATION LINE SEQUENTIAL FILE STATUS F2-ST.\n"
      " SELECT F3 ASSIGN TO 'no-such-f3' ORGANIZATION LINE SEQUENTIAL FILE STATUS F3-ST.\n"
      "DATA DIVISION.\nFILE SECTION.\nFD F1 GLOBAL.\n01 F1-REC PIC X(4).\n"
      "FD F2 GLOBAL.\n01 F2-REC PIC X(4).\nFD F3 GLOBAL.\n01 F3-REC PIC X(4).\n"
      "WORKING-STORAGE SECTION.\n01 F1-ST PIC XX GLOBAL.\n01 F2-ST PIC XX GLOBAL.\n"
      "01 F3-ST PIC XX GLOBAL.\n"
      "PROCEDURE DIVISION.\nDECLARATIVES.\n"
      "D1 SECTION.\n USE GLOBAL AFTER STANDARD ERROR PROCEDURE ON F1.\nD1-P.\n DISPLAY 'D1'.\n"
      "D2 SECTION.\n USE AFTER STANDARD ERROR PROCEDURE ON F2.\nD2-P.\n DISPLAY 'D2'.\n"
      "D3 SECTION.\n USE GLOBAL AFTER STANDARD ERROR PROCEDURE ON F3.\nD3-P.\n DISPLAY 'D3'.\n"
      "D4 SECTION.\n USE GLOBAL AFTER STANDARD ERROR PROCEDURE ON INPUT.\nD4-P.\n DISPLAY 'D4'.\n"
      "D5 SECTION.\n USE GLOBAL AFTER STANDARD ERROR PROCEDURE ON OUTPUT.\nD5-P.\n"
      " DISPLAY 'D5'.\n"
      "END DECLARATIVES.\nMAIN-S SECTION.\nM1.\n CALL 'INNER'\n STOP RUN.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. INNER.\nPROCEDURE DIVISION.\nI1.\n"
      " OPEN INPUT F1\n OPEN INPUT F2\n GOBACK.\n"
      "END PROGRAM INNER.\nEND PROGRAM OUTER.\n";
  if (testing::cobc_available()) {
    static const auto dir = testing::make_scratch_dir("korvane-dead-use-global-");
    const auto run = testing::cobc(dir, "useglobal", source, "-free", true);
    ASSERT_TRUE(run.compiled) << run.output;
    EXPECT_EQ(run.output, "D1\nD4\n");
  }
  const frontend::ParseResult parsed = frontend::parse_cobol(
      source, "useglobal.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(parsed.ast);
  Names dead;
  for (const DeadCodeItem& item : DeadCodeAnalyzer().analyze(*parsed.ast).dead_items)
    dead.push_back(item.name);
  EXPECT_EQ(dead, (Names{"D2", "D2-P", "D3", "D3-P", "D5", "D5-P"}));
}

Names dead_in_source(const std::string& source, const std::string& file) {
  const frontend::ParseResult parsed = frontend::parse_cobol(source, file, DialectType::IBM_FLAVOR,
                                                             ErrorRecoveryMode::COLLECT_ALL, true);
  if (!parsed.ast) return {"<no program>"};
  Names dead;
  for (const DeadCodeItem& item : DeadCodeAnalyzer().analyze(*parsed.ast).dead_items)
    dead.push_back(item.name);
  return dead;
}

// A USE on an open mode runs only after an OPEN in that mode of a file with
// no USE of its own (the last mode a file was opened in decides; one never
// opened runs none), and a USE FOR DEBUGGING section only under WITH
// DEBUGGING MODE (without it the compiler takes it for comments, whatever
// -fdebugging-line or COB_SET_DEBUG say). What a declarative PERFORMs or
// goes to in the main code runs with it. Each case is run by cobc with
// COB_SET_DEBUG=Y: its trace shows which declaratives ran.
TEST(DeadCode, DeclarativesOnOpenModesAndDebugging) {
  const std::string modes =
      "F1U SECTION.\n USE AFTER ERROR PROCEDURE ON F1.\nF1U-P.\n DISPLAY 'F1U'.\n"
      "UIN SECTION.\n USE AFTER ERROR PROCEDURE ON INPUT.\nUIN-P.\n DISPLAY 'UIN'\n PERFORM H1.\n"
      "UOUT SECTION.\n USE AFTER ERROR PROCEDURE ON OUTPUT.\nUOUT-P.\n DISPLAY 'UOUT'\n GO TO H2.\n"
      "UIO SECTION.\n USE AFTER ERROR PROCEDURE ON I-O.\nUIO-P.\n DISPLAY 'UIO'.\n"
      "UEX SECTION.\n USE AFTER ERROR PROCEDURE ON EXTEND.\nUEX-P.\n DISPLAY 'UEX'.\n";
  const std::string debugging =
      "DB SECTION.\n USE FOR DEBUGGING ON M1.\nDB-P.\n DISPLAY 'DB'\n PERFORM H1.\n";
  const struct {
    const char* label;
    const char* source_computer;
    const char* f2_clauses;
    const std::string& declaratives;
    const char* main;
    const char* trace;
    Names dead;
  } cases[] = {
      {"INPUT, file opened INPUT",
       "",
       "",
       modes,
       " OPEN INPUT F2\n",
       "UIN\nH1\n",
       {"F1U", "F1U-P", "UOUT", "UOUT-P", "UIO", "UIO-P", "UEX", "UEX-P", "H2"}},
      {"the file's own USE wins",
       "",
       "",
       modes,
       " OPEN INPUT F1\n",
       "F1U\n",
       {"UIN", "UIN-P", "UOUT", "UOUT-P", "UIO", "UIO-P", "UEX", "UEX-P", "H1", "H2"}},
      {"OUTPUT, error on a READ after OPEN OUTPUT, GO TO into the main code",
       "",
       "",
       modes,
       " OPEN OUTPUT F2\n READ F2\n",
       "UOUT\nH2\n",
       {"F1U", "F1U-P", "UIN", "UIN-P", "UIO", "UIO-P", "UEX", "UEX-P", "H1"}},
      {"I-O",
       "",
       "",
       modes,
       " OPEN I-O F2\n",
       "UIO\n",
       {"F1U", "F1U-P", "UIN", "UIN-P", "UOUT", "UOUT-P", "UEX", "UEX-P", "H1", "H2"}},
      // cobc runs no USE procedure for a SORT's files, IBM does (see
      // Declaratives): they stay live.
      {"SORT opens its USING file INPUT and its GIVING file OUTPUT",
       "",
       "",
       modes,
       " SORT SW ON ASCENDING KEY SW-REC USING F2 GIVING F2\n",
       "",
       {"F1U", "F1U-P", "UIO", "UIO-P", "UEX", "UEX-P"}},
      {"I/O on a file never opened",
       "",
       "",
       modes,
       " READ F2\n",
       "",
       {"F1U", "F1U-P", "UIN", "UIN-P", "UOUT", "UOUT-P", "UIO", "UIO-P", "UEX", "UEX-P", "H1",
        "H2"}},
      // Another program of the run may open an EXTERNAL file: in this run
      // none does, so cobc runs none.
      {"I/O on an EXTERNAL file opened elsewhere",
       "",
       " IS EXTERNAL",
       modes,
       " READ F2\n",
       "",
       {"F1U", "F1U-P"}},
      {"debugging mode off",
       "",
       "",
       debugging,
       " DISPLAY 'M'\n",
       "M\n",
       {"DB", "DB-P", "H1", "H2"}},
      {"debugging mode on",
       " WITH DEBUGGING MODE",
       "",
       debugging,
       " DISPLAY 'M'\n",
       "DB\nH1\nM\n",
       {"H2"}},
  };
  if (testing::cobc_available()) ::setenv("COB_SET_DEBUG", "Y", 1);
  static const auto dir = testing::make_scratch_dir("korvane-dead-use-modes-");
  int index = 0;
  for (const auto& c : cases) {
    const std::string source =
        std::string(
            "IDENTIFICATION DIVISION.\nPROGRAM-ID. USEMODE.\nENVIRONMENT DIVISION.\n"
            "CONFIGURATION SECTION.\nSOURCE-COMPUTER. X86") +
        c.source_computer +
        ".\nINPUT-OUTPUT SECTION.\nFILE-CONTROL.\n"
        " SELECT F1 ASSIGN TO 'no-such-f1' ORGANIZATION SEQUENTIAL FILE STATUS F1-ST.\n"
        " SELECT F2 ASSIGN TO 'no-such-f2' ORGANIZATION SEQUENTIAL FILE STATUS F2-ST.\n"
        " SELECT SW ASSIGN TO 'sort-work'.\n"
        "DATA DIVISION.\nFILE SECTION.\nFD F1.\n01 F1-REC PIC X(4).\nFD F2" +
        c.f2_clauses +
        ".\n01 F2-REC PIC X(4).\n"
        "SD SW.\n01 SW-REC PIC X(4).\n"
        "WORKING-STORAGE SECTION.\n01 F1-ST PIC XX.\n01 F2-ST PIC XX.\n"
        "PROCEDURE DIVISION.\nDECLARATIVES.\n" +
        c.declaratives + "END DECLARATIVES.\nMAIN-S SECTION.\nM1.\n" + c.main +
        " STOP RUN.\nH1.\n DISPLAY 'H1'.\nH2.\n DISPLAY 'H2'\n CLOSE F2\n STOP RUN.\n";
    if (testing::cobc_available()) {
      const std::string stem = "usemode" + std::to_string(index);
      std::filesystem::remove(dir / "no-such-f1");
      std::filesystem::remove(dir / "no-such-f2");
      const auto run = testing::cobc(dir, stem, source, "-free", true);
      ASSERT_TRUE(run.compiled) << c.label << "\n" << run.output;
      EXPECT_EQ(run.output, c.trace) << c.label;
    }
    EXPECT_EQ(dead_in_source(source, "usemode.cbl"), c.dead) << c.label;
    ++index;
  }
  if (testing::cobc_available()) ::unsetenv("COB_SET_DEBUG");
}

// Paragraphs in no section after END DECLARATIVES: the run starts at the
// first of them, and the USE section still runs only on its file's I/O.
TEST(DeadCode, DeclarativesThenParagraphsOutsideSections) {
  const std::string head =
      "DECLARATIVES.\nD1 SECTION.\n USE AFTER ERROR PROCEDURE ON IN-FILE.\nD1-P.\n DISPLAY 1.\n"
      "END DECLARATIVES.\nM1.\n ";
  EXPECT_EQ(dead_of(head + "OPEN INPUT IN-FILE\n PERFORM M3\n STOP RUN.\nM2.\n DISPLAY 2.\n"
                           "M3.\n DISPLAY 3.\n"),
            (Names{"M2"}));
  EXPECT_EQ(dead_of(head + "STOP RUN.\nM2.\n DISPLAY 2.\n"), (Names{"D1", "D1-P", "M2"}));
}

// NEXT SENTENCE goes on after the period that closes its sentence, past
// whatever the sentence still holds.
TEST(DeadCode, NextSentenceGoesOnAfterThePeriod) {
  const struct {
    const char* label;
    const char* procedure;
    Names dead;
  } cases[] = {
      {"skips the GO TO after END-IF",
       "A.\n IF WS-A = 1 NEXT SENTENCE END-IF GO TO C.\nB.\n STOP RUN.\nC.\n STOP RUN.\n",
       {}},
      {"the next sentence may still end the path",
       "A.\n IF WS-A = 1 NEXT SENTENCE END-IF GO TO C.\n GO TO C.\nB.\n DISPLAY 1.\nC.\n"
       " STOP RUN.\n",
       {"B"}},
      {"both arms leave the sentence",
       "A.\n IF WS-A = 1\n NEXT SENTENCE\n ELSE\n GO TO C\n END-IF\n DISPLAY 2.\n"
       " DISPLAY 3.\nB.\n STOP RUN.\nC.\n STOP RUN.\n",
       {}},
      {"without NEXT SENTENCE the GO TO always runs",
       "A.\n IF WS-A = 1 CONTINUE END-IF GO TO C.\nB.\n STOP RUN.\nC.\n STOP RUN.\n",
       {"B"}},
      {"in the last sentence it reaches the paragraph's end",
       "A.\n PERFORM P\n STOP RUN.\nP.\n IF WS-A = 1 NEXT SENTENCE END-IF STOP RUN.\nQ.\n"
       " DISPLAY 1.\n",
       {"Q"}},
      {"in a section's own statements",
       "S1 SECTION.\n IF WS-A = 1 NEXT SENTENCE END-IF GO TO P2.\nP1.\n STOP RUN.\nP2.\n"
       " STOP RUN.\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(dead_of(c.procedure), c.dead);
  }
}

// EXEC SQL WHENEVER ... GO TO: every executable SQL statement written after
// it, up to the next WHENEVER of that condition, may go to the label; the
// order is that of the source, whatever the walk reaches.
TEST(DeadCode, SqlWheneverLabels) {
  const char* select = " EXEC SQL SELECT C INTO :WS-A FROM T END-EXEC\n";
  const struct {
    const char* label;
    std::string procedure;
    Names dead;
  } cases[] = {
      {"later SQL reaches the label",
       std::string("A.\n EXEC SQL WHENEVER SQLERROR GO TO ERR-PARA END-EXEC\n") + select +
           " STOP RUN.\nERR-PARA.\n STOP RUN.\n",
       {}},
      {"SQL before the WHENEVER does not",
       std::string("A.\n") + select +
           " EXEC SQL WHENEVER SQLERROR GO TO ERR-PARA END-EXEC\n STOP RUN.\nERR-PARA.\n"
           " STOP RUN.\n",
       {"ERR-PARA"}},
      {"CONTINUE ends it",
       std::string("A.\n EXEC SQL WHENEVER SQLERROR GO TO ERR-PARA END-EXEC\n"
                   " EXEC SQL WHENEVER SQLERROR CONTINUE END-EXEC\n") +
           select + " STOP RUN.\nERR-PARA.\n STOP RUN.\n",
       {"ERR-PARA"}},
      {"each condition on its own",
       std::string("A.\n EXEC SQL WHENEVER NOT FOUND GO TO NF-PARA END-EXEC\n"
                   " EXEC SQL WHENEVER SQLERROR CONTINUE END-EXEC\n") +
           select + " STOP RUN.\nNF-PARA.\n STOP RUN.\nERR-PARA.\n STOP RUN.\n",
       {"ERR-PARA"}},
      {"a WHENEVER in a paragraph no run reaches still counts",
       std::string("A.\n GO TO C.\nB.\n EXEC SQL WHENEVER SQLERROR GOTO :E END-EXEC.\nC.\n") +
           select + " STOP RUN.\nE.\n STOP RUN.\n",
       {"B"}},
      {"declarations do not go there",
       std::string("A.\n EXEC SQL WHENEVER SQLWARNING GO TO E END-EXEC\n"
                   " EXEC SQL DECLARE C1 CURSOR FOR SELECT C FROM T END-EXEC\n"
                   " STOP RUN.\nE.\n STOP RUN.\n"),
       {"E"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(dead_of(c.procedure), c.dead);
  }
}

// The statements before the first paragraph header form the implicit
// paragraph "": the entry point, counted like any procedure.
TEST(DeadCode, ImplicitParagraph) {
  const auto program = testing::program_of(
      " PERFORM B\n STOP RUN.\nA.\n DISPLAY 1.\nB.\n"
      " DISPLAY 2.\n");
  ASSERT_TRUE(program);
  const DeadCodeReport report = DeadCodeAnalyzer().analyze(*program);
  EXPECT_EQ(report.total_procedures, 3u);
  ASSERT_EQ(report.dead_count(), 1u);
  EXPECT_EQ(report.dead_items[0].name, "A");
}

// Paragraphs of one name in several sections are procedures of their own:
// an unqualified reference goes to the paragraph of the section it is
// written in, "P OF S" / "P IN S" to that of S. Dead items are written
// NAME@line (the procedure text starts on line 7). Each program runs under
// cobc, a DISPLAY in each paragraph; the compiler rejects an unqualified
// reference from a third section as ambiguous, and then every paragraph it
// may denote stays live.
TEST(DeadCode, SameParagraphNameInSeveralSections) {
  const std::string two =  // lines 9 to 14
      "A-S SECTION.\nA1. DISPLAY 'A1'. GO TO X-EXIT.\nX-EXIT. DISPLAY 'AX'.\n"
      "B-S SECTION.\nB1. DISPLAY 'B1'. GO TO X-EXIT.\nX-EXIT. DISPLAY 'BX'.\n";
  const struct {
    const char* label;
    std::string procedure;
    const char* trace;  // null: cobc rejects the program
    Names dead;
  } cases[] = {
      {"an unqualified GO TO stays in its section",
       "MAIN-S SECTION.\nM1. PERFORM A-S. STOP RUN.\n" + two,
       "A1\nAX\n",
       {"B-S@12", "B1@13", "X-EXIT@14"}},
      {"a qualified PERFORM runs the other section's paragraph",
       "MAIN-S SECTION.\nM1. PERFORM X-EXIT OF B-S. STOP RUN.\n" + two,
       "BX\n",
       {"A-S@9", "A1@10", "X-EXIT@11", "B1@13"}},
      {"a THRU range ends at the qualified paragraph",
       "MAIN-S SECTION.\nM1. PERFORM B1 THRU X-EXIT IN B-S. STOP RUN.\n" + two,
       "B1\nBX\n",
       {"A-S@9", "A1@10", "X-EXIT@11"}},
      {"GO TO DEPENDING ON picks its own section's paragraph",
       "MAIN-S SECTION.\nM1. PERFORM C-S. STOP RUN.\n"
       "A-S SECTION.\nA1. DISPLAY 'A1'.\nX-EXIT. DISPLAY 'AX'.\n"
       "C-S SECTION.\nC0. MOVE 1 TO WS-A. GO TO X-EXIT DEPENDING ON WS-A.\n"
       "X-EXIT. DISPLAY 'CX'.\n",
       "CX\n",
       {"A-S@9", "A1@10", "X-EXIT@11"}},
      {"an ALTER sends a GO TO to the qualified paragraph",
       "MAIN-S SECTION.\nM1. ALTER P-SW TO PROCEED TO X-EXIT OF B-S. PERFORM P-SW.\n"
       "A-S SECTION.\nP-SW. GO TO A1.\nA1. DISPLAY 'A1'.\nX-EXIT. DISPLAY 'AX'.\n"
       "B-S SECTION.\nX-EXIT. DISPLAY 'BX'.\n",
       "BX\n",
       {"A1@11", "X-EXIT@12"}},
      {"an ambiguous reference keeps every paragraph it may mean",
       "MAIN-S SECTION.\nM1. PERFORM X-EXIT. STOP RUN.\n"
       "A-S SECTION.\nX-EXIT. DISPLAY 'AX'.\nB-S SECTION.\nX-EXIT. DISPLAY 'BX'.\n",
       nullptr,
       {}},
  };
  static const auto dir = testing::make_scratch_dir("korvane-dead-sections-");
  int index = 0;
  for (const auto& c : cases) {
    const std::string source =
        "IDENTIFICATION DIVISION.\nPROGRAM-ID. SECTS.\nDATA DIVISION.\n"
        "WORKING-STORAGE SECTION.\n01 WS-A PIC 9 VALUE 0.\nPROCEDURE DIVISION.\n" +
        c.procedure;
    if (testing::cobc_available()) {
      const auto run = testing::cobc(dir, "sects" + std::to_string(index++), source, "-free", true);
      if (c.trace == nullptr) {
        EXPECT_FALSE(run.compiled) << c.label;
        EXPECT_NE(run.output.find("ambiguous"), std::string::npos) << c.label << run.output;
      } else {
        ASSERT_TRUE(run.compiled) << c.label << "\n" << run.output;
        EXPECT_EQ(run.output, c.trace) << c.label;
      }
    }
    const frontend::ParseResult parsed = frontend::parse_cobol(
        source, "sects.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
    ASSERT_TRUE(parsed.ast) << c.label;
    const DeadCodeReport report = DeadCodeAnalyzer().analyze(*parsed.ast);
    Names dead;
    for (const DeadCodeItem& item : report.dead_items)
      dead.push_back(item.name + "@" + std::to_string(item.location.line));
    EXPECT_EQ(dead, c.dead) << c.label;
    EXPECT_EQ(report.referenced_procedures + c.dead.size(), report.total_procedures) << c.label;
  }
}

// 100,000 paragraphs, each falling through into the next.
TEST(DeadCode, ManyParagraphs) {
  std::string procedure;
  for (int i = 0; i < 100000; ++i) procedure += "P" + std::to_string(i) + ".\n CONTINUE.\n";
  procedure += "PZ.\n STOP RUN.\nPDEAD.\n CONTINUE.\n";
  const auto program = testing::program_of(procedure);
  ASSERT_TRUE(program);
  const DeadCodeReport report = DeadCodeAnalyzer().analyze(*program);
  EXPECT_EQ(report.total_procedures, 100002u);
  ASSERT_EQ(report.dead_count(), 1u);
  EXPECT_EQ(report.dead_items[0].name, "PDEAD");
}

}  // namespace
}  // namespace korvane::analysis
