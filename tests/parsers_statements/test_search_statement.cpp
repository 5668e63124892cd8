// SEARCH and SEARCH ALL: phrases, ends, nesting inside and around other
// statements, and the faults that once lost statements or phrases.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/models/statements/control.hpp"
#include "korvane/parsers/divisions/verb_table.hpp"
#include "korvane/parsers/statements/search_statement.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "parsers_statements/data_statement_fixture.hpp"

namespace korvane::testing {
namespace {

using namespace models::statements;
using parsers::statements::SearchStatementParser;
using Strings = std::vector<std::string>;

// A stream over free-form source with every registered statement parser.
struct SearchStream {
  // The parse context is handed plain pointers to host and registry, so both are declared before
  // stream. Members are destroyed in reverse order, which keeps the two alive until the stream and
  // its context are gone.
  ShiftHost host;
  std::unique_ptr<core::StatementParserRegistry> registry =
      parsers::divisions::create_statement_registry();
  core::TokenStream stream;
  explicit SearchStream(std::string_view source) : stream(cobol_stream(source)) {
    stream.set_context(std::make_shared<core::ParseContext>(&host, registry.get()));
  }
  // Goes through the registry's dispatch rather than calling one parser, so the tests also cover
  // how the verb is claimed. A null result and a statement of another type both end as null after
  // the cast. That is recorded as a non-fatal failure, so callers must assert on the pointer
  // before using it.
  template <class T>
  std::shared_ptr<T> parse() {
    auto node =
        std::dynamic_pointer_cast<T>(parsers::statements::try_parse_nested_statement(stream));
    EXPECT_NE(node, nullptr);
    return node;
  }
  // The next significant token's value; "" at the end.
  std::string rest() {
    // Only peeks, so it can be called after a parse to see where the statement stopped without
    // moving the stream.
    auto [token, offset] = parsers::statements::peek_past_noise(stream, 0);
    return token && token->type != TokenType::EOF_ ? token->value : "";
  }
};

// A node that is not a CobolStatement is listed by its class name instead of being dropped, so an
// unexpected node shows up as a mismatch in the comparison.
Strings types_of(const StatementList& list) {
  Strings out;
  for (const auto& node : list) {
    auto statement = std::dynamic_pointer_cast<CobolStatement>(node);
    out.push_back(statement ? statement->statement_type.str() : node->class_name());
  }
  return out;
}

using When = std::pair<std::string, Strings>;

// Flattens one level only: a SEARCH nested in a WHEN body appears just as "SEARCH", and its own
// phrases have to be checked separately.
std::vector<When> whens_of(const SearchStatement& node) {
  std::vector<When> out;
  for (const auto& entry : node.when_clauses)
    out.emplace_back(entry.condition, types_of(entry.statements));
  return out;
}

const std::optional<std::string> none;
// Means that no AT END clause exists at all, which is not equal to an empty Strings, a clause
// holding no statements.
const std::optional<Strings> no_at_end;

// Conditions are compared as rebuilt text: tokens are joined by single spaces and literals come
// out in double quotes, so T-KEY (I) = 'A' is expected as T-KEY ( I ) = "A".
TEST(SearchParser, Forms) {
  struct Case {
    const char* source;
    bool all;
    std::optional<std::string> table;
    std::optional<std::string> varying;
    // An AT END with no statements before the next WHEN is expected to leave no clause, so that
    // row uses no_at_end just like the rows without the phrase.
    std::optional<Strings> at_end;
    // A WHEN is kept even when part of it is missing: a period right after the condition gives an
    // empty body, and a verb right after WHEN gives an empty condition.
    std::vector<When> whens;
    // The token left after the SEARCH and its closing period, if there is one. It catches a parser
    // that stops too early or reads into the next statement.
    const char* rest;
  } cases[] = {
      {"SEARCH T AT END DISPLAY 'NF' WHEN T-KEY (I) = 'A' DISPLAY 'F' END-SEARCH. X",
       false,
       "T",
       none,
       Strings{"DISPLAY"},
       {{"T-KEY ( I ) = \"A\"", {"DISPLAY"}}},
       "X"},
      {"search all Tab-1 when K (I) = 1 continue end-search\n DISPLAY 'N'",
       true,
       "Tab-1",
       none,
       no_at_end,
       {{"K ( I ) = 1", {"CONTINUE"}}},
       "DISPLAY"},
      {"SEARCH T VARYING IDX WHEN A = B CONTINUE WHEN A = C\n MOVE 1 TO D\n DISPLAY D. X",
       false,
       "T",
       "IDX",
       no_at_end,
       {{"A = B", {"CONTINUE"}}, {"A = C", {"MOVE", "DISPLAY"}}},
       "X"},
      {"SEARCH ALL T VARYING IDX WHEN A = B CONTINUE END-SEARCH",
       true,
       "T",
       "IDX",
       no_at_end,
       {{"A = B", {"CONTINUE"}}},
       ""},
      {"SEARCH. X", false, none, none, no_at_end, {}, "X"},
      {"SEARCH", false, none, none, no_at_end, {}, ""},
      {"SEARCH T VARYING. X", false, "T", none, no_at_end, {}, "X"},
      // A qualified table is one name, as the compiler reads it, and the
      // VARYING after it is still read.
      {"SEARCH T OF G WHEN A = B CONTINUE END-SEARCH",
       false,
       "T OF G",
       none,
       no_at_end,
       {{"A = B", {"CONTINUE"}}},
       ""},
      {"SEARCH T IN G VARYING I OF G WHEN A = B CONTINUE END-SEARCH",
       false,
       "T IN G",
       "I OF G",
       no_at_end,
       {{"A = B", {"CONTINUE"}}},
       ""},
      // The word after SEARCH is the table name whatever it is.
      {"SEARCH WHEN A = B CONTINUE END-SEARCH", false, "WHEN", none, no_at_end, {}, ""},
      {"SEARCH T AT END WHEN A = B CONTINUE END-SEARCH",
       false,
       "T",
       none,
       no_at_end,
       {{"A = B", {"CONTINUE"}}},
       ""},
      {"SEARCH T AT X WHEN A = B CONTINUE END-SEARCH",
       false,
       "T",
       none,
       no_at_end,
       {{"A = B", {"CONTINUE"}}},
       ""},
      {"SEARCH T WHEN A = B. X", false, "T", none, no_at_end, {{"A = B", {}}}, "X"},
      {"SEARCH T WHEN DISPLAY 'X' END-SEARCH",
       false,
       "T",
       none,
       no_at_end,
       {{"", {"DISPLAY"}}},
       ""},
      {"SEARCH T WHEN A = B NEXT SENTENCE END-SEARCH",
       false,
       "T",
       none,
       no_at_end,
       {{"A = B", {"NEXT SENTENCE"}}},
       ""},
      // AT END after the WHEN phrases.
      {"SEARCH T WHEN A = B CONTINUE AT END DISPLAY 'NF' END-SEARCH MOVE",
       false,
       "T",
       none,
       Strings{"DISPLAY"},
       {{"A = B", {"CONTINUE"}}},
       "MOVE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    SearchStream s(c.source);
    auto node = s.parse<SearchStatement>();
    ASSERT_NE(node, nullptr);
    // Comparing with Json(true) lets a missing key count as false, so one check serves both forms.
    EXPECT_EQ(node->get_metadata("is_search_all") == Json(true), c.all);
    // For a plain SEARCH the key must be absent from the serialized metadata, not merely written
    // as false.
    if (!c.all) {
      EXPECT_FALSE(node->to_dict()["metadata"].contains("is_search_all"));
    }
    EXPECT_EQ(node->table_name, c.table);
    EXPECT_EQ(node->varying_variable, c.varying);
    // Keeps a missing clause apart from an empty one when the clause is turned into type names.
    EXPECT_EQ(
        node->at_end_clause ? std::optional<Strings>(types_of(*node->at_end_clause)) : std::nullopt,
        c.at_end);
    EXPECT_EQ(whens_of(*node), c.whens);
    EXPECT_EQ(s.rest(), c.rest);
    // Holds for the incomplete rows too: a bare SEARCH or a VARYING with no name is expected to
    // parse without any message.
    EXPECT_TRUE(s.host.errors.empty());
    EXPECT_TRUE(s.host.warnings.empty());
  }
}

TEST(SearchParser, ClaimsTheVerbButNeverALiteral) {
  SearchStream verb("SEARCH T.");
  EXPECT_TRUE(SearchStatementParser().matches(verb.stream));
  // The quoted word has the same text as the verb, so the match has to depend on the kind of token
  // and not on its value alone.
  SearchStream literal("'SEARCH' T.");
  EXPECT_FALSE(SearchStatementParser().matches(literal.stream));
}

// Words of the grammar written as literals are condition operands.
TEST(SearchParser, LiteralsInConditionsAreOperands) {
  // If a quoted word were taken by its text, the condition would end at 'MOVE' and a false
  // statement would start there. The unquoted DISPLAY is what really ends it.
  SearchStream s(
      "SEARCH T WHEN T-OP (I) = 'MOVE' OR 'WHEN' OR 'AT' OR 'END-SEARCH'\n"
      "  DISPLAY 'HIT' END-SEARCH");
  auto node = s.parse<SearchStatement>();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(whens_of(*node),
            (std::vector<When>{
                {"T-OP ( I ) = \"MOVE\" OR \"WHEN\" OR \"AT\" OR \"END-SEARCH\"", {"DISPLAY"}}}));
  EXPECT_EQ(s.rest(), "");
}

// END without AT opens the AT END phrase; its statements are kept.
TEST(SearchParser, EndWithoutAtIsTheAtEndPhrase) {
  // The phrase is tried before the WHEN, after it, and with AT and END on separate lines. Two
  // statements follow each time, so losing the second one is noticed, and the body has to stop at
  // either a WHEN or a period.
  for (const char* source :
       {"SEARCH T END DISPLAY 'NF' MOVE 0 TO X WHEN A = B CONTINUE END-SEARCH",
        "SEARCH T WHEN A = B CONTINUE END DISPLAY 'NF' MOVE 0 TO X.",
        "SEARCH T\n   AT\n   END DISPLAY 'NF' MOVE 0 TO X WHEN A = B CONTINUE."}) {
    SCOPED_TRACE(source);
    SearchStream s(source);
    auto node = s.parse<SearchStatement>();
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->at_end_clause);
    EXPECT_EQ(types_of(*node->at_end_clause), (Strings{"DISPLAY", "MOVE"}));
    EXPECT_EQ(whens_of(*node), (std::vector<When>{{"A = B", {"CONTINUE"}}}));
    EXPECT_EQ(s.rest(), "");
  }
}

// A nested statement that takes the sentence's period ends the SEARCH: the
// next sentence is not pulled into the WHEN or AT END body.
TEST(SearchParser, PeriodTakenByANestedStatementEndsTheSearch) {
  for (const char* source :
       {"SEARCH T WHEN A = B MOVE 1 TO C.\n DISPLAY 'NEXT'.",
        "SEARCH T WHEN A = B CONTINUE AT END MOVE 1 TO C.\n DISPLAY 'NEXT'."}) {
    SCOPED_TRACE(source);
    SearchStream s(source);
    auto node = s.parse<SearchStatement>();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->when_clauses.size(), 1u);
    // Works out to 1 child for the first source and 1 + 1 = 2 for the second, which also has an AT
    // END clause.
    EXPECT_EQ(node->children().size(), 1u + (node->at_end_clause ? 1u : 0u));
    EXPECT_EQ(s.rest(), "DISPLAY");
  }
}

TEST(SearchParser, NestingInsideAndAroundOtherStatements) {
  {
    SCOPED_TRACE("SEARCH in IF, ELSE after END-SEARCH");
    SearchStream s("IF F SEARCH T WHEN A = B MOVE 1 TO C END-SEARCH ELSE DISPLAY 'N' END-IF. X");
    auto outer = s.parse<IfStatement>();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(types_of(outer->then_statements), (Strings{"SEARCH"}));
    EXPECT_EQ(types_of(outer->else_statements), (Strings{"DISPLAY"}));
    EXPECT_EQ(s.rest(), "X");
  }
  {
    // Without END-SEARCH the enclosing IF's ELSE and END-IF stay the IF's.
    SCOPED_TRACE("SEARCH in IF, no END-SEARCH");
    // ELSE is not a word of SEARCH, yet it has to end the WHEN body and stay unread so that the IF
    // can take it. The last DISPLAY lies after END-IF and must remain in the stream.
    SearchStream s("IF F SEARCH T WHEN A = B CONTINUE ELSE DISPLAY 'N' END-IF DISPLAY 'X'");
    auto outer = s.parse<IfStatement>();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(types_of(outer->then_statements), (Strings{"SEARCH"}));
    EXPECT_EQ(types_of(outer->else_statements), (Strings{"DISPLAY"}));
    EXPECT_EQ(s.rest(), "DISPLAY");
  }
  {
    SCOPED_TRACE("SEARCH in IF, one period closes both");
    // The period follows the innermost MOVE, so its effect has to pass up through two levels, the
    // SEARCH and then the IF.
    SearchStream s("IF F SEARCH T WHEN A = B MOVE 1 TO C. DISPLAY 'X'.");
    auto outer = s.parse<IfStatement>();
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(types_of(outer->then_statements), (Strings{"SEARCH"}));
    EXPECT_EQ(s.rest(), "DISPLAY");
  }
  {
    SCOPED_TRACE("SEARCH in SEARCH");
    // END-SEARCH closes the innermost SEARCH, so the AT END after it belongs to the outer one. The
    // checks below look at both sides: the inner clause is absent and the outer one holds the
    // DISPLAY.
    SearchStream s(
        "SEARCH T1 WHEN A = B SEARCH T2 WHEN C = D CONTINUE END-SEARCH\n"
        "  AT END DISPLAY 'NF' END-SEARCH. X");
    auto outer = s.parse<SearchStatement>();
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->when_clauses.size(), 1u);
    EXPECT_EQ(types_of(outer->when_clauses[0].statements), (Strings{"SEARCH"}));
    auto inner = std::dynamic_pointer_cast<SearchStatement>(outer->when_clauses[0].statements[0]);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(whens_of(*inner), (std::vector<When>{{"C = D", {"CONTINUE"}}}));
    EXPECT_FALSE(inner->at_end_clause);
    ASSERT_TRUE(outer->at_end_clause);
    EXPECT_EQ(types_of(*outer->at_end_clause), (Strings{"DISPLAY"}));
    EXPECT_EQ(s.rest(), "X");
  }
  {
    SCOPED_TRACE("SEARCH in EVALUATE");
    // WHEN belongs to both SEARCH and EVALUATE. The END-SEARCH before WHEN 2 is what hands that
    // WHEN back to the EVALUATE.
    SearchStream s(
        "EVALUATE X WHEN 1 SEARCH T WHEN A = B CONTINUE END-SEARCH\n"
        "  WHEN 2 DISPLAY 'Y' END-EVALUATE");
    auto outer = s.parse<EvaluateStatement>();
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(outer->when_clauses.size(), 2u);
    EXPECT_EQ(types_of(outer->when_clauses[0]->statements), (Strings{"SEARCH"}));
    EXPECT_EQ(types_of(outer->when_clauses[1]->statements), (Strings{"DISPLAY"}));
  }
  {
    SCOPED_TRACE("IF in a WHEN body");
    // END-IF closes only the IF, so the MOVE after it is still part of the same WHEN body.
    SearchStream s(
        "SEARCH T WHEN A = B IF C DISPLAY 'Y' ELSE DISPLAY 'N' END-IF\n"
        "  MOVE 1 TO D END-SEARCH");
    auto node = s.parse<SearchStatement>();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(whens_of(*node), (std::vector<When>{{"A = B", {"IF", "MOVE"}}}));
  }
}

TEST(SearchParser, StopsBeforeAParagraphLeftOpenByAMissingPeriod) {
  SearchStream s("    SEARCH T WHEN A = B\n      CONTINUE\nPARA-2.\n    DISPLAY 'X'.");
  auto node = s.parse<SearchStatement>();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(whens_of(*node), (std::vector<When>{{"A = B", {"CONTINUE"}}}));
  EXPECT_EQ(s.rest(), "PARA-2");
  // Comparing the whole list also proves that this is the only warning. The line is 3 because
  // PARA-2 follows two newlines in the source.
  EXPECT_EQ(
      s.host.warnings,
      Strings{"Possible missing period: statement ended before paragraph 'PARA-2' at line 3"});
}

TEST(SearchParser, UnclaimedVerbInABodyIsWarnedAndSkipped) {
  // EXHIBIT and its operands NAMED X are passed over until the next verb, so DISPLAY is still
  // collected and the SEARCH still closes at its own END-SEARCH.
  SearchStream s("SEARCH T WHEN A = B EXHIBIT NAMED X DISPLAY 'Y' END-SEARCH. Z");
  auto node = s.parse<SearchStatement>();
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->when_clauses.size(), 1u);
  EXPECT_EQ(types_of(node->when_clauses[0].statements), (Strings{"DISPLAY"}));
  ASSERT_EQ(s.host.warnings.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test and the end of the
  // message is left free.
  EXPECT_EQ(s.host.warnings[0].rfind("Unsupported statement 'EXHIBIT' at line 1 skipped inside", 0),
            0u)
      << s.host.warnings[0];
  EXPECT_EQ(s.rest(), "Z");
}

// Too deep a nesting is a ParseError, never a stack overflow: recorded in
// collect-all mode, raised in fail-fast mode.
TEST(SearchParser, DeepNestingIsAParseError) {
  std::string source;
  // Each SEARCH opens inside the WHEN body of the one before it, giving 200 levels closed by a
  // single period.
  for (int i = 0; i < 200; ++i) source += "SEARCH T WHEN A = B ";
  source += "CONTINUE.";
  SearchStream s(source);
  // In collect-all mode the outer statement is still returned, with the error recorded on the
  // host.
  EXPECT_NE(s.parse<SearchStatement>(), nullptr);
  ASSERT_FALSE(s.host.errors.empty());
  EXPECT_NE(s.host.errors[0].find("nested"), std::string::npos) << s.host.errors[0];

  struct FailFastHost : ShiftHost {
    std::optional<ErrorRecoveryMode> error_recovery() const override {
      return ErrorRecoveryMode::FAIL_FAST;
    }
  } fail_fast;
  SearchStream f(source);
  // Replaces the context made by the constructor, so this stream reports to fail_fast while still
  // using its own registry. fail_fast is declared before f and therefore outlives it.
  f.stream.set_context(std::make_shared<core::ParseContext>(&fail_fast, f.registry.get()));
  // Called directly because the exception itself is the expected result, so there is no node for
  // parse() to cast or check.
  EXPECT_THROW(parsers::statements::try_parse_nested_statement(f.stream), ParseError);
}

}  // namespace
}  // namespace korvane::testing
