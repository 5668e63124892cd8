// PROCEDURE DIVISION text laid out in ways the compiler reads the same:
// listing directives on lines of their own inside a statement, free-format
// statements whose operands start a line at the margin, runs of separators
// and periods. Each program with its layout reads as the plain program.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cobc_harness.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"

namespace korvane::frontend {
namespace {

std::string layout_report(const ParseResult& r) {
  std::string all;
  for (const auto& w : r.warnings) all += "warning: " + w + "\n";
  for (const auto& e : r.errors) all += "error: " + e.text() + "\n";
  return all;
}

// `value` without the keys that tell where the text stood.
Json without_places(const Json& value) {
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(without_places(item));
    return out;
  }
  if (!value.is_object()) return value;
  Json out = Json::object();
  for (const auto& [key, item] : value.items()) {
    if (key == "location" || key == "line" || key == "column" || key == "end_line" ||
        key == "end_column" || key == "line_number")
      continue;
    out[key] = without_places(item);
  }
  return out;
}

std::string fixed_program(const std::string& procedure) {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. LAYOUT.\n"
         "       DATA DIVISION.\n"
         "       WORKING-STORAGE SECTION.\n"
         "       01 A PIC 9 VALUE 1.\n"
         "       01 B PIC 9 VALUE 0.\n"
         "       01 I PIC 9 VALUE 2.\n"
         "       PROCEDURE DIVISION.\n"
         "       P0.\n" +
         procedure +
         "       P1.\n"
         "           DISPLAY 'P1'.\n"
         "       P2.\n"
         "           DISPLAY 'P2' B\n"
         "           STOP RUN.\n";
}

// The parsed procedure division, places left out; the parse must be clean.
Json read_procedure(const std::string& source, bool free_form = false) {
  const ParseResult r = parse_cobol(source, "layout.cbl", DialectType::IBM_FLAVOR,
                                    ErrorRecoveryMode::COLLECT_ALL, free_form);
  EXPECT_TRUE(r.ast);
  if (!r.ast) return Json();
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << layout_report(r);
  return without_places(r.ast->to_dict()["divisions"]["PROCEDURE"]);
}

void expect_cobc_accepts(const std::string& stem, const std::string& source,
                         const std::string& flags = "") {
  if (!testing::cobc_available()) return;
  static const std::filesystem::path dir = testing::make_scratch_dir("korvane-layout-");
  const testing::CobcRun run = testing::cobc(dir, stem, source, flags, false);
  EXPECT_TRUE(run.compiled) << run.output;
}

// EJECT, SKIPn and TITLE alone on a line inside a statement (between IF and
// its condition, inside the condition, between a verb and its operands,
// between phrases) lay out the listing only: the statement reads as it does
// without them. The compiler accepts each program.
TEST(ProcedureLayout, ListingDirectivesInsideAStatementLeaveIt) {
  struct Case {
    const char* with;     // statement lines of P0 with directive lines
    const char* without;  // the same statements without them
  };
  const Case cases[] = {
      {"           IF\n"
       "           EJECT\n"
       "              A = 1\n"
       "           SKIP1\n"
       "              AND B = 0\n"
       "           SKIP2.\n"
       "              MOVE\n"
       "           TITLE 'IN A MOVE'\n"
       "                 A\n"
       "           SKIP3\n"
       "                 TO B\n"
       "           END-IF.\n",
       "           IF A = 1 AND B = 0 MOVE A TO B END-IF.\n"},
      {"           GO TO\n"
       "           EJECT.\n"
       "               P1\n"
       "           SKIP1\n"
       "               P2\n"
       "           SKIP2\n"
       "               DEPENDING ON I.\n",
       "           GO TO P1 P2 DEPENDING ON I.\n"},
      {"           PERFORM P1\n"
       "           EJECT\n"
       "               UNTIL\n"
       "           SKIP1\n"
       "               A = 1.\n",
       "           PERFORM P1 UNTIL A = 1.\n"},
      {"           ADD\n"
       "           EJECT\n"
       "               1 TO A\n"
       "           SKIP3\n"
       "               ON SIZE ERROR\n"
       "           EJECT\n"
       "                  DISPLAY 'E'\n"
       "           END-ADD.\n",
       "           ADD 1 TO A ON SIZE ERROR DISPLAY 'E' END-ADD.\n"},
      // The directive's period ends no parenthesis: the comma after it
      // still stands inside the argument list.
      {"           COMPUTE A = FUNCTION MAX(B /\n"
       "           EJECT.\n"
       "               2, I).\n",
       "           COMPUTE A = FUNCTION MAX(B / 2, I).\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.with);
    const std::string source = fixed_program(c.with);
    EXPECT_EQ(read_procedure(source), read_procedure(fixed_program(c.without)));
    expect_cobc_accepts("inside", source);
  }
}

// Between statements and between sentences a directive stays a statement of
// its own, wherever a statement reader stopped before it.
TEST(ProcedureLayout, ListingDirectivesBetweenStatementsStayStatements) {
  const std::string source = fixed_program(
      "           EJECT\n"
      "           MOVE A TO B\n"
      "           SKIP2\n"
      "           DISPLAY A.\n"
      "           SKIP3.\n"
      "           DISPLAY B.\n"
      "           EJECT.\n");
  const Json procedure = read_procedure(source);
  std::vector<std::string> types;
  for (const Json& statement : procedure["paragraphs"][0]["statements"])
    types.push_back(
        statement["statement_type"].get<std::string>() +
        (statement.contains("lines") ? std::to_string(statement["lines"].get<int>()) : ""));
  EXPECT_EQ(types, (std::vector<std::string>{"EJECT", "MOVE", "SKIP2", "DISPLAY", "SKIP3",
                                             "DISPLAY", "EJECT"}));
  expect_cobc_accepts("between", source);
}

// Free-format source has no Area A: an operand that opens a line at the
// margin (a GO TO or PERFORM target, a DISPLAY item, followed by the
// sentence's period) is the operand, where fixed format takes a name in
// Area A for the header a missing period left.
TEST(ProcedureLayout, FreeFormatOperandsAtTheMargin) {
  const std::string free_source =
      "IDENTIFICATION DIVISION.\n"
      "PROGRAM-ID. FREEGO.\n"
      "DATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\n"
      "01 N PIC 9 VALUE 7.\n"
      "PROCEDURE DIVISION.\n"
      "P0.\n"
      "    DISPLAY 'P0'\n"
      "    GO TO\n"
      "P2.\n"
      "P1.\n"
      "    PERFORM\n"
      "P2.\n"
      "P2.\n"
      "    DISPLAY 'P2: '\n"
      "N.\n"
      "    STOP RUN.\n"
      "S2 SECTION.\n"
      "P3.\n"
      "    GOBACK.\n";
  expect_cobc_accepts("freego", free_source, "-free");
  const Json procedure = read_procedure(free_source, true);
  const Json& p0 = procedure["paragraphs"][0];
  EXPECT_EQ(p0["paragraph_name"], "P0");
  ASSERT_EQ(p0["statements"].size(), 2u) << p0.dump();
  EXPECT_EQ(p0["statements"][1]["target_paragraphs"], Json::parse(R"(["P2"])")) << p0.dump();
  std::vector<std::string> names;
  for (const Json& paragraph : procedure["paragraphs"])
    names.push_back(paragraph["paragraph_name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"P0", "P1", "P2"}));
  EXPECT_EQ(procedure["paragraphs"][1]["statements"][0]["target_paragraph"], "P2");
  EXPECT_EQ(procedure["paragraphs"][2]["statements"][0]["display_items"],
            Json::parse(R"(["\"P2: \"", "N"])"));
  EXPECT_EQ(procedure["sections"]["S2"]["paragraphs"][0]["paragraph_name"], "P3");

  // The same text in fixed format, the target in Area A: the header reading.
  const ParseResult fixed = parse_cobol(
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. FIXGO.\n"
      "       PROCEDURE DIVISION.\n"
      "       P0.\n"
      "           GO TO\n"
      "       P2.\n"
      "       P2.\n"
      "           STOP RUN.\n",
      "fixgo.cbl");
  ASSERT_TRUE(fixed.ast);
  EXPECT_EQ(fixed.ast->to_dict()["divisions"]["PROCEDURE"]["paragraphs"].size(), 3u);
  EXPECT_FALSE(fixed.warnings.empty());
}

// A fixed-format program that switches to free format for a stretch reads
// that stretch as free format (no Area A: a USING list or a DISPLAY item
// going on at the margin is the statement's), and the fixed lines after the
// switch back as fixed format (a name in Area A after a missing period is
// the header it left).
TEST(ProcedureLayout, FreeStretchOfAFixedProgram) {
  const ParseResult r = parse_cobol(
      "       IDENTIFICATION DIVISION.\n"
      "       PROGRAM-ID. MIXED.\n"
      "       DATA DIVISION.\n"
      "       LINKAGE SECTION.\n"
      "       01 A PIC X.\n"
      "       01 B PIC X.\n"
      "       PROCEDURE DIVISION USING A\n"
      "       >>SOURCE FORMAT FREE\n"
      "B.\n"
      "P0.\n"
      " ENTRY 'ALT' USING A\n"
      "B.\n"
      "    DISPLAY 'A: '\n"
      "A.\n"
      ">>SOURCE FORMAT IS FIXED\n"
      "           GO TO\n"
      "       P2.\n"
      "       P2.\n"
      "           GOBACK.\n",
      "mixed.cbl");
  ASSERT_TRUE(r.ast);
  const Json procedure = r.ast->to_dict()["divisions"]["PROCEDURE"];
  EXPECT_EQ(procedure["metadata"]["using_parameters"], Json::parse(R"(["A", "B"])"));
  std::vector<std::string> names;
  for (const Json& paragraph : procedure["paragraphs"])
    names.push_back(paragraph["paragraph_name"].get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"P0", "P2", "P2"}));
  const Json& p0 = procedure["paragraphs"][0]["statements"];
  ASSERT_EQ(p0.size(), 3u) << p0.dump();
  EXPECT_EQ(p0[0]["statement_type"], "ENTRY");
  EXPECT_EQ(p0[1]["display_items"], Json::parse(R"(["\"A: \"", "A"])"));
  EXPECT_EQ(p0[2]["statement_type"], "GOTO");
}

// Runs of separators, a separator before a period, periods alone on a line
// and several in a row read as the plain sentences do.
TEST(ProcedureLayout, SeparatorAndPeriodRuns) {
  const std::string source = fixed_program(
      "           MOVE A ,; TO B ,\n"
      "           ;\n"
      "           PERFORM P1 ; ; .\n"
      "           .\n"
      "           . .\n"
      "           GO TO P1,, P2\n"
      "           DEPENDING ON I ;.\n");
  EXPECT_EQ(read_procedure(source), read_procedure(fixed_program("           MOVE A TO B\n"
                                                                 "           PERFORM P1.\n"
                                                                 "           GO TO P1 P2\n"
                                                                 "           DEPENDING ON I.\n")));
  expect_cobc_accepts("separators", source);
}

// Debugging lines (D in the indicator column; >>D in free format and in
// fixed format) are program text under WITH DEBUGGING MODE and comments
// without it, as the compiler reads them.
TEST(ProcedureLayout, DebuggingLinesFollowDebuggingMode) {
  struct Layout {
    bool free_form;
    const char* debugging_line;
  };
  const Layout layouts[] = {{false, "      D    DISPLAY 'DEBUG'\n"},
                            {false, "       >>D DISPLAY 'DEBUG'\n"},
                            {true, ">>D DISPLAY 'DEBUG'\n"}};
  const auto source = [](const Layout& layout, bool debugging) {
    const std::string margin = layout.free_form ? "" : "       ";
    std::string text = margin + "IDENTIFICATION DIVISION.\n" + margin + "PROGRAM-ID. DEBUGS.\n";
    if (debugging)
      text += margin + "ENVIRONMENT DIVISION.\n" + margin + "CONFIGURATION SECTION.\n" + margin +
              "SOURCE-COMPUTER. X WITH DEBUGGING MODE.\n";
    text += margin + "PROCEDURE DIVISION.\n" + margin + "P0.\n" + margin + "    DISPLAY 'A'\n";
    text += layout.debugging_line;
    return text + margin + "    DISPLAY 'B'\n" + margin + "    STOP RUN.\n";
  };
  for (const Layout& layout : layouts) {
    for (const bool debugging : {false, true}) {
      const std::string text = source(layout, debugging);
      SCOPED_TRACE(text);
      const Json procedure = read_procedure(text, layout.free_form);
      std::vector<std::string> shown;
      for (const Json& statement : procedure["paragraphs"][0]["statements"])
        if (statement["statement_type"] == "DISPLAY")
          shown.push_back(statement["display_items"][0].get<std::string>());
      const std::vector<std::string> plain = {"\"A\"", "\"B\""};
      const std::vector<std::string> with = {"\"A\"", "\"DEBUG\"", "\"B\""};
      EXPECT_EQ(shown, debugging ? with : plain);
      expect_cobc_accepts("debugs", text, layout.free_form ? "-free" : "");
    }
  }
}

}  // namespace
}  // namespace korvane::frontend
