/*
 * Keeps the name and the message of each I/O diagnostic code in one constant table and answers
 * every lookup from it. Building an error joins the two: the message, with optional context,
 * becomes the error text, and the name becomes its code. The check of a statement kind against a
 * file organization stands apart from the table and returns only a code, which a caller can pass
 * on to build the error. Nothing here throws a diagnostic or keeps state between calls, apart from
 * the message list built on first use.
 */
#include "korvane/analysis/io_diagnostics.hpp"

#include "korvane/support/text.hpp"

namespace korvane::analysis {

namespace {

// The views point at string literals, so a row owns no memory and its texts stay valid for the
// whole run.
struct CodeRow {
  IOErrorCode code;
  std::string_view name;
  std::string_view message;
};

// Rows follow the enum's declaration order, which is also the order ERROR_MESSAGES returns. A new
// enumerator needs its row here: without one its name is empty and its message is just "IO Error:
// ".
constexpr CodeRow kCodes[] = {
    {IOErrorCode::IO_READ_INVALID_KEY_ORDER, "IO_READ_INVALID_KEY_ORDER",
     "INVALID KEY clause must appear after KEY clause in READ statement"},
    {IOErrorCode::IO_READ_LOCK_ON_SEQUENTIAL, "IO_READ_LOCK_ON_SEQUENTIAL",
     "WITH LOCK is not valid on sequential files; use indexed or relative file"},
    {IOErrorCode::IO_READ_AT_END_WITHOUT_FILE, "IO_READ_AT_END_WITHOUT_FILE",
     "AT END clause requires READ to be operating on a file"},
    {IOErrorCode::IO_WRITE_ADVANCING_INVALID_UNIT, "IO_WRITE_ADVANCING_INVALID_UNIT",
     "ADVANCING clause requires valid unit (LINES or CHANNEL)"},
    {IOErrorCode::IO_WRITE_DELETE_INVALID_ORG, "IO_WRITE_DELETE_INVALID_ORG",
     "DELETE clause in WRITE is only valid for VSAM (indexed) files"},
    {IOErrorCode::IO_OPEN_INVALID_MODE, "IO_OPEN_INVALID_MODE",
     "OPEN statement requires valid mode: INPUT, OUTPUT, I-O, or EXTEND"},
    {IOErrorCode::IO_OPEN_REEL_ON_DISK, "IO_OPEN_REEL_ON_DISK",
     "REEL clause is only valid for tape files (ORGANIZATION IS SEQUENTIAL)"},
    {IOErrorCode::IO_CLOSE_NO_REWIND_INVALID, "IO_CLOSE_NO_REWIND_INVALID",
     "NO REWIND clause is only valid for tape files"},
    {IOErrorCode::IO_CLOSE_WITH_LOCK_INVALID, "IO_CLOSE_WITH_LOCK_INVALID",
     "WITH LOCK on CLOSE is not valid for sequential files"},
    {IOErrorCode::IO_REWRITE_INVALID_ORG, "IO_REWRITE_INVALID_ORG",
     "REWRITE is only valid for indexed or relative files, not sequential"},
    {IOErrorCode::IO_REWRITE_INVALID_KEY_ORDER, "IO_REWRITE_INVALID_KEY_ORDER",
     "INVALID KEY clause in REWRITE must follow proper syntax"},
    {IOErrorCode::IO_DELETE_INVALID_ORG, "IO_DELETE_INVALID_ORG",
     "DELETE is only valid for indexed or relative files, not sequential"},
    {IOErrorCode::IO_DELETE_INVALID_KEY_ORDER, "IO_DELETE_INVALID_KEY_ORDER",
     "INVALID KEY clause in DELETE must follow proper syntax"},
    {IOErrorCode::IO_START_INVALID_ORG, "IO_START_INVALID_ORG",
     "START is only valid for indexed or relative files, not sequential"},
    {IOErrorCode::IO_START_MISSING_KEY, "IO_START_MISSING_KEY",
     "START statement requires KEY clause with condition"},
    {IOErrorCode::IO_START_INVALID_KEY_CONDITION, "IO_START_INVALID_KEY_CONDITION",
     "START KEY requires valid condition: EQUAL, GREATER, LESS, GREATER THAN, LESS THAN, etc."},
    {IOErrorCode::IO_ACCEPT_INVALID_FROM, "IO_ACCEPT_INVALID_FROM",
     "ACCEPT FROM specifies invalid source device or environment variable"},
    {IOErrorCode::IO_DISPLAY_INVALID_UPON, "IO_DISPLAY_INVALID_UPON",
     "DISPLAY UPON specifies invalid device (use CONSOLE, DISPLAY, STANDARD-OUTPUT, etc.)"},
    {IOErrorCode::IO_UNLOCK_INVALID_ORG, "IO_UNLOCK_INVALID_ORG",
     "UNLOCK is only valid for indexed files with record locking"},
    {IOErrorCode::IO_INVALID_LOCK, "IO_INVALID_LOCK",
     "WITH LOCK clause is not valid for this statement or file organization"},
    {IOErrorCode::IO_INVALID_FILE_ORG, "IO_INVALID_FILE_ORG",
     "File organization does not support this IO statement"},
    {IOErrorCode::IO_MISSING_REQUIRED_CLAUSE, "IO_MISSING_REQUIRED_CLAUSE",
     "Required clause is missing from this IO statement"},
};

}  // namespace

// The scan finds the row by its code, not by position, so row order does not affect the result.
std::string_view io_error_code_value(IOErrorCode code) {
  for (const CodeRow& row : kCodes)
    if (row.code == code) return row.name;
  // Reached only for a value that has no row in the table.
  return "";
}

const std::vector<std::pair<IOErrorCode, std::string_view>>& IODiagnosticHelper::ERROR_MESSAGES() {
  // Built on the first call and kept for the rest of the run, so callers may hold on to the
  // reference. Initialization of a local static is thread-safe in C++.
  static const std::vector<std::pair<IOErrorCode, std::string_view>> table = [] {
    std::vector<std::pair<IOErrorCode, std::string_view>> rows;
    for (const CodeRow& row : kCodes) rows.emplace_back(row.code, row.message);
    return rows;
  }();
  return table;
}

std::string IODiagnosticHelper::get_error_message(IOErrorCode code) {
  for (const auto& [c, message] : ERROR_MESSAGES())
    if (c == code) return std::string(message);
  return "IO Error: " + std::string(io_error_code_value(code));
}

ParseError IODiagnosticHelper::create_io_error(IOErrorCode code, int line, int column,
                                               const std::optional<std::string>& context) {
  std::string message = get_error_message(code);
  // An empty context counts as none, which avoids a trailing " ()". For IO_START_MISSING_KEY with
  // context "CUST-FILE" the text becomes "START statement requires KEY clause with condition
  // (CUST-FILE)".
  if (context && !context->empty()) message += " (" + *context + ")";
  ParseError error(message, line, column);
  error.code = std::string(io_error_code_value(code));
  return error;
}

// Both texts are compared in upper case, so "rewrite" with "Sequential" gives
// IO_REWRITE_INVALID_ORG. Neither is trimmed here.
std::optional<IOErrorCode> IODiagnosticHelper::validate_io_statement_type(
    std::string_view statement_type, const std::optional<std::string>& file_organization) {
  if (!file_organization || file_organization->empty()) return std::nullopt;
  const std::string org = support::upper(*file_organization);
  const std::string kind = support::upper(statement_type);
  // Any organization other than these two exact words counts as not keyed.
  const bool keyed = org == "INDEXED" || org == "RELATIVE";
  if (kind == "START" && !keyed) return IOErrorCode::IO_START_INVALID_ORG;
  if (kind == "REWRITE" && !keyed) return IOErrorCode::IO_REWRITE_INVALID_ORG;
  if (kind == "DELETE" && !keyed) return IOErrorCode::IO_DELETE_INVALID_ORG;
  // UNLOCK is stricter than the rules above: RELATIVE passes for START, REWRITE and DELETE but
  // gives IO_UNLOCK_INVALID_ORG here.
  if (kind == "UNLOCK" && org != "INDEXED") return IOErrorCode::IO_UNLOCK_INVALID_ORG;
  // None covers both a permitted combination and a kind without a rule, such as READ or OPEN.
  return std::nullopt;
}

}  // namespace korvane::analysis
