// What a parsed statement reads and writes (data_access), one row per verb
// and phrase, and the reference texts it answers with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/data_access.hpp"
#include "korvane/models/program.hpp"

namespace korvane::testing {
namespace {

using korvane::models::data_access;
using korvane::models::DataAccess;
using korvane::models::DataRef;
using Strings = std::vector<std::string>;

// Checks which data items and functions a parsed COBOL statement reports. A table row flows from
// its statement through access_of, which wraps it in a tiny program, parses it and asks
// data_access about the first statement, to the list comparisons in the parameterized test. texts
// turns references into plain strings, so rows can state expectations as text. The later tests go
// below that path: one scans raw text for function names, one checks the context recorded with
// each function call, and the last pins the canonical text that the table's expectations rely on.
struct AccessCase {
  const char* label;
  const char* statement;  // one statement, free of the paragraph around it
  Strings reads;
  // An item updated in place stands in both lists: ADD 1 X TO Y Z reads X, Y and Z and writes Y
  // and Z. With GIVING the old operand is only read, so ADD X TO Y GIVING Z writes Z alone.
  Strings writes;
  // The default lets a row without function calls stop after its writes.
  Strings functions = {};
};

// Order and duplicates are kept, so comparing the result also checks the sequence of the
// references and that none is repeated.
Strings texts(const std::vector<DataRef>& refs) {
  Strings out;
  for (const DataRef& ref : refs) out.push_back(ref.text());
  return out;
}

// The first statement of a program whose only paragraph holds `statement`.
DataAccess access_of(const std::string& statement, std::string& problems) {
  // The closing period is added here on a line of its own, so a row must not bring one. The
  // paragraph has to be called P1 because rows such as PERFORM P1 and GO TO P1 name it as their
  // target.
  const std::string source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. T.\n"
      "       PROCEDURE DIVISION.\n"
      "       P1.\n"
      "           " +
      statement + "\n           .\n";
  // Free form matters because a row's statement stands on one line however long it is. In fixed
  // form, text past column 72 would not be part of the program, and the longer XML and SQL rows
  // would be cut.
  const frontend::ParseResult r = frontend::parse_cobol(
      source, "t.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  // Errors and warnings are gathered into one string, so the caller can demand that it is empty
  // and a failure prints every message at once. A warning therefore fails a row just as an error
  // does.
  for (const ParseError& e : r.errors) problems += "error: " + e.text() + "\n";
  for (const std::string& w : r.warnings) problems += "warning: " + w + "\n";
  if (!r.ast) return {};
  // The paragraph's own list: EXEC CICS and EXEC DLI blocks stand there
  // without being statement nodes.
  const auto procedure = r.ast->get_division("PROCEDURE");
  // The order of these tests matters: front() may not be called on an empty list, and the first
  // paragraph may be null. Each test guards the ones after it and the dereference in the final
  // return.
  if (!procedure || procedure->paragraphs.empty() || !procedure->paragraphs.front() ||
      procedure->paragraphs.front()->statements.empty())
    return {};
  // Only the first statement is asked. If a row held two statements, the accesses of the second
  // would go unnoticed.
  return data_access(*procedure->paragraphs.front()->statements.front());
}

// The fixture holds no state of its own; it only fixes the parameter type, so that each table row
// becomes a separate test.
class DataAccessTable : public ::testing::TestWithParam<AccessCase> {};

TEST_P(DataAccessTable, ReadsAndWrites) {
  const AccessCase& c = GetParam();
  std::string problems;
  const DataAccess access = access_of(c.statement, problems);
  // Some rows expect empty lists, and an empty DataAccess is also what a failed parse returns. The
  // reported problems help tell the two apart. EXPECT rather than ASSERT lets the list differences
  // show up in the same run.
  EXPECT_EQ(problems, "") << c.statement;
  // The comparison is sensitive to order, and the order is not always that of the source: SORT TAB
  // ON ASCENDING KEY K1 is expected to answer K1 before TAB.
  EXPECT_EQ(texts(access.reads), c.reads) << c.statement;
  EXPECT_EQ(texts(access.writes), c.writes) << c.statement;
  EXPECT_EQ(access.functions, c.functions) << c.statement;
}

// Rows differ mainly in which phrase makes an operand a read or a write. In CALL, an argument
// passed by reference is both, BY CONTENT and BY VALUE are reads, and RETURNING is a write. WRITE
// REC FROM W reads REC and W and writes no data item. In SQL only names after a colon count: INTO
// targets are writes, values in WHERE are reads, and CALL arguments are both. In CICS READ the
// LENGTH item is both, while RESP is only written. A new row needs a label that no other row uses.
const AccessCase kCases[] = {
    {"move", "MOVE WS-T(WS-I) TO A B OF G ( 2 )", {"WS-T ( WS-I )", "WS-I"}, {"A", "B OF G ( 2 )"}},
    {"move literal", "MOVE 'ABC' TO A", {}, {"A"}},
    {"move function",
     "MOVE FUNCTION UPPER-CASE(N (1:2)) TO A",
     {"N ( 1 : 2 )"},
     {"A"},
     {"UPPER-CASE"}},
    {"add to", "ADD 1 X TO Y Z ROUNDED", {"X", "Y", "Z"}, {"Y", "Z"}},
    {"add giving", "ADD X TO Y GIVING Z", {"X", "Y"}, {"Z"}},
    {"subtract", "SUBTRACT X FROM Y", {"X", "Y"}, {"Y"}},
    {"multiply", "MULTIPLY 2 BY Y", {"Y"}, {"Y"}},
    {"divide remainder", "DIVIDE X BY 7 GIVING Q REMAINDER R", {"X"}, {"Q", "R"}},
    {"compute",
     "COMPUTE A ROUNDED = B * 2 + FUNCTION MAX(C, D (I))",
     {"B", "C", "D ( I )", "I"},
     {"A"},
     {"MAX"}},
    {"if", "IF WS-U = 'ABC' AND WS-T ( 1 ) > ZERO CONTINUE END-IF", {"WS-U", "WS-T ( 1 )"}, {}},
    {"if class", "IF A IS NUMERIC AND NOT FLAG-ON CONTINUE END-IF", {"A", "FLAG-ON"}, {}},
    {"evaluate",
     "EVALUATE WS-U ALSO TRUE WHEN 'A' ALSO B > C CONTINUE WHEN D THRU E "
     "ALSO ANY CONTINUE END-EVALUATE",
     {"WS-U", "B", "C", "D", "E"},
     {}},
    {"perform until", "PERFORM P1 UNTIL EOF-FLAG = 'Y'", {"EOF-FLAG"}, {}},
    {"perform varying",
     "PERFORM P1 VARYING I FROM J BY 1 UNTIL I > N AFTER K FROM 1 BY 1 "
     "UNTIL K > 3",
     {"I", "J", "N", "K"},
     {"I", "K"}},
    {"perform times", "PERFORM P1 N TIMES", {"N"}, {}},
    {"display", "DISPLAY 'X' A FUNCTION LENGTH(B) C OF D", {"A", "B", "C OF D"}, {}, {"LENGTH"}},
    {"display function", "DISPLAY FUNCTION CURRENT-DATE", {}, {}, {"CURRENT-DATE"}},
    {"search",
     "SEARCH TAB VARYING IX AT END CONTINUE WHEN KEY-A (IX) = K CONTINUE END-SEARCH",
     {"TAB", "IX", "KEY-A ( IX )", "K"},
     {"IX"}},
    {"call modes",
     "CALL 'P' USING A BY CONTENT B 'LIT' BY VALUE C OMITTED RETURNING R",
     {"A", "B", "C"},
     {"A", "R"}},
    {"call dynamic", "CALL PGM USING REFERENCE T(2)", {"PGM", "T ( 2 )"}, {"T ( 2 )"}},
    {"call qualified", "CALL PGM OF GRP-A USING X", {"PGM OF GRP-A", "X"}, {"X"}},
    {"call subscripted", "CALL PGM-T (IX) END-CALL", {"PGM-T ( IX )", "IX"}, {}},
    {"unstring",
     "UNSTRING S DELIMITED BY D OR ',' INTO A DELIMITER IN DA COUNT IN CA B "
     "WITH POINTER P TALLYING IN T END-UNSTRING",
     {"S", "D", "P", "T"},
     {"A", "DA", "CA", "B", "P", "T"}},
    {"string function",
     "STRING FUNCTION TRIM(A) ' X' DELIMITED BY SIZE INTO C END-STRING",
     {"A"},
     {"C"},
     {"TRIM"}},
    {"string",
     "STRING A DELIMITED BY SIZE B DELIMITED BY D INTO C WITH POINTER P END-STRING",
     {"A", "B", "D", "P"},
     {"C", "P"}},
    {"inspect tallying",
     "INSPECT A TALLYING N FOR ALL 'X' BEFORE INITIAL B",
     {"A", "N", "B"},
     {"N"}},
    {"inspect replacing", "INSPECT A REPLACING ALL X BY Y", {"A", "X", "Y"}, {"A"}},
    {"inspect converting", "INSPECT A CONVERTING 'ab' TO U", {"A", "U"}, {"A"}},
    {"initialize", "INITIALIZE A B REPLACING NUMERIC BY N", {"N"}, {"A", "B"}},
    {"set to", "SET IX TO N", {"N"}, {"IX"}},
    {"set up by", "SET IX UP BY 1", {"IX"}, {"IX"}},
    {"set true", "SET FLAG-ON TO TRUE", {}, {"FLAG-ON"}},
    // Every phrase of a repeated SET counts; a switch is no data.
    {"set further phrases",
     "SET IX UP BY 1 IY DOWN BY N SW-1 TO ON",
     {"IX", "IY", "N"},
     {"IX", "IY"}},
    {"inspect operands of one phrase",
     "INSPECT A TALLYING N FOR ALL X Y LEADING Z",
     {"A", "N", "X", "Y", "Z"},
     {"N"}},
    {"write from figurative", "WRITE REC FROM SPACES AFTER ADVANCING PAGE", {"REC"}, {}},
    {"rewrite from subscripted", "REWRITE REC FROM W (I)", {"REC", "W ( I )", "I"}, {}},
    {"display signed and function", "DISPLAY -1 FUNCTION MAX (A B)", {"A", "B"}, {}, {"MAX"}},
    {"accept", "ACCEPT D FROM DATE", {}, {"D"}},
    {"read into", "READ F INTO R KEY IS K AT END CONTINUE END-READ", {"K"}, {"R"}},
    {"write from", "WRITE REC FROM W AFTER ADVANCING N LINES", {"REC", "W", "N"}, {}},
    {"rewrite from", "REWRITE REC FROM W", {"REC", "W"}, {}},
    {"release from", "RELEASE SREC FROM W", {"SREC", "W"}, {}},
    {"return into", "RETURN SF INTO W AT END CONTINUE END-RETURN", {}, {"W"}},
    {"go depending", "GO TO P1 P1 DEPENDING ON N", {"N"}, {}},
    {"xml generate count", "XML GENERATE DOC FROM REC COUNT IN N END-XML", {"REC"}, {"DOC", "N"}},
    {"json generate count",
     "JSON GENERATE DOC FROM REC COUNT IN N END-JSON",
     {"REC"},
     {"DOC", "N"}},
    // The phrases' data names beside literals the clause text keeps without
    // quotes ('aa', 'ord', 'B' name nothing).
    {"json parse into and members",
     "JSON PARSE DOC INTO REC2 NAME OF C IS 'cc' SUPPRESS D END-JSON",
     {"DOC"},
     {"REC2", "C", "D"}},
    {"xml generate phrase items",
     "XML GENERATE XDOC FROM REC OF GRP COUNT IN XCNT WITH ENCODING ENC NAMESPACE IS NSP "
     "NAMESPACE-PREFIX 'ord' NAME OF A IS 'aa' TYPE OF B IS ATTRIBUTE SUPPRESS C WHEN SPACE "
     "END-XML",
     {"REC OF GRP", "ENC", "NSP", "A", "B", "C"},
     {"XDOC", "XCNT"}},
    {"json generate literal names",
     "JSON GENERATE J FROM R NAME OF A IS 'B' CONVERTING F TO JSON BOOLEAN USING F-ON END-JSON",
     {"R", "A", "F", "F-ON"},
     {"J"}},
    {"xml parse items",
     "XML PARSE DOC WITH ENCODING CP VALIDATING WITH SCHEMA-DOC PROCESSING PROCEDURE P1 "
     "END-XML",
     {"DOC", "CP", "SCHEMA-DOC"},
     {}},
    {"xml parse literals",
     "XML PARSE DOC ENCODING 1208 VALIDATING WITH FILE SCH-1 END-XML",
     {"DOC"},
     {}},
    {"cics response", "IF WS-RESP = DFHRESP(NORMAL) CONTINUE END-IF", {"WS-RESP"}, {}},
    {"sort keys",
     "SORT SF ON ASCENDING KEY K1 DESCENDING K2 USING IN-F GIVING OUT-F",
     {"K1", "K2"},
     {}},
    {"sort table", "SORT TAB ON ASCENDING KEY K1", {"K1", "TAB"}, {"TAB"}},
    {"cancel", "CANCEL PGM-NAME 'LIT'", {"PGM-NAME"}, {}},
    {"sql select into",
     "EXEC SQL SELECT A, B INTO :WS-A :WS-AI, :WS-B INDICATOR :WS-BI FROM T "
     "WHERE K = :WS-K AND N = 'X:Y' END-EXEC",
     {"WS-K"},
     {"WS-A", "WS-AI", "WS-B", "WS-BI"}},
    {"sql fetch", "EXEC SQL FETCH C1 INTO :R.F1, :F2 END-EXEC", {}, {"F1 OF R", "F2"}},
    {"sql fetch glued indicator",
     "EXEC SQL FETCH C1 INTO :A:AI, :B END-EXEC",
     {},
     {"A", "AI", "B"}},
    {"sql insert values",
     "EXEC SQL INSERT INTO T (A, B) VALUES (:WS-A, :WS-B) END-EXEC",
     {"WS-A", "WS-B"},
     {}},
    {"sql update",
     "EXEC SQL UPDATE T SET A = :WS-A WHERE K = :WS-K END-EXEC",
     {"WS-A", "WS-K"},
     {}},
    {"sql set", "EXEC SQL SET :WS-TS = CURRENT TIMESTAMP END-EXEC", {}, {"WS-TS"}},
    {"sql diagnostics", "EXEC SQL GET DIAGNOSTICS :WS-N = ROW_COUNT END-EXEC", {}, {"WS-N"}},
    {"sql call",
     "EXEC SQL CALL PROC1 (:WS-IN, :WS-OUT) END-EXEC",
     {"WS-IN", "WS-OUT"},
     {"WS-IN", "WS-OUT"}},
    {"cics read",
     "EXEC CICS READ DATASET('F') INTO(WS-REC) LENGTH(WS-LEN) RIDFLD(WS-KEY) RESP(WS-RESP) "
     "END-EXEC",
     {"WS-LEN", "WS-KEY"},
     {"WS-REC", "WS-LEN", "WS-RESP"}},
    {"cics readnext",
     "EXEC CICS READNEXT FILE('F') INTO(WS-REC) RIDFLD(WS-KEY) END-EXEC",
     {"WS-KEY"},
     {"WS-REC", "WS-KEY"}},
    {"cics send",
     "EXEC CICS SEND MAP('M') MAPSET(WS-SET) FROM(WS-OUT) ERASE END-EXEC",
     {"WS-SET", "WS-OUT"},
     {}},
    {"cics link",
     "EXEC CICS LINK PROGRAM(WS-PGM) COMMAREA(WS-AREA) END-EXEC",
     {"WS-PGM", "WS-AREA"},
     {"WS-AREA"}},
    {"cics assign", "EXEC CICS ASSIGN APPLID(WS-APPL) END-EXEC", {}, {"WS-APPL"}},
    {"cics address", "EXEC CICS ADDRESS CWA(WS-P1) EIB(WS-P2) END-EXEC", {}, {"WS-P1", "WS-P2"}},
    {"cics get counter",
     "EXEC CICS GET COUNTER(WS-NAME) VALUE(WS-N) END-EXEC",
     {"WS-NAME"},
     {"WS-N"}},
    {"cics get container",
     "EXEC CICS GET CONTAINER('C1') CHANNEL(WS-CHAN) INTO(WS-REC) FLENGTH(WS-LEN) END-EXEC",
     {"WS-CHAN", "WS-LEN"},
     {"WS-REC", "WS-LEN"}},
    {"cics load",
     "EXEC CICS LOAD PROGRAM('TAB1') SET(WS-PTR) LENGTH(WS-LEN) END-EXEC",
     {"WS-LEN"},
     {"WS-PTR", "WS-LEN"}},
    {"cics deedit",
     "EXEC CICS BIF DEEDIT FIELD(WS-AMT) LENGTH(10) END-EXEC",
     {"WS-AMT"},
     {"WS-AMT"}},
    {"cics handle", "EXEC CICS HANDLE CONDITION NOTFND(P1) END-EXEC", {}, {}},
    {"dli get",
     "EXEC DLI GU USING PCB(WS-PCB) SEGMENT(SEG1) INTO(WS-SEG) WHERE(KEYF = WS-K) END-EXEC",
     {"WS-PCB", "WS-K"},
     {"WS-SEG"}},
    {"dli replace",
     "EXEC DLI REPL USING PCB(1) SEGMENT((WS-SEGNAME)) FROM(WS-SEG) END-EXEC",
     {"WS-SEGNAME", "WS-SEG"},
     {}},
};

// The last argument names each test after its label instead of its index. GoogleTest accepts only
// letters, digits and underscores here and wants each name once, so "move literal" becomes
// move_literal. A label with a hyphen or other punctuation would be refused.
INSTANTIATE_TEST_SUITE_P(Verbs, DataAccessTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<AccessCase>& info) {
                           std::string name;
                           for (const char* p = info.param.label; *p != '\0'; ++p)
                             name += (*p == ' ') ? '_' : *p;
                           return name;
                         });

// FUNCTION is a word of its own followed by a name that begins with a
// letter; literals never count.
TEST(DataAccessFunctions, FunctionWordMatching) {
  using korvane::models::data_refs_in_text;
  struct Case {
    // This is raw text handed straight to the scanner; it need not be a whole statement or even
    // parse.
    const char* text;
    Strings names;
  };
  // Hyphen and underscore count as part of a word, which is why WS-FUNCTION-CODE and MY_FUNCTION
  // give nothing. Names come back in upper case, and a nested call follows the one around it. In
  // 'IT''S FUNCTION X' the doubled quote does not end the literal, so only the MOD after it is
  // found. A literal that is never closed runs to the end of the text.
  const Case cases[] = {
      {"FUNCTION LENGTH(WS-NAME)", {"LENGTH"}},
      {"function upper-case(x)", {"UPPER-CASE"}},
      {"FUNCTION\n   CURRENT-DATE", {"CURRENT-DATE"}},
      {"FUNCTION UPPER-CASE(FUNCTION REVERSE(X))", {"UPPER-CASE", "REVERSE"}},
      {"X + FUNCTION\tMAX(A B)", {"MAX"}},
      {"FUNCTIONLENGTH", {}},
      {"WS-FUNCTIONAL", {}},
      {"WS-FUNCTIONS", {}},
      {"WS-FUNCTION-CODE", {}},
      {"FUNCTION-X LENGTH", {}},
      {"MY_FUNCTION LENGTH", {}},
      {"FUNCTION 9X", {}},
      {"FUNCTION (X)", {}},
      {"FUNCTION", {}},
      {"FUNCTION ", {}},
      {"'FUNCTION LENGTH' FUNCTION ORD(X)", {"ORD"}},
      {"\"FUNCTION LENGTH\"", {}},
      {"'IT''S FUNCTION X' FUNCTION MOD(A, B)", {"MOD"}},
      {"'unclosed FUNCTION LENGTH", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh list for each case keeps names found in one text out of the next comparison.
    Strings names;
    data_refs_in_text(c.text, &names);
    EXPECT_EQ(names, c.names);
  }
}

// Every call counts, with the field text that holds it; a text that
// several fields repeat (an operand and the condition built from it)
// counts once.
TEST(DataAccessFunctions, EveryCallWithItsText) {
  struct Case {
    const char* statement;
    Strings uses;  // "NAME @ context"
  };
  // The context is the whole field text in canonical spacing, not just the call. Two LENGTH calls
  // in one COMPUTE expression are thus two equal entries, and the nested REVERSE carries the text
  // of the LOWER-CASE around it. For IF the context is the operand alone, without "> 3", while
  // PERFORM UNTIL gives the full condition "FUNCTION MOD ( N , 3 ) = 2".
  const Case cases[] = {
      {"COMPUTE N = FUNCTION LENGTH(A) + FUNCTION LENGTH(A)",
       {"LENGTH @ FUNCTION LENGTH ( A ) + FUNCTION LENGTH ( A )",
        "LENGTH @ FUNCTION LENGTH ( A ) + FUNCTION LENGTH ( A )"}},
      {"IF FUNCTION LENGTH(A) > 3 CONTINUE END-IF", {"LENGTH @ FUNCTION LENGTH ( A )"}},
      {"PERFORM UNTIL FUNCTION MOD(N, 3) = 2 CONTINUE END-PERFORM",
       {"MOD @ FUNCTION MOD ( N , 3 ) = 2"}},
      {"EVALUATE TRUE WHEN FUNCTION ORD(A) = 2 CONTINUE END-EVALUATE",
       {"ORD @ FUNCTION ORD ( A ) = 2"}},
      {"DISPLAY 'FUNCTION X' FUNCTION LOWER-CASE(FUNCTION REVERSE(A)) FUNCTION LENGTH(B)",
       {"LOWER-CASE @ FUNCTION LOWER-CASE ( FUNCTION REVERSE ( A ) )",
        "REVERSE @ FUNCTION LOWER-CASE ( FUNCTION REVERSE ( A ) )",
        "LENGTH @ FUNCTION LENGTH ( B )"}},
      {"MOVE FUNCTION CURRENT-DATE TO A", {"CURRENT-DATE @ FUNCTION CURRENT-DATE"}},
      {"MOVE 'FUNCTION LENGTH(A)' TO A", {}},
      {"STRING FUNCTION TRIM(A) ' must be supplied.' DELIMITED BY SIZE INTO M END-STRING",
       {"TRIM @ FUNCTION TRIM ( A )"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    std::string problems;
    const DataAccess access = access_of(c.statement, problems);
    EXPECT_EQ(problems, "");
    Strings uses;
    // Joining name and context lets one comparison check both, along with the order of the calls.
    for (const auto& use : access.function_uses) uses.push_back(use.name + " @ " + use.context);
    EXPECT_EQ(uses, c.uses);
  }
}

// A reference written with any spacing is one reference, with one text.
TEST(DataRefText, SpacingAndCaseGiveOneText) {
  using korvane::models::normalize_operand_text;
  using korvane::models::parse_data_ref;
  for (const char* written : {"WS-T(1)", "WS-T ( 1 )", "ws-t (1)", "WS-T( 1)"}) {
    const auto ref = parse_data_ref(written);
    // ASSERT stops the test before the empty result would be dereferenced on the next line.
    ASSERT_TRUE(ref) << written;
    EXPECT_EQ(ref->text(), "WS-T ( 1 )") << written;
  }
  // OF and IN both introduce a qualifier, listed in written order: B, then C. The colon tells the
  // two parenthesised groups apart: "(I, J + 1)" holds subscripts, split at the comma so that "J +
  // 1" stays whole, and "(2:L)" is the reference modifier, kept as one text with its parentheses.
  const auto full = parse_data_ref("A OF B IN C (I, J + 1) (2:L)");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->name, "A");
  EXPECT_EQ(full->qualifiers, (Strings{"B", "C"}));
  EXPECT_EQ(full->subscripts, (Strings{"I", "J + 1"}));
  EXPECT_EQ(full->refmod, "( 2 : L )");
  // Subscripts may also be separated by a blank alone.
  EXPECT_EQ(parse_data_ref("A (I J)")->subscripts, (Strings{"I", "J"}));
  // A literal, a figurative constant, an expression and a function call are not single data
  // references, so each gives an empty result.
  EXPECT_FALSE(parse_data_ref("'A'"));
  EXPECT_FALSE(parse_data_ref("ZERO"));
  EXPECT_FALSE(parse_data_ref("A + 1"));
  EXPECT_FALSE(parse_data_ref("FUNCTION LENGTH ( A )"));
  // Parentheses and colons get blanks around them, but the hyphen in DECL-DESC belongs to the name
  // and the sign and point of -1.5 to the number. Quoted text stays as written, and a prefix such
  // as X remains joined to its quote.
  EXPECT_EQ(normalize_operand_text("DECL-DESC(WS-I)"), "DECL-DESC ( WS-I )");
  EXPECT_EQ(normalize_operand_text("A(1:2)"), "A ( 1 : 2 )");
  EXPECT_EQ(normalize_operand_text("-1.5"), "-1.5");
  EXPECT_EQ(normalize_operand_text("'A(1)'"), "'A(1)'");
  EXPECT_EQ(normalize_operand_text("X'4B'"), "X'4B'");
}

}  // namespace
}  // namespace korvane::testing
