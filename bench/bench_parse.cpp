// parse_cobol throughput, without and with the program's JSON text, over
// every corpus program (*.cbl) and over generated programs of 1, 4 and 16 MB
// (bench/gen_program.py). Each benchmark reports MB/s of source, the peak
// memory it added (peak_added_MB) and first_pass_MBps, the speed of its very
// first pass over its files (in CPU time, as the others): for the benchmark
// that runs first, the first parse of a fresh process, which is what a
// one-file command gets (its code and memory cold, no chunk or page of an
// earlier parse to reuse).

#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <map>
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

// The thread's CPU time, which the benchmark's own figures also divide by.
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// `first_pass` is the benchmark's own record of its first pass (seconds,
// negative until it ran): Google Benchmark runs a benchmark more than once
// to choose its iteration count and reports the last run only.
template <class Step>
void over(benchmark::State& state, const std::vector<kb::SourceFile>& files, Step step,
          double& first_pass) {
  if (kb::total_bytes(files) == 0) return state.SkipWithError("corpus not found");
  const kb::PeakMemory peak;
  std::size_t n = 0;
  for (auto _ : state) {
    const double started = thread_seconds();
    for (const auto& f : files) n += step(f);
    if (first_pass < 0) first_pass = thread_seconds() - started;
  }
  benchmark::DoNotOptimize(n);
  state.SetBytesProcessed(kb::total_bytes(files) * state.iterations());
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["first_pass_MBps"] =
      static_cast<double>(kb::total_bytes(files)) / first_pass / 1e6;
  peak.report(state);
}

void BM_ParseCorpus(benchmark::State& state) {
  static double first_pass = -1;
  over(state, kb::corpus_programs(), parse, first_pass);
}
void BM_ParseJsonCorpus(benchmark::State& state) {
  static double first_pass = -1;
  over(state, kb::corpus_programs(), parse_with_json, first_pass);
}
// Argument: size of the generated program in MB.
void BM_ParseGenerated(benchmark::State& state) {
  static std::map<std::int64_t, double> first_pass;
  over(state, {kb::generated_program(static_cast<int>(state.range(0)))}, parse,
       first_pass.try_emplace(state.range(0), -1).first->second);
}
void BM_ParseJsonGenerated(benchmark::State& state) {
  static std::map<std::int64_t, double> first_pass;
  over(state, {kb::generated_program(static_cast<int>(state.range(0)))}, parse_with_json,
       first_pass.try_emplace(state.range(0), -1).first->second);
}

BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJsonCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseGenerated)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseJsonGenerated)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
