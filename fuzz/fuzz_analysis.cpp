// libFuzzer target for the analysis layer: the bytes are source text; what
// parses into a program goes through the flow report, the recursion risks,
// the I/O sequence, the data layout and constant folding, each timed against
// the stage budget, and every report must serialise to JSON that reads back.
// Layout refusals are korvane errors; anything else escaping is a finding.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz_budget.hpp"
#include "korvane/analysis/constant_folding.hpp"
#include "korvane/analysis/io_sequence.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/analysis/recursion_check.hpp"
#include "korvane/generators/data/byte_positions.hpp"
#include "korvane/generators/data/fold_lookup.hpp"
#include "korvane/generators/data/program_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using korvane_fuzz::check_json;
  using korvane_fuzz::Stage;
  korvane::frontend::ParseResult parsed = korvane_fuzz::parse_input(data, size);
  if (!parsed.ast) return 0;
  korvane::models::CobolProgram& program = *parsed.ast;

  korvane::analysis::program_flow::ProgramFlowReport flow;
  {
    Stage stage("flow report");
    flow = korvane::analysis::program_flow::ProgramFlowAnalyzer().analyze(program);
    check_json(flow.to_dict(), "flow report");
  }
  {
    Stage stage("recursion risks");
    check_json(korvane::analysis::RecursionRiskAnalyzer().analyze(program, &flow).to_dict(),
               "recursion risks");
  }
  {
    Stage stage("I/O sequence");
    check_json(korvane::analysis::IOSequenceAnalyzer().analyze(program).to_dict(), "I/O sequence");
  }
  {
    Stage stage("data layout");
    check_json(korvane::generators::data::compute_program_field_model(program), "data layout");
  }
  {
    Stage stage("constant folding");
    std::unique_ptr<korvane::generators::data::ProgramLayoutIndex> index;
    try {
      index = korvane::generators::data::ProgramLayoutIndex::build(parsed.ast);
    } catch (const korvane::Error&) {
      return 0;  // a layout the index refuses, with its reason
    }
    korvane::generators::data::IndexFieldLookup lookup(*index);
    check_json(korvane::analysis::ConstantFolder().fold(program, lookup).to_dict(),
               "constant folding");
  }
  return 0;
}
