// The SQL text scanner: literal and comment scrubbing, tokens with depths,
// qualified names, the SELECT list and the token-based table pass.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/sql_nodes_internal.hpp"

namespace korvane::models {
namespace {

using V = std::vector<std::string>;

// Runs tables of SQL text through the scanning helpers and compares the whole result with a
// literal. The helpers form a chain: one scrubs literals and comments, the next cuts text into
// tokens with depths, and the name reader, SELECT list and table pass work on those tokens, while
// the kind test takes raw text. The tests enter the chain at different points, so what the
// scrubber removes reaches the scanner as it stands unless a case calls both. The cases share no
// state.
TEST(SqlStrip, LiteralsAndCommentsBecomeOneSpace) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"X = 'IT''S'", "X =  "},
      {"A = 'ab", "A =  "},
      {"A = \"ab", "A =  "},
      // A closed double-quoted name is a delimited identifier and stays.
      {"FROM \"PAY\".\"EMP\"", "FROM PAY.EMP"},
      {"X = \"a b\"", "X =  "},
      {"'a' 'b'", "   "},
      {"X = '--' /* '/*' */", "X =    "},
      {"SELECT A -- note\nFROM T", "SELECT A  \nFROM T"},
      {"SELECT A -- note", "SELECT A  "},
      {"SELECT A -- note\r\nFROM T", "SELECT A  \nFROM T"},
      {"A--B", "A--B"},
      {"WS-A--B", "WS-A--B"},
      {"1--2", "1--2"},
      {":--X", ":--X"},
      {"A_--B", "A_--B"},
      {"A --B", "A  "},
      {"(--B", "( "},
      {"--B", " "},
      {"'x'--y", "  "},
      {"/* a */B", " B"},
      {"/**/B", " B"},
      {"/*/ B", " "},
      {"/* B", " "},
      {"-- it's\nX", " \nX"},
      {"select  a\n\tfrom t", "select  a\n\tfrom t"},
      {"\xC3\xA9--x", "\xC3\xA9--x"},  // a letter of any script glues the hyphens
  };
  // Two hyphens open a comment only when no word character stands right before them: "A--B" is
  // kept whole, while "A --B", "(--B" and the hyphens after a closed literal are cut. The line
  // feed ending such a comment survives, but a carriage return before it goes with the comment.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(_strip_sql_literals_and_comments(c.in), c.out);
  }
}

// A parenthesis carries the depth outside it, so both ends of a pair share a number: in "((A))"
// the depths run 0, 1, 2, 1, 0. A stray closing one does not take the depth below zero, as ")A("
// shows.
TEST(SqlScan, TokensCarryParenthesisDepth) {
  // A plain word keeps its dots and inner hyphens, as in "T1.COL" and "A-B", but a host variable
  // stops at a dot, so ":WS-REC.FLD" gives three tokens. A colon followed by a blank stands alone,
  // and ">=" comes out as two tokens.
  struct {
    const char* in;
    SqlTokenScan out;
  } cases[] = {
      {"", {}},
      {" \n\t ", {}},
      {"COUNT(*)", {{"COUNT", 0}, {"(", 0}, {"*", 1}, {")", 0}}},
      {"((A))", {{"(", 0}, {"(", 1}, {"A", 2}, {")", 1}, {")", 0}}},
      {")A(", {{")", 0}, {"A", 0}, {"(", 0}}},
      {":A:B", {{":A", 0}, {":B", 0}}},
      {":A :B", {{":A", 0}, {":B", 0}}},
      {": A", {{":", 0}, {"A", 0}}},
      {":WS-REC.FLD", {{":WS-REC", 0}, {".", 0}, {"FLD", 0}}},
      {"T1.COL>=5", {{"T1.COL", 0}, {">", 0}, {"=", 0}, {"5", 0}}},
      {"A - B", {{"A", 0}, {"-", 0}, {"B", 0}}},
      {"A-B", {{"A-B", 0}}},
      {"-1", {{"-", 0}, {"1", 0}}},
      {"#TMP @V $X", {{"#TMP", 0}, {"@V", 0}, {"$X", 0}}},
      {"select", {{"select", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(_scan_sql_tokens(c.in), c.out);
  }
}

// An ASCII text is read in place, any other text as code points: a leading
// ideographic space (U+3000, a blank that glues nothing) sends the same text
// down the second path, and both must give the same result.
TEST(SqlScan, AsciiAndWidePathsAgree) {
  const std::string wide_blank = "\xE3\x80\x80";
  for (const char* text :
       {"SELECT A, 'IT''S' FROM \"PAY\".\"EMP\" WHERE B = \"a b\"", "X -- note\nY /* c */ Z",
        "A--B WS-A--B :--X (--B", "/*/ B", "'open", "\"open", ":WS-REC.FLD >= (SELECT MAX(X))",
        "#TMP @V $X T1.COL>=5 -1 A - B", "/* unclosed", "", "  \t\n"}) {
    SCOPED_TRACE(text);
    // Scrubbing keeps the blank, so it is put before the expected text too; scanning drops it, so
    // the token lists below match with nothing added.
    EXPECT_EQ(_strip_sql_literals_and_comments(wide_blank + text),
              wide_blank + _strip_sql_literals_and_comments(text));
    EXPECT_EQ(_scan_sql_tokens(wide_blank + text), _scan_sql_tokens(text));
  }
}

TEST(SqlScan, WordTestAndQualifiedNames) {
  for (const char* t : {"", ":A", "(", ",", ".", "-"}) EXPECT_FALSE(_is_sql_word(t)) << t;
  for (const char* t : {"A", "1", "_X", "$", "#", "@"}) EXPECT_TRUE(_is_sql_word(t)) << t;

  using R = std::pair<std::string, std::size_t>;
  // The second value is the index of the first token not consumed. In "S. T X" the first token
  // ends in a dot, so the next word is joined to it and reading stops at 2; in "S. (" no word
  // follows, and the dot stays on the name.
  EXPECT_EQ(_read_qualified_name(_scan_sql_tokens("FROM S.T WHERE"), 1), (R{"S.T", 2}));
  EXPECT_EQ(_read_qualified_name(_scan_sql_tokens("S. T X"), 0), (R{"S.T", 2}));
  EXPECT_EQ(_read_qualified_name(_scan_sql_tokens("S. ("), 0), (R{"S.", 1}));
  // With no word at the start index, or an index past the end, the name is empty and the index
  // comes back unchanged, so a loop over tokens must step forward itself.
  EXPECT_EQ(_read_qualified_name(_scan_sql_tokens("(T)"), 1), (R{"", 1}));
  EXPECT_EQ(_read_qualified_name(_scan_sql_tokens("A , B"), 1), (R{"", 1}));
  EXPECT_EQ(_read_qualified_name(_scan_sql_tokens(":HV"), 0), (R{"", 0}));
  EXPECT_EQ(_read_qualified_name(_scan_sql_tokens("A"), 5), (R{"", 5}));
}

TEST(SqlSelectList, ItemsBetweenSelectAndIntoOrFrom) {
  // Commas split the list only outside parentheses, and an INTO or FROM inside them does not end
  // it. Items are rebuilt from tokens, hence the blanks around the commas in "SUBSTR(NAME , 1 ,
  // 3)". Empty items are skipped, and a text that does not begin with SELECT gives no columns.
  struct {
    const char* sql;
    V columns;
  } cases[] = {
      {"SELECT NAME, SALARY * 12 AS ANNUAL INTO :N, :S FROM EMP",
       {"NAME", "SALARY * 12 AS ANNUAL"}},
      {"SELECT COUNT(*) FROM T", {"COUNT(*)"}},
      {"SELECT SUBSTR(NAME, 1, 3), E.ID FROM EMP E", {"SUBSTR(NAME , 1 , 3)", "E.ID"}},
      {"SELECT DISTINCT DEPT FROM EMP", {"DEPT"}},
      {"SELECT ALL X FROM T", {"X"}},
      {"SELECT DISTINCT(A) FROM T", {"(A)"}},
      {"SELECT * FROM T", {"*"}},
      {"SELECT T.* FROM T", {"T.*"}},
      {"SELECT (SELECT MAX(X) FROM U), Y FROM T", {"(SELECT MAX(X) FROM U)", "Y"}},
      {"SELECT A, B", {"A", "B"}},
      {"SELECT A,, B FROM T", {"A", "B"}},
      {"SELECT A, FROM T", {"A"}},
      {"INSERT INTO T SELECT A FROM U", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(_extract_select_columns(_scan_sql_tokens(c.sql)), c.columns);
  }
  // The scrubbed literal leaves an empty first item, which is dropped: B is the second column of
  // the query but the first entry here, so an index into the result is not a column position.
  EXPECT_EQ(_extract_select_columns(
                _scan_sql_tokens(_strip_sql_literals_and_comments("SELECT 'X', B FROM T"))),
            V{"B"});
  EXPECT_EQ(_tidy_sql_fragment({"A", ".", "B"}), "A.B");
  EXPECT_EQ(_tidy_sql_fragment({"(", "(", "A", ")", ")"}), "((A))");
}

TEST(SqlTokenTables, FromListsJoinsAndTargets) {
  // The caller supplies the kind, and it matters: a FROM in PREPARE or FETCH names no table. A
  // FROM inside a function call, as in TRIM(B FROM S), is passed over too, while one in a nested
  // SELECT counts. Tables come out in the order they appear in the text, so the INSERT case gives
  // HIST before CURR.
  struct {
    const char* sql;
    std::string_view kind;
    V tables;
  } cases[] = {
      {"SELECT * FROM A AS X, B AS Y", SQLStatementType::SELECT, {"A", "B"}},
      {"SELECT * FROM A X, B Y WHERE X.K = Y.K", SQLStatementType::SELECT, {"A", "B"}},
      {"SELECT * FROM PAY.EMP", SQLStatementType::SELECT, {"PAY.EMP"}},
      {"SELECT * FROM O JOIN I ON O.ID = I.ID", SQLStatementType::SELECT, {"O", "I"}},
      {"INSERT INTO HIST (ID) SELECT ID FROM CURR", SQLStatementType::INSERT, {"HIST", "CURR"}},
      {"UPDATE EMP SET SAL = 0", SQLStatementType::UPDATE, {"EMP"}},
      {"SELECT X FROM (SELECT A FROM T) S, U", SQLStatementType::SELECT, {"T", "U"}},
      {"SELECT TRIM(B FROM S) FROM T", SQLStatementType::SELECT, {"T"}},
      {"UPDATE T SET A = SUBSTRING(B FROM 2 FOR 3)", SQLStatementType::UPDATE, {"T"}},
      {"PREPARE S1 FROM :TXT", SQLStatementType::PREPARE, {}},
      // A comma after a JOIN's condition starts the next table; the
      // words after a clause word or a table function are no tables, but
      // the table a data-change table's statement changes is.
      {"SELECT * FROM A JOIN B ON A.K = B.K, C WHERE X IN (1, 2)",
       SQLStatementType::SELECT,
       {"A", "B", "C"}},
      {"SELECT * FROM A ORDER BY X, Y", SQLStatementType::SELECT, {"A"}},
      {"SELECT * FROM A, TABLE(F(1)) AS T, FINAL TABLE (INSERT INTO B VALUES (1)) AS F",
       SQLStatementType::SELECT,
       {"A", "B"}},
      {"SELECT A FROM T1 UNION SELECT B, C FROM T2 FOR UPDATE OF D, E",
       SQLStatementType::SELECT,
       {"T1", "T2"}},
      {"DELETE FROM T WHERE K IN (SELECT K FROM U)", SQLStatementType::DELETE, {"T", "U"}},
      {"DELETE FROM WHERE ID = 1", SQLStatementType::DELETE, {}},
      {"FETCH C1 FROM X INTO :A", SQLStatementType::FETCH, {}},
      {"SELECT A FROM T FOR UPDATE OF A", SQLStatementType::SELECT, {"T"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(_extract_tables_tokenized(_scan_sql_tokens(c.sql), c.kind), c.tables);
  }
}

// Letter case and a leading comment make no difference, but "DELETED" is not DELETE. A column
// called CURSOR inside a table declaration does not make it a cursor, and WITH counts as a query
// only when a table expression follows, so "WITH UR" stays unknown.
TEST(SqlKind, WholeWordsDecide) {
  struct {
    const char* sql;
    std::string_view kind;
  } cases[] = {
      {"select a from t", SQLStatementType::SELECT},
      {"DECLARE C1 CURSOR FOR SELECT A FROM T", SQLStatementType::DECLARE_CURSOR},
      {"DECLARE C1 SCROLL CURSOR WITH HOLD FOR SELECT A FROM T", SQLStatementType::DECLARE_CURSOR},
      {"DECLARE T1 TABLE (A CHAR(1))", SQLStatementType::DECLARE_TABLE},
      {"DECLARE T1 TABLE (CURSOR_POS INTEGER, CURSOR CHAR(1))", SQLStatementType::DECLARE_TABLE},
      {"DECLARE GLOBAL TEMPORARY TABLE T1 (A INT)", SQLStatementType::DECLARE_TABLE},
      {"DECLARE S1 STATEMENT", SQLStatementType::UNKNOWN},
      {"BEGIN DECLARE SECTION", SQLStatementType::UNKNOWN},
      {"CALL P1", SQLStatementType::UNKNOWN},
      {"SET :X = 1", SQLStatementType::UNKNOWN},
      {"DELETED", SQLStatementType::UNKNOWN},
      {"FETCHX C1", SQLStatementType::UNKNOWN},
      {"-- leading note\nSELECT A FROM T", SQLStatementType::SELECT},
      {"OPEN C1", SQLStatementType::OPEN_CURSOR},
      {"CLOSE C1", SQLStatementType::CLOSE_CURSOR},
      {"INCLUDE SQLCA", SQLStatementType::INCLUDE},
      {"WHENEVER SQLERROR CONTINUE", SQLStatementType::WHENEVER},
      {"COMMIT", SQLStatementType::COMMIT},
      // Common table expressions open a query.
      {"WITH X AS (SELECT A FROM T) SELECT A INTO :A FROM X", SQLStatementType::SELECT},
      {"with x (c) as (select a from t), y as (select c from x) select c from y",
       SQLStatementType::SELECT},
      {"WITH UR", SQLStatementType::UNKNOWN},
      {"", SQLStatementType::UNKNOWN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(classify_sql_kind(c.sql), c.kind);
  }
}

}  // namespace
}  // namespace korvane::models
