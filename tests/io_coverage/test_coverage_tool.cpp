// The korvane-coverage program end to end: its frame, status, generate,
// validate and render, with their output channels and exit statuses.

#include <gtest/gtest.h>

#include "coverage_fixture.hpp"

namespace korvane::testing {
namespace {

// Each test starts the built program as a separate process in a folder of its own and compares the
// exit status, standard output and standard error with fixed text or golden files. Inputs are
// written into that folder first, and the program sees them through relative paths because the
// folder is its working directory. Runs within a test share the folder, so files left by one run
// are visible to the next, and several checks depend on a file being absent until a certain point.
// Most tests keep their runs in a table of cases and add single runs for what the table cannot
// express.
const std::string kTool = "korvane-coverage";

std::string golden(const std::string& name) {
  return read_file(fixtures_dir() / "io_coverage" / name);
}

// A folder holding the status artifact as io-coverage.json.
std::filesystem::path status_folder() {
  // copy_file throws when its target exists, so it needs the emptied folder that test_folder
  // returns.
  const auto dir = test_folder();
  std::filesystem::copy_file(fixtures_dir() / "io_coverage/status-artifact.json",
                             dir / "io-coverage.json");
  return dir;
}

TEST(CoverageFrame, StatusesAndChannels) {
  const auto dir = test_folder();
  struct Case {
    std::vector<std::string> args;
    int status;
    bool out_empty;
    std::string err_has;  // empty: nothing on standard error
  };
  // Calling the program without arguments prints the help but exits with 1, while asking for help
  // exits with 0. What the argument parser refuses exits with 2 and leaves standard output empty.
  // Formats and options belong to a command: status refuses summary and --output, though render
  // accepts both.
  const std::vector<Case> cases{
      {{}, 1, false, ""},
      {{"-h"}, 0, false, ""},
      {{"render", "--help"}, 0, false, ""},
      {{"bogus"}, 2, true, "invalid choice: 'bogus'"},
      {{"status", "--format", "csv"}, 2, true, "invalid choice: 'csv'"},
      {{"status", "--format", "summary"}, 2, true, "invalid choice: 'summary'"},
      {{"render", "--input", "x", "--format", "table"}, 2, true, "invalid choice: 'table'"},
      {{"generate"}, 2, true, "the following arguments are required: --pytest-results"},
      {{"validate"}, 2, true, "the following arguments are required: --artifact"},
      {{"render"}, 2, true, "the following arguments are required: --input"},
      {{"status", "--output", "x"}, 2, true, "unrecognized arguments: --output x"},
      {{"status", "--artifact"}, 2, true, "expected one argument"},
  };
  for (const auto& c : cases) {
    // run_program leaves the status at -1 when the program cannot be started or is ended by a
    // signal, so a crash matches no row.
    const auto r = run_program(kTool, c.args, dir);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out.empty(), c.out_empty) << r.out;
    if (c.err_has.empty()) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    }
  }
  // The help is compared in pieces with their line breaks and indentation, so a change of column
  // layout fails here as well as a change of wording.
  const auto help = run_program(kTool, {}, dir).out;
  EXPECT_NE(help.find("korvane IO Coverage Tools"), std::string::npos);
  EXPECT_NE(help.find("\n\nExamples:\n  # Show coverage status for all variations\n"
                      "  korvane-coverage status\n\n"),
            std::string::npos);
  EXPECT_NE(help.find("  {status,generate,validate,render}\n                        Commands\n"
                      "    status              Show IO coverage status\n"),
            std::string::npos);
  EXPECT_NE(help.find("    render              Render coverage artifact\n"), std::string::npos);
}

TEST(CoverageStatus, GoldenTableAndJson) {
  const auto dir = status_folder();
  // No artifact is named, so the program has to find io-coverage.json in its working directory,
  // the name under which status_folder placed it.
  const auto table = run_program(kTool, {"status"}, dir);
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.out, golden("status-table.txt"));
  const auto json = run_program(kTool, {"status", "--format", "json"}, dir);
  EXPECT_EQ(json.status, 0);
  EXPECT_EQ(json.out, golden("status.json"));
  EXPECT_EQ(json.err, "");
}

TEST(CoverageStatus, Filters) {
  const auto dir = status_folder();
  struct Case {
    std::vector<std::string> filter;
    std::vector<std::string> ids;
  };
  // A verb is compared whole and without regard to case: open matches, OPE finds nothing. A
  // lower-case key finds both INVALID-KEY entries. Two filters must both hold, and an empty one
  // filters nothing. OPEN-INPUT-SEQ is expected twice, so entries with the same identifier are not
  // merged.
  const std::vector<Case> cases{
      {{"--verb", "open"}, {"OPEN-INPUT-SEQ", "OPEN-INPUT-SEQ"}},
      {{"--verb", "OPE"}, {}},
      {{"--qualifier", "key"}, {"READ-IDX-INVALID-KEY", "WRITE-REL-INVALID-KEY"}},
      {{"--qualifier", "key", "--verb", "Read"}, {"READ-IDX-INVALID-KEY"}},
      {{"--verb", "", "--qualifier", ""},
       {"READ-SEQ-AT-END", "OPEN-INPUT-SEQ", "READ-IDX-INVALID-KEY", "WRITE-REL-INVALID-KEY",
        "OPEN-INPUT-SEQ", "A-VERY-LONG-VARIATION-IDENTIFIER-X"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"status", "--format", "json"};
    args.insert(args.end(), c.filter.begin(), c.filter.end());
    const auto r = run_program(kTool, args, dir);
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> ids;
    const Json doc = Json::parse(r.out);
    for (const auto& v : doc["filtered_variations"]) ids.push_back(v["id"]);
    EXPECT_EQ(ids, c.ids) << ::testing::PrintToString(c.filter);
  }
}

TEST(CoverageStatus, LocatingAndReadingTheArtifact) {
  const auto dir = test_folder();
  std::filesystem::create_directories(dir / "sub/folder.json");
  write_file_at(dir / "list.json", "[1, 2]");
  write_file_at(dir / "number.json", "7");
  write_file_at(dir / "empty.json", "");
  write_file_at(dir / "novariations.json", "{\"version\": \"1.0.0\"}");
  write_file_at(dir / "report.json", R"({"tests": [{"nodeid": "t::x", "outcome": "passed"}]})");
  write_file_at(dir / "nothing.json", R"({"version": "1.0.0", "variations": []})");
  // Nesting this deep would overflow the stack of every walk over the value.
  write_file_at(dir / "deep.json", "{\"variations\": [{\"x\": " + std::string(100000, '[') +
                                       std::string(100000, ']') + "}]}");
  // Failures go to standard error, one "error: " line each; "..." at the
  // end: only the start is compared.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out_starts;
    std::string err;
  };
  const std::string not_artifact = " does not contain a coverage artifact object\n";
  // These rows run while io-coverage.json does not exist, so there is nothing to fall back on; the
  // copy further down must stay after them. A leading ./ still means the default file, and the
  // message shows the path without it. An empty variations list is accepted and gives zero counts,
  // whereas a missing list is refused.
  const std::vector<Case> cases{
      {{"status"}, 1, "", "error: io-coverage.json not found. Run 'generate' first.\n"},
      {{"status", "--artifact", "./io-coverage.json"},
       1,
       "",
       "error: io-coverage.json not found. Run 'generate' first.\n"},
      {{"status", "--artifact", "sub/folder.json"},
       1,
       "",
       "error: cannot read sub/folder.json: [Errno 21] Is a directory: 'sub/folder.json'\n"},
      {{"status", "--artifact", "list.json"}, 1, "", "error: list.json" + not_artifact},
      {{"status", "--artifact", "number.json"}, 1, "", "error: number.json" + not_artifact},
      // JSON that is no coverage artifact is refused, not summarised as
      // nothing.
      {{"status", "--artifact", "novariations.json"},
       1,
       "",
       "error: novariations.json" + not_artifact},
      {{"status", "--artifact", "report.json", "--format", "json"},
       1,
       "",
       "error: report.json" + not_artifact},
      {{"status", "--artifact", "empty.json"}, 1, "", "error: empty.json is not valid JSON: ..."},
      {{"status", "--artifact", "deep.json", "--format", "json"},
       1,
       "",
       "error: deep.json is not valid JSON: nesting deeper than 512 levels\n"},
      {{"status", "--artifact", "nothing.json"},
       0,
       "IO Coverage Status\n" + std::string(80, '=') +
           "\nTotal variations: 0\n  Covered: 0\n  Partial: 0\n  Gaps:    0\n\n"
           "ID                             Verb     Status     Tests  Notes\n" +
           std::string(80, '-') + "\n",
       ""},
      {{"status", "--artifact", "nothing.json", "--format", "json"},
       0,
       "{\n  \"filtered_variations\": [],\n  \"count\": 0,\n  \"covered\": 0,\n  \"partial\": 0,\n"
       "  \"gap\": 0\n}\n",
       ""},
  };
  for (const auto& c : cases) {
    const auto r = run_program(kTool, c.args, dir);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out.substr(0, c.out_starts.size()), c.out_starts) << r.out;
    // Cutting at the dots leaves the JSON library's own wording open. The size is tested first
    // because size() - 3 would wrap round for the empty expectations, and substr would throw.
    if (c.err.size() > 3 && c.err.substr(c.err.size() - 3) == "...") {
      EXPECT_EQ(r.err.substr(0, c.err.size() - 3), c.err.substr(0, c.err.size() - 3)) << r.err;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
    // An empty out_starts matches any output, since a prefix of length zero is compared, so the
    // failing rows need this check of their own.
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
  // A missing artifact elsewhere falls back to io-coverage.json here, with a note.
  std::filesystem::copy_file(fixtures_dir() / "io_coverage/status-artifact.json",
                             dir / "io-coverage.json");
  // The doubled slash appears as a single one in the expected note, so the path is normalised
  // before it is printed.
  const auto r =
      run_program(kTool, {"status", "--artifact", "reports//gone.json", "--format", "json"}, dir);
  EXPECT_EQ(r.status, 0);
  // Standard output holds the JSON alone; the note goes to standard error.
  EXPECT_EQ(r.err, "warning: reports/gone.json not found; falling back to io-coverage.json\n");
  EXPECT_EQ(r.out, golden("status.json"));
  EXPECT_NO_THROW((void)Json::parse(r.out));
}

TEST(CoverageGenerate, MessagesAndFiles) {
  const auto dir = test_folder();
  write_file_at(dir / "cat.csv", small_catalog());
  write_file_at(dir / "r.json", small_report());
  write_file_at(dir / "list.json", "[]");
  write_file_at(dir / "brace.json", "{");
  write_file_at(dir / "bad-tests.json", R"({"tests": "abc"})");
  // The second data row has an empty id, so the artifact built from this catalogue fails
  // validation after it has been generated.
  write_file_at(dir / "neg.csv", "id,verb\nOPEN-A,OPEN\n,READ\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;  // on standard output, or on standard error when the
                       // status is not 0; "..." at the end: only the start
    const char* written;
  };
  // Of the four catalogue entries OPEN-INPUT-SEQ passes, which gives 1/4 or 25.0%. READ-SEQ-AT-END
  // has one passing and one failing test and counts neither as covered nor as a gap; the two
  // entries without a test are the gaps. The reports folder does not exist beforehand, so generate
  // has to create it. When no catalogue is named, the message shows None in place of a path.
  const std::vector<Case> cases{
      {{"generate", "--pytest-results", "nope.json", "--catalog", "cat.csv"},
       1,
       "error: Pytest results not found: nope.json\n",
       nullptr},
      {{"generate", "--pytest-results", "r.json"}, 1, "error: Catalog not found: None\n", nullptr},
      {{"generate", "--pytest-results", "r.json", "--catalog", "missing.csv"},
       1,
       "error: Catalog not found: missing.csv\n",
       nullptr},
      {{"generate", "--pytest-results", "list.json", "--catalog", "cat.csv"},
       1,
       "error: list.json does not contain a pytest-results JSON object\n",
       nullptr},
      {{"generate", "--pytest-results", "brace.json", "--catalog", "cat.csv"},
       1,
       "error: brace.json is not valid JSON: ...",
       nullptr},
      {{"generate", "--pytest-results", "bad-tests.json", "--catalog", "cat.csv"},
       1,
       "error: bad-tests.json: \"tests\" is not a list of test objects\n",
       nullptr},
      {{"generate", "--pytest-results", "r.json", "--catalog", "cat.csv", "--output",
        "reports/cov.json"},
       0,
       "Coverage artifact generated: reports/cov.json\nCoverage: 25.0%\n  Covered: 1/4\n"
       "  Gaps: 2\n",
       "reports/cov.json"},
      {{"generate", "--pytest-results", "r.json", "--catalog", "neg.csv", "--output", "neg.json"},
       1,
       "error: the coverage artifact generated is not valid:\n  - Variation missing required 'id' "
       "field\n",
       nullptr},
  };
  for (const auto& c : cases) {
    const auto r = run_program(kTool, c.args, dir);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    // A run speaks on one channel: standard output when it succeeds, standard error when it fails.
    // The other must stay empty.
    const std::string& said = c.status == 0 ? r.out : r.err;
    EXPECT_EQ(c.status == 0 ? r.err : r.out, "");
    if (c.said.size() > 3 && c.said.substr(c.said.size() - 3) == "...") {
      EXPECT_EQ(said.substr(0, c.said.size() - 3), c.said.substr(0, c.said.size() - 3)) << said;
    } else {
      EXPECT_EQ(said, c.said);
    }
    if (c.written) {
      EXPECT_TRUE(std::filesystem::exists(dir / c.written)) << c.written;
    }
  }
  // The one successful row named its own output, so the default file must still be absent. The
  // schema cases below start from the same condition.
  EXPECT_FALSE(std::filesystem::exists(dir / "io-coverage.json"));
  // The test report read is never the file written.
  const std::string report = read_file(dir / "r.json");
  const auto over_input = run_program(
      kTool,
      {"generate", "--pytest-results", "r.json", "--catalog", "cat.csv", "--output", "r.json"},
      dir);
  EXPECT_EQ(over_input.status, 1);
  EXPECT_EQ(over_input.err, "error: 'r.json' is an input of this run\n");
  EXPECT_EQ(read_file(dir / "r.json"), report);
  // An artifact that fails validation is not written, and does not replace
  // the one in place.
  EXPECT_FALSE(std::filesystem::exists(dir / "neg.json"));
  write_file_at(dir / "kept.json", "the artifact in place\n");
  const auto invalid = run_program(
      kTool,
      {"generate", "--pytest-results", "r.json", "--catalog", "neg.csv", "--output", "kept.json"},
      dir);
  EXPECT_EQ(invalid.status, 1);
  EXPECT_EQ(read_file(dir / "kept.json"), "the artifact in place\n");
  // A schema named on the command line must be there and be a JSON object;
  // its path is recorded.
  write_file_at(dir / "schema.json", R"({"type": "object"})");
  write_file_at(dir / "not-schema.json", "[1]");
  struct SchemaCase {
    std::string schema;
    std::string err;
  };
  // The rows fail at successive checks: the file must exist, must be a regular file, and must hold
  // an object. /dev/zero never ends, so it has to be refused before it is read; [1] is proper JSON
  // and fails only the last check.
  const std::vector<SchemaCase> schemas{
      {"no/such/schema.json",
       "error: cannot read coverage schema no/such/schema.json: [Errno 2] No such file or "
       "directory: 'no/such/schema.json'\n"},
      {"/dev/zero", "error: cannot read coverage schema /dev/zero: not a regular file\n"},
      {"not-schema.json",
       "error: coverage schema not-schema.json is not a JSON schema object: not an object\n"},
  };
  for (const auto& c : schemas) {
    const auto bad = run_program(
        kTool,
        {"generate", "--pytest-results", "r.json", "--catalog", "cat.csv", "--schema", c.schema},
        dir);
    EXPECT_EQ(bad.status, 1) << c.schema;
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(dir / "io-coverage.json")) << c.schema;
  }
  // Without --output the artifact goes to io-coverage.json in the working directory. The schema
  // path is recorded as it was written on the command line.
  const auto r = run_program(
      kTool,
      {"generate", "--pytest-results", "r.json", "--catalog", "cat.csv", "--schema", "schema.json"},
      dir);
  EXPECT_EQ(r.status, 0) << r.err;
  const Json artifact = Json::parse(read_file(dir / "io-coverage.json"));
  EXPECT_EQ(artifact["metadata"]["schema_path"], "schema.json");
  // An output path that cannot be written is a failure nobody handles.
  write_file_at(dir / "file", "x");
  // file is a regular file, so no folder of that name can be made to hold x.json. Only the error:
  // marker is required, and the rest of the message is left open.
  const auto blocked = run_program(
      kTool,
      {"generate", "--pytest-results", "r.json", "--catalog", "cat.csv", "--output", "file/x.json"},
      dir);
  EXPECT_EQ(blocked.status, 1);
  EXPECT_EQ(blocked.out, "");
  EXPECT_NE(blocked.err.find("error: "), std::string::npos);
}

TEST(CoverageValidate, SchemaVerdicts) {
  const auto dir = test_folder();
  write_file_at(dir / "cat.csv", small_catalog());
  write_file_at(dir / "r.json", small_report());
  // The checks below read the artifact this run writes, so the test stops here if the run fails.
  ASSERT_EQ(
      run_program(kTool, {"generate", "--pytest-results", "r.json", "--catalog", "cat.csv"}, dir)
          .status,
      0);
  auto ok = run_program(kTool, {"validate", "--artifact", "io-coverage.json"}, dir);
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, "\u2713 Artifact is valid: io-coverage.json\n");

  Json artifact = Json::parse(read_file(dir / "io-coverage.json"));
  // Two values are spoiled at once: a percentage above the maximum of 100 and a status in
  // capitals, where the schema lists it in lower case. Both must be reported in one run, each
  // under its path in the document; /variations/0 is the first entry.
  artifact["coverage_percent"] = 101;
  artifact["variations"][0]["status"] = "COVERED";
  write_file_at(dir / "two.json", artifact.dump());
  // The verdict is what validate produces, so its errors stand on standard output, unlike the
  // failures of generate and render, and the exit status of 1 marks them.
  const auto two = run_program(kTool, {"validate", "--artifact", "two.json"}, dir);
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out,
            "\u2717 Validation errors in two.json:\n"
            "  - /coverage_percent: 101 is greater than the maximum of 100\n"
            "  - /variations/0/status: \"COVERED\" is not one of "
            "[\"covered\",\"partial\",\"gap\",\"unsupported\"]\n");

  // The artifact path is a value handed to the validator, never a command.
  const auto odd = run_program(kTool, {"validate", "--artifact", "$(touch pwned); x.json"}, dir);
  EXPECT_EQ(odd.status, 1);
  EXPECT_EQ(odd.out,
            "\u2717 Validation errors in $(touch pwned); x.json:\n"
            "  - Artifact not found: $(touch pwned); x.json\n");
  // run_program passes the argument without a shell, so this file could appear only if the tool
  // itself expanded the text.
  EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));
}

TEST(CoverageRender, GoldenFormatsAndFailures) {
  const auto dir = test_folder();
  std::filesystem::copy_file(fixtures_dir() / "io_coverage/golden-artifact.json", dir / "a.json");
  // Markdown is the format when none is named. Printed output ends with one line break more than
  // the golden file, whereas the CSV written to a file below must equal its golden file exactly.
  const auto md = run_program(kTool, {"render", "--input", "a.json"}, dir);
  EXPECT_EQ(md.status, 0);
  EXPECT_EQ(md.out, golden("render.md") + "\n");
  // An empty --output counts as none, so the summary goes to standard output.
  const auto summary = run_program(
      kTool, {"render", "--input", "a.json", "--format", "summary", "--output", ""}, dir);
  EXPECT_EQ(summary.status, 0);
  EXPECT_EQ(summary.out, golden("render-summary.txt") + "\n");
  const auto csv = run_program(
      kTool, {"render", "--input", "a.json", "--format", "csv", "--output", "out.csv"}, dir);
  EXPECT_EQ(csv.status, 0);
  EXPECT_EQ(csv.out, "Output written to: out.csv\n");
  EXPECT_EQ(read_file(dir / "out.csv"), golden("render.csv"));

  write_file_at(dir / "bad.json", "{nope");
  write_file_at(dir / "report.json", R"({"tests": []})");
  struct Case {
    std::vector<std::string> args;
    std::string err_starts;
  };
  // render does not create folders: no/dir/r.md fails here, although generate makes the folder for
  // its own output. The last row names a directory as the output file, and only the start of its
  // message is fixed.
  const std::vector<Case> cases{
      {{"render", "--input", "gone.json"}, "error: Coverage artifact not found: gone.json\n"},
      {{"render", "--input", "bad.json"}, "error: Invalid JSON in bad.json: [json.exception"},
      {{"render", "--input", "report.json"},
       "error: report.json does not contain a coverage artifact object\n"},
      {{"render", "--input", "a.json", "--output", "no/dir/r.md"},
       "error: [Errno 2] No such file or directory: 'no/dir/r.md'\n"},
      {{"render", "--input", "a.json", "--output", "."}, "error: "},
  };
  for (const auto& c : cases) {
    const auto r = run_program(kTool, c.args, dir);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.err_starts.size()), c.err_starts) << r.err;
    // Counting line breaks holds each failure to a single line, even where the text comes from the
    // JSON parser.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The artifact read is never the file written.
  const std::string artifact = read_file(dir / "a.json");
  // ./a.json and a.json are two spellings of one file, so comparing the raw strings would not be
  // enough. The message repeats the spelling that was given.
  const auto over_input =
      run_program(kTool, {"render", "--input", "a.json", "--output", "./a.json"}, dir);
  EXPECT_EQ(over_input.status, 1);
  EXPECT_EQ(over_input.err, "error: './a.json' is an input of this run\n");
  EXPECT_EQ(read_file(dir / "a.json"), artifact);
  // What validate refuses, render refuses too, before writing anything.
  write_file_at(dir / "partial.json", R"({"variations": [{"id": "OPEN-A", "status": "gap"}]})");
  // This file has a variations list and so gets past the check that stopped report.json; what it
  // lacks is the required version. Running validate first confirms that both commands refuse the
  // same file.
  const auto refused = run_program(kTool, {"validate", "--artifact", "partial.json"}, dir);
  EXPECT_EQ(refused.status, 1);
  write_file_at(dir / "old.md", "old report\n");
  for (const char* format : {"markdown", "csv", "summary"}) {
    SCOPED_TRACE(format);
    const auto r = run_program(
        kTool, {"render", "--input", "partial.json", "--format", format, "--output", "old.md"},
        dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the start of the string, which makes this a prefix
    // test.
    EXPECT_EQ(r.err.rfind("error: partial.json is not a valid coverage artifact:\n  - ", 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("\"version\" is a required property"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir / "old.md"), "old report\n");
  }
}

}  // namespace
}  // namespace korvane::testing
