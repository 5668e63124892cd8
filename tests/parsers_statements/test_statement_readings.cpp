// How whole statements read: one row per reading, the field it settles and
// the value it must hold (literals as written, one form of a subscripted
// name everywhere, FUNCTION items, CALL arguments without BY or ON, a GO TO
// with no target, STOP with a figurative constant).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvane/models/program.hpp"
#include "korvane/parser.hpp"
#include "korvane/support/json.hpp"

namespace korvane::testing {
namespace {

struct Reading {
  const char* statement;  // the paragraph's statements, free form
  const char* pointer;    // JSON pointer into the first statement's form
  const char* expected;   // JSON text
  std::size_t statements = 1;
};

class StatementReadings : public ::testing::TestWithParam<Reading> {};

TEST_P(StatementReadings, FieldHoldsTheSourceReading) {
  const Reading& c = GetParam();
  const std::string source = std::string(
                                 "IDENTIFICATION DIVISION.\n"
                                 "PROGRAM-ID. T.\n"
                                 "PROCEDURE DIVISION.\n"
                                 "P1.\n    ") +
                             c.statement + "\n    .\n";
  const ParseResult r = parse_cobol(source, "t.cbl", DialectType::IBM_FLAVOR,
                                    ErrorRecoveryMode::COLLECT_ALL, /*free_form=*/true);
  ASSERT_TRUE(r.ast);
  for (const ParseError& e : r.errors) ADD_FAILURE() << "error: " << e.text();
  for (const std::string& w : r.warnings) ADD_FAILURE() << "warning: " << w;
  const auto statements = r.ast->get_all_statements();
  ASSERT_EQ(statements.size(), c.statements) << c.statement;
  const Json form = statements.front()->to_dict();
  const Json::json_pointer pointer(c.pointer);
  ASSERT_TRUE(form.contains(pointer)) << form.dump();
  EXPECT_EQ(form.at(pointer), Json::parse(c.expected)) << c.statement;
}

const Reading kReadings[] = {
    // FUNCTION name(args) is one displayed item.
    {"DISPLAY FUNCTION CURRENT-DATE", "/display_items", R"j(["FUNCTION CURRENT-DATE"])j"},
    {"DISPLAY 'X' FUNCTION LENGTH(A) B", "/display_items",
     R"j(["\"X\"", "FUNCTION LENGTH ( A )", "B"])j"},
    // CALL arguments: BY left out, ON left out, OMITTED, literals kept.
    {"CALL 'P' USING REFERENCE A CONTENT B", "/using_parameters",
     R"j([{"name": "A", "mode": "REFERENCE"}, {"name": "B", "mode": "CONTENT"}])j"},
    {"CALL X USING A B OVERFLOW MOVE 1 TO C END-CALL", "/using_parameters",
     R"j([{"name": "A", "mode": "REFERENCE"}, {"name": "B", "mode": "REFERENCE"}])j", 2},
    {"CALL X USING A B EXCEPTION MOVE 1 TO C END-CALL", "/on_exception/0/statement_type",
     R"j("MOVE")j", 2},
    {"CALL 'P' USING A OMITTED 'abc'", "/using_parameters",
     R"j([{"name": "A", "mode": "REFERENCE"}, {"name": "OMITTED", "mode": "REFERENCE"},
          {"name": "\"abc\"", "mode": "REFERENCE"}])j"},
    // A bare GO TO waits for ALTER: no target.
    {"GO TO", "/target_paragraph", "null"},
    {"GO TO", "/target_paragraphs", "[]"},
    // STOP with a figurative constant is one statement.
    {"STOP ZERO", "/stop_type", R"j("ZERO")j"},
    {"STOP QUOTE", "/stop_type", R"j("QUOTE")j"},
    // One spacing of a subscripted name wherever it stands.
    {"MOVE WS-T(1) TO WS-T ( 2 )", "/source", R"j("WS-T ( 1 )")j"},
    {"MOVE WS-T ( 1 ) TO WS-T(2)", "/targets", R"j(["WS-T ( 2 )"])j"},
    {"MOVE A(1:2) TO B (I) (1:3)", "/operands", R"j(["A ( 1 : 2 )", "B ( I ) ( 1 : 3 )"])j"},
    {"DISPLAY WS-T(1) WS-T ( 1 )", "/display_items", R"j(["WS-T ( 1 )", "WS-T ( 1 )"])j"},
    {"CALL 'P' USING WS-T(1)", "/using_parameters/0/name", R"j("WS-T ( 1 )")j"},
    {"IF WS-T(1) = 'A' CONTINUE END-IF", "/condition/left_operand", R"j("WS-T ( 1 )")j", 2},
    // Literals keep their delimiters in conditions and WHEN selectors.
    {"IF WS-U = 'ABC' CONTINUE END-IF", "/condition/right_operand", R"j("\"ABC\"")j", 2},
    {"EVALUATE WS-U WHEN 'ABC' CONTINUE END-EVALUATE", "/when_clauses/0/selectors/0",
     R"j({"type": "Literal", "value": "\"ABC\""})j", 2},
    {"EVALUATE TRUE WHEN WS-U = 'ABC' CONTINUE END-EVALUATE", "/when_clauses/0/selectors/0",
     R"j({"type": "Condition", "text": "WS-U = \"ABC\""})j", 2},
    {"INSPECT A TALLYING N FOR ALL 'X'", "/tallying_clauses/0/value", R"j("\"X\"")j"},
};

INSTANTIATE_TEST_SUITE_P(Statements, StatementReadings, ::testing::ValuesIn(kReadings));

}  // namespace
}  // namespace korvane::testing
