// End-to-end runs of `language-env` and `ims-dli`: golden documents of
// small fixtures, option handling, and every corpus program with its
// copybook folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corpus_copybooks.hpp"
#include "korvane/support/json.hpp"
#include "program_fixture.hpp"
#include "run_korvane.hpp"
#include "test_paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

fs::path inventory_dir() { return testing::fixtures_dir() / "cli" / "inventory"; }

testing::KorvaneRun korvane(const std::vector<std::string>& args) {
  return testing::run_korvane(args, testing::cli_scratch());
}

// The document must equal the golden file byte for byte. The source path is
// relative to the repository root, where the tests run.
TEST(InventoryCommands, GoldenDocuments) {
  const std::pair<const char*, const char*> cases[] = {
      {"ims-dli", "dli_calls"},
      {"language-env", "le_services"},
      {"ims-dli", "le_services"},
  };
  for (const auto& [command, name] : cases) {
    SCOPED_TRACE(std::string(command) + " " + name);
    const std::string source = "tests/fixtures/cli/inventory/" + std::string(name) + ".cbl";
    const auto run = korvane({command, source});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const fs::path golden = inventory_dir() / (std::string(name) + "." + command + ".json");
    EXPECT_EQ(run.out, testing::read_file(golden));
  }
}

TEST(InventoryCommands, OptionsAndFailures) {
  const std::string source = (inventory_dir() / "dli_calls.cbl").string();
  const auto compact = korvane({"ims-dli", source, "--compact"});
  EXPECT_EQ(compact.status, 0);
  EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1);
  EXPECT_EQ(testing::keys_of(compact.json()),
            (std::vector<std::string>{"source_file", "program_id", "is_ims_program", "entry_points",
                                      "dli_call_count", "all_segments", "dli_calls"}));

  for (const char* command : {"ims-dli", "language-env"}) {
    const auto profiled = korvane({command, source, "--profile"});
    EXPECT_EQ(profiled.status, 2) << command;
    EXPECT_EQ(profiled.out, "");
  }

  const auto missing = korvane({"language-env", "no-such-file.cbl"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "error: File not found: no-such-file.cbl\n");
  EXPECT_EQ(missing.out, "");

  const fs::path out = testing::cli_scratch() / "le.json";
  const auto to_file = korvane({"language-env", source, "-o", out.string()});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  const Json doc = Json::parse(testing::read_file(out));
  EXPECT_EQ(doc["program_id"], "DLICALLS");
  EXPECT_EQ(doc["unique_services"], Json::parse(R"(["CEETDLI"])"));
}

std::vector<std::string> copybook_options() {
  std::vector<std::string> options;
  for (const auto& dir : testing::corpus_copybook_dirs()) {
    options.push_back("--copybook-path");
    options.push_back(dir);
  }
  return options;
}

// Both commands end normally on every corpus program; the IMS programs that
// call CBLTDLI list their PCBs, calls and segments.
TEST(InventoryCommands, CorpusPrograms) {
  KORVANE_REQUIRE_CORPUS();
  const std::vector<std::string> copybooks = copybook_options();
  int ims_documents = 0;
  for (const auto& path : testing::corpus_programs()) {
    for (const char* command : {"language-env", "ims-dli"}) {
      SCOPED_TRACE(std::string(command) + " " + path.string());
      std::vector<std::string> args{command, path.string(), "--compact"};
      args.insert(args.end(), copybooks.begin(), copybooks.end());
      const auto run = korvane(args);
      ASSERT_EQ(run.status, 0) << run.err;
      const Json doc = run.json();
      if (std::string(command) == "ims-dli" && doc["dli_call_count"] != 0) ++ims_documents;
    }
  }
  EXPECT_EQ(ims_documents, 3);  // DBUNLDGS, PAUDBLOD and PAUDBUNL
}

TEST(InventoryCommands, CorpusImsProgramsMatchTheirSource) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path cbl = testing::corpus_dir() / "app-authorization-ims-db2-mq" / "cbl";
  std::vector<std::string> args{"ims-dli", (cbl / "PAUDBLOD.CBL").string()};
  const std::vector<std::string> copybooks = copybook_options();
  args.insert(args.end(), copybooks.begin(), copybooks.end());
  const auto run = korvane(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const Json doc = run.json();
  EXPECT_EQ(doc["is_ims_program"], true);
  ASSERT_EQ(doc["entry_points"].size(), 1u);
  EXPECT_EQ(doc["entry_points"][0]["pcb_names"], Json::parse(R"(["PAUTBPCB"])"));
  ASSERT_GE(doc["dli_call_count"].get<int>(), 2);
  EXPECT_EQ(doc["dli_calls"][0]["interface"], "CBLTDLI");
  EXPECT_EQ(doc["dli_calls"][0]["function_code"], "ISRT");
  EXPECT_EQ(doc["dli_calls"][0]["pcb_name"], "PAUTBPCB");
}

}  // namespace
}  // namespace korvane
