// Layout and constant folding against the parse they follow: every corpus
// program is parsed with its copybooks once; then per iteration BM_Parse
// parses again, BM_LayoutIndexAndFold builds the layout index, the fold's
// field lookup and folds, and BM_DataItems computes the data-items payload.
// BM_ExponentialPerforms folds a program whose paragraphs each PERFORM the
// next twice, which must end on the step budget.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/analysis/known_values.hpp"
#include "korvane/generators/data/byte_positions.hpp"
#include "korvane/generators/data/fold_lookup.hpp"
#include "korvane/generators/data/storage_map.hpp"
#include "korvane/parse_expanded.hpp"
#include "korvane/parser.hpp"
#include "korvane/preprocess/include_engine.hpp"

namespace {

namespace fs = std::filesystem;

struct Program {
  std::string name;
  std::string text;
  std::shared_ptr<korvane::models::CobolProgram> ast;
};

// ../shared/corpus/carddemo beside the checkout, or $KORVANE_CORPUS.
fs::path corpus_dir() {
  if (const char* env = std::getenv("KORVANE_CORPUS")) return env;
  return fs::path(KORVANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "carddemo";
}

std::vector<std::string> copy_dirs() {
  std::vector<std::string> out;
  const fs::path dir = corpus_dir();
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_directory() && e.path().filename().string().rfind("cpy", 0) == 0) {
      out.push_back(e.path().string());
    }
  }
  std::sort(out.begin(), out.end());
  // Empty stand-ins for the system copybooks the corpus does not ship.
  out.push_back(
      (fs::path(KORVANE_SOURCE_DIR) / "tests" / "fixtures" / "cli" / "system-copybooks").string());
  return out;
}

const std::vector<Program>& corpus() {
  static const std::vector<Program> programs = [] {
    std::vector<Program> out;
    const fs::path dir = corpus_dir();
    if (!fs::is_directory(dir)) return out;
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(),
                     [](unsigned char c) { return std::tolower(c); });
      if (e.is_regular_file() && ext == ".cbl") paths.push_back(e.path());
    }
    std::sort(paths.begin(), paths.end());
    const auto dirs = copy_dirs();
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      Program prog{p.filename().string(), ss.str(), nullptr};
      prog.ast = korvane::parse_cobol_with_expansion(prog.text, prog.name, dirs).ast;
      if (prog.ast) out.push_back(std::move(prog));
    }
    return out;
  }();
  return programs;
}

void BM_Parse(benchmark::State& state) {
  const auto& programs = corpus();
  const auto dirs = copy_dirs();
  if (programs.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  for (auto _ : state) {
    for (const auto& p : programs) {
      benchmark::DoNotOptimize(korvane::parse_cobol_with_expansion(p.text, p.name, dirs).ast);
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
      auto index = korvane::generators::data::ProgramLayoutIndex::build(p.ast);
      korvane::generators::data::IndexFieldLookup lookup(*index);
      known += korvane::analysis::ConstantFolder().fold(*p.ast, lookup).known.size();
    }
  }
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
  std::string src =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. EXPO.\n       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n       01 WS.\n           05 A PIC 9.\n"
      "           05 B PIC 9(5).\n       PROCEDURE DIVISION.\n       MAIN-PARA.\n"
      "           PERFORM P0. DISPLAY A. STOP RUN.\n";
  for (int i = 0; i < 60; ++i) {
    const std::string next = "P" + std::to_string(i + 1);
    src += "       P" + std::to_string(i) + ".\n           IF A = 1 PERFORM " + next +
           " END-IF.\n           PERFORM " + next + ".\n           PERFORM " + next + ".\n";
  }
  src += "       P60.\n           ADD 1 TO B.\n";
  auto ast = korvane::parse_cobol(src, "expo.cbl").ast;
  auto index = korvane::generators::data::ProgramLayoutIndex::build(ast);
  korvane::generators::data::IndexFieldLookup lookup(*index);
  for (auto _ : state) {
    benchmark::DoNotOptimize(korvane::analysis::ConstantFolder().fold(*ast, lookup).notes);
  }
}
BENCHMARK(BM_ExponentialPerforms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
