// I/O diagnostic codes: every message, the error a code builds, and the
// organization rules of the four keyed verbs.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "korvane/analysis/io_diagnostics.hpp"

namespace korvane {
namespace {

using analysis::IODiagnosticHelper;
using analysis::IOErrorCode;

// The three tests pin one helper from its data outward: the table of codes and texts, the
// ParseError built from a code, and the check that picks a code for a statement and a file
// organization. The expected rows are written out in full, so a change of wording, order or name
// has to be made here as well. The second and third tests use codes whose texts and names this
// first one has fixed.
TEST(IOFindings, EveryCodeHasItsMessageInOrder) {
  struct Row {
    IOErrorCode code;
    const char* name;
    const char* message;
  };
  // The order of the rows is part of the expectation, since row i is compared with table entry i.
  // A code inserted in the middle of the table needs its row at the same position.
  const std::vector<Row> rows = {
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
  const auto& table = IODiagnosticHelper::ERROR_MESSAGES();
  // A fatal check, because the loop below indexes the table by the row count. A code added to the
  // table without a row here also stops the test at this point.
  ASSERT_EQ(table.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(table[i].first, rows[i].code);
    EXPECT_EQ(table[i].second, rows[i].message);
    // The lookup by code has to agree with the table entry.
    EXPECT_EQ(IODiagnosticHelper::get_error_message(rows[i].code), rows[i].message);
    // The text form of a code is its enumerator name; the next test finds the same text in the
    // code field of a ParseError.
    EXPECT_EQ(analysis::io_error_code_value(rows[i].code), rows[i].name);
  }
}

TEST(IOFindings, CreateIoErrorBuildsAndReturnsTheError) {
  // With the code alone, line and column fall back to 0 and the message carries no parenthesis.
  const ParseError plain = IODiagnosticHelper::create_io_error(IOErrorCode::IO_INVALID_FILE_ORG);
  EXPECT_EQ(plain.message(), "File organization does not support this IO statement");
  EXPECT_EQ(plain.line_number, 0);
  EXPECT_EQ(plain.column, 0);
  EXPECT_EQ(plain.code, "IO_INVALID_FILE_ORG");

  // A context is appended to the message after a space, in parentheses; the position is passed
  // through as given.
  const ParseError with_context = IODiagnosticHelper::create_io_error(
      IOErrorCode::IO_START_MISSING_KEY, 12, 8, std::string("CUSTOMER-FILE"));
  EXPECT_EQ(with_context.message(),
            "START statement requires KEY clause with condition (CUSTOMER-FILE)");
  EXPECT_EQ(with_context.line_number, 12);
  EXPECT_EQ(with_context.column, 8);

  // A context that is present but empty counts as none: the message must not end in an empty pair
  // of parentheses.
  const ParseError empty_context =
      IODiagnosticHelper::create_io_error(IOErrorCode::IO_START_MISSING_KEY, 1, 1, std::string());
  EXPECT_EQ(empty_context.message(), "START statement requires KEY clause with condition");
}

TEST(IOFindings, StatementKindAgainstOrganization) {
  // An empty org stands for a file whose organization is not known, and an empty expected for a
  // statement that raises no error.
  struct Case {
    const char* kind;
    std::optional<std::string> org;
    std::optional<IOErrorCode> expected;
  };
  // Letter case does not matter ("start", "indexed"), but blanks are not trimmed: " INDEXED" is
  // refused for START. A missing or empty organization raises nothing. UNLOCK refuses RELATIVE,
  // which REWRITE and DELETE accept, and READ and WRITE pass on SEQUENTIAL because this check has
  // no rule for them.
  const std::vector<Case> cases = {
      {"START", "INDEXED", std::nullopt},
      {"start", "sequential", IOErrorCode::IO_START_INVALID_ORG},
      {"START", " INDEXED", IOErrorCode::IO_START_INVALID_ORG},
      {"START", std::nullopt, std::nullopt},
      {"REWRITE", "RELATIVE", std::nullopt},
      {"REWRITE", "SEQUENTIAL", IOErrorCode::IO_REWRITE_INVALID_ORG},
      {"DELETE", "RELATIVE", std::nullopt},
      {"DELETE", "LINE SEQUENTIAL", IOErrorCode::IO_DELETE_INVALID_ORG},
      {"UNLOCK", "RELATIVE", IOErrorCode::IO_UNLOCK_INVALID_ORG},
      {"UNLOCK", "indexed", std::nullopt},
      {"UNLOCK", "", std::nullopt},
      {"READ", "SEQUENTIAL", std::nullopt},
      {"WRITE", "SEQUENTIAL", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " / " + c.org.value_or("<none>"));
    EXPECT_EQ(IODiagnosticHelper::validate_io_statement_type(c.kind, c.org), c.expected);
  }
}

}  // namespace
}  // namespace korvane
