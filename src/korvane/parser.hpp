#pragma once

// The parser front end: COBOL source text in, program model out.
//
// One parse runs these steps: fixed-format detection and normalisation,
// the source-directive step (where unexpanded COPY statements are blanked
// and REPLACE is applied), lexing, and the division drivers over one token
// stream. Programs nested in a program, and programs following one another
// in the same source, end with END PROGRAM and become contained programs of
// the first program.
//
// Layout tokens in the stream: NEWLINE tokens are kept (several entry
// parsers read line ends, and the IDENTIFICATION parser tells comment
// entries by line), WHITESPACE and COMMENT tokens are dropped. The EOF token
// is kept.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/_errors.hpp"
#include "korvane/core/interfaces.hpp"
#include "korvane/core/lexeme_feed.hpp"
#include "korvane/lexer.hpp"
#include "korvane/models/program.hpp"
#include "korvane/parsers/divisions/assign_clauses.hpp"
#include "korvane/parsers/divisions/base.hpp"
#include "korvane/parsers/divisions/config_parts.hpp"
#include "korvane/preprocess/fixed_format.hpp"

namespace korvane {

using preprocess::_detect_fixed_format;

struct ParseStatistics {
  std::int64_t lines_processed = 0;
  std::int64_t tokens_processed = 0;
  double parse_time_seconds = 0.0;
  // Peak resident size of the process so far, in MiB.
  double memory_peak_mb = 0.0;
};

struct ParseResult {
  // The outermost program, or null when none could be built.
  std::shared_ptr<models::CobolProgram> ast;
  std::vector<ParseError> errors;
  std::vector<std::string> warnings;
  ParseStatistics statistics;
  // A program was built and no error was recorded.
  bool success = false;
};

// Parses one source text. Does not expand COPY statements. preprocess_fixed
// true normalises the text as fixed format whatever free_form says, false
// never, unset when free_form is false and the detector classes the text as
// fixed format; normalised text is lexed as free form. In FAIL_FAST mode the
// first error ends the parse and the result holds no program.
ParseResult parse_cobol(std::string_view source, std::string_view filename = "<string>",
                        DialectType dialect = DialectType::IBM_FLAVOR,
                        ErrorRecoveryMode error_recovery = ErrorRecoveryMode::COLLECT_ALL,
                        bool free_form = false,
                        std::optional<bool> preprocess_fixed = std::nullopt);
// The same, taking the text over: it is released once lexed, so a large
// program's text is not held beside its tokens and tree.
ParseResult parse_cobol(std::string&& source, std::string_view filename = "<string>",
                        DialectType dialect = DialectType::IBM_FLAVOR,
                        ErrorRecoveryMode error_recovery = ErrorRecoveryMode::COLLECT_ALL,
                        bool free_form = false,
                        std::optional<bool> preprocess_fixed = std::nullopt);
// A C string is a view (it would otherwise convert to both forms).
inline ParseResult parse_cobol(const char* source, std::string_view filename = "<string>",
                               DialectType dialect = DialectType::IBM_FLAVOR,
                               ErrorRecoveryMode error_recovery = ErrorRecoveryMode::COLLECT_ALL,
                               bool free_form = false,
                               std::optional<bool> preprocess_fixed = std::nullopt) {
  return parse_cobol(std::string_view(source), filename, dialect, error_recovery, free_form,
                     preprocess_fixed);
}

// The source-directive step on the (normalised) text right before lexing:
// unexpanded COPY statements are blanked (one warning each), then REPLACE
// statements are applied and blanked. Every line stays in place so
// locations stay true. Warnings go to `warnings`.
std::string _apply_source_directives(std::string text, std::vector<std::string>& warnings);

// The token list the parse runs on: WHITESPACE and COMMENT tokens dropped,
// everything else (NEWLINE and EOF included) kept in order.
std::vector<Token> _parser_tokens(std::vector<Token> tokens);
// _parser_tokens(lexer.tokenize()), decided line by line as the lexer makes
// the tokens. The lexer's errors and warnings are those of tokenize().
std::vector<Token> _lex_parser_tokens(CobolLexer& lexer);

// Token tests shared by the drivers (layout kinds as is_layout says).
// Consumes layout tokens at the cursor.
void _skip_layout(core::ITokenStream& lexeme_feed);
// The first non-layout token at or after `offset` from the cursor, with its
// offset; null at the end.
const Token* _peek_word(const core::ITokenStream& lexeme_feed, std::ptrdiff_t& offset);
// True at the end of the tokens or at the EOF token.
bool _at_end(const core::ITokenStream& lexeme_feed);

// Tells the host parser (when it is one) which section is being read.
void _set_current_section(parsers::divisions::IDivisionHost* host, std::optional<std::string> name);

// --- Division drivers -----------------------------------------------------------------

// The ENVIRONMENT DIVISION: CONFIGURATION and INPUT-OUTPUT sections. The
// division node keeps the sections' records in its metadata under
// "configuration" and "input_output", and each FILE-CONTROL SELECT entry as
// a SelectStatement child.
class EnvironmentDivisionParser : public parsers::divisions::BaseDivisionParser {
 public:
  EnvironmentDivisionParser();
  ~EnvironmentDivisionParser() override;

  std::optional<std::string> division_name() const override { return "ENVIRONMENT"; }
  // Cursor after the header's period; stops at the next division header,
  // END PROGRAM or the end of input.
  models::NodePtr parse(core::ITokenStream& lexeme_feed, const Token* division_token,
                        const models::SourceLocation& start_location) override;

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
class DataDivisionParser : public parsers::divisions::BaseDivisionParser {
 public:
  DataDivisionParser();
  ~DataDivisionParser() override;

  std::optional<std::string> division_name() const override { return "DATA"; }
  models::NodePtr parse(core::ITokenStream& lexeme_feed, const Token* division_token,
                        const models::SourceLocation& start_location) override;

  // Fills the node's fields from the structured clause map.
  static void _apply_fd_clauses(models::CobolFileDescription& fd, const Json& clauses);
};

// --- Host parser ------------------------------------------------------------------------

// The host parser: drives the divisions of the programs in one token stream
// and collects the errors and warnings of the parse. Statement and division
// parsers reach it through the host interfaces.
class Korvane : public parsers::divisions::IDivisionHost {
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
  models::NodePtr parse_statement() override;
  std::optional<ParseError> create_error(
      const std::string& message, const std::optional<models::SourceLocation>& location) override;
  void add_error(const ParseError& error) override;
  bool add_warning(const std::string& message) override;
  std::optional<ErrorRecoveryMode> error_recovery() const override { return _error_recovery; }
  std::shared_ptr<models::CobolProgram> current_program() const override {
    return _current_program;
  }

  // Parses every program of the stream. The first program is returned; the
  // programs after it are added to it as contained programs. Null when the
  // stream holds no program. In FAIL_FAST mode the first error propagates.
  std::shared_ptr<models::CobolProgram> parse(core::TokenStream& lexeme_feed);

  // Whether END PROGRAM stands at the cursor (line ends may separate the
  // two words).
  static bool _at_end_program(const core::ITokenStream& lexeme_feed);

  std::string filename;
  DialectType dialect;
  std::vector<ParseError> errors;
  std::vector<std::string> warnings;

 private:
  friend void _set_current_section(parsers::divisions::IDivisionHost* host,
                                   std::optional<std::string> name);

  ErrorRecoveryMode _error_recovery;
  std::optional<std::string> _current_division;
  std::optional<std::string> _current_section;
  std::shared_ptr<models::CobolProgram> _current_program;
  core::TokenStream* _stream = nullptr;

  std::shared_ptr<models::CobolProgram> parse_program(core::TokenStream& lexeme_feed, int depth);
  void parse_identification(core::TokenStream& lexeme_feed, const Token& header,
                            std::shared_ptr<models::CobolProgram>& program);
  void parse_division(core::TokenStream& lexeme_feed, const Token& header,
                      models::CobolProgram& program);
  void parse_procedure(core::TokenStream& lexeme_feed, const Token& header,
                       models::CobolProgram& program);
  // Records an escaped error (unless already recorded); re-raises it in
  // FAIL_FAST mode.
  void record_failure(const ParseError& error);
  void skip_to_division_boundary(core::TokenStream& lexeme_feed);
};

}  // namespace korvane
