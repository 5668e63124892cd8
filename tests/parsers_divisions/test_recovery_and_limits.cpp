// Procedure boundaries, the division-boundary test and statement recovery.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/parsers/divisions/procedure_division.hpp"
#include "korvane/parsers/divisions/procedure_headers.hpp"
#include "korvane/parsers/divisions/statement_recovery.hpp"
#include "korvane/support/logger.hpp"
#include "test_support.hpp"

namespace korvane::testing {
namespace {

using korvane::core::at_division_boundary;
using parsers::divisions::is_paragraph_or_section_start;
using parsers::divisions::is_section_marker;
using parsers::divisions::is_statement_keyword;
using parsers::divisions::ProcedureDivisionParser;
using parsers::divisions::StatementRecoveryHandler;

Token tok(TokenType type, std::string value) {
  return Token(type, std::move(value), SourceLocation(1, 1));
}
Token name(std::string value) { return tok(TokenType::IDENTIFIER, std::move(value)); }
Token period() { return tok(TokenType::PERIOD, "."); }
Token nl() { return tok(TokenType::NEWLINE, "\n"); }
Token comment() { return tok(TokenType::COMMENT, "* note"); }

// The tokens are listed from the cursor on, and start is the answer expected for that cursor
// position. The label becomes the suffix of the generated test name, so it must be unique and
// limited to letters, digits and underscores.
struct StartCase {
  const char* label;
  std::vector<Token> tokens;
  bool start;
};

class ParagraphStartTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(ParagraphStartTest, Decides) {
  core::TokenStream stream(GetParam().tokens);
  EXPECT_EQ(is_paragraph_or_section_start(stream), GetParam().start);
  // The check must only look ahead. A caller asks it before deciding who reads the tokens, so a
  // moved cursor would lose the name or the period.
  EXPECT_EQ(stream.position(), 0u);
}

// Puts the period at offset 0 and the newlines after it, so the name lands at offset count + 1.
// With 7 newlines it sits at offset 8 and is still found; with 8 it sits at offset 9 and is out of
// reach.
std::vector<Token> newlines_then_name(int count) {
  std::vector<Token> tokens{period()};
  for (int i = 0; i < count; ++i) tokens.push_back(nl());
  tokens.push_back(name("PARA-2"));
  tokens.push_back(period());
  return tokens;
}

// Two cursor positions are covered: on the name itself, and on the period that ends the previous
// sentence. From a name, a period or SECTION must follow, so a name that ends the stream is
// rejected. From a period, a name that ends the stream is accepted. Names may be all digits, as in
// 1000, but not 10.5 or +100, and statement verbs are refused in either case. X followed by a
// period counts as a start, because the tokens alone cannot tell a last operand from a header.
const StartCase kStartCases[] = {
    {"name_period", {name("MAIN-PARA"), period()}, true},
    {"name_section_any_case", {name("INIT"), name("section")}, true},
    {"numeric_name", {tok(TokenType::NUMERIC_LITERAL, "1000"), period()}, true},
    {"level_number_name", {tok(TokenType::LEVEL_NUMBER, "10"), period()}, true},
    {"decimal_not_name", {tok(TokenType::NUMERIC_LITERAL, "10.5"), period()}, false},
    {"signed_not_name", {tok(TokenType::NUMERIC_LITERAL, "+100"), period()}, false},
    {"verb_not_name", {name("RESUME"), period()}, false},
    {"verb_lower_not_name", {name("resume"), period()}, false},
    // Real programs put a paragraph's period on the line below its name.
    {"name_newline_period", {name("MAIN-PARA"), nl(), period()}, true},
    {"name_newline_section", {name("INIT"), nl(), name("SECTION")}, true},
    {"name_newline_operand", {name("MAIN-PARA"), nl(), name("X")}, false},
    {"name_last", {name("MAIN-PARA")}, false},
    {"period_layout_name",
     {period(), nl(), comment(), tok(TokenType::WHITESPACE, " "), name("PARA-2"), period()},
     true},
    {"period_name_comment_period", {period(), name("PARA-2"), comment(), period()}, false},
    {"period_name_newline_section", {period(), name("PARA-2"), nl(), name("SECTION")}, true},
    {"period_name_last", {period(), name("PARA-2")}, true},
    {"name_at_offset_9", newlines_then_name(8), false},
    {"name_at_offset_8", newlines_then_name(7), true},
    {"period_only_layout", {period(), nl(), nl(), nl(), nl(), nl(), nl(), nl(), nl(), nl()}, false},
    {"period_at_end", {period()}, false},
    {"period_string", {period(), tok(TokenType::STRING_LITERAL, "X"), period()}, false},
    {"period_period", {period(), period()}, false},
    {"period_verb", {period(), name("RESUME"), period()}, false},
    {"operand_before_period", {name("X"), period()}, true},
    {"empty", {}, false},
};

INSTANTIATE_TEST_SUITE_P(Limits, ParagraphStartTest, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.label); });

// Covers the narrower test, which needs a name first and SECTION after it. SECTION on its own, or
// a name with nothing behind it, is not enough.
TEST(ProcedureLimits, SectionMarker) {
  struct Case {
    std::vector<Token> tokens;
    bool marker;
  };
  // A number between the name and SECTION is allowed, as in INIT 10 Section, but two newlines
  // between them are not.
  const Case cases[] = {
      {{name("INIT"), name("SECTION")}, true},
      {{name("INIT"), tok(TokenType::LEVEL_NUMBER, "10"), name("Section")}, true},
      {{name("INIT"), nl(), nl(), name("SECTION")}, false},
      {{}, false},
      {{name("INIT")}, false},
      {{name("SECTION")}, false},
  };
  for (const Case& c : cases) {
    core::TokenStream stream(c.tokens);
    EXPECT_EQ(is_section_marker(stream), c.marker);
  }
  // Keyword lookup ignores case and covers verbs such as EXHIBIT and RESUME, for which the warning
  // cases further down expect no registered parser. SECTION must stay out of the set, since it
  // marks a header and not a statement.
  for (const char* word : {"move", "Move", "MOVE", "resume", "exhibit"}) {
    EXPECT_TRUE(is_statement_keyword(word)) << word;
  }
  EXPECT_FALSE(is_statement_keyword("WS-TOTAL"));
  EXPECT_FALSE(is_statement_keyword("SECTION"));
}

TEST(DivisionBoundary, HeadersOnly) {
  struct Case {
    const char* source;
    bool boundary;
  };
  // The division word alone decides nothing: DATA followed by a period or as part of DATA-NAME is
  // ordinary text, and only DIVISION after it makes a header. The two words may stand on different
  // lines, and END PROGRAM is not a division header.
  const Case cases[] = {
      {"DATA DIVISION.", true},
      {"procedure division using X.", true},
      {"ENVIRONMENT DIVISION.", true},
      {"IDENTIFICATION DIVISION.", true},
      {"DATA\n DIVISION.", true},
      {"DATA-NAME.", false},
      {"DATA.", false},
      {"END PROGRAM X.", false},
      {"", false},
  };
  for (const Case& c : cases) {
    core::TokenStream stream = cobol_stream(c.source);
    EXPECT_EQ(core::at_division_boundary(stream), c.boundary) << c.source;
    // The cursor must not move, so that the header can still be read by whoever handles the next
    // division.
    EXPECT_EQ(stream.position(), 0u);
  }
  // Built by hand to fix the token shapes: first the short form ID with a NEWLINE token before
  // DIVISION, then both words held in the value of one token.
  core::TokenStream joined({name("ID"), nl(), name("DIVISION")});
  EXPECT_TRUE(core::at_division_boundary(joined));
  core::TokenStream one_value({tok(TokenType::IDENTIFIER, "DATA DIVISION")});
  EXPECT_TRUE(core::at_division_boundary(one_value));
}

// --- recovery -----------------------------------------------------------------------

struct WarnCase {
  const char* label;
  const char* value;
  int line;
  const char* expected;  // "" for no warning
};

class WarnTest : public ::testing::TestWithParam<WarnCase> {};

TEST_P(WarnTest, Text) {
  RecordingHost host;
  ProcedureDivisionParser parser(&host);
  // The token type is the same in all cases, so only the value can select the message. Column 8 is
  // set but does not appear in any expected text.
  const Token token(TokenType::IDENTIFIER, GetParam().value, SourceLocation(GetParam().line, 8));
  parser._warn_unsupported_statement(&token);
  // The expected text is a C string, so it is turned into a std::string to test its content and
  // not its pointer.
  if (std::string(GetParam().expected).empty()) {
    EXPECT_TRUE(host.warnings.empty());
  } else {
    ASSERT_EQ(host.warnings.size(), 1u);
    EXPECT_EQ(host.warnings[0], GetParam().expected);
  }
}

const WarnCase kWarnCases[] = {
    {"stray_end_if", "End-If", 4, ""},
    {"stray_else", "ELSE", 4, ""},
    {"empty", "", 4, ""},
    {"unsupported_with_line", "exhibit", 12,
     "Unsupported statement 'EXHIBIT' at line 12 skipped: no parser is registered for this verb; "
     "its tokens were discarded up to the next statement boundary"},
    {"unparsed_with_line", "WS-TOTAL", 3,
     "Unparsed tokens starting at 'WS-TOTAL' at line 3 skipped: clause or statement not fully "
     "supported; content dropped from the AST up to the next statement boundary"},
    {"unparsed_without_line", "WS-TOTAL", 0,
     "Unparsed tokens starting at 'WS-TOTAL' skipped: clause or statement not fully supported; "
     "content dropped from the AST up to the next statement boundary"},
    {"unsupported_without_line", "PURGE", 0,
     "Unsupported statement 'PURGE' skipped: no parser is registered for this verb; its tokens "
     "were discarded up to the next statement boundary"},
};

INSTANTIATE_TEST_SUITE_P(Recovery, WarnTest, ::testing::ValuesIn(kWarnCases),
                         [](const auto& info) { return std::string(info.param.label); });

// A warning reaches the log in two situations: the host answers false from add_warning, or the
// parser has no host at all. One call is made for each, hence two logged lines.
TEST(Recovery, WarningFallsBackToLog) {
  std::vector<std::string> logged;
  support::set_log_level(support::LogLevel::WARNING);
  // The sink captures a local vector by reference, so it has to be removed before this test
  // returns.
  support::set_log_sink([&](support::LogLevel, const std::string& logger, std::string_view text) {
    logged.push_back(logger + "|" + std::string(text));
  });
  RecordingHost host;
  host.keeps_warnings = false;
  const Token token(TokenType::IDENTIFIER, "RESUME", SourceLocation(5, 8));
  ProcedureDivisionParser(&host)._warn_unsupported_statement(&token);
  ProcedureDivisionParser()._warn_unsupported_statement(&token);
  // Sink and level are reset before the first ASSERT, because a failing ASSERT returns at once and
  // would leave the sink pointing at a dead vector.
  support::set_log_sink(nullptr);
  support::set_log_level(support::LogLevel::OFF);
  ASSERT_EQ(logged.size(), 2u);
  // Searching backwards from position 0 can only match at the very start, so a result of 0 means
  // the line begins with this text.
  EXPECT_EQ(
      logged[0].rfind(
          "korvane.parsers.divisions.statement_recovery|Unsupported statement 'RESUME' at line 5",
          0),
      0u);
}

// A foreign exception becomes a ParseError whose line, column and location come from the token.
// With no token all three stay empty, and an empty message still keeps the prefix with its
// trailing space.
TEST(Recovery, WrapUnexpected) {
  ProcedureDivisionParser parser;
  const Token token(TokenType::MOVE, "MOVE", SourceLocation(9, 12));
  const ParseError wrapped = parser._wrap_unexpected(std::runtime_error("bad cast"), &token);
  EXPECT_EQ(std::string(wrapped.what()), "Unexpected error parsing statement: bad cast");
  EXPECT_EQ(wrapped.line_number, 9);
  EXPECT_EQ(wrapped.column, 12);
  EXPECT_EQ(wrapped.location, SourceLocation(9, 12));
  const ParseError bare = parser._wrap_unexpected(std::runtime_error(""), nullptr);
  EXPECT_EQ(std::string(bare.what()), "Unexpected error parsing statement: ");
  EXPECT_FALSE(bare.line_number || bare.column || bare.location);
}

TEST(Recovery, HandleErrorByMode) {
  struct Case {
    std::optional<ErrorRecoveryMode> mode;
    bool has_host;
    bool already_recorded;
    bool raises;
    std::size_t recorded;
    std::size_t cursor_after;  // tokens consumed from "A TO B . DISPLAY"
  };
  // Raising needs both a host and FAIL_FAST; without a host, or with no mode set, the handler
  // recovers. Recovery skips A, TO, B and the period, which is 4 tokens, and leaves the cursor on
  // DISPLAY. When the handler raises, the cursor stays at 0. An error already recorded is not
  // added to the host again, but it still raises under FAIL_FAST.
  const Case cases[] = {
      {ErrorRecoveryMode::COLLECT_ALL, true, false, false, 1, 4},
      {std::nullopt, true, false, false, 1, 4},
      {ErrorRecoveryMode::COLLECT_ALL, true, true, false, 0, 4},
      {ErrorRecoveryMode::FAIL_FAST, true, false, true, 1, 0},
      {ErrorRecoveryMode::FAIL_FAST, true, true, true, 0, 0},
      {ErrorRecoveryMode::FAIL_FAST, false, false, false, 0, 4},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.mode = c.mode;
    ProcedureDivisionParser parser(c.has_host ? &host : nullptr);
    core::TokenStream stream = cobol_stream("A TO B . DISPLAY X.");
    ParseError error("bad MOVE", 1);
    error._already_recorded = c.already_recorded;
    const Token* start = stream.peek(0);
    if (c.raises) {
      EXPECT_THROW(parser._handle_statement_error(error, start, stream), ParseError);
    } else {
      parser._handle_statement_error(error, start, stream);
    }
    EXPECT_EQ(host.errors.size(), c.recorded);
    EXPECT_EQ(stream.position(), c.cursor_after);
  }
}

// The error is caught as a ParseError, so throwing a copy of that reference would cut it down to
// the base type. Passing the current exception lets the handler rethrow the original, and the
// outer catch can still read the expected word of the TokenMismatch.
TEST(Recovery, FailFastRethrowsTheSameObject) {
  RecordingHost host;
  host.mode = ErrorRecoveryMode::FAIL_FAST;
  ProcedureDivisionParser parser(&host);
  core::TokenStream stream = cobol_stream("X.");
  try {
    try {
      throw TokenMismatch("TO", "FROM", 3);
    } catch (const ParseError& error) {
      parser._handle_statement_error(error, nullptr, stream, std::current_exception());
    }
    // Reached only if the handler returns normally, which would mean the error was swallowed.
    FAIL() << "nothing raised";
  } catch (const TokenMismatch& mismatch) {
    EXPECT_EQ(mismatch.expected, "TO");
  }
}

struct SkipCase {
  const char* label;
  std::vector<Token> tokens;
  std::size_t consumed;
};

class SkipTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipTest, StopsAtBoundary) {
  ProcedureDivisionParser parser;
  core::StatementParserRegistry registry;
  registry.register_parser(
      std::make_shared<WordStatementParser>(std::vector<std::string>{"DISPLAY"}));
  // The parser is given a raw pointer, so the registry must stay alive during the skip. DISPLAY is
  // the only verb it claims, and that is what separates the claimed from the unclaimed cases.
  parser._statement_registry = &registry;
  core::TokenStream stream(GetParam().tokens);
  parser._skip_to_next_statement(stream);
  EXPECT_EQ(stream.position(), GetParam().consumed);
}

// A paragraph header stops the skip only while nothing but layout has been passed: PARA-2 stops it
// at 0, or at 3 after a newline, a comment and a continuation. Once an operand is gone, a name
// before a period is read as an operand, so the period is consumed too. A verb stops the skip only
// if a registered parser claims it; MOVE has none here and is discarded with its period, giving 3.
const SkipCase kSkipCases[] = {
    {"period_only", {period(), name("X")}, 1},
    // MOVE A TO B. from A: B followed by the period is no header once A went.
    {"operands_then_period",
     {name("A"), tok(TokenType::TO, "TO"), name("B"), period(), name("C")},
     4},
    {"header_at_start", {name("PARA-2"), period()}, 0},
    {"filler_then_header",
     {nl(), comment(), tok(TokenType::CONTINUATION, "-"), name("PARA-2"), period()},
     3},
    {"claimed_verb", {name("A"), name("B"), tok(TokenType::DISPLAY, "DISPLAY"), name("X")}, 2},
    {"unclaimed_verb_consumed", {name("A"), tok(TokenType::MOVE, "MOVE"), period(), name("X")}, 3},
    {"empty", {}, 0},
    {"to_the_end", {name("A"), name("B")}, 2},
};

INSTANTIATE_TEST_SUITE_P(Recovery, SkipTest, ::testing::ValuesIn(kSkipCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace korvane::testing
