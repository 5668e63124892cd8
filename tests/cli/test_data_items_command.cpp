// `korvane data-items`: the byte layout of every record inside the common
// envelope; the sample program pinned by a golden file; a few CardDemo
// programs with their copybook folders (and empty stand-ins for the system
// copybooks it does not ship) end normally.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "corpus_sample.hpp"
#include "run_korvane.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::Json;
using korvane::testing::cli_scratch;
using korvane::testing::run_korvane;

TEST(DataItemsCommand, SampleProgramMatchesGoldenFile) {
  const auto sample = korvane::testing::source_dir() / "samples" / "payroll.cbl";
  const auto run = run_korvane({"data-items", sample.string()}, cli_scratch());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Json doc = run.json();
  EXPECT_EQ(korvane::testing::keys_of(doc),
            (std::vector<std::string>{"source_file", "program_id", "items", "unresolved"}));
  doc["source_file"] = "samples/payroll.cbl";
  const Json golden = Json::parse(korvane::testing::read_file(korvane::testing::fixtures_dir() /
                                                              "cli" / "data_items_payroll.json"));
  EXPECT_EQ(doc, golden);
}

TEST(DataItemsCommand, ProgramWithoutDataDivisionAndProfiling) {
  const auto src = cli_scratch() / "nodata.cbl";
  {
    std::ofstream out(src);
    out << "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. NODATA.\n"
           "       PROCEDURE DIVISION.\n           STOP RUN.\n";
  }
  const auto run = run_korvane({"data-items", src.string(), "--compact"}, cli_scratch());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.json()["items"], Json::array());
  EXPECT_EQ(run.json()["unresolved"], Json::array());
  const auto prof = run_korvane({"data-items", src.string(), "--profile"}, cli_scratch());
  ASSERT_EQ(prof.status, 0) << prof.err;
  EXPECT_EQ(korvane::testing::keys_of(prof.json()).back(), "profiling");
}

TEST(DataItemsCommand, CorpusProgramsEndNormally) {
  KORVANE_REQUIRE_CORPUS();
  std::vector<std::string> copy_dirs;
  for (const auto& e : fs::recursive_directory_iterator(korvane::testing::corpus_dir())) {
    if (e.is_directory() && e.path().filename().string().rfind("cpy", 0) == 0) {
      copy_dirs.push_back(e.path().string());
    }
  }
  std::sort(copy_dirs.begin(), copy_dirs.end());
  // Empty stand-ins for the system copybooks the corpus does not ship.
  copy_dirs.push_back((korvane::testing::fixtures_dir() / "cli" / "system-copybooks").string());
  for (const auto& program : korvane::testing::cli_corpus_sample()) {
    std::vector<std::string> args = {"data-items", program.string(), "--compact"};
    for (const std::string& dir : copy_dirs) {
      args.push_back("--copybook-path");
      args.push_back(dir);
    }
    const auto run = run_korvane(args, cli_scratch());
    ASSERT_EQ(run.status, 0) << program << "\n" << run.err;
    const Json doc = run.json();
    EXPECT_FALSE(doc["items"].empty()) << program;
    for (const Json& item : doc["items"]) {
      EXPECT_GE(item["byte_length"].get<std::int64_t>(), 0) << program;
    }
  }
}

}  // namespace
