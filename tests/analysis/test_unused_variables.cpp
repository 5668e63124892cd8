// Unused data items: uses by statement, condition name, subscript, OCCURS
// DEPENDING ON, REDEFINES and RENAMES; groups used through their members;
// copybook-origin names absent, empty and given.

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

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

}  // namespace
}  // namespace korvane::analysis
