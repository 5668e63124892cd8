// Conditional compilation and compiler-option stripping: every line keeps its
// number, directive lines and branches not taken become empty lines.

#include "korvane/preprocess/conditional_compilation.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "korvane/support/text.hpp"

namespace korvane::preprocess {
namespace {

// One row of the conditional compilation table. The defines are the symbols known before the first
// source line, as if given on the command line, and later >>DEFINE lines act on top of them. The
// warnings are compared as a whole list, so an empty one demands that the row runs silently, and
// messages must come in the order of the source lines.
struct Case {
  const char* name;
  std::string source;
  Definitions defines;
  std::string expected;
  std::vector<std::string> warnings;
};

const std::vector<Case>& cases() {
  // Worked values for the denser rows: with V = 2, (V + 1) * 4 - 7 / 2 + - 1 is 12 - 3 - 1 = 8,
  // and >>WHEN 1 + 1 THRU V * 2 covers 2 to 4, which includes V. In the first chain of the elif
  // row L is 2, so >>ELIF L = 2 is taken, and >>ELIF L > 1 is passed over although it holds as
  // well. A >>DEFINE that is refused leaves the earlier value in place, which the rows printing
  // "kept" make visible.
  static const std::vector<Case> table = {
      {"if taken with a bare define",
       ">>IF DEBUG DEFINED\nA\n>>ELSE\nB\n>>END-IF\nC\n",
       {{"DEBUG", "TRUE"}},
       "\nA\n\n\n\nC\n",
       {}},
      {"else taken when undefined",
       ">>IF DEBUG DEFINED\nA\n>>ELSE\nB\n>>END-IF\n",
       {},
       "\n\n\nB\n\n",
       {}},
      {"fixed-format directive behind a sequence number, lower case",
       "000100 >>if level = 2\n000200     DISPLAY 'TWO'.\n000300 >>end-if",
       {{"LEVEL", "2"}},
       "\n000200     DISPLAY 'TWO'.\n",
       {}},
      {"comparisons, NOT, AND/OR and parentheses",
       ">>IF (LEVEL > 1 AND NOT MODE = 'X') OR MISSING DEFINED\nyes\n>>END-IF\n"
       ">>IF LEVEL IS NOT DEFINED\nno\n>>END-IF\n",
       {{"LEVEL", "3"}, {"MODE", "Y"}},
       "\nyes\n\n\n\n\n",
       {}},
      {"nesting: inner branch only where outer is active",
       ">>IF A DEFINED\n>>IF B DEFINED\nAB\n>>ELSE\nA-only\n>>END-IF\n>>ELSE\n>>IF B DEFINED\n"
       "B-only\n>>END-IF\n>>END-IF\n",
       {{"B", "TRUE"}},
       "\n\n\n\n\n\n\n\nB-only\n\n\n",
       {}},
      // >>ELIF: the first branch whose condition holds, ELSE when none does;
      // a branch not taken is passed by the ELIFs after it, and an outer
      // branch not taken passes them all.
      {"elif chains",
       ">>IF L = 1\none\n>>ELIF L = 2\ntwo\n>>ELIF L > 1\nmore\n>>ELSE\nother\n>>END-IF\n"
       ">>IF L = 1\na\n>>ELIF L = 9\nb\n>>ELSE\nc\n>>END-IF\n"
       ">>IF X DEFINED\n>>IF L = 2\nx\n>>ELIF L > 1\ny\n>>END-IF\n>>END-IF\n",
       {{"L", "2"}},
       "\n\n\ntwo\n\n\n\n\n\n\n\n\n\n\nc\n\n\n\n\n\n\n\n\n",
       {}},
      {"elif out of place warns",
       ">>ELIF A DEFINED\nx\n>>IF A DEFINED\na\n>>ELSE\nb\n>>ELIF A DEFINED\nc\n>>END-IF\n",
       {},
       "\nx\n\n\n\nb\n\n\n\n",
       {">>ELIF without matching >>IF at line 1",
        ">>ELIF after the >>ELSE of the >>IF at line 3 at line 7"}},
      {"evaluate picks the first matching when",
       ">>EVALUATE ENV\n>>WHEN 'TEST'\nt\n>>WHEN 'PROD'\np\n>>WHEN OTHER\no\n>>END-EVALUATE\n",
       {{"ENV", "PROD"}},
       "\n\n\n\np\n\n\n\n",
       {}},
      {"evaluate other and numeric ranges",
       ">>EVALUATE LVL\n>>WHEN 1 THRU 3\nlow\n>>WHEN OTHER\nhigh\n>>END-EVALUATE\n",
       {{"LVL", "7"}},
       "\n\n\n\nhigh\n\n",
       {}},
      {"evaluate true with conditions",
       ">>EVALUATE TRUE\n>>WHEN X DEFINED\nx\n>>WHEN Y DEFINED\ny\n>>END-EVALUATE\n",
       {{"Y", "TRUE"}},
       "\n\n\n\ny\n\n",
       {}},
      // A defined symbol, whether the command line or an earlier >>DEFINE
      // gave it, takes a new value only with OVERRIDE (cobc: "duplicate
      // DEFINE directive"); OFF, which has no OVERRIDE phrase, always
      // switches it off.
      {">>DEFINE in source, OFF removes, the command line wins without OVERRIDE",
       ">>DEFINE FLAG AS 1\n>>IF FLAG = 1\none\n>>END-IF\n>>DEFINE FLAG AS OFF\n"
       ">>IF FLAG DEFINED\nstill\n>>END-IF\n>>DEFINE CLI AS 5\n>>IF CLI = 9\nnine\n>>END-IF\n",
       {{"CLI", "9"}},
       "\n\none\n\n\n\n\n\n\n\nnine\n\n",
       {">>DEFINE CLI at line 9 ignored: CLI is already defined and OVERRIDE is not given"}},
      {"OFF switches off a command-line symbol; defined again, it takes the new value",
       ">>DEFINE CLI AS OFF\n>>IF CLI DEFINED\non\n>>END-IF\n>>DEFINE CLI AS 3\n"
       ">>IF CLI = 3\nthree\n>>END-IF\n",
       {{"CLI", "TRUE"}},
       "\n\n\n\n\n\nthree\n\n",
       {}},
      {"OVERRIDE replaces the command line's value and an earlier >>DEFINE's",
       ">>DEFINE CLI AS 5 OVERRIDE\n>>DEFINE OWN AS 1\n>>DEFINE OWN AS 2 OVERRIDE\n"
       ">>IF CLI = 5 AND OWN = 2\nboth\n>>END-IF\n",
       {{"CLI", "9"}},
       "\n\n\n\nboth\n\n",
       {}},
      {"a second >>DEFINE without OVERRIDE keeps the first value; the same value is no change",
       ">>DEFINE OWN AS 1\n>>DEFINE OWN AS 1\n>>DEFINE OWN AS 2\n>>IF OWN = 1\none\n>>END-IF\n",
       {},
       "\n\n\n\none\n\n",
       {">>DEFINE OWN at line 3 ignored: OWN is already defined and OVERRIDE is not given"}},
      {"define in a branch not taken is ignored",
       ">>IF NOPE DEFINED\n>>DEFINE X AS 1\n>>END-IF\n>>IF X DEFINED\nx\n>>END-IF",
       {{"Q", "TRUE"}},
       "\n\n\n\n\n",
       {}},
      {"unbalanced and unclosed directives warn and keep going",
       "a\n>>END-IF\n>>ELSE\n>>WHEN 1\n>>IF A DEFINED\nb\n",
       {},
       "a\n\n\n\n\n\n",
       {">>END-IF without matching >>IF at line 2", ">>ELSE without matching >>IF at line 3",
        ">>WHEN outside >>EVALUATE at line 4", ">>IF at line 5 has no >>END-IF"}},
      {"a condition that cannot be evaluated is false with a warning",
       ">>IF A = \nx\n>>ELSE\ny\n>>END-IF\n",
       {},
       "\n\n\ny\n\n",
       {"Cannot evaluate >>IF condition 'A =' at line 1 (missing operand); treating it as false"}},
      // The compiler reads a directive that starts in the indicator column.
      {"directives from column 7 behind a sequence number",
       "000100>>DEFINE LVL AS 2\n000200>>IF LVL = 2\n000300     DISPLAY 'TWO'.\n000400>>ELSE\n"
       "000500     DISPLAY 'OTHER'.\n000600>>END-IF\n",
       {},
       "\n\n000300     DISPLAY 'TWO'.\n\n\n\n",
       {}},
      // Compile-time arithmetic: integer operands, + - * / with the usual
      // precedence, unary signs, parentheses; division truncates.
      {"arithmetic in >>DEFINE values",
       ">>DEFINE V AS 2\n>>DEFINE W AS V + 3\n>>IF W = 5\nfive\n>>ELSE\nother\n>>END-IF\n"
       ">>DEFINE X AS (V + 1) * 4 - 7 / 2 + - 1\n>>IF X = 8\neight\n>>END-IF\n",
       {},
       "\n\n\nfive\n\n\n\n\n\neight\n\n",
       {}},
      {"arithmetic operands of >>IF and >>WHEN",
       ">>IF V + 3 = 5\na\n>>END-IF\n>>IF 10 = V * (V + 3)\nb\n>>END-IF\n"
       ">>IF (V - 1) * 2 >= 2 AND (V DEFINED)\nc\n>>END-IF\n"
       ">>EVALUATE V\n>>WHEN 1 + 1 THRU V * 2\nd\n>>END-EVALUATE\n",
       {{"V", "2"}},
       "\na\n\n\nb\n\n\nc\n\n\n\nd\n\n",
       {}},
      {"arithmetic that cannot be evaluated warns",
       ">>DEFINE W AS 1\n>>DEFINE W AS V + 3\n>>IF W = 1\nkept\n>>END-IF\n"
       ">>DEFINE Z AS 7 / 0\n>>IF Z DEFINED\nz\n>>END-IF\n"
       ">>IF T * 2 = 2\nt\n>>END-IF\n>>DEFINE Q AS 9223372036854775807 + 1\n",
       {{"T", "'A'"}},
       "\n\n\nkept\n\n\n\n\n\n\n\n\n\n",
       {"Cannot evaluate >>DEFINE value 'V + 3' at line 2 (undefined symbol 'V'); ignoring it",
        "Cannot evaluate >>DEFINE value '7 / 0' at line 6 (division by zero); ignoring it",
        "Cannot evaluate >>IF condition 'T * 2 = 2' at line 10 ('T' is not an integer); "
        "treating it as false",
        "Cannot evaluate >>DEFINE value '9223372036854775807 + 1' at line 13 (arithmetic "
        "overflow); ignoring it"}},
      // A compilation variable as the value of another is the value it
      // holds at that point, not its name; one not defined is refused.
      {">>DEFINE AS another compilation variable takes its value",
       ">>DEFINE V AS 3\n>>DEFINE X AS V\n>>DEFINE S AS 'AB'\n>>DEFINE T AS s\n"
       ">>DEFINE V AS 4 OVERRIDE\n>>IF X = 3 AND T = 'AB' AND V = 4\nyes\n>>END-IF\n"
       ">>DEFINE Y AS X + 1\n>>IF Y = 4\nfour\n>>END-IF\n"
       ">>DEFINE C AS CLI\n>>IF C = 9\nnine\n>>END-IF\n"
       ">>DEFINE W AS 1\n>>DEFINE W AS NOPE\n>>IF W = 1\nkept\n>>END-IF\n",
       {{"CLI", "9"}},
       "\n\n\n\n\n\nyes\n\n\n\nfour\n\n\n\nnine\n\n\n\n\nkept\n\n",
       {"Cannot evaluate >>DEFINE value 'NOPE' at line 18 (undefined symbol 'NOPE'); ignoring it"}},
      {"other directives and comments stay",
       ">>SOURCE FORMAT FREE\n      *> >>IF X\n>>IF A DEFINED *> note\nkeep\n>>END-IF\n",
       {{"A", "TRUE"}},
       ">>SOURCE FORMAT FREE\n      *> >>IF X\n\nkeep\n\n",
       {}},
  };
  return table;
}

// Runs every row through the preprocessor. The checks are all EXPECTs, so one failing row does not
// hide the rows after it, and the trace names the row that failed.
TEST(ConditionalCompilation, Table) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // A fresh list for each row keeps the messages of one row out of the comparison for the next.
    std::vector<std::string> warnings;
    std::string out = preprocess_conditional_compilation(c.source, c.defines, &warnings);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(warnings, c.warnings);
    // Line numbers are preserved.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'),
              std::count(c.source.begin(), c.source.end(), '\n'));
  }
}

// A condition nested beyond the limit has to be refused with a warning and treated as false.
// Evaluating it by unlimited recursion could exhaust the stack, which would end the test program
// instead of failing one test.
TEST(ConditionalCompilation, DeepParenthesesWarnInsteadOfOverflowing) {
  std::string deep =
      ">>IF " + std::string(5000, '(') + "A DEFINED" + std::string(5000, ')') + "\nx\n>>END-IF\n";
  std::vector<std::string> warnings;
  // A is defined, so the condition would hold if it were evaluated and the x would stay. Three
  // empty lines therefore show that it was taken as false.
  EXPECT_EQ(preprocess_conditional_compilation(deep, {{"A", "TRUE"}}, &warnings), "\n\n\n");
  // The count is asserted first because the next line reads element 0. Only part of the message is
  // searched for, which leaves its remaining wording free to change.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("nested too deeply"), std::string::npos);

  // A chain of NOT operators nests without any parentheses, so it has to meet the limit as well.
  // No symbol is defined here, so the text comes out blank either way and the warning is the check
  // that tells.
  std::string nots;
  for (int i = 0; i < 100000; ++i) nots += "NOT ";
  // The list still holds the message from the first half and must be emptied, or the count below
  // would be wrong.
  warnings.clear();
  EXPECT_EQ(
      preprocess_conditional_compilation(">>IF " + nots + "A DEFINED\nx\n>>END-IF", {}, &warnings),
      "\n\n");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("nested too deeply"), std::string::npos);
}

// Option lines are known by PROCESS or CBL as the first word, in any letter case, with or without
// leading blanks or a sequence number. The same letters in a comment, in the middle of a statement
// or at the start of a longer word such as PROCESSING-PARA leave the line alone.
TEST(StripCompilerDirectives, EmptiesOptionLinesOnly) {
  // The last line, CBL, has no line end. Emptying it leaves nothing, so the expected text stops
  // right after the line end of the MOVE line, and both texts have seven line ends.
  const std::string source =
      "PROCESS NOSEQ,APOST\n"
      "       cbl  arith(extend)\n"
      "000100 CBL LIB\n"
      "      * PROCESS in a comment\n"
      "       IDENTIFICATION DIVISION.\n"
      "       PROCESSING-PARA.\n"
      "           MOVE CBL TO X.\n"
      "CBL";
  // Option lines become empty here, whereas the in-place blanking tested below overwrites with
  // spaces and keeps the length.
  const std::string expected =
      "\n"
      "\n"
      "\n"
      "      * PROCESS in a comment\n"
      "       IDENTIFICATION DIVISION.\n"
      "       PROCESSING-PARA.\n"
      "           MOVE CBL TO X.\n";
  EXPECT_EQ(strip_compiler_directives(source), expected);
}

// A directive line is known by its first text after blanks and tabs; it
// is blanked to its line end (a carriage return stays), and a line that only
// mentions a directive's word keeps its text.
TEST(BlankDirectiveLines, BlanksDirectiveLinesOnly) {
  // This local type hides the Case of the namespace; it needs neither symbols nor warnings.
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Blanking replaces byte for byte, so the length and the offsets of later text do not move:
  // >>CALLINT SYSTEM is 16 characters and becomes 16 spaces, while the tabs and blanks before it
  // stay. In the row with an inner carriage return, the six characters before it and the Y after
  // it turn into spaces and the return itself remains. Arrows without a word and *CBLX are not
  // directives and keep their text.
  const Case cases[] = {
      {"arrows and a word", "  >>SOURCE FREE\nA\n", "               \nA\n"},
      {"after tabs and blanks", " \t \t>>CALLINT SYSTEM\nA",
       " \t \t" + std::string(16, ' ') + "\nA"},
      {"arrows without a word", ">> 1\n>>\n", ">> 1\n>>\n"},
      {"title in any case", "       title 'A''B'\r\nMOVE A TO B.\r\n",
       "                   \r\nMOVE A TO B.\r\n"},
      {"title mid-line or as part of a word", "MOVE TITLE TO X.\nTITLES 'A'\n",
       "MOVE TITLE TO X.\nTITLES 'A'\n"},
      {"listing control", "*CBL NOSOURCE\n *control source\n*CBLX\n",
       "             \n                \n*CBLX\n"},
      {"last line without an end", "A\n     >>IF X DEFINED", "A\n                   "},
      {"empty and blank lines", "\n\n   \n\t\n", "\n\n   \n\t\n"},
      {"no directive at all", "       PROCEDURE DIVISION.\n           DISPLAY '>>' 'TITLE'.\n",
       "       PROCEDURE DIVISION.\n           DISPLAY '>>' 'TITLE'.\n"},
      // Lines run to a line feed; other line boundaries are text of the line.
      {"a carriage return inside a directive line", ">>IF X\rY\nA", "      \r \nA"},
      {"a form feed inside a directive line", ">>SOURCE\fFREE\nA\n", "             \nA\n"},
      {"arrows after a bare carriage return", "A\r>>SOURCE FREE\n", "A\r>>SOURCE FREE\n"},
  };
  for (const Case& c : cases) {
    // Both functions change the string they are given, so each works on its own copy and the row
    // stays intact for the second one.
    std::string text = c.text;
    blank_directive_lines_in_place(text);
    EXPECT_EQ(text, c.expected) << c.name;
    // Blanking while the lines are cut gives the same text and the lines of
    // the blanked text, whether or not a blanked byte was a boundary.
    std::string split = c.text;
    // The lines are views into split, not strings of their own. The buffer has to outlive them and
    // must not be resized while they are in use.
    const std::vector<std::string_view> lines = blank_directive_lines_and_split(split);
    EXPECT_EQ(split, c.expected) << c.name;
    EXPECT_EQ(lines, support::splitlines_view(split)) << c.name;
    // Comparing views compares only their characters, so the pointer check is what shows that the
    // first line lies in the caller's buffer. The guard is needed because front() on an empty
    // vector is undefined.
    if (!lines.empty()) EXPECT_EQ(lines.front().data(), split.data()) << c.name;
  }
}

}  // namespace
}  // namespace korvane::preprocess
