/*
 * Runs a command-line tool that produces, checks and reports on a JSON coverage artifact.
 * coverage_main parses the words, finds the handler for the chosen command in a table and passes
 * it the parsed arguments and the console. The handlers share nothing in memory but that console;
 * what links them is the artifact on disk, which generate produces and the others take as input. A
 * handler returns 0 on success and 1 for a failure it has reported itself.
 */
#include "korvane/io_coverage/coverage.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <ostream>
#include <system_error>

#include "korvane/io_coverage/render_markdown.hpp"
#include "korvane/io_coverage/validate_io_coverage.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/pypath.hpp"
#include "korvane/support/text.hpp"

namespace korvane::io_coverage {

using support::ArgAction;
using support::ArgumentParser;
using support::Namespace;

namespace {

// A relative name, so it means a file in the working directory. It is the parser's default and
// also the path cmd_status falls back to. The help texts spell the name out again and have to be
// changed along with it.
constexpr const char* kDefaultArtifact = "io-coverage.json";

const char* const kEpilog =
    "\nExamples:\n"
    "  # Show coverage status for all variations\n"
    "  korvane-coverage status\n"
    "\n"
    "  # Show coverage for OPEN statements only\n"
    "  korvane-coverage status --verb OPEN\n"
    "\n"
    "  # Generate coverage artifact\n"
    "  korvane-coverage generate --pytest-results results.json\n"
    "\n"
    "  # Validate coverage artifact\n"
    "  korvane-coverage validate --artifact io-coverage.json\n"
    "\n"
    "  # Render as Markdown\n"
    "  korvane-coverage render --input io-coverage.json --output report.md\n";

// Whether anything is at `path`; a failing test (other than a missing
// entry) is the operating system's error.
bool exists_or_throw(const std::string& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  // ENOENT and ENOTDIR (a parent in the path is a plain file) both mean that nothing is there and
  // give false. Something like a permission failure throws instead, so it is not mistaken for a
  // missing artifact.
  if (ec && ec.value() != ENOENT && ec.value() != ENOTDIR)
    throw Error(support::os_error(ec.value(), path));
  return std::filesystem::exists(st);
}

// A field of a variation as text: missing (and, for notes, null) is empty.
std::string field_text(const Json& v, const char* key, bool null_is_empty = false) {
  auto it = v.find(key);
  // Null is tolerated just when the caller asks for it: a null "notes" read with the flag gives
  // "", while a null "verb" goes on to the type check and throws.
  if (it == v.end() || (null_is_empty && it->is_null())) return "";
  if (!it->is_string())
    throw Error(std::string("variation field '") + key + "' is not text: " + it->dump());
  return it->get<std::string>();
}

// Width is counted in code points, not bytes, so non-ASCII text still lines up. Text already at or
// over the width comes back whole, which also keeps the unsigned subtraction from wrapping: "OPEN"
// at width 8 gains four spaces, a 35-character id at width 30 gains none.
std::string pad(const std::string& s, std::size_t width) {
  const std::size_t n = support::cp_length(s);
  return n >= width ? s : s + std::string(width - n, ' ');
}

// What the commands that read an artifact take as one: an object whose
// "variations" is a list of objects. Any other JSON (a test report, a
// schema, an empty object) is refused rather than summarised as nothing.
bool is_coverage_artifact(const Json& artifact) {
  // Checks the shape alone; the types of the fields are checked later, when field_text reads them.
  // An empty "variations" list passes and is reported as zero variations.
  if (!artifact.is_object()) return false;
  const auto it = artifact.find("variations");
  if (it == artifact.end() || !it->is_array()) return false;
  for (const auto& v : *it)
    if (!v.is_object()) return false;
  return true;
}

// Each icon is a single code point, which the column layout in cmd_status counts on. A missing
// status arrives as "" and gets the question mark.
const char* icon_for(const std::string& status) {
  if (status == "covered") return "\u2713";
  if (status == "partial") return "~";
  if (status == "gap") return "\u2717";
  return "?";
}

}  // namespace

std::unique_ptr<ArgumentParser> create_parser() {
  ArgumentParser::Options options;
  options.prog = "korvane-coverage";
  options.description = "korvane IO Coverage Tools";
  options.epilog = kEpilog;
  options.raw_description = true;
  auto parser = std::make_unique<ArgumentParser>(std::move(options));
  // The chosen name is stored under "command", where coverage_main reads it. Every subcommand
  // added here needs an entry of the same name in the handler table there, or the lookup throws.
  auto& commands = parser->add_subparsers("command", "Commands");

  auto& status = commands.add_parser("status", "Show IO coverage status");
  status.add_argument({"--artifact"})
      .default_value(std::string(kDefaultArtifact))
      .help("Path to coverage artifact (default: io-coverage.json)");
  status.add_argument({"--verb"}).help("Filter by verb (e.g., OPEN, READ, WRITE)");
  status.add_argument({"--qualifier"}).help("Filter by qualifier (e.g., AT END, INVALID KEY)");
  status.add_argument({"--format"})
      .choices({"table", "json"})
      .default_value(std::string("table"))
      .help("Output format (default: table)");

  auto& generate = commands.add_parser("generate", "Generate coverage artifact");
  // The handler reads this value as "pytest_results", with an underscore in place of the dash.
  generate.add_argument({"--pytest-results"}).required().help("Path to pytest results JSON file");
  generate.add_argument({"--output"})
      .default_value(std::string(kDefaultArtifact))
      .help("Path for output artifact (default: io-coverage.json)");
  generate.add_argument({"--catalog"}).help("Path to IO variation catalog CSV");
  generate.add_argument({"--schema"}).help("Path to coverage schema JSON");

  auto& validate = commands.add_parser("validate", "Validate coverage artifact");
  validate.add_argument({"--artifact"}).required().help("Path to coverage artifact JSON");

  auto& render = commands.add_parser("render", "Render coverage artifact");
  render.add_argument({"--input"}).required().help("Path to coverage artifact JSON");
  render.add_argument({"--output"}).help("Path for output file (default: stdout)");
  render.add_argument({"--format"})
      .choices({"markdown", "csv", "summary"})
      .default_value(std::string("markdown"))
      .help("Output format (default: markdown)");
  return parser;
}

// --- status ------------------------------------------------------------------------------------

int cmd_status(const Namespace& args, CoverageConsole& io) {
  // Both names go through pure_path, so the comparison below is between paths written in the same
  // form.
  const std::string requested = support::pure_path(args.text_or("artifact", kDefaultArtifact));
  const std::string fallback = support::pure_path(kDefaultArtifact);
  std::string path = requested;
  if (!exists_or_throw(requested)) {
    // The fallback also applies to a path the user gave explicitly, with a warning and no change
    // of exit status. When the default itself was asked for and is missing, there is nothing else
    // to try.
    if (requested != fallback && exists_or_throw(fallback)) {
      // Standard output holds the report alone (the JSON form is read by
      // programs).
      io.err << "warning: " << requested << " not found; falling back to " << fallback << "\n";
      path = fallback;
    } else {
      io.err << "error: " << requested << " not found. Run 'generate' first.\n";
      return 1;
    }
  }
  int err = 0;
  const auto bytes = support::read_file_bytes(path, err);
  // The earlier existence test does not make this one redundant: the file may be unreadable, or
  // gone by now.
  if (!bytes) {
    io.err << "error: cannot read " << path << ": " << support::os_error(err, path) << "\n";
    return 1;
  }
  // Tested before parsing, so that bad bytes are reported as an encoding problem and not as broken
  // JSON. This failure leaves by exception, not by return status.
  if (!support::is_valid_utf8(*bytes)) throw Error(path + " is not valid UTF-8 text");
  Json artifact;
  try {
    artifact = parse_json(*bytes);
  } catch (const JsonDecodeError& e) {
    io.err << "error: " << path << " is not valid JSON: " << e.what() << "\n";
    return 1;
  }
  if (!is_coverage_artifact(artifact)) {
    io.err << "error: " << path << " does not contain a coverage artifact object\n";
    return 1;
  }
  // The shape test above guarantees that this key exists and holds a list of objects, which the
  // field lookups below rely on.
  const Json& variations = artifact["variations"];

  const std::string verb = args.text_or("verb", "");
  const std::string qualifier = args.text_or("qualifier", "");
  Json filtered = Json::array();
  const std::string verb_upper = support::upper(verb);
  const std::string qualifier_upper = support::upper(qualifier);
  // An empty filter lets everything through, so an option given as "" acts like one left out. The
  // verb must match as a whole, the qualifier may match anywhere, and case is ignored in both:
  // "end" finds the qualifier "AT END", but the verb "REA" does not find "READ".
  for (const auto& v : variations) {
    if (!verb.empty() && support::upper(field_text(v, "verb")) != verb_upper) continue;
    if (!qualifier.empty() &&
        support::upper(field_text(v, "qualifiers")).find(qualifier_upper) == std::string::npos)
      continue;
    filtered.push_back(v);
  }
  std::int64_t covered = 0, partial = 0, gap = 0;
  // Compared as JSON values, so a status that is not text is passed over here without an error.
  // Entries with a missing or different status still count towards the total, so the three
  // counters can add up to less than it.
  for (const auto& v : filtered) {
    auto it = v.find("status");
    if (it == v.end()) continue;
    if (*it == Json("covered")) ++covered;
    if (*it == Json("partial")) ++partial;
    if (*it == Json("gap")) ++gap;
  }

  // The JSON form keeps the artifact's order and copies the entries as they are. It returns before
  // the sorting and the field checks that the table needs.
  if (args.text_or("format", "table") == "json") {
    Json out = Json::object();
    out["filtered_variations"] = filtered;
    out["count"] = static_cast<std::int64_t>(filtered.size());
    out["covered"] = covered;
    out["partial"] = partial;
    out["gap"] = gap;
    io.out << support::dumps(out, 2) << "\n";
    return 0;
  }

  // The rows point into `filtered`, which must not change from here on, or the pointers could
  // dangle.
  std::vector<const Json*> rows;
  for (const auto& v : filtered) rows.push_back(&v);
  // Orders by verb, then id, as plain text, so "X-10" comes before "X-2". Equal pairs keep the
  // artifact's order. A verb or id that is not text throws out of the sort, before any of the
  // table is printed.
  std::stable_sort(rows.begin(), rows.end(), [](const Json* a, const Json* b) {
    const auto ka = std::make_pair(field_text(*a, "verb"), field_text(*a, "id"));
    const auto kb = std::make_pair(field_text(*b, "verb"), field_text(*b, "id"));
    return ka < kb;
  });
  io.out << "IO Coverage Status\n" << std::string(80, '=') << "\n";
  io.out << "Total variations: " << filtered.size() << "\n";
  io.out << "  Covered: " << covered << "\n";
  io.out << "  Partial: " << partial << "\n";
  io.out << "  Gaps:    " << gap << "\n\n";
  io.out << pad("ID", 30) << " " << pad("Verb", 8) << " " << pad("Status", 10) << " "
         << pad("Tests", 6) << " Notes\n";
  io.out << std::string(80, '-') << "\n";
  for (const Json* v : rows) {
    const std::string status = field_text(*v, "status");
    std::size_t tests = 0;
    // A missing field counts as 0 tests. A list or object gives its number of members and a string
    // its number of code points; a number or null has no length and throws.
    if (auto it = v->find("tests"); it != v->end()) {
      if (!it->is_array() && !it->is_object() && !it->is_string())
        throw Error("variation field 'tests' has no length: " + it->dump());
      tests = it->is_string() ? support::cp_length(it->get_ref<const std::string&>()) : it->size();
    }
    std::string notes = field_text(*v, "notes", true);
    // 27 characters and three dots make exactly 30: a note of 30 is printed whole, one of 31 loses
    // its last four characters to the dots.
    if (support::cp_length(notes) > 30) notes = support::cp_slice(notes, 0, 27) + "...";
    // Icon, space and eight characters together fill the ten-wide Status column of the heading;
    // change the widths in both places.
    io.out << pad(field_text(*v, "id"), 30) << " " << pad(field_text(*v, "verb"), 8) << " "
           << icon_for(status) << " " << pad(status, 8) << " " << pad(std::to_string(tests), 6)
           << " " << notes << "\n";
  }
  return 0;
}

// --- generate and validate ---------------------------------------------------------------------

int cmd_generate(const Namespace& args, CoverageConsole& io) {
  // A schema named on the command line must be there and be JSON: the
  // artifact records its path, and a path to nothing would be recorded as
  // if it were the schema the artifact follows.
  if (const auto schema = args.text("schema"); schema && !schema->empty()) {
    int err = 0;
    bool not_regular = false;
    // `not_regular` separates a directory or device from a system failure, in which case `err`
    // supplies the message.
    const auto bytes = support::read_regular_file_bytes(*schema, err, not_regular);
    if (!bytes) {
      io.err << "error: cannot read coverage schema " << *schema << ": "
             << (not_regular ? std::string("not a regular file") : support::os_error(err, *schema))
             << "\n";
      return 1;
    }
    // Stays empty when the schema is acceptable. A file holding a list gives "not an object", and
    // text that does not parse gives the decoder's message.
    std::string why;
    try {
      if (!parse_json(*bytes).is_object()) why = "not an object";
    } catch (const JsonDecodeError& e) {
      why = e.what();
    }
    if (!why.empty()) {
      io.err << "error: coverage schema " << *schema << " is not a JSON schema object: " << why
             << "\n";
      return 1;
    }
  }
  // Catalog and schema are passed as optionals, so the reporter can tell an option left out from
  // an empty one.
  IOCoverageReporter reporter(args.text("catalog"), args.text("schema"), io.clock);
  const std::string results = args.text_or("pytest_results", "");
  const std::string output = args.text_or("output", kDefaultArtifact);
  ReportResult r;
  try {
    r = reporter.generate_report(results, output);
  } catch (const FileNotFoundError& e) {
    io.err << "error: " << e.what() << "\n";
    // Declared failures end here with status 1; exception types not listed in these handlers go on
    // to the caller.
    return 1;
  } catch (const JsonDecodeError& e) {
    io.err << "error: " << results << " is not valid JSON: " << e.what() << "\n";
    return 1;
  } catch (const ValueError& e) {
    io.err << "error: " << e.what() << "\n";
    return 1;
  }
  // Finishing without an exception is not yet success: a result that failed validation comes back
  // with its list of errors and ends in status 1.
  if (r.success) {
    io.out << "Coverage artifact generated: " << output << "\n";
    io.out << "Coverage: " << py_str(r.coverage_percent) << "%\n";
    io.out << "  Covered: " << py_str(r.covered_variations) << "/" << py_str(r.total_variations)
           << "\n";
    io.out << "  Gaps: " << py_str(r.gap_variations) << "\n";
    return 0;
  }
  io.err << "error: the coverage artifact generated is not valid:\n";
  for (const auto& e : r.validation_errors) io.err << "  - " << e << "\n";
  return 1;
}

int cmd_validate(const Namespace& args, CoverageConsole& io) {
  // The path is handed over as a value: the validator opens it itself.
  const std::string artifact = args.text_or("artifact", "");
  CoverageSchemaValidator validator(artifact);
  // validate() has to run before `errors` is read. The errors go to standard output because they
  // are this command's result.
  if (validator.validate()) {
    io.out << "\u2713 Artifact is valid: " << artifact << "\n";
    return 0;
  }
  io.out << "\u2717 Validation errors in " << artifact << ":\n";
  for (const auto& e : validator.errors) io.out << "  - " << e << "\n";
  return 1;
}

// --- render ------------------------------------------------------------------------------------

namespace {

// Writes `text` as the whole file at `path` (the OutputFile way); a missing
// directory is a FileNotFoundError, any other failure the operating
// system's error.
void write_text_file(const std::string& path, const std::string& text) {
  try {
    support::write_output_file(path, text);
  } catch (const support::OutputError& e) {
    // Recast so that cmd_render's handler reports a missing directory and returns 1. Other write
    // failures are passed on unchanged.
    if (e.err == ENOENT) throw FileNotFoundError(e.what());
    throw;
  }
}

}  // namespace

int cmd_render(const Namespace& args, CoverageConsole& io) {
  const std::string input = args.text_or("input", "");
  const std::string format = args.text_or("format", "markdown");
  const std::string output = args.text_or("output", "");
  try {
    const CoverageRenderer renderer(input);
    // The parser's choices limit the format to three values, so the last branch stands for
    // "summary".
    const std::string text = format == "markdown" ? renderer.render_markdown()
                             : format == "csv"    ? renderer.render_csv()
                                                  : renderer.render_summary();
    // The text is complete before the output is opened, so a failed rendering leaves an existing
    // file untouched. Standard output gets a closing newline, the file just the text.
    if (!output.empty()) {
      write_text_file(output, text);
      io.out << "Output written to: " << output << "\n";
    } else {
      io.out << text << "\n";
    }
  } catch (const FileNotFoundError& e) {
    io.err << "error: " << e.what() << "\n";
    return 1;
  } catch (const JsonDecodeError& e) {
    io.err << "error: Invalid JSON in " << input << ": " << e.what() << "\n";
    return 1;
  } catch (const ValueError& e) {
    io.err << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

// --- frame -------------------------------------------------------------------------------------

int coverage_main(const std::vector<std::string>& words, CoverageConsole& io) {
  const auto parser = create_parser();
  auto outcome = parser->parse_args(words);
  // The parser hands back its text and status instead of printing or exiting, so the output can be
  // directed to the given console.
  if (outcome.exited) {
    io.out << outcome.out;
    io.err << outcome.err;
    return outcome.status;
  }
  const auto& args = outcome.args;
  const std::string command = args.text_or("command", "");
  // Running without a command prints the help but still counts as a failure, so scripts notice it.
  if (command.empty()) {
    io.out << parser->format_help();
    return 1;
  }
  using Handler = int (*)(const Namespace&, CoverageConsole&);
  static const std::map<std::string, Handler> handlers{
      {"status", cmd_status},
      {"generate", cmd_generate},
      {"validate", cmd_validate},
      {"render", cmd_render},
  };
  // at() throws for a name not in the table, so the table has to cover every subcommand the parser
  // accepts.
  return handlers.at(command)(args, io);
}

}  // namespace korvane::io_coverage
