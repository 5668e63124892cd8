// FD and SD clause lists structured into "fd_clauses".

#include <gtest/gtest.h>

#include <string>

#include "korvane/parsers/divisions/file_description.hpp"
#include "test_support.hpp"

namespace korvane::testing {
namespace {

using parsers::divisions::FileDescriptionClauseParser;

// One row of the table further down. The first string is tokenized and parsed, the second is
// compared as parsed JSON, so line breaks and indentation inside the raw literals don't matter,
// and the third checks where the parser stopped. A row therefore fails both on a wrong value and
// on reading too much or too little.
struct FdCase {
  const char* clauses;  // the text after "FD file-name"
  const char* expected;
  const char* left_at;  // value of the next token, "<end>" at the end
};

class FdClauses : public ::testing::TestWithParam<FdCase> {};

// Checks the returned JSON first, then the cursor, since the caller carries on from where the
// clause list ends. For ". 01 R." no clause is read, giving {}, yet the period must be gone so
// that 01 comes next.
TEST_P(FdClauses, AreStructured) {
  auto stream = cobol_stream(GetParam().clauses);
  const Json clauses = FileDescriptionClauseParser().parse_fd_clauses(stream);
  EXPECT_EQ(clauses, Json::parse(GetParam().expected)) << GetParam().clauses;
  const Token* next = stream.peek(0);
  // Line ends left before the next token are stepped over, so rows can name the next real token.
  // The pointer is fetched again after each consume because the front of the stream has changed,
  // and the null test must come before the type is read.
  while (next != nullptr && next->type == TokenType::NEWLINE) {
    stream.consume();
    next = stream.peek(0);
  }
  // The whole || expression is the condition of ?:, so a null peek and an EOF_ token both become
  // "<end>" and next->value is read for a real token alone.
  EXPECT_EQ(next == nullptr || next->type == TokenType::EOF_ ? "<end>" : next->value,
            GetParam().left_at)
      << GetParam().clauses;
}

// A clause that isn't written gives no key, while a missing part of a written one can show as
// null, such as the unit in BLOCK 0. Keywords match in either case but operands keep their
// spelling, so "recording mode is v" gives "v". Rows get a running number as test name, which
// shifts when one is inserted; the clause text in the failure message identifies the row.
INSTANTIATE_TEST_SUITE_P(
    Entries, FdClauses,
    ::testing::Values(
        FdCase{". 01 R.", "{}", "01"},
        FdCase{"BLOCK CONTAINS 5 TO 10 RECORDS RECORD CONTAINS 80 CHARACTERS\n"
               "  LABEL RECORDS ARE STANDARD RECORDING MODE IS F\n"
               "  DATA RECORDS ARE REC-A REC-B.",
               R"({"block_contains":{"min":5,"max":10,"unit":"RECORDS"},
                   "record":{"varying":false,"min":null,"max":80},
                   "label_records":"STANDARD","recording_mode":"F",
                   "data_records":["REC-A","REC-B"]})",
               "<end>"},
        FdCase{"RECORD IS VARYING IN SIZE FROM 20 TO 200 CHARACTERS\n"
               "  DEPENDING ON WS-LEN.",
               R"({"record":{"varying":true,"min":20,"max":200,"depending_on":"WS-LEN"}})",
               "<end>"},
        // FROM is optional before a stated minimum.
        FdCase{"RECORD IS VARYING IN SIZE 10 TO 100 CHARACTERS DEPENDING ON WS-LEN.",
               R"({"record":{"varying":true,"min":10,"max":100,"depending_on":"WS-LEN"}})",
               "<end>"},
        // Without FROM the minimum is the shortest record's, not the maximum.
        FdCase{"RECORD VARYING TO 100 DEPENDING ON.",
               R"({"record":{"varying":true,"min":null,"max":100,"depending_on":null}})", "<end>"},
        // RECORD after a complete LABEL or DATA clause opens a clause of its own.
        FdCase{"LABEL RECORDS ARE STANDARD\n"
               "  RECORD IS VARYING IN SIZE TO 100 CHARACTERS DEPENDING ON WS-LEN\n"
               "  DATA RECORDS ARE REC-A REC-B.",
               R"({"label_records":"STANDARD",
                   "record":{"varying":true,"min":null,"max":100,"depending_on":"WS-LEN"},
                   "data_records":["REC-A","REC-B"]})",
               "<end>"},
        FdCase{"LABEL RECORD STANDARD DATA RECORD IS REC-A RECORD CONTAINS 80 CHARACTERS.",
               R"({"label_records":"STANDARD","data_records":["REC-A"],
                   "record":{"varying":false,"min":null,"max":80}})",
               "<end>"},
        FdCase{"RECORD CONTAINS 20 TO 80 CHARACTERS.",
               R"({"record":{"varying":false,"min":20,"max":80}})", "<end>"},
        // A small integer operand is no level number; a name after one is.
        FdCase{"RECORD CONTAINS 77.", R"({"record":{"varying":false,"min":null,"max":77}})",
               "<end>"},
        FdCase{"RECORD CONTAINS 80 CHARACTERS\n  01 REC-A PIC X(80).",
               R"({"record":{"varying":false,"min":null,"max":80}})", "01"},
        FdCase{"RECORD CONTAINS 80\n  01\n  filler PIC X.",
               R"({"record":{"varying":false,"min":null,"max":80}})", "01"},
        FdCase{"RECORDING MODE F\n PROCEDURE DIVISION.", R"({"recording_mode":"F"})", "PROCEDURE"},
        FdCase{"LABEL RECORD IS OMITTED DATA RECORD IS REC-A.",
               R"({"label_records":"OMITTED","data_records":["REC-A"]})", "<end>"},
        FdCase{"LABEL RECORDS ARE LBL-1 BLOCK CONTAINS 1 RECORD.",
               R"({"label_records":"RECORDS ARE LBL-1",
                   "block_contains":{"min":null,"max":1,"unit":null},
                   "record":{"varying":false,"min":null,"max":null}})",
               "<end>"},
        FdCase{"IS EXTERNAL LINAGE IS 60 LINES WITH FOOTING AT 55\n"
               "  VALUE OF FILE-ID IS WS-NAME CODE-SET IS EBCDIC-SET\n"
               "  recording mode is v IS GLOBAL.",
               R"({"external":true,"linage":"IS 60 LINES WITH FOOTING AT 55",
                   "value_of":"OF FILE-ID IS WS-NAME","code_set":"EBCDIC-SET",
                   "recording_mode":"v","global":true})",
               "<end>"},
        FdCase{"LINAGE. 01 R.", R"({"linage":""})", "01"},
        FdCase{"RECORD CONTAINS 80 CHARACTERS BLOCK 0 RECORD IS VARYING FROM 1.5 TO 05.",
               R"({"record":{"varying":true,"min":80,"max":5,"depending_on":null},
                   "block_contains":{"min":null,"max":0,"unit":null}})",
               "<end>"}));

TEST(FdClauses, LevelLookAhead) {
  struct Case {
    const char* source;
    bool starts_record;
  };
  // What follows the number decides: a name, even past blank lines, makes it a record's level,
  // whereas a clause word, a period or the end of input leaves it an operand.
  const Case cases[] = {{"01 REC", true},         {"01\n\nREC", true}, {"01 FILLER", true},
                        {"01 CHARACTERS", false}, {"01 .", false},     {"01", false}};
  for (const Case& c : cases) {
    auto stream = cobol_stream(c.source);
    EXPECT_EQ(FileDescriptionClauseParser::_level_starts_record(stream), c.starts_record)
        << c.source;
    // The check must only peek. If it consumed the number, a caller that stops there would lose
    // the 01 that opens the record.
    EXPECT_EQ(stream.position(), 0u);
  }
}

}  // namespace
}  // namespace korvane::testing
