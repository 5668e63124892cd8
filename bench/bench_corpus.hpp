#pragma once

// What every benchmark program reads: the corpus folder, its sources read
// once into memory, its copybook folders, the generated programs of a given
// size, and the process's peak memory around a benchmark.

#include <malloc.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::bench {

namespace fs = std::filesystem;

struct SourceFile {
  std::string name;  // file name only
  std::string path;
  std::string text;
};

// $CORPUS or $KORVANE_CORPUS when set, else ../shared/corpus/carddemo beside
// the checkout.
inline fs::path corpus_dir() {
  for (const char* name : {"CORPUS", "KORVANE_CORPUS"}) {
    if (const char* env = std::getenv(name); env != nullptr && *env != '\0') return env;
  }
  return fs::path(KORVANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "carddemo";
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every regular file under `dir` whose extension is one of `extensions`
// (lower case, compared in either case), sorted by path, read once. Empty
// when the folder is missing.
inline std::vector<SourceFile> load_sources(const fs::path& dir,
                                            std::initializer_list<std::string_view> extensions) {
  std::vector<SourceFile> out;
  if (!fs::is_directory(dir)) return out;
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (e.is_regular_file() &&
        std::find(extensions.begin(), extensions.end(), ext) != extensions.end())
      paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) out.push_back({p.filename().string(), p.string(), read_file(p)});
  return out;
}

// The corpus programs (*.cbl), read once per process.
inline const std::vector<SourceFile>& corpus_programs() {
  static const std::vector<SourceFile> files = load_sources(corpus_dir(), {".cbl"});
  return files;
}

// The corpus programs and copybooks (*.cbl, *.cpy), read once per process.
inline const std::vector<SourceFile>& corpus_sources() {
  static const std::vector<SourceFile> files = load_sources(corpus_dir(), {".cbl", ".cpy"});
  return files;
}

// The corpus's copybook folders (cpy*), sorted, then the empty stand-ins for
// the system copybooks the corpus does not ship.
inline std::vector<std::string> copybook_dirs() {
  std::vector<std::string> out;
  const fs::path dir = corpus_dir();
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_directory() && e.path().filename().string().rfind("cpy", 0) == 0)
      out.push_back(e.path().string());
  }
  std::sort(out.begin(), out.end());
  out.push_back(
      (fs::path(KORVANE_SOURCE_DIR) / "tests" / "fixtures" / "cli" / "system-copybooks").string());
  return out;
}

inline std::int64_t total_bytes(const std::vector<SourceFile>& files) {
  std::int64_t bytes = 0;
  for (const auto& f : files) bytes += static_cast<std::int64_t>(f.text.size());
  return bytes;
}

// A program of about `megabytes` MB written by bench/gen_program.py from the
// corpus, kept in $KORVANE_BENCH_GEN_DIR (default: the system's temporary
// folder) and made on first use. Empty when it cannot be made.
inline const SourceFile& generated_program(int megabytes) {
  static std::map<int, SourceFile> made;
  auto it = made.find(megabytes);
  if (it != made.end()) return it->second;
  const char* env = std::getenv("KORVANE_BENCH_GEN_DIR");
  const fs::path dir = env != nullptr && *env != '\0' ? fs::path(env) : fs::temp_directory_path();
  const fs::path path = dir / ("korvane-bench-gen-" + std::to_string(megabytes) + "mb.cbl");
  if (!fs::is_regular_file(path) && fs::is_directory(corpus_dir())) {
    fs::create_directories(dir);
    const std::string command = "python3 '" + std::string(KORVANE_SOURCE_DIR) +
                                "/bench/gen_program.py' " + std::to_string(megabytes) + " '" +
                                path.string() + "' '" + corpus_dir().string() + "'";
    if (std::system(command.c_str()) != 0) fs::remove(path);
  }
  SourceFile file{path.filename().string(), path.string(), {}};
  if (fs::is_regular_file(path)) file.text = read_file(path);
  return made.emplace(megabytes, std::move(file)).first->second;
}

// --- Peak memory ----------------------------------------------------------------

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); 0 when unknown.
inline std::int64_t proc_status_kb(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size(), field) == 0 && line.size() > field.size() &&
        line[field.size()] == ':')
      return std::atoll(line.c_str() + field.size() + 1);
  }
  return 0;
}

// Measures the peak resident memory one benchmark adds to the process: the
// kernel's high-water mark is reset to the current size when the benchmark
// starts (writing 5 to /proc/self/clear_refs) and read when it ends. The
// counters are "peak_MB" (whole process) and "peak_added_MB" (over what the
// process held before, the inputs included: what the work itself costs).
class PeakMemory {
 public:
  PeakMemory() {
    // Freed heap an earlier benchmark left behind would otherwise hide this
    // one's growth.
    ::malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    base_kb_ = proc_status_kb("VmRSS");
  }
  void report(benchmark::State& state) const {
    const std::int64_t peak = proc_status_kb("VmHWM");
    state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
    state.counters["peak_added_MB"] = static_cast<double>(peak - base_kb_) / 1024.0;
  }

 private:
  std::int64_t base_kb_ = 0;
};

}  // namespace korvane::bench
