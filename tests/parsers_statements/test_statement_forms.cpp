// Whole programs whose statements use the forms real code bases hold beside
// the common ones, family by family: each row names the first statement of
// a type and a JSON pointer into its form. Programs marked valid are ones the
// compiler accepts (checked with cobc where it is installed); the others are
// IBM forms cobc lacks.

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

// Fixed-format lines that program_text puts before each form's statements: division, section and
// FD/01 headers stand in column 8, and the last line opens the PROCEDURE DIVISION so that
// paragraphs can follow at once. Rows may name just what is declared here, or cobc rejects them:
// ALPHA serves the SEQUENCE phrases, IX the SEARCH rows, and KR-ALT can be a READ key because it
// is an alternate key. KFILE has dynamic access, so both READ NEXT and a READ by key are accepted.
// The file records are 80 characters each, such as 5 + 5 + 70 for KR and 10 + 5 + 65 for SR.
const char* const kHead[] = {
    "       IDENTIFICATION DIVISION.",
    "       PROGRAM-ID. FORMS.",
    "       ENVIRONMENT DIVISION.",
    "       CONFIGURATION SECTION.",
    "       SPECIAL-NAMES.",
    "           ALPHABET ALPHA IS NATIVE.",
    "       INPUT-OUTPUT SECTION.",
    "       FILE-CONTROL.",
    "           SELECT KFILE ASSIGN TO 'KF.DAT' ORGANIZATION INDEXED",
    "               ACCESS DYNAMIC RECORD KEY KR-KEY",
    "               ALTERNATE RECORD KEY KR-ALT WITH DUPLICATES.",
    "           SELECT IFILE ASSIGN TO 'IF.DAT'.",
    "           SELECT OFILE ASSIGN TO 'OF.DAT'.",
    "           SELECT SFILE ASSIGN TO 'SF.DAT'.",
    "       DATA DIVISION.",
    "       FILE SECTION.",
    "       FD KFILE.",
    "       01 KR.",
    "          05 KR-KEY PIC X(5).",
    "          05 KR-ALT PIC X(5).",
    "          05 KR-REST PIC X(70).",
    "       FD IFILE.",
    "       01 IR PIC X(80).",
    "       FD OFILE.",
    "       01 OR1 PIC X(80).",
    "       SD SFILE.",
    "       01 SR.",
    "          05 SR-KEY PIC X(10).",
    "          05 SR-NUM PIC 9(5).",
    "          05 SR-REST PIC X(65).",
    "       WORKING-STORAGE SECTION.",
    "       01 WS PIC X(80).",
    "       01 WS-TAB PIC X(80).",
    "       01 A PIC S9(4) VALUE 7.",
    "       01 B PIC S9(4) VALUE 2.",
    "       01 C PIC S9(8).",
    "       01 S PIC X(10) VALUE '0012345678'.",
    "       01 G1.",
    "          05 X1 PIC 9(3) VALUE 4.",
    "          05 T PIC 9(3) OCCURS 5 VALUE 3.",
    "       01 TB.",
    "          05 TE PIC X OCCURS 5 INDEXED BY IX.",
    "       PROCEDURE DIVISION.",
};

// One row of a table. A row checks a single place in a single statement, so several rows repeat
// the same program with another pointer, and a failure then names the phrase that was lost. The
// two forms built inside tests further down go through program_text alone, so only their name and
// statements are read.
struct Form {
  // Also the suffix of the generated test's name, so it holds letters, digits and underscores only
  // and must be unique within its table; gtest refuses to run with a bad or repeated one.
  const char* name;
  // Clause lines carry four more blanks of their own and so start in column 16. Fixed format reads
  // nothing past column 72, which leaves 61 characters for a line. No period is added: a row that
  // needs a sentence to end early writes it, as enter_routine does.
  std::vector<std::string> statements;  // one paragraph, each from column 12
  // Compared exactly with the node's statement_type, so a type of two words is written in full, as
  // in SERVICE LABEL.
  const char* statement_type;           // the first statement of this type is checked
  // Array steps count from 0: /when_clauses/1/selectors is the second WHEN of an EVALUATE.
  const char* pointer;                  // JSON pointer into its form
  // Parsed before it is compared, so the JSON type counts: true is a boolean, and a string needs
  // its own quotes inside the raw literal. A COBOL literal keeps its quotes in the form, turned to
  // double ones: DISPLAY 'I' is expected as an array whose one string has the three characters
  // "I".
  const char* expected;                 // JSON text
  // Rows that leave this out are valid and get compiled by ProgramsAreValid; a row with an
  // IBM-only statement must end in false.
  bool cobc_valid = true;
};

// gtest finds this by argument-dependent lookup, so it has to stay in Form's namespace. Without it
// a failing row would be printed as the raw bytes of the struct.
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

// Builds the complete source that both the parser and cobc get, so the two judge the same text.
std::string program_text(const Form& form) {
  std::string text;
  // Each entry of kHead has no line end of its own; it is added here.
  for (const char* line : kHead) text += std::string(line) + "\n";
  // Seven blanks put the paragraph name in column 8, where area A begins; a name further right
  // than column 11 would not be a paragraph header.
  text += "       MAIN-PARA.\n";
  // Eleven blanks reach column 12, the start of area B, where statements belong.
  for (const std::string& line : form.statements) text += "           " + line + "\n";
  // Its period ends the sentence that the row's statements left open. STOP RUN also keeps control
  // from running on into paragraphs a test appends after this text, as the SORT test does with its
  // sections.
  text += "           STOP RUN.\n";
  return text;
}

// Searches the statements in the order the AST lists them and returns the dictionary of the first
// match. The AST is dereferenced unchecked, so callers assert r.ast beforehand.
Json first_statement_form(const frontend::ParseResult& r, const std::string& statement_type) {
  for (const auto& statement : r.ast->get_all_statements()) {
    // Later statements of the same type are never looked at, so the one under test must be the
    // first of its type in the row.
    if (statement->statement_type == statement_type) return statement->to_dict();
  }
  // A null value means that no statement has the type; check_form tests for it, to tell a missing
  // statement from a missing phrase.
  return Json();
}

// Parses the row's program and compares one place of one statement's form. It returns void because
// the ASSERT macros leave the function with a bare return; that ends this helper, and the TEST_P
// bodies have nothing after the call.
void check_form(const Form& c, bool warnings_allowed) {
  // The source is handed over as text; the file name is only a label, since no such file is
  // written here.
  const frontend::ParseResult r = frontend::parse_cobol(program_text(c), "forms.cbl");
  ASSERT_TRUE(r.ast);
  // These failures do not stop the check: every error is listed, and the form is still compared,
  // which often shows where the reading went astray.
  for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
  // An unexpected warning counts as a failure, as it may be the only trace of a phrase that was
  // skipped. The suites below all pass false.
  if (!warnings_allowed)
    for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
  // With the evaluate rows, for example, this is the dictionary of the EVALUATE; the DISPLAY
  // statements inside its branches have another type and are passed over.
  const Json form = first_statement_form(r, c.statement_type);
  ASSERT_FALSE(form.is_null()) << "no " << c.statement_type;
  // For /invalid_key_clause/0/display_items the steps are the clause, its first statement and that
  // statement's items.
  const Json::json_pointer pointer(c.pointer);
  // Asked before at(), which throws on a path that does not exist. Here a dropped phrase stops the
  // row with the whole form printed instead.
  ASSERT_TRUE(form.contains(pointer)) << form.dump();
  // Compares the whole value at the pointer, so an extra array element or an extra member of an
  // object fails too.
  EXPECT_EQ(form.at(pointer), Json::parse(c.expected)) << form.dump();
}

// --- file statements --------------------------------------------------------

const std::vector<Form> kFileForms = {
    // The lock phrase may stand before KEY IS: the key and the INVALID KEY
    // body stay the READ's.
    {"read_no_lock_before_key",
     {"OPEN I-O KFILE", "READ KFILE INTO WS WITH NO LOCK KEY IS KR-ALT",
      "    INVALID KEY DISPLAY 'I'", "END-READ", "CLOSE KFILE"},
     "READ",
     "/key_name",
     R"j("KR-ALT")j"},
    {"read_no_lock_before_key_invalid_body",
     {"OPEN I-O KFILE", "READ KFILE INTO WS WITH NO LOCK KEY IS KR-ALT",
      "    INVALID KEY DISPLAY 'I'", "END-READ", "CLOSE KFILE"},
     "READ",
     "/invalid_key_clause/0/display_items",
     R"j(["\"I\""])j"},
    {"read_no_lock_before_key_lock",
     {"OPEN I-O KFILE", "READ KFILE INTO WS WITH NO LOCK KEY IS KR-ALT",
      "    INVALID KEY DISPLAY 'I'", "END-READ", "CLOSE KFILE"},
     "READ",
     "/with_nowait",
     "true"},
    {"read_next_no_lock_at_end",
     {"OPEN INPUT KFILE", "READ KFILE NEXT RECORD WITH NO LOCK", "    AT END DISPLAY 'E'",
      "END-READ", "CLOSE KFILE"},
     "READ",
     "/at_end_clause/0/display_items",
     R"j(["\"E\""])j"},
    {"read_key_qualified",
     {"OPEN INPUT KFILE", "READ KFILE KEY IS KR-KEY OF KR", "    INVALID DISPLAY 'I'", "END-READ",
      "CLOSE KFILE"},
     "READ",
     "/key_name",
     R"j("KR-KEY OF KR")j"},
};

// --- arithmetic -------------------------------------------------------------

const std::vector<Form> kArithmeticForms = {
    // A qualified, subscripted operand is one leaf of the tree.
    {"compute_qualified_operand",
     {"COMPUTE C = X1 OF G1 + T IN G1 (2) * LENGTH OF S"},
     "COMPUTE",
     "/expression_tree/left_operand",
     R"j("X1 OF G1")j"},
    {"compute_qualified_subscripted_operand",
     {"COMPUTE C = X1 OF G1 + T IN G1 (2) * LENGTH OF S"},
     "COMPUTE",
     "/expression_tree/right_operand/left_operand",
     R"j("T IN G1 ( 2 )")j"},
    {"compute_length_of",
     {"COMPUTE C = X1 OF G1 + T IN G1 (2) * LENGTH OF S"},
     "COMPUTE",
     "/expression_tree/right_operand/right_operand",
     R"j("LENGTH OF S")j"},
    {"compute_reference_modification",
     {"COMPUTE C = FUNCTION NUMVAL(S (3:4)) + 1"},
     "COMPUTE",
     "/expression_tree/left_operand/arguments",
     R"j(["S ( 3 : 4 )"])j"},
    // Blanks separate function arguments as commas do.
    {"compute_function_blank_arguments",
     {"COMPUTE C = FUNCTION MAX(A B 3)"},
     "COMPUTE",
     "/expression_tree/arguments",
     R"j(["A", "B", "3"])j"},
    // So do semicolons, which the reader leaves inside parentheses.
    {"compute_function_semicolon_arguments",
     {"COMPUTE C = FUNCTION MAX(A; B; 3)"},
     "COMPUTE",
     "/expression_tree/arguments",
     R"j(["A", "B", "3"])j"},
    {"compute_function_semicolon_before_nested_call",
     {"COMPUTE C = FUNCTION MOD(FUNCTION INTEGER(A); B)"},
     "COMPUTE",
     "/expression_tree/arguments/1",
     R"j("B")j"},
    {"compute_function_nested_blank_arguments",
     {"COMPUTE C = FUNCTION MOD(FUNCTION INTEGER(A) B)"},
     "COMPUTE",
     "/expression_tree/arguments/1",
     R"j("B")j"},
    // A reference modification of a function's result is no argument.
    {"compute_function_result_modified",
     {"COMPUTE C = FUNCTION NUMVAL(FUNCTION CURRENT-DATE (1:4))"},
     "COMPUTE",
     "/expression_tree/arguments",
     R"j(["FUNCTION CURRENT-DATE ( 1 : 4 )"])j"},
};

// --- control --------------------------------------------------------------

const std::vector<Form> kControlForms = {
    // The table of a SEARCH may be qualified: the qualifier is part of its
    // name, and the phrases after it stay the statement's.
    {"search_qualified_table",
     {"SET IX TO 1", "SEARCH TE OF TB VARYING IX", "    AT END DISPLAY 'E'",
      "    WHEN TE (IX) = 'A' DISPLAY 'A'", "END-SEARCH"},
     "SEARCH",
     "/table_name",
     R"j("TE OF TB")j"},
    // A signed number is one selector value.
    {"evaluate_negative_selector",
     {"EVALUATE B", "    WHEN -803 DISPLAY 'A'", "    WHEN 1 THRU +9 DISPLAY 'B'",
      "    WHEN NOT -1 DISPLAY 'C'", "END-EVALUATE"},
     "EVALUATE",
     "/when_clauses/0/selectors",
     R"j([{"type": "Literal", "value": "-803"}])j"},
    {"evaluate_signed_range_end",
     {"EVALUATE B", "    WHEN -803 DISPLAY 'A'", "    WHEN 1 THRU +9 DISPLAY 'B'",
      "    WHEN NOT -1 DISPLAY 'C'", "END-EVALUATE"},
     "EVALUATE",
     "/when_clauses/1/selectors",
     R"j([{"type": "Range", "start": "1", "end": "+9"}])j"},
    {"evaluate_negated_negative_selector",
     {"EVALUATE B", "    WHEN -803 DISPLAY 'A'", "    WHEN 1 THRU +9 DISPLAY 'B'",
      "    WHEN NOT -1 DISPLAY 'C'", "END-EVALUATE"},
     "EVALUATE",
     "/when_clauses/2/selectors",
     R"j([{"type": "Condition", "text": "NOT -1"}])j"},
    {"search_qualified_table_varying",
     {"SET IX TO 1", "SEARCH TE OF TB VARYING IX", "    AT END DISPLAY 'E'",
      "    WHEN TE (IX) = 'A' DISPLAY 'A'", "END-SEARCH"},
     "SEARCH",
     "/varying_variable",
     R"j("IX")j"},
    {"search_qualified_table_at_end",
     {"SET IX TO 1", "SEARCH TE OF TB VARYING IX", "    AT END DISPLAY 'E'",
      "    WHEN TE (IX) = 'A' DISPLAY 'A'", "END-SEARCH"},
     "SEARCH",
     "/at_end_clause/0/display_items",
     R"j(["\"E\""])j"},
};

// --- relations written >= and <= ------------------------------------------

// The lexer reads >= and <= as two tokens; a condition kept as text reads
// them as written, as the same condition does in an IF.
const std::vector<Form> kRelationForms = {
    {"perform_until_ge",
     {"PERFORM VARYING A FROM 1 BY 1 UNTIL A >= 5", "    AFTER B FROM 1 BY 1 UNTIL B <= 0",
      "    DISPLAY A", "END-PERFORM"},
     "PERFORM",
     "/until_condition/operands/0",
     R"j("A >= 5")j"},
    {"perform_after_until_le",
     {"PERFORM VARYING A FROM 1 BY 1 UNTIL A >= 5", "    AFTER B FROM 1 BY 1 UNTIL B <= 0",
      "    DISPLAY A", "END-PERFORM"},
     "PERFORM",
     "/after_clauses/0/until_condition/operands/0",
     R"j("B <= 0")j"},
    {"perform_until_ge_unspaced",
     {"PERFORM UNTIL A>=B OR C<=0", "    ADD 1 TO A", "END-PERFORM"},
     "PERFORM",
     "/until_condition/operands/0",
     R"j("A >= B OR C <= 0")j"},
    {"evaluate_when_ge",
     {"EVALUATE TRUE", "    WHEN A >= B DISPLAY 'G'", "    WHEN A <= B DISPLAY 'L'",
      "END-EVALUATE"},
     "EVALUATE",
     "/when_clauses/1/selectors",
     R"j([{"type": "Condition", "text": "A <= B"}])j"},
    {"evaluate_subject_ge",
     {"EVALUATE A >= B ALSO TRUE", "    WHEN TRUE ALSO A <= 3 DISPLAY 'G'", "END-EVALUATE"},
     "EVALUATE",
     "/subjects",
     R"j(["A >= B", "TRUE"])j"},
    {"evaluate_when_also_le",
     {"EVALUATE A >= B ALSO TRUE", "    WHEN TRUE ALSO A <= 3 DISPLAY 'G'", "END-EVALUATE"},
     "EVALUATE",
     "/when_clauses/0/selectors/1",
     R"j({"type": "Condition", "text": "A <= 3"})j"},
    // The OR of GREATER THAN OR EQUAL is part of the relation, no connective.
    {"evaluate_when_greater_or_equal_in_words",
     {"EVALUATE TRUE", "    WHEN A IS GREATER THAN OR EQUAL TO B", "        DISPLAY 'G'",
      "    WHEN A LESS OR EQUAL 1", "      OR A IS LESS THAN OR EQUAL TO C", "        DISPLAY 'L'",
      "END-EVALUATE"},
     "EVALUATE",
     "/when_clauses/0/selectors",
     R"j([{"type": "Condition", "text": "A IS GREATER THAN OR EQUAL TO B"}])j"},
    {"evaluate_when_or_beside_less_or_equal",
     {"EVALUATE TRUE", "    WHEN A IS GREATER THAN OR EQUAL TO B", "        DISPLAY 'G'",
      "    WHEN A LESS OR EQUAL 1", "      OR A IS LESS THAN OR EQUAL TO C", "        DISPLAY 'L'",
      "END-EVALUATE"},
     "EVALUATE",
     "/when_clauses/1/selectors/0/operator",
     R"j("OR")j"},
    {"search_when_ge",
     {"SET IX TO 1", "SEARCH TE", "    AT END DISPLAY 'E'", "    WHEN TE (IX) >= 'A' DISPLAY 'A'",
      "END-SEARCH"},
     "SEARCH",
     "/when_clauses/0/condition",
     R"j("TE ( IX ) >= \"A\"")j"},
};

// --- SORT and MERGE ---------------------------------------------------------

const std::vector<Form> kSortMergeForms = {
    // A qualified key is one key; the key phrase after it is read too.
    {"sort_qualified_key",
     {"SORT SFILE ON DESCENDING KEY SR-KEY OF SR", "    ASCENDING SR-NUM",
      "    USING IFILE GIVING OFILE"},
     "SORT",
     "/keys",
     R"j([{"field": "SR-KEY OF SR", "order": "DESCENDING"},
          {"field": "SR-NUM", "order": "ASCENDING"}])j"},
    {"sort_qualified_keys_in_one_phrase",
     {"SORT SFILE ASCENDING SR-KEY IN SR SR-NUM IN SR", "    USING IFILE GIVING OFILE"},
     "SORT",
     "/keys",
     R"j([{"field": "SR-KEY IN SR", "order": "ASCENDING"},
          {"field": "SR-NUM IN SR", "order": "ASCENDING"}])j"},
    // COLLATING is optional before SEQUENCE: neither word is a key.
    {"sort_sequence_without_collating",
     {"SORT SFILE ASCENDING SR-KEY SEQUENCE IS ALPHA", "    USING IFILE GIVING OFILE"},
     "SORT",
     "/keys",
     R"j([{"field": "SR-KEY", "order": "ASCENDING"}])j"},
    {"sort_sequence_without_collating_alphabet",
     {"SORT SFILE ASCENDING SR-KEY SEQUENCE IS ALPHA", "    USING IFILE GIVING OFILE"},
     "SORT",
     "/collating_sequence",
     R"j("ALPHA")j"},
    {"merge_sequence_without_collating",
     {"MERGE SFILE ON ASCENDING SR-KEY SEQUENCE ALPHA", "    USING IFILE KFILE GIVING OFILE"},
     "MERGE",
     "/collating_sequence",
     R"j("ALPHA")j"},
    {"merge_sequence_without_collating_files",
     {"MERGE SFILE ON ASCENDING SR-KEY SEQUENCE ALPHA", "    USING IFILE KFILE GIVING OFILE"},
     "MERGE",
     "/using_files",
     R"j(["IFILE", "KFILE"])j"},
};

// --- statements the compiler takes as notes ---------------------------------

// SERVICE LABEL, SERVICE RELOAD and ENTER are IBM statements cobc lacks:
// each is one statement of its own, with no warning, and a statement after
// it in the same branch stays in the branch.
const std::vector<Form> kNoteForms = {
    {"service_label", {"SERVICE LABEL", "DISPLAY 'X'"}, "SERVICE LABEL", "/operands", "[]", false},
    {"service_reload",
     {"SERVICE RELOAD WS-TAB", "DISPLAY 'X'"},
     "SERVICE RELOAD",
     "/operands",
     R"j(["WS-TAB"])j",
     false},
    {"enter_language",
     {"ENTER COBOL", "DISPLAY 'X'"},
     "ENTER",
     "/operands",
     R"j(["COBOL"])j",
     false},
    {"enter_routine",
     {"ENTER ASSEMBLER RTN1.", "DISPLAY 'X'"},
     "ENTER",
     "/operands",
     R"j(["ASSEMBLER", "RTN1"])j",
     false},
    {"service_label_in_branch",
     {"IF WS = SPACE SERVICE LABEL", "    DISPLAY 'A'", "ELSE SERVICE RELOAD WS-TAB", "END-IF"},
     "IF",
     "/then_statements/1/display_items",
     R"j(["\"A\""])j",
     false},
    {"service_reload_in_else",
     {"IF WS = SPACE SERVICE LABEL", "    DISPLAY 'A'", "ELSE SERVICE RELOAD WS-TAB", "END-IF"},
     "IF",
     "/else_statements/0/statement_type",
     R"j("SERVICE RELOAD")j",
     false},
};

// Each family has its own empty fixture, because an instantiation feeds its rows to every TEST_P
// of the fixture it names; with a shared one, each table would also run under the other families'
// tests.
class FileForms : public ::testing::TestWithParam<Form> {};
// Three of the rows read one READ statement and look in turn at its key, its INVALID KEY body and
// its lock flag, so a lock phrase that swallows what follows shows up in the row for the part it
// took.
TEST_P(FileForms, StatementKeepsEveryPhrase) { check_form(GetParam(), false); }
// ValuesIn makes one test per row, and the lambda names it after the row instead of its index:
// Forms/FileForms.StatementKeepsEveryPhrase/read_key_qualified. A gtest filter can then pick a
// single form.
INSTANTIATE_TEST_SUITE_P(Forms, FileForms, ::testing::ValuesIn(kFileForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected trees also fix precedence: in X1 OF G1 + T IN G1 (2) * LENGTH OF S the product
// binds tighter, so X1 OF G1 is the left operand of the root and the right operand is the
// multiplication with T IN G1 ( 2 ) and LENGTH OF S.
class ArithmeticForms : public ::testing::TestWithParam<Form> {};
// Function arguments are compared as a list, so MAX(A B 3) must give three entries; one entry
// holding A B 3 would fail.
TEST_P(ArithmeticForms, StatementKeepsEveryPhrase) { check_form(GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(Forms, ArithmeticForms, ::testing::ValuesIn(kArithmeticForms),
                         [](const auto& info) { return std::string(info.param.name); });

// Selectors keep their numbers as text, sign included: -803 is one Literal, 1 THRU +9 a Range that
// ends in "+9", and NOT -1 a Condition.
class ControlForms : public ::testing::TestWithParam<Form> {};
TEST_P(ControlForms, StatementKeepsEveryPhrase) { check_form(GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(Forms, ControlForms, ::testing::ValuesIn(kControlForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The text is rebuilt from tokens with one blank between them, so A>=B OR C<=0 is expected as A >=
// B OR C <= 0, in a single operand.
class RelationForms : public ::testing::TestWithParam<Form> {};
// In the row with A LESS OR EQUAL 1 OR A IS LESS THAN OR EQUAL TO C, just the second of the three
// ORs joins two conditions; it gives the selector its OR operator, while the other two belong to
// their relations.
TEST_P(RelationForms, ConditionTextReadsAsWritten) { check_form(GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(Forms, RelationForms, ::testing::ValuesIn(kRelationForms),
                         [](const auto& info) { return std::string(info.param.name); });

// A direction holds for each key up to the next direction: ASCENDING SR-KEY IN SR SR-NUM IN SR
// gives two keys, both ASCENDING, and IN ties each field to its record.
class SortMergeForms : public ::testing::TestWithParam<Form> {};
TEST_P(SortMergeForms, StatementKeepsEveryPhrase) { check_form(GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(Forms, SortMergeForms, ::testing::ValuesIn(kSortMergeForms),
                         [](const auto& info) { return std::string(info.param.name); });

// These rows show where a statement without a terminator ends: ENTER COBOL stops before the verb
// DISPLAY, so its operands are COBOL alone, and in the IF row SERVICE LABEL is then_statements/0,
// which leaves the DISPLAY at index 1.
class NoteForms : public ::testing::TestWithParam<Form> {};
TEST_P(NoteForms, StatementIsReadWithoutWarning) { check_form(GetParam(), false); }
INSTANTIATE_TEST_SUITE_P(Forms, NoteForms, ::testing::ValuesIn(kNoteForms),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows marked valid are programs the compiler accepts, so the readings
// above are the compiler's.
TEST(StatementForms, ProgramsAreValid) {
  // Without the compiler there is nothing else to check here, so the test is reported as skipped
  // and not as passed.
  if (!cobc_available()) GTEST_SKIP() << "cobc not installed";
  const fs::path dir = make_scratch_dir("korvane-forms-");
  // A new table has to be added to this list or its programs are never compiled. kNoteForms is
  // left out, as each of its rows is marked as not valid for cobc.
  for (const auto* table :
       {&kFileForms, &kArithmeticForms, &kControlForms, &kRelationForms, &kSortMergeForms}) {
    for (const Form& c : *table) {
      // Lets an IBM-only row stand in one of these tables beside the valid ones.
      if (!c.cobc_valid) continue;
      // The program is compiled and not run, so the files it names need not exist and its logic
      // does not matter, only its syntax and its names.
      const CobcRun run = cobc(dir, c.name, program_text(c), "", /*run=*/false);
      // A failure here does not end the loop, so one run lists every rejected row with the
      // compiler's messages.
      EXPECT_TRUE(run.compiled) << c.name << ":\n" << run.output;
    }
  }
}

// The procedures of SORT and MERGE may be paragraphs qualified by their
// section, at either end of a THRU range.
TEST(StatementForms, SortProceduresKeepTheirSections) {
  // Built here and not in a table because the program needs sections after MAIN-PARA and several
  // fields are checked in one go. The statements mix OF with IN, THRU with THROUGH, and PROCEDURE
  // with and without IS.
  Form c{"sort_qualified_procedures",
         {"SORT SFILE ASCENDING SR-KEY", "    INPUT PROCEDURE IS IN-P OF S-IN THRU IN-X OF S-IN",
          "    OUTPUT PROCEDURE OUT-P IN S-OUT", "MERGE SFILE ASCENDING SR-KEY",
          "    USING IFILE KFILE", "    OUTPUT PROCEDURE OUT-P OF S-OUT THROUGH OUT-X"},
         "SORT",
         "",
         ""};
  // Ends with STOP RUN and its period, so the sections can be appended as they are.
  std::string text = program_text(c);
  // These lines bring their own indentation, since program_text no longer handles them: headers in
  // column 8, statements in column 12. The procedures must exist for cobc to resolve the names;
  // the input one releases a record and the output one returns from SFILE.
  for (const char* line :
       {"       S-IN SECTION.", "       IN-P.", "           RELEASE SR.", "       IN-X.",
        "           EXIT.", "       S-OUT SECTION.", "       OUT-P.",
        "           RETURN SFILE AT END CONTINUE.", "       OUT-X.", "           EXIT."})
    text += std::string(line) + "\n";
  // The checks of check_form are repeated by hand, as that function would build the program
  // without the sections.
  const frontend::ParseResult r = frontend::parse_cobol(text, "forms.cbl");
  ASSERT_TRUE(r.ast);
  for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
  for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
  // SORT and MERGE stand in the same paragraph; the lookup by type tells them apart.
  const Json sort = first_statement_form(r, "SORT");
  // value() yields null for a missing key, so a lost phrase fails as a plain mismatch with the
  // form printed and not as an exception. The qualifier word stays as written: OF here, IN for the
  // output procedure.
  EXPECT_EQ(sort.value("input_procedure", Json()), "IN-P OF S-IN") << sort.dump();
  EXPECT_EQ(sort.value("input_procedure_thru", Json()), "IN-X OF S-IN") << sort.dump();
  EXPECT_EQ(sort.value("output_procedure", Json()), "OUT-P IN S-OUT") << sort.dump();
  const Json merge = first_statement_form(r, "MERGE");
  EXPECT_EQ(merge.value("output_procedure", Json()), "OUT-P OF S-OUT") << merge.dump();
  // The end of the range has no qualifier in the source, and none is carried over from OUT-P OF
  // S-OUT.
  EXPECT_EQ(merge.value("output_procedure_thru", Json()), "OUT-X") << merge.dump();
  EXPECT_EQ(merge.value("using_files", Json()), Json::parse(R"(["IFILE", "KFILE"])"));
  // A plain return and no skip: the parser checks above have already run and their result should
  // count.
  if (!cobc_available()) return;
  // The appended text is compiled, not program_text(c), which lacks the sections. The last
  // argument is the run flag, so this too only compiles.
  const CobcRun run = cobc(make_scratch_dir("korvane-forms-sort-"), c.name, text, "", false);
  EXPECT_TRUE(run.compiled) << run.output;
}

// MAX (A B 3) is the largest of three values when the program runs, and MOD
// takes two: the arguments above are the compiler's.
TEST(StatementForms, BlankSeparatedArgumentsRunAsRead) {
  // Everything below depends on running the program, so without cobc the whole test is skipped.
  if (!cobc_available()) GTEST_SKIP() << "cobc not installed";
  // Prints C after each COMPUTE, so every call of a function leaves one line of output.
  const Form c{"blank_arguments_run",
               {"COMPUTE C = FUNCTION MAX(A B 3)", "DISPLAY C",
                "COMPUTE C = FUNCTION MOD(FUNCTION INTEGER(A) B)", "DISPLAY C"},
               "COMPUTE",
               "",
               ""};
  // The only call in these tests that runs the program; it needs no files, as the statements work
  // on A, B and C alone.
  const CobcRun run =
      cobc(make_scratch_dir("korvane-forms-run-"), c.name, program_text(c), "", /*run=*/true);
  // Stops here when the compile fails, as the text would then be compiler messages and comparing
  // it with numbers would only add noise.
  ASSERT_TRUE(run.compiled) << run.output;
  // A is 7 and B is 2, so MAX of 7, 2 and 3 is 7 and MOD of 7 by 2 is 1. C is PIC S9(8), which
  // gives eight digits, with the sign shown after them.
  EXPECT_EQ(run.output, "00000007+\n00000001+\n");
}

}  // namespace
}  // namespace korvane::testing
