// Unused data items: uses by statement, condition name, subscript, OCCURS
// DEPENDING ON, REDEFINES and RENAMES; groups used through their members;
// copybook-origin names absent, empty and given.

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "cobc_harness.hpp"
#include "korvane/analysis/unused_variables.hpp"
#include "quality_fixture.hpp"

namespace korvane::analysis {
namespace {

constexpr const char* kData =
    "01 WS-GROUP.\n"
    "   05 WS-USED PIC 9.\n"
    "   05 WS-IDLE PIC 9.\n"
    "01 WS-FLAG PIC X.\n"
    "   88 WS-FLAG-ON VALUE 'Y'.\n"
    "01 WS-IDX PIC 9.\n"
    "01 WS-CNT PIC 9.\n"
    "01 WS-TAB.\n"
    "   05 WS-ENTRY PIC X OCCURS 1 TO 9 DEPENDING ON WS-CNT.\n"
    "01 WS-BASE PIC X(4).\n"
    "01 WS-ALIAS REDEFINES WS-BASE PIC 9(4).\n"
    "01 WS-LONE PIC X.\n"
    "01 FILLER PIC X VALUE 'Z'.\n"
    "01 WS-SQLVAR PIC X(8).\n";

constexpr const char* kProcedure =
    "MAIN-PARA.\n"
    " MOVE 1 TO WS-USED\n"
    " IF WS-FLAG-ON\n"
    "  DISPLAY WS-ENTRY ( WS-IDX )\n"
    " END-IF\n"
    " DISPLAY 'WS-LONE'\n"
    " EXEC SQL SELECT A INTO :WS-SQLVAR FROM T END-EXEC\n"
    " STOP RUN.\n";

std::vector<std::string> unused_names(const UnusedVariableReport& report) {
  std::vector<std::string> names;
  for (const auto& item : report.unused_items) names.push_back(item.name);
  return names;
}

// The names of the items unused in a free-format program's text.
std::vector<std::string> unused_in_free_text(const std::string& source) {
  const frontend::ParseResult parsed =
      frontend::parse_cobol(source, "prog.cbl", DialectType::IBM_FLAVOR,
                            ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  if (!parsed.ast) {
    ADD_FAILURE() << "the program did not parse";
    return {};
  }
  return unused_names(UnusedVariableAnalyzer().analyze(*parsed.ast));
}

TEST(UnusedVariables, WhatCountsAsAUse) {
  const auto program = testing::program_of(kProcedure, kData);
  ASSERT_TRUE(program);
  const UnusedVariableReport report = UnusedVariableAnalyzer().analyze(*program);
  // The quoted 'WS-LONE' is a literal, not a use; WS-ALIAS redefines
  // WS-BASE, which makes WS-BASE used but not WS-ALIAS.
  EXPECT_EQ(unused_names(report), (std::vector<std::string>{"WS-IDLE", "WS-ALIAS", "WS-LONE"}));
  EXPECT_EQ(report.total_variables, 12u);
  EXPECT_FALSE(report.copybook_origin_known);
  EXPECT_TRUE(report.to_dict()["unused_items"][0]["from_copybook"].is_null());
}

// A statement that reads or writes a group whole (passes, moves, receives
// or compares it) uses every item under it, those redefining one another
// among them: their values and places are what it moves. So does a READ for
// every record of its file, and a statement naming a RENAMES item for the
// items the RENAMES spans. A sibling or a redefining view that no such use
// reaches stays unused, and so do the members of a table only a SEARCH
// names.
TEST(UnusedVariables, UsesOfAWholeGroupReachItsMembers) {
  constexpr const char* data =
      "01 WS-REC.\n   05 WS-PART-A PIC X.\n   05 WS-PART-B PIC 9.\n"
      "   05 WS-PART-C REDEFINES WS-PART-B PIC X.\n"
      "01 WS-VIEW REDEFINES WS-REC PIC XX.\n01 WS-COPY PIC XX.\n";
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"call using", "CALL 'SUBPGM' USING WS-REC"},
      {"move from", "MOVE WS-REC TO WS-COPY"},
      {"move into", "MOVE WS-COPY TO WS-REC"},
      {"initialize", "INITIALIZE WS-REC"},
      {"compare", "IF WS-REC = WS-COPY CONTINUE END-IF"},
      {"cics into", "EXEC CICS RECEIVE MAP('M1') INTO(WS-REC) END-EXEC"},
  };
  for (const auto& [name, statement] : cases) {
    SCOPED_TRACE(name);
    const auto program = testing::program_of(
        std::string("MAIN-PARA.\n ") + statement + "\n DISPLAY WS-COPY\n STOP RUN.\n", data);
    ASSERT_TRUE(program);
    EXPECT_EQ(unused_names(UnusedVariableAnalyzer().analyze(*program)),
              (std::vector<std::string>{"WS-VIEW"}));
  }
  // WS-PART-B stays used: WS-PART-C's REDEFINES names it.
  const auto part = testing::program_of(
      "MAIN-PARA.\n MOVE 'A' TO WS-PART-A\n DISPLAY WS-VIEW WS-COPY\n STOP RUN.\n", data);
  ASSERT_TRUE(part);
  EXPECT_EQ(unused_names(UnusedVariableAnalyzer().analyze(*part)),
            (std::vector<std::string>{"WS-PART-C"}));

  const auto renamed = testing::program_of(
      "MAIN-PARA.\n MOVE 'ABCDEF' TO R-SPAN\n SEARCH T-ROW WHEN T-KEY (T-IX) = 'A' CONTINUE\n"
      " END-SEARCH\n STOP RUN.\n",
      "01 R.\n   05 R-A PIC XX.\n   05 R-B.\n      10 R-B1 PIC X.\n      10 R-B2 PIC X.\n"
      "   05 R-C PIC XX.\n   05 R-D PIC XX.\n66 R-SPAN RENAMES R-A THRU R-C.\n"
      "01 T.\n   05 T-ROW OCCURS 3 INDEXED BY T-IX.\n      10 T-KEY PIC X.\n"
      "      10 T-VAL PIC X.\n");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(unused_names(UnusedVariableAnalyzer().analyze(*renamed)),
            (std::vector<std::string>{"R-D", "T-VAL"}));
}

// READ fills every record of its file and, with INTO, the item it names.
// The members the SQL coprocessor declares under a SQL TYPE IS item are
// not the program's: a used host variable leaves none of them unused, an
// unused one is reported once, by its own name, and none is counted.
TEST(UnusedVariables, SqlHostVariablesStandForTheirCoprocessorMembers) {
  const auto program = testing::program_of(
      "MAIN-PARA.\n EXEC SQL SELECT C INTO :W-LOB FROM T END-EXEC\n"
      " MOVE 5 TO W-DOC-LENGTH\n STOP RUN.\n",
      "01 W-LOB SQL TYPE IS CLOB(1K).\n01 W-FIL SQL TYPE IS CLOB-FILE.\n"
      "01 W-DOC SQL TYPE IS BLOB(9).\n01 W-LOC SQL TYPE IS CLOB-LOCATOR.\n");
  ASSERT_TRUE(program);
  const UnusedVariableReport report = UnusedVariableAnalyzer().analyze(*program);
  EXPECT_EQ(unused_names(report), (std::vector<std::string>{"W-FIL", "W-LOC"}));
  EXPECT_EQ(report.total_variables, 4u);
}

TEST(UnusedVariables, ReadFillsTheRecordsOfItsFile) {
  const frontend::ParseResult parsed = frontend::parse_cobol(
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. READS.\nENVIRONMENT DIVISION.\n"
      "INPUT-OUTPUT SECTION.\nFILE-CONTROL.\n    SELECT F1 ASSIGN TO 'F1'.\n"
      "    SELECT F2 ASSIGN TO 'F2'.\nDATA DIVISION.\nFILE SECTION.\n"
      "FD F1.\n01 F1-REC.\n   05 F1-A PIC X.\n   05 F1-B PIC X.\n"
      "01 F1-NUM REDEFINES F1-REC.\n   05 F1-N PIC 99.\n"
      "FD F2.\n01 F2-REC.\n   05 F2-A PIC X.\n"
      "WORKING-STORAGE SECTION.\n01 WS-IN.\n   05 WS-IN-A PIC X.\n   05 WS-IN-B PIC X.\n"
      "PROCEDURE DIVISION.\n    OPEN INPUT F1 F2\n    READ F1 INTO WS-IN END-READ\n"
      "    CLOSE F1 F2\n    STOP RUN.\n",
      "reads.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  ASSERT_TRUE(parsed.ast);
  EXPECT_EQ(unused_names(UnusedVariableAnalyzer().analyze(*parsed.ast)),
            (std::vector<std::string>{"F2-A"}));
}

// What the run time moves whole uses every member: the FILE STATUS items
// (the VSAM feedback area among them) and keys each I/O statement writes or
// reads, the caller's storage behind USING and RETURNING, and the records
// SORT and MERGE read and write for USING and GIVING. A table whose INDEXED
// BY index is used declares that index and stays. A sibling none of these
// reaches stays unused.
TEST(UnusedVariables, WhatTheRunTimeMovesWholeUsesEveryMember) {
  struct Case {
    const char* name;
    const char* source;
    std::vector<std::string> unused;
  };
  const std::string files =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. RT.\nENVIRONMENT DIVISION.\n"
      "INPUT-OUTPUT SECTION.\nFILE-CONTROL.\n"
      "    SELECT F1 ASSIGN TO 'F1' ORGANIZATION IS INDEXED ACCESS MODE IS DYNAMIC\n"
      "        RECORD KEY IS F1-KEY ALTERNATE RECORD KEY IS F1-ALT\n"
      "        FILE STATUS IS WS-FS WS-VSAM.\n"
      "    SELECT F2 ASSIGN TO 'F2'.\n    SELECT F3 ASSIGN TO 'F3'.\n"
      "    SELECT SW ASSIGN TO 'SW'.\n"
      "DATA DIVISION.\nFILE SECTION.\n"
      "FD F1.\n01 F1-REC.\n   05 F1-KEY.\n      10 F1-K1 PIC X.\n      10 F1-K2 PIC X.\n"
      "   05 F1-ALT.\n      10 F1-A1 PIC X.\n   05 F1-REST PIC X.\n"
      "FD F2.\n01 F2-REC.\n   05 F2-K PIC X.\n   05 F2-D PIC X.\n"
      "FD F3.\n01 F3-REC.\n   05 F3-K PIC X.\n   05 F3-D PIC X.\n"
      "SD SW.\n01 SW-REC.\n   05 SW-K PIC X.\n   05 SW-D PIC X.\n"
      "WORKING-STORAGE SECTION.\n01 WS-FS PIC XX.\n"
      "01 WS-VSAM.\n   05 WS-V-RC PIC 99 COMP.\n   05 WS-V-FN PIC 9 COMP.\n"
      "   05 WS-V-FB PIC 999 COMP.\n"
      "01 WS-TAB.\n   05 WS-ROW PIC X OCCURS 5 INDEXED BY WS-IX.\n"
      "01 WS-IDLE-TAB.\n   05 WS-IDLE-ROW PIC X OCCURS 5 INDEXED BY WS-IDLE-IX.\n";
  const std::vector<Case> cases = {
      {"status, keys and an index",
       "PROCEDURE DIVISION.\n    OPEN INPUT F1\n    SET WS-IX TO 1\n    STOP RUN.\n",
       {"F1-REST", "F2-K", "F2-D", "F3-K", "F3-D", "SW-K", "SW-D", "WS-IDLE-TAB", "WS-IDLE-ROW"}},
      {"sort using giving",
       "PROCEDURE DIVISION.\n    SORT SW ON ASCENDING KEY SW-K USING F2 GIVING F3\n"
       "    SET WS-IX WS-IDLE-IX TO 1\n    STOP RUN.\n",
       {"F1-REST"}},
      {"merge using giving",
       "PROCEDURE DIVISION.\n    MERGE SW ON ASCENDING KEY SW-K USING F2 F3 GIVING F1\n"
       "    SET WS-IX WS-IDLE-IX TO 1\n    STOP RUN.\n",
       {}},
  };
  const auto check = [](const std::string& head, const std::vector<Case>& table) {
    for (const Case& c : table) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(unused_in_free_text(head + c.source), c.unused);
    }
  };
  check(files, cases);

  const std::string linkage =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. IF2.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n01 WS-IDLE.\n   05 WS-IDLE-A PIC X.\n"
      "LINKAGE SECTION.\n01 LK-PARM.\n   05 LK-LEN PIC S9(4) COMP.\n   05 LK-DATA PIC X(9).\n"
      "01 LK-ALT.\n   05 LK-ALT-A PIC X.\n"
      "01 LK-RES.\n   05 LK-RC PIC S9(4) COMP.\n"
      "01 LK-SEEN.\n   05 LK-SEEN-A PIC X.\n   05 LK-SEEN-B PIC X.\n";
  const std::vector<Case> interfaces = {
      {"procedure using and returning",
       "PROCEDURE DIVISION USING LK-PARM RETURNING LK-RES.\n    DISPLAY LK-SEEN-A\n"
       "    GOBACK.\n",
       {"WS-IDLE", "WS-IDLE-A", "LK-ALT", "LK-ALT-A", "LK-SEEN-B"}},
      {"entry using",
       "PROCEDURE DIVISION.\n    DISPLAY LK-SEEN-A\n    GOBACK.\n"
       "ALT-ENTRY.\n    ENTRY 'ALTENT' USING LK-ALT LK-PARM.\n    GOBACK.\n",
       {"WS-IDLE", "WS-IDLE-A", "LK-RES", "LK-RC", "LK-SEEN-B"}},
  };
  check(linkage, interfaces);
}

// The items XML and JSON phrases name are uses; a literal in those
// phrases that spells a data name is not.
TEST(UnusedVariables, MarkupPhraseItemsAreUses) {
  const auto program = testing::program_of(
      "MAIN-PARA.\n"
      " JSON PARSE J-DOC INTO J-REC END-JSON\n"
      " XML GENERATE X-DOC FROM J-REC WITH ENCODING X-CP NAMESPACE X-NS\n"
      "     NAMESPACE-PREFIX 'X-PFX' END-XML\n"
      " STOP RUN.\n",
      "01 J-DOC PIC X(80).\n01 J-REC PIC X(8).\n01 X-DOC PIC X(80).\n"
      "01 X-CP PIC 9(4) COMP.\n01 X-NS PIC X(20).\n01 X-PFX PIC X(4).\n");
  ASSERT_TRUE(program);
  const UnusedVariableReport report = UnusedVariableAnalyzer().analyze(*program);
  EXPECT_EQ(unused_names(report), (std::vector<std::string>{"X-PFX"}));
}

TEST(UnusedVariables, CopybookOriginNoneEmptyAndGiven) {
  const auto program = testing::program_of(kProcedure, kData);
  ASSERT_TRUE(program);
  const UnusedVariableAnalyzer analyzer;
  // No origin information: nothing can be excluded.
  EXPECT_EQ(analyzer.analyze(*program, false, std::nullopt).unused_count(), 3u);
  // Known to hold no copybook items: still nothing excluded, origin known.
  const auto empty = analyzer.analyze(*program, false, std::unordered_set<std::string>{});
  EXPECT_EQ(empty.unused_count(), 3u);
  EXPECT_TRUE(empty.copybook_origin_known);
  EXPECT_EQ(empty.to_dict()["unused_items"][0]["from_copybook"], Json(false));
  // WS-LONE from a copybook: marked, and left out when excluded.
  const std::unordered_set<std::string> books{"WS-LONE"};
  const auto marked = analyzer.analyze(*program, true, books);
  EXPECT_EQ(marked.unused_items.back().from_copybook, std::optional<bool>(true));
  const auto excluded = analyzer.analyze(*program, false, books);
  EXPECT_EQ(unused_names(excluded), (std::vector<std::string>{"WS-IDLE", "WS-ALIAS"}));
  EXPECT_EQ(excluded.excluded_copybook_items, 1u);
}

TEST(UnusedVariables, DeclaredItemsInSourceOrder) {
  const auto program = testing::program_of(kProcedure, kData);
  ASSERT_TRUE(program);
  std::vector<std::string> names;
  for (const auto& item : collect_declared_items(*program)) names.push_back(item->name);
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 4),
            (std::vector<std::string>{"WS-GROUP", "WS-USED", "WS-IDLE", "WS-FLAG"}));
  EXPECT_TRUE(_NON_IDENTIFIER_WORDS().count("MOVE"));
}

// Items the ENVIRONMENT and DATA divisions name are needed by the compiler
// even when no statement names them.
constexpr const char* kFileProgram =
    "IDENTIFICATION DIVISION.\n"
    "PROGRAM-ID. ENVUSE.\n"
    "ENVIRONMENT DIVISION.\n"
    "INPUT-OUTPUT SECTION.\n"
    "FILE-CONTROL.\n"
    "    SELECT F1 ASSIGN TO 'F1' ORGANIZATION IS INDEXED ACCESS MODE IS DYNAMIC\n"
    "        RECORD KEY IS F1-KEY\n"
    "        ALTERNATE RECORD KEY IS F1-ALT WITH DUPLICATES\n"
    "        FILE STATUS IS WS-FS.\n"
    "    SELECT F2 ASSIGN TO 'F2' ORGANIZATION IS RELATIVE ACCESS MODE IS RANDOM\n"
    "        RELATIVE KEY IS WS-REL FILE STATUS IS WS-FS2.\n"
    "    SELECT F3 ASSIGN TO 'F3'.\n"
    "DATA DIVISION.\n"
    "FILE SECTION.\n"
    "FD F1.\n"
    "01 F1-REC.\n"
    "   05 F1-KEY PIC X(5).\n"
    "   05 F1-ALT PIC X(5).\n"
    "   05 F1-REST PIC X(5).\n"
    "FD F2.\n"
    "01 F2-REC PIC X(10).\n"
    "01 F2-OTHER PIC X(10).\n"
    "FD F3 LINAGE IS WS-LIN LINES WITH FOOTING AT WS-FOOT\n"
    "      LINES AT TOP WS-TOP LINES AT BOTTOM WS-BOT\n"
    "      RECORD IS VARYING IN SIZE FROM 1 TO 80 DEPENDING ON WS-RECLEN.\n"
    "01 F3-REC PIC X(80).\n"
    "WORKING-STORAGE SECTION.\n"
    "01 WS-FS PIC XX.\n"
    "01 WS-FS2 PIC XX.\n"
    "01 WS-REL PIC 9(4).\n"
    "01 WS-LIN PIC 99.\n"
    "01 WS-FOOT PIC 99.\n"
    "01 WS-TOP PIC 99.\n"
    "01 WS-BOT PIC 99.\n"
    "01 WS-RECLEN PIC 99.\n"
    "01 WS-CNT PIC 99.\n"
    "01 WS-TAB.\n"
    "   05 WS-ROW OCCURS 1 TO 9 DEPENDING ON WS-CNT\n"
    "             ASCENDING KEY IS WS-ROW-KEY INDEXED BY WS-IX.\n"
    "      10 WS-ROW-KEY PIC X(3).\n"
    "      10 WS-ROW-VAL PIC X(3).\n"
    "01 WS-UNUSED PIC X.\n"
    "PROCEDURE DIVISION.\n"
    "    SEARCH ALL WS-ROW WHEN WS-ROW-KEY (WS-IX) = 'A' CONTINUE END-SEARCH\n"
    "    STOP RUN.\n";

// The source without the entry that declares `name` and its subordinates.
std::string without_entry(const std::string& source, const std::string& name) {
  std::istringstream in(source);
  std::string out;
  int dropped_level = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string level_text, entry_name;
    words >> level_text >> entry_name;
    if (!entry_name.empty() && entry_name.back() == '.') entry_name.pop_back();
    const bool is_entry =
        !level_text.empty() && level_text.find_first_not_of("0123456789") == std::string::npos;
    const int level = is_entry ? std::stoi(level_text) : 0;
    if (dropped_level != 0 && is_entry && level > dropped_level) continue;
    if (dropped_level != 0 && !is_entry && line.rfind("   ", 0) == 0 &&
        line.find_first_not_of(' ') > 6)
      continue;  // a continuation line of the dropped entry
    dropped_level = 0;
    if (is_entry && entry_name == name) {
      dropped_level = level;
      continue;
    }
    out += line + "\n";
  }
  return out;
}

// A contained program sees the outer program's GLOBAL items only (the
// records of a GLOBAL file among them), and not where it declares the name
// itself: the outer item is then unused.
TEST(UnusedVariables, ContainedProgramsUseOnlyTheGlobalItemsTheyDoNotHide) {
  const std::string source =
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. OUTER.\n"
      "ENVIRONMENT DIVISION.\n"
      "INPUT-OUTPUT SECTION.\n"
      "FILE-CONTROL.\n"
      "    SELECT LOG-FILE ASSIGN TO 'LOGF'.\n"
      "DATA DIVISION.\n"
      "FILE SECTION.\n"
      "FD LOG-FILE GLOBAL.\n"
      "01 LOG-REC PIC X.\n"
      "01 LOG-ALT PIC X.\n"
      "WORKING-STORAGE SECTION.\n"
      "01 WS-HIDDEN PIC X GLOBAL.\n"
      "01 WS-SHARED PIC X GLOBAL.\n"
      "01 WS-GROUP GLOBAL.\n"
      "   05 WS-MEMBER PIC X.\n"
      "01 WS-LOCAL PIC X.\n"
      "PROCEDURE DIVISION.\n"
      "    MOVE 'B' TO LOG-REC\n"
      "    CALL 'INNER'\n"
      "    STOP RUN.\n"
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. INNER.\n"
      "DATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n"
      "01 WS-HIDDEN PIC X.\n"
      "01 WS-LOCAL PIC X.\n"
      "PROCEDURE DIVISION.\n"
      "    MOVE 'A' TO WS-HIDDEN WS-SHARED WS-LOCAL WS-MEMBER LOG-ALT\n"
      "    GOBACK.\n"
      "END PROGRAM INNER.\n"
      "END PROGRAM OUTER.\n";
  const frontend::ParseResult parsed =
      frontend::parse_cobol(source, "nested.cbl", DialectType::IBM_FLAVOR,
                            ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  ASSERT_TRUE(parsed.ast);
  const UnusedVariableReport report = UnusedVariableAnalyzer().analyze(*parsed.ast);
  EXPECT_EQ(unused_names(report), (std::vector<std::string>{"WS-HIDDEN", "WS-LOCAL"}));

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-unused-nested-");
  // The outer declaration alone, the first of its name, is dropped.
  auto without_outer = [&](const std::string& name) {
    std::string text = source;
    const std::size_t at = text.find("01 " + name + " ");
    text.erase(at, text.find('\n', at) + 1 - at);
    return text;
  };
  for (const char* name : {"WS-HIDDEN", "WS-LOCAL"}) {
    const auto run = korvane::testing::cobc(dir, "drop", without_outer(name), "-free", false);
    EXPECT_TRUE(run.compiled) << name << " reported unused, but:\n" << run.output;
  }
  for (const char* name : {"WS-SHARED", "LOG-ALT"}) {
    const auto keep = korvane::testing::cobc(dir, "keep", without_outer(name), "-free", false);
    EXPECT_FALSE(keep.compiled) << name << " compiles without its declaration";
  }
}

// Two levels down, a program sees the outermost GLOBAL item through a
// middle program that declares the name without GLOBAL (the middle item is
// not visible below it); a GLOBAL one in the middle hides the outer item.
TEST(UnusedVariables, OnlyGlobalNamesOfAMiddleProgramHideOuterItems) {
  const std::string source =
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. PA.\n"
      "DATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n"
      "01 WS-X PIC X(4) GLOBAL VALUE 'A-X'.\n"
      "01 WS-Y PIC X(4) GLOBAL VALUE 'A-Y'.\n"
      "PROCEDURE DIVISION.\n"
      "    CALL 'PB'\n"
      "    GOBACK.\n"
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. PB.\n"
      "DATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n"
      "01 WS-X PIC X(4) VALUE 'B-X'.\n"
      "01 WS-Y PIC X(4) GLOBAL VALUE 'B-Y'.\n"
      "PROCEDURE DIVISION.\n"
      "    CALL 'PC'\n"
      "    GOBACK.\n"
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. PC.\n"
      "PROCEDURE DIVISION.\n"
      "    DISPLAY WS-X WS-Y\n"
      "    GOBACK.\n"
      "END PROGRAM PC.\n"
      "END PROGRAM PB.\n"
      "END PROGRAM PA.\n";
  const frontend::ParseResult parsed =
      frontend::parse_cobol(source, "chain.cbl", DialectType::IBM_FLAVOR,
                            ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  ASSERT_TRUE(parsed.ast);
  ASSERT_EQ(parsed.ast->contained_programs.size(), 1u);
  const UnusedVariableAnalyzer analyzer;
  EXPECT_EQ(unused_names(analyzer.analyze(*parsed.ast)), (std::vector<std::string>{"WS-Y"}));
  EXPECT_EQ(unused_names(analyzer.analyze(*parsed.ast->contained_programs[0])),
            (std::vector<std::string>{"WS-X"}));

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-unused-chain-");
  const auto run = korvane::testing::cobc(dir, "chain", source, "-free", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(run.output, "A-X B-Y \n");
  // The outermost WS-X is needed; its WS-Y can go.
  auto without_first = [&](const std::string& name) {
    std::string text = source;
    const std::size_t at = text.find("01 " + name + " ");
    text.erase(at, text.find('\n', at) + 1 - at);
    return text;
  };
  EXPECT_FALSE(korvane::testing::cobc(dir, "drop", without_first("WS-X"), "-free", false).compiled);
  EXPECT_TRUE(korvane::testing::cobc(dir, "drop", without_first("WS-Y"), "-free", false).compiled);
}

TEST(UnusedVariables, NamesInTheEnvironmentAndDataDivisionsAreUses) {
  const frontend::ParseResult parsed =
      frontend::parse_cobol(kFileProgram, "envuse.cbl", DialectType::IBM_FLAVOR,
                            ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  ASSERT_TRUE(parsed.ast);
  ASSERT_TRUE(parsed.errors.empty()) << parsed.errors.front().text();
  const UnusedVariableReport report = UnusedVariableAnalyzer().analyze(*parsed.ast);
  // F3-REC is its FD's only record; F2 has two, either of which may go.
  const std::vector<std::string> unused{"F1-REST", "F2-REC", "F2-OTHER", "WS-ROW-VAL", "WS-UNUSED"};
  EXPECT_EQ(unused_names(report), unused);

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-unused-");
  const auto whole = korvane::testing::cobc(dir, "whole", kFileProgram, "-free", false);
  ASSERT_TRUE(whole.compiled) << whole.output;
  // Every item reported can go; every item a clause names cannot.
  for (const std::string& name : unused) {
    const auto run =
        korvane::testing::cobc(dir, "drop", without_entry(kFileProgram, name), "-free", false);
    EXPECT_TRUE(run.compiled) << name << " reported unused, but:\n" << run.output;
  }
  for (const char* name : {"F1-KEY", "F1-ALT", "WS-FS", "WS-FS2", "WS-REL", "WS-LIN", "WS-FOOT",
                           "WS-TOP", "WS-BOT", "WS-RECLEN", "WS-CNT", "WS-ROW-KEY", "F3-REC"}) {
    const auto run =
        korvane::testing::cobc(dir, "keep", without_entry(kFileProgram, name), "-free", false);
    EXPECT_FALSE(run.compiled) << name << " compiles without its declaration";
  }
}

// The header's USING and RETURNING items are the program's interface, used
// though no statement names them; a RENAMES entry no statement names is
// unused like any item, reported after the items of its record and counted
// with them, and comes from the copybook its record comes from. The
// compiler agrees: the items reported can go, the others cannot.
TEST(UnusedVariables, InterfaceItemsAndRenamesEntries) {
  constexpr const char* source =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. IFACE.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n"
      "01 WS-REC.\n   05 WS-A PIC X.\n   05 WS-B PIC X.\n   05 WS-C PIC X.\n"
      "66 WS-AB RENAMES WS-A THRU WS-B.\n66 WS-IDLE-VIEW RENAMES WS-C.\n"
      "01 WS-LAST PIC X.\n"
      "LINKAGE SECTION.\n01 LK-IN PIC X.\n01 LK-OUT PIC S9(9) COMP-5.\n"
      "PROCEDURE DIVISION USING LK-IN RETURNING LK-OUT.\n"
      "    DISPLAY WS-AB\n    GOBACK.\n";
  const frontend::ParseResult parsed =
      frontend::parse_cobol(source, "iface.cbl", DialectType::IBM_FLAVOR,
                            ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  ASSERT_TRUE(parsed.ast);
  const UnusedVariableReport report = UnusedVariableAnalyzer().analyze(*parsed.ast);
  const std::vector<std::string> unused{"WS-IDLE-VIEW", "WS-LAST"};
  EXPECT_EQ(unused_names(report), unused);
  EXPECT_EQ(report.total_variables, 9u);
  EXPECT_EQ(report.unused_items.front().level, 66);
  ASSERT_TRUE(report.unused_items.front().location);
  EXPECT_EQ(report.unused_items.front().location->line, 10);

  const UnusedVariableReport excluded = UnusedVariableAnalyzer().analyze(
      *parsed.ast, false, std::unordered_set<std::string>{"WS-REC", "WS-A", "WS-B", "WS-C"});
  EXPECT_EQ(unused_names(excluded), (std::vector<std::string>{"WS-LAST"}));
  EXPECT_EQ(excluded.excluded_copybook_items, 1u);

  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  static const auto dir = korvane::testing::make_scratch_dir("korvane-unused-iface-");
  const auto whole = korvane::testing::cobc(dir, "whole", source, "-free", false);
  ASSERT_TRUE(whole.compiled) << whole.output;
  for (const std::string& name : unused) {
    const auto run =
        korvane::testing::cobc(dir, "drop", without_entry(source, name), "-free", false);
    EXPECT_TRUE(run.compiled) << name << " reported unused, but:\n" << run.output;
  }
  for (const char* name : {"LK-IN", "LK-OUT", "WS-AB"}) {
    const auto run =
        korvane::testing::cobc(dir, "keep", without_entry(source, name), "-free", false);
    EXPECT_FALSE(run.compiled) << name << " compiles without its declaration";
  }
}

// CORRESPONDING reads and writes the members of the two groups that have
// the same names below the groups; EXEC SQL reads or writes every
// elementary item of a host structure. None of those is unused, though no
// statement names them.
struct MemberUseCase {
  const char* label;
  const char* data;
  const char* procedure;
  std::vector<std::string> unused;
};

class UnusedMemberUses : public ::testing::TestWithParam<MemberUseCase> {};

TEST_P(UnusedMemberUses, ReportsOnlyTheMembersNoStatementReaches) {
  const MemberUseCase& c = GetParam();
  const auto program = testing::program_of(c.procedure, c.data);
  ASSERT_TRUE(program);
  EXPECT_EQ(unused_names(UnusedVariableAnalyzer().analyze(*program)), c.unused) << c.label;

  if (!korvane::testing::cobc_available() ||
      std::string(c.procedure).find("EXEC") != std::string::npos)
    return;
  static const auto dir = korvane::testing::make_scratch_dir("korvane-unused-corr-");
  const std::string source = std::string("IDENTIFICATION DIVISION.\nPROGRAM-ID. ANALYT.\n") +
                             "DATA DIVISION.\nWORKING-STORAGE SECTION.\n" + c.data +
                             "PROCEDURE DIVISION.\n" + c.procedure;
  const auto run = korvane::testing::cobc(dir, "corr", source, "-free", false);
  EXPECT_TRUE(run.compiled) << c.label << ":\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusedMemberUses,
                         ::testing::Values(
                             // Same names at every level below the groups pair, a sub-group's
                             // members too; OCCURS and REDEFINES members and what lies under
                             // them take no part, nor do names only one group has.
                             MemberUseCase{"add corresponding",
                                           "01 WS-A.\n"
                                           "   05 AMT-1 PIC 9(4).\n"
                                           "   05 AMT-1-X REDEFINES AMT-1 PIC X(4).\n"
                                           "   05 SUB-G.\n"
                                           "      10 AMT-2 PIC 9(4).\n"
                                           "   05 TAB-A OCCURS 2.\n"
                                           "      10 AMT-3 PIC 9.\n"
                                           "   05 ONLY-A PIC 9(4).\n"
                                           "01 WS-B.\n"
                                           "   05 AMT-1 PIC 9(4).\n"
                                           "   05 AMT-1-X REDEFINES AMT-1 PIC X(4).\n"
                                           "   05 SUB-G.\n"
                                           "      10 AMT-2 PIC 9(4).\n"
                                           "   05 TAB-A OCCURS 2.\n"
                                           "      10 AMT-3 PIC 9.\n"
                                           "   05 ONLY-B PIC 9(4).\n",
                                           "ADD CORRESPONDING WS-A TO WS-B\nSTOP RUN.\n",
                                           {"AMT-1-X", "TAB-A", "AMT-3", "ONLY-A", "AMT-1-X",
                                            "TAB-A", "AMT-3", "ONLY-B"}},
                             // The qualification below the groups must agree: X under S-1 and
                             // X under S-2 are no pair, and the groups named through OF are
                             // the ones paired; the G of OUT-3 is named by none of them.
                             MemberUseCase{"subtract corresponding, qualified",
                                           "01 OUT-1.\n"
                                           "   05 G.\n"
                                           "      10 S-1.\n"
                                           "         15 X PIC 9.\n"
                                           "      10 Y PIC 9.\n"
                                           "01 OUT-2.\n"
                                           "   05 G.\n"
                                           "      10 S-2.\n"
                                           "         15 X PIC 9.\n"
                                           "      10 Y PIC 9.\n"
                                           "01 OUT-3.\n"
                                           "   05 G.\n"
                                           "      10 Y PIC 9.\n",
                                           "SUBTRACT CORR G OF OUT-1 FROM G IN OUT-2\nSTOP RUN.\n",
                                           {"S-1", "X", "S-2", "X", "OUT-3", "G", "Y"}},
                             // Every receiving group pairs with the sending one; a group that
                             // meets an elementary item of its name is moved whole.
                             MemberUseCase{"move corresponding to two groups",
                                           "01 REC-IN.\n"
                                           "   05 NM PIC X(4).\n"
                                           "   05 CDE.\n"
                                           "      10 CDE-1 PIC X.\n"
                                           "01 REC-OUT.\n"
                                           "   05 NM PIC X(4).\n"
                                           "01 REC-LOG.\n"
                                           "   05 CDE PIC X.\n"
                                           "   05 FILLER PIC X.\n",
                                           "MOVE CORR REC-IN TO REC-OUT REC-LOG\nSTOP RUN.\n",
                                           {"CDE-1"}},
                             MemberUseCase{"sql host structure",
                                           "01 WS-HOST.\n"
                                           "   05 H-ID PIC S9(9) COMP.\n"
                                           "   05 H-NAME.\n"
                                           "      49 H-NAME-LEN PIC S9(4) COMP.\n"
                                           "      49 H-NAME-TXT PIC X(30).\n"
                                           "01 WS-OTHER.\n"
                                           "   05 O-ID PIC 9.\n",
                                           "EXEC SQL FETCH C1 INTO :WS-HOST END-EXEC\nSTOP RUN.\n",
                                           {"WS-OTHER", "O-ID"}},
                             // A cursor declared in WORKING-STORAGE reads its host variables
                             // when it is opened.
                             MemberUseCase{"sql cursor declared among the data entries",
                                           "EXEC SQL DECLARE C1 CURSOR FOR\n"
                                           "  SELECT NM FROM EMP WHERE DEPT = :WS-DEPT\n"
                                           "END-EXEC.\n"
                                           "01 WS-DEPT PIC X(3).\n"
                                           "01 WS-NAME PIC X(20).\n",
                                           "EXEC SQL OPEN C1 END-EXEC\nSTOP RUN.\n",
                                           {"WS-NAME"}}),
                         [](const ::testing::TestParamInfo<MemberUseCase>& info) {
                           std::string name;
                           for (const char* c = info.param.label; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A qualified reference uses the one item its qualifiers single out, as the
// compiler resolves it: X OF A is no use of X OF B. A condition name's
// qualifiers start at its conditional variable.
class UnusedQualifiedUses : public ::testing::TestWithParam<MemberUseCase> {};

TEST_P(UnusedQualifiedUses, UseOnlyTheItemTheQualifiersName) {
  const MemberUseCase& c = GetParam();
  const auto program = testing::program_of(c.procedure, c.data);
  ASSERT_TRUE(program);
  EXPECT_EQ(unused_names(UnusedVariableAnalyzer().analyze(*program)), c.unused) << c.label;

  if (!korvane::testing::cobc_available()) return;
  static const auto dir = korvane::testing::make_scratch_dir("korvane-unused-qual-");
  const std::string source = std::string("IDENTIFICATION DIVISION.\nPROGRAM-ID. QUALU.\n") +
                             "DATA DIVISION.\nWORKING-STORAGE SECTION.\n" + c.data +
                             "PROCEDURE DIVISION.\n" + c.procedure;
  const auto run = korvane::testing::cobc(dir, "qual", source, "-free", false);
  EXPECT_TRUE(run.compiled) << c.label << ":\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnusedQualifiedUses,
                         ::testing::Values(
                             // Qualifiers may skip levels (AMT OF REC-B).
                             MemberUseCase{"data names",
                                           "01 REC-A.\n"
                                           "   05 FLD PIC X.\n"
                                           "   05 G.\n"
                                           "      10 AMT PIC 9.\n"
                                           "01 REC-B.\n"
                                           "   05 FLD PIC X.\n"
                                           "   05 G.\n"
                                           "      10 AMT PIC 9.\n",
                                           "MOVE 'A' TO FLD OF REC-A\n"
                                           "ADD 1 TO AMT IN REC-B\n"
                                           "STOP RUN.\n",
                                           {"G", "AMT", "FLD"}},
                             MemberUseCase{"condition names",
                                           "01 SW-A PIC X.\n"
                                           "   88 IS-SET VALUE 'Y'.\n"
                                           "01 SW-B PIC X.\n"
                                           "   88 IS-SET VALUE 'Y'.\n"
                                           "01 G-1.\n"
                                           "   05 S PIC X.\n"
                                           "      88 ON-1 VALUE 'Y'.\n"
                                           "01 G-2.\n"
                                           "   05 S PIC X.\n"
                                           "      88 ON-1 VALUE 'Y'.\n",
                                           "IF IS-SET OF SW-B AND ON-1 OF S OF G-2\n"
                                           "   DISPLAY 'R'\n"
                                           "END-IF\n"
                                           "STOP RUN.\n",
                                           {"SW-A", "G-1", "S"}},
                             // The data name a CALL takes the program name
                             // from, and its subscript.
                             MemberUseCase{"call identifier",
                                           "01 W-GRP-A.\n"
                                           "   05 W-NAME PIC X(8) VALUE 'SUBA'.\n"
                                           "01 W-GRP-B.\n"
                                           "   05 W-NAME PIC X(8) VALUE 'SUBB'.\n"
                                           "01 W-TAB.\n"
                                           "   05 W-PGM PIC X(8) OCCURS 2.\n"
                                           "01 W-IX PIC 9 VALUE 1.\n",
                                           "CALL W-NAME OF W-GRP-A\n"
                                           "CALL W-PGM (W-IX)\n"
                                           "STOP RUN.\n",
                                           {"W-GRP-B", "W-NAME"}}),
                         [](const ::testing::TestParamInfo<MemberUseCase>& info) {
                           std::string name;
                           for (const char* c = info.param.label; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A record qualified by its file names the record of that file only.
TEST(UnusedVariables, CorrespondingOnARecordQualifiedByItsFile) {
  const char* source =
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. FDQ.\n"
      "ENVIRONMENT DIVISION.\n"
      "INPUT-OUTPUT SECTION.\n"
      "FILE-CONTROL.\n"
      "    SELECT F1 ASSIGN TO 'F1'.\n"
      "    SELECT F2 ASSIGN TO 'F2'.\n"
      "DATA DIVISION.\n"
      "FILE SECTION.\n"
      "FD F1.\n"
      "01 REC.\n"
      "   05 K1 PIC X.\n"
      "   05 K2 PIC X.\n"
      "FD F2.\n"
      "01 REC.\n"
      "   05 K1 PIC X.\n"
      "   05 K3 PIC X.\n"
      "WORKING-STORAGE SECTION.\n"
      "01 WS-R.\n"
      "   05 K1 PIC X.\n"
      "   05 K2 PIC X.\n"
      "   05 K3 PIC X.\n"
      "PROCEDURE DIVISION.\n"
      "    MOVE CORR REC OF F1 TO WS-R\n"
      "    STOP RUN.\n";
  // F2's K1 and K3, and the K3 of WS-R.
  EXPECT_EQ(unused_in_free_text(source), (std::vector<std::string>{"K1", "K3", "K3"}));
}

// A contained program's CORRESPONDING reaches the outer GLOBAL groups,
// paired with another of them or with a group of its own: the members of
// the outer group under the names of the other group's members are used.
TEST(UnusedVariables, CorrespondingInAContainedProgram) {
  const std::vector<std::pair<const char*, std::vector<std::string>>> cases = {
      {"MOVE CORRESPONDING G-1 TO G-2", {"E"}},
      {"MOVE CORRESPONDING G-1 TO L-1", {"E", "G-2", "F"}},
      {"ADD CORRESPONDING L-1 TO G-2", {"G-1", "F", "E"}},
  };
  for (const auto& [statement, unused] : cases) {
    SCOPED_TRACE(statement);
    const std::string source = std::string(
                                   "IDENTIFICATION DIVISION.\n"
                                   "PROGRAM-ID. OUTER.\n"
                                   "DATA DIVISION.\n"
                                   "WORKING-STORAGE SECTION.\n"
                                   "01 G-1 GLOBAL.\n"
                                   "   05 F PIC 9.\n"
                                   "   05 E PIC 9.\n"
                                   "01 G-2 GLOBAL.\n"
                                   "   05 F PIC 9.\n"
                                   "PROCEDURE DIVISION.\n"
                                   "    CALL 'INNER'\n"
                                   "    STOP RUN.\n"
                                   "IDENTIFICATION DIVISION.\n"
                                   "PROGRAM-ID. INNER.\n"
                                   "DATA DIVISION.\n"
                                   "WORKING-STORAGE SECTION.\n"
                                   "01 L-1.\n"
                                   "   05 F PIC 9.\n"
                                   "   05 H PIC 9.\n"
                                   "PROCEDURE DIVISION.\n    ") +
                               statement +
                               "\n    DISPLAY L-1\n"
                               "    GOBACK.\n"
                               "END PROGRAM INNER.\n"
                               "END PROGRAM OUTER.\n";
    EXPECT_EQ(unused_in_free_text(source), unused);
  }
}

// The report writer reads what a report clause names: an item named in one
// of them alone is used, a group whole with its members; the report's own
// items are printed by it and never reported.
TEST(UnusedVariables, ReportClausesAreUses) {
  struct Case {
    const char* rd;     // the RD's clauses
    const char* group;  // the detail group's clauses
    const char* field;  // the clauses of its one field
    std::vector<std::string> unused;
  };
  const std::vector<std::string> all_but_a = {"WS-G", "WS-G1", "WS-G2", "WS-IDLE"};
  const Case cases[] = {
      {"", "TYPE DE", "SOURCE WS-A", all_but_a},
      {"", "TYPE DE", "SOURCE WS-G", {"WS-A", "WS-IDLE"}},
      {"", "TYPE DE", "SOURCE WS-G1 OF WS-G", {"WS-A", "WS-G2", "WS-IDLE"}},
      {"", "TYPE CF FINAL", "SUM WS-A", all_but_a},
      {"CONTROL WS-A", "TYPE CF WS-A", "SUM WS-B RESET ON WS-A", all_but_a},
      {"", "TYPE DE", "SOURCE WS-B PRESENT WHEN WS-A = 1", all_but_a},
      {"CONTROLS ARE FINAL WS-A", "TYPE DE", "SOURCE WS-B", all_but_a},
      {"CONTROL WS-A", "TYPE CH WS-A", "SOURCE WS-B", all_but_a},
      {"CONTROL WS-A", "TYPE DE", "SOURCE WS-B PRESENT AFTER NEW WS-A", all_but_a},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rd) + " / " + c.group + " / " + c.field);
    const std::string data = std::string(
                                 "01 WS-A PIC 9.\n01 WS-B PIC 9.\n"
                                 "01 WS-G.\n   05 WS-G1 PIC 9.\n   05 WS-G2 PIC 9.\n"
                                 "01 WS-IDLE PIC 9.\n"
                                 "REPORT SECTION.\nRD R1 ") +
                             c.rd + ".\n01 R1-GROUP " + c.group + " LINE PLUS 1.\n" +
                             "   05 R1-FIELD COLUMN 1 PIC 9 " + c.field + ".\n";
    const auto program =
        testing::program_of("MAIN-PARA.\n MOVE 1 TO WS-B\n GENERATE R1-GROUP\n STOP RUN.\n", data);
    ASSERT_TRUE(program);
    EXPECT_EQ(unused_names(UnusedVariableAnalyzer().analyze(*program)), c.unused);
  }
}

}  // namespace
}  // namespace korvane::analysis
