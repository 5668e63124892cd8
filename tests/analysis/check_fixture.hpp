#pragma once

// Builds small programs for the analysis tests: each line is placed in the
// fixed-format area (column 8 onward) and the text parsed.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"

namespace korvane::testing {

inline std::string fixed_source(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) {
    text += "       ";
    text += line;
    text += '\n';
  }
  return text;
}

// Parses the lines; the test fails when no program results.
inline std::shared_ptr<models::CobolProgram> parse_lines(std::initializer_list<const char*> lines) {
  frontend::ParseResult result = frontend::parse_cobol(fixed_source(lines), "fixture.cbl");
  EXPECT_TRUE(result.ast) << "no program";
  EXPECT_TRUE(result.errors.empty()) << (result.errors.empty() ? "" : result.errors.front().text());
  return result.ast;
}

}  // namespace korvane::testing
