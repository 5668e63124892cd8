// MOVE: source text, targets, CORRESPONDING, stops and reported problems.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/move_statement.hpp"
#include "korvane/parsers/statements/move_statement_internal.hpp"
#include "parsers_statements/data_statement_fixture.hpp"

namespace korvane::testing {
namespace {

using models::statements::MoveStatement;
using parsers::statements::_join_source_parts;
using parsers::statements::MoveStatementParser;

// Runs the MOVE parser on short sources and checks the sending text, the targets, the
// CORRESPONDING flag, the reported problems and the token left behind. Each parse gets its own
// ShiftStream, whose host collects errors and warnings. A faulty MOVE still yields a node, so rows
// with an error check its parts as well. The cases after the table cover what a row cannot
// express: two errors at once, column positions, the joining helper alone and the serialised form.
struct MoveCase {
  const char* source;
  const char* expected_source;
  std::vector<std::string> targets;
  bool corresponding;
  const char* error;  // "" when none
  const char* left;   // next token value after the parse, "" at the end
};

TEST(MoveParser, Forms) {
  // Literals come out in double quotes whatever the source used: 'IT''S' becomes "IT'S", and an
  // inner double quote is doubled, so '"' becomes four quotes. The last field shows whether the
  // period was consumed: after complete targets it is, while a MOVE without TO leaves it as the
  // next token.
  const MoveCase cases[] = {
      {"MOVE WS-A TO B C D. X", "WS-A", {"B", "C", "D"}, false, "", "X"},
      {"MOVE WS-A TO B, C. X", "WS-A", {"B", "C"}, false, "", "X"},
      {"move corr WS-A to B. X", "WS-A", {"B"}, true, "", "X"},
      {"MOVE CORRESPONDING WS-A TO B.", "WS-A", {"B"}, true, "", ""},
      {"MOVE WS-A OF WS-GRP TO B.", "WS-A OF WS-GRP", {"B"}, false, "", ""},
      {"MOVE FUNCTION UPPER-CASE (WS-X) TO Y.",
       "FUNCTION UPPER-CASE ( WS-X )",
       {"Y"},
       false,
       "",
       ""},
      {"MOVE TABLE (1, 2) TO Y.", "TABLE ( 1 , 2 )", {"Y"}, false, "", ""},
      {"MOVE WS-X (2 : 3) TO Y.", "WS-X ( 2 : 3 )", {"Y"}, false, "", ""},
      {"MOVE -1 TO Y.", "-1", {"Y"}, false, "", ""},
      {"MOVE 'IT''S' TO Y.", "\"IT'S\"", {"Y"}, false, "", ""},
      {"MOVE 'A\"B' TO Y.", "\"A\"\"B\"", {"Y"}, false, "", ""},
      {"MOVE SPACES TO Y.", "SPACES", {"Y"}, false, "", ""},
      // One literal or one word is kept as written; anything else is spaced.
      {"MOVE 'A  B' TO Y.", "\"A  B\"", {"Y"}, false, "", ""},
      {"MOVE '\"' TO Y.", "\"\"\"\"", {"Y"}, false, "", ""},
      {"MOVE 1.5 TO Y.", "1.5", {"Y"}, false, "", ""},
      {"MOVE +1 TO Y.", "+1", {"Y"}, false, "", ""},
      {"MOVE WS-\xC3\x84 TO Y.", "WS-\xC3\x84", {"Y"}, false, "", ""},
      {"MOVE WS-T(1) TO Y.", "WS-T ( 1 )", {"Y"}, false, "", ""},
      {"MOVE A (I TO J) TO Y.", "A ( I TO J )", {"Y"}, false, "", ""},
      {"MOVE ws-a TO b.", "ws-a", {"b"}, false, "", ""},
      {"MOVE WS-A. X", "WS-A", {}, false, "MOVE statement requires TO before its target(s)", "."},
      {"MOVE WS-A TO. X",
       "WS-A",
       {},
       false,
       "MOVE statement requires at least one target after TO",
       "X"},
      {"MOVE TO B.", "", {"B"}, false, "", ""},
      {"MOVE WS-A TO B END-MOVE", "WS-A", {"B"}, false, "", "END-MOVE"},
      {"MOVE WS-A TO B\n DISPLAY B", "WS-A", {"B"}, false, "", "DISPLAY"},
      {"MOVE WS-A TO B ELSE", "WS-A", {"B"}, false, "", "ELSE"},
      {"MOVE WS-A TO B AT END", "WS-A", {"B"}, false, "", "AT"},
      {"MOVE WS-A TO B (1) C.", "WS-A", {"B ( 1 )", "C"}, false, "", ""},
      {"MOVE WS-A TO B OF G.", "WS-A", {"B OF G"}, false, "", ""},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.source);
    // A new stream for each row keeps one row's errors out of the next row's count.
    ShiftStream s(c.source);
    MoveStatementParser parser;
    ASSERT_TRUE(parser.matches(s.stream));
    auto node = std::dynamic_pointer_cast<MoveStatement>(parser.parse(s.stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->source, c.expected_source);
    EXPECT_EQ(node->targets, c.targets);
    EXPECT_EQ(node->is_corresponding, c.corresponding);
    if (*c.error) {
      ASSERT_EQ(s.host.errors.size(), 1u);
      // Only a part of the message is required, so text around it may change, but there must be
      // exactly one error.
      EXPECT_NE(s.host.errors[0].find(c.error), std::string::npos) << s.host.errors[0];
    } else {
      EXPECT_TRUE(s.host.errors.empty());
    }
    EXPECT_EQ(s.next_value(), c.left);
  }
}

// Inside parentheses TO is an ordinary word, as in A (I TO J). Without the closing one, "TO B"
// therefore becomes part of the source and no target remains.
TEST(MoveParser, UnclosedParenthesisStopsAtTheSentence) {
  ShiftStream s("MOVE A (1 TO B.\n DISPLAY X.");
  auto node = std::dynamic_pointer_cast<MoveStatement>(MoveStatementParser().parse(s.stream));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->source, "A ( 1 TO B");
  EXPECT_TRUE(node->targets.empty());
  // Asserted because errors[0] is read next. The text of the second error is not pinned.
  ASSERT_EQ(s.host.errors.size(), 2u);
  EXPECT_NE(s.host.errors[0].find("unclosed parenthesis"), std::string::npos);
  // The period stays in the stream, so the damage ends with this sentence and DISPLAY X is not
  // swallowed.
  EXPECT_EQ(s.next_value(), ".");
}

TEST(MoveParser, SwallowedParagraphHeader) {
  // Without the period, a header left of the verb ends the target list.
  ShiftStream s("       MOVE A TO B\n   NEXT-PARA.\n");
  // The verb stands in column 8 and NEXT-PARA in column 4, so the word is taken as a header: it is
  // left unread and one warning is reported.
  auto node = std::dynamic_pointer_cast<MoveStatement>(MoveStatementParser().parse(s.stream));
  EXPECT_EQ(node->targets, std::vector<std::string>{"B"});
  EXPECT_EQ(s.host.warnings.size(), 1u);
  EXPECT_EQ(s.next_value(), "NEXT-PARA");

  // The same word at the verb's column is a target.
  ShiftStream t("   MOVE A TO B\n   NEXT-PARA.\n");
  // Both words now start in column 4, and being level with the verb is not enough to end the list.
  node = std::dynamic_pointer_cast<MoveStatement>(MoveStatementParser().parse(t.stream));
  EXPECT_EQ(node->targets, (std::vector<std::string>{"B", "NEXT-PARA"}));
  EXPECT_TRUE(t.host.warnings.empty());
}

// A minus between operands keeps its blanks, but right after an opening parenthesis it is a sign,
// and the whole group closes up to A(-1). Empty parts add neither text nor blanks.
TEST(MoveParser, JoinSourceParts) {
  EXPECT_EQ(_join_source_parts({"A", "-", "1"}), "A - 1");
  EXPECT_EQ(_join_source_parts({"A", "(", "-", "1", ")"}), "A(-1)");
  EXPECT_EQ(_join_source_parts({"", "X", ""}), "X");
  EXPECT_EQ(_join_source_parts({}), "");
}

// Pins the key names and value types of the dictionary form. The short word CORR must give a true
// flag, and the targets stay an array with one entry per name.
TEST(MoveParser, SerialisedForm) {
  ShiftStream s("MOVE CORR A TO B C.");
  auto node = MoveStatementParser().parse(s.stream);
  const Json form = node->to_dict();
  EXPECT_EQ(form["statement_type"], "MOVE");
  EXPECT_EQ(form["source"], "A");
  EXPECT_EQ(form["targets"], Json::array({"B", "C"}));
  EXPECT_EQ(form["is_corresponding"], true);
  EXPECT_EQ(node->class_name(), "MoveStatement");
}

}  // namespace
}  // namespace korvane::testing
