// The IDENTIFICATION DIVISION: PROGRAM-ID, the comment-entry paragraphs and
// their Area A rule, the errors and the tolerated missing period.

#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "korvane/parsers/divisions/identification_division.hpp"
#include "test_support.hpp"

namespace korvane::testing {
namespace {

using parsers::divisions::IdentificationDivisionParser;
using parsers::divisions::IdentificationInfo;

struct Parsed {
  IdentificationInfo info;
  std::string left_at;
  std::vector<std::string> warnings;
};

// Parses `body` (the division after its header) with the header at column
// `header_column` (none: unknown).
Parsed parse(const std::string& body, std::optional<int> header_column = std::nullopt) {
  RecordingHost host;
  IdentificationDivisionParser parser;
  parser.host = &host;
  parser._division_header_column = header_column;
  auto stream = cobol_stream(body);
  Parsed out{parser.parse_division(stream), "", {}};
  const Token* next = stream.peek(0);
  out.left_at = next == nullptr || next->type == TokenType::EOF_ ? "<end>" : next->value;
  out.warnings = host.warnings;
  return out;
}

TEST(Identification, ReadsProgramIdAndParagraphs) {
  const Parsed p = parse(
      "program-id. MyProg IS INITIAL IS COMMON.\n"
      "AUTHOR. JOHN Q. SMITH.\n"
      "INSTALLATION.\n"
      "DATE-WRITTEN. JAN 1 2024.\n"
      "DATE-MODIFIED. SKIPPED TEXT.\n"
      "SECURITY. NONE.\n"
      "SECURITY. SECRET.\n"
      "ENVIRONMENT DIVISION.");
  EXPECT_EQ(p.info.program_id, "MyProg");
  // A comment entry is free text: a period inside the line is part of it.
  EXPECT_EQ(p.info.author, "JOHN Q. SMITH");
  EXPECT_EQ(p.info.installation, "");
  EXPECT_EQ(p.info.date_written, "JAN 1 2024");
  EXPECT_EQ(p.info.date_compiled, std::nullopt);
  EXPECT_EQ(p.info.remarks, std::nullopt);
  EXPECT_EQ(p.info.security, "SECRET");
  EXPECT_EQ(p.left_at, "ENVIRONMENT");
  EXPECT_TRUE(p.warnings.empty());
}

TEST(Identification, NameOnTheNextLineAndTheToleratedMissingPeriod) {
  EXPECT_EQ(parse("PROGRAM-ID.\n  PAYROLL.\n").info.program_id, "PAYROLL");
  EXPECT_EQ(parse("PROGRAM-ID\n  . PAYROLL\n  .\n").info.program_id, "PAYROLL");

  const Parsed common = parse("PROGRAM-ID. PAYROLL COMMON.\nAUTHOR. ME.");
  EXPECT_EQ(common.info.program_id, "PAYROLL");
  EXPECT_EQ(common.info.author, "ME");
  // IS may be left out before COMMON, INITIAL and RECURSIVE (cobc reads
  // PAYROLL COMMON. as one entry): no period is missing.
  EXPECT_TRUE(common.warnings.empty());

  const Parsed next_paragraph = parse("PROGRAM-ID. PAYROLL\nAUTHOR. ME.");
  EXPECT_EQ(next_paragraph.info.author, "ME");
  EXPECT_EQ(next_paragraph.warnings.size(), 1u);
}

TEST(Identification, Errors) {
  struct Case {
    const char* body;
    const char* message;
    std::optional<int> line;
  };
  const Case cases[] = {
      {"PROGRAM-ID\n PAYROLL.", "Expected '.' after PROGRAM-ID keyword", 2},
      {"PROGRAM-ID.", "Expected program name after PROGRAM-ID.", std::nullopt},
      {"PROGRAM-ID. X.\nAUTHOR SMITH.", "Expected '.' after clause keyword", 2},
  };
  for (const Case& c : cases) {
    try {
      parse(c.body);
      ADD_FAILURE() << "no error for " << c.body;
    } catch (const ParseError& error) {
      EXPECT_EQ(error.message(), c.message) << c.body;
      EXPECT_EQ(error.line_number, c.line) << c.body;
    }
  }
  // A missing PROGRAM-ID: a host that collects errors gets the error and the
  // other paragraphs are kept; fail-fast hosts (and no host) get it raised.
  for (const char* body : {"AUTHOR. ME. REMARKS. NONE.", ""}) {
    RecordingHost host;
    IdentificationDivisionParser parser;
    parser.host = &host;
    auto stream = cobol_stream(body);
    const IdentificationInfo info = parser.parse_division(stream);
    ASSERT_EQ(host.errors.size(), 1u) << body;
    EXPECT_EQ(host.errors[0].message(), "PROGRAM-ID is mandatory in IDENTIFICATION DIVISION");
    // The entry runs to the end of its line: REMARKS there is comment text.
    if (*body) {
      EXPECT_EQ(info.author, "ME. REMARKS. NONE");
    }
    host.mode = ErrorRecoveryMode::FAIL_FAST;
    auto again = cobol_stream(body);
    EXPECT_THROW(parser.parse_division(again), ParseError) << body;
    IdentificationDivisionParser hostless;
    auto alone = cobol_stream(body);
    EXPECT_THROW(hostless.parse_division(alone), ParseError) << body;
  }
  // The mismatch stays reachable as the cause.
  try {
    parse("PROGRAM-ID PAYROLL.");
    ADD_FAILURE();
  } catch (const ParseError& error) {
    EXPECT_THROW(std::rethrow_if_nested(error), TokenMismatch);
  }
}

// The units of a class definition name themselves with CLASS-ID, FACTORY,
// OBJECT and METHOD-ID; the name goes where a program's does, and the
// division ends where the unit's next division, the next unit or its END
// marker begins.
TEST(Identification, ClassDefinitionUnits) {
  using models::ProgramUnit;
  const struct {
    const char* body;
    const char* name;
    ProgramUnit kind;
    const char* left_at;
  } cases[] = {
      {"CLASS-ID. Account INHERITS Base.\nAUTHOR. ME.\nENVIRONMENT DIVISION.", "Account",
       ProgramUnit::CLASS, "ENVIRONMENT"},
      {"CLASS-ID. Account IS INHERITS Base Other.\nENVIRONMENT DIVISION.", "Account",
       ProgramUnit::CLASS, "ENVIRONMENT"},
      {"METHOD-ID. \"createAccount\".\nDATA DIVISION.", "createAccount", ProgramUnit::METHOD,
       "DATA"},
      {"METHOD-ID. print OVERRIDE.\nPROCEDURE DIVISION.", "print", ProgramUnit::METHOD,
       "PROCEDURE"},
      {"FACTORY.\nDATA DIVISION.", "FACTORY", ProgramUnit::FACTORY, "DATA"},
      {"OBJECT.\nPROCEDURE DIVISION.", "OBJECT", ProgramUnit::OBJECT, "PROCEDURE"},
      // An empty unit ends at its END marker; the next unit written without
      // its own header ends this one.
      {"FACTORY.\nEND FACTORY.", "FACTORY", ProgramUnit::FACTORY, "END"},
      {"METHOD-ID. m1.\nMETHOD-ID. m2.", "m1", ProgramUnit::METHOD, "METHOD-ID"},
      {"PROGRAM-ID. P1.\nEND PROGRAM P1.", "P1", ProgramUnit::PROGRAM, "END"},
      // The rest of a comment entry names no unit, whatever it reads.
      {"PROGRAM-ID. P1.\nREMARKS. MAKES AN.\n    OBJECT. MORE.\nENVIRONMENT DIVISION.", "P1",
       ProgramUnit::PROGRAM, "ENVIRONMENT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const Parsed p = parse(c.body);
    EXPECT_EQ(p.info.program_id, c.name);
    EXPECT_EQ(p.info.unit_kind, c.kind);
    EXPECT_EQ(p.left_at, c.left_at);
    EXPECT_TRUE(p.warnings.empty());
    // The seven entries stay what they are for a program.
    EXPECT_EQ(p.info.to_dict()["program_id"], c.name);
  }
  EXPECT_EQ(
      parse("CLASS-ID. Account INHERITS Base\nENVIRONMENT DIVISION.").warnings,
      std::vector<std::string>{"Missing '.' after name 'Account' in CLASS-ID clause (tolerated)"});
  try {
    parse("METHOD-ID \"m\".");
    ADD_FAILURE();
  } catch (const ParseError& error) {
    EXPECT_EQ(error.message(), "Expected '.' after METHOD-ID keyword");
  }
}

// With the header in column 8, a comment entry starting in Area A runs over
// Area B lines and ends at the next line that starts in Area A, even with no
// period; an indented division header inside it is text.
TEST(Identification, CommentEntriesFollowAreaA) {
  const std::string body =
      "       PROGRAM-ID. P.\n"
      "       REMARKS. THIS PROGRAM\n"
      "           PROCEDURE DIVISION IS TEXT HERE\n"
      "       AUTHOR. ME.\n"
      "       ENVIRONMENT DIVISION.\n";
  const Parsed p = parse(body, 8);
  EXPECT_EQ(p.info.remarks, "THIS PROGRAM PROCEDURE DIVISION IS TEXT HERE");
  EXPECT_EQ(p.info.author, "ME");
  EXPECT_EQ(p.left_at, "ENVIRONMENT");

  // Outside a comment entry (or without a known header column) the indented
  // header ends the division.
  const Parsed unknown = parse(body);
  EXPECT_EQ(unknown.info.remarks, "THIS PROGRAM");
  EXPECT_EQ(unknown.left_at, "PROCEDURE");

  // A paragraph keyword in Area B is no comment entry: its text runs to the
  // first period, over the next keyword.
  const Parsed area_b = parse(
      "       PROGRAM-ID. P.\n"
      "           AUTHOR. ME\n"
      "           REMARKS. R.\n",
      8);
  EXPECT_EQ(area_b.info.author, "ME REMARKS");
}

TEST(Identification, DivisionNode) {
  IdentificationDivisionParser parser;
  IdentificationInfo info;
  info.program_id = "P";
  info.author = "";
  auto node = parser._create_ast_node(nullptr, info, SourceLocation(3, 8));
  auto division = std::dynamic_pointer_cast<models::CobolDivision>(node);
  ASSERT_TRUE(division);
  EXPECT_EQ(division->division_name(), "IDENTIFICATION");
  EXPECT_EQ(division->metadata(),
            Json::parse(R"({"program_id":"P","author":"","installation":null,"date_written":null,
                            "date_compiled":null,"remarks":null,"security":null})"));
  EXPECT_EQ(parser.division_keywords(), std::vector<std::string>{"ID"});
}

}  // namespace
}  // namespace korvane::testing
