// PROCEDURE DIVISION forms the compiler reads, through the front end: a
// phrase written without its optional words, a condition abbreviated over
// data items, a declarative head. Each program is accepted by
// cobc -std=ibm -fsyntax-only; the outline shows every statement with the
// statements nested in its phrases, and the fields show what the phrases
// and operands were read into.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "cobc_harness.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::frontend {
namespace {

std::string report(const ParseResult& r) {
  std::string all;
  for (const auto& w : r.warnings) all += "warning: " + w + "\n";
  for (const auto& e : r.errors) all += "error: " + e.text() + "\n";
  return all;
}

std::string outline_of(const Json& statements);

// A statement as TYPE, with each phrase that holds statements as
// phrase{...}; a WHEN list as when{...|...}.
std::string outline_statement(const Json& statement) {
  std::string out = statement["statement_type"].get<std::string>();
  std::string phrases;
  for (const auto& [key, value] : statement.items()) {
    if (!value.is_array() || value.empty() || !value.front().is_object()) continue;
    if (value.front().contains("statement_type")) {
      phrases += (phrases.empty() ? "" : " ") + key + "{" + outline_of(value) + "}";
    } else if (value.front().contains("statements")) {
      std::string arms;
      for (const Json& arm : value)
        arms += (arms.empty() ? "" : "|") + outline_of(arm["statements"]);
      phrases += (phrases.empty() ? "" : " ") + key + "{" + arms + "}";
    }
  }
  return phrases.empty() ? out : out + "[" + phrases + "]";
}

std::string outline_of(const Json& statements) {
  std::string out;
  for (const Json& statement : statements) {
    out += (out.empty() ? "" : " ") + outline_statement(statement);
  }
  return out;
}

// The condition tree as text: (A EQUAL B), [L OR R], (FLAG?).
std::string condition_of(const Json& node) {
  if (node.contains("condition_tree") && !node["condition_tree"].is_null())
    return condition_of(node["condition_tree"]);
  if (node["expression_type"] == "LOGICAL") {
    std::string left = node["left_condition"].is_null() ? "" : condition_of(node["left_condition"]);
    return "[" + left + (left.empty() ? "" : " ") + node["operator"].get<std::string>() + " " +
           condition_of(node["right_condition"]) + "]";
  }
  if (node["operator"] == "CONDITION_NAME")
    return "(" + node["left_operand"].get<std::string>() + "?)";
  return "(" + node["left_operand"].get<std::string>() + " " + node["operator"].get<std::string>() +
         " " + node["right_operand"].get<std::string>() + ")";
}

struct Form {
  const char* name;
  std::vector<std::string> working_storage;
  std::vector<std::string> procedure;
  const char* outline;  // the first paragraph's statements
  // JSON pointer into the first paragraph's statements, and the value's dump
  // (a condition is shown as condition_of gives it).
  std::vector<std::pair<const char*, const char*>> fields;
};

void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class ProcedureForm : public ::testing::TestWithParam<Form> {};

TEST_P(ProcedureForm, ReadsAsTheCompilerDoes) {
  const Form& c = GetParam();
  std::string source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. FORMS.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n";
  for (const std::string& line : c.working_storage) source += "       " + line + "\n";
  source += "       PROCEDURE DIVISION.\n       MAIN-PARA.\n";
  for (const std::string& line : c.procedure) source += "           " + line + "\n";
  const ParseResult r = parse_cobol(source, "forms.cbl");
  ASSERT_TRUE(r.ast) << report(r);
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
  const Json statements = r.ast->to_dict()["divisions"]["PROCEDURE"]["paragraphs"][0]["statements"];
  EXPECT_EQ(outline_of(statements), c.outline);
  for (const auto& [pointer, expected] : c.fields) {
    const Json::json_pointer at(pointer);
    ASSERT_TRUE(statements.contains(at)) << pointer;
    const Json& value = statements[at];
    const bool condition = value.is_object() && value.contains("expression_type");
    EXPECT_EQ(condition ? condition_of(value) : value.dump(), expected) << pointer;
  }
}

const std::vector<std::string> kNumbers = {"01 A PIC S9(4) VALUE 1.", "01 B PIC S9(4) VALUE 2.",
                                           "01 C PIC S9(4) VALUE 3.", "01 D PIC S9(4) VALUE 4.",
                                           "01 SW PIC X VALUE 'N'.",  "   88 SW-ON VALUE 'Y'."};

const std::vector<std::string> kTable = {
    "01 A PIC 9 VALUE 2.", "01 B PIC 9 VALUE 3.", "01 TBL VALUE '123'.",
    "   05 E2 OCCURS 3 ASCENDING KEY IS E2-K INDEXED BY J.", "      10 E2-K PIC 9."};

const Form kForms[] = {
    // SIZE ERROR without ON: SIZE is reserved and names no receiving field;
    // it opens the phrase, and NOT SIZE ERROR follows it.
    {"size_error_without_on",
     kNumbers,
     {"ADD A TO B SIZE ERROR DISPLAY 'A1'", "    NOT SIZE ERROR DISPLAY 'A2'", "END-ADD",
      "ADD A B GIVING C ROUNDED SIZE ERROR DISPLAY 'A3'.",
      "SUBTRACT A FROM B GIVING C SIZE ERROR DISPLAY 'S'.",
      "MULTIPLY A BY B SIZE ERROR DISPLAY 'M'.", "DIVIDE A INTO B SIZE ERROR DISPLAY 'D'.",
      "COMPUTE C ROUNDED = A / B SIZE ERROR DISPLAY 'C1'", "    NOT SIZE ERROR DISPLAY 'C2'",
      "END-COMPUTE."},
     "ADD[on_size_error{DISPLAY} not_on_size_error{DISPLAY}] ADD[on_size_error{DISPLAY}] "
     "SUBTRACT[on_size_error{DISPLAY}] MULTIPLY[on_size_error{DISPLAY}] "
     "DIVIDE[on_size_error{DISPLAY}] COMPUTE[on_size_error{DISPLAY} not_on_size_error{DISPLAY}]",
     {{"/0/targets", R"(["B"])"},
      {"/1/givings", R"(["C"])"},
      {"/2/givings", R"(["C"])"},
      {"/3/targets", R"(["B"])"},
      {"/4/targets", R"(["B"])"},
      {"/5/expression", R"("A / B")"}}},
    // The same inside IF and an inline PERFORM, where the phrase ends at
    // ELSE and at END-PERFORM.
    {"size_error_without_on_nested",
     kNumbers,
     {"IF A = 1", "    ADD 1 TO B SIZE ERROR DISPLAY 'SZ'", "ELSE", "    ADD 2 TO B", "END-IF",
      "PERFORM 3 TIMES", "    COMPUTE C = A / B SIZE ERROR MOVE 0 TO C", "END-PERFORM."},
     "IF[then_statements{ADD[on_size_error{DISPLAY}]} else_statements{ADD}] "
     "PERFORM[inline_statements{COMPUTE[on_size_error{MOVE}]}]",
     {{"/0/then_statements/0/targets", R"(["B"])"},
      {"/1/inline_statements/0/expression", R"("A / B")"}}},
    // An abbreviated object that is a data item repeats the subject and the
    // relation, as cobc runs IF A = B OR C; a condition name stays one.
    {"abbreviated_relation_over_data_items",
     kNumbers,
     {"IF A = B OR C DISPLAY 'X' END-IF", "IF A >= B OR = C OR D DISPLAY 'X' END-IF",
      "IF NOT A = B AND C DISPLAY 'X' END-IF", "IF A = B OR SW-ON DISPLAY 'X' END-IF",
      "IF A = B OR C (1:1) DISPLAY 'X' END-IF", "PERFORM UNTIL A > B AND C", "    ADD 1 TO A",
      "END-PERFORM."},
     "IF[then_statements{DISPLAY}] IF[then_statements{DISPLAY}] IF[then_statements{DISPLAY}] "
     "IF[then_statements{DISPLAY}] IF[then_statements{DISPLAY}] PERFORM[inline_statements{ADD}]",
     {{"/0/condition", "[(A EQUAL B) OR (A EQUAL C)]"},
      {"/1/condition", "[[(A GREATER_OR_EQUAL B) OR (A EQUAL C)] OR (A EQUAL D)]"},
      {"/2/condition", "[[NOT (A EQUAL B)] AND (A EQUAL C)]"},
      {"/3/condition", "[(A EQUAL B) OR (SW-ON?)]"},
      {"/4/condition", "[(A EQUAL B) OR (A EQUAL C ( 1 : 1 ))]"},
      {"/5/until_condition", "[(A GREATER B) AND (A GREATER C)]"}}},
    // FILLER with WITH left out is the phrase, not a second target; a
    // signed number in a condition keeps its sign.
    {"filler_phrase_and_signed_objects",
     {"01 A PIC S9(4) VALUE 1.", "01 G.", "   05 G1 PIC X(4).", "   05 FILLER PIC X(4)."},
     {"INITIALIZE G FILLER REPLACING NUMERIC BY 1", "IF A = -1 OR > +5 DISPLAY 'R' END-IF",
      "PERFORM UNTIL A < -3", "    SUBTRACT 1 FROM A", "END-PERFORM."},
     "INITIALIZE IF[then_statements{DISPLAY}] PERFORM[inline_statements{SUBTRACT}]",
     {{"/0/targets", R"(["G"])"},
      {"/0/with_filler", "true"},
      {"/0/replacing_clauses", R"([{"category":"NUMERIC","value":"1"}])"},
      {"/1/condition", "[(A EQUAL -1) OR (A GREATER +5)]"},
      {"/2/until_condition", "(A LESS -3)"}}},
    // Nothing follows WHEN OTHER, and SEARCH ALL has one WHEN: a WHEN after
    // either belongs to the EVALUATE around it, which the missing END-
    // words leave open (cobc runs the outer arms; see the run test below).
    {"when_after_when_other_or_search_all",
     kTable,
     {"EVALUATE A", "  WHEN 1", "    EVALUATE B", "      WHEN 1 DISPLAY 'B1'",
      "      WHEN OTHER DISPLAY 'BO'", "  WHEN 2", "    SEARCH ALL E2 WHEN E2-K (J) = 2",
      "      DISPLAY 'F2'", "  WHEN OTHER", "    DISPLAY 'AO'", "END-EVALUATE", "DISPLAY 'AFTER'."},
     "EVALUATE[when_clauses{EVALUATE[when_clauses{DISPLAY}]|SEARCH[when_clauses{DISPLAY}]}] "
     "DISPLAY",
     {{"/0/when_clauses/0/statements/0/default_when/statements/0/display_items", R"(["\"BO\""])"},
      {"/0/default_when/statements/0/display_items", R"(["\"AO\""])"}}},
    // ACCEPT and DISPLAY keep their exception phrases (ON and KEY words
    // left out too) and end at ELSE or at their END- word. IBM's DISPLAY
    // has no such phrase: in a CALL's handler the NOT ON EXCEPTION is the
    // CALL's (cobc gives it to the DISPLAY).
    {"accept_display_exception_phrases",
     {"01 ENV PIC X(20).", "01 A PIC 9 VALUE 1."},
     {"IF A = 1", "    ACCEPT ENV FROM ENVIRONMENT 'HOME'", "        EXCEPTION MOVE SPACES TO ENV",
      "        NOT EXCEPTION DISPLAY 'SET'", "ELSE", "    DISPLAY 'ELSE'", "END-IF",
      "ACCEPT ENV FROM ENVIRONMENT 'HOME' ON EXCEPTION CONTINUE", "END-ACCEPT",
      "DISPLAY ENV UPON CONSOLE ON EXCEPTION CONTINUE", "END-DISPLAY",
      "CALL 'SUB' ON EXCEPTION DISPLAY 'NF'", "    NOT ON EXCEPTION DISPLAY 'OK'", "END-CALL."},
     "IF[then_statements{ACCEPT[on_exception{MOVE} not_on_exception{DISPLAY}]} "
     "else_statements{DISPLAY}] ACCEPT[on_exception{CONTINUE}] DISPLAY[on_exception{CONTINUE}] "
     "CALL[on_exception{DISPLAY} not_on_exception{DISPLAY}]",
     {{"/0/then_statements/0/from_source", R"("ENVIRONMENT")"},
      {"/0/then_statements/0/environment_name", R"("HOME")"},
      {"/2/display_items", R"(["ENV"])"},
      {"/2/output_device", R"("CONSOLE")"}}},
    // A sign where an operand starts is the literal's, and a literal keeps
    // its quotes, in COMPUTE as in MOVE and in conditions.
    {"compute_signed_and_quoted_literals",
     kNumbers,
     {"COMPUTE C = A * -2 + -.5", "COMPUTE C = -1 - B", "COMPUTE C = A - 1",
      "COMPUTE C = FUNCTION NUMVAL ('12') + 1."},
     "COMPUTE COMPUTE COMPUTE COMPUTE",
     {{"/0/expression", R"("A * -2 + -.5")"},
      {"/0/expression_tree/left_operand/right_operand", R"("-2")"},
      {"/0/expression_tree/right_operand", R"("-.5")"},
      {"/1/expression_tree/left_operand", R"("-1")"},
      {"/2/expression", R"("A - 1")"},
      {"/3/expression", R"("FUNCTION NUMVAL ( \"12\" ) + 1")"}}},
};

INSTANTIATE_TEST_SUITE_P(Forms, ProcedureForm, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// What the compiler runs for the row above: each WHEN after the inner
// WHEN OTHER and after SEARCH ALL's one WHEN is an arm of the outer
// EVALUATE, and DISPLAY 'AFTER' follows it.
TEST(ProcedureForms, WhenAfterWhenOtherOrSearchAllRunsAsRead) {
  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc not installed";
  std::string source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. FORMS.\n"
      "       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n";
  for (const std::string& line : kTable) source += "       " + line + "\n";
  source +=
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           PERFORM VARYING A FROM 1 BY 1 UNTIL A > 3\n"
      "             PERFORM ARMS\n"
      "           END-PERFORM\n"
      "           STOP RUN.\n"
      "       ARMS.\n";
  for (const Form& form : kForms)
    if (std::string(form.name) == "when_after_when_other_or_search_all")
      for (const std::string& line : form.procedure) source += "           " + line + "\n";
  const korvane::testing::CobcRun run = korvane::testing::cobc(
      korvane::testing::make_scratch_dir("korvane-forms-run-"), "forms", source, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(run.output, "BO\nAFTER\nF2\nAFTER\nAO\nAFTER\n");
}

// A READ has AT END phrases or INVALID KEY phrases, and a WRITE END-OF-PAGE
// or INVALID KEY phrases, never both: a READ ... AT END or WRITE ... AT EOP
// in an INVALID KEY phrase ends before the NOT INVALID KEY of the statement
// around it, as cobc runs it (FOUND-2 and W-OK are the outer statements').
TEST(ProcedureForms, InnerStatementOfTheOtherPhraseFormEndsAtNotInvalidKey) {
  const std::string source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. FAMILY.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT F1 ASSIGN TO 'fam.f1' ORGANIZATION LINE SEQUENTIAL.\n"
      "           SELECT F3 ASSIGN TO 'fam.f3' ORGANIZATION INDEXED\n"
      "               ACCESS DYNAMIC RECORD KEY IS R3-K.\n"
      "           SELECT PR ASSIGN TO 'fam.prt' ORGANIZATION LINE SEQUENTIAL.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD F1.\n"
      "       01 R1 PIC X(4).\n"
      "       FD F3.\n"
      "       01 R3.\n"
      "          05 R3-K PIC X(4).\n"
      "       FD PR LINAGE IS 2 LINES.\n"
      "       01 P-REC PIC X(4).\n"
      "       PROCEDURE DIVISION.\n"
      "       MAIN-PARA.\n"
      "           OPEN OUTPUT F1 F3 PR\n"
      "           WRITE R1 FROM 'L1'\n"
      "           MOVE 'K1' TO R3-K\n"
      "           WRITE R3 INVALID KEY\n"
      "                WRITE P-REC FROM 'L' AT EOP DISPLAY 'EOP'\n"
      "             NOT INVALID KEY DISPLAY 'W-OK'\n"
      "           END-WRITE\n"
      "           CLOSE F1 F3 PR\n"
      "           OPEN INPUT F1 F3\n"
      "           MOVE 'K2' TO R3-K\n"
      "           READ F3 KEY IS R3-K INVALID\n"
      "                READ F1 AT END DISPLAY 'F1-EOF'\n"
      "             NOT INVALID DISPLAY 'FOUND-1'\n"
      "           END-READ\n"
      "           MOVE 'K1' TO R3-K\n"
      "           READ F3 KEY IS R3-K INVALID\n"
      "                READ F1 END DISPLAY 'F1-EOF'\n"
      "             NOT INVALID DISPLAY 'FOUND-2'\n"
      "           END-READ\n"
      "           CLOSE F1 F3\n"
      "           DISPLAY 'END'\n"
      "           STOP RUN.\n";
  const ParseResult r = parse_cobol(source, "family.cbl");
  ASSERT_TRUE(r.ast) << report(r);
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
  const Json statements = r.ast->to_dict()["divisions"]["PROCEDURE"]["paragraphs"][0]["statements"];
  const std::string read =
      "READ[invalid_key_clause{READ[at_end_clause{DISPLAY}]} not_invalid_key_clause{DISPLAY}]";
  EXPECT_EQ(outline_of(statements),
            "OPEN WRITE MOVE WRITE[invalid_key_clause{WRITE[at_eop_clause{DISPLAY}]} "
            "not_invalid_key_clause{DISPLAY}] CLOSE OPEN MOVE " +
                read + " MOVE " + read + " CLOSE DISPLAY STOP");
  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc not installed";
  const korvane::testing::CobcRun run = korvane::testing::cobc(
      korvane::testing::make_scratch_dir("korvane-family-run-"), "family", source, "", true);
  ASSERT_TRUE(run.compiled) << run.output;
  EXPECT_EQ(run.output, "W-OK\nFOUND-2\nEND\n");
}

// The head of a debugging declarative names no file: FOR, ALL and
// PROCEDURES are reserved words.
TEST(ProcedureForms, DebuggingDeclarativeNamesNoFile) {
  const char* source =
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. DBG.\n"
      "       ENVIRONMENT DIVISION.\n"
      "       CONFIGURATION SECTION.\n"
      "       SOURCE-COMPUTER. IBM-370 WITH DEBUGGING MODE.\n"
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT F1 ASSIGN TO F1D.\n"
      "       DATA DIVISION.\n"
      "       FILE SECTION.\n"
      "       FD  F1.\n"
      "       01  R1 PIC X(10).\n"
      "       PROCEDURE DIVISION.\n"
      "       DECLARATIVES.\n"
      "       D-DBG SECTION.\n"
      "           USE FOR DEBUGGING ON ALL PROCEDURES.\n"
      "       D-ERR SECTION.\n"
      "           USE AFTER STANDARD ERROR PROCEDURE ON F1 INPUT.\n"
      "       END DECLARATIVES.\n"
      "       MAIN-PARA.\n"
      "           STOP RUN.\n";
  const ParseResult r = parse_cobol(source, "dbg.cbl");
  ASSERT_TRUE(r.ast) << report(r);
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
  const Json sections = r.ast->to_dict()["divisions"]["PROCEDURE"]["sections"];
  const Json debugging = sections["D-DBG"]["paragraphs"][0]["statements"][0];
  EXPECT_EQ(debugging["use_type"], "DEBUGGING");
  EXPECT_EQ(debugging["file_names"].dump(), "[]");
  const Json error = sections["D-ERR"]["paragraphs"][0]["statements"][0];
  EXPECT_EQ(error["file_names"].dump(), R"(["F1","INPUT"])");
}

// A nested program headed ID DIVISION ends the procedure of the program
// around it, as IDENTIFICATION DIVISION does, at any depth.
TEST(ProcedureForms, ShortHeaderOpensNestedPrograms) {
  const char* source =
      "       ID DIVISION.\n"
      "       PROGRAM-ID. L1.\n"
      "       PROCEDURE DIVISION.\n"
      "           CALL 'L2'\n"
      "           GOBACK.\n"
      "       ID DIVISION.\n"
      "       PROGRAM-ID. L2 COMMON.\n"
      "       PROCEDURE DIVISION.\n"
      "       L2-MAIN.\n"
      "           CALL 'L3'\n"
      "           GOBACK.\n"
      "       ID DIVISION.\n"
      "       PROGRAM-ID. L3.\n"
      "       PROCEDURE DIVISION.\n"
      "           GOBACK.\n"
      "       END PROGRAM L3.\n"
      "       END PROGRAM L2.\n"
      "       ID DIVISION.\n"
      "       PROGRAM-ID. L2B.\n"
      "       PROCEDURE DIVISION.\n"
      "           GOBACK.\n"
      "       END PROGRAM L2B.\n"
      "       END PROGRAM L1.\n";
  const ParseResult r = parse_cobol(source, "nested.cbl");
  ASSERT_TRUE(r.ast) << report(r);
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
  const Json outer = r.ast->to_dict();
  auto outline = [](const Json& program) {
    std::string out = program["program_name"].get<std::string>() + ":";
    for (const Json& paragraph : program["divisions"]["PROCEDURE"]["paragraphs"])
      out += " " + paragraph["paragraph_name"].get<std::string>() + "{" +
             outline_of(paragraph["statements"]) + "}";
    return out;
  };
  EXPECT_EQ(outline(outer), "L1: {CALL GOBACK}");
  ASSERT_EQ(outer["contained_programs"].size(), 2u);
  const Json& l2 = outer["contained_programs"][0];
  EXPECT_EQ(outline(l2), "L2: L2-MAIN{CALL GOBACK}");
  ASSERT_EQ(l2["contained_programs"].size(), 1u);
  EXPECT_EQ(outline(l2["contained_programs"][0]), "L3: {GOBACK}");
  EXPECT_EQ(outline(outer["contained_programs"][1]), "L2B: {GOBACK}");
}

}  // namespace
}  // namespace korvane::frontend
