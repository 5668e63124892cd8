#pragma once

// Whole programs for the analysis tests: a free-format program around a
// WORKING-STORAGE and a PROCEDURE DIVISION body, parsed without errors.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"

namespace korvane::testing {

inline std::string program_text(const std::string& storage, const std::string& body,
                                const std::string& linkage = "") {
  std::string text =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. TESTPROG.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n" +
      storage + "\n";
  if (!linkage.empty()) text += "LINKAGE SECTION.\n" + linkage + "\n";
  return text + "PROCEDURE DIVISION.\nMAIN-PARA.\n" + body + "\n    GOBACK.\n";
}

// Parses free-format text; the test fails when the parse reports errors.
inline std::shared_ptr<models::CobolProgram> parse_program(const std::string& source) {
  frontend::ParseResult result = frontend::parse_cobol(source, "<string>", DialectType::IBM_FLAVOR,
                                                       ErrorRecoveryMode::COLLECT_ALL, true);
  EXPECT_TRUE(result.errors.empty()) << result.errors.front().what();
  return result.ast;
}

}  // namespace korvane::testing
