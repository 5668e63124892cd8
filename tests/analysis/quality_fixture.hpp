/*
 * Assembles one program from the caller's procedure text, data entries and program name, parses it
 * as free format, and turns parse errors into test failures while still returning the tree.
 */
#pragma once

// Parses a small free-format program for the analysis tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "korvane/frontend/parser.hpp"

namespace korvane::testing {

// `data` follows "WORKING-STORAGE SECTION.", `procedure` follows
// "PROCEDURE DIVISION.".
inline std::shared_ptr<models::CobolProgram> program_of(std::string_view procedure,
                                                        std::string_view data = "01 WS-A PIC 9.\n",
                                                        std::string_view name = "ANALYT") {
  std::string source = "IDENTIFICATION DIVISION.\nPROGRAM-ID. ";
  source += name;
  source += ".\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n";
  source += data;
  // Nothing is inserted before this header, so `data` must end with its own newline, as the
  // default does.
  source += "PROCEDURE DIVISION.\n";
  source += procedure;
  const frontend::ParseResult result =
      frontend::parse_cobol(source, "analyt.cbl", DialectType::IBM_FLAVOR,
                            ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  // ADD_FAILURE does not stop the test, so callers still check the returned pointer before using
  // it.
  for (const ParseError& e : result.errors) ADD_FAILURE() << "parse error: " << e.text();
  return result.ast;
}

}  // namespace korvane::testing
