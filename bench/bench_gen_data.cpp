// Copybook test data: 100,000 rows of the largest record (by storage size)
// among the corpus copybook folders cpy*. BM_GenerateRows makes the rows;
// BM_GenerateCsv also renders them as CSV, as `gen-data` does. Both report
// rows per second as items_per_second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "korvane/generators/data/copybook_data.hpp"
#include "korvane/generators/data/generation_errors.hpp"

namespace {

namespace fs = std::filesystem;
namespace gd = korvane::generators::data;

// Shared by options() and label(), so the row count behind the reported rate is the one asked of
// the generator.
constexpr std::int64_t kRows = 100000;

// ../shared/corpus/carddemo beside the checkout, or $KORVANE_CORPUS.
fs::path corpus_dir() {
  if (const char* env = std::getenv("KORVANE_CORPUS")) return env;
  return fs::path(KORVANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "carddemo";
}

// The record pointer refers to an item held through the records member, so the two must be kept
// together. A null record means that nothing usable was found.
struct Largest {
  std::string file;
  gd::CopybookRecords records;
  const korvane::models::CobolDataItem* record = nullptr;
  std::int64_t size = 0;
};

// The search runs once, on the first call, which both benchmarks make before their timed loops.
// Both therefore work on the same record.
const Largest& largest_record() {
  static const Largest found = [] {
    Largest best;
    const fs::path dir = corpus_dir();
    if (!fs::is_directory(dir)) return best;
    std::vector<fs::path> paths;
    // Looks only at folders directly under the corpus folder and at files directly inside them.
    // File extensions are not checked, so each regular file there is tried as a copybook.
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_directory() && e.path().filename().string().rfind("cpy", 0) == 0)
        for (const auto& f : fs::directory_iterator(e.path()))
          if (f.is_regular_file()) paths.push_back(f.path());
    // Directory iteration has no fixed order. Sorting makes the choice between records of equal
    // size the same on each run.
    std::sort(paths.begin(), paths.end());
    for (const auto& p : paths) {
      std::ifstream in(p, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      // The try block is inside the loop, so a copybook that raises a layout error is passed over
      // and the search goes on with the next file. Other exceptions are not caught here.
      try {
        auto records = gd::parse_copybook_records(ss.str(), p.string());
        for (const auto& r : records.records) {
          const std::int64_t size = r->calculate_size();
          // The strict comparison lets the earliest record win a tie: with sizes 300, 500 and 500
          // the second is kept. As best.size starts at 0, a record of size zero is never chosen.
          if (size > best.size) {
            best.file = p.filename().string();
            best.size = size;
            best.record = r.get();
            // Keeps the parsed items alive once the local records variable goes out of scope,
            // without which best.record would dangle.
            best.records = records;
          }
        }
      } catch (const gd::CopybookLayoutError&) {
      }
    }
    return best;
  }();
  return found;
}

gd::DataGeneratorOptions options() {
  gd::DataGeneratorOptions::Params params;
  params.rows = kRows;
  // A fixed seed gives each iteration and each run the same request, so timings can be compared.
  params.seed = 7;
  return gd::DataGeneratorOptions::make(params);
}

void label(benchmark::State& state, const Largest& largest, std::size_t columns) {
  // Items are rows, not iterations: three iterations count as 300,000 items.
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetLabel(largest.file + " " + largest.record->name + " (" + std::to_string(largest.size) +
                 " bytes, " + std::to_string(columns) + " columns)");
}

void BM_GenerateRows(benchmark::State& state) {
  const Largest& largest = largest_record();
  if (!largest.record) {
    state.SkipWithError("corpus copybooks not found");
    return;
  }
  gd::GeneratedDataset ds;
  std::size_t columns = 0;
  for (auto _ : state) {
    ds = gd::CopybookDataGenerator(options()).generate_from_record(*largest.record);
    benchmark::DoNotOptimize(ds.rows.data());
    // Copied out now because the data set is emptied before label() needs the number.
    columns = ds.fields.size();
    // Freeing the last data set is no part of making one.
    state.PauseTiming();
    ds = {};
    state.ResumeTiming();
  }
  label(state, largest, columns);
}
// The fixed count stops the library from choosing its own number of iterations, each of which
// makes the full set of rows.
BENCHMARK(BM_GenerateRows)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_GenerateCsv(benchmark::State& state) {
  const Largest& largest = largest_record();
  if (!largest.record) {
    state.SkipWithError("corpus copybooks not found");
    return;
  }
  gd::GeneratedDataset ds;
  std::size_t columns = 0;
  for (auto _ : state) {
    ds = gd::CopybookDataGenerator(options()).generate_from_record(*largest.record);
    // Rendering is timed together with generation, so the cost of the CSV alone is the difference
    // from BM_GenerateRows.
    std::string csv = ds.to_csv();
    benchmark::DoNotOptimize(csv.data());
    columns = ds.fields.size();
    state.PauseTiming();
    ds = {};
    csv = {};
    state.ResumeTiming();
  }
  label(state, largest, columns);
}
BENCHMARK(BM_GenerateCsv)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
