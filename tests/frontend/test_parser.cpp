// The parser front end: token road, programs, statistics and reporting.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/frontend/parser_internal.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/select_node.hpp"
#include "test_paths.hpp"

namespace korvane::frontend {
namespace {

using models::CobolProgram;

// Free-form source with one line per entry.
std::string lines(std::initializer_list<const char*> text) {
  std::string out;
  for (const char* line : text) {
    out += line;
    out += '\n';
  }
  return out;
}

// Fixed-format lines: seven columns of sequence area and indicator first.
std::string fixed(std::initializer_list<const char*> text) {
  std::string out;
  for (const char* line : text) {
    const std::string l = line;
    if (!l.empty() && (l[0] == '*' || l[0] == '-'))
      out += "000100" + l;
    else
      out += "000100 " + l;
    out += '\n';
  }
  return out;
}

const std::string kMinimal = lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. TINY.",
                                    "PROCEDURE DIVISION.", "MAIN-PARA.", "    STOP RUN."});

TEST(ParserTokens, KeepsNewlineAndEofDropsWhitespaceAndComments) {
  const korvane::SourceLocation at(1, 1, 1);
  std::vector<Token> in = {
      Token(TokenType::IDENTIFIER, "A", at),   Token(TokenType::WHITESPACE, " ", at),
      Token(TokenType::COMMENT, "*> x", at),   Token(TokenType::NEWLINE, "\n", at),
      Token(TokenType::CONTINUATION, "-", at), Token(TokenType::EOF_, "", at)};
  std::vector<TokenType> kinds;
  for (const Token& t : frontend::_parser_tokens(in)) kinds.push_back(t.type);
  EXPECT_EQ(kinds, (std::vector<TokenType>{TokenType::IDENTIFIER, TokenType::NEWLINE,
                                           TokenType::CONTINUATION, TokenType::EOF_}));
}

// The parse decides separators line by line as the lexer makes the tokens;
// it must keep exactly what _parser_tokens keeps of the whole token list,
// in both lexing layouts, whichever line the tokens fall on.
void expect_same_parser_tokens(const std::string& source, bool free_form) {
  CobolLexer whole(source, "t.cbl", DialectType::IBM_FLAVOR, free_form);
  const std::vector<Token> expected = frontend::_parser_tokens(whole.tokenize());
  CobolLexer by_line(source, "t.cbl", DialectType::IBM_FLAVOR, free_form);
  const std::vector<Token> got = frontend::_lex_parser_tokens(by_line);
  ASSERT_EQ(got.size(), expected.size()) << source;
  for (std::size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], expected[i]) << i << ": " << got[i].long_str() << "\n" << source;
  ASSERT_EQ(by_line.errors.size(), whole.errors.size()) << source;
  for (std::size_t i = 0; i < got.size() && i < whole.errors.size(); ++i)
    EXPECT_EQ(by_line.errors[i].text(), whole.errors[i].text());
}

TEST(ParserTokens, LineByLineKeepsWhatTheWholeListKeeps) {
  const char* cases[] = {
      "MOVE A, B TO C; D.\n",
      "MOVE A ,\nB.\n",
      "DISPLAY A,\n",
      "DISPLAY A;",
      "MOVE 1,2 TO X(1, 2), Y.\n",
      "COMPUTE X = FUNCTION MAX(A, B), Y.\n",
      "EXEC SQL SELECT A, B INTO :X, :Y FROM T END-EXEC, MOVE 1 TO X.\n",
      "DECIMAL-POINT IS COMMA.\nMOVE 123,45 TO X, Y.\n",
      "MOVE 123,45 TO X, Y.\nSPECIAL-NAMES. DECIMAL-POINT IS COMMA.\nMOVE 1,5 TO Z.\n",
      "MOVE 1,5, 2 TO Z.\nDECIMAL-POINT, IS COMMA.\n",
      "DECIMAL-POINT\n  IS\n  COMMA.\nMOVE 1, ,2 TO A,,B.\n",
      "decimal-point is comma. move 7,25 to a; EXEC SQL X 1,2 END-EXEC 3,4\n",
      "MOVE 'A,B', X\"C\", *> a, comment\nY.\n",
      "A,&B, &C\nD ,;E\n",
  };
  for (const char* source : cases)
    for (bool free_form : {true, false}) {
      expect_same_parser_tokens(source, free_form);
      expect_same_parser_tokens(fixed({source}), free_form);
    }
  // The parse hands a block's worth of decided tokens on at a time: a
  // DECIMAL-POINT clause after more than that still joins the numbers
  // before it, and a long text after the word is decided whole at the end.
  std::string before;
  for (int i = 0; i < 7000; ++i) before += "MOVE 1,5 TO A, B.\n";
  for (const char* clause : {"DECIMAL-POINT IS COMMA.\n", "DECIMAL-POINT IS 7.\n"}) {
    std::string after;
    for (int i = 0; i < 7000; ++i) after += "MOVE 123,45 TO X; Y.\n";
    expect_same_parser_tokens(before + clause + after, true);
  }
  // The clause of a later program joins none of the numbers of the program
  // before it, however many tokens that one holds; it joins its own.
  const std::string programs = "ID DIVISION. PROGRAM-ID. A.\n" + before +
                               "END PROGRAM A.\nID DIVISION. PROGRAM-ID. B.\n"
                               "SPECIAL-NAMES. DECIMAL-POINT IS COMMA.\nMOVE 7,25 TO Z.\n";
  expect_same_parser_tokens(programs, true);
  CobolLexer lexer(programs, "t.cbl", DialectType::IBM_FLAVOR, true);
  std::vector<std::string> numbers;
  for (const Token& t : frontend::_lex_parser_tokens(lexer))
    if (t.type == TokenType::NUMERIC_LITERAL || t.type == TokenType::LEVEL_NUMBER)
      numbers.push_back(t.value);
  ASSERT_EQ(numbers.size(), 2 * 7000 + 1u);
  EXPECT_EQ(numbers[0], "1");
  EXPECT_EQ(numbers[1], "5");
  EXPECT_EQ(numbers.back(), "7,25");
}

TEST(ParserTokens, LineByLineMatchesOnSeededRandomText) {
  const char* pieces[] = {
      "MOVE",          "A",   "B1",    "TO",      ",",     ";",    ", ",  "1",    "2",
      "123",           ",45", "(",     ")",       ".",     "EXEC", "SQL", "CICS", "END-EXEC",
      "DECIMAL-POINT", "IS",  "COMMA", "*> x, y", "'p,q'", "\n",   "\n",  " ",    "  ",
      "FUNCTION",      "&",   "!",     "X'4A'"};
  std::mt19937_64 rng(20261217);
  // The last rounds are long: the parse decides tokens a few hundred at a
  // time, and their boundaries then fall anywhere (inside a literal joined
  // by "&", before the word after a comma).
  for (int round = 0; round < 430; ++round) {
    std::string source;
    const std::size_t count = round < 400 ? 1 + rng() % 40 : 500 + rng() % 3000;
    for (std::size_t i = 0; i < count; ++i) {
      source += pieces[rng() % std::size(pieces)];
      if (rng() % 3 != 0) source += ' ';
    }
    expect_same_parser_tokens(source, true);
    expect_same_parser_tokens(source, false);
  }
}

TEST(ParserTokens, CommentsNeverReachTheDivisionParsers) {
  // A floating comment between PROGRAM-ID and its name, and comment lines
  // in the fixed layout, would otherwise become the program name or text.
  const frontend::ParseResult free =
      frontend::parse_cobol(lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. *> the name follows",
                                   "   FLOAT1.", "PROCEDURE DIVISION.", "    STOP RUN."}),
                            "f.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(free.ast);
  EXPECT_EQ(free.ast->program_name, "FLOAT1");

  const frontend::ParseResult fixed_result = frontend::parse_cobol(
      fixed({"IDENTIFICATION DIVISION.", "*  COMMENT LINE", "PROGRAM-ID. FIXED1.", "AUTHOR. ME.",
             "* ANOTHER", "PROCEDURE DIVISION.", "    STOP RUN."}));
  ASSERT_TRUE(fixed_result.ast);
  EXPECT_EQ(fixed_result.ast->program_name, "FIXED1");
  EXPECT_EQ(fixed_result.ast->identification_division()->get_metadata("author"), "ME");
  // Line numbers stay those of the source.
  EXPECT_EQ(fixed_result.ast->procedure_division()->location->line, 6);
}

struct RoadCase {
  const char* name;
  bool fixed_layout;
  bool free_form;
  std::optional<bool> preprocess_fixed;
};

TEST(ParserRoads, EveryDetectionRoadYieldsTheProgram) {
  const RoadCase cases[] = {
      {"fixed detected", true, false, std::nullopt},
      {"fixed forced", true, false, true},
      {"fixed forced over free_form", true, true, true},
      {"fixed in the lexer's own mode", true, false, false},
      {"free detected", false, false, std::nullopt},
      {"free form", false, true, std::nullopt},
  };
  for (const RoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = c.fixed_layout
                                   ? fixed({"IDENTIFICATION DIVISION.", "PROGRAM-ID. ROAD.",
                                            "PROCEDURE DIVISION.", "MAIN-PARA.", "    STOP RUN."})
                                   : kMinimal;
    const frontend::ParseResult r =
        frontend::parse_cobol(source, "road.cbl", DialectType::IBM_FLAVOR,
                              ErrorRecoveryMode::COLLECT_ALL, c.free_form, c.preprocess_fixed);
    ASSERT_TRUE(r.ast);
    EXPECT_TRUE(r.errors.empty()) << r.errors.front().text();
    EXPECT_EQ(r.ast->program_name, c.fixed_layout ? "ROAD" : "TINY");
    ASSERT_TRUE(r.ast->procedure_division());
    EXPECT_EQ(r.ast->find_procedures("PARAGRAPH").size(), 1u);
  }
  EXPECT_EQ(_detect_fixed_format(fixed({"IDENTIFICATION DIVISION."})),
            preprocess::_detect_fixed_format(fixed({"IDENTIFICATION DIVISION."})));
}

TEST(ParserPrograms, NestedAndConsecutiveProgramsEndWithEndProgram) {
  const std::string source = lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. OUTER.",
      "PROCEDURE DIVISION.",
      "OUTER-MAIN.",
      "    STOP RUN.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. INNER.",
      "DATA DIVISION.",
      "WORKING-STORAGE SECTION.",
      "01 INNER-FLAG PIC X.",
      "PROCEDURE DIVISION.",
      "INNER-MAIN.",
      "    GOBACK.",
      "END PROGRAM INNER.",
      "END PROGRAM OUTER.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. NEXTPROG.",
      "PROCEDURE DIVISION.",
      "NEXT-MAIN.",
      "    GOBACK.",
      "END PROGRAM NEXTPROG.",
  });
  const frontend::ParseResult r = frontend::parse_cobol(source, "n.cbl", DialectType::IBM_FLAVOR,
                                                        ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(r.ast);
  EXPECT_TRUE(r.errors.empty()) << r.errors.front().text();
  EXPECT_EQ(r.ast->program_name, "OUTER");
  // INNER is written before END PROGRAM OUTER; NEXTPROG after it, a sibling.
  ASSERT_EQ(r.ast->contained_programs.size(), 1u);
  const auto& inner = r.ast->contained_programs[0];
  EXPECT_EQ(inner->program_name, "INNER");
  ASSERT_EQ(r.ast->sibling_programs.size(), 1u);
  EXPECT_EQ(r.ast->sibling_programs[0]->program_name, "NEXTPROG");
  // Each program keeps its own divisions and paragraphs.
  EXPECT_FALSE(r.ast->data_division());
  ASSERT_TRUE(inner->data_division());
  EXPECT_EQ(inner->get_field_model().size(), 1u);
  ASSERT_TRUE(r.ast->procedure_division());
  EXPECT_TRUE(r.ast->procedure_division()->get_section_by_name("OUTER-MAIN"));
  EXPECT_FALSE(r.ast->procedure_division()->get_section_by_name("INNER-MAIN"));
  EXPECT_TRUE(inner->procedure_division()->get_section_by_name("INNER-MAIN"));
}

// An END PROGRAM naming another program than the one it ends is an error,
// as the compiler has it ("END PROGRAM 'INNEX' is different from PROGRAM-ID
// 'INNER'"); the program still ends there. A quoted name is the name.
TEST(ParserPrograms, EndProgramOfAnotherNameIsAnError) {
  const struct {
    const char* inner_id;
    const char* inner_end;
    const char* error;  // none when empty
  } cases[] = {
      {"PROGRAM-ID. INNER.", "END PROGRAM INNEX.",
       "END PROGRAM 'INNEX' does not match PROGRAM-ID 'INNER'"},
      {"PROGRAM-ID. INNER.", "END PROGRAM inner.", ""},
      {"PROGRAM-ID. 'INNER'.", "END PROGRAM INNER.", ""},
      {"PROGRAM-ID. INNER.", "END PROGRAM 'INNER'.", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.inner_end);
    const std::string source = lines({
        "IDENTIFICATION DIVISION.",
        "PROGRAM-ID. OUTER.",
        "PROCEDURE DIVISION.",
        "    CALL 'INNER'",
        "    STOP RUN.",
        "IDENTIFICATION DIVISION.",
        c.inner_id,
        "PROCEDURE DIVISION.",
        "    GOBACK.",
        c.inner_end,
        "END PROGRAM OUTER.",
    });
    const frontend::ParseResult r = frontend::parse_cobol(source, "e.cbl", DialectType::IBM_FLAVOR,
                                                          ErrorRecoveryMode::COLLECT_ALL, true);
    ASSERT_TRUE(r.ast);
    ASSERT_EQ(r.ast->contained_programs.size(), 1u);
    EXPECT_TRUE(r.ast->sibling_programs.empty());
    std::vector<std::string> errors;
    for (const auto& e : r.errors) errors.push_back(e.message());
    EXPECT_EQ(errors, *c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{});
    if (*c.error) EXPECT_EQ(r.errors.front().line_number, std::optional<int>(10));
  }
  // The outer program's END PROGRAM misspelled: no END PROGRAM of its name
  // follows INNER's header, so INNER is read as following it, and the END
  // PROGRAM left over is the error.
  const std::string source = lines({
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. OUTER.",
      "PROCEDURE DIVISION.",
      "    STOP RUN.",
      "IDENTIFICATION DIVISION.",
      "PROGRAM-ID. INNER.",
      "PROCEDURE DIVISION.",
      "    GOBACK.",
      "END PROGRAM INNER.",
      "END PROGRAM OUTRE.",
  });
  const frontend::ParseResult r = frontend::parse_cobol(source, "e.cbl", DialectType::IBM_FLAVOR,
                                                        ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(r.ast);
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].message(), "END PROGRAM 'OUTRE' does not match PROGRAM-ID 'OUTER'");
  EXPECT_EQ(r.errors[0].line_number, std::optional<int>(10));
}

// A statement whose period is missing stops at END PROGRAM: END is
// reserved, so the marker is no operand, and the program after it stays a
// sibling of the one it ends rather than nested in it.
TEST(ParserPrograms, StatementWithoutPeriodStopsAtEndProgram) {
  const char* const statements[] = {
      "DISPLAY 'X' A",
      "MOVE A TO B",
      "CALL 'S' USING A B",
      "ADD 1 TO A",
      "DIVIDE A INTO B",
      "INITIALIZE A B",
      "INSPECT S TALLYING A FOR ALL 'X'",
      "UNSTRING S DELIMITED ',' INTO S2",
      "SEARCH T WHEN T (IX) = 'A' DISPLAY A",
      "PERFORM P1",
  };
  for (const char* statement : statements) {
    SCOPED_TRACE(statement);
    const std::string source = lines({
                                   "IDENTIFICATION DIVISION.",
                                   "PROGRAM-ID. INNR.",
                                   "DATA DIVISION.",
                                   "WORKING-STORAGE SECTION.",
                                   "01 A PIC 9.",
                                   "01 B PIC 9.",
                                   "01 S PIC X(5).",
                                   "01 S2 PIC X(5).",
                                   "01 TB.",
                                   "   05 T PIC X OCCURS 3 INDEXED BY IX.",
                                   "PROCEDURE DIVISION.",
                                   "P1.",
                               }) +
                               "    " + statement + "\n" +
                               lines({
                                   "END PROGRAM INNR.",
                                   "IDENTIFICATION DIVISION.",
                                   "PROGRAM-ID. SIB.",
                                   "PROCEDURE DIVISION.",
                                   "    GOBACK.",
                               });
    const frontend::ParseResult r = frontend::parse_cobol(source, "e.cbl", DialectType::IBM_FLAVOR,
                                                          ErrorRecoveryMode::COLLECT_ALL, true);
    ASSERT_TRUE(r.ast);
    EXPECT_TRUE(r.errors.empty()) << r.errors.front().text();
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    EXPECT_TRUE(r.ast->contained_programs.empty());
    ASSERT_EQ(r.ast->sibling_programs.size(), 1u);
    EXPECT_EQ(r.ast->sibling_programs[0]->program_name, "SIB");
    const std::string model = r.ast->to_dict().dump();
    EXPECT_EQ(model.find("\"PROGRAM\""), std::string::npos) << model;
  }
}

TEST(ParserPrograms, NestingDepthIsBounded) {
  // Each program ends after the ones written inside it.
  std::string source;
  const int programs = Korvane::MAX_PROGRAM_NESTING + 5;
  for (int i = 0; i < programs; ++i) {
    source += "IDENTIFICATION DIVISION.\nPROGRAM-ID. P" + std::to_string(i) + ".\n";
  }
  for (int i = programs; i-- > 0;) source += "END PROGRAM P" + std::to_string(i) + ".\n";
  const frontend::ParseResult r = frontend::parse_cobol(source, "deep.cbl", DialectType::IBM_FLAVOR,
                                                        ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(r.ast);
  ASSERT_FALSE(r.errors.empty());
  EXPECT_NE(r.errors.front().message().find("nested deeper"), std::string::npos);
}

TEST(ParserStatistics, CountLinesTokensTimeAndMemory) {
  const frontend::ParseResult r = frontend::parse_cobol(kMinimal, "s.cbl", DialectType::IBM_FLAVOR,
                                                        ErrorRecoveryMode::COLLECT_ALL, true);
  EXPECT_EQ(r.statistics.lines_processed, 5);
  // Words and periods 3 + 4 + 3 + 2 + 3, five line ends, EOF.
  EXPECT_EQ(r.statistics.tokens_processed, 21);
  EXPECT_GE(r.statistics.parse_time_seconds, 0.0);
  EXPECT_GT(r.statistics.memory_peak_mb, 0.0);
  EXPECT_TRUE(r.success);
}

TEST(ParserReporting, LexerAndDivisionProblemsReachTheResult) {
  // A lexer error (invalid character) and a lexer warning (unterminated
  // literal closed at line end) are carried over; the program still exists.
  const frontend::ParseResult lexed = frontend::parse_cobol(
      lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. LEXED.", "PROCEDURE DIVISION.", "MAIN-PARA.",
             "    DISPLAY 'OPEN", "    STOP RUN. \x7f"}),
      "l.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(lexed.ast);
  EXPECT_FALSE(lexed.success);
  ASSERT_FALSE(lexed.errors.empty());
  ASSERT_TRUE(lexed.errors.front().location.has_value());
  EXPECT_EQ(lexed.errors.front().line_number, 6);

  // The IDENTIFICATION parser's error, and its tolerated-period warning.
  const frontend::ParseResult no_id =
      frontend::parse_cobol(lines({"IDENTIFICATION DIVISION.", "AUTHOR. NOBODY.",
                                   "PROCEDURE DIVISION.", "    STOP RUN."}),
                            "n.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(no_id.ast);
  ASSERT_EQ(no_id.errors.size(), 1u);
  EXPECT_EQ(no_id.errors[0].message(), "PROGRAM-ID is mandatory in IDENTIFICATION DIVISION");
  EXPECT_TRUE(no_id.ast->procedure_division());

  const frontend::ParseResult tolerated =
      frontend::parse_cobol(lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. NOPERIOD",
                                   "PROCEDURE DIVISION.", "    STOP RUN."}),
                            "t.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(tolerated.ast);
  EXPECT_TRUE(tolerated.errors.empty());
  ASSERT_FALSE(tolerated.warnings.empty());
  EXPECT_EQ(tolerated.warnings[0],
            "Missing '.' after program name 'NOPERIOD' in PROGRAM-ID clause (tolerated)");
}

TEST(ParserReporting, FailFastEndsWithoutProgramAndOneRecord) {
  const std::string source = lines(
      {"IDENTIFICATION DIVISION.", "AUTHOR. NOBODY.", "PROCEDURE DIVISION.", "    STOP RUN."});
  const frontend::ParseResult r = frontend::parse_cobol(source, "f.cbl", DialectType::IBM_FLAVOR,
                                                        ErrorRecoveryMode::FAIL_FAST, true);
  EXPECT_FALSE(r.ast);
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.errors.size(), 1u);
}

TEST(ParserReporting, TextWithoutProgramIsAnError) {
  const frontend::ParseResult r = frontend::parse_cobol("       MOVE A TO B.\n", "x.cbl");
  EXPECT_FALSE(r.ast);
  EXPECT_FALSE(r.success);
  ASSERT_EQ(r.errors.size(), 1u);
  const frontend::ParseResult empty = frontend::parse_cobol("", "e.cbl");
  EXPECT_FALSE(empty.ast);
  EXPECT_EQ(empty.statistics.lines_processed, 0);
}

TEST(ParserProcedure, UsingParametersComeFromTheHeader) {
  const frontend::ParseResult r = frontend::parse_cobol(
      lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. SUB.", "DATA DIVISION.", "LINKAGE SECTION.",
             "01 LK-A PIC X.", "01 LK-B PIC 9.", "PROCEDURE DIVISION USING LK-A",
             "    BY VALUE LK-B.", "MAIN-PARA.", "    GOBACK."}),
      "u.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(r.ast);
  const auto proc = r.ast->procedure_division();
  ASSERT_TRUE(proc);
  EXPECT_EQ(proc->get_metadata("using_parameters"), (Json{"LK-A", "LK-B"}));
  EXPECT_TRUE(proc->get_section_by_name("MAIN-PARA"));
  // Without USING there is no entry.
  const frontend::ParseResult plain = frontend::parse_cobol(
      kMinimal, "p.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true);
  EXPECT_FALSE(plain.ast->procedure_division()->has_metadata("using_parameters"));
}

// A program of many paragraphs: the stream gives back the tokens of the
// paragraphs read, and every paragraph still comes out whole.
TEST(ParserProcedure, ParagraphsPastTheTokensGivenBackComeOutWhole) {
  constexpr int kParagraphs = 6000;  // some 90,000 tokens
  std::string source = lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. BIG.", "DATA DIVISION.",
                              "WORKING-STORAGE SECTION.", "01 WS-A PIC X.", "01 WS-C PIC 9.",
                              "PROCEDURE DIVISION."});
  for (int i = 0; i < kParagraphs; ++i) {
    const std::string n = std::to_string(i);
    source += "P" + n + ".\n    MOVE WS-A TO X" + n + "\n    ADD 1 TO WS-C.\n";
  }
  const frontend::ParseResult r = frontend::parse_cobol(source, "big.cbl", DialectType::IBM_FLAVOR,
                                                        ErrorRecoveryMode::COLLECT_ALL, true);
  ASSERT_TRUE(r.ast);
  EXPECT_TRUE(r.errors.empty()) << r.errors.front().text();
  const auto proc = r.ast->procedure_division();
  ASSERT_TRUE(proc);
  ASSERT_EQ(proc->paragraphs.size(), static_cast<std::size_t>(kParagraphs));
  for (int i = 0; i < kParagraphs; ++i) {
    const auto& paragraph = *proc->paragraphs[static_cast<std::size_t>(i)];
    ASSERT_EQ(paragraph.paragraph_name, "P" + std::to_string(i));
    ASSERT_EQ(paragraph.statements.size(), 2u) << i;
    const auto* move =
        dynamic_cast<const models::statements::MoveStatement*>(paragraph.statements[0].get());
    ASSERT_NE(move, nullptr) << i;
    ASSERT_EQ(move->targets, std::vector<std::string>{"X" + std::to_string(i)});
  }
}

// The tree's memory belongs to the parse; what a caller keeps of it stays
// whole after the program and the result are gone, and a kept node whose
// parent went is a root. (Under the sanitizers any read of freed memory here
// ends the test.)
TEST(ParserArena, NodesKeptAfterTheProgramIsDroppedStayWhole) {
  auto result = std::make_unique<ParseResult>(parse_cobol(
      lines({"IDENTIFICATION DIVISION.", "PROGRAM-ID. KEEP.", "PROCEDURE DIVISION.", "MAIN-PARA.",
             "    IF A = 1", "        MOVE 'AB' TO B C", "    END-IF.", "    STOP RUN."}),
      "k.cbl", DialectType::IBM_FLAVOR, ErrorRecoveryMode::COLLECT_ALL, true));
  ASSERT_TRUE(result->success);
  // A caller keeps a node by the owning pointer its parent holds.
  auto owner = [](const korvane::ASTNode* node) {
    korvane::NodePtr found;
    if (node && node->parent())
      for (const korvane::NodePtr& sibling : node->parent()->children())
        if (sibling.get() == node) found = sibling;
    return found;
  };
  const korvane::NodePtr branch = owner(result->ast->find_first_by_type("IfStatement"));
  const korvane::NodePtr move = owner(result->ast->find_first_by_type("MoveStatement"));
  ASSERT_TRUE(branch && move);
  const std::string branch_json = branch->to_json(2);
  const std::string move_json = move->to_json();
  ASSERT_NE(move_json.find("AB"), std::string::npos);

  result.reset();
  EXPECT_EQ(branch->parent(), nullptr);
  EXPECT_EQ(branch->to_json(2), branch_json);
  EXPECT_EQ(move->to_json(), move_json);
  EXPECT_EQ(move->get_root(), branch.get());
  EXPECT_EQ(branch->find_first_by_type("MoveStatement"), move.get());
}

}  // namespace
}  // namespace korvane::frontend
