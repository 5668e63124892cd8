#pragma once

// The clause list of an FD or SD entry, structured into the mapping the DATA
// DIVISION driver stores as "fd_clauses" on the file's record descriptions.

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane::parsers::divisions {

// The ten words that open a clause.
inline constexpr std::array<std::string_view, 10> FD_CLAUSE_STARTS = {
    "BLOCK", "RECORD", "LABEL", "RECORDING", "CODE-SET",
    "DATA",  "LINAGE", "VALUE", "GLOBAL",    "EXTERNAL"};

class FileDescriptionClauseParser {
 public:
  // Clause word -> the token values collected after it, in first-seen order.
  using RawClauses = std::vector<std::pair<std::string, std::vector<std::string>>>;

  // Whether the LEVEL_NUMBER at the cursor opens a record description (a
  // name or FILLER follows, past line ends). Consumes nothing.
  static bool _level_starts_record(const core::ITokenStream& lexeme_feed);

  // Cursor on the first token after the file name. Consumes the clauses
  // through the entry's period, or up to the first record description or
  // division header when the period is missing.
  Json parse_fd_clauses(core::ITokenStream& lexeme_feed) const;

  // "block_contains", "record", "label_records", "recording_mode",
  // "code_set", "data_records", "linage", "value_of", "global", "external",
  // in the order their clauses first appeared.
  static Json _structure_fd_clauses(const RawClauses& raw);
};

}  // namespace korvane::parsers::divisions
