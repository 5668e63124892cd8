// parse_cobol throughput over the corpus: every program (*.cbl, either case)
// of ../shared/corpus/carddemo, read once, then parsed per iteration.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/parser.hpp"

namespace {

struct SourceFile {
  std::string name;
  std::string text;
};

const std::vector<SourceFile>& corpus() {
  static const std::vector<SourceFile> files = [] {
    std::vector<SourceFile> out;
    const std::filesystem::path dir =
        std::filesystem::path(KORVANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "carddemo";
    if (!std::filesystem::is_directory(dir)) return out;
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (e.is_regular_file() && ext == ".cbl") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      out.push_back({p.filename().string(), ss.str()});
    }
    return out;
  }();
  return files;
}

// The whole front end: detection, normalisation, lexing, division drivers.
void BM_ParseCobol(benchmark::State& state) {
  const auto& files = corpus();
  if (files.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  std::int64_t bytes = 0;
  for (const auto& f : files) bytes += static_cast<std::int64_t>(f.text.size());
  std::size_t programs = 0;
  for (auto _ : state) {
    for (const auto& f : files) programs += korvane::parse_cobol(f.text, f.name).ast ? 1 : 0;
  }
  benchmark::DoNotOptimize(programs);
  state.SetBytesProcessed(bytes * state.iterations());
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ParseCobol)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
