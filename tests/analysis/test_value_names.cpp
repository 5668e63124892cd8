// The closed sets the reports write by name: every value's name is its
// enumerator's own, so a table entry missing or out of place shows here.

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include "korvane/analysis/constraints.hpp"
#include "korvane/analysis/program_flow/flow_models.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/simple_nodes.hpp"

namespace korvane::analysis {
namespace {

// Compares the text that each enum's writer function returns with the text expected for it. The
// expected pairs are listed by hand, so an enumerator added to an enum is checked only once it is
// added here too. NAMED takes the text from the enumerator's spelling: NAMED(BoundaryCategory,
// READ) gives BoundaryCategory::READ with "READ". Cycle kinds are also read back from text to
// value.
#define NAMED(E, X) std::pair<E, std::string_view>(E::X, #X)

// E is deduced from the typed pairs NAMED builds. Plain braced pairs give nothing to deduce from,
// so the SetType call names E itself; it spells its pairs out because TO_TRUE is expected as
// "TRUE", not "TO_TRUE".
template <class E, class Name>
void expect_names(std::initializer_list<std::pair<E, std::string_view>> all, Name name) {
  // EXPECT_EQ does not stop the test, so one run reports every mismatch in the list.
  for (const auto& [value, expected] : all) EXPECT_EQ(name(value), expected);
}

TEST(ValueNames, EveryEnumeratorWritesItsOwnName) {
  expect_names({NAMED(BoundaryCategory, READ), NAMED(BoundaryCategory, WRITE),
                NAMED(BoundaryCategory, REWRITE), NAMED(BoundaryCategory, OPEN),
                NAMED(BoundaryCategory, CLOSE), NAMED(BoundaryCategory, DELETE),
                NAMED(BoundaryCategory, START), NAMED(BoundaryCategory, UNLOCK),
                NAMED(BoundaryCategory, CALL), NAMED(BoundaryCategory, DYNCALL),
                NAMED(BoundaryCategory, SQL), NAMED(BoundaryCategory, CICS),
                NAMED(BoundaryCategory, DLI), NAMED(BoundaryCategory, ACCEPT)},
               boundary_category_value);
  using program_flow::CycleKind;
  // Kept in a variable because both directions, kind to name and name to kind, run over the same
  // pairs.
  const std::initializer_list<std::pair<CycleKind, std::string_view>> cycle_kinds = {
      NAMED(CycleKind, PERFORM_RECURSION), NAMED(CycleKind, GOTO_LOOP),
      NAMED(CycleKind, FALL_THROUGH), NAMED(CycleKind, MIXED)};
  expect_names(cycle_kinds, [](CycleKind kind) { return program_flow::kind_value(kind); });
  // Readers of the cycle records take the name back to the kind.
  for (const auto& [kind, name] : cycle_kinds)
    EXPECT_EQ(program_flow::cycle_kind_from_value(name), kind);
  // A leading part of a name is no match: "PERFORM" begins PERFORM_RECURSION but must give an
  // empty optional.
  EXPECT_EQ(program_flow::cycle_kind_from_value("PERFORM"), std::nullopt);

  namespace ms = models::statements;
  expect_names(
      {NAMED(ms::UseType, EXCEPTION), NAMED(ms::UseType, ERROR), NAMED(ms::UseType, DEBUGGING)},
      ms::use_type_value);
  expect_names({NAMED(ms::ExpressionType, CONDITION), NAMED(ms::ExpressionType, OPERAND),
                NAMED(ms::ExpressionType, ARITHMETIC), NAMED(ms::ExpressionType, FUNCTION_CALL),
                NAMED(ms::ExpressionType, LOGICAL)},
               ms::expression_type_value);
  // SET ... TO TRUE / FALSE are written as the bare word.
  expect_names<ms::SetType>({{ms::SetType::TO, "TO"},
                             {ms::SetType::TO_TRUE, "TRUE"},
                             {ms::SetType::TO_FALSE, "FALSE"},
                             {ms::SetType::UP_BY, "UP_BY"},
                             {ms::SetType::DOWN_BY, "DOWN_BY"}},
                            ms::set_type_value);
}

}  // namespace
}  // namespace korvane::analysis
