// Artifact validation, whole-run report generation and the reporter's own
// command line.

#include <filesystem>
#include <ostream>
#include <system_error>

#include "korvane/io_coverage/io_tally.hpp"
#include "korvane/support/argparse.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/pyrepr.hpp"

namespace korvane::io_coverage {

namespace {

// Python truthiness of a value read from an artifact.
bool is_empty(const Json* v) {
  // A null pointer stands for an absent key, so a missing member and an explicit null are treated
  // alike.
  if (!v || v->is_null()) return true;
  if (v->is_string()) return v->get_ref<const std::string&>().empty();
  if (v->is_boolean()) return !v->get<bool>();
  // Floats must be tested before the general number case, which also accepts them: read as an
  // integer, 0.5 would become 0 and count as empty.
  if (v->is_number_float()) return v->get<double>() == 0.0;
  if (v->is_number()) return v->get<std::int64_t>() == 0;
  return v->empty();
}

// A number for the ordering rules; bools count as 0 and 1, as in Python.
double number_of(const Json& v, const char* field) {
  // The library does not class booleans as numbers, so they need their own case. Other kinds, null
  // included, throw instead of adding a validation message.
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) return v.get<double>();
  throw Error(std::string("'<' not supported between instances of '") + v.type_name() +
              "' and 'int' (" + field + ")");
}

const Json* member(const Json& object, const char* key) {
  // The result points into `object` and is valid only as long as that value lives unchanged.
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// Text is quoted only inside a container: the value a prints as a on its own but as ['a'] in a
// list.
std::string py_elem(const Json& value) {
  return value.is_string() ? support::py_repr(value.get_ref<const std::string&>()) : py_str(value);
}

}  // namespace

std::string py_str(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "None";
    case Json::value_t::boolean:
      return value.get<bool>() ? "True" : "False";
    case Json::value_t::string:
      return value.get<std::string>();
    case Json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      // Kept apart from the signed case because values above the signed 64-bit maximum are stored
      // as unsigned and would print wrongly as signed.
      return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return support::float_repr(value.get<double>());
    case Json::value_t::array: {
      std::string out = "[";
      bool first = true;
      // Recurses through py_elem for nested values; for data read by parse_json the depth is
      // bounded by kMaxJsonDepth.
      for (const auto& e : value) {
        if (!first) out += ", ";
        first = false;
        out += py_elem(e);
      }
      return out + "]";
    }
    case Json::value_t::object: {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, e] : value.items()) {
        if (!first) out += ", ";
        first = false;
        out += support::py_repr(k) + ": " + py_elem(e);
      }
      return out + "}";
    }
    default:
      return value.dump();
  }
}

std::vector<std::string> IOCoverageReporter::validate_artifact(
    const IoCoverageArtifact& artifact) const {
  // Broken rules are gathered here so that one call reports them together, while a value of a kind
  // the rules cannot work on throws at once. Only the argument is read, so no catalogue or test
  // results need be loaded.
  std::vector<std::string> errors;
  const Json& stamp = artifact.generated_at;
  // An empty or null stamp is passed over, which also guarantees that back() below has a character
  // to read.
  if (!is_empty(&stamp)) {
    if (!stamp.is_string()) throw Error("generated_at is not text");
    const auto& s = stamp.get_ref<const std::string&>();
    if (s.back() != 'Z') errors.push_back("generated_at should end with 'Z' (ISO 8601 UTC)");
  }
  if (number_of(artifact.total_variations, "total_variations") < 0)
    errors.push_back("total_variations cannot be negative");
  const double percent = number_of(artifact.coverage_percent, "coverage_percent");
  if (percent < 0 || percent > 100) errors.push_back("coverage_percent must be between 0 and 100");

  static const Json valid = Json::array({"covered", "partial", "gap", "unsupported"});
  const Json& list = artifact.variations;
  // An empty object or empty string passes as a list without entries; null and other kinds throw.
  const bool nothing = (list.is_object() || list.is_string()) && is_empty(&list);
  if (!list.is_array() && !nothing) throw Error("variations is not a list of maps");
  if (list.is_array()) {
    for (const Json& v : list) {
      if (!v.is_object()) throw Error("variations is not a list of maps");
      const Json* id = member(v, "id");
      // Labels the entry in later messages: an absent id shows as "unknown", an id that is null
      // shows as "None".
      const std::string shown = id ? py_str(*id) : "unknown";
      if (is_empty(id)) errors.push_back("Variation missing required 'id' field");
      if (is_empty(member(v, "verb"))) errors.push_back("Variation " + shown + " missing 'verb'");
      const Json* status = member(v, "status");
      // A missing status becomes null, which matches none of the valid values, so it is reported
      // as the invalid status None.
      const Json status_value = status ? *status : Json(nullptr);
      bool ok = false;
      for (const auto& s : valid) ok = ok || s == status_value;
      if (!ok)
        errors.push_back("Variation " + shown + " has invalid status: " + py_str(status_value) +
                         ". Must be one of: " + py_str(valid));
    }
  }

  const Json& summary = artifact.summary;
  if (!summary.is_object()) throw Error("summary is not a map of numbers");
  // Two sums run side by side. The double is the one compared; the integer serves the message, so
  // counts 5 and 7 against a total of 13 read "Summary count (12) does not match total_variations
  // (13)" and not 12.0. One float count switches the message to the float sum.
  bool any_float = false;
  std::int64_t int_sum = 0;
  double float_sum = 0;
  for (const auto& [verb, count] : summary.items()) {
    if (count.is_number_float()) {
      any_float = true;
      float_sum += count.get<double>();
    } else {
      const double n = number_of(count, "summary");
      int_sum += static_cast<std::int64_t>(n);
      float_sum += n;
    }
  }
  const Json sum = any_float ? Json(float_sum) : Json(int_sum);
  if (float_sum != number_of(artifact.total_variations, "total_variations"))
    errors.push_back("Summary count (" + py_str(sum) + ") does not match total_variations (" +
                     py_str(artifact.total_variations) + ")");
  return errors;
}

ReportResult IOCoverageReporter::generate_report(const std::string& pytest_results_path,
                                                 const std::string& output_path) {
  // The order matters: the test loader consults the catalogue, and the artifact needs both.
  // Exceptions from these steps pass to the caller, so a returned result with success false always
  // means validation errors.
  load_catalog();
  load_pytest_results(pytest_results_path);
  const IoCoverageArtifact artifact = generate_artifact();
  const std::vector<std::string> errors = validate_artifact(artifact);
  // An artifact that fails validation does not replace the one in place.
  if (errors.empty()) save_artifact(artifact, output_path);
  ReportResult r;
  r.success = errors.empty();
  r.output_path = output_path;
  // The figures are filled in on failure too, so a caller can show them beside the errors.
  r.coverage_percent = artifact.coverage_percent;
  r.covered_variations = artifact.covered_variations;
  r.total_variations = artifact.total_variations;
  r.gap_variations = artifact.gap_variations;
  r.validation_errors = errors;
  return r;
}

int io_tally_main(const std::vector<std::string>& words, const std::string& prog, std::ostream& out,
                  std::ostream& err, CoverageClock clock) {
  using support::ArgAction;
  support::ArgumentParser::Options options;
  options.prog = prog;
  options.description = "Generate IO coverage reports for korvane";
  support::ArgumentParser parser(std::move(options));
  parser.add_argument({"--pytest-results"}).required().help("Path to pytest results JSON file");
  parser.add_argument({"--output"})
      .default_value(std::string("io-coverage.json"))
      .help("Output path for coverage artifact (default: io-coverage.json)");
  parser.add_argument({"--catalog"}).help("Path to IO variation catalog CSV");
  parser.add_argument({"--validate-only"})
      .action(ArgAction::StoreTrue)
      .help("Only validate existing artifact, do not generate");
  auto outcome = parser.parse_args(words);
  // The parser does not print or exit itself; it hands back its texts and exit status, and these
  // are passed on unchanged.
  if (outcome.exited) {
    out << outcome.out;
    err << outcome.err;
    return outcome.status;
  }
  const auto& args = outcome.args;
  // A catalogue option that was not given arrives as null and starts the search; the schema is
  // searched for in either case.
  IOCoverageReporter reporter(args.text("catalog"), std::nullopt, std::move(clock));
  const std::string output = args.text_or("output", "io-coverage.json");

  if (args.flag("validate_only")) {
    std::error_code ec;
    if (!std::filesystem::exists(output, ec)) {
      out << "Error: Artifact not found: " << output << "\n";
      return 1;
    }
    int errnum = 0;
    auto bytes = support::read_file_bytes(output, errnum);
    if (!bytes) throw Error(support::os_error(errnum, output));
    const Json data = parse_json(*bytes);
    // from_json can itself throw a ValueError for a top level that is not an object or for an
    // unknown field, and that leaves this function as an exception, not as a listed validation
    // error.
    const auto errors = reporter.validate_artifact(IoCoverageArtifact::from_json(data));
    if (!errors.empty()) {
      out << "Validation errors (" << errors.size() << "):\n";
      for (const auto& e : errors) out << "  - " << e << "\n";
      return 1;
    }
    out << "Artifact is valid!\n";
    return 0;
  }

  // Dereferencing relies on --pytest-results being declared required above; making it optional
  // would need a check here.
  const ReportResult r = reporter.generate_report(*args.text("pytest_results"), output);
  if (r.success) {
    out << "Coverage report generated: " << r.output_path << "\n";
    out << "Coverage: " << py_str(r.coverage_percent) << "%\n";
    out << "  Covered: " << py_str(r.covered_variations) << "/" << py_str(r.total_variations)
        << "\n";
    out << "  Gaps: " << py_str(r.gap_variations) << "\n";
    return 0;
  }
  // Reached only when validation failed, in which case nothing was written to the output path.
  out << "Report generation failed:\n";
  for (const auto& e : r.validation_errors) out << "  - " << e << "\n";
  return 1;
}

}  // namespace korvane::io_coverage
