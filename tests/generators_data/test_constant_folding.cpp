// Constant folding through the layout index: the straight-path walk, the
// exact arithmetic folds, forgetting what unexecuted code could write, and
// the decided soundness rules (group and overlay writes, READ/ACCEPT, loop
// variables, walks that do not end the run, exactness, step budget).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include "korvane/analysis/constant_folding.hpp"
#include "korvane/generators/data/fold_lookup.hpp"
#include "korvane/generators/data/program_layout.hpp"

#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/frontend/parser.hpp"
#include "layout_program.hpp"
#include "program_fixture.hpp"
#include "scratch_dir.hpp"

namespace {

using korvane::analysis::ConstantFolder;
using korvane::analysis::FoldField;
using korvane::generators::data::IndexFieldLookup;
using korvane::generators::data::ProgramLayoutIndex;
using Known = std::map<std::string, std::string>;
using Seeds = std::vector<std::pair<std::string, std::string>>;

const char* kStorage =
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS.\n"
    "           05 A PIC 9(3).\n"
    "           05 B PIC 9(3).\n"
    "           05 C PIC 9.\n"
    "           05 D PIC 9(3).\n"
    "           05 S PIC S9(3)V99.\n"
    "           05 V PIC 9V9.\n"
    "           05 V2 PIC 99V9.\n"
    "           05 T PIC X(5).\n"
    "           05 T2 PIC X(10).\n"
    "           05 E PIC ZZ9.\n"
    "           05 I PIC 99.\n"
    "           05 GRP.\n"
    "               10 G1 PIC 9.\n"
    "               10 G2 PIC X(2).\n"
    "           05 GRP-X REDEFINES GRP PIC X(3).\n"
    "           05 FLAG PIC X.\n"
    "               88 FLAG-ON VALUE 'Y'.\n"
    "           05 W PIC V9(28).\n";

Known fold(const std::string& procedure, const std::optional<Seeds>& seeds = std::nullopt,
           const std::string& storage = kStorage,
           std::int64_t budget = ConstantFolder::kDefaultStepBudget,
           std::vector<std::string>* notes = nullptr) {
  auto ast = korvane::testing::parse_layout_program(storage, procedure);
  EXPECT_TRUE(ast);
  if (!ast) return {};
  auto index = ProgramLayoutIndex::build(ast);
  IndexFieldLookup lookup(*index);
  auto result = ConstantFolder().fold(*ast, lookup, seeds, budget);
  if (notes) *notes = result.notes;
  return result.known;
}

TEST(ConstantFolding, MoveAndDisplay) {
  struct Case {
    const char* procedure;
    Known expected;
  };
  const Case cases[] = {
      {"           MOVE 5 TO A.\n           DISPLAY A.\n           STOP RUN.\n", {{"WS.A", "5"}}},
      {"           MOVE 1 TO A. DISPLAY A. MOVE 2 TO A. STOP RUN.\n", {{"WS.A", "2"}}},
      {"           DISPLAY A. MOVE 3 TO A. STOP RUN.\n", {{"WS.A", "3"}}},
      {"           MOVE 12.5 TO S. DISPLAY S. STOP RUN.\n", {{"WS.S", "12.50"}}},
      // A receiver keeps the digits its PICTURE has room for, unsigned
      // without the sign.
      {"           MOVE 12.345 TO S. DISPLAY S. STOP RUN.\n", {{"WS.S", "12.34"}}},
      {"           MOVE -1 TO A. DISPLAY A. STOP RUN.\n", {{"WS.A", "1"}}},
      {"           MOVE 1000 TO A. DISPLAY A. STOP RUN.\n", {{"WS.A", "0"}}},
      {"           MOVE 'HELLO WORLD' TO T. DISPLAY T. STOP RUN.\n", {{"WS.T", "HELLO"}}},
      {"           MOVE 'AB' TO T. DISPLAY T. STOP RUN.\n", {{"WS.T", "AB"}}},
      {"           MOVE 123 TO T. DISPLAY T. STOP RUN.\n", {{"WS.T", "123"}}},
      {"           MOVE '123' TO A. DISPLAY A. STOP RUN.\n", {}},
      {"           MOVE ZERO TO A. DISPLAY A. STOP RUN.\n", {{"WS.A", "0"}}},
      {"           MOVE 5 TO E. DISPLAY E. STOP RUN.\n", {{"WS.E", "  5"}}},
      {"           MOVE 'ABCDEFGHIJ' TO T2. MOVE T2 TO T. DISPLAY T T2. STOP RUN.\n",
       {{"WS.T", "ABCDE"}, {"WS.T2", "ABCDEFGHIJ"}}},
      {"           MOVE 7 TO A. MOVE A TO B A. DISPLAY A B. STOP RUN.\n",
       {{"WS.A", "7"}, {"WS.B", "7"}}},
      {"           MOVE 'Y' TO FLAG. DISPLAY FLAG-ON. STOP RUN.\n", {{"WS.FLAG", "Y"}}},
      {"           DISPLAY 'LITERAL' UNDECLARED. STOP RUN.\n", {}},
      {"           STOP RUN. DISPLAY A.\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(fold(c.procedure), c.expected) << c.procedure;
}

// Under DECIMAL-POINT IS COMMA a number writes its decimal point as a
// comma: the fold reads 12,5 as 12.5 in a MOVE, an arithmetic statement and
// a COMPUTE, and knows what the same program written with periods knows
// (cobc displays 125 0175 1875 for X Z W).
TEST(ConstantFolding, DecimalCommaNumbers) {
  const auto program = [](bool comma) {
    std::string text =
        "       IDENTIFICATION DIVISION.\n"
        "       PROGRAM-ID. DCFOLD.\n";
    if (comma)
      text +=
          "       ENVIRONMENT DIVISION.\n"
          "       CONFIGURATION SECTION.\n"
          "       SPECIAL-NAMES.\n"
          "           DECIMAL-POINT IS COMMA.\n";
    text +=
        "       DATA DIVISION.\n"
        "       WORKING-STORAGE SECTION.\n"
        "       01 X PIC 99V9.\n"
        "       01 Y PIC 99V9.\n"
        "       01 Z PIC 99V99.\n"
        "       01 W PIC 99V99.\n"
        "       PROCEDURE DIVISION.\n"
        "           MOVE 12,5 TO X\n"
        "           MOVE 1,5 TO Y\n"
        "           ADD 0,25 TO Y GIVING Z\n"
        "           COMPUTE W = X * 1,5\n"
        "           DISPLAY X Z W\n"
        "           STOP RUN.\n";
    if (!comma) std::replace(text.begin(), text.end(), ',', '.');
    return text;
  };
  Known known[2];
  for (bool comma : {false, true}) {
    const korvane::frontend::ParseResult r =
        korvane::frontend::parse_cobol(program(comma), "t.cbl");
    ASSERT_TRUE(r.ast);
    auto index = ProgramLayoutIndex::build(r.ast);
    IndexFieldLookup lookup(*index);
    known[comma] = ConstantFolder().fold(*r.ast, lookup, std::nullopt).known;
  }
  EXPECT_EQ(known[1], (Known{{"X", "12.5"}, {"Z", "1.75"}, {"W", "18.75"}}));
  EXPECT_EQ(known[1], known[0]);
}

TEST(ConstantFolding, Arithmetic) {
  struct Case {
    const char* procedure;
    Known expected;
  };
  const Case cases[] = {
      {"           MOVE 41 TO A. ADD 1 TO A. DISPLAY A. STOP RUN.\n", {{"WS.A", "42"}}},
      // Repeated sending operands count each time.
      {"           MOVE 0 TO A. ADD 1 1 TO A. DISPLAY A. STOP RUN.\n", {{"WS.A", "2"}}},
      {"           MOVE 3 TO A. ADD A TO A. DISPLAY A. STOP RUN.\n", {{"WS.A", "6"}}},
      {"           MOVE 1 TO A. MOVE 2 TO B. ADD A B TO A. DISPLAY A. STOP RUN.\n",
       {{"WS.A", "4"}}},
      {"           MOVE 5 TO A. MOVE 7 TO B. ADD A TO B GIVING C D. DISPLAY C D.\n"
       "           STOP RUN.\n",
       {{"WS.D", "12"}}},
      {"           MOVE 9 TO C. ADD 1 TO C. DISPLAY C. STOP RUN.\n", {}},
      {"           MOVE 3 TO A. SUBTRACT 5 FROM A. DISPLAY A. STOP RUN.\n", {}},
      {"           MOVE 3 TO S. SUBTRACT 5 FROM S. DISPLAY S. STOP RUN.\n", {{"WS.S", "-2.00"}}},
      {"           MOVE 1 TO A. MOVE 1 TO B. ADD A TO B ROUNDED. DISPLAY B. STOP RUN.\n",
       {{"WS.B", "2"}}},
      {"           MOVE 4 TO B. MULTIPLY 3 BY B. DISPLAY B. STOP RUN.\n", {{"WS.B", "12"}}},
      {"           MOVE 3 TO A. MULTIPLY 1.5 BY A. DISPLAY A. STOP RUN.\n", {}},
      {"           MOVE 3 TO V. MULTIPLY 1.5 BY V. DISPLAY V. STOP RUN.\n", {{"WS.V", "4.5"}}},
      {"           MOVE 4 TO A. MULTIPLY A BY A. DISPLAY A. STOP RUN.\n", {{"WS.A", "16"}}},
      {"           MOVE 10 TO V2. DIVIDE 4 INTO V2. DISPLAY V2. STOP RUN.\n", {{"WS.V2", "2.5"}}},
      {"           MOVE 10 TO A. DIVIDE 4 INTO A. DISPLAY A. STOP RUN.\n", {}},
      {"           MOVE 10 TO A. DIVIDE 3 INTO A. DISPLAY A. STOP RUN.\n", {}},
      {"           MOVE 10 TO A. DIVIDE 0 INTO A. DISPLAY A. STOP RUN.\n", {}},
      {"           MOVE 10 TO A. MOVE 4 TO B. DIVIDE A BY B GIVING V.\n"
       "           DISPLAY V. STOP RUN.\n",
       {{"WS.V", "2.5"}}},
      {"           MOVE 10 TO A. MOVE 4 TO B. DIVIDE A BY B GIVING V REMAINDER C.\n"
       "           DISPLAY V C. STOP RUN.\n",
       {{"WS.V", "2.5"}}},
      {"           MOVE 4 TO A. COMPUTE B = (A + 1) * 2. DISPLAY B. STOP RUN.\n", {{"WS.B", "10"}}},
      {"           MOVE 4 TO A. COMPUTE B ROUNDED = A + 1. DISPLAY B. STOP RUN.\n",
       {{"WS.B", "5"}}},
      {"           COMPUTE V = 10 / 4. DISPLAY V. STOP RUN.\n", {{"WS.V", "2.5"}}},
      {"           COMPUTE S = 1 / 3. DISPLAY S. STOP RUN.\n", {}},
      // The rounded quotient would fit 28 decimal places, but it is not exact.
      {"           COMPUTE W = 1 / 3. DISPLAY W. STOP RUN.\n", {}},
      {"           COMPUTE W = 1 / 8. DISPLAY W. STOP RUN.\n",
       {{"WS.W", "0.1250000000000000000000000000"}}},
      {"           COMPUTE A = 2 ** 3. DISPLAY A. STOP RUN.\n", {{"WS.A", "8"}}},
      {"           COMPUTE A = 2 ** 0.5. DISPLAY A. STOP RUN.\n", {}},
      {"           COMPUTE A = 0 ** 0. DISPLAY A. STOP RUN.\n", {}},
      {"           MOVE 5 TO A. COMPUTE S = - A. DISPLAY S. STOP RUN.\n", {{"WS.S", "-5.00"}}},
      // (-2) ** 2: the sign binds first, as the compiler reads it.
      {"           COMPUTE S = - 2 ** 2. DISPLAY S. STOP RUN.\n", {{"WS.S", "4.00"}}},
      {"           COMPUTE S = 3 - - 2 ** 2. DISPLAY S. STOP RUN.\n", {{"WS.S", "-1.00"}}},
      {"           MOVE 7 TO A. COMPUTE A = A + 1. DISPLAY A. STOP RUN.\n", {{"WS.A", "8"}}},
      {"           MOVE 1 TO A. COMPUTE B = FUNCTION MAX(A, 2). DISPLAY B. STOP RUN.\n", {}},
      // 5 fits A: no size error, the phrase does not run.
      {"           MOVE 5 TO A. COMPUTE A = 5 ON SIZE ERROR MOVE 0 TO A\n"
       "           END-COMPUTE. DISPLAY A. STOP RUN.\n",
       {{"WS.A", "5"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fold(c.procedure), c.expected) << c.procedure;
}

TEST(ConstantFolding, UnexecutedCodeIsForgotten) {
  struct Case {
    const char* procedure;
    Known expected;
  };
  const Case cases[] = {
      {"           MOVE 1 TO A B C. IF D = 1 MOVE 2 TO A ELSE PERFORM P END-IF.\n"
       "           DISPLAY A B C. STOP RUN.\n"
       "       P.\n           ADD 1 TO B.\n",
       {{"WS.C", "1"}}},
      {"           MOVE 1 TO A. EVALUATE TRUE WHEN OTHER MOVE 3 TO A END-EVALUATE.\n"
       "           DISPLAY A. STOP RUN.\n",
       {}},
      {"           MOVE 5 TO A. PERFORM P. DISPLAY A. STOP RUN.\n       P.\n"
       "           MOVE 7 TO A.\n",
       {{"WS.A", "7"}}},
      // P of S2 and P of S1: a reference resolves in its own section or by
      // its qualifier.
      {"           PERFORM Q. DISPLAY A. STOP RUN.\n       S1 SECTION.\n       P.\n"
       "           MOVE 1 TO A.\n       S2 SECTION.\n       Q.\n"
       "           PERFORM P.\n       P.\n           MOVE 2 TO A.\n",
       {{"WS.A", "2"}}},
      {"           PERFORM Q. DISPLAY A. STOP RUN.\n       S1 SECTION.\n       P.\n"
       "           MOVE 1 TO A.\n       S2 SECTION.\n       Q.\n"
       "           PERFORM P OF S1.\n       P.\n           MOVE 2 TO A.\n",
       {{"WS.A", "1"}}},
      // A known count: the range runs that many times, none included.
      {"           MOVE 5 TO A. PERFORM P 3 TIMES. DISPLAY A. STOP RUN.\n       P.\n"
       "           MOVE 7 TO A.\n",
       {{"WS.A", "7"}}},
      {"           MOVE 5 TO A. PERFORM P 0 TIMES. DISPLAY A. STOP RUN.\n       P.\n"
       "           MOVE 7 TO A.\n",
       {{"WS.A", "5"}}},
      {"           MOVE 5 TO A. PERFORM P D TIMES. DISPLAY A. STOP RUN.\n       P.\n"
       "           MOVE 7 TO A.\n",
       {}},
      // BY CONTENT passes a copy; BY REFERENCE (the default) lets SUB change A.
      {"           MOVE 5 TO A. CALL 'SUB' USING BY CONTENT A. DISPLAY A. STOP RUN.\n",
       {{"WS.A", "5"}}},
      {"           MOVE 5 TO A. CALL 'SUB' USING A. DISPLAY A. STOP RUN.\n", {}},
      {"           MOVE 5 TO A. CALL 'SUB' USING BY VALUE B BY REFERENCE A.\n"
       "           DISPLAY A. STOP RUN.\n",
       {}},
      {"           MOVE 5 TO A. INITIALIZE B. DISPLAY A. STOP RUN.\n", {{"WS.A", "5"}}},
      {"           MOVE 5 TO A. EXIT. DISPLAY A. STOP RUN.\n", {{"WS.A", "5"}}},
      {"           MOVE 'A' TO T.\n           EXEC CICS RECEIVE INTO(T) LENGTH(5) END-EXEC.\n"
       "           DISPLAY T. STOP RUN.\n",
       {}},
      {"           MOVE 'A' TO T.\n           EXEC SQL SELECT X INTO :T FROM TB END-EXEC.\n"
       "           DISPLAY T. STOP RUN.\n",
       {}},
      {"           PERFORM P. DISPLAY A. STOP RUN.\n       P.\n           MOVE 1 TO A.\n"
       "           GOBACK.\n",
       {}},
      // A host variable an EXEC block only sends keeps its value; one it
      // stores into (INTO, RESP, a CALL argument, a queue ITEM) does not.
      {"           MOVE 'A' TO T.\n           EXEC SQL UPDATE TB SET X = :T END-EXEC.\n"
       "           DISPLAY T. STOP RUN.\n",
       {{"WS.T", "A"}}},
      {"           MOVE 5 TO A.\n           EXEC SQL CALL PR (:A) END-EXEC.\n"
       "           DISPLAY A. STOP RUN.\n",
       {}},
      {"           MOVE 'A' TO T. MOVE 5 TO A.\n"
       "           EXEC CICS SEND FROM(T) LENGTH(5) RESP(A) END-EXEC.\n"
       "           DISPLAY T A. STOP RUN.\n",
       {{"WS.T", "A"}}},
      {"           MOVE 'A' TO T. MOVE 5 TO A.\n"
       "           EXEC CICS WRITEQ TS QUEUE('Q') FROM(T) ITEM(A) END-EXEC.\n"
       "           DISPLAY T A. STOP RUN.\n",
       {{"WS.T", "A"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fold(c.procedure), c.expected) << c.procedure;
}

TEST(ConstantFolding, WritesThroughGroupsAndOverlaysForgetWhatTheyCover) {
  struct Case {
    const char* procedure;
    Known expected;
  };
  const Case cases[] = {
      {"           MOVE 5 TO G1. INITIALIZE GRP. DISPLAY G1. STOP RUN.\n", {{"WS.GRP.G1", "0"}}},
      {"           MOVE 5 TO G1. INITIALIZE GRP-X. DISPLAY G1. STOP RUN.\n", {}},
      // SPACES fill the group: the text under it holds them, the number no
      // number.
      {"           MOVE 5 TO G1. MOVE 'AB' TO G2.\n"
       "           MOVE SPACES TO GRP. DISPLAY G1 G2. STOP RUN.\n",
       {{"WS.GRP.G2", "  "}}},
      {"           MOVE 5 TO G1. MOVE 'XYZ' TO GRP-X. DISPLAY G1 GRP-X. STOP RUN.\n",
       {{"WS.GRP-X", "XYZ"}}},
      {"           MOVE 'XYZ' TO GRP-X. MOVE 5 TO G1. DISPLAY G1 GRP-X. STOP RUN.\n",
       {{"WS.GRP.G1", "5"}}},
      {"           MOVE 5 TO G1. CALL 'SUB' USING GRP. DISPLAY G1. STOP RUN.\n", {}},
      {"           MOVE 5 TO A. MOVE 5 TO G1. MOVE CORRESPONDING WS TO WS.\n"
       "           DISPLAY A G1. STOP RUN.\n",
       {}},
      {"           MOVE 'N' TO FLAG. SET FLAG-ON TO TRUE. DISPLAY FLAG. STOP RUN.\n",
       {{"WS.FLAG", "Y"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fold(c.procedure), c.expected) << c.procedure;
}

// A receiver of a table of millions of entries is not spelled out byte by
// byte: what a move into it writes is forgotten, what it does not reach is
// kept.
TEST(ConstantFolding, MovesIntoHugeReceiversForgetWhatTheyCover) {
  const char* storage =
      "       WORKING-STORAGE SECTION.\n"
      "       01 BIG.\n"
      "           05 A PIC 9(3).\n"
      "           05 HX PIC X(999999999).\n"
      "           05 HG.\n"
      "               10 HG1 PIC X(3).\n"
      "               10 HG2 PIC X(100) OCCURS 99999999.\n";
  struct Case {
    const char* statement;
    Known expected;
  };
  const Case cases[] = {
      {"MOVE ALL 'AB' TO HG", {{"BIG.A", "5"}}},
      {"MOVE 'AB' TO HG", {{"BIG.A", "5"}}},
      {"MOVE SPACES TO HG", {{"BIG.A", "5"}}},
      {"MOVE ALL 'X' TO HX", {{"BIG.A", "5"}, {"BIG.HG.HG1", "ZZZ"}}},
  };
  for (const Case& c : cases) {
    const std::string procedure =
        std::string("           MOVE 5 TO A. MOVE 'ZZZ' TO HG1.\n           ") + c.statement +
        ".\n           DISPLAY A HG1 HX. STOP RUN.\n";
    EXPECT_EQ(fold(procedure, std::nullopt, storage), c.expected) << c.statement;
  }
}

TEST(ConstantFolding, AcceptAndReadRefillFromSeedsOrForget) {
  const std::string storage =
      "       FILE SECTION.\n"
      "       FD IN-FILE.\n"
      "       01 IN-REC.\n"
      "           05 IN-A PIC 9(3).\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 WS.\n"
      "           05 A PIC 9(3).\n"
      "           05 B PIC 9(3).\n";
  const std::string env_div = "";  // the FD needs no SELECT for the record area to be the file's
  (void)env_div;
  EXPECT_EQ(fold("           MOVE 5 TO A. ACCEPT A. DISPLAY A. STOP RUN.\n", std::nullopt, storage),
            Known{});
  EXPECT_EQ(
      fold("           MOVE 5 TO A. ACCEPT A. DISPLAY A. STOP RUN.\n", Seeds{{"A", "9"}}, storage),
      (Known{{"WS.A", "9"}}));
  EXPECT_EQ(fold("           MOVE 5 TO IN-A. READ IN-FILE. DISPLAY IN-A. STOP RUN.\n", std::nullopt,
                 storage),
            Known{});
  EXPECT_EQ(fold("           MOVE 5 TO B. READ IN-FILE INTO B. DISPLAY B. STOP RUN.\n",
                 std::nullopt, storage),
            Known{});
  EXPECT_EQ(fold("           MOVE 5 TO B. READ IN-FILE INTO B AT END MOVE 1 TO A.\n"
                 "           DISPLAY B A. STOP RUN.\n",
                 Seeds{{"WS.B", "4"}, {"A", "2"}}, storage),
            (Known{{"WS.B", "4"}}));
}

// A loop variable is known after the loop only where the loop's own
// stepping sets it (below); otherwise it is forgotten.
TEST(ConstantFolding, LoopVariablesAreForgotten) {
  EXPECT_EQ(fold("           MOVE 1 TO I. PERFORM P VARYING I FROM 1 BY 1 UNTIL I > 3.\n"
                 "           DISPLAY I. STOP RUN.\n       P.\n           CONTINUE.\n"),
            (Known{{"WS.I", "4"}}));
  EXPECT_EQ(fold("           MOVE 1 TO I. PERFORM P VARYING I FROM 1 BY 1 UNTIL I > 3.\n"
                 "           DISPLAY I. STOP RUN.\n       P.\n           ADD 1 TO I.\n"),
            Known{});
  EXPECT_EQ(fold("           MOVE 1 TO I. IF A = 1 PERFORM VARYING I FROM 1 BY 1 UNTIL I > 3\n"
                 "           CONTINUE END-PERFORM END-IF. DISPLAY I. STOP RUN.\n"),
            Known{});
}

TEST(ConstantFolding, WalkThatDoesNotEndTheRunForgetsTheRest) {
  // Falling off the entry paragraph runs on into the next one, and running
  // past the last paragraph ends the run.
  EXPECT_EQ(fold("           MOVE 1 TO A. DISPLAY A.\n       NEXT-PARA.\n"
                 "           MOVE 2 TO A.\n"),
            (Known{{"WS.A", "2"}}));
  EXPECT_EQ(fold("           MOVE 1 TO A. DISPLAY A. PERFORM LAST-PARA.\n       NEXT-PARA.\n"
                 "           ADD 2 TO A.\n       LAST-PARA.\n           ADD 3 TO A.\n"),
            (Known{{"WS.A", "9"}}));
  // A plain GO TO goes on at its target.
  EXPECT_EQ(fold("           MOVE 1 TO A. DISPLAY A. GO TO NEXT-PARA.\n       NEXT-PARA.\n"
                 "           MOVE 2 TO A. STOP RUN.\n"),
            (Known{{"WS.A", "2"}}));
  // Any paragraph may run again after a jump the walk cannot follow (GO TO
  // DEPENDING ON), so only fields nothing in the PROCEDURE DIVISION writes
  // stay known.
  EXPECT_EQ(fold("           DISPLAY A C. GO TO NEXT-PARA DEPENDING ON C.\n       NEXT-PARA.\n"
                 "           MOVE 2 TO A. STOP RUN.\n",
                 Seeds{{"A", "1"}, {"C", "3"}}),
            (Known{{"WS.C", "3"}}));
  EXPECT_EQ(fold("           MOVE 1 TO A. DISPLAY A. GOBACK.\n       NEXT-PARA.\n"
                 "           MOVE 2 TO A.\n"),
            (Known{{"WS.A", "1"}}));
}

TEST(ConstantFolding, ExitProgramEndsOnlyACalledProgram) {
  // Run as a main program, execution goes on after EXIT PROGRAM.
  const std::string procedure =
      "           MOVE 1 TO A. DISPLAY A. EXIT PROGRAM.\n"
      "           MOVE 2 TO A. STOP RUN.\n";
  EXPECT_EQ(fold(procedure), (Known{{"WS.A", "2"}}));
  // Given a USING list it is surely called and returns there.
  std::string text = korvane::testing::layout_program_text(
      kStorage + std::string("       LINKAGE SECTION.\n       01 L PIC X.\n"), procedure);
  text.replace(text.find("PROCEDURE DIVISION."), 19, "PROCEDURE DIVISION USING L.");
  auto ast = korvane::frontend::parse_cobol(text, "t.cbl").ast;
  ASSERT_TRUE(ast);
  auto index = ProgramLayoutIndex::build(ast);
  IndexFieldLookup lookup(*index);
  EXPECT_EQ(ConstantFolder().fold(*ast, lookup, std::nullopt).known, (Known{{"WS.A", "1"}}));
}

TEST(ConstantFolding, SeedsAndRendering) {
  EXPECT_EQ(fold("           DISPLAY A S T. STOP RUN.\n",
                 Seeds{{"A", " 12 "}, {"WS.S", "-0.05"}, {"T", "TOO LONG TEXT"}, {"B", "abc"}}),
            (Known{{"WS.A", "12"}, {"WS.S", "-0.05"}, {"WS.T", "TOO LONG TEXT"}}));
  EXPECT_EQ(fold("           DISPLAY A. STOP RUN.\n", Seeds{{"A", "1"}, {"WS.A", "2"}}),
            (Known{{"WS.A", "2"}}));
  EXPECT_EQ(fold("           DISPLAY A. STOP RUN.\n", Seeds{{"A", "1E2"}}),
            (Known{{"WS.A", "100"}}));
  EXPECT_EQ(fold("           DISPLAY T. STOP RUN.\n", Seeds{{"T", ""}}), (Known{{"WS.T", ""}}));
}

TEST(ConstantFolding, ExponentialPerformGraphEndsWithinBudget) {
  std::string procedure = "           PERFORM P0. DISPLAY A. STOP RUN.\n";
  for (int i = 0; i < 40; ++i) {
    procedure += "       P" + std::to_string(i) + ".\n";
    procedure += "           IF A = 1 PERFORM P" + std::to_string(i + 1) + " END-IF.\n";
    procedure += "           PERFORM P" + std::to_string(i + 1) + ".\n";
    procedure += "           PERFORM P" + std::to_string(i + 1) + ".\n";
  }
  procedure += "       P40.\n           ADD 1 TO B.\n";
  std::vector<std::string> notes;
  const Known known = fold(procedure, Seeds{{"A", "1"}}, kStorage, 100000, &notes);
  EXPECT_TRUE(known.empty());
  ASSERT_EQ(notes.size(), 1u);
}

// A whole program: the storage of kStorage plus a sort file and a table,
// and a PROCEDURE DIVISION given from its first line on (sections or not).
Known fold_procedure(const std::string& procedure, const std::optional<Seeds>& seeds = {}) {
  const std::string text =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. FOLDT.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT SRT ASSIGN TO 'SRTWORK'.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       SD SRT.\n"
      "       01 SRT-REC.\n"
      "           05 SK PIC 9(3).\n" +
      std::string(kStorage) +
      "       01 TBL.\n"
      "           05 TE PIC 9(3) OCCURS 5 INDEXED BY TX.\n"
      "       PROCEDURE DIVISION.\n" +
      procedure;
  auto parsed = korvane::frontend::parse_cobol(text, "t.cbl");
  EXPECT_TRUE(parsed.ast);
  if (!parsed.ast) return {};
  auto index = ProgramLayoutIndex::build(parsed.ast);
  IndexFieldLookup lookup(*index);
  return ConstantFolder().fold(*parsed.ast, lookup, seeds).known;
}

// Each way code runs or writes beside the straight path is either walked
// or forgotten; each way control can leave the walked path makes the walk's
// values no longer the run's.
TEST(ConstantFolding, EveryWayCodeRunsIsWalkedOrForgotten) {
  struct Case {
    const char* what;
    const char* procedure;
    Known expected;
  };
  const Case cases[] = {
      {"a performed section is walked, its leading statements first",
       "       MAIN-S SECTION.\n           MOVE 1 TO A.\n           PERFORM S2.\n"
       "           DISPLAY A B. STOP RUN.\n       S2 SECTION.\n           MOVE 2 TO A.\n"
       "       S2-P.\n           MOVE 3 TO B.\n",
       {{"WS.A", "2"}, {"WS.B", "3"}}},
      {"a section performed under a condition forgets what all its paragraphs write",
       "       MAIN-S SECTION.\n           MOVE 1 TO A B C.\n"
       "           IF D = 1 PERFORM S2 END-IF.\n           DISPLAY A B C. STOP RUN.\n"
       "       S2 SECTION.\n           MOVE 2 TO A.\n       S2-P.\n           MOVE 3 TO B.\n",
       {{"WS.C", "1"}}},
      {"a paragraph qualified by its section",
       "       MAIN-S SECTION.\n           MOVE 1 TO A.\n           PERFORM S2-P OF S2.\n"
       "           DISPLAY A. STOP RUN.\n       S2 SECTION.\n       S2-P.\n"
       "           MOVE 3 TO A.\n",
       {{"WS.A", "3"}}},
      {"a range reaching further than one forgotten before is still forgotten to its end",
       "       MAIN-PARA.\n           MOVE 1 TO A B.\n"
       "           IF D = 1 PERFORM PA PERFORM PA THRU PB END-IF.\n"
       "           DISPLAY A B. STOP RUN.\n       PA.\n           MOVE 2 TO A.\n"
       "       PB.\n           MOVE 2 TO B.\n",
       {}},
      {"SORT input and output procedures run once each, an AT END phrase maybe",
       "       MAIN-PARA.\n           MOVE 1 TO A B C.\n"
       "           SORT SRT ON ASCENDING KEY SK INPUT PROCEDURE SIN\n"
       "               OUTPUT PROCEDURE SOUT.\n           DISPLAY A B C. STOP RUN.\n"
       "       SIN.\n           MOVE 2 TO A. RELEASE SRT-REC.\n"
       "       SOUT.\n           RETURN SRT AT END MOVE 3 TO B END-RETURN.\n",
       {{"WS.A", "2"}, {"WS.C", "1"}}},
      {"statements of SEARCH WHEN phrases and the VARYING item are forgotten",
       "       MAIN-PARA.\n           MOVE 1 TO A B C.\n           SET TX TO 1.\n"
       "           SEARCH TE VARYING C AT END MOVE 9 TO D\n"
       "               WHEN TE(TX) = 5 MOVE 2 TO A\n               WHEN TE(TX) = 6 PERFORM PB\n"
       "           END-SEARCH.\n           DISPLAY A B C. STOP RUN.\n"
       "       PB.\n           MOVE 2 TO B.\n",
       {}},
      {"UNSTRING forgets its DELIMITER IN and POINTER items",
       "       MAIN-PARA.\n           MOVE 1 TO A C I.\n           MOVE 'X' TO FLAG.\n"
       "           UNSTRING T2 DELIMITED BY ',' INTO T DELIMITER IN FLAG.\n"
       "           UNSTRING T2 DELIMITED BY ',' INTO T2 WITH POINTER I.\n"
       "           DISPLAY A C I FLAG.\n           STOP RUN.\n",
       {{"WS.A", "1"}, {"WS.C", "1"}}},
      {"a jump out of code not followed leaves the walked path",
       "       MAIN-PARA.\n           MOVE 1 TO A.\n           IF D = 1 GO TO P9 END-IF.\n"
       "           MOVE 2 TO A.\n           DISPLAY A. STOP RUN.\n       P9.\n"
       "           STOP RUN.\n",
       {}},
      {"so does an early end of the run in a branch",
       "       MAIN-PARA.\n           MOVE 1 TO A.\n           IF D = 1 PERFORM P9 END-IF.\n"
       "           MOVE 2 TO A.\n           DISPLAY A. STOP RUN.\n       P9.\n           GOBACK.\n",
       {}},
      {"and EXIT PARAGRAPH in a branch of the walked paragraph",
       "       MAIN-PARA.\n           PERFORM PA. DISPLAY A. STOP RUN.\n       PA.\n"
       "           MOVE 1 TO A. IF D = 1 EXIT PARAGRAPH END-IF. MOVE 2 TO A.\n",
       {}},
      {"a jump inside a range forgotten as a whole stays inside it",
       "       MAIN-PARA.\n           MOVE 1 TO A.\n"
       "           IF D = 1 PERFORM PA THRU PA-EXIT END-IF.\n           DISPLAY A B.\n"
       "           STOP RUN.\n       PA.\n           IF D = 2 GO TO PA-EXIT END-IF.\n"
       "           MOVE 2 TO B.\n       PA-EXIT.\n           EXIT.\n",
       {{"WS.A", "1"}}},
      {"a range performed while it runs is not followed",
       "       MAIN-PARA.\n           PERFORM PA.\n           DISPLAY A.\n           STOP RUN.\n"
       "       PA.\n           MOVE 5 TO A.\n           PERFORM PB.\n       PB.\n"
       "           PERFORM PA.\n       PZ.\n           CONTINUE.\n",
       {}},
      {"a table element is not the table; a part of a field changes that part alone",
       "       MAIN-PARA.\n           MOVE 5 TO TE(1). MOVE 6 TO TE(2). MOVE 'ABCDE' TO T.\n"
       "           MOVE 'Z' TO T(2:1).\n           DISPLAY TE(1) T. STOP RUN.\n",
       {{"WS.T", "AZCDE"}}},
      {"statements before the first paragraph of the first section are the entry; "
       "declaratives are not (and what they write is never claimed)",
       "       DECLARATIVES.\n       D1 SECTION.\n           USE AFTER ERROR PROCEDURE ON SRT.\n"
       "       D1-P.\n           MOVE 9 TO B.\n       END DECLARATIVES.\n"
       "       MAIN-S SECTION.\n           MOVE 4 TO A. MOVE 5 TO B.\n"
       "           DISPLAY A B. STOP RUN.\n"
       "       P1.\n           MOVE 6 TO A.\n",
       {{"WS.A", "4"}}},
      {"EXEC CICS RETURN ends the run where it stands",
       "       MAIN-PARA.\n           MOVE 1 TO A.\n           DISPLAY A.\n"
       "           EXEC CICS RETURN END-EXEC.\n           MOVE 2 TO A.\n",
       {{"WS.A", "1"}}},
      {"so does EXEC CICS SEND PAGE RELEASE",
       "       MAIN-PARA.\n           MOVE 1 TO A.\n           DISPLAY A.\n"
       "           EXEC CICS SEND PAGE RELEASE TRANSID('T1') END-EXEC.\n"
       "           MOVE 2 TO A.\n",
       {{"WS.A", "1"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fold_procedure(c.procedure), c.expected) << c.what;
}

// --- Claims checked against the running program ---------------------------------------------

// The program's "NAME=value" lines, when cobc can build and run it; empty
// otherwise (the expectations alone are checked then).
std::map<std::string, std::string> run_with_cobc(const std::string& text) {
  std::map<std::string, std::string> shown;
  if (std::system("command -v cobc >/dev/null 2>&1") != 0) return shown;
  static const std::filesystem::path dir = korvane::testing::make_scratch_dir("korvane-fold-run-");
  static int n = 0;
  const std::string stem = (dir / ("r" + std::to_string(++n))).string();
  korvane::testing::write_file_at(stem + ".cbl", text);
  // Run in the scratch folder: files the program opens stay there.
  const std::string cmd = "cd '" + dir.string() + "' && cobc -x -std=ibm -o '" + stem + "' '" +
                          stem + ".cbl' >'" + stem + ".log' 2>&1 && '" + stem + "' >'" + stem +
                          ".out' 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << text;
  std::ifstream in(stem + ".out");
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) shown[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return shown;
}

Known fold_text(const std::string& text) {
  auto parsed = korvane::frontend::parse_cobol(text, "t.cbl");
  EXPECT_TRUE(parsed.ast) << text;
  if (!parsed.ast) return {};
  auto index = ProgramLayoutIndex::build(parsed.ast);
  IndexFieldLookup lookup(*index);
  return ConstantFolder().fold(*parsed.ast, lookup).known;
}

struct RunCase {
  const char* what;
  std::string text;  // a whole program; it DISPLAYs 'NAME=' NAME
  Known expected;    // what the fold claims
  // What the program shows for some fields the fold must not claim (its
  // value there is not what a simple fold would say).
  std::map<std::string, std::string> shown = {};
};

// A text compared without trailing spaces; a number by its digits and
// sign, as GnuCOBOL shows a DISPLAY item (no point, a trailing sign).
bool shows(const std::string& actual, const std::string& claimed) {
  auto trimmed = [](std::string v) {
    v.erase(v.find_last_not_of(' ') + 1);
    return v;
  };
  if (trimmed(actual) == trimmed(claimed)) return true;
  auto number = [](const std::string& v) -> std::optional<std::string> {
    std::string digits;
    bool negative = false;
    for (char ch : v) {
      if (ch >= '0' && ch <= '9') {
        digits += ch;
      } else if (ch == '-') {
        negative = true;
      } else if (ch != '.' && ch != '+') {
        return std::nullopt;
      }
    }
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty()) return "0";
    return (negative ? "-" : "") + digits;
  };
  const auto a = number(actual);
  const auto c = number(claimed);
  return a && c && *a == *c;
}

// Each claim is the value the program shows (text compared without
// trailing spaces, numbers as GnuCOBOL shows a DISPLAY item: the digits).
void check_run_cases(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Known known = fold_text(c.text);
    EXPECT_EQ(known, c.expected) << c.text;
    const auto shown = run_with_cobc(c.text);
    if (shown.empty()) continue;
    for (const auto& [name, value] : c.expected) {
      const std::string field = name.substr(name.rfind('.') + 1);
      ASSERT_TRUE(shown.count(field)) << field;
      EXPECT_TRUE(shows(shown.at(field), value))
          << field << " shown '" << shown.at(field) << "', claimed '" << value << "'";
    }
    for (const auto& [field, value] : c.shown) {
      ASSERT_TRUE(shown.count(field)) << field;
      EXPECT_EQ(shown.at(field), value) << field;
    }
  }
}

std::string program(const std::string& storage, const std::string& procedure) {
  return korvane::testing::layout_program_text("       WORKING-STORAGE SECTION.\n" + storage,
                                               procedure);
}

// A write through any view of shared storage forgets every field it covers.
TEST(ConstantFoldingRuns, SharedStorageIsForgottenThroughEveryView) {
  const std::string storage =
      "       01 R1.\n"
      "           05 RA PIC 9(3).\n"
      "           05 RB PIC X(4).\n"
      "           05 RC PIC X(3).\n"
      "       66 RN RENAMES RA THRU RB.\n"
      "       66 RS RENAMES RC.\n"
      "       01 G.\n"
      "           88 G-SET VALUE 'Z05'.\n"
      "           05 G1 PIC X.\n"
      "           05 G2 PIC 99.\n"
      "       01 H1 PIC X(4).\n"
      "       01 H2 REDEFINES H1 PIC 9(4).\n"
      "       01 K.\n"
      "           05 K1 PIC 99.\n"
      "           05 K2 REDEFINES K1 PIC XX.\n"
      "       01 SRC.\n"
      "           05 CA PIC 9 VALUE 7.\n"
      "       01 DST.\n"
      "           05 CA PIC 9.\n";
  const std::vector<RunCase> cases = {
      {"a MOVE through a RENAMES name",
       program(storage,
               "           MOVE 5 TO RA MOVE 'AB' TO RB MOVE 'XYZ' TO RC\n"
               "           MOVE '123WXYZ' TO RN\n"
               "           DISPLAY 'RA=' RA DISPLAY 'RB=' RB DISPLAY 'RC=' RC\n"
               "           STOP RUN.\n"),
       {{"R1.RC", "XYZ"}},
       {{"RA", "123"}, {"RB", "WXYZ"}}},
      {"INITIALIZE through a RENAMES name",
       program(storage,
               "           MOVE 'QQ' TO RC INITIALIZE RS\n"
               "           DISPLAY 'RC=' RC '|'\n"
               "           STOP RUN.\n"),
       {},
       {{"RC", "   |"}}},
      {"SET of a condition name over a group",
       program(storage,
               "           MOVE 'A' TO G1 MOVE 1 TO G2 SET G-SET TO TRUE\n"
               "           DISPLAY 'G1=' G1 DISPLAY 'G2=' G2\n"
               "           STOP RUN.\n"),
       {},
       {{"G1", "Z"}, {"G2", "05"}}},
      {"a write to the redefining item",
       program(storage,
               "           MOVE 'ABCD' TO H1 MOVE 1234 TO H2\n"
               "           DISPLAY 'H1=' H1 STOP RUN.\n"),
       {},
       {{"H1", "1234"}}},
      {"a write to the redefined item",
       program(storage,
               "           MOVE 1234 TO H2 MOVE 'ABCD' TO H1\n"
               "           MOVE 'XY' TO K2 MOVE 12 TO K1\n"
               "           DISPLAY 'H2=' H2 DISPLAY 'K2=' K2 DISPLAY 'K1=' K1 STOP RUN.\n"),
       {{"K.K1", "12"}},
       {{"K2", "12"}}},
      {"a write to the group over both gives both its bytes",
       program(storage,
               "           MOVE 'XY' TO K2 MOVE 12 TO K\n"
               "           DISPLAY 'K2=' K2 STOP RUN.\n"),
       {{"K.K2", "12"}},
       {{"K2", "12"}}},
      {"MOVE CORRESPONDING",
       program(storage,
               "           MOVE 3 TO CA OF DST MOVE CORRESPONDING SRC TO DST\n"
               "           DISPLAY 'CA=' CA OF DST STOP RUN.\n"),
       {},
       {{"CA", "7"}}},
  };
  check_run_cases(cases);
}

// The receiver's own rules: JUSTIFIED RIGHT aligns, BLANK WHEN ZERO makes
// the item numeric-edited, P positions scale, a group's SIGN SEPARATE gives
// each signed item under it its own sign byte.
TEST(ConstantFoldingRuns, ReceiversApplyTheirOwnRules) {
  const std::string storage =
      "       01 T PIC X(5).\n"
      "       01 J PIC X(6) JUST RIGHT.\n"
      "       01 J2 PIC X(3) JUSTIFIED RIGHT.\n"
      "       01 Z PIC 999 BLANK WHEN ZERO.\n"
      "       01 P1 PIC 9PP.\n"
      "       01 P2 PIC PP9.\n"
      "       01 GS SIGN LEADING SEPARATE.\n"
      "           05 GA PIC S9(3).\n"
      "           05 GB PIC S99.\n"
      "       01 GS-X REDEFINES GS.\n"
      "           05 FILLER PIC X(5).\n"
      "           05 GX PIC XX.\n";
  const std::vector<RunCase> cases = {
      {"a short text aligns right",
       program(storage, "           MOVE 'AB' TO J DISPLAY 'J=' J STOP RUN.\n"),
       {{"J", "    AB"}}},
      {"a long text loses its leftmost characters; a field sends its trailing spaces",
       program(storage,
               "           MOVE 'ABCDEFGH' TO J DISPLAY 'J1=' J\n"
               "           MOVE 'AB' TO T MOVE T TO J2 DISPLAY 'J2=' J2\n"
               "           MOVE T TO J DISPLAY 'T=' T DISPLAY 'J=' J STOP RUN.\n"),
       {{"J", " AB   "}, {"J2", "   "}, {"T", "AB"}},
       {{"J1", "CDEFGH"}}},
      {"BLANK WHEN ZERO shows zero as spaces",
       program(storage, "           MOVE 0 TO Z DISPLAY 'Z=' Z DISPLAY 'ZB=' Z '|' STOP RUN.\n"),
       {{"Z", "   "}},
       {{"ZB", "   |"}}},
      {"P positions keep only the digits they hold",
       program(storage,
               "           MOVE 7 TO P1 MOVE 0.5 TO P2\n"
               "           DISPLAY 'P1=' P1 DISPLAY 'P2=' P2 STOP RUN.\n"),
       {}},
      {"SIGN LEADING SEPARATE on a group widens its signed items",
       program(storage,
               "           MOVE 5 TO GB MOVE 'XY' TO GX MOVE -5 TO GA\n"
               "           DISPLAY 'GB=' GB DISPLAY 'GA=' GA STOP RUN.\n"),
       {{"GS.GA", "-5"}},
       {{"GB", "+XY"}, {"GA", "-005"}}},
  };
  check_run_cases(cases);
}

// Intermediate results as the compiler keeps them: a quotient is claimed
// only when the decimal places of the statement's operands and receivers
// hold it whole; an exponent only when it is a whole literal.
TEST(ConstantFoldingRuns, ArithmeticIsClaimedOnlyTheCompilersWay) {
  const std::string storage =
      "       01 A PIC 99 VALUE 10.\n"
      "       01 B PIC 99 VALUE 4.\n"
      "       01 C PIC 99.\n"
      "       01 D PIC 99V99.\n"
      "       01 H PIC 9V9.\n"
      "       01 N PIC 9 VALUE 2.\n"
      "       01 E PIC S9(4).\n";
  const std::vector<RunCase> cases = {
      {"a quotient cut to whole numbers",
       program(storage,
               "           MOVE 10 TO A MOVE 4 TO B COMPUTE C = A / B * B\n"
               "           DISPLAY 'C=' C STOP RUN.\n"),
       {},
       {{"C", "08"}}},
      {"a receiver with decimal places keeps the quotient",
       program(storage,
               "           MOVE 10 TO A MOVE 4 TO B COMPUTE D = A / B * B\n"
               "           COMPUTE H = A / B\n"
               "           DISPLAY 'D=' D DISPLAY 'H=' H STOP RUN.\n"),
       {{"D", "10.00"}, {"H", "2.5"}}},
      // GnuCOBOL folds a quotient of literals exactly and shows 7.0 here;
      // IBM keeps one decimal place (6.8). Neither is claimed.
      {"a quotient of literals that needs more places than dmax",
       program(storage, "           COMPUTE H = 7 / 4 * 4 DISPLAY 'H=' H STOP RUN.\n"),
       {}},
      {"a product and quotient within dmax",
       program(storage,
               "           MOVE 3 TO A COMPUTE D = A * 1.5 / 3 DISPLAY 'D=' D STOP RUN.\n"),
       {{"D", "1.50"}}},
      {"a whole literal exponent",
       program(storage,
               "           COMPUTE E = (-2) ** 3 COMPUTE C = 3 ** 2 * 2\n"
               "           DISPLAY 'E=' E DISPLAY 'C=' C STOP RUN.\n"),
       {{"E", "-8"}, {"C", "18"}}},
      {"ZERO as an operand is the number 0",
       program(storage,
               "           MOVE 7 TO C ADD ZERO TO C COMPUTE E = ZERO - 3\n"
               "           MOVE 10 TO A MULTIPLY ZEROS BY A\n"
               "           DISPLAY 'C=' C DISPLAY 'E=' E DISPLAY 'A=' A STOP RUN.\n"),
       {{"C", "7"}, {"E", "-3"}, {"A", "0"}}},
      // GnuCOBOL shows 4.0 for 2 ** -1 in PIC 9V9; a data-item exponent may
      // go through floating point.
      {"negative and data-item exponents",
       program(storage,
               "           COMPUTE H = 2 ** -1 COMPUTE C = 3 ** N\n"
               "           DISPLAY 'H=' H DISPLAY 'C=' C STOP RUN.\n"),
       {}},
  };
  check_run_cases(cases);
}

// Four digits and a flag, and the lines that show the digits and stop: the
// storage and the end of the exit and NEXT SENTENCE runs.
const char* const kFourDigitsAndAFlag =
    "       01 A PIC 9 VALUE 0.\n"
    "       01 B PIC 9 VALUE 0.\n"
    "       01 C PIC 9 VALUE 0.\n"
    "       01 D PIC 9 VALUE 0.\n"
    "       01 F PIC X VALUE 'Y'.\n";
const char* const kShowTheFourDigits =
    "           DISPLAY 'A=' A DISPLAY 'B=' B DISPLAY 'C=' C DISPLAY 'D=' D\n"
    "           STOP RUN.\n";

// NEXT SENTENCE goes on after the next period: the walk forgets what the
// rest of that sentence writes (it may run or not) and goes on after it.
TEST(ConstantFoldingRuns, NextSentenceGoesOnAfterThePeriod) {
  const std::string storage = kFourDigitsAndAFlag;
  const std::string shown = kShowTheFourDigits;
  const std::vector<RunCase> cases = {
      {"the rest of the sentence may be skipped",
       program(storage,
               "           MOVE 1 TO A B C D.\n"
               "           IF F = 'Y' NEXT SENTENCE END-IF\n"
               "           MOVE 2 TO B\n"
               "           MOVE 3 TO C.\n"
               "           ADD 4 TO D.\n" +
                   shown),
       {{"A", "1"}, {"D", "5"}},
       {{"B", "1"}, {"C", "1"}}},
      {"in the ELSE of a performed paragraph's last sentence",
       program(storage,
               "           MOVE 1 TO A D.\n"
               "           PERFORM P2.\n"
               "           ADD 1 TO D.\n" +
                   shown + "       P2.\n           IF F = 'N' MOVE 9 TO A ELSE NEXT SENTENCE.\n"),
       {{"D", "2"}}},
      {"the IF closes its sentence: nothing is skipped",
       program(storage,
               "           MOVE 1 TO A B.\n"
               "           IF F = 'N' NEXT SENTENCE ELSE MOVE 2 TO A.\n"
               "           MOVE 3 TO B.\n" +
                   shown),
       {{"B", "3"}}},
      {"a jump out of an inline PERFORM still ends the walk's claims",
       program(storage,
               "           MOVE 1 TO A.\n"
               "           PERFORM IF F = 'Y' NEXT SENTENCE END-IF\n"
               "           MOVE 2 TO A END-PERFORM MOVE 3 TO B.\n" +
                   shown),
       {}},
  };
  check_run_cases(cases);
}

// EXIT PARAGRAPH goes on at its paragraph's end and EXIT SECTION at its
// section's end: the walk forgets what they may skip and goes on there. A
// PERFORM of one paragraph of the section is left behind (or, the section's
// last paragraph, returns there or not as compilers differ): nothing after
// it is claimed.
TEST(ConstantFoldingRuns, ExitParagraphAndSectionGoOnAtTheirEnd) {
  const std::string storage = kFourDigitsAndAFlag;
  const std::string shown = kShowTheFourDigits;
  auto sectioned = [&](const std::string& perform, const std::string& sections) {
    return "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. EXITS.\n"
           "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n" +
           storage +
           "       PROCEDURE DIVISION.\n       MAIN-S SECTION.\n       MAIN-P.\n"
           "           MOVE 1 TO A B C D.\n           " +
           perform + ".\n           ADD 1 TO D.\n" + shown + sections +
           "       S9 SECTION.\n       S9-A.\n" + shown;
  };
  const std::string s1 =
      "       S1 SECTION.\n       S1-A.\n"
      "           MOVE 2 TO C. IF F = 'Y' EXIT SECTION END-IF MOVE 2 TO A.\n"
      "       S1-B.\n           MOVE 3 TO B.\n           EXIT SECTION.\n";
  const std::vector<RunCase> cases = {
      {"a conditional EXIT PARAGRAPH in a performed paragraph",
       program(storage,
               "           MOVE 1 TO A B C D.\n           PERFORM P2.\n"
               "           ADD 1 TO D.\n" +
                   shown +
                   "       P2.\n           IF F = 'Y' EXIT PARAGRAPH END-IF\n"
                   "           MOVE 2 TO A.\n           MOVE 3 TO B.\n"),
       {{"C", "1"}, {"D", "2"}},
       {{"A", "1"}, {"B", "1"}}},
      {"an EXIT PARAGRAPH in a range: the run falls into the next paragraph",
       program(storage,
               "           MOVE 1 TO A B C D.\n           PERFORM P2 THRU P3.\n"
               "           ADD 1 TO D.\n" +
                   shown +
                   "       P2.\n           MOVE 2 TO A. EXIT PARAGRAPH. MOVE 9 TO A.\n"
                   "       P3.\n           MOVE 3 TO B.\n"),
       {{"A", "2"}, {"B", "3"}, {"C", "1"}, {"D", "2"}}},
      {"EXIT SECTION in a performed section",
       sectioned("PERFORM S1", s1),
       {{"C", "2"}, {"D", "2"}},
       {{"A", "1"}, {"B", "1"}}},
      {"EXIT SECTION leaves behind a PERFORM of an earlier paragraph",
       sectioned("PERFORM S1-A", s1),
       {},
       {{"D", "1"}}},
      {"EXIT SECTION in a PERFORM of the section's last paragraph",
       sectioned("PERFORM S1-B", s1),
       {}},
  };
  check_run_cases(cases);
}

// A GO TO on the path the run falls through sends the walk on from its
// target; a jump in code the walk does not follow (an IF arm, AT END) is met
// at its target paragraph, where only what both ways know stays known. A
// jump whose target the walk never reaches, one that closes a loop, or one
// an ALTER may redirect claims nothing.
TEST(ConstantFoldingRuns, JumpsAreFollowedToTheirTargets) {
  const std::string storage = kFourDigitsAndAFlag;
  const std::string shown = kShowTheFourDigits;
  const std::vector<RunCase> cases = {
      {"a plain GO TO goes on at its target",
       program(storage,
               "           MOVE 1 TO A B.\n"
               "           GO TO P3.\n"
               "       P2.\n"
               "           MOVE 9 TO A.\n"
               "       P3.\n"
               "           ADD 1 TO B.\n" +
                   shown),
       {{"A", "1"}, {"B", "2"}}},
      {"a jump ahead in an IF arm keeps what both ways know",
       program(storage,
               "           MOVE 1 TO A B C. MOVE 0 TO D.\n"
               "           IF F = 'Y' GO TO P3.\n"
               "           MOVE 2 TO B.\n"
               "       P2.\n"
               "           MOVE 3 TO C.\n"
               "       P3.\n"
               "           ADD 1 TO D.\n" +
                   shown),
       {{"A", "1"}, {"D", "1"}},
       {{"B", "1"}, {"C", "1"}}},
      {"a jump to a paragraph the run's GO TO passes over",
       program(storage,
               "           MOVE 1 TO A B C. MOVE 0 TO D.\n"
               "           IF F = 'Y' GO TO P2.\n"
               "           MOVE 2 TO B.\n"
               "           GO TO P3.\n"
               "       P2.\n"
               "           MOVE 3 TO C.\n"
               "       P3.\n"
               "           ADD 1 TO D.\n" +
                   shown),
       {{"A", "1"}, {"D", "1"}},
       {{"B", "1"}, {"C", "3"}}},
      {"a jump to a paragraph past the end of the run",
       program(storage,
               "           MOVE 1 TO A.\n"
               "           IF F = 'Y' GO TO P3.\n" +
                   shown +
                   "       P3.\n"
                   "           MOVE 2 TO A.\n" +
                   shown),
       {},
       {{"A", "2"}}},
      {"a backward jump in an IF arm loops",
       program(storage,
               "           MOVE 0 TO A. MOVE 1 TO B.\n"
               "       P2.\n"
               "           ADD 1 TO A.\n"
               "           IF A < 3 GO TO P2.\n" +
                   shown),
       {},
       {{"A", "3"}}},
      {"a plain GO TO met again closes a loop",
       program(storage,
               "           MOVE 0 TO A.\n"
               "       P2.\n"
               "           ADD 1 TO A.\n"
               "           IF A = 3 GO TO P3.\n"
               "           GO TO P2.\n"
               "       P3.\n" +
                   shown),
       {},
       {{"A", "3"}}},
      {"an ALTER redirects the GO TO",
       program(storage,
               "           MOVE 1 TO A.\n"
               "           ALTER P1 TO PROCEED TO P3.\n"
               "       P1.\n"
               "           GO TO P2.\n"
               "       P2.\n"
               "           MOVE 2 TO A.\n"
               "       P3.\n" +
                   shown),
       {},
       {{"A", "1"}}},
      {"READ AT END jumps ahead over what the record fills",
       "       IDENTIFICATION DIVISION.\n"
       "       PROGRAM-ID. JMPREAD.\n"
       "       ENVIRONMENT DIVISION.\n"
       "       INPUT-OUTPUT SECTION.\n"
       "       FILE-CONTROL.\n"
       "           SELECT F1 ASSIGN TO 'fold-jump.dat'\n"
       "               ORGANIZATION IS LINE SEQUENTIAL.\n"
       "       DATA DIVISION.\n"
       "       FILE SECTION.\n"
       "       FD F1.\n"
       "       01 R1 PIC X(4).\n"
       "       WORKING-STORAGE SECTION.\n" +
           storage +
           "       PROCEDURE DIVISION.\n"
           "       MAIN-PARA.\n"
           "           OPEN OUTPUT F1. CLOSE F1.\n"
           "           MOVE 1 TO A B.\n"
           "           OPEN INPUT F1.\n"
           "           READ F1 AT END GO TO P3.\n"
           "           MOVE 2 TO B.\n"
           "       P3.\n"
           "           CLOSE F1.\n" +
           shown,
       {{"A", "1"}},
       {{"B", "1"}}},
  };
  check_run_cases(cases);
}

// Storage other code may change whenever it runs is never claimed.
TEST(ConstantFoldingRuns, StorageWrittenOutsideTheWalkIsNeverClaimed) {
  const std::vector<RunCase> cases = {
      {"a field a USE procedure writes",
       "       IDENTIFICATION DIVISION.\n"
       "       PROGRAM-ID. DECL.\n"
       "       ENVIRONMENT DIVISION.\n"
       "       INPUT-OUTPUT SECTION.\n"
       "       FILE-CONTROL.\n"
       "           SELECT IN-FILE ASSIGN TO 'NO-SUCH-FILE-HERE'\n"
       "               FILE STATUS IS FS.\n"
       "       DATA DIVISION.\n"
       "       FILE SECTION.\n"
       "       FD IN-FILE.\n"
       "       01 IN-REC PIC X(4).\n"
       "       WORKING-STORAGE SECTION.\n"
       "       01 FS PIC XX.\n"
       "       01 N1 PIC 9 VALUE 0.\n"
       "       01 N2 PIC 9 VALUE 0.\n"
       "       PROCEDURE DIVISION.\n"
       "       DECLARATIVES.\n"
       "       ERR-S SECTION.\n"
       "           USE AFTER ERROR PROCEDURE ON IN-FILE.\n"
       "       ERR-P.\n"
       "           MOVE 9 TO N1.\n"
       "       END DECLARATIVES.\n"
       "       MAIN-S SECTION.\n"
       "       MAIN-P.\n"
       "           MOVE 1 TO N1 MOVE 2 TO N2\n"
       "           OPEN INPUT IN-FILE\n"
       "           DISPLAY 'N1=' N1 DISPLAY 'N2=' N2\n"
       "           STOP RUN.\n",
       {{"N2", "2"}},
       {{"N1", "9"}}},
      {"GLOBAL items of a program that contains programs, and EXTERNAL items",
       "       IDENTIFICATION DIVISION.\n"
       "       PROGRAM-ID. OUTER.\n"
       "       DATA DIVISION.\n"
       "       WORKING-STORAGE SECTION.\n"
       "       01 GV PIC 9 GLOBAL.\n"
       "       01 EV PIC 9 EXTERNAL.\n"
       "       01 LV PIC 9.\n"
       "       PROCEDURE DIVISION.\n"
       "       MAIN-P.\n"
       "           MOVE 1 TO GV MOVE 1 TO EV MOVE 1 TO LV\n"
       "           CALL 'INNER'\n"
       "           DISPLAY 'GV=' GV DISPLAY 'EV=' EV DISPLAY 'LV=' LV\n"
       "           STOP RUN.\n"
       "       IDENTIFICATION DIVISION.\n"
       "       PROGRAM-ID. INNER.\n"
       "       PROCEDURE DIVISION.\n"
       "           MOVE 4 TO GV\n"
       "           GOBACK.\n"
       "       END PROGRAM INNER.\n"
       "       END PROGRAM OUTER.\n",
       {{"LV", "1"}},
       {{"GV", "4"}}},
      {"the FILE STATUS field each input-output statement sets",
       "       IDENTIFICATION DIVISION.\n"
       "       PROGRAM-ID. FSTAT.\n"
       "       ENVIRONMENT DIVISION.\n"
       "       INPUT-OUTPUT SECTION.\n"
       "       FILE-CONTROL.\n"
       "           SELECT IN-FILE ASSIGN TO 'NO-SUCH-FILE-HERE'\n"
       "               FILE STATUS IS FS.\n"
       "           SELECT OUT-FILE ASSIGN TO 'FSTAT.OUT'\n"
       "               ORGANIZATION LINE SEQUENTIAL FILE STATUS IS FS2.\n"
       "       DATA DIVISION.\n"
       "       FILE SECTION.\n"
       "       FD IN-FILE.\n"
       "       01 IN-REC PIC X(4).\n"
       "       FD OUT-FILE.\n"
       "       01 OUT-REC PIC X(4).\n"
       "       WORKING-STORAGE SECTION.\n"
       "       01 FS PIC XX.\n"
       "       01 FS2 PIC XX.\n"
       "       01 FS3 PIC XX.\n"
       "       01 N2 PIC 9 VALUE 0.\n"
       "       PROCEDURE DIVISION.\n"
       "       MAIN-P.\n"
       "           MOVE 2 TO N2\n"
       "           MOVE '99' TO FS2\n"
       "           OPEN OUTPUT OUT-FILE\n"
       "           MOVE FS2 TO FS3\n"
       "           MOVE '99' TO FS2\n"
       "           WRITE OUT-REC FROM 'ABCD'\n"
       "           MOVE '99' TO FS\n"
       "           READ IN-FILE\n"
       "           DISPLAY 'FS=' FS DISPLAY 'FS2=' FS2 DISPLAY 'FS3=' FS3\n"
       "           DISPLAY 'N2=' N2\n"
       "           STOP RUN.\n",
       {{"N2", "2"}},
       {{"FS", "47"}, {"FS2", "00"}, {"FS3", "00"}}},
  };
  check_run_cases(cases);
}

// After a WRITE the record area is no longer the program's, and after a
// CLOSE neither are the file's records: nothing is claimed of them, of what
// REDEFINEs them or of the file's other records, while the sender of a
// WRITE ... FROM keeps its value. (cobc happens to keep the bytes, which the
// `shown` values record.)
TEST(ConstantFoldingRuns, RecordAreasAreForgottenAfterWriteAndClose) {
  auto file_program = [](const std::string& procedure) {
    return "       IDENTIFICATION DIVISION.\n"
           "       PROGRAM-ID. RECAREA.\n"
           "       ENVIRONMENT DIVISION.\n"
           "       INPUT-OUTPUT SECTION.\n"
           "       FILE-CONTROL.\n"
           "           SELECT F ASSIGN TO 'RECAREA.F' ORGANIZATION LINE SEQUENTIAL.\n"
           "       DATA DIVISION.\n"
           "       FILE SECTION.\n"
           "       FD F.\n"
           "       01 R1.\n"
           "           05 RA PIC X(2).\n"
           "           05 RB PIC X(2).\n"
           "       01 R2 PIC X(4).\n"
           "       WORKING-STORAGE SECTION.\n"
           "       01 W PIC X(4).\n"
           "       PROCEDURE DIVISION.\n"
           "       MAIN-P.\n"
           "           OPEN OUTPUT F\n"
           "           MOVE 'WXYZ' TO W\n" +
           procedure +
           "           DISPLAY 'RA=' RA\n"
           "           DISPLAY 'W=' W\n"
           "           STOP RUN.\n"
           "       WRITE-P.\n"
           "           WRITE R2.\n";
  };
  const Known kept = {{"W", "WXYZ"}};
  const std::vector<RunCase> cases = {
      {"a WRITE of the record",
       file_program("           MOVE 'ABCD' TO R1\n           WRITE R1\n"),
       kept,
       {{"RA", "AB"}}},
      {"a WRITE of another record of the file",
       file_program("           MOVE 'ABCD' TO R1\n           WRITE R2\n"),
       kept,
       {{"RA", "AB"}}},
      {"a WRITE ... FROM", file_program("           WRITE R1 FROM W\n"), kept, {{"RA", "WX"}}},
      {"a WRITE in a performed paragraph",
       file_program("           MOVE 'ABCD' TO R1\n           PERFORM WRITE-P\n"),
       kept,
       {{"RA", "AB"}}},
      {"a CLOSE of the file",
       file_program("           MOVE 'ABCD' TO R1\n           CLOSE F\n"),
       kept,
       {{"RA", "AB"}}},
  };
  check_run_cases(cases);
}

// Each file has its own record area: a CLOSE forgets the closed file's
// records and keeps the others', unless a SAME RECORD AREA or SAME AREA
// clause joins the files (directly or through a third file). The sort forms
// share no record area, and RERUN, MULTIPLE FILE TAPE and APPLY entries join
// nothing. (cobc shares the record area for SAME RECORD AREA only.)
TEST(ConstantFoldingRuns, CloseForgetsTheRecordAreasItsFileShares) {
  auto file_program = [](const std::string& io_control) {
    return "       IDENTIFICATION DIVISION.\n"
           "       PROGRAM-ID. SAMEAR.\n"
           "       ENVIRONMENT DIVISION.\n"
           "       INPUT-OUTPUT SECTION.\n"
           "       FILE-CONTROL.\n"
           "           SELECT F1 ASSIGN TO 'SAMEAR.F1' ORGANIZATION LINE SEQUENTIAL.\n"
           "           SELECT F2 ASSIGN TO 'SAMEAR.F2' ORGANIZATION LINE SEQUENTIAL.\n"
           "           SELECT F3 ASSIGN TO 'SAMEAR.F3' ORGANIZATION LINE SEQUENTIAL.\n"
           "           SELECT SF ASSIGN TO 'SAMEAR.SF'.\n" +
           io_control +
           "       DATA DIVISION.\n"
           "       FILE SECTION.\n"
           "       FD F1.\n"
           "       01 R1.\n"
           "           05 RA PIC X(2).\n"
           "           05 RB PIC X(2).\n"
           "       FD F2.\n"
           "       01 S1 PIC X(4).\n"
           "       FD F3.\n"
           "       01 T1 PIC X(4).\n"
           "       SD SF.\n"
           "       01 SR PIC X(4).\n"
           "       PROCEDURE DIVISION.\n"
           "       MAIN-P.\n"
           "           OPEN OUTPUT F1 F3\n"
           "           MOVE 'WXYZ' TO S1\n"
           "           MOVE 'PQRS' TO T1\n"
           "           MOVE 'ABCD' TO R1\n"
           "           CLOSE F1\n"
           "           DISPLAY 'S1=' S1\n"
           "           DISPLAY 'T1=' T1\n"
           "           DISPLAY 'RA=' RA\n"
           "           STOP RUN.\n";
  };
  const Known apart = {{"S1", "WXYZ"}, {"T1", "PQRS"}};
  const std::vector<RunCase> cases = {
      {"no I-O-CONTROL paragraph", file_program(""), apart, {{"RA", "AB"}}},
      {"SAME RECORD AREA joins the closed file with another",
       file_program("       I-O-CONTROL.\n"
                    "           SAME RECORD AREA FOR F1 F2.\n"),
       {{"T1", "PQRS"}},
       {{"S1", "ABCD"}}},
      {"SAME RECORD AREA beside RERUN and MULTIPLE FILE TAPE",
       file_program("       I-O-CONTROL.\n"
                    "           RERUN ON 'CHKPT' EVERY 100 RECORDS OF F3\n"
                    "           SAME RECORD AREA FOR F1 F2\n"
                    "           MULTIPLE FILE TAPE CONTAINS F3 POSITION 1 F2.\n"),
       {{"T1", "PQRS"}},
       {{"S1", "ABCD"}}},
      {"separators and the optional words left out, beside sort forms and APPLY",
       file_program("       I-O-CONTROL.\n"
                    "           SAME SORT-MERGE AREA FOR SF F3\n"
                    "           SAME RECORD AREA F2, F1;\n"
                    "           APPLY WRITE-ONLY ON F3.\n"),
       {{"T1", "PQRS"}},
       {{"S1", "ABCD"}}},
      {"sort forms share no record area",
       file_program("       I-O-CONTROL.\n"
                    "           SAME SORT AREA FOR SF F1 F2.\n"),
       apart},
      {"SAME AREA shares all the files' storage",
       file_program("       I-O-CONTROL.\n"
                    "           SAME AREA FOR F3 F1.\n"),
       {{"S1", "WXYZ"}}},
      {"two clauses naming one file join three",
       file_program("       I-O-CONTROL.\n"
                    "           SAME RECORD AREA FOR F3 F1\n"
                    "           SAME AREA FOR F2 F3.\n"),
       {}},
      {"a clause without the closed file",
       file_program("       I-O-CONTROL.\n"
                    "           SAME RECORD AREA FOR F2 F3.\n"),
       {{"T1", "PQRS"}},
       {{"S1", "PQRS"}}},
  };
  check_run_cases(cases);
}

// A plain INITIALIZE moves SPACES into a text item and ZERO into a number,
// into each elementary item of a group too; a REPLACING phrase is not
// claimed.
TEST(ConstantFoldingRuns, InitializeOfAnItemMovesItsCategorysDefault) {
  const std::string storage =
      "       01 T PIC X(3).\n"
      "       01 N PIC S9(3).\n"
      "       01 G.\n"
      "           05 GA PIC X(2).\n"
      "           05 GN PIC 9(2).\n";
  const std::string set =
      "           MOVE 'ABC' TO T MOVE -5 TO N\n"
      "           MOVE 'GG' TO GA MOVE 7 TO GN\n";
  const std::string shows =
      "           DISPLAY 'T=' T DISPLAY 'N=' N\n"
      "           DISPLAY 'GA=' GA DISPLAY 'GN=' GN\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"each item by its category",
       program(storage, set + "           INITIALIZE T N\n" + shows),
       {{"T", "   "}, {"N", "0"}, {"G.GA", "GG"}, {"G.GN", "7"}}},
      {"a REPLACING phrase",
       program(storage, set + "           INITIALIZE T REPLACING ALPHANUMERIC BY 'Q'\n" + shows),
       {{"N", "-5"}, {"G.GA", "GG"}, {"G.GN", "7"}},
       {{"T", "Q  "}}},
      {"a group",
       program(storage, set + "           INITIALIZE G\n" + shows),
       {{"T", "ABC"}, {"N", "-5"}, {"G.GA", "  "}, {"G.GN", "0"}},
       {{"GA", "  "}, {"GN", "00"}}},
  };
  check_run_cases(cases);
}

// INITIALIZE of a group writes its elementary items by name: FILLER keeps
// its bytes, an edited item takes its edited zero, and items the fold does
// not model (a REDEFINES view, a table) are forgotten though both compilers
// write some of them.
TEST(ConstantFoldingRuns, InitializeOfAGroupWritesEachNamedItem) {
  const std::string storage =
      "       01 G.\n"
      "           05 GA PIC X(2).\n"
      "           05 GN PIC S9(3).\n"
      "           05 GR REDEFINES GN PIC X(3).\n"
      "           05 FILLER PIC X(2) VALUE 'FF'.\n"
      "           05 GE PIC ZZ9.\n"
      "           05 GT PIC 9 OCCURS 2.\n"
      "           05 GS.\n"
      "              10 GS1 PIC 9V9.\n"
      "              10 GS2 PIC X.\n"
      "       01 H.\n"
      "           05 HA PIC X(2).\n"
      "           05 HB PIC 9.\n";
  const std::string set =
      "           MOVE 'AB' TO GA MOVE 7 TO GN MOVE 5 TO GE\n"
      "           MOVE 1.5 TO GS1 MOVE 'Q' TO GS2 MOVE 9 TO GT(1)\n"
      "           MOVE 'HH' TO HA MOVE 4 TO HB\n";
  const std::string shows =
      "           DISPLAY 'GA=' GA DISPLAY 'GN=' GN DISPLAY 'GR=' GR\n"
      "           DISPLAY 'GE=' GE DISPLAY 'GS1=' GS1 DISPLAY 'GS2=' GS2\n"
      "           DISPLAY 'G=' G DISPLAY 'HA=' HA DISPLAY 'HB=' HB\n"
      "           STOP RUN.\n";
  const Known untouched = {{"H.HA", "HH"}, {"H.HB", "4"}};
  Known all = untouched;
  all.insert(
      {{"G.GA", "  "}, {"G.GN", "0"}, {"G.GE", "  0"}, {"G.GS.GS1", "0.0"}, {"G.GS.GS2", " "}});
  Known inner = untouched;
  inner.insert(
      {{"G.GS.GS1", "0.0"}, {"G.GS.GS2", " "}, {"G.GA", "AB"}, {"G.GN", "7"}, {"G.GE", "  5"}});
  // Replacing ALPHANUMERIC leaves the numbers and the edited item alone.
  Known replaced = untouched;
  replaced.insert({{"G.GN", "7"}, {"G.GE", "  5"}, {"G.GS.GS1", "1.5"}});
  const std::vector<RunCase> cases = {
      {"the whole group",
       program(storage, set + "           INITIALIZE G\n" + shows),
       all,
       {{"GE", "  0"}, {"G", "  000FF  00000 "}}},
      {"a group under it", program(storage, set + "           INITIALIZE GS\n" + shows), inner},
      {"a REPLACING phrase",
       program(storage, set + "           INITIALIZE G REPLACING ALPHANUMERIC BY 'Z'\n" + shows),
       replaced},
  };
  check_run_cases(cases);
}

// An edited receiver holds the characters its editing gives, each shown
// exactly as cobc shows it. Not claimed: a fixed sign before a floating
// currency sign (cobc shows -$$$9 of 1234.5 as " 1234" and of zero as
// "-  $0", where IBM gives " $234" and "   $0"), BLANK WHEN ZERO on a
// plain number with decimal places (cobc shows one position more), a value
// whose digits are all cut away, and a text into a numeric-edited item.
TEST(ConstantFoldingRuns, EditedReceiversHoldTheEditedCharacters) {
  struct Edit {
    const char* picture;
    const char* sent;
    std::optional<std::string> held;  // null: not claimed
  };
  const std::vector<Edit> edits = {
      {"ZZ,ZZ9.99", "1234.5", " 1,234.50"},
      {"ZZ,ZZ9.99", "-5.25", "     5.25"},
      {"-9(4)", "-5.25", "-0005"},
      {"-9(4)", "1234.5", " 1234"},
      {"$$$9", "1234.5", "$234"},
      {"$$$9", "5", "  $5"},
      {"9/99", "1234.5", "2/34"},
      {"ZZ9 BLANK WHEN ZERO", "0", "   "},
      {"999 BLANK WHEN ZERO", "7", "007"},
      {"ZZ9.99 BLANK WHEN ZERO", "0.05", "  0.05"},
      {"***9.99", "-5.25", "***5.25"},
      {"ZZ9.99CR", "-5.25", "  5.25CR"},
      {"ZZ9.99CR", "5.25", "  5.25  "},
      {"ZZ9.99DB", "-5.25", "  5.25DB"},
      {"ZZ9.99-", "-5.25", "  5.25-"},
      {"ZZZ.ZZ", "0.05", "   .05"},
      {"ZZZ.ZZ", "0", "      "},
      {"$$$.99", "0", "  $.00"},
      {"***.**", "0", "***.**"},
      {"+++9.99", "0", "  +0.00"},
      {"+++9.99", "-5.25", "  -5.25"},
      {"----", "-5.25", "  -5"},
      {"----", "0", "    "},
      {"$ZZ9.99", "5.25", "$  5.25"},
      {"$$,$$9.99", "5.25", "    $5.25"},
      {"99B99/00", "1234.5", "12 34/00"},
      {"+ZZ9", "-5", "-  5"},
      {"Z,999", "5", "  005"},
      {"ZZ9V99", "5.25", "  525"},
      {"XX/XX", "'A'", "A /  "},
      {"X(2)BX0", "'ABCD'", "AB C0"},
      {"XX/XX", "1234", "12/34"},
      {"-$$$9", "1234.5", std::nullopt},
      {"-$$$9", "0", std::nullopt},
      {"9(3)V9 BLANK WHEN ZERO", "0", std::nullopt},
      {"ZZ9", "1000", std::nullopt},
      {"ZZ9", "'12'", std::nullopt},
  };
  std::string storage;
  std::string procedure;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::string name = "E" + std::to_string(i);
    storage += "       01 " + name + " PIC " + edits[i].picture + ".\n";
    procedure += "           MOVE " + std::string(edits[i].sent) + " TO " + name + "\n";
    procedure += "           DISPLAY '" + name + "=[' " + name + " ']'\n";
  }
  const std::string text = program(storage, procedure + "           STOP RUN.\n");
  const Known known = fold_text(text);
  const auto shown = run_with_cobc(text);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const std::string name = "E" + std::to_string(i);
    SCOPED_TRACE(std::string(edits[i].picture) + " <- " + edits[i].sent);
    const auto claimed = known.find(name);
    if (!edits[i].held) {
      EXPECT_EQ(claimed, known.end());
      continue;
    }
    ASSERT_NE(claimed, known.end());
    EXPECT_EQ(claimed->second, *edits[i].held);
    if (!shown.empty()) EXPECT_EQ(shown.at(name), "[" + *edits[i].held + "]");
  }
}

// An arithmetic result a numeric-edited receiver holds whole is edited
// into it; one it would cut (a size error, lost decimal places) is not
// claimed.
TEST(ConstantFoldingRuns, ArithmeticResultsAreEditedIntoTheirReceivers) {
  const std::string storage =
      "       01 ED PIC ZZ9.99-.\n"
      "       01 EK PIC $$9.\n"
      "       01 EZ PIC Z9.\n";
  const std::string shows =
      "           DISPLAY 'ED=' ED DISPLAY 'EK=' EK DISPLAY 'EZ=' EZ\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"results held whole",
       program(storage,
               "           COMPUTE ED = 7 * -1.5\n"
               "           ADD 5 7 GIVING EK\n"
               "           SUBTRACT 3 FROM 3 GIVING EZ\n" +
                   shows),
       {{"ED", " 10.50-"}, {"EK", "$12"}, {"EZ", " 0"}}},
      {"results the receivers cut",
       program(storage,
               "           COMPUTE ED = 1 / 8\n"
               "           ADD 50 70 GIVING EK\n"
               "           MULTIPLY 25 BY 4 GIVING EZ\n" +
                   shows),
       {},
       {{"ED", "  0.12 "}, {"EK", "$20"}, {"EZ", " 0"}}},
      {"ROUNDED results, rounded to the receiver's places before editing",
       program(storage,
               "           COMPUTE ED ROUNDED = -1 / 8\n"
               "           ADD 2.5 5 GIVING EK ROUNDED\n"
               "           DIVIDE 7 BY 2 GIVING EZ ROUNDED\n" +
                   shows),
       {{"ED", "  0.13-"}, {"EK", " $8"}, {"EZ", " 4"}}},
      {"a mode of its own; a rounding that overflows the receiver",
       program(storage,
               "           COMPUTE ED ROUNDED MODE NEAREST-EVEN = 2.125\n"
               "           MULTIPLY 0.5 BY 1 GIVING EK ROUNDED MODE TRUNCATION\n"
               "           COMPUTE EZ ROUNDED = 99.5\n" +
                   shows),
       {{"ED", "  2.12 "}, {"EK", " $0"}},
       {{"EZ", " 0"}}},
  };
  check_run_cases(cases);
}

// INITIALIZE ... REPLACING moves each phrase's value into the items of its
// category and leaves the others as they were; THEN TO DEFAULT gives the
// others their category's default. Text items are not claimed when
// ALPHANUMERIC or ALPHABETIC is replaced (the fold does not tell the two
// apart).
TEST(ConstantFoldingRuns, InitializeReplacingWritesOnlyItsCategories) {
  const std::string storage =
      "       01 G.\n"
      "           05 GA PIC X(3) VALUE 'GAV'.\n"
      "           05 GN PIC S9(3) VALUE 42.\n"
      "           05 GE PIC ZZ9.9.\n"
      "           05 GF PIC XX/XX.\n";
  const std::string set =
      "           MOVE 'ABC' TO GA MOVE -5 TO GN\n"
      "           MOVE 3 TO GE MOVE 'PQ' TO GF\n";
  const std::string shows =
      "           DISPLAY 'GA=' GA DISPLAY 'GN=' GN\n"
      "           DISPLAY 'GE=' GE DISPLAY 'GF=' GF\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"one category",
       program(storage, set + "           INITIALIZE G REPLACING NUMERIC BY 5\n" + shows),
       {{"G.GA", "ABC"}, {"G.GN", "5"}, {"G.GE", "  3.0"}, {"G.GF", "PQ/  "}}},
      {"the edited categories",
       program(storage, set +
                            "           INITIALIZE G REPLACING NUMERIC-EDITED DATA BY 7\n"
                            "               ALPHANUMERIC-EDITED BY 'W'\n" +
                            shows),
       {{"G.GA", "ABC"}, {"G.GN", "-5"}, {"G.GE", "  7.0"}, {"G.GF", "W /  "}}},
      {"the rest to their defaults",
       program(storage, set +
                            "           INITIALIZE G REPLACING NUMERIC BY -9\n"
                            "               THEN TO DEFAULT\n" +
                            shows),
       {{"G.GA", "   "}, {"G.GN", "-9"}, {"G.GE", "  0.0"}, {"G.GF", "  /  "}}},
      {"an elementary item of another category",
       program(storage, set + "           INITIALIZE GE REPLACING NUMERIC BY 5\n" + shows),
       {{"G.GA", "ABC"}, {"G.GN", "-5"}, {"G.GE", "  3.0"}, {"G.GF", "PQ/  "}}},
      {"text items under ALPHANUMERIC",
       program(storage, set + "           INITIALIZE G REPLACING ALPHANUMERIC BY 'Z'\n" + shows),
       {{"G.GN", "-5"}, {"G.GE", "  3.0"}, {"G.GF", "PQ/  "}},
       {{"GA", "Z  "}}},
  };
  check_run_cases(cases);
}

// INITIALIZE of a table, of one entry by constant subscripts (nested
// tables too) or of a group holding a table writes the entries' bytes:
// a REDEFINES view over them takes those bytes, over the bytes it held
// where it covers more. A variable subscript forgets the table and what
// shares its bytes, nothing else; a FILLER or a signed number under the
// item keeps the views from being claimed.
TEST(ConstantFoldingRuns, InitializeOfTablesReachesTheirViews) {
  const std::string storage =
      "       01 TV PIC X(6).\n"
      "       01 T REDEFINES TV.\n"
      "           05 TE PIC 9(2) OCCURS 3.\n"
      "       01 NT.\n"
      "           05 NR OCCURS 2.\n"
      "               10 NA PIC X.\n"
      "               10 NB PIC 9 OCCURS 2.\n"
      "       01 NV REDEFINES NT PIC X(6).\n"
      "       01 SG.\n"
      "           05 SA PIC X.\n"
      "           05 SE PIC S9 OCCURS 2.\n"
      "       01 SV REDEFINES SG PIC X(3).\n"
      "       01 K PIC 9 VALUE 2.\n"
      "       01 W PIC X(2).\n";
  const std::string set =
      "           MOVE 'ABCDEF' TO TV MOVE 'P12Q34' TO NV MOVE 'XYZ' TO SV\n"
      "           MOVE 'WW' TO W\n";
  const std::string shows =
      "           DISPLAY 'TV=' TV DISPLAY 'NV=' NV DISPLAY 'SV=' SV\n"
      "           DISPLAY 'W=' W\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"whole tables",
       program(storage, set + "           INITIALIZE T NT\n" + shows),
       {{"TV", "000000"}, {"NV", " 00 00"}, {"SV", "XYZ"}, {"W", "WW"}}},
      {"one entry, nested entries, REPLACING",
       program(storage, set +
                            "           INITIALIZE TE(2)\n"
                            "           INITIALIZE NR(2) REPLACING NUMERIC BY ZERO\n"
                            "           INITIALIZE NB(1, 1)\n" +
                            shows),
       {{"TV", "AB00EF"}, {"NV", "P02Q00"}, {"SV", "XYZ"}, {"W", "WW"}}},
      {"a variable subscript; a signed entry",
       program(storage, set +
                            "           INITIALIZE TE(K)\n"
                            "           INITIALIZE SG\n" +
                            shows),
       {{"NV", "P12Q34"}, {"W", "WW"}},
       {{"TV", "AB00EF"}}},
  };
  check_run_cases(cases);
}

// INITIALIZE ... TO VALUE moves each item's own VALUE clause into it and
// leaves an item without one to the other phrases (or as it was). Under a
// phrase naming one category, GnuCOBOL gives items of the other categories
// their VALUE as well, IBM does not: those are not claimed (GA, GQ). A
// VALUE clause of a group around an item is not read (GV), nor a FILLER
// item's, and WITH FILLER claims nothing the fold cannot place.
TEST(ConstantFoldingRuns, InitializeToValueMovesTheValueClauses) {
  const std::string storage =
      "       01 G.\n"
      "           05 GA PIC X(3) VALUE 'GAV'.\n"
      "           05 GN PIC S9(3) VALUE 42.\n"
      "           05 GE PIC ZZ9.9.\n"
      "           05 GF PIC XX/XX.\n"
      "           05 GD PIC 9V9 VALUE 1.5.\n"
      "           05 GQ PIC X(3) VALUE ALL 'Q'.\n"
      "           05 GM PIC 9(2).\n"
      "           05 FILLER PIC X VALUE 'F'.\n"
      "           05 GW VALUE 'VW'.\n"
      "               10 GV PIC XX.\n";
  const std::string set =
      "           MOVE 'ABC' TO GA MOVE -5 TO GN MOVE 3 TO GE MOVE 'PQ' TO GF\n"
      "           MOVE 2.5 TO GD MOVE 'RST' TO GQ MOVE 7 TO GM MOVE 'ZZ' TO GV\n";
  const std::string shows =
      "           DISPLAY 'GA=' GA DISPLAY 'GN=' GN DISPLAY 'GE=' GE\n"
      "           DISPLAY 'GF=' GF DISPLAY 'GD=' GD DISPLAY 'GQ=' GQ\n"
      "           DISPLAY 'GM=' GM DISPLAY 'GV=' GV\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"ALL TO VALUE",
       program(storage, set + "           INITIALIZE G ALL TO VALUE\n" + shows),
       {{"G.GA", "GAV"},
        {"G.GN", "42"},
        {"G.GE", "  3.0"},
        {"G.GF", "PQ/  "},
        {"G.GD", "1.5"},
        {"G.GQ", "QQQ"},
        {"G.GM", "7"}},
       {{"GV", "VW"}}},
      {"ALL TO VALUE, the rest to their defaults",
       program(storage, set + "           INITIALIZE G ALL TO VALUE THEN TO DEFAULT\n" + shows),
       {{"G.GA", "GAV"},
        {"G.GN", "42"},
        {"G.GE", "  0.0"},
        {"G.GF", "  /  "},
        {"G.GD", "1.5"},
        {"G.GQ", "QQQ"},
        {"G.GM", "0"}},
       {{"GV", "VW"}}},
      {"one category, and REPLACING for the items without a VALUE clause",
       program(storage, set +
                            "           INITIALIZE G NUMERIC TO VALUE\n"
                            "               REPLACING NUMERIC BY 9\n" +
                            shows),
       {{"G.GN", "42"}, {"G.GE", "  3.0"}, {"G.GF", "PQ/  "}, {"G.GD", "1.5"}, {"G.GM", "9"}},
       {{"GA", "GAV"}, {"GQ", "QQQ"}}},
      {"elementary items; WITH FILLER",
       program(storage, set +
                            "           INITIALIZE GN GM GV ALL TO VALUE\n"
                            "           INITIALIZE GA WITH FILLER\n" +
                            shows),
       {{"G.GA", "   "},
        {"G.GN", "42"},
        {"G.GE", "  3.0"},
        {"G.GF", "PQ/  "},
        {"G.GD", "2.5"},
        {"G.GQ", "RST"},
        {"G.GM", "7"}},
       {{"GV", "ZZ"}}},
  };
  check_run_cases(cases);
}

// A contained program reads a GLOBAL file of the program around it with
// that program's I-O-CONTROL: a SAME RECORD AREA there joins the records
// in the contained program too (cobc shows R1=BBBB).
TEST(ConstantFoldingRuns, GlobalFilesShareTheContainersRecordAreas) {
  auto text = [](const std::string& io_control) {
    return "       IDENTIFICATION DIVISION.\n"
           "       PROGRAM-ID. OUTERP.\n"
           "       ENVIRONMENT DIVISION.\n"
           "       INPUT-OUTPUT SECTION.\n"
           "       FILE-CONTROL.\n"
           "           SELECT F1 ASSIGN TO 'GSAME.F1' ORGANIZATION LINE SEQUENTIAL.\n"
           "           SELECT F2 ASSIGN TO 'GSAME.F2' ORGANIZATION LINE SEQUENTIAL.\n" +
           io_control +
           "       DATA DIVISION.\n"
           "       FILE SECTION.\n"
           "       FD F1 GLOBAL.\n"
           "       01 R1 PIC X(4).\n"
           "       FD F2 GLOBAL.\n"
           "       01 R2 PIC X(4).\n"
           "       PROCEDURE DIVISION.\n"
           "           CALL 'INNERP'\n"
           "           STOP RUN.\n"
           "       IDENTIFICATION DIVISION.\n"
           "       PROGRAM-ID. INNERP.\n"
           "       PROCEDURE DIVISION.\n"
           "           OPEN OUTPUT F1 F2\n"
           "           MOVE 'AAAA' TO R1\n"
           "           MOVE 'BBBB' TO R2\n"
           "           DISPLAY 'R1=' R1\n"
           "           DISPLAY 'R2=' R2\n"
           "           GOBACK.\n"
           "       END PROGRAM INNERP.\n"
           "       END PROGRAM OUTERP.\n";
  };
  struct Case {
    const char* what;
    std::string io_control;
    Known expected;  // of the contained program
    std::string r1;  // what cobc shows
  };
  const std::vector<Case> cases = {
      {"files apart", "", {{"R1", "AAAA"}, {"R2", "BBBB"}}, "AAAA"},
      {"SAME RECORD AREA of the container",
       "       I-O-CONTROL.\n           SAME RECORD AREA FOR F1 F2.\n",
       {{"R2", "BBBB"}},
       "BBBB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = text(c.io_control);
    auto parsed = korvane::frontend::parse_cobol(source, "t.cbl");
    ASSERT_TRUE(parsed.ast);
    ASSERT_EQ(parsed.ast->contained_programs.size(), 1u);
    const auto& inner = parsed.ast->contained_programs.front();
    auto index = ProgramLayoutIndex::build(inner);
    IndexFieldLookup lookup(*index);
    EXPECT_EQ(ConstantFolder().fold(*inner, lookup).known, c.expected);
    const auto shown = run_with_cobc(source);
    if (!shown.empty()) EXPECT_EQ(shown.at("R1"), c.r1);
  }
}

// MOVE CORRESPONDING moves each pair of same-named elementary items as a
// MOVE does (a text into a number is not claimed) and leaves the
// receiver's other items as they were; a pair of a group and an elementary
// item moves bytes, which the fold forgets. A REDEFINES view takes no pair,
// but an item a view with a namesake in the sender overlaps is forgotten.
TEST(ConstantFoldingRuns, MoveCorrespondingMovesEachPairByItsOwnRule) {
  const std::string storage =
      "       01 A.\n"
      "           05 X PIC 9(3).\n"
      "           05 Y PIC X(3).\n"
      "           05 S.\n"
      "              10 S1 PIC 99.\n"
      "           05 Q PIC X(2).\n"
      "           05 Z PIC X(2).\n"
      "           05 Z2 PIC X(2).\n"
      "           05 FILLER PIC X(2).\n"
      "           05 D.\n"
      "              10 D1 PIC S9V9.\n"
      "       01 B.\n"
      "           05 X PIC X(4).\n"
      "           05 Y PIC 9(2).\n"
      "           05 S PIC X(2).\n"
      "           05 Q.\n"
      "              10 Q1 PIC X.\n"
      "           05 W PIC X(2).\n"
      "           05 Z PIC X(2).\n"
      "           05 Z2 REDEFINES Z PIC X(2).\n"
      "           05 D.\n"
      "              10 D1 PIC 9.\n"
      "       01 C REDEFINES B.\n"
      "           05 X PIC X(4).\n";
  const std::string set =
      "           MOVE 12 TO X OF A MOVE '45' TO Y OF A MOVE 3 TO S1\n"
      "           MOVE 'QQ' TO Q OF A MOVE 'ZZ' TO Z OF A MOVE '22' TO Z2 OF A\n"
      "           MOVE -2.5 TO D1 OF A\n"
      "           MOVE 'BBBB' TO X OF B MOVE 1 TO Y OF B MOVE 'SS' TO S OF B\n"
      "           MOVE 'R' TO Q1 MOVE 'WW' TO W MOVE 'YY' TO Z OF B\n"
      "           MOVE 7 TO D1 OF B\n";
  const std::string shows =
      "           DISPLAY 'X=' X OF B DISPLAY 'Y=' Y OF B DISPLAY 'S=' S OF B\n"
      "           DISPLAY 'Q1=' Q1 DISPLAY 'W=' W DISPLAY 'Z=' Z OF B\n"
      "           DISPLAY 'D1=' D1 OF B\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"pairs, groups and a REDEFINES view",
       program(storage, set + "           MOVE CORRESPONDING A TO B\n" + shows),
       {{"B.X", "012"}, {"B.W", "WW"}, {"B.D.D1", "2"}},
       {{"Y", "45"}, {"S", "03"}, {"Q1", "Q"}, {"Z", "ZZ"}}},
      {"groups that share storage",
       program(storage, set + "           MOVE CORRESPONDING C TO B\n" + shows),
       {},
       {{"X", "BBBB"}, {"W", "WW"}}},
  };
  check_run_cases(cases);
}

// ADD and SUBTRACT CORRESPONDING add each pair of numeric items of one
// name; MOVE CORRESPONDING into several receivers moves into each in turn.
TEST(ConstantFoldingRuns, CorrespondingArithmeticAndSeveralReceivers) {
  const std::string storage =
      "       01 CA.\n"
      "           05 K1 PIC 99.\n"
      "           05 K2 PIC X(3).\n"
      "           05 K3 PIC 9V9.\n"
      "           05 K5 PIC ZZ9.\n"
      "       01 CB.\n"
      "           05 K1 PIC 9(3).\n"
      "           05 K2 PIC 9(2).\n"
      "           05 K4 PIC 9.\n"
      "           05 K5 PIC 99.\n"
      "       01 CC.\n"
      "           05 K3 PIC 99.\n"
      "       01 CE REDEFINES CC.\n"
      "           05 K3 PIC 99.\n";
  const std::string set =
      "           MOVE 7 TO K1 OF CA MOVE 'KKK' TO K2 OF CA\n"
      "           MOVE 1.5 TO K3 OF CA MOVE 5 TO K5 OF CA\n"
      "           MOVE 100 TO K1 OF CB MOVE 12 TO K2 OF CB MOVE 4 TO K4 OF CB\n"
      "           MOVE 3 TO K5 OF CB MOVE 12 TO K3 OF CC\n";
  const std::string shows =
      "           DISPLAY 'K1=' K1 OF CB DISPLAY 'K2=' K2 OF CB\n"
      "           DISPLAY 'K4=' K4 DISPLAY 'K5=' K5 OF CB\n"
      "           DISPLAY 'K3=' K3 OF CC\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"ADD CORRESPONDING adds numbers only; an edited sender may pair or not",
       program(storage, set + "           ADD CORRESPONDING CA TO CB\n" + shows),
       {{"CB.K1", "107"}, {"CB.K2", "12"}, {"CB.K4", "4"}, {"CC.K3", "12"}},
       {{"K5", "03"}}},
      {"SUBTRACT CORRESPONDING, ROUNDED",
       program(storage, set + "           SUBTRACT CORRESPONDING CA FROM CC ROUNDED\n" + shows),
       {{"CB.K1", "100"}, {"CB.K2", "12"}, {"CB.K4", "4"}, {"CB.K5", "3"}, {"CC.K3", "11"}}},
      {"a result too big for its item",
       program(storage,
               set + "           MOVE 995 TO K1 OF CB ADD CORRESPONDING CA TO CB\n" + shows),
       {{"CB.K2", "12"}, {"CB.K4", "4"}, {"CC.K3", "12"}}},
      {"groups that share storage",
       program(storage, set + "           ADD CORRESPONDING CE TO CC\n" + shows),
       {{"CB.K1", "100"}, {"CB.K2", "12"}, {"CB.K4", "4"}, {"CB.K5", "3"}},
       {{"K3", "24"}}},
      {"MOVE CORRESPONDING into two receivers",
       program(storage, set + "           MOVE CORRESPONDING CA TO CB CC\n" + shows),
       {{"CB.K1", "7"}, {"CB.K4", "4"}, {"CC.K3", "1"}},
       {{"K5", "05"}}},
  };
  check_run_cases(cases);
}

// A statement with condition phrases goes on by one of several ways: the
// fold keeps what every way leaves alike. A size error that surely does not
// happen runs the NOT phrase only; an input-output statement may end in an
// error no phrase answers.
TEST(ConstantFoldingRuns, ConditionPhrasesKeepWhatEveryWayAgreesOn) {
  auto with_files = [](const std::string& procedure) {
    return "       IDENTIFICATION DIVISION.\n"
           "       PROGRAM-ID. WAYS.\n"
           "       ENVIRONMENT DIVISION.\n"
           "       INPUT-OUTPUT SECTION.\n"
           "       FILE-CONTROL.\n"
           "           SELECT QF ASSIGN TO 'WAYS.Q' ORGANIZATION LINE SEQUENTIAL\n"
           "               FILE STATUS IS QS.\n"
           "           SELECT RLF ASSIGN TO 'WAYS.R' ORGANIZATION RELATIVE\n"
           "               ACCESS DYNAMIC RELATIVE KEY RK FILE STATUS IS RS.\n"
           "       DATA DIVISION.\n"
           "       FILE SECTION.\n"
           "       FD QF.\n"
           "       01 QR PIC X(4).\n"
           "       FD RLF.\n"
           "       01 RR PIC X(4).\n"
           "       WORKING-STORAGE SECTION.\n"
           "       01 QS PIC XX.\n"
           "       01 RS PIC XX.\n"
           "       01 RK PIC 9(4).\n"
           "       01 A PIC 99.\n"
           "       01 B PIC 99.\n"
           "       01 C PIC 99.\n"
           "       01 N PIC 99 VALUE 50.\n"
           "       01 T PIC X(4).\n"
           "       01 U PIC X(4).\n"
           "       01 TB.\n"
           "           05 TE PIC 9 OCCURS 3 ASCENDING KEY TE INDEXED BY TX.\n"
           "       PROCEDURE DIVISION.\n"
           "       MAIN-P.\n"
           "           OPEN OUTPUT QF RLF MOVE 'QQ' TO QR WRITE QR\n"
           "           MOVE 1 TO RK WRITE RR CLOSE QF RLF\n"
           "           OPEN INPUT QF OPEN I-O RLF\n"
           "           MOVE '123' TO TB MOVE 1 TO A B C MOVE 'TTTT' TO T\n" +
           procedure +
           "           DISPLAY 'A=' A DISPLAY 'B=' B DISPLAY 'C=' C DISPLAY 'T=' T\n"
           "           STOP RUN.\n"
           "       SET-B.\n"
           "           MOVE 9 TO B.\n";
  };
  const std::vector<RunCase> cases = {
      {"no size error: the NOT phrase runs, the other does not",
       with_files("           ADD 5 TO A ON SIZE ERROR MOVE 7 TO B\n"
                  "               NOT ON SIZE ERROR MOVE 8 TO C END-ADD\n"),
       {{"A", "6"}, {"B", "1"}, {"C", "8"}, {"T", "TTTT"}}},
      {"a sure size error: the receiver keeps its value, the phrase runs",
       with_files("           ADD 99 TO A ON SIZE ERROR MOVE 7 TO B MOVE 5 TO C\n"
                  "               NOT ON SIZE ERROR MOVE 8 TO B MOVE 5 TO C END-ADD\n"),
       {{"A", "1"}, {"B", "7"}, {"C", "5"}, {"T", "TTTT"}}},
      {"a sure size error of a COMPUTE, its phrase a PERFORM",
       with_files("           COMPUTE A = A * 100 ON SIZE ERROR PERFORM SET-B\n"
                  "               MOVE 2 TO C END-COMPUTE\n"),
       {{"A", "1"}, {"B", "9"}, {"C", "2"}, {"T", "TTTT"}}},
      {"a size error not known: what both phrases write alike",
       with_files("           ADD N TO A ON SIZE ERROR MOVE 7 TO B MOVE 5 TO C\n"
                  "               NOT ON SIZE ERROR MOVE 8 TO B MOVE 5 TO C END-ADD\n"),
       {{"C", "5"}, {"T", "TTTT"}},
       {{"A", "51"}, {"B", "08"}}},
      {"a size error phrase alone may not run",
       with_files("           ADD N TO A ON SIZE ERROR MOVE 5 TO C\n"
                  "               MOVE 1 TO B END-ADD\n"),
       {{"B", "1"}, {"T", "TTTT"}},
       {{"A", "51"}, {"C", "01"}}},
      {"SEARCH: its AT END and WHEN phrases",
       with_files("           SET TX TO 1 SEARCH TE AT END MOVE 4 TO A MOVE 2 TO B\n"
                  "               WHEN TE(TX) = 2 MOVE 4 TO A MOVE 3 TO B END-SEARCH\n"),
       {{"A", "4"}, {"C", "1"}, {"T", "TTTT"}},
       {{"B", "03"}}},
      {"SEARCH ALL without AT END may run no phrase",
       with_files("           SEARCH ALL TE WHEN TE(TX) = 7 MOVE 4 TO A MOVE 1 TO B\n"
                  "           END-SEARCH\n"),
       {{"B", "1"}, {"C", "1"}, {"T", "TTTT"}},
       {{"A", "01"}}},
      {"CALL: one of ON EXCEPTION and NOT ON EXCEPTION runs",
       with_files("           CALL 'WAYSNONE' ON EXCEPTION MOVE 3 TO A MOVE 2 TO B\n"
                  "               NOT ON EXCEPTION MOVE 3 TO A END-CALL\n"),
       {{"A", "3"}, {"C", "1"}, {"T", "TTTT"}},
       {{"B", "02"}}},
      {"READ: an error past the end runs neither phrase",
       with_files("           READ QF READ QF\n"
                  "           READ QF AT END MOVE 3 TO A MOVE 1 TO B\n"
                  "               NOT AT END MOVE 3 TO A END-READ\n"),
       {{"B", "1"}, {"C", "1"}, {"T", "TTTT"}},
       {{"A", "01"}}},
      {"INVALID KEY phrases of a relative file",
       with_files("           MOVE 3 TO RK READ RLF INVALID KEY MOVE 5 TO A\n"
                  "               NOT INVALID KEY MOVE 6 TO A END-READ\n"
                  "           START RLF KEY = RK INVALID KEY MOVE 1 TO B END-START\n"),
       {{"B", "1"}, {"C", "1"}, {"T", "TTTT"}},
       {{"A", "05"}}},
      {"a phrase that may run and performs a paragraph forgets what the paragraph writes",
       with_files("           ADD N TO A ON SIZE ERROR PERFORM SET-B MOVE 2 TO C\n"
                  "               NOT ON SIZE ERROR MOVE 2 TO C END-ADD\n"),
       {{"T", "TTTT"}},
       {{"B", "01"}, {"C", "02"}}},
      {"UNSTRING: ON OVERFLOW and NOT ON OVERFLOW",
       with_files("           UNSTRING T DELIMITED BY 'T' INTO U ON OVERFLOW MOVE 2 TO B\n"
                  "               NOT ON OVERFLOW MOVE 2 TO B END-UNSTRING\n"),
       {{"A", "1"}, {"B", "2"}, {"C", "1"}, {"T", "TTTT"}}},
  };
  check_run_cases(cases);
}

// A SORT runs its input procedure once and then its output procedure once:
// what they write is walked as a PERFORM of each would be.
TEST(ConstantFoldingRuns, SortProceduresRunOnceEach) {
  auto sorting = [](const std::string& sort, const std::string& procedures) {
    return "       IDENTIFICATION DIVISION.\n"
           "       PROGRAM-ID. SORTW.\n"
           "       ENVIRONMENT DIVISION.\n"
           "       INPUT-OUTPUT SECTION.\n"
           "       FILE-CONTROL.\n"
           "           SELECT SF ASSIGN TO 'SORTW.S'.\n"
           "       DATA DIVISION.\n"
           "       FILE SECTION.\n"
           "       SD SF.\n"
           "       01 SR.\n"
           "           05 SK PIC 9.\n"
           "       WORKING-STORAGE SECTION.\n"
           "       01 A PIC 9.\n"
           "       01 B PIC 9.\n"
           "       01 C PIC 9.\n"
           "       PROCEDURE DIVISION.\n"
           "       MAIN-S SECTION.\n"
           "       MAIN-P.\n"
           "           MOVE 1 TO A B C\n" +
           sort +
           "           DISPLAY 'A=' A DISPLAY 'B=' B DISPLAY 'C=' C\n"
           "           STOP RUN.\n" +
           procedures;
  };
  const std::string in =
      "       IN-S SECTION.\n"
      "       IN-P.\n"
      "           MOVE 2 TO A MOVE 5 TO SK RELEASE SR.\n";
  const std::string out =
      "       OUT-S SECTION.\n"
      "       OUT-P.\n"
      "           RETURN SF AT END MOVE 4 TO C END-RETURN\n"
      "           MOVE A TO B.\n";
  const std::vector<RunCase> cases = {
      {"input and output procedures",
       sorting("           SORT SF ON ASCENDING KEY SK\n"
               "               INPUT PROCEDURE IN-S OUTPUT PROCEDURE OUT-S\n",
               in + out),
       {{"A", "2"}, {"B", "2"}}},
      {"an input procedure through a paragraph range",
       sorting("           SORT SF ON ASCENDING KEY SK\n"
               "               INPUT PROCEDURE IN-P THRU IN-P OUTPUT PROCEDURE OUT-S\n",
               in + out),
       {{"A", "2"}, {"B", "2"}}},
  };
  check_run_cases(cases);
}

// What an item holds after a MOVE or an arithmetic statement is what its
// PICTURE and usage keep, not what was sent: high-order digits and decimal
// places are cut, an unsigned item loses the sign, a numeric-edited item
// edits, an overflow with ON SIZE ERROR leaves the item as it was. The
// fold claims a value only where it holds, as cobc runs it.
TEST(ConstantFoldingRuns, ReceiversKeepOnlyWhatTheirPicturesHold) {
  const std::string storage =
      "       01 A PIC 99 VALUE 0.\n"
      "       01 B PIC 99 VALUE 0.\n"
      "       01 H PIC 9V9 VALUE 0.\n"
      "       01 D PIC 99V99 VALUE 0.\n"
      "       01 SA PIC S99 VALUE 0.\n"
      "       01 T PIC X(4) VALUE SPACES.\n"
      "       01 E PIC ZZ9 VALUE 0.\n"
      "       01 AE PIC XX/XX VALUE SPACES.\n"
      "       01 P3 PIC S9(3) COMP-3 VALUE 0.\n"
      "       01 CB PIC S99 COMP VALUE 0.\n"
      "       01 GC COMP.\n"
      "           05 GC1 PIC 99 VALUE 0.\n"
      "       01 G.\n"
      "           05 G1 PIC 9 VALUE 1.\n"
      "           05 GT PIC 9 OCCURS 2 VALUE 3.\n";
  const std::string shown =
      "           DISPLAY 'A=' A DISPLAY 'B=' B DISPLAY 'H=' H DISPLAY 'D=' D\n"
      "           DISPLAY 'SA=' SA DISPLAY 'T=' T DISPLAY 'E=' E\n"
      "           DISPLAY 'AE=' AE DISPLAY 'P3=' P3 DISPLAY 'CB=' CB\n"
      "           DISPLAY 'G1=' G1\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"high-order digits, decimal places and the sign are cut",
       program(storage,
               "           MOVE 1234 TO A MOVE 12.345 TO H MOVE -5 TO B\n"
               "           MOVE -123.456 TO SA MOVE 0.009 TO D\n" +
                   shown),
       {{"A", "34"}, {"H", "2.3"}, {"B", "5"}, {"SA", "-23"}, {"D", "0.00"}},
       {{"A", "34"}, {"H", "23"}, {"B", "05"}, {"SA", "23-"}, {"D", "0000"}}},
      {"a field's value is cut as a literal is",
       program(storage, "           MOVE 12.345 TO D MOVE D TO H MOVE D TO A\n" + shown),
       {{"D", "12.34"}, {"H", "2.3"}, {"A", "12"}}},
      {"a text is cut on the right; edited items edit",
       program(storage, "           MOVE 'ABCDEF' TO T MOVE 1234 TO E MOVE 'ABCD' TO AE\n" + shown),
       {{"T", "ABCD"}, {"E", "234"}, {"AE", "AB/CD"}},
       {{"E", "234"}, {"AE", "AB/CD"}}},
      // IBM cuts a binary receiver to its PICTURE only under TRUNC(STD);
      // cobc -std=ibm keeps 123 here. Neither is claimed.
      {"packed and binary receivers",
       program(storage, "           MOVE 1234 TO P3 MOVE 12 TO CB\n" + shown),
       {{"CB", "12"}, {"P3", "234"}},
       {{"P3", "+234"}}},
      {"a binary receiver too small for the number, its own USAGE or its group's",
       program(storage, "           MOVE 123 TO CB MOVE 345 TO GC1 DISPLAY 'GC1=' GC1\n" + shown),
       {},
       {{"CB", "+00123"}, {"GC1", "00345"}}},
      {"figurative constants",
       program(storage, "           MOVE 5 TO A MOVE ZERO TO A MOVE ZERO TO T\n" + shown),
       {{"A", "0"}, {"T", "0000"}},
       {{"A", "00"}, {"T", "0000"}}},
      {"GIVING and the receiving operand keep their low-order digits",
       program(storage,
               "           MOVE 5 TO A ADD 99 A GIVING B\n"
               "           SUBTRACT 9 FROM A GIVING SA\n"
               "           MULTIPLY 30 BY A\n" +
                   shown),
       {{"SA", "-4"}},
       {{"B", "04"}, {"A", "50"}}},
      {"ON SIZE ERROR leaves the receiver as it was",
       program(storage,
               "           MOVE 5 TO A\n"
               "           ADD 99 TO A ON SIZE ERROR DISPLAY 'SIZE' END-ADD\n"
               "           COMPUTE B = 10 ** 2 ON SIZE ERROR DISPLAY 'SIZE' END-COMPUTE\n" +
                   shown),
       {{"A", "5"}},
       {{"A", "05"}, {"B", "00"}}},
      {"ROUNDED, ROUNDED MODE and a remainder",
       program(storage,
               "           COMPUTE A ROUNDED = 7 / 2\n"
               "           COMPUTE B ROUNDED MODE NEAREST-EVEN = 5 / 2\n"
               "           DIVIDE 2 INTO 7 GIVING H REMAINDER D\n" +
                   shown),
       {{"H", "3.5"}, {"A", "4"}, {"B", "2"}},
       {{"A", "04"}, {"B", "02"}, {"D", "0000"}}},
      {"INITIALIZE of a group with a table",
       program(storage, "           MOVE 9 TO G1 INITIALIZE G\n" + shown),
       {{"G.G1", "0"}},
       {{"G1", "0"}}},
  };
  check_run_cases(cases);
}

// A text is kept by bytes: UTF-8 characters of two bytes fill an X(4)
// after two, and a cut inside a character leaves a value no text shows
// whole, which is not claimed. A NATIONAL position holds two bytes under
// cobc and one character under IBM: a text is claimed there only when both
// keep it whole (cobc keeps 'ABC' in N(2), IBM 'AB').
// A figurative constant or an ALL literal fills its receiver: ZERO is the
// number 0 in every numeric USAGE, a text receiver holds the characters
// over its size, and a group moved one character holds it in every byte,
// which its text and zoned fields read alike. HIGH-VALUE and LOW-VALUE are
// no text to show; cobc reads ALL '7' into a number as 777 where IBM
// differs, and fills a JUSTIFIED item with ALL 'AB' from the left.
TEST(ConstantFoldingRuns, FigurativeConstantsFillTheirReceivers) {
  const std::string storage =
      "       01 ND PIC 9(3) VALUE 5.\n"
      "       01 NS PIC S9(3) VALUE -5.\n"
      "       01 NV PIC 9V99 VALUE 1.\n"
      "       01 NP PIC S9(3) COMP-3 VALUE 5.\n"
      "       01 NB PIC 9(3) COMP VALUE 5.\n"
      "       01 NSS PIC S9(3) SIGN LEADING SEPARATE VALUE 5.\n"
      "       01 NE PIC ZZ9 VALUE 1.\n"
      "       01 T PIC X(5) VALUE 'T'.\n"
      "       01 T2 PIC X(5) VALUE 'T'.\n"
      "       01 J PIC X(5) JUSTIFIED RIGHT VALUE 'J'.\n"
      "       01 J2 PIC X(5) JUSTIFIED RIGHT VALUE 'J'.\n"
      "       01 G.\n"
      "           05 G1 PIC X(2).\n"
      "           05 G2 PIC 9(2).\n"
      "           05 G3 PIC S9V9.\n"
      "           05 G4 PIC 9(2) COMP-3.\n"
      "           05 G5 PIC S9(2) SIGN TRAILING SEPARATE.\n"
      "           05 GG.\n"
      "               10 G6 PIC X.\n"
      "           05 G7 REDEFINES GG PIC 9.\n"
      "           05 GT PIC X OCCURS 2.\n"
      "       01 GX REDEFINES G PIC X(14).\n";
  const std::string shown =
      "           DISPLAY 'ND=' ND DISPLAY 'NS=' NS DISPLAY 'NV=' NV\n"
      "           DISPLAY 'NP=' NP DISPLAY 'NB=' NB DISPLAY 'NSS=' NSS\n"
      "           DISPLAY 'NE=' NE DISPLAY 'T=' T DISPLAY 'T2=' T2\n"
      "           DISPLAY 'J=' J DISPLAY 'J2=' J2\n"
      "           DISPLAY 'G1=' G1 DISPLAY 'G2=' G2 DISPLAY 'G3=' G3\n"
      "           DISPLAY 'G4=' G4 DISPLAY 'G5=' G5 DISPLAY 'G6=' G6\n"
      "           DISPLAY 'G7=' G7 DISPLAY 'GX=' GX\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"ZERO in each spelling into each kind of field",
       program(storage,
               "           MOVE ZERO TO ND NE MOVE ZEROS TO NS NP T\n"
               "           MOVE ZEROES TO NB NSS J MOVE ALL ZEROS TO NV\n" +
                   shown),
       {{"ND", "0"},
        {"NS", "0"},
        {"NV", "0.00"},
        {"NP", "0"},
        {"NB", "0"},
        {"NSS", "0"},
        {"T", "00000"},
        {"J", "00000"},
        {"NE", "  0"}},
       {{"NE", "  0"}, {"NSS", "+000"}}},
      {"SPACE, QUOTE and ALL literals into text",
       program(storage,
               "           MOVE SPACE TO T MOVE SPACES TO J MOVE QUOTES TO T2\n"
               "           MOVE ALL 'Q' TO J2\n" +
                   shown),
       {{"T", "     "}, {"T2", "\"\"\"\"\""}, {"J", "     "}, {"J2", "QQQQQ"}}},
      {"an ALL literal repeats, and is cut at the receiver's end",
       program(storage, "           MOVE ALL 'AB' TO T MOVE ALL 'ABCDEFG' TO T2\n" + shown),
       {{"T", "ABABA"}, {"T2", "ABCDE"}}},
      {"what the compilers do not agree on, or no text shows",
       program(storage,
               "           MOVE ALL '7' TO ND MOVE ALL 'AB' TO J\n"
               "           MOVE HIGH-VALUES TO T MOVE LOW-VALUE TO T2\n"
               "           MOVE QUOTE TO NS\n" +
                   shown),
       {},
       {{"ND", "777"}, {"J", "ABABA"}}},
      {"ZERO into a group: its text and zoned fields read zero",
       program(storage, "           MOVE ZERO TO G\n" + shown),
       {{"G.G1", "00"}, {"G.G2", "0"}, {"G.G3", "0.0"}, {"G.GG.G6", "0"}, {"G.G7", "0"}},
       // cobc writes the separate sign of G5 ('+'); IBM fills that byte
       // with '0' as well. G5 is claimed by neither.
       {{"GX", "0000000000+000"}}},
      {"SPACES into a group hold no number",
       program(storage, "           MOVE 5 TO G2 MOVE SPACES TO G\n" + shown),
       {{"G.G1", "  "}, {"G.GG.G6", " "}}},
      {"a pattern of several characters repeats over the group",
       program(storage, "           MOVE 'X' TO G6 MOVE ALL 'AB' TO G\n" + shown),
       {{"G.G1", "AB"}, {"G.GG.G6", "B"}},
       {{"G1", "AB"}, {"G6", "B"}}},
  };
  check_run_cases(cases);
}

TEST(ConstantFoldingRuns, MultiByteTextIsKeptByBytes) {
  const std::string storage =
      "       01 T3 PIC X(3).\n"
      "       01 T4 PIC X(4).\n"
      "       01 J4 PIC X(4) JUSTIFIED RIGHT.\n"
      "       01 J5 PIC X(5) JUSTIFIED RIGHT.\n"
      "       01 J6 PIC X(6) JUSTIFIED RIGHT.\n"
      "       01 N2 PIC N(2).\n"
      "       01 N3 PIC N(3).\n";
  const std::string shown =
      "           DISPLAY 'T3=' T3 DISPLAY 'T4=' T4\n"
      "           DISPLAY 'J4=' J4 DISPLAY 'J5=' J5 DISPLAY 'J6=' J6\n"
      "           DISPLAY 'N2=' N2 DISPLAY 'N3=' N3\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"cuts on and inside a character",
       program(storage, "           MOVE '\u00c4\u00d6\u00dc' TO T3 T4 J4 J5 N2 N3\n" + shown),
       {{"T4", "\u00c4\u00d6"}, {"J4", "\u00d6\u00dc"}, {"N3", "\u00c4\u00d6\u00dc"}},
       {{"T3", "\xc3\x84\xc3"}, {"J5", "\x84\xc3\x96\xc3\x9c"}, {"N2", "\u00c4\u00d6"}}},
      {"padding counts bytes",
       program(storage,
               "           MOVE '\u00c4\u00d6' TO T4 MOVE T4 TO J6 MOVE 'ABC' TO N2\n" + shown),
       {{"T4", "\u00c4\u00d6"}, {"J6", "  \u00c4\u00d6"}},
       {{"J6", "  \u00c4\u00d6"}, {"N2", "ABC "}}},
  };
  check_run_cases(cases);
}

// A numeric literal may start at its point, signed or not: the fold reads
// it as the number it writes (cobc shows -0.25, 0.25 and 0.4 here).
TEST(ConstantFoldingRuns, LiteralsWithoutWholeDigits) {
  const std::string storage =
      "       01 S PIC S9V99 VALUE 0.\n"
      "       01 T PIC S9V99 VALUE 0.\n"
      "       01 U PIC S99V9 VALUE 0.\n"
      "       01 N PIC 9 VALUE 0.\n";
  check_run_cases({
      {"MOVE, COMPUTE and ADD of point-first literals",
       program(storage,
               "           MOVE -.25 TO S\n"
               "           COMPUTE T = .5 + S\n"
               "           ADD +.5 -.1 GIVING U\n"
               "           DISPLAY 'S=' S DISPLAY 'T=' T DISPLAY 'U=' U\n"
               "           STOP RUN.\n"),
       {{"S", "-0.25"}, {"T", "0.25"}, {"U", "0.4"}}},
      {"a negative fraction into an unsigned integer keeps neither",
       program(storage,
               "           MOVE 5 TO N MOVE -.25 TO N\n"
               "           DISPLAY 'N=' N STOP RUN.\n"),
       {{"N", "0"}},
       {{"N", "0"}}},
  });
}

// The fields of the LINKAGE SECTION are the caller's storage: a program
// this one calls may change it (here the caller passed an EXTERNAL item the
// callee writes), the caller may pass one item for two parameters (cobc
// warns of it, and runs it), a REDEFINES names the same storage, and an
// address a SET takes or a CALL passes gives storage another name. Each
// subprogram is folded and run from one main program that passes X twice.
TEST(ConstantFoldingRuns, CallerStorageChangesUnderOtherNames) {
  struct Case {
    const char* what;
    std::string procedure;  // of LKSUB, USING LK LK2
    Known expected;
    std::map<std::string, std::string> shown;
  };
  const std::vector<Case> cases = {
      {"a CALL may reach the caller's storage",
       "           MOVE 5 TO LN MOVE 3 TO W\n"
       "           CALL 'LKOTHER'\n"
       "           DISPLAY 'LN=' LN DISPLAY 'W=' W\n",
       {{"W", "3"}},
       {{"LN", "009"}}},
      {"so may a CALL that passes its own items BY CONTENT",
       "           MOVE 5 TO LN\n"
       "           CALL 'LKOTHER' USING BY CONTENT W\n"
       "           DISPLAY 'LN=' LN\n",
       {},
       {{"LN", "009"}}},
      {"two parameters may be one item",
       "           MOVE 5 TO LN MOVE 7 TO LM\n"
       "           DISPLAY 'LN=' LN DISPLAY 'LM=' LM\n",
       {{"LK2.LM", "7"}},
       {{"LN", "007"}}},
      {"a REDEFINES in the LINKAGE SECTION",
       "           MOVE 'ABC' TO LR MOVE 5 TO W\n"
       "           DISPLAY 'LR=' LR DISPLAY 'W=' W\n"
       "           MOVE 'XYZ' TO LR\n"
       "           MOVE 5 TO LN\n"
       "           DISPLAY 'LN=' LN DISPLAY 'LR2=' LR\n",
       {{"W", "5"}, {"LK.LN", "5"}},
       {{"LR", "ABC"}, {"LR2", "005"}}},
      {"so does an address a CALL passes",
       "           MOVE 5 TO W\n"
       "           CALL 'LKPOKE' USING BY REFERENCE ADDRESS OF W\n"
       "           DISPLAY 'W=' W\n",
       {},
       {{"W", "009"}}},
      {"an address a SET takes gives the storage another name",
       "           MOVE 5 TO W\n"
       "           SET ADDRESS OF LK2 TO ADDRESS OF W\n"
       "           MOVE 6 TO LM\n"
       "           DISPLAY 'W=' W DISPLAY 'LM=' LM\n",
       {},
       {{"W", "006"}}},
  };
  const std::string sub_head =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. LKSUB.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 W PIC 9(3) VALUE 0.\n"
      "       LINKAGE SECTION.\n"
      "       01 LK.\n"
      "           05 LN PIC 9(3).\n"
      "       01 LK3 REDEFINES LK.\n"
      "           05 LR PIC X(3).\n"
      "       01 LK2.\n"
      "           05 LM PIC 9(3).\n"
      "       PROCEDURE DIVISION USING LK LK2.\n"
      "       MAIN-PARA.\n";
  const bool cobc = std::system("command -v cobc >/dev/null 2>&1") == 0;
  static const std::filesystem::path dir = korvane::testing::make_scratch_dir("korvane-fold-lk-");
  if (cobc) {
    korvane::testing::write_file_at(dir / "lkmain.cbl",
                                    "       IDENTIFICATION DIVISION.\n"
                                    "       PROGRAM-ID. LKMAIN.\n"
                                    "       DATA DIVISION.\n"
                                    "       WORKING-STORAGE SECTION.\n"
                                    "       01 X EXTERNAL.\n"
                                    "           05 XN PIC 9(3).\n"
                                    "       PROCEDURE DIVISION.\n"
                                    "           CALL 'LKSUB' USING X X\n"
                                    "           STOP RUN.\n");
    korvane::testing::write_file_at(dir / "lkother.cbl",
                                    "       IDENTIFICATION DIVISION.\n"
                                    "       PROGRAM-ID. LKOTHER.\n"
                                    "       DATA DIVISION.\n"
                                    "       WORKING-STORAGE SECTION.\n"
                                    "       01 X EXTERNAL.\n"
                                    "           05 XN PIC 9(3).\n"
                                    "       PROCEDURE DIVISION.\n"
                                    "           MOVE 9 TO XN\n"
                                    "           GOBACK.\n");
    korvane::testing::write_file_at(dir / "lkpoke.cbl",
                                    "       IDENTIFICATION DIVISION.\n"
                                    "       PROGRAM-ID. LKPOKE.\n"
                                    "       DATA DIVISION.\n"
                                    "       LINKAGE SECTION.\n"
                                    "       01 P USAGE POINTER.\n"
                                    "       01 T PIC 9(3).\n"
                                    "       PROCEDURE DIVISION USING P.\n"
                                    "           SET ADDRESS OF T TO P\n"
                                    "           MOVE 9 TO T\n"
                                    "           GOBACK.\n");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string sub = sub_head + c.procedure + "           GOBACK.\n";
    EXPECT_EQ(fold_text(sub), c.expected) << sub;
    if (!cobc) continue;
    korvane::testing::write_file_at(dir / "lksub.cbl", sub);
    const std::string cmd =
        "cd '" + dir.string() +
        "' && cobc -x -std=ibm -o lkrun lkmain.cbl lksub.cbl lkother.cbl lkpoke.cbl "
        ">lk.log 2>&1 && ./lkrun >lk.out 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << std::ifstream(dir / "lk.log").rdbuf();
    std::map<std::string, std::string> shown;
    std::ifstream in(dir / "lk.out");
    for (std::string line; std::getline(in, line);) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos) shown[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const auto& [name, value] : c.expected) {
      const std::string field = name.substr(name.rfind('.') + 1);
      EXPECT_TRUE(shows(shown[field], value)) << field << " shown '" << shown[field] << "'";
    }
    for (const auto& [field, value] : c.shown) EXPECT_EQ(shown[field], value) << field;
  }
}
}  // namespace

namespace {

// A ROUNDED receiver takes the result rounded by its own mode (ROUNDED
// alone: half away from zero), each receiver of a statement by its own
// phrase. A quotient is cut by the compilers past the receiver's places
// before rounding: half away from zero and TRUNCATION are decided by the
// next place, so any quotient is claimed; the other modes look further, so
// a quotient is claimed only when it needs at most one place more (IBM
// keeps no more for certain). PROHIBITED is claimed only where nothing is
// lost, and a rounded result that overflows its receiver not at all.
TEST(ConstantFoldingRuns, RoundedReceiversFollowTheirMode) {
  const std::string storage =
      "       01 X PIC S99V9 VALUE 0.\n"
      "       01 Y PIC S99V9 VALUE 0.\n"
      "       01 Z PIC S9 VALUE 0.\n"
      "       01 U PIC 9V9 VALUE 0.\n"
      "       01 H PIC 9V99 VALUE 0.\n";
  const std::string shown =
      "           DISPLAY 'X=' X DISPLAY 'Y=' Y DISPLAY 'Z=' Z DISPLAY 'U=' U\n"
      "           DISPLAY 'H=' H\n"
      "           STOP RUN.\n";
  struct Mode {
    const char* phrase;
    const char* value;
    const char* claimed;  // for a PIC S99V9 receiver; null: not claimed
  };
  const Mode modes[] = {
      {"ROUNDED", "1.25", "1.3"},
      {"ROUNDED", "-1.25", "-1.3"},
      {"ROUNDED MODE IS NEAREST-AWAY-FROM-ZERO", "-1.249", "-1.2"},
      {"ROUNDED MODE IS NEAREST-EVEN", "1.25", "1.2"},
      {"ROUNDED MODE NEAREST-EVEN", "1.35", "1.4"},
      {"ROUNDED MODE NEAREST-EVEN", "1.251", "1.3"},
      {"ROUNDED MODE NEAREST-TOWARD-ZERO", "-1.25", "-1.2"},
      {"ROUNDED MODE AWAY-FROM-ZERO", "1.201", "1.3"},
      {"ROUNDED MODE AWAY-FROM-ZERO", "-1.201", "-1.3"},
      {"ROUNDED MODE TOWARD-GREATER", "-1.29", "-1.2"},
      {"ROUNDED MODE TOWARD-GREATER", "1.21", "1.3"},
      {"ROUNDED MODE TOWARD-LESSER", "1.29", "1.2"},
      {"ROUNDED MODE TOWARD-LESSER", "-1.21", "-1.3"},
      {"ROUNDED MODE TRUNCATION", "-1.29", "-1.2"},
      {"ROUNDED MODE PROHIBITED", "1.2", "1.2"},
      {"ROUNDED MODE PROHIBITED", "1.29", nullptr},
  };
  std::vector<RunCase> cases;
  for (const Mode& m : modes) {
    Known expected;
    if (m.claimed) expected["X"] = m.claimed;
    cases.push_back({m.phrase,
                     program(storage, std::string("           COMPUTE X ") + m.phrase + " = " +
                                          m.value + "\n" + shown),
                     expected});
  }
  const std::vector<RunCase> statements = {
      {"quotients: any under the default mode, a short one under NEAREST-EVEN",
       program(storage,
               "           COMPUTE X ROUNDED = 10 / 3\n"
               "           COMPUTE Y ROUNDED MODE NEAREST-EVEN = 10 / 3\n"
               "           COMPUTE Z ROUNDED = 10 / 4\n"
               "           DIVIDE 8 INTO 1 GIVING H ROUNDED MODE NEAREST-EVEN\n"
               "           COMPUTE U ROUNDED = 2 / 3\n" +
                   shown),
       {{"X", "3.3"}, {"Z", "3"}, {"H", "0.12"}, {"U", "0.7"}},
       {{"Y", "033+"}}},
      {"each receiver by its own phrase; the remainder is not claimed",
       program(storage,
               "           MOVE 1 TO Y MOVE 0.7 TO X\n"
               "           ADD 0.05 TO Y X ROUNDED\n"
               "           DIVIDE 3 INTO 10 GIVING U ROUNDED REMAINDER H\n"
               "           MOVE 9 TO Z DIVIDE 4 INTO Z ROUNDED\n" +
                   shown),
       {{"X", "0.8"}, {"U", "3.3"}, {"Z", "2"}},
       {{"Y", "010+"}}},
      {"MULTIPLY, SUBTRACT and a negative result in an unsigned receiver",
       program(storage,
               "           MULTIPLY 1.25 BY 1.1 GIVING X ROUNDED\n"
               "           MOVE 1 TO Y SUBTRACT 0.04 FROM Y ROUNDED\n"
               "           COMPUTE U ROUNDED = -0.04\n" +
                   shown),
       {{"X", "1.4"}, {"Y", "1.0"}, {"U", "0.0"}}},
      {"a rounding that overflows the receiver; an inner quotient cut first; an exact "
       "quotient of items under PROHIBITED",
       program(storage,
               "           COMPUTE Z ROUNDED = 9.5\n"
               "           MOVE 2 TO X COMPUTE X ROUNDED = X / 3 * 3\n"
               "           MOVE 3 TO Y MOVE 1 TO U\n"
               "           COMPUTE Y ROUNDED MODE PROHIBITED = (Y + 3) / U\n" +
                   shown),
       {{"U", "1.0"}},
       {{"Z", "0+"}, {"X", "020+"}}},
  };
  cases.insert(cases.end(), statements.begin(), statements.end());
  check_run_cases(cases);
}

// A receiver that shares storage with a sending operand (ADD A TO A B):
// GnuCOBOL reads its new value for the receivers after it, IBM leaves the
// result undefined, so those receivers are not claimed; the shared one
// itself, and every GIVING receiver before it, still are.
TEST(ConstantFoldingRuns, ReceiversAfterOneThatSharesASenderAreNotClaimed) {
  const std::string storage =
      "       01 A PIC 9(3) VALUE 0.\n"
      "       01 B PIC 9(3) VALUE 0.\n"
      "       01 C PIC 9(3) VALUE 0.\n"
      "       01 D PIC 9(3) VALUE 0.\n";
  const std::string shown =
      "           DISPLAY 'A=' A DISPLAY 'B=' B DISPLAY 'C=' C DISPLAY 'D=' D\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"ADD and SUBTRACT",
       program(storage,
               "           MOVE 2 TO A MOVE 0 TO B ADD A TO A B\n"
               "           MOVE 2 TO C MOVE 9 TO D SUBTRACT C FROM D C D\n" +
                   shown),
       {{"A", "4"}, {"C", "0"}},
       {{"B", "004"}, {"D", "007"}}},
      {"MULTIPLY and DIVIDE",
       program(storage,
               "           MOVE 2 TO A MOVE 1 TO B MULTIPLY A BY A B\n"
               "           MOVE 2 TO C MOVE 8 TO D DIVIDE C INTO C D\n" +
                   shown),
       {{"A", "4"}, {"C", "1"}},
       {{"B", "004"}, {"D", "008"}}},
      {"GIVING: the receivers before the shared one",
       program(storage, "           MOVE 2 TO A MOVE 1 TO B ADD A B GIVING C A D\n" + shown),
       {{"C", "3"}, {"A", "3"}, {"B", "1"}}},
  };
  check_run_cases(cases);
}

// SET condition-name TO TRUE moves the condition's first value into its
// item as a MOVE of that literal would (a range gives its low end); a
// condition over a group, and SET ... TO FALSE, leave the item forgotten.
TEST(ConstantFoldingRuns, SetToTrueMovesTheFirstValue) {
  const std::string storage =
      "       01 FLAG PIC X(3) VALUE 'N'.\n"
      "           88 F-ON VALUE 'Y' 'Z'.\n"
      "           88 F-SP VALUE SPACES.\n"
      "           88 F-OFF VALUE 'N' WHEN SET TO FALSE IS 'F'.\n"
      "       01 NUM PIC 9(2) VALUE 0.\n"
      "           88 N-LOW VALUE 3 THRU 5.\n"
      "       01 J PIC X(3) JUST RIGHT VALUE SPACES.\n"
      "           88 J-A VALUE 'AB'.\n"
      "       01 G.\n"
      "           88 G-SET VALUE 'QQ'.\n"
      "           05 G1 PIC X.\n"
      "           05 G2 PIC X.\n"
      "       01 T PIC X(3) VALUE SPACES.\n";
  const std::string shown =
      "           DISPLAY 'FLAG=' FLAG DISPLAY 'NUM=' NUM DISPLAY 'J=' J\n"
      "           DISPLAY 'G1=' G1 DISPLAY 'T=' T\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"a text, a range's low end, a JUSTIFIED item, then a MOVE of the item",
       program(storage,
               "           SET F-ON TO TRUE SET N-LOW TO TRUE SET J-A TO TRUE\n"
               "           MOVE FLAG TO T\n" +
                   shown),
       {{"FLAG", "Y"}, {"NUM", "3"}, {"J", " AB"}, {"T", "Y"}}},
      {"a figurative constant; a condition over a group; TO FALSE",
       program(storage,
               "           MOVE 'A' TO G1 SET G-SET TO TRUE SET F-SP TO TRUE\n"
               "           MOVE 'X' TO T SET F-OFF TO FALSE MOVE FLAG TO T\n" +
                   shown),
       {},
       {{"G1", "Q"}, {"FLAG", "F  "}}},
  };
  check_run_cases(cases);
}

// A MOVE to a group moves bytes: the sender's (a nonnumeric literal, an
// unsigned whole literal's digits, a text field padded to its size, an
// unsigned zoned number's digits), cut or padded with spaces to the group;
// each field under it reads the bytes at its place as the layout gives it
// (a REDEFINES the same bytes, SYNC slack skipped). A zoned number is
// claimed only where its bytes are digits; a signed or decimal sender sends
// bytes the compilers do not agree on, a table under the group and the
// views of the group from outside it are forgotten.
TEST(ConstantFoldingRuns, MovesToAGroupGiveItsFieldsTheirBytes) {
  const std::string storage =
      "       01 GRP.\n"
      "           05 G1 PIC X(2).\n"
      "           05 G2 PIC 9(3).\n"
      "           05 G3 PIC X(3).\n"
      "           05 G4 REDEFINES G3 PIC 9(3).\n"
      "           05 G5 PIC S9(2).\n"
      "           05 G6 PIC 9 OCCURS 2.\n"
      "       01 GX REDEFINES GRP PIC X(12).\n"
      "       01 SG.\n"
      "           05 S1 PIC X.\n"
      "           05 S2 PIC S9(4) COMP SYNC.\n"
      "           05 S3 PIC X(2).\n"
      "       01 N4 PIC 9(4) VALUE 0.\n"
      "       01 SN PIC S9(4) VALUE 0.\n"
      "       01 TX PIC X(4) VALUE SPACES.\n"
      "       01 HG.\n"
      "           05 H1 PIC X(2).\n"
      "           05 H2 PIC 9(2).\n";
  const std::string shown =
      "           DISPLAY 'TX=' TX\n"
      "           DISPLAY 'G1=' G1 DISPLAY 'G2=' G2 DISPLAY 'G3=' G3\n"
      "           DISPLAY 'G4=' G4 DISPLAY 'G5=' G5 DISPLAY 'G6=' G6(1)\n"
      "           DISPLAY 'GX=' GX DISPLAY 'S1=' S1 DISPLAY 'S3=' S3\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"a literal that fills the group; the layout's SYNC slack",
       program(storage, "           MOVE 'AB12345678XY' TO GRP MOVE 'ABCDEFG' TO SG\n" + shown),
       {{"GRP.G1", "AB"},
        {"GRP.G2", "123"},
        {"GRP.G3", "456"},
        {"GRP.G4", "456"},
        {"GRP.G5", "78"},
        {"SG.S1", "A"},
        {"SG.S3", "EF"}}},
      {"digits with leading zeros are decimal digits",
       program(storage, "           MOVE 'AB01008009' TO GRP\n" + shown),
       {{"GRP.G1", "AB"}, {"GRP.G2", "10"}, {"GRP.G3", "080"}, {"GRP.G4", "80"}, {"GRP.G5", "9"}}},
      {"a shorter literal is padded with spaces, which no number reads",
       program(storage, "           MOVE 'ABCDEF' TO GRP\n" + shown),
       {{"GRP.G1", "AB"}, {"GRP.G3", "F  "}},
       {{"G2", "CDE"}}},
      {"a text field sends its whole size; a later MOVE to a field under it",
       program(storage, "           MOVE 'QR' TO TX MOVE TX TO GRP MOVE 7 TO G2\n" + shown),
       {{"TX", "QR"}, {"GRP.G1", "QR"}, {"GRP.G2", "7"}, {"GRP.G3", "   "}}},
      {"an unsigned whole literal and an unsigned number send their digits",
       program(storage, "           MOVE 123 TO GRP MOVE 45 TO N4 MOVE N4 TO SG\n" + shown),
       {{"GRP.G1", "12"}, {"GRP.G3", "   "}, {"SG.S1", "0"}, {"SG.S3", "  "}}},
      {"signed and decimal senders are not claimed",
       program(storage, "           MOVE -12 TO GRP MOVE -45 TO SN MOVE SN TO SG\n" + shown),
       {}},
      {"a group whose bytes are all known sends them, to a group or a text field",
       program(storage,
               "           MOVE 'AB' TO H1 MOVE 7 TO H2 MOVE HG TO TX SG\n"
               "           MOVE 'Q' TO G1 MOVE GRP TO HG\n" +
                   shown),
       {{"TX", "AB07"}, {"SG.S1", "A"}, {"SG.S3", "  "}, {"GRP.G1", "Q"}}},
      {"a receiver overlapping its sender, and those after it, are not claimed",
       program(storage,
               "           MOVE 'AB' TO H1 MOVE 12 TO H2 MOVE HG TO H2 TX\n"
               "           MOVE 'ABC' TO G3 MOVE G3 TO G3(2:2) G1\n" +
                   shown),
       {},
       {{"TX", "ABAB"}, {"G1", "AA"}}},
      {"ALL and a figurative constant repeat over the group",
       program(storage, "           MOVE ALL 'XY' TO GRP MOVE ZERO TO SG\n" + shown),
       {{"GRP.G1", "XY"}, {"GRP.G3", "YXY"}, {"SG.S1", "0"}, {"SG.S3", "00"}}},
  };
  check_run_cases(cases);
}

// MOVE to a reference-modified text field at literal places changes the
// part alone: the part takes the sender's bytes cut or padded with spaces
// to its length, the rest of the field keeps its own. A part at places not
// written as digits, of a field whose value is not known, or of a JUSTIFIED
// field, is not claimed.
TEST(ConstantFoldingRuns, PartOfAFieldTakesTheSendersBytes) {
  const std::string storage =
      "       01 A PIC X(5) VALUE SPACES.\n"
      "       01 B PIC X(5) VALUE SPACES.\n"
      "       01 C PIC X(5) VALUE SPACES.\n"
      "       01 J PIC X(5) JUST RIGHT VALUE SPACES.\n"
      "       01 K PIC 9 VALUE 2.\n"
      "       01 N PIC 99 VALUE 0.\n"
      "       01 G.\n"
      "           05 G1 PIC X(2).\n"
      "           05 G2 PIC X(3).\n";
  const std::string shown =
      "           DISPLAY 'A=' A DISPLAY 'B=' B DISPLAY 'C=' C DISPLAY 'J=' J\n"
      "           DISPLAY 'G1=' G1 DISPLAY 'G2=' G2\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"a part in the middle, to the end, and one longer than its sender",
       program(storage,
               "           MOVE 'ABCDE' TO A B C\n"
               "           MOVE 'X' TO A(2:1) MOVE 'XYZ' TO B(4:) MOVE 'Q' TO C(2:3)\n" +
                   shown),
       {{"A", "AXCDE"}, {"B", "ABCXY"}, {"C", "AQ  E"}}},
      {"a number's digits; a field under a group; parts one after the other",
       program(storage,
               "           MOVE 'HELLO' TO G MOVE 7 TO N MOVE N TO G2(2:2)\n"
               "           MOVE 'AB' TO A MOVE 'Z' TO A(5:1) MOVE 'Y' TO A(4:1)\n" +
                   shown),
       {{"G.G1", "HE"}, {"G.G2", "L07"}, {"A", "AB YZ"}}},
      {"places not written as digits, an unknown field, a JUSTIFIED field",
       program(storage,
               "           MOVE 'ABCDE' TO A J MOVE 'X' TO A(K:1) MOVE 'Y' TO B(1:1)\n"
               "           MOVE 'Z' TO J(1:1)\n" +
                   shown),
       {},
       {{"A", "AXCDE"}}},
  };
  check_run_cases(cases);
}

// A whole number moved into a text field sends its digits, no sign: a
// literal's as written, a field's every PICTURE digit (a separate sign
// left out), cut on the right or, JUSTIFIED, padded on the left. A signed
// or decimal literal, a field with decimal places and an edited receiver
// are left to the compiler; so is a JUSTIFIED receiver too short for the
// digits, where GnuCOBOL keeps an unsigned field's leftmost digits (IBM
// the rightmost).
TEST(ConstantFoldingRuns, WholeNumbersMoveTheirDigitsIntoText) {
  const std::string storage =
      "       01 N3 PIC 9(3) VALUE 0.\n"
      "       01 S4 PIC S9(4) VALUE 0.\n"
      "       01 SS PIC S9(4) SIGN LEADING SEPARATE VALUE 0.\n"
      "       01 P5 PIC S9(5) COMP-3 VALUE 0.\n"
      "       01 D2 PIC 99V9 VALUE 0.\n"
      "       01 X5 PIC X(5) VALUE SPACES.\n"
      "       01 X2 PIC X(2) VALUE SPACES.\n"
      "       01 XJ PIC X(7) JUSTIFIED RIGHT VALUE SPACES.\n"
      "       01 XJ2 PIC X(2) JUSTIFIED RIGHT VALUE SPACES.\n"
      "       01 AE PIC XX/XX VALUE SPACES.\n";
  const std::string shown =
      "           DISPLAY 'X5=' X5 DISPLAY 'X2=' X2 DISPLAY 'XJ=' XJ\n"
      "           DISPLAY 'XJ2=' XJ2 DISPLAY 'AE=' AE\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"literals keep their digits as written",
       program(storage, "           MOVE 00123 TO X5 MOVE 12345 TO X2 MOVE 45 TO XJ\n" + shown),
       {{"X5", "00123"}, {"X2", "12"}, {"XJ", "     45"}}},
      {"a field sends every digit of its PICTURE and no sign",
       program(storage,
               "           MOVE 7 TO N3 MOVE -12 TO S4 MOVE N3 TO X5 MOVE S4 TO XJ\n"
               "           MOVE N3 TO X2\n" +
                   shown),
       {{"X5", "007"}, {"XJ", "   0012"}, {"X2", "00"}}},
      {"separate sign and packed storage",
       program(storage,
               "           MOVE -12 TO SS MOVE -345 TO P5 MOVE SS TO X5 MOVE P5 TO XJ\n" + shown),
       {{"X5", "0012"}, {"XJ", "  00345"}}},
      {"signed and decimal literals, decimal fields and edited receivers",
       program(storage,
               "           MOVE -123 TO X5 MOVE 1.5 TO X2 MOVE 1.5 TO D2\n"
               "           MOVE D2 TO XJ MOVE 1234 TO AE\n" +
                   shown),
       {{"AE", "12/34"}},
       {{"X5", "123  "}, {"X2", "15"}, {"XJ", "    015"}, {"AE", "12/34"}}},
      {"a JUSTIFIED receiver shorter than the digits",
       program(storage, "           MOVE 1 TO N3 MOVE N3 TO XJ2\n" + shown),
       {},
       {{"XJ2", "00"}}},
  };
  check_run_cases(cases);
}

// PERFORM n TIMES with a count known as the loop starts runs its body that
// many times (the count's field may change in the body without changing
// the count); a VARYING loop leaves its field at the first value, from its
// FROM by its BY, for which the condition holds, whether the test comes
// before or after the body. A body that writes the field, the BY operand
// or what the condition reads, or that leaves the loop by EXIT PERFORM,
// leaves the field unknown, as does a value on the way the PICTURE cuts.
TEST(ConstantFoldingRuns, LoopsWithKnownCountsAndSteps) {
  const std::string storage =
      "       01 C PIC 9(3) VALUE 0.\n"
      "       01 N PIC 9(3) VALUE 0.\n"
      "       01 I PIC 99 VALUE 0.\n"
      "       01 J PIC S99 VALUE 0.\n"
      "       01 K PIC 9 VALUE 0.\n"
      "       01 L PIC 9(3) VALUE 0.\n";
  const std::string shown =
      "           DISPLAY 'C=' C DISPLAY 'N=' N DISPLAY 'I=' I\n"
      "           DISPLAY 'J=' J DISPLAY 'K=' K DISPLAY 'L=' L\n"
      "           STOP RUN.\n"
      "       P.\n"
      "           ADD 2 TO C.\n";
  const std::vector<RunCase> cases = {
      {"inline and performed bodies run their count",
       program(storage,
               "           MOVE 0 TO C MOVE 3 TO N\n"
               "           PERFORM 4 TIMES ADD 1 TO C END-PERFORM\n"
               "           PERFORM P N TIMES\n"
               "           PERFORM N TIMES MOVE 1 TO N ADD 10 TO C END-PERFORM\n"
               "           PERFORM 0 TIMES MOVE 99 TO C END-PERFORM\n" +
                   shown),
       {{"C", "40"}, {"N", "1"}}},
      {"nested counts",
       program(storage,
               "           MOVE 0 TO C\n"
               "           PERFORM 3 TIMES PERFORM 2 TIMES ADD 1 TO C END-PERFORM\n"
               "           END-PERFORM\n" +
                   shown),
       {{"C", "6"}}},
      {"VARYING leaves the first value that ends the loop",
       program(storage,
               "           MOVE 5 TO L\n"
               "           PERFORM VARYING I FROM 1 BY 2 UNTIL I > 10 CONTINUE\n"
               "           END-PERFORM\n"
               "           PERFORM WITH TEST AFTER VARYING J FROM 5 BY -3\n"
               "               UNTIL J < 0 OR J = L CONTINUE END-PERFORM\n"
               "           PERFORM VARYING K FROM 7 BY 1 UNTIL K >= 3 CONTINUE\n"
               "           END-PERFORM\n"
               "           PERFORM P VARYING N FROM L BY L UNTIL N NOT < 12\n" +
                   shown),
       {{"L", "5"}, {"I", "11"}, {"J", "5"}, {"K", "7"}, {"N", "15"}}},
      {"a body that writes the field or the condition's operand, or leaves",
       program(storage,
               "           MOVE 5 TO L MOVE 0 TO C\n"
               "           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 5 ADD 1 TO I\n"
               "           END-PERFORM\n"
               "           PERFORM VARYING J FROM 1 BY 1 UNTIL J > L SUBTRACT 1 FROM L\n"
               "           END-PERFORM\n"
               "           PERFORM VARYING N FROM 1 BY 1 UNTIL N > 50\n"
               "               ADD 1 TO C IF C > 2 EXIT PERFORM END-IF END-PERFORM\n" +
                   shown),
       {},
       {{"I", "07"}, {"J", "04+"}, {"N", "003"}}},
      {"a step that is the varied field itself",
       program(storage,
               "           PERFORM WITH TEST AFTER VARYING K FROM 1 BY K UNTIL K > 5\n"
               "               CONTINUE END-PERFORM\n" +
                   shown),
       {},
       {{"K", "8"}}},
      {"a step past the PICTURE",
       program(storage,
               "           MOVE 0 TO C\n"
               "           PERFORM VARYING K FROM 8 BY 3 UNTIL K = 1 OR K = 14\n"
               "               ADD 1 TO C END-PERFORM\n" +
                   shown),
       {},
       {{"K", "1"}}},
  };
  check_run_cases(cases);
}

// A jump in a performed range to a later paragraph of it (the common jump
// to the range's exit paragraph) is followed or met where it lands, as on
// the path no PERFORM holds; a jump out of the range claims nothing.
TEST(ConstantFoldingRuns, JumpsWithinAPerformedRangeAreMetWhereTheyLand) {
  const std::string storage = kFourDigitsAndAFlag;
  const std::string shown = kShowTheFourDigits;
  const std::string exit_para =
      "       P1-EXIT.\n"
      "           EXIT.\n";
  const std::vector<RunCase> cases = {
      {"a jump to the exit paragraph on a condition",
       program(storage,
               "           MOVE 1 TO A MOVE 2 TO B\n"
               "           PERFORM P1 THRU P1-EXIT\n" +
                   shown +
                   "       P1.\n"
                   "           MOVE 3 TO C IF F = 'Y' GO TO P1-EXIT END-IF\n"
                   "           MOVE 4 TO B MOVE 3 TO C.\n" +
                   exit_para),
       {{"A", "1"}, {"C", "3"}},
       {{"B", "2"}}},
      {"a plain jump skips the paragraphs between",
       program(storage, "           PERFORM P1 THRU P1-EXIT\n" + shown +
                            "       P1.\n"
                            "           MOVE 3 TO C GO TO P1-EXIT.\n"
                            "       P1-B.\n"
                            "           MOVE 9 TO C.\n" +
                            exit_para),
       {{"C", "3"}}},
      {"an exit paragraph with no statement, the range run twice",
       program(storage,
               "           MOVE 1 TO A MOVE 0 TO C\n"
               "           PERFORM P1 THRU P1-EXIT 2 TIMES\n" +
                   shown +
                   "       P1.\n"
                   "           ADD 1 TO A IF F = 'Y' GO TO P1-EXIT END-IF\n"
                   "           MOVE 5 TO C.\n"
                   "       P1-EXIT.\n"),
       {{"A", "3"}},
       {{"C", "0"}}},
      {"a jump out of the range",
       program(storage,
               "           MOVE 1 TO A MOVE 0 TO C\n"
               "           PERFORM P1 THRU P1-EXIT\n" +
                   shown +
                   "       P1.\n"
                   "           MOVE 3 TO C IF F = 'Y' GO TO P9 END-IF.\n" +
                   exit_para +
                   "       P9.\n"
                   "           MOVE 7 TO C DISPLAY 'C=' C STOP RUN.\n"),
       {},
       {{"C", "7"}}},
  };
  check_run_cases(cases);
}

// A loop built of GO TOs (a READ whose AT END jumps out, a GO TO back to
// the READ) runs its paragraphs any number of times: what they write is
// forgotten where the jump out lands, what was set before the loop and not
// in it stays known.
TEST(ConstantFoldingRuns, LoopsBuiltOfJumpsKeepWhatTheyDoNotWrite) {
  const std::string head =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. READLOOP.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT F ASSIGN TO 'foldloop.dat'\n"
      "               ORGANIZATION LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD F.\n"
      "       01 R PIC X(3).\n"
      "       WORKING-STORAGE SECTION.\n"
      "       01 A PIC 9 VALUE 0.\n"
      "       01 B PIC 9 VALUE 0.\n"
      "       01 C PIC 9(3) VALUE 0.\n"
      "       01 W PIC X(3) VALUE 'AAA'.\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN OUTPUT F WRITE R FROM W WRITE R FROM W CLOSE F\n"
      "           MOVE 1 TO A MOVE 0 TO C MOVE 5 TO B\n"
      "           OPEN INPUT F.\n";
  const std::string shown =
      "           CLOSE F\n"
      "           DISPLAY 'A=' A DISPLAY 'B=' B DISPLAY 'C=' C\n"
      "           STOP RUN.\n";
  const std::vector<RunCase> cases = {
      {"a read loop",
       head +
           "       R-READ.\n"
           "           READ F AT END GO TO R-END END-READ\n"
           "           ADD 1 TO C MOVE 2 TO B\n"
           "           GO TO R-READ.\n"
           "       R-END.\n" +
           shown,
       {{"A", "1"}},
       {{"B", "2"}, {"C", "002"}}},
      {"a counted loop whose test jumps out, over a paragraph in between",
       head +
           "       R-TOP.\n"
           "           IF C > 2 GO TO R-END END-IF.\n"
           "       R-ADD.\n"
           "           ADD 1 TO C\n"
           "           GO TO R-TOP.\n"
           "       R-SKIPPED.\n"
           "           MOVE 9 TO A.\n"
           "       R-END.\n" +
           shown,
       {{"A", "1"}, {"B", "5"}},
       {{"C", "003"}}},
      {"a loop with no way out but the end of the run",
       head + "       R-READ.\n"
              "           READ F AT END CLOSE F DISPLAY 'A=' A DISPLAY 'B=' B\n"
              "               STOP RUN END-READ\n"
              "           MOVE 3 TO B\n"
              "           GO TO R-READ.\n",
       {},
       {{"A", "1"}, {"B", "3"}}},
  };
  check_run_cases(cases);
}

// Every CardDemo program, parsed with its copybooks, is indexed and folded
// without an error escaping.
TEST(ConstantFoldingCorpus, EveryProgramIndexesAndFolds) {
  KORVANE_REQUIRE_CORPUS();
  namespace fs = std::filesystem;
  std::vector<std::string> dirs;
  for (const auto& e : fs::recursive_directory_iterator(korvane::testing::corpus_dir())) {
    if (e.is_directory() && e.path().filename().string().rfind("cpy", 0) == 0) {
      dirs.push_back(e.path().string());
    }
  }
  std::sort(dirs.begin(), dirs.end());
  dirs.push_back((korvane::testing::fixtures_dir() / "cli" / "system-copybooks").string());
  int folded = 0;
  for (const auto& path : korvane::testing::corpus_programs()) {
    const std::string text = korvane::testing::read_file(path);
    auto result = korvane::frontend::parse_cobol_with_expansion(text, path.string(), dirs);
    ASSERT_TRUE(result.ast) << path;
    auto index = ProgramLayoutIndex::build(result.ast);
    IndexFieldLookup lookup(*index);
    const auto fold_result = ConstantFolder().fold(*result.ast, lookup);
    EXPECT_TRUE(fold_result.notes.empty()) << path;
    ++folded;
  }
  EXPECT_GT(folded, 20);
}

}  // namespace
