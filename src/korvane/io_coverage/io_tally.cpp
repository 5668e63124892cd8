/*
 * Joins a CSV catalogue of I/O variations with a JSON test report by variation identifier, and
 * writes the result as an indented JSON artifact. Load the catalogue before the test results:
 * matching a test to a variation can fall back on the catalogue's identifiers. Both loaders fill
 * members of the reporter, and building the artifact only reads them, so it can be repeated. Read
 * and content failures are thrown as Error or one of its subclasses.
 */
#include "korvane/io_coverage/io_tally.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "korvane/support/csv.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/regex.hpp"
#include "korvane/support/text.hpp"
#include "korvane/version.hpp"

namespace korvane::io_coverage {

// Defining the virtual destructors in one source file gives each exception class a single home for
// its vtable and type information on ABIs that emit them beside the first non-inline virtual
// function.
FileNotFoundError::~FileNotFoundError() = default;
ValueError::~ValueError() = default;
JsonDecodeError::~JsonDecodeError() = default;

namespace {

// An absent value becomes JSON null instead of a dropped key, so each entry has the same keys
// however short its catalogue row was.
Json text_or_null(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// The error_code overload does not throw: a path that cannot be examined counts as missing. A
// directory counts as existing, so a later read can still fail.
bool path_exists(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::exists(path, ec);
}

std::string bracketed(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += "'" + items[i] + "'";
  }
  return out + "]";
}

// List order is priority order, so the first path that exists wins even when later ones exist too.
std::optional<std::string> first_existing(const std::vector<std::string>& paths) {
  for (const auto& p : paths)
    if (path_exists(p)) return p;
  return std::nullopt;
}

// The file's bytes; the operating system's failure otherwise.
std::string read_or_throw(const std::string& path) {
  int err = 0;
  auto bytes = support::read_file_bytes(path, err);
  if (!bytes) throw Error(support::os_error(err, path));
  return std::move(*bytes);
}

// Round half to even at two decimals on the exact binary value, as
// Python's round(x, 2) does; printf rounds the same way.
double round2(double x) {
  // Printing and parsing follow the same C locale, so the decimal separator agrees both ways. For
  // 2 of 3 covered, 66.666... prints as "66.67" and is read back as 66.67.
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.2f", x);
  return std::strtod(buffer, nullptr);
}

}  // namespace

Json parse_json(const std::string& text) {
  // A private type unrelated to the library's exceptions, so the depth limit gets its own handler
  // and message. Throwing from the callback stops the parse at once, where returning false would
  // only discard a value and carry on.
  struct TooDeep {};
  const auto guard = [](int depth, nlohmann::ordered_json::parse_event_t, Json&) {
    if (depth > kMaxJsonDepth) throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text, guard);
  } catch (const TooDeep&) {
    throw JsonDecodeError("nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  } catch (const nlohmann::json::exception& e) {
    // The handler takes the library's base exception, so a number too large for a double, such as
    // 1e999, is reported the same way as a syntax fault.
    throw JsonDecodeError(e.what());
  }
}

// --- Records -----------------------------------------------------------------------------------

Json IoVariationCoverage::to_json() const {
  Json j = Json::object();
  j["id"] = text_or_null(variation_id);
  j["verb"] = text_or_null(verb);
  j["organization"] = text_or_null(organization);
  j["access_mode"] = text_or_null(access_mode);
  j["qualifiers"] = text_or_null(qualifiers);
  j["status"] = text_or_null(status);
  j["requires_fd"] = requires_fd;
  j["ibm_reference"] = text_or_null(ibm_reference);
  // Set explicitly so that a variation without tests is written with an empty list; the loop below
  // would otherwise leave the key out.
  j["tests"] = Json::array();
  for (const auto& t : tests) j["tests"].push_back(t);
  j["last_tested"] = text_or_null(last_tested);
  j["notes"] = text_or_null(notes);
  return j;
}

// The keys here and the names accepted by from_json must stay in step: a key added only here would
// make a saved artifact unreadable, because from_json refuses names it does not know.
Json IoCoverageArtifact::to_json() const {
  Json j = Json::object();
  j["version"] = version;
  j["generated_at"] = generated_at;
  j["parser_version"] = parser_version;
  j["total_variations"] = total_variations;
  j["covered_variations"] = covered_variations;
  j["partial_variations"] = partial_variations;
  j["gap_variations"] = gap_variations;
  j["unsupported_variations"] = unsupported_variations;
  j["coverage_percent"] = coverage_percent;
  j["variations"] = variations;
  j["summary"] = summary;
  j["metadata"] = metadata;
  return j;
}

// Members that are absent keep the defaults of the struct, so an empty object gives version
// "1.0.0" and zero totals. Value kinds are not checked here; validate_artifact looks at those it
// depends on.
IoCoverageArtifact IoCoverageArtifact::from_json(const Json& object) {
  if (!object.is_object()) throw ValueError("a coverage artifact must be a JSON object");
  IoCoverageArtifact a;
  for (const auto& [key, value] : object.items()) {
    Json* field = key == "version"                  ? &a.version
                  : key == "generated_at"           ? &a.generated_at
                  : key == "parser_version"         ? &a.parser_version
                  : key == "total_variations"       ? &a.total_variations
                  : key == "covered_variations"     ? &a.covered_variations
                  : key == "partial_variations"     ? &a.partial_variations
                  : key == "gap_variations"         ? &a.gap_variations
                  : key == "unsupported_variations" ? &a.unsupported_variations
                  : key == "coverage_percent"       ? &a.coverage_percent
                  : key == "variations"             ? &a.variations
                  : key == "summary"                ? &a.summary
                  : key == "metadata"               ? &a.metadata
                                                    : nullptr;
    if (!field) throw ValueError("unexpected coverage artifact field '" + key + "'");
    *field = value;
  }
  return a;
}

Json ReportResult::to_json() const {
  Json j = Json::object();
  j["success"] = success;
  j["output_path"] = output_path;
  j["coverage_percent"] = coverage_percent;
  j["covered_variations"] = covered_variations;
  j["total_variations"] = total_variations;
  j["gap_variations"] = gap_variations;
  j["validation_errors"] = validation_errors;
  return j;
}

std::string iso_utc_timestamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(t.time_since_epoch()).count();
  std::int64_t secs = us / 1000000;
  std::int64_t frac = us % 1000000;
  // Division truncates toward zero, so times before 1970 give a negative remainder. One
  // microsecond before the epoch gives secs 0 and frac -1, which becomes secs -1 and frac 999999,
  // printed as 1969-12-31T23:59:59.999999Z.
  if (frac < 0) {
    frac += 1000000;
    --secs;
  }
  const std::time_t tt = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buffer[64];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buffer;
  if (frac != 0) {
    // Zero padding to six digits keeps the value right: 42 microseconds must read ".000042", not
    // ".42".
    std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(frac));
    out += buffer;
  }
  return out + "Z";
}

// --- Set-up and catalogue ----------------------------------------------------------------------

const std::vector<std::string>& catalog_search_paths() {
  // A function-local static is built on first use and lives until the program ends, so the
  // returned reference stays valid for callers.
  static const std::vector<std::string> paths{
      "specs/001-io-variation-coverage/io-variation-catalog.csv",
      "specs/io-variation-coverage/io-variation-catalog.csv",
      "specs/archive/001-io-variation-coverage/io-variation-catalog.csv",
      "io-variation-catalog.csv",
  };
  return paths;
}

const std::vector<std::string>& schema_search_paths() {
  static const std::vector<std::string> paths{
      "contracts/io-coverage-schema.json",
      "specs/001-io-variation-coverage/contracts/io-coverage-schema.json",
      "specs/archive/001-io-variation-coverage/contracts/io-coverage-schema.json",
      "io-coverage-schema.json",
  };
  return paths;
}

IOCoverageReporter::IOCoverageReporter(std::optional<std::string> catalog,
                                       std::optional<std::string> schema, CoverageClock clock)
    : clock_(std::move(clock)) {
  // A path given by the caller is taken without a check, and load_catalog reports it if it does
  // not exist. Only an absent or empty path starts the search.
  if (catalog && !catalog->empty()) {
    catalog_path = std::move(catalog);
  } else {
    // Asking for a mandatory search and swallowing its exception leaves the path null, so a
    // reporter can still be built to validate an artifact, which needs no catalogue.
    try {
      catalog_path = _find_catalog_path(false);
    } catch (const FileNotFoundError&) {
      catalog_path = std::nullopt;
    }
  }
  if (schema && !schema->empty())
    schema_path = std::move(schema);
  else
    schema_path = _find_schema_path(true);
}

// With `optional` set, a failed search gives null; otherwise it throws, naming each location
// tried.
std::optional<std::string> IOCoverageReporter::_find_catalog_path(bool optional) const {
  if (auto found = first_existing(catalog_search_paths())) return found;
  if (optional) return std::nullopt;
  throw FileNotFoundError("Could not find IO variation catalog. Searched: " +
                          bracketed(catalog_search_paths()));
}

std::optional<std::string> IOCoverageReporter::_find_schema_path(bool optional) const {
  if (auto found = first_existing(schema_search_paths())) return found;
  if (optional) return std::nullopt;
  throw FileNotFoundError("Could not find coverage schema. Searched: " +
                          bracketed(schema_search_paths()));
}

void IOCoverageReporter::load_catalog() {
  if (!catalog_path || !path_exists(*catalog_path))
    throw FileNotFoundError("Catalog not found: " + (catalog_path ? *catalog_path : "None"));
  // Earlier variations are dropped once the path is known to exist but before the file is read, so
  // a failed read or bad encoding leaves the list empty.
  variations.clear();
  std::string text = read_or_throw(*catalog_path);
  if (!support::is_valid_utf8(text))
    throw ValueError("'utf-8' codec can't decode " + *catalog_path + ": invalid UTF-8");
  const auto rows = support::read_csv(support::universal_newlines(std::move(text)));
  // An empty file is accepted and gives an empty catalogue, not an error.
  if (rows.empty()) return;
  const auto& header = rows.front();
  // A repeated column name takes the last cell, as a dict built from the
  // header would.
  auto column = [&](const std::string& name) -> std::optional<std::size_t> {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) at = i;
    return at;
  };
  // Pairs a column's position with the text used when the header lacks that column. Keeping the
  // two together lets `cell` tell a missing column from a short row.
  struct Col {
    std::optional<std::size_t> index;
    std::string fallback;
  };
  const Col id{column("id"), ""}, verb{column("verb"), ""}, org{column("file_organization"), ""},
      access{column("access_mode"), ""}, quals{column("qualifiers"), ""},
      status{column("status"), "PENDING"}, fd{column("requires_fd_clauses"), "false"},
      ref{column("ibm_reference"), ""}, notes{column("notes"), ""};
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    if (row.empty()) continue;
    // Three outcomes: a column missing from the header gives its fallback, a row that ends too
    // early gives null, and otherwise the cell is used. With header id,verb,status and row X,READ,
    // status is null while notes, having no column, is "".
    auto cell = [&](const Col& c) -> std::optional<std::string> {
      if (!c.index) return c.fallback;
      if (*c.index >= row.size()) return std::nullopt;
      return row[*c.index];
    };
    IoVariationCoverage v;
    v.variation_id = cell(id);
    v.verb = cell(verb);
    v.organization = cell(org);
    v.access_mode = cell(access);
    v.qualifiers = cell(quals);
    v.status = cell(status);
    const auto fd_cell = cell(fd);
    // Only the word "true", in whatever letter case, sets the flag; a null cell, "yes" or "1"
    // leaves it false.
    v.requires_fd = fd_cell && support::lower(*fd_cell) == "true";
    v.ibm_reference = cell(ref);
    v.notes = cell(notes);
    // Repeated identifiers are not merged: each row stays its own variation, counts toward the
    // total and later receives the same tests.
    variations.push_back(std::move(v));
  }
}

std::string IOCoverageReporter::_get_parser_version() const {
  const std::string version = korvane::__version__;
  return version.empty() ? "unknown" : version;
}

std::string IOCoverageReporter::now() const {
  return iso_utc_timestamp(clock_ ? clock_() : std::chrono::system_clock::now());
}

// --- Test results ------------------------------------------------------------------------------

const std::vector<Json>* IOCoverageReporter::results_for(const std::string& variation_id) const {
  // Keys are compared exactly, and identifiers found by the pattern in _extract_io_variation are
  // upper-cased, so a catalogue identifier must be in upper case to meet them. The pointer refers
  // into test_results and dies when load_pytest_results replaces it.
  for (const auto& [key, list] : test_results)
    if (key == variation_id) return &list;
  return nullptr;
}

std::string IOCoverageReporter::_determine_test_type(const std::string& test_id) const {
  const std::string id = support::lower(test_id);
  // The folder name needs a slash before it, so "tests/contracts/a" matches but "contracts/a" does
  // not and ends up as a unit test. Contracts are tried first, so an identifier holding both
  // folders is a contract test.
  auto has = [&](const std::string& dir) {
    return id.find("/" + dir + "/") != std::string::npos ||
           id.find("/" + dir + "\\") != std::string::npos;
  };
  if (has("contracts")) return TestType::CONTRACT;
  if (has("integration")) return TestType::INTEGRATION;
  return TestType::UNIT;
}

std::optional<std::string> IOCoverageReporter::_extract_io_variation(
    const std::string& test_id) const {
  // Compiled once and kept for later calls. The match takes in all following hyphenated words and
  // stops at a digit or underscore: "read-seq-at-end" gives READ-SEQ-AT-END, "READ-SEQ_2" gives
  // READ-SEQ. The result need not be in the catalogue; such tests are filed but never reach the
  // artifact.
  static const support::Regex pattern(
      "(OPEN|CLOSE|READ|WRITE|REWRITE|DELETE|START|ACCEPT|DISPLAY|UNLOCK)-[A-Z]+(?:-[A-Z]+)*",
      support::RE_IGNORECASE);
  if (auto m = pattern.search(test_id)) return support::upper(m->str());
  // Fallback for identifiers the pattern cannot see, such as one without a hyphen. It is a
  // substring search in catalogue order, so when one identifier is contained in another, whichever
  // row comes first takes the test.
  const std::string upper_id = support::upper(test_id);
  for (const auto& v : variations)
    if (v.variation_id && upper_id.find(*v.variation_id) != std::string::npos)
      return v.variation_id;
  return std::nullopt;
}

void IOCoverageReporter::load_pytest_results(const std::string& results_path) {
  if (!path_exists(results_path))
    throw FileNotFoundError("Pytest results not found: " + results_path);
  const std::string text = read_or_throw(results_path);
  if (!support::is_valid_utf8(text))
    throw ValueError("'utf-8' codec can't decode " + results_path + ": invalid UTF-8");
  const Json report = parse_json(text);
  if (!report.is_object())
    throw ValueError(results_path + " does not contain a pytest-results JSON object");

  // Check the whole report before replacing anything, so a bad entry never
  // leaves the earlier results half replaced.
  const Json empty = Json::array();
  // Points either at the empty list or into `report`, so both must outlive the loops below.
  const Json* tests = &empty;
  if (auto it = report.find("tests"); it != report.end()) {
    const Json& t = *it;
    // An empty object or empty string counts as no tests, as looping over one in Python would;
    // null, numbers and non-empty values are refused.
    const bool nothing =
        (t.is_object() && t.empty()) || (t.is_string() && t.get_ref<const std::string&>().empty());
    if (!t.is_array() && !nothing)
      throw ValueError(results_path + ": \"tests\" is not a list of test objects");
    if (t.is_array()) tests = &t;
  }
  std::vector<std::string> ids;
  ids.reserve(tests->size());
  for (std::size_t i = 0; i < tests->size(); ++i) {
    const Json& entry = (*tests)[i];
    if (!entry.is_object())
      throw ValueError(results_path + ": test entry " + std::to_string(i) + " is not an object");
    const Json* id = nullptr;
    // "id" wins when an entry has both names, and "nodeid" is used only when "id" is absent.
    if (auto it = entry.find("id"); it != entry.end())
      id = &*it;
    else if (auto it2 = entry.find("nodeid"); it2 != entry.end())
      id = &*it2;
    if (id && !id->is_string())
      throw ValueError(results_path + ": test entry " + std::to_string(i) +
                       " has an identifier that is not text");
    // An entry without an identifier still takes a slot, because the second loop pairs ids[i] with
    // entry i.
    ids.push_back(id ? id->get<std::string>() : "");
  }

  // A list of pairs instead of a map, so variations keep the order in which their first test
  // appeared.
  decltype(test_results) filed;
  for (std::size_t i = 0; i < tests->size(); ++i) {
    const Json& entry = (*tests)[i];
    const std::string type = _determine_test_type(ids[i]);
    const auto variation = _extract_io_variation(ids[i]);
    // Tests that match no variation are left out. The empty check matters because a catalogue row
    // with an empty identifier is a substring of every test name.
    if (!variation || variation->empty()) continue;
    // The fallback applies only when the key is absent; a key present with null or an unexpected
    // kind is copied as it stands.
    auto value = [&](const char* key, Json fallback) {
      auto it = entry.find(key);
      return it != entry.end() ? *it : fallback;
    };
    Json record = Json::object();
    record["test_id"] = ids[i];
    record["test_type"] = type;
    record["status"] = value("status", "unknown");
    record["duration"] = value("duration", 0);
    record["file_path"] = value("file", "");
    record["line_number"] = value("line_number", nullptr);
    record["description"] = value("description", "");
    auto slot = std::find_if(filed.begin(), filed.end(),
                             [&](const auto& p) { return p.first == *variation; });
    if (slot == filed.end()) {
      filed.emplace_back(*variation, std::vector<Json>{});
      // emplace_back may move the storage and invalidate `slot`, so it is taken again from the new
      // end.
      slot = std::prev(filed.end());
    }
    slot->second.push_back(std::move(record));
  }
  // Results replace those of an earlier load instead of adding to them.
  test_results = std::move(filed);
}

// --- Artifact ----------------------------------------------------------------------------------

IoCoverageArtifact IOCoverageReporter::generate_artifact() const {
  IoCoverageArtifact artifact;
  artifact.generated_at = now();
  artifact.parser_version = _get_parser_version();
  const auto total = static_cast<std::int64_t>(variations.size());
  artifact.total_variations = total;
  std::int64_t covered = 0, partial = 0, gap = 0, unsupported = 0;
  Json entries = Json::array();
  for (const auto& v : variations) {
    const std::vector<Json>* filed = v.variation_id ? results_for(*v.variation_id) : nullptr;
    const std::string catalog_status = support::lower(support::strip(v.status.value_or("")));
    // Works on a copy, so the catalogue's own status stays in `variations` for the next call.
    IoVariationCoverage entry = v;
    entry.tests = filed ? *filed : std::vector<Json>{};
    entry.last_tested = std::nullopt;
    std::string status;
    // The catalogue's "unsupported" outranks test results: tests stay listed on the entry, but
    // last_tested remains null. Other catalogue statuses have no influence on the outcome.
    if (catalog_status == CoverageStatus::UNSUPPORTED) {
      status = CoverageStatus::UNSUPPORTED;
    } else if (!entry.tests.empty()) {
      // One result that is not "passed" is enough for partial, so passed plus skipped is partial,
      // and so is a single failed test. Comparing as JSON lets a status that is not text count as
      // not passed instead of throwing.
      bool all_passed = true;
      for (const auto& t : entry.tests) {
        auto it = t.find("status");
        if (it == t.end() || *it != Json("passed")) all_passed = false;
      }
      status = all_passed ? CoverageStatus::COVERED : CoverageStatus::PARTIAL;
      // This is the time of report generation, not the time recorded by the test run.
      entry.last_tested = now();
    } else {
      status = CoverageStatus::GAP;
    }
    entry.status = status;
    entries.push_back(entry.to_json());
    // Each entry adds to exactly one counter, so the four counts sum to total_variations. A new
    // status would fall into the last branch and be counted as unsupported.
    if (status == CoverageStatus::COVERED)
      ++covered;
    else if (status == CoverageStatus::PARTIAL)
      ++partial;
    else if (status == CoverageStatus::GAP)
      ++gap;
    else
      ++unsupported;
  }
  artifact.covered_variations = covered;
  artifact.partial_variations = partial;
  artifact.gap_variations = gap;
  artifact.unsupported_variations = unsupported;
  artifact.variations = std::move(entries);
  // An empty catalogue keeps the default 0.0 and avoids dividing by zero. Unsupported variations
  // stay in the denominator: 8 covered and 2 unsupported out of 10 give 80.0.
  if (total > 0)
    artifact.coverage_percent =
        round2(static_cast<double>(covered) / static_cast<double>(total) * 100.0);
  Json summary = Json::object();
  // Counts each variation once under its verb, so the counts add up to total_variations, which
  // validate_artifact checks. A null verb is counted under the key "null".
  for (const auto& v : variations) {
    const std::string key = v.verb.value_or("null");
    if (!summary.contains(key)) summary[key] = 0;
    summary[key] = summary[key].get<std::int64_t>() + 1;
  }
  artifact.summary = std::move(summary);
  Json metadata = Json::object();
  metadata["catalog_path"] = text_or_null(catalog_path);
  metadata["schema_path"] = text_or_null(schema_path);
  metadata["generator"] = "IOCoverageReporter";
  artifact.metadata = std::move(metadata);
  return artifact;
}

void IOCoverageReporter::save_artifact(const IoCoverageArtifact& artifact,
                                       const std::string& output_path) const {
  // The folders made for the artifact go again when it cannot be written.
  support::MadeFolders made;
  const auto slash = output_path.rfind('/');
  // A bare file name needs no folder, and a slash at position 0 means the root, which already
  // exists. "out/a/io.json" gives "out/a".
  if (slash != std::string::npos && slash > 0) {
    const std::string dir = output_path.substr(0, slash);
    try {
      made = support::MadeFolders(dir);
    } catch (const support::OutputError& e) {
      throw Error(support::os_error(e.err, dir));
    }
  }
  // The text is complete before the output file is touched, so a failure to serialize leaves an
  // existing artifact as it was.
  const std::string text = support::dumps(artifact.to_json(), 2);
  support::write_output_file(output_path, text);
  // Must come after the write, since it is what stops the folders from being removed when `made`
  // is destroyed.
  made.keep();
}

}  // namespace korvane::io_coverage
