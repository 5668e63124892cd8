// Tokenize throughput over the corpus: every *.cbl/*.cpy (either case) of
// ../shared/corpus/carddemo, read once, then lexed per iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/lexer.hpp"
#include "korvane/parser_source.hpp"

namespace {

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    const std::filesystem::path dir =
        std::filesystem::path(KORVANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "carddemo";
    if (!std::filesystem::is_directory(dir)) return out;
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (e.is_regular_file() && (ext == ".cbl" || ext == ".cpy")) paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      out.push_back(ss.str());
    }
    return out;
  }();
  return files;
}

template <class Fn>
void run_corpus(benchmark::State& state, Fn&& fn) {
  const auto& files = corpus();
  if (files.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  std::int64_t bytes = 0;
  for (const auto& f : files) bytes += static_cast<std::int64_t>(f.size());
  std::size_t tokens = 0;
  for (auto _ : state) {
    for (const auto& f : files) tokens += fn(f);
  }
  benchmark::DoNotOptimize(tokens);
  state.SetBytesProcessed(bytes * state.iterations());
}

// The tokenize_cobol road: detection, normalisation, free-form lexing,
// comment tokens restored.
void BM_TokenizeCobol(benchmark::State& state) {
  run_corpus(state, [](const std::string& f) { return korvane::tokenize_cobol(f).size(); });
}
BENCHMARK(BM_TokenizeCobol)->Unit(benchmark::kMillisecond);

// The lexer's own fixed-format mode, without normalisation.
void BM_LexerFixedMode(benchmark::State& state) {
  run_corpus(state, [](const std::string& f) {
    korvane::CobolLexer lexer(f);
    return lexer.tokenize().size();
  });
}
BENCHMARK(BM_LexerFixedMode)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
