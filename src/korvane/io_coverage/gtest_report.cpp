/*
 * Merges GoogleTest JSON reports into a single list of test results, written as JSON to a file or
 * standard output. The entry point expands directories into files, parses them all and passes them
 * with the resolved source root to the converter. The converter drops tests that did not run,
 * rewrites names and paths, and sorts the rest so that the order of the reports hardly matters.
 * The first unreadable or malformed report ends the run with status 1 before anything is written.
 */
#include "korvane/io_coverage/gtest_report.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>
#include <tuple>

#include "korvane/io_coverage/io_tally.hpp"
#include "korvane/support/argparse.hpp"
#include "korvane/support/error.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/pypath.hpp"
#include "korvane/support/text.hpp"

namespace korvane::io_coverage {

namespace {

// Accepts groups of capital letters joined by single underscores, with at least two groups.
// "READ_AT_END" passes; "READ" has no underscore, and "_READ", "READ_", "READ__END", "READ_2" and
// "Read_End" each break the pattern. `letter` restarts at each underscore, so every group needs a
// letter of its own.
bool is_variation_segment(const std::string& s) {
  bool letter = false, underscore = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      letter = true;
    } else if (c == '_' && letter && i + 1 < s.size() && s[i + 1] != '_') {
      underscore = true;
      letter = false;
    } else {
      return false;
    }
  }
  return letter && underscore;
}

// Missing and non-text members both read as "", so one odd field does not stop the conversion.
std::string text_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// "0.012s" -> 0.012.
double seconds(const std::string& time) {
  // At most one trailing "s" is removed. Empty or unparsable text counts as 0.0 seconds.
  std::string t = time;
  if (!t.empty() && t.back() == 's') t.pop_back();
  return support::parse_float_strict(t).value_or(0.0);
}

std::string relative_to(const std::string& file, const std::string& root) {
  // Keeps a missing path empty and keeps front() below from being called on an empty string.
  if (file.empty()) return file;
  std::string f = support::normpath(file);
  if (f.front() != '/') {
    // A compiler cache that rewrites paths relative to the build folder
    // leaves "../../tests/..."; the part from the source root on is kept.
    while (f.rfind("../", 0) == 0) f.erase(0, 3);
    return f;
  }
  // The slash test stops a sibling folder from matching: with root "/src/app", "/src/app/t/a.cpp"
  // becomes "t/a.cpp", but "/src/app2/a.cpp" stays absolute. The size test comes first so that the
  // index is in range.
  const std::string r = support::normpath(root);
  if (f.size() > r.size() && f.compare(0, r.size(), r) == 0 && f[r.size()] == '/')
    return f.substr(r.size() + 1);
  return f;
}

}  // namespace

// GoogleTest names are C++ identifiers and cannot contain hyphens, so they are put back here. Each
// part between slashes is judged by itself: "OPEN_INPUT/0" becomes "OPEN-INPUT/0", while
// "OpenTest/0" stays as it is.
std::string variation_name(const std::string& gtest_name) {
  std::vector<std::string> parts = support::split(gtest_name, "/");
  for (auto& part : parts)
    if (is_variation_segment(part)) std::replace(part.begin(), part.end(), '_', '-');
  return support::join(parts, "/");
}

Json convert_gtest_reports(const std::vector<Json>& reports, const std::string& root) {
  // Holds the sort keys beside the finished JSON, so that sorting needs no lookups in it.
  struct Entry {
    std::string file;
    std::int64_t line;
    std::string id;
    Json json;
  };
  std::vector<Entry> entries;
  for (const Json& report : reports) {
    // A report without the list fails the whole conversion, whereas a suite without tests is
    // merely skipped below.
    if (!report.is_object() || !report.contains("testsuites") || !report["testsuites"].is_array())
      throw Error("not a GoogleTest JSON report (no \"testsuites\" list)");
    for (const Json& suite : report["testsuites"]) {
      if (!suite.is_object() || !suite.contains("testsuite")) continue;
      const std::string suite_name = text_member(suite, "name");
      for (const Json& test : suite["testsuite"]) {
        if (!test.is_object()) continue;
        const std::string result = text_member(test, "result");
        // Tests that did not run (filtered out, disabled) are not results.
        if (text_member(test, "status") != "RUN" || result == "SUPPRESSED") continue;
        // GoogleTest writes "failures" just for tests that failed; their "result" can still read
        // COMPLETED. A failure therefore takes precedence over a skip.
        const bool failed = test.contains("failures");
        const std::string status = failed ? "failed" : result == "SKIPPED" ? "skipped" : "passed";
        const std::string file = relative_to(text_member(test, "file"), root);
        const std::int64_t line = test.contains("line") && test["line"].is_number_integer()
                                      ? test["line"].get<std::int64_t>()
                                      : 0;
        // File, suite and test name together, as in "tests/a_test.cpp::OpenTest.OPEN-INPUT".
        const std::string id = file + "::" + variation_name(suite_name) + "." +
                               variation_name(text_member(test, "name"));
        Json j = Json::object();
        j["nodeid"] = id;
        j["status"] = status;
        j["duration"] = seconds(text_member(test, "time"));
        j["file"] = file;
        j["line_number"] = line;
        // GoogleTest writes this member for value-parameterised tests, so other tests get no
        // description.
        if (test.contains("value_param")) j["description"] = text_member(test, "value_param");
        entries.push_back({file, line, id, std::move(j)});
      }
    }
  }
  // Sorts by file, line and id. A missing line is 0 and comes first in its file. Tests with equal
  // keys are all kept, in input order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.file, a.line, a.id) < std::tie(b.file, b.line, b.id);
  });
  Json tests = Json::array();
  // Empties the entries' JSON as it goes, so they are of no use after this loop.
  for (auto& e : entries) tests.push_back(std::move(e.json));
  Json out = Json::object();
  out["tests"] = std::move(tests);
  return out;
}

int gtest_report_main(const std::vector<std::string>& words) {
  support::ArgumentParser::Options options;
  options.prog = "korvane-gtest-report";
  options.description =
      "Convert GoogleTest JSON reports into the test report read by korvane-coverage.";
  support::ArgumentParser parser(std::move(options));
  // Zero paths are accepted by the parser so that the check below can answer with its own message.
  parser.add_argument({"paths"})
      .nargs(support::ArgNargs::ZeroOrMore)
      .metavar("PATH")
      .help("GoogleTest JSON report, or a directory of them");
  parser.add_argument({"--root"})
      .default_value(std::string("."))
      .help("Source paths are written relative to this directory (default: .)");
  parser.add_argument({"-o", "--output"}).help("Write the report here (default: stdout)");
  auto outcome = parser.parse_args(words);
  if (outcome.exited) {
    std::cout << outcome.out;
    std::cerr << outcome.err;
    return outcome.status;
  }
  const auto& args = outcome.args;
  const std::vector<std::string> paths = args.list("paths");
  // No report is no test run: an empty report would read as a run in which
  // every variation went untested.
  if (paths.empty()) {
    std::cerr << "error: no GoogleTest JSON report given\n";
    return 1;
  }
  std::vector<std::string> files;
  for (const auto& path : paths) {
    std::error_code ec;
    // A path that does not exist is not a directory, so it is taken as a file and reported when
    // reading fails.
    if (std::filesystem::is_directory(path, ec)) {
      std::vector<std::string> found;
      // Looks at the directory itself, not at folders below it, and matches the extension exactly.
      for (const auto& e : std::filesystem::directory_iterator(path, ec))
        if (e.path().extension() == ".json") found.push_back(e.path().string());
      // Checked before the empty case, since a directory that could not be opened also yields no
      // entries.
      if (ec) {
        std::cerr << "error: " << support::os_error(ec.value(), path) << "\n";
        return 1;
      }
      if (found.empty()) {
        std::cerr << "error: no GoogleTest JSON report (*.json) in " << path << "\n";
        return 1;
      }
      // Directory order is unspecified; sorting makes runs repeatable. Paths from the command line
      // keep their given order.
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(path);
    }
  }
  std::vector<Json> reports;
  for (const auto& file : files) {
    int err = 0;
    const auto bytes = support::read_file_bytes(file, err);
    if (!bytes) {
      std::cerr << "error: " << support::os_error(err, file) << "\n";
      return 1;
    }
    try {
      reports.push_back(parse_json(*bytes));
    } catch (const JsonDecodeError& e) {
      std::cerr << "error: " << file << " is not valid JSON: " << e.what() << "\n";
      return 1;
    }
  }
  Json report;
  try {
    // The root is resolved first because absolute source paths are compared with it as text, and
    // the default "." would match none of them.
    report = convert_gtest_reports(reports, support::resolve_path(args.text_or("root", ".")));
  } catch (const Error& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  const std::string text = support::dumps(report, 2) + "\n";
  // An empty output name counts as none and sends the report to standard output.
  if (const auto out = args.text("output"); out && !out->empty()) {
    try {
      support::write_output_file(*out, text);
    } catch (const support::OutputError& e) {
      std::cerr << "error: cannot write " << *out << ": " << e.what() << "\n";
      return 1;
    }
  } else {
    std::cout << text;
  }
  return 0;
}

}  // namespace korvane::io_coverage
