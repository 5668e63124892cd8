// Tokenize throughput over every corpus program and copybook (*.cbl, *.cpy)
// and over generated programs of 1, 4 and 16 MB (bench/gen_program.py), as a
// token vector and as a stream of line batches. Each
// benchmark reports MB/s of source and the peak memory it added
// (peak_added_MB).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_corpus.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "korvane/syntax/lexer.hpp"

namespace {

namespace kb = korvane::bench;

template <class Step>
void over(benchmark::State& state, const std::vector<kb::SourceFile>& files, Step step) {
  if (kb::total_bytes(files) == 0) return state.SkipWithError("corpus not found");
  const kb::PeakMemory peak;
  std::size_t tokens = 0;
  for (auto _ : state)
    for (const auto& f : files) tokens += step(f.text);
  benchmark::DoNotOptimize(tokens);
  state.SetBytesProcessed(kb::total_bytes(files) * state.iterations());
  peak.report(state);
}

// The tokenize_cobol road: detection, normalisation, free-form lexing,
// comment tokens restored.
std::size_t tokenize(const std::string& text) {
  return korvane::frontend::tokenize_cobol(text).size();
}

// The same road handing tokens over a line at a time, as `korvane
// tokenize` writes them: memory stays flat.
std::size_t tokenize_each(const std::string& text) {
  std::size_t count = 0;
  korvane::frontend::_tokenize_source_each(
      text, [&](std::vector<korvane::Token>& batch) { count += batch.size(); });
  return count;
}

// The lexer's own fixed-format mode, without normalisation.
std::size_t lex_fixed(const std::string& text) {
  korvane::CobolLexer lexer(text);
  return lexer.tokenize().size();
}

void BM_TokenizeCorpus(benchmark::State& state) { over(state, kb::corpus_sources(), tokenize); }
void BM_LexerFixedModeCorpus(benchmark::State& state) {
  over(state, kb::corpus_sources(), lex_fixed);
}
// Argument: size of the generated program in MB.
void BM_TokenizeGenerated(benchmark::State& state) {
  over(state, {kb::generated_program(static_cast<int>(state.range(0)))}, tokenize);
}

void BM_TokenizeEachGenerated(benchmark::State& state) {
  over(state, {kb::generated_program(static_cast<int>(state.range(0)))}, tokenize_each);
}

BENCHMARK(BM_TokenizeCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LexerFixedModeCorpus)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeGenerated)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TokenizeEachGenerated)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
