// Front-end readings that went wrong on real programs: the source format
// decided once with copybooks, byte-order marks, REPLACE over several
// lines, qualified file keys, DECIMAL-POINT IS COMMA, copybook columns,
// the declaratives markers, EXEC CICS text as written and compiler options
// before a program.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/frontend/parser_source.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "scratch_dir.hpp"

namespace korvane::frontend {
namespace {

namespace fs = std::filesystem;

const fs::path& scratch() {
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-front-end-");
  return dir;
}

std::string lines_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string report(const frontend::ParseResult& r) {
  std::string all;
  for (const auto& w : r.warnings) all += w + "\n";
  for (const auto& e : r.errors) all += "error: " + e.text() + "\n";
  return all;
}

constexpr const char* kBom = "\xEF\xBB\xBF";

// One reading: a program (with the copybooks it copies, each written to a
// folder of its own case) and what its parse must show.
struct Reading {
  const char* name;
  std::vector<std::string> program;
  std::vector<std::pair<std::string, std::string>> copybooks;  // file name, text
  std::function<void(const frontend::ParseResult&)> check;
};

void PrintTo(const Reading& reading, std::ostream* out) { *out << reading.name; }

class FrontEndReading : public ::testing::TestWithParam<Reading> {};

TEST_P(FrontEndReading, ParseShowsWhatTheSourceSays) {
  const Reading& c = GetParam();
  const std::string source = lines_of(c.program);
  frontend::ParseResult r;
  if (c.copybooks.empty()) {
    r = frontend::parse_cobol(source, "reading.cbl");
  } else {
    const fs::path dir = scratch() / c.name;
    for (const auto& [file, text] : c.copybooks) korvane::testing::write_file_at(dir / file, text);
    r = frontend::parse_cobol_with_expansion(source, "reading.cbl", {dir.string()});
  }
  ASSERT_TRUE(r.ast) << report(r);
  c.check(r);
}

const std::vector<std::string> kHead = {"       IDENTIFICATION DIVISION.",
                                        "       PROGRAM-ID. READING."};

std::vector<std::string> with_head(std::vector<std::string> rest) {
  std::vector<std::string> all = kHead;
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

// A literal continued from column 72 of a numbered line.
std::string long_literal_line(const std::string& lead) {
  std::string line = lead + "01 X PIC X(80) VALUE \"";
  line += std::string(72 - line.size(), 'A');
  return line;
}

Json procedure_of(const frontend::ParseResult& r) {
  return r.ast->to_dict()["divisions"]["PROCEDURE"];
}

std::vector<std::string> paragraph_names(const Json& procedure) {
  std::vector<std::string> names;
  for (const Json& p : procedure["paragraphs"]) names.push_back(p["paragraph_name"]);
  for (const auto& [name, section] : procedure["sections"].items())
    for (const Json& p : section["paragraphs"])
      names.push_back(name + "/" + p["paragraph_name"].get<std::string>());
  return names;
}

const Reading kReadings[] = {
    // The user's file is fixed format (numbered lines); a copybook line with
    // an odd letter in column 7 must not make the expanded text free format,
    // which cut the continued literal before "CDEF".
    {"format_decided_once",
     {"000100 IDENTIFICATION DIVISION.", "000200 PROGRAM-ID. FLIP.", "000300 DATA DIVISION.",
      "000400 WORKING-STORAGE SECTION.", "000500 COPY ODD.", long_literal_line("000600 "),
      "000700-    \"CDEF\".", "000800 PROCEDURE DIVISION.", "000900     DISPLAY X."},
     {{"ODD.cpy", "       01 Y PIC X.\n      X01 Z PIC X.\n"}},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       const auto x = r.ast->find_field_model(std::string("X"));
       ASSERT_EQ(x.size(), 1u);
       const std::string value = x[0]->value_clause.value_or("");
       ASSERT_GE(value.size(), 6u) << value;
       EXPECT_EQ(value.substr(value.size() - 6), "ACDEF\"");
       EXPECT_EQ(r.ast->find_field_model(std::string("Z")).size(), 1u) << report(r);
       // The odd indicator is reported on the COPY statement's line.
       EXPECT_EQ(r.warnings, (std::vector<std::string>{"Line 5: indicator 'X' in column 7 is not a "
                                                       "known indicator; read as a blank"}));
     }},
    // A byte-order mark before the program and before a copybook.
    {"byte_order_mark",
     {std::string(kBom) + "       IDENTIFICATION DIVISION.", "       PROGRAM-ID. BOM.",
      "       DATA DIVISION.", "       WORKING-STORAGE SECTION.", "       COPY BOMBOOK.",
      "       PROCEDURE DIVISION.", "           DISPLAY B."},
     {{"BOMBOOK.cpy", std::string(kBom) + "       01 B PIC X.\n"}},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       EXPECT_EQ(r.ast->find_field_model(std::string("B")).size(), 1u);
     }},
    // REPLACE pseudo-text matches words spread over lines with comment and
    // blank lines between them; the text after the match keeps its column
    // (in area A it read as a paragraph name). cobc -std=ibm runs it PASS.
    {"replace_over_lines",
     with_head({"       DATA DIVISION.", "       WORKING-STORAGE SECTION.",
                "       01 P-OR-F PIC X(4).", "       PROCEDURE DIVISION.",
                "           REPLACE ==MOVE \"FAIL\" TO== BY ==MOVE \"PASS\" TO==.",
                "           MOVE", "      * a comment line", "      * another one",
                "               \"FAIL\"", "", "               TO P-OR-F.",
                "           DISPLAY P-OR-F.", "           REPLACE OFF."}),
     {},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       const Json procedure = procedure_of(r);
       ASSERT_EQ(procedure["paragraphs"].size(), 1u) << procedure.dump();
       const Json move = procedure["paragraphs"][0]["statements"][0];
       EXPECT_EQ(move["source"], "\"PASS\"");
       EXPECT_EQ(move["targets"].dump(), R"(["P-OR-F"])");
     }},
    // Qualified record keys of an indexed file.
    {"qualified_keys",
     with_head(
         {"       ENVIRONMENT DIVISION.", "       INPUT-OUTPUT SECTION.", "       FILE-CONTROL.",
          "           SELECT KF ASSIGN TO 'KF'", "               ORGANIZATION IS INDEXED",
          "               RECORD KEY IS K1 IN KF-REC",
          "               ALTERNATE RECORD KEY IS K2 OF KF-REC",
          "                   WITH DUPLICATES.", "       DATA DIVISION.", "       FILE SECTION.",
          "       FD KF.", "       01 KF-REC.", "          05 K1 PIC X(4).",
          "          05 K2 PIC X(4).", "       PROCEDURE DIVISION.", "           STOP RUN."}),
     {},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       const Json select = r.ast->to_dict()["divisions"]["ENVIRONMENT"]["metadata"]["input_output"]
                                           ["select_statements"][0];
       EXPECT_EQ(select["record_key"], "K1 IN KF-REC");
       EXPECT_EQ(select["alternate_keys"].dump(),
                 R"([{"key":"K2 OF KF-REC","duplicates_allowed":true,"password":null}])");
     }},
    // Under DECIMAL-POINT IS COMMA the period of 1.5 separates (cobc shows
    // "1"; "5" is then a paragraph name) and 2,5 is one number.
    {"decimal_point_is_comma",
     with_head({"       ENVIRONMENT DIVISION.", "       CONFIGURATION SECTION.",
                "       SPECIAL-NAMES.", "           DECIMAL-POINT IS COMMA.",
                "       DATA DIVISION.", "       WORKING-STORAGE SECTION.",
                "       01 A PIC 9(3)V99 VALUE 12,5.", "       01 E PIC 9.999,99.",
                "       PROCEDURE DIVISION.", "           COMPUTE A = A * 2,5.",
                "           DISPLAY 1.5."}),
     {},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       EXPECT_EQ(r.ast->find_field_model(std::string("A"))[0]->value_clause, "12,5");
       const auto statements = r.ast->get_all_statements();
       ASSERT_EQ(statements.size(), 2u) << report(r);
       EXPECT_EQ(statements[0]->to_dict()["expression"], "A * 2,5");
       EXPECT_EQ(statements[1]->to_dict()["display_items"].dump(), R"(["1"])");
       const auto edited = r.ast->find_field_model(std::string("E"));
       ASSERT_EQ(edited.size(), 1u);
       EXPECT_EQ(edited[0]->to_dict()["picture_clause"]["pattern"], "9.999,99");
     }},
    // A copybook's first line keeps its own column whatever the COPY
    // statement's indentation; lines are those of the file given.
    {"copybook_columns",
     with_head({"       DATA DIVISION.", "       WORKING-STORAGE SECTION.",
                "               COPY RECA.", "       PROCEDURE DIVISION.", "       P1.",
                "               COPY PARAS.", "       P9.", "           DISPLAY 'END'."}),
     {{"RECA.cpy", "       01 REC-A.\n          05 RA-1 PIC X.\n"},
      {"PARAS.cpy", "           DISPLAY 'IN P1'.\n       P2.\n           DISPLAY 'IN P2'.\n"}},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       const auto rec = r.ast->find_field_model(std::string("REC-A"));
       ASSERT_EQ(rec.size(), 1u);
       EXPECT_EQ(rec[0]->location->line, 5);
       EXPECT_EQ(rec[0]->location->column, 8);
       EXPECT_EQ(r.ast->find_field_model(std::string("RA-1"))[0]->location->column, 11);
       const Json paragraphs = procedure_of(r)["paragraphs"];
       ASSERT_EQ(paragraphs.size(), 3u) << paragraphs.dump();
       EXPECT_EQ(paragraphs[0]["location"]["line"], 7);
       EXPECT_EQ(paragraphs[0]["statements"][0]["location"]["column"], 12);
       EXPECT_EQ(paragraphs[1]["paragraph_name"], "P2");
       EXPECT_EQ(paragraphs[1]["location"]["line"], 8);  // the COPY statement's line
       EXPECT_EQ(paragraphs[1]["location"]["column"], 8);
       EXPECT_EQ(paragraphs[2]["location"]["line"], 9);
     }},
    // DECLARATIVES and END DECLARATIVES name no paragraph.
    {"declaratives",
     with_head({"       ENVIRONMENT DIVISION.", "       INPUT-OUTPUT SECTION.",
                "       FILE-CONTROL.", "           SELECT F1 ASSIGN TO 'F1'.",
                "       DATA DIVISION.", "       FILE SECTION.", "       FD F1.",
                "       01 F1-REC PIC X(10).", "       PROCEDURE DIVISION.", "       DECLARATIVES.",
                "       ERR-SECT SECTION.", "           USE AFTER STANDARD ERROR PROCEDURE ON F1.",
                "       ERR-PARA.", "           DISPLAY 'ERR'.", "       END DECLARATIVES.",
                "       MAIN-SECT SECTION.", "           DISPLAY 'START'.", "       P1.",
                "           STOP RUN."}),
     {},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       EXPECT_EQ(paragraph_names(procedure_of(r)),
                 (std::vector<std::string>{"ERR-SECT/", "ERR-SECT/ERR-PARA", "MAIN-SECT/",
                                           "MAIN-SECT/P1"}));
       // What stands before a section's first paragraph is the section's
       // implicit paragraph.
       const auto& sections = r.ast->procedure_division()->_sections;
       ASSERT_EQ(sections.size(), 2u);
       const auto& first = sections[1].second->paragraphs.at(0);
       EXPECT_TRUE(first->is_implicit());
       ASSERT_EQ(first->statements.size(), 1u);
       EXPECT_EQ(first->statements[0]->location->line, 19);
     }},
    // The EXEC CICS text is the block as written.
    {"cics_text_as_written",
     with_head({"       PROCEDURE DIVISION.",
                "           EXEC CICS READ FILE('CUSTF') INTO(WS-REC)",
                "                RIDFLD(\"K\") LENGTH(LEN) END-EXEC."}),
     {},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       const Json cics = procedure_of(r)["paragraphs"][0]["statements"][0];
       EXPECT_EQ(cics["cics_text"], "FILE('CUSTF') INTO(WS-REC)\nRIDFLD(\"K\") LENGTH(LEN)");
       EXPECT_EQ(cics["options"]["FILE"], "'CUSTF'");
     }},
    // CBL and PROCESS statements carry compiler options before a program,
    // from column 1, from area A and behind a sequence number, and before
    // a second program of the same file: no error, both programs read.
    {"compiler_options",
     {"CBL ARITH(EXTEND)", "       PROCESS TEST,NOOPT", "000300 CBL LIST",
      "       IDENTIFICATION DIVISION.", "       PROGRAM-ID. FIRST.", "       PROCEDURE DIVISION.",
      "           GOBACK.", "       END PROGRAM FIRST.", "       CBL NODYNAM",
      "       IDENTIFICATION DIVISION.", "       PROGRAM-ID. SECOND.", "       PROCEDURE DIVISION.",
      "           GOBACK.", "       END PROGRAM SECOND."},
     {},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       EXPECT_EQ(r.ast->program_name, "FIRST");
       ASSERT_EQ(r.ast->sibling_programs.size(), 1u);
       EXPECT_EQ(r.ast->sibling_programs[0]->program_name, "SECOND");
     }},
    // Cards from column 1 to 7 ahead of numbered programs leave them fixed
    // format: the sequence numbers are no program text, and the program
    // after a card between two programs is read.
    {"compiler_options_from_column_1",
     {"000100 CBL APOST", "  PROCESS X", "000200 IDENTIFICATION DIVISION.",
      "000300 PROGRAM-ID. CARDS.", "000400 PROCEDURE DIVISION.", "000500 P1.",
      "000600     DISPLAY 'A'.", "000700     GOBACK.", "000800 END PROGRAM CARDS.",
      "PROCESS NODYNAM", "000900 IDENTIFICATION DIVISION.", "001000 PROGRAM-ID. NEXT1.",
      "001100 PROCEDURE DIVISION.", "001200     GOBACK.", "001300 END PROGRAM NEXT1."},
     {},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       EXPECT_EQ(r.ast->program_name, "CARDS");
       EXPECT_EQ(paragraph_names(procedure_of(r)), (std::vector<std::string>{"P1"}));
       ASSERT_EQ(r.ast->sibling_programs.size(), 1u);
       EXPECT_EQ(r.ast->sibling_programs[0]->program_name, "NEXT1");
     }},
    // Tabs count to every eighth column on every road: a statement indented
    // by a tab after a COPY keeps its verb (the expansion cut "\t   di"
    // as if the tab were one column and read "splay"), and a word that
    // tabs push across column 72 (PIC X(25) in a tab-indented copybook and
    // in the program) stays whole.
    {"tabs",
     {"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. TABS.", "       DATA DIVISION.",
      "       WORKING-STORAGE SECTION.", "       COPY TABBED.",
      "\t\t     01  OWN-FIELD                                   PIC X(25).",
      "       PROCEDURE DIVISION.", "\t   DISPLAY CUST-NAME OWN-FIELD.", "\t   STOP RUN."},
     {{"TABBED.cpy", "\t\t     01  CUST-NAME                                   PIC X(25).\n"}},
     [](const frontend::ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       for (const char* name : {"CUST-NAME", "OWN-FIELD"}) {
         const auto field = r.ast->find_field_model(std::string(name));
         ASSERT_EQ(field.size(), 1u) << name;
         ASSERT_TRUE(field[0]->picture_clause) << name;
         EXPECT_EQ(field[0]->picture_clause->pattern, "X(25)") << name;
       }
       const Json display = procedure_of(r)["paragraphs"][0]["statements"][0];
       EXPECT_EQ(display["statement_type"], "DISPLAY");
       EXPECT_EQ(display["display_items"], Json::parse(R"(["CUST-NAME", "OWN-FIELD"])"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, FrontEndReading, ::testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

// A byte-order mark is no character: the program text after it starts in
// column 1 on every road.
TEST(ByteOrderMark, IsSkippedOnTheTokenizeAndParseRoads) {
  const std::string source =
      std::string(kBom) +
      lines_of(with_head({"       PROCEDURE DIVISION.", "           STOP RUN."}));
  const frontend::TokenizeResult tokens = frontend::_tokenize_source(source);
  EXPECT_TRUE(tokens.errors.empty());
  ASSERT_FALSE(tokens.tokens.empty());
  EXPECT_EQ(tokens.tokens[0].value, "IDENTIFICATION");
  EXPECT_EQ(tokens.tokens[0].location.column, 8);
  std::string owned = source;
  const frontend::ParseResult r = frontend::parse_cobol(std::move(owned), "bom.cbl");
  EXPECT_TRUE(r.success) << report(r);
  const std::string free = std::string(kBom) + "IDENTIFICATION DIVISION.\nPROGRAM-ID. F.\n";
  const frontend::ParseResult f = frontend::parse_cobol(free, "bom.cbl", DialectType::IBM_FLAVOR,
                                                        ErrorRecoveryMode::COLLECT_ALL, true);
  EXPECT_TRUE(f.success) << report(f);
  EXPECT_EQ(f.ast->location->column, 1);
}

}  // namespace
}  // namespace korvane::frontend
