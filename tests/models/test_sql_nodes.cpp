// SQL statement nodes: the analysis of one EXEC SQL block (kind, host
// variables, indicators, INTO list, names, tables, WHERE), the summaries and
// forms, the DB2 type mapping, DECLARE TABLE and parse_exec_sql.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/models/sql_nodes.hpp"

namespace korvane::models {
namespace {

using V = std::vector<std::string>;
const SourceLocation kLoc(40, 12);

// Builds the plain base class whatever the statement is, without going through parse_exec_sql.
// Tests that use it see the base analysis and the base summary, even for a FETCH or a DECLARE
// CURSOR.
std::shared_ptr<ExecSQLStatement> node(const std::string& sql) {
  auto n = std::make_shared<ExecSQLStatement>(kLoc);
  n->set_sql_text(sql);
  return n;
}

// The node parse_exec_sql builds, as the class it is expected to be.
template <class T>
std::shared_ptr<T> as(const std::string& sql) {
  // The cast gives null when parse_exec_sql built another class. Many callers dereference the
  // result at once, so a wrong class there ends in a crash and not in a failed expectation.
  return std::dynamic_pointer_cast<T>(parse_exec_sql(sql, kLoc));
}

// Returns the keys in the order the object yields them. The tests compare whole vectors, so a
// moved key fails as surely as a missing one.
std::vector<std::string> keys_of(const Json& j) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  return keys;
}

// The keys every statement form starts with, in output order. They are not sorted by name, so the
// comparison holds only while Json keeps insertion order. The specialised nodes append their own
// keys after these.
const V kSqlKeys = {"node_type",       "statement_type", "location",      "operands",
                    "metadata",        "sql_text",       "sql_type",      "host_variables",
                    "null_indicators", "tables",         "cursor_name",   "prepared_statement_name",
                    "into_variables",  "select_columns", "where_present", "structured_output"};

// A node without text must already give the full form: missing values appear as null or as
// defaults, and no key is left out.
TEST(SqlNode, NewNodeForm) {
  ExecSQLStatement n(kLoc);
  const Json form = n.to_dict();
  EXPECT_EQ(keys_of(form), kSqlKeys);
  EXPECT_EQ(form["statement_type"], "EXEC-SQL");
  EXPECT_EQ(form["sql_text"], "");
  EXPECT_EQ(form["sql_type"], "UNKNOWN");
  EXPECT_TRUE(form["cursor_name"].is_null());
  EXPECT_EQ(form["where_present"], false);
  // The query is an empty string here while table and cursor are null: a node without text reports
  // its empty text and not an absent query.
  EXPECT_EQ(form["structured_output"],
            (Json{{"table", nullptr}, {"query", ""}, {"cursor", nullptr}}));

  // Text made of blanks alone is trimmed to nothing and leaves the kind as it was for a new node.
  n.set_sql_text(" \n\t ");
  EXPECT_EQ(n.sql_text, "");
  EXPECT_EQ(n.sql_type(), "UNKNOWN");
}

TEST(SqlNode, TextIsTrimmedAndAnalysed) {
  auto n = node("  SELECT A\n   FROM T  ");
  // Only the outer blanks go. The line break and the indentation inside the statement stay as
  // written.
  EXPECT_EQ(n->sql_text, "SELECT A\n   FROM T");
  EXPECT_EQ(n->sql_type(), "SELECT");
  EXPECT_EQ(n->tables, V{"T"});

  // The comment ends at the line break, so FROM, WHERE and the host variable on the next line must
  // still be read, and the word in the comment must not become a column.
  auto commented = node("SELECT A -- note\nFROM T WHERE B = :X");
  EXPECT_EQ(commented->sql_type(), "SELECT");
  EXPECT_EQ(commented->host_variables, V{"X"});
  EXPECT_EQ(commented->tables, V{"T"});
  EXPECT_EQ(commented->select_columns, V{"A"});
  EXPECT_TRUE(commented->where_present);
}

TEST(SqlNode, HostVariablesAndIndicators) {
  // Names are kept once each and compared with case, so :a and :A are two. A name must start with
  // a letter, and NULL and INDICATOR are refused in any case. In a chain such as :A:B:C:D every
  // second name is an indicator, giving B and D. An indicator is also a host variable, except in
  // ":A : B", where the blank after the colon keeps B out of the hosts.
  struct {
    const char* sql;
    V hosts;
    V indicators;
  } cases[] = {
      {"SELECT A INTO :WS-A FROM T WHERE B = :WS-B", {"WS-A", "WS-B"}, {}},
      {"SELECT A FROM T WHERE X = :A OR Y = :A", {"A"}, {}},
      {"SELECT A FROM T WHERE X = :a OR Y = :A", {"a", "A"}, {}},
      {"SELECT A INTO :A:B FROM T", {"A", "B"}, {"B"}},
      {"SELECT A INTO :A INDICATOR :B FROM T", {"A", "B"}, {"B"}},
      {"SELECT A INTO :A : B FROM T", {"A"}, {"B"}},
      {"SELECT A INTO :A:B:C:D FROM T", {"A", "B", "C", "D"}, {"B", "D"}},
      {"SELECT A INTO :A INDICATOR :B, :C:D FROM T", {"A", "B", "C", "D"}, {"D", "B"}},
      {"SELECT A INTO INDICATOR :IND_A FROM T", {"IND_A"}, {"IND"}},
      {"SELECT A INTO :x indicator :b FROM T", {"x", "b"}, {"b"}},
      {"SELECT A FROM T WHERE X = :NULL AND Y = :null AND Z = :Indicator", {}, {}},
      {"SELECT A FROM T WHERE X = :1ST AND Y = : X", {}, {}},
      // A qualified host variable names the field, not its group.
      {"SELECT A FROM T WHERE X = :WS-REC.FLD", {"FLD OF WS-REC"}, {}},
      {"SELECT A FROM T WHERE X = :A.B.C", {"C OF B OF A"}, {}},
      {"SELECT A INTO :DCLEMP.SALARY:IND-SAL FROM T", {"SALARY OF DCLEMP", "IND-SAL"}, {"IND-SAL"}},
      {"SELECT A INTO :R.F:R.FI FROM T", {"F OF R", "FI OF R"}, {"FI OF R"}},
      {"SELECT A INTO :R.F:R.FI FROM T -- \u00e9", {"F OF R", "FI OF R"}, {"FI OF R"}},
      {"SELECT A INTO :R.F INDICATOR :R.FI FROM T", {"F OF R", "FI OF R"}, {"FI OF R"}},
      {"SELECT A INTO :R.F INDICATOR :R.FI FROM T -- \u00e9", {"F OF R", "FI OF R"}, {"FI OF R"}},
      {"SELECT A FROM T WHERE X = :REC. AND Y = :R.1", {"REC", "R"}, {}},
      {"SELECT A FROM T WHERE X = ':NOT' -- :NOR\n AND Y = 1", {}, {}},
      {"SELECT A FROM T WHERE ID = :WS-ID AND X = :_Y", {"WS-ID"}, {}},
  };
  // Order matters in both lists. For ":A INDICATOR :B, :C:D" the indicators are D, then B: those
  // attached by a colon come before those introduced by the word. The rows that end in a non-ASCII
  // comment repeat an earlier statement and must give the same answer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto n = node(c.sql);
    EXPECT_EQ(n->host_variables, c.hosts);
    EXPECT_EQ(n->null_indicators, c.indicators);
  }
  // Adding by hand follows the same rule as the analysis: the second "A" changes nothing, while
  // "a" is a new name.
  auto n = node("SELECT A FROM T WHERE X = :A");
  n->add_host_variable("A");
  n->add_host_variable("a");
  EXPECT_EQ(n->host_variables, (V{"A", "a"}));
}

TEST(SqlNode, IntoList) {
  // Unlike host_variables, this list keeps repeats, because each entry stands for one received
  // column: INTO :X, :X gives X twice. Only the first INTO of a UNION counts, the INTO of an
  // INSERT is no list at all, and an item that is no valid name, such as :1A, is passed over
  // without ending the list.
  struct {
    const char* sql;
    V into;
  } cases[] = {
      {"SELECT A, B INTO :X, :Y FROM T", {"X", "Y"}},
      {"FETCH C1 INTO :A, :B", {"A", "B"}},
      {"select a into :x , :y from t", {"x", "y"}},
      {"INSERT INTO T (A) VALUES (:X)", {}},
      // An indicator belongs to the item before it; the list goes on after it.
      {"SELECT A INTO :X:XI, :Y FROM T", {"X", "Y"}},
      {"SELECT A INTO :X INDICATOR :XI, :Y FROM T", {"X", "Y"}},
      {"SELECT C1, C2 INTO :A :AI, :B FROM T", {"A", "B"}},
      {"SELECT C1, C2 INTO :A, :B indicator:BI, :C:CI FROM T", {"A", "B", "C"}},
      {"SELECT C1 INTO :A INDICATOR FROM T", {"A"}},
      {"SELECT A INTO :X, :X FROM T", {"X", "X"}},
      {"SELECT A INTO :1A, :B FROM T", {"B"}},
      {"SELECT A INTO :P FROM T UNION SELECT B INTO :Q FROM U", {"P"}},
      // Qualified items, with and without indicators, keep the list going.
      {"SELECT A, B INTO :DCLEMP.SALARY:IND-SAL, :DCLEMP.HIRED FROM T",
       {"SALARY OF DCLEMP", "HIRED OF DCLEMP"}},
      {"SELECT A, B INTO :R.A INDICATOR :R.AI, :B FROM T -- \u00e9", {"A OF R", "B"}},
      {"FETCH C1 INTO :R.A, :R.B", {"A OF R", "B OF R"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(node(c.sql)->into_variables, c.into);
  }
}

TEST(SqlNode, CursorAndPreparedNames) {
  // Names keep the case of the source. A cursor name and a prepared name never occur together in
  // these rows, and an absent name is nullopt, not an empty string. Words inside literals or host
  // variables must not count: :FROM-DATE does not start a FROM, and 'OPEN C9' opens nothing.
  struct {
    const char* sql;
    std::optional<std::string> cursor;
    std::optional<std::string> prepared;
  } cases[] = {
      {"DECLARE C1 CURSOR FOR SELECT A FROM T", "C1", std::nullopt},
      {"DECLARE c1 CURSOR WITH HOLD FOR SELECT A FROM T", "c1", std::nullopt},
      // Scroll attributes stand between the name and CURSOR.
      {"DECLARE C1 SCROLL CURSOR FOR SELECT A FROM T", "C1", std::nullopt},
      {"DECLARE C9 INSENSITIVE SCROLL CURSOR WITH HOLD FOR SELECT A FROM T", "C9", std::nullopt},
      {"DECLARE C9 SENSITIVE STATIC\n SCROLL CURSOR FOR SELECT A FROM T", "C9", std::nullopt},
      {"DECLARE C9 NO SCROLL CURSOR FOR SELECT A FROM T", "C9", std::nullopt},
      {"DECLARE C9 SCROLL TABLE", std::nullopt, std::nullopt},
      // Text beyond ASCII takes the pattern's road, with the same answers.
      {"DECLARE C9 SENSITIVE DYNAMIC SCROLL CURSOR FOR SELECT A FROM T WHERE B = '\u00e9'", "C9",
       std::nullopt},
      // Any orientation before FROM names the cursor after it.
      {"FETCH ABSOLUTE 3 FROM C9 INTO :A", "C9", std::nullopt},
      {"FETCH RELATIVE -1 FROM C9 INTO :A", "C9", std::nullopt},
      {"FETCH NEXT ROWSET FROM C9 FOR 10 ROWS INTO :A", "C9", std::nullopt},
      {"FETCH SENSITIVE ROWSET STARTING AT ABSOLUTE :N FROM C9", "C9", std::nullopt},
      {"FETCH ABSOLUTE :N FROM C9 INTO :A -- \u00e9", "C9", std::nullopt},
      {"FETCH C1 INTO :FROM-DATE", "C1", std::nullopt},
      {"FETCH C1 INTO :A", "C1", std::nullopt},
      {"FETCH NEXT FROM C1 INTO :A", "C1", std::nullopt},
      {"FETCH FROM C1", "C1", std::nullopt},
      {"FETCH NEXT C1", "C1", std::nullopt},
      {"fetch next from c1", "c1", std::nullopt},
      // Every direction word may precede the cursor name.
      {"FETCH PRIOR FROM C1 INTO :A", "C1", std::nullopt},
      {"FETCH LAST FROM C1", "C1", std::nullopt},
      {"FETCH NEXT", std::nullopt, std::nullopt},
      {"OPEN C1 USING :X", "C1", std::nullopt},
      {"CLOSE C1", "C1", std::nullopt},
      {"PREPARE S1 FROM :TXT", std::nullopt, "S1"},
      {"PREPARE S1 INTO :DA FROM :TXT", std::nullopt, std::nullopt},
      {"EXECUTE S1 USING :A", std::nullopt, "S1"},
      // EXECUTE IMMEDIATE runs a text; it names no prepared statement.
      {"EXECUTE IMMEDIATE :TXT", std::nullopt, std::nullopt},
      {"execute immediate 'DELETE FROM T'", std::nullopt, std::nullopt},
      {"SELECT A FROM T WHERE B = 'OPEN C9'", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto n = node(c.sql);
    // Comparing optionals checks both presence and value, so a row with nullopt fails if any name
    // at all is found.
    EXPECT_EQ(n->cursor_name, c.cursor);
    EXPECT_EQ(n->prepared_statement_name, c.prepared);
  }
}

TEST(SqlNode, Tables) {
  // The expected order is not plain text order. In a query the names right after each FROM come
  // first, at any depth, then the names after commas and JOINs. In the row with T1 to T5 the two
  // FROMs give T1 and T4, and the commas then add T2, T3 and T5. Names are compared with case, so
  // Emp and EMP are both listed.
  struct {
    const char* sql;
    V tables;
  } cases[] = {
      {"SELECT E.NAME, D.NAME INTO :N1, :N2 FROM EMP E, DEPT D WHERE E.DNO = D.DNO",
       {"EMP", "DEPT"}},
      {"SELECT * FROM A AS X, B AS Y", {"A", "B"}},
      {"SELECT * FROM ORDERS O JOIN ITEMS I ON O.ID = I.OID WHERE O.ID IN (SELECT ID FROM HOLDS)",
       {"ORDERS", "HOLDS", "ITEMS"}},
      {"select name from emp", {"emp"}},
      // What a statement reads is listed after what it changes.
      {"INSERT INTO HIST (ID, AMT) SELECT ID, AMT FROM CURR", {"HIST", "CURR"}},
      {"INSERT INTO HIST SELECT C.ID FROM CURR C JOIN OLD O ON C.ID = O.ID, NEWER N",
       {"HIST", "CURR", "OLD", "NEWER"}},
      {"INSERT INTO HIST VALUES (EXTRACT(YEAR FROM CURRENT DATE))", {"HIST"}},
      {"UPDATE EMP SET SAL = 0 WHERE DNO IN (SELECT DNO FROM DEPT)", {"EMP", "DEPT"}},
      {"UPDATE EMP E SET SAL = (SELECT AVG(SAL) FROM EMP2, EMP3 WHERE EMP2.K = E.K)",
       {"EMP", "EMP2", "EMP3"}},
      {"DELETE FROM EMP WHERE DNO IN (SELECT D.DNO FROM DEPT D INNER JOIN LOC L ON D.L = L.L)",
       {"EMP", "DEPT", "LOC"}},
      {"MERGE INTO ACCT AS A USING TXN AS T ON A.ID = T.ID WHEN MATCHED THEN UPDATE SET A.B = T.B",
       {"ACCT", "TXN"}},
      {"MERGE INTO ACCT A USING (SELECT ID, B FROM TXN WHERE D = :D) T ON A.ID = T.ID "
       "WHEN NOT MATCHED THEN INSERT (ID, B) VALUES (T.ID, T.B)",
       {"ACCT", "TXN"}},
      {"SET :N = (SELECT COUNT(*) FROM EMP)", {"EMP"}},
      {"SELECT A FROM (SELECT A FROM T1 X, T2 Y) Z, T3 WHERE B IN (SELECT B FROM T4, T5)",
       {"T1", "T4", "T2", "T3", "T5"}},
      {"SELECT A FROM T1 WHERE B IN ((SELECT B FROM T2) UNION SELECT B FROM T3)",
       {"T1", "T2", "T3"}},
      {"DELETE FROM EMP AS E WHERE E.ID = 1", {"EMP"}},
      {"SELECT X FROM (SELECT A AS X FROM T) S", {"T"}},
      {"DELETE FROM WHERE ID = 1", {}},
      {"FETCH C1 INTO :A", {}},
      {"PREPARE S1 FROM :STMT", {}},
      {"OPEN C1", {}},
      {"SELECT A FROM T FOR UPDATE OF A", {"T"}},
      {"SELECT * FROM Emp JOIN EMP B ON Emp.ID = B.BOSS", {"Emp", "EMP"}},
      // No phantom tables: qualified names whole, correlation names and
      // words ending in FROM are no tables, nor are words inside literals
      // or the FROM of a function call.
      {"SELECT * FROM PAY.EMP", {"PAY.EMP"}},
      {"INSERT INTO PAY.HIST VALUES (:A)", {"PAY.HIST"}},
      {"SELECT VALID_FROM VF FROM HIST", {"HIST"}},
      {"SELECT A FROM HIST H WHERE H.X = 1", {"HIST"}},
      {"SELECT NAME FROM EMP WHERE CODE = 'FROM X'", {"EMP"}},
      {"SELECT EXTRACT(YEAR FROM HIRED) FROM EMP", {"EMP"}},
      {"SELECT A FROM MY-TAB", {"MY-TAB"}},
      {"SELECT A FROM T WHERE :WS-FROM X = 1", {"T"}},
      // The names a WITH defines are no tables; the tables they read are.
      {"WITH X AS (SELECT A FROM T1 WHERE B = :B) SELECT COUNT(*) INTO :N FROM X", {"T1"}},
      {"WITH X (C) AS (SELECT A FROM T1), Y AS (SELECT C FROM X JOIN T2 ON 1 = 1)\n"
       "SELECT C FROM Y, T3",
       {"T1", "T2", "T3"}},
      // Table functions and data-change tables are no tables; the table a
      // nested INSERT, UPDATE or DELETE changes is.
      {"SELECT X INTO :X FROM TABLE(MYFN(:A)) AS F", {}},
      {"SELECT X FROM T1 JOIN TABLE(MYFN(1)) AS F ON 1 = 1, UNNEST(:ARR) AS U (Y)", {"T1"}},
      {"SELECT X FROM T1, LATERAL (SELECT Y FROM T2 WHERE T2.K = T1.K) AS L", {"T1", "T2"}},
      {"SELECT ID INTO :ID FROM FINAL TABLE (INSERT INTO LOGT (X) VALUES (:V))", {"LOGT"}},
      {"SELECT ID INTO :ID FROM FINAL TABLE (INSERT INTO LOGT SELECT A FROM SRC)", {"LOGT", "SRC"}},
      {"SELECT X INTO :X FROM OLD TABLE (DELETE FROM QUEUET WHERE ID = 1)", {"QUEUET"}},
      {"SELECT X INTO :X FROM NEW TABLE (UPDATE PAY.CTR SET X = X + 1)", {"PAY.CTR"}},
  };
  // The vectors are compared whole, so a table listed twice, a correlation name or a changed order
  // all fail.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(node(c.sql)->tables, c.tables);
  }
  // The kind, the columns and the INTO list must come from the main SELECT after the WITH part.
  // The inner SELECT has the single column A, so finding A and B shows which list was read;
  // DISTINCT is no column.
  auto with = node("WITH X AS (SELECT A FROM T1) SELECT DISTINCT A, B INTO :A, :B FROM X");
  EXPECT_EQ(with->sql_type(), "SELECT");
  EXPECT_EQ(with->select_columns, (V{"A", "B"}));
  EXPECT_EQ(with->into_variables, (V{"A", "B"}));
}

// The one table a statement changes, how, and whether it reads it too.
TEST(SqlNode, TargetTable) {
  // The three flags stand for insert, update and delete, in that order; a MERGE may set all of
  // them. `read` is true only when the target also appears as a source: DELETE FROM T with a
  // subquery on T sets it, while UPDATE CTR SET X = X + 1 does not, though it uses its own column.
  struct {
    const char* sql;
    std::optional<std::string> target;
    SQLTableChanges changes;
    bool read;
  } cases[] = {
      {"INSERT INTO PAY.HIST (A) SELECT A FROM CURR", "PAY.HIST", {true, false, false}, false},
      {"INSERT INTO T SELECT A + 1 FROM T", "T", {true, false, false}, true},
      {"UPDATE T SET A = (SELECT MAX(A) FROM U)", "T", {false, true, false}, false},
      {"DELETE FROM T X WHERE X.K IN (SELECT K FROM T)", "T", {false, false, true}, true},
      {"MERGE INTO T USING U ON T.K = U.K WHEN MATCHED THEN UPDATE SET A = U.A "
       "WHEN MATCHED AND U.D = 1 THEN DELETE WHEN NOT MATCHED THEN INSERT VALUES (U.K)",
       "T",
       {true, true, true},
       false},
      {"SELECT A INTO :A FROM T", std::nullopt, {}, false},
      // A SELECT from a data-change table changes what its statement names.
      {"SELECT ID INTO :ID FROM FINAL TABLE (INSERT INTO LOGT (X) VALUES (:V))",
       "LOGT",
       {true, false, false},
       false},
      {"SELECT X INTO :X FROM OLD TABLE (DELETE FROM Q WHERE K IN (SELECT K FROM Q))",
       "Q",
       {false, false, true},
       true},
      {"SELECT X INTO :X FROM NEW TABLE (UPDATE CTR SET X = X + 1)",
       "CTR",
       {false, true, false},
       false},
      {"DECLARE C1 CURSOR FOR SELECT A FROM T FOR UPDATE OF A", std::nullopt, {}, false},
      {"FETCH C1 INTO :A", std::nullopt, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    // Goes through parse_exec_sql, so the specialised classes are covered too: the cursor declared
    // FOR UPDATE and the FETCH must both report no target.
    auto n = parse_exec_sql(c.sql, kLoc);
    EXPECT_EQ(n->target_table, c.target);
    EXPECT_EQ(n->target_changes, c.changes);
    EXPECT_EQ(n->target_read, c.read);
  }
}

TEST(SqlNode, WherePresentOnlyAtTopLevel) {
  EXPECT_TRUE(node("SELECT A FROM T WHERE B = 1")->where_present);
  EXPECT_TRUE(node("select a from t where b = 1")->where_present);
  // Apart from the first text, each of these holds the word WHERE in a place that is no clause of
  // the outer statement: a subquery, a comment, a literal, a host variable and a qualified column.
  for (const char* sql : {"SELECT A FROM T", "SELECT A FROM (SELECT B FROM U WHERE C = 1) X",
                          "SELECT A FROM T -- WHERE\n", "SELECT 'WHERE' FROM T",
                          "SELECT A FROM T ORDER BY :WHERE", "SELECT T.WHERE FROM T"}) {
    EXPECT_FALSE(node(sql)->where_present) << sql;
  }
  // The SELECT inside an INSERT feeds the insert, so its columns are not reported as select
  // columns.
  EXPECT_TRUE(node("INSERT INTO T SELECT A FROM U")->select_columns.empty());
}

TEST(SqlNode, StructuredOutputOfThePlainNode) {
  auto open = node("OPEN C1");
  // The members are table, query and cursor, in that order. Cursor statements put their summary in
  // the third and leave the other two unset.
  EXPECT_EQ(open->get_structured_output(),
            (SQLStatementInfo{std::nullopt, std::nullopt, "OPEN C1"}));
  EXPECT_EQ(node("CLOSE C1")->get_structured_output().cursor, "CLOSE C1");

  // The base class handles FETCH by itself as well. The colon is written once before the joined
  // names, giving ":WS-A,WS-B", and readers of the summary depend on that exact form.
  ExecSQLStatement fetch(kLoc);
  fetch.set_sql_text("FETCH C1 INTO :WS-A, :WS-B");
  EXPECT_EQ(fetch.get_structured_output().cursor, "FETCH :WS-A,WS-B FROM C1");
  // Without an INTO list the base summary drops both the names and the word FROM. FetchStatement
  // words the same case differently, as "FETCH FROM C1".
  EXPECT_EQ(node("FETCH C1")->get_structured_output().cursor, "FETCH C1");
  // OPEN with no cursor name gives an entirely empty summary, not a summary with a placeholder.
  EXPECT_EQ(node("OPEN")->get_structured_output(), SQLStatementInfo{});

  auto select = node("SELECT A FROM T");
  EXPECT_EQ(select->get_structured_output(),
            (SQLStatementInfo{"T", "SELECT A FROM T", std::nullopt}));

  // The query is what follows FOR, up to the end of the text, so the FOR UPDATE clause belongs to
  // it. With no SELECT after CURSOR the query stays unset.
  auto cursor = node("DECLARE C1 CURSOR FOR SELECT A FROM T FOR UPDATE OF A");
  EXPECT_EQ(cursor->get_structured_output().cursor, "DECLARE C1 CURSOR");
  EXPECT_EQ(cursor->get_structured_output().query, "SELECT A FROM T FOR UPDATE OF A");
  EXPECT_FALSE(node("DECLARE C1 CURSOR")->get_structured_output().query.has_value());
}

TEST(Db2Mapping, PicturesAndUsages) {
  using O = std::optional<std::int64_t>;
  // A decimal splits its precision: DECIMAL(7,2) has 7 - 2 = 5 whole digits, hence S9(5)V9(2), and
  // DECIMAL(5,5) has none, hence SV9(5). A missing or zero precision counts as 9, so (0,2) gives
  // S9(7)V9(2). Character types fall back to length 1 for a missing or zero length. Types of fixed
  // size ignore the numbers passed in.
  struct {
    const char* type;
    O length, precision, scale;
    std::optional<std::string> pic;
    const char* usage;
  } cases[] = {
      {"decimal", {}, 7, 2, "S9(5)V9(2)", "COMP-3"},
      {"Decimal", {}, 7, {}, "S9(7)", "COMP-3"},
      {"DECIMAL", {}, {}, {}, "S9(9)", "COMP-3"},
      {" DECIMAL", {}, 7, 2, std::nullopt, "DISPLAY"},
      {"DECIMAL", {}, 5, 5, "SV9(5)", "COMP-3"},
      {"DECIMAL", {}, 0, 2, "S9(7)V9(2)", "COMP-3"},
      {"NUMERIC", {}, 11, 0, "S9(11)", "COMP-3"},
      {"DEC", {}, 3, 1, "S9(2)V9(1)", "COMP-3"},
      {"NUM", {}, 1, 1, "SV9(1)", "COMP-3"},
      {"CHAR", {}, {}, {}, "X(1)", "DISPLAY"},
      {"CHAR", 0, {}, {}, "X(1)", "DISPLAY"},
      {"VARCHAR", 255, {}, {}, "X(255)", "DISPLAY"},
      {"CLOB", 1048576, {}, {}, "X(1048576)", "DISPLAY"},
      {"INTEGER", 4, 7, 1, "S9(9)", "COMP"},
      {"INT", {}, {}, {}, "S9(9)", "COMP"},
      {"SMALLINT", {}, {}, {}, "S9(4)", "COMP"},
      {"BIGINT", {}, {}, {}, "S9(18)", "COMP"},
      {"FLOAT", {}, {}, {}, "COMP-1", "COMP-1"},
      {"REAL", {}, {}, {}, "COMP-1", "COMP-1"},
      {"DOUBLE", {}, {}, {}, "COMP-2", "COMP-2"},
      {"DATE", 3, {}, {}, "X(10)", "DISPLAY"},
      {"TIME", {}, {}, {}, "X(8)", "DISPLAY"},
      {"TIMESTAMP", {}, {}, {}, "X(26)", "DISPLAY"},
      {"BLOB", 100, {}, {}, std::nullopt, "DISPLAY"},
      {"GRAPHIC", {}, {}, {}, std::nullopt, "DISPLAY"},
      {"DECFLOAT", {}, {}, {}, std::nullopt, "DISPLAY"},
  };
  // Case is ignored but blanks are not: " DECIMAL" is an unknown type, and unknown types get no
  // picture and the usage DISPLAY.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(db2_type_to_cobol_pic(c.type, c.length, c.precision, c.scale), c.pic);
    EXPECT_EQ(db2_type_to_cobol_usage(c.type), c.usage);
  }
}

TEST(Db2Mapping, DecimalChecks) {
  // The order of the checks shows in the messages. With precision -1 and scale 2 the scale also
  // exceeds the precision, yet the negative precision is reported; with both negative, the
  // precision is again named first.
  struct {
    std::int64_t precision, scale;
    const char* message;
  } cases[] = {
      {3, 5, "Invalid DECIMAL definition: scale (5) cannot exceed precision (3)"},
      {-1, 2, "Invalid DECIMAL precision: -1"},
      {-1, -2, "Invalid DECIMAL precision: -1"},
      {5, -2, "Invalid DECIMAL scale: -2"},
  };
  for (const auto& c : cases) {
    try {
      db2_type_to_cobol_pic("DECIMAL", std::nullopt, c.precision, c.scale);
      // Reached only when the call did not throw. Without it a missing check would let the row
      // pass unnoticed.
      ADD_FAILURE() << "no error for " << c.message;
    } catch (const InvalidValueError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(DeclareTable, ColumnsNamesAndForm) {
  // Commas inside parentheses must not split a column, as in DECIMAL(9, 2). Entries that do not
  // read as a name followed by a type are dropped: EMP-NO for its hyphen, 9X for its leading
  // digit, LONELY for want of a type, and the empty entry after the last comma.
  auto n = parse_exec_sql(
      "DECLARE EMP TABLE ( EMPNO CHAR(6) NOT NULL, SALARY DECIMAL(9, 2),\n"
      "  HIREDATE DATE, AMOUNT DECIMAL ( 9 , 2 ), NOTE CHAR(10) FOR BIT DATA NOT NULL,\n"
      "  FLAG CHAR(1) NOT NULL WITH DEFAULT, D2 DOUBLE PRECISION, V CHARACTER VARYING(20),\n"
      "  B BLOB(100K), EMP-NO CHAR(6), 9X INT, LONELY, PRIMARY KEY (EMPNO), )",
      kLoc);
  auto* t = dynamic_cast<DeclareTableStatement*>(n.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->table_name, "EMP");
  EXPECT_EQ(t->tables, V{"EMP"});
  EXPECT_EQ(t->sql_type(), "DECLARE TABLE");
  // Two separate labels: sql_type is the kind of SQL, with a blank, and statement_type is the
  // node's own type, with a hyphen.
  EXPECT_EQ(t->statement_type, "DECLARE-TABLE");
  // Collected apart so that a failure shows the complete list of names or types instead of a
  // single differing column.
  V names, types;
  for (const auto& c : t->columns) {
    names.push_back(c.name);
    types.push_back(c.db2_type);
  }
  // A table constraint is not told apart from a column: PRIMARY KEY (EMPNO) comes out as a column
  // PRIMARY of type KEY. The types below must line up with these names by position.
  EXPECT_EQ(names, (V{"EMPNO", "SALARY", "HIREDATE", "AMOUNT", "NOTE", "FLAG", "D2", "V", "B",
                      "PRIMARY"}));
  EXPECT_EQ(types, (V{"CHAR", "DECIMAL", "DATE", "DECIMAL", "CHAR", "CHAR", "DOUBLE", "CHARACTER",
                      "BLOB", "KEY"}));
  // The arguments after the type are length, precision, scale and nullable. For CHAR(6) the number
  // goes to the length, while a DECIMAL puts its numbers in precision and scale.
  EXPECT_EQ(t->columns[0],
            DB2ColumnDefinition("EMPNO", "CHAR", 6, std::nullopt, std::nullopt, false));
  EXPECT_EQ(t->columns[1].precision, 9);
  EXPECT_EQ(t->columns[1].scale, 2);
  // A column may be null unless its definition says NOT NULL.
  EXPECT_TRUE(t->columns[1].nullable);
  // Blanks around the parentheses and the comma make no difference: 9 digits less 2 decimals leave
  // 7 whole digits.
  EXPECT_EQ(t->columns[3].cobol_picture, "S9(7)V9(2)");
  // NOT NULL after FOR BIT DATA still makes the column not nullable.
  EXPECT_FALSE(t->columns[4].nullable);
  EXPECT_FALSE(t->columns[5].nullable);
  EXPECT_TRUE(t->columns[6].nullable);
  // The type is one word, so in CHARACTER VARYING(20) the number does not directly follow the type
  // and gives no length. In BLOB(100K) the size is not a bare number and is left out as well.
  EXPECT_FALSE(t->columns[7].length.has_value());
  EXPECT_FALSE(t->columns[8].length.has_value());

  // The form holds the derived picture and usage beside the DB2 values, and writes absent numbers
  // as null.
  EXPECT_EQ(t->columns[0].to_dict(), (Json{{"name", "EMPNO"},
                                           {"db2_type", "CHAR"},
                                           {"length", 6},
                                           {"precision", nullptr},
                                           {"scale", nullptr},
                                           {"nullable", false},
                                           {"cobol_picture", "X(6)"},
                                           {"cobol_usage", "DISPLAY"}}));
  // The keys of the subclass follow the common ones, so the common list is extended here rather
  // than written out again.
  V keys = kSqlKeys;
  keys.insert(keys.end(), {"table_name", "columns"});
  const Json form = t->to_dict();
  EXPECT_EQ(keys_of(form), keys);
  EXPECT_EQ(form["structured_output"]["table"], "EMP");

  // Setting a new text on a used node must replace the columns, not add to the ten already there.
  // The table name is put in upper case, while the column name keeps its own.
  t->set_sql_text("declare emp2 table (name varchar(20) not null)");
  EXPECT_EQ(t->table_name, "EMP2");
  ASSERT_EQ(t->columns.size(), 1u);
  EXPECT_EQ(t->columns[0].name, "name");
  EXPECT_FALSE(t->columns[0].nullable);
}

TEST(DeclareTable, SchemaQualifiedNameAndNoParentheses) {
  // The schema and the underscore both belong to the table name, which is taken whole.
  auto n =
      parse_exec_sql("DECLARE CARDDEMO.TRANSACTION_TYPE TABLE (TR_TYPE CHAR(2) NOT NULL)", kLoc);
  auto* t = dynamic_cast<DeclareTableStatement*>(n.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->table_name, "CARDDEMO.TRANSACTION_TYPE");
  EXPECT_EQ(t->columns.size(), 1u);

  // A declaration without a column list is still a table node, with no columns.
  auto bare = parse_exec_sql("DECLARE T1 TABLE", kLoc);
  EXPECT_TRUE(dynamic_cast<DeclareTableStatement*>(bare.get())->columns.empty());
}

TEST(DeclareTable, MalformedDecimalColumnIsKeptWithAWarning) {
  // The same check that throws when the mapping is called directly must not stop a parse. The
  // faulty column is kept without a picture, its usage is still set because that needs only the
  // type, and the columns after it are mapped as usual.
  std::vector<std::string> warnings;
  auto n =
      parse_exec_sql("DECLARE T TABLE (A CHAR(2), AMT DECIMAL(3, 5), B INTEGER)", kLoc, &warnings);
  auto* t = dynamic_cast<DeclareTableStatement*>(n.get());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->columns.size(), 3u);
  EXPECT_EQ(t->columns[1].name, "AMT");
  EXPECT_FALSE(t->columns[1].cobol_picture.has_value());
  EXPECT_EQ(t->columns[1].cobol_usage, "COMP-3");
  EXPECT_EQ(t->columns[2].cobol_picture, "S9(9)");
  // The location given to the parser is put before the column name and the message. The text
  // reaches the caller's vector and the node's own list alike.
  EXPECT_EQ(warnings,
            V{"Line 40, Column 12: column AMT: Invalid DECIMAL definition: scale (5) cannot exceed "
              "precision (3)"});
  EXPECT_EQ(t->warnings, warnings);
}

TEST(SpecialisedNodes, CursorFetchDynamicAndTransaction) {
  // The line break between WITH and HOLD is deliberate input: the option is recorded as "WITH
  // HOLD" with one blank, however the words were spaced.
  auto cursor =
      parse_exec_sql("DECLARE C1 CURSOR WITH\n HOLD FOR SELECT A FROM T FOR UPDATE OF A", kLoc);
  auto* dc = dynamic_cast<DeclareCursorStatement*>(cursor.get());
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->cursor_options, (V{"WITH HOLD", "FOR UPDATE"}));
  EXPECT_EQ(dc->select_statement, "SELECT A FROM T FOR UPDATE OF A");
  V keys = kSqlKeys;
  keys.insert(keys.end(), {"select_statement", "cursor_options"});
  EXPECT_EQ(keys_of(dc->to_dict()), keys);
  // Options are compared with case: the first call repeats an entry and adds nothing, the second
  // adds "with hold", so two become three.
  dc->add_cursor_option("WITH HOLD");
  dc->add_cursor_option("with hold");
  EXPECT_EQ(dc->cursor_options.size(), 3u);

  // Keywords are recognised in lower case, and both the cursor name and the query keep the case of
  // the source.
  auto lower = parse_exec_sql("  declare c1 cursor for\n select a from t", kLoc);
  auto* lc = dynamic_cast<DeclareCursorStatement*>(lower.get());
  ASSERT_NE(lc, nullptr);
  EXPECT_EQ(lc->cursor_name, "c1");
  EXPECT_EQ(lc->select_statement, "select a from t");
  EXPECT_TRUE(lc->cursor_options.empty());

  auto scroll = parse_exec_sql("DECLARE C1 SCROLL CURSOR FOR SELECT A FROM T", kLoc);
  EXPECT_EQ(dynamic_cast<DeclareCursorStatement*>(scroll.get())->get_structured_output().cursor,
            "DECLARE C1 CURSOR");
  // A declaration with no name still becomes a cursor node. The word CURSOR must not be taken for
  // the name, and the summary puts UNKNOWN in its place.
  auto unnamed = parse_exec_sql("DECLARE CURSOR FOR SELECT A FROM T", kLoc);
  EXPECT_EQ(dynamic_cast<DeclareCursorStatement*>(unnamed.get())->get_structured_output().cursor,
            "DECLARE UNKNOWN CURSOR");

  // set_select_statement works without any SQL text on the node: it trims the query and reads the
  // tables from it. The literal 'FROM X' must not add a second table.
  DeclareCursorStatement manual(kLoc);
  manual.set_select_statement("  SELECT NAME FROM EMP WHERE CODE = 'FROM X'  ");
  EXPECT_EQ(manual.select_statement, "SELECT NAME FROM EMP WHERE CODE = 'FROM X'");
  EXPECT_EQ(manual.tables, V{"EMP"});

  auto fetch = parse_exec_sql("FETCH C1 INTO :A, :B", kLoc);
  auto* f = dynamic_cast<FetchStatement*>(fetch.get());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->get_structured_output().cursor, "FETCH :A,B FROM C1");
  EXPECT_EQ(f->fetch_direction, "NEXT");
  // fetch_count is part of the form even when unset, and it stands last.
  const Json ff = f->to_dict();
  EXPECT_EQ(ff["fetch_direction"], "NEXT");
  EXPECT_TRUE(ff["fetch_count"].is_null());
  EXPECT_EQ(keys_of(ff).back(), "fetch_count");
  EXPECT_EQ(as<FetchStatement>("FETCH NEXT FROM C1")->get_structured_output().cursor,
            "FETCH FROM C1");
  // The orientation word, wherever it stands before FROM.
  for (const auto& [sql, direction] : std::vector<std::pair<std::string, std::string>>{
           {"FETCH PRIOR FROM C9 INTO :A", "PRIOR"},
           {"FETCH ABSOLUTE 3 FROM C9 INTO :A", "ABSOLUTE"},
           {"FETCH RELATIVE -1 FROM C9 INTO :A", "RELATIVE"},
           {"FETCH CURRENT FROM C9 INTO :A", "CURRENT"},
           {"FETCH NEXT ROWSET FROM C9 FOR 10 ROWS INTO :A", "NEXT"},
           {"FETCH SENSITIVE ROWSET STARTING AT ABSOLUTE :N FROM C9", "ABSOLUTE"},
           {"FETCH C9 INTO :LAST", "NEXT"}}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(as<FetchStatement>(sql)->fetch_direction, direction);
  }
  // A node that was never given text still has a summary, with UNKNOWN for the cursor name.
  FetchStatement bare(kLoc);
  EXPECT_EQ(bare.get_structured_output().cursor, "FETCH FROM UNKNOWN");
  // Directions are stored in upper case, whichever way they are passed in.
  bare.set_fetch_direction("prior");
  EXPECT_EQ(bare.fetch_direction, "PRIOR");

  // Repeated variables are listed once here, unlike in an INTO list: A, B, A gives A and B.
  auto exec = parse_exec_sql("EXECUTE S1 USING :A, :B, :A", kLoc);
  auto* d = dynamic_cast<DynamicSQLStatement*>(exec.get());
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->using_variables, (V{"A", "B"}));
  EXPECT_EQ(d->sql_type(), "EXECUTE");
  // Running a prepared statement carries no SQL text of its own, so the field stays unset.
  EXPECT_FALSE(d->dynamic_sql_text.has_value());
  // An indicator belongs to the item before it; the list goes on after it.
  for (const auto& [sql, using_vars] : std::vector<std::pair<const char*, V>>{
           {"EXECUTE S1 USING :A:IND-A, :B", {"A", "B"}},
           {"EXECUTE S1 USING :A INDICATOR :IA, :R.B", {"A", "B OF R"}},
           {"EXECUTE S1 USING :A:IA, :B -- \u00e9", {"A", "B"}},
       }) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(as<DynamicSQLStatement>(sql)->using_variables, using_vars);
  }

  auto rollback = parse_exec_sql("ROLLBACK WORK TO SAVEPOINT SP1", kLoc);
  auto* tc = dynamic_cast<TransactionControlStatement*>(rollback.get());
  ASSERT_NE(tc, nullptr);
  EXPECT_TRUE(tc->is_work);
  EXPECT_EQ(tc->savepoint_name, "SP1");
  // Transaction statements put their whole text in the query member, with neither a table nor a
  // cursor.
  EXPECT_EQ(tc->get_structured_output(),
            (SQLStatementInfo{std::nullopt, "ROLLBACK WORK TO SAVEPOINT SP1", std::nullopt}));
  auto lower_rb = as<TransactionControlStatement>("rollback to savepoint sp1");
  EXPECT_EQ(lower_rb->savepoint_name, "sp1");
  EXPECT_FALSE(lower_rb->is_work);
  auto commit = as<TransactionControlStatement>("COMMIT");
  EXPECT_FALSE(commit->is_work);
  EXPECT_FALSE(commit->savepoint_name.has_value());
  EXPECT_TRUE(as<TransactionControlStatement>("COMMIT WORK")->is_work);
  // WORK is read as a word: a savepoint named WORKSP is not COMMIT WORK.
  auto worksp = as<TransactionControlStatement>("ROLLBACK TO SAVEPOINT WORKSP");
  EXPECT_FALSE(worksp->is_work);
  EXPECT_EQ(worksp->savepoint_name, "WORKSP");
}

TEST(ParseExecSql, ClassAndKindsAgree) {
  // Kinds depend on whole words in the right place. A column named CURSOR_POS must not turn a
  // table declaration into a cursor, FETCHX is no FETCH, and DECLARE S1 STATEMENT matches neither
  // declaration form and stays UNKNOWN.
  struct {
    const char* sql;
    const char* class_name;
    const char* statement_type;
    const char* sql_type;
  } cases[] = {
      {"", "ExecSQLStatement", "EXEC-SQL", "UNKNOWN"},
      {"   ", "ExecSQLStatement", "EXEC-SQL", "UNKNOWN"},
      {"DECLARE C1 CURSOR FOR SELECT A FROM T", "DeclareCursorStatement", "DECLARE-CURSOR",
       "DECLARE CURSOR"},
      {"DECLARE T1 TABLE (CURSOR_POS INTEGER, A CHAR(1))", "DeclareTableStatement", "DECLARE-TABLE",
       "DECLARE TABLE"},
      {"DECLARE GLOBAL TEMPORARY TABLE T1 (A INT)", "DeclareTableStatement", "DECLARE-TABLE",
       "DECLARE TABLE"},
      {"DECLARE S1 STATEMENT", "ExecSQLStatement", "EXEC-SQL", "UNKNOWN"},
      {"FETCH C1 INTO :A", "FetchStatement", "FETCH", "FETCH"},
      {"FETCHX C1", "ExecSQLStatement", "EXEC-SQL", "UNKNOWN"},
      {"PREPARE S1 FROM :STMT", "DynamicSQLStatement", "DYNAMIC-SQL", "PREPARE"},
      {"EXECUTE IMMEDIATE :STMT", "DynamicSQLStatement", "DYNAMIC-SQL", "EXECUTE"},
      {"COMMIT", "TransactionControlStatement", "TRANSACTION-CONTROL", "COMMIT"},
      {"ROLLBACK", "TransactionControlStatement", "TRANSACTION-CONTROL", "ROLLBACK"},
      {"OPEN C1", "ExecSQLStatement", "EXEC-SQL", "OPEN"},
      {"CLOSE C1", "ExecSQLStatement", "EXEC-SQL", "CLOSE"},
      {"SELECT A INTO :X FROM T", "ExecSQLStatement", "EXEC-SQL", "SELECT"},
      {"INCLUDE SQLCA", "ExecSQLStatement", "EXEC-SQL", "INCLUDE"},
      {"WHENEVER SQLERROR CONTINUE", "ExecSQLStatement", "EXEC-SQL", "WHENEVER"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto n = parse_exec_sql(c.sql, kLoc);
    // Even empty text gives a node, so callers may use the result without a null check in all
    // these cases.
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->class_name(), c.class_name);
    EXPECT_EQ(n->statement_type, c.statement_type);
    EXPECT_EQ(n->sql_type(), c.sql_type);
    EXPECT_EQ(n->location, kLoc);
  }
  // A search by the type EXEC-SQL finds the plain nodes only.
  EXPECT_TRUE(parse_exec_sql("OPEN C1", kLoc)->_matches_type("ExecSQLStatement"));
  // FETCH has a class of its own, and that class does not answer to the name of its base.
  EXPECT_FALSE(parse_exec_sql("FETCH C1", kLoc)->_matches_type("ExecSQLStatement"));
}

// A fresh node of the class of `n`.
std::shared_ptr<ExecSQLStatement> same_class(const ExecSQLStatement& n) {
  // Each cast asks for one specialised class. A class added to parse_exec_sql needs a line here
  // too, or its nodes fall through to the base.
  if (dynamic_cast<const DeclareCursorStatement*>(&n))
    return std::make_shared<DeclareCursorStatement>(kLoc);
  if (dynamic_cast<const DeclareTableStatement*>(&n))
    return std::make_shared<DeclareTableStatement>(kLoc);
  if (dynamic_cast<const FetchStatement*>(&n)) return std::make_shared<FetchStatement>(kLoc);
  if (dynamic_cast<const DynamicSQLStatement*>(&n))
    return std::make_shared<DynamicSQLStatement>(kLoc);
  if (dynamic_cast<const TransactionControlStatement*>(&n))
    return std::make_shared<TransactionControlStatement>(kLoc);
  // Reached when no cast fits. The base cannot be tested for like the others, because every node
  // is an ExecSQLStatement and the cast would succeed for all.
  return std::make_shared<ExecSQLStatement>(kLoc);
}

// parse_exec_sql hands the kind it read to the node it builds; the node's
// analysis must match a node of the same class that reads the text on its
// own.
TEST(ParseExecSql, NodeTakesTheSameKindItWouldRead) {
  // The texts cover the places where reading the kind could differ between the two ways: leading
  // blanks and comments, lower case, a keyword inside a literal, non-ASCII text and no text at
  // all.
  for (const char* sql :
       {"  select a into :x from t where b = 1 ", "-- note\nDECLARE C1 CURSOR FOR SELECT A FROM T",
        "\n fetch next c1 into :a", "DECLARE T1 TABLE (A CHAR(1))", "commit work",
        "EXECUTE IMMEDIATE :STMT", "'DECLARE' X", "SELECT \xC3\xA9 FROM T",
        "INSERT INTO T VALUES(1)", ""}) {
    SCOPED_TRACE(sql);
    auto built = parse_exec_sql(sql, kLoc);
    auto plain = same_class(*built);
    // Here the node has to find the kind by itself, with no help from the parser. It gets the same
    // untrimmed text.
    plain->set_sql_text(sql);
    // Guards the helper above: if same_class picked the wrong class, the comparisons that follow
    // would prove nothing.
    EXPECT_EQ(plain->class_name(), built->class_name());
    EXPECT_EQ(built->sql_type(), plain->sql_type());
    EXPECT_EQ(built->tables, plain->tables);
    EXPECT_EQ(built->host_variables, plain->host_variables);
    EXPECT_EQ(built->where_present, plain->where_present);
  }
}

// ASCII text is scanned by hand, other text matched by the patterns; a
// trailing non-ASCII word (which none of the patterns can take) sends the
// same statement down the second path, and the analysis must agree.
TEST(SqlNode, ScannedAndMatchedAnalysesAgree) {
  // The leading blank keeps the two UTF-8 bytes a word of their own. Joined to the last name of a
  // statement, they could change what is read there.
  const std::string wide = " \xC3\xA9";
  // Odd spellings are here on purpose, since two readers most easily part ways on them: missing
  // blanks around colons, a double colon, names starting with a digit, a trailing dot, signs such
  // as $ and #, and statements cut short after a keyword.
  for (const char* sql : {
           "SELECT A, B INTO :WS-A, :WS-B :IND-B FROM PAY.EMP E JOIN DEPT D ON E.D = D.D "
           "WHERE X = :Y INDICATOR :IND-Y",
           "select a into:x , :y from t where b=:b:ib",
           "SELECT A INTO :A,:B , :C-1 FROM MY-TAB, T2 WHERE VALID_FROM VF",
           "SELECT C1, C2, C3 INTO :A :AI, :B INDICATOR :BI, :C:CI FROM T",
           "SELECT X FROM (SELECT A FROM T) S WHERE Y IN (SELECT B FROM U)",
           "SELECT EXTRACT(YEAR FROM D) INTO :Y FROM CAL",
           "INSERT INTO HIST (ID) VALUES (:ID :IND, ::Q, :1A, :A_B-C)",
           "UPDATE PAY.EMP SET SAL = :S WHERE ID = :ID",
           "DELETE FROM T.X. WHERE K = :K",
           "DELETE FROM $T WHERE K = :K",
           "DELETE FROM T# WHERE K = 1",
           "OPEN C1",
           "CLOSE  c1",
           "FETCH NEXT FROM C1 INTO :A",
           "FETCH SENSITIVE NEXT C2 INTO :A, :B",
           "FETCH NEXT",
           "FETCH FROM",
           "fetch insensitive first from c3 into :a",
           "FETCH INSENSITIVE C4",
           "PREPARE S1 FROM :STMT",
           "PREPARE S1",
           "EXECUTE S1 USING :A, :B",
           "EXECUTE IMMEDIATE :STMT",
           "DECLARE C1 CURSOR WITH HOLD FOR SELECT A FROM T WHERE B = :B",
           "DECLARE C9 SCROLL CURSOR FOR SELECT * FROM U JOIN V ON U.K = V.K",
       }) {
    SCOPED_TRACE(sql);
    auto scanned = parse_exec_sql(sql, kLoc);
    auto matched = parse_exec_sql(sql + wide, kLoc);
    // No fixed answers are given. The test checks only that the two ways agree, so a mistake
    // common to both must be caught by the tests with expected values above.
    EXPECT_EQ(scanned->host_variables, matched->host_variables);
    EXPECT_EQ(scanned->null_indicators, matched->null_indicators);
    EXPECT_EQ(scanned->tables, matched->tables);
    EXPECT_EQ(scanned->into_variables, matched->into_variables);
    EXPECT_EQ(scanned->cursor_name, matched->cursor_name);
    EXPECT_EQ(scanned->prepared_statement_name, matched->prepared_statement_name);
    if (auto cursor = std::dynamic_pointer_cast<DeclareCursorStatement>(scanned)) {
      auto wide_cursor = std::dynamic_pointer_cast<DeclareCursorStatement>(matched);
      ASSERT_NE(wide_cursor, nullptr);
      // The query runs to the end of the text, so the second node's query also carries the added
      // word. It is appended to the first before comparing; "-" stands for a missing query on
      // either side.
      EXPECT_EQ(cursor->select_statement ? *cursor->select_statement + wide : "-",
                wide_cursor->select_statement ? *wide_cursor->select_statement : "-");
    }
    if (auto dynamic = std::dynamic_pointer_cast<DynamicSQLStatement>(scanned)) {
      // USING lists are read separately from the host variables, so they need their own
      // comparison.
      EXPECT_EQ(dynamic->using_variables,
                std::dynamic_pointer_cast<DynamicSQLStatement>(matched)->using_variables);
    }
  }
}

TEST(SqlPatterns, PartExamplesThroughTheNodes) {
  // A savepoint name with or without the word SAVEPOINT.
  EXPECT_EQ(as<TransactionControlStatement>("ROLLBACK WORK TO SP1")->savepoint_name, "SP1");
  // The cursor's SELECT runs over several lines, line breaks kept.
  auto cursor =
      as<DeclareCursorStatement>("DECLARE C1 CURSOR FOR\n  SELECT A\n  FROM T\n  WHERE B = 1");
  // Stops the test before the pointer is used, in case another class was built.
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->select_statement, "SELECT A\n  FROM T\n  WHERE B = 1");
  // The summary repeats the stored query unchanged and does not join its lines.
  EXPECT_EQ(cursor->get_structured_output().query, "SELECT A\n  FROM T\n  WHERE B = 1");
  // Column definitions with blanks inside the parentheses, and without numbers.
  auto table = as<DeclareTableStatement>(
      "DECLARE T TABLE (AMOUNT DECIMAL (9, 2) NOT NULL, NAME CHAR(10), TS TIMESTAMP)");
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->columns.size(), 3u);
  // The blank between DECIMAL and its parenthesis does not hide the numbers, and NOT NULL after
  // them is still seen.
  EXPECT_EQ(table->columns[0], DB2ColumnDefinition("AMOUNT", "DECIMAL", std::nullopt, 9, 2, false));
  // The arguments left out mean no precision, no scale and a column that may be null.
  EXPECT_EQ(table->columns[1], DB2ColumnDefinition("NAME", "CHAR", 10));
  EXPECT_EQ(table->columns[2], DB2ColumnDefinition("TS", "TIMESTAMP"));
  // The picture of a TIMESTAMP has a fixed size, so it is set though the definition has no number.
  EXPECT_EQ(table->columns[2].cobol_picture, "X(26)");
  // Stop words end a FROM list; the table after an outer join is read.
  EXPECT_EQ(node("SELECT * FROM A LEFT OUTER JOIN B ON A.K = B.K")->tables, (V{"A", "B"}));
  // The name after JOIN is taken with its schema, and the X that follows is a correlation name and
  // not a table.
  EXPECT_EQ(node("SELECT * FROM A INNER JOIN S.B X ON A.K = X.K")->tables, (V{"A", "S.B"}));
}

TEST(ParseExecSql, FetchDirectionFromTheWordsAfterFetch) {
  // A direction counts only between FETCH and the cursor. In the fifth row LAST is the direction
  // although :NEXT-ID comes later, and in the fourth :LAST-NAME changes nothing, so the default
  // NEXT remains.
  struct {
    const char* sql;
    const char* direction;
  } cases[] = {
      {"FETCH C1 INTO :A", "NEXT"},
      {"FETCH PRIOR FROM C1 INTO :A", "PRIOR"},
      {"FETCH FIRST FROM C1", "FIRST"},
      {"FETCH C1 INTO :LAST-NAME", "NEXT"},
      {"FETCH LAST FROM C1 INTO :NEXT-ID", "LAST"},
      {"FETCH SENSITIVE PRIOR FROM C1", "PRIOR"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto n = parse_exec_sql(c.sql, kLoc);
    auto* f = dynamic_cast<FetchStatement*>(n.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->fetch_direction, c.direction);
    // Every row uses the same cursor, so this also shows that no direction word or SENSITIVE was
    // taken for the name.
    EXPECT_EQ(f->cursor_name, "C1");
  }
}

}  // namespace
}  // namespace korvane::models
