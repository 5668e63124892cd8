// MOVE compatibility: the PICTURE and literal classifications, the pair
// tables, the unresolved count, and names declared more than once.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "check_fixture.hpp"
#include "cobc_harness.hpp"
#include "korvane/analysis/move_type_check.hpp"
#include "korvane/analysis/move_type_check_internal.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/support/text.hpp"

namespace korvane {
namespace {

using analysis::DataCategory;
using analysis::MoveTypeChecker;
using analysis::MoveTypeReport;
using Texts = std::vector<std::string>;

TEST(MoveCategories, PictureClasses) {
  struct Case {
    const char* pic;
    DataCategory expected;
  };
  const std::vector<Case> cases = {
      {"A(5)", DataCategory::ALPHABETIC},
      {"AAA", DataCategory::ALPHABETIC},
      {"A(2)A(3)", DataCategory::ALPHABETIC},
      {"AB", DataCategory::ALPHANUMERIC_EDITED},
      {"X", DataCategory::ALPHANUMERIC},
      {"x(10)", DataCategory::ALPHANUMERIC},
      {"XXX(10)", DataCategory::ALPHANUMERIC},
      {"X(3)BX(2)", DataCategory::ALPHANUMERIC_EDITED},
      {"XX/XX", DataCategory::ALPHANUMERIC_EDITED},
      {"X0X", DataCategory::ALPHANUMERIC_EDITED},
      {"X(9)BX(9)", DataCategory::ALPHANUMERIC_EDITED},
      {"X(8)BX(8)", DataCategory::ALPHANUMERIC_EDITED},
      {"X9", DataCategory::ALPHANUMERIC},
      {"9X", DataCategory::ALPHANUMERIC},
      {"AX", DataCategory::ALPHANUMERIC},
      {"9(5)", DataCategory::NUMERIC},
      {"S9(4)V99", DataCategory::NUMERIC},
      {"SV9(3)", DataCategory::NUMERIC},
      {"PPP99", DataCategory::NUMERIC},
      {"9(3)P", DataCategory::NUMERIC},
      {"1", DataCategory::UNKNOWN},
      {"ZZZ9", DataCategory::NUMERIC_EDITED},
      {"Z(5).99", DataCategory::NUMERIC_EDITED},
      {"$$$,$$9.99", DataCategory::NUMERIC_EDITED},
      {"99/99/99", DataCategory::NUMERIC_EDITED},
      {"---9", DataCategory::NUMERIC_EDITED},
      {"S9(3)V9(2)-", DataCategory::NUMERIC_EDITED},
      {"ZZZ", DataCategory::NUMERIC_EDITED},
      {"+++", DataCategory::NUMERIC_EDITED},
      {"BBB", DataCategory::UNKNOWN},
      {"$$$,$$9.99CR", DataCategory::NUMERIC_EDITED},
      {"+9.999E+99", DataCategory::NUMERIC_EDITED},
      {"-.9(8)E-99", DataCategory::NUMERIC_EDITED},
      {"9(5)DB", DataCategory::NUMERIC_EDITED},
      {"X(4)CR", DataCategory::UNKNOWN},
      {"N(10)", DataCategory::UNKNOWN},
      {"G(4)", DataCategory::UNKNOWN},
      {"9(3)E", DataCategory::UNKNOWN},
      {"NX", DataCategory::UNKNOWN},
      {"", DataCategory::UNKNOWN},
      {"   ", DataCategory::UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pic);
    EXPECT_EQ(analysis::_classify_picture(std::string_view(c.pic)), c.expected);
  }
  EXPECT_EQ(analysis::_classify_picture(static_cast<const models::PictureClause*>(nullptr)),
            DataCategory::UNKNOWN);
}

TEST(MoveCategories, LiteralClasses) {
  struct Case {
    const char* text;
    DataCategory expected;
  };
  const std::vector<Case> cases = {
      {"ZERO", DataCategory::FIGURATIVE},
      {"zeros", DataCategory::FIGURATIVE},
      {"HIGH-VALUES", DataCategory::FIGURATIVE},
      {"LOW-VALUE", DataCategory::FIGURATIVE},
      {"QUOTES", DataCategory::FIGURATIVE},
      {"NULLS", DataCategory::FIGURATIVE},
      {"SPACE", DataCategory::FIGURATIVE},
      {"ALL", DataCategory::UNKNOWN},
      {"ALL 'X'", DataCategory::FIGURATIVE},
      {"all spaces", DataCategory::FIGURATIVE},
      {"ALL X'00'", DataCategory::UNKNOWN},
      {"\"ABC\"", DataCategory::ALPHANUMERIC},
      {"'ABC'", DataCategory::ALPHANUMERIC},
      {"'", DataCategory::ALPHANUMERIC},
      {"\"", DataCategory::ALPHANUMERIC},
      {"X'F1'", DataCategory::UNKNOWN},
      {"N'AB'", DataCategory::UNKNOWN},
      {"'ABC", DataCategory::UNKNOWN},
      {"'ABC\"", DataCategory::UNKNOWN},
      {"123", DataCategory::NUMERIC},
      {"+123", DataCategory::NUMERIC},
      {"-1.5", DataCategory::NUMERIC},
      {"1.", DataCategory::NUMERIC},
      {".5", DataCategory::NUMERIC},
      {"00.00", DataCategory::NUMERIC},
      {"+-5", DataCategory::NUMERIC},
      {"  7  ", DataCategory::NUMERIC},
      {"1.2.3", DataCategory::UNKNOWN},
      // A comma in a literal is its decimal point (DECIMAL-POINT IS COMMA).
      {"1,5", DataCategory::NUMERIC},
      {"-12,50", DataCategory::NUMERIC},
      {"1,2,3", DataCategory::UNKNOWN},
      {"1.2,3", DataCategory::UNKNOWN},
      {"5-", DataCategory::UNKNOWN},
      {"1E5", DataCategory::UNKNOWN},
      // A floating-point literal: a mantissa with a decimal point, E, an
      // exponent.
      {"1.5E3", DataCategory::NUMERIC},
      {"-.5e-2", DataCategory::NUMERIC},
      {"+12.E+10", DataCategory::NUMERIC},
      {"1.5E", DataCategory::UNKNOWN},
      {"1.5E3.0", DataCategory::UNKNOWN},
      {".E3", DataCategory::UNKNOWN},
      {"+", DataCategory::UNKNOWN},
      {".", DataCategory::UNKNOWN},
      {"WS-UNDECLARED", DataCategory::UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(analysis::_classify_literal(c.text), c.expected);
  }
  EXPECT_EQ(analysis::base_data_name("WS-NUM OF GRP-1"), "WS-NUM");
  EXPECT_EQ(analysis::base_data_name("WS-TAB ( 3 )"), "WS-TAB");
  EXPECT_EQ(analysis::base_data_name("WS-TAB(3)"), "WS-TAB(3)");
  EXPECT_EQ(analysis::base_data_name("'A B'"), "'A B'");
}

// "kind source>target" per violation.
Texts moves(const MoveTypeReport& report) {
  Texts out;
  for (const auto& v : report.violations) {
    out.push_back(std::string(analysis::move_violation_kind_name(v.kind)) + " " + v.source_name +
                  ">" + v.target_name);
  }
  return out;
}

MoveTypeReport check(std::initializer_list<const char*> lines) {
  auto program = testing::parse_lines(lines);
  if (!program) return {};
  MoveTypeChecker checker;
  return checker.check(*program);
}

#define DATA                                                                                       \
  "IDENTIFICATION DIVISION.", "PROGRAM-ID. MOVES.", "DATA DIVISION.", "WORKING-STORAGE SECTION.",  \
      "01 WS-NUM PIC 9(5).", "01 WS-ED PIC ZZ9.99.", "01 WS-ALPHA PIC A(5).", "01 WS-X PIC X(5).", \
      "01 WS-XED PIC X(2)/X(2).", "01 WS-GRP.", "   05 WS-IN PIC X(3).", "01 WS-TAB.",             \
      "   05 WS-ROW PIC 9 OCCURS 3.", "PROCEDURE DIVISION."

struct MoveTypeCase {
  const char* move;
  const char* expected;  // "" for a legal MOVE, "?" for an unresolved one
};

// A program `id` of the WORKING-STORAGE entries given, one MOVE a line, then
// `tail`; the first MOVE stands on line `first_line`.
struct MoveProgram {
  std::string source;
  std::size_t first_line = 0;
};

MoveProgram move_program(const char* id, const char* entries,
                         const std::vector<MoveTypeCase>& cases,
                         const char* tail = "           GOBACK.\n") {
  MoveProgram program;
  program.source = std::string("       IDENTIFICATION DIVISION.\n       PROGRAM-ID. ") + id +
                   ".\n       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n" + entries +
                   "       PROCEDURE DIVISION.\n";
  program.first_line = std::count(program.source.begin(), program.source.end(), '\n') + 1;
  for (const MoveTypeCase& c : cases) program.source += std::string("           ") + c.move + ".\n";
  program.source += tail;
  return program;
}

// The kind of the violation reported on each line.
std::map<std::size_t, std::string> kinds_by_line(const MoveTypeReport& report) {
  std::map<std::size_t, std::string> found;
  for (const auto& v : report.violations) {
    EXPECT_TRUE(v.location) << v.message;
    if (v.location) found[v.location->line] = analysis::move_violation_kind_name(v.kind);
  }
  return found;
}

std::string kind_on(const std::map<std::size_t, std::string>& found, std::size_t line) {
  const auto it = found.find(line);
  return it == found.end() ? "" : it->second;
}

// cobc's diagnostics of the program by line, "error" or "warning" (the last
// one of the line), leaving out the lines that hold `skip`; none without cobc.
std::map<std::size_t, std::string> cobc_move_diagnostics(const char* scratch, const char* stem,
                                                         const std::string& source,
                                                         const char* skip) {
  std::map<std::size_t, std::string> compiler;
  if (!testing::cobc_available()) return compiler;
  const auto dir = testing::make_scratch_dir(scratch);
  const std::string log = testing::cobc(dir, stem, source, "", false).output;
  for (const std::string& line : support::splitlines(log)) {
    const std::size_t at = line.find(".cbl:");
    if (at == std::string::npos || (skip && line.find(skip) != std::string::npos)) continue;
    compiler[std::stoul(line.substr(at + 5))] =
        line.find(": error:") != std::string::npos ? "error" : "warning";
  }
  return compiler;
}

// The MOVEs cobc refuses are ERRORs; an ERROR on a line cobc says nothing of
// is one too many. cobc only warns of a number with decimals moved to an
// alphanumeric item.
void expect_errors_where_cobc_refuses(const std::string& kind,
                                      const std::map<std::size_t, std::string>& compiler,
                                      std::size_t line) {
  const auto it = compiler.find(line);
  if (it != compiler.end() && it->second == "error") {
    EXPECT_EQ(kind, "ERROR");
  } else {
    EXPECT_TRUE(kind != "ERROR" || it != compiler.end()) << "cobc accepts it silently";
  }
}

TEST(MoveCheck, IllegalSuspiciousAndLegalPairs) {
  const MoveTypeReport report =
      check({DATA, "MAIN-PARA.",
             // illegal (the compiler refuses each of them)
             "    MOVE WS-NUM TO WS-ALPHA", "    MOVE WS-ED TO WS-ALPHA",
             "    MOVE WS-ALPHA TO WS-NUM WS-ED", "    MOVE 12 TO WS-ALPHA",
             "    MOVE WS-XED TO WS-NUM WS-ED",
             // suspicious
             "    MOVE WS-X TO WS-NUM WS-ED", "    MOVE WS-ED TO WS-NUM", "    MOVE 'AB' TO WS-NUM",
             // legal
             "    MOVE WS-NUM TO WS-ED WS-X WS-XED", "    MOVE WS-ALPHA TO WS-X",
             "    MOVE WS-X TO WS-ALPHA", "    MOVE WS-XED TO WS-X",
             "    IF WS-X = 'A' MOVE WS-NUM TO WS-ALPHA END-IF", "    GOBACK."});
  EXPECT_EQ(moves(report),
            (Texts{"ERROR WS-NUM>WS-ALPHA", "ERROR WS-ED>WS-ALPHA", "ERROR WS-ALPHA>WS-NUM",
                   "ERROR WS-ALPHA>WS-ED", "ERROR 12>WS-ALPHA", "ERROR WS-XED>WS-NUM",
                   "ERROR WS-XED>WS-ED", "WARNING WS-X>WS-NUM", "WARNING WS-X>WS-ED",
                   "WARNING WS-ED>WS-NUM", "WARNING \"AB\">WS-NUM", "ERROR WS-NUM>WS-ALPHA"}));
  EXPECT_EQ(report.unresolved_count, 0u);
  EXPECT_EQ(report.violations[0].message,
            "Illegal MOVE: cannot move NUMERIC item 'WS-NUM' to ALPHABETIC item 'WS-ALPHA'");
  EXPECT_EQ(report.violations[5].message,
            "Illegal MOVE: cannot move ALPHANUMERIC_EDITED item 'WS-XED' to NUMERIC item 'WS-NUM'");
  EXPECT_EQ(report.violations[7].message,
            "Suspicious MOVE: moving ALPHANUMERIC item 'WS-X' to NUMERIC item 'WS-NUM' "
            "may lose data or cause runtime error");
  // Two violations of one MOVE share its location.
  EXPECT_EQ(report.violations[2].location, report.violations[3].location);
  const Json dict = report.to_dict();
  EXPECT_EQ(dict["error_count"], 8);
  EXPECT_EQ(dict["warning_count"], 4);
  EXPECT_TRUE(report.has_errors());
}

// Under DECIMAL-POINT IS COMMA 12,5 is one numeric literal, which cobc
// refuses to move to an alphabetic item; a number with decimals moves to
// no alphanumeric item either (cobc warns).
TEST(MoveCheck, DecimalCommaLiteralsAreNumeric) {
  const MoveTypeReport report = check(
      {"IDENTIFICATION DIVISION.", "PROGRAM-ID. DCMOVE.", "ENVIRONMENT DIVISION.",
       "CONFIGURATION SECTION.", "SPECIAL-NAMES.", "    DECIMAL-POINT IS COMMA.", "DATA DIVISION.",
       "WORKING-STORAGE SECTION.", "01 WS-ALPHA PIC A(5).", "01 WS-NUM PIC S99V9.",
       "01 WS-X PIC X(5).", "PROCEDURE DIVISION.", "MAIN-PARA.", "    MOVE 12,5 TO WS-ALPHA",
       "    MOVE -1,5 TO WS-NUM", "    MOVE 1,5 TO WS-X", "    MOVE 15 TO WS-X", "    GOBACK."});
  EXPECT_EQ(moves(report), (Texts{"ERROR 12,5>WS-ALPHA", "ERROR 1,5>WS-X"}));
  EXPECT_EQ(report.unresolved_count, 0u);
}

// Figurative constants are judged by the class they move as (SPACE
// alphabetic, ZERO numeric, HIGH-VALUE, LOW-VALUE, QUOTE and ALL 'literal'
// alphanumeric, but an ALL literal of digits numeric to a number), and only an integer moves to an
// alphanumeric or alphanumeric-edited item. Each MOVE the compiler refuses is an ERROR; cobc only
// warns of a number with decimals moved to an alphanumeric item, which IBM's MOVE rules refuse, so
// that is an ERROR too.
TEST(MoveCheck, FigurativeAndFractionSendersFollowTheCompiler) {
  const std::vector<MoveTypeCase> cases = {
      {"MOVE SPACE TO F-NUM", "ERROR"},
      {"MOVE SPACES TO F-NED", "ERROR"},
      {"MOVE ALL SPACES TO F-NUM", "ERROR"},
      {"MOVE SPACE TO F-ALPHA", ""},
      {"MOVE SPACES TO F-X", ""},
      {"MOVE SPACE TO F-XED", ""},
      {"MOVE ZERO TO F-ALPHA", "ERROR"},
      {"MOVE ALL ZEROS TO F-ALPHA", "ERROR"},
      {"MOVE ZEROS TO F-NUM", ""},
      {"MOVE ZEROES TO F-NED", ""},
      {"MOVE ZERO TO F-X", ""},
      {"MOVE ZERO TO F-XED", ""},
      {"MOVE HIGH-VALUES TO F-NUM", "WARNING"},
      {"MOVE LOW-VALUE TO F-NED", "WARNING"},
      {"MOVE QUOTE TO F-NUM", "WARNING"},
      {"MOVE ALL 'AB' TO F-NUM", "WARNING"},
      {"MOVE HIGH-VALUE TO F-ALPHA", ""},
      {"MOVE LOW-VALUES TO F-X", ""},
      {"MOVE QUOTES TO F-XED", ""},
      {"MOVE ALL 'AB' TO F-ALPHA", ""},
      {"MOVE 1.5 TO F-X", "ERROR"},
      {"MOVE -0.25 TO F-XED", "ERROR"},
      {"MOVE 1.0 TO F-X", "ERROR"},
      {"MOVE F-DEC TO F-X", "ERROR"},
      {"MOVE F-HUNDREDTHS TO F-XED", "ERROR"},
      {"MOVE 15 TO F-X", ""},
      {"MOVE F-HUNDREDS TO F-X", ""},
      {"MOVE F-DEC TO F-NUM", ""},
      {"MOVE 1.5 TO F-NED", ""},
      // An alphanumeric literal or ALL literal of digits moves to a number
      // as the integer it spells; to any other item it stays alphanumeric.
      {"MOVE ALL '7' TO F-NUM", ""},
      {"MOVE ALL \"12\" TO F-NED", ""},
      {"MOVE '123' TO F-NUM", ""},
      {"MOVE '12A' TO F-NUM", "WARNING"},
      {"MOVE ALL '7' TO F-ALPHA", ""},
  };
  const MoveProgram program =
      move_program("FIGS",
                   "       01 F-NUM PIC 9(3).\n"
                   "       01 F-NED PIC ZZ9.\n"
                   "       01 F-ALPHA PIC A(3).\n"
                   "       01 F-X PIC X(5).\n"
                   "       01 F-XED PIC X(2)BX(2).\n"
                   "       01 F-DEC PIC 9V99.\n"
                   "       01 F-HUNDREDTHS PIC PP9.\n"
                   "       01 F-HUNDREDS PIC 9PP.\n",
                   cases, "           MOVE NULL TO F-X.\n           GOBACK.\n");
  frontend::ParseResult parsed = frontend::parse_cobol(program.source, "figs.cbl");
  ASSERT_TRUE(parsed.ast);
  const MoveTypeReport report = MoveTypeChecker().check(*parsed.ast);
  const std::map<std::size_t, std::string> found = kinds_by_line(report);
  // NULL is for pointers, which the check does not catalogue.
  EXPECT_EQ(report.unresolved_count, 1u);

  const std::map<std::size_t, std::string> compiler =
      cobc_move_diagnostics("korvane-move-figs-", "figs", program.source, nullptr);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].move);
    const std::size_t line = program.first_line + i;
    const std::string kind = kind_on(found, line);
    EXPECT_EQ(kind, cases[i].expected);
    if (!testing::cobc_available()) continue;
    if (compiler.count(line)) {
      EXPECT_EQ(kind, "ERROR") << "cobc: " << compiler.at(line);
    } else {
      EXPECT_NE(kind, "ERROR") << "cobc accepts it";
    }
  }
  EXPECT_EQ(report.violations.front().message,
            "Illegal MOVE: cannot move FIGURATIVE item 'SPACE' to NUMERIC item 'F-NUM'");
  if (!testing::cobc_available()) GTEST_SKIP() << "cobc absent: the compiler's reading not checked";
}

// A level-66 entry renaming one elementary item moves as that item does,
// under its own name or qualified by its record; one renaming a group is a
// group, which moves as an alphanumeric item and takes a number with
// decimals as its digits stand; a THRU range moves as an alphanumeric item.
TEST(MoveCheck, RenamesEntriesMoveAsTheItemTheyRename) {
  const std::vector<MoveTypeCase> cases = {
      {"MOVE R-NUM TO F-ALPHA", "ERROR"},
      {"MOVE F-ALPHA TO R-NUM", "ERROR"},
      {"MOVE R-NUM OF REC TO F-ALPHA", "ERROR"},
      {"MOVE R-NUM TO F-NUM", ""},
      {"MOVE R-TXT TO F-NUM", "WARNING"},
      {"MOVE R-DEC TO F-X", "ERROR"},
      {"MOVE R-AB TO F-NUM", "WARNING"},
      {"MOVE R-GRP TO F-X", ""},
      {"MOVE R-GRP TO F-ALPHA", ""},
      {"MOVE B-DEC TO R-AB", "ERROR"},
      {"MOVE B-DEC TO A-GRP", ""},
      {"MOVE B-DEC TO A-GRP(1:2)", ""},
      {"MOVE F-ALPHA TO A-GRP", ""},
      {"MOVE A-GRP TO F-NUM", "WARNING"},
      {"MOVE REC TO F-X", ""},
      {"MOVE F-X TO REC", ""},
  };
  const MoveProgram program = move_program("RENAMED",
                                           "       01 REC.\n"
                                           "           05 A-GRP.\n"
                                           "               10 A-1 PIC X(2).\n"
                                           "               10 A-2 PIC 9(3).\n"
                                           "           05 B-TXT PIC X(4).\n"
                                           "           05 B-NUM PIC 9(4).\n"
                                           "           05 B-DEC PIC 9V99.\n"
                                           "       66 R-AB RENAMES A-2 THRU B-TXT.\n"
                                           "       66 R-NUM RENAMES B-NUM.\n"
                                           "       66 R-TXT RENAMES B-TXT OF REC.\n"
                                           "       66 R-DEC RENAMES B-DEC.\n"
                                           "       66 R-GRP RENAMES A-GRP.\n"
                                           "       01 F-NUM PIC 9(3).\n"
                                           "       01 F-ALPHA PIC A(3).\n"
                                           "       01 F-X PIC X(5).\n",
                                           cases);
  frontend::ParseResult parsed = frontend::parse_cobol(program.source, "renamed.cbl");
  ASSERT_TRUE(parsed.ast);
  const MoveTypeReport report = MoveTypeChecker().check(*parsed.ast);
  const std::map<std::size_t, std::string> found = kinds_by_line(report);
  // Each line cobc has an error or a warning on; it only warns of the
  // fraction moved to text, which IBM refuses.
  const std::map<std::size_t, std::string> compiler =
      cobc_move_diagnostics("korvane-move-renames-", "renamed", program.source, ": note:");
  std::size_t unresolved = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].move);
    const std::size_t line = program.first_line + i;
    const std::string expected = cases[i].expected;
    if (expected == "?") {
      ++unresolved;
      EXPECT_FALSE(found.count(line));
      continue;
    }
    EXPECT_EQ(kind_on(found, line), expected);
    if (testing::cobc_available())
      EXPECT_EQ(compiler.count(line) == 1, expected == "ERROR") << "cobc disagrees";
  }
  EXPECT_EQ(report.unresolved_count, unresolved);
}

// A reference-modified item is alphanumeric, whatever its item's category;
// a subscript leaves the category alone.
TEST(MoveCheck, ReferenceModifiedItemsAreAlphanumeric) {
  const MoveTypeReport report = check(
      {DATA, "MAIN-PARA.", "    MOVE WS-NUM(1:4) TO WS-NUM", "    MOVE WS-NUM (2 : 1) TO WS-ED",
       "    MOVE WS-ALPHA(1:2) TO WS-NUM", "    MOVE WS-NUM TO WS-ALPHA(1:2)",
       "    MOVE WS-ROW(2) TO WS-ALPHA", "    MOVE WS-ROW(2)(1:1) TO WS-ALPHA", "    GOBACK."});
  EXPECT_EQ(moves(report),
            (Texts{"WARNING WS-NUM ( 1 : 4 )>WS-NUM", "WARNING WS-NUM ( 2 : 1 )>WS-ED",
                   "WARNING WS-ALPHA ( 1 : 2 )>WS-NUM", "ERROR WS-ROW ( 2 )>WS-ALPHA"}));
  EXPECT_EQ(report.violations.at(0).message,
            "Suspicious MOVE: moving ALPHANUMERIC item 'WS-NUM ( 1 : 4 )' to NUMERIC item "
            "'WS-NUM' may lose data or cause runtime error");
  EXPECT_EQ(report.unresolved_count, 0u);
}

// COMP-1 and COMP-2 items, their USAGE their own or their group's, have no
// PICTURE but are numbers that are no integer: the compiler refuses an
// alphabetic or alphanumeric-edited item and SPACE moved to them, and a
// move of them to an alphabetic item; to an alphanumeric item it only warns,
// which IBM refuses as for any number with decimals. A group of them is
// still a group.
TEST(MoveCheck, FloatingPointItemsAreNumbersWithDecimals) {
  const std::vector<MoveTypeCase> cases = {
      {"MOVE F-ALPHA TO F-SHORT", "ERROR"}, {"MOVE F-SHORT TO F-ALPHA", "ERROR"},
      {"MOVE F-LONG TO F-ALPHA", "ERROR"},  {"MOVE F-XED TO F-LONG", "ERROR"},
      {"MOVE SPACES TO F-SHORT", "ERROR"},  {"MOVE F-INNER TO F-ALPHA", "ERROR"},
      {"MOVE F-LONG TO F-X", "ERROR"},      {"MOVE F-X TO F-SHORT", "WARNING"},
      {"MOVE F-NUM TO F-SHORT F-LONG", ""}, {"MOVE F-SHORT TO F-NUM", ""},
      {"MOVE F-LONG TO F-NED", ""},         {"MOVE ZERO TO F-INNER", ""},
      {"MOVE F-FLOATS TO F-ALPHA", ""},     {"MOVE F-SHORT TO F-LONG", ""},
      {"MOVE F-PTR-GRP TO F-ALPHA", ""},
  };
  const MoveProgram program = move_program("FLOATS",
                                           "       01 F-NUM PIC 9(3).\n"
                                           "       01 F-NED PIC ZZ9.99.\n"
                                           "       01 F-ALPHA PIC A(3).\n"
                                           "       01 F-X PIC X(5).\n"
                                           "       01 F-XED PIC X(2)BX(2).\n"
                                           "       01 F-SHORT USAGE COMP-1.\n"
                                           "       01 F-LONG COMPUTATIONAL-2.\n"
                                           "       01 F-FLOATS COMP-2.\n"
                                           "          05 F-INNER.\n"
                                           "          05 F-OTHER.\n"
                                           "       01 F-PTR-GRP.\n"
                                           "          05 F-PTR USAGE POINTER.\n",
                                           cases);
  frontend::ParseResult parsed = frontend::parse_cobol(program.source, "floats.cbl");
  ASSERT_TRUE(parsed.ast);
  const MoveTypeReport report = MoveTypeChecker().check(*parsed.ast);
  const std::map<std::size_t, std::string> found = kinds_by_line(report);
  EXPECT_EQ(report.unresolved_count, 0u);

  const std::map<std::size_t, std::string> compiler =
      cobc_move_diagnostics("korvane-move-floats-", "floats", program.source, "unfinished");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].move);
    const std::size_t line = program.first_line + i;
    const std::string kind = kind_on(found, line);
    EXPECT_EQ(kind, cases[i].expected);
    if (testing::cobc_available()) expect_errors_where_cobc_refuses(kind, compiler, line);
  }
  if (!testing::cobc_available()) GTEST_SKIP() << "cobc absent: the compiler's reading not checked";
}

TEST(MoveCheck, UnresolvedOperandsAreCountedNotReported) {
  const MoveTypeReport report =
      check({DATA, "MAIN-PARA.", "    MOVE SPACES TO WS-NUM WS-X WS-ALPHA",
             "    MOVE WS-UNDECLARED TO WS-OTHER", "    MOVE WS-NUM TO WS-NOPE WS-ALPHA WS-X",
             "    MOVE WS-GRP TO WS-X", "    MOVE WS-X TO WS-GRP", "    MOVE WS-ROW(2) TO WS-X",
             "    MOVE CORRESPONDING WS-GRP TO WS-TAB", "    GOBACK."});
  // Undeclared source 1, WS-NOPE 1; a group moves as an alphanumeric item;
  // SPACES is judged per target; WS-ROW(2) resolves like WS-ROW ( 2 ).
  EXPECT_EQ(report.unresolved_count, 2u);
  EXPECT_EQ(moves(report), (Texts{"ERROR SPACES>WS-NUM", "ERROR WS-NUM>WS-ALPHA"}));
}

// The value of a text function (CURRENT-DATE, UPPER-CASE, TRIM and the
// like) is alphanumeric and a length (FUNCTION LENGTH, LENGTH OF) an
// integer; the compiler judges no other function's value, so those stay
// unresolved. A floating-point literal is a number that is no integer, and
// BLANK WHEN ZERO makes a number an edited item. Each MOVE the compiler
// refuses is an ERROR; a number with decimals moved to an alphanumeric item,
// which cobc only warns of, is an ERROR as for any such number.
TEST(MoveCheck, FunctionResultsFloatingLiteralsAndBlankWhenZero) {
  const std::vector<MoveTypeCase> cases = {
      {"MOVE FUNCTION CURRENT-DATE TO F-X", ""},
      {"MOVE FUNCTION CURRENT-DATE TO F-ALPHA", ""},
      {"MOVE FUNCTION CURRENT-DATE (1:8) TO F-NUM", "WARNING"},
      {"MOVE FUNCTION UPPER-CASE(F-X) TO F-ALPHA", ""},
      {"MOVE FUNCTION TRIM(F-X) TO F-NED", "WARNING"},
      {"MOVE FUNCTION WHEN-COMPILED TO F-GRP", ""},
      {"MOVE FUNCTION LENGTH(F-X) TO F-ALPHA", "ERROR"},
      {"MOVE LENGTH OF F-X TO F-ALPHA", "ERROR"},
      {"MOVE FUNCTION LENGTH(F-X) TO F-X", ""},
      {"MOVE FUNCTION LENGTH(F-X) TO F-NED", ""},
      {"MOVE FUNCTION NUMVAL(F-X) TO F-ALPHA", "?"},
      {"MOVE FUNCTION INTEGER(F-NUM) TO F-ALPHA", "?"},
      {"MOVE 1.5E3 TO F-ALPHA", "ERROR"},
      {"MOVE -1.5E+3 TO F-X", "ERROR"},
      {"MOVE 1.5E3 TO F-XED", "ERROR"},
      {"MOVE 1.5E3 TO F-NUM", ""},
      {"MOVE .5E-2 TO F-NED", ""},
      {"MOVE 1.5E3 TO F-GRP", ""},
      {"MOVE F-BWZ TO F-X", ""},
      {"MOVE F-BWZ TO F-ALPHA", "ERROR"},
      {"MOVE F-ALPHA TO F-BWZ", "ERROR"},
      {"MOVE F-BWZ TO F-NUM", "WARNING"},
      {"MOVE F-NUM TO F-BWZ", ""},
  };
  const MoveProgram program = move_program("FUNCS",
                                           "       01 F-NUM PIC 9(3).\n"
                                           "       01 F-NED PIC ZZ9.99.\n"
                                           "       01 F-ALPHA PIC A(3).\n"
                                           "       01 F-X PIC X(5).\n"
                                           "       01 F-XED PIC X(2)BX(2).\n"
                                           "       01 F-BWZ PIC 9V99 BLANK WHEN ZERO.\n"
                                           "       01 F-GRP.\n"
                                           "          05 F-IN PIC X(21).\n",
                                           cases);
  frontend::ParseResult parsed = frontend::parse_cobol(program.source, "funcs.cbl");
  ASSERT_TRUE(parsed.ast);
  const MoveTypeReport report = MoveTypeChecker().check(*parsed.ast);
  const std::map<std::size_t, std::string> found = kinds_by_line(report);
  const auto unresolved = std::count_if(cases.begin(), cases.end(), [](const MoveTypeCase& c) {
    return std::string(c.expected) == "?";
  });
  EXPECT_EQ(report.unresolved_count, static_cast<std::size_t>(unresolved));

  const std::map<std::size_t, std::string> compiler =
      cobc_move_diagnostics("korvane-move-funcs-", "funcs", program.source, "in paragraph");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].move);
    const std::size_t line = program.first_line + i;
    const std::string kind = kind_on(found, line);
    const std::string expected = cases[i].expected;
    EXPECT_EQ(kind, expected == "?" ? "" : expected);
    if (testing::cobc_available()) expect_errors_where_cobc_refuses(kind, compiler, line);
  }
  if (!testing::cobc_available()) GTEST_SKIP() << "cobc absent: the compiler's reading not checked";
}

// DB2 host variables: an item declared with SQL TYPE IS moves as what the
// SQL coprocessor declares for it (a LOB as a group, a locator as a binary
// number), and EXEC SQL INCLUDE SQLCA brings the coprocessor's SQLCA, so
// SQLCODE and the rest are resolved. cobc judges the same MOVEs against
// those declarations written out.
TEST(MoveCheck, SqlHostVariablesAndTheSqlcaMoveAsTheCoprocessorDeclaresThem) {
  const std::vector<MoveTypeCase> cases = {
      {"MOVE SQLCODE TO W-CODE", ""},
      {"MOVE SQLSTATE TO W-STATE", ""},
      {"MOVE SQLERRMC TO W-X", ""},
      {"MOVE SQLERRD (3) TO W-NUM", ""},
      {"MOVE SQLSTATE TO W-NUM", "WARNING"},
      {"MOVE SQLCODE TO W-ALPHA", "ERROR"},
      {"MOVE SQLERRM TO W-X", ""},
      {"MOVE 'ABC' TO W-LOB", ""},
      {"MOVE W-LOB TO W-X", ""},
      {"MOVE W-X TO W-LOB-DATA", ""},
      {"MOVE W-LOB-LENGTH TO W-NUM", ""},
      {"MOVE ZERO TO W-LOC", ""},
      {"MOVE W-LOC TO W-ALPHA", "ERROR"},
      {"MOVE SPACES TO W-ROW", ""},
      {"MOVE W-X TO W-BIN", ""},
  };
  const char* common =
      "       01 W-CODE PIC S9(9) COMP.\n"
      "       01 W-STATE PIC X(5).\n"
      "       01 W-X PIC X(70).\n"
      "       01 W-NUM PIC 9(4).\n"
      "       01 W-ALPHA PIC A(4).\n";
  const MoveProgram sql = move_program("SQLMOVES",
                                       (std::string("           EXEC SQL INCLUDE SQLCA END-EXEC.\n"
                                                    "       01 W-LOB SQL TYPE IS CLOB(2K).\n"
                                                    "       01 W-LOC SQL TYPE IS BLOB-LOCATOR.\n"
                                                    "       01 W-ROW SQL TYPE IS ROWID.\n"
                                                    "       01 W-BIN SQL TYPE IS BINARY(4).\n") +
                                        common)
                                           .c_str(),
                                       cases);
  const MoveProgram plain =
      move_program("SQLMOVES",
                   (std::string("       01 SQLCA.\n"
                                "           05 SQLCAID PIC X(8).\n"
                                "           05 SQLCABC PIC S9(9) COMP-5.\n"
                                "           05 SQLCODE PIC S9(9) COMP-5.\n"
                                "           05 SQLERRM.\n"
                                "               49 SQLERRML PIC S9(4) COMP-5.\n"
                                "               49 SQLERRMC PIC X(70).\n"
                                "           05 SQLERRP PIC X(8).\n"
                                "           05 SQLERRD OCCURS 6 TIMES PIC S9(9) COMP-5.\n"
                                "           05 SQLWARN.\n"
                                "               10 SQLWARN0 PIC X.\n"
                                "               10 SQLWARN1 PIC X.\n"
                                "           05 SQLSTATE PIC X(5).\n"
                                "       01 W-LOB.\n"
                                "           49 W-LOB-LENGTH PIC S9(9) COMP-5.\n"
                                "           49 W-LOB-DATA PIC X(2048).\n"
                                "       01 W-LOC PIC S9(9) COMP-5.\n"
                                "       01 W-ROW.\n"
                                "           49 W-ROW-LEN PIC S9(4) COMP-5.\n"
                                "           49 W-ROW-TEXT PIC X(40).\n"
                                "       01 W-BIN PIC X(4).\n") +
                    common)
                       .c_str(),
                   cases);
  frontend::ParseResult parsed = frontend::parse_cobol(sql.source, "sqlmoves.cbl");
  ASSERT_TRUE(parsed.ast);
  const MoveTypeReport report = MoveTypeChecker().check(*parsed.ast);
  EXPECT_EQ(report.unresolved_count, 0u);
  const std::map<std::size_t, std::string> found = kinds_by_line(report);
  const std::map<std::size_t, std::string> compiler =
      cobc_move_diagnostics("korvane-move-sql-", "sqlmoves", plain.source, "in paragraph");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].move);
    const std::string kind = kind_on(found, sql.first_line + i);
    EXPECT_EQ(kind, cases[i].expected);
    if (testing::cobc_available())
      expect_errors_where_cobc_refuses(kind, compiler, plain.first_line + i);
  }

  // Without INCLUDE SQLCA the names are nobody's; a program that declares
  // an SQLCA of its own moves its own.
  const MoveTypeReport bare =
      check({"IDENTIFICATION DIVISION.", "PROGRAM-ID. BARE.", "DATA DIVISION.",
             "WORKING-STORAGE SECTION.", "01 W-ALPHA PIC A(4).", "PROCEDURE DIVISION.",
             "    MOVE SQLCODE TO W-ALPHA", "    GOBACK."});
  EXPECT_EQ(bare.unresolved_count, 1u);
  const MoveTypeReport own =
      check({"IDENTIFICATION DIVISION.", "PROGRAM-ID. OWN.", "DATA DIVISION.",
             "WORKING-STORAGE SECTION.", "01 SQLCA.", "   05 SQLCODE PIC X(4).",
             "    EXEC SQL INCLUDE SQLCA END-EXEC.", "01 W-ALPHA PIC A(4).", "PROCEDURE DIVISION.",
             "    MOVE SQLCODE TO W-ALPHA", "    MOVE SQLSTATE TO W-ALPHA", "    GOBACK."});
  EXPECT_TRUE(own.violations.empty());
  EXPECT_EQ(own.unresolved_count, 1u);
  if (!testing::cobc_available()) GTEST_SKIP() << "cobc absent: the compiler's reading not checked";
}

// The compiler refuses a pointer moved to or from any other item (SET is
// the form) and a MOVE into a condition name; the check has no category for
// either and counts them.
TEST(MoveCheck, PointersAndConditionNamesAreCountedUnresolved) {
  const MoveTypeReport report =
      check({"IDENTIFICATION DIVISION.", "PROGRAM-ID. PTRS.", "DATA DIVISION.",
             "WORKING-STORAGE SECTION.", "01 P-X PIC X(8).", "01 P-ALPHA PIC A(8).",
             "01 P-PTR USAGE POINTER.", "01 P-PROC USAGE PROCEDURE-POINTER.", "01 P-FLAG PIC X.",
             "   88 P-ON VALUE 'Y'.", "PROCEDURE DIVISION.", "MAIN-PARA.", "    MOVE P-PTR TO P-X",
             "    MOVE P-X TO P-PTR", "    MOVE P-PROC TO P-ALPHA", "    MOVE P-ALPHA TO P-ON",
             "    MOVE 'Y' TO P-ON", "    GOBACK."});
  EXPECT_TRUE(report.violations.empty());
  EXPECT_EQ(report.unresolved_count, 5u);
}

// A name declared in two groups with different PICTUREs is judged only
// through the qualification the MOVE gives; a nested program's own items
// do not leak into the outer program's catalog.
TEST(MoveCheck, NamesakesAreResolvedByQualificationOrCountedUnresolved) {
  auto program = testing::parse_lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. OUTER.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 GRP-A.",
      "   05 AMT PIC 9(5).",
      "01 GRP-B.",
      "   05 AMT PIC X(5).",
      "01 WS-NAME PIC A(10).",
      "01 WS-CODE PIC X(4).",
      "PROCEDURE DIVISION.",
      "MAIN-PARA.",
      "    MOVE AMT OF GRP-A TO WS-NAME",
      "    MOVE AMT OF GRP-B TO WS-NAME",
      "    MOVE AMT TO WS-NAME",
      "    MOVE WS-CODE TO WS-NAME",
      "    GOBACK.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. INNER.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-CODE PIC 9(4).",
      "01 WS-NAME PIC X(10).",
      "PROCEDURE DIVISION.",
      "INNER-PARA.",
      "    MOVE WS-CODE TO WS-NAME",
      "    GOBACK.",
      "END PROGRAM INNER.",
      "END PROGRAM OUTER.",
  });
  ASSERT_TRUE(program);
  ASSERT_EQ(program->contained_programs.size(), 1u);
  MoveTypeChecker checker;
  const MoveTypeReport report = checker.check(*program);
  EXPECT_EQ(moves(report), Texts{"ERROR AMT OF GRP-A>WS-NAME"});
  EXPECT_EQ(report.unresolved_count, 1u);
  const Json catalog = checker.get_catalog();
  EXPECT_EQ(catalog["AMT"], "UNKNOWN");
  EXPECT_EQ(catalog["WS-NAME"], "UNKNOWN");
}

// A nested program sees the GLOBAL items of the program around it, the
// records of its GLOBAL files among them, and only those.
TEST(MoveCheck, NestedProgramsSeeGlobalItemsOnly) {
  auto program = testing::parse_lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. OUTER.",
      "ENVIRONMENT DIVISION.",
      "INPUT-OUTPUT SECTION.",
      "FILE-CONTROL.",
      "    SELECT G-FILE ASSIGN TO GFILE.",
      "    SELECT L-FILE ASSIGN TO LFILE.",
      "DATA DIVISION.",
      "FILE SECTION.",
      "FD G-FILE IS GLOBAL.",
      "01 G-REC PIC 9(4).",
      "FD L-FILE.",
      "01 L-REC PIC 9(4).",
      "WORKING-STORAGE SECTION.",
      "01 G-NUM PIC 9(4) GLOBAL.",
      "01 L-NUM PIC 9(4).",
      "PROCEDURE DIVISION.",
      "MAIN-PARA.",
      "    GOBACK.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. INNER.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-ALPHA PIC A(4).",
      "PROCEDURE DIVISION.",
      "INNER-PARA.",
      "    MOVE G-NUM TO WS-ALPHA",
      "    MOVE L-NUM TO WS-ALPHA",
      "    MOVE G-REC TO WS-ALPHA",
      "    MOVE L-REC TO WS-ALPHA",
      "    GOBACK.",
      "END PROGRAM INNER.",
      "END PROGRAM OUTER.",
  });
  ASSERT_TRUE(program);
  MoveTypeChecker checker;
  const MoveTypeReport report = checker.check(*program);
  EXPECT_EQ(moves(report), (Texts{"ERROR G-NUM>WS-ALPHA", "ERROR G-REC>WS-ALPHA"}));
  EXPECT_EQ(report.unresolved_count, 2u);
}

// A name in a program nested two deep means the GLOBAL item of the nearest
// program around it that has one; an item the middle program declares
// without GLOBAL hides nothing.
TEST(MoveCheck, TheNearestGlobalItemOfANameIsTheOneMeant) {
  auto program = testing::parse_lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. TOP.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-V PIC X(5) GLOBAL.",
      "01 WS-W PIC X(5) GLOBAL.",
      "PROCEDURE DIVISION.",
      "MAIN-PARA.",
      "    CALL 'MID'",
      "    GOBACK.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. MID.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-V PIC 9(5).",
      "01 WS-W PIC 9(5) GLOBAL.",
      "PROCEDURE DIVISION.",
      "MID-PARA.",
      "    CALL 'LEAF'",
      "    GOBACK.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. LEAF.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 WS-SRC PIC X(5).",
      "PROCEDURE DIVISION.",
      "LEAF-PARA.",
      "    MOVE WS-SRC TO WS-V",
      "    MOVE WS-SRC TO WS-W",
      "    GOBACK.",
      "END PROGRAM LEAF.",
      "END PROGRAM MID.",
      "END PROGRAM TOP.",
  });
  ASSERT_TRUE(program);
  const MoveTypeReport report = MoveTypeChecker().check(*program);
  EXPECT_EQ(moves(report), (Texts{"WARNING WS-SRC>WS-W"}));
  EXPECT_EQ(report.unresolved_count, 0u);
}

TEST(MoveCheck, ReportForms) {
  const MoveTypeReport empty = check({DATA, "MAIN-PARA.", "    GOBACK."});
  EXPECT_EQ(empty.to_dict().dump(),
            R"({"error_count":0,"warning_count":0,"unresolved_count":0,"violations":[]})");
  MoveTypeChecker checker;
  EXPECT_EQ(checker.get_catalog(), Json::object());
  EXPECT_EQ(checker.check(nullptr).to_dict(), empty.to_dict());
}

}  // namespace
}  // namespace korvane
