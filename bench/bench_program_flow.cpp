// The program-flow analyser and both flowchart writers over the corpus,
// beside the parse of the same programs: every program (*.cbl, either case)
// of ../shared/corpus/carddemo is parsed once up front; each benchmark then
// repeats one step over all of them. The flow report should cost no more
// than the parse (compare BM_FlowParse with BM_FlowAnalyze).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_corpus.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/generators/flowchart.hpp"

namespace {

namespace pf = korvane::analysis::program_flow;

struct Program {
  std::string name;
  std::string text;
  std::shared_ptr<korvane::models::CobolProgram> ast;
  pf::ProgramFlowReport report;
};

const std::vector<Program>& corpus() {
  static const std::vector<Program> programs = [] {
    std::vector<Program> out;
    for (const auto& f : korvane::bench::corpus_programs()) {
      Program program{f.name, f.text, nullptr, {}};
      program.ast = korvane::frontend::parse_cobol(program.text, program.name).ast;
      if (!program.ast) continue;
      program.report = pf::ProgramFlowAnalyzer().analyze(*program.ast);
      out.push_back(std::move(program));
    }
    return out;
  }();
  return programs;
}

bool ready(benchmark::State& state) {
  if (!corpus().empty()) return true;
  state.SkipWithError("corpus not found");
  return false;
}

void finish(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (const auto& p : corpus()) bytes += static_cast<std::int64_t>(p.text.size());
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["files"] = static_cast<double>(corpus().size());
}

void BM_FlowParse(benchmark::State& state) {
  if (!ready(state)) return;
  for (auto _ : state) {
    for (const auto& p : corpus())
      benchmark::DoNotOptimize(korvane::frontend::parse_cobol(p.text, p.name));
  }
  finish(state);
}
BENCHMARK(BM_FlowParse)->Unit(benchmark::kMillisecond);

void BM_FlowAnalyze(benchmark::State& state) {
  if (!ready(state)) return;
  const pf::ProgramFlowAnalyzer analyzer;
  for (auto _ : state) {
    for (const auto& p : corpus()) benchmark::DoNotOptimize(analyzer.analyze(*p.ast));
  }
  finish(state);
}
BENCHMARK(BM_FlowAnalyze)->Unit(benchmark::kMillisecond);

void BM_FlowMermaid(benchmark::State& state) {
  if (!ready(state)) return;
  const korvane::generators::MermaidFlowchartGenerator writer;
  for (auto _ : state) {
    for (const auto& p : corpus()) benchmark::DoNotOptimize(writer.generate(p.report));
  }
  finish(state);
}
BENCHMARK(BM_FlowMermaid)->Unit(benchmark::kMillisecond);

void BM_FlowDot(benchmark::State& state) {
  if (!ready(state)) return;
  const korvane::generators::DotFlowchartGenerator writer;
  for (auto _ : state) {
    for (const auto& p : corpus()) benchmark::DoNotOptimize(writer.generate(p.report));
  }
  finish(state);
}
BENCHMARK(BM_FlowDot)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
