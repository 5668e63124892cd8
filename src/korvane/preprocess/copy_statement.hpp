#pragma once

// Finds COPY statements in free-form source text: member, library,
// SUPPRESS and the REPLACING operands, with their character spans.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::preprocess {

// One REPLACING operand pair. `pseudo_text` marks ==...== operands; their
// texts are the content between the delimiters. Literals keep their quotes.
struct CopyReplacing {
  std::string find;
  std::string replace;
  bool pseudo_text = false;
  bool leading = false;
  bool trailing = false;
};

struct CopyStatement {
  // Character (code point) offsets into the source; end is exclusive and
  // lies past the closing period.
  std::size_t start_index = 0;
  std::size_t end_index = 0;
  std::optional<std::string> member_name;
  std::optional<std::string> library;
  bool suppress = false;
  std::vector<CopyReplacing> replacing;
  // 1-based line of the COPY keyword.
  std::size_t line = 1;
  // An EXEC SQL INCLUDE of a member: its text is read in as a COPY's is,
  // but a member not found leaves the statement as it stands.
  bool sql_include = false;
};

// Whether `word` (ASCII letters) occurs in the bytes of `text` in any mix
// of cases. Bytes of multi-byte UTF-8 sequences are never ASCII, so a
// keyword that must be spelled in ASCII letters is absent from any text
// for which this says no.
bool contains_ascii_ci(std::string_view text, std::string_view word);
// Where `word` (ASCII letters) first occurs in `text` at or after `from`,
// in any mix of cases; npos when nowhere.
std::size_t find_ascii_ci(std::string_view text, std::string_view word, std::size_t from = 0);

// What CopyStatementLexer finds, read straight from `source` without a
// copy of it; its warnings are appended to `warnings`.
std::vector<CopyStatement> find_copy_statements(std::string_view source, const std::string& label,
                                                std::vector<std::string>& warnings);
// The same for a caller that knows whether `source` is all ASCII. `from`:
// no COPY, in any case, starts before it (as find_ascii_ci found), so an
// ASCII scan starts at its line instead of at the top.
std::vector<CopyStatement> find_copy_statements(std::string_view source, bool ascii,
                                                const std::string& label,
                                                std::vector<std::string>& warnings,
                                                std::size_t from = 0);

// The EXEC SQL INCLUDE statements of `source` naming a member other than
// SQLCA or SQLDA (which the SQL coprocessor supplies), outside literals and
// "*>" comments, in source order: member, span (through a period that
// follows END-EXEC) and line, `sql_include` set.
std::vector<CopyStatement> find_sql_include_statements(std::string_view source);

class CopyStatementLexer {
 public:
  CopyStatementLexer(std::string_view source, std::string label);
  virtual ~CopyStatementLexer();

  // The COPY statements outside literals and "*>" comments, in source
  // order. Malformed ones are left out with a warning.
  std::vector<CopyStatement> tokenize_copy_statements();

  std::vector<std::string> warnings;

 private:
  // ASCII text is lexed on its bytes (offsets are then byte offsets as
  // well), any other text on its code points.
  bool ascii_ = false;
  std::string bytes_;
  std::u32string text_;
  std::string label_;
};

}  // namespace korvane::preprocess
