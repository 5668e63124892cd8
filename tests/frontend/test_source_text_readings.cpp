// Source text and locations as the compiler reads them: tokens after a
// continued literal or word, COPY after other text, literals joined by &,
// debugging lines, source-format directives, the normaliser's error line,
// division headers with several blanks, a declared currency symbol,
// conditional compilation on every road and program boundaries. Each
// program is accepted by cobc -std=ibm unless its case says otherwise.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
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
  static const fs::path dir = korvane::testing::make_scratch_dir("korvane-source-text-");
  return dir;
}

std::string lines_of(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string report(const ParseResult& r) {
  std::string all;
  for (const auto& w : r.warnings) all += w + "\n";
  for (const auto& e : r.errors) all += "error: " + e.text() + "\n";
  return all;
}

// A line whose literal runs to column 72: `lead` then "A"s.
std::string to_column_72(const std::string& lead) {
  return lead + std::string(72 - lead.size(), 'A');
}

struct Reading {
  const char* name;
  std::vector<std::string> program;
  std::vector<std::pair<std::string, std::string>> copybooks;  // file name, text
  std::optional<bool> preprocess_fixed;
  std::function<void(const ParseResult&)> check;
};

void PrintTo(const Reading& reading, std::ostream* out) { *out << reading.name; }

class SourceTextReading : public ::testing::TestWithParam<Reading> {};

TEST_P(SourceTextReading, ParseShowsWhatTheSourceSays) {
  const Reading& c = GetParam();
  const std::string source = lines_of(c.program);
  ParseResult r;
  if (c.copybooks.empty()) {
    r = parse_cobol(source, "reading.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL,
                    false, c.preprocess_fixed);
  } else {
    const fs::path dir = scratch() / c.name;
    for (const auto& [file, text] : c.copybooks) korvane::testing::write_file_at(dir / file, text);
    r = parse_cobol_with_expansion(source, "reading.cbl", {dir.string()});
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

const std::vector<std::string> kData = {
    "       DATA DIVISION.", "       WORKING-STORAGE SECTION.", "       01 WS-A PIC X(80).",
    "       01 WS-LONG-NAME PIC X.", "       PROCEDURE DIVISION."};

std::vector<std::string> with_data(std::vector<std::string> rest) {
  std::vector<std::string> all = with_head(kData);
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

Json statement_json(const ParseResult& r, std::size_t i) {
  const auto statements = r.ast->get_all_statements();
  if (i >= statements.size()) return Json();
  return statements[i]->to_dict();
}

std::pair<int, int> place_of(const ParseResult& r, std::size_t i) {
  const auto statements = r.ast->get_all_statements();
  if (i >= statements.size() || !statements[i]->location) return {0, 0};
  return {statements[i]->location->line, statements[i]->location->column};
}

// Four DISPLAY statements, one of them on a debugging line.
std::vector<std::string> debugging_program(const std::string& source_computer) {
  return with_head({"       ENVIRONMENT DIVISION.", "       CONFIGURATION SECTION.",
                    source_computer, "       PROCEDURE DIVISION.", "           DISPLAY 'A'.",
                    "      D    DISPLAY 'DEBUG'.", "           DISPLAY 'B'.",
                    "           STOP RUN."});
}

// Free-format copybook text: in columns 1-7, and a literal past column 72.
const std::string kFreeRec = "01 FREE-REC.\n   05 FREE-A PIC X(10) VALUE\n" + std::string(66, ' ') +
                             "\"AAAAAAAAAA\".\n   05 FREE-B PIC X(10) VALUE \"BBBBBBBBBB\".\n";
// A copybook that switches itself to fixed format.
const std::string kFixRec =
    ">>SOURCE FORMAT FIXED\n000100 01  FIX-REC.                                                "
    "     FIXREC01\n000200     05  FIX-A PIC X(4) VALUE \"FFFF\".                             "
    "FIXREC02\n";
const std::string kAfterFree = "01 AFTER-REC PIC X(5) VALUE" + std::string(60, ' ') + "\"ZZZZZ\".";

void check_copied_under_free(const ParseResult& r) {
  EXPECT_TRUE(r.errors.empty()) << report(r);
  for (const auto& [name, value] : {std::pair<const char*, const char*>{"FREE-A", "\"AAAAAAAAAA\""},
                                    {"FREE-B", "\"BBBBBBBBBB\""},
                                    {"FIX-A", "\"FFFF\""},
                                    {"AFTER-REC", "\"ZZZZZ\""}}) {
    const auto item = r.ast->find_field_model(std::string(name));
    ASSERT_EQ(item.size(), 1u) << name << "\n" << report(r);
    EXPECT_EQ(item[0]->value_clause, value) << name;
  }
  EXPECT_EQ(r.ast->find_field_model(std::string("FREE-REC")).size(), 1u);
  EXPECT_EQ(r.ast->find_field_model(std::string("FIX-REC")).size(), 1u);
  EXPECT_EQ(r.ast->get_all_statements().size(), 2u);
}

const Reading kReadings[] = {
    // Item 1: the statement after a continued literal stands on the
    // continuation line, at its own column (line 9, column 27).
    {"after_continued_literal",
     with_data({to_column_72("           MOVE \""), "      -    \"BBB\" TO WS-A. DISPLAY WS-A.",
                "           STOP RUN."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       EXPECT_EQ(place_of(r, 0), std::make_pair(8, 12));
       EXPECT_EQ(place_of(r, 1), std::make_pair(9, 27));
       EXPECT_EQ(place_of(r, 2), std::make_pair(10, 12));
     }},
    // ... and after a continued word; the pieces of a PICTURE string
    // continued over a line still make one string.
    {"after_continued_word",
     with_head({"       DATA DIVISION.", "       WORKING-STORAGE SECTION.",
                "       01 WS-LONG-NAME PIC X(1", "      -    0).", "       PROCEDURE DIVISION.",
                "           MOVE SPACE TO WS-LONG-", "      -    NAME. DISPLAY WS-LONG-NAME.",
                "           STOP RUN."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       const auto name = r.ast->find_field_model(std::string("WS-LONG-NAME"));
       ASSERT_EQ(name.size(), 1u);
       ASSERT_TRUE(name[0]->picture_clause);
       EXPECT_EQ(name[0]->picture_clause->pattern, "X(10)");
       EXPECT_EQ(statement_json(r, 0)["targets"].dump(), R"(["WS-LONG-NAME"])");
       EXPECT_EQ(place_of(r, 1), std::make_pair(9, 18));
     }},
    // A lexical error there is reported at its own place (not cobc-valid:
    // the @ is the fault).
    {"error_after_continued_literal",
     with_data({to_column_72("           MOVE \""), "      -    \"BBB\" TO WS-A @.",
                "           STOP RUN."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       ASSERT_EQ(r.errors.size(), 1u) << report(r);
       ASSERT_TRUE(r.errors[0].location);
       EXPECT_EQ(r.errors[0].location->line, 9);
       EXPECT_EQ(r.errors[0].location->column, 26);
     }},
    // Item 2: COPY after other text on its line.
    {"copy_after_text",
     with_head({"       DATA DIVISION.", "       WORKING-STORAGE SECTION.",
                "       01 G1.   COPY CB1.", "       01 G2.", "           COPY CB1.",
                "       PROCEDURE DIVISION.", "           STOP RUN."}),
     {{"CB1.cpy", "           05 F1 PIC X(4).\n           05 F2 PIC 9(4).\n"}},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       const auto f1 = r.ast->find_field_model(std::string("F1"));
       ASSERT_EQ(f1.size(), 2u);
       for (const auto& item : f1) {
         ASSERT_TRUE(item->location);
         EXPECT_EQ(item->location->column, 12);
         EXPECT_EQ(item->get_metadata("copybook"), Json("CB1.cpy"));
         EXPECT_EQ(item->get_metadata("copybook_line"), Json(1));
       }
       EXPECT_EQ(f1[0]->location->line, 5);
       EXPECT_EQ(f1[1]->location->line, 7);
     }},
    // Item 3: & joins literals, on one line and over lines.
    {"ampersand",
     with_head({"       DATA DIVISION.", "       WORKING-STORAGE SECTION.",
                "       01 WS-A PIC X(4) VALUE \"AB\" & \"CD\".", "       01 WS-B PIC X(4).",
                "       01 WS-C PIC X(6) VALUE \"12\" &",
                "                              \"34\" & '56'.", "       PROCEDURE DIVISION.",
                "           MOVE \"XY\" & \"ZW\" TO WS-B.", "           STOP RUN."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       EXPECT_EQ(r.ast->find_field_model(std::string("WS-A"))[0]->value_clause, "\"ABCD\"");
       EXPECT_EQ(r.ast->find_field_model(std::string("WS-C"))[0]->value_clause, "\"123456\"");
       EXPECT_EQ(statement_json(r, 0)["source"], "\"XYZW\"");
     }},
    // Item 4: WITH DEBUGGING MODE makes debugging lines program text.
    {"debugging_mode",
     debugging_program("       SOURCE-COMPUTER. IBM-370 WITH DEBUGGING MODE."),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       EXPECT_EQ(r.ast->get_all_statements().size(), 4u);
       EXPECT_EQ(statement_json(r, 1)["display_items"].dump(), R"(["\"DEBUG\""])");
     }},
    {"no_debugging_mode",
     debugging_program("       SOURCE-COMPUTER. IBM-370."),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       EXPECT_EQ(r.ast->get_all_statements().size(), 3u);
     }},
    // Item 5: comments written *> in column 7 leave the program fixed
    // format (its sequence area holds text cobc ignores) ...
    {"floating_comments_in_column_7",
     {"ABC123 IDENTIFICATION DIVISION.", "       PROGRAM-ID. FLOAT7.", "      *> a comment",
      "       PROCEDURE DIVISION.", "      *> another", "XYZ999     DISPLAY 'C'.",
      "           STOP RUN."},
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       EXPECT_EQ(r.ast->get_all_statements().size(), 2u);
     }},
    // ... and >>SOURCE FORMAT switches the layout, detected or forced fixed.
    {"source_format_directive",
     {"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. I5.", "       PROCEDURE DIVISION.",
      "           DISPLAY \"FIXED\".", "       >>SOURCE FORMAT IS FREE",
      "DISPLAY \"FREE TEXT AT COLUMN 1\".", "   >>SOURCE FORMAT FIXED",
      "000100     DISPLAY \"BACK\".", "           STOP RUN."},
     {},
     true,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       ASSERT_EQ(r.ast->get_all_statements().size(), 4u);
       EXPECT_EQ(statement_json(r, 1)["display_items"].dump(), R"(["\"FREE TEXT AT COLUMN 1\""])");
       EXPECT_EQ(place_of(r, 1), std::make_pair(6, 1));
       EXPECT_EQ(place_of(r, 2), std::make_pair(8, 12));
     }},
    {"free_source_switching_to_fixed",
     {">>SOURCE FORMAT IS FREE", "IDENTIFICATION DIVISION.", "PROGRAM-ID. I5B.",
      "PROCEDURE DIVISION.", "DISPLAY \"A\".", ">>SOURCE FIXED", "000100     DISPLAY \"B\".",
      "      * a fixed-format comment", "           STOP RUN."},
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       EXPECT_EQ(r.ast->get_all_statements().size(), 3u);
     }},
    // ... with copybooks too (cobc -free reads it).
    {"free_source_switching_to_fixed_with_copybooks",
     {">>SOURCE FORMAT IS FREE", "IDENTIFICATION DIVISION.", "PROGRAM-ID. I5C.", "DATA DIVISION.",
      "WORKING-STORAGE SECTION.", "COPY FB.", "PROCEDURE DIVISION.", "DISPLAY FB.",
      ">>SOURCE FIXED", "000100     DISPLAY \"B\".", "           STOP RUN."},
     {{"FB.cpy", "01 FB PIC X.\n"}},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       EXPECT_EQ(r.ast->find_field_model(std::string("FB")).size(), 1u);
       EXPECT_EQ(r.ast->get_all_statements().size(), 3u);
     }},
    // A copybook copied where the program is free format is read in free
    // format (text in columns 1-7 and past 72 kept), until its own >>SOURCE
    // directive; after it the program's format holds again.
    {"copybook_under_free_format",
     {"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. F1.", "       DATA DIVISION.",
      "       WORKING-STORAGE SECTION.", "       >>SOURCE FORMAT FREE", "COPY FREEREC.",
      "COPY FIXREC.", kAfterFree, "PROCEDURE DIVISION.", "DISPLAY FREE-A FREE-B FIX-A AFTER-REC.",
      "STOP RUN."},
     {{"FREEREC.cpy", kFreeRec}, {"FIXREC.cpy", kFixRec}},
     std::nullopt,
     check_copied_under_free},
    // A copybook of a fixed-format program that switches itself to free
    // format reads free to its end: a DISPLAY item at the margin is the
    // item (cobc prints "A: a"), not a paragraph the missing period left.
    {"free_copybook_of_a_fixed_program",
     with_head({"       DATA DIVISION.", "       WORKING-STORAGE SECTION.",
                "       01 A PIC X VALUE \"a\".", "       PROCEDURE DIVISION.", "       P0.",
                "           COPY FREEP.", "           DISPLAY \"NEXT\".", "           STOP RUN."}),
     {{"FREEP.cpy", "       >>SOURCE FORMAT FREE\n    DISPLAY \"A: \"\nA.\n"}},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       ASSERT_TRUE(r.ast->procedure_division());
       const auto& paragraphs = r.ast->procedure_division()->paragraphs;
       ASSERT_EQ(paragraphs.size(), 1u);
       const Json statements = paragraphs[0]->to_dict()["statements"];
       ASSERT_EQ(statements.size(), 3u);
       EXPECT_EQ(statements[0]["display_items"], Json::parse(R"(["\"A: \"", "A"])"));
     }},
    // Item 7: the normaliser's error names line 9 and is placed there (not
    // cobc-valid); several blanks still make a division header.
    {"normaliser_error_line",
     with_data({"           MOVE 'AB", "      -    CD' TO WS-A.", "           STOP RUN."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       ASSERT_FALSE(r.errors.empty());
       EXPECT_EQ(r.errors[0].message(),
                 "Continuation line 9 does not resume the open literal with '");
       ASSERT_TRUE(r.errors[0].location);
       EXPECT_EQ(r.errors[0].location->line, 9);
     }},
    {"division_header_blanks",
     with_head({"       PROCEDURE    DIVISION.", "       P1.", "           DISPLAY \"X\".",
                "           STOP RUN."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       ASSERT_TRUE(r.ast->procedure_division());
       EXPECT_EQ(r.ast->procedure_division()->paragraphs.size(), 1u);
     }},
    // Item 8: a currency symbol declared by CURRENCY SIGN is a PICTURE symbol.
    {"currency_symbol",
     with_head({"       ENVIRONMENT DIVISION.", "       CONFIGURATION SECTION.",
                "       SPECIAL-NAMES.", "           CURRENCY SIGN IS '#'.",
                "       DATA DIVISION.", "       WORKING-STORAGE SECTION.",
                "       01 WS-AMT PIC ###9.99.", "       PROCEDURE DIVISION.",
                "           MOVE 12.5 TO WS-AMT.", "           STOP RUN."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       const auto amt = r.ast->find_field_model(std::string("WS-AMT"));
       ASSERT_EQ(amt.size(), 1u);
       ASSERT_TRUE(amt[0]->picture_clause);
       EXPECT_EQ(amt[0]->picture_clause->pattern, "###9.99");
       EXPECT_EQ(amt[0]->picture_clause->size, 7);
       EXPECT_TRUE(amt[0]->picture_clause->is_numeric_edited);
       EXPECT_EQ(amt[0]->calculate_size(), 7);
     }},
    // Item 9: a block whose symbol nobody defined is left out on the plain
    // parse road too (the one batch and the generators take).
    {"conditional_compilation",
     with_head({"       PROCEDURE DIVISION.", "       >>IF DEBUGGING DEFINED",
                "           DISPLAY 'ON'.", "       >>ELSE", "           DISPLAY 'OFF'.",
                "       >>END-IF", "           STOP RUN."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       ASSERT_EQ(r.ast->get_all_statements().size(), 2u);
       EXPECT_EQ(statement_json(r, 0)["display_items"].dump(), R"(["\"OFF\""])");
     }},
    // Item 10: programs after END PROGRAM are siblings ...
    {"sibling_programs",
     {"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. A.", "       PROCEDURE DIVISION.",
      "           CALL \"B\".", "           STOP RUN.", "       END PROGRAM A.",
      "       IDENTIFICATION DIVISION.", "       PROGRAM-ID. B.", "       PROCEDURE DIVISION.",
      "           GOBACK.", "       END PROGRAM B.", "       IDENTIFICATION DIVISION.",
      "       PROGRAM-ID. C.", "       PROCEDURE DIVISION.", "           GOBACK.",
      "       END PROGRAM C."},
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << report(r);
       EXPECT_TRUE(r.ast->contained_programs.empty());
       ASSERT_EQ(r.ast->sibling_programs.size(), 2u);
       EXPECT_EQ(r.ast->sibling_programs[0]->program_name, "B");
       EXPECT_EQ(r.ast->sibling_programs[1]->program_name, "C");
       EXPECT_EQ(r.ast->get_all_statements().size(), 2u);
       EXPECT_EQ(r.ast->to_dict()["sibling_programs"].size(), 2u);
     }},
    // ... one written before the END PROGRAM of another is contained, and
    // that END PROGRAM also ends a contained program left without its own
    // (cobc: B calls C, A cannot).
    {"contained_programs",
     {"       IDENTIFICATION DIVISION.",
      "       PROGRAM-ID. A.",
      "       PROCEDURE DIVISION.",
      "           CALL \"B\".",
      "           STOP RUN.",
      "       IDENTIFICATION DIVISION.",
      "       PROGRAM-ID. B.",
      "       PROCEDURE DIVISION.",
      "           CALL \"C\".",
      "           GOBACK.",
      "       IDENTIFICATION DIVISION.",
      "       PROGRAM-ID. C.",
      "       PROCEDURE DIVISION.",
      "           GOBACK.",
      "       END PROGRAM C.",
      "       END PROGRAM A.",
      "       IDENTIFICATION DIVISION.",
      "       PROGRAM-ID. D.",
      "       PROCEDURE DIVISION.",
      "           GOBACK."},
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       ASSERT_EQ(r.ast->contained_programs.size(), 1u);
       const auto& b = r.ast->contained_programs[0];
       EXPECT_EQ(b->program_name, "B");
       ASSERT_EQ(b->contained_programs.size(), 1u);
       EXPECT_EQ(b->contained_programs[0]->program_name, "C");
       ASSERT_EQ(r.ast->sibling_programs.size(), 1u);
       EXPECT_EQ(r.ast->sibling_programs[0]->program_name, "D");
     }},
    // Directives may start in column 7 of a fixed-format program, which
    // stays fixed: the comment line that names a COPY is no COPY, the
    // debugging line is a comment, the TITLE line no text.
    {"directives_in_column_7",
     {"      >>DEFINE DBG AS 1", "       IDENTIFICATION DIVISION.", "       PROGRAM-ID. READING.",
      "       DATA DIVISION.", "       WORKING-STORAGE SECTION.", "      >>IF DBG = 1",
      "       01 WS-ON PIC X.", "      >>ELSE", "       01 WS-OFF PIC X.", "      >>END-IF",
      "       PROCEDURE DIVISION.", "      D    DISPLAY 'DEBUG'", "      *    COPY NOTABOOK.",
      "           DISPLAY WS-ON", "       TITLE 'PART TWO'", "           DISPLAY 'B'",
      "           GOBACK."},
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       EXPECT_TRUE(r.warnings.empty()) << report(r);
       const auto statements = r.ast->get_all_statements();
       ASSERT_EQ(statements.size(), 3u) << report(r);
       EXPECT_EQ(statement_json(r, 0)["display_items"], Json::array({"WS-ON"}));
       EXPECT_EQ(statement_json(r, 1)["display_items"], Json::array({"\"B\""}));
       EXPECT_EQ(place_of(r, 1), std::make_pair(16, 12));
     }},
    // A TITLE line is a listing directive in free format too.
    {"title_in_free_format",
     {"IDENTIFICATION DIVISION.", "PROGRAM-ID. READING.", "PROCEDURE DIVISION.", "    DISPLAY 'A'",
      "TITLE 'PART TWO'.", "    DISPLAY 'B'", "    GOBACK."},
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.warnings.empty()) << report(r);
       ASSERT_EQ(r.ast->get_all_statements().size(), 3u) << report(r);
       EXPECT_EQ(statement_json(r, 0)["display_items"], Json::array({"\"A\""}));
       EXPECT_EQ(place_of(r, 1), std::make_pair(6, 5));
     }},
    // *CBL and *CONTROL written in area A or B are listing directives.
    {"listing_control_lines",
     with_data({"           MOVE 'A' TO WS-A", "           *CBL NOLIST", "           DISPLAY WS-A",
                "        *control source", "           GOBACK."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.warnings.empty()) << report(r);
       ASSERT_EQ(r.ast->get_all_statements().size(), 3u) << report(r);
       EXPECT_EQ(statement_json(r, 0)["targets"], Json::array({"WS-A"}));
     }},
    // REPLACE ALSO stacks pairs on those in force, REPLACE LAST OFF takes
    // them away again; neither statement is program text.
    {"replace_also_and_last_off",
     with_data({"           REPLACE ==WS-Q== BY ==WS-A==.", "           DISPLAY WS-Q",
                "           REPLACE ALSO ==YYY== BY ==WS-LONG-NAME==.",
                "           DISPLAY WS-Q YYY", "           REPLACE LAST OFF.",
                "           DISPLAY WS-Q YYY", "           REPLACE OFF.", "           DISPLAY WS-Q",
                "           GOBACK."}),
     {},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       ASSERT_EQ(r.ast->get_all_statements().size(), 5u) << report(r);
       EXPECT_EQ(statement_json(r, 0)["display_items"], Json::array({"WS-A"}));
       EXPECT_EQ(statement_json(r, 1)["display_items"], Json::array({"WS-A", "WS-LONG-NAME"}));
       EXPECT_EQ(statement_json(r, 2)["display_items"], Json::array({"WS-A", "YYY"}));
       EXPECT_EQ(statement_json(r, 3)["display_items"], Json::array({"WS-Q"}));
     }},
    // The ENVIRONMENT DIVISION's sections, held beside the nodes, are
    // placed on the user's lines too once a COPY is expanded (comment lines
    // before the program and the copybook's own lines shift the text).
    {"environment_entries_after_copy",
     {"      * first comment", "      * second comment", "       IDENTIFICATION DIVISION.",
      "       PROGRAM-ID. READING.", "       ENVIRONMENT DIVISION.",
      "       CONFIGURATION SECTION.", "       SPECIAL-NAMES.",
      "           DECIMAL-POINT IS COMMA.", "       INPUT-OUTPUT SECTION.", "       FILE-CONTROL.",
      "           SELECT F1 ASSIGN TO 'X'.", "       DATA DIVISION.", "       FILE SECTION.",
      "       FD F1.", "           COPY CB1.", "       PROCEDURE DIVISION.",
      "           STOP RUN."},
     {{"CB1.cpy", "      * record\n       01 R1.\n           05 F1 PIC X(4).\n"}},
     std::nullopt,
     [](const ParseResult& r) {
       EXPECT_TRUE(r.errors.empty()) << report(r);
       const Json environment = r.ast->to_dict()["divisions"]["ENVIRONMENT"]["metadata"];
       EXPECT_EQ(environment["configuration"]["location"]["line"], 6);
       const Json& io = environment["input_output"];
       EXPECT_EQ(io["location"]["line"], 9);
       EXPECT_EQ(io["file_control_location"]["line"], 10);
       EXPECT_EQ(io["select_statements"][0]["location"]["line"], 11);
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SourceTextReading, ::testing::ValuesIn(kReadings),
                         [](const auto& info) { return std::string(info.param.name); });

// The tokenize road: tokens after a continuation on their own line, and
// conditional compilation as the parse applies it.
TEST(SourceTextTokens, ContinuationPlacesAndConditionals) {
  const std::string source = lines_of(
      with_data({to_column_72("           MOVE \""), "      -    \"BBB\" TO WS-A.",
                 "       >>IF NOBODY DEFINED", "           DISPLAY 'ON'.", "       >>END-IF"}));
  const TokenizeResult r = _tokenize_source(source);
  std::vector<std::string> seen;
  for (const Token& t : r.tokens) {
    if (t.type == TokenType::NEWLINE) continue;
    if (t.location.line >= 8)
      seen.push_back(t.value + "@" + std::to_string(t.location.line) + ":" +
                     std::to_string(t.location.column));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"MOVE@8:12", std::string(55, 'A') + "BBB@8:17",
                                            "TO@9:18", "WS-A@9:21", ".@9:25", "@13:1"}));
  // The streaming road hands over the same tokens.
  std::vector<Token> streamed;
  _tokenize_source_each(source, [&](std::vector<Token>& batch) {
    for (Token& t : batch) streamed.push_back(std::move(t));
  });
  EXPECT_EQ(streamed, r.tokens);
}

// Listing directives (TITLE, *CBL, *CONTROL) are no program text on the
// tokenize road either, in fixed and free format: each comes out as a
// COMMENT token on its line, as the fixed-format comment lines do, and the
// streaming road hands over the same tokens.
TEST(SourceTextTokens, ListingDirectivesAreComments) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> expected;  // value@line:column, NEWLINE left out
  };
  const Case cases[] = {
      {"fixed",
       {"       PROCEDURE DIVISION.", "       TITLE 'PART TWO'.", "           *CBL NOLIST",
        "        *control source", "           GOBACK."},
       {"PROCEDURE@1:8", "DIVISION@1:18", ".@1:26", " TITLE 'PART TWO'.@2:7",
        "     *CBL NOLIST@3:7", "  *control source@4:7", "GOBACK@5:12", ".@5:18", "@6:1"}},
      {"free",
       {"PROCEDURE DIVISION.", "TITLE 'PART TWO'.", "    *CBL NOLIST", "*CONTROL SOURCE",
        "    GOBACK."},
       {"PROCEDURE@1:1", "DIVISION@1:11", ".@1:19", "TITLE 'PART TWO'.@2:1", "*CBL NOLIST@3:5",
        "*CONTROL SOURCE@4:1", "GOBACK@5:5", ".@5:11", "@6:1"}},
      // Words that only begin so, or a TITLE with more after it, stay.
      {"not_directives",
       {"PROCEDURE DIVISION.", "    *CBLX", "    TITLE 'A' B"},
       {"PROCEDURE@1:1", "DIVISION@1:11", ".@1:19", "*@2:5", "CBLX@2:6", "TITLE@3:5", "A@3:11",
        "B@3:15", "@4:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = lines_of(c.lines);
    const TokenizeResult r = _tokenize_source(source);
    EXPECT_TRUE(r.errors.empty());
    std::vector<std::string> seen;
    for (const Token& t : r.tokens) {
      if (t.type == TokenType::NEWLINE) continue;
      seen.push_back(t.value + "@" + std::to_string(t.location.line) + ":" +
                     std::to_string(t.location.column));
    }
    EXPECT_EQ(seen, c.expected);
    std::vector<Token> streamed;
    _tokenize_source_each(source, [&](std::vector<Token>& batch) {
      for (Token& t : batch) streamed.push_back(std::move(t));
    });
    EXPECT_EQ(streamed, r.tokens);
  }
}

}  // namespace
}  // namespace korvane::frontend
