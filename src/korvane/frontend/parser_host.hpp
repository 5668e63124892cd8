#pragma once

// The host parser: drives the divisions of the programs in one token stream.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_interfaces.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/models/program.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::frontend {

// The host parser: drives the divisions of the programs in one token stream
// and collects the errors and warnings of the parse. Statement and division
// parsers reach it through the host interfaces.
class Korvane : public korvane::core::IDivisionHost {
 public:
  // Nested programs deeper than this raise a ParseError.
  static constexpr int MAX_PROGRAM_NESTING = 32;

  Korvane(std::string filename = "<string>", DialectType dialect = DialectType::IBM_FLAVOR,
          ErrorRecoveryMode error_recovery = ErrorRecoveryMode::COLLECT_ALL);
  ~Korvane() override;

  // --- host interface
  std::optional<std::string> current_division() const override { return _current_division; }
  std::optional<std::string> current_section() const override { return _current_section; }
  // The statement at the cursor of the stream being parsed, through the
  // statement-parser registry; null when no parser claims it.
  korvane::NodePtr parse_statement() override;
  std::optional<ParseError> create_error(
      const std::string& message, const std::optional<korvane::SourceLocation>& location) override;
  void add_error(const ParseError& error) override;
  bool add_warning(const std::string& message) override;
  std::optional<ErrorRecoveryMode> error_recovery() const override { return _error_recovery; }
  std::shared_ptr<models::CobolProgram> current_program() const override {
    return _current_program;
  }
  bool decimal_point_is_comma() const override { return _decimal_point_is_comma; }

  // Parses every program of the stream. The first program is returned; a
  // program written inside another is added to it as a contained program,
  // the programs after the first's END PROGRAM to the first as siblings.
  // Null when the stream holds no program. In FAIL_FAST mode the first error
  // propagates.
  std::shared_ptr<models::CobolProgram> parse(core::TokenStream& lexeme_feed);

  // Whether END PROGRAM stands at the cursor (line ends may separate the
  // two words).
  static bool _at_end_program(const core::ITokenStream& lexeme_feed);
  // Whether a program unit ends or a class definition's next unit opens at
  // the cursor: any END marker of a unit, or a FACTORY, OBJECT or METHOD-ID
  // written without its IDENTIFICATION DIVISION header.
  static bool _at_unit_boundary(const core::ITokenStream& lexeme_feed);

  std::string filename;
  DialectType dialect;
  std::vector<ParseError> errors;
  std::vector<std::string> warnings;

 private:
  friend void _set_current_section(korvane::core::IDivisionHost* host,
                                   std::optional<std::string> name);
  friend void _set_decimal_point_is_comma(korvane::core::IDivisionHost* host);
  friend bool _in_contained_program(const korvane::core::IDivisionHost* host);

  ErrorRecoveryMode _error_recovery;
  std::optional<std::string> _current_division;
  std::optional<std::string> _current_section;
  // Set by the SPECIAL-NAMES paragraph of the program being read; a
  // contained program reads under its container's setting.
  bool _decimal_point_is_comma = false;
  std::shared_ptr<models::CobolProgram> _current_program;
  core::TokenStream* _stream = nullptr;
  // Names of the programs being read, the outermost first, and where in the
  // stream the last END PROGRAM of each name (upper-cased) stands.
  std::vector<std::string> _open_programs;
  // The kind of each of those units.
  std::vector<models::ProgramUnit> _open_units;
  std::unordered_map<std::string, std::size_t> _last_end_program;

  std::shared_ptr<models::CobolProgram> parse_program(core::TokenStream& lexeme_feed, int depth);
  // An END PROGRAM of a program being read stands after stream position
  // `position`: a program header there opens a contained program.
  bool end_program_follows(std::size_t position) const;
  void parse_identification(core::TokenStream& lexeme_feed, const Token& header,
                            std::shared_ptr<models::CobolProgram>& program, bool has_header);
  void parse_division(core::TokenStream& lexeme_feed, const Token& header,
                      models::CobolProgram& program);
  void parse_procedure(core::TokenStream& lexeme_feed, const Token& header,
                       models::CobolProgram& program);
  // Records an escaped error (unless already recorded); re-raises it in
  // FAIL_FAST mode.
  void record_failure(const ParseError& error);
  void skip_to_division_boundary(core::TokenStream& lexeme_feed);
};

}  // namespace korvane::frontend
