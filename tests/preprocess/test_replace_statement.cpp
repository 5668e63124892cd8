// REPLACE application, the text-word splitter and the blanking of COPY
// statements: lines stay in place, comments and literals hide nothing they
// should not.

#include "korvane/preprocess/replace_statement.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "korvane/preprocess/copy_statement.hpp"
#include "korvane/preprocess/replace_statement_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::preprocess {
namespace {

using namespace word_swap_detail;

const char* const kUnclosed =
    "REPLACE statement set was still active at end of source (no closing 'REPLACE OFF.'); "
    "substitutions applied through EOF";

TEST(TextWords, SplitsWithOffsets) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"MOVE 1.5 TO WS-A.\n", {"MOVE", "1.5", "TO", "WS-A", "."}},
      // A comma or semicolon separates only before a blank.
      {"A, B; C,\nD;", {"A", "B", "C", "D"}},
      {"A,B;C 1,5", {"A,B;C", "1,5"}},
      {"'IT''S' X", {"'IT''S'", "X"}},
      {".5", {".", "5"}},
      {"A.B.", {"A.B", "."}},
      {"X..Y", {"X", ".", ".", "Y"}},
      {"X.'A'", {"X.", "'A'"}},
      {"X'1F'", {"X", "'1F'"}},
      {"\"A'B\" C", {"\"A'B\"", "C"}},
      {" ,; ", {}},
      // A comment runs to the end of its line; a literal ends at its line end.
      {"A *> it's\nB", {"A", "B"}},
      {"'OPEN\nB", {"'OPEN", "B"}},
      // Parentheses and colons separate words.
      {"A(1:5) X(10).", {"A", "(", "1", ":", "5", ")", "X", "(", "10", ")", "."}},
      {":TAG:-ID (PFX)-REC", {":", "TAG", ":", "-ID", "(", "PFX", ")", "-REC"}},
  };
  for (const auto& c : cases) {
    const std::u32string text = support::to_u32(c.text);
    const auto words = tokenize_text_words(text);
    std::vector<std::string> got;
    for (const auto& w : words) {
      EXPECT_EQ(text.substr(w.start, w.end - w.start), w.text) << c.text;
      got.push_back(support::from_u32(w.text));
    }
    EXPECT_EQ(got, c.words) << c.text;
  }
  // A long run of commas and semicolons is stepped over whole: inside a
  // word it is part of the word, before a blank it separates.
  const std::string run(200000, ',');
  const std::pair<std::string, std::vector<std::string>> runs[] = {
      {"A" + run + "B C", {"A" + run + "B", "C"}},
      {"A " + run + " B", {"A", "B"}},
      {"A" + run, {"A"}},
      {run + ";B", {run + ";B"}},
  };
  for (const auto& [text, expected] : runs) {
    std::vector<std::string> got;
    for (const auto& w : tokenize_text_words(support::to_u32(text)))
      got.push_back(support::from_u32(w.text));
    EXPECT_EQ(got, expected) << text.substr(0, 8);
  }
  EXPECT_TRUE(word_eq(U"ABC", U"abc"));
  EXPECT_FALSE(word_eq(U"'ABC'", U"'abc'"));
  EXPECT_FALSE(word_eq(U"ABC", U"'ABC'"));
  // Past ASCII the full upper-case mapping decides: dotless i is I.
  EXPECT_TRUE(word_eq(U"f\u0131le", U"FILE"));
  EXPECT_FALSE(word_eq(U"F\u00e9LE", U"FILE"));
  EXPECT_EQ(blank_span(U"A\r\n\t'x'"), U" \r\n    ");
}

TEST(ReplaceScanner, RecognisedForms) {
  struct Case {
    const char* text;
    std::size_t statements;
  };
  const Case cases[] = {
      {"REPLACE OFF.", 1},
      {"replace off .", 1},
      {"REPLACE OFF", 0},
      {"REPLACE OFF X.", 0},
      {"REPLACE ==A== BY ==B== ==C== BY ==D==.", 1},
      {"REPLACE ==A==BY==B==.", 1},
      {"REPLACE ==A== BY ==B==", 0},
      {"REPLACE ==A== ==B==.", 0},
      {"REPLACE LEADING ==A== BY ==B==.", 1},
      {"REPLACE ==A== BY ==B== TRAILING ==C== BY ==D==.", 1},
      {"REPLACE ALSO ==A== BY ==B==.", 1},
      {"REPLACE LAST OFF.", 1},
      {"REPLACE LAST.", 0},
      {"REPLACE ALSO OFF.", 0},
      {"REPLACE LEADING ==A== ==B==.", 0},
      {"REPLACING ==A== BY ==B==.", 0},
      {"X-REPLACE OFF.", 0},
      {"REPLACE REPLACE OFF.", 1},
      {"REPLACE OFF.REPLACE OFF.", 2},
      {"'IT''S REPLACE OFF.'", 0},
      {"*> it's a comment\nREPLACE OFF.", 1},
      {"DISPLAY 'unclosed\nREPLACE OFF.", 1},
      // A floating comment between the parts separates them as a blank does.
      {"REPLACE ==A== *> find\n BY *> by\n ==B== *> repl\n .", 1},
      {"REPLACE *> c\n LAST *> c\n OFF *> c\n .", 1},
      {"REPLACE ==A== BY ==B== *> c\n ==C== BY ==D==.", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(scan_replace_statements(support::to_u32(c.text)).size(), c.statements) << c.text;
  const auto st = scan_replace_statements(U"REPLACE ==DISPLAY 'A==B'== BY ====.");
  ASSERT_EQ(st.size(), 1u);
  EXPECT_EQ(st[0].pairs[0].find_tokens, (std::vector<std::u32string>{U"DISPLAY", U"'A==B'"}));
  EXPECT_EQ(st[0].pairs[0].replace_text, U"");
  EXPECT_EQ(ReplacePair(U"X", U"MOVE A,\n TO B .").replace_text, U"MOVE A TO B.");
  EXPECT_EQ(ReplacePair(U"X", U"PIC X(12)\n VALUE T (1:2).").replace_text,
            U"PIC X(12) VALUE T (1:2).");
  const auto after = scan_replace_statements(U"A.\n  REPLACE OFF.");
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].start, 2u);
}

// ASCII text is searched for REPLACE statements on its bytes, any other
// text on its code points: both roads find the same statements. A word
// after a non-ASCII comment line sends the same text down the second road.
TEST(ApplyWordSwaps, AsciiAndWideTextAgree) {
  const char* const sources[] = {
      "MOVE A TO B.\n",
      "INSPECT X REPLACING ALL 'A' BY 'B'.\nMOVE A TO B.\n",
      "    MOVE A TO B.\n           REPLACE ==A== BY ==C==.\n    MOVE A TO B.\n",
      "MOVE A TO B. ,;  replace ==a== by ==c== .\nMOVE A TO B.\n  Replace Off.\nMOVE A TO B.\n",
      "MOVE A TO B.\n\t REPLACE\n   ==A==\n BY ==C==.\nMOVE A TO B.\n",
      "X-REPLACE ==A== BY ==C==.\nMOVE A TO B.\n",
      "DISPLAY 'REPLACE ==A== BY ==C==.'.\nMOVE A TO B.\n",
      "*> REPLACE ==A== BY ==C==.\nMOVE A TO B.\n",
      "REPLACE ==A== BY ==C==\nMOVE A TO B.\n",
      // The ASCII road starts at the line of the first spelling of the word.
      "DISPLAY 'replace'.\nREPLACE ==A== BY ==C==.\nMOVE A TO B.\n",
      "*> replace\n  REPLACE ==A== BY ==C==.\nMOVE A TO B.\n",
      "MOVE 'X' TO Y. REPLACE ==A== BY ==C==.\nMOVE A TO B.\n",
      "INSPECT X REPLACING ALL 'A' BY 'B'.\nREPLACE ==A== BY ==C==.\nMOVE A TO B.\n",
      "MOVE 1 TO X.\r\nREPLACE ==A== BY ==C==.\r\nMOVE A TO B.\r\n",
      "DISPLAY 'A\nREPLACE ==A== BY ==C==.\nMOVE A TO B.\n",
      "DISPLAY 'REPLACE' REPLACE ==A== BY ==C==.\nMOVE A TO B.\n",
  };
  const std::string wide = "*> caf\u00e9\n";
  const auto agree = [&](const std::string& source) {
    const std::string ascii = apply_word_swaps(source);
    const std::string other = apply_word_swaps(wide + source);
    ASSERT_TRUE(other.starts_with(wide)) << source;
    EXPECT_EQ(ascii, other.substr(wide.size())) << source;
  };
  for (const char* source : sources) agree(source);
  // Random mixes of what the scan reads: literals and comments that end
  // with their line, line ends of every kind, words that spell REPLACE.
  const char* pieces[] = {"REPLACE",
                          "replace",
                          "REPLACING",
                          "OFF",
                          "==",
                          "A",
                          "BY",
                          "C",
                          ".",
                          " ",
                          "  ",
                          "\n",
                          "\r",
                          "'",
                          "\"",
                          "*>",
                          "X-",
                          "MOVE",
                          "TO",
                          "B",
                          "==A==",
                          "\r\n",
                          " REPLACE ==A== BY ==C==. "};
  std::mt19937_64 rng(20261219);
  for (int round = 0; round < 2000; ++round) {
    std::string source;
    const std::size_t count = rng() % 30;
    for (std::size_t i = 0; i < count; ++i) source += pieces[rng() % std::size(pieces)];
    agree(source);
  }
}

TEST(ApplyWordSwaps, Substitutions) {
  struct Case {
    const char* name;
    std::string source;
    std::string expected;
    bool warns;
  };
  const Case cases[] = {
      {"no keyword", "MOVE A TO B.\n", "MOVE A TO B.\n", false},
      {"text before the statement is untouched",
       "MOVE A TO B.\nREPLACE ==A== BY ==C==.\nMOVE A TO B.\nREPLACE OFF.\nMOVE A TO B.\n",
       "MOVE A TO B.\n~\nMOVE C TO B.\n~\nMOVE A TO B.\n", false},
      // The text after a match over several lines keeps its column.
      {"two words across lines", "REPLACE ==X Y== BY ==Z==.\nX\n  Y END\n", "~\nZ\n    END\n",
       true},
      {"words spread over comment and blank lines",
       "REPLACE ==MOVE \"FAIL\" TO== BY ==MOVE \"PASS\" TO==.\nMOVE\n\n\n    \"FAIL\"\n\n    TO "
       "P.\n",
       "~\nMOVE \"PASS\" TO\n\n\n\n\n       P.\n", true},
      {"first pair wins and is not rescanned", "REPLACE ==A== BY ==A A== ==A B== BY ==Q==.\nA B\n",
       "~\nA A B\n", true},
      {"literal compares exactly", "REPLACE =='x'== BY =='y'==.\n'X' 'x'\n", "~\n'X' 'y'\n", true},
      {"second statement replaces the set",
       "REPLACE ==A== BY ==B==.\nREPLACE ==C== BY ==D==.\nA C\n", "~\n~\nA D\n", true},
      {"empty replacement", "REPLACE ==X== BY ====.\nA X B\n", "~\nA  B\n", true},
      {"find text ending in a period", "REPLACE ==X.== BY ==Y.==.\nX.Y X.\n", "~\nX.Y Y.\n", true},
      // ALSO adds pairs to those in force (searched first); LAST OFF drops
      // the last ones added and brings back those before.
      {"also adds to the set and last off drops it",
       "REPLACE ==A== BY ==B==.\nA C\nREPLACE ALSO ==C== BY ==D==.\nA C\nREPLACE LAST "
       "OFF.\nA C\nREPLACE LAST OFF.\nA C\n",
       "~\nB C\n~\nB D\n~\nB C\n~\nA C\n", false},
      {"also searched before the pairs under it",
       "REPLACE ==A== BY ==X==.\nREPLACE ALSO ==A B== BY ==Y==.\nA B A\nREPLACE OFF.\nA\n",
       "~\n~\nY X\n~\nA\n", false},
      {"a plain REPLACE clears the stack",
       "REPLACE ==A== BY ==B==.\nREPLACE ALSO ==C== BY ==D==.\nREPLACE ==E== BY ==F==.\nREPLACE "
       "LAST OFF.\nA C E\n",
       "~\n~\n~\n~\nA C E\n", false},
      {"last off with nothing in force", "REPLACE LAST OFF.\nA\n", "~\nA\n", false},
      {"leading and trailing parts of words",
       "REPLACE LEADING ==XX-== BY ==WS-== TRAILING ==-Q== BY ==-R==.\nXX-A B-Q XX- 'XX-L' "
       "X'00'\n",
       "~\nWS-A B-R WS- 'XX-L' X'00'\n", true},
      {"names in subscripts, reference modification and pictures",
       "REPLACE ==WS-A== BY ==WS-B== ==X(10)== BY ==X(12)==.\nMOVE WS-A(1:5) TO T(WS-A)\n01 F "
       "PIC X(10).\n",
       "~\nMOVE WS-B(1:5) TO T(WS-B)\n01 F PIC X(12).\n", true},
      {"pairs act at once", "REPLACE ==A== BY ==B== ==B== BY ==C==.\nA B\n", "~\nB C\n", true},
      // A comma or semicolon separates words only before a blank: 1,5 under
      // DECIMAL-POINT IS COMMA and A,B are single words.
      {"comma and semicolon between words",
       "REPLACE ==5== BY ==7== ==A, B== BY ==C==.\nVALUE 1,5 5, 5;5 5; A,B A, B A B A;B\n",
       "~\nVALUE 1,5 7, 5;5 7; A,B C C A;B\n", true},
      {"floating comment inside the statement", "REPLACE ==A== BY\n*> the new name\n==B==.\nA\n",
       "~\n~\n~\nB\n", true},
      {"apostrophe in a comment hides nothing",
       "*> don't\nREPLACE ==A== BY ==B==.\nA\nREPLACE OFF.\nA\n", "*> don't\n~\nB\n~\nA\n", false},
  };
  for (const auto& c : cases) {
    // "~" in the expected text stands for the blanked statement line of the
    // source at the same line number.
    const auto src_lines = support::split(c.source, "\n");
    auto exp_lines = support::split(c.expected, "\n");
    for (std::size_t i = 0; i < exp_lines.size(); ++i)
      if (exp_lines[i] == "~") exp_lines[i] = std::string(src_lines[i].size(), ' ');
    const std::string expected = support::join(exp_lines, "\n");
    std::vector<std::string> warnings;
    EXPECT_EQ(apply_word_swaps(c.source, &warnings), expected) << c.name;
    EXPECT_EQ(warnings, c.warns ? std::vector<std::string>{kUnclosed} : std::vector<std::string>{})
        << c.name;
    EXPECT_EQ(apply_word_swaps(c.source), expected) << c.name;
  }
}

TEST(CopyLexer, StatementsAndReplacing) {
  const std::string src =
      "COPY A.\n"
      "  copy 'B-C' OF LIB SUPPRESS.\n"
      "  *> COPY HIDDEN.\n"
      "  DISPLAY 'COPY NOT'.\n"
      "  COPY D REPLACING ==:X:== BY ==WS-X==\n"
      "     LEADING ==PRE== BY ==NEW== 'lit' BY 'other' W1 BY W2.\n"
      "  XCOPY E.\n";
  CopyStatementLexer lexer(src, "<main>");
  const auto st = lexer.tokenize_copy_statements();
  ASSERT_EQ(st.size(), 3u);
  EXPECT_EQ(*st[0].member_name, "A");
  EXPECT_EQ(st[0].start_index, 0u);
  EXPECT_EQ(st[0].end_index, 7u);
  EXPECT_EQ(*st[1].member_name, "B-C");
  EXPECT_EQ(*st[1].library, "LIB");
  EXPECT_TRUE(st[1].suppress);
  EXPECT_EQ(st[1].line, 2u);
  ASSERT_EQ(st[2].replacing.size(), 4u);
  EXPECT_EQ(st[2].replacing[0].find, ":X:");
  EXPECT_TRUE(st[2].replacing[0].pseudo_text);
  EXPECT_TRUE(st[2].replacing[1].leading);
  EXPECT_EQ(st[2].replacing[2].find, "'lit'");
  EXPECT_EQ(st[2].replacing[3].replace, "W2");
  EXPECT_TRUE(lexer.warnings.empty());

  CopyStatementLexer bad("COPY X REPLACING ==A== BY.\nCOPY Y\n", "<main>");
  EXPECT_TRUE(bad.tokenize_copy_statements().empty());
  EXPECT_EQ(bad.warnings.size(), 2u);
}

// Lexes `ascii` on its bytes, and again behind a two-code-point,
// three-byte prefix that sends it down the code-point road: the same
// statements with offsets that count code points (shifted by two), and the
// same warnings. Hands back the byte road's statements and warnings.
void lex_both_ways(const std::string& ascii, std::vector<CopyStatement>& statements,
                   std::vector<std::string>& warnings) {
  CopyStatementLexer plain(ascii, "<m>");
  CopyStatementLexer wide("\u00e9 " + ascii, "<m>");
  statements = plain.tokenize_copy_statements();
  const auto w = wide.tokenize_copy_statements();
  const auto& a = statements;
  ASSERT_EQ(a.size(), w.size()) << ascii;
  for (std::size_t k = 0; k < a.size(); ++k) {
    EXPECT_EQ(w[k].start_index, a[k].start_index + 2) << ascii;
    EXPECT_EQ(w[k].end_index, a[k].end_index + 2) << ascii;
    EXPECT_EQ(w[k].member_name, a[k].member_name) << ascii;
    EXPECT_EQ(w[k].library, a[k].library) << ascii;
    EXPECT_EQ(w[k].line, a[k].line) << ascii;
    ASSERT_EQ(w[k].replacing.size(), a[k].replacing.size()) << ascii;
    for (std::size_t r = 0; r < a[k].replacing.size(); ++r) {
      EXPECT_EQ(w[k].replacing[r].find, a[k].replacing[r].find) << ascii;
      EXPECT_EQ(w[k].replacing[r].replace, a[k].replacing[r].replace) << ascii;
    }
  }
  EXPECT_EQ(wide.warnings, plain.warnings) << ascii;
  warnings = plain.warnings;
}

TEST(CopyLexer, OffsetsCountCodePointsOnAnyText) {
  // ASCII text is lexed on its bytes, other text on its code points: the
  // same statements either way, with offsets that count code points. A
  // two-code-point, three-byte prefix shifts them by two.
  const char* sources[] = {
      "COPY A.\n  copy 'B-C' OF LIB SUPPRESS.\n",
      "  *> COPY HIDDEN.\n DISPLAY 'COPY NOT'. XCOPY E. COPY F\n.\n",
      "COPY D REPLACING ==:X:== BY ==WS-X==\n LEADING ==PRE== BY ==NEW== T (1) BY U OF V.\n",
      "COPY X REPLACING ==A== BY.\nCOPY Y\n",
      "COPY\n",
      // Literals and comments end at the line end at the latest.
      "DISPLAY 'COPY X.\n COPY Y.\n*> COPY A.\r\nCOPY B. \"A\"\"COPY\" COPY C.\n",
      "COPY X REPLACING ==A==\n 'lit\n BY ==B==. MOVE 'COPY' TO Z. COPYX. XCOPY D. COPY E.",
      "                                                    MOVE A TO B. MOVE C TO D. COPY LATE.",
      // The search jumps from word to word: a literal or comment opened
      // earlier on the word's line hides it, one closed or ended before
      // does not, and a statement that fails resumes the search after it.
      "MOVE 'A' TO B. COPY C. DISPLAY \"X\" 'COPY D.' COPY E.\n",
      "MOVE 'OPEN COPY F.\rCOPY G.\r\n*> X 'Y' COPY H.\n'' COPY I.\n",
      "\"*>\" COPY J. 'a''COPY K.' COPY L.\n*>\n COPY M.",
      "COPY. COPY N OF. COPY O REPLACING BY. COPY P\nCOPY Q.\ncopy-r. copy_s. 9COPY T. (COPY U).",
      "CoPy V\n  .\n  COPY\n  W.\n  COPY X REPLACING ==COPY Y.== BY ==Z==.\nCOPY",
      "COPY 'LIT COPY ONE.' OF \"L COPY\". COPY Z",
  };
  for (const std::string ascii : sources) {
    std::vector<CopyStatement> statements;
    std::vector<std::string> warnings;
    ASSERT_NO_FATAL_FAILURE(lex_both_ways(ascii, statements, warnings));
  }
}

TEST(CopyLexer, JumpingToTheWordFindsWhatAWalkFinds) {
  // ASCII text jumps from one COPY word to the next; text with a code point
  // beyond ASCII is walked a character at a time. Random mixes of the
  // characters that matter must give the same statements and warnings.
  std::uint64_t seed = 0x2545F4914F6CDD1DULL;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  const std::vector<std::string> pieces = {"COPY", "copy", "CoPy",      " ",  " ",   "  ", "\n",
                                           "\r",   "\r\n", "'",         "\"", "''",  "*>", "*",
                                           ">",    ".",    ". ",        "A",  "X-1", "OF", "IN",
                                           "==",   "BY",   "REPLACING", "-",  "9",   "_"};
  for (int n = 0; n < 3000; ++n) {
    std::string ascii;
    const std::size_t count = next() % 24;
    for (std::size_t k = 0; k < count; ++k) ascii += pieces[next() % pieces.size()];
    std::vector<CopyStatement> a;
    std::vector<std::string> plain_warnings;
    ASSERT_NO_FATAL_FAILURE(lex_both_ways(ascii, a, plain_warnings));
    std::vector<std::string> found;
    EXPECT_EQ(find_copy_statements(ascii, "<m>", found).size(), a.size()) << ascii;
    EXPECT_EQ(found, plain_warnings) << ascii;
    // Starting at the line of the first COPY finds the same.
    const std::size_t first = find_ascii_ci(ascii, "COPY");
    if (first == std::string::npos) continue;
    std::vector<std::string> resumed_warnings;
    const auto resumed = find_copy_statements(ascii, true, "<m>", resumed_warnings, first);
    ASSERT_EQ(resumed.size(), a.size()) << ascii;
    for (std::size_t k = 0; k < a.size(); ++k) {
      EXPECT_EQ(resumed[k].start_index, a[k].start_index) << ascii;
      EXPECT_EQ(resumed[k].end_index, a[k].end_index) << ascii;
      EXPECT_EQ(resumed[k].line, a[k].line) << ascii;
    }
    EXPECT_EQ(resumed_warnings, plain_warnings) << ascii;
  }
}

TEST(FindAsciiCi, FirstHitAtOrAfterTheStart) {
  const std::string text = "xcopY COPYcopy\xC3\xA9 Copy";
  EXPECT_EQ(find_ascii_ci(text, "COPY"), 1u);
  EXPECT_EQ(find_ascii_ci(text, "COPY", 2), 6u);
  EXPECT_EQ(find_ascii_ci(text, "COPY", 7), 10u);
  EXPECT_EQ(find_ascii_ci(text, "COPY", 11), 17u);
  EXPECT_EQ(find_ascii_ci(text, "COPY", 18), std::string_view::npos);
  EXPECT_EQ(find_ascii_ci(text, "COPY", text.size() + 1), std::string_view::npos);
  EXPECT_EQ(find_ascii_ci("COP", "COPY"), std::string_view::npos);
}

TEST(ContainsAsciiCi, AgreesWithAPlainSearchAtEveryOffset) {
  // The word at every offset and in every case of its letters, next to
  // near misses, letters that differ only in bit 5 and non-ASCII bytes.
  auto plain = [](std::string_view text, std::string_view word) {
    std::string t(text);
    for (auto& ch : t)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
    return t.find(word) != std::string::npos;
  };
  const std::string fillers[] = {
      "", "x", "COP", "cOp.", "\xC3\xA9", "#OPY", "\xE3\xEF\xF0\xF9", "C\nOPY", "        "};
  for (const std::string word : {"COPY", "REPLACE"}) {
    for (const auto& before : fillers) {
      for (const auto& after : fillers) {
        for (std::size_t pad = 0; pad < 10; ++pad) {
          const std::string lead = std::string(pad, '-') + before;
          std::string mixed(word);
          for (std::size_t k = 0; k < mixed.size(); k += 2)
            mixed[k] = static_cast<char>(mixed[k] + 32);
          for (const std::string& middle :
               {std::string(), std::string(word), mixed, word.substr(0, word.size() - 1)}) {
            const std::string text = lead + middle + after;
            EXPECT_EQ(contains_ascii_ci(text, word), plain(text, word)) << text;
          }
        }
      }
    }
  }
}

TEST(StripUnexpandedCopy, BlanksAndReports) {
  std::vector<std::string> warnings = {"earlier"};
  const std::string src = "A.\nCOPY X REPLACING ==P==\n BY ==Q==.\nCOPY Y. B\n";
  EXPECT_EQ(strip_unexpanded_copy_statements(src, &warnings),
            "A.\n                      \n          \n        B\n");
  EXPECT_EQ(
      warnings,
      (std::vector<std::string>{
          "earlier", "COPY X was not expanded; its content is omitted from the parsed program",
          "COPY Y was not expanded; its content is omitted from the parsed program"}));
  std::vector<std::string> none;
  EXPECT_EQ(strip_unexpanded_copy_statements("MOVE 'COPYBOOK' TO X.", &none),
            "MOVE 'COPYBOOK' TO X.");
  EXPECT_TRUE(none.empty());
  // ASCII text is blanked on its bytes, other text on its code points: the
  // same spans either way, in any case of the word.
  EXPECT_EQ(strip_unexpanded_copy_statements("A.\ncopy x.\nB\n", &none), "A.\n       \nB\n");
  EXPECT_EQ(strip_unexpanded_copy_statements("\u00c9.\ncopy x.\nB\n", &none),
            "\u00c9.\n       \nB\n");
  EXPECT_EQ(none.size(), 2u);
}

}  // namespace
}  // namespace korvane::preprocess
