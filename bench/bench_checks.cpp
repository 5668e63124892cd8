// The file I/O ordering, MOVE and linkage checks over the corpus, against
// the parse of the same programs: every program of ../shared/corpus/carddemo
// is parsed once, then each check runs over all of them per iteration.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_corpus.hpp"
#include "korvane/analysis/io_log.hpp"
#include "korvane/analysis/io_sequence.hpp"
#include "korvane/analysis/linkage_check.hpp"
#include "korvane/analysis/move_type_check.hpp"
#include "korvane/frontend/parser.hpp"

namespace {

namespace kb = korvane::bench;

const std::vector<kb::SourceFile>& corpus() { return kb::corpus_programs(); }

// Built on the first call and kept for the life of the process. A file whose parse gives no tree
// is left out, so callers may dereference each pointer in the list without a check.
const std::vector<std::shared_ptr<korvane::models::CobolProgram>>& programs() {
  static const auto parsed = [] {
    std::vector<std::shared_ptr<korvane::models::CobolProgram>> out;
    for (const auto& f : corpus()) {
      if (auto ast = korvane::frontend::parse_cobol(f.text, f.name).ast) out.push_back(ast);
    }
    return out;
  }();
  return parsed;
}

// Works from the source texts and not from programs(), so files that give no tree are timed here
// too, though the checks below pass over them.
void BM_Parse(benchmark::State& state) {
  if (corpus().empty()) return state.SkipWithError("corpus not found");
  std::size_t n = 0;
  for (auto _ : state)
    for (const auto& f : corpus()) n += korvane::frontend::parse_cobol(f.text, f.name).ast ? 1 : 0;
  // The count grows over all iterations and is handed over once at the end, which keeps the
  // parses' results in use.
  benchmark::DoNotOptimize(n);
}

template <class Run>
void over_programs(benchmark::State& state, Run run) {
  // Besides guarding against an empty corpus, this call makes programs() do its parsing before the
  // timed loop starts.
  if (programs().empty()) return state.SkipWithError("corpus not found");
  for (auto _ : state)
    for (const auto& p : programs()) benchmark::DoNotOptimize(run(*p));
}

void BM_IOSequence(benchmark::State& state) {
  // A new analyzer is made for each program, and the time includes building the dictionary from
  // its result, not the analysis alone. The three checks below are timed the same way.
  over_programs(state, [](const auto& p) {
    return korvane::analysis::IOSequenceAnalyzer().analyze(p).to_dict().size();
  });
}
void BM_MoveTypeCheck(benchmark::State& state) {
  over_programs(state, [](const auto& p) {
    return korvane::analysis::MoveTypeChecker().check(p).to_dict().size();
  });
}
void BM_LinkageCheck(benchmark::State& state) {
  over_programs(state, [](const auto& p) {
    return korvane::analysis::LinkageChecker().check(p).to_dict().size();
  });
}
void BM_IOLog(benchmark::State& state) {
  over_programs(state, [](const auto& p) {
    return korvane::analysis::IOLogger().analyze(p).to_dict().size();
  });
}

}  // namespace

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IOSequence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MoveTypeCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinkageCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IOLog)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
