#pragma once

// The CONFIGURATION SECTION (with its SPECIAL-NAMES paragraph) and the
// INPUT-OUTPUT SECTION (with its FILE-CONTROL SELECT entries) of the
// ENVIRONMENT DIVISION. Both parsers return plain records for the
// ENVIRONMENT DIVISION driver and leave the cursor on the next section or
// division word. Line breaks (NEWLINE tokens) are passed over.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/models/program.hpp"
#include "korvane/parsers/divisions/repository_functions.hpp"
#include "korvane/parsers/divisions/select_clauses.hpp"
#include "korvane/support/json.hpp"

namespace korvane::parsers::divisions {

struct ClassDefinition {
  std::string name;
  std::vector<std::string> ranges;
};

struct AlphabetDefinition {
  std::string name;
  std::vector<std::string> values;
};

struct MnemonicDefinition {
  std::string environment_name;
  std::string mnemonic_name;
  std::optional<std::string> on_status;
  std::optional<std::string> off_status;
  // The form lists the two conditions in the order they first appeared.
  bool off_status_first = false;
};

// What one SPECIAL-NAMES paragraph (and whatever follows it up to the next
// section or division) declared.
struct SpecialNames {
  std::optional<std::string> currency_sign;
  bool decimal_point_is_comma = false;
  std::optional<std::vector<ClassDefinition>> class_definitions;
  std::optional<std::vector<AlphabetDefinition>> alphabet_definitions;
  std::optional<std::vector<MnemonicDefinition>> mnemonic_definitions;

  bool empty() const;
  // "currency_sign", "decimal_point_is_comma", "class_definitions",
  // "alphabet_definitions", "mnemonic_definitions", each when present.
  Json to_dict() const;
};

struct ConfigurationSection {
  std::string type = "configuration";
  std::optional<SourceLocation> location;
  std::optional<SpecialNames> special_names;  // only when not empty
  // SOURCE-COMPUTER says [WITH] DEBUGGING MODE: USE FOR DEBUGGING sections
  // are compiled (else they are comments). Not written by to_dict.
  bool debugging_mode = false;
  // The intrinsic functions the REPOSITORY paragraph lets the program name
  // without FUNCTION. Not written by to_dict.
  RepositoryFunctions repository;

  Json to_dict() const;
};

struct FileControlParagraph {
  std::vector<SelectRecord> selects;
  std::optional<SourceLocation> location;
  // The SAME clauses of an I-O-CONTROL paragraph read on the way.
  std::vector<models::SameAreaClause> same_areas;
};

struct InputOutputSection {
  std::string type = "input_output";
  std::vector<SelectRecord> select_statements;
  std::optional<SourceLocation> location;
  std::optional<SourceLocation> file_control_location;
  // The SAME clauses of its I-O-CONTROL paragraph. Not written by to_dict.
  std::vector<models::SameAreaClause> same_areas;

  Json to_dict() const;
};

// The warning sent for every DECIMAL-POINT IS COMMA clause.
inline constexpr std::string_view DECIMAL_POINT_COMMA_WARNING =
    "DECIMAL-POINT IS COMMA is recorded in metadata but not honored by the lexer: numeric "
    "literals using a comma decimal point (e.g. VALUE 3,14) will misparse";

class ConfigurationSectionParser {
 public:
  ConfigurationSectionParser() = default;
  // `parser` is the owning ENVIRONMENT DIVISION driver; its `host` receives
  // the warnings.
  explicit ConfigurationSectionParser(const core::BaseDivisionParser* parser) : _parser(parser) {}
  explicit ConfigurationSectionParser(core::IParseHost* host) : _parser(host) {}

  // Cursor on the CONFIGURATION word (consumed whatever it is; an empty
  // stream raises UnexpectedEndOfInput).
  ConfigurationSection parse_configuration_section(core::ITokenStream& lexeme_feed) const;

  SpecialNames _parse_special_names_paragraph(core::ITokenStream& lexeme_feed,
                                              const std::vector<std::string>& stop_sections,
                                              const std::vector<std::string>& stop_divs) const;

  // Cursor after the REPOSITORY word: its entries up to the period that ends
  // them (consumed), the next paragraph or the end of the section.
  RepositoryFunctions _parse_repository_paragraph(core::ITokenStream& lexeme_feed,
                                                  const std::vector<std::string>& stop_sections,
                                                  const std::vector<std::string>& stop_divs) const;

  EntryWarningSink _parser;
};

class InputOutputSectionParser {
 public:
  explicit InputOutputSectionParser(const SelectClauseParser& select_parser)
      : _select_parser(&select_parser) {}

  // Cursor on the INPUT-OUTPUT word (consumed whatever it is; an empty
  // stream raises UnexpectedEndOfInput).
  InputOutputSection parse_input_output_section(core::ITokenStream& lexeme_feed) const;
  FileControlParagraph _parse_file_control_paragraph(core::ITokenStream& lexeme_feed) const;
  // Cursor on an I-O-CONTROL header: its SAME clauses, read by looking
  // ahead (nothing is consumed) up to the next paragraph, section or
  // division, or a SELECT entry. RERUN, MULTIPLE FILE TAPE and APPLY
  // entries are passed over; commas, semicolons and periods separate the
  // entries.
  static std::vector<models::SameAreaClause> _read_same_area_clauses(
      const core::ITokenStream& lexeme_feed);

  const SelectClauseParser* _select_parser;
};

}  // namespace korvane::parsers::divisions
