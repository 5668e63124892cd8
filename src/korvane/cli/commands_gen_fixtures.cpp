// The `gen-fixtures` command: a program's boundaries, or its fixture bundle
// as one JSON document or as a CSV directory with a manifest.

#include <optional>
#include <string>
#include <vector>

#include "korvane/cli/commands_internal.hpp"
#include "korvane/generators/data/boundary_inventory.hpp"
#include "korvane/generators/data/data_options.hpp"
#include "korvane/generators/data/fixture_bundle.hpp"
#include "korvane/generators/data/fixture_bundle_csv.hpp"
#include "korvane/generators/data/generation_errors.hpp"
#include "korvane/generators/fixture_generator.hpp"

namespace korvane::cli {

using generators::ProgramFixtureGenerator;
using generators::data::BundleDirError;
using generators::data::DataGeneratorOptions;
using generators::data::FixtureBundle;
using generators::data::ProgramLayoutError;

void _build_gen_fixtures_parser(SubParsers& subparsers) {
  ArgumentParser& p = subparsers.add_parser(
      "gen-fixtures",
      "Generate program-scoped test fixtures (boundary mocks/asserts) for a COBOL program",
      "Examples:\n  korvane gen-fixtures INVUPDT.cbl --seed 7 -o fixtures.json\n  korvane "
      "gen-fixtures INVUPDT.cbl --scenarios all --format csv-dir -o fixtures/",
      true);
  if (p.placeholder()) return;
  p.add_argument({"file"}).help("Path to the COBOL source file");
  _add_copybook_args(p);
  p.add_argument({"--callee-path"})
      .action(support::ArgAction::Append)
      .default_value(std::vector<std::string>{})
      .metavar("DIR")
      .help(
          "Directory to search for a CALLed program's source, to resolve CALL argument direction "
          "(repeatable)");
  p.add_argument({"--rows", "-n"})
      .type(support::ArgType::Int)
      .default_value(std::int64_t{10})
      .metavar("N")
      .help("Rows to generate per IN file/SQL boundary (default: 10)");
  p.add_argument({"--seed"})
      .type(support::ArgType::Int)
      .metavar("N")
      .help("RNG seed for reproducible output (default: random, reported in the bundle)");
  p.add_argument({"--max-occurs"})
      .type(support::ArgType::Int)
      .metavar("N")
      .help("Cap the occurrences expanded per OCCURS table");
  p.add_argument({"--scenarios"})
      .choices({"happy", "branches", "all"})
      .default_value(std::string("happy"))
      .help(
          "Scenario strategy: happy (one unconstrained scenario, default), branches (one scenario "
          "per reachable/satisfiable branch arm, merged where possible), all (branches + fixed "
          "empty-input/error-status/boundary-values families)");
  p.add_argument({"--format"})
      .choices({"json", "csv-dir"})
      .default_value(std::string("json"))
      .help(
          "Output format: one JSON bundle, or one CSV per file boundary under --output DIR "
          "(default: json)");
  p.add_argument({"--list-boundaries"})
      .action(support::ArgAction::StoreTrue)
      .help("List every boundary (category/key/paragraph/line/direction) and exit");
  p.add_argument({"--strict"})
      .action(support::ArgAction::StoreTrue)
      .help("Exit 2 if the bundle has any unresolved boundary/argument");
  _add_compact_arg(p);
  _add_output_arg(p);
  p.set_defaults_func(_cmd_gen_fixtures);
}

namespace {

// An empty directory list is never handed on: it means "none given".
std::optional<std::vector<std::string>> dirs_or_none(const Namespace& args, const char* dest) {
  std::vector<std::string> dirs = args.list(dest);
  if (dirs.empty()) return std::nullopt;
  return dirs;
}

std::optional<std::int64_t> given_int(const Namespace& args, const char* dest) {
  if (!args.has(dest)) return std::nullopt;
  const auto* v = std::get_if<std::int64_t>(&args.get(dest));
  return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}

Json boundary_list(const std::string& file, const generators::data::BoundaryReport& report) {
  Json list = Json::array();
  for (const auto& b : report.boundaries) {
    Json entry = Json::object();
    entry["category"] = generators::data::boundary_category_value(b.ref.category);
    entry["key"] = b.ref.key;
    entry["paragraph"] = support::json_or_null(b.ref.paragraph);
    entry["line"] = support::json_or_null(b.ref.line);
    entry["direction"] = b.direction;
    list.push_back(std::move(entry));
  }
  Json doc = Json::object();
  doc["source_file"] = file;
  doc["boundaries"] = std::move(list);
  return doc;
}

}  // namespace

void _cmd_gen_fixtures(const Namespace& args) {
  const std::string file = args.text_or("file", "");
  const bool compact = args.flag("compact");
  const std::optional<std::string> output = args.text("output");
  const auto copybook_paths = dirs_or_none(args, "copybook_path");
  const auto callee_paths = dirs_or_none(args, "callee_path");
  // The program is read as every other command reads it (a missing file,
  // one that is no regular file or not UTF-8 text ends the run the same
  // way) before the generator loads it.
  (void)_read_source(file);

  // The program's analysis, with the warning every command gives for the
  // COPY statements a parse without copybook paths leaves out.
  auto analyze = [&](const ProgramFixtureGenerator& generator) {
    generators::FixtureAnalysis analysis;
    try {
      analysis = generator.analyze_from_file(file, copybook_paths, callee_paths);
    } catch (const ProgramLayoutError& e) {
      _fail(e.what());
    }
    if (!copybook_paths) {
      _write_err(
          _unexpanded_copy_warning(analysis.index->parse_warnings, "no --copybook-path given"));
    }
    // The bundle is the first program's: the others get none (a nested one
    // is only mocked where it is called).
    if (analysis.ast) _warn_programs_left_out(args, "gen-fixtures", *analysis.ast);
    return analysis;
  };

  if (args.flag("list_boundaries")) {
    _json_out(boundary_list(file, analyze(ProgramFixtureGenerator()).report), compact, output);
    return;
  }

  DataGeneratorOptions::Params params;
  params.rows = args.integer_or("rows", 10);
  params.max_occurs = given_int(args, "max_occurs");
  // A bundle holds every row it makes: a count past the limit would only
  // run out of memory.
  if (*params.rows > ProgramFixtureGenerator::kMaxRows)
    _fail("rows must be <= " + std::to_string(ProgramFixtureGenerator::kMaxRows) + ", got " +
          std::to_string(*params.rows));
  std::optional<DataGeneratorOptions> options;
  try {
    options = DataGeneratorOptions::make(params);
  } catch (const generators::data::OptionsValueError& e) {
    _fail(e.what());
  }
  const ProgramFixtureGenerator generator(*options);
  const generators::FixtureAnalysis analysis = analyze(generator);
  const std::string mode = args.text_or("scenarios", "happy");
  const bool csv_dir = args.text_or("format", "json") == "csv-dir";
  if (!args.flag("strict") && !csv_dir) {
    // Each scenario is written as soon as it is built and then dropped: a
    // bundle of thousands of scenarios is never held whole. (Strict mode
    // and the CSV folder need the whole bundle before writing.)
    _json_stream_out(compact, output, [&](support::JsonStream& json) {
      json.begin_object();
      json.key("source_file");
      json.value(file);
      bool opened = false;
      generators::data::LayoutTrees layouts;
      auto open_scenarios = [&](const FixtureBundle& head) {
        head.write_head(json);
        json.key("scenarios");
        json.begin_array();
        opened = true;
      };
      FixtureBundle rest;
      try {
        rest = generator.generate_with_scenarios(
            *analysis.ast, *analysis.index, analysis.report, mode, given_int(args, "seed"),
            [&](const FixtureBundle& head, generators::data::Scenario&& scenario) {
              if (!opened) open_scenarios(head);
              FixtureBundle::write_scenario(json, scenario, &layouts);
            });
      } catch (const ProgramLayoutError& e) {
        _fail(e.what());
      }
      if (!opened) open_scenarios(rest);
      json.end_array();
      rest.write_tail(json);
      json.end_object();
    });
    return;
  }
  FixtureBundle bundle;
  try {
    bundle = generator.generate_with_scenarios(*analysis.ast, *analysis.index, analysis.report,
                                               mode, given_int(args, "seed"));
  } catch (const ProgramLayoutError& e) {
    _fail(e.what());
  }

  // Nothing is written when strict mode finds unresolved items.
  if (args.flag("strict") && !bundle.unresolved.empty()) {
    std::string report = "error: " + std::to_string(bundle.unresolved.size()) +
                         " unresolved item(s) in strict mode:\n";
    for (const std::string& item : bundle.unresolved) report += "  " + item + "\n";
    _write_err(report);
    throw CliExit{2};
  }

  if (csv_dir) {
    if (!output || output->empty()) _fail("--format csv-dir requires --output DIR");
    try {
      bundle.write_csv_dir(*output);
    } catch (const BundleDirError& e) {
      _fail(std::string("Cannot write output directory: ") + e.what());
    }
    return;
  }
  // Streamed: the whole bundle is never held as one JSON tree, nor as
  // one text.
  _json_stream_out(compact, output, [&](support::JsonStream& json) {
    json.begin_object();
    json.key("source_file");
    json.value(file);
    bundle.write_members(json);
    json.end_object();
  });
}

}  // namespace korvane::cli
