// The I/O operation log: the direction of every verb, ACCEPT source and CALL
// passing mode, the report order by category, and the summary and views.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_fixture.hpp"
#include "korvane/analysis/io_log.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/text.hpp"

namespace korvane {
namespace {

using analysis::IOLogger;
using analysis::IOLogReport;
using analysis::IOOperation;
using Texts = std::vector<std::string>;

// "CATEGORY|operation|direction|var,var|target"
Texts rows(const std::vector<IOOperation>& ops) {
  // Flattens each operation to one line, so a failed comparison shows the whole report as text. An
  // operation without variables leaves its field empty, as in "CALL|CALL
  // PGMB|BIDIRECTIONAL||PGMB", and a missing target reads "null". The line and the details are not
  // in the row; the tests check details separately.
  Texts out;
  for (const IOOperation& op : ops) {
    out.push_back(std::string(analysis::category_value(op.category)) + "|" + op.operation + "|" +
                  std::string(analysis::direction_value(op.direction)) + "|" +
                  support::join(op.variables, ",") + "|" + op.target.value_or("null"));
  }
  return out;
}

// The order of the statements matters: the first test picks operations by index and takes the
// COMMIT to be the last SQL node. Several names, such as WS-B and OUT-FILE, are used without a
// declaration, and the log is still expected to list them.
std::shared_ptr<models::CobolProgram> program() {
  return testing::parse_lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. LOGME.",
      "ENVIRONMENT DIVISION.",
      "INPUT-OUTPUT SECTION.",
      "FILE-CONTROL.",
      "    SELECT IN-FILE ASSIGN TO INFILE.",
      "DATA DIVISION.",
      "FILE SECTION.",
      "FD IN-FILE.",
      "01 IN-REC PIC X(80).",
      "WORKING-STORAGE SECTION.",
      "01 WS-A PIC X(10).",
      "PROCEDURE DIVISION.",
      "MAIN-PARA.",
      "    DISPLAY 'HELLO' WS-A UPON CONSOLE",
      "    CALL 'PGMA' USING WS-A BY CONTENT WS-B BY VALUE WS-C",
      "         RETURNING WS-R",
      "    CALL 'PGMB'",
      "    CALL WS-PGM USING BY REFERENCE WS-A",
      "    ENTRY 'ALT1' USING WS-A WS-B",
      "    ENTRY 'ALT2'",
      "    ACCEPT WS-D FROM DATE",
      "    ACCEPT WS-E",
      "    OPEN INPUT IN-FILE OUTPUT OUT-FILE I-O IO-FILE",
      "         EXTEND EXT-FILE",
      "    READ IN-FILE INTO WS-A",
      "    WRITE OUT-REC FROM WS-A",
      "    WRITE IN-REC",
      "    REWRITE IO-REC",
      "    DELETE IO-FILE RECORD",
      "    START IO-FILE KEY = IO-KEY",
      "    UNLOCK IO-FILE",
      "    CLOSE IN-FILE OUT-FILE",
      "    EXEC SQL SELECT NAME INTO :WS-NAME FROM CUSTOMER",
      "             WHERE ID = :WS-ID END-EXEC",
      "    EXEC SQL COMMIT END-EXEC",
      "    IF WS-A = 'X' DISPLAY WS-A END-IF",
      "    GOBACK.",
  });
}

// Operations come grouped as CALL, ENTRY, SQL, FILE-IO and CONSOLE-IO, and in source order within
// a group, so the opening DISPLAY lands at index 25. One statement can give several operations:
// the CALL of PGMA gives one for each passing mode, OPEN and CLOSE one for each file, and the
// SELECT one for its INTO variable and one for its WHERE variable. A WRITE with FROM lists the
// FROM item instead of the record.
TEST(IOLog, EveryVerbSourceAndModeWithItsDirectionInReportOrder) {
  auto ast = program();
  ASSERT_TRUE(ast);
  IOLogger logger;
  const IOLogReport report = logger.analyze(*ast);
  EXPECT_EQ(report.program_name, "LOGME");
  EXPECT_EQ(rows(report.operations), (Texts{
                                         "CALL|CALL PGMA|BIDIRECTIONAL|WS-A|PGMA",
                                         "CALL|CALL PGMA|INPUT|WS-B|PGMA",
                                         "CALL|CALL PGMA|INPUT|WS-C|PGMA",
                                         "CALL|CALL PGMA|OUTPUT|WS-R|PGMA",
                                         "CALL|CALL PGMB|BIDIRECTIONAL||PGMB",
                                         "CALL|CALL WS-PGM|BIDIRECTIONAL|WS-A|WS-PGM",
                                         "ENTRY|ENTRY ALT1|BIDIRECTIONAL|WS-A|ALT1",
                                         "ENTRY|ENTRY ALT1|BIDIRECTIONAL|WS-B|ALT1",
                                         "ENTRY|ENTRY ALT2|BIDIRECTIONAL||ALT2",
                                         "SQL|SELECT|OUTPUT|WS-NAME|CUSTOMER",
                                         "SQL|SELECT|INPUT|WS-ID|CUSTOMER",
                                         "SQL|COMMIT|BIDIRECTIONAL||null",
                                         "FILE-IO|OPEN INPUT|INPUT||IN-FILE",
                                         "FILE-IO|OPEN OUTPUT|OUTPUT||OUT-FILE",
                                         "FILE-IO|OPEN I-O|BIDIRECTIONAL||IO-FILE",
                                         "FILE-IO|OPEN EXTEND|OUTPUT||EXT-FILE",
                                         "FILE-IO|READ|INPUT|WS-A|IN-FILE",
                                         "FILE-IO|WRITE|OUTPUT|WS-A|null",
                                         "FILE-IO|WRITE|OUTPUT|IN-REC|null",
                                         "FILE-IO|REWRITE|OUTPUT|IO-REC|null",
                                         "FILE-IO|DELETE|OUTPUT||IO-FILE",
                                         "FILE-IO|START|INPUT||IO-FILE",
                                         "FILE-IO|UNLOCK|BIDIRECTIONAL||IO-FILE",
                                         "FILE-IO|CLOSE|BIDIRECTIONAL||IN-FILE",
                                         "FILE-IO|CLOSE|BIDIRECTIONAL||OUT-FILE",
                                         "CONSOLE-IO|DISPLAY|OUTPUT|\"HELLO\",WS-A|CONSOLE",
                                         "CONSOLE-IO|ACCEPT|INPUT|WS-D|DATE",
                                         "CONSOLE-IO|ACCEPT|INPUT|WS-E|null",
                                         "CONSOLE-IO|DISPLAY|OUTPUT|WS-A|null",
                                     }));
  // Indexes follow the list above: 0 to 5 CALL, 6 to 8 ENTRY, 9 to 11 SQL, 12 to 24 FILE-IO, 25 to
  // 28 CONSOLE-IO.
  const auto& ops = report.operations;
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(ops[1].details.dump(), R"({"is_dynamic":false,"passing_mode":"CONTENT"})");
  EXPECT_EQ(ops[3].details.dump(), R"({"is_dynamic":false,"passing_mode":"RETURNING"})");
  // A CALL without arguments has no passing_mode key at all, whereas an absent FROM is kept as a
  // null value in the checks below.
  EXPECT_EQ(ops[4].details.dump(), R"({"is_dynamic":false})");
  EXPECT_EQ(ops[5].details["is_dynamic"], true);
  EXPECT_FALSE(ops[5].details.contains("possible_values"));
  EXPECT_EQ(ops[12].details.dump(), R"({"open_mode":"INPUT"})");
  EXPECT_EQ(ops[17].details.dump(), R"({"from_clause":"WS-A"})");
  EXPECT_EQ(ops[18].details.dump(), R"({"from_clause":null})");
  EXPECT_EQ(ops[26].details.dump(), R"({"from_source":"DATE"})");
  EXPECT_EQ(ops[27].details.dump(), R"({"from_source":null})");
  EXPECT_EQ(ops[9].details["tables"], Json::array({"CUSTOMER"}));
  // The SQL text is taken from the parsed node, so the test does not depend on how the parser
  // spaces it. It is pasted in unescaped, which works only while the text holds nothing that JSON
  // would escape.
  EXPECT_EQ(ops[11].details.dump(),
            R"({"sql_type":"COMMIT","sql_text":")" +
                ast->get_sql_nodes().back()->to_dict()["sql_text"].get<std::string>() + R"("})");

  // The view of calls takes in the ENTRY operations too: 6 CALL and 3 ENTRY make 9.
  EXPECT_EQ(report.calls().size(), 9u);
  EXPECT_EQ(report.sql_operations().size(), 3u);
  EXPECT_EQ(report.file_operations().size(), 13u);
  EXPECT_EQ(report.console_operations().size(), 4u);
  const Json dict = report.to_dict();
  // The directions and the categories each add up to the total: 8 + 10 + 11 = 29 and 6 + 3 + 3 +
  // 13 + 4 = 29.
  EXPECT_EQ(dict["summary"].dump(),
            R"({"total":29,"inputs":8,"outputs":10,"bidirectional":11,)"
            R"("by_category":{"CALL":6,"ENTRY":3,"SQL":3,"FILE-IO":13,"CONSOLE-IO":4}})");
  EXPECT_EQ(report.inputs().size() + report.outputs().size() + report.bidirectional().size(), 29u);
  EXPECT_EQ(Json::parse(report.to_json(4)), dict);

  // The possible targets of a dynamic CALL appear once a tracker stored them.
  for (const auto& statement : ast->get_all_statements()) {
    // Only CALL WS-PGM is dynamic, so it alone receives values. They are stored on the statement
    // in the tree, where the next analyze reads them.
    if (auto* call = dynamic_cast<models::statements::CallStatement*>(statement.get());
        call && call->is_dynamic())
      call->set_possible_values({"PGMB", "PGMA"});
  }
  // The stored values add no operation, so the dynamic CALL is still at index 5. They went in as
  // PGMB, PGMA and come out in name order.
  EXPECT_EQ(logger.analyze(*ast).operations[5].details.dump(),
            R"({"is_dynamic":true,"possible_values":["PGMA","PGMB"],"passing_mode":"REFERENCE"})");

  // A second run of the same logger gives an equal, independent report.
  for (const auto& statement : ast->get_all_statements()) {
    // Puts the tree back as the first run saw it; an empty list has to make the possible_values
    // key disappear again, or the comparison below fails.
    if (auto* call = dynamic_cast<models::statements::CallStatement*>(statement.get()))
      call->set_possible_values({});
  }
  // Operations carried over from the earlier runs would make this list longer than the 29 of the
  // first report.
  const IOLogReport again = logger.analyze(*ast);
  EXPECT_EQ(again.operations, report.operations);
}

TEST(IOLog, SqlRescanAndRecordsOutsideTheVocabulary) {
  auto ast =
      testing::parse_lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. SQLS.", "PROCEDURE DIVISION.",
                            "MAIN-PARA.", "    EXEC SQL INSERT INTO T VALUES (:A, :B) END-EXEC",
                            "    EXEC SQL FETCH C1 INTO :X, :Y END-EXEC",
                            "    EXEC SQL SELECT N INTO :N :NI FROM T WHERE K = :K END-EXEC",
                            "    EXEC SQL CALL PR (:P) END-EXEC", "    GOBACK."});
  ASSERT_TRUE(ast);
  IOLogger logger;
  // Host variables that go the same way share one operation, and the SELECT splits because K is
  // read while N and NI are filled. A FETCH has its cursor as target; the SQL CALL is logged as
  // UNKNOWN without a target.
  const IOLogReport report = logger.analyze(*ast);
  // An indicator variable goes the way of its host variable; a procedure
  // argument may come back changed.
  EXPECT_EQ(rows(report.operations),
            (Texts{"SQL|INSERT|INPUT|A,B|T", "SQL|FETCH|OUTPUT|X,Y|C1", "SQL|SELECT|OUTPUT|N,NI|T",
                   "SQL|SELECT|INPUT|K|T", "SQL|UNKNOWN|BIDIRECTIONAL|P|null"}));

  // Filled in without the logger, to test the serialization on a combination the first test never
  // gets: a READ that is BIDIRECTIONAL.
  IOLogReport by_hand;
  by_hand.program_name = std::nullopt;
  by_hand.operations.push_back({analysis::IOCategory::FILE_IO,
                                "READ",
                                analysis::IODirection::BIDIRECTIONAL,
                                {},
                                std::nullopt,
                                std::nullopt,
                                Json::object()});
  const Json dict = by_hand.to_dict();
  EXPECT_EQ(dict["summary"]["total"], 1);
  // The summary counts the stored direction, not the one the verb usually has: this READ adds
  // nothing to the inputs.
  EXPECT_EQ(dict["summary"]["inputs"], 0);
  EXPECT_EQ(dict["summary"]["bidirectional"], 1);
  EXPECT_EQ(dict["summary"]["by_category"]["FILE-IO"], 1);
  // Missing values are still written: target and line as null, variables and details as an empty
  // array and object.
  EXPECT_EQ(
      dict["operations"][0].dump(),
      R"({"category":"FILE-IO","operation":"READ","direction":"BIDIRECTIONAL","variables":[],)"
      R"("target":null,"line":null,"details":{}})");
}

}  // namespace
}  // namespace korvane
