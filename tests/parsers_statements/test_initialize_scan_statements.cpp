// INITIALIZE and INSPECT: targets, phrases, qualifiers and the stream left
// behind.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/initialize_scan_statements.hpp"
#include "parsers_statements/data_statement_fixture.hpp"

namespace korvane::testing {
namespace {

using models::statements::InitializeReplacing;
using models::statements::InitializeStatement;
using models::statements::InspectStatement;
using models::statements::ReplacingClause;
using models::statements::TallyingClause;
using parsers::statements::InitializeStatementParser;
using parsers::statements::InspectStatementParser;

// Stands for a phrase that was not written, which differs from an empty string: REPLACING ALL 'A'
// with no BY has an empty replacement, but its BEFORE and AFTER are absent.
const std::optional<std::string> none;

// One INITIALIZE statement and the node it must give. The last field is the value of the token
// that follows the statement, or an empty string when nothing follows; it shows how far the parser
// read.
struct InitializeCase {
  const char* source;
  std::vector<std::string> targets;
  bool with_filler;
  std::vector<InitializeReplacing> clauses;
  const char* left;
};

TEST(InitializeParser, Forms) {
  // The category in a clause is upper-cased, while targets and values keep the source's case:
  // "replacing numeric by zero" gives NUMERIC with "zero". BY may be left out, but a category
  // without a value gives no clause. A literal value is written in double quotes, and qualifiers
  // and subscripts join their target with single blanks, as in "WS-T ( 1 )". WITH sets the filler
  // flag only when FILLER follows it.
  const InitializeCase cases[] = {
      {"INITIALIZE WS-A WS-B. X", {"WS-A", "WS-B"}, false, {}, "X"},
      {"INITIALIZE WS-A, WS-B,", {"WS-A", "WS-B"}, false, {}, ""},
      {"INITIALIZE. X", {}, false, {}, "X"},
      {"initialize ws-a replacing numeric by zero. X", {"ws-a"}, false, {{"NUMERIC", "zero"}}, "X"},
      {"INITIALIZE WS-A WITH FILLER REPLACING ALPHANUMERIC DATA BY SPACES NUMERIC BY ZEROS. X",
       {"WS-A"},
       true,
       {{"ALPHANUMERIC", "SPACES"}, {"NUMERIC", "ZEROS"}},
       "X"},
      {"INITIALIZE WS-A REPLACING NUMERIC ZERO.", {"WS-A"}, false, {{"NUMERIC", "ZERO"}}, ""},
      {"INITIALIZE WS-A REPLACING NUMERIC BY. X", {"WS-A"}, false, {}, "X"},
      {"INITIALIZE WS-A REPLACING ALPHANUMERIC BY 'X'.",
       {"WS-A"},
       false,
       {{"ALPHANUMERIC", "\"X\""}},
       ""},
      {"INITIALIZE WS-A REPLACING NUMERIC BY 1, ALPHANUMERIC BY SPACE",
       {"WS-A"},
       false,
       {{"NUMERIC", "1"}},
       ","},
      {"INITIALIZE WS-A WITH REPLACING NUMERIC BY 0.", {"WS-A"}, false, {{"NUMERIC", "0"}}, ""},
      {"INITIALIZE WS-A REPLACING BOGUS BY 0.", {"WS-A"}, false, {}, "BOGUS"},
      {"INITIALIZE WS-A OF WS-GROUP WS-T (1).", {"WS-A OF WS-GROUP", "WS-T ( 1 )"}, false, {}, ""},
      // The TO VALUE, THEN REPLACING and THEN TO DEFAULT phrases are read
      // whole; a category word there is no target.
      {"INITIALIZE WS-A WITH FILLER ALL TO VALUE", {"WS-A"}, true, {}, ""},
      {"INITIALIZE WS-A ALPHANUMERIC TO VALUE THEN REPLACING NUMERIC DATA BY 9\n"
       " THEN TO DEFAULT. X",
       {"WS-A"},
       false,
       {{"NUMERIC", "9"}},
       "X"},
      {"INITIALIZE WS-A WS-B ALL VALUE REPLACING ALPHANUMERIC BY SPACE\n MOVE X TO Y",
       {"WS-A", "WS-B"},
       false,
       {{"ALPHANUMERIC", "SPACE"}},
       "MOVE"},
      {"INITIALIZE WS-A REPLACING NUMERIC BY 5 TO DEFAULT\n MOVE X TO Y",
       {"WS-A"},
       false,
       {{"NUMERIC", "5"}},
       "MOVE"},
      {"INITIALIZE WS-A NUMERIC-EDITED TO VALUE THEN TO DEFAULT. X", {"WS-A"}, false, {}, "X"},
      {"INITIALIZE WS-A THEN TO DEFAULT END-IF", {"WS-A"}, false, {}, "END-IF"},
      {"INITIALIZE 'LIT'.", {"LIT"}, false, {}, ""},
      {"INITIALIZE WS-A\n MOVE X TO Y", {"WS-A"}, false, {}, "MOVE"},
  };
  // A statement may end without a period. The parser then has to stop in front of the next verb or
  // a word such as END-IF and leave it for the caller, while a closing period is consumed.
  for (const InitializeCase& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    InitializeStatementParser parser;
    // The same stream goes on to parse(), so the match test may not consume the verb.
    ASSERT_TRUE(parser.matches(s.stream));
    auto node = std::dynamic_pointer_cast<InitializeStatement>(parser.parse(s.stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->targets, c.targets);
    EXPECT_EQ(node->with_filler, c.with_filler);
    EXPECT_EQ(node->replacing_clauses, c.clauses);
    EXPECT_EQ(s.next_value(), c.left);
  }
}

// Target and type are optional because the parser returns a node even for a statement it cannot
// read: "INSPECT. Z" has neither, and "INSPECT S FROB X Y. Z" has a target but no type.
struct InspectCase {
  const char* source;
  std::optional<std::string> target;
  std::optional<std::string> type;
  std::vector<TallyingClause> tallying;
  std::vector<ReplacingClause> replacing;
  const char* left;
};

TEST(InspectParser, Forms) {
  // A tallying clause lists counter, mode, pattern, BEFORE and AFTER; a replacing clause lists
  // mode, pattern, replacement, BEFORE and AFTER. The last two go by keyword, not by position, so
  // the first two cases give the same clause although the phrases are swapped. A counter with no
  // FOR counts CHARACTERS, and REPLACING CHARACTERS repeats that word as its pattern. TRAILING
  // gives no clause, but the type stays TALLYING.
  const InspectCase cases[] = {
      {"INSPECT S TALLYING N FOR ALL 'A' BEFORE INITIAL 'X' AFTER 'Y'. Z",
       "S",
       "TALLYING",
       {{"N", "ALL", "\"A\"", "\"X\"", "\"Y\""}},
       {},
       "Z"},
      {"INSPECT S TALLYING N FOR ALL 'A' AFTER 'Y' BEFORE INITIAL 'X'.",
       "S",
       "TALLYING",
       {{"N", "ALL", "\"A\"", "\"X\"", "\"Y\""}},
       {},
       ""},
      {"INSPECT S TALLYING N FOR CHARACTERS AFTER INITIAL W.",
       "S",
       "TALLYING",
       {{"N", "CHARACTERS", none, none, "W"}},
       {},
       ""},
      {"INSPECT S TALLYING A FOR ALL 'X' B FOR LEADING '0'.",
       "S",
       "TALLYING",
       {{"A", "ALL", "\"X\"", none, none}, {"B", "LEADING", "\"0\"", none, none}},
       {},
       ""},
      {"INSPECT S TALLYING N. Z",
       "S",
       "TALLYING",
       {{"N", "CHARACTERS", none, none, none}},
       {},
       "Z"},
      {"INSPECT S TALLYING N FOR TRAILING 'A'. Z", "S", "TALLYING", {}, {}, "Z"},
      {"INSPECT S TALLYING N FOR ALL SPACES.",
       "S",
       "TALLYING",
       {{"N", "ALL", "SPACES", none, none}},
       {},
       ""},
      {"INSPECT S TALLYING N OF R FOR ALL 'A'.",
       "S",
       "TALLYING",
       {{"N OF R", "ALL", "\"A\"", none, none}},
       {},
       ""},
      {"INSPECT S TALLYING N FOR ALL 'A' REPLACING ALL 'A' BY 'B'.",
       "S",
       "TALLYING_REPLACING",
       {{"N", "ALL", "\"A\"", none, none}},
       {{"ALL", "\"A\"", "\"B\"", none, none}},
       ""},
      {"INSPECT S REPLACING CHARACTERS BY '0' AFTER INITIAL 'X'.",
       "S",
       "REPLACING",
       {},
       {{"CHARACTERS", "CHARACTERS", "\"0\"", none, "\"X\""}},
       ""},
      {"INSPECT S REPLACING ALL 'A' BY 'B' LEADING 'C' BY 'D' FIRST 'E' BY 'F'.",
       "S",
       "REPLACING",
       {},
       {{"ALL", "\"A\"", "\"B\"", none, none},
        {"LEADING", "\"C\"", "\"D\"", none, none},
        {"FIRST", "\"E\"", "\"F\"", none, none}},
       ""},
      {"INSPECT S REPLACING ALL 'A'.",
       "S",
       "REPLACING",
       {},
       {{"ALL", "\"A\"", "", none, none}},
       ""},
      {"INSPECT S REPLACING ALL BY 'B'.",
       "S",
       "REPLACING",
       {},
       {{"ALL", "", "\"B\"", none, none}},
       ""},
      {"INSPECT S REPLACING ALL SPACES BY ZEROS.",
       "S",
       "REPLACING",
       {},
       {{"ALL", "SPACES", "ZEROS", none, none}},
       ""},
      {"INSPECT S REPLACING ALL 'A' BY 'B' BEFORE. Z",
       "S",
       "REPLACING",
       {},
       {{"ALL", "\"A\"", "\"B\"", none, none}},
       "Z"},
      {"inspect s replacing all 'a' by 'b'",
       "s",
       "REPLACING",
       {},
       {{"ALL", "\"a\"", "\"b\"", none, none}},
       ""},
      {"INSPECT S REPLACING ALL 'A' BY 'B' DISPLAY X",
       "S",
       "REPLACING",
       {},
       {{"ALL", "\"A\"", "\"B\"", none, none}},
       "DISPLAY"},
      {"INSPECT WS-TABLE (IDX) REPLACING ALL 'A' BY 'B'.",
       "WS-TABLE ( IDX )",
       "REPLACING",
       {},
       {{"ALL", "\"A\"", "\"B\"", none, none}},
       ""},
      {"INSPECT A OF B TALLYING N FOR ALL 'A'.",
       "A OF B",
       "TALLYING",
       {{"N", "ALL", "\"A\"", none, none}},
       {},
       ""},
      {"INSPECT S FROB X Y. Z", "S", none, {}, {}, "Z"},
      {"INSPECT. Z", none, none, {}, {}, "Z"},
  };
  // In the cases with an unknown word, such as FROB or TRAILING, the parser passes over the rest
  // up to and including the period, so the next statement starts at Z.
  for (const InspectCase& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    InspectStatementParser parser;
    ASSERT_TRUE(parser.matches(s.stream));
    auto node = std::dynamic_pointer_cast<InspectStatement>(parser.parse(s.stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->target, c.target);
    EXPECT_EQ(node->inspect_type, c.type);
    EXPECT_EQ(node->tallying_clauses, c.tallying);
    EXPECT_EQ(node->replacing_clauses, c.replacing);
    EXPECT_EQ(s.next_value(), c.left);
  }
}

// CONVERTING fills fields of its own on the node instead of a clause list, and its two literals
// must keep their letter case: folding would turn 'abc' TO 'ABC' into a conversion that changes
// nothing.
TEST(InspectParser, Converting) {
  ShiftStream s("INSPECT S CONVERTING 'abc' TO 'ABC'. Z");
  auto node = std::dynamic_pointer_cast<InspectStatement>(InspectStatementParser().parse(s.stream));
  EXPECT_EQ(node->inspect_type, "CONVERTING");
  EXPECT_EQ(node->converting_from, "\"abc\"");
  EXPECT_EQ(node->converting_to, "\"ABC\"");
  EXPECT_EQ(s.next_value(), "Z");
  const Json form = node->to_dict();
  // The JSON form keeps the before and after keys with null when the phrases are not written, so a
  // reader of the form finds the same four keys either way.
  EXPECT_EQ(
      form["converting"],
      (Json{{"from", "\"abc\""}, {"to", "\"ABC\""}, {"before", nullptr}, {"after", nullptr}}));

  // A literal operand is stored in double quotes and a data name bare, so "B" in quotes is text
  // while Q is an item.
  ShiftStream phrased("INSPECT S CONVERTING 'ab' TO X BEFORE INITIAL 'B' AFTER Q. Z");
  node =
      std::dynamic_pointer_cast<InspectStatement>(InspectStatementParser().parse(phrased.stream));
  EXPECT_EQ(node->converting_before, "\"B\"");
  EXPECT_EQ(node->converting_after, "Q");
  EXPECT_EQ(phrased.next_value(), "Z");

  // A number is not accepted after TO. The FROM operand is then left unset too, rather than
  // keeping half a conversion, and the statement is still read through its period so that Z comes
  // next.
  ShiftStream broken("INSPECT S CONVERTING 'abc' TO 5. Z");
  node = std::dynamic_pointer_cast<InspectStatement>(InspectStatementParser().parse(broken.stream));
  EXPECT_FALSE(node->converting_from.has_value());
  EXPECT_EQ(broken.next_value(), "Z");
}

// The INSPECT has no period, so the paragraph name on the next line could be taken for another
// counter, since TALLYING accepts a counter with no FOR. The parser must stop before NEXT-PARA,
// keep the one clause it has and give one warning, so that the paragraph is not lost.
TEST(InspectParser, SwallowedParagraphHeader) {
  ShiftStream s("       INSPECT S TALLYING N FOR ALL 'A'\n   NEXT-PARA.\n");
  auto node = std::dynamic_pointer_cast<InspectStatement>(InspectStatementParser().parse(s.stream));
  EXPECT_EQ(node->tallying_clauses.size(), 1u);
  EXPECT_EQ(s.host.warnings.size(), 1u);
  EXPECT_EQ(s.next_value(), "NEXT-PARA");
}

}  // namespace
}  // namespace korvane::testing
