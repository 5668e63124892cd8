// parse_cobol throughput, without and with the program's JSON text, over
// every corpus program (*.cbl) and over generated programs of 1, 4 and 16 MB
// (bench/gen_program.py). Each benchmark reports MB/s of source and the
// peak memory it added (peak_added_MB).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_corpus.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/support/json.hpp"

namespace {

namespace kb = korvane::bench;

// The whole front end: detection, normalisation, lexing, division drivers.
std::size_t parse(const kb::SourceFile& f) {
  return korvane::frontend::parse_cobol(f.text, f.name).ast ? 1 : 0;
}

// What `korvane parse` writes of the program: its JSON text, indented by two,
// streamed from the tree as the command writes it (no Json tree between).
std::size_t parse_with_json(const kb::SourceFile& f) {
  const korvane::frontend::ParseResult result = korvane::frontend::parse_cobol(f.text, f.name);
  return result.ast ? result.ast->to_json(2).size() : 0;
}

template <class Step>
void over(benchmark::State& state, const std::vector<kb::SourceFile>& files, Step step) {
  if (kb::total_bytes(files) == 0) return state.SkipWithError("corpus not found");
  const kb::PeakMemory peak;
  std::size_t n = 0;
  for (auto _ : state)
    for (const auto& f : files) n += step(f);
  benchmark::DoNotOptimize(n);
  state.SetBytesProcessed(kb::total_bytes(files) * state.iterations());
  state.counters["files"] = static_cast<double>(files.size());
  peak.report(state);
}

void BM_ParseCorpus(benchmark::State& state) { over(state, kb::corpus_programs(), parse); }
void BM_ParseJsonCorpus(benchmark::State& state) {
  over(state, kb::corpus_programs(), parse_with_json);
}
// Argument: size of the generated program in MB.
void BM_ParseGenerated(benchmark::State& state) {
  over(state, {kb::generated_program(static_cast<int>(state.range(0)))}, parse);
}
void BM_ParseJsonGenerated(benchmark::State& state) {
  over(state, {kb::generated_program(static_cast<int>(state.range(0)))}, parse_with_json);
}

BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJsonCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseGenerated)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJsonGenerated)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
