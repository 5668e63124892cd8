// STRING and UNSTRING: sending items, delimiters, receiving items and the
// stream left behind. Overflow bodies are covered by the whole-program tests.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/string_unstring_statements.hpp"
#include "parsers_statements/data_statement_fixture.hpp"

namespace korvane::testing {
namespace {

using models::statements::StringStatement;
using models::statements::UnstringStatement;
using models::statements::UnstringTarget;
using parsers::statements::StringStatementParser;
using parsers::statements::UnstringStatementParser;

// Stands for an optional field the parse must leave unset, which differs from one holding an empty
// string.
const std::optional<std::string> none;

struct StringCase {
  const char* source;
  std::vector<std::string> items;
  std::vector<std::string> delimiters;
  std::optional<std::string> into;
  std::optional<std::string> pointer;
  // Value of the first token still unread after the parse. A closing period is consumed with the
  // statement, so "INTO C. X" leaves X; "" means the source has run out.
  const char* left;
};

// Expected strings are in the parser's normalised form. Literals come back in double quotes
// whatever the source used, so 'INTO' is an item and not the keyword. Subscript tokens are joined
// by single spaces, so "A (1)" becomes "A ( 1 )". Case is kept as written, and a clause cut short,
// such as DELIMITED BY followed by a period, adds nothing yet still yields a node.
TEST(StringParser, Forms) {
  const StringCase cases[] = {
      {"STRING A B DELIMITED BY SIZE INTO C. X", {"A", "B"}, {"SIZE"}, "C", none, "X"},
      {"STRING A, B INTO C.", {"A", "B"}, {}, "C", none, ""},
      {"STRING A DELIMITED BY. X", {"A"}, {}, none, none, "X"},
      {"STRING A INTO", {"A"}, {}, none, none, ""},
      {"STRING A INTO X OF Y.", {"A"}, {}, "X OF Y", none, ""},
      {"STRING 'INTO' SPACE 5 DELIMITED BY SPACE INTO C.",
       {"\"INTO\"", "SPACE", "5"},
       {"SPACE"},
       "C",
       none,
       ""},
      {"STRING A (1) DELIMITED BY ',' INTO C WITH POINTER P END-STRING. X",
       {"A ( 1 )"},
       {"\",\""},
       "C",
       "P",
       "X"},
      {"STRING A INTO C END-STRING\n DISPLAY C", {"A"}, {}, "C", none, "DISPLAY"},
      {"string a delimited by size into c\n ELSE", {"a"}, {"size"}, "c", none, "ELSE"},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    StringStatementParser parser;
    // Runs on the same stream that parse reads next, so the check must leave the verb in place for
    // it.
    ASSERT_TRUE(parser.matches(s.stream));
    auto node = std::dynamic_pointer_cast<StringStatement>(parser.parse(s.stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->sending_items, c.items);
    EXPECT_EQ(node->delimiters, c.delimiters);
    EXPECT_EQ(node->into_target, c.into);
    EXPECT_EQ(node->pointer_variable, c.pointer);
    EXPECT_EQ(s.next_value(), c.left);
  }
}

struct UnstringCase {
  const char* source;
  std::optional<std::string> source_item;
  std::vector<std::string> delimiters;
  // Each entry is the receiving item, then its DELIMITER IN item, then its COUNT IN item; order
  // follows the source.
  std::vector<UnstringTarget> targets;
  std::optional<std::string> tallying;
  const char* left;
};

// DELIMITER and COUNT phrases attach to the receiving item before them. One that comes ahead of
// any item goes to the first that follows, so D0 lands on A, and a repeated phrase replaces the
// earlier one, so D2 wins over D1. ALL stays in the same string as its delimiter. Among receiving
// items a literal is kept but a bare number is dropped: "A 'L' 5 B" gives three tokens' worth of
// input after A and only two targets.
TEST(UnstringParser, Forms) {
  const UnstringCase cases[] = {
      {"UNSTRING WS-IN DELIMITED BY ',' OR ALL SPACE INTO A, B C. X",
       "WS-IN",
       {"\",\"", "ALL SPACE"},
       {{"A", none, none}, {"B", none, none}, {"C", none, none}},
       none,
       "X"},
      {"UNSTRING S INTO A DELIMITER IN D1 COUNT IN C1 B COUNT C2 TALLYING IN T.",
       "S",
       {},
       {{"A", "D1", "C1"}, {"B", none, "C2"}},
       "T",
       ""},
      // IN may be left out after TALLYING, WITH before POINTER.
      {"UNSTRING S INTO A TALLYING T POINTER P.", "S", {}, {{"A", none, none}}, "T", ""},
      {"UNSTRING S INTO DELIMITER IN D0 A B.",
       "S",
       {},
       {{"A", "D0", none}, {"B", none, none}},
       none,
       ""},
      {"UNSTRING S INTO A DELIMITER IN D1 DELIMITER IN D2.",
       "S",
       {},
       {{"A", "D2", none}},
       none,
       ""},
      {"UNSTRING S DELIMITED BY. X", "S", {}, {}, none, "X"},
      {"UNSTRING S INTO A END-UNSTRING. X", "S", {}, {{"A", none, none}}, none, "X"},
      {"UNSTRING. X", none, {}, {}, none, "X"},
      {"UNSTRING WS-TAB (1) DELIMITED BY ',' INTO A.",
       "WS-TAB ( 1 )",
       {"\",\""},
       {{"A", none, none}},
       none,
       ""},
      {"UNSTRING S INTO A (1) B.", "S", {}, {{"A ( 1 )", none, none}, {"B", none, none}}, none, ""},
      {"UNSTRING S INTO A 'L' 5 B.", "S", {}, {{"A", none, none}, {"\"L\"", none, none}}, none, ""},
      {"UNSTRING S INTO A\n MOVE X TO Y", "S", {}, {{"A", none, none}}, none, "MOVE"},
  };
  // A fresh stream and parser per row keep one case's leftovers out of the next; the trace names
  // the source text when a check fails.
  for (const UnstringCase& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    UnstringStatementParser parser;
    ASSERT_TRUE(parser.matches(s.stream));
    auto node = std::dynamic_pointer_cast<UnstringStatement>(parser.parse(s.stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->source, c.source_item);
    EXPECT_EQ(node->delimiters, c.delimiters);
    EXPECT_EQ(node->into_targets, c.targets);
    EXPECT_EQ(node->tallying_variable, c.tallying);
    EXPECT_EQ(s.next_value(), c.left);
  }
}

// With no period after A, the name on the next line could pass for a second receiving item. It
// starts four columns left of the verb, and the parser must stop there, keep A as the sole target
// and warn once.
TEST(UnstringParser, SwallowedParagraphHeaderWarnsOnce) {
  ShiftStream s("       UNSTRING S INTO A\n   NEXT-PARA.\n");
  auto node =
      std::dynamic_pointer_cast<UnstringStatement>(UnstringStatementParser().parse(s.stream));
  EXPECT_EQ(node->into_targets.size(), 1u);
  EXPECT_EQ(s.host.warnings.size(), 1u);
  // The header has to stay unread so that whatever parses next can still see it.
  EXPECT_EQ(s.next_value(), "NEXT-PARA");
}

}  // namespace
}  // namespace korvane::testing
