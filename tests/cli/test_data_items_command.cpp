// `korvane data-items`: the byte layout of every record inside the common
// envelope; the sample program pinned by a golden file; a few CardDemo
// programs with their copybook folders (and empty stand-ins for the system
// copybooks it does not ship) end normally.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "corpus_sample.hpp"
#include "run_korvane.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::Json;
using korvane::testing::cli_scratch;
using korvane::testing::run_korvane;

// The golden comparison covers the whole document, while the separate key check fixes the order of
// the top-level keys, since it compares them as a sequence.
TEST(DataItemsCommand, SampleProgramMatchesGoldenFile) {
  const auto sample = korvane::testing::source_dir() / "samples" / "payroll.cbl";
  const auto run = run_korvane({"data-items", sample.string()}, cli_scratch());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Json doc = run.json();
  EXPECT_EQ(korvane::testing::keys_of(doc),
            (std::vector<std::string>{"source_file", "program_id", "items", "unresolved"}));
  // The command was given the absolute or build-dependent path of the sample, so the field is
  // overwritten with a fixed one before the comparison. The reported path itself is therefore not
  // checked here.
  doc["source_file"] = "samples/payroll.cbl";
  const Json golden = Json::parse(korvane::testing::read_file(korvane::testing::fixtures_dir() /
                                                              "cli" / "data_items_payroll.json"));
  EXPECT_EQ(doc, golden);
}

TEST(DataItemsCommand, ProgramWithoutDataDivisionAndProfiling) {
  const auto src = cli_scratch() / "nodata.cbl";
  {
    // The inner block closes the stream, which flushes the program to disk before the command
    // reads it.
    std::ofstream out(src);
    // Seven leading spaces put the headers in column 8 (area A), and eleven put STOP RUN in column
    // 12 (area B), as fixed-format COBOL wants.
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

// DB2 host variables written with SQL TYPE IS, a declare section and
// DECLARE TABLE / CURSOR blocks in WORKING-STORAGE and LINKAGE, and the
// SQLCA the coprocessor supplies: every command lays them out and judges
// them as the coprocessor declares them.
TEST(DataItemsCommand, Db2HostVariablesThroughTheCommands) {
  const std::string program =
      (korvane::testing::fixtures_dir() / "cli" / "db2_host_variables.cbl").string();
  // Takes the arguments by value, so each call appends to its own copy and args[0] still names the
  // command in failure messages. It uses EXPECT because ASSERT returns without a value, which a
  // lambda returning JSON cannot do; a failed run yields an empty object.
  auto run_json = [&](std::vector<std::string> args) {
    args.push_back(program);
    args.push_back("--compact");
    const auto run = run_korvane(args, cli_scratch());
    EXPECT_EQ(run.status, 0) << args[0] << "\n" << run.err;
    EXPECT_EQ(run.err, "") << args[0];
    return run.status == 0 ? run.json() : Json::object();
  };

  std::map<std::string, std::pair<std::int64_t, std::int64_t>> layout;
  const Json items = run_json({"data-items"});
  for (const Json& item : items["items"])
    layout[item["qualified_name"].get<std::string>()] = {item["byte_offset"].get<std::int64_t>(),
                                                         item["byte_length"].get<std::int64_t>()};
  // Pairs are offset and length, with offsets counted from the start of the record. In W-DOC-REC
  // the parts abut: the text starts at 8 and takes 16388 bytes (4 ahead of its data, then 16384),
  // so the locator is at 16396, the row at 16400, the flag at 16442, and the total is 16443.
  const std::map<std::string, std::pair<std::int64_t, std::int64_t>> expected = {
      {"W-DOC-REC", {0, 16443}},
      {"W-DOC-REC.W-DOC-TEXT", {8, 16388}},
      {"W-DOC-REC.W-DOC-TEXT.W-DOC-TEXT-DATA", {12, 16384}},
      {"W-DOC-REC.W-DOC-LOC", {16396, 4}},
      {"W-DOC-REC.W-DOC-ROW", {16400, 42}},
      {"W-DOC-REC.W-DOC-FLAG", {16442, 1}},
      {"W-EXPORT", {0, 267}},
      {"W-CODE", {0, 4}},
      {"L-PARM.L-LOB", {0, 104}},
      {"L-PARM.L-END", {104, 1}},
  };
  // A name missing from the layout is inserted as {0, 0}, which fails because no expected length
  // is zero. Items outside the table are not compared.
  for (const auto& [name, place] : expected) EXPECT_EQ(layout[name], place) << name;

  const Json moves = run_json({"move-type-check"});
  EXPECT_EQ(moves["unresolved_count"], 0);
  EXPECT_EQ(moves["violations"], Json::array());

  const Json unused = run_json({"unused-variables"});
  std::vector<std::string> names;
  for (const Json& item : unused["unused_items"]) names.push_back(item["name"]);
  // Comparing vectors pins the order of the report as well as its content.
  EXPECT_EQ(names, (std::vector<std::string>{"W-DOC-ROW", "W-EXPORT"}));

  EXPECT_EQ(run_json({"linkage-check"})["violation_count"], 0);

  // No field of the SQL boundaries is left without bytes; the locator is a
  // binary number.
  const Json bundle = run_json({"gen-fixtures", "--scenarios", "all", "--seed", "7"});
  // Guards the category check below, which would pass without running if no fixture held the
  // locator.
  bool saw_locator = false;
  for (const Json& scenario : bundle["scenarios"])
    for (const Json& fixture : scenario["fixtures"])
      for (const Json& field : fixture["layout"]) {
        EXPECT_GT(field["size"].get<std::int64_t>(), 0) << field["name"];
        if (field["name"] == "W-DOC-LOC") {
          saw_locator = true;
          EXPECT_EQ(field["category"], "NUMERIC");
        }
      }
  EXPECT_TRUE(saw_locator);

  // Called directly because run_json parses the output as JSON, and this command writes delimited
  // text.
  const auto data = run_korvane({"gen-data", program, "-n", "2", "--seed", "7"}, cli_scratch());
  ASSERT_EQ(data.status, 0) << data.err;
  // Only the header row, up to the first CRLF, is compared. Groups such as W-DOC-TEXT appear
  // through their elementary fields.
  EXPECT_EQ(data.out.substr(0, data.out.find("\r\n")),
            "W-DOC-ID,W-DOC-TEXT-LENGTH,W-DOC-TEXT-DATA,W-DOC-LOC,W-DOC-ROW-LEN,W-DOC-ROW-TEXT,"
            "W-DOC-FLAG");
}

TEST(DataItemsCommand, CorpusProgramsEndNormally) {
  KORVANE_REQUIRE_CORPUS();
  std::vector<std::string> copy_dirs;
  for (const auto& e : fs::recursive_directory_iterator(korvane::testing::corpus_dir())) {
    // A prefix test: rfind from position 0 can match only at the start, so "cpy-x" qualifies and
    // "mycpy" does not. It is case-sensitive.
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
      // Zero is accepted here, unlike in the fixture layouts above, where each field must have
      // bytes.
      EXPECT_GE(item["byte_length"].get<std::int64_t>(), 0) << program;
    }
  }
}

}  // namespace
