#pragma once

// Scratch directories for tests that write files: one per test process and
// name, removed once every test has run.

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace korvane::testing {

// Makes `stem` followed by the process id under the temporary directory and
// has it removed at the end of the run. Call once per stem (keep the result
// in a function-local static).
inline std::filesystem::path make_scratch_dir(const std::string& stem) {
  const auto dir = std::filesystem::temp_directory_path() / (stem + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  struct Cleanup : ::testing::Environment {
    explicit Cleanup(std::filesystem::path p) : path(std::move(p)) {}
    void TearDown() override { std::filesystem::remove_all(path); }
    std::filesystem::path path;
  };
  ::testing::AddGlobalTestEnvironment(new Cleanup(dir));
  return dir;
}

// Writes `bytes` to `p`, making its directories first; returns the path.
inline std::string write_file_at(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
  return p.string();
}

}  // namespace korvane::testing
