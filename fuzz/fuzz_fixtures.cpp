// libFuzzer target for the fixture generator: the bytes are source text;
// what parses into a program gets its layout index, its boundary inventory
// and a fixture bundle with every scenario family, timed against the stage
// budget; the bundle must serialise to JSON that reads back. Layout
// refusals are korvane errors; anything else escaping is a finding.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_budget.hpp"
#include "korvane/generators/data/boundary_inventory.hpp"
#include "korvane/generators/data/fixture_bundle.hpp"
#include "korvane/generators/data/program_layout.hpp"
#include "korvane/generators/fixture_generator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korvane_fuzz::Stage;
  korvane::frontend::ParseResult parsed = korvane_fuzz::parse_input(data, size);
  if (!parsed.ast) return 0;
  namespace gd = korvane::generators::data;
  Stage stage("fixture bundle");
  try {
    std::unique_ptr<gd::ProgramLayoutIndex> index = gd::ProgramLayoutIndex::build(parsed.ast);
    const gd::BoundaryReport report = gd::BoundaryInventoryAnalyzer().analyze(*parsed.ast, *index);
    gd::DataGeneratorOptions::Params params;
    params.rows = 3;
    const korvane::generators::ProgramFixtureGenerator generator(
        gd::DataGeneratorOptions::make(params));
    const gd::FixtureBundle bundle =
        generator.generate_with_scenarios(*parsed.ast, *index, report, "all", 7);
    korvane_fuzz::check_json(bundle.to_dict(), "fixture bundle");
  } catch (const korvane::Error&) {
    // A layout the generator refuses, with its reason.
  }
  return 0;
}
