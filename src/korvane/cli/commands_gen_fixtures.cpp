// The `gen-fixtures` command: a program's boundaries, or its fixture bundle
// as one JSON document or as a CSV directory with a manifest.

#include <memory>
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

Json boundary_entries(const generators::data::BoundaryReport& report) {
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
  return list;
}

// One program of the file with its analysis, and the programs nested in it.
struct ProgramFixtures {
  generators::FixtureAnalysis analysis;
  std::vector<ProgramFixtures> contained;
};

// Recursion as deep as programs nest, which the parser bounds.
ProgramFixtures program_fixtures(const ProgramFixtureGenerator& generator,
                                 generators::FixtureAnalysis analysis,
                                 const std::optional<std::vector<std::string>>& callee_paths) {
  ProgramFixtures out;
  out.analysis = std::move(analysis);
  if (!out.analysis.ast) return out;
  for (const auto& inner : out.analysis.ast->contained_programs) {
    if (!inner) continue;
    out.contained.push_back(
        program_fixtures(generator, generator.analyze_program(inner, callee_paths), callee_paths));
  }
  return out;
}

// Every program of the file in the shape of the analysis reports: the first
// program's analysis, its nested ones, then each later program with its
// own.
struct FileFixtures {
  ProgramFixtures first;
  std::vector<ProgramFixtures> siblings;
};

// Writes `members` of the first program, then "contained_programs" and
// "sibling_programs" with one entry per program ("program_id", its members,
// its own "contained_programs"), each key only when it lists a program: a
// file of one program gives the first program's members alone.
template <class Sink, class Members>
void write_programs(Sink& doc, const FileFixtures& file, const Members& members) {
  struct Writer {
    Sink& doc;
    const Members& members;
    void list(std::string_view key, const std::vector<ProgramFixtures>& programs) const {
      if (programs.empty()) return;
      doc.key(key);
      doc.begin_array();
      for (const ProgramFixtures& each : programs) {
        doc.begin_object();
        doc.key("program_id");
        const std::string name = each.analysis.ast ? each.analysis.ast->program_name : "";
        if (name.empty()) {
          doc.null_value();
        } else {
          doc.string_value(name);
        }
        members(doc, each.analysis);
        list("contained_programs", each.contained);
        doc.end_object();
      }
      doc.end_array();
    }
  };
  const Writer writer{doc, members};
  members(doc, file.first.analysis);
  writer.list("contained_programs", file.first.contained);
  writer.list("sibling_programs", file.siblings);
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
    return analysis;
  };
  // Every program of the file its own bundle.
  auto analyze_file = [&](const ProgramFixtureGenerator& generator) {
    FileFixtures out;
    generators::FixtureAnalysis first = analyze(generator);
    std::vector<std::shared_ptr<models::CobolProgram>> siblings;
    if (first.ast) siblings = first.ast->sibling_programs;
    try {
      out.first = program_fixtures(generator, std::move(first), callee_paths);
      for (const auto& sibling : siblings) {
        if (!sibling) continue;
        out.siblings.push_back(program_fixtures(
            generator, generator.analyze_program(sibling, callee_paths), callee_paths));
      }
    } catch (const ProgramLayoutError& e) {
      _fail(e.what());
    }
    return out;
  };

  if (args.flag("list_boundaries")) {
    const FileFixtures fixtures = analyze_file(ProgramFixtureGenerator());
    _json_stream_out(compact, output, [&](support::JsonStream& json) {
      json.begin_object();
      json.key("source_file");
      json.value(file);
      write_programs(json, fixtures,
                     [](support::JsonStream& doc, const generators::FixtureAnalysis& each) {
                       doc.key("boundaries");
                       doc.tree(boundary_entries(each.report));
                     });
      json.end_object();
    });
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
  const std::string mode = args.text_or("scenarios", "happy");
  const bool csv_dir = args.text_or("format", "json") == "csv-dir";
  const FileFixtures fixtures = analyze_file(generator);
  if (!args.flag("strict") && !csv_dir) {
    // Each scenario is written as soon as it is built and then dropped: a
    // bundle of thousands of scenarios is never held whole. (Strict mode
    // and the CSV folder need the whole bundle before writing.)
    _json_stream_out(compact, output, [&](support::JsonStream& json) {
      json.begin_object();
      json.key("source_file");
      json.value(file);
      write_programs(json, fixtures,
                     [&](support::JsonStream& doc, const generators::FixtureAnalysis& analysis) {
                       bool opened = false;
                       generators::data::LayoutTrees layouts;
                       auto open_scenarios = [&](const FixtureBundle& head) {
                         head.write_head(doc);
                         doc.key("scenarios");
                         doc.begin_array();
                         opened = true;
                       };
                       FixtureBundle rest;
                       try {
                         rest = generator.generate_with_scenarios(
                             *analysis.ast, *analysis.index, analysis.report, mode,
                             given_int(args, "seed"),
                             [&](const FixtureBundle& head, generators::data::Scenario&& scenario) {
                               if (!opened) open_scenarios(head);
                               FixtureBundle::write_scenario(doc, scenario, &layouts);
                             });
                       } catch (const ProgramLayoutError& e) {
                         _fail(e.what());
                       }
                       if (!opened) open_scenarios(rest);
                       doc.end_array();
                       rest.write_tail(doc);
                     });
      json.end_object();
    });
    return;
  }
  // Every program's bundle, in the order they are written.
  std::vector<FixtureBundle> bundles;
  std::vector<std::string> unresolved;
  {
    std::vector<const ProgramFixtures*> pending;
    for (auto it = fixtures.siblings.rbegin(); it != fixtures.siblings.rend(); ++it)
      pending.push_back(&*it);
    pending.push_back(&fixtures.first);
    while (!pending.empty()) {
      const ProgramFixtures& each = *pending.back();
      pending.pop_back();
      try {
        bundles.push_back(
            generator.generate_with_scenarios(*each.analysis.ast, *each.analysis.index,
                                              each.analysis.report, mode, given_int(args, "seed")));
      } catch (const ProgramLayoutError& e) {
        _fail(e.what());
      }
      for (const std::string& item : bundles.back().unresolved) unresolved.push_back(item);
      for (auto it = each.contained.rbegin(); it != each.contained.rend(); ++it)
        pending.push_back(&*it);
    }
  }

  // Nothing is written when strict mode finds unresolved items.
  if (args.flag("strict") && !unresolved.empty()) {
    std::string report =
        "error: " + std::to_string(unresolved.size()) + " unresolved item(s) in strict mode:\n";
    for (const std::string& item : unresolved) report += "  " + item + "\n";
    _write_err(report);
    throw CliExit{2};
  }

  if (csv_dir) {
    if (!output || output->empty()) _fail("--format csv-dir requires --output DIR");
    try {
      if (bundles.size() == 1) {
        bundles.front().write_csv_dir(*output);
      } else {
        // A file of several programs: a folder per program.
        std::vector<const FixtureBundle*> each;
        for (const FixtureBundle& bundle : bundles) each.push_back(&bundle);
        generators::data::write_program_csv_dirs(*output, each);
      }
    } catch (const BundleDirError& e) {
      _fail(std::string("Cannot write output directory: ") + e.what());
    }
    return;
  }
  // Streamed: the whole bundle is never held as one JSON tree, nor as
  // one text.
  _json_stream_out(compact, output, [&](support::JsonStream& json) {
    std::size_t next = 0;
    json.begin_object();
    json.key("source_file");
    json.value(file);
    write_programs(json, fixtures,
                   [&](support::JsonStream& doc, const generators::FixtureAnalysis& /*each*/) {
                     bundles[next++].write_members(doc);
                   });
    json.end_object();
  });
}

}  // namespace korvane::cli
