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
//
// This header is the entry point, parse_cobol; it includes the division
// drivers (parser_drivers.hpp) and the host parser (parser_host.hpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/frontend/parser_drivers.hpp"
#include "korvane/frontend/parser_host.hpp"
#include "korvane/models/program.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::frontend {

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

}  // namespace korvane::frontend
