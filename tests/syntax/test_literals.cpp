/*
 * Checks that quote_literal wraps optional text in double quotes and doubles each inner quote,
 * leaving apostrophes and non-ASCII letters alone.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "korvane/syntax/literals.hpp"

namespace korvane {
namespace {

TEST(QuoteLiteral, AlwaysAWellFormedDoubleQuotedLiteral) {
  struct Case {
    // Absent and empty content must give the same bare pair of quotes.
    std::optional<std::string> content;
    std::string quoted;
  };
  // Content of two quotes doubles to four, and the outer pair makes six.
  const Case cases[] = {
      {std::nullopt, R"("")"},
      {"", R"("")"},
      {R"(")", R"("""")"},
      {R"(A"B)", R"("A""B")"},
      {"IT'S", R"("IT'S")"},
      {R"("")", R"("""""")"},
      {"héllo wörld", R"("héllo wörld")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quote_literal(c.content), c.quoted);
  }
  // Not idempotent: quoting again doubles every quote once more.
  EXPECT_EQ(quote_literal(quote_literal(std::string("A"))), R"("""A""")");
}

}  // namespace
}  // namespace korvane
