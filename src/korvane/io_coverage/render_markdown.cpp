/*
 * Loads a coverage artifact and formats it as Markdown, CSV or a short summary. The constructor
 * does all the reading and checking and throws on a file that is absent, unreadable, not JSON or
 * refused by the schema, so a renderer that exists holds a checked artifact. The three render
 * methods are const, share only that stored JSON and can be called in any order. Small helpers
 * give absent fields a fixed text and fit values to table cells and columns.
 */
#include "korvane/io_coverage/render_markdown.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <system_error>

#include "korvane/io_coverage/io_tally.hpp"
#include "korvane/io_coverage/validate_io_coverage.hpp"
#include "korvane/support/csv.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/text.hpp"

namespace korvane::io_coverage {

namespace {

// A field as text: strings as written, null as empty, booleans as in JSON,
// numbers as Python prints them.
std::string text(const Json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  return it->is_string() ? it->get<std::string>() : py_str(*it);
}

// An absent, null or empty figure prints as 0, so the sentences and tables built from it have no
// blank where a number belongs.
std::string count(const Json& object, const char* key) {
  const std::string t = text(object, key);
  return t.empty() ? "0" : t;
}

// Gives 0 when "tests" is absent or not an array.
std::size_t test_count(const Json& v) {
  if (!v.is_object()) return 0;
  auto it = v.find("tests");
  return it != v.end() && it->is_array() ? it->size() : 0;
}

// Returns a reference, so the fallback has to outlive the call: the static empty array does, where
// a temporary would dangle. Callers can loop over the result without a check.
const Json& variations_of(const Json& artifact) {
  static const Json none = Json::array();
  auto it = artifact.find("variations");
  return it != artifact.end() && it->is_array() ? *it : none;
}

// Markdown table cells may not hold a bar or a line end.
std::string cell(std::string s) {
  // The pair "\r\n" goes before the single characters, so a Windows line end becomes one space and
  // not two: "a|b\r\nc" turns into "a\|b c".
  s = support::replace_all(s, "|", "\\|");
  s = support::replace_all(s, "\r\n", " ");
  s = support::replace_all(s, "\n", " ");
  return support::replace_all(s, "\r", " ");
}

// Width is counted in code points, not bytes, so an accented letter of two bytes fills one column.
// Text at or over the width comes back whole; the row grows rather than losing characters.
std::string pad_cell(const std::string& s, std::size_t width) {
  const std::size_t n = support::cp_length(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

}  // namespace

CoverageRenderer::CoverageRenderer(const std::string& input_path) {
  std::error_code ec;
  // With the error_code form a failed lookup yields false instead of a filesystem exception, so it
  // too ends as FileNotFoundError.
  if (!std::filesystem::exists(input_path, ec))
    throw FileNotFoundError("Coverage artifact not found: " + input_path);
  int err = 0;
  auto bytes = support::read_file_bytes(input_path, err);
  // Reached when the path exists but its bytes cannot be read; err holds the reason for the
  // message.
  if (!bytes) throw Error(support::os_error(err, input_path));
  artifact_ = parse_json(*bytes);
  // Any other JSON (a test report, a schema) is refused rather than
  // rendered as a report of nothing.
  bool artifact = artifact_.is_object() && artifact_.contains("variations") &&
                  artifact_["variations"].is_array();
  // Runs only once "variations" is known to be an array. One element that is not an object makes
  // the flag false for good; an empty list passes.
  if (artifact)
    for (const Json& v : artifact_["variations"]) artifact = artifact && v.is_object();
  // Comes before the schema check so that an unrelated JSON file gets one short message instead of
  // a list of schema problems.
  if (!artifact) throw ValueError(input_path + " does not contain a coverage artifact object");
  // What `validate` refuses is not rendered either: a report of an artifact
  // missing its counts would show figures that are not there.
  const std::vector<std::string> problems =
      schema_errors(artifact_, coverage_schema(), coverage_schema());
  // All the problems go into one exception, each on its own line, so the user can mend the
  // artifact in one pass.
  if (!problems.empty()) {
    std::string message = input_path + " is not a valid coverage artifact:";
    for (const std::string& problem : problems) message += "\n  - " + problem;
    throw ValueError(message);
  }
}

std::string CoverageRenderer::render_markdown() const {
  const Json& a = artifact_;
  std::string out = "# IO Coverage Report\n\n";
  out += "- Generated: " + text(a, "generated_at") + "\n";
  out += "- Parser version: " + text(a, "parser_version") + "\n";
  out += "- Coverage: " + count(a, "coverage_percent") + "%\n\n";
  out += "## Summary\n\n| Status | Variations |\n|---|---|\n";
  out += "| Covered | " + count(a, "covered_variations") + " |\n";
  out += "| Partial | " + count(a, "partial_variations") + " |\n";
  out += "| Gap | " + count(a, "gap_variations") + " |\n";
  out += "| Unsupported | " + count(a, "unsupported_variations") + " |\n";
  out += "| Total | " + count(a, "total_variations") + " |\n\n";
  out += "## Variations\n\n";
  out += "| ID | Verb | Organization | Access mode | Qualifiers | Status | Tests | Notes |\n";
  out += "|---|---|---|---|---|---|---|---|\n";
  // One row for each variation, in artifact order. Each row writes all eight cells even when a
  // value is empty, to stay in step with the header; Tests shows how many there are, not which.
  for (const Json& v : variations_of(a)) {
    out += "| " + cell(text(v, "id")) + " | " + cell(text(v, "verb")) + " | " +
           cell(text(v, "organization")) + " | " + cell(text(v, "access_mode")) + " | " +
           cell(text(v, "qualifiers")) + " | " + cell(text(v, "status")) + " | " +
           std::to_string(test_count(v)) + " | " + cell(text(v, "notes")) + " |\n";
  }
  return out;
}

// Carries two columns the Markdown table lacks, requires_fd and last_tested. Values skip cell(),
// whose bar escapes and joined lines are meant for Markdown and would alter the data. The order of
// fields in a row must follow the header list.
std::string CoverageRenderer::render_csv() const {
  std::string out = support::csv_row({"id", "verb", "organization", "access_mode", "qualifiers",
                                      "status", "requires_fd", "tests", "last_tested", "notes"},
                                     "\n");
  for (const Json& v : variations_of(artifact_)) {
    out += support::csv_row(
        {text(v, "id"), text(v, "verb"), text(v, "organization"), text(v, "access_mode"),
         text(v, "qualifiers"), text(v, "status"), text(v, "requires_fd"),
         std::to_string(test_count(v)), text(v, "last_tested"), text(v, "notes")},
        "\n");
  }
  return out;
}

// The totals at the top are the artifact's own counts, while the verb lines and the gap list are
// worked out here in one pass over the variations.
std::string CoverageRenderer::render_summary() const {
  const Json& a = artifact_;
  std::string out = "IO coverage: " + count(a, "covered_variations") + " of " +
                    count(a, "total_variations") + " variations covered (" +
                    count(a, "coverage_percent") + "%)\n";
  out += "  Covered:     " + count(a, "covered_variations") + "\n";
  out += "  Partial:     " + count(a, "partial_variations") + "\n";
  out += "  Gaps:        " + count(a, "gap_variations") + "\n";
  out += "  Unsupported: " + count(a, "unsupported_variations") + "\n";
  // Per verb: covered out of all, in first-seen order.
  std::vector<std::pair<std::string, std::pair<int, int>>> verbs;
  // Points into artifact_, which a const method leaves unchanged, so the pointers hold until the
  // list is printed.
  std::vector<const Json*> gaps;
  for (const Json& v : variations_of(a)) {
    const std::string verb = text(v, "verb");
    // A linear search over a vector keeps the verbs in first-seen order, which a std::map would
    // replace by sorting.
    auto it =
        std::find_if(verbs.begin(), verbs.end(), [&](const auto& p) { return p.first == verb; });
    if (it == verbs.end()) {
      verbs.push_back({verb, {0, 0}});
      it = std::prev(verbs.end());
    }
    // The pair is covered, then all. A verb with the statuses covered, gap and covered ends at 2
    // and 3 and prints as 2/3.
    ++it->second.second;
    const std::string status = text(v, "status");
    if (status == "covered") ++it->second.first;
    // Partial and gap both land here. Unsupported variations count in their verb's total but are
    // not listed as work left to do.
    if (status != "covered" && status != "unsupported") gaps.push_back(&v);
  }
  if (!verbs.empty()) {
    out += "\nBy verb:\n";
    for (const auto& [verb, n] : verbs)
      out += "  " + pad_cell(verb, 10) + std::to_string(n.first) + "/" + std::to_string(n.second) +
             "\n";
  }
  if (!gaps.empty()) {
    out += "\nNot fully covered (" + std::to_string(gaps.size()) + "):\n";
    for (const Json* v : gaps) {
      std::string line =
          "  " + pad_cell(text(*v, "id"), 28) + " " + pad_cell(text(*v, "status"), 8);
      // Empty parts are left out together with their leading space, so the line has no gaps in its
      // tail.
      const std::string quals = text(*v, "qualifiers");
      line += " " + text(*v, "verb");
      if (!text(*v, "organization").empty()) line += " " + text(*v, "organization");
      if (!text(*v, "access_mode").empty()) line += " " + text(*v, "access_mode");
      if (!quals.empty()) line += " " + quals;
      out += line + "\n";
    }
  }
  // The command adds the last line end when it prints.
  out.pop_back();
  return out;
}

}  // namespace korvane::io_coverage
