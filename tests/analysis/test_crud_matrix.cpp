// The CRUD matrix: file and table marks, its JSON and CSV forms, and the
// corpus's DB2 and VSAM programs.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "corpus_copybooks.hpp"
#include "korvane/analysis/crud_matrix.hpp"
#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/support/csv.hpp"
#include "program_fixture.hpp"
#include "test_paths.hpp"

namespace korvane::analysis {
namespace {

using Names = std::vector<std::string>;

// The statement order is deliberate: OUT-REC is written before its file is opened, and C1 is
// fetched before it is declared. The SELECT says out-file but the FD says OUT-FILE, and the DELETE
// names cust-file, so names must match without regard to case. UNKNOWN-REC belongs to no FD,
// OTHER-FILE has no SELECT, and C9 is never declared.
const char* const kFileProgram =
    "IDENTIFICATION DIVISION.\nPROGRAM-ID. CRUDPROG.\nENVIRONMENT DIVISION.\n"
    "INPUT-OUTPUT SECTION.\nFILE-CONTROL.\n"
    "    SELECT CUST-FILE ASSIGN TO CUSTDD ORGANIZATION IS INDEXED\n"
    "        ACCESS MODE IS DYNAMIC RECORD KEY IS CUST-ID.\n"
    "    SELECT out-file ASSIGN TO OUTDD.\n"
    "    SELECT UNUSED-FILE ASSIGN TO UNUSEDDD.\n"
    "DATA DIVISION.\nFILE SECTION.\n"
    "FD CUST-FILE.\n01 CUST-REC.\n   05 CUST-ID PIC X(8).\n   05 CUST-NAME PIC X(20).\n"
    "FD OUT-FILE.\n01 OUT-REC PIC X(80).\n"
    "WORKING-STORAGE SECTION.\n01 WS-ID PIC X(8).\n01 WS-REC PIC X(80).\n"
    "PROCEDURE DIVISION.\nMAIN-PARA.\n"
    "    WRITE OUT-REC.\n"
    "    OPEN I-O CUST-FILE OUTPUT OUT-FILE.\n"
    "    OPEN INPUT CUST-FILE.\n"
    "    READ CUST-FILE KEY IS CUST-ID INVALID KEY CONTINUE END-READ.\n"
    "    REWRITE CUST-REC.\n"
    "    DELETE cust-file RECORD.\n"
    "    WRITE UNKNOWN-REC.\n"
    "    READ OTHER-FILE.\n"
    "    EXEC SQL INSERT INTO ORDERS VALUES (:WS-ID) END-EXEC.\n"
    "    EXEC SQL SELECT NAME INTO :WS-REC FROM orders WHERE ID = 'FROM FAKE' END-EXEC.\n"
    "    EXEC SQL FETCH C1 INTO :WS-REC END-EXEC.\n"
    "    EXEC SQL DECLARE C1 CURSOR FOR SELECT A FROM ITEMS, PARTS END-EXEC.\n"
    "    EXEC SQL UPDATE ITEMS SET A = 1 END-EXEC.\n"
    "    EXEC SQL DELETE FROM PARTS WHERE B = 2 END-EXEC.\n"
    "    EXEC SQL OPEN C9 END-EXEC.\n"
    "    EXEC SQL FETCH C9 INTO :WS-REC END-EXEC.\n"
    "    GOBACK.\n";

TEST(AccessGrid, FileAndTableMarks) {
  auto program = testing::parse_program(kFileProgram);
  ASSERT_TRUE(program);
  // One generator serves both runs in this test, so marks or cursors left over from the first run
  // would show up in the comparison at the end.
  CRUDMatrixGenerator generator;
  const CRUDMatrix matrix = generator.analyze(*program);
  EXPECT_EQ(matrix.program_name, "CRUDPROG");

  // The map holds pointers into the matrix's own vector, so the matrix must outlive it and its
  // entries must not be moved. The separate list keeps the order, which the map loses by sorting.
  std::map<std::string, const FileEntry*> files;
  Names file_order;
  for (const auto& entry : matrix.file_entries) {
    files[entry.file_name] = &entry;
    file_order.push_back(entry.file_name);
  }
  // Files with a SELECT come first, in SELECT order, although the WRITE to OUT-FILE is the first
  // statement. OTHER-FILE follows because only a READ names it, and UNKNOWN-REC adds no entry.
  EXPECT_EQ(file_order, (Names{"CUST-FILE", "OUT-FILE", "UNUSED-FILE", "OTHER-FILE"}));
  // READ, REWRITE and DELETE give R, U and D. Opening the file I-O adds no C, since no WRITE names
  // CUST-REC.
  EXPECT_EQ(files["CUST-FILE"]->crud.as_string(), "-RUD");
  // The entry keeps the modes in the order the OPEN statements give them; sorting happens only
  // when the entry is written out.
  EXPECT_EQ(files["CUST-FILE"]->open_modes, (Names{"I-O", "INPUT"}));
  EXPECT_EQ(files["CUST-FILE"]->organization, "INDEXED");
  EXPECT_EQ(files["CUST-FILE"]->access_mode, "DYNAMIC");
  // The WRITE stands before any other mention of the file; the FD tells it.
  EXPECT_EQ(files["OUT-FILE"]->crud.as_string(), "C---");
  EXPECT_EQ(files["OUT-FILE"]->open_modes, (Names{"OUTPUT"}));
  // A file that is selected but never used keeps its entry, with no marks set.
  EXPECT_EQ(files["UNUSED-FILE"]->crud.as_string(), "----");
  EXPECT_EQ(files["OTHER-FILE"]->crud.as_string(), "-R--");
  EXPECT_EQ(files["OTHER-FILE"]->organization, std::nullopt);

  Names table_order;
  std::map<std::string, const TableEntry*> tables;
  for (const auto& entry : matrix.table_entries) {
    tables[entry.table_name] = &entry;
    table_order.push_back(entry.table_name);
  }
  // The literal 'FROM FAKE' is no table: tables come from the SQL model.
  EXPECT_EQ(table_order, (Names{"ORDERS", "ITEMS", "PARTS"}));
  // The INSERT gives C and the SELECT INTO gives R; its lower-case orders falls into the same
  // entry.
  EXPECT_EQ(tables["ORDERS"]->crud.as_string(), "CR--");
  // R comes from FETCH C1 by way of the cursor's SELECT, which also gives PARTS its R; U comes
  // from the separate UPDATE. The fetch precedes the declaration, so cursors have to be resolved
  // over the whole program. Fetching the undeclared C9 adds no table.
  EXPECT_EQ(tables["ITEMS"]->crud.as_string(), "-RU-");
  EXPECT_EQ(tables["ITEMS"]->cursors, (Names{"C1"}));
  EXPECT_EQ(tables["PARTS"]->crud.as_string(), "-R-D");

  // A second run gives an equal, independent matrix.
  EXPECT_EQ(generator.analyze(*program).to_json(), matrix.to_json());
}

// A statement that changes one table reads the others it names: the
// tables of its SELECT, of its subqueries and joins, and a MERGE's source.
TEST(AccessGrid, TablesAStatementChangesAndReads) {
  // Each case lists the complete result, so an extra table fails as surely as a missing one. A
  // table that is both target and source has its marks merged: INSERT INTO T1 SELECT A + 1 FROM T1
  // gives one entry, CR--. A mere column reference adds no read: T1.K inside the subquery of an
  // UPDATE of T1 leaves T1 at --U-.
  struct {
    const char* sql;
    std::map<std::string, std::string> crud;
  } cases[] = {
      {"INSERT INTO T1 (A, B) SELECT A, B FROM T2 WHERE C = 1", {{"T1", "C---"}, {"T2", "-R--"}}},
      {"INSERT INTO T1 SELECT X.A FROM T2 X JOIN T3 Y ON X.K = Y.K, T4",
       {{"T1", "C---"}, {"T2", "-R--"}, {"T3", "-R--"}, {"T4", "-R--"}}},
      {"INSERT INTO T1 SELECT A + 1 FROM T1", {{"T1", "CR--"}}},
      {"UPDATE T1 SET A = 0 WHERE B IN (SELECT B FROM T3)", {{"T1", "--U-"}, {"T3", "-R--"}}},
      {"UPDATE T1 SET A = (SELECT MAX(A) FROM T2 WHERE T2.K = T1.K)",
       {{"T1", "--U-"}, {"T2", "-R--"}}},
      {"DELETE FROM T1 WHERE K IN (SELECT K FROM T2, T3 WHERE T2.K = T3.K)",
       {{"T1", "---D"}, {"T2", "-R--"}, {"T3", "-R--"}}},
      {"DELETE FROM T1 WHERE EXISTS (SELECT 1 FROM T2 LEFT JOIN T3 ON T2.K = T3.K)",
       {{"T1", "---D"}, {"T2", "-R--"}, {"T3", "-R--"}}},
      {"MERGE INTO T1 AS T USING T2 AS S ON T.K = S.K WHEN MATCHED THEN UPDATE SET T.A = S.A "
       "WHEN NOT MATCHED THEN INSERT (K, A) VALUES (S.K, S.A)",
       {{"T1", "C-U-"}, {"T2", "-R--"}}},
      {"MERGE INTO T1 T USING (SELECT K FROM T2 WHERE X = :X) S ON T.K = S.K "
       "WHEN MATCHED THEN DELETE",
       {{"T1", "---D"}, {"T2", "-R--"}}},
      {"MERGE INTO T1 USING (VALUES (:K, :A)) AS S (K, A) ON T1.K = S.K "
       "WHEN NOT MATCHED THEN INSERT VALUES (S.K, S.A)",
       {{"T1", "C---"}}},
      {"SET :N = (SELECT COUNT(*) FROM T2)", {{"T2", "-R--"}}},
      {"SELECT A INTO :A FROM (SELECT A FROM T2) X, T3 WHERE EXTRACT(YEAR FROM D) = 1",
       {{"T2", "-R--"}, {"T3", "-R--"}}},
      // A SELECT from a data-change table changes what the nested statement
      // names; a table function is no table.
      {"SELECT K INTO :K FROM FINAL TABLE (INSERT INTO T1 (A) SELECT A FROM T2)",
       {{"T1", "C---"}, {"T2", "-R--"}}},
      {"SELECT A INTO :A FROM OLD TABLE (DELETE FROM T1 WHERE K = :K)", {{"T1", "---D"}}},
      {"SELECT A INTO :A FROM T3, TABLE(F1(:K)) AS F", {{"T3", "-R--"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto program = testing::parse_program(
        testing::program_text("01 WS-A PIC X(8).\n01 WS-K PIC X(8).\n01 WS-N PIC S9(9) COMP.",
                              "    EXEC SQL " + std::string(c.sql) + " END-EXEC."));
    ASSERT_TRUE(program);
    std::map<std::string, std::string> crud;
    // The loop binds to a data member, which keeps a matrix returned by value alive until the loop
    // ends; a member function returning a reference would not extend its life that way.
    for (const auto& entry : CRUDMatrixGenerator().analyze(*program).table_entries)
      crud[entry.table_name] = entry.crud.as_string();
    EXPECT_EQ(crud, c.crud);
  }
}

TEST(AccessGrid, JsonForm) {
  // With no program name the JSON holds null, and empty lists are still written out. The CSV keeps
  // its header line, ended by CRLF, even with no rows.
  CRUDMatrix matrix{std::nullopt, {}, {}};
  EXPECT_EQ(matrix.to_json(),
            "{\n  \"program_name\": null,\n  \"files\": [],\n  \"tables\": [],\n"
            "  \"summary\": {\n    \"total_files\": 0,\n    \"total_tables\": 0,\n"
            "    \"total_resources\": 0\n  }\n}");
  EXPECT_EQ(matrix.to_csv(),
            "Program,ResourceType,ResourceName,C,R,U,D,CRUD,Extra,Organization\r\n");

  // The initializers are positional. Organization and access mode, the last two, both accept
  // nullopt or text, so swapping those members would still compile.
  FileEntry file{"", "F1", {}, {"OUTPUT", "INPUT", "I-O"}, std::nullopt, std::nullopt};
  file.crud.read = true;
  // The modes come out sorted by character, and '-' sorts before 'N', so I-O precedes INPUT. The
  // exact string also pins the key order.
  EXPECT_EQ(file.to_dict().dump(),
            R"({"program_name":"","resource_type":"FILE","resource_name":"F1",)"
            R"("crud":{"create":false,"read":true,"update":false,"delete":false,"summary":"-R--"},)"
            R"("open_modes":["I-O","INPUT","OUTPUT"],"organization":null,"access_mode":null})");
  // C2 is listed twice to show that the written form both sorts and drops duplicates, while the
  // next check shows that to_dict leaves the entry's own list untouched.
  TableEntry table{"", "T1", {}, {"C2", "C1", "C2"}};
  EXPECT_EQ(table.to_dict()["cursors"].dump(), R"(["C1","C2"])");
  EXPECT_EQ(table.cursors, (Names{"C2", "C1", "C2"}));
  // The flags are given in the order create, read, update, delete, so a false third flag leaves
  // the dash in the U place.
  EXPECT_EQ(CRUDFlags({true, true, false, true}).as_string(), "CR-D");
  EXPECT_TRUE(CRUDFlags({false, false, true, false}).any());
  EXPECT_FALSE(CRUDFlags().any());
}

TEST(AccessGrid, CsvRowsSortAndParseBack) {
  CRUDMatrix matrix{"P", {}, {}};
  // Entries are added out of order on purpose, and CUSTFILE is both a file and a table, so that
  // the sort has a tie on the name to settle.
  matrix.file_entries.push_back({"P", "CUSTFILE", {}, {"OUTPUT", "INPUT"}, "INDEXED", "RANDOM"});
  matrix.file_entries.push_back({"P", "CUST-FILE", {}, {}, std::nullopt, std::nullopt});
  // The comma and quotes in the name and the comma in the organization must be quoted in the CSV,
  // or the row would split into more than ten fields.
  matrix.file_entries.push_back({"P", "ORG,\"X\"", {}, {}, "A,B", std::nullopt});
  matrix.table_entries.push_back({"P", "CUSTFILE", {true, false, false, false}, {}});
  matrix.table_entries.push_back({"P", "ACCOUNTS", {false, true, false, false}, {"C2", "C1"}});
  const std::string csv = matrix.to_csv();
  const auto rows = support::read_csv(csv);
  ASSERT_EQ(rows.size(), 6u);
  Names order;
  // Row 0 is the header; columns 1 and 2 hold the resource type and name.
  for (std::size_t i = 1; i < rows.size(); ++i) order.push_back(rows[i][1] + ":" + rows[i][2]);
  // Rows sort by name first and by type second: ACCOUNTS leads although it is a table, and the
  // file CUSTFILE precedes the table CUSTFILE. CUST-FILE comes before both because '-' sorts
  // before 'F'.
  EXPECT_EQ(order, (Names{"TABLE:ACCOUNTS", "FILE:CUST-FILE", "FILE:CUSTFILE", "TABLE:CUSTFILE",
                          "FILE:ORG,\"X\""}));
  // Columns 3 to 6 hold a letter or nothing, column 7 the four-place summary. Column 8 holds a
  // table's cursors or a file's open modes, sorted and joined by '|'; column 9 stays empty for a
  // table.
  EXPECT_EQ(rows[1], (Names{"P", "TABLE", "ACCOUNTS", "", "R", "", "", "-R--", "C1|C2", ""}));
  // The access mode RANDOM set above has no column, so it is absent from the row.
  EXPECT_EQ(rows[3],
            (Names{"P", "FILE", "CUSTFILE", "", "", "", "", "----", "INPUT|OUTPUT", "INDEXED"}));
  EXPECT_EQ(rows[5][5], "");
  EXPECT_EQ(rows[5][9], "A,B");
}

// A cursor declared in WORKING-STORAGE still leads a FETCH to its tables;
// the declaration alone reads nothing.
TEST(AccessGrid, CursorsDeclaredInWorkingStorage) {
  // C1 is declared in upper case and fetched as c1, while C2 is never opened or fetched.
  auto program = testing::parse_program(testing::program_text(
      "01 WS-REC PIC X(10).\n"
      "    EXEC SQL DECLARE C1 CURSOR FOR SELECT A FROM ITEMS END-EXEC.\n"
      "    EXEC SQL DECLARE C2 CURSOR FOR SELECT B FROM UNUSED END-EXEC.",
      "    EXEC SQL OPEN C1 END-EXEC.\n    EXEC SQL FETCH c1 INTO :WS-REC END-EXEC."));
  ASSERT_TRUE(program);
  const CRUDMatrix matrix = CRUDMatrixGenerator().analyze(*program);
  // UNUSED gets no entry at all, unlike a selected but unused file, which stays with four dashes.
  // The check is fatal because the lines below index the first entry.
  ASSERT_EQ(matrix.table_entries.size(), 1u);
  EXPECT_EQ(matrix.table_entries[0].table_name, "ITEMS");
  EXPECT_EQ(matrix.table_entries[0].crud.as_string(), "-R--");
  EXPECT_EQ(matrix.table_entries[0].cursors, (Names{"C1"}));
}

// Programs that touch neither files nor tables are left out of the map of the corpus test, so
// looking one up there throws.
bool has_sql_or_files(const CRUDMatrix& matrix) {
  return !matrix.file_entries.empty() || !matrix.table_entries.empty();
}

// Every corpus program with its copybooks: the matrix is built, its CSV
// parses back row for row, and a few programs are checked against source.
TEST(AccessGrid, CorpusMatrices) {
  KORVANE_REQUIRE_CORPUS();
  const std::vector<std::string> copybooks = testing::corpus_copybook_dirs();
  std::map<std::string, CRUDMatrix> by_program;
  for (const auto& path : testing::corpus_programs()) {
    SCOPED_TRACE(path.string());
    // Only the presence of a tree is required here; errors reported by the parse do not fail this
    // test.
    auto result =
        frontend::parse_cobol_with_expansion(testing::read_file(path), path.string(), copybooks);
    ASSERT_TRUE(result.ast);
    CRUDMatrix matrix = CRUDMatrixGenerator().analyze(*result.ast);
    const auto rows = support::read_csv(matrix.to_csv());
    // One row per entry plus the header: a name or organization quoted wrongly would change this
    // count or the ten-column width checked next.
    ASSERT_EQ(rows.size(), matrix.entries().size() + 1);
    for (const auto& row : rows) ASSERT_EQ(row.size(), 10u);
    EXPECT_NO_THROW(static_cast<void>(Json::parse(matrix.to_json())));
    // The matrix is moved only here, after its last use. The key is the file name without
    // directory or extension, so a later program with the same stem replaces an earlier one.
    if (has_sql_or_files(matrix)) by_program[path.stem().string()] = std::move(matrix);
  }
  ASSERT_FALSE(by_program.empty());
  // An unknown program makes at() throw, whereas a known program without the resource yields
  // "absent", which then shows in the failed comparison. The kind is tested because a file and a
  // table may share a name.
  auto flags = [&](const std::string& program, const std::string& kind, const std::string& name) {
    const auto& matrix = by_program.at(program);
    for (const auto& e : matrix.file_entries) {
      if (kind == "FILE" && e.file_name == name) return e.crud.as_string();
    }
    for (const auto& e : matrix.table_entries) {
      if (kind == "TABLE" && e.table_name == name) return e.crud.as_string();
    }
    return std::string("absent");
  };
  // COTRTLIC reads through cursors declared in WORKING-STORAGE.
  EXPECT_EQ(flags("COTRTLIC", "TABLE", "CARDDEMO.TRANSACTION_TYPE"), "-RUD");
  // Cursors are compared in the entry's stored order, not sorted: forward stands before backward,
  // which the JSON and CSV forms would reverse.
  const auto& lic = by_program.at("COTRTLIC").table_entries.at(0);
  EXPECT_EQ(lic.cursors, (Names{"C-TR-TYPE-FORWARD", "C-TR-TYPE-BACKWARD"}));
  // CBACT01C reads the account file sequentially.
  EXPECT_EQ(flags("CBACT01C", "FILE", "ACCTFILE-FILE"), "-R--");
  // COTRTUPC (DB2) inserts, updates and deletes transaction types.
  EXPECT_EQ(flags("COTRTUPC", "TABLE", "CARDDEMO.TRANSACTION_TYPE"), "CRUD");
}

}  // namespace
}  // namespace korvane::analysis
