// Fixed-format detection, line splitting and normalisation.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/support/text.hpp"
#include "test_paths.hpp"

namespace korvane::preprocess {
namespace {

// Tests how fixed-layout source is cut into physical lines, recognised among free-format text, and
// rewritten as text with the same number of lines. Inputs are mostly built with fx, which puts a
// six-character sequence area before the indicator, so the indicator stands in column 7 and
// program text starts in column 8. The results are cut into lines again and compared one by one;
// seven blanks at the start of an expected line replace the sequence area and the indicator. Later
// detection tests pass the detector's line list and irregular indexes on to normalisation, which
// must give the same text as without them.
std::string fx(char indicator, const std::string& text, const std::string& seq = "000100") {
  return seq + std::string(1, indicator) + text;
}

// Copies each view into its own string, because callers pass the temporary returned by
// normalize_fixed_format. That temporary dies at the end of the full expression, and plain views
// into it would dangle.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  for (auto v : support::splitlines_view(text)) out.emplace_back(v);
  return out;
}

TEST(SplitPhysicalLines, EveryBoundaryOnceAndNoTrailingEmptyLine) {
  // Empty input has no line at all, while a lone line feed ends one empty line. The two must not
  // be confused when line counts are compared.
  EXPECT_TRUE(support::splitlines_view("").empty());
  EXPECT_EQ(lines_of("\n"), (std::vector<std::string>{""}));
  // CR LF counts as one boundary, so no empty line appears between A and B. The literals further
  // down are split after \x1c, \x1d and \x1e because a hex escape takes in all hex digits that
  // follow, and D, E and F are hex digits.
  EXPECT_EQ(lines_of("A\r\nB\rC\nD"), (std::vector<std::string>{"A", "B", "C", "D"}));
  // A form feed and the other separators are no line ends to the compiler.
  EXPECT_EQ(lines_of("A\vB\fC\x1c"
                     "D\x1d"
                     "E\x1e"
                     "F\n\f"),
            (std::vector<std::string>{"A\vB\fC\x1c"
                                      "D\x1d"
                                      "E\x1e"
                                      "F",
                                      "\f"}));
  // NEL and the Unicode line and paragraph separators stay inside the line. The first line feed
  // ends that line and the second ends an empty one; nothing follows, so there are two lines and
  // not three.
  EXPECT_EQ(lines_of("A\u0085B\u2028C\u2029D\n\n"),
            (std::vector<std::string>{"A\u0085B\u2028C\u2029D", ""}));
  // U+2027 shares its first two UTF-8 bytes, E2 80, with U+2028, so a test of the lead bytes alone
  // could not tell them apart.
  EXPECT_EQ(lines_of("\u00E9\u2027X"), (std::vector<std::string>{"\u00E9\u2027X"}));
}

TEST(CommentIndicators, TheSixCharacters) {
  // The size and the loop below pin the set together: six distinct characters are accepted and
  // there are six entries, so adding an indicator has to change this test too.
  EXPECT_EQ(ALL_COMMENT_INDICATORS.size(), 6u);
  for (char32_t c : {U'*', U'/', U'D', U'd', U'V', U'v'}) EXPECT_TRUE(is_comment_indicator(c));
  // The hyphen marks a continuation, not a comment. U+00C4 is D (0x44) with the top bit set, so a
  // lookup that narrowed the character to seven bits would wrongly accept it.
  for (char32_t c : {U' ', U'-', U'X', U'\0', U'\u00C4'}) EXPECT_FALSE(is_comment_indicator(c));
}

// TITLE with a literal closed on its line, and an optional period, is the
// listing directive; anything more on the line, or a literal left open,
// keeps the line program text.
TEST(TitleDirective, OnlyTheWholeDirectiveLine) {
  // A doubled apostrophe stays inside the literal, so IT''S closes at the last quote, and '' is a
  // complete empty literal. Case, leading blanks and trailing blanks make no difference.
  for (const char* text : {"TITLE 'PAYROLL'", "    title \"A\".", "TITLE 'IT''S'.  ", "TITLE ''"})
    EXPECT_TRUE(is_title_directive(text)) << text;
  // The last text shows that the optional period must end the directive: a second literal after it
  // makes the line program text again.
  for (const char* text : {"TITLE", "TITLE X", "TITLE 'OPEN", "TITLE 'A' MOVE A TO B", "TITLES 'A'",
                           "DISPLAY 'TITLE'", "TITLE 'A'. 'B'"})
    EXPECT_FALSE(is_title_directive(text)) << text;
  const std::vector<std::string> lines = {fx(' ', "    DISPLAY A"), fx(' ', "TITLE 'PART 2'."),
                                          fx(' ', "    DISPLAY B.")};
  // The directive stands in the middle of a DISPLAY statement. It becomes an empty line rather
  // than being removed, so DISPLAY B keeps its line number.
  const std::vector<std::string> expect = {"           DISPLAY A", "", "           DISPLAY B."};
  EXPECT_EQ(lines_of(normalize_fixed_format(lines)), expect);
}

TEST(Normalize, KeepsLineCountColumnsAndBlanksComments) {
  // "12345" ends before column 7 and gives an empty line, but "123456 " reaches the indicator and
  // gives seven blanks. The long MOVE has 16 characters and 49 blanks, 65 in all, which fill
  // columns 8 to 72; SEQ00001 therefore starts in column 73 and is dropped, while the 49 blanks
  // are kept.
  const std::vector<std::string> lines = {
      fx(' ', "IDENTIFICATION DIVISION."),
      fx('*', " A COMMENT"),
      "12345",
      fx('/', ""),
      fx('D', "    DISPLAY X."),
      fx('v', "1.2"),
      fx(' ', "    MOVE A TO B." + std::string(49, ' ')) + "SEQ00001",
      "\t MOVE C TO D.",  // a tab expands to column 9
      "123456 ",
  };
  std::vector<std::string> warnings;
  const std::string out = normalize_fixed_format(lines, &warnings);
  EXPECT_TRUE(warnings.empty());
  const std::vector<std::string> expect = {
      "       IDENTIFICATION DIVISION.",
      "",
      "",
      "",
      "",
      "",
      "           MOVE A TO B." + std::string(49, ' '),
      "         MOVE C TO D.",
      "       ",
  };
  EXPECT_EQ(lines_of(out), expect);
}

TEST(Normalize, JoinsContinuedLiteralsAndWords) {
  // An open literal runs on to column 72. This line has 36 characters, so 36 blanks belong to the
  // literal before DEF is joined, and the quote that resumes it on the continuation line is
  // dropped. The comment line in between does not break the continuation.
  const std::string first = fx(' ', "    05 A PIC X(60) VALUE \"ABC");
  const std::vector<std::string> lines = {first, fx('*', " BETWEEN"), fx('-', "    \"DEF\"."),
                                          fx(' ', "    MOVE WS-LONG-"), fx('-', "    NAME TO X.")};
  const auto out = lines_of(normalize_fixed_format(lines));
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], "           05 A PIC X(60) VALUE \"ABC" + std::string(72 - first.size(), ' ') +
                        "DEF\".");
  EXPECT_EQ(out[1], "");
  // A line whose text was joined to an earlier one keeps its seven-blank prefix, unlike a comment
  // line, which becomes empty. Both still count as a line.
  EXPECT_EQ(out[2], "       ");
  // A continued word is joined without padding and without the leading blanks of the continuation,
  // so WS-LONG- and NAME become one word.
  EXPECT_EQ(out[3], "           MOVE WS-LONG-NAME TO X.");
  EXPECT_EQ(out[4], "       ");

  // Without merging the continuation stays on its own line.
  const auto plain = lines_of(normalize_fixed_format(lines, nullptr, false));
  // The literal is not padded to column 72 here, and the continuation keeps its opening quote; its
  // hyphen in column 7 becomes a blank.
  EXPECT_EQ(plain[0], "           05 A PIC X(60) VALUE \"ABC");
  EXPECT_EQ(plain[2], "           \"DEF\".");
}

// A continuation line that opens a literal after one closed on the line it
// continues starts a second literal; a quote in column 72 answered by two
// quotes is one quote inside the literal, which goes on.
TEST(Normalize, ContinuationAfterAClosedLiteral) {
  // Ten characters up to the opening quote, 54 letters and a closing quote make 65, so the last
  // quote falls exactly in column 72. There it may close the literal or be the first half of a
  // doubled quote, and only the continuation line decides which.
  const std::string to_72 = "    MOVE \"" + std::string(54, 'A') + "\"";
  struct Case {
    const char* name;
    std::string continued, continuation, joined;
  };
  // After a closed literal exactly one blank separates the two, however many stood around the
  // break: eight before "Y" and three after 'X' both end as one. In the doubled case the first
  // quote of the continuation resumes the literal and is dropped, and the second pairs with the
  // one in column 72.
  const Case cases[] = {
      {"quotes", "    DISPLAY \"X\"", "        \"Y\".", "           DISPLAY \"X\" \"Y\"."},
      {"apostrophes", "    DISPLAY 'X'   ", "    'Y'.", "           DISPLAY 'X' 'Y'."},
      {"closing quote in column 72", to_72, "    \"B\" TO C.", "       " + to_72 + " \"B\" TO C."},
      {"doubled quote across column 72", to_72, "    \"\"B\" TO C.",
       "       " + to_72 + "\"B\" TO C."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = lines_of(normalize_fixed_format(
        std::vector<std::string>{fx(' ', c.continued), fx('-', c.continuation)}));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], c.joined);
  }
}

TEST(Normalize, ContinuedBlankLineAndLinesBeforeTheFirstCode) {
  // A continued word on a line of blanks loses the blanks, the seven of the
  // prefix too; lines before the first code line stay empty.
  const std::vector<std::string> lines = {"", fx('*', " NOTE"), fx(' ', "    "),
                                          fx('-', "    WORD."), fx(' ', "    NEXT.")};
  EXPECT_EQ(lines_of(normalize_fixed_format(lines)),
            (std::vector<std::string>{"", "", "WORD.", "       ", "           NEXT."}));
}

// Each continued line is padded on its own. The first has 19 characters and gives 53 blanks, the
// second has 14 and gives 58, and all of them are part of the literal's value.
TEST(Normalize, LiteralOverThreeLinesKeepsEachLinesBlanks) {
  const std::string first = fx(' ', "    MOVE 'AB");
  const std::string second = fx('-', "    'CD");
  const auto out = lines_of(
      normalize_fixed_format(std::vector<std::string>{first, second, fx('-', "    'EF' TO X.")}));
  EXPECT_EQ(out[0], "           MOVE 'AB" + std::string(72 - first.size(), ' ') + "CD" +
                        std::string(72 - second.size(), ' ') + "EF' TO X.");
}

TEST(Normalize, FailuresAndWarnings) {
  // A continuation needs an earlier code line to join, so one at the very start is an error rather
  // than a line of its own.
  EXPECT_THROW(normalize_fixed_format(std::vector<std::string>{fx('-', "    \"X\".")}),
               FixedFormatError);
  // The literal opened with an apostrophe is still open at the end of the first line, so the next
  // must resume it with the same character. CD starts without one.
  const std::vector<std::string> resumes_without_quote = {fx(' ', "    MOVE 'AB"),
                                                          fx('-', "    CD' TO X.")};
  try {
    normalize_fixed_format(resumes_without_quote);
    FAIL() << "no error";
  } catch (const FixedFormatError& e) {
    EXPECT_EQ(std::string(e.what()), "Continuation line 2 does not resume the open literal with '");
  }
  // The missing quote matters only when lines are merged; with merging off the same input is
  // accepted.
  EXPECT_NO_THROW(normalize_fixed_format(resumes_without_quote, nullptr, false));

  // Unknown indicators do not stop the run. Warnings carry line numbers counted from 1 over
  // physical lines, so the regular line in the middle still takes number 2.
  std::vector<std::string> warnings;
  normalize_fixed_format(std::vector<std::string>{fx('$', "SET X"), fx(' ', "A."), fx('%', "")},
                         &warnings);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "Line 1: indicator '$' in column 7 is not a known indicator; read as a "
                          "blank",
                          "Line 3: indicator '%' in column 7 is not a known indicator; read as a "
                          "blank"}));
}

// Where text joined from continuation lines stood, and the map that puts
// locations back there.
TEST(Normalize, JoinedTextsAndTheirPlaces) {
  const std::string first = fx(' ', "    MOVE 'AB");
  const std::vector<std::string> owned = {
      first, fx('-', "    'CD' TO X."), fx(' ', "    MOVE WS-LONG-"), fx('-', "      NAME TO Y.")};
  // The views point into owned, so owned must outlive them and must not change while they are in
  // use.
  const std::vector<std::string_view> lines(owned.begin(), owned.end());
  std::vector<JoinedText> joined;
  NormalizeOptions options;
  // The list is handed over as a pointer and filled during the call. Each entry pairs a place in
  // the output with the place in the source where the joined text began.
  options.joined = &joined;
  const auto out = lines_of(normalize_fixed_format(lines, nullptr, options));
  ASSERT_EQ(joined.size(), 2u);
  // The literal runs to column 72; "CD' TO X." follows from column 73 and
  // stood at column 13 of line 2.
  EXPECT_EQ(out[0].substr(72), "CD' TO X.");
  EXPECT_EQ(joined[0].line, 1);
  EXPECT_EQ(joined[0].column, 73);
  EXPECT_EQ(joined[0].source_line, 2);
  EXPECT_EQ(joined[0].source_column, 13);
  // A continued word resumes at the first non-blank (column 14).
  EXPECT_EQ(out[2], "           MOVE WS-LONG-NAME TO Y.");
  EXPECT_EQ(joined[1].line, 3);
  EXPECT_EQ(joined[1].column, 25);
  EXPECT_EQ(joined[1].source_line, 4);
  EXPECT_EQ(joined[1].source_column, 14);

  JoinedTextMap places(joined);
  struct Place {
    int line, column, want_line, want_column;
  };
  // In order, then backwards: the cursor backs up.
  for (const Place& p : {Place{1, 12, 1, 12}, Place{1, 76, 2, 16}, Place{2, 8, 2, 8},
                         Place{3, 12, 3, 12}, Place{3, 30, 4, 19}, Place{1, 78, 2, 18}}) {
    // relocate overwrites both arguments, so it works on copies and the original place stays
    // available for the failure message.
    int line = p.line, column = p.column;
    places.relocate(line, column);
    EXPECT_EQ(std::make_pair(line, column), std::make_pair(p.want_line, p.want_column))
        << p.line << ":" << p.column;
  }
}

TEST(Normalize, DebuggingLinesAndSourceFormatDirectives) {
  // The SOURCE-COMPUTER sentence has no period on its first line, so the clause is found only if
  // the search goes on to the next line. The free-format part in the middle checks that lines are
  // read by the layout in force at that point.
  const std::vector<std::string> owned = {fx(' ', "ENVIRONMENT DIVISION."),
                                          fx(' ', "CONFIGURATION SECTION."),
                                          fx(' ', "SOURCE-COMPUTER. IBM-370"),
                                          fx(' ', "    WITH DEBUGGING MODE."),
                                          fx('D', "    DISPLAY X."),
                                          fx(' ', ">>SOURCE FORMAT IS FREE"),
                                          "DISPLAY Y.",
                                          "  >>SOURCE FIXED",
                                          fx('d', "    DISPLAY Z.")};
  const std::vector<std::string_view> lines(owned.begin(), owned.end());
  EXPECT_TRUE(declares_debugging_mode(lines));
  NormalizeOptions options;
  options.debugging_lines = true;
  const auto out = lines_of(normalize_fixed_format(lines, nullptr, options));
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out[4], "           DISPLAY X.");
  EXPECT_EQ(out[5], "");
  // Between the two directives a line is taken whole from column 1, with no sequence area cut off.
  // The directive lines themselves become empty, so the count stays nine.
  EXPECT_EQ(out[6], "DISPLAY Y.");
  EXPECT_EQ(out[7], "");
  EXPECT_EQ(out[8], "           DISPLAY Z.");
  // Without the clause debugging lines are comments.
  const std::vector<std::string_view> plain(lines.begin(), lines.begin() + 3);
  EXPECT_FALSE(declares_debugging_mode(plain));
  EXPECT_EQ(lines_of(normalize_fixed_format(lines))[4], "");
  // A DEBUGGING word after the paragraph is not the clause.
  const std::vector<std::string> later = {fx(' ', "SOURCE-COMPUTER. IBM-370."),
                                          fx(' ', "OBJECT-COMPUTER. DEBUGGING.")};
  EXPECT_FALSE(declares_debugging_mode(std::vector<std::string_view>(later.begin(), later.end())));
  // A later directive counts even when the text does not start in fixed layout, and the word IS
  // may be left out.
  EXPECT_TRUE(switches_to_fixed_format("A.\n  >>SOURCE FORMAT IS FIXED\nB.\n"));
  EXPECT_TRUE(switches_to_fixed_format("A.\n\t>>SOURCE FORMAT FIXED\nB.\n"));
  // A directive may start in the indicator column: it stays a directive, and
  // >>SOURCE written there switches the layout.
  const std::vector<std::string> col7 = {"000100>>CALLINTERFACE STATIC",
                                         "000200>>SOURCE FORMAT FREE", "DISPLAY Y.",
                                         "\t>>SOURCE FORMAT FIXED", fx(' ', "    DISPLAY Z.")};
  std::vector<std::string> col7_warnings;
  const auto col7_out = lines_of(normalize_fixed_format(col7, &col7_warnings));
  ASSERT_EQ(col7_out.size(), 5u);
  EXPECT_EQ(col7_out[0], "      >>CALLINTERFACE STATIC");
  EXPECT_EQ(col7_out[1], "");
  EXPECT_EQ(col7_out[2], "DISPLAY Y.");
  EXPECT_EQ(col7_out[3], "");
  EXPECT_EQ(col7_out[4], "           DISPLAY Z.");
  EXPECT_TRUE(col7_warnings.empty());
  // Neither a switch to free format nor another directive counts as a switch to fixed format.
  EXPECT_FALSE(switches_to_fixed_format("A.\n>>SOURCE FREE\n>>IF X DEFINED\n"));
}

// The clause is looked for up to the first DATA or PROCEDURE DIVISION
// header, which starts in area A; a comment entry that names a division
// does not end the search.
TEST(Normalize, DebuggingModeBehindCommentEntries) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool declared;
  };
  const std::string clause = "SOURCE-COMPUTER. IBM-370 WITH DEBUGGING MODE.";
  // In the first case DATA DIVISION stands inside a sentence, and PROCEDURE DIVISION starts in
  // column 12, beyond area A (columns 8 to 11), so neither ends the search. In the other two the
  // header starts in column 8 and hides the clause that follows.
  const Case cases[] = {
      {"divisions named in REMARKS",
       {fx(' ', "REMARKS. READS THE DATA DIVISION. OF THE"),
        fx(' ', "    PROCEDURE DIVISION. TABLES."), fx(' ', "ENVIRONMENT DIVISION."),
        fx(' ', clause)},
       true},
      {"a DATA DIVISION header first",
       {fx(' ', "DATA DIVISION."), fx(' ', "ENVIRONMENT DIVISION."), fx(' ', clause)},
       false},
      {"a PROCEDURE DIVISION header first",
       {fx(' ', "PROCEDURE DIVISION."), fx(' ', clause)},
       false},
  };
  for (const Case& c : cases) {
    const std::vector<std::string_view> lines(c.lines.begin(), c.lines.end());
    EXPECT_EQ(declares_debugging_mode(lines), c.declared) << c.name;
  }
}

TEST(Normalize, ErrorNamesItsLine) {
  const std::vector<std::string> lines = {fx(' ', "    MOVE A."), fx(' ', "    MOVE 'AB"),
                                          fx('-', "    CD' TO X.")};
  try {
    normalize_fixed_format(lines);
    FAIL() << "no error";
  } catch (const FixedFormatError& e) {
    EXPECT_EQ(e.line, 3);
  }
}

TEST(DetectFixedFormat, Layouts) {
  struct Case {
    std::string name;
    std::string text;
    bool fixed;
  };
  // Several cases differ in one feature only. The MOVE line with text past column 80 is free
  // format with a blank sequence area and fixed with a number in it. Weight matters as well as
  // count: 30 numbered lines outvote one stray line, yet 40 indented statements do not outvote a
  // few lines that start in columns 1 to 5.
  const Case cases[] = {
      {"empty", "", false},
      {"sequence numbers", fx(' ', "IDENTIFICATION DIVISION.") + "\n" + fx(' ', "PROGRAM-ID. X."),
       true},
      {"blank sequence area and comments",
       "      * NOTE\n       IDENTIFICATION DIVISION.\n       PROGRAM-ID. X.\n", true},
      {"code indented past column 7 only", "           MOVE A TO B.\n", true},
      {"alphanumeric sequence area", "AB0010 IDENTIFICATION DIVISION.\nAB0020*NOTE\n", true},
      {"free format from column 1",
       "IDENTIFICATION DIVISION.\nPROGRAM-ID. X.\nPROCEDURE DIVISION.\n    DISPLAY 'A'.\n", false},
      {"free format floating comments", "*> note\n   *> more\n", false},
      {"fixed format with floating comments in column 7",
       "      *> note\n       IDENTIFICATION DIVISION.\n      *> more\n       PROGRAM-ID. X.\n",
       true},
      {"free format level numbers", "01 REC.\n   05 A PIC X.\n   05 B PIC X.\n", false},
      {"free format with many indented statements",
       "PROCEDURE DIVISION.\n" +
           [] {
             std::string s;
             // These statements start in column 12, which suits either layout, so repeating them
             // 40 times must not drown the lines that only free format explains.
             for (int i = 0; i < 40; ++i) s += "           DISPLAY 'LINE'.\n";
             return s;
           }() +
           "MAIN-PARA.\n    STOP RUN.\n",
       false},
      {"text past column 80", fx(' ', "MOVE A TO B.", "      ") + std::string(80, ' ') + "MORE\n",
       false},
      {"a numbered line past column 80", fx(' ', "MOVE A TO B.") + std::string(80, ' ') + "MORE\n",
       true},
      // Sequence numbers say fixed layout even where every card runs past
      // column 80 (cobc reads each to column 72).
      {"sequence numbers on long lines",
       "000100 IDENTIFICATION DIVISION." + std::string(60, ' ') + "X\n000200 PROGRAM-ID. X." +
           std::string(60, ' ') + "X\n",
       true},
      {"sequence numbers on long lines with a tab",
       "000100 IDENTIFICATION DIVISION.\t" + std::string(60, ' ') + "X\n000200 PROGRAM-ID. X." +
           std::string(60, ' ') + "X\n",
       true},
      {"fixed with one stray line",
       [] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += fx(' ', "    DISPLAY 'X'.") + "\n";
         return s + "STRAY TEXT\n";
       }(),
       true},
  };
  for (const auto& c : cases) EXPECT_EQ(_detect_fixed_format(c.text), c.fixed) << c.name;
}

// Small programs the compiler reads in its default, fixed, reference format
// (each checked so), and programs it reads only as free format. The fixed
// ones carry little evidence (few comments, no sequence numbers) beside a
// line that runs past column 80 or a byte no layout explains.
TEST(DetectFixedFormat, FixedProgramsWithLittleEvidence) {
  // Sixty blanks push what follows out of the program text area. After the 23 characters of an
  // indented DISPLAY 'A'. it starts in column 84; after the 18 of an indented PROGRAM-ID. it
  // starts in column 79.
  const std::string pad(60, ' ');
  // These lines have blank sequence areas and no comments, so their indentation is the main sign
  // of fixed layout. The same head comes out as free when a >>SOURCE FORMAT IS FREE line precedes
  // it.
  const std::string head =
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. T1.\n       PROCEDURE DIVISION.\n";
  struct Case {
    const char* name;
    std::string text;
    bool fixed;
  };
  // An opening SOURCE directive settles the layout, but one that follows fixed code does not undo
  // it, and one named inside a comment line has no effect. The answer is thus about how the text
  // begins.
  const Case cases[] = {
      {"a change tag in 73-80 and text past 80",
       head + "           DISPLAY 'A'." + pad + "CHG001  MORE TEXT\n           STOP RUN.\n", true},
      {"sequence numbers, a continued literal and a long line",
       "000100 IDENTIFICATION DIVISION.\n000200 PROGRAM-ID. T2.\n000300 PROCEDURE DIVISION.\n"
       "000400     DISPLAY 'AAAA\n000500-    'BBBB'." +
           pad + "CHG002  MORE TEXT\n000600     STOP RUN.\n",
       true},
      {"a debugging line and a long line",
       head + "      D    DISPLAY 'DEBUG'.\n           DISPLAY 'A'." + pad +
           "CHG003  MORE TEXT\n           STOP RUN.\n",
       true},
      {"tabs, a numbered empty line and a long line",
       head + "\tDISPLAY 'A'.\n000350\n\t    DISPLAY 'B'." + pad + "MORE TEXT\n\tSTOP RUN.\n",
       true},
      {"CRLF line ends and a long line",
       "       IDENTIFICATION DIVISION.\r\n       PROGRAM-ID. T1.\r\n       PROCEDURE "
       "DIVISION.\r\n           DISPLAY 'A'." +
           pad + "CHG004  MORE TEXT\r\n           STOP RUN.\r\n",
       true},
      {"an end-of-file mark after the last line",
       head + "           DISPLAY 'A'.\n           STOP RUN.\n\x1A", true},
      {"sequence numbers and an end-of-file mark",
       "000100 IDENTIFICATION DIVISION.\r\n000200 PROGRAM-ID. T2.\r\n000300 PROCEDURE "
       "DIVISION.\r\n000400     STOP RUN.\r\n\x1A",
       true},
      {"opens with >>SOURCE FORMAT IS FIXED",
       "       >>SOURCE FORMAT IS FIXED\n" + head + "           DISPLAY 'A'." + pad +
           "MORE TEXT\n           STOP RUN.\n",
       true},
      {"a comment line that names a directive",
       "000100* >>SOURCE FORMAT IS FREE\n000200 IDENTIFICATION DIVISION.\n000300 PROGRAM-ID. T1.\n"
       "000400 PROCEDURE DIVISION.\n000500     STOP RUN.\n",
       true},
      {"switches to free format after a fixed part",
       head + "           DISPLAY 'A'.\n       >>SOURCE FORMAT IS FREE\nDISPLAY 'B'.\n*> note\n"
              "DISPLAY 'C'.\nSTOP RUN.\n",
       true},
      {"free format from column 1 with a long line",
       "IDENTIFICATION DIVISION.\nPROGRAM-ID. T1.\nPROCEDURE DIVISION.\n*> note\n    DISPLAY "
       "'A'." +
           pad + "*> MORE TEXT\n    STOP RUN.\n",
       false},
      {"opens with >>SOURCE FORMAT IS FREE", ">>SOURCE FORMAT IS FREE\n" + head + "STOP RUN.\n",
       false},
      {"opens with a tab-indented >>SOURCE FORMAT FREE",
       "\t>>SOURCE FORMAT FREE\nIDENTIFICATION DIVISION.\nPROGRAM-ID. T1.\nPROCEDURE "
       "DIVISION.\n    DISPLAY 'A'.\n",
       false},
      {"directives in column 7",
       "      >>DEFINE DBG AS 1\n" + head +
           "      >>IF DBG = 1\n           DISPLAY 'A'.\n"
           "      >>END-IF\n      D    DISPLAY 'B'.\n      *    NOTE\n           STOP RUN.\n",
       true},
      // A CBL or PROCESS card may start in any of columns 1-7: its words
      // there are no free-format program text.
      {"CBL and PROCESS cards from column 1",
       "CBL NOADV,APOST\n  PROCESS X\n000100 PROCESS TRUNC(BIN)\n" + head +
           "           STOP RUN.\n",
       true},
      {"change tags with blanks in columns 1-6",
       "CHG 01 IDENTIFICATION DIVISION.\n       PROGRAM-ID. T1.\nCHG 01*NOTE\n       "
       "PROCEDURE DIVISION.\nCHG 01     DISPLAY 'A'.\nMR  12     DISPLAY 'B'.\n           STOP "
       "RUN.\n",
       true},
      {"only tagged lines", "CHG 01 IDENTIFICATION DIVISION.\nCHG 01 PROGRAM-ID. T1.\n", true},
      {"free format with a blank column 7",
       "IDENTIFICATION DIVISION.\nPROGRAM-ID. T1.\nPROCEDURE DIVISION.\nMOVE A TO B.\nMOVE C TO "
       "D.\n",
       false},
      {"indented text that runs past column 72 on most lines",
       "       IDENTIFICATION DIVISION.\n       PROGRAM-ID." + pad +
           "T1.\n       PROCEDURE DIVISION.\n           DISPLAY" + pad +
           "'A'.\n           STOP RUN." + pad + "*> MORE TEXT\n",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_detect_fixed_format(c.text), c.fixed) << c.name;
    std::vector<std::string_view> lines;
    // Asking for the lines must not change the verdict, and the list must equal what the splitter
    // itself cuts.
    EXPECT_EQ(_detect_fixed_format(c.text, &lines), c.fixed) << c.name;
    EXPECT_EQ(lines, support::splitlines_view(c.text)) << c.name;
  }
}

TEST(DetectFixedFormat, EveryLineVotesAlikeOnBytesAndOnCodePoints) {
  // Lines cut at "\n" and at "\r\n" are read on their bytes: each line must
  // vote the same either way (U+2028, which sent a line to the general
  // column reader, ends no line). Three
  // probes tell its vote apart: alone (fixed or not), behind ten fixed lines
  // (free or not), and beside one free line and ten fixed ones (strong or
  // weak fixed).
  auto probes = [](const std::string& line, const char* end) {
    const std::string fixed10 = [&] {
      std::string s;
      for (int i = 0; i < 10; ++i) s += "000100*NOTE" + std::string(end);
      return s;
    }();
    return std::vector<bool>{_detect_fixed_format(line + end),
                             _detect_fixed_format(fixed10 + line + end),
                             _detect_fixed_format(fixed10 + "FREE" + end + line + end)};
  };
  // Hand-picked edges: lines that end before or at column 7, a blank inside the sequence area, a
  // digit or an unknown letter as indicator, and text against mere blanks in column 81.
  std::vector<std::string> lines = {"",
                                    "      ",
                                    "000100*NOTE",
                                    "      /X",
                                    "      *>X",
                                    "AB0010 X",
                                    "12 34 X",
                                    "X",
                                    "      -X",
                                    "      D X",
                                    "1234567",
                                    "      Q X",
                                    std::string(80, ' ') + "X",
                                    std::string(81, ' '),
                                    "000100 " + std::string(90, 'A')};
  // A constant seed makes the random lines the same on every run, so a failure can be repeated. It
  // must not be zero, because shifting and xoring zero yields zero for ever.
  std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // The punctuation includes the neighbours of the digit and letter ranges in ASCII (/ and :, @
  // and [, ` and {), which catch range checks that are off by one. The blank is listed twice to
  // come up more often, and no line end is included, so each string stays one line.
  const std::string alphabet = "  0123456789Aa*/->DvV.@[`{Zz:";
  for (int n = 0; n < 400; ++n) {
    // Lengths run from 0 to 89, so some lines end before the indicator column and others pass
    // column 80.
    std::string line(next() % 90, ' ');
    for (auto& ch : line) ch = alphabet[next() % alphabet.size()];
    lines.push_back(line);
  }
  for (const auto& line : lines) EXPECT_EQ(probes(line, "\n"), probes(line, "\r\n")) << line;
}

TEST(DetectFixedFormat, HandsOverTheLinesSplitlinesCuts) {
  // Line ends are mixed within single texts, control characters stand inside lines, and one text
  // ends in a bare CR, so shortcuts for plain line feeds are compared with the splitter where they
  // would differ.
  const std::string texts[] = {"",
                               "\n",
                               "A\r\nB\rC\nD",
                               "A\vB\fC\x1c"
                               "D\x1d"
                               "E\x1e"
                               "F\n",
                               "A\u0085B\u2028C\u2029D\n\n",
                               "000100\tX\n\u00e9\u2027X\r\n      *NOTE\r",
                               "\x01\x1f\x7f\n" + std::string(100, 'x')};
  for (const auto& text : texts) {
    std::vector<std::string_view> lines;
    const bool fixed = _detect_fixed_format(text, &lines);
    EXPECT_EQ(lines, support::splitlines_view(text)) << text;
    EXPECT_EQ(fixed, _detect_fixed_format(text)) << text;
  }
}

// The lines the detector names as not plain ASCII are the only ones the
// normalisation tests again: told them, it makes the same text.
TEST(DetectFixedFormat, NamesTheLinesNormalisationMustReadAgain) {
  // The texts put a tab, a non-ASCII letter and a control character on different lines. In the
  // last one the tab lies beyond column 72, on a line whose literal is continued, so the join has
  // to come out the same as well.
  const std::string texts[] = {
      "000100 IDENTIFICATION DIVISION.\n000200\tPROGRAM-ID. P.\n000300 DATA DIVISION.\n",
      "       MOVE '\u00e9' TO A.\r\n       MOVE\x01B TO C.\r\n      * NOTE\r\n       STOP RUN.",
      "       DISPLAY 'A" + std::string(70, 'x') + "\t'.\n      -    'B'.\n       CBL X\n"};
  for (const auto& text : texts) {
    std::vector<std::string_view> lines;
    std::vector<std::size_t> irregular;
    _detect_fixed_format(text, &lines, &irregular);
    // The indexes count from 0 and must point into the line list. The list may name plain lines
    // too, which only costs a second look; the loop below checks the direction that matters, that
    // no irregular line is left out.
    for (std::size_t i : irregular) EXPECT_LT(i, lines.size()) << text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The casts are needed where char is signed: UTF-8 bytes from 0x80 up would otherwise be
      // negative.
      const bool plain = std::all_of(lines[i].begin(), lines[i].end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80;
      });
      if (!plain)
        EXPECT_NE(std::find(irregular.begin(), irregular.end(), i), irregular.end())
            << text << " line " << i;
    }
    std::vector<std::string> warnings, told_warnings;
    NormalizeOptions told;
    // The options hold only a pointer, so irregular has to stay alive and unchanged until
    // normalisation returns.
    told.irregular_lines = &irregular;
    EXPECT_EQ(normalize_fixed_format(lines, &told_warnings, told),
              normalize_fixed_format(lines, &warnings, NormalizeOptions{}))
        << text;
    EXPECT_EQ(told_warnings, warnings) << text;
  }
}

TEST(DetectFixedFormat, CorpusIsFixedFormat) {
  KORVANE_REQUIRE_CORPUS();
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::corpus_dir())) {
    const std::string ext = entry.path().extension().string();
    // Extensions are compared as spelled, so a mixed-case one such as .Cbl is skipped.
    if (ext != ".cbl" && ext != ".cpy" && ext != ".CBL" && ext != ".CPY") continue;
    ++files;
    const std::string text = testing::read_file(entry.path());
    EXPECT_TRUE(_detect_fixed_format(text)) << entry.path();
    std::vector<std::string> warnings;
    const std::string out = normalize_fixed_format(support::splitlines_view(text), &warnings);
    EXPECT_TRUE(warnings.empty()) << entry.path();
    // Equal counts let a line number in the normalised text stand for the same line of the source
    // file.
    EXPECT_EQ(support::splitlines_view(out).size(), support::splitlines_view(text).size())
        << entry.path();
  }
  // Without this lower bound a corpus directory with no matching files would pass, having checked
  // nothing.
  EXPECT_GT(files, 100u);
}

}  // namespace
}  // namespace korvane::preprocess
