// How whole statements read: one row per reading, the field it settles and
// the value it must hold (literals as written, one form of a subscripted
// name everywhere, FUNCTION items, CALL arguments without BY or ON, a GO TO
// with no target, STOP with a figurative constant), and where statements
// end inside a paragraph.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::testing {
namespace {

// A free-form program whose one paragraph P1 holds `body`; errors fail the
// test.
frontend::ParseResult parse_paragraph(const std::string& body) {
  const std::string source =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. T.\nPROCEDURE DIVISION.\nP1.\n    " + body;
  frontend::ParseResult r = frontend::parse_cobol(
      source, "t.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
  return r;
}

struct Reading {
  const char* statement;  // the paragraph's statements, free form
  const char* pointer;    // JSON pointer into the first statement's form
  const char* expected;   // JSON text
  std::size_t statements = 1;
};

class StatementReadings : public ::testing::TestWithParam<Reading> {};

TEST_P(StatementReadings, FieldHoldsTheSourceReading) {
  const Reading& c = GetParam();
  const frontend::ParseResult r = parse_paragraph(std::string(c.statement) + "\n    .\n");
  ASSERT_TRUE(r.ast);
  for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
  const auto statements = r.ast->get_all_statements();
  ASSERT_EQ(statements.size(), c.statements) << c.statement;
  const Json form = statements.front()->to_dict();
  const Json::json_pointer pointer(c.pointer);
  ASSERT_TRUE(form.contains(pointer)) << form.dump();
  EXPECT_EQ(form.at(pointer), Json::parse(c.expected)) << c.statement;
}

const Reading kReadings[] = {
    // A literal '.' is a sending item, not the end of the sentence.
    {"STRING 'A' '.' DELIMITED BY SIZE INTO X", "/sending_items", R"j(["\"A\"", "\".\""])j"},
    {"STRING 'A' '.' DELIMITED BY SIZE INTO X", "/into_target", R"j("X")j"},
    // FUNCTION name(args) is one displayed item.
    {"DISPLAY FUNCTION CURRENT-DATE", "/display_items", R"j(["FUNCTION CURRENT-DATE"])j"},
    {"DISPLAY 'X' FUNCTION LENGTH(A) B", "/display_items",
     R"j(["\"X\"", "FUNCTION LENGTH ( A )", "B"])j"},
    // CALL arguments: BY left out, ON left out, OMITTED, literals kept.
    {"CALL 'P' USING REFERENCE A CONTENT B", "/using_parameters",
     R"j([{"name": "A", "mode": "REFERENCE"}, {"name": "B", "mode": "CONTENT"}])j"},
    {"CALL X USING A B OVERFLOW MOVE 1 TO C END-CALL", "/using_parameters",
     R"j([{"name": "A", "mode": "REFERENCE"}, {"name": "B", "mode": "REFERENCE"}])j", 2},
    {"CALL X USING A B EXCEPTION MOVE 1 TO C END-CALL", "/on_exception/0/statement_type",
     R"j("MOVE")j", 2},
    {"CALL 'P' USING A OMITTED 'abc'", "/using_parameters",
     R"j([{"name": "A", "mode": "REFERENCE"}, {"name": "OMITTED", "mode": "REFERENCE"},
          {"name": "\"abc\"", "mode": "REFERENCE"}])j"},
    // A bare GO TO waits for ALTER: no target.
    {"GO TO", "/target_paragraph", "null"},
    {"GO TO", "/target_paragraphs", "[]"},
    // STOP with a figurative constant is one statement.
    {"STOP ZERO", "/stop_type", R"j("ZERO")j"},
    {"STOP QUOTE", "/stop_type", R"j("QUOTE")j"},
    // The phrases of STOP may stand on separate lines.
    {"STOP\n    RUN", "/stop_type", R"j("RUN")j"},
    // One spacing of a subscripted name wherever it stands.
    {"MOVE WS-T(1) TO WS-T ( 2 )", "/source", R"j("WS-T ( 1 )")j"},
    {"MOVE 'TO' TO X", "/source", R"j("\"TO\"")j"},
    {"MOVE WS-T ( 1 ) TO WS-T(2)", "/targets", R"j(["WS-T ( 2 )"])j"},
    {"MOVE A(1:2) TO B (I) (1:3)", "/operands", R"j(["A ( 1 : 2 )", "B ( I ) ( 1 : 3 )"])j"},
    {"DISPLAY WS-T(1) WS-T ( 1 )", "/display_items", R"j(["WS-T ( 1 )", "WS-T ( 1 )"])j"},
    {"CALL 'P' USING WS-T(1)", "/using_parameters/0/name", R"j("WS-T ( 1 )")j"},
    {"IF WS-T(1) = 'A' CONTINUE END-IF", "/condition/left_operand", R"j("WS-T ( 1 )")j", 2},
    // Literals keep their delimiters in conditions and WHEN selectors.
    {"IF WS-U = 'ABC' CONTINUE END-IF", "/condition/right_operand", R"j("\"ABC\"")j", 2},
    {"EVALUATE WS-U WHEN 'ABC' CONTINUE END-EVALUATE", "/when_clauses/0/selectors/0",
     R"j({"type": "Literal", "value": "\"ABC\""})j", 2},
    {"EVALUATE TRUE WHEN WS-U = 'ABC' CONTINUE END-EVALUATE", "/when_clauses/0/selectors/0",
     R"j({"type": "Condition", "text": "WS-U = \"ABC\""})j", 2},
    {"INSPECT A TALLYING N FOR ALL 'X'", "/tallying_clauses/0/value", R"j("\"X\"")j"},
    // FUNCTION name(args) is one operand wherever an operand may be one.
    {"STRING A DELIMITED BY SIZE FUNCTION UPPER-CASE(A) DELIMITED BY SPACE INTO B",
     "/sending_items", R"j(["A", "FUNCTION UPPER-CASE ( A )"])j"},
    {"STRING A DELIMITED BY SIZE FUNCTION UPPER-CASE(A) DELIMITED BY SPACE INTO B", "/delimiters",
     R"j(["SIZE", "SPACE"])j"},
    {"STRING FUNCTION CURRENT-DATE(1:8) DELIMITED BY SIZE INTO B", "/sending_items",
     R"j(["FUNCTION CURRENT-DATE ( 1 : 8 )"])j"},
    {"UNSTRING FUNCTION UPPER-CASE(A) DELIMITED BY SPACE INTO B C", "/source",
     R"j("FUNCTION UPPER-CASE ( A )")j"},
    {"INSPECT FUNCTION UPPER-CASE(A) TALLYING N FOR ALL 'X'", "/target",
     R"j("FUNCTION UPPER-CASE ( A )")j"},
    {"CALL 'P' USING BY CONTENT FUNCTION UPPER-CASE(A) B", "/using_parameters",
     R"j([{"name": "FUNCTION UPPER-CASE ( A )", "mode": "CONTENT"},
          {"name": "B", "mode": "CONTENT"}])j"},
    {"ADD FUNCTION MAX(A B) 1 TO C", "/operands", R"j(["FUNCTION MAX ( A B )", "1", "C"])j"},
    {"MULTIPLY FUNCTION MAX(A B) BY C", "/operands", R"j(["FUNCTION MAX ( A B )", "C"])j"},
    {"MOVE FUNCTION UPPER-CASE(A) TO B", "/source", R"j("FUNCTION UPPER-CASE ( A )")j"},
    {"IF FUNCTION UPPER-CASE(A) = 'X' CONTINUE END-IF", "/condition/left_operand",
     R"j("FUNCTION UPPER-CASE ( A )")j", 2},
    {"EVALUATE FUNCTION UPPER-CASE(A) WHEN 'X' CONTINUE END-EVALUATE", "/subjects",
     R"j(["FUNCTION UPPER-CASE ( A )"])j", 2},
    // The subject never holds the period a slip left before the first WHEN.
    {"EVALUATE X.\n    WHEN 'A' CONTINUE END-EVALUATE", "/subjects", R"j(["X"])j", 2},
    {"EVALUATE X.\n    WHEN 'A' CONTINUE END-EVALUATE", "/when_clauses/0/selectors/0",
     R"j({"type": "Literal", "value": "\"A\""})j", 2},
    // SIZE, ALL and a left-out BY in delimiter phrases: whole words, never cut.
    {"STRING A DELIMITED BY SIZE INTO B", "/delimiters", R"j(["SIZE"])j"},
    {"STRING A DELIMITED SIZE INTO B", "/delimiters", R"j(["SIZE"])j"},
    {"STRING A DELIMITED SIZE INTO B", "/sending_items", R"j(["A"])j"},
    {"STRING A DELIMITED BY ALL SPACE INTO B", "/delimiters", R"j(["SPACE"])j"},
    {"STRING A DELIMITED INTO B", "/into_target", R"j("B")j"},
    // ALL stays with its delimiter: a run of spaces is one delimiter.
    {"UNSTRING A DELIMITED ALL SPACE OR ',' INTO B C", "/delimiters",
     R"j(["ALL SPACE", "\",\""])j"},
    {"UNSTRING A DELIMITED BY SIZE INTO B", "/delimiters", R"j(["SIZE"])j"},
};

INSTANTIATE_TEST_SUITE_P(Statements, StatementReadings, ::testing::ValuesIn(kReadings));

// In fixed form a delimiter word that ends in column 72, right before the
// identification area, is read whole: SIZE, never SIZ.
TEST(StatementReadings, DelimiterEndingInColumn72IsWhole) {
  const auto fixed = [](std::string head, const std::string& word) {
    head.resize(72 - word.size(), ' ');
    return head + word + "ABCDEFGH\n";
  };
  const std::string source =
      std::string("       IDENTIFICATION DIVISION.\n") +
      "       PROGRAM-ID. T.\n       PROCEDURE DIVISION.\n       P1.\n" +
      fixed("           STRING A DELIMITED BY", "SIZE") + "               INTO B.\n" +
      fixed("           STRING A DELIMITED BY SIZE INTO", "B") + "               .\n";
  const frontend::ParseResult r =
      frontend::parse_cobol(source, "t.cbl", DialectType::IBM_FLAVOR,
                            ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/false);
  ASSERT_TRUE(r.ast);
  EXPECT_TRUE(r.errors.empty());
  const auto statements = r.ast->get_all_statements();
  ASSERT_EQ(statements.size(), 2u);
  for (const auto& statement : statements) {
    const Json form = statement->to_dict();
    EXPECT_EQ(form.at("delimiters"), Json::parse(R"(["SIZE"])")) << form.dump();
    EXPECT_EQ(form.at("into_target"), "B") << form.dump();
  }
}

// Where statements end: at the period, at their own END- terminator, at the
// next verb when the period is missing, inside one another, before a
// paragraph header that a missing period left behind (one warning), and at
// the end of the file.

struct Ending {
  const char* body;      // free-form lines after "P1.", each indented four columns
  const char* readings;  // "P1: Class Class | P2: Class": paragraphs and their statements
  int header_warnings;   // "Possible missing period" warnings
};

// Paragraph name, then the class of each top-level statement.
std::string readings_of(const models::CobolProgram& program) {
  std::string out;
  for (const auto& paragraph : program.procedure_division()->paragraphs) {
    if (!out.empty()) out += " | ";
    out += paragraph->paragraph_name + ":";
    for (const auto& statement : paragraph->statements) out += " " + statement->class_name();
  }
  return out;
}

class StatementEndings : public ::testing::TestWithParam<Ending> {};

TEST_P(StatementEndings, EachStatementStopsWhereItsScopeCloses) {
  const Ending& c = GetParam();
  const frontend::ParseResult r = parse_paragraph(c.body);
  ASSERT_TRUE(r.ast);
  int header_warnings = 0;
  for (const std::string& w : r.warnings) {
    if (w.starts_with("Possible missing period")) {
      ++header_warnings;
    } else {
      ADD_FAILURE() << "warning: " << w;
    }
  }
  EXPECT_EQ(readings_of(*r.ast), c.readings);
  EXPECT_EQ(header_warnings, c.header_warnings);
}

const Ending kEndings[] = {
    // The period, and the next verb when the period is missing.
    {"CANCEL PGM-A.\n    MOVE A TO B.\n", "P1: CancelStatement MoveStatement", 0},
    {"CANCEL PGM-A PGM-B MOVE A TO B.\n", "P1: CancelStatement MoveStatement", 0},
    {"CLOSE F1 F2 OPEN INPUT F3 CLOSE F3.\n",
     "P1: IOCloseStatement IOOpenStatement IOCloseStatement", 0},
    {"RELEASE\n    MOVE A TO B.\n", "P1: ReleaseStatement MoveStatement", 0},
    // A literal that reads like a verb is an operand.
    {"CANCEL 'MOVE' PGM-B.\n", "P1: CancelStatement", 0},
    // The statement's own terminator, then the next statement.
    {"RETURN SF AT END CONTINUE END-RETURN MOVE A TO B.\n", "P1: ReturnStatement MoveStatement", 0},
    {"DELETE F1 END-DELETE MOVE A TO B.\n", "P1: IODeleteStatement MoveStatement", 0},
    {"UNSTRING A DELIMITED BY ',' INTO B C END-UNSTRING DISPLAY B.\n",
     "P1: UnstringStatement DisplayStatement", 0},
    // Nested scopes: each inner statement ends at the word of its enclosing one.
    {"IF A = 1 PERFORM UNTIL X = 1 EVALUATE Y WHEN 1 CANCEL PGM-A WHEN OTHER CLOSE F1\n"
     "    END-EVALUATE END-PERFORM ELSE OPEN INPUT F1 END-IF MOVE A TO B.\n",
     "P1: IfStatement MoveStatement", 0},
    {"READ F1 AT END RETURN SF AT END CONTINUE END-READ\n    DISPLAY 'X'.\n",
     "P1: IOReadStatement DisplayStatement", 0},
    // A period taken by a statement of a phrase ends the sentence and the phrase.
    {"ADD A TO B ON SIZE ERROR DISPLAY 'X'.\n    MOVE 1 TO A.\n", "P1: AddStatement MoveStatement",
     0},
    {"COMPUTE A = B ON SIZE ERROR DISPLAY 'X'.\n    MOVE 1 TO A.\n",
     "P1: ComputeStatement MoveStatement", 0},
    // A paragraph header after a statement that lost its period: one warning,
    // and the header opens the next paragraph.
    {"CANCEL PGM-A\nP2.\n    EXIT.\n", "P1: CancelStatement | P2: ExitStatement", 1},
    {"CLOSE F1\nP2.\n    EXIT.\n", "P1: IOCloseStatement | P2: ExitStatement", 1},
    {"OPEN INPUT F1\nP2.\n    EXIT.\n", "P1: IOOpenStatement | P2: ExitStatement", 1},
    {"STRING A DELIMITED BY SIZE INTO X\nP2.\n    EXIT.\n",
     "P1: StringStatement | P2: ExitStatement", 1},
    {"COMPUTE X = (A + B) * C\nP2.\n    EXIT.\n", "P1: ComputeStatement | P2: ExitStatement", 1},
    {"SORT SF ON ASCENDING KEY K1 USING F1 GIVING F2\n1000.\n    EXIT.\n",
     "P1: SortStatement | 1000: ExitStatement", 1},
    {"RETURN SF AT END CONTINUE\nP2.\n    EXIT.\n", "P1: ReturnStatement | P2: ExitStatement", 1},
    {"USE AFTER ERROR PROCEDURE ON F1\nP2.\n    EXIT.\n", "P1: UseStatement | P2: ExitStatement",
     1},
    {"DISPLAY 'A' B\nP2.\n    EXIT.\n", "P1: DisplayStatement | P2: ExitStatement", 1},
    {"IF A = 1\n    DISPLAY 'A'\nP2.\n    EXIT.\n", "P1: IfStatement | P2: ExitStatement", 1},
    {"IF A = 1\nP2.\n    EXIT.\n", "P1: IfStatement | P2: ExitStatement", 1},
    {"EVALUATE A WHEN 1 DISPLAY 'A'\nP2.\n    EXIT.\n", "P1: EvaluateStatement | P2: ExitStatement",
     1},
    {"PERFORM UNTIL A = 1 DISPLAY 'A'\nP2.\n    EXIT.\n",
     "P1: PerformStatement | P2: ExitStatement", 1},
    {"PERFORM P3\nP2.\n    EXIT.\n", "P1: PerformStatement | P2: ExitStatement", 1},
    {"PERFORM P3 UNTIL A = 1\nP2.\n    EXIT.\n", "P1: PerformStatement | P2: ExitStatement", 1},
    {"READ F1\nP2.\n    EXIT.\n", "P1: IOReadStatement | P2: ExitStatement", 1},
    {"WRITE R1 FROM A\nP2.\n    EXIT.\n", "P1: IOWriteStatement | P2: ExitStatement", 1},
    {"CALL 'X' USING A\nP2.\n    EXIT.\n", "P1: CallStatement | P2: ExitStatement", 1},
    {"ACCEPT A FROM DATE\nP2.\n    EXIT.\n", "P1: IOAcceptStatement | P2: ExitStatement", 1},
    {"INITIALIZE A B\nP2.\n    EXIT.\n", "P1: InitializeStatement | P2: ExitStatement", 1},
    {"STOP RUN\nP2.\n    EXIT.\n", "P1: StopStatement | P2: ExitStatement", 1},
    {"GO TO P3\nP2.\n    EXIT.\n", "P1: GoStatement | P2: ExitStatement", 1},
    {"ENTRY 'E2' USING A\nP2.\n    EXIT.\n", "P1: EntryStatement | P2: ExitStatement", 1},
    {"FREE PTR-1\nP2.\n    EXIT.\n", "P1: FreeStatement | P2: ExitStatement", 1},
    {"INVOKE OBJ 'M' USING A\nP2.\n    EXIT.\n", "P1: InvokeStatement | P2: ExitStatement", 1},
    {"UNLOCK F1\nP2.\n    EXIT.\n", "P1: IOUnlockStatement | P2: ExitStatement", 1},
    // A header after a period that a statement of a phrase took: no warning.
    {"READ F1 AT END DISPLAY 'X'.\nP2.\n    EXIT.\n", "P1: IOReadStatement | P2: ExitStatement", 0},
    {"WRITE R1 END-OF-PAGE DISPLAY 'X'.\nP2.\n    EXIT.\n",
     "P1: IOWriteStatement | P2: ExitStatement", 0},
    // Statements nested in one another reach the same header: one warning.
    {"IF A = 1\n      PERFORM UNTIL B = 1\n        READ F1 AT END DISPLAY 'X'\nP2.\n    EXIT.\n",
     "P1: IfStatement | P2: ExitStatement", 1},
    {"IF A = 1\n      ADD 1 TO B C\nP2.\n    EXIT.\n", "P1: IfStatement | P2: ExitStatement", 1},
    // The next verb ends each of these when no period or END- word does.
    {"IF A = 1 DISPLAY 'A' END-IF PERFORM P3 GO TO P4.\n",
     "P1: IfStatement PerformStatement GoStatement", 0},
    {"READ F1 INTO R WRITE R2 CALL 'X' USING A END-CALL MOVE A TO B.\n",
     "P1: IOReadStatement IOWriteStatement CallStatement MoveStatement", 0},
    {"EVALUATE A WHEN 1 PERFORM P3 WHEN OTHER IF B = 1 CONTINUE ELSE READ F1 END-IF\n"
     "    END-EVALUATE CALL 'X'.\n",
     "P1: EvaluateStatement CallStatement", 0},
    // A period inside an EXEC block's literal ends nothing.
    {"EXEC SQL SELECT 'A.B' INTO :X FROM T END-EXEC\n    MOVE A TO B.\n",
     "P1: ExecSQLStatement MoveStatement", 0},
    // A verb as the last token of the file.
    {"MOVE A TO B\n    CANCEL", "P1: MoveStatement CancelStatement", 0},
    {"CLOSE", "P1: IOCloseStatement", 0},
    {"RETURN", "P1: ReturnStatement", 0},
    {"IF A = 1 DISPLAY 'A' END-IF\n    STOP", "P1: IfStatement StopStatement", 0},
    {"READ F1 END-READ\n    WRITE", "P1: IOReadStatement IOWriteStatement", 0},
};

INSTANTIATE_TEST_SUITE_P(Scope, StatementEndings, ::testing::ValuesIn(kEndings));

}  // namespace
}  // namespace korvane::testing
