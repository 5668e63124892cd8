#pragma once

// Small programs for the layout tests: DATA DIVISION lines (already
// indented to area A/B) wrapped into a whole fixed-format program.

#include <memory>
#include <string>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"

namespace korvane::testing {

inline std::string layout_program_text(
    const std::string& data_lines, const std::string& procedure_lines = "           STOP RUN.\n") {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. LAYOUTT.\n"
         "       DATA DIVISION.\n" +
         data_lines +
         "       PROCEDURE DIVISION.\n"
         "       MAIN-PARA.\n" +
         procedure_lines;
}

inline std::shared_ptr<models::CobolProgram> parse_layout_program(
    const std::string& data_lines, const std::string& procedure_lines = "           STOP RUN.\n") {
  frontend::ParseResult result =
      frontend::parse_cobol(layout_program_text(data_lines, procedure_lines), "t.cbl");
  return result.ast;
}

}  // namespace korvane::testing
