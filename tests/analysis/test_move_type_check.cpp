// MOVE compatibility: the PICTURE and literal classifications, the pair
// tables, the unresolved count, and names declared more than once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_fixture.hpp"
#include "korvane/analysis/move_type_check.hpp"
#include "korvane/analysis/move_type_check_internal.hpp"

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
      {"ALL 'X'", DataCategory::UNKNOWN},
      {"ALL SPACES", DataCategory::UNKNOWN},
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
// refuses to move to an alphabetic item.
TEST(MoveCheck, DecimalCommaLiteralsAreNumeric) {
  const MoveTypeReport report =
      check({"IDENTIFICATION DIVISION.", "PROGRAM-ID. DCMOVE.", "ENVIRONMENT DIVISION.",
             "CONFIGURATION SECTION.", "SPECIAL-NAMES.", "    DECIMAL-POINT IS COMMA.",
             "DATA DIVISION.", "WORKING-STORAGE SECTION.", "01 WS-ALPHA PIC A(5).",
             "01 WS-NUM PIC S99V9.", "PROCEDURE DIVISION.", "MAIN-PARA.",
             "    MOVE 12,5 TO WS-ALPHA", "    MOVE -1,5 TO WS-NUM", "    GOBACK."});
  EXPECT_EQ(moves(report), (Texts{"ERROR 12,5>WS-ALPHA"}));
  EXPECT_EQ(report.unresolved_count, 0u);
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

TEST(MoveCheck, UnresolvedOperandsAreCountedNotReported) {
  const MoveTypeReport report =
      check({DATA, "MAIN-PARA.", "    MOVE SPACES TO WS-NUM WS-X WS-ALPHA",
             "    MOVE WS-UNDECLARED TO WS-OTHER", "    MOVE WS-NUM TO WS-NOPE WS-ALPHA WS-X",
             "    MOVE WS-GRP TO WS-X", "    MOVE WS-X TO WS-GRP", "    MOVE WS-ROW(2) TO WS-X",
             "    MOVE CORRESPONDING WS-GRP TO WS-TAB", "    GOBACK."});
  // SPACES 1, undeclared source 1, WS-NOPE 1, group source 1, group target 1;
  // WS-ROW(2) resolves like WS-ROW ( 2 ).
  EXPECT_EQ(report.unresolved_count, 5u);
  EXPECT_EQ(moves(report), Texts{"ERROR WS-NUM>WS-ALPHA"});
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

// A nested program sees the GLOBAL items of the program around it, and only
// those.
TEST(MoveCheck, NestedProgramsSeeGlobalItemsOnly) {
  auto program = testing::parse_lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. OUTER.",
      "DATA DIVISION.",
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
      "    GOBACK.",
      "END PROGRAM INNER.",
      "END PROGRAM OUTER.",
  });
  ASSERT_TRUE(program);
  MoveTypeChecker checker;
  const MoveTypeReport report = checker.check(*program);
  EXPECT_EQ(moves(report), Texts{"ERROR G-NUM>WS-ALPHA"});
  EXPECT_EQ(report.unresolved_count, 1u);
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
