// The readers of one line of program text and the line scanner.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "korvane/syntax/lexer.hpp"

namespace korvane {
namespace {

// Words are read sixteen bytes at a time where that many bytes of the
// source follow (past the line's end too) and byte by byte near the
// source's end: the same line must make the same tokens either way,
// whatever characters stop a word and whatever word characters the next
// line holds.
TEST(LineScanner, WordsCutAlikeNearAndFarFromTheLineEnd) {
  // The bounds of the three ASCII ranges (A, Z, a, z, 0, 9) stand here with their direct
  // neighbours: @ and [ around the capitals, ` and { around the small letters, / and : around the
  // digits. A range test that is off by one then cuts a word in the wrong place.
  const std::string alphabet = "AZaz09-_@[`{/:.( MmQq5";
  // The fixed seed gives the same 500 texts on each run, so a failing round can be repeated.
  std::mt19937_64 rng(7);
  auto words_of = [](const std::string& source) {
    CobolLexer lexer(source, "t.cbl", DialectType::IBM_FLAVOR, true);
    std::vector<Token> out;
    for (const Token& t : lexer.tokenize())
      if (t.location.line == 1 && t.type != TokenType::NEWLINE && t.type != TokenType::EOF_)
        out.push_back(t);
    return out;
  };
  for (int round = 0; round < 500; ++round) {
    // Lengths run from 1 to 40 characters, so texts fall on both sides of the sixteen-byte block.
    std::string text(1 + rng() % 40, ' ');
    for (char& c : text) c = alphabet[rng() % alphabet.size()];
    const auto alone = words_of(text);
    // Twenty blanks leave more than sixteen bytes after the last character of the text, while the
    // bare text ends with the source itself. The last word is therefore reached by the block read
    // here and by the byte read in `alone`.
    EXPECT_EQ(alone, words_of(text + std::string(20, ' '))) << text;
    // The next line opens with word characters, so a block that reaches past the newline holds
    // bytes that look like more of the word. The cut must still fall at the newline.
    EXPECT_EQ(alone, words_of(text + "\nDIVISION-AND-MORE-WORD-BYTES")) << text;
    EXPECT_EQ(alone, words_of(text + "\r\nzz")) << text;
  }
}

// Reduces tokens to KIND(value) strings so that whole lines can be compared at once. Locations are
// left out and need checks of their own.
std::vector<std::string> shorts(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) out.push_back(t.short_str());
  return out;
}

TEST(ReadWord, ClassifiesAndKeepsCase) {
  // The source may be empty because the reader works on the text passed to each call.
  CobolLexer lx("");
  struct Case {
    std::string text;
    TokenType kind;
    std::string value;
    std::size_t next;
  };
  const Case cases[] = {
      {"move X", TokenType::MOVE, "move", 4},
      {"zeros", TokenType::FIGURATIVE_CONSTANT, "zeros", 5},
      {"WS-A_1.", TokenType::IDENTIFIER, "WS-A_1", 6},
      {"A- B", TokenType::IDENTIFIER, "A-", 2},
      {"05", TokenType::LEVEL_NUMBER, "05", 2},
      {"00", TokenType::LEVEL_NUMBER, "00", 2},
      {"5", TokenType::IDENTIFIER, "5", 1},
      {"005", TokenType::IDENTIFIER, "005", 3},
      {"Identification Division.", TokenType::IDENTIFICATION_DIVISION, "Identification", 14},
      {"ID DIVISION", TokenType::IDENTIFICATION_DIVISION, "ID", 2},
      {"data division", TokenType::DATA_DIVISION, "data", 4},
      {"PROCEDURE DIVISION USING A", TokenType::PROCEDURE_DIVISION, "PROCEDURE", 9},
      {"DATA DIVISIONS", TokenType::DATA_DIVISION, "DATA", 4},
      // Several blanks still make a header, as the compiler reads it.
      {"DATA  DIVISION", TokenType::DATA_DIVISION, "DATA", 4},
      {"DATA-DIVISION", TokenType::IDENTIFIER, "DATA-DIVISION", 13},
      {"DATA DIVISIO", TokenType::DATA, "DATA", 4},
      {"stra\u00DFe", TokenType::IDENTIFIER, "stra\u00DFe", 6},
      {"f\u0131le", TokenType::FILE_SECTION, "f\u0131le", 4},  // dotless i upper-cases to I
      {"", TokenType::IDENTIFIER, "", 0},
  };
  for (const auto& c : cases) {
    auto [tok, next] = lx.read_word_from_text(c.text, 0, 0, 1);
    EXPECT_EQ(tok.type, c.kind) << c.text;
    EXPECT_EQ(tok.value, c.value) << c.text;
    EXPECT_EQ(next, c.next) << c.text;
    EXPECT_EQ(tok.location, SourceLocation(1, 1, 1));
  }
  auto [tok, next] = lx.read_word_from_text("   ABCDEFGH", 3, 4, 8);
  EXPECT_EQ(tok.location, SourceLocation(5, 11, 1));
  EXPECT_EQ(next, 11u);
}

TEST(ReadNumber, ValuesKindsAndStops) {
  CobolLexer lx("");
  struct Case {
    std::string text;
    std::size_t start;
    TokenType kind;
    std::string value;
    std::size_t next;
  };
  const auto L = TokenType::LEVEL_NUMBER, N = TokenType::NUMERIC_LITERAL;
  // One or two digits worth 1 to 99 make a level number, so "1" qualifies here though the word
  // reader wants two digits, and "0", "00" and "001" are numeric. A point belongs to the number
  // only when a digit follows: "05. " stops at 2 and "1.E5" at 1. An exponent letter is taken even
  // without digits, as in "12E ". A second point or exponent ends the number, and a start past the
  // text gives an empty value with `next` unchanged.
  const Case cases[] = {
      {"01", 0, L, "01", 2},
      {"1", 0, L, "1", 1},
      {"99", 0, L, "99", 2},
      {"0", 0, N, "0", 1},
      {"00", 0, N, "00", 2},
      {"100", 0, N, "100", 3},
      {"001", 0, N, "001", 3},
      {"99.0", 0, N, "99.0", 4},
      {"1E2", 0, N, "1E2", 3},
      {"05. ", 0, L, "05", 2},
      {"1.5.2", 0, N, "1.5", 3},
      {".5", 0, N, ".5", 2},
      {"1.5E-3", 0, N, "1.5E-3", 6},
      {"1E+10", 0, N, "1E+10", 5},
      {"1e5e6", 0, N, "1e5", 3},
      {"1E5.2", 0, N, "1E5", 3},
      {"12E ", 0, N, "12E", 3},
      {"1.E5", 0, L, "1", 1},
      {"3,5", 0, L, "3", 1},
      {"12AB", 0, L, "12", 2},
      {"X", 5, N, "", 5},
      {"1\u00B2", 0, N, "1\u00B2", 2},  // superscript two: a digit, never a level number
  };
  for (const auto& c : cases) {
    auto [tok, next] = lx.read_number_from_text(c.text, c.start, 0, 1);
    EXPECT_EQ(tok.type, c.kind) << c.text;
    EXPECT_EQ(tok.value, c.value) << c.text;
    EXPECT_EQ(next, c.next) << c.text;
  }
  // The line scanner reads ASCII numbers on its own path: same kinds, values
  // and places as the reader.
  for (std::string_view text :
       {"01", "1", "99", "0", "00", "100", "001", "99.0", "1E2", "05. ", "1.5.2", ".5", "1.5E-3",
        "1E+10", "1e5e6", "1E5.2", "1.E5", "3,5"}) {
    // Scanner and reader get the same line index and base column, so the whole tokens can be
    // compared, location included. Texts such as "12AB" and "12E " are left out because the
    // scanner joins digits and letters into one word where this reader stops or yields a number.
    const std::vector<Token> scanned = lx.tokenize_program_text(text, 2, 8);
    ASSERT_FALSE(scanned.empty()) << text;
    auto [tok, next] = lx.read_number_from_text(text, 0, 2, 8);
    EXPECT_EQ(scanned.front(), tok) << text;
    // What follows the number must start a token exactly where the reader stopped. For "1.5.2" the
    // reader returns 3, so the second token sits at column 8 + 3 = 11. Indexing by byte works
    // because all these texts are ASCII.
    if (next < text.size() && text[next] != ' ') {
      EXPECT_EQ(scanned.at(1).location.column, 8 + static_cast<int>(next)) << text;
    }
  }
}

TEST(FigurativeConstant, TrimsAndUpperCases) {
  CobolLexer lx("");
  // Blanks around the word are removed before the lookup, but a period is not, so "ZERO." fails
  // below.
  EXPECT_TRUE(lx._is_figurative_constant(" zeros "));
  EXPECT_TRUE(lx._is_figurative_constant("Zero"));
  EXPECT_FALSE(lx._is_figurative_constant("ZERO."));
  EXPECT_FALSE(lx._is_figurative_constant(""));
}

TEST(StringLiterals, SingleLineReader) {
  CobolLexer lx("");
  // On success `pos` is the index just after the closing quote. On failure there is no token,
  // `unterminated` is set and `pos` has run to the end of the text, as with `X "` below, where it
  // is 3.
  auto r = lx._try_single_line_string("\"\"", 0, 0, 1);
  ASSERT_TRUE(r.token);
  EXPECT_EQ(r.token->value, "");
  EXPECT_EQ(r.pos, 2u);
  EXPECT_FALSE(r.unterminated);

  r = lx._try_single_line_string("\"\"\"A\"", 0, 0, 1);  // opening, doubled, A, closing
  EXPECT_EQ(r.token->value, "\"A");

  r = lx._try_single_line_string("\"IT''S\"", 0, 0, 1);
  EXPECT_EQ(r.token->value, "IT''S");  // the other quote is plain content

  r = lx._try_single_line_string("X \"", 2, 0, 1);
  EXPECT_FALSE(r.token);
  EXPECT_EQ(r.pos, 3u);
  EXPECT_TRUE(r.unterminated);

  r = lx._try_single_line_string("    'AB", 4, 0, 8);
  EXPECT_TRUE(r.unterminated);
  r = lx._try_single_line_string("    'AB'", 4, 0, 8);
  EXPECT_EQ(r.token->location, SourceLocation(1, 12, 1));
  EXPECT_EQ(r.pos, 8u);
  // Two of the calls above met an unterminated literal, yet nothing was recorded: this reader
  // reports it through its result and leaves the decision to the caller.
  EXPECT_TRUE(lx.errors.empty());
}

TEST(StringLiterals, ReadStringRecordsUnterminatedOutsideContinuationContext) {
  CobolLexer free_lx("x", "<string>", DialectType::IBM_FLAVOR, true);
  // The two quotes after ABC count as a doubled quote, not as a close, so the value gains one
  // quote and the text runs out at 6. The error keeps the source spelling with both quotes, unlike
  // the token's value.
  auto [tok, next] = free_lx.read_string_from_text("\"ABC\"\"", 0, 0, 1);
  EXPECT_EQ(tok.value, "ABC\"");
  EXPECT_EQ(next, 6u);
  ASSERT_EQ(free_lx.errors.size(), 1u);
  EXPECT_EQ(free_lx.errors[0].token_value, "\"ABC\"");

  // Fixed format: a continuation line after a VALUE line is a literal context.
  CobolLexer fixed("       05 A PIC X(9) value\n      -    \"MORE");
  // The second argument after the text, line index 1, selects the source line whose surroundings
  // are examined. That is why this lexer needs a real source: the hyphen in the indicator column
  // and the lower-case "value" one line up suppress the error.
  fixed.read_string_from_text("   \"MORE", 3, 1, 8);
  EXPECT_TRUE(fixed.errors.empty());
  // Here the indicator is an asterisk and the line above has no VALUE, so the same text is
  // recorded as an error.
  CobolLexer plain("       05 A PIC X(9).\n      *    \"MORE");
  plain.read_string_from_text("   \"MORE", 3, 1, 8);
  EXPECT_EQ(plain.errors.size(), 1u);
}

TEST(StringLiterals, CompressDoubledQuotes) {
  // Pairs are folded from left to right: of three quotes the first two become one and the third
  // stays, leaving two.
  EXPECT_EQ(CobolLexerPure::_compress_doubled_quotes("A\"\"\"B", U'"'), "A\"\"B");
  EXPECT_EQ(CobolLexerPure::_compress_doubled_quotes("\"\"\"\"", U'"'), "\"\"");
  // The two quote characters are not treated alike. Doubled apostrophes fold even when the
  // delimiter is a double quote, but doubled double quotes stay as they are when the delimiter is
  // an apostrophe, as the next line shows.
  EXPECT_EQ(CobolLexerPure::_compress_doubled_quotes("IT''S", U'"'), "IT'S");
  EXPECT_EQ(CobolLexerPure::_compress_doubled_quotes("SAY \"\"HI\"\"", U'\''), "SAY \"\"HI\"\"");
  EXPECT_EQ(CobolLexerPure::_compress_doubled_quotes("PLAIN", U'\''), "PLAIN");
}

TEST(TypedLiterals, PrefixesRawValueAndLocation) {
  CobolLexer lx("", "<string>", DialectType::IBM_FLAVOR, true);
  // The value holds the content between the quotes and `raw_value` the whole spelling with prefix
  // and quotes, both in the source's case. Start 2 plus base 8 gives column 10, and the five
  // characters of the literal end at 7.
  auto r = lx.read_prefixed_literal_from_text("  x\"1f\" ", 2, 0, 8);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.type, TokenType::STRING_LITERAL);
  EXPECT_EQ(r->first.value, "1f");
  EXPECT_EQ(r->first.raw_value, "x\"1f\"");
  EXPECT_EQ(r->first.location, SourceLocation(1, 10, 1));
  EXPECT_EQ(r->second, 7u);

  r = lx.read_prefixed_literal_from_text("NX'00C1'", 0, 0, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first.value, "00C1");
  EXPECT_EQ(r->first.raw_value, "NX'00C1'");
  r = lx.read_prefixed_literal_from_text("N'abc'", 0, 0, 1);
  EXPECT_EQ(r->first.value, "abc");  // N alone: no hex check
  // Without a quote directly after the prefix there is no result, which lets the caller read the
  // same characters as an ordinary word.
  EXPECT_FALSE(lx.read_prefixed_literal_from_text("NXT-REC", 0, 0, 1));
  EXPECT_FALSE(lx.read_prefixed_literal_from_text("X", 0, 0, 1));
  EXPECT_FALSE(lx.read_prefixed_literal_from_text("X-FIELD", 0, 0, 1));
  EXPECT_TRUE(lx.warnings.empty());
  EXPECT_TRUE(lx.errors.empty());
}

TEST(TypedLiterals, HexWarnings) {
  struct Case {
    std::string text;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"X\"\"", ""},
      {"X\"1G\"", "Invalid hex digit(s) ['G'] in typed literal X\"1G\" at line 1, column 1"},
      {"X\"ABC\"",
       "Typed literal X\"ABC\" at line 1, column 1 has an odd number of hex digits (each byte "
       "needs two)"},
      {"X\"1G3\"", "Invalid hex digit(s) ['G'] in typed literal X\"1G3\" at line 1, column 1"},
      {"X'A''B'", "Invalid hex digit(s) [\"'\"] in typed literal X'A''B' at line 1, column 1"},
      {"X\"ZY\\\"",
       "Invalid hex digit(s) ['Y', 'Z', '\\\\'] in typed literal X\"ZY\\\" at line 1, "
       "column 1"},
  };
  for (const auto& c : cases) {
    // Warnings pile up in the lexer, so each row needs a new one for the count of 1 to hold.
    CobolLexer lx("", "<string>", DialectType::IBM_FLAVOR, true);
    ASSERT_TRUE(lx.read_prefixed_literal_from_text(c.text, 0, 0, 1)) << c.text;
    if (c.warning.empty()) {
      EXPECT_TRUE(lx.warnings.empty()) << c.text;
    } else {
      ASSERT_EQ(lx.warnings.size(), 1u) << c.text;
      EXPECT_EQ(lx.warnings[0], c.warning);
    }
  }
}

TEST(TypedLiterals, UnterminatedIsAnErrorOnlyInFixedFormat) {
  for (bool free_form : {true, false}) {
    CobolLexer lx("", "<string>", DialectType::IBM_FLAVOR, free_form);
    auto r = lx.read_prefixed_literal_from_text("MOVE X\"1F", 5, 0, 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->first.value, "1F");
    EXPECT_EQ(r->first.raw_value, "X\"1F");
    EXPECT_EQ(r->first.location, SourceLocation(1, 6, 1));
    EXPECT_EQ(r->second, 9u);
    EXPECT_TRUE(lx.warnings.empty());
    // The token is the same in both formats; the difference is whether an error is recorded. In
    // free form this reader stays silent, while the line scanner gives a warning for a plain
    // literal left open.
    if (free_form) {
      EXPECT_TRUE(lx.errors.empty());
    } else {
      ASSERT_EQ(lx.errors.size(), 1u);
      EXPECT_EQ(lx.errors[0].message(), "Unterminated string literal");
      EXPECT_EQ(lx.errors[0].token_value, "X\"1F");
    }
  }
}

TEST(LineScanner, Dispatch) {
  CobolLexer lx("", "<string>", DialectType::IBM_FLAVOR, true);
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  // Digits and hyphens form one word when a letter is among them: "12-3A" is an identifier, but
  // "12-34" splits at the minus. An exponent does not count as such a letter, so "1E5" is a
  // number, until "-X" makes the run a word. Two-character operators come out as two tokens, as
  // with ** and >=, and & leaves no token and no error.
  const Case cases[] = {
      {"", {}},
      {" \t ", {}},
      {"A*B", {"IDENTIFIER(A)", "MULTIPLY_OP(*)", "IDENTIFIER(B)"}},
      {"X *> note *", {"IDENTIFIER(X)", "COMMENT(*> note *)"}},
      {"A ** B", {"IDENTIFIER(A)", "MULTIPLY_OP(*)", "MULTIPLY_OP(*)", "IDENTIFIER(B)"}},
      {">=", {"GREATER(>)", "ASSIGN(=)"}},
      {".5", {"NUMERIC_LITERAL(.5)"}},
      {"X.", {"IDENTIFIER(X)", "PERIOD(.)"}},
      {"01.", {"LEVEL_NUMBER(01)", "PERIOD(.)"}},
      {"-5", {"MINUS(-)", "LEVEL_NUMBER(5)"}},
      {"1ST-RECORD 12AB 12-AB 12-3A 1E5-X 3E-X 12E",
       {"IDENTIFIER(1ST-RECORD)", "IDENTIFIER(12AB)", "IDENTIFIER(12-AB)", "IDENTIFIER(12-3A)",
        "IDENTIFIER(1E5-X)", "IDENTIFIER(3E-X)", "IDENTIFIER(12E)"}},
      {"12 1E5 2E+3 1.5",
       {"LEVEL_NUMBER(12)", "NUMERIC_LITERAL(1E5)", "NUMERIC_LITERAL(2E+3)",
        "NUMERIC_LITERAL(1.5)"}},
      {"12-34", {"LEVEL_NUMBER(12)", "MINUS(-)", "LEVEL_NUMBER(34)"}},
      {"X\"1F\" X-FIELD NX-VALUE",
       {"STRING_LITERAL(1F)", "IDENTIFIER(X-FIELD)", "IDENTIFIER(NX-VALUE)"}},
      {"A & B", {"IDENTIFIER(A)", "IDENTIFIER(B)"}},
      {"\"A\"\"B\" 'C''D' 'E\"\"F'",
       {"STRING_LITERAL(A\"B)", "STRING_LITERAL(C'D)", "STRING_LITERAL(E\"\"F)"}},
      {"MOVE \u00E9t\u00E9 TO \u0661\u0662",
       {"MOVE(MOVE)", "IDENTIFIER(\u00E9t\u00E9)", "TO(TO)", "LEVEL_NUMBER(\u0661\u0662)"}},
      {"A \u00AC= B", {"IDENTIFIER(A)", "NOT_SIGN(\u00AC)", "ASSIGN(=)", "IDENTIFIER(B)"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shorts(lx.tokenize_program_text(c.text, 0, 1)), c.tokens) << c.text;
  // The lexer is shared by all the rows, so one error or warning from any of them shows up here.
  EXPECT_TRUE(lx.errors.empty());
  EXPECT_TRUE(lx.warnings.empty());

  // Columns count code points and tabs count one column.
  auto toks = lx.tokenize_program_text("\u00E9\u00E9\tX", 2, 8);
  ASSERT_EQ(toks.size(), 2u);
  // Two letters and a tab precede X, so its column is 8 + 3 = 11. Counting UTF-8 bytes would give
  // 13.
  EXPECT_EQ(toks[1].location, SourceLocation(3, 11, 1));
}

TEST(LineScanner, InvalidCharacterIsRecordedAndSkipped) {
  CobolLexer lx("", "<string>", DialectType::IBM_FLAVOR, true);
  auto toks = lx.tokenize_program_text("A ? B", 0, 1);
  EXPECT_EQ(shorts(toks), (std::vector<std::string>{"IDENTIFIER(A)", "IDENTIFIER(B)"}));
  // The error is stored in the lexer and not thrown, which is how the scanner can go on to B.
  ASSERT_EQ(lx.errors.size(), 1u);
  EXPECT_EQ(lx.errors[0].message(), "Invalid character: ?");
  EXPECT_EQ(lx.errors[0].token_value, "?");
  EXPECT_EQ(lx.errors[0].location, SourceLocation(1, 3, 1));
}

TEST(LineScanner, UnterminatedLiteralFreeFormWarns) {
  CobolLexer lx("", "<string>", DialectType::IBM_FLAVOR, true);
  // An unterminated literal keeps its doubled quotes as written, so the value is A""BC. A closed
  // literal would have them folded into one.
  auto toks = lx.tokenize_program_text("DISPLAY \"A\"\"BC", 0, 1);
  EXPECT_EQ(shorts(toks),
            (std::vector<std::string>{"DISPLAY(DISPLAY)", "STRING_LITERAL(A\"\"BC)"}));
  EXPECT_EQ(toks[1].location, SourceLocation(1, 9, 1));
  EXPECT_TRUE(lx.errors.empty());
  ASSERT_EQ(lx.warnings.size(), 1u);
  EXPECT_EQ(lx.warnings[0],
            "Unterminated string literal at line 1, column 9: closed at end of line instead of a "
            "matching quote");
}

TEST(LineScanner, UnterminatedLiteralFixedFormat) {
  // With a continuation line next, the literal is handed on.
  CobolLexer cont("       DISPLAY \"ABC\n      -    \"DEF\".");
  // The text is passed apart from the source, but the line index must match it: the scanner looks
  // up the following source line to see whether a hyphen stands in its indicator column.
  auto toks = cont.tokenize_program_text("DISPLAY \"ABC", 0, 8);
  EXPECT_EQ(shorts(toks), (std::vector<std::string>{"DISPLAY(DISPLAY)"}));
  // No string token is made yet. The quote character, the start of the literal and the pieces read
  // so far stay in the lexer for the continuation line to complete. The start is 8 + 8 = column
  // 16.
  EXPECT_EQ(cont._open_string_quote, U'"');
  EXPECT_EQ(cont._open_string_location, SourceLocation(1, 16, 1));
  EXPECT_EQ(cont._open_string_value, (std::vector<std::string>{"ABC"}));
  EXPECT_TRUE(cont.errors.empty());

  // Without one it is closed at the end of the line, with an error.
  CobolLexer alone("       DISPLAY \"ABC\n       STOP RUN.");
  toks = alone.tokenize_program_text("DISPLAY \"ABC", 0, 8);
  EXPECT_EQ(shorts(toks), (std::vector<std::string>{"DISPLAY(DISPLAY)", "STRING_LITERAL(ABC)"}));
  ASSERT_EQ(alone.errors.size(), 1u);
  EXPECT_EQ(alone.errors[0].message(), "Unterminated string literal");
  EXPECT_EQ(alone.errors[0].token_value, "\"ABC");
  // Closing the literal on the spot must leave no open state, or a later line would be taken as
  // its continuation.
  EXPECT_FALSE(alone._open_string_quote);

  // A quote that starts the text of a continuation line continues too.
  CobolLexer own("      -    \"ABC\n       STOP RUN.");
  // The line after this one has no hyphen, so it is this line's own indicator that keeps the
  // literal open.
  toks = own.tokenize_program_text("    \"ABC", 0, 8);
  EXPECT_TRUE(toks.empty());
  EXPECT_EQ(own._open_string_quote, U'"');
  // A line index past the last line: neither test can hold.
  CobolLexer past("");
  past.tokenize_program_text("\"ABC", 5, 8);
  EXPECT_EQ(past.errors.size(), 1u);
}

TEST(CharacterStream, CursorAndReaders) {
  CobolLexer empty("");
  EXPECT_FALSE(empty.peek_char());
  EXPECT_FALSE(empty.advance_char());
  EXPECT_EQ(empty.get_current_location(), SourceLocation(1, 1, 1));
  EXPECT_EQ(empty.read_identifier().short_str(), "IDENTIFIER()");
  // With nothing to read, the reader still returns an empty token, and the error's text falls back
  // to the quote it was asked for.
  Token s = empty.read_string_literal(U'"');
  EXPECT_EQ(s.value, "");
  ASSERT_EQ(empty.errors.size(), 1u);
  EXPECT_EQ(empty.errors[0].token_value, "\"");

  CobolLexer lx("AB\nA\r \t\n");
  lx.advance_char();
  lx.advance_char();
  lx.advance_char();
  EXPECT_EQ(lx.get_current_location(), SourceLocation(2, 1, 1));
  lx.advance_char();
  lx.advance_char();
  EXPECT_EQ(lx.get_current_location(), SourceLocation(2, 3, 1));
  lx.skip_whitespace();
  EXPECT_EQ(lx.peek_char(), U'\n');

  CobolLexer c("*> note\r\nX");
  // The comment ends before the newline and therefore keeps the carriage return of a CRLF line.
  EXPECT_EQ(c.read_comment().value, "*> note\r");
  EXPECT_EQ(c.peek_char(), U'\n');
}

TEST(CharacterStream, NumbersStringsAndWords) {
  // This reader differs from the one for line text: it takes a point with no digit after it, so
  // "1.E-" is read whole. "E5" has no leading digit or point and gives an empty value.
  const std::pair<std::string, std::string> numbers[] = {
      {"123", "123"},   {"1.5.2", "1.5"}, {".5", ".5"},     {"1E+10", "1E+10"},
      {"1e5e6", "1e5"}, {"1E5.2", "1E5"}, {"1.E-", "1.E-"}, {"E5", ""}};
  for (const auto& [src, value] : numbers) {
    CobolLexer lx(src);
    Token t = lx.read_numeric_literal();
    EXPECT_EQ(t.type, TokenType::NUMERIC_LITERAL);
    EXPECT_EQ(t.value, value) << src;
  }
  CobolLexer s("'IT''S \"Q\"\nX'");
  Token lit = s.read_string_literal(U'\'');
  EXPECT_EQ(lit.value, "IT'S \"Q\"\nX");
  EXPECT_EQ(s.get_current_location(), SourceLocation(2, 3, 1));
  EXPECT_TRUE(s.errors.empty());

  // The stream reader applies the same rule as the word reader for line text: exactly two digits
  // are a level number, one or three are an identifier.
  const std::pair<std::string, TokenType> words[] = {
      {"move", TokenType::MOVE},       {"zeros", TokenType::FIGURATIVE_CONSTANT},
      {"05", TokenType::LEVEL_NUMBER}, {"77", TokenType::LEVEL_NUMBER},
      {"5", TokenType::IDENTIFIER},    {"005", TokenType::IDENTIFIER}};
  for (const auto& [src, kind] : words) {
    CobolLexer lx(src);
    Token t = lx.read_identifier();
    EXPECT_EQ(t.type, kind) << src;
    EXPECT_EQ(t.value, src);
  }
  CobolLexer w("WS-A_1.");
  EXPECT_EQ(w.read_identifier().value, "WS-A_1");
  EXPECT_EQ(w.peek_char(), U'.');
  EXPECT_EQ(w.get_current_location(), SourceLocation(1, 7, 1));
}

}  // namespace
}  // namespace korvane
