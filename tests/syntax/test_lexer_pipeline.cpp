// The tokenize pipeline: roads, comment interleaving, the normalisation
// retry, the convenience entry, and the corpus.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "korvane/frontend/parser_source.hpp"
#include "korvane/preprocess/fixed_format.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"
#include "test_paths.hpp"

namespace korvane {
namespace {

std::vector<std::string> shorts(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) out.push_back(t.short_str());
  return out;
}

std::string fx(char indicator, const std::string& text, const std::string& seq = "000100") {
  return seq + std::string(1, indicator) + text;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

const std::string kFixedProgram = join({
    fx(' ', "IDENTIFICATION DIVISION."),
    fx('*', " FIRST COMMENT" + std::string(40, ' ')) + "  ",
    "",
    fx('/', " EJECT"),
    fx(' ', "PROGRAM-ID. DEMO.") + std::string(48, ' ') + "DEMO0001",
    fx('D', "    DISPLAY X."),
    fx(' ', "PROCEDURE DIVISION."),
    fx(' ', "    STOP RUN."),
});

TEST(Pipeline, FixedProgramIsNormalisedWithCommentsRestored) {
  frontend::TokenizeResult r = frontend::_tokenize_source(kFixedProgram);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.warnings.empty());
  const std::vector<std::string> expect = {"IDENTIFICATION_DIVISION(IDENTIFICATION)",
                                           "IDENTIFIER(DIVISION)",
                                           "PERIOD(.)",
                                           "NEWLINE(\n)",
                                           "COMMENT(* FIRST COMMENT)",
                                           "COMMENT(/ PAGE BREAK)",
                                           "PROGRAM_ID(PROGRAM-ID)",
                                           "PERIOD(.)",
                                           "IDENTIFIER(DEMO)",
                                           "PERIOD(.)",
                                           "NEWLINE(\n)",
                                           "COMMENT(D    DISPLAY X.)",
                                           "PROCEDURE_DIVISION(PROCEDURE)",
                                           "IDENTIFIER(DIVISION)",
                                           "PERIOD(.)",
                                           "NEWLINE(\n)",
                                           "STOP(STOP)",
                                           "IDENTIFIER(RUN)",
                                           "PERIOD(.)",
                                           "NEWLINE(\n)",
                                           "EOF()"};
  // Debug lines are comment lines to the normaliser; their text keeps the indicator.
  EXPECT_EQ(shorts(r.tokens), expect);
  EXPECT_EQ(r.tokens[0].location, SourceLocation(1, 8, 1));
  EXPECT_EQ(r.tokens[4].location, SourceLocation(2, 7, 1));
  EXPECT_EQ(r.tokens[5].location, SourceLocation(4, 7, 1));
  EXPECT_EQ(r.tokens[6].location, SourceLocation(5, 8, 1));
  EXPECT_EQ(r.tokens[16].location, SourceLocation(8, 12, 1));

  frontend::TokenizeResult plain =
      frontend::_tokenize_source(kFixedProgram, "<string>", DialectType::IBM_FLAVOR, false,
                                 /*keep_comments=*/false);
  for (const auto& t : plain.tokens) EXPECT_NE(t.type, TokenType::COMMENT);
}

TEST(Pipeline, RoadDecision) {
  // Fixed-format layout lexed directly in free form: sequence numbers become numbers.
  frontend::TokenizeResult free_direct =
      frontend::_tokenize_source(kFixedProgram, "<string>", DialectType::IBM_FLAVOR, true);
  EXPECT_EQ(free_direct.tokens[0].short_str(), "NUMERIC_LITERAL(000100)");

  // preprocess_fixed false keeps the lexer's own fixed-format mode: the
  // page-break line becomes a comment token there too, with no NEWLINE.
  frontend::TokenizeResult own = frontend::_tokenize_source(
      kFixedProgram, "<string>", DialectType::IBM_FLAVOR, false, false, false);
  EXPECT_EQ(own.tokens[0].short_str(), "IDENTIFICATION_DIVISION(IDENTIFICATION)");
  EXPECT_EQ(own.tokens[4].short_str(), "COMMENT(* FIRST COMMENT)");
  EXPECT_EQ(own.tokens[4].location, SourceLocation(2, 7, 1));

  // preprocess_fixed true normalises even with free_form.
  frontend::TokenizeResult forced = frontend::_tokenize_source(
      kFixedProgram, "<string>", DialectType::IBM_FLAVOR, true, true, true);
  EXPECT_EQ(shorts(forced.tokens), shorts(frontend::_tokenize_source(kFixedProgram).tokens));

  // Free-format text on the default road is lexed as free form.
  const std::string free_src =
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. X.\n*> note\n"
      "PROCEDURE DIVISION.\n    DISPLAY \"HI\".\n";
  frontend::TokenizeResult dflt = frontend::_tokenize_source(free_src);
  EXPECT_TRUE(dflt.errors.empty());
  EXPECT_EQ(dflt.tokens[0].short_str(), "IDENTIFICATION_DIVISION(IDENTIFICATION)");
  EXPECT_EQ(dflt.tokens[0].location, SourceLocation(1, 1, 1));
  EXPECT_EQ(
      shorts(dflt.tokens),
      shorts(
          frontend::_tokenize_source(free_src, "<string>", DialectType::IBM_FLAVOR, true).tokens));
}

// Fixed-format programs with little layout evidence beside a line past
// column 80, an end-of-file mark or a switch to free format: the default
// road reads them as the fixed road does, sequence numbers and all.
TEST(Pipeline, SparseFixedProgramsTakeTheFixedRoad) {
  const std::string pad(60, ' ');
  const std::string sources[] = {
      "000100 IDENTIFICATION DIVISION.\n000200 PROGRAM-ID. T2.\n000300 PROCEDURE DIVISION.\n"
      "000400     DISPLAY 'AAAA\n000500-    'BBBB'." +
          pad + "CHG002  MORE TEXT\n000600     STOP RUN.\n",
      "000100 IDENTIFICATION DIVISION.\r\n000200 PROGRAM-ID. T2.\r\n000300 PROCEDURE "
      "DIVISION.\r\n000400     STOP RUN.\r\n\x1A",
      "       IDENTIFICATION DIVISION.\n       PROGRAM-ID. T1.\n       PROCEDURE DIVISION.\n"
      "      D    DISPLAY 'DEBUG'.\n       >>SOURCE FORMAT IS FREE\nDISPLAY 'B'.\n*> note\n"
      "STOP RUN.\n",
  };
  for (const auto& source : sources) {
    const frontend::TokenizeResult dflt = frontend::_tokenize_source(source);
    const frontend::TokenizeResult fixed =
        frontend::_tokenize_source(source, "<string>", DialectType::IBM_FLAVOR, false, true, true);
    EXPECT_TRUE(dflt.errors.empty()) << source;
    EXPECT_EQ(shorts(dflt.tokens), shorts(fixed.tokens)) << source;
    EXPECT_EQ(dflt.tokens[0].short_str(), "IDENTIFICATION_DIVISION(IDENTIFICATION)") << source;
  }
}

TEST(Pipeline, CommentScanKeepsEachCommentOnItsPhysicalLine) {
  const std::vector<std::string_view> physical = {
      "000100 CODE.", "000200* COMMENT", "", "000300/ EJECT", "\t", "000400 MORE."};
  const std::string normalized = "       CODE.\n\n\n\n        \n       MORE.\n";
  auto comments = frontend::_fixed_format_comment_tokens(physical, normalized);
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(comments[0], Token(TokenType::COMMENT, "* COMMENT", SourceLocation(2, 7, 1)));
  EXPECT_EQ(comments[1], Token(TokenType::COMMENT, "/ PAGE BREAK", SourceLocation(4, 7, 1)));

  // A comment past the normalised text's last line is dropped.
  EXPECT_EQ(frontend::_fixed_format_comment_tokens({"000100* A"}, "\n\n\n").size(), 1u);
  EXPECT_TRUE(frontend::_fixed_format_comment_tokens({"", "000100* A"}, "\n").empty());
  // Characters past column 72 never reach a comment.
  auto c =
      frontend::_fixed_format_comment_tokens({"000100* X" + std::string(63, ' ') + "TAIL"}, "\n");
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0].value, "* X");
  EXPECT_EQ(c[0].location.line, 1);
  // A continuation joined onto a line of blanks empties that line too: the
  // comment keeps its own line, not the first empty one.
  const std::vector<std::string_view> joined = {"\t", "000500-", "0 AAAAV"};
  c = frontend::_fixed_format_comment_tokens(joined, preprocess::normalize_fixed_format(joined));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0], Token(TokenType::COMMENT, "V", SourceLocation(3, 7, 1)));
}

// The streaming road hands over, batch by batch, exactly what the vector
// road returns, with the same errors and warnings.
TEST(Pipeline, StreamingRoadMatchesTheVectorRoad) {
  std::vector<std::string> failing = {fx('X', "    CONTINUE."), fx(' ', "    MOVE \"ABC"),
                                      fx('-', "    DEF\" TO X.")};
  const std::string sources[] = {
      kFixedProgram,
      join({fx(' ', "    05 A PIC X(60) VALUE \"ABC"), fx('*', " BETWEEN"), fx('-', "    \"DEF\"."),
            "", fx('*', " LAST"), fx(' ', "    EXEC SQL"), fx('*', " IN SQL"),
            fx(' ', "    SELECT \"N\" END-EXEC.")}),
      join(failing),
      "IDENTIFICATION DIVISION.\nPROGRAM-ID. X.\n*> note\nPROCEDURE DIVISION.\n",
      "",
  };
  for (const std::string& source : sources) {
    for (const bool keep_comments : {true, false}) {
      SCOPED_TRACE(source + (keep_comments ? " (comments)" : ""));
      const frontend::TokenizeResult whole = frontend::_tokenize_source(
          source, "<string>", DialectType::IBM_FLAVOR, false, keep_comments);
      std::vector<Token> handed;
      const frontend::TokenizeResult each = frontend::_tokenize_source_each(
          source,
          [&](std::vector<Token>& batch) {
            handed.insert(handed.end(), batch.begin(), batch.end());
          },
          "<string>", DialectType::IBM_FLAVOR, false, keep_comments);
      EXPECT_EQ(handed, whole.tokens);
      EXPECT_TRUE(each.tokens.empty());
      EXPECT_EQ(each.warnings, whole.warnings);
      ASSERT_EQ(each.errors.size(), whole.errors.size());
      for (std::size_t i = 0; i < each.errors.size(); ++i)
        EXPECT_EQ(each.errors[i].message(), whole.errors[i].message());
    }
  }
}

// The comment tokens as the pairing of blanked lines with the normalised
// text's empty lines places them, merged into the tokens lexed without them.
std::vector<Token> paired_comments_road(const std::string& text) {
  const std::vector<std::string_view> physical = support::splitlines_view(text);
  std::string normalized;
  try {
    normalized = preprocess::normalize_fixed_format(physical);
  } catch (const preprocess::FixedFormatError&) {
    normalized = preprocess::normalize_fixed_format(physical, nullptr, false);
  }
  return frontend::_merge_comment_tokens(
      frontend::_tokenize_source(text, "<string>", DialectType::IBM_FLAVOR, false, false, true)
          .tokens,
      frontend::_fixed_format_comment_tokens(physical, normalized));
}

// The front end reads comments straight off the physical lines; that must
// place them where pairing them with the normalised text's empty lines does.
TEST(Pipeline, CommentsTakeTheirPhysicalLines) {
  const std::string sources[] = {
      kFixedProgram,
      join({fx('*', " FIRST"), "12345", fx(' ', "    MOVE \"AB"), fx('-', "    CD\" TO X."),
            fx('/', ""), "\t* TAB", fx('D', " DEBUG"), fx('*', " LAST")}),
      "\u00c4\u00d6\u00dc100* COMMENT \u00e9\n\u00c4\u00d6\u00dc100 MOVE A TO B.\n\u00c4* SHORT\n",
      fx(' ', "    MOVE A") + "\r" + fx('*', " CR") + "\x0c" + fx('*', " FF") + "\r\n" +
          fx(' ', "    TO B."),
      fx('*', " NO LINE END"),
      // A continuation joined onto a line of blanks leaves that line empty
      // as well; the comment after it (V, a version tag) stays on line 3.
      std::string("\t\n000500-\n0 AAAAV"),
  };
  for (const std::string& text : sources) {
    SCOPED_TRACE(text);
    EXPECT_EQ(
        frontend::_tokenize_source(text, "<string>", DialectType::IBM_FLAVOR, false, true, true)
            .tokens,
        paired_comments_road(text));
  }
}

TEST(Pipeline, MergeInterleavesByLine) {
  auto tok = [](int line) { return Token(TokenType::IDENTIFIER, "T", SourceLocation(line, 8, 1)); };
  auto com = [](int line) { return Token(TokenType::COMMENT, "C", SourceLocation(line, 7, 1)); };
  std::vector<Token> tokens = {tok(1), tok(1), tok(3),
                               Token(TokenType::EOF_, "", SourceLocation(5, 1, 1))};
  auto merged = frontend::_merge_comment_tokens(tokens, {com(2), com(4)});
  std::vector<int> lines;
  for (const auto& t : merged)
    lines.push_back(t.location.line * (t.type == TokenType::COMMENT ? -1 : 1));
  EXPECT_EQ(lines, (std::vector<int>{1, 1, -2, 3, -4, 5}));
  merged = frontend::_merge_comment_tokens(tokens, {com(3)});
  EXPECT_EQ(merged[3].type, TokenType::COMMENT);  // after the token of its own line
  EXPECT_EQ(frontend::_merge_comment_tokens({}, {com(1), com(2)}).size(), 2u);
  EXPECT_EQ(frontend::_merge_comment_tokens(tokens, {}), tokens);
}

TEST(Pipeline, NormalisationFailureIsReportedAndRetried) {
  // A continuation line that does not resume the open literal with its quote.
  std::vector<std::string> lines = {fx(' ', "    MOVE \"ABC"), fx('-', "    DEF\" TO X.")};
  for (int i = 0; i < 8; ++i) lines.push_back(fx(' ', "    CONTINUE."));
  lines.insert(lines.begin(), fx('X', "    CONTINUE."));  // an unknown indicator warns
  frontend::TokenizeResult r = frontend::_tokenize_source(join(lines));
  ASSERT_GE(r.errors.size(), 1u);
  // Placed at the line its message names.
  EXPECT_EQ(r.errors[0].location, SourceLocation(3, 1, 1));
  EXPECT_EQ(r.errors[0].token_value, "");
  EXPECT_NE(std::string(r.errors[0].message()).find("Continuation line 3"), std::string::npos);
  // The retry's text is lexed in free form: the unterminated literal warns.
  ASSERT_EQ(r.warnings.size(), 3u);
  EXPECT_NE(r.warnings[0].find("Line 1: indicator 'X'"), std::string::npos);
  EXPECT_NE(r.warnings[1].find("Unterminated string literal at line 2, column 17"),
            std::string::npos);
  EXPECT_NE(r.warnings[2].find("Unterminated string literal at line 3"), std::string::npos);

  try {
    frontend::tokenize_cobol(join(lines));
    FAIL() << "no error raised";
  } catch (const LexerError& e) {
    EXPECT_NE(std::string(e.what()).find("Continuation line 3"), std::string::npos);
  }
}

TEST(Pipeline, TokenizeCobolRaisesFirstErrorAndIgnoresWarnings) {
  EXPECT_NO_THROW(
      frontend::tokenize_cobol("DISPLAY \"OPEN", "<string>", DialectType::IBM_FLAVOR, true));
  try {
    frontend::tokenize_cobol("A ? B ! C", "<string>", DialectType::IBM_FLAVOR, true);
    FAIL() << "no error raised";
  } catch (const LexerError& e) {
    EXPECT_EQ(e.message(), "Invalid character: ?");
    EXPECT_EQ(e.location, SourceLocation(1, 3, 1));
  }
}

TEST(Pipeline, ContinuedLiteralsAgreeOnBothRoads) {
  std::string first = fx(' ', "    05 A PIC X(90) VALUE 'ABC");
  const std::size_t pad = 72 - first.size();
  first += std::string(pad, ' ');
  const std::string src = join({first, fx('-', "    'DEF'."), fx(' ', "    05 B PIC X.")});
  frontend::TokenizeResult norm = frontend::_tokenize_source(src);
  frontend::TokenizeResult own =
      frontend::_tokenize_source(src, "<string>", DialectType::IBM_FLAVOR, false, true, false);
  EXPECT_TRUE(norm.errors.empty());
  EXPECT_TRUE(own.errors.empty());
  auto literal = [](const frontend::TokenizeResult& r) {
    for (const auto& t : r.tokens)
      if (t.type == TokenType::STRING_LITERAL) return t;
    return Token(TokenType::EOF_, "", SourceLocation());
  };
  EXPECT_EQ(literal(norm).value, literal(own).value);
  EXPECT_EQ(literal(norm).value, "ABC" + std::string(pad, ' ') + "DEF");
  EXPECT_EQ(literal(norm).location, literal(own).location);
}

// Every corpus file tokenizes without a crash, on the default road and in
// the lexer's own fixed-format mode, and reports only what the source holds.
TEST(PipelineCorpus, EveryFileTokenizes) {
  KORVANE_REQUIRE_CORPUS();
  std::map<std::string, std::vector<std::string>> reported;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(testing::corpus_dir())) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = entry.path().extension().string();
    if (ext != ".cbl" && ext != ".cpy" && ext != ".CBL" && ext != ".CPY") continue;
    ++files;
    const std::string text = testing::read_file(entry.path());
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(preprocess::_detect_fixed_format(text)) << name;
    frontend::TokenizeResult r = frontend::_tokenize_source(text, name);
    ASSERT_FALSE(r.tokens.empty());
    EXPECT_EQ(r.tokens.back().type, TokenType::EOF_);
    for (const auto& e : r.errors)
      reported[name].push_back("error " + std::to_string(e.location.line) + ": " + e.message());
    for (const auto& w : r.warnings) reported[name].push_back("warning: " + w);
    EXPECT_EQ(r.tokens, paired_comments_road(text)) << name;
    frontend::TokenizeResult own =
        frontend::_tokenize_source(text, name, DialectType::IBM_FLAVOR, false, true, false);
    for (const auto& e : own.errors)
      reported[name + " (own)"].push_back("error " + std::to_string(e.location.line) + ": " +
                                          e.message());
  }
  EXPECT_GT(files, 100u);
  // The corpus is clean reference format (two files end their lines with
  // CR LF, two indent with tabs, and continued literals hold quotes of the
  // other kind), so nothing is reported on either road.
  std::map<std::string, std::vector<std::string>> expected = {};
  EXPECT_EQ(reported, expected);
}

}  // namespace
}  // namespace korvane
