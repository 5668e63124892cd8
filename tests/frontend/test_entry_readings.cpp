// Data and environment entries as IBM Enterprise COBOL writes them, read
// whole through the front end: SELECT keys and status fields, level-88
// ranges and FALSE values, SPECIAL-NAMES lists without periods, scrolling
// SQL cursors, storage sizes and qualified RENAMES. Each program that is
// valid COBOL is checked with cobc -std=ibm, and run where its output
// shows what the reading claims.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cobc_harness.hpp"
#include "korvane/frontend/parser.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/sql_nodes.hpp"
#include "korvane/support/json.hpp"

namespace korvane::frontend {
namespace {

// Parses small COBOL programs, inspects what the front end made of their entries, and uses cobc as
// a cross-check on the same sources. One table of cases feeds two parameterized tests: the first
// parses a case and calls its check function, the second compiles it and, where output is
// expected, runs it and compares. The checks reach the result through the serialized program, the
// field model or the raw node tree. The data item helpers turn a missing or ambiguous name into a
// null pointer or -1, so that a check fails on an expectation instead of a bad access.
std::string report(const ParseResult& r) {
  std::string all;
  for (const auto& w : r.warnings) all += w + "\n";
  for (const auto& e : r.errors) all += "error: " + e.text() + "\n";
  return all;
}

// Joins the parts into one fixed-format program. Lines are copied as given, so callers supply the
// leading columns themselves and a newline is the one thing added. The DATA and PROCEDURE headers
// are written even for empty lists, while the ENVIRONMENT header appears only when there are lines
// to go under it.
std::string program_text(const char* name, const std::vector<std::string>& environment,
                         const std::vector<std::string>& data,
                         const std::vector<std::string>& procedure) {
  std::string out =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. " + std::string(name) + ".\n";
  if (!environment.empty()) out += "       ENVIRONMENT DIVISION.\n";
  for (const auto& line : environment) out += line + "\n";
  out += "       DATA DIVISION.\n";
  for (const auto& line : data) out += line + "\n";
  out += "       PROCEDURE DIVISION.\n";
  for (const auto& line : procedure) out += line + "\n";
  return out;
}

// One row of the table: a program, what the compiler should do with it, and what the parse should
// hold. Rows are built by position, so the order of the fields matters.
struct EntryCase {
  // Serves as the test name suffix, the parse file name and the name passed to cobc, so it must be
  // unique and made of letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::string source;
  bool cobc_valid;         // valid IBM COBOL that cobc -std=ibm accepts
  const char* run_output;  // what a run displays; "" when it is not run
  // Called after the parse test has asserted that the tree exists, so a check may dereference
  // r.ast at once.
  std::function<void(const ParseResult&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// EntryCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

// Returns by value because to_dict() yields a dictionary that is gone once the statement ends; a
// reference into it would dangle.
Json selects_of(const ParseResult& r) {
  return r.ast
      ->to_dict()["divisions"]["ENVIRONMENT"]["metadata"]["input_output"]["select_statements"];
}

// Takes the same route as selects_of, but through the configuration metadata rather than
// input_output.
Json special_names_of(const ParseResult& r) {
  return r.ast->to_dict()["divisions"]["ENVIRONMENT"]["metadata"]["configuration"]["special_names"];
}

// Finds a level-88 entry directly under the named item. Gives null when the item is absent, when
// its name is not unique, or when it has no condition of that name, so callers assert on the
// pointer first. The pointer does not own the entry and must not outlive the parse result.
const models::ConditionNameItem* condition(const ParseResult& r, const char* item,
                                           const char* name) {
  const auto items = r.ast->find_field_model(std::string(item));
  if (items.size() != 1u) return nullptr;
  for (const auto& child : items[0]->children()) {
    const auto* c = dynamic_cast<const models::ConditionNameItem*>(child.get());
    if (c != nullptr && c->name == name) return c;
  }
  return nullptr;
}

// An absent or duplicated name gives -1, which no expected size equals, so the comparison in the
// check fails with the name in its message.
std::int64_t size_of(const ParseResult& r, const char* name) {
  const auto items = r.ast->find_field_model(std::string(name));
  return items.size() == 1u ? items[0]->calculate_size() : -1;
}

// Every EXEC SQL node of the program, in source order.
std::vector<const models::ExecSQLStatement*> sql_nodes(const ParseResult& r) {
  std::vector<const models::ExecSQLStatement*> out;
  // An explicit stack replaces recursion. A node is tested before its children are pushed, so the
  // walk is preorder.
  std::vector<const ASTNode*> stack{r.ast.get()};
  while (!stack.empty()) {
    const ASTNode* node = stack.back();
    stack.pop_back();
    if (const auto* sql = dynamic_cast<const models::ExecSQLStatement*>(node)) out.push_back(sql);
    const auto& kids = node->children();
    // The children go on in reverse because the last one pushed is popped first; pushing them
    // forwards would list the statements backwards.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(it->get());
  }
  return out;
}

// The table is built on the first call and kept in a static, so the returned reference stays
// valid. Each row gives the name, source, compiler validity, expected run output and check, in
// that order.
const std::vector<EntryCase>& entry_cases() {
  static const std::vector<EntryCase> cases = {
      // KEY IS left out of RELATIVE KEY; qualified keys and status fields.
      {"relative_keys",
       program_text(
           "RELK",
           {"       INPUT-OUTPUT SECTION.", "       FILE-CONTROL.",
            "           SELECT REL-FILE ASSIGN TO \"REL.DAT\"",
            "               ORGANIZATION IS RELATIVE", "               ACCESS MODE RANDOM",
            "               RELATIVE RLF-KEY", "               FILE STATUS IS FS-CODE OF FS-GRP.",
            "           SELECT REL-2 ASSIGN TO \"REL2.DAT\"",
            "               ORGANIZATION RELATIVE", "               RELATIVE KEY IS K2 IN KEYS",
            "               FILE STATUS FS-2."},
           {"       FILE SECTION.", "       FD REL-FILE.", "       01 REL-REC PIC X(10).",
            "       FD REL-2.", "       01 REL-REC-2 PIC X(10).", "       WORKING-STORAGE SECTION.",
            "       01 RLF-KEY PIC 9(4).", "       01 FS-GRP.", "          05 FS-CODE PIC XX.",
            "       01 KEYS.", "          05 K2 PIC 9(4).", "       01 FS-2 PIC XX."},
           {"           STOP RUN."}),
       true, "",
       [](const ParseResult& r) {
         EXPECT_TRUE(r.warnings.empty()) << report(r);
         const Json selects = selects_of(r);
         ASSERT_EQ(selects.size(), 2u);
         EXPECT_EQ(selects[0]["relative_key"], "RLF-KEY");
         // The qualifier stays in the same string as the name, and the next line makes sure it did
         // not become a second status field.
         EXPECT_EQ(selects[0]["file_status"], "FS-CODE OF FS-GRP");
         EXPECT_FALSE(selects[0].contains("file_status_vsam"));
         // IN is kept as the source has it and is not rewritten to OF.
         EXPECT_EQ(selects[1]["relative_key"], "K2 IN KEYS");
         EXPECT_EQ(selects[1]["file_status"], "FS-2");
       }},
      // Signed range ends and the value SET ... TO FALSE moves: the run
      // shows the range taken whole and the FALSE value moved.
      {"condition_names",
       program_text("COND", {},
                    {"       WORKING-STORAGE SECTION.", "       01 AMOUNT PIC S9V99.",
                     "          88 NEGATIVE-CENTS VALUE -9.99 THRU -0.01.",
                     "          88 SMALL VALUE -0.50 THRU +0.50.", "       01 SWITCH-A PIC X.",
                     "          88 SW-ON VALUE 'Y' WHEN SET TO FALSE IS 'N'.",
                     "       01 SWITCH-B PIC X.", "          88 SW-YES VALUE 'Y' FALSE 'M'."},
                    {"           MOVE -1.00 TO AMOUNT",
                     "           IF NEGATIVE-CENTS DISPLAY \"NEG\" END-IF",
                     "           IF NOT SMALL DISPLAY \"NOT SMALL\" END-IF",
                     "           SET SW-ON TO FALSE", "           SET SW-YES TO FALSE",
                     "           DISPLAY SWITCH-A SWITCH-B", "           STOP RUN."}),
       true, "NEG\nNOT SMALL\nNM\n",
       [](const ParseResult& r) {
         // The run moves -1.00 to AMOUNT. That lies between -9.99 and -0.01, so NEG appears, and
         // below -0.50, so NOT SMALL appears. The two SET statements then store N and M, displayed
         // together as NM.
         EXPECT_TRUE(r.warnings.empty()) << report(r);
         const auto* neg = condition(r, "AMOUNT", "NEGATIVE-CENTS");
         ASSERT_NE(neg, nullptr);
         // A range takes two entries: the low end as it stands, and the high end behind the prefix
         // THROUGH:, although the source writes THRU. Both ends keep their sign, including the
         // plus in the SMALL range below.
         EXPECT_EQ(neg->values, (std::vector<std::string>{"-9.99", "THROUGH:-0.01"}));
         const auto* small = condition(r, "AMOUNT", "SMALL");
         ASSERT_NE(small, nullptr);
         EXPECT_EQ(small->values, (std::vector<std::string>{"-0.50", "THROUGH:+0.50"}));
         const auto* on = condition(r, "SWITCH-A", "SW-ON");
         ASSERT_NE(on, nullptr);
         EXPECT_EQ(on->false_value, "N");
         EXPECT_EQ(on->to_dict()["false_value"], "N");
         const auto* yes = condition(r, "SWITCH-B", "SW-YES");
         ASSERT_NE(yes, nullptr);
         // The literal after FALSE must stay out of the value list. Otherwise M would count as a
         // second value that makes SW-YES true.
         EXPECT_EQ(yes->values, (std::vector<std::string>{"Y"}));
         EXPECT_EQ(yes->false_value, "M");
       }},
      // A CLASS or ALPHABET list ends where the next clause begins.
      {"special_names",
       program_text(
           "SPEC",
           {"       CONFIGURATION SECTION.", "       SPECIAL-NAMES.",
            "           CLASS HEX-DIGIT IS \"0\" THRU \"9\" \"A\" THRU \"F\"",
            "           C01 IS TOP-OF-PAGE", "           ALPHABET ALPHA-A IS STANDARD-1",
            "           UPSI-0 IS SW-0 ON STATUS IS SW-0-ON."},
           {"       WORKING-STORAGE SECTION.", "       01 C PIC X VALUE \"C\"."},
           {"           IF C IS HEX-DIGIT DISPLAY \"HEX\" END-IF", "           STOP RUN."}),
       true, "HEX\n",
       [](const ParseResult& r) {
         const Json names = special_names_of(r);
         // The ranges are a flat list with THRU as an element between its two ends. The list stops
         // at "F", since C01 starts the next clause. The run prints HEX because C lies between A
         // and F.
         EXPECT_EQ(names["class_definitions"], Json::parse(R"([{"name":"HEX-DIGIT",
                                    "ranges":["0","THRU","9","A","THRU","F"]}])"));
         EXPECT_EQ(names["alphabet_definitions"],
                   Json::parse(R"([{"name":"ALPHA-A","values":["STANDARD-1"]}])"));
         // on_status is present for UPSI-0 alone; the C01 entry has no such key, not even a null
         // one.
         EXPECT_EQ(names["mnemonic_definitions"],
                   Json::parse(R"([{"environment_name":"C01","mnemonic_name":"TOP-OF-PAGE"},
                                   {"environment_name":"UPSI-0","mnemonic_name":"SW-0",
                                    "on_status":"SW-0-ON"}])"));
       }},
      // Scrolling cursors and FETCH orientations (EXEC SQL needs the DB2
      // coprocessor, not cobc).
      {"scroll_cursors",
       program_text("SQLC", {},
                    {"       WORKING-STORAGE SECTION.", "       01 A PIC X(10).",
                     "           EXEC SQL DECLARE C9 SCROLL CURSOR FOR",
                     "               SELECT A FROM T END-EXEC.",
                     "           EXEC SQL DECLARE C8 INSENSITIVE SCROLL CURSOR",
                     "               WITH HOLD FOR SELECT A FROM T END-EXEC.",
                     "           EXEC SQL DECLARE C7 SENSITIVE STATIC SCROLL CURSOR",
                     "               FOR SELECT A FROM T END-EXEC."},
                    {"           EXEC SQL FETCH ABSOLUTE 3 FROM C9 INTO :A END-EXEC",
                     "           EXEC SQL FETCH RELATIVE -1 FROM C8 INTO :A END-EXEC",
                     "           EXEC SQL FETCH NEXT ROWSET FROM C7 FOR 5 ROWS INTO :A",
                     "           END-EXEC", "           STOP RUN."}),
       false, "",
       [](const ParseResult& r) {
         std::vector<std::string> cursors;
         // The dash keeps a place for a statement without a cursor name, so a misread one shows up
         // by its position instead of shortening the list.
         for (const auto* sql : sql_nodes(r)) cursors.push_back(sql->cursor_name.value_or("-"));
         // The three DECLAREs in WORKING-STORAGE come before the three FETCHes in the PROCEDURE
         // DIVISION, so the names appear twice in the same order. Words such as SCROLL,
         // INSENSITIVE, ABSOLUTE or ROWSET must not be taken for the name.
         EXPECT_EQ(cursors, (std::vector<std::string>{"C9", "C8", "C7", "C9", "C8", "C7"}))
             << report(r);
       }},
      // Sizes as the compiler allocates them: slack bytes before a
      // synchronized item (in the group that holds it, and at the end of
      // each occurrence), national characters, a longer REDEFINES,
      // PROCEDURE-POINTER. (cobc makes a POINTER 8 bytes on a 64-bit host,
      // IBM 4, so none is measured here.)
      {"sizes",
       program_text("SIZES", {},
                    {"       WORKING-STORAGE SECTION.",
                     "       01 G1.",
                     "          05 A1 PIC X.",
                     "          05 B1 PIC S9(9) COMP SYNC.",
                     "          05 C1 PIC X.",
                     "       01 G2.",
                     "          05 N1 PIC N(4) USAGE NATIONAL.",
                     "          05 N2 PIC N(3).",
                     "       01 G3.",
                     "          05 R1 PIC X(2).",
                     "          05 R2 REDEFINES R1 PIC X(5).",
                     "          05 R3 PIC X.",
                     "       01 G4.",
                     "          05 PP USAGE PROCEDURE-POINTER.",
                     "          05 X4 PIC X.",
                     "       01 G5.",
                     "          05 A5 PIC X.",
                     "          05 S5.",
                     "             10 B5 PIC S9(4) COMP SYNC.",
                     "             10 C5 PIC X.",
                     "       01 G6.",
                     "          05 T6 OCCURS 3.",
                     "             10 A6 PIC X.",
                     "             10 B6 PIC S9(9) BINARY SYNC.",
                     "       01 LEN PIC 9(4)."},
                    {"           MOVE FUNCTION BYTE-LENGTH(G1) TO LEN DISPLAY \"G1 \" LEN",
                     "           MOVE FUNCTION BYTE-LENGTH(G2) TO LEN DISPLAY \"G2 \" LEN",
                     "           MOVE FUNCTION BYTE-LENGTH(N1) TO LEN DISPLAY \"N1 \" LEN",
                     "           MOVE FUNCTION BYTE-LENGTH(G3) TO LEN DISPLAY \"G3 \" LEN",
                     "           MOVE FUNCTION BYTE-LENGTH(G4) TO LEN DISPLAY \"G4 \" LEN",
                     "           MOVE FUNCTION BYTE-LENGTH(PP) TO LEN DISPLAY \"PP \" LEN",
                     "           MOVE FUNCTION BYTE-LENGTH(G5) TO LEN DISPLAY \"G5 \" LEN",
                     "           MOVE FUNCTION BYTE-LENGTH(S5) TO LEN DISPLAY \"S5 \" LEN",
                     "           MOVE FUNCTION BYTE-LENGTH(G6) TO LEN DISPLAY \"G6 \" LEN",
                     "           STOP RUN."}),
       true, "G1 0009\nG2 0014\nN1 0008\nG3 0006\nG4 0009\nPP 0008\nG5 0005\nS5 0004\nG6 0024\n",
       [](const ParseResult& r) {
         // G1 is 1 byte, 3 slack bytes, 4 for the synchronized binary and 1 more, so 9. G2 has
         // seven national characters of 2 bytes, so 14. In G3 the 5-byte R2 overlays the 2-byte
         // R1, and R3 makes 6. These figures repeat those in the run output above, so a change to
         // a layout must be made in both.
         const std::pair<const char*, std::int64_t> sizes[] = {{"G1", 9}, {"G2", 14}, {"N1", 8},
                                                               {"G3", 6}, {"G4", 9},  {"PP", 8},
                                                               {"G5", 5}, {"S5", 4},  {"G6", 24}};
         // In G6 one occurrence of T6 is 1 byte, 3 slack bytes and 4 binary bytes, so 8, and three
         // of them make 24.
         for (const auto& [name, size] : sizes) EXPECT_EQ(size_of(r, name), size) << name;
         // The parse document says the same.
         const auto s5 = r.ast->find_field_model(std::string("G5"));
         ASSERT_EQ(s5.size(), 1u);
         // The lookup above fetches the group G5, whose second child is S5. S5 starts at an odd
         // offset, so it holds 1 slack byte, 2 bytes for B5 and 1 for C5, which makes 4.
         EXPECT_EQ(s5[0]->to_dict()["children"][1]["calculated_size"], 4);
       }},
      // Qualified RENAMES ends (the layout shows them; see the data-items
      // tests) are kept as written.
      {"renames_qualified",
       program_text(
           "RENQ", {},
           {"       WORKING-STORAGE SECTION.", "       01 REC.", "           05 G1.",
            "               10 A PIC X(2).", "               10 B PIC X(3).", "           05 G2.",
            "               10 A PIC X(4).", "               10 B PIC X.",
            "       66 AB2 RENAMES A OF G2 THRU B IN G2.", "       66 B1 RENAMES B OF G1 IN REC.",
            "       01 LEN PIC 9(4)."},
           {"           MOVE FUNCTION BYTE-LENGTH(AB2) TO LEN DISPLAY LEN",
            "           MOVE FUNCTION BYTE-LENGTH(B1) TO LEN DISPLAY LEN", "           STOP RUN."}),
       true, "0005\n0003\n",
       [](const ParseResult& r) {
         EXPECT_TRUE(r.warnings.empty()) << report(r);
         // The searches below run on the compact dump and expect the two RENAMES keys side by
         // side; a key placed between them, or an indented dump, would break the match.
         const std::string all = r.ast->to_dict().dump();
         EXPECT_NE(all.find(R"("renames_from":"A OF G2","renames_through":"B IN G2")"),
                   std::string::npos);
         // Without THRU the end of the range is written as null, not left out. The run confirms
         // both extents: 4 + 1 bytes for AB2 and 3 for B1.
         EXPECT_NE(all.find(R"("renames_from":"B OF G1 IN REC","renames_through":null)"),
                   std::string::npos);
       }},
      // DECIMAL-POINT IS COMMA: the comma is the decimal point of a PICTURE
      // and the period an insertion character, as the run shows. The
      // patterns stay as written.
      {"decimal_point_comma",
       program_text(
           "DPC",
           {"       CONFIGURATION SECTION.", "       SPECIAL-NAMES.",
            "           DECIMAL-POINT IS COMMA."},
           {"       WORKING-STORAGE SECTION.", "       01 E1 PIC ZZ.ZZ9,99.",
            "       01 E2 PIC 9(3),99.", "       01 E3 PIC 999,99.",
            "       01 E4 PIC $$$.$$9,99-.", "       01 E5 PIC 9.999.",
            "       01 E6 PIC ZZ9.999,9."},
           {"           MOVE 1234,5 TO E1 E2 E3 E4 E5 E6",
            "           DISPLAY E1 '|' E2 '|' E3 '|' E4 '|' E5 '|' E6", "           STOP RUN."}),
       true, " 1.234,50|234,50|234,50| $1.234,50 |1.234|  1.234,5\n",
       [](const ParseResult& r) {
         EXPECT_TRUE(r.warnings.size() <= 1u) << report(r);  // the clause's own warning
         // Expected reading of each picture: the characters it occupies, then its digit positions
         // before and after the decimal comma.
         struct {
           const char* name;
           const char* pattern;
           std::int64_t size, integer, decimal;
         } items[] = {{"E1", "ZZ.ZZ9,99", 9, 5, 2}, {"E2", "9(3),99", 6, 3, 2},
                      {"E3", "999,99", 6, 3, 2},    {"E4", "$$$.$$9,99-", 11, 6, 2},
                      {"E5", "9.999", 5, 4, 0},     {"E6", "ZZ9.999,9", 9, 6, 1}};
         for (const auto& item : items) {
           SCOPED_TRACE(item.name);
           const auto found = r.ast->find_field_model(std::string(item.name));
           // This assertion returns from the check itself, so a missing item also leaves the later
           // pictures untested.
           ASSERT_EQ(found.size(), 1u);
           const auto& pic = found[0]->picture_clause;
           ASSERT_TRUE(pic);
           // The pattern is compared unexpanded: E2 keeps 9(3),99 while its size counts the
           // repetition, 3 + 1 + 2 = 6.
           EXPECT_EQ(pic->pattern, item.pattern);
           EXPECT_TRUE(pic->is_valid);
           EXPECT_TRUE(pic->is_numeric_edited);
           EXPECT_EQ(pic->size, item.size);
           // In E4 all five currency signs count as integer positions along with the 9, which
           // gives 6. In E5 the period merely groups digits, so 9.999 has 4 integer digits and no
           // decimals.
           EXPECT_EQ(pic->integer_digits, item.integer);
           EXPECT_EQ(pic->decimal_digits, item.decimal);
           EXPECT_EQ(found[0]->calculate_size(), item.size);
         }
       }},
      // A contained program reads under its container's setting; a program
      // after END PROGRAM under its own.
      {"decimal_point_comma_programs",
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. OUTR.\n"
       "       ENVIRONMENT DIVISION.\n       CONFIGURATION SECTION.\n"
       "       SPECIAL-NAMES.\n           DECIMAL-POINT IS COMMA.\n"
       "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
       "       01 O-AMT PIC ZZ.ZZ9,99.\n       PROCEDURE DIVISION.\n"
       "           MOVE 1234,5 TO O-AMT\n           DISPLAY 'O ' O-AMT\n"
       "           CALL 'INNR'\n           CALL 'SIBL'\n           STOP RUN.\n"
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. INNR.\n"
       "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
       "       01 I-AMT PIC ZZ.ZZ9,99.\n       PROCEDURE DIVISION.\n"
       "           MOVE 1234,5 TO I-AMT\n           DISPLAY 'I ' I-AMT\n"
       "           GOBACK.\n       END PROGRAM INNR.\n       END PROGRAM OUTR.\n"
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. SIBL.\n"
       "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
       "       01 S-AMT PIC ZZ,ZZ9.99.\n       PROCEDURE DIVISION.\n"
       "           MOVE 1234 TO S-AMT\n           DISPLAY 'S ' S-AMT\n"
       "           GOBACK.\n       END PROGRAM SIBL.\n",
       true, "O  1.234,50\nI  1.234,50\nS  1,234.00\n",
       [](const ParseResult& r) {
         for (const char* name : {"O-AMT", "I-AMT", "S-AMT"}) {
           SCOPED_TRACE(name);
           std::vector<std::shared_ptr<models::CobolDataItem>> found;
           std::vector<const models::CobolProgram*> programs{r.ast.get()};
           // The list grows while it is walked, so the loop uses an index; push_back could
           // invalidate iterators. Starting from the first program it reaches contained and
           // sibling programs at any depth.
           for (std::size_t i = 0; i < programs.size(); ++i) {
             for (const auto& item : programs[i]->find_field_model(std::string(name)))
               found.push_back(item);
             for (const auto& p : programs[i]->contained_programs) programs.push_back(p.get());
             for (const auto& p : programs[i]->sibling_programs) programs.push_back(p.get());
           }
           // Each name is declared in one of the three programs, so exactly one match is expected
           // over the whole list.
           ASSERT_EQ(found.size(), 1u);
           ASSERT_TRUE(found[0]->picture_clause);
           // The same 5 and 2 hold for all three, though S-AMT is written ZZ,ZZ9.99 with the roles
           // of comma and period exchanged. A setting that leaked into the sibling would change
           // its counts.
           EXPECT_EQ(found[0]->picture_clause->integer_digits, 5);
           EXPECT_EQ(found[0]->picture_clause->decimal_digits, 2);
         }
       }},
      // So do numbers: 1,5 is the number 1.5 in the program that declares
      // the clause and in the one it contains, and the two numbers 1 and 5
      // in the program after END PROGRAM, which adds 6.
      {"decimal_comma_numbers",
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. OUTN.\n"
       "       ENVIRONMENT DIVISION.\n       CONFIGURATION SECTION.\n"
       "       SPECIAL-NAMES.\n           DECIMAL-POINT IS COMMA.\n"
       "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
       "       01 O-N PIC 99V9.\n       PROCEDURE DIVISION.\n"
       "           MOVE 0 TO O-N\n           ADD 1,5 TO O-N\n           DISPLAY 'O ' O-N\n"
       "           CALL 'INNN'\n           CALL 'SIBN'\n           STOP RUN.\n"
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. INNN.\n"
       "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
       "       01 I-N PIC 99V9.\n       PROCEDURE DIVISION.\n"
       "           MOVE 0 TO I-N\n           ADD 1,5 TO I-N\n           DISPLAY 'I ' I-N\n"
       "           GOBACK.\n       END PROGRAM INNN.\n       END PROGRAM OUTN.\n"
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. SIBN.\n"
       "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
       "       01 S-N PIC 99V9.\n       PROCEDURE DIVISION.\n"
       "           MOVE 0 TO S-N\n           ADD 1,5 TO S-N\n           DISPLAY 'S ' S-N\n"
       "           GOBACK.\n       END PROGRAM SIBN.\n",
       true, "O 015\nI 015\nS 060\n",
       [](const ParseResult& r) {
         EXPECT_TRUE(r.warnings.empty()) << report(r);
         // The nesting is asserted first because the table below indexes both lists. INNN ends
         // before END PROGRAM OUTN and is contained, while SIBN starts after it and is a sibling.
         ASSERT_EQ(r.ast->contained_programs.size(), 1u);
         ASSERT_EQ(r.ast->sibling_programs.size(), 1u);
         const std::pair<const models::CobolProgram*, const char*> programs[] = {
             {r.ast.get(), R"(["1,5","O-N"])"},
             {r.ast->contained_programs[0].get(), R"(["1,5","I-N"])"},
             {r.ast->sibling_programs[0].get(), R"(["1","5","S-N"])"}};
         // All three programs hold the same ADD 1,5. With the decimal comma it adds 1.5, shown as
         // 015 through PIC 99V9; in the sibling it adds 1 and 5, shown as 060.
         for (const auto& [program, operands] : programs) {
           SCOPED_TRACE(program->program_name);
           const Json statements =
               program->to_dict()["divisions"]["PROCEDURE"]["paragraphs"][0]["statements"];
           ASSERT_GE(statements.size(), 2u) << statements.dump();
           // Index 1 is the ADD, since a MOVE of zero comes first in each program. Comparing the
           // dumped text also shows that the operands are strings and not numbers.
           EXPECT_EQ(statements[1]["operands"].dump(), operands);
         }
       }},
      // The compiler refuses a CONFIGURATION SECTION in a contained program
      // ("not allowed in nested programs"): it reads under its container's
      // entries, so its own DECIMAL-POINT IS COMMA joins no number or
      // picture of it, and the parse says why.
      {"decimal_comma_of_contained_program",
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. OUTC.\n"
       "       PROCEDURE DIVISION.\n           CALL 'INNC'\n           STOP RUN.\n"
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. INNC.\n"
       "       ENVIRONMENT DIVISION.\n       CONFIGURATION SECTION.\n"
       "       SPECIAL-NAMES.\n           DECIMAL-POINT IS COMMA.\n"
       "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
       "       01 I-N PIC 99V9.\n       01 I-E PIC ZZ,ZZ9.\n       PROCEDURE DIVISION.\n"
       "           MOVE 0 TO I-N\n           ADD 1,5 TO I-N\n"
       "           GOBACK.\n       END PROGRAM INNC.\n       END PROGRAM OUTC.\n",
       false, "",
       [](const ParseResult& r) {
         ASSERT_EQ(r.warnings.size(), 1u) << report(r);
         // The position in the message comes from the source above: the header stands on its ninth
         // line, after seven blank columns. Adding a line before it changes the expected text.
         EXPECT_EQ(r.warnings[0],
                   "CONFIGURATION SECTION not allowed in a contained program at line 9, column "
                   "8; the containing program's entries apply");
         ASSERT_EQ(r.ast->contained_programs.size(), 1u);
         const models::CobolProgram& inner = *r.ast->contained_programs[0];
         const Json statements =
             inner.to_dict()["divisions"]["PROCEDURE"]["paragraphs"][0]["statements"];
         ASSERT_GE(statements.size(), 2u) << statements.dump();
         // Three operands, not two: the comma separates 1 from 5 because the inner program's own
         // clause has no effect.
         EXPECT_EQ(statements[1]["operands"].dump(), R"(["1","5","I-N"])");
         const auto found = inner.find_field_model(std::string("I-E"));
         ASSERT_EQ(found.size(), 1u);
         ASSERT_TRUE(found[0]->picture_clause);
         // With the comma as an insertion character ZZ,ZZ9 has 5 integer digits and no decimals.
         // Read as a decimal comma it would give 2 and 3.
         EXPECT_EQ(found[0]->picture_clause->integer_digits, 5);
         EXPECT_EQ(found[0]->picture_clause->decimal_digits, 0);
       }},
      // A number may start at its decimal comma: ,5 and -,25 are one
      // literal each, in VALUE, MOVE, ADD, COMPUTE and conditions.
      {"decimal_comma_leading_comma",
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. LEADC.\n"
       "       ENVIRONMENT DIVISION.\n       CONFIGURATION SECTION.\n"
       "       SPECIAL-NAMES.\n           DECIMAL-POINT IS COMMA.\n"
       "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
       "       01 N PIC S99V99 VALUE -,75.\n       PROCEDURE DIVISION.\n"
       "           DISPLAY N\n           MOVE -,25 TO N\n           DISPLAY N\n"
       "           ADD ,5 TO N\n           DISPLAY N\n"
       "           COMPUTE N = N * -,5\n           DISPLAY N\n"
       "           IF N < ,1 DISPLAY 'LT' END-IF\n           STOP RUN.\n",
       true, "0075-\n0025-\n0025+\n0012-\nLT\n",
       [](const ParseResult& r) {
         // The run follows the values through N: -0.75 at the start, -0.25 after the MOVE, 0.25
         // after adding 0.5, then -0.125 from the COMPUTE, cut to -0.12 by the two decimals. That
         // is below 0.1, so LT is displayed.
         EXPECT_TRUE(r.warnings.empty()) << report(r);
         const Json program = r.ast->to_dict();
         EXPECT_EQ(program["divisions"]["DATA"]["sections"]["WORKING-STORAGE"]["field_model"][0]
                          ["value_clause"],
                   "-,75");
         const Json statements = program["divisions"]["PROCEDURE"]["paragraphs"][0]["statements"];
         // The DISPLAY statements between the others take the even indexes, so the MOVE, ADD,
         // COMPUTE and IF checked below sit at 1, 3, 5 and 7. The DISPLAY inside the IF is not an
         // element of this list.
         ASSERT_GE(statements.size(), 8u) << statements.dump();
         EXPECT_EQ(statements[1]["operands"].dump(), R"(["-,25","N"])");
         EXPECT_EQ(statements[3]["operands"].dump(), R"([",5","N"])");
         // The sign stays joined to its literal; a minus taken as an operator of its own would
         // change the spacing of this text.
         EXPECT_EQ(statements[5]["expression"], "N * -,5");
         EXPECT_EQ(statements[7]["condition"]["right_operand"], ",1");
       }},
  };
  return cases;
}

// Holds no state; it exists to tie both tests below to the same list of cases.
class EntryReading : public ::testing::TestWithParam<EntryCase> {};

TEST_P(EntryReading, ParseKeepsWhatTheSourceSays) {
  const EntryCase& c = GetParam();
  const ParseResult r = parse_cobol(c.source, std::string(c.name) + ".cbl");
  // Must stop the test here, as the check function dereferences the tree without looking.
  ASSERT_TRUE(r.ast) << report(r);
  // Errors are ruled out for every case, but warnings are left to the check functions, because
  // some programs are expected to raise one.
  EXPECT_TRUE(r.errors.empty()) << report(r);
  c.check(r);
}

// Two separate skips: a case marked as not valid for cobc is skipped on any machine, the others
// only where the compiler is missing. The parse test above runs in both situations.
TEST_P(EntryReading, CompilerAcceptsAndRunsIt) {
  const EntryCase& c = GetParam();
  if (!c.cobc_valid) GTEST_SKIP() << "not a program cobc compiles";
  if (!korvane::testing::cobc_available()) GTEST_SKIP() << "cobc absent";
  // Static, so the directory is made once, by the first case that gets past the skips, and shared
  // by the later ones. The distinct case names keep their programs apart.
  static const auto dir = korvane::testing::make_scratch_dir("korvane-entries-");
  // An empty expected output means the program is compiled but not run.
  const bool run = c.run_output[0] != '\0';
  const auto result = korvane::testing::cobc(dir, c.name, c.source, "", run);
  ASSERT_TRUE(result.compiled) << result.output;
  // The comparison is exact, so the expected text needs the newline after its last DISPLAY and any
  // blanks a picture produces.
  if (run) EXPECT_EQ(result.output, c.run_output);
}

// The generator replaces the default numeric suffixes with the case names, so a single reading can
// be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Cases, EntryReading, ::testing::ValuesIn(entry_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvane::frontend
