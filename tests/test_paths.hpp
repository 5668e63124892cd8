#pragma once

// Paths tests use: the fixtures, the source tree and the shared corpus,
// which lies beside the repository and may be absent.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korvane::testing {

inline std::filesystem::path fixtures_dir() { return KORVANE_FIXTURES_DIR; }
inline std::filesystem::path source_dir() { return KORVANE_SOURCE_DIR; }
inline std::filesystem::path binary_dir() { return KORVANE_BINARY_DIR; }
inline std::filesystem::path corpus_dir() {
  return std::filesystem::path(KORVANE_SOURCE_DIR) / ".." / "shared" / "corpus" / "carddemo";
}
inline bool have_corpus() { return std::filesystem::is_directory(corpus_dir()); }

inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace korvane::testing

// Skips the current test when the shared corpus is not beside the checkout.
#define KORVANE_REQUIRE_CORPUS()                                             \
  do {                                                                       \
    if (!::korvane::testing::have_corpus()) GTEST_SKIP() << "corpus absent"; \
  } while (0)
