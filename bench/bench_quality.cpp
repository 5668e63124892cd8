// The reachability and quality analyses over the corpus, beside the parse of
// the same programs: every program (*.cbl, either case) of
// ../shared/corpus/carddemo (or KORVANE_CORPUS) is parsed once up front;
// each benchmark then repeats one analysis over all of them. Each analysis
// should cost no more than the parse (compare with BM_QualityParse); clone
// detection hashes fingerprints, so it grows with the number of paragraphs,
// not with its square (BM_CloneGroupsScale).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_corpus.hpp"
#include "korvane/analysis/complexity.hpp"
#include "korvane/analysis/dead_code.hpp"
#include "korvane/analysis/dynamic_calls.hpp"
#include "korvane/analysis/program_flow/program_flow.hpp"
#include "korvane/analysis/recursion_check.hpp"
#include "korvane/analysis/redundancy.hpp"
#include "korvane/analysis/technical_debt.hpp"
#include "korvane/analysis/unused_variables.hpp"
#include "korvane/frontend/parser.hpp"

namespace {

namespace ka = korvane::analysis;
namespace pf = korvane::analysis::program_flow;

// The flow report is stored with the tree it was made from, because some of the analyses take both
// and the two must describe the same program.
struct Program {
  std::string name;
  std::string text;
  std::shared_ptr<korvane::models::CobolProgram> ast;
  pf::ProgramFlowReport flow;
};

const std::vector<Program>& corpus() {
  static const std::vector<Program> programs = [] {
    std::vector<Program> out;
    for (const auto& f : korvane::bench::corpus_programs()) {
      Program program{f.name, f.text, nullptr, {}};
      program.ast = korvane::frontend::parse_cobol(program.text, program.name).ast;
      // Dropping programs without a tree here is what allows the steps below to dereference ast
      // unchecked.
      if (!program.ast) continue;
      // Made during setup, so the analyses that are given the report are not charged for computing
      // it.
      program.flow = pf::ProgramFlowAnalyzer().analyze(*program.ast);
      out.push_back(std::move(program));
    }
    return out;
  }();
  return programs;
}

// Calls the step on each program and ignores any return value, so a step has to pass its own
// result to DoNotOptimize if it wants it kept.
template <class Step>
void over_corpus(benchmark::State& state, Step step) {
  // The first call to corpus() does all the parsing and flow analysis, and it happens here, before
  // the timed loop.
  if (corpus().empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  for (auto _ : state) {
    for (const Program& p : corpus()) step(p);
  }
  // The rate is in bytes of COBOL source even for analyses that read only the tree, which puts
  // them on the same scale as the parse. A corpus of 2 MB run for 10 iterations counts as 20 MB.
  std::int64_t bytes = 0;
  for (const auto& p : corpus()) bytes += static_cast<std::int64_t>(p.text.size());
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["files"] = static_cast<double>(corpus().size());
}

void BM_QualityParse(benchmark::State& state) {
  over_corpus(state, [](const Program& p) {
    // Parses the stored text afresh and discards the new tree; the shared one in corpus() is left
    // alone for the other benchmarks.
    benchmark::DoNotOptimize(korvane::frontend::parse_cobol(p.text, p.name).ast);
  });
}

void BM_DeadCode(benchmark::State& state) {
  over_corpus(state, [](const Program& p) {
    benchmark::DoNotOptimize(ka::DeadCodeAnalyzer().analyze(*p.ast).dead_count());
  });
}

void BM_RecursionRisk(benchmark::State& state) {
  over_corpus(state, [](const Program& p) {
    // Lends the stored report by address. BM_Complexity and BM_TechnicalDebt do the same, while
    // the remaining analyses get the tree alone.
    benchmark::DoNotOptimize(ka::RecursionRiskAnalyzer().analyze(*p.ast, &p.flow).risk_count());
  });
}

void BM_DynamicCalls(benchmark::State& state) {
  // This analyzer takes a raw pointer; the tree stays owned by the corpus entry.
  over_corpus(state, [](const Program& p) { ka::DynamicCallAnalyzer().analyze(p.ast.get()); });
}

void BM_Complexity(benchmark::State& state) {
  over_corpus(state, [](const Program& p) {
    benchmark::DoNotOptimize(ka::ComplexityAnalyzer().analyze(*p.ast, &p.flow).procedures.size());
  });
}

void BM_UnusedVariables(benchmark::State& state) {
  over_corpus(state, [](const Program& p) {
    benchmark::DoNotOptimize(ka::UnusedVariableAnalyzer().analyze(*p.ast).unused_count());
  });
}

void BM_Redundancy(benchmark::State& state) {
  over_corpus(state, [](const Program& p) {
    benchmark::DoNotOptimize(ka::RedundancyAnalyzer().analyze(*p.ast).clone_groups.size());
  });
}

void BM_TechnicalDebt(benchmark::State& state) {
  over_corpus(state, [](const Program& p) {
    benchmark::DoNotOptimize(ka::TechnicalDebtAnalyzer().analyze(*p.ast, &p.flow).score);
  });
}

// Clone detection over n paragraphs in pairs: time per paragraph should
// stay flat as n grows.
void BM_CloneGroupsScale(benchmark::State& state) {
  std::string source =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. SCALE.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n"
      "01 WS-A PIC 9.\n01 WS-B PIC 9.\nPROCEDURE DIVISION.\nMAIN-PARA.\n STOP RUN.\n";
  // Integer division gives neighbours the same literal: P0 and P1 both move 0, P2 and P3 both move
  // 1. An argument of 1000 therefore makes 500 pairs whose three statements match exactly. An odd
  // argument would leave the last paragraph without a partner.
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    source += "P" + std::to_string(i) + ".\n MOVE " + std::to_string(i / 2) +
              " TO WS-A\n ADD 1 TO WS-B\n DISPLAY WS-A.\n";
  }
  const auto ast =
      korvane::frontend::parse_cobol(source, "scale.cbl", korvane::DialectType::IBM_FLAVOR,
                                     korvane::ErrorRecoveryMode::COLLECT_ALL, true)
          .ast;
  // Fetched once, so neither the parse nor this access is timed. The ast variable stays in scope
  // for the whole loop and keeps the tree alive.
  const auto division = ast->procedure_division();
  for (auto _ : state) {
    // Calls the grouping step directly instead of analyze(), so the growth measured is that of
    // clone detection and not of the analyzer's other work.
    benchmark::DoNotOptimize(ka::RedundancyAnalyzer()._find_clone_groups(*division, 3).size());
  }
  // Counts the generated paragraphs, leaving out MAIN-PARA. If the time per paragraph is flat,
  // items_per_second stays about equal across the sizes.
  state.SetItemsProcessed(state.range(0) * state.iterations());
}

BENCHMARK(BM_QualityParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeadCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecursionRisk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Complexity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnusedVariables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Redundancy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TechnicalDebt)->Unit(benchmark::kMillisecond);
// Each size is four times the one before, so linear growth shows as about four times the time and
// quadratic growth as about sixteen.
BENCHMARK(BM_CloneGroupsScale)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
