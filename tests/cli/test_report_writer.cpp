// Report Writer programs through the commands: the REPORT SECTION reads
// without errors, the items its clauses name are used, a USE BEFORE
// REPORTING procedure runs where a GENERATE runs (as cobc runs it), and no
// report group is taken for a record.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cobc_harness.hpp"
#include "run_korvane.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::KorvaneRun;

KorvaneRun korvane(const std::vector<std::string>& args) {
  return testing::run_korvane(args, testing::cli_scratch(), testing::source_dir());
}

const std::string kSales = "tests/fixtures/cli/report_writer/sales.cbl";

// The "name" values of every object in `doc`, in any depth.
std::set<std::string> names_in(const Json& doc) {
  std::set<std::string> out;
  std::vector<const Json*> stack{&doc};
  while (!stack.empty()) {
    const Json* value = stack.back();
    stack.pop_back();
    if (value->is_object() && value->contains("name") && (*value)["name"].is_string())
      out.insert((*value)["name"].get<std::string>());
    if (value->is_object() || value->is_array())
      for (const Json& element : *value) stack.push_back(&element);
  }
  return out;
}

// The sales program (a control-break report with sums, PRESENT WHEN, RESET
// ON and a USE BEFORE REPORTING procedure) answered by each command.
TEST(ReportWriter, CommandsAnswerRightOnAReportProgram) {
  const std::set<std::string> working_storage = {"WS-DEPT", "WS-AMT",   "WS-NAME",
                                                 "WS-SHOW", "WS-HEADS", "WS-SPARE"};
  struct Case {
    std::vector<std::string> args;
    // Checks the command's document.
    void (*check)(const Json& doc, const std::set<std::string>& working_storage);
  };
  const Case cases[] = {
      {{"parse", "--errors"},
       [](const Json& doc, const std::set<std::string>&) {
         EXPECT_EQ(doc["errors"], Json::array());
       }},
      // WS-AMT is named by a SOURCE and a SUM only, WS-SHOW by a PRESENT
      // WHEN, WS-DEPT by CONTROLS, RESET ON and SOURCE; the report items are
      // printed by the report writer.
      {{"unused-variables"},
       [](const Json& doc, const std::set<std::string>&) {
         EXPECT_EQ(names_in(doc["unused_items"]), (std::set<std::string>{"WS-SPARE"}));
       }},
      {{"dead-code"},
       [](const Json& doc, const std::set<std::string>&) {
         EXPECT_EQ(doc["unreached"], Json::array());
       }},
      {{"program-flow"},
       [](const Json& doc, const std::set<std::string>&) {
         EXPECT_EQ(doc["unreachable_nodes"], Json::array());
       }},
      {{"io-sequence"},
       [](const Json& doc, const std::set<std::string>&) {
         EXPECT_EQ(doc["violation_count"], 0) << doc.dump();
       }},
      {{"data-items"},
       [](const Json& doc, const std::set<std::string>& ws) {
         std::set<std::string> names = names_in(doc);
         for (const char* group : {"DEPT-HEAD", "DETAIL-LINE", "DL-AMT", "DEPT-FOOT", "DEPT-TOT"})
           EXPECT_EQ(names.count(group), 0u) << group;
         for (const std::string& item : ws) EXPECT_EQ(names.count(item), 1u) << item;
       }},
      {{"gen-data", "--list-records"},
       [](const Json& doc, const std::set<std::string>& ws) {
         EXPECT_EQ(names_in(doc["records"]), ws);
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(kSales);
    SCOPED_TRACE(args.front());
    const KorvaneRun r = korvane(args);
    ASSERT_EQ(r.status, 0) << r.err;
    c.check(r.json(), working_storage);
  }
  const KorvaneRun fixtures =
      korvane({"gen-fixtures", "--scenarios", "all", "--seed", "7", kSales});
  EXPECT_EQ(fixtures.status, 0) << fixtures.err;

  if (!testing::cobc_available()) return;
  const fs::path dir = testing::cli_scratch() / "report-writer";
  fs::create_directories(dir);
  const testing::CobcRun ran =
      testing::cobc(dir, "sales", testing::read_file(testing::source_dir() / kSales), "", true);
  ASSERT_TRUE(ran.compiled) << ran.output;
  // The declarative ran before each department heading.
  EXPECT_EQ(ran.output, "BEFORE DEPT-HEAD 1\nBEFORE DEPT-HEAD 2\n");
}

// With the only GENERATE in a paragraph nothing runs, no report group is
// printed and the USE BEFORE REPORTING procedure never runs: cobc prints
// nothing, and the declarative is dead with the paragraph.
TEST(ReportWriter, AReportingProcedureWithoutAGenerateIsDead) {
  std::string source = testing::read_file(testing::source_dir() / kSales);
  const std::string printing =
      "           GENERATE DETAIL-LINE.\n"
      "           MOVE \"BBBB\" TO WS-DEPT.\n"
      "           GENERATE DETAIL-LINE.\n";
  const std::size_t at = source.find(printing);
  ASSERT_NE(at, std::string::npos);
  source.erase(at, printing.size());
  source += "       NEVER-RUN.\n           GENERATE DETAIL-LINE.\n";
  const fs::path dir = testing::cli_scratch() / "report-writer-unprinted";
  fs::create_directories(dir);
  const std::string file = testing::write_file_at(dir / "unprinted.cbl", source);
  const KorvaneRun r = korvane({"dead-code", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(names_in(r.json()["unreached"]),
            (std::set<std::string>{"DEPT-HEAD-USE", "DEPT-HEAD-COUNT", "NEVER-RUN"}));

  if (!testing::cobc_available()) return;
  const testing::CobcRun ran = testing::cobc(dir, "unprinted", source, "", true);
  ASSERT_TRUE(ran.compiled) << ran.output;
  EXPECT_EQ(ran.output, "");
}

}  // namespace
}  // namespace korvane
