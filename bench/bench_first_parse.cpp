// What a fresh process's first parse pays beyond a warm one, one file a run:
//
//     bench_first_parse [--parses N] [--warm OTHER] [--touch-code] FILE
//
// Reads FILE, then times `parse_cobol` on it N times (default 3) and prints,
// for each parse, the wall time in ms, the minor page faults taken during it
// and the parse's own `parse_time_seconds` in ms, then the file's size:
//
//     first_ms first_faults first_stat_ms  second_ms ...  bytes
//
// What comes before the first timed parse can be chosen, so that the cold
// start splits into its parts:
//   --warm OTHER   parse another program first (code, predictors and the
//                  allocator's pages warm, the file's own paths cold);
//   --touch-code   read one byte of every page of the executable's code
//                  (its page faults taken before the parse).
// (Allocating and freeing blocks first would not warm the allocator's pages
// for the parse: it would take them from free lists and fresh pages after
// them, so there is no such option.)
// Run it once per process (a shell loop over the files) and take medians:
// one run is one cold start.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "korvane/frontend/parser.hpp"

namespace {

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

std::string read_whole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every page of the executable's text mappings, read once.
void touch_code_pages() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  volatile char sink = 0;
  while (std::getline(maps, line)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    if (perms[2] != 'x' || line.find('/') == std::string::npos) continue;
    for (unsigned long p = start; p < end; p += 4096) sink = sink + *reinterpret_cast<char*>(p);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int parses = 3;
  const char* warm = nullptr;
  bool touch_code = false;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--parses") && i + 1 < argc) {
      parses = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--warm") && i + 1 < argc) {
      warm = argv[++i];
    } else if (!std::strcmp(argv[i], "--touch-code")) {
      touch_code = true;
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) {
    std::fprintf(stderr,
                 "usage: bench_first_parse [--parses N] [--warm OTHER] [--touch-code] FILE\n");
    return 2;
  }
  if (touch_code) touch_code_pages();
  if (warm != nullptr) korvane::frontend::parse_cobol(read_whole(warm), warm);
  const std::string source = read_whole(file);
  for (int k = 0; k < parses; ++k) {
    std::string text = source;
    const long faults = minor_faults();
    const auto started = std::chrono::steady_clock::now();
    const auto result = korvane::frontend::parse_cobol(std::move(text), file);
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - started;
    std::printf("%.4f %ld %.4f  ", took.count(), minor_faults() - faults,
                result.statistics.parse_time_seconds * 1e3);
  }
  std::printf("%zu\n", source.size());
  return 0;
}
