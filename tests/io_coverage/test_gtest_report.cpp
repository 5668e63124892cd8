// The GoogleTest report converter, the CSV reader and writer, and the
// schema validator's keyword checks.

#include <gtest/gtest.h>

#include <cstdlib>

#include "coverage_fixture.hpp"
#include "korvane/io_coverage/gtest_report.hpp"
#include "korvane/io_coverage/validate_io_coverage.hpp"
#include "korvane/support/csv.hpp"

namespace korvane::testing {
namespace {

using io_coverage::convert_gtest_reports;
using io_coverage::variation_name;

// A name is rewritten only when it is made of upper-case words joined by single underscores. A
// lower-case letter, a digit, a doubled underscore or a leading one leaves it as it stands, and
// READ has nothing to change. In a parameterised name the part after the last slash is the one
// that changes.
TEST(GtestReport, VariationNames) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"READ_SEQ_AT_END", "READ-SEQ-AT-END"},
      {"Cases/IoVariation.Parses/OPEN_INPUT_SEQ", "Cases/IoVariation.Parses/OPEN-INPUT-SEQ"},
      {"ParsesReadAtEnd", "ParsesReadAtEnd"},
      {"Read_at_end", "Read_at_end"},
      {"READ", "READ"},
      {"READ__SEQ", "READ__SEQ"},
      {"READ_SEQ_2", "READ_SEQ_2"},
      {"_READ_SEQ", "_READ_SEQ"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(variation_name(in), out) << in;
}

// Four entries go in and three come out: the NOTRUN one is dropped, while the skipped one is kept.
// They come out in node id order, not in the order of the report.
TEST(GtestReport, ConvertsRunTestsOnly) {
  // The entries differ where the conversion has to decide. The file path loses either the root
  // given below or its leading "../" steps, so both forms end up as "tests/...". OPEN_INPUT is
  // COMPLETED like the first entry, and only its "failures" list makes it failed.
  const Json report = Json::parse(R"({
    "tests": 4, "testsuites": [
      {"name": "IoVariation", "testsuite": [
        {"name": "READ_SEQ_AT_END", "file": "/src/repo/tests/parsers_statements/test_io_variations.cpp",
         "line": 40, "status": "RUN", "result": "COMPLETED", "time": "0.012s", "classname": "IoVariation"},
        {"name": "OPEN_INPUT", "file": "/src/repo/tests/parsers_statements/test_io_variations.cpp",
         "line": 12, "status": "RUN", "result": "COMPLETED", "time": "0s", "classname": "IoVariation",
         "failures": [{"failure": "x", "type": ""}]},
        {"name": "Skipped", "file": "../../tests/cli/test_a.cpp", "line": 3, "status": "RUN",
         "result": "SKIPPED", "time": "0s"},
        {"name": "Other", "file": "/src/repo/tests/cli/test_a.cpp", "line": 9, "status": "NOTRUN",
         "result": "SUPPRESSED", "time": "0s"}
      ]}]})");
  const Json out = convert_gtest_reports({report}, "/src/repo/");
  // Comparing the dumped text also pins the key order, the indentation and the form of the
  // durations: "0.012s" becomes 0.012, and "0s" becomes 0.0 rather than 0.
  EXPECT_EQ(support::dumps(out, 2), R"({
  "tests": [
    {
      "nodeid": "tests/cli/test_a.cpp::IoVariation.Skipped",
      "status": "skipped",
      "duration": 0.0,
      "file": "tests/cli/test_a.cpp",
      "line_number": 3
    },
    {
      "nodeid": "tests/parsers_statements/test_io_variations.cpp::IoVariation.OPEN-INPUT",
      "status": "failed",
      "duration": 0.0,
      "file": "tests/parsers_statements/test_io_variations.cpp",
      "line_number": 12
    },
    {
      "nodeid": "tests/parsers_statements/test_io_variations.cpp::IoVariation.READ-SEQ-AT-END",
      "status": "passed",
      "duration": 0.012,
      "file": "tests/parsers_statements/test_io_variations.cpp",
      "line_number": 40
    }
  ]
})");
  // A report must be a JSON object at the top; an array is refused, even an empty one.
  EXPECT_THROW(convert_gtest_reports({Json::parse("[]")}, "/"), Error);
}

// The converter's output goes straight into generate.
TEST(GtestReport, ProgramFeedsTheCoverageTool) {
  const auto dir = test_folder();
  write_file_at(dir / "json/a.json", R"({"testsuites": [{"name": "IoVariation", "testsuite": [
      {"name": "OPEN_INPUT_SEQ", "file": "x.cpp", "line": 1, "status": "RUN", "result": "COMPLETED",
       "time": "0s"}]}]})");
  write_file_at(dir / "cat.csv", small_catalog());
  // The argument is a folder, and the reports are the *.json files found in it.
  auto r = run_program("korvane-gtest-report", {"json", "-o", "report.json"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_program("korvane-coverage",
                  {"generate", "--pytest-results", "report.json", "--catalog", "cat.csv"}, dir);
  EXPECT_EQ(r.status, 0);
  // OPEN_INPUT_SEQ reaches the coverage tool as OPEN-INPUT-SEQ, which is the id of one of the four
  // catalogue records.
  EXPECT_NE(r.out.find("Covered: 1/4"), std::string::npos) << r.out;
  write_file_at(dir / "bad/b.json", "{");
  r = run_program("korvane-gtest-report", {"bad"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("error: bad/b.json is not valid JSON"), std::string::npos) << r.err;
  // A report read is never the file written.
  const std::string input = read_file(dir / "json/a.json");
  // The output file lies inside the input folder, so the clash shows only once the folder has been
  // expanded into its files.
  r = run_program("korvane-gtest-report", {"json", "-o", "json/a.json"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: cannot write json/a.json: 'json/a.json' is an input of this run\n");
  EXPECT_EQ(read_file(dir / "json/a.json"), input);
  // No report at all is an error, not a report of no tests.
  std::filesystem::create_directories(dir / "empty");
  // An earlier output stands at the target path, so a run that fails after opening it for writing
  // would be noticed.
  write_file_at(dir / "kept.json", "kept\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases{
      {{}, "error: no GoogleTest JSON report given\n"},
      {{"-o", "kept.json"}, "error: no GoogleTest JSON report given\n"},
      {{"empty", "-o", "kept.json"}, "error: no GoogleTest JSON report (*.json) in empty\n"},
  };
  for (const Case& c : cases) {
    r = run_program("korvane-gtest-report", c.args, dir);
    EXPECT_EQ(r.status, 1) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / "kept.json"), "kept\n");
  }
}

// The launcher gives each test process its own JSON report when asked, and
// none to a test listing.
TEST(GtestReport, LauncherWritesOneReportPerTestProcess) {
  const auto dir = test_folder();
  const std::string self = (binary_dir() / "tests/test_io_coverage").string();
  // This process's own report setting (under scripts/test.sh) stays out of
  // the children.
  const char* own = std::getenv("GTEST_OUTPUT");
  // The text is copied before the variable is unset, because the pointer from getenv need not stay
  // valid after that. From here on the pointer serves only to tell whether the variable was set.
  const std::string own_output = own ? own : "";
  ::unsetenv("GTEST_OUTPUT");
  ::setenv("KORVANE_GTEST_JSON_DIR", (dir / "json").c_str(), 1);
  // The child is this same test program, limited to one quick test, so the launcher does not start
  // this test again.
  const auto run =
      run_program("tests/korvane-gtest-launcher", {self, "--gtest_filter=Csv.ReadAndWrite"}, dir);
  const auto listing =
      run_program("tests/korvane-gtest-launcher", {self, "--gtest_list_tests"}, dir);
  ::unsetenv("KORVANE_GTEST_JSON_DIR");
  // The environment is put back before the first ASSERT, since a failed ASSERT leaves the test at
  // once and later tests in this process would run with the changed settings.
  if (own) ::setenv("GTEST_OUTPUT", own_output.c_str(), 1);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(listing.status, 0) << listing.err;
  std::vector<std::string> files;
  // Nothing in this test makes the json folder, and the iterator throws if it is absent, so the
  // launched run has to create it.
  for (const auto& e : std::filesystem::directory_iterator(dir / "json"))
    files.push_back(e.path().filename().string());
  // One file for two launches shows that the listing wrote none. The name joins the program and
  // its filter.
  ASSERT_EQ(files, std::vector<std::string>{"test_io_coverage.Csv.ReadAndWrite.json"});
  const Json report = Json::parse(read_file(dir / "json" / files[0]));
  // The root has no closing slash here, unlike "/src/repo/" above; both forms must work.
  const Json tests = convert_gtest_reports({report}, source_dir().string())["tests"];
  ASSERT_EQ(tests.size(), 1u);
  EXPECT_EQ(tests[0]["nodeid"], "tests/io_coverage/test_gtest_report.cpp::Csv.ReadAndWrite");
  EXPECT_EQ(tests[0]["status"], "passed");
}

// The launcher test above runs this test by name and expects its file path in the node id, so
// renaming or moving it means changing that test too.
TEST(Csv, ReadAndWrite) {
  using Rows = std::vector<std::vector<std::string>>;
  // A quote opens a quoted field only at the field's start; later it is plain text, as in x"y".
  // Text after a closing quote is joined on, so "p"q reads as pq. A blank line is a row with no
  // fields, a lone comma is two empty fields, and an unclosed quote runs to the end of the text.
  const std::vector<std::pair<std::string, Rows>> reads{
      {"a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"a,\"b,\"\"c\"\"\nd\",e\n\n,\n", {{"a", "b,\"c\"\nd", "e"}, {}, {"", ""}}},
      {"x\"y\",\"p\"q,\"\"", {{"x\"y\"", "pq", ""}}},
      {"\"open", {{"open"}}},
      {"", {}},
  };
  for (const auto& [text, rows] : reads) EXPECT_EQ(support::read_csv(text), rows) << text;
  EXPECT_EQ(support::csv_row({"a", "b,c", "say \"x\"", "", "l\nm"}),
            "a,\"b,c\",\"say \"\"x\"\"\",,\"l\nm\"\r\n");
  // A row of one empty field is written as a pair of quotes, because a bare line end would read
  // back as a row with no fields.
  EXPECT_EQ(support::csv_row({""}, "\n"), "\"\"\n");
  const std::vector<std::string> back{"a", "b,c", "say \"x\"", "", "l\nm"};
  // The closing CR LF must not add a row when the text is read back.
  EXPECT_EQ(support::read_csv(support::csv_row(back)), Rows{back});
}

TEST(CoverageSchema, Keywords) {
  const Json schema = Json::parse(R"({
    "type": "object", "required": ["n"], "additionalProperties": false,
    "properties": {
      "n": {"type": "integer", "minimum": 0, "maximum": 5},
      "s": {"type": ["string", "null"], "minLength": 2, "pattern": "^a"},
      "e": {"enum": ["x", 1]},
      "l": {"type": "array", "items": {"$ref": "#/$defs/item"}}
    },
    "$defs": {"item": {"type": "object", "additionalProperties": {"type": "boolean"}}}
  })");
  struct Case {
    const char* doc;
    std::vector<std::string> errors;
  };
  // Errors are gathered, not stopped at the first: "b" is both too short and off the pattern. They
  // follow the order of the schema's properties, with the additional property last. 3.0 passes as
  // an integer because its value is whole.
  const std::vector<Case> cases{
      {R"({"n": 3, "s": "ab", "e": 1, "l": [{"k": true}]})", {}},
      {R"({"n": 3.0, "s": null})", {}},
      {R"([])", {"/: [] is not of type \"object\""}},
      {R"({"n": -1, "s": "b", "x": 0})",
       {"/n: -1 is less than the minimum of 0", "/s: \"b\" is too short",
        "/s: \"b\" does not match \"^a\"", "/: additional property \"x\" is not allowed"}},
      {R"({"n": 6, "e": "y", "l": [{"k": 1}, 2]})",
       {"/n: 6 is greater than the maximum of 5", "/e: \"y\" is not one of [\"x\",1]",
        "/l/0/k: 1 is not of type \"boolean\"", "/l/1: 2 is not of type \"object\""}},
      {R"({})", {"/: \"n\" is a required property"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(io_coverage::schema_errors(Json::parse(c.doc), schema, schema), c.errors) << c.doc;
  // A reference loop ends in an error, not a stack overflow.
  const Json loop = Json::parse(R"({"$ref": "#/$defs/a", "$defs": {"a": {"$ref": "#/$defs/a"}}})");
  EXPECT_THROW(io_coverage::schema_errors(Json::object(), loop, loop), Error);
}

// Both sides are compared as parsed JSON, so the file's layout does not count, but a change to
// either schema must be made in the other as well.
TEST(CoverageSchema, TheRepositorySchemaIsTheBuiltInOne) {
  EXPECT_EQ(io_coverage::coverage_schema(),
            Json::parse(read_file(source_dir() / "io-coverage-schema.json")));
}

}  // namespace
}  // namespace korvane::testing
