// Valid source read as written: separators, qualified and subscripted
// operands, optional words, less common phrases, data sizes, comment
// entries and lines counted in the user's own file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "scratch_dir.hpp"

namespace korvane::frontend {
namespace {

std::string program(const std::string& environment, const std::string& data,
                    const std::string& procedure) {
  return "       IDENTIFICATION DIVISION.\n"
         "       PROGRAM-ID. FAITHFUL.\n"
         "       ENVIRONMENT DIVISION.\n" +
         environment +
         "       DATA DIVISION.\n"
         "       WORKING-STORAGE SECTION.\n"
         "       01 A PIC 9.\n"
         "       01 B PIC 9.\n"
         "       01 C PIC 9.\n"
         "       01 I PIC 9.\n"
         "       01 GRP.\n"
         "          05 GA PIC 9.\n"
         "          05 GB PIC 9.\n"
         "       01 T PIC 9 OCCURS 5.\n" +
         data +
         "       PROCEDURE DIVISION.\n"
         "       S1 SECTION.\n"
         "       PA.\n" +
         procedure +
         "       S2 SECTION.\n"
         "       PB.\n"
         "           DISPLAY 'PB'.\n";
}

std::string warnings_of(const frontend::ParseResult& r) {
  // Warnings and errors go into one string so that a failed check shows both. Errors carry a
  // prefix because the two lists are otherwise indistinguishable once joined.
  std::string all;
  for (const auto& w : r.warnings) all += w + "\n";
  for (const auto& e : r.errors) all += "error: " + e.text() + "\n";
  return all;
}

struct StatementCase {
  const char* source;    // statement lines of paragraph PA
  const char* key;       // a key of the first statement's serialised form
  // A fragment is enough here: a key such as on_overflow holds a list of whole statements, and the
  // case names only the part it cares about.
  const char* expected;  // text its compact JSON value holds
};

class StatementReading : public ::testing::TestWithParam<StatementCase> {};

TEST_P(StatementReading, FirstStatementHoldsWhatTheSourceSays) {
  const StatementCase& c = GetParam();
  // The case text becomes the whole of paragraph PA, so the statement under test is the first one
  // in the program and PB's DISPLAY comes after it.
  const frontend::ParseResult r = frontend::parse_cobol(program("", "", c.source), "faithful.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  // A phrase that was dropped with a complaint would fail here, even if the checked key happened
  // to look right.
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << warnings_of(r);
  const auto statements = r.ast->get_all_statements();
  ASSERT_FALSE(statements.empty());
  const Json statement = statements.front()->to_dict();
  // The key is tested before it is indexed, so a missing phrase fails with the whole statement
  // printed.
  ASSERT_TRUE(statement.contains(c.key)) << statement.dump();
  EXPECT_NE(statement[c.key].dump().find(c.expected), std::string::npos) << statement.dump();
}

// Files such as F1 and the record R1 are declared nowhere in the program, yet the cases demand no
// warnings, so reading a statement must not depend on its names being known. Subscripts are
// serialised with spaces around the parentheses: T(2) and T (2) both give "T ( 2 )". In "PERFORM A
// TIMES" the name is a repeat count, not a paragraph, which the following DISPLAY and END-PERFORM
// settle. The OPEN cases show that a mode holds for the files after it until another mode word: F1
// and F2 are OUTPUT, then F3 is INPUT.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatementReading,
    ::testing::Values(
        // Separator comma and semicolon keep handlers and branches attached.
        StatementCase{"           CALL 'X' USING A, B; ON OVERFLOW DISPLAY C.\n", "on_overflow",
                      R"("display_items":["C"])"},
        StatementCase{"           IF C = 1 DISPLAY A; ELSE DISPLAY B.\n", "else_statements",
                      R"("display_items":["B"])"},
        StatementCase{"           READ F1 ; AT END DISPLAY C.\n", "at_end_clause",
                      R"("display_items":["C"])"},
        StatementCase{"           OPEN INPUT F1, F2.\n", "file_names", R"(["F1","F2"])"},
        // Qualified and subscripted names.
        StatementCase{"           PERFORM PB OF S2.\n", "target_paragraph", R"("PB OF S2")"},
        StatementCase{"           PERFORM PA THRU PB IN S2.\n", "thru_paragraph", R"("PB IN S2")"},
        StatementCase{"           GO TO PB IN S2.\n", "target_paragraph", R"("PB IN S2")"},
        StatementCase{"           GO TO PA PB DEPENDING ON T (I).\n", "depending_on_variable",
                      "\"T ( I )\""},
        StatementCase{"           GO TO PA OF S1 PB DEPENDING ON I.\n", "target_paragraphs",
                      R"(["PA OF S1","PB"])"},
        StatementCase{"           ACCEPT GA OF GRP.\n", "target", R"("GA OF GRP")"},
        StatementCase{"           ACCEPT T(2).\n", "target", "\"T ( 2 )\""},
        StatementCase{"           PERFORM PB T (I) TIMES.\n", "times_count", "\"T ( I )\""},
        StatementCase{"           PERFORM PB VARYING T (I) FROM 1 BY 1 UNTIL I > 3.\n",
                      "varying_clause", "\"variable\":\"T ( I )\""},
        StatementCase{"           MOVE GA OF GRP TO GB IN GRP.\n", "targets", R"(["GB IN GRP"])"},
        // Less common phrases of common verbs.
        StatementCase{"           PERFORM PB TEST AFTER UNTIL C = 1.\n", "test_timing",
                      R"("AFTER")"},
        StatementCase{"           PERFORM A TIMES\n"
                      "              DISPLAY B\n"
                      "           END-PERFORM.\n",
                      "inline_statements", R"("display_items":["B"])"},
        StatementCase{"           SET A TO ON.\n", "value", R"("ON")"},
        StatementCase{"           STOP 'WAIT'.\n", "stop_type", R"("WAIT")"},
        StatementCase{"           CLOSE F1 LOCK, F2 WITH NO REWIND.\n", "close_options",
                      R"("F2":{"reel":false,"unit":false,"no_rewind":true)"},
        StatementCase{"           CLOSE F1 REEL FOR REMOVAL F2.\n", "file_names", R"(["F1","F2"])"},
        StatementCase{"           OPEN OUTPUT F1 WITH NO REWIND F2 INPUT F3 REVERSED.\n",
                      "file_modes", R"({"F1":"OUTPUT","F2":"OUTPUT","F3":"INPUT"})"},
        // The phrases after a group's files, as cobc reads them.
        StatementCase{"           OPEN INPUT F1 F2 REVERSED OUTPUT F3 WITH NO REWIND.\n",
                      "file_modes", R"({"F1":"INPUT","F2":"INPUT","F3":"OUTPUT"})"},
        StatementCase{"           WRITE R1 END-OF-PAGE DISPLAY A\n"
                      "               NOT EOP DISPLAY B.\n",
                      "not_at_eop_clause", R"("display_items":["B"])"}));

// A ; or , followed by a space separates like a space in entries too; a
// comma inside a PICTURE string or a literal stays.
TEST(EntryReading, SeparatorsAndOptionalWordsInEntries) {
  // The SELECT entries leave out the word ORGANIZATION, so INDEXED, SEQUENTIAL and RELATIVE must
  // be recognised on their own. "PIC 99;" tests that the semicolon does not join the picture,
  // while "ZZ,ZZ9" tests that a comma inside one does. IX1, IX2 and IX3 mix a comma and a plain
  // space in one list.
  const std::string source = program(
      "       INPUT-OUTPUT SECTION.\n"
      "       FILE-CONTROL.\n"
      "           SELECT F1 ASSIGN TO FDAT ;\n"
      "               INDEXED\n"
      "               ACCESS DYNAMIC\n"
      "               RECORD KEY K1 IN REC1\n"
      "               STATUS IS WS-ST.\n"
      "           SELECT F2 ASSIGN TO GDAT\n"
      "               SEQUENTIAL.\n"
      "           SELECT F3 ASSIGN TO HDAT\n"
      "               RELATIVE.\n",
      "       01 P1 PIC 99; VALUE 8.\n"
      "       01 P2 PIC ZZ,ZZ9 VALUE 'A, B'.\n"
      "       01 TB.\n"
      "          05 TE PIC 9 OCCURS 5 INDEXED BY IX1, IX2 IX3.\n",
      "           DISPLAY A.\n");
  const frontend::ParseResult r = frontend::parse_cobol(source, "faithful.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  EXPECT_TRUE(r.warnings.empty()) << warnings_of(r);
  const std::string all = r.ast->to_dict().dump();
  // Each fragment is searched for in the JSON of the whole program. Those that name several keys
  // also fix their order and adjacency, so inserting a key between assign_to and organization
  // would break them. The literal 'A, B' comes out in double quotes, whichever quote the source
  // used.
  for (const char* expected :
       {R"("assign_to":"FDAT","organization":"INDEXED","access_mode":"DYNAMIC",)"
        R"("record_key":"K1 IN REC1","file_status":"WS-ST")",
        R"("assign_to":"GDAT","organization":"SEQUENTIAL")",
        R"("assign_to":"HDAT","organization":"RELATIVE")", R"("pattern":"99")",
        R"("value_clause":"8")", R"("pattern":"ZZ,ZZ9")", R"("value_clause":"\"A, B\"")",
        R"("index_names":["IX1","IX2","IX3"])"})
    EXPECT_NE(all.find(expected), std::string::npos) << expected << "\n" << all;
}

struct SizeCase {
  const char* entries;  // data description entries of WORKING-STORAGE
  const char* item;     // the item whose size is checked
  // Size in bytes of storage.
  std::int64_t size;
  const char* usage;  // its usage
};

class DataSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(DataSizes, FollowGroupUsageAndSeparateSigns) {
  const frontend::ParseResult r = frontend::parse_cobol(
      program("", GetParam().entries, "           DISPLAY A.\n"), "faithful.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  // The lookup is by name and returns a list, so the single match is checked before the first
  // element is read.
  const auto items = r.ast->find_field_model(std::string(GetParam().item));
  ASSERT_EQ(items.size(), 1u) << GetParam().item;
  EXPECT_EQ(items[0]->calculate_size(), GetParam().size) << GetParam().entries;
  EXPECT_EQ(items[0]->usage, GetParam().usage);
}

// Packed decimal takes a half byte for each digit and one for the sign: S9(5) is 6 halves or 3
// bytes, S9(3) is 4 halves or 2 bytes, and the group is their sum, 5. The items state no usage and
// take it from the group, in the COMP case through the intermediate group H, where four binary
// digits fit in 2 bytes. A separate sign adds a byte, 3 + 1 = 4, while SIGN LEADING alone shares a
// digit's byte and leaves 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataSizes,
    ::testing::Values(SizeCase{"       01 G USAGE COMP-3.\n          05 SA PIC S9(5).\n"
                               "          05 SB PIC S9(3).\n",
                               "SA", 3, "COMP-3"},
                      SizeCase{"       01 G USAGE COMP-3.\n          05 SA PIC S9(5).\n"
                               "          05 SB PIC S9(3).\n",
                               "G", 5, "COMP-3"},
                      SizeCase{"       01 G COMP.\n          05 H.\n             10 HA PIC 9(4).\n",
                               "HA", 2, "COMP"},
                      SizeCase{"       01 SL PIC S9(3) SIGN LEADING SEPARATE.\n", "SL", 4,
                               "DISPLAY"},
                      SizeCase{"       01 ST PIC S9(3) SIGN IS TRAILING SEPARATE CHARACTER.\n",
                               "ST", 4, "DISPLAY"},
                      SizeCase{"       01 SN PIC S9(3) SIGN LEADING.\n", "SN", 3, "DISPLAY"}));

TEST(DataModel, RenamesItemsKeepLevelAndQualifiedEnds) {
  const frontend::ParseResult r = frontend::parse_cobol(
      program("", "       66 AB RENAMES GA OF GRP THRU GB IN GRP.\n", "           DISPLAY A.\n"),
      "faithful.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  const std::string all = r.ast->to_dict().dump();
  // The three values are matched as one run of text, so the level and both ends are known to
  // belong to the item AB. The OF and IN qualifiers stay in the spelling the source gives them.
  EXPECT_NE(all.find(R"("name":"AB","level":66,"renames_from":"GA OF GRP",)"
                     R"("renames_through":"GB IN GRP")"),
            std::string::npos)
      << all;
}

// --- whole-program behaviours -------------------------------------------------------------

std::string fixed(const std::vector<std::string>& lines) {
  // Adds only the line ends. The caller lays out the columns, and an empty string gives a blank
  // line.
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(ProgramReading, CommentEntriesAreFreeText) {
  // The AUTHOR text holds an apostrophe and a double quote that are never closed, and INSTALLATION
  // holds another apostrophe. Read as literals they would swallow the lines after them, so these
  // entries must be taken as raw text up to the next paragraph or division header.
  const frontend::ParseResult r = frontend::parse_cobol(
      fixed({"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. CMT.",
             "       AUTHOR. J. O'BRIEN \"JR.", "       INSTALLATION. 12/05/2022 A'S SITE.",
             "       PROCEDURE DIVISION.", "       SECURITY.", "           DISPLAY 'X'."}),
      "cmt.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  EXPECT_TRUE(r.errors.empty()) << warnings_of(r);
  const Json id = r.ast->to_dict()["divisions"]["IDENTIFICATION"]["metadata"];
  // Only the period that ends the entry is removed; the one after the initial stays.
  EXPECT_EQ(id["author"], "J. O'BRIEN \"JR") << id.dump();
  EXPECT_EQ(id["installation"], "12/05/2022 A'S SITE") << id.dump();
  // A paragraph named like a comment-entry paragraph is code.
  EXPECT_EQ(r.ast->get_all_statements().size(), 1u);
  EXPECT_EQ(r.ast->find_procedures(std::nullopt, std::string("SECURITY")).size(), 1u)
      << warnings_of(r);
}

// A floating comment, in Area A or B or after the words, is no text of a
// comment entry and does not end it; nor do comment and blank lines.
TEST(ProgramReading, CommentsInsideCommentEntries) {
  const frontend::ParseResult r = frontend::parse_cobol(
      fixed({"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. CMT.", "       AUTHOR.",
             "       *> who wrote it", "           J. SMITH *> the first", "      * a comment line",
             "", "           AND SONS.", "       INSTALLATION. HQ. *> the site",
             "           *> more", "       DATE-WRITTEN. *> none", "       PROCEDURE DIVISION.",
             "           DISPLAY 'X'."}),
      "cmt.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  EXPECT_TRUE(r.errors.empty()) << warnings_of(r);
  const Json id = r.ast->to_dict()["divisions"]["IDENTIFICATION"]["metadata"];
  // The two text lines are joined by a single space, with the comments and the blank line between
  // them leaving no trace.
  EXPECT_EQ(id["author"], "J. SMITH AND SONS") << id.dump();
  EXPECT_EQ(id["installation"], "HQ") << id.dump();
  // An entry with nothing but a comment is still recorded, as an empty string.
  EXPECT_EQ(id["date_written"], "") << id.dump();
}

TEST(ProgramReading, DecimalPointIsCommaReadsCommaNumbers) {
  // The period after "123,45" must still end the entry although the comma before it is now the
  // decimal point. The same applies to "1,5" in the COMPUTE, which has to stay one number and not
  // become two operands split at a separator.
  const frontend::ParseResult r = frontend::parse_cobol(
      fixed({"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. DPC.",
             "       ENVIRONMENT DIVISION.", "       CONFIGURATION SECTION.",
             "       SPECIAL-NAMES.", "           DECIMAL-POINT IS COMMA.", "       DATA DIVISION.",
             "       WORKING-STORAGE SECTION.", "       01 AMT PIC 9(3)V99 VALUE 123,45.",
             "       PROCEDURE DIVISION.", "       P1.", "           COMPUTE AMT = AMT * 1,5."}),
      "dpc.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << warnings_of(r);
  // The value is kept as the source text, comma included, so a consumer that wants a number has to
  // know which decimal point the program uses.
  EXPECT_EQ(r.ast->find_field_model(std::string("AMT"))[0]->value_clause, "123,45");
  const std::string compute = r.ast->get_all_statements()[0]->to_dict().dump();
  EXPECT_NE(compute.find(R"("expression":"AMT * 1,5")"), std::string::npos) << compute;
}

TEST(ProgramReading, PhrasesEndStatementsAndFaultsAreReported) {
  // Fifty parentheses a line keep the program text within column 72.
  std::string deep = "           COMPUTE A =";
  // When i is a multiple of 50 a new line starts with 11 spaces, so the 10000 opening parentheses
  // fill 200 lines in columns 12 to 61. The "1" follows in column 62, and the closing ones are
  // laid out the same way. Nesting this deep must end in a reported error and not exhaust the call
  // stack.
  for (int i = 0; i < 10000; ++i) deep += i % 50 ? "(" : "\n           (";
  deep += "1";
  for (int i = 0; i < 10000; ++i) deep += i % 50 ? ")" : "\n           )";
  // Three paragraphs test three endings: complete handler phrases in PA, an operand left open in
  // PC and excessive nesting in PD. The two faulty paragraphs stand apart, so recovery from the
  // first is shown by the second still being reported.
  const frontend::ParseResult r =
      frontend::parse_cobol(program("", "       01 S1 PIC X(5).\n       01 S2 PIC X(5).\n",
                                    "           STRING S1 DELIMITED BY SIZE INTO S2\n"
                                    "               ON OVERFLOW DISPLAY 'OV'\n"
                                    "               NOT ON OVERFLOW DISPLAY 'OK'.\n"
                                    "       PC.\n"
                                    "           MOVE A TO T(1\n"
                                    "           DISPLAY 'NEXT'.\n"
                                    "       PD.\n" +
                                        deep + ".\n"),
                            "faithful.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  // No "Possible missing period" after STRING's overflow phrases.
  EXPECT_TRUE(r.warnings.empty()) << warnings_of(r);
  ASSERT_EQ(r.errors.size(), 2u) << warnings_of(r);
  EXPECT_EQ(r.errors[0].text(), "Unclosed parenthesis in operand 'T' at line 23, column 23");
  EXPECT_NE(r.errors[1].message().find("nested more than"), std::string::npos)
      << r.errors[1].text();
  // Handler statements are listed straight after the statement that holds them, so STRING is
  // followed by its two DISPLAYs. The damaged MOVE and COMPUTE still yield nodes, and the DISPLAY
  // after the open parenthesis is a statement of its own and no part of the subscript. The last
  // entry is PB's DISPLAY.
  std::vector<std::string> kinds;
  for (const auto& st : r.ast->get_all_statements())
    kinds.push_back(st->to_dict()["statement_type"]);
  EXPECT_EQ(kinds, (std::vector<std::string>{"STRING", "DISPLAY", "DISPLAY", "MOVE", "DISPLAY",
                                             "COMPUTE", "DISPLAY"}));
}

TEST(ProgramReading, MissingProgramIdKeepsTheOtherParagraphs) {
  const frontend::ParseResult r =
      frontend::parse_cobol(fixed({"       IDENTIFICATION DIVISION.", "       AUTHOR. SOMEONE.",
                                   "       INSTALLATION. HQ.", "       PROCEDURE DIVISION.",
                                   "       P1.", "           DISPLAY 'X'."}),
                            "noid.cbl");
  // A missing mandatory paragraph is an error but not a fatal one: the tree is still built.
  ASSERT_TRUE(r.ast);
  ASSERT_EQ(r.errors.size(), 1u);
  // message() is the bare text; text(), used where positions are checked, also carries the line
  // and column.
  EXPECT_EQ(r.errors[0].message(), "PROGRAM-ID is mandatory in IDENTIFICATION DIVISION");
  const Json id = r.ast->to_dict()["divisions"]["IDENTIFICATION"]["metadata"];
  EXPECT_EQ(id["author"], "SOMEONE");
  EXPECT_EQ(id["installation"], "HQ");
}

// Listing directives lay out the listing only: a TITLE line goes as a
// comment line does, and the period of EJECT or SKIPn ends no sentence, so
// the ELSE after it still belongs to the IF.
TEST(ProgramReading, ListingDirectivesLeaveTheProgramAsWritten) {
  struct Case {
    const char* environment;
    const char* data;
    const char* directive;  // a line inside the IF's THEN branch
    const char* between;    // a line after the paragraph's last sentence
  };
  // The rows vary the period, the quote style and a doubled quote inside the title, and place
  // directives in the ENVIRONMENT and DATA divisions and after the last sentence of the paragraph
  // as well as inside the IF.
  const Case cases[] = {
      {"", "", "           EJECT.\n", ""},
      {"", "", "           SKIP2.\n", "       SKIP1.\n"},
      {"", "", "           TITLE 'IN THE IF'.\n", "       TITLE \"BEFORE PB\"\n"},
      {"       EJECT\n", "       TITLE 'IT''S DATA'.\n", "           TITLE 'X'\n",
       "       TITLE 'Y'.\n"},
  };
  for (const Case& c : cases) {
    // Nothing between IF and END-IF carries a period except the directive. If "EJECT." ended the
    // sentence, the IF would close there and the ELSE would have nothing to belong to.
    const std::string procedure = std::string("           IF C = 1\n              DISPLAY A\n") +
                                  c.directive +
                                  "           ELSE\n              DISPLAY B\n           END-IF\n"
                                  "           DISPLAY C.\n" +
                                  c.between;
    const std::string source = program(c.environment, c.data, procedure);
    SCOPED_TRACE(source);
    const frontend::ParseResult r = frontend::parse_cobol(source, "directives.cbl");
    ASSERT_TRUE(r.ast);
    EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << warnings_of(r);
    // The sections are held in a local object because `pa` and `branch` below refer into it.
    const Json sections = r.ast->to_dict()["divisions"]["PROCEDURE"]["sections"];
    const Json& pa = sections["S1"]["paragraphs"][0];
    // A SKIP1 between sentences stays a statement of its own.
    ASSERT_GE(pa["statements"].size(), 2u) << pa.dump();
    const Json& branch = pa["statements"][0];
    EXPECT_EQ(branch["statement_type"], "IF");
    ASSERT_EQ(branch["else_statements"].size(), 1u) << branch.dump();
    EXPECT_EQ(branch["else_statements"][0]["display_items"], Json::parse(R"(["B"])"));
    EXPECT_EQ(pa["statements"][1]["display_items"], Json::parse(R"(["C"])"));
    // A directive standing just before the section header must not take the header with it.
    EXPECT_EQ(sections["S2"]["paragraphs"][0]["paragraph_name"], "PB");
  }
}

// Before the PROCEDURE DIVISION a listing directive on a line of its own is
// no part of any entry, wherever it stands: inside PROGRAM-ID, a SELECT, an
// FD or a data entry, or before the first section header (where it opens no
// section).
TEST(ProgramReading, ListingDirectivesOutsideTheProcedureDivision) {
  // The spellings cover both areas, with and without a period, and a period set apart by a space.
  // "SKIP1." in Area A has the shape of a paragraph header, so its position alone cannot tell it
  // from one.
  for (const char* directive :
       {"           EJECT", "       SKIP1.", "       SKIP3", "            SKIP2 ."}) {
    const std::string d = std::string(directive) + "\n";
    // The directive goes into seven places, and most of them are inside an entry that is not
    // finished yet. After "SELECT F1", for example, a period that counted would end the entry
    // before ASSIGN was read.
    const std::string source =
        "       IDENTIFICATION DIVISION.\n"
        "       PROGRAM-ID.\n" +
        d +
        "           FAITHFUL.\n"
        "       ENVIRONMENT DIVISION.\n"
        "       INPUT-OUTPUT SECTION.\n"
        "       FILE-CONTROL.\n"
        "           SELECT F1\n" +
        d + "               ASSIGN TO DD1\n" + d +
        "               ORGANIZATION IS SEQUENTIAL.\n"
        "       DATA DIVISION.\n" +
        d +
        "       FILE SECTION.\n"
        "       FD F1\n" +
        d +
        "           RECORDING MODE IS F.\n"
        "       01 R1 PIC X(4).\n"
        "       WORKING-STORAGE SECTION.\n" +
        d + "       01 A PIC 9\n" + d +
        "           VALUE 7.\n"
        "       PROCEDURE DIVISION.\n"
        "           DISPLAY A.\n";
    SCOPED_TRACE(source);
    const frontend::ParseResult r = frontend::parse_cobol(source, "directives.cbl");
    ASSERT_TRUE(r.ast);
    EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << warnings_of(r);
    const Json dict = r.ast->to_dict();
    EXPECT_EQ(dict["program_name"], "FAITHFUL");
    // The exact list is compared so that a directive placed before FILE SECTION cannot appear as a
    // section of its own.
    std::vector<std::string> names;
    for (const auto& [name, section] : dict["divisions"]["DATA"]["sections"].items())
      names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"FILE", "WORKING-STORAGE"}));
    // These values each stand after an inserted directive, so finding them shows that the entry
    // went on past it.
    const std::string text = dict.dump();
    EXPECT_NE(text.find(R"("assign_to":"DD1")"), std::string::npos);
    EXPECT_NE(text.find(R"("organization":"SEQUENTIAL")"), std::string::npos);
    EXPECT_NE(text.find(R"("recording_mode":"F")"), std::string::npos);
    EXPECT_NE(text.find(R"("value_clause":"7")"), std::string::npos);
  }
}

TEST(ProgramReading, EmptyAndCommentOnlySources) {
  // The last source has comments only. Its first line has a sequence number in columns 1 to 6 and
  // runs past the fixed layout's right margin, and the "/" line is a comment as well because of
  // its mark in column 7. None of them may be mistaken for program text.
  const std::vector<std::string> sources = {
      "", "   \n\n",
      fixed({"000100* A COMMENT LINE THAT RUNS ON PAST COLUMN EIGHTY, AS BANNER LINES OFTEN "
             "DO ....",
             "      * ANOTHER ONE", "      / A PAGE EJECT"})};
  for (const std::string& source : sources) {
    const frontend::ParseResult r = frontend::parse_cobol(source, "empty.cbl");
    // With no program there is no tree at all, and exactly one error says why, so callers must
    // test `ast` before using it.
    EXPECT_FALSE(r.ast);
    ASSERT_EQ(r.errors.size(), 1u) << source;
    EXPECT_EQ(r.errors[0].message(), "No program found: the source holds no COBOL text");
  }
}

TEST(ProgramReading, DeclareTableColumnWarningsReachTheResult) {
  // DECIMAL(3,5) asks for five decimal places out of three digits. The statement is still
  // accepted, and the complaint found while reading the column must travel from the SQL reader up
  // to the program's result.
  const frontend::ParseResult r =
      frontend::parse_cobol(program("", "",
                                    "           EXEC SQL DECLARE EMP TABLE\n"
                                    "             ( ID DECIMAL(3,5) NOT NULL )\n"
                                    "           END-EXEC.\n"),
                            "faithful.cbl");
  ASSERT_TRUE(r.ast);
  ASSERT_EQ(r.warnings.size(), 1u) << warnings_of(r);
  EXPECT_NE(r.warnings[0].find("column ID"), std::string::npos) << r.warnings[0];
}

// --- lines with copybooks ---------------------------------------------------------------

std::filesystem::path copybook_dir() {
  // The static local creates the directory on the first call, and later calls share it. Copybooks
  // from different tests therefore land in one place, and a book written again under the same name
  // replaces the earlier one.
  static const std::filesystem::path dir = testing::make_scratch_dir("korvane-faithful-");
  return dir;
}

void book(const std::string& name, const std::vector<std::string>& lines) {
  // The name is given without extension, as in a COPY statement. A book has to be written before
  // the parse that copies it.
  testing::write_file_at(copybook_dir() / (name + ".cpy"), fixed(lines));
}

TEST(CopybookLines, LocationsAreTheLinesOfTheFileGiven) {
  book("RECA", {"      * record A", "       01 REC-A.", "      * comment inside",
                "          05 RA-1 PIC X(3).", "          05 RA-2 PIC 9(2) OCCURS 2."});
  book("DBG", {"      D    DISPLAY 'DEBUG ON'.", "           DISPLAY WS-B."});
  const std::string source = fixed({
      "       IDENTIFICATION DIVISION.",        // 1
      "       PROGRAM-ID. LINES.",              // 2
      "      * a comment line of the program",  // 3
      "       DATA DIVISION.",                  // 4
      "       WORKING-STORAGE SECTION.",        // 5
      "           COPY RECA.",                  // 6
      "      * another comment",                // 7
      "       01 WS-B PIC X.",                  // 8
      "       PROCEDURE DIVISION.",             // 9
      "       P1.",                             // 10
      "           COPY DBG.",                   // 11
      "           MOVE RA-1 TO WS-B",           // 12
      "           MOVE WS-B TO RA-2(1.",        // 13
      "       P2.",                             // 14
      "           DISPLAY 'P2'.",               // 15
  });
  const frontend::ParseResult r =
      frontend::parse_cobol_with_expansion(source, "lines.cbl", {copybook_dir().string()});
  ASSERT_TRUE(r.ast) << warnings_of(r);

  const Json paragraphs = r.ast->to_dict()["divisions"]["PROCEDURE"]["paragraphs"];
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[0]["location"]["line"], 10);
  EXPECT_EQ(paragraphs[1]["location"]["line"], 14);
  const Json p1 = paragraphs[0]["statements"];
  // The D line stays a debugging line: only the live DISPLAY comes in.
  ASSERT_EQ(p1.size(), 3u) << p1.dump();
  EXPECT_EQ(p1[0]["display_items"].dump(), R"(["WS-B"])");
  EXPECT_EQ(p1[0]["location"]["line"], 11);
  EXPECT_EQ(p1[0]["metadata"]["copybook"], "DBG.cpy");
  EXPECT_EQ(p1[0]["metadata"]["copybook_line"], 2);
  EXPECT_EQ(p1[1]["location"]["line"], 12);
  EXPECT_FALSE(p1[1]["metadata"].contains("copybook"));
  EXPECT_EQ(paragraphs[1]["statements"][0]["location"]["line"], 15);

  const auto item = r.ast->find_field_model(std::string("RA-2"));
  ASSERT_EQ(item.size(), 1u);
  EXPECT_EQ(item[0]->location->line, 6);
  EXPECT_EQ(item[0]->get_metadata("copybook_line"), 5);
  EXPECT_EQ(r.ast->find_field_model(std::string("WS-B"))[0]->location->line, 8);

  ASSERT_EQ(r.errors.size(), 1u) << warnings_of(r);
  EXPECT_EQ(r.errors[0].text(), "Unclosed parenthesis in operand 'RA-2' at line 13, column 29");
}

TEST(ProgramReading, DoubleQuotedSqlNamesStayIdentifiers) {
  // In SQL a double-quoted word is an identifier and a single-quoted one is a string, so the two
  // marks cannot be exchanged inside a block the way they can in COBOL literals.
  const frontend::ParseResult r =
      frontend::parse_cobol(program("", "",
                                    "           EXEC SQL SELECT COUNT(*) INTO :A\n"
                                    "             FROM \"PAY\".\"EMP\" WHERE X = 'Y'\n"
                                    "           END-EXEC.\n"
                                    "           EXEC SQL DELETE FROM \"DEPT\" END-EXEC.\n"),
                            "faithful.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  const auto statements = r.ast->get_all_statements();
  ASSERT_EQ(statements.size(), 3u);  // and PB's DISPLAY
  const Json select = statements[0]->to_dict();
  EXPECT_NE(select["sql_text"].get<std::string>().find(R"(FROM "PAY"."EMP" WHERE X = 'Y')"),
            std::string::npos)
      << select.dump();
  // The table list holds bare names: the quotes are dropped from each part and the parts are
  // joined with a period, while the SQL text above keeps them.
  EXPECT_EQ(select["tables"].dump(), R"(["PAY.EMP"])");
  EXPECT_EQ(statements[1]->to_dict()["tables"].dump(), R"(["DEPT"])");
}

TEST(CopybookLines, ReplacingTakesQualifiedOperandsAndContinuedPseudoText) {
  book("MV", {"           MOVE XX TO YY."});
  // The first COPY gives its operands as plain words, so "B OF G" and "T (1)" must each be taken
  // whole; stopping at B would leave "OF G" behind in the statement. The second breaks its
  // pseudo-text in the middle of a word, and the hyphen in column 7 joins "O" and "F" into OF.
  const std::string source = fixed({
      "       IDENTIFICATION DIVISION.",
      "       PROGRAM-ID. REP.",
      "       DATA DIVISION.",
      "       WORKING-STORAGE SECTION.",
      "       01 G.",
      "          05 B PIC X.",
      "       01 T PIC X OCCURS 3.",
      "       PROCEDURE DIVISION.",
      "       P1.",
      "           COPY MV REPLACING XX BY B OF G",
      "                             YY BY T (1).",
      "           COPY MV REPLACING ==XX== BY ==B O",
      "      -    F G== ==YY== BY ==T(2)==.",
  });
  const frontend::ParseResult r =
      frontend::parse_cobol_with_expansion(source, "rep.cbl", {copybook_dir().string()});
  ASSERT_TRUE(r.ast) << warnings_of(r);
  EXPECT_TRUE(r.warnings.empty() && r.errors.empty()) << warnings_of(r);
  const auto statements = r.ast->get_all_statements();
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[0]->to_dict()["source"], "B OF G");
  EXPECT_EQ(statements[0]->to_dict()["targets"].dump(), R"x(["T ( 1 )"])x");
  // Each COPY covers two lines, and the statement it brings in is placed on the first: 10 here and
  // 12 for the second.
  EXPECT_EQ(statements[0]->location->line, 10);
  EXPECT_EQ(statements[1]->to_dict()["source"], "B OF G");
  EXPECT_EQ(statements[1]->to_dict()["targets"].dump(), R"x(["T ( 2 )"])x");
  EXPECT_EQ(statements[1]->location->line, 12);
}

TEST(ProgramReading, QuoteInColumn72AnsweredByTwoQuotesIsOneQuote) {
  // The opening text is 29 characters long, so the fill is 72 - 29 - 3 = 40 letters, and AB with
  // its quote brings the line to exactly 72. One column less and the case would not be tested,
  // which is why the length is asserted.
  std::string first = "       01 X PIC X(80) VALUE \"";
  first += std::string(72 - first.size() - 3, 'A') + "AB\"";  // the quote stands in column 72
  ASSERT_EQ(first.size(), 72u);
  const frontend::ParseResult r =
      frontend::parse_cobol(fixed({"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. CONTQ.",
                                   "       DATA DIVISION.", "       WORKING-STORAGE SECTION.",
                                   first, "      -    \"\"CD\".", "       PROCEDURE DIVISION.",
                                   "       P1.", "           DISPLAY X."}),
                            "contq.cbl");
  ASSERT_TRUE(r.ast) << warnings_of(r);
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << warnings_of(r);
  const auto value = r.ast->find_field_model(std::string("X"))[0]->value_clause.value_or("");
  // The VALUE text keeps the literal's source form: "" is the one quote.
  ASSERT_GE(value.size(), 7u);
  EXPECT_EQ(value.substr(value.size() - 7), "AB\"\"CD\"") << value;
}

TEST(CopybookLines, ReplaceOverSeveralLinesChangesOnlyWhatItMatches) {
  book("MV", {"           MOVE XX TO YY."});
  // The REPLACE text and the statement it matches are each broken over two lines, so the match has
  // to go by words and not by lines. The MOVE that COPY brings in becomes "MOVE CNT TO WS-O",
  // which shares words with the pattern but does not match it and must stay a MOVE.
  const frontend::ParseResult r = frontend::parse_cobol_with_expansion(
      fixed({"       IDENTIFICATION DIVISION.", "       PROGRAM-ID. REPL.",
             "           REPLACE ==MOVE ZERO",
             "                     TO CNT== BY ==INITIALIZE CNT==.", "       DATA DIVISION.",
             "       WORKING-STORAGE SECTION.", "       01 CNT PIC 9.", "       01 WS-O PIC 9.",
             "       PROCEDURE DIVISION.", "       P1.", "           MOVE ZERO",
             "             TO CNT.", "           COPY MV REPLACING XX BY CNT YY BY WS-O.",
             "           DISPLAY CNT.", "           REPLACE OFF."}),
      "repl.cbl", {copybook_dir().string()});
  ASSERT_TRUE(r.ast) << warnings_of(r);
  EXPECT_TRUE(r.errors.empty() && r.warnings.empty()) << warnings_of(r);
  std::vector<std::pair<std::string, int>> seen;
  for (const auto& st : r.ast->get_all_statements())
    seen.emplace_back(st->to_dict()["statement_type"], st->location->line);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"INITIALIZE", 11}, {"MOVE", 13}, {"DISPLAY", 14}}));
}

}  // namespace
}  // namespace korvane::frontend
