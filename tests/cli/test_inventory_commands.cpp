// End-to-end runs of `language-env` and `ims-dli`: golden documents of
// small fixtures, option handling, and sample corpus programs with their
// copybook folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "corpus_copybooks.hpp"
#include "corpus_sample.hpp"
#include "korvane/support/json.hpp"
#include "run_korvane.hpp"
#include "test_paths.hpp"

namespace korvane {
namespace {

namespace fs = std::filesystem;

fs::path inventory_dir() { return testing::fixtures_dir() / "cli" / "inventory"; }

// Shorthand for tests that don't care where korvane runs. GoldenDocuments calls run_korvane
// directly because it has to pass a working folder as the third argument.
testing::KorvaneRun korvane(const std::vector<std::string>& args) {
  return testing::run_korvane(args, testing::cli_scratch());
}

// The document must equal the golden file byte for byte. The golden files
// name the source relative to the repository root, so korvane runs there
// whatever folder the test runner was started in.
TEST(InventoryCommands, GoldenDocuments) {
  const std::pair<const char*, const char*> cases[] = {
      {"ims-dli", "dli_calls"},
      {"language-env", "le_services"},
      {"ims-dli", "le_services"},
  };
  // le_services goes through both commands, so one source has two golden files. The trace names
  // the command and fixture, since a failed EXPECT doesn't stop the loop and later cases still
  // run.
  for (const auto& [command, name] : cases) {
    SCOPED_TRACE(std::string(command) + " " + name);
    const std::string source = "tests/fixtures/cli/inventory/" + std::string(name) + ".cbl";
    const auto run =
        testing::run_korvane({command, source}, testing::cli_scratch(), testing::source_dir());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The command is part of the golden file name: "ims-dli" on "dli_calls" is checked against
    // dli_calls.ims-dli.json.
    const fs::path golden = inventory_dir() / (std::string(name) + "." + command + ".json");
    EXPECT_EQ(run.out, testing::read_file(golden));
  }
}

TEST(InventoryCommands, OptionsAndFailures) {
  const std::string source = (inventory_dir() / "dli_calls.cbl").string();
  const auto compact = korvane({"ims-dli", source, "--compact"});
  EXPECT_EQ(compact.status, 0);
  // The first newline must also be the last character, which holds the compact document to a
  // single line.
  EXPECT_EQ(compact.out.find('\n'), compact.out.size() - 1);
  // Compared as a vector, so the order of the keys matters as well as their names. A key that is
  // added, dropped or moved has to be changed here too.
  EXPECT_EQ(testing::keys_of(compact.json()),
            (std::vector<std::string>{"source_file", "program_id", "is_ims_program", "entry_points",
                                      "dli_call_count", "all_segments", "dli_calls"}));

  // Neither command accepts --profile. The rejected option ends with status 2, while the missing
  // file below ends with status 1, and both leave standard output empty.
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
  // With -o the document goes to the file and standard output stays empty, so the checks that
  // follow read the file back.
  const auto to_file = korvane({"language-env", source, "-o", out.string()});
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, "");
  const Json doc = Json::parse(testing::read_file(out));
  EXPECT_EQ(doc["program_id"], "DLICALLS");
  EXPECT_EQ(doc["unique_services"], Json::parse(R"(["CEETDLI"])"));
}

// Repeats the option name before each folder, so folders a and b become --copybook-path a
// --copybook-path b.
std::vector<std::string> copybook_options() {
  std::vector<std::string> options;
  for (const auto& dir : testing::corpus_copybook_dirs()) {
    options.push_back("--copybook-path");
    options.push_back(dir);
  }
  return options;
}

// Both commands end normally on the sample corpus programs; the IMS program
// that calls CBLTDLI lists its calls, the others none.
TEST(InventoryCommands, CorpusPrograms) {
  KORVANE_REQUIRE_CORPUS();
  const std::vector<std::string> copybooks = copybook_options();
  int ims_documents = 0;
  for (const auto& path : testing::cli_corpus_sample()) {
    for (const char* command : {"language-env", "ims-dli"}) {
      SCOPED_TRACE(std::string(command) + " " + path.string());
      std::vector<std::string> args{command, path.string(), "--compact"};
      args.insert(args.end(), copybooks.begin(), copybooks.end());
      const auto run = korvane(args);
      // ASSERT leaves the test at the first failed run, so the output of a failed run is never
      // parsed as JSON.
      ASSERT_EQ(run.status, 0) << run.err;
      const Json doc = run.json();
      // The std::string makes this compare text rather than pointers. The test on the command
      // comes first, so the call count is looked up only in ims-dli documents.
      if (std::string(command) == "ims-dli" && doc["dli_call_count"] != 0) ++ims_documents;
    }
  }
  // Counts documents with at least one call, not the calls themselves. A second program with DL/I
  // calls in the sample would raise it to 2.
  EXPECT_EQ(ims_documents, 1);  // PAUDBUNL
}

TEST(InventoryCommands, CorpusImsProgramsMatchTheirSource) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path cbl = testing::corpus_dir() / "app-authorization-ims-db2-mq" / "cbl";
  // Uses EXPECT because ASSERT returns without a value and can't be used in a lambda that returns
  // one. A failed run yields an empty object instead of parsing its output.
  auto ims_dli = [&cbl](const char* name) {
    std::vector<std::string> args{"ims-dli", (cbl / name).string()};
    const std::vector<std::string> copybooks = copybook_options();
    args.insert(args.end(), copybooks.begin(), copybooks.end());
    const auto run = korvane(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0 ? run.json() : Json::object();
  };
  // Each call as the source writes it: function code from IMSFUNCS, PCB,
  // I/O area, and the segment named by the SSA's first field.
  auto summary = [](const Json& call) {
    std::string text = call["function_code"].get<std::string>() + " " +
                       call["pcb_name"].get<std::string>() + " " +
                       call["io_area_name"].get<std::string>();
    // A call without segment names adds nothing here, so its summary ends at the I/O area, as in
    // "ISRT PASFLPCB PENDING-AUTH-SUMMARY".
    for (const auto& segment : call["segment_names"]) text += " " + segment.get<std::string>();
    return text;
  };
  const Json unload = ims_dli("DBUNLDGS.CBL");
  // Must be an ASSERT: the checks below index calls 0 to 3, which exist only if the count is
  // right.
  ASSERT_EQ(unload["dli_call_count"], 4);
  EXPECT_EQ(unload["entry_points"][0]["pcb_names"],
            Json::parse(R"(["PAUTBPCB","PASFLPCB","PADFLPCB"])"));
  EXPECT_EQ(summary(unload["dli_calls"][0]), "GN PAUTBPCB PENDING-AUTH-SUMMARY PAUTSUM0");
  EXPECT_EQ(summary(unload["dli_calls"][1]), "GNP PAUTBPCB PENDING-AUTH-DETAILS PAUTDTL1");
  EXPECT_EQ(summary(unload["dli_calls"][2]), "ISRT PASFLPCB PENDING-AUTH-SUMMARY");
  EXPECT_EQ(summary(unload["dli_calls"][3]), "ISRT PADFLPCB PENDING-AUTH-DETAILS");
  // Each segment is listed once, and not in order of first use: the calls name PAUTSUM0 before
  // PAUTDTL1.
  EXPECT_EQ(unload["all_segments"], Json::parse(R"(["PAUTDTL1","PAUTSUM0"])"));

  const Json load = ims_dli("PAUDBLOD.CBL");
  ASSERT_EQ(load["dli_call_count"], 3);
  EXPECT_EQ(load["is_ims_program"], true);
  EXPECT_EQ(load["entry_points"][0]["pcb_names"], Json::parse(R"(["PAUTBPCB"])"));
  // PAUTSUM0 is named by both this insert and the GU after it, so calls sharing a segment stay
  // separate entries in source order.
  EXPECT_EQ(summary(load["dli_calls"][0]), "ISRT PAUTBPCB PENDING-AUTH-SUMMARY PAUTSUM0");
  EXPECT_EQ(summary(load["dli_calls"][1]), "GU PAUTBPCB PENDING-AUTH-SUMMARY PAUTSUM0");
  EXPECT_EQ(summary(load["dli_calls"][2]), "ISRT PAUTBPCB PENDING-AUTH-DETAILS PAUTDTL1");

  // EXEC DLI blocks make an IMS program without any DL/I CALL.
  const Json exec_dli = ims_dli("CBPAUP0C.cbl");
  // Together these two checks show that is_ims_program can't be worked out from a nonzero
  // dli_call_count.
  EXPECT_EQ(exec_dli["is_ims_program"], true);
  EXPECT_EQ(exec_dli["dli_call_count"], 0);
}

}  // namespace
}  // namespace korvane
