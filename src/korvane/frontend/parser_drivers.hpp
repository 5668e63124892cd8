#pragma once

// The ENVIRONMENT and DATA DIVISION drivers.

#include <cstddef>
#include <optional>
#include <string>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/program.hpp"
#include "korvane/parsers/divisions/configuration_section.hpp"
#include "korvane/parsers/divisions/select_clauses.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::frontend {

// The ENVIRONMENT DIVISION: CONFIGURATION and INPUT-OUTPUT sections. The
// division node keeps the sections' records in its metadata under
// "configuration" and "input_output", and each FILE-CONTROL SELECT entry as
// a SelectStatement child.
class EnvironmentDivisionParser : public korvane::core::BaseDivisionParser {
 public:
  EnvironmentDivisionParser();
  ~EnvironmentDivisionParser() override;

  std::optional<std::string> division_name() const override { return "ENVIRONMENT"; }
  // Cursor after the header's period; stops at the next division header,
  // END PROGRAM or the end of input.
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed, const Token* division_token,
                         const korvane::SourceLocation& start_location) override;

  parsers::divisions::SelectClauseParser select_parser;
  parsers::divisions::InputOutputSectionParser io_parser;
  parsers::divisions::ConfigurationSectionParser config_parser;
};

// The DATA DIVISION: FILE, WORKING-STORAGE, LOCAL-STORAGE, LINKAGE (and any
// other named) sections. Sections are named without the word SECTION. An FD
// or SD entry becomes a CobolFileDescription child of its section; its
// level-01 records go into the section's entries, each with the metadata
// "fd_clauses", "fd_file_name" and "fd_record_type". RENAMES entries and
// EXEC SQL blocks are plain children of their section.
class DataDivisionParser : public korvane::core::BaseDivisionParser {
 public:
  DataDivisionParser();
  ~DataDivisionParser() override;

  std::optional<std::string> division_name() const override { return "DATA"; }
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed, const Token* division_token,
                         const korvane::SourceLocation& start_location) override;

  // Fills the node's fields from the structured clause map.
  static void _apply_fd_clauses(models::CobolFileDescription& fd, const Json& clauses);
};

}  // namespace korvane::frontend
