#pragma once

// Helpers for tests over whole programs: the corpus's COBOL sources and the
// statements a parse produced.

#include <filesystem>
#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/text.hpp"
#include "test_paths.hpp"

namespace korvane::testing {

// Every regular file of the corpus with a .cbl extension, in any case, in
// the order the directory walk yields them.
inline std::vector<std::filesystem::path> corpus_programs() {
  std::vector<std::filesystem::path> programs;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(corpus_dir())) {
    const std::string ext = support::ascii_upper(entry.path().extension().string());
    if (entry.is_regular_file() && ext == ".CBL") programs.push_back(entry.path());
  }
  return programs;
}

// The class name of each statement of the program, in order.
inline std::vector<std::string> statement_classes(const models::CobolProgram& program) {
  std::vector<std::string> classes;
  for (const auto& statement : program.get_all_statements())
    classes.push_back(statement->class_name());
  return classes;
}

}  // namespace korvane::testing
