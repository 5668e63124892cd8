#pragma once

// The fixture generator: one COBOL program's boundaries (file verbs, CALLs,
// SQL, CICS, DL/I, ACCEPT) turned into a fixture bundle, whose scenarios
// hold for every boundary the mock rows it hands the program, the status it
// reports, and the expectations a test can assert afterwards.
//
// Two stages. Analysis (`analyze_from_file`): the layout index of the
// program (strict copybooks), the called programs found among the contained
// programs and in the callee directories, and the boundary inventory with
// those callees. Generation (`generate`, `generate_with_scenarios`): one
// fixture per boundary and scenario, each drawn from its own generator
// seeded by `_sub_seed`, so a boundary's values depend only on the bundle
// seed, the scenario name, the boundary and what the scenario pins.
//
// Nothing unresolvable raises: notes go to the bundle's `unresolved`.
// Failures of loading (ProgramLayoutError) and an unknown scenario mode
// (ScenarioModeError) are the only errors of this module.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "korvane/analysis/constant_folding.hpp"
#include "korvane/analysis/constraints.hpp"
#include "korvane/generators/data/boundary_inventory.hpp"
#include "korvane/generators/data/data_options.hpp"
#include "korvane/generators/data/fixture_bundle.hpp"
#include "korvane/generators/data/program_layout.hpp"
#include "korvane/generators/data/scenarios.hpp"
#include "korvane/generators/data/value_factory.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/error.hpp"

namespace korvane::generators {

// A scenario mode other than "happy", "branches" or "all".
class ScenarioModeError : public Error {
 public:
  explicit ScenarioModeError(const std::string& message);
  ~ScenarioModeError() override;
};

// What the analysis stage yields: the program, its layout index and its
// boundary report (usable with structured bindings).
struct FixtureAnalysis {
  std::shared_ptr<models::CobolProgram> ast;
  std::shared_ptr<data::ProgramLayoutIndex> index;
  data::BoundaryReport report;
};

// The called programs found for a program, by callee key (upper case,
// quotes stripped): their layout indexes and their program trees, always
// with the same keys.
struct CalleeMaps {
  std::map<std::string, std::shared_ptr<data::ProgramLayoutIndex>> indexes;
  data::CalleeAsts asts;

  // The index map in the form the boundary inventory takes.
  data::CalleeIndexes index_pointers() const;
};

// One boundary's result in one scenario: its fixture (none when nothing is
// mocked), its expectations, and the notes for the bundle's `unresolved`.
struct FixtureBuild {
  std::optional<data::BoundaryFixture> fixture;
  std::vector<data::Expectation> expectations;
  std::vector<std::string> notes;
};

// The READs a loop repeats, found in one walk of a program: those in the
// body of a looping inline PERFORM (by line) and those of the paragraphs a
// looping PERFORM names or its body performs, and on through what those
// perform. A bundle's scenarios share one.
struct ReadLoops {
  static ReadLoops of(const models::CobolProgram& ast);
  // Whether the READ at `ref` runs in a loop.
  bool repeats(const data::BoundaryRef& ref) const;

  std::set<std::int64_t> lines;
  std::set<std::string> paragraphs;  // upper case
};

// Where each boundary site of a bundle's report stands among the program's
// IF and EVALUATE arms, and what each arm tests: a planned scenario expects
// a site's calls only where the arms it takes surely lead.
struct SitePaths {
  struct Site {
    // The arms around the site, innermost first, as (branch_id, base arm id).
    std::vector<std::pair<std::string, std::string>> arms;
    // Per arm: the other base arm ids of its branch that run the site too
    // (WHEN phrases sharing their statements).
    std::vector<std::vector<std::string>> shared;
    // False when an arm around it has no branch id or could not be told.
    bool complete = true;
    // A READ in a loop that reads its file to its end: its count is the
    // rows its mock hands out, and the read that meets their end.
    bool counts_rows = false;
    // A loop or another conditional phrase holds it: it may run any number
    // of times (a READ counted by its rows never is).
    bool guarded = false;
    // The ways a run surely gets to the start of the site's paragraph, each
    // an arm that performs it or none for the run itself (empty: no sure
    // way in); none at all when they are not known.
    std::optional<std::vector<std::optional<std::pair<std::string, std::string>>>> ways;
    // Its paragraph may run more than once (performed twice, by a loop ...):
    // the site's count is not its own one call.
    bool repeats = false;
    // Code before it in its paragraph may jump past it or end the run (or
    // could not be read): a run that gets into the paragraph may not get
    // to the site.
    bool may_be_skipped = false;
  };
  // Per boundary, in report order; none for a site whose statement is not
  // known (a report built by hand): its expectations stay as built.
  std::vector<std::optional<Site>> sites;
  // "branch_id/base arm id" -> the fields each part of the arm tests.
  std::map<std::string, std::vector<std::set<std::string>>> arm_fields;
  // Some way in holds only when every input file hands out the bundle's
  // rows: a scenario with fewer rows may not get there.
  bool rows_assumed = false;

  // `scan`, when given, reads the code before each site; without it no
  // site is surely reached. `loops`, when given, tells the READs a loop
  // repeats: those not read to the end of their file have no count.
  static SitePaths of(const data::BoundaryReport& report,
                      const analysis::ConstraintReport& constraints,
                      analysis::WrittenFieldScan* scan = nullptr, const ReadLoops* loops = nullptr);
};

// The fields a list of record (or argument) names lays out, with what each
// field's name says to the value factory.
struct MemoColumns {
  std::vector<data::FieldSpecPtr> fields;
  std::vector<data::ValueFactory::NameHints> hints;
};

// What every scenario of one bundle asks of the program alike, worked out
// once per bundle: its looping READs, the fields each list of record (or
// argument) names lays out with their name hints, and the folds of the
// last few distinct sets of seed values, shared by the scenarios.
struct BundleMemo {
  explicit BundleMemo(const models::CobolProgram* ast)
      : loops(ast ? ReadLoops::of(*ast) : ReadLoops{}) {}

  ReadLoops loops;
  SitePaths paths;
  std::map<std::vector<std::string>, MemoColumns> fields;
  // Seed values (qualified name, cell) -> the fold's expectations; a fold
  // that ran out of steps is not kept. Bounded: scenarios whose single-row
  // fixtures draw fresh values seldom repeat a set.
  std::map<std::vector<std::pair<std::string, std::string>>, std::vector<data::Expectation>> folds;
};

// Takes a bundle's scenarios one at a time, in bundle order, as they are
// built: the bundle being made (its members before "scenarios" are set)
// and the scenario, which the receiver keeps or drops.
using ScenarioSink =
    std::function<void(const data::FixtureBundle& bundle, data::Scenario&& scenario)>;

class ProgramFixtureGenerator {
 public:
  // The most rows a fixture is given: a bundle holds its scenarios' rows
  // in memory.
  static constexpr std::int64_t kMaxRows = 1'000'000;

  // No options: every default of DataGeneratorOptions.
  explicit ProgramFixtureGenerator(
      std::optional<data::DataGeneratorOptions> options = std::nullopt);

  // The happy-path bundle: one scenario "happy path". A seed of nullopt is
  // drawn from 0..2^31-1 and recorded in the bundle.
  data::FixtureBundle generate(const models::CobolProgram& ast, data::ProgramLayoutIndex& index,
                               const data::BoundaryReport& report,
                               std::optional<std::int64_t> seed = std::nullopt) const;

  // Mode "happy" (as generate), "branches" (one scenario per planned
  // branch scenario) or "all" (branches and the fixed families). Raises
  // ScenarioModeError for any other mode.
  data::FixtureBundle generate_with_scenarios(
      const models::CobolProgram& ast, data::ProgramLayoutIndex& index,
      const data::BoundaryReport& report, const std::string& mode = "happy",
      std::optional<std::int64_t> seed = std::nullopt) const;
  // The same, each scenario handed to `sink` once built instead of kept:
  // the bundle returned has no scenarios, and no more than one scenario's
  // fixtures are held at a time (for a writer that streams the bundle).
  data::FixtureBundle generate_with_scenarios(const models::CobolProgram& ast,
                                              data::ProgramLayoutIndex& index,
                                              const data::BoundaryReport& report,
                                              const std::string& mode,
                                              std::optional<std::int64_t> seed,
                                              const ScenarioSink& sink) const;

  // Loads the program (copybooks expanded strictly through
  // `copybook_paths`), resolves its callees (contained programs, and the
  // static CALL targets found by listing `callee_paths`) and takes its
  // boundary inventory. Raises ProgramLayoutError when the file cannot be
  // loaded.
  FixtureAnalysis analyze_from_file(
      const std::filesystem::path& path,
      const std::optional<std::vector<std::string>>& copybook_paths = std::nullopt,
      const std::optional<std::vector<std::string>>& callee_paths = std::nullopt) const;

  // The same for one more program of a file already loaded (one nested in
  // it, or one after it), whose tree is read as it stands.
  FixtureAnalysis analyze_program(
      std::shared_ptr<models::CobolProgram> program,
      const std::optional<std::vector<std::string>>& callee_paths = std::nullopt) const;

  data::FixtureBundle generate_from_file(
      const std::filesystem::path& path,
      const std::optional<std::vector<std::string>>& copybook_paths = std::nullopt,
      const std::optional<std::vector<std::string>>& callee_paths = std::nullopt,
      std::optional<std::int64_t> seed = std::nullopt) const;

  // The analysis, then generate_with_scenarios; the mode is checked after
  // the file is loaded.
  data::FixtureBundle generate_with_scenarios_from_file(
      const std::filesystem::path& path,
      const std::optional<std::vector<std::string>>& copybook_paths = std::nullopt,
      const std::optional<std::vector<std::string>>& callee_paths = std::nullopt,
      const std::string& mode = "happy", std::optional<std::int64_t> seed = std::nullopt) const;

  data::DataGeneratorOptions options;

  // One scenario with a fixture per boundary in report order, then its
  // folded expectations; the builders' notes, and a note for each status
  // override of `override` that no fixture reports, go to `unresolved`.
  // `fold_lookup`, when given, serves the fold (shared by a bundle's
  // scenarios); otherwise one is made from `index`. `memo`, when given, is
  // that of `index.ast`; otherwise each fixture works out its facts afresh.
  data::Scenario _build_scenario(const models::CobolProgram& ast, data::ProgramLayoutIndex& index,
                                 const data::BoundaryReport& report, std::int64_t bundle_seed,
                                 const std::string& name, const std::string& intent,
                                 const data::PlannedScenario* override, data::LayoutMap& layouts,
                                 std::vector<std::string>& unresolved,
                                 analysis::FieldLookup* fold_lookup = nullptr,
                                 BundleMemo* memo = nullptr) const;
  // One boundary's fixture in a scenario, its values drawn from a
  // seed made of the bundle seed, the scenario name and the boundary.
  FixtureBuild _build_fixture(const data::Boundary& boundary, data::ProgramLayoutIndex& index,
                              std::int64_t bundle_seed, data::LayoutMap& layouts,
                              const std::string& scenario_name,
                              const data::PlannedScenario* override = nullptr,
                              BundleMemo* memo = nullptr) const;
  // The fields the names denote, in order; every column of the result is
  // distinct: the same field reached twice is listed once, and a different
  // field whose column is taken gets its path form (then "~2", "~3", ...).
  std::vector<data::FieldSpecPtr> _fields_for_names(const std::vector<std::string>& names,
                                                    data::ProgramLayoutIndex& index) const;
  // Records the boundary's fields under its first record name (else its
  // key) unless a layout of that name is already listed.
  static void _register_layout(data::LayoutMap& layouts, const data::Boundary& boundary,
                               const std::vector<data::FieldSpecPtr>& fields);
  // Contained programs, then the static CALL targets found in `callee_paths`.
  CalleeMaps _resolve_callees(const models::CobolProgram& ast,
                              const std::optional<std::vector<std::string>>& callee_paths) const;
  // The first listed file named as the callee (as written or lower case)
  // with one of the callee suffixes, folder by folder.
  static std::optional<std::filesystem::path> _find_callee_file(
      const std::string& name, const std::vector<std::string>& callee_paths);
  // The procedure where the run starts; none without a PROCEDURE DIVISION.
  static std::optional<std::string> _entry_paragraph(const models::CobolProgram& ast);

 private:
  // generate_with_scenarios; each scenario goes to `sink` when given,
  // else into the bundle.
  data::FixtureBundle _generate(const models::CobolProgram& ast, data::ProgramLayoutIndex& index,
                                const data::BoundaryReport& report, const std::string& mode,
                                std::optional<std::int64_t> seed, const ScenarioSink* sink) const;
  FixtureBuild _build_call_fixture(const data::Boundary& boundary, data::ProgramLayoutIndex& index,
                                   data::ValueFactory& factory, data::LayoutMap& layouts,
                                   const data::PlannedScenario* override = nullptr,
                                   BundleMemo* memo = nullptr) const;
  // _fields_for_names with their name hints, kept in `memo` when given.
  MemoColumns _memo_fields(const std::vector<std::string>& names, data::ProgramLayoutIndex& index,
                           const data::ValueFactory& factory, BundleMemo* memo) const;
  static std::int64_t _sequence_length(const data::Boundary& boundary,
                                       const data::PlannedScenario* override,
                                       std::int64_t default_rows);
  // One mock row of `fields`, cell by cell in their order: a count of an
  // OCCURS DEPENDING ON table anywhere in the program kept within the
  // table's bounds (unless the scenario pins it), and the row's table
  // occurrences past the count it holds left empty.
  // `links` are the row's from _depending_links; `hints` hold each field's
  // name hints, in order.
  static data::TextMap _row_cells(const std::vector<data::FieldSpecPtr>& fields,
                                  const std::vector<data::ValueFactory::NameHints>& hints,
                                  const std::vector<data::DependingLink>& links,
                                  data::ProgramLayoutIndex& index, data::ValueFactory& factory,
                                  std::int64_t row, const data::PlannedScenario* override);
  static std::vector<data::DependingLink> _depending_links(
      const std::vector<data::FieldSpecPtr>& fields, data::ProgramLayoutIndex& index);
  std::vector<data::FieldSpecPtr> _fields_for_name(const std::string& name,
                                                   data::ProgramLayoutIndex& index) const;
  static std::optional<std::string> _resolve_status_field(const data::Boundary& boundary,
                                                          data::ProgramLayoutIndex& index);
  static data::TextMap _status_dict(const data::Boundary& boundary, data::ProgramLayoutIndex& index,
                                    const data::PlannedScenario* override = nullptr);
  static std::vector<data::Expectation> _tier2_expectations(const models::CobolProgram& ast,
                                                            data::ProgramLayoutIndex& index,
                                                            const data::Scenario& scenario);
};

}  // namespace korvane::generators
