// Whole programs whose statements use the less common phrase forms: COMPUTE
// with EQUAL and a sign before **, INSPECT with several operands per phrase,
// OVERFLOW and DEPENDING without ON, ENTRY with passing modes, qualified
// ALTER, repeated SET switch phrases, WRITE FROM figurative constants and
// ADVANCING a data item, qualified and subscripted operands of RELEASE,
// RETURN, REWRITE, CANCEL and GOBACK, signed literals and FUNCTION
// references, READY / RESET TRACE, DELIMITED BY ALL, CALL's exception
// phrases in either order, START FIRST / LAST, ROUNDED MODE, ALL literal
// as a DISPLAY or STRING item, and INITIALIZE's TO VALUE and TO DEFAULT. Each program is one the
// compiler accepts (checked with cobc where it is installed), unless the row says it is not.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "cobc_harness.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "scratch_dir.hpp"

namespace korvane::testing {
namespace {

namespace fs = std::filesystem;

// Everything the rows name, declared once.
const char* const kHead[] = {
    "       IDENTIFICATION DIVISION.",
    "       PROGRAM-ID. PHRASES.",
    "       ENVIRONMENT DIVISION.",
    "       CONFIGURATION SECTION.",
    "       SPECIAL-NAMES.",
    "           UPSI-0 IS SW-1 UPSI-1 IS SW-2",
    "           C01 IS TOP-PAGE.",
    "       INPUT-OUTPUT SECTION.",
    "       FILE-CONTROL.",
    "           SELECT PFILE ASSIGN TO 'PF.DAT'.",
    "           SELECT RFILE ASSIGN TO 'RF.DAT'.",
    "           SELECT SFILE ASSIGN TO 'SF.DAT'.",
    "           SELECT KFILE ASSIGN TO 'KF.DAT' ORGANIZATION INDEXED",
    "               ACCESS DYNAMIC RECORD KEY KR-KEY.",
    "       DATA DIVISION.",
    "       FILE SECTION.",
    "       FD PFILE.",
    "       01 PR PIC X(80).",
    "       FD RFILE.",
    "       01 RR PIC X(80).",
    "       SD SFILE.",
    "       01 SR.",
    "          05 SR-KEY PIC X(10).",
    "          05 SR-REST PIC X(70).",
    "       FD KFILE.",
    "       01 KR.",
    "          05 KR-KEY PIC X(10).",
    "          05 KR-REST PIC X(70).",
    "       WORKING-STORAGE SECTION.",
    "       01 A PIC S9(4) VALUE 1.",
    "       01 B PIC S9(4) VALUE 2.",
    "       01 C PIC S9(4).",
    "       01 D PIC S9(4).",
    "       01 C1 PIC 9(4).",
    "       01 C2 PIC 9(4).",
    "       01 C3 PIC 9(4).",
    "       01 I PIC 9(4).",
    "       01 X PIC X(10).",
    "       01 X1 PIC X(10).",
    "       01 X2 PIC X(10).",
    "       01 WS-LINES PIC 9 VALUE 2.",
    "       01 G1.",
    "          05 F1 PIC X(80).",
    "       01 G2.",
    "          05 F1 PIC X(80).",
    "       01 G3.",
    "          05 ROW PIC X(80) OCCURS 5.",
    "       01 WS-PGM PIC X(8) VALUE 'NOPGM'.",
    "       LINKAGE SECTION.",
    "       01 LA PIC X(10).",
    "       01 LB PIC S9(9) COMP-5.",
    "       PROCEDURE DIVISION.",
};

// One row checks one value in one statement. To check a second value of the same program, add
// another row with the same source and a different pointer, as the ROUNDED MODE rows do. The name
// also becomes part of the test name, so it has to be unique and made of letters, digits and
// underscores.
struct Phrase {
  const char* name;
  // PROCEDURE DIVISION lines, fixed form.
  std::vector<std::string> procedure;
  // The statement checked: the first of this type in the program.
  const char* statement_type;
  // Begins with a slash, and positions in lists count from 0: "/on_overflow/0/display_items" is
  // the item list of the first statement in the overflow phrase.
  const char* pointer;   // JSON pointer into its form
  // Parsed before it is compared, so spacing does not matter. A text value needs its own quotes,
  // and a COBOL literal keeps quotes inside those: DISPLAY 'O' is expected as ["\"O\""].
  const char* expected;  // JSON text
  // False has two effects: the compile test leaves the row out, and the reading test tolerates its
  // warnings. Errors still fail such a row.
  bool cobc_valid = true;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the namespace of Phrase.
// Without it, a failing parameter would be printed as raw bytes.
void PrintTo(const Phrase& phrase, std::ostream* out) { *out << phrase.name; }

// One paragraph holding `statements` (each a source line from column 12),
// ending the run.
std::vector<std::string> para(std::vector<std::string> statements) {
  // Seven spaces put the paragraph name in column 8, where fixed form expects it.
  std::vector<std::string> lines = {"       MAIN-PARA."};
  // Eleven spaces put a line in column 12. Rows that split a statement add four more spaces of
  // their own to the following lines, which then start in column 16.
  for (std::string& s : statements) lines.push_back("           " + s);
  // This line brings the only period. The rows pass their statements without one, so the whole
  // list forms a single sentence, and a row that needs more paragraphs or periods writes out its
  // lines in full.
  lines.push_back("           STOP RUN.");
  return lines;
}

// Each program is the common head followed by the lines of the row. The head ends with the
// PROCEDURE DIVISION header, so a row starts with a section or paragraph name, and any data name
// or file it uses has to be declared in the head.
std::string program_text(const Phrase& phrase) {
  std::string text;
  for (const char* line : kHead) text += std::string(line) + "\n";
  for (const std::string& line : phrase.procedure) text += line + "\n";
  return text;
}

// Serves two rows, one for the targets and one for the item. It has to stay above the table, which
// copies it at start-up: objects in one source file are initialized from top to bottom.
const std::vector<std::string> kGoToDepending = {
    "       MAIN-PARA.", "           GO TO P1 P2 DEPENDING I.",
    "       P1.",        "           STOP RUN.",
    "       P2.",        "           STOP RUN."};

// The sentence is still open after P-B when the header P-GO follows. Both a row of the table and
// the last test use these lines, the first for the ALTER itself and the second for the paragraphs.
const std::vector<std::string> kAlterWithoutPeriod = {
    "       P-MAIN.", "           ALTER P-GO TO PROCEED TO P-B",
    "       P-GO.",   "           GO TO P-A.",
    "       P-A.",    "           STOP RUN.",
    "       P-B.",    "           STOP RUN."};

// Operands that share a phrase are expected as separate entries that repeat what they share. FOR
// ALL 'A' 'B' with counter C1 gives two entries, both with C1 and ALL. In ALL 'A' BY 'B' 'C' BY
// 'D' FIRST 'E' BY 'F' the first two pairs are ALL and the third is FIRST. BEFORE and AFTER belong
// only to the operand they follow. The first statement of the named type is the one checked, so a
// row has to put its subject ahead of others of that type.
const Phrase kPhrases[] = {
    {"compute_equal", para({"COMPUTE C EQUAL A + 1"}), "COMPUTE", "/expression", R"j("A + 1")j"},
    // A sign binds tighter than **: (-2) ** 2.
    {"compute_sign_before_power", para({"COMPUTE D = - 2 ** 2"}), "COMPUTE",
     "/expression_tree/left_operand/operator", R"j("NEGATE")j"},
    {"compute_sign_before_power_root", para({"COMPUTE D = - 2 ** 2"}), "COMPUTE",
     "/expression_tree/operator", R"j("**")j"},
    {"inspect_all_two_operands", para({"INSPECT X TALLYING C1 FOR ALL 'A' 'B'"}), "INSPECT",
     "/tallying_clauses",
     R"j([{"counter": "C1", "for_type": "ALL", "value": "\"A\"", "before": null, "after": null},
          {"counter": "C1", "for_type": "ALL", "value": "\"B\"", "before": null,
           "after": null}])j"},
    {"inspect_two_phrases_two_counters",
     para({"INSPECT X TALLYING C2 FOR ALL 'A' ALL 'C'", "    C3 FOR LEADING 'A'"}), "INSPECT",
     "/tallying_clauses",
     R"j([{"counter": "C2", "for_type": "ALL", "value": "\"A\"", "before": null, "after": null},
          {"counter": "C2", "for_type": "ALL", "value": "\"C\"", "before": null, "after": null},
          {"counter": "C3", "for_type": "LEADING", "value": "\"A\"", "before": null,
           "after": null}])j"},
    {"inspect_operands_with_own_qualifiers",
     para({"INSPECT X TALLYING C1 FOR ALL 'A' BEFORE 'X' 'B' AFTER 'Y'"}), "INSPECT",
     "/tallying_clauses",
     R"j([{"counter": "C1", "for_type": "ALL", "value": "\"A\"", "before": "\"X\"", "after": null},
          {"counter": "C1", "for_type": "ALL", "value": "\"B\"", "before": null,
           "after": "\"Y\""}])j"},
    {"inspect_replacing_pairs",
     para({"INSPECT X REPLACING ALL 'A' BY 'B' 'C' BY 'D'", "    FIRST 'E' BY 'F'"}), "INSPECT",
     "/replacing_clauses",
     R"j([{"replace_type": "ALL", "from_value": "\"A\"", "to_value": "\"B\"", "before": null,
           "after": null},
          {"replace_type": "ALL", "from_value": "\"C\"", "to_value": "\"D\"", "before": null,
           "after": null},
          {"replace_type": "FIRST", "from_value": "\"E\"", "to_value": "\"F\"", "before": null,
           "after": null}])j"},
    {"inspect_converting_qualified",
     para({"INSPECT X CONVERTING 'AU' TO '23' BEFORE 'B' AFTER 'Q'"}), "INSPECT", "/converting",
     R"j({"from": "\"AU\"", "to": "\"23\"", "before": "\"B\"", "after": "\"Q\""})j"},
    {"unstring_overflow_without_on",
     para({"UNSTRING X DELIMITED BY SPACE INTO X1 X2", "    OVERFLOW DISPLAY 'O'", "END-UNSTRING"}),
     "UNSTRING", "/into_targets",
     R"j([{"name": "X1", "delimiter_in": null, "count_in": null},
          {"name": "X2", "delimiter_in": null, "count_in": null}])j"},
    {"unstring_overflow_body",
     para({"UNSTRING X DELIMITED BY SPACE INTO X1 X2", "    OVERFLOW DISPLAY 'O'", "END-UNSTRING"}),
     "UNSTRING", "/on_overflow/0/display_items", R"j(["\"O\""])j"},
    {"go_to_depending_without_on", kGoToDepending, "GOTO", "/target_paragraphs",
     R"j(["P1", "P2"])j"},
    {"go_to_depending_item", kGoToDepending, "GOTO", "/depending_on_variable", R"j("I")j"},
    {"entry_passing_modes", para({"ENTRY 'E' USING BY REFERENCE LA BY VALUE LB"}), "ENTRY",
     "/using_parameters", R"j(["LA", "LB"])j"},
    {"alter_qualified",
     {"       S1 SECTION.", "       P-MAIN.", "           ALTER P-GO IN S2 TO PROCEED TO P-B OF S2",
      "           GO TO P-GO IN S2.", "       S2 SECTION.", "       P-GO.", "           GO TO P-A.",
      "       P-A.", "           STOP RUN.", "       P-B.", "           STOP RUN."},
     "ALTER",
     "/alterations",
     R"j([{"from_paragraph": "P-GO IN S2", "to_paragraph": "P-B OF S2"}])j"},
    // The header after an ALTER that lost its period stays a paragraph;
    // the compiler rejects the program, the reading must not lose P-GO.
    {"alter_missing_period", kAlterWithoutPeriod, "ALTER", "/alterations",
     R"j([{"from_paragraph": "P-GO", "to_paragraph": "P-B"}])j",
     /*cobc_valid=*/false},
    {"set_switches", para({"SET SW-1 TO ON SW-2 TO OFF"}), "SET", "/further_settings",
     R"j([{"targets": ["SW-2"], "set_type": "TO", "value": "OFF", "is_address_of": false}])j"},
    {"set_switches_first", para({"SET SW-1 TO ON SW-2 TO OFF"}), "SET", "/value", R"j("ON")j"},
    {"write_from_spaces",
     para({"OPEN OUTPUT PFILE", "WRITE PR FROM SPACES AFTER ADVANCING PAGE", "CLOSE PFILE"}),
     "WRITE", "/from_clause", R"j("SPACES")j"},
    {"write_from_spaces_page",
     para({"OPEN OUTPUT PFILE", "WRITE PR FROM SPACES AFTER ADVANCING PAGE", "CLOSE PFILE"}),
     "WRITE", "/advancing_clause", R"j({"type": "AFTER", "value": "PAGE", "unit": "CHANNEL"})j"},
    {"write_from_all_literal",
     para({"OPEN OUTPUT PFILE", "WRITE PR FROM ALL '*' BEFORE ADVANCING ZERO", "CLOSE PFILE"}),
     "WRITE", "/from_clause", R"j("ALL \"*\"")j"},
    {"write_advancing_zero",
     para({"OPEN OUTPUT PFILE", "WRITE PR FROM ALL '*' BEFORE ADVANCING ZERO", "CLOSE PFILE"}),
     "WRITE", "/advancing_clause", R"j({"type": "BEFORE", "value": 0, "unit": "LINES"})j"},
    {"write_advancing_data_item",
     para({"OPEN OUTPUT PFILE", "WRITE PR AFTER ADVANCING WS-LINES", "CLOSE PFILE"}), "WRITE",
     "/advancing_clause", R"j({"type": "AFTER", "value": "WS-LINES", "unit": "LINES"})j"},
    {"write_advancing_mnemonic",
     para({"OPEN OUTPUT PFILE", "WRITE PR AFTER ADVANCING TOP-PAGE", "CLOSE PFILE"}), "WRITE",
     "/advancing_clause", R"j({"type": "AFTER", "value": "TOP-PAGE", "unit": "MNEMONIC"})j"},
    {"release_from_subscripted",
     {"       MAIN-PARA.", "           SORT SFILE ON ASCENDING KEY SR-KEY",
      "               INPUT PROCEDURE IS P-IN", "               OUTPUT PROCEDURE IS P-OUT.",
      "           STOP RUN.", "       P-IN.", "           RELEASE SR FROM ROW (2).",
      "       P-OUT.", "           RETURN SFILE INTO F1 OF G2 AT END CONTINUE END-RETURN."},
     "RELEASE",
     "/from_source",
     R"j("ROW ( 2 )")j"},
    {"return_into_qualified",
     {"       MAIN-PARA.", "           SORT SFILE ON ASCENDING KEY SR-KEY",
      "               INPUT PROCEDURE IS P-IN", "               OUTPUT PROCEDURE IS P-OUT.",
      "           STOP RUN.", "       P-IN.", "           RELEASE SR FROM ROW (2).",
      "       P-OUT.", "           RETURN SFILE INTO F1 OF G2 AT END CONTINUE END-RETURN."},
     "RETURN",
     "/into_target",
     R"j("F1 OF G2")j"},
    {"rewrite_from_qualified",
     para({"OPEN I-O RFILE", "READ RFILE END-READ", "REWRITE RR FROM F1 OF G2", "CLOSE RFILE"}),
     "REWRITE_STATEMENT", "/from_clause", R"j("F1 OF G2")j"},
    {"rewrite_from_literal",
     para({"OPEN I-O RFILE", "READ RFILE END-READ", "REWRITE RR FROM 'LIT'", "CLOSE RFILE"}),
     "REWRITE_STATEMENT", "/from_clause", R"j("\"LIT\"")j"},
    {"cancel_subscripted_and_qualified", para({"CANCEL ROW (I) F1 OF G2"}), "CANCEL",
     "/program_names", R"j(["ROW ( I )", "F1 OF G2"])j"},
    {"goback_returning_qualified",
     {"       MAIN-PARA.", "           GOBACK RETURNING F1 OF G2."},
     "GOBACK",
     "/returning_value",
     R"j("F1 OF G2")j"},
    {"initialize_replacing_literal", para({"INITIALIZE X REPLACING ALPHANUMERIC BY 'LIT'"}),
     "INITIALIZE", "/replacing_clauses", R"j([{"category": "ALPHANUMERIC", "value": "\"LIT\""}])j"},
    {"call_signed_literal",
     para({"CALL 'S' USING BY CONTENT -1", "    ON EXCEPTION DISPLAY 'E'", "END-CALL"}), "CALL",
     "/using_parameters", R"j([{"name": "-1", "mode": "CONTENT"}])j"},
    {"call_signed_literal_exception",
     para({"CALL 'S' USING BY CONTENT -1", "    ON EXCEPTION DISPLAY 'E'", "END-CALL"}), "CALL",
     "/on_exception/0/display_items", R"j(["\"E\""])j"},
    {"display_signed_literals", para({"DISPLAY -1 ' ' +5"}), "DISPLAY", "/display_items",
     R"j(["-1", "\" \"", "+5"])j"},
    {"display_function_keyword_name", para({"DISPLAY FUNCTION RANDOM"}), "DISPLAY",
     "/display_items", R"j(["FUNCTION RANDOM"])j"},
    {"perform_function_times",
     para({"PERFORM FUNCTION MAX(A B) TIMES", "    DISPLAY 'X'", "END-PERFORM"}), "PERFORM",
     "/times_count", R"j("FUNCTION MAX ( A B )")j"},
    {"perform_function_times_body",
     para({"PERFORM FUNCTION MAX(A B) TIMES", "    DISPLAY 'X'", "END-PERFORM"}), "PERFORM",
     "/inline_statements/0/display_items", R"j(["\"X\""])j"},
    {"ready_trace", para({"READY TRACE", "DISPLAY 'T'", "RESET TRACE"}), "READY TRACE",
     "/statement_type", R"j("READY TRACE")j"},
    {"reset_trace", para({"READY TRACE", "DISPLAY 'T'", "RESET TRACE"}), "RESET TRACE", "/operands",
     R"j([])j"},
    // ALL makes a run of the delimiter one delimiter: it stays with it.
    {"unstring_delimited_by_all",
     para({"UNSTRING X DELIMITED BY ALL ',' OR ';' OR ALL SPACES", "    INTO X1 X2"}), "UNSTRING",
     "/delimiters", R"j(["ALL \",\"", "\";\"", "ALL SPACES"])j"},
    {"unstring_delimited_all_without_by", para({"UNSTRING X DELIMITED ALL X2 INTO X1"}), "UNSTRING",
     "/delimiters", R"j(["ALL X2"])j"},
    // NOT ON EXCEPTION may come before ON EXCEPTION or ON OVERFLOW.
    {"call_not_on_exception_first",
     para({"CALL WS-PGM", "    NOT ON EXCEPTION MOVE 'B' TO X1", "    ON OVERFLOW MOVE 'A' TO X2",
           "END-CALL"}),
     "CALL", "/not_on_exception/0/targets", R"j(["X1"])j"},
    {"call_not_on_exception_first_overflow",
     para({"CALL WS-PGM", "    NOT ON EXCEPTION MOVE 'B' TO X1", "    ON OVERFLOW MOVE 'A' TO X2",
           "END-CALL"}),
     "CALL", "/on_overflow/0/targets", R"j(["X2"])j"},
    {"call_not_exception_before_exception",
     para({"CALL WS-PGM NOT EXCEPTION MOVE 'B' TO X1", "    EXCEPTION MOVE 'A' TO X2", "END-CALL"}),
     "CALL", "/on_exception/0/targets", R"j(["X2"])j"},
    // IBM's DISPLAY has no exception phrases (cobc's has): the ON
    // EXCEPTION after it is the CALL's.
    {"call_not_on_exception_display_first",
     para({"CALL WS-PGM NOT ON EXCEPTION DISPLAY 'B'", "    ON EXCEPTION DISPLAY 'A'", "END-CALL"}),
     "CALL", "/on_exception/0/display_items", R"j(["\"A\""])j"},
    {"call_overflow_then_not_on_exception",
     para({"CALL WS-PGM OVERFLOW MOVE 'A' TO X2", "    NOT ON EXCEPTION MOVE 'B' TO X1",
           "END-CALL"}),
     "CALL", "/not_on_exception/0/targets", R"j(["X1"])j"},
    // START f FIRST / LAST: the INVALID KEY body stays the statement's.
    {"start_first",
     para({"OPEN INPUT KFILE", "START KFILE FIRST INVALID KEY DISPLAY 'S'", "END-START",
           "CLOSE KFILE"}),
     "START_STATEMENT", "/invalid_key_clause/0/display_items", R"j(["\"S\""])j"},
    {"start_last",
     para({"OPEN INPUT KFILE", "START KFILE LAST INVALID DISPLAY 'S' END-START", "CLOSE KFILE"}),
     "START_STATEMENT", "/key_condition", R"j("LAST")j"},
    // ROUNDED MODE [IS] mode names no receiving item, and the SIZE ERROR
    // phrase after it stays the statement's.
    {"multiply_rounded_mode",
     para({"MULTIPLY A BY B GIVING C ROUNDED MODE IS TRUNCATION", "    D ROUNDED MODE NEAREST-EVEN",
           "    ON SIZE ERROR DISPLAY 'SZ'", "END-MULTIPLY"}),
     "MULTIPLY", "/givings", R"j(["C", "D"])j"},
    {"multiply_rounded_mode_size_error",
     para({"MULTIPLY A BY B GIVING C ROUNDED MODE IS TRUNCATION", "    D ROUNDED MODE NEAREST-EVEN",
           "    ON SIZE ERROR DISPLAY 'SZ'", "END-MULTIPLY"}),
     "MULTIPLY", "/on_size_error/0/display_items", R"j(["\"SZ\""])j"},
    {"compute_rounded_mode", para({"COMPUTE C ROUNDED MODE IS AWAY-FROM-ZERO D ROUNDED = A / B"}),
     "COMPUTE", "/targets", R"j(["C", "D"])j"},
    {"compute_rounded_mode_expression",
     para({"COMPUTE C ROUNDED MODE IS AWAY-FROM-ZERO D ROUNDED = A / B"}), "COMPUTE", "/expression",
     R"j("A / B")j"},
    {"add_rounded_mode", para({"ADD A TO C ROUNDED MODE TOWARD-GREATER D"}), "ADD", "/targets",
     R"j(["C", "D"])j"},
    // ALL and its literal are one item.
    {"display_all_literal", para({"DISPLAY ALL '*' ' ' ALL SPACES"}), "DISPLAY", "/display_items",
     R"j(["ALL \"*\"", "\" \"", "ALL SPACES"])j"},
    {"string_all_literal",
     para({"STRING ALL '-' DELIMITED BY SIZE X DELIMITED SPACE", "    INTO X1"}), "STRING",
     "/sending_items", R"j(["ALL \"-\"", "X"])j"},
    {"initialize_all_to_value", para({"INITIALIZE G1 WITH FILLER ALL TO VALUE THEN TO DEFAULT"}),
     "INITIALIZE", "/to_value", R"j("ALL")j"},
    {"initialize_then_to_default",
     para({"INITIALIZE G1 ALPHANUMERIC TO VALUE", "    THEN REPLACING NUMERIC DATA BY 7",
           "    THEN TO DEFAULT"}),
     "INITIALIZE", "/to_default", R"j(true)j"},
    {"initialize_category_to_value",
     para({"INITIALIZE G1 ALPHANUMERIC TO VALUE", "    THEN REPLACING NUMERIC DATA BY 7",
           "    THEN TO DEFAULT"}),
     "INITIALIZE", "/to_value", R"j("ALPHANUMERIC")j"},
    // EXHIBIT (an old verb no compiler of today reads) has no parser: it is
    // skipped with a warning, and the branch or phrase goes on after it.
    {"if_branch_after_unknown_verb",
     para({"IF A = 1 EXHIBIT NAMED A", "    DISPLAY 'X'", "ELSE DISPLAY 'Y'", "END-IF"}), "IF",
     "/then_statements/0/display_items", R"j(["\"X\""])j", /*cobc_valid=*/false},
    {"if_else_after_unknown_verb",
     para({"IF A = 1 EXHIBIT NAMED A", "    DISPLAY 'X'", "ELSE DISPLAY 'Y'", "END-IF"}), "IF",
     "/else_statements/0/display_items", R"j(["\"Y\""])j", /*cobc_valid=*/false},
    {"size_error_after_unknown_verb",
     para({"ADD 1 TO A ON SIZE ERROR EXHIBIT NAMED A", "    DISPLAY 'S'",
           "    NOT ON SIZE ERROR DISPLAY 'N'", "END-ADD"}),
     "ADD", "/not_on_size_error/0/display_items", R"j(["\"N\""])j", /*cobc_valid=*/false},
    {"perform_varying_from_function",
     para({"PERFORM VARYING I FROM FUNCTION MIN(A B) BY 1", "    UNTIL I > 3", "    DISPLAY I",
           "END-PERFORM"}),
     "PERFORM", "/varying_clause/from_value", R"j("FUNCTION MIN ( A B )")j"},
};

// Holds no state and only ties the table to the parameterized test. Those tests run as
// "Phrases/PhraseReading...", while the plain tests below run as "PhraseReading...", so a filter
// for the shorter name at the start misses the table.
class PhraseReading : public ::testing::TestWithParam<Phrase> {};

TEST_P(PhraseReading, StatementKeepsEveryPhrase) {
  const Phrase& c = GetParam();
  // Goes through the whole front end and not a single statement parser, so the row also shows that
  // the statement was kept apart from its neighbours.
  const frontend::ParseResult r = frontend::parse_cobol(program_text(c), "phrases.cbl");
  ASSERT_TRUE(r.ast);
  for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
  // Rows the compiler rejects may warn, for example about the skipped EXHIBIT. For the others a
  // warning means that some part of a valid phrase was not understood, even if the checked value
  // is right.
  if (c.cobc_valid)
    for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
  // Does not own the statement, so the parse result has to outlive it.
  const models::CobolStatement* found = nullptr;
  // Takes the first match and stops. In the trace rows the types "READY TRACE" and "RESET TRACE"
  // differ, so the same program can be used to check either statement.
  for (const auto& statement : r.ast->get_all_statements()) {
    if (statement->statement_type == c.statement_type) {
      found = statement.get();
      break;
    }
  }
  // The form is read through this pointer, so a missing statement has to end the test. The message
  // gives the type that was looked for.
  ASSERT_NE(found, nullptr) << c.statement_type;
  const Json form = found->to_dict();
  const Json::json_pointer pointer(c.pointer);
  // Asked first because a lookup of a missing path throws. This way a missing field fails with the
  // whole form printed, and a field that is present but null goes on to the comparison.
  ASSERT_TRUE(form.contains(pointer)) << form.dump();
  // Lists are compared whole and in order, so an extra entry fails as well as a missing one. For
  // "D ROUNDED MODE NEAREST-EVEN" this catches a mode word that was taken for a receiving item.
  EXPECT_EQ(form.at(pointer), Json::parse(c.expected)) << form.dump();
}

// Turns each row into a test of its own that carries the row's name, so one row can be run or can
// fail by itself. GoogleTest rejects names that repeat or contain characters other than letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Phrases, PhraseReading, ::testing::ValuesIn(kPhrases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows are programs the compiler accepts, so the readings above are the
// compiler's.
TEST(PhraseReading, ProgramsAreValid) {
  // Without the compiler there is nothing to compare with, so the test counts as skipped, not as
  // passed.
  if (!cobc_available()) GTEST_SKIP() << "cobc not installed";
  const fs::path dir = make_scratch_dir("korvane-phrases-");
  for (const Phrase& c : kPhrases) {
    // These rows hold programs that are not expected to compile, such as those with EXHIBIT or the
    // lost period.
    if (!c.cobc_valid) continue;
    // Compiling is enough to show that the source is valid. The programs are not run, so the files
    // they open and the program they call by name need not exist.
    const CobcRun run = cobc(dir, c.name, program_text(c), "", /*run=*/false);
    // Does not stop at the first rejected row, so one run lists them all, each with the compiler's
    // output.
    EXPECT_TRUE(run.compiled) << c.name << ":\n" << run.output;
  }
}

// - 2 ** 2 is 4 when the program runs: the tree above is the compiler's.
TEST(PhraseReading, SignBeforePowerRunsAsRead) {
  if (!cobc_available()) GTEST_SKIP() << "cobc not installed";
  // Only the name and the source lines are used, so pointer and expected value stay empty. The
  // first result is (-2) ** 2 = 4, shown as "0004+"; with the power taken first it would be -4.
  // The second is 3 - ((-2) ** 2) = 3 - 4 = -1, shown as "0001-": the first minus subtracts and
  // the second is the sign of the 2.
  const Phrase c{
      "sign_before_power_run",
      para({"COMPUTE D = - 2 ** 2", "DISPLAY D", "COMPUTE D = 3 - - 2 ** 2", "DISPLAY D"}),
      "COMPUTE", "", ""};
  // This time the program is also run, because the value of D can be seen only in what it
  // displays.
  const CobcRun run = cobc(make_scratch_dir("korvane-phrases-run-"), c.name, program_text(c), "",
                           /*run=*/true);
  // If the program did not compile, the output would hold the compiler's messages, and comparing
  // it with the two numbers would only hide the cause.
  ASSERT_TRUE(run.compiled) << run.output;
  // A signed DISPLAY item shows its sign last.
  EXPECT_EQ(run.output, "0004+\n0001-\n");
}

// The model's own queries see what the read/write query sees: an IF's
// condition and DISPLAY items name data and call functions.
TEST(PhraseReading, ModelQueriesSeeConditionsAndDisplayItems) {
  // C occurs in the condition of the IF and in the last DISPLAY. The DISPLAY inside the IF names
  // only X, as an argument of the function, so it must not be found as a user of C.
  const Phrase c{"queries", para({"IF C > 1 DISPLAY FUNCTION UPPER-CASE(X) END-IF", "DISPLAY C"}),
                 "IF", "", ""};
  const frontend::ParseResult r = frontend::parse_cobol(program_text(c), "phrases.cbl");
  ASSERT_TRUE(r.ast);
  // Collects the types of the statements found, in the order in which the query returns them, so a
  // repeated or missing statement shows up in the comparison.
  std::vector<std::string> users;
  for (const auto& statement : r.ast->find_statements_using_variable("C"))
    users.push_back(statement->statement_type);
  EXPECT_EQ(users, (std::vector<std::string>{"IF", "DISPLAY"}));
  // The function is listed once and by its bare name, without the word FUNCTION.
  EXPECT_EQ(r.ast->get_intrinsic_function_usages(), (std::vector<std::string>{"UPPER-CASE"}));
}

// A verb without a parser inside a branch is reported once, as skipped
// inside the branch, and the statement keeps what follows it.
TEST(PhraseReading, UnknownVerbInBranchIsReportedAndSkipped) {
  // A case has its own statements, the words in the warning that name the place, and the path to
  // the DISPLAY that follows the skipped verb.
  struct Case {
    std::vector<std::string> statements;
    const char* place;
    const char* pointer;  // the DISPLAY after the skipped verb
  };
  // Both sources end with DISPLAY 'Z' after END-IF or END-EVALUATE. It shows that skipping the
  // verb neither ends the statement early nor draws the following one into it.
  const Case cases[] = {
      {{"IF A = 1 EXHIBIT NAMED A", "    DISPLAY 'X'", "ELSE DISPLAY 'Y'", "END-IF", "DISPLAY 'Z'"},
       "skipped inside an IF branch",
       "/then_statements/0/display_items"},
      {{"EVALUATE A WHEN 1 EXHIBIT NAMED A", "    DISPLAY 'X'", "WHEN OTHER DISPLAY 'Y'",
        "END-EVALUATE", "DISPLAY 'Z'"},
       "skipped inside a WHEN branch",
       "/when_clauses/0/statements/0/display_items"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    // Serves only to build the source text. The path to check comes from the case and not from
    // this row, whose last three fields stay empty.
    const Phrase phrase{"unknown_verb", para(c.statements), "", "", ""};
    const frontend::ParseResult r = frontend::parse_cobol(program_text(phrase), "phrases.cbl");
    ASSERT_TRUE(r.ast);
    // EXHIBIT NAMED A has to give one warning in total, so NAMED and A may not be reported by
    // themselves. The ASSERT also covers the access to the first warning below.
    ASSERT_EQ(r.warnings.size(), 1u);
    // Compares only the start of the message, up to the line number, which is left open. The place
    // is looked for separately, anywhere in the text.
    EXPECT_EQ(r.warnings[0].rfind("Unsupported statement 'EXHIBIT' at line ", 0), 0u)
        << r.warnings[0];
    EXPECT_NE(r.warnings[0].find(c.place), std::string::npos) << r.warnings[0];
    const auto paragraphs = r.ast->find_procedures("PARAGRAPH");
    // There has to be exactly one, which makes both the front element and the cast below valid:
    // the query returned paragraphs only.
    ASSERT_EQ(paragraphs.size(), 1u);
    // Refers into the paragraph, so the list of paragraphs has to stay alive while the statements
    // are used.
    const auto& statements =
        static_cast<const models::CobolParagraph&>(*paragraphs.front()).statements;
    // Only the statements directly in the paragraph count: the IF or EVALUATE, the DISPLAY 'Z' and
    // the STOP RUN. A branch that ended too early would push its own DISPLAY up to this level and
    // raise the number.
    ASSERT_EQ(statements.size(), 3u);
    const Json form = statements[0]->to_dict();
    const Json::json_pointer pointer(c.pointer);
    ASSERT_TRUE(form.contains(pointer)) << form.dump();
    // Position 0 of the branch is already the DISPLAY 'X', so the skipped verb has left no
    // statement behind.
    EXPECT_EQ(form.at(pointer), Json::parse(R"(["\"X\""])"));
    // The statement after the IF or EVALUATE is the DISPLAY 'Z', which therefore stayed outside
    // the branches.
    EXPECT_TRUE(static_cast<const models::CobolStatement&>(*statements[1]).statement_type ==
                "DISPLAY");
  }
}

// A missing period after ALTER leaves the next paragraph a paragraph.
TEST(PhraseReading, AlterWithoutPeriodKeepsTheNextParagraph) {
  // The same lines as in the table row, but here the list of paragraphs is checked, which a path
  // into the ALTER statement cannot reach.
  const Phrase c{"alter_missing_period", kAlterWithoutPeriod, "ALTER", "", "", false};
  const frontend::ParseResult r = frontend::parse_cobol(program_text(c), "phrases.cbl");
  ASSERT_TRUE(r.ast);
  // Collects the paragraph names in the order the query returns them, so the comparison covers
  // their sequence too.
  std::vector<std::string> names;
  for (const auto& procedure : r.ast->find_procedures("PARAGRAPH"))
    names.push_back(static_cast<const models::CobolParagraph&>(*procedure).paragraph_name);
  // If the open sentence swallowed the header, P-GO would be missing from this list and its GO TO
  // would belong to P-MAIN.
  EXPECT_EQ(names, (std::vector<std::string>{"P-MAIN", "P-GO", "P-A", "P-B"}));
}

}  // namespace
}  // namespace korvane::testing
