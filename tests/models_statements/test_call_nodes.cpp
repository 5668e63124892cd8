// CALL and ENTRY nodes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/models/statements/call.hpp"
#include "statement_form_checks.hpp"

namespace korvane::models::statements {
namespace {

using korvane::testing::keys_of;
using korvane::testing::line;
using korvane::testing::own_part;
using korvane::testing::plain_statement;

using Strings = std::vector<std::string>;

// The column is fixed at 12, so a case picks just the line; the pair comes back as the "location"
// object in the whole-form check.
SourceLocation at(int line_no) { return SourceLocation(line_no, 12); }

TEST(CallStatementNode, FreshNodeForm) {
  CallStatement node(at(4));
  EXPECT_EQ(node.class_name(), "CallStatement");
  EXPECT_EQ(node.statement_type, "CALL");
  // The form is compared as one line of text, so a moved key fails the test just as a wrong value
  // does. The own keys start at "called_program", after "metadata", and a name that was not set is
  // written as null, not left out.
  EXPECT_EQ(line(node.to_dict()),
            R"({"node_type": "Statement", "statement_type": "CALL", )"
            R"("location": {"line": 4, "column": 12}, "operands": [], "metadata": {}, )"
            R"("called_program": null, "using_parameters": [], "giving_parameter": null, )"
            R"("returning_parameter": null, "is_dynamic": false, "possible_values": []})");
}

TEST(CallStatementNode, CalledProgramAndDynamicFlag) {
  CallStatement node(at(1));
  // The apostrophes belong to the name and are kept, as the operand list below shows.
  node.set_called_program("'PROGA'");
  EXPECT_FALSE(node.is_dynamic());
  node.set_called_program("WS-PGM", /*is_dynamic=*/true);
  EXPECT_TRUE(node.is_dynamic());
  EXPECT_EQ(node.called_program, "WS-PGM");
  // Setting the program again replaces called_program but appends to operands, so 'PROGA' stays
  // listed in front of WS-PGM.
  EXPECT_EQ(node.operands, (Strings{"'PROGA'", "WS-PGM"}));

  // The flag alone changes nothing else.
  CallStatement literal(at(1));
  literal.set_called_program("PROGB");
  literal.set_is_dynamic(true);
  EXPECT_TRUE(literal.is_dynamic());
  EXPECT_EQ(literal.called_program, "PROGB");
  EXPECT_EQ(literal.operands, (Strings{"PROGB"}));
  EXPECT_EQ(own_part(literal.to_dict())["is_dynamic"], true);
}

TEST(CallStatementNode, ParametersKeepModesNamesStandOnceAmongOperands) {
  CallStatement node(at(1));
  node.set_called_program("PROGA");
  node.add_using_parameter("WS-A");
  // A repeated name with another mode is a second parameter, yet adds no second operand.
  node.add_using_parameter("WS-A", "CONTENT");
  // OMITTED gets no special treatment: it is stored as a name and becomes an operand, and the mode
  // text is kept as passed.
  node.add_using_parameter("OMITTED", "BY-NAME");
  // RETURNING is set ahead of GIVING so that the key order checked below cannot come from the
  // order of the calls.
  node.set_returning_parameter("WS-A");
  node.set_giving_parameter("WS-RC");

  EXPECT_EQ(node.using_parameters[0], (CallParameter{"WS-A", "REFERENCE"}));
  EXPECT_EQ(node.using_parameters[1], (CallParameter{"WS-A", "CONTENT"}));
  // WS-A is passed three times, twice as a parameter and once as the returning name, and stands
  // here once, at its first place.
  EXPECT_EQ(node.operands, (Strings{"PROGA", "WS-A", "OMITTED", "WS-RC"}));
  Json own = own_part(node.to_dict());
  EXPECT_EQ(line(own["using_parameters"]),
            R"([{"name": "WS-A", "mode": "REFERENCE"}, {"name": "WS-A", "mode": "CONTENT"}, )"
            R"({"name": "OMITTED", "mode": "BY-NAME"}])");
  // GIVING is written before RETURNING.
  EXPECT_EQ(keys_of(own), (Strings{"called_program", "using_parameters", "giving_parameter",
                                   "returning_parameter", "is_dynamic", "possible_values"}));
  EXPECT_EQ(own["giving_parameter"], "WS-RC");
  EXPECT_EQ(own["returning_parameter"], "WS-A");
}

TEST(CallStatementNode, PossibleValuesAreSortedDistinctAndCopied) {
  CallStatement node(at(1));
  std::vector<std::string> given = {"B", "A", "B"};
  node.set_possible_values(given);
  // The setter sorts and drops repeats, so B, A, B becomes A, B.
  EXPECT_EQ(node.possible_values(), (Strings{"A", "B"}));
  node.add_possible_value("0");
  node.add_possible_value("A");
  // Adding does not sort again: "0" would come before "A" but lands at the end, and the second "A"
  // is dropped.
  EXPECT_EQ(node.possible_values(), (Strings{"A", "B", "0"}));
  EXPECT_EQ(own_part(node.to_dict())["possible_values"], (Json{"A", "B", "0"}));

  // Changes to the caller's vector, or to the one handed back, must not reach the node.
  given.push_back("C");
  auto returned = node.possible_values();
  returned.clear();
  EXPECT_EQ(node.possible_values(), (Strings{"A", "B", "0"}));

  node.set_possible_values({});
  EXPECT_TRUE(node.possible_values().empty());
  // Ascending by code point, no case folding.
  node.set_possible_values({"b", "B", "\xc3\xa9", "a"});
  // The last entry is a two-byte UTF-8 letter starting with 0xC3. std::string compares bytes as
  // unsigned, so it sorts behind "b" (0x62), while "B" (0x42) leads.
  EXPECT_EQ(node.possible_values(), (Strings{"B", "a", "b", "\xc3\xa9"}));
}

TEST(CallStatementNode, OnlyClausesWithStatementsAreWrittenInTheirOrder) {
  auto node = std::make_shared<CallStatement>(at(1));
  auto exc = plain_statement("DISPLAY", 2);
  auto not_exc = plain_statement("MOVE", 3);
  node->_set_clause("not_on_exception", StatementList{not_exc});
  // An empty list is stored but gets no key in the form, which the two checks that follow and the
  // has_value check further down pin from both sides.
  node->_set_clause("on_overflow", StatementList{});
  EXPECT_EQ(keys_of(own_part(node->to_dict())).back(), "not_on_exception");
  EXPECT_FALSE(own_part(node->to_dict()).contains("on_overflow"));

  node->_set_clause("on_exception", StatementList{exc});
  Json own = own_part(node->to_dict());
  // on_exception was set last and is still written before not_on_exception.
  EXPECT_EQ(keys_of(own), (Strings{"called_program", "using_parameters", "giving_parameter",
                                   "returning_parameter", "is_dynamic", "possible_values",
                                   "on_exception", "not_on_exception"}));
  EXPECT_EQ(own["not_on_exception"][0]["statement_type"], "MOVE");
  // The clause setter fills the typed fields, where the statement walk finds them.
  EXPECT_EQ(node->on_exception, (StatementList{exc}));
  EXPECT_TRUE(node->on_overflow.has_value());
  // The address is compared, so find_clause has to hand out the field itself and not a copy.
  EXPECT_EQ(node->find_clause("on_overflow"), &node->on_overflow);
  EXPECT_EQ(exc->parent(), node.get());
  EXPECT_TRUE(node->metadata().empty());
}

TEST(CallStatementNode, FoundByClassNameTypeSearch) {
  auto root = std::make_shared<CallStatement>(at(1));
  auto nested = std::make_shared<CallStatement>(at(2));
  root->_set_clause("on_exception", StatementList{nested, plain_statement("CALLX", 3)});
  auto found = root->find_all_by_type("CallStatement");
  // The root counts as its own first match. The plain CALLX statement is not found, because the
  // search goes by class name and not by statement type.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1], nested.get());
}

// --- ENTRY ----------------------------------------------------------------------------

TEST(EntryStatementNode, FreshAndFilledForms) {
  EntryStatement node(at(1));
  EXPECT_EQ(node.class_name(), "EntryStatement");
  EXPECT_EQ(node.statement_type, "ENTRY");
  EXPECT_EQ(line(own_part(node.to_dict())), R"({"entry_name": null, "using_parameters": []})");

  node.set_entry_name("DLITCBL");
  for (const char* name : {"LKPCB-IO", "LKPCB-ALT", "LKPCB-BPP100MA"})
    node.add_using_parameter(name);
  // ENTRY parameters are written as bare names, without the mode objects that CALL uses.
  EXPECT_EQ(line(own_part(node.to_dict())),
            R"({"entry_name": "DLITCBL", "using_parameters": ["LKPCB-IO", "LKPCB-ALT", )"
            R"("LKPCB-BPP100MA"]})");
  EXPECT_EQ(node.operands, (Strings{"DLITCBL", "LKPCB-IO", "LKPCB-ALT", "LKPCB-BPP100MA"}));
  EXPECT_TRUE(node.children().empty());
}

TEST(EntryStatementNode, RepeatedNamesStandOnceAmongOperands) {
  EntryStatement node(at(1));
  node.set_entry_name("E1");
  node.add_using_parameter("P");
  node.add_using_parameter("P");
  node.add_using_parameter("E2");
  node.set_entry_name("E2");
  EXPECT_EQ(node.entry_name, "E2");
  EXPECT_EQ(node.using_parameters, (Strings{"P", "P", "E2"}));
  // E2 is already listed as a parameter, so making it the entry name adds nothing, and E1 stays
  // although it was replaced.
  EXPECT_EQ(node.operands, (Strings{"E1", "P", "E2"}));
  EXPECT_EQ(own_part(node.to_dict())["using_parameters"], (Json{"P", "P", "E2"}));
}

}  // namespace
}  // namespace korvane::models::statements
