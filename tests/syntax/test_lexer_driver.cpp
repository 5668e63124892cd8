// The lexer's driver: free and fixed modes, NEWLINE/EOF, stray characters,
// fixed-format lines and continued literals.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"

namespace korvane {
namespace {

// Runs small COBOL sources through CobolLexer and checks the tokens, locations, errors and
// warnings that come back. Helpers build fixed-format lines by column and render tokens as short
// strings, so a whole stream can be compared in one expectation. A source goes in through the
// constructor, and tokenize() fills the lexer's tokens and errors, which are read afterwards.
// tokenize_each passes batches to a callback instead, and several tests hold its output against
// tokenize(). The fixed-format cases depend on exact column arithmetic, so changing the length of
// a test string usually moves an expected location or blank count.
std::vector<std::string> shorts(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) out.push_back(t.short_str());
  return out;
}

// A fixed-format line: sequence area, indicator, program text.
std::string fx(char indicator, const std::string& text, const std::string& seq = "000100") {
  // With the usual six-character sequence area the indicator lands in column 7 and text starts in
  // column 8, so text opening with four blanks has its first word in column 12. Nothing is padded
  // or cut here; a test that needs column 72 must count up to it itself.
  return seq + std::string(1, indicator) + text;
}

// The last line gets a line end too, so a literal left open in a joined source meets a finished
// line before the source ends.
std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Driver, EmptyAndBlankSources) {
  CobolLexer empty("", "<string>", DialectType::IBM_FLAVOR, true);
  EXPECT_EQ(empty.tokenize(),
            (std::vector<Token>{Token(TokenType::EOF_, "", SourceLocation(1, 1, 1))}));
  CobolLexer two("\n\n", "<string>", DialectType::IBM_FLAVOR, true);
  auto& toks = two.tokenize();
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].location.line, 3);
}

TEST(Driver, FreeFormNewlinesAndLineNumbers) {
  // NEWLINE sits one column past the raw line, trailing blanks included: HELLO and three blanks
  // fill columns 1 to 8, so it lands in column 9. The last line has no line end in the source and
  // still gets a NEWLINE, at column 7 after the six characters of MOVE A.
  CobolLexer lx("HELLO   \n\n  \nMOVE A", "<string>", DialectType::IBM_FLAVOR, true);
  auto& toks = lx.tokenize();
  ASSERT_EQ(toks.size(), 6u);
  EXPECT_EQ(toks[1], Token(TokenType::NEWLINE, "\n", SourceLocation(1, 9, 1)));
  EXPECT_EQ(toks[2].location, SourceLocation(4, 1, 1));
  EXPECT_EQ(toks[4], Token(TokenType::NEWLINE, "\n", SourceLocation(4, 7, 1)));
  EXPECT_EQ(toks[5], Token(TokenType::EOF_, "", SourceLocation(5, 1, 1)));
}

TEST(Driver, EveryLineBoundaryStartsALine) {
  for (std::string sep : {"\n", "\r\n", "\r"}) {
    CobolLexer lx("A" + sep + "B", "<string>", DialectType::IBM_FLAVOR, true);
    auto& toks = lx.tokenize();
    ASSERT_EQ(toks.size(), 5u);
    EXPECT_EQ(toks[2].location, SourceLocation(2, 1, 1));
    EXPECT_EQ(toks[4].location.line, 3);
  }
  // A form feed (a page eject), the other separators and the Unicode line
  // separators end no line: the compiler counts the text after them on the
  // same line.
  for (std::string sep : {"\f", "\v", "\x1c", "\u0085", "\u2028", "\u2029"}) {
    SCOPED_TRACE(::testing::PrintToString(sep));
    CobolLexer lx("A" + sep + "B\nC", "<string>", DialectType::IBM_FLAVOR, true);
    auto& toks = lx.tokenize();
    // Counted from the back because a separator may leave tokens of its own between A and B; the
    // last three are C, its NEWLINE and EOF whatever happens there.
    ASSERT_GE(toks.size(), 3u);
    EXPECT_EQ(toks[toks.size() - 3].value, "C");
    EXPECT_EQ(toks[toks.size() - 3].location, SourceLocation(2, 1, 1));
    EXPECT_EQ(toks.back().location.line, 3);
  }
}

TEST(Driver, CommentLinesAndNewlines) {
  // The two modes differ here: a free-form comment line is followed by a NEWLINE, while the
  // fixed-format comment line below goes straight on to the next line's tokens.
  CobolLexer free_lx("*> only a note", "<string>", DialectType::IBM_FLAVOR, true);
  EXPECT_EQ(shorts(free_lx.tokenize()),
            (std::vector<std::string>{"COMMENT(*> only a note)", "NEWLINE(\n)", "EOF()"}));
  // The second line is 7 + 9 + 56 = 72 columns before IDENT, which therefore falls in columns 73
  // to 77 and gives no token. It still moves the NEWLINE, which is expected at 78 and not at 73.
  CobolLexer fixed(fx('*', " NOTE") + "\n" + fx(' ', "STOP RUN." + std::string(56, ' ')) + "IDENT");
  auto& toks = fixed.tokenize();
  EXPECT_EQ(shorts(toks),
            (std::vector<std::string>{"COMMENT(* NOTE)", "STOP(STOP)", "IDENTIFIER(RUN)",
                                      "PERIOD(.)", "NEWLINE(\n)", "EOF()"}));
  EXPECT_EQ(toks[0].location, SourceLocation(1, 7, 1));
  EXPECT_EQ(toks[1].location, SourceLocation(2, 8, 1));
  EXPECT_EQ(toks[4].location, SourceLocation(2, 78, 1));  // all columns of the line count
}

// A caller that cut the text already hands its lines over; a text short
// enough to move by copy is cut again, so the lines always view the
// lexer's own text.
TEST(Driver, LinesCutByTheCaller) {
  // The second text is long enough that moving the string normally hands over its buffer, so views
  // cut beforehand stay valid. The four characters of the other text usually live inside the
  // string object and change address when moved.
  const std::string long_text =
      "       MOVE A TO B.\n" + std::string(40, ' ') + "DISPLAY 'X' ! Y.\r\nSTOP RUN.";
  for (const std::string& text : {std::string("A.\nB"), long_text}) {
    SCOPED_TRACE(text);
    CobolLexer plain(text, "<string>", DialectType::IBM_FLAVOR, true);
    std::string moved = text;
    // The cut has to come before the move, as the views refer to the characters of this very
    // string.
    std::vector<std::string_view> lines = support::splitlines_view(moved);
    CobolLexer given(std::move(moved), std::move(lines), "<string>", DialectType::IBM_FLAVOR, true);
    ASSERT_FALSE(given.lines.empty());
    // Compares addresses, not characters: a view left on the caller's old storage could still show
    // the right text by luck.
    EXPECT_EQ(given.lines.front().data(), given.source.data());
    EXPECT_EQ(given.lines, support::splitlines_view(given.source));
    EXPECT_EQ(given.tokenize(), plain.tokenize());
    EXPECT_EQ(given.errors.size(), plain.errors.size());
  }
}

TEST(Driver, StraySqlCharacters) {
  CobolLexer lx("A ! B\nEXEC SQL X != Y || Z END-EXEC\n| \u00AC", "<string>",
                DialectType::IBM_FLAVOR, true);
  lx.tokenize();
  ASSERT_EQ(lx.errors.size(), 3u);
  EXPECT_EQ(lx.errors[0].message(), "Invalid character: !");
  EXPECT_EQ(lx.errors[0].location, SourceLocation(1, 3, 1));
  EXPECT_EQ(lx.errors[0].token_value, "");
  EXPECT_EQ(lx.errors[1].message(), "Invalid character: |");
  EXPECT_EQ(lx.errors[2].message(), "Invalid character: \u00AC");
  // The tokens stay.
  EXPECT_EQ(lx.tokens[1].type, TokenType::BANG);

  // A block with no END-EXEC covers everything up to the end of the source, so the bar and the not
  // sign on its second line are accepted as well.
  CobolLexer open_block("EXEC SQL\nA | B \u00AC C", "<string>", DialectType::IBM_FLAVOR, true);
  open_block.tokenize();
  EXPECT_TRUE(open_block.errors.empty());

  // Errors found while lexing come before the post-pass.
  CobolLexer order("A !\nB ?", "<string>", DialectType::IBM_FLAVOR, true);
  order.tokenize();
  ASSERT_EQ(order.errors.size(), 2u);
  EXPECT_EQ(order.errors[0].message(), "Invalid character: ?");
}

// tokenize_each must hand over what tokenize() returns, and report the
// same errors in the same order: the run-wide checks (stray characters,
// delimited SQL names) see the tokens a line at a time.
TEST(Driver, TokenizeEachMatchesTokenize) {
  struct Case {
    const char* name;
    std::string source;
    bool free_form;
  };
  // Each source spreads some state over a line end: an open SQL block, an EXEC still waiting for
  // its next word, a comment entry or an unfinished literal. That state has to survive from one
  // batch to the next.
  const Case cases[] = {
      {"stray characters", "A ! B\nEXEC SQL X != Y || Z END-EXEC\n| \u00AC ?", true},
      {"SQL word on the line after EXEC",
       "EXEC\n  SQL SELECT \"EMP\", 'X' FROM T\nWHERE A = \"B\" END-EXEC.\nDISPLAY \"C\".", true},
      {"EXEC not followed by SQL", "EXEC CICS \"A\" END-EXEC EXEC\n\n", true},
      {"comment entries", "ID DIVISION.\nAUTHOR. J. \"SMITH.\nDATA DIVISION.", true},
      {"continued literal",
       join({fx(' ', "    05 A PIC X(60) VALUE \"ABC"), fx('*', " BETWEEN"),
             fx('-', "    \"DEF\"."), fx(' ', "    EXEC SQL SELECT \"X\" END-EXEC.")}),
       false},
      {"literal open at the end", join({fx(' ', "    MOVE \"AB"), fx('-', "    \"CD")}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CobolLexer whole(c.source, "<string>", DialectType::IBM_FLAVOR, c.free_form);
    whole.tokenize();
    CobolLexer each(c.source, "<string>", DialectType::IBM_FLAVOR, c.free_form);
    std::vector<Token> handed;
    std::size_t batches = 0;
    // The callback gets the batch by mutable reference, so it may move the tokens out. An empty
    // batch is never handed over, even where the source holds a blank line.
    each.tokenize_each([&](std::vector<Token>& batch) {
      EXPECT_FALSE(batch.empty());
      ++batches;
      for (Token& t : batch) handed.push_back(std::move(t));
    });
    EXPECT_EQ(handed, whole.tokens);
    // More than one batch shows that the tokens really arrive in pieces; a single batch holding
    // everything would pass the equality check above.
    EXPECT_GT(batches, 1u);
    EXPECT_TRUE(each.tokens.empty());
    ASSERT_EQ(each.errors.size(), whole.errors.size());
    for (std::size_t i = 0; i < each.errors.size(); ++i) {
      EXPECT_EQ(each.errors[i].message(), whole.errors[i].message());
      EXPECT_EQ(each.errors[i].location, whole.errors[i].location);
    }
    EXPECT_EQ(each.warnings, whole.warnings);
  }
  // The delimited name keeps its quotes; the apostrophe literal does not.
  CobolLexer sql("EXEC\n  SQL SELECT \"EMP\", 'X' FROM T END-EXEC", "<string>",
                 DialectType::IBM_FLAVOR, true);
  std::vector<Token> raw;
  sql.tokenize_each([&](std::vector<Token>& batch) {
    for (Token& t : batch)
      if (t.type == TokenType::STRING_LITERAL) raw.push_back(t);
  });
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_EQ(raw[0].raw_value, "\"EMP\"");
  EXPECT_FALSE(raw[1].raw_value);
}

TEST(Driver, RerunAndAccessors) {
  CobolLexer lx("A ?", "<string>", DialectType::IBM_FLAVOR, true);
  EXPECT_FALSE(lx.has_errors());
  EXPECT_FALSE(lx.has_warnings());
  EXPECT_TRUE(lx.tokens.empty());
  // The first get_tokens() runs the lexer, as the token list was empty until now and the error
  // appears only after it. Plain auto takes a copy, so the rerun below cannot change what it is
  // compared with.
  auto first = lx.get_tokens();
  EXPECT_EQ(lx.errors.size(), 1u);
  auto second = lx.tokenize();
  EXPECT_EQ(first, second);
  // Still one error after a second run: tokenize() starts its error list afresh instead of adding
  // to it.
  EXPECT_EQ(lx.errors.size(), 1u);
  EXPECT_EQ(&lx.get_tokens(), &lx.tokens);
  EXPECT_EQ(lx.get_tokens().size(), second.size());
}

TEST(FixedLines, IndicatorsAndColumns) {
  struct Case {
    std::string line;
    std::vector<std::string> tokens;
  };
  // The columns decide each result. Six characters hold no indicator, so 12345* gives nothing,
  // while the star of 123456* is in column 7. IDENTIFY begins in column 81, after 57 + 23 columns,
  // and DROPPED in column 73, after 7 + 65; neither reaches a token. A slash line always reads
  // PAGE BREAK, whatever its text.
  const Case cases[] = {
      {"12345*", {}},
      {"123456*", {"COMMENT(*)"}},
      {fx('*', " A COMMENT" + std::string(40, ' ')) + std::string(80 - 57, ' ') + "IDENTIFY",
       {"COMMENT(* A COMMENT)"}},
      {fx('/', "ANYTHING"), {"COMMENT(/ PAGE BREAK)"}},
      // Without WITH DEBUGGING MODE a debugging line is a comment.
      {fx('D', "    MOVE A TO B."), {"COMMENT(D    MOVE A TO B.)"}},
      {fx('-', "    AB"), {"CONTINUATION(-)", "IDENTIFIER(AB)"}},
      {fx(' ', std::string(65, ' ')) + "DROPPED", {}},
  };
  for (const auto& c : cases) {
    CobolLexer lx(c.line);
    EXPECT_EQ(shorts(lx.handle_cobol_line_format(c.line, 0)), c.tokens) << c.line;
  }
  // The lexer's own source is empty here; the method lexes the line it is given, so one lexer can
  // serve several unrelated lines.
  CobolLexer lx("");
  auto toks = lx.handle_cobol_line_format(fx(' ', "\tWORD"), 0);
  ASSERT_EQ(toks.size(), 1u);
  EXPECT_EQ(toks[0].location, SourceLocation(1, 9, 1));  // a tab is one column
  toks = lx.handle_cobol_line_format(fx(' ', "    05"), 0);
  EXPECT_EQ(toks[0].location, SourceLocation(1, 12, 1));
}

TEST(FixedLines, DebugLineLexesLikeBlankInDebuggingMode) {
  CobolLexer a(fx('D', "    DISPLAY X."));
  // Must be set before tokenize(). Left off, the D line would come back as a single COMMENT.
  a.debugging_lines = true;
  CobolLexer b(fx(' ', "    DISPLAY X."));
  EXPECT_EQ(a.tokenize(), b.tokenize());
}

// The lexer's own fixed-format reading gives a continued literal what the
// normalised reading gives it: blanks through column 72 of a line saved
// without them, and one quote for a quote in column 72 answered by two.
TEST(ContinuedLiterals, LexerRoadMatchesTheNormalisedRoad) {
  // The opening quote is in column 17, the 54 letters fill 18 to 71 and the last quote is in 72.
  // There it could close the literal or be half of a doubled quote, and only the next line settles
  // which.
  const std::string col72 = fx(' ', "    MOVE \"" + std::string(54, 'A') + "\"");
  ASSERT_EQ(col72.size(), 72u);
  struct Case {
    std::vector<std::string> lines;
    std::string literal;
  };
  // Blank counts follow from the columns. AB ends in column 19, leaving 20 to 72, which is 53
  // blanks. In the last case the continuation has quotes in 12 and 13 and CD in 14 and 15, leaving
  // 16 to 72, which is 57.
  const Case cases[] = {
      {{fx(' ', "    MOVE \"AB"), fx('-', "    \"CD\" TO X.")}, "AB" + std::string(53, ' ') + "CD"},
      {{col72, fx('-', "    \"\"CD\" TO X.")}, std::string(54, 'A') + "\"CD"},
      {{col72, fx('-', "    \"\"CD"), fx('-', "    \"EF\" TO X.")},
       std::string(54, 'A') + "\"CD" + std::string(57, ' ') + "EF"},
  };
  for (const Case& c : cases) {
    CobolLexer lx(join(c.lines));
    auto& toks = lx.tokenize();
    EXPECT_TRUE(lx.errors.empty()) << c.literal;
    std::vector<std::string> literals, words;
    for (const Token& t : toks) {
      if (t.type == TokenType::STRING_LITERAL) literals.push_back(t.value);
      if (t.type == TokenType::TO) words.push_back(std::to_string(t.location.line));
    }
    EXPECT_EQ(literals, std::vector<std::string>{c.literal});
    // The word after the literal keeps its physical line: TO is on the last line of each case, so
    // its line number equals the number of lines.
    EXPECT_EQ(words, std::vector<std::string>{std::to_string(c.lines.size())});
  }
}

TEST(Driver, AmpersandJoinsLiterals) {
  for (const bool free : {true, false}) {
    // Covers joining across quote kinds, a chain running over a line end (and over a comment line
    // in fixed format), and two neighbouring literals without an ampersand, which must stay apart
    // as P and Q.
    const std::string source =
        free ? "05 A VALUE \"AB\" & 'CD'.\nMOVE \"X\" &\n  \"Y\" & \"Z\" TO B.\nMOVE \"P\" \"Q\"."
             : join({fx(' ', "    05 A VALUE \"AB\" & 'CD'."), fx(' ', "    MOVE \"X\" &"),
                     fx('*', " NOTE"), fx(' ', "      \"Y\" & \"Z\" TO B."),
                     fx(' ', "    MOVE \"P\" \"Q\".")});
    CobolLexer lx(source, "<string>", DialectType::IBM_FLAVOR, free);
    std::vector<std::string> literals;
    for (const Token& t : lx.tokenize())
      if (t.type == TokenType::STRING_LITERAL) literals.push_back(t.value);
    EXPECT_EQ(literals, (std::vector<std::string>{"ABCD", "XYZ", "P", "Q"})) << free;
    EXPECT_TRUE(lx.errors.empty());
    // Handed over line by line, the tokens are the same.
    CobolLexer each(source, "<string>", DialectType::IBM_FLAVOR, free);
    std::vector<Token> streamed;
    each.tokenize_each([&](std::vector<Token>& batch) {
      for (Token& t : batch) streamed.push_back(std::move(t));
    });
    // For this to hold, "X" & cannot be handed over when its line ends; the literal has to wait
    // until the next line has supplied Y and Z.
    EXPECT_EQ(streamed, lx.tokens);
  }
}

TEST(Driver, DeclaredCurrencySymbolIsAPictureSymbol) {
  const std::string body = "01 A PIC ###9.99.\n";
  // Any case, the sign on a line of its own, other eight-letter names
  // before the clause.
  for (const char* clause :
       {"SPECIAL-NAMES. CURRENCY SIGN IS '#'.\n", "special-names. currency sign is '#'.\n",
        "SPECIAL-NAMES. CURRENCX CURRENCY\n SIGN IS\n '#'.\n"}) {
    CobolLexer declared(clause + body, "<string>", DialectType::IBM_FLAVOR, true);
    std::vector<std::string> s = shorts(declared.tokenize());
    EXPECT_TRUE(declared.errors.empty()) << clause;
    // Three, one for each # in the picture. The quoted '#' of the clause is a string literal and
    // does not count.
    EXPECT_EQ(std::count(s.begin(), s.end(), "CURRENCY(#)"), 3) << clause;
  }
  CobolLexer undeclared(body, "<string>", DialectType::IBM_FLAVOR, true);
  undeclared.tokenize();
  // Without the clause each # is a stray character, and each is reported separately.
  EXPECT_EQ(undeclared.errors.size(), 3u);
}

TEST(ContinuedLiterals, ValueRuleKeepsTrailingBlanksAndQuoteColumn) {
  const std::string first = fx(' ', "    05  WS-MSG PIC X(80) VALUE \"HELLO THERE");
  // The first line is 50 columns long, so 22 blanks are added, and those same 22 blanks must turn
  // up inside the literal.
  const std::string padded = first + std::string(72 - first.size(), ' ');
  CobolLexer lx(join({padded, fx('-', "    \"WORLD\"."), fx(' ', "    05 B PIC X.")}));
  auto& toks = lx.tokenize();
  EXPECT_TRUE(lx.errors.empty());
  std::vector<std::string> s = shorts(toks);
  const std::string literal =
      "STRING_LITERAL(HELLO THERE" + std::string(72 - first.size(), ' ') + "WORLD)";
  // The literal comes out after the NEWLINE and CONTINUATION tokens, once the closing quote is
  // found. The list stops at the second line's NEWLINE, and only that much of the stream is
  // compared.
  const std::vector<std::string> expect = {
      "LEVEL_NUMBER(05)", "IDENTIFIER(WS-MSG)", "PIC(PIC)",       "IDENTIFIER(X)",
      "LEFT_PAREN(()",    "LEVEL_NUMBER(80)",   "RIGHT_PAREN())", "VALUE(VALUE)",
      "NEWLINE(\n)",      "CONTINUATION(-)",    literal,          "PERIOD(.)",
      "NEWLINE(\n)"};
  ASSERT_GE(s.size(), expect.size());
  EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + expect.size()), expect);
  EXPECT_EQ(toks[0].location, SourceLocation(1, 12, 1));
  const std::size_t quote_col = first.find('"') + 1;
  EXPECT_EQ(toks[10].location, SourceLocation(1, static_cast<int>(quote_col), 1));
  EXPECT_EQ(toks[11].location, SourceLocation(2, 19, 1));
}

TEST(ContinuedLiterals, ApostropheLiteralAcrossCommentLine) {
  // Each unfinished line contributes blanks up to column 72: ABC ends in column 20 and leaves 52,
  // DEF ends in 15 and leaves 57. The comment line adds nothing to the value and does not end the
  // literal; its COMMENT token simply comes out before the literal.
  CobolLexer lx(join({fx(' ', "    MOVE 'ABC"), fx('-', "    'DEF"), fx('*', " NOTE"),
                      fx('-', "    'GHI' TO X.")}));
  auto& toks = lx.tokenize();
  EXPECT_TRUE(lx.errors.empty());
  EXPECT_EQ(shorts(toks),
            (std::vector<std::string>{
                "MOVE(MOVE)", "NEWLINE(\n)", "CONTINUATION(-)", "NEWLINE(\n)", "COMMENT(* NOTE)",
                "CONTINUATION(-)",
                "STRING_LITERAL(ABC" + std::string(52, ' ') + "DEF" + std::string(57, ' ') + "GHI)",
                "TO(TO)", "IDENTIFIER(X)", "PERIOD(.)", "NEWLINE(\n)", "EOF()"}));
  EXPECT_EQ(toks[6].location, SourceLocation(1, 17, 1));
  EXPECT_EQ(toks[7].location, SourceLocation(4, 18, 1));
}

TEST(ContinuedLiterals, ContinuationResumingAtALetterAndDoubledQuotes) {
  // The continuation has no opening quote, so the text resumes at its first nonblank character, C.
  // The doubled quote then stands for one, and the single quote after E closes the literal.
  CobolLexer lx(join({fx(' ', "    MOVE \"AB"), fx('-', "    CD\"\"E\" TO X.")}));
  auto& toks = lx.tokenize();
  EXPECT_TRUE(lx.errors.empty());
  EXPECT_EQ(toks[3].short_str(), "STRING_LITERAL(AB" + std::string(53, ' ') + "CD\"E)");
}

TEST(ContinuedLiterals, TerminatingLineIsLexedOnceNotAbsorbed) {
  // The literal is carried to a continuation line that does not close it;
  // the next ordinary line ends it unterminated and is lexed as itself.
  CobolLexer lx(join({fx(' ', "    MOVE \"AB"), fx('-', "    \"CD"), fx(' ', "    STOP RUN.")}));
  auto& toks = lx.tokenize();
  std::vector<std::string> s = shorts(toks);
  // AB is filled out with blanks because a continuation followed it; CD is not, since no further
  // continuation came.
  const std::string ab_cd = "AB" + std::string(53, ' ') + "CD";
  EXPECT_EQ(
      s, (std::vector<std::string>{"MOVE(MOVE)", "NEWLINE(\n)", "CONTINUATION(-)", "NEWLINE(\n)",
                                   "STRING_LITERAL(" + ab_cd + ")", "STOP(STOP)", "IDENTIFIER(RUN)",
                                   "PERIOD(.)", "NEWLINE(\n)", "EOF()"}));
  ASSERT_EQ(lx.errors.size(), 1u);
  EXPECT_EQ(lx.errors[0].message(), "Unterminated string literal (missing continuation line)");
  EXPECT_EQ(lx.errors[0].location, SourceLocation(1, 17, 1));
  EXPECT_EQ(lx.errors[0].token_value, ab_cd);  // recorded whatever its length
}

TEST(ContinuedLiterals, LiteralOpenAtEndOfSourceIsReported) {
  CobolLexer lx(join({fx(' ', "    MOVE \"AB"), fx('-', "    \"CD")}));
  for (int run = 0; run < 2; ++run) {  // and a second run starts clean
    auto& toks = lx.tokenize();
    ASSERT_GE(toks.size(), 2u);
    const std::string ab_cd = "AB" + std::string(53, ' ') + "CD";
    EXPECT_EQ(toks[toks.size() - 2].short_str(), "STRING_LITERAL(" + ab_cd + ")");
    EXPECT_EQ(toks[toks.size() - 2].location, SourceLocation(1, 17, 1));
    ASSERT_EQ(lx.errors.size(), 1u);
    EXPECT_EQ(lx.errors[0].message(), "Unterminated string literal");
    // Here the recorded value begins with the opening quote, unlike the error for a missing
    // continuation line, which records the bare text.
    EXPECT_EQ(lx.errors[0].token_value, "\"" + ab_cd);
    EXPECT_FALSE(lx._open_string_quote);
  }
}

TEST(ContinuedLiterals, LeadingQuoteAfterValueLineIsReported) {
  // The quote is in column 19 after 7 + 11 columns. The ten typed blanks belong to the value, but
  // it is not filled out to column 72, as no continuation follows.
  const std::string lit = fx(' ', "           \"ABC") + std::string(10, ' ');
  CobolLexer lx(join({fx(' ', "    05 A PIC X(20) VALUE"), lit, fx(' ', "    05 B PIC X.")}));
  auto& toks = lx.tokenize();
  Token expected(TokenType::STRING_LITERAL, "ABC" + std::string(10, ' '), SourceLocation(2, 19, 1));
  bool found = false;
  for (const auto& t : toks) found = found || t == expected;
  EXPECT_TRUE(found);
  ASSERT_EQ(lx.errors.size(), 1u);
  EXPECT_EQ(lx.errors[0].message(), "Unterminated string literal");
}

TEST(ContinuedLiterals, OpeningRuleClosesOnTheSameLine) {
  // A line that opens with a quote after VALUE is an ordinary literal when it closes on that line:
  // quotes in columns 16 and 20, period in 21.
  CobolLexer lx(join({fx(' ', "    05 A PIC X(5) VALUE"), fx(' ', "        \"ABC\".")}));
  auto& toks = lx.tokenize();
  EXPECT_TRUE(lx.errors.empty());
  std::vector<std::string> s = shorts(toks);
  EXPECT_EQ(std::vector<std::string>(s.end() - 4, s.end()),
            (std::vector<std::string>{"STRING_LITERAL(ABC)", "PERIOD(.)", "NEWLINE(\n)", "EOF()"}));
  EXPECT_EQ(toks[toks.size() - 4].location, SourceLocation(2, 16, 1));
  EXPECT_EQ(toks[toks.size() - 3].location, SourceLocation(2, 21, 1));
}

TEST(ContinuedLiterals, ShortAndBlankLinesKeepTheLiteralOpen) {
  // The empty line and the one with only a sequence number have no indicator column. They give no
  // tokens and add no blanks, so the literal is token 5, and the 58 blanks after CD are just
  // columns 15 to 72 of its own line.
  CobolLexer lx(join(
      {fx(' ', "    MOVE \"AB"), fx('-', "    \"CD"), "", "123456", fx('-', "    \"EF\" TO X.")}));
  auto& toks = lx.tokenize();
  EXPECT_TRUE(lx.errors.empty());
  EXPECT_EQ(toks[5].short_str(),
            "STRING_LITERAL(AB" + std::string(53, ' ') + "CD" + std::string(58, ' ') + "EF)");
}

}  // namespace
}  // namespace korvane
