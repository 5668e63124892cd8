// The coverage reporter: catalogue loading, result ingestion, artifact
// generation, saving and validation, and its own command line.

#include <gtest/gtest.h>

#include <sstream>

#include "coverage_fixture.hpp"
#include "korvane/io_coverage/io_tally.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/text.hpp"
#include "korvane/version.hpp"

namespace korvane::testing {
namespace {

using io_coverage::FileNotFoundError;
using io_coverage::IoCoverageArtifact;
using io_coverage::IOCoverageReporter;
using io_coverage::JsonDecodeError;
using io_coverage::ValueError;

// Returns the text of the exception that f throws. When nothing is thrown the marker text comes
// back, so a missing error shows up as an ordinary mismatch in the caller's EXPECT_EQ. Anything
// not derived from std::exception passes through.
std::string message_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

TEST(IoTallyRecords, DefaultsAndEntryKeys) {
  // Filling the list of one artifact must not show in another: defaults belong to each object and
  // are not shared.
  IoCoverageArtifact a, b;
  a.variations.push_back(1);
  EXPECT_TRUE(b.variations.empty());
  const Json j = IoCoverageArtifact{}.to_json();
  // The dump is compared as text, so the order of the members counts, and so does 0.0 for the
  // percentage where the counts are plain 0.
  EXPECT_EQ(j.dump(),
            R"({"version":"1.0.0","generated_at":"","parser_version":"","total_variations":0,)"
            R"("covered_variations":0,"partial_variations":0,"gap_variations":0,)"
            R"("unsupported_variations":0,"coverage_percent":0.0,"variations":[],"summary":{},)"
            R"("metadata":{}})");
  io_coverage::IoVariationCoverage v;
  v.variation_id = "X";
  // The field variation_id is written under the key "id". The order of the keys is part of the
  // check.
  EXPECT_EQ(
      keys_of(v.to_json()),
      (std::vector<std::string>{"id", "verb", "organization", "access_mode", "qualifiers", "status",
                                "requires_fd", "ibm_reference", "tests", "last_tested", "notes"}));
  // A record with no test date still carries the key, with null as its value.
  EXPECT_TRUE(v.to_json()["last_tested"].is_null());
  // An unknown member is refused rather than dropped, so a misspelt key cannot pass as a default.
  EXPECT_THROW(IoCoverageArtifact::from_json(Json::parse(R"({"bogus": 1})")), ValueError);
}

TEST(IoTallyRecords, TimeStamps) {
  using namespace std::chrono;
  const auto t = system_clock::time_point(seconds(1704164645));
  EXPECT_EQ(io_coverage::iso_utc_timestamp(t), "2024-01-02T03:04:05Z");
  // The fraction appears only when it is not zero, and then always with six digits: 120
  // microseconds become .000120.
  EXPECT_EQ(io_coverage::iso_utc_timestamp(t + microseconds(120)), "2024-01-02T03:04:05.000120Z");
}

TEST(IoTallyCatalog, SearchLocations) {
  const auto dir = test_folder();
  InDirectory in(dir);
  // Building a reporter where neither file exists does not throw. Both paths stay unset, and the
  // failure comes from load_catalog, which prints the unset path as None.
  IOCoverageReporter none;
  EXPECT_FALSE(none.catalog_path);
  EXPECT_FALSE(none.schema_path);
  EXPECT_EQ(message_of([&] { none.load_catalog(); }), "Catalog not found: None");
  // The message lists the places in the order they are tried. That order decides which file wins
  // when several exist.
  EXPECT_EQ(message_of([&] { none._find_catalog_path(); }),
            "Could not find IO variation catalog. Searched: "
            "['specs/001-io-variation-coverage/io-variation-catalog.csv', "
            "'specs/io-variation-coverage/io-variation-catalog.csv', "
            "'specs/archive/001-io-variation-coverage/io-variation-catalog.csv', "
            "'io-variation-catalog.csv']");
  EXPECT_THROW(none._find_schema_path(), FileNotFoundError);
  // With true as its argument the schema search returns no value instead of throwing, so a schema
  // is optional where a catalogue is not.
  EXPECT_EQ(none._find_schema_path(true), std::nullopt);

  // Two catalogues are present. The one under specs is listed before the bare file name, so it is
  // the one found below.
  write_file_at(dir / "io-variation-catalog.csv", small_catalog());
  write_file_at(dir / "specs/io-variation-coverage/io-variation-catalog.csv", small_catalog());
  std::filesystem::create_directories(dir /
                                      "contracts/io-coverage-schema.json");  // a folder counts
  write_file_at(dir / "io-coverage-schema.json", "{}");
  // The search runs when the reporter is built, so a new one is needed to see the files written
  // since.
  IOCoverageReporter found;
  EXPECT_EQ(found.catalog_path, "specs/io-variation-coverage/io-variation-catalog.csv");
  EXPECT_EQ(found.schema_path, "contracts/io-coverage-schema.json");

  // A path that is given is kept without looking for the file, and only load_catalog finds it
  // missing. An empty schema path counts as not given and starts the search.
  IOCoverageReporter given("missing.csv", "");
  EXPECT_EQ(given.catalog_path, "missing.csv");
  EXPECT_EQ(given.schema_path, "contracts/io-coverage-schema.json");
  EXPECT_EQ(message_of([&] { given.load_catalog(); }), "Catalog not found: missing.csv");
}

TEST(IoTallyCatalog, ColumnsAndRows) {
  const auto dir = test_folder();
  // The path is only stored here; each case writes its own text to that file before loading it.
  IOCoverageReporter r((dir / "c.csv").string());
  struct Case {
    const char* csv;
    std::vector<std::string> dumps;  // to_json of each record, compact
  };
  // A column that the header lacks gives the field its default, while a column that the header has
  // but the row does not reach gives null. Row Y shows both: organization is "" and verb is null.
  // Unknown columns such as "extra" are ignored, a blank line gives no record, and the CR LF
  // inside the quoted cell comes out as a single LF.
  const std::vector<Case> cases{
      // requires_fd: only "true" in any case; no status column gives PENDING,
      // no notes column gives "".
      {"verb,id,requires_fd_clauses,extra\nOPEN,A,TRUE,x\nREAD,B, true,y\nREAD,C,yes\n\n",
       {R"({"id":"A","verb":"OPEN","organization":"","access_mode":"","qualifiers":"","status":"PENDING","requires_fd":true,"ibm_reference":"","tests":[],"last_tested":null,"notes":""})",
        R"({"id":"B","verb":"READ","organization":"","access_mode":"","qualifiers":"","status":"PENDING","requires_fd":false,"ibm_reference":"","tests":[],"last_tested":null,"notes":""})",
        R"({"id":"C","verb":"READ","organization":"","access_mode":"","qualifiers":"","status":"PENDING","requires_fd":false,"ibm_reference":"","tests":[],"last_tested":null,"notes":""})"}},
      // A short row leaves its missing columns null; quoted cells keep commas,
      // quotes and line ends; CR LF rows.
      {"id,verb,notes,status\r\n\"X,1\",\"say \"\"hi\"\"\",\"two\r\nlines\",covered\r\nY\r\n",
       {R"({"id":"X,1","verb":"say \"hi\"","organization":"","access_mode":"","qualifiers":"","status":"covered","requires_fd":false,"ibm_reference":"","tests":[],"last_tested":null,"notes":"two\nlines"})",
        R"({"id":"Y","verb":null,"organization":"","access_mode":"","qualifiers":"","status":null,"requires_fd":false,"ibm_reference":"","tests":[],"last_tested":null,"notes":null})"}},
      // A byte-order mark stays in the first column's name.
      {"\xEF\xBB\xBFid,verb\nA,OPEN\n",
       {R"({"id":"","verb":"OPEN","organization":"","access_mode":"","qualifiers":"","status":"PENDING","requires_fd":false,"ibm_reference":"","tests":[],"last_tested":null,"notes":""})"}},
      {"id,verb\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // One reporter serves all the cases, so records left over from the case before would show up
    // here as well.
    write_file_at(dir / "c.csv", c.csv);
    r.load_catalog();
    r.load_catalog();  // a second load replaces, never doubles
    std::vector<std::string> got;
    for (const auto& v : r.variations) got.push_back(v.to_json().dump());
    EXPECT_EQ(got, c.dumps) << c.csv;
  }
  // The byte 0xFF cannot occur in UTF-8, so the text is refused instead of being carried into the
  // artifact.
  write_file_at(dir / "c.csv", "id\n\xff\n");
  EXPECT_THROW(r.load_catalog(), ValueError);
}

TEST(IoTallyResults, TestTypeAndVariationTable) {
  // The catalogue is never loaded in this test, so the file need not exist.
  IOCoverageReporter r("none.csv");
  struct Case {
    const char* id;
    const char* type;
    std::optional<std::string> variation;
  };
  // The type comes from the folder in any letter case, but the slash before it must be a forward
  // one; contracts wins over unit, and unit is also the fallback. The variation is matched in any
  // case and returned in upper case. The match may begin inside a word, so reopen-file gives
  // OPEN-FILE, and it ends before a digit or an underscore, so READ-SEQ-2 gives READ-SEQ. The
  // leftmost match wins, which is why rewrite-rel-key keeps its RE.
  const std::vector<Case> cases{
      {"tests/unit/test_open::test_open[OPEN-INPUT-SEQ]", "unit", "OPEN-INPUT-SEQ"},
      {"tests/contracts/test_read::test_read-seq-at-end", "contract", "READ-SEQ-AT-END"},
      {"TESTS/INTEGRATION/test_write::test_x", "integration", std::nullopt},
      {"tests\\contracts\\test_read::test_y", "unit", std::nullopt},
      {"tests/contracts\\test_read::test_y", "contract", std::nullopt},
      {"tests/contracts/unit/test_z::test_z", "contract", std::nullopt},
      {"tests/unit/test_io::test_reopen-file", "unit", "OPEN-FILE"},
      {"tests/unit/test_io::test_READ-SEQ-2", "unit", "READ-SEQ"},
      {"tests/unit/test_io::test_OPEN-INPUT_SEQ", "unit", "OPEN-INPUT"},
      {"tests/unit/test_io::test_open_input_seq", "unit", std::nullopt},
      {"tests/unit/test_io::test_rewrite-rel-key", "unit", "REWRITE-REL-KEY"},
      {"", "unit", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r._determine_test_type(c.id), c.type) << c.id;
    EXPECT_EQ(r._extract_io_variation(c.id), c.variation) << c.id;
  }
  // Without a pattern match the catalogue is scanned in order, case-sensitively.
  r.variations.resize(2);
  // The test id is put in upper case before the scan, but the catalogue ids are not. The text
  // searched therefore holds OPEN_DYNAMIC and not open_dynamic, and the first record is passed
  // over although the original id contains it.
  r.variations[0].variation_id = "open_dynamic";
  r.variations[1].variation_id = "OPEN_DYNAMIC";
  EXPECT_EQ(r._extract_io_variation("tests/unit/test_open_dynamic::test_a"), "OPEN_DYNAMIC");
  r.variations[0].variation_id = "";
  // An empty catalogue id is contained in every text, so it matches first. The result is a value
  // that happens to be empty, not the absence of one.
  EXPECT_EQ(r._extract_io_variation("tests/unit/test_open_dynamic::test_a"), "");
}

TEST(IoTallyResults, LoadFilesRecordsAndKeepsOldResultsOnFailure) {
  const auto dir = test_folder();
  IOCoverageReporter r("none.csv");
  const auto report = write_file_at(dir / "r.json", small_report());
  r.load_pytest_results(report);
  // Results are grouped by variation: an entry pairs an id with the list of its test records, so
  // the two tests of READ-SEQ-AT-END share one entry.
  ASSERT_EQ(r.test_results.size(), 2u);
  EXPECT_EQ(r.test_results[0].first, "OPEN-INPUT-SEQ");
  EXPECT_EQ(r.test_results[1].first, "READ-SEQ-AT-END");
  EXPECT_EQ(
      Json(r.test_results[1].second).dump(),
      R"([{"test_id":"tests/contracts/test_read.py::test_READ-SEQ-AT-END","test_type":"contract","status":"passed","duration":1,"file_path":"","line_number":null,"description":""},)"
      R"({"test_id":"tests/integration/test_read.py::test_READ-SEQ-AT-END","test_type":"integration","status":"failed","duration":0,"file_path":"","line_number":null,"description":"end of file"}])");

  // "id" wins over "nodeid", even when empty.
  r.load_pytest_results(write_file_at(
      dir / "id.json", R"({"tests": [{"id": "", "nodeid": "x::OPEN-A"}, {"id": "y::CLOSE-B"}]})"));
  // The first test has an empty id, and its nodeid is not consulted, so it names no variation and
  // is not filed. The count of one also shows that a load replaces the earlier results instead of
  // adding to them.
  ASSERT_EQ(r.test_results.size(), 1u);
  EXPECT_EQ(r.test_results[0].first, "CLOSE-B");

  struct Bad {
    const char* name;
    const char* text;
    std::string message;  // empty: only the kind is checked
  };
  // The last two files start with a good entry and go wrong at the second. A loader that filed
  // entries as it read them would have lost the old results or kept OPEN-X by then. Entries are
  // counted from 0 in the messages.
  const std::vector<Bad> bad{
      {"list.json", "[]", "does not contain a pytest-results JSON object"},
      {"brace.json", "{", ""},
      {"tests-number.json", R"({"tests": 3})", "\"tests\" is not a list of test objects"},
      {"late-entry.json", R"({"tests": [{"nodeid": "a::OPEN-X"}, 5]})",
       "test entry 1 is not an object"},
      {"null-id.json", R"({"tests": [{"nodeid": "a::OPEN-X"}, {"id": null}]})",
       "test entry 1 has an identifier that is not text"},
  };
  for (const auto& b : bad) {
    const auto path = write_file_at(dir / b.name, b.text);
    const std::string got = message_of([&] { r.load_pytest_results(path); });
    // For broken JSON the wording is left open, and the kind of error is checked after the loop.
    if (!b.message.empty()) {
      EXPECT_NE(got.find(b.message), std::string::npos) << got;
    }
    // A failed load leaves the earlier results whole.
    ASSERT_EQ(r.test_results.size(), 1u) << b.name;
    EXPECT_EQ(r.test_results[0].first, "CLOSE-B");
  }
  EXPECT_THROW(r.load_pytest_results((dir / "brace.json").string()), JsonDecodeError);
  // 600 nested arrays inside the object go past the limit of 512, so the reader must stop with an
  // error of its own instead of following the nesting down.
  const auto deep = write_file_at(
      dir / "deep.json", "{\"tests\": " + std::string(600, '[') + std::string(600, ']') + "}");
  EXPECT_EQ(message_of([&] { r.load_pytest_results(deep); }), "nesting deeper than 512 levels");
  EXPECT_EQ(message_of([&] { r.load_pytest_results((dir / "nope.json").string()); }),
            "Pytest results not found: " + (dir / "nope.json").string());
  // An empty object or empty text as "tests" files nothing.
  r.load_pytest_results(write_file_at(dir / "empty.json", R"({"tests": {}})"));
  // A successful load with no tests does clear the earlier results, unlike the failed ones above.
  EXPECT_TRUE(r.test_results.empty());
}

TEST(IoTallyArtifact, StatusesCountsAndRounding) {
  // The fixed clock makes the time stamps in the artifact predictable.
  IOCoverageReporter r("none.csv", "schema.json", fixed_clock());
  auto add = [&](const char* id, const char* verb, const char* status) {
    io_coverage::IoVariationCoverage v;
    v.variation_id = id;
    v.verb = verb;
    v.status = status;
    r.variations.push_back(v);
  };
  // The id A is in the catalogue twice. Both records take the results filed under A, and both
  // count in the totals.
  add("A", "READ", "PENDING");
  // The catalogue's own word is trimmed and compared in any case. An unsupported variation stays
  // so even though its test passed.
  add("B", "OPEN", " UnSupported ");
  // Any other catalogue status is ignored in favour of the results: C says covered but has no
  // test, so it becomes a gap.
  add("C", "READ", "covered");
  add("D", "WRITE", "PENDING");
  add("A", "READ", "PENDING");
  auto rec = [](const char* status) {
    Json j = Json::object();
    j["status"] = status;
    return j;
  };
  // D has one "passed" and one "PASSED". Only the exact lower-case word counts as a pass, so D is
  // partial. ZZ is not in the catalogue, and its result appears nowhere.
  r.test_results = {{"A", {rec("passed"), rec("passed")}},
                    {"B", {rec("passed")}},
                    {"D", {rec("passed"), rec("PASSED")}},
                    {"ZZ", {rec("passed")}}};
  const auto a = r.generate_artifact();
  std::vector<std::string> statuses;
  for (const auto& v : a.variations) statuses.push_back(v["status"]);
  EXPECT_EQ(statuses,
            (std::vector<std::string>{"covered", "unsupported", "gap", "partial", "covered"}));
  // The unsupported record still lists its test, but it gets no test date.
  EXPECT_EQ(a.variations[1]["tests"].size(), 1u);
  EXPECT_TRUE(a.variations[1]["last_tested"].is_null());
  EXPECT_EQ(a.variations[0]["last_tested"], "2024-01-02T03:04:05Z");
  EXPECT_EQ(a.to_json()["covered_variations"], 2);
  // Two covered records out of five give 40.0. The partial one adds nothing, and the unsupported
  // one still counts in the total.
  EXPECT_EQ(a.coverage_percent.get<double>(), 40.0);
  // Verbs are listed in the order they first appear in the catalogue, and READ counts 3 because
  // the repeated A is included.
  EXPECT_EQ(a.summary.dump(), R"({"READ":3,"OPEN":1,"WRITE":1})");
  EXPECT_EQ(
      a.metadata.dump(),
      R"({"catalog_path":"none.csv","schema_path":"schema.json","generator":"IOCoverageReporter"})");
  EXPECT_TRUE(r.validate_artifact(a).empty());

  // The percentage has two decimals, with exact halves going to the even digit: 1 of 32 is 3.125
  // and becomes 3.12, while 3 of 32 is 9.375 and becomes 9.38. For 29 of 100 no trace of binary
  // fractions may remain.
  const std::vector<std::pair<std::pair<int, int>, double>> rounding{
      {{1, 3}, 33.33}, {{2, 3}, 66.67}, {{29, 100}, 29.0},
      {{1, 32}, 3.12}, {{3, 32}, 9.38}, {{3, 3}, 100.0}};
  for (const auto& [ratio, expected] : rounding) {
    IOCoverageReporter q("none.csv", std::nullopt, fixed_clock());
    for (int i = 0; i < ratio.second; ++i) {
      io_coverage::IoVariationCoverage v;
      v.variation_id = "V" + std::to_string(i);
      v.verb = "READ";
      q.variations.push_back(v);
      // The first ratio.first records get a passing test and the others none, which makes them
      // gaps.
      if (i < ratio.first) q.test_results.push_back({*v.variation_id, {rec("passed")}});
    }
    EXPECT_EQ(q.generate_artifact().coverage_percent.get<double>(), expected);
  }
  // A short catalogue row: null fields stay null, a null verb counts as "null".
  IOCoverageReporter shortrow("none.csv", std::nullopt, fixed_clock());
  // The record comes from resize, so its verb was never set.
  shortrow.variations.resize(1);
  shortrow.variations[0].variation_id = "S";
  const auto s = shortrow.generate_artifact();
  EXPECT_TRUE(s.variations[0]["verb"].is_null());
  EXPECT_EQ(s.variations[0]["status"], "gap");
  EXPECT_EQ(s.summary.dump(), R"({"null":1})");

  IOCoverageReporter empty("none.csv", std::nullopt, fixed_clock());
  // With no variations at all there is nothing to divide by, and the percentage is 0.0.
  const Json e = empty.generate_artifact().to_json();
  EXPECT_EQ(e["coverage_percent"].dump(), "0.0");
  EXPECT_EQ(e["summary"].dump(), "{}");
}

TEST(IoTallyArtifact, GoldenReportAndSave) {
  const auto dir = test_folder();
  InDirectory in(dir);
  write_file_at(dir / "io-variation-catalog.csv", small_catalog());
  write_file_at(dir / "r.json", small_report());
  // No path is given, so the catalogue is found by its bare name in the working folder.
  IOCoverageReporter r(std::nullopt, std::nullopt, fixed_clock());
  // generate_report does the whole run: it loads the catalogue and the results, builds the
  // artifact and writes it. The folders out/deep do not exist yet, so it has to make them.
  const auto result = r.generate_report("r.json", "out/deep/cov.json");
  // 1 of 4 gives 25.0. One covered and two gaps leave a fourth variation that is partial or
  // unsupported, which this short result does not count separately.
  EXPECT_EQ(
      result.to_json().dump(),
      R"({"success":true,"output_path":"out/deep/cov.json","coverage_percent":25.0,)"
      R"("covered_variations":1,"total_variations":4,"gap_variations":2,"validation_errors":[]})");
  // Twice on one reporter: the same map, the file written again.
  EXPECT_EQ(r.generate_report("r.json", "out/deep/cov.json").to_json(), result.to_json());
  const std::string saved = read_file(dir / "out/deep/cov.json");
  // The golden file holds a marker in place of the program version, so a new version needs no new
  // golden file.
  const std::string golden =
      support::replace_all(read_file(fixtures_dir() / "io_coverage/golden-artifact.json"),
                           "@VERSION@", korvane::__version__);
  EXPECT_EQ(saved, golden);
  // The artifact ends without a line end, so an editor that adds one to the golden file breaks the
  // comparison above.
  EXPECT_NE(saved.back(), '\n');
}

// The folders made for an artifact that cannot be written go again; the
// ones that were there stay.
TEST(IoTallyArtifact, AFailedSaveLeavesNoFolderOfItsOwn) {
  const auto dir = test_folder();
  InDirectory in(dir);
  write_file_at(dir / "io-variation-catalog.csv", small_catalog());
  write_file_at(dir / "r.json", small_report());
  std::filesystem::create_directories(dir / "kept");
  write_file_at(dir / "plain", "a file\n");
  // A name longer than a file name may be: the folders are made, the
  // artifact is not.
  const std::string too_long(300, 'n');
  // In the first path both folders are new and both must go. In the second only kept/made is new,
  // so the clean-up has to stop at the folder that was there before.
  for (const std::string& output :
       {"made/deeper/" + too_long + ".json", "kept/made/" + too_long + ".json"}) {
    SCOPED_TRACE(output);
    IOCoverageReporter r(std::nullopt, std::nullopt, fixed_clock());
    EXPECT_THROW(r.generate_report("r.json", output), support::OutputError);
    EXPECT_FALSE(std::filesystem::exists(dir / "made"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "kept"));
    EXPECT_FALSE(std::filesystem::exists(dir / "kept/made"));
  }
  // A folder that cannot be made is named with the system's reason.
  IOCoverageReporter r(std::nullopt, std::nullopt, fixed_clock());
  // A regular file stands where the first folder should be. The message names the folder that
  // could not be made, not the artifact; 20 is the number of ENOTDIR on Linux.
  EXPECT_EQ(message_of([&] { r.generate_report("r.json", "plain/sub/cov.json"); }),
            "[Errno 20] Not a directory: 'plain/sub'");
  EXPECT_EQ(read_file(dir / "plain"), "a file\n");
}

TEST(IoTallyValidation, Rules) {
  IOCoverageReporter r("none.csv");
  struct Case {
    const char* artifact;  // members of the artifact, as JSON
    std::vector<std::string> messages;
  };
  const std::string must = ". Must be one of: ['covered', 'partial', 'gap', 'unsupported']";
  // Members left out take their defaults, so "{}" is valid: an empty time stamp is not reported,
  // and 0 matches an empty summary. The total is compared with the sum of the summary, not with
  // the length of the variations list. An absent id prints as "unknown" and a null one as None. An
  // empty id is reported as missing too, but does not stop the checks of verb and status.
  const std::vector<Case> cases{
      {"{}", {}},
      {R"({"generated_at": "2024-01-01T00:00:00"})",
       {"generated_at should end with 'Z' (ISO 8601 UTC)"}},
      {R"({"generated_at": "2024-01-01T00:00:00Z"})", {}},
      {R"({"generated_at": "2024-01-01T00:00:00z"})",
       {"generated_at should end with 'Z' (ISO 8601 UTC)"}},
      {R"({"total_variations": -1})",
       {"total_variations cannot be negative",
        "Summary count (0) does not match total_variations (-1)"}},
      {R"({"coverage_percent": 100.0})", {}},
      {R"({"coverage_percent": 100.01})", {"coverage_percent must be between 0 and 100"}},
      {R"({"coverage_percent": -0.5})", {"coverage_percent must be between 0 and 100"}},
      {R"({"total_variations": 1, "summary": {"OPEN": 1},
           "variations": [{"id": "OPEN-INPUT", "verb": "OPEN", "status": "covered"}]})",
       {}},
      {R"({"total_variations": 1, "summary": {"OPEN": 1},
           "variations": [{"id": "OPEN-INPUT", "verb": "OPEN", "status": "COVERED"}]})",
       {"Variation OPEN-INPUT has invalid status: COVERED" + must}},
      {R"({"total_variations": 2, "summary": {"OPEN": 2}, "variations": [{},
           {"id": "", "verb": "READ", "status": "gap"}, {"id": null, "verb": "", "status": 7}]})",
       {"Variation missing required 'id' field", "Variation unknown missing 'verb'",
        "Variation unknown has invalid status: None" + must,
        "Variation missing required 'id' field", "Variation missing required 'id' field",
        "Variation None missing 'verb'", "Variation None has invalid status: 7" + must}},
      {R"({"total_variations": 3, "summary": {"OPEN": 2, "READ": 1}})", {}},
      {R"({"total_variations": 4, "summary": {"OPEN": 2, "READ": 1}})",
       {"Summary count (3) does not match total_variations (4)"}},
      {R"({"total_variations": 3, "summary": {"OPEN": 2.5}})",
       {"Summary count (2.5) does not match total_variations (3)"}},
  };
  for (const auto& c : cases) {
    const auto a = IoCoverageArtifact::from_json(Json::parse(c.artifact));
    EXPECT_EQ(r.validate_artifact(a), c.messages) << c.artifact;
  }
  // Wrong types are errors, not validation messages. Either from_json or validate_artifact may
  // throw, since both calls are inside the check.
  for (const char* bad : {R"({"total_variations": "3"})", R"({"variations": [1]})",
                          R"({"summary": []})", R"({"generated_at": 5})"}) {
    EXPECT_THROW(r.validate_artifact(IoCoverageArtifact::from_json(Json::parse(bad))), Error)
        << bad;
  }
}

TEST(IoTallyMain, GenerateAndValidateOnly) {
  const auto dir = test_folder();
  InDirectory in(dir);
  // cat.csv is not one of the names searched for, so a run has to pass --catalog to find it. The
  // run without a catalogue further down relies on this.
  write_file_at(dir / "cat.csv", small_catalog());
  write_file_at(dir / "r.json", small_report());
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string out;
  };
  // The order of the cases matters: the second writes the artifact that the third validates. With
  // --validate-only the results file is never opened, so names that do not exist will do, though
  // the option itself is still required. The first case shows the default output name.
  const std::vector<Case> cases{
      {{"--pytest-results", "r.json", "--validate-only"},
       1,
       "Error: Artifact not found: io-coverage.json\n"},
      {{"--pytest-results", "r.json", "--catalog", "cat.csv", "--output", "out/cov.json"},
       0,
       "Coverage report generated: out/cov.json\nCoverage: 25.0%\n  Covered: 1/4\n  Gaps: 2\n"},
      {{"--pytest-results", "unused", "--validate-only", "--output", "out/cov.json"},
       0,
       "Artifact is valid!\n"},
      {{"--pytest-results", "x", "--validate-only", "--output", "bad.json"},
       1,
       "Validation errors (2):\n  - total_variations cannot be negative\n"
       "  - Summary count (0) does not match total_variations (-1)\n"},
  };
  write_file_at(dir / "bad.json", R"({"total_variations": -1, "summary": {}})");
  for (const auto& c : cases) {
    std::ostringstream out, err;
    // Failures of a run are printed to the ordinary output like its successes, so the error stream
    // stays empty even when the status is 1.
    EXPECT_EQ(io_coverage::io_tally_main(c.words, "io_tally", out, err, fixed_clock()), c.status);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), "");
  }
  std::ostringstream out, err;
  // A mistake in the arguments is told apart from a failed run: status 2, with the message on the
  // error stream.
  EXPECT_EQ(io_coverage::io_tally_main({"--validate-only"}, "io_tally", out, err), 2);
  EXPECT_NE(err.str().find("the following arguments are required: --pytest-results"),
            std::string::npos);
  // No catalogue anywhere: the failure goes to the caller and nothing is written.
  EXPECT_THROW(io_coverage::io_tally_main({"--pytest-results", "r.json", "--output", "none.json"},
                                          "io_tally", out, err),
               FileNotFoundError);
  EXPECT_FALSE(std::filesystem::exists(dir / "none.json"));
  // An artifact that fails validation leaves the one in place as it was.
  write_file_at(dir / "neg.csv", "id,verb\nOPEN-A,OPEN\n,READ\n");
  // The second row of neg.csv has an empty id. The artifact built from it fails validation, which
  // has to happen before the output file is touched for this text to survive.
  write_file_at(dir / "kept.json", "the artifact in place\n");
  std::ostringstream failed_out, failed_err;
  EXPECT_EQ(io_coverage::io_tally_main(
                {"--pytest-results", "r.json", "--catalog", "neg.csv", "--output", "kept.json"},
                "io_tally", failed_out, failed_err, fixed_clock()),
            1);
  EXPECT_EQ(failed_out.str(),
            "Report generation failed:\n  - Variation missing required 'id' field\n");
  EXPECT_EQ(read_file(dir / "kept.json"), "the artifact in place\n");
}

}  // namespace
}  // namespace korvane::testing
