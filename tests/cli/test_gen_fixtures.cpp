// The gen-fixtures command end to end: the boundary list, the bundle as JSON
// and as a CSV directory, --strict, the option and error paths, reruns into
// one folder, symbolic links under the output root, a few CardDemo programs and
// GnuCOBOL runs of programs on their own generated rows.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corpus_sample.hpp"
#include "korvane/support/decimal.hpp"
#include "run_korvane.hpp"
#include "scratch_dir.hpp"
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;
using korvane::Json;
using korvane::testing::read_file;

korvane::testing::KorvaneRun run(const std::vector<std::string>& args) {
  return korvane::testing::run_korvane(args, korvane::testing::cli_scratch());
}

fs::path fixture_dir() { return korvane::testing::fixtures_dir() / "cli" / "gen-fixtures"; }
std::string fxmain() { return (fixture_dir() / "FXMAIN.cbl").string(); }
std::string payroll() {
  return (korvane::testing::source_dir() / "samples" / "payroll.cbl").string();
}

// A fresh, empty folder under the scratch directory.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir = korvane::testing::cli_scratch() / "gen-fixtures" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Every regular file under `dir` with its bytes, keyed by relative path.
std::map<std::string, std::string> tree(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_symlink()) {
      out[e.path().lexically_relative(dir).string()] = "<link>";
    } else if (e.is_regular_file()) {
      out[e.path().lexically_relative(dir).string()] = read_file(e.path());
    } else if (e.is_directory() && fs::is_empty(e.path())) {
      out[e.path().lexically_relative(dir).string() + "/"] = "";
    }
  }
  return out;
}

TEST(GenFixturesCommand, ListBoundariesIgnoresBundleOptions) {
  const auto plain = run({"gen-fixtures", fxmain(), "--list-boundaries"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Json doc = plain.json();
  EXPECT_EQ(korvane::testing::keys_of(doc),
            (std::vector<std::string>{"source_file", "boundaries"}));
  EXPECT_EQ(doc["source_file"], fxmain());
  std::vector<std::string> seen;
  for (const Json& b : doc["boundaries"]) {
    EXPECT_EQ(korvane::testing::keys_of(b),
              (std::vector<std::string>{"category", "key", "paragraph", "line", "direction"}));
    seen.push_back(b["category"].get<std::string>() + ":" + b["key"].get<std::string>() + ":" +
                   b["direction"].get<std::string>());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"CALL:FXPRICE:", "OPEN:ORDER-FILE:STATUS_ONLY",
                                            "READ:ORDER-FILE:IN", "CLOSE:ORDER-FILE:STATUS_ONLY"}));
  EXPECT_EQ(doc["boundaries"][0]["paragraph"], "MAIN-PARA");
  EXPECT_EQ(doc["boundaries"][0]["line"], 36);

  // Bundle options change nothing and need no directory; -o takes the list.
  const fs::path dir = fresh_dir("list");
  const std::string out = (dir / "list.json").string();
  const auto with = run({"gen-fixtures", fxmain(), "--list-boundaries", "--format", "csv-dir",
                         "--strict", "--scenarios", "all", "--compact", "-o", out});
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(with.out, "");
  EXPECT_EQ(Json::parse(read_file(out)), doc);
  EXPECT_EQ(read_file(out).find('\n'), read_file(out).size() - 1);
}

// Every program of a file has its own bundle (and boundary list), in the
// shape of the analysis reports: the first program's after "source_file",
// the program nested in it under "contained_programs", the one after it
// under "sibling_programs", each entry led by its "program_id". A program's
// boundaries are its own statements' alone. A CSV folder holds a folder per
// program, named by its PROGRAM-ID, each a bundle folder of its own.
TEST(GenFixturesCommand, EveryProgramOfAFileHasItsOwnBundle) {
  const std::string several = (fixture_dir() / "SEVERAL.cbl").string();
  // "PROGRAM: CATEGORY:KEY ..." for each program of a document, in order.
  auto programs = [](const Json& doc, const std::string& list) {
    std::vector<std::string> out;
    auto line = [&](const Json& entry, const std::string& name) {
      std::string text = name + ":";
      if (list == "boundaries") {
        for (const Json& b : entry.at("boundaries"))
          text += " " + b["category"].get<std::string>() + ":" + b["key"].get<std::string>();
      } else {
        EXPECT_EQ(entry.at("program_name"), name);
        for (const Json& f : entry.at("scenarios").at(0).at("fixtures"))
          text += " " + f["category"].get<std::string>() + ":" + f["key"].get<std::string>();
      }
      out.push_back(text);
    };
    line(doc, "OUTERF");
    for (const char* key : {"contained_programs", "sibling_programs"}) {
      if (!doc.contains(key)) continue;
      for (const Json& entry : doc.at(key)) {
        EXPECT_EQ(korvane::testing::keys_of(entry).at(0), "program_id");
        EXPECT_FALSE(entry.contains("contained_programs"));
        line(entry, entry.at("program_id").get<std::string>());
      }
    }
    return out;
  };
  const std::vector<std::string> boundaries = {
      "OUTERF: OPEN:CUST-FILE READ:CUST-FILE CALL:INNERF CLOSE:CUST-FILE", "INNERF: CALL:EXTPGM",
      "SIBF: OPEN:ORD-FILE READ:ORD-FILE CLOSE:ORD-FILE"};
  // The CALL of the nested program runs it: no mock stands for it.
  const std::vector<std::string> fixtures = {
      "OUTERF: OPEN:CUST-FILE READ:CUST-FILE CLOSE:CUST-FILE", "INNERF: CALL:EXTPGM",
      "SIBF: OPEN:ORD-FILE READ:ORD-FILE CLOSE:ORD-FILE"};
  const struct {
    std::vector<std::string> options;
    const char* list;
  } cases[] = {
      {{"--list-boundaries"}, "boundaries"},
      {{"--seed", "7"}, "fixtures"},
      {{"--seed", "7", "--strict"}, "fixtures"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"gen-fixtures", several};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args.back());
    const auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const Json doc = r.json();
    EXPECT_EQ(korvane::testing::keys_of(doc).front(), "source_file");
    EXPECT_EQ(korvane::testing::keys_of(doc).back(), "sibling_programs");
    EXPECT_EQ(programs(doc, c.list), std::string(c.list) == "boundaries" ? boundaries : fixtures);
  }
  const fs::path dir = fresh_dir("several");
  const auto csv = run({"gen-fixtures", several, "--seed", "7", "--format", "csv-dir", "-o",
                        (dir / "out").string()});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.err, "");
  std::vector<std::string> folders;
  for (const auto& entry : fs::directory_iterator(dir / "out"))
    folders.push_back(entry.path().filename().string());
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"INNERF", "OUTERF", "SIBF"}));
  const Json doc = run({"gen-fixtures", several, "--seed", "7"}).json();
  const std::map<std::string, Json> bundles = {{"OUTERF", doc},
                                               {"INNERF", doc["contained_programs"][0]},
                                               {"SIBF", doc["sibling_programs"][0]}};
  for (const auto& [folder, bundle] : bundles) {
    SCOPED_TRACE(folder);
    const Json manifest = Json::parse(read_file(dir / "out" / folder / "MANIFEST.json"));
    EXPECT_EQ(manifest["program_name"], folder);
    EXPECT_EQ(manifest["scenarios"].size(), bundle["scenarios"].size());
    for (const Json& fixture : manifest["scenarios"][0]["fixtures"]) {
      if (fixture["csv_path"].is_string())
        EXPECT_TRUE(
            fs::is_regular_file(dir / "out" / folder / fixture["csv_path"].get<std::string>()));
    }
  }
  // A rerun rewrites the same folders.
  const auto again = run({"gen-fixtures", several, "--seed", "7", "--format", "csv-dir", "-o",
                          (dir / "out").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "");
}

// A nested program reading its container's GLOBAL file: the READ gets the
// container's record layout, and its tests of that record's fields (one
// qualified past the program's own item of the name) are planned.
TEST(GenFixturesCommand, ANestedProgramReadsItsContainersGlobalFile) {
  const std::string source = (fixture_dir() / "GLOBALREAD.cbl").string();
  const auto r =
      run({"gen-fixtures", source, "--seed", "7", "--scenarios", "branches", "--rows", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Json inner = r.json().at("contained_programs").at(0);
  EXPECT_EQ(inner.at("program_id"), "READERG");
  EXPECT_EQ(inner.at("unresolved"), Json::array());
  std::map<std::string, std::string> statuses;
  for (const Json& arm : inner.at("scenario_coverage").at("details"))
    statuses[arm.at("arm_key").get<std::string>()] = arm.at("status").get<std::string>();
  EXPECT_EQ(statuses, (std::map<std::string, std::string>{{"MAIN-PARA@_IF_1/ELSE", "targeted"},
                                                          {"MAIN-PARA@_IF_1/THEN", "targeted"},
                                                          {"MAIN-PARA@_IF_2/ELSE", "merged"},
                                                          {"MAIN-PARA@_IF_2/THEN", "merged"}}));
  for (const Json& scenario : inner.at("scenarios")) {
    SCOPED_TRACE(scenario.at("name").get<std::string>());
    const Json& read = scenario.at("fixtures").at(0);
    EXPECT_EQ(read.at("key"), "IN-FILE");
    std::vector<std::string> columns;
    for (const Json& field : read.at("layout")) columns.push_back(field.at("column"));
    EXPECT_EQ(columns, (std::vector<std::string>{"IN-CODE", "IN-AMT"}));
    const Json& row = read.at("sequence").at(0);
    const bool then = scenario.at("name") == "MAIN-PARA: THEN";
    EXPECT_EQ(row.at("IN-CODE") == "AB", then);
    EXPECT_EQ(std::stoi(row.at("IN-AMT").get<std::string>()) > 500, then);
  }
}

// Items past any real storage (sizes and offsets that saturate, a table of
// millions of entries, more digits than a number may have) still give a
// whole bundle: sums that would overflow tile nothing, texts too long to
// spell out are not spelled.
TEST(GenFixturesCommand, ItemsPastAnyRealStorageEndNormally) {
  struct Case {
    const char* name;
    const char* storage;
    const char* statement;
  };
  const Case cases[] = {
      {"saturated-offset",
       "       01 R.\n           05 T OCCURS 99999999.\n"
       "              10 T2 PIC X(999999999) OCCURS 99999999.\n"
       "           05 G.\n              10 A PIC X(999999999).\n              10 B PIC X(4).\n",
       "IF G = 'X' DISPLAY 'Y' END-IF"},
      {"huge-table-fill",
       "       01 G.\n           05 G1 PIC X(3).\n           05 G2 PIC X(100) OCCURS 99999999.\n",
       "MOVE ALL 'AB' TO G IF G1 = 'ABA' DISPLAY 'Y' END-IF"},
      {"overlong-number", "       01 N PIC S9(99999999999999999999) COMP-3.\n",
       "IF N > 5 DISPLAY 'Y' END-IF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = korvane::testing::write_file_at(
        korvane::testing::cli_scratch() / (std::string(c.name) + ".cbl"),
        std::string("       IDENTIFICATION DIVISION.\n       PROGRAM-ID. BIG.\n"
                    "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n") +
            c.storage + "       PROCEDURE DIVISION.\n       MAIN-PARA.\n           " + c.statement +
            "\n           STOP RUN.\n");
    const auto r = run({"gen-fixtures", file, "--scenarios", "all", "--compact"});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err.substr(0, 2000);
    EXPECT_TRUE(Json::accept(r.out)) << r.out.substr(0, 300);
  }
}

TEST(GenFixturesCommand, UsageAndLoadErrors) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err_start;
  };
  const std::string missing = (korvane::testing::cli_scratch() / "absent.cbl").string();
  const std::vector<Case> cases = {
      {{"gen-fixtures", fxmain(), "--scenarios", "fast"}, 2, "usage: korvane gen-fixtures"},
      {{"gen-fixtures", fxmain(), "--format", "csv"}, 2, "usage: korvane gen-fixtures"},
      {{"gen-fixtures", fxmain(), "--rows", "many"}, 2, "usage: korvane gen-fixtures"},
      {{"gen-fixtures", fxmain(), "--rows", "1e3"}, 2, "usage: korvane gen-fixtures"},
      {{"gen-fixtures", fxmain(), "--rows", "99999999999999999999"},
       2,
       "usage: korvane gen-fixtures"},
      {{"gen-fixtures", fxmain(), "--rows", "-1"}, 1, "error: rows must be >= 0, got -1\n"},
      // Every row is held in memory: a count no memory holds is refused
      // before any is made.
      {{"gen-fixtures", fxmain(), "--rows", "9223372036854775807"},
       1,
       "error: rows must be <= 1000000, got 9223372036854775807\n"},
      {{"gen-fixtures", fxmain(), "--rows", "1000001", "--scenarios", "all"},
       1,
       "error: rows must be <= 1000000, got 1000001\n"},
      {{"gen-fixtures", fxmain(), "--profile"}, 2, "usage: korvane "},
      {{"gen-fixtures", fxmain(), "--dialect", "ibm-enterprise"}, 2, "usage: korvane "},
      {{"gen-fixtures", missing}, 1, "error: File not found: " + missing + "\n"},
      {{"gen-fixtures", missing, "--list-boundaries"},
       1,
       "error: File not found: " + missing + "\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << "\n" << r.err;
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
    EXPECT_EQ(r.out, "");
  }
  const auto help = run({"gen-fixtures", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("{happy,branches,all}"), std::string::npos);
  EXPECT_NE(help.out.find("\nExamples:\n  korvane gen-fixtures INVUPDT.cbl --seed 7 -o "
                          "fixtures.json\n  korvane gen-fixtures INVUPDT.cbl --scenarios all "
                          "--format csv-dir -o fixtures/\n"),
            std::string::npos);
}

// gen-fixtures reads a program as every other command does: the same
// refusals and the same report of a parse that failed.
TEST(GenFixturesCommand, ReadsFilesAsEveryOtherCommand) {
  const fs::path dir = korvane::testing::cli_scratch() / "gen-fixtures-reads";
  const std::string latin1 = korvane::testing::write_file_at(
      dir / "latin1.cbl",
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. L1.\n       PROCEDURE DIVISION.\n"
      "           DISPLAY 'Stra\xdf\x65'.\n           STOP RUN.\n");
  const std::string broken =
      korvane::testing::write_file_at(dir / "broken.cbl", "       IDENTIFICATION.\n");
  for (const std::string& file : {latin1, broken, std::string("/dev/zero"), dir.string()}) {
    SCOPED_TRACE(file);
    const auto other = run({"dead-code", file});
    ASSERT_EQ(other.status, 1) << other.err;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"gen-fixtures", file},
          std::vector<std::string>{"gen-fixtures", file, "--list-boundaries"}}) {
      const auto r = run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, other.err);
    }
  }
}

// A program with CALL arguments the layout cannot place: the bundle lists
// them as unresolved.
std::string unresolved_program() {
  const fs::path p = korvane::testing::cli_scratch() / "UNRES.cbl";
  if (!fs::exists(p)) {
    korvane::testing::write_file_at(p,
                                    "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. UNRES.\n"
                                    "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
                                    "       01  WS-A PIC X(4).\n"
                                    "       PROCEDURE DIVISION.\n       MAIN-PARA.\n"
                                    "           CALL 'SUBX' USING WS-A WS-GONE WS-LOST\n"
                                    "           GOBACK.\n");
  }
  return p.string();
}

TEST(GenFixturesCommand, JsonBundleAndCsvDirectoryAgree) {
  const auto json = run({"gen-fixtures", fxmain(), "--seed", "5", "--rows", "2"});
  ASSERT_EQ(json.status, 0) << json.err;
  const Json doc = json.json();
  EXPECT_EQ(korvane::testing::keys_of(doc),
            (std::vector<std::string>{"source_file", "bundle_version", "program_name", "seed",
                                      "scenarios", "layouts", "coverage", "unresolved",
                                      "scenario_coverage"}));
  EXPECT_EQ(doc["seed"], 5);
  EXPECT_EQ(doc["scenario_coverage"], nullptr);

  const fs::path dir = fresh_dir("agree") / "bundle";
  const auto csv = run({"gen-fixtures", fxmain(), "--seed", "5", "--rows", "2", "--format",
                        "csv-dir", "--compact", "-o", dir.string()});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, "");
  EXPECT_EQ(csv.err, "");
  const Json manifest = Json::parse(read_file(dir / "MANIFEST.json"));
  // The manifest is the JSON bundle without rows, each fixture naming its CSV.
  Json expected = doc;
  expected.erase("source_file");
  for (Json& scenario : expected["scenarios"]) {
    for (Json& fixture : scenario["fixtures"]) {
      const bool file = !fixture["layout"].empty() && !fixture["sequence"].empty();
      fixture["sequence"] = Json::array();
      fixture["csv_path"] =
          file ? Json("happy-path/" + fixture["key"].get<std::string>() + ".csv") : Json(nullptr);
    }
  }
  EXPECT_EQ(manifest, expected);
  const Json& read = doc["scenarios"][0]["fixtures"][2];
  ASSERT_EQ(read["category"], "READ");
  std::string csv_text = "ORD-ID,ORD-ITEM,ORD-QTY\n";
  for (const Json& row : read["sequence"])
    csv_text += row["ORD-ID"].get<std::string>() + "," + row["ORD-ITEM"].get<std::string>() + "," +
                row["ORD-QTY"].get<std::string>() + "\n";
  EXPECT_EQ(read_file(dir / "happy-path" / "ORDER-FILE.csv"), csv_text);
}

// --rows, --max-occurs and --seed reach the generator; a drawn seed is
// reported and reproduces the bundle.
TEST(GenFixturesCommand, GenerationOptions) {
  const fs::path p = korvane::testing::cli_scratch() / "TABLE.cbl";
  korvane::testing::write_file_at(p,
                                  "       IDENTIFICATION DIVISION.\n"
                                  "       PROGRAM-ID. TABLE.\n"
                                  "       ENVIRONMENT DIVISION.\n"
                                  "       INPUT-OUTPUT SECTION.\n"
                                  "       FILE-CONTROL.\n"
                                  "           SELECT T-FILE ASSIGN TO 'T'.\n"
                                  "       DATA DIVISION.\n"
                                  "       FILE SECTION.\n"
                                  "       FD  T-FILE.\n"
                                  "       01  T-REC.\n"
                                  "           05  T-CELL PIC X(2) OCCURS 5 TIMES.\n"
                                  "       PROCEDURE DIVISION.\n"
                                  "       MAIN-PARA.\n"
                                  "           OPEN INPUT T-FILE\n"
                                  "           READ T-FILE END-READ\n"
                                  "           CLOSE T-FILE\n"
                                  "           STOP RUN.\n");
  auto read_fixture = [](const Json& bundle) {
    for (const Json& f : bundle["scenarios"][0]["fixtures"])
      if (f["category"] == "READ") return f;
    return Json();
  };
  const auto plain = run({"gen-fixtures", p.string(), "--compact"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Json drawn = plain.json();
  EXPECT_EQ(read_fixture(drawn)["sequence"].size(), 10u);
  EXPECT_EQ(read_fixture(drawn)["layout"].size(), 5u);
  const std::string seed = std::to_string(drawn["seed"].get<std::int64_t>());
  EXPECT_EQ(run({"gen-fixtures", p.string(), "--compact", "--seed", seed}).out, plain.out);

  const auto capped =
      run({"gen-fixtures", p.string(), "-n", "2", "--max-occurs", "2", "--seed", "1"});
  ASSERT_EQ(capped.status, 0) << capped.err;
  const Json fixture = read_fixture(capped.json());
  EXPECT_EQ(fixture["sequence"].size(), 2u);
  ASSERT_EQ(fixture["layout"].size(), 2u);
  EXPECT_EQ(fixture["layout"][1]["column"], "T-CELL_2");
}

TEST(GenFixturesCommand, StrictAndOutputRules) {
  const fs::path dir = fresh_dir("strict");
  const std::string out_file = (dir / "bundle.json").string();
  korvane::testing::write_file_at(out_file, "earlier");
  const fs::path out_dir = dir / "csv";

  // Every format: the strict report on stderr, status 2, nothing written.
  for (const std::vector<std::string>& extra :
       std::vector<std::vector<std::string>>{{"-o", out_file},
                                             {"--format", "csv-dir", "-o", out_dir.string()},
                                             {"--format", "csv-dir"}}) {
    std::vector<std::string> args = {"gen-fixtures", unresolved_program(), "--strict"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = run(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "error: 2 unresolved item(s) in strict mode:\n"
              "  CALL SUBX: argument WS-GONE not resolvable in layout index\n"
              "  CALL SUBX: argument WS-LOST not resolvable in layout index\n");
  }
  EXPECT_EQ(read_file(out_file), "earlier");
  EXPECT_FALSE(fs::exists(out_dir));

  // Without --strict the same program is written, its notes in "unresolved".
  const auto lax = run({"gen-fixtures", unresolved_program(), "--seed", "1"});
  ASSERT_EQ(lax.status, 0) << lax.err;
  EXPECT_EQ(lax.json()["unresolved"].size(), 2u);
  // --strict with nothing unresolved is a plain run.
  const auto strict_clean = run({"gen-fixtures", fxmain(), "--seed", "1", "--strict"});
  const auto clean = run({"gen-fixtures", fxmain(), "--seed", "1"});
  EXPECT_EQ(strict_clean.status, 0) << strict_clean.err;
  EXPECT_EQ(strict_clean.out, clean.out);

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"gen-fixtures", fxmain(), "--format", "csv-dir"},
           {"gen-fixtures", fxmain(), "--format", "csv-dir", "-o", ""}}) {
    const auto r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: --format csv-dir requires --output DIR\n");
    EXPECT_EQ(r.out, "");
  }
  // A root that is a file cannot hold the directory.
  const auto blocked = run({"gen-fixtures", fxmain(), "--format", "csv-dir", "-o", out_file});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.err.rfind("error: Cannot write output directory: [Errno ", 0), 0u)
      << blocked.err;
  EXPECT_EQ(read_file(out_file), "earlier");
  const auto bad_rows = run({"gen-fixtures", fxmain(), "--rows", "-1"});
  EXPECT_EQ(bad_rows.status, 1);
  EXPECT_EQ(bad_rows.err.rfind("error: ", 0), 0u);
}

// The sample program pinned in both forms; the same seed gives the same
// bytes run after run.
TEST(GenFixturesCommand, SampleGoldenBundles) {
  const fs::path src = korvane::testing::source_dir();
  const auto a = korvane::testing::run_korvane(
      {"gen-fixtures", "samples/payroll.cbl", "--seed", "7", "--rows", "3"},
      korvane::testing::cli_scratch(), src);
  const auto b = korvane::testing::run_korvane(
      {"gen-fixtures", "samples/payroll.cbl", "--seed", "7", "--rows", "3"},
      korvane::testing::cli_scratch(), src);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.out, read_file(fixture_dir() / "payroll-seed7.json"));

  const fs::path one = fresh_dir("golden-1");
  const fs::path two = fresh_dir("golden-2");
  for (const fs::path& dir : {one, two}) {
    const auto r = run({"gen-fixtures", payroll(), "--seed", "7", "--rows", "3", "--format",
                        "csv-dir", "-o", dir.string()});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(tree(one), tree(two));
  EXPECT_EQ(tree(one), tree(fixture_dir() / "payroll-seed7"));
}

// A program with one IF: "branches" plans a scenario per arm, each with
// its own folder and CSV.
std::string branching_program() {
  const fs::path p = korvane::testing::cli_scratch() / "BRANCH.cbl";
  if (!fs::exists(p)) {
    korvane::testing::write_file_at(p,
                                    "       IDENTIFICATION DIVISION.\n"
                                    "       PROGRAM-ID. BRANCH.\n"
                                    "       ENVIRONMENT DIVISION.\n"
                                    "       INPUT-OUTPUT SECTION.\n"
                                    "       FILE-CONTROL.\n"
                                    "           SELECT IN-FILE ASSIGN TO 'IN'.\n"
                                    "       DATA DIVISION.\n"
                                    "       FILE SECTION.\n"
                                    "       FD  IN-FILE.\n"
                                    "       01  IN-REC.\n"
                                    "           05  IN-AMT PIC 9(4).\n"
                                    "       PROCEDURE DIVISION.\n"
                                    "       MAIN-PARA.\n"
                                    "           OPEN INPUT IN-FILE\n"
                                    "           READ IN-FILE END-READ\n"
                                    "           IF IN-AMT > 100\n"
                                    "               DISPLAY 'BIG'\n"
                                    "           END-IF\n"
                                    "           CLOSE IN-FILE\n"
                                    "           STOP RUN.\n");
  }
  return p.string();
}

// Two runs into one folder: the second bundle replaces the first's files,
// removes those it no longer has and leaves the user's own files alone.
TEST(GenFixturesCommand, SecondRunIntoTheSameFolder) {
  const fs::path dir = fresh_dir("twice");
  const fs::path branches = fresh_dir("twice-branches");
  const fs::path happy = fresh_dir("twice-happy");
  auto gen = [&](const fs::path& out, const std::string& mode, const std::string& seed) {
    const auto r = run({"gen-fixtures", branching_program(), "--seed", seed, "--scenarios", mode,
                        "--format", "csv-dir", "-o", out.string()});
    EXPECT_EQ(r.status, 0) << r.err;
  };
  gen(branches, "branches", "3");
  gen(happy, "happy", "4");
  ASSERT_EQ(tree(branches).size(), 3u);  // two arm folders with a CSV each, the manifest
  ASSERT_EQ(tree(happy).size(), 2u);

  gen(dir, "branches", "3");
  korvane::testing::write_file_at(dir / "README.txt", "mine");
  gen(dir, "happy", "4");
  auto got = tree(dir);
  EXPECT_EQ(got["README.txt"], "mine");
  got.erase("README.txt");
  EXPECT_EQ(got, tree(happy));
  gen(dir, "branches", "3");
  gen(dir, "branches", "3");  // the same bundle again: the same names, no "-2" pile-up
  got = tree(dir);
  got.erase("README.txt");
  EXPECT_EQ(got, tree(branches));
}

// A rerun rewrites the bundle's files whole; each keeps the mode (and, run
// by root, the owner) it was given meanwhile, and its other names (hard
// links) see the new text, as for a file rewritten in place. New files
// take the umask.
TEST(GenFixturesCommand, ARewrittenBundleFileKeepsItsModeOwnerAndLinks) {
  const fs::path base = fresh_dir("modes");
  const fs::path root = base / "out";
  auto gen = [&](const std::string& seed) {
    const auto r = run(
        {"gen-fixtures", payroll(), "--seed", seed, "--format", "csv-dir", "-o", root.string()});
    ASSERT_EQ(r.status, 0) << r.err;
  };
  auto mode_of = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st;
  };
  const mode_t mask = ::umask(0);
  ::umask(mask);
  gen("1");
  struct Case {
    const char* file;
    mode_t mode;
    const char* link;  // another name of the file, outside the root
  };
  const Case cases[] = {{"MANIFEST.json", 0640, nullptr},
                        {"happy-path/EMP-FILE.csv", 0600, nullptr},
                        {"happy-path/EMP-FILE.csv", 0600, "linked.csv"},
                        {"MANIFEST.json", 0640, "linked.json"}};
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "hard-linked" : "single");
    fs::remove_all(root);
    gen("1");
    std::map<std::string, std::string> before;
    for (const Case& c : cases) {
      if ((c.link != nullptr) != linked) continue;
      EXPECT_EQ(mode_of(root / c.file).st_mode & 07777, 0666 & ~mask) << c.file;
      ASSERT_EQ(::chmod((root / c.file).c_str(), c.mode), 0);
      if (::geteuid() == 0) ASSERT_EQ(::chown((root / c.file).c_str(), 65534, 65534), 0);
      if (c.link) fs::create_hard_link(root / c.file, base / c.link);
      before[c.file] = read_file(root / c.file);
    }
    gen("2");
    for (const Case& c : cases) {
      if ((c.link != nullptr) != linked) continue;
      SCOPED_TRACE(c.file);
      const std::string now = read_file(root / c.file);
      EXPECT_NE(now, before[c.file]);
      const struct stat st = mode_of(root / c.file);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
      if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
      }
      if (c.link) {
        EXPECT_EQ(read_file(base / c.link), now);
        EXPECT_EQ(st.st_nlink, 2u);
        fs::remove(base / c.link);
      }
    }
    EXPECT_EQ(std::count_if(fs::recursive_directory_iterator(root), {},
                            [](const auto& e) {
                              return e.path().filename().string().rfind(".korvane", 0) == 0;
                            }),
              0);
  }
}

TEST(GenFixturesCommand, SymbolicLinkUnderTheRootIsRefused) {
  for (const std::string link : {"happy-path", "happy-path/EMP-FILE.csv"}) {
    const fs::path base = fresh_dir("link");
    const fs::path root = base / "out";
    const fs::path outside = base / "outside";
    fs::create_directories(outside);
    fs::create_directories((root / link).parent_path());
    fs::create_symlink(link == "happy-path" ? outside : outside / "stolen.csv", root / link);
    const auto r =
        run({"gen-fixtures", payroll(), "--seed", "1", "--format", "csv-dir", "-o", root.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "error: Cannot write output directory: refusing to write through symbolic "
              "link '" +
                  (root / link).string() + "'\n");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(root / "MANIFEST.json"));
  }
}

// The program a run reads may sit under a name of the earlier bundle (a
// hard link left there, or the program itself kept in a stale scenario
// folder): a rerun neither copies a CSV over it nor removes it.
TEST(GenFixturesCommand, AnInputOfTheRunUnderABundleNameIsLeftAlone) {
  const std::string program = read_file(payroll());
  const std::string stale = "error-status-open-emp-file-not-found/EMP-FILE.csv";
  struct Case {
    const char* name;
    const char* first;  // the earlier run's --scenarios
    std::string at;     // the bundle name the program is put under
    bool linked;        // a hard link to the program given on the command line
    bool refused;
  };
  const Case cases[] = {
      {"hard link at a name the rerun writes", "happy", "happy-path/EMP-FILE.csv", true, true},
      {"hard link at the manifest's name", "happy", "MANIFEST.json", true, true},
      {"the program at a name only the earlier bundle had", "all", stale, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path base = fresh_dir("input-in-bundle");
    const fs::path root = base / "out";
    const fs::path own = base / "payroll.cbl";
    korvane::testing::write_file_at(own, program);
    ASSERT_EQ(run({"gen-fixtures", own.string(), "--scenarios", c.first, "--format", "csv-dir",
                   "-o", root.string()})
                  .status,
              0);
    fs::remove(root / c.at);
    if (c.linked)
      fs::create_hard_link(own, root / c.at);
    else
      korvane::testing::write_file_at(root / c.at, program);
    const std::string input = c.linked ? own.string() : (root / c.at).string();
    const auto before = tree(root);
    const auto r =
        run({"gen-fixtures", input, "--seed", "9", "--format", "csv-dir", "-o", root.string()});
    EXPECT_EQ(read_file(root / c.at), program);
    EXPECT_EQ(read_file(own), program);
    if (c.refused) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "error: Cannot write output directory: '" + (root / c.at).string() +
                           "' is an input of this run\n");
      EXPECT_EQ(tree(root), before);
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }
}

TEST(GenFixturesCommand, CorpusProgramsInEveryMode) {
  KORVANE_REQUIRE_CORPUS();
  std::vector<std::string> copy_dirs;
  std::vector<std::string> callee_dirs;
  for (const auto& e : fs::recursive_directory_iterator(korvane::testing::corpus_dir())) {
    if (!e.is_directory()) continue;
    const std::string name = e.path().filename().string();
    if (name.rfind("cpy", 0) == 0) copy_dirs.push_back(e.path().string());
    if (name == "cbl") callee_dirs.push_back(e.path().string());
  }
  std::sort(copy_dirs.begin(), copy_dirs.end());
  std::sort(callee_dirs.begin(), callee_dirs.end());
  // Empty stand-ins for the system copybooks the corpus does not ship.
  copy_dirs.push_back((korvane::testing::fixtures_dir() / "cli" / "system-copybooks").string());
  ASSERT_FALSE(callee_dirs.empty());
  const std::vector<std::string> modes = {"happy", "branches", "all"};
  for (const auto& program : korvane::testing::cli_corpus_sample()) {
    // The three modes of one program run side by side.
    std::vector<pid_t> pids;
    std::vector<fs::path> outs;
    for (std::size_t m = 0; m < modes.size(); ++m) {
      std::vector<std::string> args = {
          "gen-fixtures", program.string(), "--seed", "1", "--rows", "2", "--scenarios", modes[m]};
      for (const std::string& dir : copy_dirs) args.insert(args.end(), {"--copybook-path", dir});
      for (const std::string& dir : callee_dirs) args.insert(args.end(), {"--callee-path", dir});
      const fs::path scratch = fresh_dir("corpus-" + modes[m]);
      if (modes[m] == "all") {
        args.insert(args.end(), {"--format", "csv-dir", "-o", (scratch / "out").string()});
      } else {
        args.push_back("--compact");
      }
      outs.push_back(scratch);
      pids.push_back(korvane::testing::start_korvane(args, scratch / "stdout", scratch / "stderr"));
    }
    for (std::size_t m = 0; m < modes.size(); ++m) {
      const auto r =
          korvane::testing::finish_korvane(pids[m], outs[m] / "stdout", outs[m] / "stderr");
      ASSERT_EQ(r.status, 0) << program << " " << modes[m] << "\n" << r.err;
      if (modes[m] == "all") {
        EXPECT_TRUE(fs::exists(outs[m] / "out" / "MANIFEST.json")) << program;
      } else if (modes[m] == "happy") {
        EXPECT_EQ(r.json()["scenarios"].size(), 1u) << program;
      } else {
        EXPECT_TRUE(r.json()["scenario_coverage"].is_object()) << program;
      }
    }
  }
}

// One generated cell in the record's byte form (DISPLAY usage): numbers
// zero-filled with the implied decimal point dropped, text padded.
std::string byte_form(const Json& layout_field, const std::string& cell) {
  const auto size = static_cast<std::size_t>(layout_field["size"].get<std::int64_t>());
  if (layout_field["category"] != "NUMERIC") return (cell + std::string(size, ' ')).substr(0, size);
  EXPECT_FALSE(layout_field["is_signed"].get<bool>()) << "unsigned fields only";
  const auto decimals =
      static_cast<std::size_t>(layout_field["decimal_digits"].get<std::int64_t>());
  const std::size_t point = cell.find('.');
  std::string whole = cell.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : cell.substr(point + 1);
  fraction = (fraction + std::string(decimals, '0')).substr(0, decimals);
  const std::size_t digits = size - decimals;
  whole = std::string(digits > whole.size() ? digits - whole.size() : 0, '0') + whole;
  return whole + fraction;
}

// Runs `command` through the shell; its exit status.
int shell(const std::string& command) {
  const int rc = std::system(command.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string without_leading_zeros(std::string digits) {
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? "0" : digits.substr(first);
}

// The bundle's expectations hold for the program compiled by GnuCOBOL and
// run on the rows the bundle generated for its input file.
TEST(GenFixturesCommand, GnuCobolRunMeetsTheExpectations) {
  if (shell("command -v cobc >/dev/null 2>&1") != 0) GTEST_SKIP() << "cobc absent";
  const auto gen = run({"gen-fixtures", fxmain(), "--callee-path", fixture_dir().string(), "--rows",
                        "3", "--seed", "11"});
  ASSERT_EQ(gen.status, 0) << gen.err;
  const Json bundle = gen.json();
  ASSERT_EQ(bundle["unresolved"], Json::array());
  const Json& scenario = bundle["scenarios"][0];

  // The input file, from the READ fixture's rows.
  const fs::path dir = fresh_dir("cobc");
  std::string records;
  std::vector<std::string> expected_rows;
  for (const Json& fixture : scenario["fixtures"]) {
    if (fixture["category"] != "READ") continue;
    for (const Json& row : fixture["sequence"]) {
      std::string record;
      std::string shown = "ROW";
      for (const Json& layout_field : fixture["layout"]) {
        const std::string bytes =
            byte_form(layout_field, row[layout_field["column"].get<std::string>()]);
        record += bytes;
        shown += " " + bytes;
      }
      records += record + "\n";
      expected_rows.push_back(shown);
    }
  }
  ASSERT_EQ(expected_rows.size(), 3u);
  korvane::testing::write_file_at(dir / "fxorders.dat", records);

  const std::string q = "'";
  ASSERT_EQ(shell("cd " + q + dir.string() + q + " && cobc -x -o fxmain " + q + fxmain() + q + " " +
                  q + (fixture_dir() / "FXPRICE.cbl").string() + q +
                  " >cobc.log 2>&1 && ./fxmain >run.txt 2>&1"),
            0)
      << read_file(dir / "cobc.log") << read_file(dir / "run.txt");
  std::vector<std::string> lines;
  {
    std::istringstream in(read_file(dir / "run.txt"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }

  // Every boundary with a fixture is invoked as often as the bundle says.
  int counts = 0;
  int fields = 0;
  for (const Json& e : scenario["expectations"]) {
    if (e["kind"] == "call_count") {
      const std::string marker = "AT " + e["ref"].get<std::string>();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), marker), e["value"].get<std::int64_t>())
          << marker;
      ++counts;
    } else if (e["kind"] == "field_equals") {
      // The program shows each such field on a line "NAME=value".
      std::string name = e["ref"].get<std::string>();
      name = name.substr(name.rfind('.') + 1);
      const std::string value = e["value"].get<std::string>();
      const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind(name + "=", 0) == 0;
      });
      ASSERT_NE(line, lines.end()) << name;
      std::string shown = line->substr(name.size() + 1);
      shown.erase(shown.find_last_not_of(' ') + 1);
      const bool digits =
          !shown.empty() && shown.find_first_not_of("0123456789") == std::string::npos;
      EXPECT_EQ(digits ? without_leading_zeros(shown) : shown, value) << name;
      ++fields;
    }
  }
  EXPECT_EQ(counts, 4);  // CALL, OPEN, READ, CLOSE
  EXPECT_EQ(fields, 2);  // WS-BANNER and WS-LIMIT
  // The program read exactly the generated rows, each with the fixture's
  // ordinary status, and met end of file with its terminal status.
  std::vector<std::string> rows;
  std::vector<std::string> statuses;
  for (const std::string& l : lines) {
    if (l.rfind("ROW ", 0) == 0) rows.push_back(l);
    if (l.rfind("READ-STATUS ", 0) == 0) statuses.push_back(l.substr(12));
  }
  EXPECT_EQ(rows, expected_rows);
  const Json& read = scenario["fixtures"][2];
  ASSERT_EQ(read["category"], "READ");
  EXPECT_EQ(statuses, std::vector<std::string>(3, read["status"]["WS-ORDER-STATUS"]));
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "END-STATUS " + read["terminal"]["WS-ORDER-STATUS"].get<std::string>()),
            1);
}

// Every call count a bundle states, in every scenario of every mode, is what
// the program does when GnuCOBOL runs it on the scenario's rows: sites that
// each call once add up under one id (two OPENs of a file), a paragraph
// performed twice or by a loop gets no count of one, a WHEN sharing its
// statements with the next reaches them, the happy path, which takes no
// arm, counts no site under one, and an empty input file ends the READ
// loop its priming READ would enter; at 0, 1 and 2 rows alike.
TEST(GenFixturesCommand, GnuCobolRunMeetsEveryScenariosCallCounts) {
  if (shell("command -v cobc >/dev/null 2>&1") != 0) GTEST_SKIP() << "cobc absent";
  const fs::path dir = fresh_dir("cobc-counts");
  const std::string program = (dir / "FXCOUNT.cbl").string();
  korvane::testing::write_file_at(program,
                                  "       IDENTIFICATION DIVISION.\n"
                                  "       PROGRAM-ID. FXCOUNT.\n"
                                  "       ENVIRONMENT DIVISION.\n"
                                  "       INPUT-OUTPUT SECTION.\n"
                                  "       FILE-CONTROL.\n"
                                  "           SELECT IN-FILE ASSIGN TO 'fxcount.dat'\n"
                                  "               ORGANIZATION IS LINE SEQUENTIAL.\n"
                                  "           SELECT OUT-FILE ASSIGN TO 'fxcount.out'\n"
                                  "               ORGANIZATION IS LINE SEQUENTIAL.\n"
                                  "       DATA DIVISION.\n"
                                  "       FILE SECTION.\n"
                                  "       FD IN-FILE.\n"
                                  "       01 IN-REC.\n"
                                  "           05 IN-K PIC 9.\n"
                                  "           05 IN-J PIC 9.\n"
                                  "       FD OUT-FILE.\n"
                                  "       01 OUT-REC PIC X(4).\n"
                                  "       WORKING-STORAGE SECTION.\n"
                                  "       01 WS-EOF PIC X VALUE 'N'.\n"
                                  "       01 WS-ARG PIC X(4) VALUE 'ARG '.\n"
                                  "       PROCEDURE DIVISION.\n"
                                  "       MAIN-PARA.\n"
                                  "           DISPLAY 'AT OPEN:IN-FILE'\n"
                                  "           OPEN INPUT IN-FILE\n"
                                  "           DISPLAY 'AT READ:IN-FILE'\n"
                                  "           READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ\n"
                                  "           EVALUATE IN-K\n"
                                  "           WHEN 1\n"
                                  "           WHEN 2\n"
                                  "               DISPLAY 'AT CALL:SUBX'\n"
                                  "               CALL 'SUBX' USING WS-ARG\n"
                                  "           WHEN OTHER\n"
                                  "               CONTINUE\n"
                                  "           END-EVALUATE\n"
                                  "           IF IN-J = 5\n"
                                  "               DISPLAY 'J IS 5'\n"
                                  "           END-IF\n"
                                  "           PERFORM TWICE-P\n"
                                  "           PERFORM TWICE-P\n"
                                  "           PERFORM THRICE-P 3 TIMES\n"
                                  "           DISPLAY 'AT OPEN:OUT-FILE'\n"
                                  "           OPEN OUTPUT OUT-FILE\n"
                                  "           DISPLAY 'AT CLOSE:OUT-FILE'\n"
                                  "           CLOSE OUT-FILE\n"
                                  "           DISPLAY 'AT OPEN:OUT-FILE'\n"
                                  "           OPEN OUTPUT OUT-FILE\n"
                                  "           DISPLAY 'AT CLOSE:OUT-FILE'\n"
                                  "           CLOSE OUT-FILE\n"
                                  "           PERFORM UNTIL WS-EOF = 'Y'\n"
                                  "               DISPLAY 'AT READ:IN-FILE'\n"
                                  "               READ IN-FILE AT END MOVE 'Y' TO WS-EOF END-READ\n"
                                  "           END-PERFORM\n"
                                  "           DISPLAY 'AT CLOSE:IN-FILE'\n"
                                  "           CLOSE IN-FILE\n"
                                  "           STOP RUN.\n"
                                  "       TWICE-P.\n"
                                  "           DISPLAY 'AT CALL:SUBZ'\n"
                                  "           CALL 'SUBZ' USING WS-ARG.\n"
                                  "       THRICE-P.\n"
                                  "           DISPLAY 'AT CALL:SUBY'\n"
                                  "           CALL 'SUBY' USING WS-ARG.\n");
  std::string callees;
  for (const std::string name : {"SUBX", "SUBY", "SUBZ"}) {
    const std::string callee = (dir / (name + ".cbl")).string();
    korvane::testing::write_file_at(callee,
                                    "       IDENTIFICATION DIVISION.\n"
                                    "       PROGRAM-ID. " +
                                        name +
                                        ".\n"
                                        "       DATA DIVISION.\n"
                                        "       LINKAGE SECTION.\n"
                                        "       01 L PIC X(4).\n"
                                        "       PROCEDURE DIVISION USING L.\n"
                                        "           GOBACK.\n");
    callees += " '" + callee + "'";
  }
  const std::string q = "'";
  ASSERT_EQ(shell("cd " + q + dir.string() + q + " && cobc -std=ibm -x -o fxcount " + q + program +
                  q + callees + " >cobc.log 2>&1"),
            0)
      << read_file(dir / "cobc.log");
  std::set<std::string> counted_ids;
  for (const std::string rows : {"0", "1", "2"})
    for (const std::string mode : {"happy", "branches", "all"}) {
      const auto gen =
          run({"gen-fixtures", program, "--rows", rows, "--seed", "3", "--scenarios", mode});
      ASSERT_EQ(gen.status, 0) << gen.err;
      const Json bundle = gen.json();
      for (const Json& scenario : bundle["scenarios"]) {
        SCOPED_TRACE(rows + " rows, " + mode + ": " + scenario["name"].get<std::string>());
        std::string records;
        for (const Json& fixture : scenario["fixtures"]) {
          if (fixture["category"] != "READ") continue;
          for (const Json& row : fixture["sequence"]) {
            for (const Json& layout_field : fixture["layout"])
              records += byte_form(layout_field, row[layout_field["column"].get<std::string>()]);
            records += "\n";
          }
          break;  // both READ sites read one file
        }
        korvane::testing::write_file_at(dir / "fxcount.dat", records);
        ASSERT_EQ(shell("cd " + q + dir.string() + q + " && ./fxcount >run.txt 2>&1"), 0)
            << read_file(dir / "run.txt");
        std::vector<std::string> lines;
        std::istringstream in(read_file(dir / "run.txt"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::map<std::string, std::int64_t> stated;
        for (const Json& e : scenario["expectations"]) {
          if (e["kind"] != "call_count") continue;
          const std::string id = e["ref"].get<std::string>();
          const std::int64_t times = e["value"].get<std::int64_t>();
          EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT " + id), times) << id;
          // One id, one count: sites that each call once are stated once.
          if (id.rfind("READ:", 0) != 0) EXPECT_TRUE(stated.emplace(id, times).second) << id;
          counted_ids.insert(id);
        }
        // Performed twice and three times: no count of one.
        EXPECT_FALSE(stated.count("CALL:SUBZ"));
        EXPECT_FALSE(stated.count("CALL:SUBY"));
        if (mode == "happy") EXPECT_FALSE(stated.count("CALL:SUBX"));
      }
    }
  // The counts the bundles can know are stated, the shared WHEN's among them.
  for (const char* id : {"OPEN:IN-FILE", "READ:IN-FILE", "CALL:SUBX", "OPEN:OUT-FILE",
                         "CLOSE:OUT-FILE", "CLOSE:IN-FILE"})
    EXPECT_TRUE(counted_ids.count(id)) << id;
}

}  // namespace

namespace {

// An arm whose witness is a WORKING-STORAGE field no fixture supplies is
// unconstrained: the scenario lists the field, the bundle notes it, and
// --strict refuses the bundle.
TEST(GenFixturesCommand, AWitnessNoFixtureSuppliesLeavesItsArmUnconstrained) {
  const fs::path dir = fresh_dir("unconstrained");
  const std::string program = (dir / "WSARM.cbl").string();
  korvane::testing::write_file_at(program,
                                  "       IDENTIFICATION DIVISION.\n"
                                  "       PROGRAM-ID. WSARM.\n"
                                  "       DATA DIVISION.\n"
                                  "       WORKING-STORAGE SECTION.\n"
                                  "       01 WS-MODE PIC X.\n"
                                  "       01 WS-IN PIC 9.\n"
                                  "       01 FLAG PIC X.\n"
                                  "       PROCEDURE DIVISION.\n"
                                  "       MAIN-PARA.\n"
                                  "           ACCEPT WS-IN\n"
                                  "           IF WS-MODE = 'B' MOVE 'Y' TO FLAG END-IF\n"
                                  "           IF WS-IN > 5 MOVE 'Z' TO FLAG END-IF\n"
                                  "           DISPLAY FLAG\n"
                                  "           STOP RUN.\n");
  const auto lax = run({"gen-fixtures", program, "--scenarios", "branches", "--seed", "1"});
  ASSERT_EQ(lax.status, 0) << lax.err;
  const Json doc = lax.json();
  ASSERT_EQ(doc["scenarios"].size(), 2u);
  for (const Json& scenario : doc["scenarios"]) {
    // WS-IN comes from the ACCEPT: it steers its arm; WS-MODE steers none.
    EXPECT_EQ(scenario["unconstrained"], Json::array({"WS-MODE"})) << scenario.dump();
  }
  EXPECT_EQ(doc["unresolved"],
            Json::array({"'MAIN-PARA: ELSE': witness WS-MODE = 'X' is supplied by no fixture; "
                         "its arm is unconstrained",
                         "'MAIN-PARA: THEN': witness WS-MODE = 'B' is supplied by no fixture; "
                         "its arm is unconstrained"}));
  const auto strict =
      run({"gen-fixtures", program, "--scenarios", "branches", "--seed", "1", "--strict"});
  EXPECT_EQ(strict.status, 2);
  EXPECT_EQ(strict.out, "");
  EXPECT_EQ(strict.err.rfind("error: 2 unresolved item(s) in strict mode:\n", 0), 0u) << strict.err;
}

}  // namespace

namespace {

// A record of the less common shapes: P scaling either side of the digits,
// binary and with a separate sign, COMP-1 and COMP-2, edited fields (signed
// ones too), PIC A, and the count of a WORKING-STORAGE table. No packed item
// has P positions: GnuCOBOL 3 misreads those, where IBM's compiler does not.
const char* kShapesRecord =
    "       01 SHAPE-REC.\n"
    "           05 SH-HUNDREDS PIC 9PP.\n"
    "           05 SH-TINY PIC SVPP9 SIGN LEADING SEPARATE.\n"
    "           05 SH-BINARY PIC S99P(3) COMP.\n"
    "           05 SH-FLOAT COMP-1.\n"
    "           05 SH-DOUBLE COMP-2.\n"
    "           05 SH-CASH PIC $$$9.\n"
    "           05 SH-NET PIC -ZZ9.\n"
    "           05 SH-CREDIT PIC ZZ9.99CR.\n"
    "           05 SH-CODE PIC A(4).\n"
    "           05 SH-COUNT PIC 9.\n";

std::string shapes_program() {
  return std::string(
             "       IDENTIFICATION DIVISION.\n"
             "       PROGRAM-ID. SHAPES.\n"
             "       ENVIRONMENT DIVISION.\n"
             "       INPUT-OUTPUT SECTION.\n"
             "       FILE-CONTROL.\n"
             "           SELECT SHAPE-FILE ASSIGN TO 'shapes.dat'\n"
             "               ORGANIZATION IS SEQUENTIAL\n"
             "               FILE STATUS IS WS-STATUS.\n"
             "       DATA DIVISION.\n"
             "       FILE SECTION.\n"
             "       FD SHAPE-FILE.\n") +
         kShapesRecord +
         "       WORKING-STORAGE SECTION.\n"
         "       01 WS-STATUS PIC XX.\n"
         "       01 WS-EOF PIC X VALUE 'N'.\n"
         "       01 WS-LINES.\n"
         "           05 WS-LINE PIC X(2) OCCURS 1 TO 6 DEPENDING ON SH-COUNT.\n"
         "       01 WS-NUM PIC S9(9)V9(9).\n"
         "       01 SHOWN PIC -9(9).9(9).\n"
         "       PROCEDURE DIVISION.\n"
         "       MAIN-PARA.\n"
         "           DISPLAY 'AT OPEN:SHAPE-FILE'\n"
         "           OPEN INPUT SHAPE-FILE\n"
         "           PERFORM UNTIL WS-EOF = 'Y'\n"
         "               DISPLAY 'AT READ:SHAPE-FILE'\n"
         "               READ SHAPE-FILE\n"
         "                   AT END MOVE 'Y' TO WS-EOF\n"
         "                   NOT AT END PERFORM SHOW-ROW\n"
         "               END-READ\n"
         "           END-PERFORM\n"
         "           DISPLAY 'END-STATUS ' WS-STATUS\n"
         "           DISPLAY 'AT CLOSE:SHAPE-FILE'\n"
         "           CLOSE SHAPE-FILE\n"
         "           STOP RUN.\n"
         "       SHOW-ROW.\n"
         "           DISPLAY 'READ-STATUS ' WS-STATUS\n"
         "           IF SH-FLOAT > 1.5 DISPLAY 'ARM THEN'\n"
         "           ELSE DISPLAY 'ARM ELSE' END-IF\n"
         "           IF SH-HUNDREDS > 850 DISPLAY 'ARM HUNDREDS' END-IF\n"
         "           EVALUATE SH-HUNDREDS\n"
         "               WHEN 100\n"
         "               WHEN 200\n"
         "                   DISPLAY 'ARM SHARED'\n"
         "               WHEN 300\n"
         "                   CONTINUE\n"
         "               WHEN OTHER\n"
         "                   DISPLAY 'ARM OTHER'\n"
         "           END-EVALUATE\n"
         "           MOVE SH-HUNDREDS TO SHOWN DISPLAY 'SH-HUNDREDS=' SHOWN\n"
         "           MOVE SH-TINY TO SHOWN DISPLAY 'SH-TINY=' SHOWN\n"
         "           MOVE SH-BINARY TO SHOWN DISPLAY 'SH-BINARY=' SHOWN\n"
         "           MOVE SH-FLOAT TO SHOWN DISPLAY 'SH-FLOAT=' SHOWN\n"
         "           MOVE SH-DOUBLE TO SHOWN DISPLAY 'SH-DOUBLE=' SHOWN\n"
         "           MOVE SH-CASH TO WS-NUM MOVE WS-NUM TO SHOWN\n"
         "           DISPLAY 'SH-CASH=' SHOWN\n"
         "           MOVE SH-NET TO WS-NUM MOVE WS-NUM TO SHOWN\n"
         "           DISPLAY 'SH-NET=' SHOWN\n"
         "           MOVE SH-CREDIT TO WS-NUM MOVE WS-NUM TO SHOWN\n"
         "           DISPLAY 'SH-CREDIT=' SHOWN\n"
         "           DISPLAY 'SH-CODE=' SH-CODE\n"
         "           MOVE SH-COUNT TO SHOWN DISPLAY 'SH-COUNT=' SHOWN\n"
         "           MOVE 'XX' TO WS-LINE(SH-COUNT).\n";
}

// A program that stores each generated cell into its field the way the
// compiler stores a value (numbers through NUMVAL, text moved) and writes
// the records: the bytes are the compiler's, never a guess of the test's.
// The cells come one a line, after a line with the row count.
std::string record_writer(const Json& layout) {
  std::string out = std::string(
                        "       IDENTIFICATION DIVISION.\n"
                        "       PROGRAM-ID. SHWRITE.\n"
                        "       ENVIRONMENT DIVISION.\n"
                        "       INPUT-OUTPUT SECTION.\n"
                        "       FILE-CONTROL.\n"
                        "           SELECT SHAPE-FILE ASSIGN TO 'shapes.dat'\n"
                        "               ORGANIZATION IS SEQUENTIAL.\n"
                        "           SELECT CELL-FILE ASSIGN TO 'cells.txt'\n"
                        "               ORGANIZATION IS LINE SEQUENTIAL.\n"
                        "       DATA DIVISION.\n"
                        "       FILE SECTION.\n"
                        "       FD SHAPE-FILE.\n") +
                    kShapesRecord +
                    "       FD CELL-FILE.\n"
                    "       01 CELL-LINE PIC X(40).\n"
                    "       WORKING-STORAGE SECTION.\n"
                    "       01 ROW-COUNT PIC 9(4).\n"
                    "       PROCEDURE DIVISION.\n"
                    "           OPEN INPUT CELL-FILE OUTPUT SHAPE-FILE\n"
                    "           READ CELL-FILE\n"
                    "           COMPUTE ROW-COUNT = FUNCTION NUMVAL(CELL-LINE)\n"
                    "           PERFORM ROW-COUNT TIMES\n";
  for (const Json& field : layout) {
    const std::string name = field["name"].get<std::string>();
    const std::string category = field["category"].get<std::string>();
    out += "               READ CELL-FILE\n";
    if (category == "NUMERIC" || category == "NUMERIC_EDITED" || category == "FLOAT")
      out += "               COMPUTE " + name + " = FUNCTION NUMVAL(CELL-LINE)\n";
    else
      out += "               MOVE CELL-LINE TO " + name + "\n";
  }
  return out +
         "               WRITE SHAPE-REC\n"
         "           END-PERFORM\n"
         "           CLOSE CELL-FILE SHAPE-FILE\n"
         "           STOP RUN.\n";
}

// Whether the value the program shows is the generated cell: exactly for
// fixed-point fields; a floating-point item within its own precision.
bool holds(const std::string& category, const std::string& cell, const std::string& shown) {
  using korvane::support::Decimal;
  if (category == "ALPHABETIC") return shown == cell;
  const auto a = Decimal::from_string(cell);
  const auto b = Decimal::from_string(shown);
  if (!a || !b) return false;
  if (category != "FLOAT") return a->compare(*b) == 0;
  const double x = std::stod(cell), y = std::stod(shown);
  return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x));
}

// The fixtures gen-fixtures makes for the new shapes, in the happy path and
// in each branch scenario, stored by GnuCOBOL into the record and read by
// the program (with run-time subscript checks): every value the generator
// gave is the value the field holds, the count of the WORKING-STORAGE table
// stays within its bounds, each boundary is invoked as often as the bundle
// expects with the statuses it gives, and a branch scenario takes its arm,
// also a WHEN phrase that shares the statements of the next one.
TEST(GenFixturesCommand, GnuCobolRunsTheLessCommonShapesOnTheirRows) {
  if (shell("command -v cobc >/dev/null 2>&1") != 0) GTEST_SKIP() << "cobc absent";
  const fs::path dir = fresh_dir("cobc-shapes");
  const std::string program = korvane::testing::write_file_at(dir / "SHAPES.cbl", shapes_program());
  const std::string q = "'";
  const auto happy = run({"gen-fixtures", program, "--rows", "4", "--seed", "4"});
  ASSERT_EQ(happy.status, 0) << happy.err;
  const auto branches =
      run({"gen-fixtures", program, "--rows", "3", "--seed", "9", "--scenarios", "branches"});
  ASSERT_EQ(branches.status, 0) << branches.err;
  std::vector<Json> scenarios;
  for (const auto* bundle : {&happy, &branches}) {
    const Json doc = bundle->json();
    for (const Json& s : doc["scenarios"]) scenarios.push_back(s);
  }
  ASSERT_GE(scenarios.size(), 3u);  // the happy path and the branches

  const Json* layout = nullptr;
  for (const Json& fixture : scenarios[0]["fixtures"])
    if (fixture["category"] == "READ") layout = &fixture["layout"];
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->size(), 10u);
  korvane::testing::write_file_at(dir / "SHWRITE.cbl", record_writer(*layout));
  ASSERT_EQ(shell("cd " + q + dir.string() + q +
                  " && cobc -x -std=ibm -o shwrite SHWRITE.cbl >cobc.log 2>&1"
                  " && cobc -x -std=ibm -debug -o shapes SHAPES.cbl >>cobc.log 2>&1"),
            0)
      << read_file(dir / "cobc.log");

  int evaluate_arms = 0;
  for (const Json& scenario : scenarios) {
    const std::string name = scenario["name"].get<std::string>();
    SCOPED_TRACE(name);
    const Json* read = nullptr;
    for (const Json& fixture : scenario["fixtures"])
      if (fixture["category"] == "READ") read = &fixture;
    ASSERT_NE(read, nullptr);
    const Json& rows = (*read)["sequence"];
    std::string cells = std::to_string(rows.size()) + "\n";
    for (const Json& row : rows)
      for (const Json& field : *layout)
        cells += row[field["column"].get<std::string>()].get<std::string>() + "\n";
    korvane::testing::write_file_at(dir / "cells.txt", cells);
    ASSERT_EQ(shell("cd " + q + dir.string() + q +
                    " && ./shwrite >write.txt 2>&1 && ./shapes >run.txt 2>&1"),
              0)
        << read_file(dir / "write.txt") << read_file(dir / "run.txt");
    std::vector<std::string> lines;
    {
      std::istringstream in(read_file(dir / "run.txt"));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }

    // Each row's values as the program holds them, in row order.
    std::map<std::string, std::vector<std::string>> shown;
    for (const std::string& l : lines) {
      const std::size_t eq = l.find('=');
      if (eq != std::string::npos && l.rfind("SH-", 0) == 0) {
        std::string value = l.substr(eq + 1);
        value.erase(value.find_last_not_of(' ') + 1);
        shown[l.substr(0, eq)].push_back(value);
      }
    }
    for (const Json& field : *layout) {
      const std::string column = field["column"].get<std::string>();
      const std::string category = field["category"].get<std::string>();
      ASSERT_EQ(shown[column].size(), rows.size()) << column;
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const std::string cell = rows[r][column].get<std::string>();
        EXPECT_TRUE(holds(category, cell, shown[column][r]))
            << column << " row " << r << ": generated " << cell << ", held " << shown[column][r];
      }
    }
    for (const std::string& code : shown["SH-CODE"])
      for (char c : code) EXPECT_TRUE(std::isupper(static_cast<unsigned char>(c))) << code;
    for (const std::string& count : shown["SH-COUNT"]) {
      const double n = std::stod(count);
      EXPECT_TRUE(n >= 1 && n <= 6) << count;
    }

    int counts = 0;
    for (const Json& e : scenario["expectations"]) {
      if (e["kind"] != "call_count") continue;
      const std::string marker = "AT " + e["ref"].get<std::string>();
      EXPECT_EQ(std::count(lines.begin(), lines.end(), marker), e["value"].get<std::int64_t>())
          << marker;
      ++counts;
    }
    EXPECT_EQ(counts, 3);  // OPEN, READ, CLOSE
    const std::string status = (*read)["status"]["WS-STATUS"].get<std::string>();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "READ-STATUS " + status),
              static_cast<std::ptrdiff_t>(rows.size()));
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "END-STATUS " + (*read)["terminal"]["WS-STATUS"].get<std::string>()),
              1);
    // A branch scenario's rows take the arm it targets, row after row: the
    // COMP-1 test's either way, the P-scaled field's THEN (only 900 passes
    // 850) and its ELSE.
    const std::string intent = scenario["intent"].get<std::string>();
    const auto rows_showing = [&](const std::string& line) {
      return std::count(lines.begin(), lines.end(), line);
    };
    const auto n = static_cast<std::ptrdiff_t>(rows.size());
    if (intent.find("@_IF_1/THEN") != std::string::npos) EXPECT_EQ(rows_showing("ARM THEN"), n);
    if (intent.find("@_IF_1/ELSE") != std::string::npos) EXPECT_EQ(rows_showing("ARM ELSE"), n);
    if (intent.find("@_IF_2/THEN") != std::string::npos) EXPECT_EQ(rows_showing("ARM HUNDREDS"), n);
    if (intent.find("@_IF_2/ELSE") != std::string::npos) EXPECT_EQ(rows_showing("ARM HUNDREDS"), 0);
    // WHEN 100 has no statement of its own: it runs WHEN 200's.
    for (const char* arm : {"@_EV_3/WHEN_1", "@_EV_3/WHEN_2"}) {
      if (intent.find(arm) == std::string::npos) continue;
      ++evaluate_arms;
      EXPECT_EQ(rows_showing("ARM SHARED"), n);
    }
    if (intent.find("@_EV_3/WHEN_3") != std::string::npos) {
      ++evaluate_arms;
      EXPECT_EQ(rows_showing("ARM SHARED") + rows_showing("ARM OTHER"), 0);
    }
    if (intent.find("@_EV_3/WHEN_OTHER") != std::string::npos) {
      ++evaluate_arms;
      EXPECT_EQ(rows_showing("ARM OTHER"), n);
    }
  }
  EXPECT_EQ(evaluate_arms, 4);  // each arm of the EVALUATE has its scenario
}

}  // namespace

namespace {

// The CALLs of a program sit in EVALUATE and IF arms, in a paragraph one
// arm performs, in a loop, and twice under one id; an ACCEPT sits in an IF
// arm. Each site shows "AT <boundary
// id>" before it runs.
const char* kCallPathProgram =
    "       IDENTIFICATION DIVISION.\n"
    "       PROGRAM-ID. CALLPATH.\n"
    "       ENVIRONMENT DIVISION.\n"
    "       INPUT-OUTPUT SECTION.\n"
    "       FILE-CONTROL.\n"
    "           SELECT IN-FILE ASSIGN TO 'callpath.dat'\n"
    "               ORGANIZATION IS LINE SEQUENTIAL.\n"
    "       DATA DIVISION.\n"
    "       FILE SECTION.\n"
    "       FD IN-FILE.\n"
    "       01 IN-REC.\n"
    "           05 IN-KIND PIC X.\n"
    "           05 IN-FLAG PIC X.\n"
    "           05 IN-MORE PIC X.\n"
    "       WORKING-STORAGE SECTION.\n"
    "       01 WS-ANSWER PIC X(4).\n"
    "       PROCEDURE DIVISION.\n"
    "       MAIN-PARA.\n"
    "           DISPLAY 'AT OPEN:IN-FILE'\n"
    "           OPEN INPUT IN-FILE\n"
    "           DISPLAY 'AT READ:IN-FILE'\n"
    "           READ IN-FILE\n"
    "           EVALUATE IN-KIND\n"
    "               WHEN 'A'\n"
    "                   DISPLAY 'AT CALL:SUBQ'\n"
    "                   CALL 'SUBQ' USING IN-REC\n"
    "                   PERFORM 2 TIMES\n"
    "                       DISPLAY 'AT CALL:SUBV'\n"
    "                       CALL 'SUBV' USING IN-REC\n"
    "                   END-PERFORM\n"
    "               WHEN 'B'\n"
    "                   IF IN-FLAG = 'Y'\n"
    "                       DISPLAY 'AT CALL:SUBR'\n"
    "                       CALL 'SUBR' USING IN-REC\n"
    "                   END-IF\n"
    "               WHEN 'C'\n"
    "                   PERFORM CALL-SUBS\n"
    "               WHEN OTHER\n"
    "                   DISPLAY 'NO CALL'\n"
    "           END-EVALUATE\n"
    "           IF IN-MORE = 'Y'\n"
    "               DISPLAY 'AT CALL:SUBQ'\n"
    "               CALL 'SUBQ' USING IN-REC\n"
    "               DISPLAY 'AT ACCEPT:WS-ANSWER'\n"
    "               ACCEPT WS-ANSWER\n"
    "           ELSE\n"
    "               DISPLAY 'AT CALL:SUBT'\n"
    "               CALL 'SUBT' USING IN-REC\n"
    "           END-IF\n"
    "           DISPLAY 'AT CLOSE:IN-FILE'\n"
    "           CLOSE IN-FILE\n"
    "           STOP RUN.\n"
    "       CALL-SUBS.\n"
    "           DISPLAY 'AT CALL:SUBS'\n"
    "           CALL 'SUBS' USING IN-REC.\n";

std::string stub_program(const std::string& name) {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. " +
         name +
         ".\n"
         "       DATA DIVISION.\n"
         "       LINKAGE SECTION.\n"
         "       01 LK-REC PIC X(3).\n"
         "       PROCEDURE DIVISION USING LK-REC.\n"
         "           GOBACK.\n";
}

}  // namespace

// A branch scenario expects the calls its own arms make: GnuCOBOL runs each
// scenario's row, and for every boundary id the bundle counts, the sites of
// that id run as often as the counts of the id add up to. A CALL in an arm
// the scenario never takes is expected 0 times, not once; one the run may
// or may not reach is not counted.
TEST(GenFixturesCommand, GnuCobolRunMakesTheCallsEachScenarioExpects) {
  if (shell("command -v cobc >/dev/null 2>&1") != 0) GTEST_SKIP() << "cobc absent";
  const fs::path dir = fresh_dir("cobc-call-paths");
  const std::string program =
      korvane::testing::write_file_at(dir / "CALLPATH.cbl", kCallPathProgram);
  std::string sources = "CALLPATH.cbl";
  for (const char* stub : {"SUBQ", "SUBR", "SUBS", "SUBT", "SUBV"}) {
    korvane::testing::write_file_at(dir / (std::string(stub) + ".cbl"), stub_program(stub));
    sources += std::string(" ") + stub + ".cbl";
  }
  const std::string q = "'";
  ASSERT_EQ(shell("cd " + q + dir.string() + q + " && cobc -x -std=ibm -o callpath " + sources +
                  " >cobc.log 2>&1"),
            0)
      << read_file(dir / "cobc.log");
  for (const char* mode : {"branches", "all"}) {
    SCOPED_TRACE(mode);
    const auto gen =
        run({"gen-fixtures", program, "--rows", "1", "--seed", "5", "--scenarios", mode});
    ASSERT_EQ(gen.status, 0) << gen.err;
    const Json doc = gen.json();
    ASSERT_GE(doc["scenarios"].size(), 4u);
    // Boundary id -> its counts added up, per scenario intent.
    std::map<std::string, std::map<std::string, std::int64_t>> by_intent;
    for (const Json& scenario : doc["scenarios"]) {
      SCOPED_TRACE(scenario["name"].get<std::string>());
      const Json* read = nullptr;
      for (const Json& fixture : scenario["fixtures"])
        if (fixture["category"] == "READ") read = &fixture;
      ASSERT_NE(read, nullptr);
      if ((*read)["sequence"].empty()) continue;  // an empty input: the READ fails at once
      std::string record;
      for (const Json& field : (*read)["layout"])
        record += byte_form(field, (*read)["sequence"][0][field["column"].get<std::string>()]);
      korvane::testing::write_file_at(dir / "callpath.dat", record + "\n");
      ASSERT_EQ(shell("cd " + q + dir.string() + q + " && ./callpath </dev/null >run.txt 2>&1"), 0)
          << read_file(dir / "run.txt");
      std::vector<std::string> lines;
      {
        std::istringstream in(read_file(dir / "run.txt"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
      }
      std::map<std::string, std::int64_t> counted;
      for (const Json& e : scenario["expectations"]) {
        if (e["kind"] == "call_count")
          counted[e["ref"].get<std::string>()] += e["value"].get<std::int64_t>();
      }
      for (const auto& [id, times] : counted) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "AT " + id), times)
            << id << " with record " << record;
      }
      // The file verbs stand outside every arm: every scenario counts them.
      for (const char* id : {"OPEN:IN-FILE", "READ:IN-FILE", "CLOSE:IN-FILE"})
        EXPECT_EQ(counted.count(id), 1u) << id;
      by_intent[scenario["intent"].get<std::string>()] = counted;
    }
    // The arms' own CALLs: SUBR only under WHEN 'B', SUBS in the paragraph
    // WHEN 'C' performs.
    std::set<std::string> arms;
    for (const auto& entry : by_intent) {
      const std::string& intent = entry.first;
      const std::map<std::string, std::int64_t>& counted = entry.second;
      const auto count = [&](const char* id) {
        const auto it = counted.find(id);
        return it == counted.end() ? std::optional<std::int64_t>() : it->second;
      };
      for (const char* arm : {"@_EV_1/WHEN_1", "@_EV_1/WHEN_3", "@_EV_1/WHEN_OTHER"}) {
        if (intent.find(arm) == std::string::npos) continue;
        arms.insert(arm);
        EXPECT_EQ(count("CALL:SUBR"), 0) << intent;
      }
      if (intent.find("@_EV_1/WHEN_3") != std::string::npos) EXPECT_EQ(count("CALL:SUBS"), 1);
      if (intent.find("@_IF_2/THEN") != std::string::npos) EXPECT_EQ(count("CALL:SUBR"), 1);
      if (intent.find("@_IF_3/ELSE") != std::string::npos) {
        EXPECT_EQ(count("ACCEPT:WS-ANSWER"), 0);
        EXPECT_EQ(count("CALL:SUBT"), 1);
      }
    }
    EXPECT_EQ(arms.size(), 3u);
  }
}
