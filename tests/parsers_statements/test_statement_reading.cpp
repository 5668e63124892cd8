// The shared statement helpers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/text.hpp"
#include "parsers_divisions/cobol_tokens.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;

Token tok(TokenType type, std::string value, int line = 1, int column = 1) {
  return Token(type, std::move(value), SourceLocation(line, column));
}

// The smallest concrete node. The tests read only its location and its children, so the dictionary
// stays empty.
class ProbeNode : public korvane::ASTNode {
 public:
  explicit ProbeNode(std::optional<SourceLocation> location) : ASTNode("Probe", location) {}
  std::string class_name() const override { return "ProbeNode"; }
  Json to_dict() const override { return Json::object(); }
};

// A host that keeps errors in a plain vector, so a test can count them and read their line
// numbers. Creating an error and recording it are separate calls: create_error leaves the list
// alone, and only add_error makes it grow.
class Host : public korvane::core::IDivisionHost {
 public:
  // Empty until a test sets it, so the host can also report that it has no recovery mode.
  std::optional<ErrorRecoveryMode> mode;
  std::vector<ParseError> errors;
  std::optional<ErrorRecoveryMode> error_recovery() const override { return mode; }
  std::optional<ParseError> create_error(const std::string& message,
                                         const std::optional<SourceLocation>& location) override {
    // Only the line of the location is kept. The explicit optional type gives both branches of the
    // conditional a common type; a bare int beside nullopt would not compile.
    return ParseError(message, location ? std::optional<int>(location->line) : std::nullopt);
  }
  void add_error(const ParseError& error) override { errors.push_back(error); }
};

// Walks one stream from start to past its end, so the order of the calls matters: each expectation
// relies on the cursor the earlier ones left.
TEST(StatementUtils, KeywordAndLayout) {
  core::TokenStream stream({tok(TokenType::NEWLINE, "\n"), tok(TokenType::NEWLINE, "\n"),
                            tok(TokenType::DISPLAY, "display"), tok(TokenType::IDENTIFIER, "X"),
                            tok(TokenType::PERIOD, "."), tok(TokenType::NEWLINE, "\n"),
                            tok(TokenType::EOF_, "")});
  EXPECT_FALSE(matches_keyword(stream, TokenType::DISPLAY, "DISPLAY"));  // a NEWLINE first
  // Looks past both NEWLINE tokens and returns the token behind them with its offset, here 2. The
  // cursor does not move, which is why skip_whitespace below still has two tokens to skip.
  auto [next, offset] = peek_past_noise(stream, 0);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->value, "display");
  EXPECT_EQ(offset, 2);
  EXPECT_EQ(skip_whitespace(stream), 2u);
  EXPECT_TRUE(matches_keyword(stream, TokenType::DISPLAY, "DISPLAY"));
  EXPECT_FALSE(matches_keyword(stream, TokenType::MOVE, "MOVE"));
  // A word the lexer does not know as a keyword arrives as an IDENTIFIER. It then matches by its
  // upper-cased text even when the type asked for is another one, but the text must agree:
  // ALLOCATE matches, MOVE does not.
  core::TokenStream identifier({tok(TokenType::IDENTIFIER, "allocate")});
  EXPECT_TRUE(matches_keyword(identifier, TokenType::IDENTIFIER, "ALLOCATE"));
  EXPECT_TRUE(matches_keyword(identifier, TokenType::MOVE, "ALLOCATE"));
  EXPECT_FALSE(matches_keyword(identifier, TokenType::MOVE, "MOVE"));

  // Passes the DISPLAY and the X, which puts the cursor on the period.
  stream.consume();
  stream.consume();
  EXPECT_TRUE(consume_period(stream));
  EXPECT_FALSE(consume_period(stream));  // the NEWLINE stays
  skip_whitespace(stream);
  // The end-of-file token is not noise: it is returned like any other token.
  EXPECT_EQ(peek_past_noise(stream, 0).first->type, TokenType::EOF_);
  // From here the stream is exhausted, and the helpers answer with false, 0 or a null token
  // instead of failing.
  stream.consume();
  EXPECT_FALSE(consume_period(stream));
  EXPECT_EQ(skip_whitespace(stream), 0u);
  EXPECT_EQ(peek_past_noise(stream, 0).first, nullptr);
}

// Checks two independent questions about one token, so all four combinations can occur: NOTE is
// both a procedure name and a boundary, 10.5 is neither. Digits alone may name a paragraph,
// whether the lexer took them for a number, like 1000, or for a level number, like 10.
TEST(StatementUtils, TokenTests) {
  struct Case {
    Token token;
    bool procedure_name;
    bool boundary;
  };
  const Case cases[] = {
      {tok(TokenType::IDENTIFIER, "MAIN-PARA"), true, false},
      {tok(TokenType::IDENTIFIER, "resume"), false, true},
      {tok(TokenType::NUMERIC_LITERAL, "1000"), true, false},
      {tok(TokenType::LEVEL_NUMBER, "10"), true, false},
      {tok(TokenType::NUMERIC_LITERAL, "10.5"), false, false},
      {tok(TokenType::STRING_LITERAL, "ABC"), false, false},
      {tok(TokenType::PERIOD, "."), false, true},
      {tok(TokenType::COMMA, ","), false, false},
      {tok(TokenType::MOVE, "MOVE"), false, true},
      {tok(TokenType::END_PERFORM, "END-PERFORM"), false, true},
      // A scope terminator names no paragraph (END-READ. ends a sentence).
      {tok(TokenType::IDENTIFIER, "END-ADD"), false, true},
      {tok(TokenType::IDENTIFIER, "WHEN"), false, true},
      // Old verbs the compiler takes for paragraph names.
      {tok(TokenType::RECOVER, "RECOVER"), true, true},
      {tok(TokenType::NOTE, "NOTE"), true, true},
      {tok(TokenType::GOTO, "GOTO"), true, true},
      {tok(TokenType::ELSE, "ELSE"), false, true},
      {tok(TokenType::IDENTIFIER, "DELIMITED"), true, false},
      {tok(TokenType::INTO, "INTO"), false, false},
      {tok(TokenType::NOT, "NOT"), false, false},
      {tok(TokenType::EOF_, ""), false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_procedure_name_token(&c.token), c.procedure_name) << c.token.short_str();
    EXPECT_EQ(is_statement_boundary(&c.token), c.boundary) << c.token.short_str();
  }
  // A null token stands for the end of the input. It counts as a boundary, so a loop that reads up
  // to the next boundary ends there, and it names no procedure.
  EXPECT_FALSE(is_procedure_name_token(nullptr));
  EXPECT_TRUE(is_statement_boundary(nullptr));
  // Callers get the location 0, 0 for a missing token and need no null check of their own.
  EXPECT_EQ(token_location(nullptr), SourceLocation(0, 0));
  EXPECT_EQ(token_value_upper(&cases[1].token), "RESUME");
}

// Samples each set by hand first, then checks the tables as a whole against their own word lists.
TEST(StatementUtils, WordSets) {
  for (const char* verb : {"MOVE", "EXEC", "XML", "JSON", "NEXT", "SKIP2", "ALLOCATE", "FREE",
                           "ROLLBACK", "PURGE", "RAISE", "RESUME", "EXHIBIT"}) {
    EXPECT_TRUE(STATEMENT_KEYWORDS.contains(verb)) << verb;
  }
  EXPECT_FALSE(STATEMENT_KEYWORDS.contains("move"));  // upper-cased words only
  EXPECT_FALSE(STATEMENT_KEYWORDS.contains("END-IF"));
  // The set of token types is wider than the set of words: END_PERFORM is in it, while
  // STATEMENT_KEYWORDS holds no END-IF.
  EXPECT_TRUE(STATEMENT_TOKEN_TYPES.contains(TokenType::END_PERFORM));
  EXPECT_TRUE(STATEMENT_TOKEN_TYPES.contains(TokenType::PERFORM));
  EXPECT_FALSE(STATEMENT_TOKEN_TYPES.contains(TokenType::IDENTIFIER));
  EXPECT_TRUE(SCOPE_TERMINATORS.contains("END-START"));
  EXPECT_FALSE(CONTROL_FLOW_BOUNDARIES.contains("AT"));
  EXPECT_FALSE(CONTROL_FLOW_BOUNDARIES.contains("NOT"));
  EXPECT_TRUE(CONTROL_FLOW_BOUNDARIES.contains("END-IF"));
  // Every listed word is found through the hash; a listed word with one
  // more letter is not, nor one letter short unless that too is listed
  // (the look-up first filters by first letter and length together).
  for (const WordTable* table :
       {&STATEMENT_KEYWORDS, &SCOPE_TERMINATORS, &CONTROL_FLOW_BOUNDARIES}) {
    // A plain copy to search linearly, so the expected answer does not come from the hash look-up
    // under test.
    const std::vector<std::string_view> listed(table->begin(), table->end());
    for (std::string_view word : *table) {
      EXPECT_TRUE(table->contains(word)) << word;
      // This assumes that no table lists a word together with the same word plus X. Adding such a
      // pair would fail here although the look-up is right.
      EXPECT_FALSE(table->contains(std::string(word) + "X")) << word;
      const std::string_view shorter = word.substr(0, word.size() - 1);
      // Dropping a letter may well give another listed word, so the expectation is computed and
      // not fixed to false.
      const bool shorter_listed = std::find(listed.begin(), listed.end(), shorter) != listed.end();
      EXPECT_EQ(table->contains(shorter), shorter_listed) << shorter;
      EXPECT_EQ(table->contains_upper_of(support::lower(shorter)), shorter_listed) << shorter;
    }
    // The empty word has no first letter to filter by, so it is asked for separately.
    EXPECT_FALSE(table->contains(""));
  }
}

// Upper-cased words match support::upper, short ASCII ones without the
// Unicode path and the others through it.
TEST(StatementUtils, UpperWordMatchesUpper) {
  // ASCII but far longer than a usual keyword, to cover long words as well as non-ASCII ones.
  const std::string long_word(60, 'a');
  for (std::string_view word : {std::string_view(""), std::string_view("move"),
                                std::string_view("Ws-Total-9"), std::string_view("stra\u00dfe"),
                                std::string_view("\u00e9t\u00e9"), std::string_view(long_word)}) {
    // Held in a variable because view() returns a view. The words include one whose letter count
    // changes: the sharp s becomes SS, so the expected result is STRASSE.
    const UpperWord upper(word);
    EXPECT_EQ(upper.view(), support::upper(word)) << word;
    const Token token = tok(TokenType::IDENTIFIER, std::string(word));
    EXPECT_EQ(token_value_upper(&token), support::upper(word)) << word;
  }
  EXPECT_TRUE(UpperWord("to") == "TO");
  // The cast selects the constructor that takes a token; a null token reads as the empty word.
  EXPECT_EQ(UpperWord(static_cast<const Token*>(nullptr)).view(), "");
}

// The in-place comparisons agree with comparing support::upper's copy,
// including words whose non-ASCII letters upper-case to ASCII ones
// (dotless i, long s, the ff ligature) and words around the eight-byte
// steps of UpperWord.
TEST(StatementUtils, InPlaceUpperComparisons) {
  const std::string long_word(60, 'a');
  // Lengths 8, 9, 16 and 17 lie on and just past a multiple of eight. Others differ from an entry
  // of the second list only at the end, such as Moved against MOVE, or TO with a trailing blank
  // against TO.
  const std::string_view words[] = {"",
                                    "to",
                                    "To",
                                    "TO ",
                                    "t",
                                    "move",
                                    "Moved",
                                    "initialize",
                                    "initializer",
                                    "abcdefgh",
                                    "abcdefghi",
                                    "abcdefghijklmnop",
                                    "abcdefghijklmnopq",
                                    "end-if",
                                    "\u0131f",
                                    "\u017fet",
                                    "e\u017f",
                                    "\ufb00",
                                    "stra\u00dfe",
                                    "\u00e9t\u00e9-ab",
                                    long_word};
  // All in upper case, since upper_is folds its first argument only. IF, SET, ES and FF are what
  // the words with the dotless i, the long s and the ligature become.
  const std::string_view uppers[] = {"",     "TO",     "IF",         "SET",       "ES",     "FF",
                                     "MOVE", "END-IF", "INITIALIZE", "ABCDEFGHI", "STRASSE"};
  for (std::string_view word : words) {
    // The full conversion is the yardstick for the comparisons below: "to" gives TO, so upper_is
    // must hold for TO and fail for the other ten entries.
    const std::string reference = support::upper(word);
    EXPECT_EQ(UpperWord(word).view(), reference) << word;
    for (std::string_view upper : uppers) {
      EXPECT_EQ(upper_is(word, upper), reference == upper) << word << " / " << upper;
    }
    for (const WordTable* table :
         {&STATEMENT_KEYWORDS, &SCOPE_TERMINATORS, &CONTROL_FLOW_BOUNDARIES}) {
      // Folding during the look-up must give the same answer as looking up the word already
      // folded.
      EXPECT_EQ(table->contains_upper_of(word), table->contains(reference)) << word;
    }
  }
  // Every listed word in any case, its first letter lower-cased alone
  // included (the look-up filters by the folded first byte).
  for (const WordTable* table :
       {&STATEMENT_KEYWORDS, &SCOPE_TERMINATORS, &CONTROL_FLOW_BOUNDARIES}) {
    for (std::string_view word : *table) {
      std::string lower(word);
      // The cast to unsigned char is needed because tolower is undefined for negative values other
      // than EOF, and plain char may be signed.
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string first_lower(word);
      // Turns MOVE into mOVE: only the byte the filter looks at differs from the listed spelling.
      first_lower[0] = lower[0];
      EXPECT_TRUE(table->contains_upper_of(lower)) << lower;
      EXPECT_TRUE(table->contains_upper_of(first_lower)) << first_lower;
      EXPECT_TRUE(table->contains_upper_of(word)) << word;
    }
  }
  EXPECT_EQ(keyword_text(nullptr), "");
}

// The name itself is already consumed and is passed in as text; the stream starts right behind it.
// Each row gives the text that must come back and the token that must be left.
TEST(StatementUtils, OptionalQualifiers) {
  // The rows also cover input that breaks off: OF without a name after it is not consumed, and an
  // unclosed parenthesis is read up to the period, which stays.
  struct Case {
    const char* after_name;
    const char* text;
    const char* left;  // value at the cursor afterwards
  };
  const Case cases[] = {
      {"OF B IN C = 1", "A OF B IN C", "="},
      {"( INDEX1 ) TO X", "A ( INDEX1 )", "TO"},
      {"(I, J) .", "A ( I , J )", "."},
      {"(1:3) TO X", "A ( 1 : 3 )", "TO"},
      {"\n   OF PARENT\n IN HIGHER.", "A OF PARENT IN HIGHER", "."},
      {"OF B (I + 1) TO C", "A OF B ( I + 1 )", "TO"},
      {"(B(I)) TO C", "A ( B ( I ) )", "TO"},
      {"TO B", "A", "TO"},
      {"OF .", "A", "OF"},
      {"X\n .", "A", "X"},
      {"(I TO X.", "A ( I TO X", "."},
  };
  for (const Case& c : cases) {
    core::TokenStream stream = cobol_stream(c.after_name);
    // Parts are joined with single blanks whatever the source spacing, so (1:3) becomes ( 1 : 3 ),
    // and line breaks before OF or IN disappear.
    EXPECT_EQ(consume_optional_qualifiers(stream, "A"), c.text) << c.after_name;
    // Fatal, because the next line dereferences the token.
    ASSERT_NE(stream.peek(0), nullptr);
    EXPECT_EQ(stream.peek(0)->value, c.left) << c.after_name;
  }
}

// SQL is put back together close to how it was written, unlike the qualifier text above: A, B
// keeps its comma tight and :WS-A stays one word.
TEST(StatementUtils, ExecSqlText) {
  core::TokenStream stream = cobol_stream(
      "SELECT A, B INTO :WS-A FROM T\n     WHERE C = 'x''y' AND D >= 1 -- note\n END-EXEC.");
  // Line breaks survive while the indentation after them is dropped. The breaks matter: a --
  // comment runs to the end of its line, so joining lines would turn the SQL behind it into
  // comment text.
  EXPECT_EQ(collect_exec_sql_text(stream),
            "SELECT A, B INTO :WS-A FROM T\nWHERE C = 'x''y' AND D >= 1 -- note\n");
  ASSERT_NE(stream.peek(0), nullptr);
  // END-EXEC is consumed but is not part of the text, and the period after it is left for the
  // caller.
  EXPECT_EQ(stream.peek(0)->value, ".");

  core::TokenStream empty = cobol_stream("END-EXEC");
  EXPECT_EQ(collect_exec_sql_text(empty), "");
  // Even with no SQL at all, END-EXEC itself is consumed, hence position 1.
  EXPECT_EQ(empty.position(), 1u);
}

// Claims NEST and parses what follows it as a nested statement.
class NestingParser : public core::IStatementParser {
 public:
  // Only peeks, because the registry calls it to choose a parser and the verb must still be there
  // for parse. The text is compared as it stands, so lower-case nest is not claimed.
  bool matches(core::ITokenStream& stream) const override {
    const Token* token = stream.peek(0);
    return token != nullptr && token->value == "NEST";
  }
  NodePtr parse(core::ITokenStream& stream, core::ParseContext* = nullptr) const override {
    const Token& verb = stream.consume();
    skip_whitespace(stream);
    auto node = std::make_shared<ProbeNode>(verb.location);
    // Goes back through the stream's registry, which finds this parser again, so a run of NEST
    // words becomes a chain of nodes with at most one child each. The first word nobody claims
    // ends the recursion and stays in the stream.
    if (NodePtr inner = try_parse_nested_statement(stream)) node->add_child(inner);
    return node;
  }
};

// A one-parser registry (the parser_registry module lives in the token layer and
// is not linked here).
class OneParserRegistry : public core::IStatementParserRegistry {
 public:
  // Returns a pointer to its own member, or null when the parser does not claim the stream, so the
  // registry must outlive the parsing that uses it.
  const core::IStatementParser* find_parser(core::ITokenStream& stream) const override {
    return parser_.matches(stream) ? &parser_ : nullptr;
  }

 private:
  NestingParser parser_;
};

TEST(StatementUtils, NestedStatements) {
  OneParserRegistry registry;

  // Without a registry there is nobody to ask: the result is null and the cursor stays, so the
  // caller can still handle the token itself.
  core::TokenStream no_registry = cobol_stream("NEST");
  EXPECT_EQ(try_parse_nested_statement(no_registry), nullptr);
  EXPECT_EQ(no_registry.position(), 0u);

  // Only the token at the cursor decides. The NEST behind OTHER is not searched for, and nothing
  // is consumed.
  core::TokenStream unclaimed = cobol_stream("OTHER NEST");
  unclaimed._registry = &registry;
  EXPECT_EQ(try_parse_nested_statement(unclaimed), nullptr);
  EXPECT_EQ(unclaimed.position(), 0u);

  // The registry may also come through the stream's context.
  core::TokenStream nested = cobol_stream("NEST NEST NEST X");
  nested.set_context(std::make_shared<core::ParseContext>(nullptr, &registry));
  NodePtr node = try_parse_nested_statement(nested);
  ASSERT_NE(node, nullptr);
  // The root has one child and not two: the third NEST hangs below the second.
  EXPECT_EQ(node->children().size(), 1u);
  EXPECT_EQ(nested.peek(0)->value, "X");

  std::string deep;
  // Goes a few levels past the limit, so the test does not pin down the exact depth at which the
  // error is raised.
  for (int i = 0; i < kMaxStatementNesting + 5; ++i) deep += "NEST ";
  core::TokenStream too_deep = cobol_stream(deep);
  too_deep._registry = &registry;
  // Runaway nesting ends in a ParseError and not in a stack overflow.
  EXPECT_THROW(try_parse_nested_statement(too_deep), ParseError);
  // The depth count is released on the way out.
  core::TokenStream again = cobol_stream("NEST NEST");
  again._registry = &registry;
  // Uses a fresh stream: had the failed parse left its depth count raised, this shallow one would
  // throw as well.
  EXPECT_NE(try_parse_nested_statement(again), nullptr);
}

// The host's mode decides what follows a report: COLLECT_ALL records the error and returns,
// FAIL_FAST records it and throws as well.
TEST(StatementUtils, ReportOrRaise) {
  Host host;
  host.mode = ErrorRecoveryMode::COLLECT_ALL;
  core::ParseContext context(&host);
  report_or_raise(&context, "ADD statement requires at least one operand", SourceLocation(4, 8));
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0].line_number, 4);

  host.mode = ErrorRecoveryMode::FAIL_FAST;
  try {
    report_or_raise(&context, "ADD ... TO requires a target identifier", SourceLocation(5, 8));
    FAIL() << "fail-fast did not raise";
  } catch (const ParseError& error) {
    // The error was added to the host before it was thrown, and this flag lets a catcher know
    // that, so that it need not add it a second time. The count of 2 after the block confirms one
    // entry for each report.
    EXPECT_TRUE(error._already_recorded);
    EXPECT_EQ(error.line_number, 5);
  }
  EXPECT_EQ(host.errors.size(), 2u);

  // The mode is still FAIL_FAST here, yet nothing is thrown: this function only records.
  report_parse_error(&context, "recorded only", std::nullopt);
  EXPECT_EQ(host.errors.size(), 3u);
  report_or_raise(nullptr, "nowhere to go", std::nullopt);  // no context: nothing raised
}

// The helper consumes the verb, builds the node at the verb's location and returns both, leaving
// the cursor on the first operand.
TEST(StatementUtils, CreateStatement) {
  core::TokenStream stream = cobol_stream("  PROBE X");
  // Puts the verb at the cursor, as the helper takes the next token for the verb.
  skip_whitespace(stream);
  auto [node, verb] = create_statement<ProbeNode>(stream);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(verb->value, "PROBE");
  // Columns count from 1, so two leading blanks put PROBE in column 3.
  EXPECT_EQ(node->location->column, 3);
  EXPECT_EQ(stream.peek(0)->value, "X");
}

}  // namespace
}  // namespace korvane::testing
