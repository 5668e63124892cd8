// Copybook expansion: nesting, cycles, limits, REPLACING, the expansion
// cache and free-format text keeping its columns; the corpus expands whole.

#include "korvane/frontend/parse_expanded.hpp"
#include "korvane/preprocess/copybook_expansion.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "korvane/models/field_model.hpp"
#include "korvane/preprocess/copy_statement.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/support/text.hpp"
#include "test_paths.hpp"

namespace fs = std::filesystem;

namespace korvane::preprocess {
namespace {

// Every name of `present` stands in `text`, none of `absent`.
void expect_names_in(const std::string& text, const std::vector<std::string>& present,
                     const std::vector<std::string>& absent) {
  for (const auto& name : present)
    EXPECT_NE(text.find(name), std::string::npos) << name << "\n" << text;
  for (const auto& name : absent)
    EXPECT_EQ(text.find(name), std::string::npos) << name << "\n" << text;
}

class Expand : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("korvane_expand_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void book(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / (name + ".cpy"), std::ios::binary) << text;
  }
  std::string path(const std::string& name) const { return (dir_ / (name + ".cpy")).string(); }
  std::vector<std::string> dirs() const { return {dir_.string()}; }
  fs::path dir_;
};

ExpansionOptions free_form() {
  ExpansionOptions o;
  o.free_form = true;
  return o;
}

TEST_F(Expand, NestedCopiesAndReplacing) {
  book("OUTER", "01 :P:-REC.\nCOPY INNER.\n");
  book("INNER", "   05 :P:-F PIC X.\n");
  const auto r =
      expand_copybooks("COPY OUTER REPLACING ==:P:== BY ==CUST==.\nEND.\n", dirs(), free_form());
  // REPLACING applies to the text of the copybook it names and to the text
  // of the copybooks that one copies (cobc -E reads it so).
  EXPECT_EQ(r.expanded_source, "01 CUST-REC.\n   05 CUST-F PIC X.\n\n\nEND.\n");
  EXPECT_EQ(r.max_depth_reached, 2);
  EXPECT_EQ(r.included_copybooks, (std::vector<std::string>{path("OUTER"), path("INNER")}));
  EXPECT_EQ(r.statistics.file_count, 3);
}

// A COPY inside a copybook brought in with REPLACING: the outer operands
// act on the nested copybook's text, after the nested COPY's own operands
// and at once with them (a word the nested COPY put in is not matched
// again); the nested COPY statement itself is not touched, so it still
// names the copybook it was written with. Fixed format, as cobc -E shows it.
TEST_F(Expand, OuterReplacingActsOnNestedCopybookText) {
  book("INNER", "           05 AA PIC X.\n           05 BB PIC X.\n           05 DD PIC X.\n");
  book("NAMEA", "           05 NA PIC X.\n");
  book("NAMEB", "           05 NB PIC X.\n");
  book("PLAIN", "       01  AA.\n           COPY INNER.\n");
  book("WITHREP",
       "       01  AA.\n           COPY INNER REPLACING ==BB== BY ==CC==.\n"
       "           05 CC PIC 9.\n");
  book("NAMED", "       01  AA.\n           COPY NAMEA.\n");
  book("TWICE", "           COPY PLAIN REPLACING ==DD== BY ==QQ==.\n");
  struct Case {
    const char* copy;
    std::vector<std::string> words;  // the expanded text's lines, blanks squeezed
  };
  const Case cases[] = {
      {"COPY PLAIN REPLACING ==AA== BY ==XX== ==DD== BY ==EE==.",
       {"01 XX.", "05 XX PIC X.", "05 BB PIC X.", "05 EE PIC X."}},
      {"COPY WITHREP REPLACING ==AA== BY ==XX== ==BB== BY ==YY==.",
       {"01 XX.", "05 XX PIC X.", "05 CC PIC X.", "05 DD PIC X.", "05 CC PIC 9."}},
      {"COPY WITHREP REPLACING ==CC== BY ==ZZ==.",
       {"01 AA.", "05 AA PIC X.", "05 CC PIC X.", "05 DD PIC X.", "05 ZZ PIC 9."}},
      {"COPY NAMED REPLACING ==NAMEA== BY ==NAMEB== ==NA== BY ==NZ==.", {"01 AA.", "05 NZ PIC X."}},
      {"COPY TWICE REPLACING ==AA== BY ==XX== ==BB== BY ==YY==.",
       {"01 XX.", "05 XX PIC X.", "05 YY PIC X.", "05 QQ PIC X."}},
      {"COPY PLAIN REPLACING LEADING ==A== BY ==Q==.",
       {"01 QA.", "05 QA PIC X.", "05 BB PIC X.", "05 DD PIC X."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copy);
    const auto r = expand_copybooks(std::string("       ") + c.copy + "\n", dirs());
    std::vector<std::string> words;
    for (const auto& line : support::splitlines(r.expanded_source)) {
      const std::string squeezed = support::join(support::split_ws(line), " ");
      if (!squeezed.empty()) words.push_back(squeezed);
    }
    EXPECT_EQ(words, c.words);
  }
}

// REPLACING operands continued on a "-" line in fixed format: a literal
// open at the end of the line runs through column 72 and goes on after the
// quote that resumes it, so it matches the same literal written on one
// line (cobc reads it so); a continued word joins at the continuation's
// first non-blank.
TEST_F(Expand, ContinuedReplacingOperandsMatchWholeText) {
  const std::string fifty(50, 'K');
  book("LIT", "       01  G.\n           05 F-APOS PIC X(50) VALUE\n           '" + fifty +
                  "'.\n           05 F-QUOT PIC X(50) VALUE\n           \"" + fifty +
                  "\".\n           05 F-SHORT PIC X(33) VALUE\n           'AB" +
                  std::string(29, ' ') + "CD'.\n           05 LONG-DATA-NAME PIC X.\n");
  // The first line of each COPY, cut at column 72.
  const auto line72 = [](const std::string& text) { return text.substr(0, 72); };
  struct Case {
    const char* name;
    std::string copy;  // fixed-format lines
    const char* field;
    const char* value;
  };
  const Case cases[] = {
      {"apostrophe",
       line72("       COPY LIT REPLACING =='" + fifty) + "\n      -    '" + fifty.substr(43) +
           "'== BY =='Z'==.\n",
       "F-APOS", "'Z'"},
      {"quote",
       line72("       COPY LIT REPLACING ==\"" + fifty) + "\n      -    \"" + fifty.substr(43) +
           "\"== BY ==\"Q\"==.\n",
       "F-QUOT", "\"Q\""},
      // The line ends before column 72: the blanks up to it are the
      // literal's.
      {"short_line",
       "       COPY LIT REPLACING\n" + std::string(38, ' ') +
           "=='AB\n      -    'CD'== BY =='S'==.\n",
       "F-SHORT", "'S'"},
      // A literal operand continued so, outside pseudo-text: the COPY is
      // still read, not dropped as malformed.
      {"literal_operand",
       line72("       COPY LIT REPLACING '" + fifty) + "\n      -    '" + fifty.substr(45) +
           "' BY 'L'.\n",
       "F-APOS", "'L'"},
      {"word", "       COPY LIT REPLACING ==LONG-DATA\n      -    -NAME== BY ==SHORT-N==.\n",
       "SHORT-N", nullptr},
      // Word operands outside pseudo-text, the replacement a qualified
      // name: the COPY is read, its words joined.
      {"word_operand", "       COPY LIT REPLACING LONG-DATA\n      -    -NAME BY SHORT-W.\n",
       "SHORT-W", nullptr},
      {"word_replacement",
       "       COPY LIT REPLACING ==LONG-DATA-NAME== BY NEW-NA\n      -    ME IN G.\n",
       "NEW-NAME IN G", nullptr},
      // A keyword of the statement continued.
      {"keyword", "       COPY LIT REPLAC\n      -    ING LONG-DATA-NAME B\n      -    Y KW-W.\n",
       "KW-W", nullptr},
      // The member name itself continued.
      {"member", "       COPY L\n      -    IT REPLACING LONG-DATA-NAME BY MEMBER-W.\n", "MEMBER-W",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = expand_copybooks(c.copy, dirs());
    const std::string& text = r.expanded_source;
    const std::size_t at = text.find(std::string(c.field) + " ");
    ASSERT_NE(at, std::string::npos) << text;
    if (c.value) {
      const std::size_t value = text.find("VALUE", at);
      ASSERT_NE(value, std::string::npos) << text;
      EXPECT_EQ(support::split_ws(text.substr(value + 5))[0], std::string(c.value) + ".") << text;
    }
  }
}

TEST_F(Expand, LeadingAndTrailingReplacing) {
  book("B", "01 AB-X. 01 Y-AB. 01 'AB-Z'.");
  const auto r = expand_copybooks(
      "COPY B REPLACING LEADING ==AB== BY ==CD== TRAILING ==AB== BY ==EF==.", dirs(), free_form());
  EXPECT_EQ(r.expanded_source, "01 CD-X. 01 Y-EF. 01 'AB-Z'.");
}

// The operands of one REPLACING act at once: the text one puts in is not
// matched by another, and at each word the first operand that matches wins.
TEST_F(Expand, ReplacingOperandsActAtOnce) {
  book("S", "01 AAA. 01 BBB. 01 XPFX-ONE. 01 :T:-ID. 01 ONE-SFX.");
  struct Case {
    const char* copy;
    const char* expected;
  };
  const Case cases[] = {
      {"COPY S REPLACING ==AAA== BY ==BBB== ==BBB== BY ==CCC==.",
       "01 BBB. 01 CCC. 01 XPFX-ONE. 01 :T:-ID. 01 ONE-SFX."},
      {"COPY S REPLACING LEADING ==XPFX== BY ==AAA== ==AAA== BY ==ZZZ==.",
       "01 ZZZ. 01 BBB. 01 AAA-ONE. 01 :T:-ID. 01 ONE-SFX."},
      {"COPY S REPLACING ==:T:== BY ==BBB== ==BBB-ID== BY ==Q== ==BBB== BY ==R==.",
       "01 AAA. 01 R. 01 XPFX-ONE. 01 BBB-ID. 01 ONE-SFX."},
      {"COPY S REPLACING TRAILING ==-SFX== BY ==-ONE== ==ONE-ONE== BY ==Q==.",
       "01 AAA. 01 BBB. 01 XPFX-ONE. 01 :T:-ID. 01 ONE-ONE."},
      // The first operand that matches at a word wins.
      {"COPY S REPLACING ==XPFX-ONE== BY ==W== LEADING ==XPFX== BY ==V==.",
       "01 AAA. 01 BBB. 01 W. 01 :T:-ID. 01 ONE-SFX."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(expand_copybooks(c.copy, dirs(), free_form()).expanded_source, c.expected) << c.copy;
  // Parentheses and colons are separators, so a tag in them is replaced
  // inside longer names, and a name is replaced where it is subscripted.
  book("P", "01 (PFX)-REC. 05 (PFX)-KEY PIC X(05). 05 :T:-N OCCURS 2.\nMOVE (PFX)-KEY(1:2)");
  EXPECT_EQ(expand_copybooks("COPY P REPLACING ==(PFX)== BY ==IN== ==:T:== BY ==TB== ==IN-KEY== "
                             "BY ==K==.",
                             dirs(), free_form())
                .expanded_source,
            "01 IN-REC. 05 IN-KEY PIC X(05). 05 TB-N OCCURS 2.\nMOVE IN-KEY(1:2)");
  EXPECT_EQ(expand_copybooks("COPY P REPLACING ==X(05)== BY ==X(7)== TRAILING ==-KEY== BY ==-K==.",
                             dirs(), free_form())
                .expanded_source,
            "01 (PFX)-REC. 05 (PFX)-K PIC X(7). 05 :T:-N OCCURS 2.\nMOVE (PFX)-K(1:2)");
}

TEST_F(Expand, NoCopyComesBackUnchanged) {
  const std::string src = "000100 IDENTIFICATION DIVISION.                                  ABCD\n";
  const auto r = expand_copybooks(src, dirs());
  EXPECT_EQ(r.expanded_source, src);
  EXPECT_EQ(r.max_depth_reached, 0);
  EXPECT_EQ(r.statistics.file_count, 1);
}

TEST_F(Expand, FixedFormatIsStrippedAndRepadded) {
  std::string line = "000100 01 REC.";
  line.resize(72, ' ');
  book("REC", line + "SEQ00001\n000200*comment\n");
  const auto r = expand_copybooks("000100 WORKING-STORAGE SECTION.\n000200 COPY REC.\n", dirs());
  // Sequence numbers, columns 73-80 and comment lines are gone; six blanks
  // stand for the sequence area again, and the copybook's first line keeps
  // its own column, not the COPY statement's.
  EXPECT_EQ(r.expanded_source.rfind("       WORKING-STORAGE SECTION.\n       01 REC.  ", 0), 0u);
  EXPECT_EQ(r.expanded_source.find("SEQ"), std::string::npos);
  EXPECT_EQ(r.expanded_source.find("comment"), std::string::npos);
}

// A copybook may switch itself to free format: its free lines keep all
// their text (columns 1-7 too), its "*>" lines are comments, and the text
// after it is fixed format again.
TEST_F(Expand, CopybookThatSwitchesToFreeFormat) {
  book("FREEBK",
       "       >>SOURCE FORMAT FREE\n01 FREE-REC.\n*> note\n   05 FREE-A PIC X(3).\n"
       "\t>>SOURCE FORMAT IS FIXED\n000300     05 FIX-B PIC X.\n");
  const auto r = expand_copybooks(
      "000100 WORKING-STORAGE SECTION.\n000200 COPY FREEBK.\n000300 01 AFTER PIC X.\n", dirs());
  EXPECT_EQ(r.expanded_source,
            "       WORKING-STORAGE SECTION.\n       01 FREE-REC.\n          05 FREE-A PIC X(3).\n"
            "           05 FIX-B PIC X.\n\n       01 AFTER PIC X.\n");
  EXPECT_EQ(r.expanded_source.find(">>"), std::string::npos);
  // Free lines longer than the fixed text area are carried on fixed lines,
  // a literal by continuation lines: read back, the text is whole.
  const std::string literal(150, 'L');
  book("LONG", ">>SOURCE FORMAT FREE\n01 LONG-REC. 05 LONG-A PIC X(150) VALUE '" + literal +
                   "'. 05 LONG-B PIC X(10) VALUE 'B'. *> it's a note\n");
  const auto l = expand_copybooks("000100 WORKING-STORAGE SECTION.\n000200 COPY LONG.\n", dirs());
  for (const auto line : support::splitlines_view(l.expanded_source))
    EXPECT_LE(line.size(), 72u) << line;
  const std::string read = normalize_fixed_format(support::splitlines_view(l.expanded_source));
  EXPECT_NE(read.find("VALUE '" + literal + "'. 05 LONG-B PIC X(10) VALUE 'B'."), std::string::npos)
      << read;
  EXPECT_EQ(read.find("note"), std::string::npos);
}

// A free-format program reads a copybook that says >>SOURCE FORMAT FIXED in
// fixed format (sequence numbers, comment lines, continuation lines), and
// its own format again after the COPY: whether it is free from its first
// line by a directive, by its layout, or switches to free format later.
TEST_F(Expand, FreeProgramReadsFixedFormatCopybookAsFixed) {
  book("FIXCB", ">>SOURCE FORMAT FIXED\n000100* comment line in fixed format\n" +
                    std::string("000200 01  CB-FIELD     PIC X(10).").append(38, ' ') +
                    "SEQ00001\n000300 01  CB-TWO       PIC 9(4)\n000400-                     .\n");
  const std::string body =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. FREEP.\nDATA DIVISION.\n"
      "WORKING-STORAGE SECTION.\nCOPY FIXCB.\n01 AFTER-FIELD PIC X(5). *> free again\n";
  const std::string tail =
      "PROCEDURE DIVISION.\n    MOVE 'A' TO CB-FIELD AFTER-FIELD\n    GOBACK.\n";
  const struct {
    const char* name;
    std::string source;
  } cases[] = {
      {"a directive on line 1", ">>SOURCE FORMAT FREE\n" + body + tail},
      {"free by its layout", body + tail},
      {"switching to fixed later", ">>SOURCE FORMAT FREE\n" + body +
                                       "       >>SOURCE FORMAT FIXED\n       PROCEDURE DIVISION.\n"
                                       "           MOVE 'A' TO CB-FIELD AFTER-FIELD\n"
                                       "           GOBACK.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const frontend::ParseResult r = frontend::parse_cobol_with_expansion(c.source, "p.cbl", dirs());
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0].message());
    ASSERT_TRUE(r.ast);
    for (const char* name : {"CB-FIELD", "CB-TWO", "AFTER-FIELD"})
      EXPECT_EQ(r.ast->find_field_model(name).size(), 1u) << name;
    EXPECT_TRUE(r.ast->find_field_model("SEQ00001").empty());
  }
  // The expanded free text puts the program's format back after the copybook.
  const auto e = expand_copybooks("COPY FIXCB.\n01 AFTER-FIELD PIC X.\n", dirs(), free_form());
  EXPECT_NE(e.expanded_source.find("000400-                     .\n       >>SOURCE FORMAT FREE\n\n"
                                   "01 AFTER-FIELD PIC X.\n"),
            std::string::npos)
      << e.expanded_source;
  EXPECT_EQ(e.line_origins.size(), support::splitlines_view(e.expanded_source).size() + 1);
}

// A free-format program parses a copybook read in fixed format (by its own
// >>SOURCE FORMAT FIXED, or copied where the program switched to fixed) as
// the compiler reads it, whatever a REPLACING does to the length of its
// lines: a continued literal runs through column 72 and goes on after the
// continuation's quote, nothing of the sequence or identification areas
// comes in, a COPY after a sequence number is found. Each node keeps the
// line of its COPY and its own line in the copybook, a statement written
// after a continued literal on the continuation line included.
TEST_F(Expand, FreeProgramParsesFixedCopybookLiteralsAsCompiled) {
  const auto fixed_line = [](const char* seq, char indicator, std::string area, const char* ident) {
    area.resize(65, ' ');  // columns 8-72
    return seq + std::string(1, indicator) + area + ident + "\n";
  };
  book("OWNFIX",
       "       >>SOURCE FORMAT FIXED\n" + fixed_line("000100", '*', " fixed copybook", "OWNFIX") +
           fixed_line("000200", ' ',
                      "01  :P:-B    PIC X(60) VALUE 'A LITERAL CONTINUED ON THE NEXT LIN",
                      "OWNFIX") +
           fixed_line("000300", '-', "    'E AND MORE'.", "OWNFIX") +
           fixed_line("000400", ' ', "    COPY INNER REPLACING ==:P:== BY ==IN==.", "OWNFIX"));
  book("INNER", fixed_line("000100", ' ', "01  :P:-I    PIC X(9) VALUE 'INNERTEXT'.", "INNER"));
  book("PLAINFIX",
       fixed_line("000100", ' ',
                  "01  :P:-C    PIC X(60) VALUE 'ANOTHER LITERAL CONTINUED ON THE NE", "PLAINFIX") +
           fixed_line("000200", '-', "    'XT LINE'.", "PLAINFIX") +
           fixed_line("000300", ' ', "01  :P:-D    PIC X(12) VALUE 'NEAR THE END'.", "PLAINFIX"));
  book("PROCFIX",
       "       >>SOURCE FORMAT FIXED\n" +
           fixed_line("000100", ' ',
                      "    IF :T: NOT = 'A PROCEDURE LITERAL CONTINUED ON THE NEXT LINEA",
                      "PROCFIX") +
           fixed_line("000200", '-', "    'XYZ' DISPLAY 'DIFFERENT' END-IF.", "PROCFIX"));
  const std::string head =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. FREEP.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n";
  struct Item {
    const char* name;
    std::string value;  // as the compiler DISPLAYs it, blanks on the right left out
    int line;
    const char* copybook;
    int copybook_line;
  };
  const struct {
    const char* name;
    std::string source;
    std::vector<Item> items;
  } cases[] = {
      {"the copybook switches to fixed, REPLACING lengthens",
       head + "COPY OWNFIX REPLACING ==:P:== BY ==WS-LONGER==.\nPROCEDURE DIVISION.\n",
       {{"WS-LONGER-B", "A LITERAL CONTINUED ON THE NEXT LINE AND MORE", 5, "OWNFIX.cpy", 3},
        {"IN-I", "INNERTEXT", 5, "INNER.cpy", 1}}},
      {"the copybook switches to fixed, REPLACING shortens",
       head + "COPY OWNFIX REPLACING ==:P:== BY ==S==.\nPROCEDURE DIVISION.\n",
       {{"S-B", "A LITERAL CONTINUED ON THE NEXT LINE AND MORE", 5, "OWNFIX.cpy", 3}}},
      {"the program switches to fixed at its COPY",
       head + ">>SOURCE FORMAT FIXED\n" +
           fixed_line("000100", ' ', "    COPY PLAINFIX REPLACING ==:P:== BY ==WS-LONGPREFIX==.",
                      "PROGC") +
           "       >>SOURCE FORMAT FREE\nPROCEDURE DIVISION.\n",
       {{"WS-LONGPREFIX-C", "ANOTHER LITERAL CONTINUED ON THE NEXT LINE", 6, "PLAINFIX.cpy", 1},
        {"WS-LONGPREFIX-D", "NEAR THE END", 6, "PLAINFIX.cpy", 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const frontend::ParseResult r = frontend::parse_cobol_with_expansion(c.source, "p.cbl", dirs());
    EXPECT_TRUE(r.errors.empty()) << (r.errors.empty() ? "" : r.errors[0].message());
    ASSERT_TRUE(r.ast);
    for (const Item& item : c.items) {
      SCOPED_TRACE(item.name);
      const auto found = r.ast->find_field_model(std::string(item.name));
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0]->value_clause.value_or(""), "\"" + item.value + "\"");
      ASSERT_TRUE(found[0]->location);
      EXPECT_EQ(found[0]->location->line, item.line);
      EXPECT_EQ(found[0]->get_metadata("copybook"), Json(item.copybook));
      EXPECT_EQ(found[0]->get_metadata("copybook_line"), Json(item.copybook_line));
    }
  }
  // A condition's literal, and the statement after it on the continuation
  // line, in the procedure text of a copybook.
  const frontend::ParseResult r = frontend::parse_cobol_with_expansion(
      head +
          "01 WS-TARGET-LONG PIC X(70).\nPROCEDURE DIVISION.\n"
          "    COPY PROCFIX REPLACING ==:T:== BY ==WS-TARGET-LONG==.\n    STOP RUN.\n",
      "p.cbl", dirs());
  ASSERT_TRUE(r.ast);
  const Json when = r.ast->to_dict()["divisions"]["PROCEDURE"]["paragraphs"][0]["statements"][0];
  ASSERT_EQ(when["statement_type"], "IF") << when.dump();
  EXPECT_EQ(when["condition"]["right_operand"],
            "\"A PROCEDURE LITERAL CONTINUED ON THE NEXT LINEAXYZ\"");
  EXPECT_EQ(when["metadata"]["copybook_line"], 2);
  const Json display = when["then_statements"][0];
  EXPECT_EQ(display["location"]["line"], 7);
  EXPECT_EQ(display["location"]["column"], 18);
  EXPECT_EQ(display["metadata"]["copybook"], "PROCFIX.cpy");
  EXPECT_EQ(display["metadata"]["copybook_line"], 3);

  // A debugging line of the copybook is program text when the program says
  // WITH DEBUGGING MODE, and left out when it does not.
  book("DBG", "       >>SOURCE FORMAT FIXED\n" +
                  fixed_line("000100", 'D', "    DISPLAY \"DEBUG LINE\".", "DBG") +
                  fixed_line("000200", ' ', "    DISPLAY \"PLAIN LINE\".", "DBG"));
  for (const bool debugging : {false, true}) {
    SCOPED_TRACE(debugging);
    const frontend::ParseResult d = frontend::parse_cobol_with_expansion(
        std::string("IDENTIFICATION DIVISION.\nPROGRAM-ID. DBGP.\nENVIRONMENT DIVISION.\n"
                    "CONFIGURATION SECTION.\nSOURCE-COMPUTER. X") +
            (debugging ? " WITH DEBUGGING MODE" : "") +
            ".\nPROCEDURE DIVISION.\n    COPY DBG.\n    STOP RUN.\n",
        "p.cbl", dirs());
    ASSERT_TRUE(d.ast);
    const Json statements =
        d.ast->to_dict()["divisions"]["PROCEDURE"]["paragraphs"][0]["statements"];
    const std::string shown = statements.dump();
    EXPECT_EQ(shown.find("DEBUG LINE") != std::string::npos, debugging) << shown;
    EXPECT_NE(shown.find("PLAIN LINE"), std::string::npos) << shown;
  }
}

// Free text expanded free throughout: every line read in fixed format (a
// copybook's after its >>SOURCE FORMAT FIXED, one copied where the program
// is fixed, the program's own fixed region) comes out as a free-format line
// in its own columns, the sequence and identification areas, comment lines
// and >>SOURCE lines gone, a continued literal or word joined on its first
// line, a debugging line marked >>D; one line for each line read, each
// mapped to the line it came from. Text read free throughout stays as it is.
TEST_F(Expand, FreeTextComesOutFreeThroughout) {
  const std::string seq = "000100";
  book("FIXD", "       >>SOURCE FORMAT FIXED\n" + seq + "* fixed copybook" + std::string(50, ' ') +
                   "FIXD\n" + seq +
                   " 01  :P:-A           PIC X(10) VALUE 'HELLO'.                     FIXD\n");
  book("CONT",
       "       >>SOURCE FORMAT FIXED\n000100 01  C-LIT PIC X(90) VALUE 'FIRST PART\n"
       "000200-    'SECOND PART RUNNING ON TO THE END OF ITS OWN LINE TOO XXXXXXXXX\n"
       "000300-    'THIRD'.\n000400 01  C-LONG-NA\n000500-    ME PIC X.\n");
  book("OUTER",
       "       >>SOURCE FORMAT FIXED\n"
       "000100 01  O-REC.                                                       OUTER\n"
       "000200     COPY INNER.                                                  OUTER\n"
       "       >>SOURCE FORMAT FREE\n   COPY INFREE.\n");
  book("INNER", "000100     05  I-FIXED PIC X.                                           INNER\n");
  book("INFREE", "    05 I-FREE PIC X. *> free\n");
  book("PLAIN", "*> all free\n01 P-ONE   PIC X.  \n");
  book(
      "AFTERLIT",
      "       >>SOURCE FORMAT FIXED\n000100     IF X = 'AB\n000200-    'CD' DISPLAY 'Y' END-IF.\n");
  const struct {
    const char* name;
    std::string source;
    std::string expanded;
  } cases[] = {
      {"a fixed copybook under REPLACING", "COPY FIXD REPLACING ==:P:== BY ==WS-LONGER==.\n01 B.\n",
       "\n\n       01  WS-LONGER-A           PIC X(10) VALUE 'HELLO'.\n\n01 B.\n"},
      {"continued literal and word", "COPY CONT.\n",
       "\n       01  C-LIT PIC X(90) VALUE 'FIRST PART" + std::string(28, ' ') +
           "SECOND PART RUNNING ON TO THE END OF ITS OWN LINE TOO XXXXXXTHIRD'.\n\n\n"
           "       01  C-LONG-NAME PIC X.\n\n\n"},
      {"the program's fixed region reads its copybook fixed",
       "DATA DIVISION.\n       >>SOURCE FORMAT FIXED\n000100* comment\n"
       "000200     COPY INNER.                                                  P\n"
       "000300D    01  DBG PIC X.                                               P\n"
       "       >>SOURCE FORMAT FREE\n01 AFTER PIC X.\n",
       "DATA DIVISION.\n\n\n           05  I-FIXED PIC X.\n\n>>D        01  DBG PIC X.\n\n"
       "01 AFTER PIC X.\n"},
      {"nested copybooks in the layout at their COPY", "COPY OUTER.\n",
       "\n       01  O-REC.\n           05  I-FIXED PIC X.\n\n\n    05 I-FREE PIC X. *> "
       "free\n\n\n"},
      {"text after a continued literal stays on its own line", "COPY AFTERLIT.\n",
       "\n           IF X = 'AB" + std::string(51, ' ') + "CD'\n" + std::string(16, ' ') +
           "DISPLAY 'Y' END-IF.\n\n"},
      {"free throughout", "COPY PLAIN.\n", "*> all free\n01 P-ONE   PIC X.  \n\n"},
  };
  ExpansionOptions options = free_form();
  options.free_layout_throughout = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = expand_copybooks(c.source, dirs(), options);
    EXPECT_EQ(r.expanded_source, c.expanded);
    ASSERT_EQ(r.line_origins.size(), support::splitlines_view(r.expanded_source).size() + 1);
  }
  // Each line maps to the line it was read from (line k of the copybook is
  // line k of the output here): the joined literal to the line it starts
  // on, the emptied continuation lines to their own.
  const auto r = expand_copybooks("01 A.\nCOPY CONT.\n", dirs(), options);
  const int cont = static_cast<int>(
      std::find(r.included_copybooks.begin(), r.included_copybooks.end(), path("CONT")) -
      r.included_copybooks.begin());
  ASSERT_GE(r.line_origins.size(), 7u);
  for (int line = 2; line <= 6; ++line) {
    const ExpandedLineOrigin& o = r.line_origins[static_cast<std::size_t>(line)];
    EXPECT_EQ(o.line, 2);
    EXPECT_EQ(o.copybook, cont);
    EXPECT_EQ(o.copybook_line, line) << line;
  }
}

// Directives hold across copybook boundaries as the compiler reads them: a
// copybook's >>DEFINE decides the program's >>IF after its COPY, an >>IF
// opened in one copybook closes in the next, a COPY in a branch not taken
// is not read, and each COPY of a line brings its own copybook.
TEST_F(Expand, ConditionalDirectivesSpanCopybooks) {
  book("DEFS", "       >>DEFINE FROMCB AS 7\n       01 IN-DEFS PIC X.\n");
  book("OPENIF", "       >>IF FROMCB = 7\n       01 SEVEN PIC X.\n");
  book("CLOSEIF",
       "       01 STILL-SEVEN PIC X.\n       >>ELSE\n       01 NOT-SEVEN PIC X.\n"
       "       >>END-IF\n");
  // A directive in a copybook has the program compiled in reading order.
  book("ONEA", "       >>IF FROMCB DEFINED\n       01 IN-ONEA PIC X.\n       >>END-IF\n");
  book("ONEB", "       01 IN-ONEB PIC X.");
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"a copybook's >>DEFINE holds after its COPY",
       "       COPY DEFS.\n       >>IF FROMCB DEFINED\n       01 HAS-FROMCB PIC X.\n"
       "       >>END-IF\n       >>IF FROMCB = 7\n       COPY OPENIF.\n       COPY CLOSEIF.\n"
       "       >>END-IF\n",
       {"IN-DEFS", "HAS-FROMCB", "SEVEN", "STILL-SEVEN"},
       {"NOT-SEVEN"}},
      {"an >>IF opened in one copybook ends in another",
       "       >>DEFINE FROMCB AS 7\n       COPY OPENIF.\n       COPY CLOSEIF.\n"
       "       01 AFTER PIC X.\n",
       {"SEVEN PIC", "STILL-SEVEN", "AFTER"},
       {"NOT-SEVEN"}},
      // DEFS may define FROMCB again once OFF has undefined it: a defined
      // symbol takes a new value only with OVERRIDE.
      {"a COPY in a branch not taken is not read",
       "       >>DEFINE FROMCB AS 1\n       >>IF FROMCB = 7\n       COPY MISSING.\n"
       "       >>END-IF\n       >>DEFINE FROMCB AS OFF\n       COPY DEFS.\n"
       "       >>IF FROMCB = 7\n       01 NOW-SEVEN PIC X.\n       >>END-IF\n",
       {"IN-DEFS", "NOW-SEVEN"},
       {}},
  };
  ExpansionOptions options;
  options.process_conditionals = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = "       WORKING-STORAGE SECTION.\n" + c.source;
    const auto r = expand_copybooks(source, dirs(), options);
    expect_names_in(r.expanded_source, c.present, c.absent);
    EXPECT_EQ(r.expanded_source.find(">>"), std::string::npos) << r.expanded_source;
    EXPECT_TRUE(r.statistics.warnings.empty())
        << (r.statistics.warnings.empty() ? "" : r.statistics.warnings[0]);
  }
  // Each COPY of a line is compiled as its own, in the order they stand.
  const auto r = expand_copybooks(
      "       >>DEFINE FROMCB AS 1\n       COPY ONEA. COPY ONEB.\n       01 A. COPY ONEB. COPY "
      "ONEA.\n",
      dirs(), options);
  std::vector<std::string> order;
  for (std::size_t at = r.expanded_source.find("IN-ONE"); at != std::string::npos;
       at = r.expanded_source.find("IN-ONE", at + 1))
    order.push_back(r.expanded_source.substr(at, 7));
  EXPECT_EQ(order, (std::vector<std::string>{"IN-ONEA", "IN-ONEB", "IN-ONEB", "IN-ONEA"}))
      << r.expanded_source;
}

// An >>ELSE or >>END-IF in a copybook acts on the >>IF the program (or the
// copybook) opened, as cobc reads it; what stays unbalanced is reported
// with its line, and a copybook's line names the copybook.
TEST_F(Expand, DirectiveWarningsNameTheirCopybook) {
  book("OPENS", "       >>IF FLAGX DEFINED\n       01 IN-OPENS PIC X.\n");
  book("ELSES", "       01 BEFORE-ELSE PIC X.\n       >>ELSE\n       01 AFTER-ELSE PIC X.\n");
  book("ENDS", "       01 IN-ENDS PIC X.\n       >>END-IF\n");
  book("SHUTS",
       "       >>IF FLAGX DEFINED\n       01 OWN-IF PIC X.\n       >>END-IF\n"
       "       >>END-IF\n");
  const struct {
    const char* name;
    std::string source;
    std::vector<std::string> present, absent, warnings;
  } cases[] = {
      {"an >>IF a copybook leaves open",
       "       COPY OPENS.\n       01 AFTER PIC X.\n",
       {"IN-OPENS", "AFTER"},
       {},
       {">>IF at line 1 in copybook '" + path("OPENS") + "' has no >>END-IF"}},
      {"the program's own open >>IF",
       "       >>IF FLAGX DEFINED\n       COPY ENDS.\n"
       "       >>IF FLAGX DEFINED\n       01 LAST PIC X.\n",
       {"IN-ENDS", "LAST"},
       {},
       {">>IF at line 4 has no >>END-IF"}},
      {"an >>ELSE in a copybook ends the taken branch of the program's >>IF",
       "       >>IF FLAGX DEFINED\n       COPY ELSES.\n       >>END-IF\n       01 OUT PIC X.\n",
       {"BEFORE-ELSE", "OUT"},
       {"AFTER-ELSE"},
       {}},
      {"an >>END-IF too many in a copybook",
       "       COPY SHUTS.\n",
       {"OWN-IF"},
       {},
       {">>END-IF without matching >>IF at line 4 in copybook '" + path("SHUTS") + "'"}},
  };
  ExpansionOptions options;
  options.process_conditionals = true;
  options.defined_symbols = {{"FLAGX", "TRUE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r =
        expand_copybooks("       WORKING-STORAGE SECTION.\n" + c.source, dirs(), options);
    expect_names_in(r.expanded_source, c.present, c.absent);
    EXPECT_EQ(r.statistics.warnings, c.warnings);
  }
}

// Under WITH DEBUGGING MODE a COPY on debugging lines is program text: one
// that starts in column 8, or goes on over several D lines, is expanded
// too; without it the D lines are comments and nothing is copied.
TEST_F(Expand, CopyOnDebuggingLines) {
  book("HCB", "       01  H-ONE PIC X.\n      D01  H-DBG PIC X.\n");
  const std::string head =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. P.\n       ENVIRONMENT DIVISION.\n"
      "       CONFIGURATION SECTION.\n";
  const std::string body =
      "       DATA DIVISION.\n       WORKING-STORAGE SECTION.\n"
      "      DCOPY HCB REPLACING ==H-ONE== BY ==H-3==.\n"
      "      D    COPY HCB REPLACING ==H-ONE== BY ==H-4==\n      D    ==H-DBG== BY ==H-5==.\n";
  const auto on =
      expand_copybooks(head + "       SOURCE-COMPUTER. X WITH DEBUGGING MODE.\n" + body, dirs());
  for (const char* name : {"01  H-3 PIC X.", "01  H-4 PIC X.", "D01  H-5 PIC X.", "D01  H-DBG"})
    EXPECT_NE(on.expanded_source.find(name), std::string::npos) << name << "\n"
                                                                << on.expanded_source;
  EXPECT_EQ(on.expanded_source.find("COPY"), std::string::npos) << on.expanded_source;
  EXPECT_TRUE(on.statistics.warnings.empty());
  const auto off = expand_copybooks(head + "       SOURCE-COMPUTER. X.\n" + body, dirs());
  EXPECT_EQ(off.expanded_source.find("01  H-"), std::string::npos) << off.expanded_source;
  EXPECT_TRUE(off.included_copybooks.empty());
}

// A COPY on a >>D line is read only under WITH DEBUGGING MODE, in free
// text and in free regions of a fixed-format program alike; otherwise the
// line is a comment (cobc -E leaves the copybook out).
TEST_F(Expand, CopyOnMarkedDebuggingLines) {
  book("HCB", "       01  H-ONE PIC X.\n");
  const struct {
    const char* name;
    std::string source;
    bool free_text;
    bool copied;
  } cases[] = {
      {"free text without debugging mode",
       "SOURCE-COMPUTER. X.\nDATA DIVISION.\n>>D COPY HCB.\n01 AFTER PIC X.\n", true, false},
      {"free text with debugging mode",
       "SOURCE-COMPUTER. X WITH DEBUGGING MODE.\nDATA DIVISION.\n  >>D COPY HCB.\n", true, true},
      {"debugging mode named after the data division does not count",
       "DATA DIVISION.\n>>D COPY HCB.\n*> SOURCE-COMPUTER. X DEBUGGING\n", true, false},
      {"a free region of a fixed-format program",
       "       >>SOURCE FORMAT FREE\nDATA DIVISION.\n>>D COPY HCB.\n01 AFTER PIC X.\n", false,
       false},
      {"a comment line holding other than ASCII before a COPY",
       "SOURCE-COMPUTER. X.\nDATA DIVISION.\n>>D DISPLAY '\u00e9\u00a3\ufeff'.\nCOPY HCB.\n", true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r =
        expand_copybooks(c.source, dirs(), c.free_text ? free_form() : ExpansionOptions{});
    EXPECT_EQ(r.expanded_source.find("H-ONE") != std::string::npos, c.copied) << r.expanded_source;
    EXPECT_EQ(r.included_copybooks.size(), c.copied ? 1U : 0U);
  }
}

// A word continued on a "-" line is one text word: REPLACING matches it
// whole (as cobc does), as a name or as its leading part, and the line
// after it keeps its own text.
TEST_F(Expand, ContinuedWordIsReplacedWhole) {
  book("NCB",
       "       01  N-REC.\n           05  N-LONG-FIELD-NA\n      -    ME PIC X.\n"
       "           05  N-OTHER-FI\n      -        ELD PIC X.\n           05  N-LAST PIC X.\n");
  const std::string head =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. P.\n       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n       COPY NCB REPLACING ";
  const struct {
    const char* replacing;
    std::vector<const char*> names;
  } cases[] = {
      {"==N-LONG-FIELD-NAME== BY ==SHORT==\n           N-OTHER-FIELD BY O.",
       {"SHORT", "O", "N-LAST"}},
      {"LEADING ==N-== BY ==Q-==.", {"Q-LONG-FIELD-NAME", "Q-OTHER-FIELD", "Q-LAST"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.replacing);
    const frontend::ParseResult r = frontend::parse_cobol_with_expansion(
        head + c.replacing + "\n       PROCEDURE DIVISION.\n           STOP RUN.\n", "p.cbl",
        dirs());
    ASSERT_TRUE(r.ast);
    EXPECT_TRUE(r.errors.empty());
    for (const char* name : c.names) EXPECT_EQ(r.ast->find_field_model(name).size(), 1u) << name;
  }
}

// A symbol the program defines decides the >>IF of the copybooks it copies.
TEST_F(Expand, ProgramDefinitionsHoldInItsCopybooks) {
  book("CONDBK",
       "      >>IF ENV = 'PROD'\n       01 CB-PROD PIC X.\n      >>ELSE\n       01 CB-TEST PIC "
       "X.\n      >>END-IF\n");
  ExpansionOptions options = free_form();
  options.process_conditionals = true;
  const auto r = expand_copybooks(
      "      >>DEFINE ENV AS 'PROD'\n       WORKING-STORAGE SECTION.\n       COPY CONDBK.\n",
      dirs(), options);
  EXPECT_NE(r.expanded_source.find("CB-PROD"), std::string::npos) << r.expanded_source;
  EXPECT_EQ(r.expanded_source.find("CB-TEST"), std::string::npos) << r.expanded_source;
  EXPECT_TRUE(r.statistics.warnings.empty());
}

TEST_F(Expand, CyclesDepthAndSizeLimits) {
  book("SELF", "COPY SELF.\n");
  book("A", "COPY B.\n");
  book("B", "COPY A.\n");
  book("C1", "COPY C2.\n");
  book("C2", "COPY C3.\n");
  book("C3", "01 X.\n");
  try {
    expand_copybooks("COPY SELF.", dirs(), free_form());
    FAIL();
  } catch (const CircularReferenceError& e) {
    EXPECT_EQ(e.chain, (std::vector<std::string>{"<main>", path("SELF"), path("SELF")}));
  }
  try {
    expand_copybooks("COPY A.", dirs(), free_form());
    FAIL();
  } catch (const CircularReferenceError& e) {
    EXPECT_EQ(e.chain, (std::vector<std::string>{"<main>", path("A"), path("B"), path("A")}));
  }
  auto opts = free_form();
  opts.max_nesting_depth = 2;
  try {
    expand_copybooks("COPY C1.", dirs(), opts);
    FAIL();
  } catch (const NestingDepthError& e) {
    EXPECT_EQ(e.depth, 3);
    EXPECT_EQ(e.limit, 2);
  }
  EXPECT_EQ(expand_copybooks("COPY C2.", dirs(), opts).max_depth_reached, 2);
  opts.max_nesting_depth = 100;
  opts.max_total_size = 6;  // C3 holds exactly six bytes
  EXPECT_NO_THROW(expand_copybooks("COPY C3.", dirs(), opts));
  EXPECT_THROW(expand_copybooks("COPY C3. COPY C3.", dirs(), opts),
               TotalExpansionSizeExceededError);
  EXPECT_THROW(expand_copybooks("COPY MISSING.", dirs(), opts), CopybookNotFoundError);
  // A name leading out of the search directory never reaches the file.
  fs::create_directories(dir_ / "sub");
  EXPECT_THROW(expand_copybooks("COPY '../C3'.", {(dir_ / "sub").string()}, opts),
               PathTraversalError);
}

// Copybooks that each copy the next twice double the text at every level:
// the limit stops the expansion as the text grows, never far past it.
// Asked to go on, the expansion reads past every copybook it cannot find
// (nested ones too) and keeps the error that names them all; by default it
// throws that error.
TEST_F(Expand, GoesOnPastMissingCopybooksWhenAsked) {
  book("HALF", "01 HALF-REC.\nCOPY INNER-GONE.\n   05 HALF-END PIC X.\n");
  const std::string source = "COPY GONE.\n01 AFTER-IT PIC X.\nCOPY HALF.\n01 LAST-ONE PIC X.\n";
  ExpansionOptions options = free_form();
  EXPECT_THROW(expand_copybooks(source, dirs(), options), CopybookNotFoundError);
  options.go_on_past_missing_copybooks = true;
  options.source_name = "prog.cbl";
  const auto r = expand_copybooks(source, dirs(), options);
  EXPECT_EQ(r.expanded_source,
            "\n01 AFTER-IT PIC X.\n01 HALF-REC.\n\n   05 HALF-END PIC X.\n\n01 LAST-ONE PIC X.\n");
  ASSERT_TRUE(r.missing_copybooks);
  EXPECT_EQ(r.missing_copybooks->member_name, "GONE");
  ASSERT_EQ(r.missing_copybooks->each.size(), 2u);
  EXPECT_NE(r.missing_copybooks->each[0].find("(COPY at line 1 of prog.cbl)"), std::string::npos);
  EXPECT_NE(r.missing_copybooks->each[1].find("'INNER-GONE'"), std::string::npos);
  book("WHOLE", "01 WHOLE-REC PIC X.\n");
  EXPECT_FALSE(expand_copybooks("COPY WHOLE.\n", dirs(), options).missing_copybooks);
}

// EXEC SQL INCLUDE reads its member as COPY does (the SQL coprocessor's
// reading), wherever it stands and however it is written; SQLCA and SQLDA
// are the coprocessor's own and stay, and so does an include whose member
// is not found, with a warning that names it and where it is.
TEST_F(Expand, SqlIncludeReadsItsMemberAsCopyDoes) {
  book("DCLX", "       01  DCLX.\n           10 X-ID          PIC S9(4) COMP.\n");
  book("PARAS", "       P2.\n           DISPLAY 'IN P2'.\n");
  book("HOLDER", "       01  HOLDER.\n           COPY INNERB.\n");
  book("INNERB", "           05 INNER-F       PIC X.\n");
  book("DCLF", "01 DCLF.\n  05 F-A PIC X.\n");
  struct Case {
    const char* name;
    std::string source;
    bool free;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::string warning;  // empty: none
  };
  // A line with columns 73-80 filled.
  const auto numbered = [](std::string line) {
    line.resize(72, ' ');
    return line + "SEQ00001\n";
  };
  const Case cases[] = {
      {"data division, sequence area",
       "000100 WORKING-STORAGE SECTION.\n" +
           numbered("000200     EXEC SQL INCLUDE DCLX END-EXEC.") + "000300 01  AFTER-IT PIC X.\n",
       false,
       {"       01  DCLX.\n           10 X-ID", "       01  AFTER-IT PIC X."},
       {"EXEC SQL", "SEQ0"},
       ""},
      {"procedure division",
       "       P1.\n           EXEC SQL INCLUDE PARAS END-EXEC\n           STOP RUN.\n",
       false,
       {"       P2.\n           DISPLAY 'IN P2'.\n", "STOP RUN."},
       {"INCLUDE"},
       ""},
      {"SQLCA and SQLDA stay",
       "           EXEC SQL INCLUDE SQLCA END-EXEC.\n           EXEC SQL include sqlda END-EXEC.\n",
       false,
       {"EXEC SQL INCLUDE SQLCA END-EXEC.", "EXEC SQL include sqlda END-EXEC."},
       {},
       ""},
      {"quoted, lower case",
       "           exec sql include 'dclx' end-exec.\n",
       false,
       {"01  DCLX."},
       {"include"},
       ""},
      {"split over lines with sequence numbers",
       "000100     EXEC SQL\n000200          INCLUDE DCLX\n000300     END-EXEC\n000400     .\n"
       "000500 01  AFTER-IT PIC X.\n",
       false,
       {"01  DCLX.", "       01  AFTER-IT PIC X."},
       {"INCLUDE", "END-EXEC", "     .\n"},
       ""},
      {"free format, split",
       "EXEC SQL\n   INCLUDE DCLF\nEND-EXEC.\n01 AFTER-IT PIC X.\n",
       true,
       {"01 DCLF.\n  05 F-A PIC X.\n", "01 AFTER-IT PIC X."},
       {"INCLUDE"},
       ""},
      {"member holding a COPY",
       "           EXEC SQL INCLUDE HOLDER END-EXEC.\n",
       false,
       {"01  HOLDER.", "05 INNER-F"},
       {"COPY"},
       ""},
      {"comment and literal are no statements",
       "      *    EXEC SQL INCLUDE DCLX END-EXEC.\n"
       "           DISPLAY 'EXEC SQL INCLUDE DCLX END-EXEC'.\n",
       false,
       {"DISPLAY 'EXEC SQL INCLUDE DCLX END-EXEC'."},
       {"01  DCLX."},
       ""},
      {"not found",
       "       01  A PIC X.\n           EXEC SQL INCLUDE NOPE END-EXEC.\n",
       false,
       {"           EXEC SQL INCLUDE NOPE END-EXEC.\n"},
       {},
       "Copybook 'NOPE' not found in search paths: [" + dir_.string() +
           "] (EXEC SQL INCLUDE at line 2 of prog.cbl)"},
      {"not found beside a found one",
       "           EXEC SQL INCLUDE NOPE END-EXEC.\n           EXEC SQL INCLUDE DCLX END-EXEC.\n",
       false,
       {"           EXEC SQL INCLUDE NOPE END-EXEC.\n       01  DCLX."},
       {},
       "(EXEC SQL INCLUDE at line 1 of prog.cbl)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpansionOptions options = c.free ? free_form() : ExpansionOptions();
    options.source_name = "prog.cbl";
    const auto r = expand_copybooks(c.source, dirs(), options);
    for (const auto& text : c.present)
      EXPECT_NE(r.expanded_source.find(text), std::string::npos) << text << "\n"
                                                                 << r.expanded_source;
    for (const auto& text : c.absent)
      EXPECT_EQ(r.expanded_source.find(text), std::string::npos) << text << "\n"
                                                                 << r.expanded_source;
    const auto& warnings = r.statistics.warnings;
    if (c.warning.empty()) {
      EXPECT_TRUE(warnings.empty()) << warnings.front();
    } else {
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_NE(warnings.front().find(c.warning), std::string::npos) << warnings.front();
    }
    EXPECT_FALSE(r.missing_copybooks);
  }
  // An include whose member is not found is no copybook left out: a text
  // holding only such includes comes back as it stands.
  const std::string kept = numbered("000100     EXEC SQL INCLUDE NOPE END-EXEC.");
  EXPECT_EQ(expand_copybooks(kept, dirs()).expanded_source, kept);
  // The member's lines report the line of the include that brought them.
  const auto r = expand_copybooks(
      "       01  A PIC X.\n           EXEC SQL INCLUDE DCLX END-EXEC.\n       01  B PIC X.\n",
      dirs());
  const auto lines = support::splitlines_view(r.expanded_source);
  ASSERT_EQ(lines.size(), r.line_origins.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(std::string(lines[i]));
    if (lines[i].find("X-ID") != std::string_view::npos) {
      EXPECT_EQ(r.line_origins[i].line, 2);
      EXPECT_EQ(r.line_origins[i].copybook, 0);
      EXPECT_EQ(r.line_origins[i].copybook_line, 2);
    }
    if (lines[i].find("01  B") != std::string_view::npos) EXPECT_EQ(r.line_origins[i].line, 3);
  }
  // The cycle guard holds for includes as for COPY.
  book("SELFI", "           EXEC SQL INCLUDE SELFI END-EXEC.\n");
  try {
    expand_copybooks("           EXEC SQL INCLUDE SELFI END-EXEC.\n", dirs());
    FAIL();
  } catch (const CircularReferenceError& e) {
    EXPECT_EQ(e.chain, (std::vector<std::string>{"<main>", path("SELFI"), path("SELFI")}));
  }
}

TEST_F(Expand, SizeLimitHoldsAsTheTextGrows) {
  for (int i = 0; i < 40; ++i) {
    const std::string next = "D" + std::to_string(i + 1);
    book("D" + std::to_string(i), "COPY " + next + ".\nCOPY " + next + ".\n");
  }
  book("D40", "01 LEAF-ITEM PIC X(40) VALUE 'THE TEXT AT THE BOTTOM OF IT ALL'.\n");
  auto opts = free_form();
  opts.max_nesting_depth = 100;
  opts.max_total_size = 1 << 20;
  try {
    expand_copybooks("COPY D0.", dirs(), opts);
    FAIL();
  } catch (const TotalExpansionSizeExceededError& e) {
    EXPECT_EQ(e.limit, 1 << 20);
    EXPECT_GT(e.total, e.limit);
    EXPECT_LE(e.total, 2 * e.limit);
  }
}

// A copybook path that is a device or a FIFO is refused unread, whether
// its encoding is detected or given.
TEST_F(Expand, CopybookThatIsNoRegularFileIsRefused) {
  ASSERT_EQ(::mkfifo((dir_ / "PIPE.cpy").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "ZERO.cpy");
  for (const char* name : {"PIPE", "ZERO"}) {
    for (const std::optional<std::string>& encoding :
         {std::optional<std::string>(), std::optional<std::string>("utf-8")}) {
      try {
        read_file_with_encoding(path(name), encoding);
        ADD_FAILURE() << name;
      } catch (const EncodingError& e) {
        EXPECT_NE(std::string(e.what()).find("Failed to read file: not a regular file: '" +
                                             path(name) + "'"),
                  std::string::npos)
            << e.what();
      }
    }
  }
}

TEST_F(Expand, SameCopybookTwiceIsReadOnce) {
  book("R", "01 R.\n");
  const auto r = expand_copybooks("COPY R.\nCOPY R.\n", dirs(), free_form());
  EXPECT_EQ(r.expanded_source, "01 R.\n\n01 R.\n\n");
  EXPECT_EQ(r.included_copybooks.size(), 1u);
}

TEST_F(Expand, SplicingAndLayout) {
  book("ONE", "01 ONE.");
  book("EMPTY", "");
  auto r = expand_copybooks("A COPY ONE. B\nCOPY EMPTY. COPY EMPTY.\n", dirs(), free_form());
  // A copybook copied after other text starts a line of its own; the text
  // after the statement stays on the copybook's last line.
  EXPECT_EQ(r.expanded_source, "A \n01 ONE. B\n \n");
  EXPECT_EQ(r.max_depth_reached, 1);
  // Fixed format: CR LF and CR become LF; a missing final line end stays
  // missing; a 72-column line stays.
  book("W", "       01 W PIC X.\n");
  const std::string l72 = "       01 " + std::string(62, 'Z');
  r = expand_copybooks("       COPY W.\r\n" + l72 + "\r\n       01 LAST.", dirs());
  EXPECT_EQ(r.expanded_source, "       01 W PIC X.\n\n" + l72 + "\n       01 LAST.");
  EXPECT_EQ(r.statistics.total_lines, 4);
}

TEST_F(Expand, SplicingNonAsciiTextKeepsEveryCharacter) {
  // Statement offsets count code points; the text around them is spliced
  // whole, and each line keeps its origin.
  book("ONE", "01 \u00dcNE.");
  const auto r =
      expand_copybooks("\u00c9 COPY ONE. \u00fc\n\u00df\nCOPY ONE. \u00e0\n", dirs(), free_form());
  EXPECT_EQ(r.expanded_source, "\u00c9 \n01 \u00dcNE. \u00fc\n\u00df\n01 \u00dcNE. \u00e0\n");
  ASSERT_EQ(r.line_origins.size(), 5u);
  EXPECT_EQ(r.line_origins[0].copybook, -1);
  EXPECT_EQ(r.line_origins[1].line, 1);
  EXPECT_EQ(r.line_origins[1].copybook, 0);
  EXPECT_EQ(r.line_origins[2].line, 2);
  EXPECT_EQ(r.line_origins[3].line, 3);
  EXPECT_EQ(r.line_origins[3].copybook, 0);
}

TEST_F(Expand, FreeFormKeepsItsColumns) {
  book("F", "01 F-REC PIC X(10).\n");
  // Text past column 72, "*" in column 7 and something in columns 1-6 are
  // all program text in free format.
  const std::string past72 =
      "       01 WS-LONG-NAME-" + std::string(50, 'A') + " PIC X(5) VALUE 'AB'.";
  const std::string src =
      "ID DIVISION.\nPROGRAM-ID. FREEP.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n" + past72 +
      "\nCOPY F.\n      *> a comment\nPROCEDURE DIVISION.\n" + "    DISPLAY 'HELLO' F-REC" +
      std::string(60, ' ') + "WS-LONG-NAME-" + std::string(50, 'A') + ".\n    STOP RUN.\n";
  const auto r = expand_copybooks(src, dirs(), free_form());
  EXPECT_NE(r.expanded_source.find(past72 + "\n01 F-REC PIC X(10).\n\n      *> a comment\n"),
            std::string::npos);
  const frontend::ParseResult parsed = frontend::parse_cobol_with_expansion(
      src, "free.cbl", dirs(), 100, false, {}, DialectType::IBM_FLAVOR,
      ErrorRecoveryMode::COLLECT_ALL, true);
  EXPECT_TRUE(parsed.errors.empty()) << parsed.errors.size();
  ASSERT_TRUE(parsed.ast);
  EXPECT_EQ(parsed.ast->find_field_model("WS-LONG-NAME-*").size(), 1u);
  EXPECT_EQ(parsed.ast->find_field_model("F-REC").size(), 1u);
}

// A literal continued in a copybook keeps its value when REPLACING makes
// the words before it longer or shorter (cobc joins the literal before it
// replaces): it is written back continued at column 72 again.
TEST_F(Expand, ContinuedLiteralKeepsItsValueUnderReplacing) {
  // Each literal is cut at column 72 and continued once, or twice.
  const auto continued = [](const std::string& head, const std::string& value) {
    std::string text = head + "'";
    std::size_t used = 0;
    std::string line = text;
    std::string out;
    while (used < value.size()) {
      const std::size_t room = 72 - line.size();
      line += value.substr(used, room);
      used += std::min(room, value.size() - used);
      if (used < value.size()) {
        out += line + "\n";
        line = "      -    '";
      }
    }
    return out + line + "'.\n";
  };
  const std::string once(80, 'K'), twice = std::string(60, 'M') + std::string(60, 'N');
  // A continuation line that ends before column 72: the blanks up to it
  // are the literal's.
  const std::string head = "           05 TAG-S PIC X(100) VALUE '";
  const std::string as(72 - head.size(), 'A');
  const std::string short_middle = as + "BB" + std::string(72 - 14, ' ') + "CC";
  book("CLIT", "       01  TAG-G.\n" + continued("           05 TAG-F PIC X(80) VALUE ", once) +
                   continued("           05 TAG-T PIC X(120) VALUE ", twice) + head + as +
                   "\n      -    'BB\n      -    'CC'.\n           05 TAG-END PIC X.\n");
  for (const char* by : {"A-MUCH-LONGER-NAME-OF-A-FIELD", "Q", "TAG"}) {
    SCOPED_TRACE(by);
    const std::string src =
        "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. P.\n       DATA DIVISION.\n"
        "       WORKING-STORAGE SECTION.\n       COPY CLIT REPLACING LEADING ==TAG==\n"
        "           BY ==" +
        std::string(by) + "==.\n       PROCEDURE DIVISION.\n           STOP RUN.\n";
    const frontend::ParseResult r = frontend::parse_cobol_with_expansion(src, "p.cbl", dirs());
    ASSERT_TRUE(r.ast);
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    for (const auto& [field, value] :
         {std::pair{"-F", once}, std::pair{"-T", twice}, std::pair{"-S", short_middle},
          std::pair{"-END", std::string()}}) {
      const auto items = r.ast->find_field_model(by + std::string(field));
      ASSERT_EQ(items.size(), 1u) << field;
      if (!value.empty()) EXPECT_EQ(items[0]->initial_value(), "\"" + value + "\"") << field;
    }
  }
}

TEST_F(Expand, ReplacingPastColumn72IsRefitted) {
  // Each replacement adds six characters; the period would fall past 72.
  book("P",
       "       05 :T:-A PIC X(10) VALUE SPACES.              \n"
       "       05 :T:-B PIC X(40) VALUE 'A LONG LITERAL WITH  BLANKS'.\n");
  const auto r = expand_copybooks(
      "       01 REC.\n       COPY P REPLACING ==:T:== BY ==LONGERNAME==.\n", dirs());
  for (const auto& line : support::split(r.expanded_source, "\n"))
    EXPECT_LE(support::rstrip(line).size(), 72u) << line;
  EXPECT_NE(r.expanded_source.find("'A LONG LITERAL WITH  BLANKS'."), std::string::npos);
  EXPECT_NE(r.expanded_source.find("LONGERNAME-B"), std::string::npos);
}

TEST_F(Expand, CopybookEncodings) {
  // UTF-16 with a byte-order mark, code page 037 by detection, Latin-1 as
  // configured.
  std::string u16 = "\xFF\xFE";
  for (char c : std::string("       01 U16 PIC X.\n")) u16 += std::string{c, '\0'};
  book("U16", u16);
  const std::string ebcdic = std::string(7, '\x40') + "\xF0\xF1\x40\xC5\xC2\xC3\x4B\x15";
  book("EBC", ebcdic);
  book("LAT", "      * caf\xE9\n       01 LAT.\n");
  clear_file_cache();
  auto r = expand_copybooks("       COPY U16.\n       COPY EBC.\n", dirs());
  EXPECT_EQ(r.expanded_source, "       01 U16 PIC X.\n\n       01 EBC.\n\n");
  EXPECT_TRUE(r.statistics.warnings.empty());
  ExpansionOptions latin;
  latin.encoding = "latin-1";
  r = expand_copybooks("       COPY LAT.\n", dirs(), latin);
  EXPECT_TRUE(r.statistics.warnings.empty());
  // Undetected Latin-1 is read with a reported loss; strict refuses it.
  book("LAT2", "       01 CAF\xC9.\n");
  r = expand_copybooks("       COPY LAT2.\n", dirs());
  ASSERT_EQ(r.statistics.warnings.size(), 1u);
  EXPECT_EQ(r.statistics.warnings[0].rfind("Lossy decode of '" + path("LAT2") + "' as ascii: 1", 0),
            0u);
  ExpansionOptions strict;
  strict.encoding_errors = "strict";
  EXPECT_THROW(expand_copybooks("       COPY LAT2.\n", dirs(), strict), EncodingError);
  // An unknown configured code page is named in a warning.
  ExpansionOptions unknown;
  unknown.encoding = "cp-nonesuch";
  r = expand_copybooks("       COPY LAT.\n", dirs(), unknown);
  ASSERT_FALSE(r.statistics.warnings.empty());
  EXPECT_NE(r.statistics.warnings[0].find("'cp-nonesuch'"), std::string::npos);
  clear_file_cache();
}

TEST_F(Expand, CopybookKeepsItsOwnColumnsAndNoByteOrderMark) {
  book("REC", "       01 REC.\n          05 R1 PIC X.\n");
  book("BOM", "\xEF\xBB\xBF       01 B PIC X.\n");
  // However far the COPY statement is indented, the copybook's first line
  // stands where the copybook puts it; after other text on its line too,
  // on a line of its own.
  auto r = expand_copybooks("               COPY REC.\n       01 A PIC X. COPY BOM.\n", dirs());
  EXPECT_EQ(
      r.expanded_source,
      "       01 REC.\n          05 R1 PIC X.\n\n       01 A PIC X. \n       01 B PIC X.\n\n");
  // The mark goes with a named encoding as with a detected one, and before
  // the main text.
  ExpansionOptions utf8;
  utf8.encoding = "utf-8";
  clear_file_cache();
  r = expand_copybooks("\xEF\xBB\xBF       COPY BOM.\n", dirs(), utf8);
  EXPECT_EQ(r.expanded_source, "       01 B PIC X.\n\n");
  clear_file_cache();
}

TEST_F(Expand, ValidationWarnings) {
  book("LEVEL", "           05 X PIC X.\n");
  book("CTRL", "       01 C PIC X VALUE '\x01'.\n");
  ExpansionOptions levels;
  levels.validate_levels = true;
  auto r = expand_copybooks("       COPY LEVEL.\n", dirs(), levels);
  EXPECT_EQ(r.statistics.warnings, std::vector<std::string>{"Copybook '" + path("LEVEL") +
                                                            "' begins at level 5 but no group "
                                                            "item precedes its COPY statement"});
  r = expand_copybooks("       01 G.\n       COPY LEVEL.\n", dirs(), levels);
  EXPECT_TRUE(r.statistics.warnings.empty());
  r = expand_copybooks("       01 G.\n       COPY CTRL.\n", dirs());
  EXPECT_EQ(r.statistics.warnings.size(), 1u);
  ExpansionOptions quiet;
  quiet.validate_content = false;
  EXPECT_TRUE(expand_copybooks("       COPY CTRL.\n", dirs(), quiet).statistics.warnings.empty());
}

TEST_F(Expand, ParseWithExpansionMergesWarnings) {
  // A copybook whose decode is lossy warns; the parse gets the warning once.
  book("LOSSY", "       01 L PIC X.      *> caf\xE9\n");
  clear_file_cache();
  const std::string src =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. P.\n       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n       COPY LOSSY.\n       COPY LOSSY REPLACING ==L== BY "
      "==M==.\n"
      "       PROCEDURE DIVISION.\n           STOP RUN.\n";
  const auto r = frontend::parse_cobol_with_expansion(src, "p.cbl", dirs());
  EXPECT_TRUE(r.errors.empty());
  EXPECT_EQ(std::count_if(r.warnings.begin(), r.warnings.end(),
                          [](const std::string& w) { return w.rfind("Lossy decode", 0) == 0; }),
            1);
  EXPECT_THROW(frontend::parse_cobol_with_expansion("       COPY NOPE.\n", "p.cbl", dirs()),
               CopybookNotFoundError);
  clear_file_cache();
}

TEST(FrontEnd, BlanksUnexpandedCopyAndAppliesReplace) {
  const std::string src =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. P.\n       DATA DIVISION.\n"
      "       WORKING-STORAGE SECTION.\n       COPY MISSING REPLACING ==X== BY ==Y==.\n"
      "      *> don't let this apostrophe hide the REPLACE below\n"
      "       REPLACE ==:N:== BY ==WS-NAME==.\n       01 :N: PIC X(4).\n       REPLACE OFF.\n"
      "       PROCEDURE DIVISION.\n           MOVE 'ABCD' TO WS-NAME.\n           STOP RUN.\n";
  const frontend::ParseResult r = frontend::parse_cobol(src, "p.cbl");
  EXPECT_TRUE(r.errors.empty());
  ASSERT_TRUE(r.ast);
  EXPECT_EQ(r.ast->find_field_model("WS-NAME").size(), 1u);
  EXPECT_NE(
      std::find(r.warnings.begin(), r.warnings.end(),
                "COPY MISSING was not expanded; its content is omitted from the parsed program"),
      r.warnings.end());
}

TEST(ExpandCorpus, EveryProgramExpands) {
  KORVANE_REQUIRE_CORPUS();
  const fs::path root = testing::corpus_dir();
  // The CICS and MQ system copybooks ship with those products, and the DB2
  // host structures their programs include are generated from the catalog
  // (DCLGEN); empty stand-ins take their place.
  const fs::path stubs =
      fs::temp_directory_path() / ("korvane_stubs_" + std::to_string(::getpid()));
  fs::create_directories(stubs);
  for (const char* name : {"DFHAID", "DFHBMSCA", "CMQGMOV", "CMQMDV", "CMQODV", "CMQPMOV", "CMQTML",
                           "CMQV", "DCLTRTYP", "DCLTRCAT", "AUTHFRDS"})
    std::ofstream(stubs / (std::string(name) + ".cpy")) << "";
  std::vector<std::string> dirs;
  std::vector<fs::path> programs;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_directory() && entry.path().filename().string().rfind("cpy", 0) == 0)
      dirs.push_back(entry.path().string());
    if (entry.is_regular_file() && entry.path().extension() == ".cbl")
      programs.push_back(entry.path());
  }
  std::sort(dirs.begin(), dirs.end());
  dirs.push_back(stubs.string());
  PathResolver resolver([&] {
    CopybookSearchPath c;
    c.directories = dirs;
    return c;
  }());
  ExpansionOptions opts;
  opts.lib_finder = &resolver;
  for (const auto& program : programs) {
    const std::string src = testing::read_file(program);
    CopybookExpansion r;
    ASSERT_NO_THROW(r = expand_copybooks(src, dirs, opts)) << program;
    EXPECT_TRUE(r.statistics.warnings.empty()) << program;
    CopyStatementLexer left(r.expanded_source, "<expanded>");
    EXPECT_TRUE(left.tokenize_copy_statements().empty()) << program;
  }
  fs::remove_all(stubs);
}

}  // namespace
}  // namespace korvane::preprocess
