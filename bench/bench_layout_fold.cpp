// Layout and constant folding against the parse they follow: every corpus
// program is parsed with its copybooks once; then per iteration BM_Parse
// parses again, BM_LayoutIndexAndFold builds the layout index, the fold's
// field lookup and folds, and BM_DataItems computes the data-items payload.
// BM_ExponentialPerforms folds a program whose paragraphs each PERFORM the
// next twice, which must end on the step budget.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_corpus.hpp"
#include "korvane/analysis/constant_folding.hpp"
#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/generators/data/byte_positions.hpp"
#include "korvane/generators/data/fold_lookup.hpp"
#include "korvane/generators/data/program_layout.hpp"
#include "korvane/preprocess/copybook_expansion.hpp"

namespace {

// The text and name stay beside the tree because BM_Parse parses them again, while the other
// corpus benchmarks read only the tree.
struct Program {
  std::string name;
  std::string text;
  std::shared_ptr<korvane::models::CobolProgram> ast;
};

const std::vector<Program>& corpus() {
  static const std::vector<Program> programs = [] {
    std::vector<Program> out;
    // The folder list is the same for all programs, so the directory walk behind it is done once,
    // ahead of the loop.
    const auto dirs = korvane::bench::copybook_dirs();
    for (const auto& f : korvane::bench::corpus_programs()) {
      Program prog{f.name, f.text, nullptr};
      prog.ast = korvane::frontend::parse_cobol_with_expansion(prog.text, prog.name, dirs).ast;
      // Only programs with a tree are kept, which lets the benchmarks below dereference ast
      // without a check.
      if (prog.ast) out.push_back(std::move(prog));
    }
    return out;
  }();
  return programs;
}

void BM_Parse(benchmark::State& state) {
  const auto& programs = corpus();
  // Fetched before the timed loop, since copybook_dirs() walks the corpus folder on each call and
  // that walk is no part of parsing.
  const auto dirs = korvane::bench::copybook_dirs();
  if (programs.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& p : programs) {
      benchmark::DoNotOptimize(
          korvane::frontend::parse_cobol_with_expansion(p.text, p.name, dirs).ast);
    }
  }
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_LayoutIndexAndFold(benchmark::State& state) {
  const auto& programs = corpus();
  if (programs.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  std::size_t known = 0;
  for (auto _ : state) {
    for (const auto& p : programs) {
      // Index, lookup and fold are all rebuilt for each program, so the figure is their sum. The
      // lookup is built from the index and must not outlive it; declaring the index first means it
      // is destroyed last.
      auto index = korvane::generators::data::ProgramLayoutIndex::build(p.ast);
      korvane::generators::data::IndexFieldLookup lookup(*index);
      known += korvane::analysis::ConstantFolder().fold(*p.ast, lookup).known.size();
    }
  }
  // The total of known entries over all iterations is used here so that the folds cannot be
  // dropped as dead work.
  benchmark::DoNotOptimize(known);
}
BENCHMARK(BM_LayoutIndexAndFold)->Unit(benchmark::kMillisecond);

void BM_DataItems(benchmark::State& state) {
  const auto& programs = corpus();
  if (programs.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& p : programs) {
      benchmark::DoNotOptimize(korvane::generators::data::compute_program_field_model(*p.ast));
    }
  }
}
BENCHMARK(BM_DataItems)->Unit(benchmark::kMillisecond);

void BM_ExponentialPerforms(benchmark::State& state) {
  // The source is in fixed format: seven leading spaces put divisions and paragraph names in
  // column 8, and eleven put statements in column 12.
  std::string src =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. EXPO.\n       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n       01 WS.\n           05 A PIC 9.\n"
      "           05 B PIC 9(5).\n       PROCEDURE DIVISION.\n       MAIN-PARA.\n"
      "           PERFORM P0. DISPLAY A. STOP RUN.\n";
  // Writes P0 to P59, each naming the next paragraph in one conditional and two unconditional
  // PERFORMs. The unconditional ones alone double the paths at each level, so P60 would be reached
  // 2^60 times, about 10^18, if each path were followed. This is why the fold needs a limit to
  // finish at all.
  for (int i = 0; i < 60; ++i) {
    const std::string next = "P" + std::to_string(i + 1);
    src += "       P" + std::to_string(i) + ".\n           IF A = 1 PERFORM " + next +
           " END-IF.\n           PERFORM " + next + ".\n           PERFORM " + next + ".\n";
  }
  // The last pass of the loop, with i at 59, refers to P60, so that paragraph has to be added here
  // to end the chain.
  src += "       P60.\n           ADD 1 TO B.\n";
  auto ast = korvane::frontend::parse_cobol(src, "expo.cbl").ast;
  // Parsing, the index and the lookup are set up once outside the loop, unlike in
  // BM_LayoutIndexAndFold, so only the fold is timed.
  auto index = korvane::generators::data::ProgramLayoutIndex::build(ast);
  korvane::generators::data::IndexFieldLookup lookup(*index);
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvane::analysis::ConstantFolder().fold(*ast, lookup).notes);
  }
}
// The time is for one fold of this single program, whereas the benchmarks above report a pass over
// the whole corpus.
BENCHMARK(BM_ExponentialPerforms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
