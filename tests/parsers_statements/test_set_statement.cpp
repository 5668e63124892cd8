// SET: targets, the five set types, ADDRESS OF and the stream left behind.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/parsers/statements/set_statement.hpp"
#include "korvane/parsers/statements/set_statement_internal.hpp"
#include "parsers_statements/data_statement_fixture.hpp"

namespace korvane::testing {
namespace {

using models::statements::SetStatement;
using models::statements::SetType;
using parsers::statements::_strip_period;
using parsers::statements::SetStatementParser;

// Runs SET sources through SetStatementParser, compares the fields of the node and then checks
// which token is left at the cursor. Three tests are tables whose loops build a fresh ShiftStream
// per row, parse it and read the next token, so the cursor check has to follow the parse. In this
// row type a nullopt set type covers both a SET with no phrase (SET A) and a TO with nothing after
// it (SET A TO. X). The other tests cover a paragraph header after a missing period and the helper
// that takes a period off.
struct SetCase {
  const char* source;
  std::vector<std::string> targets;
  std::optional<SetType> set_type;
  std::optional<std::string> value;
  bool address_of;
  const char* left;
};

TEST(SetParser, Forms) {
  const std::optional<std::string> none;
  // Unfinished phrases differ: SET A TO. X records no set type, while SET IDX UP BY. X keeps UP_BY
  // and SET PTR TO ADDRESS. X keeps TO, both without a value. In SET A 5 TO B the 5 is no target
  // name, so the list ends after A and 5 stays at the cursor. A quoted 'TRUE' is an ordinary
  // value, rewritten in double quotes, and not TO_TRUE.
  const SetCase cases[] = {
      {"SET. X", {}, std::nullopt, none, false, "X"},
      {"SET A B, C TO 5. X", {"A", "B", "C"}, SetType::TO, "5", false, "X"},
      {"set a to b", {"a"}, SetType::TO, "b", false, ""},
      {"SET IDX UP BY 1.", {"IDX"}, SetType::UP_BY, "1", false, ""},
      {"SET IDX DOWN BY -1.", {"IDX"}, SetType::DOWN_BY, "-1", false, ""},
      {"SET IDX UP 2.", {"IDX"}, SetType::UP_BY, "2", false, ""},
      {"SET IDX UP BY. X", {"IDX"}, SetType::UP_BY, none, false, "X"},
      {"SET COND-A COND-B TO TRUE. X", {"COND-A", "COND-B"}, SetType::TO_TRUE, none, false, "X"},
      {"SET FLAG TO FALSE", {"FLAG"}, SetType::TO_FALSE, none, false, ""},
      {"SET F TO 'TRUE'.", {"F"}, SetType::TO, "\"TRUE\"", false, ""},
      {"SET PTR TO ADDRESS OF WS-REC.", {"PTR"}, SetType::TO, "WS-REC", true, ""},
      {"SET PTR TO ADDRESS WS-REC.", {"PTR"}, SetType::TO, "WS-REC", true, ""},
      {"SET PTR TO ADDRESS. X", {"PTR"}, SetType::TO, none, false, "X"},
      {"SET ADDRESS OF LS-REC TO PTR.", {"LS-REC"}, SetType::TO, "PTR", false, ""},
      // ENTRY names the entry point a procedure pointer is set to; the value
      // keeps the word.
      {"SET PP TO ENTRY 'SUBE'. X", {"PP"}, SetType::TO, "ENTRY \"SUBE\"", false, "X"},
      {"SET PP TO ENTRY WS-NAME\n CALL PP", {"PP"}, SetType::TO, "ENTRY WS-NAME", false, "CALL"},
      {"SET PP TO ENTRY. X", {"PP"}, SetType::TO, "ENTRY", false, "X"},
      {"SET A TO. X", {"A"}, std::nullopt, none, false, "X"},
      {"SET A TO B C", {"A"}, SetType::TO, "B", false, "C"},
      {"SET A 5 TO B", {"A"}, std::nullopt, none, false, "5"},
      {"SET A TO WS-VAL OF WS-CTL.", {"A"}, SetType::TO, "WS-VAL OF WS-CTL", false, ""},
      {"SET A OF G TO NULL.", {"A OF G"}, SetType::TO, "NULL", false, ""},
      {"SET A TO B\n MOVE X TO Y", {"A"}, SetType::TO, "B", false, "MOVE"},
      {"SET A\n DISPLAY X", {"A"}, std::nullopt, none, false, "DISPLAY"},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    SetStatementParser parser;
    // The tests below parse without this call, so parse starts at the verb and matches must leave
    // the cursor there.
    ASSERT_TRUE(parser.matches(s.stream));
    auto node = std::dynamic_pointer_cast<SetStatement>(parser.parse(s.stream));
    // ASSERT leaves the whole test, so a null node is not dereferenced below; the EXPECT lines let
    // the remaining rows run.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->targets, c.targets);
    EXPECT_EQ(node->set_type, c.set_type);
    EXPECT_EQ(node->value, c.value);
    EXPECT_EQ(node->is_address_of, c.address_of);
    EXPECT_EQ(s.next_value(), c.left);
    // Incomplete forms such as SET. X are no errors either: they give a node with the missing
    // parts left unset.
    EXPECT_TRUE(s.host.errors.empty());
  }
}

// Which side of a SET names storage by its address: the value (TO ADDRESS
// OF x), the targets (SET ADDRESS OF l, whose storage is set), both, or
// neither (a pointer set to another or to NULL).
TEST(SetParser, AddressForms) {
  // The two flags are independent, and targets_address is one mark for the whole target list, even
  // where ADDRESS OF is repeated before a second target.
  const struct {
    const char* source;
    std::vector<std::string> targets;
    const char* value;
    bool value_address;
    bool targets_address;
  } cases[] = {
      {"SET ADDRESS OF LS-REC TO WS-PTR.", {"LS-REC"}, "WS-PTR", false, true},
      {"SET ADDRESS OF LS-REC TO ADDRESS OF WS-REC.", {"LS-REC"}, "WS-REC", true, true},
      {"SET ADDRESS OF LS-A ADDRESS OF LS-B TO NULL.", {"LS-A", "LS-B"}, "NULL", false, true},
      {"SET WS-PTR TO ADDRESS OF WS-REC.", {"WS-PTR"}, "WS-REC", true, false},
      {"SET WS-PTR TO NULL.", {"WS-PTR"}, "NULL", false, false},
      {"SET WS-PTR TO NULLS.", {"WS-PTR"}, "NULLS", false, false},
      {"SET WS-PTR TO WS-OTHER.", {"WS-PTR"}, "WS-OTHER", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    // The parser is a temporary, gone after this line; the node is used without it.
    auto node = std::dynamic_pointer_cast<SetStatement>(SetStatementParser().parse(s.stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->targets, c.targets);
    EXPECT_EQ(node->set_type, SetType::TO);
    EXPECT_EQ(node->value, std::optional<std::string>(c.value));
    EXPECT_EQ(node->is_address_of, c.value_address);
    // SET ADDRESS OF LS-REC TO WS-PTR must set this mark and leave is_address_of false, so swapped
    // marks would show.
    EXPECT_EQ(node->targets_address_of, c.targets_address);
    // The written form keeps its keys: the mark is the value's.
    EXPECT_EQ(node->to_dict()["is_address_of"], c.value_address);
  }
}

// The switch form repeats its phrase: each later phrase is a further
// setting; a name with no TO, UP or DOWN after it is none.
TEST(SetParser, FurtherPhrases) {
  using models::statements::SetPhrase;
  // The first setting is not part of further; it stays in the node's own fields.
  struct Case {
    const char* source;
    std::vector<SetPhrase> further;
    const char* left;
  };
  // In SET SW-1 TO ON SW-2 MOVE the parser has to look past SW-2 to see that no phrase follows,
  // then leave the cursor on SW-2 itself rather than on MOVE.
  const Case cases[] = {
      {"SET SW-1 TO ON SW-2 TO OFF. X", {{{"SW-2"}, SetType::TO, "OFF", false}}, "X"},
      {"SET SW-1 TO ON\n    SW-2, SW-3 TO OFF\n    SW-4 TO ON X",
       {{{"SW-2", "SW-3"}, SetType::TO, "OFF", false}, {{"SW-4"}, SetType::TO, "ON", false}},
       "X"},
      {"SET IDX UP BY 1 IDX-2 DOWN BY 2.", {{{"IDX-2"}, SetType::DOWN_BY, "2", false}}, ""},
      {"SET SW-1 TO ON SW-2 MOVE", {}, "SW-2"},
      {"SET SW-1 TO ON\n    MOVE X TO Y", {}, "MOVE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    auto node = std::dynamic_pointer_cast<SetStatement>(SetStatementParser().parse(s.stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->further_settings, c.further);
    EXPECT_EQ(s.next_value(), c.left);
    // phrases() counts the first setting too: the SW-1 to SW-4 row has two further phrases and
    // gives three.
    EXPECT_EQ(node->phrases().size(), c.further.size() + 1);
  }
}

// SET starts in column 8 and NEXT-PARA in column 4, left of the verb, so it is taken as a header
// after a missing period. Without that rule it would become a third target.
TEST(SetParser, SwallowedParagraphHeader) {
  ShiftStream s("       SET A B\n   NEXT-PARA.\n");
  auto node = std::dynamic_pointer_cast<SetStatement>(SetStatementParser().parse(s.stream));
  EXPECT_EQ(node->targets, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(s.host.warnings.size(), 1u);
  EXPECT_EQ(s.next_value(), "NEXT-PARA");
}

TEST(SetParser, StripPeriod) {
  EXPECT_EQ(_strip_period("1."), "1");
  // One trailing period goes, not the whole run, and a lone period stays as it is.
  EXPECT_EQ(_strip_period("1.."), "1.");
  EXPECT_EQ(_strip_period("."), ".");
  EXPECT_EQ(_strip_period(""), "");
}

}  // namespace
}  // namespace korvane::testing
