// Level-88 condition names, level-66 RENAMES entries and EXEC SQL blocks
// among the data items.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "korvane/parsers/divisions/condition_renames_entries.hpp"
#include "test_support.hpp"

namespace korvane::testing {
namespace {

using parsers::divisions::SpecialEntryParser;

// Gives the text of the token the parser stopped at, so a case can state how far it read. A single
// line end is looked past, because an entry may leave the stream just before one; a second line
// end in a row would be returned as it is. A null token and an EOF_ token both read as "<end>".
std::string left_at(const core::TokenStream& stream) {
  const Token* token = stream.peek(0);
  if (token != nullptr && token->type == TokenType::NEWLINE) token = stream.peek(1);
  return token == nullptr || token->type == TokenType::EOF_ ? "<end>" : token->value;
}

// One entry and what must come out of it. The upper end of a range is held as its own element with
// the prefix "THROUGH:", so `1 thru 10` makes two values, "1" and "THROUGH:10". The members with
// defaults stand last so that a row can leave them out.
struct ConditionCase {
  const char* entry;
  std::vector<std::string> values;
  const char* left_at;
  // Compared even where a row leaves it out: nullopt then asserts that the entry has no false
  // value.
  std::optional<std::string> false_value = std::nullopt;
  // value_texts(), where they differ from `values`.
  std::optional<std::vector<std::string>> texts = std::nullopt;
};

class ConditionNames : public ::testing::TestWithParam<ConditionCase> {};

TEST_P(ConditionNames, CollectTheirValues) {
  // NEXT-WORD follows the entry's period as a marker. A finished entry has taken its period and
  // stops at the marker; one that breaks off stops earlier, as `VALUE 'A' WHEN OTHER.` does at
  // WHEN.
  auto stream = cobol_stream(std::string(GetParam().entry) + " NEXT-WORD");
  auto item = SpecialEntryParser().parse_condition_name_item(stream);
  // The checks below dereference the item, so a missing one has to end the test here.
  ASSERT_TRUE(item);
  EXPECT_EQ(item->values, GetParam().values) << GetParam().entry;
  EXPECT_EQ(left_at(stream), GetParam().left_at) << GetParam().entry;
  EXPECT_EQ(item->false_value, GetParam().false_value) << GetParam().entry;
  // Where a row gives no separate texts, value_texts() must equal the plain values, so a literal
  // that needs no quotes is checked in both forms.
  EXPECT_EQ(item->value_texts(), GetParam().texts.value_or(GetParam().values)) << GetParam().entry;
}

// The rows pair what the parser takes with what it leaves. In `1 thru 10, 20 THROUGH 300` the
// comma is dropped and either spelling gives the same prefix: "1", "THROUGH:10", "20",
// "THROUGH:300". The case of a word is kept, as `zeros` shows. A sign joins the number after it,
// while a sign with no number gives no value and stays in the stream.
INSTANTIATE_TEST_SUITE_P(
    Entries, ConditionNames,
    ::testing::Values(
        ConditionCase{"88 OK-FLAG VALUE 'Y'.", {"Y"}, "NEXT-WORD"},
        ConditionCase{"88 IN-RANGE value is 1 thru 10, 20 THROUGH 300.",
                      {"1", "THROUGH:10", "20", "THROUGH:300"},
                      "NEXT-WORD"},
        ConditionCase{"88 LETTER VALUE 'A' THRU 'Z'.", {"A", "THROUGH:Z"}, "NEXT-WORD"},
        ConditionCase{"88 SIGNS VALUE -5 +7.", {"-5", "+7"}, "NEXT-WORD"},
        ConditionCase{"88 EMPTY-NUM VALUE zeros.", {"zeros"}, "NEXT-WORD"},
        // ALL and its literal are one value: the item filled with it.
        ConditionCase{"88 STARS VALUE ALL '*'.", {"ALL \"*\""}, "NEXT-WORD"},
        ConditionCase{"88 DASHES VALUE ALL '-' ALL SPACES 'X'.",
                      {"ALL \"-\"", "ALL SPACES", "X"},
                      "NEXT-WORD"},
        // Either end of a range may be signed.
        ConditionCase{"88 NEG-RANGE VALUE 1 THRU -1.", {"1", "THROUGH:-1"}, "NEXT-WORD"},
        ConditionCase{"88 CENTS VALUE -9.99 THRU -0.01 +1 THROUGH\n +5.",
                      {"-9.99", "THROUGH:-0.01", "+1", "THROUGH:+5"},
                      "NEXT-WORD"},
        // The value SET ... TO FALSE moves, with or without its noise words.
        ConditionCase{"88 MIXED VALUE 'A' FALSE 'B'.", {"A"}, "NEXT-WORD", "B"},
        ConditionCase{"88 ON-SW VALUE 'Y' WHEN SET TO FALSE IS 'N'.", {"Y"}, "NEXT-WORD", "N"},
        ConditionCase{
            "88 LOW VALUE 1 THRU 5\n  WHEN\n FALSE -1.", {"1", "THROUGH:5"}, "NEXT-WORD", "-1"},
        // The false value is a value text as the values are: a literal that
        // reads as another form keeps its quotes, so FALSE 'SPACE' stays
        // apart from FALSE SPACE.
        ConditionCase{"88 LIT-SP VALUE 'Y' FALSE 'SPACE'.", {"Y"}, "NEXT-WORD", "\"SPACE\""},
        ConditionCase{"88 FIG-SP VALUE 'Y' FALSE SPACE.", {"Y"}, "NEXT-WORD", "SPACE"},
        ConditionCase{
            "88 STARRED VALUE 'Y' WHEN SET TO FALSE ALL '*'.", {"Y"}, "NEXT-WORD", "ALL \"*\""},
        ConditionCase{"88 NUL-OFF VALUE 'Y' FALSE X'00'.", {"Y"}, "NEXT-WORD", "X'00'"},
        ConditionCase{
            "88 QUOTED-OFF VALUE 'Y' FALSE 'ALL \"X\"'.", {"Y"}, "NEXT-WORD", "\"ALL \"\"X\"\"\""},
        ConditionCase{"88 STOPS VALUE 'A' WHEN OTHER.", {"A"}, "WHEN"},
        ConditionCase{"88 DANGLING VALUE -.", {}, "-"},
        ConditionCase{"88 NO-VALUE.", {}, "NEXT-WORD"},
        ConditionCase{"88 SPREAD VALUE 'A'\n 'B'\n 'C'.", {"A", "B", "C"}, "NEXT-WORD"},
        // VALUES opens the list just as VALUE does, ARE included.
        ConditionCase{
            "88 VALID-CODE VALUES '201',\n '202', '203'.", {"201", "202", "203"}, "NEXT-WORD"},
        ConditionCase{"88 VALID-MONTH VALUES ARE 1 THRU 12.", {"1", "THROUGH:12"}, "NEXT-WORD"},
        // IS or ARE on the line after VALUE, the list after it.
        ConditionCase{"88 B VALUES\n ARE 2 THRU 4.", {"2", "THROUGH:4"}, "NEXT-WORD"},
        ConditionCase{"88 C VALUE\n IS\n ZERO.", {"ZERO"}, "NEXT-WORD"},
        // Typed literals keep their form: X'00' is one byte, not the text "00".
        ConditionCase{"88 NUL VALUE X'00'.", {"X'00'"}, "NEXT-WORD"},
        ConditionCase{"88 CTL VALUE x\"00\" THRU X'1F' N'AB'.",
                      {"x\"00\"", "THROUGH:X'1F'", "N'AB'"},
                      "NEXT-WORD"},
        ConditionCase{"88 QUOTED VALUE \"Y\" 'N'.", {"Y", "N"}, "NEXT-WORD"},
        // A literal stored as its characters stays apart from the figurative
        // constant or other form its text spells: it keeps its quotes.
        ConditionCase{"88 BOTH VALUE 'SPACE' SPACE 'zeros' ZEROS.",
                      {"SPACE", "SPACE", "zeros", "ZEROS"},
                      "NEXT-WORD",
                      std::nullopt,
                      std::vector<std::string>{"\"SPACE\"", "SPACE", "\"zeros\"", "ZEROS"}},
        ConditionCase{"88 FORMS VALUE 'ALL \"X\"' 'X''41''' 'QUOTE' 'Q' '12' 12.",
                      {"ALL \"X\"", "X'41'", "QUOTE", "Q", "12", "12"},
                      "NEXT-WORD",
                      std::nullopt,
                      std::vector<std::string>{"\"ALL \"\"X\"\"\"", "\"X'41'\"", "\"QUOTE\"", "Q",
                                               "12", "12"}},
        ConditionCase{"88 TO-ZERO VALUE 'A' THRU 'ZERO'.",
                      {"A", "THROUGH:ZERO"},
                      "NEXT-WORD",
                      std::nullopt,
                      std::vector<std::string>{"A", "THROUGH:\"ZERO\""}}));

// Besides the name, this pins where an item is placed: at its level number, not at its name.
TEST(ConditionNames, NameKeepsItsCaseAndLocation) {
  auto stream = cobol_stream("\n  88 Is-Open VALUE 'O'.");
  auto item = SpecialEntryParser().parse_condition_name_item(stream);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->name, "Is-Open");
  EXPECT_EQ(item->location->line, 2);
  EXPECT_EQ(item->location->column, 3);

  // A level number with no name after it gives no item, so callers have to test the result before
  // they use it.
  auto bare = cobol_stream("88");
  EXPECT_FALSE(SpecialEntryParser().parse_condition_name_item(bare));
}

// Each row is one level-66 entry with what it must yield and where the reader must stop, refused
// entries included.
TEST(Renames, Entries) {
  struct Case {
    const char* entry;
    bool built;
    const char* from;
    // nullopt means the entry renames a single field; both THRU and THROUGH fill it.
    std::optional<std::string> through;
    const char* left_at;
  };
  const Case cases[] = {
      {"66 ALIAS RENAMES FIELD-A THRU FIELD-C. X", true, "FIELD-A", "FIELD-C", "X"},
      {"66 ALIAS RENAMES FIELD-A THROUGH FIELD-C. X", true, "FIELD-A", "FIELD-C", "X"},
      {"66 alias renames field-a. X", true, "field-a", std::nullopt, "X"},
      {"66 ALIAS REDEFINES FIELD-A. X", false, "", std::nullopt, "."},
      {"66", false, "", std::nullopt, "<end>"},
  };
  for (const Case& c : cases) {
    auto stream = cobol_stream(c.entry);
    auto item = SpecialEntryParser().parse_renames_item(stream);
    EXPECT_EQ(static_cast<bool>(item), c.built) << c.entry;
    // The names are compared for built entries alone, so the empty `from` of a refused row is a
    // filler that no check reads.
    if (item) {
      EXPECT_EQ(item->renames_from, c.from);
      EXPECT_EQ(item->renames_through, c.through);
    }
    // A built entry has taken its period and stands at X. The one with REDEFINES stops in front of
    // its period, which leaves the rest to the caller.
    EXPECT_EQ(left_at(stream), c.left_at) << c.entry;
  }
}

// Three blocks, each in its own scope: one that gives the general node, one that gives a node of
// its own type, and one with nothing in it.
TEST(DataExecSql, BuildsTheNodeOfTheBlock) {
  {
    auto stream = cobol_stream("EXEC SQL INCLUDE SQLCA END-EXEC.");
    auto node = SpecialEntryParser().parse_exec_sql_in_data(stream);
    ASSERT_TRUE(node);
    // The class name tells the node types apart: INCLUDE gives the general statement, while the
    // DECLARE ... TABLE below gives DeclareTableStatement.
    EXPECT_EQ(node->class_name(), "ExecSQLStatement");
    EXPECT_EQ(node->location->line, 1);
    // The block ends with END-EXEC; the period after it is not taken and is the caller's to read.
    EXPECT_EQ(left_at(stream), ".");
  }
  {
    // The column list runs over three lines and has nested parentheses and commas, none of which
    // may end the block before END-EXEC.
    auto stream = cobol_stream(
        "EXEC SQL DECLARE T TABLE\n ( ID CHAR(10) NOT NULL,\n  AMT DECIMAL(9,2) ) END-EXEC.");
    auto node = SpecialEntryParser().parse_exec_sql_in_data(stream);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->class_name(), "DeclareTableStatement");
  }
  {
    // With no SQL between the opening words and END-EXEC there is nothing to build, so the result
    // is empty.
    auto stream = cobol_stream("EXEC SQL END-EXEC.");
    EXPECT_FALSE(SpecialEntryParser().parse_exec_sql_in_data(stream));
  }
}

}  // namespace
}  // namespace korvane::testing
