// Dynamic CALL value tracking: values reaching CALL data names, the
// incompleteness mark, and the literal gate and extraction.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "cobc_harness.hpp"
#include "korvane/analysis/data_names.hpp"
#include "korvane/analysis/dynamic_calls.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/support/text.hpp"

namespace korvane::analysis {
namespace {

using models::statements::CallStatement;
using Names = std::vector<std::string>;

struct Tracked {
  Names values;
  bool incomplete = false;
};

// Each dynamic CALL of the file in order, as "NAME=VALUE VALUE ".
Names dynamic_call_lines(korvane::ASTNode& program) {
  Names seen;
  for (korvane::ASTNode* node : program.find_all_by_type("CallStatement")) {
    const auto* call = dynamic_cast<const CallStatement*>(node);
    if (call == nullptr || !call->is_dynamic()) continue;
    std::string line = *call->called_program + "=";
    for (const std::string& value : call->possible_values()) line += value + " ";
    seen.push_back(line);
  }
  return seen;
}

// The file's last dynamic CALL; null when it has none.
const CallStatement* last_dynamic_call(korvane::ASTNode& program) {
  const CallStatement* last = nullptr;
  for (korvane::ASTNode* node : program.find_all_by_type("CallStatement"))
    if (const auto* each = dynamic_cast<const CallStatement*>(node); each && each->is_dynamic())
      last = each;
  return last;
}

// The possible values and mark of the first CALL WS-PROG after the pass.
Tracked track(const std::string& storage, const std::string& body) {
  auto program = testing::parse_program(
      testing::program_text("01 WS-PROG PIC X(8).\n" + storage, body + "\n    CALL WS-PROG."));
  if (!program) return {};
  DynamicCallAnalyzer().analyze(program.get());
  for (korvane::ASTNode* node : program->find_all_by_type("CallStatement")) {
    auto* call = dynamic_cast<CallStatement*>(node);
    if (call && call->called_program == "WS-PROG") {
      return {call->possible_values(), call->get_metadata("possible_values_incomplete") == true};
    }
  }
  ADD_FAILURE() << "no CALL WS-PROG";
  return {};
}

// Each program's data names are its own items: a namesake in a contained
// program holds values of its own, and a contained program sees a GLOBAL
// item of its container with the values the container gives it, unless it
// declares the name itself.
TEST(DynamicCallees, EachProgramResolvesItsOwnNames) {
  auto program = testing::parse_program(
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. OUTD.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 WS-PGM PIC X(8) VALUE 'INND'.\n"
      "01 G-PGM PIC X(8) GLOBAL.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    MOVE 'GLOBPGM' TO G-PGM\n    CALL WS-PGM\n    CALL 'INNH'\n    STOP RUN.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. INND.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 WS-PGM PIC X(8) VALUE 'EXTPGM'.\n"
      "PROCEDURE DIVISION.\nMAIN-PARA.\n    CALL WS-PGM\n    CALL G-PGM\n    GOBACK.\n"
      "END PROGRAM INND.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. INNH.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 G-PGM PIC X(8) VALUE 'OWNPGM'.\n"
      "PROCEDURE DIVISION.\nMAIN-PARA.\n    CALL G-PGM\n    GOBACK.\n"
      "END PROGRAM INNH.\nEND PROGRAM OUTD.\n");
  ASSERT_TRUE(program);
  ASSERT_EQ(program->contained_programs.size(), 2u);
  DynamicCallAnalyzer tracker;
  tracker.analyze(program.get());
  const Names seen = dynamic_call_lines(*program);
  EXPECT_EQ(seen, (Names{"WS-PGM=INND ", "WS-PGM=EXTPGM ", "G-PGM=GLOBPGM ", "G-PGM=OWNPGM "}));
  // The queries answer for the outermost program.
  EXPECT_EQ(tracker.get_variable_values("WS-PGM"), Names{"INND"});
}

// Two levels down, a name the middle program declares without GLOBAL
// still means the outermost GLOBAL item (the middle one is not visible
// below it); a GLOBAL one in the middle hides it. What the innermost
// program moves into them reaches the CALLs of the programs that declare
// them, after it has run.
TEST(DynamicCallees, OnlyGlobalNamesOfAMiddleProgramHideOuterItems) {
  auto program = testing::parse_program(
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. PA.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 WS-X PIC X(8) GLOBAL VALUE 'OUTX'.\n"
      "01 WS-Y PIC X(8) GLOBAL VALUE 'OUTY'.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    CALL 'PB'\n    CALL WS-X\n    CALL WS-Y\n    STOP RUN.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. PB.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 WS-X PIC X(8) VALUE 'MIDX'.\n"
      "01 WS-Y PIC X(8) GLOBAL VALUE 'MIDY'.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    CALL 'PC'\n    CALL WS-X\n    CALL WS-Y\n    GOBACK.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. PC.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    CALL WS-X\n    CALL WS-Y\n    MOVE 'PCX' TO WS-X\n    MOVE 'PCY' TO WS-Y\n"
      "    GOBACK.\n"
      "END PROGRAM PC.\nEND PROGRAM PB.\nEND PROGRAM PA.\n");
  ASSERT_TRUE(program);
  DynamicCallAnalyzer().analyze(program.get());
  const Names seen = dynamic_call_lines(*program);
  EXPECT_EQ(seen, (Names{"WS-X=OUTX PCX ", "WS-Y=OUTY ", "WS-X=MIDX ", "WS-Y=MIDY PCY ",
                         "WS-X=OUTX PCX ", "WS-Y=MIDY PCY "}));
}

// Over the whole file, a literal one program moves into an EXTERNAL item
// (a record or an item of one) reaches the CALLs of the item of that name
// in the other programs that declare it EXTERNAL, still marked incomplete:
// the run unit may hold other programs. A namesake that is not EXTERNAL
// keeps its own values. Whichever program the tracker is given, it reads
// the whole file; cobc runs both targets.
TEST(DynamicCallees, ExternalItemsSharedByTheProgramsOfAFile) {
  const std::string source =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. MAINP.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 EXT-PGM PIC X(8) EXTERNAL.\n"
      "01 EXT-REC EXTERNAL.\n   05 EXT-NAME PIC X(8).\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    CALL 'SETP'\n    CALL EXT-PGM\n    CALL EXT-NAME\n    CALL 'OWNP'\n    GOBACK.\n"
      "END PROGRAM MAINP.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. SETP.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 EXT-PGM PIC X(8) EXTERNAL.\n"
      "01 EXT-REC EXTERNAL.\n   05 EXT-NAME PIC X(8).\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    MOVE 'TGTA' TO EXT-PGM\n    MOVE 'TGTB' TO EXT-NAME\n    GOBACK.\n"
      "END PROGRAM SETP.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. OWNP.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 EXT-PGM PIC X(8) VALUE 'TGTC'.\n"
      "PROCEDURE DIVISION.\nMAIN-PARA.\n    CALL EXT-PGM\n    GOBACK.\nEND PROGRAM OWNP.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. TGTA.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    DISPLAY 'TGTA RAN'\n    GOBACK.\nEND PROGRAM TGTA.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. TGTB.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    DISPLAY 'TGTB RAN'\n    GOBACK.\nEND PROGRAM TGTB.\n"
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. TGTC.\nPROCEDURE DIVISION.\nMAIN-PARA.\n"
      "    DISPLAY 'TGTC RAN'\n    GOBACK.\nEND PROGRAM TGTC.\n";
  for (const std::size_t given : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE("tracker given program " + std::to_string(given));
    auto program = testing::parse_program(source);
    ASSERT_TRUE(program);
    ASSERT_EQ(program->sibling_programs.size(), 5u);
    std::vector<models::CobolProgram*> programs{program.get()};
    for (const auto& sibling : program->sibling_programs) programs.push_back(sibling.get());
    DynamicCallAnalyzer().analyze_file(programs[given]);
    EXPECT_EQ(dynamic_call_lines(*programs[0]), (Names{"EXT-PGM=TGTA ", "EXT-NAME=TGTB "}));
    EXPECT_EQ(dynamic_call_lines(*programs[2]), Names{"EXT-PGM=TGTC "});
    for (const std::size_t at : {std::size_t{0}, std::size_t{2}})
      for (korvane::ASTNode* node : programs[at]->find_all_by_type("CallStatement"))
        if (const auto* call = dynamic_cast<const CallStatement*>(node); call->is_dynamic())
          EXPECT_EQ(call->get_metadata("possible_values_incomplete") == true, at == 0)
              << *call->called_program;
  }
  if (!testing::cobc_available()) return;
  const testing::CobcRun ran = testing::cobc(testing::make_scratch_dir("korvane-dyncall-ext-"),
                                             "ext", source, "-free", true);
  ASSERT_TRUE(ran.compiled) << ran.output;
  EXPECT_EQ(ran.output, "TGTA RAN\nTGTB RAN\nTGTC RAN\n");
}

TEST(DynamicCallees, ValuesAndMarks) {
  struct Case {
    const char* storage;
    const char* body;
    Names values;
    bool incomplete;
  };
  const Case cases[] = {
      {"", "    MOVE 'PROGB' TO WS-PROG.", {"PROGB"}, false},
      {"01 WS-A PIC X(8).", "    MOVE 'X1' TO WS-A.\n    MOVE WS-A TO WS-PROG.", {"X1"}, false},
      {"01 WS-A PIC X(8).", "    MOVE WS-A TO WS-PROG.\n    MOVE 'X1' TO WS-A.", {}, true},
      {"01 WS-A PIC X(8) VALUE 'P1'.\n01 WS-B PIC X(8).",
       "    MOVE WS-B TO WS-A.\n    MOVE WS-A TO WS-PROG.",
       {"P1"},
       true},
      {"01 WS-GRP.\n   05 WS-P PIC X(8).", "    MOVE 'Q1' TO WS-PROG OF WS-GRP.", {"Q1"}, false},
      {"", "    move 'proga' to ws-prog.", {"proga"}, false},
      {"", "    MOVE SPACES TO WS-PROG.", {" "}, false},
      // The blanks that pad the item are no part of the program's name.
      {"01 WS-A PIC X(8) VALUE 'PROGA   '.",
       "    MOVE 'PROGB  ' TO WS-PROG.\n    MOVE 'PROGB' TO WS-PROG.\n    MOVE WS-A TO WS-PROG.",
       {"PROGA", "PROGB"},
       false},
      {"", "    MOVE '   ' TO WS-PROG.", {" "}, false},
      {"", "    MOVE '' TO WS-PROG.", {}, false},
      {"", "    MOVE 05 TO WS-PROG.", {"05"}, false},
      {"01 WS-X PIC X(8).", "    MOVE FUNCTION UPPER-CASE(WS-X) TO WS-PROG.", {}, true},
      {"", "", {}, false},
      // Any other statement storing into the item leaves its values open.
      {"", "    MOVE 'PROGB' TO WS-PROG.\n    ACCEPT WS-PROG.", {"PROGB"}, true},
      {"01 WS-A PIC X(8).",
       "    ACCEPT WS-A.\n    MOVE 'X1' TO WS-A.\n    MOVE WS-A TO WS-PROG.",
       {"X1"},
       true},
      {"", "    MOVE 'P' TO WS-PROG.\n    CALL 'GETPGM' USING WS-PROG.", {"P"}, true},
      {"", "    MOVE 'P' TO WS-PROG.\n    CALL 'GETPGM' USING BY CONTENT WS-PROG.", {"P"}, false},
      {"01 WS-N PIC X(8).",
       "    MOVE 'P' TO WS-PROG.\n    STRING WS-N DELIMITED BY SIZE "
       "INTO WS-PROG.",
       {"P"},
       true},
      // SET ... TO TRUE moves the condition's first value into the item.
      {"   88 PROG-A VALUE 'PROGA'.\n   88 PROG-B VALUE 'PROGB' 'PROGC'.",
       "    SET PROG-A TO TRUE.\n    SET PROG-B TO TRUE.",
       {"PROGA", "PROGB"},
       false},
      {"   88 PROG-A VALUE 'PROGA'.", "    SET PROG-A TO FALSE.", {}, true},
      // QUOTE and ALL literals fill the item.
      {"   88 PROG-Q VALUE QUOTE.\n   88 PROG-Z VALUE ALL 'Z'.",
       "    SET PROG-Q TO TRUE.\n    SET PROG-Z TO TRUE.",
       {"\"\"\"\"\"\"\"\"", "ZZZZZZZZ"},
       false},
      // A copy in a paragraph written before the one that runs first.
      {"01 WS-NAME PIC X(8).",
       "    PERFORM P-INIT\n    PERFORM P-SET\n    STOP RUN.\nP-SET.\n"
       "    MOVE WS-NAME TO WS-PROG.\nP-INIT.\n    MOVE 'PROGZ' TO WS-NAME.",
       {"PROGZ"},
       false},
      // A PERFORM of a paragraph several sections bear runs the one of its
      // own section, or the one its qualifier names. The other's MOVE is
      // met later, so the copy's values stay open.
      {"01 WS-NAME PIC X(8).",
       "    PERFORM B-SEC\n    STOP RUN.\nA-SEC SECTION.\nSET-IT.\n    MOVE 'SUBA' TO WS-NAME.\n"
       "B-SEC SECTION.\nB-START.\n    PERFORM SET-IT\n    MOVE WS-NAME TO WS-PROG.\n"
       "SET-IT.\n    MOVE 'SUBB' TO WS-NAME.\nB-CALL.",
       {"SUBB"},
       true},
      {"01 WS-NAME PIC X(8).",
       "    PERFORM B-SEC\n    STOP RUN.\nA-SEC SECTION.\nSET-IT.\n    MOVE 'SUBA' TO WS-NAME.\n"
       "B-SEC SECTION.\nB-START.\n    PERFORM SET-IT OF A-SEC\n    MOVE WS-NAME TO WS-PROG\n"
       "    GO TO B-CALL.\nSET-IT.\n    MOVE 'SUBB' TO WS-NAME.\nB-CALL.",
       {"SUBA"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.storage) + " / " + c.body);
    const Tracked t = track(c.storage, c.body);
    EXPECT_EQ(t.values, c.values);
    EXPECT_EQ(t.incomplete, c.incomplete);
  }
}

// SET pointer TO ENTRY names the program a CALL through the pointer
// reaches: a literal's text, or what the item after ENTRY holds.
TEST(DynamicCallees, EntryPointers) {
  struct Case {
    const char* body;
    Names values;
    bool incomplete;
  };
  const Case cases[] = {
      {"    SET WS-PP TO ENTRY 'SQUARE'.", {"SQUARE"}, false},
      {"    SET WS-FP WS-PP TO ENTRY \"CUBE\".", {"CUBE"}, false},
      {"    MOVE 'CUBE' TO WS-NAME.\n    SET WS-PP TO ENTRY WS-NAME.", {"CUBE"}, false},
      {"    SET WS-PP TO ENTRY WS-NAME.", {}, true},
      {"    SET WS-PP TO ENTRY 'SQUARE'.\n    SET WS-PP TO NULL.", {"SQUARE"}, true},
      // The second time round the pointer names what the item got after
      // the first SET.
      {"    MOVE 'CUBE' TO WS-NAME.\n    PERFORM 2 TIMES\n      SET WS-PP TO ENTRY WS-NAME\n"
       "      MOVE 'SQUARE' TO WS-NAME\n    END-PERFORM.",
       {"CUBE"},
       true},
      // SET pointer TO pointer copies the entry the source points at.
      {"    SET WS-FP TO ENTRY 'CUBE'.\n    SET WS-PP TO WS-FP.", {"CUBE"}, false},
      {"    SET WS-PP TO ENTRY 'SQUARE'.\n    SET WS-FP TO ENTRY 'CUBE'.\n    SET WS-PP TO WS-FP.",
       {"CUBE", "SQUARE"},
       false},
      {"    SET WS-PP TO WS-FP.", {}, true},
      {"    SET WS-FP TO ENTRY 'CUBE'.\n    SET WS-PP TO WS-FP.\n    SET WS-FP TO ENTRY WS-NAME.",
       {"CUBE"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto program = testing::parse_program(
        testing::program_text("01 WS-PP USAGE PROCEDURE-POINTER.\n"
                              "01 WS-FP USAGE PROCEDURE-POINTER.\n01 WS-NAME PIC X(8).\n",
                              std::string(c.body) + "\n    CALL WS-PP."));
    ASSERT_TRUE(program);
    DynamicCallAnalyzer().analyze(program.get());
    const CallStatement* call = nullptr;
    for (korvane::ASTNode* node : program->find_all_by_type("CallStatement"))
      call = dynamic_cast<const CallStatement*>(node);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->possible_values(), c.values);
    EXPECT_EQ(call->get_metadata("possible_values_incomplete") == true, c.incomplete);
  }
}

// A null pointer names no program.
TEST(DynamicCallees, NullPointerNamesNoProgram) {
  auto program = testing::parse_program(
      testing::program_text("01 WS-PP USAGE PROCEDURE-POINTER VALUE NULL.\n", "    CALL WS-PP."));
  ASSERT_TRUE(program);
  DynamicCallAnalyzer analyzer;
  analyzer.analyze(program.get());
  EXPECT_TRUE(analyzer.get_variable_values("WS-PP").empty());
}

// A MOVE into a group gives the CALL's item the part of the text at its
// place; any store the part cannot be told of leaves the list open.
TEST(DynamicCallees, GroupsThatHoldTheItem) {
  const char* const group =
      "01 WS-CALL-AREA.\n   05 WS-PREFIX PIC X(4).\n   05 WS-PGM PIC X(8).\n"
      "   05 WS-TAIL PIC X(4).\n";
  struct Case {
    std::string storage;
    const char* body;
    Names values;
    bool incomplete;
  };
  const Case cases[] = {
      {group, "    MOVE 'HEADPROGX   TAIL' TO WS-CALL-AREA.", {"PROGX"}, false},
      {group, "    MOVE 'HEAD' TO WS-CALL-AREA.", {" "}, false},
      {group, "    MOVE SPACES TO WS-CALL-AREA.", {" "}, false},
      {"01 WS-FULL PIC X(12) VALUE 'XXXXPROGY'.\n" + std::string(group),
       "    MOVE WS-FULL TO WS-CALL-AREA.",
       {"PROGY"},
       false},
      {group, "    ACCEPT WS-CALL-AREA.", {}, true},
      {group, "    MOVE 'PROGA' TO WS-PGM.\n    INITIALIZE WS-CALL-AREA.", {"PROGA"}, true},
      // A table element's place depends on its subscript.
      {"01 WS-CALL-AREA.\n   05 WS-ROW OCCURS 2.\n      10 WS-PGM PIC X(8).\n",
       "    MOVE 'PROGAPROGB' TO WS-CALL-AREA.",
       {},
       true},
      // Storage shared through REDEFINES.
      {"01 WS-RAW PIC X(12).\n01 WS-CALL-AREA REDEFINES WS-RAW.\n   05 WS-PREFIX PIC X(4).\n"
       "   05 WS-PGM PIC X(8).\n",
       "    MOVE 'PROGA' TO WS-PGM.\n    MOVE 'XXXXPROGB' TO WS-RAW.",
       {"PROGA"},
       true},
      // Sizes past any real storage add up to a place that saturates
      // instead of overflowing.
      {"01 WS-CALL-AREA.\n   05 WS-ROWS PIC X(100) OCCURS 999999999.\n"
       "   05 WS-HUGE OCCURS 99999999.\n      10 WS-CELL PIC X(99999) OCCURS 99999999.\n"
       "   05 WS-PGM PIC X(8).\n",
       "    MOVE 'PROGA' TO WS-CALL-AREA.",
       {" "},
       false},
      // An ALL literal moved into a group of a huge table spells out the
      // bytes before it, not the whole table.
      {"01 WS-CALL-AREA.\n   05 WS-PREFIX PIC X(3).\n   05 WS-PGM PIC X(8).\n"
       "   05 WS-ROWS PIC X(100) OCCURS 99999999.\n",
       "    MOVE ALL 'AB' TO WS-CALL-AREA.",
       {"BABABABA"},
       false},
      // Nor does a text from an item of a gigabyte pad itself to its size.
      {"01 WS-BIG PIC X(999999999) VALUE 'PGMBIG'.\n01 WS-BIG-J PIC X(999999999) JUST RIGHT.\n"
       "01 WS-CALL-AREA.\n   05 WS-PGM PIC X(8).\n",
       "    MOVE WS-BIG TO WS-BIG-J WS-PGM.\n    MOVE WS-BIG(1:3) TO WS-BIG.",
       {"PGMBIG"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage + " / " + c.body);
    auto program = testing::parse_program(
        testing::program_text(c.storage, std::string(c.body) + "\n    CALL WS-PGM."));
    ASSERT_TRUE(program);
    DynamicCallAnalyzer().analyze(program.get());
    const auto calls = program->find_all_by_type("CallStatement");
    ASSERT_EQ(calls.size(), 1u);
    auto& call = dynamic_cast<CallStatement&>(*calls[0]);
    EXPECT_EQ(call.possible_values(), c.values);
    EXPECT_EQ(call.get_metadata("possible_values_incomplete") == true, c.incomplete);
  }
}

// The values are the texts the CALL's item holds when the CALL runs: cut to
// its size, aligned right when JUSTIFIED, a number as its PICTURE shows it;
// a store the text cannot be told of (part of the item, item by item, the
// caller's or another program's storage) leaves the list open. Each program
// that runs on its own is run, and the value it shows before the CALL must
// be listed, or the list marked open.
TEST(DynamicCallees, TextTheItemKeeps) {
  const std::string contained =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. SETG.\nPROCEDURE DIVISION.\n"
      "    MOVE 'PGMGLOB' TO WS-PGM\n    GOBACK.\nEND PROGRAM SETG.\n";
  struct Case {
    std::string storage;
    std::string body;
    std::string linkage;
    std::string tail;  // programs contained in this one
    Names values;
    bool incomplete;
    // cobc's run is no witness: it differs from IBM Enterprise COBOL here.
    bool cobc_differs = false;
  };
  const std::string plain = "01 WS-PGM PIC X(8) VALUE 'PGMINIT'.";
  const Case cases[] = {
      {plain, "    MOVE 'PGMLONGNAME' TO WS-PGM", "", "", {"PGMLONGN"}, false},
      {"01 WS-PGM PIC X(8) JUST RIGHT VALUE 'PGMINIT'.\n01 WS-SRC PIC X(10) VALUE 'XYPGMSRC'.",
       "    MOVE 'PGMA' TO WS-PGM\n    MOVE WS-SRC TO WS-PGM",
       "",
       "",
       {"PGMA", "PGMSRC"},
       false},
      // An ALL literal, or QUOTE, repeats over the item, a group or the item.
      {"01 WS-PGM PIC X(8) VALUE ALL 'Q'.", "", "", "", {"QQQQQQQQ"}, false},
      {"01 WS-PGM PIC X(8) VALUE QUOTE.", "", "", "", {"\"\"\"\"\"\"\"\""}, false},
      {plain, "    MOVE ALL 'ZY' TO WS-PGM", "", "", {"ZYZYZYZY"}, false},
      {"01 WS-AREA.\n   05 WS-PRE PIC X(3).\n   05 WS-PGM PIC X(8) VALUE 'PGMINIT'.",
       "    MOVE ALL 'AB' TO WS-AREA",
       "",
       "",
       {"BABABABA", "PGMINIT"},
       false},
      {plain, "    MOVE ALL SPACES TO WS-PGM", "", "", {" "}, false},
      {plain, "    MOVE QUOTES TO WS-PGM", "", "", {"\"\"\"\"\"\"\"\""}, false},
      {plain, "    MOVE ALL 'Z' TO WS-PGM(2:3)", "", "", {"PGMINIT"}, true},
      {plain, "    MOVE -5 TO WS-PGM", "", "", {"5"}, false},
      {plain + "\n01 WS-N PIC 9(4) VALUE 12.", "    MOVE WS-N TO WS-PGM", "", "", {"0012"}, false},
      {plain + "\n01 WS-N PIC S9(3)V9 VALUE -1.5.", "    MOVE WS-N TO WS-PGM", "", "", {}, true},
      // A group's text lands on its items where the record puts them: past
      // the longer of an item and its REDEFINES, past slack bytes before a
      // SYNCHRONIZED binary item (in the group or in a group within it).
      {"01 WS-AREA.\n   05 WS-A PIC X(2).\n   05 WS-B REDEFINES WS-A PIC X(4).\n"
       "   05 WS-PGM PIC X(8) VALUE 'PGMINIT'.",
       "    MOVE 'ABCDPGMLONGXX' TO WS-AREA",
       "",
       "",
       {"PGMINIT", "PGMLONGX"},
       false},
      {"01 WS-AREA.\n   05 WS-C PIC X.\n   05 WS-N PIC S9(8) COMP SYNC.\n"
       "   05 WS-PGM PIC X(8) VALUE 'PGMINIT'.",
       "    MOVE 'ABCDEFGHPGMSYNC' TO WS-AREA",
       "",
       "",
       {"PGMINIT", "PGMSYNC"},
       false},
      {"01 WS-AREA.\n   05 WS-C PIC X.\n   05 WS-IN.\n      10 WS-N PIC S9(4) COMP SYNC.\n"
       "      10 WS-PGM PIC X(8) VALUE 'PGMINIT'.",
       "    MOVE 'ABCDPGMNEST' TO WS-AREA",
       "",
       "",
       {"PGMINIT", "PGMNEST"},
       false},
      // A part at literal places replaces those bytes of each known text.
      {plain, "    MOVE 'Z' TO WS-PGM(3:1)", "", "", {"PGMINIT", "PGZINIT"}, false},
      {plain,
       "    MOVE 'PGM' TO WS-PGM\n    MOVE 'AB' TO WS-PGM(4:)",
       "",
       "",
       {"PGM", "PGMAB"},
       false},
      // A loop makes a part move again on what a later MOVE stored.
      {plain,
       "    PERFORM 2 TIMES\n    MOVE 'X' TO WS-PGM(1:1)\n    DISPLAY 'T=' WS-PGM\n"
       "    CALL WS-PGM ON EXCEPTION CONTINUE END-CALL\n    MOVE 'ABC' TO WS-PGM\n"
       "    END-PERFORM",
       "",
       "",
       {"ABC", "PGMINIT", "XBC", "XGMINIT"},
       false},
      // A loop runs a copy again after a later MOVE into its source.
      {plain + "\n01 WS-A PIC X(8) VALUE 'PGMP0'.",
       "    PERFORM 2 TIMES\n    MOVE WS-A TO WS-PGM\n    DISPLAY 'T=' WS-PGM\n"
       "    CALL WS-PGM ON EXCEPTION CONTINUE END-CALL\n    MOVE 'PGMX1' TO WS-A\n"
       "    END-PERFORM",
       "",
       "",
       {"PGMP0"},
       true},
      {plain + "\n01 WS-I PIC 9 VALUE 2.",
       "    MOVE 'Z' TO WS-PGM(WS-I:1)",
       "",
       "",
       {"PGMINIT"},
       true},
      {"01 WS-PGM PIC X(8).",
       "    MOVE SPACES TO WS-PGM\n    MOVE 'AB' TO WS-PGM(1:2)",
       "",
       "",
       {" ", "AB"},
       false},
      {"01 WS-PGM PIC X(8).", "    MOVE 'AB' TO WS-PGM(1:2)", "", "", {}, true},
      {"01 WS-AREA.\n   05 WS-PGM PIC X(8) VALUE 'PGMINIT'.\n"
       "01 WS-AREA2.\n   05 WS-PGM PIC X(8) VALUE 'PGMCORR'.",
       "    MOVE 'PGMNONE' TO WS-AREA2\n    MOVE CORRESPONDING WS-AREA2 TO WS-AREA\n"
       "    DISPLAY 'T=' WS-PGM OF WS-AREA\n    CALL WS-PGM OF WS-AREA\n"
       "        ON EXCEPTION CONTINUE END-CALL",
       "",
       "",
       {"PGMCORR", "PGMINIT", "PGMNONE"},
       true},
      {"01 WS-REC.\n   05 WS-R1 PIC X(4) VALUE 'PGMR'.\n   05 WS-R2 PIC X(4) VALUE 'NAME'.\n"
       "66 WS-PGM RENAMES WS-R1 THRU WS-R2.",
       "",
       "",
       "",
       {},
       true},
      {"01 WS-PGM PIC X(8) EXTERNAL.", "    MOVE 'PGMEXT' TO WS-PGM", "", "", {"PGMEXT"}, true},
      // Storage laid out from VALUE clauses: a group holds its items'
      // texts, an item within a group the part of the group's, an item
      // REDEFINEing another the bytes of what it redefines.
      {"01 WS-PGM.\n   05 FILLER PIC X(4) VALUE 'PGMG'.\n   05 FILLER PIC X(4) VALUE SPACES.",
       "",
       "",
       "",
       {"PGMG"},
       false},
      {"01 WS-PGM.\n   05 FILLER PIC X(3) VALUE 'PGM'.\n   05 FILLER PIC 9(2) VALUE 7.\n"
       "   05 FILLER PIC X(3) VALUE SPACES.",
       "",
       "",
       "",
       {"PGM07"},
       false},
      {"01 WS-AREA VALUE 'XXXXPGMIN'.\n   05 FILLER PIC X(4).\n   05 WS-PGM PIC X(8).",
       "",
       "",
       "",
       {"PGMIN"},
       false},
      {"01 WS-BASE PIC X(8) VALUE 'PGMBASE'.\n01 WS-PGM REDEFINES WS-BASE PIC X(8).",
       "",
       "",
       "",
       {"PGMBASE"},
       false},
      {"01 WS-BASE.\n   05 FILLER PIC X(3) VALUE 'PGM'.\n   05 FILLER PIC X(5) VALUE 'RED'.\n"
       "01 WS-PGM REDEFINES WS-BASE PIC X(8).",
       "    MOVE 'PGMNEW' TO WS-BASE",
       "",
       "",
       {"PGMRED"},
       true},
      // Bytes no VALUE tells, or one the tracker cannot read, leave it open.
      {"01 WS-PGM.\n   05 FILLER PIC X(4) VALUE 'PGMP'.\n   05 FILLER PIC X(4).",
       "",
       "",
       "",
       {},
       true},
      {"01 WS-PGM.\n   05 FILLER PIC X(4) VALUE 'PGMC'.\n   05 FILLER PIC S9(7) COMP-3 VALUE 1.",
       "",
       "",
       "",
       {},
       true},
      {"01 WS-PGM.\n   05 FILLER OCCURS 2.\n      10 FILLER PIC X(4) VALUE 'PGMT'.",
       "",
       "",
       "",
       {},
       true},
      // The contained program's MOVE reaches the CALL after it.
      {"01 WS-PGM PIC X(8) GLOBAL VALUE 'PGMINIT'.",
       "    CALL 'SETG'",
       "",
       contained,
       {"PGMGLOB", "PGMINIT"},
       true},
      // The caller's storage: nothing here shows what it holds.
      {"", "", "01 WS-PGM PIC X(8).", "", {}, true},
      // A reference-modified part is an item without JUSTIFIED, so the
      // text lands at its left (cobc drops it: "P    IT ").
      {"01 WS-PGM PIC X(8) JUST RIGHT VALUE 'PGMINIT'.",
       "    MOVE 'Z' TO WS-PGM(2:4)",
       "",
       "",
       {"PGMINIT", "PZ   IT"},
       false,
       true},
  };
  const bool run = testing::cobc_available();
  static const std::filesystem::path dir = testing::make_scratch_dir("korvane-dyncall-text-");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storage + " / " + c.body);
    const std::string body =
        c.body.find("DISPLAY") != std::string::npos
            ? c.body
            : c.body + "\n    DISPLAY 'T=' WS-PGM\n    CALL WS-PGM ON EXCEPTION CONTINUE END-CALL";
    std::string source = testing::program_text(c.storage, body, c.linkage);
    if (!c.linkage.empty())
      source =
          support::replace_all(source, "PROCEDURE DIVISION.", "PROCEDURE DIVISION USING WS-PGM.");
    source += c.tail + "END PROGRAM TESTPROG.\n";
    auto program = testing::parse_program(source);
    ASSERT_TRUE(program);
    DynamicCallAnalyzer().analyze(program.get());
    const CallStatement* call = last_dynamic_call(*program);
    ASSERT_NE(call, nullptr);
    const bool incomplete = call->get_metadata("possible_values_incomplete") == true;
    EXPECT_EQ(call->possible_values(), c.values);
    EXPECT_EQ(incomplete, c.incomplete);
    if (!run || !c.linkage.empty() || c.cobc_differs) continue;
    const testing::CobcRun ran =
        testing::cobc(dir, "p" + std::to_string(n++), source, "-free", true);
    ASSERT_TRUE(ran.compiled) << ran.output;
    ASSERT_NE(ran.output.find("T="), std::string::npos) << ran.output;
    for (std::size_t at = ran.output.find("T="); at != std::string::npos;
         at = ran.output.find("T=", at + 2)) {
      // The name the CALL loads: the text without its leading and
      // trailing blanks (all blanks: one).
      std::string shown = ran.output.substr(at + 2, ran.output.find('\n', at) - at - 2);
      shown = shown.find_first_not_of(' ') == std::string::npos
                  ? std::string(" ")
                  : std::string(support::strip_chars(shown, " "));
      EXPECT_TRUE(incomplete ||
                  std::find(c.values.begin(), c.values.end(), shown) != c.values.end())
          << "the run shows '" << shown << "'";
    }
  }
}

// A CALL of a qualified data name reaches what the item its qualifiers
// single out holds: another item of the name, its VALUE and what is moved
// into it, counts for none of it. Where the qualifiers cannot single out
// an item the tracker follows on its own (GLOBAL storage), every item of
// the name counts. cobc runs each program with three callees that show
// their names.
TEST(DynamicCallees, QualifiedCallNamesItsOwnItem) {
  struct Case {
    std::string storage;
    std::string body;
    Names calls;
    std::string shown;
  };
  const std::string two =
      "01 W-K.\n   05 W-P PIC X(8) VALUE 'SUBA'.\n"
      "01 W-H.\n   05 W-P PIC X(8) VALUE 'SUBB'.\n";
  const std::vector<Case> cases = {
      {two, "    CALL W-P OF W-H\n    CALL W-P IN W-K", {"W-P=SUBB ", "W-P=SUBA "}, "SUBB\nSUBA\n"},
      {two,
       "    MOVE 'SUBC' TO W-P OF W-K\n    CALL W-P OF W-H\n    CALL W-P OF W-K",
       {"W-P=SUBB ", "W-P=SUBA SUBC "},
       "SUBB\nSUBC\n"},
      // A group MOVE reaches the items of that group only.
      {two,
       "    MOVE 'SUBC' TO W-H\n    CALL W-P OF W-H\n    CALL W-P OF W-K",
       {"W-P=SUBB SUBC ", "W-P=SUBA "},
       "SUBC\nSUBA\n"},
      // SET ... TO TRUE moves into the item whose condition it is.
      {"01 W-K.\n   05 W-P PIC X(8) VALUE 'SUBA'.\n      88 W-C VALUE 'SUBC'.\n"
       "01 W-H.\n   05 W-P PIC X(8) VALUE 'SUBB'.\n",
       "    SET W-C TO TRUE\n    CALL W-P OF W-H\n    CALL W-P OF W-K",
       {"W-P=SUBB ", "W-P=SUBA SUBC "},
       "SUBB\nSUBC\n"},
      // A qualified MOVE source sends its own item's text.
      {two + "01 W-T PIC X(8).\n",
       "    MOVE W-P OF W-K TO W-T\n    CALL W-T",
       {"W-T=SUBA "},
       "SUBA\n"},
      // Qualifiers over several levels, a subscript, a reference
      // modification.
      {"01 W-A.\n   05 W-H.\n      10 W-P PIC X(8) VALUE 'SUBA'.\n"
       "01 W-B.\n   05 W-H.\n      10 W-P PIC X(8) VALUE 'SUBB'.\n",
       "    CALL W-P OF W-H OF W-B\n    CALL W-P IN W-H IN W-A (1:4)",
       {"W-P=SUBB ", "W-P=SUBA "},
       "SUBB\nSUBA\n"},
      {"01 W-K.\n   05 W-P PIC X(8) OCCURS 2 VALUE 'SUBA'.\n"
       "01 W-H.\n   05 W-P PIC X(8) OCCURS 2 VALUE 'SUBB'.\n",
       "    CALL W-P OF W-H (2)",
       {"W-P=SUBB "},
       "SUBB\n"},
      // A store the tracker does not follow (a MOVE CORRESPONDING) leaves
      // the item what every item of the name may hold.
      {two, "    MOVE CORRESPONDING W-K TO W-H\n    CALL W-P OF W-H", {"W-P=SUBA SUBB "}, "SUBA\n"},
      // GLOBAL storage: contained programs write it by name.
      {"01 W-K.\n   05 W-P PIC X(8) VALUE 'SUBA'.\n"
       "01 W-H GLOBAL.\n   05 W-P PIC X(8) VALUE 'SUBB'.\n",
       "    CALL W-P OF W-H",
       {"W-P=SUBA SUBB "},
       "SUBB\n"},
  };
  std::string callees;
  for (const char* name : {"SUBA", "SUBB", "SUBC"})
    callees += std::string("IDENTIFICATION DIVISION.\nPROGRAM-ID. ") + name +
               ".\nPROCEDURE DIVISION.\n    DISPLAY '" + name + "'\n    GOBACK.\nEND PROGRAM " +
               name + ".\n";
  const bool run = testing::cobc_available();
  static const std::filesystem::path dir = testing::make_scratch_dir("korvane-dyncall-qual-");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string source =
        testing::program_text(c.storage, c.body) + "END PROGRAM TESTPROG.\n" + callees;
    auto program = testing::parse_program(source);
    ASSERT_TRUE(program);
    DynamicCallAnalyzer().analyze_file(program.get());
    EXPECT_EQ(dynamic_call_lines(*program), c.calls);
    if (!run) continue;
    const testing::CobcRun ran =
        testing::cobc(dir, "q" + std::to_string(n++), source, "-free", true);
    ASSERT_TRUE(ran.compiled) << ran.output;
    EXPECT_EQ(ran.output, c.shown);
  }
}

// The qualifiers stay with the CALL, apart from the data name it reports,
// and the phrases after them are read.
TEST(DynamicCallees, QualifiedCallKeepsItsPhrases) {
  auto program = testing::parse_program(
      testing::program_text("01 W-H.\n   05 W-P PIC X(8).\n01 W-X PIC X.\n",
                            "    CALL W-P OF W-H (1:4) USING W-X ON EXCEPTION CONTINUE END-CALL"));
  ASSERT_TRUE(program);
  const auto calls = program->find_all_by_type("CallStatement");
  ASSERT_EQ(calls.size(), 1u);
  const auto* call = dynamic_cast<const CallStatement*>(calls.front());
  EXPECT_EQ(call->called_program, "W-P");
  EXPECT_EQ(call->called_reference, "W-P OF W-H ( 1 : 4 )");
  ASSERT_EQ(call->using_parameters.size(), 1u);
  EXPECT_EQ(call->using_parameters.front().name, "W-X");
  EXPECT_TRUE(call->on_exception.has_value());
}

// Where every way to a CALL moves into its item first (earlier in a list
// the CALL stands or is held in, or in a paragraph a plain PERFORM runs to
// its end), the item's VALUE is no longer what the CALL loads. A MOVE that
// a way may pass (under a condition, after a NEXT SENTENCE or EXIT
// PARAGRAPH that may skip it, into a part, through a loop that may not
// run) leaves the VALUE a candidate. cobc shows what each CALL loads.
TEST(DynamicCallees, ValueOverwrittenOnEveryWayIsNoCandidate) {
  struct Case {
    const char* what;
    std::string body;
    Names values;
  };
  const std::string set_p = "SET-P.\n    MOVE 'NEWPROG' TO WS-PGM.\n";
  const Case cases[] = {
      {"a MOVE before the CALL", "    MOVE 'NEWPROG' TO WS-PGM\n    CALL-P.\n", {"NEWPROG"}},
      {"a MOVE in the IF arm that holds the CALL",
       "    IF WS-SW = 0\n        MOVE 'NEWPROG' TO WS-PGM\n        CALL-P\n    END-IF.\n",
       {"NEWPROG"}},
      {"a MOVE in a performed paragraph", "    PERFORM SET-P\n    CALL-P.\n", {"NEWPROG"}},
      {"a MOVE under a condition",
       "    IF WS-SW = 1\n        MOVE 'NEWPROG' TO WS-PGM\n    END-IF\n    CALL-P.\n",
       {"NEWPROG", "PGMINIT"}},
      {"a MOVE a NEXT SENTENCE may skip",
       "    IF WS-SW = 1 NEXT SENTENCE END-IF\n    MOVE 'NEWPROG' TO WS-PGM.\n    CALL-P.\n",
       {"NEWPROG", "PGMINIT"}},
      {"a MOVE into a part",
       "    MOVE 'NEW' TO WS-PGM(1:3)\n    CALL-P.\n",
       {"NEWINIT", "NEWPROG", "PGMINIT"}},
      {"a MOVE in a loop that may not run",
       "    PERFORM UNTIL WS-SW = 0\n        MOVE 'NEWPROG' TO WS-PGM\n    END-PERFORM\n"
       "    CALL-P.\n",
       {"NEWPROG", "PGMINIT"}},
      {"a performed paragraph that may end before its MOVE",
       "    PERFORM SET-Q\n    CALL-P.\n",
       {"NEWPROG", "PGMINIT"}},
  };
  const bool run = testing::cobc_available();
  static const std::filesystem::path dir = testing::make_scratch_dir("korvane-dyncall-value-");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // CALL-P is written where the CALL runs: a CALL that shows its name.
    std::string body = support::replace_all(
        c.body, "CALL-P", "DISPLAY 'T=' WS-PGM\n    CALL WS-PGM ON EXCEPTION CONTINUE END-CALL");
    body += "    STOP RUN.\n" + set_p +
            "SET-Q.\n    IF WS-SW = 0 EXIT PARAGRAPH END-IF\n"
            "    MOVE 'NEWPROG' TO WS-PGM.\nLAST-P.\n";
    const std::string source =
        testing::program_text("01 WS-PGM PIC X(8) VALUE 'PGMINIT'.\n01 WS-SW PIC 9 VALUE 0.",
                              body) +
        "END PROGRAM TESTPROG.\n";
    auto program = testing::parse_program(source);
    ASSERT_TRUE(program);
    DynamicCallAnalyzer().analyze(program.get());
    const CallStatement* call = last_dynamic_call(*program);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->possible_values(), c.values);
    if (!run) continue;
    const testing::CobcRun ran =
        testing::cobc(dir, "v" + std::to_string(n++), source, "-free", true);
    ASSERT_TRUE(ran.compiled) << ran.output;
    const std::size_t at = ran.output.find("T=");
    ASSERT_NE(at, std::string::npos) << ran.output;
    const std::string shown(
        support::strip_chars(ran.output.substr(at + 2, ran.output.find('\n', at) - at - 2), " "));
    EXPECT_NE(std::find(c.values.begin(), c.values.end(), shown), c.values.end())
        << "the run shows '" << shown << "'";
  }
}

TEST(DynamicCallees, ValueClauseAndLaterMoves) {
  auto program = testing::parse_program(testing::program_text(
      "01 WS-PROG PIC X(8) VALUE 'PROGA'.\n01 FILLER PIC X VALUE 'F'.\n"
      "01 WS-ALL PIC X(4) VALUE ALL 'X'.\n01 WS-FLAG PIC X.\n   88 IS-ON VALUE 'Y'.",
      "    CALL WS-PROG.\n    CALL 'WS-PROG'.\n    MOVE 'PROGB' TO WS-PROG."));
  ASSERT_TRUE(program);
  DynamicCallAnalyzer analyzer;
  analyzer.analyze(program.get());
  auto calls = program->find_all_by_type("CallStatement");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(dynamic_cast<CallStatement&>(*calls[0]).possible_values(), (Names{"PROGA", "PROGB"}));
  EXPECT_TRUE(dynamic_cast<CallStatement&>(*calls[1]).possible_values().empty());
  EXPECT_EQ(analyzer.get_all_tracked_variables(), (Names{"FILLER", "WS-ALL", "WS-PROG"}));
  // ALL 'X' repeats its literal over the item.
  EXPECT_EQ(analyzer.get_variable_values("ws-all"), (Names{"XXXX"}));
  EXPECT_TRUE(analyzer.get_variable_values("IS-ON").empty());
}

TEST(DynamicCallees, LiteralGateAndExtraction) {
  for (const char* yes : {"'A'", "\"B\"", "12", "-3.5", "+.5", "1-2", "ZERO", "high-values"}) {
    EXPECT_TRUE(DynamicCallAnalyzer::_is_definite_literal(yes)) << yes;
  }
  for (const char* no : {"", "-", ".", "PROGRAM-A", "ALL 'X'", "QUOTE", "'A\""}) {
    EXPECT_FALSE(DynamicCallAnalyzer::_is_definite_literal(no)) << no;
  }
  EXPECT_EQ(DynamicCallAnalyzer::_extract_literal_value("'it''s'"), "it''s");
  EXPECT_EQ(DynamicCallAnalyzer::_extract_literal_value("'"), "");
  EXPECT_EQ(DynamicCallAnalyzer::_extract_literal_value("LOW-VALUE"), std::string(1, '\0'));
  EXPECT_EQ(DynamicCallAnalyzer::_extract_literal_value("QUOTE"), "QUOTE");
  EXPECT_EQ(DynamicCallAnalyzer::_extract_literal_value("A B"), std::nullopt);
}

TEST(DynamicCallees, BaseDataName) {
  const std::pair<const char*, const char*> cases[] = {
      {"WS-NUM OF GRP-1", "WS-NUM"},
      {"ws-num in grp-1", "ws-num"},
      {"WS-TAB ( 3 )", "WS-TAB"},
      {"WS-TAB OF GRP ( IDX )", "WS-TAB"},
      {"WS-TAB(3)", "WS-TAB(3)"},
      {"WS-TAB (3)", "WS-TAB (3)"},
      {" X ", " X "},
      {"", ""},
      {"ALL 'X'", "ALL 'X'"},
      {"'A OF B'", "'A"},
  };
  for (const auto& [ref, base] : cases) EXPECT_EQ(base_data_name(ref), base) << ref;
}

}  // namespace
}  // namespace korvane::analysis
