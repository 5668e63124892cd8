// Fingerprint normalisation, clone groups (types, threshold, order), the
// redundancy summary's rounding, and clone detection over many paragraphs.

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/analysis/redundancy.hpp"
#include "korvane/analysis/redundancy_internal.hpp"
#include "quality_fixture.hpp"

namespace korvane::analysis {
namespace {

constexpr const char* kData = "01 WS-A PIC 9.\n01 WS-B PIC 9.\n01 WS-X PIC 9.\n01 WS-Y PIC 9.\n";

TEST(Fingerprints, TextNormalisation) {
  std::unordered_map<std::string, std::string> map;
  EXPECT_EQ(_normalize_text("MOVE WS-A TO WS-B", false, map), "MOVE WS-A TO WS-B");
  EXPECT_TRUE(map.empty());
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"MOVE WS-A TO WS-B", "MOVE ID1 TO ID2"},
      {"ws-a move ws-c", "ID1 move ID3"},
      {"DISPLAY 'WS-A IS' WS-D", "DISPLAY 'WS-A IS' ID4"},
      {"'IT''S' X", "'IT''S' ID5"},
      {"1ST-REC + 2.5E5", "1ID6 + 2.5ID7"},
      {"'open X WS-Z", "'open ID5 ID8"},  // no closing quote; OPEN is reserved
  };
  for (const auto& c : cases) EXPECT_EQ(_normalize_text(c.in, true, map), c.out) << c.in;
  EXPECT_EQ(_selector_text(Json::parse(R"({"type":"Range","start":"1","end":"10"})")),
            "RANGE:1..10");
  EXPECT_EQ(_selector_text(Json::parse(R"({"type":"Condition","text":"A > 1"})")), "COND:A > 1");
  EXPECT_EQ(_selector_text(Json::parse(R"({"type":"Any"})")), "Any:");
  EXPECT_EQ(_selector_text(Json("PLAIN")), "PLAIN");
}

std::vector<std::string> describe(const std::vector<CloneGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) {
    std::string line = g.clone_type + " " + std::to_string(g.statement_count) + ":";
    for (const auto& m : g.members) line += " " + m.name;
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> clones_of(const std::string& procedure, std::size_t threshold = 3) {
  const auto program = testing::program_of(procedure, kData);
  if (!program) return {"<no program>"};
  return describe(RedundancyAnalyzer().analyze(*program, threshold).clone_groups);
}

TEST(CloneGroups, TypesThresholdAndOrder) {
  const std::string same = " MOVE WS-A TO WS-B\n ADD 1 TO WS-A\n DISPLAY WS-B.\n";
  const std::string renamed = " MOVE WS-X TO WS-Y\n ADD 1 TO WS-X\n DISPLAY WS-Y.\n";
  const std::string crossed = " MOVE WS-X TO WS-Y\n ADD 1 TO WS-Y\n DISPLAY WS-X.\n";
  EXPECT_EQ(clones_of("MAIN-PARA.\n STOP RUN.\nP1.\n" + same + "P2.\n" + same),
            std::vector<std::string>{"TYPE_1 3: P1 P2"});
  // Consistent renaming is a type-2 clone; another pattern of repetition is not.
  EXPECT_EQ(
      clones_of("MAIN-PARA.\n STOP RUN.\nP1.\n" + same + "P2.\n" + renamed + "P3.\n" + crossed),
      std::vector<std::string>{"TYPE_2 3: P1 P2"});
  // Bigger groups first; a type-1 group before a bigger type-2 group.
  EXPECT_EQ(
      clones_of("MAIN-PARA.\n STOP RUN.\nQ1.\n" + renamed + "Q2.\n" + renamed + "P1.\n" + same +
                "P2.\n" + same + "P3.\n" + same + "R1.\n" + crossed + "R2.\n" +
                " MOVE WS-A TO WS-B\n ADD 1 TO WS-B\n DISPLAY WS-A.\n" + "R3.\n" +
                " MOVE WS-B TO WS-A\n ADD 1 TO WS-A\n DISPLAY WS-B.\n"),
      (std::vector<std::string>{"TYPE_1 3: P1 P2 P3", "TYPE_1 3: Q1 Q2", "TYPE_2 3: R1 R2 R3"}));
  // The threshold: two statements are below the default of 3.
  const std::string small = " MOVE WS-A TO WS-B\n DISPLAY WS-B.\n";
  EXPECT_EQ(clones_of("MAIN-PARA.\n STOP RUN.\nP1.\n" + small + "P2.\n" + small),
            std::vector<std::string>{});
  EXPECT_EQ(clones_of("MAIN-PARA.\n STOP RUN.\nP1.\n" + small + "P2.\n" + small, 2),
            std::vector<std::string>{"TYPE_1 2: P1 P2"});
}

// A paragraph of an exact group keeps out of the renamed groups; its
// namesake in another section is another paragraph and may join one.
TEST(CloneGroups, ANamesakeInAnotherSectionIsAParagraphOfItsOwn) {
  const std::string same = " MOVE WS-A TO WS-B\n ADD 1 TO WS-A\n DISPLAY WS-B.\n";
  const std::string renamed = " MOVE WS-X TO WS-Y\n ADD 1 TO WS-X\n DISPLAY WS-Y.\n";
  const std::string swapped = " MOVE WS-B TO WS-A\n ADD 1 TO WS-B\n DISPLAY WS-A.\n";
  EXPECT_EQ(clones_of("MAIN-SEC SECTION.\nMAIN-PARA.\n STOP RUN.\nA-SEC SECTION.\nP1.\n" + same +
                      "P2.\n" + same + "B-SEC SECTION.\nP1.\n" + renamed + "Q1.\n" + swapped),
            (std::vector<std::string>{"TYPE_1 3: P1 P2", "TYPE_2 3: P1 Q1"}));
}

// Every operand counts: paragraphs that DISPLAY different messages or
// COMPUTE different formulas are no clones of either type.
TEST(CloneGroups, EveryOperandIsFingerprinted) {
  const struct {
    const char* label;
    const char* first;
    const char* second;
  } cases[] = {
      {"messages", " DISPLAY 'FIRST'\n DISPLAY 'A'\n DISPLAY 'B'.\n",
       " DISPLAY 'SECOND'\n DISPLAY 'A'\n DISPLAY 'B'.\n"},
      {"formulas", " COMPUTE WS-A = WS-B + 1\n DISPLAY 'A'\n DISPLAY 'B'.\n",
       " COMPUTE WS-A = WS-B * 2\n DISPLAY 'A'\n DISPLAY 'B'.\n"},
      {"advancing", " DISPLAY 'A'\n DISPLAY 'A' WITH NO ADVANCING\n DISPLAY 'B'.\n",
       " DISPLAY 'A'\n DISPLAY 'A'\n DISPLAY 'B'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto program = testing::program_of(
        std::string("MAIN-PARA.\n STOP RUN.\nR1.\n") + c.first + "R2.\n" + c.second,
        "01 WS-A PIC 9.\n01 WS-B PIC 9.\n");
    ASSERT_TRUE(program);
    const RedundancyReport report = RedundancyAnalyzer().analyze(*program);
    EXPECT_TRUE(report.clone_groups.empty()) << report.to_dict()["clone_groups"].dump();
  }
  // The same statements are type-1 clones, wherever they stand.
  const auto same = testing::program_of(
      "MAIN-PARA.\n STOP RUN.\nR1.\n DISPLAY 'A'\n COMPUTE WS-A = WS-B + 1\n DISPLAY 'B'.\n"
      "R2.\n DISPLAY 'A'\n   COMPUTE WS-A = WS-B + 1\n DISPLAY 'B'.\n",
      "01 WS-A PIC 9.\n01 WS-B PIC 9.\n");
  ASSERT_TRUE(same);
  const RedundancyReport report = RedundancyAnalyzer().analyze(*same);
  ASSERT_EQ(report.clone_groups.size(), 1u);
  EXPECT_EQ(report.clone_groups[0].clone_type, "TYPE_1");
}

// Type 2 replaces data and procedure names only: special registers and
// phrase words stay, so paragraphs that read the date and the time in
// swapped order are no clones, while a consistent renaming of data names
// and performed paragraphs still is.
TEST(CloneGroups, TypeTwoRenamesOnlyNames) {
  const struct {
    const char* label;
    const char* first;
    const char* second;
    std::vector<std::string> groups;
  } cases[] = {
      {"special registers",
       " ACCEPT WS-A FROM DATE\n ACCEPT WS-B FROM TIME\n DISPLAY WS-A.\n",
       " ACCEPT WS-X FROM TIME\n ACCEPT WS-Y FROM DATE\n DISPLAY WS-X.\n",
       {}},
      {"names renamed",
       " PERFORM MAIN-PARA\n MOVE WS-A TO WS-B\n IF WS-A > 1 DISPLAY WS-B.\n",
       " PERFORM OTHER-PARA\n MOVE WS-X TO WS-Y\n IF WS-X > 1 DISPLAY WS-Y.\n",
       {"TYPE_2 3: R1 R2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(clones_of(std::string("MAIN-PARA.\n STOP RUN.\nOTHER-PARA.\n EXIT.\nR1.\n") +
                        c.first + "R2.\n" + c.second),
              c.groups);
  }
}

TEST(Redundancy, SummaryRatiosRoundToFourPlaces) {
  RedundancyReport report;
  report.total_procedures = 32;
  report.dead_items.resize(1);
  report.total_variables = 32;
  report.unused_items.resize(3);
  const Json summary = report.to_dict()["summary"];
  EXPECT_EQ(summary["dead_ratio"].get<double>(), 0.0312);
  EXPECT_EQ(summary["unused_ratio"].get<double>(), 0.0938);
  EXPECT_EQ(RedundancyReport().to_dict()["summary"]["dead_ratio"].dump(), "0.0");
}

// Clone detection hashes fingerprints: 20,000 paragraphs in 10,000 pairs.
TEST(CloneGroups, ManyParagraphs) {
  std::string procedure = "MAIN-PARA.\n STOP RUN.\n";
  for (int i = 0; i < 20000; ++i) {
    procedure += "P" + std::to_string(i) + ".\n MOVE " + std::to_string(i / 2) +
                 " TO WS-A\n ADD 1 TO WS-B\n DISPLAY WS-A.\n";
  }
  const auto program = testing::program_of(procedure, kData);
  ASSERT_TRUE(program);
  const RedundancyReport report = RedundancyAnalyzer().analyze(*program);
  EXPECT_EQ(report.clone_groups.size(), 10000u);
  EXPECT_EQ(report.cloned_statement_count(), 60000u);
}

}  // namespace
}  // namespace korvane::analysis
