// The closed sets the reports write by name: every value's name is its
// enumerator's own, so a table entry missing or out of place shows here.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string_view>
#include <utility>

#include "korvane/analysis/constraints.hpp"

namespace korvane::analysis {
namespace {

#define NAMED(E, X) std::pair<E, std::string_view>(E::X, #X)

template <class E, class Name>
void expect_names(std::initializer_list<std::pair<E, std::string_view>> all, Name name) {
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
}

}  // namespace
}  // namespace korvane::analysis
